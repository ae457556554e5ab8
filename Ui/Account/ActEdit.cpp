// The account editor's least form: an empty frame that notes its creations until the screen is built.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiLeastScreenRecord s_ActEditProcRecord = {};
}  // namespace

u32 ActEditProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ++s_ActEditProcRecord.created;
        s_ActEditProcRecord.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
    }
    return FrameDefaultProc(msg, value, out);
}

UiLeastScreenRecord ActEditProcRecordForTest() {
    const UiLeastScreenRecord taken = s_ActEditProcRecord;
    s_ActEditProcRecord = {};
    return taken;
}
