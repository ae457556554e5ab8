// The weapon bar: its grid, glyph cells, hit test and scale steps; then the bar over the character and
// item modules, both fed by the local test peer's game server on 127.0.0.1, its requests read as the
// peer decodes them.
#include <cstring>
#include <vector>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrInput.h"
#include "Game/Items/GmItems.h"
#include "Game/Skill/GmSkill.h"
#include "Game/Skill/GmWeaponBar.h"

namespace gm_weapon_bar_test {

TEST(GmWeaponBarGridTest, ColumnsNearestTheShape) {
    struct Case {
        float w, h;
        u32 columns, rows;
        float cell, measure[2];
    } cases[] = {
        {200, 50, 4, 1, 50, {162.5f, 50}},
        {100, 100, 2, 2, 100 / 1.75f, {100, 100}},
        {50, 200, 1, 4, 50, {50, 162.5f}},
        {300, 0, 4, 1, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const GmWeaponBarGrid g = GmWeaponBarLayoutGrid(c.w, c.h);
        EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.cell, c.cell) << c.w << "x" << c.h;
        float m[2];
        GmWeaponBarMeasure(g, m);
        EXPECT_NEAR(m[0], c.measure[0], 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(m[1], c.measure[1], 1e-4) << c.w << "x" << c.h;
    }
    // 200 x 50: step 37.5, set 0 top-left, later sets to the right; 2 x 2: set 2 a row lower.
    const GmWeaponBarGrid wide = GmWeaponBarLayoutGrid(200, 50);
    EXPECT_FLOAT_EQ(GmWeaponBarStep(wide), 37.5f);
    float p[2];
    GmWeaponBarSlotPos(wide, 50, 3, p);
    EXPECT_FLOAT_EQ(p[0], 112.5f);
    EXPECT_FLOAT_EQ(p[1], 0);
    const GmWeaponBarGrid square = GmWeaponBarLayoutGrid(100, 100);
    GmWeaponBarSlotPos(square, 100, 0, p);
    EXPECT_FLOAT_EQ(p[1], 100 - square.cell);
    GmWeaponBarSlotPos(square, 100, 2, p);
    EXPECT_FLOAT_EQ(p[0], 0);
    EXPECT_FLOAT_EQ(p[1], 100 - 0.75f * square.cell - square.cell);
}

TEST(GmWeaponBarGridTest, GlyphCellsByKeyIndex) {
    const std::pair<u32, u32> cases[] = {{49, 0}, {57, 8},  {96, 0},  {104, 8}, {48, 9},  {95, 9},  {32, 10},
                                         {43, 21}, {44, 24}, {58, 24}, {0, 24},  {116, 24}, {117, 24}};
    for (const auto& [key, cell] : cases) EXPECT_EQ(GmWeaponBarGlyphCell(key), cell) << key;
    float scale = 0, offset[2] = {0, 0};
    GmWeaponBarGlyphTransform(7, &scale, offset);  // column 2, row 1
    EXPECT_FLOAT_EQ(scale, 0.1875f);
    EXPECT_FLOAT_EQ(offset[0], (2 + 0.0390625f) * 0.1875f);
    EXPECT_FLOAT_EQ(offset[1], (1 + 0.0390625f) * 0.1875f);
}

TEST(GmWeaponBarGridTest, HitTestIsStrictlyInsideTheScaledSquare) {
    struct Case {
        float x, y, scale;
        bool inside;
    } cases[] = {
        {26, 26, 0.75f, true}, {6.5f, 26, 0.75f, false}, {6.6f, 26, 0.75f, true}, {45.5f, 26, 0.75f, false},
        {45.4f, 45.4f, 0.75f, true}, {0, 26, 1.0f, false}, {0.1f, 51.9f, 1.0f, true}, {52, 26, 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmWeaponBarSlotHit(c.x, c.y, 52, 52, c.scale), c.inside) << c.x << "," << c.y << " " << c.scale;
}

TEST(GmWeaponBarGridTest, ScaleStepsAndAlpha) {
    EXPECT_FLOAT_EQ(GmWeaponBarScaleStep(0.75f, true, 0.05f), 0.85f);
    EXPECT_FLOAT_EQ(GmWeaponBarScaleStep(0.95f, true, 0.05f), 1.0f);
    EXPECT_FLOAT_EQ(GmWeaponBarScaleStep(1.0f, false, 0.1f), 0.8f);
    EXPECT_FLOAT_EQ(GmWeaponBarScaleStep(0.8f, false, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(GmWeaponBarAlpha(0.75f), 0);
    EXPECT_FLOAT_EQ(GmWeaponBarAlpha(0.875f), 0.5f);
    EXPECT_FLOAT_EQ(GmWeaponBarAlpha(1.0f), 1);
}

// ---- Over the modules ----

constexpr u32 ME = 30;
constexpr u32 OWNER = 7;
constexpr u32 SWITCH = 54, DROP_BUNDLE = 50, CALL_ITEMS = 41, SYNC = 92;
// Items: two main-hand weapons, an off-hand item, a chest piece (slot 5), a bundle.
constexpr u32 SWORD = 11, AXE = 12, SHIELD = 13, CHEST = 14, BUNDLE = 15;

struct WbState {
    bool callHeld = false;
    std::vector<std::vector<u32>> equips;  // 0x1000019b records
};
WbState g_wb;

u32 WbListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_UI_EQUIP_ITEM && value) {
        const auto* w = reinterpret_cast<const u32*>(value);
        g_wb.equips.push_back({w[0], w[1]});
    }
    return FrameDefaultProc(msg, value, out);
}

class GmWeaponBarTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        // The item module beside the character module: its slot, channel entries and the peer's mirror.
        ItemCliRegister();
        clitest::MirrorTablesOnce(ItemCliSendTable, ItemCliRecvTable);
        charpeer::CharPeerTest::SetUp();
        g_wb = {};
        GmWeaponBarSetWorldForTest(nullptr);
        m_world = GmWeaponBarWorldNow();
        m_world.callKeyHeld = [] { return g_wb.callHeld; };
        InTask([this] {
            GmWeaponBarSetWorldForTest(&m_world);
            GmTipItemResetForTest();
            m_listener = FrameCreate(0, 0, 0, WbListener, 0, nullptr);
            FrameSubscribe(m_listener, GM_UI_EQUIP_ITEM);
        });
        MakeControlled(ME);
        Deliver({325, OWNER, 0});
        Item(SWORD, 2);
        Item(AXE, 2);
        Item(SHIELD, 12);
        Item(CHEST, 4);
        Deliver({328, OWNER, 0, SWORD, SHIELD});
        Deliver({328, OWNER, 1, AXE, 0});
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_bar)) FrameDestroy(m_bar);
            FrameDestroy(m_listener);
            GmWeaponBarSetWorldForTest(nullptr);
        });
        charpeer::CharPeerTest::TearDown();
        ItemCliUnregister();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
    }

    // A complete item of the type: base (352), then details (354).
    void Item(u32 id, u32 type) {
        static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
        Deliver({352, id, 0x10, type, 0, 0, 0, 0, 0, 10});
        Deliver({354, id, 0, 1, uptr(name.c_str()), 0});
    }
    // Shows only the sets given (flag preferences 13..16), then makes the bar 200 x 50.
    void Bar(std::initializer_list<u32> shown) {
        InTask([&] {
            for (u32 set = 0; set < GM_WEAPON_SETS; ++set) PrSetFlag(GM_WEAPON_PREF_FIRST_SET + set, 0);
            for (u32 set : shown) PrSetFlag(GM_WEAPON_PREF_FIRST_SET + set, 1);
            m_bar = FrameCreate(0, 0, 112, GmWeaponBarProc, 0, nullptr);
            const float pos[2] = {100, 100}, size[2] = {200, 50};
            FrameSetRect(m_bar, pos, size);
            FrameLayoutPass();
        });
    }
    // The set's slot, 0 when it has none (or it is going).
    u32 Slot(u32 set) {
        return Read<u32>([&] {
            const u32 slot = FrameGetChild(m_bar, GM_WEAPON_SLOT_CHILD + set);
            return slot && !FrameIsClosing(slot) ? slot : 0u;
        });
    }
    GmWeaponSlotState SlotState(u32 set) {
        const u32 slot = Slot(set);
        return Read<GmWeaponSlotState>([&] { return GmWeaponSlotStateOf(slot); });
    }
    GmWeaponBarState BarState() {
        return Read<GmWeaponBarState>([&] { return GmWeaponBarStateOf(m_bar); });
    }
    // The sets whose slot shows itself current.
    std::vector<u32> Current() {
        std::vector<u32> sets;
        for (u32 set = 0; set < GM_WEAPON_SETS; ++set)
            if (Slot(set) && SlotState(set).current) sets.push_back(set);
        return sets;
    }
    void ToSlot(u32 set, u32 code, const void* value) {
        const u32 slot = Slot(set);
        InTask([&] { FrameDeliver(&FrameFromId(slot)->msg, code, reinterpret_cast<uptr>(value), 0); });
    }
    void Click(u32 set) {
        const FrameMouseMsg m = {0, 0, 26, 26, 0, 0, 0};
        ToSlot(set, FRAME_MSG_MOUSE_DOWN, &m);
    }
    void Cycle(u32 forward) {
        InTask([&] { FrameSendMsg(m_bar, GM_WEAPON_BAR_CYCLE, forward, 0); });
    }
    i32 DragOver(u32 set, u32 item) {
        i32 accept = -1;
        const FrameDragMsg m = {5, 5, GM_WEAPON_DRAG_ITEM, &item, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        ToSlot(set, FRAME_MSG_DRAG_OVER, &m);
        return accept;
    }
    void Drop(u32 set, u32 item) {
        i32 accept = GM_WEAPON_ACCEPT_ITEM;
        const FrameDragMsg m = {5, 5, GM_WEAPON_DRAG_ITEM, &item, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        ToSlot(set, FRAME_MSG_DROP, &m);
    }
    // The fields of every message of `code` the peer got since `from`, once all sent has arrived.
    std::vector<std::vector<u32>> SentSince(u32 code, u32 from, u32 fields) {
        const u32 before = server.CountOf(SYNC);
        InTask([] { CharCliRequest92(); });
        EXPECT_TRUE(PeerGot(SYNC, before + 1));
        std::vector<std::vector<u32>> out;
        u32 seen = 0;
        for (const LocalPeerMessage& m : server.Messages()) {
            if (m.code != code || seen++ < from) continue;
            std::vector<u32> w;
            for (u32 i = 0; i < fields; ++i) w.push_back(m.U32(i));
            out.push_back(w);
        }
        return out;
    }

    GmWeaponBarWorld m_world{};
    u32 m_bar = 0;
    u32 m_listener = 0;
};

TEST_F(GmWeaponBarTest, CyclingSkipsHiddenSetsAndWaitsForTheConfirmation) {
    Deliver({329, OWNER, 1});
    Bar({1, 3});
    EXPECT_FALSE(Slot(0));
    EXPECT_FALSE(Slot(2));
    EXPECT_EQ(BarState().current, 1);
    EXPECT_EQ(Current(), std::vector<u32>{1});
    const u32 from = server.CountOf(SWITCH);
    Cycle(1);
    // The selected set shows at once; the request waits at the peer.
    EXPECT_EQ(Current(), std::vector<u32>{3});
    EXPECT_EQ(BarState().pending, 3);
    Cycle(1);  // pending: nothing
    EXPECT_EQ(SentSince(SWITCH, from, 1), (std::vector<std::vector<u32>>{{3}}));
    Deliver({329, OWNER, 3});
    EXPECT_EQ(BarState().current, 3);
    EXPECT_EQ(BarState().pending, -1);
    Cycle(1);
    EXPECT_EQ(Current(), std::vector<u32>{1});
    EXPECT_EQ(SentSince(SWITCH, from, 1), (std::vector<std::vector<u32>>{{3}, {1}}));
}

TEST_F(GmWeaponBarTest, ASecondClickWhilePendingDoesNothingAndARefusalRestoresTheSet) {
    Bar({0, 1, 2, 3});
    const u32 from = server.CountOf(SWITCH);
    Click(2);
    Click(3);
    EXPECT_EQ(Current(), std::vector<u32>{2});
    EXPECT_EQ(SentSince(SWITCH, from, 1), (std::vector<std::vector<u32>>{{2}}));
    // 317 with kind 3: the item module reports the refusal (0x100000e7).
    Deliver({317, 3, 2});
    EXPECT_EQ(Current(), std::vector<u32>{0});
    EXPECT_EQ(BarState().pending, -1);
    EXPECT_EQ(BarState().current, 0);
    // The scale animates back by time steps: 2 per second, down to 0.75.
    const float step[2] = {0.05f, 0.05f};
    const GmWeaponSlotState before = SlotState(2);
    ToSlot(2, FRAME_MSG_TIME_STEP, step);
    const GmWeaponSlotState after = SlotState(2);
    EXPECT_FLOAT_EQ(after.scale, std::fmax(before.scale - 0.1f, 0.75f));
}

TEST_F(GmWeaponBarTest, ClickingTheCurrentSetWithABundleDropsItWithoutASwitch) {
    fakes.items[BUNDLE] = {0, 0, 0, 0, 6, 0, 0, 0};
    Deliver({111, ME, 0, BUNDLE});
    Bar({0, 1});
    const u32 switches = server.CountOf(SWITCH), drops = server.CountOf(DROP_BUNDLE);
    Click(0);
    EXPECT_EQ(SentSince(DROP_BUNDLE, drops, 0).size(), 1u);
    EXPECT_TRUE(SentSince(SWITCH, switches, 1).empty());
    EXPECT_EQ(BarState().pending, -1);
}

TEST_F(GmWeaponBarTest, TheCallKeyCallsTheSetsItems) {
    Bar({0, 1});
    g_wb.callHeld = true;
    const u32 from = server.CountOf(CALL_ITEMS);
    Click(1);
    EXPECT_EQ(SentSince(CALL_ITEMS, from, 3), (std::vector<std::vector<u32>>{{ME, AXE, 0}}));
}

TEST_F(GmWeaponBarTest, DropsOfWeaponsEquipThroughTheGameView) {
    Bar({0, 1});
    // A chest piece is for slot 5: refused; an unknown item too.
    EXPECT_EQ(DragOver(1, CHEST), 0);
    EXPECT_EQ(DragOver(1, 999), 0);
    Drop(1, CHEST);
    EXPECT_TRUE(g_wb.equips.empty());
    EXPECT_EQ(DragOver(1, SWORD), i32{GM_WEAPON_ACCEPT_ITEM});
    EXPECT_EQ(DragOver(0, SHIELD), i32{GM_WEAPON_ACCEPT_ITEM});
    // On the current set it only equips.
    const u32 from = server.CountOf(SWITCH);
    Drop(0, SHIELD);
    EXPECT_EQ(g_wb.equips, (std::vector<std::vector<u32>>{{SHIELD, ME}}));
    // On another set it selects that set first, which shows at once, then equips.
    Drop(1, SWORD);
    EXPECT_EQ(g_wb.equips, (std::vector<std::vector<u32>>{{SHIELD, ME}, {SWORD, ME}}));
    EXPECT_EQ(SentSince(SWITCH, from, 1), (std::vector<std::vector<u32>>{{1}}));
    // While that switch is pending a drop on set 0 selects nothing and equips nothing.
    Drop(0, SWORD);
    EXPECT_EQ(g_wb.equips.size(), 2u);
}

TEST_F(GmWeaponBarTest, SlotsFollowTheirItemsKeysAndPreferences) {
    Bar({0, 1, 2});
    GmWeaponSlotState s0 = SlotState(0), s1 = SlotState(1);
    EXPECT_EQ(s0.items[0], SWORD);
    EXPECT_EQ(s0.items[1], SHIELD);
    EXPECT_EQ(s1.items[0], AXE);
    EXPECT_FLOAT_EQ(s0.scale, 1.0f);
    EXPECT_FLOAT_EQ(s1.scale, 0.75f);
    // Tooltips: the pair, one item, none.
    const u32 slot0 = Slot(0), slot1 = Slot(1), slot2 = Slot(2);
    InTask([&] {
        const FrameTooltip* t0 = FrameFromId(slot0)->input.tooltip;
        ASSERT_TRUE(t0);
        EXPECT_EQ(t0->proc, GmTipItemPairProc);
        const auto* p0 = reinterpret_cast<const GmTipItemPairParam*>(t0 + 1);
        EXPECT_EQ(p0->first, SWORD);
        EXPECT_EQ(p0->second, SHIELD);
        EXPECT_EQ(p0->mode, 255u);
        const FrameTooltip* t1 = FrameFromId(slot1)->input.tooltip;
        ASSERT_TRUE(t1);
        EXPECT_EQ(t1->proc, GmTipItemProc);
        EXPECT_EQ(reinterpret_cast<const GmTipItemParam*>(t1 + 1)->item, AXE);
        EXPECT_FALSE(FrameHasTooltip(slot2));
    });
    // New contents of set 2 (0x100000e8) reach its slot.
    Deliver({328, OWNER, 2, 0, SHIELD});
    EXPECT_EQ(SlotState(2).items[1], SHIELD);
    // Keys: none bound gives cell 24; binding action 130 to key index 50 shows cell 1 on set 1.
    EXPECT_EQ(s1.keyIndex, 117);
    EXPECT_EQ(s1.glyphCell, 24u);
    InTask([] {
        u32 map[FRAME_KEY_MAP_COUNT];
        FrameGetKeyMap(FRAME_KEY_MAP_COUNT, map);
        for (u32& a : map)
            if (a == 130) a = 0;
        map[50] = 130;
        FrameSetKeyMap(FRAME_KEY_MAP_COUNT, map);
    });
    EXPECT_EQ(SlotState(1).keyIndex, 50);
    EXPECT_EQ(SlotState(1).glyphCell, 1u);
    // Turning a set's preference off takes its slot away; on brings it back.
    // (The store is started without services here: the test announces the change as it would.)
    const auto setFlag = [](u32 id, i32 value) {
        PrSetFlag(id, value);
        const PrMessageArgs args = {id, static_cast<uptr>(value)};
        FrameBroadcast(PR_MSG_FLAG_CHANGED, reinterpret_cast<uptr>(&args), 0);
    };
    InTask([&] { setFlag(GM_WEAPON_PREF_FIRST_SET + 2, 0); });
    EXPECT_FALSE(Slot(2));
    InTask([&] { setFlag(GM_WEAPON_PREF_FIRST_SET + 2, 1); });
    EXPECT_TRUE(Slot(2));
}

TEST_F(GmWeaponBarTest, PaintBuildsTheTwoPartModelAndLayoutPlacesTheSlots) {
    Bar({0, 1, 2, 3});
    InTask([&] {
        float p[2], s[2], parent[2];
        u32 flags;
        for (u32 set = 0; set < GM_WEAPON_SETS; ++set) {
            FrameGetGeometry(FrameGetChild(m_bar, GM_WEAPON_SLOT_CHILD + set), p, s, parent, &flags);
            EXPECT_FLOAT_EQ(s[0], 50) << set;
            EXPECT_FLOAT_EQ(s[1], 50) << set;
        }
    });
    // The frame system paints each slot (nothing draws here by itself).
    for (u32 set = 0; set < GM_WEAPON_SETS; ++set) {
        const u32 slot = Slot(set);
        InTask([&] { FrContentRepaint(FrameFromId(slot)); });
    }
    const GmWeaponSlotState s0 = SlotState(0);
    ASSERT_TRUE(s0.model);
    EXPECT_EQ(s0.iconLayers, 2u);
    EXPECT_EQ(SlotState(3).iconLayers, 0u);
    InTask([&] {
        u32 count = 0;
        const GrMatrixRecord* t = nullptr;
        GrModelGetTexTransforms(s0.model, &count, &t);
        ASSERT_GE(count, 4u);
        EXPECT_FLOAT_EQ(t[0].m[0], 0.5f);  // the art's left half
        EXPECT_FLOAT_EQ(t[1].m[3], 0.5f);  // the right half
        EXPECT_FLOAT_EQ(t[3].m[3], -0.09375f);  // the icons, shifted
        EXPECT_FLOAT_EQ(t[2].m[0], 0.1875f);  // the glyph cell
    });
}

}  // namespace gm_weapon_bar_test
