// What the map API's files share.
#pragma once
#include "Base/rtl/Types.h"

struct MapRecord;
// The current map; without one, a level-1 line the first time per entry.
MapRecord* MapCurrentOrLog(const char* entry);
// The footstep kind of a prop model's file flags and of a terrain ground type.
u32 MapSurfaceKindOfFlags(u32 fileFlags);
u32 MapSurfaceKindOfGround(u32 groundType);
