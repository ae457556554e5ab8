// Stand-ins for the selector and the select screen's dialogs until they are merged.
#include "Engine/Frame/FrApi.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChSelector.h"

// Stand-in: no cards; nothing chosen.
u32 UiChSelectorProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_CH_SELECTOR_GET_SELECTION && out) *reinterpret_cast<i32*>(out) = -1;
    return FrameDefaultProc(msg, value, out);
}
// Stand-in: an empty dialog.
u32 UiPaidRenameProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
// Stand-in: an empty dialog.
u32 UiRenameProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
// Stand-in: an empty dialog.
u32 UiChDeleteProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
