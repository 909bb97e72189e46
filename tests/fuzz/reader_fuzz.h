// The body of the fuzz targets of the plane-by-plane readers: feeds arbitrary
// bytes to one reader class. Every failure must be one of the library's
// exceptions; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"
#include "tests/fuzz/read_back.h"

namespace fuzz {

template <class Graphic>
int LoadOne(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    Graphic g;
    try {
        g.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; what was decoded so far must still be readable below.
    }
    ReadBack(g);
    return 0;
}

}  // namespace fuzz
