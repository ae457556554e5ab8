// The install-folder dialog on a screen: the location label and edit field, the folders label and
// the folder tree of the dialog model, OK and Cancel, drawn in software on a window of the
// message layer.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/Win/PlatDraw.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

// Runs the folder dialog as a modal loop around one Ui object that lives on the stack of
// InFolderWindowRun. Proc turns each handled message into a change of the Ui or of the dialog
// model and then repaints the whole window. The tree is drawn and clicked through rows, a flat
// list of the items currently showing, which Relayout rebuilds from the expanded flags whenever an
// item opens or closes or the wheel turns. The loop ends when the model sets ended, when the Ui is
// cancelled or when the window is gone.
constexpr u32 VK_UP = 0x26, VK_DOWN = 0x28, VK_LEFT = 0x25;
constexpr u32 ID_OK = 1, ID_CANCEL = 2;

struct Ui {
    InFolderDialog* d = nullptr;
    PlatWindow* window = nullptr;
    PlatFont font{};
    PlatCanvas canvas;
    std::vector<bool> expanded;  // by item
    std::vector<i32> rows;       // the visible items, top to bottom
    i32 selected = -1;
    i32 scroll = 0;  // first visible row
    // Id of the button on which the mouse went down, 0 for none; it drives both the pressed look
    // and the check on release.
    u32 pressed = 0;
    // First half of a surrogate pair, kept until the second half arrives as its own character
    // message.
    char16_t pendingHigh = 0;
    bool cancelled = false;
};

PlatRect OkRect() {
    return {IN_FOLDER_WINDOW_WIDTH - 172, IN_FOLDER_WINDOW_HEIGHT - 38, IN_FOLDER_WINDOW_WIDTH - 96,
            IN_FOLDER_WINDOW_HEIGHT - 12};
}
PlatRect CancelRect() {
    return {IN_FOLDER_WINDOW_WIDTH - 88, IN_FOLDER_WINDOW_HEIGHT - 38, IN_FOLDER_WINDOW_WIDTH - 12,
            IN_FOLDER_WINDOW_HEIGHT - 12};
}
PlatRect EditRect() {
    return {12, 28, IN_FOLDER_WINDOW_WIDTH - 12, 52};
}
PlatRect TreeRect() {
    return {12, IN_FOLDER_TREE_TOP, IN_FOLDER_WINDOW_WIDTH - 12, IN_FOLDER_WINDOW_HEIGHT - 50};
}
// Whole rows that fit, less two pixels of margin above and below: (310 - 82 - 4) / 18 = 12.
i32 VisibleRows() {
    const PlatRect r = TreeRect();
    return (r.bottom - r.top - 4) / IN_FOLDER_ROW_HEIGHT;
}

// Allocates the upper bound first, then cuts the string to the count StrToUtf8 returns, so size()
// can serve as the byte length when text is measured.
std::string Utf8(const char16_t* s) {
    std::string out(StrUtf8MaxBytes(s), '\0');
    out.resize(StrToUtf8(out.data(), s, static_cast<u32>(out.size())));
    return out;
}

// Counts parent links up to the root, which has depth 0. Paint and TreeClick both use it, so the
// drawn button and its click area move together.
i32 Depth(const InFolderDialog* d, i32 item) {
    i32 n = 0;
    while (d->items[item].parent >= 0) item = d->items[item].parent, ++n;
    return n;
}

// Adds the item before its children, giving top-to-bottom order. A closed item hides its subtree
// without clearing the flags below it, so inner folders that were open show open again when it is
// reopened.
void AddRows(Ui* ui, i32 item) {
    ui->rows.push_back(item);
    if (!ui->expanded[item]) return;
    for (i32 child : ui->d->items[item].children) AddRows(ui, child);
}

void Relayout(Ui* ui) {
    // Items added since the last layout start closed; this must come before AddRows, which indexes
    // the flags by item.
    ui->expanded.resize(ui->d->items.size(), false);
    ui->rows.clear();
    if (!ui->d->items.empty() && ui->d->items[0].path[0]) AddRows(ui, 0);
    // The last scroll position that still fills the box: 30 rows with 12 visible give 18, and a
    // list shorter than the box gives 0.
    const i32 last = std::max(0, static_cast<i32>(ui->rows.size()) - VisibleRows());
    ui->scroll = std::clamp(ui->scroll, 0, last);
}

void Toggle(Ui* ui, i32 item) {
    if (item < 0 || !ui->d->items[item].hasButton) return;
    // Filling in the children may add items and move the vector's storage, so the item is looked
    // up again by index below instead of being held by reference.
    if (!ui->expanded[item]) InFolderOnExpanding(ui->d, item);
    ui->expanded.resize(ui->d->items.size(), false);
    // A folder that turned out to have no children stays closed even though it showed a button.
    ui->expanded[item] = !ui->expanded[item] && !ui->d->items[item].children.empty();
    Relayout(ui);
}

void Select(Ui* ui, i32 item) {
    ui->selected = item;
    InFolderOnSelChanged(ui->d, item);
    const auto at = std::find(ui->rows.begin(), ui->rows.end(), item);
    // An item under a closed parent has no row, so there is nothing to scroll to.
    if (at == ui->rows.end()) return;
    const i32 row = static_cast<i32>(at - ui->rows.begin());
    if (row < ui->scroll) ui->scroll = row;
    // Scrolls just far enough to make the row the last visible one: with scroll 0 and 12 visible
    // rows, row 12 gives scroll 1.
    if (row >= ui->scroll + VisibleRows()) ui->scroll = row - VisibleRows() + 1;
}

// Redraws everything into the canvas, back to front, and presents it once at the end. It only
// reads the Ui state and the model, so it can run after any message.
void Paint(Ui* ui) {
    PlatCanvas& c = ui->canvas;
    const InFolderDialog* d = ui->d;
    const PlatFont& f = ui->font;
    PlatDrawFill(c, {0, 0, static_cast<i32>(c.width), static_cast<i32>(c.height)}, PLAT_RGB_FACE);
    char label[256];
    PlatDrawLabel(label, sizeof label, Utf8(d->locationLabel).c_str());
    PlatDrawLines(c, f, {12, 10, IN_FOLDER_WINDOW_WIDTH - 12, 26}, label, PLAT_RGB_INK, false);
    {
        const PlatRect r = EditRect();
        PlatDrawFill(c, r, PLAT_RGB_WHITE);
        PlatDrawFrame(c, r, PLAT_RGB_EDIT_BORDER, 1);
        // One line: the end of the path that fits, and the caret.
        const PlatRect inner = {r.left + 3, r.top + 4, r.right - 3, r.bottom - 2};
        char16_t shown[IN_PATH_CHARS];
        const std::string text = Utf8(PathConvToShown(shown, IN_PATH_CHARS, d->edit));
        // Two pixels are held back so that the caret after the text stays inside the field: 365 -
        // 15 - 2 = 348.
        const u32 room = static_cast<u32>(inner.right - inner.left - 2);
        u32 start = 0;
        // Drops characters from the front until the rest fits. Stepping by decoded characters
        // keeps start from landing inside a multi-byte sequence.
        while (start < text.size() &&
               PlatFontTextWidth(&f, text.data() + start, static_cast<u32>(text.size() - start)) > room) {
            u32 cp;
            start += PlatFontNextChar(text.data() + start, static_cast<u32>(text.size() - start), &cp);
        }
        const u32 bytes = static_cast<u32>(text.size() - start);
        PlatFontDraw(&f, c.pixels.data(), c.width, c.height, &inner, inner.left, inner.top, text.data() + start, bytes,
                     0, 0, 0);
        // The caret sits behind the last character because Type only edits the end of the path.
        const i32 caret = inner.left + static_cast<i32>(PlatFontTextWidth(&f, text.data() + start, bytes));
        PlatDrawFill(c, {caret, inner.top, caret + 1, inner.top + static_cast<i32>(PlatDrawLineHeight(f))},
                     PLAT_RGB_INK);
    }
    PlatDrawLabel(label, sizeof label, Utf8(d->foldersLabel).c_str());
    PlatDrawLines(c, f, {12, IN_FOLDER_TREE_TOP - 18, IN_FOLDER_WINDOW_WIDTH - 12, IN_FOLDER_TREE_TOP - 2}, label,
                  PLAT_RGB_INK, false);
    const PlatRect tree = TreeRect();
    PlatDrawFill(c, tree, PLAT_RGB_WHITE);
    PlatDrawFrame(c, tree, PLAT_RGB_EDIT_BORDER, 1);
    const PlatRect inside = {tree.left + 1, tree.top + 1, tree.right - 1, tree.bottom - 1};
    for (i32 row = ui->scroll; row < static_cast<i32>(ui->rows.size()) && row < ui->scroll + VisibleRows(); ++row) {
        const i32 item = ui->rows[row];
        const InFolderItem& it = d->items[item];
        // Rows are placed relative to the first visible one: the fourth visible row starts at 82 +
        // 2 + 3 * 18 = 138. TreeClick reverses this formula, so both must change together.
        const i32 y = tree.top + 2 + (row - ui->scroll) * IN_FOLDER_ROW_HEIGHT;
        const i32 x = tree.left + 4 + Depth(d, item) * IN_FOLDER_INDENT;
        if (it.hasButton) {
            // The expand button: a box with a minus when open, a plus when closed.
            const PlatRect box = {x + 1, y + 4, x + 10, y + 13};
            PlatDrawFrame(c, box, PLAT_RGB_BORDER, 1);
            PlatDrawFill(c, {box.left + 2, box.top + 4, box.right - 2, box.top + 5}, PLAT_RGB_INK);
            if (!ui->expanded[item]) PlatDrawFill(c, {box.left + 4, box.top + 2, box.left + 5, box.bottom - 2}, PLAT_RGB_INK);
        }
        const std::string name = Utf8(it.name);
        const i32 nameX = x + IN_FOLDER_INDENT;
        const i32 w = static_cast<i32>(PlatFontTextWidth(&f, name.data(), static_cast<u32>(name.size())));
        const bool isSelected = item == ui->selected;
        // The fill gets no clipping rectangle, so a long name's highlight is cut at the box edge
        // here.
        if (isSelected)
            PlatDrawFill(c, {nameX - 2, y, std::min(nameX + w + 2, inside.right), y + IN_FOLDER_ROW_HEIGHT},
                         PLAT_RGB_DEFAULT_BORDER);
        const PlatRgb ink = isSelected ? PLAT_RGB_WHITE : PLAT_RGB_INK;
        PlatFontDraw(&f, c.pixels.data(), c.width, c.height, &inside, nameX, y + 1, name.data(),
                     static_cast<u32>(name.size()), ink.b, ink.g, ink.r);
    }
    PlatDrawButton(c, f, OkRect(), Utf8(d->okText).c_str(), true, ui->pressed == ID_OK);
    PlatDrawButton(c, f, CancelRect(), Utf8(d->cancelText).c_str(), false, ui->pressed == ID_CANCEL);
    PlatPresent(ui->window, c.pixels.data(), c.width, c.height);
}

u32 ButtonAt(i32 x, i32 y) {
    if (PlatDrawHit(OkRect(), x, y)) return ID_OK;
    if (PlatDrawHit(CancelRect(), x, y)) return ID_CANCEL;
    return 0;
}

void Command(Ui* ui, u32 id) {
    if (id == ID_OK)
        InFolderOnOk(ui->d);  // a refused folder keeps the dialog open (the check told the user why)
    else if (id == ID_CANCEL)
        ui->cancelled = true;
}

// A click in the tree: on an expand button it opens or closes the item; elsewhere on a row it
// selects the item, a double click also opens or closes it.
void TreeClick(Ui* ui, i32 x, i32 y, bool twice) {
    const PlatRect tree = TreeRect();
    if (!PlatDrawHit(tree, x, y)) return;
    // The inverse of the row placement in Paint: with scroll 5, a click at y 138 gives 5 + 54 / 18
    // = row 8.
    const i32 row = ui->scroll + (y - tree.top - 2) / IN_FOLDER_ROW_HEIGHT;
    // Integer division rounds toward zero, so a click in the top margin would count as the first
    // row without the explicit test on y.
    if (y < tree.top + 2 || row >= static_cast<i32>(ui->rows.size())) return;
    const i32 item = ui->rows[row];
    const i32 buttonX = tree.left + 4 + Depth(ui->d, item) * IN_FOLDER_INDENT;
    // The whole indent column counts as the button, not just the small box. A click there never
    // selects the item.
    if (x >= buttonX && x < buttonX + IN_FOLDER_INDENT) {
        Toggle(ui, item);
        return;
    }
    Select(ui, item);
    if (twice) Toggle(ui, item);
}

void Type(Ui* ui, u32 unit) {
    char16_t* edit = ui->d->edit;
    u32 len = StrLen(edit);
    if (unit == 8) {
        if (len > 0) --len;
        // After the decrement, edit[len] is the unit being removed. If it is the second half of a
        // pair, the first half goes with it, so no lone half stays in the path.
        if (len > 0 && edit[len] >= 0xDC00 && edit[len] < 0xE000 && edit[len - 1] >= 0xD800 && edit[len - 1] < 0xDC00)
            --len;
        edit[len] = 0;
        return;
    }
    // Enter and Escape also arrive as characters; they are dropped here because Key acts on them.
    if (unit < 0x20 || unit == 0x7F) return;
    if (unit >= 0xD800 && unit < 0xDC00) {
        ui->pendingHigh = static_cast<char16_t>(unit);
        return;
    }
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    if (low && !ui->pendingHigh) return;
    const u32 need = low ? 2 : 1;
    // Keeps room for the terminator: at length 258 a single unit still fits, a pair does not.
    if (len + need >= IN_PATH_CHARS) return;
    if (low) edit[len++] = ui->pendingHigh;
    // An ordinary character also discards a waiting first half, so an unpaired one never enters
    // the path.
    ui->pendingHigh = 0;
    edit[len++] = static_cast<char16_t>(unit);
    edit[len] = 0;
}

void Key(Ui* ui, u32 vk) {
    switch (vk) {
        case PLAT_VK_RETURN:
            Command(ui, ID_OK);
            break;
        case PLAT_VK_ESCAPE:
            ui->cancelled = true;
            break;
        case VK_UP:
        case VK_DOWN: {
            if (ui->rows.empty()) break;
            const auto at = std::find(ui->rows.begin(), ui->rows.end(), ui->selected);
            // Without a visible selection, either arrow starts at the first row; otherwise it
            // moves one row and stops at the ends.
            i32 row = at == ui->rows.end() ? 0 : static_cast<i32>(at - ui->rows.begin()) + (vk == VK_UP ? -1 : 1);
            row = std::clamp(row, 0, static_cast<i32>(ui->rows.size()) - 1);
            Select(ui, ui->rows[row]);
            break;
        }
        case PLAT_VK_RIGHT:
        case VK_LEFT:
            // Right acts only on a closed item and Left only on an open one, so repeating a key
            // does not flip the item back.
            if (ui->selected >= 0 && ui->expanded[ui->selected] == (vk == VK_LEFT)) Toggle(ui, ui->selected);
            break;
        default:
            break;
    }
}

u32 Proc(PlatWindow* window, u32 message, u32 first, u32 second) {
    Ui* ui = static_cast<Ui*>(PlatGetWindowUser(window));
    // The window pointer is null while the window is being created and destroyed, so messages sent
    // then change nothing and paint nothing.
    if (!ui || !ui->window) return 0;
    const i32 x = PlatParamLowSigned(second), y = PlatParamHighSigned(second);
    switch (message) {
        case PLAT_WM_PAINT:
            break;
        case PLAT_WM_LBUTTONDOWN:
        case PLAT_WM_LBUTTONDBLCLK:
            ui->pressed = ButtonAt(x, y);
            if (!ui->pressed) TreeClick(ui, x, y, message == PLAT_WM_LBUTTONDBLCLK);
            break;
        case PLAT_WM_LBUTTONUP: {
            const u32 id = ui->pressed;
            ui->pressed = 0;
            // A button fires only if the mouse is released over the one it was pressed on. pressed
            // is already cleared, so the button is drawn up again even when OK is refused.
            if (id && ButtonAt(x, y) == id) Command(ui, id);
            break;
        }
        case PLAT_WM_MOUSEWHEEL: {
            // The wheel distance is the signed upper half: 240 is two notches up and moves the
            // list six rows back. Relayout then clamps the position.
            const i32 notches = static_cast<i16>(first >> 16) / 120;
            ui->scroll -= notches * 3;
            Relayout(ui);
            break;
        }
        case PLAT_WM_KEYDOWN:
            Key(ui, first);
            break;
        case PLAT_WM_CHAR:
            Type(ui, first & 0xFFFF);
            break;
        case PLAT_WM_CLOSE:
            // Only sets the flag; InFolderWindowRun leaves its loop and destroys the window
            // itself.
            ui->cancelled = true;
            return 0;
        default:
            return PlatDefWindowProc(window, message, first, second);
    }
    if (PlatIsWindow(ui->window)) Paint(ui);
    return 0;
}

}  // namespace

bool InFolderWindowRun(InFolderDialog* d) {
    if (!PlatIsOnScreen() || !d) return false;
    Ui ui;
    ui.d = d;
    const PlatFontFace* face = PlatFontOpenFace(PLAT_FONT_SANS, -12, false);
    ui.font = PlatFont{14, false, false, face};
    ui.canvas.Resize(IN_FOLDER_WINDOW_WIDTH, IN_FOLDER_WINDOW_HEIGHT);
    PlatWindow* window =
        PlatDrawOpenDialog(Proc, &ui, Utf8(d->title).c_str(), IN_FOLDER_WINDOW_WIDTH, IN_FOLDER_WINDOW_HEIGHT);
    if (!window) return false;
    ui.window = window;
    // The root starts open.
    Relayout(&ui);
    // Needs the Relayout above, which sizes the flags Toggle reads. Toggling the closed root also
    // has the model fill in its first level.
    if (!d->items.empty()) Toggle(&ui, 0);
    Paint(&ui);
    while (!d->ended && !ui.cancelled) {
        PlatDispatchPending();
        // Checked again after dispatching, so a finished dialog does not first sit through another
        // wait.
        if (d->ended || ui.cancelled) break;
        // A lost display closes the window: the dialog ends as by Cancel.
        if (!PlatIsWindow(window)) break;
        PlatWaitMessage(250);
    }
    // Cleared before the window is destroyed, so that Proc ignores the messages this causes while
    // the Ui goes out of use.
    ui.window = nullptr;
    if (PlatIsWindow(window)) PlatDestroyWindow(window);
    return d->accepted;
}
