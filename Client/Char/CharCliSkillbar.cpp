// Skill bars, the player character's known skills and the skill uses still waiting for an answer.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

namespace {

const CharServices& Svc() { return *CharGetServices(); }

bool InCombat() { return CharInstanceType() == 1; }

// Null when the agent has no bar. The pointer leads into m_skillbars, so do not hold it across a
// load or a removal.
CharCliSkillbar* Bar(u32 agent) { return CharFind(CharCliGetContext()->m_skillbars, agent); }

// The first slot that holds the key, or null; `outIndex` gets its slot number.
CharCliSkillSlot* ByKey(CharCliSkillbar* bar, u32 skill, u32 copy, u32* outIndex = nullptr) {
    for (u32 i = 0; i < CHAR_SKILLBAR_SLOTS; ++i) {
        CharCliSkillSlot& s = bar->slots[i];
        if (s.skillId == skill && s.copyIndex == copy) {
            if (outIndex) *outIndex = i;
            return &s;
        }
    }
    return nullptr;
}

void Broadcast1(u32 code, u32 a) {
    const u32 m[1] = {a};
    CharBroadcast(code, uptr(m));
}
void Broadcast2(u32 code, u32 a, u32 b) {
    const u32 m[2] = {a, b};
    CharBroadcast(code, uptr(m));
}
void Broadcast3(u32 code, u32 a, u32 b, u32 c) {
    const u32 m[3] = {a, b, c};
    CharBroadcast(code, uptr(m));
}
void Broadcast4(u32 code, u32 a, u32 b, u32 c, u32 d) {
    const u32 m[4] = {a, b, c, d};
    CharBroadcast(code, uptr(m));
}

struct RechargeMsg {
    u32 agent, skill, copy;
    f32 full, remaining;
};
void BroadcastRecharge(u32 agent, u32 skill, u32 copy, f32 full, f32 remaining) {
    const RechargeMsg m{agent, skill, copy, full, remaining};
    CharBroadcast(UI_MSG_SKILL_RECHARGE, uptr(&m));
}

struct ChargeGainedMsg {
    u32 agent;
    f32 amount;
};

// A computed end is never "ready" nor "disabled".
u32 Nudge(u32 end) {
    while (end == 0 || end == CHAR_RECHARGE_DISABLED) ++end;
    return end;
}

u32 MaxCharge(u32 skill) {
    const ConstSkill* s = ConstSkillFind(skill);
    return s ? s->chargeCost : 0;
}

void PreloadEffects(u32 skill) {
    if (!Svc().ModelPreload || !skill) return;
    const ConstSkill* s = ConstSkillFind(skill);
    if (!s) return;
    for (u32 effect : s->effects) {
        if (effect == CONST_EFFECT_NONE) continue;
        const ConstEffect* e = ConstEffectFind(effect);
        if (!e || !e->modelFileId) continue;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(e->modelFileId, name);
        Svc().ModelPreload(name);
    }
}

// Skill 5, copy 2 gives 5 * 65536 + 2 = 327682. Two pairs cannot share a key while both numbers
// stay below 65536.
u32 PendingKey(u32 skill, u32 copy) { return skill * 65536u + copy; }

// Repeated uses of one skill copy share an entry and only raise its count. The message goes out
// for the first use alone, matching CharCliSkillbarAnswerPending, which reports only when the last
// one is answered.
void AddPending(CharCliSkillbar* bar, u32 skill, u32 copy) {
    const u32 key = PendingKey(skill, copy);
    const u32 at = CharLowerBound(bar->pendingUses, key);
    if (at < bar->pendingUses.Count() && bar->pendingUses[at].key == key) {
        ++bar->pendingUses[at].count;
        return;
    }
    bar->pendingUses.Insert(at, CharCliPendingUse{key, 1});
    Broadcast4(UI_MSG_SKILL_PENDING_CHANGED, bar->agentId, skill, copy, 1);
}

// One display step per queued agent. The reset may have emptied the queue while steps still wait
// in the views' queue: such a step has nothing to show.
void ChargeDisplayStep(void*) {
    CharCliContext* c = CharCliGetContext();
    if (c->m_adrenalineQueue.IsEmpty()) return;
    const u32 agent = c->m_adrenalineQueue[0];
    c->m_adrenalineQueue.RemoveAt(0);
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    // CharCliGetSkillbarCharge reads shownCharge, so a gain stored earlier in charge becomes
    // visible only here. If one agent has two gains queued, the first step already shows both.
    for (CharCliSkillSlot& s : bar->slots) s.shownCharge = s.charge;
    Broadcast1(UI_MSG_SKILLBAR_CHARGES_CHANGED, agent);
}

void ZeroCharges(CharCliSkillSlot& s) { s.charge = s.shownCharge = 0; }

// Gives 0 only for a slot marked ready. Once the end time has passed, the result stays 1 until an
// update sets rechargeEnd to 0: with end 1000 and now 1500 the difference is -500, so 1 is
// returned.
u32 RechargeLeft(const CharCliSkillSlot& s) {
    if (s.rechargeEnd == 0) return 0;
    if (s.rechargeEnd == CHAR_RECHARGE_DISABLED) return 2147483647;
    // The unsigned subtraction read as signed stays right when the tick counter wraps between the
    // two times.
    const i32 left = i32(s.rechargeEnd - TimeGetMs());
    return left > 0 ? u32(left) : 1;
}

CharCliSkillCopies* Copies(u32 skill) { return CharFind(CharCliGetContext()->m_skillCopies, skill); }

// Inserting at the lower bound keeps the list sorted by skill id, which the searches here and in
// RemoveCopies depend on. A known skill without an entry counts as one copy.
void SetCopies(u32 skill, u32 count) {
    Array<CharCliSkillCopies>& list = CharCliGetContext()->m_skillCopies;
    const u32 at = CharLowerBound(list, skill);
    if (at < list.Count() && list[at].skillId == skill)
        list[at].count = count;
    else
        list.Insert(at, CharCliSkillCopies{skill, count});
}

void RemoveCopies(u32 skill) {
    Array<CharCliSkillCopies>& list = CharCliGetContext()->m_skillCopies;
    const u32 at = CharLowerBound(list, skill);
    if (at < list.Count() && list[at].skillId == skill) list.RemoveAt(at);
}

void SetKnown(u32 skill, bool on) {
    BitArray& bits = CharCliGetContext()->m_knownSkills;
    BitArraySetBit(&bits, skill, on);
    if (!on) BitArrayTrim(&bits);
}

void ReplaceWords(BitArray* bits, u32 count, const u32* words) {
    bits->Clear();
    bits->Append(words, count);
    BitArrayTrim(bits);
}

// Shared entry check of the slot queries: a bad slot asserts, as does agent 0 unless agent-zero
// bars are allowed, while an agent without a bar gives null, which the callers turn into zeros.
CharCliSkillbar* QueryBar(u32 agent, u32 slot) {
    ASSERT(slot < CHAR_SKILLBAR_SLOTS);
    ASSERT(agent != 0 || CharCliAllowsAgentZeroSkillbar());
    return Bar(agent);
}

bool MayEditBar() { return !InCombat() || CharCliAllowsAgentZeroSkillbar(); }

}  // namespace

// ---- Updates from server messages -------------------------------------------------------------------

bool CharCliSkillbarSetFlag(u32 agent, u32 slot, u32 on) {
    if (slot >= CHAR_SKILLBAR_SLOTS) return false;
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return true;
    if (on)
        bar->slotFlags |= 1u << slot;
    else
        bar->slotFlags &= ~(1u << slot);
    Broadcast3(UI_MSG_SKILLBAR_SLOT_FLAG, agent, slot, on ? 1 : 0);
    return true;
}

void CharCliSkillbarSetFlags(u32 agent, u32 mask) {
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    // Only slots whose bit flips are announced: going from 0b0101 to 0b0110 gives 0b0011, so slot
    // 0 is reported as off and slot 1 as on.
    const u32 changed = (bar->slotFlags ^ mask) & 0xFF;
    bar->slotFlags = mask;
    for (u32 i = 0; i < CHAR_SKILLBAR_SLOTS; ++i)
        if (changed & (1u << i)) Broadcast3(UI_MSG_SKILLBAR_SLOT_FLAG, agent, i, (mask >> i) & 1);
}

void CharCliSkillbarStartSlot(u32 agent, u32 skill, u32 copy) {
    CharCliSkillbar* bar = Bar(agent);
    u32 index = 0;
    // index means something only after ByKey succeeds, so that test must come before the
    // comparison.
    if (!bar || !ByKey(bar, skill, copy, &index) || index == bar->activeSlot) return;
    const u32 previous = bar->activeSlot;
    bar->activeSlot = index;
    if (previous != CHAR_SLOT_NONE) {
        const CharCliSkillSlot& p = bar->slots[previous];
        Broadcast4(UI_MSG_SKILLBAR_ACTIVE_SLOT, agent, p.skillId, p.copyIndex, 0);
    }
    Broadcast4(UI_MSG_SKILLBAR_ACTIVE_SLOT, agent, skill, copy, 1);
}

void CharCliSkillbarEndSlot(u32 agent) {
    CharCliSkillbar* bar = Bar(agent);
    if (!bar || bar->activeSlot == CHAR_SLOT_NONE) return;
    const CharCliSkillSlot& s = bar->slots[bar->activeSlot];
    Broadcast4(UI_MSG_SKILLBAR_ACTIVE_SLOT, agent, s.skillId, s.copyIndex, 0);
    bar->activeSlot = CHAR_SLOT_NONE;
}

// Raises charge now and leaves shownCharge to ChargeDisplayStep. A slot qualifies only if its
// skill has a charge cost and rechargeEnd is 0, so one whose time has run out but is not yet
// marked ready gains nothing.
void CharCliSkillbarAddCharge(u32 agent, u32 points) {
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    bool qualified = false;
    for (CharCliSkillSlot& s : bar->slots) {
        const u32 maximum = s.skillId ? MaxCharge(s.skillId) : 0;
        if (!maximum || s.rechargeEnd != 0) continue;
        qualified = true;
        // Summed in 64 bits so that a large points value cannot wrap below the maximum. Charge 90
        // plus 25 with a cost of 100 gives 100.
        s.charge = u32(std::min<u64>(maximum, u64(s.charge) + points));
    }
    if (!qualified) return;
    const ChargeGainedMsg m{agent, 25.0f};
    CharBroadcast(UI_MSG_SKILLBAR_CHARGE_GAINED, uptr(&m));
    // Must precede the step, which serves the front of the queue; each push here is paired with
    // one step. Without a view queue the step runs at once.
    CharCliGetContext()->m_adrenalineQueue.Push(agent);
    if (Svc().AvQueueCallback)
        Svc().AvQueueCallback(&ChargeDisplayStep, nullptr);
    else
        ChargeDisplayStep(nullptr);
}

void CharCliSkillbarClearCharges(u32 agent) {
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    for (CharCliSkillSlot& s : bar->slots) ZeroCharges(s);
    Broadcast1(UI_MSG_SKILLBAR_CHARGES_CHANGED, agent);
}

bool CharCliSkillbarSetCharge(u32 agent, u32 skill, u32 copy, u32 value) {
    if (!skill) return false;
    CharCliSkillbar* bar = Bar(agent);
    CharCliSkillSlot* s = bar ? ByKey(bar, skill, copy) : nullptr;
    if (!s) return true;
    s->charge = s->shownCharge = value;
    Broadcast1(UI_MSG_SKILLBAR_CHARGES_CHANGED, agent);
    return true;
}

bool CharCliSkillbarSpendCharge(u32 agent, u32 skill, u32 copy) {
    if (!skill) return false;
    CharCliSkillbar* bar = Bar(agent);
    CharCliSkillSlot* named = bar ? ByKey(bar, skill, copy) : nullptr;
    if (!named) return true;
    for (CharCliSkillSlot& s : bar->slots) {
        if (!s.skillId) continue;
        if (&s == named) {
            ZeroCharges(s);
        } else {
            // 25 or less becomes 0 and 30 becomes 5; testing first keeps the unsigned subtraction
            // from wrapping. The two values are lowered separately because they can differ while a
            // gain waits for its display step.
            s.charge = s.charge < 26 ? 0 : s.charge - 25;
            s.shownCharge = s.shownCharge < 26 ? 0 : s.shownCharge - 25;
        }
    }
    Broadcast1(UI_MSG_SKILLBAR_CHARGES_CHANGED, agent);
    return true;
}

bool CharCliSkillbarPlace(u32 agent, u32 slot, u32 skill, u32 copy) {
    if (slot >= CHAR_SKILLBAR_SLOTS) return false;
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return true;
    // The new skill starts with no charge and no recharge, even if the same skill sat here before;
    // slotFlags and activeSlot are left alone.
    bar->slots[slot] = CharCliSkillSlot{0, 0, 0, skill, copy};
    if (InCombat()) PreloadEffects(skill);
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, agent);
    return true;
}

// With create set, a missing bar is added and the slots start fresh. Without it, a missing bar is
// ignored, and a skill copy that was already on the bar keeps its charge and recharge. An existing
// bar's pendingUses are left alone either way.
void CharCliSkillbarLoadAll(u32 agent, u32 count, const u32* skills, u32 copyCount, const u32* copies, u32 create) {
    CharCliContext* c = CharCliGetContext();
    u32 at = CharLowerBound(c->m_skillbars, agent);
    if (at >= c->m_skillbars.Count() || c->m_skillbars[at].agentId != agent) {
        if (!create) return;
        CharCliSkillbar fresh;
        fresh.agentId = agent;
        c->m_skillbars.Insert(at, std::move(fresh));
    }
    CharCliSkillbar& bar = c->m_skillbars[at];
    CharCliSkillSlot old[CHAR_SKILLBAR_SLOTS];
    std::copy(std::begin(bar.slots), std::end(bar.slots), old);
    const auto order = [](const CharCliSkillSlot& a, const CharCliSkillSlot& b) {
        return a.skillId != b.skillId ? a.skillId < b.skillId : a.copyIndex < b.copyIndex;
    };
    // std::lower_bound below needs this order; with create set the old slots are not searched.
    if (!create) std::sort(std::begin(old), std::end(old), order);
    bar.activeSlot = CHAR_SLOT_NONE;
    bar.slotFlags = 0;
    for (CharCliSkillSlot& s : bar.slots) s = CharCliSkillSlot{};
    const bool combat = InCombat();
    for (u32 i = 0; i < std::min<u32>(count, CHAR_SKILLBAR_SLOTS); ++i) {
        const CharCliSkillSlot wanted{0, 0, 0, skills[i], i < copyCount ? copies[i] : 0};
        bar.slots[i] = wanted;
        if (!create) {
            // If slot 0 held a skill halfway through its recharge and the new list puts the same
            // skill and copy in slot 3, slot 3 takes over that rechargeEnd.
            const CharCliSkillSlot* kept = std::lower_bound(std::begin(old), std::end(old), wanted, order);
            if (kept != std::end(old) && kept->skillId == wanted.skillId && kept->copyIndex == wanted.copyIndex)
                bar.slots[i] = *kept;
        }
        if (combat) PreloadEffects(wanted.skillId);
    }
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, agent);
}

void CharCliSkillbarAnswerPending(u32 agent, u32 skill, u32 copy) {
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    const u32 key = PendingKey(skill, copy);
    const u32 at = CharLowerBound(bar->pendingUses, key);
    if (at >= bar->pendingUses.Count() || bar->pendingUses[at].key != key) {
        LogPrintA(2, "Pending skill %u copy %d not found", skill, copy);
        return;
    }
    CharCliPendingUse& use = bar->pendingUses[at];
    ASSERT(use.count != 0);
    // Two uses of the same copy need two answers. At the last one the entry has to go, because
    // CharCliIsSkillbarSlotPending tests for its presence and not its count.
    if (--use.count) return;
    bar->pendingUses.RemoveAt(at);
    Broadcast4(UI_MSG_SKILL_PENDING_CHANGED, agent, skill, copy, 0);
}

void CharCliSkillbarAddPending(u32 agent, u32 skill, u32 copy) {
    // CharCliUseSkill already records uses as it sends them; counting the controlled agent's again
    // here would leave an entry that one answer does not clear.
    if (agent == CharCliGetControlledAgentId()) return;
    if (CharCliSkillbar* bar = Bar(agent)) AddPending(bar, skill, copy);
}

void CharCliSkillbarRecharge(u32 agent, u32 skill, u32 copy, u32 seconds) {
    CharCliSkillbar* bar = Bar(agent);
    CharCliSkillSlot* s = bar ? ByKey(bar, skill, copy) : nullptr;
    if (!s) return;
    const u32 shown = s->shownCharge;
    ZeroCharges(*s);
    // The controlled agent's id, whichever bar the message names.
    if (shown) Broadcast1(UI_MSG_SKILLBAR_CHARGES_CHANGED, CharCliGetControlledAgentId());
    s->rechargeEnd = seconds ? Nudge(TimeGetMs() + seconds * 1000u) : 0;
    BroadcastRecharge(agent, skill, copy, f32(seconds), f32(seconds));
}

void CharCliSkillbarReady(u32 agent, u32 skill, u32 copy) {
    CharCliSkillbar* bar = Bar(agent);
    // Ends the state in which RechargeLeft keeps answering 1 after the time has run out. No
    // message is sent from here.
    if (CharCliSkillSlot* s = bar ? ByKey(bar, skill, copy) : nullptr) s->rechargeEnd = 0;
}

void CharCliSkillbarDisable(u32 agent, u32 skill, u32 copy) {
    CharCliSkillbar* bar = Bar(agent);
    CharCliSkillSlot* s = bar ? ByKey(bar, skill, copy) : nullptr;
    if (!s) return;
    const u32 shown = s->shownCharge;
    ZeroCharges(*s);
    if (shown) Broadcast1(UI_MSG_SKILLBAR_CHARGES_CHANGED, agent);
    // This mark is not a time: RechargeLeft answers 2147483647 for it, however long one waits,
    // until a later update overwrites rechargeEnd.
    s->rechargeEnd = CHAR_RECHARGE_DISABLED;
    BroadcastRecharge(agent, skill, copy, CHAR_INF, CHAR_INF);
}

// Unlike CharCliSkillbarRecharge, this keeps the charges and lets the time left differ from the
// full length, which is only passed on in the message.
void CharCliSkillbarSetRecharge(u32 agent, u32 skill, u32 copy, u32 fullSeconds, f32 remainingSeconds) {
    CharCliSkillbar* bar = Bar(agent);
    CharCliSkillSlot* s = bar ? ByKey(bar, skill, copy) : nullptr;
    if (!s) return;
    // Kept inside the rounding's domain; NaN counts as no time left.
    f32 remaining = remainingSeconds > 0.0f ? std::min(remainingSeconds, CHAR_RECHARGE_MAX_SECONDS) : 0.0f;
    const f32 ms = std::min(remaining * 1000.0f, 4194303.0f);
    // Decided on the seconds and not on the rounded milliseconds, so even a tiny positive
    // remainder marks the slot as recharging. 2.5 seconds adds 2500 ms.
    s->rechargeEnd = remaining != 0.0f ? Nudge(TimeGetMs() + MathRoundUnsigned(ms)) : 0;
    BroadcastRecharge(agent, skill, copy, f32(fullSeconds), remaining);
}

// Takes the pending uses along with the bar. The agent may still be in m_adrenalineQueue, which
// ChargeDisplayStep copes with by finding no bar.
void CharCliSkillbarRemove(u32 agent) {
    Array<CharCliSkillbar>& bars = CharCliGetContext()->m_skillbars;
    const u32 at = CharLowerBound(bars, agent);
    if (at < bars.Count() && bars[at].agentId == agent) bars.RemoveAt(at);
}

void CharCliSkillSetReplace(u32 wordCount, const u32* words) {
    ReplaceWords(&CharCliGetContext()->m_skillSet, wordCount, words);
}

void CharCliKnownSkillsReplace(u32 wordCount, const u32* words) {
    ReplaceWords(&CharCliGetContext()->m_knownSkills, wordCount, words);
    CharBroadcast(UI_MSG_KNOWN_SKILLS_REPLACED, 0);
}

// copies is the new total, not an increase: 3 stores a count of 3 and announces index 2, the
// highest one.
bool CharCliSkillAddCopies(u32 skill, u32 copies) {
    if (copies == 0 || copies > CHAR_SKILL_COPIES_LIMIT) return false;
    SetKnown(skill, true);
    SetCopies(skill, copies);
    Broadcast3(UI_MSG_SKILL_COPY_ADDED, skill, copies - 1, 0xFFFFFFFF);
    return true;
}

// 0 forgets the skill, 1 leaves it known without an entry, and 2 or more stores the count. No
// message is sent.
bool CharCliSkillSetCopies(u32 skill, u32 count) {
    if (count > CHAR_SKILL_COPIES_LIMIT) return false;
    SetKnown(skill, count != 0);
    if (count >= 2)
        SetCopies(skill, count);
    else
        RemoveCopies(skill);
    return true;
}

void CharCliSkillForget(u32 skill) {
    SetKnown(skill, false);
    const CharCliSkillCopies* entry = Copies(skill);
    const u32 count = entry ? entry->count : 1;
    RemoveCopies(skill);
    // Highest index first, so a count of 3 announces 2, 1, 0 and each removal leaves the lower
    // indexes valid.
    for (u32 i = count; i-- > 0;) Broadcast2(UI_MSG_SKILL_COPY_REMOVED, skill, i);
}

// Turns one copy of oldSkill into the first copy of newSkill. Refused when the two are equal, when
// newSkill already has a copy count entry, or when the index lies outside the old copies.
bool CharCliSkillReplaceCopy(u32 newSkill, u32 oldSkill, u32 copy) {
    const CharCliSkillCopies* oldEntry = Copies(oldSkill);
    const u32 oldCount = oldEntry ? oldEntry->count : 1;
    if (newSkill == oldSkill || Copies(newSkill) || copy >= oldCount) return false;
    SetKnown(newSkill, true);
    Broadcast3(UI_MSG_SKILL_COPY_ADDED, newSkill, 0, 0xFFFFFFFF);
    if (oldCount >= 2 && oldEntry) {
        Copies(oldSkill)->count = oldCount - 1;
    } else {
        RemoveCopies(oldSkill);
        SetKnown(oldSkill, false);
    }
    Broadcast2(UI_MSG_SKILL_COPY_REMOVED, oldSkill, copy);
    const u32 controlled = CharCliGetControlledAgentId();
    if (CharCliSkillbar* bar = Bar(controlled)) {
        for (CharCliSkillSlot& s : bar->slots) {
            // Copies above the replaced one move down to close the gap: after copy 1 of 0, 1, 2 is
            // replaced, a slot with copy 2 names copy 1. The replaced slot starts over without
            // charge or recharge.
            if (s.skillId != oldSkill) continue;
            if (s.copyIndex == copy)
                s = CharCliSkillSlot{0, 0, 0, newSkill, 0};
            else if (s.copyIndex > copy)
                --s.copyIndex;
        }
    }
    if (InCombat()) PreloadEffects(newSkill);
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, controlled);
    CharBroadcast(UI_MSG_SKILL_LEARNED, newSkill);
    return true;
}

// The preferences are written before the two messages go out, so a handler that reads them finds
// the new values.
void CharCliSkillPrefsSet(u32 agent, u32 value) {
    PrSetNumber(34, value);
    PrSetNumber(35, 20);
    for (u32 flag = 73; flag <= 77; ++flag) PrSetFlag(flag, 1);
    CharBroadcast(UI_MSG_SKILL_PREFS_SET, value);
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, agent);
}

// ---- Requests -----------------------------------------------------------------------------------------

void CharCliSkillbarSetSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    ASSERT(slot < CHAR_SKILLBAR_SLOTS);
    CharCliSkillbar* bar = Bar(agent);
    if (!bar || !MayEditBar()) return;
    // The bar is changed right after the request is sent, without waiting for an answer.
    CharMsgSend95(agent, slot, skill, copy);
    bar->slots[slot] = CharCliSkillSlot{0, 0, 0, skill, copy};
    bar->slotFlags &= ~(1u << slot);
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, agent);
}

void CharCliSkillbarLoad(u32 agent, u32 count, const u32* skills) {
    ASSERT(count == 0 || skills);
    CharCliSkillbar* bar = Bar(agent);
    if (!bar || !MayEditBar()) return;
    CharMsgSend96(agent, count, skills);
    for (u32 i = 0; i < CHAR_SKILLBAR_SLOTS; ++i) {
        bar->slots[i] = CharCliSkillSlot{};
        if (i >= count) continue;
        bar->slots[i].skillId = skills[i];
        // Counts the same skill in earlier slots, so the list 7, 9, 7 gets copy indexes 0, 0, 1.
        bar->slots[i].copyIndex = u32(std::count(skills, skills + i, skills[i]));
    }
    bar->slotFlags = 0;
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, agent);
}

void CharCliSkillbarSwap(u32 agent, u32 slotA, u32 slotB) {
    ASSERT(slotA < CHAR_SKILLBAR_SLOTS && slotB < CHAR_SKILLBAR_SLOTS);
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    CharCliSkillSlot& a = bar->slots[slotA];
    CharCliSkillSlot& b = bar->slots[slotB];
    // The request describes the slots as they were, so it is sent before the swap. One filled slot
    // sends its skill and the slot it goes to; two empty slots send nothing.
    if (a.skillId && b.skillId)
        CharMsgSend97(agent, a.skillId, a.copyIndex, b.skillId, b.copyIndex);
    else if (a.skillId)
        CharMsgSend98(agent, a.skillId, a.copyIndex, slotB);
    else if (b.skillId)
        CharMsgSend98(agent, b.skillId, b.copyIndex, slotA);
    std::swap(a, b);
    const u32 bitA = (bar->slotFlags >> slotA) & 1, bitB = (bar->slotFlags >> slotB) & 1;
    // Clears both bits and sets each from the other's old value: with slots 0 and 3, flags 0b0001
    // become 0b1000. If both slots are the same, nothing changes.
    bar->slotFlags = (bar->slotFlags & ~((1u << slotA) | (1u << slotB))) | (bitA << slotB) | (bitB << slotA);
    Broadcast1(UI_MSG_SKILLBAR_CHANGED, agent);
}

// Returns 0 when the instance type is 1, even if the agent has no bar and nothing is sent;
// otherwise it returns the type that prevented sending. Unlike CharCliUseSkill, it records no
// pending use.
u32 CharCliSkillbarSendTargeted(u32 agent, u32 slot, u32 target) {
    ASSERT(slot < CHAR_SKILLBAR_SLOTS);
    const u32 instance = CharInstanceType();
    if (instance != 1) return instance;
    if (const CharCliSkillbar* bar = Bar(agent))
        CharMsgSend32(agent, bar->slots[slot].skillId, bar->slots[slot].copyIndex, target);
    return 0;
}

u32 CharCliSkillbarSendUntargeted(u32 agent, u32 slot) {
    ASSERT(slot < CHAR_SKILLBAR_SLOTS);
    const u32 instance = CharInstanceType();
    if (instance != 1) return instance;
    if (const CharCliSkillbar* bar = Bar(agent))
        CharMsgSend33(agent, bar->slots[slot].skillId, bar->slots[slot].copyIndex);
    return 0;
}

// Checks the use locally, stops the controlled agent if the skill calls for it, records the
// pending use and then sends. The bar comes from agent, but the dead check and the stop act on
// m_controlled.
void CharCliUseSkill(u32 agent, u32 slot, u32 target, u32 extra) {
    ASSERT(slot < CHAR_SKILLBAR_SLOTS);
    if (!InCombat()) return;
    CharCliContext* c = CharCliGetContext();
    if (!c->m_controlled || (c->m_controlled->poolFlags & CHAR_POOL_DEAD)) return;
    CharCliSkillbar* bar = Bar(agent);
    if (!bar) return;
    const CharCliSkillSlot s = bar->slots[slot];
    // Also refuses a slot whose time has run out but which has not been marked ready, as
    // RechargeLeft then gives 1.
    if (!s.skillId || RechargeLeft(s) != 0) return;
    const ConstSkill* skill = ConstSkillFind(s.skillId);
    if (!skill || skill->type == 0 || skill->type == 17) return;
    const u32 type = skill->type;
    if (type != 3 && type != 15 && type != 16 && type != 20 && !(skill->flags & CONST_SKILL_FLAG_MOVING))
        CharCliStopControlled(c->m_controlled);
    AddPending(bar, s.skillId, s.copyIndex);
    if (type == 14)
        CharMsgSend43(s.skillId, s.copyIndex, target, extra);
    else
        CharMsgSend74(s.skillId, s.copyIndex, target, extra);
}

// ---- Queries ------------------------------------------------------------------------------------------

void CharCliGetSkillbarSlot(u32 agent, u32 slot, u32* outSkill, u32* outCopy) {
    const CharCliSkillbar* bar = QueryBar(agent, slot);
    *outSkill = bar ? bar->slots[slot].skillId : 0;
    *outCopy = bar ? bar->slots[slot].copyIndex : 0;
}

// Gives the shown charge, which lags behind a gain until the display step runs.
u32 CharCliGetSkillbarCharge(u32 agent, u32 slot) {
    const CharCliSkillbar* bar = QueryBar(agent, slot);
    return bar ? bar->slots[slot].shownCharge : 0;
}

u32 CharCliIsSkillbarSlotFlagged(u32 agent, u32 slot) {
    const CharCliSkillbar* bar = QueryBar(agent, slot);
    return bar ? (bar->slotFlags >> slot) & 1 : 0;
}

u32 CharCliIsSkillbarSlotPending(u32 agent, u32 slot) {
    const CharCliSkillbar* bar = QueryBar(agent, slot);
    if (!bar) return 0;
    const u32 key = PendingKey(bar->slots[slot].skillId, bar->slots[slot].copyIndex);
    const u32 at = CharLowerBound(bar->pendingUses, key);
    return at < bar->pendingUses.Count() && bar->pendingUses[at].key == key ? 1 : 0;
}

u32 CharCliIsSkillbarSlotActive(u32 agent, u32 slot) {
    const CharCliSkillbar* bar = QueryBar(agent, slot);
    return bar && bar->activeSlot == slot ? 1 : 0;
}

u32 CharCliGetSkillRechargeLeft(u32 agent, u32 slot) {
    const CharCliSkillbar* bar = QueryBar(agent, slot);
    return bar ? RechargeLeft(bar->slots[slot]) : 0;
}

// Answers with the number of copies, not just 1; a known skill without an entry has one.
u32 CharCliIsSkillKnown(u32 skill) {
    if (!BitArrayGetBit(CharCliGetContext()->m_knownSkills, skill)) return 0;
    const CharCliSkillCopies* entry = Copies(skill);
    return entry ? entry->count : 1;
}

// Start with a cursor of 0 and repeat until 0 is returned. With skills 3 and 40 known, the calls
// give 3 and leave the cursor at 4, give 40 and leave it at 41, then return 0 with both outputs
// zeroed.
u32 CharCliEnumKnownSkills(u32* cursor, u32* outSkill, u32* outCount) {
    ASSERT(cursor && outSkill && outCount);
    *outSkill = *outCount = 0;
    const BitArray& bits = CharCliGetContext()->m_knownSkills;
    // Skill 0 is no skill, whatever bit the server's set carries.
    const u32 from = std::max<u32>(*cursor, 1);
    if (from / 32 >= bits.Count()) return 0;
    // The mask hides bits below the start within its first word: from 40 looks in word 1 with the
    // low 8 bits off.
    const i32 found = BitArrayFindSet(bits, from / 32, ~0u << (from % 32));
    if (found < 0) return 0;
    *outSkill = u32(found);
    *outCount = CharCliIsSkillKnown(*outSkill);
    // Holds because the copy updates store no zero count: CharCliSkillAddCopies rejects 0,
    // CharCliSkillSetCopies stores 2 or more, and CharCliSkillReplaceCopy lowers only counts of 2
    // or more.
    ASSERT(*outCount != 0);
    *cursor = *outSkill + 1;
    return 1;
}
