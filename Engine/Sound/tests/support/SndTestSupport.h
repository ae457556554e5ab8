// Test support of the sound module: a device that records its calls and can be told how to answer,
// and a recorder of the module's interface calls for the tests of the modules that play sounds.
#pragma once
#include <string>
#include <vector>

#include "Engine/Sound/SndApi.h"

class SndRecordingDevice final : public CSndDevice {
public:
    // What the device answers.
    bool failInitialize = false;
    bool failed = false;  // HasFailed
    u32 channels2d = 0;
    u32 channels3d = 0;
    int eax = 0;
    std::string name = "Recording Device";
    std::string vendor = "Recording Vendor";
    bool keepBuffers = false;  // CreateSound hands out buffers instead of null

    // Every call in order, with its numbers: "SetDistanceModel 1 0.3 100 1080".
    std::vector<std::string> calls;
    u32 Count(const std::string& call) const;
    u32 LiveBuffers() const { return m_live; }

    void AddRefSound(SndDevSound* sound) override;
    SndDevSound* CreateSound(u32 flags, const SndWaveFormat* format, u32 bytes, const void* data) override;
    void Shutdown() override;
    SndDevSound* DuplicateSound(SndDevSound* master) override;
    bool HasFailed() override;
    u32 GetHardwareBuffersInUse() override;
    const char* GetDeviceName() override;
    int GetEaxVersion() override;
    u32 GetHardware2dChannels() override;
    u32 GetHardware3dChannels() override;
    bool GetPlayPosition(SndDevSound* sound, u32* position) override;
    int GetSpeakerLayout() override;
    const char* GetVendorName() override;
    bool Initialize() override;
    bool LockSound(SndDevSound* sound, u32 offset, u32 bytes, void** part1, u32* size1, void** part2,
                   u32* size2) override;
    void PlaySound(const SndParams* params, const SndWaveFormat* format, SndDevSound* sound) override;
    bool IsSoundPlaying(SndDevSound* sound) override;
    void ReleaseSound(SndDevSound* sound) override;
    void SetMaxEaxVersion(int version) override;
    void SetHardwareBufferLimit(u32 limit) override;
    void SetForceStereo(bool force) override;
    void SetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange) override;
    void ClearFailed() override;
    void PlayToEnd(SndDevSound* sound) override;
    void Update() override;
    void SetSoundFrequency(SndDevSound* sound, u32 hz) override;
    void UpdateListener(const float* position3, const float* front3) override;
    void SetEnvironment(const SndRoomProps* reverb) override;
    void SetSoundPan(SndDevSound* sound, float pan) override;
    void SetSoundPosition(SndDevSound* sound, const float* position3) override;
    void SetSoundOcclusion(SndDevSound* sound, const SndSoundRoomProps* occlusion) override;
    void SetSoundVolume(SndDevSound* sound, i32 millibels) override;
    void UnlockSound(SndDevSound* sound, void* part1, u32 size1, void* part2, u32 size2) override;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    u32 m_live = 0;
};

// One interface call; pointers the module passed are copied.
struct SndCall {
    const char* name;
    std::u16string file;
    u32 a;  // flags, channel, mode or id
    u32 b;  // ms, music id or parameter
    float value;
    float position[3];
    float front[3];
    HSound sound;
    SndParams params;  // SndCreate: as handed on
};
// Starts recording on the first call and keeps every call from then on.
std::vector<SndCall>& SndRecordedCalls();
std::vector<SndCall> SndRecordedCalls(const char* name);
