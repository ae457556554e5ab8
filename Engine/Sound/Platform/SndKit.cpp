/*
 * Puts a small sound-system interface on top of the mixer in SndMix. A sound is a mixer voice that
 * is never started and only holds the samples; playing it duplicates that voice into a channel, so
 * many channels share one copy of the data. Volume, pan, position and pausing are passed straight
 * to the channel's voice, while most system settings are merely recorded. Create the system, then
 * init it, which starts the mixer thread unless manual rendering was chosen first. The handle
 * lists have no lock here, so callers must serialise their calls.
 */
#include "Engine/Sound/Platform/SndKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/Sound/Platform/SndSink.h"
#include "Os/OsLock.h"
#include "Os/Platform/PlatConfig.h"

struct SndKitSound {
    SndKitSystem* sys;
    SndMixVoice* voice;  // never played: the data the channels share
    bool loop;
    bool is3d;
};

// One playing instance of a sound. It holds a slot until SndKitChannelStop deletes it, even when
// its voice has run to the end.
struct SndKitChannel {
    SndKitSystem* sys;
    SndMixVoice* voice;
    // What the caller last asked for; it tells a paused channel from one whose voice has finished,
    // since both have a stopped voice.
    bool paused;
};

struct SndKitSystem {
    SndSink* sink = nullptr;
    SndMix* mix = nullptr;
    SndMixThread* thread = nullptr;
    SndKitSettings settings{};
    bool refuseSpeakerMode = false;
    // Handles die with the system; the kit's callers release theirs first.
    std::vector<SndKitSound*> sounds;
    std::vector<SndKitChannel*> channels;
};

namespace {

// Initialised statically, so a test can set faults before any system exists.
OsCritSect s_faultLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
SndKitFaults s_faults{};
// Read only by SndKitInit; changing it later neither stops nor starts a thread.
std::atomic<bool> s_manual{false};

// Drops a handle from its list without deleting it; the order of the others is kept.
template <typename T>
void Forget(std::vector<T*>* list, T* item) {
    list->erase(std::remove(list->begin(), list->end(), item), list->end());
}

}  // namespace

void SndKitSetFaults(const SndKitFaults* faults) {
    OsCritSectHold hold(&s_faultLock);
    s_faults = faults ? *faults : SndKitFaults{};
}

void SndKitSetManualRender(bool manual) { s_manual.store(manual); }

SndKitResult SndKitSystemCreate(SndKitSystem** out) {
    *out = nullptr;
    // The faults are copied so that the lock is not held while the sink is opened.
    SndKitFaults faults;
    {
        OsCritSectHold hold(&s_faultLock);
        faults = s_faults;
    }
    if (faults.failCreate) return SND_KIT_ERR_INIT;
    // Opened before anything is allocated, so a failure here leaves nothing to undo.
    SndSink* sink = SndSinkOpenConfigured(PlatConfigGet());
    if (!sink) return SND_KIT_ERR_OUTPUT;
    SndKitSystem* sys = new SndKitSystem;
    sys->sink = sink;
    sys->mix = SndMixCreate();
    sys->refuseSpeakerMode = faults.refuseSpeakerMode;
    sys->settings.speakerMode = SND_KIT_SPEAKER_STEREO;
    *out = sys;
    return SND_KIT_OK;
}

// Stops the thread first, because it renders from the mixer and into the sink that are destroyed
// below. Every sound and channel handle is invalid afterwards.
SndKitResult SndKitSystemRelease(SndKitSystem* sys) {
    if (!sys) return SND_KIT_ERR_INIT;
    SndMixThreadStop(sys->thread);
    // Only the handles are deleted here; their voices belong to the mixer and go with
    // SndMixDestroy.
    for (SndKitChannel* c : sys->channels) delete c;
    for (SndKitSound* s : sys->sounds) delete s;
    SndMixDestroy(sys->mix);
    SndSinkClose(sys->sink);
    delete sys;
    return SND_KIT_OK;
}

SndKitResult SndKitGetNumDrivers(SndKitSystem*, i32* count) {
    *count = 1;
    return SND_KIT_OK;
}

SndKitResult SndKitGetDriverInfo(SndKitSystem* sys, i32 id, char* name, i32 nameChars) {
    // A length of at least 1 leaves room for the terminator; a longer sink name is cut to fit.
    if (id != 0 || nameChars <= 0) return SND_KIT_ERR_RANGE;
    std::snprintf(name, static_cast<size_t>(nameChars), "%s", SndSinkName(sys->sink));
    return SND_KIT_OK;
}

SndKitResult SndKitGetDriverCaps(SndKitSystem*, i32 id, u32* caps, i32* minFrequency, i32* maxFrequency,
                                 i32* speakerMode) {
    if (id != 0) return SND_KIT_ERR_RANGE;
    // Each output is optional, so a caller may ask for just one of them.
    if (caps) *caps = 0;
    if (minFrequency) *minFrequency = 0;
    if (maxFrequency) *maxFrequency = 0;
    if (speakerMode) *speakerMode = SND_KIT_SPEAKER_STEREO;
    return SND_KIT_OK;
}

SndKitResult SndKitGetDriver(SndKitSystem*, i32* driver) {
    *driver = 0;
    return SND_KIT_OK;
}

// Recorded for SndKitGetSettings only; the limit SndKitPlaySound applies stays
// SND_KIT_SOFTWARE_CHANNELS.
SndKitResult SndKitSetSoftwareChannels(SndKitSystem* sys, i32 count) {
    sys->settings.softwareChannels = count;
    return SND_KIT_OK;
}

SndKitResult SndKitSetSpeakerMode(SndKitSystem* sys, i32 mode) {
    sys->settings.speakerMode = mode;
    return SND_KIT_OK;
}

SndKitResult SndKitSetDspBufferSize(SndKitSystem* sys, u32 bytes, i32 count) {
    sys->settings.dspBufferBytes = bytes;
    sys->settings.dspBufferCount = count;
    return SND_KIT_OK;
}

SndKitResult SndKitSetOutput(SndKitSystem* sys, i32 output) {
    sys->settings.output = output;
    return SND_KIT_OK;
}

SndKitResult SndKitInit(SndKitSystem* sys, i32, u32, void*) {
    ++sys->settings.initCount;
    // Counting comes before this test, so with the fault set the first init fails and a second one
    // goes through, which lets a caller's retry be tested.
    if (sys->refuseSpeakerMode && sys->settings.initCount == 1) return SND_KIT_ERR_SPEAKER_MODE;
    // A repeated init keeps the thread that is already running, so two never render the same
    // mixer.
    if (!s_manual.load() && !sys->thread) {
        sys->thread = SndMixThreadStart(sys->mix, sys->sink);
        if (!sys->thread) return SND_KIT_ERR_OUTPUT;
    }
    return SND_KIT_OK;
}

SndKitResult SndKitGetHardwareChannels(SndKitSystem*, i32* hw2d, i32* hw3d, i32* total) {
    *hw2d = 0;
    *hw3d = 0;
    *total = 0;
    return SND_KIT_OK;
}

// The listener index and velocity are ignored. The three vectors that are used are dereferenced,
// so none may be null.
SndKitResult SndKitSet3dListener(SndKitSystem* sys, i32, const SndMixVec* position, const SndMixVec*,
                                 const SndMixVec* forward, const SndMixVec* up) {
    SndMixSetListener(sys->mix, *position, *forward, *up);
    return SND_KIT_OK;
}

SndKitResult SndKitSet3dSettings(SndKitSystem* sys, float, float, float rolloff) {
    // The distance factor only scales units that positions and distances share.
    SndMixSetRolloff(sys->mix, rolloff);
    return SND_KIT_OK;
}

// Nothing to do: the setters above and below act on the mixer at once instead of being gathered
// for an update.
SndKitResult SndKitUpdate(SndKitSystem*) { return SND_KIT_OK; }

void SndKitGetSettings(SndKitSystem* sys, SndKitSettings* out) { *out = sys->settings; }

SndMix* SndKitSystemMixer(SndKitSystem* sys) { return sys->mix; }

void SndKitStep(SndKitSystem* sys, u32 frames) {
    SndSinkRenderFrom(sys->sink, sys->mix, frames);
}

SndKitResult SndKitCreateSound(SndKitSystem* sys, const void* data, u32 mode, const SndKitCreateInfo* info,
                               SndKitSound** out) {
    *out = nullptr;
    // Both flags are required, since the data is taken as bare samples in memory with no header to
    // parse.
    const u32 needed = SND_KIT_OPEN_MEMORY | SND_KIT_OPEN_RAW;
    if (!info || info->size < sizeof(SndKitCreateInfo) || (mode & needed) != needed ||
        info->format != SND_KIT_FORMAT_PCM16 || info->channels < 1 || info->channels > 2 || info->frequency <= 0)
        return SND_KIT_ERR_FORMAT;
    // The mixer also refuses a length that is zero or not a whole number of frames, such as 6
    // bytes of stereo.
    SndMixVoice* voice =
        SndMixVoiceCreate(sys->mix, static_cast<u32>(info->channels), static_cast<u32>(info->frequency), info->length);
    if (!voice) return SND_KIT_ERR_FORMAT;
    // Without data the sound starts silent and can be filled through SndKitSoundLock.
    if (data) {
        void *p1, *p2;
        u32 n1, n2;
        if (SndMixVoiceLock(sys->mix, voice, 0, info->length, &p1, &n1, &p2, &n2)) {
            // A lock of the whole buffer from offset 0 cannot wrap, so the first part is all of it
            // and the second stays empty.
            std::memcpy(p1, data, n1);
            SndMixVoiceUnlock(sys->mix, voice);
        }
    }
    SndKitSound* sound = new SndKitSound{sys, voice, (mode & SND_KIT_LOOP_NORMAL) != 0, (mode & SND_KIT_3D) != 0};
    sys->sounds.push_back(sound);
    *out = sound;
    return SND_KIT_OK;
}

// Channels started from this sound play on, because their voices hold their own references to the
// samples.
SndKitResult SndKitSoundRelease(SndKitSound* sound) {
    SndMixVoiceRelease(sound->sys->mix, sound->voice);
    Forget(&sound->sys->sounds, sound);
    delete sound;
    return SND_KIT_OK;
}

SndKitResult SndKitSoundLock(SndKitSound* sound, u32 offset, u32 length, void** part1, void** part2, u32* length1,
                             u32* length2) {
    return SndMixVoiceLock(sound->sys->mix, sound->voice, offset, length, part1, length1, part2, length2)
               ? SND_KIT_OK
               : SND_KIT_ERR_RANGE;
}

// The parts and lengths are ignored; the mixer remembers the locked range and writes all of it
// back.
SndKitResult SndKitSoundUnlock(SndKitSound* sound, void*, void*, u32, u32) {
    SndMixVoiceUnlock(sound->sys->mix, sound->voice);
    return SND_KIT_OK;
}

SndKitResult SndKitPlaySound(SndKitSystem* sys, i32 channelId, SndKitSound* sound, bool paused, SndKitChannel** out) {
    *out = nullptr;
    if (channelId != SND_KIT_CHANNEL_FREE) return SND_KIT_ERR_RANGE;
    // Finished channels count too until they are stopped, so a caller that never stops them runs
    // out after 128.
    if (sys->channels.size() >= SND_KIT_SOFTWARE_CHANNELS) return SND_KIT_ERR_CHANNELS;
    SndMixVoice* voice = SndMixVoiceDuplicate(sys->mix, sound->voice);
    // Set before the voice starts, as the mixer thread may render it right after the play call.
    // The loop flag must also be stored for a paused channel, because unpausing reads it back.
    SndMixVoiceSet3d(sys->mix, voice, sound->is3d);
    SndMixVoiceSetLoop(sys->mix, voice, sound->loop);
    SndKitChannel* channel = new SndKitChannel{sys, voice, paused};
    if (!paused) SndMixVoicePlay(sys->mix, voice, sound->loop);
    sys->channels.push_back(channel);
    *out = channel;
    return SND_KIT_OK;
}

SndKitResult SndKitChannelStop(SndKitChannel* channel) {
    SndMixVoiceRelease(channel->sys->mix, channel->voice);
    Forget(&channel->sys->channels, channel);
    delete channel;
    return SND_KIT_OK;
}

// Stopping a voice keeps its cursor, so unpausing continues from the same place. Only a channel
// that was paused is started again; otherwise a redundant unpause would replay a sound that had
// already ended. The loop flag is read back from the voice, so a loop count set during the pause
// holds.
SndKitResult SndKitChannelSetPaused(SndKitChannel* channel, bool paused) {
    SndMix* mix = channel->sys->mix;
    if (paused)
        SndMixVoiceStop(mix, channel->voice);
    else if (channel->paused)
        SndMixVoicePlay(mix, channel->voice, SndMixVoiceIsLooping(mix, channel->voice));
    channel->paused = paused;
    return SND_KIT_OK;
}

// A paused channel counts as playing, so a caller polling for the end does not discard one it has
// yet to unpause.
SndKitResult SndKitChannelIsPlaying(SndKitChannel* channel, bool* playing) {
    *playing = channel->paused || SndMixVoiceIsPlaying(channel->sys->mix, channel->voice);
    return SND_KIT_OK;
}

SndKitResult SndKitChannelSetVolume(SndKitChannel* channel, float volume) {
    SndMixVoiceSetGain(channel->sys->mix, channel->voice, volume);
    return SND_KIT_OK;
}

SndKitResult SndKitChannelSetPan(SndKitChannel* channel, float pan) {
    SndMixVoiceSetPanBalance(channel->sys->mix, channel->voice, pan);
    return SND_KIT_OK;
}

SndKitResult SndKitChannelSetFrequency(SndKitChannel* channel, float hz) {
    // NaN and infinity are refused here because lround has no usable result for them.
    if (!std::isfinite(hz) || hz < 0) return SND_KIT_ERR_RANGE;
    // Capped before rounding so the conversion stays in range. A value that rounds to 0 selects
    // the sound's own rate in the mixer.
    const float top = static_cast<float>(SND_MIX_FREQ_MAX);
    SndMixVoiceSetFrequency(channel->sys->mix, channel->voice, static_cast<u32>(std::lround(std::min(hz, top))));
    return SND_KIT_OK;
}

// Any count but 0 loops without end; the number itself is not kept.
SndKitResult SndKitChannelSetLoopCount(SndKitChannel* channel, i32 count) {
    SndMixVoiceSetLoop(channel->sys->mix, channel->voice, count != 0);
    return SND_KIT_OK;
}

SndKitResult SndKitChannelSet3dMinMaxDistance(SndKitChannel* channel, float minDistance, float maxDistance) {
    SndMixVoiceSetDistances(channel->sys->mix, channel->voice, minDistance, maxDistance);
    return SND_KIT_OK;
}

SndKitResult SndKitChannelSet3dAttributes(SndKitChannel* channel, const SndMixVec* position, const SndMixVec*) {
    // A non-finite position reaches the mixer, which renders it as silence.
    SndMixVoiceSetPosition3d(channel->sys->mix, channel->voice, *position);
    return SND_KIT_OK;
}

SndKitResult SndKitChannelGetPosition(SndKitChannel* channel, u32* position, u32 timeUnit) {
    // Bytes are the only unit served. The result is the start of the frame being read, so it is a
    // multiple of the frame size.
    if (timeUnit != SND_KIT_TIMEUNIT_PCM_BYTES) return SND_KIT_ERR_RANGE;
    *position = SndMixVoiceGetPosition(channel->sys->mix, channel->voice);
    return SND_KIT_OK;
}
