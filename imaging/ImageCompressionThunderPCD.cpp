// The ThunderScan 4-bit grey decoder and the Photo-CD Huffman decoder.
#include <algorithm>
#include <array>
#include <vector>

#include "imaging/ImageColor.h"
#include "imaging/ImageCompression.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"
#include "platform/graphics/strings.h"

// ---------------------------------------------------------------------------
// ThunderScan

TThunderDecoder::TThunderDecoder(std::int32_t Width) : width_(Width) {}

// Decodes 4-bit grey pixels, two per byte with the first in the high nibble, one image row at a
// time; each row starts from a last value of 0, and the top two bits of every code byte choose how
// it is read.
void TThunderDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                             std::int32_t UnpackedSize) {
    // The two-bit delta 2 and the three-bit delta 4 emit no pixel. For example, byte 0x49 falls to
    // case 1 with deltas 0, 2 and 1, so it emits last and then last + 1.
    static constexpr int kTwoBitDelta[4] = {0, 1, 0, -1};
    static constexpr int kThreeBitDelta[8] = {0, 1, 2, 3, 0, -3, -2, -1};
    const auto* in = static_cast<const std::uint8_t*>(Source);
    std::int64_t packedLeft = PackedSize > 0 ? PackedSize : 0;
    auto* out = static_cast<std::uint8_t*>(Dest);
    std::int64_t room = UnpackedSize > 0 ? UnpackedSize : 0;
    const std::int64_t width = width_ > 0 ? width_ : 0;
    // A row takes whole bytes: a width of 5 gives 3 bytes, and the last low nibble stays 0 because
    // the even pixel stored the byte whole.
    const std::int64_t rowBytes = (width + 1) / 2;
    std::int64_t produced = 0;

    while (room > 0 && rowBytes > 0) {
        // Each image row starts afresh; pixels past the row (or the room)
        // are dropped.
        const std::int64_t limit = std::min(width, 2 * room);
        std::uint8_t* row = out + produced;
        std::int64_t count = 0;
        int last = 0;
        // The value is masked to 4 bits, so deltas wrap (15 + 1 gives 0). Count keeps rising past
        // the limit so that the row's end is still found when the room is short.
        auto emit = [&](int v) {
            last = v & 0x0F;
            if (count < limit) {
                // An even pixel writes the whole byte, clearing the low nibble before the odd
                // pixel ORs into it.
                if (count % 2 == 0)
                    row[count / 2] = static_cast<std::uint8_t>(last << 4);
                else
                    row[count / 2] |= static_cast<std::uint8_t>(last);
            }
            ++count;
        };
        while (packedLeft > 0 && count < width) {
            const std::uint8_t c = *in++;
            --packedLeft;
            switch (c >> 6) {
                // The run is cut at the row's end, and a byte of 0 emits nothing.
                case 0: {  // run of the last pixel
                    const std::int64_t n = std::min<std::int64_t>(c, width - count);
                    for (std::int64_t i = 0; i < n; ++i)
                        emit(last);
                    break;
                }
                case 1:  // three 2-bit deltas
                    for (int shift = 4; shift >= 0; shift -= 2) {
                        const int d = (c >> shift) & 3;
                        if (d != 2)
                            emit(last + kTwoBitDelta[d]);
                    }
                    break;
                case 2:  // two 3-bit deltas
                    for (int shift = 3; shift >= 0; shift -= 3) {
                        const int d = (c >> shift) & 7;
                        if (d != 4)
                            emit(last + kThreeBitDelta[d]);
                    }
                    break;
                // Top bits 11: the low nibble is the pixel, and bits 4 and 5 are ignored.
                default:  // raw pixel
                    emit(c & 0x0F);
            }
        }
        // Produced counts each byte that was begun, so 3 pixels in the row give 2 bytes.
        if (count < width) {  // the data ended inside this row
            produced += (std::min(count, limit) + 1) / 2;
            break;
        }
        // The room is reduced by a whole row's bytes, and the last row is cut to what remains.
        const std::int64_t n = std::min(rowBytes, room);
        produced += n;
        room -= n;
    }
    SetProgress(in - static_cast<const std::uint8_t*>(Source), produced);
}

// ---------------------------------------------------------------------------
// Photo-CD

namespace {

// A 32-bit window over the stream, its next bits at the top. Only the bytes
// the stream gives are used; needing one more raises the read error.
class TPCDBits {
public:
    explicit TPCDBits(qz::TStream& Stream) : stream_(Stream) {}

    std::uint32_t Sum() const { return sum_; }

    // New bytes enter at bit 24 - count_, so after a shift by a multiple of 8 from count_ 32,
    // Sum() & 0xFF is the byte just read. Refilling until count_ is above 24 keeps at least 25
    // bits ready for a code of up to 16 bits at the top.
    void Shift(int n) {
        sum_ = n >= 32 ? 0 : sum_ << n;
        count_ -= n;
        while (count_ <= 24) {
            sum_ |= static_cast<std::uint32_t>(NextByte()) << (24 - count_);
            count_ += 8;
        }
    }

private:
    // Reads the stream 2048 bytes at a time. A read that gives nothing raises EReadError, which is
    // the only way a Decode that never finds its stop row ends.
    std::uint8_t NextByte() {
        if (pos_ == size_) {
            size_ = stream_.Read(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
            pos_ = 0;
            if (size_ <= 0) {
                size_ = 0;
                throw qz::EReadError(qz::msg::ReadError);
            }
        }
        return buffer_[static_cast<std::size_t>(pos_++)];
    }

    qz::TStream& stream_;
    std::array<std::uint8_t, 2048> buffer_{};
    std::int64_t pos_ = 0;
    std::int64_t size_ = 0;
    std::uint32_t sum_ = 0;
    int count_ = 32;
};

// Code holds the code's Length bits at the top of the word, and Mask selects those same top bits
// of the window.
struct TPCDCode {
    std::uint8_t Length;
    std::uint32_t Code;
    std::int8_t Value;
    std::uint32_t Mask;
};
using TPCDTable = std::vector<TPCDCode>;

// First skips whole bytes until bits 12 to 23 are set, then single bits until the window's top 23
// bits are ones followed by a zero, the row marker the decode loop tests for.
void Synchronise(TPCDBits& Bits) {
    while ((Bits.Sum() & 0xFFF000u) != 0xFFF000u)
        Bits.Shift(8);
    while ((Bits.Sum() & 0xFFFFFF00u) != 0xFFFFFE00u)
        Bits.Shift(1);
}

}  // namespace

TPCDDecoder::TPCDDecoder(qz::TStream& Stream) : stream_(Stream) {}

// Source is an array of three plane pointers, PackedSize is the row width in bytes and
// UnpackedSize is the first row number that stops decoding; Dest is not used.
void TPCDDecoder::Decode(const void*& Source, void*&, std::int32_t PackedSize,
                         std::int32_t UnpackedSize) {
    SetProgress(0, 0);
    auto* const* planes = static_cast<std::uint8_t* const*>(Source);
    const std::int64_t width = PackedSize > 0 ? PackedSize : 0;
    const std::int64_t stopRow = UnpackedSize > 0 ? UnpackedSize : 0;
    TPCDBits bits(stream_);

    std::array<TPCDTable, 3> tables;
    // Each table entry takes 4 bytes: the length minus 1, a 16-bit code and a signed value.
    const int tableCount = width <= 1536 ? 1 : 3;
    for (int t = 0; t < tableCount; ++t) {
        bits.Shift(8);
        const int entries = static_cast<int>(bits.Sum() & 0xFF) + 1;
        for (int e = 0; e < entries; ++e) {
            bits.Shift(8);
            const int length = static_cast<int>(bits.Sum() & 0xFF) + 1;
            // A length above 16 would not fit the 32-bit window under its mask.
            if (length > 16)
                return;  // not a table: nothing to decode
            bits.Shift(16);
            const std::uint32_t code = (bits.Sum() & 0xFFFF) << 16;
            bits.Shift(8);
            const auto value = static_cast<std::int8_t>(bits.Sum() & 0xFF);
            const std::uint32_t mask = ~0u << (32 - length);
            tables[static_cast<std::size_t>(t)].push_back(
                {static_cast<std::uint8_t>(length), code, value, mask});
        }
    }
    bits.Shift(16);
    bits.Shift(16);
    Synchronise(bits);

    const TPCDTable* table = &tables[0];
    std::uint8_t* row = planes[0];
    std::int64_t column = 0;
    std::int64_t rows = 0;
    for (;;) {
        // After the marker, 13 bits give the row number and the top 2 bits of the next byte give
        // the plane.
        if ((bits.Sum() & 0xFFFFFF00u) == 0xFFFFFE00u) {
            bits.Shift(16);
            const std::int64_t rowNumber = (bits.Sum() >> 9) & 0x1FFF;
            if (rowNumber >= stopRow)
                break;
            bits.Shift(8);
            const std::uint32_t plane = bits.Sum() >> 30;
            bits.Shift(16);
            column = 0;
            ++rows;
            // Planes 2 and 3 store one row for each two image rows, so row 5 writes planes[1] at
            // offset 2 * width.
            switch (plane) {
                case 0:
                    row = planes[0] + rowNumber * width;
                    table = &tables[0];
                    break;
                case 2:
                    row = planes[1] + rowNumber / 2 * width;
                    table = &tables[1];
                    break;
                case 3:
                    row = planes[2] + rowNumber / 2 * width;
                    table = &tables[2];
                    break;
                default:
                    throw qz::EAbort("");
            }
            continue;
        }
        // Tries the entries in table order and takes the first one whose masked top bits equal its
        // code.
        const auto match = std::find_if(table->begin(), table->end(), [&](const TPCDCode& c) {
            return (bits.Sum() & c.Mask) == c.Code;
        });
        if (match == table->end()) {
            Synchronise(bits);
            continue;
        }
        // The value is a signed delta added to what the row already holds and passed through
        // ClampByte. Codes past the width are consumed but dropped.
        if (column < width) {
            row[column] = ClampByte(row[column] + match->Value);
            ++column;
        }
        bits.Shift(match->Length);
    }
    // Reports the number of row markers read, chroma rows included, and no byte count.
    SetProgress(0, rows);
}
