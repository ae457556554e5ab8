// The compass window: its measure and square, the compass coordinates, the per-frame centre and
// direction, the flag buttons' creation and the flag-mode messages.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassParts.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Checks the compass's geometry functions with plain numbers and its window through a live frame.
// CompassFrameTest installs a CompassHost whose callbacks read one global world, so a test sets
// that world, makes the frame and then sends messages or ticks. Results come back through
// CompassGetViewForTest, through words that the messages write to, and through the drawn models.
// The fakes go in before the frame is made, and the frame is destroyed before they are taken away.
// Infinity stands for a position that is not set.
constexpr float kCmpInf = std::numeric_limits<float>::infinity();

struct CmpWorld {
    u32 instanceType = 0;
    bool observing = false;
    bool activeHero = false;
    bool battleParty = false;
    u32 henchmen = 0;
    u32 heroes = 0;
    u32 agent = 0;
    float agentPos[3] = {0, 0, 0};
    u32 focusMarker = 0;
    float markerPos[2] = {0, 0};
    float forward[3] = {1, 0, 0};
    // Infinity in both coordinates is a flag that is not placed; a single finite one is enough to
    // count as set.
    float partyFlag[2] = {kCmpInf, kCmpInf};
    float heroFlag[2] = {kCmpInf, kCmpInf};
    u32 heroCount = 0;
    u32 target = 0;
    u32 activeQuest = 0;  // 0 none
    float questPoint[2] = {kCmpInf, kCmpInf};
};
CmpWorld g_cmp;
std::vector<u32> g_cmpSounds;

// Starts from the default host and replaces what the tests steer, so an entry not named here keeps
// its default. The lambdas capture nothing and read g_cmp at call time, which lets a test change
// the world after the frame exists.
CompassHost CmpHost() {
    CompassHost h = CompassDefaultHost();
    h.instanceType = [] { return g_cmp.instanceType; };
    h.observing = [] { return g_cmp.observing; };
    h.hasActiveHero = [] { return g_cmp.activeHero; };
    h.battleParty = [] { return g_cmp.battleParty; };
    h.partyHenchmen = [] { return g_cmp.henchmen; };
    h.partyHeroes = [] { return g_cmp.heroes; };
    h.controlledAgent = [] { return g_cmp.agent; };
    // Agent 0 is excluded because g_cmp.agent is 0 when nobody is controlled, and the comparison
    // alone would then say yes.
    h.agentHasView = [](u32 a) { return a != 0 && a == g_cmp.agent; };
    h.agentPosition = [](u32, float out[3]) { std::copy(g_cmp.agentPos, g_cmp.agentPos + 3, out); };
    h.focusMarker = [] { return g_cmp.focusMarker; };
    h.markerPosition = [](u32 m, float out[2]) {
        if (m != g_cmp.focusMarker) return false;
        out[0] = g_cmp.markerPos[0], out[1] = g_cmp.markerPos[1];
        return true;
    };
    h.cameraForward = [](float out[3]) { std::copy(g_cmp.forward, g_cmp.forward + 3, out); };
    h.partyFlag = [](float out[2]) { out[0] = g_cmp.partyFlag[0], out[1] = g_cmp.partyFlag[1]; };
    h.heroFlag = [](u32 n, float out[2]) {
        if (n > g_cmp.heroCount) return false;
        out[0] = g_cmp.heroFlag[0], out[1] = g_cmp.heroFlag[1];
        return true;
    };
    h.screenSize = [](float out[2]) { out[0] = 1280, out[1] = 1024; };
    h.frameOrigin = [](u32, float out[2]) { out[0] = 0, out[1] = 0; };
    h.markers = CompassQuietHost().markers;
    h.mapSource = CompassQuietHost().mapSource;
    h.playSound = [](u32 file) { g_cmpSounds.push_back(file); };
    h.currentTarget = [] { return g_cmp.target; };
    // The canvas's clock and the heroes behind the flag slots.
    h.nowMs = [] { return 1000u; };
    h.heroAgent = [](u32 n) { return n <= g_cmp.heroCount ? 100 + n : 0u; };
    // Both outputs are written even when there is no quest; the return value tells whether they
    // count.
    h.activeQuest = [](u32* id, float out[2]) {
        *id = g_cmp.activeQuest;
        out[0] = g_cmp.questPoint[0], out[1] = g_cmp.questPoint[1];
        return g_cmp.activeQuest != 0;
    };
    return h;
}

TEST(CompassMeasure, KeepsHeightAtOnePointOneTimesWidth) {
    struct Case {
        float w, h, ow, oh;
    };
    // The result is the largest 1 : 1.1 box that fits: 120 x 121 loses width, since 121 / 1.1 =
    // 110, and 100 x 121 loses height, since 100 * 1.1 = 110.
    const Case cases[] = {{110, 121, 110, 121}, {120, 121, 110, 121}, {100, 121, 100, 110}};
    for (const Case& c : cases) {
        float out[2];
        CompassMeasure(c.w, c.h, out);
        EXPECT_EQ(out[0], c.ow) << c.w << " x " << c.h;
        EXPECT_EQ(out[1], c.oh) << c.w << " x " << c.h;
    }
}

TEST(CompassMeasure, SquareOfTheFrame) {
    float side = 0;
    const CompassSquare sq = CompassGetSquare(110, 121, &side);
    EXPECT_EQ(sq.left, 0);
    // The square is as wide as the frame and sits at its bottom, so the spare 121 - 110 = 11 units
    // lie above it.
    EXPECT_EQ(sq.top, 11);
    EXPECT_EQ(sq.right, 110);
    EXPECT_EQ(sq.bottom, 121);
    EXPECT_EQ(side, 110);
    // Wider than tall: the square keeps h / 1.1.
    const CompassSquare wide = CompassGetSquare(300, 121, &side);
    // The comparison is exact, so the expected value uses the float multiplier 0.90909094 instead
    // of a division by 1.1.
    EXPECT_EQ(side, 121 * 0.90909094f);
    EXPECT_EQ(wide.right, 121 * 0.90909094f);
}

TEST(CompassMapping, PointAheadAndItsInverse) {
    const float centre[2] = {1000, -2000};
    struct Case {
        float fx, fy;
    };
    const Case dirs[] = {{1, 0}, {0, 1}, {0.6f, -0.8f}, {-0.70710677f, 0.70710677f}};
    for (const Case& d : dirs) {
        const float f[2] = {d.fx, d.fy};
        // 4500 units ahead is the rim, 0.40625 of the square's side from the centre, so v = 0.5 +
        // 0.40625 = 0.90625 whatever the direction.
        const float ahead[2] = {centre[0] + 4500 * d.fx, centre[1] + 4500 * d.fy};
        float u[2];
        CompassWorldToUnit(centre, f, ahead, u);
        EXPECT_NEAR(u[0], 0.5f, 1e-6f);
        EXPECT_NEAR(u[1], 0.90625f, 1e-6f);
        // The inverse through the square of a 110 x 121 compass.
        const CompassSquare sq = CompassGetSquare(110, 121, nullptr);
        const float p[2] = {centre[0] + 1234, centre[1] - 777};
        CompassWorldToUnit(centre, f, p, u);
        float back[2];
        // Unit coordinates become frame coordinates first. The square's top is added because it is
        // 11 here; its left is 0, so x needs no offset.
        CompassSquareToWorld(sq, u[0] * sq.Width(), sq.top + u[1] * sq.Height(), centre, f, back);
        EXPECT_NEAR(back[0], p[0], 0.01f);
        EXPECT_NEAR(back[1], p[1], 0.01f);
    }
}

TEST(CompassTooltip, AnchorSideFollowsTheOrigin) {
    struct Case {
        float x, y;
        u32 sides;
        float ox, oy;
    };
    // The screen is split at 640 and 512. A point at x = 640 already takes the other side, while y
    // = 512 does not and 513 does. Each 12 unit offset changes sign with its side.
    const Case cases[] = {{100, 100, 2 | 1, 12, 12},
                          {639, 512, 2 | 1, 12, 12},
                          {640, 100, 4 | 1, -12, 12},
                          {100, 513, 2 | 8, 12, -12},
                          {1200, 1000, 4 | 8, -12, -12}};
    for (const Case& c : cases) {
        float offset[2];
        EXPECT_EQ(CompassTooltipSides(c.x, c.y, 1280, 1024, offset), c.sides) << c.x << "," << c.y;
        EXPECT_EQ(offset[0], c.ox);
        EXPECT_EQ(offset[1], c.oy);
    }
}

// No agents at all.
const CompassDotSource kCmpNoAgents = {[](u32, std::vector<u32>*) {}, [](u32, float*) { return false; },
                                       [](u32) { return 0u; }};

class CompassFrameTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_cmp = CmpWorld{};
        m_host = CmpHost();
        // The host and the dot source go in before a test makes its frame. m_host is a member, so
        // the pointer passed here stays valid until TearDown replaces it.
        CompassSetHostForTest(&m_host);
        CompassSetDotSourceForTest(&kCmpNoAgents);
    }
    void TearDown() override {
        if (m_compass && FrameIsValid(m_compass)) FrameDestroy(m_compass);
        // The step lets the destruction finish while the fake host is still installed.
        Step();
        CompassSetHostForTest(nullptr);
        CompassSetDotSourceForTest(nullptr);
        CtlFixture::TearDown();
    }
    u32 MakeCompass() {
        // At 110 x 121 the frame needs no shrinking, and its square is 110 wide with its top at
        // 11, the numbers the tests below calculate with.
        m_compass = Make(CompassProc, 0, 0, 100, 100, 110, 121);
        Step();
        return m_compass;
    }
    CompassView View() const {
        CompassView v{};
        EXPECT_TRUE(CompassGetViewForTest(m_compass, &v));
        return v;
    }
    void Repaint() {
        FrameClearContent(m_compass);
        Step();
        Step();
    }
    // The message carries the address of dt, not its value; the parameter lives until the delivery
    // returns.
    void Tick(float dt) { Deliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt)); }
    u32 Deliver(u32 code, uptr value, uptr out = 0) { return CompassDeliverForTest(m_compass, code, value, out); }
    u32 Ask(u32 code, uptr value = 0) {
        // Starts at 77 so that a query nobody answers cannot pass for a 0 or a 1.
        u32 word = 77;
        FrameSendMsg(m_compass, code, value, reinterpret_cast<uptr>(&word));
        return word;
    }

    CompassHost m_host{};
    u32 m_compass = 0;
};

TEST_F(CompassFrameTest, PaintBuildsTheComponentsAndCentresOnTheAgent) {
    g_cmp.agent = 7;
    g_cmp.agentPos[0] = 300, g_cmp.agentPos[1] = -50;
    MakeCompass();
    const CompassView v = View();
    EXPECT_TRUE(v.painted);
    EXPECT_EQ(v.square.top, 11);
    EXPECT_EQ(v.square.right, 110);
    EXPECT_EQ(v.displayed[0], 300);
    EXPECT_EQ(v.displayed[1], -50);
    EXPECT_EQ(v.flagMode, COMPASS_FLAG_NONE);
    float m[2] = {0, 0};
    const FrameMeasure measure{120, 121, m};
    Deliver(FRAME_MSG_MEASURE, reinterpret_cast<uptr>(&measure));
    EXPECT_EQ(m[0], 110);
    EXPECT_EQ(m[1], 121);
}

TEST_F(CompassFrameTest, CentreFallsBackToTheFocusMarkerThenStays) {
    g_cmp.agent = 7;
    g_cmp.agentPos[0] = 10, g_cmp.agentPos[1] = 20;
    MakeCompass();
    // With no controlled agent the focus marker supplies the centre; once that is 0 too, the last
    // centre stands.
    g_cmp.agent = 0;
    g_cmp.focusMarker = 5;
    g_cmp.markerPos[0] = -400, g_cmp.markerPos[1] = 900;
    Tick(0.016f);
    EXPECT_EQ(View().displayed[0], -400);
    EXPECT_EQ(View().displayed[1], 900);
    g_cmp.focusMarker = 0;
    Tick(0.016f);
    EXPECT_EQ(View().displayed[0], -400);
    EXPECT_EQ(View().displayed[1], 900);
    // A marker or agent position that is not finite is not taken.
    g_cmp.agent = 7;
    // x alone is infinite here and y is still 20: one bad coordinate is enough to reject the
    // position.
    g_cmp.agentPos[0] = kCmpInf;
    Tick(0.016f);
    EXPECT_EQ(View().displayed[0], -400);
}

TEST_F(CompassFrameTest, NearlyVerticalViewKeepsTheDirection) {
    MakeCompass();
    // Height is dropped and the ground part (0, -3) is scaled to length 1, which gives (0, -1).
    g_cmp.forward[0] = 0, g_cmp.forward[1] = -3, g_cmp.forward[2] = 4;
    Tick(0.016f);
    EXPECT_EQ(View().dir[0], 0);
    EXPECT_EQ(View().dir[1], -1);
    // The background's stage 0 turns with the direction; stage 1 keeps its rows.
    const CompassModel* model = View().model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->m_stage0.m[0][0], -0.5f);
    EXPECT_EQ(model->m_stage1.m[1][1], -0.5f);
    // Ground length squared 0.0005: the previous direction stays.
    g_cmp.forward[0] = 0.02f, g_cmp.forward[1] = 0.01f, g_cmp.forward[2] = 1;
    Tick(0.016f);
    EXPECT_EQ(View().dir[0], 0);
    EXPECT_EQ(View().dir[1], -1);
}

TEST_F(CompassFrameTest, ObservingSmoothsTheCentre) {
    g_cmp.agent = 7;
    MakeCompass();
    // Turned on after the frame has already centred on 0, so the follow starts from 0 at rest.
    g_cmp.observing = true;
    g_cmp.agentPos[0] = 1000;
    // One step of the damped follow with a 0.5 s smoothing time.
    const float dt = 0.1f, omega = 4.0f, x = omega * dt;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = 0.0f - 1000.0f;
    const float temp = (0.0f + omega * change) * dt;
    Tick(dt);
    EXPECT_EQ(View().displayed[0], 1000.0f + (change + temp) * e);
    EXPECT_GT(View().displayed[0], 0);
    EXPECT_LT(View().displayed[0], 1000);
    for (int i = 0; i < 100; ++i) Tick(dt);
    EXPECT_NEAR(View().displayed[0], 1000, 0.01f);
}

TEST_F(CompassFrameTest, NoFlagButtonsWhenFirstPaintedInAnOutpost) {
    // A hero is active, which would bring the buttons elsewhere, but instanceType is still 0.
    g_cmp.activeHero = true;
    MakeCompass();
    EXPECT_TRUE(View().painted);
    EXPECT_FALSE(View().hasFlagButtons);
    // Flag keys do nothing there.
    FrameSendMsg(m_compass, COMPASS_SELECT_FLAG, 0, 0);
    EXPECT_EQ(View().pendingSlot, COMPASS_FLAG_NONE);
}

TEST_F(CompassFrameTest, FlagButtonsComeAtTheNextPaintAndStay) {
    struct Case {
        bool hero, battle;
        u32 henchmen, heroes;
        bool wanted;
    };
    // Buttons need an active hero, or a battle party that holds at least one henchman or hero.
    // Henchmen without a battle party do not count.
    const Case cases[] = {{true, false, 0, 0, true},
                          {false, true, 2, 0, true},
                          {false, true, 0, 1, true},
                          {false, true, 0, 0, false},
                          {false, false, 3, 0, false}};
    for (const Case& c : cases) {
        g_cmp = CmpWorld{};
        // The first paint happens with instanceType 0 and therefore makes no buttons; the repaint
        // below has to add them.
        MakeCompass();
        EXPECT_FALSE(View().hasFlagButtons);
        g_cmp.instanceType = 1;
        g_cmp.activeHero = c.hero, g_cmp.battleParty = c.battle;
        g_cmp.henchmen = c.henchmen, g_cmp.heroes = c.heroes;
        Repaint();
        EXPECT_EQ(View().hasFlagButtons, c.wanted);
        if (c.wanted) {
            const u32 layouts = View().flagButtonLayouts;
            EXPECT_GE(layouts, 1u);
            g_cmp = CmpWorld{};  // the condition ends: the buttons stay and are laid out again
            Repaint();
            EXPECT_TRUE(View().hasFlagButtons);
            EXPECT_GT(View().flagButtonLayouts, layouts);
        }
        FrameDestroy(m_compass);
        Step();
        CompassView gone{};
        EXPECT_FALSE(CompassGetViewForTest(m_compass, &gone));
    }
    m_compass = 0;
}

TEST_F(CompassFrameTest, FlagMessagesWithoutAFlagMode) {
    g_cmp.instanceType = 1;
    g_cmp.activeHero = true;
    MakeCompass();
    ASSERT_TRUE(View().hasFlagButtons);
    const float drop[2] = {400, 300};
    EXPECT_EQ(Ask(COMPASS_DROP_FLAG_AT_SCREEN, reinterpret_cast<uptr>(drop)), 0u);
    EXPECT_EQ(Ask(COMPASS_IS_PLACING_FLAG), 0u);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    const float world[2] = {1, 2};
    FrameSendMsg(m_compass, COMPASS_DROP_FLAG_AT_WORLD, reinterpret_cast<uptr>(world), 0);
    // heroCount is 0, so no hero stands behind slot 1, and selecting it must not start a flag
    // mode.
    FrameSendMsg(m_compass, COMPASS_SELECT_FLAG, 1, 0);
    FrameSendMsg(m_compass, COMPASS_CLEAR_FLAGS, 0, 0);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    EXPECT_FALSE(View().startDrag);
}

TEST_F(CompassFrameTest, IsFlagSetReadsThePartyAndHeroFlags) {
    MakeCompass();
    EXPECT_EQ(Ask(COMPASS_IS_FLAG_SET, 0), 0u);
    g_cmp.partyFlag[1] = 5;  // one finite coordinate sets the position
    EXPECT_EQ(Ask(COMPASS_IS_FLAG_SET, 0), 1u);
    g_cmp.heroCount = 1;
    g_cmp.heroFlag[0] = 3, g_cmp.heroFlag[1] = 4;
    // Slot 0 is the party's flag and slots from 1 up are the heroes'. With heroCount = 1, slot 2
    // fails even though the hero position itself is finite.
    EXPECT_EQ(Ask(COMPASS_IS_FLAG_SET, 1), 1u);
    EXPECT_EQ(Ask(COMPASS_IS_FLAG_SET, 2), 0u);  // no second hero
    EXPECT_EQ(Ask(COMPASS_IS_FLAG_SET, 9), 0u);
}

TEST_F(CompassFrameTest, HitTestAnswersOnlyInsideTheDisc) {
    MakeCompass();
    struct Case {
        float x, y;
        u32 hit;
    };
    // Centre of the square at (55, 66); radius 0.40625 x 110 = 44.6875.
    const Case cases[] = {{55, 66, 1}, {55 + 44.6f, 66, 1}, {55 + 45, 66, 0}, {2, 13, 0}};
    // The point (2, 13) is inside the square but 53 units off the centre both ways, about 75 away
    // and so outside the disc.
    for (const Case& c : cases) {
        // Preset to 1, so a point outside the disc passes the check below only if the handler
        // writes 0.
        u32 hit = 1;
        const FrameHitMsg m{c.x, c.y, 110, 121, &hit};
        Deliver(FRAME_MSG_HIT_CONTENT, reinterpret_cast<uptr>(&m));
        EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
    }
}

TEST_F(CompassFrameTest, CancelledDragLeavesTheFlagMode) {
    MakeCompass();
    std::intptr_t accept = 0;
    const FrameDragMsg d{10, 10, 0, nullptr, accept, 0, 0};
    Deliver(FRAME_MSG_DRAG_END, reinterpret_cast<uptr>(&d));
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    // A drag of kind 0 over the compass is accepted.
    u32 word = 0;
    // The accept field holds the address of word here, and the handler writes 1 there to accept.
    // Kind 3 leaves it at 0.
    const FrameDragMsg over{55, 66, 0, nullptr, reinterpret_cast<std::intptr_t>(&word), 0, 0};
    Deliver(FRAME_MSG_DRAG_OVER, reinterpret_cast<uptr>(&over));
    EXPECT_EQ(word, 1u);
    word = 0;
    const FrameDragMsg other{55, 66, 3, nullptr, reinterpret_cast<std::intptr_t>(&word), 0, 0};
    Deliver(FRAME_MSG_DRAG_OVER, reinterpret_cast<uptr>(&other));
    EXPECT_EQ(word, 0u);
}

}  // namespace

namespace {

// Two agents within range (one of them the target) and one beyond it.
const CompassDotSource kCmpThreeAgents = {
    [](u32 mask, std::vector<u32>* ids) {
        // One mask alone is answered, so an agent in range is drawn once and not again in another
        // group.
        if (mask == 0x1F808) *ids = {1, 2, 3};
    },
    [](u32 agent, float out[2]) {
        // Indexed by id - 1, so it serves ids 1 to 3 and no others. Agent 3 at 4501 is one unit
        // past the range of 4500.
        const float xs[3] = {1000, -2000, 4501};
        out[0] = xs[agent - 1], out[1] = 0;
        return true;
    },
    [](u32) { return 0xFFFF0000u; },
};

TEST_F(CompassFrameTest, DrawnModelsCarryTheDotsRingAndQuestMarker) {
    CompassSetDotSourceForTest(&kCmpThreeAgents);
    g_cmp.target = 2;
    g_cmp.activeQuest = 4;
    g_cmp.questPoint[0] = 10000, g_cmp.questPoint[1] = 0;
    MakeCompass();
    const CompassTarget* t = View().target;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->m_dotModel, nullptr);
    ASSERT_NE(t->m_ringModel, nullptr);
    ASSERT_NE(t->m_questModel, nullptr);
    // This pointer and the two model pointers below are taken once and read again after a Tick, so
    // the compass has to update these objects in place and not recreate them.
    CGrDynaset* dots = GrDynasetFromHandle(t->m_dotSet);
    EXPECT_EQ(dots->GetVertexCount(), 8u);
    EXPECT_EQ(dots->GetIndexCount(), 12u);
    EXPECT_EQ(dots->GetVertexFormat(), 0x109u);
    EXPECT_EQ(GrModelFromHandle(t->m_dotModel)->layer, 6u);
    // The ring sits on the target's dot at three times the dot's half size.
    const CGrModel* ring = GrModelFromHandle(t->m_ringModel);
    EXPECT_EQ(ring->parts[0].visible, 1);
    EXPECT_EQ(ring->parts[0].color, 0xFFFFFF00u);
    const GrMatrixRecord& place = GrCombinerSaveTransforms(&ring->combiner)[0];
    // Entries 3 and 7 of the matrix are the translation and entry 0 is the scale, 3 * 2.578125 =
    // 7.734375.
    EXPECT_FLOAT_EQ(place.m[3], t->m_dots.ring.x);
    EXPECT_FLOAT_EQ(place.m[7], t->m_dots.ring.y);
    EXPECT_FLOAT_EQ(place.m[0], 3 * 0.0234375f * 110);
    // The quest point 10,000 units away: the arrow (right half of the texture) on the rim.
    const CGrModel* quest = GrModelFromHandle(t->m_questModel);
    EXPECT_EQ(quest->parts[0].visible, 1);
    ASSERT_GE(quest->texTransforms.Count(), 1u);
    EXPECT_FLOAT_EQ(quest->texTransforms[0].m[0], 0.5f);
    EXPECT_FLOAT_EQ(quest->texTransforms[0].m[3], 0.5f);
    // Without a target in range the ring is hidden.
    g_cmp.target = 3;
    Tick(0.016f);
    EXPECT_EQ(ring->parts[0].visible, 0);
    EXPECT_EQ(dots->GetVertexCount(), 8u);
    // Hiding the quest hides its model.
    Deliver(0x10000149, 0);
    Tick(0.016f);
    EXPECT_EQ(quest->parts[0].visible, 0);
}

TEST_F(CompassFrameTest, QuestMarkerFollowsTheQuestMessages) {
    g_cmp.activeQuest = 12;
    g_cmp.questPoint[0] = 100, g_cmp.questPoint[1] = 200;
    MakeCompass();
    const CompassTarget* t = View().target;
    ASSERT_NE(t, nullptr);
    // Shown at creation without the burst.
    EXPECT_TRUE(t->m_quest.shown);
    EXPECT_EQ(t->m_quest.bursts, 0u);
    // Another quest than the active one changes nothing.
    const CharCliQuestMsg other{13, 5000, 5000, 0, 0, 0, 0};
    Deliver(0x1000014a, reinterpret_cast<uptr>(&other));
    EXPECT_EQ(t->m_quest.point[0], 100);
    EXPECT_EQ(t->m_quest.questId, 12);
    // The active one moves the marker with a burst: a 65 x 65 child and sound 122702.
    EXPECT_EQ(t->BurstFrame(), 0u);
    // The sound list is a global outside CmpWorld that SetUp does not reset, so it is emptied
    // right before the message whose sound is checked.
    g_cmpSounds.clear();
    const CharCliQuestMsg moved{12, 700, -300, 0, 0, 0, 0};
    Deliver(0x1000014d, reinterpret_cast<uptr>(&moved));
    EXPECT_EQ(t->m_quest.point[0], 700);
    EXPECT_EQ(t->m_quest.bursts, 1u);
    EXPECT_NE(t->BurstFrame(), 0u);
    EXPECT_EQ(g_cmpSounds, std::vector<u32>{122702});
    // It is gone a little after a second.
    for (int i = 0; i < 120 && t->BurstFrame(); ++i) Step();
    // The loop above gives up after 120 steps, so a burst that never ended fails here instead of
    // hanging the test.
    EXPECT_EQ(t->BurstFrame(), 0u);
    // Starts a second burst so that the removal below has a running one to end along with the
    // marker.
    Deliver(0x1000014d, reinterpret_cast<uptr>(&moved));
    EXPECT_NE(t->BurstFrame(), 0u);
    // A removed quest hides only the one shown.
    const u32 removedOther = 13, removedShown = 12;
    Deliver(0x1000014b, reinterpret_cast<uptr>(&removedOther));
    EXPECT_TRUE(t->m_quest.shown);
    Deliver(0x1000014b, reinterpret_cast<uptr>(&removedShown));
    EXPECT_FALSE(t->m_quest.shown);
    EXPECT_EQ(t->BurstFrame(), 0u);
    // A point that is not finite hides the marker.
    Deliver(0x1000014d, reinterpret_cast<uptr>(&moved));
    EXPECT_TRUE(t->m_quest.shown);
    const CharCliQuestMsg bad{12, kCmpInf, 3, 0, 0, 0, 0};
    Deliver(0x10000147, reinterpret_cast<uptr>(&bad));
    EXPECT_FALSE(t->m_quest.shown);
    // Shows the marker again, or the hide message after it would prove nothing.
    Deliver(0x1000014d, reinterpret_cast<uptr>(&moved));
    Deliver(0x10000149, 0);
    EXPECT_FALSE(t->m_quest.shown);
}

}  // namespace

namespace {

CompassMarkerRecord g_cmpMarker{9, 0, 0, 0, 3, 500, u"Camp"};
const CompassMarkerSource kCmpOneMarker = {
    [](u32 id, CompassMarkerRecord* out) { return id == g_cmpMarker.id ? (*out = g_cmpMarker, true) : false; },
    [](u32* cursor, CompassMarkerRecord* out) { return (*cursor)++ == 0 ? (*out = g_cmpMarker, true) : false; },
    [](u32* w, u32* h, const u32** words, u32* n) { *w = *h = *n = 0, *words = nullptr; },
    [] { return false; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](u32, u32, u32) { return true; },
};

TEST_F(CompassFrameTest, DragOverAMarkerShowsItsTooltip) {
    // Has to precede MakeCompass, so that the marker is there when the compass is built.
    CompassSetMarkerSourceForTest(&kCmpOneMarker);
    MakeCompass();
    u32 word = 0;
    // The marker sits at the centre of the square: (55, 66).
    const FrameDragMsg over{56, 66, 0, nullptr, reinterpret_cast<std::intptr_t>(&word), 0, 0};
    // The drag point is one unit from the marker, well within the pick radius of 5.15625.
    Deliver(FRAME_MSG_DRAG_OVER, reinterpret_cast<uptr>(&over));
    EXPECT_EQ(View().hoveredMarker, 9u);
    EXPECT_TRUE(FrameHasTooltip(m_compass));
    const FrameDragMsg away{5, 15, 0, nullptr, reinterpret_cast<std::intptr_t>(&word), 0, 0};
    Deliver(FRAME_MSG_DRAG_OVER, reinterpret_cast<uptr>(&away));
    EXPECT_EQ(View().hoveredMarker, 0u);
    EXPECT_FALSE(FrameHasTooltip(m_compass));
    Deliver(FRAME_MSG_DRAG_OVER, reinterpret_cast<uptr>(&over));
    Deliver(FRAME_MSG_DROP_TARGET, 0);
    EXPECT_EQ(View().hoveredMarker, 0u);
    EXPECT_FALSE(FrameHasTooltip(m_compass));
    // The marker makes the point a hit even outside the disc test's answer.
    u32 hit = 1;
    const FrameHitMsg h{56, 66, 110, 121, &hit};
    Deliver(FRAME_MSG_HIT_CONTENT, reinterpret_cast<uptr>(&h));
    EXPECT_EQ(hit, 1u);
    // The frame is destroyed here, before its marker source is removed; left to TearDown, it would
    // outlive the source. Zeroing m_compass then tells TearDown that there is no frame to destroy.
    FrameDestroy(m_compass);
    Step();
    m_compass = 0;
    CompassSetMarkerSourceForTest(nullptr);
}

}  // namespace
