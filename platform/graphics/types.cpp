/*
 * Computes number * numerator / denominator with a 64-bit product, so no int product overflows
 * before the divide; the magnitude is rounded and the sign is put back afterwards.
 */
#include "platform/graphics/types.h"

#include <cstdlib>
#include <limits>

namespace qz {

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    // Round the magnitude, then restore the sign: halves go away from zero.
    const bool negative = (product < 0) != (denominator < 0);
    const std::uint64_t p =
        product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t d =
        denominator < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(denominator))
                        : static_cast<std::uint64_t>(denominator);
    // Adding half the divisor rounds halves up in magnitude: 7 * 1 / 2 gives p = 7, d = 2, q = (7
    // + 1) / 2 = 4, and -7 * 1 / 2 gives -4.
    const std::uint64_t q = (p + d / 2) / d;
    // A negative result may reach one past INT_MAX in magnitude, because INT_MIN is still a valid
    // int.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1
                 : static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (q > limit)
        return -1;
    return negative ? static_cast<int>(-static_cast<std::int64_t>(q)) : static_cast<int>(q);
}

}  // namespace qz
