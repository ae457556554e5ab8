// Playback: track lookup, quaternion blends, the advance of play states (loop, hold, frozen) and
// the blend weight of cross-fades and the loop seam.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Sound/SndApi.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"

namespace {

class MdlPlayTest : public MdlAnimFixture {};

TEST(MdlTrackTest, LookupClampsAndInterpolates) {
    const i32 times[] = {0, 100};
    struct Case {
        i32 t;
        u32 b;
        float f;
    } cases[] = {{-5, 0, 0.0f}, {0, 0, 0.0f}, {25, 0, 0.25f}, {100, 0, 1.0f}, {500, 0, 1.0f}};
    for (const Case& c : cases) {
        // Start values no case expects, so an output the lookup leaves unwritten fails.
        u32 b = 9;
        float f = -1;
        ModelTrackLookup(times, 2, c.t, &b, &f);
        EXPECT_EQ(b, c.b) << c.t;
        EXPECT_FLOAT_EQ(f, c.f) << c.t;
    }
    const i32 three[] = {0, 100, 300};
    u32 b = 0;
    float f = 0;
    ModelTrackLookup(three, 3, 200, &b, &f);
    // 200 lies between keys 1 and 2, at 100 and 300, so the fraction is 100 / 200.
    EXPECT_EQ(b, 1u);
    EXPECT_FLOAT_EQ(f, 0.5f);
    // One key: that key everywhere.
    const i32 one[] = {50};
    for (i32 t : {-100, 50, 1000}) {
        ModelTrackLookup(one, 1, t, &b, &f);
        EXPECT_EQ(b, 0u);
        EXPECT_EQ(f, 0.0f);
    }
    // Equal times (the file gate lets them through) never divide by zero.
    const i32 same[] = {0, 10, 10, 20};
    ModelTrackLookup(same, 4, 10, &b, &f);
    // Keys 1 and 2 both stand at 10, a gap of zero. Which of them is chosen is left open; the
    // fraction just has to be a finite number.
    EXPECT_TRUE(std::isfinite(f));
}

TEST(MdlTrackTest, QuaternionsBlendTheShortWayAndNormalise) {
    const ModelQuat a{0, 0, 0, 1};
    const ModelQuat b{0, 0, 0, -1};  // the same rotation
    // Blending the raw components halfway would give w = 0.5 - 0.5 = 0, which cannot be
    // normalised. Turning b to the same sign first gives w = 1.
    const ModelQuat q = ModelQuatBlend(a, b, 0.5f);
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    // 90 degrees about z, halfway: 45 degrees.
    const float h = std::sqrt(0.5f);
    // A quarter turn has the half angle 45 degrees, so z and w are both sqrt(0.5). Both are
    // negated here, which is the same rotation and makes the blend take the sign flip.
    const ModelQuat r = ModelQuatBlend(a, {0, 0, -h, -h}, 0.5f);
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    EXPECT_NEAR(len, 1.0f, 1e-4f);
    // z / w is the tangent of half the angle: 45 degrees gives tan(pi / 8). The ratio is the same
    // for q and -q, so the sign of the result does not matter.
    EXPECT_NEAR(r.z / r.w, std::tan(3.14159265f / 8), 1e-4f);
    // The matrix of a quarter turn about z maps x to the rows' second column sign as written.
    float m[3][4];
    ModelQuatToMatrix({0, 0, h, h}, nullptr, m[0], m[1], m[2]);
    EXPECT_NEAR(m[0][0], 0.0f, 1e-6f);
    // Row 0 reads (0, 1, 0) and row 1 (-1, 0, 0): for row vectors x goes to y and y to -x. A
    // transposed matrix would swap the two signs.
    EXPECT_NEAR(m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m[1][0], -1.0f, 1e-6f);
    EXPECT_NEAR(m[2][2], 1.0f, 1e-6f);
}

TEST_F(MdlPlayTest, LoopingHoldingAndFrozenStates) {
    // The numbers are id, start, end and loop start. Record 0 loops back to 200, so its loop spans
    // 800 ticks; record 1 has no length; record 2 loops to its own end.
    HModel m = Make({{1, 0, 1000, 200}, {2, 500, 500}, {3, 0, 1000, 1000}});
    CModelInstance* inst = Inst(m);
    struct Case {
        i32 record;
        u32 flags;
        i32 from, by;
        i32 time;
        u32 moved;
        const char* what;
    } cases[] = {
        {0, 0, 900, 300, 400, 1, "wraps into the loop"},
        {0, 0, 900, 100, 1000, 1, "exactly the end stays"},
        {0, 0, 1000, 50, 250, 1, "and wraps on the next advance"},
        {0, 0, 300, -200, 100, 1, "backwards inside the record stays"},
        {0, 0, 100, -200, 700, 1, "backwards below the start wraps from the end"},
        {0, MODEL_SEQ_FLAG_HOLD, 900, 300, 1000, 1, "held reaches its end"},
        {0, MODEL_SEQ_FLAG_HOLD, 1000, 300, 1000, 0, "held at its end does not move"},
        {0, MODEL_SEQ_FLAG_FROZEN, 300, 300, 300, 1, "frozen keeps its time"},
        {1, MODEL_SEQ_FLAG_FROZEN, 500, 300, 500, 0, "frozen of zero length"},
        {1, 0, 500, 300, 800, 0, "start equal to end never moves"},
        {2, 0, 900, 300, 1000, 1, "a loop without span plays as held"},
        {2, 0, 1000, 300, 1000, 0, "... and then stays"},
    };
    // Forwards, 900 + 300 is 200 past the end, and 200 + 200 gives 400. Backwards, 100 - 200 is
    // -100, and adding the span of 800 gives 700. The lower limit is the record's start and not
    // the loop start, so 300 - 200 = 100 stays as it is.
    for (const Case& c : cases) {
        SequencePlayState s{c.flags, c.from, c.record};
        // The result does not say whether the time changed. A frozen state on a record with length
        // answers 1 at the same time, and a record of zero length answers 0 although its time went
        // from 500 to 800.
        EXPECT_EQ(ModelAdvancePlayState(inst, &s, c.by), c.moved) << c.what;
        EXPECT_EQ(s.start, c.time) << c.what;
    }
}

// The sound hook is a lambda without captures, so it needs a variable at namespace scope to write
// to.
std::vector<float> s_fired;  // the parameters of the sounds started, in order

// Sound events of record 0 fire in [from, to) of each stretch the advance covers; each event's
// parameter is its time, to tell them apart.
TEST_F(MdlPlayTest, SoundEventsFireInTheStretchesTheAdvanceCovers) {
    HModel m = Make({{1, 0, 1000, 200}});
    CModelInstance* inst = Inst(m);
    CModelAnim* a = inst->anim;
    const i32 times[] = {100, 250, 899, 900, 950, 999, 0x7FFFFFFF};
    const u32 n = u32(std::size(times));
    a->soundEventCount = n;
    a->sounds.assign(n * MDL_SOUND_EVENT_BYTES, 0);
    for (u32 i = 0; i < n; ++i) {
        // The buffer begins with the index entries of all n events and the records follow, so
        // record i sits behind n index entries. The time is at the start of a record and the float
        // parameter at byte 8.
        u8* ev = a->sounds.data() + n * MDL_SOUND_EVENT_INDEX_BYTES + i * MDL_SOUND_EVENT_RECORD_BYTES;
        LeWrite32(ev, u32(times[i]));
        LeWriteF32(ev + 8, float(times[i]));
    }
    static const char16_t NAME[] = u"beep";
    a->soundNames.count = 1;
    a->soundNames.names = {NAME};
    SndSetCallHookForTest([](const SndCallNote& note) {
        // The hook is told of sound calls by name, and other calls than the 3D play are ignored
        // here.
        if (std::string(note.name) == "SndPlay3d") s_fired.push_back(note.value);
    });
    struct Case {
        i32 from, by;
        std::vector<float> fired;
        const char* what;
    } cases[] = {
        {900, 300, {900, 950, 999, 250}, "[900, 1000) then [200, 400)"},
        {900, 100, {900, 950, 999}, "landing on the end: [900, 1000)"},
        {1000, 50, {}, "the wrap to 250 covers [200, 250)"},
        {200, 100, {250}, "[200, 300)"},
        {0, 1000, {100, 250, 899, 900, 950, 999}, "never the event at 0x7FFFFFFF"},
    };
    // 900 + 300 crosses the end, so it covers [900, 1000) and then 200 up to the new time 400,
    // which fires 250 last. The upper bound is open: a wrap that lands on 250 does not fire the
    // event at 250, and the next advance from there will.
    for (const Case& c : cases) {
        s_fired.clear();
        SequencePlayState state{0, c.from, 0};
        ModelAdvancePlayState(inst, &state, c.by);
        EXPECT_EQ(s_fired, c.fired) << c.what;
    }
    // The hook is global and would otherwise go on recording in later tests.
    SndSetCallHookForTest(nullptr);
}

TEST_F(MdlPlayTest, LoopSeamBlendsNearTheLoopPoint) {
    HModel m = Make({{1, 100000, 130000}});
    CModelInstance* inst = Inst(m);
    struct Case {
        i32 at;
        float w;
    } cases[] = {{102500, 0.375f}, {110000, 0.0f}, {115000, 0.0f}, {125000, 0.25f}, {129999, 0.49995f}};
    for (const Case& c : cases) {
        inst->current = {0, c.at, 0};
        // Sequence -1 means there is nothing to fade from. It is set again for each case because
        // the seam writes its own partner into previous.
        inst->previous = {0, 0, -1};
        EXPECT_NEAR(ModelAdvanceAnimation(inst, 0), c.w, 1e-5f) << c.at;
        if (c.w > 0) {
            EXPECT_EQ(inst->previous.sequence, 0);
            // Near the start the pose blends with the end of the record, and near the end with its
            // start; 115000 is the middle.
            EXPECT_EQ(inst->previous.start, c.at < 115000 ? 130000 : 100000);
            EXPECT_EQ(inst->blendScale, 0.0f);
        }
    }
    // Held or unblended states get no seam.
    inst->current = {MODEL_SEQ_FLAG_HOLD, 102500, 0};
    EXPECT_EQ(ModelAdvanceAnimation(inst, 0), 0.0f);
    inst->current = {MODEL_SEQ_FLAG_NO_BLEND, 102500, 0};
    EXPECT_EQ(ModelAdvanceAnimation(inst, 0), 0.0f);
}

TEST_F(MdlPlayTest, CrossFadeWeightFallsAndEnds) {
    HModel m = Make({{1, 0, 100000}, {2, 0, 100000}});
    CModelInstance* inst = Inst(m);
    // HOLD rules out a loop seam, so the weights below come from the cross-fade alone. The fade
    // takes 20000 ticks: 5000 leave 0.75, 15000 leave 0.25, and at 20000 its length and timer are
    // cleared.
    ModelPlaySequenceIndex(m, 1, MODEL_SEQ_FLAG_HOLD);
    EXPECT_NEAR(ModelAdvanceAnimation(inst, 5000), 0.75f, 1e-6f);
    EXPECT_NEAR(ModelAdvanceAnimation(inst, 10000), 0.25f, 1e-6f);
    EXPECT_EQ(ModelAdvanceAnimation(inst, 5000), 0.0f);
    EXPECT_EQ(inst->blendLength, 0);
    EXPECT_EQ(inst->blendTimer, 0);
}

TEST(MdlEnvelopeTest, FadesAndGuards) {
    struct Case {
        i32 t, length, in, out;
        float e;
    } cases[] = {
        {50, 100, 100, 0, 0.5f}, {0, 100, 0, 0, 1.0f}, {90, 100, 0, 20, 0.5f}, {50, 100, 20, 20, 1.0f},
        {100, 100, 0, 0, 1.0f},  // no fade-out: never a division by zero
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ModelBlendEnvelope(c.t, c.length, c.in, c.out), c.e) << c.t;
}

}  // namespace

namespace {

// Bones without keys: the pose is the frame, the pivot and the flags alone.
class MdlPoseTest : public MdlAnimFixture {
protected:
    // One zeroed key head serves all bones. As a member it lasts for the whole test, as long as
    // the bones refer to it.
    const u8 m_noKeys[MDL_BONE_KEYS_HEAD_BYTES] = {};
    // Makes one bone for each flag word, with its pivot at the origin. The render model has to
    // exist before its combiner can be given transforms.
    CModelInstance* WithBones(HModel m, std::vector<u32> flags) {
        CModelInstance* inst = Inst(m);
        for (u32 f : flags) inst->anim->bones.push_back({{0, 0, 0}, f, m_noKeys});
        inst->renderModel = GrModelCreateForTest(1, 0, nullptr, nullptr);
        // Hand-filled test models have no geometry: give them one transform per bone.
        GrCombinerSetTransformsForTest(&GrModelFromHandle(inst->renderModel)->combiner, u32(flags.size()));
        return inst;
    }
    // The root frame is set between a save and its matching restore, so posing leaves the model
    // stack as deep as it found it. The billboard test checks that depth.
    static void Pose(CModelInstance* inst) {
        GrTransSave(GR_TRANS_MODEL);
        ModelSetRootFrame(inst, 1);
        ModelEvaluatePose(inst, 0.0f);
        GrTransRestore(GR_TRANS_MODEL, 1);
    }
};

TEST_F(MdlPoseTest, UprightBillboardKeepsScaleAndTurnsAboutTheVertical) {
    HModel m = Make();
    CModelInstance* inst = WithBones(m, {0x80000000});
    ModelViewChanged(0, 0, 0, 1, 0, 0);
    const float pos[3] = {0, 0, 0}, fwd[3] = {1, 0, 0};
    ModelSetPosition(m, pos, fwd);
    ModelSetScale(m, 2.0f);
    const u32 depth = GrTransGetStack(GR_TRANS_MODEL).depth;
    Pose(inst);
    EXPECT_EQ(GrTransGetStack(GR_TRANS_MODEL).depth, depth);
    const GrMatrixRecord* t = GrModelGetTransformRecord(inst->renderModel, 0);
    ASSERT_NE(t, nullptr);
    // The rows keep the length 2 of the scale. The first two are turned by 90 degrees about z and
    // the third stays vertical. Records have four values to a row, hence r * 4 + c; the fourth is
    // not compared.
    const float expected[3][3] = {{0, -2, 0}, {2, 0, 0}, {0, 0, 2}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) EXPECT_NEAR(t->m[r * 4 + c], expected[r][c], 1e-5f) << r << c;
}

// Shapes and streak ends on locations the walk never reaches (data and animation of a composite
// come from different files) are said once per model data, and the walk goes on.
TEST_F(MdlPoseTest, ShapesAndStreakEndsOffTheLocationsAreReportedOncePerModel) {
    HModel m = Make({}, {{0x100}});
    // The link number in the bone flags counts from 1, so 1 stands for the location at index 0,
    // the one this model has.
    CModelInstance* inst = WithBones(m, {1u << MDL_BONE_LINK_SHIFT});
    std::vector<u8> shapes(2 * MDL_SHAPE_BYTES), streaks(MDL_STREAK_EMITTER_BYTES);
    // The first shape stays zeroed and so sits on location 0, which is reached. The second does
    // not, which gives the 1 of 2 in the message.
    LeWrite32(shapes.data() + MDL_SHAPE_BYTES + MDL_SHAPE_OFF_LINK_LOCATION, 1);  // there is no location 1
    CModelData* d = inst->data;
    d->shapes = shapes.data();
    d->shapeCount = 2;
    d->shapeOwner = {0, 0};
    d->shapeRank = {0, 1};
    d->streakEmitters = streaks.data();
    d->streakEmitterCount = 1;
    inst->streakEnds.resize(1);
    LogCapture log;
    Pose(inst);
    // The second pose has the same mismatch, yet the expected log holds a single line.
    Pose(inst);
    EXPECT_EQ(log.Take(), u"2 Model anim: posed 1 of 2 emitter shapes and 1 of 1 streak ends\n");
    EXPECT_EQ(inst->linkLocations[0].id, 0x100u);

    // Counts that match say nothing.
    LeWrite32(shapes.data() + MDL_SHAPE_BYTES + MDL_SHAPE_OFF_LINK_LOCATION, 0);
    // The flag is cleared so that the silence below comes from the matching counts and not from
    // the message having been given already.
    d->poseMismatchLogged = false;
    Pose(inst);
    EXPECT_EQ(log.All(), u"");
    // The two vectors end with the test body, before the fixture frees the model, so the counts
    // are set to 0 while the data still exists.
    d->shapeCount = 0;
    d->streakEmitterCount = 0;
}

TEST_F(MdlPoseTest, LinkLocationsPlaceTheirChildren) {
    HModel p = Make({}, {{0x100, {1, 0, 0}}});
    HModel c = Make();
    CModelInstance* inst = WithBones(p, {1u << MDL_BONE_LINK_SHIFT});
    const float pos[3] = {10, 0, 0};
    ModelSetPositionOnly(p, pos);
    ModelLinkByHandle(p, 0x100, c, MODEL_LINK_FRAME);
    EXPECT_FALSE(ModelHasPose(p));
    Pose(inst);
    const ModelLinkLocation& l = inst->linkLocations[0];
    // The model stands at x = 10 and the location is 1 further along x. The child takes over the
    // same 11 below, in the same pose call.
    EXPECT_EQ(l.position[0], 11.0f);
    EXPECT_EQ(l.id, 0x100u);
    EXPECT_EQ(l.direction[1], 1.0f);
    EXPECT_EQ(Inst(c)->position[0], 11.0f);
    EXPECT_EQ(Inst(c)->up[2], -1.0f);
    EXPECT_TRUE(Inst(c)->flags & MODEL_FLAG_ORIENTED);
}

}  // namespace
