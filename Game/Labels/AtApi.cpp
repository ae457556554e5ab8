// The map title that only counts yet.
#include "Game/Labels/AtApi.h"

void GmLabelShowMapTitle(u32 /*view*/) { AtCountTitleForTest(); }
