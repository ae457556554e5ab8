// What windows read about character agents, players and NPCs, with the state set up by the local
// peer's messages. Ids that windows hold may be stale: those read empty and grow nothing.
#include <gtest/gtest.h>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Os/tests/ExeTestReport.h"
#include "Text/ConstItem.h"
#include "Text/TextApi.h"

namespace charcli_query_agent_test {

// The controlled character is player 1's, in the own group G.
constexpr u32 CONTROLLED = 30, G = 0;
// The top four bits of a reference tell its kind and the rest is the index, so NPC_REF + 2 names
// NPC entry 2 and PLAYER_REF + 4 names player 4.
constexpr u32 NPC_REF = 0x20000000, PLAYER_REF = 0x30000000;

// Each test starts with a controlled character. The helpers send what the server would send, and
// the readers copy the answers out of the task so that the checks can run outside it.
class CharQueryAgentTest : public charpeer::CharPeerTest {
protected:
    // The base fixture has to be set up before an agent can be made the controlled one.
    void SetUp() override {
        CharPeerTest::SetUp();
        MakeControlled(CONTROLLED);
    }
    // Creates an agent from a reference, by default in the controlled character's group. A test
    // passes another group to get an enemy.
    void Agent(u32 id, u32 ref, u32 group = G, f32 y = 1000) {
        AgCreate a;
        a.id = id;
        a.typeData = ref;
        a.group = group;
        a.y = y;
        DeliverAgent(a);
    }
    // NPC entry `index`: word 2 model, word 4 flags, word 7 level, and its name.
    void Npc(u32 index, u32 model, u32 flags, u32 level, const char16_t* name = u"\x0101") {
        // Seven words follow the index, but the last one, the level, is read as sheet word 7 and
        // not 6. The composite test further down shows the same with its {7, 7} row.
        Deliver({86, index, 0, 0, model, 0, flags, 0, level, uptr(name)});
    }
    // Marks an agent as dead through its pool flags. The extra bits go into the same word, because
    // one message carries them together.
    void Dead(u32 agent, u32 extra = 0) { Deliver({241, agent, CHAR_POOL_DEAD | extra}); }
    // Copies the name while still inside the task, so the check does not hold a pointer into the
    // client's texts. The query must not answer null, and it does not even for unknown agents.
    std::u16string Name(u32 agent) {
        return Read<std::u16string>([=] { return std::u16string(CharCliGetAgentName(agent)); });
    }
    std::u16string Text(u32 id) {
        return Read<std::u16string>([=] { return std::u16string(TextMake(id)); });
    }
    // Copies the whole sheet out of the task. Later messages may change the sheet behind the
    // pointer, but not the copy that the test compares.
    CharCliSheet SheetOf(const std::function<const CharCliSheet*()>& query) {
        return Read<CharCliSheet>([&] { return *query(); });
    }
    // The size of the look array, read before and after a query to prove that a stale id does not
    // make it grow.
    u32 LooksCount() {
        return Read<u32>([this] { return Ctx()->m_agentLooks.Count(); });
    }
};

// Compares the raw bytes of both sheets, so a difference in a word that no check names is found
// too.
bool SameSheet(const CharCliSheet& a, const CharCliSheet& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(CharQueryAgentTest, TheNameRuleTakesTheFirstThatApplies) {
    // HERO and BAD_HERO are created with the same NPC reference as NPC, so a different answer for
    // them can come just from the hero messages. FAR_NPC points to an entry that was not sent, and
    // GONE to no agent.
    constexpr u32 NPC = 31, HERO = 32, BAD_HERO = 33, FAR_NPC = 34, GONE = 99;
    Deliver({89, 1, CONTROLLED, 0, 0, 0, 0, uptr(u"Own")});
    Npc(2, 0, 0, 0, u"\x0102");
    Agent(NPC, NPC_REF + 2);
    Agent(HERO, NPC_REF + 2);
    Agent(BAD_HERO, NPC_REF + 2);
    Agent(FAR_NPC, NPC_REF + 500);
    // Message 115 describes hero 3 and 114 ties it to the agent. The pair below does the same for
    // hero 40.
    Deliver({115, 3, 1, 1, 0, 0, 0, 0, 0});
    Deliver({114, 3, HERO, 0, 0});
    Deliver({115, 40, 1, 1, 0, 0, 0, 0, 0});  // a hero that the hero table lacks
    Deliver({114, 40, BAD_HERO, 0, 0});
    const std::u16string own = Read<std::u16string>([] { return std::u16string(CharCliGetPlayerName(1)); });
    const std::u16string hero = Text(ConstHeroGet(3)->textIds[0]);
    // Text 3 is the answer for an agent without a name. It is a real text, so callers need no null
    // check.
    const std::u16string none = Text(3);

    // Before 176 the controlled agent falls through to the player's display name.
    EXPECT_EQ(own, Name(CONTROLLED));
    const struct {
        u32 agent;
        // BAD_HERO is tied to a hero without a table entry and gets text 3, although NPC 2 has a
        // name: once an agent is a hero, the rule does not fall back to its NPC entry.
        std::u16string name;
    } before[] = {{NPC, u"\x0102"}, {HERO, hero}, {BAD_HERO, none}, {FAR_NPC, none}, {GONE, none}, {0, none}};
    for (const auto& k : before) EXPECT_EQ(k.name, Name(k.agent)) << k.agent;

    // A look name goes before the hero; the character's own name before everything.
    Deliver({156, HERO, uptr(u"\x0103")});
    // The controlled agent gets a look name as well. It replaces the player's display name here
    // and must give way to the name from message 176 below.
    Deliver({156, CONTROLLED, uptr(u"\x0104")});
    EXPECT_EQ(u"\x0103", Name(HERO));
    EXPECT_EQ(u"\x0104", Name(CONTROLLED));
    Deliver({176, uptr(u"\x0105")});
    EXPECT_EQ(u"\x0105", Name(CONTROLLED));
}

TEST_F(CharQueryAgentTest, SheetsModelsAndLevelsFollowTheirReferences) {
    constexpr u32 A = 31, PLAYER_AGENT = 32, ODD = 33, GONE = 99;
    Npc(1, 0x11, 0x100, 7);
    Npc(2, 0x22, 0x200, 9);
    // Player 4's record carries 6 in the place that the player sheet shows as word 6, which the
    // check below uses to tell a real sheet from a zeroed one.
    Deliver({89, 4, PLAYER_AGENT, 0, 6, 0, 0, uptr(u"P")});
    Agent(A, NPC_REF + 1);
    Agent(PLAYER_AGENT, PLAYER_REF + 4);
    Agent(ODD, 0x12345678);  // neither an NPC nor a player reference
    Deliver({175, A, 2});    // A now shows as NPC 2
    const CharCliSheet npc1 = SheetOf([] { return CharCliGetSheetByRef(NPC_REF + 1); });
    const CharCliSheet npc2 = SheetOf([] { return CharCliGetSheetByRef(NPC_REF + 2); });
    const CharCliSheet player = SheetOf([] { return CharCliGetSheetByRef(PLAYER_REF + 4); });
    EXPECT_EQ(0x100u, npc1.words[4]);
    EXPECT_EQ(0x200u, npc2.words[4]);
    EXPECT_EQ(6u, player.words[6]);
    // After message 175 the two queries part: the agent sheet is that of NPC 2, as shown, while
    // the base sheet remains that of NPC 1, with which A was created.
    EXPECT_TRUE(SameSheet(npc2, SheetOf([] { return CharCliGetAgentSheet(A); })));
    EXPECT_TRUE(SameSheet(npc1, SheetOf([] { return CharCliGetAgentBaseSheet(A); })));
    EXPECT_TRUE(SameSheet(player, SheetOf([] { return CharCliGetAgentSheet(PLAYER_AGENT); })));
    const CharCliSheet zero{};
    // An NPC entry that was not sent, a player far beyond those sent, the null reference and one
    // of neither kind. They all read a zeroed sheet.
    for (u32 ref : {NPC_REF + 3, PLAYER_REF + 5000, 0u, 0x12345678u})
        EXPECT_TRUE(SameSheet(zero, SheetOf([=] { return CharCliGetSheetByRef(ref); }))) << ref;
    for (u32 agent : {ODD, GONE, 0u})
        EXPECT_TRUE(SameSheet(zero, SheetOf([=] { return CharCliGetAgentSheet(agent); }))) << agent;

    const auto model = [this](u32 agent) { return Read<u32>([=] { return CharCliGetAgentModelId(agent); }); };
    const auto level = [this](u32 agent) { return Read<u32>([=] { return CharCliGetAgentLevel(agent); }); };
    // The level is NPC 2's 9 and not NPC 1's 7, so without an override it follows the shown sheet,
    // as the model does.
    EXPECT_EQ(9u, level(A));  // no override yet
    EXPECT_EQ(0x22u, model(A));
    Deliver({155, A, 0x00FFFFFF});  // a model value without a high byte leaves the sheet's
    EXPECT_EQ(0x22u, model(A));
    // The high byte is 0x01 here, so the value replaces the sheet's model. Before, 0x00FFFFFF had
    // a zero high byte and 0x22 stayed.
    Deliver({155, A, 0x01000005});
    EXPECT_EQ(0x01000005u, model(A));
    Deliver({155, PLAYER_AGENT, 0x01000005});  // players take their sheet's word
    EXPECT_EQ(0u, model(PLAYER_AGENT));
    EXPECT_EQ(0u, model(GONE));

    // Value 37 of message 160 is the agent's own level, and 20 now goes before the sheet's 9.
    Deliver({160, 37, A, 20});
    EXPECT_EQ(20u, level(A));
    EXPECT_EQ(0u, level(GONE));
    EXPECT_EQ(0u, level(200000));
}

// The item slots of the views read back what the equipment messages put in the views' slots.
TEST_F(CharQueryAgentTest, ViewSlotsReadTheHeldItemsThatTheEquipmentMapShows) {
    constexpr u32 A = 31;
    Agent(A, NPC_REF + 1);
    Deliver({110, A, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    InTask([] {
        // Position 2 of the message carries item 13, which must be found in the view slot
        // CHAR_EQUIP_VIEW_SLOT[2]. Nine different items reveal two slots that are swapped.
        for (u32 slot = 0; slot < 9; ++slot)
            EXPECT_EQ(11 + slot, CharCliGetAgentItemSlot(A, CHAR_EQUIP_VIEW_SLOT[slot])) << slot;
        EXPECT_EQ(0u, CharCliGetAgentItemSlot(99, 0));
    });
}

TEST_F(CharQueryAgentTest, LookPartsAndNpcWords) {
    constexpr u32 A = 31, PLAYER_AGENT = 32;
    Npc(1, 0, 0, 0);
    Agent(A, NPC_REF + 1);
    Agent(PLAYER_AGENT, PLAYER_REF + 4);
    Deliver({160, 0, A, 0x1234});
    // Value 14 of message 161 sets a composite part and 15 its dyes; the word after the agent is
    // the part's index. Parts 4 and 2 are used so that mixing up the two arrays would show.
    Deliver({161, 14, A, 4, 0x55});
    Deliver({161, 15, A, 2, 0x66});
    // The temporary vector lives until the end of this statement, so the pointer holds while
    // Deliver runs and not after it.
    Deliver({87, 1, 5, uptr(std::vector<u32>{70, 71, 72, 73, 74}.data())});
    // The mask 0b01011 has bits 0, 1 and 3 set, which drops 70, 71 and 73. The enumeration is left
    // with 72 and 74.
    Deliver({160, 13, A, 0b01011});  // skip words 0, 1 and 3
    InTask([] {
        EXPECT_EQ(0x1234u, CharCliGetAgentCompositeData(A));
        EXPECT_EQ(0x55u, CharCliGetAgentCompositePart(A, 4));
        EXPECT_EQ(0x66u, CharCliGetAgentCompositePartDyes(A, 2));
        EXPECT_EQ(0u, CharCliGetAgentCompositePart(A, 0));
        // Past the look array everything reads as a zeroed look.
        EXPECT_EQ(0u, CharCliGetAgentCompositeData(70000));
        EXPECT_EQ(0u, CharCliGetAgentCompositePart(70000, 4));
        EXPECT_EQ(0u, CharCliGetAgentCompositePartDyes(70000, 4));

        std::vector<u32> words;
        u32 cursor = 0, word = 0;
        while (CharCliEnumAgentNpcWords(A, &cursor, &word)) words.push_back(word);
        EXPECT_EQ((std::vector<u32>{72, 74}), words);
        // The cursor counts words looked at, skipped ones included, so it ends at 5 after two
        // results.
        EXPECT_EQ(5u, cursor);
        // Reset so that the next two calls fail because a player and an unknown agent have no NPC
        // words, not because the cursor is at the end.
        cursor = 0;
        EXPECT_EQ(0u, CharCliEnumAgentNpcWords(PLAYER_AGENT, &cursor, &word));
        EXPECT_EQ(0u, CharCliEnumAgentNpcWords(99, &cursor, &word));
    });
}

// Composites read the look's parts as composite ids (the variant dropped, empty parts skipped) and a
// type's files, appearance and flags through the sheet's words.
TEST_F(CharQueryAgentTest, CompositeIdsAreTheLooksPartsAndSheetWordsReadInPlace) {
    constexpr u32 A = 31, BARE = 32;
    Deliver({86, 1, 0x111, 0x222, 0x33, 0x64000102, 0x4, 3, 7, uptr(u"\x0101")});
    Agent(A, NPC_REF + 1);
    Agent(BARE, NPC_REF + 1);
    // The low half is the composite id and the high half the variant: 0x002B0500 must come out as
    // 0x500.
    Deliver({161, 14, A, 1, 0x002B0500});
    Deliver({161, 14, A, 3, 0x00010000});  // a variant without a file is no id
    Deliver({161, 14, A, 4, 0x0600});
    InTask([] {
        u32 ids[5] = {};
        EXPECT_EQ(2u, CharCliEnumAgentCompositeIds(A, ids, 5));
        EXPECT_EQ(0x500u, ids[0]);
        EXPECT_EQ(0x600u, ids[1]);
        // With room for one id the call still answers 2 and writes just the first. A caller can
        // see from the answer that its array was too small.
        u32 one[1] = {};
        EXPECT_EQ(2u, CharCliEnumAgentCompositeIds(A, one, 1));  // the count past the room
        EXPECT_EQ(0x500u, one[0]);
        // A null array with no room is allowed and gives the count alone.
        EXPECT_EQ(2u, CharCliEnumAgentCompositeIds(A, nullptr, 0));
        for (u32 agent : {BARE, 99u, 70000u})
            EXPECT_EQ(0u, CharCliEnumAgentCompositeIds(agent, ids, 5)) << agent;

        const CharCliSheet* sheet = CharCliGetSheetByRef(NPC_REF + 1);
        const struct {
            u32 word, value;
        } cases[] = {{CHAR_SHEET_MODEL_FILE, 0x111},
                     {CHAR_SHEET_SKIN_FILE, 0x222},
                     {CHAR_SHEET_MODEL, 0x33},
                     {CHAR_SHEET_APPEARANCE, 0x64000102},
                     {CHAR_SHEET_FLAGS, CHAR_SHEET_COMPOSITE_GEOMETRY},
                     {7, 7}};
        // The words come back in place under their named indexes, and the flag word 0x4 is the
        // composite geometry flag.
        for (const auto& c : cases) EXPECT_EQ(c.value, CharCliSheetWord(sheet, c.word)) << c.word;
        // An unknown agent gives a zeroed sheet and not null, so its answer can be passed straight
        // to the word reader.
        EXPECT_EQ(0u, CharCliSheetWord(CharCliGetAgentSheet(99), CHAR_SHEET_APPEARANCE));
    });
}

TEST_F(CharQueryAgentTest, RelationAndPlayerQueriesGrowOnlyWithinTheirCaps) {
    constexpr u32 A = 31;
    Agent(A, NPC_REF + 1);
    const u32 looks = LooksCount();
    // A stale id answers 0 before the look array is touched. Growing it to fit each id that a
    // window still holds would let the array swell without need.
    EXPECT_EQ(0u, Read<u32>([] { return CharCliGetAgentRelation(5000); }));  // no such agent
    EXPECT_EQ(looks, LooksCount());
    // An existing agent without a look entry makes the array grow just far enough to hold it, here
    // to A + 1 = 32 entries if it was smaller.
    EXPECT_EQ(4u, Read<u32>([] { return CharCliGetAgentRelation(A); }));
    EXPECT_EQ(std::max(looks, A + 1), LooksCount());

    const u32 players = Read<u32>([this] { return Ctx()->m_players.Count(); });
    InTask([] {
        const CharCliSheet zero{};
        // The first number is the cap itself and the second lies far above it. Both must answer 0
        // and a zeroed record without making the player table grow.
        for (u32 number : {CHAR_INDEX_LIMIT, 0x0FFFFFFFu}) {
            EXPECT_EQ(0u, CharCliGetPlayerAgentId(number));
            EXPECT_TRUE(SameSheet(zero, *CharCliGetPlayerRecord(number)));
        }
    });
    EXPECT_EQ(players, Read<u32>([this] { return Ctx()->m_players.Count(); }));
    fakes.playerNumber = 0x40000000;  // the mission module's number as the server sent it
    EXPECT_EQ(0u, Read<u32>([] { return CharCliGetControlledAgentId(); }));
}

// Checks each target type against one cast of agents that differ in a single trait where possible,
// such as LOOTED and CORPSE, so a wrong rule shows up under the agent's id.
TEST_F(CharQueryAgentTest, TargetRules) {
    // Same group: NPC ally (0x100 0x4000), NPC 0x200, player; other group: enemy NPC.
    constexpr u32 ALLY = 31, SPECIAL = 32, MATE = 33, FOE = 34, FALLEN = 35, CORPSE = 36, PET = 37, STRAY = 38;
    constexpr u32 LOOTED = 39, FALLEN_MATE = 40, DISGUISED = 41;
    Npc(1, 0, 0x100 | 0x4000, 0);
    Npc(2, 0, 0x200, 0);
    Npc(3, 0, 0x8, 0);
    Agent(ALLY, NPC_REF + 1);
    Agent(SPECIAL, NPC_REF + 2);
    Agent(MATE, PLAYER_REF + 5);
    Agent(FOE, NPC_REF + 1, 77);
    Agent(FALLEN, NPC_REF + 1);
    Agent(CORPSE, NPC_REF + 3, 77);
    Agent(PET, NPC_REF + 1);
    Agent(STRAY, NPC_REF + 1);
    Agent(LOOTED, NPC_REF + 3, 77);
    Agent(FALLEN_MATE, PLAYER_REF + 6);
    Agent(DISGUISED, NPC_REF + 1);
    Deliver({175, DISGUISED, 2});  // shown as NPC 2; the rules keep the sheet it was created with
    for (u32 a : {FALLEN, CORPSE, PET, STRAY, FALLEN_MATE}) Dead(a);
    // LOOTED is set up like CORPSE except for the extra bit 0x4, and that bit alone takes it out
    // of type 11.
    Dead(LOOTED, 0x4);
    // Both pets are dead, but the first belongs to the controlled character and the second to
    // ALLY. Type 7 therefore holds for PET and not for STRAY.
    Deliver({179, PET, CONTROLLED, uptr(u"P"), 0, 0, 0});
    Deliver({179, STRAY, ALLY, uptr(u"S"), 0, 0, 0});
    // FALLEN is in the party by its agent id and FALLEN_MATE by player number 6, so type 6 holds
    // for both. ALLY is in the party too but alive, and the dead PET and STRAY are not in it.
    fakes.partyAgents = {FALLEN, ALLY};
    fakes.partyPlayers = {6};

    // Each row: the target type, then the agents for which it holds; every other agent fails.
    const std::vector<u32> all = {CONTROLLED, ALLY,   SPECIAL, MATE,        FOE,      FALLEN,
                                  CORPSE,     PET,    STRAY,   LOOTED,      FALLEN_MATE, DISGUISED};
    // Types 17 and 20 have no row, because they are failed checks in the death test below. An
    // empty list means that the type holds for none of these agents.
    const struct {
        u32 type;
        std::vector<u32> valid;
    } rows[] = {
        {0, {CONTROLLED}},
        {1, {CONTROLLED, ALLY, SPECIAL, MATE, FOE, DISGUISED}},
        {2, {ALLY, SPECIAL, MATE, FOE, DISGUISED}},
        {3, {CONTROLLED, ALLY, SPECIAL, MATE, DISGUISED}},
        {4, {ALLY, SPECIAL, MATE, DISGUISED}},
        {5, {FOE}},
        {6, {FALLEN, FALLEN_MATE}},
        {7, {PET}},
        {8, {}},
        {9, {SPECIAL}},
        {10, {}},
        {11, {CORPSE}},
        {12, {CONTROLLED, MATE}},
        {13, {MATE}},
        {14, {ALLY, DISGUISED}},
        {15, {FALLEN, PET, STRAY, FALLEN_MATE}},
        {16, {FOE}},
        {18, {ALLY, DISGUISED}},
        {19, {ALLY, FOE, DISGUISED}},
    };
    InTask([&] {
        for (const auto& row : rows)
            for (u32 a : all) {
                // The check runs for the agents left out of a row as well, so a type that accepts
                // too much fails just like one that accepts too little.
                const bool valid = std::find(row.valid.begin(), row.valid.end(), a) != row.valid.end();
                EXPECT_EQ(valid ? 1u : 0u, CharCliIsValidTarget(row.type, a)) << "type " << row.type << " agent " << a;
            }
        for (u32 t : {1u, 5u, 6u, 15u}) {
            EXPECT_EQ(0u, CharCliIsValidTarget(t, 0));
            EXPECT_EQ(0u, CharCliIsValidTarget(t, 99));
        }
    });
    // Party questions must concern party 0. The comparison list has the same length as the list
    // asked, so an empty one would pass; the next check rules that out.
    EXPECT_EQ(std::vector<u32>(fakes.partiesAsked.size(), 0u), fakes.partiesAsked);
    EXPECT_FALSE(fakes.partiesAsked.empty());
    fakes.playerNumber = 0;  // no controlled character: nothing is a target
    EXPECT_EQ(0u, Read<u32>([] { return CharCliIsValidTarget(1, ALLY); }));
}

TEST_F(CharQueryAgentTest, AgentNumberIsItsOwnValueElseItsPlayerEntrys) {
    constexpr u32 OWN = 31, PLAYER = 32, NPC = 33, FAR_PLAYER = 34, GONE = 99;
    Npc(2, 0, 0, 0);
    Agent(OWN, PLAYER_REF + 4);
    Agent(PLAYER, PLAYER_REF + 4);
    Agent(NPC, NPC_REF + 2);
    Agent(FAR_PLAYER, PLAYER_REF + 900);
    Deliver({245, 4, 17});
    // OWN and PLAYER share the reference to player 4, whose value is 17. The agent's own value
    // makes OWN answer 5 while PLAYER still answers 17.
    Deliver({148, OWN, 5});
    Deliver({148, NPC, 0});  // an own value of 0 still wins
    InTask([] {
        const struct {
            u32 agent, number;
        } table[] = {{OWN, 5}, {PLAYER, 17}, {NPC, 0}, {FAR_PLAYER, 0}, {GONE, 0}, {0, 0}};
        for (const auto& row : table) EXPECT_EQ(row.number, CharCliGetAgentNumber(row.agent)) << row.agent;
    });
}

TEST_F(CharQueryAgentTest, CampaignIsTheLocalPlayersSheetByte) {
    EXPECT_EQ(0u, Read<u32>([] { return CharCliGetCampaign(); }));  // before the player's record
    Deliver({89, 2, 40, 0, 4, 0, 0, uptr(u"Other")});
    EXPECT_EQ(0u, Read<u32>([] { return CharCliGetCampaign(); }));  // another player's
    // The same message as for player 2 above, now for the local player's number: its 3 is the
    // answer, and the other player's 4 had no effect.
    Deliver({89, 1, CONTROLLED, 0, 3, 0, 0, uptr(u"Own")});
    EXPECT_EQ(3u, Read<u32>([] { return CharCliGetCampaign(); }));
}

TEST_F(CharQueryAgentTest, GroupsValuesPlayersAndTheControlledRecord) {
    constexpr u32 A = 31, B = 32, OTHER = 33;
    Npc(2, 0, 0, 0);
    // Message 171 puts agents into group 3 with a reference, although none of the three has been
    // created yet. The group queries below work from these records alone.
    Deliver({171, A, 3, NPC_REF + 2});
    Deliver({171, B, 3, PLAYER_REF + 2});
    Deliver({171, OTHER, 3, NPC_REF + 900});
    Deliver({148, A, 5});
    // The second value replaces the first: the query must answer 6, neither 5 nor the sum.
    Deliver({148, A, 6});
    Deliver({245, 4, 44});
    Deliver({88, 2, uptr(u"L")});
    Deliver({177, 2, 9});
    // Players 4 and 5 join the group of player 2, which has the value 9. Asking for player 5 then
    // gives player 2's group with both members.
    Deliver({178, 4, 2});
    Deliver({178, 5, 2});
    InTask([this] {
        EXPECT_EQ(1u, CharCliIsInAgentGroups(A));
        EXPECT_EQ(0u, CharCliIsInAgentGroups(CONTROLLED));
        EXPECT_EQ(6u, CharCliGetAgentValue(A));
        EXPECT_EQ(0u, CharCliGetAgentValue(B));
        // The same address as the table entry, so the query hands out the entry itself and not a
        // copy.
        EXPECT_EQ(&Ctx()->m_npcs[2], CharCliGetAgentGroupNpc(A));
        EXPECT_EQ(nullptr, CharCliGetAgentGroupNpc(B));      // a player reference
        EXPECT_EQ(nullptr, CharCliGetAgentGroupNpc(OTHER));  // past the NPC table
        EXPECT_EQ(nullptr, CharCliGetAgentGroupNpc(99));     // no group record
        EXPECT_EQ(44u, CharCliGetPlayerValue(4));
        EXPECT_EQ(0u, CharCliGetPlayerValue(70000));
        const CharCliPlayerGroup g = CharCliGetPlayerGroup(5);
        EXPECT_EQ(2u, g.playerNumber);
        EXPECT_EQ(9u, g.value);
        EXPECT_EQ((std::vector<u32>{4, 5}), std::vector<u32>(g.players, g.players + g.count));
        EXPECT_EQ(0u, CharCliGetPlayerGroup(70000).count);
        EXPECT_EQ(0u, CharCliIsPvpCharacter());
    });
    // The bit 0x800 in the local player's record makes the character a PvP character; before the
    // record arrived the answer was 0.
    Deliver({89, 1, CONTROLLED, 0, 0, 0x800, 0, uptr(u"Own")});
    EXPECT_EQ(1u, Read<u32>([] { return CharCliIsPvpCharacter(); }));

    // The controlled record: facing, held and a recent position of another agent.
    Agent(OTHER, NPC_REF + 2, G, 2000);
    const auto recent = [this] { return Read<u32>([] { return CharCliIsControlledRecent(); }); };
    EXPECT_EQ(0u, recent());
    Deliver({32, 1000});  // both clocks off 0, which a stored time never is
    // Value 4 of message 161 ties the controlled agent to OTHER and stamps the time, which starts
    // the recent span.
    Deliver({161, 4, CONTROLLED, OTHER, 0});
    EXPECT_EQ(1u, recent());
    // The steps add up: after 2499 the record is still recent, and the further 1 makes 2500, where
    // it is not.
    Deliver({31, 2499});  // the server view's clock
    EXPECT_EQ(1u, recent());
    Deliver({31, 1});
    EXPECT_EQ(0u, recent());
    Deliver({160, 8, CONTROLLED, 1});
    InTask([this] {
        const f32 direction[2] = {0.6f, 0.8f};
        CharCliSetFacing(Ctx()->m_controlled, direction);
        f32 out[2] = {};
        CharCliGetControlledFacing(out);
        EXPECT_EQ(0.6f, out[0]);
        EXPECT_EQ(0.8f, out[1]);
        EXPECT_EQ(1u, CharCliIsControlledHeld());
    });
    // Removes the agents in a task of their own, so the queries below run without a controlled
    // character.
    InTask([] { AgRemoveAllAgents(1); });
    InTask([] {
        // Starts at 1 so that the zeros prove that the query writes the direction even when there
        // is no controlled character.
        f32 out[2] = {1, 1};
        CharCliGetControlledFacing(out);
        EXPECT_EQ(0.0f, out[0]);
        EXPECT_EQ(0.0f, out[1]);
        EXPECT_EQ(0u, CharCliIsControlledHeld());
        EXPECT_EQ(0u, CharCliIsControlledRecent());
    });
}

// The caller's own constants stay failed checks.
TEST(CharQueryAgentDeathTest, PartsViewSlotsAndTargetTypesOutOfRange) {
    ExeTestDataDir();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The indexes lie just past the ones that the tests above use: parts end at 4 and view slots
    // at 8. Type 17 is a gap among the target types, and 20 follows the last one.
    const struct {
        const char* what;
        void (*call)();
    } cases[] = {
        {"part", [] { CharCliGetAgentCompositePart(1, 5); }},
        {"dyes", [] { CharCliGetAgentCompositePartDyes(1, 5); }},
        {"view slot", [] { CharCliGetAgentItemSlot(1, 9); }},
        {"type 17", [] { CharCliIsValidTarget(17, 1); }},
        {"type 20", [] { CharCliIsValidTarget(20, 1); }},
    };
    // The call runs in the child process, which must exit with code 1, so one failed check does
    // not stop the remaining cases.
    for (const auto& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), "") << c.what;
}

}  // namespace charcli_query_agent_test
