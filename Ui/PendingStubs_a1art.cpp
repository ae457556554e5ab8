// Temporary bodies of functions other work provides; removed when that work is merged.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

// Stand-in for the start-up's territory names: no text.
u32 UiTerritoryNameTextId(i32) {
    return 100267;
}

// Stand-in for the re-authentication dialog: an empty frame.
u32 ActDlgAuthProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
