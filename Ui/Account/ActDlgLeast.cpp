// Least forms of the account dialogs of the login frame's slots: empty frames until the dialogs are
// built; tests raise their answers with FrameNotifyParent.
#include "Engine/Frame/FrApi.h"
#include "Ui/Account/ActDialogs.h"

u32 ActDlgEulaProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

u32 ActDlgMatrixProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

u32 ActCtlChangeEmailProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

u32 ActDlgValidationProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
