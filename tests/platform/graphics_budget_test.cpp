#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"

namespace {

using namespace qz;

constexpr const char* kTooLarge =
    "Picture is too large to decode within the 4096 bytes of memory allowed";

TEST(DecodeBudgetTest, CountsOnlyWithinALoadAndRaisesBeforeThePassingReservation) {
    const TDecodeLimit limit(4096);
    TBudgetReservation outside(1 << 20);
    EXPECT_EQ(outside.Bytes(), 0u) << "nothing is counted outside a load";
    {
        TDecodeBudget load;
        TBudgetReservation a(3000);
        {
            TDecodeBudget nested;  // one reader using another shares the account
            TBudgetReservation b(1000);
            EXPECT_EQ(TDecodeBudget::Used(), 4000u);
            try {
                TBudgetReservation c(97);
                FAIL() << "over the limit";
            } catch (const EInvalidGraphic& e) {
                EXPECT_EQ(std::string(e.what()), kTooLarge);
            }
            EXPECT_EQ(TDecodeBudget::Used(), 4000u) << "a refused reservation counts nothing";
            EXPECT_NO_THROW(TBudgetReservation(96));
        }
        EXPECT_EQ(TDecodeBudget::Used(), 3000u);
        EXPECT_THROW(a.Resize(4097), EInvalidGraphic);
        EXPECT_EQ(a.Bytes(), 3000u) << "a failed resize keeps the old amount";
        a.Resize(10);
        EXPECT_EQ(TDecodeBudget::Used(), 10u);
        outside = std::move(a);
    }
    EXPECT_FALSE(TDecodeBudget::Active());
    TDecodeBudget next;
    EXPECT_EQ(TDecodeBudget::Used(), 0u);
    outside.Resize(0);
    EXPECT_EQ(TDecodeBudget::Used(), 0u) << "memory of an earlier load is not given back to this";
}

TEST(DecodeBudgetTest, LimitsAreScopedPerThreadOverTheProcessDefault) {
    EXPECT_EQ(DefaultDecodeBudget(), 256u << 20);
    {
        const TDecodeLimit limit(100);
        EXPECT_EQ(TDecodeBudget::Limit(), 100u);
        std::thread([] { EXPECT_EQ(TDecodeBudget::Limit(), 256u << 20); }).join();
    }
    EXPECT_EQ(TDecodeBudget::Limit(), 256u << 20);
    SetDefaultDecodeBudget(1000);
    EXPECT_EQ(TDecodeBudget::Limit(), 1000u);
    SetDefaultDecodeBudget(256u << 20);
}

TEST(DecodeBudgetTest, ABitmapCountsItsLivePixels) {
    const TDecodeLimit limit(4096);
    TDecodeBudget load;
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(64, 32);  // 2048 bytes
    EXPECT_EQ(TDecodeBudget::Used(), 2048u);
    b.SetSize(64, 16);  // both alive while resizing: 3072, then 1024
    EXPECT_EQ(TDecodeBudget::Used(), 1024u);
    EXPECT_THROW(b.SetPixelFormat(pf32bit), EInvalidGraphic) << "4096 more while 1024 are held";
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(TDecodeBudget::Used(), 1024u);
    TBitmap copy;
    copy.Assign(&b);
    EXPECT_EQ(TDecodeBudget::Used(), 2048u);
    try {
        b.SetSize(64, 64);
        FAIL() << "over the limit";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()), kTooLarge);
    }
    EXPECT_EQ(b.Height(), 16);
    b.Clear();
    copy.Clear();
    EXPECT_EQ(TDecodeBudget::Used(), 0u);
}

}  // namespace
