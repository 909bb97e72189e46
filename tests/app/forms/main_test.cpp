// Start-up's registry set-up and the program entry's exception display.
#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/UserKeys.h"
#include "app/forms/Startup.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/framework/application.h"
#include "platform/msgbox/msgbox.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "platform/safefolder/safefolder.h"
#include "tests/support/other_user.h"
#include "tests/support/private_env.h"

namespace {

using namespace qz::reg;

constexpr char kUser[] = "tester";
// The per-user paths end in the OS user name. The fixture sets that name to kUser, so these are
// the paths SetUpRegistryKeys is expected to report and use.
const std::string kProfiles = std::string("SOFTWARE\\HZX7300Pro\\") + kUser;
const std::string kState = std::string("SOFTWARE\\HZX7300Sta\\") + kUser;
// The machine-wide keys live in the LocalMachine hive and carry no user suffix.
constexpr char kUi[] = "SOFTWARE\\HZX7300UISta";
constexpr char kWake[] = "SOFTWARE\\QnzWake";

// A value's stored bytes, or nullopt when missing.
std::optional<std::string> Raw(Hive hive, const std::string& path, const std::string& name) {
    HKey key;
    if (RegOpenKeyEx(hive, path, key) != ERROR_SUCCESS)
        return std::nullopt;
    // Two-step read: the first query has no buffer and only yields the stored size. The buffer is
    // then sized to match, so the returned bytes include any trailing NUL exactly as written.
    std::uint32_t size = 0;
    if (RegQueryValueEx(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(size, '\0');
    // The second query's result is not checked; the first one already proved the value exists.
    RegQueryValueEx(key, name, nullptr, data.data(), &size);
    return data;
}

// Text as the program reads it.
std::string Text(Hive hive, const std::string& path, const std::string& name) {
    auto raw = Raw(hive, path, name);
    // Cuts at the first NUL, so the stored "3\0" reads as "3". A missing value reads as the empty
    // string, the same as empty text.
    return raw ? raw->substr(0, raw->find('\0')) : std::string();
}

// Writes text as REG_SZ with its terminating NUL (size + 1), or deletes the value when text is
// nullopt, so "missing" is a state a table row can set. ASSERT_EQ here returns only from Put, not
// from the calling test.
void Put(Hive hive, const std::string& path, const std::string& name,
         const std::optional<std::string>& text) {
    HKey key;
    ASSERT_EQ(RegCreateKey(hive, path, key), ERROR_SUCCESS);
    if (text) {
        ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, text->c_str(),
                                static_cast<std::uint32_t>(text->size() + 1)),
                  ERROR_SUCCESS);
    } else {
        // The result is ignored: a value that is already absent is the wanted outcome.
        RegDeleteValue(key, name);
    }
}

class StartupRegistryTest : public ::testing::Test {
protected:
    // emplace replaces any previous private environment, so each case gets its own store. The
    // read-only switch is cleared and the registry layer reset so the machine hive is writable
    // again for this case.
    void SetUp() override {
        env_.emplace();
        ::unsetenv("QZWLAN_MACHINE_READONLY");
        ResetForTest();
        qz::osinfo::SetUserNameForTest(std::string(kUser));
    }
    // Undoes SetUp in reverse order; the loops below call TearDown and SetUp by hand to give each
    // table row a fresh store.
    void TearDown() override {
        ::unsetenv("QZWLAN_MACHINE_READONLY");
        ResetForTest();
        qz::osinfo::ResetForTest();
        env_.reset();
    }
    // Held in an optional so it can be destroyed and rebuilt between table rows.
    std::optional<qz::test::PrivateEnvironment> env_;
};

// How the user's stored BackCount relates, before start, to the machine's InstallCount.
enum class Back { Equal, Missing, Different };

struct StartState {
    bool admin;
    const char* firstTime;
    std::optional<std::string> installCount;
    Back back;
};

// Crosses every combination: 2 account kinds × 2 FirstTime values × 3 InstallCounts × 3 BackCount
// relations = 36 rows.
TEST_F(StartupRegistryTest, StartStatesGiveTheMachineAndUserValues) {
    std::vector<StartState> rows;
    for (bool admin : {true, false}) {
        for (const char* firstTime : {"1", "0"}) {
            // No count at all, a number, and text that is not a number.
            for (auto count : {std::optional<std::string>(), std::optional<std::string>("3"),
                               std::optional<std::string>("x7")}) {
                for (Back back : {Back::Equal, Back::Missing, Back::Different}) {
                    rows.push_back({admin, firstTime, count, back});
                }
            }
        }
    }
    for (const StartState& row : rows) {
        const std::string label =
            std::string(row.admin ? "admin" : "user") + " FirstTime=" + row.firstTime +
            " InstallCount=" + row.installCount.value_or("(none)") + " BackCount=" +
            (row.back == Back::Equal     ? "equal"
             : row.back == Back::Missing ? "missing"
                                         : "different");
        SCOPED_TRACE(label);
        TearDown();
        SetUp();
        // A probe value left behind by an earlier run must prove nothing.
        Put(Hive::LocalMachine, kWake, "TestUserlimit", "Test");
        Put(Hive::LocalMachine, kWake, "FirstTime", row.firstTime);
        Put(Hive::LocalMachine, kUi, "InstallCount", row.installCount);
        // Equal copies InstallCount, including its absence. Missing deletes BackCount. Different
        // stores "2", which matches neither the starting counts nor the "4" or "1" a count can
        // produce, so such rows always wipe.
        const std::optional<std::string> backBefore = row.back == Back::Equal ? row.installCount
                                                      : row.back == Back::Missing
                                                          ? std::nullopt
                                                          : std::optional<std::string>("2");
        Put(Hive::CurrentUser, kState, "BackCount", backBefore);
        for (const char* name : {"Profile0", "Profile999", "Profile1000", "Other"}) {
            Put(Hive::CurrentUser, kProfiles, name, "data");
        }
        // A limited account is simulated by marking the machine hive read-only. ResetForTest is
        // needed so the registry layer picks up the new environment setting.
        if (!row.admin) {
            ::setenv("QZWLAN_MACHINE_READONLY", "1", 1);
            ResetForTest();
        }

        SetUpRegistryKeys();

        // Only an administrator with FirstTime "1" counts an installation. "3" becomes "4"; a
        // missing count or the non-number "x7" becomes "1". Every other row leaves InstallCount as
        // it was.
        const bool counts = row.admin && std::string(row.firstTime) == "1";
        std::optional<std::string> countAfter = row.installCount;
        if (counts)
            countAfter = row.installCount == "3" ? "4" : "1";
        EXPECT_EQ(IsAdministrator, row.admin ? 1 : 0);
        EXPECT_EQ(FirstRunAfterInstall, counts ? 1 : 0);
        EXPECT_EQ(UserName, kUser);
        EXPECT_EQ(ProfileKeyPath, kProfiles);
        EXPECT_EQ(StateKeyPath, kState);
        EXPECT_EQ(UiKeyPath, kUi);
        // FirstTime is set back to "0" only when the start counted; otherwise the stored value
        // stays.
        EXPECT_EQ(Text(Hive::LocalMachine, kWake, "FirstTime"), counts ? "0" : row.firstTime);
        // Written values carry their NUL.
        EXPECT_EQ(Raw(Hive::LocalMachine, kUi, "InstallCount"),
                  countAfter ? std::optional<std::string>(*countAfter + '\0') : std::nullopt);
        // The probe is gone after an administrator's start. A limited account's start leaves the
        // stored "Test" with its NUL in place.
        EXPECT_EQ(Raw(Hive::LocalMachine, kWake, "TestUserlimit"),
                  row.admin ? std::nullopt : std::optional<std::string>(std::string("Test\0", 5)));
        // Profiles are wiped when the BackCount before start differs from the InstallCount after
        // it, with missing read as empty. Example: admin, FirstTime "1", count "3", Back Equal
        // gives "3" against "4", so profiles are wiped. The same row for a user gives "3" against
        // "3", so they are kept.
        const bool wiped = backBefore.value_or("") != countAfter.value_or("");
        EXPECT_EQ(Raw(Hive::CurrentUser, kProfiles, "Profile0").has_value(), !wiped);
        EXPECT_EQ(Raw(Hive::CurrentUser, kProfiles, "Profile999").has_value(), !wiped);
        // The wipe reaches Profile0 and Profile999 but neither Profile1000 nor a name outside that
        // pattern.
        EXPECT_TRUE(Raw(Hive::CurrentUser, kProfiles, "Profile1000").has_value());
        EXPECT_TRUE(Raw(Hive::CurrentUser, kProfiles, "Other").has_value());
        // BackCount now equals the InstallCount, so the next start finds them matching.
        EXPECT_EQ(Text(Hive::CurrentUser, kState, "BackCount"), countAfter.value_or(""));

        // The next start of the same user keeps what is stored now.
        Put(Hive::CurrentUser, kProfiles, "Profile0", "again");
        // Second start: FirstTime is already "0" where it counted, and BackCount matches, so
        // neither the count nor the profiles change.
        SetUpRegistryKeys();
        EXPECT_EQ(Text(Hive::CurrentUser, kProfiles, "Profile0"), "again");
        EXPECT_EQ(Raw(Hive::LocalMachine, kUi, "InstallCount"),
                  countAfter ? std::optional<std::string>(*countAfter + '\0') : std::nullopt);
    }
}

TEST_F(StartupRegistryTest, KeysAreCreatedAndLongUserNamesStayWhole) {
    // Two names that share their first 40 characters must give different key paths, so the user
    // name is not shortened.
    const std::string a(40, 'a');
    qz::osinfo::SetUserNameForTest(a + "1");
    SetUpRegistryKeys();
    const std::string first = ProfileKeyPath;
    EXPECT_EQ(first, "SOFTWARE\\HZX7300Pro\\" + a + "1");
    HKey key;
    // Set-up creates the per-user keys and the machine UI key, not only their paths.
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, ProfileKeyPath, key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, StateKeyPath, key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(Hive::LocalMachine, kUi, key), ERROR_SUCCESS);
    qz::osinfo::SetUserNameForTest(a + "2");
    SetUpRegistryKeys();
    EXPECT_NE(ProfileKeyPath, first);
}

TEST(ProgramEntryTest, AnExceptionIsShownAndTheEntryFails) {
    qz::msgbox::ScriptedAnswers boxes;
    // RunGuarded returns 0 when the callable finishes and 1 when it throws, showing one message
    // box per exception.
    EXPECT_EQ(RunGuarded([] {}), 0);
    EXPECT_EQ(RunGuarded([] { throw std::runtime_error("Registry store unreadable"); }), 1);
    EXPECT_EQ(RunGuarded([] { throw 42; }), 1);
    EXPECT_EQ(RunGuarded([] { throw std::runtime_error("Ends with a dot."); }), 1);
    const auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // A full stop is added to a message without one. A message already ending in "." is shown as
    // is, and a non-std exception shows "Unknown exception.".
    EXPECT_EQ(calls[0].text, "Registry store unreadable.");
    EXPECT_EQ(calls[0].caption, qz::Application::Instance().Title());
    // Shown as an OK box with the stop icon, captioned with the application's title.
    EXPECT_EQ(calls[0].flags, static_cast<unsigned>(qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP));
    EXPECT_EQ(calls[1].text, "Unknown exception.");
    EXPECT_EQ(calls[2].text, "Ends with a dot.");
}

}  // namespace

namespace {

using namespace qz::reg;

// A machine hive that cannot be read never costs the user's profiles: not
// while it is damaged, and not once it is repaired.
TEST_F(StartupRegistryTest, DamagedMachineHiveWipesNothing) {
    // Four ways the machine hive file can be spoiled before the start.
    enum class Damage { Absent, Garbage, NewerLayout, Unreadable };
    const struct {
        const char* name;
        Damage damage;
        // Message boxes expected: none for a missing file, one for each of the others.
        int boxes;
    } rows[] = {
        {"absent", Damage::Absent, 0},
        {"garbage", Damage::Garbage, 1},
        {"newer layout", Damage::NewerLayout, 1},
        {"unreadable", Damage::Unreadable, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // The machine hive is the SQLite file machine.db in the environment's home folder, as
        // sqlite3_open below shows.
        const std::string machine = env_->home + "/machine.db";
        // One installation, seen by this user, who stored a profile since.
        Put(Hive::LocalMachine, kWake, "FirstTime", "0");
        Put(Hive::LocalMachine, kUi, "InstallCount", "1");
        Put(Hive::CurrentUser, kState, "BackCount", "1");
        Put(Hive::CurrentUser, kProfiles, "Profile0", "data");
        ResetForTest();
        const std::string saved = env_->home + "/machine.saved";
        // A sound copy is set aside so the file can be restored after the damaged start.
        std::filesystem::copy_file(machine, saved);
        std::filesystem::remove(machine);
        switch (row.damage) {
            case Damage::Absent:
                break;
            case Damage::Garbage:
                std::ofstream(machine) << "not a database at all";
                break;
            case Damage::NewerLayout: {
                std::filesystem::copy_file(saved, machine);
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open(machine.c_str(), &db), SQLITE_OK);
                // A user_version the program does not know stands for a store written in a newer
                // layout.
                sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
                sqlite3_close(db);
                break;
            }
            case Damage::Unreadable:
                // A folder in the file's place cannot be opened as a database.
                std::filesystem::create_directory(machine);
                break;
        }
        // Reset again so the next SetUpRegistryKeys opens the damaged file afresh.
        ResetForTest();
        ResetRegistryErrorReportForTest();
        qz::msgbox::ScriptedAnswers boxes;
        SetUpRegistryKeys();
        SetUpRegistryKeys();  // a second start of the same run says nothing more
        EXPECT_EQ(Text(Hive::CurrentUser, kProfiles, "Profile0"), "data");
        // BackCount is unchanged too, so the damaged start recorded nothing that could trigger a
        // wipe later.
        EXPECT_EQ(Text(Hive::CurrentUser, kState, "BackCount"), "1");
        const auto calls = boxes.Calls();
        ASSERT_EQ(static_cast<int>(calls.size()), row.boxes);
        if (row.boxes > 0) {
            // The box names the damaged file and says the profiles were kept.
            EXPECT_NE(calls[0].text.find("machine.db"), std::string::npos) << calls[0].text;
            EXPECT_NE(calls[0].text.find("kept"), std::string::npos) << calls[0].text;
        }

        // Repaired: the saved hive is back, and nothing is wiped either.
        ResetForTest();
        // remove_all because the unreadable case left a folder here, not a file.
        std::filesystem::remove_all(machine);
        std::filesystem::copy_file(saved, machine);
        std::filesystem::remove(saved);
        ResetForTest();
        // With the sound file back, InstallCount "1" and BackCount "1" match, so this start wipes
        // nothing either.
        SetUpRegistryKeys();
        EXPECT_EQ(Text(Hive::CurrentUser, kProfiles, "Profile0"), "data");
        EXPECT_EQ(Text(Hive::CurrentUser, kState, "BackCount"), "1");
    }
}

// A store that cannot be used, or read but not saved, is told at start,
// saying which it is and what to do; never "repair or restore" a file that is
// sound. The stored profiles stay.
TEST_F(StartupRegistryTest, UnusableFolderAndReadOnlyHiveAreToldAtStart) {
    // bound is the other account: the store is handed to it with GiveTo, and RunAs performs the
    // start under it.
    const qz::test::User bound = qz::test::ModeBoundUser();
    const std::string owner = qz::safefolder::UserName(bound.uid);
    const struct {
        const char* name;
        const char* file;  // under the store's folder, or the folder itself
        mode_t mode;
        std::vector<std::string> said;
    } rows[] = {
        {"a folder others can write",
         "",
         0777,
         {"The settings could not be read, so the stored profiles were kept.\n",
          "the folder @ can be written by other users (owner " + owner + ", mode 0777)",
          "make it private with \"chmod go-w @\"", "\nThen start the program again."}},
        {"a folder this user cannot write",
         "",
         0500,
         {"The settings could not be read, so the stored profiles were kept.\n",
          "the folder @ cannot be written by this user (owner " + owner + ", mode 0500)",
          "make it writable with \"chmod u+w @\"", "\nThen start the program again."}},
        {"a read-only user hive",
         "/user.db",
         0400,
         {"The settings can be read but not saved.\n",
          "@/user.db: the file is read-only (owner " + owner + ", mode 0400)",
          "make it writable with \"chmod u+w @/user.db\"", "\nThen start the program again."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // The store stays reachable by the other account, as the existing note says; the folder
        // mode itself is what each row varies.
        ASSERT_EQ(::chmod(env_->dir.c_str(), 0711), 0);  // the other user reaches the store
        const std::string home = env_->home;
        Put(Hive::LocalMachine, kWake, "FirstTime", "0");
        Put(Hive::LocalMachine, kUi, "InstallCount", "1");
        Put(Hive::CurrentUser, kState, "BackCount", "1");
        Put(Hive::CurrentUser, kProfiles, "Profile0", "data");
        ResetForTest();
        // Hands the whole home folder to the other account, so owner in the expected messages is
        // that account's name.
        qz::test::GiveTo(home, bound);
        // An empty file field means the row changes the folder's mode; otherwise the named file's.
        ASSERT_EQ(::chmod((home + row.file).c_str(), row.mode), 0);
        // The start runs as the other account. Each message box text is returned followed by '\f',
        // so counting '\f' counts boxes.
        const std::string boxes = qz::test::RunAs(bound, [] {
            ResetForTest();
            ResetRegistryErrorReportForTest();
            qz::msgbox::ScriptedAnswers script;
            SetUpRegistryKeys();
            std::string out;
            for (const auto& call : script.Calls())
                out += call.text + "\f";
            ResetForTest();
            return out;
        });
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\f'), 1) << boxes;
        for (std::string part : row.said) {
            // Each '@' stands for the home folder; up to two in one part are filled in.
            if (const auto at = part.find('@'); at != std::string::npos)
                part.replace(at, 1, home);
            if (const auto at = part.find('@'); at != std::string::npos)
                part.replace(at, 1, home);
            EXPECT_NE(boxes.find(part), std::string::npos) << part << "\nin: " << boxes;
        }
        // A sound file is never called damaged: the message does not tell the user to repair or
        // restore it.
        EXPECT_EQ(boxes.find("Repair or restore"), std::string::npos) << boxes;
        // Files go back to 0600 and the folder to 0700, and ownership returns to the current
        // effective user, so the fixture can read the store and remove it.
        ASSERT_EQ(::chmod((home + row.file).c_str(), row.file[0] != '\0' ? 0600 : 0700), 0);
        qz::test::GiveTo(home, {::geteuid(), ::getegid()});
        ResetForTest();
        // The stored profile survives the unusable start.
        EXPECT_EQ(Text(Hive::CurrentUser, kProfiles, "Profile0"), "data");
    }
}

TEST(GeneralTest, RegistryErrorsAreShownOncePerRun) {
    qz::msgbox::ScriptedAnswers boxes;
    // The once-per-run flag is cleared first so this case starts able to report.
    ResetRegistryErrorReportForTest();
    ReportRegistryErrorOnce("first");
    ReportRegistryErrorOnce("second");
    // The second report inside the same run is dropped; only "first" is shown.
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "first");
    // Cleared again so later cases can report.
    ResetRegistryErrorReportForTest();
}

}  // namespace
