// The dialog: a plain window that owns its controls, moves the focus, tracks the mouse and turns a
// press and a release over the same control into a command.
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Net/Download/DnDialog.h"
#include "Text/ConstTxtEmb.h"

namespace {

// Key codes by US key position.
enum : u32 {
    // DnDialogPressEnter sends OS_KEY_ENTER, which has to equal this value for the handler to
    // react.
    KEY_ENTER = 20,
    KEY_SPACE = 21,
    KEY_TAB = 22,
    KEY_DOWN = 28,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_UP = 31,
};

// Three heights times three styles fill the nine entries of DnDrawContext::fonts exactly, so
// another height needs a larger DN_FONT_COUNT.
constexpr i32 FONT_HEIGHTS[3] = {-15, -18, -22};

// All bits of the mask must be set, and the first match in list order wins.
DnControl* FindFlags(DnDialog* dialog, u32 mask) {
    for (DnControl* c : dialog->controls)
        if ((c->flags & mask) == mask) return c;
    return nullptr;
}

// Takes null so that callers can hand over a search result unchecked. It fires nothing: the
// command waits for Release.
void Press(DnDialog* dialog, DnControl* control) {
    if (control == nullptr) return;
    control->flags |= DN_CTRL_PRESSED;
    dialog->dirty = true;
}

// Fires if the given control still carries the mark left by Press. After a press on A and a
// release over B, B has no mark, so no command goes out and the loop just clears A. Null also
// clears the marks.
void Release(DnDialog* dialog, DnControl* control) {
    // Cleared first: a command may rebuild the page and free the controls.
    const bool fire = control != nullptr && (control->flags & DN_CTRL_PRESSED) && control->id != 0;
    // The id is copied because the control may be deleted before or during Command; nothing reads
    // the control after this.
    const u32 id = fire ? control->id : 0;
    for (DnControl* c : dialog->controls) c->flags &= ~DN_CTRL_PRESSED;
    dialog->dirty = true;
    if (fire) dialog->Command(id);
}

void Hover(DnDialog* dialog, i32 x, i32 y) {
    DnControl* over = DnDialogControlAt(dialog, x, y);
    // The topmost control decides: one without DN_CTRL_HOVER hides a hover control lying under it.
    if (over != nullptr && !(over->flags & DN_CTRL_HOVER)) over = nullptr;
    DnControl* marked = FindFlags(dialog, DN_CTRL_UNDER_MOUSE);
    // Moves inside the same control end here, so the timer counts from the entry, not from the
    // last move. Once a key or button has stopped it, the mouse must leave the control and enter
    // again to restart it.
    if (over == marked) return;
    if (marked) marked->flags &= ~DN_CTRL_UNDER_MOUSE;
    if (over) {
        over->flags |= DN_CTRL_UNDER_MOUSE;
        OsWindowSetTimer(dialog, DN_HOVER_MS);
    } else {
        OsWindowStopTimer(dialog);
    }
    dialog->dirty = true;
}

void DestroyControls(DnDialog* dialog) {
    // The test comes before the decrement, so three controls are deleted as 2, 1, 0 and an empty
    // list never enters the body.
    for (u32 i = dialog->controls.Count(); i-- > 0;) delete dialog->controls[i];
    dialog->controls.Clear();
}

}  // namespace

DnDialog::DnDialog() : dc{}, controls(64), dirty(true) {
    dc.dialog = this;
}

// Also runs after an explicit DnDialogDestroy, so that function has to bear a second call.
DnDialog::~DnDialog() {
    DnDialogDestroy(this);
}

void DnDialog::Idle() {
    DnDialogIdle(this);
}

void DnDialog::HandleEvent(const OsInputRecord* event) {
    DnDialogHandleEvent(this, event);
}

void DnDialog::Draw(u8* pixels, u32 width) {
    DnDialogDraw(this, pixels, width);
}

bool DnDialogInit(DnDialog* dialog, const char* title, u32 width, u32 height, bool closable) {
    ASSERT(dialog != nullptr);
    // Done before the window is made, so the old controls are gone even when the call fails.
    DestroyControls(dialog);
    dialog->dirty = true;
    dialog->dc = DnDrawContext{};
    // The reset above wiped the back pointer too.
    dialog->dc.dialog = dialog;
    if (!OsWindowCreate(dialog, title, width, height, closable)) return false;
    u32 n = 0;
    // The order fixes the index as size x 3 + style: bold at height -18 lands at 1 x 3 + 1 = 4.
    for (i32 h : FONT_HEIGHTS) {
        dialog->dc.fonts[n++] = OsWindowAddFont(dialog, h, false, false);
        dialog->dc.fonts[n++] = OsWindowAddFont(dialog, h, true, false);
        dialog->dc.fonts[n++] = OsWindowAddFont(dialog, h, false, true);
    }
    return true;
}

void DnDialogAddControls(DnDialog* dialog, std::initializer_list<DnControl*> controls) {
    for (DnControl* c : controls) {
        ASSERT(c != nullptr);
        dialog->controls.Push(c);
    }
    // Keeps a focus that is already held, otherwise gives it to the first tab stop.
    DnDialogMoveFocus(dialog, false, false);
}

void DnDialogDestroy(DnDialog* dialog) {
    DestroyControls(dialog);
    dialog->controls.Free();
    // A dialog whose window was never made, or is already destroyed, has no slot to give back.
    if (dialog->slot != OS_WINDOW_NO_SLOT) OsWindowDestroy(dialog);
}

// The draw context and its fonts stay, so a new page can be added at once; pointers to the old
// controls are dead.
void DnDialogClearControls(DnDialog* dialog) {
    DestroyControls(dialog);
    dialog->dirty = true;
}

DnControl* DnDialogFindControl(DnDialog* dialog, u32 id) {
    for (DnControl* c : dialog->controls)
        if (c->id == id) return c;
    return nullptr;
}

void DnDialogSetText(DnDialog* dialog, u32 id, const void* bytes, u32 length) {
    DnControl* c = DnDialogFindControl(dialog, id);
    ASSERT_MSG(c != nullptr, "no control with that id");
    c->SetData(bytes, length);
    dialog->dirty = true;
}

void DnDialogSetTextA(DnDialog* dialog, u32 id, const char* text) {
    ASSERT(text != nullptr);
    // The terminator is counted: "OK" is passed as 3 bytes.
    DnDialogSetText(dialog, id, text, StrLenA(text) + 1);
}

void DnDialogIdle(DnDialog* dialog) {
    if (!dialog->dirty) return;
    // Cleared before the redraw, so a change made while drawing is kept for the next idle.
    dialog->dirty = false;
    OsWindowRedraw(dialog);
}

void DnDialogDraw(DnDialog* dialog, u8* pixels, u32 width) {
    ASSERT(pixels != nullptr && width != 0);
    DnDrawContext& dc = dialog->dc;
    dc.pixels = pixels;
    dc.width = width;
    dc.height = OsWindowGetHeight(dialog);
    for (DnControl* c : dialog->controls) c->Draw(&dc);
    // The bitmap belongs to the caller; with the pointer cleared, a pixel access outside a draw
    // fails its check.
    dc.pixels = nullptr;
    dc.width = dc.height = 0;
}

// Searches backwards, the reverse of the drawing order, so the control seen on top is the one hit.
// Panels and texts count as well.
DnControl* DnDialogControlAt(DnDialog* dialog, i32 x, i32 y) {
    for (u32 i = dialog->controls.Count(); i-- > 0;)
        if (dialog->controls[i]->rect.Contains(x, y)) return dialog->controls[i];
    return nullptr;
}

void DnDialogHandleEvent(DnDialog* dialog, const OsInputRecord* event) {
    switch (event->kind) {
        case OS_INPUT_DEVICE_CHANGE:
            if (event->value != 0) dialog->DeviceArrival(event->value);
            break;
        case OS_INPUT_KEY_DOWN:
            switch (event->value) {
                case KEY_ENTER: {
                    OsWindowStopTimer(dialog);
                    DnControl* c = FindFlags(dialog, DN_CTRL_PUSH | DN_CTRL_FOCUSED);
                    // A focused push control comes before the current default.
                    Press(dialog, c ? c : FindFlags(dialog, DN_CTRL_PUSH | DN_CTRL_CURRENT_DEFAULT));
                    break;
                }
                case KEY_SPACE:
                    OsWindowStopTimer(dialog);
                    // Unlike Enter, Space has no fallback to the default button.
                    Press(dialog, FindFlags(dialog, DN_CTRL_PUSH | DN_CTRL_FOCUSED));
                    break;
                case KEY_TAB:
                case KEY_DOWN:
                case KEY_LEFT:
                case KEY_RIGHT:
                case KEY_UP: {
                    OsWindowStopTimer(dialog);
                    // The focus stays put while a control is pressed, so it cannot wander off
                    // before the release fires.
                    if (FindFlags(dialog, DN_CTRL_PRESSED)) break;
                    const bool backward = (event->value == KEY_TAB && OsInputIsKeyDown(OS_KEY_SHIFT)) ||
                                          event->value == KEY_LEFT || event->value == KEY_UP;
                    DnDialogMoveFocus(dialog, true, backward);
                    break;
                }
                default:
                    break;
            }
            break;
        case OS_INPUT_KEY_UP:
            if (event->value == KEY_ENTER || event->value == KEY_SPACE)
                Release(dialog, FindFlags(dialog, DN_CTRL_PUSH | DN_CTRL_PRESSED));
            break;
        case OS_INPUT_BUTTON_DOWN:
            OsWindowStopTimer(dialog);
            // This may mark a plain panel, which does no harm: with id 0, Release sends no
            // command.
            Press(dialog, DnDialogControlAt(dialog, event->x, event->y));
            break;
        case OS_INPUT_MOUSE_MOVE:
            Hover(dialog, event->x, event->y);
            break;
        case OS_INPUT_BUTTON_UP:
            Release(dialog, DnDialogControlAt(dialog, event->x, event->y));
            break;
        case OS_INPUT_TIMER: {
            DnControl* hovered = FindFlags(dialog, DN_CTRL_UNDER_MOUSE);
            // A further tick over the same control finds it focused and changes nothing.
            if (hovered == nullptr || (hovered->flags & DN_CTRL_FOCUSED)) break;
            // Cleared everywhere first, because DnDialogMoveFocus keeps the first focused control
            // it meets.
            for (DnControl* c : dialog->controls) c->flags &= ~DN_CTRL_FOCUSED;
            hovered->flags |= DN_CTRL_FOCUSED;
            DnDialogMoveFocus(dialog, false, false);
            break;
        }
        default:
            break;
    }
}

// One pass clears the old marks and notes the neighbours of the focused control. With tab stops A,
// B, C and B focused, before is A and after is C. From C, after stays null and the focus wraps to
// A; backwards from A it wraps to C.
void DnDialogMoveFocus(DnDialog* dialog, bool move, bool backward) {
    DnControl* focused = nullptr;
    DnControl* firstDefault = nullptr;
    DnControl* firstTab = nullptr;
    DnControl* lastTab = nullptr;
    DnControl* before = nullptr;  // the tab stop before the focused control
    DnControl* after = nullptr;   // the first tab stop after it
    for (DnControl* c : dialog->controls) {
        const bool wasFocused = (c->flags & DN_CTRL_FOCUSED) != 0;
        c->flags &= ~(DN_CTRL_FOCUSED | DN_CTRL_CURRENT_DEFAULT);
        if ((c->flags & DN_CTRL_DEFAULT) && firstDefault == nullptr) firstDefault = c;
        const bool tab = (c->flags & DN_CTRL_TABSTOP) != 0;
        if (tab) {
            if (firstTab == nullptr) firstTab = c;
            lastTab = c;
        }
        if (wasFocused && focused == nullptr) {
            focused = c;
        } else if (tab) {
            if (focused == nullptr)
                before = c;
            else if (after == nullptr)
                after = c;
        }
    }
    // Without a move the focused control keeps the focus even if it is no tab stop.
    DnControl* target = !move ? focused : backward ? before : after;
    if (target == nullptr) target = (move && backward) ? lastTab : firstTab;
    if (target) target->flags |= DN_CTRL_FOCUSED;
    // A focused push button becomes the Enter target itself; for a link, or with no focus, the
    // first default button takes that role.
    if (target && (target->flags & DN_CTRL_PUSH) && !target->isLink)
        target->flags |= DN_CTRL_CURRENT_DEFAULT;
    else if (firstDefault)
        firstDefault->flags |= DN_CTRL_CURRENT_DEFAULT;
    dialog->dirty = true;
}

bool DnDialogIsAlive(DnDialog* dialog) {
    return dialog->slot != OS_WINDOW_NO_SLOT && OsWindowGetHandle(dialog) != nullptr;
}

// Both events are needed: the first marks the control, the second fires it. A focused push control
// is taken before the current default.
void DnDialogPressEnter(DnDialog* dialog) {
    OsInputRecord key{};
    key.kind = OS_INPUT_KEY_DOWN;
    key.value = OS_KEY_ENTER;
    dialog->HandleEvent(&key);
    key.kind = OS_INPUT_KEY_UP;
    dialog->HandleEvent(&key);
}

void DnTellOnStderr(const char* text) {
    constexpr u32 TEXT_PRODUCT = 52;
    std::string line;
    for (const char* p = text; *p; ++p) {
        // Applies once, while the line holds no ": " yet: "Error\n\nDisk full\nRetry" becomes
        // "Error: Disk full Retry".
        if (*p == '\n' && p[1] == '\n' && line.find(": ") == std::string::npos) {
            line += ": ";
            while (p[1] == '\n') ++p;
        } else if (*p == '\n' || *p == '\r') {
            // Avoids a leading space and doubled spaces when breaks follow one another.
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += *p;
        }
    }
    std::fprintf(stderr, "[%s] %s\n", ConstTxtEmbGet(TEXT_PRODUCT), line.c_str());
    std::fflush(stderr);
}
