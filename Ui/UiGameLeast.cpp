// Least forms until the Game frame and the screenshots are built: they note what reaches them.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiGameLeastRecord s_record = {};
}  // namespace

u32 UiGameProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) ++s_record.gameFramesCreated;
    return FrameDefaultProc(msg, value, out);
}

UiGameLeastRecord UiGameLeastTakeRecordForTest() {
    const UiGameLeastRecord taken = s_record;
    s_record = {};
    return taken;
}
