// Feeds arbitrary bytes to the PNG reader. Every failure must be one of the
// library's exceptions; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding. The fuzzing build skips CRC and Adler-32
// checks so that changed bytes reach the decoder.
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    TPNGGraphic png;
    try {
        png.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; what was decoded so far must still be readable below.
    }
    // Read every pixel back, so that a bitmap left inconsistent shows.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(png.Width()) * 4);
    for (int y = 0; y < png.Height(); ++y)
        png.ScanLineToBGRA(y, bgra.data());
    return 0;
}
