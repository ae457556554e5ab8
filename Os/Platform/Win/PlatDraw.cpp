/*
 * Paints into a caller's pixel buffer and opens and pumps the windows that show it. Rectangles go
 * through PlatDrawFill, which clips to the canvas; text goes through PlatDrawLines, which breaks
 * it and hands each row to the font code with the rectangle to clip to. PlatDrawButton combines
 * both.
 */
#include "Os/Platform/Win/PlatDraw.h"

#include <algorithm>

void PlatDrawFill(PlatCanvas& c, PlatRect r, PlatRgb colour) {
    // The rectangle is a copy, so the caller's stays as it was. One wholly outside the canvas ends
    // with right <= left or bottom <= top, and the loops do not run.
    r.left = std::max(r.left, 0), r.top = std::max(r.top, 0);
    r.right = std::min<i32>(r.right, static_cast<i32>(c.width));
    r.bottom = std::min<i32>(r.bottom, static_cast<i32>(c.height));
    for (i32 y = r.top; y < r.bottom; ++y)
        for (i32 x = r.left; x < r.right; ++x) {
            u8* p = &c.pixels[(static_cast<size_t>(y) * c.width + x) * 3];
            p[0] = colour.b, p[1] = colour.g, p[2] = colour.r;
        }
}

void PlatDrawFrame(PlatCanvas& c, const PlatRect& r, PlatRgb colour, i32 thick) {
    PlatDrawFill(c, {r.left, r.top, r.right, r.top + thick}, colour);
    PlatDrawFill(c, {r.left, r.bottom - thick, r.right, r.bottom}, colour);
    PlatDrawFill(c, {r.left, r.top, r.left + thick, r.bottom}, colour);
    PlatDrawFill(c, {r.right - thick, r.top, r.right, r.bottom}, colour);
}

u32 PlatDrawLineHeight(const PlatFont& f) {
    return f.face ? PlatFontCellHeight(f.face) : f.size;
}

void PlatDrawLabel(char* out, u32 size, const char* text) {
    u32 n = 0;
    // The bound keeps a byte for the terminator, so size must be at least 1. "Save && E&xit"
    // becomes "Save & Exit"; a single mark at the end of the text is dropped.
    for (const char* p = text ? text : ""; *p && n + 1 < size; ++p) {
        if (*p == '&' && p[1] != '&') continue;
        if (*p == '&') ++p;
        out[n++] = *p;
    }
    out[n] = 0;
}

void PlatDrawLines(PlatCanvas& c, const PlatFont& f, const PlatRect& r, const char* text, PlatRgb colour, bool centre) {
    const u32 width = static_cast<u32>(std::max(0, r.right - r.left));
    const i32 step = static_cast<i32>(PlatDrawLineHeight(f));
    i32 y = r.top;
    const char* p = text;
    while (*p && y < r.bottom) {
        u32 lineBytes = 0;
        while (p[lineBytes] && p[lineBytes] != '\n' && p[lineBytes] != '\r') ++lineBytes;
        u32 cut = lineBytes;
        if (PlatFontTextWidth(&f, p, lineBytes) > width) {
            PlatFontFit(&f, p, lineBytes, width, &cut);
            // The search starts at the first byte that no longer fits, so a word ending exactly at
            // the edge stays whole: "ab cd" with cut 2 finds the space at 2 and keeps "ab".
            u32 space = cut;
            while (space > 0 && p[space] != ' ') --space;
            if (space > 0) cut = space;
            // Takes one character even when none fits; otherwise the text would not advance and
            // the rows down to the bottom would stay empty.
            if (cut == 0) {
                u32 cp;
                cut = PlatFontNextChar(p, lineBytes, &cp);
            }
        }
        const i32 w = static_cast<i32>(PlatFontTextWidth(&f, p, cut));
        const i32 x = centre ? r.left + (static_cast<i32>(width) - w) / 2 : r.left;
        PlatFontDraw(&f, c.pixels.data(), c.width, c.height, &r, x, y, p, cut, colour.b, colour.g, colour.r);
        p += cut;
        while (*p == ' ') ++p;
        // One carriage return and one line feed are taken together, so "\r\n" is a single break
        // and an empty line still uses up a row. Spaces after the break are kept as indentation.
        if (*p == '\r') ++p;
        if (*p == '\n') ++p;
        y += step;
    }
}

PlatWindow* PlatDrawOpenDialog(PlatWndProc proc, void* user, const char* title, i32 width, i32 height) {
    if (!PlatIsOnScreen()) return nullptr;
    PlatRect desk;
    PlatGetDesktopRect(&desk);
    PlatWindow* window = PlatCreateWindowNamed(proc, user, "Halberin_Dialog_Class", title,
                                               std::max(0, (desk.right - desk.left - width) / 2),
                                               std::max(0, (desk.bottom - desk.top - height) / 2), width, height, true);
    // A window without a native one exists only in memory, where nobody could answer the dialog.
    // The procedure has by then seen its creation and now sees PLAT_WM_DESTROY, although the
    // caller gets null.
    if (window && !PlatGetNativeWindow(window)) {
        PlatDestroyWindow(window);
        return nullptr;
    }
    return window;
}

void PlatDispatchPending() {
    PlatMsg msg;
    while (PlatPeekMessage(&msg, true)) {
        PlatTranslateMessage(&msg);
        PlatDispatchMessage(&msg);
    }
}

void PlatDrawButton(PlatCanvas& c, const PlatFont& f, const PlatRect& r, const char* text, bool isDefault, bool down,
                    bool enabled) {
    PlatDrawFill(c, r, down ? PLAT_RGB_BORDER : PLAT_RGB_BUTTON);
    PlatDrawFrame(c, r, isDefault && enabled ? PLAT_RGB_DEFAULT_BORDER : PLAT_RGB_BORDER, isDefault && enabled ? 2 : 1);
    char label[256];
    PlatDrawLabel(label, sizeof label, text);
    // Centres one line of text: a button 24 high with a line height of 16 starts its label 4 below
    // the top.
    const i32 top = r.top + (r.bottom - r.top - static_cast<i32>(PlatDrawLineHeight(f))) / 2;
    PlatDrawLines(c, f, {r.left + 2, top, r.right - 2, r.bottom}, label, enabled ? PLAT_RGB_INK : PLAT_RGB_GREY_INK,
                  true);
}
