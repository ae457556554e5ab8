// Professions, pool sets and the queries that the topic steps call.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"

namespace {

const CharServices& Svc() { return *CharGetServices(); }

// Null when the agent has no entry; the accessors below turn that into CHAR_PROFESSION_UNKNOWN or
// 0.
const CharCliProfession* Profession(u32 agent) { return CharFind(CharCliGetContext()->m_professions, agent); }

}  // namespace

// ---- Professions -------------------------------------------------------------------------------

void CharCliProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flag) {
    Array<CharCliProfession>& list = CharCliGetContext()->m_professions;
    // The search result serves both branches: an existing entry is overwritten in place, a new one
    // goes in at the same index, which keeps the array sorted by agent.
    const u32 at = CharLowerBound(list, agent);
    if (at < list.Count() && list[at].agentId == agent) {
        list[at].primary = primary;
        list[at].secondary = secondary;
        list[at].flag = flag;
    } else {
        // A new entry starts with no secondary bits; they arrive through
        // OnProfessionSecondaryBits. The update branch above leaves bits that are already stored
        // alone.
        list.Insert(at, CharCliProfession{agent, primary, secondary, 0, flag});
    }
    // The flag is not part of the message; a handler that needs it reads CharCliProfessionFlag,
    // which is already up to date by then.
    const u32 message[3] = {agent, primary, secondary};
    CharBroadcast(UI_MSG_PROFESSIONS, uptr(message));
}

// Needs the entry that CharCliProfessionSet creates. Bits that come before it are logged and
// dropped, not kept for later.
void OnProfessionSecondaryBits(u32 agent, u32 bits) {
    CharCliProfession* p = CharFind(CharCliGetContext()->m_professions, agent);
    if (!p) {
        LogPrintA(2, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array", agent,
                  bits);
        return;
    }
    p->bits = bits;
    const u32 message[2] = {agent, bits};
    CharBroadcast(UI_MSG_PROFESSION_BITS, uptr(message));
}

u32 CharCliProfessionPrimary(u32 agent) {
    const CharCliProfession* p = Profession(agent);
    return p ? p->primary : CHAR_PROFESSION_UNKNOWN;
}

u32 CharCliProfessionSecondary(u32 agent) {
    const CharCliProfession* p = Profession(agent);
    return p ? p->secondary : CHAR_PROFESSION_UNKNOWN;
}

u32 CharCliProfessionSecondaryBits(u32 agent) {
    const CharCliProfession* p = Profession(agent);
    return p ? p->bits : 0;
}

u32 CharCliProfessionFlag(u32 agent) {
    const CharCliProfession* p = Profession(agent);
    return p ? p->flag : 0;
}

// An agent without an entry has CHAR_PROFESSION_UNKNOWN in both places, so asking for that value
// answers true for it.
bool CharCliProfessionHas(u32 agent, u32 profession) {
    return CharCliProfessionPrimary(agent) == profession || CharCliProfessionSecondary(agent) == profession;
}

// An unknown agent is no error here, and no message is sent.
void CharCliProfessionRemove(u32 agent) {
    Array<CharCliProfession>& list = CharCliGetContext()->m_professions;
    const u32 at = CharLowerBound(list, agent);
    if (at < list.Count() && list[at].agentId == agent) list.RemoveAt(at);
}

// ---- Pool sets ---------------------------------------------------------------------------------

void CharCliPoolSetInit(CharCliPoolSet* set) {
    for (CharPool& p : set->pools) CharPoolInit(&p);
    set->flags = 0;
}

// Both arguments are fractions of the maximum of pool 1. With a maximum of 480, a = 0.5 gives the
// value 240 and b = -0.01 the rate -4.8. One timestamp is used for both, so that value and rate
// start at the same moment.
void CharCliPoolSetLevels(CharCliPoolSet* set, f32 a, f32 b) {
    const u32 t = AgGetServerTime();
    CharPool& p = set->pools[1];
    CharPoolSetValue(&p, t, a * p.maximum);
    CharPoolSetRate(&p, t, b * p.maximum);
}

// Kind 41 sets the maximum of pools 0 and 1 together, kind 42 that of pool 2. Kind 32 ignores the
// value: it fills pool 2 and stops its rate. Other kinds change nothing.
void CharCliPoolSetMaxima(CharCliPoolSet* set, u32 kind, u32 value) {
    const u32 t = AgGetServerTime();
    // False while the dead flag is set, so the maximum of a dead agent's pools is changed without
    // the follow option.
    const bool follow = !(set->flags & CHAR_POOL_DEAD);
    if (kind == 32) {
        CharPoolSetFraction(&set->pools[2], t, 1.0f);
        CharPoolSetRate(&set->pools[2], t, 0.0f);
        return;
    }
    if (kind != 41 && kind != 42) return;
    if (value == 0) {
        // A pool's maximum is never 0: the server's value is not applied.
        LogPrintA(2, "CharCliPoolSetMaxima (kind %u, value 0): maximum 0 ignored", kind);
        return;
    }
    if (kind == 41) {
        CharPoolSetMaximum(&set->pools[0], t, value, follow);
        CharPoolSetMaximum(&set->pools[1], t, value, follow);
    } else {
        CharPoolSetMaximum(&set->pools[2], t, value, follow);
    }
}

// In each handled case x is relative to the pool's maximum, so CharCliPoolSetMaxima has to come
// first for the amounts to be right. Unknown kinds are ignored.
void CharCliPoolSetChange(CharCliPoolSet* set, u32 kind, f32 x) {
    const u32 t = AgGetServerTime();
    CharPool* p = set->pools;
    switch (kind) {
        case 16:
        case 55:
            // The value at time t is worked out first and passed as the start, next to a change of
            // x times the maximum. With a maximum of 50, x = 0.2 passes 10.
            CharPoolSet(&p[2], t, CharPoolValueAt(&p[2], t), x * p[2].maximum, true);
            break;
        case 33:
        case 34:
            // Written as a negated comparison so that NaN, for which each comparison is false, is
            // refused along with values above 1.
            if (!(x <= 1.0f)) {
                LogPrintA(2, "CharCliPoolSetChange (kind %u): fraction above 1 ignored", kind);
                break;
            }
            CharPoolSetFraction(&p[kind == 33 ? 0 : 2], t, x);
            break;
        case 43:
            CharPoolSetRate(&p[0], t, x * p[0].maximum);
            break;
        case 44:
            CharPoolSetRate(&p[2], t, x * p[2].maximum);
            break;
        case 52:
        case 62: {
            const f32 a = CharPoolValueAt(&p[0], t), b = CharPoolValueAt(&p[1], t);
            // Starts from the lower of pools 0 and 1. With values 300 and 250, a maximum of 480
            // and x = -0.1, the call gets 250 and -48. Pool 1 itself is not changed.
            CharPoolSet(&p[0], t, a < b ? a : b, x * p[0].maximum, false);
            break;
        }
        default:
            break;
    }
}

// Replaces the whole flag word. Setting the dead flag empties the pools; clearing it leaves them
// as they are, and later messages have to fill them.
void CharCliPoolSetFlags(CharCliPoolSet* set, u32 flags) {
    set->flags = flags;
    if (!(flags & CHAR_POOL_DEAD)) return;
    const u32 t = AgGetServerTime();
    for (CharPool& p : set->pools) {
        CharPoolSetFraction(&p, t, 0.0f);
        // Without this an emptied pool would keep its old rate and move away from 0 again.
        CharPoolSetRate(&p, t, 0.0f);
    }
}

// ---- Queries -----------------------------------------------------------------------------------

u32 CharCliGetControlledAgentId() {
    const u32 number = Svc().MsCliGetPlayerNumber ? Svc().MsCliGetPlayerNumber() : 0;
    // The mission module keeps the server's number as it came: past the player cap nobody plays it.
    return number && number < CHAR_INDEX_LIMIT ? CharCliGetPlayerAgentId(number) : 0;
}

// Rates the agent against the controlled group. Outside that group the answer is 2, 3 or 6 by
// group value alone; inside it a player gives 1 and the sheet flags decide for the rest.
// CharCliIsValidTarget treats 3 as the other side.
u32 CharCliGetAgentRelation(u32 agent) {
    CharCliContext* c = CharCliGetContext();
    // A stale id from a window answers 0 and grows nothing.
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    // The limit is tested before the look array grows, so an absurd id cannot make it allocate.
    if (!r || agent >= AG_ID_LIMIT || !AgFindAgent(AG_LOCAL, agent)) return 0;
    // Growing to agent + 1 makes the agent's own index valid. This query can therefore change the
    // context, and a pointer into m_agentLooks should not be held across it.
    if (c->m_agentLooks.Count() <= agent) c->m_agentLooks.SetCount(agent + 1);
    const u32 group = AgGetAgentGroup(agent);
    if (group != c->m_controlledGroup) {
        if (group == 0x616E696D) return 2;
        if (group == 0x6E6F6E63 || group == 0x6E6F6E6E) return 6;
        return 3;
    }
    // The owner's own reference, not CharEffectiveRef, decides the relation.
    const u32 ref = r->ownerRef;
    if (CharIsPlayerRef(ref)) return 1;
    const u32 flags = CharSheetOf(c, ref)->words[CHAR_SHEET_FLAGS];
    // The order matters when several bits are set: 0x30 wins over 0x200, which wins over 0x100.
    // Flags 0x300 give 6, and flags with none of these bits give 4.
    if (flags & 0x30) return 1;
    if (flags & 0x200) return 6;
    if (flags & 0x100) return 5;
    return 4;
}

// Past the player cap the table does not grow: no agent and a zero sheet.
u32 CharCliGetPlayerAgentId(u32 playerNumber) {
    ASSERT(playerNumber <= 0x0FFFFFFF);
    if (playerNumber >= CHAR_INDEX_LIMIT) return 0;
    // Asking for a number below the cap can enlarge the player table, so references into it should
    // not be kept across this call.
    return CharPlayerGrow(CharCliGetContext(), playerNumber).agentId;
}

const CharCliSheet* CharCliGetPlayerRecord(u32 playerNumber) {
    static constexpr CharCliSheet ZERO{};
    ASSERT(playerNumber <= 0x0FFFFFFF);
    if (playerNumber >= CHAR_INDEX_LIMIT) return &ZERO;
    // The result is not null: a number at or past the cap gets the shared zero sheet. The pointer
    // leads into the player table and should be read before the table can grow.
    return &CharPlayerGrow(CharCliGetContext(), playerNumber).sheet;
}

// For the local player the character name, once known, comes before the name in the player table.
// Unlike the two getters above, this one does not grow the table and answers null past its end.
const char16_t* CharCliGetPlayerName(u32 playerNumber) {
    ASSERT(playerNumber <= 0x0FFFFFFF);
    CharCliContext* c = CharCliGetContext();
    const u32 local = Svc().MsCliGetPlayerNumber ? Svc().MsCliGetPlayerNumber() : 0;
    if (playerNumber == local && c->m_charName.Present()) return c->m_charName.Get();
    if (playerNumber >= c->m_players.Count()) return nullptr;
    return c->m_players[playerNumber].displayName.Get();
}

// Reads the field name, where CharCliGetPlayerName reads displayName. The local player gets no
// special treatment here.
const char16_t* CharCliGetPlayerSecondName(u32 playerNumber) {
    ASSERT(playerNumber <= 0x0FFFFFFF);
    CharCliContext* c = CharCliGetContext();
    if (playerNumber >= c->m_players.Count()) return nullptr;
    return c->m_players[playerNumber].name.Get();
}

const char16_t* CharCliGetPlayerSecondNameAlt(u32 playerNumber) { return CharCliGetPlayerSecondName(playerNumber); }

u32 CharCliGetProfessionPrimary(u32 agent) { return CharCliProfessionPrimary(agent); }
u32 CharCliGetProfessionSecondary(u32 agent) { return CharCliProfessionSecondary(agent); }
u32 CharCliGetProfessionSecondaryBits(u32 agent) { return CharCliProfessionSecondaryBits(agent); }
u32 CharCliGetVisibilityFlags() { return CharCliGetContext()->m_visibility; }
// Bit 1 of the context flags.
bool CharCliAllowsAgentZeroSkillbar() { return (CharCliGetContext()->m_flags & 2) != 0; }
