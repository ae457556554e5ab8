// Message, question and re-authentication boxes: styles, the answers their parents hear, links in the
// message; and the network wait dialog's delayed showing.
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Os/OsUrl.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiUrlTestSupport.h"

namespace {

// Opens error boxes under the fixture's parent frame, answers them through the dialog inside, and
// compares the codes the parent then hears. A box is an outer frame whose dialog is its child 0,
// and the buttons are children of that dialog. The frame test log is shared state: Heard reads and
// empties it, so a check sees only what came after the previous one. The last two tests drive the
// wait dialog by running time forward instead.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 ERROR_BOX_ID = 17;
// The message dialog's buttons.
constexpr u32 ERROR_DIALOG_CANCEL = 2, ERROR_DIALOG_OK = 5;

class UiErrorBoxTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);  // some links need one
        // This list is a global, so links opened by an earlier test would otherwise still be in
        // the comparison.
        g_uiOpenedUrls.clear();
    }
    u32 Dialog(u32 box) { return FrameGetChild(box, 0); }
    void Press(u32 box, u32 button) {
        FrameSendMsg(FrameGetChild(Dialog(box), button), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    // What the parent heard from the box since the last call.
    std::vector<u32> Heard(u32 box) {
        std::vector<u32> codes;
        for (const std::string& line : FrTestLog()) {
            // A line such as "12 6" gives frame 12 and code 6; std::stoul stops at the first
            // non-digit, so text behind the code does no harm.
            const size_t space = line.find(' ');
            const u32 code = static_cast<u32>(std::stoul(line.substr(space + 1)));
            // Not the frame system's own (child created, destroyed).
            if (std::stoul(line.substr(0, space)) == box && code > FRAME_NOTIFY_CLICKED)
                codes.push_back(code);
        }
        // This drops the lines of other frames too, so asking about one box loses what the others
        // reported up to now.
        FrTestLog().clear();
        return codes;
    }
};

TEST_F(UiErrorBoxTest, MessageBoxStyleByCodeAndOkClosesIt) {
    const struct {
        u32 code;
        u32 style;
        bool wide;
    } cases[] = {{5, 160, false}, {227, 2208, true}};
    for (const auto& c : cases) {
        const u32 box = UiErrorShowText(parent, ERROR_BOX_ID, TextMake(1), c.code);
        Step();
        EXPECT_EQ(FrameTestStyle(box, 0xFFFF), c.style);
        ASSERT_NE(Dialog(box), 0u);
        EXPECT_EQ(FrameTestStyle(Dialog(box), DLG_MSG_STYLE_WIDE) != 0, c.wide);
        EXPECT_EQ(FrameGetChild(Dialog(box), ERROR_DIALOG_CANCEL), 0u);  // OK only
        Press(box, ERROR_DIALOG_OK);
        // The box is already gone here, but its number still picks out its lines, because Heard
        // only compares it.
        EXPECT_EQ(Heard(box), std::vector<u32>{6});
        EXPECT_FALSE(FrameIsValid(box));
    }
}

TEST_F(UiErrorBoxTest, BoxFlagsChooseTheDialogsIconAndWidth) {
    // The flag adds 0x400 to the box and takes 0x20000 from the dialog; wide adds 0x800 and
    // 0x100000. The mask 0x1FF000 leaves the dialog's lower bits out of the comparison.
    const struct {
        bool flag, wide;
        u32 box, dialog;
    } cases[] = {
        {false, false, 0xA0, 0x62000},
        {true, false, 0x4A0, 0x42000},  // no icon
        {true, true, 0xCA0, 0x142000},
    };
    for (const auto& c : cases) {
        const u32 box = UiErrorMsgBoxCreate(parent, ERROR_BOX_ID, TextMake(1), c.flag, c.wide);
        Step();
        EXPECT_EQ(FrameTestStyle(box, 0xFFFF), c.box);
        EXPECT_EQ(FrameTestStyle(Dialog(box), 0x1FF000), c.dialog);
        FrameDestroy(box);
    }
    // A code's box fills its parent; its text carries the code.
    const u32 box = UiErrorShowCode(parent, ERROR_BOX_ID, 29, u"Ann");
    Step();
    EXPECT_EQ(FrameTestStyle(box, 0xFFFF), 128u);
    Press(box, ERROR_DIALOG_OK);
    EXPECT_EQ(Heard(box), std::vector<u32>{6});
}

TEST_F(UiErrorBoxTest, QuestionBoxTurnsItsAnswersRound) {
    for (const u32 button : {ERROR_DIALOG_OK, ERROR_DIALOG_CANCEL}) {
        const u32 box = UiErrorShowText(parent, ERROR_BOX_ID, TextMake(1), 104);
        Step();
        Press(box, button);
        // The reverse of the message box, where OK is heard as 6.
        EXPECT_EQ(Heard(box), std::vector<u32>{button == ERROR_DIALOG_OK ? 7u : 6u});
        EXPECT_FALSE(FrameIsValid(box));
    }
}

TEST_F(UiErrorBoxTest, ReauthenticationBoxTurnsItsDialogsAnswersRound) {
    for (const u32 answer : {6u, 7u}) {
        const u32 box = UiErrorShowCodeOnly(parent, ERROR_BOX_ID, 14);
        Step();
        ASSERT_NE(Dialog(box), 0u);
        EXPECT_EQ(FrameTestStyle(Dialog(box), 0xFF), 48u);
        // No Step follows, so the box must pass the turned answer on and be gone before this call
        // returns.
        FrameNotifyParent(Dialog(box), answer, 0, 0);
        EXPECT_EQ(Heard(box), std::vector<u32>{answer == 6 ? 7u : 6u});
        EXPECT_FALSE(FrameIsValid(box));
    }
}

TEST_F(UiErrorBoxTest, LinksInTheMessageOpenTheirWebLinks) {
    FrameCreate(parent, 0, 99, UiTestOpenWatchProc, 0, nullptr);
    const u32 box = UiErrorShowCodeOnly(parent, ERROR_BOX_ID, 5);
    Step();
    const u32 links[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};
    std::vector<std::string> want;
    // Link n opens links[n - 1], so 1 gives 17 and 9 gives 12. Numbers 0 and 10 lie just outside
    // and must add nothing to the list.
    for (u32 n = 0; n <= 10; ++n) {
        FrameNotifyParent(Dialog(box), DLG_MSG_NOTIFY_LINK, n, 0);
        if (n < 1 || n > 9) continue;
        char address[OS_URL_OPEN_SIZE];
        OsUrlFormat(links[n - 1], sizeof address, address);
        want.emplace_back(address);
    }
    EXPECT_EQ(g_uiOpenedUrls, want);
    EXPECT_TRUE(FrameIsValid(box));  // a link leaves the box open
    EXPECT_TRUE(Heard(box).empty());
}

TEST_F(UiErrorBoxTest, NetCancelShowsAtThreeSeconds) {
    const u32 wait = FrameCreate(parent, 0, 13, DlgNetCancel, 0, nullptr);
    const float pos[2] = {100, 100}, size[2] = {400, 200};
    FrameSetRect(wait, pos, size);
    Step();
    EXPECT_FALSE(FrameIsShown(wait));
    Run(2900);
    EXPECT_FALSE(FrameIsShown(wait));
    // 2900 and 150 make 3050, just past the three seconds.
    Run(150);
    Step();
    EXPECT_TRUE(FrameIsShown(wait));
    // Its button reports 7 and leaves it to its creator.
    FrameSendMsg(FrameGetChild(wait, ERROR_DIALOG_CANCEL), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_EQ(Heard(wait), std::vector<u32>{7});
    EXPECT_TRUE(FrameIsValid(wait));
    FrameDestroy(wait);
}

TEST_F(UiErrorBoxTest, NetCancelDestroyedBeforeThreeSecondsNeverShows) {
    const u32 wait = FrameCreate(parent, 0, 13, DlgNetCancel, 0, nullptr);
    Run(2900);
    Step();
    EXPECT_FALSE(FrameIsShown(wait));
    FrameDestroy(wait);
    // The total reaches 3900, so a showing still pending for the destroyed frame would come due
    // here.
    Run(1000);
    Step();
}

}  // namespace
