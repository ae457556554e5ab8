/*
 * Draws the crash dialog in software and turns window messages into calls on the dialog record.
 * CrashWindowRun owns the loop: it dispatches messages, ticks the record while its timer is on,
 * opens a message box when the record holds a message, and stops once the record is closed and no
 * box is open. DialogProc and BoxProc reach the shared Ui through the window's user pointer.
 * Painting and hit testing read the same item table and the same record flags, so what is drawn as
 * usable and what answers a click must be changed together.
 */
#include "Os/Platform/Crash/CrashWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/Time/OsTime.h"
#include "Os/Platform/Win/PlatDraw.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

constexpr char CLASS_NAME[] = "Halberin_Dialog_Class";
constexpr u32 NOTES_CHARS = 512;
constexpr u32 TIMER_MS = CRASH_DIALOG_TIMER_MS;
// Item ids must stay non-zero: HitTest returns 0 for no item, and Ui::pressed uses 0 for no button
// held.
enum : u32 {
    ID_SEND = 1,
    ID_DONT_SEND = 2,
    ID_TEXT = 1000,
    ID_THANKS = 1001,
    ID_NOTES_LABEL = 1002,
    ID_REPORT = 1003,
    ID_NOTES = 1004,
    ID_INCLUDE = 1005,
    ID_DETAILS = 1006,
    ID_BOX_OK = 9001,
};
// Indexes for EdErrorGetText, a separate numbering from the item ids above.
enum : u32 {
    TEXT_DONT_SEND = 1,
    TEXT_INFO = 2,
    TEXT_THANKS = 3,
    TEXT_NOTES = 4,
    TEXT_INCLUDE = 5,
    TEXT_DETAILS = 9
};

struct Item {
    u32 id;
    i32 x, y, width, height;  // dialog units
};
// The report item ends at 121 + 126 = 247 units, far below the 122 units of the opening window, so
// it has room only after ShowDetails has grown the canvas.
constexpr Item ITEMS[] = {
    {ID_TEXT, 10, 3, 399, 24},        {ID_THANKS, 10, 30, 399, 16},    {ID_DETAILS, 10, 49, 66, 14},
    {ID_SEND, 212, 49, 120, 14},      {ID_DONT_SEND, 339, 49, 70, 14}, {ID_INCLUDE, 212, 64, 185, 10},
    {ID_NOTES_LABEL, 10, 73, 399, 8}, {ID_NOTES, 10, 84, 399, 33},     {ID_REPORT, 10, 121, 399, 126},
};
constexpr i32 DIALOG_WIDTH = 420, DIALOG_HEIGHT = 122;
// Pixel em heights of the text and report fonts.
constexpr u32 TEXT_PIXELS = 11, MONO_PIXELS = 12;

constexpr PlatRgb FACE = PLAT_RGB_FACE, INK = PLAT_RGB_INK, GREY_INK = PLAT_RGB_GREY_INK,
                  WHITE = PLAT_RGB_WHITE, EDIT_BORDER = PLAT_RGB_EDIT_BORDER;
using Canvas = PlatCanvas;

using Fonts = CrashWindowFonts;

// Lives on the stack of CrashWindowRun while both windows hold a pointer to it, so the windows
// must be gone before that function returns.
struct Ui {
    CrashDialog* d;
    Fonts fonts;
    // Null until creation has finished and again before destruction; DialogProc ignores messages
    // while it is null.
    PlatWindow* window = nullptr;
    Canvas canvas;
    i32 x = 0, y = 0;
    // Item on which the mouse button went down, 0 for none.
    u32 pressed = 0;
    PlatWindow* box = nullptr;  // the message box of text 6 or 7
    Canvas boxCanvas;
    bool boxPressed = false;
    // High surrogate waiting for its low half, since typed text arrives one 16-bit unit at a time.
    char16_t pendingHigh = 0;
};

// Converts the edges rather than the width, so rounding cannot open gaps between items that share
// an edge. With a character width of 7, x 10 and width 66 give 17 to 133, where adding a converted
// width of 115 would end at 132.
PlatRect RectOf(const CrashDlgUnits& u, const Item& item) {
    return {u.X(item.x), u.Y(item.y), u.X(item.x + item.width), u.Y(item.y + item.height)};
}

const Item& ItemOf(u32 id) {
    for (const Item& item : ITEMS)
        if (item.id == id) return item;
    return ITEMS[0];
}

constexpr auto Fill = PlatDrawFill;
constexpr auto Frame = PlatDrawFrame;
constexpr auto LineHeight = PlatDrawLineHeight;
constexpr auto Label = PlatDrawLabel;
constexpr auto DrawLines = PlatDrawLines;

void DrawButton(Canvas& c, const Fonts& f, const PlatRect& r, const char* text, bool isDefault, bool down) {
    PlatDrawButton(c, f.text, r, text, isDefault, down);
}

// Redraws the whole canvas from the record on each call, so no caller has to track which part
// changed. The canvas reaches the window in one step at the end.
void Paint(Ui* ui) {
    CrashDialog* d = ui->d;
    Canvas& c = ui->canvas;
    const Fonts& f = ui->fonts;
    Fill(c, {0, 0, static_cast<i32>(c.width), static_cast<i32>(c.height)}, FACE);
    DrawLines(c, f.text, RectOf(f.units, ItemOf(ID_TEXT)), EdErrorGetText(TEXT_INFO), INK, false);
    DrawLines(c, f.text, RectOf(f.units, ItemOf(ID_THANKS)), EdErrorGetText(TEXT_THANKS), INK, false);
    if (!d->button1Enabled) {
        // Nothing can be sent: where the report lies instead, left of the reply-address box, its
        // path cut at the front when it does not fit.
        const Item& include = ItemOf(ID_INCLUDE);
        const PlatRect r = {f.units.X(10), f.units.Y(include.y), f.units.X(include.x - 6),
                            f.units.Y(include.y + include.height)};
        char where[sizeof d->reportPath + 16];
        StrPrintfA(where, sizeof where, "Report: %s", d->reportPath[0] ? d->reportPath : "see the terminal");
        const u32 room = static_cast<u32>(r.right - r.left);
        const char* shown = where;
        char cut[sizeof where + 4];
        // Index 8 is the first character after "Report: ". Each pass drops one more character from
        // the front of the path: "/var/log/a.txt" is first tried as "...var/log/a.txt". The front
        // goes first because the end holds the file name, and the loop stops at the terminator if
        // nothing fits.
        for (u32 skip = 8; PlatFontTextWidth(&f.text, shown, StrLenA(shown)) > room && where[skip]; ++skip) {
            StrPrintfA(cut, sizeof cut, "Report: ...%s", where + skip + 1);
            shown = cut;
        }
        DrawLines(c, f.text, r, shown, INK, false);
    }
    char label[256];
    if (d->detailsButtonVisible)
        DrawButton(c, f, RectOf(f.units, ItemOf(ID_DETAILS)), EdErrorGetText(TEXT_DETAILS), false,
                   ui->pressed == ID_DETAILS);
    if (d->button1Visible)
        PlatDrawButton(c, f.text, RectOf(f.units, ItemOf(ID_SEND)), d->button1Text, d->button1Default,
                       ui->pressed == ID_SEND, d->button1Enabled);
    if (d->button2Visible)
        DrawButton(c, f, RectOf(f.units, ItemOf(ID_DONT_SEND)), EdErrorGetText(TEXT_DONT_SEND),
                   !d->button1Default, ui->pressed == ID_DONT_SEND);
    if (d->checkVisible) {
        const PlatRect r = RectOf(f.units, ItemOf(ID_INCLUDE));
        const i32 side = std::min<i32>(13, r.bottom - r.top);
        const PlatRect box = {r.left, r.top, r.left + side, r.top + side};
        Fill(c, box, d->checkEnabled ? WHITE : FACE);
        Frame(c, box, EDIT_BORDER, 1);
        if (d->checked)
            Fill(c, {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3},
                 d->checkEnabled ? INK : GREY_INK);
        Label(label, sizeof label, EdErrorGetText(TEXT_INCLUDE));
        DrawLines(c, f.text, {box.right + 4, r.top - 1, r.right, r.bottom + 2}, label,
                  d->checkEnabled ? INK : GREY_INK, false);
    }
    Label(label, sizeof label, EdErrorGetText(TEXT_NOTES));
    DrawLines(c, f.text, RectOf(f.units, ItemOf(ID_NOTES_LABEL)), label, INK, false);
    {
        const PlatRect r = RectOf(f.units, ItemOf(ID_NOTES));
        Fill(c, r, d->notesEnabled ? WHITE : FACE);
        Frame(c, r, EDIT_BORDER, 1);
        // One line: the end of the notes that fits, and the caret.
        const PlatRect inner = {r.left + 3, r.top + 2, r.right - 3, r.bottom - 2};
        const u32 room = static_cast<u32>(inner.right - inner.left - 4);
        const char* start = d->notes;
        const u32 total = StrLenA(d->notes);
        // Drops whole characters from the front, not bytes, until the rest fits, so the drawn text
        // cannot begin inside a UTF-8 sequence.
        while (*start &&
               PlatFontTextWidth(&f.text, start, total - static_cast<u32>(start - d->notes)) > room) {
            u32 cp;
            start += PlatFontNextChar(start, total - static_cast<u32>(start - d->notes), &cp);
        }
        const u32 bytes = total - static_cast<u32>(start - d->notes);
        PlatFontDraw(&f.text, c.pixels.data(), c.width, c.height, &inner, inner.left, inner.top, start, bytes,
                     INK.b, INK.g, INK.r);
        if (d->notesEnabled) {
            // The caret follows the last character, since TypeNote edits only at the end of the
            // notes.
            const i32 caret = inner.left + static_cast<i32>(PlatFontTextWidth(&f.text, start, bytes));
            Fill(c, {caret, inner.top, caret + 1, inner.top + static_cast<i32>(LineHeight(f.text))}, INK);
        }
    }
    if (d->reportVisible) {
        const PlatRect r = RectOf(f.units, ItemOf(ID_REPORT));
        Fill(c, r, WHITE);
        Frame(c, r, EDIT_BORDER, 1);
        DrawLines(c, f.mono, {r.left + 3, r.top + 2, r.right - 3, r.bottom - 2}, d->report ? d->report : "",
                  INK, false);
    }
    PlatPresent(ui->window, c.pixels.data(), c.width, c.height);
}

void PaintBox(Ui* ui) {
    Canvas& c = ui->boxCanvas;
    Fill(c, {0, 0, static_cast<i32>(c.width), static_cast<i32>(c.height)}, FACE);
    const i32 w = static_cast<i32>(c.width), h = static_cast<i32>(c.height);
    DrawLines(c, ui->fonts.text, {16, 16, w - 16, h - 44}, EdErrorGetText(static_cast<u32>(ui->d->message)),
              INK, false);
    DrawButton(c, ui->fonts, {w - 96, h - 36, w - 16, h - 12}, "OK", true, ui->boxPressed);
    PlatPresent(ui->box, c.pixels.data(), c.width, c.height);
}

// Looks only at items that can act now. A hidden item, a disabled send button or a disabled check
// box gives 0, as does a point outside them. Right and bottom edges are exclusive.
u32 HitTest(const Ui* ui, i32 x, i32 y) {
    const CrashDialog* d = ui->d;
    for (const Item& item : ITEMS) {
        const bool visible = (item.id == ID_DETAILS && d->detailsButtonVisible) ||
                             (item.id == ID_SEND && d->button1Visible && d->button1Enabled) ||
                             (item.id == ID_DONT_SEND && d->button2Visible) ||
                             (item.id == ID_INCLUDE && d->checkVisible && d->checkEnabled);
        if (!visible) continue;
        const PlatRect r = RectOf(ui->fonts.units, item);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return item.id;
    }
    return 0;
}

void ShowDetails(Ui* ui) {
    // A second call must not grow the window again.
    if (ui->d->reportVisible) return;
    CrashDialogShowDetails(ui->d);
    // Grown by the distance between the report box's bottom and the notes box's, half each way.
    const Item& report = ItemOf(ID_REPORT);
    const Item& notes = ItemOf(ID_NOTES);
    const CrashDlgUnits& u = ui->fonts.units;
    // The notes box ends at 84 + 33 = 117 units and the report box at 247. With a line height of
    // 13 these are 190 and 401 pixels, so the canvas grows by 211 and the window moves up by 105.
    const i32 grow = u.Y(report.y + report.height) - u.Y(notes.y + notes.height);
    ui->y -= grow / 2;
    ui->canvas.Resize(ui->canvas.width, ui->canvas.height + static_cast<u32>(grow));
    PlatSetWindowRect(ui->window, ui->x, ui->y, static_cast<i32>(ui->canvas.width),
                      static_cast<i32>(ui->canvas.height));
}

void Command(Ui* ui, u32 id) {
    switch (id) {
        case ID_DETAILS:
            ShowDetails(ui);
            break;
        case ID_SEND:
            // The same clock that CrashWindowRun passes to CrashDialogTick, so the countdown
            // compares like with like.
            CrashDialogButton1(ui->d, OsTimeGetTickMs());
            break;
        case ID_DONT_SEND:
            CrashDialogCancel(ui->d);
            break;
        case ID_INCLUDE:
            ui->d->checked = !ui->d->checked;
            break;
        default:
            break;
    }
}

// The notes box: at most 512 characters; backspace takes the last one.
void TypeNote(Ui* ui, u32 unit) {
    CrashDialog* d = ui->d;
    if (!d->notesEnabled) return;
    u32 bytes = StrLenA(d->notes);
    // Removes one whole character: for C3 A9 the loop drops the continuation byte A9 and the step
    // after it drops the lead byte C3.
    if (unit == 8) {
        while (bytes > 0 && (static_cast<u8>(d->notes[bytes - 1]) & 0xC0) == 0x80) --bytes;
        if (bytes > 0) --bytes;
        d->notes[bytes] = 0;
        return;
    }
    if (unit < 0x20 || unit == 0x7F) return;
    if (unit >= 0xD800 && unit < 0xDC00) {
        ui->pendingHigh = static_cast<char16_t>(unit);
        return;
    }
    u32 cp = unit;
    if (unit >= 0xDC00 && unit < 0xE000) {
        // A low half without a high half before it has no character to form and is dropped.
        if (!ui->pendingHigh) return;
        cp = 0x10000 + ((ui->pendingHigh - 0xD800u) << 10) + (unit - 0xDC00);
    }
    ui->pendingHigh = 0;
    u32 chars = 0;
    // The length limit counts characters while the buffer holds bytes, so the notes are walked
    // with the UTF-8 decoder.
    for (u32 at = 0; at < bytes;) {
        u32 c;
        at += PlatFontNextChar(d->notes + at, bytes - at, &c);
        ++chars;
    }
    char encoded[4];
    const u32 n = StrUtf8EncodeChar(cp, encoded);
    // Both limits apply, and a character goes in whole or not at all. The notes array has one byte
    // beyond the byte limit for the terminator written below.
    if (chars >= NOTES_CHARS || bytes + n > EDERROR_MAIL_NOTES_BYTES) return;
    std::memcpy(d->notes + bytes, encoded, n);
    d->notes[bytes + n] = 0;
}

void CloseBox(Ui* ui) {
    if (!ui->box) return;
    PlatWindow* box = ui->box;
    // Cleared before the window is destroyed, so a CloseBox reached from within the destruction
    // returns at once.
    ui->box = nullptr;
    PlatDestroyWindow(box);
    CrashDialogMessageShown(ui->d);
}

u32 BoxProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    Ui* ui = static_cast<Ui*>(PlatGetWindowUser(window));
    if (!ui) return 0;
    const i32 w = static_cast<i32>(ui->boxCanvas.width), h = static_cast<i32>(ui->boxCanvas.height);
    const i32 x = PlatParamLowSigned(second), y = PlatParamHighSigned(second);
    // Must match the rectangle PaintBox draws. On the 360 x 120 canvas the button covers x 264 to
    // 343 and y 84 to 107.
    const bool onOk = x >= w - 96 && x < w - 16 && y >= h - 36 && y < h - 12;
    switch (message) {
        case PLAT_WM_PAINT:
            PaintBox(ui);
            return 0;
        case PLAT_WM_LBUTTONDOWN:
            ui->boxPressed = onOk;
            PaintBox(ui);
            return 0;
        case PLAT_WM_LBUTTONUP:
            if (ui->boxPressed && onOk) {
                CloseBox(ui);
                // The box window is gone by now, so the repaint below must not run.
                return 0;
            }
            ui->boxPressed = false;
            PaintBox(ui);
            return 0;
        case PLAT_WM_KEYDOWN:
            if (first == PLAT_VK_RETURN || first == PLAT_VK_ESCAPE || first == PLAT_VK_SPACE) CloseBox(ui);
            return 0;
        case PLAT_WM_CLOSE:
            CloseBox(ui);
            return 0;
        default:
            return PlatDefWindowProc(window, message, first, second);
    }
}

u32 DialogProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    Ui* ui = static_cast<Ui*>(PlatGetWindowUser(window));
    if (!ui || !ui->window) return 0;
    // The message box is task-modal: the dialog only paints meanwhile.
    if (ui->box && message != PLAT_WM_PAINT) return 0;
    const i32 x = PlatParamLowSigned(second), y = PlatParamHighSigned(second);
    switch (message) {
        case PLAT_WM_PAINT:
            break;
        // The second press of a quick pair arrives as a double click and counts as a normal press;
        // otherwise every other fast click would be lost.
        case PLAT_WM_LBUTTONDOWN:
        case PLAT_WM_LBUTTONDBLCLK:
            ui->pressed = HitTest(ui, x, y);
            break;
        case PLAT_WM_LBUTTONUP: {
            const u32 id = ui->pressed;
            ui->pressed = 0;
            // The release must land on the item that was pressed, and that item must still be
            // enabled. Moving off it before letting go cancels the click.
            if (id && HitTest(ui, x, y) == id) Command(ui, id);
            break;
        }
        case PLAT_WM_CHAR:
            TypeNote(ui, first & 0xFFFF);
            break;
        case PLAT_WM_KEYDOWN:
            if (first == PLAT_VK_ESCAPE) CrashDialogCancel(ui->d);
            break;
        case PLAT_WM_CLOSE:
            CrashDialogCancel(ui->d);
            return 0;
        default:
            return PlatDefWindowProc(window, message, first, second);
    }
    // The message just handled may have cost the window, so it is checked before drawing to it.
    if (PlatIsWindow(ui->window)) Paint(ui);
    return 0;
}

void OpenBox(Ui* ui) {
    ui->boxCanvas.Resize(360, 120);
    PlatRect desk;
    PlatGetDesktopRect(&desk);
    ui->box =
        PlatCreateWindowNamed(BoxProc, ui, CLASS_NAME, ui->d->programName, (desk.right - desk.left - 360) / 2,
                              (desk.bottom - desk.top - 120) / 2, 360, 120, true);
    if (!ui->box || !PlatGetNativeWindow(ui->box)) {
        // No window for it: the message counts as seen.
        if (ui->box) PlatDestroyWindow(ui->box);
        ui->box = nullptr;
        CrashDialogMessageShown(ui->d);
        return;
    }
    PaintBox(ui);
}

}  // namespace

// Runs the dialog until the record is closed. Every return of CRASH_DIALOG_NO_WINDOW comes before
// the loop, when the user has not yet been shown anything, so the caller can still give the
// headless answer.
u32 CrashWindowRun(CrashDialog* d) {
    if (!PlatIsOnScreen()) return CRASH_DIALOG_NO_WINDOW;
    Ui ui;
    ui.d = d;
    ui.fonts = CrashWindowOpenFonts();
    ui.canvas.Resize(static_cast<u32>(ui.fonts.units.X(DIALOG_WIDTH)),
                     static_cast<u32>(ui.fonts.units.Y(DIALOG_HEIGHT)));
    PlatRect desk;
    PlatGetDesktopRect(&desk);
    ui.x = std::max(0, (desk.right - desk.left - static_cast<i32>(ui.canvas.width)) / 2);
    ui.y = std::max(0, (desk.bottom - desk.top - static_cast<i32>(ui.canvas.height)) / 2);
    PlatWindow* window =
        PlatCreateWindowNamed(DialogProc, &ui, CLASS_NAME, d->programName, ui.x, ui.y,
                              static_cast<i32>(ui.canvas.width), static_cast<i32>(ui.canvas.height), true);
    if (!window) return CRASH_DIALOG_NO_WINDOW;
    if (!PlatGetNativeWindow(window)) {
        // The display cannot be reached from this thread now.
        PlatDestroyWindow(window);
        return CRASH_DIALOG_NO_WINDOW;
    }
    ui.window = window;
    // The cursor may have been hidden by the game.
    while (PlatShowCursor(true) < 0) {
    }
    Paint(&ui);
    for (;;) {
        PlatDispatchPending();
        if (d->timerOn) {
            CrashDialogTick(d, OsTimeGetTickMs());
            if (PlatIsWindow(window)) Paint(&ui);
        }
        // One box at a time: the next message waits until CloseBox has cleared the current one.
        if (d->message >= 0 && !ui.box) OpenBox(&ui);
        // A closed record still waits for an open box, so its message can be read before the
        // dialog goes away.
        if (d->closed && !ui.box) break;
        // A display lost meanwhile closes the window: the dialog ends as by its close box.
        if (!PlatIsWindow(window)) {
            CrashDialogCancel(d);
            break;
        }
        // Without the timer the wait is longer but still bounded, so the window check above comes
        // round even when no message arrives.
        PlatWaitMessage(d->timerOn ? TIMER_MS : 250);
    }
    // From here DialogProc ignores whatever the destruction below sends it.
    ui.window = nullptr;
    if (ui.box) PlatDestroyWindow(ui.box);
    if (PlatIsWindow(window)) PlatDestroyWindow(window);
    return d->result;
}

CrashWindowFonts CrashWindowOpenFonts() {
    CrashWindowFonts f;
    f.text = PlatFont{TEXT_PIXELS, false, false, PlatFontOpenFace(PLAT_FONT_SANS, -TEXT_PIXELS, false)};
    f.mono = PlatFont{MONO_PIXELS, false, false, PlatFontOpenFace(PLAT_FONT_MONO, -MONO_PIXELS, false)};
    // The average of the 52 letters, rounded, as the system takes a dialog font's character width.
    u32 letters = 0;
    for (u32 c = 0; c < 26; ++c)
        letters += PlatFontCharWidth(&f.text, 'a' + c) + PlatFontCharWidth(&f.text, 'A' + c);
    // Adding 26, half of 52, rounds to nearest: a sum of 340 gives 366 / 52 = 7, where plain
    // division would give 6.
    f.units.charWidth = static_cast<i32>((letters + 26) / 52);
    f.units.lineHeight = static_cast<i32>(LineHeight(f.text));
    return f;
}

// Uses the same table and texts as Paint, so a caller can check that the blocks fit without
// opening a window.
void CrashWindowTextBlocks(const CrashDlgUnits& units, CrashWindowTextBlock out[CRASH_WINDOW_TEXT_BLOCKS]) {
    out[0] = {RectOf(units, ItemOf(ID_TEXT)), EdErrorGetText(TEXT_INFO)};
    out[1] = {RectOf(units, ItemOf(ID_THANKS)), EdErrorGetText(TEXT_THANKS)};
    out[2] = {RectOf(units, ItemOf(ID_NOTES_LABEL)), EdErrorGetText(TEXT_NOTES)};
}

void CrashWindowInstall() {
    if (PlatIsOnScreen()) CrashDialogSetFrontEnd(CrashWindowRun);
}
