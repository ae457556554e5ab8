// Name labels on real frames with the cell font of the control tests.
#include <string>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/Labels/AtName.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Game/Labels/tests/AtTestPrefs.h"

namespace {

TEST(AtNameFadeTest, OpacityByDistance) {
    struct Row {
        float distance, opacity;
    };
    // The function takes the squared distance. The value at 2000 lies on a line in that square
    // between 1000 and 3000: 1 - 0.45 * (4 - 1) / (9 - 1) = 0.83125.
    const Row rows[] = {{0, 1.0f}, {1000, 1.0f}, {2000, 0.83125f}, {3000, 0.55f}, {5000, 0.55f}};
    for (const Row& r : rows) EXPECT_NEAR(AtNameFadeOpacity(r.distance * r.distance), r.opacity, 1e-5) << r.distance;
}

class AtNameTest : public CtlFixture {
protected:
    void SetUp() override {
        // The preferences load and change before any task exists. Labels that never fade keep the
        // camera and the agents out of these tests.
        AtTestPrefsStart();
        PrSetFlag(AT_NAME_FADE_FLAG, 1);
        CtlFixture::SetUp();
        AtAvoidInit();
    }
    void TearDown() override {
        AtAvoidDestroyAll();
        CtlFixture::TearDown();
        // The flag is a preference and outlives the fixture, so it is put back here, while the
        // services are still set.
        PrSetFlag(AT_NAME_FADE_FLAG, 0);
        PrSetServices(nullptr);
    }
    // String 5 shows its argument, so the label decodes to exactly the given text.
    static const char16_t* Coded(const std::u16string& text) {
        return TextMakeArgs(5u, TEXT_ARG_STR1, text.c_str(), TEXT_ARG_END);
    }
    // A record for agent 7 with the remaining fields zero. Updates must carry the same agent id to
    // be accepted, so tests build them here as well.
    static AtNameRecord Record(const char16_t* name, const char16_t* desc) {
        AtNameRecord r{};
        r.agentId = 7;
        r.emphasis1 = 1;
        r.mainText = name;
        r.priority = -1;
        r.secondText = desc;
        return r;
    }
    u32 MakeName(const AtNameRecord* r) {
        const u32 f = FrameCreate(parent, 0, 0x100, AtNameProc, reinterpret_cast<uptr>(r), nullptr);
        Settle();
        return f;
    }
    // Checks come after these steps because the decoded text and the sizes that follow from it
    // need not be ready right after a creation or an update.
    void Settle() {
        for (int i = 0; i < 4; ++i) Step();
    }
    // An offer of 0 by 0 sets no limit, so the frame reports its natural size.
    static void Measure(u32 frame, float out[2]) {
        const float offered[2] = {0, 0};
        FrameCalcSize(out, frame, offered);
    }
};

// The frame itself is still created and has to be destroyed; what must be missing is the
// registered label and the text child.
TEST_F(AtNameTest, NullNameCreatesNothing) {
    const AtNameRecord r = Record(nullptr, nullptr);
    const u32 f = MakeName(&r);
    EXPECT_EQ(AtAvoidCountForTest(), 0u);
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
    FrameDestroy(f);
}

TEST_F(AtNameTest, EmptyDescriptionHidesItAndTheLabelShrinksToTheName) {
    const std::u16string name = u"Name", desc = u"A longer description";
    const AtNameRecord r = Record(Coded(name), Coded(desc));
    const u32 f = MakeName(&r);
    EXPECT_EQ(AtAvoidCountForTest(), 1u);
    const u32 c0 = FrameGetChild(f, 0), c1 = FrameGetChild(f, 1);
    ASSERT_NE(c0, 0u);
    ASSERT_NE(c1, 0u);
    EXPECT_TRUE(FrameIsVisible(c1));
    const float offered[2] = {0, 0};
    float s0[2] = {}, s1[2] = {}, both[2] = {};
    FrameCalcSize(s0, c0, offered);
    FrameCalcSize(s1, c1, offered);
    Measure(f, both);
    EXPECT_GT(s0[1], 0);
    // The wider line decides the width, plus 2. The height is both lines, a gap of 5 between them
    // and 1 more.
    EXPECT_FLOAT_EQ(both[0], std::max(s0[0], s1[0]) + 2);
    EXPECT_FLOAT_EQ(both[1], s0[1] + s1[1] + 5 + 1);

    // The description is empty rather than null. Its child stays but is hidden, and the gap of 5
    // must go with it, leaving the height of the name plus 1.
    const AtNameRecord update = Record(Coded(name), u"");
    FrameSendMsg(f, AT_MSG_NAME_UPDATE, reinterpret_cast<uptr>(&update), 0);
    Settle();
    EXPECT_FALSE(FrameIsVisible(c1));
    float shrunk[2] = {};
    Measure(f, shrunk);
    EXPECT_FLOAT_EQ(shrunk[0], s0[0] + 2);
    EXPECT_FLOAT_EQ(shrunk[1], s0[1] + 1);
    FrameDestroy(f);
    EXPECT_EQ(AtAvoidCountForTest(), 0u);
}

TEST_F(AtNameTest, LongNameWrapsWithin400) {
    std::u16string name;
    for (int i = 0; i < 40; ++i) name += u"word ";
    const AtNameRecord r = Record(Coded(name), nullptr);
    const u32 f = MakeName(&r);
    const float unbounded[2] = {0, 0};
    float line[2] = {}, wrapped[2] = {};
    FrameCalcSize(line, FrameGetChild(f, 0), unbounded);
    // Guards the test itself: if the 200 characters fitted into 400 on one line, the checks below
    // would say nothing about wrapping.
    ASSERT_GT(line[0], 400);
    Measure(f, wrapped);
    // The text limit of 400 plus the label's 2.
    EXPECT_LE(wrapped[0], 402);
    EXPECT_GT(wrapped[1], line[1] + 1);
    FrameDestroy(f);
}

TEST_F(AtNameTest, FlagsFollowTheRecord) {
    AtNameRecord r = Record(Coded(u"Name"), nullptr);
    r.emphasis2 = 1;
    r.priority = -3;
    const u32 f = MakeName(&r);
    const AtAvoidLabel* label = nullptr;
    // The callback overwrites the pointer at each label, which is exact here because there is just
    // one.
    AtAvoidForEachForTest([](AtAvoidLabel* l, void* ctx) { *static_cast<const AtAvoidLabel**>(ctx) = l; }, &label);
    ASSERT_NE(label, nullptr);
    // Priority -3 is under the threshold, so the dark flag must be missing from the masked set.
    // The label is hidden because nothing has placed it yet.
    EXPECT_EQ(label->flags & (AT_FLAG_BACKGROUND | AT_FLAG_DARK | AT_FLAG_CLICKABLE | AT_FLAG_HIDDEN),
              AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_HIDDEN);
    EXPECT_FLOAT_EQ(FrameGetOpacity(f), 1.0f);
    // A changed layer of -2 or more gives the darker background; an update for another agent is not ours.
    AtNameRecord other = r;
    other.agentId = 8;
    // Priority 0 would set the dark flag if this record were taken, so the flag staying clear
    // proves the agent check.
    other.priority = 0;
    FrameSendMsg(f, AT_MSG_NAME_UPDATE, reinterpret_cast<uptr>(&other), 0);
    EXPECT_FALSE(label->flags & AT_FLAG_DARK);
    r.priority = -2;
    FrameSendMsg(f, AT_MSG_NAME_UPDATE, reinterpret_cast<uptr>(&r), 0);
    EXPECT_TRUE(label->flags & AT_FLAG_DARK);
    // An update without a name changes nothing.
    AtNameRecord nameless = r;
    nameless.mainText = nullptr;
    // Priority -5 would clear the dark flag again if the update were taken.
    nameless.priority = -5;
    FrameSendMsg(f, AT_MSG_NAME_UPDATE, reinterpret_cast<uptr>(&nameless), 0);
    EXPECT_TRUE(label->flags & AT_FLAG_DARK);
    FrameDestroy(f);
}

}  // namespace
