// The compass window: its object, square, coordinates, per-frame update, flag mode and the routing of
// mouse input to its components.
#include "Game/Compass/Compass.h"

#include <cmath>
#include <vector>
#include <limits>
#include <new>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Compass/CompassInt.h"
#include "Game/Compass/CompassParts.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"

namespace {

// Stands for a coordinate that is not set, both in mouse messages and in flag positions.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSmoothTime = 0.5f;
// A second press of the same flag key within this time clears that slot's flag if one is set,
// where a single press toggles the mode.
constexpr float kFlagKeyDelay = 0.2f;
constexpr u32 kFlagButtonImages = 256681;
constexpr u32 kFlagMarkerImages = 256682;
constexpr u32 kNoDropCursor = 89820;
constexpr u32 kFlagCursors[4] = {265536, 265538, 265540, 265542};

// UI messages the compass follows.
constexpr u32 kUiMessages[] = {
    0x1000008d, 0x1000008e, 0x1000009b, 0x1000009c, 0x1000009d, 0x1000009e, 0x10000112, 0x10000118,
    0x10000119, 0x1000011b, 0x1000011c, 0x1000011f, 0x10000147, 0x1000014a, 0x1000014c, 0x1000014d,
    0x10000149, 0x1000014b,
};

// ---- Default host ---------------------------------------------------------------------------------
bool HostHasActiveHero() {
    u32 cursor = 0;
    return CharCliHeroEnumActive(&cursor) != nullptr;
}
void HostAgentPosition(u32 agent, float out[3]) { AvGetAgentPosition(out, agent); }
bool HostMarkerPosition(u32 marker, float out[2]) {
    CharCliMarkerInfo info{};
    if (!CharCliGetMarker(marker, &info)) return false;
    out[0] = info.x;
    out[1] = info.y;
    return true;
}
void HostPartyFlag(float out[2]) {
    AgPosition p{};
    CharCliGetViewPoint(&p);
    out[0] = p.x;
    out[1] = p.y;
}
bool HostHeroFlag(u32 n, float out[2]) {
    u32 cursor = 0;
    // Heroes count from 1 in enumeration order: n = 2 gives the second active hero. With n = 0, or
    // n beyond the last, the walk ends on the null entry and answers false.
    for (u32 i = 1;; ++i) {
        const CharCliHero* h = CharCliHeroEnumActive(&cursor);
        if (!h) return false;
        if (i == n) {
            out[0] = h->moveX;
            out[1] = h->moveY;
            return true;
        }
    }
}
void HostScreenSize(float out[2]) { FrameGetGeometry(0, nullptr, out, nullptr, nullptr); }
void HostFrameOrigin(u32 frame, float out[2]) {
    const float zero[2] = {0, 0};
    FrameMapPoint(out, frame, zero, 0);
}

bool HostActiveQuest(u32* id, float out[2]) {
    AgPosition p{kInf, kInf, 0, 0};
    u32 map = 0;
    if (!CharCliGetActiveQuest(id, &p, &map)) return false;
    out[0] = p.x;
    out[1] = p.y;
    return true;
}

void HostPlaySound(u32 file) {
    char16_t name[32];
    FileIdToName(file, name);
    UiPlaySound(name, 0);
}

// Access to the game goes through one table, which lets tests swap it as a whole. The entries are
// positional and must follow the member order of CompassHost.
CompassHost g_defaultHost = {
    [] { return MsCliGetInstanceType(); },
    [] { return MsCliIsObserving(); },
    HostHasActiveHero,
    [] { return PartyCliIsBattleParty() != 0; },
    [] { return PartyCliGetPartyHenchmanCount(0); },
    [] { return PartyCliGetPartyHeroCount(0); },
    [] { return AvGetControlledAgent(); },
    [](u32 a) { return AvAgentHasView(a); },
    HostAgentPosition,
    [] { return AvGetObservedMarker(); },
    HostMarkerPosition,
    [](float out[3]) { GmCamGetForward(false, out); },
    HostPartyFlag,
    HostHeroFlag,
    HostScreenSize,
    HostFrameOrigin,
    [] { return AvGetCurrentTarget(); },
    HostActiveQuest,
    nullptr,
    HostPlaySound,
    nullptr,
    [] { return TimeGetMs(); },
    CompassSlotToAgent,
    [](u32 agent) { return CharCliGetAgentName(agent); },
};
const CompassHost* g_host = &g_defaultHost;

// ---- The object ---------------------------------------------------------------------------------
struct Compass {
    u32 frame = 0;
    // The slot whose flag waits to be placed, 0 for the party and from 1 on for heroes, or
    // COMPASS_FLAG_NONE. The button part reads it through a pointer.
    u32 flagMode = COMPASS_FLAG_NONE;
    float dir[2] = {1, 0};
    // Set by the event handlers; the next Update begins the drag and resets it.
    bool startDrag = false;
    u32 pendingSlot = COMPASS_FLAG_NONE;
    u32 hoveredMarker = 0;
    // Centre of the drawn map. Update sets it equal to player except while observing, when it
    // eases towards it.
    float displayed[2] = {0, 0};
    float player[2] = {0, 0};
    float velocity[2] = {0, 0};
    CompassSquare square{};
    // The compass owns these parts and the two image lists. The parts are null until the first
    // Paint; after that the five made together exist until Destroy, while buttons stays null for
    // as long as FlagButtonsWanted says no.
    CompassAIControl* buttons = nullptr;
    CompassCanvas* canvas = nullptr;
    CompassModel* model = nullptr;
    CompassMap* map = nullptr;
    CompassMarkers* markers = nullptr;
    CompassTarget* target = nullptr;
    HandleRecord* buttonImages = nullptr;
    HandleRecord* markerImages = nullptr;
    u32 buttonLayouts = 0;
};

Compass* Obj(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Compass*>(*msg->instance) : nullptr; }

// The live compasses, for the tests' look-up by frame.
std::vector<Compass*> g_live;

bool ValidPoint(float x, float y) { return x != kInf && y != kInf; }

void SetMode(Compass* c, u32 mode) {
    c->flagMode = mode;
    // The flag buttons show the mode.
    FrameClearContent(c->frame);
}

// Also cancels the running drag. Where a drop has already ended the drag, OnDrop uses SetMode
// alone.
void LeaveMode(Compass* c) {
    SetMode(c, COMPASS_FLAG_NONE);
    FrameCancelDrag();
}

// Needs a nonzero instance type. Then an active hero is enough; without one it takes a battle
// party with at least one henchman or hero.
bool FlagButtonsWanted() {
    if (g_host->instanceType() == 0) return false;
    if (g_host->hasActiveHero()) return true;
    return g_host->battleParty() && (g_host->partyHenchmen() != 0 || g_host->partyHeroes() != 0);
}

// Critically damped spring with e approximating exp(-x); omega is 4 here. From value 100, target
// 0, velocity 0 and dt 0.1: x = 0.4, e = 0.671 and temp = 40, so the value becomes 93.9 and the
// velocity -107.3. With dt 0 nothing changes.
void Smooth(float* value, float target, float* velocity, float dt) {
    const float omega = 2.0f / kSmoothTime;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = *value - target;
    const float temp = (*velocity + omega * change) * dt;
    *value = target + (change + temp) * e;
    *velocity = (*velocity - omega * temp) * e;
}

void Update(Compass* c, float dt) {
    // Drags asked for by a handler begin here, on the next update, and before the map check so
    // that they do not depend on the parts.
    if (c->startDrag) {
        FrameBeginDrag(c->frame, 0, 1, 0, nullptr, 0);
        FrameClearContent(c->frame);
        c->startDrag = false;
    }
    // Paint makes the map together with the canvas, model, markers and target, so this one check
    // covers the calls at the end.
    if (!c->map) return;
    // The centre comes from the controlled agent, or else from the observed marker. If neither
    // gives a finite position the last one stays.
    const u32 agent = g_host->controlledAgent();
    if (agent && g_host->agentHasView(agent)) {
        float p[3];
        g_host->agentPosition(agent, p);
        if (std::isfinite(p[0]) && std::isfinite(p[1])) c->player[0] = p[0], c->player[1] = p[1];
    } else if (const u32 marker = g_host->focusMarker()) {
        float p[2];
        if (g_host->markerPosition(marker, p) && std::isfinite(p[0]) && std::isfinite(p[1]))
            c->player[0] = p[0], c->player[1] = p[1];
    }
    if (g_host->observing()) {
        Smooth(&c->displayed[0], c->player[0], &c->velocity[0], dt);
        Smooth(&c->displayed[1], c->player[1], &c->velocity[1], dt);
    } else {
        c->displayed[0] = c->player[0];
        c->displayed[1] = c->player[1];
    }
    float f[3];
    g_host->cameraForward(f);
    const float len2 = f[0] * f[0] + f[1] * f[1];
    // A camera looking almost straight up or down has next to no ground direction, so the last one
    // is kept rather than dividing by a tiny length. The limit is a length of about 0.032.
    if (len2 > 0.001f && std::isfinite(len2)) {
        const float len = std::sqrt(len2);
        c->dir[0] = f[0] / len;
        c->dir[1] = f[1] / len;
    }
    c->canvas->Update(c->displayed, c->dir);
    c->model->Update(c->displayed, c->dir);
    c->map->Update(c->displayed, c->dir);
    c->target->Update(c->displayed, c->dir, dt);
    c->markers->Update(c->displayed, c->dir);
}

void Paint(Compass* c, float w, float h) {
    float side = 0;
    c->square = CompassGetSquare(w, h, &side);
    // Checked at each paint until the buttons exist; once made they stay until Destroy, even if
    // the condition ceases to hold.
    if (!c->buttons && FlagButtonsWanted()) {
        c->buttons = new CompassAIControl(c->frame, c->buttonImages);
        // A pointer, not a copy, so mode changes need no call to the buttons. It stays valid
        // because the Compass is on the heap and deletes the buttons before itself.
        c->buttons->m_mode = &c->flagMode;
    }
    if (c->buttons) {
        c->buttons->Layout(side, side);
        ++c->buttonLayouts;
    }
    // Null markers mean that none of the five parts has been made; they are made once and laid out
    // again at later paints.
    if (!c->markers) {
        c->markers = new CompassMarkers(c->frame);
        c->markers->Layout(c->square);
        c->model = new CompassModel(c->frame);
        c->map = new CompassMap(c->frame);
        c->target = new CompassTarget(c->frame);
        c->canvas = new CompassCanvas(c->frame, c->markerImages);
        c->canvas->SetMarkers(c->markers);
    }
    c->markers->Layout(c->square);
    c->model->Layout(c->square);
    c->map->Layout(c->square);
    c->target->Layout(c->square);
    c->canvas->Layout(c->square);
    if (c->buttons) c->buttons->AddModels();
    c->markers->AddModels();
    c->canvas->AddModels();
    c->model->AddModels();
    c->map->AddModels();
    c->target->AddModels();
    // A time step of 0 gives the new layout its centre and direction without advancing the
    // smoothing.
    Update(c, 0);
}

void Destroy(Compass* c) {
    // The canvas goes before the markers it was given by SetMarkers, and the image lists close
    // after the parts that were handed them. Parts that were never made are null, which delete
    // accepts.
    delete c->buttons;
    delete c->canvas;
    delete c->model;
    delete c->map;
    delete c->markers;
    delete c->target;
    if (c->buttonImages) HandleClose(c->buttonImages);
    if (c->markerImages) HandleClose(c->markerImages);
    std::erase(g_live, c);
    delete c;
}

// Normalised point of the square, or false outside it.
void ToUnit(const Compass* c, float x, float y, float out[2]) {
    // An empty square gives infinity, which InDisc then finds outside the disc. x needs no offset
    // because CompassGetSquare puts the left edge at 0.
    const float w = c->square.Width(), h = c->square.Height();
    out[0] = w > 0 ? x / w : kInf;
    out[1] = h > 0 ? (y - c->square.top) / h : kInf;
}

bool InDisc(const Compass* c, float x, float y) {
    float u[2];
    ToUnit(c, x, y, u);
    const float dx = u[0] - 0.5f, dy = u[1] - 0.5f;
    return dx * dx + dy * dy < COMPASS_RADIUS_SQ;
}

// The flag button under a point: 0..3, COMPASS_BUTTON_CLEAR, or -1 for none; `unavailable` as the
// buttons answer it.
i32 ButtonAt(const Compass* c, float x, float y, bool* unavailable = nullptr) {
    if (unavailable) *unavailable = false;
    if (!c->buttons) return -1;
    const CompassButtonHit hit = c->buttons->HitAt(x, y);
    if (unavailable) *unavailable = hit.unavailable;
    // The clear button is checked first; a hit with no button in 0..3 becomes -1, as does a window
    // without buttons.
    if (hit.clear) return COMPASS_BUTTON_CLEAR;
    return hit.button < 4 ? static_cast<i32>(hit.button) : -1;
}
bool OnButtons(const Compass* c, float x, float y) { return c->buttons && c->buttons->OnButtons(x, y); }

void ClearHoveredMarker(Compass* c) {
    if (!c->hoveredMarker) return;
    c->hoveredMarker = 0;
    if (c->markers) c->markers->SetHovered(0);
    FrameClearTooltip(c->frame);
}

void HoverMarker(Compass* c, float x, float y) {
    const u32 marker = c->markers ? c->markers->PickAtPoint(x, y) : 0;
    if (marker == c->hoveredMarker) return;
    c->hoveredMarker = marker;
    if (c->markers) c->markers->SetHovered(marker);
    if (!marker) {
        FrameClearTooltip(c->frame);
        return;
    }
    // A nonzero marker can only have come from markers, so the pointer needs no check here.
    const char16_t* text = c->markers->Text(marker);
    if (!text) {
        FrameClearTooltip(c->frame);
        return;
    }
    // The frame keeps a copy of the parameter; the text stays the character module's.
    const UiTipParam tip{text};
    FrameSetTooltip(c->frame, 0, UiTipProc, reinterpret_cast<uptr>(&tip), sizeof tip);
    float origin[2], screen[2], offset[2];
    g_host->frameOrigin(c->frame, origin);
    g_host->screenSize(screen);
    const u32 sides = CompassTooltipSides(origin[0], origin[1], screen[0], screen[1], offset);
    FrameSetTooltipAnchor(c->frame, 3, sides, offset);
}

void PlaceFlag(Compass* c, const float world[2]) {
    if (c->flagMode != COMPASS_FLAG_NONE && c->canvas) c->canvas->PlaceFlag(c->flagMode, world);
}

void OnFlagKey(Compass* c, u32 slot) {
    if (!c->buttons) return;
    if (slot >= COMPASS_FLAG_NONE) {
        FrameKillTimer(c->frame, 0);
        if (c->flagMode == COMPASS_FLAG_NONE) return;
        LeaveMode(c);
        c->pendingSlot = COMPASS_FLAG_NONE;
        return;
    }
    if (!c->buttons->SlotAvailable(slot)) return;
    FrameKillTimer(c->frame, 0);
    // The first press arms the timer, and OnFlagTimer later switches the mode. Pressing slot 2
    // while slot 1 is pending restarts the delay for 2, and the press of 1 is dropped.
    if (slot != c->pendingSlot) {
        FrameSetTimer(c->frame, 0, kFlagKeyDelay);
        c->pendingSlot = slot;
        return;
    }
    // A second press within the delay clears the flag.
    if (CompassIsFlagSet(slot)) {
        c->canvas->ClearFlag(slot);
        LeaveMode(c);
    }
    c->pendingSlot = COMPASS_FLAG_NONE;
}

void OnFlagTimer(Compass* c) {
    FrameKillTimer(c->frame, 0);
    if (c->pendingSlot == COMPASS_FLAG_NONE) return;
    // The same slot again switches the mode off. A drag is started only when coming from no mode;
    // a change from one slot to another does not ask for a new one.
    if (c->flagMode == c->pendingSlot) {
        LeaveMode(c);
    } else {
        if (c->flagMode == COMPASS_FLAG_NONE) c->startDrag = true;
        SetMode(c, c->pendingSlot);
    }
    c->pendingSlot = COMPASS_FLAG_NONE;
}

void OnMouseUp(Compass* c, float x, float y) {
    c->pendingSlot = COMPASS_FLAG_NONE;
    FrameKillTimer(c->frame, 0);
    if (c->buttons) {
        bool unavailable = false;
        const i32 b = ButtonAt(c, x, y, &unavailable);
        if (unavailable) {
            SetMode(c, COMPASS_FLAG_NONE);
        } else if (b < 0) {
            LeaveMode(c);
        } else if (b == COMPASS_BUTTON_CLEAR) {
            // canvas needs no check: buttons exist only after Paint, which makes the canvas in the
            // same pass.
            c->canvas->ClearAllFlags();
            SetMode(c, COMPASS_FLAG_NONE);
        } else {
            if (c->flagMode == COMPASS_FLAG_NONE) c->startDrag = true;
            SetMode(c, static_cast<u32>(b));
        }
    }
    if (c->canvas) c->canvas->EndStroke(x, y);
}

void OnDrop(Compass* c, const FrameDragMsg* d) {
    bool unavailable = false;
    const i32 b = ButtonAt(c, d->x, d->y, &unavailable);
    if (unavailable) {
        SetMode(c, COMPASS_FLAG_NONE);
        return;
    }
    // With the low bit set the drop clears instead of placing: one slot when over its button, all
    // of them when over the clear button, nothing elsewhere.
    if (d->flag & 1) {
        if (b == COMPASS_BUTTON_CLEAR)
            c->canvas->ClearAllFlags();
        else if (b >= 0)
            c->canvas->ClearFlag(static_cast<u32>(b));
        SetMode(c, COMPASS_FLAG_NONE);
        return;
    }
    if (b == COMPASS_BUTTON_CLEAR) {
        c->canvas->ClearAllFlags();
        SetMode(c, COMPASS_FLAG_NONE);
        return;
    }
    if (b < 0) {
        float world[2];
        // A marker takes precedence over the bare point: the flag lands on the marker's own
        // position, even where the marker lies outside the disc. A point over neither places
        // nothing, and the mode ends in all three cases.
        const u32 marker = c->markers ? c->markers->PickAtPoint(d->x, d->y) : 0;
        if (marker && c->markers->Position(marker, world)) {
            PlaceFlag(c, world);
        } else if (c->flagMode != COMPASS_FLAG_NONE && InDisc(c, d->x, d->y)) {
            CompassScreenPointToWorld(c->square, d->x, d->y, world);
            PlaceFlag(c, world);
        }
        SetMode(c, COMPASS_FLAG_NONE);
        return;
    }
    // Dropping on another slot's button switches to that slot, and as this drop ended the drag, a
    // new one is asked for. On the button of the current slot it ends the mode.
    if (static_cast<u32>(b) != c->flagMode) {
        SetMode(c, static_cast<u32>(b));
        c->startDrag = true;
        return;
    }
    SetMode(c, COMPASS_FLAG_NONE);
}

void SetCursorFile(u32 frame, u32 file) {
    char16_t name[32];
    FileIdToName(file, name);
    const u32 hot[2] = {0, 0};
    FrameSetCursorImage(frame, name, hot);
}

u32 OnControl(Compass* c, u32 code, uptr value, uptr out) {
    u32* word = reinterpret_cast<u32*>(out);
    switch (code) {
        case COMPASS_DROP_FLAG_AT_SCREEN:
            if (c->flagMode == COMPASS_FLAG_NONE) {
                if (word) *word = 0;
                return 0;
            }
            // Without a position nothing is placed, yet the mode still ends and the answer is 1.
            if (value && c->canvas) c->canvas->PlaceFlagAtScreen(c->flagMode, reinterpret_cast<const float*>(value));
            SetMode(c, COMPASS_FLAG_NONE);
            if (word) *word = 1;
            return 1;
        case COMPASS_DROP_FLAG_AT_WORLD:
            // Unlike the screen variant, a null position is refused here and the mode stays.
            if (c->flagMode == COMPASS_FLAG_NONE || !value) return 0;
            PlaceFlag(c, reinterpret_cast<const float*>(value));
            SetMode(c, COMPASS_FLAG_NONE);
            return 1;
        case COMPASS_IS_PLACING_FLAG:
            if (word) *word = c->flagMode != COMPASS_FLAG_NONE;
            return 0;
        case COMPASS_SHOW_ROUTE:
            if (value && c->canvas) c->canvas->ShowRoute(reinterpret_cast<const CompassRoute*>(value));
            return 0;
        case COMPASS_SELECT_FLAG: OnFlagKey(c, static_cast<u32>(value)); return 0;
        case COMPASS_CLEAR_FLAGS:
            if (c->canvas) c->canvas->ClearAllFlags();
            LeaveMode(c);
            return 0;
        case COMPASS_GET_FLAG_MODE:
            if (word) *word = c->flagMode;
            return 0;
        case COMPASS_IS_FLAG_SET:
            if (word) *word = CompassIsFlagSet(static_cast<u32>(value));
            return 0;
        default: return 0;
    }
}

void OnUiMessage(Compass* c, u32 code, uptr value) {
    switch (code) {
        case 0x1000008d:
            if (c->markers) c->markers->ExploredChanged();
            break;
        case 0x1000008e:
            if (c->markers) c->markers->Refresh(static_cast<u32>(value));
            break;
        case 0x10000118:
        case 0x10000119:
        case 0x1000011b:
        case 0x1000011c:
        // Only Paint creates the flag buttons, so a change in whether they are wanted needs a
        // repaint to show.
        case 0x1000011f: FrameClearContent(c->frame); break;
        case 0x10000112: {
            const u32* rec = reinterpret_cast<const u32*>(value);
            if (rec && rec[1] && c->canvas) c->canvas->PingAgent(rec[1]);
            break;
        }
        default:
            if (c->canvas) c->canvas->OnUiMessage(code, value);
            if (c->target) c->target->OnUiMessage(code, value);
            break;
    }
}

}  // namespace

// ---- Coordinates ----------------------------------------------------------------------------------
void CompassMeasure(float w, float h, float out[2]) {
    // Single precision decides the boundary cases: 110 x 121 measures unchanged.
    const float inv = 0.90909094f;
    // Fits the largest area with height 1.1 times the width into w by h. 200 x 110 is too wide and
    // gives 100 x 110; 100 x 200 is too tall and also gives 100 x 110.
    if (w * 1.1f > h) {
        out[0] = h * inv;
        out[1] = h;
    } else if (h * inv > w) {
        out[0] = w;
        out[1] = w * 1.1f;
    } else {
        out[0] = w;
        out[1] = h;
    }
}

CompassSquare CompassGetSquare(float w, float h, float* buttonSide) {
    const float hw = h * 0.90909094f;
    const float s = hw < w ? hw : w;
    if (buttonSide) *buttonSide = s;
    // The square sits at the bottom left: for 200 x 110 the side is 100 and the edges are 0, 10,
    // 100, 110, leaving a strip of 10 above.
    return {0, h - s, w * 1.1f == h ? w : hw, h};
}

void CompassWorldToUnit(const float centre[2], const float dir[2], const float world[2], float out[2]) {
    // Turns the world so that dir points towards growing y of the unit square, with the centre at
    // 0.5. With dir (1, 0), a point COMPASS_RANGE ahead lands at (0.5, 0.5 + COMPASS_RADIUS), and
    // one that far towards -y at (0.5 + COMPASS_RADIUS, 0.5). dir must have length 1, or distances
    // scale with it.
    const float dx = (world[0] - centre[0]) * COMPASS_RADIUS / COMPASS_RANGE;
    const float dy = (world[1] - centre[1]) * COMPASS_RADIUS / COMPASS_RANGE;
    out[0] = dx * dir[1] - dy * dir[0] + 0.5f;
    out[1] = dx * dir[0] + dy * dir[1] + 0.5f;
}

void CompassSquareToWorld(const CompassSquare& sq, float x, float y, const float c[2], const float f[2], float out[2]) {
    // The inverse of CompassWorldToUnit after dividing by the square's size, so width and height
    // must not be 0 and f must have length 1. The middle of the square gives back c.
    const float u = x / sq.Width() - 0.5f;
    const float v = (y - sq.top) / sq.Height() - 0.5f;
    const float k = COMPASS_RANGE / COMPASS_RADIUS;
    out[0] = c[0] + (v * f[0] + u * f[1]) * k;
    out[1] = c[1] + (v * f[1] - u * f[0]) * k;
}

void CompassScreenPointToWorld(const CompassSquare& sq, float x, float y, float out[2]) {
    // Uses the agent's and the camera's state at the moment of the call, not the eased centre a
    // compass displays. Without a viewed agent the centre is the origin and the direction (1, 0).
    float c[2] = {0, 0}, f[2] = {1, 0};
    const u32 agent = g_host->controlledAgent();
    if (agent && g_host->agentHasView(agent)) {
        float p[3], fw[3];
        g_host->agentPosition(agent, p);
        g_host->cameraForward(fw);
        const float len2 = fw[0] * fw[0] + fw[1] * fw[1];
        c[0] = p[0], c[1] = p[1];
        if (len2 > 0 && std::isfinite(len2)) {
            const float len = std::sqrt(len2);
            f[0] = fw[0] / len, f[1] = fw[1] / len;
        }
    }
    CompassSquareToWorld(sq, x, y, c, f, out);
}

u32 CompassTooltipSides(float originX, float originY, float screenW, float screenH, float offset[2]) {
    // The offsets point towards the middle of the screen. An origin of (900, 100) on 1000 x 800
    // gives sides 4 | 1 = 5 and offset (-12, 12). At the exact middle x takes the 4 side and y the
    // 1 side.
    u32 sides = 0;
    if (originX < screenW * 0.5f) {
        sides |= 2;
        offset[0] = 12;
    } else {
        sides |= 4;
        offset[0] = -12;
    }
    if (originY <= screenH * 0.5f) {
        sides |= 1;
        offset[1] = 12;
    } else {
        sides |= 8;
        offset[1] = -12;
    }
    return sides;
}

u32 CompassIsFlagSet(u32 slot) {
    // Slot 0 is the party's flag, the slots above it the heroes'. A flag counts as set when at
    // least one coordinate is no longer infinite.
    float p[2] = {kInf, kInf};
    if (slot == 0)
        g_host->partyFlag(p);
    else if (slot < COMPASS_FLAG_NONE && !g_host->heroFlag(slot, p))
        return 0;
    else if (slot >= COMPASS_FLAG_NONE)
        return 0;
    return p[0] != kInf || p[1] != kInf;
}

HandleRecord* CompassOpenImageList(u32 file, u32 count, u32 cellW, u32 cellH, u32 imageW, u32 imageH, u32 format) {
    char16_t name[32];
    FileIdToName(file, name);
    const u32 cell[2] = {cellW, cellH}, image[2] = {imageW, imageH};
    return FrameImageListCreateFromFile(format, 7, 18, cell, image, name, count);
}

CompassHost CompassDefaultHost() { return g_defaultHost; }
const CompassHost& CompassGetHost() { return *g_host; }

CompassHost CompassQuietHost() {
    // Starts from the defaults, so entries not replaced below, such as agentPosition and
    // screenSize, keep their default functions. With controlledAgent 0, Update and
    // CompassScreenPointToWorld do not get as far as asking for an agent's position.
    CompassHost h = g_defaultHost;
    h.instanceType = [] { return 0u; };
    h.observing = [] { return false; };
    h.hasActiveHero = [] { return false; };
    h.battleParty = [] { return false; };
    h.partyHenchmen = [] { return 0u; };
    h.partyHeroes = [] { return 0u; };
    h.controlledAgent = [] { return 0u; };
    h.agentHasView = [](u32) { return false; };
    h.focusMarker = [] { return 0u; };
    h.markerPosition = [](u32, float*) { return false; };
    h.cameraForward = [](float out[3]) { out[0] = 1, out[1] = 0, out[2] = 0; };
    h.partyFlag = [](float out[2]) { out[0] = out[1] = kInf; };
    h.heroFlag = [](u32, float*) { return false; };
    h.currentTarget = [] { return 0u; };
    h.activeQuest = [](u32*, float*) { return false; };
    // Static because the host keeps a pointer to it, which must stay valid after this function
    // returns.
    static const CompassMarkerSource none = {
        [](u32, CompassMarkerRecord*) { return false; },
        [](u32*, CompassMarkerRecord*) { return false; },
        [](u32* w, u32* h, const u32** words, u32* n) { *w = *h = *n = 0, *words = nullptr; },
        [] { return false; },
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [](u32, u32, u32) { return false; },
    };
    h.markers = &none;
    h.playSound = [](u32) {};
    static const CompassMapSource noMap = {
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [] { return 0u; },
        [](u32, CompassDxtImage*) { return false; },
        [](i32, i32) { return 0u; },
        9153,
    };
    h.mapSource = &noMap;
    h.nowMs = [] { return 0u; };
    h.heroAgent = [](u32) { return 0u; };
    h.agentName = [](u32) -> const char16_t* { return nullptr; };
    return h;
}
// The host is kept by pointer and not copied, so the caller's object must outlive its use.
void CompassSetHostForTest(const CompassHost* host) { g_host = host ? host : &g_defaultHost; }

bool CompassGetViewForTest(u32 frame, CompassView* out) {
    const Compass* c = nullptr;
    for (const Compass* l : g_live)
        if (l->frame == frame) c = l;
    if (!c) return false;
    *out = {c->flagMode, c->pendingSlot, c->startDrag, {c->dir[0], c->dir[1]}, {c->displayed[0], c->displayed[1]},
            {c->player[0], c->player[1]}, c->markers != nullptr, c->buttons != nullptr, c->buttonLayouts,
            c->square, c->hoveredMarker, c->target, c->markers, c->model, c->canvas, c->buttons};
    return true;
}

u32 CompassDeliverForTest(u32 frame, u32 code, uptr value, uptr out) {
    for (Compass* c : g_live) {
        if (c->frame != frame) continue;
        // A local word takes the place of the frame's instance word. Returning from inside the
        // loop matters: FRAME_MSG_DESTROY erases the compass from g_live, which would spoil the
        // iteration.
        uptr word = reinterpret_cast<uptr>(c);
        const FrameMsg msg{frame, code, &word, 0, 0, 0};
        return CompassProc(&msg, value, out);
    }
    return 0;
}

// ---- The procedure --------------------------------------------------------------------------------
u32 CompassProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        Compass* c = new Compass;
        c->frame = msg->frameId;
        *msg->instance = reinterpret_cast<uptr>(c);
        g_live.push_back(c);
        FrameSubscribe(c->frame, FRAME_MSG_DRAW_BEGIN);
        for (const u32 code : kUiMessages) FrameSubscribe(c->frame, code);
        FrameSetMouseFlags(c->frame, FRAME_MOUSE_DROP, 0);
        // 256 x 512 in cells of 64 holds 32, of which 27 are asked for; 128 x 64 in cells of 32
        // holds exactly the 8 asked for.
        c->buttonImages = CompassOpenImageList(kFlagButtonImages, 27, 64, 64, 256, 512, 2);
        c->markerImages = CompassOpenImageList(kFlagMarkerImages, 8, 32, 32, 128, 64, 17);
        return 0;
    }
    Compass* c = Obj(msg);
    if (!c) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            *msg->instance = 0;
            // The instance word is cleared first, so a message that arrives while the parts are
            // deleted finds no object and takes the default path.
            Destroy(c);
            return 0;
        case FRAME_MSG_REPAINTED: {
            const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (r) Paint(c, r->contentWidth, r->contentHeight);
            return FrameDefaultProc(msg, value, out);
        }
        case FRAME_MSG_HIT_CONTENT: {
            const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
            // Only ever narrows the answer: a hit of 1 may become 0, other values stay. Buttons
            // and markers count even outside the disc.
            if (!h || !h->hit || *h->hit != 1) return 0;
            const bool on = OnButtons(c, h->x, h->y) || (c->markers && c->markers->PickAtPoint(h->x, h->y)) ||
                            InDisc(c, h->x, h->y);
            if (!on) *h->hit = 0;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (m && m->button == 0 && ValidPoint(m->x, m->y) && !OnButtons(c, m->x, m->y) && c->canvas)
                c->canvas->StartStroke(m->x, m->y);
            return 0;
        }
        case FRAME_MSG_HOVER:
            if (value == 0 && c->buttons) c->buttons->ClearHover();
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_DRAG_END: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(value);
            if (!d || d->kind != 0) return 0;
            FrameClearCursor(c->frame);
            ClearHoveredMarker(c);
            // An unaccepted drag ends the mode here; otherwise the mode is left as OnDrop set it,
            // which may already be the next slot.
            if (d->accept == 0) c->flagMode = COMPASS_FLAG_NONE, FrameClearContent(c->frame);
            return 0;
        }
        case FRAME_MSG_DRAG_MOVE: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(value);
            if (!d) return 0;
            if (d->accept == 0) {
                SetCursorFile(c->frame, kNoDropCursor);
            } else if (c->flagMode < COMPASS_FLAG_NONE) {
                SetCursorFile(c->frame, kFlagCursors[c->flagMode]);
            }
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(value);
            if (d && d->kind == 0) OnDrop(c, d);
            return 0;
        }
        case FRAME_MSG_DROP_TARGET:
            if (value == 0) ClearHoveredMarker(c);
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(value);
            if (!d || d->kind != 0) return 0;
            // Here accept is the address for the answer; FRAME_MSG_DRAG_END and
            // FRAME_MSG_DRAG_MOVE only test it against 0.
            if (d->accept) *reinterpret_cast<i32*>(d->accept) = 1;
            if (c->buttons) c->buttons->UpdateHover(d->x, d->y);
            HoverMarker(c, d->x, d->y);
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (!m || !ValidPoint(m->x, m->y)) return 0;
            if (c->buttons) c->buttons->UpdateHover(m->x, m->y);
            if (c->canvas) c->canvas->ExtendStroke(m->x, m->y);
            return 0;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (m && ValidPoint(m->x, m->y)) OnMouseUp(c, m->x, m->y);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (m && m->result) CompassMeasure(m->width, m->height, m->result);
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
            if (t && t->id == 0) OnFlagTimer(c);
            return 0;
        }
        case FRAME_MSG_DRAW_BEGIN: Update(c, value ? *reinterpret_cast<const float*>(value) : 0.0f); return 0;
        default: break;
    }
    // Relies on the control codes lying between the first and the last name here; a code in that
    // range that OnControl does not know answers 0.
    if (msg->code >= COMPASS_DROP_FLAG_AT_SCREEN && msg->code <= COMPASS_IS_FLAG_SET)
        return OnControl(c, msg->code, value, out);
    if (msg->code >= 0x10000000u && msg->code < 0x20000000u) {
        OnUiMessage(c, msg->code, value);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
