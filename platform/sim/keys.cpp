#include "platform/sim/keys.h"

#include <openssl/evp.h>

#include <string>

namespace qz::sim {

Key32 PassphraseToPmk(std::string_view passphrase, std::string_view ssid) {
    Key32 out{};
    PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()),
                           reinterpret_cast<const unsigned char*>(ssid.data()),
                           static_cast<int>(ssid.size()), 4096, static_cast<int>(out.size()),
                           out.data());
    return out;
}

std::array<std::array<std::uint8_t, 5>, 4> WepKeys64(std::string_view passphrase) {
    std::array<std::array<std::uint8_t, 5>, 4> keys{};
    if (passphrase.empty())
        return keys;
    std::uint8_t seed[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < passphrase.size(); ++i) {
        seed[i % 4] ^= static_cast<std::uint8_t>(passphrase[i]);
    }
    std::uint32_t r =
        static_cast<std::uint32_t>(seed[0]) | (static_cast<std::uint32_t>(seed[1]) << 8) |
        (static_cast<std::uint32_t>(seed[2]) << 16) | (static_cast<std::uint32_t>(seed[3]) << 24);
    for (auto& key : keys) {
        for (auto& byte : key) {
            r = r * 0x343FDu + 0x269EC3u;
            byte = static_cast<std::uint8_t>((r >> 16) & 0xFF);
        }
    }
    return keys;
}

std::array<std::uint8_t, 13> WepKey128(std::string_view passphrase) {
    std::array<std::uint8_t, 13> key{};
    if (passphrase.empty())
        return key;
    std::string block(64, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = passphrase[i % passphrase.size()];
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(block.data(), block.size(), digest, &len, EVP_md5(), nullptr);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = digest[i];
    return key;
}

}  // namespace qz::sim
