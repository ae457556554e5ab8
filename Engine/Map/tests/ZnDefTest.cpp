// Zone definitions: layer levels and fade starts, ids, the one-block layout, and the level-0 model
// names the clusters are built from.
#include <gtest/gtest.h>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/tests/support/ZnTestBuild.h"

namespace {

// Checks how zone definitions are built and looked up. The first two tests feed tables of cases to
// the pure functions that pick a layer's level and fade start. The others share a fixture that
// owns one definition table: they create definitions in it, look them up by id or name, and move
// reference counts to steer what a purge or a used-only walk sees. References a test takes must be
// given back before the fixture destroys the table, because destroying it with a held definition
// fails a check.
struct LevelCase {
    float radiusSelf;
    u32 level;
};

TEST(ZnDefTest, LayerLevelIsTheFirstWhoseTenthOfTheCellExceedsTheRadius) {
    // The pairs straddle the thresholds: 9.5 stays at level 0 while exactly 9.6 moves to 1, so the
    // comparison is strict. From 76.8 up the answer stays 4, the last level, and a negative radius
    // gives 0.
    const LevelCase cases[] = {{0.0f, 0},  {9.5f, 0},  {9.6f, 1},   {19.1f, 1},  {19.2f, 2},
                               {38.4f, 3}, {76.8f, 4}, {153.6f, 4}, {200.0f, 4}, {-1.0f, 0}};
    for (const LevelCase& c : cases) EXPECT_EQ(ZnLayerLevel(c.radiusSelf), c.level) << c.radiusSelf;
}

struct FadeCase {
    u32 level, fadeband;
    float fadeStart;
};

TEST(ZnDefTest, FadeStartIsTheLevelDistanceLessTheBandButNotBelowHalf) {
    // At level 0 the floor is 960, half of a distance of 1920. The narrow band leaves 1420 and is
    // kept, while medium and wide both end at the floor. The unknown band 7 gives the same result
    // as medium.
    const FadeCase cases[] = {
        {2, ZN_FADEBAND_MEDIUM, 6296.0f},  {0, ZN_FADEBAND_WIDE, 960.0f},   {2, 7, 6296.0f},
        {0, ZN_FADEBAND_NARROW, 1420.0f},  {1, ZN_FADEBAND_WIDE, 2416.0f},  {4, ZN_FADEBAND_WIDE, 13360.0f},
        {3, ZN_FADEBAND_NARROW, 11788.0f}, {0, ZN_FADEBAND_MEDIUM, 960.0f},
    };
    for (const FadeCase& c : cases)
        EXPECT_EQ(ZnLayerFadeStart(c.level, c.fadeband), c.fadeStart) << c.level << " " << c.fadeband;
}

class ZnDefTableTest : public testing::Test {
protected:
    ZnDefTableTest() { ZnDefTableInit(&m_table); }
    ~ZnDefTableTest() override { ZnDefTableDestroy(&m_table); }
    ZnDefTable m_table;
};

TEST_F(ZnDefTableTest, IdZeroTakesTheLastFreedIdElseTheArrayLength) {
    // Slot 0 exists from the start, so id 0 is free to mean "choose one for me".
    EXPECT_EQ(m_table.defs.Count(), 1u);
    for (u32 id : {3u, 7u, 9u}) ASSERT_NE(ZnTestSimpleDef(id, 5).Create(&m_table), nullptr);
    // References on 3 and 9 carry them through the purge. Only 7 is dropped, and its id becomes
    // the one to reuse.
    ZnDefAddRef(ZnDefFind(&m_table, 3));
    ZnDefAddRef(ZnDefFind(&m_table, 9));
    ZnDefPurge(&m_table);
    EXPECT_EQ(ZnDefFind(&m_table, 7), nullptr);
    EXPECT_EQ(m_table.purged, 1u);
    EXPECT_EQ(ZnTestSimpleDef(0, 5).Create(&m_table)->id, 7u);
    // No free id left: the array's length.
    EXPECT_EQ(ZnTestSimpleDef(0, 5).Create(&m_table)->id, 10u);
    // The array was 10 long after id 9; handing out 10 grew it, so the next id is 11.
    EXPECT_EQ(ZnTestSimpleDef(0, 5).Create(&m_table)->id, 11u);
    ZnDefRelease(ZnDefFind(&m_table, 3));
    ZnDefRelease(ZnDefFind(&m_table, 9));
}

TEST_F(ZnDefTableTest, AnIdTakenByHandIsNoLongerFree) {
    ZnTestSimpleDef(4, 5).Create(&m_table);
    ZnDefPurge(&m_table);
    ZnTestSimpleDef(4, 5).Create(&m_table);
    // Id 4 is in use again: id 0 must not hand it out a second time.
    EXPECT_EQ(ZnTestSimpleDef(0, 5).Create(&m_table)->id, 5u);
}

TEST_F(ZnDefTableTest, IdsAboveTheLimitAreRefusedWithoutGrowingTheArray) {
    LogCapture log;
    EXPECT_EQ(ZnTestSimpleDef(65536, 5).Create(&m_table), nullptr);
    EXPECT_EQ(ZnTestSimpleDef(0xFFFFFFFF, 5).Create(&m_table), nullptr);
    EXPECT_EQ(m_table.defs.Count(), 1u);
    EXPECT_NE(log.All(), u"");
    // The largest accepted id is 65535. The array is indexed by id, so this one definition
    // stretches it to 65536 entries.
    ASSERT_NE(ZnTestSimpleDef(65535, 5).Create(&m_table), nullptr);
    EXPECT_EQ(m_table.defs.Count(), 65536u);
}

TEST_F(ZnDefTableTest, DefinitionsWithoutModelsWarnAndAreCreated) {
    LogCapture log;
    ZnTestDef empty;
    empty.id = 5;
    EXPECT_NE(empty.Create(&m_table), nullptr);
    // Without a name the warning identifies the definition by its id. Take also empties the
    // capture, so the next check sees only its own message.
    EXPECT_EQ(log.Take(), u"1 Zones: Zone id #5 has zero models\n");
    ZnTestDef named;
    named.id = 6;
    named.name = u"meadow";
    named.layers.push_back(ZnTestLayer{});
    EXPECT_NE(named.Create(&m_table), nullptr);
    EXPECT_EQ(log.Take(), u"1 Zones: Zone definition meadow has zero models\n");
    EXPECT_EQ(ZnDefFind(&m_table, 6)->layers[0].modelCount, 0u);
}

TEST_F(ZnDefTableTest, LayersPointAtTheirOwnSlicesOfTheSlots) {
    ZnTestDef d;
    d.id = 2;
    d.name = u"Field";
    ZnTestLayer grass;
    grass.radiusSelf = 4;
    grass.radiusLower = 1;
    grass.density = 0.5f;
    grass.scale = 0.25f;
    grass.noise = ZN_NOISE_HEAVY;
    grass.fadeband = ZN_FADEBAND_WIDE;
    grass.slots = {{u"g1", 0.3f, ZN_FLAG_FLAT}, {u"g2", 1.0f, ZN_FLAG_NOSHADOW}};
    ZnTestLayer tree;
    tree.radiusSelf = 100;
    tree.radiusLower = 200;
    tree.slots = {{u"oak", 1.0f, ZN_FLAG_CONTOUR | ZN_FLAG_SCALE_DOWN}};
    d.layers = {grass, tree};
    const IZones::Def* def = d.Create(&m_table);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->layerCount, 2u);
    EXPECT_EQ(std::u16string(def->name), u"Field");
    EXPECT_EQ(std::u16string(def->inlineName), u"Field");
    EXPECT_EQ(ZnDefFindByName(&m_table, u"fIELD"), def);
    const IZones::Layer& a = def->layers[0];
    EXPECT_EQ(a.level, 0u);
    EXPECT_EQ(a.fadeStart, 960.0f);
    EXPECT_EQ(a.radiusLower, 1.0f);
    EXPECT_EQ(a.density, 0.5f);
    EXPECT_EQ(a.scale, 0.25f);
    EXPECT_EQ(a.noise, ZN_NOISE_HEAVY);
    ASSERT_EQ(a.modelCount, 2u);
    EXPECT_EQ(a.weights[0], 0.3f);
    EXPECT_EQ(a.flags[1], ZN_FLAG_NOSHADOW);
    EXPECT_EQ(std::u16string(a.modelNames[1]), u"g2");
    const IZones::Layer& b = def->layers[1];
    EXPECT_EQ(b.level, 4u);
    ASSERT_EQ(b.modelCount, 1u);
    // All layers share one run of slots, laid end to end: the first layer has two, so the second
    // starts at index 2.
    EXPECT_EQ(b.weights, a.weights + 2);
    EXPECT_EQ(b.flags[0], ZN_FLAG_CONTOUR | ZN_FLAG_SCALE_DOWN);
    EXPECT_EQ(std::u16string(b.modelNames[0]), u"oak");
    // Three slots, not the layer's own two: the walk runs on into the second layer's slot to check
    // that the whole run starts out cleared.
    for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(a.modelEntries[s], nullptr);
        EXPECT_EQ(a.fadeStarts[s], 0.0f);
    }
}

TEST_F(ZnDefTableTest, ClusterNamesAreDistinctInFirstSeenOrderOverLevelZeroLayers) {
    auto def = [](u32 id, std::vector<std::u16string> level0, std::u16string level2) {
        ZnTestDef d;
        d.id = id;
        ZnTestLayer low;
        for (auto& n : level0) low.slots.push_back({n, 1.0f, 0});
        ZnTestLayer high;
        // Radius 30 lies between 19.2 and 38.4, which makes this layer level 2, so its tree names
        // must not be collected. It is placed first to show that a level-0 layer is found at any
        // position.
        high.radiusSelf = 30;
        high.slots.push_back({level2, 1.0f, 0});
        d.layers = {high, low};
        return d;
    };
    // Created out of id order: the walk is by id.
    def(2, {u"b", u"a", u"c"}, u"tree2").Create(&m_table);
    def(1, {u"a", u"B"}, u"tree1").Create(&m_table);
    Array<const char16_t*> names;
    // Definition 1 gives a and B. Definition 2 then adds only c, since its b matches B without
    // regard to case and the spelling seen first is kept.
    ZnDefCollectClusterModelNames(&m_table, false, &names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_EQ(std::u16string(names[0]), u"a");
    EXPECT_EQ(std::u16string(names[1]), u"B");
    EXPECT_EQ(std::u16string(names[2]), u"c");

    // With usedOnly, a definition no zone holds adds nothing.
    Array<const char16_t*> used;
    ZnDefCollectClusterModelNames(&m_table, true, &used);
    EXPECT_EQ(used.Count(), 0u);
    // One reference makes definition 2 count as used. Definition 1 is still unheld, so the list
    // now begins with b instead of a.
    ZnDefAddRef(ZnDefFind(&m_table, 2));
    ZnDefCollectClusterModelNames(&m_table, true, &used);
    ASSERT_EQ(used.Count(), 3u);
    EXPECT_EQ(std::u16string(used[0]), u"b");
    ZnDefRelease(ZnDefFind(&m_table, 2));
}

using ZnDefDeathTest = ZnDefTableTest;

TEST_F(ZnDefDeathTest, MisuseIsAFailedCheck) {
    ZnTestSimpleDef(3, 5).Create(&m_table);
    // EXPECT_DEATH runs its statement in a child process, so the table here is unchanged
    // afterwards and definition 3 still has no references for the next check.
    EXPECT_DEATH(ZnTestSimpleDef(3, 5).Create(&m_table), "");
    EXPECT_DEATH(ZnDefRelease(ZnDefFind(&m_table, 3)), "");
    // Id 4 is unused, which leaves the scale of 0.6 as the reason for the failure.
    ZnTestDef scaled = ZnTestSimpleDef(4, 5);
    scaled.layers[0].scale = 0.6f;
    EXPECT_DEATH(scaled.Create(&m_table), "");
    ZnDefAddRef(ZnDefFind(&m_table, 3));
    EXPECT_DEATH(ZnDefTableDestroy(&m_table), "");
    ZnDefRelease(ZnDefFind(&m_table, 3));
}

}  // namespace
