// Feeds arbitrary bytes to TTargaGraphic (see load_fuzz.h).
#include "imaging/ImageFormatsTarga.h"
#include "tests/fuzz/load_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadOne<TTargaGraphic>(data, size);
}
