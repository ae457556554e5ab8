// The audio kit the software-mixing device is written against, standing on the one mixer: a
// system with one driver (the output sink), 128 software channels, sounds of raw 16-bit PCM from
// memory, channels started paused, and the listener. Results are 0 on success. Callers serialise
// their calls (the device holds one lock around each); the mixer under it has its own.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Sound/Platform/SndMix.h"

struct SndKitSystem;
struct SndKitSound;
struct SndKitChannel;

using SndKitResult = i32;
inline constexpr SndKitResult SND_KIT_OK = 0;
inline constexpr SndKitResult SND_KIT_ERR_INIT = 1;
inline constexpr SndKitResult SND_KIT_ERR_OUTPUT = 2;
inline constexpr SndKitResult SND_KIT_ERR_FORMAT = 3;
inline constexpr SndKitResult SND_KIT_ERR_CHANNELS = 4;
inline constexpr SndKitResult SND_KIT_ERR_RANGE = 5;
inline constexpr SndKitResult SND_KIT_ERR_SPEAKER_MODE = 6;

// Sound modes.
inline constexpr u32 SND_KIT_LOOP_OFF = 0x1;
inline constexpr u32 SND_KIT_LOOP_NORMAL = 0x2;
inline constexpr u32 SND_KIT_2D = 0x8;
inline constexpr u32 SND_KIT_3D = 0x10;
inline constexpr u32 SND_KIT_SOFTWARE = 0x40;
inline constexpr u32 SND_KIT_OPEN_MEMORY = 0x800;
inline constexpr u32 SND_KIT_OPEN_RAW = 0x1000;
inline constexpr u32 SND_KIT_3D_WORLD_RELATIVE = 0x80000;

inline constexpr i32 SND_KIT_SPEAKER_STEREO = 2;
inline constexpr u32 SND_KIT_FORMAT_PCM16 = 2;
inline constexpr u32 SND_KIT_TIMEUNIT_PCM_BYTES = 2;
inline constexpr i32 SND_KIT_CHANNEL_FREE = -1;
inline constexpr u32 SND_KIT_SOFTWARE_CHANNELS = 128;

// The creation record of a sound from memory (an in-memory record: its size is the caller's sizeof).
struct SndKitCreateInfo {
    u32 size;
    u32 length;  // bytes of data
    i32 channels;
    i32 frequency;
    u32 format;
};

// What a test makes the kit do wrong.
struct SndKitFaults {
    bool failCreate;           // system creation fails
    bool refuseSpeakerMode;    // the first init refuses the speaker mode
};
void SndKitSetFaults(const SndKitFaults* faults);  // null clears
// Tests render by hand (SndMixRender on SndKitSystemMixer) instead of the mixer thread.
void SndKitSetManualRender(bool manual);

// Opens the sink of the platform settings; fails when it cannot.
SndKitResult SndKitSystemCreate(SndKitSystem** out);
SndKitResult SndKitSystemRelease(SndKitSystem* sys);
SndKitResult SndKitGetNumDrivers(SndKitSystem* sys, i32* count);
SndKitResult SndKitGetDriverInfo(SndKitSystem* sys, i32 id, char* name, i32 nameChars);
SndKitResult SndKitGetDriverCaps(SndKitSystem* sys, i32 id, u32* caps, i32* minFrequency, i32* maxFrequency,
                                 i32* speakerMode);
SndKitResult SndKitGetDriver(SndKitSystem* sys, i32* driver);
SndKitResult SndKitSetSoftwareChannels(SndKitSystem* sys, i32 count);
SndKitResult SndKitSetSpeakerMode(SndKitSystem* sys, i32 mode);
SndKitResult SndKitSetDspBufferSize(SndKitSystem* sys, u32 bytes, i32 count);
SndKitResult SndKitSetOutput(SndKitSystem* sys, i32 output);
SndKitResult SndKitInit(SndKitSystem* sys, i32 maxChannels, u32 flags, void* extra);
SndKitResult SndKitGetHardwareChannels(SndKitSystem* sys, i32* hw2d, i32* hw3d, i32* total);
SndKitResult SndKitSet3dListener(SndKitSystem* sys, i32 listener, const SndMixVec* position,
                                 const SndMixVec* velocity, const SndMixVec* forward, const SndMixVec* up);
SndKitResult SndKitSet3dSettings(SndKitSystem* sys, float doppler, float distanceFactor, float rolloff);
SndKitResult SndKitUpdate(SndKitSystem* sys);

// What the system was told (tests).
struct SndKitSettings {
    i32 softwareChannels, speakerMode, output, dspBufferCount, initCount;
    u32 dspBufferBytes;
};
void SndKitGetSettings(SndKitSystem* sys, SndKitSettings* out);
SndMix* SndKitSystemMixer(SndKitSystem* sys);
// With manual rendering: renders `frames` into the sink, in periods.
void SndKitStep(SndKitSystem* sys, u32 frames);

SndKitResult SndKitCreateSound(SndKitSystem* sys, const void* data, u32 mode, const SndKitCreateInfo* info,
                               SndKitSound** out);
SndKitResult SndKitSoundRelease(SndKitSound* sound);
SndKitResult SndKitSoundLock(SndKitSound* sound, u32 offset, u32 length, void** part1, void** part2, u32* length1,
                             u32* length2);
SndKitResult SndKitSoundUnlock(SndKitSound* sound, void* part1, void* part2, u32 length1, u32 length2);

SndKitResult SndKitPlaySound(SndKitSystem* sys, i32 channelId, SndKitSound* sound, bool paused, SndKitChannel** out);
SndKitResult SndKitChannelStop(SndKitChannel* channel);
SndKitResult SndKitChannelSetPaused(SndKitChannel* channel, bool paused);
SndKitResult SndKitChannelIsPlaying(SndKitChannel* channel, bool* playing);
SndKitResult SndKitChannelSetVolume(SndKitChannel* channel, float volume);
SndKitResult SndKitChannelSetPan(SndKitChannel* channel, float pan);
SndKitResult SndKitChannelSetFrequency(SndKitChannel* channel, float hz);
SndKitResult SndKitChannelSetLoopCount(SndKitChannel* channel, i32 count);
SndKitResult SndKitChannelSet3dMinMaxDistance(SndKitChannel* channel, float minDistance, float maxDistance);
SndKitResult SndKitChannelSet3dAttributes(SndKitChannel* channel, const SndMixVec* position,
                                          const SndMixVec* velocity);
SndKitResult SndKitChannelGetPosition(SndKitChannel* channel, u32* position, u32 timeUnit);
