// The hide-interface button's wait, countdown and hiding, input bringing the interface back, the hover
// fade hook and the link button.
#include <string>

#include "Os/OsUrl.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"
#include "Ui/tests/UiUrlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Labels set on the button, as coded words.
std::vector<std::u16string> g_labels;
u32 LabelRecorderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_BTN_SET_TEXT) {
        const auto* coded = reinterpret_cast<const char16_t*>(value);
        g_labels.emplace_back(coded, TextGetLength(coded) - 1);
    }
    return FrameDefaultProc(msg, value, out);
}

// Keys reaching a focused frame.
u32 g_keys = 0;
u32 KeyCounterProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_KEY_DOWN) ++g_keys;
    return FrameDefaultProc(msg, value, out);
}

// Texts set on a link button, as coded words.
std::vector<std::u16string> g_texts;
u32 TextRecorderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_TEXTBTN_SET_TEXT) {
        const auto* coded = reinterpret_cast<const char16_t*>(value);
        g_texts.emplace_back(coded, TextGetLength(coded) - 1);
    }
    return FrameDefaultProc(msg, value, out);
}

std::u16string Plain() {
    return TextMake(UI_HIDEUI_TEXT);
}
std::u16string Counting(u32 seconds) {
    // Under a minute: "00" minutes and two second digits.
    const std::u16string secs = {char16_t(u'0' + seconds / 10), char16_t(u'0' + seconds % 10)};
    const char16_t* count =
        TextMakeArgs(UI_TEXT_COUNTDOWN, TEXT_ARG_STR1, u"00", TEXT_ARG_STR2, secs.c_str(), TEXT_ARG_END);
    return TextConcatArgs(TextMake(UI_HIDEUI_TEXT), UI_HIDEUI_COUNT_TEXT, TEXT_ARG_STR1, u" ",
                          TEXT_ARG_CODED1, count, TEXT_ARG_END);
}

class UiCtlHideUiTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The button sets its labels from the UI task: its texts come from the same string file.
        InTask([&] {
            TextSetFileSource(&MemFiles::OnRequest, PER_FILE);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
        });
        FrameShowCursor(1);  // the fixture starts with the cursor hidden
        g_labels.clear();
        g_keys = 0;
        g_uiOpenedUrls.clear();
        button = MakeButton();
    }
    void TearDown() override {
        if (FrameIsValid(button)) Destroy(button);
        FrameShowCursor(0);
        UiPanelsFixture::TearDown();
    }
    u32 MakeButton() {
        u32 b = 0;
        InTask([&] {
            b = FrameCreate(parent, 0, 0, UiCtlHideUiProc, 0, nullptr);
            const float pos[2] = {10, 10}, size[2] = {120, 30};
            FrameSetRect(b, pos, size);
            FramePushHandler(b, LabelRecorderProc, 0);
        });
        return b;
    }
    // Runs the interface for about that many seconds in 16 ms steps.
    void Pass(float seconds) {
        for (float t = 0; t < seconds; t += 0.016f) Step();
    }
    std::u16string Label() const { return g_labels.empty() ? u"<none>" : g_labels.back(); }
    // The input watch belongs to the UI task: the button is driven from inside it.
    void Check(u32 on) {
        InTask([&] { FrameSendMsg(button, CTL_BTN_SET_CHECKED, on, 0); });
    }
    void Activate() {
        InTask([&] { FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0); });
    }
    void Destroy(u32 frame) {
        InTask([&] { FrameDestroy(frame); });
    }
    bool Hidden() const { return !FrameIsInterfaceShown() && !FrameIsCursorShown(); }
    bool Shown() const { return FrameIsInterfaceShown() && FrameIsCursorShown(); }
    u32 button = 0;
};

TEST_F(UiCtlHideUiTest, WaitsASecondThenCountsTenSecondsAndHidesOnce) {
    Check(1);
    EXPECT_TRUE(CtlBtnIsChecked(button));
    Pass(0.8f);
    EXPECT_TRUE(g_labels.empty());
    Pass(0.4f);
    EXPECT_EQ(Label(), Counting(10));
    Pass(1.0f);
    EXPECT_EQ(Label(), Counting(9));
    Pass(9.0f);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(Label(), Plain());
    // Each whole second was shown once, from ten down to one.
    std::vector<std::u16string> expect;
    for (u32 s = 10; s >= 1; --s) expect.push_back(Counting(s));
    expect.push_back(Plain());
    EXPECT_EQ(g_labels, expect);
    Pass(2.0f);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(g_labels.size(), expect.size());
}

TEST_F(UiCtlHideUiTest, InputShowsTheInterfaceAndStartsTheWaitAgain) {
    const u32 focus = Make(KeyCounterProc, 0, 0, 300, 300, 50, 50);
    FrameSetFocus(focus);
    Check(1);
    // A key, a button press and a mouse move in turn.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Pass(11.5f);
        ASSERT_TRUE(Hidden());
        g_labels.clear();
        const u32 keys = g_keys;
        if (kind == 0) Tap(65);
        if (kind == 1) Click(600, 600);
        if (kind == 2) Move(700, 500);
        EXPECT_TRUE(Shown());
        EXPECT_EQ(Label(), Plain());
        if (kind == 0) {
            EXPECT_EQ(g_keys, keys + 1);
        }
        // Mid-countdown input starts over from ten after a fresh one-second wait.
        Pass(2.5f);
        EXPECT_EQ(Label(), Counting(9));
        Tap(66);
        EXPECT_EQ(Label(), Plain());
        Pass(1.1f);
        EXPECT_EQ(Label(), Counting(10));
    }
}

TEST_F(UiCtlHideUiTest, DestroyingTheHiddenButtonRestoresTheCounts) {
    FrameShowInterface(false);  // an outside hide that must survive
    Check(1);
    Pass(11.5f);
    EXPECT_FALSE(FrameIsCursorShown());
    Destroy(button);
    EXPECT_TRUE(FrameIsCursorShown());
    EXPECT_FALSE(FrameIsInterfaceShown());
    FrameShowInterface(true);
    EXPECT_TRUE(FrameIsInterfaceShown());
    // The watch went with it.
    Tap(65);
    EXPECT_TRUE(Shown());
}

TEST_F(UiCtlHideUiTest, ASecondButtonDestroysTheFirst) {
    Check(1);
    const u32 second = MakeButton();
    EXPECT_FALSE(FrameIsValid(button));
    EXPECT_TRUE(FrameIsValid(second));
    button = second;
    Check(1);
    Pass(11.5f);
    EXPECT_TRUE(Hidden());
    Tap(65);
    EXPECT_TRUE(Shown());
}

TEST_F(UiCtlHideUiTest, UncheckingStopsTheWaitAndTheWatch) {
    Check(1);
    Pass(0.5f);
    Check(0);
    g_labels.clear();
    Pass(12.0f);
    EXPECT_TRUE(g_labels.empty());
    EXPECT_TRUE(Shown());
    // Unchecked mid-countdown: the plain label at once, nothing hidden later.
    Check(1);
    Pass(3.0f);
    Check(0);
    EXPECT_EQ(Label(), Plain());
    Pass(12.0f);
    EXPECT_TRUE(Shown());
}

TEST_F(UiCtlHideUiTest, AClickTogglesTheButtonAndStartsIt) {
    Activate();
    EXPECT_TRUE(CtlBtnIsChecked(button));
    Pass(11.5f);
    EXPECT_TRUE(Hidden());
    Activate();
    EXPECT_FALSE(CtlBtnIsChecked(button));
    EXPECT_TRUE(Hidden());  // only input or destruction ends the hidden state
    Tap(65);
    EXPECT_TRUE(Hidden());  // no longer watched
    Destroy(button);
    EXPECT_TRUE(Shown());
}

class UiCtlHoverFadeTest : public CtlFixture {};

TEST_F(UiCtlHoverFadeTest, FadesInWhileTheMouseIsInside) {
    const u32 panel = Make(FrameDefaultProc, 0, 0, 100, 100, 200, 200);
    const u32 inner = Make(FrameDefaultProc, 0, 0, 50, 50, 50, 50, panel);
    const u32 other = Make(FrameDefaultProc, 0, 0, 500, 100, 100, 100);
    (void)inner;
    (void)other;
    FramePushHandler(panel, UiCtlHoverFadeProc, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    Move(120, 120);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
    Move(170, 170);  // into the inner frame: still inside
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
    Move(520, 120);
    Step();
    EXPECT_GT(FrameGetOpacity(panel), 0.7f);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    Move(540, 140);  // between two outside points
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
}

TEST_F(UiCtlHoverFadeTest, ControlMessagesPassToTheFrameBelow) {
    const u32 toggle = Make(CtlBtnProc, 0, CTL_BTN_STYLE_TOGGLE, 100, 100, 40, 20);
    FramePushHandler(toggle, UiCtlHoverFadeProc, 0);
    CtlBtnSetChecked(toggle, 1);
    EXPECT_EQ(CtlBtnIsChecked(toggle), 1u);
    CtlBtnSetChecked(toggle, 0);
    EXPECT_EQ(CtlBtnIsChecked(toggle), 0u);
}

class UiCtlUrlTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);  // news links need one
        g_uiOpenedUrls.clear();
        FrameCreate(parent, 0, 9, UiTestOpenWatchProc, 0, nullptr);
    }
    std::string Click(u32 button) {
        g_uiOpenedUrls.clear();
        FrameSendMsg(button, CTL_TEXTBTN_ACTIVATE, 0, 0);
        return g_uiOpenedUrls.size() == 1 ? g_uiOpenedUrls[0]
                                          : "<" + std::to_string(g_uiOpenedUrls.size()) + ">";
    }
    static std::string Address(u32 link) {
        char a[256];
        OsUrlFormat(link, sizeof a, a);
        return a;
    }
};

TEST_F(UiCtlUrlTest, OpensTheWebLinkOfItsIndex) {
    EXPECT_EQ(UiCtlUrlLink(24).text, 87524u);
    EXPECT_EQ(UiCtlUrlLink(23).text, 87524u);
    const u32 b24 = Make(UiCtlUrlProc, 24, 0, 10, 10, 200, 30);
    EXPECT_EQ(Click(b24), Address(50));
    const u32 b0 = Make(UiCtlUrlProc, 0, 0, 10, 50, 200, 30);
    EXPECT_EQ(Click(b0), Address(26));
    FramePushHandler(b0, TextRecorderProc, 0);
    g_texts.clear();
    FrameSendMsg(b0, CTL_URL_SET_LINK, 3, 0);
    EXPECT_EQ(g_texts, std::vector<std::u16string>{TextMake(16)});
    EXPECT_EQ(Click(b0), Address(29));
    FrameSendMsg(b0, CTL_URL_SET_LINK, 26, 0);
    EXPECT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(Click(b0), Address(29));
    FrameSendMsg(b0, CTL_URL_SET_LINK, 25, 0);
    EXPECT_EQ(Click(b0), Address(51));
}

}  // namespace
