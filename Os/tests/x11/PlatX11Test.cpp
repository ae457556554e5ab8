// The X11 back-end of the window-message layer against a private Xvfb.
#include <cstring>
#include <vector>

#include "Os/OsInput.h"
#include "Os/OsWindow.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/x11/X11TestDisplay.h"
#ifdef QZ_HAVE_XCURSOR
#include <X11/extensions/Xfixes.h>
#endif

namespace {

// Drives the window-message layer from outside: a peer with its own X connection sends input,
// property changes and window requests, and the tests check which messages come out. PumpAll takes
// them from the queue and dispatches them to RecordingProc, which appends them to the shared
// record that Messages filters. The fixture waits until its window is painted and focused, then
// empties the record, so a test starts without the messages of creation. What the peer does
// arrives asynchronously, so most checks poll with a time limit while pumping.
struct Seen {
    u32 message, first, second;
};
std::vector<Seen> s_seen;

u32 RecordingProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    // Recorded before the default handling, so a message sent from inside that handling is listed
    // after its cause.
    s_seen.push_back({message, first, second});
    return PlatDefWindowProc(window, message, first, second);
}

void PumpAll() {
    PlatMsg msg;
    // The short wait gives events time to arrive and keeps polling callers from spinning; the loop
    // then drains the queue, including what dispatching adds to it.
    PlatWaitMessage(5);
    while (PlatPeekMessage(&msg, true)) {
        PlatTranslateMessage(&msg);
        PlatDispatchMessage(&msg);
    }
}

std::vector<Seen> Messages(u32 message) {
    // The result is a copy in order of arrival, so it stays valid when the record is cleared.
    std::vector<Seen> out;
    for (const Seen& s : s_seen)
        if (s.message == message) out.push_back(s);
    return out;
}

class PlatX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!X11Available()) GTEST_SKIP() << "no Xvfb";
        PlatResetForTest();
        s_seen.clear();
        window = PlatCreateWindowNamed(RecordingProc, nullptr, "Halberin", "Raw window", 100, 80, 320, 200, true);
        ASSERT_TRUE(window);
        id = PlatGetNativeWindow(window);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(peer.dpy);
        // Mapped and focused (no window manager gives focus).
        ASSERT_TRUE(X11WaitFor([&] { return !Messages(PLAT_WM_PAINT).empty(); }, PumpAll));
        // X refuses focus to a window that is not viewable, so the first paint is awaited before
        // this.
        peer.Focus(id);
        ASSERT_TRUE(X11WaitFor([&] { return !Messages(PLAT_WM_SETFOCUS).empty(); }, PumpAll));
        s_seen.clear();
    }
    void TearDown() override {
        // The window is null when SetUp skipped the test.
        if (window) PlatDestroyWindow(window);
    }
    // Presses and releases a key by X keycode, with modifiers held around it.
    void Type(std::initializer_list<unsigned> held, unsigned keycode) {
        for (unsigned h : held) peer.Key(h, true);
        peer.Key(keycode, true);
        peer.Key(keycode, false);
        for (unsigned h : held) peer.Key(h, false);
        // Done when there are more key-ups than held keys: with Alt held around Enter, two are
        // needed. The count runs over the whole record, so clear the record before a second call
        // in the same test.
        X11WaitFor([&] { return Messages(PLAT_WM_KEYUP).size() + Messages(PLAT_WM_SYSKEYUP).size() > held.size(); },
                   PumpAll);
    }

    PlatWindow* window = nullptr;
    unsigned long id = 0;
    X11Peer peer;
};

// X keycodes of keys by their position (the Linux input code + 8).
constexpr unsigned KC_A = 38, KC_ENTER = 36, KC_ALT = 64, KC_F4 = 70, KC_SHIFT = 50, KC_RIGHT = 114, KC_D = 40;

TEST_F(PlatX11Test, WindowHasClassTitleAndExactClientSize) {
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(peer.dpy, id, &hint));
    EXPECT_STREQ(hint.res_class, "Halberin");
    // Xlib allocates both strings, and the caller frees them.
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(peer.Property(id, "_NET_WM_NAME"), "Raw window");
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer.dpy, id, &a));
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(a.height, 200);
    EXPECT_EQ(a.map_state, IsViewable);
}

TEST_F(PlatX11Test, UsPositionKeyGivesDownCharUpWithScanCode) {
    Type({}, KC_A);
    auto down = Messages(PLAT_WM_KEYDOWN), up = Messages(PLAT_WM_KEYUP), ch = Messages(PLAT_WM_CHAR);
    ASSERT_EQ(down.size(), 1u);
    ASSERT_EQ(up.size(), 1u);
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(down[0].first, static_cast<u32>('A'));
    // Bits 16 to 23 carry the scan code. For this key it equals the X keycode less 8: 38 - 8 = 30
    // = 0x1E.
    EXPECT_EQ((down[0].second >> 16) & 0xFF, 0x1Eu);
    EXPECT_EQ(OsInputKeyFromMessage(down[0].first, down[0].second), OS_KEY_A);
    EXPECT_EQ(ch[0].first, static_cast<u32>('a'));
    EXPECT_EQ((up[0].second >> 16) & 0xFF, 0x1Eu);

    // Without this the key-up of the first Type would count towards the wait of the second.
    s_seen.clear();
    Type({KC_SHIFT}, KC_A);
    ch = Messages(PLAT_WM_CHAR);
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].first, static_cast<u32>('A'));
}

TEST_F(PlatX11Test, ExtendedKeysCarryTheExtendedBit) {
    Type({}, KC_RIGHT);
    auto down = Messages(PLAT_WM_KEYDOWN);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].first, static_cast<u32>(PLAT_VK_RIGHT));
    // Here the scan code is not the X keycode less 8, which would be 106 (0x6A). The layer has to
    // map the key to 0x4D and set bit 24, the extended flag.
    EXPECT_EQ((down[0].second >> 16) & 0xFF, 0x4Du);
    EXPECT_NE(down[0].second & (1u << 24), 0u);
    EXPECT_TRUE(Messages(PLAT_WM_CHAR).empty());
}

TEST_F(PlatX11Test, AltEnterAndAltF4GiveSystemKeysWhoseDownYieldsNoRecord) {
    for (unsigned key : {KC_ENTER, KC_F4}) {
        s_seen.clear();
        Type({KC_ALT}, key);
        const u32 vk = key == KC_ENTER ? static_cast<u32>(PLAT_VK_RETURN) : 0x73u;
        bool sawDown = false, sawUp = false;
        for (const Seen& s : s_seen) {
            // Skips the messages of the Alt key itself.
            if (s.first != vk) continue;
            OsInputRecord r;
            if (s.message == PLAT_WM_SYSKEYDOWN) {
                sawDown = true;
                // A system key-down must yield no input record, while the key-up below must yield
                // exactly one; the record is read only in that second case.
                EXPECT_EQ(OsInputTranslateMessage(nullptr, s.message, s.first, s.second, &r), 0u);
            }
            if (s.message == PLAT_WM_SYSKEYUP) {
                sawUp = true;
                ASSERT_EQ(OsInputTranslateMessage(nullptr, s.message, s.first, s.second, &r), 1u);
                EXPECT_EQ(r.kind, OS_INPUT_KEY_UP);
            }
        }
        EXPECT_TRUE(sawDown) << key;
        EXPECT_TRUE(sawUp) << key;
    }
    // Alt+Enter also asks for the key menu, with the character in the second parameter.
    s_seen.clear();
    Type({KC_ALT}, KC_ENTER);
    auto menu = Messages(PLAT_WM_SYSCOMMAND);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].first, PLAT_SC_KEYMENU);
    // 13 is the carriage return that Enter produces.
    EXPECT_EQ(menu[0].second, 13u);
}

TEST_F(PlatX11Test, AsyncKeyStateReadsTheServer) {
    EXPECT_EQ(PlatGetAsyncKeyState('D') & 0x8000, 0);
    peer.Key(KC_D, true);
    // Nothing is pumped between the press and this read, so the state cannot come from messages
    // already handled. Bit 0x8000 means that the key is down now.
    EXPECT_NE(PlatGetAsyncKeyState('D') & 0x8000, 0);
    peer.Key(KC_D, false);
    PumpAll();
    EXPECT_EQ(PlatGetAsyncKeyState('D') & 0x8000, 0);
}

TEST_F(PlatX11Test, WheelGivesPlusMinus120AtTheScreenPoint) {
    // A screen point inside the window, whose client area starts at (100, 80).
    peer.Move(150, 120);
    // X has no wheel event: a notch up is a click of button 4, a notch down one of button 5.
    peer.Button(4, true), peer.Button(4, false);
    peer.Button(5, true), peer.Button(5, false);
    X11WaitFor([&] { return Messages(PLAT_WM_MOUSEWHEEL).size() >= 2; }, PumpAll);
    auto wheel = Messages(PLAT_WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(PlatParamHighSigned(wheel[0].first), 120);
    EXPECT_EQ(PlatParamHighSigned(wheel[1].first), -120);
    // Wheel messages carry the screen point, so 150 and not the client's 50.
    EXPECT_EQ(PlatParamLowSigned(wheel[0].second), 150);
    EXPECT_EQ(PlatParamHighSigned(wheel[0].second), 120);
}

TEST_F(PlatX11Test, DoubleClickOnlyWithinTheDistance) {
    struct Case {
        int secondX;
        u32 secondMessage;
    };
    // The first click is at x = 150. The second lies 2 pixels away at 152 and counts as a double
    // click; at 180 it is 30 pixels away and is a plain press again.
    const Case cases[] = {{152, PLAT_WM_LBUTTONDBLCLK}, {180, PLAT_WM_LBUTTONDOWN}};
    for (const Case& c : cases) {
        s_seen.clear();
        peer.Move(150, 120);
        peer.Button(1, true), peer.Button(1, false);
        peer.Move(c.secondX, 120);
        peer.Button(1, true), peer.Button(1, false);
        X11WaitFor([&] { return Messages(PLAT_WM_LBUTTONUP).size() >= 2; }, PumpAll);
        std::vector<u32> downs;
        for (const Seen& s : s_seen)
            if (s.message == PLAT_WM_LBUTTONDOWN || s.message == PLAT_WM_LBUTTONDBLCLK) downs.push_back(s.message);
        ASSERT_EQ(downs.size(), 2u) << c.secondX;
        EXPECT_EQ(downs[0], static_cast<u32>(PLAT_WM_LBUTTONDOWN));
        EXPECT_EQ(downs[1], c.secondMessage) << c.secondX;
        // The client point of the second press.
        EXPECT_EQ(PlatParamLowSigned(Messages(PLAT_WM_LBUTTONUP)[1].second), c.secondX - 100);
        // Far enough in time for the next case to start afresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(550));
    }
}

TEST_F(PlatX11Test, CloseBoxGivesCloseAndOddClientMessagesAreIgnored) {
    XEvent odd = {};
    odd.xclient.type = ClientMessage;
    odd.xclient.window = id;
    odd.xclient.message_type = XInternAtom(peer.dpy, "WM_PROTOCOLS", False);
    odd.xclient.format = 8;  // not the protocol's format
    std::memset(odd.xclient.data.b, 0xFF, sizeof odd.xclient.data.b);
    XSendEvent(peer.dpy, id, False, 0, &odd);
    // The same event again with the right format, so that this time the unknown atom is what has
    // to be turned down.
    odd.xclient.format = 32;
    odd.xclient.data.l[0] = 12345;  // not an atom it knows
    XSendEvent(peer.dpy, id, False, 0, &odd);
    // Both events must have reached the server before the pump, or the empty result below would
    // prove nothing.
    XSync(peer.dpy, False);
    PumpAll();
    EXPECT_TRUE(Messages(PLAT_WM_CLOSE).empty());

    // A genuine close request still gets through after the odd ones.
    peer.SendClose(id);
    EXPECT_TRUE(X11WaitFor([&] { return !Messages(PLAT_WM_CLOSE).empty(); }, PumpAll));
}

TEST_F(PlatX11Test, MoveGivesMoveMessageAndUpdatesCoordinates) {
    XMoveWindow(peer.dpy, id, 200, 150);
    XSync(peer.dpy, False);
    ASSERT_TRUE(X11WaitFor([&] { return !Messages(PLAT_WM_MOVE).empty(); }, PumpAll));
    auto move = Messages(PLAT_WM_MOVE).back();
    // The second parameter packs x into the low half and y into the high half.
    EXPECT_EQ(PlatParamLowSigned(move.second), 200);
    EXPECT_EQ(PlatParamHighSigned(move.second), 150);
    // The client's own origin, which must map to the window's new place on the screen.
    PlatPoint p = {0, 0};
    ASSERT_TRUE(PlatClientToScreen(window, &p));
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 150);
}

// A destroyed window whose X events still arrive, and a window destroyed by another program.
TEST_F(PlatX11Test, WindowDestroyedByAnotherProgramIsNoFault) {
    // The layer is not told beforehand; it learns of this through the events that the first pump
    // delivers.
    XDestroyWindow(peer.dpy, id);
    XSync(peer.dpy, False);
    PumpAll();
    // Three bytes to a pixel, for a 4 x 4 picture.
    u8 pixels[4 * 4 * 3] = {};
    PlatPresent(window, pixels, 4, 4);  // a protocol error, logged
    PumpAll();
    // The layer's handle outlives the X window; it is given up in TearDown through
    // PlatDestroyWindow.
    EXPECT_TRUE(PlatIsWindow(window));
}

}  // namespace

namespace {

TEST_F(PlatX11Test, SingleInstanceSearchFindsAndRaisesTheWindow) {
    // Another program's window covers it.
    const Window cover = XCreateSimpleWindow(peer.dpy, DefaultRootWindow(peer.dpy), 90, 70, 400, 300, 0, 0, 0);
    // The cover spans x 90 to 490 and y 70 to 370, so it hides the whole window at (100, 80) with
    // its 320 x 200 pixels.
    XMapRaised(peer.dpy, cover);
    XSync(peer.dpy, False);
    auto top = [&] {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(peer.dpy, DefaultRootWindow(peer.dpy), &root, &parent, &children, &n);
        // XQueryTree lists children from the bottom of the stack to the top, so the last one is
        // uppermost.
        const Window last = n ? children[n - 1] : 0;
        if (children) XFree(children);
        return last;
    };
    ASSERT_EQ(top(), cover);
    EXPECT_FALSE(PlatFindAndRaiseWindow("Halberin", "Another title"));
    // The title fits, but the class differs within its first 8 characters: "Halbersi" against
    // "Halberin".
    EXPECT_FALSE(PlatFindAndRaiseWindow("Halbersin", "Raw window"));
    // Only the first 8 characters of the class count.
    EXPECT_TRUE(PlatFindAndRaiseWindow("Halberin_Dialog_Class", "Raw window"));
    // Nothing is pumped here, so the request to raise has to reach the server without a message
    // loop on this side.
    EXPECT_TRUE(X11WaitFor([&] { return top() == id; }, [] {}));
    XDestroyWindow(peer.dpy, cover);
}

// The root's work area as another program (the window manager) sets it: used when it lies on the
// screen, else the whole screen.
TEST_F(PlatX11Test, WorkAreaFollowsTheWindowManagersPropertyWhenItFits) {
    const Atom workArea = XInternAtom(peer.dpy, "_NET_WORKAREA", False);
    const Window root = DefaultRootWindow(peer.dpy);
    struct Case {
        std::vector<long> area;
        PlatRect expected;
    };
    // The property holds x, y, width and height, while the expected rectangle holds edges: y 30
    // and height 700 give a bottom of 730. A width of 2048 or an x of -5 leaves the 1024 x 768
    // screen, so the whole screen is expected instead.
    const Case cases[] = {
        {{0, 30, 1024, 700}, {0, 30, 1024, 730}},
        {{0, 30, 1024, 700, 5, 5, 10, 10}, {0, 30, 1024, 730}},  // the first desktop's
        {{0, 0, 2048, 768}, {0, 0, 1024, 768}},                  // beyond the screen
        {{-5, 0, 100, 100}, {0, 0, 1024, 768}},
        {{0, 0, 100}, {0, 0, 1024, 768}},  // too short
    };
    for (const Case& c : cases) {
        // Xlib takes format 32 data as an array of C long, even where a long has 64 bits, which is
        // why the cases store long.
        XChangeProperty(peer.dpy, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.area.data()), static_cast<int>(c.area.size()));
        XSync(peer.dpy, False);
        PlatRect r;
        PlatGetWorkArea(&r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // The property sits on the root window, which outlives this test, so leaving it would change
    // the work area that later tests see. Without it the whole screen counts again.
    XDeleteProperty(peer.dpy, root, workArea);
    XSync(peer.dpy, False);
    PlatRect r;
    PlatGetWorkArea(&r);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
}

TEST_F(PlatX11Test, TitleVisibilityAndThePopUpStyleReachTheScreen) {
    // The two escaped bytes are one letter in UTF-8, and the property must return them unchanged.
    PlatSetWindowTitle(window, "Neuer Titel \xC3\xBC");
    EXPECT_TRUE(X11WaitFor([&] { return peer.Property(id, "_NET_WM_NAME") == "Neuer Titel \xC3\xBC"; }, PumpAll));
    const auto mapState = [&] {
        XWindowAttributes a;
        // -1 equals none of X's map states, so a failed query satisfies neither wait below.
        return XGetWindowAttributes(peer.dpy, id, &a) ? a.map_state : -1;
    };
    PlatShowWindow(window, PLAT_SW_HIDE);
    EXPECT_TRUE(X11WaitFor([&] { return mapState() == IsUnmapped; }, PumpAll));
    PlatShowWindow(window, PLAT_SW_SHOW);
    EXPECT_TRUE(X11WaitFor([&] { return mapState() == IsViewable; }, PumpAll));

    const Atom full = XInternAtom(peer.dpy, "_NET_WM_STATE_FULLSCREEN", False);
    const auto fullScreen = [&] {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        bool found = false;
        // Reads up to 32 atoms. A window without the property gives no data, which counts as not
        // full screen.
        if (XGetWindowProperty(peer.dpy, id, XInternAtom(peer.dpy, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM,
                               &type, &format, &count, &after, &data) == Success && data) {
            // Format 32 items come back as longs, the size of an Atom, so the cast steps through
            // them correctly.
            for (unsigned long i = 0; i < count; ++i) found |= reinterpret_cast<Atom*>(data)[i] == full;
            XFree(data);
        }
        return found;
    };
    // The pop-up style is expected to show up as the full-screen state on the X window, and the
    // overlapped style to remove it again.
    PlatSetWindowStyle(window, PLAT_WS_POPUP_SYSMENU | PLAT_WS_VISIBLE);
    EXPECT_TRUE(X11WaitFor(fullScreen, PumpAll));
    PlatSetWindowStyle(window, PLAT_WS_OVERLAPPEDWINDOW | PLAT_WS_VISIBLE);
    EXPECT_TRUE(X11WaitFor([&] { return !fullScreen(); }, PumpAll));
}

TEST_F(PlatX11Test, TheClipConfinesThePointerUntilCleared) {
    const PlatRect clip = {200, 150, 300, 250};
    ASSERT_TRUE(PlatClipCursor(&clip));
    // Asks the server and not the layer, so the checks see where the pointer really is.
    const auto pointer = [&] {
        Window rootOut, child;
        int x = -1, y = -1, wx, wy;
        unsigned mask;
        XQueryPointer(peer.dpy, DefaultRootWindow(peer.dpy), &rootOut, &child, &x, &y, &wx, &wy, &mask);
        return PlatPoint{x, y};
    };
    // Well outside the clip. The right and bottom edges are exclusive, so the pointer may get no
    // further than (299, 249).
    peer.Move(600, 500);
    PlatPoint p = pointer();
    EXPECT_GE(p.x, clip.left);
    EXPECT_LT(p.x, clip.right);
    EXPECT_GE(p.y, clip.top);
    EXPECT_LT(p.y, clip.bottom);
    PlatRect kept;
    ASSERT_TRUE(PlatGetClipCursor(&kept));
    EXPECT_EQ(kept.right, clip.right);
    ASSERT_TRUE(PlatClipCursor(nullptr));
    PumpAll();
    // The same move as before now has to arrive, which shows that the confinement came from the
    // clip.
    peer.Move(600, 500);
    p = pointer();
    EXPECT_EQ(p.x, 600);
    EXPECT_EQ(p.y, 500);
}

// A window manager's frame: the outer rectangle grows by it and a move places the client inside it.
TEST_F(PlatX11Test, FrameExtentsGrowTheOuterRectangleAndAMoveKeepsTheClientInside) {
    const long extents[4] = {4, 6, 20, 2};  // left, right, top, bottom
    XChangeProperty(peer.dpy, id, XInternAtom(peer.dpy, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    XSync(peer.dpy, False);
    PlatRect outer = {}, client = {};
    ASSERT_TRUE(X11WaitFor(
        [&] {
            PlatGetWindowRect(window, &outer);
            PlatGetClientRect(window, &client);
            // The client rectangle starts at 0, so its right edge is its width. Left 4 and right 6
            // make the outer width 320 + 10 = 330.
            return outer.right - outer.left == client.right + 10;
        },
        PumpAll));
    EXPECT_EQ(outer.bottom - outer.top, client.bottom + 22);
    // The arguments describe the outer rectangle. Less the frame, the client starts at (50 + 4, 40
    // + 20) = (54, 60) and measures 330 - 10 = 320 by 222 - 22 = 200.
    ASSERT_TRUE(PlatMoveWindow(window, 50, 40, 330, 222));
    const auto moved = Messages(PLAT_WM_MOVE);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back().second, PlatMakeParam(54, 60));  // the client's origin
    XWindowAttributes a = {};
    EXPECT_TRUE(X11WaitFor(
        [&] { return XGetWindowAttributes(peer.dpy, id, &a) && a.x == 54 && a.y == 60 && a.width == 320 && a.height == 200; },
        PumpAll))
        << a.x << " " << a.y << " " << a.width << " " << a.height;
    // Nonsense from another program counts as no frame.
    const long bad[4] = {-1, 0, 0, 0};
    XChangeProperty(peer.dpy, id, XInternAtom(peer.dpy, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bad), 4);
    XSync(peer.dpy, False);
    EXPECT_TRUE(X11WaitFor(
        [&] {
            PlatGetWindowRect(window, &outer);
            // With no frame the outer edge falls on the client's own, at 54; the old extents would
            // still give 50.
            return outer.left == 54;
        },
        PumpAll));
}

// The screen's size changing (the root configured) is a display change, once per size.
TEST_F(PlatX11Test, AScreenOfAnotherSizeGivesOneDisplayChange) {
    const auto configureRoot = [&](int width, int height) {
        XEvent ev = {};
        ev.xconfigure.type = ConfigureNotify;
        ev.xconfigure.event = ev.xconfigure.window = DefaultRootWindow(peer.dpy);
        ev.xconfigure.width = width;
        ev.xconfigure.height = height;
        // Reaches clients that selected structure events on the root. The real screen keeps its
        // size; the event alone reports another.
        XSendEvent(peer.dpy, DefaultRootWindow(peer.dpy), False, StructureNotifyMask, &ev);
        XSync(peer.dpy, False);
    };
    configureRoot(1024, 768);  // the same size: nothing
    configureRoot(800, 600);
    configureRoot(800, 600);
    EXPECT_TRUE(X11WaitFor([&] { return !Messages(PLAT_WM_DISPLAYCHANGE).empty(); }, PumpAll));
    // Gives a second message for the repeated size the chance to show up before the count is
    // taken.
    PumpAll();
    const auto changes = Messages(PLAT_WM_DISPLAYCHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].second, PlatMakeParam(800, 600));
    // Going back counts as a change too, because the comparison is with the last reported size and
    // not the one at the start.
    configureRoot(1024, 768);
    EXPECT_TRUE(X11WaitFor([&] { return Messages(PLAT_WM_DISPLAYCHANGE).size() == 2; }, PumpAll));
}

#ifdef QZ_HAVE_XCURSOR
// The window's own cursor is what the screen shows over it, hot spot included; hiding the cursor
// and removing the image give the blank and the default cursor again.
TEST_F(PlatX11Test, TheWindowsCursorImageIsTheScreensCursorOverIt) {
    std::vector<u32> argb(PLAT_CURSOR_EDGE * PLAT_CURSOR_EDGE, 0xFF2040C0u);
    argb[0] = 0;  // a clear corner
    ASSERT_TRUE(PlatSetWindowCursorImage(window, argb.data(), 3, 40));  // the hot spot is cut to the image
    // The server shows a window's cursor while the pointer is over it, so the pointer has to be
    // brought there first.
    peer.Click(id, 50, 50);
    XFixesCursorImage* shown = nullptr;
    const auto read = [&] {
        // The image of the previous poll is freed here, and the latest stays in shown for the
        // checks that follow; the last one is freed at the end of the test.
        if (shown) XFree(shown);
        shown = XFixesGetCursorImage(peer.dpy);
        return shown && shown->width == PLAT_CURSOR_EDGE && shown->height == PLAT_CURSOR_EDGE &&
               (shown->pixels[5] & 0xFFFFFFFFu) == 0xFF2040C0u;
    };
    ASSERT_TRUE(X11WaitFor(read, PumpAll));
    // XFixes returns each pixel in an unsigned long, so the comparison is cut to the low 32 bits.
    EXPECT_EQ(shown->pixels[0] & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(shown->xhot, 3);
    // The requested 40 is cut to the last row of the image.
    EXPECT_EQ(shown->yhot, PLAT_CURSOR_EDGE - 1);
    ASSERT_TRUE(PlatSetWindowCursorImage(window, nullptr, 0, 0));
    EXPECT_TRUE(X11WaitFor([&] { return !read(); }, PumpAll));
    if (shown) XFree(shown);
}
#endif

}  // namespace
