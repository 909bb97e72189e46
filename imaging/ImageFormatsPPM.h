// The portable map, Dr. Halo and Autodesk readers: their classes, registered
// by RegisterImageFormats for the table's "ppm", "pgm", "pbm", "cut", "cel"
// and "pic" rows.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/ImageFormats.h"

// Portable bitmaps, grey maps and pixel maps, plain (P1, P2, P3) and raw
// (P4, P5, P6), with a maximum value up to 255; samples are scaled to 0..255.
// Bitmap formats: 1 bit (0 white), 8-bit grey, 24 bits.
class TPPMGraphic : public TImageFileGraphic {
public:
    TPPMGraphic();
    ~TPPMGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 10 bytes left, starting with "P1" to "P6".
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // A damaged header raises qz::EInvalidGraphic before anything is
    // allocated; data that ends early raises "Stream read error in PPM
    // file.", the rows read so far kept and the rest 0.
    void LoadFromStream(qz::TStream& Stream) override;
    // False unless the data starts with "P1" to "P6".
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

private:
    struct THeader {
        int type = 0;
        std::uint64_t width = 0, height = 0, maxval = 1;
    };
    bool ReadHeader(THeader& Header);
    void ResetBuffer(qz::TStream& Stream);
    // The next byte, or -1 at the end of the data.
    int NextChar();
    // The next byte; raises "Stream read error in PPM file." at the end.
    std::uint8_t GetChar();
    // Skips blanks, comments and anything else up to the next digit, which
    // it returns; raises like GetChar at the end.
    std::uint8_t NextDigit();
    // The next decimal number: comments and anything before its first digit
    // are skipped, and the character after it is consumed.
    std::uint64_t GetNumber();
    // The next "0" or "1" of a plain bitmap.
    int GetBit();
    // Up to Count raw bytes; returns how many there were.
    std::int64_t ReadBytes(std::uint8_t* Target, std::int64_t Count);
    // Of a memory stream, up to Count next bytes where they lie, without
    // copying them; Held says how many there are. Null for other streams.
    const std::uint8_t* BorrowUpTo(std::int64_t Count, std::int64_t& Held);

    std::uint8_t buffer_[4096] = {};
    std::int64_t index_ = 0;
    std::int64_t count_ = 0;
    qz::TStream* stream_ = nullptr;
    qz::TMemoryStream* memory_ = nullptr;  // stream_, when it is held in memory
};

// Dr. Halo: run-length rows of 8-bit pixels, with the colours in a ".pal"
// file beside the picture (a grey ramp without one).
class TCUTGraphic : public TImageFileGraphic {
public:
    TCUTGraphic();
    ~TCUTGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // The format cannot be told by its content: always false.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Looks for the palette beside the file: its name with the extension
    // ".pal" in the letter case of the picture's extension, else in the
    // other case. Later stream loads keep using that palette file.
    void LoadFromFile(const std::string& FileName) override;
    // Data that ends early raises qz::EReadError, the rows decoded so far
    // kept and the rest 0; a palette file with more than 256 colours or
    // shorter than its entries raises "Cannot load image. Palette in CUT file
    // is invalid."
    void LoadFromStream(qz::TStream& Stream) override;
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;
    void LoadPalette();

    const std::string& PaletteFile() const { return paletteFile_; }

private:
    std::string paletteFile_;
};

// Autodesk Animator cels: 8-bit pixels with a 256-colour palette of 6-bit
// values.
class TAutodeskGraphic : public TImageFileGraphic {
public:
    TAutodeskGraphic();
    ~TAutodeskGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 32 bytes left, the magic 0x9119, 8 bits a pixel and no
    // compression.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Data that ends early raises qz::EReadError, the rows read so far kept
    // and the rest 0.
    void LoadFromStream(qz::TStream& Stream) override;
    // False for another magic, depth or compression.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;
};
