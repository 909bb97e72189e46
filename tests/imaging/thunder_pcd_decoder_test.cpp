// The ThunderScan and Photo-CD decoders.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/ImageCompression.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Thunder(std::int32_t width, const Bytes& packed, std::size_t room) {
    TThunderDecoder d(width);
    auto in = std::make_unique<std::uint8_t[]>(packed.size() + 1);
    std::copy(packed.begin(), packed.end(), in.get());
    auto out = std::make_unique<std::uint8_t[]>(room + 1);
    std::fill(out.get(), out.get() + room, 0xEE);
    const void* source = in.get();
    void* target = out.get();
    d.Decode(source, target, static_cast<std::int32_t>(packed.size()),
             static_cast<std::int32_t>(room));
    return Bytes(out.get(), out.get() + room);
}

TEST(ThunderDecoder, Codes) {
    const struct {
        std::int32_t width;
        Bytes packed;
        Bytes expected;
    } cases[] = {
        {4, {0xC5, 0x43}, {0x55, 0x54}},              // raw 5, deltas 0, 0, -1
        {4, {0xC7, 0x03}, {0x77, 0x77}},              // run of 3 at an odd count
        {5, {0xC7, 0xC7, 0x03}, {0x77, 0x77, 0x70}},  // run of 3 at an even count
        {4, {0x03, 0xC8}, {0x00, 0x08}},              // run from the reset pixel
        {3, {0xC1, 0x62, 0x84, 0x86}, {0x11, 0x10}},  // 2-bit delta 2, 3-bit 4: nothing
        {2, {0xC1, 0x3F, 0xC2}, {0x11}},              // a run past the row is cut there
    };
    for (const auto& c : cases)
        EXPECT_EQ(Thunder(c.width, c.packed, c.expected.size()), c.expected);
}

TEST(ThunderDecoder, EachImageRowStartsAfresh) {
    // 3 x 2 pixels: C1 C2 C3 gives 1 2 3; 55 (deltas +1 +1 +1) from the reset
    // pixel gives 1 2 3 again.
    EXPECT_EQ(Thunder(3, {0xC1, 0xC2, 0xC3, 0x55}, 4), (Bytes{0x12, 0x30, 0x12, 0x30}));
}

TEST(ThunderDecoder, DataEndingEarlyLeavesTheRestAlone) {
    TThunderDecoder d(4);
    const Bytes packed{0xC1, 0xC2, 0xC3};
    Bytes out(4, 0xEE);
    const void* source = packed.data();
    void* target = out.data();
    d.Decode(source, target, 3, 4);
    EXPECT_EQ(out, (Bytes{0x12, 0x30, 0xEE, 0xEE}));
    EXPECT_EQ(d.UnpackedProduced(), 2);
}

// Photo-CD data: a writer of the bit layout the decoder reads.
class PCDWriter {
public:
    void Bits(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bit_ % 8 == 0)
                bytes.push_back(0);
            if (value >> i & 1)
                bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bit_ % 8));
            ++bit_;
        }
    }
    Bytes bytes;

private:
    std::int64_t bit_ = 0;
};

// One table: codes 1 -> +10, 01 -> -10, 001 -> +1.
PCDWriter Table(std::uint8_t badLength = 0) {
    PCDWriter w;
    w.Bits(2, 8);  // 3 entries
    const struct {
        std::uint8_t length;
        std::uint16_t code;
        std::int8_t value;
    } entries[] = {{1, 0x8000, 10}, {2, 0x4000, -10}, {3, 0x2000, 1}};
    for (const auto& e : entries) {
        w.Bits(badLength ? badLength - 1u : e.length - 1u, 8);
        w.Bits(e.code, 16);
        w.Bits(static_cast<std::uint8_t>(e.value), 8);
    }
    return w;
}

// A row header: sync pattern, plane (2 bits), row number (13 bits), a spare
// bit.
void RowHeader(PCDWriter& w, std::uint32_t row, std::uint32_t plane) {
    w.Bits(0xFFFFFE, 24);
    w.Bits(plane, 2);
    w.Bits(row, 13);
    w.Bits(0, 1);
}

struct Planes {
    explicit Planes(std::size_t width, std::size_t rows)
        : luma(width * rows, 100),
          c1(width * ((rows + 1) / 2), 100),
          c2(width * ((rows + 1) / 2), 100) {}
    Bytes luma, c1, c2;
};

void DecodePCD(const Bytes& data, Planes& planes, std::int32_t width, std::int32_t stopRow) {
    qz::TMemoryStream stream(data);
    TPCDDecoder d(stream);
    std::uint8_t* pointers[3] = {planes.luma.data(), planes.c1.data(), planes.c2.data()};
    const void* source = pointers;
    void* target = nullptr;
    d.Decode(source, target, width, stopRow);
}

PCDWriter Image(std::uint32_t row, std::uint32_t plane) {
    PCDWriter w = Table();
    w.Bits(0, 32);  // filler before the first row header
    RowHeader(w, row, plane);
    w.Bits(0b1'01'001'1, 7);  // +10, -10, +1, +10
    RowHeader(w, 3, 0);       // the stop row
    w.Bits(0, 32);
    return w;
}

TEST(PCDDecoder, DecodesARowUpToTheStopRow) {
    Planes planes(3, 4);
    DecodePCD(Image(1, 0).bytes, planes, 3, 3);
    // Three pixels of row 1 take +10, -10, +1; the fourth is past the row.
    EXPECT_EQ(planes.luma, (Bytes{100, 100, 100, 110, 90, 101, 100, 100, 100, 100, 100, 100}));
}

TEST(PCDDecoder, ChrominanceWithoutItsTableIsSkipped) {
    Planes planes(3, 4);
    DecodePCD(Image(2, 2).bytes, planes, 3, 3);
    EXPECT_EQ(planes.c1, Bytes(6, 100));
    EXPECT_EQ(planes.luma, Bytes(12, 100));
}

TEST(PCDDecoder, ClampsPixels) {
    Planes planes(3, 2);
    std::fill(planes.luma.begin(), planes.luma.end(), 250);
    PCDWriter w = Table();
    w.Bits(0, 32);
    RowHeader(w, 0, 0);
    w.Bits(0b1'01'01'01, 7);  // +10, -10, -10, -10
    RowHeader(w, 2, 0);
    w.Bits(0, 32);
    DecodePCD(w.bytes, planes, 3, 2);
    EXPECT_EQ(planes.luma[0], 255);
    std::fill(planes.luma.begin(), planes.luma.end(), 3);
    DecodePCD(w.bytes, planes, 3, 2);
    EXPECT_EQ(planes.luma[1], 0);
}

TEST(PCDDecoder, LongTableEntryStopsQuietly) {
    Planes planes(3, 2);
    PCDWriter w = Table(17);
    w.Bits(0, 32);
    w.Bits(0, 32);
    EXPECT_NO_THROW(DecodePCD(w.bytes, planes, 3, 2));
    EXPECT_EQ(planes.luma, Bytes(6, 100));
}

TEST(PCDDecoder, RowsAtOrPastTheStopRowEndDecoding) {
    // Row 8191 with a stop row of 4 must not write 8191 rows down.
    for (std::uint32_t row : {4u, 8191u}) {
        Planes planes(3, 4);
        PCDWriter w = Table();
        w.Bits(0, 32);
        RowHeader(w, row, 0);
        w.Bits(0b1111111, 7);
        w.Bits(0, 32);
        DecodePCD(w.bytes, planes, 3, 4);
        EXPECT_EQ(planes.luma, Bytes(12, 100));
    }
}

TEST(PCDDecoder, PlaneOneAborts) {
    Planes planes(3, 4);
    EXPECT_THROW(DecodePCD(Image(1, 1).bytes, planes, 3, 3), qz::EAbort);
}

TEST(PCDDecoder, StreamEndingInsideABlockRaisesTheReadError) {
    // A row without the stop row behind it: the data runs out while
    // synchronising or decoding, after the row's pixels.
    Planes planes(3, 4);
    PCDWriter w = Table();
    w.Bits(0, 32);
    RowHeader(w, 1, 0);
    w.Bits(0b1'01'001, 6);
    w.Bits(0xFF00FF, 24);
    EXPECT_THROW(DecodePCD(w.bytes, planes, 3, 3), qz::EReadError);
    EXPECT_EQ(planes.luma[3], 110);
    // Nothing at all.
    EXPECT_THROW(DecodePCD({}, planes, 3, 3), qz::EReadError);
}

}  // namespace
