// The start button, its menu and the entry icons on the headless frame system, with the mission
// module fed by the local test peer on 127.0.0.1: rows in menu order, their colours, choosing,
// opening and closing, where the menu opens, and the icons' shared art.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Os/tests/ExeTestReport.h"
#include "Game/Status/tests/GmStartMenuTestSupport.h"

namespace {

using namespace gmstart;

// What the start button tells its parent.
struct Told {
    // The notification code, kept with its argument so a test can compare what was told and in
    // what order.
    u32 code;
    uptr arg;
    bool operator==(const Told&) const = default;
};
// Filled by ParentProc, a plain function with no access to the fixture, which is why this is a
// global. It outlives each test, so SetUp empties it.
std::vector<Told> g_told;

// Stands in for the screen that owns the button. Start menu codes from DROPPED to ICON_MOVED are
// recorded, other child notifications with a value are swallowed with 0, and the rest goes to the
// default procedure so that the frame still behaves normally.
u32 ParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY && value) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code >= GM_START_NOTIFY_DROPPED && n->code <= GM_START_NOTIFY_ICON_MOVED)
            g_told.push_back({n->code, n->arg});
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class GmStartMenuTest : public StartMenuFixture {
protected:
    // The base comes first because EnterMap needs the modules it brings up. Each test then begins
    // on a plain map with instance type 0.
    void SetUp() override {
        StartMenuFixture::SetUp();
        g_told.clear();
        EnterMap(PLAIN, 0);
    }
    void TearDown() override {
        // The frames go before the base takes the modules down. The validity check covers tests
        // that made no parent, where the id is still 0, and the one that already destroyed it.
        Do([this] {
            if (FrameIsValid(m_parent)) FrameDestroy(m_parent);
        });
        StartMenuFixture::TearDown();
    }
    // The button in a 1000 x 800 parent at (x, y).
    u32 MakeButton(float x, float y) {
        // Overwrites m_parent, so a test that calls this twice has to destroy the first parent
        // itself. The layout pass gives both frames their geometry before a press places the menu
        // against it.
        return Ctx([&] {
            m_parent = FrameCreate(0, 0, 0, ParentProc, 0, nullptr);
            const float ppos[2] = {0, 0}, psize[2] = {1000, 800};
            FrameSetRect(m_parent, ppos, psize);
            const u32 b = FrameCreate(m_parent, 0, 109, GmStartMenuButtonProc, 0, u"StartMenuBar");
            const float pos[2] = {x, y}, size[2] = {84, 21};
            FrameSetRect(b, pos, size);
            FrameLayoutPass();
            return b;
        });
    }
    // Delivers the mouse-down straight to the button's procedures, with no pointer routing. The
    // press alone opens or closes the menu; no release follows.
    static void Press(u32 button) {
        const FrameMouseMsg m = {0, 0, 5, 5, 1, 0, 0};
        FrameDeliver(&FrameFromId(button)->msg, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
    }
    // The menu is the button's child with id 0, so a result of 0 means that the menu is closed.
    static u32 MenuOf(u32 button) { return FrameGetChild(button, 0); }
    // Follows creation order, not screen position. Ids at or above GM_START_MENU_ENTRIES are
    // folded into 17, so the expected list also pins where the dividers fall.
    static std::vector<u32> Rows(u32 menu) {
        std::vector<u32> ids;
        for (u32 c = FrameGetRelative(menu, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(menu, FRAME_REL_NEXT_CREATED, c))
            ids.push_back(FrameGetChildId(c) < GM_START_MENU_ENTRIES ? FrameGetChildId(c) : 17);
        return ids;
    }
    // Child 2 of a row is its title. The control writes through the pointer; if it wrote nothing,
    // the 0 left here would match neither of the opaque colours expected.
    static u32 TitleColour(u32 menu, u32 entry) {
        u32 colour = 0;
        FrameSendMsg(FrameGetChild(FrameGetChild(menu, entry), 2), CTL_TEXT_GET_COLOR, 0,
                     reinterpret_cast<uptr>(&colour));
        return colour;
    }

    // Stays 0 until MakeButton runs; TearDown destroys whatever it last named.
    u32 m_parent = 0;
};

TEST_F(GmStartMenuTest, APressOpensTheListedRowsInMenuOrderAndASecondPressCloses) {
    const u32 b = MakeButton(10, 10);
    Do([b] { Press(b); });
    const u32 menu = Ctx([b] { return MenuOf(b); });
    ASSERT_NE(menu, 0u);
    // In an outpost 11 (observers) and 13 (combat) have no rows; 17 marks a divider.
    EXPECT_EQ(Ctx([menu] { return Rows(menu); }),
              (std::vector<u32>{3, 12, 6, 17, 16, 14, 5, 4, 17, 10, 9, 8, 17, 15, 2, 0, 7, 1}));
    // Usable titles are light, the rest grey.
    EXPECT_EQ(Ctx([menu] { return TitleColour(menu, 3); }), 0xFFFFEAB8u);
    // Entry 16 needs scores, and this test delivers none, so its row is listed but grey.
    EXPECT_EQ(Ctx([menu] { return TitleColour(menu, 16); }), 0xFFA0A0A0u);
    Do([b] { Press(b); });
    EXPECT_EQ(Ctx([b] { return MenuOf(b); }), 0u);
}

TEST_F(GmStartMenuTest, AnUnusableRowKeepsTheMenuOpenAUsableOneIsPerformed) {
    const u32 b = MakeButton(10, 10);
    Do([b] { Press(b); });
    const u32 menu = Ctx([b] { return MenuOf(b); });
    ASSERT_NE(menu, 0u);
    // The choice is sent as the row's own notification, without mouse input. Entry 16 is not
    // usable here, so the same menu must still be there afterwards and the parent must have heard
    // nothing.
    Do([menu] { FrameNotifyParent(FrameGetChild(menu, 16), GM_START_NOTIFY_CHOSEN, 16, 0); });
    EXPECT_EQ(Ctx([b] { return MenuOf(b); }), menu);
    EXPECT_TRUE(g_told.empty());
    // Entry 3 is usable: the menu closes, the parent gets exactly one PERFORM carrying 3, and the
    // button must not be left checked.
    Do([menu] { FrameNotifyParent(FrameGetChild(menu, 3), GM_START_NOTIFY_CHOSEN, 3, 0); });
    EXPECT_EQ(Ctx([b] { return MenuOf(b); }), 0u);
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_PERFORM, 3}}));
    EXPECT_EQ(Ctx([b] { return CtlBtnIsChecked(b); }), 0u);
}

TEST_F(GmStartMenuTest, TheMenuOpensTowardTheMiddleOfTheParent) {
    struct Case {
        float x, y;
        bool above, left;
    };
    // Y grows upwards in the 1000 x 800 parent. A button at (10, 10) is near the bottom left, so
    // its menu extends up and to the right; one at (900, 700) gets a menu that extends down and to
    // the left.
    for (const Case c : {Case{10, 10, true, true}, Case{900, 700, false, false}}) {
        const u32 b = MakeButton(c.x, c.y);
        const std::vector<float> box = Ctx([b] {
            Press(b);
            // The menu has only just been created, so a layout pass must run before its geometry
            // and insets are read.
            FrameLayoutPass();
            float pos[2] = {}, size[2] = {};
            FrameGetGeometry(MenuOf(b), pos, size, nullptr, nullptr);
            // The art and insets face the button: left, bottom, right, top.
            const FrameRect in = FrameGetInsets(MenuOf(b));
            return std::vector<float>{pos[0], pos[1], size[0], size[1], in.left, in.bottom, in.right, in.top};
        });
        ASSERT_EQ(box.size(), 8u);
        const std::vector<float> insets(box.begin() + 4, box.end());
        // Turning the menu round swaps the pairs: left and right 10/4 become 4/10, and bottom and
        // top 10/24 become 24/10.
        EXPECT_EQ(insets, c.above ? (std::vector<float>{10, 10, 4, 24}) : (std::vector<float>{4, 24, 10, 10}))
            << c.x;
        // Positions are relative to the 84 x 21 button. Opening upwards puts the menu's bottom at
        // 21 - 15 = 6; opening downwards puts its top at 15, so either way it overlaps the button.
        if (c.above)
            EXPECT_EQ(box[1], 21 - 15) << c.x;  // its bottom 15 below the button's top
        else
            EXPECT_EQ(box[1] + box[3], 15) << c.x;  // its top 15 above the button's bottom
        // One case lines up the left edges at 0, the other the right edges at 84.
        if (c.left)
            EXPECT_EQ(box[0], 0) << c.x;
        else
            EXPECT_EQ(box[0] + box[2], 84) << c.x;
        EXPECT_GE(box[2], 180) << c.x;
        // Takes the button and its menu along, so the next round's MakeButton can replace m_parent
        // without leaving frames behind.
        Do([this] { FrameDestroy(m_parent); });
    }
}

TEST_F(GmStartMenuTest, IconsOfOneEntryShareTheArtTheLastLetsItGo) {
    // The vector collects the use count with two icons, the count with one, the survivor's width
    // and height, and the count with none. These icons have no parent frame, so m_parent is not
    // involved.
    const std::vector<u32> uses = Ctx([] {
        std::vector<u32> u;
        const uptr entry = 4;
        const u32 a = FrameCreate(0, 0, 0, GmStartMenuIconProc, entry, nullptr);
        const u32 b = FrameCreate(0, 0, 0, GmStartMenuIconProc, entry, nullptr);
        u.push_back(GmStartMenuIconArtUsesForTest());
        FrameDestroy(a);
        u.push_back(GmStartMenuIconArtUsesForTest());
        float size[2] = {0, 0};
        const float offered[2] = {100, 100};
        // Asked after the first icon has gone: the survivor still measures 24 x 24, although 100 x
        // 100 is offered.
        FrameCalcSize(size, b, offered);
        u.push_back(u32(size[0]));
        u.push_back(u32(size[1]));
        FrameDestroy(b);
        u.push_back(GmStartMenuIconArtUsesForTest());
        return u;
    });
    EXPECT_EQ(uses, (std::vector<u32>{2, 1, 24, 24, 0}));
}

TEST_F(GmStartMenuTest, ARowShowsTheNameOfItsBoundKeyOnly) {
    Do([] {
        u32 map[117];
        // Fills the whole map with 116 first, so that slot 30 is the one place that names a start
        // menu action. The map is set before the press because the rows are built when the menu
        // opens.
        for (u32& k : map) k = 116;
        map[30] = GmStartMenuTable[3].action;
        FrameSetKeyMap(117, map);
    });
    const u32 b = MakeButton(10, 10);
    Do([b] { Press(b); });
    const u32 menu = Ctx([b] { return MenuOf(b); });
    ASSERT_NE(menu, 0u);
    // Child 3 of a row is its key name. Entry 3 has a bound key and gets one; entry 12 has none,
    // so the child must be absent rather than empty.
    EXPECT_NE(Ctx([menu] { return FrameGetChild(FrameGetChild(menu, 3), 3); }), 0u);
    EXPECT_EQ(Ctx([menu] { return FrameGetChild(FrameGetChild(menu, 12), 3); }), 0u);
}

TEST_F(GmStartMenuTest, AnUnusableRowsKeyNameIsGreyToo) {
    Do([] {
        u32 map[117];
        for (u32& k : map) k = 116;
        map[30] = GmStartMenuTable[3].action;
        map[31] = GmStartMenuTable[16].action;  // 16 is not usable without scores
        FrameSetKeyMap(117, map);
    });
    const u32 b = MakeButton(10, 10);
    Do([b] { Press(b); });
    const u32 menu = Ctx([b] { return MenuOf(b); });
    ASSERT_NE(menu, 0u);
    // Returns 0 when the row has no key name, which fails the colour checks instead of sending a
    // message to frame 0.
    const auto keyColour = [menu](u32 entry) {
        return Ctx([menu, entry] {
            u32 colour = 0;
            const u32 key = FrameGetChild(FrameGetChild(menu, entry), 3);
            if (key) FrameSendMsg(key, CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&colour));
            return colour;
        });
    };
    EXPECT_EQ(keyColour(3), 0xFFFFEAB8u);
    EXPECT_EQ(keyColour(16), 0xFFA0A0A0u);
}

TEST_F(GmStartMenuTest, TheButtonTakesScreenIconsAndIconsTakeEachOther) {
    const u32 b = MakeButton(10, 10);
    const auto accepts = [&](u32 frame, u32 kind) {
        return Ctx([frame, kind] {
            i32 word = 0;
            // The message carries the address of `word`, and a frame that accepts the drag writes
            // its drop kind there. A word still 0 means that the drag was refused.
            const FrameDragMsg m = {1, 1, kind, nullptr, reinterpret_cast<std::intptr_t>(&word), 0, 0};
            FrameDeliver(&FrameFromId(frame)->msg, FRAME_MSG_DRAG_OVER, reinterpret_cast<uptr>(&m), 0);
            return word;
        });
    };
    EXPECT_EQ(accepts(b, GM_START_DRAG_ICON), i32{GM_START_DROP_BUTTON});
    EXPECT_EQ(accepts(b, GM_START_DRAG_ROW), 0);
    const u32 icon = Ctx([this] { return GmStartMenuPlaceIcon(4, m_parent, 120); });
    EXPECT_EQ(accepts(icon, GM_START_DRAG_ICON), i32{GM_START_DROP_ICON});
    EXPECT_EQ(accepts(icon, GM_START_DRAG_ROW), 0);
}

TEST_F(GmStartMenuTest, AScreenIconDroppedOnTheButtonOrElsewhereTellsItsParent) {
    MakeButton(10, 10);
    const u32 icon = Ctx([this] {
        const u32 f = GmStartMenuPlaceIcon(4, m_parent, 120);
        const float pos[2] = {300, 200}, size[2] = {24, 24};
        FrameSetRect(f, pos, size);
        FrameLayoutPass();
        return f;
    });
    // At the drag's end the field that held an address during drag-over carries the answer itself,
    // so each outcome can be played without a real target.
    const auto drop = [&](std::intptr_t state) {
        Do([icon, state] {
            const FrameDragMsg m = {40, 50, GM_START_DRAG_ICON, nullptr, state, 0, 0};
            FrameDeliver(&FrameFromId(icon)->msg, FRAME_MSG_DRAG_END, reinterpret_cast<uptr>(&m), 0);
        });
    };
    drop(GM_START_DROP_BUTTON);
    drop(0);
    drop(GM_START_DROP_ICON);
    // Three drops give two records: the button reports DROPPED, no target reports ICON_MOVED, and
    // a drop on another icon tells this parent nothing.
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_DROPPED, 4}, {GM_START_NOTIFY_ICON_MOVED, 4}}));
}

using GmStartMenuDeathTest = GmStartMenuTest;

// The class art belongs to the procedure's registration: a second creation or a release of art that
// is not there is the program's own misuse.
TEST_F(GmStartMenuDeathTest, TheButtonsArtMadeTwiceOrReleasedWhenMissingIsAFailedCheck) {
    ExeTestDeathStyle();
    // Calls the procedure directly with frame id 0, so the class messages arrive outside the frame
    // system's own registration.
    const auto classCode = [](u32 code) {
        Do([code] {
            const FrameMsg m = {0, code, nullptr, 0, 0, 0};
            GmStartMenuButtonProc(&m, 0, 0);
        });
    };
    // Must come before MakeButton, while no art exists to release. Creating the button registers
    // the procedure and makes the art, which turns the next REGISTERED into the second creation.
    // Death statements run in a child process, so this process keeps its state.
    EXPECT_DEATH(classCode(FRAME_MSG_PROC_UNREGISTERED), "");
    MakeButton(10, 10);
    EXPECT_DEATH(classCode(FRAME_MSG_PROC_REGISTERED), "");
}

}  // namespace
