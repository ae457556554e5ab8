// The front of the sound system: device choice, start and stop, the per-frame driver, volume
// channels, listener, global values and named callbacks. Runs on the UI task; the decode thread
// reads only the current device, the decode steps and the clock, which are atomic words here.
#include <atomic>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/Sound/SndInternal.h"
#include "Os/OsSystem.h"

namespace {

// One row per quality level, lowest first. The move threshold is a squared distance and the turn
// threshold a cosine (14 degrees down to 10), so SndSetListener compares them without a square
// root or an arc cosine. Level 2 stores a listener that moved more than 24 units or turned more
// than 12 degrees.
constexpr SndTuning TUNING[SND_QUALITY_LEVELS] = {
    {6, 80, 200, 100, 4, 36.0f * 36.0f, 0.970296f, 28},
    {8, 60, 150, 50, 6, 30.0f * 30.0f, 0.97437f, 36},
    {10, 40, 100, 0, 8, 24.0f * 24.0f, 0.978148f, 44},
    {12, 30, 50, 0, 10, 18.0f * 18.0f, 0.981627f, 60},
    {14, 20, 25, 0, 12, 12.0f * 12.0f, 0.984808f, 92},
};
// Also the dividing line in CommitListenerIfDue: levels below it drop a pending listener commit
// until the interval has passed.
constexpr int DEFAULT_QUALITY = 2;
// Holds until RecomputeVoiceLimit first runs.
constexpr u32 INITIAL_VOICE_LIMIT = 32;
// SndGetMixingMode hands these numbers out as they are, so renumbering them changes what its
// callers see.
constexpr u32 MIXING_HARDWARE = 0, MIXING_FEW_CHANNELS = 1, MIXING_SOFTWARE = 2;
constexpr u32 HARDWARE_2D_CHANNELS_NEEDED = 28;
constexpr u32 FEW_CHANNELS_VOICE_LIMIT = 28;  // level 0's, whatever the level
constexpr u32 HARDWARE_3D_MIN = 16;
constexpr float DEFAULT_VOLUME = 0.8f;
// In hundredths of a decibel: 2000 * log10(0.8) is about -193.8, and the fraction is dropped. It
// must agree with DEFAULT_VOLUME, or restoring the defaults on untouched channels would reapply
// their levels.
constexpr i32 DEFAULT_CHANNEL_MB = -193;  // the conversion of 0.8
// Busy gain: it moves only when the target is this far away, at most this fast per second.
constexpr float BUSY_DEAD_BAND = 0.1f;
constexpr float BUSY_RISE_PER_SECOND = 0.03f;
constexpr float BUSY_FALL_PER_SECOND = 0.5f;
// The start-up distance model: rolloff, minimum and maximum factor, default range.
constexpr float START_ROLLOFF = 1.0f, START_MIN_FACTOR = 0.3f, START_MAX_FACTOR = 100.0f, START_RANGE = 1080.0f;
constexpr float MAX_ROLLOFF = 10.0f;
constexpr u32 VALUE_BUCKETS = 8;
constexpr u32 VALUE_BUCKET_LIMIT = 1024;

using KeyValue = SndKeyValue;

// Lives in a block of s_callbackPool and is linked into s_callbacks through its own node, so it
// must leave the table before its block is freed.
struct NamedCallback {
    u32 id;
    SndCallback proc;
    u32 parameter;
    HashNode node;
};

// Null reads as the silent device; the decode thread reads it while running.
std::atomic<CSndDevice*> s_device{nullptr};
// A non-null entry replaces the built-in device of that setting in DeviceOfSetting.
CSndDevice* s_deviceForTest[SND_DEVICE_SETTINGS] = {};
// The wanted device, not the running one: SndInitialize and SndReinitialize turn it into s_device,
// so a change waits for the next start.
u32 s_setting = SND_DEVICE_DEFAULT;
// Besides the voice limit and the commit interval, this decides which output device the default
// setting picks: the kit for software mixing, the direct one otherwise.
u32 s_mixingMode = MIXING_SOFTWARE;
u32 s_hardwareMixing = 0;
u32 s_environmentEffects = 0;
u32 s_playInBackground = 0;
u32 s_forceStereo = 0;
u32 s_active = 1;
void* s_window = nullptr;
int s_quality = DEFAULT_QUALITY;
// The row of s_quality, copied whole by SndSetQuality. The decode thread must not read it, which
// is why the step count has an atomic copy below.
SndTuning s_row = TUNING[DEFAULT_QUALITY];
std::atomic<u32> s_decodeSteps{TUNING[DEFAULT_QUALITY].decodeSteps};
u32 s_voiceLimit = INITIAL_VOICE_LIMIT;

std::atomic<u32 (*)()> s_clock{nullptr};
// The time of the current update, not the live clock: fades started within one update share the
// same start.
std::atomic<u32> s_time{0};
// Milliseconds covered by the current update, from 0 to SND_STEP_CAP_MS.
u32 s_step = 0;
u32 s_previousUpdate = 0;
bool s_updatedOnce = false;
u32 s_lastFadeStep = 0;

// The listener last stored, which can trail what the caller last passed by up to the move and turn
// thresholds.
float s_listenerPosition[3] = {0, 0, 0};
float s_listenerFront[3] = {0, 1, 0};
// Two separate conditions for a commit: this one says the time has come, s_listenerMoved that
// SndSetListener was called since the last commit. Devices other than the kit need both.
bool s_commitDue = false;
bool s_listenerMoved = false;
u32 s_lastCommit = 0;
float s_maxFactorSq = 0;
// Square of maximum factor times default range; with the start-up model (100 * 1080) squared,
// about 1.17e10.
float s_audibleSq = 0;

// The volume the user set per channel. Fades are kept apart in s_faders and the two are added in
// SndGetChannelLevel, so a fade never overwrites the setting.
i32 s_channelMb[SND_CHANNELS] = {DEFAULT_CHANNEL_MB, DEFAULT_CHANNEL_MB, DEFAULT_CHANNEL_MB, DEFAULT_CHANNEL_MB,
                                 DEFAULT_CHANNEL_MB};
// At rest at full level: both linear ends are 1, the current level is 0 mB and no fade is running.
SndFader s_faders[SND_CHANNELS] = {
    {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}};
// Close to 1 while few voices play and close to 0 when the voice limit is used up; the category
// limits are stepped by it.
float s_busyGain = 1.0f;

// Built on first use; destroyed by SndShutdown and built again when next needed.
HashTable s_values;
HashTable s_callbacks;
bool s_tablesReady = false;
// Shared by s_values and all other SndKeyValue tables, such as those of the scripts. Those tables
// must be destroyed before SndShutdown destroys the pool.
BlockPool s_valuePool = {};
BlockPool s_callbackPool = {};

// The scripts' generator: seeded with 1 until SndInitialize seeds it.
RandomPm s_scriptRandom = {1, 1};

SndCallHook s_hook = nullptr;
// Counts the CSoundHandle objects alive; constructor and destructor keep it balanced.
std::atomic<u32> s_handles{0};

// The pointers are passed on uncopied, and SndCreate passes the address of a local block, so a
// hook must copy what it wants to keep after it returns.
void Note(const char* name, const char16_t* file, u32 a, u32 b, float value, const float* position, const float* front,
          HSound sound, const SndParams* params = nullptr) {
    if (s_hook) s_hook({name, file, a, b, value, position, front, sound, params});
}

// The acquire load pairs with the release stores of s_device, so the decode thread sees the writes
// made before a device was published.
CSndDevice* Device() {
    CSndDevice* d = s_device.load(std::memory_order_acquire);
    return d ? d : SndSilentDevice();
}

// Test devices come first; a number outside the known settings gives the silent device.
CSndDevice* DeviceOfSetting(u32 setting) {
    if (setting < SND_DEVICE_SETTINGS && s_deviceForTest[setting]) return s_deviceForTest[setting];
    switch (setting) {
        case SND_DEVICE_KIT: return SndKitDevice();
        case SND_DEVICE_DIRECT: return SndDirectDevice();
        case SND_DEVICE_MUTE: return SndMuteDevice();
        default: return SndSilentDevice();
    }
}

u32 Clock() {
    u32 (*clock)() = s_clock.load(std::memory_order_acquire);
    return clock ? clock() : TimeGetMs();
}

// Millisecond clocks compare by the sign of their difference.
bool AtLeast(u32 later, u32 earlier, u32 ms) {
    // With earlier 0xFFFFFFF0, later 0x10 and ms 30, the wrapped difference is 32 and 32 - 30 = 2,
    // so the interval has passed. It holds for spans below 2^31 ms, about 24 days.
    return static_cast<i32>(later - earlier - ms) >= 0;
}

CSoundHandle* HandleObj(HSound sound) {
    return HandleGet<CSoundHandle>(sound, SND_KEY_SOUND);
}

// Called by the setters alone; readers test s_tablesReady instead and treat missing tables as
// empty. After a shutdown the next set builds the tables again.
void EnsureTables() {
    if (s_tablesReady) return;
    SndKeyValueTableInit(&s_values, VALUE_BUCKETS);
    HashSetLimit(&s_values, VALUE_BUCKET_LIMIT);
    HashConstruct(&s_callbacks);
    HashInitialize(&s_callbacks, HASH_NODE_OFFSET(NamedCallback, node), VALUE_BUCKETS);
    HashSetLimit(&s_callbacks, VALUE_BUCKET_LIMIT);
    s_tablesReady = true;
}

// Ids are spread well enough by themselves: the bucket is the id's low bits.
template <class T>
T* FindById(const HashTable* table, u32 id) {
    // The id doubles as the hash value, so it must be the same number that HashAdd was given. The
    // comparison inside tells apart ids that share a bucket.
    return static_cast<T*>(HashScan(table, id, [id](const void* e) { return static_cast<const T*>(e)->id == id; }));
}

void FreeTables() {
    if (!s_tablesReady) return;
    // Asks for the first entry afresh each round, since the previous one is already unlinked and
    // its block is back in the pool.
    while (void* e = HashFirst(&s_callbacks)) {
        HashRemove(&s_callbacks, e);
        PoolFree(&s_callbackPool, e);
    }
    HashDestroy(&s_callbacks);
    SndKeyValueTableDestroy(&s_values);
    s_tablesReady = false;
}

void StoreListener(const float* position3, const float* front3) {
    for (int i = 0; i < 3; ++i) {
        s_listenerPosition[i] = position3[i];
        s_listenerFront[i] = front3[i];
    }
}

void StartFade(u32 channel, u32 ms, float target) {
    // A length of 0 does not change the level here; SndFaderStep jumps to the target at the next
    // fade step.
    SndFaderStart(&s_faders[channel], ms, target);
}

void StepFader(SndFader& f, u32 now) {
    SndFaderStep(&f, now);
}

// Tells the holders of sounds that the channel's level changed. Music pieces are reached through
// their own call, and just for the music channel.
void ApplyChannel(u32 channel) {
    SndCacheOnChannelVolume(channel);
    if (channel == SND_CHANNEL_MUSIC) SndMusicOnChannelVolume(channel);
}

// Software mixing also switches the environment effects off. With hardware mixing on while sound
// is off, the silent device reports 0 channels and the mode becomes MIXING_FEW_CHANNELS; that is
// already enough for SndInitialize to choose the direct device, after which the mode is worked out
// again from real counts.
void RecomputeMixingMode() {
    if (!s_hardwareMixing) {
        s_mixingMode = MIXING_SOFTWARE;
        SndSetEnvironmentEffects(0);
        return;
    }
    s_mixingMode = Device()->GetHardware2dChannels() >= HARDWARE_2D_CHANNELS_NEEDED ? MIXING_HARDWARE : MIXING_FEW_CHANNELS;
}

void RecomputeVoiceLimit() {
    switch (s_mixingMode) {
        case MIXING_HARDWARE: {
            const u32 channels = Device()->GetHardware3dChannels();
            // The smaller of the two: level 2 asks for 44 voices, but a device with 32 3-D
            // channels gives 32.
            s_voiceLimit = channels < s_row.voiceLimit ? channels : s_row.voiceLimit;
            break;
        }
        case MIXING_FEW_CHANNELS: s_voiceLimit = FEW_CHANNELS_VOICE_LIMIT; break;
        default: s_voiceLimit = s_row.voiceLimit; break;
    }
}

// The start-up distance model and listener, ready to be committed at the next update.
void ResetListenerAndDistance() {
    // Goes to the current device, so the callers store and initialize the new one first.
    SndSetDistanceModel(START_ROLLOFF, START_MIN_FACTOR, START_MAX_FACTOR, START_RANGE);
    const float origin[3] = {0, 0, 0};
    const float north[3] = {0, 1, 0};
    StoreListener(origin, north);
    s_listenerMoved = true;
    s_commitDue = true;
}

void UpdateBusyGain() {
    // A limit of 0, as from a device without 3-D channels, counts as fully busy and avoids the
    // division.
    float busy = s_voiceLimit ? static_cast<float>(SndSoundsGetStat(SND_STAT_VOICES)) / static_cast<float>(s_voiceLimit) : 1.0f;
    busy = busy < 0.0f ? 0.0f : busy > 1.0f ? 1.0f : busy;
    const float target = 1.0f - busy;
    const float seconds = SndGetStepSeconds();
    if (target > s_busyGain + BUSY_DEAD_BAND) {
        const float d = target - s_busyGain;
        // Inside this branch the gap is above 0.1, so the rise runs at 0.03 per second: climbing
        // from 0 to 0.9 takes 30 seconds.
        s_busyGain += seconds * (d < BUSY_RISE_PER_SECOND ? d : BUSY_RISE_PER_SECOND);
    } else if (target < s_busyGain - BUSY_DEAD_BAND) {
        const float d = s_busyGain - target;
        // Once the gap is below 0.5 the fall slows in proportion to it, until the dead band stops
        // it.
        s_busyGain -= seconds * (d < BUSY_FALL_PER_SECOND ? d : BUSY_FALL_PER_SECOND);
    }
    s_busyGain = s_busyGain < 0.0f ? 0.0f : s_busyGain > 1.0f ? 1.0f : s_busyGain;
}

// The kit device gets the listener at each update. The others wait until the interval of the
// mixing mode has passed, or a commit was asked for, and SndSetListener has been called since the
// last one.
void CommitListenerIfDue(u32 now) {
    if (s_mixingMode == MIXING_SOFTWARE) {
        // At levels 0 and 1 a commit asked for early, by SndMarkListenerDirty or a new distance
        // model, is dropped until the interval is over; from level 2 on it stays pending.
        if (AtLeast(now, s_lastCommit, s_row.commitSoftwareMs)) s_commitDue = true;
        else if (s_quality < DEFAULT_QUALITY) s_commitDue = false;
    } else if (AtLeast(now, s_lastCommit, s_row.commitOtherMs)) {
        s_commitDue = true;
    }
    CSndDevice* device = Device();
    if (device != SndKitDevice() && !(s_commitDue && s_listenerMoved)) return;
    device->UpdateListener(s_listenerPosition, s_listenerFront);
    // The room and the choice of 3-D voices are refreshed along with the commit, so they follow
    // the listener the device was just given and share its interval.
    SndUpdateRoom();
    SndSoundsSelectVoices3d();
    s_commitDue = false;
    s_listenerMoved = false;
    s_lastCommit = now;
}

}  // namespace

CSoundHandle::CSoundHandle() {
    s_handles.fetch_add(1, std::memory_order_relaxed);
}
CSoundHandle::~CSoundHandle() {
    s_handles.fetch_sub(1, std::memory_order_relaxed);
    // Whoever destroys an attached sound must clear m_sound first, otherwise this would pass on a
    // dangling pointer.
    if (m_sound) SndSoundHandleClosed(m_sound);
}

RandomPm* SndGetScriptRandom() {
    return &s_scriptRandom;
}

// ---- Start and stop --------------------------------------------------------------------------------

void SndSetDevice(u32 setting) {
    s_setting = setting;
}
u32 SndGetDeviceSetting() {
    return s_setting;
}
void SndSetWindow(void* window) {
    s_window = window;
}
void* SndGetWindow() {
    return s_window;
}
void SndLoadCategories(const char16_t* fileName) {
    Note("SndLoadCategories", fileName, 0, 0, 0, nullptr, nullptr, nullptr);
    SndLoadCategoryFile(fileName);
}
void SndLoadReverbs(const char16_t* fileName) {
    Note("SndLoadReverbs", fileName, 0, 0, 0, nullptr, nullptr, nullptr);
    SndLoadRoomFile(fileName);
}

// Brings up clock, values, device and decode thread in that order. A failure of the last two ends
// in SndShutdown, which leaves the silent device in place, so callers see sound as off instead of
// an error.
void SndInitialize(u32 seed) {
    // Must come before the faders below, which take their start time from s_time.
    s_time.store(Clock(), std::memory_order_relaxed);
    SndSetGlobalValue(SND_SETTING_CLEARED_AT_START, 0);
    // A non-zero seed makes the scripts' random choices repeatable; 0 draws a seed from the
    // general generator.
    RandomPmSeed(&s_scriptRandom, seed ? seed : RandomNext());
    SndCacheSetBudget();
    // Zero-length fades: channels left faded down by an earlier run return to full at the next
    // fade step.
    for (u32 ch = 0; ch < SND_CHANNELS; ++ch) StartFade(ch, 0, 1.0f);

    CSndDevice* device = nullptr;
    switch (s_setting) {
        case SND_DEVICE_DEFAULT:
            device = DeviceOfSetting(s_mixingMode == MIXING_SOFTWARE ? SND_DEVICE_KIT : SND_DEVICE_DIRECT);
            break;
        case SND_DEVICE_KIT:
        case SND_DEVICE_DIRECT:
        case SND_DEVICE_MUTE: device = DeviceOfSetting(s_setting); break;
        // Leaves before the decode thread is started. The values set above remain readable.
        case SND_DEVICE_SILENT: s_device.store(nullptr, std::memory_order_release); return;
        // An unknown setting keeps the current device, which is the silent one if none was stored.
        default: device = Device(); break;
    }
    // Stored before Initialize so that SndShutdown, which asks Device(), reaches this device when
    // the start fails.
    s_device.store(device, std::memory_order_release);
    device->SetForceStereo(s_forceStereo != 0);
    if (!device->Initialize()) {
        LogPrintA(2, "Sound failed to init");
        SndShutdown();
        return;
    }
    if (!SndThreadStart()) {
        LogPrintA(2, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    // Needs the initialized device for its channel counts, and must run before the voice limit,
    // which depends on the mode.
    RecomputeMixingMode();
    RecomputeVoiceLimit();
    ResetListenerAndDistance();
    OsSystemInfoSetSound(device->GetDeviceName(), device->GetVendorName(), device->GetHardware2dChannels(),
                         device->GetHardware3dChannels(), static_cast<u32>(device->GetEaxVersion()));
    // These three ids are also forwarded to the music state, so both places start from zero.
    SndSetGlobalValue(SND_VALUE_MUSIC_MODE, 0);
    SndSetGlobalValue(SND_VALUE_MUSIC_ID, 0);
    SndSetGlobalValue(SND_VALUE_MUSIC_PARAM, 0);
}

// Swaps the output device while the sound objects and cache entries stay. Music is destroyed
// rather than suspended.
void SndReinitialize() {
    SndSoundsSuspendAll();
    SndMusicDestroyAll();
    CSndDevice* device = Device();
    device->ClearFailed();
    // The thread has to stop, destroying its queued tasks, before the device data and the device
    // those tasks use go away.
    SndThreadStop();
    SndCacheDropDeviceData();
    device->Shutdown();
    // A mute run stays mute: only the two output devices trade places here.
    if (s_setting == SND_DEVICE_MUTE)
        device = DeviceOfSetting(SND_DEVICE_MUTE);
    else
        device = DeviceOfSetting(s_setting == SND_DEVICE_DIRECT || s_mixingMode != MIXING_SOFTWARE ? SND_DEVICE_DIRECT
                                                                                                 : SND_DEVICE_KIT);
    s_device.store(device, std::memory_order_release);
    device->SetForceStereo(s_forceStereo != 0);
    if (!device->Initialize()) {
        LogPrintA(2, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (!SndThreadStart()) {
        LogPrintA(2, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    RecomputeVoiceLimit();
    ResetListenerAndDistance();
}

// Callbacks and values go first; the decode thread stops before the cache it reads goes away.
void SndShutdown() {
    FreeTables();
    SndSoundsDestroyAll();
    SndMusicDestroyAll();
    // Fetched while s_device is still set. The pointer is cleared further down, after the thread
    // has stopped and the device has shut down.
    CSndDevice* device = Device();
    device->ClearFailed();
    SndThreadStop();
    SndCacheShutdown();
    ASSERT(SndSoundsCount() == 0);
    // The next start compares its first blend against a clean room, so an equal blend is sent again.
    SndResetRoom();
    device->Shutdown();
    SndFreeRoomPresets();
    SndDestroyCategories();
    s_device.store(nullptr, std::memory_order_release);
    // The pools go last, because the script tables destroyed along with the sounds return their
    // nodes to s_valuePool.
    PoolDestroy(&s_valuePool);
    PoolDestroy(&s_callbackPool);
}

void SndUpdate() {
    Note("SndUpdate", nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    const u32 now = Clock();
    // The first update has no predecessor, so it gets a step of 0 instead of the whole clock
    // value.
    if (!s_updatedOnce) {
        s_previousUpdate = now;
        s_updatedOnce = true;
    }
    const i32 elapsed = static_cast<i32>(now - s_previousUpdate);
    // A clock that went backwards gives 0, and a long stall is cut to the cap, so nothing driven
    // by the step jumps ahead.
    s_step = elapsed < 0 ? 0 : elapsed > static_cast<i32>(SND_STEP_CAP_MS) ? SND_STEP_CAP_MS : static_cast<u32>(elapsed);
    // Set before the work below, so fades started by scripts in this update begin at its time.
    s_time.store(now, std::memory_order_relaxed);

    SndThreadReap();
    SndSoundsCollectFinished();
    SndCacheProcessPending();
    SndSoundsRunScripted();
    CommitListenerIfDue(now);
    SndSoundsStepEnvelopes();
    SndUpdateOcclusionFader();
    SndSoundsUpdateOcclusion();
    SndMusicUpdate();
    // Faders move at the interval of the quality level, 50 ms at level 2 or 100 ms at level 0, if
    // the updates come that often.
    if (AtLeast(now, s_lastFadeStep, s_row.fadeIntervalMs)) {
        s_lastFadeStep = now;
        for (u32 ch = 0; ch < SND_CHANNELS; ++ch) {
            if (!s_faders[ch].fading) continue;
            StepFader(s_faders[ch], now);
            // Also runs after the step that ends a fade, so the final level reaches the sounds
            // before the channel is skipped.
            ApplyChannel(ch);
        }
    }
    SndCacheTrim();
    // Before the categories, whose limits are worked out from this gain.
    UpdateBusyGain();
    SndUpdateCategories();
    CSndDevice* device = Device();
    device->Update();
    if (device->HasFailed()) {
        LogPrintA(2, "A serious sound error occurred, turning off sound.");
        // Comes after all the work of the update, and the device pointer is not used again
        // afterwards.
        SndShutdown();
    }
    s_previousUpdate = now;
}

bool SndIsOff() {
    // The mute device does not count as off: sounds are still created on it.
    return Device() == SndSilentDevice();
}

CSndDevice* SndGetDevice() {
    return Device();
}

// ---- Sounds ----------------------------------------------------------------------------------------

HSound SndCreate(const char16_t* name, const SndParams* params) {
    ASSERT(name && params);
    // A copy, because the flags are adjusted below and the caller's block must stay as it was.
    SndParams p = *params;
    HSound handle = nullptr;
    CSoundHandle* object = nullptr;
    if (p.flags & SND_FLAG_FIRE_AND_FORGET) {
        // Such a sound returns a null handle, so nobody could stop a loop.
        ASSERT(!(p.flags & SND_FLAG_LOOP));
        p.flags |= SND_FLAG_NO_HANDLE;
    } else {
        object = new CSoundHandle;
        handle = HandleCreate(object, "HSound", SND_KEY_SOUND);
    }
    // A zero range means no range was given. This also undoes the ranged flag SndPlay3d sets when
    // its range is 0.
    if (p.range == 0.0f) p.flags &= ~SND_FLAG_RANGED;
    // Pan and 3-D placement exclude each other; with both set, pan wins.
    if ((p.flags & SND_FLAG_PAN) && (p.flags & SND_FLAG_3D)) p.flags &= ~SND_FLAG_3D;
    Note("SndCreate", name, p.flags, 0, p.range, p.position, nullptr, handle, &p);
    // The handle exists even with sound off, so callers can keep and close it as usual;
    // SndIsPlaying then reports false for it.
    if (SndIsOff()) return handle;
    SndCachePlay(name, &p, object);
    return handle;
}

HSound SndPlay(const char16_t* name, u32 flags) {
    ASSERT(name);
    ASSERT((flags & SND_PLAY_FORBIDDEN) == 0);
    Note("SndPlay", name, flags, 0, 0, nullptr, nullptr, nullptr);
    SndParams p;
    p.flags = flags;
    return SndCreate(name, &p);
}

HSound SndPlay3d(const char16_t* name, u32 flags, const float* position3, float range) {
    ASSERT(name && position3);
    ASSERT((flags & SND_PLAY3D_FORBIDDEN) == 0);
    Note("SndPlay3d", name, flags, 0, range, position3, nullptr, nullptr);
    SndParams p;
    p.flags = flags | SND_FLAG_3D | SND_FLAG_RANGED;
    for (int i = 0; i < 3; ++i) p.position[i] = position3[i];
    p.range = range;
    return SndCreate(name, &p);
}

bool SndIsPlaying(HSound sound) {
    const CSoundHandle* h = HandleObj(sound);
    // Tells whether a sound object is still attached, not whether a voice can be heard.
    return h && h->m_sound;
}

bool SndSetPosition(HSound sound, const float* position3) {
    ASSERT(position3);
    CSoundHandle* h = HandleObj(sound);
    Note("SndSetPosition", nullptr, 0, 0, 0, position3, nullptr, sound);
    // False tells the caller that the sound has ended and needs no more positions.
    if (!h || !h->m_sound) return false;
    SndSoundSetPosition(h->m_sound, position3);
    return true;
}

void SndSetSoundVolume(HSound sound, float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    CSoundHandle* h = HandleObj(sound);
    Note("SndSetSoundVolume", nullptr, 0, 0, volume, nullptr, nullptr, sound);
    if (h && h->m_sound) SndSoundSetVolume(h->m_sound, volume);
}

float SndGetSoundLevel(HSound sound) {
    CSoundHandle* h = HandleObj(sound);
    return h && h->m_sound ? SndSoundGetFilterLevel(h->m_sound) : 0.0f;
}

void SndDetach(HSound sound) {
    CSoundHandle* h = HandleObj(sound);
    Note("SndDetach", nullptr, 0, 0, 0, nullptr, nullptr, sound);
    if (h && h->m_sound) SndSoundDetach(h->m_sound);
}

void SndSetScriptValue(HSound sound, u32 key, u32 value) {
    CSoundHandle* h = HandleObj(sound);
    Note("SndSetScriptValue", nullptr, key, value, 0, nullptr, nullptr, sound);
    if (h && h->m_sound) SndSoundSetScriptValue(h->m_sound, key, value);
}

void SndStop(HSound sound, u32 fadeMs) {
    CSoundHandle* h = HandleObj(sound);
    Note("SndStop", nullptr, 0, fadeMs, 0, nullptr, nullptr, sound);
    if (h && h->m_sound) SndSoundStop(h->m_sound, fadeMs);
}

// Voices fade out on their own tasks before the objects behind them go.
void SndStopAll(u32 fadeMs) {
    Note("SndStopAll", nullptr, 0, fadeMs, 0, nullptr, nullptr, nullptr);
    // The fade time applies to the sounds; the music stop takes none.
    SndSoundsFadeAll(fadeMs);
    SndMusicStopAll();
    SndSoundsDestroyAll();
    SndMusicDestroyAll();
}

// ---- Volume channels -------------------------------------------------------------------------------

void SndSetVolume(u32 channel, float volume) {
    ASSERT(channel < SND_CHANNELS);
    Note("SndSetVolume", nullptr, channel, 0, volume, nullptr, nullptr, nullptr);
    // Preferences may hold anything: clamp, and read a NaN as silence.
    if (!(volume >= 0.0f)) volume = 0.0f;
    if (volume > 1.0f) volume = 1.0f;
    const i32 mb = SndLinearToMb(volume);
    // Compared after conversion, so a slider move too small to change the whole millibel value
    // does not touch the sounds.
    if (mb == s_channelMb[channel]) return;
    s_channelMb[channel] = mb;
    ApplyChannel(channel);
}

float SndGetVolume(u32 channel) {
    ASSERT(channel < SND_CHANNELS);
    // Reads back the rounded level, so the result can differ slightly from what was set: 0.8 is
    // kept as -193 and returns as about 0.801.
    const float v = SndMbToLinear(s_channelMb[channel]);
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void SndFadeChannel(u32 channel, u32 ms, float target) {
    ASSERT(channel < SND_CHANNELS);
    ASSERT(target >= 0.0f && target <= 1.0f);
    Note("SndFadeChannel", nullptr, channel, ms, target, nullptr, nullptr, nullptr);
    StartFade(channel, ms, target);
}

i32 SndGetChannelLevel(u32 channel) {
    ASSERT(channel < SND_CHANNELS);
    // Adding millibels multiplies the linear gains: a fader at -600 and a volume of -193 give
    // -793.
    return s_faders[channel].currentMb + s_channelMb[channel];
}

SndFader SndGetFader(u32 channel) {
    ASSERT(channel < SND_CHANNELS);
    return s_faders[channel];
}

// Sums the levels that bear on one sound: channel -193, volume -500, offset -50 and category -100
// give -843 with a fader at rest. The result stays between SND_MB_SILENT and 0, so nothing is
// amplified.
i32 SndComputeVolume(const SndParams* params, i32 categoryMb) {
    ASSERT(params);
    if (!s_active && !s_playInBackground) return SND_MB_SILENT;
    // Summed in 64 bits, so extreme volumes or offsets are clamped below instead of overflowing.
    i64 level = i64(SndGetChannelLevel(params->flags & SND_FLAG_CHANNEL_MASK)) + params->volume + params->volumeOffset;
    if (params->flags & SND_FLAG_CATEGORY) level += categoryMb;
    return level < SND_MB_SILENT ? SND_MB_SILENT : level > 0 ? 0 : static_cast<i32>(level);
}

// ---- Options ---------------------------------------------------------------------------------------

void SndSetQuality(int level) {
    // Anything below 0 becomes 0 and anything above 3 becomes 4, so the index stays inside TUNING.
    s_quality = level <= 0 ? 0 : level > 3 ? 4 : level;
    s_row = TUNING[s_quality];
    s_decodeSteps.store(s_row.decodeSteps, std::memory_order_relaxed);
    RecomputeVoiceLimit();
}
int SndGetQuality() {
    return s_quality;
}

void SndSetHardwareMixing(u32 on) {
    const u32 value = on ? 1 : 0;
    const bool changed = value != s_hardwareMixing;
    s_hardwareMixing = value;
    RecomputeMixingMode();
    // The device depends on the mixing mode, so a change needs a restart. While sound is off the
    // mode is just remembered for the next start.
    if (changed && !SndIsOff()) SndReinitialize();
}
u32 SndGetHardwareMixing() {
    return s_hardwareMixing;
}

void SndSetEnvironmentEffects(u32 on) {
    const u32 was = s_environmentEffects;
    s_environmentEffects = on ? 1 : 0;
    // Only a switch turns the room off; the mixing mode asks for "off" on every change.
    if (was && !s_environmentEffects) SndResetRoom();
}
u32 SndGetEnvironmentEffects() {
    return s_environmentEffects;
}

void SndSetPlayInBackground(u32 on) {
    s_playInBackground = on ? 1 : 0;
}
u32 SndGetPlayInBackground() {
    return s_playInBackground;
}

void SndSetForceStereo(u32 on) {
    const u32 value = on ? 1 : 0;
    const bool changed = value != s_forceStereo;
    s_forceStereo = value;
    // Under software mixing this also switches the environment effects off, whether or not the
    // stereo setting changed.
    RecomputeMixingMode();
    if (changed && !SndIsOff()) SndReinitialize();
}
u32 SndGetForceStereo() {
    return s_forceStereo;
}

bool SndHasHardware3d() {
    return Device()->GetHardware3dChannels() >= HARDWARE_3D_MIN;
}
bool SndHasEax() {
    return Device()->GetEaxVersion() != 0;
}

// While sound is on, changing hardware mixing and forced stereo back can each restart the device.
void SndRestoreDefaults() {
    SndSetPlayInBackground(0);
    SndSetHardwareMixing(0);
    SndSetEnvironmentEffects(0);
    SndSetQuality(DEFAULT_QUALITY);
    SndSetForceStereo(0);
    for (u32 ch = 0; ch < SND_CHANNELS; ++ch) SndSetVolume(ch, DEFAULT_VOLUME);
}

void SndSetActive(u32 active) {
    // Stored before the channels are told, since SndComputeVolume reads it when they work out
    // their volumes again.
    s_active = active ? 1 : 0;
    for (u32 ch = 0; ch < SND_CHANNELS; ++ch) SndCacheOnChannelVolume(ch);
    SndMusicOnChannelVolume(SND_CHANNEL_MUSIC);
}
u32 SndGetActive() {
    return s_active;
}

const SndTuning& SndGetTuningRow(int level) {
    ASSERT(level >= 0 && level < static_cast<int>(SND_QUALITY_LEVELS));
    return TUNING[level];
}
int SndGetMixingMode() {
    return static_cast<int>(s_mixingMode);
}
u32 SndGetVoiceLimit() {
    return s_voiceLimit;
}
u32 SndGetDecodeTaskLimit() {
    return s_row.decodeTaskLimit;
}
u32 SndGetFadeInterval() {
    return s_row.fadeIntervalMs;
}
u32 SndGetDecodeSteps() {
    return s_decodeSteps.load(std::memory_order_relaxed);
}
float SndGetMoveThreshold() {
    return s_row.moveThresholdSq;
}
float SndGetMaxDistanceFactorSq() {
    return s_maxFactorSq;
}
float SndGetAudibleDistanceSq() {
    return s_audibleSq;
}

// ---- Clock -----------------------------------------------------------------------------------------

u32 SndClockNow() {
    return Clock();
}
u32 SndGetTime() {
    return s_time.load(std::memory_order_relaxed);
}
u32 SndGetStep() {
    return s_step;
}
float SndGetTimeSeconds() {
    // A float holds whole milliseconds exactly up to 2^24, about 4.7 hours of clock; for short
    // spans SndGetStepSeconds is the finer measure.
    return static_cast<float>(SndGetTime()) * 0.001f;
}
float SndGetStepSeconds() {
    return static_cast<float>(s_step) * 0.001f;
}
// The clock and what runs on it start again: the first update, the commit and fade times, the faders.
void SndSetClockForTest(u32 (*clock)()) {
    // The new clock goes in first, so the time read below already comes from it.
    s_clock.store(clock, std::memory_order_release);
    s_updatedOnce = false;
    const u32 now = Clock();
    s_time.store(now, std::memory_order_relaxed);
    s_lastCommit = s_lastFadeStep = now;
    for (SndFader& f : s_faders) f = {1, 1, 0, 0, 0, 0};
}

// ---- Listener --------------------------------------------------------------------------------------

void SndSetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange) {
    ASSERT(rolloff >= 0.0f && rolloff <= MAX_ROLLOFF);
    s_commitDue = true;
    s_maxFactorSq = maxFactor * maxFactor;
    // Kept squared so it can be compared with squared distances.
    s_audibleSq = (maxFactor * defaultRange) * (maxFactor * defaultRange);
    Device()->SetDistanceModel(rolloff, minFactor, maxFactor, defaultRange);
}

// Small moves and turns keep the committed values. The turn test is signed: a reversed front
// (a camera turned about) must be stored, or left and right stay swapped.
void SndSetListener(const float* position3, const float* front3) {
    ASSERT(position3 && front3);
    Note("SndSetListener", nullptr, 0, 0, 0, position3, front3, nullptr);
    // Set even when the move is too small to store, so a due commit still goes out, with the kept
    // values.
    s_listenerMoved = true;
    float distSq = 0, dot = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = position3[i] - s_listenerPosition[i];
        distSq += d * d;
        // The cosine of the turn, provided both fronts have unit length.
        dot += front3[i] * s_listenerFront[i];
    }
    // Measured against the stored listener, not the one passed last, so slow drift adds up until
    // it crosses a threshold. Position and front are then stored together.
    if (distSq > s_row.moveThresholdSq || dot < s_row.turnCosine) StoreListener(position3, front3);
}

const float* SndGetListenerPosition() {
    return s_listenerPosition;
}
const float* SndGetListenerFront() {
    return s_listenerFront;
}
void SndMarkListenerDirty() {
    s_commitDue = true;
}

void SndFaderStart(SndFader* fader, u32 ms, float target) {
    SndFader& f = *fader;
    // Starts from the level reached so far, so a fade that interrupts another does not jump.
    f.from = SndMbToLinear(f.currentMb);
    f.to = target;
    f.startMs = s_time.load(std::memory_order_relaxed);
    f.endMs = f.startMs + ms;
    f.fading = 1;
}

// Interpolates the linear gain, not the millibels: 250 ms into a 1000 ms fade from 1 to 0 the gain
// is 0.75, about -250 mB.
void SndFaderStep(SndFader* fader, u32 now) {
    SndFader& f = *fader;
    // The second test sends a zero-length fade straight to its target, where the formula would
    // divide by zero. At exactly endMs the formula already yields the target, and the step after
    // that clears the fading flag.
    if (static_cast<i32>(now - f.endMs) <= 0 && static_cast<i32>(f.startMs - f.endMs) < 0) {
        float value = f.from + static_cast<float>(now - f.startMs) / static_cast<float>(f.endMs - f.startMs) * (f.to - f.from);
        value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
        f.currentMb = SndLinearToMb(value);
    } else {
        f.currentMb = SndLinearToMb(f.to);
        f.fading = 0;
    }
}

// ---- Global values, music words and callbacks ------------------------------------------------------

void SndKeyValueTableInit(HashTable* table, u32 buckets) {
    HashConstruct(table);
    HashInitialize(table, HASH_NODE_OFFSET(KeyValue, node), buckets);
}

// Keeps one entry per id: an existing value is overwritten in place.
void SndKeyValueSet(HashTable* table, u32 id, u32 value) {
    if (KeyValue* kv = FindById<KeyValue>(table, id)) {
        kv->value = value;
    } else {
        // Comes from the module's shared pool whatever the table, so a table has to be taken down
        // with SndKeyValueTableDestroy.
        kv = static_cast<KeyValue*>(PoolAlloc(&s_valuePool, sizeof(KeyValue), __FILE_NAME__));
        *kv = KeyValue{id, value, {}};
        HashAdd(table, kv, id);
    }
}

u32 SndKeyValueGet(const HashTable* table, u32 id) {
    const KeyValue* kv = FindById<KeyValue>(table, id);
    // A missing id reads as 0, the same as a stored 0.
    return kv ? kv->value : 0;
}

void SndKeyValueTableDestroy(HashTable* table) {
    while (void* e = HashFirst(table)) {
        HashRemove(table, e);
        PoolFree(&s_valuePool, e);
    }
    HashDestroy(table);
}

void SndSetGlobalValue(u32 id, u32 value) {
    EnsureTables();
    SndKeyValueSet(&s_values, id, value);
    // The music words are kept twice, and SndMusicStateSet updates the copy the music side reads.
    // Writing them straight into s_values would leave the two apart.
    if (id == SND_VALUE_MUSIC_MODE || id == SND_VALUE_MUSIC_ID || id == SND_VALUE_MUSIC_PARAM) SndMusicStateSet(id, value);
}

u32 SndGetGlobalValue(u32 id) {
    return s_tablesReady ? SndKeyValueGet(&s_values, id) : 0;
}

void SndSetMusic(u32 mode, u32 musicId) {
    Note("SndSetMusic", nullptr, mode, musicId, 0, nullptr, nullptr, nullptr);
    SndSetGlobalValue(SND_VALUE_MUSIC_MODE, mode);
    SndSetGlobalValue(SND_VALUE_MUSIC_ID, musicId);
}
u32 SndGetMusicMode() {
    return SndGetGlobalValue(SND_VALUE_MUSIC_MODE);
}
u32 SndGetMusicId() {
    return SndGetGlobalValue(SND_VALUE_MUSIC_ID);
}
void SndSetMusicParam(u32 value) {
    SndSetGlobalValue(SND_VALUE_MUSIC_PARAM, value);
}

void SndRegisterCallback(SndCallback callback, u32 id, u32 parameter) {
    ASSERT(callback);
    Note("SndRegisterCallback", nullptr, id, parameter, 0, nullptr, nullptr, nullptr);
    EnsureTables();
    auto* c = static_cast<NamedCallback*>(PoolAlloc(&s_callbackPool, sizeof(NamedCallback), __FILE_NAME__));
    *c = NamedCallback{id, callback, parameter, {}};
    // Does not look for an existing id: registering one twice makes two entries, and each
    // SndUnregisterCallback removes one of them.
    HashAdd(&s_callbacks, c, id);
}

void SndUnregisterCallback(u32 id) {
    Note("SndUnregisterCallback", nullptr, id, 0, 0, nullptr, nullptr, nullptr);
    if (!s_tablesReady) return;
    if (NamedCallback* c = FindById<NamedCallback>(&s_callbacks, id)) {
        HashRemove(&s_callbacks, c);
        PoolFree(&s_callbackPool, c);
    }
}

void SndInvokeCallback(u32 id) {
    if (!s_tablesReady) return;
    // The parameter is read before the call and the entry is not touched afterwards, so a callback
    // may unregister its own id.
    if (const NamedCallback* c = FindById<NamedCallback>(&s_callbacks, id)) c->proc(c->parameter);
}

float SndGetBusyGain() {
    return s_busyGain;
}
void SndSetBusyGainForTest(float gain) {
    s_busyGain = gain;
}

u32 SndGetMusicPluginState() {
    return SndMusicPluginGetState();
}

u32 SndGetStat(u32 kind) {
    switch (kind) {
        case SND_STAT_VOICES:
        case SND_STAT_STREAMS:
        case SND_STAT_SCRIPTED: return SndSoundsGetStat(kind);
        case SND_STAT_DECODE_TASKS: return SndThreadGetTaskCount();
        default: return 0;
    }
}

// ---- Test hooks ------------------------------------------------------------------------------------

void SndSetCallHookForTest(SndCallHook hook) {
    s_hook = hook;
}

void SndSetDeviceForTest(u32 setting, CSndDevice* device) {
    ASSERT(setting < SND_DEVICE_SETTINGS);
    // Replacing a device while sound runs would leave s_device on one that DeviceOfSetting no
    // longer returns.
    ASSERT(SndIsOff());
    // Takes effect at the next start; null brings the built-in device back.
    s_deviceForTest[setting] = device;
}

u32 SndCountHandlesForTest() {
    return s_handles.load(std::memory_order_relaxed);
}
