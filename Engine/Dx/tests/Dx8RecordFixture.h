// The Direct3D 8 back-end on the recording device, as the Direct3D 9 fixture sets it up; its own
// devices and binding go at the end of a case too.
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
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

class Dx8RecordFixture : public Dx9RecordFixture {
protected:
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        DxSetPacingHooksForTest(nullptr, nullptr);
    }
    void TearDown() override {
        for (u32 i = DxDdiDeviceCount(); i-- > 0;)
            if (DxDdiGetDevice(i))
                Dx9TestCore::Run8(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}, i);
        Dx9TestCore::Run8(GR_CMD_ADAPTER_QUERY, GR_CMD_SIZE_ADAPTER_QUERY, {});
        DxUnbindDirect3D();
        DxSetPacingHooksForTest(nullptr, nullptr);
        Dx9RecordFixture::TearDown();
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
};
