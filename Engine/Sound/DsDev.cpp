// The hardware-mixing device: the interface's calls become DirectSound calls on buffers of the
// "dsound.dll" library, with a primary buffer carrying the 3-D listener, hardware channels counted
// by probing, and EAX reached through property sets when the runtime offers them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/Platform/SndDs.h"
#include "Engine/Sound/SndInternal.h"
#include "Os/Platform/Module/PlatModule.h"

namespace {

using CreateProc = DsResult (*)(const DsGuid*, IDirectSound8**, void*);
using EnumerateProc = DsResult (*)(DsEnumCallback, void*);
using DeviceIdProc = DsResult (*)(const DsGuid*, DsGuid*);

// Bounds the buffers CountHardware holds at once, so a runtime that refuses none still ends the
// count, at 256.
constexpr u32 PROBE_LIMIT = 256;
// 16 bytes are 8 frames of the mono 16-bit probe format. Probe buffers are created but not played,
// so the length only has to be acceptable to the runtime.
constexpr u32 PROBE_BYTES = 16;
// Only DuplicateSound compares against this limit. Streamed hardware sounds from CreateSound raise
// the same count but are not turned away by it.
constexpr u32 DEFAULT_HARDWARE_LIMIT = 256;
constexpr int EAX_IN_USE_MAX = 3;  // later versions run with the version 3 records
// DirectSound takes this as metres per world unit: 100 units are 2.54 metres.
constexpr float DISTANCE_FACTOR = 0.0254f;
constexpr u32 REPORT_BYTES = 1024;
// Indexed directly by the detected version, 0 to 5, so each version needs its entry even though
// ProbeEax does not report 1.
constexpr const char* EAX_NAMES[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// EAX property sets.
constexpr DsGuid EAX5_CONTEXT = {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}};
constexpr DsGuid EAX5_SLOTS[4] = {
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}};
constexpr DsGuid EAX5_SOURCE = {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}};
constexpr DsGuid EAX4_CONTEXT = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
constexpr DsGuid EAX4_SLOTS[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}};
constexpr DsGuid EAX4_SOURCE = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
constexpr DsGuid EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr DsGuid EAX3_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr DsGuid EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr DsGuid EAX2_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr u32 EAX_PROPERTY = 1;
constexpr u32 EAX_SLOT_PROPERTY = 0x10001;
constexpr u32 EAX_ENVIRONMENT_FLAGS = 0x20;
constexpr float EAX_ENVIRONMENT_SIZE = 7.5f;
constexpr float EAX_HF_REFERENCE = 5000.0f;
constexpr float EAX_LF_REFERENCE = 250.0f;
// Record sizes are the number of 32-bit fields times four: 14 fields give 56, 28 give 112, 13 give
// 52, 18 give 72 and 19 give 76. A field added to or dropped from a record trips the assertion
// after it.
constexpr u32 EAX2_LISTENER_BYTES = 56;
constexpr u32 EAX3_LISTENER_BYTES = 112;
constexpr u32 EAX2_SOURCE_BYTES = 52;
constexpr u32 EAX4_SOURCE_BYTES = 72;
constexpr u32 EAX5_SOURCE_BYTES = 76;

// Writes 32-bit fields one after another, little-endian.
class RecordWriter {
public:
    // The writer does not know how long the array is, so the caller sizes it for the longest
    // record it may build. Field order is the order of the calls.
    explicit RecordWriter(u8* out) : m_out(out) {}
    RecordWriter& I(i32 v) { return U(static_cast<u32>(v)); }
    RecordWriter& U(u32 v) {
        LeWrite32(m_out + m_at, v);
        m_at += 4;
        return *this;
    }
    RecordWriter& F(float v) {
        LeWriteF32(m_out + m_at, v);
        m_at += 4;
        return *this;
    }
    u32 Size() const { return m_at; }

private:
    u8* m_out;
    u32 m_at = 0;
};

// The runtime's integer pan; scripts may hand over anything, so the value is bounded first.
i32 PanUnits(float pan) {
    // 0.5 becomes 5000 and 2.0 is held to 10000, the runtime's full right. NaN and infinity give
    // the centre, because clamp lets NaN through and converting that to an integer is undefined.
    return std::isfinite(pan) ? static_cast<i32>(std::clamp(pan, -1.0f, 1.0f) * 10000.0f) : 0;
}

// The handle given to callers is the buffer pointer itself, not a wrapper, so there is no table to
// look up and the COM reference count is the sound's lifetime.
IDirectSoundBuffer8* Buffer(SndDevSound* sound) {
    ASSERT(sound);
    return reinterpret_cast<IDirectSoundBuffer8*>(sound);
}

// Leaves the pointer null, so releasing the same member twice does nothing and later null tests
// see that the object is gone.
template <class T>
void ReleaseInto(T** object) {
    if (*object) (*object)->Release();
    *object = nullptr;
}

// Initialize has to succeed before sounds can be made, and Shutdown drops the device objects. A
// lost driver is remembered in m_failed by whichever call notices it and stays set, even across a
// restart, until ClearFailed. The device keeps no list of the sounds it hands out: each belongs to
// the caller, who ends it with ReleaseSound. Three-dimensional features depend on m_listener and
// EAX on m_eaxInUse; without them the calls quietly do nothing.
class DsDevice final : public CSndDevice {
public:
    void AddRefSound(SndDevSound* sound) override { Buffer(sound)->AddRef(); }

    // Returns null on failure. Buffer capabilities are fixed at creation, so every control a later
    // call will use, such as volume, frequency, pan or position, must be asked for here from the
    // sound's flags.
    SndDevSound* CreateSound(u32 flags, const SndWaveFormat* format, u32 bytes, const void* data) override {
        if (!m_ds) return nullptr;
        DsBufferDesc desc{};
        desc.bufferBytes = bytes;
        desc.format = format;
        desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        if (flags & SND_FLAG_STREAMED) {
            desc.flags |= DSBCAPS_GETCURRENTPOSITION2;
            // Only mixing mode 0 streams from hardware. A sound that is not streamed starts as a
            // software buffer, and DuplicateSound may later make a hardware copy of it.
            if (SndGetMixingMode() == 0) {
                desc.flags |= DSBCAPS_LOCHARDWARE;
                desc.algorithm = DS3DALG_DEFAULT_NAMED;
            } else {
                desc.flags |= DSBCAPS_LOCSOFTWARE;
            }
        } else {
            desc.flags |= DSBCAPS_LOCSOFTWARE;
        }
        if (flags & SND_FLAG_PITCH) desc.flags |= DSBCAPS_CTRLFREQUENCY;
        // DirectSound does not combine 3-D control with pan, so 3-D wins. If there is no listener,
        // a sound flagged for both falls through and gets pan instead.
        if ((flags & SND_FLAG_3D) && m_listener) {
            desc.flags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
            // The algorithm is chosen here for software-mixed 3-D buffers; quality 2 and below
            // takes the one without virtualization, which costs less to mix.
            if (desc.flags & DSBCAPS_LOCSOFTWARE)
                desc.algorithm = SndGetQuality() <= 2 ? DS3DALG_NO_VIRTUALIZATION : DS3DALG_DEFAULT_NAMED;
        } else if (flags & SND_FLAG_PAN) {
            desc.flags |= DSBCAPS_CTRLPAN;
        }
        IDirectSoundBuffer8* buffer = nullptr;
        DsResult r = Create(&desc, &buffer);
        if (DsFailed(r)) {
            // Only a missing driver condemns the whole device. Other errors concern this one
            // sound, and the caller just gets null.
            if (r == DSERR_NODRIVER) m_failed = true;
            LogPrintA(2, "DsDevice::CreateSound() failed %#x", static_cast<u32>(r));
            return nullptr;
        }
        if (data) {
            void *p1 = nullptr, *p2 = nullptr;
            u32 n1 = 0, n2 = 0;
            r = buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0);
            if (DsFailed(r)) {
                LogPrintA(2, "DsDev::CreateSound() lock failed %#x", static_cast<u32>(r));
                buffer->Release();
                return nullptr;
            }
            std::memcpy(p1, data, n1);
            // Lock may hand back the range in two pieces when it wraps, so the second piece
            // continues n1 bytes into the data.
            if (p2 && n2) std::memcpy(p2, static_cast<const u8*>(data) + n1, n2);
            r = buffer->Unlock(p1, n1, p2, n2);
            if (DsFailed(r)) LogPrintA(0, "DsDev::CreateSound() unlock failed %#x", static_cast<u32>(r));
        }
        // Streamed hardware buffers are counted here and hardware copies in HardwareCopy;
        // ReleaseSound takes both back by looking at the buffer's own location flag.
        if ((flags & SND_FLAG_STREAMED) && (desc.flags & DSBCAPS_LOCHARDWARE)) ++m_hardwareInUse;
        return reinterpret_cast<SndDevSound*>(buffer);
    }

    // Makes another playable instance of a sound. A hardware copy has its own samples, while the
    // runtime's duplicate shares the master's memory, so writing into one of those changes the
    // other too.
    SndDevSound* DuplicateSound(SndDevSound* master) override {
        IDirectSoundBuffer8* from = Buffer(master);
        DsBufferCaps caps{};
        caps.size = sizeof caps;
        from->GetCaps(&caps);
        const int mode = SndGetMixingMode();
        // Mode 2 never wants hardware, mode 1 wants it for 3-D sounds only, and other modes want
        // it for every sound. In mode 1 a panned 2-D sound therefore goes straight to the
        // runtime's duplicate.
        const bool wanted = mode != 2 && (mode != 1 || (caps.flags & DSBCAPS_CTRL3D));
        if (wanted && m_hardwareInUse < m_hardwareLimit) {
            if (IDirectSoundBuffer8* copy = HardwareCopy(from, caps)) return reinterpret_cast<SndDevSound*>(copy);
        }
        // Mode 0 accepts hardware or nothing, so with the limit reached or the copy refused the
        // sound is not played from a shared duplicate.
        if (mode == 0) return nullptr;
        IDirectSoundBuffer8* dup = nullptr;
        const DsResult r = m_ds ? m_ds->DuplicateSoundBuffer(from, &dup) : DSERR_NODRIVER;
        if (DsFailed(r)) {
            if (r == DSERR_NODRIVER) m_failed = true;
            return nullptr;  // "DsDup() failed": a debug build's message only
        }
        return reinterpret_cast<SndDevSound*>(AsBuffer8(dup));
    }

    void ReleaseSound(SndDevSound* sound) override {
        IDirectSoundBuffer8* buffer = Buffer(sound);
        DsBufferCaps caps{};
        caps.size = sizeof caps;
        // The capabilities must be read before Release, which may destroy the buffer.
        buffer->GetCaps(&caps);
        // Release returns the references left, so a sound kept alive through AddRefSound still
        // counts as in use. The test for zero keeps the unsigned count from wrapping when a buffer
        // outlives the reset in Initialize.
        if (buffer->Release() == 0 && (caps.flags & DSBCAPS_LOCHARDWARE) && m_hardwareInUse) --m_hardwareInUse;
    }

    // Settings go in before Play so that the first audible samples already have them. The 3-D ones
    // are deferred, so they take effect when UpdateListener commits.
    void PlaySound(const SndParams* params, const SndWaveFormat* format, SndDevSound* sound) override {
        IDirectSoundBuffer8* buffer = Buffer(sound);
        SetSoundVolume(sound, params->level);
        if (params->flags & SND_FLAG_PAN) buffer->SetPan(PanUnits(params->pan));
        if (params->flags & SND_FLAG_PITCH) buffer->SetFrequency(SndPitchToHz(params->pitch, format->samplesPerSec));
        if (!m_failed && (params->flags & SND_FLAG_3D) && m_listener) {
            IDirectSound3DBuffer* b3 = nullptr;
            if (!DsFailed(buffer->QueryInterface(DS_IID_3D_BUFFER, reinterpret_cast<void**>(&b3))) && b3) {
                // A sound without its own range uses the default. With the initial factors, 600
                // gives a minimum distance of 0.15 x 600 = 90 and a maximum of 15 x 600 = 9000.
                const float d = (params->flags & SND_FLAG_RANGED) ? params->range : m_defaultRange;
                b3->SetMinDistance(m_minFactor * d, DS3D_DEFERRED);
                b3->SetMaxDistance(m_maxFactor * d, DS3D_DEFERRED);
                b3->SetPosition(params->position[0], params->position[1], params->position[2], DS3D_DEFERRED);
                b3->Release();
            }
        }
        // Streamed sounds loop because their buffer is refilled as a ring, and sounds with a
        // duration because they may outlast their samples. Such sounds do not end by themselves;
        // PlayToEnd lets them run out.
        const bool loop = (params->flags & (SND_FLAG_LOOP | SND_FLAG_DURATION | SND_FLAG_STREAMED)) != 0;
        const DsResult r = buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
        if (r == DSERR_NODRIVER) m_failed = true;
    }

    bool LockSound(SndDevSound* sound, u32 offset, u32 bytes, void** part1, u32* size1, void** part2,
                   u32* size2) override {
        IDirectSoundBuffer8* buffer = Buffer(sound);
        DsResult r = buffer->Lock(offset, bytes, part1, size1, part2, size2, 0);
        // A lost buffer has to be restored before it can be locked. Restoring brings back the
        // memory, not its contents, and one retry is made.
        if (r == DSERR_BUFFERLOST) {
            buffer->Restore();
            r = buffer->Lock(offset, bytes, part1, size1, part2, size2, 0);
        }
        return !DsFailed(r);
    }

    void UnlockSound(SndDevSound* sound, void* part1, u32 size1, void* part2, u32 size2) override {
        Buffer(sound)->Unlock(part1, size1, part2, size2);
    }
    void SetSoundFrequency(SndDevSound* sound, u32 hz) override { Buffer(sound)->SetFrequency(hz); }
    void SetSoundPan(SndDevSound* sound, float pan) override { Buffer(sound)->SetPan(PanUnits(pan)); }
    void SetSoundPosition(SndDevSound* sound, const float* position3) override {
        // Without a listener no buffer was created with 3-D control, so there is no position to
        // set.
        if (!m_listener) return;
        IDirectSound3DBuffer* b3 = nullptr;
        if (DsFailed(Buffer(sound)->QueryInterface(DS_IID_3D_BUFFER, reinterpret_cast<void**>(&b3))) || !b3) return;
        // Deferred, so that all moved sounds and the listener change together at the next commit
        // in UpdateListener.
        b3->SetPosition(position3[0], position3[1], position3[2], DS3D_DEFERRED);
        b3->Release();
    }
    void SetSoundVolume(SndDevSound* sound, i32 millibels) override {
        // DirectSound only attenuates: 0 is full volume and the value is in hundredths of a
        // decibel, so -600 is 6 dB down. Anything below the silent level is raised to it.
        ASSERT(millibels <= 0);
        Buffer(sound)->SetVolume(std::max(millibels, SND_MB_SILENT));
    }
    // Playing a buffer that already runs does not restart it. The call replaces its flags, which
    // clears looping, so the sound stops when it reaches the end.
    void PlayToEnd(SndDevSound* sound) override { Buffer(sound)->Play(0, 0, 0); }
    bool GetPlayPosition(SndDevSound* sound, u32* position) override {
        *position = 0;
        Buffer(sound)->GetCurrentPosition(position, nullptr);
        return true;
    }

    // A status that cannot be read counts as not playing. This is also one of the places where a
    // vanished driver is noticed.
    bool IsSoundPlaying(SndDevSound* sound) override {
        u32 status = 0;
        const DsResult r = Buffer(sound)->GetStatus(&status);
        if (r == DSERR_NODRIVER) m_failed = true;
        return !DsFailed(r) && (status & DSBSTATUS_PLAYING);
    }

    // Call this after the sounds have been moved: its commit applies every deferred 3-D setting,
    // including those from PlaySound, SetSoundPosition and Start.
    void UpdateListener(const float* position3, const float* front3) override {
        if (!m_listener) return;
        m_listener->SetPosition(position3[0], position3[1], position3[2], DS3D_DEFERRED);
        m_listener->SetOrientation(front3[0], front3[1], front3[2], 0, 0, -1, DS3D_DEFERRED);
        try {
            m_listener->CommitDeferredSettings();
        } catch (const DsFault&) {
            // The count is not cleared by a commit that succeeds, so two exceptions at any
            // distance from each other within one run mark the device as failed.
            if (++m_listenerExceptions >= 2) {
                m_failed = true;
                LogPrintA(2, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
            }
        }
    }

    // Rolloff reaches a live listener at once, and otherwise Start applies the stored value. The
    // other factors are read by PlaySound, so sounds already playing keep the distances they
    // started with.
    void SetDistanceModel(float rolloff, float minFactor, float maxFactor, float defaultRange) override {
        m_rolloff = rolloff;
        m_minFactor = minFactor;
        m_maxFactor = maxFactor;
        m_defaultRange = defaultRange;
        if (m_listener) m_listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    }

    // Sends the room's reverb as one binary record through the probe buffer's property set.
    // Versions differ in record layout and set identifier, so both are picked together.
    void SetEnvironment(const SndRoomProps* room) override {
        if (!m_listener || !m_probe || !m_properties || !m_eaxInUse) return;
        // Sized for the longer of the two layouts; the number of bytes actually sent comes from
        // the writer.
        u8 record[EAX3_LISTENER_BYTES];
        RecordWriter w(record);
        const SndRoomProps& r = *room;
        const DsGuid* set = &EAX3_LISTENER;
        if (m_eaxInUse == 2) {
            set = &EAX2_LISTENER;
            w.I(r.room).I(r.roomHf).F(r.roomRolloff).F(r.decayTime).F(r.decayHfRatio).I(r.reflections);
            w.F(r.reflectionsDelay).I(r.reverb).F(r.reverbDelay).U(0).F(EAX_ENVIRONMENT_SIZE).F(r.diffusion);
            w.F(r.airAbsorptionHf).U(EAX_ENVIRONMENT_FLAGS);
            ASSERT(w.Size() == EAX2_LISTENER_BYTES);
        } else {
            if (m_eaxInUse == 4) set = &EAX4_SLOTS[0];
            if (m_eaxInUse == 5) set = &EAX5_SLOTS[0];
            w.U(0).F(EAX_ENVIRONMENT_SIZE).F(r.diffusion).I(r.room).I(r.roomHf).I(r.roomLf).F(r.decayTime);
            w.F(r.decayHfRatio).F(r.decayLfRatio).I(r.reflections).F(r.reflectionsDelay);
            w.F(r.reflectionsPan[0]).F(r.reflectionsPan[1]).F(r.reflectionsPan[2]).I(r.reverb).F(r.reverbDelay);
            w.F(r.reverbPan[0]).F(r.reverbPan[1]).F(r.reverbPan[2]).F(r.echoTime).F(r.echoDepth);
            w.F(r.modulationTime).F(r.modulationDepth).F(r.airAbsorptionHf).F(EAX_HF_REFERENCE);
            w.F(EAX_LF_REFERENCE).F(r.roomRolloff).U(EAX_ENVIRONMENT_FLAGS);
            ASSERT(w.Size() == EAX3_LISTENER_BYTES);
        }
        // A refused record turns EAX off until the next start. The interface is released before
        // the buffer it came from, and with m_eaxInUse at 0 SetSoundOcclusion stops as well.
        if (DsFailed(m_properties->Set(*set, EAX_PROPERTY, nullptr, 0, record, w.Size()))) {
            ReleaseInto(&m_properties);
            ReleaseInto(&m_probe);
            m_eaxInUse = 0;
        }
    }

    // Occlusion goes through the sound's own property set, unlike the room, which goes through the
    // probe buffer.
    void SetSoundOcclusion(SndDevSound* sound, const SndSoundRoomProps* occlusion) override {
        if (!m_eaxInUse) return;
        IDirectSoundBuffer8* buffer = Buffer(sound);
        DsBufferCaps caps{};
        caps.size = sizeof caps;
        buffer->GetCaps(&caps);
        const u32 need = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
        // EAX works on hardware 3-D buffers only, so both flags are required. Software sounds are
        // skipped without an error.
        if ((caps.flags & need) != need) return;
        IKsPropertySet* set = nullptr;
        if (DsFailed(buffer->QueryInterface(DS_IID_PROPERTY_SET, reinterpret_cast<void**>(&set))) || !set) return;
        u8 record[EAX5_SOURCE_BYTES];
        RecordWriter w(record);
        const SndSoundRoomProps& o = *occlusion;
        const DsGuid* guid = &EAX2_BUFFER;
        if (m_eaxInUse == 2) {
            // In this layout room rolloff comes fifth, ahead of obstruction. The later layouts
            // move it behind exclusion, so the two records cannot share their opening fields.
            w.I(o.direct).I(o.directHf).I(o.room).I(o.roomHf).F(o.roomRolloff).I(o.obstruction);
            w.F(o.obstructionLfRatio).I(o.occlusion).F(o.occlusionLfRatio).F(0.5f).I(0).F(0).U(7);
            ASSERT(w.Size() == EAX2_SOURCE_BYTES);
        } else {
            const int v = m_eaxInUse;
            guid = v == 3 ? &EAX3_BUFFER : v == 4 ? &EAX4_SOURCE : &EAX5_SOURCE;
            w.I(o.direct).I(o.directHf).I(o.room).I(o.roomHf).I(o.obstruction).F(o.obstructionLfRatio);
            w.I(o.occlusion).F(o.occlusionLfRatio).F(1.5f).F(1.0f).I(o.exclusion).F(o.exclusionLfRatio).I(0);
            w.F(v == 3 ? 0.0f : 1.0f).F(0).F(0).F(v == 3 ? 1.0f : 0.0f).U(v == 5 ? 0x17 : 7);
            if (v == 5) w.U(0);
            ASSERT(w.Size() == (v == 5 ? EAX5_SOURCE_BYTES : EAX4_SOURCE_BYTES));
        }
        // The result is not looked at: a refusal leaves this one sound without occlusion and does
        // not disable EAX as SetEnvironment does.
        set->Set(*guid, EAX_PROPERTY, nullptr, 0, record, w.Size());
        set->Release();
    }

    // Can be called again to restart, since Start releases what is left of an earlier run. Without
    // a window it returns false early, because the cooperative level needs one.
    bool Initialize() override {
        m_deviceCount = 0;
        m_hardwareInUse = 0;
        m_listenerExceptions = 0;  // counted per start, so one exception of an earlier run is not held against it
        if (!SndGetWindow()) return false;
        try {
            return Start();
        } catch (const DsFault&) {
            // The fault may have come halfway through Start, so everything created up to then is
            // released here.
            ReleaseAll();
            LogPrintA(2, "DirectSound initialization exception caught");
            return false;
        }
    }

    void Shutdown() override { ReleaseAll(); }

    bool HasFailed() override { return m_failed; }
    void ClearFailed() override { m_failed = false; }
    u32 GetHardwareBuffersInUse() override { return m_hardwareInUse; }
    const char* GetDeviceName() override { return m_deviceName; }
    const char* GetVendorName() override { return m_vendorName; }
    int GetEaxVersion() override { return m_eaxDetected; }
    u32 GetHardware2dChannels() override { return m_hw2d; }
    u32 GetHardware3dChannels() override { return m_hw3d; }
    int GetSpeakerLayout() override { return m_speakerLayout; }
    // Read only while starting, so a new maximum has no effect until the next Initialize. The same
    // holds for forced stereo, while the hardware limit applies from the next duplicate on.
    void SetMaxEaxVersion(int version) override { m_maxEax = version; }
    void SetHardwareBufferLimit(u32 limit) override { m_hardwareLimit = limit; }
    void SetForceStereo(bool force) override { m_forceStereo = force; }
    void Update() override {}

    int EaxInUse() const { return m_eaxInUse; }
    void ForgetReport() { m_enumerated = false; }

private:
    // Creation with the description size in use; a refused long one is tried short, which then stays.
    DsResult Create(DsBufferDesc* desc, IDirectSoundBuffer8** out) {
        *out = nullptr;
        // The size tells the runtime which form of the description it is given.
        desc->size = m_descSize;
        IDirectSoundBuffer8* made = nullptr;
        DsResult r = m_ds->CreateSoundBuffer(desc, &made, nullptr);
        // A missing driver is not retried, since a shorter description cannot help. The short size
        // is kept only if it worked; when hardware has simply run out, both tries fail and the
        // long size stays.
        if (DsFailed(r) && r != DSERR_NODRIVER && m_descSize == DS_BUFFER_DESC_LONG) {
            desc->size = DS_BUFFER_DESC_SHORT;
            r = m_ds->CreateSoundBuffer(desc, &made, nullptr);
            if (!DsFailed(r)) m_descSize = DS_BUFFER_DESC_SHORT;
        }
        if (DsFailed(r)) return r;
        // A primary buffer does not offer the version 8 interface, so it is returned as created.
        // Asking for it would turn success into failure.
        if (desc->flags & DSBCAPS_PRIMARYBUFFER) {
            *out = made;
            return r;
        }
        *out = AsBuffer8(made);
        return *out ? DS_OK : DSERR_NOINTERFACE;
    }

    // Takes over the caller's reference: the buffer passed in is released whether or not the query
    // succeeds, so only the returned pointer may be used afterwards.
    static IDirectSoundBuffer8* AsBuffer8(IDirectSoundBuffer8* buffer) {
        if (!buffer) return nullptr;
        IDirectSoundBuffer8* b8 = nullptr;
        if (DsFailed(buffer->QueryInterface(DS_IID_BUFFER8, reinterpret_cast<void**>(&b8)))) b8 = nullptr;
        buffer->Release();
        return b8;
    }

    // Builds a separate hardware buffer with the source's format, length and controls, then copies
    // the samples over. Null means no hardware copy, and DuplicateSound decides whether something
    // else will do.
    IDirectSoundBuffer8* HardwareCopy(IDirectSoundBuffer8* from, const DsBufferCaps& caps) {
        SndWaveFormat format{};
        if (DsFailed(from->GetFormat(&format))) return nullptr;
        DsBufferDesc desc{};
        desc.flags = (caps.flags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
        desc.bufferBytes = caps.bufferBytes;
        desc.format = &format;
        IDirectSoundBuffer8* copy = nullptr;
        if (DsFailed(Create(&desc, &copy))) return nullptr;
        void *s1 = nullptr, *s2 = nullptr, *d1 = nullptr, *d2 = nullptr;
        u32 sn1 = 0, sn2 = 0, dn1 = 0, dn2 = 0;
        DsResult r = from->Lock(0, caps.bufferBytes, &s1, &sn1, &s2, &sn2, 0);
        if (!DsFailed(r)) {
            r = copy->Lock(0, caps.bufferBytes, &d1, &dn1, &d2, &dn2, 0);
            // The source is already locked at this point and must not stay so when the copy cannot
            // be locked.
            if (DsFailed(r)) from->Unlock(s1, sn1, s2, sn2);
        }
        if (DsFailed(r)) {
            LogPrintA(0, "DsDev::DsLock() failed %#x", static_cast<u32>(r));
            copy->Release();
            return nullptr;
        }
        // Locking a whole buffer from offset 0 does not wrap, so the first piece holds all the
        // samples and the second is empty.
        std::memcpy(d1, s1, std::min(sn1, dn1));
        if (DsFailed(r = copy->Unlock(d1, dn1, d2, dn2))) LogPrintA(0, "DsUnlock failed %#x", static_cast<u32>(r));
        if (DsFailed(r = from->Unlock(s1, sn1, s2, sn2))) LogPrintA(0, "DsUnlock failed %#x", static_cast<u32>(r));
        ++m_hardwareInUse;
        return copy;
    }

    // The order matters: library, device, cooperative level, primary buffer, then the probes that
    // create buffers on the device. A false return does not unwind; objects already made stay
    // until Shutdown or the next start releases them.
    bool Start() {
        ReleaseAll();
        m_module = PlatModuleLoad("dsound.dll");
        if (!m_module) return false;
        auto create = reinterpret_cast<CreateProc>(PlatModuleGetProc(m_module, "DirectSoundCreate8"));
        if (!create || DsFailed(create(nullptr, &m_ds, nullptr)) || !m_ds) {
            m_ds = nullptr;
            return false;
        }
        m_descSize = DS_BUFFER_DESC_LONG;
        DsCaps caps{};
        caps.size = DS_CAPS_SIZE;
        m_ds->GetCaps(&caps);
        u32 config = 0;
        m_speakerLayout = 0;
        if (!DsFailed(m_ds->GetSpeakerConfig(&config))) {
            // The low byte holds the layout and higher bits the speaker geometry, so the rest is
            // masked off. Layouts not listed, such as stereo, stay 0.
            switch (config & 0xFF) {
                case DSSPEAKER_QUAD: m_speakerLayout = 1; break;
                case DSSPEAKER_SURROUND: m_speakerLayout = 2; break;
                case DSSPEAKER_5POINT1: m_speakerLayout = 3; break;
                case DSSPEAKER_7POINT1: m_speakerLayout = 4; break;
                default: break;
            }
        }
        // Done after the configuration is read, so GetSpeakerLayout still reports what the system
        // was set to before stereo was forced.
        if (m_forceStereo) m_ds->SetSpeakerConfig(DSSPEAKER_STEREO);
        const bool priority = !DsFailed(m_ds->SetCooperativeLevel(SndGetWindow(), DSSCL_PRIORITY));
        if (!priority) m_ds->SetCooperativeLevel(SndGetWindow(), DSSCL_NORMAL);

        DsBufferDesc desc{};
        desc.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        // If a primary buffer with 3-D control is refused, a plain one still allows 2-D sound. The
        // listener query below then decides whether 3-D is available.
        if (DsFailed(Create(&desc, &m_primary))) {
            desc = {};
            desc.flags = DSBCAPS_PRIMARYBUFFER;
            if (DsFailed(Create(&desc, &m_primary))) return false;
        }
        if (DsFailed(m_primary->QueryInterface(DS_IID_3D_LISTENER, reinterpret_cast<void**>(&m_listener))))
            m_listener = nullptr;
        if (m_listener) {
            m_listener->SetDistanceFactor(DISTANCE_FACTOR, DS3D_DEFERRED);
            m_listener->SetRolloffFactor(m_rolloff, DS3D_DEFERRED);
        }
        if (priority) {
            // Stereo 16-bit PCM: 2 channels x 2 bytes make a 4-byte frame, and 44100 x 4 = 176400
            // bytes a second. Changing the primary format needs the priority level, hence the
            // test.
            const SndWaveFormat out{1, 2, 44100, 176400, 4, 16, 0};
            m_primary->SetFormat(&out);
        }
        // A primary buffer that keeps playing keeps the mixer running, so it does not stop and
        // start again between sounds.
        m_primary->Play(0, 0, DSBPLAY_LOOPING);

        // Both counts run before ProbeEax, which keeps a hardware buffer for itself and would make
        // them one too low.
        m_hw3d = CountHardware(DSBCAPS_CTRL3D);
        m_hw2d = CountHardware(DSBCAPS_CTRLPAN);
        ProbeEax();
        // Follows the probes because the report prints their results. It is made once, not at each
        // restart, unless ForgetReport clears the flag.
        if (!m_enumerated) {
            m_enumerated = true;
            Enumerate();
        }
        // Detected 5 with a maximum of 5 runs as 3, while the report and GetEaxVersion still say
        // 5. Detected 2 runs as 2, and 0 leaves EAX off.
        m_eaxInUse = std::min({m_eaxDetected, m_maxEax, EAX_IN_USE_MAX});
        return true;
    }

    // Mono 16-bit PCM: a 2-byte frame at 44100 Hz is 88200 bytes a second.
    static constexpr SndWaveFormat ProbeFormat() { return {1, 1, 44100, 88200, 2, 16, 0}; }

    // Creates hardware buffers until one is refused. They are all held until the end, because
    // releasing one would free its channel to be counted again: if the 33rd is refused, the result
    // is 32.
    u32 CountHardware(u32 control) {
        const SndWaveFormat format = ProbeFormat();
        std::vector<IDirectSoundBuffer8*> made;
        while (made.size() < PROBE_LIMIT) {
            DsBufferDesc desc{};
            desc.flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | control |
                         DSBCAPS_LOCHARDWARE;
            desc.bufferBytes = PROBE_BYTES;
            desc.format = &format;
            IDirectSoundBuffer8* b = nullptr;
            if (DsFailed(Create(&desc, &b)) || !b) break;
            made.push_back(b);
        }
        for (IDirectSoundBuffer8* b : made) b->Release();
        return static_cast<u32>(made.size());
    }

    // Needs m_properties, so it is called only once ProbeEax has it. Support for reading alone or
    // writing alone is not enough.
    bool Supported(const DsGuid& set, u32 id) {
        u32 support = 0;
        const u32 both = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return !DsFailed(m_properties->QuerySupport(set, id, &support)) && (support & both) == both;
    }

    // A version counts only if the context, the source and all four effect slots are there.
    bool AllSupported(const DsGuid& context, const DsGuid (&slots)[4], const DsGuid& source) {
        if (!Supported(context, EAX_PROPERTY) || !Supported(source, EAX_PROPERTY)) return false;
        for (const DsGuid& slot : slots)
            if (!Supported(slot, EAX_SLOT_PROPERTY)) return false;
        return true;
    }

    // Tries versions from the newest down, skipping those above the maximum, so the first match is
    // the highest usable one. The probe buffer and its property set are kept after a match because
    // SetEnvironment sends through them.
    void ProbeEax() {
        m_eaxDetected = 0;
        const SndWaveFormat format = ProbeFormat();
        DsBufferDesc desc{};
        desc.flags = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
        desc.bufferBytes = PROBE_BYTES;
        desc.format = &format;
        if (DsFailed(Create(&desc, &m_probe))) m_probe = nullptr;
        if (!m_probe) return;
        if (DsFailed(m_probe->QueryInterface(DS_IID_PROPERTY_SET, reinterpret_cast<void**>(&m_properties))))
            m_properties = nullptr;
        if (!m_properties) return;
        if (m_maxEax > 4 && AllSupported(EAX5_CONTEXT, EAX5_SLOTS, EAX5_SOURCE))
            m_eaxDetected = 5;
        else if (m_maxEax > 3 && AllSupported(EAX4_CONTEXT, EAX4_SLOTS, EAX4_SOURCE))
            m_eaxDetected = 4;
        else if (m_maxEax > 2 && Supported(EAX3_LISTENER, EAX_PROPERTY) && Supported(EAX3_BUFFER, EAX_PROPERTY))
            m_eaxDetected = 3;
        else if (m_maxEax > 1 && Supported(EAX2_LISTENER, EAX_PROPERTY) && Supported(EAX2_BUFFER, EAX_PROPERTY))
            m_eaxDetected = 2;
    }

    struct EnumState {
        DsDevice* device;
        DsGuid defaultId;
        bool haveDefault;
        char* report;
    };

    // The platform has no driver files: the version words stay 0 and no company is found.
    static bool OnDevice(const DsGuid* guid, const char* description, const char* module, void* context) {
        auto* s = static_cast<EnumState*>(context);
        ++s->device->m_deviceCount;
        // The runtime lists its primary driver with a null identifier, which is counted but cannot
        // match. The real device with the default's identifier supplies the name and module.
        if (guid && s->haveDefault && *guid == s->defaultId) {
            const u32 used = StrLenA(s->report);
            // Appends behind the text already there. The length is at most 1023, so at least the
            // terminator's byte remains and longer text is cut off.
            std::snprintf(s->report + used, REPORT_BYTES - used,
                          "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
                          description, module, 0u, 0u);
            StrCopyA(s->device->m_deviceName, description, SND_DEVICE_NAME_CHARS);
        }
        // True asks the runtime to go on with the next device, which the count depends on.
        return true;
    }

    void Enumerate() {
        StrCopyA(m_deviceName, "Unknown Device", sizeof m_deviceName);
        StrCopyA(m_vendorName, "Unknown Vendor", sizeof m_vendorName);
        auto enumerate = reinterpret_cast<EnumerateProc>(PlatModuleGetProc(m_module, "DirectSoundEnumerateA"));
        auto deviceId = reinterpret_cast<DeviceIdProc>(PlatModuleGetProc(m_module, "GetDeviceID"));
        char report[REPORT_BYTES] = {};
        EnumState state{this, {}, false, report};
        // Without GetDeviceID no device can be recognised as the default, so the name stays
        // unknown, but devices are still counted.
        state.haveDefault = deviceId && !DsFailed(deviceId(&DS_DEVID_DEFAULT_PLAYBACK, &state.defaultId));
        if (enumerate) enumerate(&DsDevice::OnDevice, &state);
        const u32 used = StrLenA(report);
        std::snprintf(report + used, REPORT_BYTES - used,
                      "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                      static_cast<int>(m_hw3d), static_cast<int>(m_hw2d), EAX_NAMES[m_eaxDetected], m_deviceCount);
        EdErrorAddSection("DirectSound Device Info", report);
    }

    // Interfaces go before the device, and the device before the library, whose code the Release
    // calls run in. Each pointer ends up null, so calling this again, or before any start, does
    // nothing.
    void ReleaseAll() {
        ReleaseInto(&m_properties);
        ReleaseInto(&m_probe);
        ReleaseInto(&m_listener);
        ReleaseInto(&m_primary);
        ReleaseInto(&m_ds);
        if (m_module) PlatModuleFree(m_module);
        m_module = nullptr;
    }

private:
    PlatModule* m_module = nullptr;
    IDirectSound8* m_ds = nullptr;
    IDirectSoundBuffer8* m_primary = nullptr;
    IDirectSound3DListener* m_listener = nullptr;
    IDirectSoundBuffer8* m_probe = nullptr;
    IKsPropertySet* m_properties = nullptr;
    std::atomic<u32> m_descSize{DS_BUFFER_DESC_LONG};  // the decode thread creates buffers too
    u32 m_hw2d = 0;
    u32 m_hw3d = 0;
    // Atomic like the description size, since creating a streamed sound on the decode thread
    // raises it.
    std::atomic<u32> m_hardwareInUse{0};
    u32 m_hardwareLimit = DEFAULT_HARDWARE_LIMIT;
    int m_eaxDetected = 0;
    int m_maxEax = SND_DEFAULT_MAX_EAX;
    int m_eaxInUse = 0;
    int m_speakerLayout = 0;
    // Also set by CreateSound, so possibly from the decode thread while another thread asks
    // HasFailed.
    std::atomic<bool> m_failed{false};
    u32 m_listenerExceptions = 0;
    bool m_forceStereo = false;
    bool m_enumerated = false;
    char m_deviceName[SND_DEVICE_NAME_CHARS] = "Unknown Device";
    char m_vendorName[SND_DEVICE_NAME_CHARS] = "Unknown Vendor";
    int m_deviceCount = 0;
    float m_minFactor = 0.15f;
    float m_maxFactor = 15.0f;
    float m_defaultRange = 600.0f;
    float m_rolloff = 1.0f;
};

// The single instance lives as long as the process. DsDevice has no destructor of its own, so
// Shutdown is what frees the DirectSound objects.
DsDevice s_direct;

}  // namespace

CSndDevice* SndDirectDevice() {
    return &s_direct;
}

int SndDirectDeviceEaxInUseForTest() {
    return s_direct.EaxInUse();
}

// Makes the next successful start enumerate devices and add the report section again.
void SndDirectDeviceForgetReportForTest() {
    s_direct.ForgetReport();
}
