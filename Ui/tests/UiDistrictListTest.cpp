// The district list and dialog: items with counts unknown and known, the counts round trip, travel with
// and without the game view's confirmation, the dialog's lists and answers.
#include <algorithm>
#include <string>

#include "Net/Session/GcInternal.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Drives the district list and dialog as a player would, by sending the messages and notifications
// of their child controls, and checks what reaches an owner frame. Counts are either planted as
// known beforehand or answered in the middle of a test, which is how the waiting and reopening
// paths are reached. OwnerProc turns travel broadcasts and child notifications into lines in
// g_heard. Items are compared as packed values built with UiDistrictPackItem. The account's home
// territory decides which territories are offered, so it is set before a control is made.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// What the list and dialog told their parent, and the travel requests broadcast.
std::vector<std::string> g_heard;
// The fields come out as map, territory, language, district: "travel 100 2 0 2" is district 2 of
// language 0 in territory 2 on map 100.
std::string ChoiceLine(const char* what, const UiDistrictChoice* c) {
    return std::string(what) + " " + std::to_string(c->map) + " " + std::to_string(c->territory) + " " +
           std::to_string(c->language) + " " + std::to_string(c->district);
}
// Codes 6, 64 and 66 carry a pointer to a choice in arg, while 65 is noted without reading arg.
// The choice is made into text during the call, so no pointer is kept.
u32 OwnerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_DISTRICT_TRAVEL);
    if (msg->code == UI_MSG_DISTRICT_TRAVEL)
        g_heard.push_back(ChoiceLine("travel", reinterpret_cast<const UiDistrictChoice*>(value)));
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == 6 || n->code == 64 || n->code == 66)
            g_heard.push_back(ChoiceLine(std::to_string(n->code).c_str(),
                                         reinterpret_cast<const UiDistrictChoice*>(n->arg)));
        else if (n->code == 65)
            g_heard.push_back("65");
    }
    return FrameDefaultProc(msg, value, out);
}

constexpr u32 MAP = 100;
constexpr i32 HOME = 2;

// The preference store runs: the remembered place is a pair of number preferences.
class UiDistrictListTest : public UiPanelsFixture {
protected:
    // The home territory lives in account state shared between tests. It must be in place before a
    // list is built, and TearDown puts back -1 so that later tests do not inherit it.
    void SetUp() override {
        UiPanelsFixture::SetUp();
        UiDistrictResetForTest();
        GcGetAccountState()->homeTerritory = HOME;
        g_heard.clear();
        owner = Make(OwnerProc, 0, 0, 0, 0, 600, 600);
    }
    void TearDown() override {
        GcGetAccountState()->homeTerritory = -1;
        UiDistrictResetForTest();
        UiPanelsFixture::TearDown();
    }
    // The control gets the address of the by-value parameter, which stays valid through the Step
    // that follows.
    u32 MakeList(u32 style, UiDistrictChoice current) {
        const u32 f = Make(UiCtlDistrictProc, 0, style, 0, 0, 300, 30, owner);
        FrameSendMsg(f, CTL_DISTRICT_SET_CURRENT, reinterpret_cast<uptr>(&current), 0);
        Step();
        return f;
    }
    // Child 0 of the control is its drop list; the tests below find the dialog at child 1 and the
    // confirmation at child 2.
    static u32 List(u32 f) { return FrameGetChild(f, 0); }
    static std::vector<u32> Items(u32 f) {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(List(f)); ++i) out.push_back(CtlDropListGetItemValue(List(f), i));
        return out;
    }
    // Needs a list with a selection, since the selection is converted to an unsigned index.
    static u32 SelectedValue(u32 f) { return CtlDropListGetItemValue(List(f), u32(CtlDropListGetSelection(List(f)))); }
    // The player picks the item of that value.
    void Pick(u32 f, u32 value) {
        // Looks the index up by value, because positions shift with the counts. The selection is
        // then set by message and the notification delivered to the control by hand. A value that
        // is not offered ends Pick before either is sent.
        const std::vector<u32> items = Items(f);
        const auto it = std::find(items.begin(), items.end(), value);
        ASSERT_NE(it, items.end());
        const u32 index = u32(it - items.begin());
        FrameSendMsg(List(f), CTL_DROPLIST_SELECT, index, 0);
        FrameNotifyParent(List(f), CTL_DROPLIST_NOTIFY_SELECTED, index, 0);
        Step();
    }
    static u32 P(i32 t, u32 l, u32 kind, u32 d) { return UiDistrictPackItem(t, l, kind, d); }
    u32 owner = 0;
};

TEST_F(UiDistrictListTest, UnknownCountsOfferAnyAndDistrictOne) {
    // With no counts known, the current language gets "any" (0x02000000) and district 1
    // (0x02003001), and the third item is already something other than a numbered district.
    const u32 f = MakeList(0, {MAP, 2, 0, 1});
    const std::vector<u32> items = Items(f);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], P(2, 0, 0, 0));
    EXPECT_EQ(items[1], P(2, 0, 3, 1));
    EXPECT_EQ(UiDistrictUnpackItem(items[2]).kind == 3, false);
    EXPECT_EQ(items.back(), P(0, 0, 2, 0));  // "other"
    EXPECT_EQ(SelectedValue(f), P(2, 0, 3, 1));
    EXPECT_TRUE(FrameIsEnabled(List(f)));
}

TEST_F(UiDistrictListTest, OpeningRequestsCountsAndReopensWhenTheyArrive) {
    const u32 f = MakeList(0, {MAP, 2, 0, 1});
    // Opening with unknown counts sends one request, then closes and disables the list until the
    // answer for this very map and territory arrives.
    FrameNotifyParent(List(f), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    Step();
    EXPECT_EQ(UiDistrictCountsRequestsForTest(), 1u);
    EXPECT_FALSE(FrameIsEnabled(List(f)));  // waiting
    EXPECT_FALSE(CtlDropListIsOpen(List(f)));
    u32 counts[UI_DISTRICT_LANGUAGES] = {3};
    UiDistrictCountsAnswerForTest(MAP + 1, 2, counts);  // another map: still waiting
    EXPECT_FALSE(FrameIsEnabled(List(f)));
    // Three districts give "any" and 1 to 3. The list opens again by itself, and district 1 stays
    // selected although the items were rebuilt.
    UiDistrictCountsAnswerForTest(MAP, 2, counts);
    Step();
    EXPECT_TRUE(FrameIsEnabled(List(f)));
    EXPECT_TRUE(CtlDropListIsOpen(List(f)));
    const std::vector<u32> items = Items(f);
    EXPECT_EQ(std::vector<u32>(items.begin(), items.begin() + 4),
              (std::vector<u32>{P(2, 0, 0, 0), P(2, 0, 3, 1), P(2, 0, 3, 2), P(2, 0, 3, 3)}));
    EXPECT_EQ(SelectedValue(f), P(2, 0, 3, 1));
}

TEST_F(UiDistrictListTest, ACurrentDistrictAboveTheCountIsOffered) {
    u32 counts[UI_DISTRICT_LANGUAGES] = {2};
    UiDistrictCountsSetForTest(MAP, 2, counts, UI_DISTRICT_COUNTS_FRESH);
    // The count is 2 but the player is in 7, so 7 follows 1 and 2; the gap from 3 to 6 is not
    // filled.
    const u32 f = MakeList(0, {MAP, 2, 0, 7});
    const std::vector<u32> items = Items(f);
    EXPECT_EQ(std::vector<u32>(items.begin(), items.begin() + 4),
              (std::vector<u32>{P(2, 0, 0, 0), P(2, 0, 3, 1), P(2, 0, 3, 2), P(2, 0, 3, 7)}));
    EXPECT_EQ(SelectedValue(f), P(2, 0, 3, 7));
}

TEST_F(UiDistrictListTest, GameViewConfirmsThenBroadcastsTravel) {
    u32 counts[UI_DISTRICT_LANGUAGES] = {3};
    UiDistrictCountsSetForTest(MAP, 2, counts, UI_DISTRICT_COUNTS_FRESH);
    const u32 f = MakeList(UI_DISTRICT_STYLE_GAME, {MAP, 2, 0, 1});
    Pick(f, P(2, 0, 3, 1));  // where the player is: nothing
    EXPECT_EQ(FrameGetChild(f, 2), 0u);
    EXPECT_TRUE(g_heard.empty());

    Pick(f, P(2, 0, 3, 2));
    const u32 confirm = FrameGetChild(f, 2);
    ASSERT_NE(confirm, 0u);
    // All the bits of 0x95000 must be set on the confirmation, and the list stays disabled while
    // it is up.
    EXPECT_EQ(FrameTestStyle(confirm, 0x95000), 0x95000u);
    EXPECT_FALSE(FrameIsEnabled(List(f)));
    // Yes broadcasts the travel request but does not free the list; that waits for a message
    // ending the request.
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_YES, 0, 0);
    Step();
    EXPECT_EQ(g_heard, (std::vector<std::string>{"travel 100 2 0 2"}));
    EXPECT_FALSE(FrameIsEnabled(List(f)));  // travel requested

    // Answers that do not end the request, then one that does: back to where the player is.
    FrameBroadcast(UI_MSG_TRAVEL_ANSWER, 1, 0);
    EXPECT_FALSE(FrameIsEnabled(List(f)));
    // Each of the three messages ends the request when its value is 0; the same answer with value
    // 1 did not. The first pass picks while the list is still disabled, which works because Pick
    // sends its messages directly.
    for (u32 code : {UI_MSG_TRAVEL_ANSWER, UI_MSG_TRAVEL_DONE_A, UI_MSG_TRAVEL_DONE_B}) {
        Pick(f, P(2, 0, 3, 3));
        FrameNotifyParent(FrameGetChild(f, 2), DLG_MSG_NOTIFY_YES, 0, 0);
        // The answer was notified by hand, so the test removes the box itself before the next pass
        // looks up child 2.
        FrameDestroy(FrameGetChild(f, 2));
        Step();
        EXPECT_FALSE(FrameIsEnabled(List(f)));
        FrameBroadcast(code, 0, 0);
        Step();
        EXPECT_TRUE(FrameIsEnabled(List(f))) << std::hex << code;
        // District 3 was picked, yet the selection returns to 1: the list shows the current place,
        // which no travel message here has changed.
        EXPECT_EQ(SelectedValue(f), P(2, 0, 3, 1));
    }
}

TEST_F(UiDistrictListTest, GameViewConfirmationRefusedKeepsThePlayerWhereHeIs) {
    const u32 f = MakeList(UI_DISTRICT_STYLE_GAME, {MAP, 2, 0, 1});
    // The international territory is offered next to the player's own. Refusing broadcasts
    // nothing, enables the list and puts its selection back.
    Pick(f, P(-2, 0, 0, 0));
    FrameNotifyParent(FrameGetChild(f, 2), DLG_MSG_NOTIFY_NO, 0, 0);
    Step();
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(FrameIsEnabled(List(f)));
    EXPECT_EQ(SelectedValue(f), P(2, 0, 3, 1));
}

TEST_F(UiDistrictListTest, OutsideTheGameViewAChoiceIsToldToTheParent) {
    u32 counts[UI_DISTRICT_LANGUAGES] = {};  // known: no district of language 0
    UiDistrictCountsSetForTest(MAP, 2, counts, UI_DISTRICT_COUNTS_FRESH);
    const u32 f = MakeList(0, {MAP, 2, 0, 0});
    // District 1 is offered although its count is known to be 0, but the parent is told district
    // 0. Without the game style there is no confirmation, so the list stays enabled.
    Pick(f, P(2, 0, 3, 1));
    EXPECT_EQ(g_heard, (std::vector<std::string>{"6 100 2 0 0"}));
    EXPECT_TRUE(FrameIsEnabled(List(f)));
}

TEST_F(UiDistrictListTest, OtherOpensTheDialog) {
    for (u32 style : {0u, u32(UI_DISTRICT_STYLE_GAME)}) {
        const u32 f = MakeList(style, {MAP, 2, 0, 1});
        Pick(f, P(0, 0, 2, 0));
        const u32 dlg = FrameGetChild(f, 1);
        ASSERT_NE(dlg, 0u);
        // Bit 16 is set in both cases, and the game style adds 1024, giving 1040.
        EXPECT_EQ(FrameTestStyle(dlg, 0xFFFF), style ? 1040u : 16u);
        EXPECT_FALSE(FrameIsEnabled(List(f)));
        // Cancelled: the dialog goes and the list comes back.
        FrameNotifyParent(FrameGetChild(dlg, 1), CTL_NOTIFY_MAIN, 0, 0);
        Step();
        EXPECT_EQ(FrameGetChild(f, 1), 0u);
        EXPECT_TRUE(FrameIsEnabled(List(f)));
        FrameDestroy(f);
    }
}

TEST_F(UiDistrictListTest, OutsideValuesAreReadAsNone) {
    // Map, territory and language are all out of range, and then not even the "other" item is
    // listed.
    const u32 f = MakeList(0, {900, 40, 99, 3});
    EXPECT_TRUE(Items(f).empty());
}

// In the international territory the place last visited elsewhere is offered while the account may
// still go there; otherwise its home territory in the interface language.
TEST_F(UiDistrictListTest, TheInternationalTerritoryOffersTheRememberedPlaceWhileItIsValid) {
    constexpr u32 REMEMBERED_LANGUAGE = 5, REMEMBERED_TERRITORY = 6;
    UiLanguageSetForTest(3);
    // Territory 2 in interface language 3, packed as 0x02030000, is the fallback for every
    // remembered pair that is refused.
    const u32 home = P(HOME, 3, 0, 0);
    struct Case {
        i32 territory;
        u32 language;
        u32 offered;
    } cases[] = {
        {3, 0, P(3, 0, 0, 0)},
        {2, 4, P(2, 4, 0, 0)},
        {2, 7, home},    // territory 2 has no districts of language 7
        {3, 4, home},    // nor has territory 3 of language 4
        {5, 0, home},    // served apart from the home territory
        {-2, 0, home},   // the international territory itself is never offered again
        {2, 11, home},   // no district language
        {40, 0, home},   // no territory
        {7, 18, home},   // nothing remembered yet
    };
    for (const Case& c : cases) {
        // The preferences are written before the list is made, so each case is seen by a new
        // control.
        InTask([&] {
            PrSetNumber(REMEMBERED_TERRITORY, u32(c.territory));
            PrSetNumber(REMEMBERED_LANGUAGE, c.language);
        });
        const u32 f = MakeList(0, {MAP, GM_TERRITORY_SHARED, 0, 1});
        const std::vector<u32> items = Items(f);
        // Guards the index below: with fewer than two items, size() - 2 would wrap.
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items[items.size() - 2], c.offered) << c.territory << " " << c.language;
        EXPECT_EQ(items.back(), P(0, 0, 2, 0));
        FrameDestroy(f);
        Step();
    }
}

TEST_F(UiDistrictListTest, DialogListsAndAnswers) {
    const u32 dlg = Make(UiCtlDistrictDlgProc, 0, 0, 0, 0, 500, 200, owner);
    const UiDistrictChoice c = {MAP, 2, 3, 0};
    FrameSendMsg(dlg, CTL_DISTRICTDLG_SET, reinterpret_cast<uptr>(&c), 0);
    Step();
    // The dialog's children are the accept button 0, cancel 1, then the district, language and
    // region lists at 2, 3 and 4.
    const u32 regions = FrameGetChild(dlg, 4), languages = FrameGetChild(dlg, 3), districts = FrameGetChild(dlg, 2);
    std::vector<u32> order;
    for (u32 i = 0; i < CtlDropListGetCount(regions); ++i) order.push_back(CtlDropListGetItemValue(regions, i));
    // The order in which the dialog shows regions, which is not numeric.
    const u32 all[] = {0, 4, 3, 1, 2, 5};
    std::vector<u32> expected;
    for (u32 r : all) {
        // Region 5 is checked against territory -2 directly. Any other region is expected when at
        // least one of territories 0 to 6 belongs to it and matches the home territory.
        bool offered = r == 5 ? GmTerritoryMatch(HOME, -2) : false;
        for (i32 t = 0; t < 7 && r != 5; ++t) offered |= UiDistrictRegionOfTerritory(t) == r && GmTerritoryMatch(t, HOME);
        if (offered) expected.push_back(r);
    }
    EXPECT_EQ(order, expected);
    // Territory 2 belongs to region 4, so that region is selected from the choice that was set.
    EXPECT_EQ(CtlDropListGetItemValue(regions, u32(CtlDropListGetSelection(regions))), 4u);
    std::vector<u32> langs;
    for (u32 i = 0; i < CtlDropListGetCount(languages); ++i) langs.push_back(CtlDropListGetItemValue(languages, i));
    EXPECT_TRUE(std::is_sorted(langs.begin(), langs.end()));
    EXPECT_EQ(CtlDropListGetItemValue(languages, u32(CtlDropListGetSelection(languages))), 3u);
    EXPECT_EQ(CtlDropListGetCount(districts), 2u);  // any and 1
    EXPECT_TRUE(FrameIsEnabled(districts));

    // The international region hides the languages.
    const auto it = std::find(order.begin(), order.end(), 5u);
    if (it != order.end()) {
        FrameSendMsg(regions, CTL_DROPLIST_SELECT, u32(it - order.begin()), 0);
        // The notification carries index 0 whatever was selected, so the expected -2 has to come
        // from the list's own selection.
        FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECTED, 0, 0);
        Step();
        EXPECT_FALSE(FrameIsVisible(languages));
        EXPECT_FALSE(FrameIsEnabled(languages));  // one item
        ASSERT_FALSE(g_heard.empty());
        // The prefix covers code, map and territory; language and district are left open.
        EXPECT_EQ(g_heard.back().substr(0, 10), "66 100 -2 ");
    }
    g_heard.clear();
    // Accepting sends a single 64 with the choice, and the dialog frame is gone after the next
    // step.
    FrameNotifyParent(FrameGetChild(dlg, 0), CTL_NOTIFY_MAIN, 0, 0);
    Step();
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].substr(0, 7), "64 100 ");
    EXPECT_FALSE(FrameIsValid(dlg));
}

// Only regions served with the home territory are offered, in the dialog's order; a list of one
// item is of no use and stays disabled.
TEST_F(UiDistrictListTest, DialogOffersTheRegionsOfTheHomeGroupOnly) {
    struct Case {
        i32 home;
        std::vector<u32> regions;
    } cases[] = {{2, {0, 4, 3, 5}}, {0, {0, 4, 3, 5}}, {5, {2}}, {6, {1}}};
    for (const Case& k : cases) {
        // Set before the dialog is made. Home 5 leaves region 2 alone and home 6 leaves region 1
        // alone, so in those cases the region list is disabled.
        GcGetAccountState()->homeTerritory = k.home;
        const u32 dlg = Make(UiCtlDistrictDlgProc, 0, 0, 0, 0, 500, 200, owner);
        const UiDistrictChoice c = {MAP, k.home, 0, 0};
        FrameSendMsg(dlg, CTL_DISTRICTDLG_SET, reinterpret_cast<uptr>(&c), 0);
        Step();
        const u32 regions = FrameGetChild(dlg, 4);
        std::vector<u32> order;
        for (u32 i = 0; i < CtlDropListGetCount(regions); ++i) order.push_back(CtlDropListGetItemValue(regions, i));
        EXPECT_EQ(order, k.regions) << k.home;
        EXPECT_EQ(FrameIsEnabled(regions), k.regions.size() >= 2) << k.home;
        FrameDestroy(dlg);
        Step();
    }
}

// While the dialog waits for counts no list can be used; their arrival opens the district list.
TEST_F(UiDistrictListTest, DialogListsWaitForTheCounts) {
    const u32 dlg = Make(UiCtlDistrictDlgProc, 0, 0, 0, 0, 500, 200, owner);
    const UiDistrictChoice c = {MAP, 2, 0, 0};
    FrameSendMsg(dlg, CTL_DISTRICTDLG_SET, reinterpret_cast<uptr>(&c), 0);
    Step();
    const u32 lists[] = {FrameGetChild(dlg, 2), FrameGetChild(dlg, 3), FrameGetChild(dlg, 4)};
    EXPECT_TRUE(FrameIsEnabled(lists[0]));  // any and district 1
    // Opening the district list starts the request, and the language and region lists are disabled
    // with it, so the choice cannot move away from the pair being asked for.
    FrameNotifyParent(lists[0], CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    Step();
    EXPECT_EQ(UiDistrictCountsRequestsForTest(), 1u);
    for (u32 l : lists) EXPECT_FALSE(FrameIsEnabled(l));
    u32 counts[UI_DISTRICT_LANGUAGES] = {4};
    UiDistrictCountsAnswerForTest(MAP, 2, counts);
    Step();
    for (u32 l : lists) EXPECT_TRUE(FrameIsEnabled(l));
    EXPECT_EQ(CtlDropListGetCount(lists[0]), 5u);  // any and 1 to 4
    EXPECT_TRUE(CtlDropListIsOpen(lists[0]));
}

}  // namespace

// The current district comes from the server: a language or territory the control cannot read lists
// nothing and is logged, never a failed check.
TEST_F(UiDistrictListTest, AServerDistrictTheListCannotReadListsNothing) {
    // The low byte of 0x109 is 9, a language that would be accepted, so the whole value has to be
    // checked before any narrowing. The second case has a good language and a territory out of
    // range.
    for (const UiDistrictChoice bad : {UiDistrictChoice{MAP, 2, 0x109, 3}, UiDistrictChoice{MAP, 99, 0, 3}}) {
        const u32 f = MakeList(0, bad);
        EXPECT_TRUE(Items(f).empty());
        FrameDestroy(f);
        Step();
    }
}
