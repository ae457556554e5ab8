// The start menu under the mouse: button presses, moves and releases queued as the window's input
// events of the UI task (a 2048 x 1024 screen, one unit per pixel), so that the frame system's own
// picking, capture and drag and drop deliver them; the mission module fed by the local test peer on
// 127.0.0.1. Choosing by press-move-release, dragging rows and screen icons out with their
// thresholds, drops on the view, the button and another icon, the drag cursors, and the art the
// button and the icons draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Status/tests/GmStartMenuTestSupport.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/EvtQueue.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace gmstartmouse {

using namespace gmstart;

// Powers of two: the window's points across the screen come back to whole units exactly.
constexpr float SCREEN_W = 2048, SCREEN_H = 1024;
constexpr u32 BUTTON_ID = 109;
constexpr float BUTTON_X = 10, BUTTON_Y = 10, BUTTON_W = 84, BUTTON_H = 21;
constexpr u32 BUTTON_ART = 143780, ICON_ART = 143781;
constexpr u32 CURSOR_PLAIN = 8957, CURSOR_REFUSED = 89820, CURSOR_ACCEPTED = 9075;

// What the view heard from its children: code, argument and the point when one came with it.
struct Told {
    u32 code;
    uptr arg;
    bool hasPoint;
    float point[2];
    bool operator==(const Told& o) const {
        return code == o.code && arg == o.arg && hasPoint == o.hasPoint &&
               (!hasPoint || (std::fabs(point[0] - o.point[0]) < 1e-3f && std::fabs(point[1] - o.point[1]) < 1e-3f));
    }
};
std::ostream& operator<<(std::ostream& o, const Told& t) {
    o << "{" << t.code << ", " << t.arg;
    if (t.hasPoint) o << ", (" << t.point[0] << ", " << t.point[1] << ")";
    return o << "}";
}
std::vector<Told> g_told;
std::vector<u32> g_offered;  // drag kinds offered to the view

// The game view as far as the menu sees it: it takes menu rows dropped on it, not screen icons.
u32 ViewProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY && value) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code >= GM_START_NOTIFY_DROPPED && n->code <= GM_START_NOTIFY_ICON_MOVED &&
            !(n->code == GM_START_NOTIFY_HOVER && n->childId != BUTTON_ID)) {
            Told t{n->code, n->arg, n->data != 0, {0, 0}};
            if (n->data) std::memcpy(t.point, reinterpret_cast<const float*>(n->data), sizeof t.point);
            g_told.push_back(t);
        }
        return 0;
    }
    if (msg->code == FRAME_MSG_DRAG_OVER && value) {
        const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
        g_offered.push_back(m->kind);
        if (m->kind == GM_START_DRAG_ROW && m->accept) *reinterpret_cast<i32*>(m->accept) = 9;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class GmStartMenuMouseTest : public StartMenuFixture {
protected:
    void SetUp() override {
        StartMenuFixture::SetUp();
        g_told.clear();
        g_offered.clear();
        EnterMap(PLAIN, 0);
        // The window's input path: every delivered mouse event also updates the held buttons.
        EvtSetInputBridge(nullptr, EvtInputStateUpdate);
        Queue(EVT_GROUP_WINDOW_SIZED, {u32(SCREEN_W), u32(SCREEN_H)});
        m_view = Ctx([] {
            const u32 view = FrameCreate(0, 0, 0, ViewProc, 0, nullptr);
            const float pos[2] = {0, 0}, size[2] = {SCREEN_W, SCREEN_H};
            FrameSetRect(view, pos, size);
            FrameSetMouseFlags(view, FRAME_MOUSE_DROP, 0);
            UiSkinArtRecord(true);
            return view;
        });
        m_button = Ctx([this] {
            const u32 b = FrameCreate(m_view, 0, BUTTON_ID, GmStartMenuButtonProc, 0, u"StartMenuBar");
            const float pos[2] = {BUTTON_X, BUTTON_Y}, size[2] = {BUTTON_W, BUTTON_H};
            FrameSetRect(b, pos, size);
            return b;
        });
        Steps();
    }
    void TearDown() override {
        Do([this] {
            UiSkinArtRecord(false);
            if (FrameIsValid(m_view)) FrameDestroy(m_view);
        });
        EvtSetInputBridge(nullptr, nullptr);
        EvtOsResetForTest();
        StartMenuFixture::TearDown();
    }

    static void Steps(u32 n = 3) {
        for (u32 i = 0; i < n; ++i) RunTask(17);
    }
    static void Queue(u32 group, const std::vector<u32>& words) {
        std::vector<u8> bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) LeWrite32(bytes.data() + 4 * i, words[i]);
        Do([group, bytes] {
            EvtQueueWrite(EvtTaskGetQueue(g_testTask), group, bytes.data(), u32(bytes.size()));
        });
        Steps();
    }
    // A mouse record of the window: the button, the point across the screen (0..1, y upward) and the
    // held buttons.
    void Mouse(u32 group, u32 button, float x, float y) {
        u32 fx, fy;
        const float nx = x / SCREEN_W, ny = y / SCREEN_H;
        std::memcpy(&fx, &nx, 4);
        std::memcpy(&fy, &ny, 4);
        Queue(group, {button, 0, fx, fy, m_held, 0});
    }
    void Down(float x, float y) {
        m_held |= 1;
        Mouse(EVT_GROUP_BUTTON_DOWN, 0, x, y);
    }
    void Move(float x, float y) { Mouse(EVT_GROUP_MOUSE_MOVE, 5, x, y); }
    void Up(float x, float y) {
        m_held &= ~1u;
        Mouse(EVT_GROUP_BUTTON_UP, 0, x, y);
    }
    void Click(float x, float y) {
        Down(x, y);
        Up(x, y);
    }
    // A point on the button below the menu, which overlaps its top.
    void ClickButton() { Click(BUTTON_X + 30, BUTTON_Y + 3); }

    u32 Menu() const {
        return Ctx([this] { return FrameGetChild(m_button, 0); });
    }
    // A point of a frame's content, on the screen.
    static std::vector<float> OnScreen(u32 frame, float x, float y) {
        return Ctx([=] {
            const float local[2] = {x, y};
            float root[2] = {0, 0};
            FrameMapPoint(root, frame, local, 0);
            return std::vector<float>{std::round(root[0]), std::round(root[1])};
        });
    }
    // The title part of a row: right of its icon, half way up.
    std::vector<float> RowPoint(u32 entry) const {
        const u32 row = Ctx([this, entry] { return FrameGetChild(FrameGetChild(m_button, 0), entry); });
        EXPECT_NE(row, 0u) << entry;
        return OnScreen(row, 40, 12);
    }
    // Whether the frame's own cursor shows the image of the file, with the hot spot given.
    static bool CursorIs(u32 frame, u32 file, u32 hotX = 0, u32 hotY = 0) {
        return Ctx([=] {
            const FrameCursor* c = FrameIsValid(frame) ? FrameFromId(frame)->input.cursor : nullptr;
            if (!c || !c->texture || c->hotSpot[0] != hotX || c->hotSpot[1] != hotY) return false;
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdToName(file, name);
            const u32 probe = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
            FrameSetCursorByName(probe, name);
            // Each cursor holds its own handle on the image the frame system loaded once per name.
            const bool same =
                GrTextureFromHandle(FrameFromId(probe)->input.cursor->texture)->data == GrTextureFromHandle(c->texture)->data;
            FrameDestroy(probe);
            return same;
        });
    }
    // The art drawn since the last call: of one file, or the texts (file 0).
    static std::vector<UiSkinArtSeen> Art() {
        return Ctx([] { return UiSkinArtTake(); });
    }
    static std::vector<UiSkinArtSeen> Art(u32 file) { return Of(Art(), file); }
    static std::vector<UiSkinArtSeen> Of(const std::vector<UiSkinArtSeen>& all, u32 file) {
        std::vector<UiSkinArtSeen> out;
        for (const UiSkinArtSeen& s : all)
            if (file ? s.fileId == file : s.kind == UI_ART_TEXT) out.push_back(s);
        return out;
    }
    u32 PlaceIcon(u32 entry, u32 id, float x, float y) {
        const u32 icon = Ctx([=, this] {
            const u32 f = GmStartMenuPlaceIcon(entry, m_view, id);
            const float pos[2] = {x, y}, size[2] = {24, 24};
            FrameSetRect(f, pos, size);
            return f;
        });
        Steps();
        return icon;
    }

    u32 m_view = 0;
    u32 m_button = 0;
    u32 m_held = 0;
};

// ---- Opening, closing, choosing ----

TEST_F(GmStartMenuMouseTest, AClickOpensTheMenuASecondPressClosesItAndUnchecksTheButton) {
    ClickButton();
    ASSERT_NE(Menu(), 0u);
    EXPECT_EQ(Ctx([this] { return CtlBtnIsChecked(m_button); }), 1u);
    Steps();
    EXPECT_NE(Menu(), 0u);  // the release left it open
    Down(BUTTON_X + 30, BUTTON_Y + 3);
    EXPECT_EQ(Menu(), 0u);
    Up(BUTTON_X + 30, BUTTON_Y + 3);
    EXPECT_EQ(Ctx([this] { return CtlBtnIsChecked(m_button); }), 0u);
    EXPECT_TRUE(g_told.empty());
}

TEST_F(GmStartMenuMouseTest, PressMoveOverARowAndReleaseChoosesIt) {
    Down(BUTTON_X + 30, BUTTON_Y + 3);
    ASSERT_NE(Menu(), 0u);
    const std::vector<float> p = RowPoint(5);
    ASSERT_EQ(p.size(), 2u);
    Move(p[0], p[1] - 3);
    Move(p[0], p[1]);
    Up(p[0], p[1]);
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_PERFORM, 5, false, {0, 0}}}));
    EXPECT_EQ(Menu(), 0u);
    EXPECT_EQ(Ctx([this] { return CtlBtnIsChecked(m_button); }), 0u);
}

TEST_F(GmStartMenuMouseTest, ClickingRowsUsableOrGreyAndDividers) {
    ClickButton();
    const u32 menu = Menu();
    ASSERT_NE(menu, 0u);
    // A divider: between 6 and 16 in menu order.
    const std::vector<float> below6 = RowPoint(6);
    const float dividerY = Ctx([menu] {
        float pos16[2], size16[2], pos6[2], size6[2];
        FrameGetGeometry(FrameGetChild(menu, 16), pos16, size16, nullptr, nullptr);
        FrameGetGeometry(FrameGetChild(menu, 6), pos6, size6, nullptr, nullptr);
        return (pos16[1] + size16[1] + pos6[1]) * 0.5f;
    });
    const std::vector<float> divider = OnScreen(menu, 40, dividerY);
    Click(divider[0], divider[1]);
    EXPECT_EQ(Menu(), menu);
    // 16 is grey without scores: nothing happens.
    const std::vector<float> grey = RowPoint(16);
    Click(grey[0], grey[1]);
    EXPECT_EQ(Menu(), menu);
    EXPECT_TRUE(g_told.empty());
    Click(below6[0], below6[1]);
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_PERFORM, 6, false, {0, 0}}}));
    EXPECT_EQ(Menu(), 0u);
}

TEST_F(GmStartMenuMouseTest, PressMoveAndReleaseOverADividerChoosesNothing) {
    Down(BUTTON_X + 30, BUTTON_Y + 3);
    const u32 menu = Menu();
    ASSERT_NE(menu, 0u);
    const float dividerY = Ctx([menu] {
        float pos16[2], size16[2], pos6[2], size6[2];
        FrameGetGeometry(FrameGetChild(menu, 16), pos16, size16, nullptr, nullptr);
        FrameGetGeometry(FrameGetChild(menu, 6), pos6, size6, nullptr, nullptr);
        return (pos16[1] + size16[1] + pos6[1]) * 0.5f;
    });
    const std::vector<float> divider = OnScreen(menu, 40, dividerY);
    Move(divider[0], divider[1] - 6);
    Move(divider[0], divider[1]);
    Up(divider[0], divider[1]);
    EXPECT_TRUE(g_told.empty());
    EXPECT_EQ(Menu(), menu);
}

// ---- Drags ----

TEST_F(GmStartMenuMouseTest, ARowDragStartsAtFourUnitsAndDroppedOnTheViewReportsTheEntryAndPoint) {
    ClickButton();
    ASSERT_NE(Menu(), 0u);
    const std::vector<float> p = RowPoint(4);
    const u32 row = Ctx([this] { return FrameGetChild(FrameGetChild(m_button, 0), 4); });
    Down(p[0], p[1]);
    // Squared distances 9 and 13 stay a press: no drag sets the row's cursor; 16 starts the drag.
    for (const auto& d : {std::vector<float>{3, 0}, std::vector<float>{2, 3}}) {
        Move(p[0] + d[0], p[1] + d[1]);
        EXPECT_FALSE(CursorIs(row, CURSOR_ACCEPTED) || CursorIs(row, CURSOR_REFUSED)) << d[0] << " " << d[1];
    }
    Move(p[0] + 4, p[1]);
    EXPECT_TRUE(CursorIs(row, CURSOR_ACCEPTED) || CursorIs(row, CURSOR_REFUSED));
    // The button takes no rows: refused.
    Move(BUTTON_X + 30, BUTTON_Y + 3);
    EXPECT_TRUE(CursorIs(row, CURSOR_REFUSED));
    Move(800, 600);
    EXPECT_TRUE(CursorIs(row, CURSOR_ACCEPTED));
    ASSERT_FALSE(g_offered.empty());
    EXPECT_EQ(g_offered.back(), u32{GM_START_DRAG_ROW});
    Up(800, 600);
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_DROPPED, 4, true, {800 - 12, 600 - 12}}}));
    EXPECT_EQ(Menu(), 0u);
    EXPECT_EQ(Ctx([this] { return CtlBtnIsChecked(m_button); }), 0u);
}

TEST_F(GmStartMenuMouseTest, ARowDroppedWhereNothingTakesItReportsNothingAndTheMenuStays) {
    ClickButton();
    const std::vector<float> p = RowPoint(4);
    Down(p[0], p[1]);
    Move(p[0] + 10, p[1]);
    // The button takes screen icons only.
    Move(BUTTON_X + 30, BUTTON_Y + 3);
    Up(BUTTON_X + 30, BUTTON_Y + 3);
    EXPECT_TRUE(g_told.empty());
    EXPECT_NE(Menu(), 0u);
}

TEST_F(GmStartMenuMouseTest, AScreenIconDragStartsAtEightUnitsAndDroppedOnTheButtonReportsNoPoint) {
    const u32 icon = PlaceIcon(4, 120, 300, 200);
    Down(312, 212);
    // Squared distances 49 and 61 stay a press: no drag sets the icon's cursor; 64 starts the drag.
    for (const auto& d : {std::vector<float>{7, 0}, std::vector<float>{5, 6}}) {
        Move(312 + d[0], 212 + d[1]);
        EXPECT_FALSE(CursorIs(icon, CURSOR_ACCEPTED) || CursorIs(icon, CURSOR_REFUSED)) << d[0] << " " << d[1];
    }
    Move(320, 212);
    // Still over itself: an icon takes icons.
    EXPECT_TRUE(CursorIs(icon, CURSOR_ACCEPTED));
    Move(700, 500);  // the view takes rows only
    EXPECT_TRUE(CursorIs(icon, CURSOR_REFUSED));
    Move(BUTTON_X + 30, BUTTON_Y + 3);
    EXPECT_TRUE(CursorIs(icon, CURSOR_ACCEPTED));
    Up(BUTTON_X + 30, BUTTON_Y + 3);
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_DROPPED, 4, false, {0, 0}}}));
}

TEST_F(GmStartMenuMouseTest, AScreenIconDroppedOnAnotherReportsThePointLessHalfAnIcon) {
    PlaceIcon(4, 120, 300, 200);
    PlaceIcon(7, 121, 500, 200);
    Down(312, 212);
    Move(330, 212);
    Move(505, 215);
    Up(505, 215);
    EXPECT_EQ(g_told, (std::vector<Told>{{GM_START_NOTIFY_ICON_MOVED, 4, true, {505 - 12, 215 - 12}}}));
}

TEST_F(GmStartMenuMouseTest, AScreenIconDroppedWhereNothingTakesItReportsNothing) {
    PlaceIcon(4, 120, 300, 200);
    Down(312, 212);
    Move(330, 212);
    Move(700, 500);
    Up(700, 500);
    EXPECT_TRUE(g_told.empty());
}

TEST_F(GmStartMenuMouseTest, ARowsIconChangesThePointerWhileHoveredAndLightsTheRow) {
    ClickButton();
    const u32 row = Ctx([this] { return FrameGetChild(FrameGetChild(m_button, 0), 3); });
    const u32 icon = Ctx([row] { return FrameGetChild(row, 0); });
    ASSERT_NE(icon, 0u);
    const std::vector<float> p = OnScreen(icon, 10, 10);
    Move(p[0], p[1]);
    EXPECT_TRUE(CursorIs(icon, 134684, 7, 14));
    const std::vector<float> away = RowPoint(12);
    Move(away[0], away[1]);
    EXPECT_TRUE(CursorIs(icon, CURSOR_PLAIN));
}

// ---- Art ----

TEST_F(GmStartMenuMouseTest, TheButtonDrawsItsCellByHoverAndCheckAndItsLabelInLightGrey) {
    // The test's strings hold no text 842: a literal label stands in.
    Do([this] { FrameSendMsg(m_button, CTL_BTN_SET_LITERAL, reinterpret_cast<uptr>(u"Start"), 0); });
    Art();
    Do([this] { FrameClearContent(m_button); });
    Steps();
    const std::vector<UiSkinArtSeen> all = Art();
    std::vector<UiSkinArtSeen> art = Of(all, BUTTON_ART);
    ASSERT_FALSE(art.empty());
    // One unit is 21 / 21; 27 units tall from 3 above the top; 128 wide from the left edge (the view's
    // centre lies right of the button's left edge).
    EXPECT_EQ(art.back().kind, u32{UI_ART_CELL});
    EXPECT_EQ(art.back().cell, 0);
    EXPECT_EQ(art.back().rect.left, 0);
    EXPECT_EQ(art.back().rect.right, 128);
    EXPECT_EQ(art.back().rect.top, 21 + 3);
    EXPECT_EQ(art.back().rect.bottom, 21 + 3 - 27);
    const std::vector<UiSkinArtSeen> label = Of(all, 0);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.back().color, 0xFFF0F0F0u);
    EXPECT_EQ(label.back().rect.left, 9);
    // Hovered: cell 1; checked and hovered: 3; checked with the pointer away: 2.
    Move(BUTTON_X + 30, BUTTON_Y + 3);
    art = Art(BUTTON_ART);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back().cell, 1);
    ClickButton();
    art = Art(BUTTON_ART);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back().cell, 3);
    Move(900, 900);
    art = Art(BUTTON_ART);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back().cell, 2);
}

TEST_F(GmStartMenuMouseTest, TheButtonRightOfTheMiddleDrawsItsArtAndLabelFromItsRightEdge) {
    const float x = 1800, y = 900;
    Do([this, x, y] {
        const float pos[2] = {x, y}, size[2] = {126, 31.5f};  // one unit is 1.5
        FrameSetRect(m_button, pos, size);
        FrameSendMsg(m_button, CTL_BTN_SET_LITERAL, reinterpret_cast<uptr>(u"Start"), 0);
    });
    Steps();
    Art();
    Do([this] { FrameClearContent(m_button); });
    Steps();
    const std::vector<UiSkinArtSeen> all = Art();
    const std::vector<UiSkinArtSeen> art = Of(all, BUTTON_ART);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back().rect.right, 126);
    EXPECT_EQ(art.back().rect.left, 126 - 128 * 1.5f);
    EXPECT_EQ(art.back().rect.top, 31.5f + 3 * 1.5f);
    EXPECT_EQ(art.back().rect.bottom, 31.5f + 3 * 1.5f - 27 * 1.5f);
    const std::vector<UiSkinArtSeen> label = Of(all, 0);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.back().color, 0xFFF0F0F0u);
    EXPECT_EQ(label.back().rect.right, 126 - 9 * 1.5f);
}

TEST_F(GmStartMenuMouseTest, AnIconDrawsItsFirstCellPlusOneWhenHoveredPlusTwoWhenPressed) {
    const u32 first = GmStartMenuTable[4].iconGroup * 4;
    const u32 icon = PlaceIcon(4, 120, 300, 200);
    Do([icon] { FrameClearContent(icon); });
    Steps();
    const auto cell = [&] {
        const std::vector<UiSkinArtSeen> art = Art(ICON_ART);
        return art.empty() ? -1 : art.back().cell;
    };
    EXPECT_EQ(cell(), i32(first));
    Move(312, 212);
    EXPECT_EQ(cell(), i32(first + 1));
    Down(312, 212);
    EXPECT_EQ(cell(), i32(first + 3));
    Up(312, 212);
    EXPECT_EQ(cell(), i32(first + 1));
    Move(700, 500);
    EXPECT_EQ(cell(), i32(first));
    // The owning row's hover counts as hovered.
    Do([icon] { FrameSendMsg(icon, GM_START_ICON_SET_HOVER, 1, 0); });
    Steps();
    EXPECT_EQ(cell(), i32(first + 1));
    // Drawn in layer 5, from (0, -3) to 8/7 of the width.
    Do([icon] { FrameClearContent(icon); });
    Steps();
    const std::vector<UiSkinArtSeen> art = Art(ICON_ART);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back().layer, 5u);
    EXPECT_EQ(art.back().rect.left, 0);
    EXPECT_EQ(art.back().rect.bottom, -3);
    EXPECT_FLOAT_EQ(art.back().rect.right, 24 * 8.0f / 7.0f);
    EXPECT_EQ(art.back().rect.top, 24);
}

}  // namespace gmstartmouse
