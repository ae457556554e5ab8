/*
 * Checks the tables for the world map, credits, costumes, guilds, effects, composites and music.
 * Two kinds of lookup are kept apart: the Get functions tried in the death test end the program on
 * a bad index, while the Find functions answer 0 or null. Other lookups fall back to a shared
 * value. Where a function returns results through pointers, several tests preset the variables to
 * values the table would not give, so a missing write is noticed.
 */
#include <gtest/gtest.h>

#include "Text/ConstApi.h"

TEST(ConstWorld, RecordsAndTiles) {
    const ConstWorld* w = ConstWorldGet(0);
    const u32 want[12] = {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216};
    const u32 got[12] = {w->word0, w->columns0, w->rows0, w->columns1, w->rows1, w->tileSize,
                         w->columns2, w->rows2, w->boundsLeft, w->boundsTop, w->boundsRight, w->boundsBottom};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(want[i], got[i]) << i;

    EXPECT_EQ(0u, ConstWorldMapGetTile0(7, 0, 0));
    EXPECT_EQ(0u, ConstWorldMapGetTile2(7, 3, 3));
    EXPECT_NE(0u, ConstWorldMapGetTile0(0, 15, 31));
    // Two mirrored cells must differ, which would fail if column and row were swapped or ignored.
    EXPECT_NE(ConstWorldMapGetTile0(0, 1, 0), ConstWorldMapGetTile0(0, 0, 1));
    // Table sizes by world and level.
    const u32 sizes[3][7] = {{512, 32, 192, 32, 192, 32, 128}, {32, 2, 12, 8, 12, 8, 8}, {8, 2, 4, 2, 4, 2, 8}};
    // World 7 is left out because it has grid sizes but no images. For world 1 the three sizes are
    // 4 * 8 = 32, 1 * 2 = 2 and 1 * 2 = 2.
    for (u32 world = 0; world < 7; ++world) {
        const ConstWorld* r = ConstWorldGet(world);
        EXPECT_EQ(sizes[0][world], r->columns0 * r->rows0);
        EXPECT_EQ(sizes[1][world], r->columns1 * r->rows1);
        EXPECT_EQ(sizes[2][world], r->columns2 * r->rows2);
        // The last cell of the middle grid must be the same through both lookups; Find takes the
        // level as its first argument.
        EXPECT_EQ(ConstWorldMapGetTile1(world, r->columns1 - 1, r->rows1 - 1),
                  ConstWorldMapFindTile(1, world, r->columns1 - 1, r->rows1 - 1));
        // Coordinates from outside answer none.
        EXPECT_EQ(0u, ConstWorldMapFindTile(0, world, r->columns0, 0));
        EXPECT_EQ(0u, ConstWorldMapFindTile(2, world, 0, r->rows2));
    }
    EXPECT_EQ(0u, ConstWorldMapFindTile(0, 8, 0, 0));
    EXPECT_EQ(0u, ConstWorldMapFindTile(3, 0, 0, 0));
    // A cell number worked out in u32 from these coordinates would wrap round and could land
    // inside the table, so column and row must themselves be refused.
    EXPECT_EQ(0u, ConstWorldMapFindTile(0, 0, 0xFFFFFFFF, 0xFFFFFFFF));
}

// The eight worlds of the world map: canvas, image grids and bounds; row 7 has no images.
TEST(ConstWorld, TheEightRowsOfTheWorldMap) {
    const u32 rows[8][12] = {
        {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},    {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440},
        {2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},    {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
        {3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},    {3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960},
        {4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072},     {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
    };
    for (u32 world = 0; world < 8; ++world) {
        const ConstWorld* w = ConstWorldGet(world);
        const u32 got[12] = {w->word0,   w->columns0, w->rows0,       w->columns1,  w->rows1,        w->tileSize,
                             w->columns2, w->rows2,   w->boundsLeft, w->boundsTop, w->boundsRight, w->boundsBottom};
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rows[world][i], got[i]) << world << " " << i;
        // A base texel is 8 world-map units: 512 texels on the wide worlds, 256 on the small ones.
        const u32 s = w->columns0 * 512 / 8 / w->columns2;
        // World 0 gives 16 * 512 / 8 / 2 = 512 and world 1 gives 4 * 512 / 8 / 1 = 256. World 6
        // also has two columns but half the width, so 8 * 512 / 8 / 2 = 256.
        EXPECT_EQ(world == 0 || world == 2 || world == 4 || world == 7 ? 512u : 256u, s) << world;
    }
    EXPECT_EQ(0u, ConstWorldMapGetTile0(7, 15, 31));
    EXPECT_EQ(0u, ConstWorldMapGetTile1(7, 3, 7));
    EXPECT_EQ(0u, ConstWorldMapGetTile2(7, 1, 3));
    EXPECT_NE(0u, ConstWorldMapGetTile0(2, 15, 11));
}

TEST(ConstWorld, CreditsFindNext) {
    // The cursor starts at 0 and is moved on by ConstFeatFindNext, so one search must keep passing
    // the same variable until it gets null.
    u32 cursor = 0, n = 0;
    const ConstCredit* first = ConstFeatFindNext(3, &cursor);
    ASSERT_NE(nullptr, first);
    for (const ConstCredit* c = first; c; c = ConstFeatFindNext(3, &cursor), ++n) EXPECT_EQ(3u, c->key);
    EXPECT_GT(n, 1u);
    // Setting the cursor back to 0 starts the search again and gives the same first record.
    EXPECT_TRUE(first == ConstFeatFindNext(3, &(cursor = 0)));
    EXPECT_EQ(nullptr, ConstFeatFindNext(0xFFFFFF, &(cursor = 0)));
    // Sorted credits: the record before the first of a key has a smaller key.
    EXPECT_LT((first - 1)->key, 3u);
}

TEST(ConstWorld, FeatIndexIsStable) {
    const ConstFeat* const* index = ConstFeatIndexByValue();
    // Records with equal values keep the order of their index, so the result does not depend on
    // the sorting method.
    for (u32 i = 1; i < CONST_FEAT_COUNT; ++i)
        EXPECT_TRUE(index[i - 1]->value < index[i]->value ||
                    (index[i - 1]->value == index[i]->value && index[i - 1]->index < index[i]->index));
}

TEST(ConstWorld, CostumesAndFallbacks) {
    for (u32 p = 0; p <= 10; ++p) {
        for (u32 c = 1; c <= CONST_COSTUME_COUNT; ++c) {
            const u32 key = ConstCostumeGetPart(c, 0, p);
            const u32 found = ConstCostumeFind(key, p);
            // Costumes are numbered from 1 and 0 means not found. The test must stop on 0, since
            // ConstCostumeGetPart ends the program for costume 0.
            ASSERT_NE(0u, found);
            EXPECT_EQ(key, ConstCostumeGetPart(found, 0, p));
            EXPECT_LE(found, c);  // the first match wins
        }
        for (u32 e = 1; e <= CONST_COSTUME2_COUNT; ++e) {
            const u32 found = ConstCostumeFindSecond(ConstCostumeGetKey2(e, p), p);
            ASSERT_NE(0u, found);
            // Several entries may share a key, so the keys are compared and not the entry numbers.
            EXPECT_EQ(ConstCostumeGetKey2(e, p), ConstCostumeGetKey2(found, p));
        }
    }
    // Profession 10's words are the next costume's first words.
    EXPECT_EQ(ConstCostumeGetPart(2, 0, 0), ConstCostumeGetPart(1, 0, 10));
    EXPECT_EQ(ConstCostumeGetKey2(2, 0), ConstCostumeGetKey2(1, 10));
    EXPECT_EQ(0u, ConstCostumeFind(0xDEADBEEF, 3));
    EXPECT_EQ(0u, ConstCostumeFindSecond(0xDEADBEEF, 3));
    // The key does exist for profession 0, so the answer 0 comes from profession 11 being out of
    // range.
    EXPECT_EQ(0u, ConstCostumeFind(ConstCostumeGetPart(1, 0, 0), 11));
    EXPECT_EQ(0u, ConstCostumeFindSecond(ConstCostumeGetKey2(1, 0), 0xFFFFFFFF));

    // Index 174 equals the count, one past the last emblem, and gets the file of emblem 0.
    EXPECT_EQ(ConstEmblemGetFileId(0), ConstEmblemGetFileId(174));
    EXPECT_EQ(174u, ConstEmblemGetCount());
    EXPECT_EQ(ConstGuildGetPattern(0), ConstGuildGetPattern(9));
    EXPECT_NE(ConstGuildGetColour(31), ConstGuildGetColour(32));
    // From 32 on the colour is one fixed fallback, which differs from the last colour of the
    // table.
    EXPECT_EQ(ConstGuildGetColour(32), ConstGuildGetColour(1000));
    // Starting from 7 shows that the call really writes 0 for service 14.
    u32 value = 7;
    ConstGuildGetService(14, &value);
    EXPECT_EQ(0u, value);
    // Events without a text of their own, here 0, 25 and 103, share text 100267, while 24 still
    // has its own.
    const u32 events[][2] = {{100, 2697}, {101, 2698}, {102, 31743}, {0, 100267}, {25, 100267}, {103, 100267}};
    for (const auto& e : events) EXPECT_EQ(e[1], ConstObserveGetEventText(e[0]));
    EXPECT_NE(100267u, ConstObserveGetEventText(24));
}

TEST(ConstWorld, EffectsAurasAndComposites) {
    u32 alternatives = 0;
    for (u32 i = 0; i < CONST_EFFECT_COUNT; ++i) {
        const ConstEffect* e = ConstEffectGet(i);
        ASSERT_EQ(i, e->index);
        if (e->altModelFileId) {
            ++alternatives;
            // The other model is used from level 5 up, and level 4 still gets the normal one.
            // Without another model, level 5 gets the normal one too.
            EXPECT_EQ(e->altModelFileId, ConstEffectGetModel(e, 5));
            EXPECT_EQ(e->altModelFileId, ConstEffectGetModel(e, 6));
            EXPECT_EQ(e->modelFileId, ConstEffectGetModel(e, 4));
        } else {
            EXPECT_EQ(e->modelFileId, ConstEffectGetModel(e, 5));
        }
    }
    EXPECT_EQ(6u, alternatives);
    EXPECT_EQ(nullptr, ConstEffectFind(CONST_EFFECT_NONE));
    EXPECT_EQ(nullptr, ConstAuraFind(44));
    EXPECT_NE(nullptr, ConstAuraFind(43));

    for (u32 p = 0; p <= 10; ++p) {
        for (u32 part = 0; part < 6; ++part) {
            for (u32 col = 0; col < 8; ++col) {
                u32 count = 99;
                const ConstRect* r = ConstCompositeGetRects(p, 1, part, col, &count);
                // The count must be known to be small before the loop below uses it to read the
                // rectangles.
                ASSERT_LT(count, 3u);
                for (u32 k = 0; k < count; ++k) {
                    // Left edges lie on multiples of 128, and a rectangle is never empty in width.
                    EXPECT_EQ(0u, r[k].left % 128);
                    EXPECT_LT(r[k].left, r[k].right);
                }
            }
        }
    }
}

TEST(ConstWorld, MusicTracksAreTheInstanceMusicOfMode4AndTheLastAmbient) {
    struct Row {
        u32 index, mode, id;
    } rows[] = {
        {0, 4, 0x3060A72D}, {2, 4, 0xDEC204ED}, {11, 4, 0xF87CE8BA}, {21, 4, 0x5443E1CD}, {22, 0, 0x3000074B},
    };
    for (const Row& r : rows) {
        u32 mode = 99, id = 99;
        ConstMusicGet(r.index, &mode, &id);
        EXPECT_EQ(r.mode, mode) << r.index;
        EXPECT_EQ(r.id, id) << r.index;
    }
    for (u32 i = 0; i < CONST_MUSIC_COUNT; ++i) {
        u32 mode = 0, id = 0;
        ConstMusicGet(i, &mode, &id);
        // All entries but the last have mode 4; the last one has mode 0.
        EXPECT_EQ(i + 1 < CONST_MUSIC_COUNT ? 4u : 0u, mode) << i;
        EXPECT_NE(0u, id) << i;
    }
}

TEST(ConstWorldDeathTest, BoundsAreFailedChecks) {
    EXPECT_EXIT(ConstWorldGet(8), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstWorldMapGetTile0(8, 0, 0), testing::ExitedWithCode(1), "");
    // World 0 has columns 0 to 15, so 16 is the first one outside.
    EXPECT_EXIT(ConstWorldMapGetTile0(0, 16, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstEffectGet(2077), testing::ExitedWithCode(1), "");
    u32 mode, id;
    EXPECT_EXIT(ConstMusicGet(CONST_MUSIC_COUNT, &mode, &id), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstCostumeGetPart(0, 0, 0), testing::ExitedWithCode(1), "");
    u32 count;
    // The count pointer is required: passing null is a failed check even when the other arguments
    // are in range.
    EXPECT_EXIT(ConstCompositeGetRects(0, 0, 0, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstCompositeGetRects(11, 0, 0, 0, &count), testing::ExitedWithCode(1), "");
}
