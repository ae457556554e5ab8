// The pre-game stage reaches pixels, all of it from the content kit's pre-game set: the scene's stage
// models with a character's figure standing in its slot under the character select screen, drawn by
// the frame system on the OpenGL executor and matched against the golden image beside this test
// (written with QZ_GOLDEN_OUT set, checked by eye). With eight characters the select screen's frame
// time on this machine's OpenGL is reported (not checked).
#include <chrono>
#include <cstdio>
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
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/tests/gl/UiGlFigureFixture.h"
#include "Ui/tests/gl/UiGlKit.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 UPP_PROFESSION = 1;

// The Game frame, as far as the scene asks it: no screen of its own.
u32 UppGameProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_SCREEN_QUERY);
    if (msg->code == UI_MSG_SCREEN_QUERY) return 0;
    return FrameDefaultProc(msg, value, out);
}

class UiPregamePixelTest : public UiGlFigureFixture {
protected:
    UiPregamePixelTest() : UiGlFigureFixture("uipregamegl") {}
    void SetUp() override {
        UiGlFigureFixture::SetUp();
        if (!m_open || HasFatalFailure()) return;
        InstallPreferences();
        InTask([] { PrStartup(); });
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        ASSERT_TRUE(UiGlKitInstall(&m_archive));
    }
    // Not IsSkipped(): writing the golden skips the test, and the frame system must still go.
    void TearDown() override {
        if (!m_open) return;
        if (FrameIsValid(m_scene)) FrameDestroy(m_scene);
        Step();
        GcResetForTest();
        PrSetServices(nullptr);
        PostProcShutdown();
        PostProcResetStateForTest();
        UiGlFigureFixture::TearDown();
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
    // The Game frame of the screen's size and the pre-game scene in it, which enters selection.
    void OpenScene() {
        const u32 game = FrameCreate(parent, 0, 2, UppGameProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {SCREEN_WIDTH, SCREEN_HEIGHT};
        FrameSetRect(game, pos, size);
        m_scene = FrameCreate(game, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, 0, nullptr);
        Step();
    }
    // The device renders to textures: the selector builds its ring of portrait targets.
    void PortraitTargets() {
        GrDeviceSetSetting(g_frTestDevice, GR_PROFILE_WINDOWED, GR_SETTING_CAPS,
                           GrDeviceGetSetting(g_frTestDevice, GR_SETTING_CAPS) | UI_CH_SELECTOR_RENDER_TARGETS);
    }
    static void List(const char16_t* name, u32 profession, u32 sex) {
        const GcCharacterEntry listed =
            Entry(name, CharCliAppearancePack(3, profession) | CharCliAppearancePack(6, sex));
        *GcFindCharacter(listed.name, true) = listed;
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

    u32 m_scene = 0;
};

TEST_F(UiPregamePixelTest, TheStageWithAFigureMatchesTheGolden) {
    List(u"Zed", UPP_PROFESSION, 0);
    // The login made it the account's character: selection picks it, and the stage shows it.
    StrCopy(GcGetAccountState()->character, u"Zed", 20);
    Move(512, 300);
    OpenScene();
    // Selection announced the account's character: its figure stands in slot 0.
    ASSERT_NE(UiPregameGetSlotFigureForTest(0), nullptr);
    ASSERT_NE(UiChModelGetModel(UiPregameGetSlotFigureForTest(0)), nullptr);
    // Only the shown figure stands on the stage.
    UiPregameView view{};
    ASSERT_TRUE(UiPregameGetViewForTest(&view));
    ASSERT_EQ(view.shownSlot, 0);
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

// Portraits re-render for every card in view each drawn frame: the select screen's frame time with
// eight characters, as this machine's OpenGL draws it, reported for the record (never checked).
TEST_F(UiPregamePixelTest, TheSelectScreensFrameTimeWithEightCharactersIsReported) {
    const char16_t* names[8] = {u"Ann", u"Ben", u"Cat", u"Dan", u"Eve", u"Fay", u"Gus", u"Hal"};
    for (u32 i = 0; i < 8; ++i) List(names[i], 1 + i, i & 1);
    const u32 slots = (8 - 2) << 16 | 1;  // feature 1: the slot total less two
    GcReplaceFeatures(&slots, 1);
    PortraitTargets();
    Move(1000, 20);
    OpenScene();
    for (u32 slot = 0; slot < 8; ++slot) ASSERT_NE(UiPregameGetSlotFigureForTest(slot), nullptr);
    for (int i = 0; i < 30; ++i) Step();
    constexpr int FRAMES = 60;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FRAMES; ++i) Step();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[96];
    std::snprintf(line, sizeof line, "%.2f", ms / FRAMES);
    RecordProperty("select_screen_frame_ms_8_characters", line);
    std::printf("select screen, 8 characters: %s ms a frame over %d frames\n", line, FRAMES);
}

}  // namespace
