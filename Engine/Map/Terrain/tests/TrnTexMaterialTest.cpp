#include <gtest/gtest.h>
#include <stdlib.h>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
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
