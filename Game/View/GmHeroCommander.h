// The hero command table: each of the local player's heroes in the own party holds a command slot
// 0..6 (the ally and pet command windows and keys that command it) and an order (its place among the
// local player's heroes, shown from 1). The table lives in the in-game context, sorted by hero id;
// slots stay with a hero while it stays in the party.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/View/GmContext.h"

// Null without a context or entry.
GmHeroCommandEntry* GmHeroCommanderFindHero(u32 hero);
// Null for a slot of 7 or more, a free slot, or a slot whose hero has no entry.
GmHeroCommandEntry* GmHeroCommanderFindSlot(u32 slot);
// The next occupied slot's entry at or after *cursor (start at 0); the cursor moves past it.
GmHeroCommandEntry* GmHeroCommanderNextSlot(u32* cursor);
// The lowest free slot, 7 when none is.
u32 GmHeroCommanderFreeSlot();
// The hero's entry, added with the lowest free slot and order -1 when absent; null when no slot is free.
GmHeroCommandEntry* GmHeroCommanderGetOrAdd(u32 hero);
// Adds the hero with its order; null (logged) for a hero that is not one of the local player's.
GmHeroCommandEntry* GmHeroCommanderAdd(u32 hero);
// Frees the hero's slot; later orders move up one, each announced with 0x10000182 and its agent.
void GmHeroCommanderRemove(u32 hero);
// Brings the table to the own party's hero list: heroes gone lose their entries, the others keep their
// slots and take their orders; a hero whose ally window is marked shown gets 0x10000196.
void GmHeroCommanderSync();
// The hero's place among the local player's heroes in the own party, -1 when absent.
i32 GmHeroCommanderHeroOrder(u32 hero);
// The agent of a hero id in the hero pool, 0 when the pool lacks it.
u32 GmHeroCommanderAgentOf(u32 hero);

// What the table reads and sends; tests replace it (null restores the game's own).
struct GmHeroCommanderWorld {
    u32 (*partyHeroCount)();
    // The own party's hero i: its hero id and owner; false past the end.
    bool (*partyHero)(u32 i, u32* hero, u32* owner);
    u32 (*playerNumber)();
    u32 (*agentOf)(u32 hero);  // 0: the pool lacks it
    bool (*windowShown)(u32 preferenceSlot);
    void (*broadcast)(u32 code, u32 value);
};
void GmHeroCommanderSetWorldForTest(const GmHeroCommanderWorld* world);
