// The world map frame on the headless window: fakes of the party, progress, quest, guild and
// preference state it reads, a recorder of the travel messages the game frame would get, and the
// mouse, time and child notifications a test hands the frame.
#pragma once
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Guild/GuildCliApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Map/GmMapCtlLocationTag.h"
#include "Game/Map/GmMapInfo.h"
#include "Game/Map/GmMapWindow.h"
#include "Game/Map/GmMapWorld.h"
#include "Game/Map/tests/GmMapFake.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"

// Frame-system codes go to the frame's handler stack as the frame system would send them.
inline u32 GmDeliver(u32 frame, u32 code, uptr value, uptr out = 0) {
    return FrameDeliver(&FrameFromId(frame)->msg, code, value, out);
}

// Stands for no quest position: the fake's quest point starts at infinity on both axes, next to
// quest id 0 and map GM_MAP_NONE.
inline constexpr float kGmInf = std::numeric_limits<float>::infinity();

// The values the fake host hands out. A test may change them before or after Open, because the
// host reads them at each call and keeps no copy.
struct GmWorldFake {
    bool debug = false;
    std::map<u32, bool> prefs;
    float forward[3] = {0, 1, 0};
    u8 guildRecord[16] = {9, 8, 7};
    u32 hall = GM_MAP_NONE;
    std::map<u32, GuildLocationHolder> holders;
    bool party = false;
    // The flagged argument of the progress call picks between these two; a map without an entry
    // reads as 0.
    std::map<u32, u32> normal, flagged;  // d per map
    std::set<u32> further, questsDone;
    u32 questId = 0;  // 0 none
    float questPoint[2] = {kGmInf, kGmInf};
    u32 questMap = GM_MAP_NONE;
    std::vector<std::array<float, 2>> moves;
    float random = 0.5f;
    std::map<u32, u32> classes;  // display types; the row's type otherwise
    i32 territory = 2, language = 5;
};
// Must point at a live GmWorldFake whenever a host callback can run, since the callbacks
// dereference it without a check. SetUp sets it before any map frame exists and TearDown clears it
// after the frame is gone.
inline GmWorldFake* g_gmWorld = nullptr;

inline GmMapWorldHost GmWorldFakeHost() {
    GmMapWorldHost h{};
    h.debugEnabled = [] { return g_gmWorld->debug; };
    // Indexing adds a missing id as false, so a preference no test has set reads as off.
    h.prefFlag = [](u32 id) { return g_gmWorld->prefs[id]; };
    h.setPrefFlag = [](u32 id, bool on) { g_gmWorld->prefs[id] = on; };
    h.cameraForward = [](float out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = g_gmWorld->forward[i];
    };
    h.ownGuildRecord = []() -> const u8* { return g_gmWorld->guildRecord; };
    h.ownHallMap = [] { return g_gmWorld->hall; };
    // A map without a holder gives null. The pointer leads into the std::map node, so it stays
    // good while other holders are added.
    h.mapHolder = [](u32 m) -> const GuildLocationHolder* {
        auto it = g_gmWorld->holders.find(m);
        return it == g_gmWorld->holders.end() ? nullptr : &it->second;
    };
    h.partyFlag = [] { return g_gmWorld->party; };
    h.progress = [](u32 m, bool flagged) {
        auto& set = flagged ? g_gmWorld->flagged : g_gmWorld->normal;
        auto it = set.find(m);
        return it == set.end() ? 0u : it->second;
    };
    h.furtherMapBit = [](u32 m) { return g_gmWorld->further.count(m) != 0; };
    h.questDone = [](u32 q) { return g_gmWorld->questsDone.count(q) != 0; };
    // Fills all three outputs even when there is no quest; the return value, false for quest id 0,
    // tells the two cases apart.
    h.activeQuest = [](u32* id, float marker[2], u32* map) {
        *id = g_gmWorld->questId;
        marker[0] = g_gmWorld->questPoint[0], marker[1] = g_gmWorld->questPoint[1];
        *map = g_gmWorld->questMap;
        return g_gmWorld->questId != 0;
    };
    // Ignores the requested district and answers with the fixed pair, 2 and 5 by default. That is
    // where the middle words of an expected travel record such as {map, 2, 5, 0} come from.
    h.resolveDistrict = [](u32, i32* territory, i32* language) {
        *territory = g_gmWorld->territory;
        *language = g_gmWorld->language;
    };
    h.moveToPoint = [](const float p[2]) { g_gmWorld->moves.push_back({p[0], p[1]}); };
    h.randomFloat = [] { return g_gmWorld->random; };
    // An entry in classes overrides the row. Without one the type comes from the mission row
    // itself, so setting mapType on the result of Place is enough to turn a map into a hall.
    h.mapClass = [](u32 m) {
        auto it = g_gmWorld->classes.find(m);
        return it != g_gmWorld->classes.end() ? it->second : g_gmFake->Row(m).mapType;
    };
    return h;
}

// What the game frame would receive.
struct GmTravelSeen {
    u32 code;
    std::vector<u32> words;  // the record's words, or the guild record's address split in two
    const void* pointer;
};
inline std::vector<GmTravelSeen> g_gmTravels;
// Keeps the three travel codes and answers them with 0; every other message takes the default
// path, so the recorder otherwise behaves as a plain frame.
inline u32 GmTravelRecorderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_MAP_UI_TRAVEL_MAP) {
        const auto* t = reinterpret_cast<const GmMapTravelMsg*>(value);
        // Copied field by field in the order map, territory, language, district, which is the
        // order the tests' expected word lists use.
        g_gmTravels.push_back({msg->code, {t->map, t->territory, t->language, t->district}, nullptr});
        return 0;
    }
    if (msg->code == GM_MAP_UI_TRAVEL_GUILD_HALL || msg->code == GM_MAP_UI_TRAVEL_DEFAULT) {
        // The value is kept as an address and not read, so a test can compare it with the fake's
        // guildRecord; words stays empty for both of these codes.
        g_gmTravels.push_back({msg->code, {}, reinterpret_cast<const void*>(value)});
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Order matters here: SetUp installs the fake and both hosts before a test can open a map, and the
// hosts are members because their addresses are handed over and must last as long as the frame
// does.
class GmMapWorldFixture : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_gmWorld = &world;
        m_host = GmWorldFakeHost();
        GmMapWorldSetHostForTest(&m_host);
        // The inset is a map window: it meets no character, party or camera module either.
        m_windowHost = GmMapWindowQuietHost();
        GmMapWindowSetHostForTest(&m_windowHost);
        g_gmTravels.clear();
        // A sibling of the map under the same parent. It sees the travel codes through its
        // subscriptions, not by being the map's parent.
        recorder = FrameCreate(parent, 0, 99, GmTravelRecorderProc, 0, nullptr);
        for (u32 code : {GM_MAP_UI_TRAVEL_MAP, GM_MAP_UI_TRAVEL_GUILD_HALL, GM_MAP_UI_TRAVEL_DEFAULT})
            FrameSubscribe(recorder, code);
    }
    void TearDown() override {
        // The map goes first, while the hosts and g_gmWorld are still in place for anything its
        // destruction or the following Step calls. The validity check covers tests that have
        // already destroyed the frame themselves.
        if (map && FrameIsValid(map)) FrameDestroy(map);
        Step();
        GmMapWorldSetHostForTest(nullptr);
        GmMapWindowSetHostForTest(nullptr);
        g_gmWorld = nullptr;
        CtlFixture::TearDown();
    }

    // Creates the map frame for a world row and lays it out, so its viewport has a real size
    // before the test reads it. The size is stored because Mouse scales by it. The fixture tracks
    // one map at a time: a test that opens again destroys the first.
    u32 Open(u32 worldRow, float w = 1024, float h = 768) {
        size[0] = w, size[1] = h;
        map = FrameCreate(parent, 0, 132, GmMapWorldProc, worldRow, nullptr);
        const float pos[2] = {0, 0};
        FrameSetRect(map, pos, size);
        FrameLayoutPass();
        return map;
    }
    // A failed read is recorded as a test failure and returns the zeroed struct, so its pointers
    // must not be followed then.
    GmMapWorldState State() const {
        GmMapWorldState s{};
        EXPECT_TRUE(GmMapWorldGetStateForTest(map, &s));
        return s;
    }
    void Time(float dt) {
        const float record[2] = {dt, dt};
        GmDeliver(map, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    // Mouse records in -1..1 from view pixels.
    void Mouse(u32 code, u32 button, float px, float py, u32 held) {
        // Scales 0..size to -1..1: on a 1024 wide view pixel 512 becomes 0 and pixel 0 becomes -1.
        // The tests pass held as a bit mask of buttons still down, 1 for button 0 and 4 for button
        // 2.
        const FrameMouseMsg m = {button, 0, px / size[0] * 2 - 1, py / size[1] * 2 - 1, 1, held, 0};
        GmDeliver(map, code, reinterpret_cast<uptr>(&m), 0);
    }
    // Sends what the child itself would send, so a test can act as a tag, toggle or panel without
    // driving that control's own input.
    void Notify(u32 childId, u32 code, uptr arg = 0) {
        const FrameNotify n = {FrameGetChild(map, childId), childId, code, arg, 0, 0};
        GmDeliver(map, FRAME_MSG_CHILD_NOTIFY, reinterpret_cast<uptr>(&n), 0);
    }
    u32 Tag(u32 m) const { return FrameGetChild(map, m + GM_MAP_WORLD_CHILD_TAG_BASE); }
    // The world's map ids from the constant table.
    static std::vector<u32> MapsOf(u32 row) {
        u32 count = 0;
        const u32* ids = ConstMissionGetWorldMaps(row, &count);
        return std::vector<u32>(ids, ids + count);
    }
    // A selectable map placed at (x, y) on world `row`.
    ConstMission& Place(u32 m, u32 row, u32 x, u32 y) {
        // Changes the row data and unlocks the map, but tells an open frame nothing: tags follow
        // at its next refresh. The returned row lets the caller add flags or a type.
        ConstMission& r = fakes.fake.Row(m);
        r.worldId = row;
        r.worldX = x, r.worldY = y;
        fakes.fake.unlocked.insert(m);
        return r;
    }

    GmMapFakeScope fakes;
    GmWorldFake world;
    GmMapWorldHost m_host{};
    GmMapWindowHost m_windowHost{};
    u32 map = 0;
    u32 recorder = 0;
    float size[2] = {1024, 768};
};
