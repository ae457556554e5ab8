// The pet container: which agents are pets, whose, their names, behaviour modes and targets, sorted
// by the pet's agent id.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"

namespace {

Array<CharCliPetEntry>& Pets() {
    return CharCliGetContext()->m_pets;
}

CharCliPetEntry* Find(u32 agent) {
    return CharFind(Pets(), agent);
}

// Both PetEnum and PetGet fill their result here, so the two report the same fields.
void Copy(const CharCliPetEntry& e, CharCliPet* out) {
    *out = CharCliPet{e.agentId, e.ownerId, e.name.Get(), e.valueA, e.valueB, e.aiMode, e.target};
}

}  // namespace

// One lower-bound search gives both the duplicate test and the insert position that keeps the
// array sorted. A duplicate is logged and leaves the stored entry as it was, without a broadcast.
void PetAdd(u32 agent, u32 owner, const char16_t* name, u32 valueA, u32 valueB, u32 aiMode) {
    Array<CharCliPetEntry>& pets = Pets();
    const u32 at = CharLowerBound(pets, agent);
    if (at < pets.Count() && pets[at].agentId == agent) {
        LogPrintA(2, "PetAdd (agent %d, aiMode %d): Pet already added", agent, aiMode);
        return;
    }
    CharCliPetEntry& e = CharInsertAt(pets, at);
    e.agentId = agent;
    e.ownerId = owner;
    e.name.Set(name);
    e.valueA = valueA;
    e.valueB = valueB;
    e.aiMode = aiMode;
    // Sent after the entry is filled, so that a handler that calls PetGet finds it complete. The
    // array lives on the stack: its address is good for the duration of this call.
    const u32 m[2] = {agent, aiMode};
    CharBroadcast(UI_MSG_PET_ADDED, uptr(m));
}

void PetRemove(u32 agent) {
    Array<CharCliPetEntry>& pets = Pets();
    const u32 at = CharLowerBound(pets, agent);
    if (at >= pets.Count() || pets[at].agentId != agent) {
        LogPrintA(2, "PetRemove (agent %d): Pet not added", agent);
        return;
    }
    pets.RemoveAt(at);
    CharBroadcast(UI_MSG_PET_REMOVED, agent);
}

// For agents that may or may not be pets: the lookup first keeps PetRemove from logging an
// ordinary agent as an error.
void PetAgentGone(u32 agent) {
    if (Find(agent)) PetRemove(agent);
}

void PetRename(u32 agent, const char16_t* name) {
    CharCliPetEntry* e = Find(agent);
    if (!e) {
        LogPrintA(2, "PetRename (agent %d): Pet data not reported", agent);
        return;
    }
    e->name.Set(name);
    CharBroadcast(UI_MSG_PET_NAME_CHANGED, agent);
}

// An unknown pet is ignored without a log line, unlike in PetRename. A known one is broadcast even
// when the mode is unchanged.
void PetSetAiMode(u32 agent, u32 mode) {
    CharCliPetEntry* e = Find(agent);
    if (!e) return;
    e->aiMode = mode;
    const u32 m[2] = {agent, mode};
    CharBroadcast(UI_MSG_PET_AI_MODE, uptr(m));
}

void PetSetTarget(u32 agent, u32 target) {
    CharCliPetEntry* e = Find(agent);
    if (!e) return;
    e->target = target;
    const u32 m[2] = {agent, target};
    CharBroadcast(UI_MSG_PET_TARGET, uptr(m));
}

// The cursor is an index into the sorted array and starts at 0. Adding or removing pets between
// calls shifts the entries: with the cursor at 1, removing the first pet makes the walk skip the
// one that moves into its place.
bool PetEnum(u32* cursor, CharCliPet* out) {
    ASSERT(cursor && out);
    const Array<CharCliPetEntry>& pets = Pets();
    if (*cursor >= pets.Count()) return false;
    Copy(pets[(*cursor)++], out);
    return true;
}

// When the agent is not a pet, out is left untouched, so the result must be tested before out is
// read.
bool PetGet(u32 agent, CharCliPet* out) {
    ASSERT(out);
    const CharCliPetEntry* e = Find(agent);
    if (!e) return false;
    Copy(*e, out);
    return true;
}

// Drops the whole list without sending a removal message for the single pets.
void CharCliPetsReset(CharCliContext* c) {
    c->m_pets.Free();
}
