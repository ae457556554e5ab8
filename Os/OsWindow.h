// Plain dialog windows: a bare window whose whole client area is a 24-bit bitmap that its owner
// paints in software, with text in the built-in bitmap font and one timer. The alert windows and
// the download dialogs are built on it before the game's own interface exists.
//
// The windows are slots of the window-message layer: OsWindowPaint calls the owner's draw and puts
// the bitmap on the screen when a display is in use; headless the bitmap stays offscreen for the
// tests. Slots and the pump belong to one thread (the one that runs the plain windows).
#pragma once
#include "Base/rtl/Types.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"

inline constexpr u32 OS_WINDOW_NO_SLOT = 0xFFFFFFFFu;
// The class of every plain window (for a display layer that names its windows).
inline constexpr char OS_WINDOW_CLASS_NAME[] = "Halberin_Dialog_Class";

// The owner object: derive from it and override the three operations.
struct OsWindow {
    u32 slot = OS_WINDOW_NO_SLOT;

    virtual ~OsWindow() = default;
    // Called by the pump when no message is waiting. The base does nothing.
    virtual void Idle() {}
    // An input record translated from a window message (timer ticks are kind 27).
    virtual void HandleEvent(const OsInputRecord* event) {}
    // Paint the whole bitmap: rows top to bottom, three bytes per pixel (blue, green, red),
    // `width` pixels per row. Text functions work only inside this call.
    virtual void Draw(u8* pixels, u32 width) {}
};

// Text colour, three bytes in the order blue, green, red.
struct OsWindowColor {
    u8 blue, green, red;
};

// Flags of OsWindowDrawText.
enum : u32 {
    OS_WINDOW_TEXT_CENTER = 0x01,
    OS_WINDOW_TEXT_RIGHT = 0x02,
    OS_WINDOW_TEXT_VCENTER = 0x04,  // top + (height - font size) / 2, or the top when too tall
    OS_WINDOW_TEXT_BOTTOM = 0x08,
    OS_WINDOW_TEXT_WRAP = 0x10,  // cut the line to fit, moved back to a space
};

struct OsWindowText {
    u32 font;              // font number from OsWindowAddFont
    OsWindowColor color;
    PlatRect rect;         // inside the bitmap
    u32 flags;             // OS_WINDOW_TEXT_*
    const char* text;      // 8-bit (UTF-8); one line is drawn: up to the first line feed or the end
    const char** next;     // optional: where the next line starts (after the drawn part, past
                           // spaces and one line feed); set to `text` before drawing
};

// Creates the window of `owner` with a client area of width x height, each rounded up to a
// multiple of 4, centred on the screen; class "Halberin_Dialog_Class". With `closable` the window
// has a system menu and close box. Records it as the last window created. False when the window
// layer cannot make the window (the slot is then freed). An owner that already has a slot is a
// failed check.
bool OsWindowCreate(OsWindow* owner, const char* title, u32 width, u32 height, bool closable);
// Paints the slot: fills the bitmap with the button-face colour and calls the owner's draw. Does
// nothing while a paint is under way or when the slot has no window. A slot beyond the array is a
// failed check.
void OsWindowPaint(u32 slot, bool fromPaintMessage);
// Paints at once when the window exists.
void OsWindowRedraw(OsWindow* owner);

// Adds a font of the given height (negative: character height, positive: cell height, as the
// system does) to the window; returns its font number. The stored size is the height's magnitude.
// On a screen the font is the dialog face through FreeType (bold: weight 700); headless, or when
// the font file is missing, the built-in bitmap font.
u32 OsWindowAddFont(OsWindow* owner, i32 height, bool bold, bool underline);
// The stored size of a font; 0 for an invalid font number.
u32 OsWindowFontSize(OsWindow* owner, u32 font);
// 0 when the code-page class or the user language is 0; else 1 for sizes up to 11, 2 for 12 to 17,
// 3 for 18 and above.
u32 OsWindowFontClass(OsWindow* owner, u32 font);
// Width in pixels of the 8-bit text (up to its terminator); 0 when not painting or when the font
// number is invalid.
u32 OsWindowTextWidth(OsWindow* owner, u32 font, const char* text);
// Draws one line of text into the rectangle (transparent background; clipped to the rectangle and
// the bitmap). Nothing happens when not painting or with an invalid font number, but *next is still
// set. A rectangle outside the bitmap is clipped.
void OsWindowDrawText(OsWindow* owner, const OsWindowText* text);

// The window's timer 1: its ticks reach the owner as input records of kind 27.
void OsWindowSetTimer(OsWindow* owner, u32 ms);
void OsWindowStopTimer(OsWindow* owner);

// 0 when no plain window exists. Otherwise, when no message is waiting, calls the idle operation
// of every window that has an owner and a window and, unless blocking, returns 1; else takes one
// message (waiting for one when blocking), translates and dispatches it and returns 1. Headless, a
// blocking pump waits at most until the next timer tick, or OS_WINDOW_BLOCK_LIMIT_MS without one,
// so a modal loop never waits forever.
inline constexpr u32 OS_WINDOW_BLOCK_LIMIT_MS = 50;
u32 OsWindowPumpMessage(bool block);

// Destroys the system window (true when it did); the slot stays until OsWindowDestroy.
bool OsWindowClose(OsWindow* owner);
// Frees the bitmap, the fonts, the window and the slot. During a paint it is a failed check.
void OsWindowDestroy(OsWindow* owner);

// The last window created, until it is destroyed (null otherwise).
PlatWindow* OsWindowGetLast();
// Moves a window to the centre of the screen, kept at 0 or at the far edge when it would leave it.
void OsWindowCenter(PlatWindow* window);
// Minimise unless already minimised; restore. Nothing happens for a dead handle.
void OsWindowMinimize(PlatWindow* window);
void OsWindowRestore(PlatWindow* window);
bool OsWindowIsMinimized(PlatWindow* window);

// ---- Stand-in extras: reading the offscreen window (tests, a later display layer) -------------------
// True when windows have no screen (QZ_VIDEO headless): nothing but injected messages arrives.
bool OsWindowIsHeadless();
// The system window of the owner (null when it has none), e.g. for PlatInjectMessage.
PlatWindow* OsWindowGetHandle(OsWindow* owner);
// The bitmap (null before the first paint) and its size in pixels (rows of width x 3 bytes).
const u8* OsWindowGetPixels(OsWindow* owner);
u32 OsWindowGetWidth(OsWindow* owner);
u32 OsWindowGetHeight(OsWindow* owner);
// The title given at creation ("" without a window).
const char* OsWindowGetTitle(OsWindow* owner);
// The position of a plain window on the screen (false for a dead or foreign handle).
bool OsWindowGetPosition(PlatWindow* window, i32* x, i32* y);
// The number of slots in use.
u32 OsWindowGetCount();
// The button-face colour the bitmap is filled with before each draw.
inline constexpr OsWindowColor OS_WINDOW_FACE_COLOR = {0xF0, 0xF0, 0xF0};

// Tests: the code-page class and user language that decide the wrap rule and the font class
// (negative values restore the system's answers).
void OsWindowSetLocaleForTest(i32 codePageClass, i32 language);
// Tests: 1 gives new fonts the FreeType face even headless, 0 never, -1 restores (faces on a screen).
void OsWindowUseFacesForTest(i32 use);
