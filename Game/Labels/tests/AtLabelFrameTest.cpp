// Labels on real frames over placed agents, seen through a camera the test sets on the renderer's
// transform stacks.
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/View/GmApi.h"
#include "Os/tests/ExeTestReport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr float ATLF_CHILD_SIZE[2] = {40, 14};
// Larger than child 0 both ways, so a test can tell whether a label's rectangle came from its
// child (40 by 14) or from the whole frame (60 by 30).
constexpr float ATLF_WHOLE_SIZE[2] = {60, 30};
// What AtlfChildProc reports. A test may change it before making its label; SetUp copies
// ATLF_CHILD_SIZE back, so the change does not reach the next test.
float g_atlfChildSize[2] = {40, 14};
// One string for each message AtlfListenProc receives, in order of arrival. SetUp and the click
// rows clear it, so what it holds belongs to the step just run.
std::vector<std::string> g_atlfHeard;

// Answers the measure message from g_atlfChildSize and ignores the size on offer; the remaining
// messages get the default handling.
u32 AtlfChildProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        float* r = reinterpret_cast<const FrameMeasure*>(value)->result;
        r[0] = g_atlfChildSize[0];
        r[1] = g_atlfChildSize[1];
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// A label kind that only follows its agent: created with the agent id, placed by the shared steps.
u32 AtlfLabelProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            auto* label = new AtAvoidLabel(msg->frameId);
            // The creation value arrives as a pointer to the parameter given to FrameCreate, not
            // as the parameter itself, hence the read through it.
            label->agent = static_cast<u32>(*reinterpret_cast<const uptr*>(value));
            label->flags = AT_FLAG_CLICKABLE;
            *msg->instance = reinterpret_cast<uptr>(label);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The frame owns the label made at creation. The instance is zeroed after the delete
            // so that no stale pointer stays behind in the frame.
            delete reinterpret_cast<AtAvoidLabel*>(*msg->instance);
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_MEASURE: {
            float* r = reinterpret_cast<const FrameMeasure*>(value)->result;
            r[0] = ATLF_WHOLE_SIZE[0];
            r[1] = ATLF_WHOLE_SIZE[1];
            return 0;
        }
        default:
            // Mouse, hover and the other messages reach the shared code under test; this kind
            // answers just creation, destruction and measuring itself.
            return AtLabelProc(msg, value, out);
    }
}

// Turns the two agent messages into text. A click carries a pointer to two words, giving for
// example "click 2 7"; a hover carries the agent id directly in the value, with 0 when the pointer
// has left.
u32 AtlfListenProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == AT_MSG_AGENT_CLICKED) {
        const auto* w = reinterpret_cast<const uptr*>(value);
        g_atlfHeard.push_back("click " + std::to_string(w[0]) + " " + std::to_string(w[1]));
        return 0;
    }
    if (msg->code == AT_MSG_AGENT_HOVERED) {
        g_atlfHeard.push_back("hover " + std::to_string(value));
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class AtLabelFrameTest : public FrSystemTest {
protected:
    void SetUp() override {
        FrSystemTest::SetUp();
        // The agents live in a property set of the test's own, current between the task's runs.
        placed = std::make_unique<AvPlacedAgents>();
        // Remembered because running the task can leave another property set current, and the
        // agents can be found only in this one.
        agentSet = PropGetCurrent();
        AtAvoidInit();
        GmViewSetSize(800, 600);
        g_atlfChildSize[0] = ATLF_CHILD_SIZE[0];
        g_atlfChildSize[1] = ATLF_CHILD_SIZE[1];
        g_atlfHeard.clear();
        view = FrameCreate(0, 0, 1, FrameDefaultProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {800, 600};
        FrameSetRect(view, pos, size);
        // The camera at the origin looks along +y, the height axis down, 90 degrees wide.
        GrTransResetForTests();
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        // Half the width equals the distance, so 1000 ahead the view spans -1000 to 1000 both
        // ways. On 800 by 600 that makes 0.4 pixels a unit across and 0.3 a unit upward, which the
        // expected anchors below rest on.
        GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{-10000, -10000, 10000, 10000}, 10000.0f);
        GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, 0}, {0, 100, 0}, {0, 0, -1});
        Step();
    }
    void Step() {
        Run(1);
        // The test bodies place agents and project labels between runs, so the agents' set has to
        // be current again after each one.
        PropSetCurrent(agentSet);
    }
    void TearDown() override {
        FrameDestroy(view);
        AtAvoidDestroyAll();
        GrTransResetForTests();
        GmViewSetSize(0, 0);
        // The views go after the task's clock is back to the system one.
        FrSystemTest::TearDown();
        // The base teardown may have switched sets, and the agents must be released with their own
        // set current.
        PropSetCurrent(agentSet);
        placed.reset();
    }
    // Makes a label under the view for one agent. Adding the agent id to 0x100 keeps the numbers
    // of two labels apart (0x107 and 0x108), and the optional child gets number 0, the one the
    // label takes its text size from.
    u32 MakeLabel(u32 agent, bool withChild) {
        const u32 f = FrameCreate(view, 0, 0x100 + agent, AtlfLabelProc, agent, nullptr);
        if (withChild) FrameCreate(f, 0, 0, AtlfChildProc, 0, nullptr);
        return f;
    }
    // The registered label of a frame (the only ones are those the test made).
    static AtAvoidLabel* Find(u32 frame) {
        for (AtAvoidLabel* l : All())
            if (l->frame == frame) return l;
        return nullptr;
    }
    static std::vector<AtAvoidLabel*> All() {
        std::vector<AtAvoidLabel*> v;
        // A lambda without captures is needed for a plain function pointer, so the vector travels
        // through the context argument.
        AtAvoidForEachForTest([](AtAvoidLabel* l, void* ctx) { static_cast<std::vector<AtAvoidLabel*>*>(ctx)->push_back(l); },
                              &v);
        return v;
    }
    std::unique_ptr<AvPlacedAgents> placed;
    PropSet* agentSet = nullptr;
    u32 view = 0;
};

// Moves one agent in and out of view and checks that the result of AtLabelProject, the hidden flag
// and the frame's own shown state agree after each move.
TEST_F(AtLabelFrameTest, OffScreenHidesAndReturnShows) {
    placed->Place(7, 0, 1000, 0, 100);
    const u32 f = MakeLabel(7, true);
    AtAvoidLabel* label = Find(f);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(AvAgentHasView(7));
    ASSERT_TRUE(AtLabelProject(label));
    EXPECT_FALSE(label->flags & AT_FLAG_HIDDEN);
    EXPECT_TRUE(FrameIsShown(f));
    // Straight ahead: the anchor is the view's centre.
    EXPECT_NEAR(label->anchor[0], 400, 0.01);
    // Two units at 0.3 pixels each put the anchor 0.6 under the centre: 300 - 0.6 = 299.4.
    EXPECT_NEAR(label->anchor[1], 299.4, 0.01);  // 2 below the feet, 1000 ahead
    struct Row {
        float x, y;
        bool on;
    };
    // The order matters: the rows go from shown to hidden and back twice, so both changes are
    // exercised on the same label. At 1000 ahead the view ends at x = 1000, which leaves 5000 far
    // outside and 100 well inside.
    const Row rows[] = {
        {0, -1000, false},   // behind the camera
        {5000, 1000, false},  // far to the side
        {0, 1000, true},     // back in view
        {-5000, 1000, false},
        {100, 1000, true},
    };
    for (const Row& r : rows) {
        placed->Place(7, r.x, r.y, 0, 100);
        EXPECT_EQ(AtLabelProject(label), r.on) << r.x << " " << r.y;
        EXPECT_EQ((label->flags & AT_FLAG_HIDDEN) == 0, r.on);
        EXPECT_EQ(FrameIsShown(f), r.on);
    }
    // An agent without a view hides it too.
    placed->RemoveView(7);
    EXPECT_FALSE(AtLabelProject(label));
    EXPECT_TRUE(label->flags & AT_FLAG_HIDDEN);
}

TEST_F(AtLabelFrameTest, HeightFlagsLiftTheAnchor) {
    placed->Place(7, 0, 1000, 0, 100);
    AtAvoidLabel* label = Find(MakeLabel(7, true));
    ASSERT_TRUE(AtLabelProject(label));
    const float ground = label->anchor[1];
    label->flags |= AT_FLAG_OVER_HEAD;
    ASSERT_TRUE(AtLabelProject(label));
    const float head = label->anchor[1];
    // The head flag is cleared before the chest flag is set, so that a single height flag decides
    // the anchor.
    label->flags = (label->flags & ~AT_FLAG_OVER_HEAD) | AT_FLAG_OVER_CHEST;
    ASSERT_TRUE(AtLabelProject(label));
    const float chest = label->anchor[1];
    // Frame y grows upward: the head is highest, the ground point lowest.
    EXPECT_GT(head, chest);
    EXPECT_GT(chest, ground);
    // 112 units above the feet 1000 ahead against 87 and -2 below: proportional on the screen.
    EXPECT_NEAR((head - 300) / (chest - 300), 112.0 / 87.0, 1e-3);
    EXPECT_NEAR((ground - 300) / (head - 300), -2.0 / 112.0, 1e-3);
}

TEST_F(AtLabelFrameTest, TextLabelIsChildZeroPlusThreeAndChildStaysOnTheAnchor) {
    placed->Place(7, 0, 1000, 0, 100);
    AtAvoidLabel* label = Find(MakeLabel(7, true));
    ASSERT_TRUE(AtLabelPlace(label));
    // Gives 43 by 17, from the child; the frame's own 60 by 30 must not show up here.
    EXPECT_FLOAT_EQ(label->rect[2] - label->rect[0], ATLF_CHILD_SIZE[0] + 3);
    EXPECT_FLOAT_EQ(label->rect[3] - label->rect[1], ATLF_CHILD_SIZE[1] + 3);
    // The rest of the frame (30 high) reaches below: y moves by -(30 + 3 - 14 - 3).
    EXPECT_FLOAT_EQ(label->position[1], label->rect[1] - 16);
    EXPECT_FLOAT_EQ(label->position[0], label->rect[0]);
}

TEST_F(AtLabelFrameTest, WideLabelEndsAtTheViewsHighEdge) {
    placed->Place(7, 0, 1000, 0, 100);
    // Set before the label exists, so the first measure already sees it. With the 3 added the
    // label is 1003 wide and cannot fit into 800; the high edge is then held at 799 and the low
    // edge runs out to -204.
    g_atlfChildSize[0] = 1000;
    AtAvoidLabel* label = Find(MakeLabel(7, true));
    ASSERT_TRUE(AtLabelPlace(label));
    EXPECT_FLOAT_EQ(label->rect[2], 799);
    EXPECT_FLOAT_EQ(label->rect[0], 799 - 1003);
}

TEST_F(AtLabelFrameTest, StepStacksLabelsOverOneAgentAndMovesTheirFrames) {
    placed->Place(7, 0, 1000, 0, 100);
    placed->Place(8, 0, 1000, 0, 100);
    AtAvoidLabel* a = Find(MakeLabel(7, false));
    AtAvoidLabel* b = Find(MakeLabel(8, false));
    // Both agents stand on the same spot, so the labels would cover each other. One pass must set
    // the lower edge of b exactly on the upper edge of a, with no gap.
    AtAvoidStep(0);
    EXPECT_FLOAT_EQ(b->rect[1], a->rect[3]);
    // The pass above is checked on the label records; the frame's geometry is compared after a
    // full step.
    Step();
    float pos[2] = {}, size[2] = {};
    FrameGetGeometry(b->frame, pos, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos[1], b->position[1]);
}

TEST_F(AtLabelFrameTest, ClickAndHoverAskForTheAgent) {
    // Created without a parent, so it does not go away with the view and is destroyed at the end
    // of the test.
    const u32 listener = FrameCreate(0, 0, 2, AtlfListenProc, 0, nullptr);
    FrameSubscribe(listener, AT_MSG_AGENT_CLICKED);
    FrameSubscribe(listener, AT_MSG_AGENT_HOVERED);
    placed->Place(7, 0, 1000, 0, 100);
    AtAvoidLabel* label = Find(MakeLabel(7, true));
    // Stands in for the frame's instance slot: the message carries the address of a variable
    // holding the label pointer, as AtlfLabelProc stores it. That lets the test call AtLabelProc
    // directly, without real mouse input.
    uptr instance = reinterpret_cast<uptr>(label);
    const FrameMsg down = {label->frame, FRAME_MSG_MOUSE_DOWN, &instance, 0, 0, 0};
    struct Row {
        u32 button, over, modifiers, flags;
        const char* heard;
    };
    // The first two rows differ in the modifier, which turns the first word from 2 into 3. Each of
    // the last three breaks one condition, the button, the pointer being over the label or the
    // clickable flag, and must stay silent.
    const Row rows[] = {
        {0, 1, 0, AT_FLAG_CLICKABLE, "click 2 7"},
        {0, 1, 1, AT_FLAG_CLICKABLE, "click 3 7"},
        {1, 1, 0, AT_FLAG_CLICKABLE, ""},
        {0, 0, 0, AT_FLAG_CLICKABLE, ""},
        {0, 1, 0, 0, ""},
    };
    for (const Row& r : rows) {
        g_atlfHeard.clear();
        label->flags = r.flags;
        FrameMouseMsg m = {r.button, 0, 0, 0, r.over, 0, r.modifiers};
        AtLabelProc(&down, reinterpret_cast<uptr>(&m), 0);
        Step();
        EXPECT_EQ(g_atlfHeard.empty() ? std::string() : g_atlfHeard[0], r.heard) << r.button << r.over << r.modifiers;
    }
    g_atlfHeard.clear();
    label->flags = AT_FLAG_CLICKABLE;
    const FrameMsg hover = {label->frame, FRAME_MSG_HOVER, &instance, 0, 0, 0};
    AtLabelProc(&hover, 1, 0);
    AtLabelProc(&hover, 0, 0);
    Step();
    // Comparing the whole list also proves that there is no extra message and that entering comes
    // before leaving.
    EXPECT_EQ(g_atlfHeard, (std::vector<std::string>{"hover 7", "hover 0"}));
    FrameDestroy(listener);
}

}  // namespace
