// The skill tome over the character, account and item modules fed by the local test peer on
// 127.0.0.1: what it lists, learning once, refills that keep the selection, and what closes it.
#include "Client/Acct/AcctCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Game/Skill/tests/GmSkDialogTestSupport.h"

namespace gmsktome_test {

using namespace gmskdlg;
using Sent = std::vector<std::vector<u32>>;

constexpr u32 TOME = 700;

// Each test feeds the modules through Deliver, opens the dialog on a record and then reads its
// child frames. To check a request it takes the peer's count of that message code before acting
// and reads what arrived beyond it.
class GmSkTomeDlgTest : public SkDialogTest {
protected:
    void SetUp() override {
        // The item and account modules beside the character module.
        ItemCliRegister();
        clitest::MirrorTablesOnce(ItemCliSendTable, ItemCliRecvTable);
        AcctMsgRegister();
        AcctCliRegisterSlot();
        SkDialogTest::SetUp();
        Deliver({325, OWN, 0});
        // Message 354 carries this text as a bare address, so the string is static and outlives
        // SetUp.
        static const std::u16string name(TextMakeArgs(8u, 7u, u"tome", 0u));
        Deliver({352, TOME, 0x10, 0, 0, 0, 0, 0, 0, 10});
        Deliver({354, TOME, 0, 1, uptr(name.c_str()), 0});
        // A fatal failure here skips the test body, so no test runs against a tome the item module
        // does not hold.
        ASSERT_TRUE(Read<bool>([] { return ItemCliItemExists(TOME); }));
    }
    void TearDown() override {
        // The base goes down first, while the modules registered before it still exist; they then
        // leave in reverse order.
        SkDialogTest::TearDown();
        AcctMsgUnregister();
        ItemCliUnregister();
    }
    void Unlock(u32 skill) { Deliver({29, skill, 0}); }
    void Professions(u32 agent, u32 primary, u32 secondary) { Deliver({184, agent, primary, secondary, 0}); }
    u32 OpenTome(u32 item, u32 profession, u32 elite) {
        const GmSkTomeRecord r = {item, profession, elite};
        // The record is a local, gone once this returns, so its address is good only while Open
        // runs.
        return Open(GmSkTomeProc, &r, u"SkillTome");
    }
    u32 List(u32 f) { return Child(f, GM_SKTOME_LIST); }
    // Skills of a profession, elite or not.
    static u32 Of(u32 profession, bool elite, u32 after = 0) {
        // Bit 0x4 of the flags marks an elite skill. Passing the previous id as after, as in Of(2,
        // false, a), is how the tests get distinct skills.
        return charpeer::FindSkill(
            [&](const ConstSkill& s) { return s.profession == profession && ((s.flags & 0x4) != 0) == elite; }, after);
    }
};

TEST_F(GmSkTomeDlgTest, ListsTheUnlockedSkillsOfItsProfessionAndKindWithKnownOnesDimmedAndTagged) {
    const u32 a = Of(2, false), b = Of(2, false, a), elite = Of(2, true), other = Of(3, false), locked = Of(2, false, b);
    for (u32 s : {a, b, elite, other}) Unlock(s);
    Learn(b);
    const u32 f = OpenTome(TOME, 2, 0);
    // FlagsOf gives 0 for a listed skill still to be learned, 3 for a listed known one and -1 for
    // one not in the list.
    EXPECT_EQ(FlagsOf(List(f), a), 0);
    EXPECT_EQ(FlagsOf(List(f), b), 3);
    // Each is missing for its own reason: the wrong kind, profession 3 instead of 2, and never
    // unlocked.
    for (u32 s : {elite, other, locked}) EXPECT_EQ(FlagsOf(List(f), s), -1) << s;
    const u32 e = OpenTome(TOME, 2, 1);
    EXPECT_EQ(FlagsOf(List(e), elite), 0);
    EXPECT_EQ(FlagsOf(List(e), a), -1);
    // A known skill keeps learn disabled; an unknown one enables it.
    Select(List(f), b);
    EXPECT_FALSE(Enabled(f, GM_SKTOME_LEARN));
    const u32 before = server.CountOf(112);
    // The notification is sent by hand although the button is disabled, so it must neither close
    // the window nor send message 112.
    Notify(f, GM_SKTOME_LEARN, FRAME_NOTIFY_ACTIVATED);
    EXPECT_TRUE(Alive(f));
    EXPECT_TRUE(SentSince(112, before, 2).empty());
    Select(List(f), a);
    EXPECT_TRUE(Enabled(f, GM_SKTOME_LEARN));
}

TEST_F(GmSkTomeDlgTest, LearnSendsTheItemAndSkillOnceAndTheWindowIsGone) {
    const u32 a = Of(4, false);
    Unlock(a);
    const u32 f = OpenTome(TOME, 4, 0);
    Select(List(f), a);
    const u32 before = server.CountOf(112);
    Notify(f, GM_SKTOME_LEARN, FRAME_NOTIFY_ACTIVATED);
    EXPECT_FALSE(Alive(f));
    // Comparing the whole list proves the order of the fields, item before skill, and that just
    // one request went out.
    EXPECT_EQ(SentSince(112, before, 2), (Sent{{TOME, a}}));
}

TEST_F(GmSkTomeDlgTest, ARefillKeepsTheSelection) {
    // The third skill stays locked until the window is open, so that unlocking it changes a list
    // which already has a selection.
    const u32 a = Of(5, false), b = Of(5, false, a), c = Of(5, false, b);
    Unlock(a);
    Unlock(b);
    const u32 f = OpenTome(TOME, 5, 0);
    Select(List(f), b);
    Unlock(c);  // a refill
    EXPECT_EQ(FlagsOf(List(f), c), 0);
    EXPECT_EQ(Selection(List(f)).skill, b);
    EXPECT_TRUE(Enabled(f, GM_SKTOME_LEARN));
    // The selected skill learned elsewhere: still selected, now known, learn disabled.
    Learn(b);
    EXPECT_EQ(Selection(List(f)).skill, b);
    EXPECT_EQ(FlagsOf(List(f), b), 3);
    EXPECT_FALSE(Enabled(f, GM_SKTOME_LEARN));
}

TEST_F(GmSkTomeDlgTest, AProfessionChangeThatDropsTheTomesProfessionClosesIt) {
    const u32 f = OpenTome(TOME, 6, 0);
    // A tome of profession 6 stays open while 6 is either the primary or the secondary, so both
    // places are tried before a pair without it.
    Professions(OWN, 6, 1);
    EXPECT_TRUE(Alive(f));
    Professions(OWN, 2, 6);
    EXPECT_TRUE(Alive(f));
    Professions(77, 1, 2);  // not the controlled character
    EXPECT_TRUE(Alive(f));
    Professions(OWN, 1, 2);
    EXPECT_FALSE(Alive(f));
}

TEST_F(GmSkTomeDlgTest, TheTomeItemGoingClosesItAndAnotherItemDoesNot) {
    const u32 f = OpenTome(TOME, 1, 0);
    InTask([] {
        // The second word names the item. A neighbouring id shows that the dialog compares it and
        // does not close on just any removal.
        const u32 other[4] = {OWN, TOME + 1, 0, 0};
        FrameBroadcast(ITEM_UI_ITEM_REMOVED, reinterpret_cast<uptr>(other), 0);
    });
    EXPECT_TRUE(Alive(f));
    InTask([] {
        const u32 gone[4] = {OWN, TOME, 0, 0};
        FrameBroadcast(ITEM_UI_ITEM_REMOVED, reinterpret_cast<uptr>(gone), 0);
    });
    EXPECT_FALSE(Alive(f));
}

TEST_F(GmSkTomeDlgTest, ARecordItCannotServeClosesTheWindowWithoutChildren) {
    // The first two professions are out of range; the last record has a usable profession but item
    // 0.
    const GmSkTomeRecord bad[] = {{TOME, 11, 0}, {TOME, 0xFFFFFFFFu, 1}, {0, 2, 0}};
    for (const GmSkTomeRecord& r : bad) {
        const u32 f = Open(GmSkTomeProc, &r, u"SkillTome");
        // The window may already be gone here or still be waiting to close, so an invalid frame
        // counts as having no list.
        EXPECT_EQ(Read<u32>([f] { return FrameIsValid(f) ? FrameGetChild(f, GM_SKTOME_LIST) : 0; }), 0u);
        RunTask(17);
        EXPECT_FALSE(Alive(f)) << r.profession;
    }
}

TEST_F(GmSkTomeDlgTest, LayoutButtonsBottomRightTextOnTopAndTheListBetween) {
    const u32 f = OpenTome(TOME, 3, 0);
    const auto size = Content(f);
    // A box is x, y, width, height with y growing upwards: y 0 is the bottom edge, and y plus
    // height is the top.
    const auto learn = Box(f, GM_SKTOME_LEARN), close = Box(f, GM_SKTOME_CLOSE);
    const auto list = Box(f, GM_SKTOME_LIST), text = Box(f, GM_SKTOME_TEXT);
    // Close rightmost, learn beside it, each at least 100 wide, both on the bottom edge.
    EXPECT_FLOAT_EQ(close[0] + close[2], size[0]);
    EXPECT_FLOAT_EQ(learn[0] + learn[2], close[0]);
    EXPECT_GE(close[2], GM_SKTOME_BUTTON_WIDTH);
    EXPECT_GE(learn[2], GM_SKTOME_BUTTON_WIDTH);
    EXPECT_FLOAT_EQ(close[1], 0);
    EXPECT_FLOAT_EQ(learn[1], 0);
    // The text across the top, the list across the middle: each gap half a text line.
    const float half = Read<float>([f] { return FrameGetTextHeight(f) / 2; });
    EXPECT_FLOAT_EQ(text[0], 0);
    EXPECT_FLOAT_EQ(text[2], size[0]);
    EXPECT_FLOAT_EQ(text[1] + text[3], size[1]);
    EXPECT_FLOAT_EQ(list[0], 0);
    EXPECT_FLOAT_EQ(list[2], size[0]);
    EXPECT_FLOAT_EQ(list[1] + list[3] + half, text[1]);
    // The two gaps together make one text line, so the list takes the rest: with content 300 high,
    // text 40, buttons 24 and a line of 16, it would be 220.
    EXPECT_FLOAT_EQ(list[1], close[3] + half);
}

}  // namespace gmsktome_test
