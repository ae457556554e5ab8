/*
 * Keeps windows, per-thread message queues, key state, capture and cursor in memory and mirrors
 * them to X11 when a display is in use. Posted messages and input go to the queue of the thread
 * that created the window. That thread takes them with PlatPeekMessage, can turn key-downs into
 * characters with PlatTranslateMessage, and has PlatDispatchMessage call the window's procedure.
 * One lock in the process-wide Layer guards the state that threads share; it is not recursive and
 * is released before a procedure runs, because procedures call back into these functions.
 * Functions ending in Locked expect it to be held.
 */
#include "Os/Platform/Win/PlatWin.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatX11.h"

namespace {

// A key's state is one byte: the high bit says it is down, the low bit flips with each new press,
// which is how Caps Lock is read.
constexpr u8 KEY_DOWN = 0x80;
constexpr u8 KEY_TOGGLED = 0x01;

// A queued message; key-downs from a display carry the text the key typed.
struct Queued {
    PlatMsg msg;
    bool hasText;
    u8 textUnits;
    char16_t text[8];
};

// One per thread, created on first use. Other threads append messages under the layer lock, which
// is also the mutex that the condition variable waits on.
struct ThreadQueue {
    std::deque<Queued> messages;
    std::condition_variable wake;
    u8 keys[256] = {};  // the key state as of the last message taken
    Queued last = {};   // the last message taken (its text serves the translation)
    int wakeFd = -1;    // an eventfd polled with the display connection, once the thread has one
};

Queued Plain(const PlatMsg& m) {
    return Queued{m, false, 0, {}};
}

}  // namespace

// The position and size describe the client area; the frame in borders lies outside it. The queue
// is the creating thread's and never changes, so it also identifies the owner. Fields are read and
// written under the layer lock once the window is listed, but display calls are made by the owner
// after letting the lock go.
struct PlatWindow {
    PlatWndProc proc;
    void* user;
    i32 x, y, width, height;
    ThreadQueue* queue;
    bool tracking;
    bool destroying;
    PlatX11Window* x11;
    i32 cursorHidden;  // the show count this window's cursor was last set for
    u32 style = 0;
    bool visible = false, iconic = false, topMost = false;
    std::string title;
    i32 borders[4] = {0, 0, 0, 0};  // left, top, right, bottom: the window manager's frame
    std::vector<u32> cursor;        // the window's own cursor image, empty for the default
    u32 cursorHotX = 0, cursorHotY = 0;
};

namespace {

// State shared by all threads. The one lock covers the window list, the windows' fields and the
// contents of each thread's queue, so checking that a window lives and posting to it form a single
// step.
struct Layer {
    std::mutex lock;
    std::vector<PlatWindow*> windows;
    // Key state as of the moment input is injected; ThreadQueue::keys lags behind it until the
    // message is taken.
    u8 asyncKeys[256] = {};
    PlatWindow* capture = nullptr;
    PlatPoint cursor = {0, 0};
    // The cursor is hidden while this is below zero, so two hides need two shows.
    i32 showCount = 0;
    bool clipSet = false;
    PlatRect clip = {0, 0, 0, 0};
    // PLAT_FAIL_ bits that make the cursor, clip and coordinate functions report failure, set by
    // PlatSetFailForTest.
    u32 failMask = 0;
};

// Never destroyed: thread exits late in the process still reach it.
Layer& L() {
    static Layer* layer = new Layer;
    return *layer;
}

// Compares the pointer with the list and does not follow it, so a handle to a destroyed window may
// be passed. The answer holds only while the caller keeps the lock.
bool AliveLocked(PlatWindow* window) {
    const auto& w = L().windows;
    return window && std::find(w.begin(), w.end(), window) != w.end();
}

// The calling thread's queue; its windows go with the thread.
struct QueueHolder {
    ThreadQueue* queue = nullptr;
    ~QueueHolder() {
        if (!queue) return;
        Layer& l = L();
        std::lock_guard<std::mutex> guard(l.lock);
        // The thread's windows are freed without a PLAT_WM_DESTROY, since their procedures can no
        // longer run on their own thread. They must leave the list before the queue is deleted,
        // because other threads reach the queue through them.
        for (auto it = l.windows.begin(); it != l.windows.end();) {
            if ((*it)->queue == queue) {
                if (l.capture == *it) l.capture = nullptr;
                delete *it;
                it = l.windows.erase(it);
            } else {
                ++it;
            }
        }
        if (queue->wakeFd >= 0) close(queue->wakeFd);
        delete queue;
        // Runs while the guard still holds the layer lock, so it must not enter a function that
        // takes it.
        PlatX11ThreadEnd();
    }
};
thread_local QueueHolder t_queue;

ThreadQueue* CurrentQueue() {
    if (!t_queue.queue) t_queue.queue = new ThreadQueue;
    return t_queue.queue;
}

// Wakes the owner thread, also when it sleeps in a poll on its display connection.
void WakeLocked(ThreadQueue* q) {
    // The notification reaches a thread waiting in the condition variable; the eventfd reaches one
    // sleeping in poll, which a notification would not wake. Each write adds one to the eventfd's
    // counter, and a single read clears the sum.
    q->wake.notify_all();
    if (q->wakeFd >= 0) {
        const u64 one = 1;
        [[maybe_unused]] ssize_t n = write(q->wakeFd, &one, sizeof one);
    }
}

void PushLocked(ThreadQueue* q, const Queued& m) {
    q->messages.push_back(m);
    WakeLocked(q);
}

// ---- The US layout ---------------------------------------------------------------------------------
// Scan code (set 1, without the extended prefix) -> virtual key.
// clang-format off
constexpr u8 SCAN_TO_VK[0x80] = {
    // 0x00
    0, 0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0xBD, 0xBB, 0x08, 0x09,
    // 0x10
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0xDB, 0xDD, 0x0D, 0x11, 'A', 'S',
    // 0x20
    'D', 'F', 'G', 'H', 'J', 'K', 'L', 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z', 'X', 'C', 'V',
    // 0x30
    'B', 'N', 'M', 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    // 0x40
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    // 0x50
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0, 0xE2, 0x7A, 0x7B, 0, 0, 0x5B, 0x5C, 0x5D, 0, 0,
    // 0x60
    0, 0, 0, 0, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0,
    // 0x70
    0x15, 0x19, 0x15, 0, 0, 0, 0x87, 0, 0, 0x1C, 0, 0x1D, 0, 0, 0, 0,
};
// clang-format on

// Virtual keys that no plain scan code yields but that have one.
struct VkScan {
    // PlatMapVirtualKeyUs searches these pairs only after the plain table, as with 0xA0, which
    // gives scan code 0x2A.
    u8 vk;
    u8 scan;
};
constexpr VkScan VK_EXTRA_SCAN[] = {
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C},
    {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6E, 0x53}, {0x6F, 0x35},
    {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x1D}, {0xA4, 0x38}, {0xA5, 0x38},
};

// What a key types without and with Shift; UsChar handles letters, digits and the number pad's
// digits before it looks here.
struct VkChars {
    u8 vk;
    char plain;
    char shifted;
};
constexpr VkChars VK_CHARS[] = {
    {0xBA, ';', ':'},  {0xBB, '=', '+'},  {0xBC, ',', '<'}, {0xBD, '-', '_'},  {0xBE, '.', '>'},
    {0xBF, '/', '?'},  {0xC0, '`', '~'},  {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'},
    {0xDE, '\'', '"'}, {0xE2, '\\', '|'}, {0x20, ' ', ' '}, {0x0D, 13, 13},    {0x08, 8, 8},
    {0x09, 9, 9},      {0x1B, 27, 27},    {0x6A, '*', '*'}, {0x6B, '+', '+'},  {0x6D, '-', '-'},
    {0x6E, '.', '.'},  {0x6F, '/', '/'},
};
// Indexed by the digit itself: Shift with '1' gives entry 1, '!'.
constexpr char DIGITS_SHIFTED[] = ")!@#$%^&*(";

// The character a key gives in the US layout (letters upper case when `upper`); 0 for none.
u32 UsChar(u32 vk, bool shift, bool upper) {
    // Letters depend on `upper` alone and ignore `shift`, so the caller combines Shift and Caps
    // Lock first. The other keys depend on `shift` alone.
    if (vk >= 'A' && vk <= 'Z') return upper ? vk : vk + ('a' - 'A');
    if (vk >= '0' && vk <= '9') return shift ? static_cast<u8>(DIGITS_SHIFTED[vk - '0']) : vk;
    if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);
    for (const VkChars& c : VK_CHARS)
        if (c.vk == vk) return static_cast<u8>(shift ? c.shifted : c.plain);
    return 0;
}

// Updates a 256-entry key table from one message, so the same rules serve both the injected state
// and a thread's own. Other messages leave the table as it is. The second press of a double click
// arrives as its own message and counts as a press.
void ApplyKeyMessage(u8* keys, u32 message, u32 first) {
    u32 vk = 0;
    bool down = false;
    switch (message) {
        case PLAT_WM_KEYDOWN:
        case PLAT_WM_SYSKEYDOWN:
            vk = first & 0xFF, down = true;
            break;
        case PLAT_WM_KEYUP:
        case PLAT_WM_SYSKEYUP:
            vk = first & 0xFF;
            break;
        case PLAT_WM_LBUTTONDOWN:
        case PLAT_WM_LBUTTONDBLCLK:
            vk = PLAT_VK_LBUTTON, down = true;
            break;
        case PLAT_WM_LBUTTONUP:
            vk = PLAT_VK_LBUTTON;
            break;
        case PLAT_WM_RBUTTONDOWN:
        case PLAT_WM_RBUTTONDBLCLK:
            vk = PLAT_VK_RBUTTON, down = true;
            break;
        case PLAT_WM_RBUTTONUP:
            vk = PLAT_VK_RBUTTON;
            break;
        case PLAT_WM_MBUTTONDOWN:
        case PLAT_WM_MBUTTONDBLCLK:
            vk = PLAT_VK_MBUTTON, down = true;
            break;
        case PLAT_WM_MBUTTONUP:
            vk = PLAT_VK_MBUTTON;
            break;
        case PLAT_WM_XBUTTONDOWN:
        case PLAT_WM_XBUTTONDBLCLK:
            // The high half of the first parameter names the button: 1 is the first extra button,
            // any other value the second.
            vk = (first >> 16) == 1 ? PLAT_VK_XBUTTON1 : PLAT_VK_XBUTTON2, down = true;
            break;
        case PLAT_WM_XBUTTONUP:
            vk = (first >> 16) == 1 ? PLAT_VK_XBUTTON1 : PLAT_VK_XBUTTON2;
            break;
        default:
            return;
    }
    if (down) {
        // The toggle flips only when the key goes from up to down. Auto-repeat sends further
        // key-downs while it is held, and without this test holding Caps Lock would switch it back
        // and forth.
        if (!(keys[vk] & KEY_DOWN)) keys[vk] ^= KEY_TOGGLED;
        keys[vk] |= KEY_DOWN;
    } else {
        keys[vk] &= static_cast<u8>(~KEY_DOWN);
    }
}

// Follows the pointer, so the window must have been found alive under the lock. It reads the
// thread's queue without creating one: a thread that has none compares null and owns nothing.
bool CallerOwns(PlatWindow* window) {
    return window->queue == t_queue.queue;
}

void SendCaptureChanged(PlatWindow* window) {
    bool same;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return;
        same = CallerOwns(window);
    }
    // A procedure runs only on its window's thread, so the notice is a direct call there and a
    // posted message from elsewhere. Both happen after the lock is released, since either path
    // takes it again.
    if (same)
        window->proc(window, PLAT_WM_CAPTURECHANGED, 0, 0);
    else
        PlatPostMessage(window, PLAT_WM_CAPTURECHANGED, 0, 0);
}

}  // namespace

// ---- Windows ------------------------------------------------------------------------------------------
PlatWindow* PlatCreateWindow(PlatWndProc proc, void* user, i32 x, i32 y, i32 width, i32 height) {
    // Without a class name the window stays in memory: no X window is made and no PLAT_WM_CREATE
    // is sent.
    return PlatCreateWindowNamed(proc, user, nullptr, nullptr, x, y, width, height, false);
}

PlatWindow* PlatCreateWindowNamed(PlatWndProc proc, void* user, const char* className, const char* title, i32 x,
                                  i32 y, i32 width, i32 height, bool closable) {
    ASSERT(proc);
    ThreadQueue* q = CurrentQueue();
    auto* window = new PlatWindow{proc, user, x, y, width, height, q, false, false, nullptr, 0};
    if (title) window->title = title;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        // Listed before the X window is made and before PLAT_WM_CREATE, because the procedure may
        // already call functions that look the handle up.
        L().windows.push_back(window);
    }
    if (className && PlatX11Enabled() && PlatX11ThreadReady()) {
        // The first window a thread tries to put on the display gives its queue an eventfd, which
        // later windows share. Only the owning thread sets wakeFd, so it may read it without the
        // lock; the store takes the lock because WakeLocked reads it from other threads.
        if (q->wakeFd < 0) {
            const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            std::lock_guard<std::mutex> guard(L().lock);
            q->wakeFd = fd;
        }
        // Without its X window the window still works offscreen, as when headless.
        window->x11 = PlatX11CreateWindow(window, className, title ? title : "", x, y, width, height, closable);
    }
    // Windows of a class hear of their creation (plain in-memory windows never did).
    if (className) proc(window, PLAT_WM_CREATE, 0, 0);
    // The input script runs once per process, on the first window of the game class; exchange lets
    // one thread win if two create such a window together. An empty script path starts nothing.
    static std::atomic<bool> scriptStarted{false};
    const char* script = PlatConfigGet()->inputScript;
    if (className && script[0] && std::strcmp(className, PLAT_GAME_WINDOW_CLASS) == 0 && !scriptStarted.exchange(true))
        PlatInputScriptRun(window, script);
    return window;
}

bool PlatDestroyWindow(PlatWindow* window) {
    Layer& l = L();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!AliveLocked(window) || window->destroying) return false;
        // Marks the window before its procedure hears of the end, so a nested destroy from the
        // handler returns false instead of freeing it twice. The window stays listed during
        // PLAT_WM_DESTROY, so calls on it still work there.
        window->destroying = true;
    }
    window->proc(window, PLAT_WM_DESTROY, 0, 0);
    if (window->x11) PlatX11DestroyWindow(window->x11);
    std::lock_guard<std::mutex> guard(l.lock);
    l.windows.erase(std::find(l.windows.begin(), l.windows.end(), window));
    if (l.capture == window) l.capture = nullptr;
    auto& q = window->queue->messages;
    // Drops the window's waiting messages under the same lock that unlists it. A message left
    // behind would carry a dangling pointer, and could reach a new window created at the same
    // address.
    q.erase(std::remove_if(q.begin(), q.end(), [window](const Queued& m) { return m.msg.window == window; }),
            q.end());
    delete window;
    return true;
}

bool PlatIsWindow(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window);
}

void* PlatGetWindowUser(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) ? window->user : nullptr;
}

void PlatSetWindowRect(PlatWindow* window, i32 x, i32 y, i32 width, i32 height) {
    PlatX11Window* x11;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return;
        window->x = x, window->y = y, window->width = width, window->height = height;
        // Any thread may change the record, but only the owner moves the X window; for other
        // threads x11 stays null and the display is left alone. The same pattern serves the title,
        // the style, the cursor image and showing.
        x11 = CallerOwns(window) ? window->x11 : nullptr;
    }
    if (x11) PlatX11MoveWindow(x11, x, y, width, height);
}

u32 PlatGetWindowStyle(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    // Visibility is kept apart from the style bits and merged here, so PlatShowWindow and
    // PlatSetWindowStyle change one and the same flag.
    return AliveLocked(window) ? window->style | (window->visible ? PLAT_WS_VISIBLE : 0) : 0;
}

void PlatSetWindowStyle(PlatWindow* window, u32 style) {
    PlatX11Window* x11 = nullptr;
    bool fullScreen = false;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return;
        // A pop-up window is the full-screen one: on a screen, the window manager's full-screen state.
        const bool wasPopup = (window->style & PLAT_WS_POPUP) != 0;
        window->style = style & ~PLAT_WS_VISIBLE;
        window->visible = (style & PLAT_WS_VISIBLE) != 0;
        fullScreen = (style & PLAT_WS_POPUP) != 0;
        // The display is asked only when the pop-up bit changes, so setting other style bits does
        // not request the same state again.
        if (fullScreen != wasPopup && CallerOwns(window)) x11 = window->x11;
    }
    if (x11) PlatX11SetFullScreen(x11, fullScreen);
}

bool PlatSetWindowTopMost(PlatWindow* window, bool topMost) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    window->topMost = topMost;
    return true;
}

bool PlatIsWindowTopMost(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) && window->topMost;
}

void PlatSetWindowTitle(PlatWindow* window, const char* title) {
    PlatX11Window* x11 = nullptr;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return;
        window->title = title ? title : "";
        if (CallerOwns(window)) x11 = window->x11;
    }
    if (x11) PlatX11SetTitle(x11, title ? title : "");
}

std::string PlatGetWindowTitle(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) ? window->title : std::string();
}

bool PlatShowWindow(PlatWindow* window, u32 command) {
    PlatX11Window* x11 = nullptr;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return false;
        // Any command but PLAT_SW_HIDE makes the window visible; only PLAT_SW_RESTORE also ends
        // the iconic state.
        window->visible = command != PLAT_SW_HIDE;
        if (command == PLAT_SW_RESTORE) window->iconic = false;
        if (CallerOwns(window)) x11 = window->x11;
    }
    if (x11) PlatX11Show(x11, command != PLAT_SW_HIDE);
    return true;
}

bool PlatIsIconic(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) && window->iconic;
}

bool PlatIsWindowVisible(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) && window->visible;
}

void PlatSetIconicForTest(PlatWindow* window, bool iconic) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (AliveLocked(window)) window->iconic = iconic;
}

bool PlatGetWindowRect(PlatWindow* window, PlatRect* out) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    // The outer rectangle is the client area widened by the frame. A client area of 640 x 480 at
    // (100, 100) with borders 4, 24, 4, 4 gives {96, 76, 744, 584}.
    const i32* b = window->borders;
    *out = {window->x - b[0], window->y - b[1], window->x + window->width + b[2], window->y + window->height + b[3]};
    return true;
}

bool PlatGetClientRect(PlatWindow* window, PlatRect* out) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    *out = {0, 0, window->width, window->height};
    return true;
}

// Takes the outer rectangle, unlike PlatSetWindowRect, which takes the client area. An outer size
// of 640 x 480 at (0, 0) with borders 4, 24, 4, 4 leaves 632 x 452 at (4, 24).
bool PlatMoveWindow(PlatWindow* window, i32 x, i32 y, i32 width, i32 height) {
    i32 b[4];
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return false;
        std::copy(window->borders, window->borders + 4, b);
    }
    // The outer rectangle less the frame is the client area; it keeps at least a pixel.
    x += b[0], y += b[1];
    width = std::max(1, width - b[0] - b[2]);
    height = std::max(1, height - b[1] - b[3]);
    PlatSetWindowRect(window, x, y, width, height);
    // Sent rather than posted, so the procedure has handled both before this returns.
    // PlatSendMessage asserts that the caller owns the window, so moving belongs on the window's
    // own thread.
    PlatSendMessage(window, PLAT_WM_MOVE, 0, PlatMakeParam(x, y));
    PlatSendMessage(window, PLAT_WM_SIZE, 0, PlatMakeParam(width, height));
    return true;
}

void PlatGetWorkArea(PlatRect* out) {
    if (PlatX11Enabled() && PlatX11WorkArea(out)) return;
    PlatGetDesktopRect(out);
}

void PlatPresent(PlatWindow* window, const u8* bgr, u32 width, u32 height) {
    PlatX11Window* x11;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        // Frames from a thread that does not own the window are dropped without notice, as are
        // frames for a window without an X window.
        if (!AliveLocked(window) || !CallerOwns(window)) return;
        x11 = window->x11;
    }
    if (x11 && bgr) PlatX11Present(x11, bgr, width, height);
}

bool PlatIsOnScreen() {
    return PlatX11Enabled();
}

unsigned long PlatGetNativeWindow(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) && window->x11 ? PlatX11Id(window->x11) : 0;
}

bool PlatClipboardSet(const char16_t* text) {
    ASSERT(text);
    return PlatX11Enabled() && PlatX11ClipboardSet(text);
}

bool PlatClipboardGet(std::u16string* out) {
    ASSERT(out);
    out->clear();
    return PlatX11Enabled() && PlatX11ClipboardGet(out);
}

bool PlatFindAndRaiseWindow(const char* className, const char* title) {
    ASSERT(className && title);
    return PlatX11Enabled() && PlatX11FindAndRaise(className, title);
}

void PlatGetDesktopRect(PlatRect* out) {
    ASSERT(out);
    // The display's own size comes first; the configured size serves when headless or when the
    // display cannot say.
    if (PlatX11Enabled() && PlatX11DesktopRect(out)) return;
    const PlatConfig* config = PlatConfigGet();
    *out = {0, 0, static_cast<i32>(config->desktopWidth), static_cast<i32>(config->desktopHeight)};
}

u32 PlatGetWindowCount() {
    std::lock_guard<std::mutex> guard(L().lock);
    return static_cast<u32>(L().windows.size());
}

// ---- Messages -------------------------------------------------------------------------------------------
bool PlatPostMessage(PlatWindow* window, u32 message, u32 first, u32 second) {
    // Works from any thread: the message lands in the queue of the window's owner, who is woken.
    // True means queued, not handled.
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    PushLocked(window->queue, Plain({window, message, first, second}));
    return true;
}

u32 PlatSendMessage(PlatWindow* window, u32 message, u32 first, u32 second) {
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return 0;
        // Sending is a plain call of the procedure, so it must happen on the owner's thread; other
        // threads have to post. The lock is gone by the time the procedure runs.
        ASSERT_MSG(CallerOwns(window), "message sent to another thread's window");
    }
    return window->proc(window, message, first, second);
}

void PlatPostQuitMessage(u32 code) {
    ThreadQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(L().lock);
    // The quit message has no window, so destroying a window does not remove it from the queue,
    // and PlatDispatchMessage answers 0 for it. The loop that takes messages has to look for it.
    PushLocked(q, Plain({nullptr, PLAT_WM_QUIT, code, 0}));
}

bool PlatPeekMessage(PlatMsg* out, bool remove) {
    ASSERT(out);
    ThreadQueue* q = CurrentQueue();
    // Drained before the lock is taken, since PlatWinPostKey and the other entry points for
    // display input take it themselves.
    if (q->wakeFd >= 0) PlatX11Drain();
    std::lock_guard<std::mutex> guard(L().lock);
    if (q->messages.empty()) return false;
    *out = q->messages.front().msg;
    // Key state moves on only when a message is taken, so PlatGetKeyState describes the keyboard
    // as of the message being handled, even when later input is already waiting. The copy in
    // `last` keeps the typed text, which PlatMsg has no room for. Peeking without removal changes
    // neither.
    if (remove) {
        q->last = q->messages.front();
        q->messages.pop_front();
        ApplyKeyMessage(q->keys, out->message, out->first);
    }
    return true;
}

bool PlatWaitMessage(u32 timeoutMs) {
    ThreadQueue* q = CurrentQueue();
    if (q->wakeFd < 0) {
        std::unique_lock<std::mutex> guard(L().lock);
        // The predicate is tested first, so a message already waiting returns at once, and a
        // spurious wake-up does not count as one.
        return q->wake.wait_for(guard, std::chrono::milliseconds(timeoutMs), [q] { return !q->messages.empty(); });
    }
    // A display thread sleeps on its connection and on the eventfd that other threads' posts write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        PlatX11Drain();
        {
            std::lock_guard<std::mutex> guard(L().lock);
            if (!q->messages.empty()) return true;
        }
        // Computed afresh each round from a fixed deadline, so wake-ups that bring no message do
        // not lengthen the wait. A time-out of 0 drains the display, looks once at the queue and
        // returns.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2];
        nfds_t n = 0;
        const int fd = PlatX11ThreadFd();  // -1 once the display is lost
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
        // The eventfd's place depends on the display: index 1 after the connection, index 0 once
        // the display is lost.
        const nfds_t wakeAt = n;
        fds[n++] = {q->wakeFd, POLLIN, 0};
        if (poll(fds, n, static_cast<int>(left.count())) > 0 && (fds[wakeAt].revents & POLLIN)) {
            // One read resets the counter however many posts came in. Without it the eventfd would
            // stay readable, and each later poll would return at once.
            u64 count;
            [[maybe_unused]] ssize_t n = read(q->wakeFd, &count, sizeof count);
        }
    }
}

// Makes character messages for a key-down, using the key state left by the last message taken, so
// it belongs right after PlatPeekMessage removed that message.
bool PlatTranslateMessage(const PlatMsg* msg) {
    ASSERT(msg);
    if (msg->message != PLAT_WM_KEYDOWN && msg->message != PLAT_WM_SYSKEYDOWN) return false;
    ThreadQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(msg->window)) return false;
    const u32 vk = msg->first & 0xFF;
    const bool shift = q->keys[PLAT_VK_SHIFT] & KEY_DOWN;
    const bool ctrl = q->keys[PLAT_VK_CONTROL] & KEY_DOWN;
    const bool caps = q->keys[PLAT_VK_CAPITAL] & KEY_TOGGLED;
    u32 ch;
    // Ctrl without Alt turns letters into control characters, so Ctrl+C gives 'C' - 'A' + 1 = 3,
    // and gives nothing for other keys. With Alt also down the key types its normal character.
    if (ctrl && !(q->keys[PLAT_VK_MENU] & KEY_DOWN))
        ch = (vk >= 'A' && vk <= 'Z') ? vk - 'A' + 1 : 0;
    else
        ch = UsChar(vk, shift, (vk >= 'A' && vk <= 'Z') && (shift != caps));
    // A key-down with Alt becomes a system character, which PlatDefWindowProc passes on as a menu
    // command.
    const u32 message = msg->message == PLAT_WM_KEYDOWN ? PLAT_WM_CHAR : PLAT_WM_SYSCHAR;
    const Queued& last = q->last;
    // The caller hands in its own PlatMsg, so the stored text is matched by content. A message
    // that differs from the last one taken is translated by the US layout instead.
    const bool fromDisplay = last.hasText && last.msg.window == msg->window && last.msg.message == msg->message &&
                             last.msg.first == msg->first && last.msg.second == msg->second;
    if (fromDisplay) {
        // The display's own text for the key (dead keys and compose included); Ctrl letters stay
        // the control characters.
        if (ctrl && !(q->keys[PLAT_VK_MENU] & KEY_DOWN) && ch) {
            q->messages.push_front(Plain({msg->window, message, ch, msg->second}));
            return true;
        }
        // Pushed to the front in reverse, so the units come out in order: for "ab", 'b' goes in
        // first and 'a' ahead of it. The front puts characters before input already waiting, such
        // as the key's release. A key that typed nothing yields no message, even if the US layout
        // has a character for it.
        for (u32 i = last.textUnits; i-- > 0;)
            q->messages.push_front(Plain({msg->window, message, last.text[i], msg->second}));
        return last.textUnits != 0;
    }
    if (!ch) return false;
    // Nobody needs waking here, because the queue belongs to the calling thread.
    q->messages.push_front(Plain({msg->window, message, ch, msg->second}));
    return true;
}

u32 PlatDispatchMessage(const PlatMsg* msg) {
    ASSERT(msg);
    if (!msg->window) return 0;
    return PlatSendMessage(msg->window, msg->message, msg->first, msg->second);
}

u32 PlatDefWindowProc(PlatWindow* window, u32 message, u32 first, u32 /*second*/) {
    // A character typed with Alt turns into a keyboard menu command with the character as its
    // second parameter; everything else is answered with 0.
    if (message == PLAT_WM_SYSCHAR)
        return PlatSendMessage(window, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, first);
    return 0;
}

// ---- Capture, tracking, cursor, coordinates -----------------------------------------------------------
PlatWindow* PlatSetCapture(PlatWindow* window) {
    PlatWindow* previous;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return nullptr;
        previous = L().capture;
        L().capture = window;
    }
    // The old holder is told after the capture has moved and the lock is released, so a
    // PlatGetCapture in its handler sees the new window. Setting the same window again sends
    // nothing.
    if (previous && previous != window) SendCaptureChanged(previous);
    return previous;
}

bool PlatReleaseCapture() {
    PlatWindow* previous;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        previous = L().capture;
        L().capture = nullptr;
    }
    // The notice also goes to a window that releases the capture itself. With no capture set the
    // call still returns true.
    if (previous) SendCaptureChanged(previous);
    return true;
}

PlatWindow* PlatGetCapture() {
    std::lock_guard<std::mutex> guard(L().lock);
    return L().capture;
}

bool PlatTrackMouseLeave(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    // Good for one leave only: PlatWinTakeTracking clears it, and the window must ask again.
    window->tracking = true;
    return true;
}

bool PlatIsTrackingMouseLeave(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) && window->tracking;
}

i32 PlatShowCursor(bool show) {
    i32 count;
    // The X windows are collected under the lock and changed after it. Only the calling thread's
    // windows are touched, although the count is shared by all threads.
    std::vector<PlatX11Window*> mine;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        count = show ? ++L().showCount : --L().showCount;
        for (PlatWindow* w : L().windows)
            if (w->x11 && CallerOwns(w)) mine.push_back(w->x11);
    }
    for (PlatX11Window* x : mine) PlatX11SetCursorHidden(x, count < 0);
    return count;
}

bool PlatSetCursorPos(i32 x, i32 y) {
    std::lock_guard<std::mutex> guard(L().lock);
    Layer& l = L();
    if (l.failMask & PLAT_FAIL_CURSOR) return false;
    const PlatConfig* config = PlatConfigGet();
    PlatRect bounds = l.clipSet ? l.clip
                                : PlatRect{0, 0, static_cast<i32>(config->desktopWidth),
                                           static_cast<i32>(config->desktopHeight)};
    // The last allowed position is one less than the right edge: with a width of 1920, x = 5000
    // becomes 1919. The inner max keeps the upper bound from falling below the lower one for an
    // empty rectangle, which std::clamp requires.
    l.cursor.x = std::clamp(x, bounds.left, std::max(bounds.left, bounds.right - 1));
    l.cursor.y = std::clamp(y, bounds.top, std::max(bounds.top, bounds.bottom - 1));
    // Called with the layer lock held, so it must not call back into this layer.
    if (PlatX11Enabled()) PlatX11WarpCursor(l.cursor.x, l.cursor.y);
    return true;
}

bool PlatGetCursorPos(PlatPoint* out) {
    ASSERT(out);
    std::lock_guard<std::mutex> guard(L().lock);
    if (L().failMask & PLAT_FAIL_CURSOR) return false;
    // The display's pointer is the better source because the user moves it; the recorded position
    // answers when headless or when the query fails.
    if (PlatX11Enabled() && PlatX11CursorPos(out)) return true;
    *out = L().cursor;
    return true;
}

bool PlatSetWindowCursorImage(PlatWindow* window, const u32* argb, u32 hotX, u32 hotY) {
    PlatX11Window* x11 = nullptr;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (!AliveLocked(window)) return false;
        // Reads PLAT_CURSOR_EDGE squared pixels from argb; null returns the window to the default
        // cursor.
        if (argb)
            window->cursor.assign(argb, argb + PLAT_CURSOR_EDGE * PLAT_CURSOR_EDGE);
        else
            window->cursor.clear();
        window->cursorHotX = hotX, window->cursorHotY = hotY;
        if (CallerOwns(window)) x11 = window->x11;
    }
    if (x11) PlatX11SetCursorImage(x11, argb, hotX, hotY);
    return true;
}

bool PlatGetWindowCursorImage(PlatWindow* window, u32* argb, u32* hotX, u32* hotY) {
    std::lock_guard<std::mutex> guard(L().lock);
    // False also when the window uses the default cursor, and then the outputs are untouched.
    // Otherwise argb needs room for PLAT_CURSOR_EDGE squared pixels.
    if (!AliveLocked(window) || window->cursor.empty()) return false;
    std::copy(window->cursor.begin(), window->cursor.end(), argb);
    *hotX = window->cursorHotX, *hotY = window->cursorHotY;
    return true;
}

bool PlatClipCursor(const PlatRect* rect) {
    {
        std::lock_guard<std::mutex> guard(L().lock);
        // A null rectangle lifts the clip, after which PlatGetClipCursor answers the whole
        // configured desktop.
        L().clipSet = rect != nullptr;
        if (rect) L().clip = *rect;
    }
    // On a screen the clip is a pointer grab; the kept rectangle answers either way.
    if (PlatX11Enabled()) PlatX11Confine(rect);
    return true;
}

bool PlatGetClipCursor(PlatRect* out) {
    ASSERT(out);
    std::lock_guard<std::mutex> guard(L().lock);
    if (L().failMask & PLAT_FAIL_CLIP) return false;
    if (L().clipSet) {
        *out = L().clip;
    } else {
        const PlatConfig* config = PlatConfigGet();
        *out = {0, 0, static_cast<i32>(config->desktopWidth), static_cast<i32>(config->desktopHeight)};
    }
    return true;
}

bool PlatClientToScreen(PlatWindow* window, PlatPoint* point) {
    ASSERT(point);
    std::lock_guard<std::mutex> guard(L().lock);
    if ((L().failMask & PLAT_FAIL_COORDS) || !AliveLocked(window)) return false;
    // Client coordinates start at the client area's corner, which x and y already hold, so the
    // frame plays no part.
    point->x += window->x, point->y += window->y;
    return true;
}

bool PlatScreenToClient(PlatWindow* window, PlatPoint* point) {
    ASSERT(point);
    std::lock_guard<std::mutex> guard(L().lock);
    if ((L().failMask & PLAT_FAIL_COORDS) || !AliveLocked(window)) return false;
    point->x -= window->x, point->y -= window->y;
    return true;
}

// ---- Keys ------------------------------------------------------------------------------------------------
u16 PlatGetAsyncKeyState(u32 vk) {
    {
        std::lock_guard<std::mutex> guard(L().lock);
        if (vk < 256 && (L().asyncKeys[vk] & KEY_DOWN)) return 0x8000;
    }
    // Injected keys are looked at first and the real keyboard second, so either one makes the key
    // count as down. The display is asked outside the lock.
    return vk < 256 && PlatX11Enabled() && PlatX11KeyDown(vk) ? 0x8000 : 0;
}

u16 PlatGetKeyState(u32 vk) {
    ThreadQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(L().lock);
    if (vk >= 256) return 0;
    return static_cast<u16>(((q->keys[vk] & KEY_DOWN) ? 0x8000 : 0) | (q->keys[vk] & KEY_TOGGLED));
}

u32 PlatMapVirtualKeyUs(u32 code, u32 mapType) {
    switch (mapType) {
        case PLAT_MAPVK_VSC_TO_VK:
            return code < 0x80 ? SCAN_TO_VK[code] : 0;
        case PLAT_MAPVK_VK_TO_VSC:
            // Zero has to be refused because it fills the unused entries of the scan table and
            // would match the first of them.
            if (code == 0 || code > 0xFF) return 0;
            // The lowest scan code wins where two give the same key: 0x10 is found at 0x2A, before
            // 0x36.
            for (u32 scan = 1; scan < 0x80; ++scan)
                if (SCAN_TO_VK[scan] == code) return scan;
            for (const VkScan& e : VK_EXTRA_SCAN)
                if (e.vk == code) return e.scan;
            return 0;
        case PLAT_MAPVK_VK_TO_CHAR:
            return code <= 0xFF ? UsChar(code, false, true) : 0;
        default:
            return 0;
    }
}

// ---- Injection
// ---------------------------------------------------------------------------------------------
bool PlatInjectMessage(PlatWindow* window, u32 message, u32 first, u32 second) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    // The asynchronous state changes at once, the window's own key state only when its thread
    // takes the message. A plain PlatPostMessage of the same message would leave the asynchronous
    // state alone.
    ApplyKeyMessage(L().asyncKeys, message, first);
    PushLocked(window->queue, Plain({window, message, first, second}));
    return true;
}

namespace {

bool ScriptNumber(const std::string& word, bool allowSign, i64* out) {
    // Twelve characters at most keep the value far inside 64 bits, so the loop needs no overflow
    // check.
    if (word.empty() || word.size() > 12) return false;
    size_t i = 0;
    bool negative = false;
    if (allowSign && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        i = 1;
    }
    // Needs a digit after the prefix: "0x10" is 16, while "0x" alone is read as decimal and fails
    // at the 'x'. A sign may stand before the prefix, so "-0x10" gives -16 where signs are
    // allowed.
    const bool hex = word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X');
    if (hex) i += 2;
    if (i >= word.size()) return false;
    i64 v = 0;
    for (; i < word.size(); ++i) {
        const char ch = word[i];
        i64 d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + d;
    }
    *out = negative ? -v : v;
    return true;
}

// The key that types `cp` on the US layout, and whether Shift is held for it; false for none. The
// main block comes before the number pad.
bool ScriptKeyOfChar(u32 cp, u32* vk, bool* shift) {
    if (cp < 0x20 || cp > 0x7E) return false;
    // Unshifted keys are all tried before shifted ones, so a space needs no Shift. 'a' and 'A'
    // both find key 0x41, the second with Shift, and '%' finds '5' with Shift.
    for (const bool shifted : {false, true}) {
        for (u32 k = 0x20; k <= 0xFE; ++k) {
            if ((k >= 0x60 && k <= 0x6F) || UsChar(k, shifted, shifted) != cp) continue;
            *vk = k;
            *shift = shifted;
            return true;
        }
    }
    return false;
}

void ScriptKey(u32 t, u32 vk, bool down, std::vector<PlatScriptStep>* steps) {
    const u32 scan = PlatMapVirtualKeyUs(vk, PLAT_MAPVK_VK_TO_VSC);
    if (down)
        steps->push_back({t, PLAT_WM_KEYDOWN, vk, PlatKeyParam(scan, false, false)});
    else
        steps->push_back({t, PLAT_WM_KEYUP, vk, PlatKeyParam(scan, false, true) | 1u << 31});
}

// One line's steps; false when it is malformed.
bool ScriptLine(const std::string& line, std::vector<PlatScriptStep>* steps) {
    // The position is shared by the lambdas below, and each call of `word` moves it on, so the
    // order of the calls is the order of the words. A missing word comes back empty and fails as a
    // number; most commands also demand an empty word at the end, to reject extra ones.
    size_t at = 0;
    auto word = [&]() {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        return line.substr(start, at - start);
    };
    i64 ms;
    // Times are limited to a day, 86400000 ms. With the same limit on a hold's length, their sum
    // of at most 172800000 fits in 32 bits.
    if (!ScriptNumber(word(), false, &ms) || ms > 86400000) return false;
    const std::string kind = word();
    const u32 t = static_cast<u32>(ms);
    auto coordinate = [&](i64* v) { return ScriptNumber(word(), true, v) && *v >= -32768 && *v <= 32767; };
    if (kind == "key") {
        i64 vk;
        if (!ScriptNumber(word(), false, &vk) || vk <= 0 || vk > 0xFE || !word().empty()) return false;
        ScriptKey(t, static_cast<u32>(vk), true, steps);
        ScriptKey(t, static_cast<u32>(vk), false, steps);
        return true;
    }
    if (kind == "hold") {
        i64 vk, held;
        if (!ScriptNumber(word(), false, &vk) || vk <= 0 || vk > 0xFE || !ScriptNumber(word(), false, &held) ||
            held > 86400000 || !word().empty())
            return false;
        ScriptKey(t, static_cast<u32>(vk), true, steps);
        ScriptKey(t + static_cast<u32>(held), static_cast<u32>(vk), false, steps);
        return true;
    }
    if (kind == "char") {
        if (at >= line.size()) return false;
        // Skips the one separator after the word and keeps the rest as it stands, so "100 char
        // hi" types a space and then "hi".
        const std::string text = line.substr(at + 1);
        if (text.empty()) return false;
        for (size_t i = 0; i < text.size();) {
            u32 cp;
            const u32 n = PlatFontNextChar(text.c_str() + i, static_cast<u32>(text.size() - i), &cp);
            // U+FFFD is what stands for bytes that cannot be decoded, so text containing it makes
            // the line malformed.
            if (n == 0 || cp == 0xFFFD) return false;
            i += n;
            // A character with a key is typed as a person types it: its key goes down and up (with
            // Shift around it when needed) and the window's key translation makes the character,
            // so the field with the focus takes it: frames hear characters only while a key is down.
            // Characters without a key arrive bare.
            u32 vk;
            bool shift;
            if (ScriptKeyOfChar(cp, &vk, &shift)) {
                if (shift) ScriptKey(t, PLAT_VK_SHIFT, true, steps);
                ScriptKey(t, vk, true, steps);
                ScriptKey(t, vk, false, steps);
                if (shift) ScriptKey(t, PLAT_VK_SHIFT, false, steps);
            } else if (cp >= 0x10000) {
                // Characters above U+FFFF go out as two UTF-16 units: U+1F600 less 0x10000 is
                // 0xF600, which gives 0xD83D and 0xDE00.
                steps->push_back({t, PLAT_WM_CHAR, 0xD800 + ((cp - 0x10000) >> 10), 1});
                steps->push_back({t, PLAT_WM_CHAR, 0xDC00 + ((cp - 0x10000) & 0x3FF), 1});
            } else {
                steps->push_back({t, PLAT_WM_CHAR, cp, 1});
            }
        }
        return true;
    }
    if (kind == "down" || kind == "up") {
        const std::string button = word();
        i64 x, y;
        if (!coordinate(&x) || !coordinate(&y) || !word().empty()) return false;
        const bool down = kind == "down";
        u32 message, flag;
        if (button == "left") {
            message = down ? PLAT_WM_LBUTTONDOWN : PLAT_WM_LBUTTONUP;
            flag = 0x1;
        } else if (button == "right") {
            message = down ? PLAT_WM_RBUTTONDOWN : PLAT_WM_RBUTTONUP;
            flag = 0x2;
        } else if (button == "middle") {
            message = down ? PLAT_WM_MBUTTONDOWN : PLAT_WM_MBUTTONUP;
            flag = 0x10;
        } else {
            return false;
        }
        // The first word holds the buttons down after the change, as the system reports them.
        steps->push_back({t, message, down ? flag : 0, PlatMakeParam(static_cast<i32>(x), static_cast<i32>(y))});
        return true;
    }
    if (kind == "move") {
        i64 x, y;
        if (!coordinate(&x) || !coordinate(&y) || !word().empty()) return false;
        steps->push_back({t, PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(static_cast<i32>(x), static_cast<i32>(y))});
        return true;
    }
    if (kind == "wheel") {
        i64 delta, x, y;
        if (!ScriptNumber(word(), true, &delta) || delta < -32768 || delta > 32767 || !coordinate(&x) ||
            !coordinate(&y) || !word().empty())
            return false;
        steps->push_back({t, PLAT_WM_MOUSEWHEEL, PlatMakeParam(0, static_cast<i32>(delta)),
                          PlatMakeParam(static_cast<i32>(x), static_cast<i32>(y))});
        return true;
    }
    return false;
}

}  // namespace

void PlatInputScriptParse(const char* text, u32 size, std::vector<PlatScriptStep>* steps, u32* badLine) {
    *badLine = 0;
    u32 number = 0;
    for (u32 at = 0; at < size;) {
        u32 end = at;
        while (end < size && text[end] != '\n') ++end;
        std::string line(text + at, end - at);
        // Steps over the line feed; a last line without one is still read, and `at` then passes
        // size and ends the loop.
        at = end + 1;
        // Blank and comment lines are counted too, so the number matches what an editor shows.
        // Numbering starts at 1, which leaves 0 to mean that no line was bad. Steps from the lines
        // before a bad one are kept.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        if (!ScriptLine(line.substr(first), steps)) {
            *badLine = number;
            break;
        }
    }
    // A held key's release may fall after later lines: delivered in time order, ties as written.
    std::stable_sort(steps->begin(), steps->end(),
                     [](const PlatScriptStep& a, const PlatScriptStep& b) { return a.ms < b.ms; });
}

bool PlatInputScriptRun(PlatWindow* window, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        LogPrintA(1, "Input script %s: cannot be read", path);
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 24)) text.append(buffer, n);
    std::fclose(f);
    auto steps = std::make_shared<std::vector<PlatScriptStep>>();
    u32 badLine = 0;
    PlatInputScriptParse(text.data(), static_cast<u32>(text.size()), steps.get(), &badLine);
    if (badLine) LogPrintA(1, "Input script %s: line %u is malformed; the script stops there", path, badLine);
    const auto start = std::chrono::steady_clock::now();
    // The thread is detached and outlives this call, so it shares ownership of the steps. The
    // window is only a pointer to it, looked up again at each injection, and the script ends when
    // that fails.
    std::thread([window, steps, start] {
        for (const PlatScriptStep& s : *steps) {
            // Each step waits for its own time counted from the common start, so delays do not add
            // up over a long script.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(s.ms));
            if (!PlatInjectMessage(window, s.message, s.first, s.second)) return;  // the window is gone
        }
    }).detach();
    return true;
}

u32 PlatWinVkOfScan(u32 scanCode, bool extended) {
    // These two extended codes name other keys than their plain forms. Other extended codes share
    // the plain table, and codes from 0x80 up give 0.
    if (extended && scanCode == 0x37) return PLAT_VK_SNAPSHOT;
    if (extended && scanCode == 0x35) return 0x6F;
    return PlatMapVirtualKeyUs(scanCode, PLAT_MAPVK_VSC_TO_VK);
}

namespace {

// Packs a key press or release as the system does; `text` (display input only) replaces the US
// layout in the translation.
bool PostKey(PlatWindow* window, u32 scanCode, bool extended, bool down, const bool* repeat, const char16_t* text,
             u32 textUnits) {
    const u32 vk = PlatWinVkOfScan(scanCode, extended);
    bool wasDown, alt, ctrl;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        // Read before this event updates the table, so it says whether the key was already down,
        // which marks a key-down as a repeat.
        wasDown = (L().asyncKeys[vk] & KEY_DOWN) != 0;
        // Alt itself counts even though it is not yet recorded as down, so pressing Alt alone is
        // already a system key. With Ctrl held as well, keys go out as ordinary ones.
        alt = (L().asyncKeys[PLAT_VK_MENU] & KEY_DOWN) != 0 || vk == PLAT_VK_MENU;
        ctrl = (L().asyncKeys[PLAT_VK_CONTROL] & KEY_DOWN) != 0;
    }
    const bool sys = alt && !ctrl;
    u32 message =
        down ? (sys ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN) : (sys ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
    if (repeat) wasDown = *repeat;
    u32 second = PlatKeyParam(scanCode, extended, down ? wasDown : true);
    // Bit 31 marks a release and bit 29 that Alt is held; a release also always reports the key as
    // down before.
    if (!down) second |= 1u << 31;
    if (sys) second |= 1u << 29;
    if (!text) return PlatInjectMessage(window, message, vk, second);
    // Input with text is queued here, because PlatInjectMessage has no way to carry it; the key
    // table and the queue are still updated under one lock, as there.
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    ApplyKeyMessage(L().asyncKeys, message, vk);
    Queued m = Plain({window, message, vk, second});
    m.hasText = down;
    // Text beyond the eight units the message can hold is cut off.
    m.textUnits = static_cast<u8>(std::min<u32>(textUnits, std::size(m.text)));
    std::copy(text, text + m.textUnits, m.text);
    PushLocked(window->queue, m);
    return true;
}

}  // namespace

bool PlatInjectKey(PlatWindow* window, u32 scanCode, bool extended, bool down) {
    return PostKey(window, scanCode, extended, down, nullptr, nullptr, 0);
}

void PlatWinPostKey(PlatWindow* window, u32 scanCode, bool extended, bool down, const char16_t* text, u32 textUnits) {
    // Stands in for missing text with a valid pointer and zero units. That still marks the key as
    // display input, so the translation produces no character; a null pointer would bring in the
    // US layout instead.
    static const char16_t none = 0;
    PostKey(window, scanCode, extended, down, nullptr, text ? text : &none, text ? textUnits : 0);
}

PlatX11Window* PlatWinBackEnd(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    return AliveLocked(window) ? window->x11 : nullptr;
}

void PlatWinSetRecordRect(PlatWindow* window, i32 x, i32 y, i32 width, i32 height) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return;
    // Changes the record alone, without moving the X window as PlatSetWindowRect does, so a
    // position reported by the display is not sent back to it.
    window->x = x, window->y = y, window->width = width, window->height = height;
}

void PlatWinSetBorders(PlatWindow* window, i32 left, i32 top, i32 right, i32 bottom) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return;
    window->borders[0] = left, window->borders[1] = top, window->borders[2] = right, window->borders[3] = bottom;
}

bool PlatWinGetRecordRect(PlatWindow* window, PlatRect* out) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window)) return false;
    const i32* b = window->borders;
    *out = {window->x - b[0], window->y - b[1], window->x + window->width + b[2], window->y + window->height + b[3]};
    return true;
}

bool PlatWinTakeTracking(PlatWindow* window) {
    std::lock_guard<std::mutex> guard(L().lock);
    if (!AliveLocked(window) || !window->tracking) return false;
    // Clears the request as it is read, under one lock, so a single request yields true once.
    window->tracking = false;
    return true;
}

void PlatWinCloseThreadWindows() {
    std::lock_guard<std::mutex> guard(L().lock);
    for (PlatWindow* w : L().windows)
        if (CallerOwns(w)) PushLocked(w->queue, Plain({w, PLAT_WM_CLOSE, 0, 0}));
}

void PlatSetFailForTest(u32 failMask) {
    std::lock_guard<std::mutex> guard(L().lock);
    L().failMask = failMask;
}

void PlatResetForTest() {
    // Clears the shared input state and the calling thread's queue only; other threads' queues
    // stay as they are, and so do the windows.
    ThreadQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(L().lock);
    Layer& l = L();
    std::fill(std::begin(l.asyncKeys), std::end(l.asyncKeys), 0);
    std::fill(std::begin(q->keys), std::end(q->keys), 0);
    q->messages.clear();
    q->last = {};
    l.capture = nullptr;
    l.cursor = {0, 0};
    l.showCount = 0;
    l.clipSet = false;
    l.failMask = 0;
}
