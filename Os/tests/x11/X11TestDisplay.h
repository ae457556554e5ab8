// A private Xvfb for one test program: started before the first test, with DISPLAY and
// QZ_VIDEO=x11 set for the window layer, stopped at the end. No window manager runs, so tests set
// the focus themselves and never rely on decorations. A machine without Xvfb skips the tests.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/OsTestDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

struct X11TestServer {
    pid_t pid = -1;
    std::string display;
    std::string home;
};

X11TestServer& X11Server() {
    static X11TestServer server;
    return server;
}

class X11TestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        X11TestServer& s = X11Server();
        // A child program of a test uses its parent's server.
        const char* inherited = getenv("QZ_X11_CHILD_DISPLAY");
        if (inherited && *inherited) {
            s.display = inherited;
            setenv("DISPLAY", inherited, 1);
            setenv("QZ_VIDEO", "x11", 1);
            PlatConfigReload();
            return;
        }
        s.home = OsTestTempDir("x11home");
        setenv("QZ_HOME", s.home.c_str(), 1);
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        s.pid = pid;
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (number.empty()) {
            TearDown();
            return;
        }
        s.display = ":" + number;
        setenv("DISPLAY", s.display.c_str(), 1);
        setenv("QZ_VIDEO", "x11", 1);
        PlatConfigReload();
    }
    void TearDown() override {
        X11TestServer& s = X11Server();
        if (s.pid > 0) {
            kill(s.pid, SIGTERM);
            waitpid(s.pid, nullptr, 0);
            s.pid = -1;
        }
    }
};

[[maybe_unused]] const ::testing::Environment* const x11TestEnvironment =
    ::testing::AddGlobalTestEnvironment(new X11TestEnvironment);

[[maybe_unused]] bool X11Available() {
    return !X11Server().display.empty() && PlatIsOnScreen();
}

// Runs `step` until `done` answers true or the time is up; true when it did.
[[maybe_unused]] bool X11WaitFor(const std::function<bool()>& done, const std::function<void()>& step,
                                 int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The top-level window with this title (0 when none is mapped).
[[maybe_unused]] unsigned long X11FindTitle(Display* d, const char* title) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::string(name) == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// The test's own connection: a second program on the same display.
struct X11Peer {
    Display* dpy = XOpenDisplay(nullptr);
    ~X11Peer() {
        if (dpy) XCloseDisplay(dpy);
    }
    X11Peer() = default;
    X11Peer(const X11Peer&) = delete;
    X11Peer& operator=(const X11Peer&) = delete;

    std::string Property(Window w, const char* name) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }
    void Key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(dpy, keycode, down, 0);
        XSync(dpy, False);
    }
    void Move(int x, int y) {
        XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, 0);
        XSync(dpy, False);
    }
    void Button(unsigned button, bool down) {
        XTestFakeButtonEvent(dpy, button, down, 0);
        XSync(dpy, False);
    }
    // A left click at a point of a window's client area.
    void Click(Window w, int x, int y) {
        Window child;
        int rx = 0, ry = 0;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        Move(rx, ry);
        Button(1, true);
        Button(1, false);
    }
    // The close box's request, as a window manager sends it.
    void SendClose(Window w) {
        XEvent close = {};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        XSendEvent(dpy, w, False, 0, &close);
        XSync(dpy, False);
    }
    void Focus(Window w) {
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }
};

}  // namespace
