#include "Game/Status/LdFrame.h"

#include <vector>

#include "Engine/Frame/FrApi.h"

namespace {
std::vector<u32> s_codes;
LdFrameCreate s_create = {};
}  // namespace

u32 LdFrameProc(const FrameMsg* msg, uptr value, uptr out) {
    s_codes.push_back(msg->code);
    if (msg->code == FRAME_MSG_CREATE && value) {
        const uptr param = *reinterpret_cast<const uptr*>(value);
        if (param) s_create = *reinterpret_cast<const LdFrameCreate*>(param);
    }
    return FrameDefaultProc(msg, value, out);
}

void LdFrameTakeCodesForTest(u32* out, u32 capacity, u32* count) {
    *count = static_cast<u32>(s_codes.size());
    for (u32 i = 0; i < capacity && i < *count; ++i) out[i] = s_codes[i];
    s_codes.clear();
}

LdFrameCreate LdFrameLastCreateForTest() {
    return s_create;
}

void LdFrameResetForTest() {
    s_codes.clear();
    s_create = {};
}
