// The panel's work without widgets: survey table and paging, the key and
// manual page checks, the texts of its choices and the progress dots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/Lcd_src.h"
#include "platform/text/field.h"

namespace {

// Builds a survey entry of network type 1 on channel 6 whose last BSSID byte is the signal, so
// entries with different signals get different BSSIDs. Privacy and the three masks default to 0,
// an open network.
ScanEntry Entry(const std::string& ssid, int signal, int privacy = 0, std::uint32_t flags = 0,
                std::uint32_t ciphers = 0, std::uint32_t keyMgmt = 0) {
    ScanEntry e{};
    e.networkType = 1;
    qz::SetFieldText(e.ssid, ssid);
    const std::uint8_t bssid[6] = {0x00, 0x14, 0x6C, 0x2A, 0x91, static_cast<std::uint8_t>(signal)};
    std::memcpy(e.bssid, bssid, 6);
    e.signal = static_cast<std::uint8_t>(signal);
    e.channel = 6;
    e.privacy = static_cast<std::uint8_t>(privacy);
    e.flags = flags;
    e.cipherMask = ciphers;
    e.keyMgmtMask = keyMgmt;
    return e;
}

TEST(LcdSrcTest, SurveyFillsTheTableAndItsPages) {
    // Each row gives the networks passed, how many the table takes, and the page count. The table
    // holds at most 100 rows, five per page, so 6 networks make 2 pages and 130 are cut to 100 in
    // 20 pages. A negative count is taken as none.
    struct Row {
        int networks;
        int taken;
        int pages;
    } rows[] = {{0, 0, 0}, {5, 5, 1}, {6, 6, 2}, {100, 100, 20}, {130, 100, 20}, {-3, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.networks);
        std::vector<ScanEntry> entries;
        // i % 101 keeps each signal within 0 to 100.
        for (int i = 0; i < std::max(row.networks, 0); ++i)
            entries.push_back(Entry("net" + std::to_string(i), i % 101));
        TDisplayScanTable table;
        // What an earlier survey left behind is cleared.
        for (TDisplayScanEntry& e : table.entries) {
            e.ssid = "old";
            e.kind = 2;
            e.signal = 50;
        }
        // A page left from an earlier survey must be reset to the first.
        table.currentPage = 3;
        EXPECT_EQ(FillDisplayScanTable(entries.data(), row.networks, table), row.taken);
        EXPECT_EQ(table.pageCount, row.pages);
        EXPECT_EQ(table.currentPage, 0);
        // Rows past those taken must be blank: empty SSID, kind 0 and signal 0.
        for (int i = 0; i < kPanelEntries; ++i) {
            const TDisplayScanEntry& e = table.entries[i];
            if (i < row.taken) {
                EXPECT_EQ(e.ssid, "net" + std::to_string(i));
                EXPECT_EQ(e.kind, 1);
            } else {
                EXPECT_EQ(e.ssid, "");
                EXPECT_EQ(e.kind, 0);
                EXPECT_EQ(e.signal, 0);
            }
        }
    }
}

TEST(LcdSrcTest, EntryTextsFollowTheSurvey) {
    // One open entry, one WEP entry and two WPA entries. The masks on the last two are chosen to
    // give the texts listed in want.
    const ScanEntry entries[] = {
        Entry("Open", 10),
        Entry("Wep", 20, 1),
        Entry("Wpa2", 30, 1, 0x2, 0x10, 0x40),
        Entry("Mixed", 40, 1, 0x2, 0x14, 0x44),
    };
    TDisplayScanTable table;
    ASSERT_EQ(FillDisplayScanTable(entries, 4, table), 4);
    // Kind is 1 for the open network and 2 for each one with privacy set.
    struct Want {
        int kind;
        const char* encryption;
        const char* authentication;
    } want[] = {{1, "None", "Open System"},
                {2, "WEP", "Open System"},
                {2, "AES", "WPA2-PSK"},
                {2, "TKIP/AES", "WPA-PSK/WPA2-PSK"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.entries[i].kind, want[i].kind);
        EXPECT_EQ(table.entries[i].encryption, want[i].encryption);
        EXPECT_EQ(table.entries[i].authentication, want[i].authentication);
        EXPECT_EQ(table.entries[i].networkType, "Infrastructure");
        EXPECT_EQ(table.entries[i].channel, "6");
    }
    // The BSSID text is upper-case hex with colons. Its last byte, 14, is the signal 20 written in
    // hex.
    EXPECT_EQ(table.entries[1].bssid, "00:14:6C:2A:91:14");
    LinkInfo link;
    link.ssid = "Wep";
    std::memcpy(link.bssid, entries[1].bssid, 6);
    // An entry counts as linked when both the link's SSID and its BSSID match it, so another
    // access point of the same network does not.
    EXPECT_TRUE(EntryIsLinked(table.entries[1], link));
    link.bssid[5] ^= 1;  // another access point of that network
    EXPECT_FALSE(EntryIsLinked(table.entries[1], link));
}

TEST(LcdSrcTest, CaptionsCountersArrowsAndPictures) {
    // Captions of up to 17 characters pass unchanged. Longer ones keep their first 18 characters
    // and gain "...", so an 18-character caption grows rather than shrinks.
    EXPECT_EQ(RowCaption("ABCDEFGHIJKLMNOPQ"), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(RowCaption("ABCDEFGHIJKLMNOPQR"), "ABCDEFGHIJKLMNOPQR...");
    EXPECT_EQ(RowCaption("ABCDEFGHIJKLMNOPQRSTUVWXY"), "ABCDEFGHIJKLMNOPQR...");

    // The counter is the page number from 1 over the page count. The left arrow shows on any page
    // after the first and the right on any page before the last, so a single page shows neither.
    struct Paging {
        int page, pages;
        const char* counter;
        bool left, right;
    } paging[] = {{0, 1, "1/1", false, false},
                  {0, 2, "1/2", false, true},
                  {1, 2, "2/2", true, false},
                  {5, 20, "6/20", true, true},
                  {19, 20, "20/20", true, false}};
    for (const Paging& p : paging) {
        SCOPED_TRACE(p.counter);
        EXPECT_EQ(ScanCounterText(p.page, p.pages), p.counter);
        EXPECT_EQ(ArrowsFor(p.page, p.pages).left, p.left);
        EXPECT_EQ(ArrowsFor(p.page, p.pages).right, p.right);
    }

    // Signals map in bands of 20: 0 alone gives picture 0, 1 to 19 picture 1, and so on up to 80
    // to 100 for picture 5. Values outside 0 to 100 also give picture 5.
    const std::pair<int, const char*> signals[] = {
        {0, "sig2-0.png"},  {1, "sig2-1.png"},   {19, "sig2-1.png"}, {20, "sig2-2.png"},
        {39, "sig2-2.png"}, {40, "sig2-3.png"},  {60, "sig2-4.png"}, {79, "sig2-4.png"},
        {80, "sig2-5.png"}, {100, "sig2-5.png"}, {-1, "sig2-5.png"}, {255, "sig2-5.png"}};
    for (const auto& [percent, name] : signals)
        EXPECT_STREQ(ScanSignalPictureName(percent), name) << percent;
}

TEST(LcdSrcTest, KeyPageChecks) {
    // Each row is a key and its confirmation, whether the network uses WEP, whether the passphrase
    // box is ticked, the passphrase, and the expected verdict.
    struct Row {
        std::string key;
        std::string confirm;
        bool wep, ticked;
        const char* passphrase;
        bool accepted;
    } rows[] = {
        {"abcde", "abcde", true, false, "", true},
        {"abcdefghijklm", "abcdefghijklm", true, false, "", true},
        {"1A2B3C4D5E", "1A2B3C4D5E", true, false, "", true},
        {"0123456789abcdef0123456789", "0123456789abcdef0123456789", true, false, "", true},
        {"1A2B3C4D5G", "1A2B3C4D5G", true, false, "", false},  // not hex
        {"zzzzzzzzzzzzzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzzzzzzzzzzz", true, false, "", false},
        {"abcdefghijkl", "abcdefghijkl", true, false, "", false},  // 12
        {"", "", true, true, "secret", true},
        {"", "", true, true, "", false},  // an empty passphrase
        {"abcde", "ABCDE", true, false, "", false},
        {"1234567", "1234567", false, false, "", false},
        {"12345678", "12345678", false, false, "", true},
        {std::string(63, 'k'), std::string(63, 'k'), false, false, "", true},
        {std::string(64, 'k'), std::string(64, 'k'), false, false, "", false},
        {"", "", false, true, "secret", false},  // the box is WEP's only
    };
    // WEP keys are accepted at 5 or 13 characters of any kind, or at 10 or 26 hex digits. A ticked
    // box with WEP needs only a non-empty passphrase. WPA keys need 8 to 63 characters, and key
    // and confirmation must match exactly, case included.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key + (r.wep ? " wep" : " wpa") + (r.ticked ? " ticked" : ""));
        EXPECT_EQ(KeyPageKeyAccepted(r.key, r.confirm, r.wep, r.ticked, r.passphrase), r.accepted);
    }
}

TEST(LcdSrcTest, ManualPageChecks) {
    using C = ManualCheck;
    struct Row {
        const char* ssid;
        const char* encryption;
        bool ticked;
        const char* passphrase;
        const char* key;
        const char* confirm;
        C result;
    } rows[] = {
        {"", "None", false, "", "", "", C::kWrongSsid},
        {"Home", "None", false, "", "x", "y", C::kAccepted},  // no key with "None"
        {"Home", "None", true, "", "", "", C::kAccepted},
        {"Home", "WEP", true, "", "", "", C::kWrongKeyEmptied},
        {"Home", "WEP", true, "secret", "", "", C::kAccepted},
        {"Home", "WEP", false, "", "abcde", "abcdf", C::kWrongKeyEmptied},
        {"Home", "WEP", false, "", "", "", C::kWrongKey},
        {"Home", "WEP", false, "", "abcdef", "abcdef", C::kWrongKeyEmptied},
        {"Home", "WEP", false, "", "1A2B3C4D5X", "1A2B3C4D5X", C::kWrongKeyEmptied},
        {"Home", "WEP", false, "", "abcde", "abcde", C::kAccepted},
        {"Home", "AES", false, "", "short", "short", C::kWrongKey},
        {"Home", "TKIP", false, "", "longenough", "longenough", C::kAccepted},
        {"Home", "AES", true, "secret", "", "", C::kWrongKey},  // the box is WEP's only
    };
    // An empty SSID fails before anything else, and with "None" the key fields are not checked.
    // With WEP, an empty key gives kWrongKey. A mismatch, a bad length, a non-hex 10-character key
    // or a ticked box without a passphrase all give kWrongKeyEmptied. Other encryptions take the
    // WPA length rule and give kWrongKey, ticked box or not.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.encryption) + " " + r.key + "/" + r.confirm);
        EXPECT_EQ(CheckManualInput(r.ssid, r.encryption, r.ticked, r.passphrase, r.key, r.confirm),
                  r.result);
    }
}

TEST(LcdSrcTest, ChoicesBecomeProfileTexts) {
    // The length item follows the key length: 0 for 5 or 10 characters and 1 for 13 or 26. Only
    // the 5- and 13-character forms are ASCII.
    EXPECT_EQ(WepKeyFormFor(5).lengthItem, 0);
    EXPECT_TRUE(WepKeyFormFor(5).ascii);
    EXPECT_EQ(WepKeyFormFor(13).lengthItem, 1);
    EXPECT_TRUE(WepKeyFormFor(13).ascii);
    EXPECT_EQ(WepKeyFormFor(10).lengthItem, 0);
    EXPECT_FALSE(WepKeyFormFor(10).ascii);
    EXPECT_EQ(WepKeyFormFor(26).lengthItem, 1);
    EXPECT_FALSE(WepKeyFormFor(26).ascii);

    struct Texts {
        const char *auth, *enc, *authentication, *encryption;
    } texts[] = {{"Open", "None", "Open System", "None"}, {"Open", "WEP", "Open System", "WEP"},
                 {"Shared", "WEP", "Shared Key", "WEP"},  {"WPA", "TKIP", "WPA-PSK", "TKIP"},
                 {"WPA", "AES", "WPA-PSK", "AES"},        {"WPA2", "TKIP", "WPA2-PSK", "TKIP"},
                 {"WPA2", "AES", "WPA2-PSK", "AES"}};
    // "Open" becomes "Open System", "Shared" becomes "Shared Key", and WPA and WPA2 gain "-PSK",
    // while the encryption text passes unchanged.
    for (const Texts& t : texts) {
        const ManualProfileTexts got = ManualTextsFor(t.auth, t.enc);
        EXPECT_EQ(got.authentication, t.authentication) << t.auth << t.enc;
        EXPECT_EQ(got.encryption, t.encryption) << t.auth << t.enc;
    }

    // The reverse mapping gives item 0 for no encryption, 1 for WEP under either authentication, 2
    // for WPA-PSK, and 3 for WPA2-PSK or the mixed WPA/WPA2 entry.
    EXPECT_EQ(ManualAuthItemFor("Open System", "None"), 0);
    EXPECT_EQ(ManualAuthItemFor("Open System", "WEP"), 1);
    EXPECT_EQ(ManualAuthItemFor("Shared Key", "WEP"), 1);
    EXPECT_EQ(ManualAuthItemFor("WPA-PSK", "TKIP"), 2);
    EXPECT_EQ(ManualAuthItemFor("WPA2-PSK", "AES"), 3);
    EXPECT_EQ(ManualAuthItemFor("WPA-PSK/WPA2-PSK", "TKIP/AES"), 3);

    EXPECT_EQ(ManualAuthLayoutFor(1).encryptions, std::vector<std::string>{"WEP"});
    EXPECT_EQ(ManualAuthLayoutFor(3).chosen, 1);
    EXPECT_FALSE(ManualAuthLayoutFor(0).keyFields);

    // An entry whose parts are all 802.1x needs a login. A mix with a PSK part, or a plain open
    // entry, does not.
    EXPECT_TRUE(Needs8021xLogin("WPA2 802.1x"));
    EXPECT_TRUE(Needs8021xLogin("WPA 802.1x/WPA2 802.1x"));
    EXPECT_FALSE(Needs8021xLogin("WPA-PSK/WPA2 802.1x"));
    EXPECT_FALSE(Needs8021xLogin("Open System"));
}

TEST(LcdSrcTest, ProgressDotsRunFromOneToSix) {
    // Starting from the plain connecting text, each call adds a dot up to six. The call after six
    // dots goes back to one.
    std::string text = kConnectingText;
    std::vector<std::string> shown;
    for (int i = 0; i < 8; ++i) {
        text = NextStatusText(text);
        shown.push_back(text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Connecting.", "Connecting..", "Connecting...",
                                               "Connecting....", "Connecting.....",
                                               "Connecting......", "Connecting.", "Connecting.."}));
}

}  // namespace
