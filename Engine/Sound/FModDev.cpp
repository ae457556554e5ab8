// The software-mixing device: the interface's calls become audio-kit calls, each under one lock that
// the UI task and the decode thread share. Kit sounds and channels live in counted holders; the
// channel holder is the device sound handed out.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/Platform/SndKit.h"
#include "Engine/Sound/SndInternal.h"
#include "Os/OsLock.h"

namespace {

// The largest buffer made without data (8 s of 44.1 kHz 16-bit stereo), and its zeroed source.
constexpr u32 SCRATCH_BYTES = 1'411'200;
constexpr u32 DSP_BUFFER_BYTES = 1024;
// Used for both the software mixing limit and SndKitInit, so the two counts stay equal.
constexpr i32 KIT_CHANNELS = 128;
constexpr i32 OUTPUT_WINMM = 7;
constexpr i32 OUTPUT_ASIO = 10;
constexpr u32 CAPS_MANY_BUFFERS = 0x4;
constexpr u32 SETTING_KEEP_SPEAKER_MODE = 0xB2330D05;  // leave the driver's speaker mode alone
constexpr float DISTANCE_FACTOR = 0.0254f;
constexpr char PRIMARY_DRIVER[] = "Primary Sound Driver";
// Indexed by m_eaxDetected, which FindDevice sets to 0, 2, 3 or 4; a new detected level needs an
// entry here.
constexpr const char* EAX_NAMES[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// One kit sound shared by the channel holders duplicated from it. The count is of those holders,
// not of the callers' references.
struct SoundHolder {
    std::atomic<u32> refs;
    SndKitSound* sound;
};

// What a caller holds as SndDevSound. The count is of callers' references, and the holder itself
// owns one reference on its SoundHolder until it is deleted.
struct ChannelHolder {
    std::atomic<u32> refs;
    SoundHolder* sound;
    // Null until PlaySound gets a channel, and again when a play fails. It is not cleared when the
    // sound runs out.
    SndKitChannel* channel;
};

// Undoes the casts in CreateSound and DuplicateSound, so only pointers from those two may come in;
// the ASSERT catches null and nothing else.
ChannelHolder* Holder(SndDevSound* sound) {
    ASSERT(sound);
    return reinterpret_cast<ChannelHolder*>(sound);
}

class FModDev final : public CSndDevice {
public:
    void AddRefSound(SndDevSound* sound) override { Holder(sound)->refs.fetch_add(1); }

    void ReleaseSound(SndDevSound* sound) override {
        ChannelHolder* h = Holder(sound);
        // fetch_sub gives the count before the subtraction, so 1 means this was the last
        // reference.
        if (h->refs.fetch_sub(1) != 1) return;
        ReleaseSoundHolder(h->sound);
        {
            OsCritSectHold hold(&m_lock);
            if (h->channel) SndKitChannelStop(h->channel);
        }
        delete h;
    }

    // Makes the sound but plays nothing: both holders start with one reference and no channel. The
    // kit is told 16-bit PCM whatever the format says about sample size. The result is null when
    // there is no system or the kit refuses.
    SndDevSound* CreateSound(u32 flags, const SndWaveFormat* format, u32 bytes, const void* data) override {
        // All three flags open the sound in looping mode; the endless loop count is set later, in
        // PlaySound, and only for LOOP and STREAMED.
        const bool loop = (flags & (SND_FLAG_LOOP | SND_FLAG_DURATION | SND_FLAG_STREAMED)) != 0;
        const bool is3d = (flags & SND_FLAG_3D) != 0;
        u32 mode = SND_KIT_OPEN_MEMORY | SND_KIT_OPEN_RAW | SND_KIT_SOFTWARE;
        mode |= loop ? SND_KIT_LOOP_NORMAL : SND_KIT_LOOP_OFF;
        mode |= is3d ? SND_KIT_3D | SND_KIT_3D_WORLD_RELATIVE : SND_KIT_2D;
        // Opening from memory needs a source even when the caller has none, so the kit is given
        // zeros, which are silence in 16-bit PCM. The size must fit the scratch array or the kit
        // would be pointed past its end. A caller can write the real samples through LockSound.
        if (!data) {
            ASSERT(bytes <= SCRATCH_BYTES);
            data = m_scratch;
        }
        SndKitCreateInfo info{sizeof(SndKitCreateInfo), bytes, format->channels, static_cast<i32>(format->samplesPerSec),
                              SND_KIT_FORMAT_PCM16};
        SndKitSound* kitSound = nullptr;
        {
            OsCritSectHold hold(&m_lock);
            if (!m_system || SndKitCreateSound(m_system, data, mode, &info, &kitSound) != SND_KIT_OK) return nullptr;
        }
        SoundHolder* s = new SoundHolder{{1}, kitSound};
        return reinterpret_cast<SndDevSound*>(new ChannelHolder{{1}, s, nullptr});
    }

    // The copy shares the sample data but has its own channel, so it plays, pans and stops apart
    // from its master. The caller must hold a reference on the master during the call; the copy
    // then keeps the data alive by itself.
    SndDevSound* DuplicateSound(SndDevSound* master) override {
        ChannelHolder* h = Holder(master);
        h->sound->refs.fetch_add(1);
        return reinterpret_cast<SndDevSound*>(new ChannelHolder{{1}, h->sound, nullptr});
    }

    void PlaySound(const SndParams* params, const SndWaveFormat* format, SndDevSound* sound) override {
        ChannelHolder* h = Holder(sound);
        {
            OsCritSectHold hold(&m_lock);
            // A holder played again gives up its old channel, so channels are not lost to it.
            if (h->channel) SndKitChannelStop(h->channel);
            h->channel = nullptr;
            // The `true` starts the channel paused, so level, pan, pitch and position are in place
            // before anything is heard. On failure the channel stays null and the later setters do
            // nothing for this sound.
            if (!m_system ||
                SndKitPlaySound(m_system, SND_KIT_CHANNEL_FREE, h->sound->sound, true, &h->channel) != SND_KIT_OK)
                h->channel = nullptr;
        }
        SetSoundVolume(sound, params->level);
        OsCritSectHold hold(&m_lock);
        // The lock was let go around the volume call, so the channel is tested afresh under the
        // new hold.
        if (!h->channel) return;
        if (params->flags & (SND_FLAG_LOOP | SND_FLAG_STREAMED)) SndKitChannelSetLoopCount(h->channel, -1);
        if (params->flags & SND_FLAG_PAN) SndKitChannelSetPan(h->channel, params->pan);
        // Pitch is a ratio to the format's rate: 22050 Hz at 1.5 plays at 33075 Hz.
        // SetSoundFrequency takes the absolute rate instead.
        if (params->flags & SND_FLAG_PITCH)
            SndKitChannelSetFrequency(h->channel, static_cast<float>(format->samplesPerSec) * params->pitch);
        if (params->flags & SND_FLAG_3D) {
            // Both distances are multiples of one range, the sound's own or the default: range 10
            // with factors 1 and 4 gives 10 and 40. They are set once per play, so a later
            // SetDistanceModel does not change a sound already playing.
            const float d = (params->flags & SND_FLAG_RANGED) ? params->range : m_defaultRange;
            SndKitChannelSet3dMinMaxDistance(h->channel, m_minFactor * d, m_maxFactor * d);
            const SndMixVec at{params->position[0], params->position[1], params->position[2]};
            const SndMixVec still{0, 0, 0};
            SndKitChannelSet3dAttributes(h->channel, &at, &still);
        }
        // Must stay last: it lets the prepared channel be heard.
        SndKitChannelSetPaused(h->channel, false);
    }

    void SetSoundVolume(SndDevSound* sound, i32 millibels) override {
        ASSERT(millibels <= 0);
        if (millibels < SND_MB_SILENT) millibels = SND_MB_SILENT;
        // Hundredths of a decibel to an amplitude factor, 10^(mB / 2000): 0 gives 1, -600 about
        // 0.5 and -2000 gives 0.1.
        const float linear = std::pow(10.0f, static_cast<float>(millibels) * 0.0005f);
        OsCritSectHold hold(&m_lock);
        if (ChannelHolder* h = Holder(sound); h->channel) SndKitChannelSetVolume(h->channel, linear);
    }

    void SetSoundPan(SndDevSound* sound, float pan) override {
        OsCritSectHold hold(&m_lock);
        if (ChannelHolder* h = Holder(sound); h->channel) SndKitChannelSetPan(h->channel, pan);
    }

    void SetSoundFrequency(SndDevSound* sound, u32 hz) override {
        OsCritSectHold hold(&m_lock);
        if (ChannelHolder* h = Holder(sound); h->channel) SndKitChannelSetFrequency(h->channel, static_cast<float>(hz));
    }

    void SetSoundPosition(SndDevSound* sound, const float* position3) override {
        const SndMixVec at{position3[0], position3[1], position3[2]};
        const SndMixVec still{0, 0, 0};
        OsCritSectHold hold(&m_lock);
        if (ChannelHolder* h = Holder(sound); h->channel) SndKitChannelSet3dAttributes(h->channel, &at, &still);
    }

    bool IsSoundPlaying(SndDevSound* sound) override {
        OsCritSectHold hold(&m_lock);
        bool playing = false;
        ChannelHolder* h = Holder(sound);
        // A finished sound still has its channel pointer, so the kit has to be asked; an error
        // from it counts as not playing.
        return h->channel && SndKitChannelIsPlaying(h->channel, &playing) == SND_KIT_OK && playing;
    }

    bool GetPlayPosition(SndDevSound* sound, u32* position) override {
        *position = 0;
        OsCritSectHold hold(&m_lock);
        ChannelHolder* h = Holder(sound);
        // The position is in bytes of PCM. With no channel the result is false and the position
        // stays at the zero set above.
        return h->channel && SndKitChannelGetPosition(h->channel, position, SND_KIT_TIMEUNIT_PCM_BYTES) == SND_KIT_OK;
    }

    // Works on the shared sample data, so a write is also heard through duplicates of the sound.
    // The range may come back in two parts. The device lock is released on return and is not held
    // until UnlockSound, which needs the same pointers and sizes back.
    bool LockSound(SndDevSound* sound, u32 offset, u32 bytes, void** part1, u32* size1, void** part2,
                   u32* size2) override {
        OsCritSectHold hold(&m_lock);
        // The kit takes both pointers and then both sizes, unlike this method's pointer and size
        // pairs.
        return SndKitSoundLock(Holder(sound)->sound->sound, offset, bytes, part1, part2, size1, size2) == SND_KIT_OK;
    }

    void UnlockSound(SndDevSound* sound, void* part1, u32 size1, void* part2, u32 size2) override {
        OsCritSectHold hold(&m_lock);
        SndKitSoundUnlock(Holder(sound)->sound->sound, part1, part2, size1, size2);
    }

    void PlayToEnd(SndDevSound* sound) override {
        OsCritSectHold hold(&m_lock);
        // A loop count of 0 lets the current pass run out instead of cutting the sound off.
        if (ChannelHolder* h = Holder(sound); h->channel) SndKitChannelSetLoopCount(h->channel, 0);
    }

    // The rolloff reaches the kit at once, but only if a system exists, so call this after
    // Initialize. The factors and default range are kept for the next 3D PlaySound.
    void SetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange) override {
        OsCritSectHold hold(&m_lock);
        m_rolloff = rolloff;
        m_minFactor = minFactor;
        m_maxFactor = maxFactor;
        m_defaultRange = defaultRange;
        if (m_system) SndKitSet3dSettings(m_system, 1.0f, DISTANCE_FACTOR, rolloff);
    }

    void UpdateListener(const float* position3, const float* front3) override {
        const SndMixVec at{position3[0], position3[1], position3[2]};
        const SndMixVec front{front3[0], front3[1], front3[2]};
        const SndMixVec still{0, 0, 0};
        const SndMixVec up{0, 0, -1};
        OsCritSectHold hold(&m_lock);
        if (m_system) SndKitSet3dListener(m_system, 0, &at, &still, &front, &up);
    }

    void Update() override {
        OsCritSectHold hold(&m_lock);
        if (m_system) SndKitUpdate(m_system);
    }

    void Shutdown() override {
        OsCritSectHold hold(&m_lock);
        if (m_system) SndKitSystemRelease(m_system);
        // Null is the "no device" state that CreateSound, PlaySound, Update and others test.
        // Holders are not freed here; each lives until its own count runs out.
        m_system = nullptr;
    }

    bool Initialize() override {
        OsCritSectHold hold(&m_lock);
        if (!Start()) {
            LogPrintA(2, "Unable to initialize FMod.");
            return false;
        }
        return true;
    }

    // There is no failed state to poll or clear: failure shows in the results of Initialize and
    // CreateSound.
    bool HasFailed() override { return false; }
    u32 GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return m_deviceName; }
    const char* GetVendorName() override { return m_vendorName; }
    int GetEaxVersion() override { return m_eaxInUse; }
    u32 GetHardware2dChannels() override { return m_hw2d; }
    u32 GetHardware3dChannels() override { return m_hw3d; }
    int GetSpeakerLayout() override { return m_speakerLayout; }
    // Takes effect at the next Initialize, where FindDevice applies the cap; the same goes for
    // SetForceStereo, which Start reads.
    void SetMaxEaxVersion(int version) override { m_maxEax = version; }
    void SetHardwareBufferLimit(u32) override {}
    void SetForceStereo(bool force) override { m_forceStereo = force; }
    void ClearFailed() override {}
    void SetEnvironment(const SndRoomProps*) override {}
    void SetSoundOcclusion(SndDevSound*, const SndSoundRoomProps*) override {}
    SndKitSystem* System() { return m_system; }

private:
    void ReleaseSoundHolder(SoundHolder* s) {
        if (s->refs.fetch_sub(1) != 1) return;
        {
            OsCritSectHold hold(&m_lock);
            // Without a system there is nothing to release the kit sound from, so only the
            // holder's memory is freed.
            if (m_system) SndKitSoundRelease(s->sound);
        }
        delete s;
    }

    // Steps of the start; false at the first that fails. The lock is held.
    bool Start() {
        // Comes before the teardown below, so a call without a window leaves a running system as
        // it was.
        if (!SndGetWindow()) return false;
        if (m_system) {
            SndKitSystemRelease(m_system);
            m_system = nullptr;
        }
        if (SndKitSystemCreate(&m_system) != SND_KIT_OK) {
            m_system = nullptr;
            return false;
        }
        // Needs the created system but not a started one. Driver queries and settings all come
        // before SndKitInit.
        FindDevice();
        u32 caps = 0;
        i32 speakerMode = SND_KIT_SPEAKER_STEREO;
        if (SndKitSetSoftwareChannels(m_system, KIT_CHANNELS) != SND_KIT_OK ||
            SndKitGetDriverCaps(m_system, 0, &caps, nullptr, nullptr, &speakerMode) != SND_KIT_OK)
            return Fail();
        // Driver modes 4, 5 and 6 become layouts 2, 3 and 4, and others 0. This records the
        // driver's own mode, even when stereo is forced just below.
        m_speakerLayout = speakerMode == 4 ? 2 : speakerMode == 5 ? 3 : speakerMode == 6 ? 4 : 0;
        if (m_forceStereo)
            SndKitSetSpeakerMode(m_system, SND_KIT_SPEAKER_STEREO);
        else if (!SndGetGlobalValue(SETTING_KEEP_SPEAKER_MODE))
            SndKitSetSpeakerMode(m_system, speakerMode);
        // More buffers mean more delay but more slack against dropouts. The driver's capability
        // bit outranks the fast setting, which outranks quality: quality 1 or less gives 8, 2
        // gives 6, and higher gives 4.
        i32 buffers;
        if (caps & CAPS_MANY_BUFFERS)
            buffers = 10;
        else if (SndGetGlobalValue(SND_SETTING_FAST_BUFFER))
            buffers = 4;
        else {
            const int q = SndGetQuality();
            buffers = q <= 1 ? 8 : q == 2 ? 6 : 4;
        }
        SndKitSetDspBufferSize(m_system, DSP_BUFFER_BYTES, buffers);
        // WinMM wins when both outputs are set, and its ten buffers replace the count chosen
        // above.
        if (SndGetGlobalValue(SND_SETTING_WINMM)) {
            SndKitSetOutput(m_system, OUTPUT_WINMM);
            SndKitSetDspBufferSize(m_system, DSP_BUFFER_BYTES, 10);
        } else if (SndGetGlobalValue(SND_SETTING_ASIO)) {
            SndKitSetOutput(m_system, OUTPUT_ASIO);
        }
        // The speaker mode may be what the driver refuses, so stereo gets one more try before the
        // start is given up.
        if (SndKitInit(m_system, KIT_CHANNELS, 0, nullptr) != SND_KIT_OK) {
            SndKitSetSpeakerMode(m_system, SND_KIT_SPEAKER_STEREO);
            if (SndKitInit(m_system, KIT_CHANNELS, 0, nullptr) != SND_KIT_OK) return Fail();
        }
        i32 hw2d = 0, hw3d = 0, total = 0;
        if (SndKitGetHardwareChannels(m_system, &hw2d, &hw3d, &total) != SND_KIT_OK) return Fail();
        m_hw2d = static_cast<u32>(hw2d);
        m_hw3d = static_cast<u32>(hw3d);
        // The flag is never reset, so a restarted device does not add the section to the error
        // report twice.
        if (!m_reported) {
            m_reported = true;
            char report[256];
            std::snprintf(report, sizeof report,
                          "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n", hw3d,
                          hw2d, EAX_NAMES[m_eaxDetected], m_deviceCount);
            EdErrorAddSection("DirectSound Device Info", report);
        }
        return true;
    }

    // For failures after the system was created: releases it and returns false, so Start can leave
    // with one statement.
    bool Fail() {
        SndKitSystemRelease(m_system);
        m_system = nullptr;
        return false;
    }

    // The device is the first driver whose capabilities match those of the primary driver (or the
    // start values when there is none).
    void FindDevice() {
        StrCopyA(m_deviceName, "Unknown Device", sizeof m_deviceName);
        StrCopyA(m_vendorName, "Unknown Vendor", sizeof m_vendorName);
        // Stays 0 if the query fails, and then both loops are skipped and the unknown names stand.
        i32 count = 0;
        SndKitGetNumDrivers(m_system, &count);
        m_deviceCount = count;
        u32 wantCaps = 0;
        i32 wantMin = 0, wantMax = 0, wantMode = SND_KIT_SPEAKER_STEREO;
        char name[128];
        for (i32 i = 0; i < count; ++i) {
            // The primary entry serves only as a search key: its four capability values are what
            // the second loop looks for.
            if (SndKitGetDriverInfo(m_system, i, name, sizeof name) == SND_KIT_OK && !std::strcmp(name, PRIMARY_DRIVER))
                SndKitGetDriverCaps(m_system, i, &wantCaps, &wantMin, &wantMax, &wantMode);
        }
        m_eaxDetected = 0;
        for (i32 i = 0; i < count; ++i) {
            u32 caps = 0;
            i32 lo = 0, hi = 0, mode = 0;
            // The primary entry is passed over because it would match itself and hide the real
            // device's name.
            if (SndKitGetDriverInfo(m_system, i, name, sizeof name) != SND_KIT_OK || !std::strcmp(name, PRIMARY_DRIVER))
                continue;
            if (SndKitGetDriverCaps(m_system, i, &caps, &lo, &hi, &mode) != SND_KIT_OK) continue;
            // All four values must be equal. Of two devices with the same values, the first in
            // driver order is taken.
            if (caps != wantCaps || lo != wantMin || hi != wantMax || mode != wantMode) continue;
            StrCopyA(m_deviceName, name, sizeof m_deviceName);
            // The highest bit set decides: 0x700 gives 4, 0x300 gives 3 and 0x100 alone gives 2.
            m_eaxDetected = (caps & 0x400) ? 4 : (caps & 0x200) ? 3 : (caps & 0x100) ? 2 : 0;
            break;
        }
        // The lower of the two: detected 4 with a cap of 2 gives 2. The error report still shows
        // the detected level.
        m_eaxInUse = m_eaxDetected < m_maxEax ? m_eaxDetected : m_maxEax;
    }

    // Recursive, so a thread already holding it can enter another locking method without blocking
    // itself.
    OsCritSect m_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    SndKitSystem* m_system = nullptr;
    char m_deviceName[SND_DEVICE_NAME_CHARS] = "Unknown Device";
    char m_vendorName[SND_DEVICE_NAME_CHARS] = "Unknown Vendor";
    u32 m_hw2d = 0;
    u32 m_hw3d = 0;
    int m_speakerLayout = 0;
    int m_eaxDetected = 0;
    int m_maxEax = SND_DEFAULT_MAX_EAX;
    int m_eaxInUse = 0;
    i32 m_deviceCount = 0;
    bool m_forceStereo = false;
    bool m_reported = false;
    float m_rolloff = 1;
    // With both factors at 1, the minimum and maximum distances are equal until SetDistanceModel
    // is called.
    float m_minFactor = 1;
    float m_maxFactor = 1;
    float m_defaultRange = 1;
    // Must stay all zeros, since each sound created without data starts from it. At over a
    // megabyte it also makes the device unfit for a stack.
    u8 m_scratch[SCRATCH_BYTES] = {};
};

FModDev s_kit;

}  // namespace

CSndDevice* SndKitDevice() {
    return &s_kit;
}

// Null before a successful Initialize and after Shutdown; read without the lock.
SndKitSystem* SndKitDeviceSystemForTest() {
    return s_kit.System();
}
