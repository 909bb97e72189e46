// The air file: the built-in air, clear errors for malformed files, changes
// taken up while running; and the stand-in libraries loaded by name.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/sim/air.h"
#include "platform/sim/sim_control.h"
#include "tests/support/temp_folder.h"

namespace {

namespace sim = qz::sim;

// The folder is created on first use and shared by every test in this file.
std::filesystem::path TempFile(const std::string& name) {
    static const qz::test::TempFolder folder("qzsim");
    return folder / name;
}

// The file is truncated so each write replaces the whole contents, and opened in binary so the
// bytes are written exactly as given.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The list call's return value is taken as the number of adapters.
int AdapterCount() {
    AdapterList list;
    return QZ_GetAdapterList(&list, 0);
}

const char kAdapter[] =
    R"({"name": "A", "guid": "{11111111-2222-3333-4444-555555555555}", "mac": "00:00:00:00:00:01"})";

std::string WithNetwork(const std::string& network) {
    return std::string("{\n\"adapters\": [") + kAdapter + "],\n\"networks\": [\n" + network +
           "\n]\n}\n";
}

// One malformed file: its text, and the line, field and part of the message the error must
// contain.
struct BadAir {
    const char* name;
    std::string text;
    int line;
    const char* field;    // as named in the message
    const char* message;  // part of it
};

// Each malformed file must fail to load, with an error naming the file, line, field and cause, and
// must leave no adapter behind.
TEST(SimAirTest, MalformedFilesGiveFileLineAndField) {
    const std::vector<BadAir> rows = {
        {"missing comma", WithNetwork(R"({"ssid": "X" "bssid": "00:00:00:00:00:02"})"), 4,
         "networks[0].ssid", "expected ',' or '}'"},
        {"trailing comma", WithNetwork(R"({"ssid": "X",})"), 4, "networks[0].ssid", "comma"},
        {"unknown field",
         WithNetwork(R"({"ssdi": "X", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})"),
         4, "networks[0].ssdi", "unknown field"},
        {"channel out of band",
         WithNetwork("{\"ssid\": \"X\", \"bssid\": \"00:00:00:00:00:02\",\n\"channel\": 15, "
                     "\"signal\": 5}"),
         5, "networks[0].channel", "not a WLAN channel"},
        {"bad BSSID",
         WithNetwork(R"({"ssid": "X", "bssid": "00:00:00:00:02", "channel": 1, "signal": 5})"), 4,
         "networks[0].bssid", "MAC address"},
        {"SSID too long",
         WithNetwork(
             R"({"ssid": "123456789012345678901234567890123", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})"),
         4, "networks[0].ssid", "1 to 32 characters"},
        {"WEP key of a bad length",
         WithNetwork(
             R"({"ssid": "X", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5, "security": "wep", "wepKeys": ["ABCD"]})"),
         4, "networks[0].wepKeys[0]", "hex digits"},
        {"short passphrase",
         WithNetwork(
             R"({"ssid": "X", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5, "security": "wpa2-psk", "passphrase": "short"})"),
         4, "networks[0].passphrase", "8 to 63"},
        {"two networks, one BSSID",
         WithNetwork(
             "{\"ssid\": \"X\", \"bssid\": \"00:00:00:00:00:02\", \"channel\": 1, \"signal\": 5},\n"
             "{\"ssid\": \"Y\", \"bssid\": \"00:00:00:00:00:02\", \"channel\": 1, \"signal\": 5}"),
         5, "networks[1].bssid", "two networks"},
        {"unterminated text", "{\n\"adapters\": [\n{\"name\": \"A\n}]}", 3, "adapters[0].name",
         "closing"},
        {"adapters not a list", "{\n  \"adapters\": {}\n}", 2, "adapters", "list"},
        {"NUL in an SSID",
         WithNetwork(
             R"({"ssid": "a\u0000b", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})"),
         4, "networks[0].ssid", "NUL and control characters"},
        {"line break in an SSID",
         WithNetwork(
             R"({"ssid": "a\nb", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})"),
         4, "networks[0].ssid", "NUL and control characters"},
        {"missing SSID",
         WithNetwork(R"({"bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})"), 4,
         "networks[0]", "the required field \"ssid\" is missing"},
        {"neither passphrase nor psk",
         WithNetwork(
             R"({"ssid": "X", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5, "security": "wpa2-psk"})"),
         4, "networks[0]", "give either \"passphrase\" or \"psk\""},
        {"first WEP key not given",
         WithNetwork(
             "{\"ssid\": \"X\", \"bssid\": \"00:00:00:00:00:02\", \"channel\": 1, \"signal\": 5,\n"
             "\"security\": \"wep\", \"wepKeys\": [null, \"0102030405\"]}"),
         5, "networks[0].wepKeys", "without \"wepKeyIndex\""},
        {"empty file", "", 1, "", "end of file"},
    };
    for (const BadAir& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset restores the built-in air, so each row starts with one adapter.
        sim::Reset();
        ASSERT_EQ(AdapterCount(), 1);
        EXPECT_FALSE(sim::LoadAirText(row.text, "bad.json"));
        const std::string error = sim::LastAirError();
        EXPECT_NE(error.find("air file bad.json, line " + std::to_string(row.line)),
                  std::string::npos)
            << error;
        // The empty-file row names no field, so its field check is skipped.
        if (*row.field != '\0') {
            EXPECT_NE(error.find(std::string("field ") + row.field + ":"), std::string::npos)
                << error;
        }
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
        // No adapter rather than a guess.
        EXPECT_EQ(AdapterCount(), 0);
        // Survey and initialize also report nothing once the load has failed.
        ScanEntry entries[QZ_MAX_SURVEY];
        EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 0);
        EXPECT_EQ(QZ_Initialize(0), 0);
    }
}

// The built-in air has one adapter, a display, certificates and every kind of network the tests
// need. Its network count matches the example file's.
TEST(SimAirTest, BuiltInAirLoadsAndIsTheExampleFile) {
    sim::Reset();
    EXPECT_EQ(sim::LastAirError(), "");
    const sim::Air air = sim::CurrentAir();
    ASSERT_EQ(air.adapters.size(), 1u);
    EXPECT_TRUE(air.display.has_value());
    EXPECT_FALSE(air.certificates.empty());
    std::set<sim::Security> kinds;
    bool wep = false, tkip = false, aes = false, ibss = false, fiveGhz = false, twoGhz = false;
    for (const sim::Network& n : air.networks) {
        kinds.insert(n.security);
        wep |= n.security == sim::Security::Wep;
        tkip |= n.security == sim::Security::WpaPsk && n.wpa && n.tkip;
        aes |= n.security == sim::Security::WpaPsk && n.wpa2 && n.aes;
        ibss |= n.type == sim::NetworkType::Ibss;
        fiveGhz |= n.channel > 14;
        twoGhz |= n.channel <= 14;
    }
    EXPECT_TRUE(kinds.count(sim::Security::Open));
    EXPECT_TRUE(kinds.count(sim::Security::WpaEap));
    EXPECT_TRUE(wep && tkip && aes && ibss && fiveGhz && twoGhz);
    EXPECT_EQ(AdapterCount(), 1);
    EXPECT_EQ(QZ_Initialize(0), 1);

    // The path is built by joining string literals with the build's source directory.
    const auto example = sim::ReadAirFile(QZ_SOURCE_DIR "/platform/sim/air-example.json");
    ASSERT_TRUE(example.air.has_value()) << example.error.Text();
    EXPECT_EQ(example.air->networks.size(), air.networks.size());
}

// Follows one watched file through unchanged, grown, half-written, removed, restored and emptied
// states, then names it through the environment.
TEST(SimAirTest, FileChangesAreTakenUp) {
    const auto path = TempFile("watch.json");
    const std::string one = WithNetwork(
        R"({"ssid": "First", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 50})");
    const std::string two = WithNetwork(
        R"({"ssid": "First", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 50},
           {"ssid": "Second", "bssid": "00:00:00:00:00:03", "channel": 6, "signal": 70})");
    Write(path, one);
    sim::Reset();
    ASSERT_TRUE(sim::LoadAirFile(path.string()));
    ASSERT_EQ(QZ_Initialize(0), 1);
    EXPECT_EQ(QZ_IsUnplug(), 0);
    ScanEntry entries[QZ_MAX_SURVEY];
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 1);
    // CheckAirFileNow returns whether it found a change, not whether the load succeeded; a broken
    // file below still returns true.
    EXPECT_FALSE(sim::CheckAirFileNow()) << "unchanged";

    Write(path, two);
    EXPECT_TRUE(sim::CheckAirFileNow());
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 2);

    // A save caught half-way keeps the air before it, and says where it broke.
    Write(path, "{ \"adapters\": [\n");
    // A broken file keeps the previous air, so the adapter and both networks remain.
    EXPECT_TRUE(sim::CheckAirFileNow());
    EXPECT_NE(sim::LastAirError().find("air file " + path.string() + ", line 2"), std::string::npos)
        << sim::LastAirError();
    EXPECT_EQ(AdapterCount(), 1);
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 2);
    std::filesystem::remove(path);  // saved by a rename: gone for a moment
    // A removed file counts as a change but leaves the adapter in place.
    EXPECT_TRUE(sim::CheckAirFileNow());
    EXPECT_EQ(AdapterCount(), 1);

    Write(path, one);
    EXPECT_TRUE(sim::CheckAirFileNow());
    // A good load clears the error left by the broken save.
    EXPECT_EQ(sim::LastAirError(), "");
    EXPECT_EQ(AdapterCount(), 1);
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 1);
    EXPECT_EQ(QZ_IsUnplug(), 0) << "nothing was unplugged";

    // The adapter leaves through the file, as a user unplugging it.
    Write(path, "{\"adapters\": []}");
    // An empty adapter list is valid and leaves no adapter.
    EXPECT_TRUE(sim::CheckAirFileNow());
    EXPECT_EQ(AdapterCount(), 0);

    // QZWLAN_AIR names the file at start.
    Write(path, two);
    ::setenv("QZWLAN_AIR", path.c_str(), 1);
    sim::Reset();
    ::unsetenv("QZWLAN_AIR");
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 2);
    // The file is removed and the air reset so later tests start from the built-in air.
    std::filesystem::remove(path);
    sim::Reset();
}

TEST(SimAirTest, ByteOrderMarkIsSkipped) {
    sim::Reset();
    // A full three-byte byte order mark is skipped, while a partial two-byte one makes the load
    // fail.
    EXPECT_TRUE(sim::LoadAirText("\xEF\xBB\xBF" + WithNetwork(R"({"ssid": "X", "bssid":
        "00:00:00:00:00:02", "channel": 1, "signal": 5})")))
        << sim::LastAirError();
    EXPECT_EQ(sim::CurrentAir().networks.size(), 1u);
    EXPECT_FALSE(sim::LoadAirText("\xEF\xBB" + WithNetwork("")));
    sim::Reset();
}

std::string ManyNetworks(int count) {
    std::string networks;
    for (int i = 0; i < count; ++i) {
        char bssid[32];
        // The BSSID holds i's high and low bytes, so 300 gives 02:00:00:00:01:2C and every i below
        // 65536 is unique.
        std::snprintf(bssid, sizeof bssid, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
        // A comma and line break go before every network but the first.
        networks += std::string(i ? ",\n" : "") + R"({"ssid": "Net)" + std::to_string(i) +
                    R"(", "bssid": ")" + bssid + R"(", "channel": 6, "signal": 40})";
    }
    return WithNetwork(networks);
}

// The air is read outside the simulation's lock: here the re-read blocks on a
// pipe that is written only after a driver call has returned, so reading
// under the lock would hang this test until its time-out.
TEST(SimAirTest, TenThousandNetworksLoadWhileDriverCallsGoOn) {
    // The loaded path is swapped by rename for a FIFO. The re-read then blocks in open until this
    // thread opens the pipe for writing.
    const auto path = TempFile("many.json");
    Write(path, WithNetwork(""));
    sim::Reset();
    ASSERT_TRUE(sim::LoadAirFile(path.string()));
    const auto fifo = TempFile("many.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::rename(fifo, path);

    bool reread = false;
    std::thread reader([&] { reread = sim::CheckAirFileNow(); });
    const int fd = ::open(path.c_str(), O_WRONLY);  // returns once the re-read is reading
    ASSERT_GE(fd, 0);
    // This call runs while the reader is still waiting on the pipe, so it can return only if the
    // reader holds no lock the call needs.
    EXPECT_EQ(AdapterCount(), 1) << "a driver call during the re-read";
    const std::string text = ManyNetworks(10000);
    // A text of several megabytes fills the pipe, so this write finishes only as the reader drains
    // it.
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    reader.join();
    // The same air as a plain file, in case the next check reads it again.
    Write(fifo, text);
    std::filesystem::rename(fifo, path);
    EXPECT_TRUE(reread);
    EXPECT_EQ(sim::LastAirError(), "");
    EXPECT_EQ(sim::CurrentAir().networks.size(), 10000u);
    ScanEntry entries[QZ_MAX_SURVEY];
    // The survey returns at most QZ_MAX_SURVEY entries, however many networks the air holds.
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), QZ_MAX_SURVEY);

    // 10000 networks is the limit; one more is refused with a message giving both counts.
    EXPECT_FALSE(sim::LoadAirText(ManyNetworks(10001), "many.json"));
    EXPECT_NE(sim::LastAirError().find("field networks: at most 10000 networks, found 10001"),
              std::string::npos)
        << sim::LastAirError();
    std::filesystem::remove(path);
    sim::Reset();
}

// A re-read is a reader thread's work, on the clock: the GUI thread's driver
// calls meanwhile answer at once from the last good air (here the reader
// waits on a pipe that is written only after they have returned), and the
// new air is in force as soon as the clock moves on.
TEST(SimAirTest, ReReadRunsOffTheGuiThreadWhichIsAnsweredFromTheLastGoodAir) {
    // The virtual clock drives the half-second checks, so time moves only through RunFor.
    qz::VirtualClock clock;
    const auto path = TempFile("reread.json");
    Write(path,
          WithNetwork(
              R"({"ssid": "Before", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})"));
    sim::Reset();
    ASSERT_TRUE(sim::LoadAirFile(path.string()));
    const auto fifo = TempFile("reread.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::rename(fifo, path);

    ScanEntry entries[QZ_MAX_SURVEY];
    ASSERT_EQ(QZ_SiteSurveyEx(entries, 0), 1) << "the change is looked for every half second";
    // Half a second on, the next driver call looks for a change to the file.
    clock.RunFor(500);
    // This call finds the change and leaves the file to the reader.
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 1);
    const int fd = ::open(path.c_str(), O_WRONLY);  // returns once the reader has opened it
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 1) << "answered from the last good air";
    EXPECT_STREQ(entries[0].ssid, "Before");
    EXPECT_EQ(AdapterCount(), 1);
    const std::string text = ManyNetworks(10000);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // Time moves on only once the reader has taken the new air.
    clock.RunFor(1);
    // The clock ended at 501, so the one-unit step completed.
    EXPECT_EQ(clock.Now(), 501);
    EXPECT_EQ(sim::LastAirError(), "");
    EXPECT_EQ(sim::CurrentAir().networks.size(), 10000u);
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), QZ_MAX_SURVEY);

    Write(fifo, text);  // a plain file again, in case anything looks at it
    std::filesystem::rename(fifo, path);
    std::filesystem::remove(path);
    sim::Reset();
}

// An air file larger than any air of 10,000 networks needs is refused
// before it is read when its size shows (its size is named), and cut off at
// the limit when it does not (a device that never ends); the air before it
// stays in force.
TEST(SimAirTest, AirFileOverTheLimitIsRefused) {
    // Spaces pad the file to exactly kMaxAirFileBytes, which still loads.
    const auto path = TempFile("large.json");
    std::string fits =
        WithNetwork(R"({"ssid": "Fits", "bssid": "00:00:00:00:00:02", "channel": 1, "signal": 5})");
    fits.resize(sim::kMaxAirFileBytes, ' ');
    Write(path, fits);
    sim::Reset();
    EXPECT_TRUE(sim::LoadAirFile(path.string())) << sim::LastAirError();
    EXPECT_EQ(sim::CurrentAir().networks.size(), 1u);

    // truncate grows the file by one byte. Its size is then known before reading, so it is refused
    // with the size given, and the message shows the limit as 16777216.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(sim::kMaxAirFileBytes + 1)), 0);
    EXPECT_TRUE(sim::CheckAirFileNow());
    EXPECT_NE(sim::LastAirError().find("air file " + path.string() + ": is 16777217 bytes, " +
                                       "larger than an air file may be (16777216 bytes, room " +
                                       "for 10000 networks) (the air before it stays in force)"),
              std::string::npos)
        << sim::LastAirError();
    EXPECT_EQ(sim::CurrentAir().networks.size(), 1u);

    // /dev/zero never ends, so the read stops at the limit. The message then gives no size, and
    // because this is a direct load it does not mention the air staying in force.
    EXPECT_FALSE(sim::LoadAirFile("/dev/zero"));
    EXPECT_EQ(sim::LastAirError(),
              "air file /dev/zero: is larger than an air file may be "
              "(16777216 bytes, room for 10000 networks)");
    std::filesystem::remove(path);
    sim::Reset();
}

// Every name each stand-in library exports, looked up as a loader would.
TEST(SimExportsTest, EveryNameResolves) {
    const char* const qnzNames[] = {"QZ_GetAdapterList",
                                    "QZ_SetDefaultAdapterIndex",
                                    "QZ_Initialize",
                                    "QZ_IsUnplug",
                                    "QZ_Stop",
                                    "QZ_GetNicGuid",
                                    "QZ_NicChangeState",
                                    "QZ_SET_UI_READY",
                                    "QZ_OpenClassRegKey",
                                    "QZ_GetDriverPath",
                                    "QZ_SetRadioOff",
                                    "QZ_EnableZeroConfig",
                                    "QZ_IsXPConfig",
                                    "QZ_SiteSurveyEx",
                                    "QZ_Rescan",
                                    "QZ_Disassociate",
                                    "QZ_SetSSID",
                                    "QZ_GetSSID",
                                    "QZ_GetStatusLinkInfo",
                                    "QZ_GetStatusMediaStatus",
                                    "QZ_GetStatusSignalInfo",
                                    "QZ_GetStatusDynamicRate",
                                    "QZ_GetStatusSecurityInfo",
                                    "QZ_GetStatusChannelInfo",
                                    "QZ_GetChannelList",
                                    "QZ_GetStatusPermanentChannelSet",
                                    "QZ_GetStatusDriverInfo",
                                    "QZ_GetStatistics",
                                    "QZ_GetExtendedStatistics",
                                    "QZ_GetMacAddress",
                                    "QZ_GetMacAddressString",
                                    "QZ_ReNewIPAddress",
                                    "QZ_SetNicTcpipAddr",
                                    "QZ_Set802_1xStatus",
                                    "QZ_SetNetworkType",
                                    "QZ_SetAUTOChannel",
                                    "QZ_SetChannel",
                                    "QZ_SetBSSID",
                                    "QZ_GetPowerSaveMode",
                                    "QZ_SetPowerSaveMode",
                                    "QZ_GetPreambleMode",
                                    "QZ_SetPreambleMode",
                                    "QZ_GetRates",
                                    "QZ_SetRates",
                                    "QZ_SetPrivacy",
                                    "QZ_SetAuthenticaionMode",
                                    "QZ_SetEncryptionStatus",
                                    "QZ_SetMHSecurityInfo",
                                    "QZ_SetDefaultKeyID",
                                    "QZ_SetWEPKey",
                                    "QZ_GetDefaultEncryptionAlgorithm",
                                    "QZ_SetOID",
                                    "QZ_CustomRequest",
                                    "QZ_REMOVE_PSK_CONX",
                                    "QZ_ADD_PSK_CONX",
                                    "QZ_ADD_PMK_CONX",
                                    "QZ_AP_GetIsAPMode",
                                    "QZ_AP_SetPassphrase",
                                    "QZ_Set_8021x_conf",
                                    "QZ_Set_8021x_tunnle",
                                    "QZ_GetFragmentationThreshold",
                                    "QZ_SetFragmentationThreshold",
                                    "QZ_GetRTSThreshold",
                                    "QZ_SetRTSThreshold",
                                    "QZ_SetWirelessMode",
                                    "QZ_SetAdhocDefaultWirelessMode",
                                    "QZ_Passphrase64",
                                    "QZ_Passphrase128",
                                    "QZ_PasswordHash",
                                    "QZ_GetUserCertList",
                                    "QZ_CertUrlWin32String"};
    // If a name is added or removed, the count here must change with it or the build fails.
    static_assert(std::size(qnzNames) == 71);
    struct Library {
        const char* path;
        std::vector<const char*> names;
    };
    const std::vector<Library> libraries = {
        {QNZLIB_PATH, {std::begin(qnzNames), std::end(qnzNames)}},
        {ADDRLIB_PATH, {"GetIpInformation"}},
        {LCDBRIDGE_PATH, {"Get5LCDRectPos"}},
    };
    for (const Library& lib : libraries) {
        SCOPED_TRACE(lib.path);
        // RTLD_NOW resolves every symbol at load, so a missing dependency makes dlopen fail here.
        void* handle = dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        for (const char* name : lib.names)
            EXPECT_NE(dlsym(handle, name), nullptr) << name;
        dlclose(handle);
    }
    // The file names are checked because a loader finds these libraries by name.
    EXPECT_EQ(std::string(std::filesystem::path(QNZLIB_PATH).filename()), "libqnzlib.so");
    EXPECT_EQ(std::string(std::filesystem::path(ADDRLIB_PATH).filename()), "libaddrlib.so");
    EXPECT_EQ(std::string(std::filesystem::path(LCDBRIDGE_PATH).filename()), "libLcdBridge.so");
}

// Loads one build of the display library with the export and another with the same file name but
// without it. The export answers 1 and reports the air's display position.
TEST(SimExportsTest, DisplayLibraryWithAndWithoutItsExport) {
    sim::Reset();
    void* handle = dlopen(LCDBRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Fn = int (*)(std::int32_t*);
    auto fn = reinterpret_cast<Fn>(dlsym(handle, "Get5LCDRectPos"));
    ASSERT_NE(fn, nullptr);
    // Only left and top are compared with the air's display.
    std::int32_t rect[4] = {0, 0, 0, 0};
    EXPECT_EQ(fn(rect), 1);
    const auto display = sim::CurrentAir().display;
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(rect[0], display->left);
    EXPECT_EQ(rect[1], display->top);
    dlclose(handle);

    void* bare = dlopen(LCDBRIDGE_NOEXPORT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bare, nullptr) << dlerror();
    EXPECT_EQ(std::string(std::filesystem::path(LCDBRIDGE_NOEXPORT_PATH).filename()),
              "libLcdBridge.so");
    // The build without the export loads but has no such symbol.
    EXPECT_EQ(dlsym(bare, "Get5LCDRectPos"), nullptr);
    dlclose(bare);
}

}  // namespace
