/*
 * Tests the recording executor through the device interfaces of versions 9 and 8: resource
 * lifetime, locks, copies, device loss, the call log, scripted failures and adapter profiles.
 * Scripts and profiles are text loaded into state shared by the process, which SetUp resets. A
 * script is loaded before the calls it should affect, and a profile before the interface that
 * should answer from it. Most version 9 tests get their device from the fixture's Device(), while
 * version 8 tests make and release their own. The death tests run misuse in a child process and
 * read the report it leaves.
 */
#include "Engine/Dx/Gx/GxRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "Os/tests/ExeTestReport.h"

namespace {

class GxRecordTest : public testing::Test {
protected:
    void SetUp() override {
        ExeTestDataDir();
        GxRecordReset();
    }
    // Tests that make no version 9 device leave these null. The device goes before the interface
    // that made it, and the flush comes once both are released.
    void TearDown() override {
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // Fills both members, which TearDown releases, so it may be called once per test. The 64 x 32
    // back buffer is what the stretch and log tests count on.
    IDirect3DDevice9* Device() {
        m_d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        EXPECT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.Windowed = 1;
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_device), D3D_OK);
        return m_device;
    }
    // Builds the parameters anew for each call, with the size Device() used, so the back buffer
    // stays 64 x 32.
    HRESULT Reset() {
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.Windowed = 1;
        return m_device->Reset(&pp);
    }
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

TEST_F(GxRecordTest, ResetIsRefusedWhileAnyDefaultPoolResourceLives) {
    IDirect3DDevice9* d = Device();
    IDirect3DTexture9* tex = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DSurface9* surf = nullptr;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &surf, nullptr), D3D_OK);
    EXPECT_EQ(GxCoreDefaultPoolCount(), 3u);
    // Held by a common base so that one loop can release a texture, a buffer and a surface.
    IGxUnknown* live[] = {static_cast<IDirect3DResource9*>(tex), static_cast<IDirect3DResource9*>(vb),
                          static_cast<IDirect3DResource9*>(surf)};
    for (IGxUnknown* r : live) {
        // Tried with three, two and one resource left, so each of the kinds blocks the reset and
        // the last one does so alone.
        EXPECT_EQ(Reset(), D3DERR_INVALIDCALL);
        EXPECT_EQ(r->Release(), 0u);
    }
    EXPECT_EQ(Reset(), D3D_OK);
    // A held back buffer blocks the reset as well.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(Reset(), D3DERR_INVALIDCALL);
    back->Release();
    EXPECT_EQ(Reset(), D3D_OK);
}

TEST_F(GxRecordTest, ManagedContentsSurviveLossAndResetDefaultPoolContentsDoNot) {
    IDirect3DDevice9* d = Device();
    // The second Present loses the device. No number of polls follows, so it may be reset at once.
    ASSERT_TRUE(GxRecordLoadScript("present-lost 2", nullptr));
    IDirect3DTexture9* tex = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // Asking for 0 levels gives the full chain: 8, 4, 2 and 1 pixels wide.
    EXPECT_EQ(tex->GetLevelCount(), 4u);
    ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Eight pixels of 4 bytes each.
    EXPECT_EQ(lr.Pitch, 32);
    std::memset(lr.pBits, 0x11, 32 * 8);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 0x22, 64);
    ASSERT_EQ(vb->Unlock(), D3D_OK);

    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The buffer lost its contents with the device.
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    // The lock must not use D3DLOCK_DISCARD, which writes the marker itself and would hide whether
    // the loss did it.
    EXPECT_EQ(static_cast<u8*>(p)[0], GX_MARKER_BYTE);
    EXPECT_EQ(static_cast<u8*>(p)[63], GX_MARKER_BYTE);
    vb->Unlock();
    // The buffer is in the default pool and would block the reset below.
    vb->Release();
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(Reset(), D3D_OK);
    EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The first and last of the 256 bytes written before the loss.
    EXPECT_EQ(static_cast<u8*>(lr.pBits)[0], 0x11);
    EXPECT_EQ(static_cast<u8*>(lr.pBits)[32 * 8 - 1], 0x11);
    tex->UnlockRect(0);
    tex->Release();
}

TEST_F(GxRecordTest, LostFromTheScriptedFrameUntilTheDeviceMayBeReset) {
    IDirect3DDevice9* d = Device();
    std::string error;
    // The first number is the Present that loses the device, the second how many
    // TestCooperativeLevel calls still answer "lost" before a reset is allowed. The comment line
    // is skipped.
    ASSERT_TRUE(GxRecordLoadScript("# lose at the third frame\npresent-lost 3 2\n", &error)) << error;
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // No poll has been made yet, so the reset is refused, and the refusal does not use up one of
    // the two polls.
    EXPECT_EQ(Reset(), D3DERR_DEVICELOST);  // not yet
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // The two scripted polls are spent, so the third call reports that a reset is now possible.
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Being ready for a reset is not enough: presenting fails until the reset has succeeded.
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(Reset(), D3D_OK);
    EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GxRecordTest, WithoutPollsTheLostDeviceMayBeResetAtOnce) {
    IDirect3DDevice9* d = Device();
    ASSERT_TRUE(GxRecordLoadScript("present-lost 1", nullptr));
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(Reset(), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GxRecordTest, ResetFailsTheScriptedNumberOfTimes) {
    IDirect3DDevice9* d = Device();
    ASSERT_TRUE(GxRecordLoadScript("reset-fails 2", nullptr));
    // Only failure is checked, not which code; the third attempt shows that the count runs out.
    EXPECT_TRUE(FAILED(Reset()));
    EXPECT_TRUE(FAILED(Reset()));
    EXPECT_EQ(Reset(), D3D_OK);
    EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
}

TEST_F(GxRecordTest, LockRules) {
    IDirect3DDevice9* d = Device();
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 2, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(1, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 8);  // one 4 x 4 block of 8 bytes per row
    EXPECT_EQ(tex->LockRect(1, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    // Level 1 is still locked at this point.
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);  // another level locks on its own
    EXPECT_EQ(tex->UnlockRect(1), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(1), D3DERR_INVALIDCALL);
    // The texture has two levels, 0 and 1.
    EXPECT_EQ(tex->LockRect(2, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    const RECT outside = {0, 0, 9, 4};
    // Level 0 is unlocked first, or the next lock could be refused for being a second one instead
    // of for its rectangle, which ends at 9 on a level 8 wide.
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    tex->Release();

    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(32, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 32, &p, 0), D3D_OK);
    std::memset(p, 0x5A, 32);
    ib->Unlock();
    // The pointer handed back starts at the requested offset, so p[0] is byte 16 of the buffer.
    ASSERT_EQ(ib->Lock(16, 8, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(static_cast<u8*>(p)[0], 0x5A);  // kept
    ib->Unlock();
    // Offset and size 0 mean the whole buffer. Discarding fills it with the marker, so code that
    // relies on old contents after a discard reads the marker bytes.
    ASSERT_EQ(ib->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(static_cast<u8*>(p)[i], GX_MARKER_BYTE) << i;
    ib->Unlock();
    // 24 + 16 is 40, and the buffer has 32 bytes.
    EXPECT_EQ(ib->Lock(24, 16, &p, 0), D3DERR_INVALIDCALL);  // past the end
    ib->Release();
}

TEST_F(GxRecordTest, CopiesBetweenPoolsAndCubeFaces) {
    IDirect3DDevice9* d = Device();
    IDirect3DTexture9* staging = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(staging->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // 4 x 4 pixels of 4 bytes make 64, so byte 63 checked below is the last one copied.
    std::memset(lr.pBits, 0x42, 64);
    staging->UnlockRect(0);
    EXPECT_EQ(d->UpdateTexture(staging, target), D3D_OK);
    EXPECT_EQ(d->UpdateTexture(target, staging), D3DERR_INVALIDCALL);  // only system memory to default
    ASSERT_EQ(target->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<u8*>(lr.pBits)[63], 0x42);
    target->UnlockRect(0);
    staging->Release();
    target->Release();

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(d->CreateCubeTexture(8, 2, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(5, 1, &face), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(face->GetDesc(&desc), D3D_OK);
    // The edge is 8 at level 0 and so 4 at level 1, which is a single 4 x 4 block.
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Size, 16u);  // one DXT5 block
    // The answer is the cube's remaining count: the face held a reference on its cube, and the
    // test's own is left.
    EXPECT_EQ(face->Release(), 1u);
    // Faces run from 0 to 5.
    EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &face), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->LockRect(2, 0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(cube->LockRect(3, 0, &lr, nullptr, 0), D3D_OK);  // faces lock apart
    EXPECT_EQ(cube->LockRect(2, 0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    cube->UnlockRect(2, 0);
    cube->UnlockRect(3, 0);
    EXPECT_EQ(cube->Release(), 0u);

    // Formats and sizes the adapter refuses.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(8192, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    // Size and format are the ones accepted above; a render target outside the default pool is
    // what is refused.
    EXPECT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // The copy target was released above and the refused creations left nothing behind.
    EXPECT_EQ(GxCoreDefaultPoolCount(), 0u);
}

TEST_F(GxRecordTest, TargetTexturesAndStretchRectangles) {
    IDirect3DDevice9* d = Device();
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(d->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    IDirect3DSurface9 *level = nullptr, *back = nullptr, *target = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);

    // Rectangles must lie inside their surfaces; none means the whole.
    const struct {
        RECT source, dest;
        HRESULT result;
    } cases[] = {{{0, 0, 16, 8}, {0, 0, 16, 8}, D3D_OK},
                 {{0, 0, 64, 32}, {0, 0, 16, 8}, D3D_OK},
                 {{0, 0, 65, 32}, {0, 0, 16, 8}, D3DERR_INVALIDCALL},
                 {{0, 0, 16, 8}, {-1, 0, 16, 8}, D3DERR_INVALIDCALL},
                 {{4, 0, 4, 8}, {0, 0, 16, 8}, D3DERR_INVALIDCALL},
                 {{0, 0, 16, 8}, {0, 0, 16, 9}, D3DERR_INVALIDCALL}};
    for (const auto& c : cases)
        EXPECT_EQ(d->StretchRect(back, &c.source, level, &c.dest, 0), c.result) << c.source.right << " " << c.dest.left;
    EXPECT_EQ(d->StretchRect(back, nullptr, level, nullptr, 0), D3D_OK);
    // A surface cannot be stretched onto itself.
    EXPECT_EQ(d->StretchRect(level, nullptr, level, nullptr, 0), D3DERR_INVALIDCALL);

    // A texture that goes while its level is the target leaves the back buffer as the target.
    ASSERT_EQ(d->SetRenderTarget(0, level), D3D_OK);
    level->Release();
    // The answer is 0 although the level is still set, so being the render target does not count
    // as a reference on the texture.
    EXPECT_EQ(t->Release(), 0u);
    ASSERT_EQ(d->GetRenderTarget(0, &target), D3D_OK);
    EXPECT_EQ(target, back);
    // The get added a reference to the back buffer, besides the one in `back`.
    target->Release();
    back->Release();
}

TEST_F(GxRecordTest, ReleaseAnswersTheRemainingCount) {
    IDirect3DDevice9* d = Device();
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // The count runs 1 at creation, 2 here, 3 while the level is held, then 2, 1 and 0 as the
    // releases answer.
    EXPECT_EQ(tex->AddRef(), 2u);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);  // a level holds its texture
    EXPECT_EQ(level->Release(), 2u);
    EXPECT_EQ(tex->Release(), 1u);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(GxRecordTest, LogListsCallsWithTheirArgumentsInOrder) {
    IDirect3DDevice9* d = Device();
    // Drops the entries of creating the interface and the device, so the text below starts with
    // the first call of this test.
    GxRecordClearLog();
    d->SetRenderState(19, 2);
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    const D3DVIEWPORT9 vp = {0, 0, 64, 32, 0.0f, 0.5f};
    d->SetViewport(&vp);
    d->EndScene();
    // Numbers are logged in decimal: the two clear flags combine to 3 and the colour 0xFF102030
    // becomes 4279246896. A null rectangle pointer appears as 0.
    EXPECT_EQ(GxRecordLogText(),
              "SetRenderState(19, 2)\nBeginScene()\nClear(0, 0, 3, 4279246896, 1, 0)\n"
              "SetViewport(0, 0, 64, 32, 0, 0.5)\nEndScene()\n");
    DWORD v = 0;
    EXPECT_EQ(d->GetRenderState(19, &v), D3D_OK);
    EXPECT_EQ(v, 2u);
    GxRecordSetLogging(false);
    d->SetRenderState(20, 1);
    // Five calls above plus GetRenderState, which is logged too. The SetRenderState made with
    // logging off is missing but still runs.
    EXPECT_EQ(GxRecordLogCount(), 6u);
}

TEST_F(GxRecordTest, ScriptedFailuresAndExceptions) {
    IDirect3DDevice9* d = Device();
    // A rule names a call, which use of it is hit and, for `fail`, the result to give. Only that
    // one use is affected, so the third SetRenderState succeeds, as does the second BeginScene.
    ASSERT_TRUE(GxRecordLoadScript("fail SetRenderState 2 0x88760827\nthrow BeginScene 1\n", nullptr));
    EXPECT_EQ(d->SetRenderState(1, 1), D3D_OK);
    EXPECT_EQ(d->SetRenderState(1, 1), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(d->SetRenderState(1, 1), D3D_OK);
    bool caught = false;
    try {
        d->BeginScene();
    } catch (const GxFault& f) {
        // The exception carries the name of the call that threw it.
        caught = std::strcmp(f.call, "BeginScene") == 0;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(d->BeginScene(), D3D_OK);

    // The creator itself is scripted too.
    ASSERT_TRUE(GxRecordLoadScript("fail Direct3DCreate9 1 0x80004005", nullptr));
    // A creator has no result code to return, so its scripted failure shows as null.
    EXPECT_EQ(GxRecordCreate9(D3D9_SDK_VERSION), nullptr);
    // The scripted failure was spent by the call before, so the wrong SDK version alone gives null
    // here.
    EXPECT_EQ(GxRecordCreate9(31), nullptr);
}

TEST_F(GxRecordTest, MalformedScriptsAreRejectedWithTheLine) {
    // A good script goes in first, so the end of the test can show that rejected ones do not
    // replace it.
    ASSERT_TRUE(GxRecordLoadScript("fail Present 1 0x88760827", nullptr));
    const struct {
        const char* script;
        // Only the start of the message, so the wording after it is free to change.
        const char* error;
    } cases[] = {
        {"fail Present 0 0x88760827", "line 1: expected: fail"},
        {"\nfail Present 1 5", "line 2: the result must be a failure"},
        {"fail Present one 0x80004005", "line 1: expected: fail"},
        {"throw Clear", "line 1: expected: throw"},
        {"present-lost 0", "line 1: expected: present-lost"},
        {"present-lost -1", "line 1: expected: present-lost"},
        {"reset-fails 99999999999", "line 1: expected: reset-fails"},
        {"explode Present 1", "line 1: unknown rule 'explode'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(GxRecordLoadScript(c.script, &error)) << c.script;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.script << " -> " << error;
    }
    // The earlier script stays in force.
    IDirect3DDevice9* d = Device();
    // The failure scripted before the loop, still waiting for its first Present.
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DRIVERINTERNALERROR);
}

TEST_F(GxRecordTest, AdapterProfilesAnswerTheQueries) {
    std::string error;
    // Lines apply to the current adapter, and `adapter` starts the next one. A mode is width x
    // height @ refresh rate : format, and `formats`, `targets` and `depths` list format numbers,
    // written in decimal or hex.
    ASSERT_TRUE(GxRecordLoadProfile(9,
                                    "vendor 0x10DE\ndevice 0x0322\ndriver-version 6.14.10.5303\n"
                                    "description Test Card 5200\nvs 1.1\nps 1.4\nvs-constants 96\nstages 4\n"
                                    "memory 134217728\nmode 800x600@60:22\nmode 1024x768@75:22\n"
                                    "desktop 1024x768@75:22\nformats 21 26 0x31545844\ntargets 21\ndepths 80\n"
                                    "multisample 0x10\nquality 3\n"
                                    "adapter\nvendor 0x1002\n",
                                    &error))
        << error;
    IDirect3D9* d3d = GxRecordCreate9(D3D9_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(id.DeviceId, 0x0322u);
    EXPECT_STREQ(id.Description, "Test Card 5200");
    // The four parts are packed 16 bits each, with the first, 6, at the top.
    EXPECT_EQ(id.DriverVersion, (u64{6} << 48) | (u64{14} << 32) | (u64{10} << 16) | 5303u);
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x1002u);
    EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The low two bytes hold major and minor, so 1.1 gives 0x0101, and pixel shader 1.4 gives
    // 0x0104 under its own prefix.
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0104u);
    EXPECT_EQ(caps.MaxVertexShaderConst, 96u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 4u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    D3DDISPLAYMODE m;
    // Modes are numbered from 0 in the order of the profile, so 1 is the 1024 x 768 one.
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &m), D3D_OK);
    EXPECT_EQ(m.Width, 1024u);
    EXPECT_EQ(m.RefreshRate, 75u);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, 22, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, 22, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
    // DXT5 is not in the `formats` line, while the two formats accepted above are.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, 22, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3DERR_NOTAVAILABLE);
    // Format 22 is the display format here but is not listed under `targets`, which names only 21.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, 22, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, 22),
              D3DERR_NOTAVAILABLE);
    // The only depth format listed, 80, is D3DFMT_D16, so D24S8 is refused next.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, 22, 21, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, 22, 21, D3DFMT_D24S8), D3DERR_NOTAVAILABLE);
    DWORD q = 0;
    // The mask has one bit per sample count: 0x10 is bit 4, so four samples are offered and two
    // are not. The quality answered comes from the `quality` line.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, 21, 1, 4, &q), D3D_OK);
    EXPECT_EQ(q, 3u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, 21, 1, 2, &q), D3DERR_NOTAVAILABLE);
    d3d->Release();

    std::vector<GxAdapterProfile> list;
    const char* bad[] = {"vendor", "vendor x", "vs 1", "mode 800x600", "colour 3", "driver-version 1.2.3",
                         "formats 21 nope", "adapter 2"};
    // Each text breaks one rule, such as a missing value, a version without its minor part, a mode
    // without rate and format, or a driver version of three parts. In "formats 21 nope" a good
    // first entry does not save the line.
    for (const char* b : bad) EXPECT_FALSE(GxRecordParseProfile(b, &list, &error)) << b;

    // The device type the caps answer, the cube filter caps and the diagnostics text.
    ASSERT_TRUE(GxRecordParseProfile("devtype 2\ncubefiltercaps 0x10000\ndiag-memory 3.5 GB\n", &list, &error)) << error;
    EXPECT_EQ(list[0].caps.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(list[0].caps.CubeTextureFilterCaps, 0x10000u);
    EXPECT_EQ(list[0].displayMemory, "3.5 GB");
    ASSERT_TRUE(GxRecordSetAdapters(9, list));
    d3d = GxRecordCreate9(D3D9_SDK_VERSION);
    // With `devtype 2` the caps belong to the reference device, so a query for the hardware type
    // is refused.
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.CubeTextureFilterCaps, 0x10000u);
    d3d->Release();
}

TEST_F(GxRecordTest, VersionEightObjectsShareTheRules) {
    IDirect3D8* d3d = GxRecordCreate8(D3D8_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The version 8 creator accepts only its own SDK version.
    EXPECT_EQ(GxRecordCreate8(D3D9_SDK_VERSION), nullptr);
    EXPECT_EQ(d3d->GetAdapterModeCount(0), 4u);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    IDirect3DDevice8* d = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d), D3D_OK);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex), D3D_OK);
    // The texture in the default pool blocks the reset just as in version 9.
    EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);
    tex->Release();
    EXPECT_EQ(d->Reset(&pp), D3D_OK);
    DWORD vs = 0;
    // The declaration holds nothing but its end token.
    const DWORD decl[] = {0xFFFFFFFF};
    ASSERT_EQ(d->CreateVertexShader(decl, nullptr, &vs, 0), D3D_OK);
    EXPECT_EQ(d->DeleteVertexShader(vs), D3D_OK);
    // The handle is dead after the first delete, so a second one is an error.
    EXPECT_EQ(d->DeleteVertexShader(vs), D3DERR_INVALIDCALL);
    // The interface and device are local because the fixture's members are of version 9. Both must
    // reach 0 here, and the live count then shows that no texture or shader was left.
    EXPECT_EQ(d->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    EXPECT_EQ(GxCoreLiveObjectCount(), 0u);
}

TEST_F(GxRecordTest, VersionEightValidationCountsTheEnabledStagesAgainstTheProfile) {
    std::string error;
    // Loaded for version 8 before the interface is created; two stages is the limit the checks
    // below run into.
    ASSERT_TRUE(GxRecordLoadProfile(8, "stages 2\n", &error)) << error;
    IDirect3D8* d3d = GxRecordCreate8(D3D8_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    IDirect3DDevice8* d = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d), D3D_OK);
    DWORD passes = 0;
    EXPECT_EQ(d->ValidateDevice(&passes), D3D_OK);  // one stage enabled on a fresh device
    EXPECT_EQ(passes, 1u);
    // State 1 is the colour operation, and any value but 1 (off) enables the stage. Stages 0 and 1
    // are now on, exactly the two allowed.
    EXPECT_EQ(d->SetTextureStageState(1, 1, 4), D3D_OK);
    EXPECT_EQ(d->ValidateDevice(&passes), D3D_OK);
    // A third stage after a disabled one is not reached.
    EXPECT_EQ(d->SetTextureStageState(3, 1, 4), D3D_OK);
    EXPECT_EQ(d->ValidateDevice(&passes), D3D_OK);
    // Turning on stage 2 closes the gap, so the chain runs through stages 0 to 3, four against a
    // limit of two.
    EXPECT_EQ(d->SetTextureStageState(2, 1, 4), D3D_OK);
    EXPECT_EQ(d->ValidateDevice(&passes), D3DERR_TOOMANYOPERATIONS);
    EXPECT_EQ(d->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
    ASSERT_TRUE(GxRecordLoadScript("fail ValidateDevice 1 0x88760868\n", &error)) << error;
    // Stage 2 is turned off again so that the stage count passes and only the scripted failure can
    // cause the result.
    d->SetTextureStageState(2, 1, 1);
    EXPECT_EQ(d->ValidateDevice(&passes), D3DERR_DEVICELOST);
    EXPECT_EQ(d->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

using GxRecordDeathTest = GxRecordTest;

TEST_F(GxRecordDeathTest, UseAfterTheLastReleaseIsAFailedCheck) {
    // This style runs the test anew in a child process instead of going on from a plain fork,
    // which suits code that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IDirect3DDevice9* d = Device();
            IDirect3DVertexBuffer9* vb = nullptr;
            d->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
            vb->Release();
            void* p;
            vb->Lock(0, 0, &p, 0);
        },
        testing::ExitedWithCode(1), "");
    // Read in the parent after the child has ended: the exit code tells only that a check failed,
    // and the report tells which one.
    EXPECT_NE(ExeTestLastReport().find("used after its last release"), std::string::npos);
}

TEST_F(GxRecordDeathTest, ACallFromASecondThreadIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The device is made on the child's main thread and then called from another. The call and the
    // join are in sequence, so the check goes by which thread calls and needs no actual overlap.
    EXPECT_EXIT(
        {
            IDirect3DDevice9* d = Device();
            std::thread t([d] { d->SetRenderState(7, 1); });
            t.join();
        },
        testing::ExitedWithCode(1), "");
    const std::string report = ExeTestLastReport();
    EXPECT_NE(report.find("second thread"), std::string::npos);
    // The report also names the source file of the check, so the core itself must have noticed the
    // call.
    EXPECT_NE(report.find("GxCore.cpp"), std::string::npos);
}

}  // namespace
