// Selection state, the target and secondary styles, the automatic hover pick, the marker shapes and
// the click marker.
#include "Engine/AgentView/AvSelect.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Holds which agents are selected, hovered and marked, and turns each change into style calls on
// their views and one broadcast. Selected and hovered change together through AvSelectSet, which
// derives the target and secondary roles from the pair; the mark is a separate role with its own
// setter. The periodic update picks the hovered agent by itself when an automatic mode is on, and
// the same setter applies the pick. Both setters do nothing while overlays are hidden, so saving
// and clearing must happen before the overlays count as hidden, and restoring after they count as
// shown.
struct Selection {
    u32 selected = 0, hovered = 0, marked = 0, reselect = 0;
    bool hostile = false, nearby = false;
    float cooldown = 0;
    u32 frames = 0;
    u32 savedSelected = 0, savedMarked = 0;
    HandleRecord* textureA = nullptr;
    HandleRecord* textureB = nullptr;
    HandleRecord* clickMarker = nullptr;
};
Selection s_sel;
// Kept between picks so that a steady frame allocates nothing.
Array<u32> s_candidates{64};

HandleRecord* LoadTexture(u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, GR_TEX_ONE_LEVEL);
}

// The selection outranks the hover: the hovered agent is the target only while nothing is
// selected.
u32 TargetOf(u32 selected, u32 hovered) {
    return selected ? selected : hovered;
}

// A selected character of relation 3 keeps the hovered one plain.
u32 SecondaryOf(u32 selected, u32 hovered) {
    if (selected == 0 || selected == hovered) return 0;
    if (CCharAgentView* c = AvFindCharView(selected); c && c->GetRelation() == 3) return 0;
    return hovered;
}

// For ids that must have a view at this point; ids from outside are checked with AvGetView and
// refused instead.
CAgentView* RequireView(u32 agentId) {
    CAgentView* v = AvGetView(agentId);
    ASSERT(v);
    return v;
}

bool Selectable(u32 agentId) {
    if (AvMapGetInstanceMode() == 0) return false;
    CAgentView* v = AvGetView(agentId);
    if (!v) return false;
    if (v->ViewType() != AV_VIEW_CHARACTER) return true;
    return !(static_cast<CCharAgentView*>(v)->TypeInfo().flags & AV_TYPE_UNSELECTABLE);
}

// The hostile pick goes first, and the nearby one is tried only when it finds nothing. With both
// modes off the pick is 0, which clears the hover.
void Recompute() {
    u32 pick = 0;
    if (AvManagerOverlaysShown()) {
        if (s_sel.hostile) pick = AvSelectPickHostile();
        if (pick == 0 && s_sel.nearby) pick = AvSelectPickNearby();
    }
    if (pick == s_sel.hovered) return;
    // Set before the change is applied, so the next hostile picks favour the newly hovered agent
    // for a short while.
    s_sel.cooldown = AV_HOVER_COOLDOWN;
    AvSelectSet(s_sel.selected, pick);
}

bool SetMode(bool* mode, bool on) {
    const bool old = *mode;
    *mode = on;
    if (old != on) Recompute();
    return old;
}

// Textures are made only where the graphics side may make them; until then markers are left out.
void LoadTextures() {
    if (!PropIsInteractive()) return;
    if (!s_sel.textureA) s_sel.textureA = LoadTexture(AV_MARKER_TEXTURE_A);
    if (!s_sel.textureB) s_sel.textureB = LoadTexture(AV_MARKER_TEXTURE_B);
}

// The texture is repeated for up to two layers, and flags must hold one entry for each layer.
// Without a texture there is no overlay, so callers have to accept null.
HMapOverlay MarkerOverlay(float radius, u32 layers, HandleRecord* texture, const u32* flags) {
    if (!texture) return nullptr;
    const float rect[4] = {-radius, -radius, radius, radius};
    HandleRecord* textures[2] = {texture, texture};
    return MapOverlayCreateRect(rect, layers, textures, flags);
}

// Finding nothing yields 0, which also clears the selection. The id is returned even when the
// setter declines it because overlays are hidden.
u32 SelectFound(CAgentView* view) {
    const u32 id = view ? view->AgentId() : 0;
    AvSetSelectedAgent(id);
    return id;
}

}  // namespace

void AvSelectStartup() {
    s_candidates.Free();
    // The reset forgets the texture handles, so it has to come before they are loaded.
    s_sel = Selection{};
    LoadTextures();
}

void AvSelectShutdown() {
    if (s_sel.textureA) HandleClose(s_sel.textureA);
    if (s_sel.textureB) HandleClose(s_sel.textureB);
    s_sel.textureA = s_sel.textureB = nullptr;
    s_sel.clickMarker = nullptr;
    s_candidates.Free();
}

void AvSelectSet(u32 selected, u32 hovered) {
    // Messages and windows may race a view's removal.
    if (selected && !AvGetView(selected)) {
        AvLog(2, u"AvSelect: agent %u to select has no view", selected);
        return;
    }
    if (hovered && !AvGetView(hovered)) {
        AvLog(2, u"AvSelect: agent %u to hover has no view", hovered);
        return;
    }
    // Stands before the early returns: choosing an agent that has a view cancels the pending
    // reselection even if nothing else changes.
    if (selected) s_sel.reselect = 0;
    if (!AvManagerOverlaysShown()) return;
    if (selected == s_sel.selected && hovered == s_sel.hovered) return;
    // Both role pairs are worked out while s_sel still holds the old ids. With 7 hovered and
    // nothing selected, selecting 5 moves the target from 7 to 5 and makes 7 the secondary, unless
    // 5 is a character of relation 3.
    const u32 oldTarget = TargetOf(s_sel.selected, s_sel.hovered);
    const u32 newTarget = TargetOf(selected, hovered);
    if (oldTarget != newTarget) {
        // The old holder still needs its view here, so a departing agent must be cleared before
        // its view can no longer be found.
        if (oldTarget) RequireView(oldTarget)->SetTarget(false);
        if (newTarget) RequireView(newTarget)->SetTarget(true);
    }
    const u32 oldSecondary = SecondaryOf(s_sel.selected, s_sel.hovered);
    const u32 newSecondary = SecondaryOf(selected, hovered);
    if (oldSecondary != newSecondary) {
        if (oldSecondary) RequireView(oldSecondary)->SetSecondary(false);
        if (newSecondary) RequireView(newSecondary)->SetSecondary(true);
    }
    const AvSelectionMsg msg{newTarget, newTarget != oldTarget,    hovered, hovered != s_sel.hovered,
                             selected,  selected != s_sel.selected};
    // Stored before the broadcast, so that a receiver asking for the selection gets the new one.
    // The message lives on this stack frame and must not be kept.
    s_sel.selected = selected;
    s_sel.hovered = hovered;
    FrameBroadcast(AV_MSG_SELECTION, reinterpret_cast<uptr>(&msg), 0);
}

u32 AvGetSelectedAgent() {
    return s_sel.selected;
}
u32 AvGetHoveredAgent() {
    return s_sel.hovered;
}
u32 AvGetMarkedAgent() {
    return s_sel.marked;
}
u32 AvGetCurrentTarget() {
    return TargetOf(s_sel.selected, s_sel.hovered);
}

void AvSetSelectedAgent(u32 agentId) {
    AvSelectSet(agentId, s_sel.hovered);
}

void AvSetMarkedAgent(u32 agentId) {
    if (agentId && !AvGetView(agentId)) {
        AvLog(2, u"AvSelect: agent %u to mark has no view", agentId);
        return;
    }
    // Follows the same rules as the selection, but sends no message.
    if (!AvManagerOverlaysShown() || agentId == s_sel.marked) return;
    if (s_sel.marked) RequireView(s_sel.marked)->SetMarked(false);
    if (agentId) RequireView(agentId)->SetMarked(true);
    s_sel.marked = agentId;
}

u32 AvTargetNearest(u32 mask) {
    return SelectFound(AvManagerTargetNearest(mask));
}
u32 AvTargetNext(u32 mask) {
    return SelectFound(AvManagerTargetNext(mask));
}
u32 AvTargetPrevious(u32 mask) {
    return SelectFound(AvManagerTargetPrevious(mask));
}

bool AvSetAutoTargetHostile(bool on) {
    return SetMode(&s_sel.hostile, on);
}
bool AvSetAutoTargetNearby(bool on) {
    return SetMode(&s_sel.nearby, on);
}

void AvSelectUpdate(float dt) {
    s_sel.cooldown = std::fmax(0.0f, s_sel.cooldown - dt);
    if (s_sel.frames != 0) {
        // The counter starts at 0, so the first update picks at once; after that it runs 2, 1, 0
        // and every second update picks. The cooldown above still falls in every update.
        if (--s_sel.frames != 0) return;
    }
    Recompute();
    s_sel.frames = 2;
}

u32 AvSelectPickHostile() {
    Array<u32>& ids = s_candidates;
    ids.Clear();
    AvManagerQuery(AV_MASK_HOSTILE, &ids);
    const float* ref = AvManagerGetReferencePoint();
    const float* dir = AvGetCameraDirection2d();
    // Right after a hover change the cooldown is 0.2 and the factor 1.1; it sinks to 1 as the
    // cooldown runs out.
    const float factor = s_sel.cooldown > 0 ? 1.0f + s_sel.cooldown * 0.5f : 1.0f;
    u32 best = 0;
    float bestScore = 0;
    for (u32 id : ids) {
        CAgentView* v = RequireView(id);
        const float dx = v->Position()[0] - ref[0], dy = v->Position()[1] - ref[1];
        const float d2 = dx * dx + dy * dy;
        if (!(d2 <= AV_HOSTILE_RANGE * AV_HOSTILE_RANGE)) continue;
        const float f = std::sqrt(d2);
        // Nearness, from 1 at the reference point down to 0 at 168 units.
        const float g = std::fmax(0.0f, (168.0f - f) / 168.0f);
        // The cosine between the camera direction and the agent, given a direction of unit length;
        // an agent exactly on the reference point gets 0.
        const float u = f > 0 ? (dir[0] * dx + dir[1] * dy) / f : 0.0f;
        const float vv = (u - 0.5f) * 2.0f;
        const float far = std::fmax(0.0f, (12500.0f - f) * 0.00008f);
        // Only agents within 60 degrees of the view direction gain from it, and the cube favours
        // those near its centre.
        const float w = u > 0.5f ? vv * vv * vv : 0.0f;
        // An agent on the reference point scores (0.2 + 1) * 0.8333 = 1, one straight ahead at
        // 1250 units 0.9 * 0.8333 = 0.75. Beyond 168 units and outside the view cone the score is
        // 0, so such an agent is not picked.
        const float score = (0.2f * (1.0f - (1.0f - g) * (1.0f - g)) + g + w * (far - g)) * 0.8333333f;
        float against = bestScore;
        // Keeps the hover from jumping between near equals, whichever order the query gives. With
        // a best score of 0.50 and factor 1.1, the hovered agent needs only more than 0.455 to
        // take over, and another must pass 0.55 to displace it.
        if (id == s_sel.hovered)
            against /= factor;
        else if (best != 0 && best == s_sel.hovered)
            against *= factor;
        if (score > against) {
            best = id;
            bestScore = score;
        }
    }
    ASSERT((best != 0) == (bestScore != 0));
    return best;
}

u32 AvSelectPickNearby() {
    Array<u32>& ids = s_candidates;
    ids.Clear();
    AvManagerQuery(AV_MASK_NEARBY, &ids);
    const float* ref = AvManagerGetReferencePoint();
    u32 best = 0;
    float bestD2 = AV_NEARBY_RANGE * AV_NEARBY_RANGE;
    for (u32 id : ids) {
        const float* p = RequireView(id)->Position();
        const float dx = p[0] - ref[0], dy = p[1] - ref[1], dz = p[2] - ref[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        // The second test admits an agent at exactly 200 units while none is chosen. On later ties
        // the first one found stays.
        if (d2 < bestD2 || (best == 0 && d2 == bestD2)) {
            best = id;
            bestD2 = d2;
        }
    }
    return best;
}

HMapOverlay AvSelectCreateMarker(u32 shape, float radius) {
    ASSERT(shape <= 2);
    // Tried again here because startup may have come before textures could be made.
    LoadTextures();
    if (shape == 0) {
        const u32 flags[1] = {MAP_OVERLAY_SPIN | MAP_OVERLAY_ADDITIVE};
        HMapOverlay o = MarkerOverlay(radius, 1, s_sel.textureB, flags);
        const MapOverlayLayerParam spin{0, MAP_OVERLAY_SPIN_SPEED, 0.7854f};
        if (o) MapOverlaySetLayerParams(o, 1, &spin);
        return o;
    }
    if (shape == 1) {
        const u32 flags[2] = {MAP_OVERLAY_PULSE_SIZE | MAP_OVERLAY_ADDITIVE,
                              MAP_OVERLAY_PULSE_SIZE | MAP_OVERLAY_ADDITIVE};
        HMapOverlay o = MarkerOverlay(radius, 2, s_sel.textureA, flags);
        const MapOverlayLayerParam pulse{0, MAP_OVERLAY_SIZE_AMPLITUDE, 0.25f};
        if (o) MapOverlaySetLayerParams(o, 1, &pulse);
        return o;
    }
    const u32 flags[1] = {MAP_OVERLAY_ADDITIVE};
    return MarkerOverlay(radius, 1, s_sel.textureA, flags);
}

// One pair of saved ids serves this and the save and restore calls below, so saves and restores
// must alternate: a second save would store the cleared ids.
void AvSelectOverlaysHidden(bool hidden) {
    if (hidden) {
        s_sel.savedMarked = s_sel.marked;
        s_sel.savedSelected = s_sel.selected;
        AvSelectSet(0, 0);
        AvSetMarkedAgent(0);
        return;
    }
    // Time has passed since the save, so each agent is tested again; the hover is left for the
    // next automatic pick.
    if (s_sel.savedSelected && Selectable(s_sel.savedSelected)) AvSelectSet(s_sel.savedSelected, 0);
    if (s_sel.savedMarked && Selectable(s_sel.savedMarked)) AvSetMarkedAgent(s_sel.savedMarked);
    s_sel.savedSelected = s_sel.savedMarked = 0;
}
void AvSelectSaveAndClear() {
    AvSelectOverlaysHidden(true);
}
void AvSelectRestore() {
    AvSelectOverlaysHidden(false);
}

void AvSelectViewAppeared(u32 agentId) {
    ASSERT(agentId != 0);
    if (agentId == s_sel.reselect && Selectable(agentId)) AvSelectSet(agentId, s_sel.hovered);
}

void AvSelectViewGone(u32 agentId, bool isCharacter) {
    if (agentId == 0) return;
    if (agentId == s_sel.hovered || agentId == s_sel.selected) {
        // Remembered first, since the call below changes s_sel.selected.
        const bool wasSelected = agentId == s_sel.selected;
        // An agent that is both selected and hovered loses both roles in one call, so only one
        // message goes out.
        AvSelectSet(wasSelected ? 0 : s_sel.selected, agentId == s_sel.hovered ? 0 : s_sel.hovered);
        if (wasSelected && isCharacter) s_sel.reselect = agentId;
    }
    if (agentId == s_sel.marked) AvSetMarkedAgent(0);
}
void AvSelectAgentGone(u32 agentId, bool isCharacter) {
    AvSelectViewGone(agentId, isCharacter);
}

void AvSelectRecheck(u32 agentId) {
    if (agentId == 0) return;
    if (agentId == s_sel.hovered) {
        // The setter ignores an unchanged pair, so the role is dropped and given again to make the
        // view apply its style anew. Each of the two calls broadcasts.
        AvSelectSet(s_sel.selected, 0);
        AvSelectSet(s_sel.selected, agentId);
    }
    if (agentId == s_sel.selected) {
        AvSelectSet(0, s_sel.hovered);
        AvSelectSet(agentId, s_sel.hovered);
    }
    if (agentId == s_sel.marked) {
        AvSetMarkedAgent(0);
        AvSetMarkedAgent(agentId);
    }
}
void AvSelectRefreshMarker(u32 agentId) {
    AvSelectRecheck(agentId);
}

float* AvGroundPoint(float* out3, const float* point2, u32 plane) {
    out3[0] = point2[0];
    out3[1] = point2[1];
    out3[2] = MapGetAltitude({point2[0], point2[1], plane, 0}, 0);
    return out3;
}

void AvShowClickMarker(const MapGroundPoint& point) {
    // The pointer is cleared only after this call, so an end callback that runs inside it still
    // finds its own ghost and passes its assertion.
    if (s_sel.clickMarker) AvGhostEnd(s_sel.clickMarker);
    s_sel.clickMarker = nullptr;
    // While overlays are hidden a click only removes the old marker.
    if (!AvManagerOverlaysShown()) return;
    float p[3];
    const float xy[2] = {point.x, point.y};
    AvGroundPoint(p, xy, point.plane);
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(AV_CLICK_MARKER_FILE, name);
    s_sel.clickMarker = AvGhostCreate(name, 0, INFINITY, p, 2);
    if (s_sel.clickMarker)
        AvGhostSetEndCallback(s_sel.clickMarker, AvSelectClickMarkerEnded);
    else
        AvLog(2, u"AvSelect: click marker could not be made");
}

HandleRecord* AvGetClickMarker() {
    return s_sel.clickMarker;
}

void AvSelectClickMarkerEnded(HandleRecord* ghost) {
    ASSERT(ghost == s_sel.clickMarker);
    s_sel.clickMarker = nullptr;
}

float AvSelectCooldownForTest() {
    return s_sel.cooldown;
}
u32 AvSelectFrameCounterForTest() {
    return s_sel.frames;
}
