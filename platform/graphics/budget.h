// The decode budget: how much memory, and how many pixels, one picture load
// may take.
//
// A picture's header declares its size, and declaring costs nothing: a file
// of a few dozen bytes can ask for gigabytes. So every reader opens a
// TDecodeBudget for the length of a load, and whatever it allocates for that
// load - the bitmap, and every buffer sized from what the file declares - is
// counted with Reserve before it is allocated. A reservation that would pass
// the limit raises EInvalidGraphic (msg::DecodeTooLarge) instead, so such a
// picture fails like any other damaged one and nothing has been allocated.
//
//     void TMyReader::LoadFromStream(TStream& s) {
//         TDecodeBudget load;                 // counting starts (or joins)
//         SetSize(w, h);                      // the bitmap counts itself
//         TBudgetReservation rows(2 * row);   // raises before allocating
//         std::vector<std::uint8_t> a(row), b(row);
//         ...
//     }                                       // counting ends
//
// The limit is process-wide (DefaultDecodeBudget: 256 MiB, 64 MiB in fuzzing
// builds); a TDecodeLimit overrides it for its thread while it lives.
// Accounts are per thread: a load nested in another on the same thread (one
// reader using another) counts against the outer one. Outside a load,
// reservations count nothing, and bitmaps are held only to BitmapSizeLimit.
//
// Buffers sized from a file are best held in a TBudgetBuffer, which reserves
// before it allocates. Sizes are computed in 64 bits before they are
// reserved; a product that could pass 2^64 goes through BytesOf, never
// wrapped into a small number.
//
// Time is bounded with memory. Memory alone would not do it: a 1-bit picture
// holds eight pixels a byte and a few bytes of runs fill millions of them,
// so a picture within the memory budget could take minutes. A load may also
// produce no more than PixelLimit() pixels, whatever their depth: one pixel
// per byte of its limit (256 Mi pixels, 16384 x 16384, by default). A bitmap
// counts its pixels with Produce when it grows during a load, a row as at
// least 32 pixels as readers also work per row (a bitmap converted to
// another depth produces none; pixels are not given back when it shrinks),
// so every reader's work, which is a bounded amount per pixel and per row
// of its bitmap, ends in seconds. Past the allowance Produce raises
// EInvalidGraphic (msg::DecodePixelsTooLarge) before the pixels are
// allocated. A decoder that does work for pixels before they reach a bitmap
// counts them itself, as it goes.
//
// Pixels alone do not bound a decoder's work either: strips, rows and
// channels may all point at the same bytes of a file, so a small file can be
// read and decoded again and again, and a run of data may make output no
// picture uses. So a load also counts its work with Work: each byte a
// decoder reads from the file (each time it reads it; eight for a decoder
// that reads it a bit at a time) and each it writes, kept or thrown away,
// and each coefficient a JPEG scan passes over. The
// allowance grows with the load's file and its bitmap: WorkPerFileByte units
// a byte of the file (from where the load starts; a load nested in another
// on the same file adds nothing) and WorkPerPixel a pixel produced, plus
// WorkBase. A sound file takes a few units a byte and a pixel; past the
// allowance Work raises EInvalidGraphic (msg::DecodeWorkTooLarge).
#pragma once

#include <cstdint>
#include <vector>

namespace qz {

class TStream;

// The work allowance's multiples (see above).
inline constexpr std::uint64_t WorkPerFileByte = 16;
inline constexpr std::uint64_t WorkPerPixel = 32;
inline constexpr std::uint64_t WorkBase = 1u << 20;

// count x size, or UINT64_MAX (which no budget holds) when the product would
// pass 2^64.
constexpr std::uint64_t BytesOf(std::uint64_t count, std::uint64_t size) {
    return size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

std::uint64_t DefaultDecodeBudget();
void SetDefaultDecodeBudget(std::uint64_t bytes);

// One load's account on the current thread.
class TDecodeBudget {
public:
    TDecodeBudget();
    // The same, for a load that reads `file` from its position on: the
    // bytes left in it grow the work allowance.
    explicit TDecodeBudget(TStream& file);
    ~TDecodeBudget();
    TDecodeBudget(const TDecodeBudget&) = delete;
    TDecodeBudget& operator=(const TDecodeBudget&) = delete;

    // Whether a load is running on this thread.
    static bool Active();
    // The limit of loads on this thread: a TDecodeLimit's, else the default.
    static std::uint64_t Limit();
    // Bytes counted in the running load (0 outside one), and what is left.
    static std::uint64_t Used();
    static std::uint64_t Available();
    // Counts `bytes` that are about to be allocated; raises EInvalidGraphic,
    // counting nothing, when they would pass the limit.
    static void Reserve(std::uint64_t bytes);
    // Gives back bytes that were counted and have been freed.
    static void Release(std::uint64_t bytes);
    // The pixels a load may produce (the limit's number of bytes), those
    // produced so far in the running load, and counting more: raises
    // EInvalidGraphic, counting nothing, past the allowance. Outside a load
    // nothing is counted.
    static std::uint64_t PixelLimit();
    static std::uint64_t Produced();
    static void Produce(std::uint64_t pixels);
    // The work a load may do now (it grows with the pixels produced), the
    // work counted so far, and counting more: Work raises EInvalidGraphic,
    // counting nothing, past the allowance; TryWork answers false instead
    // (for callers that cannot let an exception through). Outside a load
    // nothing is counted.
    static std::uint64_t WorkLimit();
    static std::uint64_t Worked();
    static void Work(std::uint64_t units);
    static bool TryWork(std::uint64_t units);
    // Work's error, for a caller whose TryWork was refused.
    [[noreturn]] static void RaisePastWork();
    // A number that identifies the running load (0: none), so that memory
    // counted in one load is not given back to another.
    static std::uint64_t Serial();
};

// One buffer's share of the running load's budget, given back when it is
// destroyed or resized (only to the load it was counted in).
class TBudgetReservation {
public:
    TBudgetReservation() = default;
    explicit TBudgetReservation(std::uint64_t bytes) { Resize(bytes); }
    ~TBudgetReservation() { Resize(0); }
    TBudgetReservation(TBudgetReservation&& other) noexcept;
    TBudgetReservation& operator=(TBudgetReservation&& other) noexcept;

    // Counts `bytes` in place of what this held; the new amount is reserved
    // before the old is given back, as both are alive while a buffer is
    // replaced. Raises like TDecodeBudget::Reserve, keeping the old amount.
    void Resize(std::uint64_t bytes);
    std::uint64_t Bytes() const { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
    std::uint64_t serial_ = 0;
};

// A buffer whose size comes from a file: what it allocates is reserved in
// the running load first (a refusal leaves it as it was), and given back
// when it is destroyed. Shrinking keeps the memory, and its reservation.
template <class T>
class TBudgetBuffer {
public:
    TBudgetBuffer() = default;
    explicit TBudgetBuffer(std::uint64_t count, const T& value = T()) { Assign(count, value); }

    // `count` copies of `value` in place of what it held.
    void Assign(std::uint64_t count, const T& value = T()) {
        Reserve(count, false);
        items_.assign(static_cast<std::size_t>(count), value);
    }
    // Keeps the first min(count, Size()) elements; new ones are `value`.
    void Resize(std::uint64_t count, const T& value = T()) {
        Reserve(count, true);
        items_.resize(static_cast<std::size_t>(count), value);
    }

    T* Data() { return items_.data(); }
    const T* Data() const { return items_.data(); }
    std::uint64_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    T& operator[](std::uint64_t i) { return items_[static_cast<std::size_t>(i)]; }
    const T& operator[](std::uint64_t i) const { return items_[static_cast<std::size_t>(i)]; }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }

private:
    // Room for `count`, allocated exactly; the old block is counted until
    // the new one replaces it when its elements are kept.
    void Reserve(std::uint64_t count, bool keep) {
        if (count <= items_.capacity())
            return;
        const std::uint64_t bytes = BytesOf(count, sizeof(T));
        if (!keep) {
            std::vector<T>().swap(items_);
            counted_.Resize(0);
        }
        counted_.Resize(bytes);
        items_.reserve(static_cast<std::size_t>(count));
    }

    TBudgetReservation counted_;
    std::vector<T> items_;
};

// The limit of loads on the current thread while it lives (tests, or a
// caller that allows one picture more than others).
class TDecodeLimit {
public:
    explicit TDecodeLimit(std::uint64_t bytes);
    ~TDecodeLimit();
    TDecodeLimit(const TDecodeLimit&) = delete;
    TDecodeLimit& operator=(const TDecodeLimit&) = delete;

private:
    bool hadLimit_;
    std::uint64_t previous_;
};

}  // namespace qz
