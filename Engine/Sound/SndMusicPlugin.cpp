// The music state words and the optional outside music library that composes the music from them.
// The library is called from both threads without a lock: the token is the only guard against
// calls meant for an earlier playback.
#include <algorithm>
#include <atomic>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Path.h"
#include "Engine/Sound/SndInternal.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/Platform/Module/PlatModule.h"

namespace {

// Holds the music mode, id and parameter words and drives an optional library whose folder is read
// from the registry. SndMusicPluginLoad binds the entry points and initializes the library;
// SndMusicPluginStart then hands it s_record and issues a token, which the stop, format, data and
// volume calls must present. A call with token 0 or an outdated token does nothing and returns 0
// or false. s_state goes from none to found, ready and playing, and back to ready on a stop.
constexpr u32 PATH_CHARS = 512;
constexpr u32 NARROW_PATH_BYTES = PATH_CHARS * 3;  // UTF-8 of every character
constexpr const char16_t* PLUGIN_KEY = u"Songsmith";
constexpr const char16_t* PLUGIN_VALUE = u"MusicPath";
constexpr const char16_t* PLUGIN_FILE = u"ds_Vantreth.dll";

using InitializeProc = int (*)();
using VoidProc = void (*)();
using StartProc = int (*)(const u32* record);
using GetFormatProc = int (*)(u8* format);
using GetDataProc = int (*)(void* buffer, u32 bytes);
using GetVolumeProc = int (*)();

// Bound in this order; every one must exist.
constexpr const char* ENTRY_NAMES[] = {"ArtistryInitialize", "ArtistryDestroy",   "ArtistrySetLogging",
                                       "ArtistryStart",      "ArtistryStop",      "ArtistryGetFormat",
                                       "ArtistryGetData",    "ArtistryGetVolume"};
constexpr u32 ENTRY_COUNT = sizeof ENTRY_NAMES / sizeof ENTRY_NAMES[0];

// Stays at SND_PLUGIN_FOUND after a failed load, which tells a configured but unusable library
// from one that was never configured.
std::atomic<u32> s_state{SND_PLUGIN_NONE};
PlatModule* s_library = nullptr;
PlatModuleProc s_entries[ENTRY_COUNT] = {};
// The playback now accepted; 0 means none.
std::atomic<u32> s_token{0};
std::atomic<u32> s_issued{0};  // tokens are never reused, so a stale one never matches
u32 s_musicId = 0;
// {0, mode, parameter}: the library reads it while it plays.
u32 s_record[3] = {};
SndCallback s_callbacks[3] = {};

// The index is a position in ENTRY_NAMES, and T has to match that entry's signature because the
// cast checks nothing. The result is null before a load and after an unload.
template <class T>
T Entry(u32 index) {
    return reinterpret_cast<T>(s_entries[index]);
}

}  // namespace

// Mode and parameter go straight into the record that the library was given at its start, so a
// change needs no further call. The id is kept apart from that record, and unknown ids are
// ignored.
void SndMusicStateSet(u32 id, u32 value) {
    switch (id) {
        case SND_VALUE_MUSIC_MODE: s_record[1] = value; break;
        case SND_VALUE_MUSIC_ID: s_musicId = value; break;
        case SND_VALUE_MUSIC_PARAM: s_record[2] = value; break;
        default: break;
    }
}

u32 SndMusicStateGet(u32 id) {
    switch (id) {
        case SND_VALUE_MUSIC_MODE: return s_record[1];
        case SND_VALUE_MUSIC_ID: return s_musicId;
        case SND_VALUE_MUSIC_PARAM: return s_record[2];
        default: return 0;
    }
}

void SndSetMusicCallbacks(SndCallback first, SndCallback second, SndCallback third) {
    s_callbacks[0] = first;
    s_callbacks[1] = second;
    s_callbacks[2] = third;
}

const SndCallback* SndMusicCallbacksForTest() {
    return s_callbacks;
}

const u32* SndMusicPluginRecord() {
    return s_record;
}

bool SndMusicPluginLoad() {
    if (s_library) SndMusicPluginUnload();  // a second load keeps one reference
    s_state.store(SND_PLUGIN_NONE);
    char16_t folder[PATH_CHARS] = {};
    OsRegReadSoftwareString(PLUGIN_KEY, PLUGIN_VALUE, folder, PATH_CHARS);
    if (!folder[0]) {
        SndMusicPluginUnload();
        return false;
    }
    // Set before the library is tried, because SndMusicPluginUnload leaves this state alone when a
    // later step fails.
    s_state.store(SND_PLUGIN_FOUND);
    char16_t path[PATH_CHARS];
    PathJoin(path, folder, PLUGIN_FILE, PATH_CHARS);
    char narrow[NARROW_PATH_BYTES];
    OsStrToAnsi(narrow, path, static_cast<int>(NARROW_PATH_BYTES));
    s_library = PlatModuleLoad(narrow);
    bool bound = s_library != nullptr;
    // Stops at the first missing name; the unload below then clears the entries bound so far.
    for (u32 i = 0; bound && i < ENTRY_COUNT; ++i) {
        s_entries[i] = PlatModuleGetProc(s_library, ENTRY_NAMES[i]);
        bound = s_entries[i] != nullptr;
    }
    if (!bound || !Entry<InitializeProc>(0)()) {
        SndMusicPluginUnload();
        return false;
    }
    s_state.store(SND_PLUGIN_READY);
    return true;
}

void SndMusicPluginUnload() {
    // The library's own cleanup must run while its code is still loaded, and the entries are
    // cleared before the module is freed so that none points into it afterwards.
    if (auto destroy = Entry<VoidProc>(1)) destroy();
    std::fill(std::begin(s_entries), std::end(s_entries), nullptr);
    s_token.store(0);
    if (s_library) PlatModuleFree(s_library);
    s_library = nullptr;
    if (s_state.load() != SND_PLUGIN_FOUND) s_state.store(SND_PLUGIN_NONE);
}

u32 SndMusicPluginStart() {
    auto start = Entry<StartProc>(3);
    s_record[0] = 0;
    if (!start || !start(s_record)) return 0;
    s_state.store(SND_PLUGIN_PLAYING);
    // The first token is 1, so 0 stays free to mean failure.
    const u32 token = s_issued.fetch_add(1) + 1;
    s_token.store(token);
    return token;
}

void SndMusicPluginStop(u32 token) {
    // A late stop cannot end a newer playback: after two starts returned 1 and 2, a stop with 1
    // changes nothing.
    if (!token || token != s_token.load()) return;
    auto stop = Entry<VoidProc>(4);
    ASSERT(stop);
    stop();
    s_token.store(0);
    s_state.store(SND_PLUGIN_READY);
}

// On failure the caller's format is left untouched.
bool SndMusicPluginGetFormat(u32 token, SndWaveFormat* format) {
    if (!token || token != s_token.load()) return false;
    auto getFormat = Entry<GetFormatProc>(5);
    u8 record[SND_WAVE_FORMAT_BYTES] = {};
    if (!getFormat || !getFormat(record)) return false;
    *format = SndWaveFormatRead(record);
    return true;
}

// Answers are outside input: more than was asked counts as what was asked, less than 0 as nothing.
u32 SndMusicPluginGetData(u32 token, void* buffer, u32 bytes) {
    if (!token || token != s_token.load()) return 0;
    auto getData = Entry<GetDataProc>(6);
    ASSERT(getData);
    u32 total = 0;
    // Asks again until the buffer is full or the library has nothing more. For 4096 bytes, answers
    // of 1000 and then 5000 count as 1000 and 3096. Without that limit total could pass bytes, and
    // bytes - total would wrap to a huge request.
    while (total < bytes) {
        const int got = getData(static_cast<u8*>(buffer) + total, bytes - total);
        if (got <= 0) break;
        total += std::min(static_cast<u32>(got), bytes - total);
    }
    return total;
}

i32 SndMusicPluginGetVolume(u32 token) {
    if (!token || token != s_token.load()) return 0;
    auto getVolume = Entry<GetVolumeProc>(7);
    ASSERT(getVolume);
    return getVolume();
}

u32 SndMusicPluginGetState() {
    return s_state.load();
}
