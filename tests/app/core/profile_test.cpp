/*
 * Exercises the profile store from the bytes up: the codec that puts a ProfileRecord behind a
 * six-byte header in a 1054-byte registry value, the field-bounded text helpers, the conversion of
 * a record into the dialog's TProfileView, and the store that loads, saves, adds, removes,
 * connects and edits profiles. Store tests run on a registry reset for each test, with
 * ProfileKeyPath pointed at a test key and the ProfileHooks callbacks replaced by recorders, so
 * window state, applied profiles and dialog requests are visible without forms. A save hook set
 * through SetProfileSaveHookForTest receives a count of registry changes and decides whether each
 * goes ahead, which the failure, race and forked crash tests use to stop a save part-way.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Profile.h"
#include "platform/clock/clock.h"
#include "platform/msgbox/msgbox.h"
#include "platform/registry/registry.h"
#include "tests/support/private_env.h"

namespace {

namespace reg = qz::reg;

// Values are written under this key in the current user's hive; the store fixture sets
// ProfileKeyPath to it and the raw helpers open it directly.
constexpr char kKeyPath[] = "SOFTWARE\\HZX7300Pro\\tester";

// Starts from a value-initialised record and derives channel and PMK from the seed, so records
// with different seeds differ byte for byte: seed 2 gives channel 2 and PMK bytes 14 up to 45.
ProfileRecord MakeProfile(const std::string& name, const std::string& ssid, int seed = 1) {
    ProfileRecord r{};
    qz::SetFieldText(r.name, name);
    qz::SetFieldText(r.ssid, ssid);
    r.flagsA = ProfileFlagsA::kInfrastructure;
    r.channel = static_cast<std::uint16_t>(seed);
    for (int i = 0; i < 32; ++i)
        r.pmk[i] = static_cast<std::uint8_t>(seed * 7 + i);
    return r;
}

// Compares whole records, so any differing byte counts, including bytes after a text's terminator.
bool SameBytes(const ProfileRecord& a, const ProfileRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Copies n raw bytes, used to compare an encoded envelope with the golden value.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

// ---------------------------------------------------------------------------
// Record codec

struct FieldCase {
    // The field's name for test output, a setter touching only that field, its offset inside the
    // record and the little-endian bytes expected there.
    const char* field;
    std::function<void(ProfileRecord&)> set;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// Lets gtest name a parameter by its label instead of dumping its bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.field;
}

class ProfileFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Encodes a record with one field set and walks every record byte: the expected bytes must sit at
// the offset and every other byte must be zero, which pins both the position and the width of each
// field.
TEST_P(ProfileFieldTest, FieldLandsAtItsOffsetAndNowhereElse) {
    const FieldCase& c = GetParam();
    ProfileRecord r{};
    c.set(r);
    const ProfileEnvelope e = EncodeProfileEnvelope(r, false);
    const std::uint8_t* record = e.record;
    for (std::size_t i = 0; i < sizeof(ProfileRecord); ++i) {
        const bool inside = i >= c.offset && i < c.offset + c.bytes.size();
        const std::uint8_t expected = inside ? c.bytes[i - c.offset] : 0;
        ASSERT_EQ(record[i], expected) << "byte " << i;
    }
}

// The gaps between offsets give the widths: name 50 bytes before ssid at 50, ssid 36 before bssid
// at 86, passphrase 256 from 188 to its length at 444, userName the last 56 bytes up to 1048;
// wepKeyLength[2] at 104 puts the lengths at 100 two bytes apart, and wepKey[3] at 156 puts
// 16-byte keys from 108.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileFieldTest,
    ::testing::Values(
        FieldCase{"name",
                  [](ProfileRecord& r) { qz::SetFieldText(r.name, "Home"); },
                  0,
                  {'H', 'o', 'm', 'e'}},
        FieldCase{
            "ssid", [](ProfileRecord& r) { qz::SetFieldText(r.ssid, "net"); }, 50, {'n', 'e', 't'}},
        FieldCase{"bssid",
                  [](ProfileRecord& r) {
                      const std::uint8_t b[6] = {0, 0x11, 0x22, 0x33, 0x44, 0xFF};
                      std::memcpy(r.bssid, b, 6);
                  },
                  86,
                  {0, 0x11, 0x22, 0x33, 0x44, 0xFF}},
        FieldCase{"flagsA", [](ProfileRecord& r) { r.flagsA = 0x5B; }, 92, {0x5B}},
        FieldCase{"flagsB", [](ProfileRecord& r) { r.flagsB = 0x5E; }, 93, {0x5E}},
        FieldCase{"innerMethod", [](ProfileRecord& r) { r.innerMethod = 0x31; }, 94, {0x31}},
        FieldCase{"channel", [](ProfileRecord& r) { r.channel = 0x1263; }, 96, {0x63, 0x12}},
        FieldCase{"keyIndex", [](ProfileRecord& r) { r.keyIndex = 3; }, 98, {3, 0}},
        FieldCase{
            "wepKeyLength[2]", [](ProfileRecord& r) { r.wepKeyLength[2] = 13; }, 104, {13, 0}},
        FieldCase{"wepKey[3]",
                  [](ProfileRecord& r) {
                      r.wepKey[3][0] = 0xA1;
                      r.wepKey[3][15] = 0xA2;
                  },
                  156,
                  {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA2}},
        FieldCase{
            "keyManagement", [](ProfileRecord& r) { r.keyManagement = 2; }, 172, {2, 0, 0, 0}},
        FieldCase{
            "pairwiseCipher", [](ProfileRecord& r) { r.pairwiseCipher = 16; }, 176, {16, 0, 0, 0}},
        FieldCase{"groupCipher", [](ProfileRecord& r) { r.groupCipher = 4; }, 180, {4, 0, 0, 0}},
        FieldCase{
            "akmSuite", [](ProfileRecord& r) { r.akmSuite = 0x140; }, 184, {0x40, 0x01, 0, 0}},
        FieldCase{"passphrase",
                  [](ProfileRecord& r) { qz::SetFieldText(r.passphrase, "pw"); },
                  188,
                  {'p', 'w'}},
        FieldCase{"passphraseLength",
                  [](ProfileRecord& r) { r.passphraseLength = 0x01020340; },
                  444,
                  {0x40, 0x03, 0x02, 0x01}},
        FieldCase{"pmk",
                  [](ProfileRecord& r) {
                      r.pmk[0] = 0xC0;
                      r.pmk[31] = 0xC1;
                  },
                  448,
                  {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC1}},
        FieldCase{"identity",
                  [](ProfileRecord& r) { qz::SetFieldText(r.identity, "id"); },
                  480,
                  {'i', 'd'}},
        FieldCase{"password",
                  [](ProfileRecord& r) { qz::SetFieldText(r.password, "pa"); },
                  530,
                  {'p', 'a'}},
        FieldCase{"certificate",
                  [](ProfileRecord& r) { qz::SetFieldText(r.certificate, "ce"); },
                  630,
                  {'c', 'e'}},
        FieldCase{"certSubject",
                  [](ProfileRecord& r) { qz::SetFieldText(r.certSubject, "su"); },
                  886,
                  {'s', 'u'}},
        FieldCase{"certSecondText",
                  [](ProfileRecord& r) { qz::SetFieldText(r.certSecondText, "st"); },
                  936,
                  {'s', 't'}},
        FieldCase{"certificateIndex",
                  [](ProfileRecord& r) { r.certificateIndex = 0xA1B2C3D4; },
                  988,
                  {0xD4, 0xC3, 0xB2, 0xA1}},
        FieldCase{"userName",
                  [](ProfileRecord& r) { qz::SetFieldText(r.userName, "un"); },
                  992,
                  {'u', 'n'}}));

// A stored value built byte by byte, independently of the structure.
std::vector<std::uint8_t> GoldenEnvelope() {
    // Header of four magic characters, version 4 and a last-value byte of 1, then the record; put
    // shifts each record offset past those six header bytes.
    std::vector<std::uint8_t> v(1054, 0);
    auto put = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), v.begin() + 6 + offset);
    };
    v[0] = 'T', v[1] = 'a', v[2] = 'r', v[3] = 'n', v[4] = 4, v[5] = 1;
    put(0, {'O', 'f', 'f', 'i', 'c', 'e'});
    put(50, {'c', 'o', 'r', 'p', '-', 'n', 'e', 't'});
    put(86, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    put(92, {0x1F, 0x5E, 0x21});  // WPA2 802.1x, default, AES, PEAP; inner 1/2
    put(96, {6, 0});
    put(172, {2, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0});
    put(480, {'a', 'l', 'i', 'c', 'e'});
    put(530, {'s', 'e', 'c', 'r', 'e', 't'});
    put(988, {2, 0, 0, 0});
    put(992, {'A', 'l', 'i', 'c', 'e'});
    return v;
}

// Decoding the golden value and encoding the result again with the decoded last flag must give
// back every byte, so nothing is lost or defaulted on the way; encoding with false writes 0 in
// that byte.
TEST(ProfileEnvelopeTest, GoldenEnvelopeRoundTrips) {
    const std::vector<std::uint8_t> golden = GoldenEnvelope();
    ProfileRecord r{};
    bool last = false;
    ASSERT_EQ(DecodeProfileEnvelope(reg::REG_BINARY, golden.data(), golden.size(), r, last),
              EnvelopeError::None);
    EXPECT_TRUE(last);
    EXPECT_EQ(qz::FieldText(r.name), "Office");
    EXPECT_EQ(qz::FieldText(r.ssid), "corp-net");
    EXPECT_EQ(r.bssid[5], 0x5E);
    EXPECT_TRUE(ProfilePrivacy(r));
    EXPECT_EQ(ProfileAuthentication(r), 3);
    EXPECT_TRUE(ProfileInfrastructure(r));
    EXPECT_TRUE(Profile8021x(r));
    EXPECT_EQ(Profile8021xKind(r), 0);
    EXPECT_TRUE(ProfileIsDefault(r));
    EXPECT_EQ(ProfileEncryption(r), 3);
    EXPECT_EQ(ProfileEapMethod(r), 5);
    EXPECT_EQ(ProfileTtlsInnerMethod(r), 1);
    EXPECT_EQ(ProfilePeapInnerMethod(r), 2);
    EXPECT_EQ(r.channel, 6);
    EXPECT_EQ(r.akmSuite, 32u);
    EXPECT_EQ(qz::FieldText(r.password), "secret");
    EXPECT_EQ(r.certificateIndex, 2u);
    EXPECT_EQ(qz::FieldText(r.userName), "Alice");

    const ProfileEnvelope again = EncodeProfileEnvelope(r, last);
    EXPECT_EQ(Bytes(&again, sizeof again), golden);
    EXPECT_EQ(EncodeProfileEnvelope(r, false).last, 0);
}

// A registry type, the length handed to the decoder and one byte of the golden value replaced
// before decoding, with the error expected.
struct RejectCase {
    const char* what;
    std::uint32_t type;
    std::size_t size;
    std::size_t patchAt;
    std::uint8_t patch;
    EnvelopeError error;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileEnvelopeRejectTest : public ::testing::TestWithParam<RejectCase> {};

// The record starts as a known profile and last as false; a rejected value must leave both as they
// were, so nothing is written before the checks pass.
TEST_P(ProfileEnvelopeRejectTest, RejectedAndOutputsUntouched) {
    const RejectCase& c = GetParam();
    std::vector<std::uint8_t> v = GoldenEnvelope();
    // Grows the buffer when a case passes more than 1054 bytes, so the decoder is never given a
    // length past the vector.
    v.resize(std::max<std::size_t>(c.size, v.size()), 0);
    v[c.patchAt] = c.patch;
    ProfileRecord r = MakeProfile("keep", "keep");
    const ProfileRecord before = r;
    bool last = false;
    EXPECT_EQ(DecodeProfileEnvelope(c.type, v.data(), c.size, r, last), c.error);
    EXPECT_TRUE(SameBytes(r, before));
    EXPECT_FALSE(last);
}

// Type and size are checked with an intact header, the magic is spoiled by case or in its last
// byte, and versions 3 and 5 bracket the accepted 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileEnvelopeRejectTest,
    ::testing::Values(
        RejectCase{"text type", reg::REG_SZ, 1054, 0, 'T', EnvelopeError::WrongType},
        RejectCase{"dword type", reg::REG_DWORD, 1054, 0, 'T', EnvelopeError::WrongType},
        RejectCase{"one byte short", reg::REG_BINARY, 1053, 0, 'T', EnvelopeError::WrongSize},
        RejectCase{"one byte long", reg::REG_BINARY, 1055, 0, 'T', EnvelopeError::WrongSize},
        RejectCase{"empty", reg::REG_BINARY, 0, 0, 'T', EnvelopeError::WrongSize},
        RejectCase{"magic case", reg::REG_BINARY, 1054, 0, 't', EnvelopeError::BadMagic},
        RejectCase{"magic last byte", reg::REG_BINARY, 1054, 3, 0, EnvelopeError::BadMagic},
        RejectCase{"version 3", reg::REG_BINARY, 1054, 4, 3, EnvelopeError::BadVersion},
        RejectCase{"version 5", reg::REG_BINARY, 1054, 4, 5, EnvelopeError::BadVersion}));

// last starts true each time, so the decoder has to write false; the values still decode and only
// the flag differs.
TEST(ProfileEnvelopeTest, OnlyALastByteOfOneMarksTheLastValue) {
    std::vector<std::uint8_t> v = GoldenEnvelope();
    for (int flag : {0, 2, 255}) {
        v[5] = static_cast<std::uint8_t>(flag);
        ProfileRecord r{};
        bool last = true;
        ASSERT_EQ(DecodeProfileEnvelope(reg::REG_BINARY, v.data(), v.size(), r, last),
                  EnvelopeError::None);
        EXPECT_FALSE(last) << flag;
    }
}

// With no terminator anywhere, FieldText stops at the field's end: 50 characters for name, 56 for
// userName, 256 for the passphrase, and a 51-character name can no longer match.
TEST(ProfileTextTest, TextsAreBoundedByTheirFields) {
    ProfileRecord r;
    std::memset(&r, 'x', sizeof r);  // no terminator anywhere
    EXPECT_EQ(qz::FieldText(r.name), std::string(50, 'x'));
    EXPECT_EQ(qz::FieldText(r.userName), std::string(56, 'x'));
    EXPECT_EQ(ProfilePassphrase(r).size(), 256u);
    // Look-ups compare within the field and do not run into the next one.
    EXPECT_EQ(FindProfileByName(&r, 1, std::string(50, 'x')), 0);
    EXPECT_EQ(FindProfileByName(&r, 1, std::string(51, 'x')), -1);
    EXPECT_EQ(FindProfileBySsid(&r, 1, std::string(36, 'x')), 0);

    qz::SetFieldText(r.name, std::string(80, 'n'));  // cut to leave the terminator
    EXPECT_EQ(qz::FieldText(r.name), std::string(49, 'n'));
    EXPECT_EQ(r.name[49], '\0');
    qz::SetFieldText(r.passphrase, "abcdefgh");
    r.passphraseLength = 200;  // longer than the text: the text wins
    EXPECT_EQ(ProfilePassphrase(r), "abcdefgh");
    // A length shorter than the text cuts it: 3 gives "abc".
    r.passphraseLength = 3;
    EXPECT_EQ(ProfilePassphrase(r), "abc");
}

// A tweak to the all-0xFF record and the checks for the view it produces.
struct BoundCase {
    const char* what;
    std::function<void(ProfileRecord&)> set;
    std::function<void(const TProfileView&)> check;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileViewBoundsTest : public ::testing::TestWithParam<BoundCase> {};

// Every byte set: unterminated texts and every count at its largest.
TEST_P(ProfileViewBoundsTest, HostileRecordFillsTheViewWithinBounds) {
    // Whatever flags the tweak leaves, texts come out at their field widths and out-of-range
    // indexes fall back to 0.
    ProfileRecord r;
    std::memset(&r, 0xFF, sizeof r);
    GetParam().set(r);
    TProfileView view;
    ProfileToView(r, view);
    EXPECT_EQ(view.name.size(), 50u);
    EXPECT_EQ(view.ssid.size(), 36u);
    EXPECT_EQ(view.keyIndex, 0);
    EXPECT_EQ(view.certificateIndex, 0);
    EXPECT_EQ(view.password.size(), 100u);
    EXPECT_EQ(view.certificateText.size(), 256u);
    GetParam().check(view);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileViewBoundsTest,
    ::testing::Values(BoundCase{"passphrase", [](ProfileRecord&) {},  // AES, length 0xFFFFFFFF
                                [](const TProfileView& v) {
                                    EXPECT_EQ(v.encryption, "AES");
                                    // The passphrase is capped at 99 characters with a terminator
                                    // at index 99, although the stored length is 0xFFFFFFFF.
                                    EXPECT_EQ(v.keyLengths[0], 99);
                                    EXPECT_EQ(v.keyBuffers[0][99], 0);
                                    EXPECT_EQ(v.keyLengths[1], 0);
                                    EXPECT_EQ(v.eapName, "MD5");  // EAP code 15
                                }},
                      BoundCase{"wep lengths", [](ProfileRecord& r) { r.flagsB = 0xF4; },  // WEP
                                [](const TProfileView& v) {
                                    // Each WEP length is capped at 16, the key size, and the
                                    // buffer still carries a terminator after it.
                                    for (int i = 0; i < 4; ++i)
                                        EXPECT_EQ(v.keyLengths[i], 16);
                                    EXPECT_EQ(v.keyBuffers[3][16], 0);
                                }},
                      BoundCase{"ttls nibble", [](ProfileRecord& r) { r.flagsB = 0x4C; },
                                [](const TProfileView& v) {
                                    EXPECT_EQ(v.eapName, "TTLS");
                                    // An inner-method byte of 0xFF gives index 0 instead of an
                                    // entry past the list.
                                    EXPECT_EQ(v.innerMethodIndex, 0);
                                }},
                      BoundCase{"peap nibble", [](ProfileRecord& r) { r.flagsB = 0x5C; },
                                [](const TProfileView& v) {
                                    EXPECT_EQ(v.eapName, "PEAP");
                                    EXPECT_EQ(v.innerMethodIndex, 0);
                                }}));

// Flag and inner-method bytes for a record, and the dialog texts and inner index expected from
// them.
struct ViewCase {
    std::uint8_t flagsA, flagsB, inner;
    const char* authentication;
    const char* encryption;
    const char* networkType;
    const char* eap;
    int innerIndex;
};

// The rows pair flag bytes with the texts the view must show; the identity is filled only for rows
// that name an EAP method.
TEST(ProfileToViewTest, FlagsBecomeTheDialogTexts) {
    const ViewCase cases[] = {
        {0x08, 0x00, 0, "Open System", "None", "Infrastructure", "", 0},
        {0x0B, 0x04, 0, "Shared Key", "WEP", "Infrastructure", "", 0},
        {0x0D, 0x08, 0, "WPA-PSK", "TKIP", "Infrastructure", "", 0},
        {0x05, 0x08, 0, "WPA-None", "TKIP", "IBSS", "", 0},
        {0x0F, 0x0C, 0, "WPA2-PSK", "AES", "Infrastructure", "", 0},
        {0x19, 0x48, 0x23, "WPA 802.1x", "TKIP", "Infrastructure", "TTLS", 3},
        {0x39, 0x5C, 0x23, "WPA2 802.1x", "AES", "Infrastructure", "PEAP", 2},
        {0x59, 0x2C, 0, "WPA2 802.1x", "AES", "Infrastructure", "TLS", 0},
        {0x19, 0x7C, 0, "WPA 802.1x", "AES", "Infrastructure", "MD5", 0},
    };
    for (const ViewCase& c : cases) {
        ProfileRecord r = MakeProfile("n", "s");
        r.flagsA = c.flagsA;
        r.flagsB = c.flagsB;
        r.innerMethod = c.inner;
        qz::SetFieldText(r.identity, "me");
        TProfileView v;
        ProfileToView(r, v);
        SCOPED_TRACE(c.authentication);
        EXPECT_EQ(v.authentication, c.authentication);
        EXPECT_EQ(v.encryption, c.encryption);
        EXPECT_EQ(v.networkType, c.networkType);
        EXPECT_EQ(v.eapName, c.eap);
        EXPECT_EQ(v.innerMethodIndex, c.innerIndex);
        EXPECT_EQ(v.identity, *c.eap ? "me" : "");
    }
}

// From seed 11 the channel text is "11"; WEP keys are copied into both keyBuffers and keyCopies up
// to their lengths.
TEST(ProfileToViewTest, WepKeysAndPassphrase) {
    ProfileRecord r = MakeProfile("wep", "s", 11);
    r.flagsA = 0x09;
    r.flagsB = 0x04;
    r.keyIndex = 2;
    r.wepKeyLength[0] = 5;
    r.wepKeyLength[2] = 13;
    for (int i = 0; i < 13; ++i)
        r.wepKey[2][i] = static_cast<std::uint8_t>(0x30 + i);
    TProfileView v;
    ProfileToView(r, v);
    EXPECT_EQ(v.channel, "11");
    EXPECT_EQ(v.keyIndex, 2);
    EXPECT_EQ(v.keyLengths[0], 5);
    EXPECT_EQ(v.keyLengths[2], 13);
    EXPECT_EQ(std::memcmp(v.keyBuffers[2], r.wepKey[2], 13), 0);
    EXPECT_EQ(std::memcmp(v.keyCopies[2], r.wepKey[2], 13), 0);

    // With TKIP the first buffer holds the terminated passphrase and the WEP lengths are not
    // shown, although the record still has wepKeyLength[2] at 13.
    r.flagsB = 0x08;  // TKIP
    qz::SetFieldText(r.passphrase, "correct horse");
    r.passphraseLength = 13;
    TProfileView p;
    ProfileToView(r, p);
    EXPECT_STREQ(reinterpret_cast<const char*>(p.keyBuffers[0]), "correct horse");
    EXPECT_EQ(p.keyLengths[0], 13);
    EXPECT_EQ(p.keyLengths[2], 0);
}

// ---------------------------------------------------------------------------
// Store

class ProfileStoreTest : public ::testing::Test {
protected:
    // Each test gets an empty registry with the test key created and hooks that record what the
    // store asks of the window; the globals the store reads or sets are cleared.
    void SetUp() override {
        reg::ResetForTest();
        ProfileKeyPath = kKeyPath;
        reg::HKey key;
        ASSERT_EQ(reg::RegCreateKey(reg::Hive::CurrentUser, kKeyPath, key), reg::ERROR_SUCCESS);

        ProfileStoreHooks& h = ProfileHooks();
        // The window-state hooks read fields that tests flip to see which messages depend on a
        // visible window.
        h.mainFormShowing = [this] { return mainShowing_; };
        h.propertiesPageShowing = [this] { return propertiesShowing_; };
        h.applyProfile = [this](const ProfileRecord& r) {
            applied_.push_back(qz::FieldText(r.name));
            appliedSsids_.push_back(qz::FieldText(r.ssid));
        };
        h.adapterSsid = [] { return std::string("linked-ssid"); };
        h.editSelectedNetwork = [this] { ++editSelected_; };
        h.showPropertiesPage = [this] { ++shownProperties_; };
        h.deleteSelectedProfileRow = [this] { ++rowDeletions_; };
        ZeroConfigActive = 0;
        ProfileListDirty = 0;
        CurrentProfileName.clear();
    }

    // Clears the hooks and the save hook so no recorder pointing at this fixture outlives it.
    void TearDown() override {
        ResetProfileHooks();
        SetProfileSaveHookForTest({});
        reg::ResetForTest();
    }

    std::vector<qz::msgbox::Call> Boxes() const { return boxes_.Calls(); }

    // The stored set, read afresh.
    std::vector<ProfileRecord> Stored(bool* readable = nullptr) {
        // The array lives on the heap; only the first count entries reported by LoadProfiles are
        // returned, and readable tells whether the store could be read.
        auto profiles = std::make_unique<ProfileArray>();
        const int count = LoadProfiles(*profiles, readable);
        return {profiles->begin(), profiles->begin() + count};
    }

    void Store(const std::vector<ProfileRecord>& set) {
        ASSERT_TRUE(SaveProfiles(set.data(), static_cast<int>(set.size())));
    }

    static std::vector<ProfileRecord> Set(int n, const std::string& prefix = "p") {
        std::vector<ProfileRecord> v;
        for (int i = 0; i < n; ++i) {
            v.push_back(MakeProfile(prefix + std::to_string(i), prefix + "ssid" + std::to_string(i),
                                    i + 1));
        }
        return v;
    }

    static void ExpectSameSet(const std::vector<ProfileRecord>& a,
                              const std::vector<ProfileRecord>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(SameBytes(a[i], b[i])) << "record " << i;
        }
    }

    static std::vector<std::string> Names(const std::vector<ProfileRecord>& v) {
        std::vector<std::string> names;
        for (const auto& r : v)
            names.push_back(qz::FieldText(r.name));
        return names;
    }

    // The main window's list showing the stored set, row `selected` picked.
    ShownProfileList Shown(int selected) {
        // Rows are built from the store as it is now, so the list matches it until a test edits
        // the rows.
        ShownProfileList list;
        for (const ProfileRecord& r : Stored())
            list.rows.push_back({qz::FieldText(r.name), qz::FieldText(r.ssid)});
        list.selected = selected;
        return list;
    }

    static std::string DefaultName(const std::vector<ProfileRecord>& v) {
        const int i = FindDefaultProfile(v.data(), static_cast<int>(v.size()));
        return i < 0 ? "" : qz::FieldText(v[i].name);
    }

    // Reads a value straight from the registry, bypassing the codec; the 4000-byte buffer holds
    // every value these tests write, the largest being 3001 bytes, and data is emptied when the
    // query fails.
    static long RawQuery(const std::string& name, std::uint32_t& type,
                         std::vector<std::uint8_t>& data) {
        reg::HKey key;
        long rc = reg::RegOpenKeyEx(reg::Hive::CurrentUser, kKeyPath, key);
        if (rc != reg::ERROR_SUCCESS)
            return rc;
        data.assign(4000, 0);
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        rc = reg::RegQueryValueEx(key, name, &type, data.data(), &size);
        data.resize(rc == reg::ERROR_SUCCESS ? size : 0);
        return rc;
    }

    // Writes any type and bytes under the key, used to plant values the codec never produces.
    static void RawWrite(const std::string& name, std::uint32_t type, const void* data,
                         std::size_t size) {
        reg::HKey key;
        ASSERT_EQ(reg::RegCreateKey(reg::Hive::CurrentUser, kKeyPath, key), reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::RegSetValueEx(key, name, type, data, static_cast<std::uint32_t>(size)),
                  reg::ERROR_SUCCESS);
    }

    qz::test::PrivateEnvironment env_;
    // Drives timers fired during the store's waits; ASaveMadeDuringTheWaitIsKept schedules one on
    // it.
    qz::VirtualClock clock_;
    // Records each message box and returns scripted answers; Boxes reads the calls back.
    qz::msgbox::ScriptedAnswers boxes_;
    bool mainShowing_ = true;
    bool propertiesShowing_ = false;
    std::vector<std::string> applied_;
    std::vector<std::string> appliedSsids_;
    int editSelected_ = 0;
    int shownProperties_ = 0;
    int rowDeletions_ = 0;
};

// The first add writes Profile0 as a 1054-byte binary value with the magic "Tarn", version 4 and
// last byte 1, and no Profile1; the profile also becomes the default, is applied and named
// current, marks the list dirty and asks the window once to delete a row.
TEST_F(ProfileStoreTest, EmptyStoreThenFirstProfileIsValueZeroWithTheLastFlag) {
    bool readable = false;
    EXPECT_TRUE(Stored(&readable).empty());
    EXPECT_TRUE(readable);

    EXPECT_TRUE(AddProfile(MakeProfile("home", "home-net")));
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(RawQuery("Profile0", type, data), reg::ERROR_SUCCESS);
    EXPECT_EQ(type, reg::REG_BINARY);
    ASSERT_EQ(data.size(), 1054u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "Tarn");
    EXPECT_EQ(data[4], 4);
    EXPECT_EQ(data[5], 1);
    EXPECT_EQ(RawQuery("Profile1", type, data), reg::ERROR_FILE_NOT_FOUND);

    const auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(DefaultName(stored), "home");
    EXPECT_EQ(applied_, std::vector<std::string>{"home"});
    EXPECT_EQ(CurrentProfileName, "home");
    EXPECT_EQ(ProfileListDirty, 1);
    EXPECT_EQ(rowDeletions_, 1);
    EXPECT_TRUE(Boxes().empty());
}

// A missing key reads as an empty but readable store, and the first add creates the key again.
TEST_F(ProfileStoreTest, MissingKeyIsAnEmptyStoreAndAddCreatesIt) {
    ASSERT_EQ(reg::RegDeleteKey(reg::Hive::CurrentUser, kKeyPath), reg::ERROR_SUCCESS);
    bool readable = false;
    EXPECT_TRUE(Stored(&readable).empty());
    EXPECT_TRUE(readable);
    EXPECT_TRUE(AddProfile(MakeProfile("a", "a")));
    EXPECT_EQ(Stored().size(), 1u);
}

// With an empty path the value lands directly in the root of the user hive.
TEST_F(ProfileStoreTest, EmptyKeyPathUsesTheRootOfTheUserHive) {
    ProfileKeyPath.clear();
    EXPECT_TRUE(AddProfile(MakeProfile("a", "a")));
    reg::HKey root;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::Hive::CurrentUser, "", root), reg::ERROR_SUCCESS);
    std::uint32_t size = 0;
    EXPECT_EQ(reg::RegQueryValueEx(root, "Profile0", nullptr, nullptr, &size), reg::ERROR_SUCCESS);
    EXPECT_EQ(size, 1054u);
    EXPECT_EQ(Stored().size(), 1u);
}

// With ZeroConfigActive set the profile is saved but neither applied nor named current.
TEST_F(ProfileStoreTest, WithZeroConfigTheProfileIsStoredButNotApplied) {
    ZeroConfigActive = 1;
    EXPECT_TRUE(AddProfile(MakeProfile("a", "a")));
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_TRUE(applied_.empty());
    EXPECT_EQ(CurrentProfileName, "");
}

// With 100 stored, a new SSID is refused without any write, and the stop box appears only while
// the main window shows.
TEST_F(ProfileStoreTest, TheHundredAndFirstProfileIsRefused) {
    const auto full = Set(100);
    Store(full);
    for (bool showing : {true, false}) {
        mainShowing_ = showing;
        boxes_.Clear();
        EXPECT_FALSE(AddProfile(MakeProfile("extra", "extra-net")));
        const auto boxes = Boxes();
        if (showing) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Profile full !!");
            EXPECT_EQ(boxes[0].caption, "Profile");
            EXPECT_EQ(boxes[0].flags, qz::msgbox::MB_ICONSTOP);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        ExpectSameSet(Stored(), full);
    }
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(RawQuery("Profile100", type, data), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(applied_.empty());
    // A stored SSID is still overwritten at 100.
    EXPECT_TRUE(AddProfile(MakeProfile("renamed", "pssid50")));
    // pssid50 belongs to p50 in Set(100), so record 50 is replaced in place even with the store
    // full.
    EXPECT_EQ(qz::FieldText(Stored()[50].name), "renamed");
}

// Whether the properties page shows, the scripted answer to its question, and whether the record
// should end up stored; the table pairs answer 6 with storing and 7 with keeping the old set.
struct OverwriteCase {
    bool dialogShowing;
    int answer;
    bool stored;
};

class ProfileOverwriteTest : public ProfileStoreTest,
                             public ::testing::WithParamInterface<OverwriteCase> {};

// The replacement shares pssid1 with p1, so it takes index 1 in place, takes the default from p0
// and is applied; refusing keeps every byte, and the dirty flag is set either way.
TEST_P(ProfileOverwriteTest, SameSsidOverwritesInPlace) {
    const OverwriteCase c = GetParam();
    auto set = Set(3);
    MarkDefaultProfile(set.data(), 3, "p0");
    Store(set);
    propertiesShowing_ = c.dialogShowing;
    if (c.dialogShowing)
        boxes_.Answer(c.answer);
    ProfileRecord replacement = MakeProfile("new-name", "pssid1", 42);
    EXPECT_EQ(AddProfile(replacement), c.stored);

    const auto boxes = Boxes();
    if (c.dialogShowing) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Profile exist !!\nDo you want to overwrite it ?");
        EXPECT_EQ(boxes[0].caption, "Profile");
        EXPECT_EQ(boxes[0].flags, qz::msgbox::MB_YESNO | qz::msgbox::MB_ICONQUESTION);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    const auto stored = Stored();
    if (c.stored) {
        EXPECT_EQ(Names(stored), (std::vector<std::string>{"p0", "new-name", "p2"}));
        EXPECT_EQ(DefaultName(stored), "new-name");
        EXPECT_EQ(stored[1].channel, 42);
        EXPECT_EQ(applied_, std::vector<std::string>{"new-name"});
    } else {
        ExpectSameSet(stored, set);
        EXPECT_TRUE(applied_.empty());
    }
    EXPECT_EQ(ProfileListDirty, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileOverwriteTest,
                         ::testing::Values(OverwriteCase{false, 0, true},
                                           OverwriteCase{true, 6, true},
                                           OverwriteCase{true, 7, false}));

TEST_F(ProfileStoreTest, RemovingMovesTheDefaultToTheListNeighbour) {
    // Removal goes by the shown row; the default passes to the row below, or to the row above when
    // the last row goes.
    auto set = Set(3);
    MarkDefaultProfile(set.data(), 3, "p1");
    Store(set);

    // The default in the middle: the row below takes the mark.
    EXPECT_EQ(RemoveSelectedProfile(Shown(1)), RowAction::Done);
    auto stored = Stored();
    EXPECT_EQ(Names(stored), (std::vector<std::string>{"p0", "p2"}));
    EXPECT_EQ(DefaultName(stored), "p2");

    // The last row: the row above takes it.
    EXPECT_EQ(RemoveSelectedProfile(Shown(1)), RowAction::Done);
    stored = Stored();
    EXPECT_EQ(Names(stored), std::vector<std::string>{"p0"});
    EXPECT_EQ(DefaultName(stored), "p0");

    // The only profile: none is left to be the default.
    EXPECT_EQ(RemoveSelectedProfile(Shown(0)), RowAction::Done);
    EXPECT_TRUE(Stored().empty());
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    // The final removal deletes Profile0 as well, so no value is left behind.
    EXPECT_EQ(RawQuery("Profile0", type, data), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Boxes().empty());
}

// The error box comes only while the main window shows; with it hidden the second attempt adds no
// box.
TEST_F(ProfileStoreTest, RemovingWithoutASelectionSaysSoWhileTheWindowShows) {
    Store(Set(2));
    EXPECT_EQ(RemoveSelectedProfile(Shown(-1)), RowAction::NothingSelected);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "No Item be selected!!");
    EXPECT_EQ(Boxes()[0].caption, "Error");
    EXPECT_EQ(Boxes()[0].flags, qz::msgbox::MB_ICONSTOP);
    mainShowing_ = false;
    EXPECT_EQ(RemoveSelectedProfile(Shown(-1)), RowAction::NothingSelected);
    EXPECT_EQ(Boxes().size(), 1u);
}

// A list that no longer shows the store (a row more, one less, another order
// or another network): no button acts on it and the store keeps its bytes.
TEST_F(ProfileStoreTest, ButtonsOnAStaleListChangeNothing) {
    // Each list is stale in one way: an extra row, a missing one, swapped rows, a changed SSID, or
    // a selection one past the last row.
    auto set = Set(3);
    MarkDefaultProfile(set.data(), 3, "p0");
    Store(set);
    ShownProfileList longer = Shown(1), shorter = Shown(1), reordered = Shown(1),
                     renetworked = Shown(1), beyond = Shown(3);
    longer.rows.push_back({"p9", "pssid9"});
    shorter.rows.pop_back();
    std::swap(reordered.rows[0], reordered.rows[1]);
    renetworked.rows[1].ssid = "elsewhere";
    // EditingProfile is cleared first so an edit that went through would show as a change.
    EditingProfile = 0;
    for (const ShownProfileList& list : {longer, shorter, reordered, renetworked, beyond}) {
        EXPECT_EQ(RemoveSelectedProfile(list), RowAction::Stale);
        EXPECT_EQ(ConnectSelectedProfile(list), RowAction::Stale);
        EXPECT_EQ(EditSelectedProfile(list), RowAction::Stale);
        EXPECT_EQ(DuplicateSelectedProfile(list), RowAction::Stale);
    }
    ExpectSameSet(Stored(), set);
    EXPECT_TRUE(applied_.empty());
    EXPECT_EQ(shownProperties_, 0);
    EXPECT_EQ(EditingProfile, 0);
    EXPECT_TRUE(Boxes().empty());
}

// Matches are exact and case-sensitive within the given count, and the first match wins: a
// trailing space makes another name, and an empty SSID matches the record whose SSID is empty.
TEST(ProfileLookupTest, ExactCaseSensitiveFirstMatch) {
    ProfileRecord v[5] = {MakeProfile("Home", "Net"), MakeProfile("home", "net"),
                          MakeProfile("Home", "Net2"), MakeProfile("Home ", "Net"),
                          MakeProfile("Work", "")};
    EXPECT_EQ(FindProfileByName(v, 5, "Home"), 0);
    EXPECT_EQ(FindProfileByName(v, 5, "home"), 1);
    EXPECT_EQ(FindProfileByName(v, 5, "HOME"), -1);
    EXPECT_EQ(FindProfileByName(v, 5, "Hom"), -1);
    EXPECT_EQ(FindProfileByName(v, 5, "Home "), 3);
    EXPECT_EQ(FindProfileByName(v, 4, "Work"), -1);  // beyond the count
    EXPECT_EQ(FindProfileBySsid(v, 5, "Net"), 0);
    EXPECT_EQ(FindProfileBySsid(v, 5, "net"), 1);
    EXPECT_EQ(FindProfileBySsid(v, 5, "NET"), -1);
    EXPECT_EQ(FindProfileBySsid(v, 5, ""), 4);
    EXPECT_EQ(FindDefaultProfile(v, 5), -1);

    MarkDefaultProfile(v, 5, "Home");  // both of that name
    EXPECT_TRUE(ProfileIsDefault(v[0]));
    EXPECT_TRUE(ProfileIsDefault(v[2]));
    EXPECT_FALSE(ProfileIsDefault(v[1]));
    EXPECT_EQ(FindDefaultProfile(v, 5), 0);
    // Marking another name clears the earlier marks, since FindDefaultProfile now returns 4 rather
    // than 0.
    MarkDefaultProfile(v, 5, "Work");
    EXPECT_EQ(FindDefaultProfile(v, 5), 4);

    // An unknown name leaves the count at 5; removing "Home" drops only index 0, shifts the rest
    // up and returns 4.
    EXPECT_EQ(RemoveProfileRecord(v, 5, "nobody"), 5);
    EXPECT_EQ(RemoveProfileRecord(v, 5, "Home"), 4);  // the first of the two
    EXPECT_EQ(qz::FieldText(v[0].name), "home");
    EXPECT_EQ(qz::FieldText(v[1].name), "Home");
    EXPECT_EQ(qz::FieldText(v[1].ssid), "Net2");
    EXPECT_EQ(qz::FieldText(v[3].name), "Work");
}

// With no valid AP value the record is replaced entirely by the built-in one: its fixed name, the
// adapter's SSID from the hook, channel 1 and flagsA 0x0C, every other byte zero.
TEST_F(ProfileStoreTest, AccessPointDefaultWhenNoValidApProfileIsStored) {
    ProfileRecord expected{};
    qz::SetFieldText(expected.name, "Access Point Mode");
    qz::SetFieldText(expected.ssid, "linked-ssid");
    expected.channel = 1;
    expected.flagsA = 0x0C;

    ProfileRecord r = MakeProfile("junk", "junk");
    LoadApProfile(r);
    EXPECT_TRUE(SameBytes(r, expected));

    // A value that is no profile is ignored the same way.
    RawWrite("APProfile", reg::REG_SZ, "x", 2);
    LoadApProfile(r);
    EXPECT_TRUE(SameBytes(r, expected));

    // The adapter's SSID is cut to the 32 characters an SSID can have.
    ProfileHooks().adapterSsid = [] { return std::string(40, 's'); };
    LoadApProfile(r);
    EXPECT_EQ(qz::FieldText(r.ssid), std::string(32, 's'));

    const ProfileRecord stored = MakeProfile("my ap", "ap-net", 9);
    // A stored APProfile value wins over the built-in one, and it is not counted among the
    // numbered profiles.
    ASSERT_EQ(WriteProfileValue("APProfile", false, stored), reg::ERROR_SUCCESS);
    LoadApProfile(r);
    EXPECT_TRUE(SameBytes(r, stored));
    EXPECT_TRUE(Stored().empty());  // not one of the profiles
}

// A value planted between two good ones: its type, size and one patched byte.
struct BadValue {
    const char* what;
    std::uint32_t type;
    std::size_t size;
    std::size_t patchAt;
    std::uint8_t patch;
};

void PrintTo(const BadValue& c, std::ostream* os) {
    *os << c.what;
}

class ProfileBadValueTest : public ProfileStoreTest,
                            public ::testing::WithParamInterface<BadValue> {};

// Profile1 is spoiled by type, size, magic or version; loading skips only it, and the next save
// writes three profiles as Profile0 to Profile2 with a valid 1054-byte Profile1 and no Profile3.
TEST_P(ProfileBadValueTest, BadValueBetweenTwoGoodOnesCostsOnlyItself) {
    const BadValue c = GetParam();
    const auto good = Set(2);
    ProfileEnvelope first = EncodeProfileEnvelope(good[0], false);
    ProfileEnvelope last = EncodeProfileEnvelope(good[1], true);
    // The buffer is at least 1054 bytes so the encoded envelope fits before the patch, and the
    // long case keeps zeros after it.
    std::vector<std::uint8_t> bad(std::max<std::size_t>(c.size, 1054), 0);
    ProfileEnvelope mid = EncodeProfileEnvelope(MakeProfile("bad", "bad"), false);
    std::memcpy(bad.data(), &mid, std::min<std::size_t>(sizeof mid, bad.size()));
    bad[c.patchAt] = c.patch;
    RawWrite("Profile0", reg::REG_BINARY, &first, sizeof first);
    RawWrite("Profile1", c.type, bad.data(), c.size);
    RawWrite("Profile2", reg::REG_BINARY, &last, sizeof last);

    ExpectSameSet(Stored(), good);
    // The next save keeps both and renumbers them without a gap.
    EXPECT_TRUE(AddProfile(MakeProfile("third", "third")));
    EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"p0", "p1", "third"}));
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(RawQuery("Profile1", type, data), reg::ERROR_SUCCESS);
    EXPECT_EQ(data.size(), 1054u);
    EXPECT_EQ(RawQuery("Profile3", type, data), reg::ERROR_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileBadValueTest,
                         ::testing::Values(BadValue{"text type", reg::REG_SZ, 1054, 0, 'T'},
                                           BadValue{"short", reg::REG_BINARY, 1000, 0, 'T'},
                                           BadValue{"long", reg::REG_BINARY, 3001, 0, 'T'},
                                           BadValue{"magic", reg::REG_BINARY, 1054, 1, 'A'},
                                           BadValue{"version", reg::REG_BINARY, 1054, 4, 3}));

// Connecting moves the default to the named profile, applies it and makes it current without
// opening any editor.
TEST_F(ProfileStoreTest, ConnectMakesTheProfileTheDefaultAndAppliesIt) {
    auto set = Set(3);
    MarkDefaultProfile(set.data(), 3, "p0");
    Store(set);
    ConnectProfile("p2");
    EXPECT_EQ(DefaultName(Stored()), "p2");
    EXPECT_EQ(applied_, std::vector<std::string>{"p2"});
    EXPECT_EQ(CurrentProfileName, "p2");
    EXPECT_EQ(editSelected_, 0);

    ConnectProfile("P2");  // unknown: the dialog for the scan entry instead
    // Names match case-sensitively, so "P2" misses and only the scan entry's editor is asked for;
    // the default stays on p2.
    EXPECT_EQ(editSelected_, 1);
    EXPECT_EQ(applied_.size(), 1u);
    EXPECT_EQ(DefaultName(Stored()), "p2");
}

// EditProfile fills the global ProfileView from the stored record and asks for the properties
// page; for a PSK profile the passphrase length shows as keyLengths[0].
TEST_F(ProfileStoreTest, EditFillsTheViewAndShowsTheDialog) {
    auto set = Set(2);
    set[1].flagsA = 0x0F;  // WPA2-PSK
    set[1].flagsB = 0x0C;  // AES
    qz::SetFieldText(set[1].passphrase, "passphrase1");
    set[1].passphraseLength = 11;
    Store(set);
    EditProfile("p1");
    EXPECT_EQ(shownProperties_, 1);
    EXPECT_EQ(ProfileView.name, "p1");
    EXPECT_EQ(ProfileView.ssid, "pssid1");
    EXPECT_EQ(ProfileView.authentication, "WPA2-PSK");
    EXPECT_EQ(ProfileView.encryption, "AES");
    EXPECT_EQ(ProfileView.keyLengths[0], 11);

    EditProfile("nobody");  // the view is cleared and nothing is shown
    EXPECT_EQ(shownProperties_, 1);
    EXPECT_EQ(ProfileView.name, "");
    EXPECT_EQ(ProfileView.keyLengths[0], 0);
}

TEST_F(ProfileStoreTest, FailedWriteInsideASaveKeepsTheOldSet) {
    const auto set = Set(3);
    Store(set);
    // The hook refuses the change counted 2 and every later one; the failed save must leave the
    // old three records, skip applying and show a box starting with the save-failure text, and a
    // later removal reports Failed.
    SetProfileSaveHookForTest([](int changes) { return changes < 2; });
    EXPECT_FALSE(AddProfile(MakeProfile("new", "new")));
    ExpectSameSet(Stored(), set);
    EXPECT_TRUE(applied_.empty());
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind at position 0 checks only the start of the box text.
    EXPECT_EQ(Boxes()[0].text.rfind("The profiles could not be saved", 0), 0u);
    EXPECT_EQ(RemoveSelectedProfile(Shown(0)), RowAction::Failed);
    ExpectSameSet(Stored(), set);
}

// A save made while AddProfile waits (a timer inside its pumped wait) is not
// lost to AddProfile's own save.
TEST_F(ProfileStoreTest, ASaveMadeDuringTheWaitIsKept) {
    Store(Set(2));
    // Scheduled one tick ahead so it fires while AddProfile waits; it loads, appends and saves on
    // its own, and the expected names show its record kept ahead of the new one.
    clock_.At(clock_.Now() + 1, [] {
        auto profiles = std::make_unique<ProfileArray>();
        int count = LoadProfiles(*profiles);
        (*profiles)[count++] = MakeProfile("timer", "timer-net");
        SaveProfiles(profiles->data(), count);
    });
    EXPECT_TRUE(AddProfile(MakeProfile("new", "new-net")));
    EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"p0", "p1", "timer", "new"}));
}

// Two records may share a name: the one just written is applied, and the
// selected row is the one removed.
TEST_F(ProfileStoreTest, DuplicateNamesApplyAndRemoveTheIntendedRecord) {
    Store({MakeProfile("twin", "first-net"), MakeProfile("other", "other-net")});
    // The second twin has another SSID, so it is added rather than overwriting, and the recorded
    // SSID shows the record applied is the one just written.
    EXPECT_TRUE(AddProfile(MakeProfile("twin", "second-net", 2)));
    EXPECT_EQ(appliedSsids_, std::vector<std::string>{"second-net"});
    ASSERT_EQ(Stored().size(), 3u);
    // Only the record just written is the default.
    EXPECT_EQ(FindDefaultProfile(Stored().data(), 3), 2);

    // Row 2 is the new twin; the first twin stays, so removal follows the row and not the first
    // match by name.
    EXPECT_EQ(RemoveSelectedProfile(Shown(2)), RowAction::Done);
    const auto left = Stored();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(qz::FieldText(left[0].ssid), "first-net");
    EXPECT_EQ(qz::FieldText(left[1].ssid), "other-net");
}

// Failures while the window is hidden still reach the user, once a run.
TEST_F(ProfileStoreTest, StoreFailuresWhileHiddenAreShownOnce) {
    mainShowing_ = false;
    // The once-a-run report state is reset before and after so other tests neither suppress nor
    // inherit the box.
    ResetRegistryErrorReportForTest();
    SetProfileSaveHookForTest([](int) { return false; });
    EXPECT_FALSE(AddProfile(MakeProfile("a", "a")));
    EXPECT_FALSE(AddProfile(MakeProfile("b", "b")));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text.rfind("The profiles could not be saved", 0), 0u);
    ResetRegistryErrorReportForTest();
}

// A store that cannot be read is not saved over: the operation stops and
// says so, and the file keeps its bytes.
TEST_F(ProfileStoreTest, UnreadableStoreIsNotSavedOver) {
    Store(Set(2));
    const ShownProfileList shown = Shown(0);
    // The path is taken while the store is open; the reset then closes it so the file can be
    // overwritten from outside.
    const std::string path = reg::StorePath();
    reg::ResetForTest();
    {
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Overwrites the start of the file so that reading the store fails.
        std::fputs("this is no database at all", f);
        std::fclose(f);
    }
    auto fileBytes = [&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<char> v;
        int ch;
        while ((ch = std::fgetc(f)) != EOF)
            v.push_back(static_cast<char>(ch));
        std::fclose(f);
        return v;
    };
    const auto before = fileBytes();

    // readable starts true so the load must set it false; every action then stops: add shows the
    // read-failure box, removal reports Failed, connect applies nothing, and the file keeps its
    // bytes.
    bool readable = true;
    EXPECT_TRUE(Stored(&readable).empty());
    EXPECT_FALSE(readable);
    EXPECT_FALSE(AddProfile(MakeProfile("new", "new")));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text.rfind("The stored profiles could not be read", 0), 0u);
    EXPECT_EQ(Boxes()[0].caption, "Profile");
    EXPECT_EQ(RemoveSelectedProfile(shown), RowAction::Failed);
    ConnectProfile("p0");
    EXPECT_TRUE(applied_.empty());
    EXPECT_EQ(fileBytes(), before);
}

// ---------------------------------------------------------------------------
// A save killed part-way

struct CrashCase {
    const char* what;
    // How many records are stored before the save and how many the child tries to save.
    int oldCount;
    int newCount;
    int stopAfter;  // registry changes made before the child stops; 0 = never
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileCrashTest : public ProfileStoreTest,
                         public ::testing::WithParamInterface<CrashCase> {};

// The child saves the new set with a hook that signals through the pipe at the chosen change and
// pauses until the parent kills it; the parent then reloads and must find exactly the old set
// after a kill or the new one after a clean exit, never a mix.
TEST_P(ProfileCrashTest, KilledSaveLeavesTheOldOrTheNewSet) {
    const CrashCase c = GetParam();
    const auto oldSet = Set(c.oldCount, "old");
    const auto newSet = Set(c.newCount, "new");
    Store(oldSet);
    reg::ResetForTest();  // the child opens the store for itself

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        const int stopAfter = c.stopAfter;
        const int signalFd = pipeFds[1];
        // Captures copies of the count and descriptor; with stopAfter 0 no change matches and the
        // save runs to its end.
        SetProfileSaveHookForTest([=](int changes) {
            if (changes != stopAfter)
                return true;
            const char byte = 's';
            if (write(signalFd, &byte, 1) != 1)
                _exit(3);
            for (;;)
                pause();  // here the parent kills us
        });
        // _exit skips the test framework's exit handling in the child; 0 means saved, 2 a failed
        // save and 3 a failed signal.
        _exit(SaveProfiles(newSet.data(), c.newCount) ? 0 : 2);
    }
    // Closing the parent's write end lets read return 0 once the child exits without signalling,
    // so stopped is false for the completing cases.
    close(pipeFds[1]);
    char byte = 0;
    const bool stopped = read(pipeFds[0], &byte, 1) == 1;
    close(pipeFds[0]);
    if (stopped)
        kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    // The store is reset again so the reload opens what the child left on disk.
    reg::ResetForTest();
    bool readable = false;
    const auto after = Stored(&readable);
    EXPECT_TRUE(readable);
    if (c.stopAfter > 0) {
        ASSERT_TRUE(stopped) << "the save never reached change " << c.stopAfter;
        ASSERT_TRUE(WIFSIGNALED(status));
        ExpectSameSet(after, oldSet);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ExpectSameSet(after, newSet);
    }
}

// Growing from 3 to 5 is stopped after one, three and five changes, shrinking after two or four,
// and the last two cases let the save finish.
INSTANTIATE_TEST_SUITE_P(Table, ProfileCrashTest,
                         ::testing::Values(CrashCase{"grow after first write", 3, 5, 1},
                                           CrashCase{"grow mid writes", 3, 5, 3},
                                           CrashCase{"grow after all writes", 3, 5, 5},
                                           CrashCase{"shrink after writes", 4, 2, 2},
                                           CrashCase{"shrink mid removals", 4, 1, 2},
                                           CrashCase{"shrink after removals", 4, 1, 4},
                                           CrashCase{"grow completes", 3, 5, 0},
                                           CrashCase{"shrink completes", 4, 1, 0}));

}  // namespace
