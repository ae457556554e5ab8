/*
 * Implements the sound device without any sound: each override logs its name, with numbers where
 * it has them, and then answers from the fields a test has set. CreateSound hands out memory
 * buffers only when keepBuffers is on; they are reference counted, and LockSound gives direct
 * access to their bytes. One mutex guards the call list and the buffers, as the decode thread may
 * call in alongside the test. Log takes that mutex itself, so an override must log before it
 * locks.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Engine/Sound/tests/support/SndTestSupport.h"

#include "Engine/Sound/SndInternal.h"

namespace {

// A buffer the device hands out when told to keep them.
struct RecordedBuffer {
    u32 refs;
    u32 bytes;
    std::vector<u8> data;
};

// Handles are RecordedBuffer pointers under another type, so only a live one from this device may
// be passed in.
RecordedBuffer* Buffer(SndDevSound* sound) {
    return reinterpret_cast<RecordedBuffer*>(sound);
}

}  // namespace

void SndRecordingDevice::Log(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Formats before locking; text past 255 characters is cut. %g drops trailing zeros, so 1.0 is
    // logged as 1, which the strings passed to Count must match.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(m_lock);
    calls.emplace_back(text);
}

std::vector<std::string> SndRecordingDevice::Calls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return calls;
}

void SndRecordingDevice::ClearCalls() {
    std::lock_guard<std::mutex> hold(m_lock);
    calls.clear();
}

std::vector<u8> SndRecordingDevice::BufferData(SndDevSound* sound) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return sound ? Buffer(sound)->data : std::vector<u8>();
}

u32 SndRecordingDevice::BufferRefs(SndDevSound* sound) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return sound ? Buffer(sound)->refs : 0;
}

u32 SndRecordingDevice::Count(const std::string& call) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<u32>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        // Matches a whole entry or its leading words: "LockSound" and "LockSound 0" both count
        // "LockSound 0 100", but "Update" does not count an UpdateListener entry.
        return c == call || c.rfind(call + " ", 0) == 0;
    }));
}

void SndRecordingDevice::AddRefSound(SndDevSound* sound) {
    Log("AddRefSound");
    std::lock_guard<std::mutex> hold(m_lock);
    if (sound) ++Buffer(sound)->refs;
}
SndDevSound* SndRecordingDevice::CreateSound(u32 flags, const SndWaveFormat*, u32 bytes, const void* data) {
    Log("CreateSound %#x %u", flags, bytes);
    // The call is logged even when no buffer is handed out.
    if (!keepBuffers) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_live;
    // Starts with one reference, owned by the caller; the bytes stay zero when data is null.
    auto* buffer = new RecordedBuffer{1, bytes, std::vector<u8>(bytes)};
    if (data && bytes) std::copy_n(static_cast<const u8*>(data), bytes, buffer->data.begin());
    return reinterpret_cast<SndDevSound*>(buffer);
}
// Frees nothing: buffers still held stay in LiveBuffers until they are released.
void SndRecordingDevice::Shutdown() {
    Log("Shutdown");
}
SndDevSound* SndRecordingDevice::DuplicateSound(SndDevSound* master) {
    Log("DuplicateSound");
    std::lock_guard<std::mutex> hold(m_lock);
    if (!master || failDuplicate) return nullptr;
    // A duplicate is the same buffer with one more reference, so it shares its bytes and needs its
    // own ReleaseSound.
    ++Buffer(master)->refs;
    return master;
}
bool SndRecordingDevice::HasFailed() {
    Log("HasFailed");
    return failed;
}
u32 SndRecordingDevice::GetHardwareBuffersInUse() {
    Log("GetHardwareBuffersInUse");
    return 0;
}
const char* SndRecordingDevice::GetDeviceName() {
    Log("GetDeviceName");
    return name.c_str();
}
int SndRecordingDevice::GetEaxVersion() {
    Log("GetEaxVersion");
    return eax;
}
u32 SndRecordingDevice::GetHardware2dChannels() {
    Log("GetHardware2dChannels");
    return channels2d;
}
u32 SndRecordingDevice::GetHardware3dChannels() {
    Log("GetHardware3dChannels");
    return channels3d;
}
bool SndRecordingDevice::GetPlayPosition(SndDevSound*, u32* position) {
    Log("GetPlayPosition");
    // Written even when the answer is false.
    if (position) *position = playPosition.load();
    return answerPlayPosition.load();
}
int SndRecordingDevice::GetSpeakerLayout() {
    Log("GetSpeakerLayout");
    return 0;
}
const char* SndRecordingDevice::GetVendorName() {
    Log("GetVendorName");
    return vendor.c_str();
}
bool SndRecordingDevice::Initialize() {
    Log("Initialize");
    return !failInitialize;
}
bool SndRecordingDevice::LockSound(SndDevSound* sound, u32 offset, u32 bytes, void** part1, u32* size1,
                                   void** part2, u32* size2) {
    Log("LockSound %u %u", offset, bytes);
    std::lock_guard<std::mutex> hold(m_lock);
    // A lock longer than the buffer is refused, so the wrapped part cannot overlap the first.
    if (failLock || !sound || offset >= Buffer(sound)->bytes || bytes > Buffer(sound)->bytes) return false;
    // A ring buffer: what passes the end continues at the start.
    const u32 first = std::min(bytes, Buffer(sound)->bytes - offset);
    *part1 = Buffer(sound)->data.data() + offset;
    *size1 = first;
    // With 100 bytes in the buffer, a lock of 50 at 80 gives 20 bytes at the end and 30 at the
    // start. A caller without part2 gets only the first piece.
    if (part2) *part2 = first < bytes ? Buffer(sound)->data.data() : nullptr;
    if (size2) *size2 = bytes - first;
    return true;
}
void SndRecordingDevice::PlaySound(const SndParams* params, const SndWaveFormat*, SndDevSound*) {
    Log("PlaySound %#x %d", params ? params->flags : 0u, params ? params->level : 0);
}
bool SndRecordingDevice::IsSoundPlaying(SndDevSound*) {
    Log("IsSoundPlaying");
    return playing.load();
}
void SndRecordingDevice::ReleaseSound(SndDevSound* sound) {
    Log("ReleaseSound");
    std::lock_guard<std::mutex> hold(m_lock);
    // A null sound returns before the count is touched; otherwise the last reference frees the
    // buffer, and handles to it are dead from then on.
    if (!sound || --Buffer(sound)->refs) return;
    delete Buffer(sound);
    --m_live;
}
void SndRecordingDevice::SetMaxEaxVersion(int version) {
    Log("SetMaxEaxVersion %d", version);
}
void SndRecordingDevice::SetHardwareBufferLimit(u32 limit) {
    Log("SetHardwareBufferLimit %u", limit);
}
void SndRecordingDevice::SetForceStereo(bool force) {
    Log("SetForceStereo %d", force ? 1 : 0);
}
void SndRecordingDevice::SetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange) {
    Log("SetDistanceModel %g %g %g %g", rolloff, minFactor, maxFactor, defaultRange);
}
void SndRecordingDevice::ClearFailed() {
    Log("ClearFailed");
    // Later HasFailed calls answer false until the flag is set again.
    failed = false;
}
void SndRecordingDevice::PlayToEnd(SndDevSound*) {
    Log("PlayToEnd");
}
void SndRecordingDevice::Update() {
    Log("Update");
}
void SndRecordingDevice::SetSoundFrequency(SndDevSound*, u32 hz) {
    Log("SetSoundFrequency %u", hz);
}
void SndRecordingDevice::UpdateListener(const float* p, const float* f) {
    // Both arrays are read unchecked, so each needs three floats.
    Log("UpdateListener %g %g %g / %g %g %g", p[0], p[1], p[2], f[0], f[1], f[2]);
}
void SndRecordingDevice::SetEnvironment(const SndRoomProps* reverb) {
    Log("SetEnvironment %d %d %d", reverb->room, reverb->roomHf, reverb->roomLf);
}
void SndRecordingDevice::SetSoundPan(SndDevSound*, float pan) {
    Log("SetSoundPan %g", pan);
}
void SndRecordingDevice::SetSoundPosition(SndDevSound*, const float* p) {
    Log("SetSoundPosition %g %g %g", p[0], p[1], p[2]);
}
void SndRecordingDevice::SetSoundOcclusion(SndDevSound*, const SndSoundRoomProps* room) {
    Log("SetSoundOcclusion %d %d %d", room->room, room->roomHf, room->occlusion);
}
void SndRecordingDevice::SetSoundVolume(SndDevSound*, i32 millibels) {
    Log("SetSoundVolume %d", millibels);
}
void SndRecordingDevice::UnlockSound(SndDevSound*, void*, u32 size1, void*, u32 size2) {
    // There is nothing to copy back, since LockSound gave the caller the buffer's own bytes.
    Log("UnlockSound %u %u", size1, size2);
}
