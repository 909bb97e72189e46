// The fax decoders over hand-made bit strings and over strips of files made by
// libtiff's tiffcp and by PIL (fixtures/make-decoder-fixtures.sh), checked
// against libtiff's decode of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageCompression.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFixture(const std::string& name) {
    std::ifstream f(std::string(QZ_FIXTURES_DIR) + "/decoders/" + name, std::ios::binary);
    EXPECT_TRUE(f) << name;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// "0101 1..." (spaces ignored) to bytes, padded with 0 bits.
Bytes BitString(const std::string& text) {
    Bytes out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Decodes into a heap block of exactly `room` bytes.
Bytes Decode(TDecoder& d, const Bytes& packed, std::size_t room) {
    auto in = std::make_unique<std::uint8_t[]>(packed.size() + 1);
    std::copy(packed.begin(), packed.end(), in.get());
    auto out = std::make_unique<std::uint8_t[]>(room + 1);
    std::fill(out.get(), out.get() + room, 0xEE);
    const void* source = in.get();
    void* target = out.get();
    d.Decode(source, target, static_cast<std::int32_t>(packed.size()),
             static_cast<std::int32_t>(room));
    EXPECT_EQ(source, in.get());
    return Bytes(out.get(), out.get() + room);
}

constexpr const char* kEOL = "000000000001";

TEST(FaxDecoder, Fax3Line) {
    TCCITTFax3Decoder d(0, false, false, 8);
    // white 3, black 2, white 3
    EXPECT_EQ(Decode(d, BitString(std::string(kEOL) + "1000 11 1000"), 1), Bytes{0x18});
}

TEST(FaxDecoder, MakeUpThenTerminatingIsOneRun) {
    // white 64 + 0, black 2, white 0 ... in a 66-pixel line
    TCCITTMHDecoder d(0, false, false, 66);
    const Bytes out = Decode(d, BitString("11011 00110101 11"), 9);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xC0}));
}

TEST(FaxDecoder, RunPastTheLineCompletesIt) {
    // width 4: white 6 completes the line; its pixels are all written, and
    // the next line (black 3) starts on the following byte.
    TCCITTFax3Decoder d(0, false, false, 4);
    const Bytes out = Decode(d, BitString(std::string(kEOL) + "1110" + kEOL + "00110101 10"), 2);
    EXPECT_EQ(out, (Bytes{0x00, 0xE0}));
}

TEST(FaxDecoder, MakeUpFollowedByEndOfLineIsNotARun) {
    // 8 pixels: white make-up 64 then end of line. The damaged line writes
    // nothing, and the next one (white 2, black 5, white 2) takes the first
    // byte; read as a run of 63 it would have filled the room with white.
    TCCITTFax3Decoder d(0, false, false, 8);
    const Bytes out =
        Decode(d, BitString(std::string(kEOL) + "11011" + kEOL + "0111 0011 0111"), 2);
    EXPECT_EQ(out, (Bytes{0x3E, 0x00}));
}

TEST(FaxDecoder, SwapBitsReadsReversedAndLeavesTheBufferAlone) {
    // 0x01 reversed is 0x80: bit "1". MH width 8: white 7 is 1111, black 1 is 010.
    Bytes packed = BitString("1111 010");
    for (auto& b : packed) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                r |= static_cast<std::uint8_t>(0x80 >> i);
        b = r;
    }
    const Bytes copy = packed;
    TCCITTMHDecoder d(0, true, false, 8);
    const void* source = packed.data();
    std::uint8_t out[1];
    void* target = out;
    for (int pass = 0; pass < 2; ++pass) {
        d.Decode(source, target, static_cast<std::int32_t>(packed.size()), 1);
        EXPECT_EQ(out[0], 0x01);
    }
    EXPECT_EQ(packed, copy);
}

TEST(FaxDecoder, MHLinesStartOnFreshBytes) {
    // width 4: white 2, black 2, padding 01 (which would read on as a
    // code), then white 0, black 4.
    TCCITTMHDecoder d(0, false, false, 4);
    EXPECT_EQ(Decode(d, BitString("0111 11 01  00110101 011"), 2), (Bytes{0x30, 0xF0}));
}

TEST(FaxDecoder, StopsWhenTheTargetIsFull) {
    // Black runs far longer than the one byte of room, also inside a line.
    TCCITTMHDecoder d(0, false, false, 4000);
    std::string bits = "00110101";  // white 0
    for (int i = 0; i < 200; ++i)
        bits += "0000001100101";  // black make-up 1728
    bits += "0000110111";
    EXPECT_EQ(Decode(d, BitString(bits), 1), Bytes{0xFF});
    EXPECT_EQ(d.UnpackedProduced(), 1);
}

TEST(FaxDecoder, GarbageStaysInside) {
    // Every byte value repeated: whatever the codes, writes stay in the room.
    Bytes packed;
    for (int i = 0; i < 256; ++i)
        packed.insert(packed.end(), 3, static_cast<std::uint8_t>(i));
    for (std::size_t room : {1u, 3u, 40u}) {
        TCCITTFax3Decoder f(0, false, false, 13);
        TCCITTMHDecoder m(0, true, true, 13);
        Decode(f, packed, room);
        Decode(m, packed, room);
    }
}

struct FixtureCase {
    const char* name;
    bool fax3;
    bool wordAligned;
    std::uint32_t width;
    int height;
};

TEST(FaxDecoder, StripsOfRealFilesDecodeAsLibtiffDoes) {
    const FixtureCase cases[] = {
        {"g3", true, false, 203, 24},       {"g3fill", true, false, 203, 24},
        {"mh", false, false, 203, 24},      {"mhw", false, true, 203, 24},
        {"g3-wide", true, false, 2600, 3},  {"g3fill-wide", true, false, 2600, 3},
        {"mh-wide", false, false, 2600, 3},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = ReadFixture(std::string("fax-") + c.name + ".raw");
        const Bytes expected = ReadFixture(std::string("fax-") + c.name + ".bits");
        ASSERT_EQ(expected.size(), (c.width + 7) / 8 * static_cast<std::size_t>(c.height));
        std::unique_ptr<TCCITTDecoder> d;
        if (c.fax3)
            d = std::make_unique<TCCITTFax3Decoder>(0, false, c.wordAligned, c.width);
        else
            d = std::make_unique<TCCITTMHDecoder>(0, false, c.wordAligned, c.width);
        EXPECT_EQ(Decode(*d, packed, expected.size()), expected);
        EXPECT_EQ(d->UnpackedProduced(), static_cast<std::int64_t>(expected.size()));
    }
}

}  // namespace
