#include "Engine/Sound/SndApi.h"
#include "Base/rtl/Log.h"
#include "Os/OsLock.h"

namespace {

constexpr u32 GLOBAL_SLOTS = 8;
struct GlobalValue {
    u32 id;
    u32 value;
};

u32 s_deviceType = 0;  // the sound layer's default
GlobalValue s_globals[GLOBAL_SLOTS] = {};
bool s_initialized = false;
u32 s_focus = 0;

}  // namespace

void SndSetDeviceType(u32 type) { s_deviceType = type; }
u32 SndGetDeviceType() { return s_deviceType; }

void SndSetGlobalValue(u32 id, u32 value) {
    for (GlobalValue& g : s_globals) {
        if (g.id == id || g.id == 0) {
            g.id = id;
            g.value = value;
            return;
        }
    }
    LogPrintA(1, "Sound: no room for global setting %#x", id);
}

u32 SndGetGlobalValue(u32 id) {
    for (const GlobalValue& g : s_globals)
        if (g.id == id) return g.value;
    return 0;
}

// The category and reverb files live in the data archive, which later steps open.
void SndLoadCategories(const char16_t*) {}
void SndLoadReverb(const char16_t*) {}

// No device exists yet: the layer runs silent, as it does when a device fails to start.
void SndInitialize(const void*) { s_initialized = true; }
void SndShutdown() { s_initialized = false; }
bool SndIsInitialized() { return s_initialized; }

u32* SndGetFocus() { return &s_focus; }
void SndDevicesRefresh() {}
void MusicRefresh(u32, u32) {}
