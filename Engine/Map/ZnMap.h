// The zone map: the streamed ground-cover instances in their level windows.
#pragma once
#include "Base/rtl/Types.h"

struct ZnMap {
    u32 frozen = 0;  // while set, instances do not fade for blocking the view
};
