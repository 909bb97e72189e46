/*
 * Checks the decode memory and pixel accounting that applies while a load is in progress. A
 * TDecodeBudget scope opens a load whose counters are shared by nested scopes, TBudgetReservation
 * and TBudgetBuffer reserve bytes against it before allocating, and TBitmap reports its live pixel
 * bytes and the pixels it adds. TDecodeLimit sets the limit for the current thread over a process
 * default, and any request that would pass the limit raises EInvalidGraphic and leaves the counts
 * as they were. Outside a load nothing is counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"

namespace {

using namespace qz;

// The message names the limit, which these tests set to 4096 bytes.
constexpr const char* kTooLarge =
    "Picture is too large to decode within the 4096 bytes of memory allowed";

TEST(DecodeBudgetTest, CountsOnlyWithinALoadAndRaisesBeforeThePassingReservation) {
    const TDecodeLimit limit(4096);
    TBudgetReservation outside(1 << 20);
    // Outside a load a reservation holds nothing, however large.
    EXPECT_EQ(outside.Bytes(), 0u) << "nothing is counted outside a load";
    {
        TDecodeBudget load;
        TBudgetReservation a(3000);
        {
            TDecodeBudget nested;  // one reader using another shares the account
            TBudgetReservation b(1000);
            // 3000 + 1000, counted on the one account the nested scope shares.
            EXPECT_EQ(TDecodeBudget::Used(), 4000u);
            try {
                // 4000 + 97 = 4097 passes the limit by one.
                TBudgetReservation c(97);
                FAIL() << "over the limit";
            } catch (const EInvalidGraphic& e) {
                EXPECT_EQ(std::string(e.what()), kTooLarge);
            }
            EXPECT_EQ(TDecodeBudget::Used(), 4000u) << "a refused reservation counts nothing";
            // 4000 + 96 = 4096 is exactly the limit and allowed; the temporary is released at the
            // end of the statement.
            EXPECT_NO_THROW(TBudgetReservation(96));
        }
        // Leaving the nested scope released b's 1000.
        EXPECT_EQ(TDecodeBudget::Used(), 3000u);
        EXPECT_THROW(a.Resize(4097), EInvalidGraphic);
        EXPECT_EQ(a.Bytes(), 3000u) << "a failed resize keeps the old amount";
        a.Resize(10);
        EXPECT_EQ(TDecodeBudget::Used(), 10u);
        // The reservation outlives the load it was counted in.
        outside = std::move(a);
    }
    EXPECT_FALSE(TDecodeBudget::Active());
    TDecodeBudget next;
    EXPECT_EQ(TDecodeBudget::Used(), 0u);
    outside.Resize(0);
    // Shrinking a reservation from a finished load does not lower the new load's count.
    EXPECT_EQ(TDecodeBudget::Used(), 0u) << "memory of an earlier load is not given back to this";
}

TEST(DecodeBudgetTest, LimitsAreScopedPerThreadOverTheProcessDefault) {
    EXPECT_EQ(DefaultDecodeBudget(), 256u << 20);
    {
        const TDecodeLimit limit(100);
        EXPECT_EQ(TDecodeBudget::Limit(), 100u);
        // Another thread sees the process default, not this thread's scoped limit.
        std::thread([] { EXPECT_EQ(TDecodeBudget::Limit(), 256u << 20); }).join();
    }
    EXPECT_EQ(TDecodeBudget::Limit(), 256u << 20);
    // The process default applies when no scoped limit is set; it is restored afterwards for later
    // tests.
    SetDefaultDecodeBudget(1000);
    EXPECT_EQ(TDecodeBudget::Limit(), 1000u);
    SetDefaultDecodeBudget(256u << 20);
}

TEST(DecodeBudgetTest, ABitmapCountsItsLivePixels) {
    const TDecodeLimit limit(4096);
    TDecodeBudget load;
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    // 64 * 32 pixels at 8 bits.
    b.SetSize(64, 32);  // 2048 bytes
    EXPECT_EQ(TDecodeBudget::Used(), 2048u);
    b.SetSize(64, 16);  // both alive while resizing: 3072, then 1024
    EXPECT_EQ(TDecodeBudget::Used(), 1024u);
    // 64 * 16 * 4 = 4096 for the new pixels plus the 1024 still held is 5120, over 4096.
    EXPECT_THROW(b.SetPixelFormat(pf32bit), EInvalidGraphic) << "4096 more while 1024 are held";
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(TDecodeBudget::Used(), 1024u);
    TBitmap copy;
    copy.Assign(&b);
    EXPECT_EQ(TDecodeBudget::Used(), 2048u);
    try {
        // 4096 new bytes plus 1024 held here and 1024 held by the copy pass the limit.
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

TEST(DecodeBudgetTest, ALoadProducesAtMostAPixelPerByteOfItsLimit) {
    const TDecodeLimit limit(4096);
    // Outside a load Produce counts nothing.
    TDecodeBudget::Produce(1 << 20);
    EXPECT_EQ(TDecodeBudget::Produced(), 0u) << "nothing is counted outside a load";
    TDecodeBudget load;
    // The pixel allowance equals the byte limit: one pixel per byte.
    EXPECT_EQ(TDecodeBudget::PixelLimit(), 4096u);
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(64, 32);
    // 64 * 32 = 2048 pixels even at 1 bit each.
    EXPECT_EQ(TDecodeBudget::Produced(), 2048u);
    b.SetSize(64, 16);
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(TDecodeBudget::Produced(), 2048u) << "shrinking and converting produce nothing";
    b.SetSize(64, 48);
    // From 64 x 16 to 64 x 48 adds 64 * 32 = 2048 pixels, reaching 4096.
    EXPECT_EQ(TDecodeBudget::Produced(), 4096u) << "growing produces the pixels added";
    try {
        TDecodeBudget::Produce(1);
        FAIL() << "past the allowance";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Picture is too large to decode within the 4096 pixels allowed");
    }
    EXPECT_EQ(TDecodeBudget::Produced(), 4096u) << "a refusal counts nothing";
}

TEST(DecodeBudgetTest, ARowCountsAsAtLeastThirtyTwoPixels) {
    const TDecodeLimit limit(4096);
    TDecodeBudget load;
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(1, 128);
    // Each 1-pixel row counts as 32, so 128 rows make 4096.
    EXPECT_EQ(TDecodeBudget::Produced(), 4096u);
    // 129 rows would make 4128.
    EXPECT_THROW(b.SetSize(1, 129), EInvalidGraphic);
    EXPECT_EQ(b.Height(), 128);
}

TEST(DecodeBudgetTest, ABudgetBufferReservesBeforeItAllocates) {
    // The product saturates at UINT64_MAX instead of wrapping.
    EXPECT_EQ(BytesOf(UINT64_MAX / 2, 4), UINT64_MAX);
    EXPECT_EQ(BytesOf(1000, 4), 4000u);
    const TDecodeLimit limit(4096);
    TDecodeBudget load;
    TBudgetBuffer<std::uint32_t> words(500, 7);
    EXPECT_EQ(TDecodeBudget::Used(), 2000u);
    // The new 2400 bytes are reserved while the old 2000 are still held: 4400 is over 4096.
    EXPECT_THROW(words.Resize(600), EInvalidGraphic) << "2400 more while 2000 are held";
    EXPECT_EQ(words.Size(), 500u);
    EXPECT_EQ(words[499], 7u);
    words.Resize(100);
    EXPECT_EQ(TDecodeBudget::Used(), 2000u) << "shrinking keeps the memory";
    words.Assign(1000, 1);
    // The old 2000 are released before 4000 are reserved; holding both would pass 4096.
    EXPECT_EQ(TDecodeBudget::Used(), 4000u) << "what is not kept is given back first";
    // UINT64_MAX / 4 elements of 8 bytes saturate BytesOf, so the reservation is refused before
    // anything is allocated.
    EXPECT_THROW(TBudgetBuffer<std::uint64_t>(UINT64_MAX / 4), EInvalidGraphic);
}

}  // namespace
