// The effect monitor's effect and upkeep icons and what all its icons share.
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmEffectFloater.h"
#include "Game/Skill/GmEffectInternal.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmUpkeepInfo.h"

namespace {

// Runs the effect icon and the upkeep icon, together with the tooltip, placement and pop-in
// handling they share. OnCode takes the codes common to both and passes the rest to the class's
// OnOwnCode. The effect icon gathers the buffs of one skill on one agent in a list sorted by level
// key, whose last entry sets the shown level, and runs a single timer for blinking. The upkeep
// icon stands for one buff. Neither destroys itself: each tells its parent that it is gone and
// must not be used after that.
constexpr u32 SKILL_CALL_TARGET = 2854;
constexpr u32 CALL_KIND_TARGET = 8;
constexpr u32 SELECT_FLAGS = 6, SELECT_FLAGS_MODIFIED = 7;
constexpr u32 EFFECT_IMAGE_STYLE = 0x480;
constexpr u32 UPKEEP_IMAGE_STYLE = 0x80;
constexpr float BLINK_OPACITY = 0.25f;
constexpr u32 STATE_FOR_TEST = 0xFFF3;
// A remaining time is read through a float: a clock far ahead of the start gives no timer at all.
constexpr float MS = 0.001f;

const GmEffectWorld& W() {
    return GmEffectWorldNow();
}

// ---- Effect icon ----

class EffectIcon : public GmEffectIconBase {
public:
    void OnCreate(uptr value) override {
        const auto* p = reinterpret_cast<const GmEffectIconParam*>(value ? *reinterpret_cast<const uptr*>(value) : 0);
        ASSERT_MSG(p && p->skill <= GM_SKIMAGE_MAX_SKILL, "GmEffectIcon: no creation record");
        agent = p->agent;
        skill = p->skill;
        instances.SetStep(4);
        if (const u32 image = FrameCreate(frameId, EFFECT_IMAGE_STYLE, GM_EFFECT_ICON_IMAGE, GmCtlSkImageProc, 0,
                                          nullptr)) {
            FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
            FrameSendMsg(image, CTL_SKIMAGE_SET_SKILL, skill, 0);
        }
        SetTip();
        // These messages are not limited to this icon's buffs, so the handlers filter them. The
        // time step is subscribed separately, by Restart, while a timer runs.
        for (u32 code : {GM_UI_BUFF_ADDED, GM_UI_BUFF_CHANGED, GM_UI_BUFF_REMOVED, GM_UI_PREF_FLAG})
            FrameSubscribe(frameId, code);
    }

    void OnTimeStep(uptr value) override {
        if (!value) return;
        elapsed += *reinterpret_cast<const float*>(value);
        const u32 image = FrameGetChild(frameId, GM_EFFECT_ICON_IMAGE);
        // When the time is up the image stays dim and the timer stops, but the icon remains until
        // its last buff is reported removed. As elapsed is now past duration, any later positive
        // time can start the timer again.
        if (elapsed > duration) {
            if (image) FrameSetOpacity(image, BLINK_OPACITY);
            StopTiming();
            return;
        }
        if (!(elapsed >= nextBlink)) return;
        if (image) FrameSetOpacity(image, FrameGetOpacity(image) > BLINK_OPACITY ? BLINK_OPACITY : 1.0f);
        // Counts from the scheduled time, not from elapsed, so a late frame does not shift the
        // rest of the schedule. At most one toggle happens per step.
        nextBlink = GmEffectNextBlink(duration, nextBlink);
    }

    void OnMouseDown(uptr value) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
        if (!m || m->button != 0) return;
        const GmEffectWorld& w = W();
        u32 caster = 0;
        // Searches from the highest level key down for a caster that has a view; instances without
        // a caster are passed over.
        for (u32 i = instances.Count(); i-- > 0;)
            if (instances[i].caster && w.hasView(instances[i].caster)) {
                caster = instances[i].caster;
                break;
            }
        if (caster) {
            const u32 record[2] = {(m->flag & 1) ? SELECT_FLAGS_MODIFIED : SELECT_FLAGS, caster};
            FrameBroadcast(GM_UI_SELECT_AGENT, reinterpret_cast<uptr>(record), 0);
        }
        // Selecting the caster needs no key, while the requests below are sent only with the call
        // key held.
        if (!w.callKeyHeld()) return;
        if (skill == SKILL_CALL_TARGET)
            w.sendCall(CALL_KIND_TARGET, agent);
        else
            w.callEffect(agent, skill);
    }

    void FillState(GmEffectIconState* s) const {
        s->instances = instances.Count();
        for (u32 i = 0; i < instances.Count() && i < 8; ++i) s->instance[i] = instances[i];
        s->shownLevel = shownLevel;
        s->longest = longest;
        s->elapsed = elapsed;
        s->duration = duration;
        s->nextBlink = nextBlink;
        s->placement = placement;
    }

    u32 skill = 0;

protected:
    // The shared code finds its children through these two overrides, because the icon classes
    // number image and floater the opposite way round.
    u32 ImageChild() const override { return GM_EFFECT_ICON_IMAGE; }
    u32 FloaterChild() const override { return GM_EFFECT_ICON_FLOATER; }

    void SetTip() override {
        // Skill 0 has no tooltip to show.
        if (TipsOff() || !skill) {
            FrameClearTooltip(frameId);
            return;
        }
        // The level is part of the tooltip's record, so UpdateLevel calls SetTip again whenever it
        // changes.
        const GmTipSkillParam p = {skill, 0, 2, 0, shownLevel};
        FrameSetTooltip(frameId, 0, GmTipSkillProc, reinterpret_cast<uptr>(&p), sizeof(p));
        ApplyAnchor();
    }

    // Returning true marks a code as handled, even when the message concerned another agent or
    // buff.
    bool OnOwnCode(u32 code, uptr value, uptr out, u32* answer) override {
        switch (code) {
            case GM_EFFECT_ICON_ADD_BUFF:
                if (const auto* b = reinterpret_cast<const CharCliBuff*>(value); b && b->skillId == skill) Add(*b);
                return true;
            case GM_UI_BUFF_ADDED: {
                const auto* m = reinterpret_cast<const CharCliBuffAddedMsg*>(value);
                // Unlike the direct record above, this one is sent for any agent, so the agent is
                // compared as well as the skill.
                if (m && m->buff && m->agent == agent && m->buff->skillId == skill) Add(*m->buff);
                return true;
            }
            case GM_UI_BUFF_CHANGED: {
                const auto* w = reinterpret_cast<const u32*>(value);
                // The message names no agent; Change ignores a buff id that is not in the list.
                if (w) Change(w[0], w[1], w[2]);
                return true;
            }
            case GM_UI_BUFF_REMOVED:
                // Here the value is the buff id itself, not a pointer to a record.
                Remove(static_cast<u32>(value));
                return true;
            case STATE_FOR_TEST:
                if (out) FillState(reinterpret_cast<GmEffectIconState*>(out));
                *answer = 1;
                return true;
            default:
                return false;
        }
    }

private:
    // Durations travel as the bits of a float in a u32: 0x40A00000 is 5.0. The copy avoids reading
    // an integer through a float pointer.
    static float Seconds(u32 bits) {
        float f;
        static_assert(sizeof f == sizeof bits);
        __builtin_memcpy(&f, &bits, sizeof f);
        return f;
    }

    u32 Find(u32 buffId) const {
        for (u32 i = 0; i < instances.Count(); ++i)
            if (instances[i].buffId == buffId) return i;
        // The count stands for "not found", so callers compare the result with Count().
        return instances.Count();
    }

    // Keeps the list ascending by level key, which UpdateLevel and the caster search rely on. An
    // equal key goes in front of the existing one: adding 5 to 3, 5 puts it at index 1, and the
    // older 5 stays last.
    void Insert(const GmEffectInstance& e) {
        u32 at = 0;
        while (at < instances.Count() && instances[at].levelKey < e.levelKey) ++at;
        instances.Insert(at, e);
    }

    void Add(const CharCliBuff& b) {
        // The monitor hands a new icon the record it also hears: one instance per buff.
        if (Find(b.buffId) < instances.Count()) return;
        Insert({b.buffId, b.sourceAgent, b.value});
        const float d = Seconds(b.duration);
        // A buff without a positive duration joins the list but starts no timer.
        if (d > 0) {
            // The unsigned difference survives a wrap of the clock: a start of 0xFFFFFF00 and a
            // present time of 0x100 give 512 ms, so 5 s leave 4.488 s. The signed cast makes a
            // start slightly ahead of the clock a small negative age.
            const i32 since = static_cast<i32>(W().nowMs() - b.startTime);
            const float remaining = d - static_cast<float>(since) * MS;
            if (remaining > 0) Restart(remaining);
        }
        UpdateLevel();
        FrameNotifyParent(frameId, GM_EFFECT_NOTIFY_ACTIVATE, 0, 0);
    }

    void Change(u32 buffId, u32 levelKey, u32 durationBits) {
        const u32 i = Find(buffId);
        if (i >= instances.Count()) return;
        // A copy, since the entry is removed and inserted again to keep the list sorted under its
        // new key. The caster is carried over.
        GmEffectInstance e = instances[i];
        e.levelKey = levelKey;
        instances.RemoveAt(i);
        Insert(e);
        const float d = Seconds(durationBits);
        // The message has no start time, so the duration counts from now.
        if (d > 0) Restart(d);
        UpdateLevel();
        FrameNotifyParent(frameId, GM_EFFECT_NOTIFY_ACTIVATE, 0, 0);
    }

    void Remove(u32 buffId) {
        u32 i = instances.Count();
        while (i-- > 0)
            if (instances[i].buffId == buffId) break;
        // If nothing matched, i has wrapped to 0xFFFFFFFF after the loop, which this test catches;
        // an empty list ends the same way.
        if (i >= instances.Count()) return;
        instances.RemoveAt(i);
        UpdateLevel();
        // The monitor destroys the icon on hearing this: nothing of it is touched after.
        if (instances.IsEmpty()) FrameNotifyParent(frameId, GM_EFFECT_NOTIFY_GONE, 0, 0);
    }

    void UpdateLevel() {
        const u32 level = instances.IsEmpty() ? 0 : GmEffectShownLevel(instances.Last().levelKey);
        if (level == shownLevel) return;
        shownLevel = level;
        SetTip();
    }

    // The icon has one timer for all its instances, and a restart can only lengthen it. With
    // duration 10 and elapsed 4, a time of 6 or less is ignored and 8 starts afresh. Infinite and
    // NaN times are refused.
    void Restart(float r) {
        if (!std::isfinite(r) || duration - elapsed >= r) return;
        // Kept across restarts as the full length against which the image shows the remaining
        // time: 10 s followed by a restart at 8 s sends 8 and 10.
        longest = std::fmax(longest, r);
        elapsed = 0;
        duration = r;
        nextBlink = GmEffectFirstBlink(r);
        if (const u32 image = FrameGetChild(frameId, GM_EFFECT_ICON_IMAGE)) {
            // The restart may fall in the dim half of a blink, so full opacity is restored.
            FrameSetOpacity(image, 1.0f);
            const GmCtlSkTimes t = {duration - elapsed, longest};
            FrameSendMsg(image, CTL_SKIMAGE_SET_DURATION, reinterpret_cast<uptr>(&t), 0);
        }
        // The flag keeps a restart of a running timer from subscribing a second time.
        if (!timing) {
            timing = true;
            FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
        }
    }

    void StopTiming() {
        if (!timing) return;
        timing = false;
        FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
    }

    Array<GmEffectInstance> instances;
    u32 shownLevel = 0;
    float longest = 0;
    float elapsed = 0;
    float duration = 0;
    float nextBlink = 0;
    bool timing = false;
};

// ---- Upkeep icon ----

class UpkeepIcon : public GmEffectIconBase {
public:
    void OnCreate(uptr value) override {
        const auto* p = reinterpret_cast<const GmEffectUpkeepParam*>(value ? *reinterpret_cast<const uptr*>(value) : 0);
        ASSERT_MSG(p && p->buff.skillId <= GM_SKIMAGE_MAX_SKILL, "GmEffectUpkeepIcon: no creation record");
        agent = p->agent;
        buff = p->buff;
        if (const u32 image = FrameCreate(frameId, UPKEEP_IMAGE_STYLE, GM_EFFECT_UPKEEP_IMAGE, GmCtlSkImageProc, 0,
                                          nullptr)) {
            FrameSetLayer(image, 0);
            FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
            FrameSendMsg(image, CTL_SKIMAGE_SET_SKILL, buff.skillId, 0);
        }
        SetTip();
        FrameSubscribe(frameId, GM_UI_UPKEEP_REMOVED);
        FrameSubscribe(frameId, GM_UI_PREF_FLAG);
    }

    void OnMouseDown(uptr value) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
        if (!m || m->button != 0) return;
        const GmEffectWorld& w = W();
        // With the low flag bit set, the click asks to drop the buff and does nothing else; the
        // target needs no view for that.
        if (m->flag & 1) {
            w.dropBuff(buff.buffId);
            return;
        }
        // A target that is missing or has no view makes the click do nothing, so no call is sent
        // either.
        if (!buff.targetAgent || !w.hasView(buff.targetAgent)) return;
        w.select(buff.targetAgent);
        if (w.callKeyHeld()) w.callBuff(agent, buff.buffId);
    }

    CharCliBuffSource buff = {};

protected:
    u32 ImageChild() const override { return GM_EFFECT_UPKEEP_IMAGE; }
    u32 FloaterChild() const override { return GM_EFFECT_UPKEEP_FLOATER; }

    void SetTip() override {
        if (TipsOff()) {
            FrameClearTooltip(frameId);
            return;
        }
        const GmUpkeepInfoParam p = {buff.buffId, buff.skillId, buff.targetAgent};
        FrameSetTooltip(frameId, 0, GmUpkeepInfoProc, reinterpret_cast<uptr>(&p), sizeof(p));
        ApplyAnchor();
    }

    bool OnOwnCode(u32 code, uptr value, uptr, u32*) override {
        if (code != GM_UI_UPKEEP_REMOVED) return false;
        const auto* w = reinterpret_cast<const u32*>(value);
        // The monitor destroys the icon on hearing this: nothing of it is touched after.
        if (w && w[0] == agent && w[1] == buff.buffId) FrameNotifyParent(frameId, GM_EFFECT_NOTIFY_GONE, 0, 0);
        return true;
    }
};

}  // namespace

// ---- What every icon shares ----

bool GmEffectIconBase::TipsOff() const {
    return GmEffectWorldNow().prefFlag(GM_EFFECT_PREF_NO_TIPS) != 0;
}

// Derives the tooltip anchor from the stored placement. It runs when the placement arrives and
// again after each tooltip is set, so either may come first.
void GmEffectIconBase::ApplyAnchor() {
    u32 anchor, place;
    GmEffectTipAnchor(placement, &anchor, &place);
    const float offset[2] = {0, 0};
    FrameSetTooltipAnchor(frameId, anchor, place, offset);
}

// On success the caller holds the model reference and must close it, as PopIn does. On failure
// neither output is written.
bool GmEffectIconBase::PopModel(HGrModel* model, float rect[4]) {
    const u32 image = FrameGetChild(frameId, ImageChild());
    if (!image) return false;
    GmCtlSkImageModel answer = {};
    FrameSendMsg(image, CTL_SKIMAGE_GET_MODEL, 0, reinterpret_cast<uptr>(&answer));
    if (!answer.model) return false;
    *model = answer.model;
    for (u32 i = 0; i < 4; ++i) rect[i] = answer.rect[i];
    return true;
}

void GmEffectIconBase::PopIn() {
    const u32 image = FrameGetChild(frameId, ImageChild());
    if (!image) return;
    // A pop-in that is still playing occupies the same child id and has to go before the new
    // floater is made.
    if (const u32 old = FrameGetChild(frameId, FloaterChild())) FrameDestroy(old);
    HGrModel model = nullptr;
    float rect[4];
    if (!PopModel(&model, rect)) return;
    // The image is hidden only once a model is at hand; OnChildNotify shows it again when the
    // floater is done.
    FrameShow(image, 0);
    GmEffectCreateFloater(frameId, FloaterChild(), model, rect);
    // Releases only the reference from PopModel, as the floater has duplicated the handle for
    // itself.
    HandleClose(model);
}

void GmEffectIconBase::OnChildNotify(uptr value) {
    const auto* n = reinterpret_cast<const FrameNotify*>(value);
    // The child id must match as well as the code, so that a notification from the image is not
    // taken for the end of the floater.
    if (!n || n->childId != FloaterChild() || n->code != GM_FLOATER_DONE) return;
    if (const u32 image = FrameGetChild(frameId, ImageChild())) FrameShow(image, 1);
    FrameDestroy(n->frameId);
}

bool GmEffectIconBase::OnCode(u32 code, uptr value, uptr out, u32* answer) {
    switch (code) {
        case GM_EFFECT_ICON_POP_IN:
            PopIn();
            return true;
        case GM_EFFECT_ICON_PLACE:
            // The flags are the value itself, not behind a pointer, and are kept for later
            // tooltips.
            placement = static_cast<u32>(value);
            ApplyAnchor();
            return true;
        case GM_UI_PREF_FLAG: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (w && w[0] == GM_EFFECT_PREF_NO_TIPS) SetTip();
            return true;
        }
        default:
            return OnOwnCode(code, value, out, answer);
    }
}

u32 GmEffectShownLevel(u32 levelKey) {
    // Keys from 100 up show without the 100: 112 gives 12, and 12 stays 12. The list is sorted by
    // the full key, so 103 ranks above 12 although it shows 3.
    return levelKey >= 100 ? levelKey - 100 : levelKey;
}

bool GmEffectCellModel(u32 image, HGrModel* model, float rect[4]) {
    HandleRecord* list = nullptr;
    i32 cell = -1;
    CtlImageListGet(image, &list, &cell);
    if (!list || cell < 0) {
        // The list may be null or may be held without a valid cell, so this path needs the close
        // that accepts null.
        HandleCloseSafe(list);
        return false;
    }
    float extent[2], origin[2];
    HandleRecord* material = FrameImageListGetMaterial(list, static_cast<u32>(cell), extent, origin);
    // The list can be released here because the material is held by its own handle, which is
    // closed once the model is built.
    HandleClose(list);
    if (!material) return false;
    *model = GmCtlSkImageBuildCellModel(material, origin, extent);
    HandleClose(material);
    // The model's rectangle is given as the unit square whatever the cell's extent, so the floater
    // scales it about 0.5, 0.5.
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 1;
    return true;
}

u32 GmEffectIconProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmEffectIconDispatch<EffectIcon>(msg, value, out);
}

u32 GmEffectUpkeepIconProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmEffectIconDispatch<UpkeepIcon>(msg, value, out);
}

GmEffectIconState GmEffectIconStateOf(u32 icon) {
    GmEffectIconState s = {};
    FrameSendMsg(icon, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}
