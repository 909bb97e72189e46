// What every reader's fuzz target does after a load: read the pixels back, so
// that a bitmap left inconsistent shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace fuzz {

// Every row of a small picture, and an even sample of a large one, so that a
// legal but huge picture does not turn the read-back itself into a time-out.
inline void ReadBack(const qz::TBitmap& bitmap) {
    constexpr std::int64_t kPixelBudget = std::int64_t{1} << 22;
    const std::int64_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0 || width > kPixelBudget)
        return;
    const std::int64_t rows = std::max<std::int64_t>(1, kPixelBudget / width);
    const std::int64_t step = std::max<std::int64_t>(1, (height + rows - 1) / rows);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4);
    for (std::int64_t y = 0; y < height; y += step)
        bitmap.ScanLineToBGRA(static_cast<int>(y), bgra.data());
    bitmap.ScanLineToBGRA(static_cast<int>(height - 1), bgra.data());
}

}  // namespace fuzz
