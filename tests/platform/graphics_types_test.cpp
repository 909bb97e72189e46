/*
 * Checks the integer, colour, text-formatting, string-table and palette helpers with fixed tables.
 * The string-table and palette tests work on shared state: tables are registered in turn and read
 * back merged, and palette handles are created, read back, searched and released while a copy
 * still holds them.
 */
#include <gtest/gtest.h>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/strings.h"
#include "platform/graphics/types.h"

namespace {

using namespace qz;

TEST(MulDivTest, RoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 3, 4, 8},    // 7.5 -> 8
        {-10, 3, 4, -8},  // -7.5 -> -8
        {10, -3, 4, -8},  // -7.5 -> -8
        {-10, -3, 4, 8},  // 7.5 -> 8
        {5, 1, 2, 3},     // 2.5 -> 3
        {7, 1, 3, 2},     // 2.33 -> 2
        {8, 1, 3, 3},     // 2.67 -> 3
        {0, 5, 7, 0},
        {50, 100, 200, 25},                                // the readers' percentages
        {199, 100, 200, 100},                              // 99.5 -> 100
        {1, 1, 0, -1},                                     // no divisor
        {0x40000000, 4, 2, -1},                            // 2^31 does not fit
        {0x40000000, -4, 2, -2147483647 - 1},              // -2^31 does
        {2000000000, 2000000000, 2000000000, 2000000000},  // the product needs 64 bits
    };
    // The product is taken in 64 bits: 2000000000 * 2000000000 is 4e18, yet the quotient fits in
    // an int. A zero divisor and an oversized quotient both give -1.
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    }
}

// Red is the low byte, so the bytes read reversed in hex; clNone lies above every 24-bit colour.
TEST(ColorTest, IsBlueGreenRedFromTheHighByteDown) {
    EXPECT_EQ(RGB(0x11, 0x22, 0x33), 0x332211);
    EXPECT_EQ(GetRValue(0x332211), 0x11);
    EXPECT_EQ(GetGValue(0x332211), 0x22);
    EXPECT_EQ(GetBValue(0x332211), 0x33);
    EXPECT_EQ(clNone, 0x1FFFFFFF);
}

TEST(FormatTest, FillsTextsAndNumbers) {
    EXPECT_EQ(Format("Cannot load image. CRC error found in %s file.", {"PNG"}),
              "Cannot load image. CRC error found in PNG file.");
    EXPECT_EQ(Format("%s of %d%%, %u left, %x", {std::string("row"), -5, 7u, 255}),
              "row of -5%, 7 left, ff");
    // The sign of -5 counts toward width 3, giving -05, and %-4s pads on the right.
    EXPECT_EQ(Format("[%4d|%-4s|%04x|%03d]", {7, "ab", 0xBEEF, -5}), "[   7|ab  |beef|-05]");
}

TEST(FormatTest, RaisesForMismatchedArguments) {
    EXPECT_THROW(Format("%s and %s", {"one"}), EConvertError);
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%u", {-1}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
    EXPECT_THROW(Format("ends in %", {}), EConvertError);
}

TEST(StringTableTest, LaterRegistrationsWinAndUnknownIdsAreEmpty) {
    const TResString first[] = {{900001, "first"}, {900002, "two"}};
    const TResString second[] = {{900001, "again"}};
    // The later table wins for a shared id, and ids only in the first table keep their text.
    RegisterResStrings(first);
    RegisterResStrings(second);
    EXPECT_EQ(LoadResString(900001), "again");
    EXPECT_EQ(LoadResString(900002), "two");
    EXPECT_EQ(LoadResString(900003), "");
}

TEST(PaletteTest, CreatesReadsBackAndReleases) {
    std::vector<TPaletteEntry> entries(256);
    // Red carries the index, so read-back entries show where they came from.
    for (int i = 0; i < 256; ++i)
        entries[i] = {static_cast<std::uint8_t>(i), 1, 2, 0};
    HPALETTE p = CreatePalette(entries);
    ASSERT_TRUE(p);
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 256);
    TPaletteEntry out[4] = {};
    EXPECT_EQ(GetPaletteEntries(p, 254, 4, out), 2);  // only what exists
    EXPECT_EQ(out[0].peRed, 254);
    EXPECT_EQ(out[1].peRed, 255);
    EXPECT_EQ(GetPaletteEntries(p, 256, 1, out), 0);

    // Copies share the palette: DeleteObject empties only the handle it is given and fails on an
    // empty one.
    HPALETTE copy = p;
    EXPECT_TRUE(DeleteObject(p));
    EXPECT_FALSE(p);
    EXPECT_FALSE(DeleteObject(p));
    EXPECT_EQ(copy.Count(), 256);  // other references keep it

    // A TMaxLogPalette gives only its first palNumEntries entries.
    entries.push_back({});
    EXPECT_FALSE(CreatePalette(entries)) << "more than 256 entries";
    EXPECT_FALSE(CreatePalette(std::span<const TPaletteEntry>()));
    TMaxLogPalette log;
    log.palNumEntries = 2;
    log.palPalEntry[1] = {9, 8, 7, 0};
    EXPECT_EQ(CreatePalette(log).Entries()[1], (TPaletteEntry{9, 8, 7, 0}));
}

TEST(PaletteTest, NearestEntryPrefersTheLowestIndexOnTies) {
    const TPaletteEntry e[] = {{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 0, 200, 0}, {200, 0, 0, 0}};
    const HPALETTE p = CreatePalette(e);
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(250, 10, 0)), 1);
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(10, 10, 150)), 2);
    // From (150,0,150), entries 1, 2 and 3 each lie 50 off on one channel and 150 off on another,
    // so the lowest index wins.
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(150, 0, 150)), 1);  // 1 and 2 tie
    EXPECT_EQ(GetNearestPaletteIndex(HPALETTE(), 0), -1);
}

}  // namespace
