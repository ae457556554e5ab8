// The game view's window list record. The game view declares it; until its header is here, the same
// record is declared for the layout page.
#pragma once
#if __has_include("Game/View/GmViewRegistry.h")
#include "Game/View/GmViewRegistry.h"
#else
#include "Base/rtl/Types.h"
struct GmHudPlacementTable {
    u32 view;
    u32 count;
    const u32* childIds;
    const u8* alwaysShown;
    const u32* slots;
    u32 childIdBound;
};
#endif
