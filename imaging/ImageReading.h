// What the readers share for taking a file's fields apart: byte order, and
// checks of what a file announces against what its stream holds.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"
#include "platform/graphics/strings.h"

namespace imageio {

inline std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline std::uint16_t LittleEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Bytes from the position to the end of the stream.
inline std::int64_t BytesLeft(qz::TStream& Stream) {
    return std::max<std::int64_t>(0, Stream.Size() - Stream.Position());
}

// The stream's own error for data that ends before what the file announces.
[[noreturn]] inline void RaiseReadError() {
    throw qz::EReadError(qz::msg::ReadError);
}

// Asks a content test and puts the position back, also when it raises.
template <class Test>
bool Probe(qz::TStream& Stream, Test test) {
    const std::int64_t at = Stream.Position();
    bool ok = false;
    try {
        ok = test();
    } catch (...) {
        Stream.SetPosition(at);
        throw;
    }
    Stream.SetPosition(at);
    return ok;
}

}  // namespace imageio
