/*
 * Serves the IP helper calls from the simulated adapter list: each call opens a Session under its
 * own name, skips adapters that are absent or disabled, and names adapters by an index derived
 * from their position in that list. Release and renew check administrator rights first, map the
 * index back to an adapter, and turn the simulation's outcome into a result code.
 */
#include "platform/iphelper/iphelper.h"

#include "platform/registry/registry.h"
#include "platform/sim/sim_core.h"

namespace qz::iphelper {

namespace {

using sim::AdapterRt;
using sim::Session;

// Index of the first adapter in the list; the second gets 0x10004, the third 0x10005.
constexpr std::uint32_t kFirstIndex = 0x10003;

// Position by pointer difference, so a must be an element of s->Adapters() itself, not a copy.
std::uint32_t IndexOf(Session& s, const AdapterRt& a) {
    return kFirstIndex + static_cast<std::uint32_t>(&a - s->Adapters().data());
}

// Inverse of IndexOf: null for an index below kFirstIndex (the unsigned subtraction would wrap),
// past the end, or naming an absent or disabled adapter; with three adapters 0x10005 gives the
// third and 0x10006 null.
AdapterRt* ByIndex(Session& s, std::uint32_t index) {
    auto& all = s->Adapters();
    if (index < kFirstIndex || index - kFirstIndex >= all.size())
        return nullptr;
    AdapterRt& a = all[index - kFirstIndex];
    return a.present && !a.disabled ? &a : nullptr;
}

// A failed release or renew reads as no link on a DHCP adapter and as not DHCP otherwise.
long Result(const AdapterRt& a, bool done) {
    if (done)
        return NO_ERROR;
    return a.s.tcpip.dhcp ? ERROR_NOT_READY : ERROR_INVALID_FUNCTION;
}

// Rights are judged only by whether the machine hive can be written.
bool Administrator() {
    return !reg::HiveReadOnly(reg::Hive::LocalMachine);
}

}  // namespace

long GetAdaptersInfo(std::vector<AdapterInfo>& out) {
    Session s("GetAdaptersInfo");
    out.clear();
    for (AdapterRt& a : s->Adapters()) {
        if (!a.present || a.disabled)
            continue;
        AdapterInfo info;
        info.adapterName = a.model.guid;
        info.description = a.model.name + " - Packet Scheduler Miniport";
        info.index = IndexOf(s, a);
        info.address = a.model.mac;
        info.dhcpEnabled = a.s.tcpip.dhcp;
        if (a.media && a.addr != sim::AddressSource::None) {
            info.ipAddress = sim::FormatIpv4(a.ip);
            info.ipMask = sim::FormatIpv4(a.mask);
            info.gateway = sim::FormatIpv4(a.gateway);
        }
        out.push_back(std::move(info));
    }
    // Only this call reports an empty list as an error; GetInterfaceInfo returns NO_ERROR with
    // none.
    return out.empty() ? ERROR_NO_DATA : NO_ERROR;
}

long GetInterfaceInfo(std::vector<InterfaceEntry>& out) {
    Session s("GetInterfaceInfo");
    out.clear();
    for (AdapterRt& a : s->Adapters()) {
        if (!a.present || a.disabled)
            continue;
        out.push_back({IndexOf(s, a), "\\DEVICE\\TCPIP_" + a.model.guid});
    }
    return NO_ERROR;
}

long IpReleaseAddress(const InterfaceEntry& entry) {
    const bool admin = Administrator();  // before the simulation's lock
    Session s("IpReleaseAddress", sim::ArgText(static_cast<unsigned>(entry.index)));
    if (!admin)
        return ERROR_ACCESS_DENIED;
    AdapterRt* a = ByIndex(s, entry.index);
    if (a == nullptr)
        return ERROR_INVALID_PARAMETER;
    return Result(*a, s->Release(*a));
}

long IpRenewAddress(const InterfaceEntry& entry) {
    const bool admin = Administrator();
    Session s("IpRenewAddress", sim::ArgText(static_cast<unsigned>(entry.index)));
    if (!admin)
        return ERROR_ACCESS_DENIED;
    AdapterRt* a = ByIndex(s, entry.index);
    if (a == nullptr)
        return ERROR_INVALID_PARAMETER;
    return Result(*a, s->Renew(*a));
}

}  // namespace qz::iphelper
