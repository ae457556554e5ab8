// The login dialog (slot 1 of the login frame) and the login road through the frame's dialog slots.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;
struct FrameNotify;

u32 ActDlgLoginProc(const FrameMsg* msg, uptr value, uptr out);
// Control message of the dialog: submit at once with the password given as the value.
inline constexpr u32 ACT_DLG_LOGIN_SUBMIT = 64;

// The road, run by the login frame: a notification of a dialog slot (children 10-14) or of one of the
// road's message boxes (children 0, 6, 7); returns the answer of the notification.
u32 ActLoginRoadOnNotify(u32 loginFrame, const FrameNotify* notify);
// Session event 191, the matrix answer's result record of `size` bytes.
void ActLoginRoadOnMatrixResult(u32 loginFrame, const void* record, u32 size);
