// The profile record, byte for byte as stored, and its registry envelope.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/field.h"

static_assert(std::endian::native == std::endian::little,
              "records are stored as their in-memory bytes, which must be little-endian");

constexpr int kMaxProfiles = 100;

// One profile, byte for byte as stored. Every builder clears the whole
// record first, so bytes not named here are zero.
struct ProfileRecord {
    char name[50];             // key of the look-up by name and of the default mark
    char ssid[36];             // up to 32 characters
    std::uint8_t bssid[6];     // all zero = any
    std::uint8_t flagsA;       // see ProfileFlagsA
    std::uint8_t flagsB;       // see ProfileFlagsB
    std::uint8_t innerMethod;  // low nibble TTLS, high nibble PEAP inner method
    std::uint8_t reserved95;
    std::uint16_t channel;          // 99 = automatic (access-point mode)
    std::uint16_t keyIndex;         // WEP transmit key 0..3
    std::uint16_t wepKeyLength[4];  // bytes; 5 = 64-bit, 13 = 128-bit
    std::uint8_t wepKey[4][16];
    std::uint32_t keyManagement;     // 2 for WPA-PSK, WPA2-PSK and 802.1x, else 0
    std::uint32_t pairwiseCipher;    // 4 TKIP, 16 AES
    std::uint32_t groupCipher;       // 4 TKIP, 16 AES
    std::uint32_t akmSuite;          // 4 WPA-PSK, 64 WPA2-PSK, 2 WPA 802.1x, 32 WPA2 802.1x
    char passphrase[256];            // as typed: 8..63 characters, or 64 hex digits
    std::uint32_t passphraseLength;  // 64 = the text is a raw key in hex
    std::uint8_t pmk[32];
    char identity[50];
    char password[100];
    char certificate[256];    // the certificate's store path text
    char certSubject[50];     // first text of the chosen certificate node
    char certSecondText[50];  // second text of the chosen certificate node
    std::uint8_t reserved986[2];
    std::uint32_t certificateIndex;  // item index in the certificate list
    char userName[56];
};

static_assert(sizeof(ProfileRecord) == 1048);
static_assert(offsetof(ProfileRecord, name) == 0);
static_assert(offsetof(ProfileRecord, ssid) == 50);
static_assert(offsetof(ProfileRecord, bssid) == 86);
static_assert(offsetof(ProfileRecord, flagsA) == 92);
static_assert(offsetof(ProfileRecord, flagsB) == 93);
static_assert(offsetof(ProfileRecord, innerMethod) == 94);
static_assert(offsetof(ProfileRecord, reserved95) == 95);
static_assert(offsetof(ProfileRecord, channel) == 96);
static_assert(offsetof(ProfileRecord, keyIndex) == 98);
static_assert(offsetof(ProfileRecord, wepKeyLength) == 100);
static_assert(offsetof(ProfileRecord, wepKey) == 108);
static_assert(offsetof(ProfileRecord, keyManagement) == 172);
static_assert(offsetof(ProfileRecord, pairwiseCipher) == 176);
static_assert(offsetof(ProfileRecord, groupCipher) == 180);
static_assert(offsetof(ProfileRecord, akmSuite) == 184);
static_assert(offsetof(ProfileRecord, passphrase) == 188);
static_assert(offsetof(ProfileRecord, passphraseLength) == 444);
static_assert(offsetof(ProfileRecord, pmk) == 448);
static_assert(offsetof(ProfileRecord, identity) == 480);
static_assert(offsetof(ProfileRecord, password) == 530);
static_assert(offsetof(ProfileRecord, certificate) == 630);
static_assert(offsetof(ProfileRecord, certSubject) == 886);
static_assert(offsetof(ProfileRecord, certSecondText) == 936);
static_assert(offsetof(ProfileRecord, reserved986) == 986);
static_assert(offsetof(ProfileRecord, certificateIndex) == 988);
static_assert(offsetof(ProfileRecord, userName) == 992);

// flagsA: bit 0 privacy; bits 1-2 authentication (0 open, 1 shared key,
// 2 WPA-PSK / WPA-None in an IBSS, 3 WPA2-PSK); bit 3 infrastructure;
// bit 4 802.1x; bits 5-7 802.1x kind (0 WPA, 1 WPA2, 2 the third kind).
namespace ProfileFlagsA {
constexpr std::uint8_t kPrivacy = 0x01;
constexpr int kAuthShift = 1;
constexpr std::uint8_t kAuthMask = 0x06;
constexpr std::uint8_t kInfrastructure = 0x08;
constexpr std::uint8_t k8021x = 0x10;
constexpr int kKindShift = 5;
}  // namespace ProfileFlagsA

// flagsB: bit 1 default profile; bits 2-3 encryption (0 none, 1 WEP, 2 TKIP,
// 3 AES); bits 4-7 EAP method (0 MD5, 1 GTC, 2 TLS, 3 LEAP, 4 TTLS, 5 PEAP).
namespace ProfileFlagsB {
constexpr std::uint8_t kDefault = 0x02;
constexpr int kEncryptionShift = 2;
constexpr std::uint8_t kEncryptionMask = 0x0C;
constexpr int kEapShift = 4;
}  // namespace ProfileFlagsB

// Entries of the inner-method lists of the 802.1x sub-dialog (TTLS and PEAP
// have four each); a stored nibble beyond them reads as the first entry.
constexpr int kInnerMethodCount = 4;

inline bool ProfilePrivacy(const ProfileRecord& r) {
    return r.flagsA & ProfileFlagsA::kPrivacy;
}
inline int ProfileAuthentication(const ProfileRecord& r) {
    return (r.flagsA & ProfileFlagsA::kAuthMask) >> ProfileFlagsA::kAuthShift;
}
inline bool ProfileInfrastructure(const ProfileRecord& r) {
    return r.flagsA & ProfileFlagsA::kInfrastructure;
}
inline bool Profile8021x(const ProfileRecord& r) {
    return r.flagsA & ProfileFlagsA::k8021x;
}
inline int Profile8021xKind(const ProfileRecord& r) {
    return r.flagsA >> ProfileFlagsA::kKindShift;
}
inline bool ProfileIsDefault(const ProfileRecord& r) {
    return r.flagsB & ProfileFlagsB::kDefault;
}
inline int ProfileEncryption(const ProfileRecord& r) {
    return (r.flagsB & ProfileFlagsB::kEncryptionMask) >> ProfileFlagsB::kEncryptionShift;
}
inline int ProfileEapMethod(const ProfileRecord& r) {
    return r.flagsB >> ProfileFlagsB::kEapShift;
}

// The checked readings of fields that index or size something.
inline int ProfileTtlsInnerMethod(const ProfileRecord& r) {
    const int v = r.innerMethod & 0x0F;
    return v < kInnerMethodCount ? v : 0;
}
inline int ProfilePeapInnerMethod(const ProfileRecord& r) {
    const int v = r.innerMethod >> 4;
    return v < kInnerMethodCount ? v : 0;
}
// The transmit key 0..3; anything else reads as key 0.
inline int ProfileWepKeyIndex(const ProfileRecord& r) {
    return r.keyIndex < 4 ? r.keyIndex : 0;
}
// Bytes of key i (0..3), at most the 16 the field holds; 0 for another i.
inline int ProfileWepKeyLength(const ProfileRecord& r, int i) {
    if (i < 0 || i > 3)
        return 0;
    return std::min<int>(r.wepKeyLength[i], sizeof r.wepKey[0]);
}
// The passphrase by its stored length, never beyond its text or its field.
inline std::string_view ProfilePassphrase(const ProfileRecord& r) {
    const void* nul = std::memchr(r.passphrase, '\0', sizeof r.passphrase);
    const std::size_t text =
        nul ? static_cast<const char*>(nul) - r.passphrase : sizeof r.passphrase;
    return {r.passphrase, std::min<std::size_t>(text, r.passphraseLength)};
}
// The certificate list index; one that no list can reach reads as 0.
inline int ProfileCertificateIndex(const ProfileRecord& r) {
    return r.certificateIndex <= INT_MAX ? static_cast<int>(r.certificateIndex) : 0;
}

// One registry value: magic "Tarn", format version 4, the last-value flag
// and the record.
struct ProfileEnvelope {
    char magic[4];
    std::uint8_t version;
    std::uint8_t last;  // 1 on the highest-numbered stored profile
    std::uint8_t record[sizeof(ProfileRecord)];
};
static_assert(sizeof(ProfileEnvelope) == 1054);
static_assert(offsetof(ProfileEnvelope, magic) == 0);
static_assert(offsetof(ProfileEnvelope, version) == 4);
static_assert(offsetof(ProfileEnvelope, last) == 5);
static_assert(offsetof(ProfileEnvelope, record) == 6);

constexpr std::uint8_t kProfileFormatVersion = 4;

ProfileEnvelope EncodeProfileEnvelope(const ProfileRecord& record, bool last);

enum class EnvelopeError { None, WrongType, WrongSize, BadMagic, BadVersion };
const char* EnvelopeErrorText(EnvelopeError error);

// Checks a stored value (its registry type and bytes) and unpacks it;
// `record` and `last` are written only when it is accepted.
EnvelopeError DecodeProfileEnvelope(std::uint32_t type, const void* data, std::size_t size,
                                    ProfileRecord& record, bool& last);

// A stored record as a road took it: its index in the store and its bytes
// then. Two records may be alike in name and SSID; the road acts on this one.
struct TStoredProfileRef {
    int index = -1;  // -1: none
    ProfileRecord record{};
};
