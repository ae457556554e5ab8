// The recording device behind every case, with the stand-in core and a data folder of the test's
// own. What a case leaves (devices, the bound module, posted messages, the settings) goes at its end.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

// The log's texts on the error stream, where a death test reads them.
inline void LogToStderr(int, const char16_t* text) {
    std::string ascii;
    for (; *text; ++text) ascii += static_cast<char>(*text < 0x80 ? *text : '?');
    std::fprintf(stderr, "%s\n", ascii.c_str());
    std::fflush(stderr);  // the failed check ends the process without flushing
}

class Dx9RecordFixture : public testing::Test {
protected:
    void SetUp() override {
        m_saved = *PlatConfigGet();
        PlatConfig c = m_saved;
        c.gx = PLAT_GX_RECORD;
        std::snprintf(c.home, sizeof c.home, "%s", ExeTestDataDir().c_str());
        PlatConfigSet(&c);
        GxRecordReset();
        GxModuleRegister();
        Dx9TestCore::Reset();
        PlatResetForTest();
    }
    void TearDown() override {
        for (u32 i = IDx9::Dx9DdiDeviceCount(); i-- > 0;)
            if (IDx9::Dx9DdiGetDevice(i))
                Dx9TestCore::Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}, i);
        Dx9TestCore::Run(GR_CMD_ADAPTER_QUERY, GR_CMD_SIZE_ADAPTER_QUERY, {});
        IDx9::Dx9UnbindDirect3D();
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

    // A windowed device with every setting applied, and an empty call log.
    IDx9::Dx9Device* Create() {
        u32 result = 1;
        IDx9::Dx9Device* d = Dx9TestCore::CreateDevice(IDx9::DX9_PROFILE_WINDOWED, &result);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(Dx9TestCore::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {IDx9::DX9_APPLY_ALL_BITS}), 0u);
        EXPECT_NE(d->device, nullptr);
        GxRecordClearLog();
        return d;
    }

    PlatConfig m_saved{};
};
