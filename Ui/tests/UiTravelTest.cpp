// Travel requests: each setter starts from the defaults, the map-type test, and the district a map is
// entered in, from the last visited one down to the session's and the current district's.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/Prop.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"
#include "Text/ConstSkill.h"
#include "Ui/UiApi.h"

namespace {

u32 MapWithType(u32 type) {
    for (u32 id = 0; id < UI_TRAVEL_MAP_NONE; ++id)
        if (ConstMissionGet(id)->mapType == type) return id;
    return UI_TRAVEL_MAP_NONE;
}

// A request boiled down to comparable values, so that each case can state its whole expected
// result in one row.
struct TravelFields {
    u8 target0;
    u32 district;
    i32 language;
    u32 map;
    i32 territory;
    u32 kind;
    bool operator==(const TravelFields&) const = default;
};
TravelFields TravelFieldsOf(const UiTravelRequest& r) {
    // The 16 target bytes are reduced to one, which works only if they are all equal. A mixed
    // target gives 0xEE, a value that no case expects.
    for (u32 i = 1; i < 16; ++i)
        if (r.target[i] != r.target[0]) return {0xEE, 0, 0, 0, 0, 0};  // a target not all one byte
    return {r.target[0], r.district, r.language, r.mapId, r.territory, r.kind};
}

TEST(UiTravelRequestTest, EachSetterStartsFromTheDefaults) {
    u8 target[16];
    std::memset(target, 0x5A, sizeof target);
    const struct {
        const char* name;
        void (*set)(UiTravelRequest*, const u8*);
        // Init gives language -1, map 877, territory -3 and kind 3. The other setters differ from
        // that only in their own fields: setting map 55, for example, changes the map and makes
        // the kind 1.
        TravelFields want;
    } cases[] = {
        {"init", [](UiTravelRequest* r, const u8*) { UiTravelRequestInit(r); }, {0, 0, -1, 877, -3, 3}},
        {"map", [](UiTravelRequest* r, const u8*) { UiTravelRequestSetMap(r, 55); }, {0, 0, -1, 55, -3, 1}},
        {"map ex",
         [](UiTravelRequest* r, const u8*) { UiTravelRequestSetMapEx(r, 55, 3, 9, 2); },
         {0, 3, 9, 55, 2, 1}},
        {"target",
         [](UiTravelRequest* r, const u8* t) { UiTravelRequestSetTarget(r, t); },
         {0x5A, 0, -1, 877, -3, 0}},
        {"default",
         [](UiTravelRequest* r, const u8*) { UiTravelRequestSetDefault(r); },
         {0, 0, -1, 877, -3, 2}},
    };
    for (const auto& c : cases) {
        UiTravelRequest r;
        // The request is filled with rubbish first, so a field that a setter fails to write keeps
        // 0xA7 bytes and breaks the comparison.
        std::memset(&r, 0xA7, sizeof r);
        c.set(&r, target);
        EXPECT_EQ(TravelFieldsOf(r), c.want) << c.name;
    }
}

// Map n below 100 is of type n: the map table lacks some types.
u32 TypeIsTheMapId(u32 map) {
    return map < 100 ? map : 0;
}

TEST(UiTravelRequestTest, MapTypeCheckHoldsForMapRequestsToTypes2And14And18) {
    UiTravelSetMapTypeForTest(TypeIsTheMapId);
    UiTravelRequest r;
    for (u32 map = 0; map < 100; ++map) {
        const bool want = map == 2 || map == 14 || map == 18;
        UiTravelRequestSetMap(&r, map);
        EXPECT_EQ(UiTravelRequestMapTypeCheck(&r), want) << map;
        UiTravelRequestSetMapEx(&r, map, 1, 0, 2);
        EXPECT_EQ(UiTravelRequestMapTypeCheck(&r), want) << map;
        // The map stays as it was and only the kind changes, so a map that has just passed must
        // now fail.
        r.kind = UI_TRAVEL_TARGET;  // only a map request
        EXPECT_FALSE(UiTravelRequestMapTypeCheck(&r)) << map;
    }
    // Removed here because the checks below are meant for the real table.
    UiTravelSetMapTypeForTest(nullptr);

    // The map table's types; a map beyond it has none.
    const u32 own = MapWithType(2), other = MapWithType(4);
    ASSERT_NE(own, UI_TRAVEL_MAP_NONE);
    ASSERT_NE(other, UI_TRAVEL_MAP_NONE);
    const struct {
        u32 map;
        bool want;
    } cases[] = {{own, true}, {other, false}, {UI_TRAVEL_MAP_NONE, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        UiTravelRequestSetMap(&r, c.map);
        EXPECT_EQ(UiTravelRequestMapTypeCheck(&r), c.want) << c.map;
    }
    UiTravelRequestInit(&r);
    EXPECT_FALSE(UiTravelRequestMapTypeCheck(&r));
}

// The preferences started with recording doubles, the session's account and a mission context.
class UiResolveDistrictTest : public testing::Test {
protected:
    // The recording services go in before PrStartup, so that the preferences start on them. The
    // mission context is in its slot before the set becomes current.
    void SetUp() override {
        UiTravelSetMapTypeForTest(TypeIsTheMapId);
        PrTestInstall();
        PrStartup();
        GcResetForTest();
        saved = PropGetCurrent();
        set.slots[MS_CLI_SLOT] = MsCliContextCreate();
        PropSetCurrent(&set);
    }
    void TearDown() override {
        // The earlier property set is put back before the context is destroyed, so the current set
        // never points to a dead context.
        PropSetCurrent(saved);
        MsCliContextDestroy(set.slots[MS_CLI_SLOT]);
        GcResetForTest();
        PrSetServices(nullptr);
        PrResetForTest();
        UiTravelSetMapTypeForTest(nullptr);
    }
    PropSet set = {};
    PropSet* saved = nullptr;
};

TEST_F(UiResolveDistrictTest, LastVisitedThenSessionThenHomeTerritoryAndTheLanguageItKeeps) {
    // With TypeIsTheMapId in force, these maps are of types 2 and 19.
    const u32 plain = 2, shared = 19;
    const struct {
        const char* name;
        // The last territory is used if it is acceptable, then the session's, then the home one: 7
        // fails and session 2 is taken, or 7 and 9 fail and home 5 is taken.
        i32 lastTerritory, lastLanguage, session, home;
        // The language falls back in the same way. For territory 2, last language 1 is not kept,
        // so the district's 4 is used; with last 11 and district 1, neither is kept and the result
        // is 0.
        u32 district;  // the current district's language
        // On the shared map the home territory matters even when the last one would do: home 3 or
        // 0 gives -2 with language 0, while home 5 or -1 keeps the last visited 2 and 9.
        u32 map;
        i32 territory, language;
    } cases[] = {
        {"both kept", 2, 9, 0, 0, 4, plain, 2, 9},
        {"negative kept", -5, 9, 0, 0, 4, plain, -5, 0},
        {"shared kept", -2, 0, 0, 0, 4, plain, -2, 0},
        {"district's language", 2, 1, 0, 0, 4, plain, 2, 4},
        {"language the territory keeps", 2, 11, 0, 0, 1, plain, 2, 0},
        {"session's territory", 7, 3, 2, 0, 4, plain, 2, 3},
        {"home territory", 7, 3, 9, 5, 4, plain, 5, 0},
        {"shared map, home 3", -5, 9, 0, 3, 4, shared, -2, 0},
        {"shared map, home 0", 2, 9, 0, 0, 4, shared, -2, 0},
        {"shared map, home 5", 2, 9, 0, 5, 4, shared, 2, 9},
        {"shared map, no home", 2, 9, 0, -1, 4, shared, 2, 9},
    };
    for (const auto& c : cases) {
        // Preferences hold unsigned numbers, so -5 is stored as 0xFFFFFFFB and must come back as
        // -5.
        PrSetNumber(4, static_cast<u32>(c.lastTerritory));
        PrSetNumber(3, static_cast<u32>(c.lastLanguage));
        GcGetAccountState()->territory = c.session;
        GcGetAccountState()->homeTerritory = c.home;
        MsCliGetContext()->language = c.district;
        // No case expects 99, so an output that is left unwritten fails the comparison.
        i32 territory = 99, language = 99;
        UiResolveDistrict(c.map, &territory, &language);
        EXPECT_EQ(territory, c.territory) << c.name;
        EXPECT_EQ(language, c.language) << c.name;
    }
}

TEST_F(UiResolveDistrictTest, MapNoneIsTheCallersMistake) {
    i32 territory = 0, language = 0;
    // Resolving a district without a map breaks a precondition and ends the process with code 1.
    // The check runs in a child process, so the test program itself goes on.
    EXPECT_EXIT(UiResolveDistrict(UI_TRAVEL_MAP_NONE, &territory, &language), testing::ExitedWithCode(1), "");
}

}  // namespace
