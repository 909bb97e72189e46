// The simulated driver's key derivations against OpenSSL's.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "platform/sim/keys.h"

namespace {

// Builds deterministic bytes across the whole 0 to 255 range, NUL included. Different seeds give
// different text at the same length.
std::string Text(std::size_t length, int seed) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17 + 7) & 0xFF);
    return s;
}

// Lengths 63, 64 and 65 straddle the 64-byte HMAC-SHA1 block. An SSID of length 0 tests an empty
// salt. Each key is 4096 iterations with 32 bytes out.
TEST(SimKeys, PassphraseToPmkIsPbkdf2HmacSha1) {
    // Keys shorter and longer than a hash block, salts up to a whole SSID.
    for (std::size_t passphrase : {0, 1, 8, 63, 64, 65, 100}) {
        for (std::size_t ssid : {0, 4, 32}) {
            const std::string p = Text(passphrase, 1), s = Text(ssid, 2);
            qz::sim::Key32 expected{};
            ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(p.data(), static_cast<int>(p.size()),
                                             reinterpret_cast<const unsigned char*>(s.data()),
                                             static_cast<int>(s.size()), 4096,
                                             static_cast<int>(expected.size()), expected.data()),
                      1);
            EXPECT_EQ(qz::sim::PassphraseToPmk(p, s), expected) << passphrase << " " << ssid;
        }
    }
}

TEST(SimKeys, WepKey128IsMd5OfThePassphraseRepeated) {
    for (std::size_t length : {1, 5, 13, 63, 64, 65, 200}) {
        const std::string p = Text(length, 3);
        // The passphrase is repeated to fill 64 bytes: a 5-character one appears 12 times plus 4
        // characters, and one of 200 is cut to its first 64. Length 0 is not tested because i %
        // p.size() would divide by zero.
        std::string block(64, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = p[i % p.size()];
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        ASSERT_EQ(EVP_Digest(block.data(), block.size(), digest, &size, EVP_md5(), nullptr), 1);
        const auto key = qz::sim::WepKey128(p);
        // The key must equal the first bytes of the MD5 digest, as many as the key holds.
        EXPECT_TRUE(std::equal(key.begin(), key.end(), digest)) << length;
    }
}

}  // namespace
