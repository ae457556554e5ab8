// The servers' secrets that pair with the client's public values (Net/Msg's settings): only the
// local servers hold them, so the client program carries none.
#pragma once
#include "Base/rtl/Types.h"

const u8* MsgDefaultServerExponent();  // 64 bytes, least significant first (key exchange)
const u8* MsgDefaultRsaPrivate();      // 256 bytes, least significant first (private exponent)
