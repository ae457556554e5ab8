/*
 * Drives a whole game view with the messages its frame receives and judges it by the results:
 * children made, refusal masks, traced steps and the calls recorded in g_gmvt. A test sets up the
 * world in g_gmvt, makes the view, then sends mouse, drag, timer, layout or render messages
 * through the fixture's helpers. State that creation reads, such as observing or the district, is
 * set before MakeView, while the state a message reads may change between messages. Traces and
 * recorded calls pile up, so tests clear them before the step they measure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Game/GmWindows.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/View/GmViewShell.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

// The helpers build each message on the stack and deliver it at once, so the data they point to
// only has to live until Deliver returns.
class GmViewTest : public GmViewFixture {
protected:
    std::vector<u32> CreatedChildren() const { return Traced(GMVIEW_TRACE_CHILD); }
    // Matches a whole recorded line, numbers included, so "gold 1" does not match "gold 10".
    bool Has(const std::string& call) const {
        return std::find(g_gmvt.calls.begin(), g_gmvt.calls.end(), call) != g_gmvt.calls.end();
    }
    // The message puts flag second, right after button, while the parameters keep it near the end
    // with a default. Button 0 is the left one.
    void Mouse(u32 code, u32 button, float x, float y, u32 held = 0, u32 flag = 0, u32 mods = 0) {
        const FrameMouseMsg m{button, flag, x, y, m_view, held, mods};
        Deliver(code, &m);
    }
    i32 DragOver(u32 kind, const void* data = nullptr, float x = 0, float y = 0) {
        // The view answers through the address carried in the message. Starting at -1 tells a drag
        // that got no answer from one refused with 0.
        i32 accept = -1;
        const FrameDragMsg d{x, y, kind, data, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        Deliver(FRAME_MSG_DRAG_OVER, &d);
        return accept;
    }
    // accept goes in already filled, as the answer an earlier drag-over would have given, so a
    // drop can be tested without one.
    void Drop(u32 kind, const void* data, i32 accept) {
        const FrameDragMsg d{0, 0, kind, data, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        Deliver(FRAME_MSG_DROP, &d);
    }
    // Sends only the draw-begin step. FRAME_MSG_RENDER, which runs the post-processing, is a
    // separate message that tests deliver themselves.
    void Render(u32 times = 1) {
        for (u32 i = 0; i < times; ++i) {
            const float dt = 0.016f;
            Deliver(FRAME_MSG_DRAW_BEGIN, &dt);
        }
    }
    // Keeps the recorded order and returns everything since the calls were last cleared, so counts
    // grow from one check to the next within a test.
    std::vector<std::string> Cursors() const {
        std::vector<std::string> out;
        for (const std::string& c : g_gmvt.calls)
            if (c.rfind("cursor", 0) == 0) out.push_back(c);
        return out;
    }
};

// ---- Creation ----------------------------------------------------------------------------------------------
TEST_F(GmViewTest, CreationOrderIsTheCommonChildrenThenTheHud) {
    g_gmvt.instanceType = 1;  // combat: no district
    MakeView();
    const std::vector<u32> expected = {93, 12, 14, 76, 84, 95, 101, 109, 110,                  // common
                                       91, 92, 11, 13, 74, 94, 78, 83, 100, 103, 102, 107, 108, 111, 112,  // HUD
                                       1};
    EXPECT_EQ(CreatedChildren(), expected);
    // The performance monitor is made only when its switch is on, which the test below sets.
    EXPECT_EQ(Child(GMVIEW_CHILD_PERF), 0u);
    // Combat gives 0x3000 within this mask and the outpost with a district gives 0x3800, so bit
    // 0x800 is the one that differs.
    EXPECT_EQ(FrameTestStyle(Child(100), 0xFFFFFFu) & 0x3800u, 0x3000u);
    // Child 111 is made with the rest but starts refused for its own reason, so it exists without
    // being visible.
    EXPECT_FALSE(GmViewIsChildAllowedFor(111, GMVIEW_REFUSE_OWN));
    EXPECT_FALSE(FrameIsVisible(Child(111)));
    EXPECT_EQ(GmViewShellRecordForTest().viewsCreated, 1u);
    EXPECT_EQ(GmMatchOpenCountForTest() > 0, true);
}

// The controlled player (from the character module), the controlled agent and a destroyed view
// (from the agent views) come as the message's value itself, never as a pointer to it.
TEST_F(GmViewTest, ControlledPlayerAndAgentMessagesCarryTheirNumberAsTheValue) {
    MakeView();
    // Read as addresses, 1 and 65535 would not point at usable memory, so a handler that followed
    // the value would crash here. Zero covers the case of no player or agent.
    for (u32 code : {0x10000021u, 0x10000022u, 0x10000008u})
        for (uptr value : {uptr{0}, uptr{1}, uptr{65535}}) {
            SCOPED_TRACE(code);
            EXPECT_TRUE(GmViewOnUiMessage(m_view, code, value, 0));
        }
}

TEST_F(GmViewTest, PerfSwitchMakesTheMonitor) {
    // The switch is read during creation, so it has to be set before the view is made.
    ParamSetFlag(PARAM_PERF, 1);
    MakeView();
    EXPECT_NE(Child(GMVIEW_CHILD_PERF), 0u);
}

TEST_F(GmViewTest, OutpostWithADistrictTellsTheDistrictList) {
    g_gmvt.district = 3;
    MakeView();
    ASSERT_NE(Child(GMVIEW_CHILD_DISTRICT), 0u);
    // The list is told the district's number once, during creation.
    EXPECT_EQ(Traced(GMVIEW_TRACE_DISTRICT), std::vector<u32>({3}));
    EXPECT_EQ(FrameTestStyle(Child(100), 0xFFFFFFu) & 0x3800u, 0x3800u);
    // The map title shows outside cinematics.
    EXPECT_EQ(AtCallCountsForTest().titles, 1u);
}

TEST_F(GmViewTest, ObservingMakesTheObserverHudAndNoPlayerHud) {
    g_gmvt.observing = true;
    InTask([] { PrSetFlag(24, 0); });
    MakeView();
    EXPECT_NE(Child(85), 0u);
    EXPECT_NE(Child(87), 0u);
    // These are children of the player's HUD. Ids such as 84 and 109 are not in the list, because
    // both HUDs have them.
    for (u32 id : {91u, 92u, 11u, 13u, 100u, 107u, 108u, 111u, 112u}) EXPECT_EQ(Child(id), 0u) << id;
    EXPECT_TRUE(Has("request 36"));
}

TEST_F(GmViewTest, DeckMapInCombatHasNoWeaponBar) {
    g_gmvt.instanceType = 1;
    g_gmvt.deckMap = true;
    MakeView();
    // The creation-order test expects child 112 in plain combat, so here it is the deck map that
    // keeps it away.
    EXPECT_EQ(Child(112), 0u);
}

// The text is 32921 plus the counter's index, and the last number is the count: counter 2 holding
// 2 gives text 32923. Counter 1 stays at zero, so text 32922 must not be sent.
TEST_F(GmViewTest, GuildNoticesOnlyForNonZeroCounters) {
    g_gmvt.guild[0] = 4;  // counter 0: text 32921
    g_gmvt.guild[2] = 2;  // counter 2: text 32923
    MakeView();
    EXPECT_TRUE(Has("notice 10 32923 2"));
    EXPECT_TRUE(Has("notice 10 32921 4"));
    EXPECT_FALSE(Has("notice 10 32922 0"));
}

TEST_F(GmViewTest, CinematicCreationBlocksTheHudAndSkipsTheTitle) {
    MakeView(1);
    // Two flags track the cinematic: the pending one lasts until it starts, the other until it
    // ends.
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_CINEMATIC);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_CINEMATIC_PENDING);
    EXPECT_FALSE(GmViewIsChildAllowedFor(12, GMVIEW_REFUSE_CINEMATIC));
    EXPECT_EQ(AtCallCountsForTest().titles, 0u);
    // 1152 is 0x480, so exactly two of the low sixteen style bits are set.
    EXPECT_EQ(FrameTestStyle(Child(1), 0xFFFFu), 1152u);
}

// ---- Allow masks -------------------------------------------------------------------------------------------
TEST_F(GmViewTest, ChildStaysHiddenUntilEveryReasonLifts) {
    MakeView();
    const u32 chat = Child(12);
    // Lifting the placement refusal first gives a known start, whatever the stored slot held when
    // the view was made.
    GmViewAllowChild(m_view, 12, true, GMVIEW_REFUSE_PLACEMENT);
    // Each reason is kept on its own. With both refusing, lifting the cinematic one changes
    // nothing visible, and the child returns only when the placement one goes too.
    GmViewAllowChild(m_view, 12, false, GMVIEW_REFUSE_CINEMATIC);
    GmViewAllowChild(m_view, 12, false, GMVIEW_REFUSE_PLACEMENT);
    EXPECT_FALSE(FrameIsVisible(chat));
    GmViewAllowChild(m_view, 12, true, GMVIEW_REFUSE_CINEMATIC);
    EXPECT_FALSE(FrameIsVisible(chat));
    EXPECT_FALSE(GmViewIsChildAllowed(12));
    GmViewAllowChild(m_view, 12, true, GMVIEW_REFUSE_PLACEMENT);
    EXPECT_TRUE(FrameIsVisible(chat));
    EXPECT_TRUE(GmViewIsChildAllowed(12));
}

TEST_F(GmViewTest, HudBlockRanges) {
    MakeView();
    GmViewSetHudBlocked(GMVIEW_REFUSE_CINEMATIC, true);
    // The two blocks cover different ranges. A cinematic refuses every child from 10 up, while the
    // world map refuses 11 to 130, so child 10 and those above 130 stay available under the map.
    for (u32 c = 0; c < GMVIEW_ALLOW_COUNT; ++c)
        EXPECT_EQ(GmViewIsChildAllowedFor(c, GMVIEW_REFUSE_CINEMATIC), c < 10) << c;
    GmViewSetHudBlocked(GMVIEW_REFUSE_CINEMATIC, false);
    GmViewSetHudBlocked(GMVIEW_REFUSE_WORLD_MAP, true);
    for (u32 c = 0; c < GMVIEW_ALLOW_COUNT; ++c)
        EXPECT_EQ(GmViewIsChildAllowedFor(c, GMVIEW_REFUSE_WORLD_MAP), c < 11 || c > 130) << c;
    GmViewSetHudBlocked(GMVIEW_REFUSE_WORLD_MAP, false);
    // Both the child id and the reason are range checked, and a bad one ends the process instead
    // of reading or changing the wrong mask.
    EXPECT_DEATH(GmViewIsChildAllowed(133), "");
    EXPECT_DEATH(GmViewIsChildAllowedFor(12, 4), "");
    EXPECT_DEATH(GmViewAllowChild(m_view, 133, true, 0), "");
}

// An agent's child id is the base of its kind plus the agent number, with room for 0x1000000
// agents. Floater 0xFFFFFF gives 0x1FFFFFF, the last id of its range. Agent 0x1000000 would land
// on 0x2000000, outside that range, so the result is 0.
TEST(GmViewAgentChildTest, IdsStayInsideTheirBase) {
    EXPECT_EQ(GmViewAgentChildId(GMVIEW_AGENT_NAME, 42), 0x3000000u + 42);
    EXPECT_EQ(GmViewAgentChildId(GMVIEW_AGENT_FLOATER, 0xFFFFFF), 0x1FFFFFFu);
    EXPECT_EQ(GmViewAgentChildId(GMVIEW_AGENT_FLOATER, 0x1000000), 0u);
    EXPECT_EQ(GmViewAgentChildId(GMVIEW_AGENT_PARTY, 0xFFFFFFFFu), 0u);
}

TEST(GmViewAgentChildTest, AnIdLeavingItsBaseLogsOneLine) {
    g_gmvtLog.clear();
    LogAddListener(GmvtLogListener);
    GmViewAgentChildId(GMVIEW_AGENT_NAME, 42);
    GmViewAgentChildId(GMVIEW_AGENT_FLOATER, 0x1000000);
    // The listener goes before the check, so nothing logged later adds to the list. The single
    // line comes from the second call; agent 42 fits its range.
    LogRemoveListener(GmvtLogListener);
    EXPECT_EQ(g_gmvtLog.size(), 1u);
}

// ---- Camera ------------------------------------------------------------------------------------------------
TEST_F(GmViewTest, CameraIsNotAppliedWhilePositionEqualsTarget) {
    // With eye and target both at 5, 5, 5 there is no direction to look in, so the camera must be
    // left as it was.
    m_host.cameraUpdate = [](float, float* eye, float* target, float* fov) {
        for (u32 i = 0; i < 3; ++i) eye[i] = target[i] = 5;
        *fov = 0;  // would fail its check if applied
    };
    MakeView();
    u32 words[2] = {7, 7};
    // Laid out by hand to match the message: two floats, then a word holding the address the view
    // writes through.
    const struct {
        float smoothed, raw;
        uptr word;
    } begin = {0.016f, 0.016f, reinterpret_cast<uptr>(words)};
    Deliver(FRAME_MSG_RENDER_BEGIN, &begin);
    // The two output words are filled even though the camera was skipped: the first gets the
    // random number and the second is cleared.
    EXPECT_EQ(words[0], g_gmvt.random);
    EXPECT_EQ(words[1], 0u);
}

TEST_F(GmViewTest, FrustumBeyondAMillionIsLoggedAndReset) {
    MakeView();
    // Listening starts after creation, so only the log lines of the camera call are counted.
    LogAddListener(GmvtLogListener);
    const float eye[3] = {3e6f, 0, -100};
    const float target[3] = {3e6f + 100, 0, -100};
    GmViewSetCamera(m_view, eye, target, 1.0f);
    LogRemoveListener(GmvtLogListener);
    // One heading, four lines for the field of view, position, target and field of view again, and
    // eight corner points make 13. The assert stops the test, because the checks below index the
    // list.
    ASSERT_EQ(g_gmvtLog.size(), 13u);
    EXPECT_EQ(g_gmvtLog[0], "Invalid frustum:");
    EXPECT_EQ(g_gmvtLog[1].rfind("Fov = ", 0), 0u);
    EXPECT_EQ(g_gmvtLog[2].rfind("Position = ", 0), 0u);
    EXPECT_EQ(g_gmvtLog[3].rfind("Target = ", 0), 0u);
    EXPECT_EQ(g_gmvtLog[4].rfind("Fov = ", 0), 0u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g_gmvtLog[5 + i].rfind("Point " + std::to_string(i) + ": ", 0), 0u);
    // A sound camera logs nothing.
    g_gmvtLog.clear();
    LogAddListener(GmvtLogListener);
    const float near[3] = {0, -400, -100}, origin[3] = {0, 0, 0};
    GmViewSetCamera(m_view, near, origin, 1.0f);
    LogRemoveListener(GmvtLogListener);
    EXPECT_TRUE(g_gmvtLog.empty());
}

// ---- Frame steps ---------------------------------------------------------------------------------------------
TEST_F(GmViewTest, FrameBeginAndRenderRunTheirStepsInOrder) {
    MakeView();
    // Drops the steps traced during creation, so the list holds those of one message.
    GmViewTraceClear();
    u32 words[2] = {0, 9};
    const struct {
        float smoothed, raw;
        uptr word;
    } begin = {0.0166f, 0.0166f, reinterpret_cast<uptr>(words)};
    Deliver(FRAME_MSG_RENDER_BEGIN, &begin);
    // The message pumps come first. The camera is then updated and set before the agents, labels
    // and person step run, so those work with this frame's camera.
    EXPECT_EQ(Steps(), std::vector<GmViewTraceStep>({GMVIEW_TRACE_PUMP, GMVIEW_TRACE_TEXT_PUMP, GMVIEW_TRACE_SCRATCH,
                                                     GMVIEW_TRACE_FLUSH_CONNECTIONS, GMVIEW_TRACE_CAMERA_UPDATE,
                                                     GMVIEW_TRACE_SET_CAMERA, GMVIEW_TRACE_AGENTS_CAMERA,
                                                     GMVIEW_TRACE_LABELS_STEP, GMVIEW_TRACE_PERSON_STEP}));
    EXPECT_TRUE(Has("text 17"));  // 16.6 ms rounded
    EXPECT_EQ(words[0], g_gmvt.random);
    EXPECT_EQ(words[1], 0u);
    GmViewTraceClear();
    Render();
    // The reflection runs between the push and the pop of the view, and the map is drawn after the
    // pop. Moving it inside the pair would draw the map with the reflection's view still pushed.
    EXPECT_EQ(Steps(), std::vector<GmViewTraceStep>({GMVIEW_TRACE_MODEL_CLOCK, GMVIEW_TRACE_MAP_UPDATE,
                                                     GMVIEW_TRACE_VIEW_CHANGED, GMVIEW_TRACE_AGENTS_COLLECT,
                                                     GMVIEW_TRACE_CURSOR, GMVIEW_TRACE_VIEW_PUSH,
                                                     GMVIEW_TRACE_REFLECTION, GMVIEW_TRACE_VIEW_POP,
                                                     GMVIEW_TRACE_MAP_DRAW, GMVIEW_TRACE_DEVICE_FLUSH}));
    // The map's pass reported a clear and a colour: the post-process draw gets both.
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_POSTPROC_CLEAR);
    const FrameRenderMsg r{0.016f, {0, 0, 1, 1}};
    // This uses what the draw-begin step left behind, so Render has to come first. Without the
    // clear flag there would be no colour to pass on.
    Deliver(FRAME_MSG_RENDER, &r);
    EXPECT_TRUE(Has("postproc 4096 " + std::to_string(0x11223344u)));
}

TEST_F(GmViewTest, CursorFollowsWhatIsUnderTheMouseAtMostEveryFourthRender) {
    MakeView();
    // The view needs a mouse position before it can ask what lies under it.
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, 0.1f, 0.2f);
    g_gmvt.agentAtPoint = 31;
    g_gmvt.agentRelation = 3;
    g_gmvt.calls.clear();
    // Four renders contain exactly one cursor check wherever the counter stands, so the test does
    // not depend on its phase.
    Render(4);
    EXPECT_EQ(Cursors(), std::vector<std::string>({"cursor 9077"}));
    g_gmvt.agentType = AV_VIEW_GADGET;
    Render(4);
    EXPECT_EQ(Cursors().size(), 2u);
    EXPECT_EQ(Cursors().back(), "cursor 9075");
    g_gmvt.agentAtPoint = 0;
    Render(4);
    EXPECT_EQ(Cursors().back(), "cursor 0");
    // Whatever changes under it, four renders change the cursor at most once.
    for (u32 i = 0; i < 4; ++i) {
        g_gmvt.agentAtPoint = i % 2 ? 0 : 31;
        // Three cursor calls were recorded before this loop, one for each group of four. The agent
        // now comes and goes on every render, yet at most one more call may follow.
        Render();
    }
    EXPECT_LE(Cursors().size(), 4u);
    // A cinematic clears it on every render.
    g_gmvt.cinematic = true;
    const size_t before = Cursors().size();
    // In a cinematic the every-fourth rule does not apply: two renders give two calls.
    Render(2);
    EXPECT_EQ(Cursors().size(), before + 2);
    EXPECT_EQ(Cursors().back(), "cursor 0");
}

// ---- Mouse -------------------------------------------------------------------------------------------------
u32 g_gmvClick[2] = {0, 0};
// Subscribes itself when created, then copies the two words of each click broadcast. Every message
// still goes on to the default procedure, the creation and the broadcast included.
u32 GmvClickWatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, 0x100000b0);
    if (msg->code == 0x100000b0 && value) {
        g_gmvClick[0] = reinterpret_cast<const u32*>(value)[0];
        g_gmvClick[1] = reinterpret_cast<const u32*>(value)[1];
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(GmViewTest, LeftClickOnAnAgentBroadcastsItAndOnTheGroundWalks) {
    MakeView();
    // The watcher hangs under the parent and not under the view, so it sees only what the view
    // broadcasts.
    FrameCreate(parent, 0, 78, GmvClickWatch, 0, nullptr);
    g_gmvt.agentAtPoint = 12;
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.1f, 0.1f, 1);
    // The first word is 2 for a plain click and 3 when the message's flag is set, as in the second
    // click; the other word is the agent.
    EXPECT_EQ(std::vector<u32>(g_gmvClick, g_gmvClick + 2), std::vector<u32>({2, 12}));
    EXPECT_EQ(g_gmvt.picksMasks.back(), 0x060026DBu);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.1f, 0.1f, 1, 1);
    EXPECT_EQ(std::vector<u32>(g_gmvClick, g_gmvClick + 2), std::vector<u32>({3, 12}));
    g_gmvt.agentAtPoint = 0;
    GmViewTraceClear();
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.1f, 0.1f, 1);
    EXPECT_EQ(Traced(GMVIEW_TRACE_CLICK_MOVE).size(), 1u);
    // No world point: nothing at all.
    GmViewTraceClear();
    g_gmvt.picksMasks.clear();
    // A coordinate that is not a number gives no point in the world. The empty pick list shows
    // that the view stopped before even looking for an agent.
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, std::numeric_limits<float>::quiet_NaN(), 0.1f, 1);
    EXPECT_TRUE(g_gmvt.picksMasks.empty());
    EXPECT_TRUE(Traced(GMVIEW_TRACE_CLICK_MOVE).empty());
}

TEST_F(GmViewTest, GroundClickDoesNotWalkWhenObservingOrBarred) {
    struct Case {
        bool observing;
        u32 map;
        bool clickWalkOff;
    };
    // Each case changes one thing from a setup that would walk: observing, map 467, or flag 23
    // turned off.
    for (const Case& c : {Case{true, 100, false}, Case{false, 467, false}, Case{false, 100, true}}) {
        g_gmvt.observing = c.observing;
        g_gmvt.mapId = c.map;
        InTask([&] { PrSetFlag(23, c.clickWalkOff ? 0 : 1); });
        MakeView();
        GmViewTraceClear();
        Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.1f, 0.1f, 1);
        EXPECT_TRUE(Traced(GMVIEW_TRACE_CLICK_MOVE).empty()) << c.map;
        // The next case makes its own view, and creation has to see that case's settings.
        FrameDestroy(m_view);
    }
}

// ---- Drag and drop -----------------------------------------------------------------------------------------
TEST_F(GmViewTest, DragOverAnswersByKind) {
    MakeView();
    EXPECT_EQ(DragOver(0), 1);
    EXPECT_EQ(DragOver(3), 0);  // outpost
    EXPECT_EQ(DragOver(9), 9);
    // A kind the view does not know is refused with 0 and not left unanswered.
    EXPECT_EQ(DragOver(42), 0);
    g_gmvt.instanceType = 1;
    // The same view now accepts, so the instance type is read on each drag and not kept from
    // creation.
    EXPECT_EQ(DragOver(3), 5);
    g_gmvt.cinematic = true;
    EXPECT_EQ(DragOver(3), 0);
    g_gmvt.cinematic = false;
    // A drag also counts as the mouse being over the view, so both flags are set although no mouse
    // move was sent.
    DragOver(15, nullptr, 0.3f, 0.4f);
    EXPECT_EQ(GmViewGetFlags() & (GMVIEW_MOUSE_OVER | GMVIEW_MOUSE_DRAG), u32(GMVIEW_MOUSE_OVER | GMVIEW_MOUSE_DRAG));
}

TEST_F(GmViewTest, DragOverAnswersEveryKindByInstance) {
    g_gmvt.items = {{501, 1}, {502, 1}, {503, 1}};
    g_gmvt.itemFlags = {{502, 0x100}};
    g_gmvt.loose = {503};
    MakeView();
    const u32 known = 501, unknown = 999, kept = 502, loose = 503;
    // Kinds 5 and 6 need a known item and a combat instance, but their limits are opposite: 5
    // refuses the item with flag 0x100 and takes the loose one, 6 does the reverse. Kind 7 is
    // taken in both instances, 8 only in the outpost, and 9 and 10 answer with their own number.
    struct Case {
        u32 kind;
        const u32* item;
        u32 instance;
        i32 accept;
    } cases[] = {
        {5, &known, 1, 5},   {5, &known, 0, 0},   {5, &unknown, 1, 0}, {5, nullptr, 1, 0}, {6, &known, 1, 5},
        {6, &known, 0, 0},   {5, &kept, 1, 0},    {5, &loose, 1, 5},   {6, &loose, 1, 0}, {6, &kept, 1, 5},
        {7, nullptr, 0, 5},  {7, nullptr, 1, 5},  {8, nullptr, 0, 5}, {8, nullptr, 1, 0},
        {10, nullptr, 0, 10}, {10, nullptr, 1, 10}, {9, nullptr, 1, 9}, {1, nullptr, 1, 0}, {16, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        g_gmvt.instanceType = c.instance;
        EXPECT_EQ(DragOver(c.kind, c.item), c.accept) << c.kind << " " << c.instance;
    }
}

TEST_F(GmViewTest, DroppingOneItemAsksOnlyNearATrade) {
    g_gmvt.items = {{501, 1}, {502, 4}};
    MakeView();
    InTask([&] {
        const u32 single = 501, stack = 502, unknown = 999;
        // Within a minute of a trade: confirmation with 1112.
        FrameNotify done{0, GM_WINDOW_TRADE + GMVIEW_CHILD_WINDOW_BASE, 6, 0, 0, 0};
        // Notification 6 from the trade window records the time of the trade, which the drop below
        // compares with the present.
        GmViewOnWindowNotify(m_view, GM_WINDOW_TRADE, done);
        Drop(5, &single, 5);
        EXPECT_EQ(Traced(GMVIEW_TRACE_DESTROY_TEXT), std::vector<u32>({1112}));
        // A trade in progress: 1111.
        GmViewShowWindow(m_view, GM_WINDOW_TRADE, true, 0);
        // The recent trade still counts at this point, so text 1111 also shows that a trade in
        // progress is looked at first.
        g_gmvt.tradeBusy = true;
        Drop(5, &single, 5);
        EXPECT_EQ(Traced(GMVIEW_TRACE_DESTROY_TEXT), std::vector<u32>({1112, 1111}));
        // The dialog carries the item's id as its user data, which tells it what to drop once
        // confirmed.
        EXPECT_EQ(FrameGetUserData(Child(GMVIEW_CHILD_DESTROY_CONFIRM)), single);
        // A stack: the quantity dialog; an unknown item: nothing.
        Drop(5, &stack, 5);
        EXPECT_NE(Child(GMVIEW_CHILD_ITEM_DROP), 0u);
        g_gmvt.calls.clear();
        Drop(5, &unknown, 5);
        EXPECT_TRUE(g_gmvt.calls.empty());
    });
}

TEST_F(GmViewTest, DroppingOneItemLongAfterATradeDropsAtOnce) {
    g_gmvt.items = {{501, 1}};
    MakeView();
    InTask([&] {
        // The trade was 70 s ago.
        GmViewNoteTrade(g_gmvt.now - 70000);
        const u32 single = 501;
        Drop(5, &single, 5);
        // With the minute over and no trade under way, a single item is dropped without a
        // question. The recorded call names the item and the quantity.
        EXPECT_TRUE(Has("drop 501 1"));
        EXPECT_EQ(Child(GMVIEW_CHILD_DESTROY_CONFIRM), 0u);
    });
}

TEST_F(GmViewTest, GoldBelowTwoDropsOneAtOnce) {
    MakeView();
    g_gmvt.gold = 1;
    // With one gold piece there is no amount to choose, so the dialog is skipped. With 50 the
    // amount has to be asked for.
    Drop(3, nullptr, 5);
    EXPECT_TRUE(Has("gold 1"));
    g_gmvt.gold = 50;
    Drop(3, nullptr, 5);
    EXPECT_NE(Child(GMVIEW_CHILD_GOLD_DROP), 0u);
}

// ---- World map ---------------------------------------------------------------------------------------------
TEST_F(GmViewTest, WorldMapOpensFadesAndBlocksTheHud) {
    MakeView();
    // The map's state is kept in its user data: 0 while it opens, 2 once open, 1 while it closes.
    // The HUD is blocked only in state 2.
    InTask([&] { GmViewToggleWorldMap(m_view); });
    const u32 map = Child(GMVIEW_CHILD_WORLD_MAP);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(FrameGetUserData(map), 0u);
    // Timer 1 marks it open.
    const FrameTimerMsg t{1, 0.3f};
    Deliver(FRAME_MSG_TIMER, &t);
    EXPECT_EQ(FrameGetUserData(map), 2u);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_WORLD_MAP_OPEN);
    EXPECT_FALSE(GmViewIsChildAllowedFor(12, GMVIEW_REFUSE_WORLD_MAP));
    // Closing from state 2 lifts the block.
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserData(map), 1u);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_WORLD_MAP_OPEN);
    EXPECT_TRUE(GmViewIsChildAllowedFor(12, GMVIEW_REFUSE_WORLD_MAP));
    // Reopening then closing in state 0 only stops the timer.
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserData(map), 0u);
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserData(map), 1u);
    // The timer never fired after the reopening, so the block was never set and the HUD stays
    // allowed.
    EXPECT_TRUE(GmViewIsChildAllowedFor(12, GMVIEW_REFUSE_WORLD_MAP));
}

// ---- Layout and destruction ----------------------------------------------------------------------------
TEST_F(GmViewTest, LayoutPlacesTheScoreSummaryAndPicksTheForm) {
    MakeView();
    const u32 score = FrameCreate(m_view, 256, GMVIEW_CHILD_SCORE_SUMMARY, ScoreSummaryProc, 0, nullptr);
    g_gmvt.profile = 0;
    GmViewTraceClear();
    // The view's own size (1280 x 1024), as the layout pass sends it.
    const FrameLayoutMsg layout{1280, 1024, {0, 0, 1280, 1024}};
    Deliver(FRAME_MSG_LAYOUT, &layout);
    EXPECT_EQ(Steps(), std::vector<GmViewTraceStep>({GMVIEW_TRACE_FORM_FULL_SCREEN}));
    u32 w = 0, h = 0;
    GmViewGetSize(&w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 1024u);
    // The layout message only sets the positions; a step has to pass before the child's geometry
    // can be read.
    Step();
    float pos[2], size[2];
    FrameGetGeometry(score, pos, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size[0], 512);
    // The summary is centred: (1280 - 512) / 2 = 384.
    EXPECT_FLOAT_EQ(pos[0], 384);
    EXPECT_FLOAT_EQ(pos[1], 95);
}

TEST_F(GmViewTest, BeforeTheCinematicStartsTheScoreSummarySitsHigherAndNothingIsPostProcessed) {
    MakeView(1);
    const u32 score = FrameCreate(m_view, 256, GMVIEW_CHILD_SCORE_SUMMARY, ScoreSummaryProc, 0, nullptr);
    const FrameLayoutMsg layout{1280, 1024, {0, 0, 1280, 1024}};
    Deliver(FRAME_MSG_LAYOUT, &layout);
    Step();
    float pos[2], size[2];
    FrameGetGeometry(score, pos, size, nullptr, nullptr);
    // That is 100 more than the 95 in the test above; y grows upward, so the summary sits higher
    // while the cinematic is pending.
    EXPECT_FLOAT_EQ(pos[1], 195);
    g_gmvt.calls.clear();
    const FrameRenderMsg r{0.016f, {0, 0, 1, 1}};
    Deliver(FRAME_MSG_RENDER, &r);
    // Nothing at all is recorded, so the render message stops before post-processing while the
    // cinematic has not started.
    EXPECT_TRUE(g_gmvt.calls.empty());
    // The cinematic's start lifts the wait; its end lifts the HUD block.
    FrameBroadcast(0x10000075, 0, 0);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_CINEMATIC_PENDING);
    // Start and end are separate broadcasts. The start clears only the pending flag, and the HUD
    // stays blocked until the end.
    FrameBroadcast(0x10000079, 0, 0);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_CINEMATIC);
    EXPECT_TRUE(GmViewIsChildAllowedFor(12, GMVIEW_REFUSE_CINEMATIC));
}

TEST_F(GmViewTest, DestructionPlaysTheLeaveSoundAndClearsTheSize) {
    MakeView();
    const FrameLayoutMsg layout{640, 480, {0, 0, 640, 480}};
    Deliver(FRAME_MSG_LAYOUT, &layout);
    FrameDestroy(m_view);
    EXPECT_TRUE(Has("sound 265626 65"));
    EXPECT_TRUE(Has("stop services"));
    EXPECT_EQ(AtCallCountsForTest().shutdowns, 1u);
    // Starting at 1 shows that GmViewGetSize writes zeros after the destruction and does not leave
    // its outputs alone.
    u32 w = 1, h = 1;
    GmViewGetSize(&w, &h);
    EXPECT_EQ(w + h, 0u);
    EXPECT_EQ(GmViewShellRecordForTest().viewsDestroyed, 1u);
}

// What the end-of-view broadcast carried: how often, and its two words.
std::vector<std::vector<u32>> g_gmvEnds;
// Adds one entry for each broadcast, so the length of the list shows how many times the end was
// announced.
u32 GmvEndWatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, 0x1000009a);
    if (msg->code == 0x1000009a && value) {
        const u32* w = reinterpret_cast<const u32*>(value);
        g_gmvEnds.push_back({w[0], w[1]});
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(GmViewTest, DestructionBroadcastsTheEndAndAnObserverLeavesSilently) {
    for (const bool observing : {false, true}) {
        SCOPED_TRACE(observing);
        g_gmvt.observing = observing;
        MakeView();
        // Being outside the view, the watcher outlives it and can still receive the broadcast sent
        // during its destruction.
        const u32 watch = FrameCreate(parent, 0, 78, GmvEndWatch, 0, nullptr);
        g_gmvEnds.clear();
        g_gmvt.calls.clear();
        FrameDestroy(m_view);
        // Exactly one entry with both words zero: the end is announced once, for a player and for
        // an observer alike.
        EXPECT_EQ(g_gmvEnds, std::vector<std::vector<u32>>({{0, 0}}));
        EXPECT_EQ(Has("sound 265626 65"), !observing);
        // Removed before the next round, so child id 78 is free again and one broadcast is not
        // recorded by two watchers.
        FrameDestroy(watch);
    }
}

// The player's and the observer's lists are equally long but end in different codes, so equal
// counts do not mean that the lists can be swapped.
TEST_F(GmViewTest, SubscribesTo152Messages) {
    const u32* codes = nullptr;
    EXPECT_EQ(GmViewSubscriptions(false, &codes), 152u);
    EXPECT_EQ(codes[151], 0x10000111u);
    EXPECT_EQ(GmViewSubscriptions(true, &codes), 152u);
    EXPECT_EQ(codes[151], 0x10000128u);
}

}  // namespace
