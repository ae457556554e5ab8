// The party label and the map title card that keep nothing yet.
#include "Game/Labels/AtApi.h"

#include "Game/GmLeastProc.h"

GM_PLAIN_WINDOW_PROC(AtPartyProc)
void GmLabelShowMapTitle(u32 /*view*/) { AtCountTitleForTest(); }
void GmLabelClearAll() { AtCountClearForTest(); }
