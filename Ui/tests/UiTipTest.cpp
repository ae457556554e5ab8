// Tooltip windows: the width a text wraps at by style, and a tip object's text kept current by the UI
// messages it names.
#include <algorithm>
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Both kinds of tooltip are built as real frames here: UiTipProc shows a fixed coded text, and
// UiTipObjectProc asks an object made by a factory for its text. The object in these tests is
// ScriptedTip, which takes its answers from the global g_tip and notes there what it was asked. A
// test changes g_tip, broadcasts a message, lets the frames settle and then compares the text
// shown with the number of calls made.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 WATCHED = 0x10000400u;
constexpr u32 IGNORED = 0x10000401u;

// Tips take coded text, not plain characters, so the plain string is wrapped as an argument of a
// coded one.
const char16_t* TipCoded(const std::u16string& text) {
    return TextMakeArgs(5u, TEXT_ARG_STR1, text.c_str(), TEXT_ARG_END);
}

// What the test's tip object is asked and answers.
struct TipScript {
    std::u16string text = u"first";
    u32 refresh = 0;  // OnMessage's answer
    std::vector<u32> seen;
    u32 texts = 0;  // GetText calls
    u32 deleted = 0;
};
// Global because the factory makes the object without any argument from the test, and because the
// count of deletions must still be readable once the object is gone.
TipScript g_tip;

class ScriptedTip final : public UiTipObject {
public:
    ~ScriptedTip() override { ++g_tip.deleted; }
    const char16_t* GetText() override {
        ++g_tip.texts;
        return TipCoded(g_tip.text);
    }
    u32 OnMessage(const FrameMsg* msg, uptr, uptr) override {
        // Noted before the answer is chosen, so the list shows every message that reaches the
        // object, whatever it replies.
        g_tip.seen.push_back(msg->code);
        return msg->code == WATCHED ? g_tip.refresh : 0;
    }
    void GetSubscriptions(Array<u32>* codes) override { codes->Insert(codes->Count(), WATCHED); }
};
// The tip takes over the new object: destroying the tip's frame must delete it, which the refresh
// test checks through the deleted count.
UiTipObject* MakeScripted(const UiTipFactory*) {
    return new ScriptedTip;
}
const UiTipFactory FACTORY = {MakeScripted};

class UiTipTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_tip = {};
    }
    void Settle() {
        for (int i = 0; i < 4; ++i) Step();
    }
    // Reads the text from the tip's first child and drops one closing zero if the array counts it:
    // six units for "first" with its zero give five characters. The count is tested first, as an
    // empty array has no last element to look at.
    static std::u16string Shown(u32 tip) {
        Array<char16_t> text;
        CtlTextMlGetText(FrameGetChild(tip, 0), &text);
        return std::u16string(text.Data(), text.Count() && !text.Data()[text.Count() - 1] ? text.Count() - 1
                                                                                            : text.Count());
    }
};

TEST_F(UiTipTest, LongTextWrapsAtTheStylesWidth) {
    std::u16string words;
    // 120 words of 50 units each make 6000, far wider than the widest limit of 600, so the text
    // has to wrap in every case.
    for (int i = 0; i < 120; ++i) words += u"word ";
    const struct {
        // The limit is 400 by default, 600 for wide and 200 for narrow, and narrow wins when both
        // are set. An offer below the limit wins over it, as 300 does over 600.
        u32 style;
        float offered;
        float limit;
    } cases[] = {
        {0, 1000, 400},
        {UI_TIP_STYLE_WIDE, 1000, 600},
        {UI_TIP_STYLE_NARROW, 1000, 200},
        {UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, 1000, 200},
        {UI_TIP_STYLE_WIDE, 300, 300},  // the offered width is tighter
    };
    for (const auto& c : cases) {
        const UiTipParam param = {TipCoded(words)};
        const u32 tip = Make(UiTipProc, reinterpret_cast<uptr>(&param), c.style, 0, 0, 100, 100);
        Settle();
        const u32 text = FrameGetChild(tip, 0);
        ASSERT_NE(text, 0u);
        EXPECT_TRUE(FrameTestStyle(text, UI_TIP_TEXT_STYLE) == UI_TIP_TEXT_STYLE);
        FrameMeasure m = {c.offered, 1000, nullptr};
        float size[2] = {0, 0};
        // The procedure writes its answer through this pointer, so it must be set before the call.
        m.result = size;
        const FrameMsg msg = {tip, FRAME_MSG_MEASURE, nullptr, c.style, 0, 0};
        // Called directly instead of through the frame system, so that exactly the offered width
        // of the case reaches the measurement.
        UiTipProc(&msg, reinterpret_cast<uptr>(&m), 0);
        // Whole words of five cells: the lines fill the limit to within one word.
        EXPECT_LE(size[0], c.limit) << std::hex << c.style;
        EXPECT_GT(size[0], c.limit - 50) << std::hex << c.style;
        EXPECT_GT(size[1], LINE) << std::hex << c.style;
        FrameDestroy(tip);
    }
}

TEST_F(UiTipTest, FixedTextIsShownAndIgnoresTheMouse) {
    const UiTipParam param = {TipCoded(u"plain tip")};
    const u32 tip = Make(UiTipProc, reinterpret_cast<uptr>(&param), 0, 0, 0, 200, 100);
    Settle();
    EXPECT_EQ(Shown(tip), u"plain tip");
    Move(50, 50);
    EXPECT_EQ(FrameGetMouseOverFrame(), tip);  // the panel, never its text
}

TEST_F(UiTipTest, SubscribedMessageRefreshesOnlyWhenTheObjectAsks) {
    const UiTipObjectParam param = {&FACTORY};
    const u32 tip = Make(UiTipObjectProc, reinterpret_cast<uptr>(&param), 0, 0, 0, 200, 100);
    Settle();
    EXPECT_EQ(Shown(tip), u"first");
    // Several steps have passed, yet the text was fetched only once: it is not asked for again on
    // each step.
    EXPECT_EQ(g_tip.texts, 1u);

    g_tip.text = u"second";
    g_tip.refresh = 0;
    // The object hears the message but answers 0, so its new text is not fetched, and the tip
    // still shows the old one.
    FrameBroadcast(WATCHED, 0, 0);
    Settle();
    EXPECT_EQ(Shown(tip), u"first");
    EXPECT_EQ(g_tip.texts, 1u);

    g_tip.refresh = 1;
    FrameBroadcast(IGNORED, 0, 0);  // not subscribed: never reaches the object
    Settle();
    // The proof lies in this list, because ScriptedTip would answer 0 to IGNORED and leave the
    // text as it was in any case.
    EXPECT_EQ(std::count(g_tip.seen.begin(), g_tip.seen.end(), IGNORED), 0);
    EXPECT_EQ(Shown(tip), u"first");

    // The same message as before, now answered with 1: the text is fetched a second time and
    // shown.
    FrameBroadcast(WATCHED, 0, 0);
    Settle();
    EXPECT_EQ(Shown(tip), u"second");
    EXPECT_EQ(g_tip.texts, 2u);

    FrameDestroy(tip);
    EXPECT_EQ(g_tip.deleted, 1u);
}

TEST_F(UiTipTest, TooltipsAreSkinnedPanels) {
    const UiTipParam param = {TipCoded(u"x")};
    const u32 tip = Make(UiTipProc, reinterpret_cast<uptr>(&param), 0, 0, 0, 200, 100);
    const UiTipObjectParam objectParam = {&FACTORY};
    const u32 object = Make(UiTipObjectProc, reinterpret_cast<uptr>(&objectParam), 0, 0, 0, 200, 100);
    // A bare skinned panel serves as the measure, so the test holds no inset numbers of its own.
    const u32 panel = Make(UiCtlTipProc, 0, 0, 0, 0, 200, 100);
    const FrameInsets want = FrameGetInsets(panel);
    for (u32 f : {tip, object}) {
        const FrameInsets in = FrameGetInsets(f);
        EXPECT_EQ(std::vector<float>({in.left, in.bottom, in.right, in.top}),
                  std::vector<float>({want.left, want.bottom, want.right, want.top}));
    }
    // Without this check, the comparisons above would also pass if no panel had any insets at all.
    EXPECT_NE(want.left, 0.0f);
}

}  // namespace
