// Plain value types of the graphics layer: colours, rectangles, small sets
// and the integer scaling routine the picture readers use for progress.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace qz {

// A colour as the original platform stores it: 0x00BBGGRR (red in the low
// byte). Values with bits above 24 set are special (see clNone, clDefault).
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;     // "no colour"
constexpr TColor clDefault = 0x20000000;  // "the owner's default"

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr std::uint8_t GetRValue(TColor c) {
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t GetGValue(TColor c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t GetBValue(TColor c) {
    return static_cast<std::uint8_t>(c >> 16);
}

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A rectangle that includes its left and top edges and excludes its right and
// bottom edges, as the original's drawing rules have it.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int left, int top, int right, int bottom) {
    return TRect{left, top, right, bottom};
}

// A set of the members of an enumeration whose values are 0..31, the way the
// original's set types work: TSet<TOption>{opA, opB}, Contains, Include, +, -.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members) {
        for (E m : members)
            Include(m);
    }
    constexpr bool Contains(E m) const { return (bits_ >> static_cast<unsigned>(m)) & 1u; }
    constexpr void Include(E m) { bits_ |= 1u << static_cast<unsigned>(m); }
    constexpr void Exclude(E m) { bits_ &= ~(1u << static_cast<unsigned>(m)); }
    constexpr bool Empty() const { return bits_ == 0; }
    // The set as a bit mask, bit n for member n (the original's storage).
    constexpr std::uint32_t Bits() const { return bits_; }
    static constexpr TSet FromBits(std::uint32_t bits) {
        TSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr TSet& operator+=(TSet o) { return *this = *this + o; }
    constexpr TSet& operator-=(TSet o) { return *this = *this - o; }
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    std::uint32_t bits_ = 0;
};

// number * numerator / denominator with a 64-bit intermediate, rounded to the
// nearest integer with halves away from zero. A denominator of 0, or a result
// outside the 32-bit range, gives -1 (the original's failure value).
int MulDiv(int number, int numerator, int denominator);

}  // namespace qz
