#include <gtest/gtest.h>

#include "Text/ConstManifest.h"

TEST(ConstManifest, ListsAreAscendingWithTheirCounts) {
    const u32 counts[3] = {4710, 3649, 109};
    for (u32 list = 0; list < 3; ++list) {
        u32 count = 0;
        const u32* ids = ConstManifestGetList(list, &count);
        ASSERT_EQ(counts[list], count);
        for (u32 i = 1; i < count; ++i) ASSERT_LT(ids[i - 1], ids[i]) << list << " " << i;
        EXPECT_NE(0u, ids[0]);
    }
    EXPECT_EQ(379384u, ConstManifestGetStamp());
}

TEST(ConstManifestDeathTest, ListAboveTwoIsAFailedCheck) {
    u32 count;
    EXPECT_EXIT(ConstManifestGetList(3, &count), testing::ExitedWithCode(1), "");
}
