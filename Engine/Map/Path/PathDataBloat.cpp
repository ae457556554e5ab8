// The conversion of the stored Path chunk into the expanded one: the trapezoid maps are not stored
// but built anew from the map's terrain, collision chains and pathable props, one per plane.
//
// The stored chunk, the heights, the chains and the placements all come from the archive: a count
// that runs past the chunk, a seed out of range or sources out of plane order fail the conversion
// with a level-2 line, never a check.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuildInternal.h"
#include "Engine/Map/PathSegment.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"

namespace {

// Reads the stripped chunk from front to back and appends the bloated one to out, stage by stage
// in the order PathBloat calls them. A context carries what one stage leaves for the next: seeds,
// segments, portal sources, the plane table and a running checksum. Sources are gathered and
// checked first, then cut into runs by plane and built one plane after another, with portal spans
// passed from earlier planes to later ones. The checksum stage comes after the maps and obstacles
// because both feed the value it compares.
inline constexpr u32 READ_MODE = MAP_CODE_STRIPPED;
inline constexpr u32 WRITE_MODE = MAP_CODE_BLOATED;
inline constexpr float SEED_LIMIT = float(PATH_SEED_LIMIT);

void Fail(const char* what) {
    LogPrintA(2, "Failure: path conversion: %s", what);
}

constexpr auto PutU16 = PathPutU16;
constexpr auto PutU32 = PathPutU32;
constexpr auto PutF32 = PathPutF32;

// The read position the stages share. A stage parses with its own LeReader and stores the position
// back only once its fields have been read without error.
struct Cursor {
    const u8* at;
    const u8* end;
};

// The CRC-32 of what follows the sub-chunk's size field.
u32 BodyCrc(const Array<u8>& out, u32 sizePos) {
    // With the size field at 20 the body starts at 24 and runs to the end of out, so the sum must
    // be taken before anything else is appended behind the sub-chunk.
    const u32 body = sizePos + 4;
    return CrcCompute(0, out.Data() + body, out.Count() - body);
}

// The version is one byte in the stored header and four in the expanded one, so 9 bytes are read
// and 12 written. The error flag is tested once after all three reads, before any value is used.
bool StageHeader(Cursor* c, Array<u8>* out) {
    LeReader r(c->at, size_t(c->end - c->at));
    const u32 magic = r.U32();
    const u8 version = r.U8();
    const u32 stamp = r.U32();
    if (r.error || magic != PATH_CHUNK_MAGIC || version != PATH_CHUNK_VERSION) {
        Fail("the stored header is not a path chunk of this version");
        return false;
    }
    c->at = r.pos;
    PutU32(out, PATH_CHUNK_MAGIC);
    PutU32(out, PATH_CHUNK_VERSION);
    PutU32(out, stamp);
    return true;
}

bool StageSeeds(PathBloatContext* ctx, Cursor* c, Array<u8>* out) {
    if (!MsChunkRead(READ_MODE, &c->at, c->end, PATH_SUB_EDITOR_SEEDS, nullptr)) {
        Fail("the seed points are missing");
        return false;
    }
    LeReader r(c->at, size_t(c->end - c->at));
    const u16 n = r.U16();
    // The points must lie within the chunk before any is taken.
    if (r.error || r.Remaining() < size_t(n) * 8) {
        Fail("the seed points run past the chunk");
        return false;
    }
    // Three points need 24 bytes and give six floats, x and y in turn. They are kept unrounded
    // here; PathGatherSources checks their range and snaps them for the builder.
    ctx->sourceSeeds.SetCount(u32(n) * 2);
    for (u32 i = 0; i < u32(n) * 2; ++i) ctx->sourceSeeds[i] = r.F32();
    c->at = r.pos;
    u32 pos = 0;
    MsChunkWriteBegin(WRITE_MODE, PATH_SUB_EDITOR_SEEDS, 0, &pos, out);
    PutU16(out, n);
    for (float v : ctx->sourceSeeds) PutF32(out, v);
    MsChunkWriteEnd(WRITE_MODE, pos, out);
    return true;
}

bool StageMaps(PathBloatContext* ctx, Array<u8>* out) {
    if (ctx->progress) MsProgressPush(ctx->progress, PATH_BLOAT_SHARE_GATHER);
    // The result is held back so that the progress level is popped on failure as well.
    const bool gathered = PathGatherSources(ctx);
    if (ctx->progress) MsProgressPop(ctx->progress);
    if (!gathered) return false;
    u32 pos = 0;
    MsChunkWriteBegin(WRITE_MODE, PATH_SUB_MAPS, 0, &pos, out);
    if (ctx->progress) MsProgressPush(ctx->progress, PATH_BLOAT_SHARE_PLANES);
    const u32 built = PathBuildPlanes(WRITE_MODE, ctx->planeProps.Count(), ctx->segments, ctx->portalSources,
                                      ctx->seeds, ctx->progress, out);
    if (ctx->progress) MsProgressPop(ctx->progress);
    // The planes written so far stay, in a sub-chunk that is closed either way.
    if (built) ctx->checksum ^= BodyCrc(*out, pos);
    MsChunkWriteEnd(WRITE_MODE, pos, out);
    return built != 0;
}

// Uses the table PathGatherSources filled during StageMaps. Unlike the maps and obstacles, this
// sub-chunk does not enter the checksum.
void StagePropTable(const PathBloatContext* ctx, Array<u8>* out) {
    u32 pos = 0;
    MsChunkWriteBegin(WRITE_MODE, PATH_SUB_PROP_TABLE, 0, &pos, out);
    PutU16(out, u16(ctx->planeProps.Count()));
    for (u16 v : ctx->planeProps) PutU16(out, v);
    MsChunkWriteEnd(WRITE_MODE, pos, out);
}

// The ground cover's obstacle circles: centre and obstacle size of each placement the zones export
// at level 2, obstacles only. Read by field: the record holds a name pointer.
void ObstacleCircles(void* zones, Array<MathCircle>* circles) {
    if (!zones) return;
    Array<ZnExportRecord> records(PATH_OBSTACLE_RESERVE);
    records.Reserve(PATH_OBSTACLE_RESERVE);
    ZnExport(static_cast<ZnZones*>(zones), 2, true, &records);
    circles->Reserve(records.Count());
    for (const ZnExportRecord& r : records) circles->Push({r.position[0], r.position[1], r.size});
}

// Without zones the circle list stays empty, and the grid is still built and written, so the
// sub-chunk is there either way.
void StageObstacles(PathBloatContext* ctx, Array<u8>* out) {
    Array<MathCircle> circles;
    ObstacleCircles(ctx->zones, &circles);
    const PartitionRect extent{ctx->rect[0], ctx->rect[1], ctx->rect[2], ctx->rect[3]};
    PathObstacleGrid grid;
    PathObstacleBuild(extent, circles.Data(), circles.Count(), &grid);
    u32 pos = 0;
    MsChunkWriteBegin(WRITE_MODE, PATH_SUB_OBSTACLES, 0, &pos, out);
    PathObstacleWrite(&grid, out);
    ctx->checksum ^= BodyCrc(*out, pos);
    MsChunkWriteEnd(WRITE_MODE, pos, out);
    PathObstacleFree(&grid);
}

bool StageChecksum(const PathBloatContext* ctx, Cursor* c, Array<u8>* out) {
    if (!MsChunkRead(READ_MODE, &c->at, c->end, PATH_SUB_CHECKSUM, nullptr)) {
        Fail("the checksum is missing");
        return false;
    }
    LeReader r(c->at, size_t(c->end - c->at));
    const u32 stored = r.U32();
    // This byte has to be present, but its value is not used; the output gets a freshly computed
    // one.
    r.U8();
    if (r.error) {
        Fail("the checksum runs past the chunk");
        return false;
    }
    c->at = r.pos;
    u32 pos = 0;
    MsChunkWriteBegin(WRITE_MODE, PATH_SUB_CHECKSUM, 0, &pos, out);
    PutU32(out, stored);
    // A mismatch does not fail the conversion. It is only recorded, as 1 in the byte after the
    // stored sum.
    out->Push(stored != ctx->checksum ? 1 : 0);
    MsChunkWriteEnd(WRITE_MODE, pos, out);
    return true;
}

bool StageEnd(Cursor* c, Array<u8>* out) {
    if (!MsChunkRead(READ_MODE, &c->at, c->end, PATH_SUB_END, nullptr)) {
        Fail("the end mark is missing");
        return false;
    }
    u32 pos = 0;
    MsChunkWriteBegin(WRITE_MODE, PATH_SUB_END, 0, &pos, out);
    MsChunkWriteEnd(WRITE_MODE, pos, out);
    return true;
}

// Nearest integer (ties to even), divided by 4 towards zero as a signed 16-bit number, times 4.
double SnapSeed(float v) {
    // 10.6 rounds to 11, 11 / 4 gives 2, and the result is 8; -7 gives -1 and then -4.
    // PathGatherSources has already refused values beyond the seed limit when this narrows to 16
    // bits.
    const i16 q = i16(MathRound(v) / 4);
    return double(i32(q) * 4);
}

}  // namespace

u32 PathBloat(u32 formatLevel, const float* mapRect4, u32 flagsWord, u32 size, const void* data,
              const TrnTerrain* terrain, const Props* props, void* zones, const Collision* collision,
              MsProgress* progress, Array<u8>* out) {
    ASSERT(mapRect4 && out && (data || size == 0));
    PathBloatContext ctx;
    ctx.formatLevel = formatLevel;
    ctx.progress = progress;
    for (u32 i = 0; i < 4; ++i) ctx.rect[i] = mapRect4[i];
    ctx.flags = flagsWord;
    ctx.terrain = terrain;
    ctx.props = props;
    ctx.zones = zones;
    ctx.collision = collision;
    Cursor c{static_cast<const u8*>(data), static_cast<const u8*>(data) + size};
    // The first stage that fails stops the rest. What was appended up to then stays in out, so a
    // caller must go by the return value.
    bool ok = StageHeader(&c, out) && StageSeeds(&ctx, &c, out) && StageMaps(&ctx, out);
    if (ok) {
        StagePropTable(&ctx, out);
        StageObstacles(&ctx, out);
        ok = StageChecksum(&ctx, &c, out) && StageEnd(&c, out);
    }
    return ok ? 1 : 0;
}

bool PathGatherSources(PathBloatContext* ctx) {
    if (!ctx->terrain || !ctx->props) {
        Fail("the terrain or the props are missing");
        return false;
    }
    u32 counts[2] = {0, 0};
    Array<float> heights;
    TrnCopyHeights(ctx->terrain, counts, &heights);
    Array<PathSegment> records;
    Array<float> portalPoints;
    CollToPathSegments(ctx->collision, &records, &portalPoints);
    PropsAppendPathSegments(ctx->props, &records, &portalPoints);
    const u32 seedCount = ctx->sourceSeeds.Count() / 2;
    // Checked before the outline: its grid and marks take the seeds too.
    for (u32 i = 0; i < seedCount * 2; ++i) {
        const float v = ctx->sourceSeeds[i];
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(v > -SEED_LIMIT && v < SEED_LIMIT)) {
            LogPrintA(2, "Failure: path conversion: seed point %u lies beyond +-%u", i / 2, PATH_SEED_LIMIT);
            return false;
        }
    }
    const float corner[2] = {ctx->rect[0], ctx->rect[3]};
    if (!PathFloodOutline(ctx->formatLevel, counts, heights.Data(), corner, ctx->flags, seedCount,
                          ctx->sourceSeeds.Data(), portalPoints.Count() / 2, portalPoints.Data(),
                          &ctx->segments))
        return false;
    if (ctx->segments.Count() == 0) {
        Fail("the terrain gives no outline segment");
        return false;
    }
    // The stored seeds all go to plane 0 and are pushed before those from the records, since
    // PathBuildPlanes expects ascending planes. The outline above took the unsnapped values.
    for (u32 i = 0; i < seedCount; ++i)
        ctx->seeds.Push({SnapSeed(ctx->sourceSeeds[2 * i]), SnapSeed(ctx->sourceSeeds[2 * i + 1]), 0});
    // Planes are narrowed to 16 bits further on, where 65536 would turn into plane 0. All records
    // are checked before the first one is converted.
    for (const PathSegment& r : records)
        if (r.plane > 0xFFFF) {
            LogPrintA(2, "Failure: path conversion: a pathing vertex names plane %u", r.plane);
            return false;
        }
    // Appends behind the outline's segments, so the combined list has to be in plane order for
    // PathBuildPlanes.
    PathSegmentsFromVertices(ctx, records.Data(), records.Count());
    u32 planes = 0;
    const u16* table = PropsGetPathPropMap(ctx->props, &planes);
    ctx->planeProps.SetCount(0);
    ctx->planeProps.Append(table, planes);
    return true;
}

// Each record is a vertex joined to the one after it until a chain end. Three vertices with the
// end flag on the third give two segments; a seed record adds a seed and starts no segment.
void PathSegmentsFromVertices(PathBloatContext* ctx, const PathSegment* records, u32 count) {
    u32 planeFirstPortal = 0;
    for (u32 i = 0; i < count; ++i) {
        const PathSegment& r = records[i];
        // Portal numbers restart with each plane. This remembers how many sources came before it,
        // so that PathSegmentAdd can count from there.
        if (i == 0 || r.plane != records[i - 1].plane) planeFirstPortal = ctx->portalSources.Count();
        if (r.flags & PATH_SEGMENT_SEED) {
            ctx->seeds.Push({r.x, r.y, u16(r.plane)});
            continue;
        }
        // The last record has no next one to join: with bit 1 clear it would reach past the list.
        if (!(r.flags & PATH_SEGMENT_CHAIN_END) && i + 1 < count)
            PathSegmentAdd(ctx, r, records[i + 1], planeFirstPortal);
    }
}

void PathSegmentAdd(PathBloatContext* ctx, const PathSegment& a, const PathSegment& b, u32 planeFirstPortal) {
    const bool reversed = !PathUpperFirst(a.x, a.y, b.x, b.y);
    PathBuildSegment s = PathSegmentBetween(a.x, a.y, b.x, b.y, u16(a.plane), PATH_PORTAL_NONE);
    // Leaving before the portal branch keeps a skipped segment from adding a source. If a plane
    // loses all its segments this way, PathBuildPlanes ends up with too few planes.
    if (s.dx == 0 && s.dy == 0) {
        LogPrintA(0, "Degenerate pathing segment at (%g, %g)", s.ux, s.uy);
        return;
    }
    if (a.flags & PATH_SEGMENT_PORTAL) {
        // Read before the push, so it is the index the new source is about to get. With five
        // sources from earlier planes, the first portal of this plane gets 5 - 5 = 0, which
        // matches the order PathPortalStage loads them in.
        s.portal = u16(ctx->portalSources.Count() - planeFirstPortal);
        PathPortalSource p{};
        p.plane = u16(a.plane);
        p.target = a.target;
        p.id = a.portal;
        u8 side = 0;
        // PathSegmentBetween puts the upper end first. When that turns the segment round, left and
        // right change places and so do the bits: from (0, 0) to (0, 5) the segment is reversed,
        // and side A gives 2 instead of 1.
        if (a.flags & PATH_SEGMENT_SIDE_A) side |= reversed ? 2 : 1;
        if (a.flags & PATH_SEGMENT_SIDE_B) side |= reversed ? 1 : 2;
        p.side = side;
        ctx->portalSources.Push(p);
    }
    ctx->segments.Push(s);
}

u32 PathBuildPlanes(u32 mode, u32 propKeyCount, const Array<PathBuildSegment>& segments,
                    const Array<PathPortalSource>& portalSources, const Array<PathSeed>& seeds,
                    MsProgress* progress, Array<u8>* out) {
    const u32 countPos = out->Count();
    // Holds the place of the plane count, which is known only after the loop.
    PutU32(out, 0);
    PathSpanTable spans;
    PathSpanTableInit(&spans);
    HashSetLimit(&spans.table, PATH_SPAN_LIMIT);
    u32 result = 1;
    u32 built = 0;
    u32 s = 0, p = 0, e = 0;  // the next segment, portal source and seed
    for (u32 plane = 0;; ++plane) {
        // The three lists are consumed in step: each plane takes the run of entries that carry its
        // number, and the saved starts turn that run into a pointer and a count.
        const u32 s0 = s, p0 = p, e0 = e;
        while (s < segments.Count() && segments[s].plane == plane) ++s;
        while (p < portalSources.Count() && portalSources[p].plane == plane) ++p;
        while (e < seeds.Count() && seeds[e].plane == plane) ++e;
        // Plane 0 takes the whole share of the progress; the other planes add nothing to it.
        if (progress) MsProgressPush(progress, plane == 0 ? 1.0f : 0.0f);
        PathBuilder builder;
        PathBuilderInit(&builder);
        u32 ok = PathBuildRun(&builder, plane, s - s0, segments.Data() + s0, p - p0,
                              portalSources.Data() + p0, e - e0, seeds.Data() + e0, progress, &spans);
        if (ok) ok = PathPlaneWrite(&builder, out, mode);
        PathBuilderFree(&builder);
        if (progress) MsProgressPop(progress);
        if (!ok) {
            LogPrintA(2, "Failed to build path map for map index %d", int(plane));
            result = 0;
            break;
        }
        ++built;
        // Segments decide when the work is done. If some are left, they must belong to the very
        // next plane: with planes 0, 1 and 3 the loop stops after plane 1, because 3 is not 2.
        if (s == segments.Count()) break;
        // Every later source belongs to a later plane, and the next plane follows this one.
        if (segments[s].plane != plane + 1 ||
            (p < portalSources.Count() && portalSources[p].plane <= plane) ||
            (e < seeds.Count() && seeds[e].plane <= plane)) {
            LogPrintA(2, "Failure: path conversion: the sources after plane %u are out of plane order",
                      plane);
            result = 0;
            break;
        }
    }
    // Written after a failure too, so the count names the planes that were completed. The position
    // is kept as an offset because out may have moved while it grew.
    LeWrite32(out->Data() + countPos, built);
    // A table of four entries with three planes built fails here even if every plane succeeded,
    // since the last entry would have no map.
    if (built < propKeyCount) {
        LogPrintA(
            2,
            "This map has %u pathable props but only %u pathing maps were built. This can happen when there "
            "are props that have nothing but degenerate pathing segments. Check for props that have been "
            "placed in ways that would invalidate their pathing.  For example a horizontal walkable plane "
            "that has been rotated making it vertical would cause this error.Check DazAvov.log for the "
            "locations of the degenerate pathing data.",
            propKeyCount, built);
        result = 0;
    }
    PathSpanTableFree(&spans);
    return result;
}
