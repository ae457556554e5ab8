// The model draw: gathers the visible parts of the models into the 17 sort buckets, sorts each by
// its bucket's rule and writes draw batches, starting a new batch when a part's lights no longer fit
// in the back-end's light slots.
#include <limits>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr u32 GROWTH = 64;
constexpr u32 DRAW_MASK = 0xFFFFFFFF;  // every model category is drawn

// Sort kinds by bucket: 1 group depth, 2 back to front, 3 state order.
constexpr u8 BUCKET_KIND[GR_SORT_BUCKETS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

// Process-wide scratch state, kept between calls.
struct DrawScratch {
    Array<GrModelPart*> buckets[GR_SORT_BUCKETS];
    // Indexed by stage program id and grown to the highest id met, never shrunk.
    // GrDeviceDrawModels resets the values unless bit 0 of its flags is set, so depths can outlive
    // the call that found them.
    Array<float> programDepth{GROWTH};
    Array<float> textureSetDepth{GROWTH};
    bool made = false;

    void Make() {
        if (made) return;
        for (auto& b : buckets) b.SetStep(GROWTH);
        made = true;
    }
};

// One instance serves both public functions, so GrDrawSortBucket sorts by whatever group depths
// the last draw left. A second draw must not start while one is running, since it would clear the
// buckets under it.
DrawScratch& Scratch() {
    static DrawScratch s;
    s.Make();
    return s;
}

// The difference is taken modulo 2^32 and read as signed, so the order holds across a wrap of the
// id counter: 1 against 0xFFFFFFFF gives 2, and id 1 counts as the later one.
i32 Diff(u32 a, u32 b) {
    return i32(a - b);
}

// An id past the end of the table reads as depth 0, so no caller has to grow the table before
// sorting.
float GroupDepth(const Array<float>& table, u32 id) {
    return id < table.Count() ? table[id] : 0.0f;
}

// Sort entries: the item and its append index, the last key of every comparison, so that items
// equal on every other key keep the order they were gathered in.
struct Entry {
    GrModelPart* part;
    u32 order;
};

struct Sorter {
    u32 kind;
    const Array<float>* programDepth;
    const Array<float>* textureSetDepth;

    // Whether a sorts after b.
    bool After(const Entry& ea, const Entry& eb) const {
        const GrModelPart* a = ea.part;
        const GrModelPart* b = eb.part;
        // Kind 1 keeps parts of one stage program together, then those of one texture set, with
        // the nearest group first. If program 5 has depth 2.0 and program 9 has 7.0, all parts of
        // 5 precede those of 9, whatever their own depths.
        if (kind == 1) {
            if (a->stageProgramId != b->stageProgramId) {
                const float da = GroupDepth(*programDepth, a->stageProgramId);
                const float db = GroupDepth(*programDepth, b->stageProgramId);
                // Two programs at the same depth still need an order between them; otherwise their
                // parts would mix and the state would change more often.
                if (da == db) return Diff(a->stageProgramId, b->stageProgramId) > 0;
                return da > db;
            }
            if (a->textureSetId != b->textureSetId) {
                const float da = GroupDepth(*textureSetDepth, a->textureSetId);
                const float db = GroupDepth(*textureSetDepth, b->textureSetId);
                if (da == db) return Diff(a->textureSetId, b->textureSetId) > 0;
                return da > db;
            }
            if (a->viewSnapshotId != b->viewSnapshotId) return Diff(a->viewSnapshotId, b->viewSnapshotId) > 0;
            return ea.order > eb.order;
        }
        // The larger depth goes first: with a at 3 and b at 8, a sorts after b. Equal depths, and
        // kind 3 as a whole, fall through to the state ids below.
        if (kind == 2 && a->depth != b->depth) return a->depth < b->depth;
        if (a->stageProgramId != b->stageProgramId) return Diff(a->stageProgramId, b->stageProgramId) > 0;
        if (a->textureSetId != b->textureSetId) return Diff(a->textureSetId, b->textureSetId) > 0;
        if (a->viewSnapshotId != b->viewSnapshotId) return Diff(a->viewSnapshotId, b->viewSnapshotId) > 0;
        // No two entries share an order, so no comparison ends in a tie and the result does not
        // depend on how the quicksort, which is not stable, swaps them.
        return ea.order > eb.order;
    }
};

// In-place quicksort, the middle element as pivot swapped to the front of the range.
void QuickSort(Entry* e, i32 lo, i32 hi, const Sorter& s) {
    while (lo < hi) {
        // The middle element splits input that is already sorted evenly, where the first element
        // would give the worst case.
        const i32 mid = lo + (hi - lo) / 2;
        std::swap(e[lo], e[mid]);
        // Entries from lo + 1 up to last belong before the pivot, which waits at lo during the
        // pass. The swap after the loop puts it at last, its final place, so neither side includes
        // it again.
        i32 last = lo;
        for (i32 i = lo + 1; i <= hi; ++i)
            if (s.After(e[lo], e[i])) std::swap(e[++last], e[i]);
        std::swap(e[lo], e[last]);
        // Recurse into the smaller side to bound the stack.
        if (last - lo < hi - last) {
            QuickSort(e, lo, last - 1, s);
            lo = last + 1;
        } else {
            QuickSort(e, last + 1, hi, s);
            hi = last - 1;
        }
    }
}

Array<Entry>& SortSpace() {
    static Array<Entry> space{GROWTH};
    return space;
}

void SortBucket(Array<GrModelPart*>& bucket, const Sorter& s) {
    Array<Entry>& space = SortSpace();
    space.SetCount(bucket.Count());
    for (u32 i = 0; i < bucket.Count(); ++i) space[i] = {bucket[i], i};
    // The upper end is inclusive and signed: an empty bucket gives -1, and the sort returns at
    // once.
    QuickSort(space.Data(), 0, i32(space.Count()) - 1, s);
    for (u32 i = 0; i < bucket.Count(); ++i) bucket[i] = space[i].part;
}

// Makes id a valid index, filling with zeros: id 70 on a table of 64 entries pushes 7 and leaves
// 71. GR_ID_NONE stands for no group and gets no entry.
void GrowTable(Array<float>& table, u32 id) {
    if (id == GR_ID_NONE) return;
    while (table.Count() <= id) table.Push(0.0f);
}

// A part takes lights when its stage program is flagged as lit or the device is in debug mode. A
// dynaset must also carry normals in its vertex format; a geoset is not asked.
bool Lit(const CGrDevice* device, const GrModelPart* part) {
    if (!device->debug && !(part->stageProgramFlags & GR_STAGE_LIT)) return false;
    return part->dynasetId == GR_ID_NONE || (DdiDynGetFormat(part->dynasetId) & GR_DYNASET_NORMALS);
}

// Where a record lies: buffer and offset, since later writes may move the buffer.
struct RecordPlace {
    u32 buffer;
    u32 offset;
};

// Finds the buffer whose bytes contain the record. It must run before the next write to the
// device; a record found nowhere gives GR_DEVICE_BUFFER_COUNT, which the caller asserts against.
RecordPlace PlaceOf(CGrDevice* device, const u8* record) {
    for (u32 b = 0; b < GR_DEVICE_BUFFER_COUNT; ++b) {
        const Array<u8>& buf = device->buffers[b];
        if (buf.Count() && record >= buf.Data() && record < buf.Data() + buf.Count())
            return {b, u32(record - buf.Data())};
    }
    return {GR_DEVICE_BUFFER_COUNT, 0};
}

}  // namespace

void GrDrawSortBucket(GrSortBucket* bucket, u32 kind) {
    DrawScratch& s = Scratch();
    ASSERT(kind >= 1 && kind <= 3);
    if (bucket->Count() > 1) SortBucket(*bucket, {kind, &s.programDepth, &s.textureSetDepth});
}

void GrDeviceDrawModels(HGrDevice handle, u32 count, const HGrModel* models, u32 flags) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    if (!device) return;
    const u32 deviceId = device->Id();
    GrDeviceBeginFrame(device);
    GrPerfAdd(8, count);
    GrPerfAdd(0, 1);

    DrawScratch& s = Scratch();
    // The buckets are static and still hold the parts of the previous call.
    for (auto& b : s.buckets) b.Clear();
    for (u32 i = 0; i < count; ++i) {
        HandleObject* model = GrIdObjectFromHandle(GR_ID_MODEL, models[i]);
        GrModelQueueForDraw(deviceId, device->stats, DRAW_MASK, flags, s.buckets, model);
    }

    // Group depths: the nearest depth of each stage program and texture set.
    for (auto& b : s.buckets)
        for (GrModelPart* p : b) {
            // Both tables must cover each id before the minimum search below, which indexes them
            // without a range test.
            GrowTable(s.programDepth, p->stageProgramId);
            GrowTable(s.textureSetDepth, p->textureSetId);
        }
    // With bit 0 set the depths of an earlier call stay in force, and entries just added keep 0.
    if (!(flags & 1)) {
        constexpr float INF = std::numeric_limits<float>::infinity();
        for (float& d : s.programDepth) d = INF;
        for (float& d : s.textureSetDepth) d = INF;
        // Runs from the last bucket down to 1. The minimum spans these buckets together, so a
        // program's depth in one bucket may come from a part in another.
        for (u32 b = GR_SORT_BUCKETS; b-- > 1;)
            for (GrModelPart* p : s.buckets[b]) {
                if (p->stageProgramId != GR_ID_NONE && p->depth < s.programDepth[p->stageProgramId])
                    s.programDepth[p->stageProgramId] = p->depth;
                if (p->textureSetId != GR_ID_NONE && p->depth < s.textureSetDepth[p->textureSetId])
                    s.textureSetDepth[p->textureSetId] = p->depth;
            }
    }

    // Bucket 0 has no sort kind and the walk below starts at 1, so a part queued there would never
    // be drawn.
    ASSERT(s.buckets[0].IsEmpty());
    for (u32 b = 1; b < GR_SORT_BUCKETS; ++b) {
        if (s.buckets[b].Count() < 2) continue;
        const u32 kind = BUCKET_KIND[b];
        ASSERT(kind >= 1 && kind <= 3);
        SortBucket(s.buckets[b], {kind, &s.programDepth, &s.textureSetDepth});
    }

    // Walk the non-empty buckets in order as one chain of items.
    u32 bucket = 1, index = 0;
    // Moves the position past used-up and empty buckets, so it names an item or the end
    // (GR_SORT_BUCKETS, 0). If bucket 1 holds two items and the next filled one is 4, (1, 2)
    // becomes (4, 0). It must follow each step of index, because the write loop finds the batch
    // end by comparing positions for equality.
    auto settle = [&] {
        while (bucket < GR_SORT_BUCKETS && index >= s.buckets[bucket].Count()) {
            ++bucket;
            index = 0;
        }
    };
    settle();
    const bool acceptPoint = (DRAW_MASK & GR_DRAW_MASK_POINT_LIGHTS) != 0;
    // Each batch takes two passes over the same items: the first picks lights and finds the end,
    // the second goes back to the start and writes the records.
    while (bucket < GR_SORT_BUCKETS) {
        // The batch's items: as many as the light slots allow, at least one.
        const u32 startBucket = bucket, startIndex = index;
        u32 batchMask = 0, items = 0;
        while (bucket < GR_SORT_BUCKETS) {
            GrModelPart* p = s.buckets[bucket][index];
            if (Lit(device, p)) {
                u32 mask = 0;
                const bool ok = GrLightSelectForModel(deviceId, p->lightZone, p->extraLightZone, p->bounds,
                                                      acceptPoint, &mask, &batchMask);
                p->lightMask = mask;
                // The part that does not fit is left for the next batch, where its lights are
                // selected again from an empty batch mask. The first part is accepted even when
                // selection fails; otherwise the walk would never advance.
                if (!ok && items > 0) break;
            } else {
                p->lightMask = 0;
            }
            ++items;
            ++index;
            settle();
        }
        const u32 endBucket = bucket, endIndex = index;

        u8* head = GrDeviceWrite(device, 2, GR_CMD_SIZE_DRAW_BATCH, GR_CMD_DRAW_BATCH);
        GrCmdSetU32(head, GR_BATCH_OFS_AMBIENT, 0);
        // A provisional size, replaced once the batch's records have been written and their total
        // is known.
        GrCmdSetU32(head, GR_BATCH_OFS_SIZE, GR_CMD_SIZE_DRAW_BATCH);
        const RecordPlace place = PlaceOf(device, head);
        u32 size = GR_CMD_SIZE_DRAW_BATCH;
        // State is tracked per batch, so a batch repeats the program and texture set records it
        // needs even if the previous one ended with the same ids. No drawn bucket is 0, so the
        // first part always gets sequence 1.
        u32 lastProgram = GR_ID_NONE, lastTextureSet = GR_ID_NONE, sequence = 0, lastBucket = 0;
        bucket = startBucket;
        index = startIndex;
        while (bucket != endBucket || index != endIndex) {
            const GrModelPart* p = s.buckets[bucket][index];
            if (p->stageProgramId != lastProgram) {
                u8* r = GrDeviceWrite(device, 2, GR_CMD_SIZE_STAGE_PROGRAM, GR_CMD_STAGE_PROGRAM);
                GrCmdSetU32(r, GR_STAGE_OFS_ID, p->stageProgramId);
                GrCmdSetU32(r, GR_STAGE_OFS_FLAGS, p->stageProgramFlags);
                lastProgram = p->stageProgramId;
                size += GR_CMD_SIZE_STAGE_PROGRAM;
            }
            if (p->textureSetId != lastTextureSet) {
                u8* r = GrDeviceWrite(device, 2, GR_CMD_SIZE_TEXTURE_SET, GR_CMD_TEXTURE_SET);
                GrCmdSetU32(r, GR_TEXSET_OFS_ID, p->textureSetId);
                GrCmdSetF32(r, GR_TEXSET_OFS_DEPTH, GroupDepth(s.textureSetDepth, p->textureSetId));
                lastTextureSet = p->textureSetId;
                size += GR_CMD_SIZE_TEXTURE_SET;
            }
            // Parts sorted back to front each get their own number, while parts of another bucket
            // share one. Two parts in bucket 1 followed by two in bucket 4 are numbered 1, 1, 2,
            // 3.
            if (bucket != lastBucket || BUCKET_KIND[bucket] == 2) ++sequence;
            lastBucket = bucket;
            const bool dynaset = p->dynasetId != GR_ID_NONE;
            u8* r = GrDeviceWrite(device, 2, GR_CMD_SIZE_DRAW_PART, dynaset ? GR_CMD_DRAW_DYNASET : GR_CMD_DRAW_GEOSET);
            GrCmdSetU32(r, GR_DRAW_OFS_MODEL, p->modelId);
            GrCmdSetU32(r, GR_DRAW_OFS_PART, p->partIndex);
            GrCmdSetU32(r, GR_DRAW_OFS_GEOMETRY, dynaset ? p->dynasetId : p->geosetId);
            GrCmdSetU32(r, GR_DRAW_OFS_VERTEX_DATA, p->vertexDataId);
            GrCmdSetU32(r, GR_DRAW_OFS_VIEW, p->viewSnapshotId);
            GrCmdSetU32(r, GR_DRAW_OFS_MATERIAL_FLAGS, p->materialFlags);
            // Halves the four bytes at once; the mask removes the bit each byte receives from its
            // neighbour. 0xFF804020 becomes 0x7F402010.
            const u32 color = (p->materialFlags & GR_MATERIAL_HALF_COLOR) ? (p->color >> 1) & 0x7F7F7F7F : p->color;
            GrCmdSetU32(r, GR_DRAW_OFS_COLOR, color);
            GrCmdSetU32(r, GR_DRAW_OFS_SEQUENCE, sequence);
            GrCmdSetU32(r, GR_DRAW_OFS_LIGHT_MASK, p->lightMask);
            GrCmdSetPtr(r, GR_DRAW_OFS_CONSTANTS_PTR, p->constants);
            GrCmdSetU32(r, GR_DRAW_OFS_CONSTANT_COUNT, p->constantCount);
            size += GR_CMD_SIZE_DRAW_PART;
            ++index;
            settle();
        }
        ASSERT(place.buffer < GR_DEVICE_BUFFER_COUNT);
        // The address is worked out anew from buffer and offset, because head may be stale after
        // the writes in between.
        GrCmdSetU32(device->buffers[place.buffer].Data() + place.offset, GR_BATCH_OFS_SIZE, size);
    }
}
