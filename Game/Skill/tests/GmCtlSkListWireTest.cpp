// Skill lists over the character module fed by the local test peer's game server on 127.0.0.1: open
// deck builder lists follow the agent's attribute points through the game view's rows and the skill
// list context, and a list grouped by profession takes its categories from the agent's professions.
#include <vector>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Game/View/GmView.h"
#include "Os/PrApi.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace gmctl_sklist_wire_test {

using charpeer::FindSkill;

constexpr u32 OWN = 30;  // the controlled character
constexpr u32 HERO = 4, HERO_AGENT = 60;
constexpr u32 STRINGS = 64;
constexpr u32 DECK = GM_SKLIST_CONTEXT_DECK, TOME = GM_SKLIST_CONTEXT_TOME;
constexpr u32 NO_GROUP = 0xFFFFFFFFu;

// The game view's own rows for the character module's attribute messages, without the rest of the view.
u32 ViewRowsProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == 0x1000002D || msg->code == 0x10000030) {
        GmViewOnUiMessage(0, msg->code, value, out);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// A skill of no title whose attribute is neither `other` nor the "no attribute" group.
u32 SkillOfAttribute(u32 other) {
    return FindSkill([other](const ConstSkill& s) { return s.title == 48 && s.attribute < 51 && s.attribute != other; });
}

class GmCtlSkListWireTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        // The entries and headers ask for their texts: a string file of no strings answers them.
        m_files = new MemFiles;
        InTask([this] {
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
            GmSkSetWorldForTest(nullptr);
            GmSkListContextReset();
            FrameSetScreenSize(1280, 1024);
            PrSetNumber(18, 2);
        });
        MakeControlled(OWN);
        Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, HERO, HERO_AGENT, 500, 1});
        ASSERT_TRUE(Read<bool>([] { return CharCliHeroFindByAgent(HERO_AGENT) != nullptr; }));
        InTask([] {
            const u32 rows = FrameCreate(0, 0, 0, ViewRowsProc, 0, nullptr);
            FrameSubscribe(rows, 0x1000002D);
            FrameSubscribe(rows, 0x10000030);
        });
    }
    void TearDown() override {
        InTask([this] {
            for (u32 f : m_lists)
                if (FrameIsValid(f)) FrameDestroy(f);
            GmSkListContextReset();
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        delete m_files;
    }

    // A list of the grouping mode for the agent in the kind of window, filled with the skills.
    u32 List(u32 mode, u32 context, u32 agent, const std::vector<u32>& skills) {
        u32 list = 0;
        InTask([&] {
            PrSetNumber(17, mode);
            list = FrameCreate(0, 0, 0, GmCtlSkListProc, 0, nullptr);
            const float pos[2] = {10, 10}, size[2] = {500, 700};
            FrameSetRect(list, pos, size);
            FrameSendMsg(list, CTL_SKLIST_SET_CONTEXT, context, 0);
            FrameSendMsg(list, CTL_SKLIST_SET_AGENT, agent, 0);
            for (u32 s : skills) {
                const GmSkListEntry e = {s, 0};
                FrameSendMsg(list, CTL_SKLIST_ADD, reinterpret_cast<uptr>(&e), 0);
            }
            FrameLayoutPass();
        });
        EXPECT_EQ(Read<u32>([list] { return GmCtlSkListStateOf(list).grouping; }), mode);
        m_lists.push_back(list);
        return list;
    }
    // Whether the group shows its entries, as its state and as the entry list's visibility; NO_GROUP
    // without the group.
    u32 Expanded(u32 list, u32 key) {
        return Read<u32>([&] {
            const u32 group = FrameGetChild(GmCtlSkListGroups(list), key);
            if (!group) return NO_GROUP;
            const u32 state = GmCtlSkGroupStateOf(group).expanded;
            EXPECT_EQ(FrameIsVisible(FrameGetChild(group, GM_SKGROUP_LIST)), state != 0) << key;
            return state;
        });
    }
    // The groups' keys and categories in view order.
    std::vector<std::pair<u32, u32>> Groups(u32 list) {
        std::vector<std::pair<u32, u32>> out;
        InTask([&] {
            const u32 groups = GmCtlSkListGroups(list);
            u32 g = 0, key = 0;
            CtlFrameListWalk(groups, CTL_FRAMELIST_WALK_FIRST, 0, &g, &key);
            while (g) {
                out.emplace_back(key, GmCtlSkGroupStateOf(g).category);
                CtlFrameListWalk(groups, CTL_FRAMELIST_WALK_NEXT, key, &g, &key);
            }
        });
        return out;
    }
    void Attributes(u32 agent) { Deliver({56, agent, 100, 200}); }
    void Points(u32 agent, u32 attribute, u32 base) { Deliver({60, agent, attribute, base, base}); }
    void Professions(u32 agent, u32 primary, u32 secondary) { Deliver({184, agent, primary, secondary, 0}); }

    MemFiles* m_files = nullptr;
    std::vector<u32> m_lists;
};

TEST_F(GmCtlSkListWireTest, PointsInAnAttributeExpandItsGroupInEveryOpenDeckBuilderListAndLosingThemCollapsesIt) {
    const u32 a = SkillOfAttribute(51);
    const u32 n = ConstSkillGet(a)->attribute;
    const u32 b = SkillOfAttribute(n);
    const u32 m = ConstSkillGet(b)->attribute;
    const u32 first = List(0, DECK, OWN, {a, b}), second = List(0, DECK, OWN, {b, a});
    // Lists that are not the controlled character's deck builder keep their groups.
    const u32 hero = List(0, DECK, HERO_AGENT, {a, b}), tome = List(0, TOME, OWN, {a, b});
    for (u32 list : {first, second, hero}) {
        EXPECT_EQ(Expanded(list, n), 0u);
        EXPECT_EQ(Expanded(list, m), 0u);
    }
    EXPECT_EQ(Expanded(tome, n), 1u);
    Attributes(OWN);
    Attributes(HERO_AGENT);
    // One server message: both lists have the group open once it is handled.
    Points(OWN, n, 3);
    EXPECT_EQ(Expanded(first, n), 1u);
    EXPECT_EQ(Expanded(second, n), 1u);
    EXPECT_EQ(Expanded(first, m), 0u);
    EXPECT_EQ(Expanded(second, m), 0u);
    EXPECT_EQ(Expanded(hero, n), 0u);
    EXPECT_EQ(Expanded(tome, n), 1u);
    // A deck builder opened now starts with the group open.
    const u32 late = List(0, DECK, OWN, {a});
    EXPECT_EQ(Expanded(late, n), 1u);
    // More points change nothing; losing them all collapses the group everywhere.
    Points(OWN, n, 5);
    EXPECT_EQ(Expanded(first, n), 1u);
    Points(OWN, n, 0);
    for (u32 list : {first, second, late}) EXPECT_EQ(Expanded(list, n), 0u) << list;
    EXPECT_EQ(Expanded(tome, n), 1u);
    // The hero's points open the hero's list only; the group keeps its entries through it all.
    Points(HERO_AGENT, m, 2);
    EXPECT_EQ(Expanded(hero, m), 1u);
    EXPECT_EQ(Expanded(first, m), 0u);
    u32 count = 0;
    InTask([&] { FrameSendMsg(first, CTL_SKLIST_COUNT, a, reinterpret_cast<uptr>(&count)); });
    EXPECT_EQ(count, 1u);
}

TEST_F(GmCtlSkListWireTest, ProfessionGroupsTakeTheirCategoriesFromTheAgentsProfessions) {
    const auto of = [](u32 p) { return FindSkill([p](const ConstSkill& s) { return s.profession == p; }); };
    const u32 p1 = of(1), p2 = of(2), p3 = of(3), p0 = of(0);
    Professions(HERO_AGENT, 1, 2);
    const u32 list = List(4, DECK, HERO_AGENT, {p3, p2, p0, p1});
    const u32 anyone = List(4, DECK, 0, {p3, p2, p0, p1});
    using Order = std::vector<std::pair<u32, u32>>;
    // Category 0 no profession, 1 primary, 2 secondary, 3 another's.
    EXPECT_EQ(Groups(list), (Order{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    // Without an agent every group is a named profession of category 4.
    for (const auto& [key, category] : Groups(anyone)) EXPECT_EQ(category, 4u) << key;
    EXPECT_EQ(Groups(anyone).size(), 4u);
    // The server changes the hero's professions: the list regroups on the character module's message.
    const GmSkListEntry selected = Read<GmSkListEntry>([&] {
        FrameSendMsg(list, CTL_SKLIST_SELECT_SKILL, p2, 0);
        GmSkListEntry r = {};
        FrameSendMsg(list, CTL_SKLIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&r));
        return r;
    });
    EXPECT_EQ(selected.skill, p2);
    Professions(HERO_AGENT, 3, 1);
    EXPECT_EQ(Groups(list), (Order{{0, 0}, {3, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(Read<u32>([&] {
                  GmSkListEntry r = {};
                  FrameSendMsg(list, CTL_SKLIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&r));
                  return r.skill;
              }),
              p2);
    // Another agent's professions are not this list's.
    Professions(OWN, 2, 3);
    EXPECT_EQ(Groups(list), (Order{{0, 0}, {3, 1}, {1, 2}, {2, 3}}));
}

}  // namespace gmctl_sklist_wire_test
