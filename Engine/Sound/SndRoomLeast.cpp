// Least forms of room effects and occlusion: no presets are read and no room is applied.
#include "Engine/Sound/SndInternal.h"

void SndLoadRoomFile(const char16_t*) {}
void SndFreeRoomPresets() {}
void SndResetRoom() {}
void SndUpdateRoom() {}
void SndUpdateOcclusionFader() {}

// A sound's room record keeps its defaults: nothing occludes it yet.
void SndGetDefaultSoundRoomProps(SndSoundRoomProps* props) {
    *props = SndSoundRoomProps{0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
}
void SndAddRoomSource(CSoundImp*) {}
void SndUpdateSoundOcclusion(const float*, i32, SndSoundRoomProps*, float*, float*) {}
void SndFadeOcclusion(u32, float) {}
