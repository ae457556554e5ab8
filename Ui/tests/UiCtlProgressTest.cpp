// The animated progress bars' shared rules (fade curve, colour fades, strips, the plain bar, pips, the
// status art table) and the thin bar: geometry, colours, the flash spring and steady steps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtl.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

TEST(UiCtlProgressFade, IsASmoothStepOfTheTimeGone) {
    const struct {
        // The curve is 1 - (3x^2 - 2x^3) with x = t / T held to 0..1. For 0.75 of 1 that is 1 -
        // (1.6875 - 0.84375) = 0.15625. Times before the start give 1 and times past the end 0. A
        // duration of 0 gives 1, so it must be caught before the division.
        float t, T, want;
    } cases[] = {
        {0.3f, 0.3f, 0}, {0, 0.3f, 1}, {0.15f, 0.3f, 0.5f}, {0.5f, 1, 0.5f},
        {0.75f, 1, 0.15625f}, {2, 1, 0}, {-1, 1, 1}, {0.1f, 0, 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(UiCtlProgressFade(c.t, c.T), c.want, 1e-6) << c.t << " " << c.T;
}

TEST(UiCtlProgressFadeColor, BytesMoveAlongTheFade) {
    const struct {
        // The fade weighs the second colour: at t = 0 the result is `to`, and at the end of the
        // 0.5 seconds it is `from`. Callers therefore pass the colour being left as `to`. Each
        // byte is handled alone, so rising and falling bytes both meet at 0x7F halfway.
        u32 from, to;
        float t;
        u32 want;
    } cases[] = {
        {0x00000000u, 0xFFFFFFFFu, 0.25f, 0x7F7F7F7Fu},  // halfway: 127.5 floors to 127
        {0x00000000u, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
        {0x12345678u, 0xFF00FF00u, 0.5f, 0x12345678u},
        {0xFF00FF00u, 0x00FF00FFu, 0.25f, 0x7F7F7F7Fu},
    };
    for (const auto& c : cases) EXPECT_EQ(UiCtlProgressFadeColor(c.from, c.to, c.t, 0.5f), c.want) << c.t;
}

TEST(UiCtlProgressStrip, TheHeadLandsOnTheValue) {
    // A 256-texel cell with its head in columns 180 to 186, on a bar 0..300.
    const UiProgressArt art = {nullptr, 0, 0, 1, 1, 256, 16, 180, 186};
    const FrameRect bar = {0, 0, 300, 16};
    // The cell begins 180 units left of the head. At fraction 0 that is -180 and at 0.5 it is 147
    // - 180 = -33, both clipped at the bar's left end. At 1 it is 294 - 180 = 114, which leaves 0
    // to 114 for the stretched column.
    const struct {
        float fraction, headLeft, headRight;
        u32 quads;
    } cases[] = {
        {0, 0, 6, 1},         // the cell starts left of the bar: clipped
        {1, 294, 300, 2},     // the cell starts right of the bar's left end: a stretched column first
        {0.5f, 147, 153, 1},  // round(0 + 0.5 * 294)
    };
    for (const auto& c : cases) {
        const UiProgressStrip s = UiCtlProgressStripAt(bar, c.fraction, art);
        EXPECT_EQ(s.headLeft, c.headLeft) << c.fraction;
        EXPECT_EQ(s.headRight, c.headRight) << c.fraction;
        ASSERT_EQ(s.quadCount, c.quads) << c.fraction;
        // The cell is the last quad; a stretched column, when there is one, comes before it.
        const UiProgressQuad& q = s.quads[s.quadCount - 1];
        EXPECT_GE(q.rect.left, bar.left);
        EXPECT_LE(q.rect.right, bar.right);
        // One texel per unit, with the head's start column on the head's left edge.
        EXPECT_FLOAT_EQ(q.u0 + (c.headLeft - q.rect.left) / 256, 180.0f / 256) << c.fraction;
    }
    const UiProgressStrip full = UiCtlProgressStripAt(bar, 1, art);
    EXPECT_EQ(full.quads[0].rect.left, 0);
    // The two quads share an edge exactly, so there is neither a gap nor an overlap at 114.
    EXPECT_EQ(full.quads[0].rect.right, full.quads[1].rect.left);
    EXPECT_FLOAT_EQ(full.quads[0].u1 - full.quads[0].u0, 1.0f / 256);
}

TEST(UiCtlProgressPips, CellsRunFromOneEndAndStayInside) {
    const FrameRect bar = {0, 0, 100, 20};
    FrameRect out[8];
    // Height 16: 10 wide, 30 apart by default.
    ASSERT_EQ(UiCtlProgressPips(bar, 3, 16, 0, out, 8), 3u);
    EXPECT_EQ(out[0].left, 90);
    EXPECT_EQ(out[0].right, 100);
    EXPECT_EQ(out[2].left, 30);
    EXPECT_EQ(out[0].bottom, 2);
    EXPECT_EQ(out[0].top, 18);
    // A negative count asks for the same number of pips but runs from the left end: 0, 30, 60.
    ASSERT_EQ(UiCtlProgressPips(bar, -3, 16, 0, out, 8), 3u);
    EXPECT_EQ(out[0].left, 0);
    EXPECT_EQ(out[2].left, 60);
    // Past the bar's end none are drawn, however many are asked for.
    EXPECT_EQ(UiCtlProgressPips(bar, 5, 16, 0, out, 8), 4u);
    // INT32_MIN has no positive counterpart in 32 bits, so a plain negation of the count would
    // overflow.
    EXPECT_EQ(UiCtlProgressPips(bar, INT32_MIN, 16, 0, out, 8), 4u);
    // An explicit spacing of 12 replaces the default 30. The eighth pip starts at 90 - 7 * 12 = 6,
    // still inside, and fills the last slot of out.
    EXPECT_EQ(UiCtlProgressPips(bar, 8, 16, 12, out, 8), 8u);
    EXPECT_EQ(UiCtlProgressPips(bar, 0, 16, 0, out, 8), 0u);
}

TEST(UiCtlProgressStatusArt, KindAndSubKindPickTheArt) {
    // One past the last art number, since kind 5 with sub-kind 7 gives 10 + 7 = 17.
    constexpr u32 NONE = 18;
    for (u32 kind = 0; kind < 10; ++kind) {
        // Sub-kind 8 selects the kind's own art. Art 7 is skipped: kinds 0 to 6 keep their number,
        // 7 and 8 give 8 and 9, and kind 9 has none.
        const u32 want = kind < 7 ? kind : kind == 7 ? 8 : kind == 8 ? 9 : NONE;
        EXPECT_EQ(UiCtlProgressStatusArt(kind, 8), want) << kind;
        for (u32 sub = 0; sub < 8; ++sub)
            EXPECT_EQ(UiCtlProgressStatusArt(kind, sub), kind == 5 ? 10 + sub : NONE) << kind << " " << sub;
    }
}

TEST(UiCtlProgressStatusArtDeathTest, KindsOutsideTheTablesAreFailedChecks) {
    // The threadsafe style runs the test program again for each child process, so whatever stands
    // before the EXPECT_EXIT in the test body is executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 10 and 9 are the first values past the ranges of kind and sub-kind. The other argument is
    // valid each time, so only one of them can be the cause.
    EXPECT_EXIT(UiCtlProgressStatusArt(10, 8), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiCtlProgressStatusArt(0, 9), testing::ExitedWithCode(1), "");
}

// Adds a clock under the test's control: TimeStep hands the time-step message to its subscribers
// with a chosen length, so a colour after a given time can be worked out by hand.
class UiCtlProgressTest : public CtlFixture {
protected:
    // Both floats of the record get the same length. The record lives on this stack frame, so it
    // is valid only while the broadcast is being delivered.
    static void TimeStep(float seconds) {
        const float record[2] = {seconds, seconds};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    static u32 ColorOf(HandleRecord* model) { return GrModelGetPart(model, 0)->color; }
    // In this record m[0] is the x scale and m[3] the x offset; the thin bar's checks read a
    // quad's width and left edge from them.
    static const GrMatrixRecord& PlaceOf(HandleRecord* model) { return *GrModelGetTransformRecord(model, 0); }
};

u32 PlainBarProc(const FrameMsg* msg, uptr value, uptr out) {
    // Mask bit 0x10 stands for layer 4, the layer drawn into. Repaints that leave this bit clear
    // must not add the parts again.
    if (msg->code == FRAME_MSG_REPAINTED && (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 0x10))
        UiCtlProgressDrawPlain(msg->frameId, {0, 0, 100, 20}, 0.25f, 4, nullptr);
    return FrameDefaultProc(msg, value, out);
}

TEST_F(UiCtlProgressTest, ThePlainBarIsTwoFlatParts) {
    // The counter runs on across tests, so only its growth can be checked.
    const u32 built = GrGetColorMaterialSeenForTest()->built;
    const u32 f = Make(PlainBarProc, 0, 0, 10, 10, 100, 20);
    EXPECT_EQ(LayerOf(f, 4).Count(), 2u);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->built, built + 2);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->color, 0xFF800080u);  // (128, 0, 128, 255) after the fill
}

TEST_F(UiCtlProgressTest, TheThinBarPlacesItsQuadsAndFlashes) {
    const u32 b = Make(UiCtlProgressThinProc, 0, 0, 100, 100, 200, 3);
    EXPECT_EQ(SizeOf(b, 123), std::make_pair(123.0f, 3 * FrameGetPixelSize()));
    FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 50, 0);
    const u32 red = 0xFFC01020u;
    FrameSendMsg(b, CTL_PROGRESS_SET_COLOR, reinterpret_cast<uptr>(&red), 0);
    // Drops whatever was painted at creation, so that the next step paints with the value and
    // colour just set.
    FrameClearContent(b);
    Step();
    // These model handles are read again after every later change, with no new LayerOf. That works
    // because value, flash and opacity alter the existing models in place.
    Array<HandleRecord*> back = LayerOf(b, 0), fill = LayerOf(b, 1);
    ASSERT_EQ(back.Count(), 1u);
    ASSERT_EQ(fill.Count(), 1u);
    const float px = FrameGetPixelSize();
    EXPECT_FLOAT_EQ(PlaceOf(back[0]).m[0], 200);
    // Half of the inner width, one pixel in from the edges.
    EXPECT_FLOAT_EQ(PlaceOf(fill[0]).m[0], MathRoundToFloat((200 - 2 * px) / 2 / px) * px);
    EXPECT_FLOAT_EQ(PlaceOf(fill[0]).m[3], px);
    EXPECT_EQ(ColorOf(back[0]), 0xFF000000u);
    EXPECT_EQ(ColorOf(fill[0]), red);
    // The value 0 still leaves a sliver.
    FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 0, 0);
    // A thousandth of a pixel and not 0, so the fill keeps its model and a scale that is not zero.
    EXPECT_FLOAT_EQ(PlaceOf(fill[0]).m[0], 0.001f * px);

    FrameSendMsg(b, CTL_PROGRESS_FLASH, 0, 0);
    // A flash starts at 1, where the fill is fully white whatever its own colour.
    EXPECT_EQ(ColorOf(fill[0]), 0xFFFFFFFFu);
    TimeStep(1.0f / 60);
    // Flash 0.997875, velocity -0.249469: red 192 + 63 * 0.997875 rounds to 255, blue 32 + 223 * it to 255.
    const u32 c = ColorOf(fill[0]);
    EXPECT_EQ(c >> 24, 0xFFu);
    // Green is the channel that shows the step: 16 + 239 * 0.997875 = 254.49 rounds to 254, while
    // red and blue still round to 255 as they would at a flash of exactly 1.
    EXPECT_EQ((c >> 8) & 0xFF, static_cast<u32>(MathRound(16 + 239 * 0.997875f)));
    // Ten seconds in all, enough for the flash to drop below what rounding can show, so the exact
    // colour returns.
    for (int i = 0; i < 600; ++i) TimeStep(1.0f / 60);
    EXPECT_EQ(ColorOf(fill[0]), red);

    // Alpha follows the square of the opacity.
    FrameSetOpacity(b, 0.5f);
    Step();
    // 0.5 squared is 0.25, and 0.25 * 255 = 63.75 rounds to 64; a linear rule would give 128.
    EXPECT_EQ(ColorOf(back[0]) >> 24, static_cast<u32>(MathRound(0.25f * 255)));
    EXPECT_EQ(ColorOf(fill[0]) >> 24, static_cast<u32>(MathRound(0.25f * 255)));
}

// A step updates flash and velocity in place, and the next one needs both. Dropping the velocity
// between steps would start each of them from rest and slow the fade.
TEST(UiCtlProgressSpring, SettlesWithoutOvershoot) {
    float flash = 1, velocity = 0;
    UiCtlProgressSpringStep(&flash, &velocity, 1.0f / 60, 0.5f);
    // Within the tolerance this is (1 + x) * exp(-x) with x = 4 * (1/60), where the rate 4 is 2 /
    // 0.5: critical damping from rest.
    EXPECT_NEAR(flash, 0.997875, 1e-6);
    EXPECT_NEAR(velocity, -0.249469, 1e-6);
    // Critically damped: it falls toward 0 and never crosses it.
    for (int i = 0; i < 600; ++i) {
        UiCtlProgressSpringStep(&flash, &velocity, 1.0f / 60, 0.5f);
        ASSERT_GE(flash, 0) << i;
    }
    EXPECT_LT(flash, 1e-3);
    // A long stall lands near the target at once.
    flash = 1, velocity = 0;
    // A step of 100 seconds is far longer than the 0.5 second spring. A plain Euler step would
    // throw the value far past 0 here.
    UiCtlProgressSpringStep(&flash, &velocity, 100, 0.5f);
    EXPECT_LT(std::fabs(flash), 1e-3);
}

TEST_F(UiCtlProgressTest, StepsChangeColoursOnly) {
    std::vector<u32> bars;
    for (int i = 0; i < 4; ++i) bars.push_back(Make(UiCtlProgressThinProc, 0, 0, 100, 100 + 10 * i, 200, 3));
    for (u32 b : bars) {
        FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 30, 0);
        FrameSendMsg(b, CTL_PROGRESS_FLASH, 0, 0);
    }
    // Painting builds models, so this step has to come before the counts are taken; otherwise its
    // models would be charged to the time steps.
    Step();
    const u32 models = GrModelGetLiveCountForTest();
    const u32 geosets = GrGeosetGetLiveCountForTest();
    const u32 materials = GrGetColorMaterialSeenForTest()->built;
    // The flash is still running in all four bars during these steps, so each of them has colours
    // to change.
    for (int i = 0; i < 10; ++i) TimeStep(1.0f / 60);
    EXPECT_EQ(GrModelGetLiveCountForTest(), models);
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), geosets);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->built, materials);
}

// The label bar: its animations run on time steps the test gives; the frame loop's own steps are kept
// away while it paints.
using UiCtlProgressDeathTest = UiCtlProgressTest;

// Time moves only through TimeStep here. Paint keeps the frame loop's step from reaching the bar,
// and MaterialOf tells which art a layer shows by comparing material pointers.
class UiCtlProgressLabelTest : public UiCtlProgressTest {
protected:
    u32 Bar() {
        const u32 b = Make(UiCtlProgressProc, 0, 0, 100, 100, 300, 24);
        FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 50, 0);
        Paint(b);
        return b;
    }
    void Paint(u32 b) {
        // The bar must be unsubscribed before Step, or the loop's own time step would advance its
        // fades by an unknown amount. It is subscribed again afterwards, because TimeStep could
        // not reach it otherwise.
        FrameUnsubscribe(b, FRAME_MSG_TIME_STEP);
        Step();
        FrameSubscribe(b, FRAME_MSG_TIME_STEP);
    }
    static HandleObject* MaterialOf(u32 b, u32 layer) {
        Array<HandleRecord*> models = LayerOf(b, layer);
        // Null stands for an empty layer, so callers check for it before they compare two
        // materials.
        return models.IsEmpty() ? nullptr : GrModelGetPart(models[0], 0)->material;
    }
    static u32 AlphaOf(u32 b, u32 layer) {
        Array<HandleRecord*> models = LayerOf(b, layer);
        // An empty layer gives 0xFFFFFFFF, which no 8-bit alpha can equal, so a missing model
        // cannot pass for one that is transparent or opaque.
        return models.IsEmpty() ? 0xFFFFFFFFu : ColorOf(models[0]) >> 24;
    }
};

TEST(UiCtlProgressGlowLevel, RisesThenFalls) {
    const struct {
        float clock, want;
    } cases[] = {{0, 0}, {0.1f, 0.5f}, {0.2f, 1}, {0.7f, 0.5f}, {1.2f, 0}};
    for (const auto& c : cases) EXPECT_NEAR(UiCtlProgressGlowLevel(c.clock), c.want, 1e-6) << c.clock;
}

TEST_F(UiCtlProgressLabelTest, AGlowPulsesOnLayer9AndGoes) {
    const u32 b = Bar();
    EXPECT_EQ(LayerOf(b, 9).Count(), 0u);
    FrameSendMsg(b, CTL_PROGRESS_GLOW, 0, 0);
    Paint(b);
    ASSERT_EQ(LayerOf(b, 9).Count(), 1u);
    // The model is already there at clock 0 with alpha 0; the steps that follow only raise its
    // alpha.
    EXPECT_EQ(AlphaOf(b, 9), 0u);
    const struct {
        float step;
        u32 alpha;
    } steps[] = {{0.1f, 128}, {0.1f, 255}, {0.5f, 128}};
    for (const auto& s : steps) {
        TimeStep(s.step);
        EXPECT_EQ(AlphaOf(b, 9), s.alpha) << s.step;
    }
    // This brings the clock to 1.2, the end of the glow. The model is removed by a repaint, so
    // Paint comes before the count.
    TimeStep(0.5f);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 9).Count(), 0u);
    // The frame art stays.
    EXPECT_EQ(LayerOf(b, 8).Count(), 1u);
}

TEST_F(UiCtlProgressLabelTest, ASecondSwitchRestartsTheGhostWithTheFillShownBefore) {
    const u32 b = Bar();
    FrameSendMsg(b, CTL_PROGRESS_SET_VARIANT, 1, 0);
    Paint(b);
    // Layer 4 holds the current fill and layer 5 the ghost, the fill that is fading out.
    // Remembering this material lets the test recognise it when it moves to layer 5.
    HandleObject* first = MaterialOf(b, 4);
    ASSERT_NE(first, nullptr);
    // Leaves the first fade 0.2 seconds into its 0.3. Had the second switch not restarted the
    // clock, the next 0.15 would have ended the ghost instead of giving half alpha.
    TimeStep(0.2f);
    FrameSendMsg(b, CTL_PROGRESS_SET_VARIANT, 2, 0);
    Paint(b);
    EXPECT_NE(MaterialOf(b, 4), first);
    EXPECT_EQ(MaterialOf(b, 5), first);
    // The ghost starts opaque again, now with variant 1's fill, since that was the one on show.
    EXPECT_EQ(AlphaOf(b, 5), 255u);
    TimeStep(0.15f);
    EXPECT_EQ(AlphaOf(b, 5), 128u);
    TimeStep(0.15f);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 5).Count(), 0u);
    // To or from no fill: no ghost.
    for (u32 variant : {4u, 3u}) {
        FrameSendMsg(b, CTL_PROGRESS_SET_VARIANT, variant, 0);
        Paint(b);
        EXPECT_EQ(LayerOf(b, 5).Count(), 0u) << variant;
        EXPECT_EQ(LayerOf(b, 4).Count(), variant == 4 ? 0u : 1u) << variant;
    }
}

TEST_F(UiCtlProgressLabelTest, StepsChangeAlphasOnly) {
    const u32 b = Bar();
    FrameSendMsg(b, CTL_PROGRESS_SET_VARIANT, 1, 0);
    FrameSendMsg(b, CTL_PROGRESS_GLOW + 1, 0, 0);
    Paint(b);
    const u32 models = GrModelGetLiveCountForTest();
    const u32 geosets = GrGeosetGetLiveCountForTest();
    // Ten steps make 0.1 seconds, a third of the ghost's 0.3, so the fade is still running when
    // the counts are compared.
    for (int i = 0; i < 10; ++i) TimeStep(0.01f);
    EXPECT_EQ(GrModelGetLiveCountForTest(), models);
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), geosets);
}

TEST_F(UiCtlProgressLabelTest, AFillOfOneLineAndTwoWithinInsets) {
    const u32 b = Bar();
    EXPECT_EQ(LayerOf(b, 4).Count(), 1u);
    EXPECT_EQ(LayerOf(b, 5).Count(), 1u);  // a new bar's ghost of the same fill
    // Insets 2 above and below.
    EXPECT_EQ(SizeOf(b, 77), std::make_pair(77.0f, LINE + 2 + 4));
}

// The same bar set-up and clock as the label tests, but with the mission procedure, whose fill,
// background, pips and frame art are on layers 4, 5, 6 and 8.
class UiCtlProgressMissionTest : public UiCtlProgressLabelTest {
protected:
    u32 Mission() {
        const u32 b = Make(UiCtlProgressMissionProc, 0, 0, 100, 100, 300, 24);
        FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 50, 0);
        Paint(b);
        return b;
    }
};

TEST_F(UiCtlProgressMissionTest, ATintCrossFadesOverHalfASecond) {
    const u32 b = Mission();
    ASSERT_EQ(LayerOf(b, 4).Count(), 1u);
    ASSERT_EQ(LayerOf(b, 8).Count(), 1u);
    EXPECT_EQ(ColorOf(LayerOf(b, 4)[0]), 0xFFFFFFFFu);
    const u32 black = 0xFF000000u, white = 0xFFFFFFFFu;
    // The colour is passed by address, so the local has to outlive the send.
    FrameSendMsg(b, CTL_PROGRESS_SET_FILL_COLOR, reinterpret_cast<uptr>(&black), 0);
    TimeStep(0.5f);
    EXPECT_EQ(ColorOf(LayerOf(b, 4)[0]), black);
    FrameSendMsg(b, CTL_PROGRESS_SET_FILL_COLOR, reinterpret_cast<uptr>(&white), 0);
    // Sending a new tint changes nothing by itself: the fade begins at the colour on show, and
    // only time steps move it.
    EXPECT_EQ(ColorOf(LayerOf(b, 4)[0]), black);
    TimeStep(0.25f);
    // Halfway between black and white is 127.5, floored to 0x7F as in UiCtlProgressFadeColor.
    // Alpha is 0xFF at both ends and stays there.
    EXPECT_EQ(ColorOf(LayerOf(b, 4)[0]), 0xFF7F7F7Fu);
    TimeStep(0.25f);
    EXPECT_EQ(ColorOf(LayerOf(b, 4)[0]), white);
    // The frame fades on its own.
    FrameSendMsg(b, CTL_PROGRESS_SET_FRAME_COLOR, reinterpret_cast<uptr>(&black), 0);
    // Fill and frame keep separate fades: these 0.5 seconds take the frame to black while the fill
    // stays white.
    TimeStep(0.5f);
    EXPECT_EQ(ColorOf(LayerOf(b, 8)[0]), black);
    EXPECT_EQ(ColorOf(LayerOf(b, 4)[0]), white);
}

TEST_F(UiCtlProgressMissionTest, StripsUseTheirOwnStageAndTextureWords) {
    const u32 b = Mission();
    // The fill (4) and the background (5) each draw a whole texture through one shared material.
    for (u32 layer : {4u, 5u}) {
        SCOPED_TRACE(layer);
        HandleObject* m = MaterialOf(b, layer);
        ASSERT_NE(m, nullptr);
        const GrLeastMaterialView v = GrLeastGetMaterialObject(m);
        EXPECT_EQ(v.textures, 1u);
        EXPECT_EQ(v.blendOp, 7u);
        EXPECT_EQ(v.blendParam, 410u);
        EXPECT_EQ(v.flags, 0x3E0u);
        ASSERT_NE(v.texture0, nullptr);
        // Only the low seven bits of the texture's flags are compared; higher bits may differ
        // without failing the test.
        EXPECT_EQ(static_cast<CIGrTexture*>(v.texture0)->data->GetFlags() & 0x7F, 48u);
        const std::vector<float> uv = GrLeastGetModel(LayerOf(b, layer)[0]).vertices;
        // The list holds five floats per vertex and the texture pair starts at the fourth. The
        // loop reads the first of the pair, so it is u that must stay within 0..1.
        for (size_t i = 3; i + 1 < uv.size(); i += 5) {
            EXPECT_GE(uv[i], 0.0f);
            EXPECT_LE(uv[i], 1.0f);
        }
    }
    const u32 other = Mission();
    // The same pointer from a second bar shows that the material is shared between bars and not
    // only between the parts of one.
    EXPECT_EQ(MaterialOf(other, 4), MaterialOf(b, 4));
}

// Where a model's vertices land once placed by its transform: {left, bottom, right, top}.
FrameRect PlacedBox(HandleRecord* model) {
    const GrLeastModelView v = GrLeastGetModel(model);
    const GrMatrixRecord& t = *GrModelGetTransformRecord(model, 0);
    // Starts inside out so that the first vertex sets all four sides. A model without vertices
    // would return this inverted box.
    FrameRect box = {1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i + 4 < v.vertices.size(); i += 5) {
        const float x = t.m[0] * v.vertices[i] + t.m[1] * v.vertices[i + 1] + t.m[3];
        const float y = t.m[4] * v.vertices[i] + t.m[5] * v.vertices[i + 1] + t.m[7];
        box = {std::min(box.left, x), std::min(box.bottom, y), std::max(box.right, x), std::max(box.top, y)};
    }
    return box;
}

TEST_F(UiCtlProgressMissionTest, AnUprightBarStandsItsFrameAndPipsUpWithItsStrips) {
    // Taller than wide, 24 by 300, is what makes the bar upright; no style is passed for it.
    const u32 b = Make(UiCtlProgressMissionProc, 0, 0, 100, 100, 24, 300);
    FrameSendMsg(b, CTL_PROGRESS_SET_MAX, 10, 0);
    // Value and maximum are both 10, so the fill covers the whole bar. The frame can be measured
    // against the fill only then.
    FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 10, 0);
    FrameSendMsg(b, CTL_PROGRESS_SET_PIPS, 3, 0);
    Paint(b);
    ASSERT_EQ(LayerOf(b, 4).Count(), 1u);
    ASSERT_EQ(LayerOf(b, 8).Count(), 1u);
    ASSERT_EQ(LayerOf(b, 6).Count(), 3u);
    const FrameRect fill = PlacedBox(LayerOf(b, 4)[0]);
    const FrameRect frame = PlacedBox(LayerOf(b, 8)[0]);
    // The frame is the full bar grown by 3 on every side, upright around the full fill.
    EXPECT_NEAR(frame.right - frame.left, fill.right - fill.left + 6, 1e-3);
    EXPECT_NEAR(frame.top - frame.bottom, fill.top - fill.bottom + 6, 1e-3);
    EXPECT_NEAR(frame.left, fill.left - 3, 1e-3);
    EXPECT_NEAR(frame.bottom, fill.bottom - 3, 1e-3);
    for (HandleRecord* pip : LayerOf(b, 6)) {
        const FrameRect p = PlacedBox(pip);
        EXPECT_GE(p.left, fill.left - 1e-3);
        EXPECT_LE(p.right, fill.right + 1e-3);
        EXPECT_GE(p.bottom, fill.bottom - 1e-3);
        EXPECT_LE(p.top, fill.top + 1e-3);
        // A pip's long side lies across the bar, as on a lying bar.
        EXPECT_LT(p.top - p.bottom, p.right - p.left);
    }
}

TEST_F(UiCtlProgressMissionTest, PipsRepaintOnlyOnAChange) {
    const u32 b = Mission();
    EXPECT_EQ(LayerOf(b, 6).Count(), 0u);
    FrameSendMsg(b, CTL_PROGRESS_SET_PIPS, 3, 0);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 6).Count(), 3u);
    // The sign picks the end the pips run from, as in UiCtlProgressPips, so -2 still draws two.
    FrameSendMsg(b, CTL_PROGRESS_SET_PIPS, static_cast<uptr>(-2), 0);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 6).Count(), 2u);
    const u32 models = GrModelGetLiveCountForTest();
    FrameSendMsg(b, CTL_PROGRESS_SET_PIPS, static_cast<uptr>(-2), 0);
    Paint(b);
    // Sending the count the bar already has must leave the number of live models as it was, even
    // after a further Paint.
    EXPECT_EQ(GrModelGetLiveCountForTest(), models);
}

class UiCtlProgressStatusTest : public UiCtlProgressLabelTest {
protected:
    // The style goes in at creation, since the faint and upright label tests need it before the
    // first paint. With none given, art changes fade.
    u32 Status(u32 style = 0) {
        const u32 b = Make(UiCtlProgressStatusProc, 0, style, 100, 100, 300, 24);
        FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 50, 0);
        Paint(b);
        return b;
    }
    // The value is a u32, so -2 travels as 0xFFFFFFFE. Where uptr is wider it arrives without sign
    // extension, unlike the cast in the mission tests, and the bar has to read its low 32 bits as
    // signed.
    static void Set(u32 b, u32 code, u32 v) { FrameSendMsg(b, code, v, 0); }
};

TEST_F(UiCtlProgressStatusTest, AnArtChangeFadesTheOldArtOut) {
    const u32 b = Status();
    // No art: the plain two-part bar.
    EXPECT_EQ(LayerOf(b, 4).Count(), 2u);
    Set(b, CTL_PROGRESS_SET_KIND, 1);
    Paint(b);
    HandleObject* art1 = MaterialOf(b, 4);
    EXPECT_EQ(LayerOf(b, 5).Count(), 0u);  // from none: no fade
    Set(b, CTL_PROGRESS_SET_KIND, 2);
    Paint(b);
    EXPECT_NE(MaterialOf(b, 4), art1);
    // The old art moves to layer 5 with the material it had on layer 4, which is how the test
    // knows that it is the one fading out.
    EXPECT_EQ(MaterialOf(b, 5), art1);
    EXPECT_EQ(AlphaOf(b, 5), 255u);
    TimeStep(0.1f);
    // Half alpha after 0.1 seconds: this fade lasts 0.2, shorter than the label bar's 0.3.
    EXPECT_EQ(AlphaOf(b, 5), 128u);
    TimeStep(0.1f);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 5).Count(), 0u);
    // A second value below the maximum shows art 1 at its own fraction.
    Set(b, CTL_PROGRESS_SET_SECOND, 30);
    Paint(b);
    // Layer 5 has two uses, the art that fades out and the bar of the second value. The fade has
    // to be finished before this check, or either of them could account for the model.
    EXPECT_EQ(MaterialOf(b, 5), art1);
    Set(b, CTL_PROGRESS_SET_SECOND, 100);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 5).Count(), 0u);
}

TEST_F(UiCtlProgressStatusTest, TitleArtsAreTintedCopiesOfOneFile) {
    // A faint bar takes a new art at once, so layer 4 shows the sub-kind just set and no fade has
    // to be run out between rounds.
    const u32 b = Status(UI_PROGRESS_STYLE_FAINT);
    Set(b, CTL_PROGRESS_SET_KIND, 5);
    std::vector<CIGrTextureData*> seen;
    for (u32 sub = 0; sub <= 8; ++sub) {
        SCOPED_TRACE(sub);
        Set(b, CTL_PROGRESS_SET_SUBKIND, sub);
        Paint(b);
        HandleObject* m = MaterialOf(b, 4);
        ASSERT_NE(m, nullptr);
        auto* t = static_cast<CIGrTexture*>(GrLeastGetMaterialObject(m).texture0);
        ASSERT_NE(t, nullptr);
        auto* d = static_cast<CIGrTexture2dData*>(t->data);
        // Each sub-kind must bring texture data not met before. Two tints sharing one record would
        // recolour each other.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), d), 0);
        seen.push_back(d);
        // Sub-kind 8 is the kind's own art, untinted; the others wait to be recoloured once loaded.
        EXPECT_EQ(d->queue.size(), sub == 8 ? 0u : 1u);
    }
}

TEST_F(UiCtlProgressStatusTest, AnUprightBarStandsItsLabelAndPipsUp) {
    const u32 b = Make(UiCtlProgressStatusProc, 0, u32{CTL_PROGRESS_STYLE_PERCENT} | UI_PROGRESS_STYLE_WIDE_LABEL, 100,
                       100, 24, 300);
    Set(b, CTL_PROGRESS_SET_MAX, 10);
    Set(b, CTL_PROGRESS_SET_VALUE, 10);
    // An art is needed for the comparison below: with none the fill is the plain bar of two parts,
    // and layer 4 would not count 1.
    Set(b, CTL_PROGRESS_SET_KIND, 1);
    Set(b, CTL_PROGRESS_SET_PIPS, -2);
    Paint(b);
    ASSERT_EQ(LayerOf(b, 4).Count(), 1u);
    const FrameRect fill = PlacedBox(LayerOf(b, 4)[0]);
    const float centre = (fill.left + fill.right) / 2;
    // The label ("100%") and two pips, each centred across the bar and within its length.
    ASSERT_GE(LayerOf(b, 8).Count(), 3u);
    for (HandleRecord* m : LayerOf(b, 8)) {
        const FrameRect p = PlacedBox(m);
        EXPECT_NEAR((p.left + p.right) / 2, centre, 1.0f);
        EXPECT_GE(p.bottom, fill.bottom - 1e-3);
        EXPECT_LE(p.top, fill.top + 1e-3);
    }
    for (u32 layer : {6u, 8u}) EXPECT_FALSE(LayerOf(b, layer).IsEmpty()) << layer;
    const FrameRect frame = PlacedBox(LayerOf(b, 6)[0]);
    // Grown by 2 on each side, against 3 for the mission bar, and drawn on layer 6 where the
    // mission bar uses 8.
    EXPECT_NEAR(frame.right - frame.left, fill.right - fill.left + 4, 1e-3);
}

TEST_F(UiCtlProgressStatusTest, AFaintBarChangesArtAtOnceAndDrawsAtAlpha60) {
    const u32 b = Status(UI_PROGRESS_STYLE_FAINT);
    Set(b, CTL_PROGRESS_SET_KIND, 1);
    Set(b, CTL_PROGRESS_SET_OVERLAY1, 1);
    Paint(b);
    Set(b, CTL_PROGRESS_SET_KIND, 2);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 5).Count(), 0u);
    // Counting the models keeps the loops below from passing on empty layers: three must have been
    // checked.
    u32 seen = 0;
    for (u32 layer : {4u, 6u, 9u}) {
        for (HandleRecord* m : LayerOf(b, layer)) {
            EXPECT_EQ(ColorOf(m) >> 24, 60u) << layer;
            ++seen;
        }
    }
    EXPECT_EQ(seen, 3u);
}

TEST_F(UiCtlProgressStatusTest, PipsAndOverlaysRepaintOnAChange) {
    const u32 b = Status();
    Set(b, CTL_PROGRESS_SET_PIPS, 3);
    Set(b, CTL_PROGRESS_SET_OVERLAY2, 1);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 8).Count(), 3u);
    EXPECT_EQ(LayerOf(b, 9).Count(), 1u);
    // Turning the overlay off has to cause a repaint as well, since its model would otherwise stay
    // on layer 9.
    Set(b, CTL_PROGRESS_SET_OVERLAY2, 0);
    Paint(b);
    EXPECT_EQ(LayerOf(b, 9).Count(), 0u);
}

TEST_F(UiCtlProgressDeathTest, StatusKindsOutsideTheTablesAreFailedChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 b = Make(UiCtlProgressStatusProc, 0, 0, 100, 100, 300, 24);
    // The failing send runs in a child process, so the bar in this process is untouched and the
    // next check can use it again.
    EXPECT_EXIT(FrameSendMsg(b, CTL_PROGRESS_SET_KIND, 10, 0), testing::ExitedWithCode(1), "");
    // The number in the report tells the kind check from the sub-kind check; the exit code is 1
    // for both.
    EXPECT_NE(ExeTestLastReport().find("UiCtlProgress(751)"), std::string::npos);
    EXPECT_EXIT(FrameSendMsg(b, CTL_PROGRESS_SET_SUBKIND, 9, 0), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("UiCtlProgress(752)"), std::string::npos);
}

TEST_F(UiCtlProgressDeathTest, AVariantAbove4IsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 b = Make(UiCtlProgressProc, 0, 0, 100, 100, 300, 24);
    // 4, the variant without a fill, is the highest accepted, which makes 5 the first value out of
    // range.
    EXPECT_EXIT(FrameSendMsg(b, CTL_PROGRESS_SET_VARIANT, 5, 0), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("UiCtlProgress(731)"), std::string::npos);
}

}  // namespace
