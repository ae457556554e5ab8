// The PvP/PvE choice and the card steps of creation: chapter, profession and sex.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiPvpPvm.h"
#include "Engine/Frame/FrInternal.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"

namespace {

// Checks the creation steps that are built on card carousels, and the previews drawn on the sex
// cards. A step is created under a host frame that notes its notifications; Choose acts as the
// carousel would, and the tests compare the context, the sent messages and the notes. The preview
// tests also set the graphics device's caps and count render-target commands through a recorder
// hook. Those settings live outside the fixture, so TearDown takes back the hook and the forced
// results.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::vector<std::string> g_crsNotified;  // "code arg"

// Stands where the creation screen would be and notes what a step tells its parent, as "code arg".
// Codes up to FRAME_NOTIFY_CLICKED are left out, so the tests see the steps' own notifications.
u32 CrsHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > FRAME_NOTIFY_CLICKED)
            g_crsNotified.push_back(std::to_string(n->code) + " " + std::to_string(n->arg));
    }
    return FrameDefaultProc(msg, value, out);
}

class CrStepsTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        g_crsNotified.clear();
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 5, CrsHostProc, 0, nullptr);
    }
    // The step is always child 1 of the host, so a test that needs a second one destroys the first
    // and runs Step before calling this again.
    u32 MakeStep(FrameProc proc, CrContext* c) {
        const u32 f = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 1, proc, reinterpret_cast<uptr>(c), nullptr);
        Step();
        return f;
    }
    static UiCardSelectState Cards(u32 step, u32 child = 0) {
        UiCardSelectState s{};
        UiCardSelectGetState(FrameGetChild(step, child), &s);
        return s;
    }
    // Does what a click on a card does: moves the selection, then notifies the step in the
    // carousel's name. An activate of 1 is a double click, which also confirms; 0 merely selects.
    static void Choose(u32 step, u32 index, u32 activate, u32 child = 0) {
        const u32 carousel = FrameGetChild(step, child);
        FrameSendMsg(carousel, CARD_SELECT_SET_SELECTION, index, 0);
        const UiCardSelectNotify n = {activate, index};
        FrameNotifyParent(carousel, CARD_SELECT_NOTIFY_CHOSEN, reinterpret_cast<uptr>(&n), 0);
    }
    void TearDown() override {
        // Hook and forced results belong to the recorder, not to a test, and would carry over into
        // the next one.
        GrRecordSetHook(GR_CMD_RENDER_TARGET, nullptr);
        for (u32 backEnd : {2u, 3u}) GrRecordSetResult(backEnd, GR_CMD_RENDER_TARGET, 0);
        CrFixture::TearDown();
    }
    // Call this before MakeStep: the sex step's state shows right after creation whether it uses
    // targets or plain pictures.
    static void SetCaps(u32 caps) {
        // The test device has no profile until one is chosen.
        if (GrDeviceGetProfile(nullptr) >= GR_DEVICE_PROFILE_COUNT) GrDeviceSelectProfile(nullptr, 2);
        GrDeviceSetSetting(nullptr, GrDeviceGetProfile(nullptr), GR_SETTING_CAPS, caps);
    }
    // Render-target switches while the step draws its previews.
    static u32 TargetSwitchesOfOneDrawing() {
        u32 seen = 0;
        // The hook writes to a local, so it has to be removed before the return. The flush comes
        // while it is still set, so the queued commands are counted.
        GrRecordSetHook(GR_CMD_RENDER_TARGET, [&seen](u32, const u8*) { ++seen; });
        const float dt = 0.016f;
        FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
        GrDeviceFlush(nullptr);
        GrRecordSetHook(GR_CMD_RENDER_TARGET, nullptr);
        return seen;
    }
    u32 host = 0;
};

TEST_F(CrStepsTest, PvpChoiceConfirmsTheSelectedCard) {
    const u32 dialog = FrameCreate(host, 128, UI_PVP_CAROUSEL, UiPvpPvmProc, 0, nullptr);
    Step();
    const u32 carousel = FrameGetChild(dialog, UI_PVP_CAROUSEL);
    ASSERT_NE(carousel, 0u);
    EXPECT_EQ(Cards(dialog, UI_PVP_CAROUSEL).cardCount, 2u);
    EXPECT_EQ(Cards(dialog, UI_PVP_CAROUSEL).visible, 4u);
    EXPECT_EQ(Cards(dialog, UI_PVP_CAROUSEL).selected, 0);
    FrameSendMsg(FrameGetChild(dialog, UI_PVP_NEXT), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    // Code 7 carries the confirmed card's index; code 6, further down, means Back was pressed.
    EXPECT_EQ(g_crsNotified, std::vector<std::string>{"7 0"});
    EXPECT_EQ(Clicks(), 1u);
    Choose(dialog, 1, 1, UI_PVP_CAROUSEL);  // a double click on card 1
    Step();
    EXPECT_EQ(g_crsNotified.back(), "7 1");
    // The double click confirms without a click sound, so the count stays at the one from the Next
    // button.
    EXPECT_EQ(Clicks(), 1u);
    Choose(dialog, 0, 0, UI_PVP_CAROUSEL);  // a single click confirms nothing
    EXPECT_EQ(g_crsNotified.size(), 2u);
    FrameSendMsg(FrameGetChild(dialog, UI_PVP_BACK), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_EQ(g_crsNotified.back(), "6 0");
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_EQ(Clicks(), 2u);
    for (u32 i = 0; i < 10; ++i) Step();
    EXPECT_GT(Cards(dialog, UI_PVP_CAROUSEL).startPhase + Cards(dialog, UI_PVP_CAROUSEL).introTime, 0.0f);
    // Hiding and showing the dialog must rewind the card intro, which the ten steps have moved on.
    FrameShow(dialog, 0);
    FrameShow(dialog, 1);
    EXPECT_EQ(Cards(dialog, UI_PVP_CAROUSEL).startPhase, 0u);
    EXPECT_EQ(Cards(dialog, UI_PVP_CAROUSEL).introTime, 0.0f);
}

TEST_F(CrStepsTest, ChapterCardsStartOnChapterThree) {
    CrContext c;
    Init(&c);
    g_crNow = 5000;
    c.profession = 7;
    const u32 step = MakeStep(CrChapterProc, &c);
    EXPECT_EQ(Cards(step).cardCount, 3u);
    // Card index 2 is chapter 3: the chapter is the index plus 1.
    EXPECT_EQ(Cards(step).selected, 2);
    EXPECT_EQ(c.chapter, 3u);
    EXPECT_EQ(Sent(), ProfessionMessages(c, 3, 1));  // profession 7 is chapter 2's
    CrOnItemRemoved(&c, 0);
    g_crNow += 1000;
    Choose(step, 0, 1);
    Step();
    EXPECT_EQ(c.chapter, 1u);
    EXPECT_EQ(g_crsNotified, std::vector<std::string>{"6 0"});
}

TEST_F(CrStepsTest, ProfessionCardsFollowTheChapterAndSex) {
    CrContext c;
    Init(&c);
    const struct {
        u32 chapter;
        std::vector<u32> cards;
        u32 visible;
    } cases[] = {{3, {1, 2, 3, 4, 5, 6, 9, 10}, 10}, {2, {1, 2, 3, 4, 5, 6, 7, 8}, 10}, {1, {1, 2, 3, 4, 5, 6}, 8}};
    // Chapter 3 leaves out professions 7 and 8, chapter 2 leaves out 9 and 10, and chapter 1 has
    // the first six alone. Eight cards go with a visible count of 10, six cards with 8.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.chapter);
        c.chapter = k.chapter;
        const u32 step = MakeStep(CrProfessionProc, &c);
        u32 list[16];
        const u32 n = CrProfessionCards(step, list, 16);
        EXPECT_EQ(std::vector<u32>(list, list + n), k.cards);
        EXPECT_EQ(Cards(step).visible, k.visible);
        EXPECT_EQ(Cards(step).selected, 0);
        // Moves the selection away from 0, so that the 0 after the change of sex can only come
        // from the rebuild.
        FrameSendMsg(FrameGetChild(step, 0), CARD_SELECT_SET_SELECTION, 3, 0);
        CrSetSex(&c, 1 - c.sex);  // rebuilt with profession 1's card chosen
        EXPECT_EQ(Cards(step).selected, 0);
        FrameDestroy(step);
        Step();
    }
}

TEST_F(CrStepsTest, ProfessionCardRequestsItsProfession) {
    CrContext c;
    Init(&c);
    c.chapter = 3;
    g_crNow = 9000;
    const u32 step = MakeStep(CrProfessionProc, &c);
    // The index counts cards, not professions: in chapter 3's list {1, 2, 3, 4, 5, 6, 9, 10},
    // index 6 is profession 9.
    Choose(step, 6, 0);
    EXPECT_EQ(Sent(), ProfessionMessages(c, 3, 9));
    EXPECT_TRUE(g_crsNotified.empty());
    // The request for 9 is still unanswered, so 10 is stored as pending instead of sent, while the
    // host is notified at once.
    Choose(step, 7, 1);  // busy: kept
    EXPECT_EQ(c.pendingProfession, 10u);
    EXPECT_EQ(g_crsNotified, std::vector<std::string>{"6 0"});
}

TEST_F(CrStepsTest, ProfessionNameLabelShowsForSomeLanguages) {
    CrContext c;
    Init(&c);
    c.chapter = 3;
    const u32 step = MakeStep(CrProfessionProc, &c);
    const u32 label = FrameGetChild(step, 2);
    ASSERT_NE(label, 0u);
    for (i32 language = 0; language < 12; ++language) {
        const FrameFontSetChanged m = {language, 0};
        FrameBroadcastDeliver(FRAME_MSG_FONT_SET_CHANGED, reinterpret_cast<uptr>(&m), 0);
        // The label frame and CrProfessionShowsName must agree for each language number, so a
        // change to the set has to reach both.
        const bool shown = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(FrameIsVisible(label), shown) << language;
        EXPECT_EQ(CrProfessionShowsName(language), shown);
    }
}

TEST_F(CrStepsTest, SexCardsChooseTheSexAndShowPicturesWithoutTargets) {
    CrContext c;
    Init(&c);
    c.chapter = 2;
    c.group = 1;
    const u32 sex = c.sex;
    const u32 step = MakeStep(CrSexProc, &c);
    EXPECT_EQ(Cards(step).cardCount, 2u);
    EXPECT_EQ(Cards(step).selected, i32(sex));
    CrSexState state;
    ASSERT_TRUE(CrSexGetState(step, &state));
    // The expectation follows the device this test happens to run on: this caps bit decides
    // whether previews are rendered or plain pictures shown.
    const bool caps = (GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & 0x10000) != 0;
    EXPECT_EQ(state.renders, caps);
    if (!caps) {
        EXPECT_EQ(state.targets[0], nullptr);
        EXPECT_EQ(state.targetMaterials[1], nullptr);
    }
    Watch({CR_MSG_SEX_CHANGED});
    // The card index is the sex value itself, so 1 - sex is the other card.
    Choose(step, 1 - sex, 1);
    EXPECT_EQ(c.sex, 1 - sex);
    EXPECT_EQ(g_uiPanelsHeard.size(), 1u);
    EXPECT_EQ(g_crsNotified, std::vector<std::string>{"6 0"});
    FrameDestroy(step);
    Step();
}

TEST_F(CrStepsTest, SexPreviewsDrawOnlyWithRenderTargets) {
    CrContext c;
    Init(&c);
    c.chapter = 3;
    c.group = 2;
    SetCaps(0);
    u32 step = MakeStep(CrSexProc, &c);
    CrSexState state;
    ASSERT_TRUE(CrSexGetState(step, &state));
    EXPECT_FALSE(state.renders);
    EXPECT_EQ(state.targets[0], nullptr);
    EXPECT_NE(state.pictureMaterials[0], nullptr);
    EXPECT_EQ(TargetSwitchesOfOneDrawing(), 0u);
    FrameDestroy(step);
    Step();

    SetCaps(0x10000);
    step = MakeStep(CrSexProc, &c);
    ASSERT_TRUE(CrSexGetState(step, &state));
    EXPECT_TRUE(state.renders);
    ASSERT_NE(state.targets[0], nullptr);
    ASSERT_NE(state.targetMaterials[1], nullptr);
    EXPECT_GE(TargetSwitchesOfOneDrawing(), 4u);  // each sex: its target, then the default again
    // A device reset: both targets made again.
    const CrSexState before = state;
    GrDeviceReset(nullptr);
    // The targets are looked at after one more drawing, not straight after the reset.
    TargetSwitchesOfOneDrawing();
    ASSERT_TRUE(CrSexGetState(step, &state));
    EXPECT_NE(state.resetCount, before.resetCount);
    EXPECT_NE(state.targets[0], nullptr);
    FrameDestroy(step);
    Step();
}

TEST_F(CrStepsTest, RefusedRenderTargetKeepsThePictures) {
    CrContext c;
    Init(&c);
    c.chapter = 3;
    c.group = 2;
    SetCaps(0x10000);
    for (u32 backEnd : {2u, 3u}) GrRecordSetResult(backEnd, GR_CMD_RENDER_TARGET, 1);
    const u32 step = MakeStep(CrSexProc, &c);
    // The refusal covers the step's creation alone. With commands accepted again, the zero
    // switches below must come from the missing targets and not from a refused command.
    for (u32 backEnd : {2u, 3u}) GrRecordSetResult(backEnd, GR_CMD_RENDER_TARGET, 0);
    CrSexState state;
    ASSERT_TRUE(CrSexGetState(step, &state));
    EXPECT_EQ(state.targets[0], nullptr);
    EXPECT_EQ(state.targetMaterials[0], nullptr);
    EXPECT_EQ(TargetSwitchesOfOneDrawing(), 0u);
    FrameDestroy(step);
    Step();
}

TEST_F(CrStepsTest, SexPreviewCameraLooksDownAtTheStandingPoint) {
    struct Case {
        bool found;
        float p[3];
    };
    // A standing point at the origin and no point at all must give the same camera, since null
    // counts as the origin. For {10, -20, 3} the eye is {10, 47.06707, 4.401402} and the target
    // {10, -20, 3.700701}.
    for (const Case& k : {Case{true, {10, -20, 3}}, Case{true, {0, 0, 0}}, Case{false, {0, 0, 0}}}) {
        CrSexCamera cam{};
        CrSexPreviewCamera(k.found ? k.p : nullptr, &cam);
        const float want[3][3] = {{k.p[0], k.p[1] + 67.06707f, k.p[2] + 1.401402f},
                                  {k.p[0], k.p[1], k.p[2] + 0.700701f},
                                  {0, 0, -1}};
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(cam.eye[i], want[0][i]) << i;
            EXPECT_EQ(cam.target[i], want[1][i]) << i;
            EXPECT_EQ(cam.up[i], want[2][i]) << i;
        }
        EXPECT_EQ(cam.fieldOfView, 0.312607f);
        EXPECT_EQ(cam.farPlane, 1000.0f);
        EXPECT_EQ(cam.aspect, 0.5f);  // the 256 x 512 target
    }
    // The drawing uses it: without a standing point (no model files here) the view is the origin's.
    GrTransSave(GR_TRANS_VIEW);
    // The expected matrix is built on the real view stack and copied out by value, because the
    // restore takes the stack back to where it was.
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, Vec3{0, 67.06707f, 1.401402f}, Vec3{0, 0, 0.700701f}, Vec3{0, 0, -1});
    const GrMatrixRecord want = GrTransTop(GR_TRANS_VIEW);
    GrTransRestore(GR_TRANS_VIEW, 1);
    CrContext c;
    Init(&c);
    c.chapter = 3;
    c.group = 2;
    SetCaps(0x10000);
    const u32 step = MakeStep(CrSexProc, &c);
    static u32 s_seen, s_matched;
    static GrMatrixRecord s_want;
    s_seen = s_matched = 0;
    s_want = want;
    // Runs at each target switch and compares the view matrix then on top with the expected one,
    // its 12 values to within 1e-5. Adding the bool counts the matches.
    GrRecordSetHook(GR_CMD_RENDER_TARGET, [](u32, const u8*) {
        ++s_seen;
        const GrMatrixRecord& top = GrTransTop(GR_TRANS_VIEW);
        bool same = true;
        for (u32 i = 0; i < 12; ++i) same = same && std::fabs(top.m[i] - s_want.m[i]) < 1e-5f;
        s_matched += same;
    });
    const float dt = 0.016f;
    FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
    GrDeviceFlush(nullptr);
    GrRecordSetHook(GR_CMD_RENDER_TARGET, nullptr);
    // Two sexes with two switches each make four; a match is needed just for the two that select a
    // preview target, not for the return to the default.
    EXPECT_GE(s_seen, 4u);
    EXPECT_GE(s_matched, 2u);  // each sex's target made current under that view
    FrameDestroy(step);
    Step();
}

}  // namespace
