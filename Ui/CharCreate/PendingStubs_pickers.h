// Stand-in for the character doll control until it lands: it records what it is told and draws
// nothing.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 GmDollProc(const FrameMsg* msg, uptr value, uptr out);

struct GmDollRecord {
    u32 word;       // last appearance word (message 65)
    u32 words;      // how many words it was given
    float opacity;  // message 72
    float phase;    // message 64
    i32 zoom;       // message 67
    u32 camera[3];  // message 71
    u32 view[2];    // message 76
};
// Null for a frame the doll never heard of.
const GmDollRecord* GmDollRecordOf(u32 frame);
void GmDollRecordsClear();

// Stand-ins for the item image and the colour picker controls: they record what they are told.
u32 GmCtlItemImageProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlItemImageShownForTest(u32 frame);    // the last item of message 69
i32 GmCtlColorPickSelectedForTest(u32 frame);  // the last index of message 65, -1 before any
// The player picks colour `index`: notification 6 {index}, as message 65 does.
void GmCtlColorPickClickForTest(u32 frame, u32 index);
