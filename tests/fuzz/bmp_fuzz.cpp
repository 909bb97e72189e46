// Feeds arbitrary bytes to the graphics layer's BMP loader (headers, masks,
// palettes, RLE4/RLE8 runs). Every failure must be one of the library's
// exceptions; anything else is a finding.
#include <cstdint>
#include <span>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/exceptions.h"
#include "tests/fuzz/read_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    qz::TBitmap bmp;
    try {
        bmp.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; the bitmap must still be readable below.
    }
    fuzz::ReadBack(bmp);
    return 0;
}
