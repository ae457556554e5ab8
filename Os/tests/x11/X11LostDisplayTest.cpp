// A display that goes away under the client: the windows get the close message, nothing fails.
#include <signal.h>
#include <sys/wait.h>

#include "Os/OsWindow.h"
#include "Os/tests/x11/X11TestDisplay.h"

namespace {

struct LostWindow : OsWindow {
    u32 paints = 0;
    void Draw(u8*, u32) override { ++paints; }
};

TEST(X11LostDisplayTest, LostDisplayClosesTheWindowsWithoutAFault) {
    if (!X11Available()) GTEST_SKIP() << "no Xvfb";
    LostWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "Going away", 100, 60, true));
    ASSERT_TRUE(X11WaitFor([&] { return w.paints > 0; }, [] { OsWindowPumpMessage(false); }));
    X11TestServer& s = X11Server();
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    s.pid = -1;
    EXPECT_TRUE(X11WaitFor([&] { return OsWindowGetHandle(&w) == nullptr; }, [] { OsWindowPumpMessage(true); }));
    // Everything after works as offscreen.
    OsWindowRedraw(&w);
    EXPECT_EQ(PlatGetAsyncKeyState('A'), 0);
    OsWindowDestroy(&w);
}

}  // namespace
