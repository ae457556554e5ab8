// Least form of the PvP/PvE choice: an empty frame.
#include "Ui/CharSelect/UiPvpPvm.h"

#include "Engine/Frame/FrApi.h"

u32 UiPvpPvmProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
