// The widget-free parts of the survey, the scan list's order, the status
// texts, the tray picture and Windows zero configuration's "ControlFlags".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/Information.h"
#include "app/core/Siteservey.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"
#include "platform/sim/sim_control.h"
#include "tests/support/private_env.h"

namespace {

// Every entry shares signal 76, channel 6, mode 2 and the BSSID 0A:FF:00:00:00:xx, so rows differ
// only in SSID, type byte, the last BSSID byte and whatever a test sets afterwards. strncpy with
// the field's size leaves no terminator when the SSID fills the field.
ScanEntry Entry(const char* ssid, std::uint8_t type = 1, std::uint8_t lastBssidByte = 1) {
    ScanEntry e{};
    e.networkType = type;
    std::strncpy(e.ssid, ssid, sizeof e.ssid);
    const std::uint8_t bssid[6] = {0x0a, 0xff, 0, 0, 0, lastBssidByte};
    std::memcpy(e.bssid, bssid, 6);
    e.signal = 76;
    e.channel = 6;
    e.mode = 2;
    return e;
}

// Each rate byte is read as half-megabits in its low seven bits, and the high bit marks a basic
// rate. For example, 0x82 gives 2 × 0.5 = 1M (Basic), 0x0B gives 5.5M and 0x6C (108) gives 54M.
// Basic rates come out as one comma list ending in "(Basic)", followed by "; " and the other
// rates.
TEST(FormatRatesTest, Table) {
    struct Row {
        std::vector<std::uint8_t> rates;
        int count;  // -1: the list's size
        const char* text;
    } rows[] = {
        {{0x82, 0x84, 0x0B, 0x16}, -1, "1M,2M(Basic); 5.5M,11M"},
        {{0x82, 0x84}, -1, "1M,2M(Basic)"},
        {{}, -1, ""},
        {{0x0C, 0x12}, -1, "6M,9M"},
        {{0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C},
         -1,
         "1M,2M,5.5M,11M(Basic); 6M,9M,12M,18M,24M,36M,48M,54M"},
        {{0x00, 0x82, 0x00, 0x6C}, -1, "1M(Basic); 54M"},  // zero bytes skipped
        {{0x82, 0x84}, 1, "1M(Basic)"},                    // only `count` bytes
        {{0x82}, -5, ""},
    };
    for (const Row& row : rows) {
        // The -1 marker becomes the vector's size. The last row instead passes -5 unchanged and
        // expects empty text.
        const int count = row.count == -1 ? static_cast<int>(row.rates.size()) : row.count;
        EXPECT_EQ(FormatRates(row.rates.data(), count), row.text) << row.text;
    }
    // A count beyond 100 reads the first 100 bytes.
    std::vector<std::uint8_t> many(256, 0x02);
    // The 256 bytes of 0x02 are all 1M and none is basic. So a count of 255 yields exactly 100
    // "1M" entries joined by commas, with no "(Basic)" part and no "; ".
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += i == 0 ? "1M" : ",1M";
    EXPECT_EQ(FormatRates(many.data(), 255), hundred);
}

// In these rows, privacy 0 gives None whatever the masks hold, and flags 0 gives WEP. With flags
// 0x2, the cipher bits 0x02, 0x04, 0x10 and 0x20 read as WEP-40, TKIP, AES and WEP-104. The key
// bits 0x02, 0x04, 0x20 and 0x40 read as WPA 802.1x, WPA-PSK, WPA2 802.1x and WPA2-PSK. Empty
// masks give Open System in both columns.
TEST(ScanRowTest, SecurityModeAndColumns) {
    struct Row {
        std::uint8_t privacy;
        std::uint32_t flags, cipher, keys;
        const char* encryption;
        const char* authentication;
    } rows[] = {
        {0, 0x2, 0x10, 0x40, "None", "Open System"},
        {1, 0, 0x10, 0x40, "WEP", "Open System"},
        {1, 0x2, 0, 0, "Open System", "Open System"},
        {1, 0x2, 0x14, 0x44, "TKIP/AES", "WPA-PSK/WPA2-PSK"},
        {1, 0x2, 0x36, 0x22, "WEP-40/TKIP/AES/WEP-104", "WPA 802.1x/WPA2 802.1x"},
        {1, 0x2, 0x20, 0x20, "WEP-104", "WPA2 802.1x"},
    };
    for (const Row& row : rows) {
        // A fresh entry for every row, so nothing set by an earlier row carries over.
        ScanEntry e = Entry("Net");
        e.privacy = row.privacy;
        e.flags = row.flags;
        e.cipherMask = row.cipher;
        e.keyMgmtMask = row.keys;
        const ScanRow r = MakeScanRow(e, false);
        EXPECT_EQ(r.encryption, row.encryption);
        EXPECT_EQ(r.authentication, row.authentication);
    }

    ScanEntry e = Entry("Zenith");
    // Mode 5 shows as "N,G", and with it the rate text gains "; MCS0-15" after the two basic
    // rates. Type byte 1 with the linked flag picks the linked infrastructure picture.
    e.mode = 5;
    e.rateCount = 2;
    e.rates[0] = 0x82;
    e.rates[1] = 0x84;
    ScanRow r = MakeScanRow(e, true);
    EXPECT_EQ(r.signal, "76%");
    EXPECT_EQ(r.type, "Infrastructure");
    EXPECT_EQ(r.channel, "6");
    EXPECT_EQ(r.bssid, "0A:FF:00:00:00:01");
    EXPECT_EQ(r.rates, "1M,2M(Basic); MCS0-15");
    EXPECT_EQ(r.mode, "N,G");
    EXPECT_EQ(r.image, kListInfrastructureLinked);
    EXPECT_EQ(ScanRowSubItems(r, false),
              (std::vector<std::string>{"76%", "None", "Open System", "Infrastructure", "6",
                                        "0A:FF:00:00:00:01", "1M,2M(Basic); MCS0-15", "N,G"}));
    // Passing true moves the channel to the first sub-item and the signal to the fourth; the other
    // columns keep their places.
    EXPECT_EQ(ScanRowSubItems(r, true),
              (std::vector<std::string>{"6", "None", "Open System", "76%", "Infrastructure",
                                        "0A:FF:00:00:00:01", "1M,2M(Basic); MCS0-15", "N,G"}));

    // No mode: one sub-item fewer. IBSS pictures.
    e = Entry("Party", 0);
    // Type byte 0 reads as IBSS. Mode 0 clears hasMode and drops the mode sub-item, leaving 7.
    e.mode = 0;
    r = MakeScanRow(e, false);
    EXPECT_FALSE(r.hasMode);
    EXPECT_EQ(ScanRowSubItems(r, false).size(), 7u);
    EXPECT_EQ(r.type, "IBSS");
    EXPECT_EQ(r.image, kListIbss);
    EXPECT_EQ(MakeScanRow(e, true).image, kListIbssLinked);

    // An SSID of 33 characters without a terminator is read within its field.
    e = Entry("");
    // memset fills every byte of the 33-byte field with no terminator, and the row's SSID stops at
    // the field's end.
    std::memset(e.ssid, 'x', sizeof e.ssid);
    EXPECT_EQ(MakeScanRow(e, false).ssid, std::string(33, 'x'));
}

// An entry whose BSSID equals the link's is chosen before an earlier entry with the same SSID.
// Otherwise the first infrastructure entry with exactly that SSID wins, and IBSS or a case-only
// match gives -1.
TEST(ScanRowTest, ConnectedEntry) {
    LinkInfo link;
    link.state = 1;
    link.type = 1;
    link.ssid = "Home";
    const std::uint8_t linked[6] = {0x0a, 0xff, 0, 0, 0, 2};
    std::memcpy(link.bssid, linked, 6);
    struct Row {
        const char* name;
        std::vector<ScanEntry> entries;
        int connected;
    } rows[] = {
        {"the linked BSSID wins", {Entry("Home", 1, 1), Entry("Home", 1, 2)}, 1},
        {"else the first of the SSID",
         {Entry("Other"), Entry("Home", 1, 7), Entry("Home", 1, 8)},
         1},
        {"IBSS of the same SSID is not marked", {Entry("Home", 0, 2)}, -1},
        {"case counts", {Entry("home", 1, 2)}, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            FindConnectedScanEntry(row.entries.data(), static_cast<int>(row.entries.size()), link),
            row.connected)
            << row.name;
    }
    // An empty link SSID does not match an entry whose SSID is also empty.
    link.ssid.clear();
    const ScanEntry one = Entry("");
    EXPECT_EQ(FindConnectedScanEntry(&one, 1, link), -1);
}

TEST(ScanRowTest, WizardFilter) {
    // ScanTypeFilter and ScanTypeAdHoc are shared app state, so they are reset before and after
    // the rows.
    ResetAppStateForTest();
    const ScanEntry infrastructure = Entry("A", 1), ibss = Entry("B", 0), other = Entry("C", 7);
    struct Row {
        std::uint8_t filter;
        int adHoc;
        bool a, b, c;  // left out
    } rows[] = {
        {0, 0, false, false, false},
        {1, 0, false, true, false},
        {1, 1, true, false, false},  // only type byte 1 goes
    };
    // Filter 0 keeps everything. Filter 1 drops type byte 0 when adHoc is 0 and type byte 1 when
    // adHoc is 1. Type byte 7 is kept in every row.
    for (const Row& row : rows) {
        ScanTypeFilter = row.filter;
        ScanTypeAdHoc = row.adHoc;
        EXPECT_EQ(FilteredOut(infrastructure), row.a);
        EXPECT_EQ(FilteredOut(ibss), row.b);
        EXPECT_EQ(FilteredOut(other), row.c);
    }
    ResetAppStateForTest();
}

TEST(ScanlistCompareTest, Table) {
    using Texts = std::vector<std::string>;
    // Sub-items by index: 0 SSID, 1 signal, 2 encryption, 3 authentication, 4 type. The tag picks
    // one of them.
    const Texts nine = {"b", "9%", "WEP", "Open System", "Infrastructure"};
    const Texts ten = {"A", "10%", "None", "Open System", "IBSS"};
    const Texts scanning = {"Scanning...Please Wait..."};
    struct Row {
        int tag;
        Texts a, b;
        bool descending;
        int sign;
    } rows[] = {
        {1, nine, ten, false, -1},  // 9% before 10%, as numbers
        {1, nine, ten, true, 1},    // reversed
        {0, nine, ten, false, 1},   // "b" after "A": case does not count
        {0, {"abc"}, {"ABC"}, false, 0}, {2, nine, ten, false, 1},  // "WEP" after "None"
        {4, nine, ten, false, 1},                                   // Type compares as text
        {1, scanning, nine, false, -1},  // missing sub-items read as 0 ...
        {2, scanning, nine, false, -1},  // ... and as the empty text
        {8, nine, ten, false, 0},        {1, {"x", "75%"}, {"y", "75%"}, true, 0},
    };
    for (const Row& row : rows) {
        const int r = CompareScanRows(row.tag, row.a, row.b, row.descending);
        // Only the sign of the result is checked, folded to -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), row.sign) << "tag " << row.tag << " " << row.a[0];
    }
    // Letters fold before comparing, so "Z" reads as "z" and sorts after "a".
    EXPECT_GT(CompareText("Z", "a"), 0);
    EXPECT_GT(CompareText("a\xe9", "A\xc9"), 0);  // only ASCII letters fold
    // SignalNumber takes the leading number of the signal text, and empty text reads as 0.
    EXPECT_EQ(SignalNumber("76%"), 76);
    EXPECT_EQ(SignalNumber(""), 0);
}

// In these rows, encryption codes 0, 1, 4 and 6 read as WEP, None, TKIP and AES, and code 2 also
// gives None. Authentication codes 0 to 7 give Open System, Shared Key, Other, WPA 802.1x,
// WPA-PSK, WPA, WPA2 802.1x and WPA2-PSK. With dot1x set, the caption becomes "EAP Type :" and the
// encryption text is the EAP name passed in.
TEST(StatusTextTest, SecuritySpeedSignalAddress) {
    struct Sec {
        std::uint32_t encryption, authentication;
        bool dot1x;
        const char *caption, *encryptionText, *authText;
    } sec[] = {
        {0, 0, false, "Encryption :", "WEP", "Open System"},
        {1, 1, false, "Encryption :", "None", "Shared Key"},
        {4, 4, false, "Encryption :", "TKIP", "WPA-PSK"},
        {6, 7, false, "Encryption :", "AES", "WPA2-PSK"},
        {6, 6, true, "EAP Type :", "PEAP", "WPA2 802.1x"},
        {4, 3, true, "EAP Type :", "PEAP", "WPA 802.1x"},
        {2, 2, false, "Encryption :", "None", "Other"},
        {6, 5, false, "Encryption :", "AES", "WPA"},
    };
    for (const Sec& s : sec) {
        StatusPageTexts t;
        SecurityTexts(s.encryption, s.authentication, s.dot1x, "PEAP", t);
        EXPECT_EQ(t.encryptionCaption, s.caption);
        EXPECT_EQ(t.encryption, s.encryptionText);
        EXPECT_EQ(t.authentication, s.authText);
    }
    // The value is divided by 10000 to give Mbps: 15000 shows 1.5, and 540000 shows 54 with no
    // ".0". 4999 shows 0.
    EXPECT_EQ(SpeedText(4999), "0 Mbps");
    EXPECT_EQ(SpeedText(10000), "1 Mbps");
    EXPECT_EQ(SpeedText(15000), "1.5 Mbps");
    EXPECT_EQ(SpeedText(540000), "54 Mbps");

    // The rows sit on the boundaries. Pictures step at 1, 20 and 80, with sig1-3 at 48 and 49.
    // Titles are Bad below 20 and Good from 73. Tray images are 0 at 0, 1 from 1, 2 from 24, 3
    // from 49, 4 from 74 and 5 from 80, so the tray steps do not follow the picture steps.
    struct Sig {
        int signal;
        const char *picture, *title;
        int tray;
    } sig[] = {
        {0, "sig1-0.png", "Status : Bad", 0},     {1, "sig1-1.png", "Status : Bad", 1},
        {19, "sig1-1.png", "Status : Bad", 1},    {20, "sig1-2.png", "Status : Normal", 1},
        {23, "sig1-2.png", "Status : Normal", 1}, {24, "sig1-2.png", "Status : Normal", 2},
        {48, "sig1-3.png", "Status : Normal", 2}, {49, "sig1-3.png", "Status : Normal", 3},
        {73, "sig1-4.png", "Status : Good", 3},   {74, "sig1-4.png", "Status : Good", 4},
        {79, "sig1-4.png", "Status : Good", 4},   {80, "sig1-5.png", "Status : Good", 5},
        {100, "sig1-5.png", "Status : Good", 5},
    };
    for (const Sig& s : sig) {
        EXPECT_STREQ(SignalPictureName(s.signal), s.picture) << s.signal;
        EXPECT_STREQ(SignalStatusTitle(s.signal), s.title) << s.signal;
        EXPECT_EQ(TrayImageForSignal(s.signal), s.tray) << s.signal;
    }

    EXPECT_TRUE(IsAutoPrivateAddress("169.254.7.9"));
    // Only a 169.254 prefix at the start counts; the same digits later in the address do not.
    EXPECT_FALSE(IsAutoPrivateAddress("10.169.254.1"));
    EXPECT_FALSE(IsAutoPrivateAddress("10.20.0.100"));
    EXPECT_FALSE(IsAutoPrivateAddress(""));
}

// "ControlFlags" as Windows zero configuration keeps it, and the simulated
// service keeping it in step, also where the user may not write the machine
// hive.
TEST(ZeroConfigFlagsTest, ReadAndKeptInStep) {
    qz::test::PrivateEnvironment env;
    ::setenv("QZWLAN_MACHINE_READONLY", "1", 1);
    // Registry, simulator and app state are reset before QZ_Initialize, so nothing left by another
    // test decides the results.
    qz::reg::ResetForTest();
    qz::sim::Reset();
    ResetAppStateForTest();
    ASSERT_TRUE(QZ_Initialize(0));
    // The zero configuration key for this adapter, built from its GUID.
    const std::string key =
        std::string("Software\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\") + QZ_GetNicGuid();

    EXPECT_EQ(ReadZeroConfigControlFlags(), 1);  // no value: managed
    // Even with the machine hive read-only, enabling and disabling through the library changes
    // what ReadZeroConfigControlFlags sees.
    QZ_EnableZeroConfig(0);
    EXPECT_EQ(ReadZeroConfigControlFlags(), 0);
    QZ_EnableZeroConfig(1);
    EXPECT_EQ(ReadZeroConfigControlFlags(), 1);
    // The simulated service giving up management also reads back as 0.
    qz::sim::SetZeroConfigManages(false);
    EXPECT_EQ(ReadZeroConfigControlFlags(), 0);
    // The user still may not write there.
    qz::reg::HKey k;
    ASSERT_EQ(qz::reg::RegOpenKeyEx(qz::reg::Hive::LocalMachine, key, k), qz::reg::ERROR_SUCCESS);
    EXPECT_EQ(qz::reg::RegSetDword(k, "ControlFlags", 0), qz::reg::ERROR_ACCESS_DENIED);

    // Values written by an administrator: the fifth hex digit decides.
    ::unsetenv("QZWLAN_MACHINE_READONLY");
    // Writable again, so the registry is reset and the key can be created and written directly.
    qz::reg::ResetForTest();
    ASSERT_EQ(qz::reg::RegCreateKey(qz::reg::Hive::LocalMachine, key, k), qz::reg::ERROR_SUCCESS);
    // In these rows, the result is 1 exactly where the 0x8000 bit is set; other bits, 0x80000 and
    // 0x80000000 included, do not count.
    const std::pair<std::uint32_t, int> values[] = {
        {0x00008000, 1}, {0x00018000, 1}, {0x00080000, 0}, {0x80000000, 0}, {0x0000800F, 1}};
    for (const auto& [value, managed] : values) {
        ASSERT_EQ(qz::reg::RegSetDword(k, "ControlFlags", value), qz::reg::ERROR_SUCCESS);
        EXPECT_EQ(ReadZeroConfigControlFlags(), managed) << std::hex << value;
    }
    // As administrator, ZeroConfigManaged follows the simulated service and QZ_EnableZeroConfig.
    IsAdministrator = 1;
    qz::sim::SetZeroConfigManages(true);
    EXPECT_TRUE(ZeroConfigManaged());
    QZ_EnableZeroConfig(0);
    EXPECT_FALSE(ZeroConfigManaged());
    // Reset again so the flags, the simulated service and the registry do not leak into later
    // tests.
    ResetAppStateForTest();
    qz::sim::Reset();
    qz::reg::ResetForTest();
}

}  // namespace
