/*
 * Holds the map's zones: polygons with a BSP, a coverage grid and an optional ground-cover
 * definition. ZnZoneCreate appends the polygon to the shared vertex array, builds the tree into
 * the shared node array and then either computes the coverage grid or takes an offset and
 * rectangle from the caller. Zones store indices into these arrays, so the arrays can grow.
 * ZnZoneSetInsert makes a zone findable through the partition, and ZnZoneCellCoverage answers from
 * the grid how far a zone covers a streaming cell.
 */
#include <cmath>
#include <cstddef>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/ZnApi.h"

namespace {

constexpr u32 PARTITION_FACTOR = 16;  // cells of 1536 units

// Rounds towards negative infinity for a positive b: -3 by 2 gives -((3 + 1) / 2) = -2. Plain
// division gives -1 and would put cells left of the origin in the wrong square.
i32 FloorDiv(i32 a, i32 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The partition refers to the zone, so the zone is taken out of it before the pool gets the memory
// back.
void FreeZone(ZnZoneSet* set, IZones::Zone* zone) {
    if (zone->def) ZnDefRelease(zone->def);
    if (set->withPartition && zone->node.tags) PartitionRemove(&set->partition, zone);
    PoolFree(&set->zonePool, zone);
}

}  // namespace

void ZnZoneSetInit(ZnZoneSet* set, const PartitionRect& mapRect, bool withPartition, ZnDefTable* defs) {
    ASSERT(set);
    set->mapRect = mapRect;
    set->defs = defs;
    // Stays 0 when the map rectangle does not fit the grid. ZnZoneSetInsert and FreeZone test it
    // and then leave the partition alone.
    set->withPartition = 0;
    PartitionConstruct(&set->partition);
    if (withPartition) {
        u32 columns = 0, rows = 0;
        if (PartitionCellsFor(mapRect, PARTITION_FACTOR, &columns, &rows)) {
            PartitionInitialize(&set->partition, mapRect, PARTITION_FACTOR);
            set->partition.nodeOffset = u32(offsetof(IZones::Zone, node));
            set->withPartition = 1;
        } else {
            LogPrintA(2, "Zones: the map rectangle does not fit the zone grid; no ground cover is placed");
        }
    }
    HashConstruct(&set->exportedCells);
}

// The result points into the shared array, which can move when another zone is created or the set
// is trimmed, so it must not be kept across such calls.
const Vec2* ZnZoneVertices(const ZnZoneSet* set, const IZones::Zone* zone) {
    ASSERT(set && zone);
    return set->vertices.Data() + zone->firstVertex;
}

// Definition id 0 makes a zone without ground cover. The new zone is not in the partition until
// ZnZoneSetInsert is called for it.
IZones::Zone* ZnZoneCreate(ZnZoneSet* set, u32 defId, u32 vertexCount, const Vec2* vertices, u32 seed,
                           float waterLevel, u32 coverageOffset, const i32* rect) {
    ASSERT(set);
    ASSERT_MSG(vertexCount >= ZN_MIN_VERTICES && vertices, "A zone needs at least three vertices");
    IZones::Def* def = nullptr;
    if (defId != 0) {
        def = set->defs ? ZnDefFind(set->defs, defId) : nullptr;
        ASSERT_MSG(def, "Zone names a missing definition");
    }
    auto* zone = static_cast<IZones::Zone*>(PoolAlloc(&set->zonePool, sizeof(IZones::Zone), __FILE_NAME__));
    *zone = IZones::Zone{};
    // CollectZones compares word0 with its query stamp to skip zones it has already taken; all
    // bits set marks a zone that no query has visited.
    zone->node.word0 = zone->node.word1 = 0xFFFFFFFF;
    zone->seed = seed;
    zone->waterLevel = waterLevel;
    zone->vertexCount = vertexCount;
    zone->firstVertex = set->vertices.Count();
    set->vertices.Append(vertices, vertexCount);
    // Vertices and tree come before the coverage, since ZnZoneComputeCoverage reads both.
    zone->bspRoot = ZnZoneBspBuild(set, vertices, vertexCount);
    if (coverageOffset == ZN_COVERAGE_COMPUTE) {
        ZnZoneComputeCoverage(set, zone);
    } else {
        ASSERT(rect);
        zone->coverageOffset = coverageOffset;
        zone->coverageX0 = rect[0];
        zone->coverageY0 = rect[1];
        zone->coverageX1 = rect[2];
        zone->coverageY1 = rect[3];
    }
    if (def) {
        zone->def = def;
        ZnDefAddRef(def);
    }
    set->zones.Push(zone);
    return zone;
}

void ZnZoneBounds(const ZnZoneSet* set, const IZones::Zone* zone, PartitionRect* out) {
    ASSERT(set && zone && out);
    ASSERT_MSG(zone->vertexCount > 0, "A zone without vertices has no bounds");
    const Vec2* v = ZnZoneVertices(set, zone);
    *out = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (u32 i = 1; i < zone->vertexCount; ++i) {
        out->minX = std::min(out->minX, v[i].x);
        out->minY = std::min(out->minY, v[i].y);
        out->maxX = std::max(out->maxX, v[i].x);
        out->maxY = std::max(out->maxY, v[i].y);
    }
}

void ZnZoneSetInsert(ZnZoneSet* set, IZones::Zone* zone) {
    ASSERT(set && zone);
    PartitionRect bounds;
    ZnZoneBounds(set, zone, &bounds);
    if (set->withPartition) PartitionInsertRect(&set->partition, zone, bounds);
}

// Tests the four sides of the square against the tree. One side that crosses the boundary settles
// it as PARTLY, and four sides wholly inside give INSIDE. Otherwise the corner (x, y) decides
// between PARTLY and OUTSIDE.
u32 ZnZoneClassifySquare(ZnZoneSet* set, const IZones::Zone* zone, float x, float y) {
    const float s = ZN_SQUARE;
    const Vec2 edges[4][2] = {
        {{x, y}, {s, 0}}, {{x, y + s}, {s, 0}}, {{x, y + s}, {0, -s}}, {{x + s, y + s}, {0, -s}}};
    u32 whollyCount = 0;
    for (const auto& e : edges) {
        bool wholly = false;
        const bool touches = ZnZoneTestSegment(set, zone, e[0], e[1], &wholly);
        if (touches && !wholly) return ZN_COVER_PARTLY;
        if (wholly) ++whollyCount;
    }
    if (whollyCount == 4) return ZN_COVER_INSIDE;
    return ZnZoneContainsPoint(set, zone, {x, y}) ? ZN_COVER_PARTLY : ZN_COVER_OUTSIDE;
}

void ZnZoneComputeCoverage(ZnZoneSet* set, IZones::Zone* zone) {
    ASSERT(set && zone);
    PartitionRect b;
    ZnZoneBounds(set, zone, &b);
    const float inv = 1.0f / ZN_SQUARE;
    const float fx0 = std::floor(std::max(b.minX, set->mapRect.minX) * inv);
    const float fy0 = std::floor(std::max(b.minY, set->mapRect.minY) * inv);
    const float fx1 = std::ceil(std::min(b.maxX, set->mapRect.maxX) * inv);
    const float fy1 = std::ceil(std::min(b.maxY, set->mapRect.maxY) * inv);
    zone->coverageOffset = set->coverage.Count();
    // Outside the map (or not a number): no squares, so no ground cover.
    constexpr float LIMIT = 1 << 22;
    // Comparisons with NaN are false, so such bounds fail here, and the limit keeps the
    // conversions to i32 below in range.
    const bool usable = fx1 > fx0 && fy1 > fy0 && std::fabs(fx0) < LIMIT && std::fabs(fy0) < LIMIT &&
                        std::fabs(fx1) < LIMIT && std::fabs(fy1) < LIMIT;
    if (!usable) {
        zone->coverageX0 = zone->coverageY0 = zone->coverageX1 = zone->coverageY1 = 0;
        return;
    }
    const i32 x0 = i32(fx0), y0 = i32(fy0), y1 = i32(fy1);
    // The width is rounded up to whole bytes of four squares: columns from 2 up to 7 give (5 + 3)
    // / 4 * 4 = 8, so x1 becomes 10 and a row takes 2 bytes.
    const i32 w = ((i32(fx1) - x0 + 3) / 4) * 4;
    const i32 x1 = x0 + w;
    zone->coverageX0 = x0;
    zone->coverageY0 = y0;
    zone->coverageX1 = x1;
    zone->coverageY1 = y1;
    const u32 rowBytes = u32(w / 4);
    set->coverage.SetCount(zone->coverageOffset + u32(y1 - y0) * rowBytes, true);
    u32 at = zone->coverageOffset;
    for (i32 j = y0; j < y1; ++j) {
        for (i32 i = x0; i < x1; ++i) {
            const u32 c = ZnZoneClassifySquare(set, zone, ZN_SQUARE * float(i), ZN_SQUARE * float(j));
            const u32 k = u32(i - x0);
            // Two bits a square, with the leftmost square in the top bits: k = 5 goes into the
            // row's byte 1 with a shift of 4. The bits are ORed in, so the new bytes have to start
            // at zero.
            set->coverage[at + k / 4] |= u8(c << (6 - 2 * (k % 4)));
        }
        at += rowBytes;
    }
}

u32 ZnZoneCoverageAt(const ZnZoneSet* set, const IZones::Zone* zone, i32 i, i32 j) {
    ASSERT(set && zone);
    if (i < zone->coverageX0 || i >= zone->coverageX1 || j < zone->coverageY0 || j >= zone->coverageY1)
        return 0;
    // The 64-bit arithmetic keeps large offsets from wrapping. A loaded rectangle 6 squares wide
    // has rowBytes 1, so k = 5 gives k / 4 = 1 and is refused below instead of being read from the
    // next row.
    const u64 rowBytes = u64(i64(zone->coverageX1) - zone->coverageX0) / 4;
    const u64 k = u64(i64(i) - zone->coverageX0);
    const u64 at = zone->coverageOffset + u64(i64(j) - zone->coverageY0) * rowBytes + k / 4;
    // Offsets and rectangles come from map data: cells past the bytes count as outside.
    if (k / 4 >= rowBytes || at >= set->coverage.Count()) return 0;
    return (set->coverage[u32(at)] >> (6 - 2 * (k % 4))) & 3u;
}

// A coverage square is two level 0 cells wide, and from level 1 up a cell is 2^(level - 1) squares
// wide. At level 3, cx = 2 covers squares 8 to 11; at level 0, cx = -3 lies in square -2.
u32 ZnZoneCellCoverage(const ZnZoneSet* set, const IZones::Zone* zone, u32 level, i32 cx, i32 cy) {
    ASSERT(set && zone && level < ZN_LEVELS);
    i64 rx0, ry0, rx1, ry1;
    if (level == 0) {
        rx0 = FloorDiv(cx, 2);
        ry0 = FloorDiv(cy, 2);
        rx1 = rx0 + 1;
        ry1 = ry0 + 1;
    } else {
        const i64 n = i64(1) << (level - 1);
        rx0 = n * cx;
        ry0 = n * cy;
        rx1 = rx0 + n;
        ry1 = ry0 + n;
    }
    const i64 x0 = std::max<i64>(rx0, zone->coverageX0), y0 = std::max<i64>(ry0, zone->coverageY0);
    const i64 x1 = std::min<i64>(rx1, zone->coverageX1), y1 = std::min<i64>(ry1, zone->coverageY1);
    if (x1 <= x0 || y1 <= y0) return ZN_COVER_OUTSIDE;
    bool anyInside = false;
    for (i64 j = y0; j < y1; ++j) {
        for (i64 i = x0; i < x1; ++i) {
            const u32 c = ZnZoneCoverageAt(set, zone, i32(i), i32(j));
            if (c == ZN_COVER_PARTLY) return ZN_COVER_PARTLY;
            if (c == ZN_COVER_INSIDE) anyInside = true;
        }
    }
    if (!anyInside) return ZN_COVER_OUTSIDE;
    // A cell clipped by the rectangle reaches ground that has no coverage, so it is PARTLY at
    // best. The distinction matters because PopulateCandidates skips its disc test for INSIDE.
    const bool whole = x0 == rx0 && y0 == ry0 && x1 == rx1 && y1 == ry1;
    return whole ? ZN_COVER_INSIDE : ZN_COVER_PARTLY;
}

// Replaces the bytes of the whole set, so the offsets held by the zones have to match the new
// array.
void ZnZoneSetCoverageBytes(ZnZoneSet* set, u32 count, const u8* bytes) {
    ASSERT(set);
    ASSERT(count == 0 || bytes);
    set->coverage.Clear();
    set->coverage.Append(bytes, count);
}

const Array<u8>& ZnZoneSetGetCoverageBytes(const ZnZoneSet* set) {
    ASSERT(set);
    return set->coverage;
}

const Array<Vec2>& ZnZoneSetGetVertices(const ZnZoneSet* set) {
    ASSERT(set);
    return set->vertices;
}

void ZnZoneSetTrim(ZnZoneSet* set) {
    ASSERT(set);
    set->nodes.Resize(set->nodes.Count(), set->nodes.Count());
    set->coverage.Resize(set->coverage.Count(), set->coverage.Count());
    set->vertices.Resize(set->vertices.Count(), set->vertices.Count());
}

// Vertices, nodes and coverage bytes stay, and zones created later are appended behind them.
// ZnZoneSetDestroy is what frees those arrays.
void ZnZoneSetClear(ZnZoneSet* set) {
    ASSERT(set);
    if (set->defs) ZnDefPurge(set->defs);
    for (IZones::Zone* zone : set->zones) FreeZone(set, zone);
    set->zones.Clear();
}

void ZnZoneSetDestroy(ZnZoneSet* set) {
    ASSERT(set);
    // The partition is emptied while the zones it refers to still exist, since ZnZoneSetClear
    // returns their memory to the pool.
    if (set->withPartition) PartitionRemoveAll(&set->partition);
    ZnZoneSetClear(set);
    set->coverage.Free();
    set->nodes.Free();
    set->discStack.Free();
    set->entries.Free();
    set->bspWork.Free();
    set->found.Free();
    set->vertices.Free();
    set->zones.Free();
    HashDestroy(&set->exportedCells);
    PoolDestroy(&set->exportedPool);
    PoolDestroy(&set->zonePool);
}

void ZnSetEnvironment(void* zones, void* environment) {
    if (zones) static_cast<ZnZones*>(zones)->zoneSet.environment = environment;
}

// The terrain is borrowed: ZnZoneSetDestroy does not release it. A null zones pointer makes this
// call do nothing.
void ZnSetTerrain(void* zones, TrnTerrain* terrain) {
    if (zones) static_cast<ZnZones*>(zones)->zoneSet.terrain = terrain;
}

TrnTerrain* ZnGetTerrain(const void* zones) {
    return zones ? static_cast<const ZnZones*>(zones)->zoneSet.terrain : nullptr;
}
