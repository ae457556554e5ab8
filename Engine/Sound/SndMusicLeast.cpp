// Least forms of music and of the two devices that need the platform's mixer: no music plays, and
// each device fails to start, so the sound system turns itself off as after any failed start.
#include "Engine/Sound/SndInternal.h"

namespace {

constinit CSndSilentDevice s_direct;
constinit CSndSilentDevice s_kit;

}  // namespace

void SndMusicUpdate() {}
void SndMusicOnChannelVolume(u32) {}
void SndMusicStopAll() {}
void SndMusicDestroyAll() {}

CSndDevice* SndDirectDevice() {
    return &s_direct;
}
CSndDevice* SndKitDevice() {
    return &s_kit;
}
