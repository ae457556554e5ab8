// Least forms of the game view's procedure, its start camera and the skill image cache.
#include <cmath>
#include <set>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrApi.h"
#include "Game/View/GmViewShell.h"

namespace {

// The start camera stands this far behind and above the point until the camera is built.
constexpr float kGvsBack = 400.0f;
// Height is subtracted because z points down. With position (1000, 2000, 0) and facing 0, the eye
// stands at (600, 2000, -150) and looks at the point itself.
constexpr float kGvsHeight = 150.0f;

GmViewShellRecord s_gvsRecord = {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0};
bool s_gvsCache = false;
std::set<u32> s_gvsImages;

}  // namespace

u32 GmViewProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ++s_gvsRecord.viewsCreated;
        // The creation value points at a pointer-sized word holding the view's parameter. A null
        // value counts as parameter 0.
        s_gvsRecord.lastParam = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : 0;
    } else if (msg->code == FRAME_MSG_DESTROY) {
        ++s_gvsRecord.viewsDestroyed;
    }
    return FrameDefaultProc(msg, value, out);
}

void GmApiCameraForPoint(const float position[3], float facing, float eye[3], float lookAt[3]) {
    ASSERT(position && eye && lookAt);
    for (u32 i = 0; i < 3; ++i) lookAt[i] = position[i];
    eye[0] = position[0] - std::cos(facing) * kGvsBack;
    eye[1] = position[1] - std::sin(facing) * kGvsBack;
    eye[2] = position[2] - kGvsHeight;
}

void GmApiSkillImageCacheAcquire() {
    s_gvsCache = true;
    ++s_gvsRecord.cacheReferences;
}

void GmApiSkillImageCacheRelease() {
    ASSERT_MSG(s_gvsRecord.cacheReferences != 0, "GmApi: skill image cache released without a reference");
    ASSERT_MSG(s_gvsCache, "GmApi: no skill image cache to release");
    // References nest, so the image ids are dropped only when the count returns to zero. With two
    // references, the first release leaves the cache usable for the other holder.
    if (--s_gvsRecord.cacheReferences == 0) {
        s_gvsCache = false;
        s_gvsImages.clear();
    }
}

void GmApiSkillImageCacheTrim(u32 keep) {
    ++s_gvsRecord.trims;
    // The set is ordered by id, so trimming removes the largest ids first, whatever the order of
    // the look-ups. With {3, 8, 20} and keep 2, id 20 goes.
    s_gvsRecord.lastTrim = keep;
    while (s_gvsImages.size() > keep) s_gvsImages.erase(std::prev(s_gvsImages.end()));
}

void GmApiSkillImageCacheLookup(u32 image) {
    ASSERT_MSG(s_gvsCache, "GmApi: no skill image cache");
    s_gvsImages.insert(image);
}

GmViewShellRecord GmViewShellRecordForTest() {
    GmViewShellRecord r = s_gvsRecord;
    r.cacheImages = static_cast<u32>(s_gvsImages.size());
    return r;
}

void GmViewShellResetForTest() {
    // Outstanding holders will still release after a reset, so their count must survive it.
    const u32 refs = s_gvsRecord.cacheReferences;
    s_gvsRecord = {0, 0, 0, refs, 0, 0xFFFFFFFFu, 0};
}
