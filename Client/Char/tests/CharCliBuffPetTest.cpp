// Buffs and pets from the local peer's messages: sorted lists whatever the arrival order, the
// server's slips logged with their exact texts and changing nothing, and the agent's removal.
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_buff_pet_test {

using clitest::Heard;

EXE_TEST_DATA_DIR_ENVIRONMENT();

// Agents 49 to 51 play pets and owners, since the pet tests also use PET - 1 as a second pet.
constexpr u32 A = 40, B = 41, PET = 50, OWNER = 51;

class CharBuffPetTest : public charpeer::CharPeerTest {
protected:
    // Walks the list of buffs the agent maintains on others. The records are copied out inside the
    // task, so a test can keep them after a later message changes or frees the list.
    std::vector<CharCliBuffSource> Sources(u32 agent) {
        std::vector<CharCliBuffSource> out;
        InTask([&] {
            u32 cursor = 0;
            while (const CharCliBuffSource* s = BuffSourceEnum(agent, &cursor)) out.push_back(*s);
        });
        return out;
    }
    // The counterpart of Sources for the buffs the agent itself carries. One agent's state holds
    // both lists, and a buff id is looked up in one of them only.
    std::vector<CharCliBuff> Carried(u32 agent) {
        std::vector<CharCliBuff> out;
        InTask([&] {
            u32 cursor = 0;
            while (const CharCliBuff* b = BuffTargetEnum(agent, &cursor)) out.push_back(*b);
        });
        return out;
    }
    // Asks for the record itself, because a state whose lists have both become empty still exists
    // and the two helpers above can't tell it from none.
    bool HasState(u32 agent) {
        return Read<bool>([=] { return CharFind(CharCliGetContext()->m_buffs, agent) != nullptr; });
    }
    // The pet's fields with its name copied out.
    struct Pet {
        // record.name is a pointer into the container's storage and may be stale once a rename or
        // removal has run, so tests compare the copied name member instead.
        bool found = false;
        CharCliPet record{};
        std::u16string name;
    };
    Pet PetOf(u32 agent) {
        Pet p;
        InTask([&] {
            p.found = PetGet(agent, &p.record);
            // The copy has to be made in the same task as PetGet, while the pointer is still
            // current.
            if (p.found && p.record.name) p.name = p.record.name;
        });
        return p;
    }
    // The constants 7 and 8 come back as valueA and valueB, and mode as aiMode. The name travels
    // as a pointer in a slot, so it must stay valid until the message has been handled; the
    // callers pass literals.
    void SendPet(u32 agent, const char16_t* name, u32 mode) {
        Deliver({179, agent, OWNER, uptr(name), 7, 8, mode});
    }
};

TEST_F(CharBuffPetTest, MaintainedBuffsListByBuffIdWhateverTheArrivalOrder) {
    const std::vector<std::vector<u32>> orders = {{7, 3}, {3, 7}};
    for (const std::vector<u32>& order : orders) {
        // Message 63 names the target first and the maintaining agent second, so the entry lands
        // in A's source list. The skill is 100 + id, so buff 3 must come back with skill 103,
        // which shows that whole records are placed in order and not just their ids.
        for (u32 id : order) Deliver({63, B, A, 100 + id, 5, id});
        const std::vector<CharCliBuffSource> s = Sources(A);
        ASSERT_EQ(2u, s.size());
        EXPECT_EQ(3u, s[0].buffId);
        EXPECT_EQ(7u, s[1].buffId);
        EXPECT_EQ(103u, s[0].skillId);
        EXPECT_EQ(B, s[0].targetAgent);
        // Removing the agent drops its state, so the second order starts from nothing. Without
        // this, ids 7 and 3 would be duplicates in the second round.
        Deliver({249, A});
        EXPECT_FALSE(HasState(A));
    }
    // Two orders of two adds give four notices. Each add is announced even when the entry is
    // inserted before an existing one, and the notice carries only the maintaining agent.
    EXPECT_EQ(4u, HeardOf(UI_MSG_BUFF_SOURCE_ADDED).size());
    EXPECT_EQ((std::vector<u32>{A}), HeardOf(UI_MSG_BUFF_SOURCE_ADDED)[0].words);
}

TEST_F(CharBuffPetTest, ExtendingATimedBuffRestartsItWithTheNewDurationAndKeepsTheValue) {
    InTask([] { SetClock(1000); });
    // The slots are agent, skill 9, value 11, buff id 4 and duration 3000. A timed buff has no
    // maintaining agent, so its source reads as 0.
    Deliver({66, A, 9, 11, 4, 3000});
    const CharCliBuff added = Carried(A).at(0);
    EXPECT_EQ(0u, added.sourceAgent);
    EXPECT_EQ(3000u, added.duration);
    InTask([] { SetClock(50000); });
    // The clock is read on both sides of the delivery, so the restarted time can be checked as a
    // range instead of an exact tick.
    const u32 before = Now();
    Deliver({67, A, 99, 4, 8000});
    const u32 after = Now();
    const CharCliBuff extended = Carried(A).at(0);
    EXPECT_EQ(8000u, extended.duration);
    // Subtracting first and then reading the difference as signed keeps both comparisons right
    // even if the tick counter wraps between the readings.
    EXPECT_GE(i32(extended.startTime - before), 0);
    EXPECT_LE(i32(extended.startTime - after), 0);
    EXPECT_EQ(11u, extended.value);
    // The notice puts the buff id first, then the second slot of the message, then the new
    // duration; the agent isn't in it.
    EXPECT_EQ((std::vector<u32>{4, 99, 8000}), HeardOf(UI_MSG_BUFF_EXTENDED).at(0).words);
}

TEST_F(CharBuffPetTest, TheLastBuffGoneLeavesAnEmptyStateUntilTheAgentLeaves) {
    Deliver({65, A, B, 9, 1, 5});
    // Removing the only buff empties the list but keeps the record in m_buffs. Only message 249
    // for the agent takes the record away.
    Deliver({68, A, 5});
    EXPECT_TRUE(Carried(A).empty());
    EXPECT_TRUE(HasState(A));
    EXPECT_EQ((std::vector<u32>{5}), HeardOf(UI_MSG_BUFF_REMOVED).at(0).words);
    Deliver({249, A});
    EXPECT_FALSE(HasState(A));
}

TEST_F(CharBuffPetTest, SlipsAreLoggedWithTheirTextAndChangeNothing) {
    struct Case {
        std::vector<uptr> message;
        const char16_t* line;
    };
    // The cases share one starting state, set up below the table, and rely on each message leaving
    // it untouched. The second pet add carries mode 2 against the stored 1, so an overwrite would
    // show in aiMode.
    const std::vector<Case> cases = {
        {{63, B, A, 9, 1, 5}, u"BuffSourceAdd (agent 40, skill 9): BuffId exists on agent already"},
        {{64, B, 5}, u"BuffSourceRemove (agent 41, buffId 5): No BuffState exists for agent"},
        {{64, A, 6}, u"BuffSourceRemove (agent 40, buffId 6): BuffId is not on agent"},
        {{65, A, B, 9, 1, 2}, u"BuffTargetAdd (agent 40, skill 9, buffId 2): BuffId exists on agent already"},
        {{66, A, 9, 1, 2, 10},
         u"BuffTargetAdd (agent 40, skill 9, buffId 2): BuffId exists on agent already"},
        {{67, B, 1, 2, 10}, u"BuffTargetExtendTimed (agent 41, buffId 2): No BuffState exists for agent"},
        {{67, A, 1, 6, 10}, u"BuffTargetExtendTimed (agent 40, buffId 6): BuffId not found for agent"},
        {{68, B, 2}, u"BuffTargetRemove (agent 41, buffId 2): No BuffState exists for agent"},
        {{68, A, 6}, u"BuffTargetRemove (agent 40, buffId 6): BuffId is not on agent"},
        {{179, PET, OWNER, uptr(u"Rex"), 7, 8, 2}, u"PetAdd (agent 50, aiMode 2): Pet already added"},
        {{180, A}, u"PetRemove (agent 40): Pet not added"},
        {{181, A, uptr(u"Max")}, u"PetRename (agent 40): Pet data not reported"},
    };
    Deliver({63, B, A, 9, 1, 5});
    Deliver({65, A, B, 9, 1, 2});
    SendPet(PET, u"Rex", 1);
    const std::vector<CharCliBuffSource> sources = Sources(A);
    const std::vector<CharCliBuff> carried = Carried(A);
    for (const Case& k : cases) {
        // Narrows the first 20 units of the expected line to label a failure. Every line in the
        // table is longer than that and plain ASCII there.
        SCOPED_TRACE(std::string(k.line, k.line + 20));
        clitest::g_heard.clear();
        LogCapture log;
        DeliverSlots(k.message);
        // Comparing the whole capture, prefix and newline included, also proves that exactly one
        // line was written.
        EXPECT_EQ(u"2 " + std::u16string(k.line) + u"\n", log.All());
        EXPECT_TRUE(clitest::g_heard.empty());
        EXPECT_EQ(1u, Sources(A).size());
        EXPECT_EQ(1u, Carried(A).size());
        // B must have no state even after the remove and extend messages sent to it: those only
        // look a state up, while the adds create one.
        EXPECT_FALSE(HasState(B));
        EXPECT_EQ(u"Rex", PetOf(PET).name);
        EXPECT_EQ(1u, PetOf(PET).record.aiMode);
    }
    // The add operations made the states they needed even for the duplicates.
    EXPECT_TRUE(HasState(A));
}

TEST_F(CharBuffPetTest, AnAddMakesTheStateEvenForADuplicate) {
    Deliver({65, A, B, 9, 1, 2});
    // Buff id 2 is already in A's carried list, yet it is accepted into B's source list, because
    // ids have to be unique only within one list. B's state comes from this message; being named
    // as source in 65 doesn't create one.
    Deliver({63, A, B, 9, 1, 2});  // a maintained buff 2 of B: a different list
    EXPECT_TRUE(HasState(B));
    EXPECT_EQ(1u, Sources(B).size());
    EXPECT_EQ(1u, Carried(A).size());
}

TEST_F(CharBuffPetTest, ExtendingAMaintainedBuffIsRefusedAndChangesNothing) {
    Deliver({65, A, B, 9, 1, 2});
    clitest::g_heard.clear();
    LogCapture log;
    // Buff 2 has a source agent, so it is maintained and has no duration to restart. This is
    // treated as a bad message and refused, unlike an unknown buff id, which is only logged.
    DeliverRefused({67, A, 1, 2, 10});
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_NE(std::u16string::npos, log.All().find(u"refused"));
    const CharCliBuff b = Carried(A).at(0);
    EXPECT_EQ(B, b.sourceAgent);
    EXPECT_EQ(0u, b.duration);
    EXPECT_EQ(0u, b.startTime);
}

TEST_F(CharBuffPetTest, PetsCarryTheirNamesAndFollowModeTargetAndRename) {
    SendPet(PET, u"Rex", 1);
    // The lower agent id arrives second, so the enumeration at the end can only give 49 before 50
    // if the container is sorted.
    SendPet(PET - 1, u"", 0);  // an empty name is a name
    EXPECT_EQ(u"", PetOf(PET - 1).name);
    Deliver({98, PET, 2});
    Deliver({99, PET, A});
    Deliver({181, PET, uptr(u"Max")});
    const Pet p = PetOf(PET);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(OWNER, p.record.ownerId);
    EXPECT_EQ(7u, p.record.valueA);
    EXPECT_EQ(8u, p.record.valueB);
    EXPECT_EQ(2u, p.record.aiMode);
    EXPECT_EQ(A, p.record.target);
    EXPECT_EQ(u"Max", p.name);
    // One notice per message in arrival order. An add reports the pet and its mode, while a rename
    // reports only the pet, so a listener has to fetch the new name itself.
    const std::vector<Heard> expected = {
        {UI_MSG_PET_ADDED, false, {PET, 1}},     {UI_MSG_PET_ADDED, false, {PET - 1, 0}},
        {UI_MSG_PET_AI_MODE, false, {PET, 2}},   {UI_MSG_PET_TARGET, false, {PET, A}},
        {UI_MSG_PET_NAME_CHANGED, false, {PET}},
    };
    EXPECT_EQ(expected, TakeHeard());
    std::vector<u32> listed;
    InTask([&] {
        u32 cursor = 0;
        CharCliPet pet;
        while (PetEnum(&cursor, &pet)) listed.push_back(pet.agentId);
    });
    EXPECT_EQ((std::vector<u32>{PET - 1, PET}), listed);
}

TEST_F(CharBuffPetTest, APetLeavingWithTheAgentIsAnnouncedAndOtherAgentsAreSilent) {
    SendPet(PET, u"Rex", 1);
    clitest::g_heard.clear();
    LogCapture log;
    // A has no pet. Leaving is a normal event for any agent, so it must not write the "Pet not
    // added" line that message 180 writes for the same agent.
    Deliver({249, A});
    Deliver({249, PET});
    EXPECT_EQ((std::vector<Heard>{{UI_MSG_PET_REMOVED, false, {PET}}}), TakeHeard());
    EXPECT_EQ(u"", log.All());
    EXPECT_FALSE(PetOf(PET).found);
}

TEST_F(CharBuffPetTest, ModeAndTargetOfAnAgentNoContainerHoldsChangeAndSayNothing) {
    LogCapture log;
    // Messages 98 and 99 serve heroes and pets alike. An agent that is neither is passed over
    // without a log line, unlike most other lookups that miss.
    Deliver({98, A, 2});
    Deliver({99, A, B});
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_EQ(u"", log.All());
}

TEST_F(CharBuffPetTest, AgentRemovalEmptiesEveryContainerAndTheFirstValuePairOnly) {
    InTask([] {
        CharCliContext* c = CharCliGetContext();
        // A appears twice and interleaved with B, so the result shows both how many pairs go and
        // that the rest keep their order.
        for (const CharCliAgentValue v : {CharCliAgentValue{A, 1}, {B, 2}, {A, 3}, {B, 4}})
            c->m_agentValues.Push(v);
        CharCliProfessionSet(A, 1, 2, 0);
        ASSERT_TRUE(CharCliAttribSetCreate(A, 5, 5));
        CharCliSkillbarLoadAll(A, 0, nullptr, 0, nullptr, 1);
    });
    Deliver({63, B, A, 9, 1, 5});
    // Activation needs the hero in the pool, so 115 has to come before 114.
    Deliver({115, 3, 1, 1, 0, 0, 0, 0, 0});  // hero 3 in the pool
    Deliver({114, 3, A, 0, 0});
    SendPet(A, u"Rex", 0);
    Deliver({249, A});
    // The ASSERT in this lambda only leaves the lambda, so the steps after the task still run when
    // it fails.
    InTask([] {
        CharCliContext* c = CharCliGetContext();
        EXPECT_EQ(nullptr, CharFind(c->m_attributes, A));
        EXPECT_EQ(nullptr, CharFind(c->m_buffs, A));
        EXPECT_EQ(nullptr, HeroFindByAgent(A));
        // The hero itself stays in the pool; only its link to the agent is cleared, so it can be
        // activated again.
        EXPECT_EQ(0u, HeroFind(3)->agentId);
        EXPECT_EQ(nullptr, CharFind(c->m_pets, A));
        EXPECT_EQ(nullptr, CharFind(c->m_professions, A));
        EXPECT_EQ(nullptr, CharFind(c->m_skillbars, A));
        // From (A,1) (B,2) (A,3) (B,4) only the first pair of A is taken, leaving (B,2) (A,3)
        // (B,4).
        ASSERT_EQ(3u, c->m_agentValues.Count());
        EXPECT_EQ(B, c->m_agentValues[0].agentId);
        EXPECT_EQ(A, c->m_agentValues[1].agentId);
        EXPECT_EQ(3u, c->m_agentValues[1].value);
        EXPECT_EQ(B, c->m_agentValues[2].agentId);
    });
    // An agent that no container holds changes nothing.
    clitest::g_heard.clear();
    Deliver({249, 77});
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_EQ(3u, Read<u32>([] { return CharCliGetContext()->m_agentValues.Count(); }));
}

}  // namespace charcli_buff_pet_test
