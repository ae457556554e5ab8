// The height slider: its value from the height field, the field from the slider, and following the
// preview character on screen.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"
#include "Ui/UiPregame.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

float g_crbTop = 0, g_crbBottom = 0;

u32 CrbSceneProc(const FrameMsg* msg, uptr value, uptr out) {
    // Writes the top first, then the bottom. A request without an output pointer falls through to
    // the default handling.
    if (msg->code == UI_PREGAME_GET_HEAD_RANGE && out) {
        reinterpret_cast<float*>(out)[0] = g_crbTop;
        reinterpret_cast<float*>(out)[1] = g_crbBottom;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Joins a scene that answers for the character's extent with a body panel that asks for it. Tests
// set the two globals, let Drawn deliver some frames, then read the slider's rectangle and
// opacity.
class CrBodyScaleTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        // The extents are globals and outlive a test, so they go back to no character before the
        // panel is created.
        g_crbTop = g_crbBottom = 0;
        // The scene has to exist before Init, which stores its id in the context.
        scene = FrameCreate(parent, 0, 9, CrbSceneProc, 0, nullptr);
        Init(&c, scene);
        c.profession = 1;
        host = FrameCreate(parent, 0, 5, nullptr, 0, nullptr);
        // A host 1000 high keeps the conversion simple: a position v becomes (v + 1) x 500, so
        // -0.8 gives 100 and -0.2 gives 400.
        const float pos[2] = {0, 0}, size[2] = {1024, 1000};
        FrameSetRect(host, pos, size);
        body = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 1, CrBodyScaleProc, reinterpret_cast<uptr>(&c), nullptr);
        Step();
    }
    i32 SliderValue() const {
        // 99 lies outside the slider's range of -8 to 7, so an unanswered message shows up as a
        // wrong value.
        i32 v = 99;
        FrameSendMsg(FrameGetChild(body, CR_BODY_SLIDER), CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&v), 0);
        return v;
    }
    // Each pass announces one drawn frame of 0.05 s and then steps the frame system three times.
    // The time is passed by address and is valid only during that pass.
    void Drawn(float seconds) {
        for (float t = 0; t < seconds; t += 0.05f) {
            const float dt = 0.05f;
            FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
            Step();
            Step();
            Step();
        }
    }
    static void ExpectNear(const std::vector<float>& got, const std::vector<float>& want) {
        // Stops this helper before the loop could index past the shorter list. A fatal check
        // leaves only the helper, so the calling test goes on.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
    }
    float SliderOpacity() const { return FrameGetOpacity(FrameGetChild(body, CR_BODY_SLIDER)); }
    CrContext c{};
    u32 scene = 0, host = 0, body = 0;
};

// The height is a four-bit two's complement number: values from 8 up stand for the value minus 16,
// so 0xD shows as 13 - 16 = -3 and 0x8 as -8.
TEST_F(CrBodyScaleTest, SliderShowsTheHeightSignExtended) {
    struct Case {
        u32 field;
        i32 shown;
    };
    for (const Case& k : {Case{0xF, -1}, Case{0x8, -8}, Case{0x7, 7}, Case{0, 0}, Case{0xD, -3}}) {
        CrSetAppearanceField(&c, CR_FIELD_HEIGHT, k.field);
        EXPECT_EQ(CrHeightSliderValue(&c), k.shown) << k.field;
        EXPECT_EQ(SliderValue(), k.shown) << k.field;
    }
}

TEST_F(CrBodyScaleTest, SliderNotificationsStoreTheField) {
    const u32 slider = FrameGetChild(body, CR_BODY_SLIDER);
    for (u32 code : {7u, 8u}) {
        // Back to 0 before each code, so the second notification cannot pass on what the first one
        // stored.
        CrSetAppearanceField(&c, CR_FIELD_HEIGHT, 0);
        // The value travels sign-extended to pointer width. Storing keeps its low four bits, so -3
        // becomes 0xD.
        FrameNotifyParent(slider, code, static_cast<uptr>(static_cast<intptr_t>(-3)), 0);
        EXPECT_EQ(CrGetAppearanceField(&c, CR_FIELD_HEIGHT), 0xDu) << code;
    }
    EXPECT_EQ(Clicks(), 2u);
}

TEST_F(CrBodyScaleTest, SliderFollowsTheCharacter) {
    g_crbTop = -0.8f;  // local 100 of 1000
    g_crbBottom = -0.2f;  // local 400
    // Longer than the one-second fade, so the opacity has reached exactly 1 when it is checked.
    Drawn(1.2f);
    // The marker is as tall as the character, 400 - 100 = 300. The slider reaches 16 beyond it at
    // both ends: it starts at 68 - 16 = 52 and is 300 + 32 = 332 high.
    ExpectNear(Rect(FrameGetChild(body, CR_BODY_SLIDER)), {0, 52, 512, 332});
    ExpectNear(Rect(FrameGetChild(body, CR_BODY_MARKER)), {480, 68, 32, 300});
    const std::vector<float> label = Rect(FrameGetChild(body, CR_BODY_LABEL));
    EXPECT_NEAR(label[0], 368.0f, 1e-3);
    EXPECT_NEAR(label[1], 182.0f, 1e-3);
    EXPECT_EQ(SliderOpacity(), 1.0f);
    float extent[2];
    // A small move of the feet is not followed; a larger one is.
    g_crbBottom = -0.2f * 1.05f;
    // The feet moved by 5 percent, to -0.21, and the stored extent stays at -0.2. The 11 percent
    // move to -0.222 is taken over, so the limit lies between the two.
    Drawn(0.1f);
    ASSERT_TRUE(CrBodyScaleGetExtent(body, extent));
    EXPECT_FLOAT_EQ(extent[1], -0.2f);
    g_crbBottom = -0.2f * 1.11f;
    Drawn(0.1f);
    ASSERT_TRUE(CrBodyScaleGetExtent(body, extent));
    EXPECT_FLOAT_EQ(extent[1], -0.2f * 1.11f);
    // No character: the slider fades out over a second and comes back with the character.
    g_crbTop = g_crbBottom = 0;
    Drawn(0.5f);
    EXPECT_GT(SliderOpacity(), 0.2f);
    EXPECT_LT(SliderOpacity(), 0.8f);
    Drawn(0.7f);
    EXPECT_EQ(SliderOpacity(), 0.0f);
    g_crbTop = -0.8f;
    g_crbBottom = -0.2f;
    Drawn(1.2f);
    EXPECT_EQ(SliderOpacity(), 1.0f);
    // Extents outside -1..1 count as no character.
    g_crbBottom = 3;
    // Only the bottom is out of range here; one bad end is enough to fade the slider out.
    Drawn(1.2f);
    EXPECT_EQ(SliderOpacity(), 0.0f);
}

TEST_F(CrBodyScaleTest, SliderAnswersItsTrackMetrics) {
    // Starts at zero, so the sizes checked below can only come from the slider's answer.
    CtlSliderMetrics m = {0, 0, 0};
    FrameSendMsg(FrameGetChild(body, CR_BODY_SLIDER), CTL_SLIDER_GET_METRICS, reinterpret_cast<uptr>(&m), 0);
    // The track picture's two sizes, and half the width of the screen the height frame halves.
    EXPECT_EQ(m.trackThickness, 32.0f);
    EXPECT_EQ(m.thumbHeight, 32.0f);
    EXPECT_EQ(m.thumbWidth, 512.0f);
}

TEST_F(CrBodyScaleTest, MarkerStripSwaysAndTheTrackBackdropLiesUnderTheSlider) {
    g_crbTop = -0.8f;
    g_crbBottom = -0.2f;
    // Recording has to be on before the frames are drawn, since the art is noted as it is drawn.
    // It is switched off again below so that later tests do not record.
    UiSkinArtRecord(true);
    Drawn(1.2f);
    CrBodyScaleMarker marker{};
    ASSERT_TRUE(CrBodyScaleGetMarker(body, &marker));
    ASSERT_NE(marker.model, nullptr);
    // The backdrop: the track picture on the slider's rectangle.
    bool backdrop = false;
    for (const UiSkinArtSeen& seen : UiSkinArtTake()) {
        // Other frames and pictures are recorded as well; only the track picture drawn by the body
        // panel itself counts as the backdrop.
        if (seen.frame != body || seen.fileId != UI_ART_CR_SLIDER_TRACK) continue;
        backdrop = true;
        EXPECT_EQ(seen.kind, UI_ART_IMAGE);
        EXPECT_NEAR(seen.rect.right - seen.rect.left, 512.0f, 1e-3);
        EXPECT_NEAR(seen.rect.top - seen.rect.bottom, 332.0f, 1e-3);
    }
    UiSkinArtRecord(false);
    EXPECT_TRUE(backdrop);
    // Each drawn frame moves the strip's texture sideways by sin(t x 5.737337) x 0.011021.
    for (int i = 0; i < 3; ++i) {
        // One pass of 0.05 s, so exactly one drawn frame. The marker is read again afterwards
        // because its time has moved on.
        Drawn(0.05f);
        ASSERT_TRUE(CrBodyScaleGetMarker(body, &marker));
        ASSERT_NE(marker.model, nullptr);
        u32 count = 0;
        const GrMatrixRecord* records = nullptr;
        GrModelGetTexTransforms(marker.model, &count, &records);
        ASSERT_GE(count, 1u);
        // Element 3 of the matrix is the sideways shift and element 7 the vertical one, which
        // stays 0. The shift follows the marker's own clock, so the test needs no exact frame
        // time.
        EXPECT_NEAR(records[0].m[3], std::sin(marker.time * 5.737337f) * 0.011021f, 1e-6) << marker.time;
        EXPECT_EQ(records[0].m[7], 0.0f);
    }
    // A new strip from the slider replaces the old one.
    HandleRecord* extra = HandleDuplicate(marker.model);
    // The duplicate is handed over to the panel, and the test does not release it afterwards. The
    // stored pointer must be this very handle.
    FrameSendMsg(body, CR_BODY_SET_MARKER, reinterpret_cast<uptr>(extra), 0);
    ASSERT_TRUE(CrBodyScaleGetMarker(body, &marker));
    EXPECT_EQ(marker.model, extra);
}

}  // namespace
