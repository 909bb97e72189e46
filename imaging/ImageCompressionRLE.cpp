// The byte-oriented run-length decoders of the Targa, packbits, PCX, SGI, Dr.
// Halo, Paint Shop Pro and Wavefront RLA formats, and the Targa encoder.
//
// Every decoder keeps to both sizes it is given: a run is cut where the packed
// data or the target ends, and a code whose operand (the byte to repeat) is
// missing ends the call unconsumed.
#include <algorithm>
#include <cstring>

#include "imaging/ImageCompression.h"

namespace {

// A cursor over the packed bytes that never reads past their end.
struct TInput {
    const std::uint8_t* p;
    std::int64_t left;

    TInput(const void* Source, std::int32_t Size)
        : p(static_cast<const std::uint8_t*>(Source)), left(Size > 0 ? Size : 0) {}
    std::uint8_t Take() {
        --left;
        return *p++;
    }
    // Moves past n bytes that the caller has used.
    void Skip(std::int64_t n) {
        p += n;
        left -= n;
    }
};

std::int64_t Positive(std::int32_t Size) {
    return Size > 0 ? Size : 0;
}

// Most runs in packed pictures are a few bytes long, where a library call per
// run costs more than the copy itself: up to 32 bytes go as two overlapping
// fixed-size moves that write exactly n bytes.

// The first and the last W of n bytes (W <= n <= 2W), each stored whole:
// `step` is 1 to copy from s, 0 to repeat s's first W bytes.
template <std::size_t W>
void StorePair(std::uint8_t* d, const std::uint8_t* s, std::size_t n, std::size_t step) {
    std::uint8_t head[W], tail[W];
    std::memcpy(head, s, W);
    std::memcpy(tail, s + step * (n - W), W);
    std::memcpy(d, head, W);
    std::memcpy(d + n - W, tail, W);
}

void StoreShort(std::uint8_t* d, const std::uint8_t* s, std::size_t n, std::size_t step) {
    if (n >= 16)
        StorePair<16>(d, s, n, step);
    else if (n >= 8)
        StorePair<8>(d, s, n, step);
    else if (n >= 4)
        StorePair<4>(d, s, n, step);
    else if (n >= 2)
        StorePair<2>(d, s, n, step);
    else if (n == 1)
        *d = *s;
}

// Longer runs go 32 bytes at a time: a compiler's own inline copy of a
// size it knows to be small can be far slower than these moves.
void CopyRun(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
    std::size_t i = 0;
    for (; n - i > 32; i += 32)
        StorePair<16>(d + i, s + i, 32, 1);
    StoreShort(d + i, s + i, n - i, 1);
}

// n bytes of a 16-byte pattern whose unit (1, 2 or 4 bytes) divides every
// offset StoreShort writes at, so the pattern keeps its phase.
void FillPattern(std::uint8_t* d, const std::uint8_t* pattern, std::size_t n) {
    std::size_t i = 0;
    for (; n - i > 32; i += 32)
        StorePair<16>(d + i, pattern, 32, 0);
    StoreShort(d + i, pattern, n - i, 0);
}

void FillRun(std::uint8_t* d, std::uint8_t b, std::size_t n) {
    std::uint8_t pattern[16];
    std::memset(pattern, b, sizeof pattern);  // a constant size: one broadcast
    FillPattern(d, pattern, n);
}

// `count` copies of a P-byte pixel, in moves of sizes known here: a library
// call a pixel cost a flat run-length picture more than all the rest.
template <std::uint32_t P>
void FillPixels(std::uint8_t* d, const std::uint8_t* pixel, std::size_t count) {
    if constexpr (P == 1) {
        FillRun(d, *pixel, count);
    } else if constexpr (P == 3) {
        // 48 bytes hold 16 whole pixels; short runs are not worth building them.
        if (count < 16) {
            for (std::size_t i = 0; i < count; ++i)
                std::memcpy(d + 3 * i, pixel, 3);
            return;
        }
        std::uint8_t pattern[48];
        for (std::size_t i = 0; i < 48; i += 3)
            std::memcpy(pattern + i, pixel, 3);
        const std::size_t n = 3 * count;
        std::size_t i = 0;
        for (; n - i > 48; i += 48)
            std::memcpy(d + i, pattern, 48);
        CopyRun(d + i, pattern, n - i);
    } else {
        std::uint8_t pattern[16];
        for (std::size_t i = 0; i < 16; i += P)
            std::memcpy(pattern + i, pixel, P);
        FillPattern(d, pattern, P * count);
    }
}

// Where the decoded bytes go, and how many there is room for.
struct TOutput {
    std::uint8_t* p;
    std::int64_t room;
    std::int64_t done = 0;
};

// A repeat code: the byte after it, `count` times, cut by the room. False,
// with the code left unconsumed, when that byte is missing.
bool Repeat(TInput& in, TOutput& out, std::int64_t count) {
    if (in.left < 2)
        return false;
    in.Take();
    const std::int64_t n = std::min(count, out.room - out.done);
    FillRun(out.p + out.done, in.Take(), static_cast<std::size_t>(n));
    out.done += n;
    return true;
}

// A literal code: the `count` bytes after it, cut by the room and the data.
// The bytes that do not fit are consumed as well when `wholePacket`.
void Literal(TInput& in, TOutput& out, std::int64_t count, bool wholePacket = false) {
    in.Take();
    const std::int64_t n = std::min<std::int64_t>({count, out.room - out.done, in.left});
    CopyRun(out.p + out.done, in.p, static_cast<std::size_t>(n));
    out.done += n;
    in.Skip(wholePacket ? std::min(count, in.left) : n);
}

}  // namespace

void TDecodeOnlyDecoder::Encode(const void*, void*, std::uint32_t, std::uint32_t& BytesStored) {
    BytesStored = 0;
}

// ---------------------------------------------------------------------------
// Targa

std::uint32_t TTargaRLEDecoder::PixelBytes(std::uint32_t ColorDepth) {
    switch (ColorDepth) {
        case 8:
            return 1;
        case 15:
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

TTargaRLEDecoder::TTargaRLEDecoder(std::uint32_t ColorDepth) : colorDepth_(ColorDepth) {}

void TTargaRLEDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                              std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    auto* out = static_cast<std::uint8_t*>(Dest);
    const std::int64_t wanted = Positive(UnpackedSize);
    std::int64_t done = 0;
    switch (PixelBytes(colorDepth_)) {
        case 1:
            done = DecodePixels<1>(in.p, in.left, out, wanted);
            break;
        case 2:
            done = DecodePixels<2>(in.p, in.left, out, wanted);
            break;
        case 3:
            done = DecodePixels<3>(in.p, in.left, out, wanted);
            break;
        case 4:
            done = DecodePixels<4>(in.p, in.left, out, wanted);
            break;
        default:  // a depth the format does not have decodes nothing
            break;
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), done);
    Source = in.p;
}

template <std::uint32_t P>
std::int64_t TTargaRLEDecoder::DecodePixels(const std::uint8_t*& Source, std::int64_t& Left,
                                            std::uint8_t* Dest, std::int64_t Wanted) {
    std::int64_t done = 0;
    while (done < Wanted) {
        if (pending_ == 0) {
            if (Left < 1)
                break;
            const std::uint8_t header = Source[0];
            const bool run = (header & 0x80) != 0;
            if (run && Left < 1 + static_cast<std::int64_t>(P))
                break;  // the run's pixel is missing
            pending_ = (header & 0x7Fu) + 1;
            pendingRun_ = run;
            const std::int64_t used = run ? 1 + P : 1;
            if (run)
                std::memcpy(runPixel_, Source + 1, P);
            Source += used;
            Left -= used;
        }
        std::int64_t n = std::min<std::int64_t>(pending_, Wanted - done);
        if (pendingRun_) {
            FillPixels<P>(Dest + done * P, runPixel_, static_cast<std::size_t>(n));
        } else {
            n = std::min<std::int64_t>(n, Left / P);
            if (n == 0)
                break;  // the raw pixels are still to come
            std::memcpy(Dest + done * P, Source, static_cast<std::size_t>(n * P));
            Source += n * P;
            Left -= n * P;
        }
        done += n;
        pending_ -= static_cast<std::uint32_t>(n);
    }
    return done;
}

void TTargaRLEDecoder::Encode(const void* Source, void* Dest, std::uint32_t Count,
                              std::uint32_t& BytesStored) {
    BytesStored = 0;
    if (PixelBytes(colorDepth_) == 0)
        CompressionError("Unsupported Targa colour depth.");
    const std::uint32_t p = PixelBytes(colorDepth_);
    const auto* src = static_cast<const std::uint8_t*>(Source);
    auto* out = static_cast<std::uint8_t*>(Dest);
    auto same = [&](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(src + a * p, src + b * p, p) == 0;
    };
    std::uint32_t i = 0;
    while (i < Count) {
        const std::uint32_t left = Count - i;
        // Raw: the pixels before the first one that equals its successor;
        // without such a pair all but the last, which goes out on its own.
        std::uint32_t r = 0;
        if (left == 1) {
            r = 1;
        } else {
            while (r < left - 1 && !same(i + r, i + r + 1))
                ++r;
        }
        r = std::min(r, 128u);
        std::uint32_t e = 1;
        while (e < left && e < 128 && same(i, i + e))
            ++e;
        if (r > 0) {
            *out++ = static_cast<std::uint8_t>(r - 1);
            std::memcpy(out, src + i * p, r * p);
            out += r * p;
            BytesStored += r * p + 1;
            i += r;
        } else {
            *out++ = static_cast<std::uint8_t>((e - 1) | 0x80);
            std::memcpy(out, src + i * p, p);
            out += p;
            BytesStored += p + 1;
            i += e;
        }
    }
}

// ---------------------------------------------------------------------------
// Packbits

void TPackbitsRLEDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                                 std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    TOutput out{static_cast<std::uint8_t*>(Dest), Positive(UnpackedSize)};
    // While the longest code (129 bytes in, 128 out) fits on both sides, no
    // run needs cutting: one size check a code.
    while (in.left >= 129 && out.room - out.done >= 128) {
        const auto n = static_cast<std::int8_t>(in.Take());
        if (n >= 0) {
            CopyRun(out.p + out.done, in.p, static_cast<std::size_t>(n + 1));
            in.Skip(n + 1);
            out.done += n + 1;
        } else if (n != -128) {
            FillRun(out.p + out.done, in.Take(), static_cast<std::size_t>(1 - n));
            out.done += 1 - n;
        }
    }
    // The last codes, cut where the data or the room ends.
    while (out.done < out.room && in.left > 0) {
        const auto n = static_cast<std::int8_t>(in.p[0]);
        if (n >= 0)
            Literal(in, out, n + 1);
        else if (n == -128)
            in.Take();
        else if (!Repeat(in, out, 1 - n))
            break;
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), out.done);
}

// ---------------------------------------------------------------------------
// PCX

void TPCXRLEDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                            std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    TOutput out{static_cast<std::uint8_t*>(Dest), Positive(UnpackedSize)};
    while (out.done < out.room && in.left > 0) {
        const std::uint8_t c = in.p[0];
        if (c < 0xC0)
            out.p[out.done++] = in.Take();
        else if (!Repeat(in, out, c & 0x3F))
            break;
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), out.done);
}

// ---------------------------------------------------------------------------
// SGI

TSGIRLEDecoder::TSGIRLEDecoder(std::uint8_t SampleSize) : sampleSize_(SampleSize) {}

void TSGIRLEDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                            std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    auto* out = static_cast<std::uint8_t*>(Dest);
    const std::int64_t room = Positive(UnpackedSize);
    const std::int64_t s = sampleSize_ == 16 ? 2 : 1;  // bytes a sample and a control code
    std::int64_t done = 0;                             // samples
    while (in.left >= s) {
        const std::uint32_t control = s == 2 ? (in.p[0] << 8 | in.p[1]) : in.p[0];
        const std::int64_t count = control & 0x7F;
        if (count == 0) {
            in.Skip(s);
            break;
        }
        if (done == room)
            break;
        if (control & 0x80) {
            const std::int64_t n = std::min<std::int64_t>({count, room - done, in.left / s - 1});
            if (n <= 0)
                break;
            in.Skip(s);
            std::memcpy(out + done * s, in.p, static_cast<std::size_t>(n * s));
            in.Skip(n * s);
            done += n;
        } else {
            if (in.left < 2 * s)
                break;
            in.Skip(s);
            const std::int64_t n = std::min<std::int64_t>(count, room - done);
            for (std::int64_t i = 0; i < n; ++i)
                std::memcpy(out + (done + i) * s, in.p, static_cast<std::size_t>(s));
            in.Skip(s);
            done += n;
        }
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), done);
}

// ---------------------------------------------------------------------------
// Dr. Halo CUT

void TCUTRLEDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                            std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    TOutput out{static_cast<std::uint8_t*>(Dest), Positive(UnpackedSize)};
    // The stored line length is not needed: the packets end with a zero.
    in.Skip(std::min<std::int64_t>(2, in.left));
    while (in.left > 0) {
        const std::uint8_t c = in.p[0];
        if (c == 0) {
            in.Take();
            break;
        }
        if (!(c & 0x80))
            Literal(in, out, c & 0x7F, true);  // bytes that do not fit are still the packet's
        else if (!Repeat(in, out, c & 0x7F))
            break;
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), out.done);
    Source = in.p;
}

// ---------------------------------------------------------------------------
// Paint Shop Pro

void TPSPRLEDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                            std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    TOutput out{static_cast<std::uint8_t*>(Dest), Positive(UnpackedSize)};
    while (in.left > 0 && out.done < out.room) {
        const std::uint8_t c = in.p[0];
        if (c < 128)
            Literal(in, out, c);
        else if (!Repeat(in, out, c - 128))
            break;
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), out.done);
}

// ---------------------------------------------------------------------------
// Wavefront RLA

void TRLADecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                         std::int32_t UnpackedSize) {
    TInput in(Source, PackedSize);
    TOutput out{static_cast<std::uint8_t*>(Dest), Positive(UnpackedSize)};
    while (in.left > 0 && out.done < out.room) {
        const auto c = static_cast<std::int8_t>(in.p[0]);
        if (c < 0)
            Literal(in, out, -c);
        else if (!Repeat(in, out, c + 1))
            break;
    }
    SetProgress(in.p - static_cast<const std::uint8_t*>(Source), out.done);
}
