// The device window on a private Xvfb with the pixel executor: class and title on the screen, the
// presented frame read back from the screen, moves and sizes made by another program, the close box.
#include <string>
#include <vector>

#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Os/OsInput.h"
#include "Os/tests/x11/X11TestDisplay.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;
namespace Frame = Dx9TestFrame;

constexpr const char* TITLE = "Realm on screen";

// Takes the thread's queued messages to their procedures; true when the quit message came.
bool Pump() {
    bool quit = false;
    PlatMsg m;
    while (PlatPeekMessage(&m, true)) {
        if (m.message == PLAT_WM_QUIT) quit = true;
        else PlatDispatchMessage(&m);
    }
    return quit;
}

// The window's client area on the screen, as RGB rows.
std::vector<u8> ScreenRgb(X11Peer& peer, unsigned long id, u32 width, u32 height) {
    std::vector<u8> out;
    XImage* image = XGetImage(peer.dpy, id, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return out;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            out.push_back(static_cast<u8>(p >> 16 & 0xFF));
            out.push_back(static_cast<u8>(p >> 8 & 0xFF));
            out.push_back(static_cast<u8>(p & 0xFF));
        }
    XDestroyImage(image);
    return out;
}

class Dx9WindowX11Test : public testing::Test {
protected:
    void SetUp() override {
        m_saved = *PlatConfigGet();
        if (!X11Available()) GTEST_SKIP() << "no Xvfb";
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        PlatConfig c = m_saved;
        c.gx = PLAT_GX_GL;
        PlatConfigSet(&c);
        GxModuleRegister();
        Core::Reset();
        Core::S().title = TITLE;
    }
    void TearDown() override {
        for (u32 i = Dx9DdiDeviceCount(); i-- > 0;)
            if (Dx9DdiGetDevice(i)) Core::Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}, i);
        Dx9UnbindDirect3D();
        Pump();
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }
    u32 Setting(u32 setting) {
        auto& m = Core::S().settings[DX9_PROFILE_WINDOWED];
        auto it = m.find(setting);
        return it == m.end() ? 0xDEADu : it->second;
    }
    PlatConfig m_saved;
    X11Peer peer;
};

TEST_F(Dx9WindowX11Test, TheWindowShowsThePresentedFrameUnderItsClassAndTitle) {
    Dx9Device* d = Frame::MakeDevice();
    ASSERT_NE(d, nullptr);
    const unsigned long id = PlatGetNativeWindow(d->window);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(X11WaitFor([&] { return X11FindTitle(peer.dpy, TITLE) == id; }, [] { Pump(); }));
    XClassHint hint = {};
    ASSERT_TRUE(XGetClassHint(peer.dpy, id, &hint));
    EXPECT_STREQ(hint.res_class, "Halberin_Dx_Window_Class");
    XFree(hint.res_name);
    XFree(hint.res_class);

    const PngImage golden = PngReadFile(Frame::GoldenPath());
    ASSERT_EQ(golden.error, "");
    Frame::Draw(d);
    // The peer's connection may be served before the window's drawing has reached the screen.
    std::vector<u8> screen;
    EXPECT_TRUE(X11WaitFor(
        [&] {
            screen = ScreenRgb(peer, id, Frame::EDGE, Frame::EDGE);
            return Frame::Outliers(golden.pixels, screen) <= Frame::AllowedOutliers();
        },
        [] { Pump(); }))
        << Frame::Outliers(golden.pixels, screen) << " pixels differ";
}

TEST_F(Dx9WindowX11Test, AnotherProgramsMoveAndSizeBecomeSettings) {
    Dx9Device* d = Frame::MakeDevice();
    ASSERT_NE(d, nullptr);
    const unsigned long id = PlatGetNativeWindow(d->window);
    ASSERT_NE(id, 0u);
    // The window's own placement reaches the server first, else it would undo the other program's.
    ASSERT_TRUE(X11WaitFor(
        [&] {
            XWindowAttributes a;
            return XGetWindowAttributes(peer.dpy, id, &a) && a.width == int(Frame::EDGE) && a.height == int(Frame::EDGE);
        },
        [] { Pump(); }));
    Pump();
    XMoveResizeWindow(peer.dpy, id, 100, 120, 80, 70);
    XSync(peer.dpy, False);
    EXPECT_TRUE(X11WaitFor([&] { return Setting(6) == 100 && Setting(7) == 120 && Setting(10) == 80 && Setting(11) == 70; },
                           [] { Pump(); }))
        << Setting(6) << " " << Setting(7) << " " << Setting(10) << " " << Setting(11);
}

TEST_F(Dx9WindowX11Test, TheCloseBoxLeadsToTheQuitMessage) {
    Dx9Device* d = Frame::MakeDevice();
    ASSERT_NE(d, nullptr);
    PlatWindow* w = d->window;
    const unsigned long id = PlatGetNativeWindow(w);
    ASSERT_NE(id, 0u);
    Pump();
    peer.SendClose(id);
    bool quit = false;
    // The close waits as the pending close request until the input layer's frames let it go.
    EXPECT_TRUE(X11WaitFor(
        [&] { return quit; },
        [&] {
            quit |= Pump();
            if (PlatIsWindow(w)) OsInputFrameDone(w);
        }));
    EXPECT_FALSE(PlatIsWindow(w));
    EXPECT_EQ(d->window, nullptr);
}

}  // namespace
