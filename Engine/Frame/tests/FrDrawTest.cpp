// The draw list and the draw commands: what is left out, key order, viewports, render callbacks,
// invalid viewports and the reuse of a still interface's commands.
#include "Engine/Frame/tests/FrPaintTestSupport.h"

namespace {

using FrDrawTest = FrPaintTest;

struct Viewport {
    float left, bottom, right, top;
};

std::vector<Viewport> Viewports() {
    std::vector<Viewport> out;
    for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_VIEWPORT))
        out.push_back({r.F32(GR_VIEWPORT_OFS_LEFT), r.F32(GR_VIEWPORT_OFS_TOP), r.F32(GR_VIEWPORT_OFS_RIGHT),
                       r.F32(GR_VIEWPORT_OFS_BOTTOM)});
    return out;
}

// Commands of the cached list as "v<kind> <frame>", "r <frame>" or "m <count>".
std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const FrDrawCommand& c : FrCacheGetCommandsForTest()) out.push_back(std::to_string(c.kind));
    return out;
}

}  // namespace

TEST_F(FrDrawTest, HiddenFramesAndTheirSubtreesAreLeftOut) {
    const u32 hidden = Painter(0, 0, 0, 10, 10);
    const u32 under = Painter(hidden, 0, 0, 5, 5);
    const u32 shown = Painter(0, 20, 20, 10, 10);
    Run(1);
    EXPECT_TRUE(Drawn(under));
    FrameShow(hidden, 0);
    EXPECT_FALSE(Drawn(hidden));
    EXPECT_FALSE(Drawn(under));
    EXPECT_TRUE(Drawn(shown));
    FrameShow(hidden, 1);
    const u32 far = Painter(0, 5000, 5000, 10, 10);  // clipped away: state 0x2
    Run(1);
    EXPECT_TRUE(FrameFromId(far)->state & FRAME_STATE_CLIPPED);
    EXPECT_FALSE(Drawn(far));
}

TEST_F(FrDrawTest, AHiddenInterfaceDropsFramesThatHideWithItButNotTheirChildren) {
    const u32 panel = Painter(0, 0, 0, 10, 10);
    const u32 child = Painter(panel, 0, 0, 5, 5);
    FrameSetHideWithInterface(child, false);
    Run(1);
    FrameShowInterface(false);
    EXPECT_FALSE(FrameIsInterfaceShown());
    EXPECT_FALSE(Drawn(panel));
    EXPECT_TRUE(Drawn(child));
    FrameShowInterface(true);
    EXPECT_TRUE(Drawn(panel));
}

TEST_F(FrDrawTest, KeysOrderLayersSubtreesAndTopLevelFrames) {
    const u32 top = Painter(0, 0, 0, 10, 10, FRAME_STYLE_TOP_LEVEL);
    const u32 a = Painter(0, 0, 0, 10, 10);
    const u32 b = Painter(0, 0, 0, 10, 10);
    const u32 aChild = Painter(a, 0, 0, 5, 5);
    const u32 bChild = Painter(b, 0, 0, 5, 5);
    const u32 c = Painter(0, 0, 0, 10, 10);  // same layer value as a: drawn with it
    FrameSetLayer(a, 1);
    FrameSetLayer(c, 1);
    FrameSetLayer(b, 2);
    Run(1);
    const std::vector<u32> order = DrawOrder();
    const auto at = [&order](u32 f) { return std::find(order.begin(), order.end(), f) - order.begin(); };
    EXPECT_LT(at(a), at(aChild));
    EXPECT_LT(at(c), at(aChild));  // equal keys, tree-walk order
    EXPECT_LT(at(a), at(c));
    EXPECT_LT(at(aChild), at(b));
    EXPECT_LT(at(b), at(bChild));
    EXPECT_EQ(order.back(), top);
}

TEST_F(FrDrawTest, AnOffScreenFrameEmitsNothingAndTheStepEndsWithTheWholeTarget) {
    const u32 parent = Painter(0, 0, 0, 100, 100, FRAME_STYLE_UNIT_MOUSE);
    const u32 child = Painter(parent, 0, 0, 50, 50);
    Run(1);
    const u32 childModel = ModelId(LayerOf(child, 0)[0]);
    // The parent's clip moves off the screen: the child's areas all lie there.
    FrameFromId(parent)->rect.clip = {2000, 2000, 2100, 2100};
    FrameFromId(child)->rect.clip = {2000, 2000, 2100, 2100};
    FrCacheDiscardCommands();
    GrRecordClear();
    FrCacheDraw(0.01f);
    GrDeviceFlush(g_frTestDevice);
    const std::vector<std::vector<u32>> runs = DrawnRuns();
    EXPECT_FALSE(runs.empty());
    for (const auto& run : runs) EXPECT_EQ(std::find(run.begin(), run.end(), childModel), run.end());
    Run(1);  // flushes the device's records
    const std::vector<Viewport> v = Viewports();
    ASSERT_FALSE(v.empty());
    for (const Viewport& one : v) EXPECT_LE(one.right, 1.0f);
    EXPECT_EQ(v.back().left, 0);
    EXPECT_EQ(v.back().bottom, 0);
    EXPECT_EQ(v.back().right, 1);
    EXPECT_EQ(v.back().top, 1);
}

TEST_F(FrDrawTest, AClippingFrameHearsCode43BetweenItsOwnViewportAndItsLayer4Models) {
    g_frPaintLayers = 0x3;  // no layers above 1
    const u32 f = Painter(0, 0, 0, 640, 512, FRAME_STYLE_UNIT_MOUSE);
    Run(1);
    FrTestLog().clear();
    GrRecordClear();
    Run(1);
    EXPECT_NE(std::find(FrTestLog().begin(), FrTestLog().end(), std::to_string(f) + " render"), FrTestLog().end());
    // The frame's commands: its pass-1 viewport, its models, its own viewport, then the callback.
    const std::vector<std::string> c = Commands();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[c.size() - 2], "2");
    EXPECT_EQ(c.back(), "1");
    // The own viewport: the frame's clip area in fractions, y upward.
    const std::vector<Viewport> v = Viewports();
    ASSERT_GE(v.size(), 2u);
    const Viewport own = v[v.size() - 2];
    EXPECT_FLOAT_EQ(own.right, 0.5f);
    EXPECT_FLOAT_EQ(own.top, 0.5f);
}

TEST_F(FrDrawTest, AStillInterfaceReusesItsCommands) {
    const u32 a = Painter(0, 0, 0, 100, 100);
    const u32 b = Painter(0, 0, 0, 100, 100);
    Run(1);
    const u32 builds = FrCacheBuildCountForTest();
    EXPECT_EQ(GrLeastGetModel(LayerOf(a, 0)[0]).locks, 1u);
    GrRecordClear();
    GrPerfResetForTest();
    Run(1);
    Run(1);
    EXPECT_EQ(FrCacheBuildCountForTest(), builds);
    EXPECT_EQ(GrLeastGetModel(LayerOf(b, 9)[0]).locks, 1u);
    // Siblings of one key and viewport: each layer one run of both frames' models.
    EXPECT_EQ(GrPerfGetTotal(0), 20u);  // runs drawn
    EXPECT_EQ(GrPerfGetTotal(8), 40u);  // models in them
    // Each run is one batch of both models of its layer, in layer order; the caret layer's (7) are
    // hidden and give no batch.
    std::vector<std::vector<u32>> expected;
    for (u32 pass = 0; pass < 2; ++pass)
        for (u32 layer = 0; layer < FRAME_LAYER_COUNT; ++layer)
            if (layer != 7) expected.push_back({ModelId(LayerOf(a, layer)[0]), ModelId(LayerOf(b, layer)[0])});
    std::vector<std::vector<u32>> runs = DrawnRuns();
    for (auto& run : runs) std::sort(run.begin(), run.end());
    for (auto& run : expected) std::sort(run.begin(), run.end());
    EXPECT_EQ(runs, expected);
}

TEST_F(FrDrawTest, InvalidViewportsAreLoggedAndSkipped) {
    LogCapture log;
    const u32 f = Painter(0, 1200, 0, 80, 80, FRAME_STYLE_UNIT_MOUSE);
    Run(1);
    // The cached commands outlive a clip area that left the screen.
    FrameFromId(f)->rect.clip = {1300, 0, 1400, 80};
    FrCacheExecute(0.01f);
    GrDeviceFlush(g_frTestDevice);  // the frame ends: the device lets go of the models it drew
    EXPECT_NE(log.All().find(u"FrCache: ignored invalid client viewport rect (1.015625,0.000000,1.000000,0.078125)"),
              std::u16string::npos);
}
