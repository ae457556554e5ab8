// The appearance step: four pickers (face, hair style, hair colour, skin colour), each a grid of up
// to sixteen small heads of the character being made, one per choice of its field. The picker under
// the mouse is the active one: its heads are drawn fully and turn to the player; the others dim.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/CharCreate/CrFrameObject.h"
#include "Game/GmCtlColorPick.h"
#include "Game/Items/GmDoll.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// The number is also the range of the pickers' child ids: the group creates row i of the table as
// its child i and later finds it by that id.
constexpr u32 PICKERS = 4;
struct PickerRow {
    const char16_t* name;
    u32 field;
    u32 viewKind;
    u32 label;
};
// Row order matters. CrAppearanceProc stacks rows 0 and 1 in the left column and rows 2 and 3 in
// the right, and activates row 0 when the step is created.
constexpr PickerRow PICKER_ROWS[PICKERS] = {
    {u"HairStyle", CR_FIELD_HAIR_STYLE, 5, 415},
    {u"HairColor", CR_FIELD_HAIR_COLOUR, 5, 416},
    {u"FaceType", CR_FIELD_FACE, 4, 419},
    {u"SkinColor", CR_FIELD_SKIN_COLOUR, 3, 417},
};
constexpr u32 PICKER_STYLE = 256;
constexpr u32 CELL_STYLE = 0x6200;
// The width holds four columns and a margin on both sides: 4 x 73 + 2 x 8 = 308. The extra height
// of 27 is the drop of 23 plus the 4 left under the bottom row.
constexpr float PITCH = 73, CELL_LEFT = 8, CELL_DROP = 23, PICK_W = 308, PICK_EXTRA = 27;
// A lit head reaches from 5.1 before its place to 73.1 past it. The selection picture reaches from
// 8.1 before to 77 past it across, so it encloses the grown head.
constexpr float SEL_SHIFT_X = 8.1f, SEL_SHIFT_Y = 7.1f, SEL_SIZE = 85.1f;
constexpr float GROUP_SIDE = 20, GROUP_FOOT = 36, GROUP_GAP = 40;
// Seconds. A refill updates one head per FILL_TICK, so sixteen heads take about half a second.
constexpr float FILL_TICK = 1.0f / 32, FADE_TICK = 0.01666f, SWITCH_FADE = 0.5f;
// A lit head is 10.2 larger and shifted by half of that, 5.1, so it grows around its own centre.
constexpr float SIZE_REST = 68, SIZE_LIT = 78.2f, OFFSET_LIT = 5.1f, SMOOTHING = 0.075f;
constexpr float FRAME_GROW = 2.5f, FRAME_ART = 64;
constexpr float BACKGROUND_DIM = 0.1f;
constexpr u32 LABEL_TEXT_STYLE = 8, LABEL_STYLE_WORD = 16;
constexpr u32 LABEL_COLOUR = 0xFFB8EAFF;  // red 184, green 234, blue 255
constexpr FrameInsets BACKGROUND_INSETS = {13, 10, 11, 13};
constexpr float BACKGROUND_ART = 128, BACKDROP_W = 256, BACKDROP_H = 64, BACKDROP_LEFT = 5, BACKDROP_DOWN = 8;
constexpr i32 DOLL_ZOOM = -16;
constexpr u32 ARROW_FLAGS = 4;
// All four bits of the height field. Because every bit is set, OR-ing it in replaces the current
// height without clearing the field first.
constexpr u32 HEIGHT_ALL = 0xF;

using crframe::Free;
using crframe::Make;
using crframe::Object;

template <class T>
const T* Param(uptr value) {
    // The create value points to a word that holds the parameter's address, hence the two steps.
    // The records are locals of the creating function, so the frame procedures copy the fields and
    // do not keep the pointer.
    const T* p = value ? reinterpret_cast<const T*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
    ASSERT_MSG(p && p->c, "CharCreate: an appearance frame without the creation state");
    return p;
}

// A missing frame measures 0 x 0, which lets the group's layout arithmetic run without a special
// case.
void Measure(u32 frame, float out[2]) {
    const float offered[2] = {0, 0};
    out[0] = out[1] = 0;
    if (frame) FrameCalcSize(out, frame, offered);
}

// The index counts within the choices for the current group, sex and profession, so the result can
// lie outside a shorter list. PickLayout and CrPickKeyMove both fall back to 0 then.
u32 CurrentIndex(const CrContext* c, u32 field) {
    return CrFieldIndexFromValue(field, CrGetAppearanceField(c, field), c->group, c->sex, c->profession);
}

// ---- Heads ------------------------------------------------------------------------------------------------

struct Damped {
    // Velocity carries over from step to step, so the target can change midway without a jump.
    // Smoothing is a time in seconds and must not be zero, as DampedStep divides by it.
    float current, target, smoothing, velocity;
};

// The critically damped step the card carousel uses.
void DampedStep(Damped* d, float dt) {
    const float omega = 2 / d->smoothing;
    const float x = omega * dt;
    // Approximates exp(-x) by the inverse of a short series. For x >= 0 it stays between 0 and 1,
    // so a long frame brings the value close to its target instead of overshooting wildly. With
    // smoothing 0.075 and dt 1/60, x is 0.444 and e is 0.642; a head at rest then goes from 68 to
    // about 68.74 on its way to 78.2.
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float diff = d->current - d->target;
    const float t = (d->velocity + omega * diff) * dt;
    // The difference and t were taken from the old state above, so both updates describe the same
    // step.
    d->velocity = (d->velocity - omega * t) * e;
    d->current = d->target + (diff + t) * e;
}

// State of one head, kept in its frame's user data, where PickPlaceCells also reads it.
struct Cell {
    CrContext* c = nullptr;
    u32 frame = 0;
    u32 field = 0;
    u32 index = 0;
    Damped size{SIZE_REST, SIZE_REST, SMOOTHING, 0};
    Damped offset{0, 0, SMOOTHING, 0};
    bool hover = false;
    // While set, hover messages leave the highlight alone, so moving the mouse away does not
    // shrink the chosen head.
    bool selected = false;
    // fadeValue is the opacity last applied; CellFadeStart uses it to find where a new fade should
    // begin.
    float fadeFrom = 0, fadeTo = 0, fadeDuration = 0, fadeElapsed = 0, fadeValue = 0;
};

// Sets just the targets; the time-step message moves the size and offset toward them. A lit head
// gets layer 2 against 1 for resting ones, because at 78.2 it is wider than the pitch of 73.
void CellHighlight(Cell* cell, bool on) {
    cell->size.target = on ? SIZE_LIT : SIZE_REST;
    cell->offset.target = on ? OFFSET_LIT : 0;
    FrameSetLayer(cell->frame, on ? 2 : 1);
}

// Needs the picker's height because rows are counted down from the top while positions are
// measured from the bottom.
void CellPlace(const Cell* cell) {
    float pos[2], size[2], parent[2];
    FrameGetGeometry(FrameGetParent(cell->frame), pos, size, parent, nullptr);
    float place[2];
    CrPickCellPlace(cell->index, size[1], place);
    // Size and offset use the same smoothing and change targets together, so the size stays 68
    // plus twice the offset and the centre holds still during the animation.
    const float at[2] = {place[0] - cell->offset.current, place[1] - cell->offset.current};
    const float extent[2] = {cell->size.current, cell->size.current};
    FrameSetRect(cell->frame, at, extent);
}

void CellFadeApply(Cell* cell) {
    float v = cell->fadeTo;
    // Without a duration the fade jumps straight to its end value, which also avoids dividing by
    // zero.
    if (cell->fadeDuration > 0)
        v = cell->fadeFrom + (cell->fadeTo - cell->fadeFrom) * cell->fadeElapsed / cell->fadeDuration;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    cell->fadeValue = v;
    // The opacity goes to the doll's figure by message and to the frame itself by call.
    FrameSendMsg(cell->frame, CR_DOLL_OPACITY, reinterpret_cast<uptr>(&v), 0);
    FrameSetOpacity(cell->frame, v);
}

void CellFadeStart(Cell* cell, const CrCellFade& fade) {
    // A fade turned round midway continues from the value it reached.
    float elapsed = 0;
    // Guards the division below: equal ends would give a zero denominator.
    if (fade.duration > 0 && fade.to != fade.from) {
        // Turns the opacity reached into time already spent. A head at 0.6 told to fade from 1 to
        // 0 in 0.5 s has share (0.6 - 1) / (0 - 1) = 0.4, so it starts at 0.2 s. A head already at
        // the end value gets share 1 and finishes at once.
        float share = (cell->fadeValue - fade.from) / (fade.to - fade.from);
        share = share < 0 ? 0 : (share > 1 ? 1 : share);
        elapsed = share * fade.duration;
    }
    cell->fadeFrom = fade.from;
    cell->fadeTo = fade.to;
    cell->fadeDuration = fade.duration > 0 ? fade.duration : 0;
    cell->fadeElapsed = elapsed;
    // Nothing is left to animate: stop the timer an earlier fade may have set and apply the end
    // value directly.
    if (cell->fadeElapsed >= cell->fadeDuration) {
        FrameKillTimer(cell->frame, 0);
        CellFadeApply(cell);
        return;
    }
    FrameSetTimer(cell->frame, 0, FADE_TICK);
}

// ---- Pickers ----------------------------------------------------------------------------------------------

struct Picker {
    CrContext* c = nullptr;
    u32 frame = 0;
    u32 field = 0;
    // Recorded even during other steps; the step message replays it through PickActivate when the
    // appearance step is entered.
    bool active = false;
    // Another field changed, so the heads' words are out of date. An inactive picker waits until
    // activation and then updates one head per tick.
    bool refillNeeded = false;
    // The sex or profession changed. The words are resent in one pass by PickMarks, at once if the
    // picker is active and otherwise on activation.
    bool refreshNeeded = false;
    // Starts as the appearance step so that the group's activation of its first picker during
    // creation takes full effect before a step message has come.
    u32 step = CR_STEP_APPEARANCE;
    // Index of the next head to update in a refill; it equals the choice count when the refill is
    // done.
    u32 filled = 0;
};

u32 PickCell(const Picker* p, u32 i) {
    return FrameGetChild(p->frame, CR_PICK_FIRST_CELL + i);
}

void PickFillOne(Picker* p) {
    const u32 n = CrPickChoiceCount(p->c, p->field);
    // Ends the chain of ticks. With three choices, PickRefill does head 0, two ticks do heads 1
    // and 2, and the next tick stops here without arming the timer.
    if (p->filled >= n) return;
    FrameSetTimer(p->frame, 0, FILL_TICK);
    if (const u32 cell = PickCell(p, p->filled))
        FrameSendMsg(cell, CR_DOLL_WORD, CrPickPreviewWord(p->c, p->field, p->filled), 0);
    ++p->filled;
}

// Restarts from head 0 even if a refill is under way, so heads done before the latest change do
// not keep the older appearance.
void PickRefill(Picker* p) {
    p->refillNeeded = false;
    FrameKillTimer(p->frame, 0);
    p->filled = 0;
    PickFillOne(p);
}

// Selection marks, and with `words` every head's word again.
void PickMarks(Picker* p, bool words) {
    if (words) p->refreshNeeded = false;
    const u32 n = CrPickChoiceCount(p->c, p->field);
    const u32 current = CurrentIndex(p->c, p->field);
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
        const u32 cell = PickCell(p, i);
        if (!cell) continue;
        // A new sex or profession can offer fewer choices; the surplus heads are hidden rather
        // than destroyed.
        if (i >= n) {
            FrameShow(cell, 0);
            continue;
        }
        if (words) FrameSendMsg(cell, CR_DOLL_WORD, CrPickPreviewWord(p->c, p->field, i), 0);
        // Sent to every head in the list, so the previous choice loses its mark without having to
        // be remembered.
        FrameSendMsg(cell, CR_CELL_SET_SELECTED, i == current, 0);
    }
    // The new layout pass moves the selection picture to the current head, in PickLayout.
    FrameInvalidateLayout(p->frame);
}

void PickActivate(Picker* p, bool on) {
    p->active = on;
    // Outside the appearance step the flag alone is kept and nothing is shown, faded or focused.
    if (p->step != CR_STEP_APPEARANCE) return;
    const u32 n = CrPickChoiceCount(p->c, p->field);
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
        const u32 cell = PickCell(p, i);
        if (!cell) continue;
        if (i >= n) {
            FrameShow(cell, 0);
            continue;
        }
        const CrCellFade fade = on ? CrCellFade{0, 1, SWITCH_FADE} : CrCellFade{1, 0, SWITCH_FADE};
        FrameSendMsg(cell, CR_CELL_FADE, reinterpret_cast<uptr>(&fade), 0);
        if (on) {
            FrameShow(cell, 1);
            // A random start within two seconds keeps the heads from moving in unison.
            const float phase = RandomFloatRange(0, 2);
            FrameSendMsg(cell, CR_DOLL_PHASE, reinterpret_cast<uptr>(&phase), 0);
        }
    }
    const u32 background = FrameGetChild(p->frame, CR_PICK_BACKGROUND);
    const u32 selection = FrameGetChild(p->frame, CR_PICK_SELECTION);
    // Going inactive leaves the refresh and refill flags pending, so heads that have faded out
    // cost no updates.
    if (!on) {
        if (background) FrameFade(background, 0, 1, BACKGROUND_DIM, SWITCH_FADE);
        if (selection) FrameFade(selection, 0, 1, 0, SWITCH_FADE);
        return;
    }
    if (p->refreshNeeded) PickMarks(p, true);
    if (p->refillNeeded) PickRefill(p);
    if (background) FrameFade(background, 0, BACKGROUND_DIM, 1, SWITCH_FADE);
    if (selection) FrameFade(selection, 0, 0, 1, SWITCH_FADE);
    // The arrow keys are to act on the picker that has just become active.
    FrameSetFocus(p->frame);
}

u32 BackgroundProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && value) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        // Drop the previous picture before drawing at the new size.
        FrameClearContentLayers(msg->frameId, 0x1);
        UiSkinNineSlice(msg->frameId, &m->frame, UI_ART_CR_PICK_BACKGROUND, BACKGROUND_ART, BACKGROUND_ART, 0,
                        nullptr);
    }
    if (msg->code == FRAME_MSG_INSETS && out) {
        *reinterpret_cast<FrameInsets*>(out) = BACKGROUND_INSETS;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

void PickCreate(Picker* p, const CrPickParam* param) {
    const u32 f = p->frame;
    p->c = param->c;
    p->field = param->field;
    u32 labelText = 0;
    // The parameter carries no label, so it is looked up by field; a field outside the table
    // leaves text id 0.
    for (const PickerRow& s : PICKER_ROWS)
        if (s.field == p->field) labelText = s.label;
    const u32 label =
        FrameCreate(f, 0, CR_PICK_LABEL, CtlTextProc, reinterpret_cast<uptr>(TextMake(labelText)), u"Label");
    if (label) {
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        const u32 colour = LABEL_COLOUR;
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
        FrameSendMsg(label, CTL_TEXT_SET_STYLE_WORD, LABEL_STYLE_WORD, 0);
        FramePushHandler(label, CrLabelBackdropProc, 0);
    }
    char16_t name[8] = u"Face";
    // All sixteen frames are created up front, whatever the choice count, so later changes of sex
    // or profession just show and hide them. Names count from one: index 0 gives Face1 and index 9
    // gives Face10.
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
        const u32 number = i + 1;
        name[4] = number >= 10 ? char16_t(u'0' + number / 10) : char16_t(u'0' + number);
        name[5] = number >= 10 ? char16_t(u'0' + number % 10) : 0;
        name[6] = 0;
        const CrPickCellParam cp = {p->c, p->field, i};
        const u32 cell = FrameCreate(f, CELL_STYLE, CR_PICK_FIRST_CELL + i, CrAppearanceCellProc,
                                     reinterpret_cast<uptr>(&cp), name);
        if (!cell) continue;
        FrameSetLayer(cell, 1);
        const u32 view[2] = {param->viewKind, 1};
        FrameSendMsg(cell, CR_DOLL_VIEW, reinterpret_cast<uptr>(view), 0);
        // The zoom is negative; the signed pointer-sized step keeps its sign when the message
        // value is wider than 32 bits.
        FrameSendMsg(cell, CR_DOLL_ZOOM, static_cast<uptr>(static_cast<intptr_t>(DOLL_ZOOM)), 0);
        const u32 camera[3] = {0, 0, param->viewKind};
        FrameSendMsg(cell, CR_DOLL_CAMERA, reinterpret_cast<uptr>(camera), 0);
        // Hidden until PickActivate shows the heads that have a choice behind them.
        FrameShow(cell, 0);
    }
    if (const u32 background = FrameCreate(f, 0, CR_PICK_BACKGROUND, BackgroundProc, 0, u"Background")) {
        FrameSetLayer(background, 0);
        FrameSetOpacity(background, BACKGROUND_DIM);
    }
    if (const u32 selection = FrameCreate(f, 0, CR_PICK_SELECTION, UiCtlAnimSelectionProc, 0, u"Selection")) {
        FrameSetOpacity(selection, 0);
        FrameSetLayer(selection, 4);
    }
    FrameSubscribe(f, CR_MSG_FIELD_CHANGED);
    FrameSubscribe(f, CR_MSG_SEX_CHANGED);
    FrameSubscribe(f, CR_MSG_PROFESSION_CHANGED);
    FrameSubscribe(f, CR_MSG_STEP_CHANGED);
    FrameApplyForm(f, u"CharCreate-AppearancePick");
    // A provisional mark on the first head; PickMarks sets the real one on a later change or step
    // message.
    if (const u32 first = PickCell(p, 0)) FrameSendMsg(first, CR_CELL_SET_SELECTED, 1, 0);
    // The same four keys that CrPickKeyMove understands.
    for (u32 key = 28; key <= 31; ++key) FrameRegisterKey(f, key, ARROW_FLAGS);
}

void PickLayout(const Picker* p, const FrameLayoutMsg* l) {
    const float origin[2] = {0, 0}, whole[2] = {l->contentWidth, l->contentHeight};
    if (const u32 background = FrameGetChild(p->frame, CR_PICK_BACKGROUND)) FrameSetRect(background, origin, whole);
    const u32 n = CrPickChoiceCount(p->c, p->field);
    const u32 selection = FrameGetChild(p->frame, CR_PICK_SELECTION);
    // With no choices there is no head to surround, so the selection picture keeps its last place.
    if (!selection || n == 0) return;
    u32 current = CurrentIndex(p->c, p->field);
    if (current >= n) current = 0;
    float place[2];
    CrPickCellPlace(current, l->contentHeight, place);
    const float at[2] = {place[0] - SEL_SHIFT_X, place[1] - SEL_SHIFT_Y}, size[2] = {SEL_SIZE, SEL_SIZE};
    FrameSetRect(selection, at, size);
}

void PickKey(Picker* p, u32 key) {
    const u32 n = CrPickChoiceCount(p->c, p->field);
    const i32 m = CrPickKeyMove(key, CurrentIndex(p->c, p->field), n);
    if (m < 0) return;
    // Changes just the creation state. The marks follow from the field-changed message that comes
    // back to the picker.
    CrSetAppearanceField(p->c, p->field, static_cast<u32>(m));
}

// Places the heads on entering the step instead of leaving them where they were until the next
// time step.
void PickPlaceCells(const Picker* p) {
    for (u32 i = 0; i < CR_PICK_CELLS; ++i)
        if (const u32 cell = PickCell(p, i)) {
            const Cell* c = reinterpret_cast<const Cell*>(FrameGetUserData(cell));
            if (c) CellPlace(c);
        }
}

}  // namespace

// ---- Pure helpers -----------------------------------------------------------------------------------------

void CrPickCellPlace(u32 index, float height, float out[2]) {
    // Four columns filled row by row from the top, with y measured from the bottom. In a picker
    // 173 high, index 0 lies at (8, 77) and index 5, second column of the second row, at (81, 4).
    out[0] = static_cast<float>(index % 4) * PITCH + CELL_LEFT;
    out[1] = height - static_cast<float>(index / 4 + 1) * PITCH - CELL_DROP;
}

void CrPickSize(u32 count, float out[2]) {
    out[0] = PICK_W;
    // Rounds up to whole rows: nine choices take three rows, 3 x 73 + 27 = 246. No choices leave
    // 27.
    out[1] = static_cast<float>((count + 3) / 4) * PITCH + PICK_EXTRA;
}

i32 CrPickKeyMove(u32 key, u32 current, u32 count) {
    if (count == 0 || key < 28 || key > 31) return -1;
    // Signed, because the moves below go through negative values.
    const i32 n = static_cast<i32>(count);
    const i32 c = current < count ? static_cast<i32>(current) : 0;
    i32 m = c;
    switch (key) {
        case 28:
            // One row down; past the end it wraps to the top of the same column. With ten choices,
            // 7 leads to 3.
            m = c + 4 >= n ? c % 4 : c + 4;
            break;
        case 29:
            m = c - 1 < 0 ? n - 1 : c - 1;
            break;
        case 30:
            m = c + 1 >= n ? 0 : c + 1;
            break;
        default:
            // One row up, wrapping to the bottom of the column. With ten choices, 1 gives -3, plus
            // 12 is 9. From 2 the sum is 10, a gap in the last row, so it steps up one more row to
            // 6.
            m = c - 4;
            if (m < 0) m += (n + 3) / 4 * 4;
            if (m >= n) m -= 4;
            break;
    }
    // The moves above stay inside the list for every count; a last guard keeps a short list sound.
    if (m < 0 || m >= n) m = 0;
    return m;
}

u32 CrPickPreviewWord(const CrContext* c, u32 field, u32 index) {
    const u32 value = CrFieldValueFromIndex(field, index, c->group, c->sex, c->profession);
    u32 word = CrGetWord(c);
    // Packing all ones yields the field's mask. The old choice must be cleared first, or its bits
    // would mix with the new ones.
    word = (word & ~CharCliAppearancePack(field, 0xFFFFFFFFu)) | CharCliAppearancePack(field, value);
    // A fixed height makes the heads independent of the height slider, which is why the picker
    // ignores changes of the height field.
    return word | CharCliAppearancePack(CR_FIELD_HEIGHT, HEIGHT_ALL);
}

u32 CrPickChoiceCount(const CrContext* c, u32 field) {
    const u32 n = CrFieldChoiceCount(field, c->group, c->sex, c->profession);
    // A picker has sixteen head frames, so further choices cannot be shown.
    return n > CR_PICK_CELLS ? CR_PICK_CELLS : n;
}

bool CrPickGetState(u32 picker, CrPickState* out) {
    // The handler is checked before the cast, since another kind of frame keeps something else in
    // its user data.
    if (!FrameIsValid(picker) || !FrameHasHandler(picker, CrAppearancePickProc)) return false;
    const Picker* p = reinterpret_cast<const Picker*>(FrameGetUserData(picker));
    if (!p) return false;
    *out = {p->active, p->refillNeeded, p->refreshNeeded, p->step, p->filled};
    return true;
}

// ---- Frame procedures -------------------------------------------------------------------------------------

u32 CrLabelBackdropProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && value) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        // The content rectangle moved 5 left and 8 down, at its own size.
        const FrameRect r = {m->content.left - BACKDROP_LEFT, m->content.bottom - BACKDROP_DOWN,
                             m->content.right - BACKDROP_LEFT, m->content.top - BACKDROP_DOWN};
        const float origin[2] = {0, 0}, size[2] = {BACKDROP_W, BACKDROP_H};
        UiSkinImage(msg->frameId, &r, UI_ART_CR_LABEL_BACKDROP, BACKDROP_W, BACKDROP_H, origin, size, 7, 0, 0,
                    nullptr);
    }
    if (msg->code == FRAME_MSG_INSETS && out) {
        *reinterpret_cast<FrameInsets*>(out) = FrameInsets{0, 0, 0, 0};
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrAppearanceCellProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // Builds on the doll control, so messages passed to the default handler below reach
            // it.
            reinterpret_cast<FrameClassQuery*>(value)->base = GmDollProc;
            break;
        case FRAME_MSG_CREATE: {
            const auto* param = Param<CrPickCellParam>(value);
            Cell* cell = Make<Cell>(msg, "CrAppearanceCell");
            cell->c = param->c;
            cell->frame = f;
            cell->field = param->field;
            cell->index = param->index;
            FrameSetUserData(f, reinterpret_cast<uptr>(cell));
            FrameSubscribe(f, FRAME_MSG_TIME_STEP);
            // The doll has to handle its own creation before it can take the appearance word sent
            // next. The cell's fields are filled earlier because the word is computed from them.
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSendMsg(f, CR_DOLL_WORD, CrPickPreviewWord(cell->c, cell->field, cell->index), 0);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // Cleared before the cell is freed, so PickPlaceCells finds null instead of a dangling
            // pointer.
            FrameSetUserData(f, 0);
            Free<Cell>(msg);
            break;
        case FRAME_MSG_REPAINTED:
            if (value) {
                const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
                const FrameRect r = {m->frame.left - FRAME_GROW, m->frame.bottom - FRAME_GROW,
                                     m->frame.right + FRAME_GROW, m->frame.top + FRAME_GROW};
                const float origin[2] = {0, 0}, size[2] = {FRAME_ART, FRAME_ART};
                FrameClearContentLayers(f, 0x1);
                UiSkinImage(f, &r, UI_ART_CR_HEAD_FRAME, FRAME_ART, FRAME_ART, origin, size, 7, 0, 0, nullptr);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (Cell* cell = Object<Cell>(msg)) {
                CrSetAppearanceField(cell->c, cell->field, cell->index);
                UiPlayClick();
            }
            return 0;
        case FRAME_MSG_HOVER:
            if (Cell* cell = Object<Cell>(msg)) {
                cell->hover = value != 0;
                if (!cell->selected) CellHighlight(cell, cell->hover);
            }
            break;
        case FRAME_MSG_WHEEL:
            return 0;
        case FRAME_MSG_TIMER:
            // Timer 0 is the fade; other timer ids pass on to the default handler.
            if (Cell* cell = Object<Cell>(msg); cell && value && reinterpret_cast<const FrameTimerMsg*>(value)->id == 0) {
                cell->fadeElapsed += reinterpret_cast<const FrameTimerMsg*>(value)->elapsed;
                // Clamped so that the last tick lands exactly on the end value and the timer is
                // not set again.
                if (cell->fadeElapsed > cell->fadeDuration) cell->fadeElapsed = cell->fadeDuration;
                CellFadeApply(cell);
                if (cell->fadeElapsed < cell->fadeDuration) FrameSetTimer(f, 0, FADE_TICK);
                return 0;
            }
            break;
        case FRAME_MSG_TIME_STEP:
            if (Cell* cell = Object<Cell>(msg); cell && value) {
                const float dt = *reinterpret_cast<const float*>(value);
                DampedStep(&cell->size, dt);
                DampedStep(&cell->offset, dt);
                CellPlace(cell);
            }
            break;
        case CR_CELL_SET_SELECTED:
            if (Cell* cell = Object<Cell>(msg)) {
                cell->selected = value != 0;
                CellHighlight(cell, cell->selected);
            }
            return 0;
        case CR_CELL_FADE:
            if (Cell* cell = Object<Cell>(msg); cell && value) CellFadeStart(cell, *reinterpret_cast<const CrCellFade*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrAppearancePickProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    Picker* p = Object<Picker>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* param = Param<CrPickParam>(value);
            p = Make<Picker>(msg, "CrAppearancePick");
            p->frame = f;
            // The frame and user data are in place before PickCreate, which creates the children
            // under p->frame.
            FrameSetUserData(f, reinterpret_cast<uptr>(p));
            PickCreate(p, param);
            break;
        }
        case FRAME_MSG_DESTROY:
            FrameSetUserData(f, 0);
            Free<Picker>(msg);
            break;
        case FRAME_MSG_KEY_DOWN:
            if (p && value) {
                PickKey(p, reinterpret_cast<const FrameKeyMsg*>(value)->action);
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (p && value) PickLayout(p, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_MEASURE:
            if (p && value) {
                const auto* m = reinterpret_cast<const FrameMeasure*>(value);
                if (m->result) {
                    // The size follows the choice count, so the group has to lay out again when
                    // the sex or profession changes.
                    CrPickSize(CrPickChoiceCount(p->c, p->field), m->result);
                    return 0;
                }
            }
            break;
        case FRAME_MSG_TIMER:
            if (p && value && reinterpret_cast<const FrameTimerMsg*>(value)->id == 0) {
                PickFillOne(p);
                return 0;
            }
            break;
        case CR_PICK_SET_ACTIVE:
            if (p) PickActivate(p, value != 0);
            return 0;
        case CR_MSG_FIELD_CHANGED:
            if (!p) break;
            // A change of the picker's own field moves just the mark: each head already shows its
            // own choice of that field.
            if (value == p->field) {
                PickMarks(p, false);
            } else if (value != CR_FIELD_HEIGHT && value != CR_FIELD_PROFESSION) {
                p->refillNeeded = true;
                if (p->active) PickRefill(p);
            }
            break;
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            if (!p) break;
            FrameInvalidateLayout(f);
            // Set first because PickMarks clears it; an inactive picker keeps it until activation.
            p->refreshNeeded = true;
            if (p->active) PickMarks(p, true);
            break;
        case CR_MSG_STEP_CHANGED:
            if (!p) break;
            p->step = CrGetStep(p->c);
            if (p->step == CR_STEP_APPEARANCE) {
                // Carries out the activation or deactivation that was merely recorded while
                // another step was showing.
                PickActivate(p, p->active);
                PickMarks(p, false);
                PickPlaceCells(p);
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrAppearanceProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            CrContext* c = value ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
            ASSERT_MSG(c, "CharCreate: a step without the creation state");
            for (u32 i = 0; i < PICKERS; ++i) {
                const CrPickParam param = {c, PICKER_ROWS[i].field, PICKER_ROWS[i].viewKind};
                FrameCreate(f, PICKER_STYLE, i, CrAppearancePickProc, reinterpret_cast<uptr>(&param),
                            PICKER_ROWS[i].name);
            }
            FrameApplyForm(f, u"CharCreate-AppearanceGroup");
            FrameSubscribe(f, CR_MSG_SEX_CHANGED);
            FrameSubscribe(f, CR_MSG_PROFESSION_CHANGED);
            FrameSubscribe(f, FRAME_MSG_MOUSE_OVER_CHANGED);
            FrameInvalidateLayout(f);
            if (const u32 first = FrameGetChild(f, 0)) FrameSendMsg(first, CR_PICK_SET_ACTIVE, 1, 0);
            break;
        }
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const auto* m = reinterpret_cast<const FrameMouseOver*>(value);
            if (!m || !m->hover) break;
            u32 hit = PICKERS;
            for (u32 i = 0; i < PICKERS; ++i) {
                const u32 picker = FrameGetChild(f, i);
                // The mouse is often over a head rather than the picker itself, so descendants
                // count too.
                if (picker && (picker == m->hover || FrameIsDescendant(picker, m->hover))) hit = i;
            }
            // Over empty space the active picker stays active.
            if (hit == PICKERS) break;
            for (u32 i = 0; i < PICKERS; ++i)
                if (const u32 picker = FrameGetChild(f, i)) FrameSendMsg(picker, CR_PICK_SET_ACTIVE, i == hit, 0);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) break;
            float size[PICKERS][2];
            for (u32 i = 0; i < PICKERS; ++i) Measure(FrameGetChild(f, i), size[i]);
            const float w = l->contentWidth, h = l->contentHeight;
            float pos[PICKERS][2];
            pos[0][0] = GROUP_SIDE;
            // The top pickers hang 36 below the upper edge and the lower ones 40 beneath them. In
            // a group 800 high, a first picker 246 high sits at 518, and a second one 100 high at
            // 378.
            pos[0][1] = h - size[0][1] - GROUP_FOOT;
            pos[1][0] = GROUP_SIDE;
            pos[1][1] = pos[0][1] - size[1][1] - GROUP_GAP;
            pos[2][0] = w - size[2][0] - GROUP_SIDE;
            pos[2][1] = h - size[2][1] - GROUP_FOOT;
            // The lower right picker takes its left edge from the one above it, not from its own
            // width.
            pos[3][0] = pos[2][0];
            pos[3][1] = pos[2][1] - size[3][1] - GROUP_GAP;
            for (u32 i = 0; i < PICKERS; ++i)
                if (const u32 picker = FrameGetChild(f, i)) FrameSetRect(picker, pos[i], size[i]);
            break;
        }
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            // A different choice count changes the pickers' heights, and with them the place of
            // the lower ones.
            FrameInvalidateLayout(f);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
