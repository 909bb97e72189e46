/*
 * Tests the fixed-size text field helpers, hex conversion, and Latin-1 conversion between
 * std::string and QString. Each test checks a table of inputs against expected outputs, in both
 * directions where there are two.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/field.h"
#include "platform/text/hex.h"
#include "platform/text/qtext.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

// Each case first writes "old text" into the field, so the check proves that a shorter write
// zero-fills every byte after its terminator. An 8-byte field holds at most 7 characters:
// "12345678" is stored as "1234567" plus one NUL. The byte above 0x7F passes through unchanged.
TEST(FieldTextTest, SetCutsToLeaveTheTerminatorAndClearsTheRest) {
    struct Case {
        std::string text;
        std::string stored;
    } const cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"1234567", "1234567"},
        {"12345678", "1234567"},
        {"a much longer text", "a much "},
        {"caf\xE9", "caf\xE9"},
    };
    for (const auto& c : cases) {
        char field[8];
        std::memset(field, 'X', sizeof field);
        // "old text" is 8 characters, so this write fills the whole field as "old tex" plus a NUL,
        // leaving residue for the next write to clear.
        qz::SetFieldText(field, "old text");
        qz::SetFieldText(field, c.text);
        // The expected bytes are the stored text padded with NULs to 8, e.g. "abc" followed by
        // five NULs.
        EXPECT_EQ(std::string(field, sizeof field),
                  c.stored + std::string(8 - c.stored.size(), '\0'))
            << c.text;
        EXPECT_EQ(qz::FieldText(field), c.stored) << c.text;
    }
}

// With size 4 only the first 4 bytes change ("abc" plus a NUL), and bytes 4 to 7 keep their 'X'. A
// size of 0 or a null pointer leaves the buffer as it was.
TEST(FieldTextTest, PointerFormWritesOnlyItsSizeAndIgnoresNoRoom) {
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    qz::SetFieldText(buffer, 4, "abcdef");
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abc\0XXXX"s);
    qz::SetFieldText(buffer, 0, "zz");
    qz::SetFieldText(nullptr, 4, "zz");
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abc\0XXXX"s);
}

// A field with no NUL is read to its full size. The pointer form reads at most the given count, so
// starting at index 2 with 3 it gives "bc".
TEST(FieldTextTest, ReadStopsAtTheFirstNulOrTheFieldEnd) {
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    const char early[6] = {'a', '\0', 'b', 'c', '\0', '\0'};
    EXPECT_EQ(qz::FieldText(unterminated), "abcd");
    EXPECT_EQ(qz::FieldText(early), "a");
    EXPECT_EQ(qz::FieldText(early + 2, 3), "bc");
}

// Either letter case is accepted. Empty text gives empty bytes, not nullopt. An odd length, a
// non-hex character, a space, a "0x" prefix or a multibyte sequence all give nullopt.
TEST(HexTest, TextToBytes) {
    struct Case {
        std::string text;
        std::optional<Bytes> bytes;
    } const cases[] = {
        {"", Bytes{}},
        {"00", Bytes{0x00}},
        {"0aFf", Bytes{0x0A, 0xFF}},
        {"0123456789ABCDEFabcdef",
         Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
        {"0", std::nullopt},
        {"123", std::nullopt},
        {"0g", std::nullopt},
        {"g0", std::nullopt},
        {"12 4", std::nullopt},
        {"0x12", std::nullopt},
        {"\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qz::HexToBytes(c.text), c.bytes) << c.text;
}

// Output is upper case unless Lower is asked for, and a null pointer with count 0 gives "".
TEST(HexTest, BytesToTextInEitherCaseAndBack) {
    const Bytes bytes = {0x00, 0x09, 0x0A, 0x7F, 0x80, 0xC3, 0xFF};
    EXPECT_EQ(qz::BytesToHex(bytes), "00090A7F80C3FF");
    EXPECT_EQ(qz::BytesToHex(bytes, qz::HexCase::Lower), "00090a7f80c3ff");
    EXPECT_EQ(qz::BytesToHex(bytes.data(), 2), "0009");
    EXPECT_EQ(qz::BytesToHex(nullptr, 0), "");
    EXPECT_EQ(qz::HexToBytes(qz::BytesToHex(bytes)), bytes);
}

// An embedded NUL survives both ways because the std::string is built with the s suffix.
TEST(QtTextTest, Latin1BothWays) {
    struct Case {
        std::string latin1;
        QString text;
    } const cases[] = {
        {"", QString()},
        {"Plain", QStringLiteral("Plain")},
        {"caf\xE9 \xFF", QStringLiteral(u"caf\u00E9 \u00FF")},
        {"a\0b"s, QString(QStringLiteral(u"a")) + QChar(0) + QStringLiteral(u"b")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qz::FromLatin1(c.latin1), c.text) << c.latin1;
        EXPECT_EQ(qz::ToLatin1(c.text), c.latin1) << c.latin1;
        EXPECT_EQ(qz::ExactLatin1(c.text), c.latin1) << c.latin1;
    }
    // A character beyond Latin-1 becomes '?' in ToLatin1, while ExactLatin1 refuses the whole
    // text. U+0100 is the first code point past Latin-1.
    EXPECT_EQ(qz::ToLatin1(QStringLiteral(u"\u20AC1")), "?1") << "not Latin-1";
    EXPECT_EQ(qz::ExactLatin1(QStringLiteral(u"\u20AC1")), std::nullopt);
    EXPECT_EQ(qz::ExactLatin1(QStringLiteral(u"\u00FF\u0100")), std::nullopt);
}

}  // namespace
