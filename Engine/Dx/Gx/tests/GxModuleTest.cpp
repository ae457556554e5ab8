/*
 * Checks that the module loader and the creators behind it follow the executor chosen in the
 * platform configuration. A test picks an executor with Choose, loads a library by name, fetches a
 * creator from it and uses the object that comes back. With the recorder chosen, the objects
 * answer from a loaded profile, which is how the tests tell whose they are. The configuration is
 * shared by the whole process, so the fixture saves it and puts it back.
 */
#include "Engine/Dx/Gx/GxModule.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Dx/Gx/GxRecord.h"
#include "Os/Platform/Module/PlatModule.h"
#include "Os/Platform/PlatConfig.h"

namespace {

class GxModuleTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = *PlatConfigGet();
        // Profiles and log entries left by an earlier test would change the adapter counts and the
        // first log entry checked below.
        GxRecordReset();
        GxModuleRegister();
    }
    void TearDown() override { PlatConfigSet(&m_saved); }
    // Starts from the saved configuration each time, so a second Choose replaces the first and
    // touches nothing but the executor.
    void Choose(PlatGx gx) {
        PlatConfig c = m_saved;
        c.gx = gx;
        PlatConfigSet(&c);
    }
    PlatConfig m_saved;
};

TEST_F(GxModuleTest, RecordGivesTheRecordersCreatorsWhoseObjectsAnswerTheProfile) {
    Choose(PLAT_GX_RECORD);
    // The `adapter` line starts a second adapter, so version 9 has two, with vendors 0x10DE and
    // 0x8086. The profile is loaded for version 9 only, and version 8 still answers one adapter
    // further down.
    ASSERT_TRUE(GxRecordLoadProfile(9, "vendor 0x10DE\nadapter\nvendor 0x8086\n", nullptr));
    PlatModule* m = PlatModuleLoad("d3d9.dll");
    ASSERT_NE(m, nullptr);
    auto create9 = reinterpret_cast<GxCreate9Proc>(PlatModuleGetProc(m, "Direct3DCreate9"));
    ASSERT_NE(create9, nullptr);
    IDirect3D9* d3d = create9(D3D9_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Fatal, because the next line reads entry 0.
    ASSERT_GE(GxRecordLogCount(), 1u);  // the recorder made it
    EXPECT_STREQ(GxRecordLogAt(0).name, "Direct3DCreate9");
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x8086u);
    d3d->Release();
    // Each library offers only its own version's creator.
    EXPECT_EQ(PlatModuleGetProc(m, "Direct3DCreate8"), nullptr);
    EXPECT_TRUE(PlatModuleFree(m));

    // The capitals show that the library name is matched without regard to case.
    PlatModule* m8 = PlatModuleLoad("D3D8.dll");
    ASSERT_NE(m8, nullptr);
    auto create8 = reinterpret_cast<GxCreate8Proc>(PlatModuleGetProc(m8, "Direct3DCreate8"));
    ASSERT_EQ(create8, &GxRecordCreate8);
    IDirect3D8* d3d8 = create8(D3D8_SDK_VERSION);
    ASSERT_NE(d3d8, nullptr);
    EXPECT_EQ(d3d8->GetAdapterCount(), 1u);
    d3d8->Release();
    PlatModuleFree(m8);
    // This fixture's TearDown does not flush, so the test does it once both interfaces are
    // released.
    GxCoreFlushReleased();
}

TEST_F(GxModuleTest, NoneFailsEveryLoadGlOnlyVersion9AndUnknownNamesFail) {
    Choose(PLAT_GX_NONE);
    EXPECT_EQ(PlatModuleLoad("d3d9.dll"), nullptr);
    EXPECT_EQ(PlatModuleLoad("d3d8.dll"), nullptr);
    EXPECT_EQ(PlatModuleLoad("ddraw.dll"), nullptr);
    // The direct creator obeys the choice too, without a library being loaded.
    EXPECT_EQ(GxModuleCreate9(D3D9_SDK_VERSION), nullptr);
    // The pixel executor offers version 9 only (its creator answers null where OpenGL is missing);
    // its calls never reach the recorder.
    Choose(PLAT_GX_GL);
    PlatModule* m = PlatModuleLoad("d3d9.dll");
    EXPECT_NE(m, nullptr);
    PlatModuleFree(m);
    EXPECT_EQ(PlatModuleLoad("d3d8.dll"), nullptr);
    EXPECT_EQ(PlatModuleLoad("ddraw.dll"), nullptr);
    GxRecordClearLog();
    // An object or null is fine here; what counts is that the recorder's log, cleared just before,
    // stays empty.
    if (IDirect3D9* d3d = GxModuleCreate9(D3D9_SDK_VERSION)) d3d->Release();
    EXPECT_EQ(GxRecordLogCount(), 0u);
    Choose(PLAT_GX_RECORD);
    // The recorder is chosen again so that the names, not the executor, cause these refusals.
    EXPECT_EQ(PlatModuleLoad("dinput8.dll"), nullptr);
    EXPECT_EQ(PlatModuleLoad("d3d10.dll"), nullptr);
}

TEST_F(GxModuleTest, DirectDrawAndTheDiagnosticsAnswerTheProfilesVideoMemory) {
    Choose(PLAT_GX_RECORD);
    // 0x8000000 bytes is 134217728, or 128 * 1048576, which the diagnostics give as "128 MB"
    // below.
    ASSERT_TRUE(GxRecordLoadProfile(9, "memory 0x8000000\n", nullptr));
    PlatModule* m = PlatModuleLoad("ddraw.dll");
    ASSERT_NE(m, nullptr);
    auto create = reinterpret_cast<GxDirectDrawCreateProc>(PlatModuleGetProc(m, "DirectDrawCreate"));
    ASSERT_NE(create, nullptr);
    IDirectDraw* draw = nullptr;
    ASSERT_EQ(create(nullptr, &draw, nullptr), D3D_OK);
    IDirectDraw7* draw7 = nullptr;
    ASSERT_EQ(draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&draw7)), D3D_OK);
    DDSCAPS2 caps = {DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE, 0, 0, 0};
    DWORD total = 0;
    EXPECT_EQ(draw7->GetAvailableVidMem(&caps, &total, nullptr), D3D_OK);
    EXPECT_EQ(total, 0x8000000u);
    // Both releases answer 0, so the two interfaces do not share one reference count.
    EXPECT_EQ(draw7->Release(), 0u);
    EXPECT_EQ(draw->Release(), 0u);
    EXPECT_TRUE(PlatModuleFree(m));

    IDxDiagProvider* provider = nullptr;
    ASSERT_EQ(GxCoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                 reinterpret_cast<void**>(&provider)),
              D3D_OK);
    DXDIAG_INIT_PARAMS params = {16, DXDIAG_DX9_SDK_VERSION, 0, nullptr};
    IDxDiagContainer *root = nullptr, *devices = nullptr, *device = nullptr;
    ASSERT_EQ(provider->Initialize(&params), D3D_OK);
    ASSERT_EQ(provider->GetRootContainer(&root), D3D_OK);
    // Device "0" is a child of the display-devices container, so asking the root for it fails.
    EXPECT_EQ(root->GetChildContainer(u"0", &devices), D3DERR_NOTFOUND);
    ASSERT_EQ(root->GetChildContainer(u"DxDiag_DisplayDevices", &devices), D3D_OK);
    ASSERT_EQ(devices->GetChildContainer(u"0", &device), D3D_OK);
    GxVariant value = {};
    ASSERT_EQ(device->GetProp(u"szDisplayMemoryEnglish", &value), D3D_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"128 MB");
    // The string handed out in the variant belongs to the caller.
    GxSysFreeString(value.bstrVal);
    device->Release();
    devices->Release();
    root->Release();
    provider->Release();
    // Another executor offers no provider.
    Choose(PLAT_GX_NONE);
    EXPECT_NE(GxCoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                 reinterpret_cast<void**>(&provider)),
              D3D_OK);
}

}  // namespace
