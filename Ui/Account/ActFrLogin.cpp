// Least form of the login frame: an empty frame; the login screens fill it in.
#include "Ui/Account/ActFrLogin.h"

#include "Engine/Frame/FrApi.h"

u32 ActFrLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

void ActFrLoginAutoLogin(u32, const char16_t*, const char16_t*) {}
