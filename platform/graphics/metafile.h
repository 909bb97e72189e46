// Metafiles: pictures kept as the drawing calls that make them, in the two
// formats of the original platform - enhanced metafiles (.emf) and Windows
// metafiles (.wmf, with or without the 22-byte placeable header).
//
// A load checks the whole file - the header, every record's size against the
// file, every count and offset against its record, every bitmap decoded
// within the decode budget (budget.h) - and keeps its bytes, counted in the
// load; SaveToStream writes them back unchanged. The bitmap a draw at the
// picture's own size needs (24 bits a pixel) must fit the budget too: a
// larger window or frame is refused like a raster of that size. Damaged files raise EInvalidGraphic
// and leave the metafile as it was. The size comes from the header: an enhanced metafile's frame
// (0.01 mm), a placeable metafile's bounds (in its units per inch), both converted to pixels at 96
// per inch; a plain Windows metafile says nothing of its size and gets the window its first records
// set, taken as pixels.
//
// Draw plays the records onto a canvas, the picture's frame mapped onto the
// rectangle, with the canvas's drawing rules:
//   - a logical point goes through the window and viewport (origin, extent,
//     mapping mode) to the reference frame - an enhanced metafile's frame in
//     its reference device's pixels, a Windows metafile's bounds (which it
//     starts with as both window and viewport, anisotropically) - and from
//     there onto the rectangle; pixels are rounded half up;
//   - ellipses, arcs, chords, pies and round rectangles become polygons
//     (polylines for arcs) of points on the ellipse inscribed in their box,
//     up to 64 segments a quarter turn; pens are one pixel wide, solid,
//     dotted (every broken style) or clear; hatched brushes fill solid;
//   - text is drawn with the canvas's text engine; fonts sized by the
//     mapping;
//   - bitmaps of StretchDIBits and the bit-block records are stretched with
//     the copy, AND, OR and XOR operations.
// Every other record is skipped (see Skipped); the canvas's own state is as
// it was afterwards.
//
// A playback is bounded. What it keeps - the object table the header sizes,
// the saved states, decoded bitmaps, the points of a shape and the edge
// lists of its fill, the fonts it has met - counts in the decode budget (a
// load, which plays the records beside the bitmap of the picture's own size,
// refuses what drawing at that size could not keep), and the pixels it may
// touch in all (fills, lines, copies and text, as far as they lie on the
// bitmap; a filled pixel, set a row at a time, counts half; each font met
// for the first time WorkPerNewFont, wherever its text lands) are
// WorkPerCanvasPixel times the canvas's bitmap plus WorkConstant: no sound
// picture comes near that, stacked fills of a gradient and pages of turned
// text included. A playback that would pass it stops there, skips the
// rest, and says so in Warning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace qz {

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;

    static const TGraphicClass* StaticClass();
    const TGraphicClass* ClassType() const override;

    // Loads either kind from the stream's position to its end.
    void LoadFromStream(TStream& stream) override;
    // The bytes that were loaded; an empty metafile writes nothing.
    void SaveToStream(TStream& stream) override;

    // Pixels at 96 per inch.
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Changes the size the picture is shown at (the file is unchanged); the
    // size in 0.01 mm follows. Negative sizes raise EInvalidGraphic.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    bool Empty() const override { return data_.empty(); }

    // 0.01 mm.
    int MMWidth() const { return mmWidth_; }
    int MMHeight() const { return mmHeight_; }

    // True for an enhanced metafile, false for a Windows metafile.
    bool Enhanced() const { return enhanced_; }

    // Copies another metafile; null empties this one. Other graphics raise
    // EInvalidGraphic.
    void Assign(const TGraphic* source) override;

    // Plays the records onto `canvas` with the picture's frame filling
    // `rect` (see above).
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // What the last Draw skipped: one line per kind of record it did not
    // play, with their count (also written to the debug log).
    const std::vector<std::string>& Skipped() const { return skipped_; }
    // Why the last Draw stopped before the end (the picture is damaged:
    // it asks for more work than its allowance); empty when it played
    // every record it could.
    const std::string& Warning() const { return warning_; }

    // The work allowance of one playback: this many pixels per pixel of the
    // canvas's bitmap, and this many more.
    static constexpr std::uint64_t WorkPerCanvasPixel = 16;
    static constexpr std::uint64_t WorkConstant = 1 << 27;
    // What each font a playback has not met before costs of it: matching
    // one takes the text engine as long as copying this many pixels.
    static constexpr std::uint64_t WorkPerNewFont = 1 << 16;

    // Whether the stream holds a metafile at its position (left unchanged).
    static bool CanLoad(TStream& stream);

private:
    std::vector<std::uint8_t> data_;
    TBudgetReservation dataCounted_;
    bool enhanced_ = false;
    int width_ = 0;
    int height_ = 0;
    int mmWidth_ = 0;
    int mmHeight_ = 0;
    // A plain Windows metafile's frame: the window its first records set.
    TRect frame_;
    std::vector<std::string> skipped_;
    std::string warning_;
};

}  // namespace qz
