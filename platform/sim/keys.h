// Key derivations of the simulated driver.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/sim/air.h"

namespace qz::sim {

// IEEE 802.11i passphrase-to-PSK: PBKDF2-HMAC-SHA1(passphrase, SSID, 4096, 32).
Key32 PassphraseToPmk(std::string_view passphrase, std::string_view ssid);

// The usual WEP passphrase generators: four 40-bit keys from a generator
// seeded with the passphrase bytes, and one 104-bit key from the MD5 of the
// passphrase repeated to 64 bytes. An empty passphrase gives zero keys.
std::array<std::array<std::uint8_t, 5>, 4> WepKeys64(std::string_view passphrase);
std::array<std::uint8_t, 13> WepKey128(std::string_view passphrase);

}  // namespace qz::sim
