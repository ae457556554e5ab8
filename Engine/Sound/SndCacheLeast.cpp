// Least forms of the cache and the sound objects: no sound object is ever made, so
// every handle reads as not playing and every walk finds nothing.
#include "Base/rtl/Mem.h"
#include "Engine/Sound/SndInternal.h"

namespace {

constexpr u64 MIB = 1024 * 1024;
u64 s_budget = 0;

}  // namespace

// Smaller machines keep fewer decoded sounds.
u64 SndCacheBudgetFor(u32 totalPhysMb) {
    return totalPhysMb < 272 ? 16 * MIB : totalPhysMb < 400 ? 32 * MIB : 64 * MIB;
}
void SndCacheSetBudget() {
    MemStatus status = {};
    MemGetStatus(&status);
    s_budget = SndCacheBudgetFor(status.totalPhysMb);
}
u64 SndCacheGetBudget() {
    return s_budget;
}
void SndCachePlay(const char16_t*, const SndParams*, CSoundHandle*) {}
void SndCacheApplyChannel(u32) {}
void SndCacheProcessLoading() {}
void SndCacheTrim() {}
void SndCacheDropNonScript() {}
void SndCacheDestroyAll() {}
void SndSoundsCollectFinished() {}
void SndSoundsRunScripted() {}
void SndSoundsStepEnvelopes() {}
void SndSoundsUpdateOcclusion() {}
void SndSoundsSelectVoices3d() {}
void SndSoundsFadeAll(u32) {}
void SndSoundsDetachScripted() {}
void SndSoundsDestroyAll() {}
u32 SndSoundsCount() {
    return 0;
}
u32 SndSoundsGetStat(u32) {
    return 0;
}
void SndSoundSetPosition(CSoundImp*, const float*) {}
void SndSoundSetVolume(CSoundImp*, i32) {}
float SndSoundGetFilterLevel(CSoundImp*) {
    return 0;
}
void SndSoundDetach(CSoundImp*) {}
void SndSoundSetScriptValue(CSoundImp*, u32, u32) {}
void SndSoundStop(CSoundImp*, u32) {}
