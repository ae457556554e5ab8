// Least forms of the render-model services that the frame system calls before that subsystem
// exists.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

inline constexpr u32 GR_DEVICE_HANDLE_KEY_LEAST = HandleKey("grdv");
