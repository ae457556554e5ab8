// The Direct3D 8 back-end on the recording device, with the stand-in core and a data folder of the
// test's own. What a case leaves (devices, the bound module, posted messages, the settings) goes at
// its end.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

class Dx8RecordFixture : public testing::Test {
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
        DxSetPacingHooksForTest(nullptr, nullptr);
    }
    void TearDown() override {
        for (u32 i = DxDdiDeviceCount(); i-- > 0;)
            if (DxDdiGetDevice(i))
                Dx9TestCore::Run8(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}, i);
        Dx9TestCore::Run8(GR_CMD_ADAPTER_QUERY, GR_CMD_SIZE_ADAPTER_QUERY, {});
        DxUnbindDirect3D();
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
        DxSetPacingHooksForTest(nullptr, nullptr);
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

    // Opcode 12 with the stand-in core, the core's profile selected.
    static DxDevice* Create(u32 profile = DX8_PROFILE_WINDOWED) {
        std::vector<u8> bytes(GR_CMD_SIZE_CREATE_DEVICE);
        GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_CREATE_DEVICE, GR_CMD_CREATE_DEVICE);
        GrCmdSetPtr(bytes.data(), GR_CREATE_OFS_CALLBACKS_PTR, Dx9TestCore::Table());
        EXPECT_EQ(DxDdiExecute(0, GR_CMD_SIZE_CREATE_DEVICE, bytes.data()), 0u);
        Dx9TestCore::Select(0, profile, 0);
        return DxDdiGetDevice(0);
    }
    static u32 Run(u32 opcode, u32 size, std::initializer_list<u32> words) {
        return Dx9TestCore::Run8(opcode, size, words);
    }
    static u32 Apply(u32 mask) { return Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {mask}); }
    // A windowed device with every setting applied, and an empty call log.
    static DxDevice* Ready(u32 compat = 0) {
        DxDevice* d = Create();
        d->adapter.compatFlags |= compat;
        EXPECT_EQ(Apply(0xFFFFFFFF), 0u);
        EXPECT_NE(d->device, nullptr);
        GxRecordClearLog();
        return d;
    }
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error << " in " << text;
    }
    // Argument `arg` of every logged call of `name`, in order.
    static std::vector<u64> Calls(const char* name, u32 arg) {
        std::vector<u64> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogAt(i).args[arg]);
        return out;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) out.push_back(GxRecordLogAt(i).name);
        return out;
    }

    PlatConfig m_saved{};
};
