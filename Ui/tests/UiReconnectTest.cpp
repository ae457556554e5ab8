// The reconnect dialog: its children, the answers its parent hears, and Yes waiting out the
// countdown with the time left shown.
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 RECONNECT_ID = 9;

// A parent that takes the dialog away on its first answer, as the Game frame does.
u32 g_answers = 0;
// Counts an answer, 6 or 7, and destroys the sender while its notification is still being handled,
// so the dialog is gone by the time its own send returns. Each message, answers included, still
// goes on to the default proc.
u32 TakesItAwayProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == 6 || n->code == 7) {
            ++g_answers;
            FrameDestroy(n->frameId);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

class UiReconnectTest : public CtlFixture {
protected:
    // Zero for in means the fixture's own parent. The parameter block is a local whose address
    // goes in as the create value. The Step comes after the rectangle is set, so callers get a
    // dialog that has been through one frame with its size.
    u32 Create(u32 countdown, u32 in = 0) {
        const UiReconnectParam p = {countdown, TextMake(3)};
        const u32 dialog = FrameCreate(in ? in : parent, 0, RECONNECT_ID, UiReconnectProc,
                                       reinterpret_cast<uptr>(&p), nullptr);
        const float pos[2] = {100, 100}, size[2] = {400, 200};
        FrameSetRect(dialog, pos, size);
        Step();
        return dialog;
    }
    // Delivers the time step by broadcast, so the tests can check its effect straight away without
    // a Step.
    static void TimeStep(float seconds) {
        const float record[2] = {seconds, seconds};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    // Returns the text still in coded form, without trailing zeros, so that it compares equal to a
    // string built by TextMakeArgs.
    static std::u16string Coded(u32 textFrame) {
        Array<char16_t> text;
        CtlTextGetText(textFrame, &text);
        std::u16string s(text.Data(), text.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    // The first argument stays at 00, so this only describes times under a minute.
    static std::u16string Left(const char16_t* seconds) {
        return TextMakeArgs(UI_TEXT_COUNTDOWN, TEXT_ARG_STR1, u"00", TEXT_ARG_STR2, seconds, TEXT_ARG_END);
    }
    // Keeps the notes that start with the dialog's id. The space after the id stops dialog 12 from
    // matching a note of frame 123. Reading Notes also empties it, so each call sees only what
    // came since the last one.
    std::vector<std::string> Answers(u32 dialog) {
        std::vector<std::string> out;
        for (const std::string& note : Notes())
            if (note.rfind(std::to_string(dialog) + " ", 0) == 0) out.push_back(note);
        return out;
    }
};

TEST_F(UiReconnectTest, WithoutTheCountdownYesIsThereAtOnce) {
    const u32 dialog = Create(0);
    EXPECT_EQ(FrameTestStyle(dialog, 0x10), 0x10u);  // its class's style
    const struct {
        u32 id;
        u32 style;
    } children[] = {
        {UI_RECONNECT_ICON, 0},
        {UI_RECONNECT_MESSAGE, 0x8000},
        {UI_RECONNECT_YES, 0x89000},
        {UI_RECONNECT_NO, 0x88800},
    };
    for (const auto& c : children) {
        const u32 child = FrameGetChild(dialog, c.id);
        ASSERT_NE(child, 0u) << c.id;
        // The whole low twenty bits must match, so an extra style bit there fails as well as a
        // missing one.
        EXPECT_EQ(FrameTestStyle(child, 0xFFFFF), c.style) << c.id;
    }
    EXPECT_EQ(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, UI_RECONNECT_YES)));
    HandleRecord* list = nullptr;
    i32 cell = -1;
    CtlImageListGet(FrameGetChild(dialog, UI_RECONNECT_ICON), &list, &cell);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(cell, 1);
    // The list handle is the caller's to close. The check is needed because EXPECT_NE lets the
    // test run on with a null list.
    if (list) HandleClose(list);
    TimeStep(10);  // nothing counts
    EXPECT_EQ(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0u);

    // Yes and No are answers only: the dialog stays until its parent takes it away.
    const struct {
        u32 button;
        u32 answer;
    } answers[] = {{UI_RECONNECT_YES, 6}, {UI_RECONNECT_NO, 7}};
    // Drops the notes made so far, so the first answer is compared on its own.
    Notes();
    for (const auto& a : answers) {
        FrameSendMsg(FrameGetChild(dialog, a.button), CTL_BTN_ACTIVATE, 0, 0);
        Step();
        EXPECT_EQ(Answers(dialog), std::vector<std::string>{Note(dialog, a.answer, 0)}) << a.button;
        EXPECT_TRUE(FrameIsValid(dialog));
    }
    FrameDestroy(dialog);
}

TEST_F(UiReconnectTest, YesWaitsThreeSecondsWithTheTimeLeftShown) {
    const u32 dialog = Create(1);
    const u32 yes = FrameGetChild(dialog, UI_RECONNECT_YES);
    ASSERT_NE(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0u);
    EXPECT_EQ(FrameTestStyle(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0xFFFFF), 0xA000u);
    EXPECT_EQ(Coded(FrameGetChild(dialog, UI_RECONNECT_TIMER)), Left(u"03"));
    EXPECT_FALSE(FrameIsEnabled(yes));
    // The time left is rounded up to whole seconds: after step 3, 2.25 s are left and show 03;
    // after step 4, exactly 2 s show 02; after step 11, 0.25 s still shows 01.
    const char16_t* shown[] = {u"03", u"03", u"03", u"02", u"02", u"02", u"02", u"01", u"01", u"01", u"01"};
    // A quarter is exact in a float, so twelve steps add up to 3 with no rounding error.
    for (u32 step = 1; step <= 11; ++step) {  // steps of a quarter second up to 2.75 s
        TimeStep(0.25f);
        const u32 timer = FrameGetChild(dialog, UI_RECONNECT_TIMER);
        ASSERT_NE(timer, 0u) << step;
        EXPECT_EQ(Coded(timer), Left(shown[step - 1])) << step;
        EXPECT_FALSE(FrameIsEnabled(yes)) << step;
    }
    TimeStep(0.25f);  // 3 s
    EXPECT_EQ(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(yes));
    // A negative step would put time back on a countdown that was still running, and the timer or
    // the disabled Yes would show it.
    TimeStep(-5);  // no longer counting
    EXPECT_EQ(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(yes));
    Step();
    FrameDestroy(dialog);
}

TEST_F(UiReconnectTest, TheParentMayTakeItAwayOnTheAnswer) {
    // The counter is global and outlives a test run, so it starts from zero here.
    g_answers = 0;
    const u32 holder = FrameCreate(parent, 0, 1, TakesItAwayProc, 0, nullptr);
    for (const u32 button : {UI_RECONNECT_YES, UI_RECONNECT_NO}) {
        const u32 dialog = Create(0, holder);
        FrameSendMsg(FrameGetChild(dialog, button), CTL_BTN_ACTIVATE, 0, 0);
        Step();
        EXPECT_FALSE(FrameIsValid(dialog)) << button;
    }
    EXPECT_EQ(g_answers, 2u);
    // Taken away while it counts: the time step no longer reaches it.
    const u32 dialog = Create(1, holder);
    FrameDestroy(dialog);
    // Longer than the whole countdown, so a dialog still listening would have finished it here.
    TimeStep(5);
    Step();
    FrameDestroy(holder);
}

}  // namespace
