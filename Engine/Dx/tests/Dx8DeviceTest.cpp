// The Direct3D 8 device record on the recording device: creation and destruction, the settings
// application with the differences of this form, reset and presentation, lights and haze.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx8RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

namespace Core = Dx9TestCore;

// Drives the Direct3D 8 device code with binary commands and compares the calls it makes on a
// recording device, and the fields of its device record, with expected values. Create gives a
// record that has no Direct3D device yet, while Ready gives one with a device and an empty call
// log. Commands mostly go in through Run or DxDdiExecute, and Calls and States then read the log
// back. The log accumulates, so a test clears it before a step it wants to see alone. Loops that
// need a fresh record per case destroy the device in slot 0 before the next round creates another.
constexpr u32 ALL_BITS = 0xFFFFFFFF;
constexpr u32 RS_FOGSTART = 36, RS_FOGEND = 37, RS_FOGVERTEXMODE = 140;

// SetRenderState carries every value as a 32-bit integer, so fog distances travel as the raw bits
// of the float: 10.0f arrives as 0x41200000, not as 10. The copy through memcpy keeps the bits
// without breaking the aliasing rules.
u32 Bits(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

class Dx8DeviceTest : public Dx8RecordFixture {
protected:
    // The (state, value) pairs of SetRenderState in order.
    static std::vector<std::pair<u64, u64>> States() {
        // Walks the whole log since it was last cleared, so states sent by an earlier step show up
        // too unless the caller clears it in between.
        std::vector<std::pair<u64, u64>> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == "SetRenderState")
                out.emplace_back(GxRecordLogAt(i).args[0], GxRecordLogAt(i).args[1]);
        return out;
    }
    // Reads the CPU-side copy of the shader constants, laid out as four floats per register:
    // component 1 of register 71 is element 285.
    static float Shadow(const DxDevice* d, u32 reg, u32 k) { return d->shad->constants[4 * reg + k]; }
};

using Dx8DeviceDeathTest = Dx8DeviceTest;

// ---- The record ----

TEST_F(Dx8DeviceTest, CreationSetsTheInitialValuesAndCountsItsOwnWindow) {
    // Taken before the creation so that the check below compares against whatever the Direct3D 9
    // back-end already had open, not against zero.
    const u32 windows9 = IDx9::Dx9DevWindowCount();
    DxDevice* d = Create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frameNumber, 1u);
    EXPECT_EQ(d->clipTransformId, DX8_NO_ID);
    EXPECT_EQ(d->cursorTextureId, DX8_NO_ID);
    EXPECT_EQ(d->renderTargetId, DX8_NO_ID);
    EXPECT_EQ(d->viewport[2], 1.0f);
    EXPECT_EQ(d->profile, DX8_PROFILE_WINDOWED);
    EXPECT_NE(d->window, nullptr);
    EXPECT_EQ(d->device, nullptr);  // made by the first application of settings
    EXPECT_EQ(DxDevWindowCount(), 1u);
    // The two back-ends keep separate window counts; a creation here must leave the other one
    // alone.
    EXPECT_EQ(IDx9::Dx9DevWindowCount(), windows9);
    EXPECT_EQ(Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}), 0u);
    EXPECT_EQ(DxDdiGetDevice(0), nullptr);
    EXPECT_EQ(DxDevWindowCount(), 0u);
    EXPECT_EQ(DxBindUsers(), 0u);
}

// A failed creation still leaves a record in slot 0. The answer 4 therefore does not mean the slot
// is empty, and code that looks up the record has to cope with a hidden one.
TEST_F(Dx8DeviceTest, AnAdapterBeyondTheListAnswersFourAndTheRecordStaysHidden) {
    std::vector<u8> bytes(GR_CMD_SIZE_CREATE_DEVICE);
    GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_CREATE_DEVICE, GR_CMD_CREATE_DEVICE);
    // Index 7 lies past the end of the adapter list on the recording device, which is what makes
    // the creation answer 4.
    GrCmdSetU32(bytes.data(), GR_CREATE_OFS_ADAPTER, 7);
    GrCmdSetPtr(bytes.data(), GR_CREATE_OFS_CALLBACKS_PTR, Core::Table());
    EXPECT_EQ(DxDdiExecute(0, GR_CMD_SIZE_CREATE_DEVICE, bytes.data()), 4u);
    ASSERT_NE(DxDdiGetDevice(0), nullptr);
    EXPECT_EQ(DxDdiGetDevice(0)->profile, DX8_PROFILE_HIDDEN);
}

// The flag is inverted: bit 0x200000 set gives 0, and anything else gives 1. Bit 0x400000 alone
// leaves it at 1.
TEST_F(Dx8DeviceTest, OpcodeSevenFlagIsOneWhenTheFamilyBitIsClear) {
    DxDevice* d = Create();
    const struct {
        u32 compat, flag;
    } cases[] = {{0, 1}, {0x200000, 0}, {0x400000, 1}};  // the other back-end's bit means nothing here
    for (const auto& c : cases) {
        d->adapter.compatFlags = c.compat;
        // Starts at 7, which is neither expected answer, so a command that never writes through
        // the result pointer fails the check.
        u32 flag = 7;
        std::vector<u8> bytes(GR_CMD_SIZE_DEVICE_DESCRIPTION);
        GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_DEVICE_DESCRIPTION, GR_CMD_DEVICE_DESCRIPTION);
        GrCmdSetPtr(bytes.data(), GR_DESC_OFS_RESULT_PTR, &flag);
        EXPECT_EQ(DxDdiExecute(0, GR_CMD_SIZE_DEVICE_DESCRIPTION, bytes.data()), 0u);
        EXPECT_EQ(flag, c.flag) << std::hex << c.compat;
    }
}

// Asking to clear 0x100000 takes 0x80000 with it, while the unrelated bit 0x1000 stays. The
// reduced flags must also reach the shader state and the settings table, since each holds its own
// copy.
TEST_F(Dx8DeviceTest, OpcodeSixClearsTheVertexShaderLimitWithVertexShaders) {
    DxDevice* d = Ready();
    d->adapter.capFlags |= 0x100000 | 0x80000 | 0x1000;
    EXPECT_EQ(Run(GR_CMD_CLEAR_FLAGS, GR_CMD_SIZE_CLEAR_FLAGS, {0x100000}), 0u);
    EXPECT_EQ(d->adapter.capFlags & (0x100000 | 0x80000 | 0x1000), 0x1000u);
    EXPECT_EQ(d->shad->capFlags, d->adapter.capFlags);  // the shader paths see it too
    // The settings copy is not a plain duplicate: entry 18 also carries 0x40000 when the device
    // has a stencil buffer.
    EXPECT_EQ(Core::S().settings[DX8_PROFILE_WINDOWED][18], d->adapter.capFlags | (d->stencil ? 0x40000u : 0u));
}

// ---- Set-up ----

TEST_F(Dx8DeviceTest, SetUpWritesTheFixedConstantsAndAppliesEveryFogState) {
    DxDevice* d = Create();
    // The full mask on a record without a device is what makes the device, so the constants and
    // fog states checked below come from the set-up path.
    EXPECT_EQ(Apply(ALL_BITS), 0u);
    ASSERT_NE(d->shad, nullptr);
    EXPECT_EQ(Shadow(d, 71, 1), 0.5f);
    EXPECT_EQ(Shadow(d, 72, 0), 0.5f);
    EXPECT_EQ(Shadow(d, 73, 0), 1.0f);
    EXPECT_EQ(Shadow(d, 70, 0), 1.0f);
    // The scale in register 74 depends on how bone indices reach the shader: 3 with the UBYTE4
    // capability, otherwise 768, which is 256 times as much.
    EXPECT_EQ(Shadow(d, 74, 0), (d->adapter.capFlags & DX8_CAP_BONE_UBYTE4) ? 3.0f : 768.0f);
    const auto s = States();
    const std::vector<std::pair<u64, u64>> fog = {{RS_FOGVERTEXMODE, 0}, {RS_FOGEND, 0}, {RS_FOGSTART, 0}};
    // std::search wants the three pairs next to each other and in this order: mode, end, start.
    // They are sent even though all are zero, because set-up cannot assume what the new device
    // holds.
    EXPECT_NE(std::search(s.begin(), s.end(), fog.begin(), fog.end()), s.end()) << GxRecordLogText();
    EXPECT_EQ(d->hazeChanged, 0u);
}

TEST_F(Dx8DeviceTest, PresentationDiffersOnlyWhereThisFormDoes) {
    const struct {
        u32 compat;
        u32 depth;
        u64 behaviour;
    } cases[] = {
        {0, D3DFMT_D24S8, 0x50},      // hardware vertex processing even without vertex shaders
        {0x2000, D3DFMT_D16, 0x50},   // no stencil attempt while windowed
        {0x4000, D3DFMT_D24S8, 0x50}, // the other back-end's bit
        {0x40, D3DFMT_D24S8, 0x30},   // software by the compatibility bit alone
    };
    for (const auto& c : cases) {
        // Each round makes its own device, so the log is emptied first and Calls finds exactly one
        // CreateDevice.
        GxRecordClearLog();
        DxDevice* d = Create();
        // Vertex shaders are taken away in every row, so a choice of software processing can only
        // come from the compatibility bit. Behaviour 0x50 contains the hardware bit 0x40, and 0x30
        // the software bit 0x20.
        d->adapter.capFlags &= ~0x100000u;
        d->adapter.compatFlags = c.compat;
        EXPECT_EQ(Apply(ALL_BITS), 0u);
        EXPECT_EQ(d->depthFormat, c.depth) << std::hex << c.compat;
        EXPECT_EQ(Calls("CreateDevice", 2), (std::vector<u64>{c.behaviour})) << std::hex << c.compat;
        EXPECT_EQ(d->softwareVertexProcessing, c.behaviour == 0x30 ? 1u : 0u);
        Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
    }
}

// Bit 0x20000 turns a windowed request into full screen, while 0x40000 leaves it windowed. The
// profile in the record shows what was chosen, not what was asked for.
TEST_F(Dx8DeviceTest, TheFullScreenOnlyBitIsOneLowerThanTheOtherForms) {
    const struct {
        u32 compat, profile;
    } cases[] = {{0x20000, DX8_PROFILE_FULL_SCREEN}, {0x40000, DX8_PROFILE_WINDOWED}};
    for (const auto& c : cases) {
        DxDevice* d = Create();
        d->adapter.compatFlags = c.compat;
        Apply(ALL_BITS);
        EXPECT_EQ(d->profile, c.profile) << std::hex << c.compat;
        Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
        // Selects the windowed profile again, so the second case does not start from the
        // full-screen one.
        Core::Select(0, DX8_PROFILE_WINDOWED, 0);
    }
}

TEST_F(Dx8DeviceTest, ResetRunsWheneverNotLostAndKeepsTheSceneOpen) {
    DxDevice* d = Ready(0x2000);  // the other form's no-reset bit
    // Set by hand to stand for a frame in progress; the reset must then go ahead without sending
    // an EndScene.
    d->inScene = 1;
    EXPECT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    EXPECT_EQ(Calls("Reset", 0).size(), 1u);
    EXPECT_TRUE(Calls("EndScene", 0).empty());
    EXPECT_EQ(Core::S().resets, 1u);
    // The reset applies every fog state again.
    const auto s = States();
    EXPECT_NE(std::find(s.begin(), s.end(), std::pair<u64, u64>{RS_FOGVERTEXMODE, 0}), s.end());
    GxRecordClearLog();
    // A lost device is not reset by this command, yet the command still answers 0, so the caller
    // cannot tell the two outcomes apart from the result.
    d->lost = 1;
    EXPECT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    EXPECT_TRUE(Calls("Reset", 0).empty());
}

// A hand-driven clock in units of 100 ns, so 10000 is one millisecond. Sleep only records its
// argument and does not advance g_now; time passes only where the test adds to it.
u64 g_now;
std::vector<u32> g_sleeps;
u64 Now() { return g_now; }
void Sleep(u32 ms) { g_sleeps.push_back(ms); }

TEST_F(Dx8DeviceTest, PacingMeasuresFirstAndSleepsAfterThePresent) {
    DxDevice* d = Ready();
    DxSetPacingHooksForTest(Now, Sleep);
    Core::S().settings[DX8_PROFILE_WINDOWED][3] = 50;  // 20 ms a frame
    // The changed frame limit has no effect on the device until the settings are applied with this
    // mask.
    Apply(0x10);
    g_sleeps.clear();
    g_now = 1000 * 10000;
    // Puts the last present 5 ms in the past, well inside the 20 ms frame, so a sleep would be due
    // if this command presented.
    d->lastPresentTime = g_now - 5 * 10000;
    // Without a present the interval is still measured and the stamp moves on.
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {1}), 0u);
    EXPECT_EQ(d->lastPresentTime, g_now);
    EXPECT_TRUE(g_sleeps.empty());
    // 8 ms of the 20 ms frame have gone since the last stamp, which leaves the 12 ms sleep
    // expected below.
    g_now += 8 * 10000;
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(g_sleeps, (std::vector<u32>{12}));
    // 30 ms is longer than the frame, so nothing is left to wait for and the list of sleeps keeps
    // its single entry.
    g_now += 30 * 10000;
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(g_sleeps.size(), 1u);
    // Counting starts at 1 and all three commands add one, including the first, which presented
    // nothing.
    EXPECT_EQ(d->frameNumber, 4u);
}

// googletest runs suites named DeathTest before the others. The block runs in a child process, so
// its device never exists in this one and the report has to be read from somewhere that outlives
// the child.
TEST_F(Dx8DeviceDeathTest, AFailedBeginSceneIsReported) {
    EXPECT_EXIT(
        {
            Ready();
            Script("fail BeginScene 1 0x88760868\n");
            Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {1, 0});
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("DxDev"), std::string::npos);
}

TEST_F(Dx8DeviceTest, TheClearTestsTheColourClearBitOneLower) {
    const struct {
        u32 compat;
        bool colour;
    } cases[] = {{0x40000, true}, {0x80000, false}, {0, false}};
    for (const auto& c : cases) {
        DxDevice* d = Ready(c.compat);
        // The clear asks for colour in every row, but the target flag is passed on only where
        // compatibility bit 0x40000 is set.
        EXPECT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {2, 0}), 0u);
        ASSERT_EQ(Calls("Clear", 2).size(), 1u);
        EXPECT_EQ((Calls("Clear", 2)[0] & D3DCLEAR_TARGET) != 0, c.colour) << std::hex << c.compat;
        // The clear also opens the scene when none is open, which is why a failing BeginScene
        // shows up through this command.
        EXPECT_EQ(d->inScene, 1u);
        Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
    }
}

// ---- Lights ----

std::vector<u8> Light(u32 slot, u32 type, const float vec[3], float nearDist, float farDist) {
    // Builds a complete light command. The one vector field serves as position or direction
    // depending on the type, and the colours go in as blue, green, red, so the 0.3 in diffuse
    // comes out as red.
    std::vector<u8> r(GR_CMD_SIZE_LIGHT);
    GrCmdSetHeader(r.data(), GR_CMD_SIZE_LIGHT, GR_CMD_LIGHT);
    GrCmdSetU32(r.data(), GR_LIGHT_OFS_SLOT, slot);
    GrCmdSetU32(r.data(), GR_LIGHT_OFS_TYPE, type);
    const float diffuse[3] = {0.1f, 0.2f, 0.3f}, ambient[3] = {0.4f, 0.5f, 0.6f};  // blue, green, red
    for (u32 i = 0; i < 3; ++i) {
        GrCmdSetF32(r.data(), GR_LIGHT_OFS_DIFFUSE + 4 * i, diffuse[i]);
        GrCmdSetF32(r.data(), GR_LIGHT_OFS_AMBIENT + 4 * i, ambient[i]);
        GrCmdSetF32(r.data(), GR_LIGHT_OFS_VECTOR + 4 * i, vec[i]);
    }
    GrCmdSetF32(r.data(), GR_LIGHT_OFS_REACH, nearDist);
    GrCmdSetF32(r.data(), GR_LIGHT_OFS_RADIUS, farDist);
    return r;
}
u32 Send(const std::vector<u8>& r) { return DxDdiExecute(0, static_cast<u32>(r.size()), r.data()); }

// Point lights fall off with Attenuation1 = 32 / far distance: 64 gives 0.5. Their range is capped
// at 1e19, so a far distance of 2e19 still divides as 2e19 but reports 1e19. A near distance of
// 1e19 means no falloff, with constant attenuation 1. Type 0 becomes a directional light, Direct3D
// type 3, which ignores both distances.
TEST_F(Dx8DeviceTest, LightsBecomeFixedFunctionLightsInTheCache) {
    DxDevice* d = Ready();
    const float pos[3] = {1, 2, 3};
    const struct {
        u32 type;
        float nearDist, farDist;
        u32 d3dType;
        float att0, att1, range;
    } cases[] = {
        {1, 10.0f, 64.0f, 1, 0.0f, 0.5f, 64.0f},
        {5, 10.0f, 2e19f, 1, 0.0f, 32.0f / 2e19f, 1e19f},
        {1, 1e19f, 64.0f, 1, 1.0f, 0.0f, 1e19f},  // no falloff
        {0, 10.0f, 64.0f, 3, 1.0f, 0.0f, 1e19f},
    };
    for (const auto& c : cases) {
        // All bits are set so that the one for slot 4 can be seen to drop: 0xFFFFFFFF without 1 <<
        // 4 is 0xFFFFFFEF. Writing a light leaves it disabled until it is enabled again.
        d->lightEnableMask = 0xFFFFFFFF;
        EXPECT_EQ(Send(Light(4, c.type, pos, c.nearDist, c.farDist)), 0u);
        const D3DLIGHT8& l = d->lights[4];
        EXPECT_EQ(l.Type, c.d3dType);
        EXPECT_EQ(l.Attenuation0, c.att0) << c.type << " " << c.nearDist;
        EXPECT_FLOAT_EQ(l.Attenuation1, c.att1);
        EXPECT_EQ(l.Range, c.range);
        EXPECT_EQ(l.Diffuse.r, 0.3f);
        EXPECT_EQ(l.Diffuse.b, 0.1f);
        EXPECT_EQ(l.Ambient.r, 0.6f);
        EXPECT_EQ(l.Diffuse.a, 0.0f);
        const D3DVECTOR& v = c.d3dType == 1 ? l.Position : l.Direction;
        EXPECT_EQ(v.z, 3.0f);
        EXPECT_EQ(d->lightEnableMask, 0xFFFFFFEFu);
    }
    EXPECT_EQ(Calls("SetLight", 0), (std::vector<u64>{4, 4, 4, 4}));
    // Without the workaround bit the light goes out alone; the transforms are sent only in the
    // workaround case tested further down.
    EXPECT_TRUE(Calls("SetTransform", 0).empty());
}

TEST_F(Dx8DeviceTest, ADirectionlessLightLosesItsDiffuseColourOnly) {
    DxDevice* d = Ready();
    const float none[3] = {0, 0, 0};
    EXPECT_EQ(Send(Light(2, 0, none, 0.0f, 0.0f)), 0u);
    const D3DLIGHT8& l = d->lights[2];
    EXPECT_EQ(l.Direction.z, 1.0f);
    EXPECT_EQ(l.Diffuse.r, 0.0f);
    EXPECT_EQ(l.Ambient.r, 0.6f);
}

TEST_F(Dx8DeviceTest, TheLightWorkaroundSetsBothTransformsFirstAndLossAnswersTwo) {
    DxDevice* d = Ready(0x800000);
    const float pos[3] = {1, 2, 3};
    EXPECT_EQ(Send(Light(0, 1, pos, 1.0f, 8.0f)), 0u);
    ASSERT_GE(GxRecordLogCount(), 3u);
    // States 2 and 3 are the view and projection transforms. The order matters as much as the
    // presence: both must be in the log before SetLight.
    EXPECT_EQ(GxRecordLogLine(0).rfind("SetTransform(2", 0), 0u) << GxRecordLogText();
    EXPECT_EQ(GxRecordLogLine(1).rfind("SetTransform(3", 0), 0u);
    EXPECT_EQ(GxRecordLogLine(2).rfind("SetLight(0", 0), 0u);
    GxRecordClearLog();
    d->lost = 1;
    const std::vector<u8> r = Light(0, 1, pos, 1.0f, 8.0f);
    // The handler is called directly because only there can the answer for a lost device be told
    // from success.
    EXPECT_EQ(DxCmdLight(d, r.data()), 2u);  // the entry reports 2 as 0
    EXPECT_TRUE(Calls("SetLight", 0).empty());
}

TEST_F(Dx8DeviceDeathTest, ALightWithoutADeviceIsAFailedCheck) {
    static const float pos[3] = {1, 2, 3};
    EXPECT_EXIT(
        {
            Create();
            Send(Light(0, 1, pos, 1.0f, 8.0f));
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("DxLight(24)"), std::string::npos);
}

// ---- Haze ----

u32 Haze(DxDevice* d, u32 colour, float start, float end, u32 now) {
    // Sends a haze command straight to its handler, so the answer 2 for a lost device stays
    // visible. With now at 0 the values are stored and marked as changed, but no fog state is
    // sent.
    std::vector<u8> r(GR_CMD_SIZE_HAZE);
    GrCmdSetHeader(r.data(), GR_CMD_SIZE_HAZE, GR_CMD_HAZE);
    GrCmdSetU32(r.data(), GR_HAZE_OFS_COLOR, colour);
    GrCmdSetF32(r.data(), GR_HAZE_OFS_START, start);
    GrCmdSetF32(r.data(), GR_HAZE_OFS_END, end);
    GrCmdSetU32(r.data(), GR_HAZE_OFS_ENABLED, now);
    return DxCmdHaze(d, r.data());
}

TEST_F(Dx8DeviceTest, HazeSendsOnlyTheChangedFogStatesAndWritesItsConstants) {
    DxDevice* d = Ready();
    // From 10 to 50 the span is 40, so register 67 receives 1/40 as the slope and 50/40 as the
    // offset. The colour 0x00FF8000 splits into red 255/255 and green 128/255 in register 66.
    EXPECT_EQ(Haze(d, 0x00FF8000, 10.0f, 50.0f, 1), 0u);
    EXPECT_EQ(States(), (std::vector<std::pair<u64, u64>>{
                            {RS_FOGVERTEXMODE, 3}, {RS_FOGEND, Bits(50.0f)}, {RS_FOGSTART, Bits(10.0f)}}));
    EXPECT_EQ(Shadow(d, 67, 2), 1.0f / 40.0f);
    EXPECT_EQ(Shadow(d, 67, 3), 50.0f / 40.0f);
    EXPECT_EQ(Shadow(d, 66, 0), 1.0f);
    EXPECT_FLOAT_EQ(Shadow(d, 66, 1), 128.0f / 255.0f);
    EXPECT_EQ(Shadow(d, 66, 3), 1.0f);
    GxRecordClearLog();
    // Only the start has moved from 10 to 20, so the mode and the end, already on the device, are
    // not sent again.
    EXPECT_EQ(Haze(d, 0x00FF8000, 20.0f, 50.0f, 1), 0u);
    EXPECT_EQ(States(), (std::vector<std::pair<u64, u64>>{{RS_FOGSTART, Bits(20.0f)}}));
    // End below start switches haze off and keeps the rest.
    GxRecordClearLog();
    EXPECT_EQ(Haze(d, 0x11111111, 60.0f, 50.0f, 1), 0u);
    EXPECT_EQ(States(), (std::vector<std::pair<u64, u64>>{{RS_FOGVERTEXMODE, 0}}));
    // The colour of the rejected command, 0x11111111, is not stored; the last valid one remains.
    EXPECT_EQ(d->hazeColorWord, 0x00FF8000u);
    // While lost the fields are kept and applied by the reset.
    d->lost = 1;
    GxRecordClearLog();
    EXPECT_EQ(Haze(d, 0x00FF8000, 20.0f, 50.0f, 1), 2u);
    EXPECT_TRUE(States().empty());
    // Haze was off after the previous command, so this shows that the new values were taken in
    // although nothing could be sent.
    EXPECT_EQ(d->hazeOn, 1u);
}

TEST_F(Dx8DeviceTest, HeightHazeNeedsVertexShadersAndWritesRegister68) {
    DxDevice* d = Ready();
    std::vector<u8> r(GR_CMD_SIZE_HAZE_HEIGHT);
    GrCmdSetHeader(r.data(), GR_CMD_SIZE_HAZE_HEIGHT, GR_CMD_HAZE_HEIGHT);
    GrCmdSetF32(r.data(), GR_HAZE_HEIGHT_OFS_LOWER, 2.0f);
    GrCmdSetF32(r.data(), GR_HAZE_HEIGHT_OFS_UPPER, 6.0f);
    GrCmdSetU32(r.data(), GR_HAZE_HEIGHT_OFS_ENABLED, 1);
    // Gives the record a distance haze first, without sending it, so the height command has one to
    // work with.
    Haze(d, 0x00FFFFFF, 10.0f, 50.0f, 0);
    d->adapter.capFlags &= ~0x100000u;
    // Without vertex shaders the command still succeeds and stores the heights, but height haze
    // stays off.
    EXPECT_EQ(DxCmdHazeHeight(d, r.data()), 0u);
    EXPECT_EQ(d->heightHazeOn, 0u);
    EXPECT_EQ(d->heightHazeTop, 6.0f);
    d->adapter.capFlags |= 0x100000u;
    EXPECT_EQ(DxCmdHazeHeight(d, r.data()), 0u);
    EXPECT_EQ(d->heightHazeOn, 1u);
    EXPECT_EQ(Shadow(d, 68, 0), 2.0f);
    EXPECT_EQ(Shadow(d, 68, 1), 1.0f / 8.0f);
    // The upper height over the span: 6 / (6 - 2).
    EXPECT_EQ(Shadow(d, 68, 3), 6.0f / 4.0f);
    EXPECT_TRUE(d->shad->heightRange);
    // With this compatibility bit the command answers 0 and does nothing, so the top stays at 6
    // instead of becoming 9.
    d->adapter.compatFlags |= 0x8;
    GrCmdSetF32(r.data(), GR_HAZE_HEIGHT_OFS_UPPER, 9.0f);
    EXPECT_EQ(DxCmdHazeHeight(d, r.data()), 0u);
    EXPECT_EQ(d->heightHazeTop, 6.0f);
}

TEST_F(Dx8DeviceTest, ChangedHazeWaitsForTheSettingsMaskThatAppliesIt) {
    DxDevice* d = Ready();
    Haze(d, 0x00FFFFFF, 10.0f, 50.0f, 0);
    EXPECT_TRUE(States().empty());
    const struct {
        u32 mask;
        bool sent;
    } cases[] = {{0x10, false}, {0x400, false}, {0x40, true}};
    // The masks run in this order on purpose: the first two must leave the change pending, so that
    // 0x40 still finds something to send.
    for (const auto& c : cases) {
        GxRecordClearLog();
        EXPECT_EQ(Apply(c.mask), 0u);
        const auto s = States();
        EXPECT_EQ(std::find(s.begin(), s.end(), std::pair<u64, u64>{RS_FOGVERTEXMODE, 3}) != s.end(), c.sent)
            << std::hex << c.mask;
    }
    EXPECT_EQ(d->hazeChanged, 0u);
    // Before the first device the set-up applies it.
    Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
    d = Create();
    Haze(d, 0x00FFFFFF, 10.0f, 50.0f, 0);
    EXPECT_EQ(Apply(0x40), 0u);
    // A partial mask does not create a device, so there is nowhere to send the fog and the change
    // must stay marked for the later set-up.
    EXPECT_EQ(d->device, nullptr);
    EXPECT_NE(d->hazeChanged, 0u);
}

// ---- Read-back ----

struct Copied {
    u32 calls = 0;
    bool bits = false;
};
Copied s_copied;
// Stands in for the receiver of the captured pixels. It notes only how often it was called and
// whether it was given any, since a failed copy is passed on as a null source.
void Copy(void*, u32, const u32*, const void* src, u32, const u32*, u32) {
    ++s_copied.calls;
    s_copied.bits = src != nullptr;
}

// A capture must call back exactly once even when the copy fails, so the receiver learns that no
// pixels will come. The two scripted failures also keep different answers, 7 and 9.
TEST_F(Dx8DeviceTest, ReadBackCopiesTheBackBufferAndAlwaysCallsBack) {
    Ready();
    std::vector<u8> r(GR_CMD_SIZE_CAPTURE);
    GrCmdSetHeader(r.data(), GR_CMD_SIZE_CAPTURE, GR_CMD_CAPTURE);
    GrCmdSetCaptureCallback(r.data(), Copy);
    const struct {
        const char* script;
        u32 result;
        bool bits;
    } cases[] = {{"", 0, true}, {"fail CopyRects 1 0x8876086A\n", 7, false}, {"fail CopyRects 1 0x80004005\n", 9, false}};
    for (const auto& c : cases) {
        GxRecordReset();  // call counts start again for the script
        Script(c.script);
        s_copied = {};
        EXPECT_EQ(DxDdiExecute(0, GR_CMD_SIZE_CAPTURE, r.data()), c.result) << c.script;
        EXPECT_EQ(s_copied.calls, 1u);
        EXPECT_EQ(s_copied.bits, c.bits);
        EXPECT_EQ(Calls("CopyRects", 1), (std::vector<u64>{0}));  // no rectangles
    }
    // The surface is made once for a size.
    EXPECT_EQ(Calls("CreateImageSurface", 0).size(), 0u);
}

// ---- Shaders and the window ----

TEST_F(Dx8DeviceTest, ReleasingEveryShaderForgetsEveryHandle) {
    DxDevice* d = Ready();
    DxShadDraw draw;
    u32 used = 0;
    DxVsEntry* e = DxShadSelectVertexShader(d, draw, DX8_FVF_XYZ, 0, true, DX8_PROGRAM_NONE, &used);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->handle, 0u);
    // Read before the release, which forgets the handles, so the deleted number can still be
    // compared.
    const u64 handle = e->handle;
    DxShaderReleaseAll(d);
    EXPECT_EQ(Calls("DeleteVertexShader", 0), (std::vector<u64>{handle}));
    EXPECT_EQ(d->shad->lastEntry, nullptr);
    EXPECT_FALSE(d->shad->handleSet);
    // Made afresh and made current again, though the device may hand out the same number.
    GxRecordClearLog();
    // The same request as before. If the old handle still counted as current, a reused number
    // would look already set and SetVertexShader would be skipped.
    DxShadSelectVertexShader(d, draw, DX8_FVF_XYZ, 0, true, DX8_PROGRAM_NONE, &used);
    EXPECT_EQ(Calls("CreateVertexShader", 0).size(), 1u);
    EXPECT_EQ(Calls("SetVertexShader", 0).size(), 1u);
}

TEST_F(Dx8DeviceTest, DestroyingTheDeviceDeletesItsShaders) {
    DxDevice* d = Ready();
    DxShadDraw draw;
    u32 used = 0;
    DxShadSelectVertexShader(d, draw, DX8_FVF_XYZ, 0, true, DX8_PROGRAM_NONE, &used);
    EXPECT_EQ(Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {}), 0u);
    // Destroying the device must release the shader made through the selection, without a separate
    // call to DxShaderReleaseAll.
    EXPECT_EQ(Calls("DeleteVertexShader", 0).size(), 1u);
}

TEST_F(Dx8DeviceTest, TheWindowGoingCountsInThisBackEndsOwnWindowCount) {
    DxDevice* d = Create();
    const u32 windows9 = IDx9::Dx9DevWindowCount();
    ASSERT_EQ(DxDevWindowCount(), 1u);
    // Only the window goes here; the record stays in place, hidden and without a window, which is
    // why d can still be read afterwards.
    EXPECT_EQ(Run(GR_CMD_DESTROY_WINDOW, GR_CMD_SIZE_DESTROY_WINDOW, {}), 0u);
    EXPECT_EQ(d->window, nullptr);
    EXPECT_EQ(d->profile, DX8_PROFILE_HIDDEN);
    EXPECT_EQ(DxDevWindowCount(), 0u);
    EXPECT_EQ(IDx9::Dx9DevWindowCount(), windows9);
}

}  // namespace
