// WPA passphrase to pairwise master key: PBKDF2 with HMAC-SHA1, the SSID as
// salt, 4096 iterations.
#pragma once

#include <cstddef>
#include <cstdint>

// One PBKDF2-HMAC-SHA1 block (block numbers count from 1) into the 20-byte
// `output`, keyed by the passphrase and salted with the SSID. Null pointers
// with a nonzero length leave `output` untouched.
void Pbkdf2Block(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                 std::size_t ssidLength, unsigned iterations, std::uint32_t blockIndex,
                 std::uint8_t* output);

// Blocks 1 and 2 with 4096 iterations into the 40-byte `output`; its first
// 32 bytes are the PSK. Returns 1, or 0 with nothing written when the
// passphrase has 64 or more characters or the SSID more than 32 bytes.
int PassphraseToPsk(const char* passphrase, std::size_t passphraseLength, const char* ssid,
                    std::size_t ssidLength, std::uint8_t* output);
