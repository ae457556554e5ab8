/*
 * Reads stored collision chains, turns them into path segments and portal point pairs, and
 * supplies the component handlers around them. CollBloat copies a chunk to the output and parses
 * that copy into the bloat context, while CollImportHandler gives a record an empty Collision
 * without parsing. A Collision owns its separately allocated objects, and each object names its
 * points as a run inside one shared array.
 */
#include "Engine/Map/CollApi.h"

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MsChunk.h"

namespace {

// Each object is pushed before its points are checked, so after a false return CollDestroy can
// still reach and free every allocation.
bool ReadObjects(Collision* c, LeReader* r, u32 objectCount, u32 totalPoints) {
    c->objects.Reserve(objectCount);
    for (u32 i = 0; i < objectCount; ++i) {
        const u32 k = r->U8();
        if (r->error)
            return false;
        // The point count before this object's own points go in becomes first, so objects of 3 and
        // 2 points get 0 and 3.
        auto* object = new CollObject{i, k, c->points.Count(), 1};
        c->objects.Push(object);
        // With a total of 5, two objects of 3 points each reach 6 at the second one and the import
        // fails.
        if (c->points.Count() + k > totalPoints)
            return false;
        const u8* bytes = r->Take(size_t(k) * COLL_POINT_BYTES);
        if (!bytes)
            return false;
        for (u32 j = 0; j < k; ++j) {
            const u8* p = bytes + size_t(j) * COLL_POINT_BYTES;
            c->points.Push({float(i32(LeRead32(p))), float(i32(LeRead32(p + 4))), p[8]});
        }
    }
    return true;
}

void PushPair(Array<float>* out, const CollPoint& p) {
    out->Push(p.x);
    out->Push(p.y);
}

}  // namespace

Collision* CollCreate() {
    return new Collision;
}

Collision* CollImport(u32 size, const void* data, u32 parseFlag) {
    Collision* c = CollCreate();
    if (!parseFlag)
        return c;
    if (!data || size < COLL_HEAD_BYTES) {
        CollDestroy(c);
        return nullptr;
    }
    LeReader r(data, size);
    const u32 magic = r.U32();
    const u32 version = r.U8();
    const u32 objectCount = r.U16();
    const u32 totalPoints = r.U16();
    // Points are stored as they are read; the header's total only caps them.
    if (magic != COLL_MAGIC || version != COLL_VERSION || !ReadObjects(c, &r, objectCount, totalPoints)) {
        CollDestroy(c);
        return nullptr;
    }
    return c;
}

void CollDestroy(Collision* collision) {
    if (!collision)
        return;
    for (CollObject* object : collision->objects) delete object;
    delete collision;
}

void CollToPathSegments(const Collision* collision, Array<PathSegment>* segments, Array<float>* portalPoints) {
    ASSERT(segments && portalPoints);
    if (!collision)
        return;
    // Both live across objects: a portal on an object's last point closes on the next object's first.
    u32 portal = COLL_PORTAL_FIRST;
    bool pending = false;
    for (const CollObject* object : collision->objects) {
        // An empty object adds no segment, so the chain-end flag below would land on an earlier
        // object's segment or find no segment at all.
        if (!object->pointCount)
            continue;
        for (u32 j = 0; j < object->pointCount; ++j) {
            const CollPoint& p = collision->points[object->first + j];
            PathSegment s{p.x, p.y, 0.0f, 0, 0, 0, 0};
            // Closing comes before opening: portal points P0 and P1 followed by a plain P2 give
            // the pairs P0, P1, P1, P2. In the other order a portal would close on its own point.
            if (pending) {
                PushPair(portalPoints, p);
                pending = false;
            }
            if (p.flags & (COLL_POINT_PORTAL_A | COLL_POINT_PORTAL_B)) {
                if (p.flags & COLL_POINT_PORTAL_A)
                    s.flags |= COLL_SEGMENT_PORTAL_A;
                if (p.flags & COLL_POINT_PORTAL_B)
                    s.flags |= COLL_SEGMENT_PORTAL_B;
                s.portal = u16(portal++);
                PushPair(portalPoints, p);
                pending = true;
            }
            segments->Push(s);
        }
        segments->Last().flags |= PATH_SEGMENT_CHAIN_END;
    }
}

u32 ByteArrayAppend(u32 count, const void* bytes, Array<u8>* out) {
    ASSERT(out);
    ASSERT(bytes || !count);
    if (count)
        out->Append(static_cast<const u8*>(bytes), count);
    return 1;
}

void CollCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->collision);
    record->collision = CollCreate();
}

u32 CollImportHandler(u32 chunkCode, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*,
                      MsProgress*, MapRecord* record) {
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record && !record->collision);
    // The loaded game never walks collision chains: the chunk is left unread.
    record->collision = CollImport(size, data, 0);
    return record->collision ? 1 : 0;
}

void CollDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    CollDestroy(static_cast<Collision*>(record->collision));
    record->collision = nullptr;
}

u32 CollBloat(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t*, MapBloatContext* context,
              MsProgress*, Array<u8>* out) {
    ASSERT(context && out);
    if (targetCode != MAP_CODE_BLOATED)
        return 1;
    ASSERT_MSG(kind == MAP_KIND_CLIENT || kind == 3, "Cannot bloat server collision data");
    if (!data)
        return 1;
    // Taken before the append, so the parse starts at this chunk and not at bytes already in out.
    // It is an offset because growing the array may move its data.
    const u32 at = out->Count();
    ByteArrayAppend(size, data, out);
    CollDestroy(static_cast<Collision*>(context->collision));
    // A malformed chunk leaves null here and the result is still 1; CollToPathSegments accepts
    // null.
    context->collision = CollImport(size, out->Data() + at, 1);
    return 1;
}
