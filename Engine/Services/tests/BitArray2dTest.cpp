// Two-dimensional bit arrays: bands added and grown with zeros, iteration, the missing band.
#include <gtest/gtest.h>

#include "Engine/Services/BitArray2d.h"

TEST(BitArray2d, BandsGrowTogetherAndIterateInOrder) {
    BitArray2d a;
    a.words.SetCount(5, true);
    a.words[4] = 0xABCD;
    BitArray2dAddBands(&a, 2);
    for (u32 k = 0; k < 3; ++k) ASSERT_EQ(BitArray2dGetBand(&a, k)->Count(), 5u) << k;
    EXPECT_EQ((*BitArray2dGetBand(&a, 1))[4], 0u);
    EXPECT_EQ((*BitArray2dGetBand(&a, 2))[0], 0u);
    // Asking for fewer bands than there are adds none.
    BitArray2dAddBands(&a, 1);
    EXPECT_EQ(a.next->next->next, nullptr);
    (*BitArray2dGetBand(&a, 2))[3] = 0x55;
    BitArray2dGrow(&a, 9);
    for (u32 k = 0; k < 3; ++k) {
        const Array<u32>& band = *BitArray2dGetBand(&a, k);
        ASSERT_EQ(band.Count(), 10u) << k;
        for (u32 i = 5; i < 10; ++i) EXPECT_EQ(band[i], 0u) << k << " " << i;
    }
    EXPECT_EQ(a.words[4], 0xABCDu);
    EXPECT_EQ((*BitArray2dGetBand(&a, 2))[3], 0x55u);
    // Growing to a smaller index keeps every band as it is.
    BitArray2dGrow(&a, 3);
    EXPECT_EQ(a.words.Count(), 10u);

    BitArray2d* cursor = nullptr;
    EXPECT_EQ(BitArray2dNextBand(&a, &cursor), &a.words);
    EXPECT_EQ(BitArray2dNextBand(&a, &cursor), BitArray2dGetBand(&a, 1));
    EXPECT_EQ(BitArray2dNextBand(&a, &cursor), BitArray2dGetBand(&a, 2));
    EXPECT_EQ(BitArray2dNextBand(&a, &cursor), nullptr);
}

TEST(BitArray2dDeathTest, MissingBand) {
    EXPECT_DEATH(
        {
            BitArray2d a;
            BitArray2dAddBands(&a, 1);
            BitArray2dGetBand(&a, 2);
        },
        "");
}
