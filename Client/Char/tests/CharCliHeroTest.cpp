// The hero pool and the active heroes from the local peer's messages, and the look a hero takes
// from the player's own equipment and costumes.
#include <cmath>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_hero_test {

using clitest::Heard;

EXE_TEST_DATA_DIR_ENVIRONMENT();

constexpr u32 HERO = 3, OTHER = 4, AGENT = 60, PLAYER_AGENT = 70, OWNER = 9;

// Layout of the 16 bytes: file id at 0 to 3, a 1 at 4, the variant at 5, the dye at 6 and 7, the
// rest zero. It has to match what the look code reads from an item.
std::vector<u8> ItemRecord(u32 fileId, u8 variant, u16 dye) {
    std::vector<u8> r(16, 0);
    std::memcpy(r.data(), &fileId, 4);
    r[4] = 1;
    r[5] = variant;
    std::memcpy(r.data() + 6, &dye, 2);
    return r;
}

class CharHeroTest : public charpeer::CharPeerTest {
protected:
    // The short form: level 12, no look and no name. The last slot becomes the record's flags,
    // where 1 means disabled.
    void Add115(u32 hero, u32 disabled = 0) { Deliver({115, hero, 12, 1, 2, 0xC, 0xD, 5, disabled}); }
    // The full form adds the look source, parts 11 to 15, dyes 21 to 25 and the name. Its level of
    // 20 differs from the short form's 12, so a test can tell which of the two was kept.
    void Add116(u32 hero, u32 look, const char16_t* name) {
        Deliver(
            {116, hero, 20, 3, 4, 0xC, 0xD, 6, 0, look, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, uptr(name)});
    }
    // A hero outside the pool gives a zeroed record, so a zero field alone doesn't prove that the
    // hero is there.
    CharCliHeroData Data(u32 hero) {
        return Read<CharCliHeroData>([=] {
            const CharCliHeroData* d = HeroFind(hero);
            return d ? *d : CharCliHeroData{};
        });
    }
    bool IsActive(u32 agent) {
        return Read<bool>([=] { return HeroFindByAgent(agent) != nullptr; });
    }
    // Dereferences the lookup directly, so the agent must have an active hero; IsActive is the
    // check for when it may not.
    CharCliHero Active(u32 agent) {
        return Read<CharCliHero>([=] { return *HeroFindByAgent(agent); });
    }
    static std::u16string Name(const CharCliHeroData& d) { return std::u16string(d.name); }
};

TEST_F(CharHeroTest, ASecondActivationOfTheAgentIsLoggedAndThePoolKeepsItsFirstAgent) {
    Add115(HERO);
    Add115(OTHER);
    Deliver({114, HERO, AGENT, 500, 1});
    LogCapture log;
    // The hero differs but the agent is taken, and the agent is what decides. The first hero keeps
    // its link and its inventory 500, and hero 4 stays free in the pool.
    Deliver({114, OTHER, AGENT, 501, 2});
    EXPECT_EQ(u"2 HeroActivate (hero 4, agent 60, inventoryId 501, aiMode 2): Hero already activated\n",
              log.All());
    EXPECT_EQ(AGENT, Data(HERO).agentId);
    EXPECT_EQ(0u, Data(OTHER).agentId);
    const CharCliHero h = Active(AGENT);
    EXPECT_EQ(HERO, h.heroId);
    EXPECT_EQ(500u, h.inventoryId);
    EXPECT_EQ(1u, HeardOf(UI_MSG_HERO_ACTIVATED).size());
}

TEST_F(CharHeroTest, ANewActiveHeroHasNoMovePointUntilOneIsOrdered) {
    Add115(HERO);
    Deliver({114, HERO, AGENT, 500, 1});
    // Positive infinity in both coordinates stands for no move point, so any finite point, the
    // origin included, remains a real order.
    EXPECT_TRUE(std::isinf(Active(AGENT).moveX) && Active(AGENT).moveX > 0);
    EXPECT_TRUE(std::isinf(Active(AGENT).moveY));
    Deliver({102, AGENT, charpeer::Bits(12.5f), charpeer::Bits(-3.0f), 7});
    const CharCliHero h = Active(AGENT);
    EXPECT_EQ(12.5f, h.moveX);
    EXPECT_EQ(-3.0f, h.moveY);
    EXPECT_EQ(7u, h.movePlane);
    // The coordinates are passed on as raw float bits, not converted to integers.
    EXPECT_EQ((std::vector<u32>{AGENT, charpeer::Bits(12.5f), charpeer::Bits(-3.0f), 7, 0}),
              HeardOf(UI_MSG_HERO_MOVE_POINT).at(0).words);
    LogCapture log;
    Deliver({102, AGENT + 1, charpeer::Bits(1.0f), charpeer::Bits(2.0f), 0});
    EXPECT_EQ(u"2 CommandMoveToPoint (agent 61, point 1.000000, 2.000000): Hero not activated\n", log.All());
}

TEST_F(CharHeroTest, TheFullFormAfterTheShortOneIsLoggedAndThePoolKeepsTheFirst) {
    Add115(HERO, 1);
    LogCapture log;
    // The whole message is dropped, not merged: level, flags, look, name and parts must all remain
    // those of the short form.
    Add116(HERO, 5, u"Named");
    EXPECT_EQ(u"2 HeroDataAdd (hero 3, level 20): Hero already added\n", log.All());
    const CharCliHeroData d = Data(HERO);
    EXPECT_EQ(12u, d.level);
    EXPECT_EQ(1u, d.flags);
    EXPECT_EQ(0u, d.lookSource);
    EXPECT_EQ(u"", Name(d));
    // The OR is zero only when the part and the dye are both zero.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(0u, d.parts[i] | d.dyes[i]);
    EXPECT_EQ(1u, HeardOf(UI_MSG_HERO_ADDED).size());
}

TEST_F(CharHeroTest, TheNameIsKeptOnlyWithALookSourceAndBoundedToTwentyUnits) {
    struct Case {
        u32 look;
        const char16_t* sent;
        std::u16string kept;
    };
    // Without a look source the sent name is ignored. The 26 letters are cut to 19, because the
    // twentieth unit is kept for the terminator.
    const std::vector<Case> cases = {
        {0, u"Ignored", u""},
        {5, u"Aria", u"Aria"},
        {5, u"", u""},
        {5, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"ABCDEFGHIJKLMNOPQRS"},
    };
    u32 hero = 10;
    for (const Case& k : cases) {
        // Each case takes a new hero id, from 11 on, since a second add for the same hero would be
        // logged and dropped.
        Add116(++hero, k.look, k.sent);
        const CharCliHeroData d = Data(hero);
        EXPECT_EQ(k.kept, Name(d)) << hero;
        EXPECT_EQ(k.look, d.lookSource);
        // Unlike the name, the parts and dyes are stored even when the look source is 0.
        EXPECT_EQ((std::vector<u32>{11, 12, 13, 14, 15}), std::vector<u32>(d.parts, d.parts + 5));
        EXPECT_EQ((std::vector<u32>{21, 22, 23, 24, 25}), std::vector<u32>(d.dyes, d.dyes + 5));
        EXPECT_EQ(0u, d.name[CHAR_HERO_NAME_UNITS - 1]);
    }
}

TEST_F(CharHeroTest, ModeGoesToTheHeroOnlyAndTargetAndLevelFollow) {
    Add115(HERO);
    Deliver({114, HERO, AGENT, 500, 0});
    clitest::g_heard.clear();
    Deliver({98, AGENT, 2});
    Deliver({99, AGENT, 77});
    const std::vector<Heard> heard = TakeHeard();
    // Exactly two notices: the hero takes both messages, and nothing is announced for a pet.
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(UI_MSG_HERO_AI_MODE, heard[0].code);
    // The notice is the active hero's record word by word, with the mode at index 3 and the target
    // at index 8.
    EXPECT_EQ(2u, heard[0].words[3]);
    EXPECT_EQ(UI_MSG_HERO_TARGET, heard[1].code);
    EXPECT_EQ(77u, heard[1].words[8]);
    // The level is written through to the pool record by agent, and no notice is sent.
    InTask([] { HeroSetLevel(AGENT, 15); });
    EXPECT_EQ(15u, Data(HERO).level);
    EXPECT_TRUE(clitest::g_heard.empty());
}

TEST_F(CharHeroTest, DisablingEnablingAndModelWordFollowThePool) {
    Add115(HERO);
    Deliver({118, HERO});
    EXPECT_EQ(1u, Read<u32>([] { return HeroIsDisabled(HERO); }));
    Deliver({119, HERO});
    EXPECT_EQ(0u, Read<u32>([] { return HeroIsDisabled(HERO); }));
    Deliver({121, HERO, 0xABC});
    EXPECT_EQ(0xABCu, Data(HERO).modelD);
    const std::vector<u32> codes = {UI_MSG_HERO_ADDED, UI_MSG_HERO_DISABLED, UI_MSG_HERO_ENABLED,
                                    UI_MSG_HERO_MODEL_CHANGED};
    std::vector<u32> heard;
    for (const Heard& h : TakeHeard()) heard.push_back(h.code);
    EXPECT_EQ(codes, heard);
    LogCapture log;
    Deliver({118, OTHER});
    Deliver({119, OTHER});
    Deliver({117, AGENT});
    EXPECT_EQ(
        u"2 HeroDisable (hero 4): Hero not in hero pool\n2 HeroEnable (hero 4): Hero not in hero pool\n"
        u"2 HeroDeactivate (agent 60): Hero not activated\n",
        log.All());
    // A hero outside the pool reads as not disabled, so this answer doesn't show whether the hero
    // exists.
    EXPECT_EQ(0u, Read<u32>([] { return HeroIsDisabled(OTHER); }));
    EXPECT_TRUE(clitest::g_heard.empty());
}

TEST_F(CharHeroTest, DeactivationReturnsTheHeroToThePoolWithACopyOfTheRecord) {
    Add115(HERO);
    Deliver({114, HERO, AGENT, 500, 1});
    Deliver({117, AGENT});
    EXPECT_FALSE(IsActive(AGENT));
    EXPECT_EQ(0u, Data(HERO).agentId);
    // The notice carries a copy of the record as it was, agent and inventory included, since by
    // then the active entry is gone and the pool's agent is back to 0.
    const std::vector<u32> words = HeardOf(UI_MSG_HERO_DEACTIVATED).at(0).words;
    EXPECT_EQ(HERO, words[0]);
    EXPECT_EQ(AGENT, words[1]);
    EXPECT_EQ(500u, words[2]);
}

TEST_F(CharHeroTest, ActivatingAHeroOutsideThePoolIsRefusedAndChangesNothing) {
    Add115(HERO);
    clitest::g_heard.clear();
    LogCapture log;
    // A hero missing from the pool is a bad message and breaks off, while an agent that is already
    // active is only logged.
    DeliverRefused({114, OTHER, AGENT, 500, 1});
    EXPECT_FALSE(IsActive(AGENT));
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_NE(std::u16string::npos, log.All().find(u"refused"));
}

class CharHeroLookTest : public CharHeroTest {
protected:
    void SetUp() override {
        // The base setup has to run first, because Add115 already delivers a message to the peer.
        CharHeroTest::SetUp();
        Add115(HERO);
        fakes.playerNumber = 1;
        fakes.inventoryOwner = OWNER;
        InTask([] {
            CharCliContext* c = CharCliGetContext();
            CharPlayerGrow(c, 1).agentId = PLAYER_AGENT;
            CharPlayerGrow(c, 1).name.Set(u"Second Name Of The Player");
        });
        // Every value is derived from the slot, so a part that took the wrong slot shows at once:
        // slot 2 holds item 102 with file 0x1002, variant 2 and dye 0x202.
        for (u32 slot = 2; slot <= 6; ++slot)
            Equip(slot, 100 + slot, 0x1000 + slot, u8(slot), u16(0x200 + slot));
    }
    // Two tables as in the game's own lookup: the slot gives an item id, the id gives the record.
    // Tests can therefore empty a slot, or point it at an id that has no record.
    void Equip(u32 slot, u32 item, u32 fileId, u8 variant, u16 dye) {
        fakes.equipped[{OWNER, slot}] = item;
        fakes.items[item] = ItemRecord(fileId, variant, dye);
    }
    void Prepare(u32 primary, u32 visibility) {
        InTask([=] {
            CharCliProfessionSet(PLAYER_AGENT, primary, 0, 0);
            CharCliGetContext()->m_visibility = visibility;
        });
    }
    CharCliHeroData Look(u32 source) {
        InTask([=] { HeroSetLook(HERO, source); });
        return Data(HERO);
    }
};

TEST_F(CharHeroLookTest, EquipmentSlotsGiveThePartsAndDyesAndThePlayerGivesTheName) {
    Prepare(3, 0);
    fakes.equipped.erase({OWNER, 4});
    clitest::g_heard.clear();
    const CharCliHeroData d = Look(9);
    EXPECT_EQ(9u, d.lookSource);
    // A part is the variant in the high half and the file id in the low half: slot 2 gives 2 << 16
    // | 0x1002 = 0x21002. Part i comes from slot i + 2, so the emptied slot 4 leaves part 2 and
    // its dye at 0.
    EXPECT_EQ((std::vector<u32>{0x21002, 0x31003, 0, 0x51005, 0x61006}),
              std::vector<u32>(d.parts, d.parts + 5));
    EXPECT_EQ((std::vector<u32>{0x202, 0x203, 0, 0x205, 0x206}), std::vector<u32>(d.dyes, d.dyes + 5));
    // The player's name is cut to 19 units as well, which here ends on the space.
    EXPECT_EQ(u"Second Name Of The ", Name(d));
    EXPECT_TRUE(clitest::g_heard.empty());
    // Source 0 takes nothing from the player and clears the earlier parts and dyes.
    const CharCliHeroData cleared = Look(0);
    EXPECT_EQ(0u, cleared.lookSource);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(0u, cleared.parts[i] | cleared.dyes[i]);
}

TEST_F(CharHeroLookTest, CostumesReplaceTheirWordsForTheTenProfessionsOnly) {
    struct Case {
        u32 primary;
        bool costumes;
    };
    const std::vector<Case> cases = {{3, true}, {1, true}, {10, true}, {0, false}, {11, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.primary);
        // The costume tables count professions from 0. For 0 and 11, which have no entry, index 0
        // is used only to obtain real costume items, so that the test shows them being ignored.
        const u32 p = k.primary >= 1 && k.primary <= 10 ? k.primary - 1 : 0;
        const u32 key = ConstCostumeGetPart(5, 0, p), key2 = ConstCostumeGetKey2(7, p);
        // The costume is looked up again from its key instead of assuming 5 or 7, as the look code
        // has only the item's file id to go by.
        const u32 costume = ConstCostumeFind(key, p), second = ConstCostumeFindSecond(key2, p);
        ASSERT_NE(0u, costume);
        ASSERT_NE(0u, second);
        Equip(7, 207, key, 2, 0x777);
        Equip(8, 208, key2, 3, 0x888);
        Prepare(k.primary, 0x10 | 0x40);
        const CharCliHeroData d = Look(1);
        if (!k.costumes) {
            // Slots 7 and 8 hold costumes and both flags are set, yet the equipment's own words
            // remain.
            EXPECT_EQ(0x21002u, d.parts[0]);
            EXPECT_EQ(0x41004u, d.parts[2]);
            continue;
        }
        // The costume's parts are not in the order of the hero's: its parts 3, 1, 0 and 2 go to
        // words 0, 1, 3 and 4, each with the variant of the item in slot 7. Word 2 comes from the
        // second costume in slot 8, with that item's variant and dye.
        EXPECT_EQ(ConstCostumeGetPart(costume, 3, p) | 2u << 16, d.parts[0]);
        EXPECT_EQ(ConstCostumeGetPart(costume, 1, p) | 2u << 16, d.parts[1]);
        EXPECT_EQ(ConstCostumeGetPart(costume, 0, p) | 2u << 16, d.parts[3]);
        EXPECT_EQ(ConstCostumeGetPart(costume, 2, p) | 2u << 16, d.parts[4]);
        EXPECT_EQ(ConstCostumeGetKey2(second, p) | 3u << 16, d.parts[2]);
        EXPECT_EQ((std::vector<u32>{0x777, 0x777, 0x888, 0x777, 0x777}),
                  std::vector<u32>(d.dyes, d.dyes + 5));
    }
}

TEST_F(CharHeroLookTest, VisibilityFlagsChooseTheCostumesAndUnknownItemsReadAsEmpty) {
    const u32 key = ConstCostumeGetPart(5, 0, 2), key2 = ConstCostumeGetKey2(7, 2);
    Equip(7, 207, key, 2, 0x777);
    Equip(8, 208, key2, 3, 0x888);
    fakes.equipped[{OWNER, 5}] = 999;  // no record: an unknown item
    // Only the second costume's flag is set, so the item in slot 7 is ignored and word 0 stays
    // with the equipment, while word 2 is replaced.
    Prepare(3, 0x40);
    const CharCliHeroData d = Look(1);
    EXPECT_EQ(0x21002u, d.parts[0]);
    EXPECT_EQ(0u, d.parts[3]);
    EXPECT_EQ(0u, d.dyes[3]);
    EXPECT_EQ(ConstCostumeGetKey2(ConstCostumeFindSecond(key2, 2), 2) | 3u << 16, d.parts[2]);
    // No own inventory: only the source word changes.
    fakes.inventoryOwner = 0;
    InTask([] { HeroSetLook(HERO, 4); });
    EXPECT_EQ(4u, Data(HERO).lookSource);
    // With no inventory to read, the parts of the previous look are kept, not cleared as they are
    // for source 0.
    EXPECT_EQ(d.parts[2], Data(HERO).parts[2]);
    LogCapture log;
    InTask([] { HeroSetLook(OTHER, 4); });
    EXPECT_EQ(u"2 HeroSetLook (hero 4): Hero not in hero pool\n", log.All());
}

}  // namespace charcli_hero_test
