// The Photoshop and Paint Shop Pro readers, registered by
// RegisterImageFormats for the table's "psd", "pdd" and "psp" rows. Both
// formats store pixels plane by plane; the colour manager interleaves them.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/ImageFormats.h"

// Photoshop (version 1 files): the merged image in bitmap (1 bit, white is
// 0), grey and duotone (8 or 16 bits, shown as 8-bit grey), indexed (8
// bits), RGB, RGB with alpha, CMYK and Lab (8 or 16 bits a sample), raw or
// packbits-compressed. Bitmaps: 1-bit with a white-to-black palette, 8-bit
// grey or indexed, 24-bit BGR, 32-bit BGRA for RGB with alpha. 16-bit
// samples become 8 bits by x * 255 div 65535.
class TPSDGraphic : public TImageFileGraphic {
public:
    TPSDGraphic();
    ~TPSDGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 26 bytes left, the signature "8BPS" (any letter case) and
    // version 1.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Raises qz::EInvalidGraphic with the reason for a damaged or
    // unsupported file. Pixel data that ends early keeps the rows decoded
    // before it (the others are 0) and raises qz::EReadError.
    void LoadFromStream(qz::TStream& Stream) override;
    // False for another signature or a version other than 1; a header that
    // cannot be read raises qz::EReadError.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;
};

// Paint Shop Pro (major versions 3 and later): the first usable raster layer
// of 1, 4, 8 (indexed or grey) or 24 bits, uncompressed, run-length or LZ77
// compressed. Errors as TPSDGraphic's.
class TPSPGraphic : public TImageFileGraphic {
public:
    TPSPGraphic();
    ~TPSPGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 36 bytes left, starting "Paint Shop Pro Image File" (any
    // letter case), major version 3 or later.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    void LoadFromStream(qz::TStream& Stream) override;
    // False when the header or the image attributes block (the first
    // block) is missing or unusable.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

private:
    struct TLoad;
    bool LoadLayer(TLoad& L, std::int64_t BlockEnd);
    void ReadChannel(TLoad& L, std::int64_t BlockEnd);
};
