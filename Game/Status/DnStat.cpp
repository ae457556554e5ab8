#include "Game/Status/DnStat.h"

#include <vector>

#include "Engine/Frame/FrApi.h"

namespace {
bool s_enabled = true;
std::vector<u32> s_codes;
}  // namespace

u32 DnStatProc(const FrameMsg* msg, uptr value, uptr out) {
    s_codes.push_back(msg->code);
    return FrameDefaultProc(msg, value, out);
}

void DnStatSetEnabled(bool on) {
    s_enabled = on;
}

bool DnStatIsEnabledForTest() {
    return s_enabled;
}

void DnStatTakeCodesForTest(u32* out, u32 capacity, u32* count) {
    *count = static_cast<u32>(s_codes.size());
    for (u32 i = 0; i < capacity && i < *count; ++i) out[i] = s_codes[i];
    s_codes.clear();
}

void DnStatResetForTest() {
    s_enabled = true;
    s_codes.clear();
}
