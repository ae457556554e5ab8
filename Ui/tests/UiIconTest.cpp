// Icon caches (use order, eviction, pair keys, forgetting) and the icon cells (picture, overlays, marks,
// tint) written into an icon image list.
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"

// Looked up beside the record's own (global) type.
bool operator==(const UiIconCellCall& a, const UiIconCellCall& b) {
    // Fields a call does not use are compared too, so expected records must hold 0 there.
    return a.kind == b.kind && a.cell == b.cell && a.file == b.file && a.overlayCell == b.overlayCell &&
           a.x == b.x && a.y == b.y && a.layer == b.layer;
}
// googletest looks this up by the record's type to print a failed comparison, so it has to stand
// in the global namespace beside that type.
void PrintTo(const UiIconCellCall& c, std::ostream* os) {
    *os << "{kind " << c.kind << " cell " << c.cell << " file " << c.file << " overlay " << c.overlayCell << " at "
        << c.x << "," << c.y << " layer " << c.layer << "}";
}

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Item ids from the change broadcasts, in the order heard. A frame procedure carries no test
// object, so they are kept here and SetUp empties them.
std::vector<u32> g_changed;
u32 IconListenerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_ITEM_ICON_CHANGED);
    if (msg->code == UI_MSG_ITEM_ICON_CHANGED) g_changed.push_back(u32(value));
    return FrameDefaultProc(msg, value, out);
}

// A first skill whose record passes the test, from id 1 on.
template <class Pred>
u32 FindSkill(Pred pred) {
    // Id 0 stands for no skill, so the search starts at 1 and 0 can mean that nothing matched.
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id)
        if (pred(ConstSkillGet(id))) return id;
    return 0;
}

// Every test starts with empty caches and empty call records, so the counts it checks come from
// its own calls alone.
class UiIconTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        UiIconCachesClear();
        // Taking the calls also empties the record; the results of this and the next line are
        // dropped on purpose.
        CompositeIconTakeCallsForTest();
        Calls();
        g_changed.clear();
    }
    void TearDown() override {
        UiIconCachesClear();
        // Loading overlays that are already loaded dies, so a test that loaded them must not leave
        // them to the next one.
        UiIconOverlaysRelease();
        CtlFixture::TearDown();
    }
    // The keys come in order of use, the least recently used first.
    static std::vector<u64> Keys(const UiIconCache* cache) {
        u64 keys[128];
        u32 n = 0;
        cache->KeysForTest(keys, 128, &n);
        return {keys, keys + n};
    }
    // Takes the cell calls since the last take, at most 32, and leaves the record empty.
    static std::vector<UiIconCellCall> Calls() {
        UiIconCellCall calls[32];
        u32 n = 0;
        UiIconTakeCallsForTest(calls, 32, &n);
        return {calls, calls + n};
    }
    // An overlay call names no file and sits at 0,0; only cell, overlay and layer differ.
    static UiIconCellCall Ov(u32 cell, u32 overlay, u32 layer) {
        return {UI_ICON_CALL_OVERLAY, cell, 0, overlay, 0, 0, layer};
    }
    // Pictures go on layer 0, with the same offset across and down.
    static UiIconCellCall Pic(u32 cell, u32 file, u32 at) { return {UI_ICON_CALL_PICTURE, cell, file, 0, at, at, 0}; }
};

TEST_F(UiIconTest, TheFiftyFifthItemEvictsTheLeastRecentlyUsed) {
    UiIconCache* cache = UiIconItemCache();
    for (u32 id = 1; id <= UI_ICON_ITEM_CAPACITY; ++id) cache->Get(id);
    // With the capacity of 54 the order is now 2 to 54, then 1.
    HandleRecord* first = cache->Get(1);  // item 1 becomes the most recent; item 2 the oldest
    EXPECT_EQ(Keys(cache).front(), 2u);
    EXPECT_EQ(Keys(cache).back(), 1u);
    EXPECT_EQ(CompositeIconTakeCallsForTest().size(), UI_ICON_ITEM_CAPACITY);  // the hit made nothing

    // Item 55 pushes out item 2, which leaves 3 to 54, 1, 55. The keys are read before the next
    // Get(1), which would move item 1 to the end.
    cache->Get(UI_ICON_ITEM_CAPACITY + 1);
    const auto keys = Keys(cache);
    ASSERT_EQ(keys.size(), UI_ICON_ITEM_CAPACITY);
    EXPECT_EQ(keys.front(), 3u);
    EXPECT_EQ(keys.back(), UI_ICON_ITEM_CAPACITY + 1);
    EXPECT_EQ(cache->Get(1), first);  // still cached, same texture
    // The earlier take emptied the record, so a single call here proves that item 1 was not made
    // again.
    const auto calls = CompositeIconTakeCallsForTest();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, CPS_CALL_ITEM_ICON);
    EXPECT_EQ(calls[0].id, UI_ICON_ITEM_CAPACITY + 1);
}

TEST_F(UiIconTest, AForgottenPlaceIsFilledWithoutEvicting) {
    UiIconCache* cache = UiIconItemCache();
    for (u32 id = 1; id <= UI_ICON_ITEM_CAPACITY; ++id) cache->Get(id);
    // Leaves 53 entries, so item 100 takes the free place and item 1, the oldest, stays at the
    // front.
    UiForgetItemIconQuiet(10);
    cache->Get(100);
    EXPECT_EQ(Keys(cache).size(), UI_ICON_ITEM_CAPACITY);
    EXPECT_EQ(Keys(cache).front(), 1u);
    UiIconCacheClear(cache);  // an emptied cache fills up to its capacity again
    for (u32 id = 1; id <= UI_ICON_ITEM_CAPACITY; ++id) cache->Get(id);
    EXPECT_EQ(cache->Count(), UI_ICON_ITEM_CAPACITY);
}

TEST_F(UiIconTest, GettersHandOutTheirOwnReference) {
    // The getter returns a handle of its own on the cached object, so each caller must close what
    // it got, and closing it leaves the cache's handle open.
    HandleRecord* mine = UiGetItemIcon(7);
    HandleRecord* cached = UiIconItemCache()->Get(7);
    EXPECT_NE(mine, cached);
    EXPECT_EQ(mine->object, cached->object);
    HandleClose(mine);
    UiForgetItemIconQuiet(7);  // the cache closes its own; nothing is closed twice
    EXPECT_EQ(UiIconItemCache()->Count(), 0u);
}

TEST_F(UiIconTest, ForgettingBroadcastsUnlessQuiet) {
    const u32 listener = FrameCreate(parent, 0, 0, IconListenerProc, 0, nullptr);
    // The broadcast goes out whether or not the cache held the item; the quiet form for 43 sends
    // none, which leaves 42 and 44.
    UiForgetItemIcon(42);  // never cached
    UiForgetItemIconQuiet(43);
    UiIconItemCache()->Get(44);
    UiForgetItemIcon(44);
    EXPECT_EQ(g_changed, (std::vector<u32>{42, 44}));
    EXPECT_EQ(UiIconItemCache()->Count(), 0u);
    FrameDestroy(listener);
}

TEST_F(UiIconTest, PvpPairsAreSeparateEntriesAndKeepLargeVariantsApart) {
    HandleRecord* a = UiGetPvpItemIcon(5, 2);
    HandleRecord* b = UiGetPvpItemIcon(5, 3);
    // A folded key would make (5, 340) the same entry as (6, 0).
    HandleRecord* c = UiGetPvpItemIcon(5, 340);
    HandleRecord* d = UiGetPvpItemIcon(6, 0);
    EXPECT_EQ(UiIconPvpItemCache()->Count(), 4u);
    // Taken before the upgrade icon is made, so that the second take holds that one call only.
    const auto calls = CompositeIconTakeCallsForTest();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, CPS_CALL_FILE_ICON_DYED);
    EXPECT_EQ(calls[0].dye, 2u);  // the variant is the first dye word
    EXPECT_EQ(calls[1].dye, 3u);
    // The icon is made from the id in the PvP record, not from the index 5 that was asked for.
    EXPECT_EQ(calls[0].id, ConstItemPvpGetItem(5)->id);
    EXPECT_EQ(calls[0].variant, ConstItemPvpGetItem(5)->words[0]);
    for (HandleRecord* h : {a, b, c, d}) HandleClose(h);
    // Upgrades have no variant: their icon comes from the plain, undyed file call.
    HandleClose(UiGetPvpUpgradeIcon(9));
    const auto up = CompositeIconTakeCallsForTest();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].kind, CPS_CALL_FILE_ICON);
    EXPECT_EQ(up[0].id, ConstItemPvpGetMod(9)->id);
}

// googletest runs each dying statement in a child process, so the caches and overlays of this
// process stay as they were.
TEST_F(UiIconTest, MisuseDies) {
    EXPECT_DEATH(UiGetItemIcon(0), "");
    EXPECT_DEATH(UiGetPvpItemIcon(0, 1), "");
    EXPECT_DEATH(UiGetPvpUpgradeIcon(0), "");
    EXPECT_DEATH(UiIconItemCache()->Get(0), "");
    EXPECT_DEATH(UiIconCache(0), "");
    EXPECT_DEATH(UiIconItemCache()->GetPair(3, 1), "");  // the item cache makes no pair textures
    // This load must succeed here, in the test's own process, for the next one to be the second.
    UiIconOverlaysLoad();
    EXPECT_DEATH(UiIconOverlaysLoad(), "");
    HandleRecord* list = UiIconImageListCreate(4, 0);
    EXPECT_DEATH(UiIconSetFile(list, 0, u""), "");
    HandleClose(list);
}

TEST_F(UiIconTest, SkillCells) {
    // Bit 0x10 must be clear as well, so that the elite overlay can come only from the capstone
    // flag.
    const u32 elite = FindSkill([](const ConstSkill* s) {
        return s->iconFileId && (s->flags & CONST_SKILL_FLAG_CAPSTONE) && !(s->flags & 0x10);
    });
    const u32 notElite = FindSkill([](const ConstSkill* s) {  // bit 4 counted as 1 << 4 would call it elite
        return s->iconFileId && (s->flags & 0x10) && !(s->flags & CONST_SKILL_FLAG_CAPSTONE);
    });
    // FindSkill gives 0 when no record fits, and the cases below would then test the empty cell by
    // mistake.
    ASSERT_TRUE(elite && notElite);
    UiIconOverlaysLoad();
    HandleRecord* list = UiIconImageListCreate(4, 0);
    const u32 skillFile = ConstSkillGet(elite)->iconFileId;
    const u32 plainFile = ConstSkillGet(notElite)->iconFileId;
    struct Case {
        u32 skill;
        u32 flags;
        std::vector<UiIconCellCall> calls;
    };
    // The calls must match in order too. A skill's picture sits at 4,4 under the frame on layer 2,
    // with elite and marks on layer 3. The locked picture sits at 0,0 and has no elite overlay
    // even for an elite skill, and mark B is written before mark A.
    const Case cases[] = {
        {0, 0, {Ov(1, UI_ICON_OVERLAY_EMPTY, 2)}},
        {CONST_SKILL_COUNT, 0, {Ov(1, UI_ICON_OVERLAY_EMPTY, 2)}},  // an id from a server that names no skill
        {elite, 0, {Pic(1, skillFile, 4), Ov(1, UI_ICON_OVERLAY_FRAME, 2), Ov(1, UI_ICON_OVERLAY_ELITE, 3)}},
        {notElite, 0, {Pic(1, plainFile, 4), Ov(1, UI_ICON_OVERLAY_FRAME, 2)}},
        {elite, UI_ICON_SKILL_LOCKED,
         {Pic(1, UI_ICON_LOCKED_SKILL_FILE, 0), Ov(1, UI_ICON_OVERLAY_FRAME, 2)}},
        {0, UI_ICON_SKILL_MARK_A | UI_ICON_SKILL_MARK_B,
         {Ov(1, UI_ICON_OVERLAY_EMPTY, 2), Ov(1, UI_ICON_OVERLAY_MARK_B, 3), Ov(1, UI_ICON_OVERLAY_MARK_A, 3)}},
        {0, UI_ICON_SKILL_TINT, {Ov(1, UI_ICON_OVERLAY_EMPTY, 2), {UI_ICON_CALL_TINT, 1, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skill " << c.skill << " flags " << c.flags);
        // Each case writes the same cell again, and Calls() empties the record, so nothing carries
        // over from the case before.
        UiIconSetSkill(list, 1, c.skill, c.flags);
        EXPECT_EQ(Calls(), c.calls);
    }
    EXPECT_EQ(UiIconSkillCache()->Count(), 2u);  // elite and notElite; the locked form used no skill icon

    UiIconSetFile(list, 2, u"\x101\x102");
    // A picture set by name is recorded with file 0 and sits at 0,0, but gets the same frame as a
    // skill.
    EXPECT_EQ(Calls(), (std::vector<UiIconCellCall>{Pic(2, 0, 0), Ov(2, UI_ICON_OVERLAY_FRAME, 2)}));
    HandleClose(list);
}

TEST_F(UiIconTest, ShutdownEmptiesTheCachesAndReleasesTheOverlays) {
    UiIconOverlaysLoad();
    // The caller's handle is closed at once, so the entry left for the shutdown to close is the
    // cache's own.
    HandleClose(UiGetItemIcon(3));
    UiIconSkillCache();
    UiShutdown();
    EXPECT_EQ(UiIconItemCache()->Count(), 0u);
    EXPECT_EQ(UiIconOverlays(), nullptr);
    // This would die if the shutdown had left the overlays loaded; TearDown releases them again.
    UiIconOverlaysLoad();  // a later start loads them again
}

}  // namespace
