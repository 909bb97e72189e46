// Feeds arbitrary bytes to the Wavefront RLA reader (see reader_fuzz.h).
#include "imaging/ImageFormatsSGI.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadOne<TRLAGraphic>(data, size);
}
