// The in-game windows' own contexts: nothing to keep until those windows are built.
#include "Game/View/GmContext.h"

void GuildContextReset() {}
void GuildContextDestroy() {}
void GmHelpGuideReset() {}
void GmHelpGuideDestroyLists() {}
void ObContextReset() {}
void ObContextDestroy() {}
