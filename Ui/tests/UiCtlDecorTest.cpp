// Skins and decorated frames: the slider's metrics, the auto-complete skin's pop-up and its panel insets,
// the panel button's mouse by enabled state, the titled panel's strip, the selection highlight's scroll.
#include <memory>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Net/Download/tests/support/DnRecordingClient.h"
#include "Text/ConstSkill.h"

namespace {

// Creates skinned controls in a test frame tree and checks both what they answer to messages and
// what they leave in the frame system's records. The usual path is Make, then a message or a
// change of state, then Step so that the frame system can act on it, then a look at children,
// masks or geometry. The highlight is the exception: its timers are advanced by hand and its model
// is fetched through a test message. The map picture tests add a recording download client and
// compare the requests it collects in a global list.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 OPEN_ON_FOCUS = CTL_EDITAC_STYLE_OPEN_ON_FOCUS;

class UiCtlDecorTest : public CtlFixture {
protected:
    static u32 MouseMask(u32 frame) { return FrLiveRecord(frame)->input.mouseMask; }
    // The insets as the frame's content shows them: {left, bottom, right, top}.
    static FrameInsets Insets(u32 frame) {
        // Position, size and content rectangle share one space with y growing upward, so each
        // inset is a plain difference. For the titled panel at 10 with height 100, a content top
        // of 90 gives 110 - 90 = 20.
        float pos[2], size[2];
        FrameGetGeometry(frame, pos, size, nullptr, nullptr);
        const FrameRect c = FrameGetContentRect(frame);  // in the parent's content, as the position
        return {c.left - pos[0], c.bottom - pos[1], pos[0] + size[0] - c.right, pos[1] + size[1] - c.top};
    }
};

TEST_F(UiCtlDecorTest, TheSliderSkinAnswersItsMetrics) {
    const i32 range[2] = {0, 10};
    const u32 s = Make(UiCtlSliderProc, reinterpret_cast<uptr>(range), 0, 10, 10, 200, 40);
    CtlSliderMetrics m = {};
    FrameSendMsg(s, CTL_SLIDER_GET_METRICS, reinterpret_cast<uptr>(&m), 0);
    EXPECT_EQ(m.trackThickness, 16);
    EXPECT_EQ(m.thumbHeight, 32);
    EXPECT_EQ(m.thumbWidth, 32);
}

TEST_F(UiCtlDecorTest, TheAutoCompletePopupPanelSwapsItsInsetsWhenItOpensUpwards) {
    // At 500 there is room below the edit and the list opens downwards; at 20 there is not and it
    // opens upwards. The narrow inset of 2 sits on the side that meets the edit: the top in the
    // first case, the bottom in the second.
    for (const float y : {500.0f, 20.0f}) {
        SCOPED_TRACE(y);
        const u32 e = Make(UiCtlAutoCompleteProc, 0, OPEN_ON_FOCUS, 100, y, 200, 30);
        CtlEditAutoCompletePopupInfo info = {};
        FrameSendMsg(e, CTL_EDITAC_GET_POPUP, 0, reinterpret_cast<uptr>(&info));
        EXPECT_EQ(info.entryProc, UiCtlSelectableTextProc);
        EXPECT_EQ(info.popupProc, UiCtlAutoCompletePopupProc);
        // The words are separated by zero units and the count of 10 takes in the final one: 4 + 1
        // + 4 + 1.
        const char16_t words[] = u"Kaya\0Karl";
        CtlEditAutoCompleteSetWords(e, words, 10);
        FrameSetFocus(e);
        Step();
        Step();
        const u32 popup = FrameGetChild(e, CTL_EDITAC_POPUP_ID);
        ASSERT_TRUE(popup);
        EXPECT_TRUE(FrameHasHandler(popup, UiCtlAutoCompletePopupProc));
        // What the panel answers the frame system (its own code 13).
        FrameInsets in = {};
        const FrameMsg ask = {popup, FRAME_MSG_INSETS, nullptr, 0, 0, 0};
        UiCtlAutoCompletePopupProc(&ask, 0, reinterpret_cast<uptr>(&in));
        EXPECT_EQ(in.left, 4);
        EXPECT_EQ(in.right, 4);
        EXPECT_EQ(in.bottom, y > 100 ? 4 : 2);
        EXPECT_EQ(in.top, y > 100 ? 2 : 4);
        // Destroyed within the loop so that the second position starts without the first edit and
        // its open list.
        FrameDestroy(e);
        Step();
    }
}

TEST_F(UiCtlDecorTest, APanelButtonTakesTheMouseOnlyWhileEnabled) {
    const char16_t* label = nullptr;
    const u32 p = Make(UiCtlPanelBtnProc, reinterpret_cast<uptr>(&label), 0, 10, 10, 120, 40);
    const u32 b = FrameGetChild(p, UI_PANELBTN_CHILD);
    ASSERT_TRUE(b);
    EXPECT_EQ(MouseMask(p), 17u);
    // Only the outer panel is switched; the inner button has to follow in both its enabled state
    // and its mouse mask.
    FrameEnable(p, 0);
    Step();
    EXPECT_EQ(MouseMask(p), 0u);
    EXPECT_EQ(MouseMask(b), 0u);
    EXPECT_FALSE(FrameIsEnabled(b));
    FrameEnable(p, 1);
    Step();
    EXPECT_EQ(MouseMask(p), 17u);
    EXPECT_EQ(MouseMask(b), 17u);
    EXPECT_TRUE(FrameIsEnabled(b));
}

TEST_F(UiCtlDecorTest, TheTitledPanelKeepsATitleStrip) {
    const u32 t = Make(UiCtlTitledPanelProc, 0, 0, 10, 10, 200, 100);
    const FrameInsets in = Insets(t);
    EXPECT_EQ(in.left, 0);
    EXPECT_EQ(in.bottom, 0);
    EXPECT_EQ(in.right, 0);
    EXPECT_EQ(in.top, 20);
}

TEST_F(UiCtlDecorTest, TheReauthButtonWaitsForTheLoginPrompt) {
    const u32 r = Make(UiReauthProc, 0, 0, 100, 100, 400, 200);
    const u32 button = FrameGetChild(r, UI_REAUTH_BUTTON);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrameGetChild(r, UI_REAUTH_TEXT));
    // Cancelling comes first because it leaves the button disabled, while a finished login enables
    // it again.
    for (const u32 answer : {u32(UI_LOGIN_PROMPT_CANCELLED), u32(UI_LOGIN_PROMPT_DONE)}) {
        SCOPED_TRACE(answer);
        FrameNotifyParent(button, CTL_NOTIFY_MAIN, 0, 0);  // as its click does
        Step();
        EXPECT_FALSE(FrameIsEnabled(button));
        const u32 prompt = FrameGetChild(r, UI_REAUTH_PROMPT);
        ASSERT_TRUE(prompt);
        FrameSendMsg(prompt, UI_LOGIN_PROMPT_ANSWER_FOR_TEST, answer, 0);
        Step();
        // The prompt goes away after either answer, so the next round's click has to make a new
        // one.
        EXPECT_EQ(FrameGetChild(r, UI_REAUTH_PROMPT), 0u);
        EXPECT_EQ(FrameIsEnabled(button), answer == UI_LOGIN_PROMPT_DONE);
        // A disabled button would make the next round's check after the click pass without the
        // click having done anything, so it is enabled by hand.
        if (answer != UI_LOGIN_PROMPT_DONE) FrameEnable(button, 1);
    }
}

// The highlight's texture translation, as its model holds it.
float ScrollOf(u32 frame) {
    // The control writes its model handle through the out pointer; the handle is only borrowed
    // here and is not closed.
    HandleRecord* model = nullptr;
    FrameSendMsg(frame, UI_ANIMSEL_MODEL_FOR_TEST, 0, reinterpret_cast<uptr>(&model));
    u32 count = 0;
    const GrMatrixRecord* records = nullptr;
    GrModelGetTexTransforms(model, &count, &records);
    // The model holds the translation negated, so the sign is turned back. Without a transform the
    // result is -1, which the tests' range of 0 up to 1 refuses.
    return count ? -records[0].m[3] : -1.0f;
}

TEST_F(UiCtlDecorTest, TheSelectionHighlightScrollsAndWraps) {
    struct Case {
        u32 style;
        float step;
        u32 steps;
        float offset;
    };
    // The expected offset is the fraction left of rate times elapsed time. Five steps of 0.5 s at
    // 0.5 a second make 1.25, leaving 0.25; three steps of 2.5 s at 0.2 make 1.5, leaving 0.5.
    const Case cases[] = {
        {0, 1.0f, 1, 0.5f},                        // half the texture a second
        {0, 0.5f, 5, 0.25f},                       // 2.5 s: wrapped once
        {0, 2.0f, 1, 0.0f},                        // a whole turn
        {UI_ANIMSEL_STYLE_SLOW, 1.0f, 1, 0.2f},    // a fifth with the slow style
        {UI_ANIMSEL_STYLE_SLOW, 2.5f, 3, 0.5f},    // 7.5 s: wrapped once
    };
    for (const Case& c : cases) {
        // The timers are advanced by hand and nothing steps, so the frame system's own clock adds nothing;
        // each tick fires only if the one before restarted the timer.
        const u32 f = FrameCreate(parent, c.style, 0, UiCtlAnimSelectionProc, 0, nullptr);
        EXPECT_FLOAT_EQ(ScrollOf(f), 0.0f);
        for (u32 i = 0; i < c.steps; ++i) FrTimersAdvance(c.step);
        const float got = ScrollOf(f);
        // The tolerance absorbs the rounding of repeated float additions. It would also let
        // through a tiny negative offset, or one of exactly 1 for a sum that falls just short of a
        // turn, so the two range checks follow.
        EXPECT_NEAR(got, c.offset, 1e-5f) << "style " << c.style << ", " << c.steps << " x " << c.step << " s";
        EXPECT_GE(got, 0.0f);
        EXPECT_LT(got, 1.0f);
        FrameDestroy(f);
    }
}

TEST_F(UiCtlDecorTest, TheSelectionHighlightCoversTheFrameOnLayerNine) {
    const u32 f = Make(UiCtlAnimSelectionProc, 0, 0, 10, 10, 120, 40);
    HandleRecord* model = nullptr;
    FrameSendMsg(f, UI_ANIMSEL_MODEL_FOR_TEST, 0, reinterpret_cast<uptr>(&model));
    ASSERT_TRUE(model);
    // In the transform record m[0] is the x scale and m[5] the y scale.
    const GrMatrixRecord* m = GrModelGetTransformRecord(model, 0);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->m[0], 120.0f);  // the unit square scaled to the frame
    EXPECT_FLOAT_EQ(m->m[5], 40.0f);
    const auto& layers = FrLiveRecord(f)->content.layers;
    // Layers are indexed from 0, so layer 9 exists only with at least ten; the assertion stops the
    // test before the index below could run past the end.
    ASSERT_GT(layers.Count(), 9u);
    EXPECT_EQ(layers[9].Count(), 1u);
    EXPECT_TRUE(GrModelGetPart(model, 1));  // two parts: one per half of the art
}

// The map picture asks the content download through the file client the test installs.
class UiMapImageTest : public UiCtlDecorTest {
protected:
    // The recording client is installed once the base fixture stands and is removed before that
    // fixture is taken down, the reverse order. The pointer lets its life follow these two calls
    // instead of the object's constructor and destructor.
    void SetUp() override {
        UiCtlDecorTest::SetUp();
        m_download = std::make_unique<DnRecordingScope>();
    }
    void TearDown() override {
        m_download.reset();
        UiCtlDecorTest::TearDown();
    }
    std::unique_ptr<DnRecordingScope> m_download;
};

TEST_F(UiMapImageTest, MapZeroShowsTheDefaultPictureAndAsksForItOnce) {
    const u32 map = 0;
    const u32 m = Make(UiCtlMapImageProc, reinterpret_cast<uptr>(&map), 0, 10, 10, 200, 100);
    // The assertion guards the index on the next line and also proves that creation alone asked
    // for the picture, with no second request.
    ASSERT_EQ(g_dnRequests.size(), 1u);
    EXPECT_EQ(g_dnRequests[0].ids, std::vector<u32>{UI_MAP_DEFAULT_PICTURE});
    // Offered 300 by 120, the control answers with a side of 120, so here the height decides.
    EXPECT_EQ(SizeOf(m, 300, 120), std::make_pair(120.0f, 120.0f));  // a square
    EXPECT_TRUE(FrameGetChild(m, 1));  // the caption
}

// What the picture control was last given.
CtlImgImage g_pictureSeen;
u32 g_picturesSeen = 0;
u32 PictureSpyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_IMG_SET_IMAGE) {
        // Copied because the record belongs to the sender and is read by the test after the
        // message has returned.
        g_pictureSeen = *reinterpret_cast<const CtlImgImage*>(value);
        ++g_picturesSeen;
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(UiMapImageTest, ThePictureIsAWholeTextureOf256Units) {
    const u32 none = UI_MAP_NONE;
    const u32 m = Make(UiCtlMapImageProc, reinterpret_cast<uptr>(&none), 0, 10, 10, 200, 100);
    const u32 image = FrameGetChild(m, 0);
    ASSERT_TRUE(image);
    // The counter is a global shared by the tests and has to start from zero here. The spy is
    // pushed after creation, so it counts just the two messages sent below.
    g_picturesSeen = 0;
    FramePushHandler(image, PictureSpyProc, 0);
    FrameSendMsg(m, CTL_MAPIMAGE_SET, 0, 0);
    ASSERT_EQ(g_picturesSeen, 1u);
    EXPECT_TRUE(g_pictureSeen.material);
    EXPECT_EQ(std::vector<float>(g_pictureSeen.texScale, g_pictureSeen.texScale + 2), (std::vector<float>{1, 1}));
    EXPECT_EQ(std::vector<float>(g_pictureSeen.texOffset, g_pictureSeen.texOffset + 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(std::vector<float>(g_pictureSeen.natural, g_pictureSeen.natural + 2), (std::vector<float>{256, 256}));
    // Past the table: an empty record, nothing drawn.
    FrameSendMsg(m, CTL_MAPIMAGE_SET, UI_MAP_NONE, 0);
    // An unknown map still sends the picture control a record, one without a material; that is
    // what clears the picture shown before.
    ASSERT_EQ(g_picturesSeen, 2u);
    EXPECT_FALSE(g_pictureSeen.material);
}

TEST_F(UiMapImageTest, UnknownMapsShowNothingAndMapsWithoutAPictureMagenta) {
    const u32 none = UI_MAP_NONE;
    const u32 m = Make(UiCtlMapImageProc, reinterpret_cast<uptr>(&none), 2048, 10, 10, 200, 100);
    EXPECT_TRUE(g_dnRequests.empty());
    EXPECT_EQ(FrameGetChild(m, 1), 0u);  // no caption with style 2048
    for (const u32 bad : {877u, 878u, 0xFFFFFFFFu}) FrameSendMsg(m, CTL_MAPIMAGE_SET, bad, 0);
    EXPECT_TRUE(g_dnRequests.empty());
    u32 noFile = 0;
    // The search starts at 1 because map 0 has the default picture. That also leaves 0 free to
    // mean that no map without a file was found, in which case the rest is skipped.
    for (u32 id = 1; id < UI_MAP_NONE && !noFile; ++id)
        if (ConstMissionGet(id)->mapFileId == 0) noFile = id;
    if (!noFile) GTEST_SKIP() << "every map of the table has a picture";
    // The build count is read just before the message, so colour materials built earlier do not
    // disturb the comparison.
    const u32 built = GrGetColorMaterialSeenForTest()->built;
    FrameSendMsg(m, CTL_MAPIMAGE_SET, noFile, 0);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->built, built + 1);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->color, 0xFFFF00FFu);
    EXPECT_TRUE(g_dnRequests.empty());
}

}  // namespace
