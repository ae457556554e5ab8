// What the shell's Game frame calls of the game view besides its procedure: the start camera and the
// skill image cache.
#include "Base/rtl/EdError.h"
#include "Game/Camera/GmCam.h"
#include "Game/Skill/GmSkill.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewShell.h"

namespace {

GmViewShellRecord s_gvsRecord = {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0};
// The module's own trim keeps this many.
constexpr u32 GMVS_TRIM_SKILL_IMAGES = 100;

}  // namespace

void GmApiCameraForPoint(const float position[3], float facing, float eye[3], float lookAt[3]) {
    ASSERT(position && eye && lookAt);
    GmCamPlaceAtPoint(position[0], position[1], facing, eye, lookAt);
}

// The game frame's use of the skill image module's icon cache.
void GmApiSkillImageCacheAcquire() {
    GmCtlSkImageCacheOpen();
    ++s_gvsRecord.cacheReferences;
}

void GmApiSkillImageCacheRelease() {
    ASSERT_MSG(s_gvsRecord.cacheReferences != 0, "GmApi: skill image cache released without a reference");
    --s_gvsRecord.cacheReferences;
    GmCtlSkImageCacheClose();
}

void GmApiSkillImageCacheTrim(u32 keep) {
    ++s_gvsRecord.trims;
    s_gvsRecord.lastTrim = keep;
    if (!GmCtlSkImageCache()) return;
    if (keep == GMVS_TRIM_SKILL_IMAGES) GmCtlSkImageTrimCache();
    else GmCtlTextureCacheTrim(GmCtlSkImageCache(), keep);
}

void GmApiSkillImageCacheLookup(u32 image) {
    const GmCtlSkImageIcons icons = {1, &image};
    GmCtlSkImagePreloadIcons(&icons);
}

bool GmApiSkillImageCacheHeld() { return GmCtlSkImageCache() != nullptr; }

GmViewShellRecord GmViewShellRecordForTest() {
    GmViewShellRecord r = s_gvsRecord;
    const GmViewShellRecord views = GmViewRecordOfView();
    r.viewsCreated = views.viewsCreated;
    r.viewsDestroyed = views.viewsDestroyed;
    r.lastParam = views.lastParam;
    r.cacheImages = GmCtlSkImageCache() ? GmCtlTextureCacheCount(GmCtlSkImageCache()) : 0;
    return r;
}

void GmViewShellResetForTest() {
    const u32 refs = s_gvsRecord.cacheReferences;
    s_gvsRecord = {0, 0, 0, refs, 0, 0xFFFFFFFFu, 0};
    GmViewResetRecordOfView();
}
