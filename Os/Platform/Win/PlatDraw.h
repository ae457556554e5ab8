// Software-drawn dialogs on the window layer: a 24-bit top-down canvas (blue, green,
// red), filled rectangles, frames, wrapped text, push buttons in the dialog colours, a centred
// dialog window and its message pump.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/Win/PlatWin.h"

struct PlatRgb {
    u8 r, g, b;
};
inline constexpr PlatRgb PLAT_RGB_FACE = {0xF0, 0xF0, 0xF0}, PLAT_RGB_INK = {0, 0, 0},
                         PLAT_RGB_GREY_INK = {0x6D, 0x6D, 0x6D}, PLAT_RGB_WHITE = {0xFF, 0xFF, 0xFF},
                         PLAT_RGB_BUTTON = {0xE1, 0xE1, 0xE1}, PLAT_RGB_BORDER = {0xAD, 0xAD, 0xAD},
                         PLAT_RGB_DEFAULT_BORDER = {0x00, 0x78, 0xD7}, PLAT_RGB_EDIT_BORDER = {0x7A, 0x7A, 0x7A};

struct PlatCanvas {
    std::vector<u8> pixels;  // blue, green, red rows
    u32 width = 0, height = 0;
    void Resize(u32 w, u32 h) {
        width = w, height = h;
        pixels.assign(static_cast<size_t>(w) * h * 3, 0);
    }
};

// Clipped to the canvas.
void PlatDrawFill(PlatCanvas& c, PlatRect r, PlatRgb colour);
void PlatDrawFrame(PlatCanvas& c, const PlatRect& r, PlatRgb colour, i32 thick);
u32 PlatDrawLineHeight(const PlatFont& f);
// A label without its mnemonic marks ("&&" stays one "&").
void PlatDrawLabel(char* out, u32 size, const char* text);
// Lines of text in the rectangle, broken at spaces (or anywhere in a word longer than the line) and
// at line feeds; clipped to the rectangle.
void PlatDrawLines(PlatCanvas& c, const PlatFont& f, const PlatRect& r, const char* text, PlatRgb colour, bool centre);
// A push button with its label centred (mnemonic marks dropped); a disabled one has grey ink.
void PlatDrawButton(PlatCanvas& c, const PlatFont& f, const PlatRect& r, const char* text, bool isDefault, bool down,
                    bool enabled = true);
// A dialog window ("Halberin_Dialog_Class", closable) of width x height centred on the desktop;
// null when none reached the screen (headless, or the display cannot be had from this thread).
PlatWindow* PlatDrawOpenDialog(PlatWndProc proc, void* user, const char* title, i32 width, i32 height);
// Takes, translates and dispatches every message waiting on the calling thread's queue.
void PlatDispatchPending();
// True when the point lies inside the rectangle.
inline bool PlatDrawHit(const PlatRect& r, i32 x, i32 y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
