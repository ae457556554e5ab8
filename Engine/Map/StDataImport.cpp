// The Sight chunk's import, the component's life and the rows of the component table.
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/StApi.h"

namespace {

// Turns the chunk's bytes into a component that line-of-sight queries can walk without checking
// again. StImport checks the header, then ReadData copies three blocks in a fixed order, validates
// them against each other and builds the id table and per-object arrays. The handlers below wrap
// this for a map record, whose sight pointer must be null before a create or import. A failure at
// any step destroys the partial component and yields null.
bool ReadBlock(const u8** cursor, const u8* end, u32 id, Array<u8>* block) {
    u32 size = 0;
    if (!MsChunkRead(MAP_CODE_BLOATED, cursor, end, id, &size)) return false;
    block->Append(*cursor, size);
    *cursor += size;
    return true;
}

bool ReadObjects(const u8** cursor, const u8* end, Array<SightObject>* objects) {
    u32 size = 0;
    // A size that is not a whole number of records is refused, so the division below loses
    // nothing.
    if (!MsChunkRead(MAP_CODE_BLOATED, cursor, end, ST_OBJECT_BLOCK_ID, &size) || size % ST_OBJECT_BYTES)
        return false;
    const u32 count = size / ST_OBJECT_BYTES;
    objects->Reserve(count);
    for (u32 i = 0; i < count; ++i) {
        const u8* p = *cursor + size_t(i) * ST_OBJECT_BYTES;
        SightObject& o = objects->Add();
        o.volumeList = LeRead32(p);
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) o.rows[r][c] = LeReadF32(p + 4 + 16 * r + 4 * c);
        o.id = LeRead32(p + 52);
    }
    *cursor += size;
    return true;
}

// Every node reachable from the root lies in the block with its indexes, every index names an
// object, and every child sits after its parent and has no other parent: walks then end, and
// each node is visited once per walk at most.
bool NodesValid(const Array<u8>& nodes, u32 objectCount) {
    const u64 size = nodes.Count();
    // An empty tree is valid, and StQueryLine answers 0 for it. Returning here also keeps
    // reached[0] below in range.
    if (size == 0) return true;
    std::vector<bool> reached(size, false);
    std::vector<u32> pending{0};
    reached[0] = true;
    while (!pending.empty()) {
        const u32 at = pending.back();
        pending.pop_back();
        if (u64{at} + ST_NODE_HEAD_BYTES > size) return false;
        const u8* p = nodes.Data() + at;
        const u32 n = LeRead32(p + 12);
        // The sum is done in 64 bits: n = 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
        if (u64{at} + ST_NODE_HEAD_BYTES + u64{n} * 4 > size) return false;
        for (u32 i = 0; i < n; ++i)
            if (LeRead32(p + ST_NODE_HEAD_BYTES + 4 * i) >= objectCount) return false;
        for (u32 side = 0; side < 2; ++side) {
            const u32 child = LeRead32(p + 4 * side);
            // Offset 0 is the root, which can be nobody's child, so 0 serves as "no child".
            if (!child) continue;
            // The size test must come before reached[child], which it keeps in range.
            if (child <= at || child >= size || reached[child]) return false;
            reached[child] = true;
            pending.push_back(child);
        }
    }
    return true;
}

// Each list and volume is checked once however many objects share it.
bool VolumesValid(const Array<u8>& volumes, const Array<SightObject>& objects) {
    const u64 size = volumes.Count();
    std::vector<bool> listDone(size, false), volumeDone(size, false);
    for (const SightObject& o : objects) {
        const u64 list = o.volumeList;
        // Passing this also proves list < size, so listDone can be indexed. With an empty volume
        // block, the first object fails here.
        if (list + 4 > size) return false;
        if (listDone[list]) continue;
        const u32 count = LeRead32(volumes.Data() + list);
        if (list + 4 + u64{count} * 4 > size) return false;
        for (u32 i = 0; i < count; ++i) {
            const u64 v = LeRead32(volumes.Data() + list + 4 + 4 * u64{i});
            if (v + ST_VOLUME_HEAD_BYTES > size) return false;
            if (volumeDone[v]) continue;
            const u32 planes = LeRead32(volumes.Data() + v + 4);
            if (v + ST_VOLUME_HEAD_BYTES + u64{planes} * ST_PLANE_BYTES > size) return false;
            volumeDone[v] = true;
        }
        listDone[list] = true;
    }
    return true;
}

// Validation waits until all three blocks are read, because nodes hold object indexes and objects
// hold offsets into the volume block.
bool ReadData(SightComponent* c, const u8** cursor, const u8* end) {
    SightData* d = c->data;
    if (!ReadBlock(cursor, end, ST_NODE_BLOCK_ID, &d->nodes) || !ReadObjects(cursor, end, &d->objects) ||
        !ReadBlock(cursor, end, ST_VOLUME_BLOCK_ID, &d->volumes))
        return false;
    if (!NodesValid(d->nodes, d->objects.Count()) || !VolumesValid(d->volumes, d->objects)) return false;
    for (u32 i = 0; i < d->objects.Count(); ++i) {
        if (d->objects[i].id == ST_NO_ID) continue;
        SightIdNode* node = new SightIdNode{d->objects[i].id, i, {}};
        // idNodes owns the node; the hash only links through the member embedded in it.
        d->idNodes.Push(node);
        HashAdd(&d->ids, node, HashWord(node->id));
    }
    // Both arrays need one entry per object, since TestObjects indexes them by object number
    // without a bounds check.
    c->stamps.SetCount(d->objects.Count(), true);
    c->states.SetCount(d->objects.Count(), true);
    return true;
}

}  // namespace

SightData::SightData() {
    HashConstruct(&ids);
    HashInitialize(&ids, HASH_NODE_OFFSET(SightIdNode, node), ST_ID_BUCKETS);
    HashSetLimit(&ids, ST_ID_LIMIT);
}

// The table goes first, while the nodes that carry its links still exist; only then are they
// deleted.
SightData::~SightData() {
    ASSERT(references == 0);
    HashDestroy(&ids);
    for (SightIdNode* node : idNodes) delete node;
}

// Both rectangles are ignored. The result has data with no nodes, so queries on it find nothing.
SightComponent* StCreate(const float*, const float*) {
    SightComponent* c = new SightComponent;
    c->data = new SightData;
    return c;
}

SightComponent* StImport(const float* rect4, const float* rect4b, u32 size, const void* data) {
    ASSERT(size == 0 || data);
    SightComponent* c = StCreate(rect4, rect4b);
    const u8* cursor = static_cast<const u8*>(data);
    const u8* end = cursor + size;
    // The size test comes first so that a short or empty chunk is rejected before its header words
    // are read.
    bool ok = size >= ST_HEAD_BYTES && LeRead32(cursor) == ST_MAGIC && LeRead32(cursor + 4) == ST_VERSION;
    if (ok) {
        cursor += ST_HEAD_BYTES;
        // The end chunk must follow the three blocks, otherwise the import fails even though the
        // data was valid.
        ok = ReadData(c, &cursor, end) && MsChunkRead(MAP_CODE_BLOATED, &cursor, end, ST_END_ID, nullptr);
    }
    if (!ok) {
        StDestroy(c);
        return nullptr;
    }
    return c;
}

void StDestroy(SightComponent* sight) {
    if (!sight) return;
    delete sight->data;
    delete sight;
}

// Sets the state that TestObjects compares with a volume's state bits: a volume flagged
// ST_VOLUME_STATE_1 blocks only while the state is 1, and one with neither bit ignores it. An id
// not in the table is silently skipped.
void StSetObjectState(SightComponent* sight, u32 id, u32 state) {
    ASSERT(sight);
    if (!sight->data) return;
    const SightIdNode* node = static_cast<const SightIdNode*>(HashFindU32(&sight->data->ids, id));
    if (node && node->object < sight->states.Count()) sight->states[node->object] = state;
}

void StCreateDefaultHandler(const float* extent2, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->sight);
    const float rect[4] = {0.0f, 0.0f, extent2 ? extent2[0] : 0.0f, extent2 ? extent2[1] : 0.0f};
    record->sight = StCreate(rect, rect);
}

u32 StImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*, MsProgress*,
                    MapRecord* record) {
    ASSERT(record && !record->sight);
    // A lone Dependencies chunk carries no data: the map keeps an empty component.
    if (!data) {
        record->sight = StCreate(nullptr, nullptr);
        return 1;
    }
    float rect[4];
    MapParamsRect(record->params, rect);
    record->sight = StImport(rect, rect, size, data);
    // On failure the record's sight stays null and 0 is returned.
    return record->sight ? 1 : 0;
}

u32 StBloatHandler(u32 targetCode, u32, u32 size, const void* data, const char16_t*, MapBloatContext* context,
                   MsProgress*, Array<u8>* out) {
    ASSERT(context && out);
    // Another target form or absent data counts as success, with nothing appended to the output.
    if (targetCode != MAP_CODE_BLOATED || !data) return 1;
    return StBloat(context, size, data, static_cast<const Props*>(context->props), context->zones, out);
}

void StDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    StDestroy(static_cast<SightComponent*>(record->sight));
    // Clearing the pointer lets the record pass the null assertions of a later create or import,
    // and makes a repeated destroy do nothing.
    record->sight = nullptr;
}
