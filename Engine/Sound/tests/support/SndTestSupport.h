// Test support of the sound module: a device that records its calls and can be told how to answer,
// and a recorder of the module's interface calls for the tests of the modules that play sounds.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Sound/SndApi.h"
#include "Tools/ContentKit/KitLame.h"

// 16-bit mono at 44.1 kHz, the buffers' usual format in the device tests.
inline const SndWaveFormat SND_TEST_MONO{1, 1, 44100, 88200, 2, 16, 0};

class SndRecordingDevice final : public CSndDevice {
public:
    // What the device answers.
    bool failInitialize = false;
    std::atomic<bool> failed{false};  // HasFailed, read by the decode thread too
    u32 channels2d = 0;
    u32 channels3d = 0;
    int eax = 0;
    std::string name = "Recording Device";
    std::string vendor = "Recording Vendor";
    bool keepBuffers = false;  // CreateSound hands out buffers instead of null
    bool failLock = false;
    bool failDuplicate = false;
    std::atomic<u32> playPosition{0};
    std::atomic<bool> answerPlayPosition{true};
    std::atomic<bool> playing{false};  // what IsSoundPlaying answers

    // Every call in order, with its numbers: "SetDistanceModel 1 0.3 100 1080". Read it directly
    // only while no decode task runs; Calls() copies it under the lock.
    std::vector<std::string> calls;
    std::vector<std::string> Calls() const;
    void ClearCalls();
    u32 Count(const std::string& call) const;
    u32 LiveBuffers() const { return m_live.load(); }
    std::vector<u8> BufferData(SndDevSound* sound) const;
    u32 BufferRefs(SndDevSound* sound) const;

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
    mutable std::mutex m_lock;
    std::atomic<u32> m_live{0};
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

// ---- Layer III frames ------------------------------------------------------------------------------
// One frame with the chosen header; the side information is all zero but main_data_begin, so the
// granules carry no coded values, and the main data is zeros.
struct SndMp3FrameSpec {
    u32 version = 1;  // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5, 0 = the reserved version
    u32 layer = 3;
    u32 rateIndex = 0;
    u32 bitrateIndex = 9;
    u32 mode = 0;  // 3 = single channel
    u32 modeExtension = 0;
    bool crc = false;
    u32 padding = 0;
    u32 mainDataBegin = 0;
    u32 freeBytes = 0;  // main-data bytes of a free-format frame (bitrate index 0)
};
std::vector<u8> SndMp3Frame(const SndMp3FrameSpec& spec);
// Frames one after another.
std::vector<u8> SndMp3Stream(const SndMp3FrameSpec& spec, u32 frames);
// The frame's length in bytes as its header states it.
u32 SndMp3FrameLength(const SndMp3FrameSpec& spec);

// One granule of one channel, coded with the decoder's own tables. The writer finds big_values and
// the count1 region from the values, and the part2_3 length from what it wrote.
struct SndMp3GranuleSpec {
    u32 blockType = 0;  // window switching when not 0
    u32 mixedBlock = 0;
    u32 tableSelect[3] = {1, 1, 1};
    u32 region0Count = 7;
    u32 region1Count = 7;
    u32 globalGain = 170;
    u32 scalefacCompress = 0;  // higher rates: the slen pair index; lower rates: made from slen
    u32 slen[4] = {0, 0, 0, 0};  // lower rates: partition sizes (the intensity form uses three)
    u32 subblockGain[3] = {0, 0, 0};
    u32 preflag = 0;
    u32 scalefacScale = 0;
    u32 count1Table = 0;
    u8 scalefacLong[22] = {};
    u8 scalefacShort[13][3] = {};
    i32 values[576] = {};  // in the coded order
};
// A frame with coded granules; main_data_begin 0, the main data inside the frame. Empty when it
// does not fit the frame's length.
struct SndMp3CodedSpec {
    SndMp3FrameSpec frame;
    u32 scfsi[2][4] = {};
    u32 intensityScale = 0;  // lower rates, the right channel in intensity stereo
    SndMp3GranuleSpec granule[2][2];
};
std::vector<u8> SndMp3CodedFrame(const SndMp3CodedSpec& spec);

// ---- A fake outside music library, registered under a module name ------------------------------------
// Thread-safe: the sound system calls it from the UI task and from the decode thread.
namespace sndfake {

struct MusicLibrary {
    std::atomic<int> initializeResult{1};
    std::atomic<int> startResult{1};
    std::atomic<int> formatResult{1};
    SndWaveFormat format{1, 2, 22050, 88200, 4, 16, 0};
    std::atomic<int> answer{1000};     // bytes per get-data call (may be negative or too large)
    std::atomic<i64> available{-1};    // bytes left before get-data answers 0; -1 = endless
    std::atomic<int> volume{-300};
    std::atomic<u32> initializeCalls{0};
    std::atomic<u32> destroyCalls{0};
    std::atomic<u32> startCalls{0};
    std::atomic<u32> stopCalls{0};
    std::atomic<u32> getDataCalls{0};
    std::atomic<const u32*> record{nullptr};  // what the last start received
    std::vector<u32> Requests() const;        // byte counts asked by get-data, in order
    void Reset();
};
MusicLibrary& Library();
// Registers the fake under `name`, with or without its set-logging entry.
void RegisterMusicLibrary(const char* name, bool withSetLogging = true);
void UnregisterMusicLibrary(const char* name);

}  // namespace sndfake
