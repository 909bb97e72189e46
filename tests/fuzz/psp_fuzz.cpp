// Feeds arbitrary bytes to the Paint Shop Pro reader (see reader_fuzz.h).
#include "imaging/ImageFormatsPSD.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadOne<TPSPGraphic>(data, size);
}
