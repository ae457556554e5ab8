// Least form of the login frame: an empty frame; the login screens fill it in.
#include "Engine/Frame/FrApi.h"
#include "Ui/Account/ActFrLogin.h"

u32 ActFrLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

void ActFrLoginAutoLogin(u32, const char16_t*, const char16_t*) {}
