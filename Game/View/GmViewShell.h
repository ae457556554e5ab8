// What the shell's Game frame calls of the game view: the game view's frame procedure (GmView.h),
// the camera placed for a start point, and the shared skill image cache (one cache, counted
// references; it keeps the image ids it was asked for).
#pragma once
#include "Base/rtl/Types.h"
#include "Game/View/GmView.h"

// The eye and look-at of the camera for a start position and facing (radians): the camera's own
// placement over the ground there; z points down.
void GmApiCameraForPoint(const float position[3], float facing, float eye[3], float lookAt[3]);

// The skill image cache: the first reference makes it, the last release destroys it (a release
// without a reference is a failed check). Trim keeps at most `keep` images; look-up loads what it
// does not hold (a failed check without a cache).
void GmApiSkillImageCacheAcquire();
void GmApiSkillImageCacheRelease();
void GmApiSkillImageCacheTrim(u32 keep);
void GmApiSkillImageCacheLookup(u32 image);
// Whether a reference holds the cache (look-ups may be made).
bool GmApiSkillImageCacheHeld();

// Tests.
struct GmViewShellRecord {
    u32 viewsCreated;
    u32 viewsDestroyed;
    u32 lastParam;        // creation parameter of the last game view
    u32 cacheReferences;  // current
    u32 cacheImages;      // images held
    u32 lastTrim;         // `keep` of the last trim (0xFFFFFFFF: none)
    u32 trims;
};
GmViewShellRecord GmViewShellRecordForTest();
// Counters back to zero; the cache and its references stay.
void GmViewShellResetForTest();
