// The simulated network beyond the adapter, for the network test library:
// every destination outside 127.0.0.0/8 is answered from here, never by a
// real packet.
#pragma once

#include <cstdint>
#include <optional>

namespace qz::sim {

// Round trip in ms (at least 1) of an echo to that address, or nullopt when
// it would go unanswered: an echo is answered while an adapter is linked,
// holds a DHCP or fixed address, and its network reaches the Internet (the
// adapter's own address and its gateway answer without Internet too).
// Loopback addresses are not simulated: nullopt.
std::optional<int> PingRoute(std::uint32_t ipv4HostOrder);

}  // namespace qz::sim
