// The equipment colour pickers: choices to the creation state, the show-head flag, the pickers of
// professions whose head item takes no dye, and a lost connection.
#include <gtest/gtest.h>

#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Text/ConstChar.h"
#include "Game/GmCtlColorPick.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Items/GmDoll.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"

namespace {

// Checks that the colour picker group keeps the creation context, its child controls and the
// show-head flag in step. SetUp prepares a context with three equipped items, Make builds the
// group from it, and the tests then click colours, send notifications or broadcast messages and
// compare the context with what the controls show. Tables and context must be set before Make,
// because the first showing is taken from them. What the group sends and the clicks it plays are
// counted by the shared base fixture.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::map<u32, u32> g_criProfessions;  // item -> profession word

class CrItemColorTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        g_criProfessions.clear();
        // An item missing from the map gets profession word 0; count() comes first so that the
        // lookup adds no entry.
        CrSetItemProfessionForTest([](u32 item) { return g_criProfessions.count(item) ? g_criProfessions[item] : 0u; });
        Init(&c);
        c.profession = 1;
        c.step = CR_STEP_BODY;
        // Head, torso and feet are equipped.
        for (auto [item, slot] : {std::pair{501u, 4u}, std::pair{502u, 2u}, std::pair{505u, 5u}}) {
            // These are equipment slots, which differ from picker numbers: head 4 is picker 0,
            // torso 2 is picker 1, feet 5 is picker 4. The legs, slot 3, stay bare, so picker 2
            // must show item 0.
            g_crItemSlots[item] = slot;
            g_crEquipped[slot] = item;
        }
    }
    void TearDown() override {
        CrSetItemProfessionForTest(nullptr);
        CrFixture::TearDown();
    }
    void Make() {
        group = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 0, CrItemColorProc, reinterpret_cast<uptr>(&c), nullptr);
        Step();
    }
    u32 Picker(u32 slot) const { return FrameGetChild(group, slot); }
    u32 Colours(u32 slot) const { return FrameGetChild(Picker(slot), CR_COLOUR_COLORS); }
    u32 Icon(u32 slot) const { return FrameGetChild(Picker(slot), CR_COLOUR_ITEM_ICON); }
    // Finds a dye's place in the creation list, which is what a picker reports as its selection.
    // An unlisted colour gives 99, so comparing it with a real selection fails.
    static u32 IndexOf(u32 colour) {
        for (u32 i = 0; i < CR_CREATION_DYE_COUNT; ++i)
            if (CrCreationDyeList(i) == colour) return i;
        return 99;
    }
    CrContext c{};
    u32 group = 0;
};

TEST_F(CrItemColorTest, PickersShowItemsAndColoursWithoutChoosing) {
    Make();
    EXPECT_EQ(GmCtlItemImageShownForTest(Icon(0)), 501u);
    EXPECT_EQ(GmCtlItemImageShownForTest(Icon(1)), 502u);
    EXPECT_EQ(GmCtlItemImageShownForTest(Icon(2)), 0u);
    for (u32 slot = 0; slot < CR_COLOUR_PICKERS; ++slot)
        EXPECT_EQ(GmCtlColorPickSelectedForTest(Colours(slot)), static_cast<i32>(IndexOf(c.slotColours[slot])));
    // Showing the colours echoed notifications: they are no choice.
    EXPECT_FALSE(CrTestFlags(&c, CR_FLAG_SHOW_HEAD));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Clicks(), 0u);
    EXPECT_NEAR(FrameGetOpacity(Picker(0)), 1.0f, 1e-5);
    // With nothing under the mouse the head picker is lit and the others are dimmed to a tenth.
    for (u32 slot = 1; slot < CR_COLOUR_PICKERS; ++slot) EXPECT_NEAR(FrameGetOpacity(Picker(slot)), 0.1f, 1e-5);
    EXPECT_EQ(std::u16string(CrItemColorFormForTest(group)), u"CharCreate-ItemColorGroup");
}

TEST_F(CrItemColorTest, ChoosingAColourStoresTheDyeAndTheHeadTurnsShowHeadOn) {
    Make();
    const u32 torsoNow = IndexOf(c.slotColours[1]);
    // The colour in force sends nothing.
    GmCtlColorPickClickForTest(Colours(1), torsoNow);
    EXPECT_TRUE(Sent().empty());
    // The next dye in the list, wrapping from the last to the first, so it differs from the one in
    // force.
    const u32 other = (torsoNow + 1) % CR_CREATION_DYE_COUNT;
    GmCtlColorPickClickForTest(Colours(1), other);
    EXPECT_EQ(c.slotColours[1], CrCreationDyeList(other));
    EXPECT_FALSE(CrTestFlags(&c, CR_FLAG_SHOW_HEAD));
    // A head colour checks "ShowHead" and turns the flag on.
    Watch({CR_MSG_SHOW_HEAD_CHANGED});
    const u32 head = (IndexOf(c.slotColours[0]) + 1) % CR_CREATION_DYE_COUNT;
    GmCtlColorPickClickForTest(Colours(0), head);
    EXPECT_EQ(c.slotColours[0], CrCreationDyeList(head));
    EXPECT_TRUE(CrTestFlags(&c, CR_FLAG_SHOW_HEAD));
    EXPECT_EQ(CtlBtnIsChecked(FrameGetChild(Picker(0), CR_COLOUR_SHOW_HEAD)), 1u);
    // Choosing the head colour both checks the box and sets the flag, yet the change must be
    // announced just once.
    EXPECT_EQ(g_uiPanelsHeard.size(), 1u);
    EXPECT_GE(Clicks(), 3u);
}

TEST_F(CrItemColorTest, HeadItemWithoutDyeHidesItsColoursAndLightsTheTorso) {
    // The head item's profession matches the character's, both 6, and this is the case in which
    // the head takes no dye.
    g_criProfessions[501] = 6;
    c.profession = 6;
    Make();
    EXPECT_FALSE(FrameIsVisible(Colours(0)));
    EXPECT_TRUE(FrameIsVisible(Colours(1)));
    EXPECT_EQ(std::u16string(CrItemColorFormForTest(Picker(0))), u"CharCreate-ItemColorNoHelmColor");
    EXPECT_EQ(std::u16string(CrItemColorFormForTest(group)), u"CharCreate-ItemColorGroupNoHelmColor");
    // Without head colours the torso takes over as the picker lit at rest.
    EXPECT_NEAR(FrameGetOpacity(Picker(1)), 1.0f, 1e-5);
    for (u32 slot : {0u, 2u, 3u, 4u}) EXPECT_NEAR(FrameGetOpacity(Picker(slot)), 0.1f, 1e-5) << slot;
    // Another head item takes dye again.
    g_crEquipped[4] = 511;
    // Item 511 is not in g_criProfessions, so its profession word is 0 and the head colours come
    // back, although the character is still profession 6.
    g_crItemSlots[511] = 4;
    FrameSendMsg(Picker(0), CR_COLOUR_SET_ITEM, 511, 0);
    EXPECT_TRUE(FrameIsVisible(Colours(0)));
    EXPECT_EQ(std::u16string(CrItemColorFormForTest(Picker(0))), u"CharCreate-ItemColorPickHead");
}

TEST_F(CrItemColorTest, LostConnectionEmptiesEveryIcon) {
    Make();
    FrameBroadcast(MS_UI_DISCONNECTED, 0, 0);
    for (u32 slot = 0; slot < CR_COLOUR_PICKERS; ++slot) EXPECT_EQ(GmCtlItemImageShownForTest(Icon(slot)), 0u);
}

TEST_F(CrItemColorTest, PickerChildrenTakeTheirParametersAndMetrics) {
    Make();
    for (u32 slot = 0; slot < CR_COLOUR_PICKERS; ++slot) {
        // The creation dye list: {colours, 0, 0, 8, 2, -1}.
        const GmColorPickParam dyes = GmCtlColorPickParamForTest(Colours(slot));
        ASSERT_NE(dyes.colours, nullptr) << slot;
        for (u32 i = 0; i < CR_CREATION_DYE_COUNT; ++i) EXPECT_EQ(dyes.colours[i], CrCreationDyeList(i));
        EXPECT_EQ(dyes.source, 0u);
        EXPECT_EQ(dyes.firstBlank, 0u);
        EXPECT_EQ(dyes.count, 8u);
        EXPECT_EQ(dyes.rows, 2u);
        EXPECT_EQ(dyes.selected, -1);
        // Filled with 9 so that a word the call leaves unwritten cannot pass for an expected 0.
        u32 icon[4] = {9, 9, 9, 9};
        GmCtlItemImageParamForTest(Icon(slot), icon);
        EXPECT_EQ(std::vector<u32>(icon, icon + 4), (std::vector<u32>{2, 0, 0, 0})) << slot;
        EXPECT_EQ(FrameGetChild(Picker(slot), CR_COLOUR_SHOW_HEAD) != 0, slot == 0) << slot;
    }
    // "ShowHead": a check box whose check picture is 16 x 16 with 2 pixels before its label.
    CtlBtnLabelMetrics m = {0, 0, 0};
    FrameSendMsg(FrameGetChild(Picker(0), CR_COLOUR_SHOW_HEAD), CTL_BTN_GET_LABEL_METRICS, 0,
                 reinterpret_cast<uptr>(&m));
    EXPECT_EQ(m.checkHeight, 16.0f);
    EXPECT_EQ(m.checkWidth, 16.0f);
    EXPECT_EQ(m.gap, 2.0f);
}

TEST_F(CrItemColorTest, ShowHeadCheckSetsTheFlagAndMouseOverLightsOnePicker) {
    Make();
    const u32 check = FrameGetChild(Picker(0), CR_COLOUR_SHOW_HEAD);
    // Sent as if the check box had reported it: 7 is checked, 8 is unchecked.
    FrameNotifyParent(check, 7, 0, 0);
    EXPECT_TRUE(CrTestFlags(&c, CR_FLAG_SHOW_HEAD));
    FrameNotifyParent(check, 8, 0, 0);
    EXPECT_FALSE(CrTestFlags(&c, CR_FLAG_SHOW_HEAD));
    EXPECT_EQ(Clicks(), 4u);  // the check's own and the group's on the body step
    // The mouse over the legs' colours: that picker comes up over a quarter second, the head goes down.
    const FrameMouseOver over = {Colours(2), 0};
    // The frame under the mouse is the colour control, a child of the picker, so the group has to
    // find the picker that holds it. The message goes straight to the group.
    FrameDeliver(&FrameFromId(group)->msg, FRAME_MSG_MOUSE_OVER_CHANGED, reinterpret_cast<uptr>(&over), 0);
    // Thirty steps are enough for the quarter-second fade to end.
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_NEAR(FrameGetOpacity(Picker(2)), 1.0f, 1e-5);
    EXPECT_NEAR(FrameGetOpacity(Picker(0)), 0.1f, 1e-5);
    EXPECT_NEAR(FrameGetOpacity(Picker(1)), 0.1f, 1e-5);
}

}  // namespace
