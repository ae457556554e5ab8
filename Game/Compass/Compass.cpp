// The compass, keeping nothing yet.
#include "Game/Compass/Compass.h"

#include "Game/GmLeastProc.h"

GM_PLAIN_WINDOW_PROC(CompassProc)
