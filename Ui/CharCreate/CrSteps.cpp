// The creation window's small children: the step row with its buttons, the camera help and the name
// entry.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/CharCreate/CrFrameObject.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiPregame.h"

namespace {

constexpr u32 STEP_BUTTON_STYLE = 256;
constexpr u32 STEP_BUTTON_TEXT_STYLE = 8;
constexpr u32 STEP_LABEL = 1;
constexpr u32 STEP_LABEL_STYLE = 0x8300;
constexpr u32 STEP_LABEL_TEXT_STYLE = 7;
constexpr i32 ROW_LAYER = 1;
constexpr float BAND_HEIGHT = 64;
constexpr float CELL = 32;
constexpr float LABEL_DROP = 9;
constexpr u32 CELL_BASE = 2;
constexpr u32 CELL_DONE = 1;
constexpr UiSkinListSpec STEP_MARKS = {UI_ART_CR_STEP_MARKS, {32, 32}, {64, 64}, 4, {17, 7, 18}};
constexpr float STRIP_W = 64, STRIP_H = 32, STRIP_END = 16;

// Scene states of the pre-game camera.
constexpr u32 SCENE_START = 0;
constexpr u32 SCENE_BODY = 1;
constexpr u32 SCENE_FACE = 2;
constexpr u32 SCENE_FIGURE = 3;

constexpr u32 TEXT_CAMERA_HELP = 438;
constexpr u32 CAMERA_TEXT_STYLE_WORD = 16;
constexpr float CAMERA_PICTURE_W = 128, CAMERA_PICTURE_H = 64;
constexpr u32 TEXT_NAME_LABEL = 359;
constexpr u32 NAME_STYLE = 768;
constexpr u32 NAME_LABEL_TEXT_STYLE = 7;
constexpr u32 NAME_LABEL_COLOUR = 0xFFB8EAFF;  // red 184, green 234, blue 255
constexpr u32 NAME_KIND_CHARACTER = 0;
constexpr float NAME_GAP = 4;
constexpr u32 NAME_LABEL = 0;
constexpr u32 NAME_ENTRY = 1;

using crframe::Free;
using crframe::Make;
using crframe::Object;

// Code 9's value points at the creation parameter.
uptr CreateParam(uptr value) {
    // A null value gives 0, so a frame created without a parameter reaches the callers' assertions
    // instead of a null read.
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

CrContext* ContextOf(uptr value) {
    CrContext* c = reinterpret_cast<CrContext*>(CreateParam(value));
    ASSERT_MSG(c, "CharCreate: a step without the creation state");
    return c;
}

// Asks a frame for its natural size with nothing offered. The result is zeroed first and frame 0
// is not asked, so callers can pass the answer of FrameGetChild unchecked: a missing child takes
// no room.
void Measure(u32 frame, float out[2]) {
    const float offered[2] = {0, 0};
    out[0] = out[1] = 0;
    if (frame) FrameCalcSize(out, frame, offered);
}

// ---- Step row ------------------------------------------------------------------------------------------

struct StateRow {
    CrContext* c;
    u32 frame;
    // Raised by RowUpdate once the step is the appearance step or later, and kept for the life of
    // the row. It makes the earlier steps show the figure when the player comes back to them.
    bool appearanceReached;
};

// Brings the buttons and the scene in line with the step in the creation state. It does not change
// that step, so it may run twice for the same one, as it does after a click that moves the window.
void RowUpdate(StateRow* r) {
    const u32 step = r->c->step;
    if (step >= CR_STEPS) return;
    for (u32 i = 0; i < CR_STEPS; ++i)
        if (const u32 button = FrameGetChild(r->frame, i)) FrameSendMsg(button, CR_STATE_BUTTON_SET_STEP, step, 0);
    // The current button is wider by its label, so the row is placed again once the buttons have
    // been told the step.
    FrameRelayout(r->frame);
    // The flag matters only to steps before the appearance step, so raising it after this call
    // does not change the present answer.
    const u32 state = CrSceneStateForStep(step, r->appearanceReached);
    if (step >= CR_STEP_APPEARANCE) r->appearanceReached = true;
    if (r->c->sceneFrame && FrameIsValid(r->c->sceneFrame))
        FrameSendMsg(r->c->sceneFrame, UI_PREGAME_SET_STATE, state, 0);
}

// Places the buttons side by side as one centred group. The widths are collected first because the
// left edge depends on their sum: five buttons of 32 and a current one of 132 make 292, so in a
// row 800 wide the first starts at (800 - 292) / 2 = 254.
void RowLayout(StateRow* r) {
    float widths[CR_STEPS] = {}, heights[CR_STEPS] = {};
    float total = 0;
    for (u32 i = 0; i < CR_STEPS; ++i) {
        float size[2];
        Measure(FrameGetChild(r->frame, i), size);
        widths[i] = size[0];
        heights[i] = size[1];
        total += size[0];
    }
    float rowSize[2] = {};
    FrameGetGeometry(r->frame, nullptr, rowSize, nullptr, nullptr);
    float x = (rowSize[0] - total) / 2;
    for (u32 i = 0; i < CR_STEPS; ++i) {
        const u32 button = FrameGetChild(r->frame, i);
        if (!button) continue;
        const float pos[2] = {x, 0};
        const float size[2] = {widths[i], heights[i]};
        FrameSetRect(button, pos, size);
        x += widths[i];
    }
}

// ---- Step buttons ----------------------------------------------------------------------------------------

struct StateButton {
    u32 frame;  // first: the object's redraw reads it
    u32 current;
    u32 step;
};
// One list of marks shared by the step buttons. It lives from the registration of
// CrStateButtonProc to its unregistration, not with a single button.
UiSkinList g_stepMarks = {};

// Draws the background of the current step in three pieces, so that the ends keep their width
// while the middle takes up the rest. A rect 132 wide gets ends of 16 and a middle of 100; one 20
// wide, less than two full ends, gets two ends of 10 and no middle.
void DrawStrip(u32 frame, const FrameRect& rect) {
    const float w = rect.right - rect.left;
    const float end = w < 2 * STRIP_END ? w / 2 : STRIP_END;
    const FrameRect left = {rect.left, rect.bottom, rect.left + end, rect.top};
    const FrameRect middle = {rect.left + end, rect.bottom, rect.right - end, rect.top};
    const FrameRect right = {rect.right - end, rect.bottom, rect.right, rect.top};
    const float half = STRIP_W / 2;
    // The left piece takes picture columns 1 to 31 and the right one 32 to 62, leaving out the
    // outermost column on either side. The middle has a source width of 0 at column 32.
    const float leftOrigin[2] = {1, 0}, leftSize[2] = {half - 1, STRIP_H};
    const float midOrigin[2] = {half, 0}, midSize[2] = {0, STRIP_H};
    const float rightOrigin[2] = {half, 0}, rightSize[2] = {half - 1, STRIP_H};
    UiSkinImage(frame, &left, UI_ART_CR_STEP_STRIP, STRIP_W, STRIP_H, leftOrigin, leftSize, 7, 0, 0, nullptr);
    if (middle.right > middle.left)
        UiSkinImage(frame, &middle, UI_ART_CR_STEP_STRIP, STRIP_W, STRIP_H, midOrigin, midSize, 7, 0, 0, nullptr);
    UiSkinImage(frame, &right, UI_ART_CR_STEP_STRIP, STRIP_W, STRIP_H, rightOrigin, rightSize, 7, 0, 0, nullptr);
}

// Paints one of three looks: the strip for the current step, a plain mark for a step still ahead,
// and the same mark with a second cell for a step already passed.
void ButtonPaint(const StateButton* b, const FrameRepaintedMsg* m) {
    FrameClearContentLayers(b->frame, 0x3);
    const FrameRect& rect = m->content;
    if (b->current == b->step) {
        DrawStrip(b->frame, rect);
        return;
    }
    if (!g_stepMarks.list) return;
    const float cx = (rect.left + rect.right) / 2, cy = (rect.bottom + rect.top) / 2;
    const FrameRect cell = {cx - CELL / 2, cy - CELL / 2, cx + CELL / 2, cy + CELL / 2};
    UiSkinCell(b->frame, &cell, g_stepMarks, CELL_BASE, 0, nullptr);
    // The range check keeps a current value outside the table from comparing greater than the
    // steps and marking them as passed. With the current step 3, buttons 0, 1 and 2 get this cell,
    // 4 and 5 do not.
    if (b->current < CR_STEPS && b->step < b->current) UiSkinCell(b->frame, &cell, g_stepMarks, CELL_DONE, 1, nullptr);
}

// ---- Name entry --------------------------------------------------------------------------------------------

struct NameEntry {
    CrContext* c;
    u32 frame;
};

}  // namespace

// Chooses the camera state of the scene. The appearance and body steps have fixed states, and so
// do the steps after them. The earlier ones depend on the past: step 2 gives SCENE_START until the
// appearance step has been reached and SCENE_FIGURE from then on.
u32 CrSceneStateForStep(u32 step, bool appearanceReached) {
    if (step == CR_STEP_APPEARANCE) return SCENE_FACE;
    if (step == CR_STEP_BODY) return SCENE_BODY;
    if (step > CR_STEP_BODY) return SCENE_FIGURE;
    return appearanceReached ? SCENE_FIGURE : SCENE_START;
}

// Moves the window to the step whose button was clicked. It can be called from outside with any
// frame id, hence the check that the frame carries this proc before its user data is read as a
// StateRow.
void CrStateRowClick(u32 row, u32 index, uptr arg) {
    if (!FrameIsValid(row) || !FrameHasHandler(row, CrStateRowProc)) return;
    StateRow* r = reinterpret_cast<StateRow*>(FrameGetUserData(row));
    // The frame system's click carries the mouse record: only the primary button (0) counts.
    const auto* m = reinterpret_cast<const FrameMouseMsg*>(arg);
    if (!r || index >= CR_STEPS || !m || m->button != 0) return;
    CrSetStep(r->c, index);
    // CrSetStep announces a changed step, which updates the row as well. This direct call also
    // covers a click on the current step, where nothing is announced.
    RowUpdate(r);
    UiPlayClick();
}

// Handles the row's messages and owns its StateRow from create to destroy. The child ids of the
// buttons are their step numbers, so a click notification already names the step.
u32 CrStateRowProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            StateRow* r = Make<StateRow>(msg, "CrStateRow");
            r->c = ContextOf(value);
            r->frame = msg->frameId;
            // Lets CrStateRowClick, which is given only the frame id, find the state.
            FrameSetUserData(r->frame, reinterpret_cast<uptr>(r));
            for (u32 i = 0; i < CR_STEPS; ++i) {
                // This array lives for one pass of the loop. The button must take what it needs
                // while it is being created, and it does: it copies the second word as its step.
                const u32 param[2] = {i, i};
                const u32 button = FrameCreate(r->frame, STEP_BUTTON_STYLE, i, CrStateButtonProc,
                                               reinterpret_cast<uptr>(param), nullptr);
                if (button) FrameSetTextStyle(button, STEP_BUTTON_TEXT_STYLE);
            }
            // The buttons start with CR_STEP_NONE, so they have to exist before this first update
            // can tell them the step; it also sends the scene its first state.
            RowUpdate(r);
            FrameSubscribe(r->frame, CR_MSG_STEP_CHANGED);
            FrameSubscribe(r->frame, CR_MSG_PROFESSION_CHANGED);
            FrameSetLayer(r->frame, ROW_LAYER);
            break;
        }
        case FRAME_MSG_DESTROY:
            // Cleared before the object is freed, so a late CrStateRowClick finds null and not a
            // dead pointer.
            FrameSetUserData(msg->frameId, 0);
            Free<StateRow>(msg);
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (m) {
                const float size[2] = {m->contentWidth, BAND_HEIGHT};
                UiArtDrawHeaderBand(msg->frameId, size, 0);
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n->code == FRAME_NOTIFY_CLICKED) CrStateRowClick(msg->frameId, n->childId, n->arg);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (StateRow* r = Object<StateRow>(msg)) RowLayout(r);
            break;
        case CR_MSG_STEP_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            if (StateRow* r = Object<StateRow>(msg)) RowUpdate(r);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrStateButtonProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_stepMarks, STEP_MARKS, "CrStateButton", __LINE__);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_stepMarks);
            return 0;
        case FRAME_MSG_CREATE: {
            const u32* param = reinterpret_cast<const u32*>(CreateParam(value));
            // The step later indexes CR_STEP_LABELS, so it must be inside the table.
            ASSERT_MSG(param && param[1] < CR_STEPS, "CharCreate: a step button for no step");
            StateButton* b = Make<StateButton>(msg, "CrStateButton");
            b->current = CR_STEP_NONE;
            b->frame = msg->frameId;
            b->step = param[1];
            const u32 label = FrameCreate(b->frame, STEP_LABEL_STYLE, STEP_LABEL, CtlTextProc,
                                          reinterpret_cast<uptr>(TextMake(CR_STEP_LABELS[b->step])), nullptr);
            if (label) FrameSetTextStyle(label, STEP_LABEL_TEXT_STYLE);
            break;
        }
        case FRAME_MSG_DESTROY:
            Free<StateButton>(msg);
            break;
        case FRAME_MSG_REPAINTED:
            if (const StateButton* b = Object<StateButton>(msg))
                if (value) ButtonPaint(b, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            const u32 label = FrameGetChild(msg->frameId, STEP_LABEL);
            if (!l || !label) break;
            float size[2];
            Measure(label, size);
            // Centres the label across and sets it 9 above the lower edge of a 32 high band
            // centred in the content. In a button 132 by 32 a label 100 wide lands at x 16, y 9.
            const float pos[2] = {(l->contentWidth - size[0]) / 2, (l->contentHeight - CELL) / 2 + LABEL_DROP};
            FrameSetRect(label, pos, size);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            const StateButton* b = Object<StateButton>(msg);
            if (!m || !m->result || !b) break;
            float label[2] = {0, 0};
            // Only the current button makes room for its label; the others stay 32 square. The 32
            // added to the label leaves 16 on each side of it, as much as an end of the strip.
            if (b->current == b->step) Measure(FrameGetChild(msg->frameId, STEP_LABEL), label);
            m->result[0] = CELL + label[0];
            m->result[1] = CELL;
            return 0;
        }
        case CR_STATE_BUTTON_SET_STEP: {
            StateButton* b = Object<StateButton>(msg);
            if (!b) return 0;
            // Stored first, since the label, the measuring and the repaint below go by it.
            b->current = u32(value);
            if (const u32 label = FrameGetChild(msg->frameId, STEP_LABEL)) FrameShow(label, b->current == b->step);
            FrameInvalidateLayout(msg->frameId);
            FrameObjectRedraw(b);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Camera help -----------------------------------------------------------------------------------------

namespace {
u32 CameraPictureProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && value) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        FrameClearContentLayers(msg->frameId, 0x1);
        const float origin[2] = {0, 0}, size[2] = {CAMERA_PICTURE_W, CAMERA_PICTURE_H};
        UiSkinImage(msg->frameId, &m->content, UI_ART_CR_CAMERA_HELP, CAMERA_PICTURE_W, CAMERA_PICTURE_H, origin,
                    size, 7, 0, 0, nullptr);
    }
    if (msg->code == FRAME_MSG_MEASURE && value) {
        const auto* m = reinterpret_cast<const FrameMeasure*>(value);
        if (m->result) {
            m->result[0] = CAMERA_PICTURE_W;
            m->result[1] = CAMERA_PICTURE_H;
            return 0;
        }
    }
    return FrameDefaultProc(msg, value, out);
}
}  // namespace

u32 CrCameraHelpProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        const u32 f = msg->frameId;
        const u32 text = FrameCreate(f, 0, 0, CtlTextProc, reinterpret_cast<uptr>(TextMake(TEXT_CAMERA_HELP)),
                                     u"TxtHelp");
        if (text) FrameSendMsg(text, CTL_TEXT_SET_STYLE_WORD, CAMERA_TEXT_STYLE_WORD, 0);
        FrameCreate(f, 0, 1, CameraPictureProc, 0, u"ImgHelp");
        FramePushHandler(f, UiArtPanelProc, 0);
        // Applied last, when both named children have been created.
        FrameApplyForm(f, u"CharCreate-CameraHelp");
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Name entry ------------------------------------------------------------------------------------------

u32 CrNameProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiArtPanelProc;
            break;
        case FRAME_MSG_CREATE: {
            NameEntry* e = Make<NameEntry>(msg, "CrName");
            e->c = ContextOf(value);
            e->frame = f;
            FramePushHandler(f, CtlDefProc, 0);
            const u32 label = FrameCreate(f, NAME_STYLE, NAME_LABEL, CtlTextProc,
                                          reinterpret_cast<uptr>(TextMake(TEXT_NAME_LABEL)), nullptr);
            if (label) {
                FrameSetTextStyle(label, NAME_LABEL_TEXT_STYLE);
                const u32 colour = NAME_LABEL_COLOUR;
                FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
            }
            const u32 entry = FrameCreate(f, NAME_STYLE, NAME_ENTRY, UiNameCreatorProc, NAME_KIND_CHARACTER, nullptr);
            if (entry) FrameSetFocus(entry);
            break;
        }
        case FRAME_MSG_DESTROY:
            Free<NameEntry>(msg);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            NameEntry* e = Object<NameEntry>(msg);
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!e || n->childId != NAME_ENTRY || n->code != UI_NAMECREATOR_NOTIFY_CHECKED) break;
            UiPlayClick();
            // Starts as 0, so an entry that gives no answer counts as not valid.
            u32 valid = 0;
            FrameSendMsg(FrameGetChild(f, NAME_ENTRY), CTL_NAMECREATOR_IS_VALID, 0, reinterpret_cast<uptr>(&valid));
            CrSetNameAcceptable(e->c, valid != 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) break;
            float labelSize[2], entrySize[2];
            const u32 label = FrameGetChild(f, NAME_LABEL), entry = FrameGetChild(f, NAME_ENTRY);
            Measure(label, labelSize);
            Measure(entry, entrySize);
            if (label) {
                // Heights count upwards, so the label goes at the top and the entry under it. With
                // a content height of 100, a label 20 high and an entry 30 high, the label sits at
                // y 80 and the entry at 100 - 20 - 4 - 30 = 46.
                const float pos[2] = {0, l->contentHeight - labelSize[1]};
                FrameSetRect(label, pos, labelSize);
            }
            if (entry) {
                const float pos[2] = {0, l->contentHeight - labelSize[1] - NAME_GAP - entrySize[1]};
                FrameSetRect(entry, pos, entrySize);
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) break;
            float labelSize[2], entrySize[2];
            Measure(FrameGetChild(f, NAME_LABEL), labelSize);
            Measure(FrameGetChild(f, NAME_ENTRY), entrySize);
            m->result[0] = labelSize[0] > entrySize[0] ? labelSize[0] : entrySize[0];
            // Given just this height, the layout above puts the entry at y 0.
            m->result[1] = labelSize[1] + NAME_GAP + entrySize[1];
            return 0;
        }
        case CR_NAME_GET:
            // value and out pass through unchanged. Without an entry the answer is 0 and nothing
            // is written to out.
            if (const u32 entry = FrameGetChild(f, NAME_ENTRY))
                return FrameSendMsg(entry, CTL_NAMECREATOR_GET_NAME, value, out);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

