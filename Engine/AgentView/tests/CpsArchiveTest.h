// The composite tests that make real textures and models: a test archive, the recording device with
// edits done at once, and the handles a test keeps, closed before the module's state is emptied.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"

class CpsArchiveTest : public MdlArchiveTest {
protected:
    explicit CpsArchiveTest(const char* tag) : MdlArchiveTest(tag) {}
    void SetUp() override {
        OpenArchive();
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrTextureSetEditBudget(false);
    }
    void TearDown() override {
        CompositeSetPlayer(nullptr);
        for (HandleRecord* h : m_handles) HandleClose(h);
        m_handles.clear();
        CompositeRebuildList().clear();
        CompositeTextureCacheClear();
        CompositeDataClear();
        ModelRecordReleaseAll();
        ReleaseModelFiles();
        GrTextureSetEditBudget(true);
        HandleClose(m_device);
        GrResetForTest();
        CloseArchive();
    }
    // Model file records a fixture keeps beyond the released models.
    virtual void ReleaseModelFiles() {}
    HandleRecord* Keep(HandleRecord* h) {
        if (h) m_handles.push_back(h);
        return h;
    }

    HandleRecord* m_device = nullptr;
    std::vector<HandleRecord*> m_handles;
};
