// The skill progress control and its glows.
#include "Game/Skill/GmCtlSkProgress.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmSkBar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Shows one skill in use as an icon beside a progress bar, with short glows laid over the icon.
// Codes below FRAME_MSG_USER go to the CUiCtl handlers, while higher ones reach OnUserCode, which
// drives the bar child by messages and makes glow children on demand. A pure function works out
// the layout from the content size, the bar's wanted height and the beyond flag. OnLayout keeps
// the icon's rectangle, so that a glow made between layouts can be placed at once. The bar's end
// and clicks in children travel up to the parent as notifications.
constexpr u32 CHILD_STYLE = 0x100;
constexpr float WIDE_RATIO = 1.2f;
constexpr float MS_PER_SECOND = 1000.0f;
// 2^22 - 1, which a float holds exactly, so a capped time is still a whole number of milliseconds
// when it is rounded up.
constexpr float MAX_MS = 4194303.0f;
// The labelled bar's display modes the control uses.
constexpr u32 BAR_MODE_PLAIN = 0, BAR_MODE_DONE = 2, BAR_MODE_RUNNING = 3;
// Its two glow pulses: 74 after an interruption, 75 after a completion.
constexpr u32 BAR_PULSE_STOPPED = CTL_PROGRESS_GLOW, BAR_PULSE_DONE = CTL_PROGRESS_GLOW + 1;
// Tooltip anchor kind and its two placements (bar above the icon, or below).
constexpr u32 TIP_ANCHOR = 3, TIP_PLACE_BEYOND = 3, TIP_PLACE_NEAR = 10;
constexpr u32 GLOW_CONTENT_LAYER = 5;
// 1 << 5, the mask bit of GLOW_CONTENT_LAYER: the two must change together, or the glow would be
// drawn into a layer other than the one being repainted.
constexpr u32 GLOW_CONTENT_BIT = 0x20;
constexpr u32 GLOW_BLEND = 4;
// Must not lie below FRAME_MSG_USER, or GmCtlSkProgressProc would route it past OnUserCode; it
// must also stay clear of the control's codes 64 to 69.
constexpr u32 STATE_FOR_TEST = 0xFFF3;

// Indexed by glow child id minus 1, as is GLOW_LAYERS, so a change of the child ids 1 to 3 must be
// carried into both tables.
const GmCtlSkSparkParam GLOWS[3] = {
    {UI_ART_SKILL_GLOWS[0], {16, 16}, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f},
    {UI_ART_SKILL_GLOWS[1], {16, 16}, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f},
    {UI_ART_SKILL_GLOWS[2], {16, 16}, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f},
};
constexpr i32 GLOW_LAYERS[3] = {4, 3, 2};

// Turns edges into the lower left corner and size that the frame call takes; as y grows upward,
// the height is top minus bottom.
void Place(u32 frame, const FrameRect& r) {
    const float pos[2] = {r.left, r.bottom}, size[2] = {r.right - r.left, r.top - r.bottom};
    FrameSetRect(frame, pos, size);
}

// Children are looked up by id whenever they are needed and no frame ids are kept, so a glow can
// be destroyed and remade freely.
class GmCtlSkProgress : public CUiCtl {
public:
    void OnCreate(uptr) override {
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        if (!BarOnly()) {
            if (const u32 image =
                    FrameCreate(frameId, CHILD_STYLE, GM_SKPROGRESS_CHILD_IMAGE, GmCtlSkImageProc, 0, nullptr))
                FrameSetLayer(image, 1);
        }
        if (const u32 bar = FrameCreate(frameId, CHILD_STYLE, GM_SKPROGRESS_CHILD_BAR, UiCtlProgressProc, 0, nullptr)) {
            FrameSetLayer(bar, 0);
            FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
            FrameSendMsg(bar, CTL_PROGRESS_SET_VARIANT, BAR_MODE_RUNNING, 0);
        }
    }

    // The done code counts from the bar alone, since another child may use the same number for
    // something else. Notifications that match neither test stop here.
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n) return;
        if (n->code == FRAME_NOTIFY_CLICKED)
            FrameNotifyParent(frameId, GM_SKPROGRESS_NOTIFY_CLICK, n->arg, n->data);
        else if (n->code == GM_SKPROGRESS_NOTIFY_DONE && n->childId == GM_SKPROGRESS_CHILD_BAR)
            FrameNotifyParent(frameId, GM_SKPROGRESS_NOTIFY_DONE, 0, 0);
    }

    // Picks the side for the bar by the half of the screen the control's centre lies in. With a
    // screen height of 1000 and a centre at y 300, 300 < 500 sets the flag and the bar goes above
    // the icon; at 700 it goes below.
    void OnRectChanged(uptr value) override {
        const auto* r = reinterpret_cast<const FrameRectMsg*>(value);
        if (!r) return;
        const float centre[2] = {r->x + r->width * 0.5f, r->y + r->height * 0.5f};
        float root[2] = {centre[0], centre[1]};
        // The rectangle is relative to the parent, so the centre is mapped from there; without a
        // parent it already is in root coordinates.
        if (const u32 parent = FrameGetParent(frameId)) FrameMapPoint(root, parent, centre, 0);
        float screen[2] = {0, 0};
        FrameGetGeometry(0, nullptr, nullptr, screen, nullptr);
        const u32 flag = root[1] < screen[1] * 0.5f ? 1u : 0u;
        // A move within the same half changes nothing in the layout, so it asks for no new one.
        if (flag == beyond) return;
        beyond = flag;
        FrameInvalidateLayout(frameId);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        float barSize[2] = {0, 0};
        const u32 bar = FrameGetChild(frameId, GM_SKPROGRESS_CHILD_BAR);
        if (bar) {
            // The bar is asked for its size with nothing offered, and just the height is used;
            // without a bar the height stays 0.
            const float offered[2] = {0, 0};
            FrameCalcSize(barSize, bar, offered);
        }
        const GmCtlSkProgressPlace p =
            GmCtlSkProgressLayout(l->contentWidth, l->contentHeight, barSize[1], beyond != 0);
        imageRect = p.image;
        if (bar) Place(bar, p.bar);
        if (BarOnly()) return;
        const u32 image = FrameGetChild(frameId, GM_SKPROGRESS_CHILD_IMAGE);
        if (image) {
            Place(image, p.image);
            FrameSetTooltipAnchor(image, TIP_ANCHOR, p.tipPlacement, p.tipOffset);
        }
        for (u32 c = GM_SKPROGRESS_CHILD_GLOW_COMPLETE; c <= GM_SKPROGRESS_CHILD_GLOW_AFTER; ++c)
            if (const u32 glow = FrameGetChild(frameId, c)) Place(glow, p.image);
    }

    // Returns 1 for a handled code; 0 lets the caller pass the message on to the default
    // procedure.
    u32 OnUserCode(u32 code, uptr value, uptr out) {
        switch (code) {
            case CTL_SKPROGRESS_COMPLETE:
            case CTL_SKPROGRESS_INSTANT:
                Glow(GM_SKPROGRESS_CHILD_GLOW_COMPLETE);
                ToBar(CTL_PROGRESS_SET_VARIANT, BAR_MODE_DONE);
                ToBar(BAR_PULSE_DONE, 0);
                // A maximum and value of 1 fill the bar even if no start message came before.
                // Plain completion leaves both as they are.
                if (code == CTL_SKPROGRESS_INSTANT) {
                    ToBar(CTL_PROGRESS_SET_MAX, 1);
                    ToBar(CTL_PROGRESS_SET_VALUE, 1);
                }
                return 1;
            case CTL_SKPROGRESS_INTERRUPT: {
                // A rate of 0 halts the bar where it stands; its value is kept, so the progress
                // reached stays visible.
                if (const u32 bar = FrameGetChild(frameId, GM_SKPROGRESS_CHILD_BAR)) CtlProgressSetRate(bar, 0.0f);
                Glow(GM_SKPROGRESS_CHILD_GLOW_FLASH);
                Glow(GM_SKPROGRESS_CHILD_GLOW_AFTER);
                ToBar(CTL_PROGRESS_SET_VARIANT, BAR_MODE_PLAIN);
                ToBar(BAR_PULSE_STOPPED, 0);
                return 1;
            }
            case CTL_SKPROGRESS_GET_SKILL:
                ASSERT_MSG(out, "GmCtlSkProgress: no answer word");
                *reinterpret_cast<u32*>(out) = skill;
                return 1;
            case CTL_SKPROGRESS_SET_SKILL:
                SetSkill(static_cast<u32>(value));
                return 1;
            case CTL_SKPROGRESS_START: {
                // The time comes by pointer, not as the word itself; a null pointer counts as 0
                // seconds.
                const float seconds = value ? *reinterpret_cast<const float*>(value) : 0.0f;
                const u32 bar = FrameGetChild(frameId, GM_SKPROGRESS_CHILD_BAR);
                if (!bar) return 1;
                // The bar counts milliseconds at 1000 a second: 2.5 s gives a maximum of 2500,
                // reached after 2.5 s with no further messages. The running mode is set again
                // because a completion or interruption may have changed it.
                FrameSendMsg(bar, CTL_PROGRESS_SET_MAX, GmCtlSkProgressMaximum(seconds), 0);
                FrameSendMsg(bar, CTL_PROGRESS_SET_VALUE, 0, 0);
                CtlProgressSetRate(bar, MS_PER_SECOND);
                FrameSendMsg(bar, CTL_PROGRESS_SET_VARIANT, BAR_MODE_RUNNING, 0);
                return 1;
            }
            case STATE_FOR_TEST:
                if (out) *reinterpret_cast<GmCtlSkProgressState*>(out) = {skill, beyond};
                return 1;
            default:
                return 0;
        }
    }

private:
    bool BarOnly() const { return FrameTestStyle(frameId, GM_SKPROGRESS_STYLE_BAR_ONLY) != 0; }

    void ToBar(u32 code, uptr value) {
        if (const u32 bar = FrameGetChild(frameId, GM_SKPROGRESS_CHILD_BAR)) FrameSendMsg(bar, code, value, 0);
    }

    // A glow starts afresh: one still fading from an earlier use goes first.
    void Glow(u32 child) {
        if (BarOnly()) return;
        if (const u32 old = FrameGetChild(frameId, child)) FrameDestroy(old);
        const GmCtlSkSparkParam& p = GmCtlSkProgressGlow(child);
        const u32 glow = FrameCreate(frameId, CHILD_STYLE, child, GmCtlSkSparkProc, reinterpret_cast<uptr>(&p), nullptr);
        if (!glow) return;
        FrameSetLayer(glow, GLOW_LAYERS[child - 1]);
        // Making a glow asks for no layout, so it is placed here from the last one. Before the
        // first layout this rectangle is empty, and OnLayout places the glow later.
        Place(glow, imageRect);
    }

    void SetSkill(u32 id) {
        // The stored id starts at 0, so setting 0 on a fresh control does nothing.
        if (id == skill) return;
        if (!BarOnly()) {
            const u32 image = FrameGetChild(frameId, GM_SKPROGRESS_CHILD_IMAGE);
            ASSERT_MSG(image, "GmCtlSkProgress: no skill image");
            FrameSendMsg(image, CTL_SKIMAGE_SET_SKILL, id, 0);
            const GmTipSkillParam tip = {id, 0, 1, 0, 0};
            FrameSetTooltip(image, 0, GmTipSkillProc, reinterpret_cast<uptr>(&tip), sizeof(tip));
        }
        if (const ConstSkill* s = ConstSkillFind(id))
            ToBar(CTL_PROGRESS_SET_LABEL, reinterpret_cast<uptr>(TextMake(s->nameTextId)));
        skill = id;
    }

    u32 skill = 0;
    u32 beyond = 0;
    FrameRect imageRect = {0, 0, 0, 0};
};

// One glow: it fades in on creation, and a timer starts the fade out. Its record is copied, so
// timer and paint do not depend on the creator's data.
class GmCtlSkSpark : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        // The creation value points to a word that in turn holds the record's address, hence the
        // two steps.
        const auto* p = value ? reinterpret_cast<const GmCtlSkSparkParam*>(*reinterpret_cast<const uptr*>(value))
                              : nullptr;
        ASSERT_MSG(p, "GmCtlSkSpark: no glow record");
        record = *p;
        FrameFade(frameId, 4, 0.0f, record.opacity, record.fadeIn);
        // The timer fires when the fade in is due to end: the completion glow rises for 0.2, then
        // falls for 1.1. An infinite fade-out time sets no timer, so the glow stays.
        if (!std::isinf(record.fadeOut)) FrameSetTimer(frameId, 0, record.fadeIn);
    }
    // Starts from the present opacity, not the record's, so there is no jump if the fade in has
    // not quite ended.
    void OnTimer(uptr) override { FrameFade(frameId, 1, FrameGetOpacity(frameId), 0.0f, record.fadeOut); }
    void OnPaint(uptr value) override {
        const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (!r || !(r->mask & GLOW_CONTENT_BIT)) return;
        char16_t name[16];
        FileIdToName(record.file, name);
        const float texture[2] = {static_cast<float>(record.texture[0]), static_cast<float>(record.texture[1])};
        FrameAddNineSlice(frameId, &r->content, record.borders, name, texture, GLOW_BLEND, 0, GLOW_CONTENT_LAYER,
                          nullptr);
    }

    GmCtlSkSparkParam record = {};
};

}  // namespace

const GmCtlSkSparkParam& GmCtlSkProgressGlow(u32 child) {
    ASSERT(child >= GM_SKPROGRESS_CHILD_GLOW_COMPLETE && child <= GM_SKPROGRESS_CHILD_GLOW_AFTER);
    return GLOWS[child - 1];
}

u32 GmCtlSkProgressMaximum(float seconds) {
    float ms = seconds * MS_PER_SECOND;
    // NaN fails both tests and becomes 0.
    if (!(ms >= 0.0f)) ms = 0.0f;
    if (ms > MAX_MS) ms = MAX_MS;
    // Rounding up keeps a tiny positive time from becoming 0: 0.0004 s is 0.4 ms and gives 1.
    return MathCeilUnsigned(ms);
}

// The icon is a square at the upper left. For 200 x 40 and b = 20 the ratio 5 puts the bar to its
// right, from (40, 10) to (200, 30). For 40 x 40 and b = 12 the bar spans y -12 to 0, or 40 to 52
// when beyond, so it lies outside the control's own rectangle.
GmCtlSkProgressPlace GmCtlSkProgressLayout(float w, float h, float b, bool beyond) {
    GmCtlSkProgressPlace p = {};
    const float s = std::fmin(w, h);
    p.image = {0, h - s, s, h};
    if (w / h >= WIDE_RATIO) {
        const float bh = std::fmin(b, h);
        const float y = h * 0.5f - bh * 0.5f;
        p.bar = {s, y, w, y + bh};
    } else {
        const float y = beyond ? h : h - s - b;
        p.bar = {0, y, s, y + b};
    }
    // The offset is measured from the icon's lower left corner. In the 40 x 40 case it is (0, -12)
    // with the bar below, and 40 + 12 = 52, the bar's top, with the bar above.
    p.tipOffset[0] = p.bar.left;
    p.tipOffset[1] = p.bar.bottom - (h - s);
    if (beyond) {
        p.tipPlacement = TIP_PLACE_BEYOND;
        p.tipOffset[1] += b;
    } else {
        p.tipPlacement = TIP_PLACE_NEAR;
    }
    return p;
}

GmCtlSkProgressState GmCtlSkProgressStateOf(u32 frame) {
    GmCtlSkProgressState s = {};
    FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

u32 GmCtlSkProgressProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<GmCtlSkProgress>(msg, value, out);
    // User codes need the object, so without one they fall through to the default procedure. The
    // result 0 carries no answer; answers go through out.
    if (msg->instance && *msg->instance) {
        auto* o = static_cast<GmCtlSkProgress*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value, out)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlSkSparkProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<GmCtlSkSpark>(msg, value, out);
}
