/*
 * Gives the network test library the simulation's echo answer, taken under the simulation's mutex.
 */
#include "platform/sim/simnet.h"

#include "platform/sim/sim_core.h"

namespace qz::sim {

std::optional<int> PingRoute(std::uint32_t ipv4HostOrder) {
    Core& core = Core::Instance();
    std::lock_guard lock(core.mutex);
    return core.PingRoute(ipv4HostOrder);
}

}  // namespace qz::sim
