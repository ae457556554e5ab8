// The re-authentication dialog's least form: an empty frame until the account dialogs are built.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

u32 ActDlgAuthProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
