// The decode budget: how much memory one picture load may take.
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
#pragma once

#include <cstdint>

namespace qz {

std::uint64_t DefaultDecodeBudget();
void SetDefaultDecodeBudget(std::uint64_t bytes);

// One load's account on the current thread.
class TDecodeBudget {
public:
    TDecodeBudget();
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
