// What the renderer core's tests share: a private data and home folder, the recording back-end
// installed fresh for every test, and the process-wide device state reset around it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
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
