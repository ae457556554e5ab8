// The tournament window over the mission module fed by the local test peer's game server on
// 127.0.0.1: which page opening shows, the page requests (message 154) read at the peer, and the
// answers to "is a tournament window open".
#include <gtest/gtest.h>

#include <memory>

#include "Client/tests/MsCliInstanceFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Engine/Gr/GrBuild.h"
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
    // A party record (message 379) on the page being built.
    void Party(u32 id, u32 opponent, u32 active, u32 status) {
        std::vector<uptr> s = {379, id, uptr(u"Team"), uptr(u""), 3};
        for (u32 i = 0; i < 12; ++i) s.push_back(i);
        s.push_back(opponent);
        s.push_back(0);
        s.push_back(active);
        s.push_back(status);
        DeliverSlots(s);
    }
    // On a screen, so that the frames are laid out and painted.
    void Place() {
        Do([this] {
            FrameSetScreenSize(1280, 1024);
            const float pos[2] = {0, 0}, screen[2] = {1280, 1024}, size[2] = {800, 700};
            FrameSetRect(clitest::g_frame, pos, screen);
            FrameSetRect(m_window, pos, size);
        });
    }
    // The render step's layout and paint, which the headless loop leaves out.
    void LayOutAndPaint() {
        for (u32 i = 0; i < 2; ++i)
            Do([] {
                FrameLayoutPass();
                FrContentUpdate(0.016f);
            });
    }
    u32 View() const { return FrameGetChild(m_window, ATN_CHILD_PARTY_VIEW); }
    u32 PartyListView() const { return FrameGetChild(FrameGetChild(View(), 6), ATN_PLIST_CHILD_VIEW); }
    u32 Group(u32 category) const {
        u32 content = 0;
        FrameSendMsg(PartyListView(), CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&content));
        return content ? CtlFrameListGetChild(content, category) : 0u;
    }
    // The rows of a group in list order.
    std::vector<u32> RowsOf(u32 category) const {
        std::vector<u32> out;
        const u32 group = Group(category);
        if (!group) return out;
        for (u32 child = 0, id = 0;;) {
            CtlFrameListWalk(FrameGetChild(group, 1), child ? CTL_FRAMELIST_WALK_NEXT : CTL_FRAMELIST_WALK_FIRST,
                             id, &child, &id);
            if (!child) break;
            out.push_back(child);
        }
        return out;
    }
    static u32 ModelsOn(u32 frame, u32 layer) {
        Array<HandleRecord*> list(4);
        FrContentAppendLayer(FrameFromId(frame), layer, &list);
        return list.Count();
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

TEST_F(AtnWindowPeerTest, AMatchedPairSharesABandAndTheMarker) {
    Tournament(6, 2, 2, 4, 2);  // running: list state 2
    Do([] {
        PrSetNumber(ATN_PREF_VIEW_MODE, 0);  // matched pairs, the active parties unfolded
        PrSetFlag(ATN_PREF_FOLD_ACTIVE, 0);
    });
    Open();
    Place();
    ShowTournament(6);
    Party(1, 1, 1, 1);
    Party(2, 0, 1, 1);
    Party(3, 0xFFFFFFFFu, 1, 1);
    Deliver({380, 6, 1, 9});
    Request([] {});
    LayOutAndPaint();
    struct Row {
        FrameInsets insets;
        float height;
        u32 band, marker;
        bool operator==(const Row& o) const {
            return insets.left == o.insets.left && insets.bottom == o.insets.bottom &&
                   insets.right == o.insets.right && insets.top == o.insets.top && height == o.height &&
                   band == o.band && marker == o.marker;
        }
    };
    const auto rows = [this](u32 category) {
        return Ctx([this, category] {
            std::vector<Row> out;
            for (u32 f : RowsOf(category)) {
                const FrameRect r = FrameGetFrameRect(f);
                out.push_back({FrameGetInsets(f), r.top - r.bottom, ModelsOn(f, 0), ModelsOn(f, 1)});
            }
            return out;
        });
    };
    // The active parties: the pair (band and marker painted by its first row, insets 11 at the left
    // and 4 at the pair's outer edges, every row 32 high), then the unpaired one plain.
    const std::vector<Row> active = rows(1);
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0], (Row{{11, 0, 0, 4}, 32, 1, 1}));
    EXPECT_EQ(active[1], (Row{{11, 4, 0, 0}, 32, 0, 0}));
    EXPECT_EQ(active[2], (Row{{0, 0, 0, 0}, 32, 0, 0}));
    for (const Row& r : rows(2)) EXPECT_EQ(r, (Row{{0, 0, 0, 0}, 32, 0, 0}));
    // The band is white at alpha 0x40 under the first pair of the list.
    const u32 first = Ctx([this] { return RowsOf(1).at(0); });
    const GrColorMaterialSeen seen = Ctx([first] {
        FrameClearContentLayers(first, 1);
        FrContentRepaint(FrameFromId(first));
        return *GrGetColorMaterialSeenForTest();
    });
    EXPECT_EQ(seen.color, 0x40FFFFFFu);
    EXPECT_EQ(seen.flags, 0x3E0u);
}

TEST_F(AtnWindowPeerTest, TheHeaderTitlesCarryTheirTooltipsOverADivider) {
    Tournament(6, 2, 2, 4, 2);
    Open();
    ShowTournament(6);
    const auto header = [this] { return CtlViewGetAuxFrame(PartyListView()); };
    struct Tip {
        u32 style, anchor, placement;
        std::u16string text;
    };
    const auto tipOf = [&](u32 column) {
        return Ctx([&, column] {
            const u32 f = FrameGetChild(header(), column);
            const FrameTooltip* t = f ? FrameFromId(f)->input.tooltip : nullptr;
            if (!t) return Tip{0, 0, 0, u"none"};
            const auto* p = reinterpret_cast<const UiTipParam*>(t + 1);
            return Tip{t->style, t->anchor, t->placement, p->text ? std::u16string(msinst::Raw(p->text)) : std::u16string()};
        });
    };
    const struct {
        u32 column, text;
    } cases[] = {{0, 61750}, {1, 61752}, {2, 61751}, {3, 61753}, {4, 61755}};
    for (const auto& c : cases) {
        const Tip t = tipOf(c.column);
        EXPECT_EQ(t.style, 1024u) << c.column;
        EXPECT_EQ(t.anchor, 10u) << c.column;
        EXPECT_EQ(t.placement, 3u) << c.column;
        EXPECT_EQ(t.text, Ctx([&] { return std::u16string(msinst::Raw(TextMake(c.text))); })) << c.column;
    }
    // A tournament of kind 1 names its parties otherwise.
    Do([&] { FrameSendMsg(header(), ATN_HEADER_SET_KIND, 1, 0); });
    EXPECT_EQ(tipOf(0).text, Ctx([] { return std::u16string(msinst::Raw(TextMake(61749))); }));
    EXPECT_TRUE(Ctx([&] { return FrameHasHandler(FrameGetChild(header(), 5), UiCtlDividerProc); }));
}

TEST_F(AtnWindowPeerTest, TheModeMenuEntriesDrawTheirIcons) {
    Tournament(6, 2, 2, 4, 2);
    Open();
    Place();
    ShowTournament(6);
    // Opening the menu fills it; each entry's icon is the party view's.
    Do([this] {
        const u32 menu = FrameGetChild(View(), 5);
        u32 button = 0;
        FrameSendMsg(menu, CTL_DROPMENU_GET_BUTTON, 0, reinterpret_cast<uptr>(&button));
        FrameNotifyParent(button, 7, 0, 0);
    });
    Request([] {});
    Do([] { FrameLayoutPass(); });
    const auto icons = Ctx([this] {
        std::vector<std::pair<u32, u32>> out;  // (entry value, icon models)
        const u32 list = FrameGetChild(FrameGetChild(View(), 5), 1);
        CFrame* l = list ? FrameFromId(list) : nullptr;
        for (CFrame* c = l ? FrFirstChild(l) : nullptr; c; c = FrNextChild(l, c)) {
            const u32 child = FrIdOf(c);
            const u32 icon = FrameGetChild(child, 0);
            if (!icon || !FrameHasHandler(icon, AtnMenuIconProc)) continue;
            FrContentRepaint(FrameFromId(icon));
            out.emplace_back(static_cast<u32>(FrameGetUserData(child)), ModelsOn(icon, 0));
        }
        return out;
    });
    EXPECT_EQ(icons, (std::vector<std::pair<u32, u32>>{{1, 1}, {0, 1}}));
    EXPECT_TRUE(Ctx([] { return AtnMenuIconsLoadedForTest(); }));
}

}  // namespace
