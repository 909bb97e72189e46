#include "app/UserKeys.h"

#include <charconv>
#include <string>
#include <string_view>

#include "app/AppState.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"

namespace {

using namespace qz::reg;

constexpr char kWakeKey[] = "SOFTWARE\\QnzWake";

// A REG_SZ value as text: its bytes up to the first NUL. Missing or
// unreadable values read as empty text.
std::string ReadText(const HKey& key, std::string_view name) {
    std::string text;
    if (RegQueryString(key, name, text) != ERROR_SUCCESS)
        return {};
    return text;
}

void OpenOrCreate(Hive hive, const std::string& path) {
    HKey key;
    if (RegOpenKeyEx(hive, path, key) != ERROR_SUCCESS)
        RegCreateKey(hive, path, key);
}

// The installation counter; text that is not a count counts as 0.
long long ParseCount(const std::string& text) {
    long long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n >= 0x7FFFFFFF)
        return 0;
    return n;
}

}  // namespace

void SetUpRegistryKeys() {
    // 1. Administrator probe: only a user who may write the machine key gets
    //    "Test" stored. Our own write's result counts, so a value left behind
    //    by an earlier run proves nothing.
    bool probeWritten = false;
    {
        HKey key;
        if (RegOpenKeyEx(Hive::LocalMachine, "Software\\QnzWake", key) == ERROR_SUCCESS) {
            probeWritten = RegSetString(key, "TestUserlimit", "Test") == ERROR_SUCCESS;
            RegFlushKey(key);
        }
    }
    // 2. The whole login name: a cut one would let users share keys.
    UserName = qz::osinfo::UserName();
    // 3.
    IsAdministrator = 0;
    {
        HKey key;
        if (RegOpenKeyEx(Hive::LocalMachine, kWakeKey, key) == ERROR_SUCCESS &&
            ReadText(key, "TestUserlimit") == "Test" && probeWritten) {
            IsAdministrator = 1;
            RegDeleteValue(key, "TestUserlimit");
        }
    }
    // 4.
    ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\" + UserName;
    StateKeyPath = "SOFTWARE\\HZX7300Sta\\" + UserName;
    UiKeyPath = "SOFTWARE\\HZX7300UISta";
    OpenOrCreate(Hive::CurrentUser, ProfileKeyPath);
    OpenOrCreate(Hive::CurrentUser, StateKeyPath);
    OpenOrCreate(Hive::LocalMachine, UiKeyPath);
    // 5. The first start after an installation counts the installation.
    FirstRunAfterInstall = 0;
    if (IsAdministrator == 1) {
        HKey wake;
        RegOpenKeyEx(Hive::LocalMachine, kWakeKey, wake);
        if (ReadText(wake, "FirstTime") == "1") {
            FirstRunAfterInstall = 1;
            RegSetString(wake, "FirstTime", "0");
            RegFlushKey(wake);
            HKey ui;
            RegOpenKeyEx(Hive::LocalMachine, UiKeyPath, ui);
            const std::string count = ReadText(ui, "InstallCount");
            RegSetString(ui, "InstallCount",
                         count.empty() ? std::string("1") : std::to_string(ParseCount(count) + 1));
            RegFlushKey(ui);
        }
    }
    // 6. Each user loses the stored profiles once per installation.
    HKey state;
    HKey ui;
    RegOpenKeyEx(Hive::CurrentUser, StateKeyPath, state);
    RegOpenKeyEx(Hive::LocalMachine, UiKeyPath, ui);
    const std::string backCount = ReadText(state, "BackCount");
    const std::string installCount = ReadText(ui, "InstallCount");
    if (backCount != installCount) {
        // One transaction: the wipe and the note that it was done land together.
        Transaction tx;
        HKey profiles;
        if (RegOpenKeyEx(Hive::CurrentUser, ProfileKeyPath, profiles) == ERROR_SUCCESS) {
            for (int i = 0; i <= 999; ++i) {
                RegDeleteValue(profiles, "Profile" + std::to_string(i));
            }
        }
        RegSetString(state, "BackCount", installCount);
        tx.Commit();
    }
}
