// Ground cover: zone definitions with their layers, the model tables the scattering reads, and the
// zones (polygons with a coverage map and a BSP over their edges) that name the definitions.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/ZnMap.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Services/Partition.h"

struct TrnTerrain;
struct ZnExportRecord;

// Placement flags of a model slot.
inline constexpr u32 ZN_FLAG_UNDERWATER = 0x1;  // "underwater", "water-land"
inline constexpr u32 ZN_FLAG_NOSHADOW = 0x2;
inline constexpr u32 ZN_FLAG_CONTOUR = 0x4;
inline constexpr u32 ZN_FLAG_STEEP = 0x8;
inline constexpr u32 ZN_FLAG_FLAT = 0x10;
inline constexpr u32 ZN_FLAG_CONTOUR_LITE = 0x20;
inline constexpr u32 ZN_FLAG_FLOAT = 0x40;  // "float", "water-float"
inline constexpr u32 ZN_FLAG_WATER_ONLY = 0x80;
inline constexpr u32 ZN_FLAG_WATER_DEEP = 0x100;
inline constexpr u32 ZN_FLAG_OVERRIDE_NOPROP = 0x200;
inline constexpr u32 ZN_FLAG_SPECIAL_ONLY = 0x400;
inline constexpr u32 ZN_FLAG_SCALE_DOWN = 0x800;

inline constexpr u32 ZN_FADEBAND_NARROW = 0, ZN_FADEBAND_MEDIUM = 1, ZN_FADEBAND_WIDE = 2;
inline constexpr u8 ZN_NOISE_NONE = 0, ZN_NOISE_LIGHT = 1, ZN_NOISE_MEDIUM = 2, ZN_NOISE_HEAVY = 3,
                    ZN_NOISE_CROP = 4;

inline constexpr u32 ZN_MAX_DEF_ID = 65535;             // ids come from map data: larger ones are refused
inline constexpr u32 ZN_COVERAGE_COMPUTE = 0xFFFFFFFF;  // ZnZoneCreate's "compute the coverage"
inline constexpr float ZN_SQUARE = 192.0f;              // a coverage square's side
inline constexpr u32 ZN_MIN_VERTICES = 3, ZN_MAX_VERTICES = 100;

// Coverage values of a square or streaming cell.
inline constexpr u32 ZN_COVER_OUTSIDE = 0, ZN_COVER_PARTLY = 1, ZN_COVER_INSIDE = 3;

struct ZnTexSize {
    u32 width, height;
};
// Texture size classes 0..15 as stored, and class 16, the largest atlas.
inline constexpr u32 ZN_TEX_SIZE_CLASSES = 17;
inline constexpr ZnTexSize ZnTexSizeClass(u32 k) {
    return k >= 16 ? ZnTexSize{2048, 2048} : ZnTexSize{1u << (3 + (k + 1) / 2), 1u << (3 + k / 2)};
}

namespace IZones {

struct ModelInfo;
struct ClusterModel;

struct Layer {
    u32 level;
    u32 fadeband;
    float fadeStart;
    float radiusSelf;
    float radiusLower;
    float density;
    float scale;
    u8 noise;
    u32 modelCount;
    float* weights;
    u32* flags;
    const char16_t** modelNames;
    // Filled on first use: ModelInfo* for levels 1..4, ClusterModel* for level 0.
    void** modelEntries;
    float* fadeStarts;
};

// One block holds the record, its name, its layers, the slot arrays and the model names.
struct Def {
    virtual ~Def();
    static void operator delete(void* block) { MemFree(block); }

    char16_t* name = nullptr;  // owned copy, or null
    u32 id = 0;
    u32 refCount = 0;
    u32 layerCount = 0;
    const char16_t* inlineName = nullptr;  // into the block, or null
    Layer* layers = nullptr;
    HashNode node;  // the name hash
};

struct ModelInfo {
    virtual ~ModelInfo();
    char16_t* name = nullptr;
    float obstacleRadius = 0;
    float height = 0;
    float drawDistance = 3000.0f;
    u32 noOcclusionFade = 0;
    HashNode node;
};

struct ClusterModel {
    virtual ~ClusterModel();
    char16_t* name = nullptr;
    u32 number = 0;  // 1-based, in registration order
    u32 width = 0, height = 0;
    HashNode node;
};

struct Zone {
    u32 coverageOffset;
    i32 coverageX0, coverageY0, coverageX1, coverageY1;  // squares, ends exclusive
    i32 bspRoot;
    Def* def;
    PartitionNode node;  // word0 is the population's query stamp
    u32 seed;
    float waterLevel;
    u32 vertexCount;
    u32 firstVertex;
};

// The interior lies on the positive side: s = (p.x - x) dy - (p.y - y) dx > 0 is front.
struct BspNode {
    float x, y, dx, dy;
    i32 front, back;  // -1: leaf (front leaf inside, back leaf outside)
};

// Scratch of the population: a layer of a zone that covers the cell being filled.
struct PlacementEntry {
    Zone* zone;
    Layer* layer;
    u32 coverage;
};

}  // namespace IZones

struct ZnBspWork {
    i32 node;
    float x, y, dx, dy;
};

struct ZnDefTable {
    Array<IZones::Def*> defs{64};  // by id; entry 0 always empty
    HashTable byName;
    Array<u32> freeIds{64};
    u32 purged = 0;
};

struct ZnModelTable {
    Array<ModelCollisionRecord> scratch{16};  // {u32 kind, f32 a, f32 b, u32}
    HashTable clusterModels;
    HashTable modelInfos;
};

struct ZnZoneSet {
    Array<u8> coverage{16384};
    Array<IZones::BspNode> nodes{16384};
    void* environment = nullptr;
    Partition partition;
    u32 withPartition = 0;
    PartitionRect mapRect{};
    ZnDefTable* defs = nullptr;
    Array<ZnExportRecord>* exportTarget = nullptr;
    u32 exporting = 0;
    HashTable exportedCells;
    BlockPool exportedPool{nullptr, nullptr, 64};
    Array<i32> discStack{64};
    Array<IZones::PlacementEntry> entries{21};
    Array<ZnBspWork> bspWork{12};
    Array<IZones::Zone*> found{64};
    u32 queryStamp = 0;
    BlockPool zonePool{nullptr, nullptr, 64};
    TrnTerrain* terrain = nullptr;
    Array<Vec2> vertices{16384};
    Array<IZones::Zone*> zones{64};
};

// The component object; the map record keeps it.
struct ZnZones {
    ZnDefTable defs;
    ZnModelTable models;
    ZnMap map;
    ZnZoneSet zoneSet;
};

// ---- Definitions.
void ZnDefTableInit(ZnDefTable* table);
// Arrays of layerCount entries, except weights, flags and names (consecutive terminated strings):
// one per model slot over all layers. Id 0 takes the most recently freed id, else the array's
// length; an id above ZN_MAX_DEF_ID is refused (null).
IZones::Def* ZnDefCreate(ZnDefTable* table, u32 id, const char16_t* name, u32 layerCount,
                         const u32* fadebands, const float* radiusSelf, const float* radiusLower,
                         const float* density, const float* scale, const u8* noise, const u32* modelCounts,
                         const float* weights, const char16_t* names, const u32* flags);
// The definition of the id, or null.
IZones::Def* ZnDefFind(const ZnDefTable* table, u32 id);
IZones::Def* ZnDefFindByName(const ZnDefTable* table, const char16_t* name);
void ZnDefAddRef(IZones::Def* def);
void ZnDefRelease(IZones::Def* def);
// Deletes the definitions no zone holds; their ids become free.
void ZnDefPurge(ZnDefTable* table);
// Appends the distinct level-0 model names (first seen kept, case-insensitive).
void ZnDefCollectClusterModelNames(const ZnDefTable* table, bool usedOnly, Array<const char16_t*>* out);
void ZnDefTableDestroy(ZnDefTable* table);

u32 ZnLayerLevel(float radiusSelf);
float ZnLayerFadeStart(u32 level, u32 fadeband);

// ---- Model tables.
void ZnModelTableInit(ZnModelTable* tables);
void ZnModelTableDestroy(ZnModelTable* tables);
void ZnClusterModelsRegister(ZnModelTable* tables, u32 count, const char16_t* const* names,
                             const ZnTexSize* sizes);
IZones::ClusterModel* ZnClusterModelFind(const ZnModelTable* tables, const char16_t* name);
void ZnClusterModelSizes(const ZnModelTable* tables, u32 count, const char16_t* const* names,
                         ZnTexSize* sizes);
IZones::ModelInfo* ZnModelInfoGet(ZnModelTable* tables, const char16_t* name);
IZones::ModelInfo* ZnModelInfoCreate(ZnModelTable* tables, const char16_t* name);
// The model info of a file's records and flags word, as ZnModelInfoCreate reads them.
void ZnModelInfoApply(IZones::ModelInfo* info, u32 flags, const ModelCollisionRecord* records, u32 count);

// ---- Zones.
// defs: the definitions the zones name (may be null when no zone names one).
void ZnZoneSetInit(ZnZoneSet* set, const PartitionRect& mapRect, bool withPartition, ZnDefTable* defs);
// coverageOffset ZN_COVERAGE_COMPUTE computes the coverage; otherwise rect holds x0, y0, x1, y1.
IZones::Zone* ZnZoneCreate(ZnZoneSet* set, u32 defId, u32 vertexCount, const Vec2* vertices, u32 seed,
                           float waterLevel, u32 coverageOffset, const i32* rect);
void ZnZoneBounds(const ZnZoneSet* set, const IZones::Zone* zone, PartitionRect* out);
void ZnZoneSetInsert(ZnZoneSet* set, IZones::Zone* zone);
const Vec2* ZnZoneVertices(const ZnZoneSet* set, const IZones::Zone* zone);

bool ZnZoneContainsPoint(const ZnZoneSet* set, const IZones::Zone* zone, const Vec2& point);
bool ZnZoneContainsDisc(ZnZoneSet* set, const IZones::Zone* zone, const Vec2& point, float radius);
// Whether the segment touches the inside; *wholly whether it lies wholly inside.
bool ZnZoneTestSegment(ZnZoneSet* set, const IZones::Zone* zone, const Vec2& origin, const Vec2& delta,
                       bool* wholly);
u32 ZnZoneClassifySquare(ZnZoneSet* set, const IZones::Zone* zone, float x, float y);
void ZnZoneComputeCoverage(ZnZoneSet* set, IZones::Zone* zone);
// The 2-bit cell of square (i, j); 0 outside the zone's coverage rectangle.
u32 ZnZoneCoverageAt(const ZnZoneSet* set, const IZones::Zone* zone, i32 i, i32 j);
// 0, 1 or 3 for a streaming cell of a level.
u32 ZnZoneCellCoverage(const ZnZoneSet* set, const IZones::Zone* zone, u32 level, i32 cx, i32 cy);
void ZnZoneSetCoverageBytes(ZnZoneSet* set, u32 count, const u8* bytes);
const Array<u8>& ZnZoneSetGetCoverageBytes(const ZnZoneSet* set);
const Array<Vec2>& ZnZoneSetGetVertices(const ZnZoneSet* set);
void ZnZoneSetTrim(ZnZoneSet* set);
void ZnZoneSetClear(ZnZoneSet* set);
void ZnZoneSetDestroy(ZnZoneSet* set);

// zones: the map's ZnZones, or null while the map has none.
void ZnSetEnvironment(void* zones, void* environment);
void ZnSetTerrain(void* zones, TrnTerrain* terrain);
// The terrain last handed to the zones (null before any, or without zones).
TrnTerrain* ZnGetTerrain(const void* zones);

// ---- BSP.
// The tree of a polygon's edges (at least 3 vertices); returns the root's node index.
i32 ZnZoneBspBuild(ZnZoneSet* set, const Vec2* vertices, u32 count);
float ZnZoneLineDistSq(const IZones::BspNode& node, const Vec2& point);

// ---- The Zones component: its chunk, import, conversion and per-frame entries ---------------------
// Safety: both forms of the chunk are map data. The import refuses the chunk (returns null) for
// counts, sizes and values that would reach a failed check, and skips with a level-2 line a zone
// it cannot place (too many or too few vertices, a point or water level that is not finite or lies
// beyond MATH_ROUND_LIMIT, a missing definition); the conversion checks every count against the
// bytes left and writes a zone the import will skip unchanged, without coverage.
inline constexpr u32 ZN_CHUNK_MAGIC = 0x59220320;
inline constexpr u32 ZN_CHUNK_VERSION = 10;

// An empty component over the map rectangle {min x, min y, max x, max y}.
ZnZones* ZnCreate(const float* rect4, u32 mapFlags);
// The expanded chunk with its file-name list, or null when the chunk is refused.
ZnZones* ZnImport(const float* rect4, u32 mapFlags, u32 size, const void* data, const char16_t* names);
// As ZnImport; without clusters the cluster models are not loaded (the conversion's own zones).
ZnZones* ZnImportData(const float* rect4, u32 mapFlags, u32 size, const void* data, const char16_t* names,
                      bool clusters);
// The clustered models, then every level window reset.
void ZnMapAfterLoad(ZnZones* zones);
// Appends the expanded form of a stored chunk; false when the chunk is refused.
bool ZnBloat(const float* rect4, u32 mapFlags, u32 size, const void* data, Array<u8>* out);
void ZnDestroy(ZnZones* zones);
void ZnUpdate(ZnZones* zones, const float* eye3, const float* target3);
// pass 0 main, 1 reflection.
void ZnDraw(ZnZones* zones, u32 pass, float timeStep, float windSway, u32 frameCount,
            Array<HandleRecord*>* list);
void ZnSetUpdatesEnabled(ZnZones* zones, bool enabled);
// Every instance of levels `level`..4 (0..4) over the whole map; obstaclesOnly: those with an
// obstacle size (the sight builder exports from level 1, the path builder from level 2).
void ZnExport(ZnZones* zones, u32 level, bool obstaclesOnly, Array<ZnExportRecord>* out);

// The map's component row.
struct MapRecord;
struct MapBloatContext;
struct MsProgress;
void ZnCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                            MapRecord* record);
u32 ZnImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                    const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void ZnDestroyHandler(u32 chunkCode, MapRecord* record);
// Converts the chunk, then imports what it wrote into the conversion's zones (no cluster models).
u32 ZnBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                   MapBloatContext* context, MsProgress* progress, Array<u8>* out);
