// The view's creation steps that reach the agent views and the skill images, and the notifications
// of its item dialogs, salvage confirmations and party windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Game/Items/GmItems.h"
#include "Game/View/GmViewRegistry.h"
#include "Ui/Controls/UiCtl.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

// The destination an item dialog answers: {bag or agent, slot}, and the codes it was asked.
std::vector<u32> g_gvcAsked;
u32 GvcDialogProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == 64 || msg->code == 65 || msg->code == 66) {
        g_gvcAsked.push_back(msg->code);
        if (out) {
            auto* where = reinterpret_cast<u32*>(out);
            where[0] = 4;
            where[1] = 9;
        }
        return 1;
    }
    return FrameDefaultProc(msg, value, out);
}

// The mission status panel, the status container's child 0: the values of the message 64 it gets.
std::vector<uptr> g_gvcPanel;
u32 GvcPanelProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == 64) g_gvcPanel.push_back(value);
    return FrameDefaultProc(msg, value, out);
}

u32 GmvcNoProc(const FrameMsg* msg, uptr value, uptr out) { return FrameDefaultProc(msg, value, out); }

class GmViewChildTest : public GmViewFixture {
protected:
    void SetUp() override {
        GmViewFixture::SetUp();
        g_gvcAsked.clear();
    }
    bool Has(const std::string& call) const {
        return std::find(g_gmvt.calls.begin(), g_gmvt.calls.end(), call) != g_gmvt.calls.end();
    }
    // A dialog child of the view under `id` that notifies `kind` with `arg`.
    void Notify(u32 id, u32 kind, uptr arg, u32 frame) {
        FrameNotify n{frame, id, kind, arg, 0, 0};
        Deliver(FRAME_MSG_CHILD_NOTIFY, &n);
    }
    u32 Dialog(u32 id) { return FrameCreate(m_view, 0, id, GvcDialogProc, 0, nullptr); }
    // The further party windows, in the order they were made.
    std::vector<u32> ExtraParties() const {
        std::vector<u32> out;
        for (u32 f = FrameGetRelative(m_view, FRAME_REL_FIRST_CREATED, 0); f;
             f = FrameGetRelative(m_view, FRAME_REL_NEXT_CREATED, f))
            if (FrameGetChildId(f) == GMVIEW_CHILD_EXTRA_PARTY) out.push_back(f);
        return out;
    }
};

TEST_F(GmViewChildTest, ABattlePartyShowsTheBattleWindowAndTellsTheStatusPanel) {
    struct Case {
        bool battle;
        u32 kind;
        bool opens;
    } cases[] = {{true, 6, true}, {false, 6, false}, {true, 7, false}, {true, 11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.battle << " " << c.kind);
        m_host.battleParty = c.battle ? +[] { return true; } : +[] { return false; };
        MakeView();
        InTask([&] {
            const u32 status = Child(GMVIEW_CHILD_MISSION_STATUS);
            ASSERT_NE(status, 0u);
            ASSERT_NE(UiPlacementAdd(status, 0, 0, GvcPanelProc, 0), 0u);
            g_gvcPanel.clear();
            Notify(GMVIEW_CHILD_OTHER, c.kind, 0, 0);
            EXPECT_EQ(Child(GMVIEW_CHILD_WINDOW_BASE + GM_WINDOW_PARTY_BATTLE) != 0, c.opens);
            EXPECT_EQ(g_gvcPanel, c.opens ? std::vector<uptr>({1}) : std::vector<uptr>());
        });
        FrameDestroy(m_view);
    }
    // Without a status panel the window still opens.
    m_host.battleParty = [] { return true; };
    MakeView();
    InTask([&] {
        Notify(GMVIEW_CHILD_OTHER, 6, 0, 0);
        EXPECT_NE(Child(GMVIEW_CHILD_WINDOW_BASE + GM_WINDOW_PARTY_BATTLE), 0u);
    });
}

TEST_F(GmViewChildTest, MissionSelectionFromAFurtherPartyWindowDies) {
    g_gmvt.observing = true;
    MakeView();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Notify(GMVIEW_CHILD_EXTRA_PARTY, 8, 0, 0), "");
}

TEST_F(GmViewChildTest, AnObserverOpensFurtherPartyWindowsBelowTheAskingOneUpToTheTeamCount) {
    g_gmvt.observing = true;
    m_host.extraPartyLimit = [] { return 2u; };
    MakeView();
    u32 asking = 0;
    InTask([&] {
        asking = FrameCreate(m_view, 32, 200, GmvcNoProc, 0, nullptr);
        const float pos[2] = {100, 500}, size[2] = {200, 150};
        FrameSetRect(asking, pos, size);
    });
    Step();
    InTask([&] { Notify(GMVIEW_CHILD_PARTY, 7, 0, asking); });
    Step();
    InTask([&] {
        ASSERT_EQ(ExtraParties().size(), 1u);
        float at[2], extent[2];
        FrameGetGeometry(ExtraParties()[0], at, extent, nullptr, nullptr);
        EXPECT_EQ(std::vector<float>({at[0], at[1], extent[0], extent[1]}), std::vector<float>({100, 350, 200, 150}));
        // A further window asks too; the third is one more than the teams.
        Notify(GMVIEW_CHILD_EXTRA_PARTY, 7, 0, ExtraParties()[0]);
        Notify(GMVIEW_CHILD_PARTY, 7, 0, 0);
        EXPECT_EQ(ExtraParties().size(), 2u);
        // One closes: room for another.
        const u32 closing = ExtraParties()[1];
        Notify(GMVIEW_CHILD_EXTRA_PARTY, 6, 0, closing);
        FrameDestroy(closing);
        Notify(GMVIEW_CHILD_PARTY, 7, 0, 0);
        EXPECT_EQ(ExtraParties().size(), 2u);
    });
    // A player who is not observing gets none.
    FrameDestroy(m_view);
    g_gmvt.observing = false;
    MakeView();
    InTask([&] {
        Notify(GMVIEW_CHILD_PARTY, 7, 0, 0);
        EXPECT_TRUE(ExtraParties().empty());
    });
}

TEST_F(GmViewChildTest, CreationGivesTheAnnounceStyleAndPreparesTheSkillImages) {
    InTask([] { PrSetFlag(17, 3); });
    AvCallRecorder recorder;
    MakeView();
    const std::vector<AvRecordedCall> style = recorder.Named("AvSetAnnounceStyle");
    ASSERT_EQ(style.size(), 1u);
    EXPECT_EQ(style[0].args, std::vector<uptr>({3}));
    EXPECT_TRUE(Has("skill images"));
}

TEST_F(GmViewChildTest, CreationHasTheSkillListsFollowEveryAgentOfThePlayer) {
    MakeView();
    EXPECT_EQ(std::count(g_gmvt.calls.begin(), g_gmvt.calls.end(), "skill lists"), 1);
}

TEST_F(GmViewChildTest, ItemDialogsPlaceWhereTheyAnswer) {
    g_gmvt.items = {{501, 3}};
    MakeView();
    InTask([&] {
        const u32 before = GmItemPlaceCountForTest();
        // 80 asks for the slot, 81 for agent and slot; both place the item.
        Notify(GMVIEW_CHILD_CONFIRM_FIRST + 1, 6, 501, Dialog(GMVIEW_CHILD_CONFIRM_FIRST + 1));
        Notify(GMVIEW_CHILD_CONFIRM_FIRST + 2, 6, 501, Dialog(GMVIEW_CHILD_CONFIRM_FIRST + 2));
        EXPECT_EQ(g_gvcAsked, std::vector<u32>({65, 66}));
        EXPECT_EQ(GmItemPlaceCountForTest(), before + 2);
        // 82 opens the split dialog for the item; the split dialog asks for its slot and places.
        Notify(GMVIEW_CHILD_CONFIRM_FIRST + 3, 6, 501, Dialog(GMVIEW_CHILD_CONFIRM_FIRST + 3));
        const u32 split = Child(GMVIEW_CHILD_ITEM_SPLIT);
        ASSERT_NE(split, 0u);
        EXPECT_EQ(FrameGetUserData(split), 501u);
        EXPECT_EQ(GmItemPlaceCountForTest(), before + 2);
        const u32 answering = Dialog(GMVIEW_CHILD_ITEM_SPLIT);
        FrameSetUserData(answering, 501);
        g_gvcAsked.clear();
        Notify(GMVIEW_CHILD_ITEM_SPLIT, 6, 2, answering);
        EXPECT_EQ(g_gvcAsked, std::vector<u32>({64}));
        EXPECT_EQ(GmItemPlaceCountForTest(), before + 3);
        // An item the item module no longer knows: nothing asked, nothing placed.
        g_gvcAsked.clear();
        Notify(GMVIEW_CHILD_CONFIRM_FIRST + 2, 6, 999, Dialog(GMVIEW_CHILD_CONFIRM_FIRST + 2));
        EXPECT_TRUE(g_gvcAsked.empty());
        EXPECT_EQ(GmItemPlaceCountForTest(), before + 3);
    });
}

TEST_F(GmViewChildTest, SalvageConfirmationsAnswerTheItemModule) {
    MakeView();
    struct Case {
        u32 child, kind;
        const char* call;
    } cases[] = {
        {GMVIEW_CHILD_SALVAGE, 11, "salvage 1"},
        {GMVIEW_CHILD_SALVAGE, 9, "salvage 0"},
        {GMVIEW_CHILD_SALVAGE_SECOND, 11, "salvage 2"},
        {GMVIEW_CHILD_SALVAGE_SECOND, 9, "salvage 0"},
    };
    // The frames the task runs meanwhile note their own steps: only the answers count.
    const auto answers = [] {
        std::vector<std::string> out;
        for (const std::string& call : g_gmvt.calls)
            if (call.rfind("salvage", 0) == 0) out.push_back(call);
        return out;
    };
    for (const Case& c : cases) {
        g_gmvt.calls.clear();
        InTask([&] { Notify(c.child, c.kind, 0, 0); });
        EXPECT_EQ(answers(), std::vector<std::string>({c.call})) << c.child << " " << c.kind;
    }
    // Other kinds say nothing.
    g_gmvt.calls.clear();
    InTask([&] { Notify(GMVIEW_CHILD_SALVAGE, 6, 0, 0); });
    EXPECT_TRUE(answers().empty());
}

TEST_F(GmViewChildTest, ClosingTheLastPartyWindowWhileObservingClearsItsPreference) {
    g_gmvt.observing = true;
    InTask([] {
        PrSetFlag(24, 1);
        PrSetFlag(36, 1);
    });
    MakeView();
    InTask([&] {
        GmViewAllowChild(m_view, GMVIEW_CHILD_PARTY, false, GMVIEW_REFUSE_OWN);
        Notify(GMVIEW_CHILD_PARTY, 6, 0, 0);
        EXPECT_TRUE(GmViewIsChildAllowedFor(GMVIEW_CHILD_PARTY, GMVIEW_REFUSE_OWN));
        EXPECT_EQ(PrGetFlag(36), 0);
    });
}

TEST_F(GmViewChildTest, LeavingPlaysTheLeaveSoundThroughTheSoundModule) {
    m_host.playSound = GmViewDefaultHost().playSound;
    MakeView();
    SndRecordedCalls().clear();
    FrameDestroy(m_view);
    const std::vector<SndCall> played = SndRecordedCalls("SndPlay");
    ASSERT_EQ(played.size(), 1u);
    // The archive file as the sound module names it: two characters from 256 on.
    const u32 file = 265626;
    const std::u16string name = {char16_t((file - 1) % 65280 + 256), char16_t((file - 1) / 65280 + 256)};
    EXPECT_EQ(played[0].file, name);
    EXPECT_EQ(played[0].a, 65u);
}

}  // namespace
