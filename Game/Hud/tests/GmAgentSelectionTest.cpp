// The target display: which target it shows, the backdrop's colour by instance, map flags, relation
// and class word, the clear button and the element's measure.
#include "Game/Hud/tests/GmHudTestSupport.h"

namespace {

// The words read "nonc" and "nonn" in ASCII from the high byte down. The case table also tries
// 0x636E6F6E, which is the first one with its bytes reversed and must not match.
constexpr u32 NONC = 0x6E6F6E63;
constexpr u32 NONN = 0x6E6F6E6E;

class GmAgentSelectionTest : public GmHudFixture {
protected:
    u32 MakeTarget() {
        m_frame = Make(GmAgentSelectionProc, 0, 0, 0, 0, 300, 60);
        Step();
        return m_frame;
    }
    u32 Child(u32 id) const { return FrameGetChild(m_frame, id); }
    // True only when all three children agree with the argument. AllShown(false) thus means that
    // every one is hidden, which is more than AllShown(true) failing.
    bool AllShown(bool shown) const {
        for (u32 id : {GM_TARGET_CHILD_STATUS, GM_TARGET_CHILD_BACKDROP, GM_TARGET_CHILD_CLEAR})
            if (FrameIsShown(Child(id)) != shown) return false;
        return true;
    }
    u32 m_frame = 0;
};

// A colour of 0 means no backdrop colour. Relation 3 is coloured with or without the map flag
// 0x20000, while relation 2 under the flag is not and relation 1 without it is. Each row of the
// second half spoils one condition of the coloured "combat enemy" row.
TEST_F(GmAgentSelectionTest, BackdropColourFollowsCombatRelationAndClassWord) {
    struct Case {
        const char* what;
        u32 instance, mapFlags, relation, classWord;
        bool character, view;
        u32 colour;
    };
    const Case cases[] = {
        {"outside combat", 0, 0, 3, 0, true, true, 0},
        {"combat enemy", 1, 0, 3, 0, true, true, 0x80123456u},
        {"combat ally without the flag", 1, 0, 1, 0, true, true, 0x80123456u},
        {"flag, relation 2", 1, 0x20000, 2, 0, true, true, 0},
        {"flag, relation 3", 1, 0x20000, 3, 0, true, true, 0x80123456u},
        {"non-combatant", 1, 0, 3, NONC, true, true, 0},
        {"no class", 1, 0, 3, NONN, true, true, 0},
        {"class word that only shares bytes", 1, 0, 3, 0x636E6F6E, true, true, 0x80123456u},
        {"no character", 1, 0, 3, 0, false, true, 0},
        {"no view", 1, 0, 3, 0, true, false, 0},
    };
    // The fake host keeps its values between rounds, so every field is set anew for each case.
    for (const Case& c : cases) {
        g_hud.instanceType = c.instance;
        g_hud.mapFlags = c.mapFlags;
        g_hud.relation = c.relation;
        g_hud.classWord = c.classWord;
        g_hud.character = c.character;
        g_hud.view = c.view;
        EXPECT_EQ(GmAgentSelectionBackdrop(42), c.colour) << c.what;
    }
    EXPECT_EQ(GmAgentSelectionBackdrop(0), 0u);
}

TEST_F(GmAgentSelectionTest, ShowsOnlyWithATargetAndASelection) {
    g_hud.target = 42;  // hovered, not selected
    MakeTarget();
    EXPECT_TRUE(AllShown(false));
    g_hud.selected = 42;
    // The display reads the target and the selection again on this message; changing the fake's
    // fields alone shows nothing.
    FrameBroadcast(0x10000020, 0, 0);
    EXPECT_TRUE(AllShown(true));
    // Coming out of hiding, the status is fully opaque at once. Only a change of target while
    // shown starts the fade.
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_TARGET_CHILD_STATUS)), 1.0f);
    // A new target while shown: the status fades in again from 0.65 over 0.25 s.
    g_hud.target = g_hud.selected = 43;
    FrameBroadcast(0x10000020, 0, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_TARGET_CHILD_STATUS)), 0.65f);
    Advance(300);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_TARGET_CHILD_STATUS)), 1.0f);
    g_hud.selected = 0;
    FrameBroadcast(0x10000020, 0, 0);
    EXPECT_TRUE(AllShown(false));
}

TEST_F(GmAgentSelectionTest, ClearButtonClearsTheSelection) {
    g_hud.target = g_hud.selected = 42;
    MakeTarget();
    // Plays the button's click by sending its notification to the parent. The fake host records
    // the call as "select 0", 0 being no agent.
    FrameNotifyParent(Child(GM_TARGET_CHILD_CLEAR), CTL_NOTIFY_MAIN, 0, 0);
    EXPECT_EQ(g_hud.calls, (std::vector<std::string>{"select 0"}));
    EXPECT_EQ(SizeOf(Child(GM_TARGET_CHILD_CLEAR)), (std::pair<float, float>{16, 16}));
}

TEST_F(GmAgentSelectionTest, MeasuresAFifthOfTheWidthAtMostAndKeepsItsInsets) {
    MakeTarget();
    // The procedure's own answer; the frame system adds the insets around it.
    const auto measure = [&](float w, float h) {
        // Starts at -1, so that a measure which is never answered cannot pass for a size.
        float result[2] = {-1, -1};
        FrameMeasure m = {w, h, result};
        const FrameMsg msg{m_frame, FRAME_MSG_MEASURE, nullptr, 0, 0, 0};
        GmAgentSelectionProc(&msg, reinterpret_cast<uptr>(&m), 0);
        return std::pair<float, float>{result[0], result[1]};
    };
    // A fifth of the width 300 is 60, which fits into 200. With only 40 available the height is
    // cut to 40.
    EXPECT_EQ(measure(300, 200), (std::pair<float, float>{300, 60}));
    EXPECT_EQ(measure(300, 40), (std::pair<float, float>{300, 40}));
    // The insets of 1 below and 2 above come on top of the procedure's 60, which makes 63.
    EXPECT_EQ(SizeOf(m_frame, 300, 200), (std::pair<float, float>{300, 63}));
    const FrameInsets insets = FrameGetInsets(m_frame);
    EXPECT_EQ((std::vector<float>{insets.left, insets.bottom, insets.right, insets.top}),
              (std::vector<float>{0, 1, 0, 2}));
}

}  // namespace
