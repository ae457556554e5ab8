// A stand-in for the character, mission, guild, map and agent-view modules as the world map asks
// them, with map records that a test writes itself.
#pragma once
#include <map>
#include <set>

#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Game/Map/GmMapGeometry.h"
#include "Text/ConstSkill.h"

// The fields are the answers the host functions give, read anew at each call, so a test changes
// one and the next query sees it. Map rows are made on first use, and std::map keeps a reference
// from Row valid while other rows are added.
struct GmMapFake {
    u32 instanceType = 0;
    bool observing = false;
    u32 mapId = 1;
    u32 region = 0;
    u32 agent = 7;
    bool hasView = true;
    float position[3] = {0, 0, 0};
    float mapRect[4] = {-4800, -4800, 4800, 4800};
    u32 questMap = GM_MAP_NONE;
    bool pvp = false;
    std::set<u32> unlocked;
    u32 faction = 0;
    std::map<u32, ConstMission> rows;
    u32 exploredWidth = 0, exploredHeight = 0;
    std::vector<u32> explored;  // rows of exploredWidth / 32 words
    u32 trailSize[2] = {0, 0};
    std::vector<u16> trail;

    // Sets one bit of a row-major grid. With exploredWidth 64, cell (5, 1) is index 69: word 2,
    // bit 5. The width and the vector must be set first, as nothing here grows or checks them.
    void Explore(u32 c, u32 r) {
        const u32 i = r * exploredWidth + c;
        explored[i / 32] |= 1u << (i % 32);
    }

    // A placed, available map of world 0 with both rects set.
    static ConstMission PlainRow() {
        ConstMission r{};
        r.mapType = 3;
        r.parentMapId = GM_MAP_NONE;
        r.worldX = 100, r.worldY = 200;
        // Both rects are centred on the icon at (100, 200), while their left edges, 50 and 40,
        // tell which of the two was used.
        const u32 a[4] = {50, 150, 150, 250}, b[4] = {40, 140, 160, 260};
        for (int i = 0; i < 4; ++i) r.worldRect[i] = a[i], r.worldRect2[i] = b[i];
        return r;
    }
    ConstMission& Row(u32 map) {
        auto it = rows.find(map);
        if (it == rows.end()) it = rows.emplace(map, PlainRow()).first;
        return it->second;
    }
};

inline GmMapFake* g_gmFake = nullptr;

// The lambdas capture nothing and reach the fake through g_gmFake, which must be set before one of
// them is called.
inline GmMapHost GmMapFakeHost() {
    GmMapHost h{};
    h.instanceType = [] { return g_gmFake->instanceType; };
    h.observing = [] { return g_gmFake->observing; };
    h.mapId = [] { return g_gmFake->mapId; };
    h.mapRegion = [] { return g_gmFake->region; };
    h.controlledAgent = [] { return g_gmFake->agent; };
    h.agentHasView = [](u32 a) { return g_gmFake->hasView && a == g_gmFake->agent; };
    h.agentPosition = [](u32, float out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = g_gmFake->position[i];
    };
    h.mapRect = [](float out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = g_gmFake->mapRect[i];
    };
    h.questMap = [] { return g_gmFake->questMap; };
    h.pvpCharacter = [] { return g_gmFake->pvp; };
    h.mapUnlocked = [](u32 m) { return g_gmFake->unlocked.count(m) != 0; };
    h.factionValue = [] { return g_gmFake->faction; };
    // Answers with a row for every id and never null, so a limit on map ids has to come from the
    // caller.
    h.mission = [](u32 m) -> const ConstMission* { return &g_gmFake->Row(m); };
    h.explored = [] {
        return CharCliExploredBits{g_gmFake->exploredWidth, g_gmFake->exploredHeight, g_gmFake->explored.data()};
    };
    h.trailGrid = [](u32* size) -> const u16* {
        size[0] = g_gmFake->trailSize[0], size[1] = g_gmFake->trailSize[1];
        return g_gmFake->trail.empty() ? nullptr : g_gmFake->trail.data();
    };
    return h;
}

// Installs a fresh fake for the test's life.
class GmMapFakeScope {
public:
    GmMapFakeScope() : m_host(GmMapFakeHost()) {
        g_gmFake = &fake;
        GmMapSetHostForTest(&m_host);
        GmMapResetPlayerPositionForTest();
    }
    // The host is replaced before g_gmFake is cleared, since its functions dereference that
    // pointer. Scopes must not overlap: the first to end clears the pointer for both.
    ~GmMapFakeScope() {
        GmMapSetHostForTest(nullptr);
        GmMapResetPlayerPositionForTest();
        g_gmFake = nullptr;
    }
    GmMapFake fake;

private:
    GmMapHost m_host;
};
