/*
 * Counts the store frame's create messages and keeps the latest creation record in file-wide state
 * that tests read and reset, passing each message on to the default procedure.
 */
#include "Game/Store/Store.h"

#include "Engine/Frame/FrApi.h"

namespace {
u32 s_creations = 0;
StoreCreate s_create = {};
}  // namespace

u32 StoreProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ++s_creations;
        // The value points at a slot holding the parameter, hence two dereferences; null at either
        // level gives a zeroed record.
        const uptr param = value ? *reinterpret_cast<const uptr*>(value) : 0;
        s_create = param ? *reinterpret_cast<const StoreCreate*>(param) : StoreCreate{};
    }
    return FrameDefaultProc(msg, value, out);
}

u32 StoreCreationsForTest() {
    return s_creations;
}

StoreCreate StoreLastCreateForTest() {
    return s_create;
}

void StoreResetForTest() {
    s_creations = 0;
    s_create = {};
}
