// The PNG reader: its class, registered by RegisterImageFormats for the
// table's "png" row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/ImageFormats.h"

// Portable Network Graphics: every colour type and bit depth, the five row
// filters, Adam7 interlace, gAMA, bKGD and tRNS. Bitmap formats: grey 1 and
// 4 bits as they are, 2 bits as 4, 8 and 16 bits as 8 (grey palette);
// indexed 1, 4, 8 bits, 2 as 4; RGB 24 bits; RGBA 32 bits with alpha; grey
// with alpha as 8-bit grey (the alpha is dropped). 16-bit samples are scaled
// to 8 bits by x * 255 div 65535.
class TPNGGraphic : public TImageFileGraphic {
public:
    TPNGGraphic();
    ~TPNGGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 8 bytes left, starting with the PNG signature.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Raises qz::EInvalidGraphic with the reason for a damaged or
    // unsupported file; the bitmap then keeps the rows decoded so far. Image
    // data that ends before the last row is not an error: the rows not
    // decoded keep the background colour. The bitmap and the reader's
    // buffers count against the decode budget (qz::TDecodeBudget): a picture
    // that needs more raises before they are allocated.
    void LoadFromStream(qz::TStream& Stream) override;
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

private:
    struct TLoad;
    struct TInflated;
    std::uint32_t LoadAndSwapHeader(TLoad& L);
    void ReadDataAndCheckCRC(TLoad& L);
    // The current chunk's data into Data, and whether its CRC is right.
    bool ReadData(TLoad& L, std::uint8_t* Data);
    // The run of image data chunks starting at the current one, inflated at
    // once when it is sound and fits the budget (then the next chunk's header
    // is read); else null, the stream left where it was.
    std::uint8_t* InflateImageData(TLoad& L, std::uint64_t Size, TInflated& Out);
    void SkipImageData(TLoad& L);
    // Gives the colour manager the gamma of the last gAMA chunk, if one is
    // waiting.
    void ApplyGamma(TLoad& L);
    int SetupColorDepth(int ColorType, int BitDepth);
    void LoadIDAT(TLoad& L);
    bool ReadRow(TLoad& L, std::uint8_t* Buffer, std::size_t Count);
    void LoadBackgroundColor(TLoad& L);
    void LoadTransparency(TLoad& L);
};
