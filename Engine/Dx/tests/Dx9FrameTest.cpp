// Frame operations over the recording device: clears, clip planes, haze, viewport, render targets
// and the copy of the back buffer into a texture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// What the fake texture callbacks answer for every texture id. A test changes these before it runs
// a command, so ids such as 3, 5 or 6 differ only as numbers, and the size and flags are whatever
// was set last.
u32 s_w = 64, s_h = 64, s_flags = DX_TEXF_RENDER_TARGET;
void Info(u32, u32* size, u32* levels, u32* flags) {
    size[0] = s_w;
    size[1] = s_h;
    *levels = 1;
    *flags = s_flags;
}
// Offers one format, code 0 at 32 bits, for n = 0. Any later n gets 23 with 0 bits.
u32 Alternative(u32, u32 n, u32* bits) {
    *bits = n == 0 ? 32 : 0;
    return n == 0 ? 0 : 23;
}
u32 Shape(u32) {
    return 0;
}

// Command words are u32, so a float argument travels as its bit pattern: F(1) is 0x3F800000. The
// haze test also uses it to compare floats bit for bit.
u32 F(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class Dx9FrameTest : public Dx9RecordFixture {
protected:
    // The texture answers are statics and outlive a test, so each test starts again from a 64 x 64
    // render target.
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        s_w = s_h = 64;
        s_flags = DX_TEXF_RENDER_TARGET;
    }
    // Hides the fixture's Create. The texture callbacks are replaced after the device is up, in a
    // copy of the core's own table, so the other entries stay as they were. The copy is a member
    // because its address is handed over and has to stay valid while the test runs. Clearing the
    // log last leaves only the calls the test itself causes.
    Dx9Device* Create() {
        // Starts as a failure, so a CreateDevice that never writes the result is noticed.
        u32 result = 1;
        Dx9Device* d = Core::CreateDevice(DX9_PROFILE_WINDOWED, &result);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(Core::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {DX9_APPLY_ALL_BITS}), 0u);
        EXPECT_NE(d->device, nullptr);
        m_table = *Core::Table();
        m_table.textureGetInfo = Info;
        m_table.textureGetFormatAlternative = Alternative;
        m_table.textureGetShape = Shape;
        m_table.idMarkHeld = Dx9TestCore::IgnoreHeld;
        Dx9DdiSetCallbacks(&m_table);
        GxRecordClearLog();
        return d;
    }
    static u32 Run(u32 opcode, u32 size, std::initializer_list<u32> words) { return Core::Run(opcode, size, words); }
    // Gives the logged calls of that name in order, as text. It does not clear the log, so counts
    // add up from the last GxRecordClearLog.
    static std::vector<std::string> Lines(const char* name) {
        std::vector<std::string> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogLine(i));
        return out;
    }
    // A failed ASSERT leaves only this function; the test that called it runs on.
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error;
    }
    GrDdiCallbacks m_table{};
};

TEST_F(Dx9FrameTest, ClearOpensASceneAndClearsColourOnTheBackBufferUnderTheCompatibilityBit) {
    Dx9Device* d = Create();
    d->adapter.compatFlags |= 0x80000;
    EXPECT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {0, 0xFF00FF00}), 0u);
    EXPECT_EQ(d->inScene, 1u);
    ASSERT_EQ(Lines("Clear").size(), 1u);
    // args[2] is the Flags argument of Clear: 1 is the colour target and 2 the depth buffer. The
    // command asks for 0 here, so the 1 comes from the compatibility bit. Reading the last log
    // entry works because Clear is the last call the command makes.
    EXPECT_EQ(GxRecordLogAt(GxRecordLogCount() - 1).args[2], 1u);
    d->adapter.compatFlags &= ~0x80000u;
    EXPECT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {2, 0}), 0u);
    EXPECT_EQ(GxRecordLogAt(GxRecordLogCount() - 1).args[2], 2u);
}

TEST_F(Dx9FrameTest, ClearReturnsAFailingBeginScene) {
    Dx9Device* d = Create();
    Script("fail BeginScene 1 0x88760868\n");
    EXPECT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {1, 0}), 0u);  // the entry reports lost as 0
    EXPECT_EQ(d->inScene, 0u);
    EXPECT_TRUE(Lines("Clear").empty());
}

TEST_F(Dx9FrameTest, ViewportFractionsOfTheBackBuffer) {
    Dx9Device* d = Create();
    // Only the description is changed, to round sizes; the fractions are scaled by it.
    d->backBufferDesc.Width = 800;
    d->backBufferDesc.Height = 600;
    const struct {
        float x0, y0, x1, y1;
        const char* line;
    } cases[] = {
        {0, 0, 1, 1, "SetViewport(0, 0, 800, 600, 0, 1)"},
        {0, 0.5f, 1, 1, "SetViewport(0, 0, 800, 300, 0, 1)"},
        {0.5f, 0, 1, 0.5f, "SetViewport(400, 300, 400, 300, 0, 1)"},
    };
    // The fractions count y from the bottom, Direct3D from the top, so the top edge is (1 - y1) *
    // height. The last case gives x = 0.5 * 800 = 400, y = (1 - 0.5) * 600 = 300 and a size of 400
    // x 300. The final word, 1, asks for the viewport to be sent at once.
    for (const auto& c : cases) {
        GxRecordClearLog();
        EXPECT_EQ(Run(GR_CMD_VIEWPORT, GR_CMD_SIZE_VIEWPORT, {F(c.x0), F(c.y0), F(c.x1), F(c.y1), 1}), 0u);
        ASSERT_EQ(Lines("SetViewport").size(), 1u);
        EXPECT_EQ(Lines("SetViewport")[0], c.line);
    }
    // Without apply now only the fractions are kept.
    GxRecordClearLog();
    Run(GR_CMD_VIEWPORT, GR_CMD_SIZE_VIEWPORT, {F(0), F(0), F(0.5f), F(1), 0});
    EXPECT_TRUE(Lines("SetViewport").empty());
    EXPECT_EQ(d->viewport[2], 0.5f);
}

TEST_F(Dx9FrameTest, HazeOffKeepsThePreviousValues) {
    Dx9Device* d = Create();
    // The colour word is 0x00RRGGBB: red FF becomes 1.0 and blue 01 becomes 1/255, which is
    // 0x3B808081. Alpha is 1 although the top byte is 0. With start 10 and end 110 the range is
    // 100, hence 1/100 = 0.01 and 110/100 = 1.1.
    EXPECT_EQ(Run(GR_CMD_HAZE, GR_CMD_SIZE_HAZE, {0x00FF8001, F(10), F(110), 0}), 0u);
    EXPECT_EQ(d->hazeOn, 1u);
    EXPECT_EQ(F(d->hazeColor[0]), 0x3F800000u);
    EXPECT_EQ(F(d->hazeColor[2]), 0x3B808081u);
    EXPECT_EQ(d->hazeColor[3], 1.0f);
    EXPECT_FLOAT_EQ(d->hazeInvRange, 0.01f);
    EXPECT_FLOAT_EQ(d->hazeEndOverRange, 1.1f);
    // Both ends lie before the start of 10, which turns haze off. The new colour and end are
    // dropped, not stored for later.
    for (float end : {0.0f, 5.0f}) {
        Run(GR_CMD_HAZE, GR_CMD_SIZE_HAZE, {0x123456, F(10), F(end), 0});
        EXPECT_EQ(d->hazeOn, 0u);
        EXPECT_EQ(d->hazeColorWord, 0x00FF8001u);
        EXPECT_EQ(d->hazeEnd, 110.0f);
    }
    // Half the inverse range: 0.5 / (4 - 0) = 0.125.
    Run(GR_CMD_HAZE_HEIGHT, GR_CMD_SIZE_HAZE_HEIGHT, {F(0), F(4), 0});
    EXPECT_EQ(d->heightHazeOn, 1u);
    EXPECT_FLOAT_EQ(d->heightHazeHalfInvRange, 0.125f);
    // With this bit set, a range that runs backwards, from 4 to 0, still leaves the height haze
    // on.
    d->adapter.compatFlags |= 0x8;
    Run(GR_CMD_HAZE_HEIGHT, GR_CMD_SIZE_HAZE_HEIGHT, {F(4), F(0), 0});
    EXPECT_EQ(d->heightHazeOn, 1u);
}

TEST_F(Dx9FrameTest, ClipPlanesAreKeptAndSentOnlyWithoutTheKeepBit) {
    Dx9Device* d = Create();
    d->adapter.compatFlags &= ~0x1u;
    // The second word is the number of planes, and each plane adds four floats, so two planes make
    // the command 32 bytes longer.
    EXPECT_EQ(Run(GR_CMD_CLIP_PLANES, GR_CMD_SIZE_CLIP_PLANES + 32, {1, 2, F(1), F(0), F(0), F(2), F(0), F(1), F(0), F(3)}),
              0u);
    EXPECT_EQ(d->clipPlaneCount, 2u);
    EXPECT_EQ(Lines("SetClipPlane").size(), 2u);
    // State 152 is the clip plane enable mask, one bit per plane: two planes give 1 | 2 = 3.
    EXPECT_EQ(Lines("SetRenderState").back(), "SetRenderState(152, 3)");
    // Identity but for the last element, so only a plane's fourth component changes: (0, 1, 0, 3)
    // becomes (0, 1, 0, 6).
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    Dx9SetClipTransform(d, shift, 7);
    EXPECT_EQ(d->clipTransformId, 7u);
    // The device holds each plane times the matrix; the record keeps the planes as given.
    float got[4] = {};
    ASSERT_EQ(d->device->GetClipPlane(1, got), D3D_OK);
    EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{0, 1, 0, 6}));
    EXPECT_EQ(d->clipPlanes[1].plane[3], 3.0f);
    d->adapter.compatFlags |= 0x1;
    GxRecordClearLog();
    Run(GR_CMD_CLIP_PLANES, GR_CMD_SIZE_CLIP_PLANES + 16, {1, 1, F(1), F(0), F(0), F(2)});
    EXPECT_EQ(d->clipPlaneCount, 1u);
    EXPECT_TRUE(Lines("SetClipPlane").empty());
}

// The device forgets its states at a reset: a lost device reset at the next scene, or opcode 13.
class Dx9FrameResetTest : public Dx9FrameTest, public testing::WithParamInterface<bool> {};

// Both ways to a reset must end in the same state. In the lost case Present returns 0 and only
// marks the device; the reset itself happens in the next Dx9BeginScene. The planes and viewport
// are set beforehand and not sent again by the test, so what the device holds afterwards was put
// back by the back-end.
TEST_P(Dx9FrameResetTest, ClipPlanesAndTheViewportComeBack) {
    const bool lost = GetParam();
    Dx9Device* d = Create();
    d->adapter.compatFlags &= ~0x1u;
    ASSERT_EQ(Run(GR_CMD_CLIP_PLANES, GR_CMD_SIZE_CLIP_PLANES + 32,
                  {1, 2, F(1), F(0), F(0), F(-2), F(0), F(-1), F(0), F(3)}),
              0u);
    Run(GR_CMD_VIEWPORT, GR_CMD_SIZE_VIEWPORT, {F(0), F(0.5f), F(1), F(1), 1});
    if (lost) {
        Script("present-lost 1\n");
        ASSERT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
        ASSERT_EQ(d->lost, 1u);
        ASSERT_EQ(Dx9BeginScene(d), 0u);
    } else {
        ASSERT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    }
    ASSERT_EQ(Lines("Reset").size(), 1u);
    const float want[2][4] = {{1, 0, 0, -2}, {0, -1, 0, 3}};
    for (u32 i = 0; i < 2; ++i) {
        float got[4] = {};
        ASSERT_EQ(d->device->GetClipPlane(i, got), D3D_OK);
        // Compares bits, so a -0 in place of 0 would fail too.
        EXPECT_EQ(std::memcmp(got, want[i], sizeof got), 0) << i;
    }
    DWORD enabled = 0;
    ASSERT_EQ(d->device->GetRenderState(152, &enabled), D3D_OK);
    EXPECT_EQ(enabled, 3u);
    const std::vector<std::string> viewports = Lines("SetViewport");
    ASSERT_FALSE(viewports.empty());
    // The last viewport sent is the one in force. Fractions 0.5 to 1 in y are the upper half: top
    // 0, half the height.
    EXPECT_EQ(viewports.back(), "SetViewport(0, 0, " + std::to_string(d->backBufferDesc.Width) + ", " +
                                    std::to_string(d->backBufferDesc.Height / 2) + ", 0, 1)");
}

INSTANTIATE_TEST_SUITE_P(LostOrAsked, Dx9FrameResetTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Lost" : "OpcodeThirteen"; });

// The device's own depth surface is out of use while a texture without depth is the target; the
// back buffer gets it back even when a frame ended in between.
TEST_F(Dx9FrameTest, TheBackBufferGetsItsDepthBackAfterAFrameEndedOnATextureWithoutDepth) {
    Dx9Device* d = Create();
    IDirect3DSurface9* own = nullptr;
    // The reference taken here is held to the end. It keeps the surface alive, so an equal pointer
    // later really means the same surface and not a new one at a reused address.
    ASSERT_EQ(d->device->GetDepthStencilSurface(&own), D3D_OK);
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {5, 0}), 0u);
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(d->device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    // DX9_NO_ID selects the back buffer as the target.
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {DX9_NO_ID, 0}), 0u);
    ASSERT_EQ(d->device->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(depth, own);
    depth->Release();
    own->Release();
    // Once the back buffer is the target again the frame's end lets it go.
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(d->depthSurface, nullptr);
}

TEST_F(Dx9FrameTest, TextureTargetGrowsTheTargetDepthSurface) {
    Dx9Device* d = Create();
    // Wider than the back buffer. Direct3D 9 wants a depth surface at least as large as the render
    // target, so one is created for this size; the second command word, 1, asks for depth.
    s_w = d->backBufferDesc.Width + 64;
    s_h = 32;
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {5, 1}), 0u);
    EXPECT_EQ(d->renderTargetId, 5u);
    EXPECT_EQ(d->targetDepthWidth, s_w);
    EXPECT_EQ(d->targetDepthHeight, 32u);
    EXPECT_EQ(Lines("EvictManagedResources").size(), 1u);
    EXPECT_EQ(Lines("CreateDepthStencilSurface").size(), 1u);
    // The viewport of a texture target is the texture's.
    GxRecordClearLog();
    Run(GR_CMD_VIEWPORT, GR_CMD_SIZE_VIEWPORT, {F(0), F(0), F(1), F(1), 1});
    EXPECT_EQ(Lines("SetViewport")[0], "SetViewport(0, 0, " + std::to_string(s_w) + ", 32, 0, 1)");
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {DX9_NO_ID, 0}), 0u);
    EXPECT_EQ(d->renderTargetId, DX9_NO_ID);
}

TEST_F(Dx9FrameTest, DepthSurfaceOutOfMemoryGivesEightAndInternalErrorRequestsAReset) {
    Dx9Device* d = Create();
    // Twice the back buffer's width, so that the command has to create a depth surface and meets
    // the scripted failure.
    s_w = d->backBufferDesc.Width * 2;
    Script("fail CreateDepthStencilSurface 1 0x8876017C\n");
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {5, 1}), 8u);
    Script("fail SetRenderTarget 1 0x88760827\n");
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {6, 0}), 0u);  // 3 reported as 0
    EXPECT_EQ(d->resetRequest, 1u);
}

using Dx9FrameDeathTest = Dx9FrameTest;

// A copy the device refuses is logged with the mode's and the texture's formats, then reported as
// a failed result.
TEST_F(Dx9FrameDeathTest, ARefusedBackBufferCopyIsLoggedAndTheFatalReport) {
    // The child starts afresh: a forked one would run on another thread than its device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Dx9Device* d = Create();
    // The sizes must match, or the command would stop before it reaches StretchRect.
    s_w = d->backBufferDesc.Width;
    s_h = d->backBufferDesc.Height;
    Script("fail StretchRect 1 0x80004005\n");
    // The listener is added inside the death statement, so only the child logs to stderr, where
    // the message is looked for. 22 is D3DFMT_X8R8G8B8, the mode's format, and 21 is
    // D3DFMT_A8R8G8B8, the texture's.
    EXPECT_DEATH(
        {
            LogAddListener(LogToStderr);
            Run(GR_CMD_COPY_BACK_BUFFER, GR_CMD_SIZE_COPY_BACK_BUFFER, {4});
        },
        "Failed to copy 22 to 21");
}

TEST_F(Dx9FrameTest, CopyOfTheBackBufferNeedsTheSameSize) {
    Dx9Device* d = Create();
    s_flags = 0;
    // The texture is still 64 x 64 here, so the command gives 7 and makes no StretchRect.
    EXPECT_EQ(Run(GR_CMD_COPY_BACK_BUFFER, GR_CMD_SIZE_COPY_BACK_BUFFER, {3}), 7u);
    EXPECT_TRUE(Lines("StretchRect").empty());
    s_w = d->backBufferDesc.Width;
    s_h = d->backBufferDesc.Height;
    EXPECT_EQ(Run(GR_CMD_COPY_BACK_BUFFER, GR_CMD_SIZE_COPY_BACK_BUFFER, {4}), 0u);
    ASSERT_EQ(Lines("StretchRect").size(), 1u);
    d->lost = 1;
    EXPECT_EQ(Run(GR_CMD_COPY_BACK_BUFFER, GR_CMD_SIZE_COPY_BACK_BUFFER, {4}), 0u);  // 2 reported as 0
    // The log was not cleared, so a count still at 1 means the lost device was not asked to copy.
    EXPECT_EQ(Lines("StretchRect").size(), 1u);
    d->lost = 0;
}

}  // namespace

namespace {

// What the copy routine was last given. Format and pitch start at 99 because 0 is a real answer
// for both, and a routine that was never called must not look like one that got 0.
struct Copied {
    u32 calls = 0;
    bool bits = false;
    u32 srcFormat = 99, pitch = 99;
    u32 srcSize[2] = {};
};
Copied s_copied;
// Notes only whether there were bits and never reads them, so the null that comes with a refused
// copy is fine. The size is taken by value, as the pointer belongs to the caller.
void Copy(void*, u32, const u32*, const void* src, u32 srcFormat, const u32* srcSize, u32 pitch) {
    ++s_copied.calls;
    s_copied.bits = src != nullptr;
    s_copied.srcFormat = srcFormat;
    s_copied.pitch = pitch;
    s_copied.srcSize[0] = srcSize[0];
    s_copied.srcSize[1] = srcSize[1];
}

// Builds the command by hand because it carries a function pointer, which Run's list of u32 words
// has no place for. It asks for format 0 at 4 x 4; the source size the routine sees is that of the
// target being read, not this one.
u32 Capture() {
    std::vector<u8> bytes(GR_CMD_SIZE_CAPTURE);
    GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_CAPTURE, GR_CMD_CAPTURE);
    GrCmdSetCaptureCallback(bytes.data(), Copy);
    GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_FORMAT, 0);
    GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_WIDTH, 4);
    GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_HEIGHT, 4);
    return Dx9DdiExecute(0, GR_CMD_SIZE_CAPTURE, bytes.data());
}

TEST_F(Dx9FrameTest, ReadBackAlwaysReachesTheCopyRoutine) {
    Dx9Device* d = Create();
    s_copied = {};
    EXPECT_EQ(Capture(), 0u);
    EXPECT_EQ(s_copied.calls, 1u);
    EXPECT_TRUE(s_copied.bits);
    EXPECT_EQ(s_copied.srcFormat, 0u);  // the default mode is 32-bit
    EXPECT_EQ(s_copied.srcSize[0], d->backBufferDesc.Width);

    // Refused copies map to their results and still call back, without bits.
    const struct {
        const char* script;
        u32 result;
    } cases[] = {{"fail GetRenderTargetData 1 0x8876086A\n", 7}, {"fail GetRenderTargetData 1 0x80004005\n", 9}};
    // The caller relies on one call per capture, so a failure shows as null bits and a pitch of 0,
    // beside the result code, and not as a missing call.
    for (const auto& c : cases) {
        GxRecordReset();
        Script(c.script);
        s_copied = {};
        EXPECT_EQ(Capture(), c.result);
        EXPECT_EQ(s_copied.calls, 1u);
        EXPECT_FALSE(s_copied.bits);
        EXPECT_EQ(s_copied.pitch, 0u);
    }

    // A texture target whose acquire fails still calls back.
    GxRecordReset();
    Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {5, 0});
    Script("fail GetRenderTargetData 1 0x8876086A\n");
    s_copied = {};
    EXPECT_EQ(Capture(), 7u);
    EXPECT_EQ(s_copied.calls, 1u);
    // The size is that of the texture target, even though no bits came with it.
    EXPECT_EQ(s_copied.srcSize[0], 64u);
    GxRecordReset();
    s_copied = {};
    EXPECT_EQ(Capture(), 0u);
    EXPECT_TRUE(s_copied.bits);
}

TEST_F(Dx9FrameTest, TheBackBufferReadsBackInThePixelFormatOfItsMode) {
    Dx9Device* d = Create();
    const u32 mode = d->deviceMode.Format;
    // Formats that differ only in having alpha or unused bits share one code. D3DFMT_L8 has no
    // code here, and the routine is still called, with DX_TEX_NO_FORMAT.
    const struct {
        u32 d3d, pixelFormat;
    } cases[] = {{D3DFMT_R8G8B8, 4},   {D3DFMT_A8R8G8B8, 0}, {D3DFMT_X8R8G8B8, 0}, {D3DFMT_R5G6B5, 5},
                 {D3DFMT_X1R5G5B5, 3}, {D3DFMT_A1R5G5B5, 3}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_X4R4G4B4, 2},
                 {D3DFMT_L8, DX_TEX_NO_FORMAT}};
    for (const auto& c : cases) {
        // Only the mode's field changes and the surfaces stay as they were, so the reported format
        // is shown to come from the mode.
        d->deviceMode.Format = c.d3d;
        s_copied = {};
        Capture();
        EXPECT_EQ(s_copied.calls, 1u) << c.d3d;
        EXPECT_EQ(s_copied.srcFormat, c.pixelFormat) << c.d3d;
    }
    d->deviceMode.Format = mode;
}

TEST_F(Dx9FrameTest, MultisampledReadBackResolvesWithTwoAttempts) {
    Dx9Device* d = Create();
    d->multisampleType = 2;  // the read-back only asks whether the device is multisampled
    // Both attempts fail for want of video memory: two creations, one eviction of managed
    // resources, and still exactly one call to the copy routine.
    Script("fail CreateRenderTarget 1 0x8876017C\nfail CreateRenderTarget 2 0x8876017C\n");
    s_copied = {};
    Capture();
    EXPECT_EQ(Lines("CreateRenderTarget").size(), 2u);
    EXPECT_EQ(Lines("EvictManagedResources").size(), 1u);
    EXPECT_EQ(s_copied.calls, 1u);
    GxRecordClearLog();
    Capture();
    // GetRenderTargetData cannot read a multisampled surface, so StretchRect first resolves it
    // into a plain render target. This time the first creation succeeds and there is no second.
    EXPECT_EQ(Lines("StretchRect").size(), 1u);
    EXPECT_EQ(Lines("CreateRenderTarget").size(), 1u);
    d->multisampleType = 0;
}

}  // namespace
