// The cinematic player without a connection: the script parser, the command table, scenes and the
// command track, the camera path and the teardown, against the recording least forms of the map,
// sound and post-processing, and the agent views' call recorder with views placed where a test
// needs them. No frame system runs, so broadcasts go nowhere and the game camera never answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Base/rtl/Log.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Client/Cinematic/CiCliInternal.h"
#include "Client/Cinematic/tests/CiScriptWriter.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Drives the cinematic player through scripts put together with CiScriptWriter and checks its
// state and the calls it makes. A typical test builds a script, hands it to a Player, defines
// characters where needed, starts a scene and advances the clock by fixed steps. The outcome is
// read from the player's own fields and from recorders of map, sound, view and post-processing
// calls. The map and sound recorders are shared between tests, so the fixture clears them first,
// and tests with several cases clear them again in between.
const auto* const g_scriptDataDir = QzAddFileEnvironment(new ExeTestDataDirEnvironment, __FILE__);

// Slack for floats converted from milliseconds, percent or degrees, where the last bits may
// differ.
constexpr float kTol = 1e-5f;
constexpr float kDeg = 0.017453292f;

// A player owned by the test; destroyed (with its teardown) at the end of the scope.
struct Player {
    CiCliPlayer* p;
    explicit Player(const std::vector<u8>& script)
        : p(CiCliPlayerCreate(script.data(), u32(script.size()))) {}
    explicit Player(const CiScriptWriter& w) : Player(w.Bytes()) {}
    // A failed ASSERT leaves the test body early; the destructor still runs the teardown, so the
    // player's sound callback does not stay registered for the next test.
    ~Player() {
        if (p) CiCliPlayerDestroy(p);
    }
    CiCliPlayer* operator->() const { return p; }
};

// Gives each test a state without a map, with full channel volumes, empty recorders and a reset
// post-processing state. Tests that count calls rely on that zero point.
class CiCliScriptTest : public testing::Test {
protected:
    void SetUp() override {
        // Every line reaches the log: no repeat falls within the repeat filter's window.
        LogSetClock([] {
            static u32 now = 0;
            return now += 60000;
        });
        MapSetCurrent(nullptr);
        MapCallsForTest().clear();
        // The volumes are set before the sound recorder is cleared, so these five calls do not
        // show up in a test's counts.
        for (u32 c = 0; c < 5; ++c) SndSetVolume(c, 1.0f);
        SndRecordedCalls().clear();
        PostProcResetStateForTest();
    }

    // The current map and the log clock are shared by the whole process, so they are put back for
    // the tests that follow.
    void TearDown() override {
        MapSetCurrent(nullptr);
        LogSetClock(nullptr);
    }

    static u32 MapCalls(const char* name) {
        u32 n = 0;
        // Names are compared by content, not by pointer; each match adds 1.
        for (const MapCall& c : MapCallsForTest()) n += std::strcmp(c.name, name) == 0;
        return n;
    }
    static std::vector<SndCall> SndCalls(const char* name) { return SndRecordedCalls(name); }
    std::vector<AvRecordedCall> AvCalls(const char* name) const { return av.Named(name); }
    // What the player told the views, without its questions about where agents stand.
    std::vector<AvRecordedCall> AvCommands() const {
        std::vector<AvRecordedCall> out;
        for (const AvRecordedCall& c : av.calls)
            if (c.name != "AvAgentHasView" && c.name != "AvGetAgentPosition" && c.name != "AvGetAgentHeight")
                out.push_back(c);
        return out;
    }
    // The agent gets a live view at (x, y, z) of the height; the views start with the first.
    void PlaceView(u32 agentId, float x, float y, float z, float height) {
        if (!placed) placed = std::make_unique<AvPlacedAgents>();
        placed->Place(agentId, x, y, z, height);
    }
    AvCallRecorder av;
    std::unique_ptr<AvPlacedAgents> placed;
    // Plays scene s and advances by dt.
    static void Run(CiCliPlayer* p, u32 scene, float dt) {
        // CiCliPlayScene queues the scene's keys and the advance runs them, so a dt of 0 carries
        // out what is due at time 0.
        CiCliPlayScene(p, scene);
        CiCliPlayerAdvance(p, dt);
    }
};

// ---- Command table and parser ------------------------------------------------------------------------

TEST_F(CiCliScriptTest, OpcodesWithoutADescriptorFailTheirRecordAndKeepWhatWasParsed) {
    const u32 without[] = {0,  2,  3,  4,  5,  6,  7,  35, 36, 38, 39, 42, 43, 45, 46,  47, 48,
                           49, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72,  73, 74,
                           75, 77, 78, 79, 80, 81, 87, 88, 91, 92, 93, 94, 95, 96, 200, 255};
    u32 described = 0;
    for (u32 op = 0; op < 256; ++op) described += CiCliCommandLookup(op) != nullptr;
    // Opcodes 0 to 94 are 95 numbers, and 46 entries of the list above lie among them, which
    // leaves 49 with a descriptor. The list's other four entries, 95, 96, 200 and 255, lie past
    // that range, so an exact count also shows that nothing from 95 up is described.
    EXPECT_EQ(described, 95u - 46u);
    for (u32 op : without) {
        SCOPED_TRACE(op);
        EXPECT_EQ(CiCliCommandLookup(op), nullptr);
        CiScriptWriter w;
        // The zeros after the opcode give the record a body, so it is the missing descriptor that
        // stops the parser and not the end of the data. The marker with 7 before it must survive,
        // and the marker with 8 after it must not be reached.
        w.Cmd(CI_OP_MARKER, 0, 0, {7u}).Raw({u8(op), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        w.Cmd(CI_OP_MARKER, 0, 0, {8u});
        LogWatch log;
        Player p(w);
        ASSERT_EQ(p->commands.Count(), 1u);
        EXPECT_EQ(p->commands[0].a, 7u);
        EXPECT_TRUE(p->parseFailed);
        EXPECT_EQ(log.Count(u"Invalid cinematic script received"), 1u);
    }
}

// Writes each command twice, with and without the group byte, and expects the same command apart
// from its group. Position and ground tokens have the same size either way, so the parser must not
// skip a group byte for them.
TEST_F(CiCliScriptTest, WithoutTheGroupFlagRecordsAreOneByteShorterButPositionTokens) {
    struct Case {
        u32 opcode;
        std::initializer_list<CiScriptArg> args;
    };
    const Case cases[] = {
        {1, {5u}},
        {10, {1u}},
        {12, {1u, 2u}},
        {13, {1u, 2u, 3u}},
        {19, {1u, 2u, 3u}},
        {21, {1u, 2u}},
        {23, {1u, 2u, 3u, 4u}},
        {24, {4u}},
        {26, {1u}},
        {28, {}},
        {32, {1u}},
        {34, {u"ab", 2u}},
        {41, {1u, u"x", u"yz"}},
        {86, {1u, 2u, 3u}},
        {90, {3u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        CiScriptWriter grouped(true), plain(false);
        grouped.Cmd(c.opcode, 2, 1500, c.args, 9);
        plain.Cmd(c.opcode, 2, 1500, c.args, 9);
        // Both scripts start with one flag byte and hold one record, so the difference of 1 is the
        // record's group byte.
        EXPECT_EQ(grouped.Size(), plain.Size() + 1);
        Player g(grouped), n(plain);
        ASSERT_EQ(g->commands.Count(), 1u);
        ASSERT_EQ(n->commands.Count(), 1u);
        EXPECT_FALSE(g->parseFailed);
        EXPECT_FALSE(n->parseFailed);
        EXPECT_EQ(g->commands[0].group, 9u);
        EXPECT_EQ(n->commands[0].group, 0u);
        EXPECT_EQ(n->commands[0].scene, 2u);
        EXPECT_NEAR(n->commands[0].time, 1.5f, kTol);
        // Compares the four 4-byte arguments a to d in one go; texts must therefore be stored at
        // the same offsets in both players.
        EXPECT_EQ(std::memcmp(&g->commands[0].a, &n->commands[0].a, 16), 0);
    }
    for (bool flag : {false, true}) {
        CiScriptWriter w(flag);
        w.Position(4, 1, 2, 3);
        // One flag byte, then opcode, token and three 4-byte coordinates: 1 + 2 + 12. A ground
        // token leaves out z and is 4 bytes shorter.
        EXPECT_EQ(w.Size(), 1u + 14u);
        CiScriptWriter g(flag);
        g.Ground(4, 1, 2);
        EXPECT_EQ(g.Size(), 1u + 10u);
        Player p(w), q(g);
        EXPECT_FALSE(p->parseFailed);
        EXPECT_FALSE(q->parseFailed);
        EXPECT_TRUE(p->commands.IsEmpty());
        EXPECT_NE(CiCliFindPosition(p.p, 4), nullptr);
        EXPECT_NE(CiCliFindPosition(q.p, 4), nullptr);
    }
}

// Cuts one script at each possible length. A cut inside a record must lose that record alone,
// while a cut on a record's end must parse without a complaint.
TEST_F(CiCliScriptTest, EveryTruncationKeepsTheWholeRecordsBeforeItAndLogsOnce) {
    CiScriptWriter w;
    std::vector<u32> ends;  // script size after each record
    w.Cmd(CI_OP_MARKER, 0, 0, {1u});
    ends.push_back(w.Size());
    w.Position(3, 10, 20, 30);
    ends.push_back(w.Size());
    w.Cmd(34, 0, 100, {u"hello", 4u});
    ends.push_back(w.Size());
    w.Cmd(41, 1, 200, {7u, u"a", u"bc"});
    ends.push_back(w.Size());
    w.Cmd(23, 1, 300, {100u, 45u, 10u, 0x0Au});
    ends.push_back(w.Size());
    const std::vector<u8>& all = w.Bytes();
    for (u32 size = 0; size <= all.size(); ++size) {
        SCOPED_TRACE(size);
        // whole counts the records that fit entirely into the cut. A cut after the third record
        // gives whole = 3 but two commands, because the second record defines a position token.
        u32 whole = 0, records = 0;
        for (u32 i = 0; i < ends.size(); ++i)
            if (ends[i] <= size) whole = i + 1;
        // The position token is no command.
        records = whole >= 2 ? whole - 1 : whole;
        // A lone flag byte is a complete script without records, while a size of 0 lacks even that
        // byte and counts as a failure.
        const bool complete = size == 1 || (whole > 0 && ends[whole - 1] == size);
        LogWatch log;
        Player p(std::vector<u8>(all.begin(), all.begin() + size));
        EXPECT_EQ(p->commands.Count(), records);
        EXPECT_EQ(p->parseFailed, !complete);
        EXPECT_EQ(log.Count(u"Invalid cinematic script received"), complete ? 0u : 1u);
        EXPECT_EQ(CiCliFindPosition(p.p, 3) != nullptr, whole >= 2);
    }
}

TEST_F(CiCliScriptTest, ATextWithoutItsTerminatorFailsItsRecord) {
    CiScriptWriter w;
    // The text holds two 16-bit characters and then the data ends without a zero character. The
    // marker before it stays, and no part of the text may be kept.
    w.Cmd(CI_OP_MARKER, 0, 0, {1u}).Raw({34, 0, 0, 0, 0, 0, 0, 'a', 0, 'b', 0});
    Player p(w);
    EXPECT_TRUE(p->parseFailed);
    EXPECT_EQ(p->commands.Count(), 1u);
    EXPECT_TRUE(p->texts.IsEmpty());
}

TEST_F(CiCliScriptTest, FieldsAreConvertedAsTheTableSays) {
    CiScriptWriter w;
    // The yaw of -170 is written as the 16-bit value 65366 and must come back signed, unlike the
    // distance beside it, which keeps 65535. The time of -250 ms becomes -0.25 s, and the flag
    // byte passes through unchanged.
    w.Cmd(23, 0, -250, {65535u, u32(u16(i16(-170))), 200u, 0x1Cu});
    w.Cmd(23, 0, 0, {10u, 190u, 100u, 0u});
    w.Cmd(25, 0, 0, {127u, 1u});
    w.Position(1, -5, 7, -1);
    Player p(w);
    ASSERT_EQ(p->commands.Count(), 3u);
    const CiCliCommand& c = p->commands[0];
    EXPECT_NEAR(c.time, -0.25f, kTol);
    EXPECT_EQ(CiF(c.a), 65535.0f);  // 2-byte fields are zero-extended
    EXPECT_NEAR(CiF(c.b), -170 * kDeg, kTol);
    EXPECT_NEAR(CiF(c.c), -0.9773844f, kTol);  // 200 reads as -56 degrees
    EXPECT_EQ(c.d, 0x1Cu);
    EXPECT_NEAR(CiF(p->commands[1].b), -170 * kDeg, kTol);  // 190 folds
    EXPECT_NEAR(CiF(p->commands[2].a), 127 * kDeg, kTol);
    const CiCliPositionToken* t = CiCliFindPosition(p.p, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, -5.0f);  // 4-byte fields are signed
    EXPECT_EQ(t->z, -1.0f);
}

TEST_F(CiCliScriptTest, ASecondPositionTokenReplacesTheFirst) {
    CiScriptWriter w;
    w.Position(4, 1, 2, 3).Position(4, 9, 8, 7);
    Player p(w);
    const CiCliPositionToken* t = CiCliFindPosition(p.p, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 9.0f);
    // The count shows that the old entry is gone and not merely hidden behind the new one.
    EXPECT_EQ(HashCount(&p->positionTokens), 1u);
}

// The altitude is asked for while the script is parsed, as no scene is played here. Without a map
// the token still exists, with z at 0.
TEST_F(CiCliScriptTest, GroundTokensAskTheTerrainOnlyWhileAMapIsLoaded) {
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        if (loaded) {
            MapTestInstallDefault();
            MapSetId(7);
        } else {
            MapSetCurrent(nullptr);
        }
        // The default map's ground, asked before the recorder starts counting.
        const float ground = loaded ? MapGetTerrainAltitude(MapGroundPoint{100, 200, 0, 0}, 0.0f) : 0.0f;
        MapCallsForTest().clear();
        CiScriptWriter w;
        w.Ground(2, 100, 200);
        Player p(w);
        const CiCliPositionToken* t = CiCliFindPosition(p.p, 2);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->z, ground);
        EXPECT_EQ(MapCalls("MapGetTerrainAltitude"), loaded ? 1u : 0u);
    }
}

TEST_F(CiCliScriptTest, SceneRangesKeepTheLastRunOfEachScene) {
    CiScriptWriter w;
    // The records get indices 0 to 5. Scene 2 appears at 2 and 3 and again at 5, and its later run
    // replaces the earlier one, so its range starts at 5 with a count of 1. Scene 0 keeps indices
    // 0 and 1.
    for (u32 scene : {0u, 0u, 2u, 2u, 1u, 2u}) w.Cmd(CI_OP_MARKER, scene, 0, {scene});
    Player p(w);
    ASSERT_EQ(p->scenes.Count(), 3u);
    EXPECT_EQ(p->scenes[0].first, 0u);
    EXPECT_EQ(p->scenes[0].count, 2u);
    EXPECT_EQ(p->scenes[1].first, 4u);
    EXPECT_EQ(p->scenes[1].count, 1u);
    EXPECT_EQ(p->scenes[2].first, 5u);
    EXPECT_EQ(p->scenes[2].count, 1u);
    // A scene past the table plays nothing; a scene number is a byte.
    CiCliPlayScene(p.p, 3);
    EXPECT_EQ(p->liveKeys, 0u);
    CiScriptWriter high;
    high.Cmd(CI_OP_MARKER, 255, 0, {1u});
    Player h(high);
    // The table reaches up to the highest scene number used, so a single record for scene 255
    // makes 256 entries.
    EXPECT_EQ(h->scenes.Count(), 256u);
}

// Creation does not return null for unusable data: the player exists and has already hooked itself
// into the sound system, so it needs the normal teardown.
TEST_F(CiCliScriptTest, AnEmptyScriptLogsAndLeavesAnEmptyPlayer) {
    LogWatch log;
    Player p(std::vector<u8>{});
    EXPECT_TRUE(p->commands.IsEmpty());
    EXPECT_TRUE(p->scenes.IsEmpty());
    EXPECT_EQ(log.Count(u"Invalid cinematic script received"), 1u);
    EXPECT_EQ(SndGetGlobalValue(CI_SOUND_GLOBAL), 1u);
    EXPECT_EQ(SndCalls("SndRegisterCallback").size(), 1u);
    EXPECT_EQ(SndCalls("SndRegisterCallback")[0].a, CI_SOUND_CALLBACK_ID);
}

// ---- Scenes and commands --------------------------------------------------------------------------------

TEST_F(CiCliScriptTest, SceneZeroAddsNoStartingKeysOtherScenesAddThree) {
    CiScriptWriter w;
    w.Cmd(CI_OP_MARKER, 0, 0, {1u}).Cmd(CI_OP_MARKER, 2, 0, {1u});
    Player p(w);
    CiCliPlayScene(p.p, 0);
    EXPECT_EQ(p->liveKeys, 1u);
    EXPECT_EQ(p->current[CI_CAMERA], nullptr);
    CiCliPlayScene(p.p, 2);
    // Nothing has been advanced, so the marker of scene 0 is still queued: 1 + 3 starting keys + 1
    // marker of scene 2.
    EXPECT_EQ(p->liveKeys, 5u);
    ASSERT_NE(p->current[CI_LOOK_AT], nullptr);
    // The starting look-at key is already resolved, while the camera key has yet to be prepared by
    // the first update.
    EXPECT_EQ(p->current[CI_LOOK_AT]->flags, u32(CI_KEY_PREPARED));
    EXPECT_EQ(p->current[CI_CAMERA]->flags, 0u);
    EXPECT_EQ(p->current[CI_VIEW]->v[0], CI_DEFAULT_VIEW_ANGLE);
}

TEST_F(CiCliScriptTest, SceneOneResetsTheTimeAndKeepsItsCameraWhenTheGameViewGivesNone) {
    CiScriptWriter w;
    w.Cmd(CI_OP_MARKER, 1, 0, {1u});
    Player p(w);
    // Values a fresh scene 1 would not produce, so that each check below shows whether the field
    // was reset or kept.
    p->time = 5.0f;
    p->camera = {12.0f, 0.5f, 0.25f, 0};
    p->startCamera = p->camera;
    p->viewAngle = 2.0f;
    LogWatch log;
    CiCliPlayScene(p.p, 1);
    EXPECT_EQ(p->time, 0.0f);
    EXPECT_EQ(p->viewAngle, CI_DEFAULT_VIEW_ANGLE);
    EXPECT_TRUE(p->flags & CI_PLAYER_SCENE1);
    EXPECT_EQ(p->camera.distance, 12.0f);  // no answer from the game view: the camera stays
    EXPECT_EQ(log.Count(u"no usable game camera"), 1u);
}

// The count is the total number of runs, the first included, so 0 and 1 both mean a single run.
// The command of group 4 must not be repeated along with group 3.
TEST_F(CiCliScriptTest, RepeatGroupRunsItsGroupCountTimesInAll) {
    for (u32 count : {0u, 1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(count);
        MapCallsForTest().clear();
        CiScriptWriter w;
        w.Cmd(89, 0, 100, {1u}, 3).Cmd(90, 0, 150, {count}, 3).Cmd(89, 0, 0, {2u}, 4);
        Player p(w);
        Run(p.p, 0, 0.0f);
        // Twenty steps cover 2 s. A copy runs at the repeat's time plus its own, so with a count
        // of 7 the last one is due at 6 * 0.15 + 0.1 = 1.0 s, well within reach.
        for (u32 i = 0; i < 20; ++i) CiCliPlayerAdvance(p.p, 0.1f);
        u32 group3 = 0;
        for (const MapCall& c : MapCallsForTest()) group3 += c.a == 1;
        EXPECT_EQ(group3, std::max(count, 1u));
        EXPECT_TRUE(p->commandTrack.empty());
    }
}

TEST_F(CiCliScriptTest, RepeatedKeysGoBehindKeysOfTheSameTime) {
    CiScriptWriter w;
    // Group 1: terrain mode 1 at +0.5 s; the repeat at 0.5 s lands its copy at 1.0 s, after mode 2.
    w.Cmd(89, 0, 500, {1u}, 1).Cmd(90, 0, 500, {2u}, 1).Cmd(89, 0, 1000, {2u}, 0);
    Player p(w);
    // One step of 2 s must also run the copies that the repeat adds while the track is being
    // worked off.
    Run(p.p, 0, 2.0f);
    std::vector<u32> modes;
    for (const MapCall& c : MapCallsForTest()) modes.push_back(c.a);
    EXPECT_EQ(modes, (std::vector<u32>{1, 2, 1}));
}

TEST_F(CiCliScriptTest, TerrainModesPastTheTerrainsLastAreIgnored) {
    CiScriptWriter w;
    // Modes 0 and 2 reach the map, while 3 and 255 are each logged and skipped without stopping
    // the commands after them.
    for (u32 mode : {0u, 2u, 3u, 255u}) w.Cmd(89, 0, 0, {mode});
    Player p(w);
    LogWatch log;
    Run(p.p, 0, 0.0f);
    std::vector<u32> modes;
    for (const MapCall& c : MapCallsForTest()) modes.push_back(c.a);
    EXPECT_EQ(modes, (std::vector<u32>{0, 2}));
    EXPECT_EQ(log.Count(u"Cinematic terrain mode"), 2u);
}

TEST_F(CiCliScriptTest, CommandsOfAScriptOutOfTimeOrderEachRunAtTheirTime) {
    CiScriptWriter w;
    // The later command comes first in the script. Only the one due at 0 may run, which shows that
    // the track goes by time and not by position in the script.
    w.Cmd(89, 0, 1000, {2u}).Cmd(89, 0, 0, {1u});
    Player p(w);
    Run(p.p, 0, 0.0f);
    ASSERT_EQ(MapCallsForTest().size(), 1u);
    EXPECT_EQ(MapCallsForTest()[0].a, 1u);
}

TEST_F(CiCliScriptTest, NegativeTimesRunAtOnceAndCommandsWaitForTheirTime) {
    CiScriptWriter w;
    w.Cmd(89, 0, -5000, {1u}).Cmd(89, 0, 1000, {2u});
    Player p(w);
    Run(p.p, 0, 0.0f);
    EXPECT_EQ(MapCalls("MapSetTerrainUpdateMode"), 1u);
    // Stops just short of 1 s; the next step of 0.002 crosses it. The gap on both sides keeps
    // float rounding from deciding the result.
    CiCliPlayerAdvance(p.p, 0.999f);
    EXPECT_EQ(MapCalls("MapSetTerrainUpdateMode"), 1u);
    CiCliPlayerAdvance(p.p, 0.002f);
    EXPECT_EQ(MapCalls("MapSetTerrainUpdateMode"), 2u);
}

// Each row plays one sound command and states whether it ends in a placed sound, a flat one or
// none. A token that cannot be found turns a placed sound into a flat one instead of silencing it.
// In opcodes 15, 17 and 19 the arguments are token, file id and volume; 14, 16 and 18 take no
// token.
TEST_F(CiCliScriptTest, SoundsFollowTheirPlacementRules) {
    PlaceView(70, 1.0f, 2.0f, 3.0f, 100.0f);
    struct Case {
        u32 opcode;
        std::initializer_list<CiScriptArg> args;
        const char* call;  // null: nothing plays
        u32 flags;
        bool attached;
    };
    const Case cases[] = {
        {14, {0u, 50u}, nullptr, 0, false},               // file id 0 plays nothing
        {15, {7u, 0xFFFFFFFFu, 50u}, nullptr, 0, false},  // nor does an id without an archive name
        {19, {7u, 0u, 50u}, nullptr, 0, false},           // nor attaches anything
        {19, {7u, 300u, 100u}, "SndPlay3d", 0x12004, true},
        {15, {7u, 300u, 40u}, "SndPlay3d", 0x2001, false},
        {15, {9u, 300u, 40u}, "SndPlay", 0x12001 & ~0x10000u, false},  // no such token: 2-D
        {17, {5u, 300u, 40u}, "SndPlay", 0x2001, false},               // undefined position token
        {17, {6u, 300u, 40u}, "SndPlay3d", 0x2001, false},
        {16, {300u, 40u}, "SndPlay", 0x2003, false},
        {18, {300u, 100u}, "SndPlay", 0x2004, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        SndRecordedCalls().clear();
        av.calls.clear();
        CiScriptWriter w;
        w.Position(6, 10, 20, 30).Cmd(c.opcode, 0, 0, c.args);
        Player p(w);
        // Characters are looked up when a command runs, so defining one after parsing but before
        // Run is early enough.
        CiCliDefineCharacter(p.p, 7, 70, u"Ilse");
        Run(p.p, 0, 0.0f);
        const std::vector<SndCall> played = SndCalls("SndPlay3d");
        if (!c.call) {
            EXPECT_TRUE(played.empty());
            EXPECT_TRUE(SndRecordedCalls("SndPlay").empty());
        } else if (std::strcmp(c.call, "SndPlay3d") == 0) {
            ASSERT_EQ(played.size(), 1u);
            EXPECT_EQ(played[0].a, c.flags);
            EXPECT_EQ(played[0].file, std::u16string(u"\u022B\u0100"));  // file id 300
            EXPECT_EQ(played[0].value, 0.0f);
            // Opcode 17 takes x from position token 6, at 10; the other placed sounds take it from
            // agent 70's view, at 1.
            EXPECT_EQ(played[0].position[0], c.opcode == 17 ? 10.0f : 1.0f);
            EXPECT_EQ(p->sounds.Count(), 1u);
        } else {
            ASSERT_EQ(SndRecordedCalls("SndPlay").size(), 1u);
            EXPECT_EQ(SndRecordedCalls("SndPlay")[0].a, c.flags);
        }
        const std::vector<SndCall> volumes = SndCalls("SndSetSoundVolume");
        if (c.call && std::strcmp(c.call, "SndPlay3d") == 0) {
            // A volume of 100 makes no volume call at all, so the list must be empty there; 40
            // percent gives one call with 0.4.
            const bool full = c.opcode == 19;
            ASSERT_EQ(volumes.size(), full ? 0u : 1u);
            if (!full) {
                EXPECT_NEAR(volumes[0].value, 0.4f, kTol);
            }
        }
        EXPECT_EQ(AvCalls("AvCharAttachTalkSound").size(), c.attached ? 1u : 0u);
        EXPECT_EQ(p->attachedAgents.Count(), c.attached ? 1u : 0u);
    }
}

TEST_F(CiCliScriptTest, ChannelFadesNeedAKnownKindAndALevelOfAtMostAHundred) {
    struct Case {
        u32 kind, level;
        i32 channel;  // -1: ignored
    };
    // Kinds 0 to 3 go to channels 0, 1, 3 and 4, so channel 2 is skipped. Kind 4 and level 101 are
    // the first values past their limits.
    const Case cases[] = {{0, 50, 0},  {1, 100, 1},  {2, 0, 3},     {3, 20, 4},
                          {4, 50, -1}, {0, 101, -1}, {255, 255, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 1000 + c.level);
        SndRecordedCalls().clear();
        CiScriptWriter w;
        w.Cmd(13, 0, 0, {c.kind, c.level, 750u});
        Player p(w);
        Run(p.p, 0, 0.0f);
        const std::vector<SndCall> fades = SndCalls("SndFadeChannel");
        // An ignored command must not set the flag either, as no level was touched.
        EXPECT_EQ(bool(p->flags & CI_PLAYER_LEVELS_CHANGED), c.channel >= 0);
        ASSERT_EQ(fades.size(), c.channel >= 0 ? 1u : 0u);
        // Without this the checks below would index an empty list.
        if (c.channel < 0) continue;
        EXPECT_EQ(fades[0].a, u32(c.channel));
        EXPECT_EQ(fades[0].b, 750u);
        EXPECT_NEAR(fades[0].value, c.level * 0.01f, kTol);
    }
}

TEST_F(CiCliScriptTest, PostProcessingCommandsPassTheirFractionsAndColours) {
    CiScriptWriter w;
    // Times are written in milliseconds and fractions in percent: 1500 becomes 1.5 s and 30
    // becomes 0.3. The third argument of the last command is an index into the colour table.
    w.Cmd(82, 0, 0, {1500u}).Cmd(83, 0, 0, {30u}).Cmd(84, 0, 0, {10u, 90u}).Cmd(86, 0, 0, {20u, 40u, 3u});
    Player p(w);
    Run(p.p, 0, 0.0f);
    const PostProcState& s = PostProcStateForTest();
    EXPECT_NEAR(s.strength.smoothTime, 1.5f, kTol);
    EXPECT_EQ(s.strength.target, 1.0f);
    EXPECT_NEAR(s.level.target, 0.3f, kTol);
    EXPECT_NEAR(s.motion.target[0], 0.1f, kTol);
    EXPECT_NEAR(s.motion.target[1], 0.9f, kTol);
    EXPECT_NEAR(s.tintPair.target[0], 0.2f, kTol);
    EXPECT_NEAR(s.tintPair.target[1], 0.4f, kTol);
    // Colour 3 of the table is 0x288CFF.
    EXPECT_NEAR(s.tintColor.target[0], 0x28 / 255.0f, kTol);
    EXPECT_NEAR(s.tintColor.target[1], 0x8C / 255.0f, kTol);
    EXPECT_NEAR(s.tintColor.target[2], 1.0f, kTol);
    EXPECT_EQ(s.setBits, u32(POSTPROC_SET_LEVEL | POSTPROC_SET_MOTION | POSTPROC_SET_TINT));
}

TEST_F(CiCliScriptTest, PostProcessingFadeOutAndAColourPastTheTable) {
    CiScriptWriter w;
    // Index 12 must give black and not read beyond the table. The fade-out of 250 ms becomes 0.25
    // s with a strength of 0 as its target.
    w.Cmd(86, 0, 0, {20u, 40u, 12u}).Cmd(85, 0, 0, {250u});
    Player p(w);
    Run(p.p, 0, 0.0f);
    const PostProcState& s = PostProcStateForTest();
    for (float c : s.tintColor.target) EXPECT_EQ(c, 0.0f);  // past the table: black
    EXPECT_NEAR(s.strength.smoothTime, 0.25f, kTol);
    EXPECT_EQ(s.strength.target, 0.0f);
}

TEST_F(CiCliScriptTest, CharacterCommandsActOnTheTokensAgentWithAViewOnly) {
    PlaceView(70, 0, 0, 0, 90.0f);
    CiScriptWriter w;
    // Token 7 has a view, token 8 is defined without one, and token 9 is never defined. The same
    // eight commands go to each, and the view calls may name agent 70 alone.
    for (u32 token : {7u, 8u, 9u}) {
        w.Cmd(37, 0, 0, {token, 25u, 300u}).Cmd(44, 0, 0, {token, 1u}).Cmd(50, 0, 0, {token, 11u});
        w.Cmd(53, 0, 0, {token, 12u, 0u}).Cmd(54, 0, 0, {token}).Cmd(57, 0, 0, {token, 13u, 50u});
        w.Cmd(58, 0, 0, {token, 14u}).Cmd(27, 0, 0, {token});
    }
    Player p(w);
    CiCliDefineCharacter(p.p, 7, 70, u"Seen");
    CiCliDefineCharacter(p.p, 8, 80, u"NoView");
    LogWatch log;
    Run(p.p, 0, 0.0f);
    // Commands due at the same time run in script order, so the list can be compared as a whole.
    // Floats are recorded as words and compared without tolerance.
    const std::vector<AvRecordedCall> expected = {
        {"AvCharFadeTo", {70, AvCallRecorder::Word(25.0f * 0.01f), 300}},
        {"AvCharSetHeldItems", {70, 1}},
        {"AvCharPlayCustomAnimation", {70, 11, 0, 0}},
        {"AvCharPlayCustomAnimation", {70, 12, 1, 0}},
        {"AvCharStopCustomAnimation", {70}},
        {"AvCharSetModelSequenceTime", {70, 13, AvCallRecorder::Word(50.0f * 0.01f)}},
        {"AvCharPlayModelSequence", {70, 14, 1}},
    };
    EXPECT_EQ(AvCommands(), expected);
    EXPECT_NEAR(p->heightOffset, 10.0f, kTol);
    EXPECT_EQ(log.Count(u"CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!"),
              1u);
    EXPECT_EQ(log.Count(u"invalid agent"), 2u);
}

TEST_F(CiCliScriptTest, DestroyingRestoresCharactersAndStopsEveryScriptSound) {
    PlaceView(70, 0, 0, 0, 90.0f);
    PlaceView(90, 5, 5, 5, 90.0f);
    // The sound system may hold handles from elsewhere, so the test counts from here instead of
    // from zero.
    const u32 openBefore = SndCountHandlesForTest();
    CiScriptWriter w;
    w.Cmd(37, 0, 0, {7u, 0u, 0u}).Cmd(19, 0, 0, {7u, 301u, 100u}).Cmd(19, 0, 0, {9u, 302u, 100u});
    // Not wrapped in Player, because the test destroys it itself and then inspects what the
    // teardown did.
    CiCliPlayer* p = CiCliPlayerCreate(w.Bytes().data(), w.Size());
    CiCliDefineCharacter(p, 7, 70, u"A");
    CiCliDefineCharacter(p, 9, 90, u"B");
    Run(p, 0, 0.0f);
    EXPECT_EQ(SndCountHandlesForTest(), openBefore + 2);
    // Cleared after the scene has run, so that the lists below hold the teardown's calls alone.
    av.calls.clear();
    SndRecordedCalls().clear();
    // Turns the effect on, so that the zeros checked at the end come from the teardown and not
    // from the initial state.
    PostProcFadeIn(0.0f);
    CiCliPlayerDestroy(p);
    const uptr full = AvCallRecorder::Word(1.0f);
    // Both agents are detached before either is faded back to full. Agent 90 is faded too,
    // although the script only attached a sound to it.
    const std::vector<AvRecordedCall> restored = {{"AvCharDetachTalkSound", {70}},
                                                  {"AvCharDetachTalkSound", {90}},
                                                  {"AvCharFadeTo", {70, full, 0}},
                                                  {"AvCharFadeTo", {90, full, 0}}};
    EXPECT_EQ(AvCommands(), restored);
    const std::vector<SndCall> stops = SndCalls("SndStop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].b, 500u);
    EXPECT_EQ(SndCountHandlesForTest(), openBefore);
    EXPECT_EQ(SndGetGlobalValue(CI_SOUND_GLOBAL), 0u);
    ASSERT_EQ(SndCalls("SndUnregisterCallback").size(), 1u);
    EXPECT_EQ(SndCalls("SndUnregisterCallback")[0].a, CI_SOUND_CALLBACK_ID);
    // Faded out at once: the strength is 0 and will stay there.
    EXPECT_EQ(PostProcStateForTest().strength.current, 0.0f);
    EXPECT_EQ(PostProcStateForTest().strength.target, 0.0f);
    const std::vector<SndCall> fades = SndCalls("SndFadeChannel");
    // One fade for each of the five channels, in channel order, back to full over 250 ms.
    ASSERT_EQ(fades.size(), 5u);
    for (u32 c = 0; c < 5; ++c) {
        EXPECT_EQ(fades[c].a, c);
        EXPECT_EQ(fades[c].b, 250u);
        EXPECT_EQ(fades[c].value, 1.0f);
    }
}

TEST_F(CiCliScriptTest, NestedRepeatsStayWithinTheKeyBudgetAndDrain) {
    // Every command of group 5 repeats group 5 with the largest count, in maximal chunks' worth.
    CiScriptWriter w;
    while (w.Size() + 8 <= 64 * CI_CHUNK_MAX) w.Cmd(CI_OP_REPEAT_GROUP, 0, 0, {255u}, 5);
    Player p(w);
    ASSERT_FALSE(p->parseFailed);
    LogWatch log;
    CiCliPlayScene(p.p, 0);
    EXPECT_LE(p->liveKeys, CI_KEY_BUDGET);
    u32 frames = 0;
    // The limit of 10 frames ends the test with a failure instead of an endless loop if the track
    // does not drain.
    while (!p->commandTrack.empty() && frames < 10) {
        CiCliPlayerAdvance(p.p, 0.016f);
        EXPECT_LE(p->liveKeys, CI_KEY_BUDGET);
        ++frames;
    }
    EXPECT_TRUE(p->commandTrack.empty());
    EXPECT_EQ(p->liveKeys, 0u);
    EXPECT_EQ(log.Count(u"Cinematic keys past"), 1u);
    // Once keys were dropped, repeats stop: the track drained in one frame.
    EXPECT_EQ(frames, 1u);
}

TEST_F(CiCliScriptTest, RepeatsThatRunOneBranchDeepStopAtTheRepeatBudget) {
    // Each repeat adds a copy due at once and one due a day earlier: the earlier runs first, so
    // the track never holds many keys while the tree of runs grows without end.
    CiScriptWriter w;
    w.Cmd(CI_OP_REPEAT_GROUP, 0, 0, {255u}, 5).Cmd(CI_OP_REPEAT_GROUP, 0, -86400000, {255u}, 5);
    Player p(w);
    LogWatch log;
    // A single step of 0 s is enough: the copies are due at once or earlier, so the whole tree of
    // runs would unfold inside this one call.
    Run(p.p, 0, 0.0f);
    EXPECT_TRUE(p->commandTrack.empty());
    EXPECT_EQ(p->liveKeys, 0u);
    // liveKeys stays low in this case, so the key budget does not take effect. A separate running
    // total of the copies has to end it, exactly at its limit.
    EXPECT_EQ(p->repeatedKeys, CI_REPEAT_BUDGET);
    EXPECT_EQ(log.Count(u"Cinematic repeats past"), 1u);
}

// ---- The camera path
// ---------------------------------------------------------------------------------------

TEST_F(CiCliScriptTest, ScriptFlagBytesGiveKeyFlags) {
    // 0x0A is down plus cubic: 0x20 + 2 + 1 = 0x23. 0x1C is up plus both easing bits, which count
    // as root: 0x20 + 4 + 8 = 0x2C. 0x80 touches neither pair but is not zero, so it still
    // interpolates.
    const std::pair<u32, u32> cases[] = {{0x00, 0x00}, {0x01, 0x20}, {0x02, 0x22}, {0x04, 0x24},
                                         {0x06, 0x24}, {0x08, 0x21}, {0x10, 0x28}, {0x18, 0x28},
                                         {0x0A, 0x23}, {0x1C, 0x2C}, {0x80, 0x20}, {0xFF, 0x2C}};
    for (auto [byte, flags] : cases) EXPECT_EQ(CiCliKeyFlags(byte), flags) << byte;
}

TEST_F(CiCliScriptTest, EasingShapesTheInterpolationFactor) {
    struct Case {
        u32 flags;
        float t0, t1, time, u;
    };
    // The fourth row sets both easings and must give the cubic result. The fifth has both keys at
    // one time, which gives 1 and no division by zero. In the last, time 2 between 1 and 5 is a
    // quarter of the way, and 0.25 cubed is 0.015625.
    const Case cases[] = {
        {0x20, 0, 2, 1, 0.5f},   {0x21, 0, 2, 1, 0.125f}, {0x28, 0, 2, 1, 0.7938839f},
        {0x29, 0, 2, 1, 0.125f}, {0x20, 3, 3, 3, 1.0f},   {0x21, 1, 5, 2, 0.015625f},
    };
    for (const Case& c : cases) {
        CiCliKey k0{}, k1{};
        k0.time = c.t0;
        k1.time = c.t1;
        k1.flags = c.flags;
        EXPECT_NEAR(CiCliKeyFactor(&k0, &k1, c.time), c.u, kTol) << c.flags;
    }
}

TEST_F(CiCliScriptTest, YawTakesTheShorterWayUnlessAKeyChoosesADirection) {
    struct Case {
        u32 flagByte;
        float quarter, half;  // degrees at a quarter and half of the way
    };
    // 170 to -170: upward through 180, or (0x02) 340 degrees downward.
    const Case cases[] = {{0x01, 175, 180}, {0x03, 85, 0}, {0x05, 175, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flagByte);
        CiScriptWriter w;
        w.Cmd(23, 0, 0, {100u, 170u, 0u, 0u}).Cmd(23, 0, 1000, {100u, u32(u16(i16(-170))), 0u, c.flagByte});
        Player p(w);
        Run(p.p, 0, 0.25f);
        EXPECT_NEAR(CiCliFoldAngle(p->camera.yaw), CiCliFoldAngle(c.quarter * kDeg), 1e-4f);
        CiCliPlayerAdvance(p.p, 0.25f);
        // At half a turn 180 and -180 are the same direction but fold to different numbers, so
        // sine and cosine are compared instead.
        EXPECT_NEAR(std::cos(p->camera.yaw), std::cos(c.half * kDeg), kTol);
        EXPECT_NEAR(std::sin(p->camera.yaw), std::sin(c.half * kDeg), kTol);
        CiCliPlayerAdvance(p.p, 0.5f);
        EXPECT_NEAR(CiCliFoldAngle(p->camera.yaw), -170 * kDeg, 1e-4f);
    }
}

TEST_F(CiCliScriptTest, KeysAtOneTimeApplyTheSecondAtOnce) {
    CiScriptWriter w;
    // At 0.5 s the first key is passed and freed in the same step, and the second becomes current.
    // The third stays queued and, with a flag byte of 0, does not draw the camera towards 90.
    w.Cmd(23, 0, 500, {10u, 0u, 0u, 0u})
        .Cmd(23, 0, 500, {20u, 0u, 0u, 1u})
        .Cmd(23, 0, 900, {90u, 0u, 0u, 0u});
    Player p(w);
    Run(p.p, 0, 0.5f);
    EXPECT_EQ(p->camera.distance, 20.0f);
    EXPECT_EQ(p->liveKeys, 2u);  // the passed key is freed
}

TEST_F(CiCliScriptTest, AHoldKeyKeepsTheCameraInForceWhenItBecameCurrent) {
    CiScriptWriter w;
    w.Cmd(23, 0, 0, {100u, 0u, 0u, 0u}).Cmd(23, 0, 1000, {200u, 0u, 0u, 1u});
    w.Cmd(24, 0, 1500, {0u}).Cmd(23, 0, 2500, {400u, 0u, 0u, 1u});
    Player p(w);
    Run(p.p, 0, 0.5f);
    EXPECT_NEAR(p->camera.distance, 150.0f, 1e-3f);
    // This step jumps from 0.5 s over the key at 1.0 s straight to the hold key. The passed key
    // has to be applied on the way, or the hold key would capture the 150 of the last frame.
    CiCliPlayerAdvance(p.p, 1.0f);  // 1.5 s: the hold key takes 200
    EXPECT_NEAR(p->camera.distance, 200.0f, 1e-3f);
    CiCliPlayerAdvance(p.p, 0.5f);  // halfway from the held 200 to 400
    EXPECT_NEAR(p->camera.distance, 300.0f, 1e-3f);
}

TEST_F(CiCliScriptTest, ViewKeysOutsideTheirRangeGiveTheDefaultAngle) {
    // The lower limit lies between 29 and 31 degrees. Negative and zero angles fall under it as
    // well, and 127 is the largest value the signed byte can hold.
    const std::pair<i32, float> cases[] = {{-20, CI_DEFAULT_VIEW_ANGLE},
                                           {0, CI_DEFAULT_VIEW_ANGLE},
                                           {29, CI_DEFAULT_VIEW_ANGLE},
                                           {31, 31 * kDeg},
                                           {127, 127 * kDeg}};
    for (auto [degrees, expected] : cases) {
        SCOPED_TRACE(degrees);
        CiScriptWriter w;
        w.Cmd(25, 0, 0, {u32(u8(i8(degrees))), 0u});
        Player p(w);
        Run(p.p, 0, 0.0f);
        EXPECT_NEAR(p->viewAngle, expected, kTol);
        float eye[3], look[3], view = 0;
        u32 flags = 0;
        // No camera key is in the script, so a distance is set by hand to keep the computation off
        // its branch for a distance of 0.
        p->camera.distance = 1.0f;
        CiCliPlayerComputeCamera(p.p, eye, look, &view, &flags);
        EXPECT_NEAR(view, expected, kTol);  // 127 degrees is within the output's range too
    }
}

TEST_F(CiCliScriptTest, TrackCharacterFollowsAMovingCharacterAndNeverInterpolatesOut) {
    PlaceView(70, 100.0f, 200.0f, 50.0f, 80.0f);
    CiScriptWriter w;
    w.Position(3, 0, 0, 0);
    w.Cmd(33, 0, 0, {7u}).Cmd(30, 0, 1000, {3u, 1u});
    Player p(w);
    CiCliDefineCharacter(p.p, 7, 70, u"Walker");
    Run(p.p, 0, 0.0f);
    // Three quarters of the height of 80 is 60.
    EXPECT_EQ(p->lookAt[2], 50.0f - 60.0f);
    PlaceView(70, 110.0f, 210.0f, 50.0f, 80.0f);
    CiCliPlayerAdvance(p.p, 0.5f);
    // Halfway to the key at the origin a blend would give 55. The full 110 shows that the look-at
    // stays on the character, although the flag already announces the coming move.
    EXPECT_EQ(p->lookAt[0], 110.0f);
    EXPECT_EQ(p->lookAt[1], 210.0f);
    EXPECT_TRUE(p->flags & CI_PLAYER_LOOK_AT_MOVING);
    CiCliPlayerAdvance(p.p, 0.5f);  // the position key's time: it takes over
    EXPECT_EQ(p->lookAt[0], 0.0f);
    EXPECT_FALSE(p->flags & CI_PLAYER_LOOK_AT_MOVING);
}

// The look-at starts at z = -1, which none of the rows can resolve to, so a -1 afterwards means
// that the key kept the previous point. Position token 3 has z = 3, and the agent, 8 high at z =
// 30, gives 30 - 6 = 24.
TEST_F(CiCliScriptTest, LookAtKeysResolveTheirTokensOrLog) {
    PlaceView(70, 10.0f, 20.0f, 30.0f, 8.0f);
    struct Case {
        u32 opcode;
        std::initializer_list<CiScriptArg> args;
        float z;               // the look-at's z after the key
        const char16_t* line;  // logged, or null
    };
    const Case cases[] = {
        {29, {7u, 0u}, 30.0f - 6.0f, nullptr},
        {29, {5u, 0u}, -1.0f, u"Character token 5 unavailable for resolution"},
        {29, {8u, 0u}, -1.0f, nullptr},  // defined, no view: unresolved, no line
        {30, {3u, 0u}, 3.0f, nullptr},
        {30, {4u, 0u}, -1.0f, u"Position token 4 unavailable for resolution"},
        {31, {3u, 0u, 7u}, 3.0f - 8.0f, nullptr},
        {31, {3u, 0u, 6u}, -1.0f, u"Relative token 6 unavailable for resolution"},
        {32, {0u}, 12.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode * 100 + c.args.begin()->value);
        CiScriptWriter w;
        w.Position(3, 1, 2, 3).Cmd(c.opcode, 0, 0, c.args);
        Player p(w);
        CiCliDefineCharacter(p.p, 7, 70, u"Seen");
        CiCliDefineCharacter(p.p, 8, 80, u"Unseen");
        p->lookAt[2] = -1.0f;
        p->startLookAt[2] = 12.0f;
        LogWatch log;
        // Scene 0 adds no starting keys, so the look-at set above is still in force when the key
        // is resolved.
        Run(p.p, 0, 0.0f);
        EXPECT_EQ(p->lookAt[2], c.z);
        if (c.line) {
            // An unresolved key is tried again on each update, so the test does not fix the number
            // of lines.
            EXPECT_GE(log.Count(c.line), 1u);
        }
    }
}

TEST_F(CiCliScriptTest, TheEyeOrbitsTheLookAtAndADistanceOfZeroKeepsTheLastEye) {
    CiScriptWriter w;
    // The first key gives x = 1 + 10 * cos(30) * cos(90) = 1, y of about 8.66 and z = -5 - 2 = -7.
    // The second has flag byte 0, so its distance of 0 applies from 1 s on without a blend.
    w.Cmd(23, 0, 0, {10u, 90u, 30u, 0u}).Cmd(23, 0, 1000, {0u, 0u, 0u, 0u});
    Player p(w);
    p->lookAt[0] = 1.0f;
    Run(p.p, 0, 0.0f);
    p->heightOffset = 2.0f;
    float eye[3], look[3], view = 0;
    u32 flags = 0;
    CiCliPlayerComputeCamera(p.p, eye, look, &view, &flags);
    EXPECT_NEAR(eye[0], 1.0f, 1e-4f);
    EXPECT_NEAR(eye[1], 10.0f * std::cos(30 * kDeg), 1e-4f);
    EXPECT_NEAR(eye[2], -10.0f * std::sin(30 * kDeg) - 2.0f, 1e-4f);
    EXPECT_EQ(look[0], 1.0f);
    EXPECT_EQ(view, CI_DEFAULT_VIEW_ANGLE);
    // Copied, because the same array is passed to the next call and overwritten there.
    const float last[3] = {eye[0], eye[1], eye[2]};
    CiCliPlayerAdvance(p.p, 1.0f);
    LogWatch log;
    CiCliPlayerComputeCamera(p.p, eye, look, &view, &flags);
    EXPECT_EQ(log.Count(u"Cinematic Camera: mission="), 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(eye[i], last[i]);
    // Before any eye: the look-at itself.
    CiScriptWriter z;
    z.Cmd(23, 0, 0, {0u, 0u, 0u, 0u});
    Player q(z);
    q->lookAt[1] = 5.0f;
    Run(q.p, 0, 0.0f);
    CiCliPlayerComputeCamera(q.p, eye, look, &view, &flags);
    EXPECT_EQ(eye[1], 5.0f);
}

TEST_F(CiCliScriptTest, StopFreesEveryKeyAndResetsToTheStartValues) {
    CiScriptWriter w;
    // One key for each kind of storage to be emptied: two in the lists and a command due at 5 s
    // that is still waiting when the player stops.
    w.Cmd(23, 0, 0, {10u, 0u, 0u, 0u}).Cmd(25, 0, 0, {60u, 0u}).Cmd(89, 0, 5000, {1u});
    Player p(w);
    // Start values unlike those of the keys, so that the reset can be told from keys left in
    // force.
    p->startCamera = {7.0f, 0.1f, 0.2f, 0};
    p->startLookAt[0] = 4.0f;
    Run(p.p, 0, 0.1f);
    EXPECT_EQ(p->camera.distance, 10.0f);
    CiCliPlayerStop(p.p);
    EXPECT_EQ(p->liveKeys, 0u);
    EXPECT_EQ(p->camera.distance, 7.0f);
    EXPECT_EQ(p->lookAt[0], 4.0f);
    EXPECT_EQ(p->viewAngle, CI_DEFAULT_VIEW_ANGLE);
    EXPECT_TRUE(p->flags & CI_PLAYER_END_WHEN_IDLE);
    // Goes well past the command's 5 s: a command still in the track would run now.
    CiCliPlayerAdvance(p.p, 10.0f);
    EXPECT_EQ(MapCalls("MapSetTerrainUpdateMode"), 0u);  // freed without running
}

}  // namespace
