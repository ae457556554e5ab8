// The map title card that keeps nothing yet.
#include "Game/Labels/AtApi.h"

void GmLabelShowMapTitle(u32 /*view*/) { AtCountTitleForTest(); }
void GmLabelClearAll() { AtCountClearForTest(); }
