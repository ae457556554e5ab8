// The labels attached to agents and the map title card. Until the title card is built it only
// counts.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// Sets the labels up for a game view (its frame), steps them once a frame, shuts them down.
void AtInit(u32 view);
void AtStep();
void AtShutdown();
// A party label over another player (child 0x4000000 + agent of the game view); its creation value
// is a pointer to the record below, read only while the label is created.
struct AtPartyRecord {
    u32 player;
    u32 count;  // below 2: the party-member entry; else an icon and the count
    u32 color;
};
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
