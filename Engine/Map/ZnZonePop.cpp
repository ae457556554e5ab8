// Ground-cover population: which instances stand in one streaming cell, and the export of the
// larger ones as obstacles. Every cell seeds its own generator, so a cell populated again (or during
// an export) holds exactly the same instances.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"

using IZones::Instance;
using IZones::Layer;
using IZones::PlacementEntry;
using IZones::Zone;

// The project's fixed noise values; only the openings of rows 0 and 1 are prescribed.
const float ZN_NOISE_TABLE[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.5109f, 0.4843f, 0.5958f, 0.3659f, 0.2538f, 0.3701f, 0.8165f,
     0.1708f, 0.2945f, 0.6365f, 0.7810f, 0.9769f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.2472f, 0.6961f, 0.7084f, 0.9687f, 0.3254f, 0.4406f, 0.7006f,
     0.7318f, 0.1709f, 0.0155f, 0.7740f, 0.0408f},
    {0.5909f, 0.2430f, 0.5503f, 0.5096f, 0.3931f, 0.1806f, 0.6389f, 0.7087f, 0.3016f, 0.9608f, 0.8254f,
     0.3858f, 0.6971f, 0.1241f, 0.6011f, 0.5430f},
    {0.6922f, 0.8940f, 0.3925f, 0.8232f, 0.6117f, 0.0160f, 0.3709f, 0.1084f, 0.5541f, 0.3661f, 0.1482f,
     0.7949f, 0.0714f, 0.0848f, 0.1948f, 0.8885f},
    {0.5431f, 0.4835f, 0.3721f, 0.0988f, 0.4484f, 0.3051f, 0.3729f, 0.1213f, 0.9350f, 0.7832f, 0.4295f,
     0.5592f, 0.0209f, 0.9497f, 0.1578f, 0.3452f},
    {0.7404f, 0.7122f, 0.8229f, 0.1810f, 0.6908f, 0.0516f, 0.9803f, 0.0301f, 0.1586f, 0.9836f, 0.6692f,
     0.0388f, 0.2388f, 0.6322f, 0.1562f, 0.8991f},
    {0.4340f, 0.8528f, 0.4928f, 0.1616f, 0.7723f, 0.0037f, 0.7878f, 0.2899f, 0.1285f, 0.2157f, 0.4449f,
     0.2407f, 0.7332f, 0.7061f, 0.2787f, 0.2073f},
    {0.6649f, 0.5934f, 0.8708f, 0.2122f, 0.1320f, 0.5518f, 0.9767f, 0.4267f, 0.3740f, 0.0597f, 0.2824f,
     0.7175f, 0.2199f, 0.3479f, 0.4194f, 0.3756f},
    {0.7800f, 0.9025f, 0.6235f, 0.4716f, 0.5638f, 0.6167f, 0.7407f, 0.8917f, 0.3997f, 0.3475f, 0.0492f,
     0.4325f, 0.4492f, 0.1696f, 0.6477f, 0.9116f},
    {0.7811f, 0.9390f, 0.9116f, 0.9222f, 0.6531f, 0.4924f, 0.6236f, 0.9598f, 0.0556f, 0.0282f, 0.3137f,
     0.6035f, 0.6432f, 0.1164f, 0.5910f, 0.5792f},
    {0.7068f, 0.8950f, 0.8151f, 0.2773f, 0.1038f, 0.7338f, 0.9123f, 0.5839f, 0.8975f, 0.0115f, 0.7385f,
     0.6226f, 0.8329f, 0.3328f, 0.7941f, 0.2422f},
    {0.0140f, 0.8836f, 0.6718f, 0.8023f, 0.1088f, 0.0548f, 0.0297f, 0.2712f, 0.6238f, 0.0774f, 0.4509f,
     0.9001f, 0.2519f, 0.0494f, 0.1232f, 0.7621f},
    {0.9162f, 0.8147f, 0.4695f, 0.2794f, 0.7547f, 0.1500f, 0.8396f, 0.9598f, 0.3691f, 0.7298f, 0.3923f,
     0.7624f, 0.6737f, 0.4267f, 0.0928f, 0.8972f},
    {0.8424f, 0.2722f, 0.2177f, 0.7850f, 0.4026f, 0.6257f, 0.1384f, 0.9279f, 0.1303f, 0.1067f, 0.7217f,
     0.3070f, 0.8490f, 0.4751f, 0.2916f, 0.1455f},
    {0.7195f, 0.3677f, 0.3176f, 0.6537f, 0.0158f, 0.8547f, 0.8943f, 0.6150f, 0.1266f, 0.7791f, 0.1976f,
     0.2780f, 0.8320f, 0.8876f, 0.7312f, 0.5992f},
    {0.3986f, 0.6501f, 0.9447f, 0.2889f, 0.5634f, 0.8412f, 0.7497f, 0.5207f, 0.1811f, 0.7263f, 0.5049f,
     0.9545f, 0.3741f, 0.9489f, 0.2393f, 0.8870f},
};

namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr u32 MODEL_LAYER = 8;
constexpr u32 MODEL_SHADOWED = 0x40;
constexpr float HOLD_START = 1.5f;
// Heights grow downwards: default ground cover stays this far above the water, deep water plants
// this far below it.
constexpr float WATER_MARGIN = 16.0f;
constexpr float WATER_DEEP = 120.0f;
// Slope limits as squared tangents: "flat" up to about 30 degrees, "steep" from about 60.
constexpr float FLAT_LIMIT = 2.9929001f;
constexpr float STEEP_LIMIT = 0.332929f;
// Larger ground cover does not darken in shadow.
constexpr float SHADOW_RADIUS = 76.8f;
constexpr u32 GROUND_NOPROP = 0x2;
constexpr u32 GROUND_SPECIAL = 0x40;
// A candidate is used at most once in a cell, because its bit in the taken mask blocks it
// afterwards. The fixed arrays in PopulateCandidates rely on this bound.
constexpr u32 MAX_CELL_INSTANCES = ZN_CANDIDATES;

float CellWidth(u32 level) {
    return ZN_CELL_UNITS * static_cast<float>(1u << level);
}

// Level 2, x = 3, y = 4 gives 0x20304. Different cells can share a key, as x = 0, y = 256 and x =
// 1, y = 0 do on one level, so ExportCellDone also compares the three fields.
u32 ExportKey(u32 level, u32 x, u32 y) {
    return y ^ ((x ^ (level << 8)) << 8);
}

bool ExportCellDone(const ZnZoneSet* set, u32 level, i32 cx, i32 cy) {
    const u32 x = static_cast<u32>(cx), y = static_cast<u32>(cy);
    return HashFind<IZones::CPlacementChunk>(&set->exportedCells, ExportKey(level, x, y),
                                             [&](const IZones::CPlacementChunk* c) {
                                                 return c->level == level && c->x == x && c->y == y;
                                             }) != nullptr;
}

// Remembers a cell for the rest of the export. The windows of coarser levels overlap from block to
// block in ZnExportAll, so a coarse cell can be populated more than once but must write its
// records once.
void ExportMarkCell(ZnZoneSet* set, u32 level, i32 cx, i32 cy) {
    auto* chunk = static_cast<IZones::CPlacementChunk*>(
        PoolAlloc(&set->exportedPool, sizeof(IZones::CPlacementChunk), __FILE__));
    chunk->level = level;
    chunk->x = static_cast<u32>(cx);
    chunk->y = static_cast<u32>(cy);
    chunk->node = HashNode{};
    HashAdd(&set->exportedCells, chunk, ExportKey(level, chunk->x, chunk->y));
}

// The distinct zones of the partition cells around the streaming cell.
void CollectZones(ZnMap* map, u32 level, i32 cx, i32 cy) {
    ZnZoneSet* set = map->zoneSet;
    Partition* partition = &set->partition;
    if (!partition->initialized) return;
    const ZnLevelGrid& grid = map->levels[level];
    // A partition cell is 16 level 0 cells wide, hence 16 >> level cells of this level. At level
    // 1, a cell 20 columns from the extent's edge falls in column 20 >> 3 = 2, and the query takes
    // columns 1 to 3. Rows are counted from the other end of the y extent, so the highest cy is in
    // row 0.
    const i32 column = (cx - grid.extent[0]) >> (4 - level);
    const i32 row = (grid.extent[3] - cy - 1) >> (4 - level);
    // One partition cell each way; the query clips to the partition.
    const i32 x0 = column - 1 < 0 ? 0 : column - 1;
    const i32 y0 = row - 1 < 0 ? 0 : row - 1;
    const i32 x1 = column + 2, y1 = row + 2;
    if (x1 <= x0 || y1 <= y0) return;
    partition->result.Clear();
    PartitionQueryRect(
        partition, {static_cast<u32>(x0), static_cast<u32>(y0), static_cast<u32>(x1), static_cast<u32>(y1)});
    // A zone that spans several partition cells is tagged in each of them. Writing a fresh stamp
    // into word0 lets it through once per query without a pass to reset marks.
    const u32 stamp = ++set->queryStamp;
    for (PartitionCell* cell : partition->result) {
        for (PartitionTag* tag = cell->tags; tag; tag = tag->cellNext) {
            auto* zone = static_cast<Zone*>(tag->object);
            if (zone->node.word0 == stamp) continue;
            zone->node.word0 = stamp;
            set->found.Push(zone);
        }
    }
}

struct SampleTest {
    u32 flags;
    float waterLevel;
    const u32* types;
    u32 typeCount;
    bool rejected;
};

// Returning false ends the walk over the samples; the verdict itself is left in rejected. With the
// water level at 0, default cover needs heights of -16 or less, floating and water-only cover 0 or
// more, and deep water plants 120 or more. ZN_FLAG_UNDERWATER skips the water tests but not the
// ground type tests.
bool VisitSample(void* context, float height, u32 groundType) {
    auto* t = static_cast<SampleTest*>(context);
    if ((groundType & GROUND_NOPROP) && !(t->flags & ZN_FLAG_OVERRIDE_NOPROP)) t->rejected = true;
    if ((t->flags & ZN_FLAG_SPECIAL_ONLY) && !(groundType & GROUND_SPECIAL)) t->rejected = true;
    if (!(t->flags & ZN_FLAG_UNDERWATER)) {
        if (t->flags & ZN_FLAG_WATER_DEEP) {
            if (height < t->waterLevel + WATER_DEEP) t->rejected = true;
        } else if (t->flags & (ZN_FLAG_FLOAT | ZN_FLAG_WATER_ONLY)) {
            if (height < t->waterLevel) t->rejected = true;
        } else if (height > t->waterLevel - WATER_MARGIN) {
            t->rejected = true;
        }
    }
    return !t->rejected;
}

// Fills the layer's cached entry on first use. Level 0 slots hold cluster models and the other
// levels model records, so readers must check the level before casting. A cluster that is not
// found stays null and is looked up again next time. Fading starts at the smaller distance: a draw
// distance of 3000 and a layer fade start of 5000 give 3000.
void ResolveSlot(ZnMap* map, const Layer* layer, u32 slot) {
    if (layer->modelEntries[slot]) return;
    if (layer->level == 0) {
        layer->modelEntries[slot] = ZnClusterModelFind(map->models, layer->modelNames[slot]);
        return;
    }
    IZones::ModelInfo* info = ZnModelInfoGet(map->models, layer->modelNames[slot]);
    layer->modelEntries[slot] = info;
    layer->fadeStarts[slot] = info->drawDistance < layer->fadeStart ? info->drawDistance : layer->fadeStart;
}

struct CellContext {
    ZnMap* map;
    u32 level;
    i32 cx, cy;
    bool exportCell;  // an export runs and this cell was not exported before
};

// Builds one instance from an accepted candidate. ResolveSlot must have run for the slot, since
// the fade start and the model record are read here without another lookup. During an export no
// model is created, and the rest is computed as usual.
void InstanceCreate(const CellContext& c, const PlacementEntry& entry, const float p[2],
                    const float normal[3], u32 shadowed, u32 slot, Instance* out) {
    ZnMap* map = c.map;
    const ZnServices* sv = ZnGetServices();
    const Layer* layer = entry.layer;
    ASSERT(slot <= ZN_MAX_SLOT);
    const u32 flags = layer->flags[slot];
    const bool exporting = map->zoneSet->exportTarget != nullptr;
    *out = Instance{};
    out->level = static_cast<u8>(layer->level);
    out->slot = static_cast<u8>(slot);
    out->position[0] = p[0];
    out->position[1] = p[1];
    if (flags & ZN_FLAG_FLOAT) {
        out->position[2] = entry.zone->waterLevel;
    } else {
        float z = 0;
        const TrnTerrain* terrain = map->zoneSet->terrain;
        if (!terrain || !sv->altitude(terrain, p[0], p[1], &z)) z = 0;
        out->position[2] = z;
    }
    out->holdTimer = HOLD_START;
    out->opacity = 1.0f;
    out->layer = layer;
    out->stamp = 0xFFFFFFFF;
    float scale = 1.0f;
    if (layer->level != 0) {
        HandleRecord* model = nullptr;
        if (!exporting) {
            model = sv->modelCreate(layer->modelNames[slot], out->position, shadowed ? MODEL_SHADOWED : 0);
            if (model) sv->modelSetLayer(model, MODEL_LAYER);
        }
        out->model.handle = model;
        // The yaw is drawn even when ZnOrient will not use it, and during exports too. Skipping a
        // draw would shift the generator for the cell's later candidates and change what grows
        // there.
        const float yaw = sv->randomFloat(&map->random) * TWO_PI;
        ZnOrient(map, flags, out->position, normal, yaw, out->forward, out->up);
        if (layer->scale != 0) {
            float f = sv->randomFloat(&map->random);
            // Without ZN_FLAG_SCALE_DOWN the draw is doubled, so the scale varies both ways around
            // 1; with it the scale only shrinks. For a layer scale of 0.2, a draw of 0.5 gives 1.0
            // without the flag and 0.9 with it. The rounding keeps scales to steps of 0.004.
            if (!(flags & ZN_FLAG_SCALE_DOWN)) f *= 2.0f;
            scale = 0.004f * static_cast<float>(MathRound(((f - 1.0f) * layer->scale + 1.0f) * 250.0f));
        }
        out->opacity = ZnInstanceFadeIn(map, layer->level, layer->fadeStart, out->position);
        if (model) {
            sv->modelSetPositionUp(model, out->position, out->forward, out->up);
            sv->modelSetScale(model, scale);
            sv->modelSetFadeDistance(model, layer->fadeStarts[slot]);
            sv->modelSetOpacity(model, static_cast<u32>(MathRound(out->opacity * 255.0f)));
        }
    } else {
        const float yaw = sv->randomFloat(&map->random) * TWO_PI;
        ZnOrient(map, flags, out->position, normal, yaw, out->forward, out->up);
        const auto* cluster = static_cast<const IZones::ClusterModel*>(layer->modelEntries[slot]);
        // 0 stands for no cluster, which works because registered numbers start at 1.
        out->model.cluster = cluster ? cluster->number : 0;
    }
    // Clusters on level 0 have no obstacle radius and export with size 0, so an export of
    // obstacles only leaves them out, along with models whose radius is 0.
    if (c.exportCell && !(flags & ZN_FLAG_NOSHADOW)) {
        float size = 0;
        if (layer->level != 0)
            size = scale * static_cast<const IZones::ModelInfo*>(layer->modelEntries[slot])->obstacleRadius;
        if (!(map->exportObstaclesOnly && size == 0)) {
            ZnExportRecord& r = map->zoneSet->exportTarget->Add();
            r.name = layer->modelNames[slot];
            for (u32 i = 0; i < 3; ++i) {
                r.position[i] = out->position[i];
                r.forward[i] = out->forward[i];
                r.up[i] = out->up[i];
            }
            r.size = size;
            r.scale = scale;
        }
    }
}

// Offers the cell's candidate places to the entries in turn. A place goes to the first entry whose
// tests it passes, so the order of the entries is their priority.
void PopulateCandidates(ZnMap* map, u32 level, i32 cx, i32 cy) {
    ZnZoneSet* set = map->zoneSet;
    const ZnServices* sv = ZnGetServices();
    const float w = CellWidth(level);
    const float x0 = static_cast<float>(cx) * w, y0 = static_cast<float>(cy) * w;
    const bool exporting = set->exportTarget != nullptr;
    const bool done = exporting && ExportCellDone(set, level, cx, cy);
    const CellContext c{map, level, cx, cy, exporting && !done};
    Instance made[MAX_CELL_INSTANCES];
    u32 candidateOf[MAX_CELL_INSTANCES];
    u32 count = 0;
    u32 taken = 0;
    for (const PlacementEntry& entry : set->entries) {
        const Zone* zone = entry.zone;
        const Layer* layer = entry.layer;
        // The seed depends on zone, level and cell but not on the layer, so layers of one zone
        // start from the same sequence. For level 1, cx = 2, cy = 3 the part mixed into the zone's
        // seed is ((0x23 << 8) ^ 1) << 12 = 0x2301000.
        const u32 seed =
            zone->seed ^ ((level ^ (((static_cast<u32>(cx) << 4) ^ static_cast<u32>(cy)) << 8)) << 12);
        RandomPmSeed(&map->random, seed);
        const float m = layer->radiusSelf;
        // The margin m is taken off both sides of the candidate's square. With a square of 48 and
        // m = 10 the span is 28, so positions run from 10 to 38. Crop noise puts the point at 38
        // on both axes without drawing, which gives regular rows.
        float span = ZN_CANDIDATE_SIDE * w - 2.0f * m;
        for (u32 k = 0; k < ZN_CANDIDATES; ++k) {
            // Skipped before anything is drawn, so what earlier entries took also shapes the
            // random sequence of this one.
            if (taken & (1u << k)) continue;
            const float n =
                ZnCandidateNoise(layer->noise, static_cast<float>(static_cast<i32>(zone->seed) ^ cx),
                                 static_cast<float>(static_cast<i32>(zone->seed) ^ cy), &map->random);
            // Noise above 1 leaves the place empty. Heavy noise from a table value of 0.5 is 1.25
            // and plants nothing, while 0.3 gives 0.75 and a chance of 0.75 times the density.
            // Kinds that read the table give one value for the whole cell, as the noise position
            // does not depend on k.
            if (n > 1.0f) continue;
            if (sv->randomFloat(&map->random) > n * layer->density) continue;
            float jx, jy;
            if (layer->noise == ZN_NOISE_CROP) {
                jx = jy = m + span;
            } else {
                // A margin wider than the square leaves one point at m from its corner.
                const float s = span < 0 ? 0.0f : span;
                jx = m + sv->randomFloat(&map->random) * s;
                jy = m + sv->randomFloat(&map->random) * s;
            }
            const float p[2] = {x0 + w * ZN_CANDIDATE_CORNERS[k][0] + jx,
                                y0 + w * ZN_CANDIDATE_CORNERS[k][1] + jy};
            // Coverage INSIDE spares the disc test. For other cells the whole disc of radius m has
            // to lie in the zone, not just the point.
            if (entry.coverage != ZN_COVER_INSIDE && !ZnZoneContainsDisc(set, zone, Vec2{p[0], p[1]}, m))
                continue;
            // This reads cells of coarser levels that are already stored, so those levels have to
            // be populated before this one.
            if (level <= 3 && ZnCoarserConflict(map, p, m, level, cx, cy)) continue;
            const i32 slot = ZnPickSlot(sv->randomFloat(&map->random), layer->weights, layer->modelCount);
            ASSERT(slot >= 0);
            float normal[3] = {0, 0, 0};
            u32 shadowed = 0;
            if (!ZnGroundTest(map, p, m, zone->waterLevel, layer->flags[slot], normal, &shadowed)) continue;
            ResolveSlot(map, layer, static_cast<u32>(slot));
            InstanceCreate(c, entry, p, normal, shadowed, static_cast<u32>(slot), &made[count]);
            candidateOf[count] = k;
            ++count;
            // Set after the last test, so a place that failed a test stays open to the entries
            // that follow.
            taken |= 1u << k;
        }
    }
    // Marked after the loop and even when nothing grew. Marking earlier is no substitute for the
    // flag in the context, which was fixed before the first entry and holds for the whole cell.
    if (c.exportCell) ExportMarkCell(set, level, cx, cy);
    if (!count) return;
    // Stored in candidate order: the coarser-conflict test finds a neighbour's reaching candidate by
    // its place in the run, which creation order (zone by zone) would not keep.
    Instance sorted[MAX_CELL_INSTANCES];
    // Creation order 2, 0 becomes 0, 2. After this, a candidate's place in the run equals the
    // number of lower bits set in taken, which ZnCoarserConflict counts on.
    u32 n = 0;
    for (u32 k = 0; k < ZN_CANDIDATES; ++k)
        for (u32 i = 0; i < count; ++i)
            if (candidateOf[i] == k) sorted[n++] = made[i];
    ZnMapStoreCell(map, level, cx, cy, count, taken, sorted);
}

// Distances are compared squared, and circles that just touch do not conflict: an offset of (3, 4)
// with radii adding up to 5 compares 25 < 25 and passes.
bool Conflicts(const Instance& inst, const float p[2], float m) {
    const float dx = p[0] - inst.position[0], dy = p[1] - inst.position[1];
    const float r = inst.layer->radiusLower + m;
    return dx * dx + dy * dy < r * r;
}

// ---- The real services ----------------------------------------------------------------------------
HandleRecord* RealModelCreate(const char16_t* name, const float* position, u32 options) {
    return ModelCreate(name, position, options, nullptr);
}
u32 RealIntersectRay(HandleRecord* model, const float* origin, const float* direction, float* distance) {
    return GrModelIntersectRay(model, origin, direction, 0.0f, distance, 0);
}
bool RealAltitude(const TrnTerrain* terrain, float x, float y, float* out) {
    return TrnQueryAltitude(terrain, TrnDisc{x, y, 0.0f}, out, nullptr);
}
void RealSurfaceNormal(const TrnTerrain* terrain, float x, float y, float* normal) {
    Vec3 n{};
    TrnQuerySurfaceNormal(terrain, Vec2{x, y}, &n);
    normal[0] = n.x;
    normal[1] = n.y;
    normal[2] = n.z;
}
bool RealPointShadowed(const TrnTerrain* terrain, float x, float y) {
    return TrnQueryPointShadowed(terrain, Vec2{x, y});
}
// The result says whether there were samples to visit, not what the visitor thought of them:
// stopping early also returns true. The end indices are exclusive.
bool RealVisitSamples(const TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1,
                      bool (*visit)(void* context, float height, u32 groundType), void* context) {
    // The padded grids hold count + 1 samples a side.
    if (x1 > terrain->countX + 1) x1 = terrain->countX + 1;
    if (y1 > terrain->countY + 1) y1 = terrain->countY + 1;
    if (x0 >= x1 || y0 >= y1) return false;
    u32 typeCount = 0;
    const u32* types = TrnGetGroundTypes(terrain, &typeCount);
    for (u32 y = y0; y < y1; ++y) {
        for (u32 x = x0; x < x1; ++x) {
            const float h = *TrnGridSampleAt(&terrain->map.heights.tiles, x, y);
            const u8 index = *TrnGridSampleAt(&terrain->map.ground, x, y);
            // An index past the terrain's type list carries no ground flags.
            const u32 type = index < typeCount ? types[index] : 0;
            if (!visit(context, h, type)) return true;
        }
    }
    return true;
}
void RealModelSetOpacity(HandleRecord* model, u32 opacity) {
    ModelSetOpacity(model, opacity);
}

// Filled by position, so the order here has to follow the members of ZnServices.
const ZnServices REAL_SERVICES = {
    RealModelCreate,     ModelSetLayer,     ModelSetPositionUp, ModelSetScale,    ModelSetImpostorDistance,
    RealModelSetOpacity, ModelUpdate,       HandleClose,        RealIntersectRay, MapVisGetBits,
    RealAltitude,        RealSurfaceNormal, RealPointShadowed,  RealVisitSamples, RandomPmNext,
    RandomPmFloat,       ZnClusterWind,
};

const ZnServices* s_services = &REAL_SERVICES;

}  // namespace

// Null restores the real services. The table is kept by pointer, so it has to live as long as it
// is in use.
void ZnSetServices(const ZnServices* services) {
    s_services = services ? services : &REAL_SERVICES;
}

const ZnServices* ZnGetServices() {
    return s_services;
}

// Blends the four table values around the scaled point. Masking with 15 repeats the table every 16
// steps and also wraps negative indices, so -1 reads column 15. For x = 1, y = 0, f = 0.5 the
// point is halfway between the first two values of row 0: (0.0607 + 0.5044) / 2 = 0.28255.
float ZnValueNoise(float x, float y, float f) {
    const float X = x * f, Y = y * f;
    const i32 ix = MathFloor(X), iy = MathFloor(Y);
    const float tx = X - static_cast<float>(ix), ty = Y - static_cast<float>(iy);
    const u32 c0 = static_cast<u32>(ix) & 15, c1 = static_cast<u32>(ix + 1) & 15;
    const u32 r0 = static_cast<u32>(iy) & 15, r1 = static_cast<u32>(iy + 1) & 15;
    const float a = ZN_NOISE_TABLE[r0][c0] + tx * (ZN_NOISE_TABLE[r0][c1] - ZN_NOISE_TABLE[r0][c0]);
    const float b = ZN_NOISE_TABLE[r1][c0] + tx * (ZN_NOISE_TABLE[r1][c1] - ZN_NOISE_TABLE[r1][c0]);
    return a + ty * (b - a);
}

// Only ZN_NOISE_NONE draws from the generator, so changing a layer's kind also shifts its later
// draws. The table values lie below 1, which lets light and medium noise approach 2 and heavy
// noise 2.5; the caller leaves places above 1 empty.
float ZnCandidateNoise(u32 kind, float px, float py, RandomPm* random) {
    switch (kind) {
        case ZN_NOISE_NONE:
            return ZnGetServices()->randomFloat(random);
        case ZN_NOISE_LIGHT:
            return ZnValueNoise(px, py, 0.5f) + ZnValueNoise(px, py, 0.125f);
        case ZN_NOISE_MEDIUM:
            return 2.0f * ZnValueNoise(px, py, 0.5f);
        case ZN_NOISE_HEAVY:
            return 2.5f * ZnValueNoise(px, py, 0.5f);
        case ZN_NOISE_CROP:
            return 1.0f;
        default:
            ASSERT_MSG(false, "unknown noise kind");
            return 0;
    }
}

// The weights must be running totals in ascending order. With 0.5, 0.8, 1.0 a draw of 0.6 picks
// slot 1. A draw above the last total falls back to the last slot, and a count of 0 gives -1, so
// callers have to rule out empty layers.
i32 ZnPickSlot(float r, const float* weights, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (weights[i] >= r) return static_cast<i32>(i);
    return static_cast<i32>(count) - 1;
}

// Climbs from the cell through its parents and tests the point against what stands in them, plus
// one neighbour's candidate on each level where that can reach in.
bool ZnCoarserConflict(const ZnMap* map, const float p[2], float m, u32 level, i32 cx, i32 cy) {
    for (u32 i = level + 1; i < ZN_LEVELS; ++i) {
        // The quarter of the parent that the cell lies in. Cell (5, 2) has q = 1 and parent (2,
        // 1), so the neighbour to test is (2, 0). The shifts round down for negative cells, which
        // agrees with the low bits used here.
        const u32 q = static_cast<u32>(cx & 1) + 2 * static_cast<u32>(cy & 1);
        cx >>= 1;
        cy >>= 1;
        Instance* run = nullptr;
        u32 mask = 0;
        const u32 k = ZnMapCellRun(map, i, cx, cy, &run, &mask);
        for (u32 j = 0; j < k; ++j)
            if (Conflicts(run[j], p, m)) return true;
        const i32* extent = map->levels[i].extent;
        if (q == 1 && cy - 1 >= extent[1] && cy - 1 < extent[3]) {
            const u32 n = ZnMapCellRun(map, i, cx, cy - 1, &run, &mask);
            if (n && (mask & 1) && Conflicts(run[0], p, m)) return true;
        } else if (q == 0 && cx - 1 >= extent[0] && cx - 1 < extent[2]) {
            const u32 n = ZnMapCellRun(map, i, cx - 1, cy, &run, &mask);
            if (n && (mask & 2)) {
                // The run holds only the candidates that exist, so candidate 1 is second when
                // candidate 0 is there too (mask 3) and first when it is not (mask 2).
                const u32 at = (mask & 1) ? 1 : 0;
                if (at < n && Conflicts(run[at], p, m)) return true;
            }
        }
    }
    return false;
}

// Checks the map bounds, the samples around the disc, then the slope, and gives back the normal
// and shadow state that InstanceCreate needs. On a false return the normal may be left at zero.
bool ZnGroundTest(const ZnMap* map, const float p[2], float m, float waterLevel, u32 flags, float normal[3],
                  u32* shadowed) {
    *shadowed = 0;
    normal[0] = normal[1] = normal[2] = 0;
    const float minX = map->rect[0], minY = map->rect[1], maxX = map->rect[2], maxY = map->rect[3];
    const float x = p[0], y = p[1];
    // Written as a positive test so that NaN coordinates fail it.
    if (!(x >= minX && x <= maxX && y >= minY && y <= maxY)) return false;
    // The extra cell makes room for the sample beyond the disc, on the low y side because rows
    // count down from maxY. Measured in cells, x = 3.5 and m = 0.25 give c0 = 3 and c1 =
    // ceil(4.75) = 5, so samples 3 and 4 are visited; without it sample 4 would be missed.
    float xlo = x - m, xhi = x + m + ZN_CELL_UNITS, ylo = y - m - ZN_CELL_UNITS, yhi = y + m;
    if (xlo < minX) xlo = minX;
    if (xhi > maxX) xhi = maxX;
    if (ylo < minY) ylo = minY;
    if (yhi > maxY) yhi = maxY;
    const i32 c0 = MathFloor((xlo - minX) / ZN_CELL_UNITS), c1 = MathCeil((xhi - minX) / ZN_CELL_UNITS);
    const i32 r0 = MathFloor((maxY - yhi) / ZN_CELL_UNITS), r1 = MathCeil((maxY - ylo) / ZN_CELL_UNITS);
    ASSERT(c1 >= c0 && r1 >= r0);
    // With no samples to look at, the point is accepted with a zero normal, which ZnOrient
    // recognises.
    if (c1 == c0 || r1 == r0) return true;
    // A map converted without terrain gets no ground cover rather than a terrain query on nothing.
    const TrnTerrain* terrain = map->zoneSet->terrain;
    if (!terrain) return false;
    const ZnServices* sv = ZnGetServices();
    SampleTest test{flags, waterLevel, nullptr, 0, false};
    sv->visitSamples(terrain, static_cast<u32>(c0), static_cast<u32>(r0), static_cast<u32>(c1),
                     static_cast<u32>(r1), VisitSample, &test);
    if (test.rejected) return false;
    sv->surfaceNormal(terrain, x, y, normal);
    // h / v is the squared tangent of the slope. At 45 degrees both are equal, so flat cover fails
    // (1 < 2.99) and steep cover fails as well (0.33 < 1). Level ground has h = 0, which passes as
    // flat and fails as steep.
    const float h = normal[0] * normal[0] + normal[1] * normal[1];
    const float v = normal[2] * normal[2];
    if (flags & ZN_FLAG_FLAT) {
        if (v < FLAT_LIMIT * h) return false;
    } else if (flags & ZN_FLAG_STEEP) {
        if (STEEP_LIMIT * h < v) return false;
    }
    *shadowed = (m <= SHADOW_RADIUS && sv->pointShadowed(terrain, x, y)) ? 1 : 0;
    return true;
}

// Up is (0, 0, -1) because heights grow downwards. Steep cover faces along the horizontal part of
// the normal and ignores yaw, contour cover takes the normal as its up direction, and the rest
// stands upright and turns by yaw.
void ZnOrient(const ZnMap* map, u32 flags, const float position[3], const float normal[3], float yaw,
              float forward[3], float up[3]) {
    Vec3 n{normal[0], normal[1], normal[2]};
    // A zero z means that no usable normal was handed in, as after ZnGroundTest accepts a point
    // without samples. It is then queried here, or taken as straight up when there is no terrain.
    if (n.z == 0 && (flags & (ZN_FLAG_STEEP | ZN_FLAG_CONTOUR | ZN_FLAG_CONTOUR_LITE))) {
        const TrnTerrain* terrain = map->zoneSet ? map->zoneSet->terrain : nullptr;
        float q[3] = {0, 0, -1};
        if (terrain) ZnGetServices()->surfaceNormal(terrain, position[0], position[1], q);
        n = Vec3{q[0], q[1], q[2]};
    }
    if ((flags & ZN_FLAG_STEEP) && (n.x != 0 || n.y != 0)) {
        Vec3 f{};
        Vec3Normalize(&f, Vec3{n.x, n.y, 0});
        forward[0] = f.x, forward[1] = f.y, forward[2] = f.z;
        up[0] = 0, up[1] = 0, up[2] = -1;
        return;
    }
    if (flags & (ZN_FLAG_CONTOUR | ZN_FLAG_CONTOUR_LITE)) {
        // The lite form mixes 35% of the normal with 65% straight up, so it leans less than the
        // ground: (0.6, 0, -0.8) becomes (0.21, 0, -0.93) before it is normalized.
        if (!(flags & ZN_FLAG_CONTOUR))
            Vec3Normalize(&n, Vec3{0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f});
        Vec3 t{};
        Vec3Cross(&t, n, Vec3{std::cos(yaw), std::sin(yaw), 0});
        // The cross product is zero when the yaw direction runs along the normal. There is no
        // forward to take from it then, and the upright orientation below is used.
        if (t.x != 0 || t.y != 0 || t.z != 0) {
            Vec3 f{};
            Vec3Normalize(&f, t);
            forward[0] = f.x, forward[1] = f.y, forward[2] = f.z;
            up[0] = n.x, up[1] = n.y, up[2] = n.z;
            return;
        }
    }
    up[0] = 0, up[1] = 0, up[2] = -1;
    if (yaw == 0) {
        forward[0] = 0, forward[1] = 1, forward[2] = 0;
    } else {
        forward[0] = std::cos(yaw), forward[1] = std::sin(yaw), forward[2] = 0;
    }
}

// Uses the set's found and entries arrays as working space, so it must not be entered again before
// it returns. Both are cleared at the end, as the asserts on the next call demand.
void ZnPopulateCell(ZnMap* map, u32 level, i32 cx, i32 cy) {
    ZnZoneSet* set = map->zoneSet;
    ASSERT(set);
    ASSERT(set->entries.IsEmpty());
    ASSERT(set->found.IsEmpty());
    CollectZones(map, level, cx, cy);
    for (Zone* zone : set->found) {
        if (!zone->def) continue;
        const u32 coverage = ZnZoneCellCoverage(set, zone, level, cx, cy);
        // Zones reach this point because their partition cell is near, so many do not cover the
        // streaming cell at all; those have coverage 0.
        if (!coverage) continue;
        IZones::Def* def = zone->def;
        for (u32 i = 0; i < def->layerCount; ++i) {
            Layer* layer = &def->layers[i];
            // A layer without models has nothing to pick from.
            if (layer->level != level || layer->modelCount == 0) continue;
            set->entries.Push(PlacementEntry{zone, layer, coverage});
        }
    }
    if (!set->entries.IsEmpty()) PopulateCandidates(map, level, cx, cy);
    set->entries.Clear();
    set->found.Clear();
}

// Exports the given level and the coarser ones by populating the map block by block while
// exportTarget is set. Because cells seed their own generators, this reproduces what streaming
// would place. Finer levels are left alone.
void ZnExportAll(ZnMap* map, u32 level, u32 obstaclesOnly, Array<ZnExportRecord>* out) {
    ASSERT(level < ZN_LEVELS);
    ASSERT(out);
    ZnZoneSet* set = map->zoneSet;
    if (!set->exportedCells.buckets)
        HashInitialize(&set->exportedCells, HASH_NODE_OFFSET(IZones::CPlacementChunk, node), 8);
    set->exportTarget = out;
    set->exporting = 1;
    map->exportObstaclesOnly = obstaclesOnly;
    i32 saved[ZN_LEVELS][4] = {};
    // The cells now in the windows were populated without an export target. They are released so
    // that the blocks below populate them again and write records; the saved windows bring them
    // back at the end.
    for (u32 i = level; i < ZN_LEVELS; ++i) {
        ZnLevelGrid& grid = map->levels[i];
        for (u32 j = 0; j < 4; ++j) saved[i][j] = grid.window[j];
        ZnMapReleaseRect(map, i, grid.window);
        for (i32& v : grid.window) v = 0;
    }
    const i32* extent = map->levels[level].extent;
    const i32 block = static_cast<i32>(2 * ZN_HALF_SIZES[level]);
    for (i32 by = extent[1]; by < extent[3]; by += block) {
        for (i32 bx = extent[0]; bx < extent[2]; bx += block) {
            i32 windows[ZN_LEVELS][4] = {};
            windows[level][0] = bx;
            windows[level][1] = by;
            windows[level][2] = bx + block < extent[2] ? bx + block : extent[2];
            windows[level][3] = by + block < extent[3] ? by + block : extent[3];
            // Each coarser window covers the one below it plus one more cell on the low sides,
            // which ZnCoarserConflict looks at. Cells 10 up to 18 give (10 >> 1) - 1 = 4 up to (18
            // + 1) >> 1 = 9, before clipping to the extent.
            for (u32 i = level + 1; i < ZN_LEVELS; ++i) {
                const i32* below = windows[i - 1];
                const i32* e = map->levels[i].extent;
                i32* w = windows[i];
                w[0] = (below[0] >> 1) - 1;
                w[1] = (below[1] >> 1) - 1;
                w[2] = (below[2] + 1) >> 1;
                w[3] = (below[3] + 1) >> 1;
                if (w[0] < e[0]) w[0] = e[0];
                if (w[1] < e[1]) w[1] = e[1];
                if (w[2] > e[2]) w[2] = e[2];
                if (w[3] > e[3]) w[3] = e[3];
            }
            // Coarsest level first, because finer cells test their candidates against the coarser
            // instances already stored.
            for (u32 i = ZN_LEVELS; i-- > level;) ZnMapSetWindow(map, i, windows[i]);
            for (u32 i = ZN_LEVELS; i-- > level;) ZnMapSetWindow(map, i, nullptr);
        }
    }
    // Cleared before the saved windows are restored, so that the restored cells create their
    // models again and add no records.
    set->exportTarget = nullptr;
    set->exporting = 0;
    // The next export starts with no cells marked: with the buckets gone, the check at the top
    // sets the table up again. The table goes before the pool that holds its records.
    HashDestroy(&set->exportedCells);
    PoolDestroy(&set->exportedPool);
    for (u32 i = ZN_LEVELS; i-- > level;) ZnMapSetWindow(map, i, saved[i]);
    map->dirty = 1;
}
