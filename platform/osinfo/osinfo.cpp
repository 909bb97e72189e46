/*
 * Answers questions about the host (OS version, user name, session, screens, program path,
 * common-controls version) from one process-wide State. That State is filled by SetScreen,
 * SetMonitors and the test setters. When a test value is unset, the answer falls back to the
 * system or to environment variables. Every access to State takes its single mutex, and the
 * fallbacks run after the mutex is released. ResetForTest returns every field to its starting
 * value.
 */
#include "platform/osinfo/osinfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace qz::osinfo {
namespace {

std::vector<Monitor> DefaultMonitors() {
    Monitor m;
    m.bounds = MonitorRect{0, 0, 1024, 768};
    m.workArea = m.bounds;
    m.primary = true;
    return {m};
}

// versionOverridden is kept apart from version so a test can force "no version" (nullopt) instead
// of falling back to the environment.
struct State {
    std::mutex m;
    bool versionOverridden = false;
    std::optional<OsVersion> version;
    std::optional<std::string> userName;
    std::optional<std::uint32_t> sessionId;
    // Stays ScreenSize{} until SetScreen or SetMonitors runs; it is not derived from the default
    // monitor.
    ScreenSize screen;
    // Never empty: the default, SetMonitors and ResetForTest each leave at least one monitor,
    // which front() in SetMonitors and PrimaryMonitor relies on.
    std::vector<Monitor> monitors = DefaultMonitors();
    std::optional<std::string> programPath;
    std::uint32_t commonControls = 0x60000;
};

State& S() {
    static State s;
    return s;
}

bool ParseUnsigned(const std::string& text, std::uint32_t& out) {
    // At most ten digits, so the 64-bit accumulator cannot overflow; the range check then rejects
    // values like 4294967296. out is written only on success.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

std::optional<OsVersion> ParseOsVersion(const std::string& text) {
    const auto space = text.find(' ');
    const std::string numbers = text.substr(0, space);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = numbers.find('.', start);
        parts.push_back(numbers.substr(start, dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 4)
        return std::nullopt;
    OsVersion v;
    if (!ParseUnsigned(parts[0], v.platformId) || !ParseUnsigned(parts[1], v.major) ||
        !ParseUnsigned(parts[2], v.minor) || !ParseUnsigned(parts[3], v.build)) {
        return std::nullopt;
    }
    if (space != std::string::npos)
        v.servicePack = text.substr(space + 1);
    return v;
}

std::optional<OsVersion> QueryOsVersion() {
    {
        std::lock_guard lock(S().m);
        if (S().versionOverridden)
            return S().version;
    }
    // Read and parsed on every call, so a change to the variable takes effect at once.
    const char* env = std::getenv("QZWLAN_OSVERSION");
    if (env == nullptr)
        return std::nullopt;
    return ParseOsVersion(env);
}

std::string UserName() {
    {
        std::lock_guard lock(S().m);
        if (S().userName)
            return *S().userName;
    }
    // getpwuid_r with a buffer that grows, so no name is ever cut short.
    std::vector<char> buffer(1024);
    for (;;) {
        passwd pw{};
        passwd* result = nullptr;
        const int rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result);
        // ERANGE means the buffer was too small, so it doubles, up to 1 MiB. After that, or on any
        // other failure, the name falls back to the USER variable, then to an empty string.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr || result->pw_name == nullptr)
            break;
        return result->pw_name;
    }
    const char* env = std::getenv("USER");
    return env != nullptr ? env : "";
}

std::uint32_t SessionId() {
    {
        std::lock_guard lock(S().m);
        if (S().sessionId)
            return *S().sessionId;
    }
    std::uint32_t id = 1;
    // A missing or unparseable variable gives session 1.
    if (const char* env = std::getenv("QZWLAN_SESSION"); env != nullptr && !ParseUnsigned(env, id))
        id = 1;
    return id;
}

ScreenSize Screen() {
    std::lock_guard lock(S().m);
    return S().screen;
}

void SetScreen(ScreenSize size) {
    std::lock_guard lock(S().m);
    S().screen = size;
}

std::vector<Monitor> Monitors() {
    std::lock_guard lock(S().m);
    return S().monitors;
}

void SetMonitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(S().m);
    S().monitors = monitors.empty() ? DefaultMonitors() : std::move(monitors);
    // The first monitor marked primary sets the screen size, or the first monitor when none is
    // marked. Bounds with left 0 and right 1920 give a width of 1920.
    Monitor primary = S().monitors.front();
    for (const Monitor& m : S().monitors) {
        if (m.primary) {
            primary = m;
            break;
        }
    }
    S().screen = ScreenSize{primary.bounds.right - primary.bounds.left,
                            primary.bounds.bottom - primary.bounds.top};
}

Monitor PrimaryMonitor() {
    std::lock_guard lock(S().m);
    for (const Monitor& m : S().monitors) {
        if (m.primary)
            return m;
    }
    return S().monitors.front();
}

std::string ProgramPath() {
    {
        std::lock_guard lock(S().m);
        if (S().programPath)
            return *S().programPath;
    }
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not null-terminate, and a full buffer may mean the path was cut, so a full
    // buffer counts as failure and gives an empty string.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

void SetProgramPathForTest(std::optional<std::string> path) {
    std::lock_guard lock(S().m);
    S().programPath = std::move(path);
}

std::uint32_t CommonControlsVersion() {
    std::lock_guard lock(S().m);
    return S().commonControls;
}

void SetCommonControlsVersionForTest(std::uint32_t version) {
    std::lock_guard lock(S().m);
    S().commonControls = version;
}

void SetOsVersionForTest(std::optional<OsVersion> version) {
    std::lock_guard lock(S().m);
    S().versionOverridden = true;
    S().version = std::move(version);
}

void SetUserNameForTest(std::optional<std::string> name) {
    std::lock_guard lock(S().m);
    S().userName = std::move(name);
}

void SetSessionIdForTest(std::optional<std::uint32_t> id) {
    std::lock_guard lock(S().m);
    S().sessionId = id;
}

void ResetForTest() {
    std::lock_guard lock(S().m);
    S().sessionId.reset();
    S().versionOverridden = false;
    S().version.reset();
    S().userName.reset();
    S().screen = ScreenSize{};
    S().monitors = DefaultMonitors();
    S().programPath.reset();
    S().commonControls = 0x60000;
}

}  // namespace qz::osinfo
