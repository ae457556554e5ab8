// Sound: the front of the sound system (device choice, start and stop, the per-frame update, volume
// channels, listener, global values and named callbacks) and the interface of the output devices.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

// ---- Device settings (from the command-line switches, before SndInitialize) -----------------------
inline constexpr u32 SND_DEVICE_DEFAULT = 0;
inline constexpr u32 SND_DEVICE_KIT = 1;
inline constexpr u32 SND_DEVICE_DIRECT = 2;
inline constexpr u32 SND_DEVICE_MUTE = 3;
inline constexpr u32 SND_DEVICE_SILENT = 4;
inline constexpr u32 SND_DEVICE_SETTINGS = 5;

// ---- Global value ids ------------------------------------------------------------------------------
inline constexpr u32 SND_SETTING_ASIO = 0x30027BEA;
inline constexpr u32 SND_SETTING_WINMM = 0x30311CD0;
inline constexpr u32 SND_SETTING_FAST_BUFFER = 0x636FFF0F;
inline constexpr u32 SND_SETTING_CLEARED_AT_START = 0x30001F5E;
inline constexpr u32 SND_VALUE_MUSIC_MODE = 0x4DD95B92;
inline constexpr u32 SND_VALUE_MUSIC_ID = 0x9735747C;
inline constexpr u32 SND_VALUE_MUSIC_PARAM = 0x9F0460BA;

// ---- Sound flags (bits 0-3: the volume channel) ----------------------------------------------------
inline constexpr u32 SND_FLAG_CHANNEL_MASK = 0xF;
inline constexpr u32 SND_FLAG_LOOP = 0x10;
inline constexpr u32 SND_FLAG_UNIQUE = 0x20;  // not started while the file's entry has sounds
inline constexpr u32 SND_FLAG_FIRE_AND_FORGET = 0x40;
inline constexpr u32 SND_FLAG_KEEP_OFFSET = 0x80;
inline constexpr u32 SND_FLAG_PAN = 0x100;
inline constexpr u32 SND_FLAG_PITCH = 0x200;
inline constexpr u32 SND_FLAG_3D = 0x400;
inline constexpr u32 SND_FLAG_MOVABLE = 0x800;
inline constexpr u32 SND_FLAG_RANGED = 0x1000;
inline constexpr u32 SND_FLAG_PRIORITY = 0x2000;
inline constexpr u32 SND_FLAG_DURATION = 0x4000;
inline constexpr u32 SND_FLAG_MUSIC_KEEP = 0x8000;
inline constexpr u32 SND_FLAG_FILTERED = 0x10000;
inline constexpr u32 SND_FLAG_CATEGORY = 0x40000;
inline constexpr u32 SND_FLAG_VOLUME_ENVELOPE = 0x80000;
inline constexpr u32 SND_FLAG_PITCH_ENVELOPE = 0x100000;
inline constexpr u32 SND_FLAG_PAN_ENVELOPE = 0x200000;
inline constexpr u32 SND_FLAG_NO_PLUGIN = 0x10000000;
inline constexpr u32 SND_FLAG_COUNTED = 0x20000000;
inline constexpr u32 SND_FLAG_STREAMED = 0x40000000;
inline constexpr u32 SND_FLAG_NO_HANDLE = 0x80000000;
// What callers of SndPlay and SndPlay3d may not pass: internal bits and what those calls fill in.
inline constexpr u32 SND_PLAY_FORBIDDEN = 0xF0001F80;
inline constexpr u32 SND_PLAY3D_FORBIDDEN = 0xF0000380;
// The bits that make sounds of one file distinct cache entries.
inline constexpr u32 SND_CACHE_KEY_FLAGS = 0x700;

inline constexpr u32 SND_CHANNELS = 5;
inline constexpr u32 SND_CHANNEL_MUSIC = 3;
inline constexpr i32 SND_MB_SILENT = -10000;
inline constexpr u32 SND_STEP_CAP_MS = 200;  // a stalled frame counts as this long
inline constexpr u32 SND_QUALITY_LEVELS = 5;

using HSound = HandleRecord*;
inline constexpr u32 SND_KEY_SOUND = HandleKey("asnd");

template <class V>
struct SndEnvelopePoint {
    V value;
    u32 timeMs;
};
inline constexpr u32 SND_ENVELOPE_GROWTH = 32;
template <class V>
struct SndEnvelope {
    Array<SndEnvelopePoint<V>> points{SND_ENVELOPE_GROWTH};
    u32 segment = 0;
    u32 elapsedMs = 0;
};

struct SndParams {
    u32 flags = 0;
    i32 volumeOffset = 0;  // kept only with SND_FLAG_KEEP_OFFSET
    i32 volume = 0;        // millibels, 0 = full
    i32 level = 0;         // output: the level the sound plays at
    float pan = 0;
    float pitch = 0;
    float range = 0;
    u32 duration = 0;  // ms, with SND_FLAG_DURATION
    float position[3] = {};
    u32 category = 0;
    SndEnvelope<i32> volumeEnvelope;
    SndEnvelope<float> pitchEnvelope;
    SndEnvelope<float> panEnvelope;
};

// ---- Output devices --------------------------------------------------------------------------------
// The 18-byte PCM format record, held as fields.
struct SndWaveFormat {
    u16 formatTag;
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};

struct SndRoomProps;       // the listener's room reverb
struct SndSoundRoomProps;  // one voice's occlusion and obstruction
// A device's playable buffer or channel; each device knows its own.
struct SndDevSound;

inline constexpr u32 SND_DEVICE_NAME_CHARS = 48;
inline constexpr int SND_DEFAULT_MAX_EAX = 5;

// Static objects for the whole run; the slot order is fixed. Queries marked as such are called
// from the decode thread as well.
class CSndDevice {
public:
    virtual void AddRefSound(SndDevSound* sound) = 0;  // both threads
    virtual SndDevSound* CreateSound(u32 flags, const SndWaveFormat* format, u32 bytes, const void* data) = 0;
    virtual void Shutdown() = 0;
    virtual SndDevSound* DuplicateSound(SndDevSound* master) = 0;
    virtual bool HasFailed() = 0;
    virtual u32 GetHardwareBuffersInUse() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual int GetEaxVersion() = 0;
    virtual u32 GetHardware2dChannels() = 0;
    virtual u32 GetHardware3dChannels() = 0;
    virtual bool GetPlayPosition(SndDevSound* sound, u32* position) = 0;
    virtual int GetSpeakerLayout() = 0;
    virtual const char* GetVendorName() = 0;
    virtual bool Initialize() = 0;
    virtual bool LockSound(SndDevSound* sound, u32 offset, u32 bytes, void** part1, u32* size1, void** part2,
                           u32* size2) = 0;
    virtual void PlaySound(const SndParams* params, const SndWaveFormat* format, SndDevSound* sound) = 0;
    virtual bool IsSoundPlaying(SndDevSound* sound) = 0;
    virtual void ReleaseSound(SndDevSound* sound) = 0;
    virtual void SetMaxEaxVersion(int version) = 0;
    virtual void SetHardwareBufferLimit(u32 limit) = 0;
    virtual void SetForceStereo(bool force) = 0;
    virtual void SetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange) = 0;
    virtual void ClearFailed() = 0;
    virtual void PlayToEnd(SndDevSound* sound) = 0;
    virtual void Update() = 0;
    virtual void SetSoundFrequency(SndDevSound* sound, u32 hz) = 0;
    virtual void UpdateListener(const float* position3, const float* front3) = 0;
    virtual void SetEnvironment(const SndRoomProps* reverb) = 0;
    virtual void SetSoundPan(SndDevSound* sound, float pan) = 0;
    virtual void SetSoundPosition(SndDevSound* sound, const float* position3) = 0;
    virtual void SetSoundOcclusion(SndDevSound* sound, const SndSoundRoomProps* occlusion) = 0;
    virtual void SetSoundVolume(SndDevSound* sound, i32 millibels) = 0;
    virtual void UnlockSound(SndDevSound* sound, void* part1, u32 size1, void* part2, u32 size2) = 0;

protected:
    ~CSndDevice() = default;
};

// The device that plays nothing: sound is off while it is current.
CSndDevice* SndSilentDevice();
// The device that plays into nothing but keeps play positions moving.
CSndDevice* SndMuteDevice();

// ---- Start and stop --------------------------------------------------------------------------------
void SndSetDevice(u32 setting);  // 0..4, before SndInitialize
u32 SndGetDeviceSetting();
void SndSetWindow(void* window);
void* SndGetWindow();
void SndLoadCategories(const char16_t* fileName);
void SndLoadReverbs(const char16_t* fileName);
// Seed of the sound scripts' generator; 0 draws one from the thread's generator.
void SndInitialize(u32 seed);
void SndReinitialize();
void SndShutdown();
void SndUpdate();
bool SndIsOff();
CSndDevice* SndGetDevice();

// ---- Sounds ----------------------------------------------------------------------------------------
// Null for fire-and-forget sounds; otherwise a handle the caller closes (HandleClose).
HSound SndCreate(const char16_t* name, const SndParams* params);
HSound SndPlay(const char16_t* name, u32 flags);
// Adds 3-D and ranged; range 0 plays an unranged 3-D sound.
HSound SndPlay3d(const char16_t* name, u32 flags, const float* position3, float range);
bool SndIsPlaying(HSound sound);
bool SndSetPosition(HSound sound, const float* position3);
void SndSetSoundVolume(HSound sound, float volume);  // 0..1
float SndGetSoundLevel(HSound sound);
void SndDetach(HSound sound);
void SndSetScriptValue(HSound sound, u32 key, u32 value);
// Stops the sound (with a fade); the caller still closes the handle.
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);

// ---- Music -----------------------------------------------------------------------------------------
// One piece at a time; a request stops the current piece unless it was made with
// SND_FLAG_MUSIC_KEEP. Closing the handle fades the piece out.
using HMusic = HandleRecord*;
inline constexpr u32 SND_KEY_MUSIC = HandleKey("amus");
HMusic SndMusicCreate(const char16_t* name, const SndParams* params);
bool SndMusicIsPlaying(HMusic music);
void SndMusicSetVolume(HMusic music, float volume);  // 0..1
// Fades every piece out within min(ms, 3500).
void SndMusicFadeAll(u32 ms);

// ---- Volume channels -------------------------------------------------------------------------------
struct SndFader {
    float from;
    float to;
    u32 startMs;
    u32 endMs;
    i32 currentMb;
    i32 fading;
};
void SndSetVolume(u32 channel, float volume);  // clamped to 0..1; NaN counts as 0
float SndGetVolume(u32 channel);
void SndFadeChannel(u32 channel, u32 ms, float target);  // target 0..1
i32 SndGetChannelLevel(u32 channel);
SndFader SndGetFader(u32 channel);
// The level a sound plays at, in millibels.
i32 SndComputeVolume(const SndParams* params, i32 categoryMb);

// ---- Options ---------------------------------------------------------------------------------------
void SndSetQuality(int level);
int SndGetQuality();
void SndSetHardwareMixing(u32 on);
u32 SndGetHardwareMixing();
void SndSetEnvironmentEffects(u32 on);
u32 SndGetEnvironmentEffects();
void SndSetPlayInBackground(u32 on);
u32 SndGetPlayInBackground();
void SndSetForceStereo(u32 on);
u32 SndGetForceStereo();
bool SndHasHardware3d();
bool SndHasEax();
void SndRestoreDefaults();
// The application's activation: stores the flag and applies every sound's level and the music's again.
void SndSetActive(u32 active);
u32 SndGetActive();

// The current level's tuning row.
struct SndTuning {
    u32 decodeTaskLimit;
    u32 fadeIntervalMs;
    u32 commitSoftwareMs;
    u32 commitOtherMs;
    u32 decodeSteps;
    float moveThresholdSq;
    float turnCosine;
    u32 voiceLimit;
};
const SndTuning& SndGetTuningRow(int level);
int SndGetMixingMode();
u32 SndGetVoiceLimit();
u32 SndGetDecodeTaskLimit();
u32 SndGetFadeInterval();
u32 SndGetDecodeSteps();  // read by the decode thread
float SndGetMoveThreshold();
float SndGetMaxDistanceFactorSq();
float SndGetAudibleDistanceSq();

// ---- Clock -----------------------------------------------------------------------------------------
u32 SndGetTime();  // ms of the current update
u32 SndGetStep();  // ms since the previous update, at most 200
float SndGetTimeSeconds();
float SndGetStepSeconds();
// Replaces the clock for the module and the decode thread; null restores TimeGetMs.
void SndSetClockForTest(u32 (*clock)());

// ---- Listener --------------------------------------------------------------------------------------
void SndSetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange);
void SndSetListener(const float* position3, const float* front3);
const float* SndGetListenerPosition();
const float* SndGetListenerFront();
void SndMarkListenerDirty();

// ---- Global values, music words and callbacks ------------------------------------------------------
void SndSetGlobalValue(u32 id, u32 value);
u32 SndGetGlobalValue(u32 id);  // 0 when absent
void SndSetMusic(u32 mode, u32 musicId);
u32 SndGetMusicMode();
u32 SndGetMusicId();
void SndSetMusicParam(u32 value);
using SndCallback = u32 (*)(u32 parameter);
// Several callbacks may share an id: the first registered answers.
void SndRegisterCallback(SndCallback callback, u32 id, u32 parameter);
void SndUnregisterCallback(u32 id);
void SndInvokeCallback(u32 id);
// The three callbacks the sound scripts give the music library.
void SndSetMusicCallbacks(SndCallback first, SndCallback second, SndCallback third);
float SndGetBusyGain();
u32 SndGetMusicPluginState();  // 0..3

enum : u32 {
    SND_STAT_VOICES = 0,  // voices in use, not counting streams
    SND_STAT_STREAMS = 1,
    SND_STAT_SCRIPTED = 2,
    SND_STAT_ZERO = 3,
    SND_STAT_DECODE_TASKS = 4,
};
u32 SndGetStat(u32 kind);

// ---- Conversions -----------------------------------------------------------------------------------
i32 SndLinearToMb(float volume);  // 0..1
float SndMbToLinear(i32 millibels);

// ---- The map, reached through a table the program registers (the map calls the sound system) -----
struct SndMapServices {
    bool (*isLoaded)();
    // A hit on the line from `from` to `to`, at *fraction (0..1) of the way.
    bool (*querySight)(const float* from3, const float* to3, u32 flags, float* fraction);
};
// Copied; null forgets it, and then no map counts as loaded.
void SndSetMapServices(const SndMapServices* services);

// ---- Test hooks ------------------------------------------------------------------------------------
// One interface call as the module saw it; pointers live only during the hook.
struct SndCallNote {
    const char* name;
    const char16_t* file;
    u32 a;  // flags, channel, mode or id
    u32 b;  // ms, music id or parameter
    float value;
    const float* position;
    const float* front;
    HSound sound;
    const SndParams* params;
};
using SndCallHook = void (*)(const SndCallNote& note);
void SndSetCallHookForTest(SndCallHook hook);
// Puts a device behind a setting (null restores the built-in one); only while sound is off.
void SndSetDeviceForTest(u32 setting, CSndDevice* device);
// Sound handles not yet closed.
u32 SndCountHandlesForTest();
