// The labels attached to agents and the map title card. Until the party label and the title card
// are built they only count and the party label procedure only answers creation and destruction.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// Sets the labels up for a game view (its frame), steps them once a frame, shuts them down.
void AtInit(u32 view);
void AtStep();
void AtShutdown();
// A party label over another player (child 0x4000000 + agent of the game view).
u32 AtPartyProc(const FrameMsg* msg, uptr value, uptr out);
// Shows the map's title card (a child 0 of the view); removes every attached label.
void GmLabelShowMapTitle(u32 view);
void GmLabelClearAll();

// Tests.
struct AtCallCounts {
    u32 inits, steps, shutdowns, titles, clears;
};
AtCallCounts AtCallCountsForTest();
void AtResetForTest();
void AtCountTitleForTest();
void AtCountClearForTest();
