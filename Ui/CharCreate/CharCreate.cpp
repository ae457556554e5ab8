// Character creation's least form: an empty frame that notes its creations until the screen is built.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiLeastScreenRecord s_CharCreateProcRecord = {};
}  // namespace

u32 CharCreateProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ++s_CharCreateProcRecord.created;
        s_CharCreateProcRecord.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
    }
    return FrameDefaultProc(msg, value, out);
}

UiLeastScreenRecord CharCreateProcRecordForTest() {
    const UiLeastScreenRecord taken = s_CharCreateProcRecord;
    s_CharCreateProcRecord = {};
    return taken;
}
