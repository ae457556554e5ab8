// Sequences on a model instance: finding by id, starting with cross-fades and overlays, passing the
// sequence on to children, the fallback table and the queries.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelFile.h"

namespace {

constexpr u32 KEEP_LOCATION_ID = 36543;     // children at this location keep their time
constexpr float HANDOVER_WEIGHT = 0.5f;     // a lighter overlay gives way to a new sequence
constexpr float HANDOVER_SECONDS = 0.2f;    // ... fading out over this share of 0.2 s
// Times are kept in ticks of 10 microseconds, so the 0.2 s hand-over is at most 20000 ticks.
// SECONDS_PER_TICK must stay the inverse of this.
constexpr float TICKS_PER_SECOND = 100000.0f;
constexpr float SECONDS_PER_TICK = 0.00001f;

// The fallback table: installed once; a sorted array answers as the hash table would.
struct FallbackTable {
    // Kept apart from the pairs because an installed table may be empty. A second install asserts
    // even then.
    bool installed = false;
    std::vector<ModelSequenceFallback> pairs;  // sorted by id
};
FallbackTable s_fallbacks;

const std::vector<ModelSequence>& Sequences(const CModelInstance* inst) {
    return inst->anim->sequences;
}

// Gives the index of the first record whose id is not below the wanted one, or the record count if
// all are below. The binary search needs the records sorted by id. With ids 4, 7, 7, 9 the answer
// for 7 is 1, for 8 it is 3 and for 10 it is 4.
u32 LowerBound(const CModelInstance* inst, u32 id) {
    const std::vector<ModelSequence>& s = Sequences(inst);
    return u32(std::lower_bound(s.begin(), s.end(), id, [](const ModelSequence& r, u32 v) { return r.id < v; }) -
               s.begin());
}

// Of several records with the same id the first is taken. On a miss the index is left as it was,
// so callers must test the result or set a value beforehand.
bool FindExact(const CModelInstance* inst, u32 id, u32* index) {
    const u32 i = LowerBound(inst, id);
    if (i < Sequences(inst).size() && Sequences(inst)[i].id == id) {
        *index = i;
        return true;
    }
    return false;
}

void ShownName(const CModelInstance* inst, char16_t* out) {
    ModelShownName(inst->anim->name, out, PATH_MAX_CHARS);
}

}  // namespace

const ModelSequence* ModelSequenceRecord(const CModelInstance* inst, i32 index) {
    // The sign is tested before the cast, since -1 as an unsigned number would be a huge index. A
    // play state can thus hand in a negative sequence and get null.
    if (index < 0 || u32(index) >= Sequences(inst).size()) return nullptr;
    return &Sequences(inst)[u32(index)];
}

void ModelSeqResetForTests() {
    s_fallbacks = FallbackTable{};
}

void ModelSetSequenceFallbacks(u32 count, const ModelSequenceFallback* pairs) {
    // The table can be set once; ModelSeqResetForTests is what makes it settable again.
    ASSERT(!s_fallbacks.installed);
    ASSERT(pairs || count == 0);
    s_fallbacks.installed = true;
    s_fallbacks.pairs.assign(pairs, pairs + count);
    // The lookup in ModelSequenceFindById is a binary search and needs this order. The stable sort
    // keeps the caller's order among equal ids, so the first pair given for an id is the one that
    // counts.
    std::stable_sort(s_fallbacks.pairs.begin(), s_fallbacks.pairs.end(),
                     [](const ModelSequenceFallback& a, const ModelSequenceFallback& b) { return a.id < b.id; });
}

// Tries the id itself, then its fallback, and answers 0 when both fail, so a result of 0 can mean
// either a real match or nothing found. Callers that care use FindExact. The fallback is followed
// one step: with pairs 12 to 3 and 3 to 1, a model having neither 12 nor 3 gets record 0, even if
// it has 1.
u32 ModelSequenceFindById(const CModelInstance* inst, u32 id) {
    u32 index = 0;
    if (FindExact(inst, id, &index)) return index;
    if (!s_fallbacks.installed) return 0;
    const auto& p = s_fallbacks.pairs;
    const auto it = std::lower_bound(p.begin(), p.end(), id,
                                     [](const ModelSequenceFallback& e, u32 v) { return e.id < v; });
    if (it == p.end() || it->id != id || it->fallback == MODEL_SEQ_NO_FALLBACK) return 0;
    return FindExact(inst, it->fallback, &index) ? index : 0;
}

// Makes a record the current sequence. What was playing moves to previous and fades out there,
// unless the flags forbid a blend or the running blend is still too heavy to be replaced. The call
// then goes on to the linked children through ModelSequencePropagate, which comes back here for
// each child that follows, so one start can run down a whole tree of instances.
void ModelSequenceStart(CModelInstance* inst, u32 record, u32 playFlags) {
    const ModelSequence* seq = ModelSequenceRecord(inst, i32(record));
    if (!seq) return;
    // Asking again for the record that already plays changes the flags and nothing else: time and
    // blend run on, and the children are not started again.
    if ((playFlags & MODEL_SEQ_FLAG_KEEP) && inst->current.sequence == i32(record)) {
        inst->current.flags = playFlags;
        inst->flags |= MODEL_FLAG_CHANGED;
        return;
    }
    if (playFlags & MODEL_SEQ_FLAG_NO_BLEND) {
        // With timer and length both 0 the next start finds the blend idle, because it tests for
        // timer not below length.
        inst->blendTimer = 0;
        inst->blendLength = 0;
        inst->blendScale = 0;
        inst->flags &= ~u32{MODEL_FLAG_OVERLAY};
    } else if (inst->flags & MODEL_FLAG_OVERLAY) {
        // The share that the overlay, held in previous, has in the pose at this moment.
        const float w = ModelBlendEnvelope(inst->blendTimer, inst->blendLength, inst->fadeInLength,
                                           inst->fadeOutLength) *
                        inst->blendScale;
        // From one half upwards the overlay is left untouched and the new sequence just replaces
        // current beneath it. Below that, the overlay is dropped and the old current takes its
        // place in previous. At a weight of 0.25 the scale becomes 0.75 and the length 0.25 * 0.2
        // * 100000 = 5000 ticks.
        if (w < HANDOVER_WEIGHT) {
            inst->previous = inst->current;
            inst->blendScale = 1.0f - w;
            inst->blendLength = inst->fadeOutLength = i32(w * HANDOVER_SECONDS * TICKS_PER_SECOND);
            inst->fadeInLength = 0;
        }
    } else {
        // A finished blend counts as weight 0 without asking for its envelope.
        const bool idle = inst->blendTimer >= inst->blendLength;
        const float w = idle ? 0.0f
                             : ModelBlendEnvelope(inst->blendTimer, inst->blendLength, inst->fadeInLength,
                                                  inst->fadeOutLength) *
                                   inst->blendScale;
        // While previous still has half the weight or more it is kept with its timer, and only the
        // incoming sequence is exchanged. Replacing it then would make the heavier part of the
        // pose jump.
        if (idle || w < HANDOVER_WEIGHT) {
            inst->blendScale = 1.0f;
            inst->previous = inst->current;
            // No fade-in and a fade-out as long as the blend: the old sequence begins at full
            // weight and loses it over the whole length.
            inst->blendLength = MODEL_SEQ_BLEND_TICKS;
            inst->fadeInLength = 0;
            inst->fadeOutLength = MODEL_SEQ_BLEND_TICKS;
            inst->blendTimer = 0;
        }
    }
    // This must come after the branches above, which copy the old current into previous.
    inst->current = {playFlags, i32((playFlags & MODEL_SEQ_FLAG_FROM_END) ? seq->end : seq->start), i32(record)};
    inst->flags |= MODEL_FLAG_CHANGED;
    // The id is passed on and not the record index, since a child's model has its own list in
    // which the same index may be another sequence.
    ModelSequencePropagate(inst, seq->id);
}

void ModelSequencePropagate(CModelInstance* inst, u32 id) {
    if (!inst->linkedChildCount) return;
    for (u32 i = 0; i < inst->linkLocations.size(); ++i) {
        const bool keepAll = ModelLinkLocationId(inst, i) == KEEP_LOCATION_ID;
        // A start may unlink nothing, but copy the list: a child's start reaches only its own.
        const std::vector<CModelInstance*> children = inst->linkLocations[i].children;
        for (CModelInstance* c : children) {
            // Children that do not follow are passed over together with everything linked below
            // them, as the walk goes deeper through ModelSequenceStart alone.
            if (!(c->flags & MODEL_FLAG_FOLLOW_SEQUENCE) || Sequences(c).empty()) continue;
            // The child goes on with its own play flags, not those its parent was started with.
            // KEEP is added below so that a child already in the wanted sequence does not jump
            // back to its start.
            u32 flags = c->current.flags;
            if (keepAll || (c->flags & MODEL_FLAG_AUTO_UNLINK)) flags |= MODEL_SEQ_FLAG_KEEP;
            ModelSequenceStart(c, ModelSequenceFindById(c, id), flags);
        }
    }
}

void ModelPlaySequence(HModel model, u32 id, u32 playFlags) {
    CModelInstance* inst = ModelFromHandle(model);
    if (Sequences(inst).empty()) return;
    // An id the model lacks still plays something: its fallback, or else record 0.
    ModelSequenceStart(inst, ModelSequenceFindById(inst, id), playFlags);
}

void ModelPlaySequenceIndex(HModel model, u32 index, u32 playFlags) {
    CModelInstance* inst = ModelFromHandle(model);
    if (Sequences(inst).empty()) return;
    // Unlike an id, an index has no fallback, so the caller must pass one that exists.
    ASSERT(index < Sequences(inst).size());
    ModelSequenceStart(inst, index, playFlags);
}

void ModelPlaySequenceOverlay(HModel model, u32 index, float startOffset, float length, float fadeIn,
                              float fadeOut, float weight) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(weight > 0.0f && weight <= 1.0f);
    if (Sequences(inst).empty()) return;
    const i32 offset = ModelSecondsToTicks(startOffset), total = ModelSecondsToTicks(length);
    const i32 in = ModelSecondsToTicks(fadeIn), out = ModelSecondsToTicks(fadeOut);
    // The two fades must fit in the length without overlapping. The sum is taken in 64 bits so
    // that two long fades cannot overflow and pass the test.
    ASSERT(i64(in) + out <= total);
    // A running overlay is not replaced; the new request is dropped without a sign to the caller.
    if (inst->flags & MODEL_FLAG_OVERLAY) return;
    ASSERT(index < Sequences(inst).size());
    const ModelSequence& seq = Sequences(inst)[index];
    // An offset beyond the sequence stops at its end: start 1000, end 51000 and an offset of 80000
    // ticks give 51000. The 64-bit sum keeps a large offset from overflowing first.
    const i64 start = std::min(i64(seq.start) + offset, i64(seq.end));
    // The overlay takes the previous slot, so any cross-fade still using it ends here, while
    // current plays on beneath.
    inst->previous = {0, i32(start), i32(index)};
    inst->blendTimer = 0;
    inst->blendLength = total;
    inst->fadeInLength = in;
    inst->fadeOutLength = out;
    inst->blendScale = weight;
    inst->flags |= MODEL_FLAG_OVERLAY | MODEL_FLAG_CHANGED;
    // Children have no overlay set by this; they start the id as an ordinary sequence with their
    // own flags.
    ModelSequencePropagate(inst, seq.id);
}

void ModelFindSequenceRange(HModel model, u32 id, u32* count, u32* first) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(count && first);
    // Equal ids lie side by side in the sorted list, so counting on from the first is enough. With
    // ids 4, 7, 7, 9 the id 7 gives first 1 and count 2, while 8 gives count 0 and first 3, the
    // place where it would stand.
    const u32 i = LowerBound(inst, id);
    u32 n = 0;
    while (i + n < Sequences(inst).size() && Sequences(inst)[i + n].id == id) ++n;
    *first = i;
    *count = n;
}

void ModelQuerySequence(HModel model, u32 index, ModelSequenceInfo* out) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(out);
    *out = {};
    // This test must come first, because a bad index is turned into 0 below and needs a record
    // there.
    if (Sequences(inst).empty()) return;
    if (index >= Sequences(inst).size()) {
        char16_t name[PATH_MAX_CHARS];
        ShownName(inst, name);
        LogPrintA(2, "Attempt to query invalid sequence %d on model %S", int(index), name);
        index = 0;
    }
    const ModelSequence& s = Sequences(inst)[index];
    *out = {s.id, float(i64(s.end) - i64(s.start)) * SECONDS_PER_TICK, s.extra};
}

void ModelGetSequenceIds(HModel model, Array<u32>* ids) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(ids);
    // Ids are added behind what the array already holds. They come in record order and include
    // duplicates, so in an array that was empty the position equals the sequence index.
    for (const ModelSequence& s : Sequences(inst)) ids->Push(s.id);
}

const ModelSeqVariable* ModelGetSequenceVariables(HModel model, u32 index, u32* count) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(count);
    *count = 0;
    if (index >= Sequences(inst).size()) return nullptr;
    *count = Sequences(inst)[index].variableCount;
    return Sequences(inst)[index].variables;
}

// ---- Deformers
namespace {

const CModelAnim* DeformerSource(const CModelInstance* inst, const ModelSequence* seq) {
    // Source 0 means the model's own animation; higher values count from 1 into the further
    // sources, so 1 is sources[0]. A number beyond the list gives null, which the caller treats as
    // having no deformers.
    if (seq->source == 0) return inst->anim;
    return seq->source - 1 < inst->anim->sources.size() ? inst->anim->sources[seq->source - 1] : nullptr;
}

// Not above 0 gives 0, 1 or more gives 1 (NaN gives 0).
float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

}  // namespace

void ModelSequenceAddDeformers(CModelInstance* inst, u32 record, u32 subIndex, float weight, u32 playFlags) {
    const ModelSequence* seq = ModelSequenceRecord(inst, i32(record));
    if (!seq) return;
    weight = Clamp01(weight);
    bool existing = false;
    // If this record already has entries they are refreshed rather than added twice. Their weight
    // stays as it was, and the new weight and sub-index are not used.
    for (ModelDeformer& d : inst->deformers) {
        if (d.sequence != i32(record)) continue;
        d.flags = playFlags;
        if (!(playFlags & MODEL_SEQ_FLAG_KEEP)) d.time = i32(seq->start);
        existing = true;
    }
    if (existing) {
        inst->flags |= MODEL_FLAG_CHANGED;
        return;
    }
    // The first record of (id, sub-index) or a larger sub-index of the same id.
    const CModelAnim* src = DeformerSource(inst, seq);
    const u8* found = nullptr;
    if (src)
        for (const u8* r : src->deformers.records) {
            const u32 id = LeRead32(r + 4), sub = LeRead32(r + 8);
            // The strict comparison keeps the earliest record among equal sub-indices. With
            // sub-indices 5, 2 and 0 and 1 asked for, 5 is taken first and then gives way to 2.
            if (id == seq->id && sub >= subIndex && (!found || sub < LeRead32(found + 8))) found = r;
        }
    if (!found) {
        char16_t name[PATH_MAX_CHARS];
        ShownName(inst, name);
        LogPrint(0, u"model %s has no deformers for sequence 0x%x:%d", name, seq->id, int(subIndex));
        return;
    }
    const u32 targets = LeRead32(found + MDL_DEFORMER_OFF_TARGETS);
    for (u32 k = 0; k < targets; ++k) {
        // Targets are 1-based; one beyond the bones never applies.
        const u32 target = LeRead32(found + MDL_DEFORMER_HEAD_BYTES + 4 * size_t{k});
        inst->deformers.push_back({playFlags, i32(seq->start), i32(record), target - 1, weight});
    }
    // Brings the entries of one bone together. Being stable, the sort leaves them in the order
    // they were added.
    std::stable_sort(inst->deformers.begin(), inst->deformers.end(),
                     [](const ModelDeformer& a, const ModelDeformer& b) { return a.target < b.target; });
    inst->flags |= MODEL_FLAG_CHANGED;
}

void ModelAddDeformerSequence(HModel model, u32 id, float weight, u32 playFlags) {
    CModelInstance* inst = ModelFromHandle(model);
    if (Sequences(inst).empty()) return;
    u32 index = 0;
    // The fallback table is not consulted here, nor when removing or positioning: deformers of
    // another id would be the wrong ones.
    if (!FindExact(inst, id, &index)) {
        char16_t name[PATH_MAX_CHARS];
        ShownName(inst, name);
        LogPrint(0, u"model %s has no deformers for sequence 0x%x", name, id);
        return;
    }
    ModelSequenceAddDeformers(inst, index, 0, weight, playFlags);
}

void ModelRemoveDeformerSequence(HModel model, u32 id) {
    CModelInstance* inst = ModelFromHandle(model);
    u32 index = 0;
    if (Sequences(inst).empty() || !FindExact(inst, id, &index)) return;
    std::erase_if(inst->deformers, [index](const ModelDeformer& d) { return d.sequence == i32(index); });
    inst->flags |= MODEL_FLAG_CHANGED;
}

void ModelSetDeformerPosition(HModel model, u32 id, float fraction) {
    CModelInstance* inst = ModelFromHandle(model);
    u32 index = 0;
    if (Sequences(inst).empty() || !FindExact(inst, id, &index)) return;
    const ModelSequence& s = Sequences(inst)[index];
    // A fraction of 0.25 between 1000 and 51000 gives 1000 + 12500 = 13500. The clamp keeps the
    // time within the sequence, and NaN lands on its start.
    const i32 time = i32(i64(s.start) + i64(Clamp01(fraction) * float(i64(s.end) - i64(s.start))));
    for (ModelDeformer& d : inst->deformers)
        if (d.sequence == i32(index)) d.time = time;
    inst->flags |= MODEL_FLAG_CHANGED;
}

// Moves each entry on through the same stepping as a play state and drops those for which it
// reports 0. Survivors slide down in place, so the order by target holds.
void ModelAdvanceDeformers(CModelInstance* inst, i32 ticks) {
    std::vector<ModelDeformer>& list = inst->deformers;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        SequencePlayState s{list[i].flags, list[i].time, list[i].sequence};
        const u32 moved = ModelAdvancePlayState(inst, &s, ticks);
        list[i].time = s.start;
        if (!moved) continue;
        inst->flags |= MODEL_FLAG_CHANGED;
        // kept is at most i, so this overwrites no entry that is still to be visited.
        list[kept++] = list[i];
    }
    list.resize(kept);
}
