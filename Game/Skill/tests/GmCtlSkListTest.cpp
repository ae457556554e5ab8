// The skill card, the skill list's groups and entries and the skill list on the headless frame system,
// with names decoded from a string file in memory, the preference store in a test home and a skill
// world of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Game/GmSkText.h"
#include "Game/Skill/GmCtlSkCard.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Game/View/GmApi.h"
#include "Os/PrInternal.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace gmctl_sklist_test {

constexpr u32 ME = 50, HERO = 60;
// Skills of the test world; their names are strings NAME_BASE + n of the string file.
constexpr u32 NAME_BASE = 10;
// The variant menu exists only for a list made while the world's map is VARIANT_MAP. SetUp goes
// back to PLAIN_MAP, so a test that needs that menu sets the map before it calls List().
constexpr u32 VARIANT_MAP = 796, PLAIN_MAP = 1;

// The state behind the WORLD callbacks. Tests edit it freely, and an edit shows at the next query,
// not by itself: a list that already holds entries regroups only when a message tells it to.
// Pointers to skills stay good while others are added, since std::map nodes don't move, but
// assigning a fresh World ends them.
struct World {
    std::map<u32, ConstSkill> skills;
    u32 map = PLAIN_MAP;
    u32 primary = 1, secondary = 2;
};
World g_world;

// The entries are positional and must follow the member order of GmSkWorld. Many neighbours share
// one signature, so two swapped lambdas would still compile and answer the wrong question. Those
// that matter here read g_world or the preference store; the rest answer zero or false, or do
// nothing.
const GmSkWorld WORLD = {
    [](u32 id) -> const ConstSkill* {
        // Looks up with find, because operator[] would insert an empty skill for an unknown id.
        // The null answer is what makes skill 3000 count as unknown in the bad input test.
        auto it = g_world.skills.find(id);
        return it == g_world.skills.end() ? nullptr : &it->second;
    },
    [] { return ME; },
    [] { return 0u; },
    [] { return g_world.map; },
    [](u32) -> const ConstMission* { return nullptr; },
    [](u32 a) { return a == HERO; },
    [](u32) { return g_world.primary; },
    [](u32, u32, u32* skill, u32* copy) { *skill = *copy = 0; },
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return true; },
    [](u32 id) { return PrIsLoaded() ? PrGetFlag(id) : 0; },
    [](u32 id) { return PrIsLoaded() ? PrGetNumber(id) : 0u; },
    [](u32) { return false; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](u32) {},
    [](u32) { return false; },
    [](u32, u32) { return false; },
    [](u32, u32, u32, u32) {},
    [](u32, u32, u32) {},
    [](u32, u32) {},
    [](u32, u32, u32) {},
    [](u32, u32) {},
    [](u32, u32) {},
    [](u32, u32, u32, u32) {},
    [](u32, const TextWord*) {},
    [](u32, u32, i32* rank) {
        *rank = 9;
        // Rank 9 for whatever agent and attribute is asked, which is why a card with an agent is
        // expected to read GmSkDescribeSkillAtRank(100, 9).
        return true;
    },
    [](u32*) { return 0xFFFFFFFFu; },
    [](u32, u32[8]) { return false; },
    [](u32, u32[2]) { return false; },
    [](u32) { return g_world.secondary; },
};

// A plain skill: attribute 3, campaign 1, 5 energy (cost index 5), 2 s activation, 10 s recharge.
ConstSkill Skill(u32 id, u32 name) {
    // Starts from the generated record where there is one, so fields not set below keep its
    // values. Whatever a test's expectation depends on has to be set explicitly here or by the
    // test.
    ConstSkill s = ConstSkillGet(id) ? *ConstSkillGet(id) : ConstSkill{};
    s.skillId = id;
    s.chapter = 1;
    s.type = 3;
    s.flags = 0;
    s.profession = 1;
    s.attribute = 3;
    // Title 48 groups as no title: with attribute 3 the skill lands in category 0 under key 3,
    // while title 5 moves it to category 1 under key 57.
    s.title = 48;
    s.counterpartSkill = 3410;
    // With no charge cost beside it, this makes an energy skill whose cost key is 0x20005. The
    // zeros that follow keep the card's fourth statistic line empty until a case sets one of them.
    s.costIndex = 5;
    s.chargeCost = 0;
    s.extraCost = 0;
    s.icon9Value = 0;
    s.scale3At0 = 0;
    s.activation = 2;
    s.recharge = 10;
    // Skill(103, 3) is named by string 13, "Bolt".
    s.nameTextId = NAME_BASE + name;
    return s;
}

// The owner: notes notifications with their records and answers the drag question.
struct OwnerNote {
    u32 code;
    // Filled only for a selection notification that carries data; for other codes it stays zero.
    GmSkListEntry record;
};
std::vector<OwnerNote> g_owner;
u32 g_allowDrag = 0;
// Takes every child notification, including those of menus and cards, and returns 0 without
// passing it on; all other messages get the default handling. The record is copied into the note,
// so a test can read it long after the send has ended.
u32 OwnerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        OwnerNote note = {n->code, {}};
        if (n->code == GM_SKLIST_NOTIFY_SELECTION && n->data) note.record = *reinterpret_cast<const GmSkListEntry*>(n->data);
        // The question is answered in place: data points at the asker's own u32, and the asker
        // reads the verdict there once the notification returns.
        if (n->code == GM_SKCARD_NOTIFY_MAY_DRAG && n->data) *reinterpret_cast<u32*>(n->data) = g_allowDrag;
        g_owner.push_back(note);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Notes what a frame was told (pushed on it): code and first word.
std::vector<std::pair<u32, uptr>> g_told;
// Full copies of the texts, because g_told keeps only the raw message word, and a pointer in it
// need not outlive the message.
std::vector<std::vector<TextWord>> g_toldTexts;
// Copies a coded text up to and including its terminator, so texts can be compared by value. A
// null pointer and an empty text both give a single 0.
std::vector<TextWord> Words(const TextWord* t) {
    std::vector<TextWord> w;
    for (; t && *t; ++t) w.push_back(*t);
    w.push_back(0);
    return w;
}
// A listening handler for FramePushHandler. It notes the message and then hands it on through
// FrameDefaultProc instead of swallowing it. Only codes from FRAME_MSG_USER up are kept, so the
// frame system's own traffic doesn't disturb counts such as g_told.size().
u32 TellProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code >= FRAME_MSG_USER) {
        g_told.emplace_back(msg->code, value);
        // For these two codes the value is a pointer to a coded text; for others it may be a plain
        // number, so it must not be read as one.
        if (msg->code == CTL_TEXTML_SET_TEXT || msg->code == CTL_GROUPHEADER_SET_TITLE)
            g_toldTexts.push_back(Words(reinterpret_cast<const TextWord*>(value)));
    }
    return FrameDefaultProc(msg, value, out);
}

// Every test gets eight skills, 100 to 107, an owner frame that notes notifications, and an empty
// list context. Names stay undecoded until Decode() lets the language file arrive, so a test that
// depends on name order must call it. The static helpers speak to the list through its messages
// and child ids, much as other code would.
class GmCtlSkListTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The file-level recorders and the world outlive a test, so each one is emptied here;
        // otherwise the notes or skill edits of one test would show in the next.
        g_world = {};
        g_owner.clear();
        g_told.clear();
        g_toldTexts.clear();
        g_allowDrag = 0;
        // The names, after the fixture's own five strings.
        const char16_t* names[] = {u"Zeal", u"Anger", u"Mend", u"Bolt", u"Quake", u"Ward", u"Echo", u"Flare"};
        // The string file is replaced as a whole, so the fixture's five strings are written again
        // under ids 1 to 5. TextMake(3) is therefore "four five", and the skill names take ids 10
        // to 17.
        std::map<u32, Bytes> records;
        const std::u16string fixture[] = {u"_Apply", u"Cancel", u"four five", u"_ok", u"%str1%"};
        for (u32 i = 0; i < 5; ++i) records[i + 1] = TextRecord(fixture[i]);
        for (u32 i = 0; i < 8; ++i) records[NAME_BASE + i] = TextRecord(names[i]);
        File().data = StringFile(PER_FILE, records);
        // Names come in language 1, whose file arrives when a test lets it.
        WaitForLanguage1();
        // Skill 100 + i takes name i: 100 is "Zeal", 101 "Anger", 102 "Mend" and so on. Ids and
        // names deliberately sort differently, which lets a test tell name order from id order.
        for (u32 i = 0; i < 8; ++i) g_world.skills[100 + i] = Skill(100 + i, i);
        // The world must be in place before a list or card is made, since they look up skills, map
        // and professions through it.
        GmSkSetWorldForTest(&WORLD);
        GmSkListContextReset();
        m_owner = Make(OwnerProc, 0, 0, 0, 0, 1280, 1024);
    }
    // The order matters: outstanding text is let through first, then the owner and the frames
    // under it go while the test world still answers, and only then are the context emptied and
    // the world taken away. Image cache uses still open at the end are closed one by one.
    void TearDown() override {
        Language1().arrived = true;
        Pump();
        FrameDestroy(m_owner);
        Step();
        GmSkListContextReset();
        GmSkSetWorldForTest(nullptr);
        UiPanelsFixture::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
    }
    // The owner is the last argument, so the list's notifications arrive at OwnerProc and the list
    // is torn down with it. Tests about layout pass their own width and height.
    u32 List(u32 style = 0, float w = 500, float h = 600) {
        return Make(GmCtlSkListProc, 0, style, 0, 0, w, h, m_owner);
    }
    // The entry lives on this stack frame only, which is enough because the list takes what it
    // needs during the send. In flags, 1 dims an entry and 2 tags it.
    static void Add(u32 list, u32 skill, u32 flags = 0) {
        const GmSkListEntry e = {skill, flags};
        FrameSendMsg(list, CTL_SKLIST_ADD, reinterpret_cast<uptr>(&e), 0);
    }
    // Groups are children of the group container with their key as child id, so this gives 0 when
    // no group has that key. Tests rely on that to see that a group has gone.
    static u32 Group(u32 list, u32 key) { return FrameGetChild(GmCtlSkListGroups(list), key); }
    // Gives child ids in the order the frame system links them. Despite the names of the relations
    // this is not the order of adding: sorting rearranges it, so entries added as 100, 101, 102
    // come back as 101, 102, 100 once their names are known.
    static std::vector<u32> Ids(u32 parent) {
        std::vector<u32> ids;
        for (u32 c = FrameGetRelative(parent, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(parent, FRAME_REL_NEXT_CREATED, c))
            ids.push_back(FrameGetChildId(c));
        return ids;
    }
    static std::vector<u32> Entries(u32 group) { return Ids(FrameGetChild(group, GM_SKGROUP_LIST)); }
    // Starts from a zeroed record, so a list that gives no answer reads as skill 0.
    static GmSkListEntry Selection(u32 list) {
        GmSkListEntry r = {};
        FrameSendMsg(list, CTL_SKLIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&r));
        return r;
    }
    static u32 Card(u32 list) { return FrameGetChild(list, GM_SKLIST_CARD); }
    // Mode and display through the preferences, as a pick does.
    void Prefs(u32 grouping, u32 display) {
        // Number 17 holds the grouping mode and number 18 the display: 2 for detail rows, 0 for
        // large icons, 1 for small ones. Called before List(), it decides how the new list starts.
        Set([&] {
            PrSetNumber(17, grouping);
            PrSetNumber(18, display);
        });
    }
    // Preference writes run in the UI task, which decodes in a property set of its own: lists with
    // entries hear the preference module's broadcast from the test body instead.
    void Set(std::function<void()> work) { InTask(std::move(work)); }
    // Sends the preference module's message without writing the store. Lists react as to a real
    // change, yet PrGetNumber still gives the old value afterwards.
    static void Announce(u32 code, u32 id, u32 value) {
        const PrMessageArgs m = {id, value};
        FrameBroadcast(code, reinterpret_cast<uptr>(&m), 0);
    }
    // Lets the names decode.
    void Decode() {
        // The flag only permits the arrival. Several rounds of pumping and stepping follow, so
        // that work set off by one round, such as sorting again after a name has come in, can
        // finish in a later one.
        Language1().arrived = true;
        for (u32 i = 0; i < 4; ++i) {
            Pump();
            Step();
        }
    }
    u32 m_owner = 0;
};

// ---- Groups and entries ----

TEST_F(GmCtlSkListTest, CopiesGetIdsSkillPlus8192AndRemovingTakesTheHighest) {
    Prefs(3, 2);  // by elite: one group, key 1
    // Group key 1 is the common skills in mode 3; none of these is elite, so the three entries
    // share one group.
    const u32 list = List();
    Add(list, 100);
    Add(list, 100);
    Add(list, 101);
    const u32 group = Group(list, 1);
    ASSERT_TRUE(group);
    auto ids = Entries(group);
    // No name is decoded here, so the entries compare equal and their order says nothing; the ids
    // are sorted before comparing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<u32>{100, 101, 100 + GM_SKENTRY_COPY_STEP}));
    u32 copies = 0;
    FrameSendMsg(list, CTL_SKLIST_COUNT, 100, reinterpret_cast<uptr>(&copies));
    EXPECT_EQ(copies, 2u);
    // Of 100 and its copy the copy has the higher id and goes first, which leaves the entry with
    // the skill's own id in place until the last removal.
    FrameSendMsg(list, CTL_SKLIST_REMOVE, 100, 0);
    ids = Entries(group);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<u32>{100, 101}));
    EXPECT_EQ(GmCtlSkGroupStateOf(group).count, 2u);
    // The last entry of a group takes the group with it.
    FrameSendMsg(list, CTL_SKLIST_REMOVE, 100, 0);
    FrameSendMsg(list, CTL_SKLIST_REMOVE, 101, 0);
    u32 empty = 0;
    FrameSendMsg(list, CTL_SKLIST_IS_EMPTY, 0, reinterpret_cast<uptr>(&empty));
    EXPECT_EQ(empty, 1u);
}

// Builds two groups directly, without a list around them, that differ only in their header text.
// Everything else is the same for both, so the missing header frame and the entry list starting at
// 0 instead of GM_SKGROUP_INDENT can come only from the empty text.
TEST_F(GmCtlSkListTest, AGroupWithoutHeaderTextHasNoHeaderAndNoIndent) {
    const u32 frame = Make(OwnerProc, 0, 0, 0, 0, 300, 400);
    static const char16_t NONE[1] = {0};
    const GmSkListGroupParam bare = {0, NONE, GmSkListCompareNames};
    const GmSkListGroupParam titled = {0, TextMake(3), GmSkListCompareNames};
    const u32 a = FrameCreate(frame, 0, 1, GmCtlSkListGroupProc, reinterpret_cast<uptr>(&bare), nullptr);
    const u32 b = FrameCreate(frame, 0, 2, GmCtlSkListGroupProc, reinterpret_cast<uptr>(&titled), nullptr);
    for (u32 g : {a, b}) {
        const GmSkListEntry e = {100, 0};
        FrameSendMsg(g, CTL_SKGROUP_SET_DISPLAY, 2, 0);
        FrameSendMsg(g, CTL_SKGROUP_ADD, reinterpret_cast<uptr>(&e), 0);
        FrameSendMsg(g, CTL_SKGROUP_SET_EXPANDED, 1, 0);
        const float pos[2] = {0, 0}, size[2] = {300, 100};
        FrameSetRect(g, pos, size);
    }
    // Positions are read after a step, when the groups have laid out their children.
    Step();
    EXPECT_FALSE(FrameGetChild(a, GM_SKGROUP_HEADER));
    EXPECT_TRUE(FrameGetChild(b, GM_SKGROUP_HEADER));
    float pa[2], pb[2];
    FrameGetGeometry(FrameGetChild(a, GM_SKGROUP_LIST), pa, nullptr, nullptr, nullptr);
    FrameGetGeometry(FrameGetChild(b, GM_SKGROUP_LIST), pb, nullptr, nullptr, nullptr);
    EXPECT_EQ(pa[0], 0);
    EXPECT_EQ(pb[0], GM_SKGROUP_INDENT);
}

TEST_F(GmCtlSkListTest, ACollapsedGroupKeepsItsEntriesAndCount) {
    Prefs(3, 2);
    const u32 list = List();
    Add(list, 100);
    Add(list, 101);
    const u32 group = Group(list, 1);
    const u32 entries = FrameGetChild(group, GM_SKGROUP_LIST);
    EXPECT_TRUE(FrameIsVisible(entries));
    // The context's broadcast for this list's agent (none), context key (none) and mode.
    GmSkListStateMsg m = {0, GM_SKLIST_CONTEXT_NONE, 3, 1, GM_SKLIST_COLLAPSED};
    // A list follows such a broadcast only if agent, context key and mode are its own, and then
    // passes the state to the group with that key. Here that is agent 0, no context, mode 3 and
    // group 1.
    FrameBroadcast(GM_UI_SKLIST_STATE, reinterpret_cast<uptr>(&m), 0);
    EXPECT_EQ(GmCtlSkGroupStateOf(group).expanded, 0u);
    EXPECT_FALSE(FrameIsVisible(entries));
    EXPECT_EQ(Entries(group).size(), 2u);
    EXPECT_EQ(GmCtlSkGroupStateOf(group).count, 2u);
    // Starts at 1, the opposite of the expected answer, so a header that doesn't reply fails the
    // check.
    u32 open = 1;
    FrameSendMsg(FrameGetChild(group, GM_SKGROUP_HEADER), CTL_GROUPHEADER_IS_OPEN, 0, reinterpret_cast<uptr>(&open));
    EXPECT_EQ(open, 0u);
    // Another mode's broadcast is not this list's.
    m = {0, GM_SKLIST_CONTEXT_NONE, 4, 1, GM_SKLIST_EXPANDED};
    FrameBroadcast(GM_UI_SKLIST_STATE, reinterpret_cast<uptr>(&m), 0);
    EXPECT_FALSE(FrameIsVisible(entries));
    m.mode = 3;
    FrameBroadcast(GM_UI_SKLIST_STATE, reinterpret_cast<uptr>(&m), 0);
    EXPECT_TRUE(FrameIsVisible(entries));
    EXPECT_EQ(Entries(group).size(), 2u);
}

TEST_F(GmCtlSkListTest, AnUndecodedNameSortsAsEmptyAndReSortsWhenItArrives) {
    Prefs(3, 2);
    const u32 list = List();
    Add(list, 100);  // "Zeal"
    Add(list, 101);  // "Anger"
    Add(list, 102);  // "Mend"
    const u32 group = Group(list, 1);
    // Nothing decoded yet: every name is empty and compares equal.
    auto ids = Entries(group);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<u32>{100, 101, 102}));
    // 0 means that the first entry need not stand after the second, which is also the answer for
    // two empty names.
    EXPECT_EQ(GmSkListCompareNames(FrameGetChild(FrameGetChild(group, GM_SKGROUP_LIST), 100),
                                   FrameGetChild(FrameGetChild(group, GM_SKGROUP_LIST), 101)),
              0u);
    // After this the names are "Zeal", "Anger" and "Mend" for 100, 101 and 102, so the group must
    // sort itself again without being asked: 101, 102, 100.
    Decode();
    EXPECT_EQ(Entries(group), (std::vector<u32>{101, 102, 100}));
    Array<char16_t> name;
    FrameSendMsg(FrameGetChild(FrameGetChild(group, GM_SKGROUP_LIST), 100), CTL_SKENTRY_GET_NAME, 0,
                 reinterpret_cast<uptr>(&name));
    EXPECT_EQ(std::u16string(name.Data()), u"Zeal");
}

TEST_F(GmCtlSkListTest, DetailRowsShowTheTagInsteadOfStatisticsOnlyWhenDimmed) {
    Prefs(3, 2);
    const u32 list = List();
    // Has to be set before the skill is added, because the group is chosen then. In mode 3 the
    // flag sends 106 to group 0, while 100 and 101 go to group 1.
    g_world.skills[106].flags = 0x4;  // elite
    // Flags 3 replace the statistics with the tag; flags 2 on the next entry leave the statistics
    // and show no tag frame. The tag bit alone is thus not enough.
    Add(list, 100, 3);  // dimmed and tagged
    Add(list, 101, 2);  // tagged
    Add(list, 106, 0);
    const u32 tagged = FrameGetChild(FrameGetChild(Group(list, 1), GM_SKGROUP_LIST), 100);
    EXPECT_TRUE(FrameGetChild(tagged, GM_SKENTRY_TAG));
    for (u32 id : {GM_SKENTRY_COST, GM_SKENTRY_ACTIVATION, GM_SKENTRY_RECHARGE, GM_SKENTRY_SPECIAL})
        EXPECT_FALSE(FrameGetChild(tagged, id)) << id;
    const u32 lined = FrameGetChild(FrameGetChild(Group(list, 1), GM_SKGROUP_LIST), 101);
    EXPECT_FALSE(FrameGetChild(lined, GM_SKENTRY_TAG));
    EXPECT_TRUE(FrameGetChild(lined, GM_SKENTRY_COST));
    EXPECT_TRUE(FrameGetChild(lined, GM_SKENTRY_RECHARGE));
    // The elite name line takes the elite colour.
    const u32 elite = FrameGetChild(FrameGetChild(Group(list, 0), GM_SKGROUP_LIST), 106);
    u32 colour = 0;
    FrameSendMsg(FrameGetChild(elite, GM_SKENTRY_NAME), CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&colour));
    EXPECT_EQ(colour, GM_SKENTRY_ELITE_COLOUR);
    // Measures: rows 26 high, icons 84 and 44 square.
    for (auto [mode, w, h] : {std::tuple{2u, 300.0f, 26.0f}, {0u, 84.0f, 84.0f}, {1u, 44.0f, 44.0f}}) {
        // The entries switch display on the message alone. A detail row takes the whole offered
        // width, 300, and fixes only its height at 26; the two icon displays ignore the offer and
        // measure 84 by 84 and 44 by 44.
        Announce(PR_MSG_NUMBER_CHANGED, 18, mode);
        float size[2];
        const float offered[2] = {300, 300};
        FrameCalcSize(size, FrameGetChild(FrameGetChild(Group(list, 1), GM_SKGROUP_LIST), 101), offered);
        EXPECT_EQ(size[0], w) << mode;
        EXPECT_EQ(size[1], h) << mode;
    }
}

TEST_F(GmCtlSkListTest, AGroupHeaderReadsText59833WithTheHeaderAndTheCount) {
    Prefs(3, 2);
    const u32 list = List();
    Add(list, 100);
    const u32 header = FrameGetChild(Group(list, 1), GM_SKGROUP_HEADER);
    // Pushed after the first entry, so the title heard is the one written again for the second,
    // with a count of 2.
    FramePushHandler(header, TellProc, 0);
    Add(list, 101);
    ASSERT_FALSE(g_toldTexts.empty());
    // The header text is copied first, because it is then passed as an argument while another text
    // is being built.
    std::vector<TextWord> head = Words(TextMake(59870));
    EXPECT_EQ(g_toldTexts.back(),
              Words(TextMakeArgs(59833, TEXT_ARG_CODED1, head.data(), TEXT_ARG_NUM1, 2u, TEXT_ARG_END)));
}

// ---- Keys ----

TEST_F(GmCtlSkListTest, GroupingFunctionsGiveTheKeysCategoriesAndHeaders) {
    // One skill edit and what the grouping function of the mode must make of it. The agent matters
    // to the profession mode: with ME, whose professions are 1 and 2, the category tells primary,
    // secondary and other apart.
    struct Case {
        const char* what;
        u32 mode;
        void (*edit)(ConstSkill*);
        u32 agent, key, category;
        std::vector<TextWord> header;
    };
    auto text = [](u32 id) { return Words(TextMake(id)); };
    // Keys carry the value they group by. Costs keep the kind in the upper half: 5 energy is
    // 0x20005, a charge cost of 101 gives 0x10005, and no cost gives 0. Activation counts whole
    // milliseconds, so 0.75 s becomes 750. The recharge 0x7FFFFFFF is its own key with its own
    // header text.
    const Case cases[] = {
        {"attribute", 0, [](ConstSkill*) {}, 0, 3, 0, Words(TextMake(ConstAttribGetName(3)))},
        {"title", 0, [](ConstSkill* s) { s->title = 5; }, 0, 57, 1, Words(TextMake(ConstTitleGet(5)->nameTextId))},
        {"neither", 0, [](ConstSkill* s) { s->attribute = 51; }, 0, 51, 2, text(886)},
        {"campaign 0", 1, [](ConstSkill* s) { s->chapter = 0; }, 0, 0, 0, text(888)},
        {"campaign 5", 1, [](ConstSkill* s) { s->chapter = 5; }, 0, 5, 5, text(ConstChapterGetName(5))},
        {"energy", 2, [](ConstSkill*) {}, 0, 0x20005, 0x20005,
         Words(TextMakeArgs(58916, TEXT_ARG_NUM1, 5u, TEXT_ARG_END))},
        {"adrenaline", 2, [](ConstSkill* s) { s->costIndex = 0; s->chargeCost = 101; }, 0, 0x10005, 0x10005,
         Words(TextMakeArgs(58915, TEXT_ARG_NUM1, 5u, TEXT_ARG_END))},
        {"free", 2, [](ConstSkill* s) { s->costIndex = 0; }, 0, 0, 0, Words(TextMakeArgs(892, TEXT_ARG_NUM1, 0u, TEXT_ARG_END))},
        {"elite", 3, [](ConstSkill* s) { s->flags = 4; }, 0, 0, 0, text(59869)},
        {"common", 3, [](ConstSkill*) {}, 0, 1, 1, text(59870)},
        {"primary", 4, [](ConstSkill*) {}, ME, 1, 1, text(57820)},
        {"secondary", 4, [](ConstSkill* s) { s->profession = 2; }, ME, 2, 2, text(57822)},
        {"other", 4, [](ConstSkill* s) { s->profession = 6; }, ME, 6, 3, text(57819)},
        {"no profession", 4, [](ConstSkill* s) { s->profession = 0; }, ME, 0, 0, text(57818)},
        {"recharge none", 5, [](ConstSkill* s) { s->recharge = 0; }, 0, 0, 0, text(58917)},
        {"recharge special", 5, [](ConstSkill* s) { s->recharge = 0x7FFFFFFF; }, 0, 0x7FFFFFFF, 0x7FFFFFFF, text(58918)},
        {"recharge", 5, [](ConstSkill*) {}, 0, 10, 10, Words(TextMakeArgs(58919, TEXT_ARG_NUM1, 10u, TEXT_ARG_END))},
        {"activation", 7, [](ConstSkill* s) { s->activation = 0.75f; }, 0, 750, 750,
         Words(TextMakeArgs(58921, TEXT_ARG_CODED1, Words(GmSkFormatQuarters(0.75f)).data(), TEXT_ARG_END))},
        {"instant", 7, [](ConstSkill* s) { s->activation = 0; }, 0, 0, 0, text(58920)},
    };
    for (const Case& c : cases) {
        // A fresh skill for each row, so that edits don't add up. The grouping functions work on a
        // record alone and need no list.
        ConstSkill s = Skill(100, 0);
        c.edit(&s);
        GmSkListGroupInfo g = {};
        GmSkListGroupingFor(c.mode)(&s, c.agent, &g);
        EXPECT_EQ(g.key, c.key) << c.what;
        EXPECT_EQ(g.category, c.category) << c.what;
        EXPECT_EQ(Words(g.header), c.header) << c.what;
        EXPECT_EQ(g.compare, GmSkListCompareNames) << c.what;
    }
}

TEST_F(GmCtlSkListTest, TypeKeysCountType16As10AndPutTheComboAndAttackWordIn) {
    struct Case {
        u32 type, flags, combo, weapon, profession, key;
    };
    // The key holds four parts: the combo stage from bit 28, the weapon or attack word from bit
    // 16, the type from bit 8 and a profession at the bottom. Type 14 with combo 2 and weapon 0x12
    // gives 0x20120E0B; type 16, counted as 10, gives 0x40000A0B. In these rows 4 stands for no
    // combo and 11 for no profession; type 22 keeps its profession 7, and type 3 ignores its combo
    // and weapon.
    const Case cases[] = {
        {16, 0, 0, 0, 1, (4u << 28) + (10u << 8) + 11},
        {14, 0, 2, 0x12, 1, (2u << 28) + (0x12u << 16) + (14u << 8) + 11},
        {6, 0x800000, 0, 0, 1, (4u << 28) + (1u << 16) + (6u << 8) + 11},
        {6, 0, 0, 0, 1, (4u << 28) + (6u << 8) + 11},
        {22, 0, 0, 0, 7, (4u << 28) + (22u << 8) + 7},
        {3, 0, 3, 0x40, 7, (4u << 28) + (3u << 8) + 11},
    };
    for (const Case& c : cases) {
        ConstSkill s = Skill(100, 0);
        s.type = c.type;
        s.flags = c.flags;
        s.comboStage = static_cast<u8>(c.combo);
        s.weaponReq = c.weapon;
        s.profession = static_cast<u8>(c.profession);
        GmSkListGroupInfo g = {};
        GmSkListGroupingFor(6)(&s, 0, &g);
        EXPECT_EQ(g.key, c.key) << c.type;
        EXPECT_EQ(g.category, 0u);
        // The header goes by the skill id, not by the edited copy: all rows use id 100, whose
        // record in the world stays as it was, so they share one type name.
        EXPECT_EQ(Words(g.header), Words(GmSkGetTypeName(100)));
    }
}

TEST_F(GmCtlSkListTest, ProfessionsWithoutAnAgentAreNamedGroupsOfCategory4) {
    Prefs(4, 2);
    const u32 list = List();
    g_world.skills[103].profession = 6;
    Add(list, 100);
    Add(list, 103);
    // Without an agent there is no primary or secondary to compare with, so both professions get
    // the same category, 4.
    EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 1)).category, 4u);
    EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 6)).category, 4u);
    ConstSkill s = g_world.skills[103];
    GmSkListGroupInfo g = {};
    GmSkListGroupingFor(4)(&s, 0, &g);
    const auto name = Words(TextMake(ConstCharGetProfessionName(6)));
    EXPECT_EQ(Words(g.header), Words(TextMakeArgs(57821, TEXT_ARG_CODED1, name.data(), TEXT_ARG_END)));
    // With the agent the same skills fall into the agent's primary and "other" groups.
    FrameSendMsg(list, CTL_SKLIST_SET_AGENT, ME, 0);
    EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 1)).category, 1u);
    EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 6)).category, 3u);
    // The agent's professions change: the list regroups.
    g_world.primary = 6;
    // The payload is the agent with its new primary and secondary. The world already answers 6 as
    // primary when this goes out, so the message and a query agree, and professions 6 and 1 trade
    // categories 1 and 3.
    const u32 professions[3] = {ME, 6, 2};
    FrameBroadcast(0x1000004E, reinterpret_cast<uptr>(professions), 0);
    EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 6)).category, 1u);
    EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 1)).category, 3u);
}

TEST_F(GmCtlSkListTest, TheMenusOfferTheirEntriesInMenuOrder) {
    // Set before the list is made, since otherwise there would be no variant menu to open.
    g_world.map = VARIANT_MAP;
    const u32 list = List();
    struct Case {
        u32 child;
        std::vector<u32> values;
    };
    // The expected numbers are the entries' user data, the values a pick stores, and not icons or
    // codes. The grouping menu offers all eight modes, but not in numeric order.
    for (const Case& c : {Case{GM_SKLIST_GROUPING_MENU, {0, 4, 6, 2, 7, 5, 3, 1}},
                          Case{GM_SKLIST_DISPLAY_MENU, {2, 1, 0}}, Case{GM_SKLIST_VARIANT_MENU, {1, 0}}}) {
        const u32 drop = FrameGetChild(FrameGetChild(list, c.child), GM_SKMENU_DROP);
        u32 button = 0;
        FrameSendMsg(drop, CTL_DROPMENU_GET_BUTTON, 0, reinterpret_cast<uptr>(&button));
        FrameNotifyParent(button, CTL_NOTIFY_SECOND, 0, 0);  // the button opens the list
        const u32 open = FrameGetChild(drop, 1);
        ASSERT_TRUE(open) << c.child;
        std::vector<u32> values;
        for (u32 e = FrameGetRelative(open, FRAME_REL_FIRST_CREATED, 0); e;
             e = FrameGetRelative(open, FRAME_REL_NEXT_CREATED, e))
            values.push_back(static_cast<u32>(FrameGetUserData(e)));
        EXPECT_EQ(values, c.values) << c.child;
        FrameNotifyParent(button, CTL_NOTIFY_MAIN, 0, 0);
    }
}

// ---- Codes and picks ----

TEST_F(GmCtlSkListTest, StoredCodesFollowTheConstantTables) {
    struct Case {
        u32 number, value, code;
    };
    for (const Case& c : {Case{17, 3, 7}, {17, 4, 3}, {17, 7, 6}, {17, 0, 0}, {16, 2, 2}, {18, 1, 1}}) {
        // Checked in both directions, since a setting is saved as a code and read back as a
        // number: grouping 3 is stored as 7, and 7 must come back as 3.
        EXPECT_EQ(PrNumberToCode(c.number, c.value), c.code) << c.number << " " << c.value;
        EXPECT_EQ(PrCodeToNumber(c.number, c.code), c.value) << c.number << " " << c.code;
    }
    // A code that matches no pair reads as the first pair's value.
    EXPECT_EQ(PrCodeToNumber(17, 99), 0u);
    EXPECT_EQ(PrCodeToNumber(16, 99), 2u);
    EXPECT_EQ(PrCodeToNumber(18, 99), 2u);
    const void* table = nullptr;
    u32 count = 0;
    GmApiTableForKind(17, &table, &count);
    ASSERT_EQ(count, 8u);
    const u32* pairs = static_cast<const u32*>(table);
    // Flat pairs of number and code. From the fourth pair on they part: 3 is stored as 7, and 4 to
    // 7 move down by one to 3 to 6.
    const u32 expected[16] = {0, 0, 1, 1, 2, 2, 3, 7, 4, 3, 5, 4, 6, 5, 7, 6};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(pairs[i], expected[i]) << i;
}

TEST_F(GmCtlSkListTest, APickInOneListSwitchesEveryOpenList) {
    Prefs(0, 2);
    const u32 a = List(), b = List();
    // Only the menus of list a are touched. The pick is written to the preferences, and the
    // preference module's broadcast is what reaches list b, so both end up with the same grouping,
    // display and menu icons.
    Set([&] {
        FrameNotifyParent(FrameGetChild(a, GM_SKLIST_GROUPING_MENU), GM_SKMENU_NOTIFY_GROUPING, 3, 0);
        FrameNotifyParent(FrameGetChild(a, GM_SKLIST_DISPLAY_MENU), GM_SKMENU_NOTIFY_PICK, 1, 0);
    });
    EXPECT_EQ(PrGetNumber(17), 3u);
    EXPECT_EQ(PrGetNumber(18), 1u);
    for (u32 list : {a, b}) {
        EXPECT_EQ(GmCtlSkListStateOf(list).grouping, 3u);
        EXPECT_EQ(GmCtlSkListStateOf(list).display, 1u);
        GmSkListMenuItem item = {};
        FrameSendMsg(FrameGetChild(list, GM_SKLIST_GROUPING_MENU), CTL_SKMENU_GET_CURRENT, 0, reinterpret_cast<uptr>(&item));
        EXPECT_EQ(item.icon, 2u);
        FrameSendMsg(FrameGetChild(list, GM_SKLIST_DISPLAY_MENU), CTL_SKMENU_GET_CURRENT, 0, reinterpret_cast<uptr>(&item));
        EXPECT_EQ(item.icon, 13u);
    }
    // Lists with entries regroup and redisplay on the broadcast.
    Add(a, 100);
    Add(b, 100);
    // Only the lists are told here; the stored numbers stay 3 and 1. The entries must move from
    // group 1 of the elite mode to group 3, their attribute, and show as detail rows.
    Announce(PR_MSG_NUMBER_CHANGED, 17, 0);
    Announce(PR_MSG_NUMBER_CHANGED, 18, 2);
    for (u32 list : {a, b}) {
        EXPECT_TRUE(Group(list, 3));
        EXPECT_FALSE(Group(list, 1));
        EXPECT_EQ(GmCtlSkGroupStateOf(Group(list, 3)).display, 2u);
    }
}

TEST_F(GmCtlSkListTest, AVariantPickBroadcastsTheSkillPoolSettings) {
    g_world.map = VARIANT_MAP;
    InTask([] {
        // Numbers 34 and 35 become the first two words of the broadcast, flags 73 to 77 the next
        // five, and the picked variant the last. Flag 75 therefore shows up in word 4.
        PrSetNumber(34, 777);
        PrSetNumber(35, 20);
        PrSetFlag(75, 1);
        PrSetFlag(76, 0);
    });
    Watch({GM_UI_SKILL_POOL});
    const u32 list = List();
    // Static because a function of a local struct can't reach the test's automatic variables. The
    // message is copied while it is being handled.
    static GmSkillPoolMsg heard;
    struct Hear {
        static u32 Proc(const FrameMsg* msg, uptr value, uptr out) {
            if (msg->code == GM_UI_SKILL_POOL && value) heard = *reinterpret_cast<const GmSkillPoolMsg*>(value);
            return FrameDefaultProc(msg, value, out);
        }
    };
    const u32 ear = Make(Hear::Proc, 0, 0, 0, 0, 1, 1);
    FrameSubscribe(ear, GM_UI_SKILL_POOL);
    FrameNotifyParent(FrameGetChild(list, GM_SKLIST_VARIANT_MENU), GM_SKMENU_NOTIFY_PICK, 1, 0);
    ASSERT_EQ(g_uiPanelsHeard.size(), 1u);
    u32 expected[8] = {777, 20, 0, 0, 0, 0, 0, 1};
    for (u32 i = 0; i < 5; ++i) expected[2 + i] = static_cast<u32>(PrGetFlag(73 + i));
    // Makes sure the loop above picked up the flag set at the start, so the comparison isn't
    // between zeros only.
    EXPECT_EQ(expected[4], 1u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(heard.words[i], expected[i]) << i;
}

// ---- The list ----

TEST_F(GmCtlSkListTest, TheFirstEntryOfAnEmptyListSelectsItsGroupAndShowsOnTheCard) {
    Prefs(3, 2);
    const u32 list = List();
    Add(list, 101, 2);
    EXPECT_EQ(Selection(list).skill, 101u);
    EXPECT_EQ(GmCtlSkCardStateOf(Card(list)).skill, 101u);
    EXPECT_EQ(GmCtlSkCardStateOf(Card(list)).flags, 2u);
    ASSERT_FALSE(g_owner.empty());
    EXPECT_EQ(g_owner.back().code, GM_SKLIST_NOTIFY_SELECTION);
    EXPECT_EQ(g_owner.back().record.skill, 101u);
    // A later entry does not move the selection.
    Add(list, 102);
    EXPECT_EQ(Selection(list).skill, 101u);
    // Selecting a skill of another group moves it there.
    g_world.skills[103].flags = 4;
    // The skill was marked elite first, so it lands in group 0, apart from 101 and 102. Adding it
    // doesn't select it; the selection moves only with the message that follows.
    Add(list, 103);
    FrameSendMsg(list, CTL_SKLIST_SELECT_SKILL, 103, 0);
    EXPECT_EQ(Selection(list).skill, 103u);
    EXPECT_EQ(GmCtlSkCardStateOf(Card(list)).skill, 103u);
    u32 key = 0;
    CtlSelListGetSelection(GmCtlSkListGroups(list), &key);
    EXPECT_EQ(key, 0u);
}

TEST_F(GmCtlSkListTest, AListTooShortForSixtyUnitsOfViewHidesTheCard) {
    struct Case {
        float height;
        bool card;
    };
    // The card is shown only if the view beneath it still gets its least height. With the card and
    // its gap taken off, 250 leaves enough and 200 doesn't; in the second case the view starts at
    // 0 and takes the card's place.
    for (const Case& c : {Case{600, true}, {250, true}, {200, false}, {100, false}}) {
        const u32 list = List(0, 400, c.height);
        Step();
        EXPECT_EQ(FrameIsVisible(Card(list)), c.card) << c.height;
        float pos[2], size[2];
        FrameGetGeometry(FrameGetChild(list, GM_SKLIST_VIEW), pos, size, nullptr, nullptr);
        EXPECT_EQ(pos[1], c.card ? GM_SKLIST_CARD_HEIGHT + GM_SKLIST_CARD_GAP : 0) << c.height;
        if (c.card) {
            EXPECT_GE(size[1], GM_SKLIST_VIEW_LEAST) << c.height;
        }
        FrameDestroy(list);
    }
    // Style 1024: no card at all.
    const u32 plain = List(GM_SKLIST_STYLE_PLAIN, 400, 600);
    EXPECT_FALSE(Card(plain));
}

TEST_F(GmCtlSkListTest, OffVariantMapsTheGroupingMenuEndsTheRowLeftOfTheDisplayMenu) {
    for (u32 map : {PLAIN_MAP, VARIANT_MAP}) {
        // The map is read when the list is made, so it is set first and each map gets a list of
        // its own.
        g_world.map = map;
        const u32 list = List(0, 400, 600);
        Step();
        const u32 variant = FrameGetChild(list, GM_SKLIST_VARIANT_MENU);
        EXPECT_EQ(variant != 0, map == VARIANT_MAP);
        float display[2], dsize[2], grouping[2], gsize[2];
        FrameGetGeometry(FrameGetChild(list, GM_SKLIST_DISPLAY_MENU), display, dsize, nullptr, nullptr);
        FrameGetGeometry(FrameGetChild(list, GM_SKLIST_GROUPING_MENU), grouping, gsize, nullptr, nullptr);
        // The row is packed from the right edge: display menu against the list's width of 400,
        // then grouping, then the variant menu if there is one. Without it nothing shifts; the row
        // simply ends one menu earlier.
        EXPECT_EQ(display[0] + dsize[0], 400);
        EXPECT_EQ(grouping[0] + gsize[0], display[0]);
        if (variant) {
            float vpos[2], vsize[2];
            FrameGetGeometry(variant, vpos, vsize, nullptr, nullptr);
            EXPECT_EQ(vpos[0] + vsize[0], grouping[0]);
        }
        FrameDestroy(list);
    }
}

TEST_F(GmCtlSkListTest, RegroupKeepsTheSelection) {
    Prefs(3, 2);
    const u32 list = List();
    for (u32 s = 100; s < 106; ++s) Add(list, s);
    // Changed after the entry went in. Mode 3 doesn't look at the recharge, so the entry stays
    // where it is until the switch to mode 5, which puts it alone under key 30 and the other five
    // under key 10.
    g_world.skills[104].recharge = 30;
    FrameSendMsg(list, CTL_SKLIST_SELECT_SKILL, 104, 0);
    Announce(PR_MSG_NUMBER_CHANGED, 17, 5);  // by recharge
    EXPECT_TRUE(Group(list, 10));
    EXPECT_TRUE(Group(list, 30));
    EXPECT_EQ(Selection(list).skill, 104u);
    EXPECT_EQ(GmCtlSkCardStateOf(Card(list)).skill, 104u);
    u32 key = 0;
    CtlSelListGetSelection(GmCtlSkListGroups(list), &key);
    // The selected group has to follow the selected skill, though the group that held it before is
    // gone.
    EXPECT_EQ(key, 30u);
}

TEST_F(GmCtlSkListTest, GroupsSortByCategoryThenByTheGreaterHeaderLater) {
    Prefs(0, 2);
    const u32 list = List();
    // The skill added first has the highest category and must still end up last. Group 57 standing
    // before group 51 shows that the category decides and not the key. The two attribute groups
    // share category 0, and with their headers undecoded their mutual order is left open.
    g_world.skills[101].attribute = 51;  // neither: category 2
    g_world.skills[102].title = 5;       // title: category 1
    g_world.skills[103].attribute = 7;
    Add(list, 101);
    Add(list, 102);
    Add(list, 100);
    Add(list, 103);
    const auto keys = Ids(GmCtlSkListGroups(list));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[2], 57u);
    EXPECT_EQ(keys[3], 51u);
    // Same category: the group whose header compares greater stands later.
    const u32 a = Group(list, 3), b = Group(list, 7);
    // Known strings replace the headers, so the outcome of the text comparison is certain once
    // they are decoded.
    FrameSendMsg(FrameGetChild(a, GM_SKGROUP_HEADER), CTL_GROUPHEADER_SET_TITLE, reinterpret_cast<uptr>(TextMake(3)), 0);
    FrameSendMsg(FrameGetChild(b, GM_SKGROUP_HEADER), CTL_GROUPHEADER_SET_TITLE, reinterpret_cast<uptr>(TextMake(2)), 0);
    Decode();
    // The comparison has two answers only: 1 when the first group belongs after the second, 0
    // otherwise.
    EXPECT_EQ(GmSkListCompareGroups(a, b), 1u);  // "four five" after "Cancel"
    EXPECT_EQ(GmSkListCompareGroups(b, a), 0u);
    EXPECT_EQ(GmSkListCompareGroups(Group(list, 57), a), 1u);
    EXPECT_EQ(GmSkListCompareGroups(a, Group(list, 57)), 0u);
}

TEST_F(GmCtlSkListTest, TheFilterHookRunsOnItsTriggersAndHidesNothing) {
    const u32 list = List();
    Add(list, 100);
    // Checks below count passes from here, since making the list and adding an entry may already
    // have run some.
    const u32 start = GmCtlSkListStateOf(list).filterPasses;
    // The cast widens -3 to a word with every bit set but bit 1. Setting a different word runs a
    // pass; setting the same word again doesn't.
    FrameSendMsg(list, CTL_SKLIST_SET_FILTER, static_cast<uptr>(-3), 0);  // the tome's word: bits 0 and 2..
    EXPECT_EQ(GmCtlSkListStateOf(list).filterPasses, start + 1);
    FrameSendMsg(list, CTL_SKLIST_SET_FILTER, static_cast<uptr>(-3), 0);
    EXPECT_EQ(GmCtlSkListStateOf(list).filterPasses, start + 1);
    Set([] { PrSetFlag(53, 1); });
    EXPECT_EQ(GmCtlSkListStateOf(list).filterPasses, start + 2);
    Set([] { PrSetNumber(16, 1); });  // bit 1 is clear in -3
    EXPECT_EQ(GmCtlSkListStateOf(list).filterPasses, start + 2);
    // Setting 0 differs from -3 and so runs a pass of its own. With no bit set, the flag change
    // after it runs none, which is why the count stops at 3.
    FrameSendMsg(list, CTL_SKLIST_SET_FILTER, 0, 0);  // the capture window's
    Set([] { PrSetFlag(53, 0); });
    EXPECT_EQ(GmCtlSkListStateOf(list).filterPasses, start + 3);
    const u32 entry = FrameGetChild(FrameGetChild(Group(list, 3), GM_SKGROUP_LIST), 100);
    EXPECT_TRUE(FrameIsVisible(entry));
}

// ---- Bad input ----

TEST_F(GmCtlSkListTest, UnknownSkillsExtraCopiesAndAbsentRemovalsAreLoggedAndDropped) {
    Prefs(3, 2);
    const u32 list = List();
    LogCapture log;
    Add(list, 0);
    Add(list, 3000);  // no record in this world
    // Two adds more than a group may hold of one skill. The ninth is refused and logged as copy 9,
    // so the count stays at GM_SKLIST_MAX_COPIES.
    for (u32 i = 0; i < GM_SKLIST_MAX_COPIES + 2; ++i) Add(list, 100);
    FrameSendMsg(list, CTL_SKLIST_REMOVE, 101, 0);
    u32 copies = 0;
    FrameSendMsg(list, CTL_SKLIST_COUNT, 100, reinterpret_cast<uptr>(&copies));
    EXPECT_EQ(copies, GM_SKLIST_MAX_COPIES);
    // The refused ids 0 and 3000 leave no group behind; only the one for skill 100 exists.
    EXPECT_EQ(Ids(GmCtlSkListGroups(list)), (std::vector<u32>{1}));
    const std::u16string all = log.All();
    for (const char16_t* line : {u"2 GmCtlSkList: no skill 0 to add", u"2 GmCtlSkList: no skill 3000 to add",
                                 u"2 GmCtlSkList: copy 9 of skill 100 dropped", u"2 GmCtlSkList: no skill 101 to remove"})
        EXPECT_NE(all.find(line), std::u16string::npos) << std::string(line, line + std::char_traits<char16_t>::length(line));
}

// ---- The card ----

TEST_F(GmCtlSkListTest, TheSameSkillAgainKeepsTheCardAsItIs) {
    const u32 card = Make(GmCtlSkCardProc, 0, 0, 0, 0, 300, 145, m_owner);
    FramePushHandler(FrameGetChild(card, GM_SKCARD_DESC), TellProc, 0);
    FrameSendMsg(card, CTL_SKCARD_SET_SKILL, 100, 0);
    // The count after the first setting is the mark: a repeat must send the description nothing at
    // all, neither the text nor the scroll position, so a reader's place in it is kept.
    const size_t told = g_told.size();
    EXPECT_GT(told, 0u);
    // The scroll position is set after the new text, so that a new description starts from the
    // position the card chooses.
    EXPECT_EQ(g_told.back().first, CTL_VIEW_SET_VPOS);
    FrameSendMsg(card, CTL_SKCARD_SET_SKILL, 100, 0);
    EXPECT_EQ(g_told.size(), told);
}

TEST_F(GmCtlSkListTest, ACardWithoutAnAgentDescribesTheWholeRange) {
    const u32 card = Make(GmCtlSkCardProc, 0, 0, 0, 0, 300, 145, m_owner);
    FramePushHandler(FrameGetChild(card, GM_SKCARD_DESC), TellProc, 0);
    FrameSendMsg(card, CTL_SKCARD_SET_SKILL, 100, 0);
    EXPECT_EQ(g_toldTexts.back(), Words(GmSkDescribeSkill(100)));
    FrameSendMsg(card, CTL_SKCARD_SET_AGENT, ME, 0);
    EXPECT_EQ(g_toldTexts.back(), Words(GmSkDescribeSkillAtRank(100, 9)));
    // The concise preference rewrites it.
    const size_t before = g_toldTexts.size();
    // Only the number of rewrites is checked, not the wording, because the stored flag itself
    // hasn't changed.
    Announce(PR_MSG_FLAG_CHANGED, 50, 1);
    EXPECT_EQ(g_toldTexts.size(), before + 1);
}

TEST_F(GmCtlSkListTest, StatisticLinesFollowTheSkill) {
    struct Case {
        const char* what;
        void (*edit)(ConstSkill*);
        GmSkCardLines lines;
        bool sound;
    };
    // The lines stand for cost, activation, recharge and the special statistic, and 0 means no
    // line. The last field tells whether the record is consistent. Two costs or two special values
    // make it false, yet the lines are still filled: energy wins over adrenaline, and the fixed
    // value over the percentage.
    const Case cases[] = {
        {"plain", [](ConstSkill*) {}, {3, 5, 6, 0}, true},
        {"adrenaline", [](ConstSkill* s) { s->costIndex = 0; s->chargeCost = 50; }, {1, 5, 6, 0}, true},
        {"special recharge", [](ConstSkill* s) { s->recharge = 0x7FFFFFFF; }, {3, 5, 0, 0}, true},
        {"no recharge or activation", [](ConstSkill* s) { s->recharge = 0; s->activation = 0; }, {3, 0, 0, 0}, true},
        {"fixed", [](ConstSkill* s) { s->scale3At0 = 0x20000; }, {3, 5, 6, 7}, true},
        {"percentage", [](ConstSkill* s) { s->extraCost = 10; }, {3, 5, 6, 4}, true},
        {"value", [](ConstSkill* s) { s->icon9Value = 3; s->flags = 1; }, {3, 5, 6, 9}, true},
        {"value unflagged", [](ConstSkill* s) { s->icon9Value = 3; }, {3, 5, 6, 0}, true},
        {"both costs", [](ConstSkill* s) { s->chargeCost = 50; }, {3, 5, 6, 0}, false},
        {"fixed and percentage", [](ConstSkill* s) { s->scale3At0 = 0x20000; s->extraCost = 1; }, {3, 5, 6, 7}, false},
    };
    for (const Case& c : cases) {
        ConstSkill s = Skill(100, 0);
        c.edit(&s);
        GmSkCardLines lines = {};
        EXPECT_EQ(GmCtlSkCardLines(&s, &lines), c.sound) << c.what;
        EXPECT_EQ(lines.cost, c.lines.cost) << c.what;
        EXPECT_EQ(lines.activation, c.lines.activation) << c.what;
        EXPECT_EQ(lines.recharge, c.lines.recharge) << c.what;
        EXPECT_EQ(lines.special, c.lines.special) << c.what;
    }
    g_world.skills[101].recharge = 0x7FFFFFFF;
    const u32 card = Make(GmCtlSkCardProc, 0, 0, 0, 0, 300, 145, m_owner);
    FrameSendMsg(card, CTL_SKCARD_SET_SKILL, 101, 0);
    EXPECT_TRUE(FrameGetChild(card, GM_SKCARD_COST));
    EXPECT_TRUE(FrameGetChild(card, GM_SKCARD_ACTIVATION));
    // A recharge of 0x7FFFFFFF has no line, so the card makes no frame for it, just as for the
    // absent special statistic.
    EXPECT_FALSE(FrameGetChild(card, GM_SKCARD_RECHARGE));
    EXPECT_FALSE(FrameGetChild(card, GM_SKCARD_SPECIAL));
    // The tag line shows with a tag only.
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(card, GM_SKCARD_TAG)));
    FrameSendMsg(card, CTL_SKCARD_SET_FLAGS, 4, 0);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(card, GM_SKCARD_TAG)));
}

TEST_F(GmCtlSkListTest, AParentThatNeverAllowsTheDragKeepsTheCardUndraggable) {
    const u32 card = Make(GmCtlSkCardProc, 0, 0, 0, 0, 300, 145, m_owner);
    FrameSendMsg(card, CTL_SKCARD_SET_SKILL, 100, 0);
    struct Case {
        u32 allow;
        std::vector<u32> codes;
        bool cursor;
    };
    // A press makes the card ask first, code 7. Only when the owner writes a nonzero answer does
    // it go on to announce the drag with code 6 and hang something on the cursor.
    for (const Case& c : {Case{0, {7}, false}, Case{1, {7, 6}, true}}) {
        g_owner.clear();
        // Set before the mouse moves, since the question is asked during the press.
        g_allowDrag = c.allow;
        Move(150, 70);
        Down(150, 70);
        std::vector<u32> codes;
        for (const auto& n : g_owner)
            if (n.code > FRAME_NOTIFY_CLICKED) codes.push_back(n.code);
        EXPECT_EQ(codes, c.codes) << c.allow;
        EXPECT_EQ(FrameGetChild(0, FRAME_CHILD_CURSOR) != 0, c.cursor) << c.allow;
        // Releasing and stepping ends a drag before the next case looks at the cursor.
        Up(150, 70);
        Step();
    }
}

// ---- Menu art ----

TEST_F(GmCtlSkListTest, MenuIconCellsAndDisabledLooks) {
    // The first image cell of each icon; the order of icons is not the order of cells in the art.
    // Disabled looks are shared instead: icons 0 to 2 use cell 11, icons 3 and 4 cell 6.
    const u32 first[GM_SKMENU_ICONS] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
    for (u32 i = 0; i < GM_SKMENU_ICONS; ++i) EXPECT_EQ(GmSkListMenuIconCell(i), first[i]) << i;
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(GmSkListMenuDisabledCell(i), i <= 2 ? 11u : 6u) << i;
    const u32 list = List();
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(GmSkListMenuArtForTest(i)) << i;
    float cell[2];
    FrameImageListGetCellSize(GmSkListMenuArtForTest(2), cell);
    // The art cell is 32 wide while the menu itself measures 23 by 23, so the menu's size must not
    // be taken from its image.
    EXPECT_EQ(cell[0], 32);
    float size[2];
    const float offered[2] = {100, 100};
    FrameCalcSize(size, FrameGetChild(list, GM_SKLIST_GROUPING_MENU), offered);
    EXPECT_EQ(size[0], 23);
    EXPECT_EQ(size[1], 23);
}

// ---- Data ----

TEST_F(GmCtlSkListTest, EveryGeneratedSkillGroupsInEveryModeAndMakesACard) {
    // Drops the test world, so the card looks up the generated skill data that the loop walks
    // through. TearDown doing the same again does no harm.
    GmSkSetWorldForTest(nullptr);
    const u32 card = Make(GmCtlSkCardProc, 0, 0, 0, 0, 300, 145, m_owner);
    u32 skills = 0;
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillFind(id);
        // Ids have gaps; a missing record is skipped and not counted.
        if (!s) continue;
        ++skills;
        EXPECT_LE(s->chapter, 5u) << id;
        GmSkCardLines lines = {};
        // True for each generated record means that none has two costs or two special values at
        // once.
        EXPECT_TRUE(GmCtlSkCardLines(s, &lines)) << id;
        for (u32 mode = 0; mode < GM_SKLIST_GROUPING_MODES; ++mode) {
            GmSkListGroupInfo g = {};
            // The profession mode is asked with an agent and the others without one, so each mode
            // runs with the argument it was tested with above.
            GmSkListGroupingFor(mode)(s, mode == 4 ? ME : 0, &g);
            EXPECT_TRUE(g.header && TextIsValid(g.header)) << id << " " << mode;
        }
        FrameSendMsg(card, CTL_SKCARD_SET_SKILL, id, 0);
        // Headers and descriptions are built in scratch text. Releasing it once per skill keeps
        // over a thousand skills in eight modes from piling up, and nothing from this round may be
        // read after it.
        TextReleaseScratch();
    }
    // Guards against a loop that passes because it found hardly any skills.
    EXPECT_GT(skills, 1000u);
}

}  // namespace gmctl_sklist_test
