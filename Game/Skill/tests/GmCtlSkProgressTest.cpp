// The skill progress control on the headless frame system: its two layouts on either half of the
// screen, the bar's numbers as the messages drive it with time stepped by hand, the glows, and the
// bar-only style.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Skill/GmCtlSkProgress.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"

namespace gm_ctl_skprogress_test {

// What the control told its parent: {code, argument}.
std::vector<std::pair<u32, uptr>> g_spHeard;
// Keeps only notifications whose code lies above FRAME_NOTIFY_CLICKED, so clicks and the codes
// below them never reach g_spHeard. Every message, recorded or not, still goes on to the default
// procedure.
u32 SpParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > FRAME_NOTIFY_CLICKED) g_spHeard.push_back({n->code, n->arg});
    }
    return FrameDefaultProc(msg, value, out);
}

TEST(GmCtlSkProgressLayoutTest, WideAndNarrowOnEitherHalf) {
    constexpr float B = 16;
    // Rectangles are {left, bottom, right, top} with y growing upward, so {0, 20, 40, 60} is an
    // icon at the top of a 40 x 60 control. tipY is measured from the icon's bottom: to the bar's
    // top when beyond (76 - 20 = 56 in the narrow case), otherwise to the bar's bottom (4 - 20 =
    // -16).
    struct Case {
        float w, h;
        bool beyond;
        FrameRect image, bar;
        u32 tip;
        float tipY;
    } cases[] = {
        // 200 x 40: wide, the bar 160 wide at x 40, centred.
        {200, 40, false, {0, 0, 40, 40}, {40, 12, 200, 28}, 10, 12},
        {200, 40, true, {0, 0, 40, 40}, {40, 12, 200, 28}, 3, 12 + B},
        // A bar taller than the control is cut to its height.
        {200, 10, false, {0, 0, 10, 10}, {10, 0, 200, 10}, 10, 0},
        // 40 x 60: narrow; past the far edge when beyond, else under the icon.
        {40, 60, true, {0, 20, 40, 60}, {0, 60, 40, 60 + B}, 3, 40 + B},
        {40, 60, false, {0, 20, 40, 60}, {0, 60 - 40 - B, 40, 60 - 40}, 10, 4 - 20},
        // 1.2 exactly is wide.
        {48, 40, false, {0, 0, 40, 40}, {40, 12, 48, 28}, 10, 12},
    };
    for (const Case& c : cases) {
        const GmCtlSkProgressPlace p = GmCtlSkProgressLayout(c.w, c.h, B, c.beyond);
        // In a failure message the trailing index tells the rectangles apart: 0 is the icon, 1 the
        // bar.
        const FrameRect* got[2] = {&p.image, &p.bar};
        const FrameRect* want[2] = {&c.image, &c.bar};
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(got[i]->left, want[i]->left) << c.w << "x" << c.h << " " << i;
            EXPECT_FLOAT_EQ(got[i]->bottom, want[i]->bottom) << c.w << "x" << c.h << " " << i;
            EXPECT_FLOAT_EQ(got[i]->right, want[i]->right) << c.w << "x" << c.h << " " << i;
            EXPECT_FLOAT_EQ(got[i]->top, want[i]->top) << c.w << "x" << c.h << " " << i;
        }
        EXPECT_EQ(p.tipPlacement, c.tip) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(p.tipOffset[0], c.bar.left);
        EXPECT_FLOAT_EQ(p.tipOffset[1], c.tipY) << c.w << "x" << c.h;
    }
}

TEST(GmCtlSkProgressLayoutTest, ActivationTimesBecomeMillisecondsWithinTheDomain) {
    // Seconds become milliseconds rounded up, so 0.0001 s gives 1 and not 0. Negative times and
    // NaN give 0, and anything too large, infinity included, stops at 4194303.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<float, u32> cases[] = {
        {1.25f, 1250}, {0, 0}, {0.0001f, 1}, {-3, 0}, {nan, 0}, {4194.303f, 4194303}, {1e9f, 4194303}, {inf, 4194303},
        {-inf, 0},
    };
    for (const auto& [t, ms] : cases) EXPECT_EQ(GmCtlSkProgressMaximum(t), ms) << t;
}

// Each control is a child of one host frame, whose procedure hears its notifications. Geometry is
// set first and read only after a Step().
class GmCtlSkProgressTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // The list is global and outlives a test, so it has to be emptied before the next control
        // can report.
        g_spHeard.clear();
        host = FrameCreate(parent, 0, 0, SpParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {1280, 1024};
        FrameSetRect(host, pos, size);
        Step();
    }
    void TearDown() override {
        FrameDestroy(host);
        Step();
        // The image cache is shared by the whole module and counts its uses, so the uses left open
        // here are closed one by one until none carries over into the next test.
        CtlFixture::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
    }
    u32 Control(u32 style, float x, float y, float w, float h) {
        const u32 f = FrameCreate(host, style, 5, GmCtlSkProgressProc, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(f, pos, size);
        Step();
        return f;
    }
    // Positions are relative to the parent frame: a bar's left of 0 means the control's left edge,
    // wherever the control lies on the screen.
    static FrameRect RectOf(u32 frame) {
        float pos[2], size[2], parentSize[2];
        u32 flags;
        FrameGetGeometry(frame, pos, size, parentSize, &flags);
        return {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
    }
    // Every frame that follows the time step takes it (each handler of the bar its own).
    static void TimeStep(u32, float seconds) {
        // The broadcast is not aimed at one frame, which is why the frame argument is unused: with
        // two controls alive both bars would advance. The record is on the stack and needs to last
        // only for the delivery.
        const float record[2] = {seconds, seconds};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    // The message carries the address of the seconds, not the number itself.
    static void Start(u32 f, float seconds) { FrameSendMsg(f, CTL_SKPROGRESS_START, reinterpret_cast<uptr>(&seconds), 0); }
    static u32 Bar(u32 f) { return FrameGetChild(f, GM_SKPROGRESS_CHILD_BAR); }
    // Asks the bar for its own height with nothing offered, so that the expected rectangles follow
    // the bar's real size instead of a fixed number.
    static float BarHeight(u32 f) {
        float size[2] = {0, 0};
        const float offered[2] = {0, 0};
        FrameCalcSize(size, Bar(f), offered);
        return size[1];
    }

    u32 host = 0;
};

TEST_F(GmCtlSkProgressTest, NarrowBarGoesPastTheFarEdgeInTheLowerHalfOnly) {
    // y grows upward: a centre below half the screen height sets the flag.
    const u32 low = Control(0, 100, 100, 40, 60);
    // The centres are at 100 + 60 / 2 = 130 and 900 + 60 / 2 = 930, one on each side of the
    // middle.
    const u32 high = Control(0, 100, 900, 40, 60);
    EXPECT_EQ(GmCtlSkProgressStateOf(low).beyond, 1u);
    EXPECT_EQ(GmCtlSkProgressStateOf(high).beyond, 0u);
    const float b = BarHeight(low);
    ASSERT_GT(b, 0);
    const FrameRect lowBar = RectOf(Bar(low)), highBar = RectOf(Bar(high));
    // The control is 60 high, so this bar starts at its top edge and lies wholly outside it. The
    // other one hangs below the icon, whose bottom is at 60 - 40 = 20, and reaches below 0 if b is
    // more than 20.
    EXPECT_FLOAT_EQ(lowBar.bottom, 60);
    EXPECT_FLOAT_EQ(highBar.bottom, 60 - 40 - b);
    for (const FrameRect& r : {lowBar, highBar}) {
        EXPECT_FLOAT_EQ(r.left, 0);
        EXPECT_FLOAT_EQ(r.right, 40);
        EXPECT_FLOAT_EQ(r.top - r.bottom, b);
    }
    const FrameRect image = RectOf(FrameGetChild(low, GM_SKPROGRESS_CHILD_IMAGE));
    EXPECT_FLOAT_EQ(image.bottom, 20);
    EXPECT_FLOAT_EQ(image.top, 60);
    // Moving the control across the middle changes the flag and the layout.
    const float pos[2] = {100, 900};
    // The new y is that of the second control, so the expected bar position is the same as the one
    // checked for it above.
    FrameSetPos(low, pos);
    Step();
    EXPECT_EQ(GmCtlSkProgressStateOf(low).beyond, 0u);
    EXPECT_FLOAT_EQ(RectOf(Bar(low)).bottom, 60 - 40 - b);
}

TEST_F(GmCtlSkProgressTest, WideBarIsCentredBesideTheIcon) {
    const u32 f = Control(0, 100, 900, 200, 40);
    // A bar higher than the control is cut to 40. The formulas below hold in that case too: 20 -
    // 20 = 0 and 20 + 20 = 40.
    const float b = std::fmin(BarHeight(f), 40.0f);
    const FrameRect bar = RectOf(Bar(f));
    EXPECT_FLOAT_EQ(bar.left, 40);
    EXPECT_FLOAT_EQ(bar.right, 200);
    EXPECT_FLOAT_EQ(bar.bottom, 20 - b / 2);
    EXPECT_FLOAT_EQ(bar.top, 20 + b / 2);
}

TEST_F(GmCtlSkProgressTest, StartFillsOverTheActivationAndTellsTheOwnerOnce) {
    const u32 f = Control(0, 100, 900, 200, 40);
    const u32 skill = 1;
    FrameSendMsg(f, CTL_SKPROGRESS_SET_SKILL, skill, 0);
    u32 answer = 0;
    FrameSendMsg(f, CTL_SKPROGRESS_GET_SKILL, 0, reinterpret_cast<uptr>(&answer));
    EXPECT_EQ(answer, skill);
    // The icon shows the skill and carries its tooltip: whole range, no agent.
    const u32 image = FrameGetChild(f, GM_SKPROGRESS_CHILD_IMAGE);
    EXPECT_EQ(GmCtlSkImageStateOf(image).skill, skill);
    // The tooltip's parameter block is stored directly behind its FrameTooltip header, which is
    // why t + 1 is read as the skill parameters.
    const FrameTooltip* t = FrameFromId(image)->input.tooltip;
    ASSERT_TRUE(t);
    EXPECT_EQ(t->proc, GmTipSkillProc);
    const auto* tip = reinterpret_cast<const GmTipSkillParam*>(t + 1);
    EXPECT_EQ(tip->skill, skill);
    EXPECT_EQ(tip->mode, 1u);
    EXPECT_EQ(tip->agent, 0u);
    EXPECT_EQ(t->anchor, 3u);
    // 1.25 s gives a maximum of 1250. The steps of 0.5 and 0.75 s are exact in binary and add up
    // to it, so the values can be compared for equality.
    Start(f, 1.25f);
    const u32 bar = Bar(f);
    EXPECT_EQ(CtlProgressGetMax(bar), 1250u);
    EXPECT_EQ(CtlProgressGetValue(bar), 0u);
    TimeStep(bar, 0.5f);
    EXPECT_EQ(CtlProgressGetValue(bar), 500u);
    TimeStep(bar, 0.75f);
    EXPECT_EQ(CtlProgressGetValue(bar), 1250u);
    // A step after the bar is full must not notify again; the list compared below would then hold
    // two entries.
    TimeStep(bar, 0.5f);
    EXPECT_EQ(g_spHeard, (std::vector<std::pair<u32, uptr>>{{GM_SKPROGRESS_NOTIFY_DONE, 0}}));
}

TEST_F(GmCtlSkProgressTest, InterruptionStopsTheBarAndLightsTwoGlows) {
    const u32 f = Control(0, 100, 900, 200, 40);
    Start(f, 2.0f);
    const u32 bar = Bar(f);
    TimeStep(bar, 0.5f);
    // Stopped at 500 of 2000. Were the bar still running, the next second would take it to 1500.
    FrameSendMsg(f, CTL_SKPROGRESS_INTERRUPT, 0, 0);
    TimeStep(bar, 1.0f);
    EXPECT_EQ(CtlProgressGetValue(bar), 500u);
    EXPECT_EQ(FrameGetChild(f, GM_SKPROGRESS_CHILD_GLOW_COMPLETE), 0u);
    Step();
    const FrameRect image = RectOf(FrameGetChild(f, GM_SKPROGRESS_CHILD_IMAGE));
    // The two glows are the children with ids 2 and 3. They are compared with the icon only after
    // the Step() above has laid them out.
    for (u32 c : {2u, 3u}) {
        const u32 glow = FrameGetChild(f, c);
        ASSERT_TRUE(glow) << c;
        const FrameRect r = RectOf(glow);
        EXPECT_FLOAT_EQ(r.left, image.left);
        EXPECT_FLOAT_EQ(r.top, image.top);
        EXPECT_FLOAT_EQ(r.right, image.right);
    }
    // An interrupted activation never reaches its maximum, so the owner gets no completion
    // notification.
    EXPECT_TRUE(g_spHeard.empty());
}

TEST_F(GmCtlSkProgressTest, InstantUseFillsTheBarAndLightsTheCompletionGlow) {
    const u32 f = Control(0, 100, 900, 200, 40);
    // No time step is needed: maximum and value both become 1, which is a full bar at once.
    FrameSendMsg(f, CTL_SKPROGRESS_INSTANT, 0, 0);
    EXPECT_EQ(CtlProgressGetMax(Bar(f)), 1u);
    EXPECT_EQ(CtlProgressGetValue(Bar(f)), 1u);
    EXPECT_TRUE(FrameGetChild(f, GM_SKPROGRESS_CHILD_GLOW_COMPLETE));
    EXPECT_FALSE(FrameGetChild(f, GM_SKPROGRESS_CHILD_GLOW_FLASH));
}

TEST_F(GmCtlSkProgressTest, GlowsFadeInThenOutAndGo) {
    const u32 f = Control(0, 100, 900, 200, 40);
    FrameSendMsg(f, CTL_SKPROGRESS_COMPLETE, 0, 0);
    const u32 glow = FrameGetChild(f, GM_SKPROGRESS_CHILD_GLOW_COMPLETE);
    ASSERT_TRUE(glow);
    const GmCtlSkSparkParam& p = GmCtlSkProgressGlow(GM_SKPROGRESS_CHILD_GLOW_COMPLETE);
    EXPECT_FLOAT_EQ(p.opacity, 0.8f);
    EXPECT_FLOAT_EQ(p.fadeOut, 1.1f);
    // The glow may still be fading in, so only the upper limit of its opacity can be checked here.
    EXPECT_LE(FrameGetOpacity(glow), 0.8f);
    // The fade-in's timer, then the fade-out, end with the glow destroyed.
    for (u32 i = 0; i < 400 && FrameIsValid(glow); ++i) Step();
    EXPECT_FALSE(FrameIsValid(glow));
    EXPECT_TRUE(FrameIsValid(f));
}

TEST_F(GmCtlSkProgressTest, BarOnlyKeepsTheBarAndItsLabel) {
    const u32 f = Control(GM_SKPROGRESS_STYLE_BAR_ONLY, 100, 900, 200, 40);
    EXPECT_EQ(FrameGetChild(f, GM_SKPROGRESS_CHILD_IMAGE), 0u);
    const u32 skill = 2;
    FrameSendMsg(f, CTL_SKPROGRESS_SET_SKILL, skill, 0);
    EXPECT_EQ(GmCtlSkProgressStateOf(f).skill, skill);
    Start(f, 1.0f);
    EXPECT_EQ(CtlProgressGetMax(Bar(f)), 1000u);
    TimeStep(Bar(f), 0.25f);
    // The first quarter second counted 250; the one after the interruption must add nothing.
    FrameSendMsg(f, CTL_SKPROGRESS_INTERRUPT, 0, 0);
    TimeStep(Bar(f), 0.25f);
    EXPECT_EQ(CtlProgressGetValue(Bar(f)), 250u);
    FrameSendMsg(f, CTL_SKPROGRESS_INSTANT, 0, 0);
    EXPECT_EQ(CtlProgressGetValue(Bar(f)), 1u);
    // Ids 0 to 3 cover the icon and the glows. Interruption and instant use have both been sent by
    // now, so this also shows that neither lights a glow in this style.
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(FrameGetChild(f, c), 0u) << c;
    // The bar fills the control's wide layout from the left edge.
    EXPECT_FLOAT_EQ(RectOf(Bar(f)).left, 40);
}

}  // namespace gm_ctl_skprogress_test
