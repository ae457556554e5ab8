// The pixel executor behind every case (skipped where this machine has no OpenGL 3.3 core through
// EGL), with the stand-in core, a data folder of the test's own and every presented frame dumped
// into its "gl-frames" folder. What a case leaves (devices, the bound module, posted messages, the
// settings) goes at its end.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

class Dx9GlFixture : public testing::Test {
protected:
    void SetUp() override {
        m_saved = *PlatConfigGet();
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        PlatConfig c = m_saved;
        c.gx = PLAT_GX_GL;
        std::snprintf(c.home, sizeof c.home, "%s", ExeTestDataDir().c_str());
        m_dumps = ExeTestDataDir() + "/gl-frames";
        std::snprintf(c.frameDumpDir, sizeof c.frameDumpDir, "%s", m_dumps.c_str());
        c.frameDumpEvery = 1;
        PlatConfigSet(&c);
        GxModuleRegister();
        Dx9TestCore::Reset();
        PlatResetForTest();
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
    }
    void TearDown() override {
        for (u32 i = IDx9::Dx9DdiDeviceCount(); i-- > 0;)
            if (IDx9::Dx9DdiGetDevice(i))
                Dx9TestCore::Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}, i);
        IDx9::Dx9UnbindDirect3D();
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

    PlatConfig m_saved{};
    std::string m_dumps;
};
