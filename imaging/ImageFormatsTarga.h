// The Targa reader and writer: its class, registered by RegisterImageFormats
// for the table's "win", "vst", "vda", "tga" and "icb" rows.
#pragma once

#include <cstdint>

#include "imaging/ImageFormats.h"

// Truevision Targa: image types 1, 2, 3 (colour-mapped, true colour, grey)
// and 9, 10, 11 (the same run-length encoded), pixels of 8, 15, 16, 24 and 32
// bits, rows stored top first or bottom first; type 0 is a blank picture of
// the header's size. Bitmap formats: 8 bits with the colour map (or a grey
// ramp), 15 bits for 15- and 16-bit pixels, 24 bits, 32 bits with alpha.
class TTargaGraphic : public TImageFileGraphic {
public:
    TTargaGraphic();
    ~TTargaGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 18 bytes left whose header has a known image type, a
    // colour-map type of 0 or 1, an entry size of 15, 16, 24 or 32 (also
    // without a map) and a known pixel size.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // A damaged header raises qz::EInvalidGraphic; data that ends early
    // raises qz::EReadError, the rows read so far kept and the rest 0.
    void LoadFromStream(qz::TStream& Stream) override;
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

    // Run-length compressed.
    void SaveToStream(qz::TStream& Stream) override;
    // Rows top first; 8-bit pixels with a 256-entry colour map (1- and 4-bit
    // bitmaps are widened on a copy), 15 bits as 16-bit pixels, 16 bits
    // (5-6-5) as 24, device pixels as 32. 32-bit pixels keep their alpha when
    // the bitmap's alpha is defined; otherwise (device pixels too) they are
    // written opaque, alpha 255 with 8 alpha bits in the descriptor. An
    // empty bitmap writes nothing.
    void SaveToStream(qz::TStream& Stream, bool Compressed);
};
