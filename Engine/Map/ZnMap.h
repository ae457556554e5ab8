// Ground cover near the camera: the population that scatters instances over a streaming cell from
// the zones that reach it (and exports them as obstacles for the sight and path builders), and the
// zone map that keeps one toroidal window of cells per level around the camera, streams cells in and
// out, picks what each pass draws and fades it.
//
// Cells come in five levels, 96 x 2^L units wide; each offers five candidate squares, so a cell
// holds at most five instances. Placement is reproducible: each cell seeds its own Park-Miller
// generator from the zone's seed, the level and the cell, and draws from it in a fixed order.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/ZnMapCluster.h"

struct HandleRecord;
struct ZnZoneSet;
struct ZnModelTable;
struct TrnTerrain;
namespace IZones {
struct Layer;
struct Zone;
}  // namespace IZones

// ---- Levels and windows -----------------------------------------------------------------------------
inline constexpr u32 ZN_LEVELS = 5;
inline constexpr float ZN_CELL_UNITS = 96.0f;  // a level-0 cell; level L doubles it L times
// Half window sizes in cells: the windows reach about as far as each level's draw distance.
inline constexpr u32 ZN_HALF_SIZES[ZN_LEVELS] = {24, 24, 20, 17, 11};
// (half size - 1) x cell size: instances beyond it are not drawn.
inline constexpr float ZN_DRAW_DISTANCES[ZN_LEVELS] = {2208.0f, 4416.0f, 7296.0f, 12288.0f, 15360.0f};
// An eye move of more than this many 96-unit cells is a jump: every window moves without comparing.
inline constexpr i32 ZN_JUMP_CELLS = 32;
// Runs of instances grow by this many records; released runs are reused.
inline constexpr u32 ZN_POOL_GROWTH = 8192;
inline constexpr u32 ZN_CANDIDATES = 5;
inline constexpr u32 ZN_MAX_SLOT = 255;

// ---- Instances and export records -------------------------------------------------------------------
namespace IZones {

// One placed ground-cover item. The model is tagged by the level: levels 1..4 hold the instance's
// model (none while exporting), level 0 the cluster-model number. A released run keeps the index of
// the next free run in its first record's model word.
struct Instance {
    union {
        HandleRecord* handle;
        u32 cluster;
        i32 nextFree;
    } model;
    u8 level;
    u8 slot;
    float position[3];  // z grows downwards
    float forward[3];
    float up[3];
    float holdTimer;  // view-blocking fade
    float opacity;    // 0..1
    const Layer* layer;
    u32 stamp;  // frame of the last draw
};

// A cell already exported (pooled, hashed while an export runs).
struct CPlacementChunk {
    u32 level;
    u32 x;
    u32 y;
    HashNode node;
};

}  // namespace IZones

// One exported instance for the sight and path builders. The name points into the definition.
struct ZnExportRecord {
    const char16_t* name;
    float position[3];
    float forward[3];
    float up[3];
    float size;  // scale x the model's obstacle radius
    float scale;
};

// ---- The zone map -----------------------------------------------------------------------------------
// Cell words: 0 = empty; else count << 29 | taken candidates << 24 | run index.
inline constexpr u32 ZN_WORD_COUNT_SHIFT = 29;
inline constexpr u32 ZN_WORD_TAKEN_SHIFT = 24;
inline constexpr u32 ZN_WORD_RUN_MASK = 0xFFFFFF;

struct ZnLevelGrid {
    i32 window[4];  // x0, y0, x1, y1 in level cells, ends exclusive; all 0 when empty
    i32 extent[4];  // the map rectangle in level cells
    Array<u32> cells{0};
    u32 sideX, sideY;
    i32 origin[2];  // the cell the offsets were last reset to
    i32 offset[2];  // toroidal, in [0, side)
};

struct ZnMap {
    float rect[4];  // minX, minY, maxX, maxY
    u32 flags;      // the map's flags
    ZnLevelGrid levels[ZN_LEVELS];
    float lastEye[3];
    float lastTarget[3];
    float viewDir[3];
    float viewDistance;
    // pools[k - 1] holds runs of k instances.
    Array<IZones::Instance> pools[ZN_CANDIDATES];
    i32 freeHeads[ZN_CANDIDATES];
    u32 dirty;  // a visibility pass is due
    u32 frozen;
    // Clustered ground cover (level 0).
    ZnClusterState cluster;
    Array<const IZones::Instance*> clusterScratch{64};
    // Draw lists per pass.
    Array<IZones::Instance*> drawInstances[2];
    Array<IZones::ClusterCell*> drawClusters[2];

    // What the population reads (its scratch and the export state live in the zone set).
    ZnZoneSet* zoneSet;
    ZnModelTable* models;
    RandomPm random;
    u32 exportObstaclesOnly;
    u32 exportCellDone;  // the cell being populated was exported before
};

// withGrids: import and creation (not bloat). The zone set and model tables feed the population.
void ZnMapInit(ZnMap* map, const float rect[4], u32 mapFlags, u32 withGrids, ZnZoneSet* zoneSet,
               ZnModelTable* models);
void ZnMapUpdate(ZnMap* map, const float eye[3], const float target[3]);
// A visibility pass still due is a failed check: the update runs first.
void ZnMapDraw(ZnMap* map, u32 pass, float timeStep, float windSway, u32 frameCount,
               Array<HandleRecord*>* list);
void ZnMapVisibility(ZnMap* map);
// For levels 4 down to 0, releases and repopulates the current window; a visibility pass is due.
void ZnMapReset(ZnMap* map);
void ZnMapDestroy(ZnMap* map);

// The cell store: count 1..5 instances with the taken candidate mask.
void ZnMapStoreCell(ZnMap* map, u32 level, i32 cx, i32 cy, u32 count, u32 takenMask,
                    const IZones::Instance* instances);
// The cell's count (0 when empty or outside the window), its run and taken mask.
u32 ZnMapCellRun(const ZnMap* map, u32 level, i32 cx, i32 cy, IZones::Instance** run, u32* takenMask);
void ZnMapMoveWindow(ZnMap* map, u32 level, i32 cx, i32 cy);
// Rectangles in level cells, ends exclusive.
void ZnMapPopulateRect(ZnMap* map, u32 level, const i32 rect[4]);
void ZnMapReleaseRect(ZnMap* map, u32 level, const i32 rect[4]);
// With a window: resets the grid to its corner, stores and populates it (the old one must be empty).
// Null: releases the current window and empties it.
void ZnMapSetWindow(ZnMap* map, u32 level, const i32 window[4]);

// Distance fade of pass 0, with the view-blocking fade of levels 2..4; `appended` render models were
// added for the instance this frame (the ray tests them).
void ZnInstanceFade(ZnMap* map, IZones::Instance* instance, float timeStep, HandleRecord* const* appended,
                    u32 appendedCount);
// The first opacity of a new instance: 0 at or beyond the level's draw distance, 1 within the fade
// start, linear between.
float ZnInstanceFadeIn(const ZnMap* map, u32 level, float fadeStart, const float position[3]);

// ---- Population -------------------------------------------------------------------------------------
// Candidate squares: lower left corners in cell widths; each square is 0.4 wide.
inline constexpr float ZN_CANDIDATE_CORNERS[ZN_CANDIDATES][2] = {
    {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
inline constexpr float ZN_CANDIDATE_SIDE = 0.4f;
extern const float ZN_NOISE_TABLE[16][16];

void ZnPopulateCell(ZnMap* map, u32 level, i32 cx, i32 cy);
// Bilinear noise of the table at (x f, y f), indices wrapped into 0..15.
float ZnValueNoise(float x, float y, float f);
// Kind "none" draws one float from the generator; the others draw nothing. An unknown kind is a
// failed check.
float ZnCandidateNoise(u32 kind, float px, float py, RandomPm* random);
// The first slot whose weight is not below r, else the last; -1 for a layer without slots.
i32 ZnPickSlot(float r, const float* weights, u32 count);
// Whether a coarser instance (or a candidate reaching in from the coarser neighbour) lies within
// its radiusLower + m of p.
bool ZnCoarserConflict(const ZnMap* map, const float p[2], float m, u32 level, i32 cx, i32 cy);
// Accepts the point or not; normal gets the surface normal (z 0 when not queried) and shadowed
// whether the ground lies in full shadow. Without terrain every point is refused.
bool ZnGroundTest(const ZnMap* map, const float p[2], float m, float waterLevel, u32 flags, float normal[3],
                  u32* shadowed);
// normal with z 0 is queried at position.
void ZnOrient(const ZnMap* map, u32 flags, const float position[3], const float normal[3], float yaw,
              float forward[3], float up[3]);
// Exports every instance of levels `level`..4 over the whole map (obstaclesOnly: those with an
// obstacle size), then puts the current windows back.
void ZnExportAll(ZnMap* map, u32 level, u32 obstaclesOnly, Array<ZnExportRecord>* out);

// ---- Services (tests replace them) ------------------------------------------------------------------
struct ZnServices {
    HandleRecord* (*modelCreate)(const char16_t* name, const float* position, u32 options);
    void (*modelSetLayer)(HandleRecord* model, u32 layer);
    void (*modelSetPositionUp)(HandleRecord* model, const float* position, const float* forward,
                               const float* up);
    void (*modelSetScale)(HandleRecord* model, float scale);
    void (*modelSetFadeDistance)(HandleRecord* model, float distance);
    void (*modelSetOpacity)(HandleRecord* model, u32 opacity);
    u32 (*modelUpdate)(HandleRecord* model, Array<HandleRecord*>* list, float seconds, u32 options);
    void (*handleClose)(HandleRecord* handle);
    // Nonzero when the unit ray hits the render model nearer than *distance (lowered then).
    u32 (*renderModelIntersectRay)(HandleRecord* model, const float* origin, const float* direction,
                                   float* distance);
    const u32* (*visBits)(u32 set, u32 level);
    // Terrain: altitude at a point (false when nothing is there), the surface normal, full shadow.
    bool (*altitude)(const TrnTerrain* terrain, float x, float y, float* out);
    void (*surfaceNormal)(const TrnTerrain* terrain, float x, float y, float* normal);
    bool (*pointShadowed)(const TrnTerrain* terrain, float x, float y);
    // Visits the height and ground type of every sample of the rectangle (sample columns and rows
    // from the map's left and top edges, ends exclusive) until the visitor says stop; false when
    // the rectangle lies off the terrain.
    bool (*visitSamples)(const TrnTerrain* terrain, u32 x0, u32 y0, u32 x1, u32 y1,
                         bool (*visit)(void* context, float height, u32 groundType), void* context);
    u32 (*randomNext)(RandomPm* random);
    float (*randomFloat)(RandomPm* random);
    // The clustered cover's wind step (it sets a device constant).
    void (*clusterWind)(ZnClusterState* state, float timeStep, float windSway);
};
// Null restores the real services.
void ZnSetServices(const ZnServices* services);
const ZnServices* ZnGetServices();
