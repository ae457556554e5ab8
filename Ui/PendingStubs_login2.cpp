// Stand-ins for the login dialog and the login road until they merge.
#include <cstring>

#include "Engine/Frame/FrApi.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"

// Stand-in: the login dialog is an empty frame.
u32 ActDlgLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// Stand-in: the login slot's 6 {record, kind} completes at once; its 7 asks for an account.
u32 ActLoginRoadOnNotify(u32 loginFrame, const FrameNotify* n) {
    ActFrLoginContext* c = ActFrLoginGetContext(loginFrame);
    if (!c || n->childId != ACT_FR_LOGIN_CHILD_SLOT_FIRST + ACT_LOGIN_SLOT_LOGIN) return 0;
    if (n->code == 6 && n->arg) {
        const auto* words = reinterpret_cast<const uptr*>(n->arg);
        std::memcpy(&c->result, reinterpret_cast<const void*>(words[0]), sizeof c->result);
        c->accountKind = u32(words[1]);
        FrameEnable(loginFrame, 0);
        FrameNotifyParent(loginFrame, 6, reinterpret_cast<uptr>(&c->result), 0);
    } else if (n->code == 7) {
        static i32 region;
        region = ActFrLoginEffectiveRegion(c);
        FrameNotifyParent(loginFrame, 7, 0, reinterpret_cast<uptr>(&region));
    }
    return 0;
}

// Stand-in: nothing until the road merges.
void ActLoginRoadOnMatrixResult(u32, const void*, u32) {}
