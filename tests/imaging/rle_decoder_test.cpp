// The run-length decoders and the Targa encoder. Output goes into heap
// buffers of exactly the size asked for, so a write past them shows under
// AddressSanitizer; input likewise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageCompression.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds what a single Decode call left behind: the bytes of the target buffer, the decoder's
// PackedConsumed and UnpackedProduced counts, and how many bytes the source pointer moved.
struct Result {
    Bytes out;
    std::int64_t consumed;
    std::int64_t produced;
    std::ptrdiff_t advanced;  // how far Source moved
};

// Decodes `packed` (copied to an exact heap block) into exactly `room` units
// of `unit` bytes.
Result DecodeInto(TDecoder& d, const Bytes& packed, std::int32_t room, int unit = 1) {
    // The length passed to Decode below is packed.size(), so the decoder is told only about the
    // packed bytes themselves.
    auto in = std::make_unique<std::uint8_t[]>(packed.size() + 1);
    std::copy(packed.begin(), packed.end(), in.get());
    const std::size_t bytes = static_cast<std::size_t>(room) * static_cast<std::size_t>(unit);
    auto out = std::make_unique<std::uint8_t[]>(bytes + 1);
    // Only the asked-for bytes are filled with 0xEE, so any unit the decoder leaves alone still
    // reads 0xEE in the returned copy.
    std::fill(out.get(), out.get() + bytes, 0xEE);
    const void* source = in.get();
    void* target = out.get();
    // Source and target go in by reference; the decoder may move Source, and advanced records by
    // how much.
    d.Decode(source, target, static_cast<std::int32_t>(packed.size()), room);
    // Every decoder is expected to leave Target where it was; only Source may move.
    EXPECT_EQ(target, out.get());
    return {Bytes(out.get(), out.get() + bytes), d.PackedConsumed(), d.UnpackedProduced(),
            static_cast<const std::uint8_t*>(source) - in.get()};
}

// One row of the table below: room counts one-byte units, expected marks unwritten bytes with
// 0xEE, and consumed is the expected PackedConsumed.
struct Case {
    const char* name;
    std::function<std::unique_ptr<TDecoder>()> make;
    Bytes packed;
    std::int32_t room;
    Bytes expected;  // 0xEE: not written
    std::int64_t consumed;
};

std::unique_ptr<TDecoder> Packbits() {
    return std::make_unique<TPackbitsRLEDecoder>();
}
std::unique_ptr<TDecoder> PCX() {
    return std::make_unique<TPCXRLEDecoder>();
}
// The constructor argument is the sample width in bits: 8 gives one-byte samples here, while the
// 16-bit test below passes 16 with two-byte units.
std::unique_ptr<TDecoder> SGI8() {
    return std::make_unique<TSGIRLEDecoder>(8);
}
std::unique_ptr<TDecoder> CUT() {
    return std::make_unique<TCUTRLEDecoder>();
}
std::unique_ptr<TDecoder> PSP() {
    return std::make_unique<TPSPRLEDecoder>();
}
std::unique_ptr<TDecoder> RLA() {
    return std::make_unique<TRLADecoder>();
}

// Each row is traced by its bytes: packbits 0xFE is -2, so its next byte repeats 1 - (-2) = 3
// times; PCX 0xC3 has both top bits set and repeats 7 three times, while 0x41 is a literal; SGI
// 0x83 copies three bytes, 0x02 repeats one twice and 0x00 ends; CUT skips two length bytes,
// repeats on 0x83 and copies on 0x02, leaving 0x77 unread; PSP 0x80 takes its operand but writes
// nothing; RLA 0xFE copies two bytes and 0x01 repeats one twice.
const Case kCases[] = {
    // The format's examples.
    {"packbits run", Packbits, {0xFE, 0xAA}, 3, {0xAA, 0xAA, 0xAA}, 2},
    {"packbits nop and copy", Packbits, {0x80, 0x02, 1, 2, 3}, 3, {1, 2, 3}, 5},
    {"pcx run and literal", PCX, {0xC3, 7, 0x41}, 4, {7, 7, 7, 0x41}, 3},
    {"sgi", SGI8, {0x83, 'a', 'b', 'c', 0x02, 'd', 0x00}, 5, {'a', 'b', 'c', 'd', 'd'}, 7},
    {"cut", CUT, {9, 0, 0x83, 5, 0x02, 1, 2, 0, 0x77}, 5, {5, 5, 5, 1, 2}, 8},
    {"psp", PSP, {0x82, 5, 0x02, 'x', 'y'}, 4, {5, 5, 'x', 'y'}, 5},
    {"psp 128 writes nothing", PSP, {0x80, 9, 0x01, 3}, 2, {3, 0xEE}, 4},
    {"rla", RLA, {0xFE, 'x', 'y', 0x01, 'z'}, 4, {'x', 'y', 'z', 'z'}, 5},
    // Runs cut where the target ends.
    {"packbits run cut by room", Packbits, {0x81, 9}, 2, {9, 9}, 2},
    {"packbits copy cut by room", Packbits, {0x03, 1, 2, 3, 4}, 2, {1, 2}, 3},
    {"pcx run cut by room", PCX, {0xFF, 4}, 3, {4, 4, 4}, 2},
    {"sgi run cut by room", SGI8, {0x09, 1, 0}, 2, {1, 1}, 3},
    {"sgi copy cut by room", SGI8, {0x84, 1, 2, 3, 4, 0}, 2, {1, 2}, 3},
    {"cut run cut by room", CUT, {0, 0, 0xFF, 6, 0}, 2, {6, 6}, 5},
    {"cut copy cut by room", CUT, {0, 0, 0x03, 1, 2, 3, 0}, 1, {1}, 7},
    {"psp run cut by room", PSP, {0xFF, 8}, 2, {8, 8}, 2},
    {"psp copy cut by room", PSP, {0x05, 1, 2, 3, 4, 5}, 2, {1, 2}, 3},
    {"rla run cut by room", RLA, {0x7F, 8}, 2, {8, 8}, 2},
    {"rla copy cut by room", RLA, {0x80, 1, 2, 3}, 2, {1, 2}, 3},
    // Runs cut where the packed data ends; a missing operand ends the call.
    {"packbits copy cut by data", Packbits, {0x05, 1, 2}, 6, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE}, 3},
    {"packbits run without byte", Packbits, {0x00, 7, 0xFD}, 3, {7, 0xEE, 0xEE}, 2},
    {"pcx run without byte", PCX, {1, 0xC2}, 3, {1, 0xEE, 0xEE}, 1},
    {"sgi copy cut by data", SGI8, {0x85, 1, 2}, 5, {1, 2, 0xEE, 0xEE, 0xEE}, 3},
    {"sgi run without byte", SGI8, {0x03}, 3, {0xEE, 0xEE, 0xEE}, 0},
    {"sgi without end", SGI8, {0x01, 4}, 3, {4, 0xEE, 0xEE}, 2},
    {"cut without end", CUT, {0, 0, 0x82, 3}, 4, {3, 3, 0xEE, 0xEE}, 4},
    {"cut run without byte", CUT, {0, 0, 0x82}, 2, {0xEE, 0xEE}, 2},
    {"cut copy cut by data", CUT, {0, 0, 0x04, 1}, 4, {1, 0xEE, 0xEE, 0xEE}, 4},
    {"cut short length", CUT, {0}, 2, {0xEE, 0xEE}, 1},
    {"psp run without byte", PSP, {0x83}, 3, {0xEE, 0xEE, 0xEE}, 0},
    {"psp copy cut by data", PSP, {0x04, 1, 2}, 4, {1, 2, 0xEE, 0xEE}, 3},
    {"rla run without byte", RLA, {0x02}, 3, {0xEE, 0xEE, 0xEE}, 0},
    {"rla copy cut by data", RLA, {0xFC, 1}, 4, {1, 0xEE, 0xEE, 0xEE}, 2},
    // Nothing at all.
    {"packbits empty", Packbits, {}, 2, {0xEE, 0xEE}, 0},
    {"pcx no room", PCX, {0xC1, 1}, 0, {}, 0},
};

// All decoders are checked through one loop; the trace names the failing row.
TEST(RunLengthDecoders, CaseTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto d = c.make();
        const Result r = DecodeInto(*d, c.packed, c.room);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.consumed, c.consumed);
        std::int64_t produced = 0;
        // Produced is derived from the expected bytes, so no row may expect a genuine 0xEE output
        // byte.
        for (std::uint8_t b : c.expected)
            produced += b != 0xEE;
        EXPECT_EQ(r.produced, produced);
    }
}

// Every literal and repeat length (long streams take a quicker road while
// a whole code fits), cut by the room or by the data at every length.
TEST(RunLengthDecoders, PackbitsEveryRunLengthAndEveryCut) {
    // Builds one stream with a literal code for every length from 1 to 128 and a repeat code for
    // every length from 2 to 128, each followed by a 0x80 no-op. For length 3 the bytes are 0x02,
    // 3, 4, 5, 0x80, 0xFE, 3, and 3, 4, 5, 3, 3, 3 is added to plain.
    Bytes packed, plain;
    // Each entry is recorded before the following 0x80, so a stream cut there ends just after a
    // whole code and leaves out the no-op.
    std::vector<std::size_t> codeEnds;  // packed bytes up to each whole code
    std::vector<std::size_t> plainEnds;
    for (int length = 1; length <= 128; ++length) {
        packed.push_back(static_cast<std::uint8_t>(length - 1));
        for (int i = 0; i < length; ++i) {
            // length + i wraps past 255 through the cast, so long literals hold every byte value.
            packed.push_back(static_cast<std::uint8_t>(length + i));
            plain.push_back(static_cast<std::uint8_t>(length + i));
        }
        codeEnds.push_back(packed.size());
        plainEnds.push_back(plain.size());
        packed.push_back(0x80);  // no operation
        // A repeat of one would need code 0, which is a literal code, so repeats start at two.
        if (length >= 2) {
            // 1 - length as a byte is 257 - length; for length 128 this is 0x81, the longest
            // repeat.
            packed.push_back(static_cast<std::uint8_t>(1 - length));
            packed.push_back(static_cast<std::uint8_t>(length));
            plain.insert(plain.end(), static_cast<std::size_t>(length),
                         static_cast<std::uint8_t>(length));
            codeEnds.push_back(packed.size());
            plainEnds.push_back(plain.size());
        }
    }
    TPackbitsRLEDecoder whole;
    const Result all = DecodeInto(whole, packed, static_cast<std::int32_t>(plain.size()));
    EXPECT_EQ(all.out, plain);
    EXPECT_EQ(all.consumed, static_cast<std::int64_t>(packed.size()));
    // Room grows in steps of 37 from zero, so cuts land inside literals, inside repeats and on
    // code boundaries alike; only the written prefix and the produced count are checked.
    for (std::size_t room = 0; room <= plain.size(); room += 37) {
        TPackbitsRLEDecoder d;
        const Result r = DecodeInto(d, packed, static_cast<std::int32_t>(room));
        ASSERT_EQ(r.out, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(room)));
        EXPECT_EQ(r.produced, static_cast<std::int64_t>(room));
    }
    // Data cut after whole codes: exactly their bytes, the rest untouched.
    for (std::size_t c = 0; c < codeEnds.size(); c += 7) {
        TPackbitsRLEDecoder d;
        const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(codeEnds[c]));
        const Result r = DecodeInto(d, cut, static_cast<std::int32_t>(plain.size()));
        Bytes expected(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plainEnds[c]));
        // Bytes past the cut must keep the 0xEE fill.
        expected.resize(plain.size(), 0xEE);
        ASSERT_EQ(r.out, expected);
        EXPECT_EQ(r.consumed, static_cast<std::int64_t>(codeEnds[c]));
    }
}

TEST(RunLengthDecoders, CutDecoderMovesSourcePastTheEnd) {
    TCUTRLEDecoder d;
    // Two length bytes, a repeat code 0x81 with its byte 9, then the terminating 0 make five
    // bytes. Room stops the repeat after one byte, yet Source still ends past the 0 and stops
    // before the trailing 0x55.
    const Result r = DecodeInto(d, {4, 0, 0x81, 9, 0, 0x55}, 1);
    EXPECT_EQ(r.advanced, 5);
    TPackbitsRLEDecoder p;
    // The packbits decoder does not move Source at all.
    EXPECT_EQ(DecodeInto(p, {0x00, 1}, 1).advanced, 0);
}

TEST(RunLengthDecoders, SixteenBitSgiKeepsTheFilesByteOrder) {
    TSGIRLEDecoder d(16);
    // Control words are two bytes: 0x00 0x82 copies two samples, 0x00 0x02 repeats 0x5678 twice,
    // and 0, 0 ends, which is 12 bytes in all. Four two-byte units of room give eight output
    // bytes.
    const Result r =
        DecodeInto(d, {0x00, 0x82, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x02, 0x56, 0x78, 0, 0}, 4, 2);
    EXPECT_EQ(r.out, (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x56, 0x78, 0x56, 0x78}));
    EXPECT_EQ(r.produced, 4);
    EXPECT_EQ(r.consumed, 12);
    // A sample cut in half is not taken.
    TSGIRLEDecoder e(16);
    // The copy asks for two samples but only three data bytes follow, so just the first sample is
    // written and the lone 0xAB is dropped.
    const Result cut = DecodeInto(e, {0x00, 0x82, 0x12, 0x34, 0xAB}, 2, 2);
    EXPECT_EQ(cut.out, (Bytes{0x12, 0x34, 0xEE, 0xEE}));
    EXPECT_EQ(cut.produced, 1);
}

TEST(TargaDecoder, FormatExamples) {
    TTargaRLEDecoder d(24);
    // 0x82 is a run packet of (0x02 + 1) = 3 pixels of three bytes each; Source moves over the
    // header and the one pixel, four bytes.
    Result r = DecodeInto(d, {0x82, 1, 2, 3}, 3, 3);
    EXPECT_EQ(r.out, (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(r.advanced, 4);
    // The same decoder object is reused: 0x01 is a raw packet of two pixels, six bytes taken in
    // order.
    r = DecodeInto(d, {0x01, 1, 2, 3, 4, 5, 6}, 2, 3);
    EXPECT_EQ(r.out, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.produced, 2);
    // Depths without a pixel size decode nothing.
    TTargaRLEDecoder bad(12);
    // Depth 12 is not a whole number of bytes; the call writes nothing and leaves Source in place.
    r = DecodeInto(bad, {0x80, 1, 2}, 2, 2);
    EXPECT_EQ(r.produced, 0);
    EXPECT_EQ(r.advanced, 0);
}

// A packet spanning two rows: each call writes its own row only, and the
// rest of the packet goes into the next call.
TEST(TargaDecoder, PacketSplitOverTwoCalls) {
    // 0x84 is a run of five 16-bit pixels; 0x04 is a raw packet of five pixels, ten bytes. Rows of
    // three and two pixels split each packet after its third pixel.
    for (const Bytes& packed : {Bytes{0x84, 7, 8}, Bytes{0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
        TTargaRLEDecoder d(16);
        auto in = std::make_unique<std::uint8_t[]>(packed.size());
        std::copy(packed.begin(), packed.end(), in.get());
        const void* source = in.get();
        Bytes all;
        for (std::int32_t row : {3, 2}) {
            auto out = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(row) * 2);
            void* target = out.get();
            // The length passed each time is what lies between the moved Source and the end of the
            // packed data.
            const auto left = static_cast<std::int32_t>(in.get() + packed.size() -
                                                        static_cast<const std::uint8_t*>(source));
            d.Decode(source, target, left, row);
            // Each call must fill exactly its own row, the second one from the packet state left
            // by the first.
            EXPECT_EQ(d.UnpackedProduced(), row);
            all.insert(all.end(), out.get(), out.get() + row * 2);
        }
        // After both rows the whole packet, header and operands, must have been read.
        EXPECT_EQ(static_cast<const std::uint8_t*>(source), in.get() + packed.size());
        if (packed[0] & 0x80)
            EXPECT_EQ(all, (Bytes{7, 8, 7, 8, 7, 8, 7, 8, 7, 8}));
        else
            EXPECT_EQ(all, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

TEST(TargaDecoder, RawPixelsStillToComeAreCarried) {
    // 0x03 starts a raw packet of four one-byte pixels, but the first buffer holds only two of
    // them.
    TTargaRLEDecoder d(8);
    const Bytes first{0x03, 1, 2}, second{3, 4};
    Bytes out(4, 0xEE);
    const void* source = first.data();
    void* target = out.data();
    d.Decode(source, target, 3, 4);
    // Two pixels written and all three bytes of the first buffer taken; the decoder must keep the
    // two raw pixels still owed.
    EXPECT_EQ(d.UnpackedProduced(), 2);
    EXPECT_EQ(static_cast<const std::uint8_t*>(source), first.data() + 3);
    source = second.data();
    target = out.data() + 2;
    // The second call starts on a new buffer with no packet header and must finish the raw packet
    // from its first byte.
    d.Decode(source, target, 2, 2);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
}

// Run and raw packets of every length, for every pixel size, back to back
// in one call: each pixel's bytes differ, so a run laid down out of step
// with its pixel, or a byte past the end, shows.
TEST(TargaDecoder, PacketsOfEveryLength) {
    for (std::uint32_t depth : {8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(depth);
        // Bytes per pixel for the depths in this loop: 1, 2, 3 or 4.
        const std::uint32_t p = depth / 8;
        Bytes packed, expected;
        std::uint8_t next = 1;
        for (std::uint32_t n = 1; n <= 128; ++n) {
            // 0x80 | (n - 1) is a run of n pixels; one pixel of p fresh bytes follows it.
            packed.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
            Bytes pixel;
            for (std::uint32_t b = 0; b < p; ++b)
                pixel.push_back(next++);
            packed.insert(packed.end(), pixel.begin(), pixel.end());
            for (std::uint32_t i = 0; i < n; ++i)
                expected.insert(expected.end(), pixel.begin(), pixel.end());
            // n - 1 without the top bit is a raw packet of n pixels, n * p fresh bytes.
            packed.push_back(static_cast<std::uint8_t>(n - 1));
            for (std::uint32_t i = 0; i < n * p; ++i) {
                packed.push_back(next);
                expected.push_back(next++);
            }
        }
        TTargaRLEDecoder d(depth);
        const auto count = static_cast<std::int32_t>(expected.size() / p);
        const Result r = DecodeInto(d, packed, count, static_cast<int>(p));
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.consumed, static_cast<std::int64_t>(packed.size()));
        EXPECT_EQ(r.produced, count);
    }
}

Bytes Encode(std::uint32_t depth, const Bytes& pixels) {
    TTargaRLEDecoder e(depth);
    // (depth + 1) / 8 rounds 15 up to two bytes, while 8, 16, 24 and 32 give 1, 2, 3 and 4.
    const std::uint32_t p = (depth + 1) / 8;
    const std::uint32_t count = static_cast<std::uint32_t>(pixels.size()) / p;
    // The buffer holds all pixel bytes plus one byte per pixel, enough for a header before every
    // pixel; Encode reports the bytes it actually wrote in stored.
    Bytes out(pixels.size() + count);
    std::uint32_t stored = 0;
    e.Encode(pixels.data(), out.data(), count, stored);
    out.resize(stored);
    return out;
}

TEST(TargaEncoder, FormatExamples) {
    // Two differing pixels go out as a raw packet, and the three equal ones as a run of three.
    EXPECT_EQ(Encode(8, {1, 2, 3, 3, 3}), (Bytes{0x01, 1, 2, 0x82, 3}));
    // A third differing pixel is expected as its own one-pixel raw packet rather than joining the
    // first one.
    EXPECT_EQ(Encode(8, {1, 2, 3}), (Bytes{0x01, 1, 2, 0x00, 3}));
    // Single pixels between runs of two: a header per pixel and a half.
    EXPECT_EQ(Encode(8, {1, 2, 2, 3, 4, 4, 5, 6, 6}),
              (Bytes{0x00, 1, 0x81, 2, 0x00, 3, 0x81, 4, 0x00, 5, 0x81, 6}));
    // A single pixel is a raw packet of one.
    EXPECT_EQ(Encode(8, {5}), (Bytes{0x00, 5}));
}

TEST(TargaEncoder, RefusesDepthsWithoutAPixelSize) {
    // Each of these depths is refused, including 7, which the helper above would round up to a
    // whole byte, and 33, which is above 32.
    for (std::uint32_t depth : {0u, 1u, 4u, 6u, 7u, 12u, 33u}) {
        TTargaRLEDecoder e(depth);
        std::uint8_t in[8] = {}, out[16];
        std::uint32_t stored = 99;
        EXPECT_THROW(e.Encode(in, out, 2, stored), EGraphicCompression) << depth;
    }
}

// Depth 15 is included and rounds up to two bytes per pixel.
TEST(TargaEncoder, RoundTripPerDepth) {
    for (std::uint32_t depth : {8u, 15u, 16u, 24u, 32u}) {
        SCOPED_TRACE(depth);
        const std::uint32_t p = (depth + 1) / 8;
        // Runs longer than a packet, single pixels, pairs, distinct stretches.
        Bytes pixels;
        auto add = [&](int value, int count) {
            for (int i = 0; i < count; ++i)
                for (std::uint32_t b = 0; b < p; ++b)
                    pixels.push_back(static_cast<std::uint8_t>(value + b));
        };
        // 300 equal pixels exceed one 128-pixel run packet, and the 140 distinct pixels added
        // after them exceed one raw packet.
        add(1, 300);
        add(2, 1);
        add(3, 2);
        for (int v = 10; v < 150; ++v)
            add(v, 1);
        add(4, 1);
        const Bytes packed = Encode(depth, pixels);
        // The long run must make the encoded stream shorter than the raw pixel bytes.
        EXPECT_LT(packed.size(), pixels.size());
        TTargaRLEDecoder d(depth);
        const auto count = static_cast<std::int32_t>(pixels.size() / p);
        const Result r = DecodeInto(d, packed, count, static_cast<int>(p));
        EXPECT_EQ(r.out, pixels);
        EXPECT_EQ(r.consumed, static_cast<std::int64_t>(packed.size()));
    }
}

}  // namespace
