// Fixed-size text fields of records shared with C interfaces: a text goes in
// cut to leave room for the terminator, with nothing of an earlier text left
// behind it, and comes out up to its first NUL, never beyond the field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qz {

inline void SetFieldText(char* field, std::size_t size, std::string_view text) {
    if (field == nullptr || size == 0)
        return;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

template <std::size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
    SetFieldText(field, N, text);
}

inline std::string FieldText(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}

}  // namespace qz
