/*
 * Derives simulated Wi-Fi keys from passphrases using hash routines of its own: a SHA-1 block
 * function and finisher, an HMAC-SHA1 built on them, and an MD5 block function. PassphraseToPmk
 * runs PBKDF2 over HMAC-SHA1 with the SSID as salt. WepKeys64 draws four five-byte keys from a
 * linear congruential generator seeded by folding the passphrase into four bytes, and WepKey128
 * takes 13 bytes of the MD5 of the passphrase repeated to 64 bytes. The hash routines keep their
 * state in caller arrays of 32-bit words, which each block call updates in place.
 */
#include "platform/sim/keys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

// The hashes are small portable code of the simulator's own: the key
// derivations run on a few roads (joining a protected network, WEP keys from
// a passphrase), and a crypto library mapped for them would stay resident
// for the life of the program.

namespace qz::sim {

namespace {

// Reads four bytes as a big-endian word, the byte order SHA-1 uses; PutBig32 is its inverse.
std::uint32_t Big32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBig32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// ---- SHA-1 ----

constexpr std::uint32_t kSha1Start[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                         0xC3D2E1F0};

// Adds one 64-byte block into the five-word state h. The 16 message words are expanded to 80, then
// 80 steps run in four groups of 20, each group with its own mixing function and constant.
void Sha1Block(std::uint32_t* h, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = Big32(block + 4 * t);
    for (int t = 16; t < 80; ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// SHA-1 of `prefix` (whole blocks already hashed into `h`, `prefixLength`
// bytes) followed by `message`, into the 20-byte `digest`.
void Sha1Finish(std::uint32_t* h, std::uint64_t prefixLength, const std::uint8_t* message,
                std::size_t length, std::uint8_t* digest) {
    // The bit count includes the prefix already absorbed. HMAC passes 64 for its pad block, so a
    // 20-byte message gives (64 + 20) * 8 = 672 bits.
    const std::uint64_t bits = (prefixLength + length) * 8;
    for (; length >= 64; length -= 64, message += 64)
        Sha1Block(h, message);
    // The remaining bytes (fewer than 64) get a 0x80 marker, and the 8-byte big-endian bit count
    // goes at the end of the last padding block. Two blocks are needed when the 9 bytes of marker
    // and count do not fit: 55 remaining bytes make 64, one block, but 56 make 65, two blocks.
    std::uint8_t tail[128] = {};
    if (length > 0)
        std::memcpy(tail, message, length);
    tail[length] = 0x80;
    const std::size_t blocks = length + 9 > 64 ? 2 : 1;
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t i = 0; i < blocks; ++i)
        Sha1Block(h, tail + 64 * i);
    // The digest is written only after all input has been read, so message and digest may be the
    // same buffer.
    for (int i = 0; i < 5; ++i)
        PutBig32(digest + 4 * i, h[i]);
}

// HMAC-SHA1 under a key whose padded blocks are hashed once.
struct Hmac {
    // The SHA-1 states after hashing the inner and the outer padded key block. Each Mac copies
    // them, and they never change after construction.
    std::uint32_t inner[5], outer[5];

    explicit Hmac(std::string_view key) {
        std::uint8_t block[64] = {};
        // A key longer than one block is first hashed to 20 bytes. The rest of block stays zero,
        // as it also does after a shorter key.
        if (key.size() > 64) {
            std::uint32_t h[5];
            std::memcpy(h, kSha1Start, sizeof h);
            Sha1Finish(h, 0, reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), block);
        } else if (!key.empty()) {
            std::memcpy(block, key.data(), key.size());
        }
        for (auto& b : block)
            b ^= 0x36;
        std::memcpy(inner, kSha1Start, sizeof inner);
        Sha1Block(inner, block);
        // XOR with 0x36 ^ 0x5C turns the inner pad into the outer pad in place, because the 0x36
        // cancels out.
        for (auto& b : block)
            b ^= 0x36 ^ 0x5C;
        std::memcpy(outer, kSha1Start, sizeof outer);
        Sha1Block(outer, block);
    }

    // Each MAC hashes only the message and then the inner digest, starting from the saved states
    // with a prefix length of 64. text and digest may alias, because the inner pass reads all of
    // text before the outer pass writes digest.
    void Mac(const std::uint8_t* text, std::size_t length, std::uint8_t* digest) const {
        std::uint32_t h[5];
        std::uint8_t innerDigest[20];
        std::memcpy(h, inner, sizeof h);
        Sha1Finish(h, 64, text, length, innerDigest);
        std::memcpy(h, outer, sizeof h);
        Sha1Finish(h, 64, innerDigest, sizeof innerDigest, digest);
    }
};

// ---- MD5 ----

void Md5Block(std::uint32_t* h, const std::uint8_t* block) {
    static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static constexpr std::uint32_t kSine[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    // MD5 reads the block as little-endian words, unlike SHA-1's Big32.
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
               std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Each of the 64 steps picks a mixing function and a message word index g by quarter: i, then
    // (5i+1), (3i+5) and 7i, each modulo 16. For example, step 17 reads word (85 + 1) % 16 = 6.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + std::rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

// Each 20-byte output block i is U1 = HMAC(ssid followed by i in big-endian), then 4095 further
// HMACs, each taken of the previous U, with all the U values XORed together.
Key32 PassphraseToPmk(std::string_view passphrase, std::string_view ssid) {
    Key32 out{};
    const Hmac hmac(passphrase);
    std::string salt(ssid);
    salt.append(4, '\0');
    for (std::uint32_t block = 1; block <= 2; ++block) {
        // Overwrites the last four salt bytes with the block index, 1 and then 2.
        PutBig32(reinterpret_cast<std::uint8_t*>(salt.data()) + ssid.size(), block);
        std::uint8_t u[20], sum[20];
        hmac.Mac(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size(), u);
        std::memcpy(sum, u, sizeof sum);
        for (int i = 1; i < 4096; ++i) {
            // Input and output are the same buffer, which Mac allows.
            hmac.Mac(u, sizeof u, u);
            for (int j = 0; j < 20; ++j)
                sum[j] ^= u[j];
        }
        const std::size_t at = (block - 1) * 20;
        // Two blocks give 40 bytes. min keeps the copy inside out, so with a 32-byte key, block 2
        // at offset 20 contributes 12 bytes.
        std::memcpy(out.data() + at, sum, std::min<std::size_t>(20, out.size() - at));
    }
    return out;
}

std::array<std::array<std::uint8_t, 5>, 4> WepKeys64(std::string_view passphrase) {
    std::array<std::array<std::uint8_t, 5>, 4> keys{};
    if (passphrase.empty())
        return keys;
    std::uint8_t seed[4] = {0, 0, 0, 0};
    // Passphrase bytes fold cyclically into four seed bytes; for example, the fifth byte is XORed
    // into seed[0] together with the first.
    for (std::size_t i = 0; i < passphrase.size(); ++i) {
        seed[i % 4] ^= static_cast<std::uint8_t>(passphrase[i]);
    }
    // The seed is read little-endian, so seed[0] is the low byte.
    std::uint32_t r =
        static_cast<std::uint32_t>(seed[0]) | (static_cast<std::uint32_t>(seed[1]) << 8) |
        (static_cast<std::uint32_t>(seed[2]) << 16) | (static_cast<std::uint32_t>(seed[3]) << 24);
    for (auto& key : keys) {
        for (auto& byte : key) {
            // Each key byte advances the generator once and takes bits 16 to 23 of the state, so
            // the four keys use 20 steps in order.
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
    // The passphrase is repeated to fill 64 bytes; for example, "abc" gives 21 full copies and a
    // final 'a'.
    std::string block(64, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = passphrase[i % passphrase.size()];
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // 64 bytes, then the padding block: 0x80 and the length in bits, 512.
    Md5Block(h, reinterpret_cast<const std::uint8_t*>(block.data()));
    std::uint8_t pad[64] = {0x80};
    // 512 is 0x200, stored little-endian in bytes 56 to 63, so byte 56 stays 0 and byte 57 is 2.
    pad[57] = 2;
    Md5Block(h, pad);
    // The key is the first 13 digest bytes, with each state word output little-endian; byte 12 is
    // the low byte of h[3].
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(h[i / 4] >> (8 * (i % 4)));
    return key;
}

}  // namespace qz::sim
