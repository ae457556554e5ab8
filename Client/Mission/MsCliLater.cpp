// Entry points of the mission module's later steps (clock, observers, feats, tournaments,
// progress, scores and teams): empty until those steps fill them.
#include "Client/Mission/MsCliApi.h"

void MsCliResetGroups(MsCliContext*) {}

bool MsCliFindTeamByKey(u32, MsCliTeamOf*) {
    return false;
}
bool MsCliFindTeamOfParty(u32, MsCliTeamOf*) {
    return false;
}

const MsCliTournament* MsCliGetTournament(u32) {
    return nullptr;
}
u32 MsCliGetTournamentTeamValue(u32) {
    return 0;
}
void MsCliUpdateMatchNotice() {}
