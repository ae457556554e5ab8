// Least forms of music: no music plays.
#include "Engine/Sound/SndInternal.h"

void SndMusicUpdate() {}
void SndMusicOnChannelVolume(u32) {}
void SndMusicStopAll() {}
void SndMusicDestroyAll() {}
