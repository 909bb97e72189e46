// The properties dialog's logic without its forms: hex conversions, channel
// items, the authentication lists, and the refusals of the record builder
// that the dialog cannot reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/NetworkpropertyLogic.h"
#include "platform/sim/sim_control.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the output with 0xEE before converting, so any byte HexToBytes leaves unwritten shows up;
// the empty-text row expecting zeros relies on this.
Bytes ToBytes(const std::string& text, int size, int leftAligned) {
    Bytes out(static_cast<std::size_t>(size), 0xEE);
    HexToBytes(text.data(), static_cast<int>(text.size()), out.data(), size, leftAligned);
    return out;
}

// Gives BytesToHex one byte more than the digits, all 'x', and checks that exactly that last byte
// became the terminator, so the conversion writes the digits plus one NUL and nothing beyond.
std::string ToHex(const Bytes& bytes, int digits, int reversed) {
    std::string out(static_cast<std::size_t>(digits) + 1, 'x');
    BytesToHex(bytes.data(), static_cast<int>(bytes.size()), out.data(), digits, reversed);
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

// Pairs are taken from the end of the text: "ABC" into 2 bytes reads "BC" as 0xBC for the last
// byte and the lone "A" as 0x0A before it; left-aligned stores the same bytes reversed, and text
// longer than the output keeps only its last pairs.
TEST(HexToBytesTest, ReadsPairsFromTheEnd) {
    struct Row {
        std::string text;
        int size;
        int left;
        Bytes expected;
    } rows[] = {
        {"ABC", 2, 0, {0x0A, 0xBC}},  // odd length: the leading digit is a byte
        {"ABC", 2, 1, {0xBC, 0x0A}},  // left-aligned: reversed
        {"1234567890", 5, 0, {0x12, 0x34, 0x56, 0x78, 0x90}},
        {"abcdef", 3, 0, {0xAB, 0xCD, 0xEF}},
        {"12", 3, 0, {0x00, 0x00, 0x12}},  // short text: zeros in front
        {"12", 3, 1, {0x12, 0x00, 0x00}},  //   or behind
        {"112233", 2, 0, {0x22, 0x33}},    // the output is used up
        {"", 2, 0, {0x00, 0x00}},          // cleared all the same
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " left " + std::to_string(row.left));
        EXPECT_EQ(ToBytes(row.text, row.size, row.left), row.expected);
    }
}

// Digits are right-aligned and zero-padded: {0x0A, 0xBC} into 6 digits gives "000ABC", the
// reversed flag reads {0xBC, 0x0A} back to front to the same text, and when digits run out the
// leading bytes are dropped.
TEST(BytesToHexTest, WritesRightAlignedUpperCase) {
    EXPECT_EQ(ToHex({0x0A, 0xBC}, 6, 0), "000ABC");
    EXPECT_EQ(ToHex({0xBC, 0x0A}, 6, 1), "000ABC");
    EXPECT_EQ(ToHex({0x12, 0x34, 0x56, 0x78, 0x90}, 10, 0), "1234567890");
    EXPECT_EQ(ToHex({0x12, 0x34, 0x56}, 4, 0), "3456");  // the digits are used up
    EXPECT_EQ(ToHex({0xAB}, 3, 0), "0AB");
    EXPECT_EQ(ToHex({}, 4, 0), "0000");
}

// "ABC" stored left-aligned becomes {0xBC, 0x0A}, which reads back as "0ABC" only when reversed as
// well.
TEST(BytesToHexTest, LeftAlignedBytesReadBackReversed) {
    const Bytes bytes = ToBytes("ABC", 2, 1);
    EXPECT_EQ(ToHex(bytes, 4, 1), "0ABC");
    EXPECT_EQ(ToHex(bytes, 4, 0), "BC0A");
}

// The expected frequencies follow 2407 + 5 × channel for 6 and 5000 + 5 × channel for 36 and 100;
// the number is padded to two characters before its space, hence two spaces after "6".
TEST(ChannelItemTest, NumberAndFrequency) {
    EXPECT_EQ(ChannelItemText(6), "6  (2437MHz)");
    EXPECT_EQ(ChannelItemText(36), "36 (5180MHz)");
    EXPECT_EQ(ChannelItemText(100), "100 (5500MHz)");
    for (int channel : {1, 6, 13, 14, 36, 100, 165}) {
        EXPECT_EQ(ChannelFromItem(ChannelItemText(channel)), channel);
    }
    // Texts that do not start with a number give 0.
    EXPECT_EQ(ChannelFromItem(""), 0);
    EXPECT_EQ(ChannelFromItem("(2412MHz)"), 0);
}

// Each row fills a view, asks for its index in one list and checks the encryption text afterwards:
// a combined "TKIP/AES" is resolved to one cipher, "AES" under "WPA2 802.1x" and "TKIP" under "WPA
// 802.1x", and an unknown authentication gives index 0 with the encryption left as it was.
TEST(AuthenticationListsTest, ViewSelectsByMeaningAndResolvesCombinedTexts) {
    struct Row {
        std::string authentication, encryption;
        bool adhoc;
        int expected;
        std::string encryptionAfter;
    } rows[] = {
        {"Open System", "None", false, 0, "None"},
        {"Open System", "WEP", false, 0, "WEP"},
        {"Shared Key", "WEP", false, 1, "WEP"},
        {"WPA-PSK", "TKIP", false, 2, "TKIP"},
        {"WPA2-PSK", "AES", false, 3, "AES"},
        {"WPA 802.1x", "TKIP", false, 4, "TKIP"},
        {"WPA2 802.1x", "AES", false, 5, "AES"},
        {"WPA-None", "TKIP", false, 2, "TKIP"},
        {"WPA-PSK/WPA2-PSK", "TKIP/AES", false, 2, "TKIP"},
        {"WPA 802.1x", "TKIP/AES", false, 4, "TKIP"},
        {"WPA2 802.1x", "TKIP/AES", false, 5, "AES"},
        {"WPA 802.1x/WPA2 802.1x", "TKIP/AES", false, 4, "TKIP"},
        {"WPA2-PSK", "TKIP/AES", false, 3, "AES"},
        {"Something", "", false, 0, ""},
        // The ad hoc list: "Open System", "WPA-None".
        {"WPA-None", "TKIP", true, 1, "TKIP"},
        {"WPA-PSK", "AES", true, 1, "AES"},
        {"Open System", "WEP", true, 0, "WEP"},
        {"Shared Key", "WEP", true, 0, "WEP"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.authentication + " / " + row.encryption);
        TProfileView view;
        view.authentication = row.authentication;
        view.encryption = row.encryption;
        const auto& items = row.adhoc ? AdhocAuthentications() : InfrastructureAuthentications();
        EXPECT_EQ(AuthenticationIndexFromView(view, items), row.expected);
        EXPECT_EQ(view.encryption, row.encryptionAfter);
    }
}

// Under ad hoc both PSK types become "WPA-None" and the 802.1x and shared-key types fall back to
// "Open System"; leaving ad hoc turns "WPA-None" into "WPA-PSK".
TEST(AuthenticationListsTest, NetworkTypeChangeKeepsTheMeaning) {
    struct Row {
        const char* from;
        bool adhoc;
        const char* to;
    } rows[] = {
        {"Open System", true, "Open System"},  {"Shared Key", true, "Open System"},
        {"WPA-PSK", true, "WPA-None"},         {"WPA2-PSK", true, "WPA-None"},
        {"WPA 802.1x", true, "Open System"},   {"WPA2 802.1x", true, "Open System"},
        {"WPA-None", true, "WPA-None"},        {"WPA-None", false, "WPA-PSK"},
        {"Open System", false, "Open System"}, {"Shared Key", false, "Shared Key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        EXPECT_EQ(AuthenticationForNetworkType(row.from, row.adhoc), row.to);
    }
}

class BuildRecordTest : public ::testing::Test {
protected:
    // Resets the simulated platform and the shared application state so each build starts from the
    // same globals.
    void SetUp() override {
        qz::sim::Reset();
        ResetAppStateForTest();
    }
};

// The 40-character SSID makes the hash step refuse; the record is pre-filled with 0x5A and must
// come back all zero, so a refused build leaves no partial key behind, and the exact refusal text
// is pinned.
TEST_F(BuildRecordTest, HashRefusalStopsTheBuildAndLeavesNoKey) {
    PropertiesInput in;
    in.name = "long";
    in.ssid = std::string(40, 'S');  // longer than an SSID can be
    in.authentication = "WPA2-PSK";
    in.encryption = "AES";
    in.keys = {std::string("correct horse"), std::string(), std::string(), std::string()};
    ProfileRecord record;
    std::memset(&record, 0x5A, sizeof record);
    const BuildOutcome outcome = BuildProfileRecord(in, record);
    ASSERT_TRUE(outcome.refusal);
    EXPECT_EQ(outcome.refusal->text,
              "STA mode passphrase length invalid:\nKey length can not be more than 63!");
    const ProfileRecord empty{};
    EXPECT_EQ(std::memcmp(&record, &empty, sizeof record), 0);
}

// Each ten-digit key text becomes five bytes in its own slot with length 5, e.g. "1A2B3C4D5E"
// fills slot 0 with 0x1A to 0x5E; empty texts leave length 0, and the rest of every 16-byte slot
// stays zero.
TEST_F(BuildRecordTest, WepKeysConvertEachFromItsOwnText) {
    PropertiesInput in;
    in.name = in.ssid = "Harbor-WEP";
    in.authentication = "Open System";
    in.encryption = "WEP";
    in.keyIndex = 2;
    in.keys = {std::string("1A2B3C4D5E"), std::string(), std::string("0102030405"), std::string()};
    ProfileRecord record;
    const BuildOutcome outcome = BuildProfileRecord(in, record);
    ASSERT_FALSE(outcome.refusal);
    EXPECT_EQ(record.keyIndex, 2);
    const std::uint16_t lengths[4] = {5, 0, 5, 0};
    const std::uint8_t key0[16] = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::uint8_t key2[16] = {1, 2, 3, 4, 5};
    const std::uint8_t none[16] = {};
    EXPECT_EQ(std::memcmp(record.wepKeyLength, lengths, sizeof lengths), 0);
    EXPECT_EQ(std::memcmp(record.wepKey[0], key0, 16), 0);
    EXPECT_EQ(std::memcmp(record.wepKey[1], none, 16), 0);
    EXPECT_EQ(std::memcmp(record.wepKey[2], key2, 16), 0);
    EXPECT_EQ(std::memcmp(record.wepKey[3], none, 16), 0);
}

}  // namespace
