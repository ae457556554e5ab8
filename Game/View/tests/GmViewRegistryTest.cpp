/*
 * Checks the view's window registry and HUD tables against values written out by hand, then uses a
 * live view to see those tables at work: placements turned into frame anchors and back, windows
 * shown, rebuilt, closed and restored, and start-menu entries torn off and put back. The table
 * tests need no view. The fixture tests make one with MakeView and reach stored placements and
 * mission state inside InTask. Stored slots and flags are set before the call that reads them, so
 * their order against MakeView or a restore is part of each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCliApi.h"
#include "Game/Compass/Compass.h"
#include "Game/GmWindows.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/Items/GmItems.h"
#include "Game/Map/GmMap.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/Vendor/VnFrame.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

// The registry as the window list gives it: name, procedure, dialog flags, style, remembered, title,
// toggle action, start-menu entry, slot (none: 100267, 262, 17, 101).
struct GmvrRow {
    const char16_t* name;
    FrameProc proc;
    // remembered is compared with the lowest bit of the descriptor's options, so it has to be 0 or
    // 1 here.
    u32 dialog, style, remembered, title, action, entry, slot;
};
// A row's position is its window number, so inserting a row renumbers all those after it.
// Inventory is row 17 and its frame is child 34, which puts the base of the window children at 17.
// Names are not unique keys: rows 25 and 55 are both NPCInteract, with different procedures. Slots
// can be shared too, as 84 is by both template load windows.
const GmvrRow GMVR_ROWS[] = {
    {u"AgentCommander0", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 220, 17, 50},
    {u"AgentCommander1", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 221, 17, 51},
    {u"AgentCommander2", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 222, 17, 52},
    {u"AgentCommander3", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 258, 17, 93},
    {u"AgentCommander4", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 259, 17, 94},
    {u"AgentCommander5", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 260, 17, 95},
    {u"AgentCommander6", GmAgentCommanderProc, 0x63, 0x20, 1, 100267, 261, 17, 96},
    {u"Announcement", GmAnnouncementProc, 0x59, 0x20, 0, 823, 262, 17, 101},
    {u"Attributes", AttribFrameProc, 0x59, 0x20, 1, 706, 138, 1, 53},
    {u"AutoTourn", AtnMainProc, 0x59, 0x20, 0, 100267, 262, 17, 54},
    {u"DeckBuilder", GmDeckBuilderProc, 0x59, 0x20, 1, 100267, 143, 2, 55},
    {u"Dye", GmDyeProc, 0x59, 0x20, 0, 56399, 262, 17, 56},
    {u"FeatBoard", FeatBoardProc, 0x59, 0x20, 0, 100267, 262, 17, 101},
    {u"Friends", GmFriendsListProc, 0x59, 0x20, 1, 1343, 185, 4, 57},
    {u"Guild", GuildProc, 0x59, 0x20, 1, 1344, 186, 5, 58},
    {u"HairStyle", GmHairStyleProc, 0x41, 0x20, 0, 84433, 262, 17, 59},
    {u"HelpGuide", GmHelpGuideProc, 0x59, 0x20, 1, 69097, 228, 6, 60},
    {u"Inventory", InvProc, 0x41, 0x20, 1, 100267, 139, 7, 61},
    {u"InvAccount", InvAccountProc, 0x41, 0x20, 0, 795, 262, 17, 62},
    {u"InvAggregate", InvAggregateProc, 0x41, 0x20, 1, 843, 184, 0, 63},
    {u"InvAuxiliary", InvAuxiliaryProc, 0x41, 0x0, 0, 802, 262, 17, 64},
    {u"InvEquipSet", InvEquipSetProc, 0x41, 0x20, 0, 1161, 262, 17, 101},
    {u"InvUpgrade", InvUpgradeProc, 0x41, 0x30, 0, 39909, 262, 17, 90},
    {u"MapWindow", GmMapWindowProc, 0x59, 0x20, 1, 100267, 182, 9, 65},
    {u"MercenaryRoster", GmMercenaryRosterProc, 0x41, 0x20, 0, 93655, 262, 17, 101},
    {u"NPCInteract", GmNpcProc, 0x1, 0x20, 0, 100267, 262, 17, 101},
    {u"ObserveSelect", ObGameSelectProc, 0x59, 0x20, 1, 827, 194, 10, 67},
    {u"PartyBattle", PtBattleGuideProc, 0x59, 0x20, 0, 100267, 262, 17, 70},
    {u"PartyMinions", PtMinionRosterProc, 0x59, 0x20, 1, 88052, 253, 17, 92},
    {u"PartySearch", PtSearchProc, 0x59, 0x20, 1, 52266, 191, 14, 72},
    {u"PetCommanderPlayer", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 223, 17, 73},
    {u"PetCommanderHero0", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 224, 17, 74},
    {u"PetCommanderHero1", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 225, 17, 75},
    {u"PetCommanderHero2", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 226, 17, 76},
    {u"PetCommanderHero3", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 254, 17, 97},
    {u"PetCommanderHero4", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 255, 17, 98},
    {u"PetCommanderHero5", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 256, 17, 99},
    {u"PetCommanderHero6", GmPetCommanderProc, 0x63, 0x20, 0, 100267, 257, 17, 100},
    {u"PvpItemCreate", PvpItemCreateProc, 0x59, 0x20, 0, 50515, 218, 17, 77},
    {u"Quest", QuestLogProc, 0x59, 0x20, 1, 1116, 142, 15, 78},
    {u"Salvage", InvSalvageProc, 0x41, 0x30, 0, 38526, 262, 17, 79},
    {u"ScoreChart", ScoreChartTopProc, 0x59, 0x20, 1, 1151, 189, 16, 80},
    {u"SelectMission", GmSelectMissionProc, 0x59, 0x20, 0, 836, 262, 17, 82},
    {u"DlgSkillCapture", GmSkCaptureProc, 0x59, 0x20, 0, 860, 262, 17, 101},
    {u"DlgSkillPlace", GmSkPlaceProc, 0x1, 0x20, 0, 100267, 262, 17, 101},
    {u"SkillTome", GmSkTomeProc, 0x59, 0x20, 0, 100267, 262, 17, 83},
    {u"TempltCodeEquip", TemplatesCodeProc, 0x41, 0x20, 0, 50525, 209, 17, 101},
    {u"TempltCodeSkill", TemplatesCodeProc, 0x41, 0x20, 0, 50526, 210, 17, 101},
    {u"TempltLoadEquip", TemplatesLoadProc, 0x59, 0x20, 0, 50525, 209, 17, 84},
    {u"TempltLoadSkill", TemplatesLoadProc, 0x59, 0x20, 0, 50526, 210, 17, 84},
    {u"TempltManage", TemplatesManageProc, 0x59, 0x20, 0, 54203, 211, 17, 86},
    {u"TempltSaveEquip", TemplatesSaveProc, 0x59, 0x20, 0, 50530, 212, 17, 87},
    {u"TempltSaveSkill", TemplatesSaveProc, 0x59, 0x20, 0, 50531, 213, 17, 88},
    {u"DlgTrade", GmTradeProc, 0x41, 0x20, 0, 100267, 262, 17, 89},
    {u"Vendor", VnFrameProc, 0x59, 0x20, 0, 100267, 262, 17, 101},
    {u"NPCInteract", VnFrameProc, 0x41, 0x20, 0, 100267, 262, 17, 101},
    {u"Vote", GmVoteProc, 0x0, 0x30, 0, 100267, 262, 17, 101},
};

// Comparing strings instead of pointers checks the text, and a null name becomes an empty string
// so that a missing name fails the comparison instead of crashing it.
std::u16string GmvrName(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

TEST(GmViewRegistryTableTest, EveryRecordMatchesTheWindowList) {
    // This has to stop the test, because the loop runs to GM_WINDOW_COUNT and would read past
    // GMVR_ROWS if the registry were longer.
    ASSERT_EQ(std::size(GMVR_ROWS), GM_WINDOW_COUNT);
    for (u32 n = 0; n < GM_WINDOW_COUNT; ++n) {
        SCOPED_TRACE(n);
        const GmWindowDesc& d = GmViewWindowDesc(n);
        const GmvrRow& r = GMVR_ROWS[n];
        EXPECT_EQ(GmvrName(d.name), GmvrName(r.name));
        EXPECT_EQ(d.proc, r.proc);
        EXPECT_EQ(d.dialogFlags, r.dialog);
        EXPECT_EQ(d.style, r.style);
        // Only the remembered bit is compared; other option bits may change without failing here.
        EXPECT_EQ(d.options & 1, r.remembered);
        EXPECT_EQ(GmViewIsWindowRemembered(n), r.remembered == 1);
        EXPECT_EQ(d.title, r.title);
        EXPECT_EQ(d.toggleAction, r.action);
        EXPECT_EQ(d.startMenuEntry, r.entry);
        EXPECT_EQ(d.slot, r.slot);
    }
}

// The valid numbers are 0 to 56. The first one past the end must end the process instead of
// returning a record from beyond the table.
TEST(GmViewRegistryTableTest, WindowFiftySevenDies) {
    EXPECT_DEATH(GmViewWindowDesc(GM_WINDOW_COUNT), "");
}

// Playing and observing have separate tables, and one index means different children in each:
// index 7 is child 78 with slot 28 while playing, but child 109 with slot 26 while observing. The
// rows are samples of both tables.
TEST(GmViewRegistryTableTest, HudTablesHoldTheirEntries) {
    struct Row {
        bool observing;
        u32 i, child, slot;
        bool always;
    };
    const Row rows[] = {
        {false, 0, 11, 3, true},    {false, 4, 75, 9, false},   {false, 7, 78, 28, false},
        {false, 9, 84, 14, true},   {false, 13, 94, 12, false}, {false, 19, 109, 25, true},
        {false, 24, 112, 33, false}, {true, 0, 12, 5, false},   {true, 2, 84, 15, false},
        {true, 7, 109, 26, true},   {true, 8, 110, 31, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.i);
        const GmHudEntry e = GmViewHudEntry(r.observing, r.i);
        EXPECT_EQ(e.child, r.child);
        EXPECT_EQ(e.slot, r.slot);
        EXPECT_EQ(e.alwaysShown, r.always);
    }
    // Each table has its own bound, and an index equal to its count is the first one refused.
    EXPECT_DEATH(GmViewHudEntry(false, GM_HUD_PLAYING), "");
    EXPECT_DEATH(GmViewHudEntry(true, GM_HUD_OBSERVING), "");
}

TEST(GmViewRegistryTableTest, TornOffSlots) {
    // The mapping cannot be reversed: entries 10 and 11 share slot 44, and entries 13 and 14 share
    // slot 46. Entry 15 goes on at 48, so slot 47 is passed over.
    const u32 expected[GM_START_MENU_ENTRY_COUNT] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 44, 45, 46, 46, 48, 49};
    for (u32 e = 0; e < GM_START_MENU_ENTRY_COUNT; ++e) {
        EXPECT_EQ(GmViewTearOffSlot(e), expected[e]) << e;
        EXPECT_NE(GmViewTearOffSlot(e), 47u);
    }
}

// Adds the mission module's state to the shared view fixture, for tests that need a combat
// instance or an observer.
class GmViewRegistryTest : public GmViewFixture {
protected:
    // Runs before the base teardown, inside the task whose property set holds the context. Setting
    // the slot to null after the destroy keeps later readers from a freed pointer, and a test that
    // never made the state skips both steps.
    void TearDown() override {
        InTask([] {
            if (void* ctx = PropGetValue(MS_CLI_SLOT)) {
                MsCliContextDestroy(ctx);
                PropSetValue(MS_CLI_SLOT, nullptr);
            }
        });
        GmViewFixture::TearDown();
    }
    // The mission module's state in the task's property set, made on first use.
    static MsCliContext* MissionState() {
        // Calling this is a change in itself: the slot is no longer empty afterwards. Tests that
        // want the defaults of an absent mission module must not call it first.
        if (!PropGetValue(MS_CLI_SLOT)) PropSetValue(MS_CLI_SLOT, MsCliContextCreate());
        return static_cast<MsCliContext*>(PropGetValue(MS_CLI_SLOT));
    }
};

TEST_F(GmViewRegistryTest, PlacementConvertsToAnchorsAndBack) {
    MakeView();
    InTask([&] {
        // The numbers are stored as left, bottom, right, top. The frame's anchors take the stored
        // bottom, 20, as their top and the stored top, 40, as their bottom, while left and right
        // pass through unchanged.
        SetSlot(53, 0x1 | 0x4 | 0x10, 10, 20, 30, 40);
        const u32 f = FrameCreate(m_view, 0, 200, GmAgentCommanderProc, 0, nullptr);
        GmViewApplyPlacement(f, true, true, 53);
        FrameAnchors a;
        FrameGetAnchors(f, &a);
        EXPECT_EQ(a.flags, u32(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT));
        EXPECT_EQ(std::vector<float>({a.left, a.bottom, a.right, a.top}), std::vector<float>({10, 40, 30, 20}));
        // Wiping the slot means the values read back below can only have come from the frame. Only
        // 0x1 is left in the flags, so 0x4 and 0x10 have to be worked out again when saving.
        SetSlot(53, 0x1, 0, 0, 0, 0);
        GmViewSavePlacement(f, 53);
        EXPECT_EQ(Stored(53), std::vector<float>({0x1 | 0x4 | 0x10, 10, 20, 30, 40}));
        FrameDestroy(f);
    });
}

TEST_F(GmViewRegistryTest, BrokenPlacementNumbersAreTamedBeforeTheFrameGetsThem) {
    MakeView();
    InTask([&] {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // Values that are not finite become 0, while finite ones are limited to a million either
        // way: 5e9 gives 1e6 and -3e7 gives -1e6. Minus infinity therefore ends at 0 and not at
        // the lower limit.
        SetSlot(53, 0x1 | 0x4, nan, 5e9f, -inf, -3e7f);
        const PrWindow w = GmViewReadPlacement(53);
        EXPECT_EQ(std::vector<float>({w.left, w.bottom, w.right, w.top}), std::vector<float>({0, 1e6f, 0, -1e6f}));
        const u32 f = FrameCreate(m_view, 0, 200, GmAgentCommanderProc, 0, nullptr);
        GmViewApplyPlacement(f, false, false, 53);
        FrameAnchors a;
        FrameGetAnchors(f, &a);
        // Applying the placement does arithmetic of its own on the stored numbers, so the anchors
        // are checked as well as the values read.
        for (float v : {a.left, a.bottom, a.right, a.top}) EXPECT_TRUE(std::isfinite(v));
        FrameDestroy(f);
    });
}

TEST_F(GmViewRegistryTest, OpenWindowComesToTheFrontOrIsRebuiltWithARecord) {
    MakeView();
    InTask([&] {
        const u32 first = GmViewShowWindow(m_view, GM_WINDOW_INVENTORY, true, 0);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(FrameGetChildId(first), 34u);
        // Opening sets the shown bit of slot 61, the bit a later restore looks at.
        EXPECT_TRUE(PrIsWindowShown(61));
        // Without a record an open window is kept, and the same frame comes back. With a record,
        // as below, the window is built anew so that it takes up the new data.
        EXPECT_EQ(GmViewShowWindow(m_view, GM_WINDOW_INVENTORY, true, 0), first);
        const u32 record = 5;
        const u32 rebuilt = GmViewShowWindow(m_view, GM_WINDOW_INVENTORY, true, reinterpret_cast<uptr>(&record));
        EXPECT_NE(rebuilt, 0u);
        // A frame id may be used again after its frame is destroyed, so the old id may still be
        // valid if it now names the rebuilt window.
        EXPECT_FALSE(FrameIsValid(first) && first != rebuilt);
        EXPECT_EQ(Child(34), rebuilt);
        // A close request closes it and clears the remembered shown bit.
        FrameNotify n{rebuilt, 34, FRAME_NOTIFY_CLOSE, 0, 0, 0};
        GmViewOnWindowNotify(m_view, GM_WINDOW_INVENTORY, n);
        EXPECT_EQ(Child(34), 0u);
        EXPECT_FALSE(PrIsWindowShown(61));
    });
    EXPECT_DEATH(GmViewShowWindow(m_view, GM_WINDOW_COUNT, true, 0), "");
}

TEST_F(GmViewRegistryTest, RestoreReopensOnlyRememberedWindowsWithAnEnabledEntry) {
    MakeView();
    InTask([&] {
        // Every window with a slot of its own gets its shown bit, so only the remembered option
        // and the start-menu entry can keep one closed. Windows with no slot have nowhere to store
        // the bit.
        for (u32 n = 0; n < GM_WINDOW_COUNT; ++n)
            if (GmViewWindowDesc(n).slot < GM_SLOT_NONE) PrSetWindowShown(GmViewWindowDesc(n).slot, true);
        // Clears the view so that whatever is open later came from the restore. Destroying the
        // frames directly matters: a close request would also clear the shown bits just set.
        for (u32 n = 0; n < GM_WINDOW_COUNT; ++n)
            if (const u32 c = Child(n + GMVIEW_CHILD_WINDOW_BASE)) FrameDestroy(c);
        GmViewRestoreWindows(m_view);
        // Twelve rows are both remembered and tied to a start-menu entry. Ten are expected, since
        // 29 and 41 have disabled entries. Rows 0 to 6 and 28 are remembered but have entry 17,
        // which is none, so they stay closed.
        std::vector<u32> open;
        for (u32 n = 0; n < GM_WINDOW_COUNT; ++n)
            if (Child(n + GMVIEW_CHILD_WINDOW_BASE)) open.push_back(n);
        // Without a mission module: an outpost, no party (party search stays shut) and no scores
        // (nor the score chart).
        EXPECT_EQ(open, std::vector<u32>({8, 10, 13, 14, 16, 17, 19, 23, 26, 39}));
        // A disabled entry or a slot not shown keeps its window closed: in a combat instance the
        // observer's game list (usable only in outposts) is not offered.
        for (u32 n : open) GmViewShowWindow(m_view, n, false, 0);
        // Each of the three windows now tests one thing: 8 has its bit and an enabled entry, 10
        // loses its bit on the next line, and 26 keeps its bit but has a disabled entry.
        for (u32 n : {8u, 10u, 26u}) PrSetWindowShown(GmViewWindowDesc(n).slot, true);
        PrSetWindowShown(GmViewWindowDesc(10).slot, false);
        MissionState()->instanceType = 1;
        GmViewRestoreWindows(m_view);
        EXPECT_NE(Child(8 + GMVIEW_CHILD_WINDOW_BASE), 0u);
        EXPECT_EQ(Child(10 + GMVIEW_CHILD_WINDOW_BASE), 0u);
        EXPECT_EQ(Child(26 + GMVIEW_CHILD_WINDOW_BASE), 0u);
    });
}

TEST_F(GmViewRegistryTest, HudEntriesHideWithoutTheShownBitUnlessAlwaysShown) {
    InTask([&] {
        // The slots are cleared before the view exists, so creation itself has to apply them.
        for (u32 i = 0; i < GM_HUD_PLAYING; ++i) SetSlot(GmViewHudEntry(false, i).slot, 0);
    });
    MakeView();
    for (u32 i = 0; i < GM_HUD_PLAYING; ++i) {
        const GmHudEntry e = GmViewHudEntry(false, i);
        SCOPED_TRACE(e.child);
        if (!Child(e.child)) continue;  // "District" only with a district
        EXPECT_EQ(GmViewIsChildAllowedFor(e.child, GMVIEW_REFUSE_PLACEMENT), e.alwaysShown);
        // Visibility depends on every refusal reason and not only on placement, so it is compared
        // with the combined answer.
        EXPECT_EQ(FrameIsVisible(Child(e.child)), GmViewIsChildAllowed(e.child));
    }
    // A changed placement of slot 14 re-places entry 9 ("MissionStatus") only: "Hint" keeps the
    // allowance given by hand.
    InTask([&] {
        // Child 94 is entry 13, whose own slot 12 has no shown bit. If the change to slot 14
        // placed every entry again, this allowance would be lost.
        GmViewAllowChild(m_view, 94, true, GMVIEW_REFUSE_PLACEMENT);
        SetSlot(14, 0, 5, 6, 7, 8);
    });
    EXPECT_TRUE(GmViewIsChildAllowedFor(94, GMVIEW_REFUSE_PLACEMENT));
    FrameAnchors a;
    FrameGetAnchors(Child(84), &a);
    EXPECT_EQ(a.left, 5.0f);
}

TEST_F(GmViewRegistryTest, ObservingKeepsOnlyTheStartMenuAlwaysShown) {
    // Set before MakeView, because creation chooses between the player's HUD and the observer's.
    g_gmvt.observing = true;
    InTask([&] {
        for (u32 i = 0; i < GM_HUD_OBSERVING; ++i) SetSlot(GmViewHudEntry(true, i).slot, 0);
    });
    MakeView();
    for (u32 i = 0; i < GM_HUD_OBSERVING; ++i) {
        const GmHudEntry e = GmViewHudEntry(true, i);
        if (!Child(e.child)) continue;  // the observer HUD makes no warm-up display
        // Child 84 shows the difference between the tables: it is always shown while playing, but
        // follows its stored bit while observing.
        EXPECT_EQ(GmViewIsChildAllowedFor(e.child, GMVIEW_REFUSE_PLACEMENT), e.child == 109) << e.child;
    }
    GmHudPlacementTable t{};
    GmViewGetHudPlacements(m_view, &t);
    EXPECT_EQ(t.count, 9u);
    EXPECT_EQ(t.childIdBound, 134u);
    EXPECT_EQ(t.childIds[3], 85u);
    // Index 7 gives slot 26 and always shown, as GmViewHudEntry does for the same index, so both
    // ways of reading the table agree.
    EXPECT_EQ(t.slots[7], 26u);
    EXPECT_EQ(t.alwaysShown[7], 1);
}

TEST_F(GmViewRegistryTest, TearingOffStoresTheNearestEdgesAndPuttingBackClearsTheSlot) {
    MakeView();
    InTask([&] {
        // Slot 47 belongs to no entry, so its flags must be the same at the end as they are here.
        const PrWindow before47 = [] {
            PrWindow w;
            PrGetWindow(47, &w);
            return w;
        }();
        float pos[2], size[2];
        FrameGetGeometry(m_view, pos, size, nullptr, nullptr);
        // This point is 5 from the far x edge and 5 from y zero, so the stored flags get one edge
        // bit for each direction, 0x10 and 0x20, beside 0x1.
        const float nearHighXLowY[2] = {size[0] - 5, 5};
        GmViewTearOff(m_view, 3, nearHighXLowY);
        // A torn-off icon is child 113 plus its entry number, and entry 3 keeps its placement in
        // slot 37.
        EXPECT_NE(Child(113 + 3), 0u);
        PrWindow w;
        PrGetWindow(37, &w);
        EXPECT_EQ(w.flags, 1u | 0x10u | 0x20u);
        // Entries 10 and 11 share slot 44: tearing off one marks both.
        const float middle[2] = {size[0] / 2, size[1] / 2};
        GmViewTearOff(m_view, 10, middle);
        PrGetWindow(44, &w);
        // Bit 0x2 is set while an entry sits in the menu and clear once it is torn off; putting
        // back stores 3, which has it.
        EXPECT_EQ(w.flags & 0x2, 0u);
        // Destroying the icon leaves the slot alone, so GmViewCreateTearOffs has to bring it back
        // from the stored flags.
        FrameDestroy(Child(113 + 10));
        GmViewCreateTearOffs(m_view);
        EXPECT_NE(Child(113 + 10), 0u);
        // Entry 11 is the observer's: its icon comes only while observing.
        EXPECT_EQ(Child(113 + 11), 0u);
        MissionState()->instanceFlags |= MS_INSTANCE_OBSERVER;
        GmViewCreateTearOffs(m_view);
        EXPECT_NE(Child(113 + 11), 0u);
        // Putting back: flags 3 and four zeros.
        FrameNotify back{Child(113 + 3), 113 + 3, 9, 0, 0, 0};
        GmViewOnStartMenuNotify(m_view, 113 + 3, back);
        EXPECT_EQ(Child(113 + 3), 0u);
        EXPECT_EQ(Stored(37), std::vector<float>({3, 0, 0, 0, 0}));
        PrWindow after47;
        PrGetWindow(47, &after47);
        EXPECT_EQ(after47.flags, before47.flags);
    });
}

TEST_F(GmViewRegistryTest, StartMenuCommandsToggleTheirWindows) {
    MakeView();
    InTask([&] {
        // Entry 7 is the inventory's, child 34. The same command opens it when closed and closes
        // it when open.
        GmViewStartMenuCommand(m_view, 7);
        EXPECT_NE(Child(34), 0u);
        GmViewStartMenuCommand(m_view, 7);
        EXPECT_EQ(Child(34), 0u);
        // The quest log is not offered to an observer.
        MissionState()->instanceFlags |= MS_INSTANCE_OBSERVER;
        // Entry 15 belongs to row 39. The command has to check that the entry is enabled, or it
        // would open the window here.
        GmViewStartMenuCommand(m_view, 15);
        EXPECT_EQ(Child(39 + GMVIEW_CHILD_WINDOW_BASE), 0u);
    });
}

}  // namespace
