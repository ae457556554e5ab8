// The item image over item records of the landed item module, fed by the local test peer's game
// server on 127.0.0.1: the stack the server sends is the quantity the image answers and draws, and
// an item the server takes away shows as none.
#include <gtest/gtest.h>

#include "Client/Item/ItemCliApi.h"
#include "Client/tests/ItemCliTestFixture.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Items/GmItems.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

class GmCtlItemImagePeerTest : public clitest::ItemCliFixture {
protected:
    std::map<u32, u32> PayloadWords() override { return {}; }
    void SetUp() override {
        clitest::ItemCliFixture::SetUp();
        Connect();
        ASSERT_FALSE(HasFatalFailure()) << "no game connection";
    }
    void TearDown() override {
        InTask([this] {
            if (m_image && FrameIsValid(m_image)) FrameDestroy(m_image);
        });
        RunTask(4);
        InTask([] { UiIconCachesClear(); });
        clitest::ItemCliFixture::TearDown();
    }
    // 352 (item, file word, type, colour byte, colour word, constant item + 1, its byte, flags, value),
    // then 354 (item, word, quantity, name, modifier count).
    void Stack(u32 item, u32 quantity) {
        Deliver({352, item, 0x10, 1, 7, 0x1234, 0, 0, 0, 50});
        Details(item, quantity);
    }
    void Details(u32 item, u32 quantity) {
        static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
        DeliverSlots({354, item, 0xD00D, quantity, uptr(name.c_str()), 0});
    }
    void MakeImage(u32 flags, u32 item) {
        InTask([&] {
            const GmCtlItemImageCreate r = {flags, 0, item, GM_ITEMIMAGE_KIND_ITEM};
            m_image = FrameCreate(clitest::g_frame, 0, 0, GmCtlItemImageProc, reinterpret_cast<uptr>(&r), nullptr);
            const float pos[2] = {0, 0}, size[2] = {45, 50};
            FrameSetRect(m_image, pos, size);
        });
    }
    u32 Quantity() {
        u32 q = 0xFFFFFFFFu;
        InTask([&] { FrameSendMsg(m_image, CTL_ITEMIMAGE_GET_QUANTITY, 0, reinterpret_cast<uptr>(&q)); });
        return q;
    }
    bool Tooltip() {
        bool has = false;
        InTask([&] { has = FrameHasTooltip(m_image); });
        return has;
    }

    u32 m_image = 0;
};

TEST_F(GmCtlItemImagePeerTest, TheServersStackIsTheQuantityAndItsTooltipNamesTheItem) {
    Stack(42, 105);
    MakeImage(GM_ITEMIMAGE_QUANTITY, 42);
    EXPECT_EQ(Quantity(), 105u);
    InTask([&] {
        const GmCtlItemImageItem shown = {0, 42, GM_ITEMIMAGE_KIND_ITEM};
        FrameSendMsg(m_image, CTL_ITEMIMAGE_SET_ITEM, reinterpret_cast<uptr>(&shown), 0);
    });
    ASSERT_TRUE(Tooltip());
    InTask([&] {
        const FrameTooltip* t = FrameFromId(m_image)->input.tooltip;
        EXPECT_EQ(t->proc, GmTipItemProc);
        const u32* words = reinterpret_cast<const u32*>(t->param);
        EXPECT_EQ(words[0], 42u);
        EXPECT_EQ(words[1], 255u);
    });
    // Another stack of the same item.
    Details(42, 250);
    EXPECT_EQ(Quantity(), 250u);
}

TEST_F(GmCtlItemImagePeerTest, AnItemTheServerNeverSentShowsNone) {
    MakeImage(GM_ITEMIMAGE_QUANTITY, 43);
    EXPECT_EQ(Quantity(), 0u);
    InTask([&] {
        const GmCtlItemImageItem shown = {0, 43, GM_ITEMIMAGE_KIND_ITEM};
        FrameSendMsg(m_image, CTL_ITEMIMAGE_SET_ITEM, reinterpret_cast<uptr>(&shown), 0);
    });
    EXPECT_FALSE(Tooltip());
}

}  // namespace
