/*
 * Checks the camera's core: which mode the conditions give, how controllers are swapped, the
 * pitch, zoom, smoothing and terrain steps, and what reaches the caller when a value is broken.
 * Tests of the real modes follow the agent of W(), run frames and read the camera's state. Others
 * install a factory for GmcRecording, which leaves the state as it is, so an eye and target
 * written by hand reach the output step. That factory is set before the agent is followed, so that
 * following creates the recording controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/tests/GmCamTestSupport.h"

namespace {

using gmcamtest::W;

class GmCamTest : public ::testing::Test {
protected:
    void SetUp() override { gmcamtest::Start(); }
    void TearDown() override { gmcamtest::Stop(); }
    static void Follow() {
        GmCamFollowAgent(W().agent);
    }
    static void Frame(float dt = 0.016f) {
        float e[3], t[3], f;
        GmCamUpdate(dt, e, t, &f);
    }
};

// Records what the camera asks of its controllers.
std::vector<std::string> s_gmcLog;
// Update reports success without touching the state, and the other calls are logged with the mode
// or effect type. The camera deletes what the factory made, so the destructor's line shows when
// that happens.
class GmcRecording : public GmCamController {
public:
    explicit GmcRecording(u32 mode) : m_mode(mode) { s_gmcLog.push_back("new " + std::to_string(mode)); }
    ~GmcRecording() override { s_gmcLog.push_back("delete " + std::to_string(m_mode)); }
    bool Update(GmCamState*, float, u32) override { return true; }
    void Leave(GmCamState*) override { s_gmcLog.push_back("leave " + std::to_string(m_mode)); }
    void EffectAdded(u32 type) override { s_gmcLog.push_back("add " + std::to_string(type)); }
    void EffectRemoved(u32 type) override { s_gmcLog.push_back("remove " + std::to_string(type)); }
    u32 m_mode;
};

// Read together, the pairs rank the conditions 6, 0, 1, 9, 5, 3 from strongest to weakest; 4 and 8
// leave the follow mode. The order of setting does not decide: the winner is set last in {0, 6}
// and first in {9, 5}.
TEST_F(GmCamTest, ConditionsPickModes) {
    struct Case {
        std::vector<u32> on;
        GmCamMode mode;
    } cases[] = {
        {{0, 6}, GMCAM_MODE_OBSERVE}, {{2, 7}, GMCAM_MODE_FLY},     {{9, 5}, GMCAM_MODE_PAIR},
        {{3}, GMCAM_MODE_KEYWALK},    {{4, 8}, GMCAM_MODE_FOLLOW},  {{1, 9}, GMCAM_MODE_ORBIT},
        {{0, 1}, GMCAM_MODE_CINEMATIC}, {{5, 3}, GMCAM_MODE_MOUSEWALK}, {{}, GMCAM_MODE_FOLLOW},
    };
    for (const Case& c : cases) {
        GmCamReset();
        for (u32 i : c.on) GmCamSetCondition(i, 1);
        EXPECT_EQ(GmCamGetMode(), c.mode) << c.on.size();
        for (u32 i : c.on) EXPECT_EQ(GmCamGetCondition(i), 1u);
    }
    // The threadsafe style runs each death test in a freshly started process. Valid indices are 0
    // to 9, so 10 is the first that fails.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmCamSetCondition(10, 1), "");
    EXPECT_DEATH(GmCamGetCondition(10), "");
}

TEST_F(GmCamTest, SwitchLeavesBeforeDestroyAndReplaysEffectsInOrder) {
    s_gmcLog.clear();
    GmCamSetFactoryForTest([](u32 mode, u32) -> GmCamController* { return new GmcRecording(mode); });
    Follow();
    GmCamEffectAdded({30, 0, 100});
    GmCamEffectAdded({10, 0, 101});
    GmCamEffectAdded({20, 0, 102});
    // Dropping the earlier lines leaves just the switch: the old controller is left and destroyed
    // before the new one is built, then the held effects are replayed in the order they came, not
    // sorted by type.
    s_gmcLog.clear();
    GmCamSetCondition(GMCAM_COND_KEYWALK, 1);
    EXPECT_EQ(s_gmcLog, (std::vector<std::string>{"leave 0", "delete 0", "new 4", "add 30", "add 10", "add 20"}));
    // Observing without agent or a held marker: no controller at all.
    s_gmcLog.clear();
    GmCamFollowMarker(3);
    GmCamSetCondition(GMCAM_COND_OBSERVE, 1);
    EXPECT_EQ(GmCamGetController(), nullptr);
    W().markers = 4;
    GmCamFollowMarker(3);
    EXPECT_NE(GmCamGetController(), nullptr);
}

// Computes the curve a second time, in double precision. The distance is shifted so that 25
// becomes 1, raised to 0.35, scaled to 0..1 between 25 and 750 and mapped onto -22.5 to 30
// degrees. For 100, 76^0.35 is about 4.55 and 726^0.35 about 10.03, so e is about 0.39 and the
// pitch about -0.032.
double GmcCurveOracle(double d) {
    const double n = 25, f = 750, p0 = -0.3926991, p1 = 0.5235988;
    const double a = 1, b = std::pow(d + 1 - n, 0.35), c = std::pow(f + 1 - n, 0.35);
    const double e = b <= a ? 0 : (b >= c ? 1 : (b - a) / (c - a));
    return p0 + e * (p1 - p0);
}

TEST_F(GmCamTest, PitchCurve) {
    const GmCamState& s = *GmCamGetState();
    EXPECT_FLOAT_EQ(GmCamPitchForDistance(s, 25), -0.3926991f);
    EXPECT_FLOAT_EQ(GmCamPitchForDistance(s, 750), 0.5235988f);
    for (float d : {100.0f, 400.0f}) EXPECT_NEAR(GmCamPitchForDistance(s, d), GmcCurveOracle(d), 1e-6) << d;
}

TEST_F(GmCamTest, InputDragWheelAndNegativePitch) {
    Follow();
    Frame();
    GmCamState* s = GmCamGetState();
    // Pitch mode 1 at -30 degrees.
    s->pitchMode = 1;
    s->pitchGoal = s->pitch = -0.5235988f;
    // The goal asks for 400, yet a pitch this far below zero must hold the distance to 120 from
    // the first frame on.
    s->distanceGoal = 400;
    for (int i = 0; i < 5; ++i) {
        Frame();
        EXPECT_LE(s->distance, 120.0f + 1e-3f);
    }
    GmCamDrag(GMCAM_DRAG_TURN, 0, -10);
    EXPECT_FLOAT_EQ(s->pitchGoal, 0.9424779f);
    EXPECT_FLOAT_EQ(s->pitch, 0.9424779f);
    s->distanceGoal = 100;
    GmCamDrag(GMCAM_DRAG_ZOOM, 0, 0.1f);
    EXPECT_FLOAT_EQ(s->distanceGoal, 85);
    EXPECT_EQ(s->timers[GMCAM_T_ZOOM], 0.0f);
    s->distanceGoal = 100;
    GmCamDrag(GMCAM_DRAG_ZOOM, 0, -0.1f);
    EXPECT_FLOAT_EQ(s->distanceGoal, 175);
    s->distanceGoal = 500;
    // One notch is 93.75, an eighth of 750, so two take 500 to 312.5. Eight outward would give
    // 1062.5, which is held at 750.
    GmCamWheel(2);
    EXPECT_FLOAT_EQ(s->distanceGoal, 312.5f);
    GmCamWheel(-8);
    EXPECT_FLOAT_EQ(s->distanceGoal, 750);  // within the range
}

TEST_F(GmCamTest, CloseUpLock) {
    Follow();
    Frame();
    GmCamState* s = GmCamGetState();
    s->distanceGoal = 400;
    // Four notches of 93.75 take 400 exactly to the minimum of 25. The wheel moves the goal; the
    // next frame finds it there and narrows the range to 1..2.
    GmCamWheel(4);
    EXPECT_FLOAT_EQ(s->distanceGoal, 25);
    Frame();
    EXPECT_EQ(s->distanceMin, 1.0f);
    EXPECT_EQ(s->distanceMax, 2.0f);
    // Two outward notches stay locked, and decay.
    GmCamWheel(-2);
    Frame(1.0f);
    EXPECT_EQ(s->distanceMax, 2.0f);
    GmCamWheel(-1);  // 2 - 0.5 + 1 = 2.5 > 2
    Frame();
    EXPECT_EQ(s->distanceMin, 25.0f);
    EXPECT_EQ(s->distanceMax, 750.0f);
    // Three quick notches release at the next frame.
    s->distanceGoal = 400;
    GmCamWheel(4);
    Frame();
    GmCamWheel(-1);
    GmCamWheel(-1);
    GmCamWheel(-1);
    // The sum is now 3, but the range changes in the frame, not in the wheel call.
    EXPECT_EQ(s->distanceMax, 2.0f);
    Frame();
    EXPECT_EQ(s->distanceMax, 750.0f);
}

TEST_F(GmCamTest, OutputKeepsLastPairAndFadesTheCharacter) {
    GmCamSetFactoryForTest([](u32 mode, u32) -> GmCamController* { return new GmcRecording(mode); });
    Follow();
    GmCamState* s = GmCamGetState();
    auto place = [&](float ex, float ey, float ez) {
        const float e[3] = {ex, ey, ez}, t[3] = {0, 0, -100};
        for (int i = 0; i < 3; ++i) {
            s->eye.cur[i] = e[i];
            s->target.cur[i] = t[i];
        }
    };
    float e[3], t[3], f;
    place(70, 0, -100);
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_EQ(e[0], 70.0f);
    W().alphas.clear();
    // Eye and target share x and y, so the view has no horizontal direction and the last pair is
    // output again.
    place(0, 0, -300);  // straight above
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_EQ(e[0], 70.0f);
    EXPECT_EQ(e[2], -100.0f);
    struct Case {
        float d;
        u32 alpha;
        u32 hidden;
    } cases[] = {{50, 0, 1}, {60, 128, 0}, {70, 255, 0}};
    // Alpha rises from 0 at 50 to 255 at 70: at 60 it is 127.5, rounded to 128. The character
    // counts as hidden at alpha 0 but not at 128.
    for (const Case& c : cases) {
        W().alphas.clear();
        W().hidden.clear();
        place(c.d, 0, -100);
        GmCamUpdate(0.016f, e, t, &f);
        ASSERT_EQ(W().alphas.size(), 1u) << c.d;
        EXPECT_EQ(W().alphas[0].second, c.alpha) << c.d;
        ASSERT_EQ(W().hidden.size(), 1u);
        EXPECT_EQ(W().hidden[0], c.hidden) << c.d;
    }
    // With this effect held, the distance of 50 that gave alpha 0 above sends no opacity at all.
    GmCamEffectAdded({GMCAM_EFFECT_BIG_FORM, 0, 9});
    W().alphas.clear();
    place(50, 0, -100);
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_TRUE(W().alphas.empty());
    // A zero field of view keeps the previous output.
    s->fov.cur = 0;
    e[0] = 12345;
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_EQ(e[0], 12345.0f);
}

TEST_F(GmCamTest, NothingAboveTheCeilingAndOneLiftForAll) {
    Follow();
    W().pos[2] = 200;  // an aim point below the ground plane's ceiling
    GmCamState* s = GmCamGetState();
    s->flags |= GMCAM_FLAG_NO_SIGHT;
    // Z grows downward, so a limit of -20 keeps each point at least 20 above z 0.
    for (float pitch : {-0.9f, -0.2f, 0.0f, 0.4f, 0.9f}) {
        s->pitchMode = 1;
        s->pitchGoal = s->pitch = pitch;
        Frame(0.016f);
        EXPECT_LE(s->eye.goal[2], -20.0f) << pitch;
        EXPECT_LE(s->reverseEye.goal[2], -20.0f) << pitch;
        EXPECT_LE(s->target.goal[2], -20.0f) << pitch;
    }
    // A low eye: both eyes and the aim point move by the same amount.
    W().pos[2] = -20;
    W().height = 0;
    s->flags |= GMCAM_FLAG_NO_TERRAIN;
    s->pitchGoal = s->pitch = -0.3f;
    s->distanceGoal = s->distance = 100;
    s->distanceMin = 25;
    Frame(1.0f);
    // At distance 100 the unlifted eye lies at -20 + 29.55 = 9.55, below the ground. Bringing it
    // to -20 takes a shift of -29.55, which the aim point, itself starting at -20, must share.
    const float lift = s->target.goal[2] - (-20.0f);
    EXPECT_LT(lift, 0.0f);
    EXPECT_FLOAT_EQ(s->eye.goal[2], -20.0f);
    EXPECT_NEAR(s->reverseEye.goal[2], -20.0f - std::sin(-0.3f) * s->distance + lift, 1e-3);
}

// Rate 10 over 0.016 seconds closes 0.16 of the gap, so 499 gives 79.84. A gap of 500 is a jump,
// and the point is set to its goal at once.
TEST_F(GmCamTest, JumpsSnapAndPlaceAtPoint) {
    GmCamSmoothPoint p{{0, 0, 0}, {0, 0, 0}};
    const float g499[3] = {499, 0, 0};
    GmCamSmoothPointTo(&p, g499, 0.016f, INFINITY, 10, true);
    EXPECT_NEAR(p.cur[0], 499 * 0.16f, 1e-3);
    GmCamSmoothPoint q{{0, 0, 0}, {0, 0, 0}};
    const float g500[3] = {500, 0, 0};
    GmCamSmoothPointTo(&q, g500, 0.016f, INFINITY, 10, true);
    EXPECT_EQ(q.cur[0], 500.0f);
    W().ground = 30;
    float e[3], t[3];
    // Ground at 30 puts the target 80 above it, at -50. The eye goes 400 back from there, looking
    // along yaw 0.5 and down by 0.224.
    GmCamPlaceAtPoint(100, 200, 0.5f, e, t);
    EXPECT_EQ(t[0], 100.0f);
    EXPECT_EQ(t[1], 200.0f);
    EXPECT_EQ(t[2], -50.0f);
    const float dx = e[0] - t[0], dy = e[1] - t[1], dz = e[2] - t[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 400, 1e-3);
    EXPECT_NEAR(std::asin(-dz / 400), 0.224, 1e-5);
    EXPECT_NEAR(std::atan2(-dy, -dx), 0.5, 1e-5);
}

TEST_F(GmCamTest, TerrainPitchOverFlatGroundAndARidge) {
    const float A[3] = {0, 0, -100};
    const float u[2] = {1, 0};
    // Flat ground far below: the input pitch.
    std::vector<Vec3> flat;
    for (int i = 0; i <= 8; ++i) flat.push_back({-50.0f * i, 0, 0});
    EXPECT_EQ(GmCamPitchOverProfile(flat.data(), u32(flat.size()), A, u, 0.2f, 400), 0.2f);
    // A ridge 300 high between 150 and 200 from the aim point.
    std::vector<Vec3> ridge;
    for (int h = 0; h <= 400; h += 10) ridge.push_back({-float(h), 0, (h >= 150 && h <= 200) ? -300.0f : 0.0f});
    const float p = GmCamPitchOverProfile(ridge.data(), u32(ridge.size()), A, u, 0.2f, 400);
    EXPECT_GT(p, 0.2f);
    const double x = -std::tan(double(p));
    for (const Vec3& q : ridge) {
        // The line of sight must clear the ground by a margin that grows to 40 at the full 400. At
        // h = 150 the ridge gives -200 - 15 = -215, so the slope must be at least 215 / 150, about
        // 55 degrees.
        const double h = -q.x, v = (q.z - A[2]) - 40.0 * h / 400;
        // Points within 25 of the aim point or beyond the eye do not count.
        if (h >= 25 && h * h + (x * h) * (x * h) < 400.0 * 400.0) {
            EXPECT_LE(x * h, v + 1e-2) << h;
        }
    }
    // Too short or out of order: the plain pitch.
    EXPECT_EQ(GmCamPitchOverProfile(ridge.data(), 1, A, u, 0.2f, 400), 0.2f);
    // The point at -30 comes after the one at -50 and stands 300 above the aim point, so a pitch
    // taken from it would come out above 0.2.
    const Vec3 backwards[] = {{0, 0, 0}, {-50, 0, 0}, {-30, 0, -400}, {-100, 0, 0}};
    EXPECT_EQ(GmCamPitchOverProfile(backwards, 4, A, u, 0.2f, 100), 0.2f);
}

// With ground at 0 and a radius of 50, -30 goes up to -50 while -60 is high enough. Outside the
// map nothing moves, and the far edge at 64 * 96 = 6144 already counts as outside.
TEST_F(GmCamTest, LiftAboveFlatTerrain) {
    EXPECT_FLOAT_EQ(GmCamLiftAboveTerrain({1000, 1000, -30}, 50).z, -50);
    EXPECT_FLOAT_EQ(GmCamLiftAboveTerrain({1000, 1000, -60}, 50).z, -60);
    EXPECT_FLOAT_EQ(GmCamLiftAboveTerrain({-10, 1000, -30}, 50).z, -30);
    EXPECT_FLOAT_EQ(GmCamLiftAboveTerrain({1000, 64 * 96, -30}, 50).z, -30);
}

TEST_F(GmCamTest, ShakeAndEffects) {
    for (float t = 0; t < 1; t += 0.125f) {
        float w[3];
        GmCamNoiseWeights(t, w);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-6) << t;
    }
    GmCamSetFactoryForTest([](u32 mode, u32) -> GmCamController* { return new GmcRecording(mode); });
    Follow();
    GmCamState* s = GmCamGetState();
    for (int i = 0; i < 3; ++i) {
        s->eye.cur[i] = i == 0 ? 300.0f : 0.0f;
        s->target.cur[i] = 0;
    }
    // Each draw less 0.5, times the strength 10, shifts one axis: 0 gives -5 on x and 0.3 gives -2
    // on z. The y shift is checked by its bound alone.
    W().randoms = {0.0f, 0.99999f, 0.3f};
    GmCamShake(10, 1);
    float e[3], t[3], f;
    GmCamUpdate(0.1f, e, t, &f);
    EXPECT_NEAR(e[0], 300 - 5, 1e-4);
    EXPECT_LE(std::fabs(e[1]), 5.0f);
    EXPECT_NEAR(t[2], (0.3f - 0.5f) * 10, 1e-4);
    const u32 count = GmCamEffectCount();
    GmCamEffectRemoved(12345);
    EXPECT_EQ(GmCamEffectCount(), count);
    W().mapId = 687;
    GmCamEffectAdded({2310, 0, 55});
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_PAIR), 1u);
    EXPECT_EQ(GmCamGetMode(), GMCAM_MODE_PAIR);
    // The same handle again adds no entry, so one removal is enough to clear the condition.
    GmCamEffectAdded({2310, 0, 55});
    EXPECT_EQ(GmCamEffectCount(), count + 1);
    GmCamEffectRemoved(55);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_PAIR), 0u);
}

TEST_F(GmCamTest, EffectTableIsCapped) {
    // Each k is a new handle, since a repeated one would not count. The last ten find the table
    // full and are dropped.
    for (u32 k = 0; k < GMCAM_EFFECT_CAP + 10; ++k) GmCamEffectAdded({1, 0, k});
    EXPECT_EQ(GmCamEffectCount(), GMCAM_EFFECT_CAP);
}

TEST_F(GmCamTest, NonFiniteAgentKeepsTheOutput) {
    Follow();
    Frame();
    float e[3] = {1, 2, 3}, t[3], f;
    W().pos[0] = NAN;
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_EQ(e[0], 1.0f);
}

// The levels of the lines logged while the listener is on.
std::vector<int> s_gmcLevels;
void GmcListen(int level, const char16_t*) { s_gmcLevels.push_back(level); }
// The listener is a plain function, so the levels pass through the static list, which is cleared
// first and filled just while run executes.
std::vector<int> GmcLevelsOf(const std::function<void()>& run) {
    s_gmcLevels.clear();
    LogAddListener(GmcListen);
    run();
    LogRemoveListener(GmcListen);
    return s_gmcLevels;
}

TEST_F(GmCamTest, BrokenValuesKeepTheLastOutputWithOneLineEach) {
    float e[3], t[3], f;
    const auto frameKeeps = [&] {
        e[0] = 4321;
        GmCamUpdate(0.016f, e, t, &f);
        EXPECT_EQ(e[0], 4321.0f);
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int level;
    } cases[] = {
        {"aim point", [] { W().pos[1] = NAN; }, 1},
        {"direction", [] { W().dir[0] = NAN; }, 1},
        {"zero field of view", [] { GmCamGetState()->fov.cur = 0; }, 2},
        {"non-finite field of view", [] { GmCamGetState()->fov.cur = NAN; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A restart for each case keeps one broken value from showing up in the next.
        gmcamtest::Stop();
        gmcamtest::Start();
        Follow();
        Frame();
        c.spoil();
        // The field of view is set by the smoothing; only the output step may see it broken.
        if (c.level == 2) {
            GmCamSetFactoryForTest([](u32 mode, u32) -> GmCamController* { return new GmcRecording(mode); });
            Follow();
            c.spoil();
        }
        EXPECT_EQ(GmcLevelsOf(frameKeeps), std::vector<int>({c.level}));
    }
    // A profile too short or out of order: the plain pitch, one level-2 line each.
    const float A[3] = {0, 0, -100}, u[2] = {1, 0};
    const Vec3 one[] = {{0, 0, 0}};
    const Vec3 backwards[] = {{0, 0, 0}, {-50, 0, 0}, {-30, 0, -400}, {-100, 0, 0}};
    EXPECT_EQ(GmcLevelsOf([&] { EXPECT_EQ(GmCamPitchOverProfile(one, 1, A, u, 0.2f, 400), 0.2f); }),
              std::vector<int>({2}));
    EXPECT_EQ(GmcLevelsOf([&] { EXPECT_EQ(GmCamPitchOverProfile(backwards, 4, A, u, 0.2f, 100), 0.2f); }),
              std::vector<int>({2}));
    // A full effect table says so once.
    for (u32 k = 0; k < GMCAM_EFFECT_CAP; ++k) GmCamEffectAdded({1, 0, k});
    EXPECT_EQ(GmcLevelsOf([] {
                  for (u32 k = 0; k < 3; ++k) GmCamEffectAdded({1, 0, GMCAM_EFFECT_CAP + k});
              }).size(),
              1u);
}

TEST_F(GmCamTest, NullOutPointersDie) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float v[3], f;
    EXPECT_DEATH(GmCamUpdate(0.016f, nullptr, v, &f), "");
    // v serves as both eye and target, so the null field of view is what ends this call.
    EXPECT_DEATH(GmCamUpdate(0.016f, v, v, nullptr), "");
    EXPECT_DEATH(GmCamGetView(v, nullptr, &f), "");
    EXPECT_DEATH(GmCamGetForward(false, nullptr), "");
    EXPECT_DEATH(GmCamPlaceAtPoint(0, 0, 0, nullptr, v), "");
}

TEST_F(GmCamTest, ResetForgetsTheAgentUntilFollowedAgain) {
    Follow();
    GmCamReset();
    float e[3] = {5, 5, 5}, t[3], f;
    // With no agent followed the update leaves the arrays as they are, so the 5 survives until
    // Follow.
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_EQ(e[0], 5.0f);
    Follow();
    GmCamUpdate(0.016f, e, t, &f);
    EXPECT_NE(e[0], 5.0f);
}

}  // namespace
