// Least form of the PvP/PvE choice: an empty frame.
#include "Engine/Frame/FrApi.h"
#include "Ui/CharSelect/UiPvpPvm.h"

u32 UiPvpPvmProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
