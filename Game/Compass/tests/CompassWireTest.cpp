// The canvas's requests as the local peer's game server on 127.0.0.1 decodes them: the party flag
// (31), a hero's flag (30) and the points of an own stroke (47), sent through the character module.
#include <cstring>
#include <limits>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassCanvas.h"

namespace compass_wire_test {

using charpeer::Bits;

constexpr u32 CWT_SYNC = 92;

u32 g_cwtNow = 5000;

std::vector<u32> CwtWords(const LocalPeerMessage& m) {
    std::vector<u32> w(m.decoded.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), m.decoded.data(), 4 * w.size());
    return w;
}

class CompassWireTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        fakes.instanceType = 1;
        m_host = CompassQuietHost();
        m_host.instanceType = [] { return 1u; };
        m_host.nowMs = [] { return g_cwtNow; };
        m_host.heroAgent = [](u32 n) { return n == 2 ? 4321u : n == 1 ? 1234u : 0u; };
        m_flagHost = CompassDefaultFlagHost();
        InTask([this] {
            CompassSetHostForTest(&m_host);
            CompassSetFlagHostForTest(&m_flagHost);
        });
    }
    void TearDown() override {
        InTask([] {
            CompassSetHostForTest(nullptr);
            CompassSetFlagHostForTest(nullptr);
        });
        charpeer::CharPeerTest::TearDown();
    }
    // Everything sent so far has reached the peer.
    void Sync() {
        const u32 before = server.CountOf(CWT_SYNC);
        InTask([] { CharCliRequest92(); });
        ASSERT_TRUE(PeerGot(CWT_SYNC, before + 1));
    }
    std::vector<u32> LastOf(u32 code) {
        LocalPeerMessage m;
        if (!server.Last(code, &m)) return {};
        return CwtWords(m);
    }

    CompassHost m_host{};
    CompassFlagHost m_flagHost{};
};

TEST_F(CompassWireTest, FlagsAndStrokePointsReachThePeerFieldByField) {
    const u32 parties = server.CountOf(31), heroes = server.CountOf(30), strokes = server.CountOf(47);
    InTask([] {
        // No frame: the canvas touches none on these roads.
        CompassCanvas canvas(0, nullptr);
        const CompassSquare sq{0, 0, 110, 110};
        canvas.Layout(sq);
        const float c[2] = {0, 0}, f[2] = {1, 0};
        canvas.Update(c, f);
        const float party[2] = {100.5f, -200.25f};
        canvas.PlaceFlag(0, party);
        const float hero[2] = {7, 8};
        canvas.PlaceFlag(2, hero);
        // The point of the square whose world point is (960, -192.4) around the origin looking along +x.
        const float k = COMPASS_RANGE / COMPASS_RADIUS;
        const float x = (192.4f / k + 0.5f) * 110, y = (960.0f / k + 0.5f) * 110;
        canvas.StartStroke(x, y);
        g_cwtNow += 30;
        canvas.ExtendStroke(x, y);
        canvas.EndStroke(x, y);
        g_cwtNow += 250;
        canvas.Update(c, f);
    });
    Sync();
    ASSERT_EQ(server.CountOf(31), parties + 1);
    EXPECT_EQ(LastOf(31), (std::vector<u32>{31, Bits(100.5f), Bits(-200.25f), 0}));
    ASSERT_EQ(server.CountOf(30), heroes + 1);
    EXPECT_EQ(LastOf(30), (std::vector<u32>{30, 4321, Bits(7.0f), Bits(8.0f), 0}));
    ASSERT_EQ(server.CountOf(47), strokes + 1);
    const std::vector<u32> w = LastOf(47);
    ASSERT_EQ(w.size() * 4, 76u);
    EXPECT_EQ(w[0], 47u);
    EXPECT_EQ(w[1], 7u);  // the first stroke id
    EXPECT_EQ(w[2], 3u);  // the first point twice (the move), then the release point
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(w[3 + i], 0xFFFE000Au) << i;
}

TEST_F(CompassWireTest, OutsideCombatNoFlagIsSent) {
    const u32 parties = server.CountOf(31);
    InTask([this] {
        m_host.instanceType = [] { return 0u; };
        CompassCanvas canvas(0, nullptr);
        canvas.Layout(CompassSquare{0, 0, 110, 110});
        const float p[2] = {1, 2};
        canvas.PlaceFlag(0, p);
    });
    Sync();
    EXPECT_EQ(server.CountOf(31), parties);
}

}  // namespace compass_wire_test
