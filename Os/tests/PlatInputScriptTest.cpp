// The input script: its lines become the window messages the client reads, a malformed line ends
// the script there with one log line naming the file and the line, and the steps reach the window
// at their times.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/OsTestDir.h"

namespace {

// badLine receives the number of the malformed line, counted from 1, or 0 when the text is sound.
// Steps read before that line are still returned.
std::vector<PlatScriptStep> PisParse(const std::string& text, u32* badLine) {
    std::vector<PlatScriptStep> steps;
    PlatInputScriptParse(text.data(), u32(text.size()), &steps, badLine);
    return steps;
}

// The key messages that type keys `keys` ({vk, shifted}) at `t`.
std::vector<PlatScriptStep> PisTyped(u32 t, std::initializer_list<std::pair<u32, bool>> keys) {
    std::vector<PlatScriptStep> out;
    auto key = [&](u32 vk, bool down) {
        const u32 scan = PlatMapVirtualKeyUs(vk, PLAT_MAPVK_VK_TO_VSC);
        // The bit shift binds tighter than the conditional, so bit 31, which marks a release in a
        // key message, goes to the key-up parameter alone.
        out.push_back({t, down ? PLAT_WM_KEYDOWN : PLAT_WM_KEYUP, vk,
                       down ? PlatKeyParam(scan, false, false) : PlatKeyParam(scan, false, true) | 1u << 31});
    };
    // Shift is pressed and released around each shifted key: a B becomes Shift down, B down, B up,
    // Shift up. Two shifted characters in a row do not share one press.
    for (const auto& [vk, shifted] : keys) {
        if (shifted) key(PLAT_VK_SHIFT, true);
        key(vk, true);
        key(vk, false);
        if (shifted) key(PLAT_VK_SHIFT, false);
    }
    return out;
}

TEST(PlatInputScript, EachKindBecomesItsMessages) {
    const u32 scanA = PlatMapVirtualKeyUs('A', PLAT_MAPVK_VK_TO_VSC);
    struct Case {
        const char* line;
        std::vector<PlatScriptStep> steps;
    };
    // On the US layout "@" is Shift with 2, and "." is key 0xBE. U+00E9 has no key there and comes
    // as a character message; U+1F600 does not fit one UTF-16 unit and comes as two, 0xD83D and
    // 0xDE00. A button going down carries its own flag (1 for left, 0x10 for middle), and going up
    // carries 0. The wheel's turn stands in the high half of the first parameter.
    const Case cases[] = {
        {"10 key 0x41",
         {{10, PLAT_WM_KEYDOWN, 'A', PlatKeyParam(scanA, false, false)},
          {10, PLAT_WM_KEYUP, 'A', PlatKeyParam(scanA, false, true) | 1u << 31}}},
        // Characters with a key are typed with it; the window's key translation makes them.
        {"20 char a B", PisTyped(20, {{'A', false}, {' ', false}, {'B', true}})},
        {"22 char @.", PisTyped(22, {{'2', true}, {0xBE, false}})},
        {"21 char \xC3\xA9\xF0\x9F\x98\x80",
         {{21, PLAT_WM_CHAR, 0xE9, 1}, {21, PLAT_WM_CHAR, 0xD83D, 1}, {21, PLAT_WM_CHAR, 0xDE00, 1}}},
        {"30 down left 5 6", {{30, PLAT_WM_LBUTTONDOWN, 1, PlatMakeParam(5, 6)}}},
        {"31 up right 5 6", {{31, PLAT_WM_RBUTTONUP, 0, PlatMakeParam(5, 6)}}},
        {"32 down middle -1 7", {{32, PLAT_WM_MBUTTONDOWN, 0x10, PlatMakeParam(-1, 7)}}},
        {"40 move 100 200", {{40, PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(100, 200)}}},
        {"50 wheel -120 3 4", {{50, PLAT_WM_MOUSEWHEEL, PlatMakeParam(0, -120), PlatMakeParam(3, 4)}}},
        {"  # a comment", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starting at 99 shows that the parser itself writes the 0 for a sound line.
        u32 bad = 99;
        EXPECT_EQ(PisParse(c.line, &bad), c.steps);
        EXPECT_EQ(bad, 0u);
    }
}

TEST(PlatInputScript, AMalformedLineEndsTheScriptThere) {
    // Key codes run from 1 to 255, so 0 and 256 stand just outside. The coordinate 99999 does not
    // fit in 16 bits, and the byte FF can never occur in UTF-8. Too few and too many words are
    // both refused.
    const char* malformed[] = {"x key 13",         "10 press 13",     "10 key",       "10 key 0",
                               "10 key 256",       "10 key 13 14",    "10 char",      "10 down left 1",
                               "10 down side 1 2", "10 move 1 99999", "10 wheel 1 2", "-5 key 13",
                               "10 char \xFF",     "10 move 1 2 3",   "10 hold 87",   "10 hold 87 -1",
                               "10 hold 0 5",      "10 hold 87 5 6"};
    for (const char* line : malformed) {
        SCOPED_TRACE(line);
        u32 bad = 0;
        const std::vector<PlatScriptStep> steps =
            PisParse(std::string("1 move 1 1\n\n") + line + "\n3 move 2 2\n", &bad);
        EXPECT_EQ(bad, 3u);
        ASSERT_EQ(steps.size(), 1u);  // what came before the bad line stays
    }
}

// A held key goes down at its time and up its hold later; the steps run in time order, so lines
// written after the hold come between.
TEST(PlatInputScript, AHeldKeyIsReleasedAfterItsHoldInTimeOrder) {
    u32 bad = 0;
    // The hold ends at 100 + 3000 = 3100, the very time of the last line. Its release still comes
    // before that key goes down, so steps with equal times keep the order of the script.
    const std::vector<PlatScriptStep> steps = PisParse("100 hold 87 3000\n200 move 4 5\n3100 key 0x41\n", &bad);
    EXPECT_EQ(bad, 0u);
    const u32 scanW = PlatMapVirtualKeyUs(87, PLAT_MAPVK_VK_TO_VSC);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0], (PlatScriptStep{100, PLAT_WM_KEYDOWN, 87, PlatKeyParam(scanW, false, false)}));
    EXPECT_EQ(steps[1], (PlatScriptStep{200, PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(4, 5)}));
    EXPECT_EQ(steps[2], (PlatScriptStep{3100, PLAT_WM_KEYUP, 87, PlatKeyParam(scanW, false, true) | 1u << 31}));
    EXPECT_EQ(steps[3].message, u32(PLAT_WM_KEYDOWN));
    EXPECT_EQ(steps[3].first, 0x41u);
    EXPECT_EQ(steps[4].message, u32(PLAT_WM_KEYUP));
}

// The log listener is a plain function without a context argument, so what it hears has to go to a
// global.
std::vector<std::string> g_pisLog;

void PisListen(int level, const char16_t* text) {
    std::string s;
    // Each UTF-16 unit is cut to one byte, which keeps ASCII text intact and is enough for the
    // phrases searched for here.
    for (; *text; ++text) s.push_back(char(*text));
    // Other parts of the program may log too, so only level 1 lines about the input script are
    // kept; the test can then expect exactly one.
    if (level == 1 && s.find("Input script") != std::string::npos) g_pisLog.push_back(s);
}

TEST(PlatInputScript, StepsReachTheWindowAtTheirTimesAndABadLineIsLoggedOnce) {
    OsTestFolder folder("pis");
    const std::string path = folder.path + "/input.txt";
    // The accented letter has no key and arrives as one message, where a plain letter would bring
    // a key down and a key up. The fourth line is malformed, which leaves three messages to wait
    // for and the fifth line without effect.
    std::ofstream(path) << "0 char \xC3\xA9\n60 down left 10 20\n60 up left 10 20\n70 jump\n80 char x\n";
    g_pisLog.clear();
    // The script is read and the bad line logged inside PlatInputScriptRun, so the listener has to
    // be in place before that call.
    LogAddListener(PisListen);
    // The window procedure is a lambda without captures, which can reach this only because it is
    // static. A static also keeps its content when the test is repeated, hence the clearing.
    static std::vector<u32> seen;
    seen.clear();
    PlatWindow* window = PlatCreateWindow(
        [](PlatWindow*, u32 message, u32, u32) -> u32 {
            seen.push_back(message);
            return 0;
        },
        nullptr, 0, 0, 100, 100);
    // Taken before the script starts, so a measured time can only be longer than the script's own;
    // the check for at least 60 ms depends on that.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PlatInputScriptRun(window, path.c_str()));
    ASSERT_EQ(g_pisLog.size(), 1u);
    EXPECT_NE(g_pisLog[0].find(path), std::string::npos);
    EXPECT_NE(g_pisLog[0].find("line 4"), std::string::npos);
    PlatMsg m;
    std::vector<std::pair<u32, long long>> arrivals;
    // The ten seconds only keep a lost message from hanging the test; normally the third arrival
    // ends the loop.
    while (arrivals.size() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        if (!PlatPeekMessage(&m, true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        arrivals.push_back({m.message, ms.count()});
    }
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_EQ(arrivals[0].first, u32(PLAT_WM_CHAR));
    EXPECT_EQ(arrivals[1].first, u32(PLAT_WM_LBUTTONDOWN));
    EXPECT_EQ(arrivals[2].first, u32(PLAT_WM_LBUTTONUP));
    // Only the lower bound is checked, since a busy machine may deliver late but a step must not
    // come early.
    EXPECT_GE(arrivals[1].second, 60);
    // Nothing after the malformed line comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(PlatPeekMessage(&m, true));
    PlatDestroyWindow(window);
    LogRemoveListener(PisListen);
    EXPECT_FALSE(PlatInputScriptRun(window, (folder.path + "/missing.txt").c_str()));
}

}  // namespace
