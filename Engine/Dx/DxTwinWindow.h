// The device window both back-ends share: its creation, the window procedure (moves and sizes become
// device settings, Alt+Enter and maximise switch between full screen and windowed, every message goes
// on to the input layer), style and placement for a profile, sticky keys, the cursor made from a
// texture and the window commands 2, 4, 8 and 11. Written once over a record type and a small
// per-back-end adapter `A`, which names the record (`A::Dev`) and gives:
//   Cb(), Guard(), WindowCount(), AddWindow(delta), HaveDirect3D(), ReadDesktopMode(d),
//   ApplySettings(d, mask), ModeFormat(d), HudSelectGraph(d, backwards), HudToggleKey(d, key),
//   Proc (the window procedure to register) and FILE (the source name of its failed checks).
#pragma once
#include <algorithm>
#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/Ime.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"

namespace DxTwin {

// Profiles and change masks: the core's numbers, the same for both back-ends.
inline constexpr u32 PROFILE_FULL_SCREEN = 0;
inline constexpr u32 PROFILE_HIDDEN = 1;
// The numbers are the core's profile numbers, passed as they are to deviceSelectProfile and
// deviceSetSetting.
inline constexpr u32 PROFILE_WINDOWED = 2;
// As a cursor texture id this means no cursor; BuildCursor then shows the blank one.
inline constexpr u32 NO_ID = 0xFFFFFFFF;
inline constexpr u32 APPLY_EVERYTHING = 0x80;
inline constexpr u32 APPLY_DISPLAY_CHANGE = 0x2005;
// CmdCursor refuses to work on an adapter whose capFlags lack this bit.
inline constexpr u32 CAP_HARDWARE = 0x10;

// Settings the window reads and writes.
inline constexpr u32 SETTING_X = 6;
// Positions travel as u32, so a window left of or above the origin is stored wrapped: -5 is
// 0xFFFFFFFB.
inline constexpr u32 SETTING_Y = 7;
inline constexpr u32 SETTING_REFRESH = 8;
inline constexpr u32 SETTING_WIDTH = 10;
inline constexpr u32 SETTING_HEIGHT = 11;

using Cursor = IDx9::Dx9Cursor;

// The parts without a record (DxTwinWindow.cpp).
const char* WindowClassName();
bool WindowClassRegistered();
void MarkClassRegistered();
// The title as the window takes it: at most 256 characters of valid UTF-8, anything malformed replaced.
std::string WindowTitle(const char* title);
void ClipToClient(PlatWindow* window);
// The window layer's cursor image from a cursor (none: the blank default).
void ShowCursorImage(PlatWindow* window, const Cursor* c);
// A cursor of the mode's pixel size from the texture `id`, read through the core's copy.
Cursor* MakeCursor(const GrDdiCallbacks* cb, u32 id, u32 modeFormat, u32 hotX, u32 hotY);
void StickyKeysOff(u32 saved[2]);
// Takes the pair that StickyKeysOff filled, element 0 the size and element 1 the flags.
void StickyKeysRestore(u32 saved[2]);
// Sets x87 single precision for the procedure's span.
struct Precision {
    Precision();
    ~Precision();
    u32 saved;
};
bool ImeOperation(PlatWindow* window, u32 operation, u32 a, u32 b);

// The callers fill *value beforehand, and all but SwitchFullScreen ignore the result, so their
// defaults hold only if a failed read leaves *value alone.
template <class A>
bool GetSetting(const typename A::Dev* d, u32 setting, u32* value) {
    return A::Cb()->deviceGetSetting(d->deviceIndex, setting, value) != 0;
}

// Alt+Enter: the other of full screen and windowed, falling back to the adapter's refresh rate and
// then to the profile it came from.
template <class A>
void SwitchFullScreen(typename A::Dev* d) {
    // Kept for the way back, since the profile is about to be changed.
    const u32 from = d->profile;
    // A hidden device has no other mode to switch to.
    if (from == PROFILE_HIDDEN) return;
    const u32 to = from == PROFILE_FULL_SCREEN ? PROFILE_WINDOWED : PROFILE_FULL_SCREEN;
    const GrDdiCallbacks* cb = A::Cb();
    cb->deviceSelectProfile(d->deviceIndex, to, 0);
    if (A::ApplySettings(d, APPLY_EVERYTHING)) return;
    // Only full screen has a refresh rate worth retrying without; a failed switch to windowed goes
    // straight back.
    if (to == PROFILE_FULL_SCREEN) {
        u32 refresh = 0;
        const bool had = GetSetting<A>(d, SETTING_REFRESH, &refresh);
        cb->deviceSetSetting(d->deviceIndex, PROFILE_FULL_SCREEN, SETTING_REFRESH, 0, 0);
        if (A::ApplySettings(d, APPLY_EVERYTHING)) return;
        // The retry failed too, so the refresh setting is put back before leaving, but only if
        // there was one to read.
        if (had) cb->deviceSetSetting(d->deviceIndex, PROFILE_FULL_SCREEN, SETTING_REFRESH, refresh, 0);
    }
    cb->deviceSelectProfile(d->deviceIndex, from, 0);
    // The result is not looked at: there is no further profile to fall back to.
    A::ApplySettings(d, APPLY_EVERYTHING);
}

// Maximise means full screen.
template <class A>
void Maximize(typename A::Dev* d, PlatWindow* window) {
    // A minimised window is restored first, so that the switch starts from a normal window.
    if (PlatIsIconic(window)) PlatShowWindow(window, PLAT_SW_RESTORE);
    const u32 from = d->profile;
    const GrDdiCallbacks* cb = A::Cb();
    cb->deviceSelectProfile(d->deviceIndex, PROFILE_FULL_SCREEN, 0);
    if (A::ApplySettings(d, APPLY_EVERYTHING)) return;
    // Unlike SwitchFullScreen there is no second try with refresh 0; the first failure goes back
    // to the earlier profile.
    cb->deviceSelectProfile(d->deviceIndex, from, 0);
    A::ApplySettings(d, APPLY_EVERYTHING);
}

// The switch does the window's own work and notes in handled and result whether it has an answer.
// The input layer then sees the message even when handled is set, and may end the call; the
// default procedure runs only if neither took it. Everything done for a device depends on d, which
// is tested before each use.
template <class A>
u32 WindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    constexpr u32 SC_MASK = 0xFFF0;
    constexpr u32 KEY_ENTER = 13;
    constexpr u32 COMPAT_OWN_CURSOR = 0x2;
    // Lives until the function returns, so it also covers the mode switches, the input layer and
    // the default procedure called from here.
    const Precision precision;
    // Null while no device is attached to the window, and the message then goes through with
    // default handling.
    auto* d = static_cast<typename A::Dev*>(PlatGetWindowUser(window));
    bool handled = false;
    u32 result = 0;
    switch (message) {
        case PLAT_WM_CREATE:
            if (d) A::ReadDesktopMode(d);
            break;
        case PLAT_WM_DESTROY:
            if (!d) break;
            // The hidden profile marks the window as already counted out, so a second destroy
            // message does not lower the count twice. It also keeps this message from the input
            // layer further down.
            if (d->profile != PROFILE_HIDDEN) {
                d->profile = PROFILE_HIDDEN;
                A::AddWindow(-1);
                // The count is read after the decrement, so the quit message is posted for the
                // last window only.
                if (A::WindowCount() == 0) PlatPostQuitMessage(0);  // priority stays as it is here
            }
            ImeShutdown(window);
            // CmdDestroyWindow checks for this null as soon as PlatDestroyWindow returns. The
            // comparison spares a newer window the record may already hold.
            if (d->window == window) d->window = nullptr;
            PlatClipCursor(nullptr);
            break;
        case PLAT_WM_MOVE:
            // A minimised window reports a parking position, which must not replace the real one.
            if (d && !A::Guard() && !PlatIsIconic(window)) {
                const GrDdiCallbacks* cb = A::Cb();
                // The packed coordinates are signed 16-bit halves: a low half of 0xFFFB is -5,
                // which a plain mask would turn into 65531.
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_X,
                                     static_cast<u32>(PlatParamLowSigned(second)), 1);
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_Y,
                                     static_cast<u32>(PlatParamHighSigned(second)), 1);
            }
            break;
        case PLAT_WM_SIZE:
            // Maximised sizes are skipped because MoveWindow sends that very message in full
            // screen, and the size must not come back as a new setting.
            if (d && first != PLAT_SIZE_MINIMIZED && first != PLAT_SIZE_MAXIMIZED && !A::Guard()) {
                const GrDdiCallbacks* cb = A::Cb();
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_WIDTH,
                                     static_cast<u32>(PlatParamLowSigned(second)), 1);
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_HEIGHT,
                                     static_cast<u32>(PlatParamHighSigned(second)), 1);
            }
            break;
        case PLAT_WM_CLOSE:
            // The default procedure would destroy the window. Answering 0 here keeps it open, and
            // the input layer still gets to see the request.
            handled = true;
            break;
        case PLAT_WM_ERASEBKGND:
            handled = true;
            // A nonzero answer says the background is already erased, which avoids a flash of the
            // blank window between frames.
            result = 1;
            break;
        case PLAT_WM_ACTIVATEAPP:
            if (!d) break;
            // Nonzero means the application is becoming active. The cursor is confined only in
            // full screen, and losing activation frees it in either mode.
            if (first) {
                StickyKeysOff(d->savedStickyKeys);
                if (d->profile == PROFILE_FULL_SCREEN)
                    ClipToClient(window);
                else
                    PlatClipCursor(nullptr);
            } else {
                StickyKeysRestore(d->savedStickyKeys);
                PlatClipCursor(nullptr);
            }
            break;
        case PLAT_WM_SETCURSOR:
            // Keeps the default procedure from putting the class cursor back over the window.
            if (d && (d->adapter.compatFlags & COMPAT_OWN_CURSOR)) handled = true;
            break;
        case PLAT_WM_DISPLAYCHANGE:
            // Only a windowed device follows the desktop's format; in full screen the device
            // itself sets the mode.
            if (d && !A::Guard() && d->profile == PROFILE_WINDOWED) {
                A::ReadDesktopMode(d);
                A::ApplySettings(d, APPLY_DISPLAY_CHANGE);
            }
            break;
        case PLAT_WM_NCHITTEST:
            if (d && d->profile == PROFILE_FULL_SCREEN) {
                handled = true;
                // 1 is the hit-test answer for the client area, so no point of a full-screen
                // window acts as a border or caption.
                result = 1;
            }
            break;
        case PLAT_WM_CHAR:
            if (d && d->perfOverlay && first == PLAT_VK_TAB)
                A::HudSelectGraph(d, (PlatGetKeyState(PLAT_VK_SHIFT) & 0x8000) != 0);
            break;
        case PLAT_WM_SYSCHAR:
            // Only the low byte of the character is passed on as the toggle key.
            if (d && d->perfOverlay) A::HudToggleKey(d, first & 0xFF);
            break;
        case PLAT_WM_SYSCOMMAND:
            // The system uses the low four bits of the command itself, so they are masked off:
            // 0xF032, from a double click on the caption, becomes 0xF030.
            if ((first & SC_MASK) == PLAT_SC_MAXIMIZE && d) {
                Maximize<A>(d, window);
                handled = true;
            } else if ((first & SC_MASK) == PLAT_SC_KEYMENU) {
                if (d && second == KEY_ENTER) SwitchFullScreen<A>(d);
                // Every other Alt key command is swallowed too, since the system menu would
                // otherwise open and hold up the game.
                handled = true;
            }
            break;
        case PLAT_WM_MOUSEMOVE:
            // The cursor image stays with the record (BuildCursor); nothing to select here.
            break;
        default:
            break;
    }
    // Tested again after the switch, because the destroy case may just have set the profile to
    // hidden.
    if (d && d->profile != PROFILE_HIDDEN) {
        if (OsInputPushMessage(window, message, first, second)) return result;
    }
    if (handled) return result;
    return PlatDefWindowProc(window, message, first, second);
}

// Creates the window over the whole work area and measures its frame, which ComputeWindowRect and
// MoveWindow rely on, so this has to run before them. False means no window was made, and
// device->window is then left as it was.
template <class A>
bool CreateDeviceWindow(typename A::Dev* device) {
    // The class is taken as registered once per process; its blank cursor is this layer's default.
    MarkClassRegistered();
    PlatRect work;
    PlatGetWorkArea(&work);
    // Stored as left, top, right, bottom, the order in which ComputeWindowRect indexes it.
    std::memcpy(device->workArea, &work, sizeof device->workArea);
    ImeStartup();
    // Held in a local so that the character pointer stays valid through the create call.
    const std::string title = WindowTitle(A::Cb()->deviceGetTitle(device->deviceIndex));
    PlatWindow* window = PlatCreateWindowNamed(A::Proc, device, WindowClassName(), title.c_str(), work.left,
                                               work.top, work.right - work.left, work.bottom - work.top, true);
    if (!window) return false;
    // Set before measuring, since the frame widths depend on the style.
    PlatSetWindowStyle(window, PLAT_WS_OVERLAPPEDWINDOW);
    device->window = window;
    ImeAttachWindow(window);
    PlatRect outer, client;
    PlatGetWindowRect(window, &outer);
    PlatGetClientRect(window, &client);
    // The client rectangle is relative to itself, so its corner has to be turned into screen
    // coordinates before it can be compared with the outer one.
    PlatPoint origin = {0, 0};
    PlatClientToScreen(window, &origin);
    // Order is left, top, right, bottom. With the outer left edge at 100 and the client corner at
    // 108 the left border is 8.
    device->frameBorders[0] = origin.x - outer.left;
    device->frameBorders[1] = origin.y - outer.top;
    // With the outer right edge at 908 and a client 792 wide from 108, this is 908 - 900 = 8.
    device->frameBorders[2] = outer.right - (origin.x + client.right);
    device->frameBorders[3] = outer.bottom - (origin.y + client.bottom);
    return true;
}

// Gives the window the frame its profile needs. A hidden profile matches neither branch and keeps
// its present style and topmost state.
template <class A>
void SetWindowStyle(typename A::Dev* device) {
    if (!device->window) EdErrorAssert("", A::FILE, 1392);
    PlatWindow* w = device->window;
    // The new style replaces the old one whole, so visibility is read first and added back at the
    // end; without it a shown window would lose its visible bit.
    const u32 visible = PlatIsWindowVisible(w) ? PLAT_WS_VISIBLE : 0;
    // The core never names a parent window here (frameless is always 0).
    u32 style = PlatGetWindowStyle(w) & ~PLAT_WS_VISIBLE;
    bool topMost = PlatIsWindowTopMost(w);
    if (device->profile == PROFILE_WINDOWED) {
        style = PLAT_WS_OVERLAPPEDWINDOW;
        topMost = false;
    } else if (device->profile == PROFILE_FULL_SCREEN) {
        style = PLAT_WS_POPUP_SYSMENU;
        topMost = true;
    }
    PlatSetWindowStyle(w, style | visible);
    PlatSetWindowTopMost(w, topMost);
}

// Works out the client rectangle in screen coordinates: defaults first, then the stored settings
// over them, then the limits of the work area. The outcome goes into windowRect and back into the
// settings, where MoveWindow reads it, so this comes before MoveWindow.
template <class A>
void ComputeWindowRect(typename A::Dev* device) {
    constexpr i32 DEFAULT_EXTENT = 256;
    u32 x = 0, y = 0, width = DEFAULT_EXTENT, height = DEFAULT_EXTENT;
    // X and Y are neither changed nor read from the settings here, so 0 is written back for both,
    // as MoveWindow checks.
    if (device->profile == PROFILE_FULL_SCREEN) {
        width = device->desktopMode.Width;
        height = device->desktopMode.Height;
    } else if (device->profile == PROFILE_WINDOWED) {
        PlatRect client = {0, 0, 0, 0};
        PlatPoint origin = {0, 0};
        // Without a window the rectangle stays all zero and the stored settings alone decide.
        if (device->window) {
            PlatGetClientRect(device->window, &client);
            PlatClientToScreen(device->window, &origin);
        }
        x = static_cast<u32>(origin.x);
        y = static_cast<u32>(origin.y);
        width = static_cast<u32>(client.right);
        height = static_cast<u32>(client.bottom);
        GetSetting<A>(device, SETTING_X, &x);
        GetSetting<A>(device, SETTING_Y, &y);
    }
    // Read for each profile, so a stored size also overrides the desktop's in full screen.
    GetSetting<A>(device, SETTING_WIDTH, &width);
    GetSetting<A>(device, SETTING_HEIGHT, &height);
    if (device->profile != PROFILE_FULL_SCREEN) {
        const i32* b = device->frameBorders;
        const i32* w = device->workArea;
        // Unsigned on purpose: a negative position counts as beyond the work area's far side.
        x = std::max(x, static_cast<u32>(w[0] + b[0]));
        // The border is added because y is the top of the client area: with the work area starting
        // at 0 and a caption of 30, y is at least 30.
        y = std::max(y, static_cast<u32>(w[1] + b[1]));
        // Leaves room for both side borders: a work area from 0 to 1920 with borders of 8 allows a
        // client width of 1904.
        width = std::min(width, static_cast<u32>(w[2] - w[0] - b[2] - b[0]));
        height = std::min(height, static_cast<u32>(w[3] - w[1] - (b[3] + b[1])));
    }
    device->windowRect[0] = static_cast<i32>(x);
    device->windowRect[1] = static_cast<i32>(y);
    // The unsigned sum wraps back correctly for a negative position: x = -5 with width 100 gives
    // 95.
    device->windowRect[2] = static_cast<i32>(x + width);
    device->windowRect[3] = static_cast<i32>(y + height);
    const GrDdiCallbacks* cb = A::Cb();
    // Writes the limited values back, so that later readers see what was really used.
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_X, x, 0);
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_Y, y, 0);
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_WIDTH, width, 0);
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_HEIGHT, height, 0);
}

// Applies the stored client rectangle to the real window. It needs the settings left by
// ComputeWindowRect and the borders measured by CreateDeviceWindow.
template <class A>
void MoveWindow(typename A::Dev* device) {
    if (device->profile == PROFILE_HIDDEN) return;
    u32 x = 0, y = 0, width = 0, height = 0;
    GetSetting<A>(device, SETTING_X, &x);
    GetSetting<A>(device, SETTING_Y, &y);
    GetSetting<A>(device, SETTING_WIDTH, &width);
    GetSetting<A>(device, SETTING_HEIGHT, &height);
    if (device->profile == PROFILE_FULL_SCREEN) {
        if (x != 0) EdErrorAssert("", A::FILE, 1448);
        if (y != 0) EdErrorAssert("", A::FILE, 1449);
        // Full screen does not move the window here; it only announces the size. WindowProc does
        // not record a maximised size, but the input layer is still offered the message.
        PlatSendMessage(device->window, PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED,
                        PlatMakeParam(static_cast<i32>(width), static_cast<i32>(height)));
        return;
    }
    const i32* b = device->frameBorders;
    // The settings describe the client area and the call wants the outer one: x 100 and width 800
    // with side borders of 8 become 92 and 816.
    PlatMoveWindow(device->window, static_cast<i32>(x) - b[0], static_cast<i32>(y) - b[1],
                   static_cast<i32>(width) + b[0] + b[2], static_cast<i32>(height) + b[1] + b[3]);
}

// Replaces the cursor by one made from the current texture id and hot spot. The pixel size is
// fixed from the mode format at this moment, so a change of format calls for another build.
template <class A>
void BuildCursor(typename A::Dev* device) {
    if (device->cursor) {
        // The cast gives delete the real type, so the cursor's pixel buffer is freed with it.
        delete static_cast<Cursor*>(device->cursor);
        device->cursor = nullptr;
    }
    // The old cursor is gone by now, so the record holds null while the blank cursor shows.
    if (device->cursorTextureId == NO_ID) {
        ShowCursorImage(device->window, nullptr);
        return;
    }
    Cursor* c = MakeCursor(A::Cb(), device->cursorTextureId, A::ModeFormat(device), device->cursorHotX,
                           device->cursorHotY);
    // The record owns the cursor until the next BuildCursor or DestroyCursor.
    device->cursor = c;
    ShowCursorImage(device->window, c);
}

template <class A>
void DestroyCursor(typename A::Dev* device) {
    delete static_cast<Cursor*>(device->cursor);
    device->cursor = nullptr;
    // The window may have been destroyed before the cursor, so the handle is tested first.
    if (PlatIsWindow(device->window)) ShowCursorImage(device->window, nullptr);
}

// ---- Opcodes ----

template <class A>
u32 CmdDestroyWindow(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DESTROY_WINDOW);
    // Without a window there is nothing to do and the command still succeeds.
    if (device->window) {
        PlatDestroyWindow(device->window);
        // WindowProc clears the field while handling the destroy message; a pointer left here
        // means that message did not reach this record.
        if (device->window) EdErrorAssert("", A::FILE, 1747);
    }
    return GR_RESULT_OK;
}

template <class A>
u32 CmdCursor(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CURSOR);
    // Leaves before the record is touched, so the earlier cursor stays in place.
    if (!(device->adapter.capFlags & CAP_HARDWARE)) return 7;
    device->cursorTextureId = GrCmdGetU32(record, GR_CURSOR_OFS_TEXTURE);
    device->cursorHotX = GrCmdGetU32(record, GR_CURSOR_OFS_X);
    device->cursorHotY = GrCmdGetU32(record, GR_CURSOR_OFS_Y);
    BuildCursor<A>(device);
    return GR_RESULT_OK;
}

template <class A>
u32 CmdWindowHandle(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_WINDOW);
    if (!A::HaveDirect3D()) EdErrorAssert("", A::FILE, 1935);
    // A null result pointer is allowed and skips the write. The handle itself may be null when the
    // device has no window.
    if (auto* out = GrCmdGetPtrAs<PlatWindow*>(record, GR_WINDOW_OFS_RESULT_PTR)) *out = device->window;
    return GR_RESULT_OK;
}

template <class A>
u32 CmdIme(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_IME);
    // The input method works on a window, so without one the request is dropped and counts as
    // done.
    if (!device->window) return GR_RESULT_OK;
    if (!ImeOperation(device->window, GrCmdGetU32(record, GR_IME_OFS_OPERATION), GrCmdGetU32(record, GR_IME_OFS_A),
                      GrCmdGetU32(record, GR_IME_OFS_B)))
        EdErrorAssert("", A::FILE, 402);
    return GR_RESULT_OK;
}

}  // namespace DxTwin
