// Feeds arbitrary bytes to the PNG reader. Every failure must be one of the
// library's exceptions; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding. The fuzzing build skips CRC and Adler-32
// checks so that changed bytes reach the decoder.
#include <cstdint>
#include <span>

#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/exceptions.h"
#include "tests/fuzz/read_back.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterImageFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    TPNGGraphic png;
    try {
        png.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; what was decoded so far must still be readable below.
    }
    fuzz::ReadBack(png);
    return 0;
}
