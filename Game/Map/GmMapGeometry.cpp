// World-map coordinates, the viewport spring and the map classification rules.
#include "Game/Map/GmMapGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapApi.h"
#include "Game/View/GmApi.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kPortCount = 6;
constexpr u32 kLatePort = 857;  // the port appended after the others of its world

// The call's return value decides, so a false result gives GM_MAP_NONE whatever the call left in
// map.
u32 DefaultQuestMap() {
    u32 map = GM_MAP_NONE;
    return CharCliGetActiveQuest(nullptr, nullptr, &map) ? map : GM_MAP_NONE;
}
void DefaultAgentPosition(u32 agent, float out3[3]) { AvGetAgentPosition(out3, agent); }

// The entries are positional and must follow the field order of GmMapHost. Several fields share
// the signature u32 (*)(), so two swapped entries would still compile.
const GmMapHost kDefaultHost = {
    MsCliGetInstanceType, MsCliIsObserving, MsCliGetMapId, MsCliGetMapRegion, CharCliGetControlledAgentId,
    AvAgentHasView, DefaultAgentPosition, MapGetRect, DefaultQuestMap,
    [] { return CharCliIsPvpCharacter() != 0; }, GmApiMapUnlocked, GuildCliGetFactionValue, ConstMissionGet,
    CharCliGetExploredBits, AvTrailGetGrid,
};
// Borrowed, not copied: a host set by a test must outlive its use or be reset with null.
const GmMapHost* g_host = nullptr;

// The last point computed from an agent with a view, in world-map units. GmMapGetPlayerPosition
// returns it again when the agent has none.
float g_player[2] = {0, 0};
bool g_outside = false;

const ConstMission* Row(u32 map) { return GmMapGetHost().mission(map); }

bool AllZero(const u32* r) { return !r[0] && !r[1] && !r[2] && !r[3]; }
// The words are unsigned, so the edges are compared rather than subtracted; an inverted rect
// counts as empty too.
bool EmptyRect(const u32* r) { return r[2] <= r[0] || r[3] <= r[1]; }

}  // namespace

const GmMapHost& GmMapGetHost() { return g_host ? *g_host : kDefaultHost; }
GmMapHost GmMapDefaultHost() { return kDefaultHost; }
void GmMapSetHostForTest(const GmMapHost* host) { g_host = host; }

// ---- Viewport ---------------------------------------------------------------------------------------

void GmMapViewportInit(GmMapViewport* vp, u32 world) {
    const ConstWorld* w = ConstWorldGet(world);
    *vp = {};
    vp->centre.smoothTime = 0.25f;
    // GmMapViewportGetRect divides by the size, so it starts at 1 and not 0 until the layout sets
    // it.
    vp->w = vp->h = 1;
    vp->canvasW = w->columns0 * 512;
    vp->canvasH = w->rows0 * 512;
    const u32 bounds[4] = {w->boundsLeft, w->boundsTop, w->boundsRight, w->boundsBottom};
    GmMapViewportSetBounds(vp, bounds);
    // Current and target start equal, so the first step finds nothing to ease.
    for (int i = 0; i < 2; ++i)
        vp->centre.current[i] = vp->centre.target[i] = float(bounds[i] + bounds[i + 2]) * 0.5f;
}

// The positions are compared before the spring moves, so the step that reaches the target still
// invalidates the rect. A 0 also comes back when a setter cleared the flag and nobody has asked
// for the rect since.
u32 GmMapViewportStep(GmMapViewport* vp, float dt) {
    if (vp->centre.current[0] != vp->centre.target[0] || vp->centre.current[1] != vp->centre.target[1])
        vp->valid = 0;
    const u32 valid = vp->valid;
    EasedVec2Step(&vp->centre, dt);
    return valid;
}

void GmMapViewportSetTarget(GmMapViewport* vp, const float point[2], bool snap) {
    if (point[0] == vp->centre.current[0] && point[1] == vp->centre.current[1]) return;
    for (int i = 0; i < 2; ++i) {
        vp->centre.target[i] = point[i];
        if (snap) vp->centre.current[i] = point[i];
    }
    vp->valid = 0;
    // The clamp runs after the raw point is stored and corrects the target; with snap it copies
    // the corrected value to current as well.
    GmMapViewportClamp(vp, snap);
}

// The clamp limits depend on the view size, so a resize clamps again. It snaps, which ends an
// easing in progress at its target.
void GmMapViewportSetSize(GmMapViewport* vp, float w, float h) {
    if (w == vp->w && h == vp->h) return;
    vp->w = w;
    vp->h = h;
    vp->valid = 0;
    GmMapViewportClamp(vp, true);
}

// No clamp is needed here, because GmMapViewportClamp works from the size and the bounds and does
// not read the zoom.
void GmMapViewportSetZoom(GmMapViewport* vp, float zoom) {
    if (zoom == vp->zoom) return;
    vp->zoom = zoom;
    vp->valid = 0;
}

void GmMapViewportSetBounds(GmMapViewport* vp, const u32 rect[4]) {
    for (int i = 0; i < 4; ++i) vp->bounds[i] = rect[i];
}

const float* GmMapViewportGetRect(GmMapViewport* vp) {
    if (vp->valid) return vp->rect;
    const float l = float(vp->bounds[0]), t = float(vp->bounds[1]), r = float(vp->bounds[2]), b = float(vp->bounds[3]);
    // World-map units per pixel when fitted: a view taller than wide fits the bounds' width,
    // otherwise their height. The other axis follows from the same factor, so the picture is not
    // stretched.
    const float f = vp->h > vp->w ? (r - l) / vp->w : (b - t) / vp->h;
    const float z = vp->zoom;
    // At zoom 0 the pan has no effect, and its share grows with the zoom.
    const float cx = (1 - z) * ((l + r) * 0.5f) + z * vp->centre.current[0];
    const float cy = (1 - z) * ((t + b) * 0.5f) + z * vp->centre.current[1];
    const float hw = ((1 - z) * (vp->w * f) + z * vp->w) * 0.5f;
    const float hh = ((1 - z) * (vp->h * f) + z * vp->h) * 0.5f;
    vp->rect[0] = cx - hw, vp->rect[1] = cy - hh, vp->rect[2] = cx + hw, vp->rect[3] = cy + hh;
    vp->valid = 1;
    return vp->rect;
}

// World-map units per pixel. The width is enough, since both axes use the same factor; 750 units
// over 500 pixels give 1.5.
float GmMapViewportGetScale(GmMapViewport* vp) {
    const float* r = GmMapViewportGetRect(vp);
    return (r[2] - r[0]) / vp->w;
}

void GmMapViewportClamp(GmMapViewport* vp, bool snap) {
    const float size[2] = {vp->w, vp->h};
    for (int i = 0; i < 2; ++i) {
        const float lo = float(vp->bounds[i]), hi = float(vp->bounds[i + 2]);
        float& t = vp->centre.target[i];
        // With bounds 0..1000 and a view of 400 the target stays within 200..800. When the bounds
        // are no larger than the view, the lower limit would pass the upper one, so the axis is
        // centred instead.
        if (hi - lo > size[i])
            t = std::min(std::max(t, lo + size[i] / 2), hi - size[i] / 2);
        else
            t = (lo + hi) * 0.5f;
        if (snap) vp->centre.current[i] = t;
    }
}

// ---- Conversions ---------------------------------------------------------------------------------------

void GmMapMouseToPixels(float pos[2], float w, float h) {
    // For a width of 800, -1 gives 0, 0 gives 400 and 1 gives 800.
    pos[0] = (pos[0] + 1) / 2 * w;
    pos[1] = (pos[1] + 1) / 2 * h;
}

void GmMapScreenToWorld(const float rect[4], float w, float h, float px, float py, float out[2]) {
    ASSERT(rect[0] <= rect[2] && rect[1] <= rect[3]);
    out[0] = rect[0] + (px / w) * (rect[2] - rect[0]);
    // The y axis is flipped: with the rect's y from 100 to 300 and h = 400, py = 100 gives 100 +
    // 0.75 * 200 = 250. GmMapWorldToScreen turns 250 back into 100, so the two must change
    // together.
    out[1] = rect[1] + (1 - py / h) * (rect[3] - rect[1]);
}

void GmMapWorldToScreen(const float rect[4], float w, float h, float wx, float wy, float out[2]) {
    ASSERT(rect[0] <= rect[2] && rect[1] <= rect[3]);
    out[0] = (wx - rect[0]) / (rect[2] - rect[0]) * w;
    out[1] = (1 - (wy - rect[1]) / (rect[3] - rect[1])) * h;
}

void GmMapWorldToGame(const float point[2], float out[2]) {
    const GmMapHost& host = GmMapGetHost();
    ASSERT(!host.observing());
    u32 r[4];
    GmMapGetMapRect(host.mapId(), r);
    float m[4];
    host.mapRect(m);
    out[0] = (point[0] - float(r[0])) * GM_MAP_GAME_UNITS + m[0];
    // The rect's top edge lies on the map's largest game y, so y is subtracted. With the top at
    // 200 and a largest y of 9600, a point at y = 202 gives 9600 - 2 * 96 = 9408.
    out[1] = m[3] - (point[1] - float(r[1])) * GM_MAP_GAME_UNITS;
}

void GmMapGameToWorld(const u32 currentRect[4], const float position[2], float out[2]) {
    const u32* r = currentRect;
    if (EmptyRect(r)) {
        out[0] = float(r[0]);
        out[1] = float(r[1]);
        return;
    }
    float m[4];
    GmMapGetHost().mapRect(m);
    // Must stay the reciprocal of GM_MAP_GAME_UNITS, or this no longer undoes GmMapWorldToGame.
    constexpr float kInv = 1.0f / 96.0f;
    out[0] = (position[0] - m[0]) * kInv + float(r[0]);
    out[1] = (m[3] - position[1]) * kInv + float(r[1]);
}

// The preference follows the instance the player is in now, not the kind of map asked about. If
// both rects are all zero, the result is all zero, and callers have to test for that.
void GmMapGetMapRect(u32 mapId, u32 out[4]) {
    const ConstMission* m = Row(mapId);
    const bool outpost = GmMapGetHost().instanceType() == 0;
    const u32* first = outpost ? m->worldRect : m->worldRect2;
    const u32* second = outpost ? m->worldRect2 : m->worldRect;
    const u32* r = AllZero(first) ? second : first;
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

void GmMapGetMapPosition(u32 mapId, float out[2]) {
    const ConstMission* m = Row(mapId);
    // Only both coordinates at zero mean that no position is set; a position such as (0, 500) is
    // used as it stands.
    if (m->worldX == 0 && m->worldY == 0) {
        u32 r[4];
        GmMapGetMapRect(mapId, r);
        out[0] = float(r[0] + r[2]) * 0.5f;
        out[1] = float(r[1] + r[3]) * 0.5f;
        return;
    }
    out[0] = float(m->worldX);
    out[1] = float(m->worldY);
}

void GmMapGetMarkerPosition(const u32 currentRect[4], u32 mapId, float out[2]) {
    // Set first, so that each early return below leaves the value for no marker.
    out[0] = out[1] = kInf;
    if (mapId >= GM_MAP_NONE || EmptyRect(currentRect)) return;
    const ConstMission* m = Row(mapId);
    if (m->worldId != GmMapGetHost().mapRegion()) return;
    if (m->worldX != 0 || m->worldY != 0) {
        out[0] = float(m->worldX);
        // A marker at an icon position is shifted by 35 units in y; one placed at a rect's centre
        // is not.
        out[1] = float(m->worldY) - 35;
        return;
    }
    u32 r[4];
    GmMapGetMapRect(mapId, r);
    if (AllZero(r)) return;
    // Halved as unsigned words: a sum past 2^32 wraps as the tables' words do.
    out[0] = float((r[0] + r[2]) >> 1);
    out[1] = float((r[1] + r[3]) >> 1);
}

void GmMapGetPlayerPosition(float out[2]) {
    const GmMapHost& host = GmMapGetHost();
    if (host.observing()) {
        out[0] = out[1] = 0;
        return;
    }
    // This branch and the observing one leave the cached point untouched.
    if (g_outside) {
        GmMapGetMapPosition(host.mapId(), out);
        return;
    }
    const u32 agent = host.controlledAgent();
    if (host.agentHasView(agent)) {
        float p[3];
        host.agentPosition(agent, p);
        u32 r[4];
        GmMapGetMapRect(host.mapId(), r);
        GmMapGameToWorld(r, p, g_player);
    }
    out[0] = g_player[0];
    out[1] = g_player[1];
}

void GmMapSetCurrentMapOutside(bool outside) { g_outside = outside; }

void GmMapResetPlayerPositionForTest() {
    g_player[0] = g_player[1] = 0;
    g_outside = false;
}

// ---- Classification --------------------------------------------------------------------------------

u32 GmMapGetStatus(u32 mapId) {
    u32 m = mapId;
    const ConstMission* row = Row(m);
    if (row->flags & GM_MAP_FLAG_PROXY) {
        // From here on the parent stands in for the proxy: its type, flags, position, unlock state
        // and quest match decide.
        m = row->parentMapId;
        ASSERT(m != GM_MAP_NONE);
        row = Row(m);
    }
    bool positioned = true, selectable = true, icon = true, label = true;
    switch (row->mapType) {
        // Clearing positioned also exempts the type from the check for a missing position, so a
        // map without coordinates can still have its label.
        case 2: positioned = selectable = icon = false; break;
        case 14: positioned = selectable = icon = label = false; break;
        case 17:
        case 18: selectable = label = false; break;
        default: break;
    }
    const GmMapHost& host = GmMapGetHost();
    const bool quest = m == GmMapGetQuestMapId();
    // Ports skip the unlock test.
    const bool locked = !(row->flags & GM_MAP_FLAG_PORT) && !host.mapUnlocked(m);
    const bool unplaced = positioned && row->worldX == 0 && row->worldY == 0;
    const bool unavailable = (row->flags & GM_MAP_FLAG_UNAVAILABLE) || locked || unplaced;
    u32 status = 0;
    if (selectable && !unavailable) status |= GM_MAP_SELECTABLE;
    if (icon && !unavailable) status |= GM_MAP_ICON;
    if (label && (quest || !unavailable)) status |= GM_MAP_LABEL;
    return status;
}

// The list is not filtered by world: world matters only to a PvP character, who gets the first
// start map alone, and not in world 3. Others get the unlocked ports from the last row down to row
// 1, then the first start map.
void GmMapGetPortList(u32 world, Array<u32>* list) {
    ASSERT(world < GM_MAP_WORLD_COUNT && list);
    list->SetCount(0);
    const GmMapHost& host = GmMapGetHost();
    if (host.observing()) return;
    const u32 first = ConstMissionGetStartMaps(0)->mapIds[0];
    if (host.pvpCharacter()) {
        if (world != 3 && first != GM_MAP_NONE) list->Push(first);
        return;
    }
    for (u32 row = kPortCount - 1; row >= 1; --row) {
        const u32 port = ConstMissionGetStartMaps(row)->mapIds[0];
        if (port != GM_MAP_NONE && host.mapUnlocked(port)) list->Push(port);
    }
    // The first start map is added without an unlock test, but only when another port is already
    // listed.
    if (list->Count() && first != GM_MAP_NONE) list->Push(first);
    if (!host.mapUnlocked(kLatePort)) return;
    const u32 lateWorld = Row(kLatePort)->worldId;
    // The late port joins only if a listed port shares its world. The return straight after the
    // push keeps it from being added twice.
    for (u32 i = list->Count(); i-- > 0;) {
        if (Row((*list)[i])->worldId == lateWorld) {
            list->Push(kLatePort);
            return;
        }
    }
}

// A fixed side in the record wins. Otherwise guildHeld is a threshold: with 5, a faction value of
// 4 gives side 1 and a value of 5 gives side 0.
u32 GmMapGetFactionSide(u32 mapId) {
    const ConstMission* m = Row(mapId);
    if (m->worldId != 2) return GM_MAP_SIDE_NONE;
    if (m->mapValue1 != GM_MAP_SIDE_NONE) return m->mapValue1;
    if (m->guildHeld == 0) return GM_MAP_SIDE_NONE;
    return GmMapGetHost().factionValue() < m->guildHeld ? 1 : 0;
}

u32 GmMapFactionColorIndex(u32 side) {
    return side == 0 ? 1 : side == 1 ? 2 : 5;
}

u32 GmMapGetQuestMapId() {
    const u32 map = GmMapGetHost().questMap();
    // From the server: anything past the table is no map.
    return map < GM_MAP_NONE ? map : GM_MAP_NONE;
}

// An outpost shows no fog whatever its flags say.
u32 GmMapShowsFog(u32 instanceType, u32 mapFlags) {
    if (instanceType == 0) return 0;
    return (mapFlags & GM_MAP_FLAG_NO_COMBAT_FOG) ? 0 : 1;
}
