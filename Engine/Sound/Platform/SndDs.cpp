/*
 * Implements the DirectSound interfaces over the software mixer, so callers of the DirectSound API
 * play through a configured sink. One live object owns the sink, the mixer and, outside manual
 * mode, the render thread; each buffer it creates holds a reference to it, so the mixer outlasts
 * them. Buffer calls pass to a mixer voice, while 3-D settings collect in the buffers and the
 * listener until a commit or an immediate call. Many calls first pass a fault hook that tests can
 * arm. Where both locks are needed, s_lock is taken before the object's m_lock.
 */
#include "Engine/Sound/Platform/SndDs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/Sound/Platform/SndSink.h"
#include "Engine/Sound/SndApi.h"
#include "Os/OsLock.h"
#include "Os/Platform/Module/PlatModule.h"
#include "Os/Platform/PlatConfig.h"

namespace {

// GetCaps clears sizeof(DsCaps) bytes after checking only that the caller declared DS_CAPS_SIZE. A
// larger struct would make that clear run past the caller's memory.
static_assert(sizeof(DsCaps) <= DS_CAPS_SIZE);
// The layer's own cap on a buffer: the mixer holds it in memory.
constexpr u32 BUFFER_MAX_BYTES = 0x0FFFFFFF;
// These stand until a setter is called. The buffer constructor sends the same two values to the
// mixer for 3-D buffers, so the fields and the voice start out equal.
constexpr float DEFAULT_MIN_DISTANCE = 1.0f;
constexpr float DEFAULT_MAX_DISTANCE = 1e9f;
constexpr char MODULE_NAME[] = "SndMix";

// Guards the state shared by all objects: the faults, the throw count, the last creation note and
// s_live. It has to be recursive: a failed DirectSoundCreate8 calls Release while holding it, and
// Release takes it again.
OsCritSect s_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
SndDsFaults s_faults{};
u32 s_thrown = 0;
// Read only when an object is created, so a change has no effect on the object already live.
std::atomic<bool> s_manual{false};
SndDsCreateNote s_lastCreate{};

class DsObject;
class DsBuffer;
// Holds no reference of its own. The last Release clears it under s_lock before tearing the object
// down, so whoever finds it set under that lock can use the mixer until the lock is dropped.
DsObject* s_live = nullptr;

// The fault hook: a chosen call answers DSERR_NODRIVER or raises DsFault.
DsResult Hook(const char* call) {
    // The decision is made under the lock and the throw comes after it, so the exception leaves
    // with s_lock already free.
    bool raise = false;
    {
        OsCritSectHold hold(&s_lock);
        if (s_faults.nodriverCall && !std::strcmp(s_faults.nodriverCall, call)) return DSERR_NODRIVER;
        // A throwTimes of 0 means no limit. With throwTimes 2, the first two matching calls raise
        // and the third passes. A call named in both settings answers DSERR_NODRIVER, since that
        // test comes first, and does not count as thrown.
        if (s_faults.throwCall && !std::strcmp(s_faults.throwCall, call) &&
            (!s_faults.throwTimes || s_thrown < s_faults.throwTimes)) {
            ++s_thrown;
            raise = true;
        }
    }
    if (raise) throw DsFault{call};
    return DS_OK;
}

// Returns a copy, so the caller can test several fields of one consistent setting without holding
// s_lock.
SndDsFaults Faults() {
    OsCritSectHold hold(&s_lock);
    return s_faults;
}

bool FiniteVec(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

class DsPrimary;

// The device object. It starts with one reference, the creator's, and gains one for each secondary
// buffer and for the primary, so the last Release may come from a buffer rather than from the
// caller that made the object.
class DsObject final : public IDirectSound8 {
public:
    // Takes over the sink: the last Release closes it, after the mixer that feeds it is gone.
    DsObject(SndSink* sink) : m_sink(sink), m_mix(SndMixCreate()) {}

    DsResult QueryInterface(const DsGuid&, void** out) override {
        *out = nullptr;
        return DSERR_NOINTERFACE;
    }
    u32 AddRef() override { return m_refs.fetch_add(1) + 1; }
    u32 Release() override;

    DsResult GetCaps(DsCaps* caps) override {
        if (DsResult r = Hook("GetCaps"); DsFailed(r)) return r;
        if (!caps || caps->size != DS_CAPS_SIZE) return DSERR_INVALIDPARAM;
        // Every capability is reported as zero. The clear also wipes the size the caller filled
        // in, so it is written back afterwards.
        std::memset(caps, 0, sizeof(DsCaps));
        caps->size = DS_CAPS_SIZE;
        return DS_OK;
    }
    DsResult GetSpeakerConfig(u32* config) override {
        if (DsResult r = Hook("GetSpeakerConfig"); DsFailed(r)) return r;
        *config = m_speakerConfig;
        return DS_OK;
    }
    DsResult SetSpeakerConfig(u32 config) override {
        if (DsResult r = Hook("SetSpeakerConfig"); DsFailed(r)) return r;
        m_speakerConfig = config;
        return DS_OK;
    }
    DsResult SetCooperativeLevel(void* window, u32 level) override {
        if (DsResult r = Hook("SetCooperativeLevel"); DsFailed(r)) return r;
        if (!window || (level != DSSCL_NORMAL && level != DSSCL_PRIORITY)) return DSERR_INVALIDPARAM;
        // Only remembered. The primary buffer copies it into its state when it is created.
        m_level = level;
        return DS_OK;
    }
    DsResult CreateSoundBuffer(const DsBufferDesc* desc, IDirectSoundBuffer8** out, void* outer) override;
    DsResult DuplicateSoundBuffer(IDirectSoundBuffer8* original, IDirectSoundBuffer8** out) override;

    // Deferred 3-D settings of every buffer take effect with the listener's.
    void Commit();
    void Forget(DsBuffer* buffer) {
        OsCritSectHold hold(&m_lock);
        m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
    }
    DsBuffer* Find(IDirectSoundBuffer8* buffer);

    // Guards the buffer list, the primary pointer, the hardware count and the applying of pending
    // 3-D settings. It is recursive because DuplicateSoundBuffer calls Find with it held. Code
    // holding it must not go on to take s_lock, as the state queries nest the two the other way
    // round.
    OsCritSect m_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    std::atomic<u32> m_refs{1};
    SndSink* m_sink;
    SndMix* m_mix;
    SndMixThread* m_thread = nullptr;
    u32 m_speakerConfig = DSSPEAKER_STEREO;
    u32 m_level = 0;
    // Counts live secondary buffers created with DSBCAPS_LOCHARDWARE. It is raised only once the
    // voice exists and lowered in the buffer's Release, so a failed creation uses up no place.
    u32 m_hardwareInUse = 0;
    DsPrimary* m_primary = nullptr;
    // Holds no references. A buffer takes itself out through Forget before it is deleted, or
    // Commit would walk into freed memory.
    std::vector<DsBuffer*> m_buffers;
};

// A secondary buffer: one mixer voice, and its 3-D settings waiting for a commit.
class DsBuffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer {
public:
    DsBuffer(DsObject* owner, SndMixVoice* voice, u32 flags, u32 bytes, const SndWaveFormat& format)
        : m_owner(owner), m_voice(voice), m_flags(flags), m_bytes(bytes), m_format(format) {
        owner->AddRef();
        if (flags & DSBCAPS_CTRL3D) {
            SndMixVoiceSet3d(owner->m_mix, voice, true);
            SndMixVoiceSetDistances(owner->m_mix, voice, m_min, m_max);
        }
    }

    // The casts matter: the class has two interface bases at different addresses, and a void
    // pointer must carry the address of the one asked for. The 3-D interface is given only to
    // buffers created with DSBCAPS_CTRL3D.
    DsResult QueryInterface(const DsGuid& iid, void** out) override {
        *out = nullptr;
        if (iid == DS_IID_BUFFER8) {
            *out = static_cast<IDirectSoundBuffer8*>(this);
        } else if (iid == DS_IID_3D_BUFFER && (m_flags & DSBCAPS_CTRL3D)) {
            *out = static_cast<IDirectSound3DBuffer*>(this);
        } else if (iid == DS_IID_PROPERTY_SET && (m_flags & DSBCAPS_LOCHARDWARE)) {
            // The property set is a separate object supplied through the fault settings. The
            // reference is taken on it and not on this buffer, hence the early return past the
            // AddRef below.
            IKsPropertySet* set = Faults().propertySet;
            if (!set) return DSERR_NOINTERFACE;
            set->AddRef();
            *out = set;
            return DS_OK;
        } else {
            return DSERR_NOINTERFACE;
        }
        AddRef();
        return DS_OK;
    }
    u32 AddRef() override { return m_refs.fetch_add(1) + 1; }
    // The order counts. The buffer leaves the owner's list first, so no commit can reach it, then
    // gives up its voice while the mixer still exists. The owner is released last, from a local
    // copy, because that call may destroy the mixer and the member is gone after the delete.
    u32 Release() override {
        const u32 left = m_refs.fetch_sub(1) - 1;
        if (left) return left;
        DsObject* owner = m_owner;
        owner->Forget(this);
        {
            OsCritSectHold hold(&owner->m_lock);
            if (m_flags & DSBCAPS_LOCHARDWARE) --owner->m_hardwareInUse;
        }
        SndMixVoiceRelease(owner->m_mix, m_voice);
        delete this;
        owner->Release();
        return 0;
    }

    DsResult GetCaps(DsBufferCaps* caps) override {
        if (!caps) return DSERR_INVALIDPARAM;
        *caps = {sizeof(DsBufferCaps), m_flags, m_bytes};
        return DS_OK;
    }
    DsResult GetCurrentPosition(u32* play, u32* write) override {
        if (DsResult r = Hook("GetCurrentPosition"); DsFailed(r)) return r;
        // The mixer reports a single cursor, so the play and write positions are equal. Either
        // output may be null.
        const u32 at = SndMixVoiceGetPosition(m_owner->m_mix, m_voice);
        if (play) *play = at;
        if (write) *write = at;
        return DS_OK;
    }
    DsResult GetFormat(SndWaveFormat* format) override {
        if (!format) return DSERR_INVALIDPARAM;
        *format = m_format;
        return DS_OK;
    }
    DsResult GetStatus(u32* status) override {
        if (DsResult r = Hook("GetStatus"); DsFailed(r)) return r;
        SndMix* mix = m_owner->m_mix;
        *status = 0;
        if (SndMixVoiceIsPlaying(mix, m_voice))
            *status = DSBSTATUS_PLAYING | (SndMixVoiceIsLooping(mix, m_voice) ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    DsResult Lock(u32 offset, u32 bytes, void** part1, u32* size1, void** part2, u32* size2, u32) override {
        if (DsResult r = Hook("Lock"); DsFailed(r)) return r;
        {
            OsCritSectHold hold(&s_lock);
            // Each refused lock uses up one count: with lostLocks at 2, two calls answer
            // DSERR_BUFFERLOST and the third reaches the mixer. Restore has nothing to do and
            // succeeds, so a caller's restore-and-retry loop can run its course.
            if (s_faults.lostLocks) {
                --s_faults.lostLocks;
                return DSERR_BUFFERLOST;
            }
        }
        return SndMixVoiceLock(m_owner->m_mix, m_voice, offset, bytes, part1, size1, part2, size2) ? DS_OK
                                                                                                     : DSERR_INVALIDPARAM;
    }
    DsResult Unlock(void*, u32, void*, u32) override {
        if (DsResult r = Hook("Unlock"); DsFailed(r)) return r;
        SndMixVoiceUnlock(m_owner->m_mix, m_voice);
        return DS_OK;
    }
    DsResult Play(u32, u32, u32 flags) override {
        if (DsResult r = Hook("Play"); DsFailed(r)) return r;
        SndMixVoicePlay(m_owner->m_mix, m_voice, (flags & DSBPLAY_LOOPING) != 0);
        return DS_OK;
    }
    DsResult Stop() override {
        SndMixVoiceStop(m_owner->m_mix, m_voice);
        return DS_OK;
    }
    DsResult SetFormat(const SndWaveFormat*) override { return DSERR_INVALIDPARAM; }
    DsResult SetVolume(i32 millibels) override {
        if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_UNSUPPORTED;
        // Volume is in hundredths of a decibel, from DSBVOLUME_MIN (-10000) up to 0 for full
        // level: -600 is 6 dB down, and a positive value is refused because there is no gain. Pan
        // uses the same unit on both sides of 0.
        if (millibels < DSBVOLUME_MIN || millibels > 0) return DSERR_INVALIDPARAM;
        SndMixVoiceSetVolumeMb(m_owner->m_mix, m_voice, millibels);
        return DS_OK;
    }
    DsResult SetPan(i32 pan) override {
        if (!(m_flags & DSBCAPS_CTRLPAN)) return DSERR_UNSUPPORTED;
        if (pan < DSBVOLUME_MIN || pan > -DSBVOLUME_MIN) return DSERR_INVALIDPARAM;
        SndMixVoiceSetPanMb(m_owner->m_mix, m_voice, pan);
        return DS_OK;
    }
    DsResult SetFrequency(u32 hz) override {
        if (!(m_flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_UNSUPPORTED;
        SndMixVoiceSetFrequency(m_owner->m_mix, m_voice, hz);
        return DS_OK;
    }
    DsResult Restore() override { return DS_OK; }

    DsResult SetMinDistance(float distance, u32 apply) override {
        if (!std::isfinite(distance) || distance <= 0) return DSERR_INVALIDPARAM;
        m_min = distance;
        return Defer(apply);
    }
    DsResult SetMaxDistance(float distance, u32 apply) override {
        if (!std::isfinite(distance) || distance <= 0) return DSERR_INVALIDPARAM;
        m_max = distance;
        return Defer(apply);
    }
    DsResult SetPosition(float x, float y, float z, u32 apply) override {
        // A non-finite position reaches the mixer, which plays it as silence.
        m_position = {x, y, z};
        return Defer(apply);
    }

    // Must run under the owner's m_lock, which both Commit and Defer hold. Without a pending
    // change it does nothing, so a commit costs little for buffers that did not move.
    void Apply() {
        if (!m_pending) return;
        m_pending = false;
        // The two distances are set separately and may cross for a while. With a minimum of 50 and
        // a maximum of 20 the mixer gets 50 and 50; m_max keeps its 20, so lowering the minimum to
        // 10 later gives 10 and 20.
        SndMixVoiceSetDistances(m_owner->m_mix, m_voice, m_min, std::max(m_min, m_max));
        SndMixVoiceSetPosition3d(m_owner->m_mix, m_voice, m_position);
    }

    DsObject* m_owner;
    SndMixVoice* m_voice;
    u32 m_flags;
    u32 m_bytes;
    SndWaveFormat m_format;

private:
    // An immediate call sends everything still pending on this buffer, not just the value that
    // came with it: a position deferred earlier goes out with an immediate minimum distance.
    DsResult Defer(u32 apply) {
        OsCritSectHold hold(&m_owner->m_lock);
        m_pending = true;
        if (apply == DS3D_IMMEDIATE) Apply();
        return DS_OK;
    }

    std::atomic<u32> m_refs{1};
    bool m_pending = false;
    float m_min = DEFAULT_MIN_DISTANCE;
    float m_max = DEFAULT_MAX_DISTANCE;
    SndMixVec m_position{0, 0, 0};
};

// The primary buffer: the output's format and state, and the 3-D listener when asked for.
class DsPrimary final : public IDirectSoundBuffer8, public IDirectSound3DListener {
public:
    // Takes no reference on the owner, although Release gives one back. CreateSoundBuffer adds it
    // right after construction, and any other place that makes a primary must do the same.
    DsPrimary(DsObject* owner, bool with3d) : m_owner(owner), m_3d(with3d) {}

    DsResult QueryInterface(const DsGuid& iid, void** out) override {
        *out = nullptr;
        if (iid == DS_IID_BUFFER8)
            *out = static_cast<IDirectSoundBuffer8*>(this);
        else if (iid == DS_IID_3D_LISTENER && m_3d)
            *out = static_cast<IDirectSound3DListener*>(this);
        else
            return DSERR_NOINTERFACE;
        AddRef();
        return DS_OK;
    }
    u32 AddRef() override { return m_refs.fetch_add(1) + 1; }
    u32 Release() override {
        const u32 left = m_refs.fetch_sub(1) - 1;
        if (left) return left;
        DsObject* owner = m_owner;
        {
            OsCritSectHold hold(&owner->m_lock);
            // Clearing the pointer lets CreateSoundBuffer make a new primary, and keeps Commit and
            // the state query away from the deleted one.
            owner->m_primary = nullptr;
        }
        delete this;
        owner->Release();
        return 0;
    }

    DsResult GetCaps(DsBufferCaps* caps) override {
        if (!caps) return DSERR_INVALIDPARAM;
        *caps = {sizeof(DsBufferCaps), DSBCAPS_PRIMARYBUFFER | (m_3d ? DSBCAPS_CTRL3D : 0u), 0};
        return DS_OK;
    }
    DsResult GetCurrentPosition(u32* play, u32* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    DsResult GetFormat(SndWaveFormat* format) override {
        if (!format) return DSERR_INVALIDPARAM;
        *format = {1, 2, m_state.formatRate ? m_state.formatRate : SND_MIX_RATE, 0, 4, 16, 0};
        // Always described as 16-bit stereo, 4 bytes a frame, whatever channel count SetFormat was
        // given; only the rate is remembered. After a SetFormat at 22050 Hz this gives 88200 bytes
        // a second.
        format->avgBytesPerSec = format->samplesPerSec * format->blockAlign;
        return DS_OK;
    }
    DsResult GetStatus(u32* status) override {
        *status = m_state.playing ? DSBSTATUS_PLAYING | (m_state.looping ? DSBSTATUS_LOOPING : 0u) : 0u;
        return DS_OK;
    }
    DsResult Lock(u32, u32, void**, u32*, void**, u32*, u32) override { return DSERR_UNSUPPORTED; }
    DsResult Unlock(void*, u32, void*, u32) override { return DSERR_UNSUPPORTED; }
    DsResult Play(u32, u32, u32 flags) override {
        // The hook name differs from the secondary buffers' "Play", so a fault can hit either kind
        // alone.
        if (DsResult r = Hook("PlayPrimary"); DsFailed(r)) return r;
        m_state.playing = true;
        m_state.looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    DsResult Stop() override {
        m_state.playing = false;
        return DS_OK;
    }
    // The mixer's output format is fixed; any PCM format is taken and remembered.
    DsResult SetFormat(const SndWaveFormat* format) override {
        if (!format || format->channels < 1 || format->channels > 2 || !format->samplesPerSec) return DSERR_INVALIDPARAM;
        m_state.formatRate = format->samplesPerSec;
        return DS_OK;
    }
    DsResult SetVolume(i32) override { return DS_OK; }
    DsResult SetPan(i32) override { return DSERR_UNSUPPORTED; }
    DsResult SetFrequency(u32) override { return DSERR_UNSUPPORTED; }
    DsResult Restore() override { return DS_OK; }

    DsResult SetPosition(float x, float y, float z, u32 apply) override {
        if (DsResult r = Hook("SetPosition"); DsFailed(r)) return r;
        // The listener refuses non-finite vectors, unlike a buffer's position, since its placement
        // bears on every 3-D voice and not just one.
        if (!FiniteVec(x, y, z)) return DSERR_INVALIDPARAM;
        m_position = {x, y, z};
        return Defer(apply);
    }
    DsResult SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, u32 apply) override {
        if (DsResult r = Hook("SetOrientation"); DsFailed(r)) return r;
        if (!FiniteVec(fx, fy, fz) || !FiniteVec(tx, ty, tz)) return DSERR_INVALIDPARAM;
        m_front = {fx, fy, fz};
        m_top = {tx, ty, tz};
        return Defer(apply);
    }
    DsResult SetDistanceFactor(float factor, u32 apply) override {
        if (!std::isfinite(factor) || factor <= 0) return DSERR_INVALIDPARAM;
        // Positions and distances share their unit, so the factor changes nothing heard.
        m_state.distanceFactor = factor;
        return Defer(apply);
    }
    DsResult SetRolloffFactor(float factor, u32 apply) override {
        if (!std::isfinite(factor) || factor < 0) return DSERR_INVALIDPARAM;
        m_rolloff = factor;
        return Defer(apply);
    }
    DsResult CommitDeferredSettings() override {
        if (DsResult r = Hook("CommitDeferredSettings"); DsFailed(r)) return r;
        m_owner->Commit();
        return DS_OK;
    }

    // Copies the rolloff into m_state only here, so the state query shows the value the mixer has
    // been given and not one still waiting. Like the buffers' version, it needs the owner's
    // m_lock.
    void Apply() {
        if (!m_pending) return;
        m_pending = false;
        m_state.rolloff = m_rolloff;
        SndMixSetRolloff(m_owner->m_mix, m_rolloff);
        SndMixSetListener(m_owner->m_mix, m_position, m_front, m_top);
    }

    SndDsPrimaryState m_state{false, false, 0, 0, 1.0f, 1.0f};

private:
    DsResult Defer(u32 apply) {
        OsCritSectHold hold(&m_owner->m_lock);
        m_pending = true;
        if (apply == DS3D_IMMEDIATE) Apply();
        return DS_OK;
    }

    DsObject* m_owner;
    bool m_3d;
    std::atomic<u32> m_refs{1};
    bool m_pending = false;
    float m_rolloff = 1.0f;
    SndMixVec m_position{0, 0, 0};
    SndMixVec m_front{0, 0, 1};
    SndMixVec m_top{0, 1, 0};
};

// The render thread is stopped first because it uses both the mixer and the sink; then the mixer
// goes, and the sink is closed last. A failed start in DirectSoundCreate8 also ends here, before
// s_live was set, which is why the pointer is compared before it is cleared.
u32 DsObject::Release() {
    const u32 left = m_refs.fetch_sub(1) - 1;
    if (left) return left;
    {
        OsCritSectHold hold(&s_lock);
        if (s_live == this) s_live = nullptr;
    }
    SndMixThreadStop(m_thread);
    SndMixDestroy(m_mix);
    SndSinkClose(m_sink);
    delete this;
    return 0;
}

void DsObject::Commit() {
    OsCritSectHold hold(&m_lock);
    if (m_primary) m_primary->Apply();
    for (DsBuffer* b : m_buffers) b->Apply();
}

// Compares addresses and never follows the pointer given, so a foreign buffer or the primary,
// which is not in the list, simply yields null.
DsBuffer* DsObject::Find(IDirectSoundBuffer8* buffer) {
    OsCritSectHold hold(&m_lock);
    for (DsBuffer* b : m_buffers)
        if (static_cast<IDirectSoundBuffer8*>(b) == buffer) return b;
    return nullptr;
}

// Accepts 16-bit samples in one or two channels, with a blockAlign of 2 for mono or 4 for stereo.
// The format tag and the byte rate are not looked at.
bool PlayableFormat(const SndWaveFormat* f) {
    return f && (f->channels == 1 || f->channels == 2) && f->bitsPerSample == 16 && f->blockAlign == f->channels * 2 &&
           f->samplesPerSec > 0;
}

DsResult DsObject::CreateSoundBuffer(const DsBufferDesc* desc, IDirectSoundBuffer8** out, void*) {
    if (DsResult r = Hook("CreateSoundBuffer"); DsFailed(r)) return r;
    if (!out || !desc) return DSERR_INVALIDPARAM;
    *out = nullptr;
    const SndDsFaults faults = Faults();
    if (desc->size != DS_BUFFER_DESC_SHORT && desc->size != DS_BUFFER_DESC_LONG) return DSERR_INVALIDPARAM;
    if (desc->size == DS_BUFFER_DESC_LONG && faults.refuseLongDesc) return DSERR_INVALIDPARAM;
    {
        OsCritSectHold hold(&s_lock);
        // Noted before the remaining checks, so a request refused further down is recorded too.
        // The algorithm is read only from a long descriptor, because a short one ends before that
        // field.
        s_lastCreate = {desc->size, desc->flags, desc->size == DS_BUFFER_DESC_LONG ? desc->algorithm : DS_GUID_NULL};
    }
    const u32 flags = desc->flags;
    OsCritSectHold hold(&m_lock);
    if (flags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->bufferBytes || desc->format) return DSERR_INVALIDPARAM;
        if (m_primary) return DSERR_INVALIDPARAM;  // one at a time, as the device keeps it
        m_primary = new DsPrimary(this, (flags & DSBCAPS_CTRL3D) != 0);
        m_primary->m_state.cooperativeLevel = m_level;
        AddRef();
        *out = m_primary;
        return DS_OK;
    }
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
    // The size must be a whole number of frames: for stereo, 4096 bytes pass and 4098 do not. The
    // cap itself is odd, so the largest stereo buffer accepted is 268435452 bytes.
    if (!PlayableFormat(desc->format) || !desc->bufferBytes || desc->bufferBytes > BUFFER_MAX_BYTES ||
        desc->bufferBytes % desc->format->blockAlign)
        return DSERR_INVALIDPARAM;
    // With hardwareBuffers at 0, every request for a hardware buffer is refused.
    if ((flags & DSBCAPS_LOCHARDWARE) && m_hardwareInUse >= faults.hardwareBuffers) return DSERR_UNSUPPORTED;
    SndMixVoice* voice = SndMixVoiceCreate(m_mix, desc->format->channels, desc->format->samplesPerSec, desc->bufferBytes);
    if (!voice) return DSERR_OUTOFMEMORY;
    if (flags & DSBCAPS_LOCHARDWARE) ++m_hardwareInUse;
    DsBuffer* buffer = new DsBuffer(this, voice, flags, desc->bufferBytes, *desc->format);
    m_buffers.push_back(buffer);
    *out = buffer;
    return DS_OK;
}

// A duplicate shares the data and is located in software.
DsResult DsObject::DuplicateSoundBuffer(IDirectSoundBuffer8* original, IDirectSoundBuffer8** out) {
    if (DsResult r = Hook("DuplicateSoundBuffer"); DsFailed(r)) return r;
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    OsCritSectHold hold(&m_lock);
    DsBuffer* from = Find(original);
    if (!from) return DSERR_INVALIDPARAM;
    SndMixVoice* voice = SndMixVoiceDuplicate(m_mix, from->m_voice);
    if (!voice) return DSERR_OUTOFMEMORY;
    // Dropping the hardware flag keeps the count right: the duplicate never raised
    // m_hardwareInUse, so its Release must not lower it.
    const u32 flags = (from->m_flags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
    DsBuffer* buffer = new DsBuffer(this, voice, flags, from->m_bytes, from->m_format);
    m_buffers.push_back(buffer);
    *out = buffer;
    return DS_OK;
}

DsResult GetDeviceIdExport(const DsGuid* alias, DsGuid* out) {
    return DsGetDeviceID(alias, out);
}

// The functions are stored under one common pointer type, so a caller that looks one up by name
// must cast it back to its real signature before the call.
const PlatModuleExport EXPORTS[] = {
    {"DirectSoundCreate8", 0, reinterpret_cast<PlatModuleProc>(&DirectSoundCreate8)},
    {"DirectSoundEnumerateA", 0, reinterpret_cast<PlatModuleProc>(&DirectSoundEnumerateA)},
    {"GetDeviceID", 0, reinterpret_cast<PlatModuleProc>(&GetDeviceIdExport)},
};

// The name the sink of the settings carries, for an enumeration without a live object.
void ConfiguredSinkName(char* out, u32 bytes) {
    const PlatConfig* config = PlatConfigGet();
    switch (config->audio) {
        case PLAT_AUDIO_NULL: std::snprintf(out, bytes, "Null output"); break;
        case PLAT_AUDIO_WAV: std::snprintf(out, bytes, "WAV file"); break;
        default: std::snprintf(out, bytes, "ALSA %.40s", config->audioArg[0] ? config->audioArg : "default"); break;
    }
}

}  // namespace

DsResult DirectSoundCreate8(const DsGuid* device, IDirectSound8** out, void*) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // A null device means the default. The mixer's own id is accepted as well, which lets an id
    // from the enumeration or from DsGetDeviceID be passed straight back.
    if (device && !(*device == DS_MIXER_DEVICE) && !(*device == DS_DEVID_DEFAULT_PLAYBACK)) return DSERR_NODRIVER;
    const SndDsFaults faults = Faults();
    if (faults.failCreate) return DSERR_NODRIVER;
    OsCritSectHold hold(&s_lock);
    if (s_live) {  // one output: a second object is the same one
        s_live->AddRef();
        *out = s_live;
        return DS_OK;
    }
    SndSink* sink = SndSinkOpenConfigured(PlatConfigGet());
    if (!sink) return DSERR_NODRIVER;
    DsObject* object = new DsObject(sink);
    object->m_speakerConfig = faults.speakerConfig ? faults.speakerConfig : DSSPEAKER_STEREO;
    // In manual mode there is no render thread, and sound advances only through SndDsStep.
    if (!s_manual.load()) {
        object->m_thread = SndMixThreadStart(object->m_mix, sink);
        if (!object->m_thread) {
            object->Release();
            return DSERR_NODRIVER;
        }
    }
    // Published only once the thread is running, so a failed start never leaves a dead object
    // here.
    s_live = object;
    *out = object;
    return DS_OK;
}

DsResult DirectSoundEnumerateA(DsEnumCallback callback, void* context) {
    if (!callback) return DSERR_INVALIDPARAM;
    char name[SND_DEVICE_NAME_CHARS * 2];
    {
        OsCritSectHold hold(&s_lock);
        if (s_live)
            std::snprintf(name, sizeof name, "%s", SndSinkName(s_live->m_sink));
        else
            ConfiguredSinkName(name, sizeof name);
    }
    // Called with s_lock released and the name in a local buffer, so the callback may take its
    // time without holding up other calls. There is one device, so its answer is not needed.
    callback(&DS_MIXER_DEVICE, name, MODULE_NAME, context);
    return DS_OK;
}

DsResult DsGetDeviceID(const DsGuid* alias, DsGuid* out) {
    if (!alias || !out) return DSERR_INVALIDPARAM;
    *out = DS_MIXER_DEVICE;
    return DS_OK;
}

void SndDsRegister() {
    PlatModuleRegister("dsound.dll", EXPORTS, sizeof EXPORTS / sizeof EXPORTS[0], nullptr);
}

// Null clears all faults. The struct is copied but the pointers in it are not followed, so the
// call names and the property set must stay valid while the faults are set. The throw count
// restarts with each new setting.
void SndDsSetFaults(const SndDsFaults* faults) {
    OsCritSectHold hold(&s_lock);
    s_faults = faults ? *faults : SndDsFaults{};
    s_thrown = 0;
}

void SndDsSetManualRender(bool manual) {
    s_manual.store(manual);
}

// The pointer carries no reference: it is good only as long as the caller knows the device object
// is alive.
SndMix* SndDsMixer() {
    OsCritSectHold hold(&s_lock);
    return s_live ? s_live->m_mix : nullptr;
}

// Holds s_lock through the whole render, which keeps a last Release on another thread from
// destroying the mixer and the sink meanwhile. Without a live object it does nothing.
void SndDsStep(u32 frames) {
    OsCritSectHold hold(&s_lock);
    if (s_live) SndSinkRenderFrom(s_live->m_sink, s_live->m_mix, frames);
}

u32 SndDsBufferCount() {
    OsCritSectHold hold(&s_lock);
    if (!s_live) return 0;
    OsCritSectHold inner(&s_live->m_lock);
    return static_cast<u32>(s_live->m_buffers.size());
}

SndDsCreateNote SndDsLastCreate() {
    OsCritSectHold hold(&s_lock);
    return s_lastCreate;
}

// Returns a copy taken under both locks, and a value-initialized state when there is no object or
// no primary buffer.
SndDsPrimaryState SndDsPrimary() {
    OsCritSectHold hold(&s_lock);
    if (!s_live) return {};
    OsCritSectHold inner(&s_live->m_lock);
    return s_live->m_primary ? s_live->m_primary->m_state : SndDsPrimaryState{};
}
