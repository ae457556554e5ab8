// Attached labels and map title that keep nothing yet.
#include "Game/Labels/AtApi.h"

#include "Game/GmLeastProc.h"

namespace {
AtCallCounts s_atCounts = {};
}  // namespace

void AtInit(u32 /*view*/) { ++s_atCounts.inits; }
void AtStep() { ++s_atCounts.steps; }
void AtShutdown() { ++s_atCounts.shutdowns; }
GM_PLAIN_WINDOW_PROC(AtPartyProc)
void GmLabelShowMapTitle(u32 /*view*/) { ++s_atCounts.titles; }
void GmLabelClearAll() { ++s_atCounts.clears; }
AtCallCounts AtCallCountsForTest() { return s_atCounts; }
void AtResetForTest() { s_atCounts = {}; }
