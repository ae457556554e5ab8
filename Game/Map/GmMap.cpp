// The map window and the world map, keeping nothing yet.
#include "Game/Map/GmMap.h"

#include "Game/GmLeastProc.h"

GM_PLAIN_WINDOW_PROC(GmMapWorldProc)
