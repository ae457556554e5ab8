// The context and the character agent record on a real agent engine and frame system: the reset
// between connections, the record's binding to the local player, its views, movement, turning and
// facing, value events, professions and pool sets. UI messages are heard by a subscribed frame.
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Client/tests/support/CharFakes.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Text/TextApi.h"

namespace charcli_record_test {

EXE_TEST_DATA_DIR_ENVIRONMENT();

// The value is kept as the raw word, which is a number for some codes and a pointer for others.
// Words are copied only for the two profession messages.
struct Heard {
    u32 code;
    uptr value;
    std::vector<u32> words;
};
std::vector<Heard> g_heard;

u32 CharListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code >= 0x10000000) {
        Heard h{msg->code, value, {}};
        if (msg->code == UI_MSG_PROFESSIONS || msg->code == UI_MSG_PROFESSION_BITS) {
            const u32* w = reinterpret_cast<const u32*>(value);
            // The length depends on the code: three words for UI_MSG_PROFESSIONS, such as {40, 4,
            // 3}, and two for UI_MSG_PROFESSION_BITS, such as {40, 6}. Copying three for both
            // would read past the shorter payload.
            h.words.assign(w, w + (msg->code == UI_MSG_PROFESSIONS ? 3 : 2));
        }
        g_heard.push_back(h);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 HeardCount(u32 code) {
    u32 n = 0;
    for (const Heard& h : g_heard) n += h.code == code;
    return n;
}

class CharCliRecordTest : public FrSystemTest {
protected:
    // The property slots are registered before the set is created, and the set is made current
    // before the context is fetched, so c belongs to this test's own set. The listener is
    // subscribed last, to just the five codes the tests count; another code has to be added here
    // before it can be heard.
    void SetUp() override {
        FrSystemTest::SetUp();
        g_heard.clear();
        AgPropRegister();
        CharCliRegisterSlot();
        set_ = PropSetCreate(0);
        PropSetCurrent(set_);
        AgMsgRegister();
        const AgServices ag = fakes.MapServices();
        AgSetServices(&ag);
        const CharServices services = fakes.Services();
        CharSetServices(&services);
        const f32 bounds[4] = {0, 0, 20000, 20000};
        AgSetWorldBounds(bounds);
        c = CharCliGetContext();
        const u32 f = FrameCreate(0, 0, 0, CharListener, 0, nullptr);
        for (u32 code : {UI_MSG_AGENT_INIT_REPORTING, UI_MSG_CONTROLLED_PLAYER, UI_MSG_PROFESSION_BITS,
                         UI_MSG_PROFESSIONS, UI_MSG_CONTROLLED_STOPPED})
            FrameSubscribe(f, code);
    }
    // Undoes SetUp while the frame system still exists. Both service tables go back to null, so
    // that no later test can reach this fixture's fakes.
    void TearDown() override {
        AgMsgUnregister();
        PropSetDestroy(set_);
        PropSetCurrent(nullptr);
        AgSetServices(nullptr);
        CharSetServices(nullptr);
        FrSystemTest::TearDown();
    }

    // A character agent at (1000, 1000) facing +x, delivered to its record.
    CharCliAgentRecord* Agent(u32 id, u32 ownerRef, u32 group = 0) {
        AgCreate a;
        a.id = id;
        // The owner reference carries its kind in the top digit and an index below it: 0x30000003
        // is player 3, 0x20000001 is entry 1 of the npc table.
        a.typeData = ownerRef;
        a.type = 1;
        a.group = group;
        EXPECT_EQ(1, AgHandle(a.Words()));
        // Advancing by zero lets the engine deliver the pending creation without moving the clock.
        // The record is fetched only after that.
        AgAdvanceTime(0);
        u32 type = 0;
        void* record = nullptr;
        AgGetAgentTypeData(id, &type, &record);
        EXPECT_EQ(1u, type);
        return static_cast<CharCliAgentRecord*>(record);
    }
    // Calls the record's handler directly, without the engine, so a test can choose the kind and
    // value itself, such as an outdated move token. Fields not set here are zero.
    void Notify(CharCliAgentRecord* r, u32 kind, u32 value) {
        AgNotification n{};
        n.kind = kind;
        n.agentId = r->agentId;
        n.agentType = 1;
        n.record = r;
        n.value = value;
        CharCliAgentNotify(&n);
    }
    // The engine's own agent, as opposed to the character record. Tests read it to see which
    // speed, token or turn really reached the engine.
    CAgAgent* Local(u32 id) { return AgFindAgent(AG_LOCAL, id); }

    CharFakes fakes;
    PropSet* set_ = nullptr;
    CharCliContext* c = nullptr;
};

TEST_F(CharCliRecordTest, AFreshContextHasItsGrowthStepsAndNoPositions) {
    // Infinity stands for "no position"; a zero would be a valid point on the map.
    EXPECT_TRUE(std::isinf(c->m_viewPoint.x) && std::isinf(c->m_viewPoint.y));
    EXPECT_TRUE(std::isinf(c->m_lastPos.x) && std::isinf(c->m_lastPos.y));
    EXPECT_EQ(128u, c->m_chatText.Step());
    EXPECT_EQ(21u, c->m_agentGroups.Step());
    EXPECT_EQ(3u, c->m_players.Step());
    EXPECT_EQ(0u, c->m_activeQuest);
}

TEST_F(CharCliRecordTest, TheResetKeepsTheAccountWideSetsAndStopsEverySoundOnce) {
    BitArraySetBit(&c->m_questsDone, 70, true);
    // Each kept bit set gets one distinct bit, so a set that was cleared by mistake can be named
    // from the failing line.
    BitArraySetBit(&c->m_exploredBits.bits, 5, true);
    BitArraySetBit(&c->m_progressSets[4], 9, true);
    BitArraySetBit(&c->m_locationBits, 40, true);
    c->m_titleTiers.SetCount(3);
    // Two counters are filled because the reset treats them differently: counter 0 goes back to
    // zero and counter 3 keeps its 44.
    c->m_factionCounters[0] = 1;
    c->m_factionCounters[3] = 44;
    c->m_activeQuest = 0xFFFFFFFF;
    c->m_charInfo = new CharCliInfo();
    c->m_charName.Set(u"Name");
    c->m_players.SetCount(5);
    c->m_players[4].name.Set(u"Other");
    // The handles are plain numbers that the fakes only record, which makes the order of the stop
    // and close calls comparable.
    for (uptr h : {7u, 8u, 9u}) c->m_sounds.Push(reinterpret_cast<HSound>(h));
    c->m_stats[3] = {5, 5};
    c->m_controlledGroup = 12;
    CharCliOnGameDisconnect();
    EXPECT_EQ(0u, c->m_activeQuest);
    EXPECT_TRUE(BitArrayGetBit(c->m_questsDone, 70));
    EXPECT_TRUE(BitArrayGetBit(c->m_exploredBits.bits, 5));
    EXPECT_TRUE(BitArrayGetBit(c->m_progressSets[4], 9));
    EXPECT_TRUE(BitArrayGetBit(c->m_locationBits, 40));
    EXPECT_EQ(3u, c->m_titleTiers.Count());
    EXPECT_EQ(0u, c->m_factionCounters[0]);
    EXPECT_EQ(44u, c->m_factionCounters[3]);
    EXPECT_EQ(nullptr, c->m_charInfo);
    EXPECT_FALSE(c->m_charName.Present());
    EXPECT_EQ(0u, c->m_players.Count());
    EXPECT_EQ(0u, c->m_sounds.Count());
    // Every sound is stopped with a fade of 500 and closed, in the order it was pushed.
    EXPECT_EQ((std::vector<uptr>{7, 8, 9}), fakes.stopped);
    EXPECT_EQ((std::vector<u32>{500, 500, 500}), fakes.fades);
    EXPECT_EQ((std::vector<uptr>{7, 8, 9}), fakes.closed);
    EXPECT_EQ(0u, c->m_stats[3].reported);
    EXPECT_EQ(0u, c->m_controlledGroup);
    // The list of sounds was emptied by the first reset, so a second one must not stop or close a
    // handle again; the total stays at three.
    CharCliOnGameDisconnect();  // nothing left to stop
    EXPECT_EQ(3u, fakes.stopped.size());
}

TEST_F(CharCliRecordTest, ConstructionDefaultsAndPoolFlagsFromThePoolTable) {
    // Six entries cover agent ids 0 to 5. Agent 5 takes its flags from entry 5, while agent 6 lies
    // just past the end and gets 0 without a read beyond the table.
    c->m_agentPools.SetCount(6, true);
    c->m_agentPools[5].flags = 0x10;
    CharCliAgentRecord* r = Agent(5, 0x20000000);
    EXPECT_EQ(46u, r->heldKind);
    EXPECT_EQ(1u, r->walkMode);
    EXPECT_EQ(1u, r->moveKind);
    EXPECT_EQ(1.0f, r->speedFactor);
    for (const AgPosition& w : r->waypoints) EXPECT_TRUE(std::isinf(w.x) && std::isinf(w.y));
    EXPECT_EQ(0x10u, r->poolFlags);
    EXPECT_EQ(r, c->m_recordFirst);
    CharCliAgentRecord* r2 = Agent(6, 0x20000000);
    EXPECT_EQ(0u, r2->poolFlags);
    EXPECT_EQ(r2, c->m_recordLast);
    // New records are appended: the first stays at the head and links to the second, which becomes
    // the tail.
    EXPECT_EQ(r2, r->next);
}

TEST_F(CharCliRecordTest, TheLocalPlayersRecordBecomesControlledAndNpcSheetFlagsBecomeStateFlags) {
    // Must be set before the agent is created, since the record is compared with the local player
    // as it is built.
    c->m_localPlayer = 3;
    CharCliAgentRecord* r = Agent(10, 0x30000003);
    EXPECT_EQ(r, c->m_controlled);
    EXPECT_EQ(0x2u, r->stateFlags & 0x2);
    c->m_npcs.SetCount(2);
    c->m_npcs[1].sheet.words[CHAR_SHEET_FLAGS] = 0x10 | 0x20 | 0x1000;
    CharCliAgentRecord* npc = Agent(11, 0x20000001);
    // The sheet bits are translated, not copied: 0x10, 0x20 and 0x1000 give a state of 0x38. The
    // exact comparison also shows that no other state bit is set.
    EXPECT_EQ(0x8u | 0x10u | 0x20u, npc->stateFlags);
    EXPECT_EQ((std::vector<std::string>{"player 10 3", "npc 11"}), fakes.calls);
    // Removal: the controlled record goes, with its view.
    AgRemoveAllAgents(1);
    AgAdvanceTime(0);
    EXPECT_EQ(nullptr, c->m_controlled);
    EXPECT_EQ(nullptr, c->m_recordFirst);
    // Two calls came from making the views and two more from the removal, one for each agent.
    EXPECT_EQ(4u, fakes.calls.size());
}

TEST_F(CharCliRecordTest, AnOwnerOfNeitherKindMakesNoViewAndIsLogged) {
    LogCapture log;
    // The top digit is 1, neither the 2 of an npc nor the 3 of a player. The record is still
    // created, only without a view.
    CharCliAgentRecord* r = Agent(12, 0x12345678);
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(fakes.calls.empty());
    u32 lines = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines)
        lines += l.level == 2 && l.text.find(u"owner reference of neither kind") != std::u16string::npos;
    EXPECT_EQ(1u, lines);
    // 11 is the answer for an agent that has no profession entry.
    EXPECT_EQ(11u, CharCliProfessionPrimary(12));
}

TEST_F(CharCliRecordTest, EventBitsBindTheControlledPlayerAndSetTheFemaleFlag) {
    c->m_players.SetCount(8);
    c->m_players[7].sheet.words[3] = CharCliAppearancePack(CHAR_APPEARANCE_SEX, 1);
    CharCliAgentRecord* r = Agent(20, 0x30000007);
    // The flag is global and may still be set from elsewhere, so it is cleared first; the 1 read
    // below can then only come from the event.
    TextSetPlayerFemale(0);
    // The local player was not set beforehand. The event takes number 7 from the owner reference
    // 0x30000007, binds the record and reads the sex from that player's sheet. The two broadcasts
    // must come in this order.
    Notify(r, AG_NOTIFY_EVENT, 3);
    EXPECT_EQ(7u, c->m_localPlayer);
    EXPECT_EQ(r, c->m_controlled);
    EXPECT_EQ(1u, TextGetPlayerFemale());
    ASSERT_EQ(2u, g_heard.size());
    EXPECT_EQ(UI_MSG_AGENT_INIT_REPORTING, g_heard[0].code);
    EXPECT_EQ(UI_MSG_CONTROLLED_PLAYER, g_heard[1].code);
    EXPECT_EQ(7u, g_heard[1].value);
    EXPECT_EQ("controlled 20", fakes.calls.back());
}

TEST_F(CharCliRecordTest, AWalkInModeFiveMovesAtTwoThirdsOfTheWalkFactor) {
    c->m_localPlayer = 1;
    CharCliAgentRecord* r = Agent(30, 0x30000001);
    const struct {
        f32 dir[2];
        f32 factor;
    } cases[] = {{{1, 0}, 1.0f}, {{0, 1}, 1.0f}};
    // The agent faces +x, yet walking along +x or +y gives the same factor, so the factor doesn't
    // depend on the facing. The order of the cases matters: the last one leaves +y as the stored
    // direction for the check after the loop.
    for (const auto& k : cases) {
        CharCliWalkInput w{{1000, 1000, 0, 0}, {k.dir[0], k.dir[1]}, 5};
        ASSERT_TRUE(CharCliMoveDirection(r, w));
        EXPECT_NEAR(0.66f * k.factor, Local(30)->m_speedFactor, 0.002f);
        EXPECT_EQ(0u, r->moveKind);
    }
    // The stored walk direction points along +y; the next waypoint lies sideways along +x.
    r->waypoints[0] = {1100, 1000, 0, 0};
    // The current token makes the record send the waypoint set by hand. It lies at a right angle
    // to the stored direction, so the factor drops to 0.66 * 0.33, about 0.218.
    Notify(r, AG_NOTIFY_MOVE_DONE, r->moveToken);
    EXPECT_NEAR(0.66f * 0.33f, Local(30)->m_speedFactor, 0.002f);
}

TEST_F(CharCliRecordTest, ANearClickOnlyTurnsAndNineWaypointsQueueEight) {
    c->m_localPlayer = 1;
    CharCliAgentRecord* r = Agent(31, 0x30000001);
    // The target is half a unit away. That is too near for a move, so the token stays the same and
    // only the facing is set.
    const f32 near[4] = {1000.5f, 1000, 0, 0};
    const u32 token = r->moveToken;
    ASSERT_TRUE(CharCliMoveToPoint(r, near));
    EXPECT_EQ(token, r->moveToken);
    EXPECT_EQ(1.0f, r->facing[0]);

    // Of the nine waypoints the first is sent at once and the other eight fill the queue
    // completely.
    fakes.walkCount = 9;
    ASSERT_TRUE(CharCliMoveDirection(r, CharCliWalkInput{{1000, 1000, 0, 0}, {1, 0}, 1}));
    const u32 sent = r->moveToken;
    for (u32 i = 0; i < 8; ++i) EXPECT_FALSE(std::isinf(r->waypoints[i].x)) << i;
    Notify(r, AG_NOTIFY_MOVE_DONE, sent);  // the current token sends the next
    // Sending the next waypoint raises the token in the record and in the engine alike. The queue
    // moves up by one, so slot 7 becomes empty while slot 6 is still in use.
    EXPECT_EQ(sent + 1, r->moveToken);
    EXPECT_EQ(sent + 1, Local(31)->m_moveToken);
    EXPECT_TRUE(std::isinf(r->waypoints[7].x));
    EXPECT_FALSE(std::isinf(r->waypoints[6].x));
    // After the previous step the token is sent + 1, so the old one no longer matches. The record
    // then drops the whole queue and doesn't continue along an outdated path.
    Notify(r, AG_NOTIFY_MOVE_DONE, sent);  // stale: the queue empties
    for (const AgPosition& w : r->waypoints) EXPECT_TRUE(std::isinf(w.x));
}

TEST_F(CharCliRecordTest, TurnInputAndTheHeldFlag) {
    c->m_localPlayer = 1;
    CharCliAgentRecord* r = Agent(32, 0x30000001);
    CharCliTurnInput(r, 0.5f);
    // A turn by input has no target angle. It is stored as positive infinity, the sign giving the
    // direction and the rate 0.5 the speed.
    EXPECT_TRUE(std::isinf(r->lastAngle) && r->lastAngle > 0);
    EXPECT_EQ(0.5f, r->lastRate);
    EXPECT_TRUE(Local(32)->IsTurning());
    const f32 angle = r->lastAngle;
    CharCliTurnInput(r, 0.5f);  // the same pair is not sent again
    EXPECT_EQ(angle, r->lastAngle);
    // Held: turn input is 0 and facing corrections wait.
    CharCliAgentValueEvent(r, 8, 0, 1);
    EXPECT_EQ(1u, r->stateFlags & 1);
    EXPECT_EQ(0.0f, r->turnInput);
    CharCliTurnInput(r, 1.0f);
    EXPECT_EQ(0.0f, r->turnInput);
    CharCliAgentValueEvent(r, 8, 0, 0);
    EXPECT_EQ(0u, r->stateFlags & 1);
    EXPECT_EQ(1u, r->timerBits & 1);  // the facing timer is pending again
}

TEST_F(CharCliRecordTest, SmallFacingErrorsAreNotCorrected) {
    c->m_localPlayer = 1;
    CharCliAgentRecord* r = Agent(33, 0x30000001);
    CharCliSetAutoFacing(r, true);
    // 0.9 of pi / 30 is 5.4 degrees, just under a limit of 6.
    const f32 small[2] = {std::cos(0.9f * 3.14159265f / 30), std::sin(0.9f * 3.14159265f / 30)};
    CharCliSetFacing(r, small);
    // Twenty steps of 16 give the facing timer time to run. The same wait is used for the large
    // error, which shows that it is long enough for a correction to be sent.
    for (int i = 0; i < 20; ++i) {
        AgHandle({31, 16});
        AgAdvanceTime(16);
    }
    EXPECT_FALSE(Local(33)->IsTurning());
    const f32 big[2] = {0, 1};
    CharCliSetFacing(r, big);
    for (int i = 0; i < 20; ++i) {
        AgHandle({31, 16});
        AgAdvanceTime(16);
    }
    // The target (0, 1) is a quarter turn from +x. The correction is sent as the absolute angle pi
    // / 2 at full rate.
    EXPECT_NEAR(3.14159265f / 2, r->lastAngle, 1e-5f);
    EXPECT_EQ(1.0f, r->lastRate);
}

TEST_F(CharCliRecordTest, StoppingTheControlledCharacterIsBroadcast) {
    c->m_localPlayer = 1;
    CharCliAgentRecord* r = Agent(34, 0x30000001);
    CharCliStopControlled(r);
    EXPECT_EQ(1u, HeardCount(UI_MSG_CONTROLLED_STOPPED));
    // An npc's record is not the controlled one, so stopping it adds no broadcast and the count
    // stays at 1.
    CharCliAgentRecord* other = Agent(35, 0x20000000);
    CharCliStopControlled(other);
    EXPECT_EQ(1u, HeardCount(UI_MSG_CONTROLLED_STOPPED));
}

TEST_F(CharCliRecordTest, ProfessionsOfUnknownAgentsAndTheirMessages) {
    EXPECT_EQ(11u, CharCliGetProfessionPrimary(40));
    EXPECT_EQ(11u, CharCliGetProfessionSecondary(40));
    EXPECT_EQ(0u, CharCliGetProfessionSecondaryBits(40));
    LogCapture log;
    // Bits for an agent without an entry are logged and dropped; they create no entry and cause no
    // broadcast. An entry has to come from CharCliProfessionSet first.
    OnProfessionSecondaryBits(40, 6);
    u32 lines = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines)
        lines += l.level == 2 &&
                 l.text == u"OnProfessionSecondaryBits (agent 40, secondaryBits 6): Agent not found in sort array";
    EXPECT_EQ(1u, lines);
    EXPECT_EQ(0u, HeardCount(UI_MSG_PROFESSION_BITS));
    // Agent 41 goes in before 40 on purpose: entry 0 must be 40 afterwards, as the array is kept
    // sorted by agent id.
    CharCliProfessionSet(41, 2, 5, 1);
    CharCliProfessionSet(40, 1, 3, 0);
    OnProfessionSecondaryBits(40, 6);
    // Replaces the professions of an existing entry but leaves its secondary bits at 6.
    CharCliProfessionSet(40, 4, 3, 1);  // bits kept
    EXPECT_EQ(4u, CharCliProfessionPrimary(40));
    EXPECT_EQ(6u, CharCliProfessionSecondaryBits(40));
    EXPECT_TRUE(CharCliProfessionHas(41, 5));
    EXPECT_FALSE(CharCliProfessionHas(41, 4));
    EXPECT_EQ(40u, c->m_professions[0].agentId);
    // Three calls that set professions and one that sets bits were heard; the dropped bits at the
    // start were not. Index 2 is therefore the bits message and index 3 the second set for agent
    // 40.
    ASSERT_EQ(4u, g_heard.size());
    EXPECT_EQ((std::vector<u32>{40, 6}), g_heard[2].words);
    EXPECT_EQ((std::vector<u32>{40, 4, 3}), g_heard[3].words);
    CharCliProfessionRemove(40);
    EXPECT_EQ(11u, CharCliProfessionPrimary(40));
}

TEST_F(CharCliRecordTest, ADeadAgentsPoolsReadZero) {
    CharCliPoolSet set;
    CharCliPoolSetInit(&set);
    CharCliPoolSetMaxima(&set, 41, 200);
    CharCliPoolSetLevels(&set, 0.5f, 0.1f);
    // Levels are fractions of the maximum: 0.5 * 200 = 100 for the value and 0.1 * 200 = 20 for
    // the rate.
    EXPECT_EQ(100.0f, set.pools[1].value);
    EXPECT_EQ(20.0f, set.pools[1].rate);
    CharCliPoolSetFlags(&set, 0x10);
    for (const CharPool& p : set.pools) {
        // Looking 10000 ahead would let a leftover rate raise the value, so this shows that flag
        // 0x10 stops the regeneration as well as the value.
        EXPECT_EQ(0.0f, CharPoolValueAt(&p, AgGetServerTime() + 10000));
        EXPECT_EQ(0.0f, p.rate);
    }
    CharCliPoolSetMaxima(&set, 41, 0);  // ignored, no failed check
    EXPECT_EQ(200.0f, set.pools[0].maximum);
}

}  // namespace charcli_record_test

namespace charcli_record_test {

TEST_F(CharCliRecordTest, PlayerQueriesGrowTheTableOnlyWhereTheyMay) {
    c->m_players.SetCount(2);
    EXPECT_EQ(nullptr, CharCliGetPlayerName(2));  // a name query does not grow
    EXPECT_EQ(nullptr, CharCliGetPlayerSecondName(2));
    EXPECT_EQ(2u, c->m_players.Count());
    // Index 2 equals the count, so this query appends one zeroed entry and returns its agent id,
    // 0. The name queries above return null for the same index and leave the table alone.
    EXPECT_EQ(0u, CharCliGetPlayerAgentId(2));  // the count: one zeroed entry more
    EXPECT_EQ(3u, c->m_players.Count());
    c->m_players[2].name.Set(u"Sent");
    c->m_players[2].displayName.Set(u"Shown");
    EXPECT_EQ(std::u16string(u"Sent"), CharCliGetPlayerSecondNameAlt(2));
    EXPECT_EQ(std::u16string(u"Shown"), CharCliGetPlayerName(2));
    fakes.playerNumber = 2;
    c->m_charName.Set(u"Own");
    // When the number asked for is the player's own, the character name is returned before the
    // table's display name is considered.
    EXPECT_EQ(std::u16string(u"Own"), CharCliGetPlayerName(2));
    c->m_players[2].agentId = 77;
    // The own player number leads to the table entry and that to its agent id. Number 0 gives 0
    // without using an entry.
    EXPECT_EQ(77u, CharCliGetControlledAgentId());
    fakes.playerNumber = 0;
    EXPECT_EQ(0u, CharCliGetControlledAgentId());
    EXPECT_NE(nullptr, CharCliGetPlayerRecord(9));
    // The record query grows the table up to the index asked for: index 9 needs ten entries.
    EXPECT_EQ(10u, c->m_players.Count());
    c->m_flags = 2;
    EXPECT_TRUE(CharCliAllowsAgentZeroSkillbar());
}

TEST_F(CharCliRecordTest, RelationsBySideGroupAndSheet) {
    c->m_controlledGroup = 5;
    c->m_npcs.SetCount(4);
    c->m_npcs[1].sheet.words[CHAR_SHEET_FLAGS] = 0x200;
    c->m_npcs[2].sheet.words[CHAR_SHEET_FLAGS] = 0x100;
    c->m_npcs[3].sheet.words[CHAR_SHEET_FLAGS] = 0x20 | 0x200;
    const struct {
        u32 id, ref, group, relation;
    } cases[] = {{50, 0x20000001, 0x616E696D, 2}, {51, 0x20000001, 0x6E6F6E63, 6}, {52, 0x20000001, 0x6E6F6E6E, 6},
                 {53, 0x20000001, 9, 3},          {54, 0x30000004, 5, 1},          {55, 0x20000001, 5, 6},
                 {56, 0x20000002, 5, 5},          {57, 0x20000000, 5, 4},          {58, 0x20000003, 5, 1}};
    for (const auto& k : cases) {
        Agent(k.id, k.ref, k.group);
        EXPECT_EQ(k.relation, CharCliGetAgentRelation(k.id)) << k.id;
    }
    // The table is indexed by agent id, so the highest id, 58, needs 59 entries.
    EXPECT_EQ(59u, c->m_agentLooks.Count());
}

}  // namespace charcli_record_test
