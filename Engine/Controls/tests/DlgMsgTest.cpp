// The message dialog: button sets by style and their keys, answers and closing, the check box, the
// wanted size, a followed link, the shared icon list and misuse.
#include <functional>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Text/TextApi.h"

namespace {

// Drives the message dialog through its child frames, by key, by button message or by a
// notification sent in a child's name, and reads the answers it reports to the parent from the
// log. In these tests an answer's code is the child's id plus 5: button 5 gives 10, button 2 gives
// 7 and the check box 3 gives 8. An answer normally destroys the dialog, so a test that needs
// another answer creates a new dialog or uses the stay-open style. Work that needs the UI task
// goes through InTask, which shares g_taskWork with its handler.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Work that needs the UI task current, done on the next time step.
std::function<void()> g_taskWork;
// Runs the pending work once and clears it afterwards. The empty function is also the sign InTask
// waits for.
u32 TaskWorkProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_TIME_STEP && g_taskWork) {
        g_taskWork();
        g_taskWork = nullptr;
    }
    return FrameDefaultProc(msg, value, out);
}

class DlgMsgTest : public CtlFixture {
protected:
    // Returns after the work has run, so a lambda may capture the caller's locals by reference.
    // The temporary frame has to subscribe to time steps, and the loop stops as soon as the work
    // is done or after ten steps.
    void InTask(std::function<void()> work) {
        g_taskWork = std::move(work);
        const u32 f = FrameCreate(parent, 0, 0, TaskWorkProc, 0, nullptr);
        FrameSubscribe(f, FRAME_MSG_TIME_STEP);
        for (int i = 0; i < 10 && g_taskWork; ++i) Step();
        ASSERT_FALSE(g_taskWork);
        FrameDestroy(f);
    }
    // Empties the log after the first Step, so the notes a test reads later come from its own
    // actions.
    u32 Dialog(u32 style) {
        const u32 d = Make(DlgMsgProc, reinterpret_cast<uptr>(TextMake(2)), style, 100, 100, 500, 300);
        Step();
        Notes();
        return d;
    }
    // A coded string showing the markup as it is.
    static const char16_t* Markup(const std::u16string& text) {
        // The argument list has no count and is closed by TEXT_ARG_END.
        return TextMakeArgs(5u, TEXT_ARG_STR1, text.c_str(), TEXT_ARG_END);
    }
    // The buttons' child ids from left to right.
    static std::vector<u32> Row(u32 d) {
        std::vector<std::pair<float, u32>> xs;
        // Buttons the style did not create give 0 and are skipped. Id 3 is left out because it is
        // the check box, which is not an answer button.
        for (u32 id : {2u, 4u, 5u, 6u})
            if (const u32 b = FrameGetChild(d, id)) {
                float pos[2];
                FrameGetGeometry(b, pos, nullptr, nullptr, nullptr);
                xs.push_back({pos[0], id});
            }
        // Pairs sort by their first member, the left edge, so the ids come out in screen order
        // whatever order they were looked up in.
        std::sort(xs.begin(), xs.end());
        std::vector<u32> ids;
        for (const auto& x : xs) ids.push_back(x.second);
        return ids;
    }
};
using DlgMsgDeathTest = DlgMsgTest;

TEST_F(DlgMsgTest, ButtonSetsByStyleWithTheirKeys) {
    // Escape takes the cancel button when there is one, else the remaining negative answer: 9 with
    // yes and no alone, 7 once cancel is added. With a single button both keys give the same
    // answer, and style 0 still gets button 2.
    const struct {
        u32 style;
        std::vector<u32> row;
        u32 enter;   // the answer to Enter
        u32 escape;  // and to Escape
    } cases[] = {
        {DLG_MSG_STYLE_YES_NO, {6, 4}, 11, 9},
        {DLG_MSG_STYLE_YES_NO | DLG_MSG_STYLE_CANCEL, {6, 4, 2}, 11, 7},
        {DLG_MSG_STYLE_OK | DLG_MSG_STYLE_CANCEL, {5, 2}, 10, 7},
        {DLG_MSG_STYLE_OK, {5}, 10, 10},
        {0, {2}, 7, 7},
    };
    for (const auto& c : cases) {
        // The first answer closes the dialog, so each key needs a new one.
        for (u32 key : {KEY_ENTER, KEY_ESCAPE}) {
            const u32 d = Dialog(c.style);
            EXPECT_EQ(Row(d), c.row) << std::hex << c.style;
            Tap(key);
            EXPECT_EQ(Notes(), std::vector<std::string>{Note(d, key == KEY_ENTER ? c.enter : c.escape, 0)})
                << std::hex << c.style << " " << key;
            EXPECT_FALSE(FrameIsValid(d));
        }
    }
}

TEST_F(DlgMsgTest, ButtonsAreAtLeast120WideWithCancelRightmost) {
    const u32 d = Dialog(DLG_MSG_STYLE_OK | DLG_MSG_STYLE_CANCEL);
    float okPos[2], okSize[2], cancelPos[2], cancelSize[2];
    FrameGetGeometry(FrameGetChild(d, 5), okPos, okSize, nullptr, nullptr);
    FrameGetGeometry(FrameGetChild(d, 2), cancelPos, cancelSize, nullptr, nullptr);
    EXPECT_GE(okSize[0], 120);
    EXPECT_GE(cancelSize[0], 120);
    // The row ends flush with the right edge of the dialog, which is 500 wide, and the next check
    // shows that the buttons touch without a gap.
    EXPECT_FLOAT_EQ(cancelPos[0] + cancelSize[0], 500);
    EXPECT_FLOAT_EQ(okPos[0] + okSize[0], cancelPos[0]);
    EXPECT_FLOAT_EQ(okPos[1], 0);
}

TEST_F(DlgMsgTest, StayingOpenReportsEveryAnswer) {
    const u32 d = Dialog(DLG_MSG_STYLE_OK | DLG_MSG_STYLE_STAY_OPEN);
    FrameSendMsg(FrameGetChild(d, 5), CTL_BTN_ACTIVATE, 0, 0);
    // A Step after each activation gives a close the chance to happen before the button is used
    // again.
    Step();
    FrameSendMsg(FrameGetChild(d, 5), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(d, 10, 0), Note(d, 10, 0)}));
    EXPECT_TRUE(FrameIsValid(d));
}

// Destroys the sender while its notification is still being handled, so the dialog's own code
// resumes with its frame already gone. Codes below CTL_NOTIFY_MAIN are let through without
// destroying anything.
u32 DestroyingParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code >= CTL_NOTIFY_MAIN) FrameDestroy(n->frameId);
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(DlgMsgTest, AParentThatDestroysTheDialogIsNotFollowedByASecondDestruction) {
    const u32 d = Dialog(DLG_MSG_STYLE_OK);
    // Pushed once the dialog stands, so notifications from its creation cannot destroy it. The
    // message is still passed on after the destruction, which is why the answer is logged below.
    FramePushHandler(parent, DestroyingParentProc, 0);
    FrameSendMsg(FrameGetChild(d, 5), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(d, 10, 0)});
}

TEST_F(DlgMsgTest, TheCheckBoxReportsBothWaysAndNeverCloses) {
    const u32 d = Dialog(DLG_MSG_STYLE_CHECK);
    const u32 check = FrameGetChild(d, 3);
    ASSERT_NE(check, 0u);
    // Starts at 7 so that the 0 expected next must have been written by the message.
    u32 checked = 7;
    FrameSendMsg(d, CTL_MSGDLG_GET_CHECKED, 0, reinterpret_cast<uptr>(&checked));
    EXPECT_EQ(checked, 0u);
    FrameSendMsg(check, CTL_BTN_ACTIVATE, 0, 0);
    Step();
    FrameSendMsg(check, CTL_BTN_ACTIVATE, 0, 0);
    Step();
    // Each activation flips the box and reports the new state as the argument, first 1 and then 0.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(d, 8, 1), Note(d, 8, 0)}));
    EXPECT_TRUE(FrameIsValid(d));
    // Set without a report.
    FrameSendMsg(d, CTL_MSGDLG_SET_CHECKED, 1, 0);
    Step();
    EXPECT_TRUE(Notes().empty());
    FrameSendMsg(d, CTL_MSGDLG_GET_CHECKED, 0, reinterpret_cast<uptr>(&checked));
    EXPECT_EQ(checked, 1u);
}

TEST_F(DlgMsgTest, AShortMessageWantsTheLeastSizeAndAWideOneWrapsLater) {
    const u32 d = Dialog(0);
    EXPECT_EQ(SizeOf(d), std::make_pair(330.f, 130.f));
    // A long message: taller, and less tall in the wide column.
    std::u16string text;
    // A thousand characters, enough to exceed the least height of 130 in the narrow column.
    for (int i = 0; i < 200; ++i) text += u"word ";
    const u32 narrow = Dialog(0);
    const u32 wide = Dialog(DLG_MSG_STYLE_WIDE);
    for (u32 f : {narrow, wide})
        FrameSendMsg(f, CTL_MSGDLG_SET_TEXT, reinterpret_cast<uptr>(Markup(text)), 0);
    // Several steps let the new text settle before the wanted size is read.
    for (int i = 0; i < 4; ++i) Step();
    EXPECT_GT(SizeOf(narrow).second, 130.f);
    EXPECT_LT(SizeOf(wide).second, SizeOf(narrow).second);
}

TEST_F(DlgMsgTest, AFollowedLinkReportsItsIdAndCloses) {
    const u32 d = Dialog(DLG_MSG_STYLE_OK);
    // Speaks for the message view, child 1, so this test covers the dialog's handling of a link
    // without needing markup.
    FrameNotifyParent(FrameGetChild(d, 1), CTL_NOTIFY_SECOND, 42, 0);
    Step();
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(d, 6, 42)});
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(DlgMsgTest, TheMessageIsMarkupAndItsLinksAnswer) {
    const u32 d = Dialog(DLG_MSG_STYLE_OK);
    FrameSendMsg(d, CTL_MSGDLG_SET_TEXT, reinterpret_cast<uptr>(Markup(u"<c=#FF0000>red</c> <a=42>follow</a>")), 0);
    for (int i = 0; i < 4; ++i) Step();
    const u32 content = CtlViewGetContent(FrameGetChild(d, 1));
    const std::vector<Seen> texts = TextsOf(content);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, u"red");
    EXPECT_EQ(texts[0].color, 0xFFFF0000u);
    // Unlike the test above, this one goes the whole way: the markup creates a link frame inside
    // the view's content, and activating it must bring the same report.
    const u32 link = FrameGetChild(content, 2);
    ASSERT_NE(link, 0u);
    // Drops anything logged while the new text was being set.
    Notes();
    FrameSendMsg(link, CTL_TEXTBTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(d, 6, 42)});
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(DlgMsgTest, TheIconShowsACellOfTheSharedList) {
    HandleRecord* first = FrameImageListCreate(64, 64, 0, 0, 0);
    HandleRecord* second = FrameImageListCreate(32, 32, 0, 0, 0);
    for (u32 i = 0; i < 3; ++i) FrameImageListAllocCell(second);
    // The second list replaces the first. The icon's measure of 32 by 32 below can come only from
    // the second, as the first has cells of 64.
    InTask([&] {
        DlgMsgSetIcons(first);
        DlgMsgSetIcons(second);
    });
    // The test gives up its own handles before any dialog exists, so the shared list must hold on
    // without them.
    HandleClose(first);
    HandleClose(second);
    EXPECT_NE(DlgMsgGetIcons(), nullptr);
    const u32 d = Dialog(DLG_MSG_STYLE_ICON_CELL_2);
    const u32 icon = FrameGetChild(d, 0);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(SizeOf(icon), std::make_pair(32.f, 32.f));
    float size[2];
    FrameGetGeometry(icon, nullptr, size, nullptr, nullptr);
    // The dialog gives the icon a frame 56 wide, which is separate from the 32 the icon itself
    // asks for.
    EXPECT_EQ(size[0], 56);
    EXPECT_EQ(LayerOf(icon, CTL_LAYER_PICTURE).Count(), 1u);
    // Without an icon style there is no icon.
    EXPECT_EQ(FrameGetChild(Dialog(0), 0), 0u);
}

TEST_F(DlgMsgDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    // Style 0 has no check box, so reading or setting its state is a misuse. The null result
    // pointer is caught first, by a check of its own, and a valid pointer then reaches the check
    // for the missing box.
    const u32 d = Dialog(0);
    const struct {
        const char* where;
        void (*run)(u32 dialog);
    } cases[] = {
        {"DlgMsg(720)", [](u32) { DlgMsgSetIcons(nullptr); }},
        {"DlgMsg(211)", [](u32 f) { FrameSendMsg(f, CTL_MSGDLG_GET_CHECKED, 0, 0); }},
        {"DlgMsg(212)",
         [](u32 f) {
             u32 checked = 0;
             FrameSendMsg(f, CTL_MSGDLG_GET_CHECKED, 0, reinterpret_cast<uptr>(&checked));
         }},
        {"DlgMsg(239)", [](u32 f) { FrameSendMsg(f, CTL_MSGDLG_SET_CHECKED, 1, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(d), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
