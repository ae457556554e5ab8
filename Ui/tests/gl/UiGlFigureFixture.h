// Test support: a pixel test whose figures, their parts and the composite tables live in an archive
// of its own, with model records on a clock of their own.
#pragma once

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/CpsBase.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlRecord.h"
#include "Os/PrApi.h"
#include "Os/tests/OsTestDir.h"
#include "Os/tests/PrTestServices.h"

class UiGlFigureFixture : public CtlGlFixture {
protected:
    explicit UiGlFigureFixture(const char* folder) : m_dir{folder} {}

    void SetUp() override {
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        m_open = true;
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        GrTextureSetEditBudget(false);
        ModelRecordSetClock([] { return 5000u; });  // model records age by a clock of their own
    }
    // A recorded clock, and test preferences whose changes reach the frames as broadcasts; the
    // caller starts them on the task that needs them.
    static void InstallPreferences() {
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        PrTestInstall();
        PrServices services = *PrGetServices();
        services.frameBroadcast = FrameBroadcast;
        PrSetServices(&services);
    }
    // Not IsSkipped(): writing the golden skips the test, and the frame system must still go.
    void TearDown() override {
        if (!m_open) return;
        CompositeSetPlayer(nullptr);
        CompositeRebuildList().clear();
        CompositeTextureCacheClear();
        CompositeDataClear();
        m_archive.Close();
        CtlGlFixture::TearDown();
        ModelRecordReleaseAll();
        ModelRecordSetClock(nullptr);
        GrTextureSetEditBudget(true);
    }

    bool m_open = false;
    OsTestFolder m_dir;
    AvTestArchive m_archive;
};
