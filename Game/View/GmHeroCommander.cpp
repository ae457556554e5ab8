// The hero command table and the modifier-key test.
#include "Game/View/GmHeroCommander.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/GmKeys.h"
#include "Os/PrApi.h"

namespace {

// Maintains the hero command table as two linked views in the in-game context: hero ids by slot,
// and entries sorted by hero id. Adding and removing change both together, and a lookup by slot
// goes on through the hero id. Party lists, agents, window state and broadcasts come through
// s_world, which a test can swap. Without a context the table functions find nothing and change
// nothing. Returned entries point into the array, so a later add or remove can make them stale.
constexpr u32 SLOTS = GM_CONTEXT_HERO_SLOTS;
constexpr u32 UI_ORDER_CHANGED = 0x10000182;
constexpr u32 UI_OPEN_ALLY = 0x10000196;

const GmHeroCommanderWorld GAME_WORLD = {
    [] { return PartyCliGetPartyHeroCount(0); },
    [](u32 i, u32* hero, u32* owner) {
        const PartyHero* h = PartyCliGetPartyHero(0, i);
        if (!h) return false;
        *hero = h->heroNumber;
        *owner = h->ownerPlayer;
        return true;
    },
    MsCliGetPlayerNumber,
    [](u32 hero) {
        const CharCliHeroData* d = CharCliHeroFind(hero);
        return d ? d->agentId : 0u;
    },
    PrIsWindowShown,
    [](u32 code, u32 value) { FrameBroadcast(code, value, 0); },
};
GmHeroCommanderWorld s_world = GAME_WORLD;

GmContext* Table() {
    return GmContextExists() ? GmContextGet() : nullptr;
}

// The lower bound of a hero id.
u32 LowerBound(const GmContext* c, u32 hero) {
    // Searches the half-open range [lo, hi). With ids 3, 8, 12, looking for 9 tests 8 (lo becomes
    // 2), then 12 (hi becomes 2) and returns 2, the place where 9 would be inserted.
    u32 lo = 0, hi = c->heroCommands.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (c->heroCommands[mid].heroId < hero)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

u32 PlacementSlot(u32 slot) {
    // Slots 0 to 2 give 50 to 52 and slots 3 to 6 give 93 to 96, so the two ranges do not adjoin.
    return slot < 3 ? 50 + slot : 90 + slot;
}

struct OwnHero {
    u32 hero;
    i32 order;
};
// The local player's heroes in the own party's list order, at most seven (more are logged).
u32 OwnHeroes(OwnHero out[SLOTS]) {
    const u32 own = s_world.playerNumber();
    const u32 count = s_world.partyHeroCount();
    u32 n = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 hero = 0, owner = 0;
        if (!s_world.partyHero(i, &hero, &owner) || owner != own) continue;
        if (n == SLOTS) {
            LogPrintA(2, "GmHeroCommander: an eighth hero %u of the local player\n", hero);
            continue;
        }
        // Heroes of other owners take no number: for owners own, other, own the two kept heroes
        // get orders 0 and 1.
        out[n] = {hero, static_cast<i32>(n)};
        ++n;
    }
    return n;
}

}  // namespace

void GmHeroCommanderSetWorldForTest(const GmHeroCommanderWorld* world) {
    s_world = world ? *world : GAME_WORLD;
}

GmHeroCommandEntry* GmHeroCommanderFindHero(u32 hero) {
    GmContext* c = Table();
    if (!c) return nullptr;
    const u32 at = LowerBound(c, hero);
    return at < c->heroCommands.Count() && c->heroCommands[at].heroId == hero ? &c->heroCommands[at] : nullptr;
}

GmHeroCommandEntry* GmHeroCommanderFindSlot(u32 slot) {
    GmContext* c = Table();
    if (!c || slot >= SLOTS || !c->heroSlots[slot]) return nullptr;
    return GmHeroCommanderFindHero(c->heroSlots[slot]);
}

GmHeroCommandEntry* GmHeroCommanderNextSlot(u32* cursor) {
    ASSERT(cursor);
    GmContext* c = Table();
    if (!c) return nullptr;
    for (; *cursor < SLOTS; ++*cursor) {
        const u32 hero = c->heroSlots[*cursor];
        if (!hero) continue;
        GmHeroCommandEntry* e = GmHeroCommanderFindHero(hero);
        ASSERT_MSG(e, "GmHeroCommander: an occupied slot without an entry");
        ++*cursor;
        return e;
    }
    return nullptr;
}

u32 GmHeroCommanderFreeSlot() {
    GmContext* c = Table();
    if (!c) return SLOTS;
    for (u32 s = 0; s < SLOTS; ++s)
        if (!c->heroSlots[s]) return s;
    return SLOTS;
}

GmHeroCommandEntry* GmHeroCommanderGetOrAdd(u32 hero) {
    GmContext* c = Table();
    if (!c) return nullptr;
    if (GmHeroCommandEntry* e = GmHeroCommanderFindHero(hero)) return e;
    const u32 slot = GmHeroCommanderFreeSlot();
    if (slot >= SLOTS) {
        LogPrintA(2, "GmHeroCommander: no free command slot for hero %u\n", hero);
        return nullptr;
    }
    c->heroSlots[slot] = hero;
    const u32 at = LowerBound(c, hero);
    c->heroCommands.Insert(at, GmHeroCommandEntry{-1, slot, hero});
    // The entry is addressed again after the insertion, which may have moved the storage.
    return &c->heroCommands[at];
}

GmHeroCommandEntry* GmHeroCommanderAdd(u32 hero) {
    // Looked up before anything is added, so a hero of another player cannot take up a slot.
    const i32 order = GmHeroCommanderHeroOrder(hero);
    if (order < 0) {
        LogPrintA(2, "GmHeroCommander: hero %u is not one of the local player's heroes\n", hero);
        return nullptr;
    }
    GmHeroCommandEntry* e = GmHeroCommanderGetOrAdd(hero);
    if (e) e->order = order;
    return e;
}

void GmHeroCommanderRemove(u32 hero) {
    GmContext* c = Table();
    if (!c) return;
    const GmHeroCommandEntry* e = GmHeroCommanderFindHero(hero);
    if (!e) return;
    // Copied first, because RemoveAt below overwrites or ends the element e points to.
    const i32 order = e->order;
    const u32 slot = e->slot;
    ASSERT_MSG(slot < SLOTS, "GmHeroCommander: a command slot above 6");
    c->heroSlots[slot] = 0;
    c->heroCommands.RemoveAt(static_cast<u32>(e - &c->heroCommands[0]));
    for (u32 i = 0; i < c->heroCommands.Count(); ++i) {
        GmHeroCommandEntry& other = c->heroCommands[i];
        // Closes the gap: removing order 1 from 0, 1, 2 leaves 0 and turns 2 into 1. The new order
        // is stored even when the hero has no agent to announce.
        if (other.order <= order) continue;
        --other.order;
        const u32 agent = s_world.agentOf(other.heroId);
        if (!agent) {
            LogPrintA(2, "GmHeroCommander: hero %u has no agent in the pool\n", other.heroId);
            continue;
        }
        s_world.broadcast(UI_ORDER_CHANGED, agent);
    }
}

void GmHeroCommanderSync() {
    GmContext* c = Table();
    if (!c) return;
    OwnHero heroes[SLOTS];
    const u32 n = OwnHeroes(heroes);
    // Runs backwards because RemoveAt shifts the later entries down. Departed heroes go first, so
    // their slots are free when newcomers ask for one below.
    for (u32 i = c->heroCommands.Count(); i-- > 0;) {
        const GmHeroCommandEntry e = c->heroCommands[i];
        bool kept = false;
        for (u32 k = 0; k < n && !kept; ++k) kept = heroes[k].hero == e.heroId;
        if (kept) continue;
        if (e.slot < SLOTS) c->heroSlots[e.slot] = 0;
        c->heroCommands.RemoveAt(i);
    }
    for (u32 k = 0; k < n; ++k) {
        GmHeroCommandEntry* e = GmHeroCommanderGetOrAdd(heroes[k].hero);
        if (!e) continue;
        e->order = heroes[k].order;
        const u32 hero = e->heroId;
        if (s_world.windowShown(PlacementSlot(e->slot))) s_world.broadcast(UI_OPEN_ALLY, hero);
    }
}

// Counts over the live party list instead of reading the table, so it works without a context and
// before the hero has an entry.
i32 GmHeroCommanderHeroOrder(u32 hero) {
    const u32 own = s_world.playerNumber();
    const u32 count = s_world.partyHeroCount();
    i32 n = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0, owner = 0;
        if (!s_world.partyHero(i, &id, &owner) || owner != own) continue;
        if (id == hero) return n;
        ++n;
    }
    return -1;
}

u32 GmHeroCommanderAgentOf(u32 hero) {
    return s_world.agentOf(hero);
}

u32 GmHeroCommanderFindAgent(u32 agent) {
    // Agent 0 skips the pool search and ends, like an unknown agent, in the answer 7.
    const CharCliHero* h = agent ? CharCliHeroFindByAgent(agent) : nullptr;
    const GmHeroCommandEntry* e = h ? GmHeroCommanderFindHero(h->heroId) : nullptr;
    return e ? e->slot : SLOTS;
}
