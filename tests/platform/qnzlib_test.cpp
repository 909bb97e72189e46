// The driver-access library over the simulated adapter, driven as the
// program drives it, on the virtual clock.
#include "platform/qnzlib/qnzlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/addrlib/addrlib.h"
#include "platform/clock/clock.h"
#include "platform/iphelper/iphelper.h"
#include "platform/registry/registry.h"
#include "platform/sim/sim_control.h"
#include "platform/sim/simnet.h"
#include "sim_apply.h"
#include "tests/support/private_env.h"

namespace {

using qz::VirtualClock;
using namespace simtest;
namespace sim = qz::sim;

// A small air with one network of every kind the table needs.
const char kAir[] = R"({
  "adapters": [{"name": "Test Adapter", "guid": "{11111111-2222-3333-4444-555555555555}",
                "mac": "00:1D:0F:00:00:01",
                "channels": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 36, 44],
                "driverVersion": "9.9.9", "channelPlan": 3}],
  "networks": [
    {"ssid": "OpenNet", "bssid": "00:00:00:00:01:01", "channel": 1, "signal": 64,
     "gateway": "10.0.1.1", "internet": true},
    {"ssid": "Wep64", "bssid": "00:00:00:00:01:02", "channel": 6, "signal": 70,
     "security": "wep", "wepKeys": ["1A2B3C4D5E"]},
    {"ssid": "Wep128", "bssid": "00:00:00:00:01:03", "channel": 4, "signal": 45,
     "security": "wep", "wepKeys": [null, "0123456789ABCDEF0123456789"], "wepKeyIndex": 1},
    {"ssid": "WpaTkip", "bssid": "00:00:00:00:01:04", "channel": 11, "signal": 82,
     "security": "wpa-psk", "passphrase": "sunflower42", "gateway": "192.168.1.1",
     "internet": true, "rttMs": 35},
    {"ssid": "Wpa2Aes", "bssid": "00:00:00:00:01:05", "channel": 36, "signal": 58, "mode": "n5",
     "security": "wpa2-psk", "passphrase": "correct horse battery", "gateway": "192.168.50.1"},
    {"ssid": "HexNet", "bssid": "00:00:00:00:01:06", "channel": 2, "signal": 50,
     "security": "wpa2-psk",
     "psk": "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"},
    {"ssid": "Corp", "bssid": "00:00:00:00:01:07", "channel": 44, "signal": 67,
     "security": "wpa2-eap", "identities": [{"identity": "alice", "password": "wonderland"},
                                             {"identity": "bob", "certificate": "MY\\bob"}]},
    {"ssid": "Corp1x", "bssid": "00:00:00:00:01:08", "channel": 9, "signal": 60,
     "security": "8021x-wep", "identities": [{"identity": "alice", "password": "wonderland"}]},
    {"ssid": "Party", "bssid": "02:00:00:00:01:09", "channel": 3, "signal": 40, "type": "ibss"},
    {"ssid": "SecretParty", "bssid": "02:00:00:00:01:0A", "channel": 5, "signal": 41,
     "type": "ibss", "security": "wpa-none", "passphrase": "letmein123"},
    {"ssid": "NoDhcp", "bssid": "00:00:00:00:01:0B", "channel": 7, "signal": 30, "dhcp": false}
  ],
  "timing": {"associateMs": 1000, "dhcpMs": 1500, "autoIpMs": 4000}
})";

// Each case starts from a reset registry and simulator with kAir loaded and the single adapter
// listed, chosen as default and initialised. The long call log is kept. Virtual time passes only
// when a case calls clock_.RunFor.
class QnzlibTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The IP helper asks the registry whether the user may release.
        qz::reg::ResetForTest();
        sim::Reset();
        sim::KeepLongCallLog();  // the cases read the driver calls
        // A failed load reports the simulator's parse error next to the failed assertion.
        ASSERT_TRUE(sim::LoadAirText(kAir, "test air")) << sim::LastAirError();
        AdapterList list;
        // Listing returns 1 for the one adapter in the air. Choosing index 0 and initialising both
        // expect 1 for success.
        ASSERT_EQ(QZ_GetAdapterList(&list, 0), 1);
        ASSERT_EQ(QZ_SetDefaultAdapterIndex(0), 1);
        ASSERT_EQ(QZ_Initialize(0), 1);
    }

    // The registry is reset again so values written during one case do not carry into the next.
    void TearDown() override { qz::reg::ResetForTest(); }

    qz::test::PrivateEnvironment env_;
    // The air's timings (associate 1000 ms, DHCP 1500 ms, link-local 4000 ms) elapse only through
    // RunFor on this clock.
    VirtualClock clock_;
};

// Builds a WEP key set with one key in the given slot, and that slot as the default. For example,
// Wep("0123456789ABCDEF0123456789", 1) puts 13 bytes in keys[1] and sets index to 1. The other
// slots stay as default-constructed.
WepKeys Wep(const std::string& hex, std::uint32_t index = 0) {
    WepKeys k;
    k.keys[index] = Hex(hex);
    k.index = index;
    return k;
}

// Pins the byte layout of the records the library fills, and checks that no call writes past them.
TEST_F(QnzlibTest, RecordLayoutsAndBufferBounds) {
    EXPECT_EQ(offsetof(AdapterList, names), 4u);
    EXPECT_EQ(offsetof(AdapterList, state), 10004u);
    EXPECT_EQ(sizeof(ScanEntry), 324u);
    EXPECT_EQ(offsetof(ScanEntry, bssid), 34u);
    EXPECT_EQ(offsetof(ScanEntry, rates), 44u);
    EXPECT_EQ(offsetof(ScanEntry, flags), 300u);
    EXPECT_EQ(offsetof(ScanEntry, keyMgmtMask), 312u);
    EXPECT_EQ(offsetof(ScanEntry, mode), 316u);
    EXPECT_EQ(offsetof(IpInformation, ip), 0u);
    EXPECT_EQ(offsetof(IpInformation, gateway), 20u);
    EXPECT_EQ(offsetof(IpInformation, mask), 40u);

    // The adapter list fills 10005 bytes and not one more.
    std::vector<unsigned char> raw(sizeof(AdapterList) + 8, 0xA5);
    // The buffer is eight bytes larger than the record and prefilled with 0xA5. The name lands at
    // offset 4 and the state byte at 10004 reads 0 for an enabled adapter. Every byte from
    // QZ_ADAPTER_LIST_BYTES on must still hold 0xA5.
    ASSERT_EQ(QZ_GetAdapterList(reinterpret_cast<AdapterList*>(raw.data()), 0), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw.data() + 4), "Test Adapter");
    EXPECT_EQ(raw[10004], 0);
    for (std::size_t i = QZ_ADAPTER_LIST_BYTES; i < raw.size(); ++i)
        EXPECT_EQ(raw[i], 0xA5);

    // Texts stop at their documented sizes.
    char ssid[QZ_SSID_SIZE + 4];
    std::memset(ssid, 0x7E, sizeof ssid);
    // A 40-character SSID is cut to 32 characters. The byte at index QZ_SSID_SIZE keeps 0x7E, so
    // the read writes nothing beyond its documented size.
    QZ_SetSSID("0123456789012345678901234567890123456789");
    QZ_GetSSID(ssid);
    EXPECT_EQ(std::strlen(ssid), 32u);
    EXPECT_EQ(ssid[QZ_SSID_SIZE], 0x7E);

    // The address record: three texts at 0, 20 and 40.
    ApplyOpen("OpenNet");
    // 2500 ms is association (1000) plus DHCP (1500), the earliest moment OpenNet's address
    // exists.
    clock_.RunFor(2500);
    unsigned char mac[6];
    QZ_GetMacAddress(mac);
    unsigned char rec[60];
    // The 60-byte record holds three 20-byte texts. The address must start with the "10.0.1."
    // prefix of OpenNet's gateway.
    ASSERT_EQ(GetIpInformation(mac, reinterpret_cast<IpInformation*>(rec)), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec)).rfind("10.0.1.", 0), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + 20), "10.0.1.1");
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + 40), "255.255.255.0");
}

// One case of the security table. state and media are what ReadLink reports after ten virtual
// seconds. address is how the simulated link got its IP, or None when it has none.
struct Row {
    const char* name;
    std::function<void()> apply;
    std::uint32_t state;  // link state after ten seconds
    bool media;
    sim::AddressSource address;
};

TEST_F(QnzlibTest, SecurityKindsWithRightAndWrongCredentials) {
    using A = sim::AddressSource;
    // Each variant below copies the accepted PEAP or TLS profile and changes exactly one field, so
    // each row tests that single mismatch.
    const Eap peap{1, true, 10, "alice", "wonderland", "", true, "alice"};
    Eap wrongPassword = peap;
    wrongPassword.password = "rabbit";
    Eap stranger = peap;
    stranger.identity = "mallory";
    Eap no8021x = peap;
    no8021x.dot1x = false;
    Eap wpaOnWpa2 = peap;
    wpaOnWpa2.kind = 0;
    const Eap tls{1, true, 3, "bob", "", "MY\\bob", true, ""};
    Eap tlsOtherCert = tls;
    tlsOtherCert.certificate = "MY\\eve";
    const Eap dynamicWep{2, false, 4, "alice", "wonderland", "", true, ""};

    // Read together, the rows show several rules. A wrong WEP key under open authentication still
    // links and falls back to a link-local address, while under shared-key authentication it gives
    // no link. Every WPA or 802.1x mismatch leaves no link. Ad hoc rows report state 2 with or
    // without a peer, but media only when one is present.
    const std::vector<Row> rows = {
        {"open", [] { ApplyOpen("OpenNet"); }, 1, true, A::Dhcp},
        {"open network, privacy on", [] { ApplyWep("OpenNet", false, Wep("1A2B3C4D5E")); }, 0,
         false, A::None},
        {"WEP64 open auth, right key", [] { ApplyWep("Wep64", false, Wep("1A2B3C4D5E")); }, 1, true,
         A::Dhcp},
        {"WEP64 open auth, wrong key", [] { ApplyWep("Wep64", false, Wep("FFFFFFFFFF")); }, 1, true,
         A::AutoIp},
        {"WEP64 shared, right key", [] { ApplyWep("Wep64", true, Wep("1A2B3C4D5E")); }, 1, true,
         A::Dhcp},
        {"WEP64 shared, wrong key", [] { ApplyWep("Wep64", true, Wep("FFFFFFFFFF")); }, 0, false,
         A::None},
        {"WEP64, privacy off", [] { ApplyOpen("Wep64"); }, 0, false, A::None},
        {"WEP128 shared, right key",
         [] { ApplyWep("Wep128", true, Wep("0123456789ABCDEF0123456789", 1)); }, 1, true, A::Dhcp},
        {"WEP128 shared, right key at the wrong index",
         [] { ApplyWep("Wep128", true, Wep("0123456789ABCDEF0123456789", 0)); }, 0, false, A::None},
        {"WEP128 open auth, right key",
         [] { ApplyWep("Wep128", false, Wep("0123456789ABCDEF0123456789", 1)); }, 1, true, A::Dhcp},
        {"WPA-PSK TKIP, right passphrase",
         [] { ApplyWpaPsk("WpaTkip", false, false, "sunflower42"); }, 1, true, A::Dhcp},
        {"WPA-PSK TKIP, wrong passphrase",
         [] { ApplyWpaPsk("WpaTkip", false, false, "sunflower43"); }, 0, false, A::None},
        {"WPA-PSK with AES on a TKIP network",
         [] { ApplyWpaPsk("WpaTkip", false, true, "sunflower42"); }, 0, false, A::None},
        {"WPA2-PSK AES, right passphrase",
         [] { ApplyWpaPsk("Wpa2Aes", true, true, "correct horse battery"); }, 1, true, A::Dhcp},
        {"WPA2-PSK AES, wrong passphrase",
         [] { ApplyWpaPsk("Wpa2Aes", true, true, "correct horse"); }, 0, false, A::None},
        {"WPA profile on a WPA2 network",
         [] { ApplyWpaPsk("Wpa2Aes", false, true, "correct horse battery"); }, 0, false, A::None},
        {"64-hex-digit PMK, right",
         [] {
             // These are the same 64 digits as HexNet's psk in the air, and also the second
             // QZ_PasswordHash output checked below. The next row changes only the first digit.
             ApplyWpaPsk("HexNet", true, true,
                         "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af");
         },
         1, true, A::Dhcp},
        {"64-hex-digit PMK, wrong",
         [] {
             ApplyWpaPsk("HexNet", true, true,
                         "1dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af");
         },
         0, false, A::None},
        {"802.1x PEAP, accepted identity", [&] { ApplyEap("Corp", peap); }, 1, true, A::Dhcp},
        {"802.1x PEAP, wrong password", [&] { ApplyEap("Corp", wrongPassword); }, 0, false,
         A::None},
        {"802.1x PEAP, unknown identity", [&] { ApplyEap("Corp", stranger); }, 0, false, A::None},
        {"802.1x with the 802.1x status off", [&] { ApplyEap("Corp", no8021x); }, 0, false,
         A::None},
        {"802.1x WPA on a WPA2 network", [&] { ApplyEap("Corp", wpaOnWpa2); }, 0, false, A::None},
        {"802.1x TLS, accepted certificate", [&] { ApplyEap("Corp", tls); }, 1, true, A::Dhcp},
        {"802.1x TLS, other certificate", [&] { ApplyEap("Corp", tlsOtherCert); }, 0, false,
         A::None},
        {"802.1x dynamic WEP", [&] { ApplyEap("Corp1x", dynamicWep); }, 1, true, A::Dhcp},
        {"ad hoc, peer in the air", [] { ApplyOpen("Party", false, 3); }, 2, true, A::AutoIp},
        {"ad hoc, nobody there", [] { ApplyOpen("Lonely", false, 6); }, 2, false, A::None},
        {"ad hoc WPA-None, right key", [] { ApplyWpaNone("SecretParty", false, "letmein123", 5); },
         2, true, A::AutoIp},
        {"ad hoc WPA-None, wrong key", [] { ApplyWpaNone("SecretParty", false, "letmein124", 5); },
         2, false, A::None},
        {"no DHCP server", [] { ApplyOpen("NoDhcp"); }, 1, true, A::AutoIp},
    };
    // Each row begins with QZ_Disassociate so the previous row's association wish does not carry
    // over. Ten seconds then covers association, DHCP at 2500 ms and link-local fallback at 5000
    // ms.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QZ_Disassociate();
        row.apply();
        clock_.RunFor(10000);
        const LinkState l = ReadLink();
        EXPECT_EQ(l.state, row.state);
        EXPECT_EQ(l.media, row.media);
        EXPECT_EQ(sim::Link().addressSource, row.address);
        // Infrastructure links report type 1 and the SSID the simulator last received. Ad hoc
        // links report type 0. With no link the SSID reads empty.
        if (row.state == 1) {
            EXPECT_EQ(l.type, 1u);
            EXPECT_EQ(l.ssid, sim::LastSettings().ssid);
        }
        if (row.state == 2) {
            EXPECT_EQ(l.type, 0u);
        }
        if (row.state == 0) {
            EXPECT_EQ(l.ssid, "");
        }
    }
}

TEST_F(QnzlibTest, LinkThenAddressInSimulatedTime) {
    // Steps one millisecond around each deadline. At 999 ms there is no link and at 1000 ms the
    // link is up. The address stays absent until 1000 + 1500 = 2500 ms.
    const qz::Millis t0 = clock_.Now();
    ApplyWpaPsk("WpaTkip", false, false, "sunflower42");
    unsigned char mac[6];
    QZ_GetMacAddress(mac);
    IpInformation info;
    // Filled with 0x5A so the test can show GetIpInformation leaves the record untouched whenever
    // it returns 0.
    std::memset(&info, 0x5A, sizeof info);

    clock_.RunFor(999);
    EXPECT_EQ(ReadLink().state, 0u);
    clock_.RunFor(1);
    EXPECT_EQ(clock_.Now() - t0, 1000);
    EXPECT_EQ(ReadLink().state, 1u);
    EXPECT_TRUE(ReadLink().media);
    // The link is up but DHCP is still running, so the call returns 0 and ip[0] still holds 0x5A.
    EXPECT_EQ(GetIpInformation(mac, &info), 0);
    EXPECT_EQ(static_cast<unsigned char>(info.ip[0]), 0x5A) << "untouched without an address";

    clock_.RunFor(1499);
    EXPECT_EQ(GetIpInformation(mac, &info), 0);
    clock_.RunFor(1);
    ASSERT_EQ(GetIpInformation(mac, &info), 1);
    const std::string ip = info.ip;
    EXPECT_EQ(ip.rfind("192.168.1.", 0), 0u) << ip;
    EXPECT_STREQ(info.gateway, "192.168.1.1");
    EXPECT_STREQ(info.mask, "255.255.255.0");

    // Another MAC gets no answer.
    unsigned char other[6] = {0, 1, 2, 3, 4, 5};
    // The address is looked up by MAC, so a MAC other than the adapter's gets 0.
    EXPECT_EQ(GetIpInformation(other, &info), 0);

    // Without DHCP a link-local address comes after the DHCP wait.
    QZ_Disassociate();
    ApplyOpen("NoDhcp");
    clock_.RunFor(1000 + 3999);
    EXPECT_EQ(GetIpInformation(mac, &info), 0);
    clock_.RunFor(1);
    ASSERT_EQ(GetIpInformation(mac, &info), 1);
    EXPECT_EQ(std::string(info.ip).rfind("169.254.", 0), 0u);
    EXPECT_STREQ(info.gateway, "");
    EXPECT_STREQ(info.mask, "255.255.0.0");
}

// Only a setting whose value actually changes drops the link. Re-sending identical values leaves
// it up.
TEST_F(QnzlibTest, ChangedSettingDropsTheLinkAndIdenticalResendsDoNot) {
    ApplyWpaPsk("Wpa2Aes", true, true, "correct horse battery");
    clock_.RunFor(5000);
    ASSERT_EQ(ReadLink().state, 1u);

    // The security thread re-sends the same block: the link stays.
    SendBlock(4, 6, nullptr, nullptr);
    QZ_Set802_1xStatus(0);
    EXPECT_EQ(ReadLink().state, 1u);

    // A different encryption status drops link, media and address at once, without any clock
    // advance.
    QZ_SetEncryptionStatus(4);
    EXPECT_EQ(ReadLink().state, 0u);
    EXPECT_FALSE(ReadLink().media);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::None);

    // Setting it back lets the adapter associate again, a second later.
    QZ_SetEncryptionStatus(6);
    clock_.RunFor(999);
    EXPECT_EQ(ReadLink().state, 0u);
    clock_.RunFor(1);
    EXPECT_EQ(ReadLink().state, 1u);

    // A BSSID of another access point, and the network leaving the air.
    const unsigned char elsewhere[6] = {0, 0, 0, 0, 9, 9};
    // A BSSID that no access point in the air has drops the current link immediately.
    QZ_SetBSSID(elsewhere);
    EXPECT_EQ(ReadLink().state, 0u);
    QZ_SetSSID("Wpa2Aes");  // the BSSID holds for the association it precedes
    clock_.RunFor(1000);
    EXPECT_EQ(ReadLink().state, 0u);
    QZ_SetSSID("Wpa2Aes");  // and not for the next one
    clock_.RunFor(1000);
    EXPECT_EQ(ReadLink().state, 1u);
    // ChangeAir takes effect at once: removing the network ends the link without any RunFor.
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        std::erase_if(air.networks, [](const sim::Network& n) { return n.ssid == "Wpa2Aes"; });
    }));
    EXPECT_EQ(ReadLink().state, 0u);

    // A link to a WEP network drops with another key at the default index.
    ApplyWep("Wep64", true, Wep("1A2B3C4D5E"));
    clock_.RunFor(1000);
    ASSERT_EQ(ReadLink().state, 1u);
    const auto other = Hex("0000000000");
    // Slot 0 is the default that Wep() set. Writing a different 5-byte key there drops the
    // shared-key link immediately.
    QZ_SetWEPKey(0, 5, other.data());
    EXPECT_EQ(ReadLink().state, 0u);
}

// Two access points share the SSID OpenNet. With no BSSID set, the adapter joins the stronger one
// (signal 90 against 64). A BSSID set before the SSID picks the weaker one by name.
TEST_F(QnzlibTest, BssidSelectsTheAccessPointAndDisassociateEndsTheWish) {
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        // The copy differs from the original OpenNet only in its BSSID and signal.
        sim::Network second = air.networks[0];
        second.bssid = {0, 0, 0, 0, 2, 1};
        second.signal = 90;
        air.networks.push_back(second);
    }));
    ApplyOpen("OpenNet");
    clock_.RunFor(1000);
    EXPECT_EQ(sim::Link().bssid, (sim::Mac{0, 0, 0, 0, 2, 1})) << "the stronger one";

    BeginApply("OpenNet", true, false, 99);
    const unsigned char first[6] = {0, 0, 0, 0, 1, 1};
    // The BSSID is set before the SSID because it applies only to the association that the SSID
    // call starts.
    QZ_SetBSSID(first);
    QZ_SetPrivacy(0, 64);
    QZ_SetSSID("OpenNet");
    clock_.RunFor(1000);
    EXPECT_EQ(sim::Link().bssid, (sim::Mac{0, 0, 0, 0, 1, 1}));

    // After QZ_Disassociate there is still no link five seconds later, yet the SSID stays
    // readable.
    QZ_Disassociate();
    clock_.RunFor(5000);
    EXPECT_EQ(ReadLink().state, 0u);
    char ssid[QZ_SSID_SIZE];
    QZ_GetSSID(ssid);
    EXPECT_STREQ(ssid, "OpenNet") << "kept for a later re-association";
}

// An ad hoc network with no peer reports state 2 but no media. Channel 6 reads back as 2437 MHz.
TEST_F(QnzlibTest, AdHocPeerArrivingAndLeaving) {
    ApplyOpen("Lonely", false, 6);
    clock_.RunFor(1000);
    EXPECT_EQ(ReadLink().state, 2u);
    EXPECT_FALSE(ReadLink().media);
    int channel = 0, mhz = 0;
    QZ_GetStatusChannelInfo(&channel, &mhz);
    EXPECT_EQ(channel, 6);
    EXPECT_EQ(mhz, 2437);

    // A peer with the same SSID on the same channel sets media at once. Removing it clears media
    // while the state stays 2.
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        sim::Network peer;
        peer.ssid = "Lonely";
        peer.bssid = {2, 0, 0, 0, 3, 3};
        peer.channel = 6;
        peer.type = sim::NetworkType::Ibss;
        peer.dhcp = false;
        air.networks.push_back(peer);
    }));
    EXPECT_TRUE(ReadLink().media);
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) { air.networks.pop_back(); }));
    EXPECT_EQ(ReadLink().state, 2u);
    EXPECT_FALSE(ReadLink().media);
}

TEST_F(QnzlibTest, StatusReadings) {
    ApplyWpaPsk("WpaTkip", false, false, "sunflower42");
    clock_.RunFor(10000);
    int signal = 0, quality = 0;
    // The signal equals the network's configured 82, and quality falls within 1 to 100.
    QZ_GetStatusSignalInfo(&signal, &quality);
    EXPECT_EQ(signal, 82);
    EXPECT_GT(quality, 0);
    EXPECT_LE(quality, 100);
    // The rate divided by 5000 equals 108, the same value as the top entry (rates[11]) of
    // WpaTkip's survey rate list below.
    EXPECT_EQ(QZ_GetStatusDynamicRate() / 5000, 108u) << "54 Mbps";
    // Both start at 9 so that a reading of 4 proves each output was written.
    std::uint32_t enc = 9, auth = 9;
    QZ_GetStatusSecurityInfo(&enc, &auth);
    EXPECT_EQ(enc, 4u);
    EXPECT_EQ(auth, 4u) << "WPA-PSK as the adapter numbers it";

    unsigned char channels[QZ_CHANNEL_LIST_SIZE];
    // The 13 configured channels come back in their configured order, ending with 44. The channel
    // plan and driver version are the adapter's values from kAir.
    ASSERT_EQ(QZ_GetChannelList(channels), 13);
    EXPECT_EQ(channels[12], 44);
    EXPECT_EQ(QZ_GetStatusPermanentChannelSet(), 3);
    char version[QZ_DRIVER_INFO_SIZE], date[QZ_DRIVER_INFO_SIZE];
    QZ_GetStatusDriverInfo(version, date);
    EXPECT_STREQ(version, "9.9.9");
    char mac[QZ_MAC_TEXT_SIZE];
    QZ_GetMacAddressString(mac);
    EXPECT_STREQ(mac, "00:1D:0F:00:00:01");
    EXPECT_GT(std::strlen(QZ_GetNicGuid()), 10u);

    // Ten linked seconds add exactly 120 transmitted frames, and received bytes grow. After
    // disassociation the counters stay put.
    QzStatistics a{}, b{};
    QZ_GetStatistics(&a);
    clock_.RunFor(10000);
    QZ_GetStatistics(&b);
    EXPECT_EQ(b.txFrames - a.txFrames, 120u);
    EXPECT_GT(b.rxBytes, a.rxBytes);
    QZ_Disassociate();
    clock_.RunFor(10000);
    QzStatistics c{};
    QZ_GetStatistics(&c);
    EXPECT_EQ(c.txFrames, b.txFrames) << "no traffic without a link";

    // Link-down readings.
    QZ_GetStatusSignalInfo(&signal, &quality);
    EXPECT_EQ(signal, 0);
    EXPECT_EQ(QZ_GetStatusDynamicRate(), 0u);
}

TEST_F(QnzlibTest, UnplugReplugAndDisable) {
    ApplyOpen("OpenNet");
    clock_.RunFor(1000);
    ASSERT_EQ(ReadLink().state, 1u);
    EXPECT_EQ(QZ_IsUnplug(), 0);

    // While unplugged, listing returns 0, Initialize fails and the link is gone.
    sim::Unplug();
    AdapterList list;
    EXPECT_EQ(QZ_GetAdapterList(&list, 0), 0);
    EXPECT_NE(QZ_IsUnplug(), 0);
    EXPECT_EQ(QZ_Initialize(0), 0);
    EXPECT_EQ(ReadLink().state, 0u);

    sim::Replug();
    ASSERT_EQ(QZ_GetAdapterList(&list, 0), 1);
    EXPECT_STREQ(list.names[0], "Test Adapter");
    // QZ_IsUnplug stays nonzero after replugging until a successful Initialize clears it. The
    // replugged adapter does not reassociate on its own.
    EXPECT_NE(QZ_IsUnplug(), 0) << "latched until initialised";
    EXPECT_EQ(QZ_Initialize(0), 1);
    EXPECT_EQ(QZ_IsUnplug(), 0);
    clock_.RunFor(5000);
    EXPECT_EQ(ReadLink().state, 0u) << "a re-plugged adapter starts afresh";

    // Disabled in the device manager through the driver call.
    ApplyOpen("OpenNet");
    clock_.RunFor(1000);
    const std::string guid = QZ_GetNicGuid();
    // A state of 0 disables the adapter by GUID. The state byte at offset 10004 then reads 1, and
    // both Initialize and the survey return 0.
    EXPECT_EQ(QZ_NicChangeState(guid.c_str(), 0), 1);
    ASSERT_EQ(QZ_GetAdapterList(&list, 0), 1);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&list)[10004], 1);
    EXPECT_EQ(QZ_Initialize(0), 0);
    EXPECT_EQ(ReadLink().state, 0u);
    ScanEntry entries[QZ_MAX_SURVEY];
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 0);
    // An unknown GUID is refused with 0. Enabling the real GUID brings back state 0 and a working
    // Initialize.
    EXPECT_EQ(QZ_NicChangeState("{00000000-0000-0000-0000-000000000000}", 1), 0);
    EXPECT_EQ(QZ_NicChangeState(guid.c_str(), 1), 1);
    QZ_GetAdapterList(&list, 0);
    EXPECT_EQ(list.state, 0);
    EXPECT_EQ(QZ_Initialize(0), 1);

    // And by the control, as a user in the device manager.
    sim::SetDisabledInDeviceManager(0, true);
    QZ_GetAdapterList(&list, 0);
    EXPECT_EQ(list.state, 1);
    sim::SetDisabledInDeviceManager(0, false);
    EXPECT_EQ(QZ_Initialize(0), 1);
}

TEST_F(QnzlibTest, RadioOffEmptiesTheSurveyAndDropsTheLink) {
    ApplyOpen("OpenNet");
    clock_.RunFor(1000);
    ASSERT_EQ(ReadLink().state, 1u);
    ScanEntry entries[QZ_MAX_SURVEY];
    EXPECT_GT(QZ_SiteSurveyEx(entries, 0), 0);

    // With the radio off the survey is empty and the link drops, staying down through five more
    // seconds.
    QZ_SetRadioOff(1);
    EXPECT_EQ(QZ_SiteSurveyEx(entries, 0), 0);
    EXPECT_EQ(ReadLink().state, 0u);
    clock_.RunFor(5000);
    EXPECT_EQ(ReadLink().state, 0u);

    // Radio on: the adapter goes after the SSID it still wants.
    QZ_SetRadioOff(0);
    // Once the radio is back on, the survey returns and the still-set SSID relinks after the usual
    // 1000 ms.
    EXPECT_GT(QZ_SiteSurveyEx(entries, 0), 0);
    clock_.RunFor(1000);
    EXPECT_EQ(ReadLink().state, 1u);
}

TEST_F(QnzlibTest, SurveyEncodingAndTheHundredCap) {
    ScanEntry entries[QZ_MAX_SURVEY];
    // All eleven networks in kAir lie on the adapter's channels, so the survey lists every one.
    const int n = QZ_SiteSurveyEx(entries, 0);
    ASSERT_EQ(n, 11);
    const ScanEntry* tkip = nullptr;
    const ScanEntry* party = nullptr;
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(entries[i].ssid, "WpaTkip") == 0)
            tkip = &entries[i];
        if (std::strcmp(entries[i].ssid, "Party") == 0)
            party = &entries[i];
    }
    ASSERT_NE(tkip, nullptr);
    // WpaTkip is an infrastructure entry (type 1), and the ad hoc Party is type 0. The masks,
    // flags and mode are checked as the library encodes them for this network.
    EXPECT_EQ(tkip->networkType, 1);
    EXPECT_EQ(tkip->signal, 82);
    EXPECT_EQ(tkip->channel, 11);
    EXPECT_NE(tkip->privacy, 0);
    EXPECT_EQ(tkip->flags & 0x2, 0x2u);
    EXPECT_EQ(tkip->cipherMask, 0x4u);
    EXPECT_EQ(tkip->keyMgmtMask, 0x4u);
    EXPECT_EQ(tkip->mode, 2);
    ASSERT_EQ(tkip->rateCount, 12);
    EXPECT_EQ(tkip->rates[0], 0x82);  // 1 Mbit/s, basic
    EXPECT_EQ(tkip->rates[11], 108);  // 54 Mbit/s
    ASSERT_NE(party, nullptr);
    EXPECT_EQ(party->networkType, 0);
    EXPECT_EQ(party->privacy, 0);

    // Adds 150 networks, for 161 in all, which exceeds the cap. BSSIDs differ in their last two
    // bytes (i / 256, i % 256), and channels cycle from 1 to 11.
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        for (int i = 0; i < 150; ++i) {
            sim::Network net;
            net.ssid = "Crowd-" + std::to_string(i);
            net.bssid = {0,
                         0x50,
                         0,
                         0,
                         static_cast<std::uint8_t>(i / 256),
                         static_cast<std::uint8_t>(i % 256)};
            net.channel = 1 + i % 11;
            air.networks.push_back(net);
        }
    }));
    // The buffer has one entry beyond QZ_MAX_SURVEY, filled with 0xA5. The survey returns 100 and
    // must leave every byte of that extra entry unchanged.
    std::vector<ScanEntry> big(QZ_MAX_SURVEY + 1);
    std::memset(&big[QZ_MAX_SURVEY], 0xA5, sizeof(ScanEntry));
    EXPECT_EQ(QZ_SiteSurveyEx(big.data(), 0), 100);
    const auto* canary = reinterpret_cast<const unsigned char*>(&big[QZ_MAX_SURVEY]);
    for (std::size_t i = 0; i < sizeof(ScanEntry); ++i)
        ASSERT_EQ(canary[i], 0xA5);
}

TEST_F(QnzlibTest, AdapterOnlySeesItsChannels) {
    // With the adapter limited to channels 1 to 3, the survey shows nothing above channel 3.
    // Wpa2Aes on channel 36 cannot be joined even after five seconds.
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) { air.adapters[0].channels = {1, 2, 3}; }));
    ScanEntry entries[QZ_MAX_SURVEY];
    const int n = QZ_SiteSurveyEx(entries, 0);
    for (int i = 0; i < n; ++i)
        EXPECT_LE(entries[i].channel, 3);
    ApplyWpaPsk("Wpa2Aes", true, true, "correct horse battery");  // on channel 36
    clock_.RunFor(5000);
    EXPECT_EQ(ReadLink().state, 0u);
}

TEST_F(QnzlibTest, AddressesStaticRenewAndIpHelper) {
    const std::string guid = QZ_GetNicGuid();
    // A static address set before association is used once linked, giving source Static. An octet
    // of 500 is refused with 0.
    EXPECT_EQ(QZ_SetNicTcpipAddr(guid.c_str(), 0, "10.0.1.50", "255.255.255.0", "", ""), 1);
    EXPECT_EQ(QZ_SetNicTcpipAddr(guid.c_str(), 0, "10.0.1.500", "255.255.255.0", "", ""), 0);
    ApplyOpen("OpenNet");
    clock_.RunFor(1000);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::Static);
    EXPECT_EQ(sim::Link().ip, "10.0.1.50");
    EXPECT_EQ(sim::PingRoute(0x08080808), std::optional<int>(20)) << "network reaches the Internet";

    // Mode 1 with empty texts switches back to DHCP. The address is dropped at once and a DHCP
    // address follows 1500 ms later.
    EXPECT_EQ(QZ_SetNicTcpipAddr(guid.c_str(), 1, "", "", "", ""), 1);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::None);
    clock_.RunFor(1500);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::Dhcp);

    namespace ip = qz::iphelper;
    // The IP helper sees the single simulated adapter, with its name in the description and the
    // link's current address. The interface index matches the adapter index.
    std::vector<ip::AdapterInfo> adapters;
    ASSERT_EQ(ip::GetAdaptersInfo(adapters), ip::NO_ERROR);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_NE(adapters[0].description.find("Test Adapter"), std::string::npos);
    EXPECT_EQ(adapters[0].ipAddress, sim::Link().ip);
    std::vector<ip::InterfaceEntry> interfaces;
    ASSERT_EQ(ip::GetInterfaceInfo(interfaces), ip::NO_ERROR);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].index, adapters[0].index);

    // Releasing removes the address and the route. No DHCP address returns on its own over ten
    // seconds, but a renew brings one back within 1500 ms.
    EXPECT_EQ(ip::IpReleaseAddress(interfaces[0]), ip::NO_ERROR);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::None);
    EXPECT_EQ(sim::PingRoute(0x08080808), std::nullopt);
    clock_.RunFor(10000);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::None) << "released stays released";
    EXPECT_EQ(ip::IpRenewAddress(interfaces[0]), ip::NO_ERROR);
    clock_.RunFor(1500);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::Dhcp);

    ip::InterfaceEntry bogus{12345, "x"};
    // An unknown interface index is an invalid parameter. Without a link, renewing is refused as
    // not ready.
    EXPECT_EQ(ip::IpRenewAddress(bogus), ip::ERROR_INVALID_PARAMETER);
    QZ_Disassociate();
    EXPECT_EQ(ip::IpRenewAddress(interfaces[0]), ip::ERROR_NOT_READY);

    // The driver's own renewal after a lost address.
    ApplyOpen("OpenNet");
    clock_.RunFor(2500);
    ASSERT_EQ(ip::IpReleaseAddress(interfaces[0]), ip::NO_ERROR);
    // After a release, the driver's own renewal asks DHCP again, and the address returns in 1500
    // ms.
    QZ_ReNewIPAddress();
    clock_.RunFor(1500);
    EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::Dhcp);

    sim::Unplug();
    // With the adapter unplugged, the helper reports no data.
    EXPECT_EQ(ip::GetAdaptersInfo(adapters), ip::ERROR_NO_DATA);
}

TEST_F(QnzlibTest, ZeroConfigurationAndSettingsReadBack) {
    // QZ_IsXPConfig follows the simulator's zero-configuration flag. QZ_EnableZeroConfig(0) clears
    // that flag in the simulator too.
    EXPECT_EQ(QZ_IsXPConfig(), 0);
    sim::SetZeroConfigManages(true);
    EXPECT_EQ(QZ_IsXPConfig(), 1);
    QZ_EnableZeroConfig(0);
    EXPECT_EQ(QZ_IsXPConfig(), 0);
    EXPECT_FALSE(sim::ZeroConfigManages());

    QZ_SetFragmentationThreshold(1000);
    // RTS 2433 returns 0, yet the settings read back 2432. Fragmentation, wireless mode and the
    // WEP128 profile's bits, authentication, key slot and key are read back as sent.
    EXPECT_EQ(QZ_SetRTSThreshold(2433), 0);
    QZ_SetWirelessMode(1);
    ApplyWep("Wep128", true, Wep("0123456789ABCDEF0123456789", 1));
    const sim::Settings s = sim::LastSettings();
    EXPECT_EQ(s.fragmentationThreshold, 1000);
    EXPECT_EQ(s.rtsThreshold, 2432);
    EXPECT_EQ(s.wirelessMode, 1);
    EXPECT_EQ(s.privacyBits, 128);
    EXPECT_EQ(s.authentication, 1u);
    EXPECT_EQ(s.defaultKeyId, 1u);
    EXPECT_EQ(s.wepKeys[1], Hex("0123456789ABCDEF0123456789"));
    EXPECT_EQ(s.ssid, "Wep128");

    // Exactly one QZ_SetSSID call is logged, with the SSID in quotes, on this test's thread. Its
    // time equals now because no RunFor ran after the apply.
    const auto calls = sim::CallsTo("QZ_SetSSID");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "\"Wep128\"");
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].at, clock_.Now());
    const auto keys = sim::CallsTo("QZ_SetWEPKey");
    // The key call is logged as slot, byte length (13) and the key in hex.
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const sim::CallRecord& r) {
        return r.args == "1, 13, 0123456789ABCDEF0123456789";
    }));
}

// A run keeps only the latest calls; a test that reads the log asks for the
// long one.
TEST_F(QnzlibTest, CallLogIsAShortRingUnlessATestAsksForTheLongOne) {
    // Issues one QZ_SetRTSThreshold call for each i in [from, to). Each call logs one record whose
    // args are i in decimal.
    auto calls = [](int from, int to) {
        for (int i = from; i < to; ++i)
            QZ_SetRTSThreshold(i);
    };
    sim::KeepLongCallLog(false);
    // The short ring keeps the latest 256 calls, so of calls 0 to 999 it holds 744 to 999.
    calls(0, 1000);
    std::vector<sim::CallRecord> log = sim::CallLog();
    ASSERT_EQ(log.size(), 256u);
    EXPECT_EQ(log.front().args, "744");
    EXPECT_EQ(log.back().args, "999");

    sim::KeepLongCallLog();
    calls(1000, 2000);
    // The long log keeps everything: the 256 records already held plus 1000 new ones make 1256.
    // Switching back trims it to the latest 256, calls 1744 to 1999.
    EXPECT_EQ(sim::CallLog().size(), 1256u);
    sim::KeepLongCallLog(false);
    log = sim::CallLog();
    ASSERT_EQ(log.size(), 256u);
    EXPECT_EQ(log.front().args, "1744");
}

TEST_F(QnzlibTest, PasswordHashGivesTheIeeeVectors) {
    unsigned char out[40];
    std::memset(out, 0xEE, sizeof out);
    // Exactly 32 bytes are written, so out[32] keeps its 0xEE.
    ASSERT_EQ(QZ_PasswordHash("password", 8, "IEEE", 4, out), 1);
    EXPECT_EQ(Hex("f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"),
              std::vector<std::uint8_t>(out, out + 32));
    EXPECT_EQ(out[32], 0xEE) << "only 32 bytes are written";
    ASSERT_EQ(QZ_PasswordHash("ThisIsAPassword", 15, "ThisIsASSID", 11, out), 1);
    EXPECT_EQ(Hex("0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"),
              std::vector<std::uint8_t>(out, out + 32));

    const std::string p64(64, 'a');
    std::memset(out, 0xEE, sizeof out);
    // A 64-character passphrase and a 33-byte SSID each return 0 and leave out[0] at 0xEE.
    EXPECT_EQ(QZ_PasswordHash(p64.c_str(), 64, "IEEE", 4, out), 0);
    EXPECT_EQ(QZ_PasswordHash("password", 8, "123456789012345678901234567890123", 33, out), 0);
    EXPECT_EQ(out[0], 0xEE);
}

TEST_F(QnzlibTest, WepPassphraseKeys) {
    // Expected values from an independent implementation of the same
    // generators (the 104-bit one agrees with `openssl md5`).
    unsigned char keys[QZ_PASSPHRASE64_SIZE];
    std::memset(keys, 0xEE, sizeof keys);
    // Four 5-byte keys are written, one per 16-byte slot, each followed by a zero byte.
    ASSERT_EQ(QZ_Passphrase64("Harbor", keys), 1);
    const char* expected[4] = {"5B56B172A7", "CB82A263EE", "57AFDCE880", "368767BF7C"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::vector<std::uint8_t>(keys + 16 * i, keys + 16 * i + 5), Hex(expected[i]));
        EXPECT_EQ(keys[16 * i + 5], 0);
    }
    unsigned char key[16];
    std::memset(key, 0xEE, sizeof key);
    // The 128-bit form writes 13 bytes, and byte 13 keeps 0xEE.
    ASSERT_EQ(QZ_Passphrase128("Harbor", key), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(key, key + 13), Hex("C8EAD2D3E5882590F3E6EB97E3"));
    EXPECT_EQ(key[13], 0xEE);
}

TEST_F(QnzlibTest, CertificateList) {
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        air.certificates = {{"Alice", "Corp CA", "MY\\alice"}, {"Bob", "Corp CA", "MY\\bob"}};
    }));
    // The list follows the order of the air's certificates and ends with a null next pointer.
    const CertListNode* head = QZ_GetUserCertList();
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->subject, "Alice");
    EXPECT_STREQ(head->issuer, "Corp CA");
    ASSERT_NE(head->next, nullptr);
    EXPECT_STREQ(head->next->subject, "Bob");
    EXPECT_EQ(head->next->next, nullptr);
    char text[256];
    // The call returns the number of characters copied: 6 for "MY\\bob". A 4-byte buffer gets 3
    // characters plus the terminator.
    EXPECT_EQ(QZ_CertUrlWin32String(head->next, text, 256), 6);
    EXPECT_STREQ(text, "MY\\bob");
    char small[4];
    EXPECT_EQ(QZ_CertUrlWin32String(head, small, 4), 3);
    EXPECT_STREQ(small, "MY\\");
    const CertListNode stranger{nullptr, nullptr, nullptr};
    // A node the library did not hand out returns 0.
    EXPECT_EQ(QZ_CertUrlWin32String(&stranger, text, 256), 0);
}

// Asking again frees nothing; a list stays readable until the list that
// replaced it is replaced in turn.
TEST_F(QnzlibTest, CertificateListOutlivesOneChange) {
    // Replaces the certificates with a single one whose store path is "MY\\" followed by the
    // subject.
    const auto setSubject = [](const char* subject) {
        return sim::ChangeAir([&](sim::Air& air) {
            air.certificates = {{subject, "Corp CA", std::string("MY\\") + subject}};
        });
    };
    ASSERT_TRUE(setSubject("Alice"));
    const CertListNode* first = QZ_GetUserCertList();
    ASSERT_NE(first, nullptr);
    // With no change in the air, asking again returns the same list pointer.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QZ_GetUserCertList(), first);
    char text[256];
    ASSERT_TRUE(setSubject("Bob"));
    const CertListNode* second = QZ_GetUserCertList();
    EXPECT_STREQ(second->subject, "Bob");
    EXPECT_STREQ(first->subject, "Alice");  // still there
    // After one change the first list still answers, returning "MY\\Alice" with 8 characters.
    EXPECT_EQ(QZ_CertUrlWin32String(first, text, 256), 8);
    ASSERT_TRUE(setSubject("Carol"));
    EXPECT_STREQ(QZ_GetUserCertList()->subject, "Carol");
    // After a second change the first list is gone and returns 0. The second list still reads
    // "MY\\Bob", 6 characters.
    EXPECT_EQ(QZ_CertUrlWin32String(first, text, 256), 0) << "the first list is gone";
    EXPECT_EQ(QZ_CertUrlWin32String(second, text, 256), 6);
    EXPECT_STREQ(text, "MY\\Bob");
}

}  // namespace
