// The steps every attached label shares and the set-up of the whole family.
#include "Game/Labels/AtBase.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/Labels/AtModelFloat.h"
#include "Game/Labels/AtParty.h"
#include "Game/View/GmApi.h"

namespace {

constexpr u32 AT_BACKGROUND_COLOR = 0x40000000;  // black, alpha 64
constexpr u32 AT_DARK_COLOR = 0x80000000;        // black, alpha 128

// Both materials are shared by all labels; AtInit makes them, AtShutdown closes them, and they are
// null in between.
HandleRecord* s_atBackground = nullptr;
HandleRecord* s_atDark = nullptr;
AtCallCounts s_atCounts = {};

// Clicking a label asks for its agent as clicking the agent does; kind 3 with the modifier.
constexpr u32 AT_CLICK_KIND = 2;
constexpr u32 AT_CLICK_KIND_MODIFIED = 3;

void AtLabelPaint(const AtLabel* label, u32 frame, const FrameRepaintedMsg* m) {
    // The dark flag alone paints nothing: it only picks the material once the background flag is
    // set.
    if (!(label->flags & AT_FLAG_BACKGROUND) || !(m->mask & 1)) return;
    const FrameRect r = {0, 0, m->frame.right - m->frame.left, m->frame.top - m->frame.bottom};
    const float texSize[2] = {1, 1};
    const float texOrigin[2] = {0, 0};
    HandleRecord* material = (label->flags & AT_FLAG_DARK) ? s_atDark : s_atBackground;
    if (material) FrameAddQuad(frame, &r, material, texSize, texOrigin, 0, nullptr);
}

// Without a visible child 1 the whole frame counts as hit. Otherwise only child 0's measured area
// does: in a frame 60 high with a name 80 wide and 12 high, a hit needs y >= 38 and x <= 90.
bool AtLabelHit(u32 frame, const FrameHitMsg* m) {
    const u32 desc = FrameGetChild(frame, 1);
    if (!desc || !FrameIsVisible(desc)) return true;
    const u32 name = FrameGetChild(frame, 0);
    if (!name) return false;
    float size[2] = {};
    const float offered[2] = {0, 0};
    FrameCalcSize(size, name, offered);
    // The name sits at the frame's high edge; only it (and a margin) picks the agent.
    return m->y >= m->height - (size[1] + 10) && m->x <= size[0] + 10;
}

}  // namespace

bool AtLabel::Place() {
    return AtLabelPlace(this);
}

bool AtLabelOnScreen(float x, float y, float w) {
    // The negated comparison turns away a NaN as well as a negative w (a point behind the viewer),
    // and zero is refused before the division below. The screen's edges themselves count as on
    // screen.
    if (!(w >= 0) || w == 0) return false;
    const float nx = x / w, ny = y / w;
    return nx >= -1 && nx <= 1 && ny >= -1 && ny <= 1;
}

// Writes the anchor only on success; after a false result the anchor, rect and position are still
// those of an earlier frame. The hidden flag is tested before each change, so the frame is shown
// or hidden only when the state really changes.
bool AtLabelProject(AtLabel* label) {
    if (!AvAgentHasView(label->agent)) {
        if (!(label->flags & AT_FLAG_HIDDEN)) AtLabelHide(label);
        return false;
    }
    float p[3] = {};
    AvGetAgentPosition(p, label->agent);
    const float h = AvGetAgentHeight(label->agent);
    // z points down: above the head or chest is a smaller z; the ground point is just below.
    if (label->flags & AT_FLAG_OVER_HEAD) {
        // For an agent 80 high this is 92 above its position, and the chest case below gives 0.75
        // * 80 + 12 = 72. The head flag wins when both are set.
        p[2] -= h + 12;
    } else if (label->flags & AT_FLAG_OVER_CHEST) {
        p[2] -= 0.75f * h + 12;
    } else {
        p[2] += 2;
    }
    const Vec3 world{p[0], p[1], p[2]};
    Vec3 view{};
    GrTransTransformPoints(GR_TRANS_VIEW, false, 1, &world, &view);
    const Vec4 in{view.x, view.y, view.z, 1};
    Vec4 clip{};
    GrTransProjectPoints(1, &in, &clip);
    if (!AtLabelOnScreen(clip.x, clip.y, clip.w)) {
        if (!(label->flags & AT_FLAG_HIDDEN)) AtLabelHide(label);
        return false;
    }
    if (label->flags & AT_FLAG_HIDDEN) AtLabelShow(label);
    // The perspective divide cannot meet a zero w, since AtLabelOnScreen has already refused it.
    const float point[2] = {clip.x / clip.w, clip.y / clip.w};
    // The anchor is wanted in the parent's coordinates because the frame is positioned inside its
    // parent.
    FrameNormalizedToLocal(label->anchor, label->frame ? FrameGetParent(label->frame) : 0, point);
    return true;
}

// Only computes the rect and position; the frame itself moves in AtLabelApplyPosition. That gap
// lets AtAvoidStep and the floating texts shift a label before it is applied.
bool AtLabelPlace(AtLabel* label) {
    if (!AtLabelProject(label)) return false;
    const u32 child = FrameGetChild(label->frame, 0);
    const float offered[2] = {0, 0};
    float size[2] = {};
    FrameCalcSize(size, child ? child : label->frame, offered);
    // A 2-unit frame plus 1 round the measured content.
    AtLabelSetRect(label, size[0] + 3, size[1] + 3);
    if (child) {
        float whole[2] = {};
        // With a whole frame 50 high and child 0 at 14, position y drops by 36. The rect is left
        // alone, so overlap tests see child 0's box and not the rest of the frame.
        FrameCalcSize(whole, label->frame, offered);
        // Child 0 stays on the anchor; the rest of the frame extends to smaller y.
        label->position[1] -= whole[1] + 3 - size[1] - 3;
    }
    return true;
}

// Keeps a margin of 1 at both sides by shifting the label, not shrinking it: in a view 800 wide,
// anchor x 790 and width 100 give 740..840, which becomes 699..799. The vertical range is not
// limited.
void AtLabelSetRectIn(AtLabel* label, float width, float height, float viewWidth) {
    float lowX = label->anchor[0] - width / 2 + label->offset[0];
    float highX = label->anchor[0] + width / 2 + label->offset[0];
    const float lowY = label->anchor[1] - height / 2 + label->offset[1];
    const float highY = label->anchor[1] + height / 2 + label->offset[1];
    if (highX <= viewWidth - 1) {
        if (lowX < 1) {
            highX += 1 - lowX;
            lowX = 1;
        }
    } else {
        lowX -= highX - (viewWidth - 1);
        highX = viewWidth - 1;
    }
    label->rect[0] = lowX;
    label->rect[1] = lowY;
    label->rect[2] = highX;
    label->rect[3] = highY;
    // The position is the rect's low corner. AtLabelPlace may lower its y afterwards, so the two
    // need not stay equal.
    label->position[0] = lowX;
    label->position[1] = lowY;
}

void AtLabelSetRect(AtLabel* label, float width, float height) {
    u32 w = 0, h = 0;
    GmViewGetSize(&w, &h);
    AtLabelSetRectIn(label, width, height, static_cast<float>(w));
}

void AtLabelShow(AtLabel* label) {
    // The flag changes even when there is no frame, because AtLabelProject and AtAvoidStep go by
    // the flag alone.
    label->flags &= ~AT_FLAG_HIDDEN;
    if (label->frame) FrameShow(label->frame, 1);
}

void AtLabelHide(AtLabel* label) {
    label->flags |= AT_FLAG_HIDDEN;
    if (label->frame) FrameShow(label->frame, 0);
}

void AtLabelApplyPosition(AtLabel* label) {
    if (label->frame) FrameSetPos(label->frame, label->position);
}

u32 AtLabelProc(const FrameMsg* msg, uptr value, uptr out) {
    // The instance is empty until a kind's create handler has stored its label and again once it
    // is cleared, so such messages are ignored.
    auto* label = msg->instance ? reinterpret_cast<AtLabel*>(*msg->instance) : nullptr;
    if (!label) return 0;
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            AtLabelPaint(label, frame, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_HIT_CONTENT: {
            if (!(label->flags & AT_FLAG_CLICKABLE)) break;
            const auto* m = reinterpret_cast<const FrameHitMsg*>(value);
            // Only ever sets the result; on a miss it stays as the sender left it.
            if (AtLabelHit(frame, m) && m->hit) *m->hit = 1;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            if (!(label->flags & AT_FLAG_CLICKABLE)) break;
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (m->button != 0 || !m->over || !AvAgentHasView(label->agent)) break;
            // The request lives on the stack, so a receiver has to copy whatever it wants to keep
            // after the broadcast.
            const uptr request[2] = {(m->modifiers & 1) ? AT_CLICK_KIND_MODIFIED : AT_CLICK_KIND, label->agent};
            FrameBroadcast(AT_MSG_AGENT_CLICKED, reinterpret_cast<uptr>(request), 0);
            break;
        }
        case FRAME_MSG_HOVER:
            if (!(label->flags & AT_FLAG_CLICKABLE) || !AvAgentHasView(label->agent)) break;
            // A zero value sends agent 0, which tells receivers that no agent is hovered.
            FrameBroadcast(AT_MSG_AGENT_HOVERED, value ? label->agent : 0, 0);
            break;
        default:
            break;
    }
    (void)out;
    // Every message ends here: none reaches the frame's lower handlers.
    return 0;
}

void AtInit(u32 /*view*/) {
    ++s_atCounts.inits;
    // Either handle still set means AtShutdown did not run since the last AtInit; going on would
    // lose the old handles.
    if (s_atBackground || s_atDark) FATAL("background materials made twice");
    s_atBackground = GrBuildColorMaterialDefault(AT_BACKGROUND_COLOR);
    s_atDark = GrBuildColorMaterialDefault(AT_DARK_COLOR);
    AtAvoidInit();
    AtFloatListInit();
    AtModelFloatInit();
    AtPartyInit();
}

void AtStep() {
    ++s_atCounts.steps;
    // The pass does not use its time argument, so 0 will do.
    AtAvoidStep(0);
}

void AtShutdown() {
    ++s_atCounts.shutdowns;
    if (!s_atBackground || !s_atDark) FATAL("background materials missing");
    HandleClose(s_atBackground);
    HandleClose(s_atDark);
    // Cleared before the labels are destroyed: a repaint arriving meanwhile finds no material in
    // AtLabelPaint and draws nothing. It also lets the next AtInit pass its check.
    s_atBackground = s_atDark = nullptr;
    // Empties the registration table, which the next AtAvoidInit insists on.
    AtAvoidDestroyAll();
    AtModelFloatShutdown();
    AtPartyShutdown();
}

AtCallCounts AtCallCountsForTest() {
    return s_atCounts;
}

void AtResetForTest() {
    s_atCounts = {};
}

void AtCountTitleForTest() {
    ++s_atCounts.titles;
}

void AtCountClearForTest() {
    ++s_atCounts.clears;
}
