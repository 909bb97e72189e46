// Feeds arbitrary bytes to the graphics layer's JPEG loader (libjpeg behind
// our error and size handling). Every failure must be one of the library's
// exceptions; anything else is a finding.
#include <cstdint>
#include <span>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg.h"
#include "tests/fuzz/read_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    qz::TJPEGImage jpeg;
    try {
        jpeg.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; the picture must still be readable below.
    }
    fuzz::ReadBack(jpeg);
    return 0;
}
