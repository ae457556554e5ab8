// The map window, keeping nothing yet; the world map lives in GmMapWorld.
#include "Game/Map/GmMap.h"

#include "Game/GmLeastProc.h"

GM_PLAIN_WINDOW_PROC(GmMapWindowProc)
