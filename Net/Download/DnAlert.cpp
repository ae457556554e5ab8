// The stand-alone alert and question windows.
#include "Net/Download/DnAlert.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrApi.h"
#include "Os/OsUrl.h"
#include "Os/OsWindow.h"
#include "Text/ConstTxtEmb.h"

namespace {

// Called by Run between building the dialog and its message loop; null means no call.
void (*s_showHook)(AlertDialog*) = nullptr;
// The device queries and the link opener go through pointers so that tests can replace them; the
// setters at the end of the file put these defaults back.
bool (*s_deviceExists)() = GrDeviceExists;
PlatWindow* DefaultDeviceWindow() {
    return GrDeviceGetWindow(nullptr);
}
PlatWindow* (*s_deviceWindow)() = DefaultDeviceWindow;
void (*s_openLink)(u32) = OsUrlOpen;

// Without a screen nothing but injected input ever arrives: serve what waits, then take the
// current default button, so the call never waits for ever.
void RunHeadless(AlertDialog* dialog) {
    PlatMsg waiting;
    // Bounded: a message the pump cannot take must not keep the loop alive.
    for (u32 n = 0; n < 100000 && !dialog->done && DnDialogIsAlive(dialog) && PlatPeekMessage(&waiting, false); ++n)
        OsWindowPumpMessage(false);
    // The hook or a served message may already have ended the dialog. Pressing Enter then would
    // issue a second command and could overwrite the answer.
    if (dialog->done || !DnDialogIsAlive(dialog)) return;
    DnDialogPressEnter(dialog);
}

// Runs a built alert and destroys it.
void Run(AlertDialog* dialog) {
    // The hook may inject messages or even finish the dialog: with done already set, both ways of
    // running below return without waiting.
    if (s_showHook) s_showHook(dialog);
    if (OsWindowIsHeadless())
        RunHeadless(dialog);
    else
        AlertRun(dialog);
    // Both ways end here, so callers must not destroy the dialog again. The object itself lives on
    // the caller's stack, which is why AlertAsk can still read its result afterwards.
    DnDialogDestroy(dialog);
}

}  // namespace

// ---- Controls ---------------------------------------------------------------------------------------------

AlertPanel::AlertPanel(u32 id_, const DnRect& rect_, DnColor colour_) : DnPanel(id_, rect_, colour_) {}

AlertText::AlertText(u32 id_, const DnRect& rect_, DnColor colour_, u32 textFlags_, const char* text)
    : DnText(id_, rect_, colour_, textFlags_, text) {}

// The push, hover and tab stop flags are added here, so callers pass only extras such as
// DN_CTRL_DEFAULT, or 0.
AlertButton::AlertButton(u32 id_, const DnRect& rect_, DnColor face_, DnColor textColour_, u32 flags_,
                         const char* text)
    : DnButton(id_, rect_, face_, textColour_, flags_ | DN_CTRL_PUSH | DN_CTRL_HOVER | DN_CTRL_TABSTOP, text) {}

AlertLink::AlertLink(u32 id_, const DnRect& rect_, DnColor colour_, DnColor hoverColour_, u32 textFlags_,
                     const char* text)
    : DnControl(id_, rect_, DN_CTRL_PUSH | DN_CTRL_HOVER | DN_CTRL_TABSTOP),
      colour(colour_),
      hoverColour(hoverColour_),
      textFlags(textFlags_ | DN_TEXT_UNDERLINE) {
    // Like the download link: it takes the focus but leaves the current default with the button.
    isLink = true;
    // The length counts the terminator, so "abc" stores 4 bytes. Null is stored as an empty string
    // of 1 byte, so there is text to draw and measure in either case.
    SetData(text ? text : "", StrLenA(text ? text : "") + 1);
}

// The focus rectangle is the smaller of the text's size and the control's. For a control from 16
// to 584, a text 200 wide ends the rectangle at 216 and one 700 wide ends it at 584. A negative
// width or height is raised to 0 before the unsigned cast, which would otherwise turn it into a
// huge limit.
void AlertLink::Draw(DnDrawContext* dc) {
    DnDrawText(dc, (flags & DN_CTRL_UNDER_MOUSE) ? hoverColour : colour, rect, textFlags, Text());
    if (!(flags & DN_CTRL_FOCUSED)) return;
    // Kept inside the control: a long address would otherwise reach past the window's edge.
    const i32 right = rect.left + i32(std::min<u32>(DnTextWidth(dc, textFlags, Text()), u32(std::max(rect.Width(), 0))));
    const i32 bottom = rect.top + i32(std::min<u32>(DnFontSize(dc, textFlags), u32(std::max(rect.Height(), 0))));
    DnDrawDottedRect(dc, ALERT_TEXT_COLOUR, DnRect{rect.left, rect.top, right, bottom});
}

// ---- Dialog -----------------------------------------------------------------------------------------------

void AlertDialog::HandleEvent(const OsInputRecord* event) {
    if (event->kind == OS_INPUT_DEVICE_CHANGE) return;
    DnDialogHandleEvent(this, event);
}

// Opening the link leaves done unset, so the alert stays up and can still be answered. The two
// answers close the window, then set done, which ends the loop, and result, which AlertAsk
// returns.
void AlertDialog::Command(u32 id) {
    switch (id) {
        case ALERT_CMD_LINK: {
            // The game's window would cover the browser.
            if (s_deviceExists()) OsWindowMinimize(s_deviceWindow());
            s_openLink(link);
            break;
        }
        case ALERT_CMD_OK:
            OsWindowClose(this);
            done = true;
            result = 1;
            break;
        case ALERT_CMD_NO:
            // A plain message has no "No", so the command is ignored there and only "OK" can end
            // it.
            if (!question) break;
            OsWindowClose(this);
            done = true;
            result = 0;
            break;
        default:
            break;
    }
}

// The order of the conditions matters. The pump blocks, so done and the window are checked before
// each wait; once a message has ended the alert, the loop leaves without needing another one.
void AlertRun(AlertDialog* dialog) {
    ASSERT(dialog != nullptr);
    // The alert's own window is watched too: another plain window (the splash) may outlive it.
    while (!dialog->done && DnDialogIsAlive(dialog) && OsWindowPumpMessage(true)) {
    }
}

void AlertShow(const char* message, u32 link) {
    if (message == nullptr) message = "";
    AlertDialog dialog;
    dialog.link = link;
    // Without a window there is nothing to run or destroy, so the message goes to the log instead.
    if (!DnDialogInit(&dialog, ConstTxtEmbGet(ALERT_TEXT_TITLE), ALERT_WIDTH, ALERT_HEIGHT, false)) {
        LogPrintA(2, "AlertShow: no window for \"%s\"", message);
        return;
    }
    char address[ALERT_LINK_CHARS];
    // The local buffer is enough, as the link control copies the address when it is built.
    OsUrlFormat(link, sizeof address, address);
    // The panel covers the whole window. The button runs from 262 to 338, which centres its 76
    // pixels on the middle at 300.
    DnDialogAddControls(
        &dialog,
        {new AlertPanel(0, DnRect{0, 0, 600, 200}, ALERT_FACE),
         new AlertText(0, DnRect{16, 16, 584, 128}, ALERT_TEXT_COLOUR, DN_TEXT_LINES, message),
         new AlertButton(ALERT_CMD_OK, DnRect{262, 167, 338, 190}, ALERT_FACE, ALERT_TEXT_COLOUR, DN_CTRL_DEFAULT,
                         ConstTxtEmbGet(ALERT_TEXT_OK)),
         new AlertLink(ALERT_CMD_LINK, DnRect{16, 128, 584, 144}, ALERT_LINK_COLOUR, ALERT_LINK_HOVER, 0, address)});
    if (OsWindowIsHeadless()) LogPrintA(1, "%s", message);
    Run(&dialog);
}

u32 AlertAsk(const char* first, const char* second, u32 link) {
    if (first == nullptr) first = "";
    if (second == nullptr) second = "";
    AlertDialog dialog;
    dialog.link = link;
    dialog.question = true;
    if (!DnDialogInit(&dialog, ConstTxtEmbGet(ALERT_TEXT_TITLE), ALERT_WIDTH, ALERT_HEIGHT, false)) {
        LogPrintA(2, "AlertAsk: no window for \"%s\"", first);
        // The same answer as "No", so a caller never takes a failed window for consent.
        return 0;
    }
    char address[ALERT_LINK_CHARS];
    OsUrlFormat(link, sizeof address, address);
    // From top to bottom: first message, link, second message, buttons. The buttons are 76 wide
    // with a gap of 8, centred as a pair on 300. Only "Yes" carries the default flag, which is
    // what Enter or a headless run takes at first.
    DnDialogAddControls(
        &dialog,
        {new AlertPanel(0, DnRect{0, 0, 600, 200}, ALERT_FACE),
         new AlertText(0, DnRect{16, 16, 584, 96}, ALERT_TEXT_COLOUR, DN_TEXT_LINES, first),
         new AlertText(0, DnRect{16, 128, 584, 144}, ALERT_TEXT_COLOUR, DN_TEXT_LINES, second),
         new AlertButton(ALERT_CMD_OK, DnRect{220, 167, 296, 190}, ALERT_FACE, ALERT_TEXT_COLOUR, DN_CTRL_DEFAULT,
                         ConstTxtEmbGet(ALERT_TEXT_YES)),
         new AlertButton(ALERT_CMD_NO, DnRect{304, 167, 380, 190}, ALERT_FACE, ALERT_TEXT_COLOUR, 0,
                         ConstTxtEmbGet(ALERT_TEXT_NO)),
         new AlertLink(ALERT_CMD_LINK, DnRect{16, 96, 584, 128}, ALERT_LINK_COLOUR, ALERT_LINK_HOVER, 0, address)});
    if (OsWindowIsHeadless()) LogPrintA(1, "%s %s", first, second);
    Run(&dialog);
    // Stays at its initial 0 unless "Yes" was taken, so a window that went away counts as "No".
    return dialog.result;
}

void AlertSetShowHookForTest(void (*hook)(AlertDialog* dialog)) {
    s_showHook = hook;
}

// Each pointer is restored on its own, so a test may replace one and pass null for the other.
void AlertSetDeviceForTest(bool (*exists)(), PlatWindow* (*window)()) {
    s_deviceExists = exists ? exists : GrDeviceExists;
    s_deviceWindow = window ? window : DefaultDeviceWindow;
}

void AlertSetLinkOpenerForTest(void (*open)(u32 link)) {
    s_openLink = open ? open : OsUrlOpen;
}
