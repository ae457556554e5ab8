// What the renderer core's tests share: a private data and home folder, the recording back-end
// installed fresh for every test, and the process-wide device state reset around it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"

class GrTestEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("QZ_HOME", ExeTestDataDir().c_str(), 1);
        PlatConfigReload();
    }
};

// Registers it at namespace scope under a name of its own, so that files built together never clash.
#define GR_TEST_ENVIRONMENT()                                                                               \
    [[maybe_unused]] testing::Environment* const EXE_TEST_DATA_DIR_NAME(g_grTestEnvironment, __COUNTER__) = \
        testing::AddGlobalTestEnvironment(new GrTestEnvironment)

class GrDeviceFixture : public testing::Test {
protected:
    void SetUp() override {
        GrResetForTest();
        GrRecordInstall();
    }
    void TearDown() override {
        for (HGrDevice device : m_devices) HandleClose(device);
        m_devices.clear();
        GrResetForTest();
    }
    // A device on the back-end (0: chosen), closed after the test.
    HGrDevice Create(u32 backEnd = GR_API_DX9, HGrDevice templ = nullptr) {
        HGrDevice device = GrDeviceCreate(backEnd, 0, templ);
        if (device) m_devices.push_back(device);
        return device;
    }
    void Close(HGrDevice device) {
        for (size_t i = 0; i < m_devices.size(); ++i)
            if (m_devices[i] == device) m_devices.erase(m_devices.begin() + long(i));
        HandleClose(device);
    }

    std::vector<HGrDevice> m_devices;
};

// One device with the transform stacks and the view snapshot pool fresh around each test.
class GrViewFixture : public GrDeviceFixture {
protected:
    void SetUp() override {
        GrDeviceFixture::SetUp();
        GrTransResetForTests();
        ASSERT_NE(nullptr, Create());
    }
    void TearDown() override {
        GrViewSnapshotPoolFree();
        GrTransResetForTests();
        GrDeviceFixture::TearDown();
    }
};

// One device in a fresh scene; the lights, light slots and counters are forgotten around each test,
// and the handles kept with Keep are closed last-first before that.
class GrSceneFixture : public GrDeviceFixture {
protected:
    void SetUp() override {
        GrDeviceFixture::SetUp();
        GrLightResetForTest();
        GrPerfResetForTest();
        m_device = Create();
        ASSERT_NE(m_device, nullptr);
        GrDeviceFlush(m_device);
        GrRecordClear();
    }
    void TearDown() override {
        if (m_device) GrDeviceFlush(m_device);  // ends the scene: queued models are let go
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) HandleClose(*it);
        m_handles.clear();
        GrLightResetForTest();
        GrDeviceFixture::TearDown();
    }
    HandleRecord* Keep(HandleRecord* handle) {
        m_handles.push_back(handle);
        return handle;
    }

    HGrDevice m_device = nullptr;
    std::vector<HandleRecord*> m_handles;
};

// Gives the models a box view around the origin (ahead of the eye by half its depth of 1) and
// returns its snapshot id; the transform stacks start over afterwards.
inline u32 GrTestAttachBoxView(u32 count, const HGrModel* models) {
    GrTransResetForTests();
    GrTransTranslate(GR_TRANS_VIEW, {0, 0, 0.5f});
    GrTransPushOrtho(GR_TRANS_PROJECTION, {-1, -1, 1, 1}, 1);
    const u32 id = GrModelAttachViewList(count, models)->Id();
    GrTransResetForTests();
    return id;
}

// The projection on top of its stack times the inverse kept with it is the identity, as 4 x 4
// matrices whose last row (0, 0, 0, 1) the records leave out.
inline void GrTestExpectInverseHolds(const char* what) {
    const GrMatrixRecord& a = GrTransTop(GR_TRANS_PROJECTION);
    const GrTransStack& inverse = GrTransGetStack(GR_TRANS_INVERSE_PROJECTION);
    const GrMatrixRecord& b = inverse.entries[inverse.top];
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) {
            float v = a.m[4 * i] * b.m[k] + a.m[4 * i + 1] * b.m[4 + k] + a.m[4 * i + 2] * b.m[8 + k];
            if (k == 3) v += a.m[4 * i + 3];
            EXPECT_NEAR(i == k ? 1.0f : 0.0f, v, 1e-4f) << what << " row " << i << " column " << k;
        }
    }
}

// A one-colour material drawn from sort bucket `sort`, which the plain builder leaves at 0.
inline HandleRecord* GrTestColorMaterial(u32 color, u32 flags, u32 sort) {
    HandleRecord* texture = GrBuildColorTextureDefault(color);
    const u32 op = (color >> 24) == 0xFF ? 0 : 7;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, flags, sort);
    HandleClose(texture);
    return material;
}
