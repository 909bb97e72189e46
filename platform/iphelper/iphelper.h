// The IP helper functions the release/renew thread uses, acting on the
// simulated adapters only, never on the machine's own network.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::iphelper {

// Result codes, with the original's numbers.
enum : long {
    NO_ERROR = 0,
    ERROR_INVALID_FUNCTION = 1,  // the adapter has fixed addresses, not DHCP
    ERROR_ACCESS_DENIED = 5,     // release and renew need administrator rights
    ERROR_NOT_READY = 21,        // no link (media disconnected)
    ERROR_INVALID_PARAMETER = 87,
    ERROR_NO_DATA = 232,  // no adapter at all
};

struct AdapterInfo {
    std::string adapterName;  // the GUID text
    std::string description;  // the driver's adapter name and the packet scheduler suffix
    std::uint32_t index = 0;
    std::array<std::uint8_t, 6> address{};
    bool dhcpEnabled = true;
    std::string ipAddress = "0.0.0.0";
    std::string ipMask = "0.0.0.0";
    std::string gateway = "0.0.0.0";
};

struct InterfaceEntry {
    std::uint32_t index = 0;
    std::string name;  // \DEVICE\TCPIP_{GUID}
};

// The usable (present, enabled) adapters; ERROR_NO_DATA when there is none.
long GetAdaptersInfo(std::vector<AdapterInfo>& out);
long GetInterfaceInfo(std::vector<InterfaceEntry>& out);
// Gives up the DHCP address of the interface / asks for one again (the
// address follows a little later, as from the driver's own renewal). A user
// without administrator rights (the machine hive is read-only) is refused.
long IpReleaseAddress(const InterfaceEntry& entry);
long IpRenewAddress(const InterfaceEntry& entry);

}  // namespace qz::iphelper
