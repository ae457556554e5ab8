// The select screen's modal dialogs: the paid rename (child 19), the rename the server demands
// (child 20) and the delete confirmation (child 15). Each is created with style 48 and a pointer to the
// character's name as creation parameter, notifies 6 (done) or 7 (cancelled) and destroys itself.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 UiPaidRenameProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiRenameProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiChDeleteProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    UI_CH_DLG_NOTIFY_DONE = 6,  // renames: const UiChRenameNames*; delete: the name
    UI_CH_DLG_NOTIFY_CANCEL = 7,
};
