// The pre-game stage reaches pixels: the scene with a character's figure standing in its slot (built
// from the test archive's composites; the stage's own models are missing and take their fallbacks),
// under the character select screen, drawn by the frame system on the OpenGL executor and matched
// against the golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <cstring>
#include <string>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Model/MdlRecord.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsUrl.h"
#include "Os/tests/InTestHome.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiPregame.h"
#include "Ui/tests/UiPanelsTestSupport.h"
#include "Ui/tests/gl/UiGlFigure.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 UPP_BODY_FILE = 3300, UPP_PROFESSION = 1;

// The Game frame, as far as the scene asks it: no screen of its own.
u32 UppGameProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_SCREEN_QUERY);
    if (msg->code == UI_MSG_SCREEN_QUERY) return 0;
    return FrameDefaultProc(msg, value, out);
}

class UiPregamePixelTest : public CtlGlFixture {
protected:
    void SetUp() override {
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        m_open = true;
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        GrTextureSetEditBudget(false);
        ModelRecordSetClock([] { return 5000u; });  // model records age by a clock of their own
        PrTestInstall();
        PrServices services = *PrGetServices();
        services.frameBroadcast = FrameBroadcast;
        PrSetServices(&services);
        InTask([] { PrStartup(); });
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        ASSERT_TRUE(m_archive.Write(UPP_BODY_FILE, UiGlFigureBody(10, 72)));
        CpsDataWriter w(1);
        UiGlFigureAssets(&w, UPP_PROFESSION, UPP_BODY_FILE);
        ASSERT_TRUE(w.Install());
    }
    // Not IsSkipped(): writing the golden skips the test, and the frame system must still go.
    void TearDown() override {
        if (!m_open) return;
        if (FrameIsValid(m_scene)) FrameDestroy(m_scene);
        Step();
        GcResetForTest();
        PrSetServices(nullptr);
        CompositeSetPlayer(nullptr);
        CompositeRebuildList().clear();
        CompositeTextureCacheClear();
        CompositeDataClear();
        PostProcShutdown();
        PostProcResetStateForTest();
        m_archive.Close();
        CtlGlFixture::TearDown();
        ModelRecordReleaseAll();
        ModelRecordSetClock(nullptr);
        GrTextureSetEditBudget(true);
    }
    void InTask(std::function<void()> work) {
        g_uiPanelsInTask = std::move(work);
        const u32 f = Make(UiPanelsInTaskProc, 0, 0, 0, 0, 1, 1);
        FrameSetTimer(f, 1, 0);
        Step();
        Step();
        FrameDestroy(f);
        ASSERT_FALSE(g_uiPanelsInTask);
    }
    static GcCharacterEntry Entry(const char16_t* name, u32 appearance) {
        MsCliSummary m{};
        m.wordA = appearance;
        m.valueB = 1;
        Array<u8> blob;
        MsCliSummaryWrite(&m, &blob);
        GcCharacterEntry e{};
        StrCopy(e.name, name, 20);
        std::memcpy(e.appearance, blob.Data(), blob.Count());
        e.appearanceLength = blob.Count();
        return e;
    }

    bool m_open = false;
    u32 m_scene = 0;
    OsTestFolder m_dir{"uipregamegl"};
    AvTestArchive m_archive;
};

TEST_F(UiPregamePixelTest, TheStageWithAFigureMatchesTheGolden) {
    const u32 appearance = CharCliAppearancePack(3, UPP_PROFESSION) | CharCliAppearancePack(4, 1);
    const GcCharacterEntry listed = Entry(u"Zed", appearance);
    *GcFindCharacter(listed.name, true) = listed;
    Move(512, 300);
    const u32 game = FrameCreate(parent, 0, 2, UppGameProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {SCREEN_WIDTH, SCREEN_HEIGHT};
    FrameSetRect(game, pos, size);
    m_scene = FrameCreate(game, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, 0, nullptr);
    Step();
    // Selection announced the account's character: its figure stands in slot 0.
    ASSERT_NE(UiPregameGetSlotFigureForTest(0), nullptr);
    ASSERT_NE(UiChModelGetModel(UiPregameGetSlotFigureForTest(0)), nullptr);
    // The wheel backs the camera off as far as it goes, over the stage away from the screen's controls.
    for (int i = 0; i < 12; ++i) {
        PlatInjectMessage(window, PLAT_WM_MOUSEWHEEL, static_cast<uptr>(u32(u16(-120)) << 16),
                          PlatMakeParam(512, HEIGHT - 300));
        Step();
    }
    // The camera's springs settle.
    for (int i = 0; i < 150; ++i) Step();
    // The middle of the screen, where the figure stands: 400 x 360.
    Dx9TestFrame::MatchGolden(Shot(312, 198, 400, 360), 400, 360, "UiPregameStageFigure.png", "Ui/tests/gl");
}

}  // namespace
