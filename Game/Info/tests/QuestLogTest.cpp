// The quest log window end to end: quests, objectives and the map come from the local test peer's game
// server on 127.0.0.1 through the character and mission modules; the requests the window makes are
// read back at the peer.
#include <algorithm>
#include <limits>
#include <tuple>

#include "Game/Info/tests/QuestLogTestSupport.h"

namespace quest_log_test {

using namespace questtest;

// These tests feed numbered server messages into the character and mission modules, open the quest
// log, and compare its frames and outgoing requests with tables or literal rows. A test usually
// delivers its quests and objectives before Open, so that the first selection is made from that
// state, and delivers more afterwards to exercise live updates. Frames are read inside InTask,
// while Settle gives text decoding and layout the passes they need before decoded names or
// rectangles are compared. Sent first syncs with the peer and then returns what was received since
// the test began, so request counts add up across steps and are not reset by reopening the window.
class QuestLogTest : public QuestFixture {};

// Turns a quest id into the child id of its row. The subtraction is on u32 and wraps, so quest 5
// becomes 0x80000005, the value QuestRowId is held to below.
constexpr u32 ROW(u32 id) {
    return id - QUEST_ROW_OFFSET;
}

// With no data the window still builds its frames, but the list has no groups, the selection reads
// as the no-row key, the abandon button is hidden and the detail view has no content frame.
TEST_F(QuestLogTest, NoQuestsAndNoObjectivesShowNothing) {
    const u32 window = Open();
    InTask([&] {
        EXPECT_TRUE(Children(ListOf(window)).empty());
        EXPECT_EQ(Selected(window), QUEST_KEY_NO_ROW);
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(window, QUEST_LOG_ABANDON)));
        EXPECT_EQ(Pane(window), 0u);
        // Labels 4 and 5 and the two views.
        for (u32 id : {QUEST_LOG_LIST_VIEW, QUEST_LOG_LIST_LABEL, QUEST_LOG_DETAIL_LABEL, QUEST_LOG_DETAIL_VIEW})
            EXPECT_TRUE(FrameGetChild(window, id)) << id;
    });
}

// Groups follow rank: map 0, primary 1, second 2, other 3. Inside a group the rows with
// QUEST_FLAG_FIRST lead and the rest sort by shown name, so quest 10 "Charlie" precedes 11 "Alpha"
// and 9 "Bravo". The quests are delivered in a different order, so arrival order alone cannot
// produce the expected list.
TEST_F(QuestLogTest, GroupsComeByRankThenTitleAndRowsByFlagThenName) {
    Quest(5, QUEST_FLAG_MAP_GROUP, QT_GROUP_A, QT_NAME_B);
    Quest(6, QUEST_FLAG_GROUP_1, QT_GROUP_A, QT_NAME_A);
    Quest(7, QUEST_FLAG_GROUP_2, QT_GROUP_B, QT_NAME_C);
    Quest(8, 0, QT_GROUP_B, QT_NAME_A);
    Quest(9, 0, QT_GROUP_A, QT_NAME_B);
    Quest(10, QUEST_FLAG_FIRST, QT_GROUP_A, QT_NAME_C);
    Quest(11, 0, QT_GROUP_A, QT_NAME_A);
    Objective(1, QUEST_OBJECTIVE_BULLET, QT_OBJECTIVE_A);
    Open();
    // Quest 7 (flag 0x40, "Birch") and quest 8 ("Birch", no flag) share one group by the group text's
    // hash: the group goes with the first quest's rank and title.
    const std::vector<Row> expect = {
        {u"Map Brook", ROW(5), u"Bravo"},
        {u"Map Brook", QUEST_OBJECTIVES_ROW, u"Objectives"},
        {u"Primary", ROW(6), u"Alpha"},
        {u"Second Birch", ROW(8), u"Alpha"},
        {u"Second Birch", ROW(7), u"Charlie"},
        {u"Other Ash", ROW(10), u"Charlie"},
        {u"Other Ash", ROW(11), u"Alpha"},
        {u"Other Ash", ROW(9), u"Bravo"},
    };
    EXPECT_EQ(Rows(), expect);
    // The row id is pinned as a number here because ROW computes its value from the same offset
    // constant and would follow a change to it.
    InTask([] { EXPECT_EQ(QuestRowId({QUEST_KEY_QUEST, 5}), 0x80000005u); });
}

// Checks the group id, rank and title worked out for one key, without a window. Quest 21 carries
// both group flags and lands in group 1, so that flag wins over QUEST_FLAG_GROUP_2. Quest 23 shows
// that QUEST_FLAG_FIRST leaves the group at "other"; it matters for row order alone.
TEST_F(QuestLogTest, GroupOfAKeyByTable) {
    Quest(20, QUEST_FLAG_MAP_GROUP, QT_GROUP_A, QT_NAME_A);
    Quest(21, QUEST_FLAG_GROUP_1 | QUEST_FLAG_GROUP_2, QT_GROUP_A, QT_NAME_A);
    Quest(22, QUEST_FLAG_GROUP_2, QT_GROUP_A, QT_NAME_A);
    Quest(23, QUEST_FLAG_FIRST, QT_GROUP_A, QT_NAME_A);
    Quest(24, 0, 0, QT_NAME_A);
    struct Case {
        QuestLogKey key;
        // The fixed groups use ids 0 and 1. A 2 in this column is a marker that makes the check
        // below use the hash instead.
        u32 group;  // 2: the group text's hash
        u32 rank;
        u32 title;
        u32 argument;  // the coded argument's text id; 0 none, 1 an empty literal
    };
    const u32 mapName = ConstMissionGet(QT_MAP)->nameTextId;
    const Case cases[] = {
        {{QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu}, 0, 0, QUEST_TEXT_GROUP_MAP, mapName},
        {{QUEST_KEY_QUEST, 20}, 0, 0, QUEST_TEXT_GROUP_MAP, mapName},
        {{QUEST_KEY_QUEST, 21}, 1, 1, QUEST_TEXT_GROUP_1, 0},
        {{QUEST_KEY_QUEST, 22}, 2, 2, QUEST_TEXT_GROUP_2, QT_GROUP_A},
        {{QUEST_KEY_QUEST, 23}, 2, 3, QUEST_TEXT_GROUP_OTHER, QT_GROUP_A},
        {{QUEST_KEY_QUEST, 24}, 2, 3, QUEST_TEXT_GROUP_OTHER, 1},
    };
    // Coded runs a task of its own to build the string, so it is called before the loop enters
    // InTask.
    const std::u16string groupA = Coded(QT_GROUP_A);
    for (const Case& c : cases) {
        InTask([&] {
            const QuestGroupInfo info = QuestListGroupOf(c.key);
            // Quest 24 has no group text, so its group id is the hash of an empty string; the
            // other hashed cases use the coded form of the group text, not its decoded word.
            const u32 hash = StrHash(c.argument == 1 ? u"" : groupA.c_str());
            EXPECT_EQ(info.groupId, c.group == 2 ? hash : c.group) << c.key.id;
            EXPECT_EQ(info.rank, c.rank) << c.key.id;
            // The expected title is built in the same shape as the real one: the bare text id, the
            // id with an empty literal, or the id with another coded text as its argument.
            const TextWord* expect = c.argument == 0   ? TextMake(c.title)
                                     : c.argument == 1 ? TextMakeArgs(c.title, TEXT_ARG_STR1, u"", TEXT_ARG_END)
                                                       : TextMakeArgs(c.title, TEXT_ARG_CODED1, TextMake(c.argument), TEXT_ARG_END);
            // Both sides become strings so that the coded words are compared and not the two
            // pointers.
            EXPECT_EQ(std::u16string(info.title), std::u16string(expect)) << c.key.id;
        });
    }
}

// Quests 30 and 31 share the hash of one group text, and 32 has another, which gives two groups.
// Message 82 removes a quest: after 30 goes, 31 still holds the group, and after 31 goes the group
// frame must be gone as well.
TEST_F(QuestLogTest, TwoQuestsOfOneGroupTextShareAGroupThatGoesWithTheLast) {
    Quest(30, 0, QT_GROUP_A, QT_NAME_A);
    Quest(31, 0, QT_GROUP_A, QT_NAME_B);
    Quest(32, 0, QT_GROUP_B, QT_NAME_C);
    const u32 window = Open();
    InTask([&] { EXPECT_EQ(Children(ListOf(window)).size(), 2u); });
    Deliver({82, 30});
    InTask([&] { EXPECT_EQ(Children(ListOf(window)).size(), 2u); });
    Deliver({82, 31});
    Settle();
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"Other Birch", ROW(32), u"Charlie"}}));
}

// An active quest is selected on opening if it has a marker. Without a marker the objectives row
// takes precedence if there is one, and the quest is the fallback. Choosing the objectives row
// also sends one request 20.
TEST_F(QuestLogTest, FirstSelectionByTable) {
    struct Case {
        const char* name;
        bool active, placed, objectives;
        QuestLogKey selected;
        u32 clears;  // requests 20 sent
    };
    const QuestLogKey quest = {QUEST_KEY_QUEST, 40}, objectives = {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu};
    const Case cases[] = {
        {"active with a marker", true, true, true, quest, 0},
        {"active without a marker, objectives", true, false, true, objectives, 1},
        {"active without a marker, no objectives", true, false, false, quest, 0},
        {"no active quest, objectives", false, false, true, objectives, 1},
        {"nothing", false, false, false, QUEST_KEY_NO_ROW, 0},
    };
    u32 objectiveId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the active quest left by the previous case; in the first round there is none to
        // remove.
        Deliver({82, 40});
        // Its row is in the list in every case, so the "nothing" case proves that an inactive
        // quest is not selected just because its row is there.
        Quest(41, 0, QT_GROUP_A, QT_NAME_B);  // never the active one
        if (c.active) ActiveQuest(40, 0, QT_GROUP_A, QT_NAME_A, c.placed);
        if (c.objectives) Objective(objectiveId++, 0, QT_OBJECTIVE_A);
        // Requests from earlier cases are still in the peer's list, so the count is taken before
        // opening and the case checks the difference.
        const size_t clears = Sent(20, 0).size();
        const u32 window = Open();
        InTask([&] {
            EXPECT_EQ(Selected(window), c.selected);
            EXPECT_EQ(PaneKey(window), c.selected);
        });
        EXPECT_EQ(Sent(20, 0).size(), clears + c.clears);
        Close();
        // The objectives stay with the character; the next case that wants none starts without them.
        if (c.objectives) Deliver({172});
    }
}

// The button's state depends on the selected row, its flags and the instance type. Rows of the map
// group and the objectives row hide it. A quest flagged as not to be abandoned, or a plain one in
// combat, keeps it visible but disabled, with a tooltip that gives the reason.
TEST_F(QuestLogTest, AbandonButtonByTable) {
    struct Case {
        const char* name;
        u32 flags;
        u32 instance;
        bool objectives;
        bool shown, enabled;
        u32 tip;
    };
    const Case cases[] = {
        {"map group", QUEST_FLAG_MAP_GROUP, QT_OUTPOST, false, false, false, 0},
        {"not to abandon", QUEST_FLAG_NO_ABANDON, QT_OUTPOST, false, true, false, QUEST_TEXT_CANNOT_ABANDON},
        {"plain in an outpost", 0, QT_OUTPOST, false, true, true, 0},
        {"plain in combat", 0, QT_COMBAT, false, true, false, QUEST_TEXT_NOT_IN_COMBAT},
        {"objectives row", 0, QT_OUTPOST, true, false, false, 0},
    };
    u32 id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnterMap(QT_MAP, c.instance);
        // Each case needs its row selected when the window opens. A placed active quest is
        // selected, and with no active quest the objectives row is.
        if (c.objectives) Objective(id, 0, QT_OBJECTIVE_A);
        else ActiveQuest(id, c.flags, QT_GROUP_A, QT_NAME_A, true);
        const u32 window = Open();
        InTask([&] {
            const u32 button = FrameGetChild(window, QUEST_LOG_ABANDON);
            EXPECT_EQ(FrameIsVisible(button), c.shown);
            // Whether a hidden button is enabled is left unchecked, since the table's value means
            // nothing there.
            if (c.shown) {
                EXPECT_EQ(FrameIsEnabled(button), c.enabled);
            }
            EXPECT_EQ(FrameHasTooltip(button), c.tip != 0);
            if (c.tip) {
                EXPECT_EQ(TipOf(button).id, c.tip);
                const FrameTooltip* t = FrameFromId(button)->input.tooltip;
                EXPECT_EQ(t->anchor, 4u);
                EXPECT_EQ(t->placement, 2u);
            }
        });
        Close();
        // In the objectives case the id belongs to an objective and no quest has it; message 172
        // on the next line does the clearing there.
        Deliver({82, id});
        Deliver({172});  // the objectives go with the map
        ++id;
    }
}

// Confirming only sends request 18 with the quest id. The quest stays in the log until the
// server's message 82 removes it, which is why the button can be pressed a second time here.
TEST_F(QuestLogTest, TheConfirmedAbandonSendsEighteenAndTheRemovalClosesTheDialog) {
    ActiveQuest(60, 0, QT_GROUP_A, QT_NAME_A, true);
    const u32 window = Open();
    u32 dialog = 0;
    // Presses the button and reads the dialog's id in the same task. Settle stays outside because
    // it starts tasks itself.
    const auto ask = [&] {
        InTask([&] {
            FrameSendMsg(FrameGetChild(window, QUEST_LOG_ABANDON), CTL_BTN_ACTIVATE, 0, 0);
            dialog = FrameGetChild(window, QUEST_LOG_CONFIRM);
        });
        Settle();
    };
    ask();
    ASSERT_TRUE(dialog);
    InTask([&] {
        // Comparing with the whole mask requires each of its style bits to be set, where a plain
        // truth test would pass on one.
        EXPECT_TRUE(FrameTestStyle(dialog, QUEST_CONFIRM_STYLE) == QUEST_CONFIRM_STYLE);
        EXPECT_TRUE(FrameHasHandler(dialog, QuestAbandonDlgProc));
        // Starts as the no-row key, so a dialog that left the message unanswered would fail the
        // comparison.
        QuestLogKey held = QUEST_KEY_NO_ROW;
        FrameSendMsg(dialog, QUEST_CONFIRM_GET_KEY, 0, reinterpret_cast<uptr>(&held));
        EXPECT_EQ(held, (QuestLogKey{QUEST_KEY_QUEST, 60}));
        // The button of text 23 (the dialog's OK button, child 5) answers with notification 10.
        FrameSendMsg(FrameGetChild(dialog, 5), CTL_BTN_ACTIVATE, 0, 0);
    });
    Settle();
    EXPECT_EQ(Sent(18, 1), (std::vector<QtWords>{{60}}));
    InTask([&] { EXPECT_FALSE(FrameGetChild(window, QUEST_LOG_CONFIRM)); });

    // Asked again, then the server removes the quest: the dialog goes with it.
    ask();
    ASSERT_TRUE(dialog);
    Deliver({82, 60});
    InTask([&] {
        EXPECT_FALSE(FrameIsValid(dialog));
        EXPECT_TRUE(Children(ListOf(window)).empty());
        EXPECT_EQ(Pane(window), 0u);
    });
    // Still the one request from the first confirmation: closing the dialog because the quest is
    // gone must not count as a confirmation.
    EXPECT_EQ(Sent(18, 1).size(), 1u);
}

// The window opens in an outpost and the instance changes afterwards, so the button was set up as
// usable. The click has to check the instance type itself: no dialog appears, request 18 is not
// sent, and a log line gives the reason.
TEST_F(QuestLogTest, AnAbandonClickOutsideAnOutpostSendsNothing) {
    ActiveQuest(61, 0, QT_GROUP_A, QT_NAME_A, true);
    const u32 window = Open();
    EnterMap(QT_MAP, QT_COMBAT);  // the button still shows what it was set to
    InTask([&] {
        FrameSendMsg(FrameGetChild(window, QUEST_LOG_ABANDON), CTL_BTN_ACTIVATE, 0, 0);
        EXPECT_FALSE(FrameGetChild(window, QUEST_LOG_CONFIRM));
    });
    EXPECT_TRUE(Sent(18, 1).empty());
    // The listener stores each line as its level, a colon and the text, so the leading 1 is the
    // log level.
    EXPECT_TRUE(Logged("1:QuestLog: abandoning is for outposts and towns"));
}

// Picking a quest row that is not the active quest sends request 22 with its id, and picking the
// objectives row sends request 20. Opening on the quest that is already active sends neither.
TEST_F(QuestLogTest, SelectingRowsSendsTheActiveQuestRequests) {
    ActiveQuest(70, 0, QT_GROUP_A, QT_NAME_A, true);
    Quest(71, 0, QT_GROUP_A, QT_NAME_B);
    Objective(1, 0, QT_OBJECTIVE_A);
    const u32 window = Open();
    EXPECT_TRUE(Sent(20, 0).empty());
    EXPECT_TRUE(Sent(22, 1).empty());
    Press(RowOf(ROW(71)));
    EXPECT_EQ(Sent(22, 1), (std::vector<QtWords>{{71}}));
    InTask([&] {
        EXPECT_EQ(Selected(window), (QuestLogKey{QUEST_KEY_QUEST, 71}));
        EXPECT_EQ(PaneKey(window), (QuestLogKey{QUEST_KEY_QUEST, 71}));
    });
    // The server keeps 70 active: its row is selected in the list and the pane, and as the active
    // quest it sends nothing.
    Deliver({83, 70, 0, 0, 0, QT_MAP});
    Settle();
    InTask([&] {
        EXPECT_EQ(Selected(window), (QuestLogKey{QUEST_KEY_QUEST, 70}));
        EXPECT_EQ(PaneKey(window), (QuestLogKey{QUEST_KEY_QUEST, 70}));
    });
    // Still one request: the selection change caused by the server's message must not be echoed
    // back to it.
    EXPECT_EQ(Sent(22, 1).size(), 1u);
    Press(RowOf(QUEST_OBJECTIVES_ROW));
    EXPECT_EQ(Sent(20, 0).size(), 1u);
    InTask([&] { EXPECT_EQ(PaneKey(window), (QuestLogKey{QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu})); });
    Press(RowOf(ROW(71)));
    // Quest 71 is asked for again because the server still has 70 as the active quest; the earlier
    // press did not make 71 active on the client.
    EXPECT_EQ(Sent(22, 1), (std::vector<QtWords>{{71}, {71}}));
    EXPECT_EQ(Sent(20, 0).size(), 1u);
}

// The open state is kept by group title and not by window, so it outlives Close. The map group's
// title contains the map name, which gives "Map Brook" and "Map Ford" separate states.
TEST_F(QuestLogTest, ACollapsedGroupStaysCollapsedAndAnotherMapsGroupKeepsItsOwnState) {
    Quest(80, QUEST_FLAG_MAP_GROUP, QT_GROUP_A, QT_NAME_A);
    Quest(81, 0, QT_GROUP_B, QT_NAME_B);
    const u32 window = Open();
    // Reports one flag per group in list order, taken from the visibility of the frame that holds
    // its rows; the map group comes first because its rank is 0.
    const auto rowsShown = [&] {
        std::vector<bool> out;
        InTask([&] {
            for (u32 g : Children(ListOf(window))) out.push_back(FrameIsVisible(FrameGetChild(g, QUEST_GROUP_ROWS)));
        });
        return out;
    };
    EXPECT_EQ(rowsShown(), (std::vector<bool>{true, true}));
    InTask([&] {
        const u32 header = FrameGetChild(Children(ListOf(window))[0], QUEST_GROUP_HEADER);
        // The header's expand button closes the group.
        FrameSendMsg(FrameGetChild(header, 0), CTL_BTN_ACTIVATE, 0, 0);
    });
    Settle();
    EXPECT_EQ(rowsShown(), (std::vector<bool>{false, true}));
    Close();
    Open();
    EXPECT_EQ(rowsShown(), (std::vector<bool>{false, true}));
    Close();
    // On another map the map group has another title, and its own state.
    EnterMap(QT_OTHER_MAP, QT_OUTPOST);
    Open();
    EXPECT_EQ(rowsShown(), (std::vector<bool>{true, true}));
    EXPECT_EQ(Rows()[0].group, u"Map Ford");
}

// A pane whose quest has no details sends request 19 once when it is created, then fills when
// message 76 brings them. Details are kept for quests that are not on show too, so the later pane
// for quest 90 fills at once without asking.
TEST_F(QuestLogTest, AQuestWithoutDetailsAsksOnceAndFillsWhenTheyCome) {
    Quest(90, 0, QT_GROUP_A, QT_NAME_A, QT_LOCATION, QT_MAP);
    ActiveQuest(91, 0, QT_GROUP_A, QT_NAME_B, true);
    const u32 window = Open();
    EXPECT_EQ(Sent(19, 1), (std::vector<QtWords>{{91}}));
    InTask([&] {
        const u32 pane = Pane(window);
        EXPECT_TRUE(Children(FrameGetChild(pane, QUEST_PANE_TASKS)).empty());
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(pane, QUEST_PANE_LOCATION)));
    });
    // Another quest's details change nothing; the same pane asks no second time.
    Details(90, QT_DESCRIPTION, QT_TASKS);
    EXPECT_EQ(Sent(19, 1).size(), 1u);
    Press(RowOf(ROW(90)));  // a pane for quest 90, whose details are here
    EXPECT_EQ(Sent(19, 1).size(), 1u);
    InTask([&] {
        const u32 pane = Pane(window);
        const u32 location = FrameGetChild(pane, QUEST_PANE_LOCATION);
        EXPECT_TRUE(FrameIsVisible(location));
        Array<char16_t> text{64};
        CtlTextGetText(location, &text);
        const clitest::Decoded d = clitest::DecodeCoded(text.Data());
        EXPECT_EQ(d.id, QUEST_TEXT_LOCATION_BOTH);
        // The decoded id alone would not show swapped arguments, so the whole coded string is
        // compared: the location comes first and the map name second.
        EXPECT_EQ(std::u16string(text.Data()),
                  std::u16string(TextMakeArgs(QUEST_TEXT_LOCATION_BOTH, TEXT_ARG_CODED1, TextMake(QT_LOCATION),
                                              TEXT_ARG_CODED2, TextMake(ConstMissionGet(QT_MAP)->nameTextId),
                                              TEXT_ARG_END)));
    });
    // The location line can be read as a coded string straight away, but the task lines are cut
    // from decoded text and need these passes first.
    Settle();
    InTask([&] {
        std::vector<std::pair<std::u16string, u32>> lines;
        for (u32 line : Children(FrameGetChild(Pane(window), QUEST_PANE_TASKS))) {
            QuestTaskState s;
            QuestTaskGetState(line, &s);
            Array<char16_t> literal{64};
            lines.push_back({std::u16string(s.text.Data()), s.done});
        }
        // Stops here on a wrong count, since the checks below index both lines.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].first, std::u16string(TextMakeArgs(QUEST_TEXT_LITERAL, TEXT_ARG_STR1, u"Go north", TEXT_ARG_END)));
        EXPECT_EQ(lines[0].second, 0u);
        EXPECT_EQ(lines[1].first, std::u16string(TextMakeArgs(QUEST_TEXT_LITERAL, TEXT_ARG_STR1, u"Find the well", TEXT_ARG_END)));
        EXPECT_EQ(lines[1].second, 1u);
    });
    // Back to quest 91: a new pane asks again, and fills when its details arrive.
    Press(RowOf(ROW(91)));
    // The details of 91 have still not come, and the request belongs to the pane, so the new pane
    // sends its own.
    EXPECT_EQ(Sent(19, 1).size(), 2u);
    // Zero ids become empty strings, so the message arrives without a description. The pane then
    // shows the placeholder text and logs a level-2 line.
    Details(91, 0, 0);
    Settle();
    EXPECT_TRUE(Logged("2:No description text found for challenge 91"));
    InTask([&] {
        Array<char16_t> source{64};
        CtlTextMlGetSourceText(FrameGetChild(Pane(window), QUEST_PANE_DESCRIPTION), &source);
        EXPECT_EQ(std::u16string(source.Data()), std::u16string(TextMake(QUEST_TEXT_NO_DESCRIPTION)));
        // Neither location nor map: no line.
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(Pane(window), QUEST_PANE_LOCATION)));
    });
}

// A location alone and a map alone share one text with a single argument, while both together use
// the two-argument text. A map id outside the table counts as no map, so without a location the
// label stays hidden.
TEST_F(QuestLogTest, TheLocationLineByTable) {
    struct Case {
        const char* name;
        u32 location;
        u32 map;
        u32 text;  // 0: no line
    };
    const Case cases[] = {
        {"both", QT_LOCATION, QT_MAP, QUEST_TEXT_LOCATION_BOTH},
        {"location only", QT_LOCATION, QUEST_NO_MAP, QUEST_TEXT_LOCATION_ONE},
        {"map only", 0, QT_MAP, QUEST_TEXT_LOCATION_ONE},
        {"neither", 0, QUEST_NO_MAP, 0},
        {"a map past the table", 0, 900, 0},
    };
    u32 id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quest(id, 0, QT_GROUP_A, QT_NAME_A, c.location, c.map);
        Details(id, QT_DESCRIPTION, 0);
        InTask([&] {
            const QuestLogKey key = {QUEST_KEY_QUEST, id};
            // The pane is created directly, without the window or its list. The details were
            // delivered beforehand, so it fills during creation, and the check after the loop
            // confirms that no request 19 went out.
            const u32 pane = FrameCreate(0, 0, 500 + id, QuestChallengeDetailProc, reinterpret_cast<uptr>(&key), nullptr);
            const u32 label = FrameGetChild(pane, QUEST_PANE_LOCATION);
            EXPECT_EQ(FrameIsVisible(label), c.text != 0);
            if (c.text) {
                Array<char16_t> text{64};
                CtlTextGetText(label, &text);
                EXPECT_EQ(clitest::DecodeCoded(text.Data()).id, c.text);
            }
            FrameDestroy(pane);
        });
        ++id;
    }
    EXPECT_TRUE(Sent(19, 1).empty());
}

// Rows sort by the text they show, not by the quest's plain name. The marked text puts "Z " in
// front, so quest 110 goes from "Alpha", ahead of "Bravo", to "Z Alpha", behind it.
TEST_F(QuestLogTest, AMarkedNameReTextsTheRowAndItsGroupSortsItAgain) {
    Quest(110, 0, QT_GROUP_A, QT_NAME_A);
    Quest(111, 0, QT_GROUP_A, QT_NAME_B);
    Open();
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"Other Ash", ROW(110), u"Alpha"}, {u"Other Ash", ROW(111), u"Bravo"}}));
    // 77 sets flag 0x02: "Z Alpha" now sorts last.
    Deliver({77, 110, 0, 0, 0, QT_MAP});
    Settle();
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"Other Ash", ROW(111), u"Bravo"}, {u"Other Ash", ROW(110), u"Z Alpha"}}));
}

// Message 188 adds an objective, 189 marks one as done and 190 replaces its text. Lines are
// ordered by objective id and not by arrival: 2 is delivered first but shown after 1. The bullet
// follows the objective's flag and stays as it was when the line turns done.
TEST_F(QuestLogTest, TheObjectivesPaneFollowsTheObjectiveMessages) {
    Objective(2, QUEST_OBJECTIVE_BULLET, QT_OBJECTIVE_A);
    Objective(1, 0, QT_OBJECTIVE_B);
    const u32 window = Open();
    const auto lines = [&] {
        std::vector<std::tuple<u32, bool, u32, u32>> out;  // id, bullet, done, colour
        InTask([&] {
            // Here the view's content is the list itself, whereas ListOf has to go one child
            // deeper for the quest list.
            const u32 list = CtlViewGetContent(FrameGetChild(Pane(window), QUEST_OBJECTIVES_VIEW));
            for (u32 line : Children(list)) {
                QuestTaskState s;
                QuestTaskGetState(line, &s);
                out.push_back({FrameGetChildId(line), FrameGetChild(line, QUEST_TASK_BULLET) != 0, s.done, s.color});
            }
        });
        return out;
    };
    using L = std::tuple<u32, bool, u32, u32>;
    EXPECT_EQ(lines(), (std::vector<L>{{1, false, 0, QUEST_COLOR_NORMAL}, {2, true, 0, QUEST_COLOR_NORMAL}}));
    Objective(3, QUEST_OBJECTIVE_BULLET | QUEST_OBJECTIVE_DONE, QT_OBJECTIVE_A);
    Deliver({189, 1});
    EXPECT_EQ(lines(), (std::vector<L>{{1, false, 1, QUEST_COLOR_DONE}, {2, true, 0, QUEST_COLOR_NORMAL},
                                       {3, true, 1, QUEST_COLOR_DONE}}));
    const std::u16string b = Coded(QT_OBJECTIVE_B);
    Deliver({190, 2, uptr(b.c_str())});
    InTask([&] {
        const u32 list = CtlViewGetContent(FrameGetChild(Pane(window), QUEST_OBJECTIVES_VIEW));
        QuestTaskState s;
        // The objective id is also the line's child id, so 2 finds the line that message 190
        // changed. The state holds the coded string, so no decoding is needed before the
        // comparison.
        QuestTaskGetState(FrameGetChild(list, 2), &s);
        EXPECT_EQ(std::u16string(s.text.Data()), b);
    });
}

// The window opens empty, so the first objective has to create the group and row, select it and
// put up its pane without a reopen.
TEST_F(QuestLogTest, AnObjectiveArrivingWithNothingSelectedAddsAndSelectsTheRow) {
    const u32 window = Open();
    Objective(4, 0, QT_OBJECTIVE_A);
    Settle();
    InTask([&] {
        EXPECT_EQ(Selected(window), (QuestLogKey{QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu}));
        EXPECT_EQ(PaneKey(window), (QuestLogKey{QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu}));
    });
}

// Vertical positions grow upwards, so heights are top minus bottom. The list takes 40% of the room
// under the first label: with 500 left it would be 200 high.
TEST_F(QuestLogTest, LayoutSplitsTheBoxBetweenListAndPane) {
    ActiveQuest(120, 0, QT_GROUP_A, QT_NAME_A, true);
    const u32 window = Open(400, 600);
    InTask([&] {
        const FrameRect label4 = FrameGetFrameRect(FrameGetChild(window, QUEST_LOG_LIST_LABEL));
        const FrameRect list = FrameGetFrameRect(FrameGetChild(window, QUEST_LOG_LIST_VIEW));
        const FrameRect button = FrameGetFrameRect(FrameGetChild(window, QUEST_LOG_ABANDON));
        const FrameRect label5 = FrameGetFrameRect(FrameGetChild(window, QUEST_LOG_DETAIL_LABEL));
        const FrameRect pane = FrameGetFrameRect(FrameGetChild(window, QUEST_LOG_DETAIL_VIEW));
        const FrameRect content = FrameGetContentRect(window);
        const float under4 = label4.bottom - 4 - content.bottom;
        EXPECT_FLOAT_EQ(list.top, label4.bottom - 4);
        EXPECT_NEAR(list.top - list.bottom, 0.4f * under4, 0.5f);
        EXPECT_FLOAT_EQ(list.left, content.left + 2);
        EXPECT_FLOAT_EQ(list.right, content.right - 2);
        EXPECT_GE(button.right - button.left, 100.0f);
        EXPECT_FLOAT_EQ(button.right, content.right);
        EXPECT_FLOAT_EQ(button.top, list.bottom - 4);
        EXPECT_FLOAT_EQ(label5.left, content.left);
        // The button and the second label share a strip, and the taller one sets where the pane
        // starts. With the list's bottom at 300 and a strip 20 high, the pane's top is 300 - 4 -
        // 20 - 5 = 271.
        const float taller = std::max(button.top - button.bottom, label5.top - label5.bottom);
        EXPECT_FLOAT_EQ(pane.top, list.bottom - 4 - taller - 5);
        EXPECT_FLOAT_EQ(pane.bottom, content.bottom);
        EXPECT_FLOAT_EQ(pane.left, content.left);
    });
    // A small window still gives the list 80.
    Close();
    // At a height of 150 the 40% share is at most 60, so the minimum of 80 decides the list's
    // height.
    Open(400, 150);
    InTask([&] {
        const FrameRect list = FrameGetFrameRect(FrameGetChild(m_window, QUEST_LOG_LIST_VIEW));
        EXPECT_GE(list.top - list.bottom, 80.0f);
    });
}

// Quest ids with the top bit set wrap to low row ids, 0x80000000 to 0 for instance, and get no
// row. The log line names that id in decimal, 2147483648.
TEST_F(QuestLogTest, ServerIdsAndMapsOutsideTheRulesAreHandledSafely) {
    // A quest id whose row id would take the objectives row's: no row, a level-2 line.
    Quest(0x80000000u, 0, QT_GROUP_A, QT_NAME_A);
    Quest(0xFFFFFFFFu, 0, QT_GROUP_A, QT_NAME_A);
    const u32 window = Open();
    InTask([&] { EXPECT_TRUE(Children(ListOf(window)).empty()); });
    EXPECT_TRUE(Logged("2:QuestList: quest id 2147483648 has no row id"));
    // Arriving while open: still no row, and nothing selected.
    ActiveQuest(0x80000001u, 0, QT_GROUP_A, QT_NAME_A, true);
    // Being named the active quest does not help: with no row to select, the selection stays at
    // the no-row key.
    Deliver({83, 0x80000001u, 0, 0, 0, QT_MAP});
    InTask([&] {
        EXPECT_TRUE(Children(ListOf(window)).empty());
        EXPECT_EQ(Selected(window), QUEST_KEY_NO_ROW);
    });
    // A map past the table names no map (the mission module keeps the map ids it accepts below 877).
    InTask([] {
        EXPECT_EQ(std::u16string(QuestMapName(QUEST_NO_MAP)), u"");
        EXPECT_EQ(std::u16string(QuestMapName(5000)), u"");
    });
    // A fill that still fails after the details message (the quest left meanwhile) is ignored.
    Quest(130, 0, QT_GROUP_A, QT_NAME_A);
    Press(RowOf(ROW(130)));
    // Takes the quest away before a pane is built for it, so the fill fails at creation and again
    // when the details message is broadcast. The pane must survive both.
    Deliver({82, 130});
    InTask([&] {
        const QuestLogKey key = {QUEST_KEY_QUEST, 130};
        const u32 pane = FrameCreate(0, 0, 600, QuestChallengeDetailProc, reinterpret_cast<uptr>(&key), nullptr);
        const CharCliQuestMsg m = {130, 0, 0, 0, 0, 0, 0};
        FrameBroadcast(UI_MSG_QUEST_DETAILS, reinterpret_cast<uptr>(&m), 0);
        EXPECT_TRUE(FrameIsValid(pane));
        FrameDestroy(pane);
    });
    EXPECT_TRUE(Logged("2:QuestChallengeDetail: no details for quest 130"));
}

// Creates the shared row procedure on its own: it hands back the key it was created with, reports
// 0 as its sort flag and builds the highlight and name children from the row form.
TEST_F(QuestLogTest, TheRowBaseLeavesKeyNameAndFlagToItsKinds) {
    InTask([] {
        const QuestLogKey key = {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu};
        const u32 row = FrameCreate(0, 0, 900, QuestMissionEntryProc, reinterpret_cast<uptr>(&key), nullptr);
        QuestLogKey got = QUEST_KEY_NO_ROW;
        FrameSendMsg(row, QUEST_ROW_GET_KEY, 0, reinterpret_cast<uptr>(&got));
        EXPECT_EQ(got, key);
        // Starts at 7 so that the expected 0 shows the message really wrote an answer.
        u32 first = 7;
        FrameSendMsg(row, QUEST_ROW_GET_SORT, 0, reinterpret_cast<uptr>(&first));
        EXPECT_EQ(first, 0u);
        EXPECT_TRUE(FrameGetChild(row, QUEST_ROW_SELECTION));
        EXPECT_TRUE(FrameGetChild(row, QUEST_ROW_NAME));
        FrameDestroy(row);
    });
}

// Feeds decoded task text straight to the line builder. {s} starts an open line and {sc} a done
// one, in either letter case; text without a marker is an open line.
TEST_F(QuestLogTest, TaskLinesByTable) {
    struct Line {
        std::u16string text;
        u32 done;
        bool operator==(const Line&) const = default;
    };
    struct Case {
        std::u16string decoded;
        std::vector<Line> lines;
    };
    const std::u16string longLine(600, u'x');
    // A marker with no text after it makes no line. Text runs up to the next brace, so "a{" gives
    // two lines, "a" and "{". A marker directly behind another is taken as text, which makes
    // "{s}{sc}b" one open line reading "{sc}b". The 600-character case guards against cutting long
    // lines.
    const Case cases[] = {
        {u"{s}a{sc}b", {{u"a", 0}, {u"b", 1}}},
        {u"{SC}b", {{u"b", 1}}},
        {u"abc", {{u"abc", 0}}},
        {u"{sc}", {}},
        {u"a{", {{u"a", 0}, {u"{", 0}}},
        {u"{s}{sc}b", {{u"{sc}b", 0}}},
        {u"{x}", {{u"{x}", 0}}},
        {longLine, {{longLine, 0}}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        InTask([&] {
            const u32 list = FrameCreate(0, 0, 700, CtlFrameListProc, 0, nullptr);
            QuestChallengeBuildTasks(list, c.decoded.c_str());
            std::vector<Line> got;
            for (u32 line : Children(list)) {
                QuestTaskState s;
                QuestTaskGetState(line, &s);
                EXPECT_EQ(s.color, s.done ? QUEST_COLOR_DONE : QUEST_COLOR_NORMAL);
                EXPECT_EQ(s.format, s.done ? QUEST_TASK_FORMAT_DONE : 0u);
                EXPECT_TRUE(FrameGetChild(line, QUEST_TASK_BULLET));
                // Text 8 around the line as a literal.
                const TextWord* head = TextMake(QUEST_TEXT_LITERAL);
                // The stored text is the n words of the text id, one argument word, the literal, a
                // closing word and the terminator. Skipping n + 1 words and taking Count - n - 3
                // leaves the literal: for "abc" the count is n + 6, which gives 3.
                const u32 n = TextGetLength(head) - 1;
                std::u16string literal(s.text.Data() + n + 1, s.text.Count() - n - 3);
                got.push_back({literal, s.done});
            }
            // The failure label keeps the first 20 characters, so the 600-character case does not
            // flood the output.
            EXPECT_EQ(got, c.lines) << std::string(c.decoded.begin(), c.decoded.end()).substr(0, 20);
            FrameDestroy(list);
        });
    }
}

}  // namespace quest_log_test
