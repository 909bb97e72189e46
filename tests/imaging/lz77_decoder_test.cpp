/*
 * Exercises TLZ77Decoder on streams made by zlib's compress: whole-stream and piecewise decoding,
 * one stream per call with automatic reset, and damaged or uninitialised input. Each test calls
 * DecodeInit before Decode and DecodeEnd after, except the decoder that shows what happens without
 * DecodeInit. Decode takes the source and target pointers by reference and moves them past what it
 * consumed and produced. LastResult, GetAvailableInput and GetAvailableOutput report the zlib
 * result and what is left of the counts passed in.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "imaging/ImageCompression.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Compress(const std::string& text) {
    // compressBound gives the largest size compress can produce for this input; the vector is then
    // cut to the real size so nothing follows the stream.
    Bytes out(compressBound(static_cast<uLong>(text.size())));
    uLongf size = static_cast<uLongf>(out.size());
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
             static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

const std::string kText = "the quick brown fox jumps over the lazy dog, again and again and again";

TEST(LZ77Decoder, DecodesAWholeStreamInOneCall) {
    Bytes packed = Compress(kText);
    packed.push_back(0xEE);  // not part of the stream
    std::string out(kText.size(), '\0');
    TLZ77Decoder d(Z_PARTIAL_FLUSH, false);
    d.DecodeInit();
    const void* source = packed.data();
    void* target = out.data();
    d.Decode(source, target, static_cast<std::int32_t>(packed.size()),
             static_cast<std::int32_t>(out.size()));
    EXPECT_EQ(d.LastResult(), Z_STREAM_END);
    EXPECT_EQ(out, kText);
    // The source stops just before the extra byte, which is why exactly one byte of input remains
    // below.
    EXPECT_EQ(static_cast<const std::uint8_t*>(source), packed.data() + packed.size() - 1);
    EXPECT_EQ(static_cast<char*>(target), out.data() + out.size());
    EXPECT_EQ(d.GetAvailableInput(), 1u);
    EXPECT_EQ(d.GetAvailableOutput(), 0u);

    // After the end nothing moves.
    const void* again = packed.data();
    void* into = out.data();
    // Counts of 5 would move both pointers if the decoder still read; with auto reset off it stays
    // at the stream end.
    d.Decode(again, into, 5, 5);
    EXPECT_EQ(again, packed.data());
    EXPECT_EQ(into, out.data());
    EXPECT_EQ(d.LastResult(), Z_STREAM_END);
    d.DecodeEnd();
}

TEST(LZ77Decoder, FeedsInPiecesAndReportsWhatIsLeft) {
    const Bytes packed = Compress(kText);
    std::string out(kText.size(), '\0');
    TLZ77Decoder d(Z_PARTIAL_FLUSH, false);
    d.DecodeInit();
    const void* source = packed.data();
    void* target = out.data();
    // Ten bytes of output from all the input: the rest stays for later.
    d.Decode(source, target, static_cast<std::int32_t>(packed.size()), 10);
    EXPECT_EQ(d.LastResult(), Z_OK);
    EXPECT_EQ(d.GetAvailableOutput(), 0u);
    EXPECT_GT(d.GetAvailableInput(), 0u);
    // The second call resumes from the pointers the first left behind, passes exactly the input
    // still unread and gives room for the remaining output bytes.
    d.Decode(source, target, static_cast<std::int32_t>(d.GetAvailableInput()),
             static_cast<std::int32_t>(out.size() - 10));
    EXPECT_EQ(d.LastResult(), Z_STREAM_END);
    EXPECT_EQ(out, kText);
    d.DecodeEnd();
}

TEST(LZ77Decoder, AutoResetDecodesOneStreamPerCall) {
    const Bytes first = Compress("first strip"), second = Compress("second strip!");
    TLZ77Decoder d(Z_PARTIAL_FLUSH, true);
    d.DecodeInit();
    // The buffer sizes, 11 and 13, are the lengths of the two texts, so each call can reach the
    // end of its own stream.
    std::string a(11, '\0'), b(13, '\0');
    const void* source = first.data();
    void* target = a.data();
    d.Decode(source, target, static_cast<std::int32_t>(first.size()), 11);
    EXPECT_EQ(d.LastResult(), Z_STREAM_END);
    source = second.data();
    target = b.data();
    d.Decode(source, target, static_cast<std::int32_t>(second.size()), 13);
    EXPECT_EQ(d.LastResult(), Z_STREAM_END);
    EXPECT_EQ(a, "first strip");
    EXPECT_EQ(b, "second strip!");
    d.DecodeEnd();
}

TEST(LZ77Decoder, DamagedDataIsLeftInTheResult) {
    const Bytes bad = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
    std::string out(10, '\0');
    TLZ77Decoder d(Z_FINISH, false);
    d.DecodeInit();
    const void* source = bad.data();
    void* target = out.data();
    EXPECT_NO_THROW(d.Decode(source, target, 6, 10));
    EXPECT_EQ(d.LastResult(), Z_DATA_ERROR);
    EXPECT_NO_THROW(d.DecodeEnd());

    // Without DecodeInit there is no stream to decode with.
    TLZ77Decoder fresh(Z_PARTIAL_FLUSH, false);
    source = bad.data();
    fresh.Decode(source, target, 6, 10);
    EXPECT_LT(fresh.LastResult(), 0);
    EXPECT_EQ(source, bad.data());
    uint32_t stored = 7;
    // Encode writes zero into its last argument; the 7 placed there beforehand shows that it was
    // written.
    fresh.Encode(nullptr, nullptr, 0, stored);
    EXPECT_EQ(stored, 0u);
}

}  // namespace
