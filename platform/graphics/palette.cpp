/*
 * Palettes are kept as immutable entry vectors shared between HPALETTE copies. CreatePalette
 * copies the entries in, and returns an empty handle for an empty or oversized list.
 * GetPaletteEntries copies a range back out, DeleteObject resets a handle to empty, and the
 * nearest-index lookup picks the entry with the smallest squared RGB distance.
 */
#include "platform/graphics/palette.h"

#include <algorithm>
#include <limits>

namespace qz {

std::span<const TPaletteEntry> HPALETTE::Entries() const {
    if (!data_)
        return {};
    return {data_->data(), data_->size()};
}

HPALETTE CreatePalette(std::span<const TPaletteEntry> entries) {
    HPALETTE h;
    if (entries.empty() || entries.size() > MaxPaletteEntries)
        return h;
    h.data_ = std::make_shared<const std::vector<TPaletteEntry>>(entries.begin(), entries.end());
    return h;
}

HPALETTE CreatePalette(const TMaxLogPalette& logPalette) {
    if (logPalette.palNumEntries > MaxPaletteEntries)
        return {};
    return CreatePalette(
        std::span<const TPaletteEntry>(logPalette.palPalEntry, logPalette.palNumEntries));
}

// With null out this returns the entry count; otherwise it copies at most count entries from
// start, clamped to the end: with 16 entries, start 10 and count 10 copy 6.
int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* out) {
    const auto entries = palette.Entries();
    if (!out)
        return static_cast<int>(entries.size());
    if (start < 0 || count <= 0 || static_cast<std::size_t>(start) >= entries.size())
        return 0;
    const int n = std::min(count, static_cast<int>(entries.size()) - start);
    std::copy_n(entries.begin() + start, n, out);
    return n;
}

// A handle that already tests false returns false.
bool DeleteObject(HPALETTE& palette) {
    if (!palette)
        return false;
    palette = HPALETTE();
    return true;
}

// An empty list returns -1, ties keep the lowest index, and an exact match ends the scan.
int NearestPaletteIndex(std::span<const TPaletteEntry> entries, TColor color) {
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int dr = entries[i].peRed - r, dg = entries[i].peGreen - g,
                  db = entries[i].peBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

int GetNearestPaletteIndex(const HPALETTE& palette, TColor color) {
    return NearestPaletteIndex(palette.Entries(), color);
}

}  // namespace qz
