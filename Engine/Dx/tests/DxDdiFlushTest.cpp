// The entries behind the renderer core: registered at start-up, a device's flush reaches the
// Direct3D 9 entry with the device's id and its buffers' records in the order the core sends them
// (the core's own recording back-end gives the order to compare with).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/DxDdiCore.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"

namespace {

std::vector<std::pair<u32, u32>> s_seen;  // device index, opcode
std::deque<IDx9::Dx9Device> s_records;

u32 Handler(u32 backEnd, u32 deviceIndex, u32 opcode, void*, const void*) {
    if (backEnd != GR_API_DX9) return 9;
    s_seen.push_back({deviceIndex, opcode});
    if (opcode == GR_CMD_CREATE_DEVICE) {
        // What the device step's opcode 12 does: place the record in the table.
        s_records.push_back(IDx9::Dx9Device{deviceIndex, nullptr, 0, 0, 0, nullptr});
        IDx9::Dx9DdiSetDevice(deviceIndex, &s_records.back());
    }
    return 0;
}
const DxDdiHooks HOOKS = {Handler, nullptr};

// Create a device, clear, flush and close it; the device's id.
u32 Frame() {
    HGrDevice device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    EXPECT_NE(device, nullptr);
    if (!device) return 0;
    const u32 id = GrDeviceGetId(device);
    const u32 colour = 0xFF203040;
    GrDeviceClear(device, 1, &colour);
    const float viewport[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    GrDeviceSetViewport(device, viewport);
    EXPECT_TRUE(GrDeviceFlush(device));
    HandleClose(device);
    return id;
}

TEST(DxDdiFlush, ADeviceFlushReachesTheEntryWithTheDevicesIdAndItsBuffersInOrder) {
    ExeTestDataDir();
    setenv("QZ_HOME", ExeTestDataDir().c_str(), 1);
    PlatConfigReload();

    GrResetForTest();
    GrRecordInstall();
    GrRecordSetReporting(false);
    const u32 recordedId = Frame();
    std::vector<std::pair<u32, u32>> expected;
    for (const GrRecorded& r : GrRecordLog())
        if (r.backEnd == GR_API_DX9) expected.push_back({r.device, r.Opcode()});
    GrResetForTest();

    DxDdiSetHooks(&HOOKS);
    DxDdiRegister();
    const u32 id = Frame();
    DxDdiSetHooks(nullptr);
    GrResetForTest();

    EXPECT_EQ(id, recordedId);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(s_seen, expected);
    EXPECT_EQ(s_seen.front(), std::make_pair(id, u32{GR_CMD_CREATE_DEVICE}));
    EXPECT_EQ(s_seen.back(), std::make_pair(id, u32{GR_CMD_DESTROY_DEVICE}));
    std::vector<u32> opcodes;
    for (const auto& seen : s_seen) opcodes.push_back(seen.second);
    const auto clear = std::find(opcodes.begin(), opcodes.end(), u32{GR_CMD_CLEAR});
    EXPECT_NE(clear, opcodes.end());
    EXPECT_NE(std::find(clear, opcodes.end(), u32{GR_CMD_VIEWPORT}), opcodes.end());
    // Opcode 5 emptied the table again.
    EXPECT_EQ(IDx9::Dx9DdiDeviceCount(), 0u);
    EXPECT_EQ(IDx9::Dx9DdiThreadId(), 0u);
}

}  // namespace
