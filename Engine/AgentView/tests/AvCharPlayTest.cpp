// Character animation: the movement choice, sequence speeds and their limit, the stalled-frame
// step, knockdown times, fidgets, named and custom animations and the end of each action.
#include <cmath>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvCharPlay.h"
#include "Engine/AgentView/tests/AvViewFixture.h"

namespace {
constexpr float PI = 3.14159265f;
void Unit(float angle, float* out2) {
    out2[0] = std::cos(angle);
    out2[1] = std::sin(angle);
}
}  // namespace

TEST(AvCharPlayRules, DirectionIndexAroundTheFacing) {
    struct Case {
        float degrees;
        u32 index;
    };
    // Facing along +x; positive angles turn towards +y, the side with s >= 0.
    const Case cases[] = {{0, 0},    {20, 0},  {30, 7},   {-30, 1}, {90, 6},  {-90, 2}, {150, 5},
                          {-150, 3}, {180, 4}, {-170, 4}, {67, 7},  {-67, 1}, {113, 5}, {-113, 3}};
    const float f[2] = {1, 0};
    for (const Case& c : cases) {
        float u[2];
        Unit(c.degrees * PI / 180, u);
        EXPECT_EQ(AvCharDirectionIndex(u, f), c.index) << c.degrees;
    }
}

TEST(AvCharPlayRules, MovementTablesBySpeedStanceAndState) {
    struct Case {
        bool low, player, combat;
        float speed;
        AvMoveTable table;
    };
    const Case cases[] = {
        {true, true, true, 400, AV_MOVE_LOW},          {false, true, false, 315, AV_MOVE_FAST},
        {false, false, false, 315, AV_MOVE_RUN},       {false, true, false, 314.9f, AV_MOVE_RUN},
        {false, false, true, 150, AV_MOVE_RUN_COMBAT}, {false, true, true, 400, AV_MOVE_FAST},
        {false, false, false, 149.9f, AV_MOVE_WALK},   {false, false, true, 10, AV_MOVE_WALK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvCharMoveTable(c.low, c.player, c.combat, c.speed * c.speed), c.table) << c.speed;
}

// Speed 200 at 30 degrees to the facing: one side runs with 28, the other with 27; 23 and 22 in
// combat stance.
TEST(AvCharPlayRules, RunningAtThirtyDegrees) {
    const float facing[2] = {std::cos(1.0f), std::sin(1.0f)};
    float left[2], right[2];
    Unit(1.0f + 30 * PI / 180, left);
    Unit(1.0f - 30 * PI / 180, right);
    const u32 l = AvCharDirectionIndex(left, facing), r = AvCharDirectionIndex(right, facing);
    const AvMoveTable run = AvCharMoveTable(false, true, false, 200 * 200);
    const AvMoveTable combat = AvCharMoveTable(false, true, true, 200 * 200);
    EXPECT_EQ(AV_MOVE_ACTIONS[run][l], 27);
    EXPECT_EQ(AV_MOVE_ACTIONS[run][r], 28);
    EXPECT_EQ(AV_MOVE_ACTIONS[combat][l], 22);
    EXPECT_EQ(AV_MOVE_ACTIONS[combat][r], 23);
}

TEST(AvCharPlayRules, SequenceSpeedAndItsLimit) {
    struct Case {
        float duration, length;
        bool kept;
        float speed;
    };
    const Case cases[] = {
        {3, 0.05f, false, 1},                                            // would be 60
        {25, 0.5f, true, 50},                                            // the limit itself
        {2, 4, true, 0.5f},   {2, INFINITY, true, 1}, {2, 0, false, 1},  // no time at all
        {2, -1, false, 1},                                               // backwards
        {2, NAN, false, 1},   {0, 2, true, 0},
    };
    for (const Case& c : cases) {
        float speed = -7;
        EXPECT_EQ(AvCharSequenceSpeed(c.duration, c.length, &speed), c.kept) << c.duration << " " << c.length;
        EXPECT_NEAR(speed, c.speed, 1e-4) << c.duration << " " << c.length;
    }
}

// A stalled frame advances the model by nothing and says so; the highest speed meets the limit
// only after a stall of 200 seconds.
TEST(AvCharPlayRules, StalledFrameStep) {
    LogCapture log;
    struct Case {
        float speed, dt, step;
        bool logged;
    };
    const Case cases[] = {
        {1, 0.016f, 0.016f, false}, {0, 0.5f, 0.5f, false}, {50, 199.9f, 9995, false}, {50, 200, 0, true},
        {1, -0.1f, 0, true},        {1, NAN, 0, true},      {2, 0, 0, false},
    };
    for (const Case& c : cases) {
        log.Take();
        EXPECT_FLOAT_EQ(AvCharAnimStep(c.speed, c.dt), c.step) << c.speed << " " << c.dt;
        EXPECT_EQ(!log.All().empty(), c.logged) << c.speed << " " << c.dt;
    }
    AvCharAnimStep(50, 200);
    EXPECT_EQ(log.Take(), u"2 scale=50 elapsed=200\n");
}

TEST(AvCharPlayRules, KnockdownTimes) {
    struct Case {
        float d, a, b, fall, rise, riseAt;
    };
    const Case cases[] = {
        {1, 0.8f, 0.6f, 0.5714286f, 0.4285714f, 0.5714286f},  // squeezed
        {2, 0.8f, 0.6f, 0.8f, 0.6f, 1.4f},                    // lies until the rise
        {1.4f, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},
        {0, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},  // no time at all: natural lengths
        {-3, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},
        {INFINITY, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},
    };
    for (const Case& c : cases) {
        const AvKnockdownTimes t = AvCharKnockdownTimes(c.d, c.a, c.b);
        EXPECT_NEAR(t.fall, c.fall, 1e-5) << c.d;
        EXPECT_NEAR(t.rise, c.rise, 1e-5) << c.d;
        EXPECT_NEAR(t.riseAt, c.riseAt, 1e-5) << c.d;
    }
}

TEST(AvCharPlayRules, FidgetDelays) {
    struct Case {
        bool player, slow;
        float r, delay;
    };
    const Case cases[] = {
        {true, true, 0, 5},       {true, false, 0.5f, 12.5f}, {false, true, 0, 60},
        {false, true, 0.5f, 230}, {false, false, 0.5f, 10},   {false, false, 0.999f, 14.99f},
    };
    for (const Case& c : cases) EXPECT_NEAR(AvCharFidgetDelay(c.player, c.slow, c.r), c.delay, 1e-3);
}
