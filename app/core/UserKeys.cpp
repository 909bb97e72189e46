#include "app/core/UserKeys.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/AppState.h"
#include "app/core/General.h"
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

// Whether something could not be read, and the first failure as the
// registry named it.
struct Unreadable {
    bool any = false;
    std::string text;
};

// A value's text when it was read or is really absent (empty); nullopt
// when the key or value could not be read (a damaged or unreadable hive),
// the first such failure noted in `failure`.
std::optional<std::string> ReadTextChecked(Hive hive, const std::string& path,
                                           std::string_view name, Unreadable& failure) {
    HKey key;
    long rc = RegOpenKeyEx(hive, path, key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::string();
    std::string text;
    if (rc == ERROR_SUCCESS)
        rc = RegQueryString(key, name, text);
    if (rc == ERROR_SUCCESS)
        return text;
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::string();
    if (!failure.any)
        failure = {true, LastErrorText()};
    return std::nullopt;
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
    //    Only a value that is really absent reads as empty: an unreadable
    //    hive counts nothing, and a count is only made once "FirstTime" no
    //    longer says "1" (else every start would count an installation).
    Unreadable unreadable;
    FirstRunAfterInstall = 0;
    if (IsAdministrator == 1) {
        const auto firstTime =
            ReadTextChecked(Hive::LocalMachine, kWakeKey, "FirstTime", unreadable);
        if (firstTime == "1") {
            FirstRunAfterInstall = 1;
            HKey wake;
            RegOpenKeyEx(Hive::LocalMachine, kWakeKey, wake);
            const bool marked = RegSetString(wake, "FirstTime", "0") == ERROR_SUCCESS;
            RegFlushKey(wake);
            const auto count =
                ReadTextChecked(Hive::LocalMachine, UiKeyPath, "InstallCount", unreadable);
            if (count && marked) {
                HKey ui;
                RegOpenKeyEx(Hive::LocalMachine, UiKeyPath, ui);
                RegSetString(
                    ui, "InstallCount",
                    count->empty() ? std::string("1") : std::to_string(ParseCount(*count) + 1));
                RegFlushKey(ui);
            }
        }
    }
    // 6. Each user loses the stored profiles once per installation; never
    //    because a count could not be read.
    const auto backCount =
        ReadTextChecked(Hive::CurrentUser, StateKeyPath, "BackCount", unreadable);
    const auto installCount =
        ReadTextChecked(Hive::LocalMachine, UiKeyPath, "InstallCount", unreadable);
    if (unreadable.any) {
        ReportRegistryErrorOnce(
            "The settings could not be read, so the stored profiles were kept.\n" +
            unreadable.text +
            // A folder that cannot be used says itself what to do.
            (StoreFolderProblem().empty()
                 ? "\nRepair or restore that file, then start the program again."
                 : "\nThen start the program again."));
        return;
    }
    // Said now rather than at the first refused save.
    if (const std::string why = HiveReadOnlyText(Hive::CurrentUser); !why.empty()) {
        ReportRegistryErrorOnce("The settings can be read but not saved.\n" + why +
                                "\nThen start the program again.");
    }
    if (*backCount != *installCount) {
        // One transaction: the wipe and the note that it was done land together.
        Transaction tx;
        HKey profiles;
        if (RegOpenKeyEx(Hive::CurrentUser, ProfileKeyPath, profiles) == ERROR_SUCCESS) {
            for (int i = 0; i <= 999; ++i) {
                RegDeleteValue(profiles, "Profile" + std::to_string(i));
            }
        }
        HKey state;
        RegOpenKeyEx(Hive::CurrentUser, StateKeyPath, state);
        RegSetString(state, "BackCount", *installCount);
        tx.Commit();
    }
}
