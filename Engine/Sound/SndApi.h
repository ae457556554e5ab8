// Sound: what the process frame calls today. Device types: 4 none, 3 mute, 2 direct, 1 kit.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

inline constexpr u32 SND_DEVICE_KIT = 1;
inline constexpr u32 SND_DEVICE_DIRECT = 2;
inline constexpr u32 SND_DEVICE_MUTE = 3;
inline constexpr u32 SND_DEVICE_NONE = 4;

inline constexpr u32 SND_SETTING_ASIO = 0x30027BEA;
inline constexpr u32 SND_SETTING_WINMM = 0x30311CD0;
inline constexpr u32 SND_SETTING_FAST_BUFFER = 0x636FFF0F;

// Must be called before SndInitialize.
void SndSetDeviceType(u32 type);
u32 SndGetDeviceType();
void SndSetGlobalValue(u32 id, u32 value);
u32 SndGetGlobalValue(u32 id);
void SndLoadCategories(const char16_t* fileName);
void SndLoadReverb(const char16_t* fileName);
void SndInitialize(const void* config);
void SndShutdown();
bool SndIsInitialized();
// The focus word the start task writes and the devices read.
u32* SndGetFocus();
void SndDevicesRefresh();
void MusicRefresh(u32 value, u32 mode);

// ---- Playing sounds (least form: no device plays yet) ----------------------------------------------
using HSound = HandleRecord*;
inline constexpr u32 SND_PLAY_FIRE_AND_FORGET = 0x40;
inline constexpr u32 SND_PLAY_RESERVED_FLAGS = 0xF0001F80;

// Plays a 2-D sound from a file name or an archive id name. Without a device nothing sounds and no
// handle comes back, as when no sound object could be made. Reserved flag bits are a failed check.
HSound SndPlay(const char16_t* name, u32 flags);

// What SndPlay was asked to play, in order; recording starts with the first call of the test hook.
struct SndPlayCall {
    std::u16string name;
    u32 flags;
};
std::vector<SndPlayCall>& SndPlayCallsForTest();

// ---- What the cinematic module asks of sound (least forms: they record, no device plays) ---------
// A 3-D sound at a position (range 0: unranged). The least form hands back a closable handle.
HSound SndPlay3d(const char16_t* name, u32 flags, const float* position3, float range);
void SndSetSoundVolume(HSound sound, float volume);  // 0..1
// Stops the sound (with a fade); the caller still closes the handle.
void SndStop(HSound sound, u32 fadeMs);
// The five channel levels (0..1) and their faders.
float SndGetVolume(u32 channel);
void SndSetVolume(u32 channel, float level);
void SndFadeChannel(u32 channel, u32 ms, float target);
using SndCallback = u32 (*)(u32 parameter);
void SndRegisterCallback(SndCallback callback, u32 id, u32 parameter);
void SndUnregisterCallback(u32 id);
// Calls the first callback registered under the id with its parameter; nothing when absent.
void SndInvokeCallback(u32 id);

// What the least forms were asked, in order: {name, channel or id, ms, value, flags, position}.
struct SndLeastCall {
    const char* name;
    std::u16string file;
    u32 a;
    u32 ms;
    float value;
    float position[3];
    HSound sound;
};
std::vector<SndLeastCall>& SndLeastCallsForTest();
// Channel levels that SndGetVolume answers (all 1.0 at first); sounds not yet closed.
void SndSetLeastVolumeForTest(u32 channel, float level);
u32 SndLeastOpenSoundsForTest();
