// The skill bar and its slots.
#include "Game/Skill/GmSkBar.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmFrameObject.h"
#include "Text/ConstItem.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Draws and drives a bar of eight skill slots for one agent. The bar frame picks its grid and
// background from its size and place, creates the slots as children 0 to 7 and passes agent and
// place down to them by message. Each slot keeps a local copy of its skill pair, rereads it from
// the world interface when it matters, and turns clicks, drags and game notifications into calls
// on that interface or messages to its image child. Placing a skill writes through the same
// interface, so the cached pair changes only when a slot rereads it.
constexpr u32 SLOTS = 8;
constexpr u32 KEYS = 117;
// Slot n is bound to action 164 + n, so slot 3 looks for action 167.
constexpr u32 ACTION_SKILL_0 = 164;
constexpr u32 ACTION_CALL = 148;
constexpr u32 CALL_KIND_SKILL = 9;
constexpr u32 INSTANCE_COMBAT = 1;
constexpr u32 PREF_FLAG_HIDE_TIPS = 52;
constexpr u32 PREF_NUMBER_SEALED_SEED = 34;
// Hint elements number the slots from 6: slot 0 is element 6 and slot 7 is element 13.
constexpr u32 HINT_SLOT_BASE = 6;
constexpr u32 IMAGE_STYLE = 0x880;
constexpr u32 COVER_STYLE = 0x80;
constexpr u32 COVER_COLOUR = 0xA0000000u;
constexpr u32 COVER_MATERIAL_FLAGS = 992;
constexpr u32 NO_VARIANT = 3410;
constexpr u32 FLAG_VARIANT = 0x400000;
constexpr u32 FLAG_LIMITED = 0x80000;
// GmSkBarPlaceSkill never writes the first id to a bar; it puts the second in its place.
constexpr u32 SKILL_RETIRED = 3068, SKILL_RETIRED_FOR = 411;
constexpr u32 TEXT_EVICTED = 72196;
constexpr u32 CHANNEL_NOTICES = 10;
constexpr u32 STATE_FOR_TEST = 0xFFF1;
// DragOver answers only 0 or 3. The value 5 is seen when a drag ends and makes the source slot
// empty itself.
constexpr std::intptr_t DRAG_REFUSE = 0, DRAG_ACCEPT = 3, DRAG_DISCARD = 5;
constexpr float INF = std::numeric_limits<float>::infinity();

// Indexed by unlocked * 4 + orientation, so the row order must match GmSkBarOrientation. The two
// halves differ only in their art; margins and tooltip values are the same. Opposite sides share
// one picture, mirrored, with the two unequal margins exchanged: 11 and 7 in row 0 become 7 and 11
// in row 3.
const GmSkBarBackgroundDesc BACKGROUNDS[8] = {
    {0x010231AC, u"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga", {64, 64}, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
    {0x010231AD, u"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga", {64, 64}, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {0x010231AD, u"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga", {64, 64}, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
    {0x010231AC, u"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga", {64, 64}, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
    {0x010231AE, u"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga", {64, 64}, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
    {0x010231AF, u"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga", {64, 64}, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {0x010231AF, u"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga", {64, 64}, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
    {0x010231AE, u"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga", {64, 64}, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
};

// State of the whole bar. The orientation follows the frame's rectangle, while unlocked is set
// once at creation from the instance type.
struct GmSkBarFrame {
    u32 frame;
    u32 agent;
    i32 orientation;
    i32 unlocked;
};

// State of one slot. The skill and copy fields cache what the world interface last answered and
// may be out of date, so handlers that depend on them call Reread first.
struct GmSkBarSlot {
    u32 frame;
    u32 agent;
    i32 index;
    u32 dimmed;
    u32 skill;
    // Tells apart several slots of the same skill; notifications about a skill must match both the
    // skill and this number.
    u32 copy;
    i32 orientation;
    i32 unlocked;
};

const GmSkWorld& W() {
    return GmSkWorldNow();
}
bool InCombat() {
    return W().instanceType() == INSTANCE_COMBAT;
}
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}


// ---- Slot ----------------------------------------------------------------------------------------------

u32 Image(const GmSkBarSlot* s) {
    return FrameGetChild(s->frame, GM_SKBAR_IMAGE_CHILD);
}
// Looks the image child up on each call and does nothing when there is none, so a slot whose
// picture could not be created still handles its messages.
void ToImage(const GmSkBarSlot* s, u32 code, uptr value = 0) {
    if (const u32 image = Image(s)) FrameSendMsg(image, code, value, 0);
}
bool IsHeroBar(const GmSkBarSlot* s) {
    return s->agent && W().isHero(s->agent);
}
// The slot's key pair as the character module holds it now.
void ReadPair(u32 agent, i32 index, u32* skill, u32* copy) {
    *skill = 0;
    *copy = 0;
    if (agent) W().slot(agent, static_cast<u32>(index), skill, copy);
}
void Reread(GmSkBarSlot* s) {
    ReadPair(s->agent, s->index, &s->skill, &s->copy);
}
// Falls back to orientation 0 and locked for values out of range. A new slot needs this: it starts
// with orientation 4 and unlocked 2 until the bar sends a place.
const GmSkBarBackgroundDesc* PlaceRecord(const GmSkBarSlot* s) {
    const i32 o = s->orientation >= 0 && s->orientation < 4 ? s->orientation : 0;
    const i32 u = s->unlocked == 1 ? 1 : 0;
    return &BACKGROUNDS[u * 4 + o];
}

// Rebuilds the tooltip from a fresh read of the slot. An empty slot has none, and the preference
// that hides tips is overridden by the slot's tips style.
void SetTooltip(GmSkBarSlot* s) {
    Reread(s);
    const bool hidden = W().prefFlag(PREF_FLAG_HIDE_TIPS) && !FrameTestStyle(s->frame, GM_SKBAR_STYLE_TIPS);
    if (!s->skill || hidden) {
        FrameClearTooltip(s->frame);
        return;
    }
    GmTipSkillParam p = {s->skill, 0, 0, s->agent, 0};
    // Hints stay 0 on a bar that is not a hero's; on a hero's bar they are 2 when the slot is
    // disabled and 1 when it is not. This is why a change of the disabled state has to rebuild the
    // tooltip.
    if (IsHeroBar(s)) p.hints = W().disabled(s->agent, static_cast<u32>(s->index)) ? 2 : 1;
    FrameSetTooltip(s->frame, 0, GmTipSkillProc, Addr(&p), sizeof(p));
    const GmSkBarBackgroundDesc* d = PlaceRecord(s);
    FrameSetTooltipAnchor(s->frame, d->tipAnchor, d->tipPlacement, d->tipOffset);
}

// Shows the key bound to this slot, but only on a usable bar of the controlled agent; elsewhere it
// sends the no-key value. When several keys carry the action, the lowest key index wins.
void ShowKey(GmSkBarSlot* s) {
    u32 key = GM_SKIMAGE_KEY_NONE;
    if (FrameTestStyle(s->frame, GM_SKBAR_STYLE_USABLE) && s->agent && s->agent == W().controlledAgent()) {
        u32 map[KEYS] = {};
        FrameGetKeyMap(KEYS, map);
        for (u32 i = 0; i < KEYS; ++i)
            if (map[i] == ACTION_SKILL_0 + static_cast<u32>(s->index)) {
                key = i;
                break;
            }
    }
    ToImage(s, CTL_SKIMAGE_SET_KEY, key);
}

// Sends the whole state of the slot to the image. It works from the cached skill, so callers
// reread first when the bar may have changed. Without a skill record the charge, disabled,
// pending, active and recharge states are all sent as zero, which wipes what an earlier skill left
// behind.
void Refresh(GmSkBarSlot* s) {
    const u32 slot = static_cast<u32>(s->index);
    const bool combat = InCombat();
    const ConstSkill* rec = s->skill ? W().skill(s->skill) : nullptr;
    if (s->skill && !rec) {
        LogPrintA(2, "GmSkBar: slot %u holds unknown skill %u\n", slot, s->skill);
        s->skill = 0;
        s->copy = 0;
    }
    ToImage(s, CTL_SKIMAGE_SET_SKILL, s->skill);
    // Charge is shown only in combat; otherwise a null address goes out in place of the pair of
    // current charge and cost.
    if (combat && rec) {
        const GmCtlSkAdrenaline a = {W().charge(s->agent, slot), rec->chargeCost};
        ToImage(s, CTL_SKIMAGE_SET_ADRENALINE, Addr(&a));
    } else {
        ToImage(s, CTL_SKIMAGE_SET_ADRENALINE, 0);
    }
    ToImage(s, CTL_SKIMAGE_SET_DISABLED, rec ? W().disabled(s->agent, slot) : 0);
    ToImage(s, CTL_SKIMAGE_SET_PENDING, rec ? W().pending(s->agent, slot) : 0);
    ToImage(s, CTL_SKIMAGE_SET_ACTIVE, rec ? W().active(s->agent, slot) : 0);
    GmCtlSkTimes t = GmSkBarRechargeTimes(rec ? W().rechargeLeft(s->agent, slot) : 0, rec);
    ToImage(s, CTL_SKIMAGE_SET_RECHARGE, Addr(&t));
    ToImage(s, CTL_SKIMAGE_SET_UNAVAILABLE, GmSkIsSkillAvailable(s->skill) ? 0 : 1);
    ToImage(s, CTL_SKIMAGE_SET_USABLE, FrameTestStyle(s->frame, GM_SKBAR_STYLE_USABLE) && rec && combat ? 1 : 0);
    SetTooltip(s);
}

// Adds or removes the dark cover. Only slots with the deck link style can be dimmed, and any
// non-zero value, such as an agent id, counts as 1.
void SetDimmed(GmSkBarSlot* s, u32 dimmed) {
    dimmed = dimmed && FrameTestStyle(s->frame, GM_SKBAR_STYLE_DECK_LINK) ? 1 : 0;
    // The value is already 0 or 1 here, so a repeated request stops before a second cover is
    // created.
    if (dimmed == s->dimmed) return;
    s->dimmed = dimmed;
    ToImage(s, CTL_SKIMAGE_SET_DIMMED, dimmed);
    if (dimmed) {
        // A plain picture of one dark colour over the whole slot.
        const u32 cover = FrameCreate(s->frame, COVER_STYLE, GM_SKBAR_COVER_CHILD, CtlImgProc, 0, nullptr);
        if (!cover) return;
        FrameSetMouseFlags(cover, 0, 0xFFFFFFFFu);
        FrameSetLayer(cover, 2);
        HandleRecord* dark = GrBuildColorMaterial(COVER_COLOUR, COVER_MATERIAL_FLAGS, 0);
        static constexpr float SCALE[2] = {1, 1}, OFFSET[2] = {0, 0}, NATURAL[2] = {0, 0};
        CtlImgSetImage(cover, dark, SCALE, OFFSET, NATURAL);
        // Gives up this function's own handle once the cover has been given the material.
        HandleCloseSafe(dark);
    } else if (const u32 cover = FrameGetChild(s->frame, GM_SKBAR_COVER_CHILD)) {
        FrameDestroy(cover);
    }
}

// Switches the slot to another agent. The agent must be stored before Reread, since the pair is
// looked up by agent, and Reread must run before Refresh, which draws the cached skill.
void SetAgent(GmSkBarSlot* s, u32 agent) {
    s->agent = agent;
    ToImage(s, CTL_SKIMAGE_SET_AGENT, agent);
    Reread(s);
    Refresh(s);
    ShowKey(s);
    // Asks for the current deck agent, because the slot may have missed the notification that
    // announced it. With no answer the value stays 0 and the slot is not dimmed.
    u32 deckAgent = 0;
    FrameBroadcast(GM_UI_DECK_QUERY, 0, Addr(&deckAgent));
    SetDimmed(s, deckAgent);
}

// Starts a drag with a skill image under the cursor, as large as the slot and held at its middle:
// a 50 by 50 slot is held at 25, 25. The record carries the skill as well as the slot number so
// that Drop can tell whether the source has changed since.
void StartDrag(GmSkBarSlot* s) {
    float pos[2], size[2], parent[2];
    u32 flags;
    FrameGetGeometry(s->frame, pos, size, parent, &flags);
    const float hot[2] = {size[0] / 2, size[1] / 2};
    if (const u32 cursor = FrameCreateCursorFrame(0, GmCtlSkImageProc, 0, size, hot))
        FrameSendMsg(cursor, CTL_SKIMAGE_SET_SKILL, s->skill, 0);
    const GmSkDrag d = {s->skill, s->agent, static_cast<u32>(s->index)};
    FrameBeginDrag(s->frame, 0, 0, GM_SKBAR_DRAG_KIND, &d, sizeof(d));
}

// Handles button 0 only and takes the first case that fits: hero toggle, call, deck toggle, skill
// use, then drag. The order matters, as each case returns and so hides those below it.
void Click(GmSkBarSlot* s, const FrameMouseMsg* m) {
    if (!m || m->button != 0) return;
    Reread(s);
    const u32 slot = static_cast<u32>(s->index);
    const bool hero = IsHeroBar(s);
    const bool combat = InCombat();
    if (hero && s->skill) {
        u32 held = 0;
        FrameBroadcast(GM_UI_HERO_KEY_QUERY, 0, Addr(&held));
        // Only the exact answer 1 toggles the slot; with no answer held stays 0 and the click goes
        // on to the cases below.
        if (held == 1) {
            W().heroToggle(s->agent, slot);
            return;
        }
    }
    if (W().modifierHeld(ACTION_CALL) && !combat) {
        W().sendCall(CALL_KIND_SKILL, s->agent);
        return;
    }
    if (FrameTestStyle(s->frame, GM_SKBAR_STYLE_DECK_LINK)) {
        FrameBroadcast(GM_UI_DECK_TOGGLE, s->agent, 0);
        return;
    }
    // In combat a filled slot of a usable bar ends here even if its agent is neither a hero nor
    // the controlled one, so such a click never starts a drag.
    if (FrameTestStyle(s->frame, GM_SKBAR_STYLE_USABLE) && s->skill && combat) {
        if (hero) {
            // A second click on a hero's active skill cancels it; otherwise the skill is used on
            // the current target.
            if (W().active(s->agent, slot))
                W().heroCancel(s->agent, slot);
            else
                W().heroUse(s->agent, slot, W().currentTarget());
        } else if (s->agent == W().controlledAgent()) {
            GmSkUseSkillbarSlot(s->agent, slot);
        }
        return;
    }
    if (s->skill) StartDrag(s);
}

// Answers a drag-over: 3 to accept, 0 to refuse.
std::intptr_t DragOver(GmSkBarSlot* s, const FrameDragMsg* m) {
    if (m->kind != GM_SKBAR_DRAG_KIND || !m->data) return DRAG_REFUSE;
    const auto* d = static_cast<const GmSkDrag*>(m->data);
    Reread(s);
    // Skills move only within one agent's bar, and dropping a skill onto a slot that already holds
    // it would change nothing.
    if (!s->agent || d->agent != s->agent || d->skill == s->skill) return DRAG_REFUSE;
    // In combat slots may still be exchanged with each other, but nothing may be brought in from
    // outside the bar.
    if (d->slot >= GM_SKBAR_FROM_OUTSIDE && InCombat()) return DRAG_REFUSE;
    return DRAG_ACCEPT;
}

// Finishes a drag on this slot. A skill from outside goes through GmSkBarPlaceSkill and its
// checks; one from another slot of the same bar is exchanged with this slot.
void Drop(GmSkBarSlot* s, const FrameDragMsg* m) {
    if (m->kind != GM_SKBAR_DRAG_KIND || !m->data) return;
    const auto* d = static_cast<const GmSkDrag*>(m->data);
    // The record is our own: a broken one is a fault of the program, not of outside input.
    ASSERT_MSG(s->agent && d->skill && d->agent && d->slot <= GM_SKBAR_FROM_OUTSIDE, "GmSkBar: a bad skill drag");
    const u32 slot = static_cast<u32>(s->index);
    if (d->agent != s->agent || d->slot == slot) return;
    if (d->slot == GM_SKBAR_FROM_OUTSIDE) {
        Reread(s);
        if (d->skill != s->skill) GmSkBarPlaceSkill(s->agent, slot, d->skill);
        return;
    }
    u32 skill, copy;
    ReadPair(s->agent, static_cast<i32>(d->slot), &skill, &copy);
    // The bar may have changed during the drag, so the source slot is read again and the swap
    // happens only if it still holds the dragged skill.
    if (skill == d->skill) W().swap(s->agent, d->slot, slot);
}

// Shows whether the target would take the skill. A refusal sets both a cursor image and a named
// cursor; name is one buffer filled again for each call, so every name must be used before the
// next is written.
void DragMoved(GmSkBarSlot* s, const FrameDragMsg* m) {
    char16_t name[FILE_ID_NAME_CHARS];
    const u32 hot[2] = {0, 0};
    if (m->accept) {
        FileIdToName(UI_ART_SKILL_DRAG_ACCEPT, name);
        FrameSetCursorImage(s->frame, name, hot);
        return;
    }
    FileIdToName(UI_ART_SKILL_DRAG_REFUSE, name);
    FrameSetCursorImage(s->frame, name, hot);
    FileIdToName(UI_ART_SKILL_DRAG_NAMED, name);
    FrameSetCursorByName(s->frame, name);
}

// Applies a game notification to the slot. Notifications reach slots they do not concern, so the
// cases compare agent, slot, or skill and copy before touching the image.
void OnUi(GmSkBarSlot* s, u32 code, uptr value) {
    const u32 slot = static_cast<u32>(s->index);
    switch (code) {
        case GM_UI_ADRENALINE_GAINED: {
            const auto* r = reinterpret_cast<const GmUiAgentFloat*>(value);
            if (r && r->agent == s->agent) {
                // A duration that is negative, infinite or not a number is sent as 0.
                const float seconds = std::isfinite(r->value) && r->value > 0 ? r->value : 0.0f;
                ToImage(s, CTL_SKIMAGE_SET_ADRENALINE_TIMER, Addr(&seconds));
            }
            return;
        }
        case GM_UI_ADRENALINE_CHANGED: {
            const auto* agent = reinterpret_cast<const u32*>(value);
            if (!agent || *agent != s->agent) return;
            Reread(s);
            const ConstSkill* rec = s->skill ? W().skill(s->skill) : nullptr;
            if (rec && InCombat()) {
                const GmCtlSkAdrenaline a = {W().charge(s->agent, slot), rec->chargeCost};
                ToImage(s, CTL_SKIMAGE_SET_ADRENALINE, Addr(&a));
            } else {
                ToImage(s, CTL_SKIMAGE_SET_ADRENALINE, 0);
            }
            return;
        }
        case GM_UI_SLOT_DISABLED: {
            const auto* r = reinterpret_cast<const GmUiSlotFlag*>(value);
            if (!r || r->agent != s->agent || r->slot != slot) return;
            ToImage(s, CTL_SKIMAGE_SET_DISABLED, r->flag ? 1 : 0);
            SetTooltip(s);
            return;
        }
        case GM_UI_SKILL_PENDING:
        case GM_UI_SKILL_ACTIVE: {
            const auto* r = reinterpret_cast<const GmUiSkillFlag*>(value);
            Reread(s);
            // The record names a skill and copy, not a slot, so it is matched against the pair
            // just read. An empty slot never matches.
            if (!r || !s->skill || r->agent != s->agent || r->skill != s->skill || r->copy != s->copy) return;
            ToImage(s, code == GM_UI_SKILL_PENDING ? CTL_SKIMAGE_SET_PENDING : CTL_SKIMAGE_SET_ACTIVE, r->flag ? 1 : 0);
            return;
        }
        case GM_UI_SKILL_RECHARGE: {
            const auto* r = reinterpret_cast<const GmUiSkillRecharge*>(value);
            Reread(s);
            if (!r || !s->skill || r->agent != s->agent || r->skill != s->skill || r->copy != s->copy) return;
            GmCtlSkTimes t = {r->remaining, r->full};
            // The times come straight from the notification, unlike those of GmSkBarRechargeTimes,
            // and are put in order before the image sees them.
            GmCtlSkSanitizeTimes(&t);
            ToImage(s, CTL_SKIMAGE_SET_RECHARGE, Addr(&t));
            return;
        }
        case GM_UI_SKILLBAR_CHANGED: {
            const auto* agent = reinterpret_cast<const u32*>(value);
            if (!agent || *agent != s->agent) return;
            // Reread overwrites the cached skill, so the old one is kept to see whether it
            // changed. Only a different, non-empty skill flashes, and only in combat.
            const u32 old = s->skill;
            Reread(s);
            if (s->skill && s->skill != old && InCombat()) ToImage(s, CTL_SKIMAGE_FLASH);
            Refresh(s);
            return;
        }
        case GM_UI_FLAG_PREF: {
            const auto* flag = reinterpret_cast<const u32*>(value);
            if (flag && *flag == PREF_FLAG_HIDE_TIPS) SetTooltip(s);
            return;
        }
        case GM_UI_DECK_AGENT:
            SetDimmed(s, static_cast<u32>(value));
            return;
        case GM_UI_HINT_TARGET: {
            const auto* element = reinterpret_cast<const u32*>(value);
            if (element && *element == slot + HINT_SLOT_BASE && s->agent && s->agent == W().controlledAgent())
                ToImage(s, CTL_SKIMAGE_FLASH);
            return;
        }
        default:
            return;
    }
}

// The notifications a slot subscribes to at creation. Each case in OnUi needs its entry here, or
// it is not delivered through these subscriptions.
constexpr u32 SLOT_UI[] = {GM_UI_ADRENALINE_GAINED, GM_UI_ADRENALINE_CHANGED, GM_UI_SLOT_DISABLED,
                           GM_UI_SKILL_PENDING,     GM_UI_SKILL_ACTIVE,       GM_UI_SKILL_RECHARGE,
                           GM_UI_SKILLBAR_CHANGED,  GM_UI_FLAG_PREF,          GM_UI_DECK_AGENT,
                           GM_UI_HINT_TARGET};

// ---- Bar -----------------------------------------------------------------------------------------------

// One axis of a nine-slice of equal thirds drawn from p0 to p1 (p1 < p0 draws it mirrored): the four
// grid lines and, at each, the fraction of the art from the edge that lies at p0. As the frame
// system's own nine-slice: half a texel in at the outer edges, borders that do not fit meet midway.
UiSliceAxis Slices(float p0, float p1, float size) {
    // With size 64 the border is 21.33 and half a texel is 0.0078. Drawn from 0 to 100, the grid
    // lines are 0, 21.33, 78.67 and 100, at art fractions 0.0078, 0.336, 0.664 and 0.992.
    const float border = size / 3, half = 0.5f / size, dir = p1 < p0 ? -1.0f : 1.0f;
    if (std::fabs(p1 - p0) > 2 * border)
        return {{p0, p0 + dir * border, p1 - dir * border, p1},
                {half, half + (1 - 2 * half) * border / size, half + (1 - 2 * half) * (1 - border / size), 1 - half}};
    // When both borders do not fit, the middle piece shrinks to nothing. From 0 to 32 with size 64
    // the lines are 0, 16, 16 and 32, and the inner fractions 0.25 and 0.75, so the borders are
    // cut short rather than squeezed.
    const float mid = p0 + (p1 - p0) / 2;
    return {{p0, mid, mid, p1}, {half, std::fabs(mid - p0) / size, 1 - std::fabs(p1 - mid) / size, 1 - half}};
}

// Mirrors by swapping the ends given to Slices: bit 0 of mirror exchanges left and right, bit 1
// bottom and top. Rows normally run from bottom to top.
void PaintMirrored(u32 frame, const FrameRect& r, const GmSkBarBackgroundDesc* d, const char16_t* name) {
    const bool flipX = d->mirror & 1, flipY = d->mirror & 2;
    const UiSliceAxis cols = flipX ? Slices(r.right, r.left, d->size[0]) : Slices(r.left, r.right, d->size[0]);
    const UiSliceAxis rows = flipY ? Slices(r.top, r.bottom, d->size[1]) : Slices(r.bottom, r.top, d->size[1]);
    UiArtPaintNinePieces(frame, cols, rows, d->size, name, 7, 26);
}

void PaintBar(const GmSkBarFrame* b, const FrameRepaintedMsg* m) {
    if (!m || !(m->mask & 1)) return;
    const GmSkBarBackgroundDesc* d = GmSkBarBackground(static_cast<u32>(b->unlocked * 4 + b->orientation));
    const float w = m->content.right - m->content.left, h = m->content.top - m->content.bottom;
    // The background reaches beyond the content by the margins. For content of 400 by 50 in row 0
    // the rectangle is -16, -11, 416, 57.
    const FrameRect r = {-d->margins[0], -d->margins[1], w + d->margins[2], h + d->margins[3]};
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(d->art & 0x00FFFFFFu, name);
    if (d->mirror)
        PaintMirrored(b->frame, r, d, name);
    else
        FrameAddNineSliceThirds(b->frame, &r, name, d->size, 7, 26, 0, nullptr);
}

// Fills the grid row by row from the top left. The vertical axis points up, so the first row has
// the highest y: with four columns, cells of 50 and a height of 100, slots 0 to 3 lie at y 50 and
// slots 4 to 7 at y 0.
void LayoutBar(const GmSkBarFrame* b, const FrameLayoutMsg* l, u32 style) {
    const GmSkBarGrid g = GmSkBarLayoutGrid(l->contentWidth, l->contentHeight, style);
    float x = 0, y = l->contentHeight - g.cell;
    for (u32 i = 0; i < SLOTS; ++i) {
        if (const u32 slot = FrameGetChild(b->frame, i)) {
            const float pos[2] = {x, y}, size[2] = {g.cell, g.cell};
            FrameSetRect(slot, pos, size);
        }
        x += g.cell;
        if ((i + 1) % g.columns == 0) {
            x = 0;
            y -= g.cell;
        }
    }
}

}  // namespace

// Chooses the column count whose shape is closest to that of the area. The cell is the largest
// square that fits both ways. A height of zero or less gives a cell of 0, but still eight columns,
// so LayoutBar never divides by zero.
GmSkBarGrid GmSkBarLayoutGrid(float w, float h, u32 style) {
    if (h <= 0) return {8, 1, 0};
    if (style & GM_SKBAR_STYLE_ONE_ROW) return {8, 1, std::fmin(w / 8, h)};
    u32 best = 1;
    float bestDiff = INF;
    for (u32 e : {1u, 2u, 4u, 8u}) {
        // With e columns and 8 / e rows of square cells, width over height is e * e / 8: 0.125,
        // 0.5, 2 or 8. An area of 300 by 100 has ratio 3, closest to 2, so it gets four columns,
        // two rows and cells of 50. On a tie the smaller column count stays.
        const float diff = std::fabs(static_cast<float>(e * e) / 8.0f - w / h);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = e;
        }
    }
    const u32 rows = 8 / best;
    return {best, rows, std::fmin(w / static_cast<float>(best), h / static_cast<float>(rows))};
}

// Gives 1 or 2 for a bar taller than wide, in the left or right half of its parent, and 0 or 3 for
// any other, in the lower or upper half. The bar's centre decides, and a centre exactly in the
// middle counts as left or lower.
i32 GmSkBarOrientation(const FrameRectMsg* r) {
    if (r->height > r->width) return r->parentWidth / 2 >= r->x + r->width / 2 ? 1 : 2;
    return r->parentHeight / 2 >= r->y + r->height / 2 ? 0 : 3;
}

const GmSkBarBackgroundDesc* GmSkBarBackground(u32 index) {
    ASSERT(index < 8);
    return &BACKGROUNDS[index];
}

// Turns milliseconds left into remaining and total seconds. 0x7FFFFFFF in left means without end
// and gives infinity for both.
GmCtlSkTimes GmSkBarRechargeTimes(u32 left, const ConstSkill* skill) {
    if (left == 0) return {0, 0};
    if (left == 0x7FFFFFFFu) return {INF, INF};
    const float remaining = static_cast<float>(left) * 0.001f;
    // Without a usable full time, the time left serves as the total.
    if (!skill || skill->recharge == 0x7FFFFFFFu) return {remaining, remaining};
    GmCtlSkTimes t = {remaining, static_cast<float>(skill->recharge)};
    // The total is never below the time left: 12500 ms left on a 10 s recharge gives 12.5 and
    // 12.5, while on a 20 s recharge it gives 12.5 and 20.
    if (t.total < remaining) t.total = remaining;
    return t;
}

// Puts an offered skill into slot n after replacing its id where needed, checking how many copies
// the agent may hold, and clearing the slots that conflict. A refusal leaves the bar as it was.
void GmSkBarPlaceSkill(u32 agent, u32 n, u32 offered) {
    ASSERT(n < SLOTS && offered);
    const GmSkWorld& w = W();
    const ConstSkill* rec = w.skill(offered);
    if (!rec) {
        LogPrintA(2, "GmSkBar: no skill %u to place\n", offered);
        return;
    }
    u32 s = offered;
    // From here s is the skill that is placed, while rec stays the record of the offered one and
    // supplies the profession, the elite bit and the conflict check.
    if (rec->counterpartSkill != NO_VARIANT && (rec->flags & FLAG_VARIANT)) s = rec->counterpartSkill;
    if (s == SKILL_RETIRED) s = SKILL_RETIRED_FOR;
    if (!w.skill(s)) {
        LogPrintA(2, "GmSkBar: no skill %u to place\n", s);
        return;
    }
    // The number of copies of s the bar may hold at once; 0 refuses the skill.
    u32 allowed;
    if (agent == w.controlledAgent()) {
        allowed = w.knownCopies(s);
        const u32 map = w.mapId();
        if (ConstMapUsesSkillVariants(map)) {
            const u32 seed = w.prefNumber(PREF_NUMBER_SEALED_SEED);
            const bool elite = rec->flags & 0x4;
            // The deck is searched under the skill's own profession and again under profession 0;
            // a hit in either allows one copy.
            if (seed && (ConstSealedDeckContains(s, seed, rec->profession, elite) ||
                         ConstSealedDeckContains(s, seed, 0, elite)))
                allowed = 1;
        } else if (ConstMapAllowsAllSkills(map)) {
            allowed = 1;
        }
        if (!allowed) return;
    } else if (w.isHero(agent)) {
        // The unlocked set may be replaced while a drag is under way.
        if (!w.unlocked(s)) {
            LogPrintA(2, "GmSkBar: skill %u is not unlocked for a hero\n", s);
            return;
        }
        allowed = 1;
    } else {
        LogPrintA(2, "GmSkBar: agent %u has no bar of ours\n", agent);
        return;
    }
    u32 bar[SLOTS] = {}, copies[SLOTS] = {};
    u32 used = 0;
    i32 copyZeroSlot = -1;
    // Runs from the last slot to the first, so copyZeroSlot ends as the lowest slot that holds
    // copy 0.
    for (u32 i = SLOTS; i-- > 0;) {
        w.slot(agent, i, &bar[i], &copies[i]);
        if (bar[i] != s) continue;
        // Shifting a 32-bit value by 32 or more is undefined, so larger copy numbers are left out
        // of the mask.
        if (copies[i] < 32) used |= 1u << copies[i];
        if (copies[i] == 0) copyZeroSlot = static_cast<i32>(i);
    }
    // Finds the lowest free copy number. Copies 0 and 2 on the bar give used = 5 and k = 1; with
    // three allowed the new one becomes copy 1.
    u32 k = 0;
    while (k < 32 && (used & (1u << k))) ++k;
    u32 copy = k;
    // All allowed copies are on the bar, so copy 0 moves: its old slot is emptied and slot n gets
    // it. With one allowed and copy 0 in slot 5, placing into slot 2 empties slot 5. No conflict
    // check is needed, since the move brings no new skill to the bar.
    if (k >= allowed) {
        if (copyZeroSlot >= 0) w.setSlot(agent, static_cast<u32>(copyZeroSlot), 0, 0);
        copy = 0;
    } else {
        const ConstSkill* empty = ConstSkillGet(0);
        const ConstSkill* records[SLOTS];
        for (u32 i = 0; i < SLOTS; ++i) {
            const ConstSkill* r = bar[i] ? w.skill(bar[i]) : nullptr;
            // Empty and unknown slots get the record of skill 0, so no entry is null, either for
            // the conflict check or for the flags read below.
            records[i] = r ? r : empty;
        }
        const u32 mask = ConstSkillBarConflictsOf(rec, n, records);
        for (u32 i = 0; i < SLOTS; ++i) {
            if (!(mask & (1u << i))) continue;
            w.setSlot(agent, i, 0, 0);
            // The name goes as a text: the chat turns id arguments into player names.
            if (records[i]->flags & FLAG_LIMITED)
                w.postText(CHANNEL_NOTICES, TextMakeArgs(TEXT_EVICTED, TEXT_ARG_CODED1, TextMake(records[i]->nameTextId),
                                                         TEXT_ARG_END));
        }
    }
    // Must come after the clearing above, which could otherwise wipe the slot just filled.
    w.setSlot(agent, n, s, copy);
}

u32 GmSkBarSlotProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            auto* s = GmFrameObjectNew<GmSkBarSlot>(msg);
            s->frame = msg->frameId;
            // The create value is the address of the parameter the bar passed to FrameCreate,
            // which is the slot number.
            s->index = static_cast<i32>(value ? *reinterpret_cast<const uptr*>(value) : 0);
            ASSERT(s->index >= 0 && s->index < static_cast<i32>(SLOTS));
            // Neither value is a valid place, so the first place the bar sends differs from them
            // and is not skipped as unchanged.
            s->orientation = 4;
            s->unlocked = 2;
            if (const u32 image = FrameCreate(s->frame, IMAGE_STYLE, GM_SKBAR_IMAGE_CHILD, GmCtlSkImageProc, 0, nullptr)) {
                FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
                FrameSetLayer(image, 0);
            }
            Refresh(s);
            ShowKey(s);
            FrameSetMouseFlags(s->frame, FRAME_MOUSE_DROP, 0);
            FrameSubscribe(s->frame, FRAME_MSG_KEY_MAP_CHANGED);
            if (msg->style & GM_SKBAR_STYLE_DECK_LINK) FrameSubscribe(s->frame, FRAME_MSG_MOUSE_OVER_CHANGED);
            for (u32 code : SLOT_UI) FrameSubscribe(s->frame, code);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<GmSkBarSlot>(msg);
            return 0;
        default:
            break;
    }
    GmSkBarSlot* s = GmFrameObject<GmSkBarSlot>(msg);
    if (!s) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_MOUSE_DOWN:
            Click(s, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_HOVER:
            // Slots with the deck link style light up together through the mouse-over message
            // below, so their own hover is ignored.
            if (msg->style & GM_SKBAR_STYLE_DECK_LINK) return 0;
            Reread(s);
            ToImage(s, CTL_SKIMAGE_SET_HOVER, value && s->skill ? 1 : 0);
            return 0;
        case FRAME_MSG_DRAG_END: {
            const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
            // Here accept holds the answer itself, whereas in the drag-over message it is the
            // address the answer is written to.
            if (m && m->accept == DRAG_DISCARD && s->agent) W().setSlot(s->agent, static_cast<u32>(s->index), 0, 0);
            GmCtlEndCursorDrag(s->frame);
            return 0;
        }
        case FRAME_MSG_DRAG_MOVE:
            if (value) DragMoved(s, reinterpret_cast<const FrameDragMsg*>(value));
            return 0;
        case FRAME_MSG_DROP:
            if (value) Drop(s, reinterpret_cast<const FrameDragMsg*>(value));
            ToImage(s, CTL_SKIMAGE_SET_DROP_TARGET, 0);
            return 0;
        case FRAME_MSG_DROP_TARGET:
            if (!value) ToImage(s, CTL_SKIMAGE_SET_DROP_TARGET, 0);
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
            if (!m) return 0;
            const std::intptr_t answer = DragOver(s, m);
            if (m->accept) *reinterpret_cast<i32*>(m->accept) = static_cast<i32>(answer);
            ToImage(s, CTL_SKIMAGE_SET_DROP_TARGET, answer ? 1 : 0);
            return 0;
        }
        case FRAME_MSG_KEY_MAP_CHANGED:
            ShowKey(s);
            return 0;
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const auto* m = reinterpret_cast<const FrameMouseOver*>(value);
            const u32 bar = FrameGetParent(s->frame);
            // True for the bar and everything inside it, so all its slots highlight as one
            // wherever on the bar the mouse is.
            const bool inside = m && m->hover && (m->hover == bar || FrameIsDescendant(m->hover, bar));
            ToImage(s, CTL_SKIMAGE_SET_HOVER, inside ? 1 : 0);
            return 0;
        }
        case GM_SKSLOT_SET_AGENT:
            SetAgent(s, static_cast<u32>(value));
            return 0;
        case GM_SKSLOT_SET_PLACE: {
            const auto* p = reinterpret_cast<const GmSkBarPlace*>(value);
            if (!p || (p->orientation == s->orientation && p->unlocked == s->unlocked)) return 0;
            ASSERT(p->orientation >= 0 && p->orientation < 4 && p->unlocked >= 0 && p->unlocked < 2);
            s->orientation = p->orientation;
            s->unlocked = p->unlocked;
            SetTooltip(s);
            return 0;
        }
        case STATE_FOR_TEST: {
            auto* st = reinterpret_cast<GmSkBarSlotState*>(out);
            if (st) *st = {s->agent, s->index, s->skill, s->copy, s->dimmed, s->orientation, s->unlocked};
            return 1;
        }
        default:
            break;
    }
    // Codes from 0x10000000 up are game notifications; the slot's own messages must stay below
    // that or be handled in the switch above.
    if (msg->code >= 0x10000000u) {
        OnUi(s, msg->code, value);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmSkBarProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            auto* b = GmFrameObjectNew<GmSkBarFrame>(msg);
            b->frame = msg->frameId;
            for (u32 i = 0; i < SLOTS; ++i)
                FrameCreate(b->frame, msg->style & GM_SKBAR_SLOT_STYLES, i, GmSkBarSlotProc, i, nullptr);
            b->orientation = 0;
            b->unlocked = InCombat() ? 0 : 1;
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<GmSkBarFrame>(msg);
            return 0;
        default:
            break;
    }
    GmSkBarFrame* b = GmFrameObject<GmSkBarFrame>(msg);
    if (!b) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            if (msg->style & GM_SKBAR_STYLE_BACKGROUND) PaintBar(b, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        case FRAME_MSG_RECT_CHANGED: {
            const auto* r = reinterpret_cast<const FrameRectMsg*>(value);
            if (!r) return 0;
            const i32 o = GmSkBarOrientation(r);
            // Slots hear of a place only when the orientation changes. A bar that stays at 0 sends
            // none, and its slots use the fallback in PlaceRecord.
            if (o == b->orientation) return 0;
            b->orientation = o;
            const GmSkBarPlace p = {o, b->unlocked};
            for (u32 i = 0; i < SLOTS; ++i)
                if (const u32 slot = FrameGetChild(b->frame, i)) FrameSendMsg(slot, GM_SKSLOT_SET_PLACE, Addr(&p), 0);
            // The background depends on the orientation, so what was painted for the old one is
            // dropped.
            FrameClearContent(b->frame);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (value) LayoutBar(b, reinterpret_cast<const FrameLayoutMsg*>(value), msg->style);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            const GmSkBarGrid g = GmSkBarLayoutGrid(m->width, m->height, msg->style);
            // Answers with the space the cells really fill: an offer of 300 by 100 without the
            // one-row style becomes 200 by 100.
            m->result[0] = static_cast<float>(g.columns) * g.cell;
            m->result[1] = static_cast<float>(g.rows) * g.cell;
            return 1;
        }
        case GM_SKBAR_GET_CELL: {
            auto* size = reinterpret_cast<float*>(out);
            if (!size) return 0;
            float pos[2], parent[2];
            u32 flags;
            // The size stays 0 by 0 when slot 0 does not exist.
            size[0] = size[1] = 0;
            if (const u32 slot = FrameGetChild(b->frame, 0)) FrameGetGeometry(slot, pos, size, parent, &flags);
            return 1;
        }
        case GM_SKBAR_SET_AGENT: {
            const u32 agent = static_cast<u32>(value);
            // Setting the same agent again does not refresh the slots; changes to its bar reach
            // them through their own subscriptions.
            if (agent == b->agent) return 0;
            b->agent = agent;
            for (u32 i = 0; i < SLOTS; ++i)
                if (const u32 slot = FrameGetChild(b->frame, i)) FrameSendMsg(slot, GM_SKSLOT_SET_AGENT, agent, 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

GmSkBarSlotState GmSkBarSlotStateOf(u32 slotFrame) {
    GmSkBarSlotState s = {};
    // Stays -1 if the frame does not answer, which tells a missing answer from slot 0.
    s.index = -1;
    FrameSendMsg(slotFrame, STATE_FOR_TEST, 0, Addr(&s));
    return s;
}
