/*
 * Shows the program's windows on an X11 display and turns X events into Windows-style messages.
 * PlatX11Enabled starts Xlib once for the process; PlatX11ThreadReady then opens one connection
 * per thread, which must exist before PlatX11CreateWindow. From there PlatX11Drain reads events,
 * Handle sorts them and Post hands them to the PlatWindow, while PlatX11Present carries pixels the
 * other way. Polled key, pointer and desktop queries share a second, locked connection, and the
 * clipboard has a third with its own thread. When a connection dies, the I/O error handler sets a
 * flag that later calls test before using Xlib.
 */
#include "Os/Platform/Win/PlatX11.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/PlatTell.h"

// Xlib's headers define short macro names (None, Bool, Status): they come last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#ifdef QZ_HAVE_XCURSOR
#include <X11/Xcursor/Xcursor.h>
#endif
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

// Both limits are inclusive in OnButton: a second press exactly 500 ms later and 4 pixels away on
// both axes still makes a double click.
constexpr u32 DOUBLE_CLICK_MS = 500;
constexpr i32 DOUBLE_CLICK_PIXELS = 4;
// These bits fill the low half of a mouse message's first parameter. The high half is left for the
// wheel's delta or the number of the extra button, so no bit here may reach 0x10000.
constexpr u32 MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10,
              MK_XBUTTON1 = 0x20, MK_XBUTTON2 = 0x40;

// The first caller of PlatX11Enabled does the start-up while others wait on the flag. s_enabled is
// written only inside that call, so it can be read without a lock afterwards.
std::once_flag s_once;
bool s_enabled = false;
// The key-state connection: asynchronous key state, the pointer, the desktop size.
Display* s_keyDpy = nullptr;
// Held over a whole query on s_keyDpy, because any thread may ask. It is not recursive: a function
// that holds it must not call another one that takes it.
std::mutex s_keyLock;
// Atomic rather than guarded by s_keyLock: OnIoError sets it on the thread whose request failed,
// and that thread already holds the lock.
std::atomic<bool> s_keyLost{false};
std::atomic<bool> s_shmAllowed{true};

// One thread's connection and the state that hangs on it. It is reached through t_conn, so its
// fields carry no lock. Windows keep a plain pointer to it, which ends with PlatX11ThreadEnd.
struct Conn {
    // Null when the connection could not be opened; the Conn is kept all the same, to remember the
    // failure.
    Display* dpy = nullptr;
    // Set by OnIoError, or when opening failed, and not cleared again. Code that talks to the
    // server tests it first.
    bool lost = false;
    bool closeSent = false;
    XIM im = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8 = 0;
    // Starts as the server's answer about the extension and turns false after the first refused
    // attach, so later images do not try again.
    bool shm = false;
    // The invisible cursor, made on first use and shared by the thread's windows.
    Cursor blank = 0;
    Window confine = 0;  // the pointer grab's confining window, while a clip holds
    Atom frameExtents = 0;
    i32 rootWidth = 0, rootHeight = 0;  // the screen's size as last seen
    // Events find their window through this list, so a window must leave it before it is deleted.
    std::vector<PlatX11Window*> windows;
    // The last button press, for double clicks.
    u32 lastButton = 0;
    Time lastTime = 0;
    i32 lastX = 0, lastY = 0;
    Window lastWindow = 0;
};
thread_local Conn* t_conn = nullptr;
// Set by the error handler while a request is checked (the XShm attach).
thread_local bool t_trapping = false, t_trapped = false;

// Xlib reports errors when the reply stream is read, which can be well after the failing request
// was sent. That is why MakeImage ends its trapped stretch with XSync: the error must arrive while
// the trap is still set.
int OnError(Display* dpy, XErrorEvent* e) {
    if (t_trapping) {
        t_trapped = true;
        return 0;
    }
    // Another program's window may vanish under a request: log it and go on.
    LOG_PRINT_ONCE_A(1, "X protocol error %u (request %u.%u) on resource 0x%lx", e->error_code, e->request_code,
                     e->minor_code, e->resourceid);
    return 0;
}

// Declared here and defined at the end because OnIoError needs the clipboard's connection, whose
// variables come much further down.
std::atomic<Display*>& ClipDisplay();
std::atomic<bool>& ClipLost();

// Runs on the thread whose Xlib call failed, so it only sets flags and takes no lock. After it
// returns Xlib would normally end the process; KeepRunning, installed on each connection after
// opening, replaces that exit.
int OnIoError(Display* dpy) {
    if (dpy == s_keyDpy) s_keyLost = true;
    if (dpy == ClipDisplay().load()) ClipLost() = true;
    // Looking at this thread's own Conn is enough, since a window connection is used by the thread
    // that opened it.
    if (t_conn && t_conn->dpy == dpy) t_conn->lost = true;
    LogPrintA(1, "The display connection was lost");
    return 0;
}

// Returning keeps the process alive; the connection stays unusable and is never touched again.
void KeepRunning(Display*, void*) {}

// X keycode - 8 is the Linux input code: the set-1 scan code for the main block, a table for the rest.
struct ScanOf {
    u8 code;
    u8 scan;
    // Needed to tell two keys with the same scan apart: keycode 36 gives scan 0x1C without the
    // flag through the main block, and keycode 104 gives 0x1C with it through the table.
    bool extended;
};
constexpr ScanOf SCAN_TABLE[] = {
    {89, 0x73, false},  {96, 0x1C, true},   {97, 0x1D, true},   {98, 0x35, true},   {99, 0x37, true},
    {100, 0x38, true},  {102, 0x47, true},  {103, 0x48, true},  {104, 0x49, true},  {105, 0x4B, true},
    {106, 0x4D, true},  {107, 0x4F, true},  {108, 0x50, true},  {109, 0x51, true},  {110, 0x52, true},
    {111, 0x53, true},  {125, 0x5B, true},  {126, 0x5C, true},  {127, 0x5D, true},  {183, 0x64, false},
    {184, 0x65, false}, {185, 0x66, false}, {186, 0x67, false}, {187, 0x68, false}, {188, 0x69, false},
    {189, 0x6A, false}, {190, 0x6B, false}, {191, 0x6C, false}, {192, 0x6D, false}, {193, 0x6E, false},
    {194, 0x76, false},
};

// Returns false and leaves both outputs unset for a key it does not know, so callers must test the
// result before reading them.
bool ScanOfKeycode(u32 keycode, u32* scan, bool* extended) {
    // X keycodes start at 8; without this test the unsigned subtraction would wrap to a huge code.
    if (keycode < 8) return false;
    const u32 code = keycode - 8;
    // In this range the code is the scan itself: keycode 38 gives code 30, and 30 is returned.
    if (code >= 1 && code <= 88) {
        *scan = code, *extended = false;
        return true;
    }
    for (const ScanOf& e : SCAN_TABLE)
        if (e.code == code) {
            *scan = e.scan, *extended = e.extended;
            return true;
        }
    return false;
}

// X numbers the middle button 2 and the right one 3. The state describes the moment before the
// event, so OnButton corrects it for the button that changed. The extra buttons 8 and 9 have no
// bit in it.
u32 MouseKeys(unsigned state) {
    u32 mk = 0;
    if (state & Button1Mask) mk |= MK_LBUTTON;
    if (state & Button2Mask) mk |= MK_MBUTTON;
    if (state & Button3Mask) mk |= MK_RBUTTON;
    if (state & ShiftMask) mk |= MK_SHIFT;
    if (state & ControlMask) mk |= MK_CONTROL;
    return mk;
}

// Zero means the button makes no button message. OnButton takes 4 and 5 as the wheel before it
// asks here, so in practice this drops 6, 7 and numbers above 9.
u32 ButtonKey(u32 button) {
    switch (button) {
        case 1: return MK_LBUTTON;
        case 2: return MK_MBUTTON;
        case 3: return MK_RBUTTON;
        case 8: return MK_XBUTTON1;
        case 9: return MK_XBUTTON2;
        default: return 0;
    }
}

// UTF-8 text -> 16-bit units (at most `size`), control characters other than the ones a key types
// in the system (backspace, tab, return, escape) dropped.
u32 ToUnits(const char* text, u32 bytes, char16_t* out, u32 size) {
    // Returns how many units were written; no terminator is added. A character outside the 16-bit
    // range takes two units: U+1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D and
    // lower ten bits 0xDE00.
    u32 n = 0;
    for (u32 at = 0; at < bytes;) {
        u32 cp;
        at += PlatFontNextChar(text + at, bytes - at, &cp);
        if (cp == 0x7F || (cp < 0x20 && cp != 8 && cp != 9 && cp != 13 && cp != 27)) continue;
        if (cp >= 0x10000) {
            // Stops before a pair that would not fit whole, so the output never ends in half a
            // character.
            if (n + 2 > size) break;
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 > size) break;
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    return n;
}

// Position of the lowest set bit: 0xF800 gives 11. The zero case is tested because the builtin's
// result is undefined for it.
u32 MaskShift(unsigned long mask) {
    return mask ? static_cast<u32>(__builtin_ctzl(mask)) : 0;
}
// Width of a colour channel, which equals the number of set bits: 0xF800 gives 5.
u32 MaskBits(unsigned long mask) {
    return static_cast<u32>(__builtin_popcountl(mask));
}

}  // namespace

struct PlatX11Window {
    PlatWindow* window;
    Conn* conn;
    Window id;
    XIC ic;
    GC gc;
    bool closable;
    // A paint message is on its way. Further Expose events post nothing until PlatX11Present
    // clears this.
    bool paintPosted;
    // Kept from one present to the next and replaced when the size changes. Null until the first
    // present.
    XImage* image;
    XShmSegmentInfo shm;
    // Tells FreeImage who owns the pixels: the shared segment when true, the heap block that goes
    // with the image when false.
    bool shmUsed;
    u32 imageWidth, imageHeight;
    Cursor own = 0;       // the window's cursor image, when it has one
    bool hidden = false;  // the show count hides the cursor
};

namespace {

// Null is an ordinary result: events can still arrive for a window already destroyed, or for the
// pointer's confining window, which is not in the list.
PlatX11Window* Find(Conn* c, Window id) {
    for (PlatX11Window* xw : c->windows)
        if (xw->id == id) return xw;
    return nullptr;
}

// Does nothing without an image, so callers need not test. It also works after the connection is
// lost: then only the local side is released.
void FreeImage(PlatX11Window* xw) {
    if (!xw->image) return;
    Display* d = xw->conn->dpy;
    if (xw->shmUsed) {
        if (!xw->conn->lost) {
            XShmDetach(d, &xw->shm);
            // Lets the server finish with the segment and let go of it before this process unmaps
            // it.
            XSync(d, False);
        }
        shmdt(xw->shm.shmaddr);
        // Shared memory does not come from malloc, so the pointer is cleared before XDestroyImage
        // could try to free it.
        xw->image->data = nullptr;
    }
    XDestroyImage(xw->image);  // frees the data of a plain image
    xw->image = nullptr;
    xw->shmUsed = false;
}

// A shared-memory image when the server takes one (it may not: remote displays, some set-ups),
// else a plain one; decided at run time, per image.
bool MakeImage(PlatX11Window* xw, u32 width, u32 height) {
    Conn* c = xw->conn;
    Display* d = c->dpy;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const unsigned depth = static_cast<unsigned>(DefaultDepth(d, screen));
    if (c->shm && s_shmAllowed) {
        // The image keeps a pointer to xw->shm, so that record has to live as long as the image
        // does; this is why it sits in the window and not on the stack.
        XImage* image = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &xw->shm, width, height);
        if (image) {
            // Rows may be padded, so the size comes from bytes_per_line and not from the width.
            const size_t bytes = static_cast<size_t>(image->bytes_per_line) * height;
            xw->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            void* addr = xw->shm.shmid >= 0 ? shmat(xw->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (addr != reinterpret_cast<void*>(-1)) {
                xw->shm.shmaddr = image->data = static_cast<char*>(addr);
                xw->shm.readOnly = False;
                // The attach may be refused by a protocol error that only shows up later. XSync
                // forces the answer while OnError is still recording instead of logging.
                t_trapping = true, t_trapped = false;
                XShmAttach(d, &xw->shm);
                XSync(d, False);
                t_trapping = false;
                // Marks the segment for removal at once. Both sides are attached by now, so it
                // lives until the last one detaches, and nothing is left behind if the process
                // dies.
                shmctl(xw->shm.shmid, IPC_RMID, nullptr);
                if (!t_trapped && !c->lost) {
                    xw->image = image;
                    xw->shmUsed = true;
                    xw->imageWidth = width, xw->imageHeight = height;
                    return true;
                }
                shmdt(addr);
                LogPrintA(1, "Shared-memory images refused by the display: using plain images");
                // The refusal holds for the connection, so later images go straight to the plain
                // kind. This one falls through to it as well.
                c->shm = false;
            } else if (xw->shm.shmid >= 0) {
                shmctl(xw->shm.shmid, IPC_RMID, nullptr);
            }
            // The memory is already detached or was never mapped, so only the image header is left
            // to destroy.
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    // The zero at the end lets Xlib work out bytes_per_line from the width and the 32-bit row
    // padding; the pixel block can only be sized after that.
    XImage* image = XCreateImage(d, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image) return false;
    // Must come from malloc, because XDestroyImage releases it with free.
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * height));
    if (!image->data) {
        XDestroyImage(image);
        return false;
    }
    xw->image = image;
    xw->shmUsed = false;
    xw->imageWidth = width, xw->imageHeight = height;
    return true;
}

// Repacks 3-byte pixels (blue, green, red) into the display's own layout, read from the image's
// masks. With 5-6-5 masks, red 0xFF is shifted right by 3 to 31 and then left by 11, giving
// 0xF800.
void Convert(XImage* image, const u8* bgr, u32 width, u32 height) {
    const unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
    const u32 rs = MaskShift(rm), gs = MaskShift(gm), bs = MaskShift(bm);
    const u32 rb = MaskBits(rm), gb = MaskBits(gm), bb = MaskBits(bm);
    // With 8-bit channels in 32-bit little-endian pixels, whole words can be written directly.
    // Other layouts go through XPutPixel, which knows depth and byte order but costs a call per
    // pixel.
    const bool fast = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && rb == 8 && gb == 8 && bb == 8;
    for (u32 y = 0; y < height; ++y) {
        // Source rows follow each other without padding, 3 * width bytes apart; the 64-bit product
        // keeps large images from overflowing.
        const u8* src = bgr + static_cast<u64>(y) * width * 3;
        if (fast) {
            u32* dst = reinterpret_cast<u32*>(image->data + static_cast<u64>(y) * image->bytes_per_line);
            for (u32 x = 0; x < width; ++x, src += 3)
                dst[x] = (static_cast<u32>(src[2]) << rs) | (static_cast<u32>(src[1]) << gs) | (static_cast<u32>(src[0]) << bs);
        } else {
            for (u32 x = 0; x < width; ++x, src += 3) {
                const unsigned long pixel = ((static_cast<unsigned long>(src[2]) >> (8 - std::min<u32>(rb, 8))) << rs) |
                                            ((static_cast<unsigned long>(src[1]) >> (8 - std::min<u32>(gb, 8))) << gs) |
                                            ((static_cast<unsigned long>(src[0]) >> (8 - std::min<u32>(bb, 8))) << bs);
                XPutPixel(image, static_cast<int>(x), static_cast<int>(y), pixel);
            }
        }
    }
}

void Post(PlatWindow* w, u32 message, u32 first, u32 second) {
    PlatInjectMessage(w, message, first, second);
}

// Sends one key event with the text it types, at most 8 units. A release carries no text. Keys
// without a known scan code are dropped, even if they would type something.
void OnKey(Conn* c, PlatX11Window* xw, XKeyEvent* e, bool down) {
    u32 scan;
    bool extended;
    if (!ScanOfKeycode(e->keycode, &scan, &extended)) return;
    char16_t units[8];
    u32 n = 0;
    if (down) {
        char text[64];
        KeySym sym = 0;
        int bytes = 0;
        // With an input context the text comes as UTF-8 and honours dead keys and composition;
        // without one the core lookup gives Latin-1.
        if (xw->ic) {
            Status status = 0;
            bytes = Xutf8LookupString(xw->ic, e, text, sizeof text, &sym, &status);
            // Other statuses mean no text was stored. On an overflow the returned count is the
            // size needed, not the bytes written, so it must not be used.
            if (status != XLookupChars && status != XLookupBoth) bytes = 0;
        } else {
            bytes = XLookupString(e, text, sizeof text, &sym, nullptr);
            // Latin-1 from the core lookup: widen byte by byte.
            for (int i = 0; i < bytes && n < 8; ++i) {
                const u8 ch = static_cast<u8>(text[i]);
                if (ch >= 0x20 && ch != 0x7F) units[n++] = ch;
                else if (ch == 8 || ch == 9 || ch == 13 || ch == 27) units[n++] = ch;
            }
            // The units are filled already; zero keeps the UTF-8 step below from reading the same
            // bytes again in the wrong encoding.
            bytes = 0;
        }
        if (bytes > 0) n = ToUnits(text, static_cast<u32>(std::min<int>(bytes, sizeof text)), units, 8);
    }
    PlatWinPostKey(xw->window, scan, extended, down, units, n);
}

void OnButton(Conn* c, PlatX11Window* xw, XButtonEvent* e, bool down) {
    const u32 b = e->button;
    PlatWindow* w = xw->window;
    // X reports a wheel notch as a press and a release of button 4 (up) or 5 (down). Only the
    // press counts, or each notch would scroll twice.
    if (b == 4 || b == 5) {
        if (!down) return;
        const i32 delta = b == 4 ? 120 : -120;
        // The delta sits in the high half as a signed 16-bit value: 120 becomes 0x00780000 and
        // -120 becomes 0xFF880000. The position is the one on the screen, unlike the button
        // messages, which use the window's own.
        Post(w, PLAT_WM_MOUSEWHEEL, (static_cast<u32>(delta) << 16) | MouseKeys(e->state),
             PlatMakeParam(e->x_root, e->y_root));
        return;
    }
    const u32 key = ButtonKey(b);
    if (!key) return;
    u32 mk = MouseKeys(e->state);
    // The event's state predates the change, so the pressed button is added and the released one
    // removed here.
    mk = down ? (mk | key) : (mk & ~key);
    const u32 point = PlatMakeParam(e->x, e->y);
    u32 message;
    u32 first = mk;
    // Names the extra button in the high half, 1 for X button 8 and 2 for 9, since both share the
    // same messages.
    if (b == 8 || b == 9) first |= (b == 8 ? 1u : 2u) << 16;
    if (down) {
        // The time difference is cut to 32 bits so that it survives the wrap of the server's
        // clock: from 0xFFFFFF00 to 0x50 it is 0x150, or 336 ms. The button and the window must
        // match too.
        const bool twice = c->lastButton == b && c->lastWindow == xw->id &&
                           static_cast<u32>(e->time - c->lastTime) <= DOUBLE_CLICK_MS &&
                           std::abs(e->x - c->lastX) <= DOUBLE_CLICK_PIXELS &&
                           std::abs(e->y - c->lastY) <= DOUBLE_CLICK_PIXELS;
        if (twice) {
            c->lastButton = 0;  // a third click starts again
        } else {
            // A press that does not complete a pair becomes the first of the next one, even if it
            // came too late or too far away.
            c->lastButton = b, c->lastWindow = xw->id, c->lastTime = e->time, c->lastX = e->x, c->lastY = e->y;
        }
        switch (b) {
            case 1: message = twice ? PLAT_WM_LBUTTONDBLCLK : PLAT_WM_LBUTTONDOWN; break;
            case 2: message = twice ? PLAT_WM_MBUTTONDBLCLK : PLAT_WM_MBUTTONDOWN; break;
            case 3: message = twice ? PLAT_WM_RBUTTONDBLCLK : PLAT_WM_RBUTTONDOWN; break;
            default: message = twice ? PLAT_WM_XBUTTONDBLCLK : PLAT_WM_XBUTTONDOWN; break;
        }
    } else {
        switch (b) {
            case 1: message = PLAT_WM_LBUTTONUP; break;
            case 2: message = PLAT_WM_MBUTTONUP; break;
            case 3: message = PLAT_WM_RBUTTONUP; break;
            default: message = PLAT_WM_XBUTTONUP; break;
        }
    }
    Post(w, message, first, point);
}

// Brings the recorded rectangle in line with the server's and posts only what differs from it. An
// event that repeats known values posts nothing.
void OnConfigure(Conn* c, PlatX11Window* xw, XConfigureEvent* e) {
    i32 x = e->x, y = e->y;
    Window child;
    int rx, ry;
    // A window manager's frame makes the event's position relative to the frame.
    if (XTranslateCoordinates(c->dpy, xw->id, DefaultRootWindow(c->dpy), 0, 0, &rx, &ry, &child)) x = rx, y = ry;
    PlatRect r;
    if (!PlatWinGetRecordRect(xw->window, &r)) return;
    const bool moved = x != r.left || y != r.top;
    const bool sized = e->width != r.right - r.left || e->height != r.bottom - r.top;
    // Recorded before the messages go out, so a handler that asks for the rectangle sees the new
    // one.
    PlatWinSetRecordRect(xw->window, x, y, e->width, e->height);
    if (moved) Post(xw->window, PLAT_WM_MOVE, 0, PlatMakeParam(x, y));
    if (sized) Post(xw->window, PLAT_WM_SIZE, 0, PlatMakeParam(e->width, e->height));
}

// The frame a window manager puts around the window (_NET_FRAME_EXTENTS: left, right, top, bottom);
// none when it says nothing or nothing sensible.
void ReadFrameExtents(Conn* c, PlatX11Window* xw) {
    // Another program wrote the numbers, so anything negative or above this bound counts as no
    // frame at all.
    constexpr long MAX_BORDER = 1024;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    long e[4] = {0, 0, 0, 0};
    if (XGetWindowProperty(c->dpy, xw->id, c->frameExtents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 4)
        for (int i = 0; i < 4; ++i) e[i] = reinterpret_cast<long*>(data)[i];
    if (data) XFree(data);
    for (long v : e)
        if (v < 0 || v > MAX_BORDER) return PlatWinSetBorders(xw->window, 0, 0, 0, 0);
    // The order changes here: the property has left, right, top, bottom, and the call takes left,
    // top, right, bottom. Extents 4, 5, 28, 6 are passed as 4, 28, 5, 6.
    PlatWinSetBorders(xw->window, static_cast<i32>(e[0]), static_cast<i32>(e[2]), static_cast<i32>(e[1]),
                      static_cast<i32>(e[3]));
}

void OnRootConfigure(Conn* c, const XConfigureEvent* e) {
    // Root events that keep the size are dropped, so windows hear of real changes only.
    if (e->width == c->rootWidth && e->height == c->rootHeight) return;
    c->rootWidth = e->width, c->rootHeight = e->height;
    const u32 depth = static_cast<u32>(DefaultDepth(c->dpy, DefaultScreen(c->dpy)));
    // A depth of 24 is reported as 32 bits per pixel; other depths go out as they are.
    for (PlatX11Window* xw : c->windows)
        Post(xw->window, PLAT_WM_DISPLAYCHANGE, depth == 24 ? 32 : depth, PlatMakeParam(e->width, e->height));
}

// Sorts one event by window and type. Root events are taken first, since the root is not in the
// window list and Find would drop them.
void Handle(Conn* c, XEvent* ev) {
    if (ev->xany.window == DefaultRootWindow(c->dpy)) {
        if (ev->type == ConfigureNotify) OnRootConfigure(c, &ev->xconfigure);
        return;
    }
    PlatX11Window* xw = Find(c, ev->xany.window);
    if (!xw) return;
    PlatWindow* w = xw->window;
    switch (ev->type) {
        case Expose:
            // The count tells how many Expose events of the same burst still follow, so only the
            // last one posts. The flag then joins bursts until the window is presented.
            if (ev->xexpose.count == 0 && !xw->paintPosted) {
                xw->paintPosted = true;
                Post(w, PLAT_WM_PAINT, 0, 0);
            }
            break;
        case ConfigureNotify:
            OnConfigure(c, xw, &ev->xconfigure);
            break;
        case PropertyNotify:
            if (ev->xproperty.atom == c->frameExtents) ReadFrameExtents(c, xw);
            break;
        case ClientMessage:
            // Only the close box's request counts; anything else of any format is ignored.
            if (ev->xclient.message_type == c->wmProtocols && ev->xclient.format == 32 &&
                static_cast<Atom>(ev->xclient.data.l[0]) == c->wmDelete && xw->closable)
                Post(w, PLAT_WM_CLOSE, 0, 0);
            break;
        case FocusIn:
            // NotifyInferior means the focus moved between this window and a child of its own, and
            // NotifyPointer comes from where the pointer is. Neither is taken as a change of
            // activation.
            if (ev->xfocus.detail == NotifyPointer || ev->xfocus.detail == NotifyInferior) break;
            if (xw->ic) XSetICFocus(xw->ic);
            // Activation goes out before focus here, and FocusOut posts the same three messages in
            // the opposite order.
            Post(w, PLAT_WM_ACTIVATEAPP, 1, 0);
            Post(w, PLAT_WM_ACTIVATE, 1, 0);
            Post(w, PLAT_WM_SETFOCUS, 0, 0);
            break;
        case FocusOut:
            if (ev->xfocus.detail == NotifyPointer || ev->xfocus.detail == NotifyInferior) break;
            if (xw->ic) XUnsetICFocus(xw->ic);
            Post(w, PLAT_WM_KILLFOCUS, 0, 0);
            Post(w, PLAT_WM_ACTIVATE, 0, 0);
            Post(w, PLAT_WM_ACTIVATEAPP, 0, 0);
            break;
        case KeyPress:
        case KeyRelease:
            OnKey(c, xw, &ev->xkey, ev->type == KeyPress);
            break;
        case ButtonPress:
        case ButtonRelease:
            OnButton(c, xw, &ev->xbutton, ev->type == ButtonPress);
            break;
        case MotionNotify:
            Post(w, PLAT_WM_MOUSEMOVE, MouseKeys(ev->xmotion.state), PlatMakeParam(ev->xmotion.x, ev->xmotion.y));
            break;
        case LeaveNotify:
            // A grab starting or ending also makes a leave event, with another mode. The mode is
            // tested first, so such an event does not use up the window's tracking request.
            if (ev->xcrossing.mode == NotifyNormal && PlatWinTakeTracking(w)) Post(w, PLAT_WM_MOUSELEAVE, 0, 0);
            break;
        default:
            break;
    }
}

void LostConnection(Conn* c) {
    // PlatX11Drain comes here each time it runs on a dead connection; the flag makes the closing
    // happen once.
    if (c->closeSent) return;
    c->closeSent = true;
    // The windows are gone with the display: their owners take the close path they know.
    PlatWinCloseThreadWindows();
}

}  // namespace

// Safe to call from any thread and cheap after the first time. The answer does not change later: a
// display that did not open is not tried again.
bool PlatX11Enabled() {
    std::call_once(s_once, [] {
        if (PlatConfigGet()->video != PLAT_VIDEO_X11) return;
        // Has to precede the other Xlib calls, because several threads use Xlib and one connection
        // is shared between them.
        XInitThreads();
        XSetErrorHandler(OnError);
        XSetIOErrorHandler(OnIoError);
        s_keyDpy = XOpenDisplay(nullptr);
        const char* name = std::getenv("DISPLAY");
        if (!s_keyDpy) {
            // Said on the terminal too: a person who meant a window should know why none comes.
            if (name && name[0])
                PlatTell("the display \"%s\" does not answer: windows stay offscreen, as when headless", name);
            else
                PlatTell("QZ_VIDEO=x11 without DISPLAY: windows stay offscreen, as when headless");
            return;
        }
        // The exit handler belongs to a single connection, so each XOpenDisplay in this code is
        // followed by the same call.
        XSetIOErrorExitHandler(s_keyDpy, KeepRunning, nullptr);
        s_enabled = true;
        LogPrintA(0, "Windows on display \"%s\"", DisplayString(s_keyDpy));
    });
    return s_enabled;
}

// Opens this thread's connection on the first call and afterwards only reports whether it is
// usable. Window creation relies on it, since PlatX11CreateWindow returns null without a t_conn.
bool PlatX11ThreadReady() {
    if (!PlatX11Enabled()) return false;
    if (t_conn) return t_conn->dpy && !t_conn->lost;
    t_conn = new Conn;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        LogPrintA(1, "Cannot open a display connection for this thread");
        // The failed Conn stays in place, so later calls return false at once instead of trying
        // the display again.
        t_conn->lost = true;
        return false;
    }
    XSetIOErrorExitHandler(d, KeepRunning, nullptr);
    Conn* c = t_conn;
    c->dpy = d;
    c->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
    c->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    c->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    c->utf8 = XInternAtom(d, "UTF8_STRING", False);
    c->frameExtents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    // A change of the screen's size is a display change for this thread's windows.
    c->rootWidth = DisplayWidth(d, DefaultScreen(d));
    // Remembered so that OnRootConfigure can tell a change of size from other root events.
    c->rootHeight = DisplayHeight(d, DefaultScreen(d));
    XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
    // Held keys repeat as presses alone, as the system's repeat does.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    // May be null when no input method is available; windows then get no input context and OnKey
    // uses the core lookup.
    c->im = XOpenIM(d, nullptr, nullptr, nullptr);
    c->shm = XShmQueryExtension(d);
    return true;
}

// Frees the thread's Conn, and window pointers from this thread must not be used afterwards.
// Calling it again is harmless, because t_conn is cleared.
void PlatX11ThreadEnd() {
    Conn* c = t_conn;
    if (!c) return;
    t_conn = nullptr;
    if (c->dpy && !c->lost) {
        for (PlatX11Window* xw : c->windows) {
            FreeImage(xw);
            delete xw;
        }
        if (c->im) XCloseIM(c->im);
        // Closing the connection makes the server drop the windows, contexts and cursors created
        // on it, so they are not destroyed one by one.
        XCloseDisplay(c->dpy);
    }
    delete c;
}

// Gives a descriptor to wait on, or -1 when there is nothing to wait for. Xlib may already hold
// events it has read, so a caller should drain before it sleeps.
int PlatX11ThreadFd() {
    return t_conn && t_conn->dpy && !t_conn->lost ? ConnectionNumber(t_conn->dpy) : -1;
}

void PlatX11Drain() {
    Conn* c = t_conn;
    if (!c || !c->dpy) return;
    // XPending also sends buffered requests and can discover that the connection died, in which
    // case it sets the flag through OnIoError. The flag is therefore tested again on every round.
    while (!c->lost && XPending(c->dpy) > 0) {
        XEvent ev;
        XNextEvent(c->dpy, &ev);
        // The input method takes the events it needs, such as keys in the middle of a composition.
        // Passing those on as well would type them twice.
        if (XFilterEvent(&ev, 0)) continue;
        Handle(c, &ev);
    }
    if (c->lost) LostConnection(c);
}

// Creates and maps a top-level window, or returns null when the thread has no live connection or a
// size is not positive. Title, hints and protocols are set before mapping, since a window manager
// reads them when the window appears.
PlatX11Window* PlatX11CreateWindow(PlatWindow* window, const char* className, const char* title, i32 x, i32 y,
                                   i32 width, i32 height, bool closable) {
    Conn* c = t_conn;
    if (!c || c->lost || width <= 0 || height <= 0) return nullptr;
    Display* d = c->dpy;
    XSetWindowAttributes a = {};
    a.background_pixel = 0xF0F0F0;
    // Keeps the old picture at the top left when the size changes, instead of letting the server
    // clear it.
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
    const Window id = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWBackPixel | CWBitGravity | CWEventMask, &a);
    auto* xw = new PlatX11Window{window, c, id, nullptr, nullptr, closable, false, nullptr, {}, false, 0, 0};

    // Fixed client size at the asked place.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | USPosition | PMinSize | PMaxSize;
    size->x = x, size->y = y;
    // Equal minimum and maximum sizes are how a window manager is told that the user may not
    // resize the window.
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XClassHint* cls = XAllocClassHint();
    cls->res_name = const_cast<char*>(className);
    cls->res_class = const_cast<char*>(className);
    Xutf8SetWMProperties(d, id, title, title, nullptr, 0, size, hints, cls);
    XFree(size), XFree(hints), XFree(cls);
    // Written beside the older title property because newer window managers read this one first,
    // as plain UTF-8.
    XChangeProperty(d, id, c->netWmName, c->utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    // With this the close box sends a message instead of cutting the connection. It is set for
    // windows that are not closable too; Handle then ignores the request.
    XSetWMProtocols(d, id, &c->wmDelete, 1);

    if (c->im) {
        xw->ic = XCreateIC(c->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, id,
                           XNFocusWindow, id, nullptr);
        // The input method may need further event types. XSelectInput replaces the whole mask, so
        // they are added to the ones chosen above.
        long filter = 0;
        if (xw->ic && !XGetICValues(xw->ic, XNFilterEvents, &filter, nullptr) && filter)
            XSelectInput(d, id, a.event_mask | filter);
    }
    xw->gc = XCreateGC(d, id, 0, nullptr);
    c->windows.push_back(xw);
    XMapWindow(d, id);
    XFlush(d);
    return xw;
}

// Takes the window off the list first, so no later event finds it. After a lost connection only
// local memory is released. The pointer is invalid on return.
void PlatX11DestroyWindow(PlatX11Window* xw) {
    Conn* c = xw->conn;
    c->windows.erase(std::remove(c->windows.begin(), c->windows.end(), xw), c->windows.end());
    FreeImage(xw);
    if (!c->lost) {
        if (xw->ic) XDestroyIC(xw->ic);
        if (xw->own) XFreeCursor(c->dpy, xw->own);
        XFreeGC(c->dpy, xw->gc);
        XDestroyWindow(c->dpy, xw->id);
        XFlush(c->dpy);
    }
    delete xw;
}

void PlatX11SetTitle(PlatX11Window* xw, const char* title) {
    Conn* c = xw->conn;
    if (c->lost) return;
    // The null hint arguments leave the size, state and class set at creation as they are.
    Xutf8SetWMProperties(c->dpy, xw->id, title, title, nullptr, 0, nullptr, nullptr, nullptr);
    XChangeProperty(c->dpy, xw->id, c->netWmName, c->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    XFlush(c->dpy);
}

void PlatX11Show(PlatX11Window* xw, bool shown) {
    Conn* c = xw->conn;
    if (c->lost) return;
    shown ? XMapWindow(c->dpy, xw->id) : XUnmapWindow(c->dpy, xw->id);
    XFlush(c->dpy);
}

// Does both things a window manager may look at: the property, read when the window is mapped, and
// the message, which changes a window already on the screen.
void PlatX11SetFullScreen(PlatX11Window* xw, bool on) {
    Conn* c = xw->conn;
    if (c->lost) return;
    Display* d = c->dpy;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    // The property says it before the window is mapped; a mapped window asks the window manager.
    if (on)
        XChangeProperty(d, xw->id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&full), 1);
    else
        XDeleteProperty(d, xw->id, state);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xw->id;
    ev.xclient.message_type = state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0;  // add, remove
    ev.xclient.data.l[1] = static_cast<long>(full);
    ev.xclient.data.l[3] = 1;  // a normal application
    // A window manager listens on the root with these masks, so the request goes there and not to
    // the window itself.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
}

// Keeps the pointer inside a rectangle, or frees it on null. An empty rectangle also frees it but
// returns false: left 10 with right 10 has no inside. True for a real rectangle means the server
// granted the grab.
bool PlatX11Confine(const PlatRect* rect) {
    Conn* c = t_conn;
    if (!c || c->lost) return false;
    Display* d = c->dpy;
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) {
        XUngrabPointer(d, CurrentTime);
        if (c->confine) XDestroyWindow(d, c->confine);
        c->confine = 0;
        // Done before the call returns: pointer moves that follow are free.
        XSync(d, False);
        return rect == nullptr;
    }
    // An input-only window under every other one: it confines the pointer without taking its events.
    if (!c->confine) {
        XSetWindowAttributes a = {};
        // Keeps the window manager away from this helper window: no frame, no placement, and it is
        // mapped directly.
        a.override_redirect = True;
        c->confine = XCreateWindow(d, DefaultRootWindow(d), rect->left, rect->top,
                                   static_cast<unsigned>(rect->right - rect->left),
                                   static_cast<unsigned>(rect->bottom - rect->top), 0, 0, InputOnly, CopyFromParent,
                                   CWOverrideRedirect, &a);
        XMapWindow(d, c->confine);
    } else {
        XMoveResizeWindow(d, c->confine, rect->left, rect->top, static_cast<unsigned>(rect->right - rect->left),
                          static_cast<unsigned>(rect->bottom - rect->top));
    }
    XLowerWindow(d, c->confine);
    // The grab fails unless the confining window is already mapped, hence the order. With owner
    // events on, the program's own windows still get their mouse events as usual; those reported
    // to the helper window are dropped by Handle.
    const int grabbed = XGrabPointer(d, c->confine, True,
                                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask,
                                     GrabModeAsync, GrabModeAsync, c->confine, None, CurrentTime);
    XSync(d, False);
    return grabbed == GrabSuccess;
}

void PlatX11MoveWindow(PlatX11Window* xw, i32 x, i32 y, i32 width, i32 height) {
    Conn* c = xw->conn;
    if (c->lost || width <= 0 || height <= 0) return;
    // The fixed size follows (the crash dialog grows).
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | USPosition | PMinSize | PMaxSize;
    size->x = x, size->y = y;
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    // The hints go first, because the old fixed size would let a window manager refuse the resize
    // that follows.
    XSetWMNormalHints(c->dpy, xw->id, size);
    XFree(size);
    XMoveResizeWindow(c->dpy, xw->id, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(c->dpy);
}

// Shows one frame of tightly packed blue-green-red rows. The image is reused while the size stays
// the same, so a steady stream of frames allocates nothing.
void PlatX11Present(PlatX11Window* xw, const u8* bgr, u32 width, u32 height) {
    Conn* c = xw->conn;
    // Cleared before any early return. Otherwise a frame that could not be shown would leave the
    // flag set, and later Expose events would post no paint.
    xw->paintPosted = false;
    if (c->lost || !width || !height) return;
    // A shared image is also given up when the switch in PlatSetXShmForTest has been turned off
    // since it was made.
    if (xw->image && (xw->imageWidth != width || xw->imageHeight != height || (xw->shmUsed && !s_shmAllowed)))
        FreeImage(xw);
    if (!xw->image && !MakeImage(xw, width, height)) return;
    Convert(xw->image, bgr, width, height);
    if (xw->shmUsed) {
        XShmPutImage(c->dpy, xw->id, xw->gc, xw->image, 0, 0, 0, 0, width, height, False);
        // The server reads the segment later: wait, or the next paint could change it meanwhile.
        XSync(c->dpy, False);
    } else {
        XPutImage(c->dpy, xw->id, xw->gc, xw->image, 0, 0, 0, 0, width, height);
        XFlush(c->dpy);
    }
}

void PlatX11SetCursorHidden(PlatX11Window* xw, bool hidden) {
    Conn* c = xw->conn;
    if (c->lost) return;
    if (hidden && !c->blank) {
        static const char zero = 0;
        // One pixel whose mask bit is 0, and a masked-out pixel is transparent. The same bitmap
        // serves as picture and mask, and can be freed once the cursor exists.
        const Pixmap p = XCreateBitmapFromData(c->dpy, DefaultRootWindow(c->dpy), &zero, 1, 1);
        XColor black = {};
        c->blank = XCreatePixmapCursor(c->dpy, p, p, &black, &black, 0, 0);
        XFreePixmap(c->dpy, p);
    }
    // Remembered so that PlatX11SetCursorImage can store a new image without showing it while the
    // cursor is hidden.
    xw->hidden = hidden;
    if (hidden)
        XDefineCursor(c->dpy, xw->id, c->blank);
    else if (xw->own)
        XDefineCursor(c->dpy, xw->id, xw->own);
    else
        XUndefineCursor(c->dpy, xw->id);
    XFlush(c->dpy);
}

void PlatX11SetCursorImage(PlatX11Window* xw, const u32* argb, u32 hotX, u32 hotY) {
    Conn* c = xw->conn;
    if (c->lost) return;
    // Freed at the end, after the window has been given its new cursor.
    const Cursor old = xw->own;
    xw->own = 0;
#ifdef QZ_HAVE_XCURSOR
    if (argb) {
        if (XcursorImage* image = XcursorImageCreate(PLAT_CURSOR_EDGE, PLAT_CURSOR_EDGE)) {
            // The hot spot must lie inside the image, so it is held to the last row and column.
            image->xhot = std::min<u32>(hotX, PLAT_CURSOR_EDGE - 1);
            image->yhot = std::min<u32>(hotY, PLAT_CURSOR_EDGE - 1);
            std::copy(argb, argb + PLAT_CURSOR_EDGE * PLAT_CURSOR_EDGE, image->pixels);
            xw->own = XcursorImageLoadCursor(c->dpy, image);
            XcursorImageDestroy(image);
        }
    }
#else
    (void)argb, (void)hotX, (void)hotY;
#endif
    // With no image of its own the window falls back to its parent's cursor. While hidden nothing
    // changes here; PlatX11SetCursorHidden picks up the stored image later.
    if (!xw->hidden) xw->own ? XDefineCursor(c->dpy, xw->id, xw->own) : XUndefineCursor(c->dpy, xw->id);
    if (old) XFreeCursor(c->dpy, old);
    XFlush(c->dpy);
}

unsigned long PlatX11Id(const PlatX11Window* xw) {
    return xw->id;
}

// Asks the server for the state at this moment, independent of the messages already posted.
// Without a usable connection it reports the key as up.
bool PlatX11KeyDown(u32 vk) {
    std::lock_guard<std::mutex> guard(s_keyLock);
    if (!s_keyDpy || s_keyLost) return false;
    if (vk == PLAT_VK_LBUTTON || vk == PLAT_VK_RBUTTON || vk == PLAT_VK_MBUTTON) {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        if (!XQueryPointer(s_keyDpy, DefaultRootWindow(s_keyDpy), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        const unsigned want = vk == PLAT_VK_LBUTTON ? Button1Mask : vk == PLAT_VK_RBUTTON ? Button3Mask : Button2Mask;
        return (mask & want) != 0;
    }
    char keys[32] = {};
    XQueryKeymap(s_keyDpy, keys);
    // XQueryKeymap gives no result to test, so a connection lost during the call is noticed
    // through the flag.
    if (s_keyLost) return false;
    for (u32 kc = 8; kc < 256; ++kc) {
        // The map holds one bit per keycode: keycode 38 is bit 6 of byte 4. Keycodes below 8 do
        // not exist, so the loop starts there.
        if (!(static_cast<u8>(keys[kc / 8]) & (1u << (kc % 8)))) continue;
        u32 scan;
        bool extended;
        // Works backwards, translating each held key until one matches. Several keys may give the
        // same code, so a mismatch only moves on to the next.
        if (ScanOfKeycode(kc, &scan, &extended) && PlatWinVkOfScan(scan, extended) == vk) return true;
    }
    return false;
}

bool PlatX11CursorPos(PlatPoint* out) {
    std::lock_guard<std::mutex> guard(s_keyLock);
    if (!s_keyDpy || s_keyLost) return false;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // False also when the pointer is on another screen of the display; the output is then left
    // alone.
    if (!XQueryPointer(s_keyDpy, DefaultRootWindow(s_keyDpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    *out = {rx, ry};
    return true;
}

bool PlatX11WarpCursor(i32 x, i32 y) {
    std::lock_guard<std::mutex> guard(s_keyLock);
    if (!s_keyDpy || s_keyLost) return false;
    // With no source window the move is unconditional, and with the root as target the coordinates
    // are those of the screen.
    XWarpPointer(s_keyDpy, 0, DefaultRootWindow(s_keyDpy), 0, 0, 0, 0, x, y);
    XFlush(s_keyDpy);
    return true;
}

bool PlatX11DesktopRect(PlatRect* out) {
    std::lock_guard<std::mutex> guard(s_keyLock);
    if (!s_keyDpy || s_keyLost) return false;
    const int screen = DefaultScreen(s_keyDpy);
    *out = {0, 0, DisplayWidth(s_keyDpy, screen), DisplayHeight(s_keyDpy, screen)};
    return true;
}

// Gives the part of the screen that panels leave free. The whole screen is stored first, so a
// missing or unusable property still returns true with a valid rectangle.
bool PlatX11WorkArea(PlatRect* out) {
    std::lock_guard<std::mutex> guard(s_keyLock);
    if (!s_keyDpy || s_keyLost) return false;
    Display* d = s_keyDpy;
    const int screen = DefaultScreen(d);
    const i32 width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    *out = {0, 0, width, height};
    // Reads a root property as a list of numbers, left empty if it is absent or of another format.
    // Xlib returns such items as long, hence the vector's type.
    const auto cardinals = [&](const char* name, std::vector<long>* values) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        values->clear();
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1024, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            values->assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
    };
    std::vector<long> desktop, area;
    cardinals("_NET_CURRENT_DESKTOP", &desktop);
    cardinals("_NET_WORKAREA", &area);
    // Another program's numbers: a work area is used only when it lies on the screen.
    const long current = desktop.empty() ? 0 : desktop[0];
    // The area list has four numbers per desktop. Dividing the length, rather than multiplying the
    // index, avoids overflow with a huge desktop number.
    if (current < 0 || static_cast<unsigned long>(current) >= area.size() / 4) return true;
    const size_t at = static_cast<size_t>(current) * 4;
    // The property has position and size, the result has edges. On a 1920 by 1080 screen, 0, 30,
    // 1920, 1050 passes because 30 + 1050 is 1080, and gives 0, 30, 1920, 1080.
    if (area[at] >= 0 && area[at + 1] >= 0 && area[at + 2] > 0 &&
        area[at + 3] > 0 && area[at] + area[at + 2] <= width && area[at + 1] + area[at + 3] <= height)
        *out = {static_cast<i32>(area[at]), static_cast<i32>(area[at + 1]), static_cast<i32>(area[at] + area[at + 2]),
                static_cast<i32>(area[at + 1] + area[at + 3])};
    return true;
}

void PlatSetXShmForTest(bool allowed) {
    // Takes effect at the next present. Turning it off replaces shared images, while turning it on
    // leaves existing plain ones until they are remade.
    s_shmAllowed = allowed;
}

namespace {

// The first `n` characters of two strings are the same text (shorter strings compared whole).
bool SamePrefix(const char* a, const char* b, size_t n) {
    return std::strncmp(a, b, n) == 0;
}

std::string TitleOf(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    // The length is counted in 32-bit units, so at most 1024 bytes of title are read. The older
    // name property is used when this one is missing.
    if (XGetWindowProperty(d, w, netName, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 8) {
        title.assign(reinterpret_cast<char*>(data), count);
    } else {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    if (data) XFree(data);
    return title;
}

}  // namespace

// Brings the first window whose class and title both match to the front, and returns whether one
// was found. Only the first 8 characters of the class and 255 of the title are compared.
bool PlatX11FindAndRaise(const char* className, const char* title) {
    std::lock_guard<std::mutex> guard(s_keyLock);
    if (!s_keyDpy || s_keyLost) return false;
    Display* d = s_keyDpy;
    const Window root = DefaultRootWindow(d);
    // The window manager's list of client windows; without one, the root's children.
    std::vector<Window> windows;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
    if (XGetWindowProperty(d, root, clientList, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && type == XA_WINDOW) {
        // Window ids arrive as 32-bit property items, which Xlib stores as unsigned long.
        const auto* list = reinterpret_cast<const unsigned long*>(data);
        windows.assign(list, list + count);
    } else {
        Window r, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, root, &r, &parent, &children, &n) && children) windows.assign(children, children + n);
        if (children) XFree(children);
    }
    if (data) XFree(data);
    for (Window w : windows) {
        XClassHint hint = {};
        // Also skips windows that closed after the list was read; OnError lets such requests fail
        // without ending the program.
        if (!XGetClassHint(d, w, &hint)) continue;
        const bool sameClass = hint.res_class && SamePrefix(hint.res_class, className, 8);
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!sameClass || !SamePrefix(TitleOf(d, w).c_str(), title, 255)) continue;
        // Forward: ask the window manager, and raise it ourselves when none runs.
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;  // a normal program
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XMapRaised(d, w);
        XSync(d, False);
        return true;
    }
    return false;
}

// ---- Clipboard ------------------------------------------------------------------------------------
// The CLIPBOARD selection with UTF-8 text. A thread of its own owns the selection on its own
// connection and answers other programs' requests; reads go through a short-lived connection.
namespace {

constexpr u32 CLIP_WAIT_MS = 500;

// Shared by the callers and ClipThread. The lock guards the text, the request flag and the
// counters; the connection, atoms and wakeFd are set before the thread starts and stay fixed.
struct Clip {
    std::mutex lock;
    std::condition_variable done;
    Display* dpy = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0;
    // Written by PlatX11ClipboardSet to get ClipThread out of its poll, which otherwise watches
    // only the X socket.
    int wakeFd = -1;
    std::string text;     // what this process offers
    bool wantOwner = false;  // a new text waits to be announced
    // A setter takes the next requested number and waits until announced reaches it. If 1 and 2
    // are asked before the thread runs, one announcement sets announced to 2 and releases both.
    u64 announced = 0, requested = 0;
    // Set on the first attempt whether or not it works, so a missing display is not tried again at
    // every copy.
    bool started = false;
};
Clip s_clip;
std::atomic<Display*> s_clipDpy{nullptr};
std::atomic<bool> s_clipLost{false};

// Appends to the output and stops at the terminating zero. Looking at s[1] stays in bounds,
// because at the last character it is that zero.
void Utf16ToUtf8(const char16_t* s, std::string* out) {
    for (; *s; ++s) {
        u32 cp = *s;
        if (cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            // Joins a pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;  // an unpaired half
        }
        char bytes[4];
        out->append(bytes, StrUtf8EncodeChar(cp, bytes));
    }
}

// Answers one paste request by writing the data into a property of the asking window and then
// telling it so. An answer is sent in every case, or the other program would wait until its own
// time limit.
void Serve(Clip& c, XSelectionRequestEvent* r) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r->requestor;
    reply.xselection.selection = r->selection;
    reply.xselection.target = r->target;
    reply.xselection.time = r->time;
    // Zero means refused, and stays unless one of the branches below has written the data.
    reply.xselection.property = 0;
    // Older programs leave the property empty; by convention the target's name is then used.
    const Atom property = r->property ? r->property : r->target;
    std::lock_guard<std::mutex> guard(c.lock);
    // One property write only: a text beyond what one request carries is refused.
    const size_t limit = static_cast<size_t>(std::max(XExtendedMaxRequestSize(c.dpy), XMaxRequestSize(c.dpy))) * 4 - 64;
    if (r->selection == c.clipboard && r->target == c.targets) {
        const Atom list[2] = {c.targets, c.utf8};
        XChangeProperty(c.dpy, r->requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
        reply.xselection.property = property;
    } else if (r->selection == c.clipboard && r->target == c.utf8 && c.text.size() < limit) {
        XChangeProperty(c.dpy, r->requestor, property, c.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.text.data()), static_cast<int>(c.text.size()));
        reply.xselection.property = property;
    }
    XSendEvent(c.dpy, r->requestor, False, 0, &reply);
    XFlush(c.dpy);
}

// Announces new texts and serves paste requests until the display is lost. It holds the lock only
// for short steps and not while it sleeps, so setters can get in.
void ClipThread() {
    Clip& c = s_clip;
    const int fd = ConnectionNumber(c.dpy);
    while (!s_clipLost) {
        {
            std::lock_guard<std::mutex> guard(c.lock);
            if (c.wantOwner) {
                c.wantOwner = false;
                XSetSelectionOwner(c.dpy, c.clipboard, c.window, CurrentTime);
                XSync(c.dpy, False);
                // Set after XSync, when the server has handled the claim. All requests up to this
                // number are covered, because the text sent out is always the latest.
                c.announced = c.requested;
                c.done.notify_all();
            }
        }
        // Emptied before the poll: XSync may have moved events from the socket into Xlib's queue,
        // where poll cannot see them.
        while (!s_clipLost && XPending(c.dpy) > 0) {
            XEvent ev;
            XNextEvent(c.dpy, &ev);
            if (ev.type == SelectionRequest) Serve(c, &ev.xselectionrequest);
        }
        if (s_clipLost) break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {c.wakeFd, POLLIN, 0}};
        // A wake-up written just before the poll is not lost, as the descriptor stays readable
        // until it is read. The time limit brings the loop round for events another thread's call
        // has queued.
        if (poll(fds, 2, 1000) > 0 && (fds[1].revents & POLLIN)) {
            u64 n;
            // One read resets the counter, however many writes it had collected.
            [[maybe_unused]] ssize_t r = read(c.wakeFd, &n, sizeof n);
        }
    }
    // The display went away: announcements wait no more.
    std::lock_guard<std::mutex> guard(c.lock);
    // Releases waiting setters at once; they then see s_clipLost and report failure.
    c.announced = c.requested;
    c.done.notify_all();
}

// The caller must hold the lock. The first call opens the connection and starts the thread, and
// later calls only tell whether it still works.
bool StartClipLocked(Clip& c) {
    if (c.started) return c.dpy && !s_clipLost;
    c.started = true;
    c.dpy = XOpenDisplay(nullptr);
    if (!c.dpy) return false;
    XSetIOErrorExitHandler(c.dpy, KeepRunning, nullptr);
    s_clipDpy = c.dpy;
    c.window = XCreateSimpleWindow(c.dpy, DefaultRootWindow(c.dpy), 0, 0, 1, 1, 0, 0, 0);
    c.clipboard = XInternAtom(c.dpy, "CLIPBOARD", False);
    c.utf8 = XInternAtom(c.dpy, "UTF8_STRING", False);
    c.targets = XInternAtom(c.dpy, "TARGETS", False);
    c.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because ClipThread reads the connection and wakeFd without the lock.
    std::thread(ClipThread).detach();
    return true;
}

}  // namespace

// Offers a text to other programs and waits up to CLIP_WAIT_MS for the claim to reach the server.
// False after a timeout does not withdraw the text; it may still be announced later.
bool PlatX11ClipboardSet(const char16_t* text) {
    Clip& c = s_clip;
    std::unique_lock<std::mutex> guard(c.lock);
    if (!StartClipLocked(c)) return false;
    c.text.clear();
    Utf16ToUtf8(text, &c.text);
    c.wantOwner = true;
    const u64 mine = ++c.requested;
    const u64 one = 1;
    // Written while the lock is held. ClipThread can take the lock only when the wait below lets
    // go of it.
    [[maybe_unused]] ssize_t n = write(c.wakeFd, &one, sizeof one);
    // Owned before the caller goes on, so another program reads the new text.
    return c.done.wait_for(guard, std::chrono::milliseconds(CLIP_WAIT_MS), [&] { return c.announced >= mine; }) &&
           !s_clipLost;
}

// Reads the clipboard into the output, which is empty on failure except for a transfer that never
// started. Text from this process is copied directly; otherwise the owner gets CLIP_WAIT_MS to
// answer.
bool PlatX11ClipboardGet(std::u16string* out) {
    out->clear();
    Clip& c = s_clip;
    {
        // Limited to this block: if the owner turns out to be this process after all, ClipThread
        // needs the lock to answer the request made below.
        std::lock_guard<std::mutex> guard(c.lock);
        // Our own text needs no round trip through the server.
        if (c.dpy && !s_clipLost && !c.wantOwner &&
            XGetSelectionOwner(c.dpy, c.clipboard) == c.window) {
            for (u32 at = 0; at < c.text.size();) {
                u32 cp;
                at += PlatFontNextChar(c.text.data() + at, static_cast<u32>(c.text.size() - at), &cp);
                if (cp >= 0x10000) {
                    out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                    out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                } else {
                    out->push_back(static_cast<char16_t>(cp));
                }
            }
            return true;
        }
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XSetIOErrorExitHandler(d, KeepRunning, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "QZ_CLIPBOARD", False);
    // Asks the owner to convert its text and store it in our property. The answer comes as an
    // event, which is why a window is needed.
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    bool answered = false, ok = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLIP_WAIT_MS);
    XEvent ev;
    while (!answered) {
        while (XPending(d) > 0 && !answered) {
            XNextEvent(d, &ev);
            answered = ev.type == SelectionNotify && ev.xselection.requestor == w;
        }
        // Worked out anew on each round from a fixed end, so unrelated events cannot stretch the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (answered || left.count() <= 0) break;
        pollfd p = {ConnectionNumber(d), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        if (p.revents & (POLLERR | POLLHUP)) break;
    }
    // A refusal arrives as an answer too, but with no property named.
    if (answered && ev.xselection.property == property) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // At most the bound (in 32-bit units); anything left over refuses the whole text, as does
        // the incremental protocol (type INCR) used for large transfers.
        const long units = static_cast<long>(PLAT_CLIPBOARD_MAX_BYTES / 4);
        if (XGetWindowProperty(d, w, property, 0, units, True, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data && type == utf8 && format == 8 && after == 0 && count <= PLAT_CLIPBOARD_MAX_BYTES) {
            const char* text = reinterpret_cast<const char*>(data);
            // Never trusted to be terminated: the count bounds it.
            for (u32 at = 0; at < count;) {
                u32 cp;
                at += PlatFontNextChar(text + at, static_cast<u32>(count - at), &cp);
                // A zero ends the text, since some programs include their terminator in the count.
                if (cp == 0) break;
                if (cp >= 0x10000) {
                    out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                    out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                } else {
                    out->push_back(static_cast<char16_t>(cp));
                }
            }
            ok = true;
        } else if (after > 0) {
            LogPrintA(1, "Clipboard text over %u bytes refused", PLAT_CLIPBOARD_MAX_BYTES);
        }
        if (data) XFree(data);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return ok;
}

namespace {
std::atomic<Display*>& ClipDisplay() {
    return s_clipDpy;
}
std::atomic<bool>& ClipLost() {
    return s_clipLost;
}
}  // namespace
