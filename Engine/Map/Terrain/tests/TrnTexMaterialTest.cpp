/*
 * Tests how ground materials are chosen and installed, against a recording back-end. A test sets
 * capability bits and the answer to validation commands, builds a material, then looks at its
 * textures, its flags and the number of questions asked. The texture set remembers the answers in
 * paths, with the near program form at 0, the near four-stage form at 1 and the far program form
 * at 2, so a case that must ask afresh resets them to TRN_PATH_UNTRIED. The install tests add a
 * terrain with one chunk and a queued task, which brings a texture set of its own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

// All three bits together open the program form of the near plain material; 0x80 alone leads to
// the four-stage form.
constexpr u32 CAPS_P1 = 0x80 | 0x1000 | 0x80000;

struct TrnTexMaterialTest : ::testing::Test {
    OsTestFolder m_dir{"trnmat"};
    HGrDevice device = nullptr;
    TrnTexSet set{};
    HandleRecord* atlas = nullptr;
    HandleRecord* light = nullptr;

    void SetUp() override {
        // The order matters: the home folder is set before the configuration is reloaded, and the
        // recorder is installed before the device is created, so that the device's commands are
        // recorded.
        setenv("QZ_HOME", m_dir.path.c_str(), 1);
        PlatConfigReload();
        GrResetForTest();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        TrnTexSetInit(&set);
        atlas = GrBuildColorTextureDefault(0xFF808080);
        light = GrBuildColorTextureDefault(0xFF000000);
    }
    void TearDown() override {
        // Textures and the set go before the device they were made on; the null checks serve a
        // SetUp that stopped at its assertion.
        if (atlas) HandleClose(atlas);
        if (light) HandleClose(light);
        TrnTexSetFree(&set);
        if (device) HandleClose(device);
        GrResetForTest();
    }
    void Caps(u32 caps, bool validates) {
        GrDeviceSetSetting(device, 0, GR_SETTING_CAPS, caps);
        GrDeviceSelectProfile(device, 0);
        // Result 0 accepts a material and 1 refuses it, and it holds for later validations until
        // it is set again.
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, validates ? 0 : 1);
    }
    size_t Validations() {
        // Commands wait in the device until they are flushed, so the count would lag without this.
        // It covers the whole test so far, which is why tests compare it with an earlier count.
        GrDeviceFlush(device);
        return GrRecordOfOpcode(GR_CMD_VALIDATE_MATERIAL).size();
    }
    void Take(HandleRecord* m) {
        ASSERT_NE(m, nullptr);
        HandleClose(m);
    }
    // Answers the device's material questions in turn; the last answer stays.
    void Answers(std::vector<bool> answers) {
        // Keeps the current capabilities, so Caps must be called first. The hook counts the
        // questions: {false, true} refuses the first and accepts the second and those after it.
        // The list must not be empty, as its last answer is repeated.
        Caps(GrDeviceGetSetting(device, GR_SETTING_CAPS), true);
        GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [answers, n = size_t{0}](u32, const u8*) mutable {
            const bool yes = answers[std::min(n++, answers.size() - 1)];
            GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, yes ? 0 : 1);
        });
    }
    // What the made material is: its texture objects and material flags; the material is closed.
    struct Made {
        // Compared by address only, as the material that named them is closed by then.
        std::vector<HandleObject*> textures;
        u32 flags = 0;
    };
    Made Look(HandleRecord* m) {
        Made out;
        EXPECT_NE(m, nullptr);
        if (!m) return out;
        HandleObject* object = GrMaterialFromHandle(m);
        out.textures = GrMaterialGetTexturesForTest(object);
        u32 program = 0, programFlags = 0, setId = 0, sort = 0;
        GrMaterialDescribe(object, &program, &programFlags, &setId, &out.flags, &sort);
        HandleClose(m);
        return out;
    }
    std::vector<HandleObject*> Objects(std::initializer_list<HandleRecord*> textures) {
        std::vector<HandleObject*> out;
        // Order counts, and a texture bound to several stages is listed once for each.
        for (HandleRecord* t : textures) out.push_back(HandleGetObject(t, GR_TEXTURE_HANDLE_KEY));
        return out;
    }
};

}  // namespace

TEST_F(TrnTexMaterialTest, WithoutProgramsNoDeviceQuestionIsAsked) {
    // Without capability bits the built-in images are used, which need no validation, so the paths
    // stay untried.
    Caps(0, true);
    Take(TrnMatNearPlain(&set, atlas, light));
    Take(TrnMatFarPlain(&set, atlas, light));
    EXPECT_EQ(Validations(), 0u);
    for (u32 p : set.paths) EXPECT_EQ(p, TRN_PATH_UNTRIED);
}

TEST_F(TrnTexMaterialTest, TheFirstProgramMaterialIsValidatedOnce) {
    Caps(CAPS_P1, true);
    Take(TrnMatNearPlain(&set, atlas, light));
    EXPECT_EQ(set.paths[0], TRN_PATH_VALIDATED);
    const size_t first = Validations();
    EXPECT_EQ(first, 1u);
    Take(TrnMatNearPlain(&set, atlas, light));
    EXPECT_EQ(Validations(), first);
}

TEST_F(TrnTexMaterialTest, ARefusedProgramPathIsNeverTriedAgain) {
    Caps(CAPS_P1, false);
    Take(TrnMatNearPlain(&set, atlas, light));
    EXPECT_EQ(set.paths[0], TRN_PATH_REFUSED);
    const size_t asked = Validations();
    // The device would accept now, but the refusal is remembered: no further question is asked and
    // the path stays refused.
    Caps(CAPS_P1, true);
    Take(TrnMatNearPlain(&set, atlas, light));
    EXPECT_EQ(set.paths[0], TRN_PATH_REFUSED);
    EXPECT_EQ(Validations(), asked);
    // The far path is its own.
    Take(TrnMatFarPlain(&set, atlas, light));
    EXPECT_EQ(set.paths[2], TRN_PATH_VALIDATED);
}

TEST_F(TrnTexMaterialTest, ModesChooseTheirForms) {
    Caps(0, true);
    // Gives the set an overlay texture before the modes are tried; each mode must yield a near and
    // a far material, here without a cube.
    set.overlay = GrBuildColorTextureDefault(0xFFFFFFFF);
    for (u32 mode = 0; mode < TRN_MATERIAL_MODES; ++mode) {
        set.mode = mode;
        Take(TrnMatNear(&set, 0.0f, atlas, light, nullptr));
        Take(TrnMatFar(&set, 0.0f, atlas, light, nullptr));
    }
    // Shine applies below its height only.
    set.shineStrength = 1.0f;
    set.shineHeight = 100.0f;
    // The height passed in is negative upwards: -50 stands for 50, below the limit of 100, and
    // -150 for 150, above it. Strength 0 turns shine off even below the limit.
    EXPECT_TRUE(TrnShineApplies(&set, -50.0f));
    EXPECT_FALSE(TrnShineApplies(&set, -150.0f));
    set.shineStrength = 0;
    EXPECT_FALSE(TrnShineApplies(&set, -50.0f));
}

namespace {

// One chunk with its texture task queued, on the fixture's device.
struct TrnTexInstallTest : TrnTexMaterialTest {
    // Its texSet is the one the install steps work on; the base fixture's set is a separate one
    // that these tests leave alone.
    TrnTerrain terrain{};
    TrnChunk* chunk = nullptr;
    void SetUp() override {
        // The base comes first here and last in TearDown, so the device outlives what the terrain
        // holds.
        TrnTexMaterialTest::SetUp();
        TrnTerrainInit(&terrain, 0, 32, 32, {0, 0, 3072, 3072}, 0);
        TrnTexSetInit(&terrain.texSet);
        TrnChunkTableInit(&terrain.chunks, 32, 32);
        TrnTaskQueuesInit(&terrain.tasks);
        TrnTaskEnqueue(&terrain.tasks, TRN_TASK_TEXTURE, 1, 0, 0);
        chunk = TrnChunkAcquire(&terrain.chunks, 0, 0);
        Caps(0, true);
    }
    void TearDown() override {
        TrnTaskQueuesFree(&terrain.tasks);
        TrnChunkTableFree(&terrain.chunks);
        TrnTexSetFree(&terrain.texSet);
        TrnMapFree(&terrain.map);
        TrnTexMaterialTest::TearDown();
    }
    void Pending(u32 textureClass) {
        chunk->textureClass = textureClass;
        // Each class halves the sides: class 2 has a 256 x 256 colour and a 64 x 64 light image.
        // The local light is a size and hides the fixture's texture of that name.
        const u32 colour = 1024 >> textureClass, light = 256 >> textureClass;
        terrain.texSet.pendingColour = GrImageAlloc(IMG_FMT_DXT1, {colour, colour}, 0);
        terrain.texSet.pendingLight = GrImageAlloc(IMG_FMT_DXT5, {light, light}, 0);
    }
};

}  // namespace

// One unit short, the step returns 0 and keeps the budget and the pending images for a later try;
// with enough it takes both images and leaves the rest of the budget. The same chunk serves all
// three rounds, so the later ones install over what the one before left.
TEST_F(TrnTexInstallTest, AFarChunkPaysItsClassCostOrChangesNothing) {
    const struct { u32 textureClass, cost; } cases[] = {{2, 90}, {0, 1000}, {3, 50}};
    for (const auto& c : cases) {
        Pending(c.textureClass);
        u32 budget = c.cost - 1;
        EXPECT_EQ(TrnTexInstallFar(&terrain, &budget), 0u);
        EXPECT_EQ(budget, c.cost - 1);
        EXPECT_NE(terrain.texSet.pendingColour, nullptr);
        budget = c.cost + 7;
        EXPECT_EQ(TrnTexInstallFar(&terrain, &budget), 1u) << c.textureClass;
        EXPECT_EQ(budget, 7u);
        EXPECT_EQ(terrain.texSet.pendingColour, nullptr);
        EXPECT_EQ(terrain.texSet.pendingLight, nullptr);
        EXPECT_NE(chunk->texture, nullptr);
        EXPECT_NE(chunk->pendingMaterial, nullptr);
    }
}

TEST_F(TrnTexInstallTest, ANearChunkCosts500) {
    chunk->textureClass = 0;
    // A near chunk draws its ground from the shared atlas, so only the light image is pending.
    TrnAtlasCreate(&terrain.texSet.atlas, 1);
    ASSERT_NE(terrain.texSet.atlas.texture, nullptr);
    terrain.texSet.pendingLight = GrImageAlloc(IMG_FMT_DXT5, {256, 256}, 0);
    u32 budget = 499;
    EXPECT_EQ(TrnTexInstallNear(&terrain, &budget), 0u);
    budget = 600;
    EXPECT_EQ(TrnTexInstallNear(&terrain, &budget), 1u);
    EXPECT_EQ(budget, 100u);
    EXPECT_NE(chunk->pendingMaterial, nullptr);
    EXPECT_EQ(terrain.texSet.pendingLight, nullptr);
}

namespace {

// 0x1000 is part of CAPS_P1 too; what the shine bits add to it is 0x100000.
constexpr u32 CAPS_SHINE = 0x1000 | 0x100000;
// This and the next value differ by the bit 0x400 alone. Tests need them to tell the two forms
// apart, because both bind the same four textures.
constexpr u32 PROGRAM_FLAGS = 0x1000400;
constexpr u32 FOUR_STAGE_FLAGS = 0x1000000;

}  // namespace

TEST_F(TrnTexMaterialTest, TheNearFormFollowsTheCapabilitiesAndTheDevicesAnswers) {
    const auto A = atlas, L = light;
    const struct {
        u32 caps;
        bool validates;
        std::vector<HandleRecord*> textures;
        u32 flags;
    } cases[] = {
        {CAPS_P1, true, {A, A, A, L}, PROGRAM_FLAGS},
        // Programs without the pixel bits: the four-stage form.
        {0x80, true, {A, A, A, L}, FOUR_STAGE_FLAGS},
        // Neither accepted: the atlas layers alone.
        {CAPS_P1, false, {A, A, A}, 0},
    };
    for (const auto& c : cases) {
        // A refusal outlives a change of capabilities, so each case starts with untried paths.
        for (u32& p : set.paths) p = TRN_PATH_UNTRIED;
        Caps(c.caps, c.validates);
        const Made made = Look(TrnMatNearPlain(&set, atlas, light));
        std::vector<HandleObject*> want;
        for (HandleRecord* t : c.textures) want.push_back(HandleGetObject(t, GR_TEXTURE_HANDLE_KEY));
        EXPECT_EQ(made.textures, want) << c.caps << " " << c.validates;
        EXPECT_EQ(made.flags, c.flags) << c.caps << " " << c.validates;
    }
}

TEST_F(TrnTexMaterialTest, ARefusedP1GivesTheFourStageFormForGood) {
    Caps(CAPS_P1, true);
    // P1 gets the refusal and the four-stage form the acceptance, which makes two questions in
    // all.
    Answers({false, true});
    const Made first = Look(TrnMatNearPlain(&set, atlas, light));
    EXPECT_EQ(first.flags, FOUR_STAGE_FLAGS);
    EXPECT_EQ(first.textures, Objects({atlas, atlas, atlas, light}));
    EXPECT_EQ(set.paths[0], TRN_PATH_REFUSED);
    EXPECT_EQ(set.paths[1], TRN_PATH_VALIDATED);
    EXPECT_EQ(Validations(), 2u);
    // Later chunks ask nothing and never try P1 again.
    for (u32 chunk = 0; chunk < 3; ++chunk)
        EXPECT_EQ(Look(TrnMatNearPlain(&set, atlas, light)).flags, FOUR_STAGE_FLAGS);
    EXPECT_EQ(Validations(), 2u);
    EXPECT_EQ(set.paths[0], TRN_PATH_REFUSED);
}

TEST_F(TrnTexMaterialTest, WithoutProgramsTheBuiltInImagesDrawEveryMode) {
    Caps(0, true);
    const auto plain = Look(TrnMatNearPlain(&set, atlas, light));
    EXPECT_EQ(plain.textures, Objects({atlas, atlas, atlas, light}));
    EXPECT_EQ(Look(TrnMatFarPlain(&set, atlas, light)).textures, Objects({atlas, light}));
    EXPECT_EQ(Look(TrnMatNearLit(&set, atlas, light)).textures, Objects({atlas, atlas, atlas, light}));
    EXPECT_EQ(Look(TrnMatFarLit(&set, atlas, light)).textures, Objects({atlas, light}));
    // The option picks the second form: another material of the same textures.
    HandleRecord* first = TrnMatNearLit(&set, atlas, light);
    set.option = 1;
    // Made while the first handle is still open: the address of a closed material could be given
    // to the next one and spoil the comparison.
    HandleRecord* second = TrnMatNearLit(&set, atlas, light);
    EXPECT_NE(GrMaterialFromHandle(first), GrMaterialFromHandle(second));
    HandleClose(first);
    HandleClose(second);
    EXPECT_EQ(Validations(), 0u);
}

TEST_F(TrnTexMaterialTest, ShinyFormsByDetailAndCapabilities) {
    HandleRecord* cube = GrBuildColorTextureDefault(0xFF808080);
    const auto A = atlas, L = light, C = cube;
    const struct {
        u32 caps, detail;
        bool near;
        std::vector<HandleRecord*> ground;  // before the shine textures
        u32 bumps;                          // bump texture entries, then C
        bool cubeLast;
    } cases[] = {
        {CAPS_P1 | CAPS_SHINE, 3, true, {A, A, A, L}, 3, true},
        {CAPS_P1 | CAPS_SHINE, 3, false, {A, L}, 3, true},
        {CAPS_P1 | CAPS_SHINE, 2, true, {A, A, A, L}, 0, true},
        {CAPS_P1 | CAPS_SHINE, 2, false, {A, L}, 0, true},
        // The built-in images name the bump texture once.
        {CAPS_SHINE, 3, true, {A, A, A, L}, 1, true},
        {CAPS_SHINE, 3, false, {A, L}, 1, true},
        {CAPS_SHINE, 0, true, {A, A, A, L}, 0, true},
        // Without the shine bits: the plain form.
        {CAPS_P1, 3, true, {A, A, A, L}, 0, false},
        {CAPS_P1, 3, false, {A, L}, 0, false},
    };
    for (const auto& c : cases) {
        // Dropped each round, so that its presence afterwards tells whether this case made it.
        if (set.bump) HandleClose(set.bump);
        set.bump = nullptr;
        set.detail = c.detail;
        Caps(c.caps, true);
        const Made made = Look(c.near ? TrnMatNearShiny(&set, atlas, light, cube)
                                      : TrnMatFarShiny(&set, atlas, light, cube));
        std::vector<HandleRecord*> want = c.ground;
        // Read after Look, since building the material is what creates set.bump. With programs at
        // detail 3 the near list is 4 ground textures, 3 bumps and the cube, 8 in all; the far
        // list has 6.
        for (u32 k = 0; k < c.bumps; ++k) want.push_back(set.bump);
        if (c.cubeLast) want.push_back(C);
        EXPECT_EQ(c.bumps != 0, set.bump != nullptr) << c.caps << " " << c.detail << " " << c.near;
        std::vector<HandleObject*> objects;
        for (HandleRecord* t : want)
            objects.push_back(t ? HandleGetObject(t, GR_TEXTURE_HANDLE_KEY) : nullptr);
        EXPECT_EQ(made.textures, objects) << c.caps << " " << c.detail << " " << c.near;
    }
    HandleClose(cube);
}

TEST_F(TrnTexMaterialTest, TheFirstShinyBuilderMakesTheSharedBumpTexture) {
    HandleRecord* cube = GrBuildColorTextureDefault(0xFF808080);
    set.detail = 4;
    Caps(CAPS_P1 | CAPS_SHINE, true);
    Take(TrnMatFarShiny(&set, atlas, light, cube));
    HandleRecord* bump = set.bump;
    ASSERT_NE(bump, nullptr);
    // Later builders, near or far, take the existing texture instead of making another.
    Take(TrnMatNearShiny(&set, atlas, light, cube));
    Take(TrnMatFarShiny(&set, atlas, light, cube));
    EXPECT_EQ(set.bump, bump);
    HandleClose(cube);
}

TEST_F(TrnTexMaterialTest, ShineFallsBackToThePlainForm) {
    HandleRecord* cube = GrBuildColorTextureDefault(0xFF808080);
    set.detail = 3;
    // No cube texture (no map): plain.
    Caps(CAPS_P1 | CAPS_SHINE, true);
    EXPECT_EQ(Look(TrnMatNearShiny(&set, atlas, light, nullptr)).textures,
              Objects({atlas, atlas, atlas, light}));
    // Every shiny form refused: the plain chain, whose own paths are then refused too.
    for (u32& p : set.paths) p = TRN_PATH_UNTRIED;
    Caps(CAPS_P1 | CAPS_SHINE, false);
    EXPECT_EQ(Look(TrnMatNearShiny(&set, atlas, light, cube)).textures, Objects({atlas, atlas, atlas}));
    // The paths were reset just before, so this one can only be refused if the plain program form
    // was tried after the shiny ones.
    EXPECT_EQ(set.paths[0], TRN_PATH_REFUSED);
    // Shine strength 0 in mode 0 is always the plain form, whatever the height.
    for (u32& p : set.paths) p = TRN_PATH_UNTRIED;
    Caps(CAPS_P1 | CAPS_SHINE, true);
    set.shineStrength = 0;
    // High enough that the strength alone decides.
    set.shineHeight = 1e6f;
    EXPECT_EQ(Look(TrnMatNear(&set, -10.0f, atlas, light, cube)).flags, PROGRAM_FLAGS);
    EXPECT_EQ(Look(TrnMatNear(&set, -10.0f, atlas, light, cube)).textures,
              Objects({atlas, atlas, atlas, light}));
    set.shineStrength = 0.5f;
    // Shine is on again: 4 ground textures, 3 bumps and the cube for near, and 2, 3 and 1 for far.
    EXPECT_EQ(Look(TrnMatNear(&set, -10.0f, atlas, light, cube)).textures.size(), 8u);
    EXPECT_EQ(Look(TrnMatFar(&set, -10.0f, atlas, light, cube)).textures.size(), 6u);
    // Mode 2 draws shining chunks blank; mode 4 is the lit image whatever the capabilities.
    set.mode = 2;
    EXPECT_EQ(Look(TrnMatNear(&set, -10.0f, atlas, light, cube)).textures,
              Objects({atlas, atlas, atlas, set.blank}));
    set.mode = 4;
    // Mode 4 must build without a question, though the capabilities would allow programs.
    const size_t asked = Validations();
    EXPECT_EQ(Look(TrnMatNear(&set, -10.0f, atlas, light, cube)).textures,
              Objects({atlas, atlas, atlas, light}));
    EXPECT_EQ(Look(TrnMatFar(&set, -10.0f, atlas, light, cube)).textures, Objects({atlas, light}));
    EXPECT_EQ(Validations(), asked);
    HandleClose(cube);
}

TEST_F(TrnTexInstallTest, ShineConstantsReachTheDeviceAndBadValuesTurnShineOff) {
    const auto constant = [&](const char* name) {
        // Constants are looked up by name and read from the device's own table. An index past its
        // end gives zeros beside the failed check, instead of a read out of bounds.
        const CGrDevice* d = GrDeviceFromHandle(device);
        const u32 index = GrMatConstGetIndex(name);
        EXPECT_LT(index, d->constants.Count()) << name;
        return index < d->constants.Count() ? d->constants[index] : GrVec4{};
    };
    TrnTexSetSetShine(&terrain, nullptr, 0.8f, 4.0f, 2.0f, 50.0f);
    // A scale of 4 arrives as its reciprocal 0.25, and the height as a small negative factor.
    EXPECT_FLOAT_EQ(constant("trnShinyScale").v[3], 0.25f);
    EXPECT_FLOAT_EQ(constant("trnShinyStrength").v[0], 0.8f);
    EXPECT_FLOAT_EQ(constant("trnShinyHeight").v[0], -0.01f);
    EXPECT_FLOAT_EQ(constant("trnNScale").v[0], 2.0f);
    EXPECT_FLOAT_EQ(constant("trnConst0").v[0], 1.0f);
    EXPECT_FLOAT_EQ(constant("trnShinyStep").v[1], 17.857141f);
    // A height of 0 from the archive: shine off, and the device never sees -1/0.
    TrnTexSetSetShine(&terrain, nullptr, 0.8f, 4.0f, 2.0f, 0.0f);
    EXPECT_EQ(constant("trnShinyStrength").v[0], 0.0f);
    EXPECT_EQ(constant("trnShinyHeight").v[0], 0.0f);
}

TEST_F(TrnTexInstallTest, AShiningChunkWithoutAMapCubeIsDrawnPlain) {
    Caps(CAPS_P1 | CAPS_SHINE, true);
    terrain.texSet.detail = 3;
    // Strength, height, detail and capabilities all allow shine here; only the cube is missing.
    TrnTexSetSetShine(&terrain, nullptr, 0.8f, 4.0f, 1.0f, 1e6f);
    Pending(2);
    u32 budget = 1000;
    ASSERT_EQ(TrnTexInstallFar(&terrain, &budget), 1u);
    const auto textures = GrMaterialGetTexturesForTest(GrMaterialFromHandle(chunk->pendingMaterial));
    // Colour and light alone. The shared bump texture must not be built for a chunk that ends up
    // plain.
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(terrain.texSet.bump, nullptr);
}

namespace {

// The stage flags of a material's first pass, as a back-end reads them; the material is closed.
std::vector<u32> FirstPassStageFlags(HandleRecord* m) {
    std::vector<u32> out;
    EXPECT_NE(m, nullptr);
    if (!m) return out;
    u32 program = 0, programFlags = 0, setId = 0, flags = 0, sort = 0;
    GrMaterialDescribe(GrMaterialFromHandle(m), &program, &programFlags, &setId, &flags, &sort);
    // Buffer and capacity must agree: there is room for 16 stages of GR_STAGE_WORDS words each.
    std::vector<u32> capacities(4, 16), records(16 * GR_STAGE_WORDS);
    u32 last = 0;
    EXPECT_NE(DdiMaterialGetPass(program, 0, capacities.data(), records.data(), nullptr, &last), 0u);
    for (u32 i = 0; i < capacities[0]; ++i) {
        const u32* r = &records[i * GR_STAGE_WORDS];
        // Word 2 tells a stage from the record that ends the pass, which is left out; word 3 holds
        // the flags.
        if (r[2] != GR_STAGE_PASS_END) out.push_back(r[3]);
    }
    HandleClose(m);
    return out;
}

}  // namespace

TEST_F(TrnTexInstallTest, TheLightProgramsTakeTheProgramWideStageFlagsAndTheLightWord) {
    Caps(CAPS_P1, true);
    HandleRecord* colour = GrBuildColorTextureDefault(0xFF808080);
    // 8576 is 384 plus 8192: from detail 3 on the ground stages carry one more flag. The light
    // stage, last in both lists below, stays at 384 throughout.
    const struct { u32 detail, bf; } cases[] = {{0, 384}, {2, 384}, {3, 8576}, {4, 8576}};
    for (const auto& c : cases) {
        TrnTexSetSetDetail(&terrain, c.detail);
        EXPECT_EQ(TrnStageFlags(), c.bf) << c.detail;
        for (u32& p : terrain.texSet.paths) p = TRN_PATH_UNTRIED;
        HandleRecord* near = TrnMatNearPlain(&terrain.texSet, atlas, light);
        ASSERT_NE(near, nullptr);
        u32 program = 0, programFlags = 0, setId = 0, flags = 0, sort = 0;
        GrMaterialDescribe(GrMaterialFromHandle(near), &program, &programFlags, &setId, &flags, &sort);
        EXPECT_EQ(flags, PROGRAM_FLAGS) << c.detail;
        // This closes near, so it comes after the last other use of the handle.
        EXPECT_EQ(FirstPassStageFlags(near), (std::vector<u32>{c.bf, c.bf, c.bf, 384})) << c.detail;
        EXPECT_EQ(FirstPassStageFlags(TrnMatFarPlain(&terrain.texSet, colour, light)),
                  (std::vector<u32>{c.bf, 384}))
            << c.detail;
    }
    // The word is program-wide: leave it as a fresh run has it.
    TrnTexSetSetDetail(&terrain, 0);
    HandleClose(colour);
}

TEST_F(TrnTexMaterialTest, TheSharedBumpTextureHoldsTheFirstBuildersColourBytes) {
    HandleRecord* cube = GrBuildColorTextureDefault(0xFF808080);
    set.detail = 3;
    Caps(CAPS_P1 | CAPS_SHINE, true);
    // The near builder leaves pure blue, the far one a blue with red and green at 128. The second
    // builder of each round runs too, to show that it does not change the bytes.
    const struct {
        bool nearFirst;
        u8 bytes[4];  // as stored: blue, green, red, alpha
    } cases[] = {{true, {255, 0, 0, 255}}, {false, {255, 128, 128, 255}}};
    for (const auto& c : cases) {
        if (set.bump) HandleClose(set.bump);
        set.bump = nullptr;
        for (u32& p : set.paths) p = TRN_PATH_UNTRIED;
        Take(c.nearFirst ? TrnMatNearShiny(&set, atlas, light, cube)
                         : TrnMatFarShiny(&set, atlas, light, cube));
        Take(c.nearFirst ? TrnMatFarShiny(&set, atlas, light, cube)
                         : TrnMatNearShiny(&set, atlas, light, cube));
        ASSERT_NE(set.bump, nullptr);
        // Reaches the image kept by the texture itself; only the first block of its top level is
        // decoded, 16 texels.
        auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(set.bump)->data);
        ASSERT_NE(data->pixels, nullptr);
        ASSERT_EQ(data->format, IMG_FMT_DXT1);
        u32 texels[16];
        ImgDxtDecodeBlock(texels, ImgLevels(data->pixels)[0], IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
        for (u32 t = 0; t < 16; ++t) {
            u8 got[4];
            // Little-endian order turns the texel 0xFF8080FF into the bytes 255, 128, 128, 255,
            // the order used in the table.
            LeWrite32(got, texels[t]);
            // A compressed colour keeps 0 and 255 exactly and the middle within one 5- or 6-bit step.
            for (u32 k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], c.bytes[k], (c.bytes[k] == 0 || c.bytes[k] == 255) ? 0 : 4)
                    << c.nearFirst << " texel " << t << " byte " << k;
        }
    }
    HandleClose(cube);
}
