// The world an agent-view benchmark runs in: the agent messages registered, a current property set,
// a default map over a square of the given size and the agent views started; agents of type 1
// stand where AddAgent puts them. The destructor shuts the views down (destroying them) first.
#pragma once
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapVis.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Net/Msg/MsgApi.h"

namespace benchworld {

inline u32 Bits(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}
inline void NoNotice(const AgNotification*) {}
inline void Factory(u32, u32, u32, AgNotifyCallback* cb, void** record) {
    *cb = NoNotice;
    *record = nullptr;
}
// Hands a decoded agent record to its registered handler.
inline void Deliver(const std::vector<u32>& words) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    const MsgRecvEntry* e = MsgChannelGetRecvEntry(channel, words[0]);
    e->handler(e, nullptr, words.data());
    MsgChannelRelease(channel);
}

}  // namespace benchworld

struct BenchAgentWorld {
    PropSet* set;
    explicit BenchAgentWorld(float size) {
        AgPropRegister();
        AgMsgRegister();
        set = PropSetCreate(0);
        PropSetCurrent(set);
        AgRegisterAgentType(1, benchworld::Factory);
        const float bounds[4] = {0, 0, size, size};
        AgSetWorldBounds(bounds);
        MapTestInstallDefault(bounds);
        MapVisSetAll();
        AvStartup();
    }
    ~BenchAgentWorld() {
        AvShutdown();
        AgMsgUnregister();
        MapSetCurrent(nullptr);
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    }
    BenchAgentWorld(const BenchAgentWorld&) = delete;
    BenchAgentWorld& operator=(const BenchAgentWorld&) = delete;
    // A solid agent of type 1 standing at (x, y).
    static void AddAgent(u32 id, float x, float y) {
        using benchworld::Bits;
        const float inf = std::numeric_limits<float>::infinity();
        benchworld::Deliver(
            {33,        id, 0,         1,       AG_FLAG_SOLID, Bits(x),   Bits(y), 0, Bits(1),
             0,         0,  Bits(100), Bits(1), Bits(20),      0,         0,       0, 0,
             0,         0,  0,         0,       Bits(inf),     Bits(inf), 0,       0, Bits(inf),
             Bits(inf), 0});
    }
};
