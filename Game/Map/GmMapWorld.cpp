// The world map overlay: set-up, the zoom animation between the overview and the one-to-one view,
// dragging, the tags' refresh and placement, the player marker, the quest markers, the local map
// inset and the travel requests.
#include "Game/Map/GmMapWorld.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Map/GmMap.h"
#include "Game/Map/GmMapCtlLocationTag.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Game/Map/GmMapInfo.h"
#include "Game/Map/GmMapView.h"
#include "Game/View/GmApi.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Marks a position that has not been set; Finite() is the matching test. World zero could not
// serve, since it is an ordinary float that passes that test.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Progress gained per second in both zoom directions, so a full zoom from 0 to 1 takes 1 / 2.5 =
// 0.4 s.
constexpr float kZoomRate = 2.5f;
constexpr float kZoomOutFirst = 0.19999999f;  // the float just below 0.2
// Delay of timer 1, from a left press in the one-to-one view to the zoom out.
constexpr float kHoldSeconds = 0.2f;
// Delay of timer 0, from a travel request to the message that the timer handler sends to the close
// button.
constexpr float kTravelWait = 0.5f;
// Gap between an anchor and the thing placed beside it. The inset measures it in world-map units,
// the info panel in pixels.
constexpr float kBeside = 28;
constexpr float kExploreReach = 52.083332f;  // 5000 game units
constexpr u32 kTitleMap = 688, kTitleObserving = 689, kTitleTail = 698, kTextBreak = 2;
constexpr u32 kTextNone = 100267;
constexpr u32 kPlayerTexture = 23867;
// A world is zoomable when its bounds are more than this wide or high. Exactly 2048 on both axes
// is still a small world, which opens in the one-to-one view and stays there.
constexpr u32 kZoomable = 2048;

// ---- Host -------------------------------------------------------------------------------------------
bool BitOf(const Array<u32>& set, u32 bit) { return bit / 32 < set.Count() && (set[bit / 32] >> (bit % 32)) & 1; }

// Splits the client's position into the plain floats of the host interface. The position starts
// out infinite, so a quest for which no point is filled in reads as having no marker.
bool DefaultActiveQuest(u32* id, float marker[2], u32* map) {
    AgPosition p{kInf, kInf, 0, 0};
    const u32 active = CharCliGetActiveQuest(id, &p, map);
    marker[0] = p.x, marker[1] = p.y;
    return active != 0;
}

// The entries are positional, so their order must follow the member order of GmMapWorldHost.
const GmMapWorldHost kDefaultHost = {
    [] { return MsCliIsDebugEnabled(); },
    [](u32 id) { return PrGetFlag(id) != 0; },
    [](u32 id, bool on) { PrSetFlag(id, on ? 1 : 0); },
    [](float out[3]) { GmCamGetForward(false, out); },
    GuildCliGetOwnGuildRecord,
    GuildCliGetHallMap,
    GuildCliFindLocationHolder,
    [] { return PartyCliIsSearchListed() != 0; },
    [](u32 map, bool flagged) { return flagged ? CharCliTestProgressBits(map) : CharCliTestProgressBits2(map); },
    [](u32 map) { return BitOf(CharCliGetProgressBitSet5(), map); },
    [](u32 quest) { return BitOf(CharCliGetQuestsDone(), quest); },
    DefaultActiveQuest,
    UiResolveDistrict,
    [](const float point[2]) { CharCliSendGoToPoint(AgPosition{point[0], point[1], 0, 0}); },
    RandomFloat,
    GmApiMapClass,
};
// Null selects kDefaultHost. The pointer is borrowed, so a host set here must outlive its use.
const GmMapWorldHost* g_host = nullptr;

const GmMapWorldHost& H() { return GmMapWorldGetHost(); }
const ConstMission* Row(u32 map) { return GmMapGetHost().mission(map); }
bool Finite(const float p[2]) { return std::isfinite(p[0]) && std::isfinite(p[1]); }
bool AllZero(const u32* r) { return !r[0] && !r[1] && !r[2] && !r[3]; }
// Rects run left, top, right, bottom. A rect shrunk to one point, which SetUp stores for a map
// that has a world point but no area, counts as empty too.
bool EmptyRect(const u32* r) { return r[2] <= r[0] || r[3] <= r[1]; }

// ---- The object -------------------------------------------------------------------------------------
struct World {
    // Frame and world row come from the create message; the rest is filled in by SetUp and then
    // changed by the message handlers.
    u32 frame = 0;
    u32 world = 0;
    u32 zoomable = 0;
    // Pixel position of the last left press in the one-to-one view, the origin of the 3-pixel drag
    // test. Infinite until a press or a move sets it.
    float down[2] = {kInf, kInf};
    GmMapViewport vp{};
    // Pixel position of the pointer at its last move. A drag takes its step from here, and the
    // debug key takes its destination from here.
    float last[2] = {kInf, kInf};
    GmMapView* view = nullptr;
    // Set when the current map's rect starts below the bottom of the world's bounds, so it lies
    // off the drawn map.
    u32 outside = 0;
    i32 state = GM_MAP_WORLD_NEW;
    // Runs from 0 to 1 during a zoom in either direction and is set back to 0 when a zoom starts.
    float progress = 1.0f;
    u32 rect[4] = {0, 0, 0, 0};
    // Step of the running zoom, which decides when tags change mode and fade. Zooming in counts 2,
    // 1, 0 and zooming out counts 0, 1, 2; the starting 3 belongs to neither.
    i32 phase = 3;
    // Beside the fields above.
    u32 map = GM_MAP_NONE;  // the current map, 877 while observing
    // Set when the map is outside the bounds but its row still has a world point. The inset toggle
    // and its key exist only in that case.
    u32 displaced = 0;
    u32 cursor = 0;
    u32 titleText = 0;
    // The last mode sent to the tags, kept so that a tag created later can start in the same mode.
    u32 tagMode = 0;
    i32 questId = 0;
    // Last usable camera direction on the map plane, unit length. It starts at (0, 1), which
    // leaves the marker image unrotated.
    float forward[2] = {0, 1};
    bool refused = false;  // a world row past the table: nothing is shown
};

// Every window object between its create and destroy messages. The test accessors search it by
// frame id.
std::vector<World*> g_live;

// A timer started again replaces the running one, as a restart should.
void StartTimer(u32 frame, i32 id, float seconds) {
    // Timer 0 is the wait after a travel request and timer 1 the delay before a zoom out.
    FrameKillTimer(frame, id);
    FrameSetTimer(frame, id, seconds);
}

// Null before the create message has stored the object and again after the destroy message has
// cleared the slot; callers must check.
World* Obj(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<World*>(*msg->instance) : nullptr; }

u32 Child(const World* w, u32 id) { return FrameGetChild(w->frame, id); }

void ContentSize(const World* w, float out[2]) {
    const FrameRect r = FrameGetContentRect(w->frame);
    out[0] = r.right - r.left;
    // The frame's rect has its top above its bottom, so the height is top minus bottom.
    out[1] = r.top - r.bottom;
}

const float* Visible(World* w) { return GmMapViewportGetRect(&w->vp); }

void ToScreen(World* w, float wx, float wy, float out[2]) {
    float size[2];
    ContentSize(w, size);
    GmMapWorldToScreen(Visible(w), size[0], size[1], wx, wy, out);
}
// The inverse of ToScreen under the same visible rect. Convert a pointer position before moving or
// zooming the viewport, or the result belongs to the new view.
void ToWorld(World* w, const float p[2], float out[2]) {
    float size[2];
    ContentSize(w, size);
    GmMapScreenToWorld(Visible(w), size[0], size[1], p[0], p[1], out);
}

void SetCursor(World* w, u32 file, u32 hot) {
    char16_t name[32] = {};
    FileIdToName(file, name);
    // The hot spot has the same offset on both axes, measured in the cursor image.
    const u32 spot[2] = {hot, hot};
    FrameSetCursorImage(w->frame, name, spot);
    w->cursor = file;
}
void ClearCursor(World* w) {
    FrameClearCursor(w->frame);
    w->cursor = 0;
}

// The world's map list; rows 6 and 7 have none.
const u32* WorldMaps(u32 world, u32* count) {
    *count = 0;
    // Rows without a list give null and a count of 0, so the loops over the result simply do
    // nothing.
    if (world >= CONST_WORLD_MAP_LISTS) return nullptr;
    return ConstMissionGetWorldMaps(world, count);
}

// Visits the tags that exist at the moment. A tag's child id is its map id plus a fixed base, so
// the world's map list is enough to find them and no separate list has to be kept in step.
template <class F>
void ForEachTag(World* w, F f) {
    u32 count = 0;
    const u32* maps = WorldMaps(w->world, &count);
    for (u32 i = 0; i < count; ++i)
        if (maps[i] < GM_MAP_NONE)
            if (const u32 tag = Child(w, maps[i] + GM_MAP_WORLD_CHILD_TAG_BASE)) f(tag);
}

// ---- Tags ---------------------------------------------------------------------------------------------
u32 TagMode(const World* w) {
    // Mode 1 belongs to the overview and to the part of each zoom nearest to it: the first 0.4 of
    // a zoom in and the part of a zoom out from about 0.2 on. Everything else is mode 0.
    if (w->state == GM_MAP_WORLD_OVERVIEW) return 1;
    if (w->state == GM_MAP_WORLD_ZOOMING_IN && w->phase == 2) return 1;
    if (w->state == GM_MAP_WORLD_ZOOMING_OUT && (w->phase == 1 || w->phase == 2)) return 1;
    return 0;
}
// Tags are hidden while dragging and during both zooms.
bool TagsShown(const World* w) {
    return w->state == GM_MAP_WORLD_ZOOMED_IN || w->state == GM_MAP_WORLD_OVERVIEW || w->state == GM_MAP_WORLD_NEW;
}

// Must run after each change of state or phase, since both the mode and the visibility are worked
// out from those two fields.
void ModeAndVisibility(World* w) {
    w->tagMode = TagMode(w);
    const bool shown = TagsShown(w);
    ForEachTag(w, [&](u32 tag) {
        FrameSendMsg(tag, GM_MAP_TAG_SET_MODE, w->tagMode, 0);
        FrameShow(tag, shown ? 1 : 0);
    });
}

void FadeTags(World* w, float from, float to, float seconds) {
    ForEachTag(w, [&](u32 tag) { FrameFade(tag, 0, from, to, seconds); });
}

void PlaceTag(World* w, u32 tag) {
    // Preset so that a tag that does not answer leaves it at GM_MAP_NONE and is skipped.
    u32 map = GM_MAP_NONE;
    FrameSendMsg(tag, GM_MAP_TAG_GET_MAP, 0, reinterpret_cast<uptr>(&map));
    if (map >= GM_MAP_NONE) return;
    float p[2], s[2];
    GmMapGetMapPosition(map, p);
    ToScreen(w, p[0], p[1], s);
    float size[2] = {0, 0};
    // Nothing is offered, so the tag reports the size it wants itself; half of that is then taken
    // off to centre the tag on its map's position.
    const float offer[2] = {0, 0};
    FrameCalcSize(size, tag, offer);
    const float pos[2] = {s[0] - size[0] * 0.5f, s[1] - size[1] * 0.5f};
    FrameSetRect(tag, pos, size);
}

void PlaceTags(World* w) {
    ForEachTag(w, [&](u32 tag) { PlaceTag(w, tag); });
}

// Brings the set of tags in line with what should be shown: creates the missing ones and destroys
// the unwanted ones. Existing tags are neither moved nor given a new mode, so callers that moved
// the view follow up with PlaceTags.
void RefreshTags(World* w, bool cull) {
    float size[2];
    ContentSize(w, size);
    // Without a laid-out size the scale below would divide by zero. The layout message calls this
    // again once there is one.
    if (!(size[0] > 0) || !(size[1] > 0)) return;
    const float* v = Visible(w);
    const float ux = (v[2] - v[0]) / size[0], uy = (v[3] - v[1]) / size[1];
    // The cull box is the visible rect plus 200 pixels at the sides and 100 above and below,
    // turned into world units. With 1600 units shown over 800 pixels, ux is 2 and the side margin
    // 400 units. Tags near the edge thus exist before they scroll into view.
    const float box[4] = {v[0] - 200 * ux, v[1] - 100 * uy, v[2] + 200 * ux, v[3] + 100 * uy};
    Array<u32> ports;
    GmMapGetPortList(w->world, &ports);
    const u32 hall = H().ownHallMap();
    // In world 3, a non-PvP character with an empty port list gets no tags other than a guild
    // hall's.
    const bool hallOnly = w->world == 3 && !GmMapGetHost().pvpCharacter() && ports.Count() == 0;
    u32 count = 0;
    const u32* maps = WorldMaps(w->world, &count);
    for (u32 i = 0; i < count; ++i) {
        const u32 m = maps[i];
        if (m >= GM_MAP_NONE) continue;
        const ConstMission* r = Row(m);
        if (!r) continue;
        // A row with no world point and no rect has nowhere to be drawn.
        const bool placed = r->worldX || r->worldY || !AllZero(r->worldRect) || !AllZero(r->worldRect2);
        const bool port = (r->flags & GM_MAP_FLAG_PORT) != 0;
        const bool hallMap = r->mapType == 4;
        // Port maps need a non-empty port list, a hall map must be the player's own hall, and the
        // map's status must ask for an icon or a label.
        bool wanted = placed && (!port || ports.Count() != 0) && (!hallOnly || hallMap) && (!hallMap || m == hall) &&
                      (GmMapGetStatus(m) & (GM_MAP_ICON | GM_MAP_LABEL));
        if (wanted && cull) {
            float p[2];
            GmMapGetMapPosition(m, p);
            // Lower edges are included and upper edges are not.
            wanted = p[0] >= box[0] && p[0] < box[2] && p[1] >= box[1] && p[1] < box[3];
        }
        const u32 id = m + GM_MAP_WORLD_CHILD_TAG_BASE;
        const u32 tag = Child(w, id);
        if (wanted && !tag) {
            const u32 made = FrameCreate(w->frame, 0x100, id, GmMapTagProc, m, nullptr);
            if (!made) continue;
            FrameSetLayer(made, 0);
            // A new tag has missed the earlier mode and visibility messages, so it gets the
            // current values here before it is placed.
            FrameSendMsg(made, GM_MAP_TAG_SET_MODE, w->tagMode, 0);
            FrameShow(made, TagsShown(w) ? 1 : 0);
            PlaceTag(w, made);
        } else if (!wanted && tag) {
            FrameDestroy(tag);
        }
    }
}

// ---- Player marker, inset and quest markers -------------------------------------------------------------
void PlacePlayer(World* w) {
    float p[2];
    GmMapGetPlayerPosition(p);
    // The vertical part of the camera direction is ignored; only the heading on the map plane
    // turns the marker.
    float f[3] = {0, 0, 0};
    H().cameraForward(f);
    const float len2 = f[0] * f[0] + f[1] * f[1];
    // A camera looking straight down keeps the last direction (the reciprocal root of 0 is infinite).
    if (len2 > 0.001f && std::isfinite(len2)) {
        const float k = 1.0f / std::sqrt(len2);
        w->forward[0] = f[0] * k, w->forward[1] = f[1] * k;
    }
    // The view gets the position even when there is no marker frame to move, hence before the
    // early return.
    if (w->view) GmMapViewSetPlayerPosition(w->view, p);
    const u32 marker = Child(w, GM_MAP_WORLD_CHILD_PLAYER);
    if (!marker || EmptyRect(w->rect) || !Finite(p)) return;
    float s[2];
    ToScreen(w, p[0], p[1], s);
    // The marker is 32 by 32 pixels, so 16 off each axis centres it on the player.
    const float pos[2] = {s[0] - 16, s[1] - 16};
    FrameSetPos(marker, pos);
    const float fx = w->forward[0], fy = w->forward[1];
    // Rotates the texture about its middle: the offsets are chosen so that (0.5, 0.5) maps to
    // itself. Forward (0, 1) gives the identity. Forward (1, 0) gives offsets 0 and 1, so u reads
    // from v and v from 1 - u, a quarter turn.
    const CtlImgTexTransform t = {0,
                                  {{fy, fx, 0, (1 - fy - fx) / 2}, {-fx, fy, 0, (1 - fy + fx) / 2}, {0, 0, 1, 0}}};
    const CtlImgOverlays overlays = {1, &t};
    FrameSendMsg(marker, CTL_IMG_SET_OVERLAYS, reinterpret_cast<uptr>(&overlays), 0);
}

// The inset's rect in world-map units: beside the current map's icon, on the side with room.
bool InsetRect(World* w, float icon[2], float out[4]) {
    // Fails while there is no current map, as when observing; icon and out are then left
    // untouched.
    if (w->map >= GM_MAP_NONE) return false;
    GmMapGetMapPosition(w->map, icon);
    float m[4] = {0, 0, 0, 0};
    GmMapGetHost().mapRect(m);
    // The map's own rect is in game units, so it is divided down to world-map units first.
    const float mw = (m[2] - m[0]) / GM_MAP_GAME_UNITS, mh = (m[3] - m[1]) / GM_MAP_GAME_UNITS;
    const float bw = float(w->vp.bounds[2] - w->vp.bounds[0]), bh = float(w->vp.bounds[3] - w->vp.bounds[1]);
    // An icon in the far half gets the inset on its near side, and the other way round. With
    // bounds 1000 wide and an inset 100 wide, an icon at 600 gives 600 - 100 - 28 = 472, and one
    // at 300 gives 328. The vertical axis works alike.
    const float left = icon[0] >= bw / 2 ? icon[0] - mw - kBeside : icon[0] + kBeside;
    const float top = icon[1] >= bh / 2 ? icon[1] - mh - kBeside : icon[1] + kBeside;
    out[0] = left, out[1] = top, out[2] = left + mw, out[3] = top + mh;
    return true;
}

// Does nothing without an open inset, so the zoom, drag and time-step code can call it freely.
void PlaceInset(World* w) {
    const u32 inset = Child(w, GM_MAP_WORLD_CHILD_INSET);
    if (!inset) return;
    float icon[2], r[4];
    if (!InsetRect(w, icon, r)) return;
    float leader[2], a[2], b[2];
    // The inset also receives the icon's screen position, not just its own rect.
    ToScreen(w, icon[0], icon[1], leader);
    FrameSendMsg(inset, 64, reinterpret_cast<uptr>(leader), 0);
    // World y and screen y run in opposite directions, so the larger world y supplies the rect's
    // origin and the smaller one its far corner. That keeps the height positive.
    ToScreen(w, r[0], r[3], a);
    ToScreen(w, r[2], r[1], b);
    const float size[2] = {b[0] - a[0], b[1] - a[1]};
    FrameSetRect(inset, a, size);
    FrameClearContent(inset);
}

// Undoes OpenInset: removes the window, turns the player marker back on and clears the preference,
// so the next world map opens without an inset.
void CloseInset(World* w) {
    if (const u32 inset = Child(w, GM_MAP_WORLD_CHILD_INSET)) FrameDestroy(inset);
    if (const u32 marker = Child(w, GM_MAP_WORLD_CHILD_PLAYER)) FrameEnable(marker, 1);
    H().setPrefFlag(GM_MAP_INSET_PREF_FLAG, false);
}

void OpenInset(World* w) {
    float icon[2], r[4];
    // Tested before anything is changed, so a refused call leaves the marker and the preference as
    // they were.
    if (!InsetRect(w, icon, r)) {
        LogPrintA(2, "GmMapWorld: the local map inset has no current map");
        return;
    }
    // The world map's own player marker is off for as long as the inset is open.
    if (const u32 marker = Child(w, GM_MAP_WORLD_CHILD_PLAYER)) FrameEnable(marker, 0);
    const u32 inset = FrameCreate(w->frame, 0x700, GM_MAP_WORLD_CHILD_INSET, GmMapWindowProc, 0, nullptr);
    if (inset) {
        FramePushHandler(inset, UiCtlDlgProc, 7);
        FrameSetLayer(inset, 1);
        PlaceInset(w);
    }
    H().setPrefFlag(GM_MAP_INSET_PREF_FLAG, true);
    const float centre[2] = {(r[0] + r[2]) * 0.5f, (r[1] + r[3]) * 0.5f};
    const float* v = Visible(w);
    // When the inset's middle is out of sight the view is sent there. The target is passed with
    // false, whereas the drag and the overview click pass true and use the moved view at once.
    if (!(centre[0] >= v[0] && centre[0] < v[2] && centre[1] >= v[1] && centre[1] < v[3]))
        GmMapViewportSetTarget(&w->vp, centre, false);
}

// Whether the child exists is the only record of the inset being open, so there is no flag that
// could disagree with it.
void ToggleInset(World* w) {
    if (Child(w, GM_MAP_WORLD_CHILD_INSET))
        CloseInset(w);
    else
        OpenInset(w);
}

// Turns a quest's map and game point into the view's two markers. The point is converted through
// the current map's rect, so w->rect must be filled in first.
void PlaceQuest(World* w, i32 quest, u32 map, const float point[2]) {
    float g[2] = {point[0], point[1]};
    // One bad coordinate invalidates both, which lets the conversion below test g[0] alone.
    if (!Finite(g)) g[0] = g[1] = kInf;
    if (map > GM_MAP_NONE) map = GM_MAP_NONE;
    float m0[2] = {kInf, kInf}, m1[2];
    // An unset point is passed on as infinite rather than run through the conversion.
    auto convert = [&](float out[2]) {
        if (std::isfinite(g[0]))
            GmMapGameToWorld(w->rect, g, out);
        else
            out[0] = g[0], out[1] = g[1];
    };
    // For a quest on the current map, or on no particular map, the second marker is the point
    // itself and the first stays unset. For a quest on another map the second marks that map and
    // the first carries the converted point.
    if (map == GM_MAP_NONE || map == w->map) {
        convert(m1);
    } else {
        GmMapGetMarkerPosition(w->rect, map, m1);
        convert(m0);
    }
    // Remembered so that a later message about one quest clears the markers only if that quest is
    // the one shown.
    w->questId = quest;
    if (w->view) GmMapViewSetQuestMarkers(w->view, quest, m0, m1);
    RefreshTags(w, false);
}

// ---- Zoom and drag ------------------------------------------------------------------------------------
void ApplyZoom(World* w, float zoom) {
    // Zoom 0 is the overview and 1 the one-to-one view. The viewport has to change first, because
    // the tag, player and inset placement below all read its visible rect.
    GmMapViewportSetZoom(&w->vp, zoom);
    if (w->view) {
        GmMapViewSetZoom(w->view, zoom);
        GmMapViewSetScale(w->view, GmMapViewportGetScale(&w->vp));
    }
    PlaceTags(w);
    PlacePlayer(w);
    PlaceInset(w);
    if (w->view) GmMapViewSetVisibleRect(w->view, Visible(w));
}

void EnableChild(World* w, u32 id, bool on) {
    if (const u32 c = Child(w, id)) FrameEnable(c, on ? 1 : 0);
}

void FadeMarker(World* w, float from, float to, float seconds) {
    if (const u32 marker = Child(w, GM_MAP_WORLD_CHILD_PLAYER)) FrameFade(marker, 0, from, to, seconds);
}

// One step of the zoom towards the clicked point. The phase tests follow one another rather than
// exclude one another, so a single long time step passes through all of them.
void ZoomIn(World* w, float dt) {
    w->progress += dt * kZoomRate;
    // The fade out started by the click lasts 0.16 s, which is 0.16 * 2.5 = 0.4 of progress, so
    // the mode changes just as that fade ends.
    if (w->phase == 2 && w->progress >= 0.4f) {
        w->phase = 1;
        ModeAndVisibility(w);
    }
    // The remaining 0.2 of progress takes 0.08 s, the length of the fades started here, so they
    // end together with the zoom.
    if (w->phase == 1 && w->progress >= 0.8f) {
        FadeTags(w, 0, 1, 0.08f);
        FadeMarker(w, 0, 1, 0.08f);
        w->phase = 0;
        ModeAndVisibility(w);
    }
    float zoom;
    if (w->progress >= 1) {
        // The state is set first because the mode, the visibility and new tags all depend on it.
        w->state = GM_MAP_WORLD_ZOOMED_IN;
        EnableChild(w, GM_MAP_WORLD_CHILD_INSET, true);
        EnableChild(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE, true);
        // From here on just the tags near the visible part are kept; the overview had them for the
        // whole world.
        RefreshTags(w, true);
        ModeAndVisibility(w);
        SetCursor(w, GM_MAP_CURSOR_ZOOM_OUT, 11);
        // The end value is set outright because the curve bends back past 1: a progress of 1.2
        // would give 0.864.
        zoom = 1;
    } else {
        zoom = GmMapWorldSmoothstep(w->progress);
    }
    ApplyZoom(w, zoom);
}

// The reverse of ZoomIn, with the thresholds mirrored to suit its fade times.
void ZoomOut(World* w, float dt) {
    w->progress += dt * kZoomRate;
    // The tags' first fade lasts 0.08 s, or 0.2 of progress, and the mode changes as it ends.
    if (w->phase == 0 && w->progress >= kZoomOutFirst) {
        w->phase = 1;
        ModeAndVisibility(w);
    }
    // The last 0.4 of progress takes 0.16 s, the length of this fade.
    if (w->phase == 1 && w->progress >= 0.6f) {
        FadeTags(w, 0, 1, 0.16f);
        w->phase = 2;
        ModeAndVisibility(w);
    }
    float zoom;
    if (w->progress >= 1) {
        w->state = GM_MAP_WORLD_OVERVIEW;
        ModeAndVisibility(w);
        SetCursor(w, GM_MAP_CURSOR_ZOOM_IN, 11);
        zoom = 0;
    } else {
        zoom = GmMapWorldSmoothstep(1 - w->progress);
    }
    ApplyZoom(w, zoom);
}

// Starts the zoom out; TimeStep carries it on through ZoomOut. The inset and its toggle stay
// disabled until a later ZoomIn has finished.
void StartZoomOut(World* w) {
    w->state = GM_MAP_WORLD_ZOOMING_OUT;
    EnableChild(w, GM_MAP_WORLD_CHILD_INSET, false);
    EnableChild(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE, false);
    w->progress = 0;
    w->phase = 0;
    // Without culling, so that tags for the whole world exist before the view widens to show it.
    RefreshTags(w, false);
    ModeAndVisibility(w);
    FadeTags(w, 1, 0, 0.08f);
    FadeMarker(w, 1, 0, 0.08f);
    if (const u32 info = Child(w, GM_MAP_WORLD_CHILD_INFO)) FrameFade(info, 1, 1, 0, 0.08f);
}

void StartDrag(World* w) {
    // The info panel was placed for the view as it stood and is not moved along with a drag, so it
    // goes.
    if (const u32 info = Child(w, GM_MAP_WORLD_CHILD_INFO)) FrameDestroy(info);
    w->state = GM_MAP_WORLD_DRAGGING;
    ModeAndVisibility(w);
    SetCursor(w, GM_MAP_CURSOR_DRAG, 6);
}

// Hands the viewport's visible rect to the drawn map, both as the area to show and as the window
// of tiles to hold.
void FollowViewport(World* w) {
    if (!w->view) return;
    GmMapViewSetTileWindow(w->view, Visible(w));
    GmMapViewSetVisibleRect(w->view, Visible(w));
}

// Gives the mouse position in the pixel space that ToWorld expects. The result may not be finite,
// which is why both callers test it before use.
void Pixels(World* w, const FrameMouseMsg* m, float out[2]) {
    float size[2];
    ContentSize(w, size);
    out[0] = m->x, out[1] = m->y;
    GmMapMouseToPixels(out, size[0], size[1]);
}

void MouseDown(World* w, const FrameMouseMsg* m) {
    float p[2];
    Pixels(w, m, p);
    if (!Finite(p)) return;
    if (w->state == GM_MAP_WORLD_ZOOMED_IN) {
        if (m->button == 0) {
            // Stored on every world: a left drag on a small world measures from this press.
            w->down[0] = p[0], w->down[1] = p[1];
            // MouseUp leaves this timer running, so a short click zooms out as well as a held
            // button. A move of 3 pixels kills it and drags instead.
            if (w->zoomable) StartTimer(w->frame, 1, kHoldSeconds);
        } else if (m->button == 2) {
            // Button 2 starts a drag at once, with no distance test.
            StartDrag(w);
        }
    } else if (w->state == GM_MAP_WORLD_OVERVIEW && m->button == 0) {
        w->state = GM_MAP_WORLD_ZOOMING_IN;
        w->progress = 0;
        w->phase = 2;
        ModeAndVisibility(w);
        float target[2];
        // Converted while the viewport still shows the overview, so the target is the world point
        // under the pointer.
        ToWorld(w, p, target);
        GmMapViewportSetTarget(&w->vp, target, true);
        const float* c = w->vp.centre.current;
        // The window the one-to-one view will cover, where one pixel is one unit: a centre of 3000
        // and a width of 1000 give 2500 to 3500. The tiles are asked for now, ahead of the zoom.
        const float window[4] = {c[0] - w->vp.w / 2, c[1] - w->vp.h / 2, c[0] + w->vp.w / 2, c[1] + w->vp.h / 2};
        if (w->view) GmMapViewSetTileWindow(w->view, window);
        FadeTags(w, 1, 0, 0.16f);
    }
}

void MouseMove(World* w, const FrameMouseMsg* m) {
    float p[2];
    Pixels(w, m, p);
    if (!Finite(p)) return;
    // Each is set only while unset: set at every move, the 3-pixel test could never pass.
    if (!Finite(w->last)) w->last[0] = p[0], w->last[1] = p[1];
    if (!Finite(w->down)) w->down[0] = p[0], w->down[1] = p[1];
    // Bit 0 of captured stands for button 0 being held.
    if (w->state == GM_MAP_WORLD_ZOOMED_IN && (m->captured & 1)) {
        const float dx = p[0] - w->down[0], dy = p[1] - w->down[1];
        // Compares squares to avoid the root: 9 is a distance of 3 pixels. Once passed, the same
        // move goes on below as the first step of the drag.
        if (dx * dx + dy * dy >= 9) {
            FrameKillTimer(w->frame, 1);
            StartDrag(w);
        }
    }
    if (w->state != GM_MAP_WORLD_DRAGGING) {
        w->last[0] = p[0], w->last[1] = p[1];
        return;
    }
    float a[2], b[2];
    ToWorld(w, p, a);
    ToWorld(w, w->last, b);
    // Both points are converted with the same visible rect, and the centre moves against the
    // pointer, so the spot under the pointer stays there. At one-to-one a move of 10 pixels to the
    // right takes 10 units off the centre's x.
    const float target[2] = {w->vp.centre.current[0] - (a[0] - b[0]), w->vp.centre.current[1] - (a[1] - b[1])};
    GmMapViewportSetTarget(&w->vp, target, true);
    // The drawn map, the tag set, the tags, the player marker and the inset each hold their own
    // position, so all have to follow the new centre.
    FollowViewport(w);
    RefreshTags(w, true);
    PlaceTags(w);
    PlacePlayer(w);
    PlaceInset(w);
    w->last[0] = p[0], w->last[1] = p[1];
}

void MouseUp(World* w, const FrameMouseMsg* m) {
    // 5 is bits 0 and 2, the two buttons that can drag. The drag goes on until both are up.
    if (w->state != GM_MAP_WORLD_DRAGGING || (m->captured & 5)) return;
    w->state = GM_MAP_WORLD_ZOOMED_IN;
    ModeAndVisibility(w);
    if (w->zoomable)
        SetCursor(w, GM_MAP_CURSOR_ZOOM_OUT, 11);
    else
        ClearCursor(w);
}

// ---- Travel -------------------------------------------------------------------------------------------
void Travel(World* w, u32 map, u32 territory, u32 language, u32 district) {
    // GM_MAP_NONE arrives here when the info panel reports no map; larger values would index past
    // the mission table.
    if (map >= GM_MAP_NONE) {
        LogPrintA(2, "GmMapWorld: travel to map %u refused", map);
        return;
    }
    const ConstMission* r = Row(map);
    // A proxy row stands in for its parent map. One step is followed, and the checks below then
    // apply to the parent's row.
    if (r && (r->flags & GM_MAP_FLAG_PROXY)) {
        map = r->parentMapId;
        if (map >= GM_MAP_NONE) {
            LogPrintA(2, "GmMapWorld: a proxy map without a target; no travel");
            return;
        }
        r = Row(map);
    }
    // Port maps are shown on the map but cannot be travelled to directly.
    if (!r || (r->flags & GM_MAP_FLAG_PORT)) return;
    if (r->mapType == 4) {
        // A guild hall is reached through the player's own guild record rather than by map id and
        // district.
        FrameBroadcast(GM_MAP_UI_TRAVEL_GUILD_HALL, reinterpret_cast<uptr>(H().ownGuildRecord()), 0);
    } else {
        const GmMapTravelMsg t = {map, territory, language, district};
        FrameBroadcast(GM_MAP_UI_TRAVEL_MAP, reinterpret_cast<uptr>(&t), 0);
    }
    if (FrameIsValid(w->frame)) StartTimer(w->frame, 0, kTravelWait);
}

// Travel without the info panel: the host picks the territory and language, and the district is
// left at 0.
void TravelResolved(World* w, u32 map) {
    i32 territory = 0, language = 0;
    H().resolveDistrict(map, &territory, &language);
    Travel(w, map, u32(territory), u32(language), 0);
}

// Shows the info panel for a selectable map, replacing an open one so that there is at most one.
void OpenInfo(World* w, u32 map) {
    if (map >= GM_MAP_NONE || !(GmMapGetStatus(map) & GM_MAP_SELECTABLE)) return;
    if (const u32 old = Child(w, GM_MAP_WORLD_CHILD_INFO)) FrameDestroy(old);
    const ConstMission* r = Row(map);
    float a[2];
    ToScreen(w, float(r->worldX), float(r->worldY), a);
    const GmMapInfoCreateParam param = {map, {a[0], a[1]}};
    const u32 info = FrameCreate(w->frame, 0, GM_MAP_WORLD_CHILD_INFO, GmMapInfoProc, reinterpret_cast<uptr>(&param),
                                 nullptr);
    if (!info) return;
    FrameSetLayer(info, 3);
    float size[2] = {0, 0};
    const float offer[2] = {0, 0};
    // The panel's size is known only once it exists, so it is created first, then measured and
    // placed beside the map's point.
    FrameCalcSize(size, info, offer);
    float area[2], pos[2];
    ContentSize(w, area);
    GmMapWorldPlaceBeside(a[0], a[1], size[0], size[1], area[0], area[1], pos);
    FrameSetRect(info, pos, size);
}

// Takes the notifications of the child frames. Tag ids fill the range of GM_MAP_NONE values from
// the base and are handled first; the remaining ids are single controls.
void OnChild(World* w, const FrameNotify* n) {
    const u32 id = n->childId;
    if (id >= GM_MAP_WORLD_CHILD_TAG_BASE && id < GM_MAP_WORLD_CHILD_TAG_BASE + GM_MAP_NONE) {
        const u32 map = id - GM_MAP_WORLD_CHILD_TAG_BASE;
        // On a tag, code 6 opens the info panel and code 7 travels straight to the map.
        if (n->code == 6)
            OpenInfo(w, map);
        else if (n->code == 7 && (GmMapGetStatus(map) & GM_MAP_SELECTABLE))
            TravelResolved(w, map);
        return;
    }
    switch (id) {
        case GM_MAP_WORLD_CHILD_CLOSE:
            // The window does not close itself; it passes the request on to its parent.
            if (n->code == 6) FrameNotifyParent(w->frame, 6, 0, 0);
            break;
        case GM_MAP_WORLD_CHILD_DEFAULT_TRAVEL:
            if (n->code == 6) FrameBroadcast(GM_MAP_UI_TRAVEL_DEFAULT, 0, 0);
            break;
        case GM_MAP_WORLD_CHILD_INSET_TOGGLE:
            if (n->code == 6) ToggleInset(w);
            break;
        case GM_MAP_WORLD_CHILD_INFO:
            if (n->code == 6) {
                const u32 info = Child(w, GM_MAP_WORLD_CHILD_INFO);
                // Starts with no map, so an unanswered message ends in Travel's refusal.
                GmMapInfoTravel r = {0, 0, GM_MAP_NONE, 0};
                FrameSendMsg(info, GM_MAP_INFO_GET_TRAVEL, 0, reinterpret_cast<uptr>(&r));
                Travel(w, r.map, r.territory, r.language, r.district);
                if (FrameIsValid(w->frame))
                    if (const u32 again = Child(w, GM_MAP_WORLD_CHILD_INFO)) FrameDestroy(again);
            }
            break;
        case GM_MAP_WORLD_CHILD_INSET:
            // When the inset reports code 1, the changes OpenInset made outside it are reverted,
            // as CloseInset does for the toggle.
            if (n->code == 1) {
                EnableChild(w, GM_MAP_WORLD_CHILD_PLAYER, true);
                H().setPrefFlag(GM_MAP_INSET_PREF_FLAG, false);
            }
            break;
        case GM_MAP_WORLD_CHILD_RECORD:
            if (n->code == 11) {
                GmMapTravelMsg r = {GM_MAP_NONE, 0, 0, 0};
                FrameSendMsg(Child(w, GM_MAP_WORLD_CHILD_RECORD), 74, 0, reinterpret_cast<uptr>(&r));
                if (r.map != GM_MAP_NONE) Travel(w, r.map, r.territory, r.language, r.district);
            }
            break;
        default: break;
    }
}

// ---- Set-up and layout -------------------------------------------------------------------------------
void MakeButton(World* w, u32 id, u32 style, u32 text) {
    // The buttons share layer 2 with the title. Tags are on layer 0, the player marker and the
    // inset on 1, the info panel on 3.
    const u32 b = FrameCreate(w->frame, style, id, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(text)), nullptr);
    if (b) FrameSetLayer(b, 2);
}

void MakePlayerMarker(World* w) {
    const u32 marker = FrameCreate(w->frame, 0, GM_MAP_WORLD_CHILD_PLAYER, CtlImgProc, 0, nullptr);
    if (!marker) return;
    FrameSetLayer(marker, 1);
    HandleRecord* texture = GmMapTextureOfFile(kPlayerTexture, 16);
    HandleRecord* material = texture ? GmMapMaterial(texture, 7, 2450, nullptr, nullptr, 0x3E0, 0) : nullptr;
    const CtlImgImage image = {material, {1, 1}, {0, 0}, {32, 32}};
    FrameSendMsg(marker, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
    // Both handles belong to this function and are closed after the image message has gone out.
    // Either may be null when loading failed.
    if (material) HandleClose(material);
    if (texture) HandleClose(texture);
    const float size[2] = {32, 32};
    FrameSetSize(marker, size);
    PlacePlayer(w);
    // With an empty rect PlacePlayer does not position the marker, so it is kept off. This covers
    // observing and maps that have just a world point.
    FrameEnable(marker, EmptyRect(w->rect) ? 0 : 1);
}

void MakeTitle(World* w, u32 nameText) {
    // With no map name the title text is used as it is; otherwise the name is inserted as its
    // first coded argument.
    const TextWord* text = nameText == kTextNone ? TextMake(w->titleText)
                                                 : TextMakeArgsC(w->titleText, TEXT_ARG_CODED1, TextMake(nameText),
                                                                 TEXT_ARG_END);
    text = TextConcat(TextConcat(text, kTextBreak), kTitleTail);
    const u32 title = FrameCreate(w->frame, 0x1100, GM_MAP_WORLD_CHILD_TITLE, CtlTextProc,
                                  reinterpret_cast<uptr>(text), nullptr);
    if (!title) return;
    FramePushHandler(title, UiCtlTipProc, 0);
    FrameSetLayer(title, 2);
    FrameSetTextStyle(title, 8);
}

// The codes SetUp subscribes to. Each has its case in OnUiMessage, so a new one must be added in
// both places.
constexpr u32 kUiMessages[] = {0x1000008d, 0x100000c8, 0x100000c9, 0x100000d8, 0x100000ca, 0x10000147,
                               0x1000014a, 0x1000014c, 0x10000149, 0x1000014b};

// Runs once, from the create message. The viewport and the current map's rect come first, since
// the opening zoom, the quest marker and the player marker are worked out from them.
void SetUp(World* w) {
    FrameSetHideWithInterface(w->frame, false);
    if (w->world >= GM_MAP_WORLD_COUNT) {
        LogPrintA(2, "GmMapWorld: world row %u is past the world table; no map shown", w->world);
        // A refused window stays alive without a viewport or view, tells its parent to close as
        // the close button would, and leaves later messages to the default handler.
        w->refused = true;
        FrameNotifyParent(w->frame, 6, 0, 0);
        return;
    }
    GmMapViewportInit(&w->vp, w->world);
    w->view = GmMapViewCreate(w->world, GM_MAP_VIEW_ANIMATED);
    const GmMapHost& g = GmMapGetHost();
    u32 fog = 0, nameText = kTextNone;
    if (g.observing()) {
        w->titleText = kTitleObserving;
    } else {
        w->map = g.mapId();
        if (w->map >= GM_MAP_NONE) w->map = GM_MAP_NONE;
        if (const ConstMission* r = w->map < GM_MAP_NONE ? Row(w->map) : nullptr) {
            u32 rect[4];
            GmMapGetMapRect(w->map, rect);
            // A map without an area on the world map is reduced to its point: an empty rect, but
            // one with a position.
            if (AllZero(rect)) {
                const u32 point[4] = {r->worldX, r->worldY, r->worldX, r->worldY};
                std::copy(point, point + 4, w->rect);
            } else {
                std::copy(rect, rect + 4, w->rect);
            }
            fog = GmMapShowsFog(g.instanceType(), r->flags);
            nameText = r->nameTextId;
            // The rect starts below the bottom edge of the world. Its row may still give a point
            // on the map, and that combination is what the inset serves.
            if (w->rect[1] > w->vp.bounds[3]) {
                w->outside = 1;
                w->displaced = (r->worldX || r->worldY) ? 1 : 0;
            }
        }
        w->titleText = kTitleMap;
    }
    GmMapSetCurrentMapOutside(w->outside != 0);
    const u32* b = w->vp.bounds;
    // Either axis is enough, so a long, narrow world can be zoomed as well.
    w->zoomable = (b[2] - b[0] > kZoomable || b[3] - b[1] > kZoomable) ? 1 : 0;
    float p[2];
    GmMapGetPlayerPosition(p);
    // A coordinate within 0.0001 of zero on either axis is taken to mean that there is no player
    // position.
    const bool valid = Finite(p) && !(p[0] > -0.0001f && p[0] < 0.0001f) && !(p[1] > -0.0001f && p[1] < 0.0001f);
    // The overview is the opening view of a large world with a known player. All other cases open
    // one-to-one, on the player if known and otherwise on the middle of the world's bounds.
    if (w->zoomable && valid) {
        w->state = GM_MAP_WORLD_OVERVIEW;
        GmMapViewportSetZoom(&w->vp, 0);
        GmMapViewSetZoom(w->view, 0);
        GmMapViewSetScale(w->view, GmMapViewportGetScale(&w->vp));
        SetCursor(w, GM_MAP_CURSOR_ZOOM_IN, 11);
    } else {
        w->state = GM_MAP_WORLD_ZOOMED_IN;
        GmMapViewportSetZoom(&w->vp, 1);
        GmMapViewSetZoom(w->view, 1);
        GmMapViewSetScale(w->view, GmMapViewportGetScale(&w->vp));
        const float centre[2] = {float(b[0] + b[2]) * 0.5f, float(b[1] + b[3]) * 0.5f};
        GmMapViewportSetTarget(&w->vp, valid ? p : centre, true);
        if (w->zoomable) SetCursor(w, GM_MAP_CURSOR_ZOOM_OUT, 11);
    }
    // Needed before the first tags are made, because RefreshTags passes this value to each new
    // tag.
    w->tagMode = TagMode(w);
    GmMapViewSetMapRect(w->view, w->rect);
    GmMapViewSetFog(w->view, fog);
    u32 quest = 0, questMap = GM_MAP_NONE;
    float marker[2] = {kInf, kInf};
    if (H().activeQuest(&quest, marker, &questMap)) PlaceQuest(w, i32(quest), questMap, marker);
    MakePlayerMarker(w);
    MakeTitle(w, nameText);
    MakeButton(w, GM_MAP_WORLD_CHILD_CLOSE, 0x8900, 40);
    // In a guild hall there is a second button, which broadcasts the default travel request.
    if (w->map < GM_MAP_NONE && Row(w->map)->mapType == 4) MakeButton(w, GM_MAP_WORLD_CHILD_DEFAULT_TRAVEL, 0x8100, 512);
    // Key action 84 is registered for debugging only; OnKey checks the debug state again when it
    // is pressed.
    if (H().debugEnabled()) FrameRegisterKey(w->frame, 84, 41);
    FrameSubscribe(w->frame, FRAME_MSG_TIME_STEP);
    for (const u32 code : kUiMessages) FrameSubscribe(w->frame, code);
    if (w->displaced && w->outside) {
        FrameRegisterKey(w->frame, 182, 4);
        MakeButton(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE, 0x8100, 699);
        // Comes after MakePlayerMarker, since opening the inset turns that marker off.
        if (H().prefFlag(GM_MAP_INSET_PREF_FLAG)) OpenInset(w);
    }
}

void Layout(World* w, const FrameLayoutMsg* l) {
    const float W = l->contentWidth, Hh = l->contentHeight;
    if (!(W > 0) || !(Hh > 0)) return;
    GmMapViewportSetSize(&w->vp, W, Hh);
    const float* v = Visible(w);
    if (w->view) {
        GmMapViewSetVisibleRect(w->view, v);
        GmMapViewSetScale(w->view, GmMapViewportGetScale(&w->vp));
    }
    // Relies on the order of the state values: the range must hold the states drawn one-to-one. In
    // those, tiles are windowed and tags culled; in the others all of the world's tags are kept.
    const bool near = w->state >= GM_MAP_WORLD_DRAGGING && w->state <= GM_MAP_WORLD_ZOOMED_IN;
    if (near && w->view) GmMapViewSetTileWindow(w->view, v);
    RefreshTags(w, near);
    PlaceTags(w);
    // The buttons are placed one after the other in this box, which is passed by address, and the
    // title is then tested against what is left of it.
    FrameRect box = {0, 0, W - 4, Hh};
    float Y = 0;
    for (const u32 id : {GM_MAP_WORLD_CHILD_CLOSE, GM_MAP_WORLD_CHILD_DEFAULT_TRAVEL}) {
        const u32 c = Child(w, id);
        if (!c) continue;
        MarginsRequest req = {MARGINS_REQ_MIN_WIDTH, 120, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(c, 0x89, &box, &req);
        // The height of the taller button, used to move the title clear of the row.
        Y = std::max(Y, req.resultHeight);
    }
    if (const u32 title = Child(w, GM_MAP_WORLD_CHILD_TITLE)) {
        float s[2] = {0, 0};
        const float offer[2] = {W, Hh};
        FrameCalcSize(s, title, offer);
        const float x = W / 2 - s[0] / 2;
        // The title is centred on the full width and moves by Y when it would reach the buttons.
        // With W 800, a title 300 wide spans 250 to 550; if the box now ends at 500, it is moved.
        const float pos[2] = {x, x + s[0] > box.right ? Y : 0};
        FrameSetRect(title, pos, s);
    }
    if (const u32 toggle = Child(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE)) {
        float s[2] = {0, 0};
        const float offer[2] = {W, Hh};
        FrameCalcSize(s, toggle, offer);
        // The toggle is at least 120 pixels wide, the same minimum the other buttons ask for.
        if (s[0] <= 120) s[0] = 120;
        const float pos[2] = {4, 4};
        FrameSetRect(toggle, pos, s);
    }
}

void TimeStep(World* w, float dt) {
    // False is taken to mean that the view moved in this step, so the map and its tags have to
    // follow.
    if (!GmMapViewportStep(&w->vp, dt)) {
        FollowViewport(w);
        RefreshTags(w, true);
        PlaceTags(w);
    }
    // The player and the camera can change at any step, so the marker is placed anew each time.
    // During a zoom ApplyZoom does this instead.
    if (w->state == GM_MAP_WORLD_ZOOMED_IN) {
        PlacePlayer(w);
        PlaceInset(w);
    } else if (w->state == GM_MAP_WORLD_ZOOMING_IN) {
        ZoomIn(w, dt);
    } else if (w->state == GM_MAP_WORLD_ZOOMING_OUT) {
        ZoomOut(w, dt);
    }
    if (w->view) {
        GmMapViewUpdate(w->view, dt);
        // The map is drawn by the view and not by child frames, so the window's opacity has to be
        // handed over at each step.
        GmMapViewSetOpacity(w->view, FrameGetOpacity(w->frame));
    }
}

void OnKey(World* w, const FrameKeyMsg* k) {
    if (k->action == 84) {
        // Needs both modifier bits, 2 and 4, and a pointer that has been over the map. Observers
        // have no character to move.
        if ((k->modifiers & 6) != 6 || !H().debugEnabled() || GmMapGetHost().observing() || !Finite(w->last)) return;
        float a[2], g[2];
        ToWorld(w, w->last, a);
        GmMapWorldToGame(a, g);
        H().moveToPoint(g);
    } else if (k->action == 182 && w->state == GM_MAP_WORLD_ZOOMED_IN) {
        ToggleInset(w);
    }
}

// Keeps the open map up to date with the game; quest messages carry their data behind value, which
// may be null.
void OnUiMessage(World* w, u32 code, uptr value) {
    switch (code) {
        case 0x1000008d: {
            float p[2];
            GmMapGetPlayerPosition(p);
            // A square reaching kExploreReach to each side of the player, so the whole map need
            // not be redrawn.
            const float r[4] = {p[0] - kExploreReach, p[1] - kExploreReach, p[0] + kExploreReach, p[1] + kExploreReach};
            if (w->view && Finite(p)) GmMapViewRefreshArea(w->view, r);
            break;
        }
        case 0x100000c8:
        case 0x100000c9:
        case 0x100000d8: RefreshTags(w, false); break;
        case 0x100000ca:
            if (w->view) GmMapViewRefreshFrontier(w->view);
            break;
        case 0x10000147:
        case 0x1000014a:
        case 0x1000014c: {
            const auto* q = reinterpret_cast<const CharCliQuestMsg*>(value);
            if (!q) break;
            u32 active = 0, map = GM_MAP_NONE;
            float marker[2];
            const bool any = H().activeQuest(&active, marker, &map);
            // An update is shown if it concerns the active quest, or if no quest is active.
            // Updates to other quests must not replace the markers.
            if (!any || q->id == active) {
                const float g[2] = {q->x, q->y};
                PlaceQuest(w, i32(q->id), q->map, g);
            }
            break;
        }
        case 0x10000149:
            if (w->view) GmMapViewClearQuestMarkers(w->view);
            break;
        case 0x1000014b:
            if (value && i32(*reinterpret_cast<const u32*>(value)) == w->questId && w->view)
                GmMapViewClearQuestMarkers(w->view);
            break;
        default: break;
    }
}

}  // namespace

const GmMapWorldHost& GmMapWorldGetHost() { return g_host ? *g_host : kDefaultHost; }
// Returns a copy, so a caller can replace single entries and leave the built-in table as it is.
GmMapWorldHost GmMapWorldDefaultHost() { return kDefaultHost; }
// The table is not copied, so it must stay alive while set. Null brings back the default.
void GmMapWorldSetHostForTest(const GmMapWorldHost* host) { g_host = host; }

// A host with fixed answers, for running the window without live client state. Each entry of the
// default table is replaced, so an entry added later needs its own line here or it will call the
// real client.
GmMapWorldHost GmMapWorldQuietHost() {
    GmMapWorldHost h = kDefaultHost;
    h.debugEnabled = [] { return false; };
    h.prefFlag = [](u32) { return false; };
    h.setPrefFlag = [](u32, bool) {};
    h.cameraForward = [](float out[3]) { out[0] = 0, out[1] = 1, out[2] = 0; };
    h.ownGuildRecord = []() -> const u8* { return nullptr; };
    h.ownHallMap = [] { return GM_MAP_NONE; };
    h.mapHolder = [](u32) -> const GuildLocationHolder* { return nullptr; };
    h.partyFlag = [] { return false; };
    h.progress = [](u32, bool) { return 0u; };
    h.furtherMapBit = [](u32) { return false; };
    h.questDone = [](u32) { return false; };
    // Fills in all outputs as well as returning false, since callers may pass variables they have
    // not initialised.
    h.activeQuest = [](u32* id, float marker[2], u32* map) {
        *id = 0, *map = GM_MAP_NONE;
        marker[0] = marker[1] = kInf;
        return false;
    };
    h.resolveDistrict = [](u32, i32* territory, i32* language) { *territory = 7, *language = 18; };
    h.moveToPoint = [](const float*) {};
    h.randomFloat = [] { return 0.0f; };
    // Answers from the static mission table; ids at or past GM_MAP_NONE get 0 instead of an
    // out-of-range lookup.
    h.mapClass = [](u32 map) { return map < GM_MAP_NONE ? ConstMissionGet(map)->mapType : 0u; };
    return h;
}

// The matching host for the map code below this window. It starts from the default, so entries not
// named here keep their real behaviour.
GmMapHost GmMapQuietHost() {
    GmMapHost h = GmMapDefaultHost();
    h.instanceType = [] { return 0u; };
    // Observing makes SetUp skip the current map altogether: no rect, no map name and a disabled
    // player marker.
    h.observing = [] { return true; };
    h.mapId = [] { return GM_MAP_NONE; };
    h.mapRegion = [] { return 0u; };
    h.controlledAgent = [] { return 0u; };
    h.agentHasView = [](u32) { return false; };
    h.agentPosition = [](u32, float out[3]) { out[0] = out[1] = out[2] = 0; };
    h.mapRect = [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; };
    h.questMap = [] { return GM_MAP_NONE; };
    h.pvpCharacter = [] { return false; };
    h.mapUnlocked = [](u32) { return false; };
    h.factionValue = [] { return 0u; };
    h.explored = [] { return CharCliExploredBits{0, 0, nullptr}; };
    h.trailGrid = [](u32* size) -> const u16* {
        size[0] = size[1] = 0;
        return nullptr;
    };
    return h;
}

float GmMapWorldSmoothstep(float x) { return 3 * x * x - 2 * x * x * x; }

// Puts a box on the side of the anchor that has more room. In an area 800 wide, a box 200 wide
// goes to 500 - 200 - 28 = 272 for an anchor at 500, and to 328 for one at 300. The result is not
// clamped to the area.
void GmMapWorldPlaceBeside(float ax, float ay, float w, float h, float W, float H, float out[2]) {
    out[0] = ax >= W / 2 ? ax - w - kBeside : ax + kBeside;
    out[1] = ay >= H / 2 ? ay - h - kBeside : ay + kBeside;
}

// The window's message handler and owner of its World object, which lives from the create to the
// destroy message. Class queries come first because they need no object.
u32 GmMapWorldProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) {
        FrameClassStyleUnitMouse(value);
        return FrameDefaultProc(msg, value, out);
    }
    if (msg->code == FRAME_MSG_CREATE) {
        World* w = new World;
        g_live.push_back(w);
        w->frame = msg->frameId;
        w->world = value ? u32(*reinterpret_cast<const uptr*>(value)) : 0;
        *msg->instance = reinterpret_cast<uptr>(w);
        // The object is stored in the instance slot before this call, because creating children
        // and notifying the parent can send messages back to this window.
        SetUp(w);
        FrameEnableRenderMsg(w->frame, true);
        return 0;
    }
    World* w = Obj(msg);
    if (!w) return FrameDefaultProc(msg, value, out);
    // Handled before the refused test, so that a window showing no map still frees its object.
    if (msg->code == FRAME_MSG_DESTROY) {
        if (w->view) GmMapViewDestroy(w->view);
        w->view = nullptr;
        *msg->instance = 0;
        // Taken off the list before the delete, so the test accessors cannot find a dead object.
        g_live.erase(std::find(g_live.begin(), g_live.end(), w));
        delete w;
        return 0;
    }
    if (w->refused) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_KEY_DOWN:
            if (value) OnKey(w, reinterpret_cast<const FrameKeyMsg*>(value));
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (value) MouseDown(w, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_MOUSE_MOVE:
            if (value) MouseMove(w, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_MOUSE_UP:
            if (value) MouseUp(w, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) OnChild(w, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_RENDER:
            if (w->view) {
                GmMapViewDraw(w->view);
                GmMapViewDrawQuestMarker(w->view);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (value) Layout(w, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE: FrameMeasureAsOffered(value); return 0;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
            if (!t) return 0;
            // The state may have changed since the press, for instance through a drag with the
            // other button, and a zoom out may start only from the one-to-one view.
            if (t->id == 1 && w->state == GM_MAP_WORLD_ZOOMED_IN && w->zoomable)
                StartZoomOut(w);
            else if (t->id == 0)
                if (const u32 close = Child(w, GM_MAP_WORLD_CHILD_CLOSE)) FrameSendMsg(close, 64, 0, 0);
            return 0;
        }
        case FRAME_MSG_TIME_STEP:
            // A missing value counts as no time passed: the view is still updated, but no zoom
            // advances.
            TimeStep(w, value ? *reinterpret_cast<const float*>(value) : 0.0f);
            return 0;
        case 64:
            if (value)
                FrameSetMouseFlags(w->frame, 21, 0);
            else
                FrameSetMouseFlags(w->frame, 0, 21);
            return 0;
        default: break;
    }
    // Messages in this range are the game's broadcasts; codes that OnUiMessage does not know are
    // swallowed rather than passed to the default handler.
    if (msg->code >= 0x10000000u && msg->code < 0x20000000u) {
        OnUiMessage(w, msg->code, value);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Copies the fields out, except for the viewport, which is given as a pointer into the live object
// and is valid only until the window is destroyed.
bool GmMapWorldGetStateForTest(u32 frame, GmMapWorldState* out) {
    const auto it = std::find_if(g_live.begin(), g_live.end(), [&](const World* w) { return w->frame == frame; });
    if (it == g_live.end()) return false;
    const World* w = *it;
    *out = {w->state, w->phase, w->progress, w->zoomable, w->outside, w->displaced, w->cursor,
            {w->down[0], w->down[1]}, {w->last[0], w->last[1]}, {w->rect[0], w->rect[1], w->rect[2], w->rect[3]},
            w->titleText, w->tagMode, &w->vp};
    return true;
}

// Moves the centre as a drag step would, but updates just the tags; the drawn map, the marker and
// the inset are left where they were.
bool GmMapWorldMoveTagsForTest(u32 frame, const float centre[2], bool cull) {
    const auto it = std::find_if(g_live.begin(), g_live.end(), [&](const World* w) { return w->frame == frame; });
    if (it == g_live.end()) return false;
    World* w = *it;
    GmMapViewportSetTarget(&w->vp, centre, true);
    RefreshTags(w, cull);
    PlaceTags(w);
    return true;
}
