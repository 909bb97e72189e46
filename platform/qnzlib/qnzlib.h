// QNZLIB, the adapter maker's driver-access library (libqnzlib.so): 71 C
// functions, all named QZ_..., some with their historic spelling
// (QZ_SetAuthenticaionMode, QZ_Set_8021x_tunnle). Every function may be called
// from several threads at once. "byte" results are booleans (non-zero = yes).
//
// Every buffer the library fills is named with its size below; the library
// never writes past that size. Texts are 8-bit and NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- sizes of the buffers the library fills -------------------------------

inline constexpr std::size_t QZ_MAX_ADAPTERS = 50;
inline constexpr std::size_t QZ_ADAPTER_NAME_SIZE = 200;
inline constexpr std::size_t QZ_ADAPTER_LIST_BYTES = 10005;  // written of an AdapterList
inline constexpr std::size_t QZ_MAX_SURVEY = 100;            // ScanEntry records
inline constexpr std::size_t QZ_SSID_SIZE = 33;              // 32 characters and the NUL
inline constexpr std::size_t QZ_MAC_SIZE = 6;
inline constexpr std::size_t QZ_MAC_TEXT_SIZE = 18;  // "00:1D:0F:A3:5C:72"
inline constexpr std::size_t QZ_CHANNEL_LIST_SIZE = 64;
inline constexpr std::size_t QZ_DRIVER_INFO_SIZE = 64;  // each of the two texts
inline constexpr std::size_t QZ_DRIVER_PATH_SIZE = 16;
inline constexpr std::size_t QZ_GUID_TEXT_SIZE = 39;
inline constexpr std::size_t QZ_CUSTOM_REQUEST_SIZE = 572;
inline constexpr std::size_t QZ_WEP_KEY_MAX = 16;
inline constexpr std::size_t QZ_PASSPHRASE64_SIZE = 64;   // 4 slots of 16 bytes
inline constexpr std::size_t QZ_PASSPHRASE128_SIZE = 13;  // one 104-bit key
inline constexpr std::size_t QZ_PMK_SIZE = 32;
inline constexpr std::size_t QZ_CERT_TEXT_MAX = 256;

// ---- codes -----------------------------------------------------------------

// QZ_CustomRequest codes.
inline constexpr std::uint32_t QZ_REQUEST_SET_PSK = 0x813BFE1C;    // QzPskRequest
inline constexpr std::uint32_t QZ_REQUEST_CLEAR_PSK = 0x813BFE20;  // forgets the PSK
// QZ_SetOID: an NDIS_802_11_KEY record (QzAddKey).
inline constexpr std::uint32_t QZ_OID_802_11_ADD_KEY = 0x0D01011D;

// ---- records ---------------------------------------------------------------

// Filled by QZ_GetAdapterList: count, names, and the state of the listed
// adapter (1 = disabled in the device manager). The library writes the first
// QZ_ADAPTER_LIST_BYTES bytes; the padding after `state` is never touched.
struct AdapterList {
    std::uint32_t count;
    char names[QZ_MAX_ADAPTERS][QZ_ADAPTER_NAME_SIZE];
    std::uint8_t state;
};
static_assert(offsetof(AdapterList, names) == 4);
static_assert(offsetof(AdapterList, state) == 10004);

// One network of a site survey; QZ_SiteSurveyEx fills up to QZ_MAX_SURVEY.
struct ScanEntry {
    std::uint8_t networkType;  // 0 IBSS, 1 infrastructure
    char ssid[33];             // NUL-terminated
    std::uint8_t bssid[6];
    std::uint8_t signal;  // percent
    std::uint8_t channel;
    std::uint8_t privacy;  // non-zero = protected
    std::uint8_t rateCount;
    std::uint8_t rates[256];  // 500 kbit/s units, bit 7 = basic rate
    std::uint32_t flags;      // 0x2: WPA/WPA2 information present, masks below valid
    std::uint32_t reserved;
    std::uint32_t cipherMask;   // 0x2 WEP-40, 0x4 TKIP, 0x10 AES
    std::uint32_t keyMgmtMask;  // 0x2 WPA 802.1x, 0x4 WPA-PSK, 0x20 WPA2 802.1x, 0x40 WPA2-PSK
    std::uint8_t mode;          // 1 B, 2 G, 3 A, 4 and 5 N,G, 6 N,A
    std::uint8_t reserved2[7];
};
static_assert(sizeof(ScanEntry) == 324);
static_assert(offsetof(ScanEntry, ssid) == 1);
static_assert(offsetof(ScanEntry, bssid) == 34);
static_assert(offsetof(ScanEntry, signal) == 40);
static_assert(offsetof(ScanEntry, channel) == 41);
static_assert(offsetof(ScanEntry, privacy) == 42);
static_assert(offsetof(ScanEntry, rateCount) == 43);
static_assert(offsetof(ScanEntry, rates) == 44);
static_assert(offsetof(ScanEntry, flags) == 300);
static_assert(offsetof(ScanEntry, cipherMask) == 308);
static_assert(offsetof(ScanEntry, keyMgmtMask) == 312);
static_assert(offsetof(ScanEntry, mode) == 316);

// QZ_GetStatistics: 96 bytes of frame counters since the adapter started.
struct QzStatistics {
    std::uint64_t txFrames;
    std::uint64_t rxFrames;
    std::uint64_t txErrors;
    std::uint64_t rxErrors;
    std::uint64_t txRetries;
    std::uint64_t rxCrcErrors;
    std::uint64_t txBytes;
    std::uint64_t rxBytes;
    std::uint64_t txMulticast;
    std::uint64_t rxMulticast;
    std::uint64_t rxDuplicates;
    std::uint64_t ackFailures;
};
static_assert(sizeof(QzStatistics) == 96);

// QZ_GetExtendedStatistics: 64 bytes.
struct QzExtendedStatistics {
    std::uint64_t beacons;
    std::uint64_t associations;
    std::uint64_t disassociations;
    std::uint64_t authFailures;
    std::uint64_t dhcpRenewals;
    std::uint64_t decryptErrors;
    std::uint64_t scans;
    std::uint64_t connectedMs;
};
static_assert(sizeof(QzExtendedStatistics) == 64);

// The QZ_REQUEST_SET_PSK buffer (QZ_CUSTOM_REQUEST_SIZE bytes).
struct QzPskRequest {
    std::uint32_t zero;
    std::uint32_t ssidLength;  // at most 32
    std::uint8_t ssid[36];
    std::uint8_t bssid[6];
    std::uint8_t pad[2];
    std::uint32_t pmkLength;  // 32
    std::uint8_t pmk[32];
    std::uint8_t reserved[482];
    std::uint8_t wpa2;  // 0 WPA-PSK, 1 WPA2-PSK
    std::uint8_t reserved2;
};
static_assert(sizeof(QzPskRequest) == 572);
static_assert(offsetof(QzPskRequest, ssid) == 8);
static_assert(offsetof(QzPskRequest, bssid) == 44);
static_assert(offsetof(QzPskRequest, pmkLength) == 52);
static_assert(offsetof(QzPskRequest, pmk) == 56);
static_assert(offsetof(QzPskRequest, wpa2) == 570);

// The start of an NDIS_802_11_KEY record for QZ_OID_802_11_ADD_KEY.
struct QzAddKey {
    std::uint32_t length;
    std::uint32_t keyIndex;
    std::uint32_t keyLength;  // at most 32
    std::uint8_t bssid[6];
    std::uint8_t unused[14];
    std::uint8_t keyMaterial[32];
};
static_assert(offsetof(QzAddKey, bssid) == 12);
static_assert(offsetof(QzAddKey, keyMaterial) == 32);

// A node of the client-certificate list of QZ_GetUserCertList. The list
// belongs to the library. While the user's certificates stay the same, every
// call returns the same list; after they change, the next call makes a new
// list, and the list it replaced stays valid until that new list is itself
// replaced. So a list held by a caller outlives at least one change.
struct CertListNode {
    CertListNode* next;
    char* subject;  // first text
    char* issuer;   // second text
};

extern "C" {

// ---- adapter ---------------------------------------------------------------
// Fills QZ_ADAPTER_LIST_BYTES of `list`; returns the count.
int QZ_GetAdapterList(AdapterList* list, int reserved);
// Addresses the index-th listed adapter from then on; 0 for a bad index.
int QZ_SetDefaultAdapterIndex(int index);
// Zero when the adapter is missing or disabled in the device manager.
unsigned char QZ_Initialize(int reserved);
// Non-zero once an adapter was removed, until QZ_Initialize succeeds again.
unsigned char QZ_IsUnplug(void);
void QZ_Stop(void);
// The adapter's GUID text ("" without an adapter); valid for the process.
const char* QZ_GetNicGuid(void);
// Disables (0) or enables (1) the adapter with that GUID; 0 for an unknown one.
int QZ_NicChangeState(const char* guid, int enable);
void QZ_SET_UI_READY(void);
// The adapter's key under the network class key; an opaque non-null handle
// while an adapter is there.
void* QZ_OpenClassRegKey(void);
// Writes the sub-key name (at most QZ_DRIVER_PATH_SIZE bytes); 0 without adapter.
int QZ_GetDriverPath(char* subKey);

// ---- radio, zero configuration ---------------------------------------------
void QZ_SetRadioOff(int off);
void QZ_EnableZeroConfig(int enable);
unsigned char QZ_IsXPConfig(void);

// ---- scan, link ------------------------------------------------------------
// Writes up to QZ_MAX_SURVEY records; returns how many.
int QZ_SiteSurveyEx(ScanEntry* entries, int reserved);
void QZ_Rescan(void);
void QZ_Disassociate(void);
// Starts association with the settings in force (1 to 32 characters taken).
int QZ_SetSSID(const char* ssid);
// The SSID last set (at most QZ_SSID_SIZE bytes).
int QZ_GetSSID(char* ssid);
// state 0 none, 1 infrastructure link, 2 ad hoc; type 1 infrastructure, 0
// IBSS; ssid at most QZ_SSID_SIZE bytes ("" without a link); bssid 6 bytes.
void QZ_GetStatusLinkInfo(std::uint32_t* state, std::uint32_t* type, char* ssid,
                          unsigned char* bssid);
unsigned char QZ_GetStatusMediaStatus(void);
void QZ_GetStatusSignalInfo(int* signal, int* quality);
// Link speed in 100 bit/s: divided by 5000 it gives half-megabits per second.
std::uint32_t QZ_GetStatusDynamicRate(void);
// encryption: 0 WEP, 1 disabled, 4 TKIP, 6 AES; authentication: 0 open,
// 1 shared, 2 automatic, 3 WPA, 4 WPA-PSK, 5 WPA-None, 6 WPA2, 7 WPA2-PSK.
void QZ_GetStatusSecurityInfo(std::uint32_t* encryption, std::uint32_t* authentication);
void QZ_GetStatusChannelInfo(int* channel, int* frequencyMhz);
// One channel per byte, at most QZ_CHANNEL_LIST_SIZE; returns the count.
int QZ_GetChannelList(unsigned char* channels);
int QZ_GetStatusPermanentChannelSet(void);
// Version and date texts, each at most QZ_DRIVER_INFO_SIZE bytes.
void QZ_GetStatusDriverInfo(char* version, char* date);

// ---- counters, addresses ---------------------------------------------------
void QZ_GetStatistics(QzStatistics* block);
void QZ_GetExtendedStatistics(QzExtendedStatistics* block);
void QZ_GetMacAddress(unsigned char* mac);  // QZ_MAC_SIZE bytes
void QZ_GetMacAddressString(char* text);    // QZ_MAC_TEXT_SIZE bytes
void QZ_ReNewIPAddress(void);
// dhcp 1: addresses from DHCP; 0: the given texts (gateway and DNS may be
// empty). 0 for an unknown GUID or a malformed address.
int QZ_SetNicTcpipAddr(const char* guid, int dhcp, const char* ip, const char* mask,
                       const char* gateway, const char* dns);

// ---- profile apply ---------------------------------------------------------
void QZ_Set802_1xStatus(int on);
void QZ_SetNetworkType(int infrastructure);
void QZ_SetAUTOChannel(int on);
int QZ_SetChannel(int channel);
void QZ_SetBSSID(const unsigned char* bssid);
int QZ_GetPowerSaveMode(void);
void QZ_SetPowerSaveMode(int mode);  // 0 none, 1 maximum, 2 minimum
int QZ_GetPreambleMode(void);
void QZ_SetPreambleMode(int mode);
// Rate settings: automatic flag, highest rate (500 kbit/s), basic-rate mask,
// supported-rate mask, reserved.
void QZ_GetRates(int* a, int* b, int* c, int* d, int* e);
void QZ_SetRates(int a, int b, int c, int d, int e);
void QZ_SetPrivacy(int on, int bits);
void QZ_SetAuthenticaionMode(std::uint32_t code);
void QZ_SetEncryptionStatus(std::uint32_t code);
void QZ_SetMHSecurityInfo(int infrastructure, int kind, int method);
int QZ_SetDefaultKeyID(std::uint32_t index);
// index 0..3, length 1..QZ_WEP_KEY_MAX.
int QZ_SetWEPKey(int index, int length, const unsigned char* key);
// -1 none, 0 WEP, 1 TKIP, 2 AES.
int QZ_GetDefaultEncryptionAlgorithm(void);
int QZ_SetOID(std::uint32_t oid, const void* data, std::uint32_t length);
// *length must hold at least QZ_CUSTOM_REQUEST_SIZE; nothing is written back.
int QZ_CustomRequest(std::uint32_t code, void* buffer, std::uint32_t* length);
void QZ_REMOVE_PSK_CONX(void);
// A passphrase of 8 to 63 characters; *length is its length.
int QZ_ADD_PSK_CONX(const char* passphrase, const std::uint32_t* length);
int QZ_ADD_PMK_CONX(const unsigned char* pmk, int length);  // length 32
unsigned char QZ_AP_GetIsAPMode(void);
int QZ_AP_SetPassphrase(const void* key, int length);  // length 1..64
// kind 1 certificate, 2 identity, 3 password, 4 user name.
int QZ_Set_8021x_conf(const char* text, int kind);
int QZ_Set_8021x_tunnle(int eapMethod, int ttlsInner, int peapInner);

// ---- advanced --------------------------------------------------------------
int QZ_GetFragmentationThreshold(void);
int QZ_SetFragmentationThreshold(int bytes);  // 256..2432
int QZ_GetRTSThreshold(void);
int QZ_SetRTSThreshold(int bytes);  // 0..2432
void QZ_SetWirelessMode(unsigned char mode);
void QZ_SetAdhocDefaultWirelessMode(unsigned char mode);

// ---- keys, certificates ----------------------------------------------------
// Four 5-byte keys, one in each 16-byte slot (QZ_PASSPHRASE64_SIZE bytes,
// the rest of each slot zero).
int QZ_Passphrase64(const char* passphrase, unsigned char* keys);
// One 13-byte key (QZ_PASSPHRASE128_SIZE bytes).
int QZ_Passphrase128(const char* passphrase, unsigned char* key);
// PBKDF2-HMAC-SHA1(passphrase, SSID, 4096) into the first QZ_PMK_SIZE bytes
// of `out`; 1, or 0 (nothing written) for a passphrase of 64 or more
// characters or an SSID above 32.
int QZ_PasswordHash(const char* passphrase, int length, const char* ssid, int ssidLength,
                    unsigned char* out);
CertListNode* QZ_GetUserCertList(void);
// The node's certificate text into `text`, at most `size` bytes with the NUL;
// returns its length, 0 for a node that is not in the current list.
int QZ_CertUrlWin32String(const CertListNode* node, char* text, int size);

}  // extern "C"
