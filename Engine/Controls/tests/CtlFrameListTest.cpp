// The frame list: ordered adding, the stable sort, stacking and measuring, passing child notifications
// up; the selectable list: selecting, clearing and moving the selection when a child goes away.
#include <algorithm>
#include <cctype>

#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Children measure 40 units high; their user word is their sort key.
u32 RowProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        m->result[0] = 100;
        m->result[1] = 40;
        return 0;
    }
    // Noted in the same log as the parent's notifications, so tests can check the order between
    // the two. The message still goes on to the default handler.
    if (msg->code == CTL_SELLIST_CHILD_SELECT || msg->code == CTL_SELLIST_CHILD_DESELECT)
        FrTestNote("child " + std::to_string(FrameGetChildId(msg->frameId)) + " " +
                   std::to_string(msg->code));
    return FrameDefaultProc(msg, value, out);
}

// Answers 1 when a belongs after b, which gives ascending keys. Equal keys answer 0, so neither
// has to move; answering 1 for them would break the stable order the tests expect.
u32 ByKey(u32 a, u32 b) {
    return FrameGetUserData(a) > FrameGetUserData(b) ? 1 : 0;
}

// Notes the copy of the child's record a frame list passes up.
u32 RecordParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == CTL_FRAMELIST_NOTIFY_CHILD) {
            // The argument of the list's notification points to a second record, the one the child
            // sent. Its five values are noted in one line.
            const auto* c = reinterpret_cast<const FrameNotify*>(n->arg);
            FrTestNote("record " + std::to_string(c->frameId) + " " + std::to_string(c->childId) + " " +
                       std::to_string(c->code) + " " + std::to_string(c->arg) + " " +
                       std::to_string(c->data));
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Fixture shared by the plain and the selectable list. It builds a list with an empty log, adds
// rows, and reads the order back by walking. Ordered adding looks at a row's key while the row is
// being added, so tests either use KeyedRowProc with g_nextKey or set the keys first and the sort
// procedure afterwards.
class CtlFrameListTest : public CtlFixture {
protected:
    u32 List(u32 style, FrameProc proc = CtlFrameListProc) {
        const u32 f = Make(proc, 0, style, 100, 100, 300, 600);
        FrTestLog().clear();
        return f;
    }
    // Adds through the message, which hands the new frame back through its last argument, and
    // steps once so that the row is laid out.
    u32 Add(u32 list, u32 id) {
        const CtlFrameListAddInfo add = {0, id, RowProc, 0};
        u32 child = 0;
        FrameSendMsg(list, CTL_FRAMELIST_ADD, reinterpret_cast<uptr>(&add), reinterpret_cast<uptr>(&child));
        Step();
        return child;
    }
    static std::vector<u32> Order(u32 list) {
        std::vector<u32> ids;
        u32 frame = 0, id = 0;
        // Walks from child to child by id, so ids must be unique within a list. Past the last
        // child the walk stores frame 0, which ends the loop; an empty list ends it at once.
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
        while (frame) {
            ids.push_back(id);
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
        }
        return ids;
    }
    static float TopOf(u32 list, u32 id) {
        FrameRect r;
        CtlFrameListGetChildRect(list, id, &r);
        return r.top;
    }
    // The log without the frame system's own notifications (codes up to 5).
    std::vector<std::string> Log() {
        std::vector<std::string> out;
        // Lines of frame notes start with a digit and read frame, code, argument, while "child"
        // and "record" lines start with a letter and stay. "12 5 0" is dropped because its code is
        // at most 5; "12 8 1" is kept. The log is emptied afterwards, so a second call shows just
        // what is new.
        for (const std::string& line : FrTestLog()) {
            const size_t space = line.find(' ');
            if (std::isdigit(static_cast<unsigned char>(line[0])) &&
                std::stoul(line.substr(space + 1)) <= FRAME_NOTIFY_CLICKED)
                continue;
            out.push_back(line);
        }
        FrTestLog().clear();
        return out;
    }

public:
    // Public because KeyedRowProc, a free function, reads it. Set it before the add whose row
    // should get the key.
    static inline uptr g_nextKey = 0;
};
using CtlFrameListDeathTest = CtlFrameListTest;

// A row whose key comes from the test at creation, so ordered adding sees it.
u32 KeyedRowProc(const FrameMsg* msg, uptr value, uptr out) {
    // The key is stored during creation, before the list compares the new row with the others.
    // Setting it after the add would be too late for ordered adding.
    if (msg->code == FRAME_MSG_CREATE) FrameSetUserData(msg->frameId, CtlFrameListTest::g_nextKey);
    return RowProc(msg, value, out);
}

TEST_F(CtlFrameListTest, OrderedAddingAndTheStableSort) {
    const u32 list = List(0);
    CtlFrameListSetSortProc(list, ByKey);
    // Added as 3, 1, 2, and the keys alone bring them into the order 1, 2, 3.
    for (u32 id : {3u, 1u, 2u}) {
        g_nextKey = id;
        CtlFrameListAdd(list, 0, id, KeyedRowProc, 0);
    }
    Step();
    EXPECT_EQ(Order(list), (std::vector<u32>{1, 2, 3}));

    // Equal keys: the sort keeps adding order; ordered adding puts an equal key before the first.
    const u32 plain = List(0);
    const uptr keys[] = {5, 1, 5, 1, 5, 3};
    // There is no sort procedure yet, so these rows stay in adding order whatever their keys.
    for (u32 i = 0; i < 6; ++i) FrameSetUserData(Add(plain, 10 + i), keys[i]);
    // Setting the procedure sorts at once. The keys 1, 1, 3, 5, 5, 5 belong to 11, 13, 15, 10, 12,
    // 14; the explicit sort that follows must change nothing.
    CtlFrameListSetSortProc(plain, ByKey);
    EXPECT_EQ(Order(plain), (std::vector<u32>{11, 13, 15, 10, 12, 14}));
    CtlFrameListSort(plain);
    EXPECT_EQ(Order(plain), (std::vector<u32>{11, 13, 15, 10, 12, 14}));
    g_nextKey = 1;
    CtlFrameListAdd(plain, 0, 20, KeyedRowProc, 0);
    EXPECT_EQ(Order(plain).front(), 20u);

    // Re-sorting one child moves it both ways past every child it belongs after or before.
    FrameSetUserData(CtlFrameListGetChild(plain, 20), 9);
    CtlFrameListResortChild(plain, 20);
    EXPECT_EQ(Order(plain).back(), 20u);
    // Key 2 belongs between 13 with key 1 and 15 with key 3, so the child travels forward from the
    // back past four others.
    FrameSetUserData(CtlFrameListGetChild(plain, 20), 2);
    CtlFrameListResortChild(plain, 20);
    EXPECT_EQ(Order(plain), (std::vector<u32>{11, 13, 20, 15, 10, 12, 14}));
}

TEST_F(CtlFrameListTest, TheSortIsStableForEverySize) {
    for (u32 n : {0u, 1u, 2u, 3u, 5u, 8u, 13u}) {
        const u32 list = List(0);
        std::vector<std::pair<uptr, u32>> want;  // {key, child id}
        for (u32 i = 0; i < n; ++i) {
            // The keys repeat 0, 1, 2, so ties appear from four rows on. For n = 5 they are 0, 1,
            // 2, 0, 1 and the expected ids 1, 4, 2, 5, 3.
            const uptr key = (i * 7) % 3;
            FrameSetUserData(CtlFrameListAdd(list, 0, i + 1, RowProc, 0), key);
            want.push_back({key, i + 1});
        }
        // The standard stable sort serves as the reference for the list's own order.
        std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<u32> ids;
        for (auto& w : want) ids.push_back(w.second);
        // Set after the rows and their keys are in place, so this checks the sort and not ordered
        // adding.
        CtlFrameListSetSortProc(list, ByKey);
        EXPECT_EQ(Order(list), ids) << n;
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, ChildrenStackFromTheTopAndHiddenOnesCloseTheirGap) {
    for (u32 style : {0u, static_cast<u32>(CTL_FRAMELIST_STYLE_KEEP_HIDDEN)}) {
        const u32 list = List(style);
        for (u32 id : {1u, 2u, 3u}) Add(list, id);
        // Tops are measured upward from the bottom of the list: the first row touches 600, the
        // list's height, and the following ones lie 40 lower each.
        EXPECT_EQ(TopOf(list, 1), 600);
        EXPECT_EQ(TopOf(list, 2), 560);
        EXPECT_EQ(TopOf(list, 3), 520);
        FrameRect r;
        CtlFrameListGetChildRect(list, 2, &r);
        // The row takes the list's width of 300 although it measured 100.
        EXPECT_EQ(r.right - r.left, 300);
        CtlFrameListShowChild(list, 2, 0);
        Step();
        EXPECT_EQ(CtlFrameListIsChildShown(list, 2), 0u);
        // Without the style the third row moves up into the gap, to 560, and the measured height
        // falls to 80. With it the hidden row keeps its 40 units.
        EXPECT_EQ(TopOf(list, 3), style ? 520 : 560) << style;
        EXPECT_EQ(SizeOf(list, 300).second, style ? 120 : 80);
        u32 frame = 0, id = 0;
        // The two walks differ in hidden children: from row 1 this one goes on to 3, the plain one
        // below finds 2.
        CtlFrameListWalkShown(list, CTL_FRAMELIST_WALK_NEXT, 1, &frame, &id);
        EXPECT_EQ(id, 3u);
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, 1, &frame, &id);
        EXPECT_EQ(id, 2u);
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, MeasuresAsOfferedUnlessFittingTheWidestChild) {
    const u32 wide = List(0);
    const u32 fit = List(CTL_FRAMELIST_STYLE_FIT_WIDTH);
    EXPECT_EQ(CtlFrameListIsEmpty(wide), 1u);
    for (u32 list : {wide, fit})
        for (u32 id : {1u, 2u}) Add(list, id);
    EXPECT_EQ(CtlFrameListIsEmpty(wide), 0u);
    // Two rows of 40 give 80 for both lists. The first takes the offered 500, the second the 100
    // its rows ask for.
    EXPECT_EQ(SizeOf(wide, 500), std::make_pair(500.0f, 80.0f));
    EXPECT_EQ(SizeOf(fit, 500), std::make_pair(100.0f, 80.0f));
}

TEST_F(CtlFrameListTest, MovingAndWalking) {
    const u32 list = List(0);
    for (u32 id : {1u, 2u, 3u, 4u}) Add(list, id);
    CtlFrameListMove(list, 1, CTL_FRAMELIST_MOVE_AFTER, 3);
    EXPECT_EQ(Order(list), (std::vector<u32>{2, 3, 1, 4}));
    CtlFrameListMove(list, 4, CTL_FRAMELIST_MOVE_BEFORE, 2);
    EXPECT_EQ(Order(list), (std::vector<u32>{4, 2, 3, 1}));
    // From 4, 2, 3, 1 the first move gives 3, 4, 2, 1 and the second 3, 2, 1, 4. The last argument
    // names no neighbour for these two moves.
    CtlFrameListMove(list, 3, CTL_FRAMELIST_MOVE_FRONT, 0);
    CtlFrameListMove(list, 4, CTL_FRAMELIST_MOVE_BACK, 0);
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 2, 1, 4}));
    Step();
    EXPECT_EQ(TopOf(list, 3), 600);
    // Starting from 1 shows that a walk that finds nothing writes 0 to both results instead of
    // leaving them alone.
    u32 frame = 1, id = 1;
    CtlFrameListWalk(list, CTL_FRAMELIST_WALK_PREV, 3, &frame, &id);
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(id, 0u);
    // With 4 hidden, the last shown child is 1, although 4 is still last in the order.
    CtlFrameListShowChild(list, 4, 0);
    CtlFrameListWalkShown(list, CTL_FRAMELIST_WALK_LAST, 0, &frame, &id);
    EXPECT_EQ(id, 1u);
    FrameSendMsg(list, CTL_FRAMELIST_REMOVE, 2, 0);
    FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
    EXPECT_EQ(CtlFrameListIsEmpty(list), 1u);
}

TEST_F(CtlFrameListTest, AChildNotificationReachesTheParentAsSixWithItsRecord) {
    const u32 owner = Make(RecordParentProc, 0, 0, 0, 0, 1280, 1024);
    // Made by hand and not with List, because the list needs the recording frame as its parent.
    const u32 list = Make(CtlFrameListProc, 0, 0, 0, 0, 300, 600, owner);
    const u32 child = Add(list, 4);
    FrTestLog().clear();
    // Code 9 and the values 77 and 88 must arrive unchanged, together with the sender's frame and
    // its id 4.
    FrameNotifyParent(child, 9, 77, 88);
    EXPECT_EQ(Log(), std::vector<std::string>{"record " + std::to_string(child) + " 4 9 77 88"});
}

// The selectable list takes the same adding, removing and walking calls, so the fixture serves it
// as it stands.
class CtlSelListTest : public CtlFrameListTest {};
using CtlSelListDeathTest = CtlSelListTest;

TEST_F(CtlSelListTest, TheFirstChildIsSelectedOnAddingWithTheStyle) {
    const u32 list = List(CTL_SELLIST_STYLE_SELECT_FIRST, CtlSelListProc);
    Add(list, 1);
    // The child hears of its selection (65) before the parent does (8). The second add stays
    // silent because a child is already selected.
    EXPECT_EQ(Log(), (std::vector<std::string>{"child 1 65", Note(list, 8, 1)}));
    Add(list, 2);
    EXPECT_TRUE(Log().empty());
    u32 id = 0;
    EXPECT_EQ(CtlSelListGetSelection(list, &id), 1u);
    EXPECT_EQ(id, 1u);

    const u32 plain = List(0, CtlSelListProc);
    Add(plain, 1);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(CtlSelListGetSelection(plain, &id), 0u);
}

TEST_F(CtlSelListTest, SelectingAndClearingTellTheChildAndTheParent) {
    const u32 list = List(0, CtlSelListProc);
    for (u32 id : {1u, 2u}) Add(list, id);
    CtlSelListSelect(list, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"child 1 65", Note(list, 8, 1)}));
    CtlSelListSelect(list, 1);
    EXPECT_TRUE(Log().empty());
    // A child asks with notification 7; the request is consumed.
    FrameNotifyParent(CtlFrameListGetChild(list, 2), 7, 0, 0);
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"child 1 64", Note(list, 7, 1), "child 2 65", Note(list, 8, 2)}));
    CtlSelListClear(list);
    EXPECT_EQ(Log(), (std::vector<std::string>{"child 2 64", Note(list, 7, 2)}));
    // Clearing an empty selection tells nobody, just like selecting the selected child again.
    CtlSelListClear(list);
    EXPECT_TRUE(Log().empty());
    // Other codes go up as notification 6.
    FrameNotifyParent(CtlFrameListGetChild(list, 2), 9, 0, 0);
    ASSERT_EQ(Log().size(), 1u);
}

TEST_F(CtlSelListTest, TheSelectionMovesAwayFromAChildThatGoes) {
    const struct {
        u32 style;
        u32 removed;
        std::vector<std::string> want;  // {parent notes after the removal}
    } cases[] = {
        {CTL_SELLIST_STYLE_MOVE_TO_NEIGHBOUR, 2, {"child 2 64", "7 2", "child 3 65", "8 3"}},
        {CTL_SELLIST_STYLE_MOVE_TO_NEIGHBOUR, 3, {"child 3 64", "7 3", "child 2 65", "8 2"}},
        {0, 2, {"child 2 64", "7 2"}},
    };
    for (const auto& c : cases) {
        const u32 list = List(c.style, CtlSelListProc);
        for (u32 id : {1u, 2u, 3u}) Add(list, id);
        CtlSelListSelect(list, c.removed);
        Log();
        FrameSendMsg(list, CTL_FRAMELIST_REMOVE, c.removed, 0);
        std::vector<std::string> got;
        // The list's frame id differs from case to case, so it is cut from the front of the parent
        // notes before they are compared; the "child" lines stay as they are.
        const std::string prefix = std::to_string(list) + " ";
        for (const std::string& line : Log())
            got.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
        EXPECT_EQ(got, c.want) << c.style << " " << c.removed;
        FrameDestroy(list);
    }
    // Hiding the selected child moves the selection too; a hidden neighbour is skipped.
    const u32 list = List(CTL_SELLIST_STYLE_MOVE_TO_NEIGHBOUR, CtlSelListProc);
    for (u32 id : {1u, 2u, 3u}) Add(list, id);
    // Hiding 3 first leaves 2 without a shown neighbour after it, so the selection must turn back
    // to 1.
    CtlFrameListShowChild(list, 3, 0);
    CtlSelListSelect(list, 2);
    CtlFrameListShowChild(list, 2, 0);
    u32 id = 0;
    EXPECT_EQ(CtlSelListGetSelection(list, &id), 1u);
    EXPECT_EQ(id, 1u);
}

// Runs every misuse against one list, which is possible because each call ends a child process and
// leaves the list here intact.
TEST_F(CtlSelListDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 list = List(0, CtlSelListProc);
    Add(list, 1);
    Add(list, 2);
    // Child 2 exists but is hidden, and id 9 does not exist: selecting them must fail at two
    // different checks. Child 1 is valid, so the cases that use it fail for their null result
    // pointer.
    CtlFrameListShowChild(list, 2, 0);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlFrameList(991)", [](u32 f) { CtlSelListSelect(f, 2); }},
        {"CtlFrameList(988)", [](u32 f) { CtlSelListSelect(f, 9); }},
        {"CtlFrameList(1511)", [](u32 f) { CtlSelListGetSelection(f, nullptr); }},
        {"CtlFrameList(1335)", [](u32 f) { CtlFrameListGetChildRect(f, 1, nullptr); }},
        {"CtlFrameList(475)", [](u32 f) { FrameSendMsg(f, CTL_FRAMELIST_REMOVE, 9, 0); }},
        {"CtlFrameList(490)",
         [](u32 f) { CtlFrameListWalk(f, CTL_FRAMELIST_WALK_NEXT, 9, nullptr, nullptr); }},
        {"CtlFrameList(590)", [](u32 f) { FrameSendMsg(f, CTL_FRAMELIST_GET_CHILD, 1, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(list), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
