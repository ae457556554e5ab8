// The matrix card dialog: the card's grid with the three asked cells marked 1, 2 and 3, a keypad whose
// keys change places on every layout, and a masked answer field that takes no typed input.
#include <cstring>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Shows a lettered and numbered grid with the asked cells marked, and collects a digit answer
// through on-screen keys. The dialog procedure creates the grid and the keypad. The grid creates
// its cells and tells them by message what to show, while the keypad turns clicks into digit or
// clear notifications. The dialog appends each digit to the text in the answer field, which is
// where the answer is kept between clicks, and enables submit according to that field's length.
// The outcome leaves as a notification to the parent: 6 for cancel, 7 with a pointer to the
// answer.
constexpr const char* SOURCE = "ActDlgMatrix";
constexpr u32 TEXT_TITLE = 58760;
constexpr u32 TEXT_INSTRUCTION = 58761;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_SUBMIT = 31;
constexpr u32 TEXT_DIGIT = 8;  // shows its text argument
constexpr u32 TEXT_CLEAR = 61655;
constexpr u32 TITLE_TEXT_STYLE = 7;
constexpr u32 LABEL_STYLE = 256;
constexpr u32 BUTTON_STYLE = 0x8100;
constexpr u32 ANSWER_STYLE = 0x400100;  // masked
constexpr u32 CELL_STYLE = 256;
constexpr u32 CELL_LABEL_STYLE = 0x9080;
constexpr u32 KEY_STYLE = 0x8000;
// The ten digit keys plus the clear key. The keypad procedure compares child ids with this before
// it treats a notification as a key press.
constexpr u32 KEY_COUNT = 11;
constexpr u32 DIGITS = 10;
constexpr float BUTTON_WIDTH = 120;
constexpr float GRID_SIZE = 256;
// Placements of the dialog's layout.
constexpr u32 PLACE_TITLE = 276;
constexpr u32 PLACE_GRID = 148;
constexpr u32 PLACE_BUTTON = 261;
constexpr u32 PLACE_KEYPAD = 259;
constexpr u32 PLACE_FIELD = 261;
constexpr u32 SIDE_LEFT = MARGINS_LEFT;
constexpr u32 SIDE_TOP = MARGINS_TOP;
constexpr u32 SIDE_BOTTOM = MARGINS_BOTTOM;
// The cell art: one picture stretched over each cell, above the state's colour.
constexpr UiSkinListSpec CELL_ART = {UI_ART_MATRIX_CELL, {32, 32}, {32, 32}, 1, {0, 7, 18}};
// The layer numbers serve twice: as the layer passed to the skin calls and as the bit tested in
// the repaint mask.
constexpr u32 CELL_LAYER_COLOR = 0;
constexpr u32 CELL_LAYER_ART = 1;

// One list shared by the cells. It is created when ActMatrixCellProc is registered and closed when
// it is unregistered, not per cell.
UiSkinList g_cellArt = {};

u32 Child(u32 frame, u32 id) {
    return FrameGetChild(frame, id);
}

// ---- Grid cell ----

struct Cell {
    // Per-cell record, allocated on create and freed on destroy, with its address kept in the
    // frame's instance slot. The text is one character and its terminator.
    u32 frame;
    u32 state;
    char16_t text[2];
};

// Gives null both when the frame has no instance slot and when the slot is 0, as it is again after
// destroy, so callers test the result before using it.
Cell* CellOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Cell*>(*msg->instance) : nullptr;
}

// Both the header and the asked message end here. The character comes in as a message argument and
// is cut to one UTF-16 unit. The content is cleared last, after the state that selects the cell's
// colour has changed.
void SetCell(u32 frame, Cell* c, u32 state, uptr ch) {
    c->state = state;
    c->text[0] = char16_t(ch);
    c->text[1] = 0;
    if (const u32 label = Child(frame, ACT_MATRIX_CELL_CHILD_LABEL))
        FrameSendMsg(label, CTL_TEXT_SET_LITERAL, reinterpret_cast<uptr>(c->text), 0);
    FrameClearContent(frame);
}

// ---- Grid ----

// Ten by ten, row 0 at the top edge.
void GridLayout(const Array<u32>* children, const FrameLayoutMsg* layout) {
    const float w = layout->contentWidth / float(ACT_MATRIX_GRID_SIDE);
    const float h = layout->contentHeight / float(ACT_MATRIX_GRID_SIDE);
    // The child id alone decides the position, not the order in the list. Vertical positions grow
    // upwards, so the row is subtracted from the top: in a 256 by 256 area each cell is 25.6 wide
    // and high, and id 23 (row 2, column 3) lands at x = 76.8, y = 256 - 76.8 = 179.2.
    for (u32 i = 0; i < children->Count(); ++i) {
        const u32 cell = (*children)[i];
        const u32 id = FrameGetChildId(cell);
        const u32 row = id / ACT_MATRIX_GRID_SIDE, column = id % ACT_MATRIX_GRID_SIDE;
        const float pos[2] = {w * float(column), layout->contentHeight - h * float(row + 1)};
        const float size[2] = {w, h};
        FrameSetRect(cell, pos, size);
    }
}

void GridMeasure(const Array<u32>*, FrameMeasure* measure) {
    measure->result[0] = GRID_SIZE;
    measure->result[1] = GRID_SIZE;
}

// Cells must be added before anything is sent to them, because the headers and marks are addressed
// by child id. The cells argument is the address of ACT_MATRIX_CELLS packed little-endian 32-bit
// numbers, or 0 for a grid with headers only.
void CreateGrid(u32 grid, uptr cells) {
    CtlFrameListSetLayoutProc(grid, GridLayout);
    CtlFrameListSetMeasureProc(grid, GridMeasure);
    for (u32 id = 0; id < ACT_MATRIX_GRID_SIDE * ACT_MATRIX_GRID_SIDE; ++id)
        CtlFrameListAdd(grid, CELL_STYLE, id, ActMatrixCellProc, 0);
    // Starts at 1, so the corner cell gets no header. The two header lines run from 1 to 9 and
    // from A to I: k = 3 sends '3' to one and 'A' + 2 = 'C' to the other.
    for (u32 k = 1; k < ACT_MATRIX_GRID_SIDE; ++k) {
        FrameSendMsg(CtlFrameListGetChild(grid, ActMatrixCellId(k, 0)), ACT_MATRIX_CELL_SET_HEADER, u'0' + k,
                     0);
        FrameSendMsg(CtlFrameListGetChild(grid, ActMatrixCellId(0, k)), ACT_MATRIX_CELL_SET_HEADER,
                     u'A' + k - 1, 0);
    }
    if (!cells) return;
    const u8* words = reinterpret_cast<const u8*>(cells);
    for (u32 n = 0; n < ACT_MATRIX_CELLS; ++n) {
        const u32 cell = LeRead32(words + 4 * n);
        // A number out of range is skipped without renumbering the rest, since the mark comes from
        // n. If the second of three is bad, the grid shows 1 and 3.
        if (cell > ACT_MATRIX_CELL_LAST) {
            // The login result's number: the card has no such cell.
            LogPrintA(2, "Matrix card: asked cell %u outside 0..%u ignored", cell, ACT_MATRIX_CELL_LAST);
            continue;
        }
        FrameSendMsg(CtlFrameListGetChild(grid, ActMatrixGridIdOfCell(cell)), ACT_MATRIX_CELL_SET_ASKED,
                     u'1' + n, 0);
    }
}

// ---- Keypad ----

void KeypadLayout(u32 keypad, float height) {
    // slots[i] is the place of digit key i. The shuffle only swaps entries, so the array stays a
    // permutation of 0 to 9 and no two keys can share a place.
    u32 slots[DIGITS];
    for (u32 i = 0; i < DIGITS; ++i) slots[i] = i;
    // RandomRange(0, 9) draws 0..8: the last slot moves only by its own swap.
    for (u32 i = 0; i < DIGITS; ++i) {
        const u32 j = RandomRange(0, DIGITS - 1);
        const u32 t = slots[i];
        slots[i] = slots[j % DIGITS];
        slots[j % DIGITS] = t;
    }
    // The distance from one key's origin to the next: the key itself plus a gap of half a text
    // height.
    const float s = ACT_MATRIX_KEY_SIZE + FrameGetTextHeight(keypad) / 2;
    const float size[2] = {ACT_MATRIX_KEY_SIZE, ACT_MATRIX_KEY_SIZE};
    for (u32 i = 0; i < DIGITS; ++i) {
        const u32 p = slots[i];
        // Places fill rows of three from the top. Place 7 gives column 1, row 2, so x = s and y =
        // height - 3s; place 9 stands alone at the left of the fourth row.
        const float pos[2] = {s * float(p % 3), height - s * float(p / 3 + 1)};
        if (const u32 key = Child(keypad, i)) FrameSetRect(key, pos, size);
    }
    if (const u32 clear = Child(keypad, ACT_MATRIX_KEY_CLEAR)) {
        // The clear key does not take part in the shuffle. It fills the second and third columns
        // of the fourth row, beside place 9: one step plus one key wide, so it spans the gap
        // between them.
        const float pos[2] = {s, height - 4 * s};
        const float clearSize[2] = {s + ACT_MATRIX_KEY_SIZE, ACT_MATRIX_KEY_SIZE};
        FrameSetRect(clear, pos, clearSize);
    }
}

void CreateKeys(u32 keypad) {
    // The child id of a key is its digit. Clicks are reported by id, so moving the keys in
    // KeypadLayout never changes which digit a key enters.
    for (u32 d = 0; d < DIGITS; ++d) {
        const char16_t digit[2] = {char16_t(u'0' + d), 0};
        FrameCreate(keypad, KEY_STYLE, d, UiCtlBtnProc,
                    reinterpret_cast<uptr>(TextMakeArgs(TEXT_DIGIT, 7, TextUserText(digit), 0)), nullptr);
    }
    FrameCreate(keypad, KEY_STYLE, ACT_MATRIX_KEY_CLEAR, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_CLEAR)), nullptr);
}

// ---- Dialog ----

void UpdateSubmit(u32 dlg) {
    // Starts at 0 so that a missing answer field counts as empty and leaves submit disabled.
    u32 length = 0;
    if (const u32 field = Child(dlg, ACT_MATRIX_CHILD_ANSWER))
        FrameSendMsg(field, CTL_EDIT_GET_LENGTH, 0, reinterpret_cast<uptr>(&length));
    if (const u32 submit = Child(dlg, ACT_MATRIX_CHILD_SUBMIT)) FrameEnable(submit, length ? 1 : 0);
}

// The buffer must hold ACT_MATRIX_ANSWER_CHARS units. It is emptied first in case the field does
// not exist, and its last unit is forced to 0 so that StrLen in AddDigit always finds an end
// inside it.
void ReadAnswer(u32 dlg, char16_t* buffer) {
    buffer[0] = 0;
    if (const u32 field = Child(dlg, ACT_MATRIX_CHILD_ANSWER))
        FrameSendMsg(field, CTL_EDIT_GET_TEXT, ACT_MATRIX_ANSWER_CHARS, reinterpret_cast<uptr>(buffer));
    buffer[ACT_MATRIX_ANSWER_CHARS - 1] = 0;
}

// Submit is brought up to date here directly, so its state does not depend on the field reporting
// a change made by message.
void SetAnswer(u32 dlg, const char16_t* text) {
    if (const u32 field = Child(dlg, ACT_MATRIX_CHILD_ANSWER))
        FrameSendMsg(field, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
    UpdateSubmit(dlg);
}

// Reads the whole answer, extends it by one character and writes it back. With "40" in the field
// and digit 7, n is 2, so '7' goes to index 2 and the terminator to index 3. Once
// ACT_MATRIX_ANSWER_MAX characters are there, further digits are dropped.
void AddDigit(u32 dlg, uptr digit) {
    if (digit >= DIGITS) return;
    char16_t answer[ACT_MATRIX_ANSWER_CHARS];
    ReadAnswer(dlg, answer);
    const u32 n = StrLen(answer);
    if (n < ACT_MATRIX_ANSWER_MAX) {
        answer[n] = char16_t(u'0' + digit);
        // This write reaches index ACT_MATRIX_ANSWER_MAX at most, so that limit has to stay below
        // ACT_MATRIX_ANSWER_CHARS.
        answer[n + 1] = 0;
        SetAnswer(dlg, answer);
    } else {
        UpdateSubmit(dlg);
    }
    std::memset(answer, 0, sizeof answer);
}

void Submit(u32 dlg) {
    char16_t answer[ACT_MATRIX_ANSWER_CHARS];
    ReadAnswer(dlg, answer);
    // The parent gets a pointer into this function's stack, so it has to take the text during the
    // notification. The buffer is zeroed straight afterwards.
    FrameNotifyParent(dlg, 7, reinterpret_cast<uptr>(answer), 0);
    std::memset(answer, 0, sizeof answer);
    // The parent may close or destroy the dialog while handling the answer, so the frame is
    // checked before it is touched. If the dialog stays open, the field is emptied for another
    // try, which also disables submit.
    if (FrameIsValid(dlg) && !FrameIsClosing(dlg)) SetAnswer(dlg, u"");
}

void OnChildNotify(u32 dlg, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_MATRIX_CHILD_CANCEL:
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(dlg, 6, 0, 0);
            break;
        case ACT_MATRIX_CHILD_SUBMIT:
            if (n->code == CTL_NOTIFY_MAIN) Submit(dlg);
            break;
        case ACT_MATRIX_CHILD_ANSWER:
            if (n->code == CTL_EDIT_NOTIFY_CHANGED) UpdateSubmit(dlg);
            break;
        // The keypad's codes 6 and 7 mean digit and clear. They are separate from the 6 and 7 the
        // dialog itself sends to its parent for cancel and submit.
        case ACT_MATRIX_CHILD_KEYPAD:
            if (n->code == 6) AddDigit(dlg, n->arg);
            if (n->code == 7) SetAnswer(dlg, u"");
            break;
        default:
            break;
    }
}

void CreateChildren(u32 dlg, uptr cells) {
    const u32 title = FrameCreate(dlg, LABEL_STYLE, ACT_MATRIX_CHILD_TITLE, CtlTextProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_TITLE)), nullptr);
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    FrameCreate(dlg, BUTTON_STYLE, ACT_MATRIX_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_CANCEL)), nullptr);
    const u32 submit = FrameCreate(dlg, BUTTON_STYLE, ACT_MATRIX_CHILD_SUBMIT, UiCtlBtnProc,
                                   reinterpret_cast<uptr>(TextMake(TEXT_SUBMIT)), nullptr);
    // The field starts empty, so submit starts disabled; UpdateSubmit enables it with the first
    // digit.
    FrameEnable(submit, 0);
    const u32 field = FrameCreate(dlg, ANSWER_STYLE, ACT_MATRIX_CHILD_ANSWER, UiCtlEditProc, 0, nullptr);
    FrameSendMsg(field, CTL_EDIT_SET_MAX_LENGTH, ACT_MATRIX_ANSWER_CHARS, 0);
    // Read-only stops typing, while the keypad's digits still arrive through CTL_EDIT_SET_TEXT.
    FrameSendMsg(field, CTL_EDIT_SET_READ_ONLY, 1, 0);
    FrameCreate(dlg, LABEL_STYLE, ACT_MATRIX_CHILD_INSTRUCTION, CtlTextProc,
                reinterpret_cast<uptr>(TextMake(TEXT_INSTRUCTION)), nullptr);
    // The asked cells are not looked at here. They pass on unchanged as the grid's creation
    // parameter, which ActMatrixGridProc unpacks for CreateGrid.
    FrameCreate(dlg, 0, ACT_MATRIX_CHILD_GRID, ActMatrixGridProc, cells, nullptr);
    FrameCreate(dlg, 0, ACT_MATRIX_CHILD_KEYPAD, ActMatrixKeypadProc, 0, nullptr);
}

MarginsRequest Request(u32 flags, float width, float height) {
    MarginsRequest r = {};
    r.flags = flags;
    r.width = width;
    r.height = height;
    return r;
}

void Place(u32 dlg, u32 id, u32 placement, FrameRect* box, MarginsRequest request) {
    if (const u32 f = Child(dlg, id)) MarginsPlaceFrame(f, placement, box, &request);
}

// All placements work on the same box, and the shrink calls between them take gaps of half a text
// height out of it. The sequence is therefore part of the layout: moving a call changes the space
// given to those after it. Measure has to be kept in step.
void Layout(u32 dlg, const FrameLayoutMsg* m) {
    const float h = FrameGetTextHeight(dlg) / 2;
    FrameRect box = {0, 0, m->contentWidth, m->contentHeight};
    const MarginsRequest none = {};
    const MarginsRequest button = Request(MARGINS_REQ_FIXED_WIDTH, BUTTON_WIDTH, 0);
    MarginsShrinkRect(SIDE_LEFT, &box, h);
    Place(dlg, ACT_MATRIX_CHILD_TITLE, PLACE_TITLE, &box, none);
    MarginsShrinkRect(SIDE_TOP, &box, h);
    Place(dlg, ACT_MATRIX_CHILD_GRID, PLACE_GRID, &box,
          Request(MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, GRID_SIZE, GRID_SIZE));
    MarginsShrinkRect(SIDE_LEFT, &box, h);
    Place(dlg, ACT_MATRIX_CHILD_CANCEL, PLACE_BUTTON, &box, button);
    Place(dlg, ACT_MATRIX_CHILD_SUBMIT, PLACE_BUTTON, &box, button);
    MarginsShrinkRect(SIDE_BOTTOM, &box, h);
    Place(dlg, ACT_MATRIX_CHILD_KEYPAD, PLACE_KEYPAD, &box, none);
    Place(dlg, ACT_MATRIX_CHILD_ANSWER, PLACE_FIELD, &box, button);
    Place(dlg, ACT_MATRIX_CHILD_INSTRUCTION, PLACE_FIELD, &box, none);
}

void Measure(u32 dlg, FrameMeasure* m) {
    const float h = FrameGetTextHeight(dlg) / 2;
    FrameRect box = {0, 0, m->width, m->height};
    float total[2] = {0, 0};
    MarginsInsetRect(SIDE_LEFT, &box, h, total);
    MarginsRequest title = {};
    if (const u32 f = Child(dlg, ACT_MATRIX_CHILD_TITLE))
        MarginsMeasureFrame(f, PLACE_TITLE, &box, total, &title);
    // Drops the width gathered so far, so a long title does not widen the dialog. The width counts
    // from the grid onwards, and the gap and button column are added at the end.
    total[0] = 0;
    MarginsInsetRect(SIDE_TOP, &box, h, total);
    MarginsRequest grid = Request(MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, GRID_SIZE, GRID_SIZE);
    if (const u32 f = Child(dlg, ACT_MATRIX_CHILD_GRID))
        MarginsMeasureFrame(f, PLACE_GRID, &box, total, &grid);
    MarginsInsetRect(SIDE_LEFT, &box, h, total);
    m->result[0] = total[0] + h + BUTTON_WIDTH;
    m->result[1] = total[1] + 4 * h;
}

}  // namespace

u32 ActMatrixCellProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_cellArt, CELL_ART, SOURCE, __LINE__);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_cellArt);
            break;
        case FRAME_MSG_CREATE: {
            // Default handling runs first, then the record is stored, then the label is created.
            // SetCell needs both the record and the label to show a character.
            const u32 result = FrameDefaultProc(msg, value, out);
            *msg->instance =
                reinterpret_cast<uptr>(::new (MEM_ALLOC(sizeof(Cell), 0)) Cell{frame, 0, {0, 0}});
            FrameCreate(frame, CELL_LABEL_STYLE, ACT_MATRIX_CELL_CHILD_LABEL, CtlTextProc, 0, nullptr);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The slot is zeroed after the free, so any later message finds no record through
            // CellOf and does nothing with it.
            if (Cell* c = CellOf(msg)) {
                MemFree(c);
                *msg->instance = 0;
            }
            break;
        case ACT_MATRIX_CELL_SET_HEADER:
        case ACT_MATRIX_CELL_SET_ASKED:
            if (Cell* c = CellOf(msg))
                SetCell(
                    frame, c,
                    msg->code == ACT_MATRIX_CELL_SET_HEADER ? ACT_MATRIX_CELL_HEADER : ACT_MATRIX_CELL_ASKED,
                    value);
            return 0;
        case ACT_MATRIX_CELL_GET_STATE:
            // Without a record the output is left untouched, so the sender should set it
            // beforehand.
            if (Cell* c = CellOf(msg)) *reinterpret_cast<u32*>(out) = c->state;
            return 0;
        case ACT_MATRIX_CELL_GET_CHAR:
            if (Cell* c = CellOf(msg)) *reinterpret_cast<char16_t*>(out) = c->text[0];
            return 0;
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            const Cell* c = CellOf(msg);
            if (!c) break;
            // A plain cell gets no colour quad, only the art. Each layer is drawn only when its
            // bit is set in the mask, so a repaint of one layer leaves the other alone.
            if (c->state != ACT_MATRIX_CELL_PLAIN && (m->mask & (1u << CELL_LAYER_COLOR)))
                UiSkinQuad(
                    frame, &m->content,
                    c->state == ACT_MATRIX_CELL_HEADER ? ACT_MATRIX_HEADER_COLOR : ACT_MATRIX_ASKED_COLOR,
                    CELL_LAYER_COLOR, nullptr);
            if (m->mask & (1u << CELL_LAYER_ART))
                UiSkinCell(frame, &m->content, g_cellArt, 0, CELL_LAYER_ART, nullptr);
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 ActMatrixGridProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // Names the frame list as the base class; CreateGrid relies on it, as it fills the
            // grid with the CtlFrameList calls.
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlFrameListProc;
            break;
        case FRAME_MSG_CREATE: {
            // The base's creation has to come first, because CreateGrid adds children to the list
            // at once.
            const u32 result = FrameDefaultProc(msg, value, out);
            CreateGrid(msg->frameId, *reinterpret_cast<const uptr*>(value));
            return result;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 ActMatrixKeypadProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 keypad = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            CreateKeys(keypad);
            return result;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Translates a key's click into the keypad's own notification: clear becomes 7, any
            // other key becomes 6 with its child id as the digit. Handled clicks return here and
            // do not reach the default procedure.
            if (n->code == CTL_NOTIFY_MAIN && n->childId < KEY_COUNT) {
                if (n->childId == ACT_MATRIX_KEY_CLEAR)
                    FrameNotifyParent(keypad, 7, 0, 0);
                else
                    FrameNotifyParent(keypad, 6, n->childId, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const u32 result = FrameDefaultProc(msg, value, out);
            KeypadLayout(keypad, reinterpret_cast<const FrameLayoutMsg*>(value)->contentHeight);
            return result;
        }
        case FRAME_MSG_MEASURE: {
            const float th = FrameGetTextHeight(keypad);
            float* size = reinterpret_cast<FrameMeasure*>(value)->result;
            // The text height enters as the gaps do in KeypadLayout: three columns have two gaps
            // of half a text height, four rows have three, hence th and 1.5 th.
            size[0] = th + 96;
            size[1] = 1.5f * th + 128;
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 ActDlgMatrixProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dlg = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // On create, value points to the creation parameter, here the address of the asked
            // cells. It is read only while the children are being made and is not kept.
            CreateChildren(dlg, *reinterpret_cast<const uptr*>(value));
            return result;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(dlg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_LAYOUT: {
            const u32 result = FrameDefaultProc(msg, value, out);
            Layout(dlg, reinterpret_cast<const FrameLayoutMsg*>(value));
            return result;
        }
        case FRAME_MSG_MEASURE:
            Measure(dlg, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
