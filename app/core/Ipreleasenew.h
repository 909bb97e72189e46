// Unit Ipreleasenew: the IPreleasenew thread, which finds the selected
// adapter among the IP helper's adapters and releases its DHCP address, or
// releases it and renews it two seconds later, while the GUI stays responsive.
#pragma once

#include <cstdint>
#include <string>

enum class IpReleaseMode : std::uint8_t {
    ReleaseAndRenew = 0,
    ReleaseOnly = 1,
};

// Starts an IPreleasenew thread for the adapter named `adapterName` (the
// thread keeps copies of both). Marks IpReleaseBusy before the thread runs;
// false, and nothing started, while another thread works.
bool StartIPreleasenew(IpReleaseMode mode, const std::string& adapterName);
// Program end: every IPreleasenew thread is stopped and joined.
void StopIPreleasenewThreads();
// IPreleasenew threads that have not ended yet.
int RunningIPreleasenewThreads();
