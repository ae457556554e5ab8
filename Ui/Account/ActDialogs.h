// The account dialogs that the login frame opens in its slots 0, 2, 3 and 4: the agreement, the matrix
// card, the change of e-mail address and the validation error. Each notifies its parent (the login
// frame) with its answer; the login road reads the answers.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 ActDlgEulaProc(const FrameMsg* msg, uptr value, uptr out);         // create parameter: territory
u32 ActDlgMatrixProc(const FrameMsg* msg, uptr value, uptr out);       // create parameter: three cells
u32 ActCtlChangeEmailProc(const FrameMsg* msg, uptr value, uptr out);
u32 ActDlgValidationProc(const FrameMsg* msg, uptr value, uptr out);   // create parameter: {result, kind}
