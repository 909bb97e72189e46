// Feeds arbitrary bytes to TPCXGraphic (see load_fuzz.h).
#include "imaging/ImageFormatsPCX.h"
#include "tests/fuzz/load_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadOne<TPCXGraphic>(data, size);
}
