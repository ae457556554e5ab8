// What the sky, light and cloud tests share: a recording device whose capability flags and material
// validation a test chooses, environments loaded from written chunks, and image files made in the
// test's own data folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvApi.h"
#include "Tools/ContentKit/EnvTestChunk.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"

inline constexpr u32 ENV_CAPS_SHADERS = 0x100000 | 0x1000;
inline constexpr u32 ENV_CAPS_PROGRAMS = 0x80;

class EnvRenderFixture : public testing::Test {
protected:
    void SetUp() override {
        setenv("QZ_HOME", ExeTestDataDir().c_str(), 1);
        PlatConfigReload();
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        Caps(0, true);
    }
    void TearDown() override {
        EnvStateFree(m_state);
        m_state = nullptr;
        EnvStrResetForTest();
        if (m_device) HandleClose(m_device);
        GrResetForTest();
    }
    // Device setting 18 and whether the device draws every material it is asked about.
    void Caps(u32 setting, bool validates) {
        GrDeviceSetSetting(m_device, 0, GR_SETTING_CAPS, setting);
        GrDeviceSelectProfile(m_device, 0);
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, validates ? 0 : 1);
    }
    EnvState* Load(const envtest::Chunk& chunk, const std::vector<std::u16string>& names) {
        const std::vector<u8> bytes = chunk.Write();
        const std::u16string list = envtest::NameList(names);
        EnvStateFree(m_state);
        m_state = EnvImport(u32(bytes.size()), bytes.data(), list.c_str());
        return m_state;
    }
    // A 4 x 4 image file of one colour (0xAARRGGBB) in the data folder; its full path.
    static std::u16string ImageFile(const char* name, u32 color) {
        const std::string path = ExeTestDataDir() + "/" + name;
        std::u16string wide(path.begin(), path.end());
        const ImgSize size{4, 4};
        void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
        for (u32 i = 0; i < 16; ++i) texels[i] = color;
        EXPECT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
        GrImageFree(image);
        return wide;
    }
    HGrDevice m_device = nullptr;
    EnvState* m_state = nullptr;
};
