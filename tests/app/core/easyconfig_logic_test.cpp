// The setup wizard's logic without its form: address groups, the TCP/IP and
// DNS texts, the number key filter and the profile view of a chosen network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/EasyconfigLogic.h"
#include "app/core/General.h"

namespace {

// Four empty texts, the state of a group whose fields were never typed into. The tests use it
// wherever a whole address is left blank.
const OctetTexts kEmpty{};

TEST(EasyconfigLogicTest, AddressGroups) {
    // Each row gives the four field texts, the group kind ReadOctetGroup should report and the
    // text it should leave behind. "kept" means the text was not written.
    struct Row {
        OctetTexts octets;
        OctetGroup group;
        const char* text;
    };
    // Valid groups come back as plain dotted numbers, so "010" and "001" lose their leading zeros
    // and give 10.1.0.9. An all-empty group writes an empty text. Any refused group, whether out
    // of range, partly empty or holding a non-digit, leaves the text untouched.
    const Row rows[] = {
        {{"192", "168", "1", "5"}, OctetGroup::Valid, "192.168.1.5"},
        {{"0", "0", "0", "0"}, OctetGroup::Valid, "0.0.0.0"},
        {{"255", "255", "255", "255"}, OctetGroup::Valid, "255.255.255.255"},
        {{"010", "001", "0", "9"}, OctetGroup::Valid, "10.1.0.9"},
        {{"", "", "", ""}, OctetGroup::Empty, ""},
        {{"192", "168", "1", "300"}, OctetGroup::Refused, "kept"},
        {{"256", "0", "0", "0"}, OctetGroup::Refused, "kept"},
        {{"192", "", "1", "5"}, OctetGroup::Refused, "kept"},  // partly empty
        {{"", "", "", "1"}, OctetGroup::Refused, "kept"},
        {{"1.2", "3", "4", "5"}, OctetGroup::Refused, "kept"},  // "." passes the key filter
        {{".", "1", "1", "1"}, OctetGroup::Refused, "kept"},
        {{"1", "2", "3", "-4"}, OctetGroup::Refused, "kept"},
    };
    for (const Row& row : rows) {
        // Seeding the text with "kept" is what shows that a refused group does not write it.
        std::string text = "kept";
        EXPECT_EQ(ReadOctetGroup(row.octets, text), row.group)
            << row.octets[0] << "|" << row.octets[1] << "|" << row.octets[2] << "|"
            << row.octets[3];
        EXPECT_EQ(text, row.text);
    }
    // CheckOctets works on the parsed numbers: each of the four must lie in 0 to 255, so 256 or -1
    // in any place refuses the whole address.
    EXPECT_TRUE(CheckOctets(0, 255, 7, 128));
    EXPECT_FALSE(CheckOctets(0, 256, 7, 128));
    EXPECT_FALSE(CheckOctets(-1, 0, 0, 0));
}

TEST(EasyconfigLogicTest, TcpIpTextsStopAtTheFirstRefusedGroup) {
    // The wizard texts are shared state, so the test starts from the reset values.
    ResetAppStateForTest();
    // With three valid groups and DHCP off, all three texts are written and the flag is stored as
    // 0.
    EXPECT_TRUE(StoreTcpIpTexts(false, {"192", "168", "1", "50"}, {"255", "255", "255", "0"},
                                {"192", "168", "1", "1"}));
    EXPECT_EQ(WizardDhcpMode, 0);
    EXPECT_EQ(WizardIpText, "192.168.1.50");
    EXPECT_EQ(WizardMaskText, "255.255.255.0");
    EXPECT_EQ(WizardGatewayText, "192.168.1.1");

    // All twelve empty: three empty texts, the DHCP flag as chosen.
    EXPECT_TRUE(StoreTcpIpTexts(true, kEmpty, kEmpty, kEmpty));
    EXPECT_EQ(WizardDhcpMode, 1);
    EXPECT_EQ(WizardIpText + WizardMaskText + WizardGatewayText, "");

    // A refused mask: the address before it is taken, the gateway is not.
    WizardGatewayText = "untouched";
    // The groups are taken in the order address, mask, gateway. The partly empty mask stops the
    // store there and the call returns false, so the address already written stays while the
    // gateway keeps the text set just above.
    EXPECT_FALSE(StoreTcpIpTexts(false, {"10", "0", "0", "2"}, {"255", "255", "", "0"},
                                 {"10", "0", "0", "1"}));
    EXPECT_EQ(WizardIpText, "10.0.0.2");
    EXPECT_EQ(WizardGatewayText, "untouched");
}

TEST(EasyconfigLogicTest, DnsTexts) {
    const OctetTexts first{"10", "0", "0", "1"};
    const OctetTexts second{"10", "0", "0", "2"};
    const OctetTexts bad{"10", "0", "0", "999"};
    // Each row gives the DNS choice, both server groups, whether StoreDnsText should accept them,
    // and the text expected afterwards.
    struct Row {
        const char* name;
        bool automatic;
        OctetTexts first, second;
        bool accepted;
        const char* text;  // WizardDnsText after it ("was" when refused)
    };
    const Row rows[] = {
        {"automatic", true, first, second, true, ""},
        {"none given", false, kEmpty, kEmpty, true, ""},
        {"first only", false, first, kEmpty, true, "10.0.0.1"},
        {"both", false, first, second, true, "10.0.0.1,10.0.0.2"},
        {"second only", false, kEmpty, second, true, "10.0.0.2"},
        {"both, the second with a bad octet", false, first, bad, false, "was"},
        {"both, the first with a bad octet", false, bad, second, false, "was"},
        {"first only, bad", false, bad, kEmpty, false, "was"},
        {"second only, partly empty", false, kEmpty, {"10", "", "0", "2"}, false, "was"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset per row so no row sees the DNS text or flag of the one before.
        ResetAppStateForTest();
        WizardDnsText = "was";
        EXPECT_EQ(StoreDnsText(row.automatic, row.first, row.second), row.accepted);
        EXPECT_EQ(WizardDnsText, row.text);
        // The automatic flag is stored as 0 or 1 whether or not the groups are accepted.
        EXPECT_EQ(WizardDnsAuto, row.automatic ? 1 : 0);
    }
}

TEST(EasyconfigLogicTest, NumberKeyFilter) {
    // Tries every byte value. The filter drops ASCII letters and every byte from 0x80 up, and lets
    // digits, punctuation and control bytes through.
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(NumberEditDropsKey(static_cast<unsigned char>(c)), letter || c >= 0x80) << c;
    }
}

TEST(EasyconfigLogicTest, ChosenRowIntoTheProfileView) {
    TProfileView view;
    // The sub-items are read by position: SSID, channel, encryption, authentication, signal,
    // network type, BSSID, rates and mode. The rows here must keep that order.
    WizardRowToView({"Home", "6", "TKIP/AES", "WPA-PSK/WPA2-PSK", "76%", "Infrastructure",
                     "00:11:22:33:44:55", "1M(Basic)", "N,G"},
                    view);
    EXPECT_EQ(view.ssid, "Home");
    EXPECT_EQ(view.channel, "6");
    EXPECT_EQ(view.encryption, "TKIP/AES");
    EXPECT_EQ(view.authentication, "WPA-PSK/WPA2-PSK");
    EXPECT_EQ(view.signal, "76%");
    EXPECT_EQ(view.networkType, "Infrastructure");
    EXPECT_EQ(view.bssid, "00:11:22:33:44:55");
    EXPECT_EQ(view.rates, "1M(Basic)");
    EXPECT_EQ(view.mode, "N,G");

    // A network without a mode has a sub-item fewer: no mode, not the last one.
    WizardRowToView(
        {"Cafe", "1", "None", "Open System", "40%", "Infrastructure", "00:11:22:33:44:66", "54M"},
        view);
    // With only eight sub-items the mode is emptied rather than keeping the value from the first
    // row.
    EXPECT_EQ(view.ssid, "Cafe");
    EXPECT_EQ(view.rates, "54M");
    EXPECT_EQ(view.mode, "");
}

TEST(EasyconfigLogicTest, NewIbssView) {
    // The view is filled with values unlike the IBSS defaults and its key buffers with 0x5A bytes,
    // so every field the call resets shows up as changed.
    TProfileView view;
    view.ssid = "Old";
    view.networkType = "Infrastructure";
    view.keyIndex = 3;
    std::memset(view.keyBuffers, 0x5A, sizeof view.keyBuffers);
    NewIbssView(view);
    EXPECT_EQ(view.networkType, "IBSS");
    EXPECT_EQ(view.ssid, "");
    EXPECT_EQ(view.channel, "1");
    EXPECT_EQ(view.keyIndex, 1);
    EXPECT_EQ(view.authentication, "Open System");
    EXPECT_EQ(view.encryption, "None");
    // A freshly constructed view is the reference the key buffers must be cleared back to.
    const TProfileView zero;
    EXPECT_EQ(std::memcmp(view.keyBuffers, zero.keyBuffers, sizeof zero.keyBuffers), 0);
}

}  // namespace
