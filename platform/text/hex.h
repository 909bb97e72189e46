// Hex digits to bytes and back, for keys, hashes and call logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The value of one hex digit of either case, nullopt for any other byte.
constexpr std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// Two digits a byte; nullopt for an odd length or a byte that is no digit.
inline std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto hi = HexDigitValue(text[i]);
        const auto lo = HexDigitValue(text[i + 1]);
        if (!hi || !lo)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*hi * 16 + *lo));
    }
    return out;
}

enum class HexCase { Upper, Lower };

inline std::string BytesToHex(std::span<const std::uint8_t> bytes,
                              HexCase letters = HexCase::Upper) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string BytesToHex(const void* bytes, std::size_t size,
                              HexCase letters = HexCase::Upper) {
    return BytesToHex(std::span(static_cast<const std::uint8_t*>(bytes), size), letters);
}

}  // namespace qz
