// The decompressors that the picture readers run over their pixel data. A
// reader creates the decoder its file's compression calls for, calls
// DecodeInit once, Decode once per block of packed data (a row, a strip, an
// image data chunk) and DecodeEnd at the end.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/graphics/exceptions.h"

// The exception of every decoder.
class EGraphicCompression : public qz::Exception {
    using qz::Exception::Exception;
};

// Raises EGraphicCompression with `message`.
[[noreturn]] void CompressionError(const std::string& message);

class TDecoder {
public:
    virtual ~TDecoder();
    TDecoder() = default;
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // Source points at PackedSize packed bytes, Dest at room for UnpackedSize
    // bytes (or pixels, where a decoder says so). Decoders that advance the
    // two pointers say so; the others leave them alone.
    virtual void Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                        std::int32_t UnpackedSize) = 0;
    virtual void DecodeEnd() {}
    virtual void DecodeInit() {}
    virtual void Encode(const void* Source, void* Dest, std::uint32_t Count,
                        std::uint32_t& BytesStored) = 0;
    virtual void EncodeInit() {}
    virtual void EncodeEnd() {}
};

// zlib's inflate. Decode advances Source past the input it consumed and Dest
// past the output it produced, and never raises: the zlib result stays in
// LastResult (Z_OK, Z_STREAM_END or a negative error) for the caller. Once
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
};
