// Small controls the windows assemble: drop menu and its entries, toggle box, group header, divider, shy
// text, bullet, header and small texts, stat row and labelled edit box.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {
constexpr u32 ALL_MOUSE = 0xFFFFFFFFu;
constexpr u32 TEXT_PLAIN = 0xFFF0F0F0u;
constexpr u32 TEXT_GREY = 0xFFA0A0A0u;
constexpr u32 TEXT_HOT = 0xFFFFEAB8u;
constexpr u32 TEXT_TITLE = 0xFFB8EAFFu;  // (184, 234, 255)
// Fades start from the given opacity, not from wherever an earlier fade left it.
constexpr u32 FADE_FROM_START = 4;

// Clears the frame's mouse flags: zero is the new value and the mask covers all 32 bits. It is
// used on decorative frames and labels so that they do not take the mouse from the control around
// them.
void Transparent(u32 frame) {
    FrameSetMouseFlags(frame, 0, ALL_MOUSE);
}

// Code 9 hands over the address of the create parameter.
uptr CreateParam(uptr value) {
    // A null address and a stored zero both give 0, so callers that need a record must check the
    // result. If `value` points to a word holding the address of a record, the result is that
    // record's address, ready to be cast.
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

// Layout and measuring work in the frame's own content coordinates, so the box starts at 0, 0.
FrameRect Box(float w, float h) {
    return {0, 0, w, h};
}

// ---- Drop menu ----
constexpr u32 MENU_BUTTON = 0;
constexpr u32 MENU_LIST = 1;
constexpr u32 MENU_BUTTON_STYLE = 0x80;
constexpr u32 DIVIDER_STYLE = 0;  // style 1 would hide it
constexpr u32 LIST_ANCHORS = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP;

// Does nothing when the menu is closed, so callers need not check first. The destruction comes
// back to the menu as FRAME_NOTIFY_DESTROYED, where MenuChildNotify does the rest of the closing
// work.
void DestroyList(u32 menu) {
    if (const u32 list = FrameGetChild(menu, MENU_LIST)) FrameDestroy(list);
}

// The list frame exists just while the menu is open. It starts empty, and the owner is expected to
// add entries when it receives the opened notice, so that notice must come last: MenuAdd finds
// nothing to add to before the child exists.
void OpenList(u32 menu) {
    const u32 list = FrameCreate(menu, UI_DROPMENU_LIST_STYLE, MENU_LIST, CtlFrameListProc, 0, nullptr);
    FramePushHandler(list, UiCtlTipProc, 0);
    const FrameAnchors anchors = {LIST_ANCHORS, 0, 0, 0, 0};
    FrameSetAnchors(list, &anchors);
    FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_OPENED, 0, 0);
}

// Handles notices from the two children. The button's codes close or open the list; the list
// reports its own destruction and passes on what its entries say.
void MenuChildNotify(u32 menu, const FrameNotify* n) {
    const u32 button = FrameGetChild(menu, MENU_BUTTON);
    if (n->childId == MENU_BUTTON) {
        if (n->code == CTL_NOTIFY_MAIN) {
            DestroyList(menu);
        } else if (n->code == CTL_NOTIFY_SECOND) {
            // The press that just closed the list must not open it again.
            if (FrameGetUserData(button)) {
                FrameSendCmd66NoArg(button);
            } else {
                OpenList(menu);
            }
        }
        return;
    }
    if (n->childId != MENU_LIST) return;
    if (n->code == FRAME_NOTIFY_DESTROYED) {
        // The list's destruction can be reported when the button no longer exists, and then there
        // is nothing left to reset.
        if (!button) return;
        // Marks the button and asks for one render-begin message. UiCtlDropMenuProc clears the
        // mark and unsubscribes when it arrives, so the guard lasts no longer than the current
        // round of input.
        FrameSetUserData(button, 1);
        FrameSubscribe(menu, FRAME_MSG_RENDER_BEGIN);
        FrameSendCmd66NoArg(button);
    } else if (n->code == CTL_FRAMELIST_NOTIFY_CHILD) {
        // The notice is nested: the outer record comes from the list, and its argument points to
        // the record the entry sent. Codes other than the main one are ignored and leave the menu
        // open.
        const auto* entry = reinterpret_cast<const FrameNotify*>(n->arg);
        if (!entry || entry->code != CTL_NOTIFY_MAIN) return;
        // The value must be read before DestroyList, because the entry is a child of the list and
        // goes away with it. The owner is told last, when the menu is already closed.
        const uptr chosen = FrameGetUserData(entry->frameId);
        DestroyList(menu);
        FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_CHOSEN, chosen, 0);
    }
}

// Works while the list is open and returns 0 when it is closed or the entry could not be added.
// The item's value is kept as the entry's user data, which is what MenuChildNotify later reports
// as the choice.
u32 MenuAdd(u32 menu, const UiCtlDropMenuItem* item, bool disabled) {
    ASSERT_MSG(item, "UiCtlDropMenu: no entry");
    const u32 list = FrameGetChild(menu, MENU_LIST);
    if (!list) return 0;
    // Without its own procedure an item becomes a standard entry, and then `param` must point to a
    // UiCtlDropMenuEntryInfo, since UiCtlDropMenuEntryProc asserts on a null record.
    const u32 entry = CtlFrameListAdd(list, 0, 0, item->proc ? item->proc : UiCtlDropMenuEntryProc, item->param);
    if (!entry) return 0;
    FrameSetUserData(entry, item->value);
    if (disabled) FrameEnable(entry, 0);
    return entry;
}

// ---- Drop menu entry ----
constexpr u32 ENTRY_ICON = 0;
constexpr u32 ENTRY_TEXT = 1;
constexpr u32 ENTRY_ICON_STYLE = 0x700;
constexpr u32 ENTRY_TEXT_STYLE = 0x28200;
constexpr u32 ENTRY_TEXT_WORD = 64;
constexpr FrameInsets ENTRY_INSETS = {0, 2, 0, 2};
constexpr float ENTRY_SIDE = 2;
constexpr float ENTRY_GAP = 4;
constexpr u32 ICON_PLACE = MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_X;

// Both states are passed in instead of being read here, because the enabled and hover handlers get
// the new state in their message. Disabled wins over hover: a disabled entry under the mouse stays
// grey and its icon is not lit.
void EntryColours(u32 entry, bool enabled, bool over) {
    const u32 color = !enabled ? TEXT_GREY : over ? TEXT_HOT : TEXT_PLAIN;
    if (const u32 text = FrameGetChild(entry, ENTRY_TEXT))
        FrameSendMsg(text, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
    if (const u32 icon = FrameGetChild(entry, ENTRY_ICON)) FrameSendMsg(icon, UI_DROPMENU_ICON_HOT, over && enabled, 0);
}

// One walk serves layout and measuring, so the two cannot drift apart. With `apply` set the
// children are placed; otherwise their sizes are gathered in `total`. The box is a copy that
// shrinks on the way: a width of 100 leaves 2 to 98 after the side margins.
void EntryBoxes(u32 entry, FrameRect box, float total[2], bool apply) {
    MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &box, ENTRY_SIDE, total);
    if (const u32 icon = FrameGetChild(entry, ENTRY_ICON)) {
        if (apply) MarginsPlaceFrame(icon, ICON_PLACE, &box, nullptr);
        else MarginsMeasureFrame(icon, ICON_PLACE, &box, total, nullptr);
        // The gap belongs to the icon, so an entry without one starts its text right at the side
        // margin.
        MarginsInsetRect(MARGINS_LEFT, &box, ENTRY_GAP, total);
    }
    const u32 text = FrameGetChild(entry, ENTRY_TEXT);
    if (!text) return;
    // Placing gives the text the whole remaining box. Measuring uses the icon's flags instead of
    // the fill flags, so that the text's own size is counted rather than the room on offer.
    if (apply) MarginsPlaceFrame(text, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
    else MarginsMeasureFrame(text, ICON_PLACE, &box, total, nullptr);
}

// ---- Toggle box ----
enum : u32 {
    TOGGLE_HIGHLIGHT = 0x1,
    TOGGLE_ON = 0x2,
};
constexpr u32 TOGGLE_NO_FRAME_ART = 0x400;

// Holds the state of one toggle box: a set of flag bits and a fill colour. The pictures are not
// drawn here; OnPaint sends paint parts to its own frame, which lets a skin decide how they look.
// State changes clear the content to bring about a repaint.
class ToggleBox final : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        if (FrameTestStyle(frameId, TOGGLE_NO_FRAME_ART)) Transparent(frameId);
        // The create parameter is optional and points to a colour. The colour is copied, so the
        // caller's word need not outlive the creation; without it the fill stays 0.
        if (const uptr param = CreateParam(value)) fill = *reinterpret_cast<const u32*>(param);
    }
    void OnMouseDown(uptr value) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
        if (m->button != 0) return;
        // Flips the state before notifying, so the parent hears the new one. Starting from
        // highlight alone, flags go from 1 to 3 and the notice is "on"; the next press takes them
        // back to 1 and sends "off".
        flags ^= TOGGLE_ON;
        FrameClearContent(frameId);
        FrameNotifyParent(frameId, (flags & TOGGLE_ON) ? UI_TOGGLE_NOTIFY_ON : UI_TOGGLE_NOTIFY_OFF, 0, 0);
    }
    // Shares its bit with CTL_TOGGLE_SET_HIGHLIGHT, so a hover change overwrites a highlight set
    // by message, and the other way round.
    void OnHover(uptr value) override { Set(TOGGLE_HIGHLIGHT, value != 0); }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        // Keeps the box square by taking the smallest of the offered width, the offered height and
        // the upper limit. An offer of 40 by 20 gives 20 by 20, or less if the limit is lower.
        m->result[0] = m->result[1] = std::min({m->width, m->height, UI_TOGGLE_LARGEST});
    }
    // Paints three layers, each when its mask bit is set: 1 for the frame art, 2 for the fill, 4
    // for the hot picture. The fill colour travels as the part's extra word.
    void OnPaint(uptr value) override {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        const bool on = flags & TOGGLE_ON;
        if ((m->mask & 1) && !FrameTestStyle(frameId, TOGGLE_NO_FRAME_ART))
            FrameSendPaint(frameId, on ? UI_TOGGLE_PART_ON : UI_TOGGLE_PART_OFF, 0, &m->frame, 0, nullptr);
        if (m->mask & 2)
            FrameSendPaint(frameId, on ? UI_TOGGLE_PART_FILL_ON : UI_TOGGLE_PART_FILL_OFF, fill, &m->frame, 1, nullptr);
        // The hot picture is shown while the box is off. It needs either the highlight bit or the
        // mouse over the frame.
        if ((m->mask & 4) && !on && ((flags & TOGGLE_HIGHLIGHT) || FrameIsMouseOver(frameId)))
            FrameSendPaint(frameId, UI_TOGGLE_PART_HOT, 0, &m->frame, 2, nullptr);
    }
    // Sets or clears one bit and repaints when something changed. It does not notify the parent,
    // so switching the box by CTL_TOGGLE_SET_ON is silent, unlike a mouse press.
    void Set(u32 bit, bool set) {
        const u32 next = set ? (flags | bit) : (flags & ~bit);
        if (next == flags) return;
        flags = next;
        FrameClearContent(frameId);
    }
    void SetFill(u32 color) {
        if (color == fill) return;
        fill = color;
        FrameClearContent(frameId);
    }

private:
    u32 flags = 0;
    u32 fill = 0;
};

// ---- Group header ----
constexpr u32 HEADER_BUTTON = 0;
constexpr u32 HEADER_TITLE = 1;
constexpr u32 HEADER_TITLE_STYLE = 0x28000;
constexpr u32 TITLE_HOVER = 0xFFDFF5FFu;  // (223, 245, 255)
constexpr u32 TITLE_STYLE_WORD = 16;
constexpr u32 TITLE_TEXT_STYLE = 8;
constexpr u32 HEADER_CLOSED_STYLE = 0x400;
constexpr u32 HEADER_TITLE_INERT = 0x800;

// Joins an expand button and a title into one header. It keeps no open flag of its own: the
// button's checked state is the truth, and the messages that read or set the open state go
// straight to the button.
class GroupHeader final : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        // The create parameter is the title string itself, or null when none was given.
        const auto* title = reinterpret_cast<const char16_t*>(CreateParam(value));
        FrameCreate(frameId, 0, HEADER_BUTTON, UiCtlBtnExpandProc, 0, u"CheckOpen");
        const u32 t = FrameCreate(frameId, HEADER_TITLE_STYLE, HEADER_TITLE, CtlTextBtnProc,
                                  reinterpret_cast<uptr>(title), u"TxtName");
        FrameSendMsg(t, CTL_TEXTBTN_SET_COLOR, reinterpret_cast<uptr>(&TEXT_TITLE), 0);
        FrameSendMsg(t, CTL_TEXTBTN_SET_HOVER_COLOR, reinterpret_cast<uptr>(&TITLE_HOVER), 0);
        FrameSendMsg(t, CTL_TEXTBTN_SET_STYLE_WORD, reinterpret_cast<uptr>(&TITLE_STYLE_WORD), 0);
        FrameSetTextStyle(t, TITLE_TEXT_STYLE);
        // An inert title takes no mouse input, so clicking it does not open or close the group;
        // the button still does.
        if (FrameTestStyle(frameId, HEADER_TITLE_INERT)) Transparent(t);
        // The form is applied once both named children exist. The closed style comes after it, so
        // hiding the button has the last word.
        FrameApplyForm(frameId, UI_FORM_GROUP_HEADER);
        if (FrameTestStyle(frameId, HEADER_CLOSED_STYLE)) {
            FrameShow(FrameGetChild(frameId, HEADER_BUTTON), 0);
            FrameEnable(t, 0);
        }
    }
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == HEADER_BUTTON && (n->code == CTL_NOTIFY_SECOND || n->code == CTL_NOTIFY_THIRD)) {
            // The button's second and third codes become one notice with an argument: 1 for the
            // second code, 0 for the third.
            FrameNotifyParent(frameId, UI_GROUPHEADER_NOTIFY_OPEN, n->code == CTL_NOTIFY_SECOND, 0);
        } else if (n->childId == HEADER_TITLE && n->code == CTL_NOTIFY_THIRD) {
            FrameNotifyParent(frameId, UI_GROUPHEADER_NOTIFY_TITLE, n->arg, 0);
        } else if (n->childId == HEADER_TITLE && n->code == FRAME_NOTIFY_CLICKED) {
            // The title's click reaches the header as the frame system's own notification (its argument is the
            // mouse record): the primary button opens or closes the group.
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(n->arg);
            // Activates the button instead of notifying the parent directly, so a click on the
            // title takes the same path as a click on the button and the checked state stays in
            // step. A missing mouse record or another button is ignored.
            if (m && m->button == 0) FrameSendMsg(FrameGetChild(frameId, HEADER_BUTTON), CTL_BTN_ACTIVATE, 0, 0);
        }
    }
};

// ---- Divider ----
constexpr float DIVIDER_BAR_PIXELS = 12;
constexpr float DIVIDER_LINE_PIXELS = 1;
constexpr float DIVIDER_SIDE_PIXELS = 3;
constexpr float DIVIDER_TOP_PIXELS = 4;
constexpr u32 ART_DIVIDER_BAR = 294789;
constexpr float DIVIDER_BAR_TEXTURE[2] = {32, 16};
constexpr float DIVIDER_BAR_BORDERS[4] = {5, 0, 5, 0};
constexpr float DIVIDER_BAR_LEFT = 7;
constexpr float DIVIDER_BAR_RIGHT = 8;
constexpr u32 ART_DIVIDER_THIN = 329728;
constexpr u32 ART_DIVIDER_LINE = 143760;
// A 32 x 1 line in a texture of 32 x 4 cells.
constexpr float DIVIDER_LINE_TEXTURE[2] = {32, 4};
constexpr float DIVIDER_LINE_SOURCE[2] = {32, 1};

// The bar style is tested first and ignores the line styles. The other styles share one image call
// and differ in the art and in whether the line is turned.
void PaintDivider(const FrameMsg* msg, const FrameRepaintedMsg* m) {
    if (!(m->mask & 1)) return;
    const u32 frame = msg->frameId;
    if (msg->style & UI_DIVIDER_STYLE_BAR) {
        // The bar art reaches beyond the frame, by 7 on the left and 8 on the right: a frame from
        // 0 to 100 is painted from -7 to 108.
        const FrameRect r = {m->frame.left - DIVIDER_BAR_LEFT, m->frame.bottom, m->frame.right + DIVIDER_BAR_RIGHT,
                             m->frame.top};
        UiSkinNineSliceBorders(frame, &r, ART_DIVIDER_BAR, DIVIDER_BAR_TEXTURE, DIVIDER_BAR_BORDERS, 0);
        return;
    }
    const u32 art = (msg->style & UI_DIVIDER_STYLE_THIN_ART) ? ART_DIVIDER_THIN : ART_DIVIDER_LINE;
    const float origin[2] = {0, 0};
    HandleRecord* model = nullptr;
    const bool turned = msg->style & UI_DIVIDER_STYLE_VERTICAL;
    // The model is requested just for a vertical line, which has to be turned after it is made.
    // Asking for it hands this function a handle that it must close; a horizontal line leaves
    // `model` null and skips both steps.
    UiSkinImage(frame, &m->frame, art, DIVIDER_LINE_TEXTURE[0], DIVIDER_LINE_TEXTURE[1], origin, DIVIDER_LINE_SOURCE,
                7, 0, 0, turned ? &model : nullptr);
    if (model) {
        CtlProgressTurnBack(model);
        HandleClose(model);
    }
}

// ---- Shy text ----
constexpr float SHY_FADED = 0.2f;
constexpr float SHY_OUT_SECONDS = 0.2f;
constexpr float SHY_IN_SECONDS = 0.6f;
// Stands for "no sibling watched". It must be excluded before the number is converted to an
// unsigned child id.
constexpr i32 SHY_NONE = -1;

// Per-frame state, allocated when the text is created and freed when it is destroyed. The sibling
// is remembered by child id, not by frame id.
struct ShyText {
    u32 frame;
    i32 watched;
};

// Tells whether a hover frame belongs to the watched sibling's tree. The sibling is looked up on
// each call, so it may be created later or disappear; a missing sibling, no hover frame or
// SHY_NONE gives false.
bool OverWatched(u32 frame, i32 watched, u32 hover) {
    if (watched == SHY_NONE || !hover) return false;
    const u32 sibling = FrameGetChild(FrameGetParent(frame), static_cast<u32>(watched));
    return sibling && FrameIsDescendant(sibling, hover);
}

// Fades from 1.0 to 0.2 in 0.2 seconds when the mouse arrives, and back in 0.6 seconds when it
// leaves. Since the start opacity is fixed, calling this without a real change would make the text
// jump, so both callers compare the old and new state first.
void ShyFade(u32 frame, bool over) {
    if (over) FrameFade(frame, FADE_FROM_START, 1.0f, SHY_FADED, SHY_OUT_SECONDS);
    else FrameFade(frame, FADE_FROM_START, SHY_FADED, 1.0f, SHY_IN_SECONDS);
}

// ---- Bullet ----
constexpr UiSkinListSpec BULLET_LIST = {108147, {13, 13}, {32, 16}, 2, {0, 7, 26}};
constexpr FrameInsets BULLET_INSETS = {0, 0, 2, 0};
constexpr float BULLET_SIZE = 10;
// One image list shared by the bullets. UiCtlBulletProc creates it on registration and closes it
// on unregistration.
UiSkinList g_bullet = {};

// ---- Texts ----
constexpr u32 HEADER_TEXT_STYLE = 8;
constexpr u32 SMALL_TEXT_STYLE = 3;
constexpr u32 HEADER_SPACED = 0x8000;

// ---- Stat row ----
constexpr u32 STAT_LABEL = 0;
constexpr u32 STAT_VALUE = 1;
constexpr u32 STAT_LABEL_STYLE = 0x20300;
constexpr u32 STAT_VALUE_CLASS_STYLE = 0x29000;
constexpr u32 STAT_VALUE_WORD = 64;
constexpr FrameInsets STAT_INSETS = {0, 2, 0, 2};
constexpr float STAT_GAP = 5;
constexpr float STAT_VALUE_WIDTH = 23;
constexpr float STAT_VALUE_TOP_LESS = 2;
constexpr u32 TEXT_NUMBER = 4;
constexpr u32 TEXT_NEGATIVE = 5;

// ---- Labelled edit ----
constexpr u32 LABELEDIT_EDIT = 0;
constexpr u32 LABELEDIT_LABEL = 1;
constexpr u32 LABELEDIT_EDIT_STYLE = 0x300;
constexpr u32 LABELEDIT_FORMAT = 16;

// Puts the label on the left and gives the edit box the remaining width. Both children are
// measured against the full area, and the edit box keeps its own measured height instead of
// stretching to the one offered.
void LabelEditLayout(u32 frame, float width, float height) {
    const u32 edit = FrameGetChild(frame, LABELEDIT_EDIT), label = FrameGetChild(frame, LABELEDIT_LABEL);
    float labelSize[2] = {0, 0}, editSize[2] = {0, 0};
    const float offered[2] = {width, height};
    FrameCalcSize(labelSize, label, offered);
    FrameCalcSize(editSize, edit, offered);
    // Centres the label on the edit box: heights of 12 and 20 put the label at 4.
    const float labelPos[2] = {0, (editSize[1] - labelSize[1]) / 2};
    FrameSetRect(label, labelPos, labelSize);
    const float x = labelSize[0] + FrameGetTextHeight(frame) / 2;
    // The gap is half a text height. With a label 60 wide, text 14 high and a width of 200, the
    // edit box starts at 67 and is 133 wide. The lower bound of 0 stops a long label from
    // producing a negative width.
    const float editPos[2] = {x, 0}, editRect[2] = {std::max(width - x, 0.0f), editSize[1]};
    FrameSetRect(edit, editPos, editRect);
}
}  // namespace

// ---- Drop menu ----------------------------------------------------------------------------------------------

u32 UiCtlDropMenuProc(const FrameMsg* msg, uptr value, uptr out) {
    // The button child lives as long as the menu, while the list child comes and goes with opening
    // and closing. Messages that touch entries therefore look the list up first and do nothing
    // when the menu is closed.
    const u32 menu = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* p = reinterpret_cast<const UiCtlDropMenuParam*>(CreateParam(value));
            ASSERT_MSG(p && p->buttonProc, "UiCtlDropMenu: no button");
            FrameCreate(menu, MENU_BUTTON_STYLE, MENU_BUTTON, p->buttonProc, p->buttonParam, nullptr);
            break;
        }
        case FRAME_MSG_ENABLED:
            // The list is closed before the button is disabled, so a disabled menu is not left
            // with open entries.
            if (!value) DestroyList(menu);
            if (const u32 button = FrameGetChild(menu, MENU_BUTTON)) FrameEnable(button, value != 0);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            MenuChildNotify(menu, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_MEASURE:
            // The menu takes its size from child 0, so MENU_BUTTON must keep that id. The open
            // list does not count towards the size.
            FrameMeasureAsChild0(msg, value);
            break;
        case FRAME_MSG_RENDER_BEGIN:
            // Ends the guard set in MenuChildNotify: from here on a press may open the list again.
            // Unsubscribing makes this a single-shot message for each closing.
            if (const u32 button = FrameGetChild(menu, MENU_BUTTON)) FrameSetUserData(button, 0);
            FrameUnsubscribe(menu, FRAME_MSG_RENDER_BEGIN);
            break;
        case CTL_DROPMENU_ADD:
        case CTL_DROPMENU_ADD_DISABLED:
            MenuAdd(menu, reinterpret_cast<const UiCtlDropMenuItem*>(value), msg->code == CTL_DROPMENU_ADD_DISABLED);
            return 0;
        case CTL_DROPMENU_ADD_DIVIDER: {
            const u32 list = FrameGetChild(menu, MENU_LIST);
            const auto proc = reinterpret_cast<FrameProc>(value);
            // `value` may name a procedure for the divider; null selects UiCtlDividerProc. With
            // the menu closed no divider is made, and the caller gets 0 if it asked for an answer.
            const u32 divider = list ? CtlFrameListAdd(list, DIVIDER_STYLE, 0, proc ? proc : UiCtlDividerProc, 0) : 0;
            if (out) *reinterpret_cast<u32*>(out) = divider;
            return 0;
        }
        case CTL_DROPMENU_GET_BUTTON:
            if (out) *reinterpret_cast<u32*>(out) = FrameGetChild(menu, MENU_BUTTON);
            return 0;
        case CTL_DROPMENU_CLEAR:
            if (const u32 list = FrameGetChild(menu, MENU_LIST)) {
                // Empties the list but keeps it open, then repeats the opened notice so that the
                // owner fills it again just as it did the first time.
                FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
                FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_OPENED, 0, 0);
            }
            return 0;
        case CTL_DROPMENU_SET_BUTTON:
            if (const u32 button = FrameGetChild(menu, MENU_BUTTON)) FrameSendMsg(button, 65, value, 0);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The standard menu line: an optional icon, a text and a selection frame under the mouse. It
// reports a choice to its parent as CTL_NOTIFY_MAIN, the code MenuChildNotify looks for in the
// nested record.
u32 UiCtlDropMenuEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 entry = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* info = reinterpret_cast<const UiCtlDropMenuEntryInfo*>(CreateParam(value));
            ASSERT_MSG(info, "UiCtlDropMenuEntry: no entry record");
            // Without an icon procedure the icon child is not created. EntryColours and EntryBoxes
            // look the child up and skip it when it is missing.
            if (info->iconProc) FrameCreate(entry, ENTRY_ICON_STYLE, ENTRY_ICON, info->iconProc, info->iconParam, nullptr);
            const u32 text =
                FrameCreate(entry, ENTRY_TEXT_STYLE, ENTRY_TEXT, CtlTextProc, reinterpret_cast<uptr>(info->text), nullptr);
            FrameSendMsg(text, CTL_TEXT_SET_STYLE_WORD, ENTRY_TEXT_WORD, 0);
            EntryColours(entry, FrameIsEnabled(entry), false);
            break;
        }
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (m->mask & 1) UiArtDrawSelectionFrame(entry, &m->frame, 0, 0, FrameIsMouseOver(entry), nullptr);
            break;
        }
        case FRAME_MSG_ENABLED:
            // Takes the enabled state from the message, and hover from the frame. The hover case
            // below does the reverse, so in both the changing state comes from the message itself.
            EntryColours(entry, value != 0, FrameIsMouseOver(entry));
            break;
        case FRAME_MSG_HOVER:
            EntryColours(entry, FrameIsEnabled(entry), value != 0);
            // The selection frame is painted according to hover, so its content has to be dropped;
            // the text and icon were already updated through their own messages.
            FrameClearContentLayers(entry, 1);
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = ENTRY_INSETS;
            return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            // Only the frame that took the press gets its release.
            if (m->button == 0 && m->over) FrameNotifyParent(entry, CTL_NOTIFY_MAIN, 0, 0);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            // The walk needs somewhere to add up sizes, but layout has no use for the sum. The
            // measure case runs the same walk and returns it.
            float total[2] = {0, 0};
            EntryBoxes(entry, Box(l->contentWidth, l->contentHeight), total, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            float total[2] = {0, 0};
            EntryBoxes(entry, Box(m->width, m->height), total, false);
            m->result[0] = total[0];
            m->result[1] = total[1];
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Toggle box and group header ----------------------------------------------------------------------------

u32 UiCtlToggleBoxProc(const FrameMsg* msg, uptr value, uptr out) {
    // Messages of the toggle box itself are answered on the instance, and the rest go to
    // UiCtlInstance, which connects them to ToggleBox's methods.
    switch (msg->code) {
        case CTL_TOGGLE_SET_HIGHLIGHT:
            UiCtlInstanceGet<ToggleBox>(msg)->Set(TOGGLE_HIGHLIGHT, value != 0);
            return 0;
        case CTL_TOGGLE_SET_FILL:
            // The colour arrives by address, not as the value itself, so a null is caught here.
            // SetFill copies it and repaints if it differs.
            ASSERT_MSG(value, "UiCtlToggleBox: no colour");
            UiCtlInstanceGet<ToggleBox>(msg)->SetFill(*reinterpret_cast<const u32*>(value));
            return 0;
        case CTL_TOGGLE_SET_ON:
            UiCtlInstanceGet<ToggleBox>(msg)->Set(TOGGLE_ON, value != 0);
            return 0;
        default:
            return UiCtlInstance<ToggleBox>(msg, value, out);
    }
}

// The messages below read and write the two children directly. The rest are handed to GroupHeader
// through UiCtlInstance.
u32 UiCtlGroupHeaderProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case CTL_GROUPHEADER_IS_OPEN:
            ASSERT_MSG(out, "UiCtlGroupHeader: no answer word");
            *reinterpret_cast<u32*>(out) = CtlBtnIsChecked(FrameGetChild(frame, HEADER_BUTTON));
            return 0;
        case CTL_GROUPHEADER_GET_TITLE: {
            ASSERT_MSG(out, "UiCtlGroupHeader: no answer array");
            auto* text = reinterpret_cast<Array<char16_t>*>(out);
            const u32 title = FrameGetChild(frame, HEADER_TITLE);
            // Makes room for the closing zero, so a title of 5 characters gives an array of 6. The
            // array is resized before its data pointer is taken, because resizing may move the
            // storage.
            const u32 length = CtlTextBtnGetLength(title) + 1;
            text->SetCount(length, true);
            CtlTextBtnGetText(title, text->Data(), length);
            return 0;
        }
        case CTL_GROUPHEADER_SET_OPEN:
            CtlBtnSetChecked(FrameGetChild(frame, HEADER_BUTTON), value != 0);
            return 0;
        case CTL_GROUPHEADER_SET_TITLE:
            ASSERT_MSG(value, "UiCtlGroupHeader: no title");
            CtlTextBtnSetText(FrameGetChild(frame, HEADER_TITLE), reinterpret_cast<const char16_t*>(value));
            return 0;
        default:
            return UiCtlInstance<GroupHeader>(msg, value, out);
    }
}

// ---- Divider, shy text, bullet, texts ----------------------------------------------------------------------

u32 UiCtlDividerProc(const FrameMsg* msg, uptr value, uptr out) {
    const float pixel = FrameGetPixelSize();
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Transparent(msg->frameId);
            break;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            const float thick = pixel * ((msg->style & UI_DIVIDER_STYLE_BAR) ? DIVIDER_BAR_PIXELS : DIVIDER_LINE_PIXELS);
            const bool vertical = msg->style & UI_DIVIDER_STYLE_VERTICAL;
            // The thickness goes on one axis and the offered size is taken over on the other, so
            // the divider spans the room it is given.
            m->result[0] = vertical ? thick : m->width;
            m->result[1] = vertical ? m->height : thick;
            return 0;
        }
        case FRAME_MSG_INSETS: {
            FrameInsets r = {0, 0, 0, 0};
            // The bar is tested first and keeps zero insets. A vertical line gets 3 pixels on
            // either side; a horizontal one gets 3 below and 4 above.
            if (msg->style & UI_DIVIDER_STYLE_BAR) {
            } else if (msg->style & UI_DIVIDER_STYLE_VERTICAL) {
                r.left = r.right = DIVIDER_SIDE_PIXELS * pixel;
            } else {
                r.bottom = DIVIDER_SIDE_PIXELS * pixel;
                r.top = DIVIDER_TOP_PIXELS * pixel;
            }
            *reinterpret_cast<FrameInsets*>(out) = r;
            return 0;
        }
        case FRAME_MSG_REPAINTED:
            PaintDivider(msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// A text that fades out of the way while the mouse is over a chosen sibling. The state hangs on
// the frame's instance word: creation fills it and destruction frees it and sets it back to zero.
u32 UiCtlTextShyProc(const FrameMsg* msg, uptr value, uptr out) {
    // The instance word may be absent or still zero, as before creation, so `shy` can be null
    // here. The cases that use its fields need a created frame.
    auto* shy = reinterpret_cast<ShyText*>(msg->instance ? *msg->instance : 0);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlTextProc;
            break;
        case FRAME_MSG_CREATE:
            shy = new (MemAlloc(sizeof(ShyText), 0, "UiCtlTextShy", __LINE__)) ShyText{msg->frameId, SHY_NONE};
            *msg->instance = reinterpret_cast<uptr>(shy);
            // The text must react to the mouse being over another frame, which its own hover
            // message would not tell it, so it subscribes to changes of the hovered frame.
            FrameSubscribe(msg->frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
            break;
        case FRAME_MSG_DESTROY:
            MemFree(shy);
            *msg->instance = 0;
            break;
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const auto* m = reinterpret_cast<const FrameMouseOver*>(value);
            const bool now = OverWatched(shy->frame, shy->watched, m->hover);
            // Fades when the mouse crosses the sibling's border. Moving between two frames inside
            // the sibling gives the same answer for both and leaves a running fade alone.
            if (now != OverWatched(shy->frame, shy->watched, m->previous)) ShyFade(shy->frame, now);
            break;
        }
        case CTL_TEXTSHY_SET_WATCHED: {
            const i32 watched = static_cast<i32>(value);
            const u32 hover = FrameGetMouseOverFrame();
            const bool now = OverWatched(shy->frame, watched, hover);
            // Changing the watched sibling can change the state with the mouse standing still. The
            // old id is still needed for this comparison, so it is replaced afterwards. A value of
            // -1 stops the watching and brings a faded text back.
            if (now != OverWatched(shy->frame, shy->watched, hover)) ShyFade(shy->frame, now);
            shy->watched = watched;
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// A small two-cell image built on the image list control. It starts on cell 0, the "on" picture.
u32 UiCtlBulletProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlImageListProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_bullet, BULLET_LIST, nullptr, 0);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_bullet);
            break;
        case FRAME_MSG_CREATED: {
            // The default handling runs first so that the base control is set up before it is
            // given an image; its result is kept and returned.
            const u32 result = FrameDefaultProc(msg, value, out);
            CtlImageListSetImage(msg->frameId, g_bullet.list, 0);
            return result;
        }
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = BULLET_INSETS;
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // The size is fixed and ignores the room offered.
            m->result[0] = m->result[1] = BULLET_SIZE;
            return 0;
        }
        case CTL_BULLET_SET_ON:
            // The cells are in the reverse order of the flag: on shows cell 0, off shows cell 1.
            FrameSendMsg(msg->frameId, CTL_IMAGELIST_SET_CELL, value ? 0 : 1, 0);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// A plain text control with a header style and, on request, space above and below.
u32 UiCtlHeaderTextProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlTextProc;
            break;
        case FRAME_MSG_CREATE: {
            // The style is set on a text control that has finished its own creation, so the
            // default handling has to come first. UiCtlSmallTextProc relies on the same order.
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSetTextStyle(msg->frameId, HEADER_TEXT_STYLE);
            return result;
        }
        case FRAME_MSG_INSETS: {
            // The spaced style adds half a text height above and below, so text 14 high gets 7 on
            // both edges. Without the style the insets are zero.
            const float half = (msg->style & HEADER_SPACED) ? FrameGetTextHeight(msg->frameId) / 2 : 0;
            *reinterpret_cast<FrameInsets*>(out) = {0, half, 0, half};
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Differs from the plain text control in its text style alone; the rest is left to the base.
u32 UiCtlSmallTextProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlTextProc;
            break;
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSetTextStyle(msg->frameId, SMALL_TEXT_STYLE);
            return result;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Stat row -----------------------------------------------------------------------------------------------

u32 UiCtlStatProc(const FrameMsg* msg, uptr value, uptr out) {
    // A row with a label on the left and a framed value on the right. Both children take no mouse
    // input, so the row itself receives it.
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 label = FrameCreate(frame, STAT_LABEL_STYLE, STAT_LABEL, CtlTextProc, 0, nullptr);
            FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&TEXT_TITLE), 0);
            Transparent(label);
            Transparent(FrameCreate(frame, 0, STAT_VALUE, UiCtlStatValueProc, 0, nullptr));
            break;
        }
        case CTL_STAT_SET_LABEL:
        case CTL_STAT_SET_VALUE:
            ASSERT_MSG(value, "UiCtlStat: no text");
            CtlTextSetText(FrameGetChild(frame, msg->code == CTL_STAT_SET_LABEL ? STAT_LABEL : STAT_VALUE),
                           reinterpret_cast<const char16_t*>(value));
            return 0;
        case CTL_STAT_SET_NUMBER: {
            const i32 number = static_cast<i32>(value);
            // Negating in unsigned arithmetic avoids the signed overflow that the lowest number
            // would cause: -5 gives 5, and -2147483648 gives 2147483648. The sign is not lost,
            // because negative numbers use a different text id.
            const u32 magnitude = number < 0 ? 0u - static_cast<u32>(number) : static_cast<u32>(number);
            CtlTextSetText(FrameGetChild(frame, STAT_VALUE),
                           TextMakeArgs(number < 0 ? TEXT_NEGATIVE : TEXT_NUMBER, TEXT_ARG_NUM1, magnitude, TEXT_ARG_END));
            return 0;
        }
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = STAT_INSETS;
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            FrameRect box = Box(l->contentWidth, l->contentHeight);
            // The value is placed first and takes its width off the right side of the box; the
            // label then gets what is left. Swapping the two calls would let the label use the
            // value's room.
            MarginsPlaceFrame(FrameGetChild(frame, STAT_VALUE), MARGINS_RIGHT | MARGINS_CENTER | MARGINS_CONSUME_X, &box,
                              nullptr);
            MarginsPlaceFrame(FrameGetChild(frame, STAT_LABEL), MARGINS_LEFT | MARGINS_CENTER, &box, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            FrameRect box = Box(m->width, m->height);
            float total[2] = {0, 0};
            MarginsMeasureFrame(FrameGetChild(frame, STAT_VALUE), MARGINS_RIGHT | MARGINS_CENTER | MARGINS_CONSUME_X,
                                &box, total, nullptr);
            // Measuring follows the same order as layout and adds the gap, so the row asks for
            // enough width to keep label and value apart. Layout needs no gap, since it puts them
            // at opposite edges.
            MarginsInsetRect(MARGINS_RIGHT, &box, STAT_GAP, total);
            MarginsMeasureFrame(FrameGetChild(frame, STAT_LABEL), MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_X,
                                &box, total, nullptr);
            m->result[0] = total[0];
            m->result[1] = total[1];
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// A text control that wears the standard framed background. Painting and insets are borrowed from
// UiCtlBackgroundProc, while the text itself stays with the base control.
u32 UiCtlStatValueProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            // The base is named here and the class style bits are added with OR, so bits given at
            // creation survive.
            q->base = CtlTextProc;
            *q->style |= STAT_VALUE_CLASS_STYLE;
            break;
        }
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSendMsg(msg->frameId, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&TEXT_PLAIN), 0);
            FrameSendMsg(msg->frameId, CTL_TEXT_SET_STYLE_WORD, STAT_VALUE_WORD, 0);
            return result;
        }
        // The framed background, drawn as its hook would be, with a lower top.
        case FRAME_MSG_REPAINTED:
            return UiCtlBackgroundProc(msg, value, out);
        case FRAME_MSG_INSETS: {
            // The background procedure writes the insets first and the top is reduced by 2
            // afterwards. In the other order the change would be overwritten.
            const u32 result = UiCtlBackgroundProc(msg, value, out);
            reinterpret_cast<FrameInsets*>(out)->top -= STAT_VALUE_TOP_LESS;
            return result;
        }
        case FRAME_MSG_MEASURE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // Sets a lower bound on the width, so short values in several rows get frames of equal
            // width: a text of 15 is widened to 23, one of 40 stays 40.
            m->result[0] = std::max(m->result[0], STAT_VALUE_WIDTH);
            return result;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Labelled edit box ----------------------------------------------------------------------------------------

u32 UiCtlLabelEditProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    // Hands the whole range of edit messages to the inner edit box and returns its answer, so
    // callers can treat this control as an edit box. It relies on the range from
    // CTL_EDIT_GET_FLAGS to CTL_EDIT_GET_PROCS holding nothing but edit messages.
    if (msg->code >= CTL_EDIT_GET_FLAGS && msg->code <= CTL_EDIT_GET_PROCS)
        return FrameSendMsg(FrameGetChild(frame, LABELEDIT_EDIT), msg->code, value, out);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* p = reinterpret_cast<const UiCtlLabelEditParam*>(CreateParam(value));
            ASSERT_MSG(p, "UiCtlLabelEdit: no create record");
            // The caller's style bits are combined with the ones this control needs, so
            // `editStyle` can add to them but not remove them.
            FrameCreate(frame, p->editStyle | LABELEDIT_EDIT_STYLE, LABELEDIT_EDIT, UiCtlEditProc, 0, nullptr);
            const u32 label =
                FrameCreate(frame, 0, LABELEDIT_LABEL, CtlTextMlProc, reinterpret_cast<uptr>(p->label), nullptr);
            CtlTextMlSetFormat(label, LABELEDIT_FORMAT);
            Transparent(label);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Counterpart of the forwarding above: the edit box's own notices are repeated to the
            // parent as if this control had sent them. Notices from the label and other codes stop
            // here.
            if (n->childId == LABELEDIT_EDIT && n->code >= CTL_EDIT_NOTIFY_CHANGED && n->code <= CTL_EDIT_NOTIFY_TAB)
                FrameNotifyParent(frame, n->code, n->arg, n->data);
            break;
        }
        case CTL_LABELEDIT_GET_LABEL_SIZE:
            ASSERT_MSG(out, "UiCtlLabelEdit: no answer");
            // Reports the size the label has at present, as set by the last layout, and does not
            // measure it again.
            FrameGetGeometry(FrameGetChild(frame, LABELEDIT_LABEL), nullptr, reinterpret_cast<float*>(out), nullptr,
                             nullptr);
            return 0;
        case CTL_LABELEDIT_SET_LABEL_COLOR:
            ASSERT_MSG(value, "UiCtlLabelEdit: no colour");
            CtlTextMlSetColor3(FrameGetChild(frame, LABELEDIT_LABEL), *reinterpret_cast<const u32*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            LabelEditLayout(frame, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            float a[2] = {0, 0}, b[2] = {0, 0};
            const float offered[2] = {m->width, m->height};
            FrameCalcSize(a, FrameGetChild(frame, LABELEDIT_EDIT), offered);
            FrameCalcSize(b, FrameGetChild(frame, LABELEDIT_LABEL), offered);
            // Claims the full offered width, because the edit box stretches to fill what the label
            // leaves. The height is the taller child's: 20 and 14 give 20.
            m->result[0] = m->width;
            m->result[1] = std::max(a[1], b[1]);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
