// The player and NPC tables, the agent groups and agent set of the party windows, and the agents'
// names; what breaks a rule of the message is refused before anything changes.
#include <string_view>

#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

namespace {

// Buffer sizes in UTF-16 units, two to a message word: a player name spans 16 words and an NPC
// name 4.
constexpr u32 NAME_UNITS = 32, NPC_NAME_UNITS = 8;
constexpr u32 TEXT_PLAYER_NAME = 2729;
constexpr u32 INSTANCE_COMBAT = 1;

i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// Entries in the service table may be null, so callers here test a pointer before calling through
// it.
const CharServices& Svc() { return *CharGetServices(); }

// Each team member of the group in a combat instance.
template <class F>
void ForTeam(u32 group, F call) {
    // Outside instance type 1, or with either lookup unset, the callback is not run at all.
    if (!Svc().MsCliGetInstanceType || Svc().MsCliGetInstanceType() != INSTANCE_COMBAT || !Svc().MsCliGetTeamMember)
        return;
    // There is no member count to ask for: the walk goes up from index 0 and stops at the first
    // zero value.
    for (u32 i = 0;; ++i) {
        const u32 value = Svc().MsCliGetTeamMember(group, i);
        if (!value) return;
        call(value);
    }
}

// Player names arrive as plain text: the display name takes them as a text argument.
void SetNames(CharCliPlayer& p, const char16_t* name) {
    p.name.Set(name);
    p.displayName.Set(TextMakeArgs(TEXT_PLAYER_NAME, TEXT_ARG_STR1, TextUserText(name), TEXT_ARG_END));
}

// An absent or empty stored text equals nothing, not even a null or empty new one. Message 156
// therefore treats clearing an already empty name as a change.
bool SameText(const CharText& a, const char16_t* b) {
    if (!a.Present() || !a.Get()[0]) return false;
    if (!b) return false;
    return std::u16string_view(a.Get()) == std::u16string_view(b);
}

}  // namespace

CharCliAgentLook& CharLookGrow(CharCliContext* c, u32 agent) {
    // The table is indexed by agent id, so id 7 in a table of 3 grows it to 8. The id must be
    // bounded beforehand, as messages 155 and 156 do: the largest u32 would wrap agent + 1 to 0.
    // Use the returned reference before the table grows again.
    if (c->m_agentLooks.Count() <= agent) c->m_agentLooks.SetCount(agent + 1);
    return c->m_agentLooks[agent];
}

// Shared by message 62 and by message 90 for a player who has an agent. An agent missing from one
// of the tables just skips that step.
void CharCliOnAgentRemoved(u32 agent) {
    CharCliContext* c = CharCliGetContext();
    // The list is kept sorted by agent id. The search gives the place where the id belongs, so the
    // id found there must still be compared.
    const u32 at = CharLowerBound(c->m_agentGroups, agent);
    if (at < c->m_agentGroups.Count() && c->m_agentGroups[at].agentId == agent) {
        // The team is told before the entry goes, because the group number is read from that
        // entry.
        ForTeam(c->m_agentGroups[at].group, [&](u32 value) {
            if (Svc().PartyCliOnTeamAgentLeft) Svc().PartyCliOnTeamAgentLeft(value, agent);
        });
        c->m_agentGroups.RemoveAt(at);
    }
    if (Svc().AvCharResetPending) Svc().AvCharResetPending(agent);
    // The slot is reset and not removed, as removing it would shift the ids of the agents above
    // it.
    if (agent < c->m_agentLooks.Count()) c->m_agentLooks[agent] = CharCliAgentLook();
    const u32 i = CharLowerBound(c->m_agentIdSet, agent);
    if (i < c->m_agentIdSet.Count() && c->m_agentIdSet[i] == agent) {
        // Listeners hear of the removal only if the agent really was in the set.
        c->m_agentIdSet.RemoveAt(i);
        const u32 arg[1] = {agent};
        CharBroadcast(UI_MSG_AGENT_SET_REMOVED, uptr(arg));
    }
}

i32 CharMsgOnPlayer(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    switch (code) {
        case 62:
            CharCliOnAgentRemoved(f[1]);
            return 1;
        case 86:
        case 87: {
            // Both checks come before the table grows, so a refused message leaves it as it was.
            if (f[1] >= CHAR_INDEX_LIMIT) return Refuse(code, "NPC index above the cap");
            if (code == 87 && f[2] > 8) return Refuse(code, "more than 8 words");
            if (c->m_npcs.Count() <= f[1]) c->m_npcs.SetCount(f[1] + 1);
            CharCliNpc& npc = c->m_npcs[f[1]];
            if (code == 87) {
                u32 words[8];
                const u32 n = f.Array(2, 8, words);
                npc.words.Clear();
                npc.words.Append(words, n);
                return 1;
            }
            // The slot before last is fixed at 0 and word 8 fills the last one; the name follows
            // from word 9.
            npc.sheet = {{f[2], f[3], f[4], f[5], f[6], f[7], 0, f[8]}};
            char16_t name[NPC_NAME_UNITS];
            CharSetCoded(npc.name, CharCodedField(f, 9, NPC_NAME_UNITS, name));
            // A new record drops the words of the old one, so message 87 has to come after message
            // 86 for its words to last.
            npc.words.Clear();
            return 1;
        }
        case 88:
        case 89: {
            if (f[1] >= CHAR_INDEX_LIMIT) return Refuse(code, "player number above the cap");
            CharCliPlayer& p = CharPlayerGrow(c, f[1]);
            char16_t name[NAME_UNITS];
            if (code == 88) {
                // Message 88 carries only a name: the agent and sheet of an earlier message 89 are
                // cleared.
                p.agentId = 0;
                p.sheet = {};
                f.Text(2, NAME_UNITS, name);
            } else {
                const u32 agent = f[2], appearance = f[3], v = f[4];
                const u32 field3 = CharCliAppearanceUnpack(3, appearance);
                p.agentId = agent;
                // Bit 3 of word 5 is forced on, so 5 is stored as 13. The packed appearance is
                // kept beside the field unpacked from it.
                p.sheet = {{0, 0, 0, appearance, f[5] | 8, field3, v, 0}};
                f.Text(7, NAME_UNITS, name);
                // An entry without an agent (0) is stored, but nothing is passed to the service.
                if (agent && Svc().AvCharSetValues167) Svc().AvCharSetValues167(agent, field3, v);
            }
            SetNames(p, name);
            return 1;
        }
        case 90: {
            // A number beyond the table has nothing to reset, so it is ignored without growing the
            // table.
            if (f[1] >= c->m_players.Count()) return 1;
            const u32 agent = c->m_players[f[1]].agentId;
            // Only what message 62 clears: the agent's containers stay for message 249.
            if (agent) CharCliOnAgentRemoved(agent);
            // Looked up only after the removal, which calls into other modules, so no reference is
            // held across those calls.
            CharCliPlayer& p = c->m_players[f[1]];
            CharCliPlayer reset;
            // The two names are moved out first because the assignment below overwrites the whole
            // entry; the other fields fall back to their defaults.
            reset.name = std::move(p.name);
            reset.displayName = std::move(p.displayName);
            p = std::move(reset);
            return 1;
        }
        case 113: {
            const u32 agent = f[1];
            const u32 at = CharLowerBound(c->m_agentIdSet, agent);
            // An agent already in the set causes no second broadcast.
            if (at < c->m_agentIdSet.Count() && c->m_agentIdSet[at] == agent) return 1;
            c->m_agentIdSet.Insert(at, agent);
            const u32 arg[1] = {agent};
            CharBroadcast(UI_MSG_AGENT_SET_ADDED, uptr(arg));
            return 1;
        }
        case 155:
            if (f[1] >= AG_ID_LIMIT) return Refuse(code, "agent id above the cap");
            CharLookGrow(c, f[1]).modelValue = f[2];
            return 1;
        case 156: {
            const u32 agent = f[1];
            if (agent >= AG_ID_LIMIT) return Refuse(code, "agent id above the cap");
            char16_t buffer[NAME_UNITS];
            const char16_t* name = CharCodedField(f, 2, NAME_UNITS, buffer);
            // Compared before the new name is stored, or the old one would be lost. An agent
            // beyond the table counts as changed, and that test also guards the index.
            const bool changed = agent >= c->m_agentLooks.Count() || !SameText(c->m_agentLooks[agent].customName, name);
            CharCliAgentLook& look = CharLookGrow(c, agent);
            CharSetCoded(look.customName, name);
            // The name is stored in any case, but announced only for an agent that is in the group
            // list.
            if (changed && CharFind(c->m_agentGroups, agent)) {
                const CharCliAgentNameMsg m{agent, look.customName.Present() ? look.customName.Get() : nullptr};
                CharBroadcast(UI_MSG_AGENT_NAME, uptr(&m));
            }
            return 1;
        }
        case 171: {
            const u32 agent = f[1];
            const u32 at = CharLowerBound(c->m_agentGroups, agent);
            // The first group stands: a repeat with another group is ignored until the agent is
            // removed.
            if (at < c->m_agentGroups.Count() && c->m_agentGroups[at].agentId == agent) return 1;
            // Inserting at the lower bound keeps the order the searches rely on: 5 goes to index 1
            // between 3 and 9.
            c->m_agentGroups.Insert(at, CharCliAgentGroup{agent, f[2], f[3]});
            ForTeam(f[2], [&](u32 value) {
                if (Svc().PartyCliOnTeamAgentJoined) Svc().PartyCliOnTeamAgentJoined(value, agent);
            });
            return 1;
        }
        case 177:
            CharCliPlayerLinkSet(CharPlayerGrow(c, f[1]), f[1], f[2]);
            return 1;
        case 178: {
            const u32 player = f[1], leader = f[2];
            // A leader must already have a slot, and this is tested before the player's own slot
            // is made. With four entries, leader 3 passes and 4 is refused, even if player 4 names
            // itself. Leader 0 passes even when the table is empty.
            if (leader >= c->m_players.Count() && leader != 0) return Refuse(code, "leader beyond the player table");
            CharCliPlayer& entry = CharPlayerGrow(c, player);
            const u32 old = entry.link;
            // An unchanged link ends here, with no list edits and no broadcast.
            if (old == leader) return 1;
            // The player leaves the old leader's list before joining the new one, which needs the
            // old link value saved above.
            if (old && old < c->m_players.Count()) CharCliPlayerLinkRemove(c->m_players[old], player);
            c->m_players[player].link = leader;
            CharCliPlayerLinkAdd(CharPlayerGrow(c, leader), player);
            CharBroadcast(UI_MSG_PLAYER_LINK_CHANGED, player);
            return 1;
        }
        case 245: {
            CharPlayerGrow(c, f[1]).value = f[2];
            const u32 arg[2] = {f[1], f[2]};
            CharBroadcast(UI_MSG_PLAYER_VALUE, uptr(arg));
            return 1;
        }
        default:
            return 1;
    }
}
