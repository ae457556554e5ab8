// Skill-bar updates as combat sends them (charge gains, charge sets, recharges, ready and timed
// recharges, several a second per agent): 10,000 mixed updates over 64 bars through the module's
// sorted bars, beside the same lookups and slot scans through std::lower_bound over a std::vector.
// No frame system runs, so broadcasts cost nothing here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Text/ConstSkill.h"

namespace {

// Plays one pre-generated list of updates against two stores of 64 eight-slot bars. The module's
// benchmark sets up the properties, loads the bars and then calls one skill-bar function per
// update. The comparison finds a bar in an agent-sorted vector and edits the slot in place. Both
// take agents and skills from the same two formulas, so the updates name bars and slots that were
// loaded. Bars are loaded once per benchmark call, so charges and recharges carry over from one
// pass to the next.
constexpr u32 BARS = 64;
constexpr u32 UPDATES = 10000;

struct Update {
    u32 kind;  // 0 charge gain, 1 charge set, 2 recharge, 3 ready, 4 timed recharge
    u32 agent;
    u32 skill;
    u32 copy;
};

// Ids rise with the bar number, from 1000 for bar 0 to 1441 for bar 63. The reference vector is
// filled in bar order and so is sorted by agent without a sort.
u32 AgentOf(u32 bar) { return 1000 + 7 * bar; }
// The remainder plus 1 keeps ids between 1 and CONST_SKILL_COUNT - 1, so 0, which the reference
// treats as an empty slot, never appears.
u32 SkillOf(u32 bar, u32 slot) { return 1 + (bar * 8 + slot) % (CONST_SKILL_COUNT - 1); }

// Built on the first call from a fixed seed and then shared, so both benchmarks replay the same
// sequence.
const std::vector<Update>& Updates() {
    static const std::vector<Update> updates = [] {
        std::mt19937 random(12345);
        std::vector<Update> u(UPDATES);
        for (Update& x : u) {
            const u32 bar = random() % BARS, slot = random() % 8;
            // Copy 0 matches the zeroed copies given to the module and the reference slots,
            // without which the slot lookups would miss.
            x = {u32(random() % 5), AgentOf(bar), SkillOf(bar, slot), 0};
        }
        return u;
    }();
    return updates;
}

void BM_CharSkillbarMixedUpdates(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    for (u32 b = 0; b < BARS; ++b) {
        u32 skills[8], copies[8] = {};
        for (u32 s = 0; s < 8; ++s) skills[s] = SkillOf(b, s);
        CharCliSkillbarLoadAll(AgentOf(b), 8, skills, 8, copies, 1);
    }
    const std::vector<Update>& updates = Updates();
    for (auto _ : state) {
        for (const Update& u : updates) {
            switch (u.kind) {
                // A charge gain names only the agent; the skill drawn for the update goes unused.
                case 0: CharCliSkillbarAddCharge(u.agent, 1); break;
                case 1: CharCliSkillbarSetCharge(u.agent, u.skill, u.copy, 5); break;
                case 2: CharCliSkillbarRecharge(u.agent, u.skill, u.copy, 8); break;
                case 3: CharCliSkillbarReady(u.agent, u.skill, u.copy); break;
                default: CharCliSkillbarSetRecharge(u.agent, u.skill, u.copy, 8, 2.5f); break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * UPDATES);
    PropSetDestroy(set);
}
BENCHMARK(BM_CharSkillbarMixedUpdates)->Unit(benchmark::kMicrosecond);

// The comparison: the same records in a std::vector found with std::lower_bound.
struct RefBar {
    u32 agent;
    CharCliSkillSlot slots[8];
    std::vector<u32> queue;
};

RefBar* RefFind(std::vector<RefBar>& bars, u32 agent) {
    // lower_bound gives the first bar whose agent is not below the one sought, so the result must
    // still be compared: 1003 lands on 1007 and yields null.
    auto it = std::lower_bound(bars.begin(), bars.end(), agent, [](const RefBar& b, u32 a) { return b.agent < a; });
    return it != bars.end() && it->agent == agent ? &*it : nullptr;
}

CharCliSkillSlot* RefSlot(RefBar* bar, u32 skill, u32 copy) {
    for (CharCliSkillSlot& s : bar->slots)
        if (s.skillId == skill && s.copyIndex == copy) return &s;
    return nullptr;
}

void BM_CharSkillbarMixedUpdatesStdLowerBound(benchmark::State& state) {
    std::vector<RefBar> bars(BARS);
    for (u32 b = 0; b < BARS; ++b) {
        bars[b].agent = AgentOf(b);
        for (u32 s = 0; s < 8; ++s) bars[b].slots[s] = CharCliSkillSlot{0, 0, 0, SkillOf(b, s), 0};
    }
    const std::vector<Update>& updates = Updates();
    for (auto _ : state) {
        for (const Update& u : updates) {
            RefBar* bar = RefFind(bars, u.agent);
            if (!bar) continue;
            if (u.kind == 0) {
                bool any = false;
                for (CharCliSkillSlot& s : bar->slots) {
                    const ConstSkill* k = s.skillId ? ConstSkillFind(s.skillId) : nullptr;
                    // Empty slots, unknown skills, skills without a charge cost and recharging
                    // slots gain nothing. A recharge here ends only by a ready update, not by time
                    // passing.
                    if (!k || !k->chargeCost || s.rechargeEnd) continue;
                    any = true;
                    // The cost caps the charge: with a cost of 4, a slot that was set to 5 becomes
                    // min(4, 6) = 4.
                    s.charge = std::min<u32>(k->chargeCost, s.charge + 1);
                }
                if (any) {
                    // The entry is removed at once, so the queue is empty between updates but
                    // keeps its capacity.
                    bar->queue.push_back(u.agent);
                    bar->queue.erase(bar->queue.begin());
                    for (CharCliSkillSlot& s : bar->slots) s.shownCharge = s.charge;
                }
                continue;
            }
            CharCliSkillSlot* s = RefSlot(bar, u.skill, u.copy);
            if (!s) continue;
            const u32 now = TimeGetMs();
            switch (u.kind) {
                case 1: s->charge = s->shownCharge = 5; break;
                case 2: s->charge = s->shownCharge = 0, s->rechargeEnd = now + 8000; break;
                case 3: s->rechargeEnd = 0; break;
                default: s->rechargeEnd = now + 2500; break;
            }
        }
        benchmark::DoNotOptimize(bars.data());
    }
    state.SetItemsProcessed(state.iterations() * UPDATES);
}
BENCHMARK(BM_CharSkillbarMixedUpdatesStdLowerBound)->Unit(benchmark::kMicrosecond);

}  // namespace
