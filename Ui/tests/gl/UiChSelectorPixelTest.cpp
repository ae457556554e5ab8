// The character selector reaches pixels: two characters' cards with their live portraits (each figure
// built from the test archive's composites, rendered into its ring target over its background), drawn
// by the frame system on the OpenGL executor and matched against the golden image beside this test
// (written with QZ_GOLDEN_OUT set, checked by eye).
#include <cstring>
#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Engine/Model/MdlRecord.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/tests/gl/UiGlFigure.h"
#include "Ui/tests/gl/UiGlFigureFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Two figures, each of its own profession and body file.
constexpr u32 CSP_FIRST_FILE = 3200, CSP_SECOND_FILE = 3201;
constexpr u32 CSP_FIRST_PROFESSION = 1, CSP_SECOND_PROFESSION = 2;

// Backgrounds: a vertical gradient (sky), bars; the empty slot a dark grid.
u32 CspSkyTexel(u32, u32 y) { return 0xFF000000u | ((y * 2) << 16) | ((96 + y) << 8) | 0xE0; }
u32 CspBarsTexel(u32 x, u32) { return (x / 16) % 2 ? 0xFF60A060u : 0xFF305030u; }
u32 CspEmptyTexel(u32 x, u32 y) { return (x % 32 < 2 || y % 32 < 2) ? 0xFF808080u : 0xFF202020u; }

GcCharacterEntry CspEntry(const char16_t* name, u32 lastMap) {
    GcCharacterEntry e{};
    for (u32 i = 0; name[i] && i < 19; ++i) e.name[i] = name[i];
    CharSummary s{};
    CharSummaryInit(&s, lastMap);
    s.lastMap = lastMap;
    Array<u8> blob;
    CharSummaryWrite(&s, &blob);
    e.appearanceLength = blob.Count();
    std::memcpy(e.appearance, blob.Data(), blob.Count());
    return e;
}

class UiChSelectorPixelTest : public UiGlFigureFixture {
protected:
    UiChSelectorPixelTest() : UiGlFigureFixture("uichselgl") {}
    void SetUp() override {
        UiGlFigureFixture::SetUp();
        if (!m_open || HasFatalFailure()) return;
        ASSERT_TRUE(m_archive.Write(CSP_FIRST_FILE, UiGlFigureBody(10, 72)));
        ASSERT_TRUE(m_archive.Write(CSP_SECOND_FILE, UiGlFigureBody(12, 60)));
        CpsDataWriter w(1);
        UiGlFigureAssets(&w, CSP_FIRST_PROFESSION, CSP_FIRST_FILE);
        UiGlFigureAssets(&w, CSP_SECOND_PROFESSION, CSP_SECOND_FILE);
        ASSERT_TRUE(w.Install());
    }
    void TearDown() override {
        if (!m_open) return;
        for (HUiChModel f : m_figures) HandleClose(f);
        m_figures.clear();
        UiGlFigureFixture::TearDown();
    }
    void WriteArt(u32 id, u32 edge, u32 (*texel)(u32, u32)) {
        ASSERT_TRUE(UiGlWriteArt(&m_archive, id, edge, edge, texel));
    }
    HUiChModel Figure(u32 profession) {
        HUiChModel f = UiChModelCreate();
        m_figures.push_back(f);
        UiChModelSetAppearance(f, CharCliAppearancePack(3, profession));
        return f;
    }

    std::vector<HUiChModel> m_figures;
};

TEST_F(UiChSelectorPixelTest, TwoPortraitCardsMatchTheGolden) {
    Move(1000, 740);  // the pointer away from the cards
    // Map 900 lies past the table: the default background; map 1 its own.
    const GcCharacterEntry first = CspEntry(u"Al", 900), second = CspEntry(u"Bo", 1);
    const u32 firstArt = UiChSelectorBackgroundFile(UiChSelectorBackgroundIndex(&first));
    const u32 secondArt = UiChSelectorBackgroundFile(UiChSelectorBackgroundIndex(&second));
    ASSERT_NE(firstArt, secondArt);
    WriteArt(firstArt, 64, CspSkyTexel);
    WriteArt(secondArt, 64, CspBarsTexel);
    WriteArt(UI_CH_SELECTOR_EMPTY_FILE, 128, CspEmptyTexel);
    // The device renders to textures: the selector builds its ring of portrait targets.
    GrDeviceSetSetting(g_frTestDevice, GR_PROFILE_WINDOWED, GR_SETTING_CAPS,
                       GrDeviceGetSetting(g_frTestDevice, GR_SETTING_CAPS) | UI_CH_SELECTOR_RENDER_TARGETS);
    const u32 selector = Make(UiChSelectorProc, 0, 0, 0, 0, 1024, 768);
    UiChSelectorState state;
    UiChSelectorGetState(selector, &state);
    ASSERT_EQ(state.portraitsAvailable, 1u);
    HUiChModel one = Figure(CSP_FIRST_PROFESSION), two = Figure(CSP_SECOND_PROFESSION);
    ASSERT_NE(UiChModelGetModel(one), nullptr);
    ASSERT_NE(UiChModelGetModel(two), nullptr);
    // The portrait camera looks at a fixed point when the figure has no head link: the figures stand
    // back and raised along its line of sight, so that each portrait shows a figure's top against its
    // background, the second one off to the side.
    const float firstAt[3] = {0, -250, -80}, secondAt[3] = {25, -250, -70}, ahead[3] = {0, 1, 0};
    UiChModelSetPlacement(one, firstAt, ahead);
    UiChModelSetPlacement(two, secondAt, ahead);
    const CharSelectorEntry a = {&first, one}, b = {&second, two}, none = {nullptr, nullptr};
    for (const CharSelectorEntry* e : {&a, &b, &none}) FrameSendMsg(selector, UI_CH_SELECTOR_ADD, reinterpret_cast<uptr>(e), 0);
    FrameSendMsg(selector, UI_CH_SELECTOR_SELECT, reinterpret_cast<uptr>(u"Bo"), 0);
    // The intro and the springs run their course in steps of a tenth of a second; the figures stand.
    const u32 carousel = FrameGetChild(selector, UI_CH_SELECTOR_CAROUSEL);
    const float dt = 0.1f;
    Array<HGrModel> drawn;
    for (int i = 0; i < 40; ++i)
        UiCardSelectDeliverForTest(carousel, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt));
    for (int i = 0; i < 4; ++i) {
        for (HUiChModel f : m_figures) {
            drawn.Clear();
            UiChModelUpdate(f, 0, &drawn);
        }
        Step();
    }
    Dx9TestFrame::MatchGolden(Shot(212, 234, 600, 300), 600, 300, "UiChSelectorTwoPortraits.png", "Ui/tests/gl");
}

}  // namespace
