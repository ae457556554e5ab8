// Least forms of room effects and occlusion: no presets are read and no room is applied.
#include "Engine/Sound/SndInternal.h"

void SndLoadRoomFile(const char16_t*) {}
void SndFreeRoomPresets() {}
void SndResetRoom() {}
void SndUpdateRoom() {}
void SndUpdateOcclusionFader() {}
