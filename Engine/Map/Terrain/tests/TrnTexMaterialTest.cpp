#include <gtest/gtest.h>
#include <stdlib.h>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

constexpr u32 CAPS_P1 = 0x80 | 0x1000 | 0x80000;

struct TrnTexMaterialTest : ::testing::Test {
    OsTestFolder m_dir{"trnmat"};
    HGrDevice device = nullptr;
    TrnTexSet set{};
    HandleRecord* atlas = nullptr;
    HandleRecord* light = nullptr;

    void SetUp() override {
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
        if (atlas) HandleClose(atlas);
        if (light) HandleClose(light);
        TrnTexSetFree(&set);
        if (device) HandleClose(device);
        GrResetForTest();
    }
    void Caps(u32 caps, bool validates) {
        GrDeviceSetSetting(device, 0, GR_SETTING_CAPS, caps);
        GrDeviceSelectProfile(device, 0);
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, validates ? 0 : 1);
    }
    size_t Validations() {
        GrDeviceFlush(device);
        return GrRecordOfOpcode(GR_CMD_VALIDATE_MATERIAL).size();
    }
    void Take(HandleRecord* m) {
        ASSERT_NE(m, nullptr);
        HandleClose(m);
    }
};

}  // namespace

TEST_F(TrnTexMaterialTest, WithoutProgramsNoDeviceQuestionIsAsked) {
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
    set.overlay = GrBuildColorTextureDefault(0xFFFFFFFF);
    for (u32 mode = 0; mode < TRN_MATERIAL_MODES; ++mode) {
        set.mode = mode;
        Take(TrnMatNear(&set, 0.0f, atlas, light));
        Take(TrnMatFar(&set, 0.0f, atlas, light));
    }
    // Shine applies below its height only.
    set.shineStrength = 1.0f;
    set.shineHeight = 100.0f;
    EXPECT_TRUE(TrnShineApplies(&set, -50.0f));
    EXPECT_FALSE(TrnShineApplies(&set, -150.0f));
    set.shineStrength = 0;
    EXPECT_FALSE(TrnShineApplies(&set, -50.0f));
}

namespace {

// One chunk with its texture task queued, on the fixture's device.
struct TrnTexInstallTest : TrnTexMaterialTest {
    TrnTerrain terrain{};
    TrnChunk* chunk = nullptr;
    void SetUp() override {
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
        const u32 colour = 1024 >> textureClass, light = 256 >> textureClass;
        terrain.texSet.pendingColour = GrImageAlloc(IMG_FMT_DXT1, {colour, colour}, 0);
        terrain.texSet.pendingLight = GrImageAlloc(IMG_FMT_DXT5, {light, light}, 0);
    }
};

}  // namespace

TEST_F(TrnTexInstallTest, AFarChunkPaysItsClassCostOrChangesNothing) {
    const struct {
        u32 textureClass, cost;
    } cases[] = {{2, 90}, {0, 1000}, {3, 50}};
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
