// Information windows that keep nothing yet (the quest log is built: QuestLog.cpp).
#include "Game/Info/GmInfoWindows.h"

#include "Game/GmLeastProc.h"

GM_PLAIN_WINDOW_PROC(AttribFrameProc)
GM_PLAIN_WINDOW_PROC(PvpItemCreateProc)
GM_PLAIN_WINDOW_PROC(BkMainProc)
GM_PLAIN_WINDOW_PROC(ScoreSummaryProc)
