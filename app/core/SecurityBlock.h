// The block of security settings sent to the adapter, directly or again
// from a Set_Service thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

// Runs one driver call of a block send, or refuses it (false): the send
// stops there.
using DriverCallGate = std::function<bool(const std::function<void()>& call)>;
// The direct send of a block: authentication, encryption, the WEP keys for
// encryption 0, the ad hoc key for WPA-None. False when the gate refused.
bool SendSecurityBlock(const TSecurityBlock& block, const DriverCallGate& gate);
