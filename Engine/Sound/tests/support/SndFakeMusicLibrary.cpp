/*
 * Stands in for a music library module: a table of entry functions is registered under a module
 * name, and those functions answer from one shared library object. Tests set its answers through
 * Library() and read back its call counts and requests. Plain settings are atomics, while the wave
 * format and the request list share a mutex. The state outlives registration, so a test that needs
 * the defaults calls Reset first.
 */
#include <mutex>

#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/Platform/Module/PlatModule.h"

namespace sndfake {

namespace {

MusicLibrary s_library;
std::mutex s_lock;
std::vector<u32> s_requests;

int Initialize() {
    ++s_library.initializeCalls;
    return s_library.initializeResult.load();
}
void Destroy() {
    ++s_library.destroyCalls;
}
void SetLogging() {}
int Start(const u32* record) {
    ++s_library.startCalls;
    s_library.record.store(record);
    return s_library.startResult.load();
}
void Stop() {
    ++s_library.stopCalls;
}
int GetFormat(u8* record) {
    std::lock_guard<std::mutex> hold(s_lock);
    SndWaveFormatWrite(s_library.format, record);
    return s_library.formatResult.load();
}
int GetData(void* buffer, u32 bytes) {
    ++s_library.getDataCalls;
    std::lock_guard<std::mutex> hold(s_lock);
    s_requests.push_back(bytes);
    int answer = s_library.answer.load();
    // A limited stream shrinks under the lock, so two readers cannot take the same bytes. With
    // available 1500 and answer 1000, three calls return 1000, 500 and 0; a negative answer is
    // passed on and takes nothing off.
    const i64 left = s_library.available.load();
    if (left == 0) return 0;
    if (left > 0 && answer > left) answer = static_cast<int>(left);
    if (left > 0 && answer > 0) s_library.available.store(left - answer);
    // Writes only what was asked, whatever it answers.
    const u32 write = answer < 0 ? 0 : static_cast<u32>(answer) < bytes ? static_cast<u32>(answer) : bytes;
    // The pattern repeats after 16 bytes, 0x40 to 0x4F.
    for (u32 i = 0; i < write; ++i) static_cast<u8*>(buffer)[i] = static_cast<u8>(0x40 + (i & 0xF));
    return answer;
}
int GetVolume() {
    return s_library.volume.load();
}

template <class F>
PlatModuleProc Proc(F f) {
    // The table holds one function pointer type, so a caller must cast the entry back to its real
    // signature before calling it.
    return reinterpret_cast<PlatModuleProc>(f);
}

const PlatModuleExport FULL[] = {
    {"ArtistryInitialize", 0, Proc(Initialize)}, {"ArtistryDestroy", 0, Proc(Destroy)},
    {"ArtistrySetLogging", 0, Proc(SetLogging)}, {"ArtistryStart", 0, Proc(Start)},
    {"ArtistryStop", 0, Proc(Stop)},             {"ArtistryGetFormat", 0, Proc(GetFormat)},
    {"ArtistryGetData", 0, Proc(GetData)},       {"ArtistryGetVolume", 0, Proc(GetVolume)},
};
const PlatModuleExport NO_LOGGING[] = {
    {"ArtistryInitialize", 0, Proc(Initialize)}, {"ArtistryDestroy", 0, Proc(Destroy)},
    {"ArtistryStart", 0, Proc(Start)},           {"ArtistryStop", 0, Proc(Stop)},
    {"ArtistryGetFormat", 0, Proc(GetFormat)},   {"ArtistryGetData", 0, Proc(GetData)},
    {"ArtistryGetVolume", 0, Proc(GetVolume)},
};

}  // namespace

std::vector<u32> MusicLibrary::Requests() const {
    std::lock_guard<std::mutex> hold(s_lock);
    return s_requests;
}

void MusicLibrary::Reset() {
    initializeResult = 1;
    startResult = 1;
    formatResult = 1;
    {
        // Only these two are not atomic; the rest can be set without the lock.
        std::lock_guard<std::mutex> hold(s_lock);
        format = SndWaveFormat{1, 2, 22050, 88200, 4, 16, 0};
        s_requests.clear();
    }
    answer = 1000;
    available = -1;
    volume = -300;
    initializeCalls = destroyCalls = startCalls = stopCalls = getDataCalls = 0;
    record = nullptr;
}

MusicLibrary& Library() {
    return s_library;
}

void RegisterMusicLibrary(const char* name, bool withSetLogging) {
    if (withSetLogging)
        PlatModuleRegister(name, FULL, sizeof FULL / sizeof FULL[0], nullptr);
    else
        PlatModuleRegister(name, NO_LOGGING, sizeof NO_LOGGING / sizeof NO_LOGGING[0], nullptr);
}

void UnregisterMusicLibrary(const char* name) {
    PlatModuleUnregister(name);
}

}  // namespace sndfake
