// Content layers: the first paint, the paint mask, the repaint loop's bound, opacity and fades,
// the caret layer and the modal overlay.
#include <cmath>

#include "Engine/Frame/tests/FrPaintTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

using FrContentTest = FrPaintTest;
using FrContentDeathTest = FrPaintTest;

u32 g_selfInvalidate;

// Clearing layer 0 from within the repaint message makes the frame due for painting again each
// time, which is the endless case that the repaint loop has to cut off.
u32 SelfInvalidatingProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        ++g_selfInvalidate;
        FrameClearContentLayers(msg->frameId, 1);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Paints layer 3 whenever only layer 5 is repainted.
u32 WrongLayerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && reinterpret_cast<const FrameRepaintedMsg*>(value)->mask == 0x20) {
        const FrameRect r = {0, 0, 1, 1};
        FrameAddColorRect(msg->frameId, &r, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, nullptr);
    }
    return FrameDefaultProc(msg, value, out);
}

// The match must start at the beginning of the line and the prefix ends after the word, so frame 2
// does not count the lines of frame 12.
u32 PaintCount(u32 frame) {
    const std::string prefix = std::to_string(frame) + " paint ";
    u32 n = 0;
    for (const std::string& line : FrTestLog()) n += line.rfind(prefix, 0) == 0;
    return n;
}

// An empty layer gives 0xFFFFFFFF, which no alpha from 0 to 255 can equal, so a missing model
// fails a comparison instead of passing as transparent.
u32 Alpha(u32 frame, u32 layer) {
    Array<HandleRecord*> list(4);
    FrContentAppendLayer(FrameFromId(frame), layer, &list);
    return list.IsEmpty() ? 0xFFFFFFFFu : GrLeastGetModel(list[0]).alpha;
}

}  // namespace

TEST_F(FrContentTest, ANewFrameIsPaintedOnceWithAllLayers) {
    const u32 f = Painter(0, 0, 0, 100, 100);
    Run(1);
    EXPECT_EQ(PaintCount(f), 1u);
    // 4294967295 is 0xFFFFFFFF, the mask with every layer bit set, which a frame gets for its
    // first paint.
    EXPECT_NE(std::find(FrTestLog().begin(), FrTestLog().end(), std::to_string(f) + " paint 4294967295"),
              FrTestLog().end());
    for (u32 layer = 0; layer < FRAME_LAYER_COUNT; ++layer) EXPECT_EQ(LayerOf(f, layer).Count(), 1u) << layer;
    Run(1);
    EXPECT_EQ(PaintCount(f), 1u);
    // Bit 5 alone, 1 << 5 = 0x20, is logged as 32: only the cleared layer is asked for again.
    FrameClearContentLayers(f, 0x20);
    Run(1);
    EXPECT_EQ(FrTestLog().back(), std::to_string(f) + " paint 32");
}

TEST_F(FrContentDeathTest, ModelsGoOnlyIntoLayersBeingPainted) {
    ExeTestDeathStyle();
    // Here no repaint message is being handled at all, so even layer 0 must be refused.
    const auto outside = [] {
        const u32 f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        const FrameRect r = {0, 0, 1, 1};
        FrameAddColorRect(f, &r, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr);
    };
    EXPECT_EXIT(outside(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("not being painted"), std::string::npos);
    const auto wrongLayer = [this] {
        const u32 f = FrameCreate(0, 0, 0, WrongLayerProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {10, 10};
        FrameSetRect(f, pos, size);
        // The first step paints with the full mask, which is not 0x20, so WrongLayerProc adds
        // nothing. Only the clearing of layer 5 below brings the mask 0x20, on which it adds a
        // rectangle to layer 3 and fails the check.
        Run(1);
        FrameClearContentLayers(f, 0x20);
        Run(1);
    };
    EXPECT_EXIT(wrongLayer(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("not being painted"), std::string::npos);
}

TEST_F(FrContentTest, AFrameThatInvalidatesItselfInEveryPaintDoesNotHangTheStep) {
    LogCapture log;
    // The counter is a global that outlives a test, so it starts from zero here.
    g_selfInvalidate = 0;
    const u32 f = FrameCreate(0, 0, 0, SelfInvalidatingProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {10, 10};
    FrameSetRect(f, pos, size);
    Run(1);
    EXPECT_EQ(g_selfInvalidate, 2u);  // then it waits for the next step
    EXPECT_NE(log.All().find(u"1 Frame: Cyclical model invalidation detected (layers:1)"), std::u16string::npos);
    // The frame is still invalid from the step before, so this one paints it twice more and the
    // count goes from 2 to 4.
    Run(1);
    EXPECT_EQ(g_selfInvalidate, 4u);
}

TEST_F(FrContentTest, FadesOfZeroDurationJumpAndFlag1DestroysOneStepLater) {
    const u32 f = Painter(0, 0, 0, 10, 10);
    Run(1);
    FrameFade(f, 1, 1.0f, 0.5f, 0);
    // The first update jumps to the end value and leaves the frame alive, so the result can still
    // be read; half opacity is 0.5 x 255 = 127.5, rounded up to 128. Only the next update destroys
    // the frame.
    FrContentUpdate(0.01f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(f), 0.5f);
    EXPECT_EQ(Alpha(f, 0), 128u);
    EXPECT_TRUE(FrameIsValid(f));
    FrContentUpdate(0.01f);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(FrContentTest, SetOpacityDuringAFadeContinuesFromTheNewValue) {
    const u32 f = Painter(0, 0, 0, 10, 10);
    Run(1);
    FrameFade(f, 0, 1.0f, 0.0f, 1.0f);
    FrContentUpdate(0.25f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(f), 0.75f);
    // The fade from 1 to 0 passes 0.5 at half a second, so 0.25 s more ends at 0.25. Had the fade
    // gone on from its old time of 0.25 s, the result would be 0.5.
    FrameSetOpacity(f, 0.5f);
    FrContentUpdate(0.25f);  // resumes at 0.5 s of the fade
    EXPECT_FLOAT_EQ(FrameGetOpacity(f), 0.25f);
}

TEST_F(FrContentTest, TopLevelChildrenKeepTheirOwnOpacity) {
    const u32 parent = Painter(0, 0, 0, 100, 100);
    const u32 plain = Painter(parent, 0, 0, 10, 10);
    const u32 top = Painter(parent, 20, 20, 10, 10, FRAME_STYLE_TOP_LEVEL);
    Run(1);
    // The ordinary child takes on the parent's half opacity and shows alpha 128, while the
    // top-level child stays at 255 although it has the same parent.
    FrameSetOpacity(parent, 0.5f);
    EXPECT_EQ(Alpha(plain, 0), 128u);
    EXPECT_EQ(Alpha(top, 0), 255u);
    EXPECT_FLOAT_EQ(FrContentGetEffectiveOpacity(FrameFromId(top)), 1.0f);
}

TEST_F(FrContentTest, OpacityZeroHidesTheFrameAndRaisingItRepaintsTheSubtree) {
    const u32 parent = Painter(0, 0, 0, 100, 100);
    const u32 child = Painter(parent, 0, 0, 10, 10);
    Run(1);
    EXPECT_TRUE(Drawn(child));
    // Not quite zero, but 0.001 x 255 = 0.255 rounds to alpha 0, and the frame already counts as
    // faded out together with its child.
    FrameSetOpacity(parent, 0.001f);
    EXPECT_TRUE(FrameFromId(parent)->state & FRAME_STATE_FADED);
    EXPECT_FALSE(Drawn(parent));
    EXPECT_FALSE(Drawn(child));
    Run(1);
    // The log is emptied after a step in the faded state, so the counts below hold only paints
    // caused by raising the opacity.
    FrTestLog().clear();
    FrameSetOpacity(parent, 1.0f);
    EXPECT_FALSE(FrameFromId(parent)->state & FRAME_STATE_FADED);
    Run(1);
    EXPECT_EQ(PaintCount(parent), 1u);
    EXPECT_EQ(PaintCount(child), 1u);
    EXPECT_TRUE(Drawn(child));
}

TEST_F(FrContentTest, TheCaretLayerShowsWithTheFocusAndBlinks) {
    const u32 f = Painter(0, 0, 0, 10, 10);
    Run(1);
    // The model is looked up on each call, so the check does not depend on an earlier handle still
    // being the layer's current one.
    const auto visible = [f] { return GrLeastGetModel(LayerOf(f, 7)[0]).visible; };
    EXPECT_FALSE(visible());
    FrameChangeState(FrameFromId(f), FRAME_STATE_FOCUS, 0, 0);
    EXPECT_TRUE(visible());
    // Time since the focus came is 0.3 s, 0.6 s and then 1.11 s, with the caret on, off and on.
    // This fits phases of half a second, whether they are counted from the focus or from the last
    // switch.
    FrContentUpdate(0.3f);
    EXPECT_TRUE(visible());
    FrContentUpdate(0.3f);
    EXPECT_FALSE(visible());
    FrContentUpdate(0.51f);
    EXPECT_TRUE(visible());
    FrameChangeState(FrameFromId(f), 0, FRAME_STATE_FOCUS, 0);
    EXPECT_FALSE(visible());
}

TEST_F(FrContentTest, TheModalOverlayDarkensTo51In025Seconds) {
    const u32 f = Painter(0, 100, 100, 10, 10, FRAME_STYLE_MODAL);
    Run(1);
    Array<HandleRecord*> first(4);
    FrContentAppendLayer(FrameFromId(f), 0, &first);
    ASSERT_EQ(first.Count(), 2u);  // the overlay first
    HandleRecord* overlay = first[0];
    const GrLeastModelView v = GrLeastGetModel(overlay);
    const GrLeastMaterialView m = GrLeastGetMaterialObject(v.material);
    EXPECT_EQ(m.blendOp, 7u);
    EXPECT_EQ(m.blendParam, 18u);
    EXPECT_EQ(m.flags, 0x3E0u);
    EXPECT_EQ(m.sort, 10u);
    const FrTextureFacts t = FrTextureOf(m.texture0);
    EXPECT_EQ(t.width, 4u);
    // The texture is opaque black, so how dark the overlay looks is decided by the model's alpha
    // alone.
    EXPECT_EQ(t.pixels[0], 0xFF000000u);
    // Half of the 0.25 s must still be below 51, which is 0.2 x 255; the second half reaches it
    // exactly, and a further second must not go beyond it.
    FrContentUpdate(0.125f);
    EXPECT_LT(GrLeastGetModel(overlay).alpha, 51u);
    FrContentUpdate(0.125f);
    EXPECT_EQ(GrLeastGetModel(overlay).alpha, 51u);
    FrContentUpdate(1.0f);
    EXPECT_EQ(GrLeastGetModel(overlay).alpha, 51u);
}

TEST_F(FrContentDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const struct {
        void (*fn)(u32 frame);
        const char* report;
    } cases[] = {
        {[](u32 f) { FrameSetOpacity(f, 1.5f); }, "opacity outside 0..1"},
        {[](u32 f) { FrameFade(f, 0, 0, 1, -1); }, "negative fade duration"},
        {[](u32 f) { FrameFade(f, 0, 0, 2, 1); }, "fade values outside 0..1"},
        {[](u32 f) { FrameSetWidth(f, std::nanf("")); }, "not a number"},
        {[](u32 f) { FrameAddModels(f, 0, nullptr, 10); }, "layer above 9"},
        {[](u32 f) { FrameClearContentLayers(f, 0); }, "empty layer mask"},
        {[](u32 f) {
             const FrameRect r = {0, 0, 4, 4};
             // 48 is not a power of two while 16 is, so the width alone sets off the check.
             const float tex[2] = {48, 16}, o[2] = {0, 0};
             FrameAddImage(f, &r, u"a.tga", tex, o, o, 1, 0, 0, nullptr);
         },
         "powers of two"},
        {[](u32 f) {
             const FrameRect r = {0, 0, 4, 4};
             // Both sides are powers of two, so the earlier check passes and only the shape, 16
             // wide and 32 tall, is refused.
             const float tex[2] = {16, 32}, o[2] = {0, 0};
             FrameAddImage(f, &r, u"a.tga", tex, o, o, 1, 0, 0, nullptr);
         },
         "narrower than tall"},
        {[](u32 f) {
             // Left is 4 and right is 0, while bottom and top are in order.
             const FrameRect r = {4, 0, 0, 4};
             FrameAddColorRect(f, &r, 0, 0, 0, nullptr);
         },
         "unordered rectangle"},
    };
    for (const auto& c : cases) {
        // The frame is created inside the checked statement, which runs in a process of its own,
        // so each case starts from a fresh frame and cannot disturb the next.
        EXPECT_EXIT(c.fn(Painter(0, 0, 0, 10, 10)), testing::ExitedWithCode(1), "") << c.report;
        EXPECT_NE(ExeTestLastReport().find(c.report), std::string::npos) << c.report;
    }
}
