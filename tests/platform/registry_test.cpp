/*
 * Tests a registry emulation whose hives live in SQLite store files inside a private per-test home
 * folder. Values must keep their exact bytes and types, and names must match case-insensitively.
 * The tests also cover error codes and texts, a read-only machine hive, and damaged or foreign
 * stores that must be left unchanged. File modes and folder safety rules, name limits, and
 * transactions are checked too, including against a killed process, other threads, and the qzreg
 * tool. The fixture calls ResetForTest on setup and teardown, and tests call it midway to make the
 * next call open the store again from disk. HKey values carry a hive and a path, so handles stay
 * usable across such resets.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/safefolder/safefolder.h"
#include "tests/support/other_user.h"
#include "tests/support/private_env.h"

// Passed to posix_spawn so qzreg inherits this process's environment, including the variables that
// choose the store folder.
extern char** environ;

namespace {

using namespace qz::reg;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes of the view as given, with no terminator added: B("abc") is 3 bytes, while a
// view built with an explicit length keeps its embedded NULs.
Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Reads the whole file in binary; a missing file yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates and writes the bytes exactly; an empty string leaves an empty file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets its own store in a fresh folder.
class RegistryTest : public ::testing::Test {
protected:
    // The private environment is built first so its home exists. The read-only variable is cleared
    // in case an earlier test left it set. ResetForTest then drops any store state, so the first
    // call opens the store under the new home.
    void SetUp() override {
        env_.emplace();
        home_ = env_->home;
        unsetenv("QZWLAN_MACHINE_READONLY");
        ResetForTest();
    }
    // Store state is dropped before the environment is destroyed, and the read-only variable is
    // cleared so it cannot reach later tests.
    void TearDown() override {
        ResetForTest();
        unsetenv("QZWLAN_MACHINE_READONLY");
        env_.reset();
    }

    // A failure is recorded with the library's error text, but the test goes on with the default
    // handle.
    HKey Create(Hive hive, std::string_view path) {
        HKey k;
        EXPECT_EQ(RegCreateKey(hive, path, k), ERROR_SUCCESS) << LastErrorText();
        return k;
    }
    Bytes Get(const HKey& k, std::string_view name, std::uint32_t* type = nullptr) {
        Bytes data;
        EXPECT_EQ(RegQueryValueBytes(k, name, type, data), ERROR_SUCCESS) << LastErrorText();
        return data;
    }
    // The bytes are stored exactly as given, with no terminator added: Set(k, "v", "1") stores one
    // byte as REG_SZ.
    void Set(const HKey& k, std::string_view name, std::string_view bytes,
             std::uint32_t type = REG_SZ) {
        EXPECT_EQ(
            RegSetValueEx(k, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
            ERROR_SUCCESS)
            << LastErrorText();
    }

    // Held in an optional so SetUp can build it and TearDown can destroy it at a chosen point.
    std::optional<qz::test::PrivateEnvironment> env_;
    std::string home_;
};

TEST_F(RegistryTest, FirstUseHoldsWhatTheInstallerCreated) {
    HKey k;
    // The machine hive already holds this key on first use, and the handle reports the path in its
    // stored case, SOFTWARE, not the case asked for. The user hive starts empty, and both hive
    // files exist after first use.
    ASSERT_EQ(RegOpenKeyEx(Hive::LocalMachine, "Software\\QnzWake", k), ERROR_SUCCESS);
    EXPECT_EQ(k.path, "SOFTWARE\\QnzWake");
    std::uint32_t type = 0;
    EXPECT_EQ(Get(k, "FirstTime", &type), B(std::string_view("1\0", 2)));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "SOFTWARE\\QnzWake", k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StorePath(), home_ + "/user.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(home_ + "/user.db"));
    EXPECT_TRUE(std::filesystem::is_regular_file(HivePath(Hive::LocalMachine)));
}

TEST_F(RegistryTest, EveryTypeKeepsItsExactBytesAcrossReopening) {
    // A 1054-byte record with every seventh byte set to the low byte of its index and all others
    // zero, so a binary value full of NULs must survive.
    std::string record(1054, '\0');
    for (std::size_t i = 0; i < record.size(); i += 7)
        record[i] = static_cast<char>(i);
    // Each type is stored without checks on its contents: an SZ value with or without a NUL, a
    // 2-byte DWORD, and type 11, which has no name here.
    const struct {
        const char* name;
        std::uint32_t type;
        std::string bytes;
    } cases[] = {
        {"sz with nul", REG_SZ, std::string("abc\0", 4)},
        {"sz without nul", REG_SZ, "Test"},
        {"sz empty", REG_SZ, ""},
        {"sz just nul", REG_SZ, std::string(1, '\0')},
        {"latin1", REG_SZ, std::string("caf\xE9\0", 5)},
        {"expand with nul", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9)},
        {"expand without nul", REG_EXPAND_SZ, "%TEMP%"},
        {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
        {"multi unterminated", REG_MULTI_SZ, std::string("a\0bc", 4)},
        {"dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {"dword short", REG_DWORD, std::string("\x01\x00", 2)},
        {"binary record", REG_BINARY, record},
        {"binary empty", REG_BINARY, ""},
        {"none", REG_NONE, std::string("x\0y", 3)},
        {"none empty", REG_NONE, ""},
        {"odd type", 11, std::string(8, '\x7F')},
    };
    HKey k = Create(Hive::CurrentUser, "Software\\Types");
    for (const auto& c : cases)
        Set(k, c.name, c.bytes, c.type);

    // Pass 0 reads through the live connection; pass 1 reads again after ResetForTest, so the
    // values come from the file.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ResetForTest();
            ASSERT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software\\Types", k), ERROR_SUCCESS);
        }
        // The enumeration index follows the cases array, which relies on values being listed in
        // creation order.
        std::uint32_t index = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pass ? " after reopening" : ""));
            // 99 and 12345 are sentinels that prove the call writes both fields; a null data
            // pointer asks for type and size only.
            std::uint32_t type = 99, size = 12345;
            ASSERT_EQ(RegQueryValueEx(k, c.name, &type, nullptr, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(size, c.bytes.size());
            // The buffer is one byte larger than the value and prefilled with 0xEE, while the size
            // passed is exact, so the last byte catches any write past the value. For an empty
            // value the buffer holds one byte and the size passed is 0.
            Bytes buffer(c.bytes.size() + 1, 0xEE);
            size = static_cast<std::uint32_t>(c.bytes.size());
            ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, buffer.data(), &size), ERROR_SUCCESS);
            EXPECT_EQ(size, c.bytes.size());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.end() - 1), B(c.bytes));
            EXPECT_EQ(buffer.back(), 0xEE);  // nothing past the value is touched

            std::string name;
            Bytes data;
            ASSERT_EQ(RegEnumValue(k, index++, name, &type, &data), ERROR_SUCCESS);
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(data, B(c.bytes));
        }
    }
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheCaseFirstWritten) {
    HKey k = Create(Hive::CurrentUser, "Software\\QnzTest\\Sub");
    EXPECT_EQ(k.path, "Software\\QnzTest\\Sub");
    HKey other;
    // Both the differing case and the trailing backslash are accepted; the handle reports the case
    // first written.
    ASSERT_EQ(RegOpenKeyEx(Hive::CurrentUser, "SOFTWARE\\QNZTEST\\sub\\", other), ERROR_SUCCESS);
    EXPECT_EQ(other.path, "Software\\QnzTest\\Sub");
    // A new key keeps its own case, while its existing parents keep theirs.
    EXPECT_EQ(Create(Hive::CurrentUser, "software\\qnztest\\OTHER").path,
              "Software\\QnzTest\\OTHER");

    Set(k, "MixedCase", "1");
    // A write through the second handle in another case replaces the same value. Enumeration shows
    // one value, named as first written.
    Set(other, "MIXEDCASE", "2");
    EXPECT_EQ(Get(k, "mixedcase"), B("2"));
    std::string name;
    ASSERT_EQ(RegEnumValue(k, 0, name, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, "MixedCase");
    EXPECT_EQ(RegEnumValue(k, 1, name, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // Only ASCII letters fold.
    HKey parent = Create(Hive::CurrentUser, "Software\\QnzTest");
    // These two non-ASCII bytes are compared as they are, so they name separate values.
    Set(parent, "\xC9", "upper");
    Set(parent, "\xE9", "lower");
    EXPECT_EQ(Get(parent, "\xC9"), B("upper"));
    EXPECT_EQ(Get(parent, "\xE9"), B("lower"));

    HKey bad;
    // An empty path component is invalid, and the handle is left marked invalid.
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software\\\\QnzTest", bad), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(bad.valid);
}

TEST_F(RegistryTest, MissingKeyAndMissingValueAreTold) {
    HKey k;
    // The handle is preset as valid to prove that a failed open clears the flag. The error text
    // names the missing path.
    k.valid = true;
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software\\Nowhere", k), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(k.valid);
    EXPECT_NE(LastErrorText().find("Software\\Nowhere"), std::string::npos) << LastErrorText();

    k = Create(Hive::CurrentUser, "Software\\Here");
    std::uint32_t size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "Absent", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The empty name is the default value; it does not exist until it is set.
    EXPECT_EQ(RegQueryValueEx(k, "", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(k, "Absent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(Hive::CurrentUser, "Software\\Nowhere"), ERROR_FILE_NOT_FOUND);

    Set(k, "", "default");
    EXPECT_EQ(Get(k, ""), B("default"));
    // A default-constructed HKey is rejected as an invalid handle before any lookup.
    EXPECT_EQ(RegQueryValueEx(HKey{}, "", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletingAValueAndAKeyWithEverythingBelowIt) {
    HKey k = Create(Hive::CurrentUser, "Software\\Del");
    HKey deep = Create(Hive::CurrentUser, "Software\\Del\\A\\B");
    HKey sibling = Create(Hive::CurrentUser, "Software\\Del2");
    Set(k, "v", "1");
    Set(deep, "w", "2");
    Set(sibling, "s", "3");

    // Deleting a value matches its name case-insensitively.
    EXPECT_EQ(RegDeleteValue(k, "V"), ERROR_SUCCESS);
    std::uint32_t size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Deleting a key removes every key below it. A handle still held on a removed subkey reports
    // ERROR_KEY_DELETED rather than not found.
    EXPECT_EQ(RegDeleteKey(Hive::CurrentUser, "software\\del"), ERROR_SUCCESS);
    HKey gone;
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software\\Del\\A", gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueEx(deep, "w", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // Del2 shares the text prefix of Del, so deletion must match whole path components.
    EXPECT_EQ(Get(sibling, "s"), B("3"));  // a name that only starts alike stays
    // The same path made anew holds nothing of the old key.
    HKey again = Create(Hive::CurrentUser, "Software\\Del\\A\\B");
    EXPECT_EQ(RegQueryValueEx(again, "w", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The empty path names the hive root, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(Hive::CurrentUser, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, SmallBufferGivesMoreDataAndTheNeededSize) {
    HKey k = Create(Hive::CurrentUser, "Software\\Size");
    Set(k, "Ten", "0123456789", REG_BINARY);
    std::uint8_t buffer[300];
    std::memset(buffer, 0xEE, sizeof buffer);
    // A size of 9 is one byte short of the 10-byte value. The call returns ERROR_MORE_DATA,
    // reports 10 as the size needed and fills the type, but copies nothing into the buffer.
    std::uint32_t type = 0, size = 9;
    EXPECT_EQ(RegQueryValueEx(k, "Ten", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(buffer[0], 0xEE);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(k, "Ten", nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);
    // A buffer with no size pointer is refused as an invalid parameter.
    EXPECT_EQ(RegQueryValueEx(k, "Ten", nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationListsSubKeysByNameAndValuesInCreationOrder) {
    HKey k = Create(Hive::CurrentUser, "Software\\Enum");
    // Each create makes the child and its grandchild Below; enumeration lists only the four direct
    // children, ordered by name.
    for (const char* sub : {"delta", "Alpha", "charlie", "Bravo"}) {
        Create(Hive::CurrentUser, std::string("Software\\Enum\\") + sub + "\\Below");
    }
    std::vector<std::string> keys;
    std::string name;
    for (std::uint32_t i = 0; RegEnumKey(k, i, name) == ERROR_SUCCESS; ++i)
        keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));

    Set(k, "z", "1");
    Set(k, "", "default");
    Set(k, "a", "2");
    // Rewriting z as Z keeps its place and its first-written name, so three values are listed.
    Set(k, "Z", "3");  // rewriting keeps the place
    std::vector<std::string> values;
    for (std::uint32_t i = 0; RegEnumValue(k, i, name, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"z", "", "a"}));
    EXPECT_EQ(RegEnumValue(k, 3, name, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Index 4 is one past the four subkeys.
    EXPECT_EQ(RegEnumKey(k, 4, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, ConveniencesReadAndWriteTextAndDwords) {
    HKey k = Create(Hive::CurrentUser, "Software\\Conv");
    // By default a string is stored with a NUL terminator (4 bytes); passing false stores 3 bytes.
    // RegQueryString gives the text without the terminator.
    EXPECT_EQ(RegSetString(k, "s", "abc"), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, "s"), B(std::string_view("abc\0", 4)));
    EXPECT_EQ(RegSetString(k, "t", "abc", false), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, "t"), B("abc"));
    std::string text;
    EXPECT_EQ(RegQueryString(k, "s", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(RegSetDword(k, "d", 0x12345678u), ERROR_SUCCESS);
    // A DWORD is stored little-endian.
    EXPECT_EQ(Get(k, "d"), B("\x78\x56\x34\x12"));
    std::uint32_t value = 0;
    EXPECT_EQ(RegQueryDword(k, "d", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    // A value that is not 4 bytes long is refused as a DWORD.
    EXPECT_EQ(RegQueryDword(k, "t", value), ERROR_INVALID_PARAMETER);  // 3 bytes
}

TEST_F(RegistryTest, ReadOnlyMachineHiveRefusesWritesButReads) {
    // The variable takes effect only after ResetForTest reopens the hives.
    setenv("QZWLAN_MACHINE_READONLY", "1", 1);
    ResetForTest();
    HKey k;
    ASSERT_EQ(RegOpenKeyEx(Hive::LocalMachine, "Software\\QnzWake", k), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, "FirstTime"), B(std::string_view("1\0", 2)));
    // The administrator probe of the program: the write fails, the read finds nothing.
    EXPECT_EQ(RegSetValueEx(k, "TestUserlimit", REG_SZ, "Test", 4), ERROR_ACCESS_DENIED);
    std::uint32_t size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "TestUserlimit", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(k, "FirstTime"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(Hive::LocalMachine, "Software\\QnzWake"), ERROR_ACCESS_DENIED);
    HKey made;
    // A new key cannot be created in the read-only hive. Creating an existing key in another case
    // succeeds, since it only opens that key.
    EXPECT_EQ(RegCreateKey(Hive::LocalMachine, "SOFTWARE\\HZX7300UISta", made),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKey(Hive::LocalMachine, "software\\qnzwake", made), ERROR_SUCCESS);
    {
        // A write refused inside a group does not spoil it; the commit still succeeds.
        Transaction t;
        EXPECT_EQ(RegSetValueEx(k, "x", REG_SZ, "1", 1), ERROR_ACCESS_DENIED);
        EXPECT_EQ(t.Commit(), ERROR_SUCCESS);
    }
    // The user hive stays writable.
    Create(Hive::CurrentUser, "Software\\StillWritable");

    unsetenv("QZWLAN_MACHINE_READONLY");
    ResetForTest();
    // The handle opened while the hive was read-only still works once the hive is writable again.
    EXPECT_EQ(RegSetValueEx(k, "TestUserlimit", REG_SZ, "Test", 4), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, "FirstTime"), B(std::string_view("1\0", 2)));
}

TEST_F(RegistryTest, MachineHiveFileThatIsNotWritableIsReadOnly) {
    // Mode bits do not bind root, so the chmod below would prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    HKey k;
    // The first open creates the hive file. ResetForTest closes it so the chmod applies when the
    // file is next opened.
    ASSERT_EQ(RegOpenKeyEx(Hive::LocalMachine, "Software\\QnzWake", k), ERROR_SUCCESS);
    ResetForTest();
    ASSERT_EQ(chmod(HivePath(Hive::LocalMachine).c_str(), 0444), 0);
    EXPECT_EQ(Get(k, "FirstTime"), B(std::string_view("1\0", 2)));
    EXPECT_EQ(RegSetValueEx(k, "TestUserlimit", REG_SZ, "Test", 4), ERROR_ACCESS_DENIED);
    Create(Hive::CurrentUser, "Software\\StillWritable");
}

// A file that is not a registry store must stay exactly as it was.
TEST_F(RegistryTest, DamagedStoreIsNamedAndLeftUntouched) {
    // The fixed seed makes the noise identical on every run.
    std::mt19937 rng(7);
    std::string noise(8192, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    // The log of a store that was never closed, holding every page.
    const std::string log = StorePath() + "-wal";
    // The key is written while the connection is still open, so the log exists when it is copied
    // aside for the cases that need a leftover log.
    Set(Create(Hive::CurrentUser, "Software\\Old"), "v", "1");
    std::filesystem::copy_file(log, home_ + "/saved-log");
    // These are the 16 bytes every SQLite database file begins with; following them with noise
    // tests a file whose header looks right.
    const std::string header("SQLite format 3\0", 16);
    const struct {
        const char* name;
        std::string bytes;
        bool leftoverLog;
    } cases[] = {
        {"short text", "not a database", false},
        {"noise", noise, false},
        {"header then noise", header + noise.substr(16), false},
        {"noise beside a leftover log", noise, true},
        {"empty", "", false},
        {"empty beside a leftover log", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no open connection, plants its bytes, and removes the log unless
        // the case restores the saved one.
        ResetForTest();
        WriteFile(StorePath(), c.bytes);
        std::filesystem::remove(log);
        if (c.leftoverLog)
            std::filesystem::copy_file(home_ + "/saved-log", log);
        HKey k;
        EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software", k), ERROR_REGISTRY_CORRUPT);
        EXPECT_NE(LastErrorText().find(StorePath()), std::string::npos) << LastErrorText();
        EXPECT_EQ(RegCreateKey(Hive::CurrentUser, "Software\\New", k), ERROR_REGISTRY_CORRUPT);
        // A handle built by hand skips the open, so the write itself must detect the damaged
        // store.
        const HKey guess{Hive::CurrentUser, "Software", true};
        EXPECT_EQ(RegSetValueEx(guess, "v", REG_SZ, "x", 1), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteKey(Hive::CurrentUser, "Software"), ERROR_REGISTRY_CORRUPT);
        EXPECT_NE(LastErrorText().find(StorePath()), std::string::npos) << LastErrorText();
        // The other hive is its own file and works.
        EXPECT_EQ(RegOpenKeyEx(Hive::LocalMachine, "SOFTWARE\\QnzWake", k), ERROR_SUCCESS);
        // The store is closed before its bytes are compared, so nothing pending can change the
        // file afterwards.
        ResetForTest();
        EXPECT_TRUE(ReadFile(StorePath()) == c.bytes) << "the file was changed";
    }
}

// Whatever the umask, no hive file or log is readable by other users.
TEST_F(RegistryTest, HiveFilesAndLogsArePrivate) {
    // With umask 0, the modes seen are exactly those the library asks for; the old mask is
    // restored before checking.
    const mode_t saved = umask(0);
    HKey k = Create(Hive::CurrentUser, "Software\\Modes");
    Set(k, "v", "1");
    HKey m = Create(Hive::LocalMachine, "Software\\Modes");
    Set(m, "v", "1");
    umask(saved);
    for (const std::string& file :
         {StorePath(), StorePath() + "-wal", StorePath() + "-shm", HivePath(Hive::LocalMachine),
          HivePath(Hive::LocalMachine) + "-wal", HivePath(Hive::LocalMachine) + "-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        // Only the permission bits and the setuid, setgid and sticky bits are compared; each file
        // must be 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    }
    // Only the hives and their logs: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_),
                            std::filesystem::directory_iterator()),
              6);
}

TEST_F(RegistryTest, FolderOtherUsersCanWriteIsRefusedAndNamed) {
    const struct {
        mode_t mode;
        bool refused;
    } cases[] = {{0700, false}, {0755, false}, {0770, true}, {0703, true}, {01777, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case rebuilds the home folder from nothing and then sets its mode.
        std::filesystem::remove_all(home_);
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        ASSERT_EQ(chmod(home_.c_str(), c.mode), 0);
        ResetForTest();
        HKey k;
        const long rc = RegCreateKey(Hive::CurrentUser, "Software\\Folder", k);
        if (!c.refused) {
            EXPECT_EQ(rc, ERROR_SUCCESS) << LastErrorText();
            continue;
        }
        EXPECT_EQ(rc, ERROR_REGISTRY_IO_FAILED);
        EXPECT_NE(LastErrorText().find("the folder " + home_ + " can be written by other users"),
                  std::string::npos)
            << LastErrorText();
        EXPECT_NE(LastErrorText().find("chmod go-w " + home_), std::string::npos)
            << LastErrorText();
        // The machine hive sits in the same folder, so it is refused too.
        EXPECT_EQ(RegOpenKeyEx(Hive::LocalMachine, "SOFTWARE\\QnzWake", k),
                  ERROR_REGISTRY_IO_FAILED);
        EXPECT_TRUE(std::filesystem::is_empty(home_)) << "nothing is made in such a folder";
    }
}

// What a store in the folder $QZWLAN_HOME names answers: the result of
// creating a key, the error text, why the folder cannot be used, and why the
// user hive is read-only; one per line.
std::string ProbeStore() {
    // ResetForTest runs before and after, so the probe opens the store fresh and leaves no state
    // behind. It prints five lines: the return code, the error text, the folder problem, the
    // read-only reason, and the value v under Software\Kept, with empty lines where these do not
    // apply.
    ResetForTest();
    HKey k;
    const long rc = RegCreateKey(Hive::CurrentUser, "Software\\Folder", k);
    const std::string text = LastErrorText();
    std::string kept;
    HKey old;
    if (RegOpenKeyEx(Hive::CurrentUser, "Software\\Kept", old) == ERROR_SUCCESS)
        RegQueryString(old, "v", kept);
    const std::string out = std::to_string(rc) + "\n" + text + "\n" + StoreFolderProblem() + "\n" +
                            HiveReadOnlyText(Hive::CurrentUser) + "\n" + kept;
    ResetForTest();
    return out;
}

// A store folder that other users could change, itself or through a folder
// on the way to it from the root, is refused with the folder at fault, its
// owner and mode, and what to do; so is one this user cannot write. A hive
// file this user cannot write is read, and every write to it says why.
TEST_F(RegistryTest, UnsafeOrUnwritableFoldersAndFilesSayWhichAndWhatToDo) {
    // Every row rebuilds its tree under d from nothing.
    const std::string d = env_->dir + "/t";
    const std::string me = qz::safefolder::UserName(geteuid());
    // A user that mode bits bind, used for the rows that test unwritable folders and files.
    const qz::test::User bound = qz::test::ModeBoundUser();
    const std::string boundName = qz::safefolder::UserName(bound.uid);
    std::string noOther;
    // OtherUser may find no usable user; it then gives back nothing and writes the reason into
    // noOther.
    const auto other = qz::test::OtherUser(&noOther);
    // Another user must be able to reach the folders a row gives it.
    ASSERT_EQ(chmod(env_->dir.c_str(), 0711), 0);
    const struct {
        const char* name;
        bool needsOtherUser;
        bool modeBound;                     // runs as a user that mode bits bind
        std::function<std::string()> make;  // the tree under d; gives $QZWLAN_HOME
        long rc;                            // of creating a key
        std::vector<std::string> said;      // in the error text
        bool readOnlyHive = false;          // read, but not written
    } rows[] = {
        {"a parent reached through a link belongs to another user",
         true,
         false,
         [&] {
             mkdir((d + "/theirs").c_str(), 0755);
             qz::test::GiveTo(d + "/theirs", *other);
             symlink((d + "/theirs").c_str(), (d + "/link").c_str());
             return d + "/link/store";
         },
         ERROR_REGISTRY_IO_FAILED,
         {"the folder " + d + "/link/store is not safe: " + d +
              "/theirs belongs to nobody (mode 0755)",
          "set QZWLAN_HOME to a folder of your own"}},
        {"a parent others can write",
         false,
         false,
         [&] {
             mkdir((d + "/open").c_str(), 0700);
             chmod((d + "/open").c_str(), 0777);
             return d + "/open/store";
         },
         ERROR_REGISTRY_IO_FAILED,
         {"the folder " + d + "/open/store is not safe: " + d +
              "/open can be written by other users (owner " + me + ", mode 0777)",
          "make it private with \"chmod go-w " + d + "/open\""}},
        {"a sticky parent, as /tmp",
         false,
         false,
         [&] {
             // A sticky world-writable parent, like /tmp, is accepted; only a non-sticky writable
             // parent is refused.
             mkdir((d + "/shared").c_str(), 0700);
             chmod((d + "/shared").c_str(), 01777);
             return d + "/shared/store";
         },
         ERROR_SUCCESS,
         {}},
        {"the folder is a symbolic link",
         false,
         false,
         [&] {
             // The folder itself may not be a link, even to a private folder.
             mkdir((d + "/real").c_str(), 0700);
             symlink((d + "/real").c_str(), (d + "/alias").c_str());
             return d + "/alias";
         },
         ERROR_REGISTRY_IO_FAILED,
         {"the folder " + d + "/alias is a symbolic link (to " + d + "/real)",
          "set QZWLAN_HOME to the folder itself"}},
        {"the folder is not writable",
         false,
         true,
         [&] {
             // The folder is made without write permission for its owner. The row runs as the
             // mode-bound user, for whom the folder is made unwritable.
             mkdir((d + "/closed").c_str(), 0500);
             return d + "/closed";
         },
         ERROR_REGISTRY_IO_FAILED,
         {"the folder " + d + "/closed cannot be written by this user (owner " + boundName +
              ", mode 0500), so nothing can be saved",
          "make it writable with \"chmod u+w " + d + "/closed\""}},
        {"a read-only hive",
         false,
         true,
         [&] {
             // The store is first made writable with one value, then closed, and the file is set
             // to 0400. Creating a key must then be denied while the old value can still be read.
             const std::string home = d + "/store";
             setenv("QZWLAN_HOME", home.c_str(), 1);
             ResetForTest();
             HKey k;
             RegCreateKey(Hive::CurrentUser, "Software\\Kept", k);
             RegSetString(k, "v", "still read");
             ResetForTest();
             chmod((home + "/user.db").c_str(), 0400);
             return home;
         },
         ERROR_ACCESS_DENIED,
         {"HKEY_CURRENT_USER is read-only for this user: registry store " + d +
          "/store/user.db: the file is read-only (owner " + boundName +
          ", mode 0400); make it writable with \"chmod u+w " + d + "/store/user.db\""},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that needs a second user is skipped with its reason printed, and is not failed.
        if (row.needsOtherUser && !other) {
            std::printf("skipped \"%s\": %s\n", row.name, noOther.c_str());
            continue;
        }
        // Store state is dropped before the tree is removed, so no connection still refers to
        // files in it.
        ResetForTest();
        std::filesystem::remove_all(d);
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        const std::string home = row.make();
        setenv("QZWLAN_HOME", home.c_str(), 1);
        std::string answer;
        if (row.modeBound) {
            // The whole tree is handed to the mode-bound user before the probe runs as that user.
            qz::test::GiveTo(d, bound);
            answer = qz::test::RunAs(bound, ProbeStore);
        } else {
            answer = ProbeStore();
        }
        std::vector<std::string> lines;
        std::istringstream in(answer);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Padding to five lines lets missing trailing lines compare as empty, instead of indexing
        // past the end.
        lines.resize(5);
        EXPECT_EQ(lines[0], std::to_string(row.rc)) << answer;
        for (const std::string& part : row.said)
            EXPECT_NE(lines[1].find(part), std::string::npos) << lines[1];
        // When the folder is refused, the folder problem is the same text as the error, and no
        // user store is created.
        if (row.rc == ERROR_REGISTRY_IO_FAILED) {
            EXPECT_EQ(lines[2], lines[1]) << "the store's folder is at fault";
            EXPECT_FALSE(std::filesystem::exists(home + "/user.db")) << "nothing is made there";
        } else {
            EXPECT_EQ(lines[2], "");
        }
        EXPECT_EQ(lines[3], row.readOnlyHive ? lines[1] : "") << "why the user hive is read-only";
        if (row.readOnlyHive) {
            EXPECT_EQ(lines[4], "still read");
        }
    }
    // QZWLAN_HOME is restored so TearDown works on the fixture's own store.
    setenv("QZWLAN_HOME", home_.c_str(), 1);
    ResetForTest();
}

// The original's limits, each at its edge; past them the registry's answer
// for an invalid name, before anything is written.
TEST_F(RegistryTest, NamesPastTheLimitsAreInvalid) {
    // 512 components, each followed by a backslash. The trailing backslash is accepted, so this is
    // 512 levels, and adding one more k makes 513.
    std::string deep;
    for (int i = 0; i < 512; ++i)
        deep += "k\\";
    const struct {
        const char* name;
        bool isKey;        // a key path (created, opened, deleted) or a value name
        std::string text;  // (set, read, deleted under Software)
        // Name lengths are checked just at and past 255 and 16383. Tab is allowed, while line
        // break, DEL, NUL and escape are refused.
        bool valid;
    } cases[] = {
        {"key name of 255", true, "Software\\" + std::string(255, 'k'), true},
        {"key name of 256", true, "Software\\" + std::string(256, 'k'), false},
        {"512 levels", true, deep, true},
        {"513 levels", true, deep + "k", false},
        {"tab in a key name", true, "Software\\a\tb", true},
        {"line break in a key name", true, "Software\\a\nb", false},
        {"DEL in a key name", true, "Software\\a\x7F", false},
        {"value name of 16383", false, std::string(16383, 'v'), true},
        {"value name of 16384", false, std::string(16384, 'v'), false},
        {"tab in a value name", false, "a\tb", true},
        {"NUL in a value name", false, std::string("a\0b", 3), false},
        {"escape in a value name", false, "a\x1B", false},
    };
    const HKey software = Create(Hive::CurrentUser, "Software");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the three calls must give the same answer. For a valid name that means create,
        // open and delete all succeed, which leaves nothing behind.
        const long want = c.valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
        std::vector<long> got;
        if (c.isKey) {
            HKey k;
            got = {RegCreateKey(Hive::CurrentUser, c.text, k),
                   RegOpenKeyEx(Hive::CurrentUser, c.text, k),
                   RegDeleteKey(Hive::CurrentUser, c.text)};
        } else {
            std::uint32_t size = 0;
            got = {RegSetValueEx(software, c.text, REG_SZ, "x", 1),
                   RegQueryValueEx(software, c.text, nullptr, nullptr, &size),
                   RegDeleteValue(software, c.text)};
        }
        EXPECT_EQ(got, std::vector<long>(3, want)) << LastErrorText();
        if (!c.valid) {
            EXPECT_NE(LastErrorText().find(c.isKey ? "invalid key path" : "invalid value name"),
                      std::string::npos)
                << LastErrorText();
            // The error text stays under 300 characters, so a long name is cut short.
            EXPECT_LT(LastErrorText().size(), 300u) << "a long name is not quoted whole";
        }
    }
    // Software ends with no subkeys and no values. This shows that invalid names wrote nothing and
    // that each valid case removed what it created.
    std::string name;
    EXPECT_EQ(RegEnumKey(software, 0, name), ERROR_NO_MORE_ITEMS) << name;
    EXPECT_EQ(RegEnumValue(software, 0, name, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, ForeignDatabaseIsNotTakenForAStore) {
    sqlite3* db = nullptr;
    // sqlite3_open creates a valid database whose tables are not those of a store.
    ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = ReadFile(StorePath());
    HKey k;
    EXPECT_EQ(RegCreateKey(Hive::CurrentUser, "Software", k), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(LastErrorText().find(StorePath()), std::string::npos) << LastErrorText();
    ResetForTest();
    EXPECT_TRUE(ReadFile(StorePath()) == before) << "the file was changed";
}

TEST_F(RegistryTest, UnreadableStoreIsNamed) {
    // A directory where the store file should be gives an I/O failure, not a corruption error.
    std::filesystem::create_directory(StorePath());
    HKey k;
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software", k), ERROR_REGISTRY_IO_FAILED);
    EXPECT_NE(LastErrorText().find(StorePath()), std::string::npos) << LastErrorText();
}

TEST_F(RegistryTest, TransactionLandsWholeOrNotAtAll) {
    HKey k = Create(Hive::CurrentUser, "Software\\Tx");
    Set(k, "a", "old");
    {
        // Leaving the scope without Commit rolls back the writes and the new key. Reads inside the
        // group see the group's own writes.
        Transaction t;
        EXPECT_TRUE(t.Active());
        Set(k, "a", "new");
        Set(k, "b", "new");
        Create(Hive::CurrentUser, "Software\\Tx\\Made");
        EXPECT_EQ(Get(k, "a"), B("new"));  // the group sees its own writes
    }
    EXPECT_EQ(Get(k, "a"), B("old"));
    HKey made;
    EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software\\Tx\\Made", made), ERROR_FILE_NOT_FOUND);

    {
        Transaction t;
        Set(k, "a", "new");
        // A call that fails inside the group does not abort it; the commit still succeeds and ends
        // the group.
        EXPECT_EQ(RegDeleteValue(k, "missing"), ERROR_FILE_NOT_FOUND);  // a failed call inside
        Set(k, "b", "new");
        EXPECT_EQ(t.Commit(), ERROR_SUCCESS);
        EXPECT_FALSE(t.Active());
    }
    // The store is reopened to show that the committed writes reached the file.
    ResetForTest();
    EXPECT_EQ(Get(k, "a"), B("new"));
    EXPECT_EQ(Get(k, "b"), B("new"));

    {
        Transaction outer;
        Set(k, "a", "newer");
        {
            Transaction inner;
            Set(k, "b", "newer");
        }  // abandoned: the whole group goes
        // The abandoned inner group aborts the whole group, so the outer commit fails and the
        // outer write is rolled back as well.
        EXPECT_EQ(outer.Commit(), ERROR_TRANSACTION_ALREADY_ABORTED);
    }
    EXPECT_EQ(Get(k, "a"), B("new"));
    EXPECT_EQ(Get(k, "b"), B("new"));
}

// The writing process dies with the group half done: the store keeps the
// state before the group. The control row commits and finds the new state.
TEST_F(RegistryTest, KilledWriterLeavesTheOldState) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "killed");
        HKey k = Create(Hive::CurrentUser, "Software\\Crash");
        Set(k, "kept", "old");
        // The child forked below opens its own connection, and the parent opens again after the
        // child is gone.
        ResetForTest();  // the child must not share our connection

        int pipeFd[2];
        ASSERT_EQ(pipe(pipeFd), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFd[0]);
            bool ok = true;
            {
                Transaction t;
                HKey c;
                ok = RegCreateKey(Hive::CurrentUser, "Software\\Crash\\New", c) == ERROR_SUCCESS;
                ok = ok && RegDeleteValue(c, "nothing") == ERROR_FILE_NOT_FOUND;
                HKey ck{Hive::CurrentUser, "Software\\Crash", true};
                ok = ok && RegSetValueEx(ck, "kept", REG_SZ, "new", 3) == ERROR_SUCCESS;
                // More than the page cache holds, so pages reach the log file.
                const std::string big(64 * 1024, 'x');
                for (int i = 0; ok && i < 60; ++i) {
                    ok = RegSetValueEx(c, "big" + std::to_string(i), REG_BINARY, big.data(),
                                       static_cast<std::uint32_t>(big.size())) == ERROR_SUCCESS;
                }
                if (commit)
                    ok = ok && t.Commit() == ERROR_SUCCESS;
                // The child reports whether every step succeeded through the pipe. _exit skips
                // exit handlers and static destructors inherited from the test process.
                const char status = ok ? '1' : '0';
                if (write(pipeFd[1], &status, 1) != 1)
                    _exit(2);
                if (commit)
                    _exit(0);
                for (;;)
                    pause();  // killed here, the group still open
            }
        }
        close(pipeFd[1]);
        char status = 0;
        EXPECT_EQ(read(pipeFd[0], &status, 1), 1);
        close(pipeFd[0]);
        EXPECT_EQ(status, '1');
        // The log must already hold the uncommitted pages, so the kill interrupts a group that has
        // really written to disk. SIGKILL allows no cleanup.
        if (!commit) {
            EXPECT_GT(std::filesystem::file_size(StorePath() + "-wal"), 1000000u);
            kill(pid, SIGKILL);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);

        // After reopening, a killed group leaves the old value and no new key, while a committed
        // group leaves all of it.
        ResetForTest();
        EXPECT_EQ(Get(k, "kept"), B(commit ? "new" : "old"));
        HKey c;
        EXPECT_EQ(RegOpenKeyEx(Hive::CurrentUser, "Software\\Crash\\New", c),
                  commit ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (commit) {
            EXPECT_EQ(Get(c, "big59").size(), 64u * 1024u);
        }
        // Deleting the whole tree makes the second iteration start from the same state as the
        // first.
        EXPECT_EQ(RegDeleteKey(Hive::CurrentUser, "Software\\Crash"), ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, OtherThreadsSeeCommittedDataAndKeepTheirWrites) {
    HKey k = Create(Hive::CurrentUser, "Software\\Threads");
    Set(k, "x", "old");
    // The group belongs to this thread; a read from another thread still sees the committed old
    // value.
    std::optional<Transaction> t(std::in_place);
    Set(k, "x", "new");
    Bytes seen;
    std::thread([&] { seen = Get(k, "x"); }).join();
    EXPECT_EQ(seen, B("old"));
    // This write is not part of the group: it waits for the group to end and
    // stays when the group is rolled back.
    std::thread writer([&] { Set(k, "y", "theirs"); });
    // Destroying the group without Commit rolls x back and lets the blocked writer go on, so its y
    // remains.
    t.reset();
    writer.join();
    EXPECT_EQ(Get(k, "x"), B("old"));
    EXPECT_EQ(Get(k, "y"), B("theirs"));

    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([&, n] {
            for (int i = 0; i < 25; ++i) {
                Set(k, "t" + std::to_string(n) + "_" + std::to_string(i), "v");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::string name;
    std::uint32_t count = 0;
    while (RegEnumValue(k, count, name, nullptr, nullptr) == ERROR_SUCCESS)
        ++count;
    // Four threads writing 25 values each give 100, plus x and y; no write may be lost.
    EXPECT_EQ(count, 2u + 100u);
}

// Starts qzreg with its output going to `outFile`.
pid_t StartQzreg(std::vector<std::string> args, const std::string& outFile) {
    // Standard output is redirected to outFile, which is created or truncated with mode 0600.
    // argv[0] is the tool's path, and -1 is returned when the spawn fails.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    args.insert(args.begin(), QZREG_PATH);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, QZREG_PATH, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    // Returns -1 for a failed spawn, a failed wait, or a process that did not exit normally.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The utility holds a group open while qzreg reads and writes the same store.
TEST_F(RegistryTest, AnotherProcessReadsCommittedDataAndItsWriteWaits) {
    HKey k = Create(Hive::CurrentUser, "Software\\Shared");
    Set(k, "x", std::string_view("old\0", 4));
    const std::string out = home_ + "/out.txt";
    std::optional<Transaction> t(std::in_place);
    Set(k, "x", std::string_view("new\0", 4));
    // While the group is open, qzreg reads the committed value old, in its query output format.
    EXPECT_EQ(ExitStatus(StartQzreg({"query", "HKCU\\Software\\Shared", "/v", "x"}, out)), 0);
    EXPECT_EQ(ReadFile(out), "\nHKEY_CURRENT_USER\\Software\\Shared\n    x    REG_SZ    old\n\n");
    // This add is started while the group is open and must wait for it. It completes only after
    // the commit below releases the store.
    const pid_t writer =
        StartQzreg({"add", "HKCU\\Software\\Shared", "/v", "y", "/d", "theirs", "/f"}, out);
    EXPECT_EQ(t->Commit(), ERROR_SUCCESS);
    t.reset();
    EXPECT_EQ(ExitStatus(writer), 0);
    EXPECT_EQ(Get(k, "x"), B(std::string_view("new\0", 4)));
    // The tool stores the text data with a NUL terminator, 7 bytes in all.
    EXPECT_EQ(Get(k, "y"), B(std::string_view("theirs\0", 7)));
}

}  // namespace
