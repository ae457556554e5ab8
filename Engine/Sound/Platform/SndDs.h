// The DirectSound-shaped layer the hardware-mixing device is written against, standing on the one
// mixer: an object with its primary buffer and 3-D listener, secondary buffers with their 3-D
// buffers, duplicates sharing data, and the library's exports, registered as "dsound.dll". There is
// no hardware: hardware-located buffers fail and no property set exists unless a test allows them.
// Numbers are this layer's own; only the shapes follow what the device calls.
#pragma once
#include <cstddef>

#include "Base/rtl/Types.h"
#include "Engine/Sound/Platform/SndMix.h"

struct SndWaveFormat;

using DsResult = i32;
inline constexpr DsResult DS_OK = 0;
// Failures carry the top bit; each is distinct.
inline constexpr DsResult DSERR_GENERIC = static_cast<DsResult>(0x88780001u);
inline constexpr DsResult DSERR_INVALIDPARAM = static_cast<DsResult>(0x88780002u);
inline constexpr DsResult DSERR_UNSUPPORTED = static_cast<DsResult>(0x88780003u);
inline constexpr DsResult DSERR_NODRIVER = static_cast<DsResult>(0x88780004u);
inline constexpr DsResult DSERR_BUFFERLOST = static_cast<DsResult>(0x88780005u);
inline constexpr DsResult DSERR_NOINTERFACE = static_cast<DsResult>(0x88780006u);
inline constexpr DsResult DSERR_OUTOFMEMORY = static_cast<DsResult>(0x88780007u);
inline constexpr bool DsFailed(DsResult r) { return r < 0; }

struct DsGuid {
    u32 data1;
    u16 data2;
    u16 data3;
    u8 data4[8];
    bool operator==(const DsGuid&) const = default;
};

// Interface ids the layer answers.
inline constexpr DsGuid DS_IID_BUFFER8 = {0x5D5B0001, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr DsGuid DS_IID_3D_BUFFER = {0x5D5B0001, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr DsGuid DS_IID_3D_LISTENER = {0x5D5B0001, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 3}};
inline constexpr DsGuid DS_IID_PROPERTY_SET = {0x5D5B0001, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 4}};
// The default playback device's alias for GetDeviceID, as the device names it.
inline constexpr DsGuid DS_DEVID_DEFAULT_PLAYBACK = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
// The one device of this layer.
inline constexpr DsGuid DS_MIXER_DEVICE = {0x5D5B0002, 0x0001, 0x0001, {0x53, 0x6E, 0x64, 0x4D, 0x69, 0x78, 0, 1}};
inline constexpr DsGuid DS_GUID_NULL = {};
// The 3-D algorithm the device names for hardware streams; the mixer has one algorithm for all.
inline constexpr DsGuid DS3DALG_DEFAULT_NAMED = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};
inline constexpr DsGuid DS3DALG_NO_VIRTUALIZATION = {0x5D5B0003, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 1}};

// Buffer flags.
inline constexpr u32 DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr u32 DSBCAPS_LOCHARDWARE = 0x4;
inline constexpr u32 DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr u32 DSBCAPS_CTRL3D = 0x10;
inline constexpr u32 DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr u32 DSBCAPS_CTRLPAN = 0x40;
inline constexpr u32 DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr u32 DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr u32 DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr u32 DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

inline constexpr u32 DSBPLAY_LOOPING = 0x1;
inline constexpr u32 DSBSTATUS_PLAYING = 0x1;
inline constexpr u32 DSBSTATUS_LOOPING = 0x4;
inline constexpr u32 DSSCL_NORMAL = 1;
inline constexpr u32 DSSCL_PRIORITY = 2;
inline constexpr u32 DS3D_IMMEDIATE = 0;
inline constexpr u32 DS3D_DEFERRED = 1;
inline constexpr u32 KSPROPERTY_SUPPORT_GET = 1;
inline constexpr u32 KSPROPERTY_SUPPORT_SET = 2;

// Speaker configurations (low byte).
inline constexpr u32 DSSPEAKER_HEADPHONE = 1;
inline constexpr u32 DSSPEAKER_MONO = 2;
inline constexpr u32 DSSPEAKER_QUAD = 3;
inline constexpr u32 DSSPEAKER_STEREO = 4;
inline constexpr u32 DSSPEAKER_SURROUND = 5;
inline constexpr u32 DSSPEAKER_5POINT1 = 6;
inline constexpr u32 DSSPEAKER_7POINT1 = 7;

inline constexpr i32 DSBVOLUME_MIN = -10000;
inline constexpr u32 DS_CAPS_SIZE = 96;

// A buffer description: an in-memory record whose first word is its size. The long form carries the
// 3-D algorithm; an older runtime knows only the short one, which ends before it.
struct DsBufferDesc {
    u32 size;
    u32 flags;
    u32 bufferBytes;
    u32 reserved;
    const SndWaveFormat* format;
    DsGuid algorithm;
};
inline constexpr u32 DS_BUFFER_DESC_LONG = sizeof(DsBufferDesc);
inline constexpr u32 DS_BUFFER_DESC_SHORT = offsetof(DsBufferDesc, algorithm);

struct DsCaps {
    u32 size;
    u32 flags;
    u32 freeHw3dBuffers;
    u32 maxHw3dBuffers;
};

struct DsBufferCaps {
    u32 size;
    u32 flags;
    u32 bufferBytes;
};

// The exception the layer's fault hook raises from a chosen call.
struct DsFault {
    const char* call;
};

struct IDsUnknown {
    virtual DsResult QueryInterface(const DsGuid& iid, void** out) = 0;
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;  // the remaining count

protected:
    ~IDsUnknown() = default;
};

struct IDirectSoundBuffer8 : IDsUnknown {
    virtual DsResult GetCaps(DsBufferCaps* caps) = 0;
    virtual DsResult GetCurrentPosition(u32* play, u32* write) = 0;
    virtual DsResult GetFormat(SndWaveFormat* format) = 0;
    virtual DsResult GetStatus(u32* status) = 0;
    virtual DsResult Lock(u32 offset, u32 bytes, void** part1, u32* size1, void** part2, u32* size2, u32 flags) = 0;
    virtual DsResult Unlock(void* part1, u32 size1, void* part2, u32 size2) = 0;
    virtual DsResult Play(u32 reserved, u32 priority, u32 flags) = 0;
    virtual DsResult Stop() = 0;
    virtual DsResult SetFormat(const SndWaveFormat* format) = 0;
    virtual DsResult SetVolume(i32 millibels) = 0;
    virtual DsResult SetPan(i32 pan) = 0;
    virtual DsResult SetFrequency(u32 hz) = 0;
    virtual DsResult Restore() = 0;

protected:
    ~IDirectSoundBuffer8() = default;
};

struct IDirectSound3DBuffer : IDsUnknown {
    virtual DsResult SetMinDistance(float distance, u32 apply) = 0;
    virtual DsResult SetMaxDistance(float distance, u32 apply) = 0;
    virtual DsResult SetPosition(float x, float y, float z, u32 apply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};

struct IDirectSound3DListener : IDsUnknown {
    virtual DsResult SetPosition(float x, float y, float z, u32 apply) = 0;
    virtual DsResult SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, u32 apply) = 0;
    virtual DsResult SetDistanceFactor(float factor, u32 apply) = 0;
    virtual DsResult SetRolloffFactor(float factor, u32 apply) = 0;
    virtual DsResult CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener() = default;
};

// Properties by set and id; only tests provide one.
struct IKsPropertySet : IDsUnknown {
    virtual DsResult Get(const DsGuid& set, u32 id, void* instance, u32 instanceBytes, void* data, u32 bytes,
                         u32* returned) = 0;
    virtual DsResult Set(const DsGuid& set, u32 id, void* instance, u32 instanceBytes, void* data, u32 bytes) = 0;
    virtual DsResult QuerySupport(const DsGuid& set, u32 id, u32* support) = 0;

protected:
    ~IKsPropertySet() = default;
};

struct IDirectSound8 : IDsUnknown {
    virtual DsResult GetCaps(DsCaps* caps) = 0;
    virtual DsResult GetSpeakerConfig(u32* config) = 0;
    virtual DsResult SetSpeakerConfig(u32 config) = 0;
    virtual DsResult SetCooperativeLevel(void* window, u32 level) = 0;
    // The primary buffer or a secondary buffer, as the description asks.
    virtual DsResult CreateSoundBuffer(const DsBufferDesc* desc, IDirectSoundBuffer8** out, void* outer) = 0;
    virtual DsResult DuplicateSoundBuffer(IDirectSoundBuffer8* original, IDirectSoundBuffer8** out) = 0;

protected:
    ~IDirectSound8() = default;
};

// The library's exports, as "dsound.dll" gives them.
using DsEnumCallback = bool (*)(const DsGuid* guid, const char* description, const char* module, void* context);
DsResult DirectSoundCreate8(const DsGuid* device, IDirectSound8** out, void* outer);
DsResult DirectSoundEnumerateA(DsEnumCallback callback, void* context);
DsResult DsGetDeviceID(const DsGuid* alias, DsGuid* out);
// Registers "dsound.dll" with the module registry (start-up; tests may call it again).
void SndDsRegister();

// What a test makes the layer do. Calls are named as in the interfaces ("CreateSoundBuffer",
// "Play", "GetStatus", "DuplicateSoundBuffer", "CommitDeferredSettings", ...).
struct SndDsFaults {
    const char* nodriverCall;    // answers DSERR_NODRIVER
    const char* throwCall;       // raises DsFault
    u32 throwTimes;              // how many times it raises (0: every time)
    bool refuseLongDesc;         // only the short description is known
    bool failCreate;             // the object cannot be created
    u32 hardwareBuffers;         // hardware-located buffers allowed at once
    IKsPropertySet* propertySet; // what hardware 3-D buffers offer
    u32 speakerConfig;           // 0: stereo
    u32 lostLocks;               // so many locks find the buffer lost
};
void SndDsSetFaults(const SndDsFaults* faults);  // null clears
// Tests render by hand (SndDsStep) instead of the mixer thread.
void SndDsSetManualRender(bool manual);
// The mixer of the live object (null without one), and hand rendering into its sink.
SndMix* SndDsMixer();
void SndDsStep(u32 frames);
// Secondary buffers alive, and what the last creation was given (tests).
u32 SndDsBufferCount();
struct SndDsCreateNote {
    u32 descSize;
    u32 flags;
    DsGuid algorithm;
};
SndDsCreateNote SndDsLastCreate();
// The primary buffer's state as set (tests).
struct SndDsPrimaryState {
    bool playing;
    bool looping;
    u32 formatRate;
    u32 cooperativeLevel;
    float distanceFactor;
    float rolloff;
};
SndDsPrimaryState SndDsPrimary();
