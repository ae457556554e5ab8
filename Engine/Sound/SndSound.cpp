// Sound objects: one per accepted sound, attached to its file's cache entry. A sound takes a device
// voice (a playing copy of the entry's master) when it may, gives it up when stolen or out of range,
// and runs its envelopes and level filter. Only the UI task touches them.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Sound/SndInternal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Runs sounds from creation to destruction, and decides which of them hold a device voice. Init
// puts a new sound in the voice queue; after that Start plays it, parks it as a voiceless 3D loop,
// or refuses it, while AttachScript moves it to the script queue. The per-frame passes then work
// on shared lists and queues: finished one-shots are collected, due scripts run, envelopes
// advance, and the nearest loops get voices. The destructor undoes every membership and count, so
// deleting a sound at any stage is enough to remove it. The shared state goes away once no sound
// is left.
constexpr u32 ENVELOPE_FLAGS = SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PITCH_ENVELOPE | SND_FLAG_PAN_ENVELOPE;
// A sound with any of these flags joins the envelope list in Init and leaves it in
// SndSoundsStepEnvelopes once none of them remain.
constexpr u32 STEPPED_FLAGS = ENVELOPE_FLAGS | SND_FLAG_FILTERED;
constexpr u32 CANDIDATE_GROWTH = 64;
constexpr u32 SORT_STACK = 64;  // the larger side is stacked, so depth stays below log2 of the count

// State shared by all sounds, made on first use by State() and deleted by ReleasePools once no
// sound lives. A sound can sit in several of these containers at once because it has a separate
// link or node for each.
struct Sounds {
    SndVoiceQueue voices;
    SndScriptQueue scripts;
    // True while SndSoundsRunScripted is looping; AttachScript reads it to put off scripts started
    // during the pass.
    bool inScriptPass = false;
    ListHead oneShots;
    ListHead envelopes;
    ListHead list3d;
    // Counts sounds whose stream has delivered a device sound, not those still waiting for their
    // task.
    u32 streaming = 0;
    Array<SndVoiceCandidate> work{CANDIDATE_GROWTH};
};

BlockPool s_soundPool = {};
BlockPool s_handlePool = {};
Sounds* s_state = nullptr;
// Counts constructed sounds, including those in no queue. ReleasePools refuses to free anything
// until it reaches zero.
u32 s_live = 0;
// Counted apart from the sounds because a handle can outlive its sound, and the handle pool must
// then stay.
u32 s_handles = 0;

Sounds& State() {
    if (!s_state) {
        s_state = new Sounds;
        // The queues and lists take CSoundImp pointers, so each must know where its own node lies
        // inside the object before first use.
        PriQSetIndex(&s_state->voices, PRIQ_NODE_OFFSET(CSoundImp, m_voiceNode));
        PriQSetIndex(&s_state->scripts, PRIQ_NODE_OFFSET(CSoundImp, m_scriptNode));
        ListConstruct(&s_state->oneShots, LIST_OFFSET(CSoundImp, m_oneShotLink));
        ListConstruct(&s_state->envelopes, LIST_OFFSET(CSoundImp, m_envelopeLink));
        ListConstruct(&s_state->list3d, LIST_OFFSET(CSoundImp, m_link3d));
    }
    return *s_state;
}

CSndDevice* Device() {
    return SndGetDevice();
}

bool Queued(const CPriQNode& node) {
    return node.m_queue != nullptr;
}

// Recomputes the level from the sound's own parameters and its category volume, so m_category must
// already be set. With apply false just the stored level changes, which suits callers about to
// pass the parameters to PlaySound.
void UpdateLevel(CSoundImp* s, bool apply) {
    s->m_params.level = SndComputeVolume(&s->m_params, s->m_category->GetVolume());
    if (apply && s->m_device) Device()->SetSoundVolume(s->m_device, s->m_params.level);
}

void UpdateOcclusion(CSoundImp* s) {
    SndUpdateSoundOcclusion(s->m_params.position, s->m_category->GetEffects(), &s->m_room, &s->m_occlusionTarget,
                            &s->m_nextOcclusionTest);
}

// Takes the voice away but keeps the object, so GiveVoice can bring it back later. Scripted sounds
// are skipped because they hold no voice of their own. A copied voice is released here, while a
// streamed sound keeps its device sound.
void MakeVirtual(CSoundImp* s) {
    if (s->m_context || s->m_virtual) return;
    s->m_virtual = 1;
    if (Queued(s->m_voiceNode)) PriQRemoveObject(&State().voices, s);
    if (!(s->m_params.flags & SND_FLAG_STREAMED) && s->m_device) {
        Device()->ReleaseSound(s->m_device);
        s->m_device = nullptr;
    }
}

// A voice given back starts again from the beginning of the sample.
bool GiveVoice(CSoundImp* s) {
    if (s->m_context || !s->m_virtual) return true;
    s->m_virtual = 0;
    PriQInsert(&State().voices, s);
    // A streamed sound kept its device sound in MakeVirtual, so there is nothing to copy or
    // restart.
    if ((s->m_params.flags & SND_FLAG_STREAMED) && s->m_device) return Device()->IsSoundPlaying(s->m_device);
    s->m_device = s->m_entry->DuplicateMaster();
    if (!s->m_device) {
        // Without a copy it stays without a voice rather than queued with none.
        s->m_virtual = 1;
        PriQRemoveObject(&State().voices, s);
        return false;
    }
    // Level and occlusion are brought up to date before PlaySound, since they may have changed
    // while the sound had no voice.
    UpdateLevel(s, false);
    UpdateOcclusion(s);
    SndMarkListenerDirty();
    Device()->PlaySound(&s->m_params, s->m_entry->GetFormat(), s->m_device);
    return true;
}

// Advances the envelope; false once its last point is reached (the value is then the last point's).
template <class V>
bool Evaluate(SndEnvelope<V>& e, u32 ms, V* value) {
    const u32 count = e.points.Count();
    if (!count) return false;
    // The sum saturates rather than wrapping, because a wrapped time would fall behind the current
    // segment, which is never moved back.
    e.elapsedMs = e.elapsedMs + ms < e.elapsedMs ? 0xFFFFFFFFu : e.elapsedMs + ms;
    while (e.segment + 1 < count && e.elapsedMs >= e.points[e.segment + 1].timeMs) ++e.segment;
    if (e.segment + 1 >= count) {
        *value = e.points[count - 1].value;
        return false;
    }
    const SndEnvelopePoint<V>& a = e.points[e.segment];
    const SndEnvelopePoint<V>& b = e.points[e.segment + 1];
    // Holds the first value until the first point's time comes, and keeps the unsigned subtraction
    // below from wrapping. Past this test b.timeMs is greater than a.timeMs, so the divisor is not
    // zero.
    if (e.elapsedMs <= a.timeMs) {
        *value = a.value;
        return true;
    }
    const double t = static_cast<double>(e.elapsedMs - a.timeMs) / static_cast<double>(b.timeMs - a.timeMs);
    *value = static_cast<V>(static_cast<double>(a.value) + (static_cast<double>(b.value) - a.value) * t);
    return true;
}

}  // namespace

// Pitch comes from scripts: the product is kept within what the device takes.
u32 SndPitchToHz(float pitch, u32 rate) {
    // A pitch of 1.5 at 44100 gives 66150. The negated comparison also turns a NaN into 0, which a
    // plain hz <= 0 test would let through to the cast.
    const double hz = static_cast<double>(pitch) * rate;
    return !(hz > 0.0) ? 0u : hz >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(hz);
}

bool SndEnvelopeAdvance(SndEnvelope<i32>* envelope, u32 ms, i32* value) {
    return Evaluate(*envelope, ms, value);
}

namespace {

template <class V>
V StartValue(const SndEnvelope<V>& e, V fallback) {
    return e.segment < e.points.Count() ? e.points[e.segment].value : fallback;
}

// Advances each running envelope and calls the device just when a value changed. The sound must
// have a device voice, which SndSoundsStepEnvelopes checks. A finished envelope has its last value
// applied first and its flag cleared afterwards, so the sound stays at that value.
void StepEnvelopes(CSoundImp* s, u32 ms) {
    CSndDevice* device = Device();
    SndParams& p = s->m_params;
    if (p.flags & SND_FLAG_VOLUME_ENVELOPE) {
        i32 v = p.volumeOffset;
        const bool more = Evaluate(p.volumeEnvelope, ms, &v);
        if (v != p.volumeOffset) {
            p.volumeOffset = v;
            // The envelope drives an offset, not the level itself, so the level has to be computed
            // again with the category volume.
            UpdateLevel(s, true);
        }
        if (!more) p.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    }
    if (p.flags & SND_FLAG_PITCH_ENVELOPE) {
        float v = p.pitch;
        const bool more = Evaluate(p.pitchEnvelope, ms, &v);
        if (v != p.pitch) {
            p.pitch = v;
            device->SetSoundFrequency(s->m_device, SndPitchToHz(v, s->m_entry->GetFormat()->samplesPerSec));
        }
        if (!more) p.flags &= ~SND_FLAG_PITCH_ENVELOPE;
    }
    if (p.flags & SND_FLAG_PAN_ENVELOPE) {
        float v = p.pan;
        const bool more = Evaluate(p.panEnvelope, ms, &v);
        if (v != p.pan) {
            p.pan = v;
            device->SetSoundPan(s->m_device, v);
        }
        if (!more) p.flags &= ~SND_FLAG_PAN_ENVELOPE;
    }
}

// Category comes first so that each category forms one unbroken run, nearest sound first;
// SndSoundsSelectVoices3d restarts its count at each change of category.
bool LessCandidate(const SndVoiceCandidate& a, const SndVoiceCandidate& b) {
    return a.category != b.category ? a.category < b.category : a.distanceSq < b.distanceSq;
}

// The loop ends because each destructor takes its sound out of the queue and lowers m_count. The
// heap holds pointers to nodes inside the sounds, so the node offset is subtracted to get back to
// the object.
void DestroyQueue(PriQCore* queue) {
    while (queue->m_count) delete static_cast<CSoundImp*>(static_cast<void*>(
        reinterpret_cast<char*>(queue->m_heap[queue->m_count - 1]) - queue->m_nodeOffset));
}

// Relies on the destructor unlinking the sound, which makes the next ListFirst return a different
// one.
void DestroyList(ListHead* list) {
    while (void* s = ListFirst(list)) delete static_cast<CSoundImp*>(s);
}

// Does nothing while any sound lives, since destructors still need the state and the pool. The
// handle pool is kept longer if handles are open.
void ReleasePools() {
    if (s_live) return;
    delete s_state;
    s_state = nullptr;
    PoolDestroy(&s_soundPool);
    if (!s_handles) PoolDestroy(&s_handlePool);
}

}  // namespace

// ---- Handles ---------------------------------------------------------------------------------------

void* CSoundHandle::operator new(size_t size) {
    ASSERT(size == sizeof(CSoundHandle));
    ++s_handles;
    return PoolAlloc(&s_handlePool, sizeof(CSoundHandle), __FILE_NAME__);
}
void CSoundHandle::operator delete(void* block) {
    PoolFree(&s_handlePool, block);
    --s_handles;
}

// Deletes a loop or a scripted sound along with its handle. Other sounds play on without an owner,
// and SndSoundsCollectFinished removes them when they end.
void SndSoundHandleClosed(CSoundImp* sound) {
    sound->m_owner = nullptr;
    if ((sound->m_params.flags & SND_FLAG_LOOP) || sound->m_context) delete sound;
}

// ---- Sound objects ---------------------------------------------------------------------------------

void* CSoundImp::operator new(size_t size) {
    ASSERT(size == sizeof(CSoundImp));
    return PoolAlloc(&s_soundPool, sizeof(CSoundImp), __FILE_NAME__);
}
void CSoundImp::operator delete(void* block) {
    PoolFree(&s_soundPool, block);
}

CSoundImp::CSoundImp() {
    ListInitOffset(&m_entryLink, LIST_OFFSET(CSoundImp, m_entryLink));
    ListInitOffset(&m_spareLink, LIST_OFFSET(CSoundImp, m_spareLink));
    ListInitOffset(&m_oneShotLink, LIST_OFFSET(CSoundImp, m_oneShotLink));
    ListInitOffset(&m_envelopeLink, LIST_OFFSET(CSoundImp, m_envelopeLink));
    ListInitOffset(&m_link3d, LIST_OFFSET(CSoundImp, m_link3d));
    ListInitOffset(&m_roomLink, LIST_OFFSET(CSoundImp, m_roomLink));
    ++s_live;
}

// Init must have run, because m_entry is used without a check. The handle is detached first so
// that it is not left pointing at freed memory.
CSoundImp::~CSoundImp() {
    DetachHandle();
    Sounds& st = State();
    // The flag is set when the stream task is created but the counts go up when its device sound
    // arrives, so a sound deleted while still waiting must not lower them.
    if ((m_params.flags & SND_FLAG_STREAMED) && m_device) {
        m_entry->UncountStream();
        --st.streaming;
    }
    m_entry->RemoveSound(this);
    if (m_device) Device()->ReleaseSound(m_device);
    // Set by Start together with the category count, so sounds that were refused, scripted or
    // parked as 3D loops do not lower a count they never raised.
    if (m_params.flags & SND_FLAG_COUNTED) {
        ASSERT(m_category->GetCount() > 0);
        m_category->RemoveSound();
    }
    if (m_context) HandleClose(m_context);
    // Still set if the sound goes away before its stream task has finished.
    if (m_stream) HandleClose(m_stream);
    ListNodeUnlink(&m_oneShotLink);
    ListNodeUnlink(&m_envelopeLink);
    ListNodeUnlink(&m_link3d);
    ListNodeUnlink(&m_roomLink);
    if (Queued(m_voiceNode)) PriQRemoveObject(&st.voices, this);
    if (Queued(m_scriptNode)) PriQRemoveObject(&st.scripts, this);
    --s_live;
}

// Copies the parameters, with flags replacing the copied ones, and registers the sound everywhere
// it must be found. The order matters: the level needs the category and the starting offset, and
// the queue key needs the final channel bits. Nothing plays yet.
void CSoundImp::Init(CSndCacheImp* entry, CSoundHandle* owner, const SndParams* params, u32 flags) {
    Sounds& st = State();
    m_params = *params;
    m_params.flags = flags;
    SndGetDefaultSoundRoomProps(&m_room);
    m_owner = owner;
    if (owner) owner->m_sound = this;
    m_entry = entry;
    entry->AddSound(this);
    if (!(m_params.flags & SND_FLAG_CATEGORY)) {
        m_params.category = SndGetDefaultCategoryId();
        m_params.flags |= SND_FLAG_CATEGORY;
    }
    if (!(m_params.flags & SND_FLAG_KEEP_OFFSET)) m_params.volumeOffset = 0;
    if (m_params.flags & STEPPED_FLAGS) {
        ListNodeLink(&st.envelopes, this, LIST_LINK_BEFORE, nullptr);
        if (m_params.flags & SND_FLAG_PITCH_ENVELOPE) m_params.pitch = StartValue(m_params.pitchEnvelope, m_params.pitch);
        if (m_params.flags & SND_FLAG_PAN_ENVELOPE) m_params.pan = StartValue(m_params.panEnvelope, m_params.pan);
        if (m_params.flags & SND_FLAG_VOLUME_ENVELOPE)
            m_params.volumeOffset = StartValue(m_params.volumeEnvelope, m_params.volumeOffset);
    }
    m_category = SndGetCategory(m_params.category);
    // A sound without a channel of its own takes its category's, which then also sets its priority
    // class.
    if (!(m_params.flags & SND_FLAG_CHANNEL_MASK)) m_params.flags |= static_cast<u32>(m_category->GetSoundType());
    UpdateLevel(this, true);
    m_voiceNode.m_key = ~SndPriorityClass(m_params.flags);
    PriQInsert(&st.voices, this);
}

void CSoundImp::DetachHandle() {
    if (m_owner) m_owner->m_sound = nullptr;
    m_owner = nullptr;
}

void CSoundImp::SetPosition(const float* position3) {
    if (!(m_params.flags & SND_FLAG_MOVABLE)) return;
    float distSq = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = position3[i] - m_params.position[i];
        distSq += d * d;
    }
    // The threshold is compared with a squared distance. A refused move leaves the stored position
    // as it was, so small steps add up: with a threshold of 1, steps of 0.4 along one axis give
    // 0.16, 0.64 and 1.44, and the third is applied.
    if (distSq < SndGetMoveThreshold()) return;
    for (int i = 0; i < 3; ++i) m_params.position[i] = position3[i];
    SndMarkListenerDirty();
    if (m_device) Device()->SetSoundPosition(m_device, m_params.position);
    if (m_context) SndScriptContextSetPosition(m_context, m_params.position);
}

void CSoundImp::SetVolume(float volume) {
    m_params.volume = SndLinearToMb(volume);
    UpdateLevel(this, true);
    if (m_context) SndScriptContextSetVolume(m_context, volume);
}

// Meant to be called until it returns true. The first call creates the task and later calls poll
// it. True means the wait is over, not that it worked: after a failure m_device stays null and
// Start refuses a sound that is not a 3D loop.
bool CSoundImp::StartStream() {
    if (!m_stream) {
        if (m_params.flags & SND_FLAG_STREAMED) return true;  // polled already and produced nothing
        m_stream = m_entry->CreateStreamTask();
        m_params.flags |= SND_FLAG_STREAMED;
        return false;
    }
    SndDevSound* sound = nullptr;
    if (!m_entry->PollTask(&m_stream, &sound)) return false;
    if (!sound) {
        m_entry->Invalidate();
        return true;
    }
    m_device = sound;
    m_entry->CountStream();
    ++State().streaming;
    return true;
}

// Tries to make the sound audible and returns false if it may not play. The sound is already in
// the voice queue from Init, so the queue count below includes it.
bool CSoundImp::Start() {
    Sounds& st = State();
    const u32 now = SndGetTime();
    m_startTime = m_lastEnvelope = m_lastFilter = now;
    u32& flags = m_params.flags;
    // Sounds with more than one channel lose their 3D and movable flags and play unpositioned.
    // This comes before the 3D branch below, so they are also neither parked nor tested for
    // distance.
    if ((flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && m_entry->GetFormat()->channels > 1) {
        flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
        if (const u32 id = FileNameToId(m_entry->GetName())) LogPrint(0, u"CSoundImp: 3d sound not mono (%#08x)", id);
        else LogPrint(0, u"CSoundImp: 3d sound not mono (%s)", m_entry->GetName());
    }
    if (flags & SND_FLAG_3D) {
        if (flags & SND_FLAG_LOOP) {
            // A 3D loop begins without a voice and gets one from SndSoundsSelectVoices3d when near
            // enough. Returning here skips the category count, as that pass applies the category
            // limit itself.
            ListNodeLink(&st.list3d, this, LIST_LINK_BEFORE, nullptr);
            MakeVirtual(this);
            return true;
        }
        if (!(flags & SND_FLAG_STREAMED) && !SndSoundIsAudible(this)) return false;
    }
    // With the queue full, the top sound is deleted if its class is strictly lower than the new
    // one's. A newcomer of class 3 displaces a top of class 2, but against another class 3 it is
    // refused.
    if (PriQCount(&st.voices) >= SND_VOICE_QUEUE_MAX) {
        auto* top = static_cast<CSoundImp*>(PriQTop(&st.voices));
        if (top == this || SndPriorityClass(top->m_params.flags) >= SndPriorityClass(flags)) return false;
        delete top;
    }
    const i32 limit = m_category->GetLimit();
    if (limit <= 0 || m_category->GetCount() >= static_cast<u32>(limit)) return false;
    // A streamed sound already has its device sound from StartStream, so just the others need a
    // copy of the master.
    if (!(flags & SND_FLAG_STREAMED)) m_device = m_entry->DuplicateMaster();
    if (!m_device) return false;
    flags |= SND_FLAG_COUNTED;
    m_category->AddSound();
    if (!(flags & SND_FLAG_LOOP)) ListNodeLink(&st.oneShots, this, LIST_LINK_BEFORE, nullptr);
    UpdateLevel(this, false);
    if (flags & SND_FLAG_3D) {
        UpdateOcclusion(this);
        SndMarkListenerDirty();
    }
    Device()->PlaySound(&m_params, m_entry->GetFormat(), m_device);
    return true;
}

// Sounds without a voice by design, virtual or scripted, count as alive because there is no device
// sound to ask. Other sounds live as long as the device plays them.
bool CSoundImp::IsAlive() {
    if (m_virtual || m_context) return true;
    return m_device && Device()->IsSoundPlaying(m_device);
}

void CSoundImp::AttachScript(HSndScriptCode code) {
    ASSERT(!m_device && !m_context);
    Sounds& st = State();
    // Scripts that play scripts could multiply without bound: past the cap the sound is not made.
    if (PriQCount(&st.scripts) >= SND_SCRIPT_POPULATION_MAX) return;
    m_context = SndScriptContextCreate(code, m_params.position, m_params.range, m_params.flags);
    // The scripted sound itself plays nothing, so it must not take up a place among the voices.
    if (Queued(m_voiceNode)) PriQRemoveObject(&st.voices, this);
    // One started by a script waits for the next update, so one pass cannot feed itself.
    m_scriptNode.m_key = SndDueTime{st.inScriptPass ? SndGetTime() + 1 : SndGetTime()};
    PriQInsert(&st.scripts, this);
}

void CSoundImp::OnChannelVolume(u32 channel) {
    if ((m_params.flags & SND_FLAG_CHANNEL_MASK) == channel) UpdateLevel(this, true);
}

float CSoundImp::GetFilterLevel() {
    return m_context ? SndScriptContextGetLevel(m_context) : m_entry->GetFilterLevel();
}

void CSoundImp::SuspendScript() {
    if (m_context) SndScriptContextReset(m_context);
}

// ---- The module ------------------------------------------------------------------------------------

u32 SndPriorityClass(u32 flags) {
    if (flags & SND_FLAG_LOOP) return 6;
    switch (flags & SND_FLAG_CHANNEL_MASK) {
        case 4: return 5;
        case 3: return 4;
        case 2: return 3;
        default: break;
    }
    if (flags & SND_FLAG_PRIORITY) return 2;
    return (flags & SND_FLAG_CHANNEL_MASK) == 1 ? 1 : 0;
}

CSoundImp* SndSoundCreate(CSndCacheImp* entry, CSoundHandle* owner, const SndParams* params) {
    auto* sound = new CSoundImp;
    sound->Init(entry, owner, params, params->flags);
    return sound;
}

void SndSoundDestroy(CSoundImp* sound) {
    delete sound;
}

// Besides answering, it stores the squared distance that SndSoundsSelectVoices3d sorts by. Sounds
// that are not 3D are audible at once, and their stored distance is left alone.
bool SndSoundIsAudible(CSoundImp* sound) {
    const SndParams& p = sound->m_params;
    if (!(p.flags & SND_FLAG_3D)) return true;
    const float* listener = SndGetListenerPosition();
    float distSq = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = p.position[i] - listener[i];
        distSq += d * d;
    }
    sound->m_distanceSq = distSq;
    // All values are squared to avoid a root. A range of 10 with a squared factor of 4 gives 400,
    // so the sound is heard up to but not at a distance of 20. A range of zero falls back to the
    // general limit.
    const float limit = (p.flags & SND_FLAG_RANGED) && p.range != 0.0f ? p.range * p.range * SndGetMaxDistanceFactorSq()
                                                                         : SndGetAudibleDistanceSq();
    return distSq < limit;
}

u32 SndSoundsVoiceQueueCount() {
    return s_state ? PriQCount(&s_state->voices) : 0;
}

// In place, with an explicit stack of ranges and the middle element as pivot.
void SndSortVoiceCandidates(SndVoiceCandidate* items, u32 count) {
    if (count < 2) return;
    struct Range {
        i32 lo, hi;
    };
    Range stack[SORT_STACK];
    u32 top = 0;
    stack[top++] = {0, static_cast<i32>(count) - 1};
    while (top) {
        Range r = stack[--top];
        while (r.lo < r.hi) {
            // Copied, not referenced, because the swaps below may move the pivot element.
            const SndVoiceCandidate pivot = items[r.lo + (r.hi - r.lo) / 2];
            i32 i = r.lo, j = r.hi;
            while (i <= j) {
                while (i < r.hi && LessCandidate(items[i], pivot)) ++i;
                while (j > r.lo && LessCandidate(pivot, items[j])) --j;
                if (i <= j) {
                    std::swap(items[i], items[j]);
                    ++i;
                    --j;
                }
            }
            // The larger side is stacked and the smaller one sorted next. For the range 0 to 9
            // split at j = 2 and i = 3, 3 to 9 is stacked and 0 to 2 goes on.
            if (j - r.lo < r.hi - i) {
                if (i < r.hi) stack[top++] = {i, r.hi};
                r.hi = j;
            } else {
                if (r.lo < j) stack[top++] = {r.lo, j};
                r.lo = i;
            }
        }
    }
}

// Shares out voices among the 3D loops. Inaudible ones lose theirs, and the rest are sorted so
// that the nearest of each category win. With a limit of 2 and squared distances 4, 9 and 25, the
// first two get a voice and the third goes virtual.
void SndSoundsSelectVoices3d() {
    if (!s_state) return;
    Sounds& st = *s_state;
    st.work.Clear();
    for (auto* s = static_cast<CSoundImp*>(ListFirst(&st.list3d)); s;
         s = static_cast<CSoundImp*>(ListNext(&st.list3d, s))) {
        if (SndSoundIsAudible(s)) st.work.Push({s->m_category->m_id, s->m_distanceSq, s});
        else MakeVirtual(s);
    }
    SndSortVoiceCandidates(st.work.Data(), st.work.Count());
    u32 counter = 0;
    for (u32 i = 0; i < st.work.Count(); ++i) {
        const SndVoiceCandidate& c = st.work[i];
        if (i && c.category != st.work[i - 1].category) counter = 0;
        const i32 limit = c.sound->m_category->GetLimit();
        // Compared as signed numbers, so a limit of zero or less gives no voices instead of
        // turning into a huge one.
        if (static_cast<i32>(counter) < limit) {
            GiveVoice(c.sound);
            ++counter;
        } else {
            MakeVirtual(c.sound);
        }
    }
}

// One living sound per frame: long lists of one-shots linger by design.
void SndSoundsCollectFinished() {
    if (!s_state) return;
    const u32 now = SndGetTime();
    while (auto* s = static_cast<CSoundImp*>(ListFirst(&s_state->oneShots))) {
        // The unsigned difference stays right when the clock wraps. A sound started at 1000 with a
        // duration of 500 is finished at 1500.
        const bool alive = (s->m_params.flags & SND_FLAG_DURATION) ? now - s->m_startTime < s->m_params.duration
                                                                   : s->IsAlive();
        if (!alive) {
            delete s;
            continue;
        }
        // The living sound moves to the tail, so the next call begins with a different one and the
        // whole list is checked over time.
        ListNodeUnlink(&s->m_oneShotLink);
        ListNodeLink(&s_state->oneShots, s, LIST_LINK_BEFORE, nullptr);
        break;
    }
}

// Runs every script that is due. Each run returns the delay until its next turn, or zero when the
// script has ended and its sound can go.
void SndSoundsRunScripted() {
    if (!s_state) return;
    const u32 now = SndGetTime();
    s_state->inScriptPass = true;
    while (auto* s = static_cast<CSoundImp*>(PriQTop(&s_state->scripts))) {
        // The signed difference keeps the order right across a clock wrap: a key of 5 with now at
        // 0xFFFFFFFE gives 7, so it is not yet due. The top is the earliest, so nothing behind it
        // is due either.
        if (static_cast<i32>(s->m_scriptNode.m_key.ms - now) > 0) break;
        const u32 ms = SndScriptContextRun(s->m_context);
        if (SndScriptContextTakeRoomSignal(s->m_context)) SndAddRoomSource(s);
        if (!ms) {
            delete s;
            continue;
        }
        s->m_scriptNode.m_key = SndDueTime{now + ms};
        PriQUpdate(&s_state->scripts, s);
    }
    s_state->inScriptPass = false;
}

void SndSoundsStepEnvelopes() {
    if (!s_state) return;
    const u32 now = SndGetTime();
    const u32 interval = SndGetFadeInterval();
    CSoundImp* next = nullptr;
    for (auto* s = static_cast<CSoundImp*>(ListFirst(&s_state->envelopes)); s; s = next) {
        // Fetched first because the current sound may be unlinked below.
        next = static_cast<CSoundImp*>(ListNext(&s_state->envelopes, s));
        if ((s->m_params.flags & SND_FLAG_FILTERED) && s->IsAlive()) {
            s->m_entry->AdvanceFilter(std::max<u32>(now - s->m_lastFilter, 1));
            s->m_lastFilter = now;
        }
        // The step covers all the time since the last one, so with an interval of 50 and calls
        // every 20 ms it happens at 60 with 60 ms. While a sound has no device the time keeps
        // adding up, and its envelopes catch up once it has a voice.
        if ((s->m_params.flags & ENVELOPE_FLAGS) && s->m_device && now - s->m_lastEnvelope >= interval) {
            StepEnvelopes(s, now - s->m_lastEnvelope);
            s->m_lastEnvelope = now;
        }
        if (!(s->m_params.flags & STEPPED_FLAGS)) ListNodeUnlink(&s->m_envelopeLink);
    }
}

void SndSoundsUpdateOcclusion() {
    if (!s_state) return;
    CSndDevice* device = Device();
    for (u32 i = 0; i < PriQCount(&s_state->voices); ++i) {
        auto* s = static_cast<CSoundImp*>(PriQAt(&s_state->voices, i));
        if (!s->m_device) continue;
        UpdateOcclusion(s);
        device->SetSoundOcclusion(s->m_device, &s->m_room);
    }
}

void SndSoundsFadeAll(u32 fadeMs) {
    if (!s_state) return;
    for (u32 i = 0; i < PriQCount(&s_state->voices); ++i) {
        auto* s = static_cast<CSoundImp*>(PriQAt(&s_state->voices, i));
        // The current level goes along with the voice, so the fade can start from what is being
        // heard.
        if (!s->m_virtual && s->m_device) SndFadeTaskCreate(s->m_device, fadeMs, s->m_params.level);
    }
}

// Scripts keep their sounds' objects; what they played is closed.
void SndSoundsSuspendAll() {
    if (!s_state) return;
    for (u32 i = 0; i < PriQCount(&s_state->scripts); ++i) static_cast<CSoundImp*>(PriQAt(&s_state->scripts, i))->SuspendScript();
    DestroyQueue(&s_state->voices);
    // Loops without a voice are in neither queue, so the list must be emptied separately or they
    // would remain.
    DestroyList(&s_state->list3d);
    // Has an effect just when no scripted sound is left, since those still count as living.
    ReleasePools();
}

void SndSoundsDestroyAll() {
    if (!s_state) {
        // With no state, handles may still have left a pool behind, which can go once none are
        // open.
        if (!s_handles) PoolDestroy(&s_handlePool);
        return;
    }
    DestroyQueue(&s_state->scripts);
    DestroyQueue(&s_state->voices);
    DestroyList(&s_state->list3d);
    ReleasePools();
}

u32 SndSoundsCount() {
    return s_live;
}

u32 SndSoundsGetStat(u32 kind) {
    if (!s_state) return 0;
    switch (kind) {
        case SND_STAT_VOICES: {
            const u32 voices = PriQCount(&s_state->voices);
            // A streamed sound that went virtual leaves the queue but stays counted as a stream,
            // so 3 voices and 4 streams must give 0 and not wrap.
            return voices > s_state->streaming ? voices - s_state->streaming : 0;
        }
        case SND_STAT_STREAMS: return s_state->streaming;
        case SND_STAT_SCRIPTED: return PriQCount(&s_state->scripts);
        default: return 0;
    }
}

void SndSoundSetPosition(CSoundImp* sound, const float* position3) {
    sound->SetPosition(position3);
}
void SndSoundSetVolume(CSoundImp* sound, float volume) {
    sound->SetVolume(volume);
}
float SndSoundGetFilterLevel(CSoundImp* sound) {
    return sound->GetFilterLevel();
}
void SndSoundDetach(CSoundImp* sound) {
    sound->DetachHandle();
}
void SndSoundSetScriptValue(CSoundImp* sound, u32 key, u32 value) {
    if (sound->m_context) SndScriptContextSetValue(sound->m_context, key, value);
}

// The script's own sounds stop with the fade; a playing voice fades out on the decode thread.
void SndSoundStop(CSoundImp* sound, u32 fadeMs) {
    if (sound->m_context) SndScriptContextStop(sound->m_context, fadeMs);
    if (fadeMs && sound->m_device && Device()->IsSoundPlaying(sound->m_device))
        SndFadeTaskCreate(sound->m_device, fadeMs, sound->m_params.level);
    delete sound;
}
