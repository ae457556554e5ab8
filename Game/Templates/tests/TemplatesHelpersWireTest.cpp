// Template checks, building and application over the character and item modules, both fed by the
// local test peer's game server on 127.0.0.1; the requests are read as the peer decodes them. The
// mission module is not started: observing, the instance type and the PvP professions are the
// test's own answers.
#include <cstring>
#include <map>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Item/ItemCliApi.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Text/ConstChar.h"

namespace templates_wire_test {

constexpr u32 ME = 30;           // the controlled character
constexpr u32 HERO = 4;          // a hero of the pool
constexpr u32 HERO_AGENT = 60;   // and its agent
constexpr u32 OWNER = 7;         // the player's inventory
constexpr u32 HERO_OWNER = 500;  // the hero's
constexpr u32 ODD_AGENT = 70;    // an agent whose profession the server gives as 13
constexpr u32 PRIMARY = 3, SECONDARY = 5, OTHER = 4;
constexpr u32 SYNC = 92;
constexpr u32 PVP_MODIFIER = 630;

struct WireState {
    bool observing = false;
    u32 instance = 0;
    std::map<u32, u32> itemProfession, upgradeProfession;
    ConstSkill variant{};  // skill 2 made the variant of skill 4
};
WireState g_tw;

const ConstSkill* WireSkill(u32 id) {
    return id == 2 ? &g_tw.variant : ConstSkillFind(id);
}
u32 Lookup(const std::map<u32, u32>& m, u32 id) {
    const auto it = m.find(id);
    return it == m.end() ? TEMPLATE_PROFESSION_NONE : it->second;
}

// Table entries of a profession that templates allow.
u32 SkillOf(u32 profession, u32 after = 0) {
    for (u32 id = after + 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->profession == profession && s->availability == 1) return id;
    }
    ADD_FAILURE() << "no skill of " << profession;
    return 0;
}
u32 AttributeOf(u32 profession, u32 after = CONST_ATTRIB_COUNT) {
    for (u32 id = after == CONST_ATTRIB_COUNT ? 0 : after + 1; id < CONST_ATTRIB_COUNT; ++id)
        if (ConstAttribGet(id)->profession == profession && !ConstAttribGet(id)->primary) return id;
    ADD_FAILURE() << "no attribute of " << profession;
    return 0;
}

using Fields = std::vector<std::vector<u32>>;

class TemplatesWireTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        ItemCliRegister();
        clitest::MirrorTablesOnce(ItemCliSendTable, ItemCliRecvTable);
        charpeer::CharPeerTest::SetUp();
        g_tw = {};
        g_tw.variant = *ConstSkillGet(2);
        g_tw.variant.flags |= 0x400000;
        g_tw.variant.counterpartSkill = 4;
        m_world = TemplatesWorldNow();
        m_world.skill = WireSkill;
        m_world.observing = [] { return g_tw.observing; };
        m_world.instanceType = [] { return g_tw.instance; };
        m_world.pvpItemProfession = [](u32 id) { return Lookup(g_tw.itemProfession, id); };
        m_world.pvpUpgradeProfession = [](u32 id) { return Lookup(g_tw.upgradeProfession, id); };
        InTask([this] { TemplatesSetWorldForTest(&m_world); });
        MakeControlled(ME);
        Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, HERO, HERO_AGENT, HERO_OWNER, 1});
        for (u32 agent : {ME, HERO_AGENT}) Deliver({56, agent, 0, 100});
        Deliver({184, ME, PRIMARY, SECONDARY, 0});
        Deliver({184, HERO_AGENT, PRIMARY, 0, 0});
        Deliver({184, ODD_AGENT, 13, 0, 0});
        Secondaries(1u << SECONDARY);
    }
    void TearDown() override {
        InTask([] { TemplatesSetWorldForTest(nullptr); });
        charpeer::CharPeerTest::TearDown();
        ItemCliUnregister();
    }
    void Secondaries(u32 bits) { Deliver({183, ME, bits}); }
    void MakePvp() { Deliver({89, 1, ME, 0, 0, 0x800, 0, uptr(u"Own")}); }

    // The primary's skills and attribute, and one skill of the secondary when `useSecondary`.
    SkillTemplate Build(u32 primary, bool useSecondary) {
        SkillTemplate t{};
        t.primary = primary;
        t.secondary = SECONDARY;
        t.attributeCount = 2;
        t.attributeIds[0] = AttributeOf(primary);
        t.attributeValues[0] = 9;
        t.attributeIds[1] = AttributeOf(primary, t.attributeIds[0]);
        t.attributeValues[1] = 4;
        t.skills[0] = SkillOf(primary);
        t.skills[5] = SkillOf(primary, t.skills[0]);
        if (useSecondary) t.skills[7] = SkillOf(SECONDARY);
        return t;
    }
    u32 CheckSkills(u32 agent, const SkillTemplate& t) {
        u32 word = 0xDEAD;
        const bool ok = Read<bool>([&] { return TemplatesCheckSkills(agent, &t, &word); });
        EXPECT_EQ(ok, word == 0);
        return word;
    }
    std::pair<u32, u32> CheckEquipment(u32 agent, const EquipmentTemplate& t, bool* ok = nullptr) {
        u32 word = 0xDEAD, profession = 0xDEAD;
        const bool passed =
            Read<bool>([&] { return TemplatesCheckEquipment(agent, &t, &word, &profession); });
        if (ok) *ok = passed;
        return {word, profession};
    }
    std::u16string ProblemText(u32 agent, u32 word, u32 profession, u32 secondary) {
        std::u16string s = u"(none)";
        InTask([&] {
            if (const TextWord* t = TemplatesProblemText(agent, word, profession, secondary))
                s.assign(t, TextGetLength(t) - 1);
        });
        return s;
    }
    // Everything sent so far has reached the peer: the codes among `codes` since message `from`.
    std::vector<LocalPeerMessage> SentSince(size_t from, std::initializer_list<u32> codes) {
        const u32 before = server.CountOf(SYNC);
        InTask([] { CharCliRequest92(); });
        EXPECT_TRUE(PeerGot(SYNC, before + 1));
        std::vector<LocalPeerMessage> out;
        const std::vector<LocalPeerMessage> all = server.Messages();
        for (size_t i = from; i < all.size(); ++i)
            for (u32 c : codes)
                if (all[i].code == c) out.push_back(all[i]);
        return out;
    }
    size_t Mark() {
        const u32 before = server.CountOf(SYNC);
        InTask([] { CharCliRequest92(); });
        EXPECT_TRUE(PeerGot(SYNC, before + 1));
        return server.Messages().size();
    }

    // Items: a plain one, or one made by PvP item creation (with the PvP item id as modifier 630).
    void Item(u32 id, bool created, u32 pvpItem = 0) {
        static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
        Deliver({352, id, 0x10, 4, 0, 0, 0, 0, created ? TEMPLATE_ITEM_CREATED : 0u, 10});
        if (pvpItem)
            Deliver({354, id, 0, 1, uptr(name.c_str()), 1, (PVP_MODIFIER << 20) | pvpItem});
        else
            Deliver({354, id, 0, 1, uptr(name.c_str()), 0});
    }
    // An inventory with its equipment bag (9 slots).
    void Inventory(u32 owner, u32 notOwn, u32 bag) {
        Deliver({325, owner, notOwn});
        Deliver({320, owner, 2, 0, bag, 9, 0});
    }
    void Equip(u32 owner, u32 bag, u32 item, u32 slot) {
        Deliver({319, owner, item, bag, slot});
        u32 active = 0;
        ASSERT_EQ(Read<u32>([&] { return ItemCliGetEquippedItem(owner, slot, &active); }), item);
    }
    // The 137 requests since `from` as {owner, PvP item, upgrade bytes..., colour, slot, last}.
    Fields Creations(size_t from) {
        Fields out;
        for (const LocalPeerMessage& m : SentSince(from, {137})) {
            std::vector<u32> w = {m.U32(0), m.U32(1)};
            for (u8 b : m.Bytes(2)) w.push_back(b);
            for (u32 f : {4u, 5u, 6u}) w.push_back(m.U32(f));
            out.push_back(w);
        }
        return out;
    }

    TemplatesWorld m_world{};
};

TEST_F(TemplatesWireTest, SkillChecksByAgentAndPlace) {
    const SkillTemplate uses = Build(PRIMARY, true), unused = Build(PRIMARY, false),
                        other = Build(OTHER, false);
    EXPECT_EQ(CheckSkills(ME, uses), 0u);
    EXPECT_EQ(CheckSkills(ME, other), 16u);
    Secondaries(1u << 2);
    EXPECT_EQ(CheckSkills(ME, uses), 2u);
    // A secondary set but used by nothing, and any secondary on a hero, raise nothing.
    EXPECT_EQ(CheckSkills(ME, unused), 0u);
    EXPECT_EQ(CheckSkills(HERO_AGENT, uses), 0u);
    g_tw.instance = 1;
    EXPECT_EQ(CheckSkills(ME, uses), 1u | 2u);
    EXPECT_EQ(CheckSkills(HERO_AGENT, other), 1u | 16u);
    // Observing: bit 1 alone, whatever else is wrong.
    g_tw.observing = true;
    EXPECT_EQ(CheckSkills(ME, uses), 1u);
    EXPECT_EQ(CheckSkills(HERO_AGENT, other), 1u);
}

TEST_F(TemplatesWireTest, ProblemTextsNameTheProfessionsAndTheAgent) {
    const u32 sixteen = 16, two = 2;
    std::u16string expected;
    InTask([&] {
        const TextWord* t = TextMakeArgs(47356u, TEXT_ARG_CODED1, TextMake(ConstCharGetProfessionName(OTHER)),
                                         TEXT_ARG_CODED2, TextMake(ConstCharGetProfessionName(PRIMARY)),
                                         TEXT_ARG_CODED3, CharCliGetAgentName(HERO_AGENT), TEXT_ARG_END);
        expected.assign(t, TextGetLength(t) - 1);
    });
    EXPECT_EQ(ProblemText(HERO_AGENT, sixteen, OTHER, 0), expected);
    // 16 comes first when both apply.
    EXPECT_EQ(ProblemText(HERO_AGENT, sixteen | two, OTHER, SECONDARY), expected);
    InTask([&] {
        const TextWord* t = TextMakeArgs(47352u, TEXT_ARG_CODED1,
                                         TextMake(ConstCharGetProfessionName(SECONDARY)), TEXT_ARG_END);
        expected.assign(t, TextGetLength(t) - 1);
    });
    EXPECT_EQ(ProblemText(ME, two, PRIMARY, SECONDARY), expected);
    // Bit 1 alone, nothing, or bit 2 on a hero or without a secondary: no text.
    EXPECT_EQ(ProblemText(ME, 1, PRIMARY, SECONDARY), u"(none)");
    EXPECT_EQ(ProblemText(ME, 0, PRIMARY, SECONDARY), u"(none)");
    EXPECT_EQ(ProblemText(HERO_AGENT, two, PRIMARY, SECONDARY), u"(none)");
    EXPECT_EQ(ProblemText(ME, two, PRIMARY, 0), u"(none)");
    // A profession past the table from the server, and none for the template, name text 3.
    InTask([&] {
        const TextWord* t = TextMakeArgs(47356u, TEXT_ARG_CODED1, TextMake(3), TEXT_ARG_CODED2, TextMake(3),
                                         TEXT_ARG_CODED3, CharCliGetAgentName(ODD_AGENT), TEXT_ARG_END);
        expected.assign(t, TextGetLength(t) - 1);
    });
    EXPECT_EQ(ProblemText(ODD_AGENT, sixteen, TEMPLATE_PROFESSION_NONE, 0), expected);
}

TEST_F(TemplatesWireTest, EquipmentChecksAndTheirProfession) {
    EquipmentTemplate t{};
    t.count = 3;
    t.items[0] = {1, 20, 0, {0, 0, 0}, 0};   // slot 1 does not count
    t.items[1] = {4, 0, 2, {30, 31, 0}, 0};  // upgrades, last to first
    t.items[2] = {6, 21, 1, {32, 0, 0}, 0};  // its item decides, not its upgrade
    g_tw.itemProfession = {{20, 7}};
    g_tw.upgradeProfession = {{32, 8}};
    bool ok = true;
    // The controlled character is no PvP-only character: false with word 0 and no text.
    EXPECT_EQ(CheckEquipment(ME, t, &ok), (std::pair<u32, u32>{0, TEMPLATE_PROFESSION_NONE}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(ProblemText(ME, 0, TEMPLATE_PROFESSION_NONE, 0), u"(none)");
    // A hero: items naming no profession give 11 and no bit 16.
    EXPECT_EQ(CheckEquipment(HERO_AGENT, t, &ok), (std::pair<u32, u32>{0, TEMPLATE_PROFESSION_NONE}));
    EXPECT_TRUE(ok);
    MakePvp();
    EXPECT_EQ(CheckEquipment(ME, t, &ok), (std::pair<u32, u32>{0, TEMPLATE_PROFESSION_NONE}));
    EXPECT_TRUE(ok);
    struct Case {
        std::map<u32, u32> items, upgrades;
        u32 word, profession;
    } cases[] = {
        {{{21, PRIMARY}}, {}, 0, PRIMARY},
        {{{21, OTHER}}, {}, 16, OTHER},
        // Upgrade 31 is met before 30: the profession out is the last met.
        {{}, {{30, OTHER}, {31, PRIMARY}}, 16, OTHER},
        {{}, {{30, PRIMARY}, {31, OTHER}}, 16, PRIMARY},
        {{{21, TEMPLATE_PROFESSION_NONE}}, {{31, PRIMARY}}, 0, PRIMARY},
    };
    for (const Case& c : cases) {
        g_tw.itemProfession = c.items;
        g_tw.itemProfession[20] = 7;
        g_tw.upgradeProfession = c.upgrades;
        g_tw.upgradeProfession[32] = 8;
        EXPECT_EQ(CheckEquipment(ME, t), (std::pair<u32, u32>{c.word, c.profession}))
            << c.word << " " << c.profession;
    }
    g_tw.itemProfession[21] = OTHER;
    g_tw.instance = 1;
    EXPECT_EQ(CheckEquipment(HERO_AGENT, t).first, 1u | 16u);
    g_tw.observing = true;
    EXPECT_EQ(CheckEquipment(HERO_AGENT, t, &ok), (std::pair<u32, u32>{1, TEMPLATE_PROFESSION_NONE}));
    EXPECT_FALSE(ok);
}

TEST_F(TemplatesWireTest, BuildingTakesBaseRanksAndBaseVersions) {
    const u32 a = AttributeOf(PRIMARY), b = AttributeOf(PRIMARY, a), s = AttributeOf(SECONDARY);
    Deliver({60, ME, a, 9, 11});
    Deliver({60, ME, b, 0, 3});  // no base rank: not part of the build
    const u32 own = SkillOf(PRIMARY), second = SkillOf(SECONDARY);
    LoadBar(ME, {2, 0, own, 3068, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0}, 1);
    SkillTemplate t{};
    InTask([&] { TemplatesBuildSkills(ME, &t); });
    EXPECT_EQ(t.primary, PRIMARY);
    // Nothing of the secondary: stored as none.
    EXPECT_EQ(t.secondary, 0u);
    ASSERT_EQ(t.attributeCount, 1u);
    EXPECT_EQ(t.attributeIds[0], a);
    EXPECT_EQ(t.attributeValues[0], 9u);
    EXPECT_EQ(std::vector<u32>(t.skills, t.skills + 8), (std::vector<u32>{4, 0, own, 411, 0, 0, 0, 4}));
    // A rank in the secondary's attribute, and a skill of it, keep the secondary.
    Deliver({60, ME, s, 2, 2});
    LoadBar(ME, {second}, {0}, 1);
    InTask([&] { TemplatesBuildSkills(ME, &t); });
    EXPECT_EQ(t.secondary, SECONDARY);
    EXPECT_EQ(t.attributeCount, 2u);
    EXPECT_EQ(t.skills[0], second);
}

TEST_F(TemplatesWireTest, ApplyingSkillsSendsSecondaryAttributesAndBarInOrder) {
    LoadBar(ME, {}, {}, 1);
    LoadBar(HERO_AGENT, {}, {}, 1);
    const SkillTemplate uses = Build(PRIMARY, true), unused = Build(PRIMARY, false);
    const auto apply = [&](u32 agent, const SkillTemplate& t) {
        const size_t from = Mark();
        InTask([&] { TemplatesApplySkills(agent, &t); });
        return SentSince(from, {69, 16, 96});
    };
    std::vector<LocalPeerMessage> sent = apply(ME, uses);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ((std::vector<u32>{sent[0].code, sent[1].code, sent[2].code}), (std::vector<u32>{69, 16, 96}));
    EXPECT_EQ((std::vector<u32>{sent[0].U32(0), sent[0].U32(1)}), (std::vector<u32>{ME, SECONDARY}));
    EXPECT_EQ(sent[1].U32(0), ME);
    EXPECT_EQ(sent[1].Words(1), (std::vector<u32>{uses.attributeIds[0], uses.attributeIds[1]}));
    EXPECT_EQ(sent[1].Words(3), (std::vector<u32>{9, 4}));
    EXPECT_EQ(sent[2].U32(0), ME);
    EXPECT_EQ(sent[2].Words(1), std::vector<u32>(uses.skills, uses.skills + 8));
    // The module's copy of the bar follows at once.
    EXPECT_EQ(BarOf(ME).slots[7].skillId, uses.skills[7]);
    // A secondary used by nothing sends no 69.
    sent = apply(ME, unused);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 16u);
    EXPECT_EQ(sent[1].code, 96u);
    // A hero takes a used secondary without the character's permission.
    sent = apply(HERO_AGENT, uses);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ((std::vector<u32>{sent[0].U32(0), sent[0].U32(1)}), (std::vector<u32>{HERO_AGENT, SECONDARY}));
}

TEST_F(TemplatesWireTest, ApplyingToAnAgentWithoutAttributesSendsNothing) {
    Deliver({184, 80, PRIMARY, 0, 0});
    LogCapture log;
    const SkillTemplate t = Build(PRIMARY, false);
    const size_t from = Mark();
    InTask([&] { TemplatesApplySkills(80, &t); });
    EXPECT_TRUE(SentSince(from, {69, 16, 96}).empty());
    u32 lines = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) lines += l.level == 2;
    EXPECT_EQ(lines, 1u);
}

TEST_F(TemplatesWireTest, EquipmentIsCreatedOnlyOverCreatedItemsAndEmptySlots) {
    MakePvp();
    Inventory(OWNER, 0, 200);
    Inventory(HERO_OWNER, 1, 201);
    constexpr u32 PLAIN = 11, MADE = 12, MADE_BARE = 13, HERO_PLAIN = 21, HERO_MADE = 22;
    Item(PLAIN, false);
    Item(MADE, true, 25);
    Item(MADE_BARE, true);
    Item(HERO_PLAIN, false);
    Item(HERO_MADE, true, 26);
    Equip(OWNER, 200, PLAIN, 2);
    Equip(OWNER, 200, MADE, 3);
    Equip(OWNER, 200, MADE_BARE, 6);
    Equip(HERO_OWNER, 201, HERO_PLAIN, 2);
    Equip(HERO_OWNER, 201, HERO_MADE, 3);
    EquipmentTemplate t{};
    t.count = 5;
    t.items[0] = {2, 10, 1, {7, 0, 0}, 2};     // over an ordinary item: left alone
    t.items[1] = {3, 0, 2, {300, 5, 0}, 4};    // no PvP item over a created one
    t.items[2] = {4, 0, 0, {0, 0, 0}, 0};      // nothing for an empty slot
    t.items[3] = {5, 14, 3, {1, 2, 389}, 13};  // a PvP item for an empty slot
    t.items[4] = {6, 0, 0, {0, 0, 0}, 0};      // a created item without a PvP item id
    ASSERT_TRUE(Read<bool>([&] { return TemplatesCheckEquipment(ME, &t); }));
    size_t from = Mark();
    InTask([&] { TemplatesApplyEquipment(ME, &t); });
    // The controlled character: its own item again, with the template's upgrades and colour; the new one.
    EXPECT_EQ(Creations(from), (Fields{{OWNER, 25, 0x2C, 0x01, 5, 0, 4, 3, 255},
                                       {OWNER, 14, 1, 0, 2, 0, 0x85, 0x01, 13, 5, 255}}));
    // A hero: 0 over its created item and for empty slots.
    from = Mark();
    InTask([&] { TemplatesApplyEquipment(HERO_AGENT, &t); });
    EXPECT_EQ(Creations(from), (Fields{{HERO_OWNER, 0, 0x2C, 0x01, 5, 0, 4, 3, 255},
                                       {HERO_OWNER, 0, 0, 4, 255},
                                       {HERO_OWNER, 14, 1, 0, 2, 0, 0x85, 0x01, 13, 5, 255},
                                       {HERO_OWNER, 0, 0, 6, 255}}));
}

TEST_F(TemplatesWireTest, EquipmentOutsideTheCodesRangesIsNotApplied) {
    MakePvp();
    Inventory(OWNER, 0, 200);
    EquipmentTemplate t{};
    t.count = 1;
    t.items[0] = {5, 14, 1, {390, 0, 0}, 0};  // an upgrade past the table, as details could carry
    LogCapture log;
    const size_t from = Mark();
    InTask([&] { TemplatesApplyEquipment(ME, &t); });
    EXPECT_TRUE(Creations(from).empty());
    u32 lines = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) lines += l.level == 2;
    EXPECT_EQ(lines, 1u);
}

}  // namespace templates_wire_test
