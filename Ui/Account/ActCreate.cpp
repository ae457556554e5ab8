// The account creation window's least form: an empty frame that notes its creations until the screen is built.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiLeastScreenRecord s_ActCreateProcRecord = {};
}  // namespace

u32 ActCreateProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ++s_ActCreateProcRecord.created;
        s_ActCreateProcRecord.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
    }
    return FrameDefaultProc(msg, value, out);
}

UiLeastScreenRecord ActCreateProcRecordForTest() {
    const UiLeastScreenRecord taken = s_ActCreateProcRecord;
    s_ActCreateProcRecord = {};
    return taken;
}
