// The notice list inside a test frame that plays the hint window: it records the notifications and
// answers whether it is shown. Notices come from the character module fed by the local test peer's game
// server on 127.0.0.1; time, fades and timers are stepped by hand inside one pass of the task.
#include <vector>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Game/Skill/GmNoticeList.h"
#include "Game/Skill/GmSkill.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace gm_notice_list_test {

using Words = std::vector<u32>;
// This count goes both to the text source and to the generated string file, so the two agree on
// how many strings the file holds.
constexpr u32 STRINGS = 64;
const char16_t NOTICE_A[] = {0x109, 0}, NOTICE_B[] = {0x10A, 0};

struct Hint {
    u32 shown = 0;
    Words heard;
};
Hint g_hint;

// Takes only what child 1 sends with a code of 6 or more, the id Make gives the list; other
// messages go to the default handler. The is-shown query is recorded like the rest and answered
// from g_hint.shown, so a test sets that field before the notice that triggers the query.
u32 HintProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == 1 && n->code >= 6) {
            g_hint.heard.push_back(n->code);
            return n->code == GM_NOTICES_NOTIFY_IS_SHOWN ? g_hint.shown : 0u;
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// The defaulted comparison is exact, float for float. That holds here because the tests compare
// the start, target and duration a fade was set up with, not its moving opacity.
struct Fade {
    u32 flags;
    float start, target, seconds;
    bool operator==(const Fade&) const = default;
};

class GmNoticeListTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        // The record is global, because a frame procedure has no fixture to reach, so each test
        // must start it anew.
        g_hint = Hint{};
        SndRecordedCalls().clear();
        m_files = new MemFiles;
        InTask([this] {
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
            FrameSetScreenSize(1280, 1024);
            m_hint = FrameCreate(0, 0, 93, HintProc, 0, nullptr);
        });
    }
    // The hint frame goes first, in the task, and one more task pass follows before the base
    // fixture closes down. m_files is deleted last: the text source registered in SetUp is not
    // withdrawn here, so the files outlive whatever the base teardown still does.
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_hint)) FrameDestroy(m_hint);
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        delete m_files;
    }
    // Child id 1 is the one HintProc listens for. Entries reads m_list, so it needs this call
    // first.
    u32 Make() {
        InTask([this] { m_list = FrameCreate(m_hint, 0, 1, GmNoticeListProc, 0, nullptr); });
        return m_list;
    }
    void Notice(const char16_t* text, u32 flags) { Deliver({186, uptr(text), flags}); }
    void Cleared() { Deliver({187}); }
    // Steps timers before content, so a fade that a timer starts already advances in the same
    // step. The added 0.5 rounds the count: 20.9 / 0.05 gives 418 steps even if the float quotient
    // falls just under it. Call it inside InTask, so that no ordinary pass adds time of its own.
    static void StepNow(float seconds, float dt = 0.05f) {
        const int n = static_cast<int>(seconds / dt + 0.5f);
        for (int i = 0; i < n; ++i) {
            FrTimersAdvance(dt);
            FrContentUpdate(dt);
        }
    }
    static Fade FadeNow(u32 frame) {
        const FrContentPart& c = FrameFromId(frame)->content;
        return Fade{c.fadeFlags, c.fadeStart, c.fadeTarget, c.fadeDuration};
    }
    // Walks the entries in list order: the first call asks for the first entry, and each later one
    // passes the last id to get its successor. An empty list leaves frame at 0, so the loop never
    // runs and the result is empty.
    Words Entries() {
        Words frames;
        InTask([&] {
            const u32 list = FrameGetChild(m_list, GM_NOTICES_LIST);
            u32 frame = 0, id = 0;
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
            while (frame) {
                frames.push_back(frame);
                CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
            }
        });
        return frames;
    }
    // A bullet that was not created and one that exists but is hidden both give false.
    bool BulletShown(u32 entry) {
        return Read<bool>([&] {
            const u32 b = FrameGetChild(entry, GM_NOTICE_ENTRY_BULLET);
            return b && FrameIsVisible(b);
        });
    }

    u32 m_hint = 0, m_list = 0;
    MemFiles* m_files = nullptr;
};

TEST_F(GmNoticeListTest, StartsTransparentAsATopLevelTipAndSaysSoWhenThereIsNothing) {
    const u32 list = Make();
    ASSERT_TRUE(list);
    InTask([&] {
        EXPECT_FLOAT_EQ(FrameGetOpacity(list), 0.0f);
        EXPECT_TRUE(FrameHasHandler(list, UiCtlTipProc));
        EXPECT_TRUE(FrameTestStyle(FrameGetChild(list, GM_NOTICES_LIST), 0x1280));
    });
    EXPECT_EQ(g_hint.heard, Words{GM_NOTICES_NOTIFY_HIDDEN});
}

// Both notices arrive before the list exists, so the entries can only come from what the character
// module kept. Finding some, the new list sends no hidden notification, unlike the empty one
// above.
TEST_F(GmNoticeListTest, TheModulesNoticesFillTheListAtCreation) {
    Notice(NOTICE_A, GM_NOTICE_HEADER);
    Notice(NOTICE_B, 0);
    Make();
    EXPECT_TRUE(g_hint.heard.empty());
    const Words entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    InTask([&] {
        // The header has no bullet.
        EXPECT_EQ(FrameGetChild(entries[0], GM_NOTICE_ENTRY_BULLET), 0u);
        EXPECT_TRUE(FrameGetChild(entries[1], GM_NOTICE_ENTRY_BULLET));
    });
}

TEST_F(GmNoticeListTest, ANoticeWhileHiddenAsksToBeShownAndSoundsOnceWhenShown) {
    const u32 list = Make();
    // Creating the empty list has already reported it hidden; that is dropped so that only the
    // notice's own messages are compared.
    g_hint.heard.clear();
    Notice(NOTICE_A, 0);
    EXPECT_EQ(g_hint.heard, (Words{GM_NOTICES_NOTIFY_IS_SHOWN, GM_NOTICES_NOTIFY_WANT_SHOW}));
    EXPECT_EQ(SndRecordedCalls("SndPlay").size(), 0u);
    g_hint.shown = 1;
    // The test has to send the show message itself, since HintProc only records the wish to be
    // shown. The sound waits for this moment and not for the notice's arrival.
    InTask([&] { FrameSendMsg(list, GM_NOTICES_SHOW, 0, 0); });
    const auto plays = SndRecordedCalls("SndPlay");
    ASSERT_EQ(plays.size(), 1u);
    char16_t name[32];
    FileIdToName(GM_NOTICES_SOUND, name);
    EXPECT_EQ(plays[0].file, std::u16string(name));
    // Shown: the next notice shows again at once, without a sound.
    g_hint.heard.clear();
    Notice(NOTICE_B, 0);
    EXPECT_EQ(g_hint.heard, Words{GM_NOTICES_NOTIFY_IS_SHOWN});
    EXPECT_EQ(SndRecordedCalls("SndPlay").size(), 1u);
    EXPECT_EQ(Read<u32>([&] { return GmNoticeListFlagsOf(list); }), 0u);
}

TEST_F(GmNoticeListTest, ASingleNoticeHasNoBulletAndASecondShowsTheFirstOnes) {
    Make();
    g_hint.shown = 1;
    Notice(NOTICE_A, 0);
    Words entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(BulletShown(entries[0]));
    Notice(NOTICE_B, 0);
    entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(BulletShown(entries[0]));
    EXPECT_TRUE(BulletShown(entries[1]));
    // A notice with flag 2 starts the list afresh.
    Notice(NOTICE_A, GM_NOTICE_FRESH);
    EXPECT_EQ(Entries().size(), 1u);
}

// Clearing starts a fade from 1 to 0 over one second and leaves the entries in place, so the text
// doesn't vanish under the fade. The old entries go only when the next notice comes: two before
// it, one after it, and that one without a bullet again.
TEST_F(GmNoticeListTest, ClearingFadesOutWithSevenAndTheNextNoticeStartsAFreshList) {
    const u32 list = Make();
    g_hint.shown = 1;
    Notice(NOTICE_A, 0);
    Notice(NOTICE_B, 0);
    g_hint.heard.clear();
    Cleared();
    EXPECT_EQ(g_hint.heard, Words{GM_NOTICES_NOTIFY_FADING});
    InTask([&] { EXPECT_EQ(FadeNow(list), (Fade{4, 1, 0, 1})); });
    EXPECT_EQ(Entries().size(), 2u);  // kept while it fades
    Notice(NOTICE_A, 0);
    const Words entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(BulletShown(entries[0]));
}

// Refusing the close keeps the frame alive for later notices. The opacity is 0 within the same
// pass, with no stepping, so this path has no fade and reports hidden instead of fading.
TEST_F(GmNoticeListTest, TheCloseQueryIsRefusedAndHidesAtOnce) {
    const u32 list = Make();
    g_hint.shown = 1;
    Notice(NOTICE_A, 0);
    g_hint.heard.clear();
    InTask([&] {
        EXPECT_FALSE(FrameRequestClose(list));
        EXPECT_TRUE(FrameIsValid(list));
        EXPECT_FLOAT_EQ(FrameGetOpacity(list), 0.0f);
    });
    EXPECT_EQ(g_hint.heard, Words{GM_NOTICES_NOTIFY_HIDDEN});
}

TEST_F(GmNoticeListTest, APressOfTheFirstButtonWithModifierBitZeroHidesAtOnce) {
    const u32 list = Make();
    g_hint.shown = 1;
    Notice(NOTICE_A, 0);
    g_hint.heard.clear();
    // The button is the first field of the message and the modifiers are the last. Button 0
    // without the modifier and button 1 with it must both do nothing; only the two conditions
    // together hide the list.
    const auto press = [&](u32 button, u32 modifiers) {
        const FrameMouseMsg m = {button, 0, 5, 5, 0, 0, modifiers};
        InTask([&] {
            FrameDeliver(&FrameFromId(list)->msg, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
        });
    };
    press(0, 0);
    press(1, 1);
    EXPECT_TRUE(g_hint.heard.empty());
    press(0, 1);
    EXPECT_EQ(g_hint.heard, Words{GM_NOTICES_NOTIFY_HIDDEN});
    EXPECT_FLOAT_EQ(Read<float>([&] { return FrameGetOpacity(list); }), 0.0f);
}

// All steps run in one InTask, so time moves by StepNow alone. At 20.9 s the fade-in record is
// still the latest, at 21.1 s the fade-out has replaced it, at 21.9 s that is still running, and
// at 22.1 s its one second is over and the single notification is sent.
TEST_F(GmNoticeListTest, AfterTwentyOneSecondsItFadesAndThenTellsTheHintWindow) {
    const u32 list = Make();
    g_hint.shown = 1;
    Notice(NOTICE_A, 0);
    g_hint.heard.clear();
    InTask([&] {
        EXPECT_EQ(FadeNow(list), (Fade{4, 0, 1, 1}));
        StepNow(20.9f);
        EXPECT_EQ(FadeNow(list), (Fade{4, 0, 1, 1}));
        StepNow(0.2f);
        EXPECT_EQ(FadeNow(list), (Fade{4, 1, 0, 1}));
        EXPECT_TRUE(g_hint.heard.empty());  // no notification with the timer's fade
        StepNow(0.8f);
        EXPECT_TRUE(g_hint.heard.empty());
        StepNow(0.2f);
        EXPECT_EQ(g_hint.heard, Words{GM_NOTICES_NOTIFY_FADED});
    });
    // The hint window's own fade answers 0.
    InTask([&] { EXPECT_EQ(FrameSendMsg(list, GM_NOTICES_FADE, 0, 0), 0u); });
}

TEST_F(GmNoticeListTest, ItsContentMeasuresAtMostFiveHundredWide) {
    const u32 list = Make();
    InTask([&] {
        // One offered width lies below the maximum and one above it, so both sides of the limit
        // are tried: at 300 the content takes all that the insets leave, at 900 it stops at
        // GM_NOTICES_MAX_WIDTH.
        for (float offered : {300.0f, 900.0f}) {
            float result[2] = {0, 0};
            const float size[2] = {offered, 400};
            FrameCalcSize(result, list, size);
            // The tooltip look's insets come round the content.
            const FrameInsets in = FrameGetInsets(list);
            const float sides = in.left + in.right;
            EXPECT_FLOAT_EQ(result[0] - sides, std::min(offered - sides, GM_NOTICES_MAX_WIDTH)) << offered;
        }
    });
}

}  // namespace gm_notice_list_test
