// Feeds arbitrary bytes to the TIFF reader (or, built as eps_fuzz, to the EPS
// reader). Every failure must be one of the library's exceptions; anything
// else (a crash, a sanitizer report, another exception, a hang) is a finding.
#include <cstdint>
#include <span>

#include "imaging/ImageFormatsTIFF.h"
#include "platform/graphics/exceptions.h"
#include "tests/fuzz/read_back.h"

#ifdef QZ_FUZZ_EPS
using TReader = TEPSGraphic;
#else
using TReader = TTIFFGraphic;
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterImageFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    TReader reader;
    try {
        reader.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; what was decoded so far must still be readable below.
    }
    fuzz::ReadBack(reader);
    try {
        reader.ReadImageProperties(stream, 3);
    } catch (const qz::Exception&) {
    }
    return 0;
}
