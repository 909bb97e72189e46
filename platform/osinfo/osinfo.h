// What the program asks of the operating system: version record, user name,
// screen size. One provider, which tests can set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Test settings: each replaces the real answer until reset.
void SetOsVersionForTest(std::optional<OsVersion> version);
void SetUserNameForTest(std::optional<std::string> name);
void SetSessionIdForTest(std::optional<std::uint32_t> id);
void ResetForTest();

}  // namespace qz::osinfo
