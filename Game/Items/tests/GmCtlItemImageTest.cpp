// The item image on the headless frame system over the recording back-end: what each paint adds to
// which content layer and with which sheet cell, the quantity digits, the tooltips by kind, the
// loading placeholder over an archive the test fills, and the least item helpers beside it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/Item/ItemCliApi.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Items/GmItems.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Drives an item image frame through creation records and control messages, then checks the models
// on each content layer, their sheet cells and the tooltip. Item data comes from the map g_items
// through a table of functions installed before each test, so a test changes what the image sees
// by editing the map. Painting is forced by clearing the content layers and stepping the frame
// system, after which the image's state and layer lists are read. Tooltips are read straight after
// the message that sets them, with no paint between. NONE stands for a model slot that has no
// cell.
constexpr u32 NONE = GM_ITEMIMAGE_NO_CELL;

// The item module as the image reads it: items by id.
struct TestItem {
    ItemCliItemInfo info;
    u32 quantity;
};
std::map<u32, TestItem> g_items;

// An unknown item answers null in the first function, but the second uses at(), which throws for a
// missing id, so a quantity may be asked for only after the info was found. The third maps file 77
// to 1077, which makes a file that went through it easy to recognise.
const GmCtlItemImageWorld TEST_WORLD = {
    [](u32 item) -> const ItemCliItemInfo* {
        const auto it = g_items.find(item);
        return it == g_items.end() ? nullptr : &it->second.info;
    },
    [](u32 item) { return g_items.at(item).quantity; },
    [](u32 file) { return file + 1000; },
};

// Repaints of the image's own content (mask bit 0x20), noted by a handler pushed over it.
u32 g_repaints = 0;
u32 CountRepaintProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 0x20))
        ++g_repaints;
    // Counting only observes: each message still goes on, because the tests keep sending controls
    // to the image after this handler is pushed over it.
    return FrameDefaultProc(msg, value, out);
}

class GmCtlItemImageTest : public CtlFixture {
protected:
    // g_items and g_repaints are globals and outlive a test, so they are reset here. The test
    // world must be in place before an image is made, as the image looks its item up through it.
    void SetUp() override {
        CtlFixture::SetUp();
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        g_items.clear();
        g_repaints = 0;
        GmCtlItemImageSetWorldForTest(&TEST_WORLD);
        GmTipItemResetForTest();
    }
    // The order matters: the images go first, a step follows, and only then are the test world,
    // the icon caches and the archive taken away. The validity check skips images a test has
    // already destroyed itself.
    void TearDown() override {
        for (u32 f : m_images)
            if (FrameIsValid(f)) FrameDestroy(f);
        Step();
        GmCtlItemImageSetWorldForTest(nullptr);
        UiIconCachesClear();
        m_archive.Close();
        CtlFixture::TearDown();
        // The class resources go with the last image.
        EXPECT_FALSE(GmCtlItemImageClassReady());
    }
    // A null record reaches the image as a zero creation parameter. Callers pass a local record,
    // so the pointer is good only while Make runs.
    u32 Image(const GmCtlItemImageCreate* record = nullptr) {
        const u32 f = Make(GmCtlItemImageProc, reinterpret_cast<uptr>(record), 0, 0, 0, 45, 50);
        m_images.push_back(f);
        return f;
    }
    // An image of a known item of the module.
    u32 ItemImage(u32 flags, u32 quantity, u32 itemFlags = 0) {
        // Each call overwrites item 42, so an image made earlier in the same test would see the
        // new quantity and flags as well. 77 is the file number that the test world turns into
        // 1077.
        g_items[42] = {{77, 1, 0, 0, 0, itemFlags}, quantity};
        const GmCtlItemImageCreate r = {flags, 0, 42, GM_ITEMIMAGE_KIND_ITEM};
        return Image(&r);
    }
    static u32 Send(u32 f, u32 code, uptr value = 0, uptr out = 0) { return FrameSendMsg(f, code, value, out); }
    static void SetItem(u32 f, u32 extra, u32 item, u32 kind) {
        const GmCtlItemImageItem r = {extra, item, kind};
        Send(f, CTL_ITEMIMAGE_SET_ITEM, reinterpret_cast<uptr>(&r));
    }
    // Clearing forces a paint even when nothing about the image changed. Mask 0x7E has bits 1 to 6
    // set, which covers layers 1, 2, 4, 5 and 6 that the tests read.
    void Paint(u32 f) {
        FrameClearContentLayers(f, 0x7E);
        Step();
    }
    static u32 Models(u32 f, u32 layer) {
        Array<HandleRecord*> list;
        FrContentAppendLayer(FrameFromId(f), layer, &list);
        return list.Count();
    }
    // A null model answers false, so a model that was never made counts as not shown and callers
    // need no check of their own.
    static bool OnLayer(u32 f, u32 layer, HandleRecord* model) {
        Array<HandleRecord*> list;
        FrContentAppendLayer(FrameFromId(f), layer, &list);
        // The frame keeps handles of its own on the models.
        for (u32 i = 0; i < list.Count(); ++i)
            if (model && list[i]->object == model->object) return true;
        return false;
    }
    // Walks the digit slots in order and leaves out those without a cell, so 105 comes back as {1,
    // 0, 5}. The loop ends at GM_ITEMIMAGE_MODELS and so relies on the digits being the last model
    // slots.
    static std::vector<u32> Digits(u32 f) {
        const GmCtlItemImageState s = GmCtlItemImageStateOf(f);
        std::vector<u32> out;
        for (u32 i = GM_ITEMIMAGE_MODEL_DIGIT; i < GM_ITEMIMAGE_MODELS; ++i)
            if (s.cells[i] != NONE) out.push_back(s.cells[i]);
        return out;
    }
    static const FrameTooltip* Tip(u32 f) { return FrameFromId(f)->input.tooltip; }
    // The tooltip must exist and its parameter must hold at least count words; nothing here checks
    // either. The count differs by tooltip procedure: three words for GmTipItemCountProc, two for
    // the others tested.
    static std::vector<u32> TipWords(u32 f, u32 count) {
        const u32* p = reinterpret_cast<const u32*>(Tip(f)->param);
        return std::vector<u32>(p, p + count);
    }
    // Hands the frame a timer message directly, so a test decides exactly when a poll happens
    // instead of waiting for the clock.
    static void Timer(u32 f) {
        const FrameTimerMsg timer = {0, 0.1f};
        FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_TIMER, reinterpret_cast<uptr>(&timer), 0);
    }

    // Declared before the archive that is opened on its path, so it is destroyed after it.
    OsTestFolder m_dir{"gmitemimage"};
    AvTestArchive m_archive;
    // May hold ids of frames that are already destroyed, which is why TearDown asks FrameIsValid
    // first.
    std::vector<u32> m_images;
};

// ---- Paint ----

TEST_F(GmCtlItemImageTest, WithoutARecordOnlyTheBackgroundAndFrameShow) {
    const u32 f = Image();
    Paint(f);
    const GmCtlItemImageState s = GmCtlItemImageStateOf(f);
    EXPECT_EQ(s.kind, GM_ITEMIMAGE_KIND_NONE);
    EXPECT_EQ(s.item, 0u);
    // -1 means that no override is set; it is not an amount. The quantity message further down
    // answers 0 for the same image.
    EXPECT_EQ(s.quantity, -1);
    EXPECT_EQ(s.size[0], 1.0f);
    EXPECT_EQ(s.size[1], 1.0f);
    EXPECT_TRUE(OnLayer(f, 1, s.models[GM_ITEMIMAGE_MODEL_BACKGROUND]));
    EXPECT_TRUE(OnLayer(f, 4, s.models[GM_ITEMIMAGE_MODEL_FRAME]));
    for (u32 layer : {2u, 5u, 6u}) EXPECT_EQ(Models(f, layer), 0u) << layer;
    // Only the two models exist, and no icon material was made.
    for (u32 i = 0; i < GM_ITEMIMAGE_MODELS; ++i)
        EXPECT_EQ(s.models[i] != nullptr, i == GM_ITEMIMAGE_MODEL_BACKGROUND || i == GM_ITEMIMAGE_MODEL_FRAME) << i;
    EXPECT_EQ(s.iconMaterial, nullptr);
    EXPECT_EQ(s.cells[GM_ITEMIMAGE_MODEL_BACKGROUND], 0u);
    EXPECT_EQ(s.cells[GM_ITEMIMAGE_MODEL_FRAME], 0u);
    EXPECT_FALSE(FrameHasTooltip(f));
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
    // Starts at 9 so that a message that wrote nothing could not pass for an answer of 0.
    u32 quantity = 9;
    Send(f, CTL_ITEMIMAGE_GET_QUANTITY, 0, reinterpret_cast<uptr>(&quantity));
    EXPECT_EQ(quantity, 0u);
}

TEST_F(GmCtlItemImageTest, FlagsPickTheBackgroundAndFrameCellsAndTheIconAlpha) {
    // Where flags meet, the table fixes which one wins. 0x1004 takes background 2 from 0x1000
    // although 0x4 alone gives 3, yet keeps frame 3 from 0x4. 0x808 takes frame 2 from 0x8 over
    // frame 1 from 0x800, with alpha 192. 0x1 and 0x2 drop the background, the latter even
    // together with 0x1000.
    const struct {
        u32 flags;
        u32 background;  // NONE: not added
        u32 frame;
        u32 alpha;
    } cases[] = {
        {0, 0, 0, 255},          {0x1004, 2, 3, 255}, {0x4, 3, 3, 255},     {0x1000, 2, 0, 255},
        {0x8, 0, 2, 192},        {0x800, 0, 1, 255},  {0x808, 0, 2, 192},   {0x1, NONE, 0, 255},
        {0x2 | 0x1000, NONE, 0, 255},
    };
    for (const auto& c : cases) {
        const u32 f = ItemImage(c.flags, 1);
        Paint(f);
        const GmCtlItemImageState s = GmCtlItemImageStateOf(f);
        EXPECT_EQ(s.cells[GM_ITEMIMAGE_MODEL_BACKGROUND], c.background) << std::hex << c.flags;
        // The cell and the layer are checked apart: a background without a cell must also leave
        // layer 1 empty.
        EXPECT_EQ(Models(f, 1), c.background == NONE ? 0u : 1u) << std::hex << c.flags;
        EXPECT_EQ(s.cells[GM_ITEMIMAGE_MODEL_FRAME], c.frame) << std::hex << c.flags;
        EXPECT_TRUE(OnLayer(f, 4, s.models[GM_ITEMIMAGE_MODEL_FRAME])) << std::hex << c.flags;
        EXPECT_TRUE(OnLayer(f, 2, s.models[GM_ITEMIMAGE_MODEL_ICON])) << std::hex << c.flags;
        EXPECT_EQ(s.alpha, c.alpha) << std::hex << c.flags;
        FrameDestroy(f);
    }
}

TEST_F(GmCtlItemImageTest, TheLargeMarkWinsOverTheSmallOne) {
    // 0xC0 sets both mark flags. Layer 5 must then hold a single model, the large mark, rather
    // than one drawn over the other.
    const struct {
        u32 flags;
        bool small, large;
    } cases[] = {{0, false, false}, {0x40, true, false}, {0x80, false, true}, {0xC0, false, true}};
    for (const auto& c : cases) {
        const u32 f = ItemImage(c.flags, 1);
        Paint(f);
        const GmCtlItemImageState s = GmCtlItemImageStateOf(f);
        EXPECT_EQ(OnLayer(f, 5, s.models[GM_ITEMIMAGE_MODEL_SMALL_MARK]), c.small) << std::hex << c.flags;
        EXPECT_EQ(OnLayer(f, 5, s.models[GM_ITEMIMAGE_MODEL_LARGE_MARK]), c.large) << std::hex << c.flags;
        EXPECT_EQ(Models(f, 5), (c.small || c.large) ? 1u : 0u) << std::hex << c.flags;
        FrameDestroy(f);
    }
}

TEST_F(GmCtlItemImageTest, QuantityDigitsFillTheSlotsFromTheFirst) {
    // 0 and 1 draw nothing; digits start at 2. The leading digit takes the first slot, so 10 fills
    // two slots with 1 and 0 and leaves the third without a cell, instead of aligning to the last
    // slot.
    const struct {
        u32 quantity;
        std::vector<u32> digits;
    } cases[] = {
        {0, {}}, {1, {}}, {2, {2}}, {10, {1, 0}}, {99, {9, 9}}, {105, {1, 0, 5}}, {250, {2, 5, 0}},
        // A server stack beyond three digits keeps its last three.
        {1234, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        const u32 f = ItemImage(GM_ITEMIMAGE_QUANTITY, c.quantity);
        Paint(f);
        EXPECT_EQ(Digits(f), c.digits) << c.quantity;
        EXPECT_EQ(Models(f, 6), c.digits.size()) << c.quantity;
        const GmCtlItemImageState s = GmCtlItemImageStateOf(f);
        // Digit i must be drawn by slot i counted from GM_ITEMIMAGE_MODEL_DIGIT, so the right
        // count of models in the wrong slots fails.
        for (u32 i = 0; i < c.digits.size(); ++i)
            EXPECT_TRUE(OnLayer(f, 6, s.models[GM_ITEMIMAGE_MODEL_DIGIT + i])) << c.quantity;
        FrameDestroy(f);
    }
    // Without flag 0x20 a stack shows no digits.
    const u32 f = ItemImage(0, 250);
    Paint(f);
    EXPECT_EQ(Models(f, 6), 0u);
}

TEST_F(GmCtlItemImageTest, TheOverrideReplacesTheItemsQuantityUntilReset) {
    const u32 f = ItemImage(GM_ITEMIMAGE_QUANTITY, 250);
    u32 q = 0;
    Send(f, CTL_ITEMIMAGE_GET_QUANTITY, 0, reinterpret_cast<uptr>(&q));
    EXPECT_EQ(q, 250u);
    // The override changes both the digits and the answer to the quantity message, while g_items
    // still holds 250. That is how the reset below can bring 250 back.
    Send(f, CTL_ITEMIMAGE_SET_QUANTITY, 7);
    Paint(f);
    EXPECT_EQ(Digits(f), (std::vector<u32>{7}));
    Send(f, CTL_ITEMIMAGE_GET_QUANTITY, 0, reinterpret_cast<uptr>(&q));
    EXPECT_EQ(q, 7u);
    // Going through u32 gives 0xFFFFFFFF with any upper bits of uptr clear. Casting -1 straight to
    // a wider uptr would set those bits too.
    Send(f, CTL_ITEMIMAGE_SET_QUANTITY, static_cast<uptr>(static_cast<u32>(-1)));
    Paint(f);
    EXPECT_EQ(Digits(f), (std::vector<u32>{2, 5, 0}));
}

TEST_F(GmCtlItemImageTest, KeyGlyphsFollowTheKeyMap) {
    // The samples sit on the edges of three runs. 49 to 57 give cells 0 to 8, with 48 placed after
    // them as 9; 95 to 104 repeat that order. 32 to 43 give 10 to 21, the key less 22. The
    // neighbours 47, 58, 105 and 44 must give no cell.
    const struct {
        u32 key, cell;
    } cases[] = {{0, NONE},  {47, NONE}, {48, 9},  {49, 0},  {57, 8},   {58, NONE},
                 {95, 9},    {96, 0},    {104, 8}, {105, NONE}, {32, 10}, {43, 21}, {44, NONE}};
    for (const auto& c : cases) EXPECT_EQ(GmCtlItemImageKeyCell(c.key), c.cell) << c.key;
    const u32 f = ItemImage(0, 1);
    Send(f, CTL_ITEMIMAGE_SET_KEY, 50);
    // A plain step, not Paint: setting the key must itself cause the repaint. Key 50 is one past
    // 49, hence cell 1.
    Step();
    GmCtlItemImageState s = GmCtlItemImageStateOf(f);
    EXPECT_EQ(s.cells[GM_ITEMIMAGE_MODEL_KEY], 1u);
    EXPECT_TRUE(OnLayer(f, 5, s.models[GM_ITEMIMAGE_MODEL_KEY]));
    // A key without a glyph draws none.
    Send(f, CTL_ITEMIMAGE_SET_KEY, 200);
    Step();
    s = GmCtlItemImageStateOf(f);
    EXPECT_EQ(s.cells[GM_ITEMIMAGE_MODEL_KEY], NONE);
    EXPECT_EQ(Models(f, 5), 0u);
}

TEST_F(GmCtlItemImageTest, SetFlagsRepaintsAndSetSizeAnswersTheMeasure) {
    const u32 f = ItemImage(0, 1);
    FramePushHandler(f, CountRepaintProc, 0);
    // Lets the paint due from creation happen before the baseline is taken, so that the later
    // increase can come only from the flag change.
    Step();
    const u32 before = g_repaints;
    Send(f, CTL_ITEMIMAGE_SET_FLAGS, 0x80);
    Step();
    EXPECT_GT(g_repaints, before);
    EXPECT_EQ(Models(f, 5), 1u);
    const float size[2] = {30, 40};
    Send(f, CTL_ITEMIMAGE_SET_SIZE, reinterpret_cast<uptr>(size));
    float result[2] = {0, 0};
    // The 100 by 100 on offer must not show in the answer, which is the 30 by 40 set just before.
    FrameMeasure m = {100, 100, result};
    FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_MEASURE, reinterpret_cast<uptr>(&m), 0);
    EXPECT_EQ(result[0], 30.0f);
    EXPECT_EQ(result[1], 40.0f);
    u32 item = 0;
    Send(f, CTL_ITEMIMAGE_GET_ITEM, 0, reinterpret_cast<uptr>(&item));
    EXPECT_EQ(item, 42u);
}

// ---- Items the image cannot show ----

TEST_F(GmCtlItemImageTest, APvpTemplateWithoutImageFileShowsEmptyWithoutTooltip) {
    const u32 f = Image();
    // Index 5 gives a tooltip first, so its absence after the next index proves that the old one
    // was removed and not merely never made.
    SetItem(f, 0, 5, GM_ITEMIMAGE_KIND_PVP_ITEM);
    EXPECT_TRUE(FrameHasTooltip(f));
    // Index 340 lies past the template table: no file.
    SetItem(f, 0, CONST_ITEM_PVP_COUNT, GM_ITEMIMAGE_KIND_PVP_ITEM);
    EXPECT_EQ(GmCtlItemImageShownForTest(f), 0u);
    EXPECT_FALSE(FrameHasTooltip(f));
    Paint(f);
    EXPECT_EQ(Models(f, 1), 1u);
    EXPECT_EQ(Models(f, 4), 1u);
    EXPECT_EQ(Models(f, 2), 0u);
    // No child 0 means no loading placeholder: without a file there is nothing to wait for.
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
}

TEST_F(GmCtlItemImageTest, AnItemTheModuleNoLongerKnowsShowsNoItem) {
    const u32 f = ItemImage(GM_ITEMIMAGE_QUANTITY, 12);
    SetItem(f, 0, 42, GM_ITEMIMAGE_KIND_ITEM);
    EXPECT_TRUE(FrameHasTooltip(f));
    // From here the test world's quantity function would throw for item 42, so the quantity
    // message below passes only if the image notices the missing item before asking for its
    // quantity.
    g_items.clear();
    // The map changes without telling the image, so the same item is sent again to make it look
    // the item up.
    SetItem(f, 0, 42, GM_ITEMIMAGE_KIND_ITEM);
    EXPECT_FALSE(FrameHasTooltip(f));
    Paint(f);
    EXPECT_EQ(Models(f, 2), 0u);
    EXPECT_EQ(Models(f, 6), 0u);
    EXPECT_EQ(Models(f, 4), 1u);
    u32 q = 9;
    Send(f, CTL_ITEMIMAGE_GET_QUANTITY, 0, reinterpret_cast<uptr>(&q));
    EXPECT_EQ(q, 0u);
    // A PvP upgrade index past its table: the same.
    SetItem(f, 0, CONST_ITEM_PVP_MOD_COUNT, GM_ITEMIMAGE_KIND_PVP_UPGRADE);
    Paint(f);
    EXPECT_EQ(Models(f, 2), 0u);
    EXPECT_FALSE(FrameHasTooltip(f));
}

// ---- Tooltips ----

TEST_F(GmCtlItemImageTest, TooltipsFollowTheKindAndTheOverride) {
    g_items[42] = {{77, 1, 0, 0, 0, 0}, 3};
    // An override of 9 switches the tooltip to the counting procedure and puts 9 between the item
    // and 255; the item's own quantity of 3 appears in no row. 0x100 moves anchor and placement
    // from 12 and 3 to 10 and 5. Flags 0x400 and 0x8 suppress the tooltip although the item is
    // known.
    const struct {
        u32 flags, kind;
        i32 quantity;
        FrameProc proc;  // null: none
        std::vector<u32> words;
        u32 anchor, placement;
    } cases[] = {
        {0, GM_ITEMIMAGE_KIND_ITEM, -1, GmTipItemProc, {42, 255}, 12, 3},
        {0, GM_ITEMIMAGE_KIND_ITEM, 9, GmTipItemCountProc, {42, 9, 255}, 12, 3},
        {0x100, GM_ITEMIMAGE_KIND_PVP_ITEM, -1, GmTipItemPvpProc, {42, 255}, 10, 5},
        {0, GM_ITEMIMAGE_KIND_PVP_UPGRADE, -1, GmTipItemUnlockProc, {42, 255}, 12, 3},
        {0x400, GM_ITEMIMAGE_KIND_ITEM, -1, nullptr, {}, 0, 0},
        {0x8, GM_ITEMIMAGE_KIND_ITEM, -1, nullptr, {}, 0, 0},
        {0, GM_ITEMIMAGE_KIND_NONE, -1, nullptr, {}, 0, 0},
    };
    for (const auto& c : cases) {
        const GmCtlItemImageCreate r = {c.flags, 0, 0, GM_ITEMIMAGE_KIND_NONE};
        const u32 f = Image(&r);
        // Sent before the item, so the override is already in force when the item's tooltip is
        // chosen.
        Send(f, CTL_ITEMIMAGE_SET_QUANTITY, static_cast<uptr>(static_cast<u32>(c.quantity)));
        SetItem(f, 0, 42, c.kind);
        // An assertion and not an expectation, because the lines below read through the tooltip
        // pointer.
        ASSERT_EQ(FrameHasTooltip(f), c.proc != nullptr) << c.flags << " " << c.kind;
        if (c.proc) {
            EXPECT_EQ(Tip(f)->proc, c.proc) << c.kind;
            EXPECT_EQ(Tip(f)->style, 1024u);
            EXPECT_EQ(TipWords(f, static_cast<u32>(c.words.size())), c.words) << c.kind;
            EXPECT_EQ(Tip(f)->anchor, c.anchor);
            EXPECT_EQ(Tip(f)->placement, c.placement);
            EXPECT_EQ(Tip(f)->offset[0], 0.0f);
            EXPECT_EQ(Tip(f)->offset[1], 0.0f);
        }
        FrameDestroy(f);
    }
}

// ---- The loading placeholder ----

TEST_F(GmCtlItemImageTest, ThePlaceholderFadesOnceTheArtArrivesAndTheImageRepaints) {
    // The test depends on template 5 naming a file that the archive lacks. If either check failed,
    // no placeholder would appear and the rest would prove nothing.
    const ConstItemPvp* t = ConstItemPvpGetItem(5);
    ASSERT_NE(t->id, 0u);
    ASSERT_FALSE(m_archive.Has(t->id));
    const u32 f = Image();
    FramePushHandler(f, CountRepaintProc, 0);
    SetItem(f, 0, 5, GM_ITEMIMAGE_KIND_PVP_ITEM);
    Step();
    const u32 loading = FrameGetChild(f, 0);
    ASSERT_NE(loading, 0u);
    EXPECT_EQ(FrameFromId(loading)->relation.layer, 1);
    // Polls while the file is missing.
    Timer(loading);
    Step();
    EXPECT_TRUE(FrameIsValid(loading));
    const u32 before = g_repaints;
    // The bytes need not be an image: the file's presence is what the placeholder's next poll has
    // to notice.
    const u8 bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(m_archive.Write(t->id, bytes, sizeof bytes));
    Timer(loading);
    Step();
    // The ready notification dropped the image's content: it painted again.
    EXPECT_GT(g_repaints, before);
    // Fading takes time, so the clock is run in up to 40 rounds of 100 and stops early once the
    // frame is gone. The bound makes a placeholder that never ends fail the check below instead of
    // hanging the test.
    for (int i = 0; i < 40 && FrameIsValid(loading); ++i) Run(100);
    PropSetCurrent(m_set);
    EXPECT_FALSE(FrameIsValid(loading));
    // With the file present a paint makes no new placeholder.
    Paint(f);
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
}

TEST_F(GmCtlItemImageTest, ANewItemEndsThePlaceholderAndCompositeArtWaitsForTheGeometry) {
    // Item flag 4: the art is the player's geometry of the file (the test world's file + 1000).
    const u32 f = ItemImage(0, 1, 4);
    Paint(f);
    EXPECT_EQ(GmCtlItemImageFile(GM_ITEMIMAGE_KIND_ITEM, 42), 1077u);
    const u32 loading = FrameGetChild(f, 0);
    ASSERT_NE(loading, 0u);
    // Taking the item away ends the placeholder within a single step, without the gradual fade
    // that follows when the file arrives.
    SetItem(f, 0, 0, GM_ITEMIMAGE_KIND_NONE);
    Step();
    EXPECT_FALSE(FrameIsValid(loading));
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
}

// ---- Misuse by the program's own callers ----

TEST_F(GmCtlItemImageTest, ProgramMisuseIsAFailedCheck) {
    const u32 f = ItemImage(0, 1);
    // 250 is the largest override accepted and 251 the first refused. The death checks run in a
    // child process, so this image is still usable after each of them.
    Send(f, CTL_ITEMIMAGE_SET_QUANTITY, 250);
    EXPECT_DEATH(Send(f, CTL_ITEMIMAGE_SET_QUANTITY, 251), "");
    EXPECT_DEATH(Send(f, CTL_ITEMIMAGE_SET_ITEM, 0), "");
    EXPECT_DEATH(Send(f, CTL_ITEMIMAGE_SET_SIZE, 0), "");
}

// ---- Least item helpers ----

TEST(GmItemMaskTest, ArmourSlotsAreTwoToEight) {
    // Bits 2 to 8 count as armour. 0x81 has bits 0 and 7, and the latter is enough; 3 has only
    // bits 0 and 1 and is not. 0x1FF is the largest valid mask, so 0x200, bit 9, must fail the
    // check.
    const struct {
        u32 mask, armour;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {0x100, 1}, {0x1FF, 1}, {0x81, 1}};
    // Both sides are reduced to true or false, so the helper may answer with any nonzero value.
    for (const auto& c : cases) EXPECT_EQ(GmItemMaskHasArmor(c.mask) != 0, c.armour != 0) << c.mask;
    EXPECT_DEATH(GmItemMaskHasArmor(0x200), "");
}

}  // namespace
