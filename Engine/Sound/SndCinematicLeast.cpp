// Least forms of the sound calls of the cinematic module: each records its call; 3-D sounds are
// closable handles, channel levels are kept, callbacks are kept by id.
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Records sound calls instead of playing anything. Calls that act on a sound, a channel or the
// callback list append an SndLeastCall to one shared list, which SndLeastCallsForTest exposes.
// Behind the records stand the channel levels, the callbacks that SndInvokeCallback runs, and a
// count of open 3-D handles.
constexpr u32 SND_CHANNELS = 5;
constexpr u32 SND_3D_RESERVED_FLAGS = 0xF0000380;
constexpr u32 SND_LEAST_KEY = HandleKey("snd ");

struct LeastSound : HandleObject {};

struct Callback {
    SndCallback proc;
    u32 id;
    u32 parameter;
};

float s_levels[SND_CHANNELS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
std::vector<Callback>& Callbacks() {
    static std::vector<Callback> callbacks;
    return callbacks;
}
// Raised by SndPlay3d and lowered by OnClose, so it tells how many handles are still open.
u32 s_open = 0;

void Record(SndLeastCall call) {
    SndLeastCallsForTest().push_back(std::move(call));
}

void OnClose(HandleRecord*) {
    --s_open;
}

}  // namespace

std::vector<SndLeastCall>& SndLeastCallsForTest() {
    static std::vector<SndLeastCall> calls;
    return calls;
}

HSound SndPlay3d(const char16_t* name, u32 flags, const float* position3, float range) {
    ASSERT(name && position3);
    ASSERT((flags & SND_3D_RESERVED_FLAGS) == 0);
    HSound sound = HandleCreate(new LeastSound, "HSound", SND_LEAST_KEY, OnClose);
    ++s_open;
    Record({"SndPlay3d", name, flags, 0, range, {position3[0], position3[1], position3[2]}, sound});
    return sound;
}

void SndSetSoundVolume(HSound sound, float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    Record({"SndSetSoundVolume", {}, 0, 0, volume, {}, sound});
}

// Stopping does not close the handle, so s_open stays the same.
void SndStop(HSound sound, u32 fadeMs) {
    HandleGetObject(sound, SND_LEAST_KEY);
    Record({"SndStop", {}, 0, fadeMs, 0.0f, {}, sound});
}

float SndGetVolume(u32 channel) {
    ASSERT(channel < SND_CHANNELS);
    return s_levels[channel];
}

void SndSetVolume(u32 channel, float level) {
    ASSERT(channel < SND_CHANNELS);
    // The stored level is clamped but the record keeps the caller's value: 1.5 is stored as 1 and
    // recorded as 1.5.
    s_levels[channel] = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    Record({"SndSetVolume", {}, channel, 0, level, {}, nullptr});
}

void SndFadeChannel(u32 channel, u32 ms, float target) {
    ASSERT(channel < SND_CHANNELS && target >= 0.0f && target <= 1.0f);
    // The stored level does not move, so SndGetVolume returns the same value after a fade.
    Record({"SndFadeChannel", {}, channel, ms, target, {}, nullptr});
}

void SndRegisterCallback(SndCallback callback, u32 id, u32 parameter) {
    ASSERT(callback);
    Callbacks().push_back({callback, id, parameter});
    Record({"SndRegisterCallback", {}, id, 0, 0.0f, {}, nullptr});
}

void SndUnregisterCallback(u32 id) {
    std::vector<Callback>& callbacks = Callbacks();
    for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
        if (it->id != id) continue;
        // Erasing invalidates the iterator, so the loop stops here; a second callback with the
        // same id stays registered.
        callbacks.erase(it);
        break;
    }
    Record({"SndUnregisterCallback", {}, id, 0, 0.0f, {}, nullptr});
}

void SndInvokeCallback(u32 id) {
    for (const Callback& c : Callbacks()) {
        if (c.id != id) continue;
        c.proc(c.parameter);
        // Leaving right after the call lets the callback change the list, since the walk does not
        // go on.
        return;
    }
}

// Neither clamps nor records, so a test can set a level without adding to the calls it checks.
void SndSetLeastVolumeForTest(u32 channel, float level) {
    ASSERT(channel < SND_CHANNELS);
    s_levels[channel] = level;
}

u32 SndLeastOpenSoundsForTest() {
    return s_open;
}
