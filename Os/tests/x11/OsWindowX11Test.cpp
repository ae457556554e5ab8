// Plain windows on a private Xvfb: on-screen pixels, the paint after exposure, the owner's records.
#include <functional>
#include <vector>

#include "Os/OsWindow.h"
#include "Os/tests/x11/X11TestDisplay.h"

namespace {

struct X11Window : OsWindow {
    std::vector<OsInputRecord> events;
    u32 paints = 0;
    void HandleEvent(const OsInputRecord* e) override { events.push_back(*e); }
    void Draw(u8* pixels, u32 width) override {
        ++paints;
        // A pattern no two neighbouring pixels share.
        const u32 height = OsWindowGetHeight(this);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x) {
                u8* p = pixels + (y * width + x) * 3;
                p[0] = static_cast<u8>(x * 3 + y), p[1] = static_cast<u8>(y * 5), p[2] = static_cast<u8>(x ^ y);
            }
    }
};

void Pump() {
    OsWindowPumpMessage(false);
}

// The window's client area as the screen holds it, as blue, green, red rows.
std::vector<u8> ScreenPixels(X11Peer& peer, unsigned long id, u32 width, u32 height) {
    std::vector<u8> out;
    XImage* image = XGetImage(peer.dpy, id, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return out;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            out.push_back(static_cast<u8>(p & 0xFF));
            out.push_back(static_cast<u8>((p >> 8) & 0xFF));
            out.push_back(static_cast<u8>((p >> 16) & 0xFF));
        }
    XDestroyImage(image);
    return out;
}

class OsWindowX11Test : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!X11Available()) GTEST_SKIP() << "no Xvfb";
        PlatSetXShmForTest(GetParam());
    }
    void TearDown() override {
        if (w.slot != OS_WINDOW_NO_SLOT) OsWindowDestroy(&w);
        PlatSetXShmForTest(true);
    }
    X11Window w;
    X11Peer peer;
};

TEST_P(OsWindowX11Test, ScreenPixelsEqualTheWindowsBitmap) {
    ASSERT_FALSE(OsWindowIsHeadless());
    ASSERT_TRUE(OsWindowCreate(&w, "Pixels", 203, 150, true));
    const unsigned long id = PlatGetNativeWindow(OsWindowGetHandle(&w));
    ASSERT_NE(id, 0u);
    // The exposure of the new window paints it.
    ASSERT_TRUE(X11WaitFor([&] { return w.paints > 0; }, Pump));
    const u32 width = OsWindowGetWidth(&w), height = OsWindowGetHeight(&w);
    EXPECT_EQ(width, 204u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer.dpy, id, &a));
    EXPECT_EQ(static_cast<u32>(a.width), width);
    EXPECT_EQ(static_cast<u32>(a.height), height);
    // Centred on the 1024 x 768 screen.
    EXPECT_EQ(a.x, static_cast<int>((1024 - width) / 2));
    EXPECT_EQ(a.y, static_cast<int>((768 - height) / 2));
    // The peer reads through its own connection, which the server may serve before it has drawn
    // what the window's connection sent: on a loaded machine the first read can be early.
    const u8* mine = OsWindowGetPixels(&w);
    std::vector<u8> screen;
    const bool same = X11WaitFor(
        [&] {
            screen = ScreenPixels(peer, id, width, height);
            return screen.size() == static_cast<size_t>(width) * height * 3 &&
                   std::equal(screen.begin(), screen.end(), mine);
        },
        Pump);
    ASSERT_EQ(screen.size(), static_cast<size_t>(width) * height * 3);
    EXPECT_TRUE(same);
}

TEST_P(OsWindowX11Test, CloseBoxEndsTheWindowThroughTheCloseMessage) {
    ASSERT_TRUE(OsWindowCreate(&w, "Close me", 120, 80, true));
    const unsigned long id = PlatGetNativeWindow(OsWindowGetHandle(&w));
    ASSERT_TRUE(X11WaitFor([&] { return w.paints > 0; }, Pump));
    peer.SendClose(id);
    EXPECT_TRUE(X11WaitFor([&] { return OsWindowGetHandle(&w) == nullptr; }, Pump));
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, OsWindowX11Test, ::testing::Values(false, true));

}  // namespace
