/*
 * Drives the game view with key presses and releases and checks what they cause: developer
 * commands, post-processing presets, name label masks, windows, party cycling, the fly camera and
 * chat. Down and Up deliver each key inside the interface's task and return whether the view
 * handled it. Results are read from the recorded calls, the captured log and the state of the
 * post-processing and camera modules. Developer keys need g_gmva.debug, so their tests set it
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrPostProc.h"
#include "Game/Camera/GmCam.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

class GmViewKeysTest : public GmViewFixture {
protected:
    // Post-processing state outlives a single view, so it is reset here to keep one test's preset
    // from reaching the next. The log listener fills g_gmvtLog, which Logged searches.
    void SetUp() override {
        GmViewFixture::SetUp();
        PostProcResetStateForTest();
        LogAddListener(GmvtLogListener);
    }
    void TearDown() override {
        LogRemoveListener(GmvtLogListener);
        GmViewFixture::TearDown();
    }
    // Keys run in the interface's task: windows they open save their placement preferences there.
    u32 Down(u32 key, u32 mods = 0) {
        // The key record and the result live on this stack and the work captures them by
        // reference, so the work has to be finished when InTask returns.
        const FrameKeyMsg k{key, 0, mods};
        u32 handled = 0;
        InTask([&] { handled = Deliver(FRAME_MSG_KEY_DOWN, &k); });
        return handled;
    }
    u32 Up(u32 key, u32 mods = 0) {
        const FrameKeyMsg k{key, 0, mods};
        u32 handled = 0;
        InTask([&] { handled = Deliver(FRAME_MSG_KEY_UP, &k); });
        return handled;
    }
    bool Called(const std::string& c) const {
        return std::find(g_gmva.calls.begin(), g_gmva.calls.end(), c) != g_gmva.calls.end();
    }
    static bool Logged(const std::string& line) {
        return std::find(g_gmvtLog.begin(), g_gmvtLog.end(), line) != g_gmvtLog.end();
    }
};

constexpr u32 CTRL_SHIFT = FRAME_MOD_CTRL | FRAME_MOD_SHIFT;

// The clear counter is compared with its starting value, as it may already have moved. Adding Alt
// to the right two modifiers must fail just as the missing flag does, and in both cases the key is
// reported as not handled.
TEST_F(GmViewKeysTest, DeveloperKeysNeedTheFlagAndExactlyCtrlShift) {
    MakeView();
    const u32 clears = AtCallCountsForTest().clears;
    EXPECT_EQ(Down('T', CTRL_SHIFT), 0u);
    EXPECT_EQ(AtCallCountsForTest().clears, clears);
    g_gmva.debug = true;
    EXPECT_EQ(Down('T', CTRL_SHIFT | FRAME_MOD_ALT), 0u);
    EXPECT_EQ(AtCallCountsForTest().clears, clears);
    EXPECT_EQ(Down('T', CTRL_SHIFT), 1u);
    EXPECT_EQ(AtCallCountsForTest().clears, clears + 1);
    EXPECT_EQ(Down(32 + 9, CTRL_SHIFT), 1u);  // F10
    EXPECT_EQ(Down('Z', CTRL_SHIFT), 1u);
    EXPECT_EQ(g_gmva.calls, (std::vector<std::string>{"chat /.write", "chat /.hotkey 1 4"}));
    // The developer UI messages do nothing without the flag.
    g_gmva.debug = false;
    g_gmva.calls.clear();
    // Without the flag the messages are still reported as handled; they merely have no effect.
    EXPECT_TRUE(GmViewOnUiMessage(m_view, 0x1000018f, 0, 0));
    EXPECT_TRUE(GmViewOnUiMessage(m_view, 0x10000190, 0, 0));
    EXPECT_TRUE(g_gmva.calls.empty());
    EXPECT_FALSE(GmViewExamineMode());
    g_gmva.debug = true;
    g_gmva.target = 44;
    GmViewOnUiMessage(m_view, 0x10000190, 0, 0);
    GmViewOnUiMessage(m_view, 0x1000018f, 0, 0);
    EXPECT_TRUE(GmViewExamineMode());
    EXPECT_EQ(g_gmva.calls, (std::vector<std::string>{"post 10", "chat /.examine 44"}));
}

// The preference is compared with its earlier value, so the test holds whichever way it was set
// before.
TEST_F(GmViewKeysTest, QuickToggleEngagesAndItsReleaseDisengagesWhateverWentFirst) {
    g_gmva.debug = true;
    MakeView();
    const i32 before = PrGetFlag(50);
    EXPECT_EQ(Down('D', CTRL_SHIFT), 1u);
    EXPECT_TRUE(Logged("Engaging quick-toggle of concise skill descriptions."));
    EXPECT_NE(PrGetFlag(50), before);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_QUICK_TOGGLE);
    // Shift went up first; the release of D still arrives and disengages.
    Up(2, FRAME_MOD_CTRL);
    // By now Ctrl is the only modifier left, so the release must not be matched against the
    // Ctrl+Shift chord that the press needed. Otherwise the preference would stay flipped.
    EXPECT_EQ(Up('D', FRAME_MOD_CTRL), 1u);
    EXPECT_TRUE(Logged("Disengaging quick-toggle of concise skill descriptions."));
    EXPECT_EQ(PrGetFlag(50), before);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_QUICK_TOGGLE);
}

// F7 is key 32 + 6, counting from F1 at 32. The first press gives preset 0 and eight more reach
// preset 8 with the strength still 1. The tenth fades out and the eleventh starts again at preset
// 0.
TEST_F(GmViewKeysTest, F7CyclesThePresetsAndThenFadesOut) {
    g_gmva.debug = true;
    MakeView();
    Down(32 + 6, CTRL_SHIFT);
    // A reference to the live state, so the checks after later key presses see the new values
    // without fetching it again.
    const PostProcState& s = PostProcStateForTest();
    EXPECT_FLOAT_EQ(s.motion.target[0], 0.6f);
    EXPECT_FLOAT_EQ(s.motion.target[1], 1.01f);
    EXPECT_FLOAT_EQ(s.tintPair.target[0], 0.75f);
    EXPECT_NEAR(s.tintColor.target[1], 92 / 255.0f, 1e-5);
    EXPECT_NEAR(s.tintColor.target[2], 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(s.distortion.target[0], 0.015f);
    EXPECT_FLOAT_EQ(s.distortion.target[1], 3.4f);
    EXPECT_FLOAT_EQ(s.distortion.target[2], 2.0f);
    EXPECT_EQ(s.strength.target, 1.0f);
    for (int i = 0; i < 8; ++i) Down(32 + 6, CTRL_SHIFT);
    EXPECT_EQ(s.strength.target, 1.0f);
    Down(32 + 6, CTRL_SHIFT);
    EXPECT_EQ(s.strength.target, 0.0f);
    Down(32 + 6, CTRL_SHIFT);  // from none again: preset 0
    EXPECT_FLOAT_EQ(s.distortion.target[0], 0.015f);
}

// A strength of 0.5 gives a factor of 0.5 * 0.5 = 0.25. The expected 0.15 is then 0.6 * 0.25, and
// 1.0025 is 1 + 0.01 * 0.25, as that value scales its distance from 1 and not from 0.
TEST_F(GmViewKeysTest, PresetMessageScalesByTheSquareAndRefusesBadInput) {
    MakeView();
    float half = 0.5f;
    u32 record[2] = {2, 0};
    // The second word carries the bits of a float, so they are copied in; an assignment would
    // convert 0.5 to the integer 0.
    std::memcpy(&record[1], &half, 4);
    GmViewOnUiMessage(m_view, 0x10000034, reinterpret_cast<uptr>(record), 0);
    const PostProcState& s = PostProcStateForTest();
    EXPECT_FLOAT_EQ(s.motion.target[0], 0.15f);
    EXPECT_FLOAT_EQ(s.motion.target[1], 1.0025f);
    EXPECT_FLOAT_EQ(s.tintPair.target[0], 0.25f);
    EXPECT_FLOAT_EQ(s.distortion.target[0], 0.0025f);
    EXPECT_FLOAT_EQ(s.distortion.target[1], 2.5757f);
    EXPECT_FLOAT_EQ(s.distortion.target[2], 0.5f);
    // Preset 9 and a NaN strength are refused with a line; nothing changes.
    g_gmvtLog.clear();
    record[0] = 9;
    GmViewOnUiMessage(m_view, 0x10000034, reinterpret_cast<uptr>(record), 0);
    const float nan = std::nanf("");
    // Preset 1 is valid, so the NaN strength is the one reason left for a refusal. With the log
    // cleared beforehand, two lines mean one for each refused message.
    record[0] = 1;
    std::memcpy(&record[1], &nan, 4);
    GmViewOnUiMessage(m_view, 0x10000034, reinterpret_cast<uptr>(record), 0);
    EXPECT_EQ(g_gmvtLog.size(), 2u);
    EXPECT_FLOAT_EQ(s.motion.target[0], 0.15f);
    // Strength 0 fades out.
    const float zero = 0;
    std::memcpy(&record[1], &zero, 4);
    GmViewOnUiMessage(m_view, 0x10000034, reinterpret_cast<uptr>(record), 0);
    EXPECT_EQ(s.strength.target, 0.0f);
}

// Held keys combine by OR: in a combat instance 0x4000 gives 0xA000093, 0x2000 adds 0x1000600, and
// both together give 0xB000693. Observing takes 0x2000000 away from the first, and outside combat
// a false selection argument adds 0x600 to 0xA0.
TEST_F(GmViewKeysTest, CategoryMasks) {
    MakeView();
    struct Case {
        u32 instance;
        bool observing;
        u32 held;
        bool selection;
        u32 mask;
    } cases[] = {
        {0, false, 0x4000, true, 0xA0},        {1, false, 0x4000, true, 0xA000093},
        {1, true, 0x4000, true, 0x8000093},    {0, false, 0x4000, false, 0x6A0},
        {1, false, 0x8000, true, 0x2008},      {0, false, 0x8000, true, 0x2000001},
        {0, false, 0x2000, true, 0x1000600},   {1, false, 0x6000, true, 0xB000693},
    };
    for (const Case& c : cases) {
        g_gmvt.instanceType = c.instance;
        g_gmvt.observing = c.observing;
        EXPECT_EQ(GmViewCategoryMask(c.held, c.selection), c.mask) << std::hex << c.held << " " << c.instance;
    }
}

// The values match the category table outside combat: key 137 gives the mask of 0x4000 without a
// selection, and key 148 that of 0x8000. A release builds the mask anew from the keys still down
// instead of clearing it.
TEST_F(GmViewKeysTest, HeldNameKeysLabelBothCategoriesAndReleaseRecomputes) {
    MakeView();
    Down(137);
    EXPECT_EQ(g_gmva.labelA, 0x6A0u);
    Down(148);
    EXPECT_EQ(g_gmva.labelA, 0x6A0u | 0x2000001u);
    Up(137);
    EXPECT_EQ(g_gmva.labelA, 0x2000001u);
    Up(148);
    EXPECT_EQ(g_gmva.labelA, 0u);
}

// Key 139 opens the inventory when nothing stands in its way, as the last step proves, so the
// earlier failures are due to the cinematic and the open world map.
TEST_F(GmViewKeysTest, CinematicAndWorldMapGateTheActions) {
    MakeView();
    g_gmvt.cinematic = true;
    Down(139);
    EXPECT_FALSE(GmViewIsWindowOpen(m_view, GM_WINDOW_INVENTORY));
    g_gmvt.cinematic = false;
    // The world map fully open: only 140 acts.
    Down(140);
    const FrameTimerMsg t{1};
    // The map flag is asserted only after this timer message has been delivered.
    Deliver(FRAME_MSG_TIMER, &t);
    ASSERT_TRUE(GmViewGetFlags() & GMVIEW_WORLD_MAP_OPEN);
    Down(139);
    EXPECT_FALSE(GmViewIsWindowOpen(m_view, GM_WINDOW_INVENTORY));
    Down(140);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_WORLD_MAP_OPEN);
    Down(139);
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, GM_WINDOW_INVENTORY));
}

// The second bag key must find the same frame id: a toggle would have closed the window, giving 0.
TEST_F(GmViewKeysTest, BagKeysOnlyOpenTheInventory) {
    MakeView();
    Down(178);
    const u32 inventory = FrameGetChild(m_view, GM_WINDOW_INVENTORY + GMVIEW_CHILD_WINDOW_BASE);
    ASSERT_NE(inventory, 0u);
    Down(180);
    EXPECT_EQ(FrameGetChild(m_view, GM_WINDOW_INVENTORY + GMVIEW_CHILD_WINDOW_BASE), inventory);
}

// Collects the party selections the view broadcasts.
std::vector<std::pair<u32, u32>> g_picked;
// Keeps the message code next to the id, because the two messages name different things:
// 0x100000b0 carries an agent and 0x100000b1 a player number.
u32 GmvkPickWatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        FrameSubscribe(msg->frameId, 0x100000b0);
        FrameSubscribe(msg->frameId, 0x100000b1);
    }
    if ((msg->code == 0x100000b0 || msg->code == 0x100000b1) && value) {
        const u32* w = reinterpret_cast<const u32*>(value);
        g_picked.push_back({msg->code, w[1]});
    }
    return FrameDefaultProc(msg, value, out);
}

// Party entries are pairs of kind and id, where kind 0 holds a player number and kind 1 an agent.
// From agent 21, who is player 1021, the search passes over the member without a view and picks
// 33; from 33 it wraps round to 1021.
TEST_F(GmViewKeysTest, PartyCyclingWrapsOverMembersWithAViewAndStopsAtItsStart) {
    MakeView();
    FrameCreate(parent, 0, 78, GmvkPickWatch, 0, nullptr);
    g_gmva.players = {21};
    g_gmva.party = {{0, 1021}, {1, 0}, {1, 33}};  // a player, a henchman without a view, a hero
    g_gmva.target = 21;
    g_picked.clear();
    Down(202);
    ASSERT_EQ(g_picked.size(), 1u);
    EXPECT_EQ(g_picked[0], (std::pair<u32, u32>{0x100000b0, 33}));
    // The watcher only records selections, so the test moves the target itself before the next
    // press.
    g_gmva.target = 33;
    Down(202);
    EXPECT_EQ(g_picked.back(), (std::pair<u32, u32>{0x100000b1, 1021}));
    // Alone with a view: the start comes round again and nothing is picked.
    g_gmva.party = {{1, 33}};
    g_picked.clear();
    Down(202);
    EXPECT_TRUE(g_picked.empty());
}

// The same key, F11, is pressed for three cases: no hit, a hit known by its file id, and a hit
// with a name. The id is still set in the last case, so a name takes precedence over it.
TEST_F(GmViewKeysTest, PropProbeReportsTheProp) {
    g_gmva.debug = true;
    MakeView();
    Down(32 + 10, CTRL_SHIFT);
    EXPECT_TRUE(Logged("No prop intersection found"));
    g_gmva.propHit = true;
    g_gmva.propId = 0x1234;
    Down(32 + 10, CTRL_SHIFT);
    EXPECT_TRUE(Logged("Intersection with prop file 0x1234 found"));
    g_gmva.propName = u"rock.ffna";
    Down(32 + 10, CTRL_SHIFT);
    EXPECT_TRUE(Logged("Intersection with prop file \"rock.ffna\" found"));
}

// W is pressed without modifiers and still reported as handled, since the fly camera takes its
// movement keys first. Releasing W clears its bit, and pressing the same chord again switches the
// camera off.
TEST_F(GmViewKeysTest, FlyKeyTogglesTheFlyCameraAndItsKeysComeFirst) {
    g_gmva.debug = true;
    MakeView();
    Down('F', CTRL_SHIFT);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_FLY), 1u);
    EXPECT_EQ(Down('W'), 1u);
    EXPECT_EQ(GmCamGetFlyKeys() & GMCAM_FLY_FORWARD, u32{GMCAM_FLY_FORWARD});
    Up('W');
    EXPECT_EQ(GmCamGetFlyKeys() & GMCAM_FLY_FORWARD, 0u);
    Down('F', CTRL_SHIFT);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_FLY), 0u);
}

}  // namespace

namespace {

std::vector<uptr> g_whispered;
// Stores the value of message 69 as a bare number and never follows it, so even an agent id sent
// by mistake would be recorded without a crash.
u32 GmvkChatWatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == 69) g_whispered.push_back(value);
    return FrameDefaultProc(msg, value, out);
}

TEST_F(GmViewKeysTest, CtrlChatKeyNeverHandsTheChatAnAgentIdForAName) {
    MakeView();
    // The chat window reads message 69 as a name pointer: stand a recorder in its place.
    FrameDestroy(FrameGetChild(m_view, GMVIEW_CHILD_CHAT));
    // The recorder takes the same child id as the destroyed chat, so the view finds it where it
    // looks for the chat window.
    FrameCreate(m_view, 0, GMVIEW_CHILD_CHAT, GmvkChatWatch, 0, nullptr);
    g_gmva.agentNames = {{44, TextMake(40)}};
    g_gmva.players = {44};
    g_gmva.target = 44;
    g_whispered.clear();
    // The coded name is decoded first (the test's texts never arrive); an agent without a name or one
    // that is no player asks for nothing.
    Down(136, FRAME_MOD_CTRL);
    g_gmva.agentNames.clear();
    Down(136, FRAME_MOD_CTRL);
    g_gmva.agentNames = {{44, TextMake(40)}};
    // The name is back but the agent is no longer a player, so this press covers that condition by
    // itself.
    g_gmva.players.clear();
    Down(136, FRAME_MOD_CTRL);
    EXPECT_TRUE(g_whispered.empty());
}

}  // namespace
