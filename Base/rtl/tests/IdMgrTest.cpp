/*
 * Checks a manager that gives out small integer ids for object pointers. Ids count up from 1, and
 * freed ones are reused last freed first before a new one is made. Get and Free treat a bad id as
 * a failed check, while Find answers null and so suits ids that come from outside.
 */
#include <gtest/gtest.h>
#include "Base/rtl/IdMgr.h"

TEST(IdMgr, IdZeroIsNeverHandedOutAndFreedIdsComeBackLastFreedFirst) {
    CIdMgr<int> ids(4, 4);
    int objs[10];
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(i + 1, ids.Create(&objs[i]));
    EXPECT_EQ(nullptr, ids.Get(0));
    EXPECT_EQ(&objs[4], ids.Get(5));

    // Freed in the order 3, 7, 5, so they return as 5, 7, 3; only then does the manager move on to
    // 11.
    ids.Free(3);
    ids.Free(7);
    ids.Free(5);
    EXPECT_EQ(nullptr, ids.Find(7));
    int extra[4];
    EXPECT_EQ(5u, ids.Create(&extra[0]));
    EXPECT_EQ(7u, ids.Create(&extra[1]));
    EXPECT_EQ(3u, ids.Create(&extra[2]));
    EXPECT_EQ(11u, ids.Create(&extra[3]));
    EXPECT_EQ(&extra[1], ids.Get(7));
    // Ids 1 to 11 plus the slot of id 0. 12 is therefore the first id out of range, which Find is
    // asked for below.
    EXPECT_EQ(12u, ids.SlotCount());

    // Ids from outside: no failed check.
    EXPECT_EQ(nullptr, ids.Find(12));
    EXPECT_EQ(nullptr, ids.Find(0xFFFFFFFF));
}

TEST(IdMgrDeath, Misuse) {
    int x = 0;
    EXPECT_EXIT(
        {
            CIdMgr<int> ids;
            ids.Create(nullptr);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CIdMgr<int> ids;
            ids.Create(&x);
            ids.Get(2);  // out of range
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CIdMgr<int> ids;
            ids.Free(ids.Create(&x));
            ids.Get(1);  // empty slot
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CIdMgr<int> ids;
            ids.Free(ids.Create(&x));
            ids.Free(1);  // twice
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CIdMgr<int> ids;
            ids.Free(0);
        },
        testing::ExitedWithCode(1), "");
}
