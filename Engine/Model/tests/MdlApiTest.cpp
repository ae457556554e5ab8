// Links and what follows them (opacity, sequences, unlinking), link locations before the first
// pose, the impostor distance and sound variables.
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"

namespace {

// Parent carries HAND twice, at location indices 0 and 2, with BACK between them at 1; the tests
// below index linkLocations by these places.
constexpr u32 HAND = 0x100, BACK = 0x200;

class MdlApiTest : public MdlAnimFixture {
protected:
    // Parent and Child both hold the sequence ids 5 and 7, at indices 0 and 1, so a sequence
    // passed down by id can be found in either.
    HModel Parent() { return Make({{5, 0, 1000}, {7, 0, 2000}}, {{HAND}, {BACK}, {HAND}}); }
    HModel Child() { return Make({{5, 0, 500}, {7, 0, 800}}, {{HAND}}); }
};

TEST_F(MdlApiTest, ChildFollowsOpacityAndSequence) {
    HModel p = Parent(), c = Child(), g = Child();
    // Sequence and opacity are set before any link exists, so the child can only have them from
    // the act of linking. Index 1 below is id 7.
    ModelPlaySequence(p, 7, MODEL_SEQ_FLAG_NO_BLEND);
    ModelSetOpacity(p, 200);
    ModelLinkByHandle(p, HAND, c, 0);
    ModelLinkByHandle(c, HAND, g, 0);
    EXPECT_EQ(Inst(c)->requestedOpacity, 200u);
    EXPECT_EQ(Inst(c)->current.sequence, 1);
    EXPECT_EQ(Inst(c)->current.flags, u32{MODEL_SEQ_FLAG_NO_BLEND});
    EXPECT_EQ(Inst(p)->linkedChildCount, 1u);
    EXPECT_TRUE(Inst(c)->flags & MODEL_FLAG_LINKED);
    ModelSetOpacity(p, 128);
    EXPECT_EQ(Inst(g)->requestedOpacity, 128u) << "reaches the grandchild";
    // A new sequence on the parent reaches the child by id.
    ModelPlaySequence(p, 5, 0);
    EXPECT_EQ(Inst(c)->current.sequence, 0);
    EXPECT_EQ(Inst(g)->current.sequence, 0);
}

TEST_F(MdlApiTest, OptionsKeepTheChildsOwn) {
    HModel p = Parent(), c = Child();
    // The parent differs from a fresh child in both values, so the child's 255 and sequence 0 show
    // that nothing was handed down.
    ModelSetOpacity(p, 10);
    ModelPlaySequence(p, 7, 0);
    ModelLinkByHandle(p, BACK, c, MODEL_LINK_OWN_OPACITY | MODEL_LINK_OWN_SEQUENCE | MODEL_LINK_UPDATE_HIDDEN);
    EXPECT_EQ(Inst(c)->requestedOpacity, 255u);
    EXPECT_EQ(Inst(c)->current.sequence, 0);
    EXPECT_TRUE(Inst(c)->flags & MODEL_FLAG_UPDATE_HIDDEN);
    ModelUnlinkByHandle(p, BACK, c);
    EXPECT_TRUE(Inst(c)->flags & MODEL_FLAG_UPDATE_HIDDEN) << "unlinking keeps 0x200000";
    EXPECT_FALSE(Inst(c)->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(Inst(p)->linkedChildCount, 0u);
}

TEST_F(MdlApiTest, RefusedLinksChangeNothing) {
    // The last argument leaves the model unbuilt, which is what the second refusal below needs.
    HModel p = Parent(), c = Child(), unbuilt = Make({}, {}, false);
    LogCapture log;
    ModelLinkByHandle(p, HAND, c, 0);
    ModelLinkByHandle(p, BACK, c, 0);
    EXPECT_EQ(log.Take(), u"2 ModelLink(): Trying to link model that is already linked\n");
    // The first link, at HAND, stands; the refused one must not leave an entry at BACK, index 1.
    EXPECT_EQ(Inst(p)->linkLocations[1].children.size(), 0u);
    ModelLinkByHandle(p, HAND, unbuilt, MODEL_LINK_AUTO_UNLINK);
    EXPECT_EQ(log.Take(), u"2 Model anim: invalid model file cannot be linked\n");
    EXPECT_EQ(Inst(p)->linkLocations[0].children.size(), 1u);
    EXPECT_FALSE(Inst(unbuilt)->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(Inst(p)->linkedChildCount, 1u);
    // Its own ancestor: the child holds the parent's parent.
    ModelLinkByHandle(c, HAND, p, 0);
    EXPECT_EQ(log.Take(), u"2 ModelLink(): a model cannot be linked below itself\n");
    EXPECT_EQ(Inst(c)->linkedChildCount, 0u);
    // A missing location: one line per call site, however often it repeats.
    HModel d = Child();
    for (int frame = 0; frame < 3; ++frame) ModelLinkByHandle(p, 0x999, d, 0);
    EXPECT_EQ(log.Take(), u"1 Model anim missing link location 0x999 for model anim\n");
    // The call site is the line's own, whoever calls.
    ModelLink(Inst(p), 0x999, Inst(d), 0);
    EXPECT_EQ(log.Take(), u"");
}

TEST_F(MdlApiTest, UnlinkMovesTheLastChildIntoTheGap) {
    HModel p = Parent(), a = Child(), b = Child(), c = Child();
    // The children stand as a, b, c. Removing a puts c in its place and gives c, b, so neither the
    // order nor an index into the list holds across an unlink.
    for (HModel h : {a, b, c}) ModelLinkByHandle(p, BACK, h, 0);
    ModelUnlinkByHandle(p, BACK, a);
    const std::vector<CModelInstance*>& kids = Inst(p)->linkLocations[1].children;
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], Inst(c));
    EXPECT_EQ(kids[1], Inst(b));
    ModelUnlinkByHandle(p, BACK, a);  // not linked there: nothing
    EXPECT_EQ(Inst(p)->linkedChildCount, 2u);
}

TEST_F(MdlApiTest, LocationsBeforeThePoseAreThePlacement) {
    HModel p = Parent();
    const float pos[3] = {4, 5, 6}, fwd[3] = {1, 0, 0};
    ModelSetPosition(p, pos, fwd);
    Array<Vec3> positions(4), directions(4);
    ModelGetLinkLocations(p, HAND, &positions, &directions);
    // HAND matches locations 0 and 2, so two entries come back, both at the model's own position
    // and direction as no pose exists yet.
    ASSERT_EQ(positions.Count(), 2u) << "once per matching location";
    EXPECT_EQ(positions[1].z, 6.0f);
    EXPECT_EQ(directions[0].x, 1.0f);
    Array<u32> ids(4);
    ModelGetLinkLocationIds(p, &ids);
    // Ids are listed per location with repeats kept: HAND, BACK, HAND.
    ASSERT_EQ(ids.Count(), 3u);
    EXPECT_EQ(ids[1], BACK);
    float at[3], value = 0;
    EXPECT_EQ(ModelGetSpecialLocation(p, 2, at, &value), 0u);
}

TEST_F(MdlApiTest, ImpostorDistanceKeepsTheSign) {
    HModel m = Make();
    // The flag is set by hand to make this model count as one with an impostor.
    Inst(m)->anim->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
    ModelSetImpostorDistance(m, -10.0f);
    // The distance is squared but keeps its sign: -10 gives -100, where a plain square would lose
    // the minus.
    EXPECT_EQ(Inst(m)->impostorDistanceSq, -100.0f);
    // Set first so that its absence afterwards can only come from the infinite distance.
    Inst(m)->flags |= MODEL_FLAG_HAS_IMPOSTOR;
    ModelSetImpostorDistance(m, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(Inst(m)->flags & MODEL_FLAG_HAS_IMPOSTOR);
}

TEST_F(MdlApiTest, SoundVariablesStaySorted) {
    HModel m = Make();
    // The second 10 replaces the first instead of adding an entry, so four calls leave three keys.
    // The later 99 replaces the 21 stored for 20 in the same way.
    for (u32 k : {30u, 10u, 20u, 10u}) ModelSetSoundVariable(m, k, k + 1);
    ModelSetSoundVariable(m, 20, 99);
    const std::vector<ModelSoundVariable>& v = Inst(m)->soundVariables;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].key, 10u);
    EXPECT_EQ(v[1].value, 99u);
    EXPECT_EQ(v[2].key, 30u);
}

TEST_F(MdlApiTest, OpacityAcross255ReassignsAndMarksColours) {
    HModel m = Make();
    CModelInstance* inst = Inst(m);
    // Cleared first, so that the mark seen below must come from the opacity leaving 255.
    inst->flags &= ~u32{MODEL_FLAG_COLORS_PENDING};
    // This changes the applied opacity and leaves the requested one at 255, which is why the call
    // with 255 below finds nothing to do.
    ModelSetOpacityInternal(inst, 128, 0);
    EXPECT_EQ(inst->appliedOpacity, 128u);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_COLORS_PENDING);
    ModelSetOpacity(m, 255);  // requested equal: nothing
    EXPECT_EQ(inst->requestedOpacity, 255u);
    HModel unbuilt = Make({}, {}, false);
    ModelSetOpacity(unbuilt, 3);
    EXPECT_EQ(Inst(unbuilt)->requestedOpacity, 255u) << "nothing unless built";
}

}  // namespace
