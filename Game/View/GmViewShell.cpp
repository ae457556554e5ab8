// What the shell's Game frame calls of the game view besides its procedure: the start camera and the
// skill image cache.
#include <set>

#include "Base/rtl/EdError.h"
#include "Game/Camera/GmCam.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewShell.h"

namespace {

GmViewShellRecord s_gvsRecord = {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0};
bool s_gvsCache = false;
std::set<u32> s_gvsImages;

}  // namespace

void GmApiCameraForPoint(const float position[3], float facing, float eye[3], float lookAt[3]) {
    ASSERT(position && eye && lookAt);
    GmCamPlaceAtPoint(position[0], position[1], facing, eye, lookAt);
}

void GmApiSkillImageCacheAcquire() {
    s_gvsCache = true;
    ++s_gvsRecord.cacheReferences;
}

void GmApiSkillImageCacheRelease() {
    ASSERT_MSG(s_gvsRecord.cacheReferences != 0, "GmApi: skill image cache released without a reference");
    ASSERT_MSG(s_gvsCache, "GmApi: no skill image cache to release");
    if (--s_gvsRecord.cacheReferences == 0) {
        s_gvsCache = false;
        s_gvsImages.clear();
    }
}

void GmApiSkillImageCacheTrim(u32 keep) {
    ++s_gvsRecord.trims;
    s_gvsRecord.lastTrim = keep;
    while (s_gvsImages.size() > keep) s_gvsImages.erase(std::prev(s_gvsImages.end()));
}

void GmApiSkillImageCacheLookup(u32 image) {
    ASSERT_MSG(s_gvsCache, "GmApi: no skill image cache");
    s_gvsImages.insert(image);
}

bool GmApiSkillImageCacheHeld() { return s_gvsCache; }

GmViewShellRecord GmViewShellRecordForTest() {
    GmViewShellRecord r = s_gvsRecord;
    const GmViewShellRecord views = GmViewRecordOfView();
    r.viewsCreated = views.viewsCreated;
    r.viewsDestroyed = views.viewsDestroyed;
    r.lastParam = views.lastParam;
    r.cacheImages = static_cast<u32>(s_gvsImages.size());
    return r;
}

void GmViewShellResetForTest() {
    const u32 refs = s_gvsRecord.cacheReferences;
    s_gvsRecord = {0, 0, 0, refs, 0, 0xFFFFFFFFu, 0};
    GmViewResetRecordOfView();
}
