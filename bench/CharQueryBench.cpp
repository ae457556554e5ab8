// What windows ask every frame: labels over every agent read its name and relation, the target frame
// and the mouse-over test the target rules, the status frames the sheet and level. 10,000 mixed
// queries over a map of 200 character agents (the party's players, NPCs of the own side, foes and
// animals, some named by the server), beside 10,000 std::unordered_map lookups of the same agents.
// Goal: under 1 ms for the 10,000 queries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Net/Msg/MsgApi.h"

namespace {

constexpr u32 AGENTS = 200, PLAYERS = 8, NPC_KINDS = 24, QUERIES = 10000;
constexpr u32 FIRST_AGENT = 100, OWN_GROUP = 7, FOE_GROUP = 9, ANIMALS = 0x616E696D;

u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

void Handle(const std::vector<u32>& words) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    const MsgRecvEntry* e = MsgChannelGetRecvEntry(channel, words[0]);
    e->handler(e, nullptr, words.data());
    MsgChannelRelease(channel);
}

// Agent i: the first PLAYERS are players 1.., the rest NPCs of the own side, foes or animals.
void MakeAgent(u32 i, std::mt19937& random) {
    const u32 id = FIRST_AGENT + i;
    u32 ref, group = OWN_GROUP;
    if (i < PLAYERS) {
        ref = 0x30000000 + i + 1;
    } else {
        ref = 0x20000000 + u32(random() % NPC_KINDS);
        const u32 side = random() % 3;
        group = side == 0 ? OWN_GROUP : side == 1 ? FOE_GROUP : ANIMALS;
    }
    const f32 x = 1000 + f32(random() % 5000), y = 1000 + f32(random() % 5000);
    const f32 inf = std::numeric_limits<f32>::infinity();
    Handle({33, id, ref, 1, AG_FLAG_SOLID, Bits(x), Bits(y), 0, Bits(1), 0, 0, Bits(100), Bits(1), Bits(20), group,
            0, 0, 0, 0, 0, 0, 0, Bits(inf), Bits(inf), 0, 0, Bits(inf), Bits(inf), 0});
}

struct Query {
    u32 kind;  // 0 name, 1 relation, 2 target rule, 3 sheet, 4 level
    u32 agent;
    u32 targetType;
};

const std::vector<Query>& Queries() {
    static const std::vector<Query> queries = [] {
        // The target types that the skill table holds.
        static constexpr u32 kTypes[] = {0, 1, 3, 4, 5, 6, 11, 14, 15, 16};
        std::mt19937 random(777);
        std::vector<Query> q(QUERIES);
        for (Query& x : q)
            x = {u32(random() % 5), FIRST_AGENT + u32(random() % AGENTS), kTypes[random() % std::size(kTypes)]};
        return q;
    }();
    return queries;
}

void BM_CharQueryMixed(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    AgMsgRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    CharServices services{};
    services.MsCliGetPlayerNumber = [] { return 1u; };
    CharSetServices(&services);
    const f32 bounds[4] = {0, 0, 20000, 20000};
    AgSetWorldBounds(bounds);
    CharCliContext* c = CharCliGetContext();
    c->m_controlledGroup = OWN_GROUP;
    std::mt19937 random(99);
    for (u32 k = 0; k < NPC_KINDS; ++k) {
        CharCliNpc& npc = c->m_npcs.Add();
        const u32 flags[] = {0, 0x100, 0x200, 0x10, 0x4000, 0x8};
        npc.sheet.words[CHAR_SHEET_FLAGS] = flags[k % std::size(flags)];
        npc.sheet.words[7] = 1 + k;
        npc.name.Set(u"\x0108\x0101");
    }
    for (u32 p = 1; p <= PLAYERS; ++p) {
        CharCliPlayer& player = CharPlayerGrow(c, p);
        player.agentId = FIRST_AGENT + p - 1;
        player.displayName.Set(u"\x0109\x0101");
        player.sheet.words[CHAR_SHEET_FLAGS] = 0x8;
    }
    for (u32 i = 0; i < AGENTS; ++i) MakeAgent(i, random);
    AgAdvanceTime(0);
    for (u32 i = 0; i < AGENTS; i += 5) CharLookGrow(c, FIRST_AGENT + i).customName.Set(u"\x010A\x0101");
    for (u32 i = 3; i < AGENTS; i += 11)
        if (CharCliAgentRecord* r = CharCliRecordOf(FIRST_AGENT + i)) r->poolFlags = CHAR_POOL_DEAD;

    const std::vector<Query>& queries = Queries();
    for (auto _ : state) {
        for (const Query& q : queries) {
            switch (q.kind) {
                case 0: benchmark::DoNotOptimize(CharCliGetAgentName(q.agent)); break;
                case 1: benchmark::DoNotOptimize(CharCliGetAgentRelation(q.agent)); break;
                case 2: benchmark::DoNotOptimize(CharCliIsValidTarget(q.targetType, q.agent)); break;
                case 3: benchmark::DoNotOptimize(CharCliGetAgentSheet(q.agent)); break;
                default: benchmark::DoNotOptimize(CharCliGetAgentLevel(q.agent)); break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * QUERIES);
    u32 related = 0, targets = 0;
    for (const Query& q : queries) {
        related += CharCliGetAgentRelation(q.agent) != 0;
        targets += CharCliIsValidTarget(q.targetType, q.agent);
    }
    // Every agent answers a relation; a share of the queries finds a valid target.
    state.counters["related"] = related;
    state.counters["valid targets"] = targets;
    AgRemoveAllAgents(1);
    CharSetServices(nullptr);
    PropSetDestroy(set);
    AgMsgUnregister();
}
BENCHMARK(BM_CharQueryMixed)->Unit(benchmark::kMicrosecond);

// The comparison: one std::unordered_map lookup per query.
void BM_CharQueryStdUnorderedMap(benchmark::State& state) {
    std::unordered_map<u32, CharCliSheet> sheets;
    for (u32 i = 0; i < AGENTS; ++i) sheets[FIRST_AGENT + i] = CharCliSheet{{i, 0, 0, 0, 0, 0, 0, i % 20}};
    const std::vector<Query>& queries = Queries();
    for (auto _ : state) {
        for (const Query& q : queries) {
            const auto it = sheets.find(q.agent);
            benchmark::DoNotOptimize(it != sheets.end() ? &it->second : nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_CharQueryStdUnorderedMap)->Unit(benchmark::kMicrosecond);

}  // namespace
