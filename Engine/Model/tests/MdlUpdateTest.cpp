// The per-frame cycle: clock and sweep, view stack, placement, detail levels, the update without a
// draw list, the fade-in, and the effects that need no renderer object.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlMatSet.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "Engine/Sound/SndApi.h"

namespace {

class MdlUpdateTest : public MdlAnimFixture {};

TEST_F(MdlUpdateTest, ClockTicksTruncateAndSweepAtTenSeconds) {
    ModelAdvanceClock(0.000019f);
    EXPECT_EQ(ModelGetClock(), 1);
    ModelAdvanceClock(-0.000019f);
    EXPECT_EQ(ModelGetClock(), 0);
    ModelAnimResetForTests();
    // 999,999 ticks in steps that convert exactly.
    for (float s : {5.0f, 4.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.015625f}) ModelAdvanceClock(s);
    EXPECT_EQ(ModelGetSweepCounter(), 999999);
    ModelAdvanceClock(0.000019f);
    EXPECT_EQ(ModelGetSweepCounter(), 0) << "the sweep runs at exactly 1,000,000";
    EXPECT_EQ(ModelGetClock(), 1000000);
    // The clock wraps as unsigned arithmetic.
    ModelSetClockForTests(std::numeric_limits<i32>::max());
    ModelAdvanceClock(0.000019f);
    EXPECT_EQ(ModelGetClock(), std::numeric_limits<i32>::min());
}

TEST_F(MdlUpdateTest, ViewStackHoldsNineAndKeepsOne) {
    ModelViewChanged(1, 2, 3, 1, 0, 0);
    const ModelViewEntry before = ModelViewTop();
    ModelViewChanged(7, 8, 9, 0, 0, -1);  // straight down: the eye only
    const ModelViewEntry& after = ModelViewTop();
    EXPECT_EQ(after.eye[2], 9.0f);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_EQ(after.facing[r][c], before.facing[r][c]);
            EXPECT_EQ(after.upright[r][c], before.upright[r][c]);
        }
    // Looking along +x: the side axis is (0, 1) and the upright rotation turns by it.
    EXPECT_FLOAT_EQ(before.upright[0][0], 0.0f);
    EXPECT_FLOAT_EQ(before.upright[1][0], 1.0f);
    EXPECT_DEATH(ModelViewPop(), "");
    for (u32 i = 1; i < MODEL_VIEW_STACK_MAX; ++i) ModelViewPush();
    EXPECT_EQ(ModelViewDepth(), 9u);
    EXPECT_EQ(ModelViewTop().eye[0], 7.0f);
    EXPECT_DEATH(ModelViewPush(), "");
    for (u32 i = 1; i < MODEL_VIEW_STACK_MAX; ++i) ModelViewPop();
}

TEST_F(MdlUpdateTest, PositionSettersCheckTheirVectors) {
    HModel m = Make();
    CModelInstance* inst = Inst(m);
    const float p[3] = {1, 2, 3};
    const float longForward[3] = {0, 2, 0};
    const float up[3] = {0, 0, 1};
    LogCapture log;
    ModelSetPosition(m, p, longForward);
    EXPECT_EQ(log.Take(), u"2 ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000)\n");
    EXPECT_EQ(inst->forward[1], 2.0f);
    EXPECT_EQ(inst->up[2], -1.0f);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_ORIENTED);
    ModelSetPositionUp(m, p, longForward, up);
    EXPECT_EQ(log.Take(), u"2 ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000) mag 4.000000 or "
                          u"up(0.000000,0.000000,1.000000) mag 1.000000\n");
    EXPECT_EQ(inst->forward[1], 1.0f);
    EXPECT_EQ(inst->up[2], -1.0f);
    ModelSetPositionOnly(m, p);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_ORIENTED);
    EXPECT_EQ(inst->position[2], 3.0f);
    EXPECT_EQ(log.Take(), u"");
    ModelSetScale(m, 2.5f);
    EXPECT_EQ(ModelGetScale(m), 2.5f);
    EXPECT_DEATH(ModelSetScale(m, 0.0f), "");
    EXPECT_DEATH(ModelSetScale(m, 10000.0f), "");
}

TEST_F(MdlUpdateTest, DetailLevelsByDistance) {
    struct Case {
        float distance, radius, upper, lower;
        u32 level;
    } cases[] = {
        {1000, 10, 10, 0, 4}, {500, 10, 10, 0, 2}, {400, 10, 10, 0, 2}, {200, 10, 10, 0, 1},
        // A height above twice the radius is used instead: 500 units over 100 give v = 180,000.
        {500, 10, 60, -40, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelDetailLevelFor(c.distance * c.distance, c.radius, c.upper, c.lower), c.level) << c.distance;
}

TEST_F(MdlUpdateTest, FullDetailOverridesDistance) {
    // The default bound set (radius 36, height 72) puts level 4 beyond 1250 units.
    ModelViewChanged(0, 2000, 0, 0, 1, 0);
    HModel far = Make();
    HModel forced = Make({}, {}, true, MODEL_OPT_FULL_DETAIL);
    ModelUpdateDetail(Inst(far), 0);
    ModelUpdateDetail(Inst(forced), 0);
    EXPECT_EQ(Inst(far)->detailFlags & MODEL_DETAIL_LEVEL_MASK, 4u);
    EXPECT_EQ(Inst(forced)->detailFlags & MODEL_DETAIL_LEVEL_MASK, 1u);
    ModelForceFullDetail(1);
    ModelUpdateDetail(Inst(far), 0);
    EXPECT_EQ(Inst(far)->detailFlags & MODEL_DETAIL_LEVEL_MASK, 1u);
    ModelForceFullDetail(0);
    ModelUpdateDetail(Inst(far), MODEL_UPDATE_KEEP_DETAIL);
    EXPECT_EQ(Inst(far)->detailFlags & MODEL_DETAIL_LEVEL_MASK, 1u) << "option 0x2 keeps the level";
}

TEST_F(MdlUpdateTest, UpdateWithoutDrawListOnlyAdvancesTime) {
    HModel m = Make({{1, 0, 100000}});
    CModelInstance* inst = Inst(m);
    inst->flags |= MODEL_FLAG_ANIMATED;
    ModelSetOpacity(m, 100);
    ModelUpdate(m, nullptr, 0.25f, 0);
    EXPECT_EQ(inst->current.start, 25000);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_POSED);
    EXPECT_EQ(inst->appliedOpacity, 255u);
    ModelSetImmediateOpacity(1);
    ModelUpdate(m, nullptr, 0.25f, 0);
    EXPECT_EQ(inst->appliedOpacity, 100u) << "the immediate count applies at once";
    ModelSetImmediateOpacity(0);
}

struct SoundMove {
    std::string call;
    float at[3];
};
std::vector<SoundMove> s_moves;  // SndPlay3d and SndSetPosition, in order

// A sound keeps its point in the model frame: it starts there and a still model's update leaves it
// there, for a root (whose update sets the root frame on stack 2 first) and for a child (whose
// update holds its own transform there).
TEST_F(MdlUpdateTest, SoundsStayAtTheirPointOfTheModelFrame) {
    constexpr u32 LOC = 0x100;
    HModel p = Make({{1, 0, 100000}}, {{LOC}}), c = Make({{1, 0, 100000}});
    const float at[3] = {100, 0, 0};
    ModelSetPositionOnly(p, at);
    ModelSetPositionOnly(c, at);
    ModelLinkByHandle(p, LOC, c, 0);
    Inst(p)->linkLocations[0].shown = 1;
    static const char16_t NAME[] = u"hum";
    u8 event[MDL_SOUND_EVENT_RECORD_BYTES] = {};
    for (u32 k = 0; k < 3; ++k) LeWrite16(event + MDL_SOUND_EVENT_OFF_POSITION + 2 * k, u16(k + 1));
    SndSetCallHookForTest([](const SndCallNote& n) {
        if (std::string(n.name) == "SndPlay3d" || std::string(n.name) == "SndSetPosition")
            s_moves.push_back({n.name, {n.position[0], n.position[1], n.position[2]}});
    });
    s_moves.clear();
    for (HModel h : {p, c}) {
        CModelInstance* inst = Inst(h);
        inst->anim->soundNames.count = 1;
        inst->anim->soundNames.names = {NAME};
        ModelStartEventSound(inst, event, 0x801, &inst->ambientSounds);
        ASSERT_EQ(inst->ambientSounds.size(), 1u);
    }
    ASSERT_EQ(s_moves.size(), 2u);
    Array<HGrModel> list(8);
    ModelUpdate(p, &list, 0.0f, 0);
    SndSetCallHookForTest(nullptr);
    ASSERT_EQ(s_moves.size(), 4u) << "each sound is moved once";
    for (const SoundMove& m : s_moves) {
        SCOPED_TRACE(m.call);
        EXPECT_EQ(m.at[0], 101.0f);
        EXPECT_EQ(m.at[1], 2.0f);
        EXPECT_EQ(m.at[2], 3.0f);
    }
}

TEST_F(MdlUpdateTest, StaticModelsOnlyAppend) {
    HModel m = Make({}, {}, false);
    CModelInstance* inst = Inst(m);
    inst->flags &= ~u32{0xFC000000};
    Array<HGrModel> list(8);
    EXPECT_EQ(ModelUpdate(m, &list, 1.0f, 0), 0u);
    EXPECT_EQ(list.Count(), 0u) << "no render model to append";
    EXPECT_EQ(inst->current.sequence, -1);
}

TEST_F(MdlUpdateTest, WindGivesTheClothForce) {
    const float wind[3] = {10, 0, 0};
    ModelSetWind(wind);
    float force[3];
    ModelClothForce(ModelGetWind(), 2.0f, force);
    EXPECT_FLOAT_EQ(force[0], 5.0f);
    EXPECT_FLOAT_EQ(force[1], 0.0f);
    EXPECT_FLOAT_EQ(force[2], 1960.0f);
}

TEST_F(MdlUpdateTest, EmittersStepOncePerFiveHundredTicks) {
    HModel m = Make();
    CModelInstance* inst = Inst(m);
    EXPECT_EQ(ModelUpdateEmitters(inst, 300), 1u);
    EXPECT_EQ(inst->emitterTime, 300);
    EXPECT_EQ(ModelUpdateEmitters(inst, 300), 0u) << "stepped with 600 ticks; no cloud is active";
    EXPECT_EQ(inst->emitterTime, 0);
}

// Visibility tracks: gate word, key count, reference state, then the key times.
std::vector<u8> VisTrack(u32 gate, u32 reference, std::vector<i32> keys) {
    std::vector<u8> b(MDL_VIS_TRACK_HEAD_BYTES + 4 * keys.size());
    LeWrite32(b.data(), gate);
    LeWrite32(b.data() + 4, u32(keys.size()));
    LeWrite32(b.data() + 8, reference);
    for (size_t i = 0; i < keys.size(); ++i) LeWrite32(b.data() + 12 + 4 * i, u32(keys[i]));
    return b;
}

TEST_F(MdlUpdateTest, VisibilityFollowsKeyParityAndGates) {
    HModel m = Make({{1, 0, 1000}});
    CModelInstance* inst = Inst(m);
    // Gate 31 names a bit no track owns: always open.
    std::vector<std::vector<u8>> tracks = {VisTrack(31, 0, {0, 100, 200}), VisTrack(31, 1, {0, 100, 200}),
                                           VisTrack(31, 1, {}), VisTrack(2, 0, {0, 10})};
    ModelRecordList& l = inst->anim->visTracks;
    l.count = u32(tracks.size());
    for (std::vector<u8>& t : tracks) l.records.push_back(t.data());
    struct Case {
        i32 t;
        u32 bits;
    } cases[] = {
        // Track 0 shows in [100, 200); track 1 (reference 1) the reverse; track 2 has no keys and
        // equals its reference: hidden; track 3 is gated by the hidden track 2.
        {50, 0x2}, {100, 0x1}, {199, 0x1}, {200, 0x2},
    };
    for (const Case& c : cases) {
        inst->current.start = c.t;
        ModelUpdateVisibility(inst);
        EXPECT_EQ(inst->visibility, 0xFFFFFFF0 | c.bits) << c.t;
    }
}

}  // namespace

namespace {

TEST_F(MdlUpdateTest, ColourTracksScaleAlphaByOpacity) {
    HModel m = Make({{1, 0, 1000}});
    CModelInstance* inst = Inst(m);
    // Track id 9: keys at 0 and 100, blue-green-red-alpha bytes.
    std::vector<u8> track(MDL_TRACK_HEAD_BYTES + 2 * 4 + 2 * 4);
    LeWrite32(track.data(), 9);
    LeWrite32(track.data() + 4, 2);
    LeWrite32(track.data() + 8, 0);
    LeWrite32(track.data() + 12, 100);
    const u8 values[8] = {0, 10, 20, 255, 100, 110, 120, 255};
    std::copy_n(values, 8, track.data() + 16);
    inst->anim->colorTracks.count = 1;
    inst->anim->colorTracks.records.push_back(track.data());
    const float factor = 128.0f / 255.0f;
    EXPECT_EQ(ModelColorTrackValue(inst, 1, 50, true, factor), 0x80463C32u);
    EXPECT_EQ(ModelColorTrackValue(inst, 1, 50, true, 1.0f), 0xFF463C32u);
    EXPECT_EQ(ModelColorTrackValue(inst, 2, 50, true, factor), 0x80FFFFFFu) << "no such track: white";
    // On the clock the track loops over its own span.
    ModelSetClockForTests(1025);
    EXPECT_EQ(ModelColorTrackValue(inst, 1, 0, false, 1.0f), 0xFF2D2319u);
}

}  // namespace

namespace {

TEST_F(MdlUpdateTest, LateTexturesFadeInOverFortyThousandTicks) {
    HModel late = Make({{1, 0, 100000}});
    HModel ready = Make({{1, 0, 100000}});
    Array<HGrModel> list(8);
    ModelSetClockForTests(5000);
    ModelUpdate(late, &list, 0.0f, 0);
    EXPECT_TRUE(Inst(late)->detailFlags & MODEL_DETAIL_FADE_PENDING) << "no material set: not ready";
    ModelImmediateMaterials(1);
    ModelUpdate(ready, &list, 0.0f, 0);
    EXPECT_FALSE(Inst(ready)->detailFlags & MODEL_DETAIL_FADE_PENDING);
    EXPECT_EQ(Inst(ready)->appliedOpacity, 255u) << "ready at once: no fade";
    struct Step {
        i32 clock;
        u32 applied;
    } steps[] = {{5000, 0}, {25000, 127}, {44999, 254}, {45000, 255}};
    for (const Step& s : steps) {
        ModelSetClockForTests(s.clock);
        ModelUpdate(late, &list, 0.0f, 0);
        EXPECT_EQ(Inst(late)->appliedOpacity, s.applied) << s.clock;
    }
    EXPECT_FALSE(Inst(late)->detailFlags & MODEL_DETAIL_FADE_PENDING);
    ModelImmediateMaterials(0);
}

}  // namespace

namespace {

// Constants follow the set in force: the translucent set's lists while the applied opacity is below
// 255 (unless the instance keeps its set), and each part its own material's list, as two lightning
// parts of different materials have.
TEST_F(MdlUpdateTest, ConstantsFollowTheSetInForce) {
    HModel m = Make({{1, 0, 1000}});
    CModelInstance* inst = Inst(m);
    inst->flags |= MODEL_FLAG_EFFECT_PARTS;
    inst->renderModel = GrModelCreateForTest(2, 0, nullptr, nullptr);
    for (u32 key : {10u, 11u, 12u}) inst->data->constants.push_back({0, 0, 0, key, "c"});
    inst->look.partMaterial = {0, 1};
    ModelMaterialSet opaque, translucent;
    opaque.first = {0, 1};
    opaque.end = {1, 2};
    opaque.indexList = {0, 1};
    translucent.first = {0, 1};
    translucent.end = {1, 1};
    translucent.indexList = {2};
    inst->look.set = &opaque;
    inst->look.translucentSet = &translucent;
    const auto keys = [inst](u32 part) {
        std::vector<u32> out;
        for (const GrPartConstant& c : GrModelFromHandle(inst->renderModel)->constants[part]) out.push_back(c.index);
        return out;
    };
    ModelUpdateMaterialConstants(inst);
    EXPECT_EQ(keys(0), std::vector<u32>{10});
    EXPECT_EQ(keys(1), std::vector<u32>{11});
    inst->appliedOpacity = 128;
    inst->flags |= MODEL_FLAG_SET_ALWAYS;
    ModelUpdateMaterialConstants(inst);
    EXPECT_EQ(keys(0), std::vector<u32>{10}) << "the instance keeps its set";
    inst->flags &= ~u32{MODEL_FLAG_SET_ALWAYS};
    ModelUpdateMaterialConstants(inst);
    EXPECT_EQ(keys(0), (std::vector<u32>{10, 12}));
    EXPECT_EQ(keys(1), std::vector<u32>{11}) << "its translucent material lists nothing";
    inst->look.set = nullptr;
    inst->look.translucentSet = nullptr;
    HandleClose(inst->renderModel);
    inst->renderModel = nullptr;
}

}  // namespace

namespace {

// The seventh word of a part record is its stage kind: a special-shader part (kind 1 or 2) keeps
// its colour word whatever its colour track says; a plain part takes the track (white when the
// animation has no colour tracks).
TEST_F(MdlUpdateTest, StageKindSwitchesThePartColourTrackOff) {
    HModel m = Make({{1, 0, 1000}});
    CModelInstance* inst = Inst(m);
    CModelData* d = inst->data;
    for (u32 kind : {0u, 1u, 2u}) d->parts.push_back({0, 0, 1, 0, 0x77, 1, kind});
    d->meshes.count = 3;
    inst->look.partMaterial = {0, 1, 2};
    inst->renderModel = GrModelCreateForTest(3, 0, nullptr, nullptr);
    inst->flags |= MODEL_FLAG_COLORS_PENDING | MODEL_FLAG_COLOR_TRACKS;
    ModelUpdatePartColors(inst);
    EXPECT_EQ(GrModelGetPart(inst->renderModel, 0)->color, 0xFFFFFFFFu);
    EXPECT_EQ(GrModelGetPart(inst->renderModel, 1)->color, 0xFF66667Fu);
    EXPECT_EQ(GrModelGetPart(inst->renderModel, 2)->color, 0xFF66667Fu);
    HandleClose(inst->renderModel);
    inst->renderModel = nullptr;
}

}  // namespace
