// Connection profiles: the stored record, its registry envelope and the
// per-user store of up to 100 profiles.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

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

// A text field up to its first NUL, never beyond the field.
template <std::size_t N>
std::string ProfileText(const char (&field)[N]) {
    const void* nul = std::memchr(field, '\0', N);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : N);
}

// Sets a text field, cut to leave room for the terminator; the rest is zeroed.
template <std::size_t N>
void SetProfileText(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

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

// ---------------------------------------------------------------------------
// The store: values "Profile0", "Profile1", ... under HKEY_CURRENT_USER
// ProfileKeyPath (the hive's root when it is empty), numbered without gaps in store order, and the
// read-only "APProfile". Every operation works on a whole array of 100 records.

using ProfileArray = std::array<ProfileRecord, kMaxProfiles>;

// The edit buffer the dialogs, the wizard and the panel build a profile in.
extern ProfileRecord CurrentProfileRecord;
// Name of the profile last connected.
extern std::string CurrentProfileName;
// Set when the main window's profile list needs rebuilding.
extern std::uint8_t ProfileListDirty;
// Set while Windows zero configuration manages the adapter.
extern std::uint8_t ZeroConfigActive;

enum class ProfileValueRead {
    Accepted,
    Missing,     // no such value (or no profile key)
    Invalid,     // not a profile envelope; logged
    Unreadable,  // the store itself failed
};

ProfileValueRead ReadProfileValue(std::string_view valueName, bool& last, ProfileRecord& record);
// Writes one envelope as REG_BINARY of 1054 bytes; the registry's result.
long WriteProfileValue(std::string_view valueName, bool last, const ProfileRecord& record);

// Reads the stored profiles in store order, up to the value with the last
// flag or the first missing one. Values that are not valid envelopes are
// skipped (and logged). Returns the count; when the store could not be read
// the count is 0 and *readable false: such a store must not be saved over.
int LoadProfiles(ProfileArray& profiles, bool* readable = nullptr);

// Replaces the stored set by profiles[0 .. count-1] in one transaction: after
// a crash the old or the new set is there. False when nothing was changed.
bool SaveProfiles(const ProfileRecord* profiles, int count);

// Exact, case-sensitive, first match; -1 when none.
int FindProfileByName(const ProfileRecord* profiles, int count, std::string_view name);
int FindProfileBySsid(const ProfileRecord* profiles, int count, std::string_view ssid);
int FindDefaultProfile(const ProfileRecord* profiles, int count);
// The default bit on every record of that name, off on all others.
void MarkDefaultProfile(ProfileRecord* profiles, int count, std::string_view name);
// Removes the first record of that name, moving the ones behind it down;
// returns the new count.
int RemoveProfileRecord(ProfileRecord* profiles, int count, std::string_view name);

// Stores a new profile, or overwrites the one with its SSID (asking first
// while the properties dialog shows), makes it the default and applies it.
// True when stored.
bool AddProfile(const ProfileRecord& record);
// Makes the stored profile of that name the default and applies it; an
// unknown name opens the properties dialog for the selected scan entry.
void ConnectProfile(std::string_view name);
// Removes the profile at row `selectedRow` (-1: none) of the main window's
// profile list of `rowCount` rows, whose rows are in store order; the list
// neighbour becomes the default. True when removed: the caller then deletes
// the row from the list.
bool RemoveSelectedProfile(int selectedRow, int rowCount);
// The stored "APProfile", or the default access-point profile.
void LoadApProfile(ProfileRecord& record);
// Fills ProfileView from the stored profile of that name and shows the
// properties dialog; nothing when the name is unknown.
void EditProfile(std::string_view name);

struct TProfileView;
// The part of EditProfile that reads the record.
void ProfileToView(const ProfileRecord& record, TProfileView& view);

// What the store asks of the rest of the program beyond the registry, the
// key path and the message-box service: whether the windows that ask show,
// the driver, the apply and the main window's lists. The window predicates
// and the dialog default to the real forms; unset members do nothing.
struct ProfileStoreHooks {
    std::function<bool()> mainFormShowing;
    std::function<bool()> propertiesPageShowing;
    std::function<void(ProfileRecord* profiles, int count, const std::string& name)> applyProfile;
    std::function<std::string()> adapterSsid;  // the adapter's current SSID
    std::function<void()> editSelectedNetwork;
    std::function<void()> showPropertiesPage;
    std::function<void()> deleteSelectedProfileRow;
};
// The hooks in force; ResetProfileHooks puts the defaults back.
ProfileStoreHooks& ProfileHooks();
void ResetProfileHooks();

// ---------------------------------------------------------------------------
// Applying a profile to the adapter.

// The security settings last pushed to the adapter: what ApplySecurityBlock
// sends, directly or from a Set_Service thread.
struct TSecurityBlock {
    std::uint32_t authentication;  // QZ_SetAuthenticaionMode code
    std::uint32_t encryption;      // QZ_SetEncryptionStatus: 0 WEP, 1 disabled, 4 TKIP, 6 AES
    std::uint16_t wepKeyLength[4];
    std::uint8_t wepKey[4][16];
    std::uint8_t addKey[1000];  // an NDIS_802_11_KEY record for OID_802_11_ADD_KEY
    std::uint32_t defaultKeyId;
    std::uint32_t dot1x;  // 1 after a profile of the third 802.1x kind
};
static_assert(sizeof(TSecurityBlock) == 1088);
static_assert(offsetof(TSecurityBlock, encryption) == 4);
static_assert(offsetof(TSecurityBlock, wepKeyLength) == 8);
static_assert(offsetof(TSecurityBlock, wepKey) == 16);
static_assert(offsetof(TSecurityBlock, addKey) == 80);
static_assert(offsetof(TSecurityBlock, defaultKeyId) == 1080);
static_assert(offsetof(TSecurityBlock, dot1x) == 1084);

// The network the adapter is parked on before the radio goes off; sent to
// the driver as it stands (the percent signs are part of the name).
inline constexpr char kDummySsid[] = "URE%%%NBKTVNOQDZXBSLDMRSU554399";
static_assert(sizeof kDummySsid == 32);

extern TSecurityBlock SecurityBlock;
// Whether the last applied profile uses 802.1x, and its EAP method's name
// ("MD5", "GTC", "TLS", "LEAP", "TTLS" or "PEAP"); read by the status page.
extern std::uint8_t Applied8021x;
extern std::string AppliedEapTypeText;

// Applies the first record of that name to the adapter; nothing when there
// is none. Every apply supersedes the Set_Service threads of earlier ones.
void ApplyProfile(const ProfileRecord* profiles, int count, std::string_view name);
// Applies this record.
void ApplyProfileRecord(const ProfileRecord& record);
// Disassociates and associates with the dummy network, security off.
void ParkAdapter();
// Re-sends `block`: from a Set_Service thread while the utility manages the
// adapter outside Windows 2000, else directly.
void ApplySecurityBlock(const TSecurityBlock& block);

// Runs one driver call of a block send, or refuses it (false): the send
// stops there.
using DriverCallGate = std::function<bool(const std::function<void()>& call)>;
// The direct send of a block: authentication, encryption, the WEP keys for
// encryption 0, the ad hoc key for WPA-None. False when the gate refused.
bool SendSecurityBlock(const TSecurityBlock& block, const DriverCallGate& gate);

// Tests: called inside a save after each value written or removed, with the
// number of such changes so far; false makes the save fail there as a failed
// registry write would.
void SetProfileSaveHookForTest(std::function<bool(int changes)> hook);
