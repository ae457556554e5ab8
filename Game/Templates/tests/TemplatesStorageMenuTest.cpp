// The template storage menu in an owner frame, beside a stand-in for the game view that answers
// whether a template window is open and records what the menu broadcasts: the entries by type and
// agent, disabled ones, refreshes of an open list, the choices and the icons' paint values.
#include <set>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Templates/TemplatesSave.h"
#include "Game/Templates/TemplatesStorageMenu.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Game/Templates/tests/TemplatesWindowTestSupport.h"
#include "Ui/Controls/UiCtl.h"

namespace templwin {
namespace {

// The game view's side: the open template windows by kind, the kinds asked about, and the
// broadcasts heard as words.
struct Heard {
    u32 code;
    // What is kept depends on the code: the window kind for a close, type and agent for load and
    // save, the type for manage, and for the code window the agent, the type, the code's length
    // and 1 or 0 for a title.
    std::vector<u32> words;
    bool operator==(const Heard&) const = default;
};
// The frame procedures are plain functions without a fixture to reach, so the view's state is
// global and SetUp has to empty it before each test.
std::set<u32> g_open;
// Kept in the order of asking, since a test compares it with the order of the entries.
std::vector<u32> g_asked;
std::vector<Heard> g_heard;

// Plays the game view for the menu: it answers from g_open and notes what it hears without opening
// anything. A window therefore counts as open only when a test puts its kind into g_open.
u32 ViewProc(const FrameMsg* msg, uptr value, uptr out) {
    // Meaningful only for the messages that carry a record. For the open question and the close,
    // value is the window kind itself, and reading through this pointer would read a bogus
    // address.
    const auto* w = reinterpret_cast<const u32*>(value);
    switch (msg->code) {
        case TEMPLATES_UI_IS_OPEN:
            g_asked.push_back(u32(value));
            // The answer is written only for yes; for no, the asker's variable keeps the value it
            // had before the question.
            if (out && g_open.count(u32(value))) *reinterpret_cast<u32*>(out) = 1;
            return 0;
        case TEMPLATES_UI_CLOSE:
            g_heard.push_back({msg->code, {u32(value)}});
            return 0;
        case TEMPLATES_UI_OPEN_LOAD:
            g_heard.push_back({msg->code, {w[0], w[1]}});
            return 0;
        case TEMPLATES_UI_OPEN_MANAGE:
            g_heard.push_back({msg->code, {w[0]}});
            return 0;
        case TEMPLATES_UI_OPEN_SAVE: {
            const auto* r = reinterpret_cast<const TemplatesSaveRecord*>(value);
            g_heard.push_back({msg->code, {r->type, r->agent}});
            return 0;
        }
        case TEMPLATES_UI_OPEN_CODE: {
            const auto* r = reinterpret_cast<const TemplatesCodeRecord*>(value);
            // The title is reduced to whether there is one, so that an expected record can be
            // written as plain numbers. An empty code without a title gives 0, 0 at the end.
            g_heard.push_back({msg->code, {r->agent, r->type, r->code.Count(), r->title ? 1u : 0u}});
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

std::vector<std::string> g_paints;  // "value word0" of each icon paint request, by frame order

// Notes a paint request and then passes it on, so painting goes on as usual. The message code is
// tested first because value points to a FramePaint only for that message; requests with word0 at
// 0 are left out. Words 5 and 2 are noted as "5 2".
u32 PaintRecorderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT && reinterpret_cast<const FramePaint*>(value)->word0 != 0) {
        const auto* p = reinterpret_cast<const FramePaint*>(value);
        g_paints.push_back(std::to_string(p->word0) + " " + std::to_string(p->word1));
    }
    return FrameDefaultProc(msg, value, out);
}

// One entry of the open list as a test sees it. With the defaulted comparison a whole list can be
// checked at once for ids, order and enabled state.
struct Entry {
    u32 id;
    bool enabled;
    bool operator==(const Entry&) const = default;
};

class TemplatesStorageMenuTest : public TemplatesWindowTest {
protected:
    // The base fixture comes first, since the view is made in a task of the world it sets up. The
    // view has to be subscribed before a menu is opened, or the menu's questions and broadcasts
    // would not reach it.
    void SetUp() override {
        TemplatesWindowTest::SetUp();
        g_open.clear();
        g_asked.clear();
        g_heard.clear();
        g_paints.clear();
        InTask([this] {
            m_view = FrameCreate(0, 0, 0, ViewProc, 0, nullptr);
            // Takes the codes from the close to the code window's opening as one unbroken run of
            // numbers; a message numbered outside it would not be heard.
            for (u32 code = TEMPLATES_UI_CLOSE; code <= TEMPLATES_UI_OPEN_CODE; ++code)
                FrameSubscribe(m_view, code);
        });
    }
    void TearDown() override {
        InTask([this] {
            // The frame may already be gone by now, hence the check. It is removed before the base
            // fixture takes down what it stands on.
            if (FrameIsValid(m_view)) FrameDestroy(m_view);
        });
        TemplatesWindowTest::TearDown();
    }

    // Makes a menu whose list is still closed, so setting the type and the agent fills nothing
    // yet; the first fill comes with Press. The layout pass gives the new frames their places
    // before a test uses them.
    u32 MakeMenu(u32 type, u32 agent) {
        return Read<u32>([&] {
            const u32 menu = FrameCreate(m_owner, 0, 1, TemplatesStorageMenuProc, 0, nullptr);
            const float pos[2] = {20, 300}, size[2] = {24, 24};
            FrameSetRect(menu, pos, size);
            FrameSendMsg(menu, CTL_TEMPLMENU_SET_TYPE, type, 0);
            FrameSendMsg(menu, CTL_TEMPLMENU_SET_AGENT, agent, 0);
            FrameLayoutPass();
            return menu;
        });
    }
    static u32 Drop(u32 menu) { return FrameGetChild(menu, TEMPLMENU_DROP); }
    static u32 Button(u32 menu) { return FrameGetChild(Drop(menu), 0); }
    // Gives 0 while the list is closed, which the tests use to tell whether it is open.
    static u32 OpenList(u32 menu) { return FrameGetChild(Drop(menu), 1); }
    // The player presses the menu's button.
    void Press(u32 menu) {
        InTask([&] { FrameNotifyParent(Button(menu), CTL_NOTIFY_SECOND, 0, 0); });
    }
    static std::vector<u32> EntryFrames(u32 menu) {
        std::vector<u32> out;
        const u32 list = OpenList(menu);
        // Goes through the entries in the order they were created, which is the order the tests
        // expect. A closed list yields no entries, and the check keeps 0 from being used as a
        // parent.
        for (u32 c = list ? FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0) : 0; c;
             c = FrameGetRelative(list, FRAME_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    }
    std::vector<Entry> Entries(u32 menu) {
        return Read<std::vector<Entry>>([&] {
            std::vector<Entry> out;
            // Each entry frame carries its entry id as user data; Choose finds its entry by the
            // same value.
            for (u32 f : EntryFrames(menu)) out.push_back({u32(FrameGetUserData(f)), FrameIsEnabled(f)});
            return out;
        });
    }
    void Choose(u32 menu, u32 id) {
        InTask([&] {
            // The choice closes the list and its entries with it.
            for (u32 f : EntryFrames(menu)) {
                if (FrameGetUserData(f) != id) continue;
                FrameNotifyParent(f, CTL_NOTIFY_MAIN, 0, 0);
                // The loop has to end here: the remaining frames in the copied list are gone with
                // the list. An id that is not in the list sends nothing, and the test then finds
                // no broadcast.
                return;
            }
        });
    }
    // The state's fills counter shows a refresh even when the new entries equal the old ones;
    // tests take it before an action and compare it afterwards.
    TemplatesStorageMenuState MenuState(u32 menu) {
        return Read<TemplatesStorageMenuState>([&] { return TemplatesStorageMenuStateOf(menu); });
    }
    void Broadcast(u32 code, uptr value) {
        InTask([&] { FrameBroadcast(code, value, 0); });
    }

    u32 m_view = 0;
};

constexpr u32 CODE = TEMPLMENU_ENTRY_CODE, LOAD = TEMPLMENU_ENTRY_LOAD, MANAGE = TEMPLMENU_ENTRY_MANAGE,
              SAVE = TEMPLMENU_ENTRY_SAVE;

TEST_F(TemplatesStorageMenuTest, EntriesFollowTheTypeAndTheAgent) {
    struct Case {
        u32 type, agent;
        std::vector<u32> entries;
        std::vector<u32> asked;  // window kinds
    };
    // The view is asked once per entry, in the entries' order. For skills with an agent, load,
    // save, manage and code ask about kinds 3, 6, 4 and 1; for equipment they are 2, 5, 4 and 0.
    // Without an agent, load and save drop out, and without a type only manage is left, even with
    // an agent.
    const Case cases[] = {
        {TEMPLATE_TYPE_NONE, ME, {MANAGE}, {4}},
        {TEMPLATE_TYPE_SKILLS, ME, {LOAD, SAVE, MANAGE, CODE}, {3, 6, 4, 1}},
        {TEMPLATE_TYPE_SKILLS, 0, {MANAGE, CODE}, {4, 1}},
        {TEMPLATE_TYPE_EQUIPMENT, ME, {LOAD, SAVE, MANAGE, CODE}, {2, 5, 4, 0}},
        {TEMPLATE_TYPE_EQUIPMENT, 0, {MANAGE, CODE}, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.agent);
        g_asked.clear();
        const u32 menu = MakeMenu(c.type, c.agent);
        EXPECT_EQ(OpenList(menu), 0u);
        Press(menu);
        std::vector<Entry> expected;
        for (u32 id : c.entries) expected.push_back({id, true});
        EXPECT_EQ(Entries(menu), expected);
        EXPECT_EQ(g_asked, c.asked);
        // TEMPLATE_TYPE_NONE lies past the equipment type and has no templates to load. For the
        // two real types, the templates must be loaded once the list has been opened.
        if (c.type <= TEMPLATE_TYPE_EQUIPMENT) {
            EXPECT_TRUE(Read<bool>([&] { return AcctCliTemplatesLoaded(c.type); }));
        }
        InTask([&] { FrameDestroy(menu); });
    }
}

TEST_F(TemplatesStorageMenuTest, AnOpenManageWindowDisablesItsEntryUntilItsCloseRefreshes) {
    g_open = {TEMPLATE_WINDOW_MANAGE};
    const u32 menu = MakeMenu(TEMPLATE_TYPE_SKILLS, ME);
    Press(menu);
    EXPECT_EQ(Entries(menu), (std::vector<Entry>{{LOAD, true}, {SAVE, true}, {MANAGE, false}, {CODE, true}}));
    const u32 fills = MenuState(menu).fills;
    // Emptied before the broadcast, because the refill asks the view again at that moment.
    // Changing the set alone does not alter the list that is already open.
    g_open.clear();
    Broadcast(TEMPLATES_UI_CLOSE, TEMPLATE_WINDOW_MANAGE);
    EXPECT_EQ(MenuState(menu).fills, fills + 1);
    EXPECT_EQ(Entries(menu), (std::vector<Entry>{{LOAD, true}, {SAVE, true}, {MANAGE, true}, {CODE, true}}));
}

TEST_F(TemplatesStorageMenuTest, TheLoadEntryIsDisabledInACombatInstance) {
    for (u32 instance : {0u, 1u, 2u}) {
        SCOPED_TRACE(instance);
        // Set before the list is opened, since the entries' states are worked out when it is
        // filled. Of the three values only 1 disables load; save, manage and code stay enabled in
        // all of them.
        g_world.instance = instance;
        const u32 menu = MakeMenu(TEMPLATE_TYPE_EQUIPMENT, ME);
        Press(menu);
        EXPECT_EQ(Entries(menu),
                  (std::vector<Entry>{{LOAD, instance != 1}, {SAVE, true}, {MANAGE, true}, {CODE, true}}));
        InTask([&] { FrameDestroy(menu); });
    }
}

TEST_F(TemplatesStorageMenuTest, OnlyTheCodeWindowOfTheMenusTypeDisablesTheCodeEntry) {
    const u32 menu = MakeMenu(TEMPLATE_TYPE_SKILLS, 0);
    g_open = {TEMPLATE_WINDOW_CODE_EQUIPMENT};
    Press(menu);
    EXPECT_EQ(Entries(menu), (std::vector<Entry>{{MANAGE, true}, {CODE, true}}));
    g_open = {TEMPLATE_WINDOW_CODE_SKILLS};
    // The close message serves here just to trigger a refill. The view still answers that this
    // window is open, so the entry ends up disabled: its state comes from the answer, not from the
    // message.
    Broadcast(TEMPLATES_UI_CLOSE, TEMPLATE_WINDOW_CODE_SKILLS);
    EXPECT_EQ(Entries(menu), (std::vector<Entry>{{MANAGE, true}, {CODE, false}}));
}

TEST_F(TemplatesStorageMenuTest, ANewAgentOrTypeRefillsAnOpenList) {
    const u32 menu = MakeMenu(TEMPLATE_TYPE_SKILLS, 0);
    Press(menu);
    EXPECT_EQ(Entries(menu).size(), 2u);
    const u32 fills = MenuState(menu).fills;
    // The menu already has agent 0, so this must not cost a refill; the next message brings a real
    // change and adds exactly one.
    InTask([&] { FrameSendMsg(menu, CTL_TEMPLMENU_SET_AGENT, 0, 0); });
    EXPECT_EQ(MenuState(menu).fills, fills) << "the same agent changes nothing";
    InTask([&] { FrameSendMsg(menu, CTL_TEMPLMENU_SET_AGENT, ME, 0); });
    EXPECT_EQ(MenuState(menu).fills, fills + 1);
    EXPECT_EQ(MenuState(menu).agent, ME);
    EXPECT_EQ(Entries(menu), (std::vector<Entry>{{LOAD, true}, {SAVE, true}, {MANAGE, true}, {CODE, true}}));
    InTask([&] { FrameSendMsg(menu, CTL_TEMPLMENU_SET_TYPE, TEMPLATE_TYPE_NONE, 0); });
    EXPECT_EQ(Entries(menu), (std::vector<Entry>{{MANAGE, true}}));
}

// Which window changes concern a skill menu; a closed list is never filled.
TEST_F(TemplatesStorageMenuTest, WindowChangesRefreshAnOpenListOfTheirType) {
    const u32 menu = MakeMenu(TEMPLATE_TYPE_SKILLS, ME);
    struct Case {
        const char* what;
        u32 code;
        std::vector<u32> words;  // the record; a kind for 0x100001B2
        bool refresh;
    };
    // Kinds 1, 3 and 6 are the skill windows and 0, 2 and 5 the equipment ones. Kind 4, manage, is
    // shared by both types, so its opening refreshes a skill menu even with type 1 in the record.
    const Case cases[] = {
        {"close code skills", TEMPLATES_UI_CLOSE, {1}, true},
        {"close load skills", TEMPLATES_UI_CLOSE, {3}, true},
        {"close save skills", TEMPLATES_UI_CLOSE, {6}, true},
        {"close manage", TEMPLATES_UI_CLOSE, {4}, true},
        {"close code equipment", TEMPLATES_UI_CLOSE, {0}, false},
        {"close load equipment", TEMPLATES_UI_CLOSE, {2}, false},
        {"close save equipment", TEMPLATES_UI_CLOSE, {5}, false},
        {"open load skills", TEMPLATES_UI_OPEN_LOAD, {0, ME}, true},
        {"open load equipment", TEMPLATES_UI_OPEN_LOAD, {1, ME}, false},
        {"open save skills", TEMPLATES_UI_OPEN_SAVE, {0, ME}, true},
        {"open save equipment", TEMPLATES_UI_OPEN_SAVE, {1, ME}, false},
        {"open manage", TEMPLATES_UI_OPEN_MANAGE, {1}, true},
        {"open code skills", TEMPLATES_UI_OPEN_CODE, {ME, 0}, true},
        {"open code equipment", TEMPLATES_UI_OPEN_CODE, {0, 1}, false},
    };
    // The closed pass has to come first: the list is opened once and then stays open through all
    // the cases of the second pass.
    for (bool open : {false, true}) {
        if (open) Press(menu);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const u32 before = MenuState(menu).fills;
            // Made for every case but sent only for the code window, whose words are the agent and
            // then the type. In cases with a single word both ends are that word, which does no
            // harm as the record is not used.
            TemplatesCodeRecord code{c.words[0], c.words.back(), {}, nullptr};
            const uptr value = c.code == TEMPLATES_UI_CLOSE       ? uptr(c.words[0])
                               : c.code == TEMPLATES_UI_OPEN_CODE ? reinterpret_cast<uptr>(&code)
                                                                  : reinterpret_cast<uptr>(c.words.data());
            Broadcast(c.code, value);
            // The count goes up by one only when the list is open and the change concerns skills;
            // in the closed pass it stays the same for every case.
            EXPECT_EQ(MenuState(menu).fills, before + (open && c.refresh ? 1 : 0)) << open;
            // A skill menu has four entries at most, so a larger number would mean that a refill
            // added to the old entries instead of replacing them.
            EXPECT_LE(Entries(menu).size(), 4u);
        }
    }
}

TEST_F(TemplatesStorageMenuTest, ChoosingAnEntryBroadcastsItsWindowsMessage) {
    struct Case {
        u32 type, entry;
        Heard heard;
    };
    // The code window's record comes with the agent first, then the type, an empty code and no
    // title. Load and save are noted as type, then agent. Manage carries the type alone, which is
    // 2 for a menu without a type.
    const Case cases[] = {
        {TEMPLATE_TYPE_SKILLS, CODE, {TEMPLATES_UI_OPEN_CODE, {ME, 0, 0, 0}}},
        {TEMPLATE_TYPE_EQUIPMENT, CODE, {TEMPLATES_UI_OPEN_CODE, {ME, 1, 0, 0}}},
        {TEMPLATE_TYPE_SKILLS, LOAD, {TEMPLATES_UI_OPEN_LOAD, {0, ME}}},
        {TEMPLATE_TYPE_EQUIPMENT, LOAD, {TEMPLATES_UI_OPEN_LOAD, {1, ME}}},
        {TEMPLATE_TYPE_SKILLS, MANAGE, {TEMPLATES_UI_OPEN_MANAGE, {0}}},
        {TEMPLATE_TYPE_NONE, MANAGE, {TEMPLATES_UI_OPEN_MANAGE, {2}}},
        {TEMPLATE_TYPE_EQUIPMENT, SAVE, {TEMPLATES_UI_OPEN_SAVE, {1, ME}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.entry);
        g_heard.clear();
        const u32 menu = MakeMenu(c.type, ME);
        Press(menu);
        Choose(menu, c.entry);
        EXPECT_EQ(OpenList(menu), 0u) << "the list closes";
        // Exactly one message may go out per choice. The test stops here otherwise, since the next
        // check reads the first element.
        ASSERT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(g_heard[0], c.heard);
        InTask([&] { FrameDestroy(menu); });
    }
}

TEST_F(TemplatesStorageMenuTest, TheButtonAndTheEntriesPaintTheirOwnIcons) {
    const u32 menu = MakeMenu(TEMPLATE_TYPE_SKILLS, ME);
    Press(menu);
    for (u32 i = 0; i < 3; ++i) EXPECT_NE(TemplatesStorageMenuArtForTest(i), nullptr) << i;
    InTask([&] {
        FrameLayoutPass();
        float cell[2] = {0, 0};
        FrameImageListGetCellSize(TemplatesStorageMenuArtForTest(TEMPLMENU_ART_ICONS), cell);
        EXPECT_EQ(cell[0], 24);
        FrameImageListGetCellSize(TemplatesStorageMenuArtForTest(TEMPLMENU_ART_HOVER), cell);
        EXPECT_EQ(cell[0], 32);
        // The button goes first and then each entry's icon box, its child 0, in list order. The
        // expected paint values below follow this order.
        std::vector<u32> boxes = {Button(menu)};
        for (u32 entry : EntryFrames(menu)) boxes.push_back(FrameGetChild(entry, 0));
        for (u32 box : boxes) {
            // A failure here leaves only this lambda, not the test, so the check of g_paints at
            // the end still runs and reports too.
            ASSERT_NE(box, 0u);
            float size[2];
            const float offered[2] = {100, 100};
            // Far more room is offered than needed, and the box must still ask for 23 by 23
            // instead of growing to fill it.
            FrameCalcSize(size, box, offered);
            EXPECT_EQ(size[0], 23);
            EXPECT_EQ(size[1], 23);
            // Added just before the forced repaint, so the recorder notes that repaint and not the
            // box's earlier painting.
            FramePushHandler(box, PaintRecorderProc, 0);
            // Painted again as the frame system paints.
            FrameClearContent(box);
            FrContentRepaint(FrameFromId(box));
        }
    });
    // The button: background and icon value 0; the entries (load, save, manage, code) icons 1 to 4
    // only, without backgrounds.
    EXPECT_EQ(g_paints, (std::vector<std::string>{"2 0", "5 0", "5 1", "5 2", "5 3", "5 4"}));
}

}  // namespace
}  // namespace templwin
