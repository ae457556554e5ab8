// Least form of the login prompt: a frame that answers when a test tells it to.
#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {

u32 PromptProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_LOGIN_PROMPT_ANSWER_FOR_TEST) {
        ASSERT(value == UI_LOGIN_PROMPT_DONE || value == UI_LOGIN_PROMPT_CANCELLED);
        const u32 frame = msg->frameId;
        FrameNotifyParent(frame, u32(value), 0, 0);
        if (FrameIsValid(frame)) FrameDestroy(frame);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

u32 UiLoginPromptCreate(u32 parent, u32 childId) {
    return FrameCreate(parent, 0, childId, PromptProc, 0, nullptr);
}
