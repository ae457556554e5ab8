// The view manager: the directly indexed table, the module update, picking and target cycling.
#include "Engine/AgentView/tests/AvViewFixture.h"

#include "Engine/AgentView/AvLater.h"

using AvManager = AvViewFixture;

// The view's id is its index, so the count is the highest live id plus one: id 1000 needs 1001
// entries. Destroying the last view shrinks the table to 0, and destroying 7 shrinks it to 4
// because 3 is still there.
TEST_F(AvManager, TableGrowsToTheHighestIdAndShrinksBack) {
    AvTestView* big = AddView(1000, 100, 100);
    EXPECT_EQ(AvManagerGetViewTableCount(), 1001u);
    AvManagerDestroyView(big);
    EXPECT_EQ(AvManagerGetViewTableCount(), 0u);
    AddView(3, 100, 100);
    AvTestView* seven = AddView(7, 200, 100);
    EXPECT_EQ(AvManagerGetViewTableCount(), 8u);
    AvManagerDestroyView(seven);
    EXPECT_EQ(AvManagerGetViewTableCount(), 4u);
    EXPECT_NE(AvGetGadgetView(3), nullptr);
    // View 3 exists but is a gadget, so the getter for characters answers null instead of handing
    // out a view of the wrong kind.
    EXPECT_EQ(AvGetCharView(3), nullptr);
    // An id past the end of the table must give null and not read beyond it.
    EXPECT_EQ(AvGetView(70000), nullptr);
}

TEST_F(AvManager, UpdateOfZeroDoesNothing) {
    bool fired = false;
    static bool* s_fired;
    // The callback captures nothing, so it reaches the local flag through a static pointer. The
    // pointer is set again on each run of the test, before the trigger is created.
    s_fired = &fired;
    AvTriggerCreateCallback(0, [](AvTrigger*) { *s_fired = true; }, {0.0f, 0, nullptr});
    const u32 agentClock = AgGetView(AG_LOCAL)->timer.now;
    AvUpdate(0);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    EXPECT_EQ(AgGetView(AG_LOCAL)->timer.now, agentClock);
    EXPECT_FALSE(fired);
    AvUpdate(0.0166f);
    // The trigger clock keeps the step unrounded as a double. The expected value is therefore the
    // float widened, since 0.0166 written as a double differs slightly from 0.0166f.
    EXPECT_EQ(AvTriggerGetClock(), double(0.0166f));
    // 0.0166 s is 16.6 ms, which rounds to 17. Cutting off the fraction would give 16.
    EXPECT_EQ(AgGetView(AG_LOCAL)->timer.now, agentClock + 17);  // the step rounded to whole ms
    EXPECT_TRUE(fired);  // delay 0 fires at the next advance with a positive step
}

TEST_F(AvManager, QueryRectReportsEachViewOnce) {
    AddView(1, 100, 100);
    AddView(2, 700, 700);
    AddView(3, 110, 100, AV_VIEW_ITEM);
    const float rect[4] = {0, 0, 300, 300};
    Array<u32> ids(8);
    AvManagerQueryRect(rect, AV_VIEW_GADGET | AV_VIEW_ITEM, &ids);
    // View 2 stands at (700, 700), well outside the rectangle, and is still reported. The query
    // works by whole cells and does not compare each position with the rectangle, so a caller that
    // needs exact bounds has to check them itself.
    ASSERT_EQ(ids.Count(), 3u);  // one cell holds them all
    Array<u32> gadgets(8);
    AvManagerQuery(AV_VIEW_GADGET, &gadgets);
    EXPECT_EQ(gadgets.Count(), 2u);
}

// ---- Picking ----------------------------------------------------------------------------------------
namespace {
const float kOrigin[3] = {0, 100, -50};
const float kAlongX[3] = {1, 0, 0};
}  // namespace

// With no controlled view a default minimum applies, and it lies between the two hits: 400 is
// refused and 600 is taken. Once the far view stops reporting a hit the result is null, so the
// near one does not serve as a fallback.
TEST_F(AvManager, NothingNearerThanTheMinimumIsPicked) {
    AvTestView* near = AddView(1, 400, 300);
    AvTestView* far = AddView(2, 600, 300);
    near->exactHit = far->exactHit = true;
    near->exactDistance = 400;
    far->exactDistance = 600;
    DrawPass();
    EXPECT_EQ(AvPickAgentRay(AV_VIEW_GADGET, kOrigin, kAlongX), far);
    far->exactHit = false;
    EXPECT_EQ(AvPickAgentRay(AV_VIEW_GADGET, kOrigin, kAlongX), nullptr);
}

TEST_F(AvManager, ControlledViewSetsTheMinimum) {
    AddView(5, 700, 100, AV_VIEW_CHARACTER);  // 700 from the origin along the ray
    AvManagerSetControlledAgent(5);
    EXPECT_EQ(AvManagerGetControlledAgent(), 5u);
    AvTestView* a = AddView(1, 10, 300);
    AvTestView* b = AddView(2, 20, 300);
    a->exactHit = b->exactHit = true;
    // The origin is at x -300, exactly 1000 before the controlled view at 700. The minimum becomes
    // 0.9 x 1000 = 900, so the hit at 850 is skipped and the one at 950 is picked.
    const float origin[3] = {700 - 1000, 100, 0};
    a->exactDistance = 850;  // nearer than 0.9 x 1000
    b->exactDistance = 950;
    DrawPass();
    EXPECT_EQ(AvPickAgentRay(AV_VIEW_GADGET, origin, kAlongX), b);
}

u32 g_modelHits = 0;
// Answers a hit at distance 300 for whatever model and ray it is given, and counts the calls so
// that the test can tell how often the pick asked.
u32 ModelRayAt300(HGrModel, const float*, const float*, float, float* out) {
    ++g_modelHits;
    *out = 300;
    return 1;
}

TEST_F(AvManager, ExactHitBeatsANearerModelHitAndTiesKeepTheLaterView) {
    struct Dummy : HandleObject {};
    AvManagerSetModelRayForTest(ModelRayAt300);
    AvTestView* modelled = AddView(1, 300, 300);
    // The handle wraps an empty object. That is enough here because the replaced ray function
    // never looks inside it.
    modelled->models.Push(HandleCreate(new Dummy, "Dummy", 0));
    modelled->SetViewFlag(AV_VIEW_FLAG_MODEL_READY, true);
    DrawPass();
    EXPECT_EQ(AvPickAgentRay(AV_VIEW_GADGET, kOrigin, kAlongX), modelled);
    EXPECT_EQ(g_modelHits, 1u);
    AvTestView* exact = AddView(2, 700, 300);
    exact->exactHit = true;
    exact->exactDistance = 700;
    AvTestView* tie = AddView(3, 710, 300);
    tie->exactHit = true;
    tie->exactDistance = 700;
    DrawPass();
    // The exact hits at 700 beat the model hit at 300, so the kind of hit is weighed before the
    // distance. Views 2 and 3 tie at 700 and the later one wins, which means an equal distance
    // must replace the earlier candidate.
    EXPECT_EQ(AvPickAgentRay(AV_VIEW_GADGET, kOrigin, kAlongX), tie);
}

// The limits at this distance are 20 to enter and 60 to leave. Between them the answer depends on
// whether the view was already near, which keeps a ray that wavers around one limit from switching
// the flag back and forth. The hover state is updated by the pick itself, even though these picks'
// results are ignored.
TEST_F(AvManager, HoverEntersTightAndLeavesLoose) {
    // At ray parameter 400 the radius 10 widens by 10 (tolerance 0.025) to enter, by 50 (0.125) to stay.
    AvTestView* v = AddView(1, 400, 125);
    DrawPass();
    AvPickAgentRay(AV_VIEW_GADGET, kOrigin, kAlongX);  // 25 aside
    EXPECT_EQ(AvManagerGetHoverCountForTest(), 0u);
    const float closer[3] = {0, 110, -50};  // 15 aside
    AvPickAgentRay(AV_VIEW_GADGET, closer, kAlongX);
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_NEAR_RAY);
    const float aside[3] = {0, 70, -50};  // 55 aside
    // 55 is beyond the 20 needed to enter but within the 60 allowed to stay, so the flag and the
    // count are kept.
    AvPickAgentRay(AV_VIEW_GADGET, aside, kAlongX);
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_NEAR_RAY);
    EXPECT_EQ(AvManagerGetHoverCountForTest(), 1u);
    const float away[3] = {0, 60, -50};  // 65 aside
    AvPickAgentRay(AV_VIEW_GADGET, away, kAlongX);
    EXPECT_FALSE(v->Flags() & AV_VIEW_FLAG_NEAR_RAY);
    EXPECT_EQ(AvManagerGetHoverCountForTest(), 0u);
}

TEST_F(AvManager, VerticalRayPicksNothingNearAndMissesTheCylinder) {
    AvTestView* v = AddView(1, 100, 100);
    DrawPass();
    // Height grows downwards, so z -1000 is above the view and the direction +1 points down at it.
    // The ray passes through the view's own x and y, yet it has no component along the ground, and
    // both the near test and the pick must answer no.
    const float above[3] = {100, 100, -1000}, down[3] = {0, 0, 1};
    EXPECT_FALSE(v->NearRay(above, down, 5000, 0.125f));
    EXPECT_EQ(AvPickAgentRay(AV_VIEW_GADGET, above, down), nullptr);
}

// ---- Target cycling ---------------------------------------------------------------------------------
class AvCycle : public AvViewFixture {
protected:
    // The controlled character stands at x 50, so the three gadgets are 100, 200 and 300 away and
    // rank as a, b, c. The fifth is 4000 away, and its priority of 1 adds 750, which takes it past
    // the limit of 4500. It must never turn up in a cycle.
    void SetUp() override {
        AvViewFixture::SetUp();
        AddView(1, 50, 100, AV_VIEW_CHARACTER);
        AvManagerSetControlledAgent(1);
        a = AddView(2, 150, 100);
        b = AddView(3, 250, 100);
        c = AddView(4, 350, 100);
        AvTestView* far = AddView(5, 4050, 100);
        far->priority = 1;  // 4000 + 750 > 4500
    }
    AvTestView *a = nullptr, *b = nullptr, *c = nullptr;
};

// After c there is no candidate left that has not been visited, so the walk starts over at a.
TEST_F(AvCycle, NextWalksByScoreThenStartsAgain) {
    const CAgentView* expected[] = {a, b, c, a, b, c};
    for (const CAgentView* e : expected) EXPECT_EQ(AvManagerTargetNext(AV_VIEW_GADGET), e);
}

// With no current target the backward walk begins at the far end, at c. Nearest ignores where the
// walk stands and returns a.
TEST_F(AvCycle, PreviousFreshTakesTheHighestScore) {
    EXPECT_EQ(AvManagerTargetPrevious(AV_VIEW_GADGET), c);
    EXPECT_EQ(AvManagerTargetPrevious(AV_VIEW_GADGET), b);
    EXPECT_EQ(AvManagerTargetNearest(AV_VIEW_GADGET), a);
}

TEST_F(AvCycle, DestroyingTheCurrentViewMovesToTheNextQualifying) {
    AvManagerTargetNext(AV_VIEW_GADGET);
    AvManagerTargetNext(AV_VIEW_GADGET);
    AvManagerTargetNext(AV_VIEW_GADGET);
    AvManagerTargetNext(AV_VIEW_GADGET);  // a again, now last; b and c before it
    ASSERT_EQ(AvManagerGetTargetForTest(), a);
    // The fourth step put a back at the end of the visited order, which is now b, c, a. With
    // nothing after a, the target falls back to c.
    AvManagerDestroyView(a);
    EXPECT_EQ(AvManagerGetTargetForTest(), c);  // nothing after it: the previous member
    // b is not the current target, so destroying it leaves c in place.
    AvManagerDestroyView(b);
    EXPECT_EQ(AvManagerGetTargetForTest(), c);
}

// Id 0 clears the controlled agent. The gadgets are still there, but without a view to measure
// from both calls return null.
TEST_F(AvCycle, NoControlledViewGivesNothing) {
    AvManagerSetControlledAgent(0);
    EXPECT_EQ(AvManagerTargetNext(AV_VIEW_GADGET), nullptr);
    EXPECT_EQ(AvManagerTargetNearest(AV_VIEW_GADGET), nullptr);
}

TEST_F(AvManager, EngagementsAndOverlaysNest) {
    AvManagerAddEngagement();
    EXPECT_TRUE(AvManagerIsEngaged());
    AvManagerRemoveEngagement();
    EXPECT_FALSE(AvManagerIsEngaged());
    AvTestView* v = AddView(1, 100, 100);
    AvManagerOverlaysHide();
    AvManagerOverlaysHide();
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_OVERLAYS_HIDDEN);
    AvManagerOverlaysShow();
    // Two hides need two shows, so after the first show the view is still hidden.
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_OVERLAYS_HIDDEN);
    AvManagerOverlaysShow();
    EXPECT_FALSE(v->Flags() & AV_VIEW_FLAG_OVERLAYS_HIDDEN);
    // The engagement count is already 0 here, and removing one more must end the process instead
    // of wrapping. The death test runs the call in a child process, so this one carries on.
    EXPECT_DEATH(AvManagerRemoveEngagement(), "");
}

TEST_F(AvManager, LabelMasksFollowTheQuery) {
    AvTestView* g = AddView(1, 100, 100);
    AvTestView* i = AddView(2, 100, 100, AV_VIEW_ITEM);
    AvManagerSetLabelMaskA(AV_VIEW_ITEM);
    EXPECT_FALSE(g->Flags() & AV_VIEW_FLAG_LABEL_A);
    EXPECT_TRUE(i->Flags() & AV_VIEW_FLAG_LABEL_A);
    // The mask is kept and applied to views created later, not only to those present when it was
    // set.
    AvTestView* late = AddView(3, 100, 100, AV_VIEW_ITEM);
    EXPECT_TRUE(late->Flags() & AV_VIEW_FLAG_LABEL_A);
    AvManagerSetLabelMaskA(0);
    EXPECT_FALSE(i->Flags() & AV_VIEW_FLAG_LABEL_A);
}

TEST_F(AvManager, MapStartupReadsTheMission) {
    AvServices s{};
    s.MsCliGetInstanceType = [] { return 1u; };
    // The lookup has to check its range: a map id with no entry leaves mission type and flags at
    // 0, while the instance mode is still set.
    s.MsCliGetMapId = [] { return 1000000u; };  // past the mission table
    AvSetServices(&s);
    AvMapStartup();
    EXPECT_EQ(AvMapGetInstanceMode(), 1);
    EXPECT_EQ(AvMapGetMissionType(), 0u);
    EXPECT_EQ(AvMapGetMissionFlags(), 0u);
    AvMapShutdown();
    EXPECT_EQ(AvMapGetInstanceMode(), AV_MAP_MODE_NONE);
    // The services live on this test's stack, so they are withdrawn before the function returns.
    AvSetServices(nullptr);
}
