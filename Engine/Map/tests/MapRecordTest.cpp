/*
 * Checks the life of a map record: its header, the component tables that drive creation and
 * destruction, and the rules for the current map. The fixture puts fake components in place that
 * log each create and destroy call, and the expected logs are worked out from the same tables.
 * Installing a record hands over its ownership, so most tests clean up by setting the current map
 * to null and then look for components left alive.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Base/rtl/Prop.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/tests/MapFakeTable.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Sound/SndApi.h"

namespace {

std::vector<u32> g_modes;
u32 RecordMode(u32 on) {
    g_modes.push_back(on);
    return 0;
}

class MapRecordTest : public testing::Test {
protected:
    void SetUp() override {
        g_modes.clear();
        MapSetModelModeProc(RecordMode);
    }
    void TearDown() override {
        // The fakes are a fixture member and outlive this call, so a map destroyed here still runs
        // through them.
        MapSetCurrent(nullptr);
        MapSetModelModeProc(nullptr);
    }
    static constexpr float EXTENT[2] = {6144.0f, 6144.0f};
    mapfake::Scope fake;
};

// Builds the expected log by walking the client kind's entries forwards or backwards and skipping
// components that lack the handler in question. With 19 entries the reverse walk starts at entry
// 18.
std::vector<std::string> KindCalls(char what, bool reverse, bool onlyDestroyable) {
    std::vector<std::string> calls;
    const MapKindDesc& kind = MapKindTable[MAP_KIND_CLIENT];
    for (u32 i = 0; i < kind.count; ++i) {
        const u32 c = kind.entries[reverse ? kind.count - 1 - i : i].component;
        const MapComponentDesc& row = MapComponentTable[c];
        if (onlyDestroyable ? row.destroy != nullptr : row.createDefault != nullptr)
            calls.push_back(what + std::to_string(c));
    }
    return calls;
}

// Only a wrong version is logged. A header cut to 7 of its 8 bytes and one with a wrong magic are
// refused silently.
TEST(MapHeader, VersionAndLength) {
    const MapTestBytes good = MapTestHeader(3);
    const struct {
        MapTestBytes bytes;
        u32 result;
        const char16_t* log;
    } cases[] = {
        {MapTestHeader(3), 1, u""},
        {MapTestHeader(2), 0, u"2 Map incorrect header version (found 2, expected 3)\n"},
        {MapTestHeader(4), 0, u"2 Map incorrect header version (found 4, expected 3)\n"},
        {MapTestBytes(good.begin(), good.begin() + 7), 0, u""},
        {MapTestBytes{0, 0, 0, 0, 3, 0, 0, 0}, 0, u""},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(MapHeaderParse(u32(c.bytes.size()), c.bytes.data()), c.result) << c.bytes.size();
        EXPECT_EQ(log.All(), c.log);
    }
}

TEST(MapHeader, WriteAppendsMagicAndVersion) {
    Array<u8> out;
    // The byte already in the array must survive, which shows that the header is appended.
    out.Push(0xEE);
    EXPECT_EQ(MapHeaderWrite(&out), 1u);
    EXPECT_EQ(MapTestBytes(out.begin(), out.end()), (MapTestBytes{0xEE, 0x24, 0x11, 0x87, 0x39, 3, 0, 0, 0}));
}

TEST(MapTables, KindsListTheirComponentsInOrder) {
    // These counts pin the tables. The 19 client components give 19 progress steps further down,
    // and the 16 of them that have a destroy handler give the 16 destroy calls, so a change to the
    // table touches those tests too.
    const u32 counts[] = {19, 21, 9, 21};
    for (u32 k = 0; k < MAP_KIND_COUNT; ++k) EXPECT_EQ(MapKindTable[k].count, counts[k]) << k;
    EXPECT_EQ(MapKindTable[0].entries[1].component, u32(MAP_COMPONENT_PARAMS));
    EXPECT_EQ(MapKindTable[0].convertedType, 3u);
    EXPECT_EQ(MapKindTable[2].entries[3].flags, MAP_KIND_ENTRY_NO_DEPENDENCIES);
    u32 withDestroy = 0;
    for (u32 i = 0; i < MapKindTable[0].count; ++i)
        withDestroy += MapComponentTable[MapKindTable[0].entries[i].component].destroy != nullptr;
    EXPECT_EQ(withDestroy, 16u);
}

TEST_F(MapRecordTest, CreateRunsDefaultsInListOrderWithEqualProgressSteps) {
    std::vector<float> pops;
    MsProgress progress;
    // The callback captures nothing, so the vector travels through the user pointer.
    MsProgressInit(&progress, [](u32 flag, void* user, float value) {
        EXPECT_EQ(flag, 0u);
        static_cast<std::vector<float>*>(user)->push_back(value);
    }, &pops);
    MapRecord* record = MapRecordCreate(MAP_KIND_CLIENT, EXTENT, &progress);
    EXPECT_EQ(mapfake::g_calls, KindCalls('C', false, false));
    ASSERT_EQ(pops.size(), 19u);
    // Each of the 19 components advances progress by the same share: about 0.053 after the first
    // and 1 after the last.
    for (u32 i = 0; i < 19; ++i) EXPECT_NEAR(pops[i], float(i + 1) / 19.0f, 1e-5f) << i;
    // Creation has to close the ranges it opens, leaving the one the progress started with.
    EXPECT_EQ(progress.ranges.Count(), 1u);
    EXPECT_EQ(record->viewFlags, 0xFFFFFFFFu);
    EXPECT_EQ(record->renderList.Step(), MAP_RENDER_LIST_STEP);

    // Cleared so that the logs hold only what destruction does: components go in reverse list
    // order and the model mode is reported once as 0.
    mapfake::g_calls.clear();
    g_modes.clear();
    MapRecordDestroy(record);
    EXPECT_EQ(mapfake::g_calls, KindCalls('D', true, true));
    EXPECT_EQ(mapfake::g_calls.size(), 16u);
    EXPECT_EQ(g_modes, std::vector<u32>{0});
    EXPECT_EQ(mapfake::g_live, 0u);
}

TEST_F(MapRecordTest, SetCurrentDestroysThePreviousMapFirst) {
    EXPECT_FALSE(MapIsLoaded());
    MapRecord* a = MapRecordCreate(MAP_KIND_CLIENT, EXTENT, nullptr);
    MapRecord* b = MapRecordCreate(MAP_KIND_CLIENT, EXTENT, nullptr);
    MapSetCurrent(a);
    MapSetId(17);
    EXPECT_EQ(MapGetId(), 17u);
    mapfake::g_calls.clear();
    MapSetCurrent(b);
    EXPECT_EQ(mapfake::g_calls, KindCalls('D', true, true));  // a's components
    EXPECT_EQ(MapGetCurrent(), b);
    // The id belongs to the map, so the 17 given to the first one does not carry over.
    EXPECT_EQ(MapGetId(), 0u);
    MapSetCurrent(b);  // the same record stays
    EXPECT_EQ(MapGetCurrent(), b);
    MapSetCurrent(nullptr);
    EXPECT_FALSE(MapIsLoaded());
    EXPECT_EQ(mapfake::g_live, 0u);
}

TEST_F(MapRecordTest, NoMapGivesAnEmptyRectangle) {
    // Filled with other values so that the zeros prove the call writes the rectangle even without
    // a map.
    float rect[4] = {1, 2, 3, 4};
    MapGetRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), std::vector<float>(4, 0.0f));
    MapTestInstallDefault();
    MapGetRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
}

TEST_F(MapRecordTest, EndingTheTaskDestroysItsMap) {
    MapPropRegister();
    PropSet* set = PropSetCreate(0);
    {
        CPropScope scope(set);
        MapSetCurrent(MapRecordCreate(MAP_KIND_CLIENT, EXTENT, nullptr));
        EXPECT_TRUE(MapIsLoaded());
    }
    // The current map is kept per property set. Outside the scope it is out of reach but still
    // alive, and destroying its set is what destroys it.
    EXPECT_FALSE(MapIsLoaded());  // another set's map
    mapfake::g_calls.clear();
    PropSetDestroy(set);
    EXPECT_EQ(mapfake::g_calls.size(), 16u);
    EXPECT_EQ(mapfake::g_live, 0u);
}

TEST_F(MapRecordTest, UnloadFadesEverySoundOnce) {
    // Static because the hook captures nothing. It outlives a single run of the test, hence the
    // clear.
    static std::vector<std::pair<std::string, u32>> stops;
    stops.clear();
    SndSetCallHookForTest([](const SndCallNote& note) {
        if (std::string(note.name) == "SndStopAll") stops.emplace_back(note.name, note.b);
    });
    MapTestInstallDefault();
    MapUnload();
    // Taken off before the assertions, since a failing ASSERT returns at once and would leave the
    // hook in place for later tests.
    SndSetCallHookForTest(nullptr);
    EXPECT_FALSE(MapIsLoaded());
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].second, 500u);
}

TEST(MapRecordDeath, MisuseIsAFailedCheck) {
    const float extent[2] = {6144.0f, 6144.0f};
    // Four is the first number past the valid kinds, 0 to 3.
    EXPECT_DEATH(MapRecordCreate(4, extent, nullptr), "");
    EXPECT_DEATH(MapRecordDestroy(nullptr), "");
    EXPECT_DEATH(MapSetId(1), "");
}

}  // namespace
