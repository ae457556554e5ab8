// The walkable outlines of the props, placed in the world for the path builder while a map is
// converted. Outlines come from the models' collision streams, each read once per map.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Services/MsPathPack.h"

namespace {

constexpr u32 BIG_STEP = 65536;
// The distance is measured in model units, because Merge runs before AddOutline applies the
// placement's scale. At scale 2 a point dropped for lying 1.5 off its line moves the placed
// outline by up to 3 map units.
constexpr float MERGE_DISTANCE = 2.0f;
constexpr u32 U16_LIMIT = 0xFFFF;

struct OutlineEntry {
    u32 plane, flags, portal, target;
    float x, y, z;
};

// The first word packs four bytes, lowest first: 0x02010305 gives plane 5, flags 3, portal 1 and
// target 2. The other three words hold float bits, so they are copied with memcpy and not
// converted as integers.
OutlineEntry EntryOf(const ModelCollisionRecord& r) {
    OutlineEntry e;
    e.plane = r.words[0] & 0xFF;
    e.flags = (r.words[0] >> 8) & 0xFF;
    e.portal = (r.words[0] >> 16) & 0xFF;
    e.target = r.words[0] >> 24;
    std::memcpy(&e.x, &r.words[1], 4);
    std::memcpy(&e.y, &r.words[2], 4);
    std::memcpy(&e.z, &r.words[3], 4);
    return e;
}

// One model's slice of Cache::outline, which all models share. The slice is kept as a start index
// and not a pointer, since the array grows as more models are read. A count of 0 means the model
// gives no outline. The entry owns its name.
struct CollisionModel {
    char16_t* name;
    u32 count;
    u32 start;
    float radius;
    HashNode node;
};

struct Cache {
    Array<ModelCollisionRecord> outline{BIG_STEP};
    HashTable models;
    Array<ModelCollisionRecord> bounds{16};

    Cache() {
        HashConstruct(&models);
        HashInitialize(&models, HASH_NODE_OFFSET(CollisionModel, node), 64);
    }
    ~Cache() {
        // Each entry leaves the table before it is freed, because the hash node lives inside the
        // entry itself.
        while (auto* m = static_cast<CollisionModel*>(HashFirst(&models))) {
            HashRemove(&models, m);
            MemFree(m->name);
            delete m;
        }
        HashDestroy(&models);
    }
    // The destructor frees the entries, so a copied cache would free them twice.
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
};

// The state of one build. Model files number planes and portals from 1 within the model; planeBase
// and portalBase shift these to numbers unique in the map. Plane 0 is shared by the whole map and
// is never shifted. Its points collect in `ground`, those of other planes in `layered`, and
// planeTable maps a shifted plane to its prop.
struct Builder {
    u32 planeBase = 0;
    Array<u16> planeTable{BIG_STEP};
    Array<PathSegment> layered{BIG_STEP};
    Array<PathSegment> ground{BIG_STEP};
    u32 portalBase = 0;
    MsProgress* progress = nullptr;
    Cache cache;
    Array<OutlineEntry> work{16};
};

// The first record whose first word is 0 wins; without one the last record is used, and an empty
// list gives 0. The radius is unscaled, and AddPlacement multiplies it by the placement's scale.
float BoundRadius(const Array<ModelCollisionRecord>& bounds) {
    if (bounds.IsEmpty()) return 0.0f;
    const ModelCollisionRecord* chosen = &bounds.Last();
    for (const ModelCollisionRecord& b : bounds)
        if (b.words[0] == 0) {
            chosen = &b;
            break;
        }
    float r;
    std::memcpy(&r, &chosen->words[1], 4);
    return r;
}

CollisionModel* CacheFind(Cache* cache, const char16_t* name) {
    const u32 hash = StrHashI(name);
    if (auto* m = HashFind<CollisionModel>(
            &cache->models, hash, [name](const CollisionModel* e) { return StrCmpI(e->name, name) == 0; }))
        return m;
    auto* m = new CollisionModel{StrDup(name), 0, 0, 0.0f, {}};
    // The entry joins the table before its file is looked for, so a model that is absent or
    // unreadable is cached too, with count 0, and is not tried again for its next placement.
    HashAdd(&cache->models, m, hash);
    const PropsServices* s = PropsGetServices();
    u32 fileId = 0;
    if (!s->modelFileExists(name, &fileId)) {
        // A content fault: the map names a model the archive lacks, which then blocks nothing.
        LogPrint(2, u"Prop FileExists: %08x", fileId);
        return m;
    }
    // Taken just before the read, so the slice starts after whatever earlier reads left in the
    // shared array. The bounds, in contrast, are scratch for one model and must be cleared first.
    const u32 before = cache->outline.Count();
    cache->bounds.Clear();
    if (s->modelReadCollision(name, &cache->outline, &cache->bounds)) {
        m->start = before;
        m->count = cache->outline.Count() - before;
        m->radius = BoundRadius(cache->bounds);
    }
    return m;
}

// Thins nearly straight runs. Starting from a kept entry s, it drops the following entry e while e
// lies close to the line from s to the entry n after it. Entries that are seeds or chain ends, or
// that differ from s in flags, plane or portal, stay. The last entry stays too, as it has no n to
// be measured against.
void Merge(Array<OutlineEntry>* work, const ModelCollisionRecord* entries, u32 count) {
    u32 k = 0;
    while (k < count) {
        const OutlineEntry s = EntryOf(entries[k]);
        work->Push(s);
        ++k;
        if (s.flags & (PATH_SEGMENT_SEED | PATH_SEGMENT_CHAIN_END)) continue;
        while (k + 1 < count) {
            const OutlineEntry e = EntryOf(entries[k]);
            const OutlineEntry n = EntryOf(entries[k + 1]);
            if ((e.flags & PATH_SEGMENT_CHAIN_END) || e.flags != s.flags || e.plane != s.plane ||
                e.portal != s.portal)
                break;
            // (nx, ny) is perpendicular to the line from s to n, and scaling by its inverse length
            // turns the dot product into a distance. For s (0,0), e (10,1), n (20,0) the normal is
            // (0,-20) and the distance 20/20 = 1, so e is dropped. Height plays no part.
            const float nx = n.y - s.y;
            const float ny = s.x - n.x;
            float scale = nx * nx + ny * ny;
            MathFastRsqrt(&scale);
            const float distance = std::fabs((e.x - s.x) * nx + (e.y - s.y) * ny) * scale;
            // Written as a negation so that a NaN distance also ends the run and keeps e.
            if (!(distance < MERGE_DISTANCE)) break;
            ++k;
        }
    }
}

// Must hold before MathRound is called. A NaN fails the comparison and is refused as well.
bool Roundable(float v) {
    return std::fabs(v) <= MATH_ROUND_LIMIT;
}

// Places one model outline in the map and appends it to the builder. A false return may leave some
// points already appended, so the caller has to give up the whole build, as Run does.
bool AddOutline(Builder* b, u32 index, const ModelCollisionRecord* entries, u32 count, const float* position,
                float fx, float fy, float scale) {
    ASSERT(b->work.IsEmpty());
    Merge(&b->work, entries, count);
    // No accepted coordinate is infinite, so the first point can never pass for a repeat.
    float prev[3] = {INFINITY, INFINITY, INFINITY};
    u32 prevPlane = 255, prevEnded = 0, maxPlane = 0, maxPortal = 0;
    bool ok = true;
    for (const OutlineEntry& e : b->work) {
        // Turns the model's y axis onto the prop's forward direction: forward (0,1) leaves x and y
        // as they are, while forward (1,0) sends model point (0,5) to (5,0) before scale and
        // position. Height is only scaled and shifted, without tilt.
        const float tx = (e.x * fy + e.y * fx) * scale + position[0];
        const float ty = (e.y * fy - e.x * fx) * scale + position[1];
        const float z = e.z * scale + position[2];
        if (!Roundable(tx) || !Roundable(ty) || !std::isfinite(z)) {
            LogPrintA(2, "Props: outline point of prop %u lies outside any map", index);
            ok = false;
            break;
        }
        const float x = float(MathRound(tx));
        const float y = float(MathRound(ty));
        Array<PathSegment>* into = e.plane ? &b->layered : &b->ground;
        // Rounding can make neighbours coincide, and such repeats are dropped. After a chain end
        // the same point is kept, because it starts a new chain.
        if (x == prev[0] && y == prev[1] && z == prev[2] && e.plane == prevPlane && !prevEnded) {
            // The kept point takes over the end of the chain, or two chains would join.
            if ((e.flags & PATH_SEGMENT_CHAIN_END) && !into->IsEmpty()) {
                into->Last().flags |= PATH_SEGMENT_CHAIN_END;
                prevEnded = 1;
            }
            continue;
        }
        prev[0] = x;
        prev[1] = y;
        prev[2] = z;
        prevPlane = e.plane;
        prevEnded = e.flags & PATH_SEGMENT_CHAIN_END;
        PathSegment s{x, y, z, e.plane ? b->planeBase + e.plane : 0, e.flags, 0, 0};
        if (e.portal) {
            const u32 portal = b->portalBase + e.portal;
            const u32 target = e.target ? b->planeBase + e.target : 0;
            // Both numbers are checked before the casts below, which would otherwise wrap them
            // onto another portal or plane. A target of 0 stays 0, the shared plane.
            if (portal > U16_LIMIT || target > U16_LIMIT) {
                LogPrintA(2, "Props: more portals or planes than the path data can number (prop %u)", index);
                ok = false;
                break;
            }
            s.portal = u16(portal);
            s.target = u16(target);
            s.flags |= PATH_SEGMENT_PORTAL;
            if (e.portal > maxPortal) maxPortal = e.portal;
        }
        into->Push(s);
        if (e.plane > maxPlane) maxPlane = e.plane;
    }
    // The loop leaves by break on failure so that this line still runs; the next call asserts an
    // empty work list.
    b->work.Clear();
    if (!ok) return false;
    // The bases move only now, since every point of this prop must be shifted by the same amount.
    // They advance by the highest local number used and not by how many were used.
    b->portalBase += maxPortal;
    if (maxPlane) {
        // With planeBase 3 and maxPlane 2 the table gets 6 slots, slots 4 and 5 name this prop,
        // and planeBase becomes 5. The extra slot is slot 0, which belongs to no prop.
        b->planeTable.SetCount(b->planeBase + maxPlane + 1, true);
        for (u32 p = 1; p <= maxPlane; ++p) b->planeTable[b->planeBase + p] = u16(index);
        b->planeBase += maxPlane;
    }
    return true;
}

bool AddPlacement(Builder* b, u32 index, u8* placementBytes, const char16_t* name) {
    const PropPlacement p = PropPlacementRead(placementBytes);
    if (!PropPlacementIsSound(p)) {
        LogPrintA(2, "Props: placement %u has numbers no model can take", index);
        return false;
    }
    CollisionModel* m = CacheFind(&b->cache, name);
    const u8* points = placementBytes + PROPS_PLACEMENT_BYTES;
    // These points are already in map coordinates, so they skip the transform and join plane 0 as
    // one chain of their own.
    for (u32 k = 0; k < p.pointCount; ++k) {
        const float x = LeReadF32(points + k * PROPS_POINT_BYTES);
        const float y = LeReadF32(points + k * PROPS_POINT_BYTES + 4);
        b->ground.Push({x, y, 0.0f, 0, 0, 0, 0});
    }
    if (p.pointCount) b->ground.Last().flags = PATH_SEGMENT_CHAIN_END;
    // Model files are downloaded content: a radius that does not fit a float gives none.
    const float radius = p.scale * m->radius;
    // Byte 42 is the radius field of the placement record. The result goes straight into the
    // caller's buffer, even for props whose flags suppress the outline.
    LeWriteF32(placementBytes + 42, std::isfinite(radius) && radius >= 0.0f ? radius : 0.0f);
    if (m->count && !(p.flags & PROP_FLAG_NO_OUTLINE))
        return AddOutline(b, index, b->cache.outline.Data() + m->start, m->count, p.position, p.forward[0],
                          p.forward[1], p.scale);
    return true;
}

void Report(MsProgress* progress, float fraction) {
    if (!progress) return;
    const MsProgressRange& range = MsProgressTop(progress);
    // Maps the fraction into the innermost range: with a range of 0.2 to 0.6, a fraction of 0.5
    // gives 0.4.
    progress->value = range.start + (range.end - range.start) * fraction;
    MsProgressNotify(progress, 1);
}

// Walks the client-form placements, each a fixed record followed by its points. `at` never passes
// `bytes`, because a record and its points are checked to fit before it advances, so the unsigned
// subtractions cannot wrap.
bool Run(Builder* b, u32 count, u32 bytes, u8* first, const char16_t* names) {
    if (count && !names) return false;
    Array<u32> offsets(64);
    MsPathPackGetOffsets(names, &offsets);
    const float step = count ? 1.0f / float(count) : 0.0f;
    float fraction = 0.0f;
    u32 at = 0;
    for (u32 i = 0; i < count; ++i) {
        if (bytes - at < PROPS_PLACEMENT_BYTES) return false;
        u8* placement = first + at;
        // The point count is read straight from its byte, because the record's full length must be
        // known before AddPlacement reads the points.
        const u32 points = placement[47];
        if (u64(bytes - at) < PROPS_PLACEMENT_BYTES + u64(points) * PROPS_POINT_BYTES) return false;
        const char16_t* name = MsPathPackName(names, offsets, LeRead16(placement));
        if (!name) return false;
        if (!AddPlacement(b, i, placement, name)) return false;
        at += PROPS_PLACEMENT_BYTES + points * PROPS_POINT_BYTES;
        fraction += step;
        Report(b->progress, fraction);
    }
    return true;
}

}  // namespace

// Returns 1 on success. Segments and planes are appended only when everything succeeded, but
// portalPointPairs may hold some pairs after a failure, so callers must discard it then.
u32 PropsBuildCollision(u32 count, u32 bytes, u8* first, const char16_t* names, MsProgress* progress,
                        Array<PathSegment>* segments, Array<u16>* planeTable,
                        Array<float>* portalPointPairs) {
    ASSERT(segments && planeTable && portalPointPairs);
    ASSERT(first || !bytes);
    auto* b = new Builder;
    b->progress = progress;
    bool ok = Run(b, count, bytes, first, names);
    if (ok) {
        const Array<PathSegment>& ground = b->ground;
        for (u32 i = 0; i < ground.Count() && ok; ++i) {
            if (!(ground[i].flags & PATH_SEGMENT_PORTAL)) continue;
            if (i + 1 == ground.Count()) {
                LogPrintA(2, "Props: the last ground segment opens a portal to nothing");
                ok = false;
                break;
            }
            // A portal is the edge from a flagged segment to the next one, so each gives six
            // floats: x, y, z of both ends. The search runs over `ground` alone, before the
            // layered segments are appended behind it.
            for (const PathSegment* s : {&ground[i], &ground[i + 1]}) {
                portalPointPairs->Push(s->x);
                portalPointPairs->Push(s->y);
                portalPointPairs->Push(s->z);
            }
        }
    }
    if (ok) {
        segments->Append(b->ground.Data(), b->ground.Count());
        segments->Append(b->layered.Data(), b->layered.Count());
        planeTable->Append(b->planeTable.Data(), b->planeTable.Count());
    }
    delete b;
    return ok ? 1 : 0;
}
