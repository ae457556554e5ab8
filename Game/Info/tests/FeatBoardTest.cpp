// The feat board on the mission module fed by the local test peer's game server on 127.0.0.1: what it
// asks for (message 144 read at the peer), the places it lists with their medals, texts and styles, and
// the detail tooltips. Timers are stepped by hand inside the task.
#include <deque>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/UiMsgIds.h"
#include "Client/tests/MsCliInstanceFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Info/FeatBoard.h"
#include "Text/ConstWorld.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace feat_board_test {

using clitest::Decoded;

// Feeds the feat board the way a game session does and reads back what its frames show. Open
// broadcasts the opening, Feat sends entries as message 401, and a 402 with category and tab
// closes the batch, after which Places turns the list of a tab into Place values to compare.
// Requests going the other way are counted at the peer by Sent144. Frames are touched inside the
// task, through Do and Ctx. A board has to be opened on a category before entries for it show up.
struct Place {
    Decoded rank;  // text 27505 {1 r + 1} above rank 2
    i32 medal;     // the medal cell, -1 without
    Decoded score;
    std::u16string name;
    // Read from the score label.
    u32 style;
    bool tooltip;
    // Compares every field, so one EXPECT_EQ on a vector checks the number of places, their order
    // and their contents.
    bool operator==(const Place&) const = default;
};

class FeatBoardTest : public msinst::Fixture {
protected:
    void SetUp() override {
        // The base comes first, because Do needs its task running.
        msinst::Fixture::SetUp();
        // The labels ask for their texts: a string file of no strings answers them.
        m_files = new MemFiles;
        Do([this] {
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
            FrameSetScreenSize(1280, 1024);
            board = FrameCreate(0, 0, 7, FeatBoardProc, 0, nullptr);
            const float at[2] = {0, 0}, size[2] = {400, 500};
            FrameSetRect(board, at, size);
        });
    }
    void TearDown() override {
        Do([this] {
            // The board is destroyed while the task still runs, since frames are handled inside
            // it.
            if (FrameIsValid(board)) FrameDestroy(board);
        });
        RunTask(17);
        msinst::Fixture::TearDown();
        // The file source set in SetUp is not taken back, so the files go last, after the base
        // fixture has shut down.
        delete m_files;
    }

    void Open(u32 agent, u32 category) {
        Do([agent, category] {
            const u32 words[2] = {agent, category};
            // The words are a local array, valid for the length of the broadcast, which is why it
            // is sent from within the same lambda.
            FrameBroadcast(UI_MSG_OPEN_FEAT_BOARD, reinterpret_cast<uptr>(words), 0);
        });
    }
    // An entry of the board from the peer (401) with `details` as its details flag.
    void Feat(u32 category, u32 tab, u32 index, u32 score, const std::u16string& name, u32 details = 0,
              std::vector<std::u16string> members = {}) {
        // The slots hold bare pointers, so each text is first stored in the fixture, where it
        // outlives the call.
        keep.push_back(name);
        // The details flag goes ahead of the tab, unlike in the parameters. Feat(3, 0, 0, 900,
        // "First", 1, {"A", "B"}) becomes 401, 3, 1, 0, 0, 900, name, 2, then the pointers to A
        // and B.
        std::vector<uptr> slots = {401, category, details, tab, index, score, uptr(keep.back().c_str()), members.size()};
        for (const std::u16string& m : members) {
            keep.push_back(m);
            slots.push_back(uptr(keep.back().c_str()));
        }
        DeliverSlots(slots);
    }
    // The 144s the peer holds once `expect` arrived (or a short wait passed when fewer come).
    u32 Sent144(u32 expect) {
        // Queued messages are flushed first so that the wait does not depend on when the
        // connection would send them.
        Do([] {
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        server.WaitForMessage(144, expect, 1500, [] { RunTask(1); });
        // The total is returned whether or not the wait succeeded. A caller that expects no
        // further request asks for one more and checks that the count stayed the same.
        return server.CountOf(144);
    }
    u32 Page(u32 tab) {
        // Goes from the board to its pages, to the page of the tab, to the content of the view on
        // that page, where the list is.
        return Ctx([this, tab] { return CtlViewGetContent(CtlPageGetPage(FrameGetChild(board, FEAT_BOARD_PAGES), i32(tab))); });
    }
    static Decoded TextOf(u32 label) {
        // A missing label gives an empty Decoded, the same as a label without text, so the places
        // without a rank compare equal to {}.
        if (!label) return {};
        Array<char16_t> text;
        CtlTextGetText(label, &text);
        // The coded text is taken apart into id and arguments, so the checks need no strings in
        // the file.
        return text.IsEmpty() ? Decoded{} : clitest::DecodeCoded(text.Data());
    }
    std::vector<Place> Places(u32 tab) {
        const u32 page = Page(tab);
        return Ctx([page] {
            std::vector<Place> out;
            const u32 list = FrameGetChild(page, FEAT_PAGE_LIST);
            u32 entry = 0, id = 0;
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &entry, &id);
            while (entry) {
                Place p{};
                p.rank = TextOf(FrameGetChild(entry, FEAT_ENTRY_RANK));
                const u32 medal = FrameGetChild(entry, FEAT_ENTRY_MEDAL);
                // -1 keeps a missing medal apart from cell 0, the medal of the first place.
                p.medal = medal ? CtlImageListGetIndex(medal) : -1;
                const u32 score = FrameGetChild(entry, FEAT_ENTRY_SCORE);
                p.score = TextOf(score);
                Array<char16_t> name;
                // Names are read as displayed, while rank and score are compared in coded form.
                CtlTextGetDisplayText(FrameGetChild(entry, FEAT_ENTRY_NAME), &name);
                p.name = name.IsEmpty() ? u"" : name.Data();
                // The score frame is dereferenced here, so every entry must have one.
                p.style = FrameFromId(score)->text.styleIndex;
                p.tooltip = FrameHasTooltip(entry);
                out.push_back(p);
                CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &entry, &id);
            }
            return out;
        });
    }

    static constexpr u32 STRINGS = 64;
    MemFiles* m_files = nullptr;
    u32 board = 0;
    std::deque<std::u16string> keep;  // the texts stay where they are while more are added
};

Decoded Number(u32 id, u32 n) {
    // A coded text with a single number argument: Number(4, 900) is text 4 showing 900.
    return Decoded{id, {{1, n}}};
}

TEST_F(FeatBoardTest, OpeningSetsTheCategoryAndTitleAndAsksForTheFirstTab) {
    EXPECT_EQ(Ctx([this] { return FeatBoardGetCategory(board); }), FEAT_CATEGORY_NONE);
    const u32 before = server.CountOf(144);
    Open(0, 3);
    EXPECT_EQ(Ctx([this] { return FeatBoardGetCategory(board); }), 3u);
    // The first word of the request is the category, the second the tab, here 0 for the first.
    EXPECT_EQ(Sent144(before + 1), before + 1);
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(144, &m));
    EXPECT_EQ(m.U32(0), 3u);
    EXPECT_EQ(m.U32(1), 0u);
    const Decoded title = Ctx([this] {
        Array<char16_t> text;
        CtlTextMlGetSourceText(FrameGetChild(board, FEAT_BOARD_TITLE), &text);
        return text.IsEmpty() ? Decoded{} : clitest::DecodeCoded(text.Data());
    });
    EXPECT_EQ(title.id, ConstFeatGet(3)->textId);
}

TEST_F(FeatBoardTest, ABadCategoryIsIgnoredAndLogged) {
    LogCapture log;
    Open(0, 3);
    // Waits until the request of the valid opening has arrived, so that it is part of the count
    // the bad ones are measured against.
    const u32 asked = Sent144(1);
    Open(0, 13);
    Open(0, 0xFFFFFFFFu);
    EXPECT_EQ(Ctx([this] { return FeatBoardGetCategory(board); }), 3u);
    EXPECT_EQ(Sent144(asked + 1), asked);
    u32 warnings = 0;
    // One warning is expected for each refused category, so a repeated or missing one fails the
    // test.
    for (const LogCapture::Line& l : LogCapture::s_lines) warnings += l.level == 2 && l.text.find(u"FeatBoard") != std::u16string::npos;
    EXPECT_EQ(warnings, 2u);
}

TEST_F(FeatBoardTest, PlacesShowMedalsRanksStylesAndTooltipsInIndexOrder) {
    Open(0, 3);
    Feat(3, 0, 0, 900, u"First", 1, {u"A", u"B"});
    Feat(3, 0, 1, 800, u"Second");
    Feat(3, 0, 2, 700, u"Third", 1);
    Feat(3, 0, 3, 600, u"Fourth");
    Deliver({402, 3, 0});
    // Indexes 0 to 2 get medal cells 0 to 2 and no rank text; index 3 has no medal and shows rank
    // 3 + 1 = 4. Style is 8 for the first, 7 for the next two and 0 after that. Tooltips follow
    // the details flag, set on the first and third.
    const std::vector<Place> expect = {
        {{}, 0, Number(4, 900), u"First", 8, true},
        {{}, 1, Number(4, 800), u"Second", 7, false},
        {{}, 2, Number(4, 700), u"Third", 7, true},
        {Number(FEAT_RANK_TEXT, 4), -1, Number(4, 600), u"Fourth", 0, false},
    };
    EXPECT_EQ(Places(0), expect);
    // The page empties before it takes the entries again.
    Feat(3, 0, 0, 950, u"Only");
    // The second batch replaces the four places instead of adding to them.
    Deliver({402, 3, 0});
    ASSERT_EQ(Places(0).size(), 1u);
    EXPECT_EQ(Places(0)[0].name, u"Only");
    EXPECT_TRUE(Places(1).empty());
}

TEST_F(FeatBoardTest, AnotherCategoryOrABadTabChangesNothing) {
    LogCapture log;
    Open(0, 3);
    Feat(3, 0, 0, 900, u"First");
    Deliver({402, 3, 0});
    // A complete batch for category 4, entry and end, while the board is on 3.
    Feat(4, 0, 0, 100, u"Other");
    Deliver({402, 4, 0});
    // Broadcast straight to the frames, with the right category, so that the tab is the sole
    // reason to refuse it.
    Do([] {
        const u32 words[2] = {3, 7};
        FrameBroadcast(MS_UI_FEATS, reinterpret_cast<uptr>(words), 0);
    });
    ASSERT_EQ(Places(0).size(), 1u);
    EXPECT_EQ(Places(0)[0].name, u"First");
    EXPECT_NE(log.All().find(u"tab 7"), std::u16string::npos);
}

TEST_F(FeatBoardTest, TabsWithinSixtySecondsComeFromTheCopyAndTheTimerAsksAgain) {
    Open(0, 3);
    Feat(3, 0, 0, 900, u"First");
    Deliver({402, 3, 0});
    const u32 first = Sent144(1);
    const u32 pages = Ctx([this] { return FrameGetChild(board, FEAT_BOARD_PAGES); });
    // Selects the page, then tells the parent of the pages about it, which is the board.
    const auto pick = [&](u32 tab) {
        Do([pages, tab] {
            FrameSendMsg(pages, CTL_PAGE_SELECT, tab, 0);
            FrameNotifyParent(pages, CTL_PAGE_NOTIFY_SELECTED, tab, 0);
        });
    };
    pick(1);
    EXPECT_EQ(Sent144(first + 1), first + 1);
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(144, &m));
    EXPECT_EQ(m.U32(1), 1u);
    // Taken before going back, since the copy shows itself as one more broadcast without one more
    // request.
    const u32 heard = u32(HeardOf(MS_UI_FEATS).size());
    pick(0);
    // Waits for a request that must not come: tab 0 was asked for at the opening, less than sixty
    // seconds earlier.
    EXPECT_EQ(Sent144(first + 2), first + 1);
    EXPECT_EQ(HeardOf(MS_UI_FEATS).size(), heard + 1);
    ASSERT_EQ(Places(0).size(), 1u);
    // 30 s on the board asks again; past the copy's 60 s that reaches the server.
    Advance(61000);
    // The copy is aged before the timer runs; the other way round it would still be fresh and
    // would answer the timer itself.
    Do([] { FrTimersAdvance(FEAT_REFRESH_SECONDS); });
    EXPECT_EQ(Sent144(first + 2), first + 2);
}

TEST_F(FeatBoardTest, TheDetailShowsThePlaceAndNothingOnceItIsGone) {
    Open(0, 3);
    // Fills indexes 0 to 4, so the entry with members sits at index 5, beyond the places that have
    // medals.
    for (u32 i = 0; i < 5; ++i) Feat(3, 0, i, 1000 - i, u"Place");
    Feat(3, 0, 5, 321, u"Fifth", 1, {u"Ann", u"Bo", u"Cy"});
    Deliver({402, 3, 0});
    struct Seen {
        i32 picture;
        Decoded text;
        u32 names, bullets;
        float size[2];
    };
    const auto detail = [](u32 rank) {
        return Ctx([rank] {
            // The tooltip gets a pointer to this local, and is destroyed again before the lambda
            // returns.
            const FeatDetailData data = {3, 0, rank};
            const u32 tip = FrameCreate(0, 0, 99, FeatDetailProc, reinterpret_cast<uptr>(&data), nullptr);
            Seen s{-1, {}, 0, 0, {0, 0}};
            if (const u32 p = FrameGetChild(tip, FEAT_DETAIL_PICTURE)) s.picture = CtlImageListGetIndex(p);
            s.text = TextOf(FrameGetChild(tip, FEAT_DETAIL_TEXT));
            for (u32 i = 1; i <= 8; ++i) {
                // Name children have ids 3 to 10 and bullets 11 to 18, room for eight of each.
                s.names += FrameGetChild(tip, i + 2) != 0;
                s.bullets += FrameGetChild(tip, i + 10) != 0;
            }
            // Nothing is offered, so the size that comes back is what the tooltip itself asks for,
            // and the minimums can be checked.
            const float offered[2] = {0, 0};
            FrameCalcSize(s.size, tip, offered);
            FrameDestroy(tip);
            return s;
        });
    };
    const Seen five = detail(5);
    EXPECT_EQ(five.picture, 3);  // min(rank, 3)
    EXPECT_EQ(five.text.id, FEAT_DETAIL_TEXT_ID);
    EXPECT_EQ(five.names, 3u);
    // Three names have two bullets, one fewer than the names.
    EXPECT_EQ(five.bullets, 2u);
    EXPECT_GE(five.size[0], FEAT_DETAIL_MIN_WIDTH + FEAT_DETAIL_EXTRA_WIDTH);
    EXPECT_GE(five.size[1], FEAT_DETAIL_MIN_HEIGHT);
    // The batch ended at index 5, so rank 6 finds no entry; the tooltip is still created, but
    // without picture or names.
    const Seen gone = detail(6);
    EXPECT_EQ(gone.picture, -1);
    EXPECT_EQ(gone.names, 0u);
}

}  // namespace feat_board_test
