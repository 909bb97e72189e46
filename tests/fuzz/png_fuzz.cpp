// Feeds arbitrary bytes to the PNG reader. Every failure must be one of the
// library's exceptions; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding. The fuzzing build skips CRC and Adler-32
// checks so that changed bytes reach the decoder.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    TPNGGraphic png;
    try {
        png.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; what was decoded so far must still be readable below.
    }
    // Read pixels back, so that a bitmap left inconsistent shows: every row of
    // a small picture, and an even sample of a large one, so that a legal but
    // huge picture does not turn the read-back itself into a time-out.
    constexpr std::int64_t kPixelBudget = std::int64_t{1} << 22;
    const std::int64_t width = png.Width(), height = png.Height();
    if (width <= 0 || height <= 0 || width > kPixelBudget)
        return 0;
    const std::int64_t rows = std::max<std::int64_t>(1, kPixelBudget / width);
    const std::int64_t step = std::max<std::int64_t>(1, (height + rows - 1) / rows);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4);
    for (std::int64_t y = 0; y < height; y += step)
        png.ScanLineToBGRA(static_cast<int>(y), bgra.data());
    png.ScanLineToBGRA(static_cast<int>(height - 1), bgra.data());
    return 0;
}
