// Part materials: the builders' arrays as the renderer receives them, the device's refusal, the
// shading-mode rule and the special materials.
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/tests/support/AmatLayerTransforms.h"
#include "Engine/Model/MdlTexInternal.h"
#include "Engine/Model/tests/support/MdlLookFixture.h"

namespace {

// Handles live from SetUp to TearDown. A test builds its stages with Stages, hands each material
// it wants closed to Keep, and compares what the renderer holds through Pass and TexturesOf. The
// five textures have different colours and separate handles, so a swapped or repeated texture
// shows up as a different pointer from Tex.
class MdlPartMatTest : public MdlLookFixture {
protected:
    void SetUp() override {
        MdlLookFixture::SetUp();
        for (u32 i = 0; i < 5; ++i) m_textures.push_back(GrBuildColorTextureDefault(0xFF000000 | i));
    }
    void TearDown() override {
        // Keep also stores null results, since a refusal passes through it like a material does,
        // so nulls are skipped here. Materials close before the textures they were built from, and
        // both close before the base fixture goes down.
        for (HGrMaterial m : m_materials)
            if (m) HandleClose(m);
        for (HGrTexture t : m_textures) HandleClose(t);
        MdlLookFixture::TearDown();
    }
    // Stage i takes texture i, so at most five ops may be given, the number SetUp creates. A flag
    // list shorter than the ops is filled up with 0.
    MdlStages Stages(std::vector<u32> ops, std::vector<u32> flags = {}) {
        MdlStages s;
        s.count = u32(ops.size());
        for (u32 i = 0; i < s.count; ++i) {
            s.textures[i] = m_textures[i];
            s.ops[i] = ops[i];
            s.flags[i] = i < flags.size() ? flags[i] : 0;
        }
        return s;
    }
    // Returns the handle it stores, so a builder call can be wrapped inside an expectation and is
    // still closed in TearDown.
    HGrMaterial Keep(HGrMaterial m) {
        m_materials.push_back(m);
        return m;
    }
    std::vector<HandleObject*> TexturesOf(HGrMaterial m) {
        return GrMaterialGetTexturesForTest(GrMaterialFromHandle(m));
    }
    HandleObject* Tex(u32 i) { return GrTextureFromHandle(m_textures[i]); }

    std::vector<HGrTexture> m_textures;
    std::vector<HGrMaterial> m_materials;
};

// Positions inside one stage of a pass: pass[1][COLOUR_OP] is the colour op of the second stage.
constexpr u32 USAGE = 0, COLOUR_OP = 1, ALPHA_OP = 2;

TEST_F(MdlPartMatTest, SinglePassTakesASpriteStageAndItsColourStages) {
    const HGrMaterial m = Keep(MdlPartSinglePass(Stages({0, 13}), 0, 0));
    ASSERT_NE(m, nullptr);
    const auto pass = Pass(m, 0);
    // An assert, because the lines below index pass[1]. It asks for at least two stages, as the
    // pass may list more than the material fills.
    ASSERT_GE(pass.size(), 2u);
    EXPECT_EQ(pass[0][USAGE], 0x201u | 0x20);
    EXPECT_EQ(pass[0][COLOUR_OP], 0u);
    EXPECT_EQ(pass[0][ALPHA_OP], 13u);
    EXPECT_EQ(pass[1][USAGE], 1u);
    EXPECT_EQ(pass[1][COLOUR_OP], 13u);
    EXPECT_EQ(pass[1][ALPHA_OP], 16u);
    EXPECT_EQ(TexturesOf(m).size(), 2u);
}

TEST_F(MdlPartMatTest, TwoStageSwapsWhatSinglePassRefuses) {
    // The second stage carries 0x22. The 0x20 bit matters: with 0x2 alone the two-stage builder
    // refuses the same ops, as the table in BuildersRefuseStagesTheyCannotExpress shows.
    const MdlStages s = Stages({0, 5}, {0, 0x22});
    EXPECT_EQ(MdlPartSinglePass(s, 0, 0), nullptr);
    const HGrMaterial m = Keep(MdlPartTwoStage(s, 0, 0));
    ASSERT_NE(m, nullptr);
    const auto pass = Pass(m, 0);
    ASSERT_GE(pass.size(), 2u);
    EXPECT_EQ(pass[0][USAGE], 0xC03u);
    EXPECT_EQ(pass[0][COLOUR_OP], 13u);
    EXPECT_EQ(pass[1][USAGE], 9u);
    EXPECT_EQ(pass[1][COLOUR_OP], 19u);
    const auto t = TexturesOf(m);
    ASSERT_EQ(t.size(), 2u);
    // The two-stage form binds the second stage's texture first, so the order is the reverse of
    // the stage list.
    EXPECT_EQ(t[0], Tex(1));
    EXPECT_EQ(t[1], Tex(0));
}

TEST_F(MdlPartMatTest, BuildersRefuseStagesTheyCannotExpress) {
    struct Case {
        std::vector<u32> ops, flags;
        bool single, twoStage, allOp3;
    };
    // No row has more than one true, so the forms do not overlap here. The two-stage column is
    // false throughout; its accepting case is the 0x22 one in TwoStageSwapsWhatSinglePassRefuses.
    const Case cases[] = {
        {{0, 13}, {}, true, false, false},
        {{3, 13}, {}, false, false, false},              // 3 is no sprite op
        {{0, 13, 14, 13, 14}, {}, false, false, false},  // more than four stages
        {{0, 5}, {0, 0x2}, false, false, false},         // 0x20 missing for the two-stage form
        {{3, 3}, {}, false, false, true},
        {{3, 3}, {0, 0x1}, false, false, false},  // a lighting bit
    };
    for (const Case& c : cases) {
        const MdlStages s = Stages(c.ops, c.flags);
        EXPECT_EQ(Keep(MdlPartSinglePass(s, 0, 0)) != nullptr, c.single) << c.ops.size();
        EXPECT_EQ(Keep(MdlPartTwoStage(s, 0, 0)) != nullptr, c.twoStage) << c.ops.size();
        EXPECT_EQ(Keep(MdlPartAllOp3(s, 0, 0)) != nullptr, c.allOp3) << c.ops.size();
    }
}

// Coordinate sets come from the file; the renderer needs them numbered without a gap, so a
// gap refuses the builder instead of reaching the renderer's check.
TEST_F(MdlPartMatTest, CoordinateSetsWithAGapAreRefused) {
    struct Case {
        i32 first, second;
        bool made;
    };
    // Two stages may share a set, as {0, 0} does, and -1 does not count as one, so {-1, 0} still
    // starts at 0. {0, 2} leaves out 1, {1, 1} leaves out 0, and {40, 0} leaves a gap after 0.
    const Case cases[] = {{0, 0, true}, {0, 1, true}, {-1, 0, true}, {0, 2, false}, {1, 1, false}, {40, 0, false}};
    for (const Case& c : cases) {
        MdlStages s = Stages({0, 13});
        s.sources[0] = c.first;
        s.sources[1] = c.second;
        EXPECT_EQ(Keep(MdlPartSinglePass(s, 0, 0)) != nullptr, c.made) << c.first << " " << c.second;
    }
}

TEST_F(MdlPartMatTest, ADeviceThatCannotDrawIsRefusedEveryMultiStageMaterial) {
    // The stages given to the single-pass and two-stage builders are ones they accept in the tests
    // above, so the null results come from the device's answer and not from the stages.
    SetDevice(0, false);
    EXPECT_EQ(MdlPartSinglePass(Stages({0, 13}), 0, 0), nullptr);
    EXPECT_EQ(MdlPartTwoStage(Stages({0, 5}, {0, 0x22}), 0, 0), nullptr);
    EXPECT_EQ(MdlPartMultiPass(Stages({0, 1, 2}), 0, 0, nullptr, false), nullptr);
    // The plain form is never asked about; flags that break the layer rules give no material.
    EXPECT_EQ(MdlPartPlainCreate(Stages({0}, {0x6}), 0, 0), nullptr);
    EXPECT_EQ(MdlPartPlainCreate(Stages({}), 0, 0), nullptr);  // no stages
    // Values past the accepted range: an op of 16 here, and 17 as the last argument below.
    EXPECT_EQ(MdlPartPlainCreate(Stages({16}), 0, 0), nullptr);
    EXPECT_EQ(MdlPartPlainCreate(Stages({0}), 0, 17), nullptr);
    // The same {0, 13} that the single-pass builder refused on this device is made in the plain
    // form, so a caller still has a material to fall back on.
    EXPECT_NE(Keep(MdlPartPlainCreate(Stages({0, 13}), 0, 0)), nullptr);
}

TEST_F(MdlPartMatTest, MultiPassUsesStagesOneToThree) {
    SetDevice(0, true);  // no special-material bit
    // Without the special-material bit MdlPartSpecial ends in the multi-pass builder, so this call
    // tests the fall-through as well as the layout.
    const HGrMaterial m = Keep(MdlPartSpecial(Stages({0, 0, 7, 3, 0}), 0, 0, nullptr, false));
    ASSERT_NE(m, nullptr);
    const auto t = TexturesOf(m);
    ASSERT_EQ(t.size(), 5u);
    // The texture of stage 1 comes back between the others, giving 1, 2, 1, 3, 1. Textures 0 and 4
    // are bound nowhere, although five stages were passed in.
    const HandleObject* expected[5] = {Tex(1), Tex(2), Tex(1), Tex(3), Tex(1)};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(t[i], expected[i]) << i;
    EXPECT_EQ(Pass(m, 1)[0][ALPHA_OP], 21u);  // e(7)
    EXPECT_EQ(Pass(m, 2)[0][ALPHA_OP], 16u);  // e(3)
    // With a single stage there is no stage 1 to build from, so the result is null even on a
    // device that can draw.
    EXPECT_EQ(Keep(MdlPartMultiPass(Stages({0}), 0, 0, nullptr, false)), nullptr);
}

TEST_F(MdlPartMatTest, ShadingModeOneMovesGlossStagesToTheOtherLight) {
    ModelSetShadingMode(1);
    // Stage 0 has 0x20 and 0x2 set, stage 1 has 0x8 and 0x2. The same stages are built again under
    // mode 0 below, so the mode is the one thing that differs.
    const HGrMaterial m = Keep(MdlPartPlainCreate(Stages({0, 13}, {0x22, 0xA}), 0x80, 0));
    u32 op = 0, flags = 0;
    GrStageProgramGetLayerForTest(GrMaterialGetProgramForTest(GrMaterialFromHandle(m)), 0, &op, &flags);
    // 0x22 has become 0x24: bit 0x2 is cleared and 0x4 set, while 0x20 stays.
    EXPECT_EQ(flags & 0x26, 0x24u);
    GrStageProgramGetLayerForTest(GrMaterialGetProgramForTest(GrMaterialFromHandle(m)), 1, &op, &flags);
    EXPECT_EQ(flags & 0x2E, 0xAu);  // gloss needs both bits
    EXPECT_TRUE(MaterialFlags(m) & 0x2000);
    ModelSetShadingMode(0);
    const HGrMaterial flat = Keep(MdlPartPlainCreate(Stages({0, 13}, {0x22, 0xA}), 0x80, 0));
    EXPECT_FALSE(MaterialFlags(flat) & 0x2000);
}

TEST_F(MdlPartMatTest, SpecialMaterialsFollowTheDeviceSetting) {
    MdlTexDefaultsEnsure();
    struct Case {
        u32 setting;
        std::vector<u32> ops;
        u32 mode;
        bool made;
    };
    // Bit 0x1000 allows special materials and 0x80 with it picks the glow program. Three stages
    // get their own program in mode 1 and fall back to multi-pass in mode 0.
    const Case cases[] = {
        {0x1000 | 0x80, {0, 0}, 0, true},  // the glow program
        {0x1000, {0, 0}, 0, true},         // G3 (G2 for sort 2)
        {0x1000, {0, 0, 14}, 1, true},     // G4
        {0x1000, {0, 0, 14}, 0, true},     // mode 0: the multi-pass builder instead
        {0x1000 | 0x80, {0}, 0, false},    // one stage: multi-pass refuses
    };
    for (const Case& c : cases) {
        SetDevice(c.setting, true);
        ModelSetShadingMode(c.mode);
        const HGrMaterial m = Keep(MdlPartSpecial(Stages(c.ops), 0, 2, nullptr, false));
        EXPECT_EQ(m != nullptr, c.made) << c.setting << " " << c.ops.size();
        // The last row has 0x80 set but makes no material, so the handle is tested before its
        // flags are read. Comparing with the whole mask demands both bits, not just one of them.
        if (m && c.setting & 0x80) {
            EXPECT_EQ(MaterialFlags(m) & 0x1800000, 0x1800000u);
        }
    }
}

TEST(MdlBuiltinTest, RecordsAreMaterialFilesWithTheTexturesTheyAreGiven) {
    const u32 textures[MDL_RECORD_COUNT] = {2, 2, 2, 2, 3};
    for (u32 r = 0; r < MDL_RECORD_COUNT; ++r) {
        const std::vector<u8>& b = MdlBuiltinRecord(r);
        // A null result means the check found nothing to object to, so the bytes go through the
        // same gate as a material file.
        EXPECT_EQ(GrAmatCheck(b.data(), u32(b.size())), nullptr) << r;
        GrAmatHead head{};
        ASSERT_TRUE(GrAmatReadHead(b.data(), u32(b.size()), &head)) << r;
        EXPECT_EQ(head.textureCount, textures[r]);
        GrAmatLayers layers{};
        ASSERT_TRUE(GrAmatFindLayers(b.data(), u32(b.size()), &layers)) << r;
        // One layer per texture: a record whose layer count differs from its texture count fails
        // here.
        EXPECT_EQ(layers.count, textures[r]);
        // The part materials pass no transform list.
        EXPECT_TRUE(AmatTransformEntries(b.data(), u32(b.size())).empty()) << r;
    }
    EXPECT_EQ(MdlBuiltinGlowProgram().size(), 104u);
}

TEST(MdlPartSortTest, BlendedOpsAndSortElevenMapToFifteen) {
    struct Case {
        u32 sort, op, expected;
    };
    // Sort 11 gives 15 even with op 0. For the other sorts the op decides: 1, 2, 7 and 8 give 15,
    // while 0, 3 and 13 give 11, whatever the sort was.
    const Case cases[] = {{11, 0, 15}, {0, 1, 15}, {0, 2, 15}, {0, 7, 15},
                          {0, 8, 15},  {0, 0, 11}, {3, 3, 11}, {2, 13, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(MdlPartSortMapping(c.sort, c.op), c.expected) << c.sort << " " << c.op;
}

}  // namespace
