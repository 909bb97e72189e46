// Settings files and the registry-as-settings store: value formats under a
// decimal-comma locale, crash and concurrent-writer safety, refused files,
// comments kept, access rights and the read-only machine hive.
#include "platform/inifile/inifile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>

#include "tests/support/private_env.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::ini;

// Reads in binary mode so tests compare the exact bytes on disk.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the file with exactly these bytes.
void Spit(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// A comma as the decimal separator for C and C++ formatting alike, as a
// German desktop has it; the C locale only where one is installed.
class CommaLocale {
public:
    // Makes C++ stream formatting under the global locale write 0.1 as 0,1.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // global returns the old locale, which is kept for the destructor to restore; the new locale
    // owns the Comma facet.
    CommaLocale() : saved_(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
        // setlocale returns null for a locale that is not installed; if none of these is
        // installed, only C++ formatting uses the comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr)
                break;
        }
    }
    ~CommaLocale() {
        std::locale::global(saved_);
        std::setlocale(LC_NUMERIC, "C");
    }

private:
    std::locale saved_;
};

class Store : public ::testing::Test {
protected:
    // Each test gets a fresh private directory and a cleared registry store.
    void SetUp() override {
        env_.emplace();
        qz::reg::ResetForTest();
        file_ = env_->dir + "/settings.ini";
    }
    // Clears what a test may have set, and drops the environment last.
    void TearDown() override {
        IniFile::SetBeforeRenameHookForTest(nullptr);
        unsetenv("QZWLAN_MACHINE_READONLY");
        qz::reg::ResetForTest();
        env_.reset();
    }
    std::optional<qz::test::PrivateEnvironment> env_;
    std::string file_;
};

// The same typed round trips through both stores.
void RoundTrips(CustomIniFile& s) {
    // With the comma locale active, exact float equality fails if either store formats numbers by
    // locale. Lookups ignore case, and values may hold spaces and '='.
    CommaLocale comma;
    s.WriteString("Main", "Name", "a b=c");
    s.WriteInteger("Main", "Count", -42);
    s.WriteBool("Main", "On", true);
    s.WriteFloat("Main", "Ratio", 0.1);
    s.WriteFloat("Main", "Big", -12345.0625e10);
    // 13:05:09 is 47109 seconds, about 0.5452 of a day, added to the day number of 2007-03-04.
    const TDateTime when = EncodeDate(2007, 3, 4) + (13 * 3600 + 5 * 60 + 9) / 86400.0;
    s.WriteDate("Times", "Day", when);
    s.WriteTime("Times", "Clock", when);
    s.WriteDateTime("Times", "Both", when);
    s.WriteBinaryStream("Main", "Blob", {0x00, 0xAB, 0x7F});
    EXPECT_EQ(s.ReadString("main", "NAME", "x"), "a b=c");
    EXPECT_EQ(s.ReadInteger("Main", "Count", 0), -42);
    EXPECT_TRUE(s.ReadBool("Main", "On", false));
    EXPECT_EQ(s.ReadFloat("Main", "Ratio", 0), 0.1);
    EXPECT_EQ(s.ReadFloat("Main", "Big", 0), -12345.0625e10);
    EXPECT_NEAR(s.ReadDateTime("Times", "Both", 0), when, 0.5 / 86400);
    EXPECT_EQ(std::floor(s.ReadDate("Times", "Day", 0)), EncodeDate(2007, 3, 4));
    EXPECT_NEAR(s.ReadTime("Times", "Clock", 0), when - std::floor(when), 0.5 / 86400);
    std::vector<std::uint8_t> blob;
    EXPECT_EQ(s.ReadBinaryStream("Main", "Blob", blob), 3);
    EXPECT_EQ(blob, (std::vector<std::uint8_t>{0x00, 0xAB, 0x7F}));
    // Missing values give the defaults.
    EXPECT_EQ(s.ReadInteger("Main", "Missing", 7), 7);
    EXPECT_EQ(s.ReadFloat("Nowhere", "Ratio", 2.5), 2.5);
    EXPECT_TRUE(s.SectionExists("TIMES"));
    EXPECT_FALSE(s.SectionExists("Nowhere"));
    std::vector<std::string> names;
    s.ReadSection("Times", names);
    EXPECT_EQ(names.size(), 3u);
    s.DeleteKey("Times", "clock");
    EXPECT_FALSE(s.ValueExists("Times", "Clock"));
    s.EraseSection("Times");
    EXPECT_FALSE(s.SectionExists("Times"));
    std::vector<std::string> sections;
    s.ReadSections(sections);
    EXPECT_EQ(sections, std::vector<std::string>{"Main"});
}

TEST_F(Store, TypedRoundTripsInAnIniFile) {
    IniFile ini(file_);
    RoundTrips(ini);
    // The texts as written: a dot whatever the locale, upper-case hex.
    const std::string text = Slurp(file_);
    // Whatever the locale, the file holds a dot, the blob as two upper-case hex digits per byte,
    // and true as 1.
    EXPECT_NE(text.find("Ratio=0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Blob=00AB7F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("On=1\n"), std::string::npos) << text;
}

TEST_F(Store, TypedRoundTripsInTheRegistry) {
    RegIniFile reg(qz::reg::Hive::CurrentUser, "\\Software\\QzTest", KEY_ALL_ACCESS);
    RoundTrips(reg);
    qz::reg::HKey k;
    // Sections are subkeys of the root key, and the constructor's leading backslash is not part of
    // the key's name.
    ASSERT_EQ(qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, "Software\\QzTest\\Main", k), 0);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(qz::reg::RegQueryValueBytes(k, "Ratio", &type, data), 0);
    EXPECT_EQ(type, qz::reg::REG_BINARY);
    // A float is stored as 8 raw bytes, the size of a double, and a bool as a DWORD.
    EXPECT_EQ(data.size(), 8u);
    ASSERT_EQ(qz::reg::RegQueryValueBytes(k, "On", &type, data), 0);
    EXPECT_EQ(type, qz::reg::REG_DWORD);
}

TEST_F(Store, UnparsableTextsGiveTheDefault) {
    // Each value is malformed for its reader: trailing letters, a comma as the decimal point, a
    // word for a bool, 30 February, hour 25, three hex digits (an odd count) and a T between date
    // and time.
    Spit(file_,
         "[S]\nI=12x\nF=1,5\nB=yes\nD=2021-02-30\nT=25:00:00\nX=ABC\nDT=2020-01-01T10:00:00\n");
    IniFile ini(file_);
    EXPECT_EQ(ini.ReadInteger("S", "I", 3), 3);
    EXPECT_EQ(ini.ReadFloat("S", "F", 3), 3);
    EXPECT_TRUE(ini.ReadBool("S", "B", true));
    EXPECT_EQ(ini.ReadDate("S", "D", 9), 9);
    EXPECT_EQ(ini.ReadTime("S", "T", 9), 9);
    EXPECT_EQ(ini.ReadDateTime("S", "DT", 9), 9);
    std::vector<std::uint8_t> blob{1};
    EXPECT_EQ(ini.ReadBinaryStream("S", "X", blob), 0);
    // A failed binary read also empties the caller's vector instead of leaving its old bytes in
    // place.
    EXPECT_TRUE(blob.empty());
}

TEST_F(Store, CommentsUnknownLinesAndCaseSurvive) {
    Spit(file_, "; made by hand\n[Main]\n# note\nName = old\nodd line\n\n[Other]\nk=v\n");
    IniFile ini(file_);
    ini.WriteString("MAIN", "name", "new");
    ini.WriteString("main", "Added", "1");
    ini.WriteString("Third", "x", "y");
    // Rewriting a key keeps the spelling of the section and key already in the file and drops the
    // spaces around '='. A new key goes after the section's last non-blank line, before the blank
    // line, and a new section is added after a blank line of its own.
    EXPECT_EQ(Slurp(file_),
              "; made by hand\n[Main]\n# note\nName=new\nodd line\nAdded=1\n\n[Other]\nk=v\n\n"
              "[Third]\nx=y\n");
    std::vector<std::string> lines{"stale"};
    ini.ReadSectionValues("main", lines);
    // The stale entry is replaced, and comments and lines without '=' are left out.
    EXPECT_EQ(lines, (std::vector<std::string>{"Name=new", "Added=1"}));
}

TEST_F(Store, BadFilesRaiseNamingTheFileAndStayUntouched) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // The explicit length keeps the NUL inside the string; the second file is kMaxIniFileSize
    // bytes of text plus the four-byte section line.
    const Case cases[] = {
        {"nul", std::string("[S]\nk=v\0w\n", 11), "NUL"},
        {"huge", "[S]\n" + std::string(kMaxIniFileSize, 'x'), "1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spit(file_, c.content);
        IniFile ini(file_);
        try {
            ini.WriteString("S", "k", "changed");
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& e) {
            EXPECT_NE(std::string(e.what()).find(file_), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // Reading a refused file raises too, rather than giving the default, and the bytes on disk
        // stay as planted.
        EXPECT_THROW(ini.ReadString("S", "k", ""), EIniFileException);
        EXPECT_EQ(Slurp(file_), c.content);
    }
    // A folder that is not there, and a file that cannot be read.
    IniFile nowhere(env_->dir + "/missing/settings.ini");
    // A file in a missing folder reads as empty, but writing does not create the folder.
    EXPECT_EQ(nowhere.ReadString("S", "k", "d"), "d");
    EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EIniFileException);
    // Root ignores permission bits, so this case runs only for other users.
    if (::geteuid() != 0) {
        Spit(file_, "[S]\nk=v\n");
        fs::permissions(file_, fs::perms::none);
        IniFile locked(file_);
        EXPECT_THROW(locked.ReadString("S", "k", ""), EIniFileException);
        EXPECT_THROW(locked.WriteString("S", "k", "w"), EIniFileException);
        fs::permissions(file_, fs::perms::owner_all);
        EXPECT_EQ(Slurp(file_), "[S]\nk=v\n");
    }
    // Names and texts a line cannot hold are refused, not mangled.
    IniFile ini(file_);
    // An '=' in a key name or a line break in a value could not be read back as written.
    EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), EIniFileException);
}

TEST_F(Store, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
    IniFile ini(file_);
    ini.WriteString("S", "k", "old");
    const std::string before = Slurp(file_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook kills the child with SIGKILL just before the rename; _exit keeps the child out
        // of the test framework's cleanup should it get past the write.
        IniFile::SetBeforeRenameHookForTest([] { ::raise(SIGKILL); });
        IniFile(file_).WriteString("S", "k", std::string(5000, 'n'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal shows that the hook fired, so the surviving old file shows the write never
    // touched it in place.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Slurp(file_), before);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "old");
    // The lock died with the writer: the next write goes through.
    ini.WriteString("S", "k", "new");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "new");
}

TEST_F(Store, TwoWritersOnOneFileKeepBothKeys) {
    // Two processes write 40 keys each, one into A and one into B, at the same time. Each write
    // rewrites the whole file, so all 80 keys surviving shows that neither write overwrote the
    // other's.
    constexpr int kKeys = 40;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            IniFile ini(file_);
            for (int i = 0; i < kKeys; ++i)
                ini.WriteInteger(w == 0 ? "A" : "B", "k" + std::to_string(i), i);
            ::_exit(0);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniFile ini(file_);
    for (const char* section : {"A", "B"}) {
        std::vector<std::string> names;
        ini.ReadSection(section, names);
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kKeys)) << section;
    }
}

TEST_F(Store, RegistryRightsAndTheReadOnlyMachineHive) {
    // Created with the right to create; then opened with read rights only.
    {
        RegIniFile(qz::reg::Hive::CurrentUser, "Software\\QzRights", KEY_ALL_ACCESS)
            .WriteString("S", "k", "v");
    }
    RegIniFile reader(qz::reg::Hive::CurrentUser, "Software\\QzRights", KEY_READ);
    EXPECT_EQ(reader.ReadString("S", "k", ""), "v");
    try {
        reader.WriteString("S", "k", "w");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        // The error names the hive and the full key path down to the section.
        EXPECT_NE(std::string(e.what()).find("HKEY_CURRENT_USER\\Software\\QzRights\\S"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(reader.ReadString("S", "k", ""), "v");
    EXPECT_THROW(RegIniFile(qz::reg::Hive::CurrentUser, "Software\\QzNone", KEY_READ),
                 ERegistryException);
    RegIniFile writer(qz::reg::Hive::CurrentUser, "Software\\QzRights", KEY_SET_VALUE);
    // KEY_SET_VALUE alone allows neither reading nor creating the subkey for a new section.
    EXPECT_THROW(writer.ReadString("S", "k", ""), ERegistryException);
    EXPECT_THROW(writer.WriteString("New", "k", "v"), ERegistryException);  // no create right

    // Once the variable is set and the store reset, creating a key under LocalMachine fails with a
    // read-only error. A key that already exists can still be read, here from values on the key
    // itself through the empty section, but not written.
    setenv("QZWLAN_MACHINE_READONLY", "1", 1);
    qz::reg::ResetForTest();
    try {
        RegIniFile machine(qz::reg::Hive::LocalMachine, "Software\\QzMachine", KEY_ALL_ACCESS);
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    RegIniFile existing(qz::reg::Hive::LocalMachine, "SOFTWARE\\QnzWake", KEY_ALL_ACCESS);
    EXPECT_EQ(existing.ReadString("", "FirstTime", ""), "1");
    EXPECT_THROW(existing.WriteInteger("", "FirstTime", 0), ERegistryException);
}

TEST(DateTexts, CivilDatesBothWays) {
    struct Case {
        int y, m, d;
        double days;
    };
    for (const Case c : {Case{1899, 12, 30, 0}, Case{1900, 1, 1, 2}, Case{2000, 2, 29, 36585},
                         Case{1899, 12, 29, -1}}) {
        // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and the day before day 0 is -1; DecodeDate
        // must give the same date back.
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days);
        int y, m, d;
        DecodeDate(c.days, y, m, d);
        EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{c.y, c.m, c.d}));
    }
    EXPECT_EQ(FormatDate(36585.75), "2000-02-29");
    EXPECT_EQ(FormatTime(36585.75), "18:00:00");
}

}  // namespace
