// The sounds the kit writes.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

inline constexpr u32 KIT_SOUND_RATE = 44100;

struct KitSoundSpec {
    u32 id;
    u32 channels;
    u32 milliseconds;
    u32 hertz;
};

const std::vector<KitSoundSpec>& KitSoundList();
// The tone written for a sound, as 16-bit PCM (interleaved when stereo).
std::vector<i16> KitSoundTone(const KitSoundSpec& spec, u32 seed);
