// The software mixer that both sound layers play through: one output of 44.1 kHz, stereo, 16 bits;
// voices over 16-bit PCM buffers of one or two channels at any rate. The UI task and the decode
// thread call it while the mixer thread renders, so every call takes the mixer's one lock.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 SND_MIX_RATE = 44100;
inline constexpr u32 SND_MIX_CHANNELS = 2;
inline constexpr u32 SND_MIX_BLOCK = 4;  // bytes per output frame
// Rates outside this range are clamped: below it a voice would stall, above it one output frame
// would skip whole buffers.
inline constexpr u32 SND_MIX_FREQ_MIN = 100;
inline constexpr u32 SND_MIX_FREQ_MAX = 200'000;
// Millibel range of a voice's volume and of a pan attenuation; the floor is silence.
inline constexpr i32 SND_MIX_MB_SILENT = -10'000;

struct SndMix;
struct SndMixVoice;

struct SndMixVec {
    float x, y, z;
};

SndMix* SndMixCreate();
// Voices still held are released with it.
void SndMixDestroy(SndMix* mix);

// A stopped voice over a zeroed buffer of `bytes` (whole frames of 16-bit samples); null for a
// format the mixer cannot play (channels other than 1 or 2, size 0 or not whole frames).
SndMixVoice* SndMixVoiceCreate(SndMix* mix, u32 channels, u32 rate, u32 bytes);
// A new stopped voice over the same data, with the original's settings.
SndMixVoice* SndMixVoiceDuplicate(SndMix* mix, SndMixVoice* voice);
void SndMixVoiceRelease(SndMix* mix, SndMixVoice* voice);

u32 SndMixVoiceSize(SndMix* mix, const SndMixVoice* voice);
u32 SndMixVoiceBlockAlign(SndMix* mix, const SndMixVoice* voice);
// Locks `bytes` from `offset`, wrapping at the end of the buffer into a second part. The parts are a
// copy that the unlock writes back, so the mixer is never blocked in between. False (parts null)
// when the range does not fit or the voice is locked already.
bool SndMixVoiceLock(SndMix* mix, SndMixVoice* voice, u32 offset, u32 bytes, void** part1, u32* size1,
                     void** part2, u32* size2);
void SndMixVoiceUnlock(SndMix* mix, SndMixVoice* voice);

void SndMixVoicePlay(SndMix* mix, SndMixVoice* voice, bool loop);
void SndMixVoiceStop(SndMix* mix, SndMixVoice* voice);
bool SndMixVoiceIsPlaying(SndMix* mix, const SndMixVoice* voice);
// Changes whether a playing (or later played) voice wraps at its end.
void SndMixVoiceSetLoop(SndMix* mix, SndMixVoice* voice, bool loop);
bool SndMixVoiceIsLooping(SndMix* mix, const SndMixVoice* voice);
// The play cursor in bytes: whole frames times the block alignment.
u32 SndMixVoiceGetPosition(SndMix* mix, const SndMixVoice* voice);
void SndMixVoiceSetPosition(SndMix* mix, SndMixVoice* voice, u32 bytes);

void SndMixVoiceSetVolumeMb(SndMix* mix, SndMixVoice* voice, i32 mb);
// Linear gain 0..1 (the kit's volume); non-finite is silence.
void SndMixVoiceSetGain(SndMix* mix, SndMixVoice* voice, float gain);
// DirectSound's pan: negative attenuates the right channel, positive the left, by that many millibels.
void SndMixVoiceSetPanMb(SndMix* mix, SndMixVoice* voice, i32 pan);
// The kit's balance -1..1: left min(1, 1 - p), right min(1, 1 + p), so the centre keeps full level.
void SndMixVoiceSetPanBalance(SndMix* mix, SndMixVoice* voice, float pan);
// Hz; 0 restores the buffer's own rate.
void SndMixVoiceSetFrequency(SndMix* mix, SndMixVoice* voice, u32 hz);
u32 SndMixVoiceGetFrequency(SndMix* mix, const SndMixVoice* voice);

// 3-D voices take their gain from the distance and their pan from the listener (balance law).
void SndMixVoiceSet3d(SndMix* mix, SndMixVoice* voice, bool enabled);
void SndMixVoiceSetPosition3d(SndMix* mix, SndMixVoice* voice, SndMixVec position);
void SndMixVoiceSetDistances(SndMix* mix, SndMixVoice* voice, float minDistance, float maxDistance);
void SndMixSetRolloff(SndMix* mix, float rolloff);
// Right is top x front, the left-handed rule of the world coordinates the callers pass unchanged.
void SndMixSetListener(SndMix* mix, SndMixVec position, SndMixVec front, SndMixVec top);

// Renders `frames` interleaved stereo frames, advancing every playing voice.
void SndMixRender(SndMix* mix, i16* out, u32 frames);

// Gains the mixer applies (tests and the 3-D rule's callers).
float SndMixGainFromMb(i32 mb);
float SndMixDistanceGain(float distance, float minDistance, float maxDistance, float rolloff);
