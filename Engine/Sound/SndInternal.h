// Inside the sound module: the handle object and the entries the front calls into the decode
// thread, the cache and sound objects, music and devices, and rooms and categories.
#pragma once
#include <atomic>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndApi.h"

class CSoundImp;  // a sound object

// What an HSound refers to: the sound object while it lives.
class CSoundHandle : public HandleObject {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    CSoundHandle();
    // A sound still attached forgets the handle; a looping or scripted one ends with it.
    ~CSoundHandle() override;
    CSoundImp* m_sound = nullptr;
};

// The PCM format as the outside music library writes it: 18 bytes, little-endian, field by field.
inline constexpr u32 SND_WAVE_FORMAT_BYTES = 18;
SndWaveFormat SndWaveFormatRead(const u8* record);
void SndWaveFormatWrite(const SndWaveFormat& format, u8* record);

// The module's clock (the injected one in tests); read by the decode thread too.
u32 SndClockNow();

// ---- Level filter ----------------------------------------------------------------------------------
// Reference-counted; filters form a chain and the chain calls reach every member.
class SndFilter {
public:
    SndFilter() = default;
    SndFilter(const SndFilter&) = delete;
    SndFilter& operator=(const SndFilter&) = delete;
    virtual ~SndFilter() = default;
    virtual void Initialize(const SndWaveFormat* format, u32 ringEntries);
    virtual float GetLevel() { return 0.0f; }
    virtual void Process(const void* samples, u32 bytes) = 0;
    virtual void Reset() = 0;

    std::atomic<u32> m_refs{0};
    SndWaveFormat m_format{};
    u32 m_ringEntries = 0;
    std::atomic<u32> m_lag{0};
    SndFilter* m_next = nullptr;
};

// Follows the loudness of what is decoded, read some windows behind the decoder.
class SndLevelFilter final : public SndFilter {
public:
    static constexpr u32 READ_GAP = 200;  // windows between what is decoded and what is heard
    ~SndLevelFilter() override;
    void Initialize(const SndWaveFormat* format, u32 ringEntries) override;
    float GetLevel() override;
    void Process(const void* samples, u32 bytes) override;
    void Reset() override;

    // The decode thread writes entries and publishes them by the write index; the update reads.
    float* m_ring = nullptr;
    std::atomic<u32> m_read{READ_GAP};
    std::atomic<u32> m_write{0};
    u32 m_windowLength = 0;
    u32 m_windowCount = 0;
    float m_peak = 0;
    std::atomic<float> m_level{0};
    float m_velocity = 0;
    std::atomic<u32> m_hasData{0};
};

// Only the null description exists: a level follower with one reference.
SndFilter* SndFilterCreate(const void* description);
void SndFilterChainAddRef(SndFilter* filter);
void SndFilterChainRelease(SndFilter* filter);
void SndFilterChainReset(SndFilter* filter);
void SndFilterChainProcess(SndFilter* filter, const void* samples, u32 bytes);
void SndFilterChainSetLag(SndFilter* filter, u32 lag);

// ---- Decode thread and its tasks -------------------------------------------------------------------
using HDecodeTask = HandleRecord*;
inline constexpr u32 SND_KEY_DECODE_TASK = HandleKey("sdec");
inline constexpr u32 SND_THREAD_WAIT_FOREVER = 0xFFFFFFFF;
// Data up to this size is decoded whole rather than streamed.
inline constexpr u32 SND_STREAM_THRESHOLD = 0x40000;
// Decoded sounds larger than the largest cache budget are refused.
inline constexpr u32 SND_DECODE_OUTPUT_CAP = 64u * 1024 * 1024;
inline constexpr u32 SND_AMP_HEADER_BYTES = 11;

class CDecodeTaskHandle;
using SndTaskCallback = void (*)(void* parameter);

// One unit of work of the decode thread. Step runs on that thread only; the rest of the fields are
// set before the task is queued or read after it is done.
class SndTask {
public:
    SndTask() = default;
    SndTask(const SndTask&) = delete;
    SndTask& operator=(const SndTask&) = delete;
    virtual ~SndTask();
    virtual bool Step() = 0;  // false: finished
    virtual u32 Interval() = 0;
    virtual bool IsStream() const { return false; }

    SndTask* m_prev = nullptr;  // queue or finished list
    SndTask* m_next = nullptr;
    std::atomic<CDecodeTaskHandle*> m_owner{nullptr};
    u32 m_flags = 0;
    SndDevSound* m_sound = nullptr;
    std::atomic<u32> m_done{0};
    u32 m_bytes = 0;
    SndWaveFormat m_format{};
    SndFilter* m_filter = nullptr;
    std::atomic<SndTaskCallback> m_callback{nullptr};
    void* m_callbackParam = nullptr;
};

bool SndThreadStart();
void SndThreadStop();  // destroys the queued tasks
void SndThreadQueue(SndTask* task);
void SndThreadReap();
u32 SndThreadGetTaskCount();  // decode tasks alive
bool SndShouldStream(const void* data, u32 size, u32 flags);
HDecodeTask SndDecodeTaskCreate(HandleRecord* file, const void* data, u32 size, u32 flags, SndFilter* filter);
HDecodeTask SndPluginStreamCreate(u32 token, u32 flags, SndFilter* filter);
void SndFadeTaskCreate(SndDevSound* sound, u32 timeMs, i32 levelMb);
bool SndDecodeTaskPoll(HDecodeTask* handle, SndDevSound** sound, u32* bytes, SndWaveFormat* format);
void SndDecodeTaskSetCallback(HDecodeTask handle, SndTaskCallback callback, void* parameter);
// The whole-file path of a decode task (header, decode, trim) without the thread; the decoded bytes.
std::vector<u8> SndDecodeWholeForTest(const void* data, u32 size, SndWaveFormat* format);
// Tests: passes run so far, and a wake-up as if a task had been queued.
u32 SndThreadGetPassCountForTest();
void SndThreadWakeForTest();

// ---- Music state and the music plug-in -------------------------------------------------------------
void SndMusicStateSet(u32 id, u32 value);
u32 SndMusicStateGet(u32 id);
inline constexpr u32 SND_PLUGIN_NONE = 0;
inline constexpr u32 SND_PLUGIN_FOUND = 1;  // the folder is named but the library is not usable
inline constexpr u32 SND_PLUGIN_READY = 2;
inline constexpr u32 SND_PLUGIN_PLAYING = 3;
bool SndMusicPluginLoad();
void SndMusicPluginUnload();
u32 SndMusicPluginStart();
void SndMusicPluginStop(u32 token);
bool SndMusicPluginGetFormat(u32 token, SndWaveFormat* format);
u32 SndMusicPluginGetData(u32 token, void* buffer, u32 bytes);
i32 SndMusicPluginGetVolume(u32 token);
u32 SndMusicPluginGetState();
// The 12 bytes the library reads while it plays: {0, mode, parameter}.
const u32* SndMusicPluginRecord();
// The sound scripts' generator, seeded by SndInitialize.
struct RandomPm;
RandomPm* SndGetScriptRandom();
// Keyed 32-bit values on the module's shared node pool (global values, script value tables).
struct SndKeyValue {
    u32 id;
    u32 value;
    HashNode node;
};
void SndKeyValueTableInit(HashTable* table, u32 buckets);
void SndKeyValueSet(HashTable* table, u32 id, u32 value);
u32 SndKeyValueGet(const HashTable* table, u32 id);
// Returns every node to the pool.
void SndKeyValueTableDestroy(HashTable* table);

// ---- Cache, sound objects and categories -----------------------------------------------------------
// The budget of decoded bytes for a machine of this much physical memory; SndCacheSetBudget
// applies it to this machine's figure.
u64 SndCacheBudgetFor(u32 totalPhysMb);
void SndCacheSetBudget();
u64 SndCacheGetBudget();
// Finds or makes the file's entry and the sound object on it; params are already adjusted.
void SndCachePlay(const char16_t* name, const SndParams* params, CSoundHandle* handle);
void SndCacheOnChannelVolume(u32 channel);
void SndCacheProcessPending();
void SndCacheTrim();
void SndCacheDropDeviceData();
void SndCacheShutdown();
void SndSoundsCollectFinished();
void SndSoundsRunScripted();
void SndSoundsStepEnvelopes();
void SndSoundsUpdateOcclusion();
void SndSoundsSelectVoices3d();
void SndSoundsFadeAll(u32 fadeMs);
void SndSoundsSuspendAll();
void SndSoundsDestroyAll();
u32 SndSoundsCount();
void SndSetBusyGainForTest(float gain);
u32 SndSoundsGetStat(u32 kind);
void SndSoundSetPosition(CSoundImp* sound, const float* position3);
void SndSoundSetVolume(CSoundImp* sound, float volume);
float SndSoundGetFilterLevel(CSoundImp* sound);
void SndSoundDetach(CSoundImp* sound);
void SndSoundHandleClosed(CSoundImp* sound);
void SndSoundSetScriptValue(CSoundImp* sound, u32 key, u32 value);
void SndSoundStop(CSoundImp* sound, u32 fadeMs);

// ---- Categories ------------------------------------------------------------------------------------
// The operations every category answers, in the order the sound objects and scripts call them.
class SndCategoryBase {
public:
    SndCategoryBase() = default;
    SndCategoryBase(const SndCategoryBase&) = delete;
    SndCategoryBase& operator=(const SndCategoryBase&) = delete;
    virtual ~SndCategoryBase() = default;
    virtual i32 GetVolume() = 0;
    virtual i32 GetEffects() = 0;
    virtual i32 GetLimit() = 0;
    virtual u32 GetCount() = 0;
    virtual void AddSound() = 0;
    virtual void RemoveSound() = 0;
    virtual i32 GetSoundType() = 0;
    virtual i32 Get3dMode() = 0;
    virtual i32 GetSolo() = 0;
    virtual i32 GetMute() = 0;
    virtual const char* GetName() = 0;
};

inline constexpr u32 SND_CATEGORY_NAME_BYTES = 8;  // seven bytes and the terminator
inline constexpr u32 SND_CATEGORY_DEFAULT_ID = 0xD2FA8D3F;
inline constexpr u32 SND_CATEGORY_MUSIC_ID = 0x300A2B5B;
// No limit can matter above what the voice queue holds.
inline constexpr i32 SND_CATEGORY_MAX_LIMIT = 256;
inline constexpr u32 SND_CATEGORY_3D_MODES = 3;     // 2-D, 3-D, 3-D moving
inline constexpr u32 SND_CATEGORY_SOUND_TYPES = 5;  // one per volume channel

class SndCategory final : public SndCategoryBase {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    i32 GetVolume() override { return m_volume; }
    i32 GetEffects() override { return m_effects; }
    i32 GetLimit() override { return m_limit; }
    u32 GetCount() override { return m_count; }
    void AddSound() override { ++m_count; }
    void RemoveSound() override { --m_count; }
    i32 GetSoundType() override { return m_soundType; }
    i32 Get3dMode() override { return m_3dMode; }
    i32 GetSolo() override { return m_solo; }
    i32 GetMute() override { return m_mute; }
    const char* GetName() override { return m_name; }

    u32 m_id = 0;
    HashNode m_node;  // the id hash; its entries ring is the list of all categories
    i32 m_volume = 0;
    i32 m_effects = 0;
    u32 m_count = 0;
    i32 m_maxSounds = 0;
    i32 m_limit = 0;
    i32 m_minSounds = 0;
    i32 m_soundType = 0;
    i32 m_3dMode = 0;
    i32 m_solo = 0;
    i32 m_mute = 0;
    char m_name[SND_CATEGORY_NAME_BYTES] = {};
};

u32 SndCategoryIdOfName(const char16_t* name);
void SndLoadCategoryFile(const char16_t* fileName);
// The sections of a loaded settings profile, as the file load reads them.
void SndLoadCategoryProfile(HProfile profile);
SndCategory* SndFindOrCreateCategory(u32 id);
SndCategory* SndGetCategory(u32 id);
void SndUpdateCategories();
// The limit step at a given voice-load gain (0..1); SndUpdateCategories uses the busy gain.
void SndUpdateCategoriesAt(float gain);
void SndDestroyCategories();
u32 SndGetDefaultCategoryId();
u32 SndGetMusicCategoryId();
// Tests: destroys every category and returns both flags to their start state; the id hash, whose
// entries are every category.
void SndCategoriesResetForTest();
const HashTable* SndCategoriesForTest();

// ---- Music and the two platform devices ------------------------------------------------------------
// Advances a volume envelope by `ms`; false once its last point is reached.
bool SndEnvelopeAdvance(SndEnvelope<i32>* envelope, u32 ms, i32* value);
// The rate a pitch asks for, within what a device takes (a non-positive or NaN product is 0).
u32 SndPitchToHz(float pitch, u32 rate);
void SndMusicUpdate();
void SndMusicOnChannelVolume(u32 channel);
void SndMusicStopAll();
void SndMusicDestroyAll();
// Tests: a piece's fade time (0 without one), the pieces queued, and what the music library's
// callbacks are.
u32 SndMusicGetFadeTimeForTest(HMusic music);
u32 SndMusicCountForTest();
const SndCallback* SndMusicCallbacksForTest();
CSndDevice* SndDirectDevice();
// The EAX version the hardware-mixing device runs its records with (tests).
int SndDirectDeviceEaxInUseForTest();
// The next start adds the device report to the crash report again, as a new run would (tests).
void SndDirectDeviceForgetReportForTest();
CSndDevice* SndKitDevice();
// The kit system behind the kit device while it runs (tests).
struct SndKitSystem;
SndKitSystem* SndKitDeviceSystemForTest();

// ---- Rooms and occlusion ---------------------------------------------------------------------------
// True when at least one preset exists.
bool SndLoadRoomFile(const char16_t* fileName);
// Appends one preset per section of a loaded room settings profile.
void SndLoadRoomProfile(HProfile profile);
void SndFreeRoomPresets();
void SndResetRoom();
void SndUpdateRoom();
void SndUpdateOcclusionFader();
// Tests: the presets, the record last blended, the occlusion fader.
u32 SndRoomPresetCount();
const SndRoomProps* SndRoomPreset(u32 index);
const SndRoomProps* SndRoomCurrent();
SndFader SndGetOcclusionFader();
// A fader moves from the level it has reached towards target over ms; a step sets its millibels.
void SndFaderStart(SndFader* fader, u32 ms, float target);
void SndFaderStep(SndFader* fader, u32 now);

// ---- The silent device (also what stands in for a device not built yet) ----------------------------
// The mute device is one of these whose sounds keep time: it shares every answer and ignored setting.
class CSndSilentDevice : public CSndDevice {
public:
    constexpr CSndSilentDevice() = default;
    void AddRefSound(SndDevSound*) override {}
    SndDevSound* CreateSound(u32, const SndWaveFormat*, u32, const void*) override { return nullptr; }
    void Shutdown() override {}
    SndDevSound* DuplicateSound(SndDevSound*) override { return nullptr; }
    bool HasFailed() override { return false; }
    u32 GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    int GetEaxVersion() override { return 0; }
    u32 GetHardware2dChannels() override { return 0; }
    u32 GetHardware3dChannels() override { return 0; }
    bool GetPlayPosition(SndDevSound*, u32* position) override;
    int GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    bool Initialize() override { return false; }
    bool LockSound(SndDevSound*, u32, u32, void** part1, u32* size1, void** part2, u32* size2) override;
    void PlaySound(const SndParams*, const SndWaveFormat*, SndDevSound*) override {}
    bool IsSoundPlaying(SndDevSound*) override { return false; }
    void ReleaseSound(SndDevSound*) override {}
    void SetMaxEaxVersion(int) override {}
    void SetHardwareBufferLimit(u32) override {}
    void SetForceStereo(bool) override {}
    void SetDistanceModel(float, float, float, float) override {}
    void ClearFailed() override {}
    void PlayToEnd(SndDevSound*) override {}
    void Update() override {}
    void SetSoundFrequency(SndDevSound*, u32) override {}
    void UpdateListener(const float*, const float*) override {}
    void SetEnvironment(const SndRoomProps*) override {}
    void SetSoundPan(SndDevSound*, float) override {}
    void SetSoundPosition(SndDevSound*, const float*) override {}
    void SetSoundOcclusion(SndDevSound*, const SndSoundRoomProps*) override {}
    void SetSoundVolume(SndDevSound*, i32) override {}
    void UnlockSound(SndDevSound*, void*, u32, void*, u32) override {}
};
u32 SndMuteScratchSize();  // the mute device's shared lock buffer, in bytes

// ---- Sound scripts ---------------------------------------------------------------------------------
using HSndScriptCode = HandleRecord*;
using HSndScriptContext = HandleRecord*;
inline constexpr u32 SND_KEY_SCRIPT_CODE = HandleKey("scod");
inline constexpr u32 SND_KEY_SCRIPT_CONTEXT = HandleKey("sctx");
inline constexpr u32 SND_SCRIPT_CHUNK_NAMES = 1;
inline constexpr u32 SND_SCRIPT_CHUNK_CODE = 2;
inline constexpr u32 SND_SCRIPT_NAME_CHARS = 260;  // a resolved file name, terminator included
inline constexpr u32 SND_SCRIPT_STACK = 32;
inline constexpr u32 SND_SCRIPT_VARIABLES = 32;
inline constexpr u32 SND_SCRIPT_RUN_LIMIT = 500;  // a run executes one fewer instructions
// Envelope points collect until a play; more than this in one envelope are dropped.
inline constexpr u32 SND_SCRIPT_ENVELOPE_CAP = 256;
// Scripted sounds alive at once; a script that plays script files could otherwise multiply.
inline constexpr u32 SND_SCRIPT_POPULATION_MAX = 256;
enum : u8 {
    SND_OP_PUSH_VAR = 0,
    SND_OP_STORE_VAR = 1,
    SND_OP_PUSH = 2,
    SND_OP_DROP = 3,
    SND_OP_ADD = 4,
    SND_OP_SUB = 5,
    SND_OP_LESS = 6,
    SND_OP_JUMP_ZERO = 7,
    SND_OP_JUMP_NONZERO = 8,
    SND_OP_JUMP = 9,
    SND_OP_END = 10,
    SND_OP_WAIT = 11,
    SND_OP_RANDOM = 12,
    SND_OP_PLAY = 13,
    SND_OP_PAN = 14,
    SND_OP_VOLUME = 15,
    SND_OP_PITCH = 16,
    SND_OP_3D_MODE = 17,
    SND_OP_CHANNEL_CHECK = 18,
    SND_OP_LOOP = 19,
    SND_OP_VOLUME_POINT = 20,
    SND_OP_PAN_POINT = 21,
    SND_OP_PITCH_POINT = 22,
    SND_OP_VOLUME_MB = 23,
    SND_OP_CATEGORY = 24,
    SND_OP_MUSIC_MODE = 25,
    SND_OP_MUSIC = 26,
    SND_OP_WAIT_SILENCE = 27,
    SND_OP_EQUAL = 28,
    SND_OP_ROOM = 29,
    SND_OP_MUSIC_PLAYING = 30,
    SND_OP_MUSIC_STOP = 31,
    SND_OP_SET_MUSIC = 32,
    SND_OP_PRIORITY = 33,
    SND_OP_MUSIC_ID = 34,
    SND_OP_MUSIC_BIT = 35,
    SND_OP_FILTER = 36,
    SND_OP_CALLBACK = 37,
    SND_OP_MUSIC_FADE = 38,
    SND_OP_RANDOM_OTHER = 39,
    SND_OP_NOT_EQUAL = 40,
    SND_OP_FADE_CHANNEL = 41,
    SND_OP_FADE_OCCLUSION = 42,
    SND_OP_RANGE = 43,
    SND_OP_SET_VALUE = 44,
    SND_OP_GET_VALUE = 45,
    SND_OP_SET_GLOBAL = 46,
    SND_OP_GET_GLOBAL = 47,
    SND_OP_COUNT = 48,
};
// The instruction's length with its operand; 0 for an invalid opcode.
u32 SndScriptInstructionLength(u8 opcode);
// Never fails once the chunk file is open.
HSndScriptCode SndScriptCodeCreate(const char16_t* name, HRiff riff);
// False when index is not below the name count or the joined name does not fit capacity.
bool SndScriptCodeGetFileName(HSndScriptCode code, u32 index, char16_t* buffer, u32 capacity);
u32 SndScriptCodeGetNameCount(HSndScriptCode code);
u32 SndScriptCodeGetSize(HSndScriptCode code);  // with the appended end instruction
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float* position3, float range, u32 flags);
u32 SndScriptContextRun(HSndScriptContext context);  // ms to the next run; 0 = finished
void SndScriptContextStop(HSndScriptContext context, u32 fadeMs);
void SndScriptContextSetPosition(HSndScriptContext context, const float* position3);
void SndScriptContextSetVolume(HSndScriptContext context, float volume);
bool SndScriptContextTakeRoomSignal(HSndScriptContext context);
i32 SndScriptContextGetRoomPreset(HSndScriptContext context);
float SndScriptContextGetLevel(HSndScriptContext context);
void SndScriptContextSetValue(HSndScriptContext context, u32 key, u32 value);
void SndScriptContextReset(HSndScriptContext context);
// Tests: the parameter block the next play hands on, the held sounds, the pc (0xFFFFFFFF = ended).
const SndParams* SndScriptContextParamsForTest(HSndScriptContext context);
u32 SndScriptContextSoundCountForTest(HSndScriptContext context);
u32 SndScriptContextPcForTest(HSndScriptContext context);
// The global occlusion level fades to level (0..1) over ms.
void SndFadeOcclusion(u32 ms, float level);

// The listener's room: 23 fields of 32 bits, in the order the room settings and the effect records use.
struct SndRoomProps {
    i32 room;
    i32 roomHf;
    i32 roomLf;
    float roomRolloff;
    float decayTime;
    float decayHfRatio;
    float decayLfRatio;
    i32 reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    i32 reverb;
    float reverbDelay;
    float reverbPan[3];
    float diffusion;
    float airAbsorptionHf;
};

struct SndSoundRoomProps {
    i32 direct;
    i32 directHf;
    i32 room;
    i32 roomHf;
    float roomRolloff;
    i32 obstruction;
    float occlusionRoomRatio;
    float obstructionLfRatio;
    i32 occlusion;
    float occlusionLfRatio;
    i32 exclusion;
    float exclusionLfRatio;
};
void SndGetDefaultSoundRoomProps(SndSoundRoomProps* props);
// Every field within its bounds (the occlusion room ratio is not limited).
void SndClampRoomProps(SndRoomProps* props);
void SndClampSoundRoomProps(SndSoundRoomProps* props);
void SndAddRoomSource(CSoundImp* sound);
// One place of the room blend: a preset and the volume of the sound that names it.
struct SndRoomSource {
    const SndRoomProps* preset;
    i32 volumeMb;
};
inline constexpr u32 SND_ROOM_BLEND_SOURCES = 4;
// Adds each source's share above the lower bounds, weighted by its volume; out is clamped.
void SndBlendRoom(const SndRoomSource* sources, u32 count, SndRoomProps* out);
void SndUpdateSoundOcclusion(const float* position3, i32 roomSend, SndSoundRoomProps* props, float* target,
                             float* nextTest);

// ---- Cache entries ---------------------------------------------------------------------------------
inline constexpr u32 SND_CACHE_NAME_CHARS = 260;  // terminator included

// One per sound file and control bits. The slot order of the operations is fixed.
class CSndCacheImp {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    CSndCacheImp(const char16_t* name, u32 flags);
    CSndCacheImp(const CSndCacheImp&) = delete;
    CSndCacheImp& operator=(const CSndCacheImp&) = delete;
    virtual ~CSndCacheImp();
    virtual void AddSound(CSoundImp* sound);
    virtual void RemoveSound(CSoundImp* sound);
    virtual void UncountStream();
    virtual const SndWaveFormat* GetFormat() { return &m_format; }
    virtual const char16_t* GetName() { return m_name; }
    virtual u32 GetFlags() { return m_flags; }
    virtual SndDevSound* DuplicateMaster();
    virtual HDecodeTask CreateStreamTask();
    virtual bool PollTask(HDecodeTask* task, SndDevSound** sound);
    virtual void Invalidate() { m_valid = 0; }
    virtual void CountStream();
    virtual void AdvanceFilter(u32 ms);
    virtual float GetFilterLevel() { return m_filterLevel; }
    virtual bool IsScript() { return m_script != nullptr; }

    ListLink m_pendingLink;
    ListLink m_idleLink;
    ListHead m_sounds;
    u32 m_key = 0;
    HashNode m_node;
    HFile m_file = nullptr;
    u32 m_valid = 1;
    SndWaveFormat m_format{};
    u32 m_flags = 0;
    SndDevSound* m_master = nullptr;
    u32 m_counted = 0;
    HSndScriptCode m_script = nullptr;
    const void* m_data = nullptr;
    u32 m_dataSize = 0;
    u32 m_decoded = 0;
    HDecodeTask m_task = nullptr;
    SndFilter* m_filter = nullptr;
    float m_filterLevel = 0;
    char16_t m_name[SND_CACHE_NAME_CHARS] = {};
};

// Tests and benchmarks: the entry of (name, control bits), the entries alive, the counted bytes, and
// a budget of their own.
CSndCacheImp* SndCacheFind(const char16_t* name, u32 flags);
u32 SndCacheCountForTest();
u64 SndCacheGetBytesInUse();
void SndCacheSetBudgetForTest(u64 bytes);
// An id name prints as its id.
void SndLogNotFound(const char16_t* name);

// ---- Sound objects ---------------------------------------------------------------------------------
inline constexpr u32 SND_VOICE_QUEUE_MAX = 256;
inline constexpr u32 SND_PRIORITY_CLASSES = 7;
u32 SndPriorityClass(u32 flags);

// Script due times compare by the sign of their difference, so the clock may wrap.
struct SndDueTime {
    u32 ms = 0;
    bool operator<(const SndDueTime& other) const { return static_cast<i32>(ms - other.ms) < 0; }
    bool operator>(const SndDueTime& other) const { return static_cast<i32>(ms - other.ms) > 0; }
};
using SndVoiceQueue = PriQ<u32, true>;  // the complemented class: the lowest class on top
using SndScriptQueue = PriQ<SndDueTime, false>;

class CSoundImp {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    CSoundImp();
    CSoundImp(const CSoundImp&) = delete;
    CSoundImp& operator=(const CSoundImp&) = delete;
    virtual ~CSoundImp();
    virtual void DetachHandle();
    virtual void SetPosition(const float* position3);
    virtual void SetVolume(float volume);
    virtual HSndScriptContext GetScriptContext() { return m_context; }
    virtual SndDevSound* GetDeviceSound() { return m_device; }
    virtual i32 GetLevel() { return m_params.level; }
    virtual bool IsVirtual() { return m_virtual != 0; }
    virtual bool StartStream();
    virtual bool Start();
    virtual bool IsAlive();
    virtual void AttachScript(HSndScriptCode code);
    virtual void OnChannelVolume(u32 channel);
    virtual i32 GetVolume() { return m_params.volume; }
    virtual float GetFilterLevel();
    virtual void SuspendScript();

    void Init(CSndCacheImp* entry, CSoundHandle* owner, const SndParams* params, u32 flags);

    ListLink m_entryLink;
    ListLink m_spareLink;
    CPriQNodeT<u32> m_voiceNode;
    CPriQNodeT<SndDueTime> m_scriptNode;
    ListLink m_oneShotLink;
    ListLink m_envelopeLink;
    ListLink m_link3d;
    ListLink m_roomLink;  // the room sources
    SndParams m_params;
    float m_distanceSq = 0;
    CSoundHandle* m_owner = nullptr;
    SndDevSound* m_device = nullptr;
    HSndScriptContext m_context = nullptr;
    CSndCacheImp* m_entry = nullptr;
    u32 m_startTime = 0;
    u32 m_lastEnvelope = 0;
    u32 m_lastFilter = 0;
    HDecodeTask m_stream = nullptr;
    u32 m_virtual = 0;
    SndSoundRoomProps m_room{};
    SndCategory* m_category = nullptr;
    float m_nextOcclusionTest = 0;
    float m_occlusionTarget = 1.0f;
    u32 m_visit = 0;  // the cache pass that last looked at it
};

// A new sound object on the entry.
CSoundImp* SndSoundCreate(CSndCacheImp* entry, CSoundHandle* owner, const SndParams* params);
void SndSoundDestroy(CSoundImp* sound);
// Stores the squared distance to the listener; sounds without 3-D are always audible.
bool SndSoundIsAudible(CSoundImp* sound);
u32 SndSoundsVoiceQueueCount();

// One candidate of the 3-D voice selection; sorted by category, then by distance.
struct SndVoiceCandidate {
    u32 category;
    float distanceSq;
    CSoundImp* sound;
};
void SndSortVoiceCandidates(SndVoiceCandidate* items, u32 count);
