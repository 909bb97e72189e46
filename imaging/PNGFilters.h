// The five row filters of PNG, undone in place. Internal to the PNG reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace png {

inline std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes filter `type` on `length` bytes of `row` with `bpp` bytes per
// pixel; `previous` is the row above, already unfiltered (zeros for the
// first row). Bytes left of the row count as 0; types above 4 leave the row
// as it is. Vector loops unless ForcePortableLoops (ImageColor.h) is set.
void ApplyFilter(int type, std::uint8_t* row, std::size_t length, std::size_t bpp,
                 const std::uint8_t* previous);

}  // namespace png
