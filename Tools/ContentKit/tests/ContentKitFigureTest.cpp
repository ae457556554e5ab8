// A character figure built by the pre-game code from the served composite data: its part models
// load and it has something to draw.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Tools/ContentKit/tests/ContentKitTestSupport.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/UiPregame.h"

namespace {

// What the model and composite code said while a figure was built.
std::string g_ckFigureLog;
u32 g_ckFigureFailures = 0;  // its level-2 lines
void CkFigureListen(int level, const char16_t* text) {
    if (level < 1) return;
    if (level >= 2) ++g_ckFigureFailures;
    g_ckFigureLog += std::to_string(level) + " ";
    for (; *text; ++text) g_ckFigureLog.push_back(*text < 0x80 ? char(*text) : '?');
    g_ckFigureLog += "\n";
}

// The figure's draw items, once its texture has loaded (read in the background, taken in by the
// frame's texture pump) and its fade-in begun.
void CkFigureDrawn(HUiChModel f, Array<HGrModel>* drawn) {
    for (int tries = 0; tries < 500 && !drawn->Count(); ++tries) {
        if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        GrTextureLoadPump();
        UiChModelUpdate(f, 0.1f, drawn);
    }
}

class ContentKitFigure : public testing::Test {
protected:
    void SetUp() override {
        m_served = std::make_unique<CkArchiveScope>(CkOutput() + "/" + KIT_ARCHIVE_NAME, true);
        ASSERT_NE(m_served->archive, nullptr);
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrTextureSetEditBudget(false);
        ASSERT_TRUE(CompositeDataLoad(CPS_DATA_FILE));
        UiChModelSetCallsForTest(nullptr);
        g_ckFigureLog.clear();
        g_ckFigureFailures = 0;
        LogAddListener(CkFigureListen);
    }
    void TearDown() override {
        LogRemoveListener(CkFigureListen);
        for (HUiChModel f : m_figures) HandleClose(f);
        m_figures.clear();
        CompositeSetPlayer(nullptr);
        CompositeRebuildList().clear();
        CompositeTextureCacheClear();
        CompositeDataClear();
        ModelRecordReleaseAll();
        GrTextureSetEditBudget(true);
        if (m_device) HandleClose(m_device);
        GrResetForTest();
        m_served.reset();
    }
    std::unique_ptr<CkArchiveScope> m_served;
    HandleRecord* m_device = nullptr;
    std::vector<HUiChModel> m_figures;
};

TEST_F(ContentKitFigure, EveryProfessionAndSexBuildsAFigureWithSomethingToDraw) {
    for (u32 profession = 1; profession <= 10; ++profession)
        for (u32 sex = 0; sex < 2; ++sex) {
            SCOPED_TRACE(testing::Message() << "profession " << profession << " sex " << sex);
            HUiChModel f = UiChModelCreate();
            m_figures.push_back(f);
            UiChModelSetAppearance(f, CharCliAppearancePack(CHAR_SUMMARY_APP_PROFESSION, profession) |
                                          CharCliAppearancePack(CHAR_SUMMARY_APP_SEX, sex));
            HandleRecord* model = UiChModelGetModel(f);
            ASSERT_NE(model, nullptr);
            CompositeUpdateAll();  // as the scene does each frame: the parts combine
            Array<HGrModel> drawn;
            CkFigureDrawn(f, &drawn);
            EXPECT_GT(drawn.Count(), 0u);
            EXPECT_NE(ModelIsAnimated(model), 0u) << g_ckFigureLog;
        }
    EXPECT_EQ(g_ckFigureFailures, 0u) << g_ckFigureLog;
}

// The figure is the combined body, not the placeholder: it plays and carries its skeleton's links.
TEST_F(ContentKitFigure, AFigurePlaysItsIdleAndHasTheLinkItsHighlightStandsAt) {
    HUiChModel f = UiChModelCreate();
    m_figures.push_back(f);
    UiChModelSetAppearance(f, CharCliAppearancePack(CHAR_SUMMARY_APP_PROFESSION, 1) |
                                  CharCliAppearancePack(CHAR_SUMMARY_APP_SEX, 0));
    HandleRecord* model = UiChModelGetModel(f);
    ASSERT_NE(model, nullptr);
    CompositeUpdateAll();
    Array<HGrModel> drawn;
    CkFigureDrawn(f, &drawn);
    EXPECT_GT(drawn.Count(), 0u);
    EXPECT_NE(ModelIsAnimated(model), 0u) << g_ckFigureLog;
    u32 count = 0, first = 0;
    ModelFindSequenceRange(model, UI_CH_MODEL_IDLE_ID, &count, &first);
    EXPECT_GT(count, 0u);
    Array<Vec3> links;
    UiChModelGetLinkPositions(f, UI_PREGAME_LINK_HIGHLIGHT, &links);
    EXPECT_GT(links.Count(), 0u);
}

}  // namespace
