// Agent looks, equipment and the agent-view calls of the agent value messages, from the local peer's
// messages; every view call is recorded in order by the fakes.
#include <cmath>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_look_test {

using charpeer::Bits;
using Calls = std::vector<std::string>;

// OTHER is used in several tests without an agent behind it, so it stands for an id the client
// doesn't know. The ids also index the look and pool arrays of the context, so they are kept
// small.
constexpr u32 AGENT = 40, OTHER = 41, CONTROLLED = 42, GADGET = 43;

// Fixture for tests that deliver server messages and compare the text lines left in fakes.calls by
// the view calls. Client state is read or changed inside a task, through InTask or Read.
// Expectations go through TakeCalls, so a test checks its messages in batches, and the order of
// the lines is part of what is checked.
class CharLookTest : public charpeer::CharPeerTest {
protected:
    // Tells the capture how many words to keep for these UI messages, on top of the base fixture's
    // entries. The tests compare the captured words, so a wrong count here shows up as a failed
    // expectation there.
    std::map<u32, u32> PayloadWords() override {
        std::map<u32, u32> words = CharPeerTest::PayloadWords();
        words[UI_MSG_BUNDLE_TAKEN] = 2;
        words[UI_MSG_BUNDLE_DROPPED] = 1;
        words[UI_MSG_AGENT_VALUE] = 2;
        words[UI_MSG_CONTROLLED_APPEARANCE] = clitest::PAYLOAD_IS_VALUE;
        return words;
    }

    // An agent at (x, y) through the agent messages: a character (type 1) or a gadget (type 2).
    void MakeAgent(u32 id, u32 ownerRef, u32 type = 1, f32 x = 1000, f32 y = 1000) {
        // The services, the world bounds and, for a gadget, its type have to be in place before
        // DeliverAgent creates the agent below. The positions used in the tests, 1000 to 3000, lie
        // well inside the 0 to 20000 bounds.
        InTask([this, type] {
            const AgServices map = fakes.MapServices();
            AgSetServices(&map);
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
            // Gadgets get a callback that does nothing and a null record. They exist as agents but
            // carry no character data, which is what the gadget cases rely on.
            if (type == GADGET_TYPE)
                AgRegisterAgentType(GADGET_TYPE, [](u32, u32, u32, AgNotifyCallback* cb, void** record) {
                    *cb = [](const AgNotification*) {};
                    *record = nullptr;
                });
        });
        AgCreate a;
        a.id = id;
        a.typeData = ownerRef;
        a.type = type;
        a.x = x;
        a.y = y;
        DeliverAgent(a);
        // Creating the agent may itself make view calls. Clearing them here lets a test's expected
        // list start with its own first message.
        fakes.calls.clear();
    }
    // Returns null for anything but type 1. The type starts at 0, so an id for which the lookup
    // writes nothing gives null as well, and the cast is reached only for a character's record.
    CharCliAgentRecord* Record(u32 id) {  // in the task only
        u32 type = 0;
        void* record = nullptr;
        AgGetAgentTypeData(id, &type, &record);
        return type == 1 ? static_cast<CharCliAgentRecord*>(record) : nullptr;
    }
    // Copies the look out inside the task, so the test thread holds no reference into the
    // context's array.
    CharCliAgentLook Look(u32 id) {
        return Read<CharCliAgentLook>([=, this] {
            CharCliAgentLook copy;
            // The array may be shorter than the id. A default look is returned then, so a test can
            // expect zeros without knowing whether an entry was ever made.
            if (id < Ctx()->m_agentLooks.Count()) {
                const CharCliAgentLook& l = Ctx()->m_agentLooks[id];
                copy.composite = l.composite;
                std::memcpy(copy.parts, l.parts, sizeof copy.parts);
                std::memcpy(copy.dyes, l.dyes, sizeof copy.dyes);
                copy.levelOverride = l.levelOverride;
            }
            return copy;
        });
    }
    // Sets the primary profession and passes 0 for the remaining two arguments.
    void SetProfession(u32 agent, u32 primary) {
        InTask([=] { CharCliProfessionSet(agent, primary, 0, 0); });
    }
    // An item of the item module: its model file id and its type.
    void Item(u32 id, u32 fileId, u8 type) {
        // Lays the record out by hand: bytes 0 to 3 hold the file id in the machine's byte order,
        // byte 4 the type, and the rest stay 0. Item(1, 100, 6) therefore stores 100 in the first
        // four bytes and 6 in the fifth.
        std::vector<u8> record(8, 0);
        std::memcpy(record.data(), &fileId, 4);
        record[4] = type;
        fakes.items[id] = record;
    }
    // Hands over the calls made since the last take and empties the list, so two expectations in
    // one test don't see each other's lines.
    Calls TakeCalls() {
        Calls c = fakes.calls;
        fakes.calls.clear();
        return c;
    }

    // Declared after its use in MakeAgent, which is fine because member function bodies are
    // compiled as if the class were complete.
    static constexpr u32 GADGET_TYPE = 2;
};

// ---- Equipment -----------------------------------------------------------------------------------

TEST_F(CharLookTest, EquipmentSlotsShowInTheirViewSlots) {
    MakeAgent(AGENT, 0x20000001);
    // Message 110 fills all nine slots in order. Slots 3, 4, 5 and 6 go to view slots 5, 3, 6 and
    // 4, and the others keep their number: item 14 in slot 3 appears as "equip 40 5 14". An item
    // of 0 becomes an unequip call.
    Deliver({110, AGENT, 11, 12, 13, 14, 15, 16, 17, 0, 0});
    EXPECT_EQ((Calls{"equip 40 0 11", "equip 40 1 12", "equip 40 2 13", "equip 40 5 14", "equip 40 3 15",
                     "equip 40 6 16", "equip 40 4 17", "unequip 40 7", "unequip 40 8"}),
              TakeCalls());
    // Message 111 changes one slot, given as slot and item; 109 sets slots 0 and 1 together.
    // Emptying slot 3 must unequip view slot 5, so the mapping holds for removal too.
    Deliver({111, AGENT, 3, 0});
    Deliver({109, AGENT, 21, 22});
    EXPECT_EQ((Calls{"unequip 40 5", "equip 40 0 21", "equip 40 1 22"}), TakeCalls());
    InTask([this] {
        const CharCliAgentRecord* r = Record(AGENT);
        // The record stays in message order, not view order: the emptied slot is index 3 and item
        // 15 is still at index 4.
        const u32 held[9] = {21, 22, 13, 0, 15, 16, 17, 0, 0};
        EXPECT_EQ(0, std::memcmp(held, r->heldItems, sizeof held));
    });
}

// The equipment entries need a view: without one only the record changes. An agent that is not a
// character changes nothing.
TEST_F(CharLookTest, EquipmentOfAnAgentWithoutViewOrRecordOnlyChangesTheRecord) {
    MakeAgent(AGENT, 0x20000001);
    // The view is removed after creation, so AGENT keeps its record. OTHER was not created and has
    // neither.
    fakes.views.erase(AGENT);
    Deliver({111, AGENT, 4, 9});
    Deliver({111, OTHER, 4, 9});
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(9u, Read<u32>([this] { return Record(AGENT)->heldItems[4]; }));
}

TEST_F(CharLookTest, ABundleInSlotZeroIsTakenAndDroppedOnce) {
    MakeAgent(AGENT, 0x20000001);
    // Type 6 marks a bundle here and type 1 an ordinary item. Whether a change is told depends on
    // the types of both the old and the new item in slot 0.
    Item(1, 100, 6);
    Item(2, 101, 6);
    Item(3, 102, 1);
    Deliver({111, AGENT, 0, 1});
    Deliver({111, AGENT, 0, 2});  // a bundle for a bundle: only taken
    Deliver({111, AGENT, 0, 2});  // unchanged: nothing
    Deliver({111, AGENT, 0, 3});  // an ordinary item: dropped
    Deliver({111, AGENT, 0, 0});  // the ordinary item goes: nothing
    Deliver({111, AGENT, 1, 1});  // other slots never tell
    std::vector<clitest::Heard> heard;
    // Both codes are gathered in one pass because their order relative to each other matters.
    // Reading them one code at a time would not show that the drop comes after both takes.
    for (const clitest::Heard& h : clitest::g_heard)
        if (h.code == UI_MSG_BUNDLE_TAKEN || h.code == UI_MSG_BUNDLE_DROPPED) heard.push_back(h);
    EXPECT_EQ((std::vector<clitest::Heard>{{UI_MSG_BUNDLE_TAKEN, false, {AGENT, 1}},
                                           {UI_MSG_BUNDLE_TAKEN, false, {AGENT, 2}},
                                           {UI_MSG_BUNDLE_DROPPED, false, {AGENT}}}),
              heard);
}

TEST_F(CharLookTest, CostumesInSlotsSevenAndEightSwitchTheirAuras) {
    MakeAgent(AGENT, 0x20000001);
    fakes.views.erase(AGENT);  // auras go to the views with or without one
    // The costume tables are indexed from 0 while professions count from 1, hence k = 2 for
    // profession 3.
    const u32 profession = 3, k = profession - 1;
    SetProfession(AGENT, profession);
    // Items 1 and 2 carry file ids from the part table, used for slot 7. Item 3 carries one from
    // the second key table, used for slot 8, and its aura comes from ConstCostumeGetValue2.
    Item(1, ConstCostumeGetPart(1, 0, k), 9);
    Item(2, ConstCostumeGetPart(2, 0, k), 9);
    Item(3, ConstCostumeGetKey2(1, k), 9);
    Item(4, 7, 9);  // no costume
    // Replacing costume 1 by costume 2 switches the old aura off before the new one on. Item 4
    // matches no costume, so it only switches aura 2 off. Slot 8 then adds its own aura without
    // touching slot 7.
    Deliver({111, AGENT, 7, 1});
    Deliver({111, AGENT, 7, 2});
    Deliver({111, AGENT, 7, 4});
    Deliver({111, AGENT, 8, 3});
    const std::string on1 = "aura 40 " + std::to_string(ConstCostumeGetValue(1));
    const std::string on2 = "aura 40 " + std::to_string(ConstCostumeGetValue(2));
    const std::string on3 = "aura 40 " + std::to_string(ConstCostumeGetValue2(1));
    EXPECT_EQ((Calls{on1 + " 1", on1 + " 0", on2 + " 1", on2 + " 0", on3 + " 1"}), TakeCalls());
    // An agent without one of the ten professions has no costume aura.
    SetProfession(AGENT, 11);
    // Slot 7 still holds item 4, which has no aura. The empty list therefore means no aura was
    // switched on for item 1, and there was none to switch off.
    Deliver({111, AGENT, 7, 1});
    EXPECT_TRUE(TakeCalls().empty());
}

// ---- Agent values ------------------------------------------------------------------------------------

struct KindCase {
    // The agent2 word is sent only with codes 161 and 164; the rows for 160 and 163 leave it at 0.
    u32 code, kind, agent2, value;
    std::string call;  // empty: no view call
};

TEST_F(CharLookTest, EachValueKindReachesItsViewEntry) {
    const u32 one = Bits(1.0f), point4 = Bits(0.4f);
    // No agent is created here, so these calls go out for a bare id. Some kinds drop or replace
    // words: 21 passes the agent itself where 20 passes the second agent, and 35 ignores the 5 and
    // sends the bits of 0.4. In the 163 and 164 rows the value is read as a float; the bit pattern
    // 5 is a tiny finite number and so is accepted.
    const std::vector<KindCase> cases = {
        {160, 1, 0, 5, "event 40 0"},
        {160, 2, 0, 5, "event 40 1"},
        {160, 3, 0, 5, "event 40 2"},
        {161, 4, 9, 5, "kind4 40 9 0"},
        {160, 6, 0, 12, "aura 40 12 1"},
        {160, 7, 0, 12, "aura 40 12 0"},
        {160, 9, 0, 5, "kind9 40"},
        {160, 11, 0, 5, "kind11 40 5"},
        {160, 12, 0, 5, "kind12 40"},
        {160, 13, 0, 5, "event 40 15"},
        {160, 19, 0, 5, "kind19 40"},
        {161, 20, 9, 5, "kind20 40 9 5"},
        {161, 21, 9, 5, "kind20 40 40 5"},
        {160, 29, 0, 5, "kind29 40 5"},
        {160, 30, 0, 5, "kind30 40 5"},
        {160, 31, 0, 5, "kind31 40 5"},
        {160, 35, 0, 5, "kind63 40 " + std::to_string(point4)},
        {160, 36, 0, 5, "kind36 40 5"},
        {160, 37, 0, 5, "kind37 40 5"},
        {161, 38, 9, 5, "kind38 40 9 5"},
        {160, 39, 0, 5, "kind39 40 5"},
        {160, 41, 0, 5, "kind41 40 0 5"},
        {160, 42, 0, 5, "kind41 40 1 5"},
        {160, 45, 0, 5, ""},
        {160, 46, 0, 5, "event 40 17"},
        {160, 47, 0, 5, "event 40 18"},
        {160, 49, 0, 5, "event 40 19"},
        {161, 50, 9, 5, "kind50 40 9 5"},
        {160, 54, 0, 5, "kind54 40 0 5"},
        {160, 57, 0, 5, ""},
        {160, 58, 0, 5, "event 40 22"},
        {160, 59, 0, 5, "event 40 23"},
        {161, 60, 9, 5, "kind60 40 9 5"},
        {160, 65, 0, 5, "kind65 40 5"},
        {160, 66, 0, 5, "kind66 40 5"},
        {160, 67, 0, 5, ""},
        {163, 33, 0, 5, "kind33 40 0 5"},
        {163, 34, 0, 5, "kind33 40 1 5"},
        {163, 43, 0, 5, "kind43 40 0 5"},
        {163, 44, 0, 5, "kind43 40 1 5"},
        {164, 52, 9, 5, "kind52 40 9 0 5 0 0"},
        {164, 53, 9, 5, "kind52 40 9 0 5 0 1"},
        {163, 61, 0, 5, "kind61 40 5"},
        {163, 62, 0, 5, "kind62 40 0 5"},
        {163, 63, 0, 5, "kind63 40 5"},
        {163, 64, 0, 5, ""},
    };
    for (const KindCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " kind " + std::to_string(k.kind));
        // Codes 160 and 163 carry kind, agent, value. Codes 161 and 164 have the second agent
        // between agent and value.
        if (k.code == 160 || k.code == 163)
            Deliver({k.code, k.kind, AGENT, k.value});
        else
            Deliver({k.code, k.kind, AGENT, k.agent2, k.value});
        EXPECT_EQ(k.call.empty() ? Calls{} : Calls{k.call}, TakeCalls());
    }
    // Kind 32 makes two calls, in this order: the one kind 44 makes, with 0, then the one kind 34
    // makes, with 1.0.
    Deliver({160, 32, AGENT, 0});
    EXPECT_EQ((Calls{"kind43 40 1 0", "kind33 40 1 " + std::to_string(one)}), TakeCalls());
    // Kind 48 goes to the UI instead of the views. Finding exactly one such message at the end
    // also shows that none of the kinds sent before it raised one.
    Deliver({160, 48, AGENT, 77});
    EXPECT_EQ((std::vector<u32>{AGENT, 77}), HeardOf(UI_MSG_AGENT_VALUE).at(0).words);
    EXPECT_EQ(1u, HeardOf(UI_MSG_AGENT_VALUE).size());
}

TEST_F(CharLookTest, LookWordsChangeTheRecordAndRefreshTheModel) {
    // Looks are kept by agent id in the context and not in the agent's record, so they can be set
    // without the agent existing. For kinds 14 and 15 the word after the agent is an index, and 4
    // is the highest part index accepted.
    Deliver({160, 0, AGENT, 0x1234});
    Deliver({161, 14, AGENT, 4, 0x55});
    Deliver({161, 15, AGENT, 2, 0x66});
    Deliver({160, 37, AGENT, 20});
    EXPECT_EQ((Calls{"refresh model 40", "refresh model 40", "refresh model 40", "kind37 40 20"}), TakeCalls());
    const CharCliAgentLook l = Look(AGENT);
    EXPECT_EQ(0x1234u, l.composite);
    EXPECT_EQ(0x55u, l.parts[4]);
    EXPECT_EQ(0x66u, l.dyes[2]);
    EXPECT_EQ(20u, l.levelOverride);
}

TEST_F(CharLookTest, HitParametersAreCollectedForTheNextHitOnAnyAgent) {
    // Kind 28 is itself a hit, like kind 22, but adds 16 to the last argument: the 5 collected
    // from kind 23 becomes 21. It also uses up the 5, so the kind 22 after it ends in 0. The 5
    // came in for OTHER and was used by AGENT, so the collected values are not kept per agent.
    Deliver({160, 23, OTHER, 5});
    Deliver({160, 28, AGENT, 9});
    Deliver({160, 22, AGENT, 9});
    EXPECT_EQ((Calls{"kind22 40 9 0 21", "kind22 40 9 0 0"}), TakeCalls());
    // P4 wins over P5, P5 over P3, P3 over P1/P2; each hit clears them all.
    const std::vector<std::pair<std::vector<std::pair<u32, u32>>, std::string>> hits = {
        {{{25, 3}, {26, 4}, {27, 6}}, "kind22A 40 1 4"},
        {{{25, 3}, {27, 6}}, "kind22B 40 1 6"},
        {{{25, 3}, {24, 8}}, "kind22C 40 1 3"},
        {{{24, 8}, {23, 2}}, "kind22 40 1 8 2"},
    };
    // Kinds 26, 27 and 25 are P4, P5 and P3. The rows run in falling priority, so a leftover would
    // be noticed: a 4 from kind 26 surviving the first hit would turn the second row's call into
    // kind22A.
    for (const auto& [params, call] : hits) {
        for (const auto& [kind, value] : params) Deliver({160, kind, OTHER, value});
        Deliver({160, 22, AGENT, 1});
        EXPECT_EQ(Calls{call}, TakeCalls());
    }
}

TEST_F(CharLookTest, ThePendingValueGoesToTheNextConsumerOnce) {
    // One pending value serves all agents: 77 arrives for OTHER and is taken by the next hit on
    // AGENT, after which the second hit gets 0. The hit amount is negative because kind 17 refuses
    // amounts above zero.
    Deliver({160, 10, OTHER, 77});
    const u32 hit = Bits(-0.25f);
    const std::string hits = std::to_string(hit);
    Deliver({163, 17, AGENT, hit});
    Deliver({163, 17, AGENT, hit});
    Deliver({160, 10, OTHER, 78});
    // Kind 56 takes the 78, so kind 55 gets 0. The two share an entry and differ in its last
    // argument, 1 for 56 and 0 for 55.
    Deliver({164, 56, AGENT, 9, 5});
    Deliver({164, 55, AGENT, 9, 5});
    EXPECT_EQ((Calls{"kind16 40 0 " + hits + " 77 1", "kind16 40 0 " + hits + " 0 1", "kind52 40 9 1 5 78 1",
                     "kind52 40 9 1 5 0 0"}),
              TakeCalls());
    // Without a view the pending entry takes (variant, value, flag).
    EXPECT_EQ((std::vector<u32>{1, 5, 0}), fakes.pending.at(AGENT));
}

TEST_F(CharLookTest, WhileViewsAreOffOnlyTheStoredDataChanges) {
    MakeAgent(AGENT, 0x20000001);
    // Bit 2 of the context flags stops the view calls. It is set after MakeAgent so that the agent
    // is created in the normal way.
    InTask([this] { Ctx()->m_flags |= 2; });
    Deliver({160, 0, AGENT, 0x99});
    // The maximum must arrive before the level. Kind 33 brings a fraction, and 0.5 of 500 gives
    // the 250 checked below.
    Deliver({160, 41, AGENT, 500});
    Deliver({160, 8, AGENT, 1});
    Deliver({160, 64, AGENT, 0});
    Deliver({160, 10, AGENT, 66});
    Deliver({163, 33, AGENT, Bits(0.5f)});
    Deliver({163, 16, 0, 5});  // no view call, so agent 0 is no fault
    Deliver({160, 14, AGENT, 9});
    EXPECT_TRUE(TakeCalls().empty());
    // The composite from kind 0 is not stored while views are off, unlike the pool, state and
    // pending values.
    EXPECT_EQ(0u, Look(AGENT).composite);
    InTask([this] {
        const CharCliPoolSet& set = Ctx()->m_agentPools[AGENT];
        EXPECT_EQ(500.0f, set.pools[0].maximum);
        // A pool's level is computed for a given time, so it is compared at the current server
        // time and with a tolerance of 1.
        EXPECT_NEAR(250.0f, CharPoolValueAt(&set.pools[0], AgGetServerTime()), 1.0f);
        EXPECT_TRUE(Record(AGENT)->stateFlags & CHAR_STATE_HELD);
        EXPECT_EQ(AGENT, Ctx()->m_markedAgent);
        // Still 66 although a kind 16 message came later: with no view call made, nothing used the
        // pending value up.
        EXPECT_EQ(66u, Ctx()->m_pendingValue);
    });
}

TEST_F(CharLookTest, FacingKindsTurnTheAgentTowardsTheOther) {
    MakeAgent(AGENT, 0x20000001, 1, 1000, 1000);
    MakeAgent(OTHER, 0x20000002, 1, 1000, 2000);
    // The other agent is straight along +y, so the target angle is atan2(1000, 0), a quarter turn.
    // The expected rate is two thirds of pi, or 120 degrees.
    Deliver({161, 50, AGENT, OTHER, 1});
    InTask([] {
        const CAgAgent* a = AgFindAgent(AG_LOCAL, AGENT);
        EXPECT_TRUE(a->IsTurning());
        EXPECT_NEAR(1.5707963f, a->m_turnTarget, 1e-5f);
        EXPECT_NEAR(2.0943952f, a->m_turnRate, 1e-5f);
    });
}

TEST_F(CharLookTest, FacingDoesNothingForAnAbsentOtherTheSameSpotOrAHeldTurn) {
    MakeAgent(AGENT, 0x20000001, 1, 1000, 1000);
    MakeAgent(OTHER, 0x20000002, 1, 1000, 1000);
    // Despite the id's name this is a character, as the default type 1 applies.
    MakeAgent(GADGET, 0x20000003, 1, 3000, 1000);
    // The two agents at the same spot give a zero difference and so no direction to face. The
    // three refused calls run in a row and are checked together; a turn started by any of them
    // would leave a nonzero rate.
    InTask([this] {
        CharCliAgentRecord* r = Record(AGENT);
        const CAgAgent* a = AgFindAgent(AG_LOCAL, AGENT);
        CharCliFaceAgent(r, 999);    // absent
        CharCliFaceAgent(r, OTHER);  // same spot
        r->stateFlags |= CHAR_STATE_NO_TURN;
        CharCliFaceAgent(r, GADGET);  // may not turn
        EXPECT_FALSE(a->IsTurning());
        EXPECT_EQ(0.0f, a->m_turnRate);
        r->stateFlags &= ~CHAR_STATE_NO_TURN;
        CharCliFaceAgent(r, GADGET);
        // GADGET lies straight along +x, so the target angle is 0, the same as an untouched field.
        // The rate is what proves that the turn started.
        EXPECT_NEAR(2.0943952f, a->m_turnRate, 1e-5f);
        EXPECT_EQ(0.0f, a->m_turnTarget);
    });
}

// ---- Single messages -----------------------------------------------------------------------------

TEST_F(CharLookTest, OwnerReferencesGiveTheAgentItsNpcIdentity) {
    MakeAgent(AGENT, 0x30000005);
    // The views are copied and put back later, which removes the view for one message without
    // creating the agent again.
    const std::map<u32, u32> views = fakes.views;
    fakes.views.erase(AGENT);
    Deliver({175, AGENT, 7});
    EXPECT_TRUE(TakeCalls().empty());  // no view: only the record
    EXPECT_EQ(0x20000007u, Read<u32>([this] { return Record(AGENT)->overrideRef; }));
    fakes.views = views;
    // The index is combined with 0x20000000, so 8 becomes 0x20000008, printed as 536870920. Index
    // 0 clears the override instead of naming an NPC.
    Deliver({175, AGENT, 8});
    Deliver({175, AGENT, 0});
    EXPECT_EQ((Calls{"owner 40 536870920", "no owner 40"}), TakeCalls());
    EXPECT_EQ(0u, Read<u32>([this] { return Record(AGENT)->overrideRef; }));
}

TEST_F(CharLookTest, AppearanceOfTheControlledAgentIsBroadcast) {
    MakeControlled(CONTROLLED);
    fakes.calls.clear();
    // Message 191 refreshes any agent but 0, and the UI is told only for the controlled one.
    Deliver({191, AGENT});
    Deliver({191, CONTROLLED});
    Deliver({191, 0});
    EXPECT_EQ((Calls{"refresh appearance 40", "refresh appearance 42"}), TakeCalls());
    EXPECT_EQ(std::vector<u32>{CONTROLLED}, HeardOf(UI_MSG_CONTROLLED_APPEARANCE).at(0).words);
    EXPECT_EQ(1u, HeardOf(UI_MSG_CONTROLLED_APPEARANCE).size());
    // Message 92 is passed on for the controlled agent alone, and without its id: the call shows
    // just the 9 and the 4.
    Deliver({92, AGENT, 9, 3});
    Deliver({92, CONTROLLED, 9, 4});
    EXPECT_EQ((Calls{"value92 9 4"}), TakeCalls());
}

TEST_F(CharLookTest, ForwardedMessagesReachTheirEntries) {
    MakeAgent(AGENT, 0x20000001);
    MakeAgent(GADGET, 0, GADGET_TYPE);
    const u32 x = Bits(1.5f), y = Bits(-2.0f);
    // The 1 and 2 are float bit patterns here, tiny but above zero and finite, so they pass the
    // checks on duration and speed.
    Deliver({54, AGENT, 1, 2});
    {
        LogCapture log;
        Deliver({54, OTHER, 1, 2});  // no view: dropped, with a line
        EXPECT_NE(std::u16string::npos, log.All().find(u"without a view"));
    }
    Deliver({72, AGENT, 200});
    // After slot, second word and count come three groups of five words. The fake prints the first
    // and last of each group, which is enough to show a shifted group.
    Deliver({135, 1, 2, 3, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34});
    Deliver({136, 7});
    Deliver({137, 1, x, y, x, y, x});
    Deliver({158, AGENT, Bits(0.5f), 0});
    Deliver({162, x, y, 3, AGENT, 4, 5, 6});
    // The last word, 9, is not passed on. The agent's type picks the entry, so a gadget gets
    // gadget165 with the same values.
    Deliver({165, AGENT, x, y, 3, 4, 5, 6, 9});
    Deliver({165, GADGET, x, y, 3, 4, 5, 6, 9});
    Deliver({167, AGENT, 1, 2});
    Deliver({168, AGENT, 1, 2});
    Deliver({168, GADGET, 1, 2});
    Deliver({168, OTHER, 1, 2});  // unknown: nothing
    // 0x10203 is 66051 in the expected line.
    Deliver({170, AGENT, 0x10203});
    Deliver({170, AGENT, 0});  // no file: nothing
    Deliver({173, AGENT, 0});
    // With 1 as its second word, message 173 also selects the agent, which gives the "select 40"
    // after the two controlled lines. Message 174 then selects its own second word, 0.
    Deliver({173, AGENT, 1});
    Deliver({174, 5, 0});
    Deliver({241, AGENT, 0x10});
    Deliver({242, AGENT, 0});
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    EXPECT_EQ((Calls{"value54 40 1 2",
                     "value72 40 200",
                     "shadow135 1 2 3 10 14 20 24 30 34",
                     "value136 7",
                     "shadow137 1 " + xs + " " + ys + " " + xs + " " + ys + " " + xs,
                     "value158 40 0 " + std::to_string(Bits(0.5f)) + " 0",
                     "value162 " + xs + " " + ys + " 3 0 40 4 5 6",
                     "value165 40 " + xs + " " + ys + " 3 4 5 6",
                     "gadget165 43 " + xs + " " + ys + " 3 4 5 6",
                     "values167 40 1 2",
                     "value168 40 1 2",
                     "gadget168 43 1 2",
                     "sound 40 66051 4",
                     "controlled 40",
                     "controlled 40",
                     "select 40",
                     "select 0",
                     "value241 40 16",
                     "value242 40 0"}),
              TakeCalls());
    // Pool flags are held both in the record and in the agent's pool set. After 0x10 and then 0,
    // both must be back at 0.
    InTask([this] {
        EXPECT_EQ(0u, Record(AGENT)->poolFlags);
        EXPECT_EQ(0u, Ctx()->m_agentPools[AGENT].flags);
    });
}

TEST_F(CharLookTest, HitAmountsUpToZeroAndFiniteTimingsPass) {
    MakeAgent(AGENT, 0x20000001);
    struct Case {
        std::vector<uptr> message;
        std::string call;
    };
    // Kinds 16, 17 and 18 share one entry and show as variants 0, 1 and 2. Zero is allowed with
    // either sign, and its bits arrive unchanged. Kind 18 accepts an amount above zero, and an
    // attack duration may be negative as long as it isn't zero.
    const std::vector<Case> cases = {
        {{163, 16, AGENT, Bits(0.0f)}, "kind16 40 0 0 0 0"},
        {{163, 17, AGENT, Bits(-0.0f)}, "kind16 40 0 " + std::to_string(Bits(-0.0f)) + " 0 1"},
        {{163, 18, AGENT, Bits(0.5f)}, "kind16 40 0 " + std::to_string(Bits(0.5f)) + " 0 2"},
        {{54, AGENT, Bits(-1.0f), Bits(0.5f)},
         "value54 40 " + std::to_string(Bits(-1.0f)) + " " + std::to_string(Bits(0.5f))},
    };
    for (const Case& k : cases) {
        DeliverSlots(k.message);
        EXPECT_EQ(Calls{k.call}, TakeCalls());
    }
    // The damage sign is a rule of the views: with views off only a missing number is refused.
    InTask([this] { Ctx()->m_flags |= 2; });
    Deliver({163, 16, AGENT, Bits(0.25f)});
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(CharLookTest, MannequinMessagesAtTheirLimitsPass) {
    const u32 one = Bits(1.0f), x = Bits(-2.5f);
    // 63 is the last mannequin slot and 5 the largest item count; the next message covers slot 0
    // with no items. Negative coordinates are allowed, and 136 takes a slot number that 135
    // refuses.
    Deliver({135, 63, 2, 5, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34});
    Deliver({135, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Deliver({137, 63, x, x, x, 0, one});
    Deliver({136, 255});  // a remove of an unknown slot does nothing in the views
    const std::string xs = std::to_string(x);
    EXPECT_EQ(
        (Calls{"shadow135 63 2 5 10 14 20 24 30 34", "shadow135 0 2 0 0 0 0 0 0 0",
               "shadow137 63 " + xs + " " + xs + " " + xs + " 0 " + std::to_string(one), "value136 255"}),
        TakeCalls());
}

// ---- Refusals --------------------------------------------------------------------------------------

TEST_F(CharLookTest, MessagesBreakingAViewRuleAreRefusedBeforeAnythingChanges) {
    // Messages are held as pointer-sized slots, the form SendSlots expects, with floats given as
    // their bits.
    struct Case {
        const char* rule;
        std::vector<uptr> message;
    };
    // The limits themselves are already refused: valid ids are below AG_ID_LIMIT and indexes below
    // CHAR_INDEX_LIMIT. Duration -0 compares equal to 0, so its sign doesn't help it through, and
    // 1e-30 shows that the damage rule has no tolerance. The wrapped count 0xFFFFFFFF would be -1
    // as a signed number and pass a signed "at most 5" test.
    std::vector<Case> cases = {
        {"part index above 4", {161, 14, AGENT, 5, 1}},
        {"dye index above 4", {161, 15, AGENT, 5, 1}},
        {"agent 0 for kind 32", {160, 32, 0, 0}},
        {"agent 0 for kind 41", {160, 41, 0, 100}},
        {"agent 0 for kind 65", {160, 65, 0, 1}},
        {"agent 0 for kind 16", {163, 16, 0, 1}},
        {"agent 0 for kind 34", {163, 34, 0, 1}},
        {"agent 0 for kind 44", {163, 44, 0, 1}},
        {"agent 0 for kind 55", {164, 55, 0, 1, 1}},
        {"agent above the cap", {160, 41, AG_ID_LIMIT, 100}},
        {"agent above the cap, second form", {163, 33, AG_ID_LIMIT, 1}},
        {"pool levels for agent 0", {158, 0, 0, 0}},
        {"pool flags for agent 0", {241, 0, 0x10}},
        {"pool flags above the cap", {242, AG_ID_LIMIT, 0x10}},
        {"167 for agent 0", {167, 0, 1, 2}},
        {"165 for an unknown agent", {165, OTHER, 0, 0, 0, 1, 2, 3, 0}},
        {"175 for an unknown agent", {175, OTHER, 1}},
        {"175 for a gadget", {175, GADGET, 1}},
        {"175 with an index above the cap", {175, AGENT, CHAR_INDEX_LIMIT}},
        {"equipment slot above 8", {111, AGENT, 9, 1}},
        {"attack duration 0", {54, AGENT, Bits(0.0f), Bits(1.0f)}},
        {"attack duration -0", {54, AGENT, Bits(-0.0f), Bits(1.0f)}},
        {"attack duration infinite", {54, AGENT, Bits(INFINITY), Bits(1.0f)}},
        {"attack speed 0", {54, AGENT, Bits(1.0f), 0}},
        {"attack speed not a number", {54, AGENT, Bits(1.0f), Bits(NAN)}},
        {"attack speed 0 without a view", {54, OTHER, Bits(1.0f), 0}},
        {"damage above 0", {163, 16, AGENT, Bits(0.25f)}},
        {"damage above 0, second form", {164, 17, AGENT, OTHER, Bits(1e-30f)}},
        {"pool levels not finite", {158, AGENT, Bits(NAN), 0}},
        {"pool rates not finite", {158, AGENT, 0, Bits(-INFINITY)}},
        {"mannequin slot above 63",
         {135, 64, 2, 1, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34}},
        {"mannequin slot 255", {135, 255, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mannequin item count above 5",
         {135, 1, 2, 6, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34}},
        {"mannequin item count wrapped",
         {135, 1, 2, 0xFFFFFFFF, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mannequin place slot above 63", {137, 64, 0, 0, 0, Bits(1.0f), 0}},
        {"mannequin place not a number", {137, 1, Bits(NAN), 0, 0, Bits(1.0f), 0}},
        {"mannequin height infinite", {137, 1, 0, 0, Bits(INFINITY), Bits(1.0f), 0}},
        {"mannequin direction infinite", {137, 1, 0, 0, 0, Bits(1.0f), Bits(-INFINITY)}},
    };
    // Every float kind, in both message forms.
    for (u32 kind : {16u, 17u, 18u, 33u, 34u, 43u, 44u, 52u, 53u, 55u, 56u, 61u, 62u, 63u}) {
        // Adds two cases for each of the 14 kinds, so both the form with a second agent and the
        // one without are checked.
        cases.push_back({"value not a number", {164, kind, AGENT, OTHER, Bits(NAN)}});
        cases.push_back({"value infinite", {163, kind, AGENT, Bits(-INFINITY)}});
    }
    MakeAgent(AGENT, 0x20000001);
    MakeAgent(GADGET, 0, GADGET_TYPE);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.rule) + " " + std::to_string(k.message[0]) + " " +
                     std::to_string(k.message[1]));
        // A refused message breaks the connection, so the next case needs a new one.
        if (!GcGetGameConnection()) Connect();
        fakes.calls.clear();
        fakes.pending.clear();
        // Counted before sending, because a refused message must not make the pool array grow,
        // even when it names an id at the cap.
        const u32 pools = Read<u32>([this] { return Ctx()->m_agentPools.Count(); });
        // A new capture for each case, so the "refused" line found below belongs to this message.
        LogCapture log;
        ASSERT_TRUE(server.SendSlots(k.message.data(), u32(k.message.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(fakes.calls.empty());
        EXPECT_EQ(pools, Read<u32>([this] { return Ctx()->m_agentPools.Count(); }));
        // The reference still being the one from creation shows that no refused 175 message left
        // an override behind.
        EXPECT_EQ(0x20000001u, Read<u32>([this] { return CharEffectiveRef(Record(AGENT)); }));
        EXPECT_EQ(0u, Look(AGENT).parts[0]);
        EXPECT_NE(std::u16string::npos, log.All().find(u"refused"));
    }
}

}  // namespace charcli_look_test
