// Which players and agents the camera may follow.
#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Game/View/GmApi.h"

namespace {

// The character state flag of a dead character.
constexpr u32 GMF_STATE_DEAD = 0x10;

bool GmfPlayerInParty(u32 player) { return PartyCliFindPartyPlayer(PartyCliGetPartyId(), player) != 0; }
bool GmfPartyHelper(u32 agent) {
    const u32 party = PartyCliGetPartyId();
    return PartyCliFindPartyHenchman(party, agent) != 0 || PartyCliFindPartyHero(party, agent) != 0;
}
u32 GmfAgentPlayer(u32 agent) { return AvAgentHasView(agent) ? AvGetCharPlayerNumber(agent) : 0; }

// Reads the client modules afresh on each call and hands the three party lookups over as function
// pointers, so the rules below depend on nothing but the facts they are given.
GmFocusFacts GmfFacts() {
    const u32 controlled = CharCliGetControlledAgentId();
    // Without a controlled agent, or with one that has no view, the character counts as alive,
    // which keeps the party members out of reach.
    const bool dead = controlled && AvAgentHasView(controlled) && (AvGetCharStateFlags(controlled) & GMF_STATE_DEAD);
    return {MsCliIsObserving(), MsCliGetPlayerNumber(), controlled, dead, GmfPlayerInParty, GmfPartyHelper,
            GmfAgentPlayer};
}

}  // namespace

bool GmViewCanFocusPlayerOf(const GmFocusFacts& f, u32 player) {
    ASSERT(f.playerInParty && f.partyHelper && f.agentPlayer);
    if (f.observing) return true;
    if (player && player == f.localPlayer) return true;
    // Party members open up once the controlled character is dead. Player 0 stands for no player
    // and passes only while observing.
    return player && f.controlledDead && f.playerInParty(player);
}

bool GmViewCanFocusAgentOf(const GmFocusFacts& f, u32 agent) {
    if (f.observing) return true;
    if (!agent) return false;
    // An agent of the local player passes here even if it is not the controlled one.
    if (const u32 player = f.agentPlayer(agent); player && GmViewCanFocusPlayerOf(f, player)) return true;
    if (agent == f.controlledAgent) return true;
    return f.controlledDead && f.partyHelper(agent);
}

bool GmViewCanFocusPlayer(u32 player) { return GmViewCanFocusPlayerOf(GmfFacts(), player); }
bool GmViewCanFocusAgent(u32 agent) { return GmViewCanFocusAgentOf(GmfFacts(), agent); }
