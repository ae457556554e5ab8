// The tournament window over the mission module fed by the local test peer's game server on
// 127.0.0.1: which page opening shows, the page requests (message 154) read at the peer, and the
// answers to "is a tournament window open".
#include <gtest/gtest.h>

#include <memory>

#include "Client/tests/MsCliInstanceFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/AtnContext.h"
#include "Game/Info/AtnMain.h"
#include "Os/PrApi.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace {

class AtnWindowPeerTest : public msinst::Fixture {
protected:
    std::map<u32, u32> PayloadWords() override {
        std::map<u32, u32> words = msinst::Fixture::PayloadWords();
        words[ATN_UI_OPEN_CHANGED] = 1;
        return words;
    }
    void SetUp() override {
        msinst::Fixture::SetUp();
        // An empty string file: the window's labels ask for texts that never arrive.
        m_files = std::make_unique<MemFiles>();
        Do([this] {
            TextSetFileSource(&MemFiles::OnRequest, 64);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            PrSetServices(nullptr);
            PrStartup();
            GmTournamentContextCreate();
        });
    }
    void TearDown() override {
        Close();
        Do([] { GmTournamentContextDestroy(); });
        msinst::Fixture::TearDown();
        m_files.reset();
    }
    // A tournament record (message 372): field n is word n - 1 of the record.
    void Tournament(u32 index, u32 pages, u32 state = 2, u32 rounds = 4, u32 round = 1) {
        std::vector<uptr> s(24, 0);
        s[0] = 372;
        s[1] = index;
        s[3] = 4000;
        s[4] = 100267;
        s[11] = rounds;
        s[13] = round;
        s[15] = pages;
        s[23] = state;
        DeliverSlots(s);
    }
    void Open() {
        Do([this] { m_window = FrameCreate(clitest::g_frame, 0, 0, AtnMainProc, 0, nullptr); });
    }
    void Close() {
        Do([this] {
            if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
            m_window = 0;
        });
    }
    void ShowTournament(u32 id) {
        Request([this, id] { FrameSendMsg(m_window, ATN_MAIN_SHOW_TOURNAMENT, id, 0); });
    }
    u32 Asked() {
        u32 word = 0;
        Do([&] { FrameBroadcast(ATN_UI_OPEN_QUESTION, 0, reinterpret_cast<uptr>(&word)); });
        return word;
    }
    u32 m_window = 0;
    std::unique_ptr<MemFiles> m_files;
};

TEST_F(AtnWindowPeerTest, OpeningChoosesThePageAndAsksForItAtOnce) {
    Tournament(6, 2);
    Deliver({376, 6, 3, 1, uptr(u"Blades")});  // registered on page 3
    Do([] { AtnPageMemorySet(6, 5); });        // beyond the count of 2
    Open();
    ShowTournament(6);
    EXPECT_EQ(Sent(154, 3), (std::vector<std::vector<u32>>{{6, 3, 0}}));
    EXPECT_EQ(Ctx([] { return AtnPageMemoryGet(6); }), 3u);
    // Not registered: page 1; a remembered page equal to the count stays.
    Tournament(7, 4);
    Do([] { AtnPageMemorySet(7, 4); });
    ShowTournament(7);
    Tournament(8, 4);
    ShowTournament(8);
    EXPECT_EQ(Sent(154, 3), (std::vector<std::vector<u32>>{{6, 3, 0}, {7, 4, 0}, {8, 1, 0}}));
}

TEST_F(AtnWindowPeerTest, ThePartyViewAsksAgainFiveSecondsAfterTheLastArrival) {
    Tournament(6, 2);
    Open();
    ShowTournament(6);        // page 1, not yet arrived: state byte 0
    Deliver({380, 6, 1, 9});  // the page arrives with state byte 9 (no parties)
    // The module's clock and the frames' time move together.
    const auto pass = [this](u32 ms) {
        Advance(ms);
        for (u32 t = 0; t < ms; t += 100) RunTask(100);
        Request([] {});
    };
    pass(1000);
    EXPECT_EQ(Sent(154, 3).size(), 1u);
    pass(4500);
    EXPECT_EQ(Sent(154, 3), (std::vector<std::vector<u32>>{{6, 1, 0}, {6, 1, 9}}));
}

TEST_F(AtnWindowPeerTest, ThePagesPartiesFillTheirGroups) {
    const auto party = [this](u32 id, u32 opponent, u32 active, u32 status) {
        std::vector<uptr> s = {379, id, uptr(u"Team"), uptr(u""), 3};
        for (u32 i = 0; i < 12; ++i) s.push_back(i);
        s.push_back(opponent);
        s.push_back(0);
        s.push_back(active);
        s.push_back(status);
        DeliverSlots(s);
    };
    Tournament(6, 2, 2, 4, 2);  // running: list state 2
    Open();
    ShowTournament(6);
    party(1, 1, 1, 1);
    party(2, 0, 1, 1);
    party(3, 0xFFFFFFFFu, 0, 1);
    Deliver({380, 6, 1, 9});
    Request([] {});
    // Active parties in group 1 (pairs by default), every party in group 2.
    const auto rows = [this](u32 category) {
        return Ctx([this, category] {
            const u32 list = FrameGetChild(FrameGetChild(m_window, ATN_CHILD_PARTY_VIEW), 6);
            u32 content = 0;
            FrameSendMsg(FrameGetChild(list, ATN_PLIST_CHILD_VIEW), CTL_VIEW_GET_CONTENT, 0,
                         reinterpret_cast<uptr>(&content));
            const u32 group = content ? CtlFrameListGetChild(content, category) : 0;
            if (!group) return 0xFFFFFFFFu;
            u32 n = 0;
            for (u32 child = 0, id = 0;;) {
                CtlFrameListWalk(FrameGetChild(group, 1),
                                 child ? CTL_FRAMELIST_WALK_NEXT : CTL_FRAMELIST_WALK_FIRST, id, &child, &id);
                if (!child) break;
                ++n;
            }
            return n;
        });
    };
    EXPECT_EQ(rows(1), 2u);
    EXPECT_EQ(rows(2), 3u);
    EXPECT_EQ(rows(0), 0xFFFFFFFFu);
    // Folding the active parties is kept in flag preference 0; the next build opens folded.
    const auto group = [this](u32 category) {
        const u32 list = FrameGetChild(FrameGetChild(m_window, ATN_CHILD_PARTY_VIEW), 6);
        u32 content = 0;
        FrameSendMsg(FrameGetChild(list, ATN_PLIST_CHILD_VIEW), CTL_VIEW_GET_CONTENT, 0,
                     reinterpret_cast<uptr>(&content));
        return content ? CtlFrameListGetChild(content, category) : 0u;
    };
    EXPECT_EQ(Ctx([] { return PrGetFlag(ATN_PREF_FOLD_ACTIVE); }), 0);
    Do([&] { FrameNotifyParent(FrameGetChild(group(1), 0), UI_GROUPHEADER_NOTIFY_OPEN, 0, 0); });
    EXPECT_EQ(Ctx([] { return PrGetFlag(ATN_PREF_FOLD_ACTIVE); }), 1);
    EXPECT_EQ(Ctx([] { return PrGetFlag(ATN_PREF_FOLD_ALL); }), 0);
    Request([this] { FrameSendMsg(FrameGetChild(m_window, ATN_CHILD_PARTY_VIEW), ATN_VIEW_REFRESH, 0, 0); });
    EXPECT_FALSE(Ctx([&] { return FrameIsShown(FrameGetChild(group(1), 1)); }));
    EXPECT_TRUE(Ctx([&] { return FrameIsShown(FrameGetChild(group(2), 1)); }));
}

TEST_F(AtnWindowPeerTest, TheListPageAsksForNothing) {
    Tournament(6, 2);
    Open();
    Request([] {});
    Advance(6000);
    for (u32 t = 0; t < 6000; t += 100) RunTask(100);
    Request([] {});
    EXPECT_TRUE(Sent(154, 3).empty());
}

TEST_F(AtnWindowPeerTest, OpenQuestionAndItsBroadcasts) {
    Open();
    EXPECT_EQ(Asked(), 1u);
    Close();
    EXPECT_EQ(Asked(), 0u);
    std::vector<u32> opens;
    for (const clitest::Heard& h : HeardOf(ATN_UI_OPEN_CHANGED))
        opens.push_back(h.words.empty() ? 99 : h.words[0]);
    EXPECT_EQ(opens, (std::vector<u32>{1, 0}));
}

TEST_F(AtnWindowPeerTest, AVanishedTournamentSendsTheViewBack) {
    Tournament(6, 2);
    Open();
    ShowTournament(6);
    Deliver({370});
    Deliver({371});  // a new list without it
    Do([] {});
    // Back was hidden: the view asked to close the window.
    Request([] {});
    EXPECT_FALSE(Ctx([this] { return FrameIsValid(m_window) && !FrameIsClosing(m_window); }));
}

}  // namespace
