// Party labels on real frames with the cell font of the control tests.
#include <algorithm>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/GmPartyMember.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/Labels/AtParty.h"
#include "Text/TextApi.h"

namespace {

class AtPartyTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        AtAvoidInit();
        AtPartyInit();
        // Replaces the lookup from player to agent, so no real player has to exist: player 9
        // becomes agent 109.
        AtPartySetAgentLookupForTest([](u32 player) { return player + 100; });
    }
    void TearDown() override {
        AtPartySetAgentLookupForTest(nullptr);
        // Labels go first, while what AtPartyInit set up still exists; the rest follows in the
        // reverse order of SetUp.
        AtAvoidDestroyAll();
        AtPartyShutdown();
        CtlFixture::TearDown();
    }
    // The record lives on the caller's stack, so it stays valid through the creation and the steps
    // that settle text and layout.
    u32 MakeParty(const AtPartyRecord* r) {
        const u32 f = FrameCreate(parent, 0, 0x100, AtPartyProc, reinterpret_cast<uptr>(r), nullptr);
        for (int i = 0; i < 4; ++i) Step();
        return f;
    }
    static void AtPartyMeasureOf(u32 frame, float out[2]) {
        const float offered[2] = {0, 0};
        FrameCalcSize(out, frame, offered);
    }
    // Gives the flags of the last label visited, so it means something only while one label
    // exists; without a label it returns 0.
    static u32 AtPartyLabelFlags() {
        u32 flags = 0;
        AtAvoidForEachForTest([](AtAvoidLabel* l, void* c) { *static_cast<u32*>(c) = l->flags; }, &flags);
        return flags;
    }
};

// A count of 1 takes the other form of the label: one member entry, and neither icon nor count
// text.
TEST_F(AtPartyTest, SingleMemberGetsTheEntryWithPlayerColourAndStyle) {
    const AtPartyRecord r = {9, 1, 0xFF00FFFFu};
    const u32 f = MakeParty(&r);
    EXPECT_EQ(AtAvoidCountForTest(), 1u);
    const u32 entry = FrameGetChild(f, AT_PARTY_CHILD_MEMBER);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(FrameGetChild(f, AT_PARTY_CHILD_ICON), 0u);
    EXPECT_EQ(FrameGetChild(f, AT_PARTY_CHILD_COUNT), 0u);
    GmPartyMemberValues v{};
    ASSERT_TRUE(GmPartyMemberValuesForTest(entry, &v));
    EXPECT_EQ(v.player, 9u);
    EXPECT_EQ(v.color, 0xFF00FFFFu);
    // The record has no style in it; the label picks 16 for the entry by itself.
    EXPECT_EQ(v.style, 16u);
    // Background, clickable, anchored over the head; hidden until it is placed.
    EXPECT_EQ(AtPartyLabelFlags() & ~AT_FLAG_HIDDEN, 0x31u);
    EXPECT_TRUE(AtPartyLabelFlags() & AT_FLAG_HIDDEN);
    FrameDestroy(f);
    EXPECT_EQ(AtAvoidCountForTest(), 0u);
}

TEST_F(AtPartyTest, CountsFromTwoGetTheIconAndTheCount) {
    // 2 is the smallest count with an icon, and 12 adds a number of two digits.
    for (const u32 count : {2u, 3u, 12u}) {
        const AtPartyRecord r = {4, count, 0xFFFFFFFFu};
        const u32 f = MakeParty(&r);
        EXPECT_EQ(FrameGetChild(f, AT_PARTY_CHILD_MEMBER), 0u) << count;
        const u32 icon = FrameGetChild(f, AT_PARTY_CHILD_ICON), text = FrameGetChild(f, AT_PARTY_CHILD_COUNT);
        ASSERT_NE(icon, 0u) << count;
        ASSERT_NE(text, 0u) << count;
        HandleRecord* list = nullptr;
        // Starts at -1 so that the 0 checked below must have been written by the call.
        i32 cell = -1;
        CtlImageListGet(icon, &list, &cell);
        // The control hands out a handle of its own on the shared list.
        EXPECT_NE(list, nullptr);
        // The handle belongs to the caller and would leak if it were not closed here.
        HandleCloseSafe(list);
        EXPECT_EQ(cell, 0);
        // Built from the same text id as the label uses, so the test does not depend on the
        // wording.
        const std::u16string want = TextMakeArgs(AT_PARTY_COUNT_TEXT, TEXT_ARG_NUM1, count, TEXT_ARG_END);
        Array<char16_t> got;
        CtlTextGetText(text, &got);
        // The array may count its terminating null, which would make equal strings compare as
        // different, so one trailing null is left out. The count is tested first, so an empty
        // array is not indexed.
        EXPECT_EQ(std::u16string(got.Data(), got.Count() && !got.Data()[got.Count() - 1] ? got.Count() - 1
                                                                                        : got.Count()),
                  want)
            << count;
        u32 colour = 0;
        FrameSendMsg(text, CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&colour));
        EXPECT_EQ(colour, 0xFFFFFFFFu);
        FrameDestroy(f);
    }
}

TEST_F(AtPartyTest, MeasureAddsTheIconAndAnEdge) {
    const AtPartyRecord r = {4, 3, 0xFFFFFFFFu};
    const u32 f = MakeParty(&r);
    float text[2] = {}, whole[2] = {};
    AtPartyMeasureOf(FrameGetChild(f, AT_PARTY_CHILD_COUNT), text);
    AtPartyMeasureOf(f, whole);
    EXPECT_GT(text[0], 0.0f);
    // The width comes to the text plus 21, which is where the layout ends the icon: 2 + text + 3 +
    // 16.
    EXPECT_FLOAT_EQ(whole[0], text[0] + 17 + 4);
    // The taller of the text and the 16 high icon, plus 2 above and 2 below.
    EXPECT_FLOAT_EQ(whole[1], std::max(text[1], 16.0f) + 4);
    FrameDestroy(f);
}

TEST_F(AtPartyTest, LayoutPutsTheCountThenTheIconCentred) {
    const AtPartyRecord r = {4, 3, 0xFFFFFFFFu};
    const u32 f = MakeParty(&r);
    // Higher than the content needs, so that centring shows: the icon must start at (30 - 16) / 2
    // = 7.
    const float pos[2] = {0, 0}, size[2] = {60, 30};
    FrameSetRect(f, pos, size);
    for (int i = 0; i < 4; ++i) Step();
    const u32 text = FrameGetChild(f, AT_PARTY_CHILD_COUNT), icon = FrameGetChild(f, AT_PARTY_CHILD_ICON);
    float measured[2] = {};
    AtPartyMeasureOf(text, measured);
    float p[2] = {}, s[2] = {}, parentSize[2] = {};
    u32 flags = 0;
    FrameGetGeometry(text, p, s, parentSize, &flags);
    EXPECT_FLOAT_EQ(p[0], 2);
    EXPECT_FLOAT_EQ(p[1], (30 - measured[1]) / 2);
    FrameGetGeometry(icon, p, s, parentSize, &flags);
    EXPECT_FLOAT_EQ(p[0], 2 + measured[0] + 3);
    EXPECT_FLOAT_EQ(p[1], 7);
    EXPECT_FLOAT_EQ(s[0], 16);
    EXPECT_FLOAT_EQ(s[1], 16);
    FrameDestroy(f);
}

// A count of 0 also builds the member entry, not the icon form, and the label adds 2 on each side
// of it.
TEST_F(AtPartyTest, MarkerWithTheEntryMeasuresTheEntryAndAnEdge) {
    const AtPartyRecord r = {9, 0, 0};
    const u32 f = MakeParty(&r);
    float entry[2] = {}, whole[2] = {};
    AtPartyMeasureOf(FrameGetChild(f, AT_PARTY_CHILD_MEMBER), entry);
    AtPartyMeasureOf(f, whole);
    EXPECT_FLOAT_EQ(whole[0], entry[0] + 4);
    EXPECT_FLOAT_EQ(whole[1], entry[1] + 4);
    FrameDestroy(f);
}

TEST_F(AtPartyTest, NullRecordDies) {
    // The statement runs in a child process, so the fixture here stays usable for TearDown. The
    // empty pattern accepts whatever message is printed.
    EXPECT_DEATH(FrameCreate(parent, 0, 0x100, AtPartyProc, 0, nullptr), "");
}

}  // namespace
