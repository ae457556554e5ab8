// The keys and clicks of the game view against the landed agent views: views placed in the manager,
// the agent-view interface's calls as it reports them, and the selection it keeps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

class GmViewLandedViewsTest : public GmViewFixture {
protected:
    void SetUp() override {
        GmViewFixture::SetUp();
        // The agents are made in a property set of the test's own; the sets the view runs in (the
        // test's and the interface task's) borrow its agent context.
        AgPropRegister();
        previousSet = PropGetCurrent();
        agentSet = PropSetCreate(0);
        PropSetCurrent(agentSet);
        placed = std::make_unique<AvPlacedAgents>();
        void* agents = PropGetValue(PROP_SLOT_AGENT);
        PropSetCurrent(previousSet);
        ownAgents = PropGetValue(PROP_SLOT_AGENT);
        PropSetValue(PROP_SLOT_AGENT, agents);
        InTask([this, agents] {
            taskAgents = PropGetValue(PROP_SLOT_AGENT);
            PropSetValue(PROP_SLOT_AGENT, agents);
        });
        // The agent-view parts of both hosts are the landed ones.
        const GmViewHost& host = GmViewDefaultHost();
        m_host.agentHasView = host.agentHasView;
        m_host.viewType = host.viewType;
        m_host.charRelation = host.charRelation;
        const GmViewActionHost& actions = GmViewDefaultActionHost();
        m_actions.setLabelMaskA = actions.setLabelMaskA;
        m_actions.setLabelMaskB = actions.setLabelMaskB;
        m_actions.selectAgent = actions.selectAgent;
        m_actions.isCharacter = actions.isCharacter;
        m_actions.isPlayerCharacter = actions.isPlayerCharacter;
        m_actions.stateFlags = actions.stateFlags;
        MakeView();
        for (u32 agent : {40u, 41u}) InAgents([&] { placed->Place(agent, 100.0f * agent, 50, 0, 80); });
        g_gmva.calls.clear();
    }
    void TearDown() override {
        if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
        m_view = 0;
        // The views go in the task, whose set holds the test's clock; the agent context with its own set.
        InTask([this] {
            placed.reset();
            PropSetValue(PROP_SLOT_AGENT, taskAgents);
        });
        PropSetValue(PROP_SLOT_AGENT, ownAgents);
        PropSetDestroy(agentSet);
        GmViewFixture::TearDown();
    }
    void InAgents(const std::function<void()>& work) {
        PropSet* was = PropGetCurrent();
        PropSetCurrent(agentSet);
        work();
        PropSetCurrent(was);
    }
    u32 Key(u32 code, u32 action) {
        const FrameKeyMsg k{action, 0, 0};
        u32 handled = 0;
        InTask([&] {
            handled = Deliver(code, &k);
        });
        return handled;
    }
    static bool Labelled(u32 agent) { return (AvGetView(agent)->Flags() & AV_VIEW_FLAG_LABEL_A) != 0; }
    void Click(u32 agent, u32 flags) {
        const u32 record[2] = {flags, agent};
        GmViewOnUiMessage(m_view, 0x100000b0, reinterpret_cast<uptr>(record), 0);
    }

    std::unique_ptr<AvPlacedAgents> placed;
    PropSet* agentSet = nullptr;
    PropSet* previousSet = nullptr;
    void* ownAgents = nullptr;
    void* taskAgents = nullptr;
};

TEST_F(GmViewLandedViewsTest, HeldNameKeysLabelTheViewsTheirMaskNames) {
    // Outside combat 137 names gadgets (0x6A0 holds 512); 148 alone (0x2000001) does not.
    ASSERT_FALSE(Labelled(40));
    Key(FRAME_MSG_KEY_DOWN, 148);
    EXPECT_FALSE(Labelled(40));
    Key(FRAME_MSG_KEY_DOWN, 137);
    EXPECT_TRUE(Labelled(40));
    EXPECT_TRUE(Labelled(41));
    // Releasing one key recomputes from the other.
    Key(FRAME_MSG_KEY_UP, 137);
    EXPECT_FALSE(Labelled(40));
    EXPECT_FALSE(Labelled(41));
    Key(FRAME_MSG_KEY_DOWN, 137);
    Key(FRAME_MSG_KEY_UP, 148);
    EXPECT_TRUE(Labelled(40));
    Key(FRAME_MSG_KEY_UP, 137);
    EXPECT_FALSE(Labelled(40));
}

TEST_F(GmViewLandedViewsTest, AClickSelectsThroughTheViewsAndAsksForAViewFirst) {
    AvCallRecorder recorder;
    Click(40, 2);
    EXPECT_EQ(AvGetSelectedAgent(), 40u);
    // Every call of the interface that names the agent comes after a view check of it.
    bool checked = false;
    for (const AvRecordedCall& c : recorder.calls) {
        if (c.name == "AvAgentHasView" && !c.args.empty() && c.args[0] == 40) {
            checked = true;
        } else if (!c.args.empty() && c.args[0] == 40) {
            EXPECT_TRUE(checked) << c.name;
        }
    }
    EXPECT_TRUE(checked);
    // A gadget's core action is 5: a single world click runs it as a call.
    EXPECT_GE(recorder.Count("AvGetViewType"), 1u);

    // An agent without a view: one check, nothing else names it, the selection stays.
    recorder.Take();
    Click(99, 2);
    EXPECT_EQ(AvGetSelectedAgent(), 40u);
    for (const AvRecordedCall& c : recorder.calls)
        if (!c.args.empty() && c.args[0] == 99) {
            EXPECT_EQ(c.name, "AvAgentHasView");
        }
    EXPECT_GE(recorder.Count("AvAgentHasView"), 1u);
}

TEST_F(GmViewLandedViewsTest, AViewThatGoesDropsOutOfTheLabels) {
    Key(FRAME_MSG_KEY_DOWN, 137);
    ASSERT_TRUE(Labelled(41));
    InAgents([&] { placed->RemoveView(41); });
    EXPECT_EQ(AvGetView(41), nullptr);
    EXPECT_TRUE(Labelled(40));
    Key(FRAME_MSG_KEY_UP, 137);
    EXPECT_FALSE(Labelled(40));
}

}  // namespace
