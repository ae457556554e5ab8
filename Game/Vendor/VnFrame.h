// The vendor window (regular and big forms) and the merchant's interaction window. Until it is built
// its procedure only answers creation and destruction.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 VnFrameProc(const FrameMsg* msg, uptr value, uptr out);
