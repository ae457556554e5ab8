// The inventory of an agent: the player's own or an active hero's.
#include "Game/Items/GmItemAgent.h"

#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"

u32 GmItemGetAgentInventoryId(u32 agent) {
    if (!agent) return 0;
    if (agent == CharCliGetControlledAgentId()) return ItemCliGetInventoryOwner();
    if (const CharCliHero* hero = CharCliHeroFindByAgent(agent)) return hero->inventoryId;
    return 0;
}
