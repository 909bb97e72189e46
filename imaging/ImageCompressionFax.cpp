// One-dimensional modified Huffman decoding (ITU-T T.4) for bilevel TIFF
// data: lines with end-of-line codes (Group 3, 1-D) and lines without them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "imaging/ImageCompression.h"
#include "platform/graphics/budget.h"

namespace {

// The code words of T.4, by run length: 0..63 terminating, then the make-up
// codes 64..1728 in steps of 64.
constexpr std::array<std::string_view, 91> kWhiteCodes = {
    "00110101",  "000111",    "0111",      "1000",      "1011",      "1100",      "1110",
    "1111",      "10011",     "10100",     "00111",     "01000",     "001000",    "000011",
    "110100",    "110101",    "101010",    "101011",    "0100111",   "0001100",   "0001000",
    "0010111",   "0000011",   "0000100",   "0101000",   "0101011",   "0010011",   "0100100",
    "0011000",   "00000010",  "00000011",  "00011010",  "00011011",  "00010010",  "00010011",
    "00010100",  "00010101",  "00010110",  "00010111",  "00101000",  "00101001",  "00101010",
    "00101011",  "00101100",  "00101101",  "00000100",  "00000101",  "00001010",  "00001011",
    "01010010",  "01010011",  "01010100",  "01010101",  "00100100",  "00100101",  "01011000",
    "01011001",  "01011010",  "01011011",  "01001010",  "01001011",  "00110010",  "00110011",
    "00110100",  "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
    "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010",
    "011010011", "011010100", "011010101", "011010110", "011010111", "011011000", "011011001",
    "011011010", "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

constexpr std::array<std::string_view, 91> kBlackCodes = {
    "0000110111",
    "010",
    "11",
    "10",
    "011",
    "0011",
    "0010",
    "00011",
    "000101",
    "000100",
    "0000100",
    "0000101",
    "0000111",
    "00000100",
    "00000111",
    "000011000",
    "0000010111",
    "0000011000",
    "0000001000",
    "00001100111",
    "00001101000",
    "00001101100",
    "00000110111",
    "00000101000",
    "00000010111",
    "00000011000",
    "000011001010",
    "000011001011",
    "000011001100",
    "000011001101",
    "000001101000",
    "000001101001",
    "000001101010",
    "000001101011",
    "000011010010",
    "000011010011",
    "000011010100",
    "000011010101",
    "000011010110",
    "000011010111",
    "000001101100",
    "000001101101",
    "000011011010",
    "000011011011",
    "000001010100",
    "000001010101",
    "000001010110",
    "000001010111",
    "000001100100",
    "000001100101",
    "000001010010",
    "000001010011",
    "000000100100",
    "000000110111",
    "000000111000",
    "000000100111",
    "000000101000",
    "000001011000",
    "000001011001",
    "000000101011",
    "000000101100",
    "000001011010",
    "000001100110",
    "000001100111",
    "0000001111",
    "000011001000",
    "000011001001",
    "000001011011",
    "000000110011",
    "000000110100",
    "000000110101",
    "0000001101100",
    "0000001101101",
    "0000001001010",
    "0000001001011",
    "0000001001100",
    "0000001001101",
    "0000001110010",
    "0000001110011",
    "0000001110100",
    "0000001110101",
    "0000001110110",
    "0000001110111",
    "0000001010010",
    "0000001010011",
    "0000001010100",
    "0000001010101",
    "0000001011010",
    "0000001011011",
    "0000001100100",
    "0000001100101",
};

// Make-up codes 1792..2560, shared by both colours.
constexpr std::array<std::string_view, 13> kExtendedCodes = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Terminating entries 0..63 map to themselves and make-up entries to multiples of 64: index 64
// gives 64, and index 90 gives (90 - 63) x 64 = 1728.
std::int32_t RunLength(std::size_t Index) {
    return Index < 64 ? static_cast<std::int32_t>(Index)
                      : static_cast<std::int32_t>(Index - 63) * 64;
}

// Builds a binary trie whose node 0 is the root; because the root is never a child, a Next of 0
// means no branch. Each '1' takes branch 1 and any other character takes branch 0, and the last
// node gets Value, overwriting any earlier value.
template <class Node>
void Insert(std::vector<Node>& States, std::string_view Code, std::int32_t Value) {
    std::size_t node = 0;
    for (char c : Code) {
        const int bit = c == '1';
        // Children are referred to by index rather than by reference, because push_back may move
        // the vector's nodes.
        if (States[node].Next[bit] == 0) {
            States.push_back({});
            States[node].Next[bit] = static_cast<std::int32_t>(States.size() - 1);
        }
        node = static_cast<std::size_t>(States[node].Next[bit]);
    }
    States[node].Value = Value;
}

}  // namespace

TCCITTDecoder::TCCITTDecoder(std::int32_t Options, bool SwapBits, bool WordAligned,
                             std::uint32_t Width)
    : options_(Options), swapBits_(SwapBits), wordAligned_(WordAligned), width_(Width) {
    MakeStates();
}

void TCCITTDecoder::MakeStates() {
    whiteStates_.assign(1, TNode{});
    blackStates_.assign(1, TNode{});
    for (std::size_t i = 0; i < kWhiteCodes.size(); ++i) {
        Insert(whiteStates_, kWhiteCodes[i], RunLength(i));
        Insert(blackStates_, kBlackCodes[i], RunLength(i));
    }
    // The make-up codes above 1728, the end-of-line code and the listed zero-led patterns go into
    // both tries; those patterns are read in full and reported as kInvalidCode.
    for (auto* states : {&whiteStates_, &blackStates_}) {
        for (std::size_t i = 0; i < kExtendedCodes.size(); ++i)
            Insert(*states, kExtendedCodes[i], 1792 + static_cast<std::int32_t>(i) * 64);
        Insert(*states, "000000000001", kEndOfLine);
        Insert(*states, "000000001", kInvalidCode);
        Insert(*states, "0000000001", kInvalidCode);
        Insert(*states, "00000000001", kInvalidCode);
        Insert(*states, "000000000000", kInvalidCode);
    }
}

void TCCITTDecoder::Start(const void* Source, void* Dest, std::int32_t PackedSize,
                          std::int32_t UnpackedSize) {
    const std::int64_t room = UnpackedSize > 0 ? UnpackedSize : 0;
    source_ = static_cast<const std::uint8_t*>(Source);
    // Negative sizes count as zero, so the decode then reads and writes nothing.
    packedSize_ = packedLeft_ = PackedSize > 0 ? PackedSize : 0;
    bits_ = 0;
    mask_ = 0;
    target_ = static_cast<std::uint8_t*>(Dest);
    // The target is cleared because FillRun only sets black bits; white runs merely move the
    // cursor.
    if (room > 0)
        std::memset(target_, 0, static_cast<std::size_t>(room));
    bitPos_ = 0;
    // The cursor counts bits: 216 bytes of room give a bitEnd_ of 1728.
    bitEnd_ = room * 8;
    restWidth_ = width_;
    isWhite_ = true;
}

void TCCITTDecoder::Finish() {
    // These decoders read their input a bit at a time: a byte is eight steps
    // of work, seven beyond what SetProgress counts.
    const std::int64_t consumed = packedSize_ - packedLeft_;
    qz::TDecodeBudget::Work(7 * static_cast<std::uint64_t>(consumed));
    // A partly written byte counts as produced, capped at the room: bitPos_ 1731 of 2048 gives
    // (1731 + 7) / 8 = 217 bytes.
    SetProgress(consumed, std::min(bitEnd_, bitPos_ + 7) / 8);
}

bool TCCITTDecoder::HaveBit() {
    if (mask_ != 0)
        return true;
    if (packedLeft_ <= 0)
        return false;
    bits_ = swapBits_ ? ReverseBits(*source_) : *source_;
    ++source_;
    --packedLeft_;
    mask_ = 0x80;
    return true;
}

bool TCCITTDecoder::NextBit() {
    if (!HaveBit())
        return false;
    const bool bit = (bits_ & mask_) != 0;
    // After the eighth bit, mask_ reaches 0 and the next HaveBit loads another byte.
    mask_ >>= 1;
    return bit;
}

// Walks the trie bit by bit, peeking at each bit and consuming it only when a branch exists. At a
// leaf, a negative value is returned at once, a make-up code adds to the total and restarts at the
// root, and a terminating code ends the run: white make-up 64 followed by terminating 5 returns
// 69. Input that ends mid-code returns the sum so far, which is 0 if there is none.
std::int32_t TCCITTDecoder::FindCode(const std::vector<TNode>& States) {
    // A run cannot be longer than the target can still take, so endless
    // make-up codes cannot overflow the total.
    const std::int64_t cap = std::min<std::int64_t>(bitEnd_ - bitPos_, INT32_MAX);
    std::int64_t total = 0;
    std::size_t node = 0;
    while (HaveBit()) {
        const int bit = (bits_ & mask_) != 0;
        const std::int32_t next = States[node].Next[bit];
        if (next == 0)
            return kInvalidCode;  // no code goes that way; the bit stays unread
        mask_ >>= 1;
        node = static_cast<std::size_t>(next);
        const TNode& n = States[node];
        if (n.Next[0] != 0 || n.Next[1] != 0)
            continue;
        if (n.Value < 0)
            return n.Value;  // also after make-up codes: the line is damaged
        total = std::min(total + n.Value, cap);
        if (n.Value < 64)
            return static_cast<std::int32_t>(total);
        node = 0;  // a make-up code: its terminating code follows
    }
    return static_cast<std::int32_t>(total);
}

bool TCCITTDecoder::FillRun(std::uint32_t RunLength) {
    // The run is clipped at the end of the target. Black bits are set in three steps: single bits
    // up to a byte boundary, whole bytes by memset, then the trailing bits. From bitPos_ 5, a run
    // of 20 ends at 25, setting bits 5 to 7 singly, bytes 1 and 2 whole, and bit 24 singly.
    const std::int64_t end = std::min(bitEnd_, bitPos_ + RunLength);
    if (!isWhite_) {
        std::int64_t p = bitPos_;
        while (p < end && (p & 7) != 0) {
            target_[p >> 3] |= static_cast<std::uint8_t>(0x80 >> (p & 7));
            ++p;
        }
        if (p + 8 <= end) {
            std::memset(target_ + (p >> 3), 0xFF, static_cast<std::size_t>((end - p) >> 3));
            p += (end - p) & ~std::int64_t{7};
        }
        while (p < end) {
            target_[p >> 3] |= static_cast<std::uint8_t>(0x80 >> (p & 7));
            ++p;
        }
    }
    bitPos_ = end;
    // restWidth_ cannot wrap below zero: a run longer than what is left of the line completes the
    // line.
    restWidth_ -= std::min(RunLength, restWidth_);
    return restWidth_ == 0;
}

void TCCITTDecoder::EndLine() {
    // isWhite_ is left as black because both Decode loops reset it or flip it afterwards, so each
    // line starts white.
    isWhite_ = false;
    // Output lines start on byte boundaries: bitPos_ 1731 rounds up to 1736, capped at the end of
    // the target.
    bitPos_ = std::min(bitEnd_, (bitPos_ + 7) & ~std::int64_t{7});
    restWidth_ = width_;
}

void TCCITTFax3Decoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                               std::int32_t UnpackedSize) {
    Start(Source, Dest, PackedSize, UnpackedSize);
    // endOfLines is nonzero when the last line ended on an end-of-line code that FindCode already
    // consumed, so the next line needs no resync.
    int endOfLines = 0;
    while (InputLeft() && !TargetFull()) {
        if (endOfLines == 0) {
            // Up to and past the next end-of-line code (fill bits included).
            int zeros = 0;
            // Counts consecutive zeros up to 11, with a 1 restarting the count; the loop after it
            // eats any further fill zeros and the 1 that ends the code.
            while (zeros < 11 && InputLeft())
                zeros = NextBit() ? 0 : zeros + 1;
            while (InputLeft() && !NextBit()) {
            }
        }
        endOfLines = 0;
        isWhite_ = true;
        while (InputLeft() && !TargetFull()) {
            const std::int32_t code = isWhite_ ? FindWhiteCode() : FindBlackCode();
            // Any negative code ends the line; after an invalid code, the outer loop resyncs on
            // the next end-of-line code.
            if (code < 0) {
                if (code == kEndOfLine)
                    ++endOfLines;
                break;
            }
            if (FillRun(static_cast<std::uint32_t>(code)))
                break;
            isWhite_ = !isWhite_;
        }
        // EndLine runs for complete and broken lines alike, so the next line starts on a fresh
        // output byte.
        EndLine();
    }
    Finish();
}

void TCCITTMHDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                             std::int32_t UnpackedSize) {
    Start(Source, Dest, PackedSize, UnpackedSize);
    while (InputLeft() && !TargetFull()) {
        // A zero-length run does not fill anything and only switches the colour.
        const std::int32_t code = isWhite_ ? FindWhiteCode() : FindBlackCode();
        if (code > 0 && FillRun(static_cast<std::uint32_t>(code))) {
            EndLine();
            // Lines start on a fresh input byte; word-aligned data (TIFF
            // 32771) on an even one, and so do its output lines.
            if (mask_ != 0x80)
                mask_ = 0;
            if (wordAligned_) {
                // This is the offset of the byte on which the next line starts: the consumed
                // bytes, less one when that byte is loaded but unread. With 5 bytes consumed and
                // mask_ at 0, the offset is 5, which is odd, so one input byte is skipped.
                const std::int64_t start = packedSize_ - packedLeft_ - (mask_ != 0 ? 1 : 0);
                if (start % 2 == 1) {
                    if (mask_ != 0)
                        mask_ = 0;
                    else if (packedLeft_ > 0) {
                        ++source_;
                        --packedLeft_;
                    }
                }
                // An odd output byte is skipped and stays white: bitPos_ 24 (byte 3) moves to 32.
                if ((bitPos_ >> 3) % 2 == 1)
                    bitPos_ = std::min(bitEnd_, bitPos_ + 8);
            }
        }
        // Because EndLine left isWhite_ black, this flip starts the next line white.
        isWhite_ = !isWhite_;
    }
    Finish();
}
