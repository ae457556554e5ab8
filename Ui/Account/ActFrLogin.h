// The login frame, child 0 of the pre-game frame. Its creation parameter is an account name or none.
// Notifications to the parent: 6 login result, 7 account creation (record), 8 account editor.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 ActFrLoginProc(const FrameMsg* msg, uptr value, uptr out);
// Hands the password and character to the login frame, which logs in at once.
void ActFrLoginAutoLogin(u32 frame, const char16_t* password, const char16_t* character);
