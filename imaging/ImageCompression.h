// The decompressors that the picture readers run over their pixel data. A
// reader creates the decoder its file's compression calls for, calls
// DecodeInit once, Decode once per block of packed data (a row, a strip, an
// image data chunk) and DecodeEnd at the end.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/exceptions.h"

namespace qz {
class TStream;
}
struct TImageProperties;
struct libdeflate_decompressor;

// The exception of every decoder.
class EGraphicCompression : public qz::Exception {
    using qz::Exception::Exception;
};

// Raises EGraphicCompression with `message`.
[[noreturn]] void CompressionError(const std::string& message);

// Where the library's warnings go (text, caption): a library without a GUI
// shows no box. The default sink writes to the debug log; tests install a
// recording one. Setting an empty sink restores the default; the previous
// sink is returned.
using TImageWarningSink = std::function<void(const std::string& Text, const std::string& Caption)>;
TImageWarningSink SetImageWarningSink(TImageWarningSink Sink);
void ImageWarning(const std::string& Text, const std::string& Caption);

// Keeps the first warning given on this thread while it lives (the sink
// still gets every one): a load's, which its picture then keeps. The
// innermost of nested ones catches.
class TImageWarningCatcher {
public:
    TImageWarningCatcher();
    ~TImageWarningCatcher();
    TImageWarningCatcher(const TImageWarningCatcher&) = delete;
    TImageWarningCatcher& operator=(const TImageWarningCatcher&) = delete;

    const std::string& First() const { return first_; }

private:
    friend void ImageWarning(const std::string& Text, const std::string& Caption);
    std::string first_;
    TImageWarningCatcher* outer_;
};

// A byte with its bits in reverse order, and a buffer reversed so in place:
// data stored least significant bit first (TIFF fill order 2).
std::uint8_t ReverseBits(std::uint8_t Byte);
void ReverseBits(std::uint8_t* Data, std::size_t Count);

class TDecoder {
public:
    virtual ~TDecoder();
    TDecoder() = default;
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // Source points at PackedSize packed bytes, Dest at room for UnpackedSize
    // bytes (or pixels, where a decoder says so). Decoders that advance the
    // two pointers say so; the others leave them alone. Nothing outside the
    // two sizes is read or written: a run is cut at either end, and a code
    // whose operand is missing ends the call without being consumed.
    virtual void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                        std::int32_t UnpackedSize) = 0;
    virtual void DecodeEnd() {}
    virtual void DecodeInit() {}
    virtual void Encode(const void* Source, void* Dest, std::uint32_t Count,
                        std::uint32_t& BytesStored) = 0;
    virtual void EncodeInit() {}
    virtual void EncodeEnd() {}

    // What the last Decode took and gave: packed bytes consumed, and output
    // produced in the unit of its unpacked size. Less output than asked for
    // means the packed data ended early (or was damaged).
    std::int64_t PackedConsumed() const { return packedConsumed_; }
    std::int64_t UnpackedProduced() const { return unpackedProduced_; }

protected:
    // Every Decode ends here with what it took and gave, which during a load
    // is counted as the load's work (qz::TDecodeBudget::Work), raising
    // qz::EInvalidGraphic past the allowance.
    void SetProgress(std::int64_t Consumed, std::int64_t Produced);

private:
    std::int64_t packedConsumed_ = 0;
    std::int64_t unpackedProduced_ = 0;
};

// The members of the family that only decode: Encode stores nothing.
class TDecodeOnlyDecoder : public TDecoder {
public:
    void Encode(const void* Source, void* Dest, std::uint32_t Count,
                std::uint32_t& BytesStored) override;
};

// zlib's inflate. Decode advances Source past the input it consumed and Dest
// past the output it produced, and raises only past the load's work
// allowance: the zlib result stays in LastResult (Z_OK, Z_STREAM_END or a
// negative error) for the caller. Once
// the stream has ended or failed, further calls do nothing, unless AutoReset
// starts a new stream on every call (one zlib stream per strip).
class TLZ77Decoder : public TDecoder {
public:
    // FlushMode is passed to every inflate call (Z_PARTIAL_FLUSH, Z_FINISH).
    TLZ77Decoder(std::int32_t FlushMode, bool AutoReset);
    ~TLZ77Decoder() override;

    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
    // Raise EGraphicCompression "LZ77 decompression error." when zlib fails.
    void DecodeEnd() override;
    void DecodeInit() override;
    void Encode(const void* Source, void* Dest, std::uint32_t Count,
                std::uint32_t& BytesStored) override;

    // Whether the stream's own checksum is checked (the default); a container
    // that checks every byte of the stream itself turns it off before
    // DecodeInit.
    void SetStreamCheck(bool Check) { streamCheck_ = Check; }
    int LastResult() const { return lastResult_; }
    // Input bytes the last Decode left unconsumed, output room it left unfilled.
    std::uint32_t GetAvailableInput() const { return stream_.avail_in; }
    std::uint32_t GetAvailableOutput() const { return stream_.avail_out; }

private:
    z_stream stream_{};
    bool initialized_ = false;
    int lastResult_ = Z_OK;
    std::int32_t flushMode_;
    bool autoReset_;
    bool streamCheck_ = true;
};

// A whole-buffer inflater (libdeflate's) for readers that know what a
// deflate stream decodes to. One per thread, made on first use and kept: made
// for every picture, it cost a small file a few per cent of its decode. Null
// when there is no memory for it.
libdeflate_decompressor* ThreadInflater();

// Targa RLE. Unpacked size counts pixels of 1, 2, 3 or 4 bytes (colour depth
// 8, 15 or 16, 24, 32; other depths decode nothing). Source is advanced past
// the bytes consumed. A packet longer than the pixels asked for is cut there,
// and its remainder carried into the next Decode: readers decode a row per
// call and packets may span rows.
class TTargaRLEDecoder : public TDecoder {
public:
    explicit TTargaRLEDecoder(std::uint32_t ColorDepth);
    // Bytes of one Targa pixel of a colour depth; 0 for a depth the format
    // does not have.
    static std::uint32_t PixelBytes(std::uint32_t ColorDepth);

    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
    // Count pixels into Dest, which must hold Count x (pixel size + 1) bytes:
    // single raw pixels between short runs cost a header each. Raises
    // EGraphicCompression for a colour depth other than 8, 15, 16, 24 or 32.
    void Encode(const void* Source, void* Dest, std::uint32_t Count,
                std::uint32_t& BytesStored) override;

private:
    // Decode for one pixel size: pixels decoded; Source and Left advance.
    template <std::uint32_t P>
    std::int64_t DecodePixels(const std::uint8_t*& Source, std::int64_t& Left, std::uint8_t* Dest,
                              std::int64_t Wanted);

    std::uint32_t colorDepth_;
    std::uint32_t pending_ = 0;  // pixels of a cut packet still to come
    bool pendingRun_ = false;
    std::uint8_t runPixel_[4] = {};
};

// Macintosh/TIFF packbits: -128 is a no-op, -1..-127 a run of 2..128, 0..127 a
// copy of 1..128 bytes.
class TPackbitsRLEDecoder : public TDecodeOnlyDecoder {
public:
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// PCX: a byte 0xC0 + n repeats the next byte n times; others are literals.
class TPCXRLEDecoder : public TDecodeOnlyDecoder {
public:
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// SGI: a row ends at a zero count. SampleSize 8 or 16 bits; unpacked size
// counts samples, and 16-bit samples keep the file's byte order.
class TSGIRLEDecoder : public TDecodeOnlyDecoder {
public:
    explicit TSGIRLEDecoder(std::uint8_t SampleSize);
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;

private:
    std::uint8_t sampleSize_;
};

// Dr. Halo CUT: a two-byte line length, then packets up to a zero byte;
// Source is advanced past that zero.
class TCUTRLEDecoder : public TDecodeOnlyDecoder {
public:
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// Paint Shop Pro: c >= 128 repeats the next byte c - 128 times, c < 128 copies
// c bytes.
class TPSPRLEDecoder : public TDecodeOnlyDecoder {
public:
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// Wavefront RLA: a negative c copies -c bytes, c >= 0 repeats the next byte
// c + 1 times.
class TRLADecoder : public TDecodeOnlyDecoder {
public:
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// One-dimensional modified Huffman (T.4) bilevel data; output one bit a pixel,
// most significant first, 1 for black. The target is cleared first and
// decoding stops when it is full. Neither pointer is moved.
class TCCITTDecoder : public TDecodeOnlyDecoder {
public:
    // SwapBits: packed bytes hold their first bit in the least significant
    // place (the caller's buffer is read, never changed). WordAligned: output
    // lines start on even offsets.
    TCCITTDecoder(std::int32_t Options, bool SwapBits, bool WordAligned, std::uint32_t Width);

protected:
    struct TNode {
        std::int32_t Next[2] = {0, 0};
        std::int32_t Value = 0;
    };
    // Negative codes: end of line, and anything not a code.
    static constexpr std::int32_t kEndOfLine = -1;
    static constexpr std::int32_t kInvalidCode = -2;

    void MakeStates();
    void Start(const void* Source, void* Dest, std::int32_t PackedSize, std::int32_t UnpackedSize);
    void Finish();
    bool HaveBit();
    bool NextBit();
    std::int32_t FindCode(const std::vector<TNode>& States);
    std::int32_t FindWhiteCode() { return FindCode(whiteStates_); }
    std::int32_t FindBlackCode() { return FindCode(blackStates_); }
    // Writes a run of the current colour; true when it completes the line.
    bool FillRun(std::uint32_t RunLength);
    void EndLine();
    bool TargetFull() const { return bitPos_ >= bitEnd_; }
    bool InputLeft() { return HaveBit(); }

    std::int32_t options_;
    bool isWhite_ = true;
    bool swapBits_;
    bool wordAligned_;
    std::uint32_t width_;
    std::vector<TNode> whiteStates_, blackStates_;
    // Input: the current byte, and the mask of its next bit (0 when used up).
    const std::uint8_t* source_ = nullptr;
    std::int64_t packedLeft_ = 0;
    std::uint8_t bits_ = 0;
    std::uint8_t mask_ = 0;
    // Output: a bit cursor into the target.
    std::uint8_t* target_ = nullptr;
    std::int64_t bitPos_ = 0;
    std::int64_t bitEnd_ = 0;
    std::uint32_t restWidth_ = 0;
    std::int64_t packedSize_ = 0;
};

// Lines that begin with end-of-line codes (TIFF compression 3, 1-D).
class TCCITTFax3Decoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// Lines without end-of-line codes, each starting on a fresh input byte (TIFF
// compression 2, and 32771 with WordAligned).
class TCCITTMHDecoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
};

// JPEG-compressed TIFF strips, with the image's shared JPEGTables. Decode
// writes UnpackedSize div BytesPerLine rows, BytesPerLine apart: blue,
// green, red for three components, grey for one. libjpeg's errors raise
// EGraphicCompression with its message; its warnings, and data that ends
// early, go to the warning sink and leave the rest of the strip as libjpeg
// made it.
class TTIFFJPEGDecoder : public TDecodeOnlyDecoder {
public:
    // Properties must outlive the decoder; the reader updates CurrentRow and
    // CurrentStrip between strips.
    explicit TTIFFJPEGDecoder(const TImageProperties& Properties);
    ~TTIFFJPEGDecoder() override;

    void DecodeInit() override;
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;
    void DecodeEnd() override;

    struct TJob;

private:
    const TImageProperties& properties_;
    std::unique_ptr<TJob> job_;
    std::uint16_t horizontalSubsampling_ = 1;
    std::uint16_t verticalSubsampling_ = 1;
};

// ThunderScan 4-bit grey: one decoder row is one image row of Width pixels in
// (Width + 1) div 2 bytes; UnpackedSize is in bytes.
class TThunderDecoder : public TDecodeOnlyDecoder {
public:
    explicit TThunderDecoder(std::int32_t Width);
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;

private:
    std::int32_t width_;
};

// Photo-CD Huffman-coded planes, read from the stream's position. Source is
// the address of three plane pointers (luminance, two chrominance planes),
// PackedSize the row width in pixels (also the planes' row stride) and
// UnpackedSize the row at which decoding stops: the luminance plane holds that
// many rows, the chrominance planes half as many, rounded up. Target is not
// used. Data that ends early raises the stream's read error; plane 1 in a row
// header raises EAbort.
class TPCDDecoder : public TDecodeOnlyDecoder {
public:
    explicit TPCDDecoder(qz::TStream& Stream);
    void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                std::int32_t UnpackedSize) override;

private:
    qz::TStream& stream_;
};
