// Feeds arbitrary bytes to the SGI reader (see reader_fuzz.h).
#include "imaging/ImageFormatsSGI.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadOne<TSGIGraphic>(data, size);
}
