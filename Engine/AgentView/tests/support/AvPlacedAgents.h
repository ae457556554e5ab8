// Agents with live views where a test puts them, for the tests of the modules that ask the views
// where an agent stands: the agent state gets the agent (type 1, no record) and the manager a plain
// view at the point with the height. While it lives the views are started and the agent messages
// registered; a current property set is made when there is none.
#pragma once
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Net/Msg/MsgApi.h"

class AvPlacedAgents {
public:
    AvPlacedAgents() {
        AgPropRegister();
        if (!PropGetCurrent()) {
            m_set = PropSetCreate(0);
            PropSetCurrent(m_set);
        }
        AgMsgRegister();
        AgRegisterAgentType(AGENT_TYPE, Factory);
        const float bounds[4] = {0, 0, WORLD, WORLD};
        AgSetWorldBounds(bounds);
        AvStartup();
    }
    ~AvPlacedAgents() {
        AvShutdown();
        AgMsgUnregister();
        if (m_set) {
            PropSetCurrent(nullptr);
            PropSetDestroy(m_set);
        }
    }
    AvPlacedAgents(const AvPlacedAgents&) = delete;
    AvPlacedAgents& operator=(const AvPlacedAgents&) = delete;

    // The agent's view stands at (x, y, z) with the height; a view it had goes first.
    CAgentView* Place(u32 agentId, float x, float y, float z, float height) {
        if (!AgIsAgentPresent(agentId)) Create(agentId, x, y);
        if (CAgentView* old = AvGetView(agentId)) AvManagerDestroyView(old);
        auto* view = new CAgentView(agentId, AV_VIEW_GADGET);
        view->SetPositionForTest(x, y, z);
        view->SetBoundsForTest(RADIUS, height);
        AvManagerAddView(view);
        return view;
    }
    // The agent stays; its view goes.
    void RemoveView(u32 agentId) {
        if (CAgentView* view = AvGetView(agentId)) AvManagerDestroyView(view);
    }

private:
    static constexpr u32 AGENT_TYPE = 1;
    static constexpr float WORLD = 20000.0f;
    static constexpr float RADIUS = 10.0f;
    static void NoNotice(const AgNotification*) {}
    static void Factory(u32, u32, u32, AgNotifyCallback* cb, void** record) {
        *cb = NoNotice;
        *record = nullptr;
    }
    static u32 Bits(float v) {
        u32 b;
        std::memcpy(&b, &v, 4);
        return b;
    }
    // The agent's creation record, as the server sends it: a solid agent standing still.
    static void Create(u32 id, float x, float y) {
        const float inf = std::numeric_limits<float>::infinity();
        const std::vector<u32> words = {
            33,        id, 0,         AGENT_TYPE, AG_FLAG_SOLID, Bits(x),   Bits(y), 0, Bits(1),
            0,         0,  Bits(100), Bits(1),    Bits(RADIUS),  0,         0,       0, 0,
            0,         0,  0,         0,          Bits(inf),     Bits(inf), 0,       0, Bits(inf),
            Bits(inf), 0};
        MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
        const MsgRecvEntry* e = MsgChannelGetRecvEntry(channel, words[0]);
        e->handler(e, nullptr, words.data());
        MsgChannelRelease(channel);
    }
    PropSet* m_set = nullptr;
};
