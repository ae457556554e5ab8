// The Salvage window's choice entry over item records of the item module, fed by the local test peer's
// game server on 127.0.0.1: what an entry shows with and without an item, its tooltip, its selection
// paint and its layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/tests/ItemCliTestFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Items/GmItems.h"
#include "Game/Items/InvSalvage.h"
#include "Text/TextApi.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Creates choice entries in the peer fixture's frame tree, sends them the Salvage messages and
// reads back their children, coded texts, tooltip, painted models and placement. An item has to be
// delivered from the test server before an entry for it is made, because the entry shows what the
// item module knows at that moment. Frame and text calls run inside InTask and hand results out
// through captured locals. W and H are the size given to each entry and are used again when layout
// and paint are driven by hand.
constexpr float W = 300, H = 100;

// The list's part: what its children notify ({child frame, code, argument}).
std::vector<std::vector<u32>> g_notes;
u32 NoteNotifyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        // The argument is cut to 32 bits so that a whole notification fits one row and can be
        // compared at once.
        g_notes.push_back({n->frameId, n->code, static_cast<u32>(n->arg)});
    }
    return FrameDefaultProc(msg, value, out);
}

class InvSalvageTest : public clitest::ItemCliFixture {
protected:
    std::map<u32, u32> PayloadWords() override { return {}; }
    void SetUp() override {
        clitest::ItemCliFixture::SetUp();
        Connect();
        // A fatal failure inside Connect leaves only Connect, so it has to be asked for here to
        // stop the set-up as well.
        ASSERT_FALSE(HasFatalFailure()) << "no game connection";
        InTask([this] {
            // An empty string file: the texts are compared coded.
            m_files = std::make_unique<MemFiles>();
            // The file source is registered before the language files are named, and m_files
            // already exists by then, since it supplies both the callback and the names.
            TextSetFileSource(&MemFiles::OnRequest, 64);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
        });
    }
    void TearDown() override {
        InTask([this] {
            // Goes backwards so that an entry is destroyed before the list it was created under.
            // Frames that are already gone are skipped.
            for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
                if (FrameIsValid(*it)) FrameDestroy(*it);
        });
        RunTask(4);
        InTask([] { UiIconCachesClear(); });
        clitest::ItemCliFixture::TearDown();
        // Released last, after the base fixture has shut down, so that the text files outlive the
        // frames that show texts.
        m_files.reset();
    }
    // 352 with the item's information flags, then its name (354).
    void Item(u32 item, u32 flags) {
        // The flags go in the ninth word, the place of the information flags; the other words are
        // the same for each item.
        Deliver({352, item, 0x10, 1, 7, 0x1234, 0, 0, flags, 50});
        // Static, so it is built once and the pointer sent in the next message stays valid after
        // this call returns.
        static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
        DeliverSlots({354, item, 0xD00D, 1, uptr(name.c_str()), 0});
    }
    u32 Entry(u32 item, u32 parent = 0) {
        u32 f = 0;
        InTask([&] {
            const InvSalvageChoiceParam p = {item};
            // Without a parent the entry goes under the fixture's root frame. The parameter record
            // is a local of this task, so it lasts only for the creation call.
            f = FrameCreate(parent ? parent : clitest::g_frame, 0, 0, InvSalvageChoiceProc, reinterpret_cast<uptr>(&p), nullptr);
            const float pos[2] = {0, 0}, size[2] = {W, H};
            FrameSetRect(f, pos, size);
        });
        RunTask(2);
        m_entries.push_back(f);
        return f;
    }
    std::u16string Source(u32 f, u32 child) {
        std::u16string s;
        InTask([&] {
            Array<char16_t> text;
            FrameSendMsg(FrameGetChild(f, child), CTL_TEXTML_GET_SOURCE, 0, reinterpret_cast<uptr>(&text));
            // The count includes the terminator, which is dropped. The test for zero keeps an
            // empty array from turning 0 - 1 into a huge unsigned length.
            s.assign(text.Data(), text.Count() ? text.Count() - 1 : 0);
        });
        return s;
    }
    std::u16string Coded(std::function<const TextWord*()> make) {
        std::u16string s;
        InTask([&] {
            const TextWord* t = make();
            // Copies the text inside the task instead of letting the pointer out of it, and drops
            // the terminator as Source does, so the two results compare equal.
            s.assign(t, TextGetLength(t) - 1);
        });
        return s;
    }
    bool HasChild(u32 f, u32 child) {
        bool has = false;
        InTask([&] { has = FrameGetChild(f, child) != 0; });
        return has;
    }
    // {item, mode} of the entry's tooltip, empty without one.
    std::vector<u32> Tip(u32 f) {
        std::vector<u32> words;
        InTask([&] {
            const FrameTooltip* t = FrameFromId(f)->input.tooltip;
            // A tooltip record without a procedure counts as no tooltip, so both cases give an
            // empty vector.
            if (!t || !t->proc) return;
            EXPECT_EQ(t->proc, GmTipItemProc);
            const u32* p = reinterpret_cast<const u32*>(t->param);
            words = {p[0], p[1]};
        });
        return words;
    }
    // Models the entry's paint adds to content layer 0, the entry taken as laid out at W x H.
    u32 PaintedModels(u32 f) {
        u32 n = 0;
        InTask([&] {
            CFrame* c = FrameFromId(f);
            // Sets the rectangles and the repaint mask by hand and repaints directly, so the count
            // doesn't depend on a layout having run. Mask 1 has only bit 0 set, for the layer read
            // below.
            c->rect.frame = c->rect.content = {0, 0, W, H};
            c->content.repaintMask = 1;
            FrContentRepaint(c);
            Array<HandleRecord*> list;
            FrContentAppendLayer(c, 0, &list);
            n = list.Count();
        });
        return n;
    }
    // The entry laid out at its size: where each child was placed (x, y, width, height).
    std::vector<float> Place(u32 f, u32 child) {
        std::vector<float> r;
        InTask([&] {
            const FrameLayoutMsg l = {W, H, {0, 0, W, H}};
            FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_LAYOUT, reinterpret_cast<uptr>(&l), 0);
            // Vertical positions grow upwards: the second value is the bottom edge and the height
            // is top less bottom. A child placed one margin m below the top therefore ends at H -
            // m.
            const FrameAnchors& a = FrameFromId(FrameGetChild(f, child))->rect.anchors;
            r = {a.left, a.bottom, a.right - a.left, a.top - a.bottom};
        });
        return r;
    }
    // Half the text height is the margin that the expected positions are built from, so they
    // follow the font instead of fixed numbers.
    float Half(u32 f) {
        float m = 0;
        InTask([&] { m = FrameGetTextHeight(f) / 2; });
        return m;
    }
    u32 IconFlags(u32 f) {
        u32 flags = 0;
        // Valid only while child 0 is an item image. An entry made without an item has a plain
        // image there, which has no such state.
        InTask([&] { flags = GmCtlItemImageStateOf(FrameGetChild(f, INV_SALVAGE_CHOICE_ICON)).flags; });
        return flags;
    }

    std::unique_ptr<MemFiles> m_files;
    std::vector<u32> m_entries;
};

TEST_F(InvSalvageTest, WithoutAnItemThePlaceholderAndTheFixedTextFillTheEntry) {
    const u32 f = Entry(0);
    EXPECT_EQ(InvSalvageChoiceArtForTest(), 0);
    bool image = false, picture = false;
    InTask([&] {
        const u32 icon = FrameGetChild(f, INV_SALVAGE_CHOICE_ICON);
        // Both kinds of icon use the same child id, so only the handler tells the placeholder from
        // an item's image.
        image = FrameHasHandler(icon, CtlImgProc);
        picture = FrameHasHandler(icon, GmCtlItemImageProc);
    });
    EXPECT_TRUE(image);
    EXPECT_FALSE(picture);
    EXPECT_EQ(Source(f, INV_SALVAGE_CHOICE_NAME), Coded([] { return TextMake(INV_SALVAGE_CHOICE_TEXT_NO_ITEM); }));
    EXPECT_FALSE(HasChild(f, INV_SALVAGE_CHOICE_DESCRIPTION));
    EXPECT_TRUE(Tip(f).empty());
    const float m = Half(f);
    // The icon touches the left edge and hangs one margin below the top. With a margin of 8 its
    // bottom is at 100 - 8 - 48 = 44 and its top at 92.
    EXPECT_EQ(Place(f, INV_SALVAGE_CHOICE_ICON), (std::vector<float>{0, H - m - 48, 39, 48}));
    const std::vector<float> name = Place(f, INV_SALVAGE_CHOICE_NAME);
    EXPECT_EQ(name[0], 39 + m);
    EXPECT_LE(name[0] + name[2], W);
    // Selected without an item: the art, no image flags to send.
    InTask([&] { FrameSendMsg(f, INV_SALVAGE_CHOICE_SELECT, 0, 0); });
    EXPECT_EQ(InvSalvageChoiceStateForTest(f).selected, 1u);
}

TEST_F(InvSalvageTest, AnItemShowsItsImageNameDescriptionAndTooltip) {
    Item(42, 0);
    const u32 f = Entry(42);
    bool picture = false;
    InTask([&] { picture = FrameHasHandler(FrameGetChild(f, INV_SALVAGE_CHOICE_ICON), GmCtlItemImageProc); });
    EXPECT_TRUE(picture);
    EXPECT_EQ(IconFlags(f), 0u);
    // The expected name is made by the item module itself, in the form without a quantity, so the
    // test doesn't depend on how a name is coded.
    const std::u16string name = Coded([] {
        const TextWord* n = nullptr;
        const TextWord* d = nullptr;
        ItemCliGetItemNameNoQuantity(42, 1, 0, &n, &d);
        return n;
    });
    EXPECT_EQ(Source(f, INV_SALVAGE_CHOICE_NAME), name);
    EXPECT_TRUE(HasChild(f, INV_SALVAGE_CHOICE_DESCRIPTION));
    EXPECT_EQ(Tip(f), (std::vector<u32>{42, 255}));
    InTask([&] {
        const FrameTooltip* t = FrameFromId(f)->input.tooltip;
        EXPECT_EQ(t->anchor, 12u);
        EXPECT_EQ(t->placement, 3u);
    });
    // Name then description below the top margin, right of the icon.
    const float m = Half(f);
    const std::vector<float> n = Place(f, INV_SALVAGE_CHOICE_NAME), d = Place(f, INV_SALVAGE_CHOICE_DESCRIPTION);
    EXPECT_EQ(n[0], 39 + m);
    EXPECT_EQ(n[1] + n[3], H - m);
    EXPECT_EQ(d[0], 39 + m);
    // One margin separates the two texts. With a margin of 8 and a name 16 high, the name spans 92
    // down to 76 and the description starts at 68.
    EXPECT_EQ(d[1] + d[3], n[1] - m);
}

TEST_F(InvSalvageTest, AnItemDescribedByTextOnlyKeepsItsImageAndTooltip) {
    Item(43, INV_SALVAGE_ITEM_TEXT_ONLY);
    const u32 f = Entry(43);
    bool picture = false;
    InTask([&] { picture = FrameHasHandler(FrameGetChild(f, INV_SALVAGE_CHOICE_ICON), GmCtlItemImageProc); });
    EXPECT_TRUE(picture);
    EXPECT_EQ(Tip(f), (std::vector<u32>{43, 255}));
    // The flag affects only the texts: the name falls back to the fixed text and no description
    // child is made, while the icon and tooltip still follow item 43.
    EXPECT_EQ(Source(f, INV_SALVAGE_CHOICE_NAME), Coded([] { return TextMake(INV_SALVAGE_CHOICE_TEXT_NO_ITEM); }));
    EXPECT_FALSE(HasChild(f, INV_SALVAGE_CHOICE_DESCRIPTION));
}

TEST_F(InvSalvageTest, AGoneItemTakesThePathOfNoneWithALogLine) {
    // Must exist before the entry, since the line is logged while the entry is being created. Item
    // 44 is never delivered.
    LogCapture log;
    const u32 f = Entry(44);
    EXPECT_NE(log.All().find(u"2 InvSalvage"), std::u16string::npos);
    // The entry stores 0 and not the requested 44, so it then behaves as one created without an
    // item.
    EXPECT_EQ(InvSalvageChoiceStateForTest(f).item, 0u);
    EXPECT_EQ(Source(f, INV_SALVAGE_CHOICE_NAME), Coded([] { return TextMake(INV_SALVAGE_CHOICE_TEXT_NO_ITEM); }));
    EXPECT_TRUE(Tip(f).empty());
}

TEST_F(InvSalvageTest, SelectionDrawsTheCellBehindTheIconAndDropsTheImagePlate) {
    Item(42, 0);
    const u32 f = Entry(42);
    // The baseline: an unselected entry paints nothing of its own, so the models counted after
    // selecting come from the selection alone.
    EXPECT_EQ(PaintedModels(f), 0u);
    InTask([&] { FrameSendMsg(f, INV_SALVAGE_CHOICE_SELECT, 0, 0); });
    // Image flag 1 leaves out the item image's own background, so the selection cell painted
    // behind the icon isn't covered by it. Deselecting must clear the flag again.
    EXPECT_EQ(IconFlags(f), 1u);
    const u32 selected = PaintedModels(f);
    EXPECT_GE(selected, 2u);  // the cell and the selection frame
    InTask([&] { FrameSendMsg(f, INV_SALVAGE_CHOICE_DESELECT, 0, 0); });
    EXPECT_EQ(IconFlags(f), 0u);
    EXPECT_EQ(PaintedModels(f), 0u);
}

TEST_F(InvSalvageTest, AnotherItemKeepsTheChildrenAndMovesTheTooltip) {
    Item(42, 0);
    Item(45, 0);
    const u32 f = Entry(42);
    u32 icon = 0;
    InTask([&] { icon = FrameGetChild(f, INV_SALVAGE_CHOICE_ICON); });
    // Here the item id is the message value itself, unlike at creation, where the parameter points
    // to a record holding it.
    InTask([&] { FrameSendMsg(f, INV_SALVAGE_CHOICE_SET_ITEM, 45, 0); });
    EXPECT_EQ(Tip(f), (std::vector<u32>{45, 255}));
    InTask([&] { EXPECT_EQ(FrameGetChild(f, INV_SALVAGE_CHOICE_ICON), icon); });
    InTask([&] { FrameSendMsg(f, INV_SALVAGE_CHOICE_SET_ITEM, 0, 0); });
    EXPECT_TRUE(Tip(f).empty());
}

TEST_F(InvSalvageTest, AClickAsksTheListToSelectTheEntry) {
    u32 list = 0;
    InTask([&] { list = FrameCreate(clitest::g_frame, 0, 1, NoteNotifyProc, 0, nullptr); });
    m_entries.push_back(list);
    const u32 f = Entry(0, list);
    // Drops whatever was noted while the entry was being made, so the exact comparison below sees
    // only the click.
    g_notes.clear();
    InTask([&] { FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_MOUSE_DOWN, 0, 0); });
    // Comparing the whole list also proves that a click notifies once and names the entry as the
    // sender.
    EXPECT_EQ(g_notes, (std::vector<std::vector<u32>>{{f, 7, 0}}));
}

TEST_F(InvSalvageTest, AnEntryIsNeverLowerThanTheIconWithItsMargins) {
    const u32 f = Entry(0);
    InTask([&] {
        const float m = FrameGetTextHeight(f) / 2;
        float size[2] = {0, 0};
        // Offers no height, so the result must come from the entry's own minimum. With a margin of
        // 8 that is 2 * 8 + 48 = 64; the check allows more, since texts may need a taller entry.
        const float offered[2] = {W, 0};
        FrameCalcSize(size, f, offered);
        EXPECT_GE(size[1], 2 * m + 48);
    });
}

}  // namespace
