// The colour picker control: for now it records what it is told.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// Create parameter: const GmColorPickParam*; control message 65 selects an index; the picker notifies
// its parent 6 {index} when an index is chosen.
struct GmColorPickParam {
    const u32* colours;
    u32 zero0, zero1;
    u32 count;
    u32 columns;
    i32 none;  // the index of no choice
};
u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out);
// The create parameters as given (zeroed for a frame never created).
GmColorPickParam GmCtlColorPickParamForTest(u32 frame);
i32 GmCtlColorPickSelectedForTest(u32 frame);  // the last index of message 65, -1 before any
// The player picks colour `index`: notification 6 {index}, as message 65 does.
void GmCtlColorPickClickForTest(u32 frame, u32 index);
