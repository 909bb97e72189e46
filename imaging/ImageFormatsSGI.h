// The SGI and Wavefront RLA readers, registered by RegisterImageFormats for
// the table's "sgi", "rgba", "rgb", "bw", "rpf" and "rla" rows. Both formats
// store a row as separate channel runs; the colour manager interleaves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageFormats.h"
#include "platform/graphics/budget.h"

// SGI images: 1 to 4 channels of 8 or 16 bits, verbatim or run-length.
// One or two channels (grey, grey with alpha) give an 8-bit grey bitmap
// (alpha dropped), three a 24-bit BGR one, four a 32-bit BGRA one. 16-bit
// samples become 8 bits by x * 255 div 65535.
class TSGIGraphic : public TImageFileGraphic {
public:
    TSGIGraphic();
    ~TSGIGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 512 bytes left, magic 474, 1 or 2 bytes a channel,
    // dimension 1 to 3.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Raises qz::EInvalidGraphic with the reason for a damaged or
    // unsupported file. Pixel data that ends early keeps the rows decoded
    // before it (the others are 0) and raises qz::EReadError.
    void LoadFromStream(qz::TStream& Stream) override;
    // False for another magic; a header that cannot be read raises.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

    // During a load: fills each given channel buffer (red, green, blue,
    // alpha; null ones are skipped) with row Row, counted from the bottom,
    // Width samples of BytesPerChannel bytes in the file's order. False when
    // the stream ends before the row does.
    bool ReadAndDecode(void* Red, void* Green, void* Blue, void* Alpha, std::uint32_t Row,
                       std::uint32_t BytesPerChannel);

private:
    qz::TStream* stream_ = nullptr;
    std::int64_t base_ = 0;
    std::unique_ptr<TSGIRLEDecoder> decoder_;  // run-length files only
    // Sized from the file: its row table, and one packed row.
    qz::TBudgetBuffer<std::uint32_t> rowStart_;
    qz::TBudgetBuffer<std::uint32_t> rowSize_;
    qz::TBudgetBuffer<std::uint8_t> packed_;
};

// Wavefront RLA header, 740 bytes, big-endian in the file.
struct TRLAHeader {
    std::int16_t WindowLeft, WindowRight, WindowBottom, WindowTop;
    std::int16_t ActiveLeft, ActiveRight, ActiveBottom, ActiveTop;
    std::int16_t Frame, StorageType, NumChannels, NumMatte, NumAux, Revision;
    char Gamma[16];
    char RedPri[24], GreenPri[24], BluePri[24], WhitePt[24];
    std::int32_t JobNumber;
    char Name[128], Desc[128], Program[64], Machine[32], User[32], Date[20], Aspect[24],
        AspectRatio[8], Chan[32];
    std::int16_t Field;
    char Time[12], Filter[32];
    std::int16_t ChanBits, MatteType, MatteBits, AuxType, AuxBits;
    char Aux[32], Space[36];
    std::int32_t Next;
};
static_assert(sizeof(TRLAHeader) == 740);
static_assert(offsetof(TRLAHeader, Gamma) == 28 && offsetof(TRLAHeader, JobNumber) == 140 &&
              offsetof(TRLAHeader, Chan) == 580 && offsetof(TRLAHeader, Field) == 612 &&
              offsetof(TRLAHeader, ChanBits) == 658 && offsetof(TRLAHeader, Next) == 736);

// Wavefront RLA images: three 8-bit colour channels ("rgb" channel space),
// with or without one 8-bit matte channel, run-length coded; rows in either
// order. 24-bit BGR or 32-bit BGRA bitmaps, gamma-corrected when the file
// names a gamma other than 1. Errors as TSGIGraphic's.
class TRLAGraphic : public TImageFileGraphic {
public:
    TRLAGraphic();
    ~TRLAGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 740 bytes left, revision 0xFFFE, channel space "rgb" or
    // "xyz" (any letter case).
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    void LoadFromStream(qz::TStream& Stream) override;
    // False for channel space "xyz" and an active window without columns.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

    // The header's numbers from the file's byte order to the host's.
    static void SwapHeader(TRLAHeader& Header);

private:
    TRLAHeader header_{};
};
