// The message box: an optional icon, a scrolling message, an optional check box and a row of buttons
// chosen by style. It keeps no instance: its state is its children and its style.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/Evt.h"

namespace {

constexpr u32 DIALOG_STYLE_BITS = 0x30;
constexpr u32 VIEW_STYLE = 0x8300;
constexpr u32 CHECK_STYLE = 0x2300;
// Buttons: at least 4.5 times as wide as high, no check mark, the frame bits, and their keys.
constexpr u32 BUTTON_STYLE = 0x88300;
constexpr u32 KEY_ENTER_STYLE = CTL_BTN_STYLE_DEFAULT;
constexpr u32 KEY_ESCAPE_STYLE = CTL_BTN_STYLE_ESCAPE;

constexpr float BUTTON_MIN_WIDTH = 120;
constexpr float ICON_SIZE = 56;
constexpr float ICON_GAP = 10;
constexpr float ICON_RIGHT_MARGIN = 20;
constexpr float CHECK_GAP = 10;
constexpr float GAP_WITH_CHECK = 16;
constexpr float GAP_WITHOUT_CHECK = 14;
constexpr float TOP_MARGIN = 10;
constexpr float BASE_WIDTH = 360;
constexpr float WIDE_BASE_WIDTH = 560;
constexpr float ICON_COLUMN_WIDTH = 40;
constexpr float LEAST_WIDTH = 330;
constexpr float LEAST_HEIGHT = 130;

// PushHooks walks the ids from CHILD_CANCEL to CHILD_YES as one range, 2 to 6, so the values must
// stay contiguous. CHILD_CHECK lies inside that range, so the check box gets the button hook too.
enum : u32 {
    CHILD_ICON = 0,
    CHILD_VIEW = 1,
    CHILD_CANCEL = 2,
    CHILD_CHECK = 3,
    CHILD_NO = 4,
    CHILD_OK = 5,
    CHILD_YES = 6,
};
// Any one of these bits makes Create add the icon child; IconCell then picks the cell.
constexpr u32 ICON_STYLES = DLG_MSG_STYLE_ICON_CELL_2 | DLG_MSG_STYLE_ICON_CELL_1 | DLG_MSG_STYLE_ICON_CELL_0;
// The button row from right to left.
constexpr u32 ROW_ORDER[] = {CHILD_CANCEL, CHILD_OK, CHILD_NO, CHILD_YES};

// A handle of this module's own, shared by every message box. It is null until DlgMsgSetIcons runs
// and again after shutdown.
HandleRecord* g_icons = nullptr;

// The pointer is cleared after the close because DlgMsgSetIcons closes whatever it still finds
// here.
void OnShutdown(EvtDispatchState*, const void*) {
    HandleCloseSafe(g_icons);
    g_icons = nullptr;
}

void Button(u32 dialog, u32 childId, u32 keys) {
    FrameCreate(dialog, BUTTON_STYLE | keys, childId, CtlBtnProc, 0, nullptr);
}

// The order of the tests settles mixed styles. OK with Cancel wins over Yes/No, and Yes/No without
// Cancel wins over OK. Each branch hands out both the Enter and the Escape style once, so no two
// buttons of a box compete for them.
void MakeButtons(u32 dialog, u32 style) {
    const bool cancel = style & DLG_MSG_STYLE_CANCEL;
    const bool ok = style & DLG_MSG_STYLE_OK;
    // The whole mask has to be set; part of it does not count as Yes/No.
    const bool yesNo = (style & DLG_MSG_STYLE_YES_NO) == DLG_MSG_STYLE_YES_NO;
    if (ok && cancel) {
        Button(dialog, CHILD_OK, KEY_ENTER_STYLE);
        Button(dialog, CHILD_CANCEL, KEY_ESCAPE_STYLE);
    } else if (yesNo && cancel) {
        Button(dialog, CHILD_YES, KEY_ENTER_STYLE);
        // No carries no key here because Cancel takes Escape. Without a Cancel button, No takes it
        // instead.
        Button(dialog, CHILD_NO, 0);
        Button(dialog, CHILD_CANCEL, KEY_ESCAPE_STYLE);
    } else if (yesNo) {
        Button(dialog, CHILD_YES, KEY_ENTER_STYLE);
        Button(dialog, CHILD_NO, KEY_ESCAPE_STYLE);
    } else if (ok) {
        Button(dialog, CHILD_OK, KEY_ENTER_STYLE | KEY_ESCAPE_STYLE);
    } else {
        // This branch also takes a style that names no button at all, so such a box still gets a
        // Cancel button to close it.
        Button(dialog, CHILD_CANCEL, KEY_ENTER_STYLE | KEY_ESCAPE_STYLE);
    }
}

// Cell 2 wins over cell 0, and cell 1 is what remains. A style with the bits for 0 and 1 therefore
// yields 0.
u32 IconCell(u32 style) {
    if (style & DLG_MSG_STYLE_ICON_CELL_2) return 2;
    if (style & DLG_MSG_STYLE_ICON_CELL_0) return 0;
    return 1;
}

// Without a list the icon child stays in place but gets no picture here; CTL_MSGDLG_SET_ICON can
// supply one later.
void SetIconFromList(u32 icon, u32 style) {
    if (!g_icons) return;
    CtlImgImage image = {};
    const u32 cell = IconCell(style);
    FrameImageListGetCellSize(g_icons, image.natural);
    image.material = FrameImageListGetMaterial(g_icons, cell, image.texScale, image.texOffset);
    FrameSendMsg(icon, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
    // The material is closed only after the message has returned, since the image sent to the icon
    // refers to it.
    HandleCloseSafe(image.material);
}

// The creation value is the address of a word that holds the text pointer, hence the two steps to
// reach it. A null text is allowed and leaves the message unset.
void Create(const FrameMsg* msg, uptr value) {
    const u32 dialog = msg->frameId, style = msg->style;
    const auto* coded = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    u32 icon = 0;
    if (style & ICON_STYLES) icon = FrameCreate(dialog, 0, CHILD_ICON, CtlImgProc, 0, nullptr);
    const CtlViewContent content = {0, CtlTextMlProc, 0};
    const u32 view =
        FrameCreate(dialog, VIEW_STYLE, CHILD_VIEW, CtlViewProc, reinterpret_cast<uptr>(&content), nullptr);
    if (style & DLG_MSG_STYLE_CHECK) FrameCreate(dialog, CHECK_STYLE, CHILD_CHECK, CtlBtnProc, 0, nullptr);
    MakeButtons(dialog, style);
    if (coded) CtlTextMlSetText(view, coded);
    if (icon) SetIconFromList(icon, style);
}

// Runs on the created message, once Create has made the children the hooks are pushed onto. The
// dialog is asked by a message that DlgMsgProc passes on to the default procedure, so both hooks
// start as null and stay so if nothing fills them in.
void PushHooks(u32 dialog) {
    DlgMsgHooks hooks = {nullptr, nullptr};
    FrameSendMsg(dialog, CTL_MSGDLG_GET_HOOKS, 0, reinterpret_cast<uptr>(&hooks));
    if (hooks.button)
        for (u32 id = CHILD_CANCEL; id <= CHILD_YES; ++id)
            if (const u32 child = FrameGetChild(dialog, id)) FramePushHandler(child, hooks.button, 0);
    if (hooks.text)
        if (const u32 view = FrameGetChild(dialog, CHILD_VIEW)) FramePushHandler(view, hooks.text, 0);
}

// The parent hears the answer while the dialog and its children still exist, so it can still query
// the check box. Only then is the dialog destroyed, unless its style keeps it open.
void Answer(const FrameMsg* msg, u32 code, uptr arg) {
    const u32 dialog = msg->frameId;
    FrameNotifyParent(dialog, code, arg, 0);
    // The parent may have destroyed the dialog while it handled the answer.
    if (FrameIsValid(dialog) && !FrameTestStyle(dialog, DLG_MSG_STYLE_STAY_OPEN)) FrameDestroy(dialog);
}

// Buttons and links go through Answer and so may close the box. The check box tells the parent
// directly, and the box stays open.
void OnChildNotify(const FrameMsg* msg, const FrameNotify* n) {
    switch (n->childId) {
        case CHILD_VIEW:
            if (n->code == CTL_NOTIFY_SECOND) Answer(msg, DLG_MSG_NOTIFY_LINK, n->arg);
            break;
        case CHILD_CANCEL:
            if (n->code == CTL_NOTIFY_MAIN) Answer(msg, DLG_MSG_NOTIFY_CANCEL, 0);
            break;
        case CHILD_CHECK:
            // The second notification is passed on as 1 and the third as 0.
            if (n->code == CTL_NOTIFY_SECOND || n->code == CTL_NOTIFY_THIRD)
                FrameNotifyParent(msg->frameId, DLG_MSG_NOTIFY_CHECK, n->code == CTL_NOTIFY_SECOND ? 1 : 0,
                                  0);
            break;
        case CHILD_NO:
            if (n->code == CTL_NOTIFY_MAIN) Answer(msg, DLG_MSG_NOTIFY_NO, 0);
            break;
        case CHILD_OK:
            if (n->code == CTL_NOTIFY_MAIN) Answer(msg, DLG_MSG_NOTIFY_OK, 0);
            break;
        case CHILD_YES:
            if (n->code == CTL_NOTIFY_MAIN) Answer(msg, DLG_MSG_NOTIFY_YES, 0);
            break;
        default:
            break;
    }
}

// Callers subtract as they go and may end up below zero, so the offer is clamped. In a box 100
// wide, a first button of 120 leaves -20, and the next one is offered 0.
void SizeOf(u32 frame, float w, float h, float out[2]) {
    const float offered[2] = {std::max(0.f, w), std::max(0.f, h)};
    FrameCalcSize(out, frame, offered);
}

void Place(u32 frame, float x, float y, float w, float h) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrameSetRect(frame, pos, size);
}

// Here y grows upwards: bottom starts at 0 and top at h. The buttons take the bottom edge, the
// check box sits above them, the icon goes to the top left and the message gets the rest. Measure
// adds up the same parts with the same constants, so a change to one needs the same change in the
// other.
void Layout(u32 dialog, float w, float h) {
    FrameRect b = {0, 0, w, h};
    float row = 0;
    for (u32 id : ROW_ORDER) {
        const u32 button = FrameGetChild(dialog, id);
        if (!button) continue;
        float size[2] = {0, 0};
        SizeOf(button, b.right - b.left, b.top - b.bottom, size);
        size[0] = std::max(size[0], BUTTON_MIN_WIDTH);
        // Each button is set against the right edge left by the one before. At w = 400, a button
        // that measures 90 is widened to 120 and placed at x = 280.
        Place(button, b.right - size[0], b.bottom, size[0], size[1]);
        b.right -= size[0];
        row = std::max(row, size[1]);
    }
    // The button loop has eaten into the right edge, so the rectangle starts afresh before the row
    // height is taken off.
    b = {0, 0, w, h};
    b.bottom += row;
    const u32 icon = FrameGetChild(dialog, CHILD_ICON);
    if (icon) {
        Place(icon, b.left, b.top - ICON_SIZE, ICON_SIZE, ICON_SIZE);
        b.left += ICON_SIZE + ICON_GAP;
    }
    // This gap applies with or without a check box. Above the buttons come 10 + 14 = 24 without
    // one, or 10 + its height + 16 with one.
    b.bottom += CHECK_GAP;
    float gap = GAP_WITHOUT_CHECK;
    if (const u32 check = FrameGetChild(dialog, CHILD_CHECK)) {
        float size[2] = {0, 0};
        SizeOf(check, b.right - b.left, b.top - b.bottom, size);
        Place(check, b.left, b.bottom, size[0], size[1]);
        b.bottom += size[1];
        gap = GAP_WITH_CHECK;
    }
    b.bottom += gap;
    b.top -= TOP_MARGIN;
    if (icon) b.right -= ICON_RIGHT_MARGIN;
    if (const u32 view = FrameGetChild(dialog, CHILD_VIEW)) {
        float size[2] = {0, 0};
        SizeOf(view, b.right - b.left, b.top - b.bottom, size);
        // The message hangs from the top edge, so spare height ends up below it.
        Place(view, b.left, b.top - size[1], size[0], size[1]);
    }
}

// Works out the size the box wants by shrinking a trial rectangle as Layout does. The min and max
// calls stop its edges from crossing when the offered height is small.
void Measure(u32 dialog, u32 style, FrameMeasure* m) {
    const u32 icon = FrameGetChild(dialog, CHILD_ICON);
    float base = style & DLG_MSG_STYLE_WIDE ? WIDE_BASE_WIDTH : BASE_WIDTH;
    // With an icon the base is 400, and the message is offered 400 - 66 - 20 = 314. Without one it
    // is offered the full 360.
    if (icon) base += ICON_COLUMN_WIDTH;
    FrameRect b = {0, 0, base, m->height};
    float rowWidth = 0, row = 0;
    for (u32 id : ROW_ORDER) {
        const u32 button = FrameGetChild(dialog, id);
        if (!button) continue;
        float size[2] = {0, 0};
        SizeOf(button, b.right - b.left, b.top - b.bottom, size);
        rowWidth += std::max(size[0], BUTTON_MIN_WIDTH);
        row = std::max(row, size[1]);
    }
    b.bottom = std::min(b.top, b.bottom + row);
    float iconW = 0, iconH = 0;
    if (icon) {
        iconW = ICON_SIZE + ICON_GAP;
        iconH = ICON_SIZE;
        b.left = std::min(b.right, b.left + iconW);
    }
    float checkRow = CHECK_GAP, checkWidth = 0;
    if (const u32 check = FrameGetChild(dialog, CHILD_CHECK)) {
        float size[2] = {0, 0};
        SizeOf(check, b.right - b.left, b.top - b.bottom, size);
        checkRow += size[1] + GAP_WITH_CHECK;
        checkWidth = size[0];
    } else {
        checkRow += GAP_WITHOUT_CHECK;
    }
    b.bottom = std::min(b.top, b.bottom + checkRow);
    const float marginH = TOP_MARGIN, marginW = icon ? ICON_RIGHT_MARGIN : 0;
    b.top = std::max(b.bottom, b.top - marginH);
    b.right = std::max(b.left, b.right - marginW);
    float view[2] = {0, 0};
    if (const u32 v = FrameGetChild(dialog, CHILD_VIEW)) SizeOf(v, b.right - b.left, b.top - b.bottom, view);
    // The widest of button row, check box and message column decides. Three buttons of 120 make
    // 360, but a message of 314 beside an icon makes 314 + 20 + 66 = 400.
    const float width = std::max({rowWidth, checkWidth, view[0] + marginW + iconW});
    // Icon and message stand side by side, so only the taller counts. The top margin belongs to
    // the message alone, as Layout places the icon before taking that margin off. A message of 100
    // with a row of 30 and no check box gives 110 + 24 + 30 = 164.
    const float height = std::max(iconH, view[1] + marginH) + checkRow + row;
    m->result[0] = std::max(width, LEAST_WIDTH);
    m->result[1] = std::max(height, LEAST_HEIGHT);
}

void SetLabel(u32 dialog, u32 childId, uptr coded) {
    const u32 child = FrameGetChild(dialog, childId);
    // A label for a button that the style did not create is ignored.
    if (!child) return;
    CtlBtnSetText(child, reinterpret_cast<const char16_t*>(coded));
    FrameClearContent(dialog);
}

void Control(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dialog = msg->frameId;
    switch (msg->code) {
        case CTL_MSGDLG_GET_CHECKED:
            if (!out) EdErrorAssert("", "DlgMsg", 211);
            if (!(msg->style & DLG_MSG_STYLE_CHECK)) EdErrorAssert("", "DlgMsg", 212);
            *reinterpret_cast<u32*>(out) = CtlBtnIsChecked(FrameGetChild(dialog, CHILD_CHECK));
            break;
        case CTL_MSGDLG_SET_TEXT:
            CtlTextMlSetText(FrameGetChild(dialog, CHILD_VIEW), reinterpret_cast<const char16_t*>(value));
            FrameClearContent(dialog);
            break;
        case CTL_MSGDLG_SET_CANCEL_TEXT:
            SetLabel(dialog, CHILD_CANCEL, value);
            break;
        case CTL_MSGDLG_SET_CHECKED:
            if (!(msg->style & DLG_MSG_STYLE_CHECK)) EdErrorAssert("", "DlgMsg", 239);
            CtlBtnSetChecked(FrameGetChild(dialog, CHILD_CHECK), value ? 1 : 0);
            break;
        case CTL_MSGDLG_SET_CHECK_TEXT:
            SetLabel(dialog, CHILD_CHECK, value);
            break;
        case CTL_MSGDLG_SET_NO_TEXT:
            SetLabel(dialog, CHILD_NO, value);
            break;
        case CTL_MSGDLG_SET_OK_TEXT:
            SetLabel(dialog, CHILD_OK, value);
            break;
        case CTL_MSGDLG_SET_YES_TEXT:
            SetLabel(dialog, CHILD_YES, value);
            break;
        case CTL_MSGDLG_SET_ICON:
            // The icon child exists only if the style asked for it at creation; otherwise the new
            // image is dropped. The value goes on unchanged, in the form SetIconFromList sends.
            if (const u32 icon = FrameGetChild(dialog, CHILD_ICON)) {
                FrameSendMsg(icon, CTL_IMG_SET_IMAGE, value, 0);
                FrameClearContent(dialog);
            }
            break;
        default:
            break;
    }
}

}  // namespace

u32 DlgMsgProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            q->base = CtlDefGroupProc;
            *q->style |= DIALOG_STYLE_BITS;
            break;
        }
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_CREATED:
            PushHooks(msg->frameId);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(msg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            Layout(msg->frameId, l->contentWidth, l->contentHeight);
            break;
        }
        case FRAME_MSG_MEASURE:
            Measure(msg->frameId, msg->style, reinterpret_cast<FrameMeasure*>(value));
            // Returns at once so that the default procedure does not run after the size has been
            // worked out; the other cases go on to it.
            return 0;
        default:
            // Relies on the numeric order of the message codes. CTL_MSGDLG_GET_HOOKS itself is
            // left out, and a code above CTL_MSGDLG_SET_ICON never reaches Control.
            if (msg->code > CTL_MSGDLG_GET_HOOKS && msg->code <= CTL_MSGDLG_SET_ICON)
                Control(msg, value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void DlgMsgSetIcons(HandleRecord* list) {
    if (!list) EdErrorAssert("", "DlgMsg", 720);
    // The new handle is taken before the old one is closed, so passing in the list already held
    // does not lose it.
    HandleRecord* kept = HandleDuplicate(list);
    HandleCloseSafe(g_icons);
    g_icons = kept;
    // Removing the handler first keeps repeated calls from piling up registrations.
    EvtUnregisterHandler(EVT_GROUP_SHUTDOWN, OnShutdown);
    EvtRegisterHandler(EVT_GROUP_SHUTDOWN, OnShutdown, 0);
}

// Returns the shared handle without a new reference, or null if no list is set. The caller must
// not close it, and needs a duplicate to keep it beyond the next DlgMsgSetIcons.
HandleRecord* DlgMsgGetIcons() {
    return g_icons;
}
