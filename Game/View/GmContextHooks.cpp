// The in-game windows' own contexts: nothing to keep until those windows are built.
#include "Game/View/GmContext.h"

void GmTournamentContextReset() {}
void GmTournamentContextDestroy() {}
void GuildContextReset() {}
void GuildContextDestroy() {}
void ObContextReset() {}
void ObContextDestroy() {}
