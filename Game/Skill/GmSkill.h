// The skill image module: the icon texture cache shared by every skill image, the clock wipe, the
// skill image control and its overlays.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/Skill/GmClock.h"
#include "Game/Skill/GmCtlTextureCache.h"

// The icons a map will show (UI message 0x10000110): `count` file ids.
struct GmCtlSkImageIcons {
    u32 count;
    const u32* ids;
};

// The single cache lives while its use count is above 0: the skill image class holds one use and
// the game frame another. Open answers the cache.
GmCtlTextureCache* GmCtlSkImageCacheOpen();
void GmCtlSkImageCacheClose();
// Loads each id unreferenced, in order (the cache must exist).
void GmCtlSkImagePreloadIcons(const GmCtlSkImageIcons* icons);
// Keeps at most 100 unreferenced icons (the cache must exist).
void GmCtlSkImageTrimCache();
// The cache (null while closed) and its use count.
GmCtlTextureCache* GmCtlSkImageCache();
u32 GmCtlSkImageCacheUses();
// Tests: puts a cache in place without a use (null clears it).
void GmCtlSkImageCacheSetForTest(GmCtlTextureCache* cache);
