// The concise skill text offer's least form: an empty frame that notes its creations until the screen is built.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiLeastScreenRecord s_ActDlgConciseSkillTextOfferProcRecord = {};
}  // namespace

u32 ActDlgConciseSkillTextOfferProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ++s_ActDlgConciseSkillTextOfferProcRecord.created;
        s_ActDlgConciseSkillTextOfferProcRecord.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
    }
    return FrameDefaultProc(msg, value, out);
}

UiLeastScreenRecord ActDlgConciseSkillTextOfferProcRecordForTest() {
    const UiLeastScreenRecord taken = s_ActDlgConciseSkillTextOfferProcRecord;
    s_ActDlgConciseSkillTextOfferProcRecord = {};
    return taken;
}
