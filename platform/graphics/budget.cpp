/*
 * Keeps one decode account per thread and checks memory, pixel and work requests against it. The
 * outermost TDecodeBudget opens the account and nested ones join it through a depth count. Reserve
 * and Produce raise EInvalidGraphic past their limits and TryWork answers false; outside a load
 * all three count nothing. Each outermost load takes a fresh serial from a process-wide counter,
 * and TBudgetReservation uses it so that bytes are given back only to the load they were counted
 * in. TDecodeLimit swaps the thread's limit in and puts the old one back when it is destroyed.
 */
#include "platform/graphics/budget.h"

#include <atomic>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::uint64_t kDefaultBudget = 64ull << 20;
#else
constexpr std::uint64_t kDefaultBudget = 256ull << 20;
#endif

// Read on every Limit call of a thread with no TDecodeLimit in force, so a change reaches loads
// that are already running.
std::atomic<std::uint64_t> g_defaultBudget{kDefaultBudget};
// Serials start at 1, so 0 can mean no load; the atomic increment keeps loads on different threads
// from sharing one.
std::atomic<std::uint64_t> g_lastSerial{0};

// The running load of one thread. The counters are reset when depth leaves and returns to 0;
// hasLimit and limit belong to TDecodeLimit and outlive loads.
struct Account {
    int depth = 0;
    std::uint64_t serial = 0;
    std::uint64_t used = 0;
    std::uint64_t produced = 0;
    std::uint64_t fileBytes = 0;  // the largest file a load of it reads
    std::uint64_t worked = 0;
    bool hasLimit = false;
    std::uint64_t limit = 0;
};

thread_local Account t_account;

}  // namespace

std::uint64_t DefaultDecodeBudget() {
    return g_defaultBudget.load();
}

void SetDefaultDecodeBudget(std::uint64_t bytes) {
    g_defaultBudget.store(bytes);
}

TDecodeBudget::TDecodeBudget() {
    Account& a = t_account;
    // Only the outermost load starts a fresh account; inner ones add to it.
    if (a.depth++ == 0) {
        a.serial = ++g_lastSerial;
        a.used = 0;
        a.produced = 0;
        a.fileBytes = 0;
        a.worked = 0;
    }
}

TDecodeBudget::TDecodeBudget(TStream& file) : TDecodeBudget() {
    // A stream at or past its end gives zero or less here and adds nothing; the largest remainder
    // seen in the load is kept, not a sum.
    const std::int64_t left = file.Size() - file.Position();
    // Loads nested on one file see less of it, not more.
    if (left > 0 && static_cast<std::uint64_t>(left) > t_account.fileBytes)
        t_account.fileBytes = static_cast<std::uint64_t>(left);
}

TDecodeBudget::~TDecodeBudget() {
    Account& a = t_account;
    // Leaving the outermost load clears every counter, so the next load on this thread starts at
    // zero even if a reservation was never released.
    if (--a.depth == 0) {
        a.serial = 0;
        a.used = 0;
        a.produced = 0;
        a.fileBytes = 0;
        a.worked = 0;
    }
}

bool TDecodeBudget::Active() {
    return t_account.depth > 0;
}

std::uint64_t TDecodeBudget::Limit() {
    return t_account.hasLimit ? t_account.limit : DefaultDecodeBudget();
}

std::uint64_t TDecodeBudget::Used() {
    return t_account.used;
}

std::uint64_t TDecodeBudget::Available() {
    const std::uint64_t limit = Limit();
    // Used can be above the limit after a TDecodeLimit lowers it; the answer is then 0 rather than
    // a wrapped value.
    return t_account.used < limit ? limit - t_account.used : 0;
}

void TDecodeBudget::Reserve(std::uint64_t bytes) {
    if (!Active())
        return;
    // Compared with what is left instead of adding to used, so a huge request such as BytesOf's
    // UINT64_MAX cannot wrap past the check.
    if (bytes > Available())
        throw EInvalidGraphic(Format(msg::DecodeTooLarge, {Limit()}));
    t_account.used += bytes;
}

std::uint64_t TDecodeBudget::PixelLimit() {
    return Limit();
}

std::uint64_t TDecodeBudget::Produced() {
    return t_account.produced;
}

void TDecodeBudget::Produce(std::uint64_t pixels) {
    if (!Active())
        return;
    Account& a = t_account;
    const std::uint64_t limit = PixelLimit();
    // Written as a subtraction for the same reason. Example: limit 100, produced 90, pixels 11
    // gives 11 > 10, so it raises and produced stays 90.
    if (a.produced > limit || pixels > limit - a.produced)
        throw EInvalidGraphic(Format(msg::DecodePixelsTooLarge, {limit}));
    a.produced += pixels;
}

std::uint64_t TDecodeBudget::WorkLimit() {
    const Account& a = t_account;
    // Example with the default multiples: a 1000-byte file and 4096 pixels give 16000 + 131072 +
    // 1048576 = 1195648 units.
    const std::uint64_t file = BytesOf(a.fileBytes, WorkPerFileByte);
    const std::uint64_t pixels = BytesOf(a.produced, WorkPerPixel);
    const std::uint64_t sum = file + pixels;
    // Both terms saturate in BytesOf; the first test catches their sum wrapping and the second the
    // addition of WorkBase, so the limit saturates instead of turning small.
    return sum < file || sum > UINT64_MAX - WorkBase ? UINT64_MAX : sum + WorkBase;
}

std::uint64_t TDecodeBudget::Worked() {
    return t_account.worked;
}

bool TDecodeBudget::TryWork(std::uint64_t units) {
    if (!Active())
        return true;
    Account& a = t_account;
    // Read afresh on each call, because the allowance grows as pixels are produced.
    const std::uint64_t limit = WorkLimit();
    if (a.worked > limit || units > limit - a.worked)
        return false;
    a.worked += units;
    return true;
}

void TDecodeBudget::Work(std::uint64_t units) {
    if (!TryWork(units))
        RaisePastWork();
}

void TDecodeBudget::RaisePastWork() {
    throw EInvalidGraphic(Format(msg::DecodeWorkTooLarge, {WorkLimit()}));
}

void TDecodeBudget::Release(std::uint64_t bytes) {
    Account& a = t_account;
    // Gives back at most what is counted, so releasing more than was reserved leaves used at 0
    // instead of wrapping.
    a.used -= bytes < a.used ? bytes : a.used;
}

std::uint64_t TDecodeBudget::Serial() {
    return t_account.serial;
}

TBudgetReservation::TBudgetReservation(TBudgetReservation&& other) noexcept
    : bytes_(other.bytes_), serial_(other.serial_) {
    other.bytes_ = 0;
    other.serial_ = 0;
}

TBudgetReservation& TBudgetReservation::operator=(TBudgetReservation&& other) noexcept {
    if (this != &other) {
        // What this held is given back first, to the load it was counted in.
        Resize(0);
        bytes_ = other.bytes_;
        serial_ = other.serial_;
        other.bytes_ = 0;
        other.serial_ = 0;
    }
    return *this;
}

void TBudgetReservation::Resize(std::uint64_t bytes) {
    const std::uint64_t serial = TDecodeBudget::Serial();
    // Reserve comes first: if it raises, bytes_ and serial_ are unchanged and the old amount stays
    // counted.
    if (serial != 0)
        TDecodeBudget::Reserve(bytes);
    // The old amount is given back only when it was counted in the running load; one left from an
    // earlier load on this thread, whose counters were already reset, releases nothing.
    if (serial_ != 0 && serial_ == serial)
        TDecodeBudget::Release(bytes_);
    // Outside a load nothing was reserved, so nothing is held, and a zero amount keeps no serial.
    bytes_ = serial != 0 ? bytes : 0;
    serial_ = bytes_ != 0 ? serial : 0;
}

TDecodeLimit::TDecodeLimit(std::uint64_t bytes)
    : hadLimit_(t_account.hasLimit), previous_(t_account.limit) {
    t_account.hasLimit = true;
    t_account.limit = bytes;
}

TDecodeLimit::~TDecodeLimit() {
    t_account.hasLimit = hadLimit_;
    t_account.limit = previous_;
}

}  // namespace qz
