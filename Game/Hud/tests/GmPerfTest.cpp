// The performance line: one graph and one timer shared by every perf frame, the line's three numbers
// once a second, and five sound samples per drawn frame.
#include "Engine/Gr/GrDdi.h"
#include "Game/Hud/tests/GmHudTestSupport.h"

namespace {

class GmPerfTest : public GmHudFixture {
protected:
    u32 MakePerf() { return Make(GmPerfProc, 0, 0, 0, 0, 400, 20); }
    void Close(u32 frame) { FrameDestroy(frame); }
    static std::u16string Line(u32 a, u32 b, u32 c) {
        const TextWord* t = TextMakeArgs(1115, TEXT_ARG_NUM1, a, TEXT_ARG_NUM2, b, TEXT_ARG_NUM3, c, TEXT_ARG_END);
        return std::u16string(t);
    }
};

TEST_F(GmPerfTest, TwoFramesShareOneGraphAndOneTimer) {
    EXPECT_EQ(GmPerfGraph(), nullptr);
    g_hud.counters[0] = 120;
    g_hud.counters[1] = 60;
    g_hud.rates[0] = 700;
    g_hud.rates[1] = 0xFFFFFFFFu;
    const u32 first = MakePerf();
    HandleRecord* graph = GmPerfGraph();
    ASSERT_NE(graph, nullptr);
    const u32 second = MakePerf();
    EXPECT_EQ(GmPerfGraph(), graph);
    EXPECT_EQ(GmPerfFrameCount(), 2u);

    const char16_t* name = nullptr;
    u32 series = 0, extra = 9, backEnd = 0;
    const char16_t* const* labels = nullptr;
    const char16_t* const* extras = nullptr;
    const u32* colours = nullptr;
    float range[2] = {-1, -1};
    GR_DDI_CALLBACKS.perfGraphGetData(GrIdObjectFromHandle(GR_ID_PERF_GRAPH, graph)->Id(), &name, &series, &labels,
                                      &colours, range, &extra, &extras, &backEnd);
    EXPECT_EQ(std::u16string(name), u"Sounds");
    ASSERT_EQ(series, 5u);
    EXPECT_EQ(std::u16string(labels[4]), u"Cache Misses");
    EXPECT_EQ(colours[1], 0xFF40FFFFu);
    EXPECT_EQ((std::vector<float>{range[0], range[1]}), (std::vector<float>{0, 100}));

    // One timer, started at once and armed again for each second.
    EXPECT_EQ(g_hud.timerDelays, (std::vector<float>{0}));
    FireTimer();
    EXPECT_EQ(g_hud.timerDelays, (std::vector<float>{0, 1}));
    // The decoded line (the test's string file lacks text 1115: the text module's answer comes here
    // straight to the procedure) is what the frame keeps and draws.
    const FrameTextDecoded decoded = {0, u"120 60 4294967295"};
    const FrameMsg ready{first, FRAME_MSG_TEXT_READY, nullptr, 0, 0, 0};
    GmPerfProc(&ready, reinterpret_cast<uptr>(&decoded), 0);
    EXPECT_EQ(std::u16string(GmPerfLineOf(first, true)), u"120 60 4294967295");
    const std::u16string line = Line(120, 60, 0xFFFFFFFFu);
    EXPECT_EQ(std::u16string(GmPerfLineOf(first, false)), line);
    EXPECT_EQ(std::u16string(GmPerfLineOf(second, false)), line);

    Close(first);
    EXPECT_EQ(GmPerfGraph(), graph);
    EXPECT_EQ(g_hud.timerStops, 0u);
    g_hud.counters[0] = 121;
    FireTimer();
    EXPECT_EQ(std::u16string(GmPerfLineOf(second, false)), Line(121, 60, 0xFFFFFFFFu));

    Close(second);
    EXPECT_EQ(GmPerfGraph(), nullptr);
    EXPECT_EQ(GmPerfFrameCount(), 0u);
    EXPECT_EQ(g_hud.timer, nullptr);
    EXPECT_EQ(g_hud.timerStops, 1u);
}

TEST_F(GmPerfTest, EachDrawnFramePushesFiveSamplesWithMemoryInMebibytes) {
    g_hud.stats[0] = 3;
    g_hud.stats[1] = 2;
    g_hud.stats[2] = 1;
    g_hud.stats[3] = 3u << 20;
    g_hud.stats[4] = 9;
    const u32 perf = MakePerf();
    g_hud.samples.clear();
    Step();
    ASSERT_FALSE(g_hud.samples.empty());
    EXPECT_EQ(g_hud.samples.back(), (std::vector<float>{3, 2, 1, 3, 9}));
    Close(perf);
    g_hud.samples.clear();
    Step();
    EXPECT_TRUE(g_hud.samples.empty());
}

}  // namespace
