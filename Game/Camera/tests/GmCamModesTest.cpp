/*
 * Drives the camera through orbit, keyboard walk, cinematic, director, pair and fly against a
 * scripted world. The agents, the cinematic shot and the recorded calls live in g_mw, which
 * ModesHost answers from and writes to, while W() supplies the followed agent. Each test begins
 * with a fresh world, that agent followed and one frame run. It then sets a condition, changes the
 * camera's state or timers, runs frames of a chosen length and compares goals and limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Game/Camera/GmCam.h"
#include "Game/Camera/tests/GmCamTestSupport.h"

namespace {

using gmcamtest::W;

// The modes' further answers: agents by kind with their positions and class words, a cinematic camera.
struct ModesWorld {
    struct Agent {
        u32 id;
        float pos[3];
        u32 cls;
        u32 kinds;  // bits: 1 kind 136, 2 kind 128, 4 kind 8
    };
    std::vector<Agent> agents;
    bool cinePlaying = true;
    float cineEye[3] = {100, 0, -50};
    float cineTarget[3] = {0, 0, -50};
    float cineFov = 1.0f;
    u32 cineFlags = 0;
    std::vector<std::string> lines;
    std::vector<u32> ranges;
    std::vector<std::pair<u32, u32>> keys;
};
ModesWorld g_mw;

const ModesWorld::Agent* FindAgent(u32 id) {
    for (const auto& a : g_mw.agents)
        if (a.id == id) return &a;
    return nullptr;
}

// Any kind other than 136 and 128 falls to bit 4, so a query for kind 8 finds the agents marked 4.
u32 KindBit(u32 kind) { return kind == 136 ? 1 : kind == 128 ? 2 : 4; }

const GmCamModesHost& ModesHost() {
    // The answers fill the struct by position, so their order must follow the member order of
    // GmCamModesHost. The object is static because the fixture hands out its address.
    static const GmCamModesHost host = {
        [](u32 kind, Array<u32>* ids) {
            for (const auto& a : g_mw.agents)
                if (a.kinds & KindBit(kind)) ids->Push(a.id);
        },
        [](const float* r, u32 kind, Array<u32>* ids) {
            for (const auto& a : g_mw.agents)
                if ((a.kinds & KindBit(kind)) && a.pos[0] >= r[0] && a.pos[0] <= r[2] && a.pos[1] >= r[1] && a.pos[1] <= r[3])
                    ids->Push(a.id);
        },
        [](u32 id) { return FindAgent(id) ? FindAgent(id)->cls : 0u; },
        [] { return g_mw.cinePlaying; },
        [](float, float* e, float* t, float* f, u32* flags) {
            for (int i = 0; i < 3; ++i) e[i] = g_mw.cineEye[i], t[i] = g_mw.cineTarget[i];
            *f = g_mw.cineFov;
            *flags = g_mw.cineFlags;
        },
        [](u32 m, float* out) {
            out[0] = 50.0f * m;
            out[1] = 0;
            return m < W().markers;
        },
        [](u32 kind) { g_mw.ranges.push_back(kind); },
        [](const char16_t* line) {
            std::string s;
            for (const char16_t* p = line; *p; ++p) s.push_back(static_cast<char>(*p));
            g_mw.lines.push_back(s);
        },
        [](u32 frame, u32 key, u32 flags) { g_mw.keys.push_back({key, flags}); },
    };
    return host;
}

// The camera host answers every agent of the modes' world.
GmCamHost g_host;

class GmCamModesTest : public ::testing::Test {
protected:
    // Both hosts go in before the agent is followed, so the first frame already asks them.
    void SetUp() override {
        g_mw = ModesWorld{};
        gmcamtest::Start();
        g_host = gmcamtest::Host();
        g_host.agentHasView = [](u32 a) { return (a == W().agent && W().hasView) || FindAgent(a) != nullptr; };
        g_host.agentPosition = [](u32 a, float* o) {
            // An id other than the followed agent's has to be in g_mw.agents, the same ids for
            // which agentHasView answers true.
            const float* p = a == W().agent ? W().pos : FindAgent(a)->pos;
            for (int i = 0; i < 3; ++i) o[i] = p[i];
        };
        GmCamSetHostForTest(&g_host);
        GmCamSetModesHostForTest(&ModesHost());
        GmCamFollowAgent(W().agent);
        Frame();
    }
    void TearDown() override {
        gmcamtest::Stop();
        GmCamSetModesHostForTest(nullptr);
    }
    static void Frame(float dt = 0.016f) {
        float e[3], t[3], f;
        GmCamUpdate(dt, e, t, &f);
    }
    static GmCamState& S() { return *GmCamGetState(); }
    // Puts the current view at yaw b.
    static void ViewYaw(float b) {
        // With the eye at the origin and the target one unit away, the look direction is (cos b,
        // sin b).
        for (int i = 0; i < 3; ++i) S().eye.cur[i] = S().target.cur[i] = 0;
        S().target.cur[0] = std::cos(b);
        S().target.cur[1] = std::sin(b);
    }
};

// The expected sign is that of a - b folded into half a turn either way: for 3 and -3 the plain
// difference is 6, folded 6 - 6.283 = -0.283, so the yaw goal falls. A frame of one second moves
// it by 0.04.
TEST_F(GmCamModesTest, OrbitTurnsItsShortWayUntilInputThenStays) {
    struct Case {
        float a, b, sign;
    } cases[] = {{3, -3, -1}, {1, 0.5f, 1}, {0.5f, 1, -1}, {-3, 3, 1}};
    for (const Case& c : cases) {
        // Leaving first makes each case enter the mode anew. The yaw goal is taken from the view
        // on entry, so the direction and the view are set before the condition.
        GmCamSetCondition(GMCAM_COND_ORBIT, 0);
        W().dir[0] = std::cos(c.a);
        W().dir[1] = std::sin(c.a);
        ViewYaw(c.b);
        GmCamSetCondition(GMCAM_COND_ORBIT, 1);
        EXPECT_EQ(S().distanceMin, 150.0f);
        EXPECT_EQ(S().distanceGoal, 700.0f);
        EXPECT_FALSE(S().flags & GMCAM_FLAG_REMEMBER);
        const float g0 = S().yawGoal;
        EXPECT_NEAR(g0, c.b, 1e-5);
        Frame(1.0f);
        EXPECT_NEAR(std::remainder(S().yawGoal - g0, 6.2831853f), 0.04f * c.sign, 1e-5) << c.a << " " << c.b;
    }
    GmCamWheel(1);
    const float stay = S().yawGoal;
    Frame(1.0f);
    EXPECT_EQ(S().yawGoal, stay);
    EXPECT_EQ(S().pitchMode, 1u);
    GmCamSetCondition(GMCAM_COND_ORBIT, 0);
    EXPECT_EQ(S().distanceMin, 25.0f);
}

// The drift is 5 units a second, so a frame of 0.5 takes 400 to 397.5 and the next to 395. It runs
// with the click and target timers at 60 and the zoom timer infinite; a zoom timer of 0 or a click
// timer of 10 stops it.
TEST_F(GmCamModesTest, KeyboardWalkDriftsInOnlyWhileNothingZoomed) {
    GmCamSetCondition(GMCAM_COND_KEYWALK, 1);
    S().timers[GMCAM_T_CLICK] = S().timers[GMCAM_T_TARGET] = 60;
    S().timers[GMCAM_T_ZOOM] = INFINITY;
    S().distanceGoal = 400;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(S().distanceGoal, 397.5f);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(S().distanceGoal, 395.0f);
    S().timers[GMCAM_T_ZOOM] = 0;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(S().distanceGoal, 395.0f);
    // Below a minute since the last click it stays too.
    S().timers[GMCAM_T_ZOOM] = INFINITY;
    S().timers[GMCAM_T_CLICK] = 10;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(S().distanceGoal, 395.0f);
}

TEST_F(GmCamModesTest, CinematicSetsAtOnceAndItsEndSwitchesAfterTheUpdate) {
    GmCamSetCondition(GMCAM_COND_CINEMATIC, 1);
    ASSERT_EQ(GmCamGetMode(), GMCAM_MODE_CINEMATIC);
    Frame();
    EXPECT_EQ(S().eye.cur[0], 100.0f);
    EXPECT_EQ(S().target.cur[0], 0.0f);
    // The reverse eye is the eye mirrored through the target: 2 * 0 - 100 = -100.
    EXPECT_EQ(S().reverseEye.cur[0], -100.0f);
    EXPECT_EQ(S().fov.cur, 1.0f);
    float e[3], t[3], f;
    GmCamGetView(e, t, &f);
    // A field of view of 0 keeps the output.
    g_mw.cineFov = 0;
    // The eye moves together with the zero field of view, so a frame that took the shot in part
    // would show 300 instead of 100.
    g_mw.cineEye[0] = 300;
    float e2[3], t2[3], f2;
    GmCamUpdate(0.016f, e2, t2, &f2);
    EXPECT_EQ(S().eye.cur[0], 100.0f);
    g_mw.cineFov = 1;
    // The shot is still applied in the frame that reports the end and the mode changes after it,
    // hence an eye at 300 with the follow mode.
    g_mw.cineFlags = GMCAM_CINE_ENDED;
    Frame();
    EXPECT_EQ(S().eye.cur[0], 300.0f);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_CINEMATIC), 0u);
    EXPECT_EQ(GmCamGetMode(), GMCAM_MODE_FOLLOW);
    // Without a player the update fails and the condition goes.
    GmCamSetCondition(GMCAM_COND_CINEMATIC, 1);
    g_mw.cinePlaying = false;
    Frame();
    EXPECT_EQ(GmCamGetMode(), GMCAM_MODE_FOLLOW);
}

// The four weights fit (t1 - 2) / 5 held between 0 and 1, where t1 is the value of the input
// timer: 6.5 gives 0.9 and 1 gives 0.
TEST_F(GmCamModesTest, DirectorYieldsToInputAndLeadsTowardFarAction) {
    W().pos[0] = W().pos[1] = 1000;
    GmCamSetCondition(GMCAM_COND_DIRECTOR, 1);
    ASSERT_EQ(GmCamGetMode(), GMCAM_MODE_DIRECTOR);
    EXPECT_EQ(S().distanceMin, 500.0f);
    EXPECT_EQ(S().distanceMax, 2250.0f);
    struct Case {
        float t1, weight;
    } cases[] = {{3, 0.2f}, {6.5f, 0.9f}, {7, 1}, {1, 0}};
    for (const Case& c : cases) {
        S().distanceGoal = 1000;
        S().timers[GMCAM_T_INPUT] = c.t1;
        Frame(0.5f);
        // A frame of 0.5 covers weight * 0.5 of the way from 1000 to the minimum 500: at t1 = 3
        // that is 0.1 * 500, leaving 950, and at 7 it leaves 750.
        EXPECT_NEAR(S().distanceGoal, 1000 - std::fmin(c.weight * 0.5f, 1.0f) * 500, 1e-2) << c.t1;
    }
    // A far group 1500 to the north leads the yaw north; one of the followed agent's own class stays out.
    g_mw.agents = {{20, {1000, 2500, 0}, 5, 1}, {21, {1100, 2500, 0}, 5, 1}};
    S().yawGoal = 0;
    S().timers[GMCAM_T_INPUT] = 10;
    for (int i = 0; i < 3; ++i) Frame(0.1f);
    const float led = S().yawGoal;
    EXPECT_GT(S().distanceMax, 0);
    g_mw.agents[0].cls = g_mw.agents[1].cls = 0;  // the followed agent's class word (host answers 0 for it)
    GmCamSetCondition(GMCAM_COND_DIRECTOR, 0);
    GmCamSetCondition(GMCAM_COND_DIRECTOR, 1);
    S().yawGoal = 0;
    S().timers[GMCAM_T_INPUT] = 10;
    for (int i = 0; i < 3; ++i) Frame(0.1f);
    EXPECT_GT(led, S().yawGoal + 0.01f);
    GmCamSetCondition(GMCAM_COND_DIRECTOR, 0);
    EXPECT_EQ(S().distanceMax, 750.0f);
    EXPECT_FALSE(S().flags & (GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_HIGH_EYES));
}

TEST_F(GmCamModesTest, DirectorWantsTheFarDistanceWhenTheActionIsFar) {
    GmCamSetCondition(GMCAM_COND_DIRECTOR, 1);
    S().timers[GMCAM_T_INPUT] = 10;
    // The goal starts at the mode's minimum distance, so a pull back shows as any value above it.
    S().distanceGoal = 500;
    // The centre of action jumps 2000 away from the smoothed point: the camera pulls back.
    g_mw.agents = {{30, {W().pos[0] + 100, W().pos[1], 0}, 1, 1}};
    W().pos[0] += 2100;
    g_mw.agents[0].pos[0] = W().pos[0];
    Frame(0.5f);
    EXPECT_GT(S().distanceGoal, 500.0f);
}

TEST_F(GmCamModesTest, PairAimsAtTheMidpointWithinItsLimits) {
    g_mw.agents = {{40, {1400, 1000, 0}, GMCAM_CLASS_PARTNER, 2}};
    GmCamEffectAdded({2310, 0, 1});
    // The effect is already held when the map id changes, and a second add of a held handle is not
    // counted, so it is removed and added again for the add to see map 686.
    W().mapId = 686;
    GmCamEffectRemoved(1);
    GmCamEffectAdded({2310, 0, 1});
    ASSERT_EQ(GmCamGetMode(), GMCAM_MODE_PAIR);
    // 200 frames of 0.05 give the smoothing ten seconds to settle on the midpoint.
    for (int i = 0; i < 200; ++i) Frame(0.05f);
    EXPECT_EQ(S().distanceMin, 600.0f);
    EXPECT_EQ(S().distanceMax, 800.0f);
    EXPECT_NEAR(S().target.cur[0], 1200.0f, 1.0f);
    g_mw.agents.clear();
    Frame();
    EXPECT_EQ(S().distanceMax, 750.0f);
}

TEST_F(GmCamModesTest, FlyKeysSpeedsAndPositionLine) {
    GmCamSetCondition(GMCAM_COND_FLY, 1);
    ASSERT_EQ(GmCamGetMode(), GMCAM_MODE_FLY);
    EXPECT_EQ(g_mw.ranges, std::vector<u32>{1});
    GmCamRegisterFlyKeys(5);
    EXPECT_EQ(g_mw.keys.size(), 13u);
    u32 handled = 0;
    GmCamFlyKeyDown(7, &handled);
    EXPECT_EQ(handled, 1u);
    EXPECT_FLOAT_EQ(GmCamGetFlySpeed(), 0.75f);
    // 0.75 * 4/3 brings the speed back to 1, so the two keys undo each other.
    GmCamFlyKeyDown(8, &handled);
    EXPECT_FLOAT_EQ(GmCamGetFlySpeed(), 0.75f * 1.3333334f);
    GmCamFlyKeyDown(83, &handled);
    GmCamFlyKeyDown(87, &handled);
    EXPECT_EQ(GmCamGetFlyKeys(), u32{GMCAM_FLY_FORWARD});
    // Cleared first because the calls above left it at 1; a key that fly mode does not use must
    // not set it.
    handled = 0;
    GmCamFlyKeyDown(91, &handled);
    EXPECT_EQ(handled, 0u);
    EXPECT_EQ(GmCamGetFlyKeys(), u32{GMCAM_FLY_FORWARD});
    // Alt only sets its bit, the line goes once per press.
    GmCamFlyKeyDown(0, &handled);
    EXPECT_EQ(handled, 0u);
    Frame();
    Frame();
    ASSERT_EQ(g_mw.lines.size(), 1u);
    EXPECT_EQ(g_mw.lines[0].rfind("TargetPos: (", 0), 0u) << g_mw.lines[0];
    EXPECT_NE(g_mw.lines[0].find("    Fov: (75)"), std::string::npos) << g_mw.lines[0];
    GmCamFlyKeyUp(0, &handled);
    Frame();
    GmCamFlyKeyDown(0, &handled);
    Frame();
    EXPECT_EQ(g_mw.lines.size(), 2u);
    GmCamSetCondition(GMCAM_COND_FLY, 0);
    EXPECT_EQ(g_mw.ranges, (std::vector<u32>{1, 0}));
    EXPECT_FALSE(S().flags & (GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_NO_TERRAIN));
}

// The speeds run 50, 1800, 3550, then 5300 capped at 5000. One second without the key gives no
// movement but takes 3500 off the speed, twice the rate of the climb, so the next press starts at
// 1500 instead of 50.
TEST_F(GmCamModesTest, FlyTranslationRampsUpAndFallsBack) {
    GmCamSetCondition(GMCAM_COND_FLY, 1);
    S().pitchMode = 1;
    S().pitchGoal = S().pitch = 0;
    // The first step is measured from the current eye to the target's goal, the later ones from
    // goal to goal.
    float last[3] = {S().eye.cur[0], S().eye.cur[1], S().eye.cur[2]};
    auto moved = [&] {
        Frame(1.0f);
        const float* g = S().target.goal;
        const float d = std::sqrt((g[0] - last[0]) * (g[0] - last[0]) + (g[1] - last[1]) * (g[1] - last[1]) +
                                  (g[2] - last[2]) * (g[2] - last[2]));
        for (int i = 0; i < 3; ++i) last[i] = g[i];
        return d;
    };
    u32 handled = 0;
    GmCamFlyKeyDown(87, &handled);
    // Each frame moves by the speed before its ramp: 50, then up by 1750 per second to 5000.
    for (float want : {50.0f, 1800.0f, 3550.0f, 5000.0f, 5000.0f}) EXPECT_NEAR(moved(), want, 0.5f) << want;
    GmCamFlyKeyUp(87, &handled);
    EXPECT_NEAR(moved(), 0.0f, 0.5f);
    GmCamFlyKeyDown(87, &handled);
    EXPECT_NEAR(moved(), 1500.0f, 0.5f);
}

}  // namespace
