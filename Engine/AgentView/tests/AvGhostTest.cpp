// Ghosts: lifetimes through the trigger clock, the ending list freed one frame late, following,
// facing, beams and the water-surface register.
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelInstance.h"

namespace {

// Exercises ghosts on bare model instances and steps time by hand. A test makes a ghost from a
// model, moves the trigger clock so that due triggers fire, and then runs AvGhostUpdateAll, which
// applies movement and collects ended ghosts. Keeping the two steps apart lets a test look at the
// state between them. Results are read from the ghost's flags, its model instance and the list
// counts. The clock, pools and ghost lists are shared between tests, so the fixture resets the
// clock first and shuts the ghosts down last.
constexpr u32 SEQ_A = 0x100, SEQ_B = 0x200, SEQ_C = 0x300;
// Model writes this value both as the animation's attach id and as the id in its link location, so
// the two match.
constexpr u32 ATTACH = 0x5F19EA9B;

class AvGhost : public AvViewFixture {
protected:
    // The base fixture comes first; the clock is then reset so that durations are measured from a
    // known start.
    void SetUp() override {
        AvViewFixture::SetUp();
        AvTriggerClockReset();
    }
    // Ghosts are shut down while the models still have the fixture's handles. Those handles are
    // closed next, and the base fixture goes last.
    void TearDown() override {
        AvGhostShutdown();
        for (HModel m : m_models) HandleClose(m);
        AvViewFixture::TearDown();
    }
    // A bare instance: sequence A lasts 1.5 s, B 0.5 s, C 2 s; the attach id is the model's own.
    HModel Model(u32 attachId = 0, std::vector<float> location = {}) {
        CModelAnim* anim = ModelAnimCreate(u"anim");
        CModelData* data = ModelDataCreate(u"data");
        // The order of the three pushes fixes the indices that Playing reports: A is 0, B is 1, C
        // is 2. Lengths are in ticks, so 3 * T / 2 stands for 1.5 seconds.
        anim->sequences.push_back({SEQ_A, 0, 0, 3 * AV_TEST_TICKS_PER_SECOND / 2, 0, 0, 0, nullptr});
        anim->sequences.push_back({SEQ_B, 0, 0, AV_TEST_TICKS_PER_SECOND / 2, 0, 0, 0, nullptr});
        anim->sequences.push_back({SEQ_C, 0, 0, 2 * AV_TEST_TICKS_PER_SECOND, 0, 0, 0, nullptr});
        anim->attachId = attachId;
        if (!location.empty()) {
            anim->linkLocationCount = 1;
            // One record: the id in its first four bytes, then three floats at offsets 4, 8 and
            // 12. The resize leaves the remaining bytes zero. A location that is not empty must
            // hold at least three values.
            anim->linkLocations.resize(MDL_LINK_LOCATION_BYTES);
            u8* p = anim->linkLocations.data();
            LeWrite32(p, attachId);
            for (u32 k = 0; k < 3; ++k) LeWriteF32(p + 4 + 4 * k, location[k]);
        }
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        // The instance has to be constructed before a handle is made for it. From then on the
        // fixture deals with the handle alone and closes it in TearDown.
        ModelInstanceConstruct(inst, anim, data, 0, origin);
        HModel h = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        m_models.push_back(h);
        return h;
    }
    // Each call builds its own model, so two ghosts share no playing state. The fixed position
    // (10, 20, 30) is relied on by the facing test.
    HandleRecord* Make(float duration, u32 flags = 0, u32 seq = SEQ_A) {
        const float p[3] = {10, 20, 30};
        return AvGhostCreateFromModel(Model(), seq, duration, p, flags);
    }
    // Gives the index of the playing sequence, not its id. The ghost must still hold its model,
    // because AvGhostModel returns null once the ghost has ended.
    static i32 Playing(HandleRecord* g) { return ModelFromHandle(AvGhostModel(g))->current.sequence; }
    static u32 PlayFlags(HandleRecord* g) { return ModelFromHandle(AvGhostModel(g))->current.flags; }
    // One frame: the trigger clock, then the collection.
    void Frame(float dt) {
        // The advance must come first: a ghost whose time runs out here is put on the ending list,
        // and the collection below frees it within the same frame.
        AvTriggerAdvance(dt);
        AvGhostUpdateAll(dt, &m_list);
    }
    std::vector<HModel> m_models;
    Array<HGrModel> m_list{8};
};

TEST_F(AvGhost, InfiniteDurationLastsUntilStoppedOrEnded) {
    HandleRecord* a = Make(INFINITY);
    HandleRecord* b = Make(INFINITY);
    // A thousand seconds pass in all, far beyond the 1.5 seconds of the sequence, so neither the
    // clock nor the end of the sequence stops an infinite ghost.
    for (int i = 0; i < 100; ++i) Frame(10.0f);
    EXPECT_TRUE(AvGhostIsActive(a));
    EXPECT_TRUE(AvGhostIsActive(b));
    // StopAfter turns the endless ghost into a timed one: at 1.9 s it is still active, and at 2.1
    // s the two seconds have passed. AvGhostEnd works without waiting for the clock.
    AvGhostStopAfter(a, 2.0f);
    AvGhostEnd(b);
    EXPECT_FALSE(AvGhostIsActive(b));
    Frame(1.9f);
    EXPECT_TRUE(AvGhostIsActive(a));
    Frame(0.2f);
    EXPECT_FALSE(AvGhostIsActive(a));
}

TEST_F(AvGhost, ZeroDurationLastsExactlyItsSequence) {
    struct Case {
        u32 seq;
        float length;
        i32 index;
    };
    // An unknown id plays the first sequence.
    for (const Case c : {Case{SEQ_A, 1.5f, 0}, Case{SEQ_C, 2.0f, 2}, Case{0x999, 1.5f, 0}}) {
        AvTriggerClockReset();
        HandleRecord* g = Make(0, 0, c.seq);
        EXPECT_EQ(Playing(g), c.index) << c.seq;
        // A zero duration sets both bits of the mask 6, that is 2 and 4.
        EXPECT_EQ(PlayFlags(g) & 6u, 6u) << "whole sequence, no blend";
        Frame(c.length - 0.25f);
        EXPECT_TRUE(AvGhostIsActive(g)) << c.seq;
        Frame(0.25f);
        EXPECT_FALSE(AvGhostIsActive(g)) << c.seq;
        AvGhostUpdateAll(0, &m_list);
    }
    HandleRecord* timed = Make(0.75f);
    // With a duration of its own the ghost keeps bit 2 but not bit 4, so the masked value drops
    // from 6 to 2.
    EXPECT_EQ(PlayFlags(timed) & 6u, 2u);
}

TEST_F(AvGhost, EndedGhostIsFreedOneFrameLateAndReused) {
    HandleRecord* g = Make(1.0f);
    EXPECT_EQ(AvGhostCountsForTest().active, 1u);
    AvTriggerAdvance(1.0f);  // time-up without emitters: ended at once
    AvGhostCounts c = AvGhostCountsForTest();
    EXPECT_EQ(c.active, 0u);
    EXPECT_EQ(c.ending, 1u) << "ended since the last collection: still on the ending list";
    AvGhostUpdateAll(0.1f, &m_list);
    c = AvGhostCountsForTest();
    EXPECT_EQ(c.ending, 0u);
    EXPECT_EQ(c.free, 1u);
    // The same record comes back for a new ghost. A pointer kept from an ended ghost can therefore
    // come to name a newer one.
    HandleRecord* again = Make(INFINITY);
    EXPECT_EQ(again, g) << "the free ghost is reused";
    c = AvGhostCountsForTest();
    EXPECT_EQ(c.free, 0u);
    EXPECT_EQ(c.active, 1u);
    // A second end of an ended ghost leaves the lists alone.
    AvGhostEnd(again);
    AvGhostEnd(again);
    EXPECT_EQ(AvGhostCountsForTest().ending, 1u);
}

TEST_F(AvGhost, EmittersKeepTheGhostUntilTheirParticlesDie) {
    PropGetCurrent()->notInteractive = 0;  // clouds are made in the renderer's task
    HModel m = Model();
    const Vec3 zero{0, 0, 0};
    const float life[2] = {1, 1};
    HGrCloud cloud = GrCloudCreate(0, &zero, 1.0f, &zero, 0, life, 0, nullptr, 0);
    ASSERT_NE(cloud, nullptr);
    // The particle starts with a life of 2.0 seconds, longer than the ghost's own 1.0. The clouds
    // are not updated in this test, so the ghost's wait rests on that value alone.
    GrCloudFromHandle(cloud)->particles.Push({{0, 0, 0}, {}, {}, 1, 0.0f, 2.0f, 0});
    ModelFromHandle(m)->emitters.push_back({1, cloud});
    const float p[3] = {0, 0, 0};
    HandleRecord* g = AvGhostCreateFromModel(m, SEQ_A, 1.0f, p, 0);
    // Time is up but a particle is left, so the ghost is marked as ending and its emitters are
    // stopped, while it still counts as active.
    Frame(1.0f);
    EXPECT_TRUE(AvGhostIsActive(g)) << "particles still live";
    EXPECT_TRUE(AvGhostFlags(g) & AV_GHOST_ENDING);
    EXPECT_TRUE(ModelFromHandle(m)->flags & MODEL_FLAG_EMITTERS_STOPPED);
    // The wait runs from the time-up, not from creation: 1.75 s later the ghost is still there,
    // and 2.0 s later, at 3.0 s in all, it has gone.
    Frame(1.75f);
    EXPECT_TRUE(AvGhostIsActive(g));
    Frame(0.25f);
    EXPECT_FALSE(AvGhostIsActive(g)) << "the longest particle life has passed";
}

TEST_F(AvGhost, TimeUpCallsTheEndCallbackFirst) {
    // The callback has no captures, so it can reach this vector only because it is static. A
    // static outlives one run of the test, hence the clear.
    static std::vector<HandleRecord*> heard;
    heard.clear();
    HandleRecord* g = Make(0.5f);
    AvGhostSetEndCallback(g, [](HandleRecord* h) {
        heard.push_back(h);
        EXPECT_TRUE(AvGhostIsActive(h)) << "called before the ghost goes";
    });
    // The callback fires from the clock's advance, so the ghost it receives is still active
    // although this same frame goes on to collect it.
    Frame(0.5f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], g);
    EXPECT_EQ(AvTriggerCountForTest(), 0u) << "no trigger outlives its ghost";
}

TEST_F(AvGhost, EndingCancelsPendingTriggersAndTheirActions) {
    // The ghost's own five seconds are still running when it is ended, so a trigger count of zero
    // below covers its time-up as well as the queued sequence.
    HandleRecord* g = Make(5.0f);
    AvTrigger* t = AvGhostQueueSequences(g, 1.0f);
    ASSERT_NE(t, nullptr);
    AvAction* a = AvActionAlloc();
    a->code = AV_GHOST_SEQUENCE_ACTION;
    a->args[0] = SEQ_B;
    ListNodeLink(&t->followers, a, LIST_LINK_BEFORE, nullptr);
    // Counted with the queued action already allocated. One less after the end shows that
    // cancelling a trigger also gives back the actions linked to it.
    const u32 live = AvPoolLiveForTest(AV_POOL_ACTION);
    AvGhostEnd(g);
    EXPECT_EQ(AvTriggerCountForTest(), 0u);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), live - 1);
}

TEST_F(AvGhost, QueuedSequencesPlayInOrder) {
    HandleRecord* g = Make(INFINITY);
    AvTrigger* t = AvGhostQueueSequences(g, 0.5f);
    // Both actions hang on the one trigger and run in the order they were linked: B starts, and C
    // replaces it at the same moment, which leaves index 2 playing.
    for (u32 seq : {SEQ_B, SEQ_C}) {
        AvAction* a = AvActionAlloc();
        a->code = AV_GHOST_SEQUENCE_ACTION;
        a->args[0] = seq;
        ListNodeLink(&t->followers, a, LIST_LINK_BEFORE, nullptr);
    }
    const u32 live = AvPoolLiveForTest(AV_POOL_ACTION);
    Frame(0.4f);
    EXPECT_EQ(Playing(g), 0);
    Frame(0.1f);
    EXPECT_EQ(Playing(g), 2) << "the last queued sequence plays";
    // The trigger fired at 0.5 s and both of its actions went back to the pool. Firing a sequence
    // does not end the ghost.
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), live - 2);
    EXPECT_TRUE(AvGhostIsActive(g));
}

TEST_F(AvGhost, PlayAndBadCallsOnEndedGhosts) {
    HandleRecord* g = Make(INFINITY);
    AvGhostPlay(g, SEQ_C);
    EXPECT_EQ(Playing(g), 2);
    AvGhostEnd(g);
    // A caller holding an ended ghost: each call leaves it alone.
    const float d[2] = {0, 1};
    // The ghost has no model left at this point, so each setter has to notice the ended state
    // before it reaches for one.
    AvGhostPlay(g, SEQ_B);
    AvGhostSetDirection(g, d);
    AvGhostSetScale(g, 2.0f);
    AvGhostSetColor(g, 1);
    AvGhostAttachToAgent(g, 5);
    AvGhostStopAfter(g, 1.0f);
    EXPECT_EQ(AvGhostModel(g), nullptr);
    // StopAfter on an ended ghost must not queue a time-up; such a trigger would later fire for a
    // ghost that is already gone.
    EXPECT_EQ(AvTriggerCountForTest(), 0u);
    EXPECT_EQ(AvGhostFindAttached(5), nullptr);
}

TEST_F(AvGhost, ScaleTakesOnlyWhatTheModelAccepts) {
    HandleRecord* g = Make(INFINITY);
    struct Case {
        float scale, expect;
    };
    // The order of the cases matters. The first sets 2.0, the four refused values must leave it
    // standing, and the last shows that a good value is still taken afterwards.
    for (const Case c : {Case{2.0f, 2.0f}, Case{0.0f, 2.0f}, Case{-1.0f, 2.0f}, Case{NAN, 2.0f},
                         Case{20000.0f, 2.0f}, Case{0.5f, 0.5f}}) {
        AvGhostSetScale(g, c.scale);
        EXPECT_EQ(ModelFromHandle(AvGhostModel(g))->scale, c.expect) << c.scale;
    }
}

TEST_F(AvGhost, DirectionZeroBecomesUnitX) {
    struct Case {
        float in[2], out[2];
    };
    // A vector that cannot be used is replaced as a whole: (NAN, 1) becomes (1, 0), and its good
    // second component is not kept. (0, -1) passes unchanged.
    for (const Case c : {Case{{0, 0}, {1, 0}}, Case{{0, -1}, {0, -1}}, Case{{NAN, 1}, {1, 0}},
                         Case{{INFINITY, 0}, {1, 0}}}) {
        HandleRecord* g = Make(INFINITY);
        AvGhostSetDirection(g, c.in);
        // Setting a direction marks the ghost as moved. The next update hands the direction to the
        // model's forward vector and clears the mark.
        EXPECT_TRUE(AvGhostFlags(g) & AV_GHOST_MOVED);
        AvGhostUpdateAll(0.1f, &m_list);
        EXPECT_EQ(AvGhostDirection(g)[0], c.out[0]);
        EXPECT_EQ(AvGhostDirection(g)[1], c.out[1]);
        EXPECT_FALSE(AvGhostFlags(g) & AV_GHOST_MOVED) << "cleared after the model took it";
        const CModelInstance* inst = ModelFromHandle(AvGhostModel(g));
        EXPECT_EQ(inst->forward[0], c.out[0]);
        EXPECT_EQ(inst->forward[1], c.out[1]);
    }
}

TEST_F(AvGhost, FollowsItsAgentAndStaysWhenTheViewGoes) {
    AvTestView* v = AddView(7, 100, 200);
    // The second bound is the height. Half of 40 is 20, so the centred ghost starts at -5 - 20 =
    // -25 while the plain one keeps the agent's -5.
    v->SetBoundsForTest(10, 40);
    v->SetPositionForTest(100, 200, -5);
    // A facing of a quarter turn is the direction (0, 1), which is why the y component is compared
    // with 1 further down.
    v->SetFacingForTest(float(M_PI / 2));
    HandleRecord* centre = AvGhostCreateAtAgent(Model(), SEQ_A, INFINITY, 7, AV_GHOST_AT_CENTRE);
    HandleRecord* plain = AvGhostCreateAtAgent(Model(), SEQ_A, INFINITY, 7, 0);
    EXPECT_EQ(AvGhostPosition(centre)[2], -25.0f) << "lowered by half the height";
    EXPECT_EQ(AvGhostPosition(plain)[2], -5.0f);
    // Creating a ghost at an agent only takes its place at that moment; attaching is what makes
    // later updates follow the agent.
    AvGhostAttachToAgent(centre, 7);
    AvGhostAttachToAgent(plain, 7);
    v->SetPositionForTest(300, 400, -6);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_EQ(AvGhostPosition(centre)[0], 300.0f);
    // The centre offset is worked out again while following: -6 - 20 = -26.
    EXPECT_EQ(AvGhostPosition(centre)[2], -26.0f);
    EXPECT_EQ(AvGhostPosition(plain)[2], -6.0f);
    EXPECT_NEAR(AvGhostDirection(plain)[1], 1.0f, 1e-6f) << "takes the agent's facing";
    AvManagerDestroyView(v);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_EQ(AvGhostPosition(plain)[0], 300.0f) << "stays where it last was";
    EXPECT_EQ(AvGhostPosition(plain)[1], 400.0f);
    EXPECT_TRUE(AvGhostIsActive(plain));
}

TEST_F(AvGhost, FacesItsTargetUntilGivenADirection) {
    AddView(8, 10, 120);
    HandleRecord* g = Make(INFINITY);  // at (10, 20)
    // The target lies at (10, 120) and the ghost at (10, 20), so the difference (0, 100) is scaled
    // to the unit direction (0, 1) by the next update.
    AvGhostFaceAgent(g, 8);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_NEAR(AvGhostDirection(g)[0], 0.0f, 1e-6f);
    EXPECT_NEAR(AvGhostDirection(g)[1], 1.0f, 1e-6f);
    const float d[2] = {-1, 0};
    // Agent 8 is still there, so the face flag must go as well; otherwise the next update would
    // turn the ghost back towards its target.
    AvGhostSetDirection(g, d);
    EXPECT_FALSE(AvGhostFlags(g) & AV_GHOST_FACE);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_EQ(AvGhostDirection(g)[0], -1.0f);
}

TEST_F(AvGhost, WaterSurfaceGhostIsFoundUntilStopped) {
    AddView(9, 50, 50);
    HandleRecord* g = AvGhostCreateAtAgent(Model(), SEQ_A, INFINITY, 9, AV_GHOST_WATER);
    EXPECT_EQ(AvGhostFindAttached(9), nullptr) << "registered only once attached";
    AvGhostAttachToAgent(g, 9);
    EXPECT_EQ(AvGhostFindAttached(9), g);
    EXPECT_EQ(AvGhostFindAttached(10), nullptr);
    AvGhostUpdateAll(0.1f, &m_list);
    // The height comes from the water level, half a unit subtracted, and not from the agent the
    // ghost follows.
    EXPECT_EQ(AvGhostPosition(g)[2], MapGetWaterLevel() - 0.5f);
    // Leaving the register and ending are separate steps. The lookup fails at once, while the
    // ghost stays active until the trigger clock is advanced.
    AvGhostStopAfter(g, 0);
    EXPECT_EQ(AvGhostFindAttached(9), nullptr) << "stopping drops it at once";
    EXPECT_TRUE(AvGhostIsActive(g));
    Frame(0);
    Frame(0.01f);
    EXPECT_FALSE(AvGhostIsActive(g));

    // Ending drops it too, and a ghost without the water flag is never registered.
    HandleRecord* w = AvGhostCreateAtAgent(Model(), SEQ_A, INFINITY, 9, AV_GHOST_WATER);
    AvGhostAttachToAgent(w, 9);
    HandleRecord* dry = AvGhostCreateAtAgent(Model(), SEQ_A, INFINITY, 9, 0);
    AvGhostAttachToAgent(dry, 9);
    // Both ghosts are attached to agent 9, but only the one with the water flag counts here.
    EXPECT_EQ(AvGhostCountsForTest().attached, 1u);
    AvGhostEnd(w);
    EXPECT_EQ(AvGhostCountsForTest().attached, 0u);
}

TEST_F(AvGhost, BeamIsSkippedWhileAnEndIsNotReady) {
    AvTestView* a = AddView(11, 100, 100);
    AvTestView* b = AddView(12, 300, 100);
    a->SetModel(Model());
    b->SetModel(Model());
    // The ghost's model carries an attach id and a matching link location. It sits on agent 11,
    // and naming agent 12 as the target below turns it into a beam.
    HandleRecord* g = AvGhostCreateAtAgent(Model(ATTACH, {1, 2, 3}), SEQ_A, INFINITY, 11, 0);
    AvGhostAttachToAgent(g, 11);
    AvGhostSetTarget(g, 12);
    EXPECT_TRUE(AvGhostFlags(g) & AV_GHOST_BEAM);
    const CModelInstance* inst = ModelFromHandle(AvGhostModel(g));
    // Compares parameter vectors 1 and 2 with the centres of the two views and wants a zero fourth
    // component in each. It reads both views, so it must not be called after either is destroyed.
    auto beamSet = [&] {
        float from[3], to[3];
        a->GetCentre(0, from);
        b->GetCentre(0, to);
        for (u32 i = 0; i < 3; ++i)
            if (inst->look.params[1][i] != from[i] || inst->look.params[2][i] != to[i]) return false;
        return inst->look.params[1][3] == 0 && inst->look.params[2][3] == 0;
    };
    // Neither view is model-ready: no beam, no failed check, the ghost stays at its agent.
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_EQ(AvGhostPosition(g)[0], 100.0f);
    EXPECT_FALSE(beamSet());
    // One ready end is not enough: the parameters stay unset until the target view is ready too.
    a->SetViewFlag(AV_VIEW_FLAG_MODEL_READY, true);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_FALSE(beamSet()) << "the target is not ready";
    b->SetViewFlag(AV_VIEW_FLAG_MODEL_READY, true);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_TRUE(beamSet()) << "both ready: vectors 1 and 2 hold the two ends";
    EXPECT_EQ(AvGhostPosition(g)[0], 100.0f) << "a beam sits at its agent";
    // Losing the target does not end the beam's ghost. From here on only its being active is
    // checked.
    AvManagerDestroyView(b);
    AvGhostUpdateAll(0.1f, &m_list);
    EXPECT_TRUE(AvGhostIsActive(g));
    // TearDown closes the model handles before the base fixture runs, so the view lets go of its
    // model first.
    a->SetModel(nullptr);
}

TEST_F(AvGhost, CreationFromAMissingFileGivesNone) {
    const float p[3] = {0, 0, 0};
    EXPECT_EQ(AvGhostCreate(nullptr, SEQ_A, INFINITY, p, 0), nullptr);
    EXPECT_EQ(AvGhostCreate(u"", SEQ_A, INFINITY, p, 0), nullptr);
    // The name is formed from a file id that has no file behind it, so creation gets past the
    // empty-name cases above and fails at the load.
    char16_t missing[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(123456, missing);
    for (u32 flags : {0u, u32(AV_GHOST_NO_WAIT), u32(AV_GHOST_NO_WAIT | AV_GHOST_OWN_FLAGS)})
        EXPECT_EQ(AvGhostCreate(missing, SEQ_A, INFINITY, p, flags), nullptr) << flags;
    EXPECT_EQ(AvGhostCreateFromModel(nullptr, SEQ_A, INFINITY, p, 0), nullptr);
    EXPECT_EQ(AvGhostCreateAtAgent(nullptr, SEQ_A, INFINITY, 1, 0), nullptr);
    // None of the failed creations may leave a half-made ghost on the active list.
    EXPECT_EQ(AvGhostCountsForTest().active, 0u);
}

TEST_F(AvGhost, BadDurationsEndAtOnce) {
    // Zero is not among these values because it means the length of the sequence. Negative and NaN
    // durations end the ghost even in a frame that takes no time.
    for (float d : {-1.0f, NAN, -INFINITY}) {
        HandleRecord* g = Make(d);
        Frame(0);
        EXPECT_FALSE(AvGhostIsActive(g)) << d;
    }
}

TEST_F(AvGhost, ShutDownFreesEveryGhost) {
    Make(INFINITY);
    HandleRecord* e = Make(INFINITY);
    Make(INFINITY);
    AvGhostEnd(e);
    AvGhostUpdateAll(0, &m_list);
    // The collection above freed e, so this ghost takes over e's record. Four calls of Make
    // therefore leave only three ghost handles.
    AvGhostEnd(Make(1.0f));
    const u32 handles = HandleGetPoolStats().live;
    // TearDown calls this again, so shutting down twice has to work.
    AvGhostShutdown();
    const AvGhostCounts c = AvGhostCountsForTest();
    EXPECT_EQ(c.active + c.ending + c.free + c.attached, 0u);
    EXPECT_EQ(AvTriggerCountForTest(), 0u);
    // Three ghost handles go, plus the model handles of the two active ghosts. An ended ghost has
    // already given up its model, and the fixture's own four model handles stay open.
    EXPECT_EQ(HandleGetPoolStats().live, handles - 5) << "three ghosts and the two models still held";
    // Views destroyed after the shut-down still end their ghosts.
    AvGhostEnd(e);
    AvGhostPlay(e, SEQ_B);
    AvGhostStopAfter(e, 1.0f);
    EXPECT_FALSE(AvGhostIsActive(e));
    EXPECT_EQ(AvTriggerCountForTest(), 0u);
}

}  // namespace
