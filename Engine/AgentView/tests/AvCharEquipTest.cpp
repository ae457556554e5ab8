// The equipment tables: stances, stand-in models, link locations, impact materials and footsteps.
#include <gtest/gtest.h>

#include "Engine/AgentView/AvCharEquip.h"

namespace {
constexpr u32 EMPTY = 46;
}  // namespace

TEST(AvCharEquip, StanceAndSoundClassByMainHandType) {
    // The flag second matters for type 6, where it turns stance 6 into 3. Types 22 and 26 are the
    // rows with fromItem set, and both leave the sound class at 0. Types without a stance of their
    // own, such as 24 and the out-of-range 255, get zeros.
    struct Case {
        u32 type;
        bool second;
        u32 stance, soundClass;
        bool fromItem;
    } cases[] = {
        {2, false, 2, 2, false},   {5, false, 4, 1, false},     {6, false, 6, 0, false},
        {6, true, 3, 0, false},    {15, false, 3, 3, false},    {22, false, 7, 0, true},
        {26, false, 8, 0, true},   {27, false, 2, 7, false},    {28, false, 5, 0, false},
        {42, false, 5, 0, false},  {32, false, 9, 4, false},    {35, false, 10, 5, false},
        {36, false, 11, 6, false}, {EMPTY, false, 0, 0, false}, {24, false, 0, 0, false},
        {255, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        const AvHeldStance s = AvHeldStanceOf(c.type, c.second);
        EXPECT_EQ(s.stance, c.stance) << c.type;
        EXPECT_EQ(s.soundClass, c.soundClass) << c.type;
        EXPECT_EQ(s.fromItem, c.fromItem) << c.type;
    }
}

TEST(AvCharEquip, AShieldInTheOffHandGivesStanceOneUnlessTheMainHandKeepsItsOwn) {
    struct Case {
        u32 mainType, offType, stance;
    } cases[] = {
        {2, 24, 1}, {EMPTY, 24, 1}, {22, 24, 7}, {36, 24, 11}, {2, 12, 2}, {26, 24, 1},
    };
    // The main hand's stance is worked out first and then replaced or kept. An off hand of type 24
    // turns stance 2 into 1 and also replaces the 8 of type 26, but types 22 and 36 keep 7 and 11.
    // Off-hand type 12 changes nothing.
    for (const Case& c : cases)
        EXPECT_EQ(AvHeldStanceWithOffHand(AvHeldStanceOf(c.mainType, false).stance, c.mainType, c.offType),
                  c.stance)
            << c.mainType << " " << c.offType;
}

TEST(AvCharEquip, HeldOverrideModelsAndStance) {
    // The wanted values are the main, second and off-hand files and the stance, where 0 means no
    // file and -1 means that the held items decide the stance. The 0x000F0000 bits pick the
    // main-hand override and the top byte the off hand's; the last row sets both and gets the
    // files of both.
    struct Case {
        u32 flags, mainType;
        AvHeldOverride want;
    } cases[] = {
        {0x00010000, 2, {369360, 0, 0, 11}}, {0x00020000, 2, {369359, 369356, 0, 1}},
        {0x00030000, 2, {14392, 0, 0, 1}},   {0x00030000, 27, {14392, 0, 0, 1}},
        {0x00030000, 5, {0, 0, 0, -1}},  // drawn only for types 2 and 27
        {0x00050000, 5, {14392, 0, 0, 2}},   {0x00040000, 5, {0, 0, 0, -1}},
        {0x01000000, 5, {0, 0, 175885, -1}}, {0x02000000, 2, {0, 0, 230701, 9}},
        {0x02000000, 5, {0, 0, 0, -1}},      {0x01020000, 5, {369359, 369356, 175885, 1}},
    };
    for (const Case& c : cases) {
        const AvHeldOverride o = AvHeldOverrideOf(c.flags, c.mainType);
        EXPECT_EQ(o.mainFile, c.want.mainFile) << std::hex << c.flags;
        EXPECT_EQ(o.secondFile, c.want.secondFile) << std::hex << c.flags;
        EXPECT_EQ(o.offFile, c.want.offFile) << std::hex << c.flags;
        EXPECT_EQ(o.stance, c.want.stance) << std::hex << c.flags;
    }
}

TEST(AvCharEquip, MainHandStandInsByType) {
    struct Case {
        u32 type, kind, file;
    } cases[] = {
        {2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627}, {22, 9, 153630}, {26, 9, 153633}, {27, 9, 153636},
        {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}, {6, 0, 0},       {EMPTY, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvMainHandModelOf(c.type).kind, c.kind) << c.type;
        EXPECT_EQ(AvMainHandModelOf(c.type).file, c.file) << c.type;
    }
}

TEST(AvCharEquip, LinkLocationsOfEveryKind) {
    // Kinds 4, 5 and 7 link two models. Their second place is the same location for all three, and
    // it is also the first place of kind 8.
    const u32 counts[AV_LINK_KINDS] = {1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1};
    const u32 first[AV_LINK_KINDS] = {0x5F19EA9B, 0,          0x9A20,     0x8EBF,     0x5F19EA9B, 0x5F19EA9B,
                                      0,          0x5F19EA9B, 0x0932B878, 0x5F19EA9B, 0x2AE38F,   0};
    for (u32 k = 0; k < AV_LINK_KINDS; ++k) {
        EXPECT_EQ(AvLinkModelCount(k), counts[k]) << k;
        EXPECT_EQ(AvLinkLocation(k, 0), first[k]) << k;
        // Asking a one-model kind for its second location gives 0, not the location that the
        // two-model kinds share.
        EXPECT_EQ(AvLinkLocation(k, 1), counts[k] == 2 ? 0x0932B878u : 0u) << k;
    }
    // AV_LINK_KINDS is the first index past the tables and must be answered with zeros.
    EXPECT_EQ(AvLinkModelCount(AV_LINK_KINDS), 0u);
    EXPECT_EQ(AvLinkLocation(AV_LINK_KINDS, 0), 0u);
}

TEST(AvCharEquip, ImpactMaterialBitByBit) {
    // Bits add up: 0x800 with 0x10 gives 0x22. Material 8 is the answer when no bit has a
    // material, and it is not mixed with others, which is why all bits together give 0x3F7, a
    // value without 0x8.
    struct Case {
        u32 flags, material;
    } cases[] = {
        {0, 8},
        {0x4000, 0x200},
        {0x800 | 0x10, 0x22},
        {0x1, 0x1},
        {0x400, 0x4},
        {0x2000, 0x10},
        {0x8, 0x40},
        {0x80, 0x80},
        {0x100, 0x100},
        {0x2 | 0x4, 8},  // bits without a material still count as none
        {0xFFFFFFFF, 0x3F7},
    };
    for (const Case& c : cases) EXPECT_EQ(AvImpactMaterialOf(c.flags), c.material) << std::hex << c.flags;
}

TEST(AvCharEquip, RandomBodyHitsFavourTheTorso) {
    u32 counts[8] = {};
    // Eight draws in a row cover one full cycle of the choice, so the counts are exact and need no
    // random numbers. Draw 8 starts the cycle again.
    for (u32 draw = 0; draw < 8; ++draw) ++counts[AvImpactBodyPart(draw)];
    EXPECT_EQ(counts[2], 3u);
    EXPECT_EQ(counts[3], 2u);
    // 3 + 2 + 3 accounts for all eight draws, so parts 0, 1 and 7 are not chosen.
    EXPECT_EQ(counts[4] + counts[5] + counts[6], 3u);
    EXPECT_EQ(AvImpactBodyPart(8), AvImpactBodyPart(0));
}

TEST(AvCharEquip, FlourishesAndImpactModels) {
    const u32 files[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                           175338, 175337, 175343, 275022, 275021};
    for (u32 p = 0; p < 11; ++p) EXPECT_EQ(AvFlourishFile(p), files[p]) << p;
    // A profession past the table gets the same file as profession 0, whereas the second flourish,
    // the ghost and the impact model answer 0 when they have no entry.
    EXPECT_EQ(AvFlourishFile(200), 144780u);
    EXPECT_EQ(AvSecondFlourishFile(9), 272500u);
    EXPECT_EQ(AvSecondFlourishFile(10), 272495u);
    EXPECT_EQ(AvSecondFlourishFile(8), 0u);
    // The flag picks one of two ghost files. Professions 7 and 8 have such a pair, 9 has none.
    EXPECT_EQ(AvFlourishGhostFile(7, false), 193187u);
    EXPECT_EQ(AvFlourishGhostFile(7, true), 193192u);
    EXPECT_EQ(AvFlourishGhostFile(8, false), 193193u);
    EXPECT_EQ(AvFlourishGhostFile(8, true), 193194u);
    EXPECT_EQ(AvFlourishGhostFile(9, true), 0u);
    EXPECT_EQ(AvImpactModelFile(0), 9172u);
    EXPECT_EQ(AvImpactModelFile(1), 284021u);
    EXPECT_EQ(AvImpactModelFile(2), 80843u);
    EXPECT_EQ(AvImpactModelFile(3), 0u);
}

TEST(AvCharEquip, FootstepSurfaces) {
    // The order of the rules shows in the rows. Water comes first, with 32 or 36 when deep, unless
    // the map is 677. On land a fourth number other than 0 is the surface itself; when it is 0 the
    // fifth decides, giving 4 for 0 and 12 for 2.
    struct Case {
        AvFootGround ground;
        u32 surface, effect;
    } cases[] = {
        {{true, false, 1, 8, 0}, 32, 0},       {{true, true, 1, 8, 0}, 36, 0},
        {{true, true, 677, 44, 0}, 44, 51367},  // the map without water effects uses the ground
        {{false, false, 1, 0, 0}, 4, 9167},    {{false, false, 1, 0, 2}, 12, 0},
        {{false, false, 1, 24, 0}, 24, 74041}, {{false, false, 1, 48, 1}, 48, 153614},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvFootstepSurface(c.ground), c.surface) << c.ground.surfaceKind;
        // Looks up the effect by the expected surface, so a wrong surface above does not also fail
        // this check.
        EXPECT_EQ(AvFootstepEffectFile(c.surface), c.effect) << c.surface;
    }
}

TEST(AvCharEquip, WaterEffectsByWaterType) {
    // Entry and trail are separate tables: type 3 has a trail file but no entry file, and type 0
    // has neither. Types past the end give 0.
    const u32 entry[4] = {0, 43043, 74047, 0}, trail[4] = {0, 42631, 74046, 143790};
    for (u32 t = 0; t < 4; ++t) {
        EXPECT_EQ(AvWaterEntryFile(t), entry[t]);
        EXPECT_EQ(AvWaterTrailFile(t), trail[t]);
    }
    EXPECT_EQ(AvWaterEntryFile(4), 0u);
    EXPECT_EQ(AvWaterTrailFile(99), 0u);
}
