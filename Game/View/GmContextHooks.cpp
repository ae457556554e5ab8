// The in-game windows' own contexts: nothing to keep until those windows are built.
#include "Game/View/GmContext.h"

void GuildContextReset() {}
void GuildContextDestroy() {}
void ObContextReset() {}
void ObContextDestroy() {}
