// Stand-ins for neighbours other parts of the shell are building; removed when they land.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

// The download status indicator: an empty frame.
u32 DnStatProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
