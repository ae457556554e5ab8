// The effect floater on the headless frame system, time stepped by hand; the effect monitor's grid,
// anchors, sort groups and blink schedule; the upkeep tip's layout handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrBuild.h"
#include "Game/Skill/GmEffect.h"
#include "Game/Skill/GmEffectFloater.h"
#include "Game/Skill/GmEffectInternal.h"
#include "Game/Skill/GmSkill.h"
#include "Game/Skill/GmUpkeepInfo.h"

namespace gm_effect_floater_test {

// Notifications the floater's parent heard: {code, child id}.
std::vector<std::pair<u32, u32>> g_efHeard;
// Keeps the notifications whose code lies above FRAME_NOTIFY_CLICKED, so ordinary clicks don't
// disturb the comparison in HudTracksAtTheirTimes. Every message, recorded or not, still goes on
// to the default handler.
u32 EfParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > FRAME_NOTIFY_CLICKED) g_efHeard.push_back({n->code, n->childId});
    }
    return FrameDefaultProc(msg, value, out);
}

// Holds one material and one quad model that the floaters of a test share, and the frames the test
// made. A test that creates a top frame must push it to m_frames, since TearDown destroys what is
// listed there.
class GmEffectFloaterTest : public CtlFixture {
protected:
    // g_efHeard is a global and outlives the fixture object, so it is emptied here before a test's
    // first frame can notify.
    void SetUp() override {
        CtlFixture::SetUp();
        g_efHeard.clear();
        m_material = GrBuildColorMaterialDefault(0xFFFFFFFFu);
        const float unit[4] = {0, 0, 1, 1};
        m_model = GrBuildQuadModel(unit, 1, 0, m_material);
    }
    // The frames go first because their floaters were built from the model; the Step gives the
    // frame system a pass after the destruction, and then the model and its material are closed.
    void TearDown() override {
        for (u32 f : m_frames) FrameDestroy(f);
        Step();
        HandleClose(m_model);
        HandleClose(m_material);
        CtlFixture::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
    }
    // An icon of the style with a floater of the monitor's tracks.
    u32 Icon(u32 style) {
        // The icon gets EfParentProc as its handler, so whatever its floater notifies lands in
        // g_efHeard with child id 1.
        const u32 icon = Make(EfParentProc, 0, style, 0, 0, 52, 52);
        m_frames.push_back(icon);
        const float rect[4] = {0, 0, 1, 1};
        const u32 floater = GmEffectCreateFloater(icon, 1, m_model, rect);
        EXPECT_EQ(FrameGetChild(icon, 1), floater);
        return icon;
    }
    // Delivers the step straight to one frame instead of running the frame system, so a floater's
    // time moves by exactly the seconds given and no other frame advances.
    static void TimeStep(u32 f, float seconds) {
        const float record[2] = {seconds, seconds};
        FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    // Counts the content handles the frame contributes to one layer, which shows what it would
    // paint without anything being drawn.
    static u32 Models(u32 f, u32 layer) {
        Array<HandleRecord*> list;
        FrContentAppendLayer(FrameFromId(f), layer, &list);
        return list.Count();
    }

    HandleRecord* m_material = nullptr;
    HandleRecord* m_model = nullptr;
    std::vector<u32> m_frames;
};

// The earlier key is value 10 at time 1, the later one 20 at time 2. At 1.5 the fraction is 0.5:
// cubic gives 10 + 0.125 * 10 = 11.25, the cube root 10 + 0.7937 * 10 = 17.937. Hold and the
// unknown kind 9 keep the earlier value, even at 1.9.
TEST(GmEffectFloaterEvalTest, KindsOfTheLaterKey) {
    struct Case {
        u32 kind;
        float t, expected;
    } cases[] = {
        {GM_FLOATER_LINEAR, 1.5f, 15}, {GM_FLOATER_CUBIC, 1.5f, 11.25f}, {GM_FLOATER_CUBE_ROOT, 1.5f, 17.937005f},
        {GM_FLOATER_HOLD, 1.5f, 10},   {9, 1.9f, 10},                    {GM_FLOATER_LINEAR, 2, 20},
    };
    for (const Case& c : cases) EXPECT_NEAR(GmEffectFloaterEval(c.kind, c.t, 1, 10, 2, 20), c.expected, 1e-4) << c.kind;
}

// The scale rises from 0.25 to 4 in 0.2 s along a cube root, then falls to 1 at 0.5 s along a
// cubic. At 0.35 s half of the fall's time is gone: 4 - 0.125 * 3 = 3.625. The opacity rises with
// the first part and then stays at 1.
TEST_F(GmEffectFloaterTest, HudTracksAtTheirTimes) {
    struct Case {
        float dt;
        float scale, opacity;
        bool done;
    } cases[] = {
        {0.1f, 0.25f + std::cbrt(0.5f) * 3.75f, std::cbrt(0.5f), false},  // 3.2264, 0.7937
        {0.35f, 3.625f, 1.0f, false},
        {0.5f, 1.0f, 1.0f, true},
        {0.7f, 1.0f, 1.0f, true},  // a step past the end ends at the final values
    };
    // Floater time adds up over steps, so each case takes a new icon and reaches its time in a
    // single step from zero.
    for (const Case& c : cases) {
        g_efHeard.clear();
        const u32 icon = Icon(0x300);
        const u32 floater = FrameGetChild(icon, 1);
        TimeStep(floater, c.dt);
        const GmEffectFloaterState s = GmEffectFloaterStateOf(floater);
        EXPECT_NEAR(s.scale, c.scale, 1e-4) << c.dt;
        EXPECT_NEAR(s.opacity, c.opacity, 1e-4) << c.dt;
        EXPECT_FLOAT_EQ(s.x, 0.5f);
        EXPECT_FLOAT_EQ(s.y, 0.5f);
        EXPECT_FLOAT_EQ(s.duration, 0.5f);
        EXPECT_EQ(s.finished != 0, c.done) << c.dt;
        if (c.done) {
            EXPECT_FLOAT_EQ(s.time, 0.5f);
            EXPECT_FLOAT_EQ(s.scale, 1.0f);
        }
        // Notification 6 once, however many steps follow.
        if (c.done) {
            TimeStep(floater, 0.1f);
            TimeStep(floater, 0.1f);
        }
        using Heard = std::vector<std::pair<u32, u32>>;
        const Heard once = {{6, 1}}, none;
        EXPECT_EQ(g_efHeard, c.done ? once : none) << c.dt;
    }
    EXPECT_NEAR(0.25f + std::cbrt(0.5f) * 3.75f, 3.2264f, 1e-4);
    EXPECT_NEAR(std::cbrt(0.5f), 0.7937f, 1e-4);
}

// With style 0x700 the scale peaks at 1.6 at 0.2 s, where style 0x300 reaches 4. The first state
// is read before any step, so the start values must already hold on creation.
TEST_F(GmEffectFloaterTest, SmallIconsPeakAtOnePointSixAndStartAtAQuarterUnseen) {
    const u32 floater = FrameGetChild(Icon(0x700), 1);
    GmEffectFloaterState s = GmEffectFloaterStateOf(floater);
    EXPECT_FLOAT_EQ(s.scale, 0.25f);
    EXPECT_FLOAT_EQ(s.opacity, 0.0f);
    TimeStep(floater, 0.2f);
    s = GmEffectFloaterStateOf(floater);
    EXPECT_NEAR(s.scale, 1.6f, 1e-5);
    EXPECT_NEAR(s.opacity, 1.0f, 1e-5);
}

TEST_F(GmEffectFloaterTest, TracksAreCopiedAsKeyTimesAndPaintOneModelOnLayerFive) {
    GmFloaterKey opacity[] = {{5, GM_FLOATER_LINEAR, 1}};
    GmFloaterPointKey position[] = {{0, GM_FLOATER_HOLD, 16, 16}, {0.5f, GM_FLOATER_LINEAR, 32, 16}};
    // Each key's first number is the step from the key before it, not an absolute time: 0.25 and
    // 0.25 put the last key at 0.5. Had the 9 of the first key or the 5 of the opacity key
    // counted, the duration below could not be 0.5.
    GmFloaterKey scale[] = {{9, GM_FLOATER_CUBIC, 8}, {0.25f, GM_FLOATER_LINEAR, 48}, {0.25f, GM_FLOATER_LINEAR, 32}};
    const u32 parent = Make(EfParentProc, 0, 0, 0, 0, 100, 100);
    m_frames.push_back(parent);
    GmEffectFloaterParam p = {m_model, {0, 0, 1, 1}, {1, 1}, opacity, 1, position, 2, scale, 3};
    const u32 floater = FrameCreate(parent, 0x80, 0, GmEffectFloaterProc, reinterpret_cast<uptr>(&p), nullptr);
    // The caller's keys change afterwards: the floater keeps its copy. The first key's step (9) and
    // kind count for nothing.
    scale[1].value = 1000;
    GmEffectFloaterState s = GmEffectFloaterStateOf(floater);
    EXPECT_FLOAT_EQ(s.duration, 0.5f);
    EXPECT_FLOAT_EQ(s.scale, 8);
    // The step lands on the second scale key, which gives the copied 48 and not the 1000 written
    // since. The position is halfway from 16 to 32, hence 24.
    TimeStep(floater, 0.25f);
    s = GmEffectFloaterStateOf(floater);
    EXPECT_FLOAT_EQ(s.scale, 48);
    EXPECT_FLOAT_EQ(s.x, 24);
    EXPECT_FLOAT_EQ(s.opacity, 1);
    Step();
    EXPECT_EQ(Models(floater, 5), 1u);
    EXPECT_EQ(FrameFromId(floater)->input.mouseMask, 0u);
}

// ---- Grid, anchors, groups, blinking ----

TEST(GmEffectGridTest, MeasureBySideAndCount) {
    // The short side sets the number of lines and the count sets their length: 208 by 104 holds
    // two lines of 52, so six icons need three columns, 156 by 104. The long side does not cap the
    // result: 208 by 52 still gives 312 for six icons. No icons measure 0 by 0.
    struct Case {
        float w, h, size;
        u32 n;
        float width, height;
    } cases[] = {
        {208, 52, 52, 6, 312, 52},   {52, 208, 52, 6, 52, 312},  {208, 104, 52, 6, 156, 104},
        {104, 208, 52, 6, 104, 156}, {208, 52, 52, 0, 0, 0},     {208, 52, 52, 3, 156, 52},
        {30, 20, 52, 2, 20, 20},     {0.5f, 0.5f, 52, 1, 1, 0},
    };
    for (const Case& c : cases) {
        float out[2];
        GmEffectMeasureGrid(c.w, c.h, c.size, c.n, out);
        EXPECT_FLOAT_EQ(out[0], c.width) << c.w << "x" << c.h << " " << c.n;
        EXPECT_FLOAT_EQ(out[1], c.height) << c.w << "x" << c.h << " " << c.n;
    }
}

TEST(GmEffectGridTest, SlotsStartInTheCornerNearestTheEdgesAndWrap) {
    // y grows upwards, so flags 0 starts at the top left. Bit 1 starts at the right, bit 2 at the
    // bottom, and bit 4 fills columns instead of rows. In 156 by 104, index 3 wraps to the second
    // row at (0, 0). A grid of one line does not wrap: index 5 in 208 by 52 runs on to x 260.
    struct Case {
        float w, h;
        u32 flags, index;
        float x, y;
    } cases[] = {
        {156, 104, 0, 0, 0, 52},       {156, 104, 0, 2, 104, 52},   {156, 104, 0, 3, 0, 0},
        {156, 104, 1, 0, 104, 52},     {156, 104, 1, 4, 52, 0},     {156, 104, 2, 0, 0, 0},
        {156, 104, 2, 3, 0, 52},       {156, 104, 3, 5, 0, 52},     {104, 156, 4, 0, 0, 104},
        {104, 156, 4, 3, 52, 104},     {104, 156, 6, 4, 52, 52},    {208, 52, 0, 5, 260, 0},
        {52, 208, 5, 5, 0, -104},
    };
    for (const Case& c : cases) {
        float out[2];
        GmEffectGridSlot(c.w, c.h, 52, c.flags, c.index, out);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.w << "x" << c.h << " flags " << c.flags << " #" << c.index;
        EXPECT_FLOAT_EQ(out[1], c.y) << c.w << "x" << c.h << " flags " << c.flags << " #" << c.index;
    }
}

// The two low flag bits alone choose the anchor: 0 and 4 share 5, 2 and 6 share 12, 1 and 5 share
// 3, 3 and 7 share 10. Bit 4 changes just the placement.
TEST(GmEffectGridTest, TooltipAnchorTable) {
    struct Case {
        u32 flags, anchor, placement;
    } cases[] = {
        {0, 5, 12}, {2, 12, 5}, {1, 3, 10}, {3, 10, 3}, {4, 5, 3}, {6, 12, 10}, {5, 3, 5}, {7, 10, 12},
    };
    for (const Case& c : cases) {
        u32 anchor = 0, placement = 0;
        GmEffectTipAnchor(c.flags, &anchor, &placement);
        EXPECT_EQ(anchor, c.anchor) << c.flags;
        EXPECT_EQ(placement, c.placement) << c.flags;
    }
}

TEST(GmEffectGridTest, BlinksStartAtAFifthBetweenTwoAndFourSecondsAndQuicken) {
    // The blinking covers the last fifth of the duration, held between 2 and 4 s: 30 s would give
    // 6, so 4 are left and the start is 26. For 1 s the 2 s minimum reaches back before the start,
    // which is held at 0.
    EXPECT_FLOAT_EQ(GmEffectFirstBlink(10), 8);
    EXPECT_FLOAT_EQ(GmEffectFirstBlink(30), 26);
    EXPECT_FLOAT_EQ(GmEffectFirstBlink(1), 0);
    EXPECT_FLOAT_EQ(GmEffectFirstBlink(15), 12);
    // The step is an eighth of the time left, held between 0.0625 and 0.333 s. At 26 of 30 s, 4 /
    // 8 = 0.5 is cut to 0.333; at 8 of 10 s, 2 / 8 = 0.25 stands.
    EXPECT_FLOAT_EQ(GmEffectNextBlink(30, 26), 26.333f);        // step 0.5 > 0.333
    EXPECT_FLOAT_EQ(GmEffectNextBlink(10, 8), 8.25f);           // step 0.25
    EXPECT_FLOAT_EQ(GmEffectNextBlink(10, 9.8f), 9.8f + 0.0625f);  // step 0.025: the least step
    // Level keys from 100 upwards show as the key less 100; smaller ones show as they are.
    EXPECT_EQ(GmEffectShownLevel(112), 12u);
    EXPECT_EQ(GmEffectShownLevel(99), 99u);
    EXPECT_EQ(GmEffectShownLevel(100), 0u);
}

// ---- The upkeep tip's layout handlers ----

// A line of a fixed measured size; its size comes from the user word of the frame (w << 16 | h).
u32 EfLineProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        const u32 size = static_cast<u32>(FrameGetUserData(msg->frameId));
        m->result[0] = static_cast<float>(size >> 16);
        m->result[1] = static_cast<float>(size & 0xFFFF);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
// Runs the two tip handlers on a plain frame, so the lines below can have sizes chosen by the
// test. Both messages go on to the default handler as well.
u32 EfTipProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_LAYOUT) GmUpkeepInfoLayout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
    if (msg->code == FRAME_MSG_MEASURE) GmUpkeepInfoMeasure(msg->frameId, reinterpret_cast<FrameMeasure*>(value));
    return FrameDefaultProc(msg, value, out);
}

TEST_F(GmEffectFloaterTest, UpkeepTipStacksItsLinesFromTheTop) {
    const u32 tip = Make(EfTipProc, 0, 0, 0, 0, 150, 52);
    m_frames.push_back(tip);
    // The tip must measure as wide as its widest line, 150, and as high as all lines together, 20
    // + 16 + 16 = 52.
    const u32 sizes[3] = {120 << 16 | 20, 90 << 16 | 16, 150 << 16 | 16};
    for (u32 i = 0; i < 3; ++i) {
        const u32 line = FrameCreate(tip, 0, i, EfLineProc, 0, nullptr);
        FrameSetUserData(line, sizes[i]);
    }
    float out[2];
    for (float offered : {52.0f, 10.0f}) {
        const float size[2] = {300, offered};
        FrameCalcSize(out, tip, size);
        EXPECT_FLOAT_EQ(out[0], 150) << offered;
        EXPECT_FLOAT_EQ(out[1], 52) << offered;  // not capped by the offer
    }
    // y grows upwards, so the first line sits at the height less 20 and each next one 16 lower. At
    // height 40 the third line ends up at -12: the lines keep their sizes and run out at the
    // bottom.
    struct Case {
        float h;
        float y[3];
    } cases[] = {{52, {32, 16, 0}}, {60, {40, 24, 8}}, {40, {20, 4, -12}}};
    for (const Case& c : cases) {
        const float pos[2] = {0, 0}, size[2] = {150, c.h};
        FrameSetRect(tip, pos, size);
        // The first case has the size the tip was made with, so the layout is asked for explicitly
        // instead of relying on the rectangle having changed.
        FrameInvalidateLayout(tip);
        Step();
        for (u32 i = 0; i < 3; ++i) {
            float p[2], s[2], parentSize[2];
            u32 flags;
            FrameGetGeometry(FrameGetChild(tip, i), p, s, parentSize, &flags);
            EXPECT_FLOAT_EQ(p[0], 0) << c.h << " " << i;
            EXPECT_FLOAT_EQ(p[1], c.y[i]) << c.h << " " << i;
            EXPECT_FLOAT_EQ(s[0], static_cast<float>(sizes[i] >> 16)) << i;
        }
    }
}

TEST_F(GmEffectFloaterTest, UpkeepTipNamesTheSkillTheCharacterAndTheUpkeep) {
    GmEffectWorld w = GmEffectGameWorld();
    // Agent 70 has the view type for which the tip takes the agent's name, here text 4242. Agent
    // 71, with another type, and agent 0 fall back to text 704.
    w.viewType = [](u32 agent) { return agent == 70 ? 219u : 512u; };
    w.agentName = [](u32) { return TextMake(4242); };
    GmEffectSetWorldForTest(&w);
    const ConstSkill* skill = ConstSkillGet(12);
    struct Case {
        u32 agent, second;
    } cases[] = {{70, 4242}, {71, 704}, {0, 704}};
    for (const Case& c : cases) {
        const GmUpkeepInfoParam p = {5, 12, c.agent};
        const u32 tip = FrameCreate(parent, 0, 0, GmUpkeepInfoProc, reinterpret_cast<uptr>(&p), nullptr);
        m_frames.push_back(tip);
        EXPECT_TRUE(FrameTestStyle(tip, FRAME_STYLE_TOP_LEVEL));
        const u32 ids[3] = {skill->nameTextId, c.second, 1114};
        const u32 colours[3] = {0xFFFFFF80u, 0xFFFFFFFFu, 0xFFFFFFFFu};
        for (u32 i = 0; i < 3; ++i) {
            const u32 line = FrameGetChild(tip, i);
            ASSERT_TRUE(line) << i;
            Array<char16_t> text;
            FrameSendMsg(line, CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(&text));
            const TextWord* expected = TextMake(ids[i]);
            // Compares the coded text up to its terminating zero, not the translated words, so the
            // test needs no string file.
            EXPECT_EQ(std::u16string(text.Data()), std::u16string(expected)) << c.agent << " " << i;
            u32 colour = 0;
            FrameSendMsg(line, CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&colour));
            EXPECT_EQ(colour, colours[i]) << i;
        }
        EXPECT_EQ(FrameFromId(tip)->input.mouseMask, 0u);
    }
    // Null ends the override before w, a local of this test, goes out of scope.
    GmEffectSetWorldForTest(nullptr);
}

}  // namespace gm_effect_floater_test
