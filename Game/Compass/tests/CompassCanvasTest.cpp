// The compass's canvas and flag buttons: flag keys and drops, the flag requests, strokes and their
// sends, pings, ribbons, the buttons' cells and tooltips.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Map/MapApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassInt.h"
#include "Game/Compass/CompassParts.h"
#include "Ui/UiFileIds.h"

namespace {

// Infinity in a flag's coordinates stands for a flag that is not set: the fake world starts with
// it, and a clear request sends it as the new position.
constexpr float kCvInf = std::numeric_limits<float>::infinity();

// One recorded request. Its fields are shared between kinds: a stroke (47) keeps its stroke id in
// agent and its point count in plane, and leaves x and y at 0.
struct CvSend {
    u32 kind;  // 30 hero, 31 party, 47 stroke
    u32 agent;
    float x, y;
    u32 plane;
    std::vector<std::pair<i16, i16>> points;
};

// The fake world behind the two hosts. The upper fields are inputs that a test may change at any
// moment, since the hooks read them at each call; the vectors and the ping counter log what the
// compass asked for.
struct CvWorld {
    u32 instanceType = 1;
    bool battleParty = false;
    std::vector<u32> heroes = {101, 102};
    float partyFlag[2] = {kCvInf, kCvInf};
    float heroFlags[3][2] = {{kCvInf, kCvInf}, {kCvInf, kCvInf}, {kCvInf, kCvInf}};
    u32 agent = 0;  // controlled
    float agentPos[3] = {0, 0, 0};
    std::vector<u32> viewed;  // agents with a view besides the controlled one
    u32 now = 1000;
    bool pickHits = true;
    float pick[3] = {100, 200, 0};
    u32 pickPlane = 3;
    bool interactive = true;
    float screen[2] = {1280, 1024};
    float origin[2] = {0, 0};
    std::vector<CvSend> sends;
    std::vector<std::pair<u32, MapGroundPoint>> placed;
    std::vector<u32> removed;
    std::vector<u32> sounds;
    u32 pingSounds = 0;
    std::vector<u32> tips;  // text ids of the tooltips made
    std::vector<std::u16string> tipNames;
};
// The hooks are lambdas without captures, so the world they read and write has to sit at namespace
// scope. SetUp resets it before each fixture test.
CvWorld g_cv;

bool CvHasView(u32 a) {
    // Agent 0 means that nobody is controlled. Without the first check, a query for agent 0 would
    // match the default g_cv.agent of 0 and report a view.
    if (a && a == g_cv.agent) return true;
    for (u32 v : g_cv.viewed)
        if (v == a) return true;
    return false;
}

CompassHost CvHost() {
    CompassHost h = CompassQuietHost();
    h.instanceType = [] { return g_cv.instanceType; };
    h.hasActiveHero = [] { return !g_cv.heroes.empty(); };
    h.battleParty = [] { return g_cv.battleParty; };
    h.controlledAgent = [] { return g_cv.agent; };
    h.agentHasView = CvHasView;
    h.agentPosition = [](u32, float out[3]) { std::copy(g_cv.agentPos, g_cv.agentPos + 3, out); };
    h.partyFlag = [](float out[2]) { out[0] = g_cv.partyFlag[0], out[1] = g_cv.partyFlag[1]; };
    h.heroFlag = [](u32 n, float out[2]) {
        // Hero numbers start at 1. The first two checks refuse a hero outside the party, so with
        // the default two heroes n = 3 answers false; the last one keeps n - 1 inside the three
        // rows of heroFlags.
        if (n < 1 || n > g_cv.heroes.size() || n > 3) return false;
        out[0] = g_cv.heroFlags[n - 1][0], out[1] = g_cv.heroFlags[n - 1][1];
        return true;
    };
    h.screenSize = [](float out[2]) { out[0] = g_cv.screen[0], out[1] = g_cv.screen[1]; };
    h.frameOrigin = [](u32, float out[2]) { out[0] = g_cv.origin[0], out[1] = g_cv.origin[1]; };
    h.playSound = [](u32 file) { g_cv.sounds.push_back(file); };
    h.nowMs = [] { return g_cv.now; };
    h.heroAgent = [](u32 n) { return n >= 1 && n <= g_cv.heroes.size() ? g_cv.heroes[n - 1] : 0u; };
    // Only agent 102, the second default hero, has a name of its own, which lets the tooltip test
    // tell that the right hero was looked up.
    h.agentName = [](u32 agent) -> const char16_t* { return agent == 102 ? u"Second" : u"Other"; };
    return h;
}

// Replaces the outgoing side of the flag code: requests, placed flags and tooltip texts are
// appended to the logs in g_cv. Nothing is fed back, so a logged clear request leaves partyFlag
// and heroFlags as the test set them.
CompassFlagHost CvFlagHost() {
    CompassFlagHost h = CompassDefaultFlagHost();
    // Pushes to tips and tipNames together, so equal indices belong to the same tooltip; a null
    // name is logged as an empty string.
    h.tipText = [](u32 id, const char16_t* name) -> const char16_t* {
        g_cv.tips.push_back(id);
        g_cv.tipNames.push_back(name ? name : u"");
        return u"tip";
    };
    h.sendHeroFlag = [](u32 agent, const AgPosition& p) { g_cv.sends.push_back({30, agent, p.x, p.y, p.plane, {}}); };
    h.sendPartyFlag = [](const AgPosition& p) { g_cv.sends.push_back({31, 0, p.x, p.y, p.plane, {}}); };
    h.sendStroke = [](u32 id, u32 count, const i16 (*points)[2]) {
        CvSend s{47, id, 0, 0, count, {}};
        // Copies the points out one by one, so the log does not depend on how long the caller
        // keeps its buffer.
        for (u32 i = 0; i < count; ++i) s.points.emplace_back(points[i][0], points[i][1]);
        g_cv.sends.push_back(s);
    };
    h.flagPlace = [](u32 slot, const MapGroundPoint& p) { g_cv.placed.emplace_back(slot, p); };
    h.flagRemove = [](u32 slot) { g_cv.removed.push_back(slot); };
    h.pickScreen = [](float, float, float hit[3], u32* plane) {
        // A miss returns before hit and plane are written, so the caller has to go by the return
        // value.
        if (!g_cv.pickHits) return false;
        std::copy(g_cv.pick, g_cv.pick + 3, hit);
        *plane = g_cv.pickPlane;
        return true;
    };
    h.playPing = []() -> HandleRecord* {
        ++g_cv.pingSounds;
        return nullptr;
    };
    h.interactive = [](u32) { return g_cv.interactive; };
    return h;
}

// A dot source whose query adds no agent, which keeps agent dots out of these tests.
const CompassDotSource kCvNoAgents = {[](u32, std::vector<u32>*) {}, [](u32, float*) { return false; },
                                      [](u32) { return 0u; }};

class CompassCanvasTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // The world is reset before the hosts go in and before a compass exists. A test that needs
        // flags at creation therefore sets them between SetUp and MakeCompass.
        g_cv = CvWorld{};
        m_host = CvHost();
        m_flagHost = CvFlagHost();
        // The setters take the addresses of fixture members, so the hosts stay valid until
        // TearDown puts null back.
        CompassSetHostForTest(&m_host);
        CompassSetFlagHostForTest(&m_flagHost);
        CompassSetDotSourceForTest(&kCvNoAgents);
    }
    void TearDown() override {
        // The frame goes first, while the fake hosts are still installed, so whatever it calls
        // during destruction and the following Step still reaches the fakes.
        if (m_compass && FrameIsValid(m_compass)) FrameDestroy(m_compass);
        Step();
        CompassSetHostForTest(nullptr);
        CompassSetFlagHostForTest(nullptr);
        CompassSetDotSourceForTest(nullptr);
        CtlFixture::TearDown();
    }
    // A 110 x 121 compass: the square {0, 11, 110, 121}, its centre (55, 66).
    u32 MakeCompass() {
        m_compass = Make(CompassProc, 0, 0, 100, 100, 110, 121);
        Step();
        return m_compass;
    }
    // Takes a new snapshot on each call, so an expectation after a message sees the current state
    // and not an earlier copy.
    CompassView View() const {
        CompassView v{};
        EXPECT_TRUE(CompassGetViewForTest(m_compass, &v));
        return v;
    }
    CompassCanvas& Canvas() { return *View().canvas; }
    // The frame's dt and the host clock are separate. Fading, expiry and sends follow g_cv.now, so
    // the tests advance that clock first and then call Tick to have it take effect.
    void Tick(float dt = 0.016f) { Deliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt)); }
    u32 Deliver(u32 code, uptr value, uptr out = 0) { return CompassDeliverForTest(m_compass, code, value, out); }
    u32 Ask(u32 code, uptr value = 0) {
        // 77 is neither a flag slot nor a yes or no, so a query that leaves the output word alone
        // cannot pass for an answer of 0 or 1.
        u32 word = 77;
        Deliver(code, value, reinterpret_cast<uptr>(&word));
        return word;
    }
    void Key(u32 slot) { Deliver(COMPASS_SELECT_FLAG, slot); }
    // Delivers the timer message directly, so the key delay ends at once without any real waiting.
    void Timer() {
        const FrameTimerMsg t{0, 0.2f};
        Deliver(FRAME_MSG_TIMER, reinterpret_cast<uptr>(&t));
    }
    // A flag key pressed once and its timer run out.
    void EnterMode(u32 slot) {
        Key(slot);
        Timer();
    }
    void Mouse(u32 code, float x, float y) {
        const FrameMouseMsg m{0, 0, x, y, 0, 0, 0};
        Deliver(code, reinterpret_cast<uptr>(&m));
    }
    // A flag of 1 is the double-click bit. The message carries the address of accept as an
    // integer, so the local only has to outlive this one delivery.
    void Drop(float x, float y, u32 flag = 0) {
        i32 accept = 1;
        const FrameDragMsg d{x, y, 0, nullptr, reinterpret_cast<std::intptr_t>(&accept), 0, flag};
        Deliver(FRAME_MSG_DROP, reinterpret_cast<uptr>(&d));
    }
    std::vector<CvSend> SendsOf(u32 kind) const {
        std::vector<CvSend> out;
        for (const CvSend& s : g_cv.sends)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    CompassHost m_host{};
    CompassFlagHost m_flagHost{};
    u32 m_compass = 0;
};

// ---- Pure rules ------------------------------------------------------------------------------------------
TEST(CompassCanvasRules, MapUnitsRoundHalvesAwayFromZeroAndClamp) {
    struct Case {
        float world;
        i16 units;
    };
    const Case cases[] = {{960.0f, 10},     {-192.4f, -2},     {48.0f, 1},       {-48.0f, -1},       {47.9f, 0},
                          {1e9f, 32767},    {-1e9f, -32768},   {kCvInf, 32767},  {-kCvInf, -32768},  {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(CompassToMapUnits(c.world), c.units) << c.world;
    // The word message 47 carries: x low, y high.
    const u32 word = (u32(u16(CompassToMapUnits(-192.4f))) << 16) | u16(CompassToMapUnits(960.0f));
    EXPECT_EQ(word, 0xFFFE000Au);
}

TEST(CompassCanvasRules, SendCountdownIsLiteral) {
    u32 countdown = 250;
    struct Step {
        u32 elapsed;
        u32 after;
        bool send;
    };
    // A send is due once the elapsed time reaches what is left. The new countdown is then 250
    // minus the old remainder, not 250 minus the overshoot: with 150 left and 200 elapsed it
    // becomes 250 - 150 = 100, and with 200 left and 200 elapsed it becomes 50.
    const Step steps[] = {{100, 150, false}, {200, 100, true}, {50, 50, false}, {60, 200, true}, {200, 50, true}};
    for (const Step& s : steps) {
        EXPECT_EQ(CompassStepCountdown(&countdown, s.elapsed), s.send) << s.elapsed;
        EXPECT_EQ(countdown, s.after) << s.elapsed;
    }
}

TEST(CompassCanvasRules, RibbonCrossSectionsAndTriangles) {
    const float xy[6] = {10, 10, 30, 12, 50, 30};
    const float alpha[3] = {1, 0.5f, 0};
    std::vector<CompassDotVertex> v;
    std::vector<u16> idx;
    const float centre[2] = {55, 55};
    CompassBuildRibbon({xy, alpha, 3, 0xFFFFFFFFu}, centre, 1000, &v, &idx);
    // Two vertices make one cross-section, so three points give 9 sections. The 8 gaps between
    // them take two triangles each, hence 16 x 3 indices.
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(idx.size(), 16u * 3);
    // Texture v: 0 at the first point, 0.5 at the last, 0.25 elsewhere; u 0 and 0.5.
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_EQ(v[2].v, 0.25f);
    EXPECT_EQ(v[17].v, 0.5f);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[1].u, 0.5f);
    // Alpha floor(255 x point alpha), the half width 1.92 either side.
    EXPECT_EQ(v[0].color >> 24, 255u);
    // Vertex 8 opens the fifth of the nine sections and has the middle point's alpha: 255 x 0.5 =
    // 127.5, cut to 127.
    EXPECT_EQ(v[8].color >> 24, 127u);
    EXPECT_EQ(v[16].color >> 24, 0u);
    EXPECT_NEAR(std::hypot(v[1].x - v[0].x, v[1].y - v[0].y), 2 * 1.92f, 1e-4f);
    EXPECT_EQ(std::vector<u16>(idx.begin(), idx.begin() + 6), (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    // One point draws nothing.
    v.clear(), idx.clear();
    CompassBuildRibbon({xy, alpha, 1, 0xFFFFFFFFu}, centre, 1000, &v, &idx);
    EXPECT_TRUE(v.empty());
    // Points outside the circle are pulled onto it.
    const float far[4] = {0, 0, 500, 0};
    CompassBuildRibbon({far, alpha, 2, 0xFFFFFFFFu}, centre, 10, &v, &idx);
    for (const CompassDotVertex& p : v) EXPECT_LE(std::hypot(p.x - 55, p.y - 55), 10 + 1.92f + 1e-3f);
}

TEST(CompassCanvasRules, SlotsMapToTheActiveHeroes) {
    // Static storage lets the lambda below use the array without a capture.
    static const u32 heroes[2] = {55, 66};
    const auto of = [](u32 n) { return n >= 1 && n <= 2 ? heroes[n - 1] : 0u; };
    EXPECT_EQ(CompassAgentToSlot(0, of), 0u);
    EXPECT_EQ(CompassAgentToSlot(55, of), 1u);
    EXPECT_EQ(CompassAgentToSlot(66, of), 2u);
    // Slot 0 is the party's and 1 to 3 belong to heroes, so 4 is the answer for an agent that
    // matches no active hero.
    EXPECT_EQ(CompassAgentToSlot(77, of), 4u);
    // Without the character module's heroes there is no agent behind a slot.
    EXPECT_EQ(CompassSlotToAgent(0), 0u);
    EXPECT_EQ(CompassSlotToAgent(4), 0u);
}

// ---- Flag keys and drops ------------------------------------------------------------------------------------
TEST_F(CompassCanvasTest, FlagKeyEntersAfterTheDelayAndLeavesOnTheNextPress) {
    MakeCompass();
    ASSERT_TRUE(View().hasFlagButtons);
    // The press only records a pending slot; the mode starts when the timer runs out. That gap is
    // what lets a second press of the same key count as a double press.
    Key(1);
    EXPECT_EQ(View().pendingSlot, 1u);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    Timer();
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), 1u);
    EXPECT_EQ(Ask(COMPASS_IS_PLACING_FLAG), 1u);
    // startDrag is a one-time request: entering the mode raises it and the next drawn frame uses
    // it up.
    EXPECT_TRUE(View().startDrag);
    Tick();
    EXPECT_FALSE(View().startDrag);  // the carried drag started
    EnterMode(1);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    // Slot 4 cancels a mode.
    EnterMode(0);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), 0u);
    Key(4);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    // The third hero does not exist: its key does nothing.
    Key(3);
    EXPECT_EQ(View().pendingSlot, COMPASS_FLAG_NONE);
    EXPECT_TRUE(g_cv.sends.empty());
}

TEST_F(CompassCanvasTest, DoublePressClearsASetFlagOrOnlyThePendingSlot) {
    MakeCompass();
    // Hero 2 has no flag yet, so the double press has nothing to clear and just drops the pending
    // slot.
    Key(2);
    Key(2);
    EXPECT_EQ(View().pendingSlot, COMPASS_FLAG_NONE);
    EXPECT_TRUE(g_cv.sends.empty());
    // Row 1 is slot 2, agent 102. With its flag set and the party's mode active, the double press
    // sends the clear request and also ends the mode, although that mode belonged to another slot.
    g_cv.heroFlags[1][0] = 5, g_cv.heroFlags[1][1] = 6;
    EnterMode(0);
    Key(2);
    Key(2);
    ASSERT_EQ(g_cv.sends.size(), 1u);
    EXPECT_EQ(g_cv.sends[0].kind, 30u);
    EXPECT_EQ(g_cv.sends[0].agent, 102u);
    EXPECT_EQ(g_cv.sends[0].x, kCvInf);
    EXPECT_EQ(g_cv.sends[0].y, kCvInf);
    EXPECT_EQ(g_cv.sends[0].plane, 0u);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
}

TEST_F(CompassCanvasTest, OutsideCombatKeysDoNothing) {
    MakeCompass();
    // Changed after the compass was made, so its buttons exist and the refusal has to come from a
    // check at the time of use. The key, the clear message and a direct PlaceFlag call are each
    // tried.
    g_cv.instanceType = 0;
    Key(0);
    Timer();
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    FrameSendMsg(m_compass, COMPASS_CLEAR_FLAGS, 0, 0);
    g_cv.partyFlag[0] = 1;
    Canvas().PlaceFlag(0, g_cv.partyFlag);
    EXPECT_TRUE(g_cv.sends.empty());
}

TEST_F(CompassCanvasTest, DropsAtScreenWorldAndCompassPoints) {
    MakeCompass();
    const float screen[2] = {400, 300};
    // With no mode active the message answers 0 and no request leaves.
    EXPECT_EQ(Ask(COMPASS_DROP_FLAG_AT_SCREEN, reinterpret_cast<uptr>(screen)), 0u);
    EXPECT_TRUE(g_cv.sends.empty());
    // Mode 2: the ray hits (100, 200) on plane 3.
    EnterMode(2);
    EXPECT_EQ(Ask(COMPASS_DROP_FLAG_AT_SCREEN, reinterpret_cast<uptr>(screen)), 1u);
    ASSERT_EQ(g_cv.sends.size(), 1u);
    EXPECT_EQ(g_cv.sends[0].kind, 30u);
    EXPECT_EQ(g_cv.sends[0].agent, 102u);
    EXPECT_EQ(g_cv.sends[0].x, 100.0f);
    EXPECT_EQ(g_cv.sends[0].y, 200.0f);
    EXPECT_EQ(g_cv.sends[0].plane, 3u);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    // A miss sends nothing.
    g_cv.pickHits = false;
    EnterMode(2);
    // The answer is still 1 on a miss: it tells that a mode was active to take the drop, not that
    // a flag was placed.
    EXPECT_EQ(Ask(COMPASS_DROP_FLAG_AT_SCREEN, reinterpret_cast<uptr>(screen)), 1u);
    EXPECT_EQ(g_cv.sends.size(), 1u);
    // Mode 0 at a world point: the party flag {x, y, 0}.
    EnterMode(0);
    // A world drop carries only x and y and does no picking, so the request goes out with plane 0
    // and not with the 3 that a pick would report.
    const float world[2] = {-70, 33};
    Deliver(COMPASS_DROP_FLAG_AT_WORLD, reinterpret_cast<uptr>(world));
    ASSERT_EQ(g_cv.sends.size(), 2u);
    EXPECT_EQ(g_cv.sends[1].kind, 31u);
    EXPECT_EQ(g_cv.sends[1].x, -70.0f);
    EXPECT_EQ(g_cv.sends[1].y, 33.0f);
    EXPECT_EQ(g_cv.sends[1].plane, 0u);
    // A compass drop outside the disc sends nothing; inside it the inverse mapping gives the point.
    EnterMode(0);
    Drop(2, 118);
    EXPECT_EQ(g_cv.sends.size(), 2u);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    EnterMode(0);
    Drop(55, 66 + 11);  // a tenth of the side ahead of the centre, looking along +x
    ASSERT_EQ(g_cv.sends.size(), 3u);
    // 0.40625 of the side stands for 4500 world units, so a tenth of the side is 0.1 x 4500 /
    // 0.40625, about 1108 units ahead.
    EXPECT_NEAR(g_cv.sends[2].x, 0.1f * 4500 / 0.40625f, 0.5f);
    EXPECT_NEAR(g_cv.sends[2].y, 0, 0.5f);
}

TEST_F(CompassCanvasTest, DropRulesOnTheButtons) {
    MakeCompass();
    const float side = View().square.Width();  // the buttons' square is side x side from the origin
    const float b0[2] = {0.3f * side, 0.15f * side}, b1[2] = {0.45f * side, 0.12f * side};
    // These asserts pin the two points to the intended buttons first; otherwise the drops below
    // would be testing some other place on the ring.
    ASSERT_EQ(View().buttons->HitAt(b0[0], b0[1]).button, 0u);
    ASSERT_EQ(View().buttons->HitAt(b1[0], b1[1]).button, 1u);
    // On another flag button the mode switches and the drag restarts.
    EnterMode(0);
    // Uses up the drag request raised by EnterMode, so the one seen after the drop must come from
    // the switch of mode.
    Tick();
    Drop(b1[0], b1[1]);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), 1u);
    EXPECT_TRUE(View().startDrag);
    // On the mode's own button the mode ends.
    Drop(b1[0], b1[1]);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    // The double-click bit clears that button's flag.
    g_cv.partyFlag[0] = 10, g_cv.partyFlag[1] = 20;
    EnterMode(1);
    // The button under the pointer decides, not the carried flag: mode 1 is active, yet the
    // party's flag is the one cleared, and the mode ends as well.
    Drop(b0[0], b0[1], 1);
    ASSERT_EQ(g_cv.sends.size(), 1u);
    EXPECT_EQ(g_cv.sends[0].kind, 31u);
    EXPECT_EQ(g_cv.sends[0].x, kCvInf);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    // On the clear button with the bit: every set flag.
    g_cv.heroFlags[0][0] = 1;
    EnterMode(1);
    const float clear[2] = {0.8f * side, 0.25f * side};
    ASSERT_TRUE(View().buttons->HitAt(clear[0], clear[1]).clear);
    Drop(clear[0], clear[1], 1);
    ASSERT_EQ(g_cv.sends.size(), 3u);
    EXPECT_EQ(g_cv.sends[1].kind, 31u);
    EXPECT_EQ(g_cv.sends[2].kind, 30u);
    EXPECT_EQ(g_cv.sends[2].agent, 101u);
}

// ---- Strokes --------------------------------------------------------------------------------------------------
TEST_F(CompassCanvasTest, ClickPingsLocallyAndSendsOnePoint) {
    MakeCompass();
    Tick();
    // A press and release on the same spot is a ping and not a visible stroke. It shows locally at
    // once, while its single point waits for the send countdown.
    Mouse(FRAME_MSG_MOUSE_DOWN, 55, 66);
    Mouse(FRAME_MSG_MOUSE_UP, 55, 66);
    ASSERT_EQ(Canvas().m_pings.size(), 1u);
    EXPECT_EQ(Canvas().m_pings[0].color, COMPASS_RED);
    EXPECT_EQ(g_cv.pingSounds, 1u);
    // Its id (7, the first) came back to the end of the queue.
    EXPECT_EQ(Canvas().m_freeIds.back(), 7u);
    // Sent at the countdown's end.
    g_cv.now += 250;
    Tick();
    const std::vector<CvSend> sent = SendsOf(47);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].agent, 7u);
    EXPECT_EQ(sent[0].points.size(), 1u);
    // A receiver without that stroke shows a ping at the point x 96.
    const i32 pair[2] = {10, -2};
    const CharCliCompassDrawingMsg m{5, 7, 1, pair};
    Deliver(UI_MSG_COMPASS_DRAWING, reinterpret_cast<uptr>(&m));
    ASSERT_EQ(Canvas().m_pings.size(), 2u);
    EXPECT_EQ(Canvas().m_pings[1].x, 960.0f);
    EXPECT_EQ(Canvas().m_pings[1].y, -192.0f);
}

TEST_F(CompassCanvasTest, StrokeIdsAndTheWaitForPendingPoints) {
    MakeCompass();
    Tick();
    std::vector<u32> ids;
    for (int i = 0; i < 10; ++i) {
        Mouse(FRAME_MSG_MOUSE_DOWN, 55, 66);
        ids.push_back(Canvas().m_ownId);
        // Time and position both change before the move, so this becomes a real stroke that keeps
        // its id until it expires and does not return it at once as a ping does.
        g_cv.now += 30;
        Mouse(FRAME_MSG_MOUSE_MOVE, 60, 66);
        Mouse(FRAME_MSG_MOUSE_UP, 60, 66);
        // No new stroke while points wait.
        Mouse(FRAME_MSG_MOUSE_DOWN, 40, 66);
        EXPECT_EQ(Canvas().m_ownId, ids.back());
        Mouse(FRAME_MSG_MOUSE_UP, 40, 66);
        // Lets the pending points go out, or the next round's press would be refused. Ten rounds
        // of 280 ms add up to 2.8 s, below the 5 s life of a point, so no id comes back within the
        // loop and all ten are handed out.
        g_cv.now += 250;
        Tick();
    }
    EXPECT_EQ(ids, (std::vector<u32>{7, 6, 5, 4, 3, 2, 1, 0, 8, 9}));
    // Expired own strokes give their ids back in the order they expired.
    g_cv.now += 5100;
    Tick();
    EXPECT_EQ(Canvas().m_freeIds, (std::vector<u32>{7, 6, 5, 4, 3, 2, 1, 0, 8, 9}));
}

TEST_F(CompassCanvasTest, SeventeenPendingPointsLeaveAsSixteenAndOne) {
    MakeCompass();
    Tick();
    Mouse(FRAME_MSG_MOUSE_DOWN, 55, 66);
    // The press and 16 moves make 17 points, stored as a flat list of x and y. No frame is drawn
    // in the loop, so although 16 x 26 = 416 ms exceed the countdown, nothing is sent before the
    // Tick below.
    for (int i = 0; i < 16; ++i) {
        g_cv.now += 26;
        Mouse(FRAME_MSG_MOUSE_MOVE, 56.0f + i, 66);
    }
    EXPECT_EQ(Canvas().m_pending.size(), 2u * 17);
    Tick();
    const std::vector<CvSend> sent = SendsOf(47);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].points.size(), 16u);
    EXPECT_EQ(sent[1].points.size(), 1u);
    // Both messages carry the same stroke id, which ties the two parts together.
    EXPECT_EQ(sent[0].agent, sent[1].agent);
    EXPECT_TRUE(Canvas().m_pending.empty());
}

TEST_F(CompassCanvasTest, RemoteStrokesFadeInAndOut) {
    MakeCompass();
    Tick();
    const i32 pairs[6] = {1, 0, 2, 0, 3, 0};
    const CharCliCompassDrawingMsg m{9, 3, 3, pairs};
    Deliver(UI_MSG_COMPASS_DRAWING, reinterpret_cast<uptr>(&m));
    CompassCanvas& cv = Canvas();
    ASSERT_EQ(cv.m_strokes.size(), 1u);
    // This reference points into the stroke map, so it must not be used once the stroke has
    // expired further down.
    const CompassStroke& s = cv.m_strokes.begin()->second;
    ASSERT_EQ(s.points.size(), 3u);
    // The points of one message are spaced 25 ms apart, starting 25 ms after arrival, so a remote
    // stroke appears to be drawn and does not pop up whole.
    EXPECT_EQ(s.points[0].time, g_cv.now + 25);
    EXPECT_EQ(s.points[2].time, g_cv.now + 75);
    EXPECT_EQ(s.points[1].x, 192.0f);
    // 15 ms later the first point is 10 ms ahead: alpha 0.6.
    g_cv.now += 15;
    Tick();
    EXPECT_EQ(cv.m_vertices.size(), 18u);
    EXPECT_EQ(cv.m_vertices[0].color >> 24, u32(std::floor(255 * (1 - 0.04f * 10))));
    // Every point arrived at once: they leave together after 5 s, and the stroke with them.
    g_cv.now += 5000;
    Tick();
    EXPECT_TRUE(cv.m_strokes.empty());
    EXPECT_TRUE(cv.m_vertices.empty());
}

TEST_F(CompassCanvasTest, OldPointsLeaveFromTheStart) {
    MakeCompass();
    Tick();
    Mouse(FRAME_MSG_MOUSE_DOWN, 55, 66);
    g_cv.now += 1000;
    Tick();
    Mouse(FRAME_MSG_MOUSE_MOVE, 70, 66);
    CompassCanvas& cv = Canvas();
    const CompassStroke& s = cv.m_strokes.begin()->second;
    // Two of the three points date from the press and one from the move, although a press queues
    // only a single point for sending.
    ASSERT_EQ(s.points.size(), 3u);
    g_cv.now += 4050;
    Tick();
    // The two first points are 5.05 s old, the last 4.05 s: one point left draws nothing.
    ASSERT_EQ(cv.m_strokes.size(), 1u);
    EXPECT_EQ(cv.m_strokes.begin()->second.points.size(), 1u);
    EXPECT_TRUE(cv.m_vertices.empty());
}

TEST_F(CompassCanvasTest, OwnPointsFadeWithAge) {
    MakeCompass();
    Tick();
    Mouse(FRAME_MSG_MOUSE_DOWN, 55, 66);
    g_cv.now += 2500;
    Tick();
    // Two points of age 2.5: alpha 1 - (0.2 x 2.5)^2 = 0.75.
    ASSERT_FALSE(Canvas().m_vertices.empty());
    // 255 x 0.75 = 191.25, cut to 191.
    EXPECT_EQ(Canvas().m_vertices[0].color >> 24, 191u);
}

TEST_F(CompassCanvasTest, HostileStrokesAreBounded) {
    MakeCompass();
    Tick();
    // A count above 16 reads only 16 points.
    std::vector<i32> pairs(64, 0);
    // The coordinates alternate between the two ends of the i16 range. The buffer holds 32 points,
    // so reading the first 16 stays inside it while the claimed count of 1000 would run past its
    // end.
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = i32(i % 2 ? -32768 : 32767);
    const CharCliCompassDrawingMsg big{1, 1, 1000, pairs.data()};
    Deliver(UI_MSG_COMPASS_DRAWING, reinterpret_cast<uptr>(&big));
    ASSERT_EQ(Canvas().m_strokes.size(), 1u);
    EXPECT_EQ(Canvas().m_strokes.begin()->second.points.size(), 16u);
    // Live strokes stop at 64; stroke and drawer ids of any value are keys.
    for (u32 i = 0; i < 100; ++i) {
        // The first id wraps past zero at i = 16, which is well defined for unsigned values, and
        // the second starts with its top bit set.
        const CharCliCompassDrawingMsg m{0xFFFFFFF0u + i, 0x80000000u ^ i, 2, pairs.data()};
        Deliver(UI_MSG_COMPASS_DRAWING, reinterpret_cast<uptr>(&m));
    }
    EXPECT_EQ(Canvas().m_strokes.size(), size_t(COMPASS_MAX_STROKES));
    // A count of 0 comes with a null pointer, so the points must not be touched.
    const CharCliCompassDrawingMsg none{3, 3, 0, nullptr};
    Deliver(UI_MSG_COMPASS_DRAWING, reinterpret_cast<uptr>(&none));
    Tick();
    // The indices form pairs of triangles, so a total that is no multiple of 6 would mean a
    // half-written quad.
    EXPECT_EQ(Canvas().m_indices.size() % 6, 0u);
}

TEST_F(CompassCanvasTest, APressOnTheButtonsStartsNoStroke) {
    MakeCompass();
    Tick();
    const float side = View().square.Width();
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.3f * side, 0.15f * side);
    EXPECT_FALSE(Canvas().m_drawing);
    EXPECT_TRUE(Canvas().m_strokes.empty());
    // The buttons' ring is a hit for the compass even outside its disc.
    u32 hit = 1;
    const FrameHitMsg h{0.3f * side, 0.15f * side, 110, 121, &hit};
    Deliver(FRAME_MSG_HIT_CONTENT, reinterpret_cast<uptr>(&h));
    EXPECT_EQ(hit, 1u);
    // A click on the button enters its mode and asks for the carried drag.
    Mouse(FRAME_MSG_MOUSE_UP, 0.3f * side, 0.15f * side);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), 0u);
    EXPECT_TRUE(View().startDrag);
}

// ---- Pings -----------------------------------------------------------------------------------------------------
TEST_F(CompassCanvasTest, PingsAreCappedAndExpire) {
    MakeCompass();
    Tick();
    for (i32 i = 0; i < 9; ++i) {
        const i32 ping[3] = {i, -i, i32(0xFF00FF00u)};
        Deliver(UI_MSG_COMPASS_PING, reinterpret_cast<uptr>(ping));
    }
    EXPECT_EQ(Canvas().m_pings.size(), 8u);
    // The kept eighth ping is number 7, so at the cap of 8 a new ping is dropped and does not push
    // out the oldest.
    EXPECT_EQ(Canvas().m_pings[7].x, 7 * 96.0f);
    // Age 0.5 with alpha 255: ring alpha floor(255 x 0.75) = 191.
    g_cv.now += 500;
    Tick();
    EXPECT_EQ(Canvas().m_pings[0].ringAlpha, 191u);
    EXPECT_EQ(Canvas().m_pings[0].dotAlpha, 255u);
    // The pings are now 3.1 s old, past the end of their life.
    g_cv.now += 2600;
    Tick();
    EXPECT_TRUE(Canvas().m_pings.empty());
}

TEST_F(CompassCanvasTest, AgentPingsFollowTheirAgentWhileItHasAView) {
    MakeCompass();
    Tick();
    const u32 noView[3] = {1, 44, 0};
    Deliver(0x10000112, reinterpret_cast<uptr>(noView));
    EXPECT_TRUE(Canvas().m_pings.empty());
    // The same message as before is now accepted: only the agent's view has changed.
    g_cv.viewed = {44};
    Deliver(0x10000112, reinterpret_cast<uptr>(noView));
    ASSERT_EQ(Canvas().m_pings.size(), 1u);
    EXPECT_EQ(Canvas().m_pings[0].color, COMPASS_RED);
    EXPECT_EQ(Canvas().m_pings[0].kind, 1u);
    g_cv.now += 100;
    Tick();
    EXPECT_EQ(Canvas().m_pings.size(), 1u);
    // The texture scale is 2 divided by the age in seconds, so 0.1 s gives 20 and it shrinks as
    // the ping grows older.
    EXPECT_EQ(Canvas().m_pings[0].texScale, 2 / 0.1f);
    // Losing the view ends the ping in the next drawn frame, at an age of only 0.1 s.
    g_cv.viewed.clear();
    Tick();
    EXPECT_TRUE(Canvas().m_pings.empty());
    // No sound while the compass is not interactive.
    g_cv.interactive = false;
    const i32 ping[3] = {0, 0, i32(COMPASS_RED)};
    // The earlier pings may already have been counted, so the test compares with the count before
    // this message and not with 0.
    const u32 before = g_cv.pingSounds;
    Deliver(UI_MSG_COMPASS_PING, reinterpret_cast<uptr>(ping));
    EXPECT_EQ(g_cv.pingSounds, before);
}

// ---- Flags on the compass ------------------------------------------------------------------------------------
TEST_F(CompassCanvasTest, FlagMessagesShowMoveAndRemoveFlags) {
    MakeCompass();
    Tick();
    const AgPosition at{900, -300, 2, 0};
    Deliver(UI_MSG_VIEW_POINT, reinterpret_cast<uptr>(&at));
    CompassCanvas& cv = Canvas();
    EXPECT_TRUE(cv.m_flags[0].shown);
    EXPECT_EQ(cv.m_flags[0].cell, 0u);
    EXPECT_EQ(g_cv.sounds, std::vector<u32>{UI_SOUND_COMPASS_FLAG});
    ASSERT_EQ(g_cv.placed.size(), 1u);
    EXPECT_EQ(g_cv.placed[0].first, 0u);
    EXPECT_EQ(g_cv.placed[0].second.x, 900.0f);
    EXPECT_EQ(g_cv.placed[0].second.plane, 2u);
    // An unset position with plane 0 removes it; NaN counts as unset.
    const AgPosition unset{kCvInf, kCvInf, 0, 0};
    Deliver(UI_MSG_VIEW_POINT, reinterpret_cast<uptr>(&unset));
    EXPECT_FALSE(cv.m_flags[0].shown);
    EXPECT_EQ(cv.m_flags[0].model, nullptr);
    EXPECT_EQ(g_cv.removed, std::vector<u32>{0});
    const AgPosition nan{NAN, 5, 0, 0};
    Deliver(UI_MSG_VIEW_POINT, reinterpret_cast<uptr>(&nan));
    EXPECT_FALSE(cv.m_flags[0].shown);
    // A hero's flag: slot of that hero; an agent that is no active hero changes nothing.
    u32 hero[5] = {102, 0, 0, 1, 0};
    const float hx = 50, hy = 60;
    // The message is a row of 32-bit words, so the coordinates go in as float bits; assigning them
    // directly would convert 50.0 to the integer 50.
    std::memcpy(&hero[1], &hx, 4);
    std::memcpy(&hero[2], &hy, 4);
    Deliver(UI_MSG_HERO_MOVE_POINT, reinterpret_cast<uptr>(hero));
    EXPECT_TRUE(cv.m_flags[2].shown);
    hero[0] = 999;
    Deliver(UI_MSG_HERO_MOVE_POINT, reinterpret_cast<uptr>(hero));
    EXPECT_FALSE(cv.m_flags[1].shown);
    EXPECT_FALSE(cv.m_flags[3].shown);
    // Placed on the compass at radius 0.40625 at most, scaled 32 / 256 x side.
    g_cv.now += 16;
    Tick();
    // Seen along +x, a positive world y lies to the left: 60 units are 60 x 0.40625 / 4500 x 110,
    // about 0.6, so the flag stands near 54.4.
    EXPECT_NEAR(cv.m_flags[2].pos[0], 55 + 60 * 0.40625f / 4500 * -110, 0.01f);
}

TEST_F(CompassCanvasTest, FlagsShownAtCreationUseThePlainCells) {
    // Set before the compass is made, so these flags are found through the host at creation and
    // not through a message. Row 1 is hero 2, which is slot 2.
    g_cv.partyFlag[0] = 1, g_cv.partyFlag[1] = 2;
    g_cv.heroFlags[1][0] = 3, g_cv.heroFlags[1][1] = 4;
    MakeCompass();
    CompassCanvas& cv = Canvas();
    EXPECT_TRUE(cv.m_flags[0].shown);
    EXPECT_FALSE(cv.m_flags[1].shown);
    EXPECT_TRUE(cv.m_flags[2].shown);
    EXPECT_EQ(cv.m_flags[2].cell, 2u);
    // A flag far away stands on the rim.
    const AgPosition far{100000, 0, 0, 0};
    Deliver(UI_MSG_VIEW_POINT, reinterpret_cast<uptr>(&far));
    Tick();
    // Unclamped, 100000 units would land about 993 from the centre; the flag is held at 0.40625 x
    // 110, about 44.7. The centre here is (55, 55) because flag positions are relative to the
    // square and not to the frame.
    EXPECT_NEAR(std::hypot(cv.m_flags[0].pos[0] - 55, cv.m_flags[0].pos[1] - 55), 0.40625f * 110, 0.01f);
}

// ---- Buttons ---------------------------------------------------------------------------------------------------
TEST_F(CompassCanvasTest, ButtonUnderAPoint) {
    MakeCompass();
    CompassAIControl& b = *View().buttons;
    // A side of 256 turns the ring's radii into whole numbers, 92 and 124, so the boundary checks
    // below are exact in float.
    b.Layout(256, 256);
    EXPECT_EQ(b.HitAt(76.8f, 38.4f).button, 0u);
    EXPECT_FALSE(b.HitAt(204.8f, 64).clear);  // no flag set
    g_cv.partyFlag[0] = 1;
    EXPECT_TRUE(b.HitAt(204.8f, 64).clear);
    // Button 4 alone does not mean the clear button: a point on no button gives 4 too, and only
    // the clear field tells them apart.
    EXPECT_EQ(b.HitAt(204.8f, 64).button, 4u);
    EXPECT_EQ(b.HitAt(76.8f, 217.6f).button, 4u);
    EXPECT_FALSE(b.HitAt(76.8f, 217.6f).clear);
    // The ring is strict on both radii: 0.359375^2 = 0.129150390625 and 0.484375^2 = 0.234619140625.
    EXPECT_EQ(b.HitAt(128, 128 - 0.359375f * 256).button, 4u);
    EXPECT_EQ(b.HitAt(128, 128 - 0.359375f * 256 - 0.1f).button, 1u);
    EXPECT_EQ(b.HitAt(128, 128 - 0.484375f * 256).button, 4u);
    EXPECT_EQ(b.HitAt(128, 128 - 0.484375f * 256 + 0.1f).button, 1u);
}

TEST_F(CompassCanvasTest, ButtonCellsFollowTheirStates) {
    MakeCompass();
    CompassAIControl& b = *View().buttons;
    b.Layout(256, 256);
    // Two heroes: the third hero's button is unavailable and ignores hover.
    EXPECT_EQ(b.Cell(0), 0u);
    EXPECT_EQ(b.Cell(3), 23u);
    EXPECT_EQ(b.Cell(4), 26u);  // no flag set
    const float third[2] = {(0.5f + 0.189f) * 256, (0.5f - 0.375f) * 256};
    // The hit test still reports the unavailable button; it is the hover update that refuses it.
    ASSERT_EQ(b.HitAt(third[0], third[1]).button, 3u);
    b.UpdateHover(third[0], third[1]);
    EXPECT_EQ(b.m_hovered, COMPASS_BUTTON_NONE);
    // The clear button ignores hover while no flag is set.
    b.UpdateHover(204.8f, 64);
    EXPECT_FALSE(b.m_clearHovered);
    b.UpdateHover(76.8f, 38.4f);
    EXPECT_EQ(b.m_hovered, 0u);
    EXPECT_EQ(b.Cell(0), 4u);
    g_cv.partyFlag[0] = 1;
    EXPECT_EQ(b.Cell(0), 12u);
    EXPECT_EQ(b.Cell(4), 24u);
    b.ClearHover();
    EXPECT_EQ(b.Cell(0), 8u);
    EnterMode(0);
    Tick();
    // The party's flag is still set, so an active mode takes precedence over the set state's cell
    // 8.
    EXPECT_EQ(b.Cell(0), 16u);
    b.UpdateHover(204.8f, 64);
    EXPECT_EQ(b.Cell(4), 25u);
    // Outside combat every button is unavailable and a click only ends the mode.
    g_cv.instanceType = 0;
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(b.Cell(i), 20 + i);
    // The mouse helper uses the compass's own coordinates, so the buttons return to their real
    // size before the click.
    b.Layout(View().square.Width(), View().square.Width());
    const float side = View().square.Width();
    Mouse(FRAME_MSG_MOUSE_UP, 0.3f * side, 0.15f * side);
    EXPECT_EQ(Ask(COMPASS_GET_FLAG_MODE), COMPASS_FLAG_NONE);
    EXPECT_FALSE(View().startDrag);
}

TEST_F(CompassCanvasTest, TooltipsNameTheHeroAndAnchorBySide) {
    MakeCompass();
    CompassAIControl& b = *View().buttons;
    const float side = View().square.Width();
    // Hero 2's button (cos between 0.052823 and 0.337979).
    const float x = (0.5f + 0.2f * 0.45f) * side, y = (0.5f - 0.4f * 0.98f) * side;
    ASSERT_EQ(b.HitAt(x, y).button, 2u);
    b.UpdateHover(x, y);
    Step();
    Step();
    EXPECT_EQ(b.m_tipKind, 5u);
    ASSERT_FALSE(g_cv.tips.empty());
    EXPECT_EQ(g_cv.tips.back(), 50496u);
    EXPECT_EQ(g_cv.tipNames.back(), u"Second");
    EXPECT_TRUE(FrameHasTooltip(m_compass));
    // An unchanged kind keeps the tooltip.
    const u32 sets = b.m_tipSets;
    FrameClearContent(m_compass);
    Step();
    Step();
    EXPECT_EQ(b.m_tipSets, sets);
    // The party button: not a battle party.
    b.UpdateHover(0.3f * side, 0.15f * side);
    Step();
    Step();
    EXPECT_EQ(b.m_tipKind, 2u);
    EXPECT_EQ(g_cv.tips.back(), 50495u);
    b.ClearHover();
    Step();
    Step();
    EXPECT_FALSE(FrameHasTooltip(m_compass));
}

}  // namespace
