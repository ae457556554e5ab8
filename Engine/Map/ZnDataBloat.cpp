// The Zones chunk's conversion: the stored form in, the expanded form out, every zone's coverage
// computed on the way.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/ZnApi.h"

namespace {

constexpr u32 MODE = MAP_CODE_BLOATED;
// A stored water level is 16 bits wide and the step is 50000 / 65536: 0 becomes -25000, 32768
// becomes 0 and 65535 about 24999.24.
constexpr float WATER_STEP = 0.762939453125f;  // 3125 / 4096
constexpr float WATER_BASE = -25000.0f;
constexpr u32 STORED_DEF_MIN = 4 + 2 + 8;  // id, an empty name, L and N
// Definition id, seed, water level and point count, 11 bytes in front of the points.
constexpr u32 STORED_ZONE_HEAD = 4 + 1 + 2 + 4;
constexpr u32 LAYER_BYTES = 25, SLOT_BYTES = 8, POINT_BYTES = 8;

struct Reader {
    const u8* at;
    const u8* end;
    u64 Left() const { return u64(end - at); }
};

void Put32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}

void PutF32(Array<u8>* out, float v) {
    u8 b[4];
    LeWriteF32(b, v);
    out->Append(b, 4);
}

// Byte id, a u32 that is skipped.
bool StoredHead(Reader* r, u8 id) {
    // On refusal the reader has not moved.
    if (r->Left() < 5 || r->at[0] != id) return false;
    r->at += 5;
    return true;
}

// Copies a sub-chunk unchanged, header included: start is taken before MsChunkRead moves the
// cursor to the payload, so the appended span covers both.
bool CopySubChunk(Reader* r, u32 id, Array<u8>* out) {
    const u8* start = r->at;
    u32 size = 0;
    if (!MsChunkRead(MODE, &r->at, r->end, id, &size)) return false;
    r->at += size;
    out->Append(start, u32(r->at - start));
    return true;
}

// Rewrites sub-chunk 1 without the stored names; ids, counts and the layer and slot bytes go
// through unchanged. A false return can leave a half-written sub-chunk in out.
bool Definitions(Reader* r, Array<u8>* out) {
    if (!StoredHead(r, 1) || r->Left() < 4) return false;
    const u32 count = LeRead32(r->at);
    r->at += 4;
    // Bounds the count by the smallest possible record before the loop starts: with 28 bytes left,
    // 2 definitions pass and 3 are refused.
    if (count > r->Left() / STORED_DEF_MIN) return false;
    u32 sizePos = 0;
    MsChunkWriteBegin(MODE, 1, 0, &sizePos, out);
    Put32(out, count);
    for (u32 d = 0; d < count; ++d) {
        if (r->Left() < 4) return false;
        const u32 id = LeRead32(r->at);
        r->at += 4;
        // The name must end inside the chunk.
        for (;;) {
            if (r->Left() < 2) return false;
            const u16 ch = LeRead16(r->at);
            r->at += 2;
            if (ch == 0) break;
        }
        if (r->Left() < 8) return false;
        const u32 layers = LeRead32(r->at), slots = LeRead32(r->at + 4);
        r->at += 8;
        // The sum is 64-bit because 25 * layers alone passes 32 bits at about 172 million layers.
        // Two layers and three slots take 50 + 24 = 74 bytes.
        const u64 bytes = u64(LAYER_BYTES) * layers + u64(SLOT_BYTES) * slots;
        if (bytes > r->Left()) return false;
        Put32(out, id);
        Put32(out, layers);
        Put32(out, slots);
        out->Append(r->at, u32(bytes));
        r->at += bytes;
    }
    MsChunkWriteEnd(MODE, sizePos, out);
    return true;
}

// A stored zone as read; `zone` is null for one the import will skip, which is written unchanged
// with an empty coverage rectangle.
struct Stored {
    u32 defId;
    u8 seed;
    float water;
    u32 firstPoint, count;
    IZones::Zone* zone;
    // Count of coverage bytes when the zone was read, written as the offset of a zone that was not
    // built.
    u32 emptyOffset;
};

// Decides which stored zones get a coverage computed. Both vertex limits are themselves valid
// counts, and one NaN or infinite coordinate rules the zone out.
bool Buildable(const Vec2* points, u32 n) {
    if (n < ZN_MIN_VERTICES || n > ZN_MAX_VERTICES) return false;
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
    return true;
}

// Works in two passes: the first reads every record and builds the zones, the second writes the
// records with the coverage offsets and rectangles the zones hold after ZnZoneSetTrim. The
// coverage bytes of all zones follow as sub-chunk 4.
bool Zones(Reader* r, ZnZoneSet* set, Array<u8>* out) {
    if (!StoredHead(r, 3) || r->Left() < 4) return false;
    const u32 count = LeRead32(r->at);
    r->at += 4;
    if (count > r->Left() / STORED_ZONE_HEAD) return false;
    Array<Stored> stored(64);
    stored.Reserve(count);
    Array<Vec2> points(1024);
    for (u32 z = 0; z < count; ++z) {
        if (r->Left() < STORED_ZONE_HEAD) return false;
        Stored s{};
        s.defId = LeRead32(r->at);
        s.seed = r->at[4];
        s.water = float(LeRead16(r->at + 5)) * WATER_STEP + WATER_BASE;
        s.count = LeRead32(r->at + 7);
        r->at += STORED_ZONE_HEAD;
        if (u64(s.count) * POINT_BYTES > r->Left()) return false;
        // An index and not a pointer, because later pushes can move the points.
        s.firstPoint = points.Count();
        for (u32 i = 0; i < s.count; ++i, r->at += POINT_BYTES)
            points.Push({LeReadF32(r->at), LeReadF32(r->at + 4)});
        // The set was initialised without a definition table, so the zone is created with
        // definition 0; the real id is kept in Stored and written from there.
        if (Buildable(points.Data() + s.firstPoint, s.count))
            s.zone = ZnZoneCreate(set, 0, s.count, points.Data() + s.firstPoint, s.seed, s.water,
                                  ZN_COVERAGE_COMPUTE, nullptr);
        else
            s.emptyOffset = ZnZoneSetGetCoverageBytes(set).Count();
        stored.Push(s);
    }
    ZnZoneSetTrim(set);

    u32 sizePos = 0;
    MsChunkWriteBegin(MODE, 3, 0, &sizePos, out);
    Put32(out, count);
    MsChunkWriteEnd(MODE, sizePos, out);  // covers the count alone
    // These records lie behind the sub-chunk's recorded size, so a reader has to walk them by
    // count. Each takes 33 bytes plus 8 per point.
    for (const Stored& s : stored) {
        Put32(out, s.defId);
        out->Push(s.seed);
        PutF32(out, s.water);
        Put32(out, s.count);
        for (u32 i = 0; i < s.count; ++i) {
            PutF32(out, points[s.firstPoint + i].x);
            PutF32(out, points[s.firstPoint + i].y);
        }
        const IZones::Zone* z = s.zone;
        Put32(out, z ? z->coverageOffset : s.emptyOffset);
        Put32(out, u32(z ? z->coverageX0 : 0));
        Put32(out, u32(z ? z->coverageY0 : 0));
        Put32(out, u32(z ? z->coverageX1 : 0));
        Put32(out, u32(z ? z->coverageY1 : 0));
    }
    const Array<u8>& coverage = ZnZoneSetGetCoverageBytes(set);
    MsChunkWriteBegin(MODE, 4, 0, &sizePos, out);
    out->Append(coverage.Data(), coverage.Count());
    MsChunkWriteEnd(MODE, sizePos, out);
    return true;
}

}  // namespace

// Returns false on malformed input, and out then keeps whatever was appended before the failure.
bool ZnBloat(const float* rect4, u32, u32 size, const void* data, Array<u8>* out) {
    ASSERT_MSG(size == 0 || data, "ZnApi");
    ASSERT_MSG(out, "ZnApi");
    ASSERT(rect4);
    // Only the zone set is needed: no definitions, no partition, no zone map.
    ZnZoneSet set;
    ZnZoneSetInit(&set, PartitionRect{rect4[0], rect4[1], rect4[2], rect4[3]}, false, nullptr);
    Reader r{static_cast<const u8*>(data), static_cast<const u8*>(data) + (data ? size : 0)};
    // The stored version is a single byte after the magic, while the expanded form writes it as a
    // full 32-bit word.
    bool ok = r.Left() >= 5 && LeRead32(r.at) == ZN_CHUNK_MAGIC && r.at[4] == ZN_CHUNK_VERSION;
    if (ok) {
        r.at += 5;
        Put32(out, ZN_CHUNK_MAGIC);
        Put32(out, ZN_CHUNK_VERSION);
        // The sub-chunks must come in this order, and the first failure stops the chain.
        ok = Definitions(&r, out) && CopySubChunk(&r, 2, out) && Zones(&r, &set, out) &&
             CopySubChunk(&r, 255, out);
    }
    ZnZoneSetDestroy(&set);
    return ok;
}
