// Feeds arbitrary bytes to TCUTGraphic (see load_fuzz.h).
#include "imaging/ImageFormatsPPM.h"
#include "tests/fuzz/load_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadOne<TCUTGraphic>(data, size);
}
