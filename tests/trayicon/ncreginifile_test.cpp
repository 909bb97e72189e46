// The settings store component: where its file or key lies, round trips in
// both modes, the registry's section lines, refused roots and rights.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/framework/application.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcCommon.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own private directory, with a program path under bin and the XDG config and
// data folders redirected into it, so every path a test resolves can be predicted from env_->dir;
// TearDown clears the variables and resets the registry and OS-info state again.
class RegIni : public ::testing::Test {
protected:
    void SetUp() override {
        qz::test::EnsureApplication();
        // Kept in an optional so it can be built in SetUp after the application exists and
        // destroyed in TearDown after the registry and OS-info resets.
        env_.emplace();
        qz::reg::ResetForTest();
        qz::osinfo::ResetForTest();
        // With the program at bin/QzWlan, an empty Path resolves to bin/QzWlan.ini, as the first
        // case in the table below expects.
        program_ = env_->dir + "/bin";
        fs::create_directories(program_);
        qz::osinfo::SetProgramPathForTest(program_ + "/QzWlan");
        ::setenv("XDG_CONFIG_HOME", (env_->dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (env_->dir + "/data").c_str(), 1);
        qz::Application::Instance().SetTitle("QzWlan");
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("QZWLAN_OSVERSION");
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
        env_.reset();
    }
    std::optional<qz::test::PrivateEnvironment> env_;
    std::string program_;
};

// The Path is resolved lazily: it reads back as given until the first read or write turns it into
// the real file name.
TEST_F(RegIni, IniPathsResolveByTheirForm) {
    // Special folders exist from NT 5 on; relative paths start from here.
    ::setenv("QZWLAN_OSVERSION", "2.5.1.2600", 1);
    // Kept so the working directory can be put back below; relative paths that name a folder
    // resolve from the working directory, here work.
    const fs::path cwd = fs::current_path();
    fs::create_directories(env_->dir + "/work/conf");
    fs::create_directories(env_->dir + "/abs");
    fs::current_path(env_->dir + "/work");
    const std::string d = env_->dir;
    struct Case {
        std::string path;
        TNcSpecialFolder folder;
        std::string want;  // as Path reads back
    };
    // Traced rules: a bare name goes beside the program with its extension changed to .ini; a name
    // with a folder stays relative and keeps its extension; backslashes become slashes; an
    // absolute path is kept; in a special folder a leading slash is dropped and the extension
    // becomes .ini.
    const Case cases[] = {
        {"", sfNone, d + "/bin/QzWlan.ini"},
        {"settings.cfg", sfNone, d + "/bin/settings.ini"},
        {"conf/app.cfg", sfNone, "conf/app.cfg"},
        {"conf\\app.cfg", sfNone, "conf/app.cfg"},
        {d + "/abs/x.cfg", sfNone, d + "/abs/x.cfg"},
        {"app.cfg", sfUserAppDataRoaming, d + "/config/app.ini"},
        {"Vendor/app.cfg", sfUserAppDataLocal, d + "/data/Vendor/app.ini"},
        {"Vendor\\Sub\\x", sfUserAppDataRoaming, d + "/config/Vendor/Sub/x.ini"},
        {"/Vendor/y.cfg", sfUserAppDataRoaming, d + "/config/Vendor/y.ini"},
        // No file name in a special folder: the program's name.
        {"", sfUserAppDataRoaming, d + "/config/QzWlan.ini"},
        {"Vendor/", sfUserAppDataLocal, d + "/data/Vendor/QzWlan.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TNcRegIniFile store;
        store.SetSpecialFolder(c.folder);
        store.SetPath(c.path);
        EXPECT_EQ(store.Path(), c.path);  // unresolved until used
        store.WriteString("S", "k", "v");
        EXPECT_EQ(store.Path(), c.want);
        EXPECT_TRUE(fs::exists(store.Path()));
        // Another property change resolves again from the caller's Path,
        // not from the resolved one (which would nest the folder).
        store.SetRegAccess(TNcRegAccess{keyRead, keyWrite});
        // SetRegAccess marked the store out of date, so this read resolves it again from the
        // caller's Path and must land on the same file.
        EXPECT_EQ(store.ReadString("S", "k", ""), "v");
        EXPECT_EQ(store.Path(), c.want);
        // Setting the value it reads back changes nothing.
        store.SetPath(store.Path());
        EXPECT_EQ(store.Path(), c.want);
    }
    // The relative case with a folder was written under the working directory and kept its .cfg
    // extension.
    EXPECT_TRUE(fs::exists(d + "/work/conf/app.cfg"));
    // A folder named in the Path is not made: the write fails by name.
    TNcRegIniFile missing;
    missing.SetPath("nowhere/x.cfg");
    try {
        missing.WriteString("S", "k", "v");
        ADD_FAILURE() << "written without its folder";
    } catch (const qz::ini::EIniFileException& e) {
        // The message carries the path as the caller gave it.
        EXPECT_NE(std::string(e.what()).find("nowhere/x.cfg"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(d + "/work/nowhere"));
    // Put back before anything else so later tests do not run from work.
    fs::current_path(cwd);
    // Program data is the registry's store folder.
    TNcRegIniFile data;
    data.SetSpecialFolder(sfProgramData);
    data.SetPath("x.cfg");
    // CheckAccess alone is enough to resolve the Path here, with no read or write.
    data.CheckAccess();
    EXPECT_EQ(data.Path(), qz::reg::StoreDir() + "/x.ini");
}

// Dot-dot segments that climb out of a special folder are refused with either separator, and the
// message names the path as given.
TEST_F(RegIni, LeavingASpecialFolderIsRefusedByName) {
    ::setenv("QZWLAN_OSVERSION", "2.5.1.2600", 1);
    for (const char* path : {"../outside.ini", "a/../../outside.ini", "..\\outside.ini"}) {
        TNcRegIniFile store;
        store.SetSpecialFolder(sfUserAppDataRoaming);
        store.SetPath(path);
        try {
            store.WriteString("S", "k", "v");
            ADD_FAILURE() << path << " accepted";
        } catch (const qz::ini::EIniFileException& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    // From d/config, ../outside.ini would land at d/outside.ini, so its absence shows nothing was
    // written.
    EXPECT_FALSE(fs::exists(env_->dir + "/outside.ini"));
}

// Without a known version, or with one before NT 5, sfUserAppDataRoaming is ignored and a bare
// name goes beside the program as with sfNone.
TEST_F(RegIni, SpecialFoldersOnlyFromNT5On) {
    // No version known, Windows 98 and NT 4: the Path rules alone.
    for (const char* version : {"", "1.4.10.1998", "2.4.0.1381"}) {
        SCOPED_TRACE(version);
        // The empty entry stands for no version at all, so the variable is removed instead of set
        // to an empty string.
        if (*version != 0)
            ::setenv("QZWLAN_OSVERSION", version, 1);
        else
            ::unsetenv("QZWLAN_OSVERSION");
        TNcRegIniFile store;
        store.SetSpecialFolder(sfUserAppDataRoaming);
        store.SetPath("app.cfg");
        store.CheckAccess();
        EXPECT_EQ(store.Path(), program_ + "/app.ini");
    }
}

// In registry mode an empty Path resolves to a default key on the first write.
TEST_F(RegIni, RegistryKeysAndRoundTrips) {
    TNcRegIniFile store;
    store.SetPathType(ptRegistry);
    store.WriteInteger("Frame", "Color", 0x80000005);
    EXPECT_EQ(store.Path(), "\\Software\\Temp\\QzWlan");
    // Switching away and back resolves again from the caller's empty Path, so the key does not
    // gain a second copy of itself.
    store.SetPathType(ptIniFile);  // and back: nothing nests
    store.SetPathType(ptRegistry);
    // The unsigned constant comes back as the int with the same bits.
    EXPECT_EQ(store.ReadInteger("Frame", "Color", 0), static_cast<int>(0x80000005));
    EXPECT_EQ(store.Path(), "\\Software\\Temp\\QzWlan");
    // Going to an INI file after the registry never names the key as a file.
    TNcRegIniFile both;
    both.SetPathType(ptRegistry);
    // Forward slashes become backslashes, and no leading backslash is added when none was given.
    both.SetPath("Software/Vendor/App");
    both.WriteBool("S", "b", true);
    EXPECT_EQ(both.Path(), "Software\\Vendor\\App");
    both.SetPathType(ptIniFile);
    both.SetPath("app.cfg");
    both.WriteBool("S", "b", true);
    EXPECT_EQ(both.Path(), program_ + "/app.ini");
    // Each section is a subkey of the Path in the current user's hive, so section S lives at
    // Software\Vendor\App\S.
    qz::reg::HKey k;
    EXPECT_EQ(qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, "Software\\Vendor\\App\\S", k),
              qz::reg::ERROR_SUCCESS);
}

// Values of each registry type are turned into name=value lines and added after the lines already
// in the list.
TEST_F(RegIni, RegistrySectionValuesPerTypeAreAppendedSorted) {
    qz::reg::HKey k;
    ASSERT_EQ(qz::reg::RegCreateKey(qz::reg::Hive::CurrentUser, "Software\\T\\Sec", k), 0);
    qz::reg::RegSetString(k, "zeta", "last");
    // The unnamed value is listed as Default, ahead of the named values, which follow in
    // case-insensitive order.
    qz::reg::RegSetString(k, "", "default text");
    qz::reg::RegSetDword(k, "Alpha", 0xFFFFFFFE);
    const std::uint8_t bytes[] = {0x0A, 0xFF};
    qz::reg::RegSetValueEx(k, "beta", qz::reg::REG_BINARY, bytes, 2);
    // A multi-string value is not converted; its line reads Unknown Data Type.
    qz::reg::RegSetValueEx(k, "Multi", qz::reg::REG_MULTI_SZ, "a\0\0", 3);
    TNcRegIniFile store;
    store.SetPathType(ptRegistry);
    // A trailing backslash on the key path is accepted; Sec is opened beneath it.
    store.SetPath("Software\\T\\");
    std::vector<std::string> lines{"kept=1"};
    // The DWORD is shown as a signed number, so 0xFFFFFFFE becomes -2, and each binary byte is
    // written as two upper-case hex digits and a space.
    store.ReadSectionValues("Sec", lines);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"kept=1", "Default=default text", "Alpha=-2", "beta=0A FF ",
                                        "Multi=Unknown Data Type", "zeta=last"}));
    // A missing section neither throws nor changes the list: it still holds the six lines.
    store.ReadSectionValues("Missing", lines);
    EXPECT_EQ(lines.size(), 6u);
    // In an INI file the lines replace the list.
    TNcRegIniFile ini;
    ini.WriteString("Sec", "a", "1");
    ini.ReadSectionValues("Sec", lines);
    EXPECT_EQ(lines, std::vector<std::string>{"a=1"});
}

TEST_F(RegIni, RootsMasksAndRightsAreChecked) {
    EXPECT_EQ(RegAccessMask({keyRead, keyWrite}), 0x2001Fu);
    EXPECT_EQ(RegAccessMask({keyAllAccess}), 0xF003Fu);
    // Writing under any of these five roots throws.
    for (TNcRegKey root :
         {hkeyClassesRoot, hkeyUsers, hkeyPerformanceData, hkeyCurrentConfig, hkeyDynData}) {
        TNcRegIniFile store;
        store.SetPathType(ptRegistry);
        store.SetRegKey(root);
        EXPECT_THROW(store.WriteString("S", "k", "v"), qz::ini::ERegistryException);
    }
    TNcRegIniFile writer;
    writer.SetPathType(ptRegistry);
    writer.WriteString("S", "k", "v");
    TNcRegIniFile reader;
    reader.SetPathType(ptRegistry);
    // Read-only access still reads the value written by the previous store but refuses a write.
    reader.SetRegAccess({keyRead});
    EXPECT_EQ(reader.ReadString("S", "k", ""), "v");
    EXPECT_THROW(reader.WriteString("S", "k", "w"), qz::ini::ERegistryException);
    TNcRegIniFile blind;
    blind.SetPathType(ptRegistry);
    // With only the right to set values, listing a section throws.
    blind.SetRegAccess({keySetValue});
    std::vector<std::string> lines;
    EXPECT_THROW(blind.ReadSectionValues("S", lines), qz::ini::ERegistryException);
    // The machine hive as a user without administrator rights.
    ::setenv("QZWLAN_MACHINE_READONLY", "1", 1);
    // Reset after setting the variable so the registry takes it up.
    qz::reg::ResetForTest();
    TNcRegIniFile machine;
    machine.SetPathType(ptRegistry);
    machine.SetRegKey(hkeyLocalMachine);
    EXPECT_THROW(machine.WriteString("S", "k", "v"), qz::ini::ERegistryException);
    ::unsetenv("QZWLAN_MACHINE_READONLY");
}

// Assigning a property the value the store already has does not mark the resolved Path out of
// date.
TEST_F(RegIni, SameValueLeavesTheStoreUpToDate) {
    TNcRegIniFile store;
    store.WriteString("S", "k", "v");
    const std::string resolved = store.Path();
    // These match the store's existing settings, so none of them counts as a change.
    store.SetPathType(ptIniFile);
    store.SetRegKey(hkeyCurrentUser);
    store.SetSpecialFolder(sfNone);
    store.SetRegAccess({keyAllAccess});
    EXPECT_EQ(store.Path(), resolved);  // still resolved: nothing marked it out of date
}

}  // namespace
