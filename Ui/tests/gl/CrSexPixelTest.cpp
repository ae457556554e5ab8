// The creation's sex step reaches pixels: after one drawn frame, a sex card's 256 x 512 render target
// holds the live preview of the character being created (the content kit's figure over the kit's sex
// picture), drawn by the frame system on the OpenGL executor and matched against the golden image
// beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Engine/Model/MdlRecord.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/tests/UiPanelsTestSupport.h"
#include "Ui/tests/gl/UiGlFigureFixture.h"
#include "Ui/tests/gl/UiGlKit.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CSX_WIDTH = 256, CSX_HEIGHT = 512;

// The creation state's neighbours answer nothing: the step only draws.
const CrServices kCsxServices = {
    [](u32, u32) {},
    [](u32, u32) {},
    [](const char16_t*, u32, u32) {},
    [] { return 1000u; },
    [] { return 77u; },
    [](u32) { return false; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32, u32, u32) { return 1u; },
};

class CrSexPixelTest : public UiGlFigureFixture {
protected:
    CrSexPixelTest() : UiGlFigureFixture("crsexgl") {}
    void SetUp() override {
        UiGlFigureFixture::SetUp();
        if (!m_open || HasFatalFailure()) return;
        // The step reads the creation's preferences.
        InstallPreferences();
        g_uiPanelsInTask = [] { PrStartup(); };
        const u32 task = Make(UiPanelsInTaskProc, 0, 0, 0, 0, 1, 1);
        FrameSetTimer(task, 1, 0);
        Step();
        Step();
        FrameDestroy(task);
        ASSERT_FALSE(g_uiPanelsInTask);
        CrSetServicesForTest(&kCsxServices);
        ASSERT_TRUE(UiGlKitInstall(&m_archive));
    }
    void TearDown() override {
        if (!m_open) return;
        if (FrameIsValid(m_step)) FrameDestroy(m_step);
        Step();
        CrSetServicesForTest(nullptr);
        PrSetServices(nullptr);
        UiGlFigureFixture::TearDown();
    }

    CrContext m_c{};  // outlives the step, which keeps a pointer to it
    u32 m_step = 0;
};

TEST_F(CrSexPixelTest, ASexCardsTargetAfterOneFrameMatchesTheGolden) {
    RandomSeed(7, 11);
    CrContext& c = m_c;
    CrContextInit(&c, 0);
    c.chapter = 1;
    c.group = 0;
    c.profession = 1;
    c.sex = 1;
    // The device renders to textures: the cards show the previews' targets.
    GrDeviceSetSetting(g_frTestDevice, GR_PROFILE_WINDOWED, GR_SETTING_CAPS,
                       GrDeviceGetSetting(g_frTestDevice, GR_SETTING_CAPS) | 0x10000);
    Move(1000, 740);
    m_step = Make(CrSexProc, reinterpret_cast<uptr>(&c), 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    CrSexState state{};
    ASSERT_TRUE(CrSexGetState(m_step, &state));
    ASSERT_TRUE(state.renders);
    ASSERT_NE(state.targets[1], nullptr);
    // The frame drawn after the step's creation rendered both previews.
    HandleRecord* target = static_cast<HandleRecord*>(state.targets[1]);
    GrDeviceFlush(g_frTestDevice);
    GrDeviceSetRenderTarget(g_frTestDevice, target, 1);
    std::vector<u32> argb(CSX_WIDTH * CSX_HEIGHT);
    const u32 size[2] = {CSX_WIDTH, CSX_HEIGHT};
    ASSERT_TRUE(GrDeviceCaptureFrame(g_frTestDevice, IMG_FMT_ARGB_8888, size, argb.data()));
    GrDeviceSetRenderTarget(g_frTestDevice, nullptr, 1);
    GrDeviceFlush(g_frTestDevice);
    std::vector<u8> rgb;
    for (const u32 p : argb)
        for (const u32 shift : {16u, 8u, 0u}) rgb.push_back(static_cast<u8>(p >> shift));
    Dx9TestFrame::MatchGolden(rgb, CSX_WIDTH, CSX_HEIGHT, "CrSexCardTarget.png", "Ui/tests/gl");
}

}  // namespace
