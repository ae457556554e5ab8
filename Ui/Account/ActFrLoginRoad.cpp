// The login road run over the login frame's own context.
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"

namespace {

// One login frame at a time: the region its notification 7 hands up lives here.
i32 s_region = 0;

void OpenSlot(u32 frame, u32 slot, uptr param) {
    ActFrLoginOpenSlot(frame, slot, param);
}

bool MakeHost(u32 loginFrame, ActLoginRoadHost* host) {
    ActFrLoginContext* c = ActFrLoginGetContext(loginFrame);
    if (!c) return false;
    s_region = ActFrLoginEffectiveRegion(c);
    *host = {loginFrame, &c->result, &c->accountKind, &s_region, OpenSlot, ActFrLoginShowLogin};
    return true;
}

}  // namespace

u32 ActLoginRoadOnNotify(u32 loginFrame, const FrameNotify* notify) {
    ActLoginRoadHost host;
    if (notify && MakeHost(loginFrame, &host)) ActLoginRoadNotify(host, notify);
    return 0;
}

void ActLoginRoadOnMatrixResult(u32 loginFrame, const void* record, u32 size) {
    // The record comes from the server: a short one is refused, not read past.
    if (!record || size < 4) {
        LogPrintA(2, "Login: matrix answer result of %u bytes ignored", size);
        return;
    }
    ActLoginRoadHost host;
    if (MakeHost(loginFrame, &host)) ActLoginRoadCodeSent(host, LeRead32(static_cast<const u8*>(record)));
}
