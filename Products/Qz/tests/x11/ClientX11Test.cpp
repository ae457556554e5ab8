// The client on a private Xvfb without servers: the splash shows its failure page in a window whose
// text is FreeType's (the same text drawn here by the same code matches the screen), and Enter or
// the close box ends the client with exit code 0.
#include <fcntl.h>
#include <spawn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Os/Platform/Font/PlatFont.h"
#include "Os/tests/x11/X11TestDisplay.h"

extern char** environ;

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<u8> bgr;
    const u8* At(int x, int y) const { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
};

Image Grab(Display* d, unsigned long w) {
    Image out;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return out;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = a.width, out.height = a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.bgr.push_back(static_cast<u8>(p)), out.bgr.push_back(static_cast<u8>(p >> 8));
            out.bgr.push_back(static_cast<u8>(p >> 16));
        }
    XDestroyImage(image);
    return out;
}

// The failure page's first line as the splash draws it: bold, 15-pixel em, white, at (40, 196) of
// the window, over the panel. The same text drawn here by the same font code gives the coverage:
// fully covered pixels must be white on the screen, uncovered ones the panel's darker colours.
// (The panel under the text is blended, so partly covered pixels are not compared.)
bool TitleLineMatches(const Image& screen) {
    constexpr int left = 40, top = 196, right = 472, rows = 15;
    if (screen.width < right || screen.height < top + rows) return false;
    const PlatFontFace* face = PlatFontOpenFace(PLAT_FONT_SANS, -15, true);
    if (!face) return false;
    const int width = right - left;
    std::vector<u8> mine(static_cast<size_t>(width) * rows * 3, 0);
    const PlatFont font{15, true, false, face};
    const PlatRect clip = {0, 0, width, rows};
    const char text[] = "Unable To Connect";
    PlatFontDraw(&font, mine.data(), width, rows, &clip, 0, 0, text, sizeof text - 1, 255, 255, 255);
    int full = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const u8 alpha = mine[(static_cast<size_t>(y) * width + x) * 3];
            const u8* on = screen.At(left + x, top + y);
            if (alpha == 255) {
                ++full;
                if (on[0] != 255 || on[1] != 255 || on[2] != 255) return false;
            } else if (alpha == 0 && on[0] > 200 && on[1] > 200 && on[2] > 200) {
                return false;
            }
        }
    return full > 50;
}

class ClientX11Test : public ::testing::TestWithParam<bool> {};

TEST_P(ClientX11Test, FailurePageInAWindowAndItsAnswerEndsTheClient) {
    if (!X11Available()) GTEST_SKIP() << "no Xvfb";
    const bool byEnter = GetParam();
    OsTestFolder dir("client");
    // A copy of the program in a folder of its own, so its files stay out of the build tree.
    std::filesystem::copy_file(QZ_CLIENT, dir.path + "/Qz.exe");
    std::filesystem::create_directory(dir.path + "/home");
    std::vector<std::string> env = {"DISPLAY=" + X11Server().display, "QZ_VIDEO=x11", "QZ_AUDIO=null",
                                    "QZ_HOME=" + dir.path + "/home", "QZ_CRASH=quiet"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QZ_", 3) && std::strncmp(*e, "DISPLAY=", 8)) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = dir.path + "/Qz.exe";
    char* argv[] = {program.data(), nullptr};
    // Its terminal: the pages' texts go there on a screen too.
    const std::string errPath = dir.path + "/stderr.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);

    X11Peer peer;
    unsigned long id = 0;
    const bool shown = X11WaitFor(
        [&] {
            if (!id) id = X11FindTitle(peer.dpy, "Vantreth");
            return id && TitleLineMatches(Grab(peer.dpy, id));
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, 30000);
    EXPECT_TRUE(shown) << "window " << id;
    if (shown) {
        XClassHint hint;
        ASSERT_TRUE(XGetClassHint(peer.dpy, id, &hint));
        EXPECT_STREQ(hint.res_class, "Halberin_Dialog_Class");
        XFree(hint.res_name), XFree(hint.res_class);
        if (byEnter) {
            peer.Focus(id);
            peer.Key(36, true);
            peer.Key(36, false);
        } else {
            peer.SendClose(id);
        }
    }
    int status = 0;
    const bool ended = X11WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, [] {}, 15000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream errFile(errPath);
    const std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("[Vantreth] Connecting to Halberin"), std::string::npos) << err;
    EXPECT_NE(err.find("[Vantreth] Unable To Connect"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(EnterAndCloseBox, ClientX11Test, ::testing::Values(true, false));

}  // namespace
