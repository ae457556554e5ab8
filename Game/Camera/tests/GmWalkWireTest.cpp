// The movement input's requests as the local peer's game server on 127.0.0.1 decodes them: the
// character module sends them for the controlled character, whose view the agent views hold.
#include <cstring>
#include <limits>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/AgentView/AvAgent.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "Os/tests/ExeTestReport.h"

namespace gmwalk_wire_test {

EXE_TEST_DATA_DIR_ENVIRONMENT();

using charpeer::Bits;

// The controlled agent's number; the constants from 65 to 92 below are codes of messages the
// server receives.
constexpr u32 GWW_OWN = 30;
constexpr u32 GWW_WALK = 65;
constexpr u32 GWW_GO_TO = 66;
constexpr u32 GWW_TURN = 68;
constexpr u32 GWW_STOP = 75;
constexpr u32 GWW_SYNC = 92;
constexpr u32 GWW_FORWARD_CODE = 1;  // the walk code of forward without strafing

// The words of a decoded message after its code.
std::vector<u32> GwwFields(const LocalPeerMessage& m) {
    // The first word is the code, so a decoded walk of 28 bytes gives 6 fields. The message must
    // hold at least that word, or the unsigned count would wrap.
    std::vector<u32> w(m.decoded.size() / 4 - 1);
    if (!w.empty()) std::memcpy(w.data(), m.decoded.data() + 4, 4 * w.size());
    return w;
}

// Runs the movement input without fake hosts against the peer server. Work on the client side goes
// through InTask and values come back through Read; a test counts a message code before acting and
// compares after the messages have arrived.
class GmWalkWireTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        InTask([] {
            const float rect[4] = {0, 0, 20000, 20000};
            MapTestInstallDefault(rect);
            AvStartup();
        });
        MakeControlled(GWW_OWN);
        InTask([] {
            if (!AvAgentHasView(GWW_OWN)) {
                const AgPosition p = AgGetAgentPosition(GWW_OWN);
                auto* view = new CAgentView(GWW_OWN, AV_VIEW_GADGET);
                // Standing on the map's ground: the view reports no motion.
                view->SetPositionForTest(p.x, p.y, 0);
                // The height is asked of the view itself, so it is first placed at z 0 and then
                // moved onto the ground found there.
                view->SetPositionForTest(p.x, p.y, view->GroundHeight({p.x, p.y, p.plane, 0}, nullptr));
                view->SetBoundsForTest(10, 100);
                AvManagerAddView(view);
            }
            // No fake hosts here: what the input sends has to pass through the character module to
            // reach the peer.
            GmCamSetHostForTest(nullptr);
            GmWalkSetHostForTest(nullptr);
            GmCamInit();
            GmWalkClear();
            GmWalkSetPlayer(1);
            // The camera looks along +y.
            GmCamState* s = GmCamGetState();
            const float eye[3] = {1000, 600, -200}, target[3] = {1000, 1000, -100};
            for (int i = 0; i < 3; ++i) {
                s->eye.cur[i] = eye[i];
                s->target.cur[i] = target[i];
            }
            s->fov.cur = GMCAM_FOV;
        });
    }
    void TearDown() override {
        // Taken down in the reverse of the order in SetUp: the walk input and the camera first,
        // then the agent views, and the peer connection last.
        InTask([] {
            GmWalkClear();
            GmCamReset();
            AvShutdown();
        });
        charpeer::CharPeerTest::TearDown();
    }
    // Everything sent so far has reached the peer.
    void Sync() {
        // A marker request goes out last. Requests arrive in the order sent, so once one more
        // marker is counted the earlier ones are in as well, and a count that has not grown proves
        // nothing was sent. A failed assertion returns from Sync, not from the test.
        const u32 before = server.CountOf(GWW_SYNC);
        InTask([] { CharCliRequest92(); });
        ASSERT_TRUE(PeerGot(GWW_SYNC, before + 1));
    }
    std::vector<u32> LastOf(u32 code) {
        LocalPeerMessage m;
        // With no such message the list is empty, so the comparison in the test fails instead of
        // reading a missing message.
        if (!server.Last(code, &m)) return {};
        return GwwFields(m);
    }
    static void Down(u32 action) {
        u32 handled = 0;
        GmWalkKeyDown(action, &handled);
    }
    static void Up(u32 action) {
        u32 handled = 0;
        GmWalkKeyUp(action, &handled);
    }
};

TEST_F(GmWalkWireTest, ForwardWalksAlongTheCameraAndReleasingStopsOnce) {
    const AgPosition at = Read<AgPosition>([] { return AgGetAgentPosition(GWW_OWN); });
    const u32 walks = server.CountOf(GWW_WALK), stops = server.CountOf(GWW_STOP);
    InTask([] {
        Down(GMWALK_ACT_FORWARD);
        GmWalkUpdate(0.016f);
    });
    ASSERT_TRUE(PeerGot(GWW_WALK, walks + 1));
    // The fields are position, plane, direction times reach and walk code. Floats are compared by
    // their bits: the camera's (0, 1) gives exactly 0 and GMWALK_REACH.
    EXPECT_EQ(LastOf(GWW_WALK), std::vector<u32>({Bits(at.x), Bits(at.y), at.plane, Bits(0.0f), Bits(GMWALK_REACH),
                                                  GWW_FORWARD_CODE}));
    InTask([] {
        Up(GMWALK_ACT_FORWARD);
        for (int i = 0; i < 4; ++i) GmWalkUpdate(0.016f);
    });
    Sync();
    EXPECT_EQ(server.CountOf(GWW_WALK), walks + 1);
    EXPECT_EQ(server.CountOf(GWW_STOP), stops + 1);
}

TEST_F(GmWalkWireTest, AboutFaceSendsOneShortStepBackwardsOfTheCamera) {
    // The about-face key, or two presses of the backward key within the double-tap window.
    const std::vector<std::vector<u32>> presses = {{GMWALK_ACT_ABOUT_FACE}, {GMWALK_ACT_BACKWARD, GMWALK_ACT_BACKWARD}};
    for (const std::vector<u32>& keys : presses) {
        const AgPosition at = Read<AgPosition>([] { return AgGetAgentPosition(GWW_OWN); });
        const u32 walks = server.CountOf(GWW_WALK);
        InTask([&] {
            GmWalkSetDoubleTap(true);
            for (u32 key : keys) {
                Down(key);
                Up(key);
            }
            GmWalkUpdate(0.016f);
            GmWalkUpdate(0.016f);
        });
        Sync();
        ASSERT_EQ(server.CountOf(GWW_WALK), walks + 1) << keys.size();
        // Turning (0, 1) about gives x = -0.0, whose bits differ from those of 0.0, so the sign of
        // zero is part of the expected message.
        EXPECT_EQ(LastOf(GWW_WALK), std::vector<u32>({Bits(at.x), Bits(at.y), at.plane, Bits(-0.0f),
                                                      Bits(-GMWALK_ABOUT_FACE_STEP), GWW_FORWARD_CODE}));
        float facing[2] = {0, 0};
        InTask([&] { CharCliGetControlledFacing(facing); });
        EXPECT_FLOAT_EQ(facing[0], 0.0f);
        EXPECT_FLOAT_EQ(facing[1], -1.0f);
        // A fresh start: the same step again would be the same target, which is sent once.
        InTask([] {
            GmWalkStop();
            GmWalkClear();
            GmWalkSetPlayer(1);
        });
    }
}

TEST_F(GmWalkWireTest, TurningInPlaceAsksTheServerToTurn) {
    const u32 turns = server.CountOf(GWW_TURN);
    InTask([] {
        Down(GMWALK_ACT_TURN_PLUS);
        GmWalkUpdate(0.016f);
    });
    ASSERT_TRUE(PeerGot(GWW_TURN, turns + 1));
    const std::vector<u32> turn = LastOf(GWW_TURN);
    ASSERT_EQ(turn.size(), 2u);
    // The expected first word is the bit pattern of infinity and the second the rate 1.0; unlike a
    // walk, the message has no position.
    EXPECT_EQ(turn[0], Bits(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(turn[1], Bits(1.0f));
}

TEST_F(GmWalkWireTest, AMoveToAPointIsSentOnceForTheSameTarget) {
    const u32 goes = server.CountOf(GWW_GO_TO);
    InTask([] {
        GmWalkCoreMove(1500, 1200, 0, 0);
        GmWalkCoreMove(1500, 1200, 0, 0);
    });
    Sync();
    ASSERT_EQ(server.CountOf(GWW_GO_TO), goes + 1);
    EXPECT_EQ(LastOf(GWW_GO_TO), std::vector<u32>({Bits(1500.0f), Bits(1200.0f), 0}));
    // A non-finite point (a bad cursor hit) sends nothing.
    InTask([] { GmWalkCoreMove(std::numeric_limits<float>::quiet_NaN(), 1200, 0, 0); });
    Sync();
    EXPECT_EQ(server.CountOf(GWW_GO_TO), goes + 1);
}

}  // namespace gmwalk_wire_test
