// District choices: item values, the region, territory and language tables, the "none" readings of the
// mission module's values, and the least form of the district counts.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"

namespace {

// Checks the plain functions behind the district controls with tables of inputs and expected
// results: packing an item into 32 bits, mapping between territories, regions and languages, and
// reading outside values as "none". Those readings, map 877, territory 7 and language 18, must
// themselves be accepted by the tables. A last test follows one map and territory from unknown
// through pending and fresh to stale, with the test itself giving the answer.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

TEST(UiDistrict, ItemValuesPackAndReadBack) {
    struct Case {
        i32 territory;
        u32 language, kind, district, value;
        u32 districtBack;
    };
    // The territory is a signed top byte, then come the language byte, four bits of kind and
    // twelve of district: -2, 3, 3, 12 gives FE, 03, 3, 00C. The cap matters for 70000, whose low
    // twelve bits alone would read as district 368.
    const Case cases[] = {
        {-2, 3, 3, 12, 0xFE03300Cu, 12},
        {0, 0, 0, 0, 0x00000000u, 0},
        {6, 17, 2, 0, 0x06112000u, 0},
        {7, 18, 3, 4095, 0x07123FFFu, 4095},
        {2, 10, 3, 70000, 0x020A3FFFu, 4095},  // counts past the 12-bit field are capped
        {-2, 0, 1, 5, 0xFE001005u, 5},         // kind 1 reads like kind 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_EQ(UiDistrictPackItem(c.territory, c.language, c.kind, c.district), c.value);
        const UiDistrictItem item = UiDistrictUnpackItem(c.value);
        // The top byte has to be sign-extended, or 0xFE would come back as 254.
        EXPECT_EQ(item.territory, c.territory);
        EXPECT_EQ(item.language, i32(c.language));
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.district, c.districtBack);
    }
    // Kinds end at 3; a larger one is a failed check, not masked.
    EXPECT_DEATH(UiDistrictPackItem(0, 0, 4, 1), "");
}

TEST(UiDistrict, RegionTables) {
    // Territory 7 gives region 6, a "none" that the reverse lookup and the name lookup both
    // refuse, so callers must not pass it on to them.
    const std::pair<i32, u32> regions[] = {{0, 0}, {1, 3}, {2, 4}, {3, 3}, {4, 3}, {5, 2}, {6, 1}, {-2, 5}, {7, 6}};
    for (const auto& [territory, region] : regions) EXPECT_EQ(UiDistrictRegionOfTerritory(territory), region) << territory;
    struct Back {
        u32 region, language;
        i32 territory;
    };
    // Region 3 covers territories 1, 3 and 4, so the language decides: 1, 6 and 8 lead to them in
    // turn, and language 0 gives territory 7.
    const Back back[] = {{0, 4, 0}, {1, 0, 6}, {2, 0, 5}, {3, 1, 1}, {3, 6, 3}, {3, 8, 4}, {3, 0, 7}, {4, 2, 2}, {5, 9, -2}};
    for (const Back& b : back) EXPECT_EQ(UiDistrictTerritoryOfRegion(b.region, b.language), b.territory) << b.region;
    const u32 names[] = {68161, 68162, 68162, 68162, 68163, 68164};
    for (u32 r = 0; r < 6; ++r) EXPECT_EQ(UiDistrictRegionName(r), names[r]);
    // Territories 1, 3, 4, 5 and 6 show a language of their own whatever was passed, while 2, 0
    // and -2 show the one given.
    const std::tuple<i32, u32, u32> shown[] = {{1, 0, 1}, {3, 0, 6}, {4, 2, 8}, {5, 0, 7}, {6, 3, 7}, {2, 4, 4}, {0, 0, 0}, {-2, 3, 3}};
    for (const auto& [territory, language, result] : shown)
        EXPECT_EQ(UiDistrictShownLanguage(territory, language), result) << territory;
    EXPECT_DEATH(UiDistrictRegionOfTerritory(8), "");
    EXPECT_DEATH(UiDistrictTerritoryOfRegion(6, 0), "");
    EXPECT_DEATH(UiDistrictRegionName(6), "");
}

TEST(UiDistrict, OutsideValuesAreReadAsNone) {
    struct Case {
        u32 map;
        i32 territory;
        u32 language;
        u32 mapRead;
        i32 territoryRead;
        u32 languageRead;
    };
    // Each field is read separately: {12, 0x7FFFFFFF, 3} keeps its map and language and loses only
    // the territory. Territory -1 and language 11 are the first values outside their ranges, and
    // -2 stays valid.
    const Case cases[] = {
        {876, 6, 10, 876, 6, 10},      {877, -2, 0, 877, -2, 0},  {878, -1, 11, 877, 7, 18},
        {0xFFFFFFFF, 7, 255, 877, 7, 18}, {12, -3, 17, 12, 7, 18}, {12, 0x7FFFFFFF, 3, 12, 7, 3},
    };
    for (const Case& c : cases) {
        const UiDistrictChoice r = UiDistrictChoiceRead(c.map, c.territory, c.language, 4);
        EXPECT_EQ(r.map, c.mapRead);
        EXPECT_EQ(r.territory, c.territoryRead);
        EXPECT_EQ(r.language, c.languageRead);
        // The district passes through unchanged, even when the other fields were replaced.
        EXPECT_EQ(r.district, 4);
        // What was read reaches the tables without a failed check.
        UiDistrictRegionOfTerritory(r.territory);
    }
}

// Notes each district-count message it receives.
u32 CountsListenerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_DISTRICT_COUNTS);
    if (msg->code == UI_MSG_DISTRICT_COUNTS) {
        const auto* m = reinterpret_cast<const UiDistrictCountsMsg*>(value);
        FrTestNote("counts " + std::to_string(m->map) + " " + std::to_string(m->territory));
    }
    return FrameDefaultProc(msg, value, out);
}

class UiDistrictCountsTest : public CtlFixture {
protected:
    // Clears entries and the request counter, so the exact request numbers below start from zero.
    void SetUp() override {
        CtlFixture::SetUp();
        UiDistrictResetForTest();
    }
};

TEST_F(UiDistrictCountsTest, RequestsAreAnsweredWhenTheTestAnswers) {
    Make(CountsListenerProc, 0, 0, 0, 0, 10, 10);
    FrTestLog().clear();
    EXPECT_EQ(UiDistrictCountsState(5, 2), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    UiDistrictCountsRequest(5, 2);
    UiDistrictCountsRequest(5, 2);  // pending: not asked again
    EXPECT_EQ(UiDistrictCountsRequestsForTest(), 1u);
    EXPECT_TRUE(FrTestLog().empty());
    u32 counts[UI_DISTRICT_LANGUAGES] = {3, 0, 2};
    UiDistrictCountsAnswerForTest(5, 2, counts);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"counts 5 2"}));
    EXPECT_EQ(UiDistrictCountsState(5, 2), u32(UI_DISTRICT_COUNTS_FRESH));
    EXPECT_EQ(UiDistrictCountsGet(5, 2, 2), 2u);
    // A request counts only when the entry is neither pending nor fresh. The counter therefore
    // stays at 1 here and reaches 2 after the entry is set stale.
    UiDistrictCountsRequest(5, 2);  // fresh: not asked
    EXPECT_EQ(UiDistrictCountsRequestsForTest(), 1u);
    UiDistrictCountsSetForTest(5, 2, counts, UI_DISTRICT_COUNTS_STALE);
    UiDistrictCountsRequest(5, 2);
    EXPECT_EQ(UiDistrictCountsRequestsForTest(), 2u);
    UiLanguageSetForTest(4);
    EXPECT_EQ(UiLanguageGet(0), 4u);
}

}  // namespace
