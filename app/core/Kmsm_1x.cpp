#include "app/core/Kmsm_1x.h"

#include "app/core/Kmsm_1x_hmac.h"

namespace {

constexpr unsigned kPskIterations = 4096;
constexpr std::size_t kMaxPassphraseLength = 63;
constexpr std::size_t kMaxSsidLength = 32;

bool ArgumentsUsable(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                     std::size_t ssidLength, const std::uint8_t* output) {
    return output != nullptr && (passphrase != nullptr || passphraseLength == 0) &&
           (ssid != nullptr || ssidLength == 0);
}

}  // namespace

void Pbkdf2Block(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                 std::size_t ssidLength, unsigned iterations, std::uint32_t blockIndex,
                 std::uint8_t* output) {
    if (!ArgumentsUsable(passphrase, passphraseLength, ssid, ssidLength, output))
        return;

    HmacSha1Key key;
    HmacSha1Prepare(&key, reinterpret_cast<const std::uint8_t*>(passphrase), passphraseLength);

    // U1 = HMAC(salt || block index). The salt goes into the hash as it is,
    // so no buffer limits its length.
    const std::uint8_t index[4] = {
        static_cast<std::uint8_t>(blockIndex >> 24), static_cast<std::uint8_t>(blockIndex >> 16),
        static_cast<std::uint8_t>(blockIndex >> 8), static_cast<std::uint8_t>(blockIndex)};
    Sha1Context context;
    HmacSha1Begin(&key, &context);
    Sha1Input(&context, reinterpret_cast<const std::uint8_t*>(ssid), ssidLength);
    Sha1Input(&context, index, sizeof index);
    std::uint8_t first[20];
    HmacSha1End(&key, &context, first);

    std::uint32_t u[5];
    std::uint32_t sum[5];
    for (int i = 0; i < 5; ++i) {
        u[i] = (std::uint32_t{first[4 * i]} << 24) | (std::uint32_t{first[4 * i + 1]} << 16) |
               (std::uint32_t{first[4 * i + 2]} << 8) | std::uint32_t{first[4 * i + 3]};
        sum[i] = u[i];
    }
    if (iterations > 1)
        HmacSha1Chain(&key, u, sum, iterations - 1);
    for (int i = 0; i < 5; ++i) {
        output[4 * i] = static_cast<std::uint8_t>(sum[i] >> 24);
        output[4 * i + 1] = static_cast<std::uint8_t>(sum[i] >> 16);
        output[4 * i + 2] = static_cast<std::uint8_t>(sum[i] >> 8);
        output[4 * i + 3] = static_cast<std::uint8_t>(sum[i]);
    }
}

int PassphraseToPsk(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                    std::size_t ssidLength, std::uint8_t* output) {
    if (passphraseLength > kMaxPassphraseLength || ssidLength > kMaxSsidLength)
        return 0;
    if (!ArgumentsUsable(passphrase, passphraseLength, ssid, ssidLength, output))
        return 0;
    Pbkdf2Block(passphrase, passphraseLength, ssid, ssidLength, kPskIterations, 1, output);
    Pbkdf2Block(passphrase, passphraseLength, ssid, ssidLength, kPskIterations, 2, output + 20);
    return 1;
}
