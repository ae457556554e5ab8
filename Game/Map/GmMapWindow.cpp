// The map window: its object, creation, per-frame follow, mouse, drops, the player's arrow and the
// inset's leader.
#include "Game/Map/GmMapWindow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Game/Camera/GmCam.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Map/GmMap.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Game/Map/GmMapWorld.h"
#include "Game/Map/GmMapWindowLayer.h"
#include "Game/Map/GmMapWindowView.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"
#include "Text/TextApi.h"

namespace {

// Runs one map window per frame, driven by the messages that reach its window procedure. Creation
// must come first: it stores the window object in the frame's instance word, from which later
// messages fetch it. Each draw-begin message reads the player's point, steps the view, decides
// whether to follow, updates the layers and places the arrow; the render message then draws layers
// and arrow from that state. Mouse and wheel input change the same view's target and zoom, and so
// compete with following, which a delay holds back. Game state is read through two replaceable
// host tables, so tests can run the window without a live game.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kQuadFormat = 257;    // position and one texture set
constexpr u32 kLeaderFormat = 0x1;  // position only
// UI messages the window follows; the layers add theirs.
constexpr u32 kUiMessages[] = {0x1000008d, 0x1000009d, 0x1000009e, 0x100000ca, 0x10000147, 0x10000149,
                               0x1000014a, 0x1000014c, 0x1000014b, 0x1000014d};
// Inclusive range of codes handed to the layers. It is wider than the list above because layers
// subscribe to codes of their own.
constexpr u32 kUiFirst = 0x10000000, kUiLast = 0x10000164;

// ---- Default host ---------------------------------------------------------------------------------
void HostGoToPoint(const float p[2]) { CharCliSendGoToPoint(AgPosition{p[0], p[1], 0, 0}); }
// Leaves out untouched when the marker is unknown, so callers must check the result.
bool HostMarkerPosition(u32 marker, float out[2]) {
    CharCliMarkerInfo info{};
    if (!CharCliGetMarker(marker, &info)) return false;
    out[0] = info.x, out[1] = info.y;
    return true;
}
void HostCameraTarget(float out[3]) {
    float eye[3], fov = 0;
    GmCamGetView(eye, out, &fov);
}
// n counts from 1. The enumeration has no random access, so it is walked from the start each time;
// an n past the last hero, or 0, ends with 0.
u32 HostActiveHero(u32 n) {
    u32 cursor = 0;
    for (u32 i = 1;; ++i) {
        const CharCliHero* h = CharCliHeroEnumActive(&cursor);
        if (!h) return 0;
        if (i == n) return h->agentId;
    }
}
bool HostHeroFlag(u32 n, float out[2]) {
    u32 cursor = 0;
    for (u32 i = 1;; ++i) {
        const CharCliHero* h = CharCliHeroEnumActive(&cursor);
        if (!h) return false;
        if (i == n) {
            out[0] = h->moveX, out[1] = h->moveY;
            return true;
        }
    }
}
void HostPartyFlag(float out[2]) {
    // Infinity stands for no point, and it remains if the call writes nothing.
    AgPosition p{kInf, kInf, 0, 0};
    CharCliGetViewPoint(&p);
    out[0] = p.x, out[1] = p.y;
}
bool HostActiveQuest(i32* id, float out[2]) {
    AgPosition p{kInf, kInf, 0, 0};
    u32 quest = 0, map = 0;
    // The quest's map id is fetched because the call requires it, then dropped. Neither output is
    // written without an active quest.
    if (!CharCliGetActiveQuest(&quest, &p, &map)) return false;
    *id = i32(quest);
    out[0] = p.x, out[1] = p.y;
    return true;
}
void HostQueryAgents(u32 mask, std::vector<u32>* ids) {
    Array<u32> found;
    AvQueryAgents(mask, &found);
    ids->assign(found.Data(), found.Data() + found.Count());
}
bool HostAgentPoint(u32 agent, float out[2]) {
    // An agent the engine no longer holds has no point.
    if (!AgIsAgentPresent(agent)) return false;
    AgGetAgentPosition2d(agent, out);
    return true;
}
bool HostMapImage(u32 file, CompassDxtImage* out) {
    // A map without its own picture names file 0, which has no name to load.
    if (!FileIdHasName(file)) return false;
    char16_t name[32] = {};
    FileIdToName(file, name);
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize size{};
    if (!GrImageLoadFile(name, &image, nullptr, &format, &size, &levels) || !image) return false;
    // Only a DXT1 image is cut; others are not converted.
    const bool ok = format == IMG_FMT_DXT1 && size.width % 4 == 0 && size.height % 4 == 0;
    if (ok) {
        // DXT1 stores 8 bytes per 4 x 4 block, hence the check that both sides divide by 4. A 256
        // x 256 image is 64 * 64 * 8 = 32768 bytes; only the top level is copied.
        const size_t bytes = size_t(size.width / 4) * (size.height / 4) * 8;
        const u8* level0 = static_cast<const u8*>(ImgLevels(image)[0]);
        out->width = size.width, out->height = size.height;
        out->blocks.assign(level0, level0 + bytes);
    } else {
        LogPrintA(1, "MapWindow: map image %u is not DXT1; not shown\n", file);
    }
    // The blocks were copied out above, so the loaded image is released on success and on
    // rejection alike.
    GrImageFree(image);
    return ok;
}

// The entries are positional and must keep the order of the fields in GmMapWindowHost. Captureless
// lambdas adapt functions whose return type or parameters differ from the field's.
const GmMapWindowHost g_defaultHost = {
    GmMapIsFullyRevealed,
    [] { return MsCliGetMapFlags(); },
    [] { return MsCliHasToolAccess(); },
    HostGoToPoint,
    [](u32 marker) { CharCliRequest71(marker); },
    [] { return AvGetObservedMarker(); },
    HostMarkerPosition,
    HostCameraTarget,
    [](bool reverse, float out[3]) { GmCamGetForward(reverse, out); },
    [] { return PartyCliIsBattleParty() != 0; },
    [] { return PartyCliGetPartyHenchmanCount(0); },
    HostActiveHero,
    HostHeroFlag,
    HostPartyFlag,
    HostActiveQuest,
    HostQueryAgents,
    HostAgentPoint,
    [](u32 agent) { return AvGetAgentCompassColor(nullptr, agent, 0); },
    [](u32 agent) { return CharCliGetAgentName(agent); },
    HostMapImage,
    nullptr,
    [](u32 code, uptr value) { FrameBroadcast(code, value, 0); },
};
// Never null: the test setter puts the default table back when given null.
const GmMapWindowHost* g_host = &g_defaultHost;

// ---- The object ------------------------------------------------------------------------------------
struct Window {
    // True from a mouse-down that no layer took until the mouse-up.
    bool dragging = false;
    // In the frame's -1..1 mouse coordinates, not map units.
    float lastMouse[2] = {0, 0};
    u32 frame = 0;
    // The player's point of the previous frame, in world-map units, used to detect movement.
    float lastPlayer[2] = {0, 0};
    // Owned. The order is bottom to top for drawing; mouse-downs are offered in reverse.
    std::vector<GmMapWindowLayer*> layers;
    float opacityFactor = 1;
    // Null when there is no graphics device, so users of it must check.
    HandleRecord* arrow = nullptr;
    // Time left before the view may follow again; 0 means following is allowed.
    float followDelay = 0;
    GmMapWindowView* view = nullptr;
    // Holds the host's map region. The id of the world row goes into the view's own world field
    // instead.
    u32 world = 0;
    // Target of the leader line in the parent frame's coordinates, delivered by the user message.
    float leader[2] = {0, 0};
    // False without a current map or world row; the window then has no layers and accepts no
    // drops.
    bool valid = false;
    // The current map in game units: smallest x and y, then largest x and y.
    float gameRect[4] = {0, 0, 0, 0};
    // Last usable unit direction of the arrow; +y leaves the arrow unrotated.
    float dir[2] = {0, 1};
    GmMapWindowArrow arrowState{};
};

// Windows from creation to destruction, so that the test functions can find one by its frame id.
std::vector<Window*> g_live;

// Null before creation and again after destruction, because the destroy message zeroes the
// instance word.
Window* Obj(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Window*>(*msg->instance) : nullptr; }

bool Observing() { return GmMapGetHost().observing(); }

// The player's world-map point; the last one without an agent or focus marker.
void PlayerPoint(Window* w, float out[2]) {
    const GmMapHost& h = GmMapGetHost();
    GmMapWindowView* v = w->view;
    float game[2] = {kInf, kInf};
    const u32 agent = h.controlledAgent();
    if (agent && h.agentHasView(agent)) {
        float p[3];
        h.agentPosition(agent, p);
        game[0] = p[0], game[1] = p[1];
    } else if (const u32 marker = g_host->focusMarker()) {
        // A failed lookup puts infinity back, whatever the call may have written.
        if (!g_host->markerPosition(marker, game)) game[0] = game[1] = kInf;
    }
    // Only a finite point replaces the stored one, so v->player is both the result and the memory
    // of the last good position. Create seeds it with the middle of the map rect.
    if (std::isfinite(game[0]) && std::isfinite(game[1])) GmMapGameToWorld(v->mapRect, game, v->player);
    out[0] = v->player[0], out[1] = v->player[1];
}

// Where the arrow stands: the player, or while observing the camera's target.
void ArrowPoint(Window* w, float out[2]) {
    if (!Observing()) {
        PlayerPoint(w, out);
        return;
    }
    float t[3];
    g_host->cameraTarget(t);
    if (std::isfinite(t[0]) && std::isfinite(t[1])) {
        GmMapGameToWorld(w->view->mapRect, t, out);
    } else {
        out[0] = w->view->player[0], out[1] = w->view->player[1];
    }
}

// Records position, direction, scale and alpha in arrowState before testing for a model, so that
// state is also right without a graphics device.
void PlaceArrow(Window* w) {
    GmMapWindowArrow& a = w->arrowState;
    float p[2];
    ArrowPoint(w, p);
    float f[3] = {0, 0, 0};
    g_host->cameraForward(Observing(), f);
    const float len2 = f[0] * f[0] + f[1] * f[1];
    // A direction too short to normalise keeps the previous one.
    if (len2 > 0.001f && std::isfinite(len2)) {
        const float len = std::sqrt(len2);
        w->dir[0] = f[0] / len, w->dir[1] = f[1] / len;
    }
    const float fx = w->dir[0], fy = w->dir[1];
    a.x = p[0], a.y = p[1];
    a.f[0] = fx, a.f[1] = fy;
    // Dividing by the zoom cancels the view's magnification, so the arrow keeps its size on
    // screen: at zoom 2 the 32-unit quad covers 16 map units.
    a.scale = 1 / w->view->Zoom();
    // The clamp keeps the value within one byte before it is shifted into the colour; an opacity
    // of 0.5 gives 127.
    a.alpha = u32(std::floor(std::clamp(FrameGetOpacity(w->frame) * w->opacityFactor, 0.0f, 1.0f) * 255));
    if (!w->arrow) return;
    GrTransPushIdentity(GR_TRANS_MODEL);
    // World-map y grows downwards and model y upwards, hence the sign.
    GrTransTranslate(GR_TRANS_MODEL, {p[0], -p[1], 0});
    // Rotation that takes the picture's +y axis to (fx, fy). For a forward of (1, 0) the rows
    // start (0, 1) and (-1, 0), so the tip at +y turns to +x.
    const float r0[4] = {fy, fx, 0, 0}, r1[4] = {-fx, fy, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrTransPushMatrix(GR_TRANS_MODEL, r0, r1, r2);
    // Pushed last, so it acts on the vertices first: the quad is scaled about its pivot, then
    // turned, then moved.
    GrTransPushScale(GR_TRANS_MODEL, a.scale);
    GrModelSetTransform(w->arrow, 0, GrTransTop(GR_TRANS_MODEL));
    const u32 colour = (a.alpha << 24) | 0xFFFFFFu;
    GrModelSetColor(w->arrow, &colour);
}

void BuildArrow(Window* w) {
    // Chosen once, at creation, and recorded before the device check so that the state names the
    // picture even when no model is built.
    w->arrowState.file = Observing() ? GM_MAP_WINDOW_ARROW_OBSERVING : GM_MAP_WINDOW_ARROW;
    if (!GrDeviceExists()) return;
    // The quad is 32 x 32 but runs from -11.5 to 20.5 in y, so it turns about a point below its
    // middle. The texture coordinates are inset by 1/64.
    const float v[20] = {-16, 20.5f,  0, 0.015625f, 0.015625f, 16, 20.5f,  0, 0.984375f, 0.015625f,
                         -16, -11.5f, 0, 0.015625f, 0.984375f, 16, -11.5f, 0, 0.984375f, 0.984375f};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    HandleRecord* geoset = GrGeosetCreate(4, kQuadFormat, v, 6, idx, 0);
    w->arrow = GmMapModel(1, &geoset);
    HandleClose(geoset);
    HandleRecord* texture = GmMapTextureOfFile(w->arrowState.file, 16);
    if (HandleRecord* m = GmMapMaterial(texture, 7, 402, nullptr, nullptr, 0x3E0, 0)) {
        GrModelSetPartMaterial(w->arrow, 0, m);
        HandleClose(m);
    }
    HandleCloseSafe(texture);
}

// A rect without width or height counts as empty, including the single point SetUpRects may fall
// back to.
bool RectEmpty(const u32 r[4]) { return r[0] >= r[2] || r[1] >= r[3]; }

// Guards the cast, which is undefined out of range: NaN, infinities and negatives give 0.
// 4294967040 is the largest float below 2^32, and anything from there up is held at that value.
u32 ToUnits(float v) { return std::isfinite(v) && v > 0 ? (v < 4294967040.0f ? u32(v) : 0xFFFFFF00u) : 0; }

// The current map's rect, the bounds and the world row; false without a current map.
bool SetUpRects(Window* w) {
    GmMapWindowView* v = w->view;
    const GmMapHost& h = GmMapGetHost();
    const u32 map = h.mapId();
    w->world = h.mapRegion();
    h.mapRect(w->gameRect);
    if (map >= GM_MAP_NONE) return false;
    const ConstMission* m = h.mission(map);
    if (!m || m->worldId >= GM_MAP_WORLD_COUNT) {
        LogPrintA(1, "MapWindow: map %u has no world row\n", map);
        return false;
    }
    v->world = m->worldId;
    // A fully revealed map is shown alone, with its own origin at 0, 0 and 96 game units to one
    // map unit: a map 9600 wide becomes 100 units. View bounds and map rect are then the same.
    if (g_host->fullyRevealed()) {
        const float* g = w->gameRect;
        const u32 r[4] = {0, 0, ToUnits(std::floor((g[2] - g[0]) / 96)), ToUnits(std::floor((g[3] - g[1]) / 96))};
        std::copy(r, r + 4, v->mapRect);
        std::copy(r, r + 4, v->bounds);
        return true;
    }
    GmMapGetMapRect(map, v->mapRect);
    // An all-zero rect means the map has no area on the world map; its single world point is used
    // instead, which leaves a rect of zero size.
    if (!v->mapRect[0] && !v->mapRect[1] && !v->mapRect[2] && !v->mapRect[3]) {
        v->mapRect[0] = v->mapRect[2] = m->worldX;
        v->mapRect[1] = v->mapRect[3] = m->worldY;
    }
    const ConstWorld* world = ConstWorldGet(v->world);
    const u32 b[4] = {world->boundsLeft, world->boundsTop, world->boundsRight, world->boundsBottom};
    const u32* r = v->mapRect;
    // True when the rects do not overlap; touching counts as apart. A map at 100..200 and world
    // bounds at 200..900 compare 200 >= 200. The view is then bounded by the map itself, since the
    // world's bounds would keep it out of sight.
    const bool apart = std::max(r[0], b[0]) >= std::min(r[2], b[2]) || std::max(r[1], b[1]) >= std::min(r[3], b[3]);
    std::copy(apart ? r : b, (apart ? r : b) + 4, v->bounds);
    return true;
}

// The zoom is stored outside the window object, so the unchanged target is set again to let the
// view refit it to the new visible size.
void SetZoom(Window* w, float zoom) {
    GmMapWindowStoreZoom(zoom);
    w->view->SetTarget(w->view->target, true);
}

// Flags need an instance type other than 0, and someone to command: a first active hero, or
// henchmen in a battle party.
bool FlagsUsable() {
    if (GmMapGetHost().instanceType() == 0) return false;
    if (g_host->activeHero(1)) return true;
    return g_host->battleParty() && g_host->henchmen() != 0;
}

void Create(Window* w, u32 style) {
    // Made first because the rects are written into it and the layers are created over it.
    w->view = GmMapWindowViewCreate(w->frame, (style & GM_MAP_WINDOW_STYLE_INSET) != 0);
    GmMapWindowView* v = w->view;
    w->valid = SetUpRects(w);
    // A starting point for PlayerPoint to fall back on when no agent or marker gives a position
    // yet.
    v->player[0] = (float(v->mapRect[0]) + float(v->mapRect[2])) * 0.5f;
    v->player[1] = (float(v->mapRect[1]) + float(v->mapRect[3])) * 0.5f;
    if (w->valid) {
        // Not null here: SetUpRects returned true only after the same lookup succeeded.
        const ConstMission* m = GmMapGetHost().mission(GmMapGetHost().mapId());
        if (g_host->fullyRevealed()) {
            SetZoom(w, GM_MAP_WINDOW_ZOOM_REVEALED);
            w->layers.push_back(GmMapLayerLocalCreate(v, m->minimapFileId));
        } else {
            w->layers.push_back(GmMapLayerWorldCreate(v));
        }
        // Pushed after the map layer and before markers and agents, because the order of this list
        // is the drawing order.
        if (FlagsUsable()) w->layers.push_back(GmMapLayerFlagsCreate(v));
        w->layers.push_back(GmMapLayerMarkersCreate(v));
        if (Observing()) w->layers.push_back(GmMapLayerAgentsCreate(v));
    }
    FrameSetMouseFlags(w->frame, 34, 0);
    const ConstMission* m = w->valid ? GmMapGetHost().mission(GmMapGetHost().mapId()) : nullptr;
    if (m && m->nameTextId != 0)
        FrameSetLabel(w->frame, TextMakeArgs(GM_MAP_WINDOW_LABEL_NAMED, TEXT_ARG_CODED1, TextMake(GM_MAP_WINDOW_LABEL),
                                             TEXT_ARG_CODED2, TextMake(m->nameTextId), TEXT_ARG_END));
    else
        FrameSetLabel(w->frame, TextMake(GM_MAP_WINDOW_LABEL));
    FrameSetMouseFlags(w->frame, FRAME_MOUSE_DROP, 0);
    FrameSubscribe(w->frame, FRAME_MSG_DRAW_BEGIN);
    for (const u32 code : kUiMessages) FrameSubscribe(w->frame, code);
    BuildArrow(w);
    PlaceArrow(w);
    float p[2];
    PlayerPoint(w, p);
    v->SetTarget(p, true);
    // Primes the movement test; otherwise the first update would measure a jump from (0, 0) and
    // take it for a move.
    PlayerPoint(w, w->lastPlayer);
}

void Destroy(Window* w) {
    HandleCloseSafe(w->arrow);
    // Layers go before the view they were created with.
    for (GmMapWindowLayer* l : w->layers) delete l;
    delete w->view;
    std::erase(g_live, w);
    delete w;
}

// Inside the view shrunk by m on every side.
bool InsideView(const GmMapWindowView* v, const float p[2], float m) {
    float s[2];
    v->ViewSize(s);
    // With a view 400 wide and m = 50, a point counts as inside up to 150 from the centre. A
    // margin of half the view or more leaves nothing inside.
    return std::fabs(p[0] - v->centre[0]) < s[0] / 2 - m && std::fabs(p[1] - v->centre[1]) < s[1] / 2 - m;
}

void FrameUpdate(Window* w, float dt) {
    GmMapWindowView* v = w->view;
    float p[2];
    PlayerPoint(w, p);
    const float dx = p[0] - w->lastPlayer[0], dy = p[1] - w->lastPlayer[1];
    // Compares squared lengths, so the constant is a squared distance. The reference point moves
    // every frame, so this measures the step of one frame, not the way travelled since the last
    // follow.
    const bool moved = dx * dx + dy * dy > GM_MAP_WINDOW_FOLLOW_MOVE;
    w->lastPlayer[0] = p[0], w->lastPlayer[1] = p[1];
    // Held at exactly 0, which the equality tests below rely on.
    if (w->followDelay > 0) w->followDelay = std::max(w->followDelay - dt, 0.0f);
    // Stepped before the target is chosen, so a target set below first takes effect in the next
    // frame's step.
    v->Step(dt);
    const bool observing = Observing();
    // A drag never follows. It restarts the delay when the player moves, or on every frame while
    // observing, so the view does not jump back as soon as the button is released.
    if (w->dragging) {
        if (moved)
            w->followDelay = observing ? GM_MAP_WINDOW_FOLLOW_DELAY_OBSERVING : GM_MAP_WINDOW_FOLLOW_DELAY;
        else if (observing)
            w->followDelay = GM_MAP_WINDOW_FOLLOW_DELAY_OBSERVING;
    } else if (observing) {
        // Shorter side in pixels over zoom gives map units, of which the margin is a fraction.
        // While observing, the view follows only once the point enters that border, instead of on
        // each move.
        const float m = std::min(v->size[0], v->size[1]) / v->Zoom() * GM_MAP_WINDOW_OBSERVE_MARGIN;
        if (!InsideView(v, p, m) && w->followDelay == 0) v->SetTarget(p, false);
    } else if (moved && w->followDelay == 0) {
        v->SetTarget(p, false);
    }
    // After the view's step, so layers work with this frame's centre and zoom.
    for (GmMapWindowLayer* l : w->layers) l->Update(dt);
    PlaceArrow(w);
}

// A -1..1 point to a game point.
void ToGame(const Window* w, float x, float y, float out[2]) {
    const float mouse[2] = {x, y};
    float view[2];
    w->view->MouseToView(mouse, view);
    w->view->ViewToGame(view, w->gameRect, out);
}

bool InMapRect(const Window* w, const float g[2]) {
    const float* r = w->gameRect;
    // Right and top edges are excluded, and without a valid map nothing is inside.
    return w->valid && g[0] >= r[0] && g[0] < r[2] && g[1] >= r[1] && g[1] < r[3];
}

void MouseDown(Window* w, const FrameMouseMsg* m) {
    // With both modifier bits held, a developer's click sends the character to the point and
    // neither reaches the layers nor starts a drag.
    if (g_host->developer() && (m->modifiers & 2) && (m->modifiers & 4)) {
        float g[2];
        ToGame(w, m->x, m->y, g);
        g_host->goToPoint(g);
        return;
    }
    // Topmost layer first, the reverse of drawing. The first to take the click ends the search, so
    // panning starts only where no layer wants it.
    for (size_t i = w->layers.size(); i-- > 0;)
        if (w->layers[i]->MouseDown(*m)) return;
    w->lastMouse[0] = m->x, w->lastMouse[1] = m->y;
    w->dragging = true;
    char16_t name[32] = {};
    FileIdToName(GM_MAP_WINDOW_DRAG_CURSOR, name);
    const u32 hot[2] = {6, 6};
    FrameSetCursorImage(w->frame, name, hot);
}

void MouseMove(Window* w, const FrameMouseMsg* m) {
    GmMapWindowView* v = w->view;
    if (!w->dragging) {
        for (GmMapWindowLayer* l : w->layers) l->Hover(*m);
    } else if (m->captured & 1) {
        // Both points are converted with the same view, and the centre moves against the pointer:
        // a move of 10 units to the right shifts the centre 10 to the left, keeping the grabbed
        // spot under the cursor. With both capture bits set, panning wins over zooming.
        float a[2], b[2];
        const float now[2] = {m->x, m->y};
        v->MouseToView(w->lastMouse, a);
        v->MouseToView(now, b);
        const float t[2] = {v->centre[0] + (a[0] - b[0]), v->centre[1] + (a[1] - b[1])};
        v->SetTarget(t, true);
    } else if (m->captured & 2) {
        // Mouse y spans -1..1, so a move of 0.4 changes the zoom by 0.1.
        SetZoom(w, v->Zoom() + (m->y - w->lastMouse[1]) * 0.25f);
        for (GmMapWindowLayer* l : w->layers) l->ZoomChanged();
    }
    // Kept current while hovering too, so each step uses only the movement since the last message.
    w->lastMouse[0] = m->x, w->lastMouse[1] = m->y;
}

void Render(Window* w) {
    // Two full passes, so what any layer draws in DrawOver lies above the main drawing of all
    // layers. The arrow comes after both.
    for (GmMapWindowLayer* l : w->layers) l->Draw();
    for (GmMapWindowLayer* l : w->layers) l->DrawOver();
    w->arrowState.drawn = false;
    // An empty map rect has no place for the arrow; drawn stays false so the state shows it was
    // skipped.
    if (RectEmpty(w->view->mapRect) || !w->arrow || !GrDeviceExists()) return;
    w->arrowState.drawn = true;
    // PushProjection changes both transforms, so they are saved and restored around the draw for
    // whatever is rendered next.
    GrTransSave(GR_TRANS_VIEW);
    GrTransSave(GR_TRANS_PROJECTION);
    w->view->PushProjection();
    GrModelAttachViewList(1, &w->arrow);
    GrDeviceDrawModels(nullptr, 1, &w->arrow, 0);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
    GrTransRestore(GR_TRANS_VIEW, 1);
}

void PaintLeader(Window* w, const FrameRepaintedMsg* r) {
    // Drawn only when the view is not in window form and repaint mask bit 0 is set.
    if (!(r->mask & 1) || w->view->IsWindow() || !GrDeviceExists()) return;
    float p[2];
    // The stored point belongs to the parent's space and must be mapped into this frame before it
    // can be compared with the content rect.
    FrameMapPoint(p, FrameGetParent(w->frame), w->leader, w->frame);
    const float content[4] = {r->content.left, r->content.bottom, r->content.right, r->content.top};
    float xy[8];
    u16 idx[6];
    // Returns the number of indices to draw, at most the 6 that fit idx; 0 means there is no line
    // to show.
    const u32 n = GmMapWindowLeader(p, content, xy, idx);
    if (!n) return;
    const float v[12] = {xy[0], xy[1], 0, xy[2], xy[3], 0, xy[4], xy[5], 0, xy[6], xy[7], 0};
    HandleRecord* geoset = GrGeosetCreate(4, kLeaderFormat, v, n, idx, 0);
    HandleRecord* model = GmMapModel(1, &geoset);
    HandleClose(geoset);
    HandleRecord* texture = GrBuildColorTextureDefault(GM_MAP_WINDOW_LEADER_COLOR);
    if (HandleRecord* m = GmMapMaterial(texture, 7, 0, nullptr, nullptr, 0, 0)) {
        GrModelSetPartMaterial(model, 0, m);
        HandleClose(m);
    }
    HandleCloseSafe(texture);
    FrameAddModels(w->frame, 1, &model, 0);
    HandleClose(model);
}

}  // namespace

GmMapWindowHost GmMapWindowDefaultHost() { return g_defaultHost; }
const GmMapWindowHost& GmMapWindowGetHost() { return *g_host; }
// Keeps the pointer, not a copy, so the table must outlive its use.
void GmMapWindowSetHostForTest(const GmMapWindowHost* host) { g_host = host ? host : &g_defaultHost; }

GmMapWindowHost GmMapWindowQuietHost() {
    // Starts from the default table, so fields not replaced below, such as agent colour, agent
    // name and broadcast, still call the live functions.
    GmMapWindowHost h = g_defaultHost;
    h.fullyRevealed = [] { return false; };
    h.mapFlags = [] { return 0u; };
    h.developer = [] { return false; };
    h.goToPoint = [](const float*) {};
    h.observeMarker = [](u32) {};
    h.focusMarker = [] { return 0u; };
    h.markerPosition = [](u32, float*) { return false; };
    h.cameraTarget = [](float out[3]) { out[0] = out[1] = out[2] = 0; };
    h.cameraForward = [](bool, float out[3]) { out[0] = 0, out[1] = 1, out[2] = 0; };
    h.battleParty = [] { return false; };
    h.henchmen = [] { return 0u; };
    h.activeHero = [](u32) { return 0u; };
    h.heroFlag = [](u32, float*) { return false; };
    h.partyFlag = [](float out[2]) { out[0] = out[1] = kInf; };
    h.activeQuest = [](i32*, float*) { return false; };
    h.queryAgents = [](u32, std::vector<u32>* ids) { ids->clear(); };
    h.agentPoint = [](u32, float*) { return false; };
    h.mapImage = [](u32, CompassDxtImage*) { return false; };
    // Static because the returned host keeps a pointer to it.
    static const CompassMarkerSource noMarkers = {
        [](u32, CompassMarkerRecord*) { return false; },
        [](u32*, CompassMarkerRecord*) { return false; },
        [](u32* w, u32* hh, const u32** words, u32* n) { *w = *hh = *n = 0, *words = nullptr; },
        [] { return false; },
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [](u32, u32, u32) { return false; },
    };
    h.markers = &noMarkers;
    return h;
}

void GmMapWindowSetQuietForTest(bool on) {
    // Static for the same reason: the setters keep pointers. Both hosts are switched together so
    // that one is not left reading the live game.
    static const GmMapHost quietMap = GmMapQuietHost();
    static const GmMapWindowHost quietWindow = GmMapWindowQuietHost();
    GmMapSetHostForTest(on ? &quietMap : nullptr);
    GmMapWindowSetHostForTest(on ? &quietWindow : nullptr);
}

bool GmMapWindowGetStateForTest(u32 frame, GmMapWindowState* out) {
    for (Window* w : g_live) {
        // The result points into the live window's view and layer list, so it is usable only until
        // that window is destroyed.
        if (w->frame != frame) continue;
        *out = {w->view, &w->layers, w->dragging, {w->lastMouse[0], w->lastMouse[1]}, w->followDelay,
                {w->lastPlayer[0], w->lastPlayer[1]}, {w->leader[0], w->leader[1]}, w->world, w->valid, w->arrowState};
        return true;
    }
    return false;
}

u32 GmMapWindowDeliverForTest(u32 frame, u32 code, uptr value, uptr out) {
    for (Window* w : g_live) {
        if (w->frame != frame) continue;
        uptr word = reinterpret_cast<uptr>(w);
        const FrameMsg msg{frame, code, &word, 0, 0, 0};
        // Returns from inside the loop, which matters because the message may remove the window
        // from g_live and invalidate the iterator.
        return GmMapWindowProc(&msg, value, out);
    }
    return 0;
}

u32 GmMapWindowProc(const FrameMsg* msg, uptr value, uptr out) {
    // Class query and creation are handled first because no window object exists yet; the second
    // switch can then rely on one.
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (value) *reinterpret_cast<FrameClassQuery*>(value)->style |= FRAME_STYLE_UNIT_MOUSE;
            return 0;
        case FRAME_MSG_CREATE: {
            Window* w = new Window;
            w->frame = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(w);
            g_live.push_back(w);
            Create(w, msg->style);
            return 0;
        }
        default: break;
    }
    // Messages that arrive before creation or after destruction find no object and get default
    // handling.
    Window* w = Obj(msg);
    if (!w) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            *msg->instance = 0;
            // The instance word is cleared before this frees the object, so a later message cannot
            // fetch a dangling pointer.
            Destroy(w);
            return 0;
        case FRAME_MSG_REPAINTED:
            if (value) PaintLeader(w, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_MOUSE_DOWN:
            if (value) MouseDown(w, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_DROP: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(value);
            if (!d || d->kind != 0) return 0;
            float g[2];
            ToGame(w, d->x, d->y, g);
            // g lives on this stack frame, so the parent must read the point during the
            // notification.
            if (InMapRect(w, g)) FrameNotifyParent(w->frame, GM_MAP_WINDOW_NOTIFY_DROP, reinterpret_cast<uptr>(g), 0);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(value);
            if (!d || d->kind != 0) return 0;
            float g[2];
            ToGame(w, d->x, d->y, g);
            // Uses the same test as the drop, so what is shown as acceptable is what the drop will
            // take.
            if (d->accept) *reinterpret_cast<i32*>(d->accept) = InMapRect(w, g) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE:
            if (value) MouseMove(w, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_MOUSE_UP:
            if (w->dragging) {
                w->dragging = false;
                FrameClearCursor(w->frame);
            }
            return 0;
        case FRAME_MSG_WHEEL: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (!m) return 0;
            // The wheel delta arrives as signed bits in the unsigned button field. A delta of 120
            // changes the zoom by 0.5, and -120 by -0.5.
            SetZoom(w, w->view->Zoom() + float(std::bit_cast<i32>(m->button)) / 240);
            for (GmMapWindowLayer* l : w->layers) l->ZoomChanged();
            return 0;
        }
        case FRAME_MSG_RENDER: Render(w); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            w->view->size[0] = l->contentWidth, w->view->size[1] = l->contentHeight;
            // The visible area depends on the size just stored, so the same target is set again to
            // refit it.
            w->view->SetTarget(w->view->target, true);
            return 0;
        }
        // The value points to the elapsed time; without one the update runs with a step of 0.
        case FRAME_MSG_DRAW_BEGIN: FrameUpdate(w, value ? *reinterpret_cast<const float*>(value) : 0.0f); return 0;
        case FRAME_MSG_USER: {
            const auto* p = reinterpret_cast<const float*>(value);
            // Only stored here; the line is rebuilt from it at the next repaint.
            if (p) w->leader[0] = p[0], w->leader[1] = p[1];
            return 0;
        }
        default: break;
    }
    if (msg->code >= kUiFirst && msg->code <= kUiLast) {
        // Every layer sees the message, and it ends here without default handling.
        for (GmMapWindowLayer* l : w->layers) l->Message(msg->code, value);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
