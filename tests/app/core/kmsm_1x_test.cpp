/*
 * Tests the SHA-1, HMAC-SHA1 and PBKDF2 code that turns a WPA passphrase and SSID into a
 * pre-shared key. Small helpers drive the library's context calls, feeding input whole or in fixed
 * pieces, and build longer PBKDF2 outputs from its 20-byte blocks. OpenSSL's digest and PBKDF2
 * serve as the reference for random inputs. A parameterised fixture runs the shared cases once on
 * the portable compression and once on the CPU's SHA extensions, skipping the latter where absent
 * and unforcing the portable engine afterwards. The remaining tests cover input limits, the
 * context calls' result codes and the wrap of its length counter.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/core/Kmsm_1x.h"
#include "app/core/Kmsm_1x_hmac.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/text/hex.h"

namespace {

// Lower-case hex, the form the expected digests are written in.
std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    return qz::BytesToHex(bytes, length, qz::HexCase::Lower);
}

// Views the string's bytes, embedded zero bytes included, as unsigned input for the hash calls.
const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Feeds `message` in pieces of `piece` bytes (0 = all at once).
std::string Sha1Hex(const std::string& message, std::size_t piece = 0) {
    Sha1Context context;
    EXPECT_EQ(Sha1Reset(&context), kSha1Success);
    // A piece longer than the message makes the loop feed it in one call. An empty message makes
    // no call at all, so Sha1Result alone must give the empty-input digest.
    if (piece == 0)
        piece = message.size() + 1;
    for (std::size_t at = 0; at < message.size(); at += piece) {
        // The last piece is shorter when the size is not a multiple of piece. For example, 1000000
        // bytes in pieces of 997 is 1003 full pieces and a final 9 bytes.
        const std::size_t n = std::min(piece, message.size() - at);
        EXPECT_EQ(Sha1Input(&context, Bytes(message) + at, n), kSha1Success);
    }
    std::uint8_t digest[20];
    EXPECT_EQ(Sha1Result(&context, digest), kSha1Success);
    return Hex(digest, sizeof digest);
}

std::string ReferenceSha1Hex(const std::string& message) {
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha1(), nullptr), 1);
    return Hex(digest, length);
}

std::string HmacHex(const std::string& key, const std::string& text) {
    std::uint8_t digest[20];
    HmacSha1(Bytes(text), text.size(), Bytes(key), key.size(), digest);
    return Hex(digest, sizeof digest);
}

// PBKDF2 of any length from single blocks.
std::string Pbkdf2Hex(const std::string& password, const std::string& salt, unsigned iterations,
                      std::size_t length) {
    // Blocks are numbered from 1 and each adds 20 bytes until the length is reached. Hex then
    // takes only the first length bytes, so 25 bytes use two blocks (40 bytes) and drop the last
    // 15.
    std::vector<std::uint8_t> out;
    for (std::uint32_t block = 1; out.size() < length; ++block) {
        std::uint8_t t[20];
        Pbkdf2Block(password.data(), password.size(), salt.data(), salt.size(), iterations, block,
                    t);
        out.insert(out.end(), t, t + sizeof t);
    }
    return Hex(out.data(), length);
}

// Deterministic for a given seed, so a failing length reproduces on every run.
std::string RandomBytes(std::mt19937& rng, std::size_t length) {
    std::string s(length, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Every case runs on the portable compression and, where the CPU has them,
// on the SHA extensions.
class HashingTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter true forces the portable compression. False needs the SHA extensions and skips
    // the case when the CPU lacks them.
    void SetUp() override {
        const bool portable = GetParam();
        if (!portable && !Sha1ShaExtensionsAvailable())
            GTEST_SKIP() << "no SHA extensions";
        Sha1ForcePortable(portable);
        // Confirms the forcing took effect, so a case cannot pass on the other engine by mistake.
        ASSERT_EQ(Sha1UsingShaExtensions(), !portable);
    }
    // Leaves the portable engine unforced for the tests that follow.
    void TearDown() override { Sha1ForcePortable(false); }
};

INSTANTIATE_TEST_SUITE_P(Engines, HashingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Portable" : "ShaExtensions";
                         });

TEST_P(HashingTest, Sha1PublishedVectors) {
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    std::string tenTimes;
    for (int i = 0; i < 10; ++i) {
        tenTimes += "0123456701234567012345670123456701234567012345670123456701234567";
    }
    // Fed one byte per call, so every byte of the 640 passes through the partial-block buffer.
    EXPECT_EQ(Sha1Hex(tenTimes, 1), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha1Hex(million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Most 997-byte pieces straddle a 64-byte block boundary, which exercises buffering across
    // calls.
    EXPECT_EQ(Sha1Hex(million, 997), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_P(HashingTest, Sha1MatchesReferenceAroundPaddingEdges) {
    std::mt19937 rng(1);
    // SHA-1 pads with one 0x80 byte and an 8-byte length, so 55 is the longest tail that fits one
    // 64-byte block and 56 needs a second. The lengths sit on both sides of that edge and of the
    // 64- and 128-byte block edges, each fed whole, bytewise and in 13-byte pieces.
    for (std::size_t length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        const std::string message = RandomBytes(rng, length);
        SCOPED_TRACE(length);
        EXPECT_EQ(Sha1Hex(message), ReferenceSha1Hex(message));
        EXPECT_EQ(Sha1Hex(message, 1), ReferenceSha1Hex(message));
        EXPECT_EQ(Sha1Hex(message, 13), ReferenceSha1Hex(message));
    }
}

TEST_P(HashingTest, HmacSha1Rfc2202) {
    struct Case {
        std::string key, text, digest;
    };
    // The key is the bytes 1 to 25.
    std::string key4;
    for (int i = 1; i <= 25; ++i)
        key4 += static_cast<char>(i);
    // The 80-byte keys are longer than the 64-byte block, so HmacSha1 must hash them down before
    // use.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(HmacHex(cases[i].key, cases[i].text), cases[i].digest);
    }
}

TEST_P(HashingTest, Pbkdf2Rfc6070) {
    using namespace std::string_literals;
    // Iteration counts 1, 2 and 4096 check the chaining of HMAC rounds within a single block.
    EXPECT_EQ(Pbkdf2Hex("password", "salt", 1, 20), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
    EXPECT_EQ(Pbkdf2Hex("password", "salt", 2, 20), "ea600e44311f192490414fa62d3027f05da0c066");
    EXPECT_EQ(Pbkdf2Hex("password", "salt", 4096, 20), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
    // A 36-byte salt, longer than any SSID.
    EXPECT_EQ(
        Pbkdf2Hex("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
        "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // The s suffix keeps the embedded zero bytes, giving a 9-byte password and a 5-byte salt, so
    // lengths must come from the arguments, not from a terminator.
    EXPECT_EQ(Pbkdf2Hex("pass\0word"s, "sa\0lt"s, 4096, 16), "56fa6aa75548099dcc37d7f03425e0c3");
}

TEST_P(HashingTest, PassphraseToPskIeeeVectors) {
    struct Case {
        const char *passphrase, *ssid, *psk;
    };
    const Case cases[] = {
        {"password", "IEEE", "f4283b8e6940bc1d97d04814799eeff98ed1b904ac01079fbff2591de6862e91"},
        {"ThisIsAPassword", "ThisIsASSID",
         "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"},
    };
    for (const Case& c : cases) {
        // The call fills 40 bytes, two 20-byte blocks, as the OpenSSL comparison below checks. The
        // key is the first 32.
        std::uint8_t out[40];
        ASSERT_EQ(PassphraseToPsk(c.passphrase, std::strlen(c.passphrase), c.ssid,
                                  std::strlen(c.ssid), out),
                  1);
        EXPECT_EQ(Hex(out, 32), c.psk) << c.passphrase;
    }
}

TEST_P(HashingTest, PassphraseToPskAgreesWithOpenSsl) {
    std::mt19937 rng(7);
    struct Lengths {
        std::size_t passphrase, ssid;
    };
    // Fixed edge lengths come first: the longest passphrase and SSID, both empty, and an empty
    // SSID. Eight random ones follow, where rng() % 64 and % 33 keep them within 0 to 63 and 0 to
    // 32.
    std::vector<Lengths> lengths = {{63, 32}, {0, 0}, {8, 1}, {63, 0}};
    for (int i = 0; i < 8; ++i)
        lengths.push_back({rng() % 64, rng() % 33});
    for (const Lengths& l : lengths) {
        const std::string passphrase = RandomBytes(rng, l.passphrase);
        const std::string ssid = RandomBytes(rng, l.ssid);
        std::uint8_t ours[40];
        std::uint8_t reference[40];
        ASSERT_EQ(
            PassphraseToPsk(passphrase.data(), passphrase.size(), ssid.data(), ssid.size(), ours),
            1);
        // OpenSSL with 4096 iterations and a 40-byte output is the reference for every byte the
        // call writes.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()),
                                         Bytes(ssid), static_cast<int>(ssid.size()), 4096,
                                         sizeof reference, reference),
                  1);
        EXPECT_EQ(Hex(ours, 40), Hex(reference, 40))
            << "passphrase " << l.passphrase << " ssid " << l.ssid;
        // The simulated driver derives the same key the program sends it.
        std::uint8_t driver[QZ_PMK_SIZE];
        ASSERT_EQ(QZ_PasswordHash(passphrase.data(), static_cast<int>(passphrase.size()),
                                  ssid.data(), static_cast<int>(ssid.size()), driver),
                  1);
        // The simulated driver's key must equal the first 32 bytes of ours.
        EXPECT_EQ(Hex(ours, 32), Hex(driver, QZ_PMK_SIZE));
    }
}

TEST_P(HashingTest, TwoChainsSideBySideMatchOneAtATime) {
    // The key is prepared once and reused for every chain.
    HmacSha1Key key;
    HmacSha1Prepare(&key, Bytes("key"), 3);
    for (std::uint32_t rounds : {0u, 1u, 2u, 1001u}) {
        // Each chain keeps two arrays of five 32-bit words, 160 bits each. The two chains start
        // from different values, so a mix-up between them would show.
        std::uint32_t u[2][5] = {{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}};
        std::uint32_t sum[2][5] = {{6, 7, 8, 9, 10}, {16, 17, 18, 19, 20}};
        std::uint32_t u1[2][5], sum1[2][5];
        std::memcpy(u1, u, sizeof u);
        std::memcpy(sum1, sum, sizeof sum);
        // Running both chains together must give exactly what running each alone gives, for 0, 1,
        // 2 and 1001 rounds.
        HmacSha1Chains2(&key, u, sum, rounds);
        for (int j = 0; j < 2; ++j)
            HmacSha1Chain(&key, u1[j], sum1[j], rounds);
        EXPECT_EQ(0, std::memcmp(u, u1, sizeof u)) << rounds;
        EXPECT_EQ(0, std::memcmp(sum, sum1, sizeof sum)) << rounds;
    }
}

TEST(Sha1Engines, PortableAndShaExtensionsAgree) {
    if (!Sha1ShaExtensionsAvailable())
        GTEST_SKIP() << "no SHA extensions";
    std::mt19937 rng(3);
    for (std::size_t length = 0; length <= 200; length += 7) {
        const std::string message = RandomBytes(rng, length);
        // The key length runs through length % 90, so keys both shorter and longer than the
        // 64-byte block meet each engine.
        const std::string key = RandomBytes(rng, length % 90);
        Sha1ForcePortable(true);
        const std::string portable = Sha1Hex(message) + HmacHex(key, message);
        Sha1ForcePortable(false);
        EXPECT_EQ(Sha1Hex(message) + HmacHex(key, message), portable) << length;
    }
    HmacSha1Key key;
    HmacSha1Prepare(&key, Bytes("key"), 3);
    // Both rows start equal. Row 0 runs on the SHA extensions and row 1 on the portable code, so
    // equal rows afterwards show the engines agree over 1001 rounds.
    std::uint32_t u[2][5] = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}};
    std::uint32_t sum[2][5] = {{6, 7, 8, 9, 10}, {6, 7, 8, 9, 10}};
    for (int portable = 0; portable < 2; ++portable) {
        Sha1ForcePortable(portable == 1);
        HmacSha1Chain(&key, u[portable], sum[portable], 1001);
    }
    Sha1ForcePortable(false);
    EXPECT_EQ(0, std::memcmp(u[0], u[1], sizeof u[0]));
    EXPECT_EQ(0, std::memcmp(sum[0], sum[1], sizeof sum[0]));
}

TEST(PassphraseToPsk, RefusesLongInputsAndLeavesOutputAlone) {
    // 64 and 33 bytes are one past the longest passphrase and SSID the call accepts.
    const std::string passphrase64(64, 'p');
    const std::string ssid33(33, 's');
    std::uint8_t out[40];
    // The 0xA5 fill shows that no refused call writes any byte of the output.
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(PassphraseToPsk(passphrase64.data(), 64, "IEEE", 4, out), 0);
    EXPECT_EQ(PassphraseToPsk("password", 8, ssid33.data(), 33, out), 0);
    EXPECT_EQ(PassphraseToPsk(nullptr, 8, "IEEE", 4, out), 0);
    for (std::uint8_t byte : out)
        ASSERT_EQ(byte, 0xA5);
    // A null output is refused as well.
    EXPECT_EQ(PassphraseToPsk("password", 8, "IEEE", 4, nullptr), 0);
}

TEST(Sha1Context, ResultCodes) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    std::uint8_t digest[20];
    // With a null context each call gives kSha1Null, except Sha1Input with length 0.
    EXPECT_EQ(Sha1Reset(nullptr), kSha1Null);
    EXPECT_EQ(Sha1Input(nullptr, nullptr, 0), kSha1Success);  // length 0 comes first
    EXPECT_EQ(Sha1Input(nullptr, abc, 3), kSha1Null);
    EXPECT_EQ(Sha1Result(nullptr, digest), kSha1Null);

    Sha1Context context;
    ASSERT_EQ(Sha1Reset(&context), kSha1Success);
    // Null data or a null digest buffer is refused without spoiling the context, which still
    // hashes "abc" correctly below.
    EXPECT_EQ(Sha1Input(&context, nullptr, 3), kSha1Null);
    EXPECT_EQ(Sha1Result(&context, nullptr), kSha1Null);
    ASSERT_EQ(Sha1Input(&context, abc, 3), kSha1Success);
    ASSERT_EQ(Sha1Result(&context, digest), kSha1Success);
    // Taking the result again gives the same digest.
    std::uint8_t again[20];
    ASSERT_EQ(Sha1Result(&context, again), kSha1Success);
    EXPECT_EQ(Hex(again, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Input after the result corrupts the context for good.
    EXPECT_EQ(Sha1Input(&context, abc, 3), kSha1StateError);
    EXPECT_EQ(Sha1Input(&context, abc, 3), kSha1StateError);
    // Once the context is in this state, Sha1Result fails too, and only Sha1Reset makes it usable
    // again.
    EXPECT_EQ(Sha1Result(&context, digest), kSha1StateError);
    ASSERT_EQ(Sha1Reset(&context), kSha1Success);
    EXPECT_EQ(Sha1Input(&context, abc, 3), kSha1Success);
}

TEST(Sha1Context, LengthCounterWrapCorrupts) {
    Sha1Context context;
    ASSERT_EQ(Sha1Reset(&context), kSha1Success);
    // The length is counted in bits. Low at 0xFFFFFFF0 takes one byte to 0xFFFFFFF8, and the next
    // byte carries out of Low into a High that is already full.
    context.LengthHigh = 0xFFFFFFFF;
    context.LengthLow = 0xFFFFFFF0;  // one byte short of the wrap
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(Sha1Input(&context, bytes, 1), kSha1Success);
    // That overflow is reported as kSha1Null, and the context keeps refusing input and the result
    // afterwards.
    EXPECT_EQ(Sha1Input(&context, bytes, 1), kSha1Null);
    EXPECT_EQ(Sha1Input(&context, bytes, 1), kSha1Null);
    std::uint8_t digest[20];
    EXPECT_EQ(Sha1Result(&context, digest), kSha1Null);
}

}  // namespace
