// What the program asks of the operating system: version record, user name,
// screen size, monitors, the program's path and the common-controls version.
// One provider, which tests can set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz::osinfo {

// The fields of the original's version record that the program reads.
struct OsVersion {
    std::uint32_t platformId = 0;  // 1 = 9x, 2 = NT, 3 = CE
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::string servicePack;  // e.g. "Service Pack 2"
};

// The version query. Linux has no such version: it fails unless
// QZWLAN_OSVERSION ("platform.major.minor.build[ service pack text]") or a
// test gives one.
std::optional<OsVersion> QueryOsVersion();

// Parses the QZWLAN_OSVERSION form; nullopt when malformed.
std::optional<OsVersion> ParseOsVersion(const std::string& text);

// The login name of the process's user, never shortened; empty on failure.
std::string UserName();

// The session the process runs in (ProcessIdToSessionId): 1, the first
// interactive session, unless QZWLAN_SESSION or a test gives another.
std::uint32_t SessionId();

struct ScreenSize {
    int width = 1024;
    int height = 768;
};
// The primary screen; the GUI sets it at start-up from the display it gets.
ScreenSize Screen();
void SetScreen(ScreenSize size);

// A monitor: its bounds and work area (the bounds without the taskbar and
// panels) in virtual-screen coordinates, right and bottom exclusive.
struct MonitorRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const MonitorRect&) const = default;
};
struct Monitor {
    MonitorRect bounds;
    MonitorRect workArea;
    int depth = 32;  // bits per pixel
    bool primary = false;
    bool operator==(const Monitor&) const = default;
};
// The monitors in the screen's order, the primary one marked; recorded at
// start-up (from the display) or by tests. Until then one 1024 x 768 primary
// monitor of depth 32 without a taskbar.
std::vector<Monitor> Monitors();
// Records the monitors; the primary one (or the first) also becomes Screen().
void SetMonitors(std::vector<Monitor> monitors);
// The primary monitor (the first when none is marked).
Monitor PrimaryMonitor();

// The full path of the running program; empty when it cannot be told.
std::string ProgramPath();
void SetProgramPathForTest(std::optional<std::string> path);

// The version of the common-controls library the program runs with, as
// major << 16 | minor: 6.0 (0x60000) unless a test says otherwise.
std::uint32_t CommonControlsVersion();
void SetCommonControlsVersionForTest(std::uint32_t version);

// Test settings: each replaces the real answer until reset.
void SetOsVersionForTest(std::optional<OsVersion> version);
void SetUserNameForTest(std::optional<std::string> name);
void SetSessionIdForTest(std::optional<std::uint32_t> id);
void ResetForTest();

}  // namespace qz::osinfo
