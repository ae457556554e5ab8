// The vendor window, keeping nothing yet.
#include "Game/Vendor/VnFrame.h"

#include "Game/GmLeastProc.h"

GM_PLAIN_WINDOW_PROC(VnFrameProc)
