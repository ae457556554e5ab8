// The buff container: per agent, the buffs it maintains on others and the buffs it carries, both
// sorted by the server's buff id. The server's slips are logged and change nothing.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"

namespace {

// Each agent has one state in a sorted array, created by the first buff added for it and kept,
// even with both lists empty, until the agent is removed or the container reset. The source calls
// work on the list of maintained buffs, the target calls on the carried ones, and a change that
// succeeds is broadcast. The two sides are not linked here: taking a buff off one agent's list
// leaves the other agent's entry alone.
Array<CharCliBuffState>& States() {
    return CharCliGetContext()->m_buffs;
}

CharCliBuffState* Find(u32 agent) {
    return CharFind(States(), agent);
}

CharCliBuffState& FindOrCreate(u32 agent) {
    Array<CharCliBuffState>& states = States();
    const u32 at = CharLowerBound(states, agent);
    if (at < states.Count() && states[at].agentId == agent) return states[at];
    CharCliBuffState state;
    state.agentId = agent;
    states.Insert(at, std::move(state));
    // Looked up again by index, because the local state has been moved from and only the array's
    // element lasts.
    return states[at];
}

// Inserts the buff at its sorted place unless its id is there; null for a duplicate.
template <class T>
T* InsertSorted(Array<T>& list, const T& record) {
    const u32 at = CharLowerBoundBy(list, record.buffId, &T::buffId);
    if (at < list.Count() && list[at].buffId == record.buffId) return nullptr;
    list.Insert(at, record);
    return &list[at];
}

void TargetAdd(const char* op, u32 agent, const CharCliBuff& buff) {
    CharCliBuffState& state = FindOrCreate(agent);
    const CharCliBuff* added = InsertSorted(state.carried, buff);
    if (!added) {
        LogPrintA(2, "%s (agent %d, skill %d, buffId %d): BuffId exists on agent already", op, agent,
                  buff.skillId, buff.buffId);
        return;
    }
    // The message points at the record inside the list, not at the caller's buff.
    const CharCliBuffAddedMsg m{agent, added};
    CharBroadcast(UI_MSG_BUFF_ADDED, uptr(&m));
}

// The remove messages of both lists: logged slips, or the buff out of its list.
template <class T>
bool Remove(const char* op, u32 agent, u32 buffId, Array<T> CharCliBuffState::*list) {
    CharCliBuffState* state = Find(agent);
    if (!state) {
        LogPrintA(2, "%s (agent %d, buffId %d): No BuffState exists for agent", op, agent, buffId);
        return false;
    }
    // The member pointer picks the list, so one body serves both maintained and carried.
    Array<T>& buffs = state->*list;
    const u32 at = CharLowerBoundBy(buffs, buffId, &T::buffId);
    // The search gives the first place not below the id: with 3 and 8 stored, looking for 5 lands
    // on 8, and this comparison rejects it.
    if (at >= buffs.Count() || buffs[at].buffId != buffId) {
        LogPrintA(2, "%s (agent %d, buffId %d): BuffId is not on agent", op, agent, buffId);
        return false;
    }
    buffs.RemoveAt(at);
    return true;
}

}  // namespace

// The state belongs to the source; the target is only noted in the entry.
void BuffSourceAdd(u32 target, u32 source, u32 skill, u32 value, u32 buffId) {
    CharCliBuffState& state = FindOrCreate(source);
    const CharCliBuffSource* added =
        InsertSorted(state.maintained, CharCliBuffSource{skill, value, buffId, target});
    if (!added) {
        LogPrintA(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", source, skill);
        return;
    }
    const CharCliBuffSourceAddedMsg m{source, added};
    CharBroadcast(UI_MSG_BUFF_SOURCE_ADDED, uptr(&m));
}

void BuffSourceRemove(u32 source, u32 buffId) {
    if (!Remove("BuffSourceRemove", source, buffId, &CharCliBuffState::maintained)) return;
    const u32 m[2] = {source, buffId};
    CharBroadcast(UI_MSG_BUFF_SOURCE_REMOVED, uptr(m));
}

void BuffTargetAdd(u32 agent, u32 source, u32 skill, u32 value, u32 buffId) {
    TargetAdd("BuffTargetAdd", agent, CharCliBuff{skill, value, buffId, source, 0, 0});
}

// A timed buff is stored with source 0, which is how BuffTargetExtendTimed recognises it. Its
// start is the client's clock at the moment of this call.
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, u32 duration) {
    TargetAdd("BuffTargetAdd", agent, CharCliBuff{skill, value, buffId, 0, duration, TimeGetMs()});
}

// False is returned only for a buff that has a source agent. An unknown agent or buff is logged
// and still gives true.
bool BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, u32 duration) {
    CharCliBuffState* state = Find(agent);
    if (!state) {
        LogPrintA(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent,
                  buffId);
        return true;
    }
    CharCliBuff* buff = CharFindBy(state->carried, buffId, &CharCliBuff::buffId);
    if (!buff) {
        LogPrintA(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent,
                  buffId);
        return true;
    }
    if (buff->sourceAgent != 0) return false;
    // The new duration replaces the old one and counts from now; time left over is not added.
    buff->duration = duration;
    buff->startTime = TimeGetMs();
    const u32 m[3] = {buffId, value, duration};
    CharBroadcast(UI_MSG_BUFF_EXTENDED, uptr(m));
    return true;
}

// The message carries the buff id alone, without the agent.
void BuffTargetRemove(u32 agent, u32 buffId) {
    if (Remove("BuffTargetRemove", agent, buffId, &CharCliBuffState::carried))
        CharBroadcast(UI_MSG_BUFF_REMOVED, buffId);
}

// Drops both lists at once and sends no removal message for the buffs in them.
void BuffAgentRemove(u32 agent) {
    Array<CharCliBuffState>& states = States();
    const u32 at = CharLowerBound(states, agent);
    if (at < states.Count() && states[at].agentId == agent) states.RemoveAt(at);
}

// The cursor is a plain index, so removing an earlier entry between two calls shifts the rest down
// and one is skipped.
const CharCliBuffSource* BuffSourceEnum(u32 agent, u32* cursor) {
    ASSERT(cursor);
    const CharCliBuffState* state = Find(agent);
    if (!state || *cursor >= state->maintained.Count()) return nullptr;
    return &state->maintained[(*cursor)++];
}

const CharCliBuff* BuffTargetEnum(u32 agent, u32* cursor) {
    ASSERT(cursor);
    const CharCliBuffState* state = Find(agent);
    if (!state || *cursor >= state->carried.Count()) return nullptr;
    return &state->carried[(*cursor)++];
}

// Part of CharCliOnGameDisconnect, which passes the context it already holds; no messages are
// sent.
void CharCliBuffsReset(CharCliContext* c) {
    c->m_buffs.Free();
}
