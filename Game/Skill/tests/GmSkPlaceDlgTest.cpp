// The placement of a learned skill over the character module fed by the local test peer on
// 127.0.0.1: the choice of a slot, the one answer every way out sends, and the slot icons.
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/tests/GmSkDialogTestSupport.h"

namespace gmskplace_test {

using namespace gmskdlg;
using Sent = std::vector<std::vector<u32>>;

class GmSkPlaceDlgTest : public SkDialogTest {
protected:
    // The window as the character module's offer {agent, skill, known} opens it.
    u32 OpenWith(u32 skill, u32 known) {
        const u32 r[3] = {OWN, skill, known};
        const u32 f = Open(GmSkPlaceProc, r, u"DlgSkillPlace");
        // The forms are not loaded here: the icons get a row of their own.
        InTask([f] {
            for (u32 n = 0; n < GM_SKPLACE_SLOTS; ++n) {
                const float pos[2] = {20 + 50.f * n, 40}, size[2] = {40, 40};
                FrameSetRect(FrameGetChild(f, GM_SKPLACE_SLOT_FIRST + n), pos, size);
            }
            FrameLayoutPass();
        });
        return f;
    }
    GmSkPlaceState State(u32 f) {
        return Read<GmSkPlaceState>([f] { return GmSkPlaceStateOf(f); });
    }
    // A press on the icon: the frame system's click notification, as its mouse handling raises it.
    void Click(u32 f, u32 slot) {
        InTask([&] {
            const FrameMouseMsg m = {0, 0, 5, 5, 0, 0, 0};
            FrameRaiseNotify(&FrameFromId(FrameGetChild(f, GM_SKPLACE_SLOT_FIRST + slot))->msg, FRAME_NOTIFY_CLICKED,
                             reinterpret_cast<uptr>(&m), 0);
        });
    }
    // The preview's place, and whether it shows.
    std::vector<float> Preview(u32 f) {
        return Read<std::vector<float>>([f] {
            FrameLayoutPass();
            const u32 p = FrameGetChild(f, GM_SKPLACE_PREVIEW);
            float pos[2] = {}, size[2] = {};
            FrameGetGeometry(p, pos, size, nullptr, nullptr);
            return std::vector<float>{pos[0], pos[1], size[0], size[1], FrameIsShown(p) ? 1.f : 0.f};
        });
    }
    u32 Marked(u32 f) {
        return Read<u32>([f] {
            u32 marks = 0;
            for (u32 n = 0; n < GM_SKPLACE_SLOTS; ++n) {
                const u32 mark = FrameGetChild(FrameGetChild(f, GM_SKPLACE_SLOT_FIRST + n), GM_SKIMAGE_CHILD_MARK);
                if (mark && FrameIsShown(mark)) marks |= 1u << n;
            }
            return marks;
        });
    }
    u32 Requests() { return server.CountOf(64); }
    // The pointer comes onto or leaves the icon, as the frame system's mouse tracking tells it.
    void Hover(u32 icon, bool over) {
        InTask([icon, over] {
            CFrame* c = FrameFromId(icon);
            const u32 bit = FRAME_STATE_MOUSE_OVER;
            FrameChangeState(c, over ? bit : 0u, over ? 0u : bit, 0);
            FrameDeliver(&c->msg, FRAME_MSG_HOVER, over ? 1 : 0, 0);
        });
    }
};

TEST_F(GmSkPlaceDlgTest, ChoosingASlotMarksItAndPutsThePreviewAboveIt) {
    const u32 skill = PlainSkill();
    const u32 f = OpenWith(skill, 1);
    EXPECT_FALSE(Enabled(f, GM_SKPLACE_EQUIP));
    EXPECT_EQ(Preview(f)[4], 0.f);
    Click(f, 2);
    EXPECT_EQ(State(f).chosen, 2);
    EXPECT_EQ(Marked(f), 1u << 2);
    // The icon's size, 2 above it.
    EXPECT_EQ(Preview(f), (std::vector<float>{120, 82, 40, 40, 1}));
    EXPECT_TRUE(Enabled(f, GM_SKPLACE_EQUIP));
    // The chosen slot again changes nothing; another moves preview and mark.
    Click(f, 2);
    EXPECT_EQ(Marked(f), 1u << 2);
    Click(f, 5);
    EXPECT_EQ(State(f).chosen, 5);
    EXPECT_EQ(Marked(f), 1u << 5);
    EXPECT_EQ(Preview(f), (std::vector<float>{270, 82, 40, 40, 1}));
    EXPECT_TRUE(Enabled(f, GM_SKPLACE_EQUIP));
    EXPECT_EQ(Read<u32>([f] { return GmCtlSkImageStateOf(FrameGetChild(f, GM_SKPLACE_PREVIEW)).skill; }), skill);
}

TEST_F(GmSkPlaceDlgTest, EquipSendsTheChosenSlotAndNothingMore) {
    const u32 f = OpenWith(PlainSkill(), 1);
    const u32 before = Requests();
    // Without a choice the button's press is dropped.
    Notify(f, GM_SKPLACE_EQUIP, FRAME_NOTIFY_ACTIVATED);
    EXPECT_TRUE(Alive(f));
    Click(f, 6);
    Notify(f, GM_SKPLACE_EQUIP, FRAME_NOTIFY_ACTIVATED);
    EXPECT_FALSE(Alive(f));
    EXPECT_EQ(SentSince(64, before, 1), (Sent{{6}}));
}

TEST_F(GmSkPlaceDlgTest, CancelAndTheCloseBoxSendNoSlot) {
    for (bool box : {false, true}) {
        const u32 f = OpenWith(PlainSkill(), 0);
        Click(f, 1);
        const u32 before = Requests();
        if (box)
            InTask([f] { FrameRequestClose(f); });
        else
            Notify(f, GM_SKPLACE_CANCEL, FRAME_NOTIFY_ACTIVATED);
        EXPECT_FALSE(Alive(f)) << box;
        EXPECT_EQ(SentSince(64, before, 1), (Sent{{0xFFFFFFFFu}})) << box;
    }
}

TEST_F(GmSkPlaceDlgTest, OwnedAndNotOwnedTakeTheirOwnTexts) {
    struct Case {
        u32 known;
        u32 texts[4];
        bool later;
    };
    const Case cases[] = {{1, {871, 872, 874, 875}, true}, {0, {56176, 56177, 56175, 24}, false}};
    for (const Case& c : cases) {
        const u32 f = OpenWith(PlainSkill(), c.known);
        const GmSkPlaceState s = State(f);
        EXPECT_EQ(s.owned, c.known);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.texts[i], c.texts[i]) << c.known << " " << i;
        EXPECT_EQ(Child(f, GM_SKPLACE_LATER) != 0, c.later);
        InTask([f] { FrameDestroy(f); });
    }
}

TEST_F(GmSkPlaceDlgTest, TheSlotIconsFollowTheBarAndAnUnknownSkillShowsNothing) {
    const u32 a = PlainSkill(), b = PlainSkill(a);
    LoadBar(OWN, {a, 0, b}, {0, 0, 0}, 1);
    const u32 f = OpenWith(CONST_SKILL_COUNT + 3, 1);
    EXPECT_EQ(State(f).skill, 0u);
    const auto icons = [&] {
        return Read<std::vector<u32>>([f] {
            std::vector<u32> s;
            for (u32 n = 0; n < 3; ++n) s.push_back(GmCtlSkImageStateOf(FrameGetChild(f, GM_SKPLACE_SLOT_FIRST + n)).skill);
            return s;
        });
    };
    EXPECT_EQ(icons(), (std::vector<u32>{a, 0, b}));
    LoadBar(OWN, {b, a, 0}, {0, 0, 0}, 1);
    EXPECT_EQ(icons(), (std::vector<u32>{b, a, 0}));
}

TEST_F(GmSkPlaceDlgTest, SlotIconsCarryTheSkillTooltipAndRiseWhileHovered) {
    const u32 a = PlainSkill();
    LoadBar(OWN, {a}, {0}, 1);
    const u32 f = OpenWith(PlainSkill(a), 1);
    const u32 icon = Child(f, GM_SKPLACE_SLOT_FIRST), empty = Child(f, GM_SKPLACE_SLOT_FIRST + 1);
    EXPECT_TRUE(Read<bool>([icon] { return FrameHasTooltip(icon); }));
    EXPECT_FALSE(Read<bool>([empty] { return FrameHasTooltip(empty); }));
    // The skill leaving the bar takes the tooltip with it.
    LoadBar(OWN, {0}, {0}, 1);
    EXPECT_FALSE(Read<bool>([icon] { return FrameHasTooltip(icon); }));
    const auto layer = [&] { return Read<i32>([icon] { return FrameFromId(icon)->relation.layer; }); };
    Hover(icon, true);
    EXPECT_EQ(layer(), 1);
    Hover(icon, false);
    EXPECT_EQ(layer(), 0);
}

TEST_F(GmSkPlaceDlgTest, AHoveredSlotIconIsPaintedATenthLargerOnEverySide) {
    const u32 a = PlainSkill();
    LoadBar(OWN, {a}, {0}, 1);
    const u32 f = OpenWith(PlainSkill(a), 1);
    const u32 icon = Child(f, GM_SKPLACE_SLOT_FIRST);
    // The icon's model after the render step's repaint: x, y, width, height of its unit square.
    const auto painted = [&] {
        return Read<std::vector<float>>([icon] {
            FrContentUpdate(0);
            const HGrModel model = GmCtlSkImageStateOf(icon).model;
            if (!model) return std::vector<float>{};
            const GrMatrixRecord* m = GrModelGetTransformRecord(model, 0);
            return std::vector<float>{m->m[3], m->m[7], m->m[0], m->m[5]};
        });
    };
    EXPECT_EQ(painted(), (std::vector<float>{0, 0, 40, 40}));
    Hover(icon, true);
    EXPECT_EQ(painted(), (std::vector<float>{-4, -4, 48, 48}));
    Hover(icon, false);
    EXPECT_EQ(painted(), (std::vector<float>{0, 0, 40, 40}));
}

}  // namespace gmskplace_test
