// The character module's appearance and agent-view messages as any decoded record of their codes:
// the first byte picks the code, the rest fills the fields. Four character agents (three with a view)
// and a gadget exist; the views check the rules of their entries (a view that must exist, no agent
// 0 where it is refused), so a handler that lets outside input break one ends the run.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Net/Msg/MsgApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u32 kCodes[] = {54,  72,  92,  109, 110, 111, 135, 136, 137, 158, 160, 161, 162,
                          163, 164, 165, 167, 168, 170, 173, 174, 175, 191, 241, 242};

bool HasView(u32 agent) { return agent >= 1 && agent <= 3; }
void NeedView(u32 agent) { FuzzCheck(HasView(agent)); }
void NeedAgent(u32 agent) { FuzzCheck(agent != 0); }

CharServices Views() {
    CharServices s{};
    s.AvGetCharView = [](u32 a) { return HasView(a) ? 1u : 0u; };
    s.AvCharSetValue54 = [](u32 a, u32, u32) { NeedView(a); };
    s.AvCharSetEquipment = [](u32 a, u32 slot, u32) {
        NeedView(a);
        FuzzCheck(slot <= 8);
    };
    s.AvCharClearEquipment = [](u32 a, u32 slot) {
        NeedView(a);
        FuzzCheck(slot <= 8);
    };
    s.AvCharSetOwnerRef = [](u32 a, u32) { NeedView(a); };
    s.AvCharClearOwnerRef = [](u32 a) { NeedView(a); };
    s.AvCharSetValues167 = [](u32 a, u32, u32) { NeedAgent(a); };
    s.AvCharOnValue158 = [](u32 a, u32, u32, u32) { NeedAgent(a); };
    s.AvCharOnValue241 = [](u32 a, u32) { NeedAgent(a); };
    s.AvCharOnValue242 = [](u32 a, u32) { NeedAgent(a); };
    s.AvCharOnKind16 = [](u32 a, u32, u32, u32, u32) { NeedAgent(a); };
    s.AvCharOnKind33 = [](u32 a, u32, u32) { NeedAgent(a); };
    s.AvCharOnKind41 = [](u32 a, u32, u32) { NeedAgent(a); };
    s.AvCharOnKind43 = [](u32 a, u32, u32) { NeedAgent(a); };
    s.AvCharOnKind52 = [](u32 a, u32, u32, u32, u32, u32) { NeedAgent(a); };
    s.AvCharOnKind65 = [](u32 a, u32) { NeedAgent(a); };
    s.AvCharOnKind66 = [](u32 a, u32) { NeedAgent(a); };
    s.ModelPreload = [](const char16_t* name) { FuzzCheck(name && name[0]); };
    return s;
}

u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// An agent through the agent engine's own creation message.
void Create(const MsgRecvEntry* entry, u32 id, u32 typeData, u32 type, f32 x) {
    const f32 inf = __builtin_inff();
    const u32 w[] = {33,        id,        typeData,   type,      1,          Bits(x),   Bits(1000), 0,
                     Bits(1),   Bits(0),   0,          Bits(100), Bits(1),    Bits(10),  0,          Bits(0),
                     0,         0,         0,          0,         Bits(0),    Bits(0),   Bits(inf),  Bits(inf),
                     0,         0,         Bits(inf),  Bits(inf), 0};
    FuzzCheck(entry->handler(entry, nullptr, w) == 1);
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    AgPropRegister();
    AgMsgRegister();
    CharMsgRegister();
    CharCliRegisterSlot();
    static PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    // The set ends before the global one, which wants no other set current; its end frees the
    // character records of the live agents.
    std::atexit([] {
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    });
    static const CharServices views = Views();
    CharSetServices(&views);
    const f32 bounds[4] = {0, 0, 20000, 20000};
    AgSetWorldBounds(bounds);
    AgRegisterAgentType(2, [](u32, u32, u32, AgNotifyCallback* callback, void** record) {
        *callback = [](const AgNotification*) {};
        *record = nullptr;
    });
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    FuzzCheck(channel != nullptr);
    const MsgRecvEntry* create = MsgChannelGetRecvEntry(channel, 33);
    for (u32 id = 1; id <= 4; ++id) Create(create, id, 0x20000000 + id, 1, 1000.0f + 100.0f * f32(id));
    Create(create, 5, 0, 2, 2000.0f);
    AgAdvanceTime(0);
    MsgChannelRelease(channel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Setup();
    if (size < 1 || size > 4 * 23 + 1) return 0;
    u32 words[24] = {};
    words[0] = kCodes[data[0] % std::size(kCodes)];
    std::memcpy(words + 1, data + 1, size - 1);
    CharMsgOnLook(nullptr, nullptr, words);
    return 0;
}
