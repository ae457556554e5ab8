// The base run-time library in one include.
#pragma once
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Types.h"
