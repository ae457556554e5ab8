// The frame tree: child orders, lookups, markers and the top-level order.
#include "Base/rtl/Str.h"
#include "Engine/Frame/tests/FrTestSupport.h"

namespace {

// The tests build small frame trees through Make and read them back as lists of frame ids, so each
// expectation is a whole order and not a single link. Walk follows the child lists, TopOrder reads
// the list of top-level windows, and the frame procedures NoteDestroy and Window write down
// messages as they arrive. Those notes go to g_destroyed or to the shared test log, which a test
// clears just before the action it wants to observe. The last test runs forbidden calls and checks
// both the exit code and the text of the report.
EXE_TEST_DATA_DIR_ENVIRONMENT();

using FrRelationTest = FrSystemTest;

// Asks for an end of the list with start 0, then steps from each frame found until a 0 comes back.
// The two kinds must belong together: the first-layer kind goes with next-layer, and the last
// kinds with the matching previous kinds.
std::vector<u32> Walk(u32 parent, u32 first, u32 next) {
    std::vector<u32> out;
    for (u32 f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f)) out.push_back(f);
    return out;
}

std::vector<u32> LayerOrder(u32 parent) {
    return Walk(parent, FRAME_REL_FIRST_LAYER, FRAME_REL_NEXT_LAYER);
}

std::vector<u32> CreationOrder(u32 parent) {
    return Walk(parent, FRAME_REL_FIRST_CREATED, FRAME_REL_NEXT_CREATED);
}

// A parent of 0 puts the frame at the top level, where FrameGetChild(0, id) finds it.
u32 Make(u32 parent, u32 childId = 0, const char16_t* name = nullptr, u32 style = 0, FrameProc proc = nullptr) {
    return FrameCreate(parent, style, childId, proc, 0, name);
}

TEST_F(FrRelationTest, LayersOrderSiblingsAndCreationOrderStays) {
    const u32 p = Make(0);
    const u32 first = Make(p);
    const u32 second = Make(p);
    const u32 third = Make(p);
    // The three children start in one layer, in the order they were made. Raising second to layer
    // 1 puts it behind third in the layer order, while the creation order, kept as a separate
    // list, does not move.
    FrameSetLayer(second, 1);
    EXPECT_EQ(LayerOrder(p), (std::vector<u32>{first, third, second}));
    EXPECT_EQ(CreationOrder(p), (std::vector<u32>{first, second, third}));
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_LAYER, FRAME_REL_PREV_LAYER), (std::vector<u32>{second, third, first}));
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_CREATED, FRAME_REL_PREV_CREATED), (std::vector<u32>{third, second, first}));
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_LAST_CREATED, 0), third);
    // The same layer again marks nothing; a change moves the frame behind its new equals.
    FrCacheClearStaleForTest();
    FrameSetLayer(second, 1);
    EXPECT_FALSE(FrCacheIsStaleForTest());
    // Joining layer 1, where second already sits, puts first behind it: third, second, first. Even
    // a move among equals has to mark the cache stale, since the order changed.
    FrameSetLayer(first, 1);
    EXPECT_TRUE(FrCacheIsStaleForTest());
    EXPECT_EQ(LayerOrder(p), (std::vector<u32>{third, second, first}));
    // Sibling order moves only the creation order.
    FrameSetSiblingOrder(third, 1, first);
    EXPECT_EQ(CreationOrder(p), (std::vector<u32>{third, first, second}));
    // The second argument picks the side and the third a reference frame. With a reference, 1
    // means just before it and 0 just after it; with reference 0, 1 means the end of the list and
    // 0 the front.
    FrameSetSiblingOrder(third, 1, 0);
    EXPECT_EQ(CreationOrder(p), (std::vector<u32>{first, second, third}));
    FrameSetSiblingOrder(second, 0, 0);
    EXPECT_EQ(CreationOrder(p), (std::vector<u32>{second, first, third}));
    FrameSetSiblingOrder(second, 0, third);
    EXPECT_EQ(CreationOrder(p), (std::vector<u32>{first, third, second}));
    FrameSetSiblingOrder(second, 7, first);  // other values do nothing
    EXPECT_EQ(CreationOrder(p), (std::vector<u32>{first, third, second}));
    EXPECT_EQ(LayerOrder(p), (std::vector<u32>{third, second, first}));
}

// Kept at namespace scope because a frame procedure gets nothing but its message arguments. A test
// that uses it has to clear it first.
std::vector<u32> g_destroyed;

// Writes the id down before passing the message on, so the list shows the order in which destroy
// messages arrive.
u32 NoteDestroy(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DESTROY) g_destroyed.push_back(msg->frameId);
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrRelationTest, ChildrenAreDestroyedNewestFirst) {
    g_destroyed.clear();
    const u32 p = Make(0);
    const u32 a = Make(p, 0, nullptr, 0, NoteDestroy);
    const u32 b = Make(p, 0, nullptr, 0, NoteDestroy);
    const u32 c = Make(p, 0, nullptr, 0, NoteDestroy);
    FrameDestroyChildren(p);
    EXPECT_EQ(g_destroyed, (std::vector<u32>{c, b, a}));
    // The parent has to survive with an empty child list, shown by a first child of 0.
    EXPECT_TRUE(FrameIsValid(p));
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_FIRST_CREATED, 0), 0u);
}

TEST_F(FrRelationTest, ChildLookupByIdAndByName) {
    const u32 p = Make(0);
    const u32 btn = Make(p, 7, u"Btn");
    // Shares its id with btn, and its name differs from btn's just in case. Both names therefore
    // give one key under the case-blind hash, and the id and name lookups each have to choose
    // between the two.
    const u32 upper = Make(p, 7, u"BTN");
    const u32 other = Make(p, 8, u"Other");
    const u32 elsewhere = Make(0, 7, u"Btn");
    EXPECT_EQ(FrameGetChild(p, 7), btn);  // the first met of two with one id
    EXPECT_EQ(FrameGetChild(p, 8), other);
    EXPECT_EQ(FrameGetChild(p, 9), 0u);
    // Ids count per parent: the search at the top level finds elsewhere and not btn, though both
    // carry 7.
    EXPECT_EQ(FrameGetChild(0, 7), elsewhere);
    FrRelation* rel = &FrameFromId(p)->relation;
    EXPECT_EQ(FrameFindChildByName(rel, StrHashI(u"bTn")), FrameFromId(btn));
    FrameDestroy(btn);
    // The second was never entered under the shared name key.
    EXPECT_EQ(FrameFindChildByName(rel, StrHashI(u"Btn")), nullptr);
    // The id lookup still reaches upper although the name lookup no longer finds anything, so the
    // two do not depend on the same entry.
    EXPECT_EQ(FrameGetChild(p, 7), upper);
    EXPECT_EQ(FrameGetRoot(), FrameFromId(1));
}

TEST_F(FrRelationTest, DescendantsIncludeTheFrameItself) {
    const u32 a = Make(0);
    const u32 b = Make(a);
    const u32 c = Make(b);
    // The ancestor comes first and the frame to test second. A frame counts as its own descendant,
    // and frame 0 is below nothing.
    EXPECT_TRUE(FrameIsDescendant(a, a));
    EXPECT_TRUE(FrameIsDescendant(a, c));
    EXPECT_FALSE(FrameIsDescendant(c, a));
    EXPECT_FALSE(FrameIsDescendant(b, 0));
}

TEST_F(FrRelationTest, AMarkerWalkSurvivesTheDestructionBesideIt) {
    const u32 p = Make(0);
    std::vector<u32> kids;
    for (int i = 0; i < 4; ++i) kids.push_back(Make(p));
    // Two passes, one forwards by creation and one backwards by layer. The first destroys kids 0
    // and 1, so two new children are added to bring the list back to four. The second destroys
    // kids 3 and 2 and visits 3, 1, 0, which leaves two children at the end.
    for (u32 kind : {FRAME_REL_FIRST_CREATED, FRAME_REL_LAST_LAYER}) {
        FrRelation marker;
        FrameMarkerInit(&marker);
        FrRelation second;  // another walk's marker in the same list is passed over
        FrameMarkerInit(&second);
        std::vector<u32> seen;
        FrRelation* parent = &FrameFromId(p)->relation;
        // One step places the other marker in the list near the first child to be visited, right
        // where the main walk starts and the destruction happens.
        FrameMarkerStep(parent, kind, &second);
        while (CFrame* f = FrameMarkerStep(parent, kind, &marker)) {
            seen.push_back(f->msg.frameId);
            // Destroy the child just visited and the next one along.
            if (seen.size() == 1) {
                // Here f is gone after this call, so its id was stored beforehand and the next
                // line takes its target from kids.
                FrameDestroy(f->msg.frameId);
                FrameDestroy(kind == FRAME_REL_FIRST_CREATED ? kids[1] : kids[2]);
            }
        }
        // The second marker took a single step and still stands in the child list. Both live on
        // the stack of this pass, so they must be taken out before the pass ends.
        FrameRelationDestroy(&marker);
        FrameRelationDestroy(&second);
        if (kind == FRAME_REL_FIRST_CREATED) {
            EXPECT_EQ(seen, (std::vector<u32>{kids[0], kids[2], kids[3]}));
            kids = {kids[2], kids[3]};
            kids.push_back(Make(p));
            kids.push_back(Make(p));
        } else {
            EXPECT_EQ(seen, (std::vector<u32>{kids[3], kids[1], kids[0]}));
        }
    }
    EXPECT_EQ(CreationOrder(p).size(), 2u);
}

// ---- Top-level order --------------------------------------------------------------------------------

template <int TAG>
u32 Window(const FrameMsg* msg, uptr value, uptr out) {
    // The value is 0 for the window that loses the front and 1 for the one that gains it. The note
    // reads "id:value", the same form that Front builds for the expected lists.
    if (msg->code == FRAME_MSG_FRONT_CHANGED) FrTestNote(std::to_string(msg->frameId) + ":" + std::to_string(value));
    return FrameDefaultProc(msg, value, out);
}

// Lists the top-level frames from the back to the front, so the last id is the topmost window.
std::vector<u32> TopOrder() {
    Array<CFrame*> list(8);
    FrameTopLevelList(&list);
    std::vector<u32> ids;
    for (CFrame* f : list) ids.push_back(f->msg.frameId);
    return ids;
}

std::string Front(u32 frame, u32 value) {
    return std::to_string(frame) + ":" + std::to_string(value);
}

TEST_F(FrRelationTest, ActivationMovesWindowsBelowTheTooltipAndCursor) {
    const u32 a = Make(0, 1, nullptr, FRAME_STYLE_TOP_LEVEL, Window<0>);
    const u32 b = Make(0, 2, nullptr, FRAME_STYLE_TOP_LEVEL, Window<0>);
    EXPECT_EQ(TopOrder(), (std::vector<u32>{a, b}));
    // A new window joins on top before its procedures are created, and the front is then the new
    // window itself: nobody hears of it.
    EXPECT_TRUE(FrTestLog().empty());
    // The topmost ordinary window again: nothing moves, both codes still go out.
    const u32 inside = Make(b);
    FrTestLog().clear();
    FrCacheClearStaleForTest();
    // Activating a child acts on the top-level window that holds it, here b.
    FrameActivate(inside);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{Front(b, 0), Front(b, 1)}));
    EXPECT_FALSE(FrCacheIsStaleForTest());
    FrameActivate(a);
    EXPECT_EQ(TopOrder(), (std::vector<u32>{b, a}));
    EXPECT_TRUE(FrCacheIsStaleForTest());
    const u32 tip = Make(0, FRAME_CHILD_TOOLTIP, nullptr, FRAME_STYLE_TOP_LEVEL, Window<0>);
    const u32 cursor = Make(0, FRAME_CHILD_CURSOR, nullptr, FRAME_STYLE_TOP_LEVEL, Window<0>);
    // The cursor was made after the tooltip and still lands below it: the child id decides these
    // places, not the time of creation. The window c made next goes below both.
    EXPECT_EQ(TopOrder(), (std::vector<u32>{b, a, cursor, tip}));
    const u32 c = Make(0, 3, nullptr, FRAME_STYLE_TOP_LEVEL, Window<0>);
    EXPECT_EQ(TopOrder(), (std::vector<u32>{b, a, c, cursor, tip}));
    // Moves b from the bottom to the top of the ordinary windows: b, a, c becomes a, c, b, with
    // the cursor and tooltip staying above.
    FrameActivate(b);
    EXPECT_EQ(TopOrder(), (std::vector<u32>{a, c, b, cursor, tip}));
    // Destroying the front frame hands the front to the one below it.
    FrameActivate(tip);
    FrTestLog().clear();
    FrameDestroy(tip);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{Front(tip, 0), Front(cursor, 1)}));
    EXPECT_EQ(TopOrder(), (std::vector<u32>{a, c, b, cursor}));
}

using FrRelationDeathTest = FrRelationTest;

TEST_F(FrRelationDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const struct {
        // A plain function pointer is enough because the lambdas capture nothing. Each makes its
        // own frames inside the process that is expected to exit.
        void (*fn)();
        const char* report;
    } cases[] = {
        {[] { FrameGetRelative(1, 8, 0); }, "kind outside"},
        {[] { FrameGetRelative(1, FRAME_REL_NEXT_LAYER, 0); }, "needs a start"},
        {[] { FrameSetSiblingOrder(1, 1, 0); }, "root has no siblings"},
        {[] { FrameSetSiblingOrder(Make(0), 1, Make(Make(0))); }, "another parent"},
        {[] {
             // The started system already has its root, so a relation set up with no parent would
             // be a second one.
             FrRelation r;
             FrameRelationInit(&r, nullptr, 0, nullptr);
         },
         "second frame without a parent"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EXIT(cases[i].fn(), testing::ExitedWithCode(1), "") << i;
        // The report text is compared apart from the exit code, so a case that fails on a
        // different check than the intended one is caught.
        EXPECT_NE(ExeTestLastReport().find(cases[i].report), std::string::npos) << i;
    }
}

}  // namespace
