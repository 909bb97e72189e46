// The TIFF reader and the reader of the TIFF preview of binary EPS files:
// their classes, registered by RegisterImageFormats for the table's "tiff",
// "tif", "fax" and "eps" rows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/ImageFormats.h"

using TFloatArray = std::vector<float>;

// One directory entry as the file holds it (12 bytes); kept in host order.
struct TIFFDirectoryEntry {
    std::uint16_t Tag;
    std::uint16_t DataType;
    std::uint32_t DataLength;  // count of values
    std::uint32_t Offset;      // the values themselves when they fit in 4 bytes
};
static_assert(sizeof(TIFFDirectoryEntry) == 12);

// Bytes of one value of a field type: BYTE, ASCII, SBYTE, UNDEFINED 1;
// SHORT, SSHORT 2; LONG, SLONG, FLOAT, IFD 4; RATIONAL, SRATIONAL, DOUBLE 8.
// 0 for type 0 and types above 13: such entries count as absent.
std::uint32_t TIFFTypeSize(std::uint32_t DataType);

// Baseline TIFF, strips only: bilevel, grey (1, 2, 4, 8, 16 bits), palette
// (1, 2, 4, 8 bits), grey with alpha (the alpha is dropped), RGB and RGBA (8
// and 16 bits), CMYK, CIE L*a*b* and YCbCr without subsampling; uncompressed,
// packbits, deflate (with horizontal differencing), 1-D fax (MH, MH word
// aligned, fax 3), JPEG and ThunderScan. Bitmap formats: 1 and 4 bits as they
// are, 2 bits as 4, 8 and 16 bits as 8 (grey or colour palette), colour as
// 24 bits, RGBA as 32 bits with alpha. 16-bit samples become x * 255 div
// 65535.
class TTIFFGraphic : public TImageFileGraphic {
public:
    TTIFFGraphic();
    ~TTIFFGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 8 bytes left holding "II" or "MM", version 42 and a first
    // directory inside the stream.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Decodes image 0 from the stream's position. Raises qz::EInvalidGraphic
    // with the reason for a damaged or unsupported file; the bitmap keeps the
    // rows converted so far.
    void LoadFromStream(qz::TStream& Stream) override;
    // Raises qz::EInvalidGraphicOperation: the reader does not write.
    void SaveToStream(qz::TStream& Stream) override;
    // Reads the header at the base position (where the last load started; 0
    // before any) and directory number ImageIndex into ImageProperties and
    // the directory. False for a bad header, a directory chain that ends,
    // leaves the stream or comes back on itself, values outside the stream,
    // or a zero width or height.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

    // Binary search of the sorted directory.
    bool FindTag(std::uint32_t Tag, std::uint32_t& Index) const;
    // One value: narrowed by type for a count of 1, the raw field otherwise;
    // Default for an absent tag (Size then 0).
    std::uint32_t GetValue(std::uint32_t Tag, std::uint32_t Default) const;
    std::uint32_t GetValue(std::uint32_t Tag, std::uint32_t& Size, std::uint32_t Default) const;
    // One value as a float (rationals divided); Default for an absent tag, a
    // count other than 1, a zero denominator or a type without a number.
    float GetValue(qz::TStream& Stream, std::uint32_t Tag, float Default);
    // All values of a tag; empty when absent or of a type the list does not
    // take. Values outside the stream raise the invalid-format error.
    void GetValueList(qz::TStream& Stream, std::uint32_t Tag, TByteArray& Values);
    void GetValueList(qz::TStream& Stream, std::uint32_t Tag, TCardinalArray& Values);
    void GetValueList(qz::TStream& Stream, std::uint32_t Tag, TFloatArray& Values);

    const std::vector<TIFFDirectoryEntry>& Directory() const { return ifd_; }

protected:
    void SortIFD();
    void SwapIFD();

private:
    struct TLoad;
    const TIFFDirectoryEntry* Entry(std::uint32_t Tag) const;
    // Where an entry's values lie, after checking they are inside the
    // stream; -1 when they are packed in the entry.
    std::int64_t ValuesAt(qz::TStream& Stream, const TIFFDirectoryEntry& E) const;
    // The values of an entry as the file stores them (its byte order).
    TByteArray RawValues(qz::TStream& Stream, const TIFFDirectoryEntry& E) const;
    bool ReadProperties(qz::TStream& Stream, std::uint32_t ImageIndex);
    void CheckColorLayout(TLoad& L);
    void SetupColorManager(TLoad& L);
    void LoadPalette(TLoad& L);
    void CreateDecoder(TLoad& L);
    void LoadStrips(TLoad& L);
    // Rows of a decoded strip into the bitmap; Undone: their differencing
    // was undone already (the strip's rows are converted again).
    void ConvertRows(TLoad& L, std::uint8_t* Data, std::uint64_t Rows, bool Undone = false);

    std::vector<TIFFDirectoryEntry> ifd_;
    std::array<std::uint16_t, 3 * 256> ColorMapBuffer{};
    std::uint32_t YCbCrPositioning = 1;
    TFloatArray YCbCrCoefficients;

protected:
    // Where the TIFF data starts in the stream: the start of the last load.
    std::int64_t basePosition_ = 0;
};

// Binary EPS with a TIFF preview: a 30-byte header (magic C5 D0 D3 C6, the
// PostScript, metafile and TIFF sections) whose TIFF section is read.
class TEPSGraphic : public TTIFFGraphic {
public:
    TEPSGraphic();
    ~TEPSGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 30 bytes left, the magic, a TIFF section after the header
    // and not empty.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Raises the invalid-format error with "EPS" for a wrong magic or a TIFF
    // section that is empty, overlaps the header or leaves the stream; then
    // loads the TIFF section (positions in it count from its start).
    void LoadFromStream(qz::TStream& Stream) override;
};
