/*
 * Turns the platform's OS version query into a display name and a numeric code, plus the
 * service-pack text for XP and 2003. Classify checks the rows in order, grouped by platform
 * identifier; anything unmatched is the unknown name with code 0. GetWindowsVersionName returns 0
 * only when the query itself failed.
 */
#include "app/core/Getwinver.h"

#include <cstdint>

#include "platform/osinfo/osinfo.h"

namespace {

constexpr char kUnknown[] = "unknown Windows version";

struct VersionRow {
    const char* name;
    int code;
};

// The table rows in order; the first that matches wins.
VersionRow Classify(const qz::osinfo::OsVersion& v) {
    // Only the low 16 bits of the build are compared. For example, platform 1, version 4.10, build
    // 2222 matches "Windows 98 SE" with code 6.
    const std::uint32_t build = v.build & 0xFFFF;
    if (v.platformId == 1 && v.major == 4) {
        // A build below 950 matches none of these rows and falls through to the unknown name.
        if (v.minor < 10) {
            if (build == 950)
                return {"Windows 95", 1};
            if (build >= 951 && build <= 1080)
                return {"Windows 95 SP1", 2};
            if (build > 1080)
                return {"Windows 95 OSR2", 3};
        }
        if (v.minor == 10) {
            if (build == 1998)
                return {"Windows 98", 4};
            if (build >= 1999 && build <= 2182)
                return {"Windows 98 SP1", 5};
            if (build > 2182)
                return {"Windows 98 SE", 6};
        }
        if (v.minor == 90)
            return {"Windows ME", 7};
    }
    if (v.platformId == 2) {
        if (v.major == 3 && v.minor == 51)
            return {"Windows NT 3.51", 101};
        if (v.major == 4 && v.minor == 0)
            return {"Windows NT 4", 102};
        if (v.major == 5 && v.minor == 0)
            return {"Windows 2000", 103};
        if (v.major == 5 && v.minor == 1)
            return {"Windows XP", 104};
        if (v.major == 5 && v.minor == 2)
            return {"Windows 2003", 105};
    }
    if (v.platformId == 3)
        return {"Windows CE", 201};
    return {kUnknown, 0};
}

}  // namespace

int GetWindowsVersionName(std::string& name, int& code, std::string& servicePack) {
    const auto version = qz::osinfo::QueryOsVersion();
    // The query failed: the name and code are set, but servicePack is left as the caller passed
    // it.
    if (!version) {
        name = kUnknown;
        code = 0;
        return 0;
    }
    const VersionRow row = Classify(*version);
    name = row.name;
    code = row.code;
    // For any other code the text is cleared, so a stale value from the caller is not kept.
    servicePack = (row.code == 104 || row.code == 105) ? version->servicePack : std::string();
    return 1;
}
