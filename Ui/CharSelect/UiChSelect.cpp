// Least form of character selection: an empty frame that has no slot chosen.
#include "Ui/CharSelect/UiChSelect.h"

#include "Engine/Frame/FrApi.h"

u32 UiChSelectProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_CH_SELECT_GET_CHOSEN_SLOT) return 0xFFFFFFFFu;
    return FrameDefaultProc(msg, value, out);
}
