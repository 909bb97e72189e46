// Applying profiles to the simulated adapter: the driver calls in their
// order, the Set_Service re-sends, and the links they bring up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/Kmsm_1x.h"
#include "app/core/Profile.h"
#include "app/core/Setservice.h"
#include "platform/clock/clock.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"
#include "platform/sim/sim_control.h"
#include "platform/text/hex.h"
#include "tests/platform/sim_apply.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

namespace sim = qz::sim;
namespace reg = qz::reg;
using Calls = std::vector<std::string>;
using Key32 = std::array<std::uint8_t, 32>;

// ---- records ----------------------------------------------------------------

constexpr std::uint8_t kPrivacy = 0x01;
// Bits of flagsA: privacy 0x01 and infrastructure 0x08. Ad hoc records leave 0x08 clear, as
// OpenProfile with infra false and WpaNoneProfile do.
constexpr std::uint8_t kInfra = 0x08;
// Marks an 802.1x record. EapProfile sets it together with Kind, and every such row expects
// QZ_Set802_1xStatus(1) as the first call.
constexpr std::uint8_t k1x = 0x10;
// Authentication field of flagsA, from bit 1. The helpers below use 0 for open, 1 for shared key,
// 2 for WPA and 3 for WPA2, so Auth(3) is 0x06.
constexpr std::uint8_t Auth(int a) {
    return static_cast<std::uint8_t>(a << 1);
}
// 802.1x kind in flagsA, from bit 5. EapProfile uses kinds 0, 1 and 2, so Kind(1) is 0x20.
constexpr std::uint8_t Kind(int k) {
    return static_cast<std::uint8_t>(k << 5);
}
// Encryption field of flagsB, from bit 2, taking the kNone..kAes values; Enc(kAes) is 0x0C.
constexpr std::uint8_t Enc(int e) {
    return static_cast<std::uint8_t>(e << 2);
}
// EAP method of flagsB, from bit 4, above the encryption bits; Eap(kPeap) is 0x50.
constexpr std::uint8_t Eap(int e) {
    return static_cast<std::uint8_t>(e << 4);
}
// The enumerator order gives the field values: kWep is 1 and kAes is 3; kTls is 2 and kPeap is 5.
enum { kNone, kWep, kTkip, kAes };
enum { kMd5, kGtc, kTls, kLeap, kTtls, kPeap };

// Derives the 32-byte key through the library's PassphraseToPsk, for the expected PSK request
// heads and the add-key OID. The call fills a 40-byte buffer, and only its first 32 bytes become
// the key.
Key32 Pmk(const std::string& passphrase, const std::string& ssid) {
    std::uint8_t out[40] = {};
    PassphraseToPsk(passphrase.data(), passphrase.size(), ssid.data(), ssid.size(), out);
    Key32 k{};
    std::memcpy(k.data(), out, k.size());
    return k;
}

// The record is value-initialised, so fields not set here (bssid, WEP keys, key index) are zero.
// The name is the SSID plus " profile", and Apply hands that name back. Channel 99 means no fixed
// channel (see Begin).
ProfileRecord Record(const std::string& ssid, std::uint8_t flagsA, std::uint8_t flagsB,
                     std::uint16_t channel = 99) {
    ProfileRecord r{};
    qz::SetFieldText(r.name, ssid + " profile");
    qz::SetFieldText(r.ssid, ssid);
    r.flagsA = flagsA;
    r.flagsB = flagsB;
    r.channel = channel;
    return r;
}

// With infra false flagsA stays 0. The rows expect that as QZ_SetNetworkType(0) and a first
// QZ_SetMHSecurityInfo argument of 0.
ProfileRecord OpenProfile(const std::string& ssid, std::uint16_t channel = 99, bool infra = true) {
    return Record(ssid, infra ? kInfra : 0, Enc(kNone), channel);
}

ProfileRecord WepProfile(const std::string& ssid, bool shared, const std::vector<std::string>& keys,
                         int index, std::uint16_t channel = 99) {
    // Shared key sets Auth(1). Each key is hex text whose length in bytes is half its digits:
    // "1A2B3C4D5E" stores 5 bytes. An empty string leaves its slot at length 0, and slots past the
    // given keys stay zero.
    ProfileRecord r = Record(ssid, kInfra | kPrivacy | Auth(shared ? 1 : 0), Enc(kWep), channel);
    r.keyIndex = static_cast<std::uint16_t>(index);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto bytes = simtest::Hex(keys[i]);
        r.wepKeyLength[i] = static_cast<std::uint16_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.wepKey[i]);
    }
    return r;
}

// WPA or WPA2 personal; a passphrase of 64 characters is the key in hex.
ProfileRecord WpaProfile(const std::string& ssid, bool wpa2, bool aes,
                         const std::string& passphrase, std::uint16_t channel = 99) {
    // WPA uses Auth(2) and WPA2 uses Auth(3); encryption is TKIP or AES. passphraseLength is the
    // full text length, so 64 digits give 64 while pmk holds the 32 decoded bytes. Any other
    // length gets pmk derived from the passphrase and the SSID.
    ProfileRecord r =
        Record(ssid, kInfra | kPrivacy | Auth(wpa2 ? 3 : 2), Enc(aes ? kAes : kTkip), channel);
    qz::SetFieldText(r.passphrase, passphrase);
    r.passphraseLength = static_cast<std::uint32_t>(passphrase.size());
    if (passphrase.size() == 64) {
        const auto bytes = simtest::Hex(passphrase);
        std::memcpy(r.pmk, bytes.data(), 32);
    } else {
        const Key32 pmk = Pmk(passphrase, ssid);
        std::memcpy(r.pmk, pmk.data(), 32);
    }
    return r;
}

ProfileRecord WpaNoneProfile(const std::string& ssid, bool aes, const std::string& passphrase,
                             std::uint16_t channel) {
    // Clearing the infrastructure bit makes this an ad hoc WPA-None record. The driver rows meet
    // it as QZ_SetNetworkType(0) and the 1000-byte add-key OID instead of the PSK request.
    ProfileRecord r = WpaProfile(ssid, false, aes, passphrase, channel);
    r.flagsA &= static_cast<std::uint8_t>(~kInfra);
    return r;
}

// Fields in aggregate order: kind, AES rather than TKIP, EAP method, inner method byte, then
// identity, password, certificate and user name.
struct EapSpec {
    int kind = 1;
    bool aes = true;
    int eap = kPeap;
    std::uint8_t inner = 0;
    std::string identity, password, certificate, userName;
};

ProfileRecord EapProfile(const std::string& ssid, const EapSpec& e) {
    // Kind 0 selects Auth(2); any other kind selects Auth(3). The four texts are copied even when
    // empty, and the rows see them as QZ_Set_8021x_conf arguments, e.g. ("", 1) for an empty
    // certificate.
    ProfileRecord r =
        Record(ssid, kInfra | kPrivacy | k1x | Kind(e.kind) | Auth(e.kind == 0 ? 2 : 3),
               Enc(e.aes ? kAes : kTkip) | Eap(e.eap));
    r.innerMethod = e.inner;
    qz::SetFieldText(r.identity, e.identity);
    qz::SetFieldText(r.password, e.password);
    qz::SetFieldText(r.certificate, e.certificate);
    qz::SetFieldText(r.userName, e.userName);
    return r;
}

// ---- expected calls -----------------------------------------------------------

Calls operator+(Calls a, const Calls& b) {
    // `a` is taken by value, so neither operand changes and expectations chain as Begin(...) +
    // Calls{...} + Block(...).
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Quote(const std::string& s) {
    // Matches how the log shows string arguments; no escaping is done.
    return "\"" + s + "\"";
}

// What every apply sends before its security branch (simulation start values
// for power save, rates and preamble).
struct Prefix {
    // The value expected in QZ_Set802_1xStatus: 1 for 802.1x records, else 0.
    int dot1x = 0;
    // Access-point mode: the PSK clearing pair is left out and the automatic-channel calls appear.
    bool ap = false;
    // Network type sent: 1 infrastructure, 0 ad hoc.
    int infra = 1;
    // 99 means no channel given.
    int channel = 99;
};

// `bssid` in hex, empty for none.
Calls Begin(const Prefix& p, const std::string& bssid = "") {
    // The order mirrors the apply. The 802.1x status, link query and AP-mode query always come
    // first. Outside AP mode a custom request of 128 hex zeros (length 572) and the PSK removal
    // follow. Then come the type, channel and BSSID. Worked case: {.ap = true} with channel 99
    // adds QZ_SetAUTOChannel(1) and no QZ_SetChannel, while {.ap = true, .channel = 6} adds
    // QZ_SetAUTOChannel(0) then QZ_SetChannel(6).
    Calls c = {"QZ_Set802_1xStatus(" + std::to_string(p.dot1x) + ")", "QZ_GetStatusLinkInfo(...)",
               "QZ_AP_GetIsAPMode()"};
    if (!p.ap) {
        c.push_back("QZ_CustomRequest(0x813BFE20, " + std::string(128, '0') + ", 572)");
        c.push_back("QZ_REMOVE_PSK_CONX()");
    }
    c.push_back("QZ_SetNetworkType(" + std::to_string(p.infra) + ")");
    if (p.channel != 99) {
        if (p.ap)
            c.push_back("QZ_SetAUTOChannel(0)");
        c.push_back("QZ_SetChannel(" + std::to_string(p.channel) + ")");
    } else if (p.ap) {
        c.push_back("QZ_SetAUTOChannel(1)");
    }
    // The caller passes the BSSID as uppercase hex without separators, e.g. "001E58F26A40".
    if (!bssid.empty())
        c.push_back("QZ_SetBSSID(" + bssid + ")");
    // Power save, rates and preamble are each read and then set to the simulation's start values,
    // the same in every row.
    return c + Calls{"QZ_GetPowerSaveMode()", "QZ_SetPowerSaveMode(0)",
                     "QZ_GetRates(...)",      "QZ_SetRates(1, 108, 15, 4095, 0)",
                     "QZ_GetPreambleMode()",  "QZ_SetPreambleMode(1)"};
}

// The security block sent directly.
Calls Block(int auth, int enc, const Calls& rest = {}) {
    // Authentication and encryption status come first, then `rest`: the four WEP keys for WEP and
    // LEAP, or the add-key OID for WPA-None.
    return Calls{"QZ_SetAuthenticaionMode(" + std::to_string(auth) + ")",
                 "QZ_SetEncryptionStatus(" + std::to_string(enc) + ")"} +
           rest;
}

// Always four QZ_SetWEPKey calls, index 0..3. A missing or empty key is logged with length 0 and
// no digits, as "QZ_SetWEPKey(2, 0, )". The length is half the hex digits, so 26 digits give 13.
Calls WepKeys(const std::vector<std::string>& keys) {
    Calls c;
    for (int i = 0; i < 4; ++i) {
        const std::string key = i < static_cast<int>(keys.size()) ? keys[i] : "";
        c.push_back("QZ_SetWEPKey(" + std::to_string(i) + ", " + std::to_string(key.size() / 2) +
                    ", " + key + ")");
    }
    return c;
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Little-endian: Put32(b, 4, 13) writes 0D 00 00 00 into bytes 4..7.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The first 64 bytes of the PSK request, as the driver's log shows them.
std::string PskHead(const std::string& ssid, const std::vector<std::uint8_t>& bssid,
                    const Key32& pmk) {
    // Compared layout: the SSID length at 4 and the SSID bytes from 8, the BSSID at 44..49, 32 at
    // 52 and the first 8 key bytes at 56..63. For "Miller-Family" byte 4 is 0x0D. The rest of the
    // key is checked through sim::LastSettings().pskRequest.
    std::vector<std::uint8_t> b(64, 0);
    Put32(b, 4, static_cast<std::uint32_t>(ssid.size()));
    std::memcpy(&b[8], ssid.data(), ssid.size());
    std::copy(bssid.begin(), bssid.end(), b.begin() + 44);
    Put32(b, 52, 32);
    std::memcpy(&b[56], pmk.data(), 8);
    return qz::BytesToHex(b.data(), b.size());
}

// The ad hoc key record: length 71, index 0, 32 key bytes for every station.
std::string AddKeyHead(const Key32& pmk) {
    // Holds 71 at offset 0 and key length 32 at offset 8, with bytes 12..17 set to 0xFF. The 32
    // key bytes sit at 32..63. Offset 4, the key index, stays 0.
    std::vector<std::uint8_t> b(64, 0);
    Put32(b, 0, 71);
    Put32(b, 8, 32);
    std::fill(b.begin() + 12, b.begin() + 18, 0xFF);
    std::memcpy(&b[32], pmk.data(), 32);
    return qz::BytesToHex(b.data(), b.size());
}

std::string AddKeyOid(const Key32& pmk) {
    // The call is logged with a 1000-byte buffer of which only the first 64 bytes appear in the
    // text; the WPA-None row checks that the rest is zero.
    return "QZ_SetOID(0x0D01011D, " + AddKeyHead(pmk) + ", 1000)";
}

// The log as "function(arguments)"; arguments that are addresses of the
// caller's buffers are left out.
std::string Text(const sim::CallRecord& c) {
    // These functions take the caller's output buffers, so their arguments are shown as (...) and
    // the expected lists need not know the addresses.
    static const char* const kPointerArgs[] = {"QZ_GetStatusLinkInfo", "QZ_GetRates", "QZ_GetSSID"};
    for (const char* f : kPointerArgs) {
        if (c.function == f)
            return c.function + "(...)";
    }
    return c.function + "(" + c.args + ")";
}

// With mainThreadOnly only calls made on the calling thread are kept, which drops the Set_Service
// threads' resends. By default every call is kept, in log order.
Calls Logged(bool mainThreadOnly = false) {
    Calls out;
    for (const auto& c : sim::CallLog()) {
        if (!mainThreadOnly || c.thread == std::this_thread::get_id())
            out.push_back(Text(c));
    }
    return out;
}

// Calls of one function made by Set_Service threads, with their times.
std::vector<qz::Millis> ThreadCallTimes(const std::string& function, const std::string& args) {
    // Keeps only calls from threads other than the test's whose argument text matches exactly,
    // e.g. "0" for QZ_SetAuthenticaionMode of an open-system WEP record. The times are on clock_.
    std::vector<qz::Millis> at;
    for (const auto& c : sim::CallsTo(function)) {
        if (c.thread != std::this_thread::get_id() && c.args == args)
            at.push_back(c.at);
    }
    return at;
}

// ---- fixture ------------------------------------------------------------------

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from the simulator's default air and a fresh registry. The globals set
        // below belong to the program and outlive a test, so they are reset here.
        sim::Reset();
        sim::KeepLongCallLog();  // the cases read the driver calls
        reg::ResetForTest();
        ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\tester";
        ResetProfileHooks();
        NotWindows2000 = 0;  // the block goes out directly unless a test says otherwise
        // While AdapterReady is 1 the Set_Service threads keep resending;
        // SetServiceEndsWhenTheAdapterIsNoLongerReady clears it to end them.
        AdapterReady = 1;
        SecurityBlock = TSecurityBlock{};
        Applied8021x = 0;
        // No apply writes "unset", so a check can tell whether the apply set the EAP type text;
        // the LEAP row expects it to stay.
        AppliedEapTypeText = "unset";
    }

    void TearDown() override {
        // Threads are stopped before the globals and the registry are reset, so no resend from
        // this test runs against the next test's state.
        StopSet_ServiceThreads();
        NotWindows2000 = 0;
        AdapterReady = 1;
        reg::ResetForTest();
    }

    void Apply(const ProfileRecord& r) {
        // Hands ApplyProfile one record together with that record's own name, so the name always
        // matches; UnknownNameAppliesNothing passes a different one.
        const std::string name = qz::FieldText(r.name);
        ApplyProfile(&r, 1, name);
    }

    void UseApMode() {
        // The apply detects this through QZ_AP_GetIsAPMode and takes the access-point branch of
        // Begin.
        ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) { air.adapters[0].apMode = true; }));
    }

    qz::test::PrivateEnvironment env_;
    // RunFor advances virtual time and runs what falls due. The call times the tests compare, like
    // 0, 4000 and 9000, are on this clock.
    qz::VirtualClock clock_;
};

// ---- the driver calls of every kind ------------------------------------------------

struct Row {
    const char* name;
    ProfileRecord profile;
    // Puts the adapter into access-point mode before the apply.
    bool ap;
    // The whole log of the apply, compared as one list.
    Calls expected;
    // Runs after the log comparison, against the simulator's and the program's state.
    std::function<void()> check;  // more to look at afterwards, or empty
};

TEST_F(ApplyTest, EachKindMakesTheDriverCallsInOrder) {
    // Keys derived the same way as the apply does, for the PSK heads and the add-key OID.
    const Key32 miller = Pmk("sunflower42", "Miller-Family");
    const Key32 zenith = Pmk("correct horse battery", "Zenith-5G");
    // 64 hex digits, which WpaProfile takes as the key itself instead of a passphrase.
    const std::string zenithHex = qz::BytesToHex(zenith.data(), 32);
    const Key32 party = Pmk("letmein123", "SecretParty");
    const std::vector<std::uint8_t> bssid = {0x00, 0x1E, 0x58, 0xF2, 0x6A, 0x40};
    // Six zero bytes: what PskHead shows when the record gives no BSSID.
    const std::vector<std::uint8_t> noBssid(6, 0);
    // Lengths 5, 13, 5, 5.
    const std::vector<std::string> lab = {"1111111111", "0123456789ABCDEF0123456789", "2222222222",
                                          "3333333333"};
    // The BSSID is copied in after building, since the helpers leave it zero.
    ProfileRecord zenithWithBssid = WpaProfile("Zenith-5G", true, true, zenithHex, 36);
    std::copy(bssid.begin(), bssid.end(), zenithWithBssid.bssid);

    // Kind 0 makes these three WPA 802.1x records; md5 uses TKIP, while tls and gtc use AES.
    const EapSpec md5{0, false, kMd5, 0, "alice", "wonderland", "", ""};
    const EapSpec tls{0, true, kTls, 0, "bob", "", "CurrentUser\\MY\\Bob Example", ""};
    const EapSpec gtc{0, true, kGtc, 0, "carol", "token", "", ""};
    // The row names call the inner bytes 0x20 and 0x01 inner method 2 and 1. The expected
    // QZ_Set_8021x_tunnle arguments show what the apply makes of them.
    const EapSpec peap{1, true, kPeap, 0x20, "alice", "wonderland", "cert", "alice-user"};
    const EapSpec ttls{1, false, kTtls, 0x01, "dave", "secret", "", "dave-user"};
    const EapSpec leap{2, false, kLeap, 0, "erin", "pw", "", ""};
    // Builds a check for a row: 802.1x was applied and the EAP type text became the method's name.
    auto eapDone = [](const char* text) {
        return [text] {
            EXPECT_EQ(Applied8021x, 1);
            EXPECT_EQ(AppliedEapTypeText, text);
        };
    };

    // How to read the rows: the privacy width follows the selected key, so key index 1 with its
    // 13-byte key gives QZ_SetPrivacy(1, 128) and index 0 with 5 bytes gives 64. WEP resends the
    // selected key and the default key id after all four keys. WPA sends the security block twice,
    // around the PSK calls and the SSID. QZ_ADD_PSK_CONX carries the passphrase and its length (11
    // for "sunflower42"), while 64 digits go as QZ_ADD_PMK_CONX with 32.
    const std::vector<Row> rows = {
        {"open", OpenProfile("CoffeeHouse-Guest", 1), false,
         Begin({.channel = 1}) + Calls{"QZ_SetPrivacy(0, 64)", "QZ_SetAuthenticaionMode(0)",
                                       "QZ_SetMHSecurityInfo(1, 0, 0)",
                                       "QZ_SetSSID(\"CoffeeHouse-Guest\")"},
         [] {
             // The open path sends no block, yet the stored block holds encryption 1.
             EXPECT_EQ(SecurityBlock.encryption, 1u);
             // No 802.1x was applied for an open record.
             EXPECT_EQ(Applied8021x, 0);
         }},
        {"open ad hoc",
         OpenProfile("GameNight", 3, false),
         false,
         Begin({.infra = 0, .channel = 3}) +
             Calls{"QZ_SetPrivacy(0, 64)", "QZ_SetAuthenticaionMode(0)",
                   "QZ_SetMHSecurityInfo(0, 0, 0)", "QZ_SetSSID(\"GameNight\")"},
         {}},
        {"WEP 64, open system",
         WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0, 6),
         false,
         Begin({.channel = 6}) +
             Calls{"QZ_SetPrivacy(1, 64)", "QZ_SetAuthenticaionMode(0)", "QZ_SetDefaultKeyID(0)"} +
             WepKeys({"1A2B3C4D5E"}) +
             Calls{"QZ_SetWEPKey(0, 5, 1A2B3C4D5E)", "QZ_SetDefaultKeyID(0)",
                   "QZ_GetDefaultEncryptionAlgorithm()", "QZ_SetMHSecurityInfo(1, 0, 1)",
                   "QZ_SetSSID(\"Harbor-WEP\")"} +
             Block(0, 0, WepKeys({"1A2B3C4D5E"})),
         {}},
        {"WEP 128, shared key, lengths 5 13 5 5, key index 1",
         WepProfile("Lab-WEP128", true, lab, 1), false,
         Begin({}) +
             Calls{"QZ_SetPrivacy(1, 128)", "QZ_SetAuthenticaionMode(1)", "QZ_SetDefaultKeyID(1)"} +
             WepKeys(lab) +
             Calls{"QZ_SetWEPKey(1, 13, 0123456789ABCDEF0123456789)", "QZ_SetDefaultKeyID(1)",
                   "QZ_GetDefaultEncryptionAlgorithm()", "QZ_SetMHSecurityInfo(1, 1, 1)",
                   "QZ_SetSSID(\"Lab-WEP128\")"} +
             Block(1, 0, WepKeys(lab)),
         [] { EXPECT_EQ(SecurityBlock.defaultKeyId, 1u); }},
        {"WEP, lengths 5 13 5 5, key index 0",
         WepProfile("Lab-WEP128", true, lab, 0),
         false,
         Begin({}) +
             Calls{"QZ_SetPrivacy(1, 64)", "QZ_SetAuthenticaionMode(1)", "QZ_SetDefaultKeyID(0)"} +
             WepKeys(lab) +
             Calls{"QZ_SetWEPKey(0, 5, 1111111111)", "QZ_SetDefaultKeyID(0)",
                   "QZ_GetDefaultEncryptionAlgorithm()", "QZ_SetMHSecurityInfo(1, 1, 1)",
                   "QZ_SetSSID(\"Lab-WEP128\")"} +
             Block(1, 0, WepKeys(lab)),
         {}},
        {"WPA-PSK TKIP, passphrase", WpaProfile("Miller-Family", false, false, "sunflower42", 11),
         false,
         Begin({.channel = 11}) +
             Calls{"QZ_SetAuthenticaionMode(3)", "QZ_SetEncryptionStatus(4)",
                   "QZ_SetMHSecurityInfo(1, 3, 2)"} +
             Block(3, 4) +
             Calls{"QZ_CustomRequest(0x813BFE1C, " + PskHead("Miller-Family", noBssid, miller) +
                       ", 572)",
                   "QZ_ADD_PSK_CONX(\"sunflower42\", 11)", "QZ_SetSSID(\"Miller-Family\")"} +
             Block(3, 4),
         [&] {
             // The simulator keeps the whole request, so all 32 key bytes are checked here, beyond
             // the 8 in the logged head.
             const auto req = sim::LastSettings().pskRequest;
             EXPECT_TRUE(std::equal(req.pmk.begin(), req.pmk.end(), miller.begin()));
             // WPA rather than WPA2 leaves the request's wpa2 flag off.
             EXPECT_FALSE(req.wpa2);
         }},
        {"WPA-PSK AES",
         WpaProfile("Miller-Family", false, true, "sunflower42"),
         false,
         Begin({}) +
             Calls{"QZ_SetAuthenticaionMode(6)", "QZ_SetEncryptionStatus(6)",
                   "QZ_SetMHSecurityInfo(1, 5, 4)"} +
             Block(6, 6) +
             Calls{"QZ_CustomRequest(0x813BFE1C, " + PskHead("Miller-Family", noBssid, miller) +
                       ", 572)",
                   "QZ_ADD_PSK_CONX(\"sunflower42\", 11)", "QZ_SetSSID(\"Miller-Family\")"} +
             Block(6, 6),
         {}},
        {"WPA2-PSK AES, 64 hex digits, with a BSSID", zenithWithBssid, false,
         Begin({.channel = 36}, "001E58F26A40") +
             Calls{"QZ_SetAuthenticaionMode(4)", "QZ_SetEncryptionStatus(6)",
                   "QZ_SetMHSecurityInfo(1, 4, 3)"} +
             Block(4, 6) +
             Calls{"QZ_CustomRequest(0x813BFE1C, " + PskHead("Zenith-5G", bssid, zenith) + ", 572)",
                   "QZ_ADD_PMK_CONX(" + zenithHex + ", 32)", "QZ_SetSSID(\"Zenith-5G\")"} +
             Block(4, 6),
         [&] {
             // With 64 hex digits the key is the decoded digits themselves, not derived from the
             // passphrase.
             const auto req = sim::LastSettings().pskRequest;
             EXPECT_TRUE(std::equal(req.pmk.begin(), req.pmk.end(), zenith.begin()));
             // The WPA2 choice reaches the request.
             EXPECT_TRUE(req.wpa2);
         }},
        {"WPA2-PSK TKIP, 63 characters",
         WpaProfile("Zenith-5G", true, false, std::string(63, 'p')),
         false,
         Begin({}) +
             Calls{"QZ_SetAuthenticaionMode(7)", "QZ_SetEncryptionStatus(4)",
                   "QZ_SetMHSecurityInfo(1, 5, 5)"} +
             Block(7, 4) +
             Calls{"QZ_CustomRequest(0x813BFE1C, " +
                       PskHead("Zenith-5G", noBssid, Pmk(std::string(63, 'p'), "Zenith-5G")) +
                       ", 572)",
                   "QZ_ADD_PSK_CONX(" + Quote(std::string(63, 'p')) + ", 63)",
                   "QZ_SetSSID(\"Zenith-5G\")"} +
             Block(7, 4),
         {}},
        {"WPA-None TKIP", WpaNoneProfile("SecretParty", false, "letmein123", 5), false,
         Begin({.infra = 0, .channel = 5}) +
             Calls{"QZ_SetAuthenticaionMode(5)", "QZ_SetMHSecurityInfo(0, 5, 2)", AddKeyOid(party),
                   "QZ_SetSSID(\"SecretParty\")"} +
             Block(5, 4, {AddKeyOid(party)}),
         [] {
             // The log text covers only the first 64 bytes of the OID buffer, so the remaining 936
             // of the 1000 are checked here to be zero.
             const auto data = sim::LastSettings().lastOidData;
             ASSERT_EQ(data.size(), 1000u);
             EXPECT_TRUE(std::all_of(data.begin() + 64, data.end(), [](auto b) { return b == 0; }));
         }},
        {"WPA-None AES",
         WpaNoneProfile("SecretParty", true, "letmein123", 5),
         false,
         Begin({.infra = 0, .channel = 5}) +
             Calls{"QZ_SetAuthenticaionMode(5)", "QZ_SetMHSecurityInfo(0, 5, 3)", AddKeyOid(party),
                   "QZ_SetSSID(\"SecretParty\")"} +
             Block(5, 6, {AddKeyOid(party)}),
         {}},
        {"WPA 802.1x TKIP MD5", EapProfile("Corp-Secure", md5), false,
         Begin({.dot1x = 1}) +
             Calls{"QZ_SetAuthenticaionMode(8)", "QZ_Set_8021x_conf(\"alice\", 2)",
                   "QZ_Set_8021x_conf(\"wonderland\", 3)", "QZ_SetEncryptionStatus(4)"} +
             Block(8, 4) + Calls{"QZ_SetMHSecurityInfo(1, 6, 1)", "QZ_SetSSID(\"Corp-Secure\")"} +
             Block(8, 4),
         eapDone("MD5")},
        {"WPA 802.1x AES TLS", EapProfile("Corp-Secure", tls), false,
         Begin({.dot1x = 1}) +
             Calls{"QZ_SetAuthenticaionMode(9)", "QZ_Set_8021x_conf(\"bob\", 2)",
                   "QZ_Set_8021x_conf(\"CurrentUser\\MY\\Bob Example\", 1)",
                   "QZ_SetEncryptionStatus(6)"} +
             Block(9, 6) + Calls{"QZ_SetMHSecurityInfo(1, 7, 3)", "QZ_SetSSID(\"Corp-Secure\")"} +
             Block(9, 6),
         eapDone("TLS")},
        {"WPA 802.1x AES GTC", EapProfile("Corp-Secure", gtc), false,
         Begin({.dot1x = 1}) +
             Calls{"QZ_SetAuthenticaionMode(9)", "QZ_Set_8021x_conf(\"carol\", 2)",
                   "QZ_Set_8021x_conf(\"token\", 3)", "QZ_SetEncryptionStatus(6)"} +
             Block(9, 6) + Calls{"QZ_SetMHSecurityInfo(1, 7, 2)", "QZ_SetSSID(\"Corp-Secure\")"} +
             Block(9, 6),
         eapDone("GTC")},
        {"WPA2 802.1x AES PEAP, inner method 2", EapProfile("Corp-Secure", peap), false,
         Begin({.dot1x = 1}) +
             Calls{"QZ_SetAuthenticaionMode(11)", "QZ_Set_8021x_conf(\"alice\", 2)",
                   "QZ_Set_8021x_conf(\"wonderland\", 3)", "QZ_Set_8021x_conf(\"cert\", 1)",
                   "QZ_Set_8021x_conf(\"alice-user\", 4)", "QZ_Set_8021x_tunnle(5, 0, 2)",
                   "QZ_SetEncryptionStatus(6)", "QZ_SetMHSecurityInfo(1, 9, 12)"} +
             Block(11, 6) + Calls{"QZ_SetSSID(\"Corp-Secure\")"} + Block(11, 6),
         eapDone("PEAP")},
        {"WPA2 802.1x TKIP TTLS, inner method 1", EapProfile("Corp-Secure", ttls), false,
         Begin({.dot1x = 1}) +
             Calls{"QZ_SetAuthenticaionMode(10)", "QZ_Set_8021x_conf(\"dave\", 2)",
                   "QZ_Set_8021x_conf(\"secret\", 3)", "QZ_Set_8021x_conf(\"\", 1)",
                   "QZ_Set_8021x_conf(\"dave-user\", 4)", "QZ_Set_8021x_tunnle(4, 1, 0)",
                   "QZ_SetEncryptionStatus(4)", "QZ_SetMHSecurityInfo(1, 8, 6)"} +
             Block(10, 4) + Calls{"QZ_SetSSID(\"Corp-Secure\")"} + Block(10, 4),
         eapDone("TTLS")},
        {"third 802.1x kind, LEAP", EapProfile("Corp-Secure", leap), false,
         Begin({.dot1x = 1}) +
             Calls{"QZ_SetAuthenticaionMode(12)", "QZ_Set_8021x_conf(\"erin\", 2)",
                   "QZ_Set_8021x_conf(\"pw\", 3)", "QZ_SetMHSecurityInfo(1, 10, 4)",
                   "QZ_SetSSID(\"Corp-Secure\")"} +
             Block(12, 0, WepKeys({})),
         [] {
             // LEAP sets the 802.1x flag both in Applied8021x and in the block, but leaves the EAP
             // type text at the marker. Its block carries encryption 0 and four empty WEP keys.
             EXPECT_EQ(Applied8021x, 1);
             EXPECT_EQ(AppliedEapTypeText, "unset");
             EXPECT_EQ(SecurityBlock.dot1x, 1u);
         }},
        {"access point, open, automatic channel",
         Record("MyHotspot", 0x0C, 0, 99),
         true,
         Begin({.ap = true}) + Calls{"QZ_SetPrivacy(0, 64)", "QZ_SetAuthenticaionMode(2)",
                                     "QZ_SetMHSecurityInfo(1, 0, 0)", "QZ_SetSSID(\"MyHotspot\")"},
         {}},
        {"access point, WPA2-PSK AES, 64 hex digits",
         WpaProfile("MyHotspot", true, true, zenithHex, 6), true,
         Begin({.ap = true, .channel = 6}) +
             Calls{"QZ_SetAuthenticaionMode(4)", "QZ_SetEncryptionStatus(6)",
                   "QZ_SetMHSecurityInfo(1, 4, 3)"} +
             Block(4, 6) +
             Calls{"QZ_AP_SetPassphrase(" +
                       qz::BytesToHex(reinterpret_cast<const std::uint8_t*>(zenithHex.data()), 64) +
                       ", 64)",
                   "QZ_SetSSID(\"MyHotspot\")"} +
             Block(4, 6),
         [&] {
             // The access point keeps the 64 digits as text, not decoded. The log shows those
             // ASCII bytes hex-encoded once more, so the expected call encodes zenithHex itself.
             const auto key = sim::LastSettings().apPassphrase;
             EXPECT_EQ(std::string(key.begin(), key.end()), zenithHex);
         }},
    };
    // Each row starts from a fresh simulator and security block. AP mode is switched on before the
    // log is cleared, so only the apply's own calls are compared.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Reset();
        SecurityBlock = TSecurityBlock{};
        AppliedEapTypeText = "unset";
        if (row.ap)
            UseApMode();
        sim::ClearCallLog();
        Apply(row.profile);
        EXPECT_EQ(Logged(), row.expected);
        if (row.check)
            row.check();
    }
}

TEST_F(ApplyTest, DisassociatesOnlyWhenLinkedToTheSameSsid) {
    // The first apply links within 3 s. A second apply to another SSID must not disassociate,
    // since the link is not to that SSID.
    Apply(OpenProfile("CoffeeHouse-Guest"));
    clock_.RunFor(3000);
    ASSERT_EQ(sim::Link().ssid, "CoffeeHouse-Guest");
    sim::ClearCallLog();
    Apply(OpenProfile("Printer-Setup"));
    EXPECT_TRUE(sim::CallsTo("QZ_Disassociate").empty());

    // Once linked to Printer-Setup, applying it again disassociates, right after the link query
    // that is the second call.
    clock_.RunFor(3000);
    ASSERT_EQ(sim::Link().ssid, "Printer-Setup");
    sim::ClearCallLog();
    Apply(OpenProfile("Printer-Setup"));
    const Calls calls = Logged();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], "QZ_GetStatusLinkInfo(...)");
    EXPECT_EQ(calls[2], "QZ_Disassociate()");
}

TEST_F(ApplyTest, ChannelAndBssidAreSentOnlyWhenGiven) {
    // Channel 99 and the record's zero BSSID lead to no channel, automatic-channel or BSSID call.
    Apply(OpenProfile("CoffeeHouse-Guest", 99));
    EXPECT_TRUE(sim::CallsTo("QZ_SetChannel").empty());
    EXPECT_TRUE(sim::CallsTo("QZ_SetAUTOChannel").empty());
    EXPECT_TRUE(sim::CallsTo("QZ_SetBSSID").empty());

    ProfileRecord r = OpenProfile("CoffeeHouse-Guest", 1);
    const std::uint8_t bssid[6] = {0x00, 0x14, 0x6C, 0x2A, 0x91, 0x0E};
    // A given BSSID goes out once, as uppercase hex without separators, after QZ_SetChannel(1).
    std::memcpy(r.bssid, bssid, 6);
    sim::ClearCallLog();
    Apply(r);
    ASSERT_EQ(sim::CallsTo("QZ_SetChannel").size(), 1u);
    EXPECT_EQ(sim::CallsTo("QZ_SetChannel")[0].args, "1");
    ASSERT_EQ(sim::CallsTo("QZ_SetBSSID").size(), 1u);
    EXPECT_EQ(sim::CallsTo("QZ_SetBSSID")[0].args, "00146C2A910E");
}

TEST_F(ApplyTest, UnknownNameAppliesNothing) {
    // The record's name is "CoffeeHouse-Guest profile", so the other name matches nothing and not
    // even the 802.1x status call is made.
    const ProfileRecord r = OpenProfile("CoffeeHouse-Guest");
    sim::ClearCallLog();
    ApplyProfile(&r, 1, "no such profile");
    EXPECT_TRUE(sim::CallLog().empty());
}

TEST_F(ApplyTest, ParkAdapterJoinsTheDummyNetworkWithSecurityOff) {
    // A WEP apply first, so that parking has security to turn off.
    Apply(WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0));
    sim::ClearCallLog();
    ParkAdapter();
    // Parking disassociates, sets infrastructure, applies the same power, rate and preamble
    // values, turns privacy, authentication and encryption off and joins a fixed SSID. Unlike an
    // apply it makes no status, AP-mode or PSK calls and sends no block.
    EXPECT_EQ(Logged(),
              Calls({"QZ_Disassociate()", "QZ_SetNetworkType(1)", "QZ_GetPowerSaveMode()",
                     "QZ_SetPowerSaveMode(0)", "QZ_GetRates(...)",
                     "QZ_SetRates(1, 108, 15, 4095, 0)", "QZ_GetPreambleMode()",
                     "QZ_SetPreambleMode(1)", "QZ_SetPrivacy(0, 64)", "QZ_SetAuthenticaionMode(0)",
                     "QZ_SetEncryptionStatus(1)", "QZ_SetMHSecurityInfo(1, 0, 0)",
                     "QZ_SetSSID(\"URE%%%NBKTVNOQDZXBSLDMRSU554399\")"}));
    // The simulated adapter itself took the SSID, not only the log.
    EXPECT_EQ(sim::LastSettings().ssid, "URE%%%NBKTVNOQDZXBSLDMRSU554399");
}

// ---- end to end against the default air ------------------------------------------

struct LinkRow {
    const char* name;
    ProfileRecord profile;
    // Whether the record must give media, its SSID and an address within 6 s of virtual time.
    bool links;
};

TEST_F(ApplyTest, EveryNetworkOfTheDefaultAirLinksWithTheRightProfileOnly) {
    NotWindows2000 = 1;  // the security block goes out from Set_Service threads
    const Key32 zenith = Pmk("correct horse battery", "Zenith-5G");
    const std::vector<LinkRow> rows = {
        {"open", OpenProfile("CoffeeHouse-Guest", 1), true},
        {"WEP 64", WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0, 6), true},
        {"WEP 128 shared key",
         WepProfile("Lab-WEP128", true, {"", "0123456789ABCDEF0123456789"}, 1), true},
        {"WPA-PSK TKIP", WpaProfile("Miller-Family", false, false, "sunflower42"), true},
        {"WPA2-PSK AES", WpaProfile("Zenith-5G", true, true, "correct horse battery"), true},
        {"WPA2-PSK AES, hex key",
         WpaProfile("Zenith-5G", true, true, qz::BytesToHex(zenith.data(), 32)), true},
        {"WPA2 802.1x PEAP",
         EapProfile("Corp-Secure", {1, true, kPeap, 0, "alice", "wonderland", "", ""}), true},
        {"WPA2 802.1x TLS",
         EapProfile("Corp-Secure",
                    {1, true, kTls, 0, "bob", "", "CurrentUser\\MY\\Bob Example", ""}),
         true},
        {"ad hoc", OpenProfile("GameNight", 3, false), true},
        {"no DHCP server", OpenProfile("Printer-Setup"), true},
        {"WEP, wrong key", WepProfile("Harbor-WEP", true, {"FFFFFFFFFF"}, 0), false},
        {"WPA-PSK, wrong passphrase", WpaProfile("Miller-Family", false, false, "sunflower43"),
         false},
        {"WPA2-PSK, wrong passphrase", WpaProfile("Zenith-5G", true, true, "correct horse"), false},
        {"802.1x, wrong password",
         EapProfile("Corp-Secure", {1, true, kPeap, 0, "alice", "rabbit", "", ""}), false},
    };
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's threads are stopped before the reset, or their resends would reach
        // this row's adapter.
        StopSet_ServiceThreads();
        sim::Reset();
        Apply(row.profile);
        // Six seconds let every record with the right credentials link and get an address.
        clock_.RunFor(6000);
        const sim::LinkSnapshot link = sim::Link();
        // A linking record needs media, its own SSID, an address source and an IP.
        if (row.links) {
            EXPECT_TRUE(link.media);
            EXPECT_EQ(link.ssid, qz::FieldText(row.profile.ssid));
            EXPECT_NE(link.addressSource, sim::AddressSource::None);
            EXPECT_FALSE(link.ip.empty());
        } else {
            // Wrong credentials leave no media, no link kind and no IP.
            EXPECT_FALSE(link.media);
            EXPECT_EQ(link.kind, sim::LinkKind::None);
            EXPECT_TRUE(link.ip.empty());
        }
    }
}

// ---- Set_Service ---------------------------------------------------------------------

TEST_F(ApplyTest, SetServiceSendsAtZeroFourAndNineSeconds) {
    // The block is handed to a Set_Service thread instead of being sent by the apply.
    NotWindows2000 = 1;
    Apply(WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0));
    // The apply itself sends no block: its last call asks who manages the adapter.
    EXPECT_EQ(Logged(true).back(), "QZ_IsXPConfig()");
    // The WEP path starts one thread.
    EXPECT_EQ(RunningSet_ServiceThreads(), 1);
    clock_.RunFor(12000);

    // The thread sends authentication and encryption at 0, 4 and 9 s, each time with the WEP key,
    // and has ended by 12 s with the link up. It calls QZ_IsXPConfig 10 times.
    EXPECT_EQ(ThreadCallTimes("QZ_SetAuthenticaionMode", "0"),
              std::vector<qz::Millis>({0, 4000, 9000}));
    EXPECT_EQ(ThreadCallTimes("QZ_SetEncryptionStatus", "0"),
              std::vector<qz::Millis>({0, 4000, 9000}));
    EXPECT_EQ(ThreadCallTimes("QZ_SetWEPKey", "0, 5, 1A2B3C4D5E").size(), 3u);
    EXPECT_EQ(ThreadCallTimes("QZ_IsXPConfig", "").size(), 10u);
    EXPECT_EQ(RunningSet_ServiceThreads(), 0);
    EXPECT_TRUE(sim::Link().media);
}

TEST_F(ApplyTest, SetServiceEndsWhenTheAdapterIsNoLongerReady) {
    NotWindows2000 = 1;
    Apply(WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0));
    clock_.RunFor(5500);
    // At 5.5 s, after the 4 s send: with the adapter not ready the thread ends, and no 9 s send
    // follows.
    AdapterReady = 0;
    clock_.RunFor(6000);
    EXPECT_EQ(ThreadCallTimes("QZ_SetAuthenticaionMode", "0"), std::vector<qz::Millis>({0, 4000}));
    EXPECT_EQ(RunningSet_ServiceThreads(), 0);
}

TEST_F(ApplyTest, WithZeroConfigurationTheBlockIsSentDirectly) {
    NotWindows2000 = 1;
    // When zero configuration manages the adapter, no thread starts and the block follows
    // QZ_IsXPConfig on the test's thread.
    sim::SetZeroConfigManages(true);
    Apply(WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0));
    EXPECT_EQ(RunningSet_ServiceThreads(), 0);
    const Calls calls = Logged(true);
    // Seven calls: QZ_IsXPConfig, then the block's two calls and four WEP keys.
    EXPECT_EQ(Calls(calls.end() - 7, calls.end()),
              Calls({"QZ_IsXPConfig()"}) + Block(0, 0, WepKeys({"1A2B3C4D5E"})));
    // The full log equals the main-thread log, so no other thread sent anything.
    EXPECT_EQ(Logged(false), calls);
}

TEST_F(ApplyTest, ANewApplyStopsTheThreadsOfTheOneBefore) {
    NotWindows2000 = 1;
    Apply(WpaProfile("Miller-Family", false, false, "sunflower42"));
    EXPECT_EQ(RunningSet_ServiceThreads(), 2);  // one per send of the WPA path
    clock_.RunFor(2000);
    ASSERT_TRUE(sim::Link().media);

    // The open apply stops both WPA threads and starts none.
    Apply(OpenProfile("CoffeeHouse-Guest"));
    EXPECT_EQ(RunningSet_ServiceThreads(), 0);
    clock_.RunFor(2000);
    // Seconds 4 to 15 pass the times at which the old threads would have resent; the link must
    // stay on the new SSID throughout.
    for (int second = 4; second <= 15; ++second) {
        SCOPED_TRACE(second);
        const sim::LinkSnapshot link = sim::Link();
        EXPECT_TRUE(link.media);
        EXPECT_EQ(link.ssid, "CoffeeHouse-Guest");
        clock_.RunFor(1000);
    }
    // No WPA resend from a thread came after the second apply at 2 s.
    for (const qz::Millis at : ThreadCallTimes("QZ_SetAuthenticaionMode", "3"))
        EXPECT_LT(at, 2000);
}

TEST_F(ApplyTest, ProgramEndStopsAndJoinsRunningThreads) {
    // Quitting needs a QCoreApplication and its event loop.
    qz::test::EnsureApplication();
    NotWindows2000 = 1;
    Apply(WepProfile("Harbor-WEP", false, {"1A2B3C4D5E"}, 0));
    // The WPA apply stops the WEP thread and starts its own two.
    Apply(WpaProfile("Miller-Family", false, false, "sunflower42"));
    ASSERT_EQ(RunningSet_ServiceThreads(), 2);
    // Quit is queued, so exec returns at once; leaving the event loop must stop and join both
    // threads.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(RunningSet_ServiceThreads(), 0);
    // The sends counted at quit must not grow during 12 more seconds.
    const std::size_t sent = ThreadCallTimes("QZ_SetAuthenticaionMode", "3").size();
    clock_.RunFor(12000);
    EXPECT_EQ(ThreadCallTimes("QZ_SetAuthenticaionMode", "3").size(), sent);
}

// ---- LinkDefaultProfile ------------------------------------------------------------

TEST_F(ApplyTest, LinkDefaultProfileWithoutADefaultSendsNothing) {
    // Neither record carries the default flag, so only the AP-mode query goes out.
    ProfileRecord profiles[2] = {OpenProfile("CoffeeHouse-Guest"), OpenProfile("Printer-Setup")};
    ASSERT_TRUE(SaveProfiles(profiles, 2));
    sim::ClearCallLog();
    LinkDefaultProfile();
    EXPECT_EQ(Logged(), Calls({"QZ_AP_GetIsAPMode()"}));

    // Marking the second record default makes LinkDefaultProfile apply it; the last logged call is
    // then QZ_IsXPConfig.
    profiles[1].flagsB |= ProfileFlagsB::kDefault;
    ASSERT_TRUE(SaveProfiles(profiles, 2));
    sim::ClearCallLog();
    LinkDefaultProfile();
    ASSERT_EQ(sim::CallsTo("QZ_SetSSID").size(), 1u);
    EXPECT_EQ(sim::CallsTo("QZ_SetSSID")[0].args, "\"Printer-Setup\"");
    EXPECT_EQ(Logged().back(), "QZ_IsXPConfig()");
}

TEST_F(ApplyTest, LinkDefaultProfileInAccessPointModeAppliesTheStoredRecordOnce) {
    UseApMode();
    // Stored under another name than the built-in access-point profile's.
    ProfileRecord ap = Record("Office-AP", 0x0C, 0, 6);
    qz::SetFieldText(ap.name, "My access point");
    // The record is stored under the APProfile value.
    ASSERT_EQ(WriteProfileValue("APProfile", true, ap), reg::ERROR_SUCCESS);

    int nested = 0;
    // Fires while the outer call waits and calls LinkDefaultProfile nested inside it; at least
    // five such calls happen.
    qz::AppTimer timer(
        [&] {
            ++nested;
            LinkDefaultProfile();
        },
        100, true);
    sim::ClearCallLog();
    LinkDefaultProfile();
    timer.SetEnabled(false);

    EXPECT_GE(nested, 5);
    // Despite the nested calls the stored record is applied once: one SSID, the record's own, and
    // one address renewal.
    EXPECT_EQ(sim::CallsTo("QZ_SetSSID").size(), 1u);
    EXPECT_EQ(sim::LastSettings().ssid, "Office-AP");
    EXPECT_EQ(sim::CallsTo("QZ_ReNewIPAddress").size(), 1u);
    const Calls calls = Logged();
    // Outer order: AP-mode query, then disassociate at 0 and the SSID at 1 s, with the renewal
    // last. There are only two AP-mode queries in all.
    EXPECT_EQ(calls.front(), "QZ_AP_GetIsAPMode()");
    EXPECT_EQ(calls[1], "QZ_Disassociate()");
    EXPECT_EQ(calls.back(), "QZ_ReNewIPAddress()");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QZ_AP_GetIsAPMode()"), 2);
    EXPECT_EQ(sim::CallsTo("QZ_Disassociate")[0].at, 0);
    EXPECT_EQ(sim::CallsTo("QZ_SetSSID")[0].at, 1000);
}

// The store's apply hook reaches the adapter.
TEST_F(ApplyTest, ConnectingAStoredProfileAppliesIt) {
    ProfileRecord profiles[1] = {OpenProfile("CoffeeHouse-Guest", 1)};
    ASSERT_TRUE(SaveProfiles(profiles, 1));
    // ConnectProfile goes by the stored name, "CoffeeHouse-Guest profile"; 3 s let it link and get
    // an address.
    ConnectProfile(qz::FieldText(profiles[0].name));
    clock_.RunFor(3000);
    EXPECT_EQ(sim::Link().ssid, "CoffeeHouse-Guest");
    EXPECT_FALSE(sim::Link().ip.empty());
}

}  // namespace
