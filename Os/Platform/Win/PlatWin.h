// The window-message layer: windows with a procedure, per-thread message queues carrying the
// window-message numbers and parameter packing the input code is written in, capture, cursor, key
// states and the US keyboard map. Headless: windows live in memory and input comes from the
// injector (tests, input scripts). With a display (QZ_VIDEO x11), named windows also get an X
// window on their thread's own connection, and X events arrive as the same messages.
#pragma once
#include <vector>
#include <string>

#include "Base/rtl/Types.h"

struct PlatWindow;

// Message numbers (first parameter = wParam, second = lParam).
enum : u32 {
    PLAT_WM_CREATE = 0x01,  // sent to a window with a class before its creation returns
    PLAT_WM_DESTROY = 0x02,
    PLAT_WM_MOVE = 0x03,  // second: x low, y high (signed 16-bit)
    PLAT_WM_SIZE = 0x05,  // second: width low, height high
    PLAT_WM_ACTIVATE = 0x06,
    PLAT_WM_SETFOCUS = 0x07,
    PLAT_WM_KILLFOCUS = 0x08,
    PLAT_WM_PAINT = 0x0F,  // the screen lost the window's pixels (display only)
    PLAT_WM_CLOSE = 0x10,
    PLAT_WM_QUIT = 0x12,
    PLAT_WM_ERASEBKGND = 0x14,
    PLAT_WM_ACTIVATEAPP = 0x1C,
    PLAT_WM_SETCURSOR = 0x20,
    PLAT_WM_DISPLAYCHANGE = 0x7E,
    PLAT_WM_NCHITTEST = 0x84,
    PLAT_WM_IME_NOTIFY_OLD = 0x51,
    PLAT_WM_KEYDOWN = 0x100,  // first: virtual key; second: repeat count, scan code bits 16-23,
    PLAT_WM_KEYUP = 0x101,    //   extended bit 24, context bit 29, previous state bit 30
    PLAT_WM_CHAR = 0x102,
    PLAT_WM_SYSKEYDOWN = 0x104,
    PLAT_WM_SYSKEYUP = 0x105,
    PLAT_WM_SYSCHAR = 0x106,
    PLAT_WM_IME_STARTCOMPOSITION = 0x10D,
    PLAT_WM_IME_ENDCOMPOSITION = 0x10E,
    PLAT_WM_IME_COMPOSITION = 0x10F,
    PLAT_WM_SYSCOMMAND = 0x112,
    PLAT_WM_TIMER = 0x113,
    PLAT_WM_MOUSEMOVE = 0x200,  // second: client point x low, y high
    PLAT_WM_LBUTTONDOWN = 0x201,
    PLAT_WM_LBUTTONUP = 0x202,
    PLAT_WM_LBUTTONDBLCLK = 0x203,
    PLAT_WM_RBUTTONDOWN = 0x204,
    PLAT_WM_RBUTTONUP = 0x205,
    PLAT_WM_RBUTTONDBLCLK = 0x206,
    PLAT_WM_MBUTTONDOWN = 0x207,
    PLAT_WM_MBUTTONUP = 0x208,
    PLAT_WM_MBUTTONDBLCLK = 0x209,
    PLAT_WM_MOUSEWHEEL = 0x20A,   // first: distance in the high half; second: screen point
    PLAT_WM_XBUTTONDOWN = 0x20B,  // first: high half 1 (first extra button) or 2
    PLAT_WM_XBUTTONUP = 0x20C,
    PLAT_WM_XBUTTONDBLCLK = 0x20D,
    PLAT_WM_CAPTURECHANGED = 0x215,
    PLAT_WM_DEVICECHANGE = 0x219,
    PLAT_WM_IME_SETCONTEXT = 0x281,
    PLAT_WM_IME_NOTIFY = 0x282,
    PLAT_WM_MOUSELEAVE = 0x2A3,
    PLAT_WM_PRIVATE_FIRST = 0x8000,
};
inline constexpr u32 PLAT_SC_KEYMENU = 0xF100;
inline constexpr u32 PLAT_SC_MAXIMIZE = 0xF030;
inline constexpr u32 PLAT_SIZE_MINIMIZED = 1;
inline constexpr u32 PLAT_SIZE_MAXIMIZED = 2;

// Virtual keys the layers name.
enum : u32 {
    PLAT_VK_LBUTTON = 0x01,
    PLAT_VK_RBUTTON = 0x02,
    PLAT_VK_MBUTTON = 0x04,
    PLAT_VK_XBUTTON1 = 0x05,
    PLAT_VK_XBUTTON2 = 0x06,
    PLAT_VK_BACK = 0x08,
    PLAT_VK_TAB = 0x09,
    PLAT_VK_RETURN = 0x0D,
    PLAT_VK_SHIFT = 0x10,
    PLAT_VK_CONTROL = 0x11,
    PLAT_VK_MENU = 0x12,
    PLAT_VK_CAPITAL = 0x14,
    PLAT_VK_ESCAPE = 0x1B,
    PLAT_VK_SPACE = 0x20,
    PLAT_VK_RIGHT = 0x27,
    PLAT_VK_SNAPSHOT = 0x2C,
    PLAT_VK_PROCESSKEY = 0xE5,
};

// Map types of PlatMapVirtualKeyUs.
enum : u32 {
    PLAT_MAPVK_VK_TO_VSC = 0,
    PLAT_MAPVK_VSC_TO_VK = 1,
    PLAT_MAPVK_VK_TO_CHAR = 2,
};

struct PlatPoint {
    i32 x, y;
};

struct PlatRect {
    i32 left, top, right, bottom;
};

struct PlatMsg {
    PlatWindow* window;  // null for a thread message (the quit message)
    u32 message;
    u32 first;
    u32 second;
};

using PlatWndProc = u32 (*)(PlatWindow* window, u32 message, u32 first, u32 second);

// Packing helpers.
inline u32 PlatMakeParam(i32 low, i32 high) {
    return (static_cast<u32>(low) & 0xFFFF) | (static_cast<u32>(high) << 16);
}
inline i32 PlatParamLowSigned(u32 p) {
    return static_cast<i16>(p & 0xFFFF);
}
inline i32 PlatParamHighSigned(u32 p) {
    return static_cast<i16>(p >> 16);
}
// The second parameter of a key message: repeat count 1, scan code, extended bit, previous state.
inline u32 PlatKeyParam(u32 scanCode, bool extended, bool wasDown) {
    return 1u | ((scanCode & 0xFF) << 16) | (extended ? 1u << 24 : 0u) | (wasDown ? 1u << 30 : 0u);
}

// ---- Windows ----------------------------------------------------------------------------------------
// A window owned by the calling thread, at (x, y) on the screen with a client area of width x height.
PlatWindow* PlatCreateWindow(PlatWndProc proc, void* user, i32 x, i32 y, i32 width, i32 height);
// The same with a window on the screen when a display is in use: class (WM_CLASS) and title as
// given, client area exact; `closable` lets the close box send the close message. Headless (or
// with a null class) the window exists only in memory.
PlatWindow* PlatCreateWindowNamed(PlatWndProc proc, void* user, const char* className, const char* title, i32 x,
                                  i32 y, i32 width, i32 height, bool closable);
// Puts a 24-bit top-down bitmap (blue, green, red; width x height) into the window's client area
// on the screen. Nothing happens headless, or from a thread that does not own the window.
void PlatPresent(PlatWindow* window, const u8* bgr, u32 width, u32 height);
// True when windows reach a screen (QZ_VIDEO x11 and the display opened).
bool PlatIsOnScreen();
// The X window id of a window on the screen (0 headless): tests read it back.
unsigned long PlatGetNativeWindow(PlatWindow* window);
// The single-instance search among the desktop's top-level windows (the window manager's client
// list, else the root's children): the first whose class matches in its first 8 characters and
// whose title in its first 255 is brought forward; false when none (always headless).
bool PlatFindAndRaiseWindow(const char* className, const char* title);
// The desktop's clipboard on a screen (CLIPBOARD selection, UTF-8): Set makes this process its
// owner, serving the text to other programs; Get reads it, waiting at most 500 ms for the owner.
// Texts over PLAT_CLIPBOARD_MAX_BYTES are refused. Both answer false headless.
inline constexpr u32 PLAT_CLIPBOARD_MAX_BYTES = 1u << 20;
bool PlatClipboardSet(const char16_t* text);
bool PlatClipboardGet(std::u16string* out);
// The desktop: the screen's size with a display, else QZ_DESKTOP.
void PlatGetDesktopRect(PlatRect* out);
// Sends the destroy message, releases capture held by it and drops its queued messages. False for a
// window that does not exist (any more).
bool PlatDestroyWindow(PlatWindow* window);
bool PlatIsWindow(PlatWindow* window);
void* PlatGetWindowUser(PlatWindow* window);
// Moves/resizes the window's record (no messages; the caller or injector sends those).
void PlatSetWindowRect(PlatWindow* window, i32 x, i32 y, i32 width, i32 height);
u32 PlatGetWindowCount();

// ---- Window placement and style ----------------------------------------------------------------------
// Style words the device window uses.
inline constexpr u32 PLAT_WS_OVERLAPPEDWINDOW = 0xCF0000;
inline constexpr u32 PLAT_WS_POPUP_SYSMENU = 0x80080000;
inline constexpr u32 PLAT_WS_POPUP = 0x80000000;  // on a screen: the full-screen state
inline constexpr u32 PLAT_WS_VISIBLE = 0x10000000;
// ShowWindow commands.
enum : u32 {
    PLAT_SW_HIDE = 0,
    PLAT_SW_SHOW = 5,
    PLAT_SW_RESTORE = 9,
};
// The style word as kept (the visible bit follows PlatShowWindow); setting it changes the record.
u32 PlatGetWindowStyle(PlatWindow* window);
void PlatSetWindowStyle(PlatWindow* window, u32 style);
// Top-most or not (the frame change is taken as given: this layer draws no borders).
bool PlatSetWindowTopMost(PlatWindow* window, bool topMost);
bool PlatIsWindowTopMost(PlatWindow* window);
void PlatSetWindowTitle(PlatWindow* window, const char* title);
std::string PlatGetWindowTitle(PlatWindow* window);
// Hide, show, restore; restore also ends the iconic state. False for a dead window.
bool PlatShowWindow(PlatWindow* window, u32 command);
bool PlatIsIconic(PlatWindow* window);
bool PlatIsWindowVisible(PlatWindow* window);
// Tests (and the minimise button): marks the window iconic.
void PlatSetIconicForTest(PlatWindow* window, bool iconic);
// The outer rectangle on the screen (the client area grown by the frame borders, none without a
// window manager) and the client rectangle in client coordinates (0, 0, width, height).
bool PlatGetWindowRect(PlatWindow* window, PlatRect* out);
bool PlatGetClientRect(PlatWindow* window, PlatRect* out);
// Moves the outer rectangle (the client area is what the frame leaves of it, at least a pixel)
// and sends the move and size messages (client origin and size) before it returns.
bool PlatMoveWindow(PlatWindow* window, i32 x, i32 y, i32 width, i32 height);
// The work area: the desktop less the task bars (the window manager's _NET_WORKAREA on a screen;
// headless: the desktop).
void PlatGetWorkArea(PlatRect* out);

// ---- Messages ---------------------------------------------------------------------------------------
// Appends to the queue of the window's thread. False for a dead window.
bool PlatPostMessage(PlatWindow* window, u32 message, u32 first, u32 second);
// Direct call of the window's procedure (same thread). 0 for a dead window.
u32 PlatSendMessage(PlatWindow* window, u32 message, u32 first, u32 second);
// The quit message on the calling thread's queue.
void PlatPostQuitMessage(u32 code);
// Takes (or with `remove` false only reads) the calling thread's next message; false when none.
bool PlatPeekMessage(PlatMsg* out, bool remove);
// Sleeps until the calling thread's queue holds a message or the time is up; true when one waits.
bool PlatWaitMessage(u32 timeoutMs);
// Key-down messages post their character message (character or system character) to the front of
// the queue, from the US layout and the thread's key state. True when one was posted.
bool PlatTranslateMessage(const PlatMsg* msg);
u32 PlatDispatchMessage(const PlatMsg* msg);
// The default procedure: a system character becomes the key-menu system command (character in the
// second parameter); everything else answers 0.
u32 PlatDefWindowProc(PlatWindow* window, u32 message, u32 first, u32 second);

// ---- Capture, tracking, cursor, coordinates ---------------------------------------------------------
// The window that held the capture before gets the capture-changed message.
PlatWindow* PlatSetCapture(PlatWindow* window);
bool PlatReleaseCapture();
PlatWindow* PlatGetCapture();
// Asks for one mouse-leave message; the layer sends it when the pointer leaves (headless: the
// injector). False for a dead window.
bool PlatTrackMouseLeave(PlatWindow* window);
bool PlatIsTrackingMouseLeave(PlatWindow* window);
// Show counter as in the system: the cursor is visible while it is >= 0; returns the new count.
i32 PlatShowCursor(bool show);
bool PlatSetCursorPos(i32 x, i32 y);
bool PlatGetCursorPos(PlatPoint* out);
// A window's own cursor image: PLAT_CURSOR_EDGE x PLAT_CURSOR_EDGE pixels of 0xAARRGGBB (colour
// premultiplied by alpha), rows from the top; null gives the default back. Kept by the layer (read
// back with PlatGetWindowCursorImage); on a screen the window shows it while the cursor is shown
// (where the colour-cursor library is missing, the default cursor stays).
inline constexpr u32 PLAT_CURSOR_EDGE = 32;
bool PlatSetWindowCursorImage(PlatWindow* window, const u32* argb, u32 hotX, u32 hotY);
// False when the window has none; else the pixels into `argb` (PLAT_CURSOR_EDGE squared) and the hot spot.
bool PlatGetWindowCursorImage(PlatWindow* window, u32* argb, u32* hotX, u32* hotY);
// Clip rectangle in screen coordinates; null clears it (the whole desktop). On a screen the pointer
// is confined to it by a grab of the calling thread.
bool PlatClipCursor(const PlatRect* rect);
bool PlatGetClipCursor(PlatRect* out);
bool PlatClientToScreen(PlatWindow* window, PlatPoint* point);
bool PlatScreenToClient(PlatWindow* window, PlatPoint* point);

// ---- Keys -------------------------------------------------------------------------------------------
// Bit 15: down now (physical state kept by the layer).
u16 PlatGetAsyncKeyState(u32 vk);
// Bit 15: down, bit 0: toggled, as of the last message the calling thread took.
u16 PlatGetKeyState(u32 vk);
// The US layout: scan code <-> virtual key, virtual key -> unshifted character (letters upper
// case). 0 where there is no mapping.
u32 PlatMapVirtualKeyUs(u32 code, u32 mapType);

// ---- Injection (headless input, tests) -------------------------------------------------------------
// Posts the message to the window's thread and first applies it to the physical key and button
// state as the system would (key and button messages; a key-down of Caps Lock from up toggles it).
bool PlatInjectMessage(PlatWindow* window, u32 message, u32 first, u32 second);
// A key press or release of a US-position key, packed as the system does (virtual key, scan code,
// extended bit, previous state; system messages while Alt is down).
bool PlatInjectKey(PlatWindow* window, u32 scanCode, bool extended, bool down);

// ---- Input script (QZ_INPUT_SCRIPT) ------------------------------------------------------------------
// Timed input for runs without a person: a text file of lines "<ms> <kind> <values>", the time in
// milliseconds after the game window exists; blank lines and lines starting with "#" are skipped.
//   key <vk>                 a press and release of the virtual key (decimal or 0x hex)
//   hold <vk> <ms>           the key pressed, and released <ms> later (steps run in time order)
//   char <text>              one character message per UTF-16 unit of the rest of the line (UTF-8)
//   down|up <button> <x> <y> left, right or middle button at the client point
//   move <x> <y>             the mouse at the client point
//   wheel <delta> <x> <y>    a wheel turn (120 a notch) at the screen point
// The game window's class: its creation starts the configured script.
inline constexpr char PLAT_GAME_WINDOW_CLASS[] = "Halberin_Dx_Window_Class";
struct PlatScriptStep {
    u32 ms;
    u32 message;
    u32 first;
    u32 second;
    bool operator==(const PlatScriptStep&) const = default;
};
// The steps of a script, up to its first malformed line (whose number goes to *badLine; 0 when
// every line was read).
void PlatInputScriptParse(const char* text, u32 size, std::vector<PlatScriptStep>* steps, u32* badLine);
// Delivers the steps of the file at `path` to `window` through PlatInjectMessage, on a thread of its
// own, timed from now. A malformed line stops the script there with one log line naming the file and
// the line. False when the file cannot be read.
bool PlatInputScriptRun(PlatWindow* window, const char* path);

// Test hooks: make the coordinate conversions or the clip query fail; reset all state of the layer
// that is not per window (key states, cursor, capture, failures).
enum : u32 {
    PLAT_FAIL_COORDS = 1,
    PLAT_FAIL_CLIP = 2,
    PLAT_FAIL_CURSOR = 4,
};
void PlatSetFailForTest(u32 failMask);
// Tests and benchmarks: forbid shared-memory images, so that paints go through plain image puts.
void PlatSetXShmForTest(bool allowed);
void PlatResetForTest();
