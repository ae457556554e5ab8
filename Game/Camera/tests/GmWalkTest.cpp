/*
 * Drives the walk input with key, mouse and timer events against a fake host and checks the
 * requests that come out. The host's callbacks read the shared s_gw and append to it, so a test
 * presses keys, moves the clock with Step and then looks at the recorded requests through Take.
 * Time stands still between steps, and requests pile up until a test clears them. SetUp also
 * installs the camera test host and aims the camera along +y, because walking directions are
 * derived from the camera.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "Game/Camera/tests/GmCamTestSupport.h"

namespace {

// Fields that a kind does not use stay 0. A turn keeps its rate in x, a walk has its direction in
// x and y and its length in l, and 'g' and 'd' hold a point in x and y.
struct GmwReq {
    char kind;  // 'w' walk, 't' turn, 's' stop, 'g' go to point
    float x, y;
    i32 o, w;
    float l;
    u32 final;
};

struct GmwWorld {
    u32 now = 1000;
    float pos[2] = {0, 0};
    float facing[2] = {1, 0};
    bool standing = true;
    std::vector<GmwReq> reqs;
    std::vector<std::vector<float>> facings;
    std::vector<u32> timersStarted;
    bool pickHit = true;
    float hit[3] = {100, 50, 0};
};
GmwWorld s_gw;

const GmWalkHost GMW_TEST_HOST = {
    []() { return s_gw.now; },
    [](u32) { return 7u; },
    [](u32) { return true; },
    [](u32, float* o) { o[0] = s_gw.pos[0]; o[1] = s_gw.pos[1]; },
    [](u32) { return s_gw.standing; },
    [](float* o) { o[0] = s_gw.facing[0]; o[1] = s_gw.facing[1]; },
    [](const float* d) {
        // The new facing is also what the getter returns next, so turns add up over successive
        // steps.
        s_gw.facing[0] = d[0];
        s_gw.facing[1] = d[1];
        s_gw.facings.push_back({d[0], d[1]});
    },
    [](float r) { s_gw.reqs.push_back({'t', r, 0, 0, 0, 0, 0}); },
    [](const float* d, i32 o, float l, i32 w, u32 f) { s_gw.reqs.push_back({'w', d[0], d[1], o, w, l, f}); },
    []() { s_gw.reqs.push_back({'s', 0, 0, 0, 0, 0, 0}); },
    [](float x, float y, u32) { s_gw.reqs.push_back({'g', x, y, 0, 0, 0, 0}); },
    [](float x, float y, u32) { s_gw.reqs.push_back({'d', x, y, 0, 0, 0, 0}); },
    [](float, float, float* h, u32* p) {
        for (int i = 0; i < 3; ++i) h[i] = s_gw.hit[i];
        *p = 0;
        return s_gw.pickHit;
    },
    [](float, float, u32) {},
    [](u32) { return false; },
    [](u32 id, float) { s_gw.timersStarted.push_back(id); },
    [](u32) {},
    [](u32, float*) { return false; },
};

class GmWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        gmcamtest::Start();
        s_gw = GmwWorld{};
        GmWalkSetHostForTest(&GMW_TEST_HOST);
        // Clearing leaves the input waiting for a player number, so the number has to be set after
        // it or no step would send a request.
        GmWalkClear();
        GmWalkSetPlayer(1);
        GmWalkSetDoubleTap(true);
        // The camera looks along +y.
        GmCamState* s = GmCamGetState();
        const float eye[3] = {0, -400, -200}, target[3] = {0, 0, -100};
        for (int i = 0; i < 3; ++i) {
            s->eye.cur[i] = eye[i];
            s->target.cur[i] = target[i];
        }
        s->fov.cur = GMCAM_FOV;
    }
    void TearDown() override {
        GmWalkClear();
        GmWalkSetHostForTest(nullptr);
        gmcamtest::Stop();
    }
    static void Down(u32 a) {
        u32 h = 0;
        GmWalkKeyDown(a, &h);
        EXPECT_EQ(h, 1u);
    }
    static void Up(u32 a) {
        u32 h = 0;
        GmWalkKeyUp(a, &h);
    }
    static void Step(u32 ms = 16) {
        s_gw.now += ms;
        GmWalkUpdate(ms / 1000.0f);
    }
    static std::vector<GmwReq> Take(char kind) {
        // Copies without removing, so counts include requests from earlier steps unless the test
        // has cleared reqs.
        std::vector<GmwReq> out;
        for (const GmwReq& r : s_gw.reqs)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
};

TEST_F(GmWalkTest, DoubleTapForwardGivesAutorunAndAThirdWalks) {
    Down(GMWALK_ACT_FORWARD);
    Up(GMWALK_ACT_FORWARD);
    Down(GMWALK_ACT_FORWARD);
    EXPECT_TRUE(GmWalkIsAutorun());
    Up(GMWALK_ACT_FORWARD);
    Step();
    ASSERT_FALSE(Take('w').empty());
    EXPECT_EQ(Take('w').back().o, 1);
    Down(GMWALK_ACT_FORWARD);
    EXPECT_FALSE(GmWalkIsAutorun());
    u32 h = 0;
    GmWalkKeyDown(12, &h);
    EXPECT_EQ(h, 0u);
}

TEST_F(GmWalkTest, DoubleTapBackwardFacesTheCameraWithoutSteppingBack) {
    Down(GMWALK_ACT_BACKWARD);
    Up(GMWALK_ACT_BACKWARD);
    Down(GMWALK_ACT_BACKWARD);
    Up(GMWALK_ACT_BACKWARD);
    Step();
    Step();
    const auto walks = Take('w');
    // Two steps but one walk: the about face is a single step of length 2, sent with the forward
    // code 1 in the turned direction instead of code -1.
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_FLOAT_EQ(walks[0].l, 2.0f);
    EXPECT_NEAR(walks[0].x, 0, 1e-6);
    EXPECT_NEAR(walks[0].y, -1, 1e-6);  // minus the camera's ground forward
    EXPECT_EQ(walks[0].o, 1);
    EXPECT_NEAR(s_gw.facing[1], -1, 1e-6);
    for (const GmwReq& r : s_gw.reqs) EXPECT_NE(r.o, -1);
    EXPECT_TRUE(Take('t').empty());  // the turn rate was already 0
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_KEYWALK), 1u);  // the about face counts as keyboard walking
    Step(600);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_KEYWALK), 0u);
}

TEST_F(GmWalkTest, ATurnHeldIntoTheLastViewDoesNotHoldBackTheNextOnesTurn) {
    Down(GMWALK_ACT_TURN_PLUS);
    Step();
    ASSERT_EQ(Take('t').size(), 1u);
    // The view goes while the key is held; the next one starts the movement input afresh.
    GmWalkClear();
    GmWalkSetPlayer(1);
    Down(GMWALK_ACT_TURN_PLUS);
    Step();
    const std::vector<GmwReq> turns = Take('t');
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns.back().x, 1.0f);
}

TEST_F(GmWalkTest, TurningInPlaceAndWhileRunning) {
    Down(GMWALK_ACT_TURN_PLUS);
    Step(100);
    // The turn rate is 2.0943952 radians per second, or 120 degrees, so 100 ms turns the facing by
    // 12 degrees.
    EXPECT_NEAR(std::atan2(s_gw.facing[1], s_gw.facing[0]), 0.1f * 2.0943952f, 1e-5);
    EXPECT_EQ(s_gw.reqs.front().kind, 't');
    EXPECT_EQ(s_gw.reqs.front().x, 1.0f);
    Up(GMWALK_ACT_TURN_PLUS);
    Step();
    // Running: the turn is damped by how long it is held.
    Down(GMWALK_ACT_FORWARD);
    Step();
    Down(GMWALK_ACT_TURN_PLUS);
    struct Case {
        u32 ms;
        float factor;
    } cases[] = {{250, 0.425f}, {250, 0.425f}, {250, 0.565f}, {250, 0.752f}, {250, 1.0f}};
    // The key stays down, so the steps end at 250, 500, 750, 1000 and 1250 ms of holding. The
    // first turns by 0.425 * 0.25 * 120 = 12.75 degrees, the last by the full 30.
    for (const Case& c : cases) {
        const float before = std::atan2(s_gw.facing[1], s_gw.facing[0]);
        Step(c.ms);
        const float after = std::atan2(s_gw.facing[1], s_gw.facing[0]);
        // remainder brings the difference back to within half a turn, as atan2 jumps from pi to
        // -pi when a step crosses that direction.
        EXPECT_NEAR(std::remainder(after - before, 6.2831853f), c.factor * 0.25f * 2.0943952f, 1e-4) << c.factor;
    }
}

TEST_F(GmWalkTest, StrafeAnglesAndOneStop) {
    Down(GMWALK_ACT_FORWARD);
    Down(GMWALK_ACT_STRAFE_PLUS);
    Step();
    // Forward with a strafe adds half the side vector: (0, 1) + (0.5, 0) lies at 63.435 degrees,
    // which is 90 - 26.565.
    auto w = Take('w');
    ASSERT_FALSE(w.empty());
    // The facing turned to the camera (+y); side = (F.y, -F.x) = (1, 0).
    EXPECT_NEAR(std::atan2(w.back().y, w.back().x) * 180 / 3.14159265, 90 - 26.565, 1e-2);
    Up(GMWALK_ACT_FORWARD);
    Down(GMWALK_ACT_BACKWARD);
    Step();
    w = Take('w');
    // Backward with a strafe weighs both alike: (0, -1) + (1, 0) lies at -45 degrees.
    EXPECT_NEAR(std::atan2(w.back().y, w.back().x) * 180 / 3.14159265, -45, 1e-2);
    Up(GMWALK_ACT_BACKWARD);
    Up(GMWALK_ACT_STRAFE_PLUS);
    s_gw.reqs.clear();
    Step();
    Step();
    Step();
    ASSERT_EQ(s_gw.reqs.size(), 1u);
    EXPECT_EQ(s_gw.reqs[0].kind, 's');
}

TEST_F(GmWalkTest, ResendRule) {
    // The arguments are the milliseconds since the last send and the squared length of the change
    // in direction. At 400 ms a change of 0.1 is too small and 0.3 is enough; at 500 ms 0.1 is
    // enough too, but 0.0002 is not.
    EXPECT_FALSE(GmWalkResendTest(249, 1));
    EXPECT_FALSE(GmWalkResendTest(400, 0.1f));
    EXPECT_TRUE(GmWalkResendTest(400, 0.3f));
    EXPECT_TRUE(GmWalkResendTest(500, 0.1f));
    EXPECT_FALSE(GmWalkResendTest(500, 0.0002f));
    // A walk 768 ahead; the character has come to 300 short of the target...
    Down(GMWALK_ACT_FORWARD);
    Step();
    ASSERT_EQ(Take('w').size(), 1u);
    const u32 sent = s_gw.now;
    s_gw.pos[1] = 768 - 300;
    // ... and the wanted direction turned by |d|^2 = 0.1.
    const float a = 2 * std::asin(std::sqrt(0.1f) / 2);
    s_gw.facing[0] = std::sin(a);
    s_gw.facing[1] = std::cos(a);
    s_gw.reqs.clear();
    bool nonFinal = false;
    // Stops short of 500 ms: steps of 16 reach 496, and the single step after the loop reaches
    // 512, where the final move is due.
    while (s_gw.now + 16 - sent < 500) {
        Step(16);
        const u32 elapsed = s_gw.now - sent;
        for (const GmwReq& r : s_gw.reqs) {
            EXPECT_EQ(r.final, 0u) << elapsed;
            if (elapsed >= 50) {
                nonFinal = true;
                EXPECT_NEAR(r.x, s_gw.facing[0], 1e-5);
            }
        }
        s_gw.reqs.clear();
    }
    EXPECT_TRUE(nonFinal);
    Step(16);
    auto w = Take('w');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].final, 1u);
    // Within 256 of the target: a final move at once.
    s_gw.reqs.clear();
    s_gw.pos[0] += 768 * s_gw.facing[0] - 100 * s_gw.facing[0];
    s_gw.pos[1] += 768 * s_gw.facing[1] - 100 * s_gw.facing[1];
    Step(16);
    w = Take('w');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].final, 1u);
    // The same target with plane -1 is not sent again.
    s_gw.reqs.clear();
    const float p[2] = {0, 0}, d[2] = {1, 0};
    GmWalkSendMove(p, d, 768, 1, 0, true);
    GmWalkSendMove(p, d, 768, 1, 0, true);
    EXPECT_EQ(Take('w').size(), 1u);
    const float bad[2] = {NAN, 0};
    GmWalkSendMove(p, bad, 768, 1, 0, true);
    EXPECT_EQ(Take('w').size(), 1u);
}

TEST_F(GmWalkTest, MouseWalkFollowsTheCursorUntilAButton) {
    GmWalkMouseDown();
    GmWalkMouseMove(0.5f, 0.5f);
    // The first walk comes between 700 and 760 ms of holding the button, and a moved cursor hit is
    // followed between 200 and 260 ms after it.
    Step(700);
    EXPECT_TRUE(Take('w').empty());
    Step(60);
    auto w = Take('w');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_MOUSEWALK), 1u);
    s_gw.hit[0] = 300;
    Step(200);
    EXPECT_EQ(Take('w').size(), 1u);
    Step(60);
    EXPECT_EQ(Take('w').size(), 2u);
    s_gw.reqs.clear();
    GmWalkMouseButtons(0x04, true);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_MOUSEWALK), 0u);
    ASSERT_EQ(s_gw.reqs.size(), 1u);
    EXPECT_EQ(s_gw.reqs[0].kind, 's');
    // A non-finite cursor hit sends nothing.
    s_gw.reqs.clear();
    s_gw.hit[0] = NAN;
    GmWalkClickMove(0.2f, 0.2f);
    EXPECT_TRUE(Take('g').empty());
}

TEST_F(GmWalkTest, ClearWaitsForThePlayerNumber) {
    GmWalkClear();
    // The key is taken as handled even now, yet the step sends nothing until a player number is
    // set and the key is pressed again.
    Down(GMWALK_ACT_FORWARD);
    Step();
    EXPECT_TRUE(s_gw.reqs.empty());
    GmWalkSetPlayer(1);
    Down(GMWALK_ACT_FORWARD);
    Step();
    EXPECT_EQ(Take('w').size(), 1u);
}

TEST_F(GmWalkTest, TimerIdAboveSixDies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmWalkKeyDown(GMWALK_ACT_FORWARD, nullptr), "");
    EXPECT_DEATH(GmWalkKeyUp(GMWALK_ACT_FORWARD, nullptr), "");
    EXPECT_DEATH(GmWalkTimerFired(7), "");
    GmWalkTimerFired(6);
}

}  // namespace
