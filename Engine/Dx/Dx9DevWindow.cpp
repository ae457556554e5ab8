// The device window: its class and creation, the window procedure (moves and sizes become device
// settings, Alt+Enter and maximise switch between full screen and windowed, every message goes on
// to the input layer), style and placement for a profile, sticky keys, the cursor made from a
// texture and the window commands 2, 4, 8 and 11.
#include <cstring>
#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/ExeIo.h"
#include "Os/Ime.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"

namespace IDx9 {

namespace {

const char* const CLASS_NAME = "Halberin_Dx_Window_Class";
// A window title is cut to this many characters, as the 16-bit title buffer holds.
constexpr u32 TITLE_CHARS = 256;
constexpr u32 FPU_SINGLE = 0;  // x87 precision bits for single precision

// Settings the window reads and writes.
constexpr u32 SETTING_X = 6;
constexpr u32 SETTING_Y = 7;
constexpr u32 SETTING_REFRESH = 8;
constexpr u32 SETTING_WIDTH = 10;
constexpr u32 SETTING_HEIGHT = 11;

constexpr u32 SC_MASK = 0xFFF0;
constexpr u32 KEY_ENTER = 13;
constexpr u32 COMPAT_OWN_CURSOR = 0x2;
constexpr i32 DEFAULT_EXTENT = 256;

// Sticky-keys flags.
constexpr u32 STICKY_SIZE = 8;
constexpr u32 STICKY_HOTKEY_ACTIVE = 0x4;

// The cursor image: 32 x 32 pixels, an AND mask of one bit per pixel (four bytes a row).
constexpr u32 CURSOR_EDGE = 32;
constexpr u32 CURSOR_ALPHA_PITCH = 32;
constexpr u32 CURSOR_PITCH_32 = 128;
constexpr u32 CURSOR_PITCH_16 = 64;
constexpr u32 BLT_FORMAT_ARGB = 0;
constexpr u32 BLT_FORMAT_565 = 5;
constexpr u32 BLT_FORMAT_ALPHA8 = 12;
constexpr u8 CURSOR_ALPHA_OPAQUE = 0x80;

bool s_classRegistered;

// The title as the window takes it: at most TITLE_CHARS characters of valid UTF-8, anything
// malformed replaced.
std::string WindowTitle(const char* title) {
    std::string out;
    if (!title) return out;
    const auto* p = reinterpret_cast<const u8*>(title);
    u32 chars = 0;
    while (*p && chars < TITLE_CHARS) {
        u32 len = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        bool ok = len != 0;
        for (u32 i = 1; ok && i < len; ++i) ok = (p[i] & 0xC0) == 0x80;
        if (ok && len == 3) {
            const u32 cp = (p[0] & 0xFu) << 12 | (p[1] & 0x3Fu) << 6;
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);  // no lone surrogates, no overlong forms
        }
        if (ok && len == 2) ok = p[0] >= 0xC2;
        if (ok && len == 4)
            ok = p[0] <= 0xF4 && !(p[0] == 0xF0 && p[1] < 0x90) && !(p[0] == 0xF4 && p[1] >= 0x90);
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++p;
        }
        ++chars;
    }
    return out;
}

bool GetSetting(const Dx9Device* d, u32 setting, u32* value) {
    return Dx9DdiGetCallbacks()->deviceGetSetting(d->deviceIndex, setting, value) != 0;
}

void ClipToClient(PlatWindow* window) {
    PlatRect r;
    if (PlatGetClientRect(window, &r)) PlatClipCursor(&r);
}

// Alt+Enter: the other of full screen and windowed, falling back to the adapter's refresh rate and
// then to the profile it came from.
void SwitchFullScreen(Dx9Device* d) {
    const u32 from = d->profile;
    if (from == DX9_PROFILE_HIDDEN) return;
    const u32 to = from == DX9_PROFILE_FULL_SCREEN ? DX9_PROFILE_WINDOWED : DX9_PROFILE_FULL_SCREEN;
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    cb->deviceSelectProfile(d->deviceIndex, to, 0);
    if (Dx9ApplySettings(d, DX9_APPLY_EVERYTHING)) return;
    if (to == DX9_PROFILE_FULL_SCREEN) {
        u32 refresh = 0;
        const bool had = GetSetting(d, SETTING_REFRESH, &refresh);
        cb->deviceSetSetting(d->deviceIndex, DX9_PROFILE_FULL_SCREEN, SETTING_REFRESH, 0, 0);
        if (Dx9ApplySettings(d, DX9_APPLY_EVERYTHING)) return;
        if (had) cb->deviceSetSetting(d->deviceIndex, DX9_PROFILE_FULL_SCREEN, SETTING_REFRESH, refresh, 0);
    }
    cb->deviceSelectProfile(d->deviceIndex, from, 0);
    Dx9ApplySettings(d, DX9_APPLY_EVERYTHING);
}

// Maximise means full screen.
void Maximize(Dx9Device* d, PlatWindow* window) {
    if (PlatIsIconic(window)) PlatShowWindow(window, PLAT_SW_RESTORE);
    const u32 from = d->profile;
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    cb->deviceSelectProfile(d->deviceIndex, DX9_PROFILE_FULL_SCREEN, 0);
    if (Dx9ApplySettings(d, DX9_APPLY_EVERYTHING)) return;
    cb->deviceSelectProfile(d->deviceIndex, from, 0);
    Dx9ApplySettings(d, DX9_APPLY_EVERYTHING);
}

struct Precision {
    u32 saved = OsFpuSetPrecision(FPU_SINGLE);
    ~Precision() { OsFpuSetPrecision(saved); }
};

}  // namespace

void Dx9HideMomWindow() {
    // No window of that class exists on this system.
}

u32 Dx9WindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    const Precision precision;
    auto* d = static_cast<Dx9Device*>(PlatGetWindowUser(window));
    bool handled = false;
    u32 result = 0;
    switch (message) {
        case PLAT_WM_CREATE:
            if (d) Dx9ReadDesktopMode(d);
            break;
        case PLAT_WM_DESTROY:
            if (!d) break;
            if (d->profile != DX9_PROFILE_HIDDEN) {
                d->profile = DX9_PROFILE_HIDDEN;
                Dx9DevAddWindow(-1);
                if (Dx9DevWindowCount() == 0) PlatPostQuitMessage(0);  // priority stays as it is here
            }
            ImeShutdown(window);
            if (d->window == window) d->window = nullptr;
            PlatClipCursor(nullptr);
            break;
        case PLAT_WM_MOVE:
            if (d && !Dx9DevGuard() && !PlatIsIconic(window)) {
                const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_X,
                                     static_cast<u32>(PlatParamLowSigned(second)), 1);
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_Y,
                                     static_cast<u32>(PlatParamHighSigned(second)), 1);
            }
            break;
        case PLAT_WM_SIZE:
            if (d && first != PLAT_SIZE_MINIMIZED && first != PLAT_SIZE_MAXIMIZED && !Dx9DevGuard()) {
                const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_WIDTH,
                                     static_cast<u32>(PlatParamLowSigned(second)), 1);
                cb->deviceSetSetting(d->deviceIndex, d->profile, SETTING_HEIGHT,
                                     static_cast<u32>(PlatParamHighSigned(second)), 1);
            }
            break;
        case PLAT_WM_CLOSE:
            handled = true;
            break;
        case PLAT_WM_ERASEBKGND:
            handled = true;
            result = 1;
            break;
        case PLAT_WM_ACTIVATEAPP:
            if (!d) break;
            if (first) {
                Dx9StickyKeysOff(d);
                if (d->profile == DX9_PROFILE_FULL_SCREEN)
                    ClipToClient(window);
                else
                    PlatClipCursor(nullptr);
            } else {
                Dx9StickyKeysRestore(d);
                PlatClipCursor(nullptr);
            }
            break;
        case PLAT_WM_SETCURSOR:
            if (d && (d->adapter.compatFlags & COMPAT_OWN_CURSOR)) handled = true;
            break;
        case PLAT_WM_DISPLAYCHANGE:
            if (d && !Dx9DevGuard() && d->profile == DX9_PROFILE_WINDOWED) {
                Dx9ReadDesktopMode(d);
                Dx9ApplySettings(d, DX9_APPLY_DISPLAY_CHANGE);
            }
            break;
        case PLAT_WM_NCHITTEST:
            if (d && d->profile == DX9_PROFILE_FULL_SCREEN) {
                handled = true;
                result = 1;
            }
            break;
        case PLAT_WM_CHAR:
            if (d && d->perfOverlay && first == PLAT_VK_TAB)
                DxHudSelectGraph(d->perfOverlay, (PlatGetKeyState(PLAT_VK_SHIFT) & 0x8000) != 0);
            break;
        case PLAT_WM_SYSCHAR:
            if (d && d->perfOverlay) DxHudToggleKey(d->perfOverlay, first & 0xFF);
            break;
        case PLAT_WM_SYSCOMMAND:
            if ((first & SC_MASK) == PLAT_SC_MAXIMIZE && d) {
                Maximize(d, window);
                handled = true;
            } else if ((first & SC_MASK) == PLAT_SC_KEYMENU) {
                if (d && second == KEY_ENTER) SwitchFullScreen(d);
                handled = true;
            }
            break;
        case PLAT_WM_MOUSEMOVE:
            // The cursor image stays with the record (Dx9BuildCursor); nothing to select here.
            break;
        default:
            break;
    }
    if (d && d->profile != DX9_PROFILE_HIDDEN) {
        if (OsInputPushMessage(window, message, first, second)) return result;
    }
    if (handled) return result;
    return PlatDefWindowProc(window, message, first, second);
}

bool Dx9CreateDeviceWindow(Dx9Device* device) {
    // The class is taken as registered once per process; its blank cursor is this layer's default.
    s_classRegistered = true;
    Dx9HideMomWindow();
    PlatRect work;
    PlatGetWorkArea(&work);
    std::memcpy(device->workArea, &work, sizeof device->workArea);
    ImeStartup();
    const std::string title = WindowTitle(Dx9DdiGetCallbacks()->deviceGetTitle(device->deviceIndex));
    PlatWindow* window =
        PlatCreateWindowNamed(Dx9WindowProc, device, CLASS_NAME, title.c_str(), work.left, work.top,
                              work.right - work.left, work.bottom - work.top, true);
    if (!window) return false;
    PlatSetWindowStyle(window, PLAT_WS_OVERLAPPEDWINDOW);
    device->window = window;
    ImeAttachWindow(window);
    PlatRect outer, client;
    PlatGetWindowRect(window, &outer);
    PlatGetClientRect(window, &client);
    PlatPoint origin = {0, 0};
    PlatClientToScreen(window, &origin);
    device->frameBorders[0] = origin.x - outer.left;
    device->frameBorders[1] = origin.y - outer.top;
    device->frameBorders[2] = outer.right - (origin.x + client.right);
    device->frameBorders[3] = outer.bottom - (origin.y + client.bottom);
    return true;
}

bool Dx9WindowClassRegistered() {
    return s_classRegistered;
}
const char* Dx9WindowClassName() {
    return CLASS_NAME;
}

void Dx9SetWindowStyle(Dx9Device* device) {
    if (!device->window) EdErrorAssert("", "Dx9Dev", 1392);
    PlatWindow* w = device->window;
    const u32 visible = PlatIsWindowVisible(w) ? PLAT_WS_VISIBLE : 0;
    // The core never names a parent window here (frameless is always 0).
    u32 style = PlatGetWindowStyle(w) & ~PLAT_WS_VISIBLE;
    bool topMost = PlatIsWindowTopMost(w);
    if (device->profile == DX9_PROFILE_WINDOWED) {
        style = PLAT_WS_OVERLAPPEDWINDOW;
        topMost = false;
    } else if (device->profile == DX9_PROFILE_FULL_SCREEN) {
        style = PLAT_WS_POPUP_SYSMENU;
        topMost = true;
    }
    PlatSetWindowStyle(w, style | visible);
    PlatSetWindowTopMost(w, topMost);
}

void Dx9ComputeWindowRect(Dx9Device* device) {
    u32 x = 0, y = 0, width = DEFAULT_EXTENT, height = DEFAULT_EXTENT;
    if (device->profile == DX9_PROFILE_FULL_SCREEN) {
        width = device->desktopMode.Width;
        height = device->desktopMode.Height;
    } else if (device->profile == DX9_PROFILE_WINDOWED) {
        PlatRect client = {0, 0, 0, 0};
        PlatPoint origin = {0, 0};
        if (device->window) {
            PlatGetClientRect(device->window, &client);
            PlatClientToScreen(device->window, &origin);
        }
        x = static_cast<u32>(origin.x);
        y = static_cast<u32>(origin.y);
        width = static_cast<u32>(client.right);
        height = static_cast<u32>(client.bottom);
        GetSetting(device, SETTING_X, &x);
        GetSetting(device, SETTING_Y, &y);
    }
    GetSetting(device, SETTING_WIDTH, &width);
    GetSetting(device, SETTING_HEIGHT, &height);
    if (device->profile != DX9_PROFILE_FULL_SCREEN) {
        const i32* b = device->frameBorders;
        const i32* w = device->workArea;
        // Unsigned on purpose: a negative position counts as beyond the work area's far side.
        x = std::max(x, static_cast<u32>(w[0] + b[0]));
        y = std::max(y, static_cast<u32>(w[1] + b[1]));
        width = std::min(width, static_cast<u32>(w[2] - w[0] - b[2] - b[0]));
        height = std::min(height, static_cast<u32>(w[3] - w[1] - (b[3] + b[1])));
    }
    device->windowRect[0] = static_cast<i32>(x);
    device->windowRect[1] = static_cast<i32>(y);
    device->windowRect[2] = static_cast<i32>(x + width);
    device->windowRect[3] = static_cast<i32>(y + height);
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_X, x, 0);
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_Y, y, 0);
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_WIDTH, width, 0);
    cb->deviceSetSetting(device->deviceIndex, device->profile, SETTING_HEIGHT, height, 0);
}

void Dx9MoveWindow(Dx9Device* device) {
    if (device->profile == DX9_PROFILE_HIDDEN) return;
    u32 x = 0, y = 0, width = 0, height = 0;
    GetSetting(device, SETTING_X, &x);
    GetSetting(device, SETTING_Y, &y);
    GetSetting(device, SETTING_WIDTH, &width);
    GetSetting(device, SETTING_HEIGHT, &height);
    if (device->profile == DX9_PROFILE_FULL_SCREEN) {
        if (x != 0) EdErrorAssert("", "Dx9Dev", 1448);
        if (y != 0) EdErrorAssert("", "Dx9Dev", 1449);
        PlatSendMessage(device->window, PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED,
                        PlatMakeParam(static_cast<i32>(width), static_cast<i32>(height)));
        return;
    }
    const i32* b = device->frameBorders;
    PlatMoveWindow(device->window, static_cast<i32>(x) - b[0], static_cast<i32>(y) - b[1],
                   static_cast<i32>(width) + b[0] + b[2], static_cast<i32>(height) + b[1] + b[3]);
}

void Dx9StickyKeysOff(Dx9Device* device) {
    // The system answers that sticky keys are not active: nothing to switch off.
    device->savedStickyKeys[0] = STICKY_SIZE;
    device->savedStickyKeys[1] = 0;
}

void Dx9StickyKeysRestore(Dx9Device* device) {
    if (device->savedStickyKeys[1] & STICKY_HOTKEY_ACTIVE) {
        device->savedStickyKeys[0] = 0;
        device->savedStickyKeys[1] = 0;
    }
}

namespace {

// The window layer's cursor image from the colour bitmap and the AND mask: a masked pixel is clear,
// every other one opaque in its colour.
void ShowCursorImage(Dx9Device* device, const Dx9Cursor* c) {
    if (!device->window) return;
    if (!c) {
        PlatSetWindowCursorImage(device->window, nullptr, 0, 0);
        return;
    }
    static_assert(PLAT_CURSOR_EDGE == CURSOR_EDGE);
    u32 argb[PLAT_CURSOR_EDGE * PLAT_CURSOR_EDGE];
    for (u32 row = 0; row < CURSOR_EDGE; ++row)
        for (u32 col = 0; col < CURSOR_EDGE; ++col) {
            u32& out = argb[row * CURSOR_EDGE + col];
            const u8* p = &c->colour[row * c->pitch + col * (c->bitsPerPixel / 8)];
            if (c->andMask[row * (CURSOR_EDGE / 8) + col / 8] & (0x80u >> (col % 8))) {
                out = 0;
            } else if (c->bitsPerPixel == 32) {
                out = 0xFF000000u | (LeRead32(p) & 0xFFFFFFu);
            } else {
                const u32 v = LeRead16(p);
                const u32 r = v >> 11 & 0x1F, g = v >> 5 & 0x3F, b = v & 0x1F;
                out = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
            }
        }
    PlatSetWindowCursorImage(device->window, argb, c->hotX, c->hotY);
}

}  // namespace

void Dx9BuildCursor(Dx9Device* device) {
    if (device->cursor) {
        delete static_cast<Dx9Cursor*>(device->cursor);
        device->cursor = nullptr;
    }
    if (device->cursorTextureId == DX9_NO_ID) {
        ShowCursorImage(device, nullptr);
        return;
    }
    const u32 format = Dx9DevModeFormat(device);
    const bool wide = format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    auto* c = new Dx9Cursor{};
    c->bitsPerPixel = wide ? 32 : 16;
    c->pitch = wide ? CURSOR_PITCH_32 : CURSOR_PITCH_16;
    c->colour.assign(c->pitch * CURSOR_EDGE, 0);
    c->hotX = device->cursorHotX;
    c->hotY = device->cursorHotY;
    u8 alpha[CURSOR_ALPHA_PITCH * CURSOR_EDGE] = {};
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    cb->textureBlt(device->cursorTextureId, alpha, BLT_FORMAT_ALPHA8, CURSOR_ALPHA_PITCH, 0);
    cb->textureBlt(device->cursorTextureId, c->colour.data(), wide ? BLT_FORMAT_ARGB : BLT_FORMAT_565,
                   c->pitch, 0);
    const u32 bytesPerPixel = c->bitsPerPixel / 8;
    for (u32 row = 0; row < CURSOR_EDGE; ++row) {
        for (u32 col = 0; col < CURSOR_EDGE; ++col) {
            if (alpha[row * CURSOR_ALPHA_PITCH + col] >= CURSOR_ALPHA_OPAQUE) continue;
            std::memset(&c->colour[row * c->pitch + col * bytesPerPixel], 0, bytesPerPixel);
            c->andMask[row * (CURSOR_EDGE / 8) + col / 8] |= static_cast<u8>(0x80u >> (col % 8));
        }
    }
    device->cursor = c;
    ShowCursorImage(device, c);
}

void Dx9DestroyCursor(Dx9Device* device) {
    delete static_cast<Dx9Cursor*>(device->cursor);
    device->cursor = nullptr;
    if (PlatIsWindow(device->window)) ShowCursorImage(device, nullptr);
}

// ---- Opcodes ----

u32 Dx9CmdDestroyWindow(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DESTROY_WINDOW);
    if (device->window) {
        PlatDestroyWindow(device->window);
        if (device->window) EdErrorAssert("", "Dx9Dev", 1747);
    }
    return GR_RESULT_OK;
}

u32 Dx9CmdCursor(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CURSOR);
    if (!(device->adapter.capFlags & DX9_CAP_HARDWARE)) return 7;
    device->cursorTextureId = GrCmdGetU32(record, GR_CURSOR_OFS_TEXTURE);
    device->cursorHotX = GrCmdGetU32(record, GR_CURSOR_OFS_X);
    device->cursorHotY = GrCmdGetU32(record, GR_CURSOR_OFS_Y);
    Dx9BuildCursor(device);
    return GR_RESULT_OK;
}

u32 Dx9CmdWindowHandle(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_WINDOW);
    if (!Dx9GetDirect3D()) EdErrorAssert("", "Dx9Dev", 1935);
    if (auto* out = GrCmdGetPtrAs<PlatWindow*>(record, GR_WINDOW_OFS_RESULT_PTR)) *out = device->window;
    return GR_RESULT_OK;
}

u32 Dx9CmdIme(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_IME);
    if (!device->window) return GR_RESULT_OK;
    const u32 a = GrCmdGetU32(record, GR_IME_OFS_A);
    const u32 b = GrCmdGetU32(record, GR_IME_OFS_B);
    switch (GrCmdGetU32(record, GR_IME_OFS_OPERATION)) {
        case 0:
            ImeDisable(device->window);
            break;
        case 1:
            ImeEnable(device->window);
            break;
        case 2:
            ImeCloseCandidates(a);
            break;
        case 3:
            ImeSelectCandidate(a, b);
            break;
        case 4:
            ImeSelectCandidatePage(a, b);
            break;
        case 5:
            ImeCancelComposition();
            break;
        case 6:
            ImeCompleteComposition();
            break;
        default:
            EdErrorAssert("", "Dx9Dev", 402);
    }
    return GR_RESULT_OK;
}

}  // namespace IDx9
