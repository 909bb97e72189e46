// SHA-1 and HMAC-SHA1, used to turn a WPA passphrase into its pairwise
// master key.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the SHA-1 routines.
enum : int {
    kSha1Success = 0,
    kSha1Null = 1,        // null argument, or the 64-bit length counter wrapped
    kSha1StateError = 3,  // input after the result was taken
};

// One SHA-1 computation; the caller owns it.
struct Sha1Context {
    std::uint32_t IntermediateHash[5];
    std::uint32_t LengthLow;  // message length in bits
    std::uint32_t LengthHigh;
    int MessageBlockIndex;
    std::uint8_t MessageBlock[64];
    int Computed;
    int Corrupted;
};

int Sha1Reset(Sha1Context* context);
int Sha1Input(Sha1Context* context, const std::uint8_t* bytes, std::size_t length);
int Sha1Result(Sha1Context* context, std::uint8_t* digest);  // 20 bytes
void Sha1ProcessBlock(Sha1Context* context);
void Sha1PadMessage(Sha1Context* context);

// HMAC-SHA1 of `text` under `key` into the 20-byte `digest`.
void HmacSha1(const std::uint8_t* text, std::size_t textLength, const std::uint8_t* key,
              std::size_t keyLength, std::uint8_t* digest);

// A key's inner and outer padded blocks, hashed once so that many messages
// can be authenticated under it for two compressions each.
struct HmacSha1Key {
    std::uint32_t Inner[5];
    std::uint32_t Outer[5];
};

void HmacSha1Prepare(HmacSha1Key* prepared, const std::uint8_t* key, std::size_t keyLength);
// Starts the inner hash of one message; feed the text with Sha1Input.
void HmacSha1Begin(const HmacSha1Key* prepared, Sha1Context* context);
// Finishes the message begun with HmacSha1Begin: the 20-byte `digest`.
int HmacSha1End(const HmacSha1Key* prepared, Sha1Context* context, std::uint8_t* digest);
// The PBKDF2 chain: `rounds` times u := HMAC(u) and sum ^= u, where u and
// sum are digests held as five big-endian words.
void HmacSha1Chain(const HmacSha1Key* prepared, std::uint32_t* u, std::uint32_t* sum,
                   std::uint32_t rounds);
// Two independent chains under one key, run side by side: about the time of
// one, as each fills the other's waits.
void HmacSha1Chains2(const HmacSha1Key* prepared, std::uint32_t (*u)[5], std::uint32_t (*sum)[5],
                     std::uint32_t rounds);

// Compression engines. The CPU's SHA extensions are used when present;
// tests force the portable code to check that both agree.
bool Sha1ShaExtensionsAvailable();
void Sha1ForcePortable(bool portable);
bool Sha1UsingShaExtensions();
