// Inside the sound module: the handle object and the entries the front calls into the decode
// thread, the cache and sound objects, music and devices, and rooms and categories.
#pragma once
#include "Engine/Sound/SndApi.h"

class CSoundImp;  // a sound object

// What an HSound refers to: the sound object while it lives.
class CSoundHandle : public HandleObject {
public:
    CSoundHandle();
    ~CSoundHandle() override;
    CSoundImp* m_sound = nullptr;
};

// ---- Decode thread, fade tasks, music state and the music plug-in ----------------------------------
bool SndThreadStart();
void SndThreadStop();  // destroys the queued tasks
void SndThreadReap();
u32 SndThreadGetTaskCount();
void SndMusicStateSet(u32 id, u32 value);
u32 SndMusicStateGet(u32 id);
u32 SndMusicPluginGetState();
// The sound scripts' generator, seeded by SndInitialize.
struct RandomPm;
RandomPm* SndGetScriptRandom();

// ---- Cache, sound objects and categories -----------------------------------------------------------
void SndCacheSetMemory(u64 physicalBytes);
u64 SndCacheGetBudget();
// Finds or makes the file's entry and the sound object on it; params are already adjusted.
void SndCachePlay(const char16_t* name, const SndParams* params, CSoundHandle* handle);
void SndCacheApplyChannel(u32 channel);
void SndCacheProcessLoading();
void SndCacheTrim();
void SndCacheDropNonScript();
void SndCacheDestroyAll();
void SndSoundsCollectFinished();
void SndSoundsRunScripted();
void SndSoundsStepEnvelopes();
void SndSoundsUpdateOcclusion();
void SndSoundsSelectVoices3d();
void SndSoundsFadeAll(u32 fadeMs);
void SndSoundsDetachScripted();
void SndSoundsDestroyAll();
u32 SndSoundsCount();
u32 SndSoundsGetStat(u32 kind);
void SndSoundSetPosition(CSoundImp* sound, const float* position3);
void SndSoundSetVolume(CSoundImp* sound, i32 millibels);
float SndSoundGetFilterLevel(CSoundImp* sound);
void SndSoundDetach(CSoundImp* sound);
void SndSoundSetScriptValue(CSoundImp* sound, u32 key, u32 value);
void SndSoundStop(CSoundImp* sound, u32 fadeMs);
void SndLoadCategoryFile(const char16_t* fileName);
void SndDestroyCategories();
void SndUpdateCategories();

// ---- Music and the two platform devices ------------------------------------------------------------
void SndMusicUpdate();
void SndMusicOnChannelVolume(u32 channel);
void SndMusicStopAll();
void SndMusicDestroyAll();
CSndDevice* SndDirectDevice();
CSndDevice* SndKitDevice();

// ---- Rooms and occlusion ---------------------------------------------------------------------------
void SndLoadRoomFile(const char16_t* fileName);
void SndFreeRoomPresets();
void SndResetRoom();
void SndUpdateRoom();
void SndUpdateOcclusionFader();

// ---- The silent device (also what stands in for a device not built yet) ----------------------------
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
