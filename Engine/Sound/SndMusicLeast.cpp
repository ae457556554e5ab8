// Least forms of music and of the DirectSound device: no music plays, and the device fails to
// start, so the sound system turns itself off as after any failed start.
#include "Engine/Sound/SndInternal.h"

namespace {

constinit CSndSilentDevice s_direct;

}  // namespace

void SndMusicUpdate() {}
void SndMusicOnChannelVolume(u32) {}
void SndMusicStopAll() {}
void SndMusicDestroyAll() {}

CSndDevice* SndDirectDevice() {
    return &s_direct;
}
