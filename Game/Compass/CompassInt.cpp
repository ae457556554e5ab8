// Flag slots to hero agents and back.
#include "Game/Compass/CompassInt.h"

#include "Client/Char/CharCliApi.h"

// Turns a flag slot into a hero's agent by counting active heroes, and back by trying each slot.
u32 CompassSlotToAgent(u32 slot) {
    if (slot < 1 || slot > COMPASS_HERO_SLOTS) return 0;
    u32 cursor = 0;
    for (u32 n = 1;; ++n) {
        const CharCliHero* h = CharCliHeroEnumActive(&cursor);
        if (!h) return 0;
        if (n == slot) return h->agentId;
    }
}

u32 CompassAgentToSlot(u32 agent, u32 (*heroAgent)(u32 n)) {
    // Must come first: an empty slot also answers 0 and would match.
    if (agent == 0) return 0;
    if (!heroAgent) heroAgent = CompassSlotToAgent;
    for (u32 n = 1; n <= COMPASS_HERO_SLOTS; ++n)
        if (heroAgent(n) == agent) return n;
    return 4;
}
