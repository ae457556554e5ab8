// The X11 back-end of the window-message layer (Xlib, XShm, XIM). Internal to Os/Platform/Win:
// the message layer calls it when the display is in use, and it feeds X events back as messages.
// Each window-owning thread has its own connection; a separate one answers the asynchronous key
// state and the pointer, under its own lock.
#pragma once
#include <string>

#include "Base/rtl/Types.h"
#include "Os/Platform/Win/PlatWin.h"

struct PlatX11Window;

// QZ_VIDEO x11 and the display opened (decided once, with XInitThreads first).
bool PlatX11Enabled();

// The calling thread's connection, opened on first use; false when it cannot be opened or was lost.
bool PlatX11ThreadReady();
// Closes the calling thread's connection (its windows go with it).
void PlatX11ThreadEnd();
// The calling thread's connection file descriptor (-1 without one).
int PlatX11ThreadFd();
// Turns the X events waiting on the calling thread's connection into messages.
void PlatX11Drain();

PlatX11Window* PlatX11CreateWindow(PlatWindow* window, const char* className, const char* title, i32 x, i32 y,
                                   i32 width, i32 height, bool closable);
void PlatX11DestroyWindow(PlatX11Window* xw);
void PlatX11MoveWindow(PlatX11Window* xw, i32 x, i32 y, i32 width, i32 height);
void PlatX11Present(PlatX11Window* xw, const u8* bgr, u32 width, u32 height);
void PlatX11SetCursorHidden(PlatX11Window* xw, bool hidden);
// The window's own cursor image (premultiplied ARGB, PLAT_CURSOR_EDGE square); null: the default.
void PlatX11SetCursorImage(PlatX11Window* xw, const u32* argb, u32 hotX, u32 hotY);
unsigned long PlatX11Id(const PlatX11Window* xw);
void PlatX11SetTitle(PlatX11Window* xw, const char* title);
void PlatX11Show(PlatX11Window* xw, bool shown);
// The window manager's full-screen state of the same window (the screen's mode never changes).
void PlatX11SetFullScreen(PlatX11Window* xw, bool on);
// Confines the pointer to a rectangle of the screen by a grab of the calling thread's connection;
// null ends it. False when the grab is refused (another program holds one).
bool PlatX11Confine(const PlatRect* rect);

// Through the key-state connection.
bool PlatX11KeyDown(u32 vk);
bool PlatX11CursorPos(PlatPoint* out);
bool PlatX11WarpCursor(i32 x, i32 y);
bool PlatX11DesktopRect(PlatRect* out);
// The window manager's work area of the current desktop (_NET_WORKAREA), else the screen.
bool PlatX11WorkArea(PlatRect* out);
bool PlatX11FindAndRaise(const char* className, const char* title);
// The CLIPBOARD selection (see PlatClipboardSet / PlatClipboardGet).
bool PlatX11ClipboardSet(const char16_t* text);
bool PlatX11ClipboardGet(std::u16string* out);

// ---- What the message layer offers the back-end ---------------------------------------------------
// The window's back-end part and its record (null / false for a dead window).
PlatX11Window* PlatWinBackEnd(PlatWindow* window);
// Updates the record's placement without touching the X window.
void PlatWinSetRecordRect(PlatWindow* window, i32 x, i32 y, i32 width, i32 height);
// The window manager's frame around the client area (PlatGetWindowRect, PlatMoveWindow).
void PlatWinSetBorders(PlatWindow* window, i32 left, i32 top, i32 right, i32 bottom);
bool PlatWinGetRecordRect(PlatWindow* window, PlatRect* out);
// Clears the mouse-leave request; true when one was pending.
bool PlatWinTakeTracking(PlatWindow* window);
// A key press or release of a US-position key with the text it typed (used by the translation in
// place of the US layout).
void PlatWinPostKey(PlatWindow* window, u32 scanCode, bool extended, bool down, const char16_t* text, u32 textUnits);
// The virtual key of a US-position key.
u32 PlatWinVkOfScan(u32 scanCode, bool extended);
// Posts WM_CLOSE to every window of the calling thread (the display connection was lost).
void PlatWinCloseThreadWindows();
