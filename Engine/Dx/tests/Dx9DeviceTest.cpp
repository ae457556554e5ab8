// The device window, its procedure and the device set-up over the recording device, with a
// stand-in core holding the settings. Messages go straight to the window procedure (headless).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/OsInput.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

class Dx9DeviceTest : public Dx9RecordFixture {
protected:
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        // Null hooks drop the fake clock and sleep that a pacing test may have installed, so they
        // do not carry over into the next test. Paced installs them again after this point.
        Dx9SetPacingHooksForTest(nullptr, nullptr);
    }
    static u32 Run(u32 opcode, u32 size, std::initializer_list<u32> words, u32 index = 0) {
        return Core::Run(opcode, size, words, index);
    }
    // Opcode 12 with the stand-in core, the core's profile selected.
    Dx9Device* Create(u32 profile = DX9_PROFILE_WINDOWED) {
        // Starting at 1 makes a creation that never writes its result fail the check for zero
        // below.
        u32 result = 1;
        Dx9Device* d = Core::CreateDevice(profile, &result);
        EXPECT_EQ(result, 0u);
        return d;
    }
    static u32 Apply(u32 mask) { return Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {mask}); }
    static u32 Send(Dx9Device* d, u32 message, u32 first, u32 second) {
        return PlatSendMessage(d->window, message, first, second);
    }
    // The number after a call's name picks which call fails, so "fail Reset 1" hits the first
    // Reset. A failed ASSERT here leaves just this helper: the failure is recorded but the calling
    // test runs on.
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error;
    }
    static void Profile(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadProfile(9, text, &error)) << error;
    }
    // Looks the setting up with find, because operator[] on the inner map would insert the key and
    // spoil tests that expect the map to be empty. 0xDEAD stands for "never written".
    static u32 Setting(u32 profile, u32 setting) {
        auto& m = Core::S().settings[profile];
        auto it = m.find(setting);
        return it == m.end() ? 0xDEADu : it->second;
    }
    static bool Marked(u32 profile, u32 setting) { return Core::S().marked.count({profile, setting}) != 0; }
    // Collects argument `arg` of each logged call with this name, in log order, so one comparison
    // checks number, order and values together. Tests that need just the count pass 0 and take the
    // size.
    static std::vector<u64> Calls(const char* name, u32 arg) {
        std::vector<u64> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogAt(i).args[arg]);
        return out;
    }
};

using Dx9DeviceDeathTest = Dx9DeviceTest;

// ---- The window ----

TEST_F(Dx9DeviceTest, TheWindowHasTheClassTheTitleAndTheWorkArea) {
    Core::S().title = "Realm";
    Dx9Device* d = Create();
    ASSERT_NE(d->window, nullptr);
    EXPECT_TRUE(Dx9WindowClassRegistered());
    EXPECT_STREQ(Dx9WindowClassName(), "Halberin_Dx_Window_Class");
    EXPECT_EQ(PlatGetWindowTitle(d->window), "Realm");
    EXPECT_EQ(PlatGetWindowStyle(d->window), PLAT_WS_OVERLAPPEDWINDOW);
    PlatRect desk;
    PlatGetDesktopRect(&desk);
    EXPECT_EQ(d->workArea[2], desk.right);
    EXPECT_EQ(d->frameBorders[0], 0);  // no window manager headless
    // The creation message read the desktop mode.
    EXPECT_NE(d->desktopMode.Width, 0u);
}

// The limit counts characters, not bytes. Each of the three bad bytes becomes a replacement
// character of three bytes, so the title comes back as 9 + 253 = 262 bytes, which a limit of 256
// bytes would have cut shorter.
TEST_F(Dx9DeviceTest, TheTitleIsCutAt256CharactersAndBadTextReplaced) {
    std::string title(300, 'a');
    title[0] = '\xED';  // a lone surrogate's lead
    title[1] = '\xA0';
    title[2] = '\x80';
    Core::S().title = title;
    Dx9Device* d = Create();
    const std::string got = PlatGetWindowTitle(d->window);
    EXPECT_EQ(got.substr(0, 9), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(got.size(), 9u + 253u);  // three replacements and 253 letters: 256 characters
}

TEST_F(Dx9DeviceTest, AMoveBecomesSignedPositionSettingsMarkedChanged) {
    Dx9Device* d = Create();
    // The second word packs y in the high half and x in the low half, both signed 16-bit: 0x0010
    // gives 16 and 0xFFF8 gives -8. The sign must be extended before storing, so setting 6 holds
    // 0xFFFFFFF8 and not 0xFFF8.
    Send(d, PLAT_WM_MOVE, 0, 0x0010FFF8);
    EXPECT_EQ(Setting(2, 6), static_cast<u32>(-8));
    EXPECT_EQ(Setting(2, 7), 16u);
    EXPECT_TRUE(Marked(2, 6));
    EXPECT_TRUE(Marked(2, 7));
    Send(d, PLAT_WM_SIZE, 0, PlatMakeParam(640, 480));
    EXPECT_EQ(Setting(2, 10), 640u);
    EXPECT_EQ(Setting(2, 11), 480u);
}

// Position and size are taken over as settings just for an ordinary window that the user moves.
// Minimised, maximised and iconic states are left out, as are messages arriving while the guard is
// up.
TEST_F(Dx9DeviceTest, MinimisedMaximisedIconicAndGuardedMovesBecomeNoSetting) {
    struct Case {
        const char* name;
        u32 message, first;
        bool iconic, guard;
    } cases[] = {
        {"size minimised", PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, false, false},
        {"size maximised", PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED, false, false},
        {"move iconic", PLAT_WM_MOVE, 0, true, false},
        {"move guarded", PLAT_WM_MOVE, 0, false, true},
        {"size guarded", PLAT_WM_SIZE, 0, false, true},
    };
    Dx9Device* d = Create();
    for (const Case& c : cases) {
        // Creation and earlier cases may have left entries, so the map is emptied first. After
        // that a single stored value, such as 48 or 32 from the word sent below, shows up as a
        // failure.
        Core::S().settings[2].clear();
        PlatSetIconicForTest(d->window, c.iconic);
        Dx9DevSetGuard(c.guard);
        Send(d, c.message, c.first, 0x00200030);
        // The guard is global, so it is lowered again before the next case, which may test
        // something else.
        Dx9DevSetGuard(false);
        EXPECT_TRUE(Core::S().settings[2].empty()) << c.name;
    }
}

TEST_F(Dx9DeviceTest, CloseIsNotDefaultProcessedAndTheInputLayerDestroysTheWindow) {
    Dx9Device* d = Create();
    const u32 windows = Dx9DevWindowCount();
    // A copy of the pointer is needed because d->window is null once the window has gone, and
    // PlatIsWindow still has to be asked about the old one.
    PlatWindow* w = d->window;
    // The message is answered with 0 and the window survives it. Destruction comes later, from the
    // input layer's end-of-frame call, when nobody has read the close record.
    EXPECT_EQ(Send(d, PLAT_WM_CLOSE, 0, 0), 0u);
    EXPECT_TRUE(PlatIsWindow(w));
    // Unread records go two frames after the one they arrived in.
    for (u32 frame = 0; frame < 3 && PlatIsWindow(w); ++frame) OsInputFrameDone(w);
    EXPECT_FALSE(PlatIsWindow(w));
    EXPECT_EQ(d->window, nullptr);
    EXPECT_EQ(d->profile, DX9_PROFILE_HIDDEN);
    EXPECT_EQ(Dx9DevWindowCount(), windows - 1);
    // The quit message is expected when the last window goes, so the check is skipped if others
    // were open. The loop drains the queue and ORs the results, so the quit message may stand
    // anywhere in it.
    if (windows == 1) {
        bool quit = false;
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) quit |= m.message == PLAT_WM_QUIT;
        EXPECT_TRUE(quit);
    }
}

TEST_F(Dx9DeviceTest, EraseAndFullScreenHitTestAreAnsweredOne) {
    Dx9Device* d = Create();
    EXPECT_EQ(Send(d, PLAT_WM_ERASEBKGND, 0, 0), 1u);
    EXPECT_EQ(Send(d, PLAT_WM_NCHITTEST, 0, 0), 0u);
    // The profile is written straight into the record to reach the full-screen branch without a
    // real switch, and is put back at the end so that teardown sees a windowed device.
    d->profile = DX9_PROFILE_FULL_SCREEN;
    EXPECT_EQ(Send(d, PLAT_WM_NCHITTEST, 0, 0), 1u);
    d->profile = DX9_PROFILE_WINDOWED;
}

TEST_F(Dx9DeviceTest, ActivationClipsTheCursorOnlyInFullScreen) {
    Dx9Device* d = Create();
    PlatRect r;
    d->profile = DX9_PROFILE_FULL_SCREEN;
    Send(d, PLAT_WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(PlatGetClipCursor(&r));
    PlatRect client;
    PlatGetClientRect(d->window, &client);
    EXPECT_EQ(r.right, client.right);
    // Deactivation widens the clip to the whole desktop instead of leaving the window's rectangle
    // in force, so the query below still succeeds but returns the desktop's edge.
    Send(d, PLAT_WM_ACTIVATEAPP, 0, 0);
    PlatRect desk;
    PlatGetDesktopRect(&desk);
    EXPECT_TRUE(PlatGetClipCursor(&r));
    EXPECT_EQ(r.right, desk.right);
    d->profile = DX9_PROFILE_WINDOWED;
}

// ---- Alt+Enter ----

class Dx9AltEnterTest : public Dx9DeviceTest {
protected:
    // Returns a windowed device that has its Direct3D device, with a full-screen refresh of 75 in
    // profile 0. The log is cleared last, so the Reset calls counted by a test begin with the
    // switch. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    Dx9Device* Working() {
        Dx9Device* d = Create();
        EXPECT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
        EXPECT_NE(d->device, nullptr);
        Core::S().settings[0][8] = 75;
        GxRecordClearLog();
        return d;
    }
    // 13 is the Enter key's code. The same system command with another key, such as 'f', is Alt
    // plus that key and must not switch.
    static void AltEnter(Dx9Device* d) { Send(d, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, 13); }
};

TEST_F(Dx9AltEnterTest, WindowedGoesFullScreen) {
    Dx9Device* d = Working();
    AltEnter(d);
    EXPECT_EQ(d->profile, DX9_PROFILE_FULL_SCREEN);
    EXPECT_EQ(Core::S().profile, DX9_PROFILE_FULL_SCREEN);
    EXPECT_EQ(Setting(0, 8), 75u);
    EXPECT_EQ(Calls("Reset", 3), (std::vector<u64>{0}));  // not windowed
    // The visible bit is masked out because the comparison concerns the frame style, not whether
    // the window is shown.
    EXPECT_EQ(PlatGetWindowStyle(d->window) & ~PLAT_WS_VISIBLE, PLAT_WS_POPUP_SYSMENU);
    EXPECT_TRUE(PlatIsWindowTopMost(d->window));
}

TEST_F(Dx9AltEnterTest, AFailedSwitchRetriesAtTheDefaultRefreshAndKeepsIt) {
    Dx9Device* d = Working();
    // One attempt at a refresh makes up to two Reset calls. These two failures use up the attempt
    // at 75, and the third call, at refresh 0, succeeds, so 0 stays in the settings.
    Script("fail Reset 1 0x8876086C\nfail Reset 2 0x8876086C\n");
    AltEnter(d);
    EXPECT_EQ(d->profile, DX9_PROFILE_FULL_SCREEN);
    EXPECT_EQ(Setting(0, 8), 0u);
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(Calls("Reset", 0).size(), 3u);
}

TEST_F(Dx9AltEnterTest, WhenBothFailTheRefreshIsPutBackAndTheOldProfileApplied) {
    Dx9Device* d = Working();
    Script(
        "fail Reset 1 0x8876086C\nfail Reset 2 0x8876086C\nfail Reset 3 0x8876086C\nfail Reset 4 "
        "0x8876086C\n");
    AltEnter(d);
    EXPECT_EQ(d->profile, DX9_PROFILE_WINDOWED);
    EXPECT_EQ(Core::S().profile, DX9_PROFILE_WINDOWED);
    EXPECT_EQ(Setting(0, 8), 75u);
    // Two full-screen calls at 75, two at the default refresh, then one windowed call that
    // succeeds. The final 1 shows the old profile really being applied again, not just restored in
    // the settings.
    EXPECT_EQ(Calls("Reset", 3), (std::vector<u64>{0, 0, 0, 0, 1}));
    EXPECT_EQ(d->lost, 0u);
}

TEST_F(Dx9AltEnterTest, HiddenSwallowsItAndAltAloneIsHandled) {
    Dx9Device* d = Working();
    d->profile = DX9_PROFILE_HIDDEN;
    // The core's selected profile is changed along with the record's, so that the two agree while
    // the message is handled.
    Core::Select(0, DX9_PROFILE_HIDDEN, 0);
    AltEnter(d);
    EXPECT_EQ(d->profile, DX9_PROFILE_HIDDEN);
    EXPECT_TRUE(Calls("Reset", 0).empty());
    d->profile = DX9_PROFILE_WINDOWED;
    Core::Select(0, DX9_PROFILE_WINDOWED, 0);
    EXPECT_EQ(Send(d, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, 'f'), 0u);
    EXPECT_EQ(d->profile, DX9_PROFILE_WINDOWED);
    EXPECT_TRUE(Calls("Reset", 0).empty());
}

// ---- Cursor, handle, input method ----

class Dx9CursorTest : public Dx9DeviceTest {
protected:
    // Alpha `alpha` everywhere but `low` at (5, 2); colour 0xFFFFFFFF (or 0xFFFF).
    static void Texture(u8 alpha, u8 low) {
        // The core keeps this hook and calls it after Texture has returned, hence the capture by
        // value. It fills 32 rows, and with one alpha byte per pixel the offset 2 * pitch + 5 is
        // the pixel at (5, 2).
        Core::S().blt = [alpha, low](u32, void* dest, u32 format, u32 pitch) {
            auto* p = static_cast<u8*>(dest);
            std::memset(p, format == 12 ? alpha : 0xFF, pitch * 32);
            if (format == 12) p[2 * pitch + 5] = low;
        };
    }
};

TEST_F(Dx9CursorTest, OpaqueTextureGivesAnEmptyMaskAndAFaintPixelIsCut) {
    Dx9Device* d = Create();
    d->adapter.capFlags |= DX9_CAP_HARDWARE;
    d->deviceMode.Format = D3DFMT_X8R8G8B8;
    // 0x80 is the lowest alpha still taken as opaque, and 0x7F further down is the highest one
    // cut, so the two textures test both sides of the threshold.
    Texture(0x80, 0x80);
    EXPECT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {7, 3, 4}), 0u);
    auto* c = static_cast<const Dx9Cursor*>(d->cursor);
    ASSERT_NE(c, nullptr);
    for (u8 b : c->andMask) EXPECT_EQ(b, 0u);
    // 32 pixels of 4 bytes make 128 bytes a row. The 5-6-5 format used below has 2 bytes a pixel
    // and so gives 64.
    EXPECT_EQ(c->pitch, 128u);
    EXPECT_EQ(c->bitsPerPixel, 32u);
    EXPECT_EQ(c->hotX, 3u);
    EXPECT_EQ(c->hotY, 4u);

    Texture(0xFF, 0x7F);
    d->deviceMode.Format = D3DFMT_R5G6B5;
    EXPECT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {7, 0, 0}), 0u);
    c = static_cast<const Dx9Cursor*>(d->cursor);
    EXPECT_EQ(c->pitch, 64u);
    // The mask has one bit per pixel, thus 4 bytes a row, with the leftmost pixel in the top bit:
    // 0x80 >> 5 is 0x04.
    EXPECT_EQ(c->andMask[2 * 4 + 0], 0x04u);  // column 5: bit 2 of the first byte
    // A masked pixel must also have its colour cleared. Pixel 5 takes bytes 10 and 11 of the row,
    // and byte 12 belongs to pixel 6, which keeps its white.
    EXPECT_EQ(c->colour[2 * 64 + 10], 0u);
    EXPECT_EQ(c->colour[2 * 64 + 11], 0u);
    EXPECT_EQ(c->colour[2 * 64 + 12], 0xFFu);

    // The texture id 0xFFFFFFFF removes the cursor.
    EXPECT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {0xFFFFFFFF, 0, 0}), 0u);
    EXPECT_EQ(d->cursor, nullptr);
}

// The window layer gets the cursor as ARGB: masked pixels clear, the rest opaque in their colour
// (5-6-5 widened), with the hot spot; removing the cursor gives the default back.
TEST_F(Dx9CursorTest, TheWindowShowsTheCursorAsOpaqueColourAndClearMaskedPixels) {
    Dx9Device* d = Create();
    d->adapter.capFlags |= DX9_CAP_HARDWARE;
    std::vector<u32> argb(PLAT_CURSOR_EDGE * PLAT_CURSOR_EDGE);
    u32 hotX = 0, hotY = 0;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        SCOPED_TRACE(format);
        d->deviceMode.Format = format;
        // Opaque but for the faint pixel at (5, 2); colour 0xC08040 (as 5-6-5: 0xC408).
        Core::S().blt = [](u32, void* dest, u32 format, u32 pitch) {
            // The bytes of one 32-bit pixel in memory order, lowest first, so that it reads as
            // 0xFFC08040.
            static constexpr u8 WIDE[4] = {0x40, 0x80, 0xC0, 0xFF};
            auto* p = static_cast<u8*>(dest);
            for (u32 i = 0; i < pitch * 32; ++i)
                p[i] = format == 12 ? 0xFF : pitch == 128 ? WIDE[i % 4] : (i % 2 ? 0xC4 : 0x08);
            if (format == 12) p[2 * pitch + 5] = 0x10;
        };
        ASSERT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {7, 9, 11}), 0u);
        ASSERT_TRUE(PlatGetWindowCursorImage(d->window, argb.data(), &hotX, &hotY));
        EXPECT_EQ(hotX, 9u);
        EXPECT_EQ(hotY, 11u);
        // Widening repeats the top bits in the low ones. 0xC408 splits into red 24, green 32 and
        // blue 8, which become 192 + 6 = 0xC6, 128 + 2 = 0x82 and 64 + 2 = 0x42, so the result
        // differs slightly from the 32-bit colour.
        const u32 colour = format == D3DFMT_R5G6B5 ? 0xFFC68242u : 0xFFC08040u;
        EXPECT_EQ(argb[0], colour);
        EXPECT_EQ(argb[2 * 32 + 5], 0u);  // the faint pixel
        EXPECT_EQ(argb[2 * 32 + 6], colour);
    }
    ASSERT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {0xFFFFFFFF, 0, 0}), 0u);
    EXPECT_FALSE(PlatGetWindowCursorImage(d->window, argb.data(), &hotX, &hotY));
}

TEST_F(Dx9CursorTest, WithoutTheHardwareFlagTheOldCursorStays) {
    Dx9Device* d = Create();
    d->adapter.capFlags |= DX9_CAP_HARDWARE;
    Texture(0xFF, 0xFF);
    ASSERT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {7, 0, 0}), 0u);
    void* old = d->cursor;
    d->adapter.capFlags &= ~DX9_CAP_HARDWARE;
    // Even a removal is refused without the flag, and it is refused before anything is changed:
    // the cursor and its texture id are still those of the first command.
    EXPECT_EQ(Run(GR_CMD_CURSOR, GR_CMD_SIZE_CURSOR, {0xFFFFFFFF, 0, 0}), 7u);
    EXPECT_EQ(d->cursor, old);
    EXPECT_EQ(d->cursorTextureId, 7u);
}

TEST_F(Dx9DeviceTest, OpcodeEightStoresTheWindowHandle) {
    Dx9Device* d = Create();
    PlatWindow* out = nullptr;
    // The packet is built by hand because Run takes 32-bit words, while this payload is a pointer
    // to where the handle is to be stored.
    std::vector<u8> bytes(GR_CMD_SIZE_WINDOW);
    GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_WINDOW, GR_CMD_WINDOW);
    GrCmdSetPtr(bytes.data(), GR_WINDOW_OFS_RESULT_PTR, &out);
    EXPECT_EQ(Dx9DdiExecute(0, GR_CMD_SIZE_WINDOW, bytes.data()), 0u);
    EXPECT_EQ(out, d->window);
}

TEST_F(Dx9DeviceTest, InputMethodControlWithoutAWindowDoesNothing) {
    Dx9Device* d = Create();
    EXPECT_EQ(Run(GR_CMD_IME, GR_CMD_SIZE_IME, {5, 0, 0}), 0u);
    EXPECT_EQ(Run(GR_CMD_DESTROY_WINDOW, GR_CMD_SIZE_DESTROY_WINDOW, {}), 0u);
    EXPECT_EQ(d->window, nullptr);
    // With no window the operation number is not examined: 7 returns 0 here, yet ends the process
    // in the test below, where a window exists.
    EXPECT_EQ(Run(GR_CMD_IME, GR_CMD_SIZE_IME, {7, 0, 0}), 0u);
}

TEST_F(Dx9DeviceDeathTest, AnUnknownInputMethodOperationIsAFailedCheck) {
    EXPECT_EXIT(
        {
            Create();
            Run(GR_CMD_IME, GR_CMD_SIZE_IME, {7, 0, 0});
        },
        testing::ExitedWithCode(1), "");
    // The exit code 1 would fit other failed checks too, so the report is searched for the number
    // belonging to this one.
    EXPECT_NE(ExeTestLastReport().find("402"), std::string::npos);
}

// ---- Set-up ----

TEST_F(Dx9DeviceTest, TheFirstApplyMakesTheDeviceAndPublishesItsSettings) {
    Dx9Device* d = Create();
    // Creation makes just the record and its window. The Direct3D device waits for the first
    // apply.
    EXPECT_EQ(d->device, nullptr);
    EXPECT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    ASSERT_NE(d->device, nullptr);
    EXPECT_EQ(Calls("CreateDevice", 2), (std::vector<u64>{0x50}));
    const u32 width = static_cast<u32>(d->windowRect[2] - d->windowRect[0]);
    EXPECT_EQ(Calls("CreateDevice", 3), (std::vector<u64>{width}));
    EXPECT_EQ(Calls("CreateDevice", 5), (std::vector<u64>{1}));  // windowed
    EXPECT_EQ(d->depthFormat, static_cast<u32>(D3DFMT_D24S8));
    EXPECT_EQ(d->stencil, 1u);
    // 0xDEAD means the setting was never written, so this checks that the values reach all three
    // profiles without fixing what they are.
    for (u32 p = 0; p < 3; ++p)
        for (u32 s : {16u, 17u, 19u, 20u, 23u}) EXPECT_NE(Setting(p, s), 0xDEADu) << p << " " << s;
    EXPECT_EQ(Setting(2, 18), d->adapter.capFlags | DX9_CAP_STENCIL);
    EXPECT_EQ(Setting(2, 10), d->backBufferDesc.Width);
    // Settings published by the device are not marked as changed, unlike those that come from
    // moving the window.
    EXPECT_TRUE(Core::S().marked.empty());
    EXPECT_NE(d->smallSurfaces[0], nullptr);
    EXPECT_NE(d->smallSurfaces[1], nullptr);
    // The first creation is not announced to the core as a reset.
    EXPECT_EQ(Core::S().resets, 0u);
    EXPECT_EQ(Calls("Reset", 0).size(), 0u);
    EXPECT_TRUE(PlatIsWindowVisible(d->window));
}

TEST_F(Dx9DeviceTest, EveryCreationFailingLeavesTheRecordLostAndALaterApplyRetries) {
    Dx9Device* d = Create();
    Script("fail CreateDevice 1 0x8876086C\nfail CreateDevice 2 0x8876086C\nfail CreateDevice 3 0x8876086C\n"
           "fail CreateDevice 4 0x8876086C\nfail CreateDevice 5 0x8876086C\nfail CreateDevice 6 0x8876086C\n");
    EXPECT_EQ(Apply(DX9_APPLY_ALL_BITS), 1u);
    // One round tries 0x50, 0x40 and 0x20 in that order, and a second round repeats it before the
    // apply gives up. The script covers exactly these six calls, so the next apply succeeds with
    // its first.
    EXPECT_EQ(Calls("CreateDevice", 2), (std::vector<u64>{0x50, 0x40, 0x20, 0x50, 0x40, 0x20}));
    EXPECT_EQ(d->lost, 1u);
    EXPECT_EQ(d->device, nullptr);
    // The guard must come down on the failing path as well, or later moves and sizes of the window
    // would go unrecorded.
    EXPECT_FALSE(Dx9DevGuard());
    EXPECT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    EXPECT_NE(d->device, nullptr);
    EXPECT_EQ(d->lost, 0u);
}

TEST_F(Dx9DeviceTest, ALostPresentIsResetByTheNextSceneAndAnnounced) {
    Dx9Device* d = Create();
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    Script("present-lost 1\n");
    // A lost device is not an error of the present command: it returns 0 and leaves the news in
    // d->lost, which the next scene acts on.
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(d->lost, 1u);
    // Straight to the handler: the entry reports 2 as 0.
    u8 overlay[GR_CMD_SIZE_PERF_OVERLAY] = {};
    GrCmdSetHeader(overlay, GR_CMD_SIZE_PERF_OVERLAY, GR_CMD_PERF_OVERLAY);
    GrCmdSetU32(overlay, GR_CMD_OFS_PAYLOAD, 1);
    EXPECT_EQ(Dx9CmdPerfOverlay(d, overlay), 2u);
    EXPECT_EQ(Dx9BeginScene(d), 0u);
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(d->inScene, 1u);
    EXPECT_EQ(Core::S().resets, 1u);
}

TEST_F(Dx9DeviceTest, WhileResetFailsTheDeviceStaysLost) {
    Dx9Device* d = Create();
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    // 100 is far more failures than the two scene starts below can use up, so no reset gets
    // through.
    Script("present-lost 1\nreset-fails 100\n");
    Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0});
    EXPECT_EQ(Dx9BeginScene(d), 2u);
    EXPECT_EQ(d->lost, 1u);
    EXPECT_EQ(Dx9BeginScene(d), 2u);
    // The core is told about a reset once it has succeeded, so failed attempts leave the count at
    // zero.
    EXPECT_EQ(Core::S().resets, 0u);
    EXPECT_FALSE(Dx9DevGuard());
}

TEST_F(Dx9DeviceTest, AResetRequestIsPostedAfterThePresentOnce) {
    Dx9Device* d = Create();
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    Dx9DevRequestReset(d);
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    // The present that deals with the request clears it, and the frame itself is still presented.
    EXPECT_EQ(d->resetRequest, 0u);
    EXPECT_EQ(Calls("Present", 0).size(), 1u);
}

TEST_F(Dx9DeviceTest, OpcodeThirteenResetsUnlessTheAdapterForbidsIt) {
    Dx9Device* d = Create();
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    EXPECT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    EXPECT_EQ(Calls("Reset", 0).size(), 1u);
    EXPECT_EQ(Core::S().resets, 1u);
    d->adapter.compatFlags |= 0x2000;
    // With the flag set the command still reports success but does nothing, so the count of Reset
    // calls stays at 1.
    EXPECT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    EXPECT_EQ(Calls("Reset", 0).size(), 1u);
}

TEST_F(Dx9DeviceTest, TheShaderCacheIsMadeWithTheDeviceKeptOverResetsAndGoesWithTheRecord) {
    Dx9Device* d = Create();
    EXPECT_EQ(d->shaderCache, nullptr);  // no Direct3D device yet
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    Dx9ShaderCache* cache = d->shaderCache;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->device, d->device);
    const ShaderConstMap* map = nullptr;
    IDirect3DVertexShader9* vs =
        Dx9ShaderCacheGetVertexShader(cache, &map, DX9_PROGRAM_NONE, 0x80, 0x002, 0, nullptr, d->boneCount);
    ASSERT_NE(vs, nullptr);
    // Shaders survive a reset, and so does the cache with them.
    EXPECT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    EXPECT_EQ(d->shaderCache, cache);
    // The same arguments must find the same object, which shows that the entry was kept and not
    // built afresh after the reset.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &map, DX9_PROGRAM_NONE, 0x80, 0x002, 0, nullptr, d->boneCount), vs);
    // Destroying the record releases the cache's reference: the shader lives on ours alone.
    vs->AddRef();
    EXPECT_EQ(Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}), 0u);
    // Zero means ours was the last reference. It also shows that the two lookups above returned
    // the pointer without adding a reference for the caller. Without the AddRef the shader would
    // already be gone here.
    EXPECT_EQ(vs->Release(), 0u);
}

TEST_F(Dx9DeviceDeathTest, OpcodeThirteenWithoutADeviceIsAFailedCheck) {
    EXPECT_EXIT(
        {
            Create();
            Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {});
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("2033"), std::string::npos);
}

TEST_F(Dx9DeviceTest, FullScreenOnlyAdaptersTurnWindowedIntoFullScreen) {
    Dx9Device* d = Create();
    // Set after creation and before the apply, since it is the apply that turns the windowed
    // profile into full screen, in the record and in the core alike.
    d->adapter.compatFlags |= 0x40000;
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    EXPECT_EQ(d->profile, DX9_PROFILE_FULL_SCREEN);
    EXPECT_EQ(Core::S().profile, DX9_PROFILE_FULL_SCREEN);
    EXPECT_EQ(Calls("CreateDevice", 5), (std::vector<u64>{0}));
}

TEST_F(Dx9DeviceTest, ALostDesktopIsTakenAs1024By768) {
    Dx9Device* d = Create();
    // Loaded after Create because window creation reads the desktop mode too, and the failure is
    // meant for the explicit read below.
    Script("fail GetAdapterDisplayMode 1 0x88760868\n");
    Dx9ReadDesktopMode(d);
    EXPECT_EQ(d->desktopMode.Width, 1024u);
    EXPECT_EQ(d->desktopMode.Height, 768u);
    EXPECT_EQ(d->desktopMode.Format, D3DFMT_X8R8G8B8);
}

TEST_F(Dx9DeviceTest, AntiAliasingLevelsBeyondTheTablesCountAsNone) {
    struct Case {
        u32 level, type;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        Dx9Device* d = Create();
        d->adapter.qualityLevels = 0;
        // Levels 1 to 3 map to types 2 to 4. Level 4 is just past the end and 0xFFFFFFFF far past
        // it, and both must give 0 instead of reading outside the table. A fresh device is made
        // for each level.
        Core::S().settings[2][5] = c.level;
        ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
        EXPECT_EQ(d->multisampleType, c.type) << c.level;
        Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
    }
}

// ---- Gamma ----

TEST_F(Dx9DeviceTest, ALinearRampAgainGetsItsLastEntryFlipped) {
    Dx9Device* d = Create();
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    D3DGAMMARAMP linear;
    for (u32 i = 0; i < 256; ++i)
        linear.red[i] = linear.green[i] = linear.blue[i] = static_cast<u16>(std::floor(i / 255.0 * 65535.0));
    d->device->SetGammaRamp(0, 0, &linear);
    // 65536 makes the formula produce the same linear ramp that the device already holds, which is
    // the case under test.
    Core::S().settings[2][4] = 65536;
    // Cleared so that the ramp set directly above is not counted.
    GxRecordClearLog();
    // Without the capability the apply still returns 0 but leaves the ramp alone.
    d->adapter.capFlags &= ~DX9_CAP_GAMMA;
    EXPECT_EQ(Apply(0x20), 0u);
    EXPECT_TRUE(Calls("SetGammaRamp", 0).empty());
    d->adapter.capFlags |= DX9_CAP_GAMMA;
    EXPECT_EQ(Apply(0x20), 0u);
    EXPECT_EQ(Calls("SetGammaRamp", 0).size(), 1u);
    D3DGAMMARAMP now;
    d->device->GetGammaRamp(0, &now);
    // 65535 with its lowest bit flipped is 65534. That makes the new ramp differ from the current
    // one, while entry 254 and its neighbours stay as computed.
    EXPECT_EQ(now.red[255], 65534u);
    EXPECT_EQ(now.green[255], 65534u);
    EXPECT_EQ(now.blue[255], 65534u);
    EXPECT_EQ(now.red[254], linear.red[254]);
}

TEST_F(Dx9DeviceTest, GammaValuesOfAnySizeGoThroughTheFormula) {
    Dx9Device* d = Create();
    ASSERT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
    d->adapter.capFlags |= DX9_CAP_GAMMA;
    // The smallest value, both signed and unsigned extremes and zero must all get through the
    // computation. Just the apply's result is checked, not the ramp.
    for (u32 g : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u}) {
        Core::S().settings[2][4] = g;
        EXPECT_EQ(Apply(0x20), 0u) << g;
    }
}

// ---- Pacing ----

u64 s_clock;
// The hooks are plain functions, so the clock and the list of sleeps live at file scope. Paced
// resets both for each device.
std::vector<u32> s_sleeps;
u64 Now() { return s_clock; }
// Records the request without moving the clock, so time passes solely through Frame or a test's
// own change to s_clock.
void Sleep(u32 ms) { s_sleeps.push_back(ms); }

class Dx9PacingTest : public Dx9DeviceTest {
protected:
    // The order matters: the hooks go in before the device exists, and the rate is stored before
    // the apply that derives the frame period from it.
    Dx9Device* Paced(u32 rate) {
        s_clock = 0;
        s_sleeps.clear();
        Dx9SetPacingHooksForTest(Now, Sleep);
        Dx9Device* d = Create();
        Core::S().settings[2][3] = rate;
        EXPECT_EQ(Apply(DX9_APPLY_ALL_BITS), 0u);
        return d;
    }
    static u32 Frame(u64 ms, u32 noPresent = 0) {
        // The clock counts in units of 100 nanoseconds, 10000 to the millisecond.
        s_clock += ms * 10000;
        return Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {noPresent});
    }
};

TEST_F(Dx9PacingTest, TheFramePeriodFollowsTheRate) {
    struct Case {
        // The period is 1000 / rate in whole milliseconds: 60 gives 16, and 2000 gives 0, which
        // means no pacing. Rate 0 also gives 0 and must not reach the division.
        u32 rate, period;
    } cases[] = {{60, 16}, {0, 0}, {1000, 1}, {2000, 0}, {1, 1000}};
    for (const Case& c : cases) {
        Dx9Device* d = Paced(c.rate);
        EXPECT_EQ(d->framePeriod, c.period) << c.rate;
        Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
    }
}

TEST_F(Dx9PacingTest, ASleepFillsThePeriodAndTheStampPrecedesIt) {
    Dx9Device* d = Paced(60);
    Frame(1000);  // the first frame measures from zero
    EXPECT_TRUE(s_sleeps.empty());
    Frame(10);
    // 10 of the 16 milliseconds have passed, so 6 remain. The 20 of the next frame exceed the
    // period, and no sleep is added.
    EXPECT_EQ(s_sleeps, (std::vector<u32>{6}));
    EXPECT_EQ(d->lastPresentTime, s_clock);
    Frame(20);
    EXPECT_EQ(s_sleeps.size(), 1u);
    // A clock that jumped backwards: a huge difference and no sleep.
    s_clock -= 50 * 10000;
    Frame(0);
    EXPECT_EQ(s_sleeps.size(), 1u);
}

TEST_F(Dx9PacingTest, NotPresentingStillRunsTheUpkeepAndTheFrameNumberSkipsZero) {
    Dx9Device* d = Paced(60);
    const u32 frame = d->frameNumber;
    const size_t presents = Calls("Present", 0).size();
    // One millisecond into a period of 16 a presented frame would have slept, so the empty list
    // below shows that pacing is skipped together with the present.
    Frame(1, 1);
    EXPECT_EQ(Calls("Present", 0).size(), presents);
    EXPECT_TRUE(s_sleeps.empty());
    EXPECT_EQ(d->frameNumber, frame + 1);
    // Adding one wraps to 0, which is passed over, so the next number is 1.
    d->frameNumber = 0xFFFFFFFF;
    Frame(1, 1);
    EXPECT_EQ(d->frameNumber, 1u);
}

}  // namespace
