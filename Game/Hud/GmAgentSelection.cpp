// The "Target" HUD element: the current target's status, a backdrop tinted with the target's map
// colour in combat, and a small button that clears the selection.
#include <algorithm>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Hud/GmHud.h"
#include "Game/Hud/GmHudInternal.h"
#include "Game/Status/GmStatusWindows.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Keeps three children, the status, the backdrop and the clear button, in step with the player's
// target. Create makes them, runs Refresh once and then subscribes; each selection message runs
// Refresh again, which reads the target from the host, passes it to the status, tints the backdrop
// and shows or hides all three together. A press on the clear button only sets the host's
// selection to 0; the display changes when the selection message arrives.
constexpr u32 MSG_SELECTION = 0x10000020;
constexpr u32 STATUS_STYLE = 0x8100;
constexpr u32 MSG_STATUS_AGENT = 64;
constexpr u32 INSTANCE_COMBAT = 1;
constexpr u32 MAP_FLAG_RELATION_ONLY = 0x20000;
constexpr u32 RELATION_ENEMY = 3;
constexpr u32 CLASS_NONCOMBATANT = 0x6E6F6E63;  // 'nonc'
constexpr u32 CLASS_NONE = 0x6E6F6E6E;          // 'nonn'
constexpr u32 BACKDROP_ALPHA = 0x80000000u;
constexpr float REFRESH_FROM = 0.65f;
constexpr float REFRESH_SECONDS = 0.25f;
constexpr FrameInsets INSETS = {0, 1, 0, 2};
constexpr float SIDE_MARGIN = 7;
constexpr float END_MARGIN = 9;
constexpr float HEIGHT_SHARE = 0.2f;
constexpr UiSkinListSpec CLEAR_ART = {UI_ART_TARGET_CLEAR, {16, 16}, {64, 16}, 3, {0, 7, 18}};
constexpr float CLEAR_SIZE = 16;
constexpr u32 CLEAR_LAYER = 0;

// Shared by all clear buttons: opened when their procedure is registered and closed when it is
// unregistered.
UiSkinList s_clearArt = {};

void Refresh(u32 frame) {
    const GmHudHost& h = GmHudGetHost();
    const u32 target = h.currentTarget();
    const u32 selected = h.selectedAgent();
    const u32 status = FrameGetChild(frame, GM_TARGET_CHILD_STATUS);
    // Sent even when the target is 0, so the status does not hold on to the previous agent.
    if (status) FrameSendMsg(status, MSG_STATUS_AGENT, target, 0);
    // Both are needed: a current target without a selected agent keeps the element hidden.
    const bool show = target && selected;
    if (show && status) {
        // A status already on screen dips to 0.65 and returns to full within a quarter second,
        // which marks the change. A hidden one is set to full opacity at once.
        if (FrameIsShown(status))
            FrameFade(status, GM_HUD_FADE_SET_START, REFRESH_FROM, 1, REFRESH_SECONDS);
        else
            FrameFade(status, GM_HUD_FADE_SET_START, 1, 1, 0);
        if (const u32 backdrop = FrameGetChild(frame, GM_TARGET_CHILD_BACKDROP))
            FrameSendMsg(backdrop, UI_MSG_SET_FILL, GmAgentSelectionBackdrop(target), 0);
    }
    // This comes last because the fade choice above depends on whether the status was visible
    // before this refresh.
    for (u32 id : {GM_TARGET_CHILD_STATUS, GM_TARGET_CHILD_BACKDROP, GM_TARGET_CHILD_CLEAR})
        if (const u32 child = FrameGetChild(frame, id)) FrameShow(child, show);
}

void Create(u32 frame) {
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    FrameCreate(frame, STATUS_STYLE, GM_TARGET_CHILD_STATUS, GmAgentStatusProc, 0, nullptr);
    if (const u32 backdrop = FrameCreate(frame, 128, GM_TARGET_CHILD_BACKDROP, UiCtlTipProc, 0, nullptr))
        FrameSetLayer(backdrop, -1);
    if (const u32 clear = FrameCreate(frame, 256, GM_TARGET_CHILD_CLEAR, GmAgentSelectionClearProc, 0, nullptr))
        FrameSetLayer(clear, 1);
    // The first refresh picks up a target that was chosen before the element existed; later
    // changes come by message.
    Refresh(frame);
    FrameSubscribe(frame, MSG_SELECTION);
}

void Layout(u32 frame, float w, float h) {
    FrameRect box = {0, 0, w, h};
    // A frame of 200 by 60 leaves a box of 186 by 42: 7 off each side, 9 off top and bottom.
    MarginsShrinkRect(MARGINS_LEFT | MARGINS_RIGHT, &box, SIDE_MARGIN);
    MarginsShrinkRect(MARGINS_BOTTOM | MARGINS_TOP, &box, END_MARGIN);
    MarginsRequest request = {};
    // Placed before the status because it consumes width: its 16 come off the right, and the
    // status fills the remaining 170 of that example.
    if (const u32 clear = FrameGetChild(frame, GM_TARGET_CHILD_CLEAR))
        MarginsPlaceFrame(clear, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_CONSUME_X, &box, &request);
    request = {};
    if (const u32 status = FrameGetChild(frame, GM_TARGET_CHILD_STATUS))
        MarginsPlaceFrame(status, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, &request);
}

void PaintClear(u32 frame, const FrameRepaintedMsg* r) {
    // Paints only when the button's own layer was redrawn and the art list is open.
    if (!(r->mask & (1u << CLEAR_LAYER)) || !s_clearArt.list) return;
    // Pressed wins over hovered, so a button held down under the mouse shows cell 2.
    const u32 cell = CtlBtnIsPressed(frame) ? 2 : FrameIsMouseOver(frame) ? 1 : 0;
    UiSkinCell(frame, &r->frame, s_clearArt, cell, CLEAR_LAYER, nullptr);
}

}  // namespace

// Gives the backdrop's fill colour, or 0 for no tint: outside combat instances, for no agent, for
// one that is no character or has no view, and for the two excluded class words.
u32 GmAgentSelectionBackdrop(u32 agent) {
    const GmHudHost& h = GmHudGetHost();
    if (h.instanceType() != INSTANCE_COMBAT || !agent || !h.isCharacter(agent) || !h.hasView(agent)) return 0;
    // On maps with this flag only enemies are tinted; without it the relation plays no part.
    if ((h.mapFlags() & MAP_FLAG_RELATION_ONLY) && h.relation(agent) != RELATION_ENEMY) return 0;
    const u32 word = h.classWord(agent);
    if (word == CLASS_NONCOMBATANT || word == CLASS_NONE) return 0;
    // The colour's own alpha is replaced by a half-transparent one: 0xFF123456 becomes 0x80123456.
    return (h.compassColour(agent) & 0x00FFFFFFu) | BACKDROP_ALPHA;
}

u32 GmAgentSelectionProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(frame);
            return 0;
        case FRAME_MSG_DESTROY:
            return 0;
        case FRAME_MSG_INSETS:
            if (out) *reinterpret_cast<FrameInsets*>(out) = INSETS;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n && n->childId == GM_TARGET_CHILD_CLEAR && n->code == CTL_NOTIFY_MAIN) GmHudGetHost().setSelected(0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value))
                Layout(frame, l->contentWidth, l->contentHeight);
            return 0;
        case FRAME_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrameMeasure*>(value)) {
                m->result[0] = m->width;
                // The height is a fifth of the width unless less is offered: 300 by 100 gives 60,
                // 300 by 40 gives 40.
                m->result[1] = std::min(m->height, HEIGHT_SHARE * m->width);
            }
            return 0;
        case MSG_SELECTION:
            Refresh(frame);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmAgentSelectionClearProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // Built on the plain button, which is where the pressed state read by PaintClear comes
            // from.
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlBtnProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&s_clearArt, CLEAR_ART, nullptr, 0);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&s_clearArt);
            break;
        case FRAME_MSG_REPAINTED:
            PaintClear(msg->frameId, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        case FRAME_MSG_INSETS:
            if (out) *reinterpret_cast<FrameInsets*>(out) = FrameInsets{0, 0, 0, 0};
            return 0;
        case FRAME_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrameMeasure*>(value)) {
                m->result[0] = CLEAR_SIZE;
                m->result[1] = CLEAR_SIZE;
            }
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
