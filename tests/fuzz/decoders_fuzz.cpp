// Feeds arbitrary bytes to the decoders. The first byte picks the decoder and
// its arguments, the next two the output size; the rest is packed data, in a
// heap block of its own size, decoded into a heap block of exactly the output
// size, so that any read or write outside them is a finding. Failures must be
// the library's exceptions.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/ImageCompression.h"
#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"

namespace {

// Both blocks have exactly their needed size (packed.size() and outBytes), so a decoder that reads
// or writes past either one shows under a sanitizer. An exception skips DecodeEnd and goes on to
// the caller's catch.
void Run(TDecoder& d, const std::vector<std::uint8_t>& packed, std::size_t outBytes,
         std::int32_t unpacked) {
    auto in = std::make_unique<std::uint8_t[]>(packed.size());
    std::copy(packed.begin(), packed.end(), in.get());
    auto out = std::make_unique<std::uint8_t[]>(outBytes);
    const void* source = in.get();
    void* target = out.get();
    d.DecodeInit();
    // Twice, so that state carried between calls is exercised.
    for (int pass = 0; pass < 2; ++pass) {
        // left counts the bytes from source to the end of the input block. If Decode advanced
        // source, the second pass gets only the rest: 10 packed bytes with source moved by 6 leave
        // 4.
        const auto left = static_cast<std::int32_t>(in.get() + packed.size() -
                                                    static_cast<const std::uint8_t*>(source));
        // Each pass restarts target at the start of the block, so the second pass writes over the
        // same outBytes instead of going on from where the first one stopped.
        target = out.get();
        d.Decode(source, target, left, unpacked);
    }
    d.DecodeEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t pick = data[0];
    // Bytes 1 and 2 form a little-endian count, reduced below 4096. For example, 0x10 and 0x20
    // give 0x2010 = 8208, and 8208 % 4096 = 16. The count is the output size unit and, as n, the
    // unpacked argument.
    const std::uint32_t room = (data[1] | data[2] << 8) % 4096;
    const std::vector<std::uint8_t> packed(data + 3, data + size);
    const auto n = static_cast<std::int32_t>(room);
    static const std::uint32_t kTargaDepths[] = {8, 15, 16, 24, 32, 12, 0, 7};
    try {
        // Only pick % 12 chooses the decoder, but the higher bits of pick also set that decoder's
        // arguments, so the two are not independent.
        switch (pick % 12) {
            case 0: {
                // Bits 4 to 6 index the depth table: pick 0x30 = 48 gives case 0 and index 3,
                // which is depth 24.
                const std::uint32_t depth = kTargaDepths[(pick >> 4) % 8];
                TTargaRLEDecoder d(depth);
                // Bytes per pixel are 1 for depth 8, 3 for 24, 4 for 32 and 2 for every other
                // depth in the table, including 0, 7 and 12.
                const std::uint32_t p = depth == 8 ? 1 : depth == 24 ? 3 : depth == 32 ? 4 : 2;
                Run(d, packed, room * p, n);
                // And back: encode what came out.
                std::vector<std::uint8_t> pixels(room * p), encoded(room * (p + 1));
                std::uint32_t stored = 0;
                d.Encode(pixels.data(), encoded.data(), room, stored);
                break;
            }
            case 1: {
                TPackbitsRLEDecoder d;
                Run(d, packed, room, n);
                break;
            }
            case 2: {
                TPCXRLEDecoder d;
                Run(d, packed, room, n);
                break;
            }
            case 3: {
                const bool wide = pick & 0x10;
                TSGIRLEDecoder d(wide ? 16 : 8);
                Run(d, packed, room * (wide ? 2 : 1), n);
                break;
            }
            case 4: {
                TCUTRLEDecoder d;
                Run(d, packed, room, n);
                break;
            }
            case 5: {
                TPSPRLEDecoder d;
                Run(d, packed, room, n);
                break;
            }
            case 6: {
                TRLADecoder d;
                Run(d, packed, room, n);
                break;
            }
            case 7:
            case 8: {
                // The width steps by 37 from 1 to 556. For example, pick 0x20 = 32 gives case 8,
                // width 75, no swap and aligned set.
                const std::uint32_t width = (pick >> 4) * 37 + 1;
                const bool swap = pick & 0x10, aligned = pick & 0x20;
                if (pick % 12 == 7) {
                    TCCITTFax3Decoder d(0, swap, false, width);
                    Run(d, packed, room, n);
                } else {
                    TCCITTMHDecoder d(0, swap, aligned, width);
                    Run(d, packed, room, n);
                }
                break;
            }
            case 9: {
                TThunderDecoder d((pick >> 4) * 5 + 1);
                Run(d, packed, room, n);
                break;
            }
            case 10: {
                // Width 1..16 (wider than 1536 takes three tables), stop row
                // from the size bytes.
                const std::int32_t width = (pick & 0x10) ? 1600 : (pick >> 5) + 1;
                const std::int32_t stop = static_cast<std::int32_t>(room % 64);
                // The luma plane takes width × stop bytes and each chroma plane takes width ×
                // ((stop + 1) / 2). For example, stop 5 gives 3 chroma rows.
                std::vector<std::uint8_t> luma(static_cast<std::size_t>(width * stop));
                std::vector<std::uint8_t> c1(static_cast<std::size_t>(width * ((stop + 1) / 2)));
                std::vector<std::uint8_t> c2(c1.size());
                std::uint8_t* planes[3] = {luma.data(), c1.data(), c2.data()};
                // This decoder reads the packed bytes from its own stream, and source carries the
                // three plane pointers while target stays null, so Run is not used here.
                qz::TMemoryStream stream(packed);
                TPCDDecoder d(stream);
                const void* source = planes;
                void* target = nullptr;
                d.Decode(source, target, width, stop);
                break;
            }
            case 11: {
                // A small strip: the size bytes give width and height.
                TImageProperties p;
                p.Width = data[1] % 33 + 1;
                p.Height = data[2] % 33 + 1;
                p.BitsPerSample = 8;
                p.PlanarConfig = 1;
                const bool grey = pick & 0x10;
                p.SamplesPerPixel = grey ? 1 : 3;
                p.ColorScheme = grey ? csG : (pick & 0x20) ? csYCbCr : csRGB;
                if (pick & 0x40)
                    p.YCbCrSubSampling = {2, 2};
                // The top bit of pick adds one padding byte per line. For example, pick 0x83 = 131
                // gives case 11 with RGB and no subsampling, so width 4 gives 4 × 3 + 1 = 13.
                p.BytesPerLine = p.Width * p.SamplesPerPixel + (pick >> 7);
                p.RowsPerStrip = {p.Height};
                TTIFFJPEGDecoder d(p);
                Run(d, packed, p.BytesPerLine * p.Height,
                    static_cast<std::int32_t>(p.BytesPerLine * p.Height));
                break;
            }
        }
    } catch (const qz::Exception&) {
    }
    return 0;
}
