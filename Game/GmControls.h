// The item image and colour picker controls: for now they record what they are told.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 GmCtlItemImageProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlItemImageShownForTest(u32 frame);    // the last item of message 69
i32 GmCtlColorPickSelectedForTest(u32 frame);  // the last index of message 65, -1 before any
// The player picks colour `index`: notification 6 {index}, as message 65 does.
void GmCtlColorPickClickForTest(u32 frame, u32 index);
