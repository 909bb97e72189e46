// Logical palettes: up to 256 colour entries that indexed bitmaps show their
// pixels with.
//
// A palette is created from its entries and then only read. HPALETTE is a
// shared handle: copies refer to the same palette, which goes away with the
// last of them (DeleteObject releases one reference). A bitmap given a
// palette keeps its own reference.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/types.h"

namespace qz {

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
static_assert(sizeof(TPaletteEntry) == 4);

// The original's logical palette record with room for 256 entries: version
// (0x300), entry count, entries.
struct TMaxLogPalette {
    std::uint16_t palVersion = 0x300;
    std::uint16_t palNumEntries = 0;
    TPaletteEntry palPalEntry[256] = {};
};

constexpr int MaxPaletteEntries = 256;

class HPALETTE {
public:
    HPALETTE() = default;
    explicit operator bool() const { return data_ != nullptr; }
    friend bool operator==(const HPALETTE&, const HPALETTE&) = default;

    // The entries (empty for a null handle).
    std::span<const TPaletteEntry> Entries() const;
    int Count() const { return static_cast<int>(Entries().size()); }

private:
    friend HPALETTE CreatePalette(std::span<const TPaletteEntry> entries);
    std::shared_ptr<const std::vector<TPaletteEntry>> data_;
};

// A new palette with the given entries; a null handle when there are none or
// more than 256.
HPALETTE CreatePalette(std::span<const TPaletteEntry> entries);
// The same from a logical palette record (palNumEntries entries; a count
// above 256 gives a null handle).
HPALETTE CreatePalette(const TMaxLogPalette& logPalette);

// Copies up to `count` entries from index `start` into `out` and returns how
// many it copied. With `out` null it returns the palette's entry count.
int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* out);

// Releases this reference; the handle becomes null. False for a null handle.
bool DeleteObject(HPALETTE& palette);

// The index of the entry nearest to `color` (smallest sum of squared channel
// differences, the lowest index on ties); -1 for a null or empty palette.
int GetNearestPaletteIndex(const HPALETTE& palette, TColor color);
int NearestPaletteIndex(std::span<const TPaletteEntry> entries, TColor color);

}  // namespace qz
