/*
 * Shared support for the picture decoders: a compile-time bit-reversal table, the error and
 * warning routes, progress accounting and a zlib inflate decoder. Warnings go to one process-wide
 * sink guarded by a mutex, while each thread keeps its own chain of catchers that records the
 * first warning text. Each Decode reports its progress through SetProgress, which also charges the
 * work to the decode budget. The zlib decoder needs DecodeInit before Decode and DecodeEnd after.
 */
#include "imaging/ImageCompression.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/debuglog/debuglog.h"
#include "platform/graphics/budget.h"

namespace {

constexpr const char* kLZ77Error = "LZ77 decompression error.";

std::mutex warningLock;
TImageWarningSink warningSink;
thread_local TImageWarningCatcher* t_catcher = nullptr;

// Bit b of i becomes bit 7 - b of the entry, so 0x01 maps to 0x80 and 0x06 to 0x60.
constexpr std::array<std::uint8_t, 256> MakeReversed() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kReversed = MakeReversed();

}  // namespace

std::uint8_t ReverseBits(std::uint8_t Byte) {
    return kReversed[Byte];
}

void ReverseBits(std::uint8_t* Data, std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i)
        Data[i] = kReversed[Data[i]];
}

void CompressionError(const std::string& message) {
    throw EGraphicCompression(message);
}

TImageWarningSink SetImageWarningSink(TImageWarningSink Sink) {
    std::lock_guard lock(warningLock);
    // The swap leaves the old sink in Sink to be returned; an empty sink makes ImageWarning fall
    // back to the debug log.
    std::swap(warningSink, Sink);
    return Sink;
}

// Each catcher links to the one active before it, and the destructor restores that one, so nested
// catchers must end in reverse order of creation.
TImageWarningCatcher::TImageWarningCatcher() : outer_(t_catcher) {
    t_catcher = this;
}

TImageWarningCatcher::~TImageWarningCatcher() {
    t_catcher = outer_;
}

void ImageWarning(const std::string& Text, const std::string& Caption) {
    if (t_catcher && t_catcher->first_.empty())
        t_catcher->first_ = Text;
    // The sink is copied under the lock and called outside it, so a sink that itself calls
    // SetImageWarningSink does not deadlock on the non-recursive mutex.
    TImageWarningSink sink;
    {
        std::lock_guard lock(warningLock);
        sink = warningSink;
    }
    if (sink)
        sink(Text, Caption);
    else
        qz::DebugLog(Caption + ": " + Text);
}

TDecoder::~TDecoder() = default;

void TDecoder::SetProgress(std::int64_t Consumed, std::int64_t Produced) {
    packedConsumed_ = Consumed;
    unpackedProduced_ = Produced;
    // Negative counts count as zero; consuming 100 bytes and producing 400 charges 500 units.
    qz::TDecodeBudget::Work(static_cast<std::uint64_t>(std::max<std::int64_t>(Consumed, 0)) +
                            static_cast<std::uint64_t>(std::max<std::int64_t>(Produced, 0)));
}

libdeflate_decompressor* ThreadInflater() {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> inflater;
    // A failed allocation is retried on the next call; the thread_local holder frees the
    // decompressor when the thread exits.
    if (!inflater)
        inflater.reset(libdeflate_alloc_decompressor());
    return inflater.get();
}

TLZ77Decoder::TLZ77Decoder(std::int32_t FlushMode, bool AutoReset)
    : flushMode_(FlushMode), autoReset_(AutoReset) {}

TLZ77Decoder::~TLZ77Decoder() {
    // A reader that failed before DecodeEnd must not leak zlib's state.
    if (initialized_)
        inflateEnd(&stream_);
}

void TLZ77Decoder::DecodeInit() {
    if (initialized_)
        inflateEnd(&stream_);
    stream_ = z_stream{};
    initialized_ = false;
    // initialized_ stays false until inflateInit succeeds, so the destructor never ends a stream
    // that failed to start.
    lastResult_ = inflateInit(&stream_);
    if (lastResult_ < 0)
        CompressionError(kLZ77Error);
    initialized_ = true;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzzed input cannot keep its checksums right; look past them.
    streamCheck_ = false;
#endif
    if (!streamCheck_)
        inflateValidate(&stream_, 0);
}

void TLZ77Decoder::DecodeEnd() {
    if (!initialized_)
        return;
    // Cleared before inflateEnd, so a throw from a failed end does not make the destructor end the
    // stream a second time.
    initialized_ = false;
    if (inflateEnd(&stream_) < 0)
        CompressionError(kLZ77Error);
}

void TLZ77Decoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                          std::int32_t UnpackedSize) {
    SetProgress(0, 0);
    if (!initialized_) {
        // Decoding without DecodeInit is the caller's error; zlib would read
        // a stream record it never set up.
        lastResult_ = Z_STREAM_ERROR;
        return;
    }
    stream_.next_in = static_cast<Bytef*>(const_cast<void*>(Source));
    stream_.avail_in = static_cast<uInt>(PackedSize > 0 ? PackedSize : 0);
    if (autoReset_)
        lastResult_ = inflateReset(&stream_);
    // Z_STREAM_END and the errors are not Z_OK, so without AutoReset a finished or failed stream
    // skips inflate.
    if (lastResult_ != Z_OK)
        return;
    stream_.next_out = static_cast<Bytef*>(Dest);
    stream_.avail_out = static_cast<uInt>(UnpackedSize > 0 ? UnpackedSize : 0);
    lastResult_ = inflate(&stream_, flushMode_);
    SetProgress(stream_.next_in - static_cast<const Bytef*>(Source),
                stream_.next_out - static_cast<Bytef*>(Dest));
    Source = stream_.next_in;
    Dest = stream_.next_out;
}

void TLZ77Decoder::Encode(const void*, void*, std::uint32_t, std::uint32_t& BytesStored) {
    BytesStored = 0;
}
