#include "imaging/PNGFilters.h"

#include <algorithm>

namespace png {

namespace {

void Sub(std::uint8_t* row, std::size_t length, std::size_t bpp) {
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
}

void Up(std::uint8_t* row, std::size_t length, const std::uint8_t* previous) {
    for (std::size_t i = 0; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

void Average(std::uint8_t* row, std::size_t length, std::size_t bpp, const std::uint8_t* previous) {
    const std::size_t head = std::min(bpp, length);
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (previous[i] >> 1));
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + previous[i]) >> 1));
}

void Paeth(std::uint8_t* row, std::size_t length, std::size_t bpp, const std::uint8_t* previous) {
    const std::size_t head = std::min(bpp, length);
    // With nothing to the left the predictor is the byte above.
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
    for (std::size_t i = bpp; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(
            row[i] + PaethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
    }
}

}  // namespace

void ApplyFilter(int type, std::uint8_t* row, std::size_t length, std::size_t bpp,
                 const std::uint8_t* previous) {
    switch (type) {
        case 1:
            Sub(row, length, bpp);
            break;
        case 2:
            Up(row, length, previous);
            break;
        case 3:
            Average(row, length, bpp, previous);
            break;
        case 4:
            Paeth(row, length, bpp, previous);
            break;
        default:
            break;
    }
}

}  // namespace png
