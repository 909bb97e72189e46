/*
 * Derives the WPA pre-shared key from the passphrase and the SSID by PBKDF2 over HMAC-SHA1, using
 * the prepared-key and chained-round helpers. The passphrase is prepared once into an HMAC key.
 * FirstLink hashes the SSID and the block number into U1. The chain helper runs the remaining
 * rounds, XORing each U into the sum, and StoreWords writes the sum out big-endian.
 * PassphraseToPsk runs the chains of its two blocks side by side in one call.
 */
#include "app/core/Kmsm_1x.h"

#include <cstring>

#include "app/core/Kmsm_1x_hmac.h"

namespace {

constexpr unsigned kPskIterations = 4096;
constexpr std::size_t kMaxPassphraseLength = 63;
constexpr std::size_t kMaxSsidLength = 32;

// A null pointer is accepted only with length zero, so an empty passphrase or SSID may be passed
// as null.
bool ArgumentsUsable(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                     std::size_t ssidLength, const std::uint8_t* output) {
    return output != nullptr && (passphrase != nullptr || passphraseLength == 0) &&
           (ssid != nullptr || ssidLength == 0);
}

}  // namespace

namespace {

// U1 of block `blockIndex`: HMAC(salt || block index), as five big-endian
// words. The salt goes into the hash as it is, so no buffer limits its
// length.
void FirstLink(const HmacSha1Key& key, const char* ssid, std::size_t ssidLength,
               std::uint32_t blockIndex, std::uint32_t* u) {
    const std::uint8_t index[4] = {
        static_cast<std::uint8_t>(blockIndex >> 24), static_cast<std::uint8_t>(blockIndex >> 16),
        static_cast<std::uint8_t>(blockIndex >> 8), static_cast<std::uint8_t>(blockIndex)};
    Sha1Context context;
    HmacSha1Begin(&key, &context);
    Sha1Input(&context, reinterpret_cast<const std::uint8_t*>(ssid), ssidLength);
    Sha1Input(&context, index, sizeof index);
    std::uint8_t first[20];
    HmacSha1End(&key, &context, first);
    for (int i = 0; i < 5; ++i) {
        u[i] = (std::uint32_t{first[4 * i]} << 24) | (std::uint32_t{first[4 * i + 1]} << 16) |
               (std::uint32_t{first[4 * i + 2]} << 8) | std::uint32_t{first[4 * i + 3]};
    }
}

// Big-endian, the byte order in which FirstLink read the digest.
void StoreWords(const std::uint32_t* words, std::uint8_t* output) {
    for (int i = 0; i < 5; ++i) {
        output[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
        output[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
        output[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
        output[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
    }
}

}  // namespace

void Pbkdf2Block(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                 std::size_t ssidLength, unsigned iterations, std::uint32_t blockIndex,
                 std::uint8_t* output) {
    if (!ArgumentsUsable(passphrase, passphraseLength, ssid, ssidLength, output))
        return;
    HmacSha1Key key;
    HmacSha1Prepare(&key, reinterpret_cast<const std::uint8_t*>(passphrase), passphraseLength);
    std::uint32_t u[5];
    FirstLink(key, ssid, ssidLength, blockIndex, u);
    std::uint32_t sum[5];
    std::memcpy(sum, u, sizeof sum);
    // With 0 or 1 iterations the result is U1 alone, because the sum starts as U1.
    if (iterations > 1)
        HmacSha1Chain(&key, u, sum, iterations - 1);
    StoreWords(sum, output);
}

int PassphraseToPsk(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                    std::size_t ssidLength, std::uint8_t* output) {
    // Lengths are checked before pointers; a 63-character passphrase and a 32-byte SSID are the
    // largest accepted.
    if (passphraseLength > kMaxPassphraseLength || ssidLength > kMaxSsidLength)
        return 0;
    if (!ArgumentsUsable(passphrase, passphraseLength, ssid, ssidLength, output))
        return 0;
    // Blocks 1 and 2 are independent chains: run side by side.
    HmacSha1Key key;
    HmacSha1Prepare(&key, reinterpret_cast<const std::uint8_t*>(passphrase), passphraseLength);
    std::uint32_t u[2][5], sum[2][5];
    for (std::uint32_t block = 0; block < 2; ++block) {
        FirstLink(key, ssid, ssidLength, block + 1, u[block]);
        std::memcpy(sum[block], u[block], sizeof sum[block]);
    }
    // U1 is already the first of the 4096 iterations, so 4095 chained rounds remain. The two
    // blocks give 40 bytes, 8 more than the 32-byte key.
    HmacSha1Chains2(&key, u, sum, kPskIterations - 1);
    StoreWords(sum[0], output);
    StoreWords(sum[1], output + 20);
    return 1;
}
