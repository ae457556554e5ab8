// The terrain: a height field over the map's rectangle in square chunks of 32 x 32 cells, with
// its per-sample grids (heights, ground indices, sunlight intensity), the per-chunk coded shadows,
// the chunk records that the update builds, lights and textures one by one, and the task queues
// that order that work. Everything here runs on the one task that owns the map; the side-set node
// pool and the scratch slots are process-wide for that reason.
//
// Axes: sample (i, j) stands at x = min x + 96 i, y = max y - 96 j (columns east, rows south).
// Chunk (cx, cy) reads samples 32 cx .. 32 cx + 32 by 32 cy .. 32 cy + 32: neighbours share edges,
// so every grid carries one closing column and row beyond its sample counts.
//
// Safety: the grids are sized from counts that the import has checked; the shadow store and the
// two-bit grid read archive bytes and refuse short or overlong records with 0. Bad indices, rects
// and states given by the program itself are failed checks.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/TileGrid.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/Terrain/TrnCodec.h"

// ---- Sizes -------------------------------------------------------------------------------------
inline constexpr float TRN_SAMPLE_SPACING = 96.0f;
inline constexpr float TRN_CHUNK_SIZE = TRN_SAMPLE_SPACING * TRN_CHUNK_SAMPLES;  // 3072 units
// A shadow block: 32 x 32 cell bits, 4 bytes a row, the westmost cell in bit 7.
inline constexpr u32 TRN_SHADOW_BLOCK_BYTES = 128;
// Growth step of the store's coded bytes.
inline constexpr u32 TRN_SHADOW_CODED_STEP = 256;

// Sample and chunk rectangles: first x, first y, end x, end y (ends exclusive).
struct TrnRect {
    u32 x0, y0, x1, y1;
};
// World rectangle.
struct TrnWorldRect {
    float minX, minY, maxX, maxY;
};

bool TrnRectContains(const TrnRect& rect, u32 x, u32 y);
bool TrnRectIsValid(const TrnRect& rect);

// ---- Sample grids ------------------------------------------------------------------------------
// Tiled grids of (32 tx + 1) x (32 ty + 1) samples: tx x ty full tiles, then one extra tile column
// and row whose entries point into shared padding tiles (only element column 0 of an extra-column
// entry and element row 0 of an extra-row entry are used). One allocation holds every tile; the
// grid's tiles[0] is its start. Freed by TrnPaddedGridFree (through TrnMapFree), never
// TileGridDestroy.
struct TrnZRange {
    float minZ, maxZ;
};
struct TrnHeightGrid {
    TileGrid tiles;
    TrnZRange* ranges;  // tx * ty, chunk (cx, cy) at cy * tx + cx
    u32 chunksX, chunksY;
};

template <class T>
void TrnPaddedGridCreate(TileGridOf<T>* grid, u32 countX, u32 countY);
template <class T>
void TrnPaddedGridFree(TileGridOf<T>* grid);
void TrnHeightGridCreate(TrnHeightGrid* grid, u32 countX, u32 countY);
void TrnHeightGridFree(TrnHeightGrid* grid);

// Iterators: Base's TileGridIter (float) and TiledGridIter (byte) over a rect. A run is the part
// of a row inside one tile; callers step through a run's elements themselves. Begin positions at
// the rect's first sample, or at (0, 0) when that tile lies outside the table. An empty band of
// columns (x0 = x1) is positioned with a run of 0 and must not be advanced.
void TileGridIterBegin(TileGridIter* iter, const TileGrid* grid, const TrnRect& rect);
// Neighbours of the element `cur` of the current run.
float TileGridIterRight(const TileGridIter* iter, const float* cur);
float TileGridIterLeft(const TileGridIter* iter, const float* cur);
float TileGridIterUp(const TileGridIter* iter, const float* cur);
float TileGridIterDown(const TileGridIter* iter, const float* cur);
// The sample at (x, y) by the tile table; a tile outside the table is a failed check.
float* TileGridIterSampleAt(const TileGridIter* iter, u32 x, u32 y);
template <class T>
T* TrnGridSampleAt(const TileGridOf<T>* grid, u32 x, u32 y);

void ByteTileGridIterBegin(TiledGridIter* iter, const TiledGrid* grid, const TrnRect& rect);
void ByteTileGridIterNextRun(TiledGridIter* iter);
// The element after `cur`; past the run's end, the first of the next run.
u8* ByteTileGridIterAdvance(TiledGridIter* iter, u8* cur);

// The chunk's smallest and largest height over its 33 x 33 samples, for a chunk rect or all.
void TrnZRangeCompute(TrnHeightGrid* grid, const TrnRect& chunks);
void TrnZRangeComputeAll(TrnHeightGrid* grid);

// Bounding box of a chunk.
struct TrnBounds {
    float minX, minY, maxX, maxY, minZ, maxZ;
};
TrnBounds TrnChunkGetBox(const TrnHeightGrid* grid, const TrnWorldRect& world, u32 cx, u32 cy);

// ---- Shadow store ------------------------------------------------------------------------------
// Per chunk, row-major: the coded 272 x 272-bit shadow (an offset into the shared coded bytes: the
// array grows, so records keep offsets, not pointers) and the chunk's 128-byte block.
struct TrnShadowRecord {
    u32 size;
    u32 offset;
    u8* block;
};
struct TrnShadowStore {
    TrnShadowRecord* records;
    u8* blocks;
    u32 chunksX, chunksY;
    Array<u8> coded;
};

void TrnShadowStoreCreate(TrnShadowStore* store, u32 chunksX, u32 chunksY);
void TrnShadowStoreFree(TrnShadowStore* store);
// Every chunk gets the one coded copy of an all-zero image.
void TrnShadowStoreReset(TrnShadowStore* store);
// Decodes the chunk's shadow into 272 rows of 34 bytes: 1, or 0 on bad data.
u32 TrnShadowDecode(const TrnShadowStore* store, u32 cx, u32 cy, u8* out);
// Records {u32 size, size coded bytes, 128 block bytes} per chunk over [*cursor, end): 1 and the
// cursor past them, or 0 when a record runs past the end (the cursor then stays).
u32 TrnShadowStoreRead(TrnShadowStore* store, const u8** cursor, const u8* end);
void TrnShadowStoreWrite(const TrnShadowStore* store, Array<u8>* out);

// ---- Two-bit grid ------------------------------------------------------------------------------
// Row-major, four samples a byte, the first in the two lowest bits.
struct TrnTwoBitGrid {
    u32 countX, countY;
    u8* bytes;
};
void TrnTwoBitGridInit(TrnTwoBitGrid* grid, u32 countX, u32 countY);
void TrnTwoBitGridFree(TrnTwoBitGrid* grid);
// countX * countY / 4 bytes of 32 x 32-sample blocks (block rows, then blocks, each 32 rows of 8
// bytes): 1, or 0 with the cursor unchanged when fewer bytes remain.
u32 TrnTwoBitGridRead(TrnTwoBitGrid* grid, const u8** cursor, const u8* end);

// ---- Grids of a terrain ------------------------------------------------------------------------
struct TrnMap {
    u32 countX, countY;
    TrnHeightGrid heights;
    TiledGrid ground;        // ground index per sample
    Array<u32> groundTypes;  // 0 .. 127 per ground entry
    Array<u8> groundBytes;   // parallel to groundTypes
    TiledGrid intensity;     // sunlight 0 .. 255 per sample
    TrnShadowStore shadows;
    TrnTwoBitGrid twoBit;
};

void TrnMapInit(TrnMap* map, u32 countX, u32 countY);
void TrnMapFree(TrnMap* map);
void TrnMapSetGroundTypes(TrnMap* map, u32 count, const u32* values);
void TrnMapSetGroundBytes(TrnMap* map, u32 count, const u8* values);

// Side s neighbours: 0 = cx - 1, 1 = cx + 1, 2 = cy - 1, 3 = cy + 1 (opposite: s ^ 1).
inline constexpr u32 TRN_SIDES = 4;

// ---- Mesh tables -------------------------------------------------------------------------------
// Every chunk is meshed over its 33 x 33 samples by a quadtree of square patches and, inside each
// leaf patch, a bintree of right isosceles triangles. Coordinates are chunk-local samples (x east,
// y south). Built once on first use and shared by every chunk.
inline constexpr u32 TRN_MESH_SIDE = TRN_CHUNK_SAMPLES;              // 32 cells a side
inline constexpr u32 TRN_MESH_VERTICES = 33 * 33;                    // 1089
inline constexpr u32 TRN_BINTREE_NODES = 4094;                       // levels 0 .. 10 of the 32 x 32 tree
inline constexpr u32 TRN_BINTREE_INNER = TRN_BINTREE_NODES / 2 - 1;  // nodes 0 .. 2045 have children
inline constexpr u32 TRN_PATCHES = 1365;                             // sizes 32, 16, 8, 4, 2, 1
inline constexpr u32 TRN_LEAVES_MAX = 1024;
inline constexpr u32 TRN_QUADS = 1024;
inline constexpr u32 TRN_QUAD_INDICES = TRN_QUADS * 6;  // 6144 u16, 12,288 bytes
inline constexpr u32 TRN_FULL_INDICES = 2048 * 3;       // a full tree's index list
inline constexpr u32 TRN_NEAR_INDEX_COUNT = 4096;       // recorded by near-detail chunks
inline constexpr u32 TRN_NO_BASE = 0xFFFF;
// Side types of edge entries: 0x10 marks the x sides, 0x20 the y sides.
enum : u32 {
    TRN_EDGE_WEST = 17,
    TRN_EDGE_EAST = 18,
    TRN_EDGE_NORTH = 36,
    TRN_EDGE_SOUTH = 40,
};
// Side bits of a patch mask: 1 west, 2 east, 4 north, 8 south (side s is bit 1 << s).
struct TrnPatchInfo {
    u8 size, x, y, sideMask;
    u16 bitOffset;          // first of its 4 s^2 - 2 bintree bits
    u16 across[TRN_SIDES];  // same-size patch across each side (mirrored into the next chunk)
};
struct TrnMeshTables {
    u8 vertexX[TRN_MESH_VERTICES], vertexY[TRN_MESH_VERTICES];
    u16 vertexAt[TRN_MESH_VERTICES];  // 33 y + x -> number
    u16 nodes[TRN_BINTREE_NODES][3];  // apex, left, right
    u16 baseNode[TRN_BINTREE_NODES];  // sharing the hypotenuse, or TRN_NO_BASE
    u8 baseSide[TRN_BINTREE_NODES];   // side of the hypotenuse, or 0xFF inside
    TrnPatchInfo patches[TRN_PATCHES];
    u16 patchAt[TRN_PATCHES];  // level base + row-major cell -> number
    // Node whose hypotenuse is the stretch [j L, (j + 1) L] of a side, L = 32 >> k (k = 0 .. 4).
    u16 edgeNodes[TRN_SIDES][5][16];
    u8 visitOrder[4];  // children of a patch, first listed first
    float texCoord[TRN_MESH_SIDE + 1];
};
const TrnMeshTables& TrnTableInit();
// Patch of the given size at (x, y), both multiples of the size.
u32 TrnPatchAt(u32 size, u32 x, u32 y);
// Side index 0 .. 3 of a side type; another value is a failed check.
u32 TrnEdgeSide(u32 type);
u32 TrnEdgeType(u32 side);
// The near-detail index list: quad k gives 4k, 4k + 1, 4k + 2, 4k + 2, 4k + 1, 4k + 3.
void TrnQuadIndexFill(u16* out);

// ---- Chain pool and patch-tree boxes -----------------------------------------------------------
// Blocks of 16 u16 entries linked by number; block 0 is reserved to mean none.
inline constexpr u32 TRN_CHAIN_ENTRIES = 16;
inline constexpr u32 TRN_CHAIN_GROWTH = 65536;
// Block numbers are u16 and 0 means none.
inline constexpr u32 TRN_CHAIN_MAX_BLOCKS = 65534;
struct TrnChainBlock {
    u16 next;
    u16 entries[TRN_CHAIN_ENTRIES];
};
struct TrnChainPool {
    Array<TrnChainBlock> blocks;
    u16 freeHead;
};
void TrnChainPoolInit(TrnChainPool* pool);
void TrnChainPoolFree(TrnChainPool* pool);
// First of ceil(n / 16) linked blocks (0 for n = 0).
u16 TrnChainAlloc(TrnChainPool* pool, u32 n);
// Returns a chain to the pool.
void TrnChainFree(TrnChainPool* pool, u16 first);

// Patch bits (172 bytes, byte 0 = 255) then bintree bits (512 bytes).
inline constexpr u32 TRN_BOX_PATCH_BYTES = 172;
inline constexpr u32 TRN_BOX_BINTREE_BYTES = 512;
inline constexpr u32 TRN_BOX_BITS_BYTES = TRN_BOX_PATCH_BYTES + TRN_BOX_BINTREE_BYTES;
inline constexpr u32 TRN_BOX_INLINE_LEAVES = 4;
struct TrnChunkBox {
    u32 leafCount;
    TrnChainPool* pool;
    u16 inlineLeaves[TRN_BOX_INLINE_LEAVES];
    u16 firstBlock;  // chain of the leaves after the inline ones
    u16 walkBlock;
    u16 total;
    u16 walked;
    u8* bits;
    u8* bintree;
    u32 signature;
};
void TrnBoxInit(TrnChunkBox* box, TrnChainPool* pool);
// Frees the bit storage and returns the chain.
void TrnBoxFree(TrnChunkBox* box);
// Leaf count 1, signature 0, no leaves, bits clear but the root byte; the chain goes back.
void TrnBoxReset(TrnChunkBox* box);
// Starts a walk: the inline leaves (their count is returned); TrnChainNext gives the rest.
u32 TrnBoxWalkBegin(TrnChunkBox* box, const u16** entries);
// Up to 16 leaves of the next chain block of the walk; 0 at the end.
u32 TrnChainNext(TrnChunkBox* box, const u16** entries);

// Copies `from` into `box` (same pool, never itself): leaf count, bits and signature, and hands
// over from's leaf list (from's list is left empty).
void TrnBoxCopy(TrnChunkBox* box, TrnChunkBox* from);
// As TrnBoxCopy, but only the leaf list moves.
void TrnBoxTake(TrnChunkBox* box, TrnChunkBox* from);
// 1 when patch p's bit is set (patch 0 always exists).
u32 TrnBoxPatchExists(const TrnChunkBox* box, u32 p);
// 1 when patch p (0 .. 340) has any child bit set; 0 for the unsplittable size-1 patches.
u32 TrnBoxPatchSplit(const TrnChunkBox* box, u32 p);
// The nearest of p and its ancestors other than 0 whose bit is set, or 0.
u32 TrnBoxFindExisting(const TrnChunkBox* box, u32 p);
// Sets p's children bits (p must exist and be splittable); the count grows by 3 and the
// signature tells the new state apart.
void TrnBoxSplit(TrnChunkBox* box, u32 p);
// Every patch and bintree bit set: 1024 size-1 leaves, signature all ones.
void TrnBoxSetFull(TrnChunkBox* box);
// Rebuilds the leaf list from the patch bits, depth first in the tables' visiting order.
void TrnBoxCollectLeaves(TrnChunkBox* box);
// The whole leaf list into `out` (room for 1024); returns its length.
u32 TrnBoxLeaves(TrnChunkBox* box, u16* out);
// Two states are taken as equal when their leaf counts and signatures are.
bool TrnBoxSameState(const TrnChunkBox* a, const TrnChunkBox* b);

// ---- Side sets ---------------------------------------------------------------------------------
// Small sets of patch numbers; nodes come from one process-wide pool grown 32 nodes at a time,
// freed when the last live set goes.
inline constexpr u32 TRN_SIDE_NODE_BLOCK = 32;
struct TrnSideNode {
    u32 value;
    TrnSideNode* next;
};
struct TrnSideSet {
    u32 count;
    TrnSideNode* first;
};
void TrnSideSetInit(TrnSideSet* set);
void TrnSideSetDestroy(TrnSideSet* set);
void TrnSideSetAdd(TrnSideSet* set, u32 value);
void TrnSideSetClear(TrnSideSet* set);
// `to` must be empty; `from` is left empty.
void TrnSideSetMove(TrnSideSet* to, TrnSideSet* from);
// 1 when `set` has fewer values than `other` or lacks any value of it.
u32 TrnSideSetMissesAny(const TrnSideSet* set, const TrnSideSet* other);
// Walks a set: the cursor starts at set->first; -1 at the end.
u32 TrnSideSetPop(const TrnSideNode** cursor);
// Tests: the pool is process-wide.
void TrnSideSetResetForTest();
u32 TrnSideSetLiveCount();

// ---- Scratch slots -----------------------------------------------------------------------------
inline constexpr u32 TRN_SCRATCH_SLOTS = 4;
inline constexpr u32 TRN_SCRATCH_BYTES = 16376;
void* TrnScratchBegin(u32 slot);
void* TrnScratchGet(u32 slot);
void TrnScratchEnd(u32 slot);
void TrnScratchResetForTest();

// ---- Chunks ------------------------------------------------------------------------------------
enum : u32 {
    TRN_CHUNK_NEAR_WAITING = 0x1,  // near chunk waiting for near-detail geometry
    TRN_CHUNK_LISTED_TRIANGULATE = 0x2,
    TRN_CHUNK_LISTED_INDICES = 0x4,
    TRN_CHUNK_LISTED_FINISHED = 0x8,
    TRN_CHUNK_LOADED = 0x10,
    TRN_CHUNK_BUILD_STAGE1 = 0x20,
    TRN_CHUNK_LIGHTING = 0x40,
    TRN_CHUNK_TEXTURING = 0x80,
    TRN_CHUNK_RELEASED = 0x100,
    TRN_CHUNK_PATCH_DATA_DUE = 0x200,
    TRN_CHUNK_MODEL_NEAR = 0x400,
    TRN_CHUNK_NEVER_TRIANGULATED = 0x800,
    TRN_CHUNK_FORCE_CHANGE = 0x1000,
    TRN_CHUNK_NEAR_GEOMETRY = 0x2000,
    TRN_CHUNK_NEAR = 0x4000,
    TRN_CHUNK_PENDING_NEAR_GEOMETRY = 0x8000,
    TRN_CHUNK_PENDING_NEAR_MATERIAL = 0x10000,
    TRN_CHUNK_BUILD_QUEUED = 0x20000,
    TRN_CHUNK_LIGHT_QUEUED = 0x40000,
    TRN_CHUNK_PREDECIMATE_QUEUED = 0x80000,
    TRN_CHUNK_TEXTURE_QUEUED = 0x100000,
    TRN_CHUNK_RESET_FLAGS = TRN_CHUNK_NEVER_TRIANGULATED | TRN_CHUNK_PATCH_DATA_DUE,
};

// Lowest-vertex numbers (u16) of the 341 splittable patches, then their roughness bytes.
inline constexpr u32 TRN_SPLITTABLE_PATCHES = 341;
inline constexpr u32 TRN_WORK_BYTES = TRN_SPLITTABLE_PATCHES * 3;      // 1023
inline constexpr u32 TRN_WORK_ROUGHNESS = TRN_SPLITTABLE_PATCHES * 2;  // 682
inline constexpr u32 TRN_CLASS_NONE = 0xFFFFFFFF;

struct TrnChunk {
    u32 cx, cy;
    float originX, originY;  // north-west corner
    TrnChunk* neighbours[TRN_SIDES];
    float cameraDistance;
    float corners[4];  // NW, NE, SW, SE heights
    u8* roughness;     // inside the work buffer
    u32 indexCount;
    u32 vertexRange;
    u16* indices;
    u8* work;
    float maxHeight, minHeight;
    TrnChunkBox boxes[2];  // being computed, previous
    TrnChunkBox* box;      // in use
    u32 flags;
    u32 distanceClass;
    u32 textureClass;  // class at the last texture build
    u32 triangleCount;
    TrnSideSet sideSets[TRN_SIDES];
    u8 pendingSides;
    u8 listedSides;
    HandleRecord* geometry;
    HandleRecord* pendingGeometry;
    HandleRecord* material;
    HandleRecord* pendingMaterial;
    HandleRecord* model;
    HandleRecord* texture;
    HandleRecord* borderModel;
    ListLink link;  // free list
};

struct TrnChunkTable {
    TrnChainPool chains;
    TrnChunk** chunks;  // chunksX * chunksY, row-major, null where no record
    u32 chunksX, chunksY;
    ListHead freeList;
};

void TrnChunkTableInit(TrnChunkTable* table, u32 countX, u32 countY);
void TrnChunkTableFree(TrnChunkTable* table);
u32 TrnChunkIndex(const TrnChunkTable* table, u32 cx, u32 cy);
TrnChunk* TrnChunkAcquire(TrnChunkTable* table, u32 cx, u32 cy);
void TrnChunkReleaseAt(TrnChunkTable* table, u32 cx, u32 cy);
void TrnChunkSetOrigin(TrnChunk* chunk, u32 cx, u32 cy, const TrnWorldRect& world);
void TrnChunkSetPendingGeometry(TrnChunk* chunk, HandleRecord* handle);
void TrnChunkSetTexture(TrnChunk* chunk, HandleRecord* handle);
void TrnChunkSetPendingMaterial(TrnChunk* chunk, HandleRecord* handle);

// Row-major walk over the cells of a chunk rect (cells may be null).
struct TrnChunkRectIter {
    TrnChunkTable* table;
    TrnRect rect;
    u32 x, y;
};
void TrnChunkRectIterBegin(TrnChunkRectIter* iter, TrnChunkTable* table, const TrnRect& rect);
// false past the last cell.
bool TrnChunkRectIterNext(TrnChunkRectIter* iter, TrnChunk** cell);

// ---- Level of detail and triangulation -------------------------------------------------------
// Near thresholds by texture detail: closer chunks take full resolution.
inline constexpr float TRN_NEAR_THRESHOLDS[5] = {1535.6929f, 1535.6929f, 3071.6929f, 3071.6929f, 3071.6929f};
inline constexpr u32 TRN_TEXTURE_DETAILS = 5;
// Sibling roughness within this of the parent's merges into the parent.
inline constexpr i32 TRN_MERGE_ROUGHNESS = 6;
// A patch at its desired size rougher than this splits once more.
inline constexpr u32 TRN_SPLIT_ROUGHNESS = 40;
// Work lists of the decimate pass, owned by the update state.
struct TrnChunkPos {
    u32 cx, cy;
};
struct TrnCrackRepair {
    u32 cx, cy, side;  // apply chunk (cx, cy)'s side set `side` to its neighbour there
};
inline constexpr u32 TRN_WORK_LIST_STEP = 32;
struct TrnTerrain;

// 0, 1 (texture rebuild wanted: near status changed with near detail) or 2 (class changed).
u32 TrnChunkDistanceClass(TrnChunk* chunk, const TrnTerrain* terrain, const Vec3& camera);
// Roughness, lowest vertices and height range from the chunk's 33 x 33 heights.
void TrnChunkPatchData(const TrnTerrain* terrain, TrnChunk* chunk);
// Chooses A from the corner metrics and roughness against B; returns changed, sets *sides.
u32 TrnLodChoose(TrnChunk* chunk, const Vec3& camera, u32* sides);
// The level-of-detail step of one chunk: changed chunks and neighbours join `changed`.
void TrnLodUpdateChunk(TrnChunk* chunk, const Vec3& camera, Array<TrnChunkPos>* changed);

// Stage 0: triangulates a listed chunk's leaves (not for near chunks), records splits that its
// neighbours need, and switches the state in use to the new one.
void TrnChunkRetriangulate(TrnChunk* chunk, u32 chunksX, u32 chunksY, Array<TrnChunkPos>* changed,
                           Array<TrnCrackRepair>* repairs);
void TrnNotifyPendingNeighbours(TrnChunk* chunk, Array<TrnCrackRepair>* repairs);
// Stage 1: applies the chunk's side set `side` to that neighbour.
void TrnApplySideSplits(TrnChunk* chunk, TrnChunk* neighbour, u32 side, u32 chunksX, u32 chunksY,
                        Array<TrnCrackRepair>* repairs);
// Stage 2: the chunk's index list over the mesh numbering (a near-detail chunk records 4096).
void TrnChunkBuildIndices(TrnChunk* chunk);
// Emits a leaf's bintree triangles into `out`; returns the index count written.
u32 TrnLeafEmit(const TrnChunk* chunk, u32 leaf, u16* out);
// Sets node t's children bits in a leaf's bintree (t must exist and be unsplit).
void TrnForceSplit(u8* bintree, u32 offset, u32 node);
// Makes the leaf holding patch `a` carry a's corners along the given side.
void TrnForceEdgeSplit(TrnChunk* chunk, u32 a, u32 type, u32 chunksX, u32 chunksY,
                       Array<TrnCrackRepair>* repairs);
// The shared level-of-detail scratch (previous side sets, forced splits) released.
void TrnLodScratchClear();

// ---- Task queues -------------------------------------------------------------------------------
// Five FIFO queues, one per kind; every task carries the generation (key) that made it. The
// current task is the lowest key, then the lowest kind.
enum : u32 {
    TRN_TASK_BUILD = 0,
    TRN_TASK_PREDECIMATE = 1,
    TRN_TASK_DECIMATE = 2,
    TRN_TASK_LIGHT = 3,
    TRN_TASK_TEXTURE = 4,
    TRN_TASK_KINDS = 5,
    TRN_TASK_NONE = 5,  // current kind: to be chosen
};

namespace ITerrain {
struct Task {
    u32 key;
    ListLink link;
};
// Chunk x and y together are the task's owner.
struct ChunkTask : Task {
    u32 chunkX, chunkY;
};
struct BuildTask : ChunkTask {
    u32 stage;  // 0, 1
};
struct PredecimateTask : ChunkTask {};
struct DecimateTask : Task {
    u32 stage;  // 0 .. 2
};
struct LightTask : ChunkTask {};
struct TextureTask : ChunkTask {
    u32 stage;     // 0 .. 5
    u32 progress;  // of the texture steps
};
}  // namespace ITerrain

struct TrnTaskQueues {
    ListHead lists[TRN_TASK_KINDS];
    u32 counts[TRN_TASK_KINDS];
    u32 headKeys[TRN_TASK_KINDS];
    BlockPool pools[TRN_TASK_KINDS];
    u32 currentKey;
    u32 currentKind;
    u32 total;
};

void TrnTaskQueuesInit(TrnTaskQueues* queues);
void TrnTaskQueuesFree(TrnTaskQueues* queues);
// Kinds 0, 1, 3, 4.
void TrnTaskEnqueue(TrnTaskQueues* queues, u32 kind, u32 key, u32 chunkX, u32 chunkY);
// Kind 2 only; returns the new total.
u32 TrnTaskEnqueueDecimate(TrnTaskQueues* queues, u32 kind, u32 key);
u32 TrnTaskCurrentKey(TrnTaskQueues* queues);
// The first record of a queue, read and updated in place by the task steps; null when empty.
ITerrain::Task* TrnTaskHead(const TrnTaskQueues* queues, u32 kind);
void TrnTaskPop(TrnTaskQueues* queues, u32 kind);
void TrnTaskDropChunk(TrnTaskQueues* queues, u32 kind, u32 chunkX, u32 chunkY);
void TrnTaskChoose(TrnTaskQueues* queues);
void TrnTaskAdvance(TrnTaskQueues* queues);

// ---- Ground texture records and files ---------------------------------------------------------
// A ground texture file is expanded once into: the texture as an "attx" image (256 x 256 DXT3,
// 9 levels), then a type-7 chunk file (chunk 1: the 16 blend tiles as a 128 x 128 DXT3 "dds"
// image of 4 levels, chunk 2: the u16 average colour), then the trailer {u32 n, u32 0, "XTTA"}
// with n the chunk file's offset. Files come from the archive and the download: every offset,
// size and format in them is checked and a bad one gives the white images.
inline constexpr u32 TRN_TEX_SIDE = 256;
inline constexpr u32 TRN_TEX_LEVELS = 9;
inline constexpr u32 TRN_TILES_SIDE = 128;
inline constexpr u32 TRN_TILES_LEVELS = 4;  // a tile shrinks to one block at the last
inline constexpr u32 TRN_TILE_COUNT = 16;   // one per corner mask
inline constexpr u32 TRN_TEX_TRAILER_BYTES = 12;
inline constexpr u32 TRN_TEX_MAGIC = 0x41545458;  // "XTTA"
inline constexpr u32 TRN_TEX_RIFF_TYPE = 7;
inline constexpr u32 TRN_TEX_CHUNK_TILES = 1;
inline constexpr u32 TRN_TEX_CHUNK_COLOUR = 2;
inline constexpr u32 TRN_TEX_BLOAT_STEP = 256;
inline constexpr u32 TRN_DXT_BLOCK_BYTES = 16;
inline constexpr u16 TRN_TEX_WHITE_COLOUR = 0xFFFF;

// Owned by the texture set's record hash (the node); `image` moves to the atlas when added.
struct TrnTexture {
    HashNode node;
    char16_t* name;
    void* tiles;  // 128 x 128 DXT3, 4 levels of repacked tiles
    void* image;  // 256 x 256 DXT3, 9 levels
    u16 colour;   // average, 565
    float u, v;   // atlas slot
};

// New records (free them with TrnTextureDestroy and flag 1).
TrnTexture* TrnTextureNew();
void TrnTextureCreateWhite(TrnTexture* record);
// Copies the name and loads the file; a failure logs the substitution and keeps white images.
void TrnTextureCreate(TrnTexture* record, const char16_t* name, HFile file);
// Frees the images and the name; flag bit 0 also frees the record.
void TrnTextureDestroy(TrnTexture* record, u32 flags);
// Fills the record from the file, expanding it first (and writing it back when the handle was
// opened for writing); false with the white images on any failure.
bool TrnTextureLoad(TrnTexture* record, HFile file);
void TrnTextureMakeWhite(TrnTexture* record);
// The expanded file of an image file holding a 256 x 256 DXT3 image: 1, or 0 with `out` empty.
u32 TrnTextureBloat(u32 size, const void* bytes, Array<u8>* out);
// Reads an expanded file held in memory into the record's images and colour; false when anything
// in it is missing, misplaced or of the wrong format or size (the record is then left unchanged).
bool TrnTextureReadExpanded(TrnTexture* record, u32 size, const void* bytes);
// Whether the bytes end with the expanded form's trailer {n, 0, "XTTA"} (n not yet checked).
bool TrnTextureHasTrailer(u32 size, const void* bytes);
// The name as logged: "%#08x" of its file id for a file-id name.
void TrnTextureShownName(const char16_t* name, char16_t* out, u32 size);

// DXT3 block kernels of the 180-degree turn and the average colour.
void TrnBlockRotateAlpha(u8* alpha);      // 8 bytes
void TrnBlockRotateIndices(u8* indices);  // 4 bytes
void TrnBlockRotate(u8* block);
// The four colours of a block, 8 bits per channel as {r, g, b}.
void TrnBlockExpandColours(u16 c0, u16 c1, u8 out[4][3]);
// Level 0 (16 x 16 blocks) turned by 180 degrees in each 32 x 32 quadrant.
void TrnTextureRotateQuadrants(const u8* src, u8* dest);
// A 128 x 128 DXT3 image of 4 levels holding the source's 16 tiles one after another.
void* TrnTextureRepackTiles(const void* source);
// The colour of the first texel of the 1 x 1 level, packed as 565.
u16 TrnTextureAverageColour(const void* image);
// The steps of the expansion: the texture's mips made again and the "attx" image appended to
// `out`; chunk 1 (the repacked tiles as "dds"); chunk 2 (the average colour). 0 when encoding fails.
u32 TrnTextureEncodeMain(void* image, Array<u8>* out);
u32 TrnTextureBuildFarTiles(const void* image, HandleRecord* riff);
void TrnTextureWriteColour(const void* image, HandleRecord* riff);
// The 16 blend tiles (before repacking) of a 256 x 256 DXT3 image with all its levels: a new
// 128 x 128 DXT3 image of 8 levels.
void* TrnTextureFillMosaic(const void* image);

// ---- Texture set -------------------------------------------------------------------------------
inline constexpr float TRN_SUN_ELEVATION_DEFAULT = 0.6981317f;  // 40 degrees
inline constexpr float TRN_AMBIENT_DEFAULT = 0.55f;
inline constexpr float TRN_DIFFUSE_DEFAULT = 0.7f;
inline constexpr float TRN_SHADOW_BRIGHTNESS_CAP = 0.15f;
inline constexpr u32 TRN_STAGE_FLAGS_LOW = 384;    // below detail 3
inline constexpr u32 TRN_STAGE_FLAGS_HIGH = 8576;  // from detail 3
inline constexpr u32 TRN_STAGE_FLAGS_DETAIL = 3;
inline constexpr u32 TRN_MATERIAL_MODES = 5;
inline constexpr u32 TRN_LIGHT_SCRATCH_BYTES = 65536;
inline constexpr u32 TRN_SHADOW_SCRATCH_BYTES = 9248;  // 272 rows of 34 bytes
inline constexpr u32 TRN_CELLS = TRN_CHUNK_SAMPLES * TRN_CHUNK_SAMPLES;
inline constexpr u32 TRN_PATHS = 3;
enum : u32 {
    TRN_PATH_REFUSED = 0,
    TRN_PATH_UNTRIED = 1,
    TRN_PATH_VALIDATED = 2,
};
// Budget units of the last texture stage: near, and far by texture class (capped at 1000).
inline constexpr u32 TRN_INSTALL_NEAR_COST = 500;
inline constexpr u32 TRN_INSTALL_FAR_COSTS[4] = {1300, 900, 90, 50};
inline constexpr u32 TRN_INSTALL_COST_MAX = 1000;
// Flags of TrnUpdateRefresh.
enum : u32 {
    TRN_REFRESH_RETEXTURE = 1,
    TRN_REFRESH_RELIGHT = 2,
};

// Atlas: one DXT3 texture of 256 x 256 slots, slot 0 a transparent grey blank.
inline constexpr u32 TRN_ATLAS_MAX_TEXTURES = 63;
inline constexpr u32 TRN_ATLAS_LEVELS = 6;
inline constexpr u32 TRN_ATLAS_TEXTURE_FLAGS = 848;
inline constexpr u32 TRN_ATLAS_HASH_BUCKETS = 8;
inline constexpr u16 TRN_ATLAS_BLANK_COLOUR = 0x8410;
struct TrnAtlas {
    HandleRecord* texture;
    float u, v;  // next free slot
    u32 column, row;
    float blankU, blankV, blankCentreU, blankCentreV;
    u32 columns, rows;
    float slotWidth, slotHeight;
    float texelU, texelV;
    float windowW, windowH;
    float quarters[4][2];
    Array<TrnTexture*> records;  // one per list entry
    HashTable hash;              // every record, by name
};

struct TrnTexSet {
    u32 mode;
    u32 option;
    HandleRecord* overlay;
    HandleRecord* blank;
    u32 detail;  // texture detail 0 .. 4
    float ambient, diffuse;
    u32 shadowWord;  // 565 colour in both halves
    float sunElevation;
    Vec3 sunDirection;  // (cos e, 0, sin e)
    Array<u16> colours;
    TrnAtlas atlas;
    RandomPm variants;
    u32 overlaysDropped;   // logged for the chunk being seeded
    u32 cornerX, cornerY;  // chunk of the corner-order table, or -1
    u8 cornerOrder[TRN_CELLS];
    u8 shadowScratch[TRN_SHADOW_SCRATCH_BYTES];
    u8* lightScratch;
    void* pendingLight;   // DXT5
    void* pendingColour;  // DXT1
    u32 paths[TRN_PATHS];
    float shineNormalScale, shineHeight, shineScale, shineStrength;
    HandleRecord* bump;
};

// Program-wide stage flags of the terrain's texture stages, set with the detail.
u32 TrnStageFlags();
void TrnTexSetInit(TrnTexSet* set);
void TrnTexSetFree(TrnTexSet* set);
void TrnTexSetSetSunElevation(TrnTexSet* set, float elevation);
void TrnTexSetSetSunAngle(TrnTerrain* terrain, float angle);
void TrnTexSetSetShadowColour(TrnTerrain* terrain, u16 colour);
// Bytes {blue, green, red}, capped in brightness first.
void TrnTexSetSetShadowColourRgb(TrnTerrain* terrain, const u8* bgr);
void TrnTexSetSetAmbient(TrnTerrain* terrain, float value);
void TrnTexSetSetDiffuse(TrnTerrain* terrain, float value);
void TrnTexSetSetDetail(TrnTerrain* terrain, u32 detail);
void TrnTexSetSetMode(TrnTerrain* terrain, u32 mode);
void TrnTexSetSetOption(TrnTerrain* terrain, u32 option);
void TrnTexSetSetOverlay(TrnTerrain* terrain, HandleRecord* texture);
// Strength, scale, normal scale and height as the archive gives them; a zero or non-finite height
// or any non-finite value turns shine off.
void TrnTexSetSetShine(TrnTerrain* terrain, const char16_t* bumpFile, float strength, float scale,
                       float normalScale, float height);
// Bytes {blue, green, red}: each channel scaled so the largest is at most cap * 255.
void TrnColourCapBrightness(u8* bgr, float cap);
u16 TrnColourPack565(const u8* bgr);
void TrnTexSetLoadList(TrnTerrain* terrain, u32 count, const char16_t* const* names);
void TrnTexSetDropImages(TrnTexSet* set);
// Chunk materials by the texture set's mode. A program path is put to the device once; a refusal
// closes it for good and the next form is used. Adapters without program materials (capability
// 0x80 clear) get the built-in material images.
HandleRecord* TrnMatNearPlain(TrnTexSet* set, HandleRecord* atlas, HandleRecord* light);
HandleRecord* TrnMatFarPlain(TrnTexSet* set, HandleRecord* colour, HandleRecord* light);
// The cube texture is the caller's; the first shiny builder to run makes the shared bump texture.
// Each falls back to the plain form when the device draws no shiny one.
HandleRecord* TrnMatNearShiny(TrnTexSet* set, HandleRecord* atlas, HandleRecord* light, HandleRecord* cube);
HandleRecord* TrnMatFarShiny(TrnTexSet* set, HandleRecord* colour, HandleRecord* light, HandleRecord* cube);
HandleRecord* TrnMatNearLit(const TrnTexSet* set, HandleRecord* atlas, HandleRecord* light);
HandleRecord* TrnMatFarLit(const TrnTexSet* set, HandleRecord* colour, HandleRecord* light);
HandleRecord* TrnMatNearOverlay(const TrnTexSet* set, HandleRecord* atlas);
HandleRecord* TrnMatFarOverlay(const TrnTexSet* set, HandleRecord* colour);
HandleRecord* TrnMatNearBlank(const TrnTexSet* set, HandleRecord* atlas);
HandleRecord* TrnMatFarBlank(const TrnTexSet* set, HandleRecord* colour);
bool TrnShineApplies(const TrnTexSet* set, float chunkMaxZ);
// `cube` is the map's cube texture at the chunk, or null (no shine then).
HandleRecord* TrnMatNear(TrnTexSet* set, float chunkMaxZ, HandleRecord* atlas, HandleRecord* light,
                         HandleRecord* cube);
HandleRecord* TrnMatFar(TrnTexSet* set, float chunkMaxZ, HandleRecord* colour, HandleRecord* light,
                        HandleRecord* cube);
// Budget units of the last stage of a far chunk of that texture class.
u32 TrnTexInstallFarCost(u32 textureClass);
// The last stage of the current texture task: the pending images become the chunk's textures and
// its material is made. 0, changing nothing, when the budget is short; else the cost is paid.
u32 TrnTexInstallNear(TrnTerrain* terrain, u32* budget);
u32 TrnTexInstallFar(TrnTerrain* terrain, u32* budget);
// The shine constants' values: scale, strength, height, normal scale, const0, step (4 floats each).
void TrnTexSetShineConstants(const TrnTexSet* set, float out[6][4]);
void TrnTexSetApplyShineConstants(const TrnTexSet* set);
// Sun and ambient colours as bytes {blue, green, red}; d the sun's direction.
void TrnLightConstants(const u8* sun, float sunIntensity, const u8* ambient, float ambientIntensity,
                       const Vec3& d, float lightAmbient[4], float lightDiffusePlusAmbient[4]);
void TrnSetLightConstants(const u8* sun, float sunIntensity, const u8* ambient, float ambientIntensity,
                          const Vec3& d);
void TrnSetMaterialMode(TrnTerrain* terrain, u32 mode);
void TrnSetOverlayTexture(TrnTerrain* terrain, HandleRecord* texture);
const u16* TrnGetTextureColours(const TrnTerrain* terrain, u32* count);

// ---- Terrain programs -------------------------------------------------------------------------
// Token words: pixel shader 1.1 P1 (near), P2 (far), P3 (shine), P4 (bumped shine); vertex shader
// 1.1 V1 (shine), V2 (bumped shine), which end with the fog tail {0x0000F000, mask, 0xC00F0001}.
enum : u32 {
    TRN_PROGRAM_P1 = 0,
    TRN_PROGRAM_P2 = 1,
    TRN_PROGRAM_P3 = 2,
    TRN_PROGRAM_P4 = 3,
    TRN_PROGRAM_V1 = 4,
    TRN_PROGRAM_V2 = 5,
    TRN_PROGRAM_COUNT = 6,
};
inline constexpr u32 TRN_PROGRAM_FOG_TAIL_WORDS = 3;
const u8* TrnProgramBytes(u32 which, u32* size);

// Built-in material images ("AMAT" with authored shaders), for adapters without program materials;
// the option forms write the ground opaque. Textures: plain and lit near (A, A, A, L), far (T, L);
// shine near (A, A, A, L, C), bumped (A, A, A, L, S, C); far (T, L, C), bumped (T, L, S, C).
enum : u32 {
    TRN_EMBEDDED_NEAR_PLAIN = 0,
    TRN_EMBEDDED_NEAR_PLAIN_OPTION = 1,
    TRN_EMBEDDED_FAR_PLAIN = 2,
    TRN_EMBEDDED_FAR_PLAIN_OPTION = 3,
    TRN_EMBEDDED_NEAR_LIT = 4,
    TRN_EMBEDDED_NEAR_LIT_OPTION = 5,
    TRN_EMBEDDED_FAR_LIT = 6,
    TRN_EMBEDDED_FAR_LIT_OPTION = 7,
    TRN_EMBEDDED_NEAR_SHINE = 8,
    TRN_EMBEDDED_NEAR_BUMPED_SHINE = 9,
    TRN_EMBEDDED_FAR_SHINE = 10,
    TRN_EMBEDDED_FAR_BUMPED_SHINE = 11,
    TRN_EMBEDDED_COUNT = 12,
};
// Null for an unknown id.
const u8* TrnEmbeddedMaterialBytes(u32 which, u32* size);

// ---- Atlas and near blending -------------------------------------------------------------------
void TrnAtlasInit(TrnAtlas* atlas);
void TrnAtlasFree(TrnAtlas* atlas);
// Room for `count` textures (at most 63) and the blank slot; no texture off the interactive thread.
void TrnAtlasCreate(TrnAtlas* atlas, u32 count);
void TrnAtlasAdd(TrnAtlas* atlas, TrnTexture* record);
TrnTexture* TrnAtlasFind(const TrnAtlas* atlas, const char16_t* name);
// The blank slot's 256 x 256 DXT3 image of 9 levels.
void* TrnAtlasBlankImage();

// Layer words: bits 0 .. 15 the list index, 16 .. 30 the quarter, bit 31 rotated.
inline constexpr u32 TRN_LAYER_NONE = 0xFFFF0000;
inline constexpr u32 TRN_LAYER_ROTATED = 0x80000000;
inline constexpr u32 TRN_TILE_ROTATED = 0x8000;
inline constexpr u32 TRN_TILE_NONE = 0xFFFF;
// Per corner mask: its one or two layer tiles.
extern const u16 TRN_MASK_TILES[16][2];
// Cell vertex records: NW, NE, SW, SE, layer k's (u, v) at byte 24 + 8 k.
inline constexpr u32 TRN_CELL_VERTEX_BYTES = 56;
inline constexpr u32 TRN_CELL_UV_OFFSET = 24;
inline constexpr u32 TRN_CELL_LAYERS = 3;
void TrnTexSortCorners(TrnTexSet* set, const TrnTerrain* terrain, u32 cx, u32 cy);
// The order byte of four ranks (NW, NE, SW, SE).
u8 TrnTexSortRanks(const u8 ranks[4]);
void TrnTexSeedVariants(TrnTexSet* set, u32 cx, u32 cy);
// Chooses a cell's layers and writes its three texture-coordinate windows into `vertices`.
// Returns 1 when overlays beyond the second were dropped.
u32 TrnTexCellLayers(TrnTexSet* set, const TrnTerrain* terrain, const u8 corners[4], u8 order, u32 twoBit,
                     u8* vertices);
// A cell's base texture with its variant and the overlay groups above it (texture and the mask of
// its corners), lowest rank first. Draws the variant generator once whatever decides, so that the
// near layers and the far levels stay in step.
struct TrnCellGroups {
    u32 base, variant;
    u32 count;
    u32 texture[3], mask[3];
};
void TrnTexCellGroups(TrnTexSet* set, const TrnTerrain* terrain, const u8 corners[4], u8 order, u32 twoBit,
                      TrnCellGroups* out);
// The layer words of a cell (base, overlay 1, overlay 2); 1 when overlays were dropped.
u32 TrnTexChooseLayers(TrnTexSet* set, const TrnTerrain* terrain, const u8 corners[4], u8 order, u32 twoBit,
                       u32 layers[3]);

// ---- Update hooks filled by the scheduler ------------------------------------------------------
// Over a chunk rect of the loaded window; flags TRN_REFRESH_*.
void TrnUpdateRefresh(TrnTerrain* terrain, const TrnRect& chunks, u32 flags);
void TrnUpdateFlush(TrnTerrain* terrain);

// ---- Update scheduler state --------------------------------------------------------------------
enum : u32 {
    TRN_UPDATE_URGENT = 0x1,  // a near chunk beside the camera waits for near-detail geometry
    TRN_UPDATE_PAUSED = 0x2,
    TRN_UPDATE_REEVALUATE = 0x4,  // the window's distance classes are due
    TRN_UPDATE_DEFERRED = 0x8,    // a frame ran no pump: its boost is kept for the next
};
inline constexpr u32 TRN_NO_GENERATION = 0xFFFFFFFF;
inline constexpr u32 TRN_NO_CHUNK = 0xFFFFFFFF;
inline constexpr u32 TRN_UPDATE_START_BUDGET = 3;
inline constexpr u32 TRN_BOOST_JUMP = 5000;
inline constexpr u32 TRN_BOOST_URGENT = 10;
inline constexpr u32 TRN_UPDATE_MODES = 3;
inline constexpr u32 TRN_UPDATE_MODE_BASE[TRN_UPDATE_MODES] = {3, 5, 5000};
inline constexpr i32 TRN_RELEASE_BUDGET = 5000000;
inline constexpr u32 TRN_VIEW_RADIUS_MIN = 3;
// The 17 x 17 visibility rows reach no further, and larger windows could exhaust the chain pool.
inline constexpr u32 TRN_VIEW_RADIUS_MAX = 8;
inline constexpr u32 TRN_VIS_ROWS = 2 * TRN_VIEW_RADIUS_MAX + 1;
inline constexpr u32 TRN_CRACK_LIST_STEP = 21;
// Vertex records: shared (position, normal, u, v) and near-detail (with the 24 blend bytes).
inline constexpr u32 TRN_SHARED_VERTEX_BYTES = 32;
inline constexpr u32 TRN_SHARED_FORMAT = 0x105;
inline constexpr u32 TRN_NEAR_VERTICES = 4096;
inline constexpr u32 TRN_NEAR_FORMAT = 0xF05;
inline constexpr u32 TRN_NEAR_BLOCK_BYTES = TRN_NEAR_VERTICES * TRN_CELL_VERTEX_BYTES;
inline constexpr u32 TRN_NEAR_UV_OFFSET = 48;
inline constexpr u32 TRN_CHUNK_MODEL_LAYER = 5;
// Border-debug walls: one ridge a cell.
inline constexpr u32 TRN_BORDER_SEGMENT_VERTICES = 6;
inline constexpr u32 TRN_BORDER_SEGMENT_INDICES = 12;
inline constexpr float TRN_BORDER_HALF_WIDTH = 12.0f;
inline constexpr float TRN_BORDER_DEPTH = 50.0f;

struct TrnUpdateState {
    u32 generation;  // key of the tasks last run
    TrnRect window;  // loaded chunks
    u32 keyCounter;
    u32 boost, base;
    u32 sharedX, sharedY;  // chunk whose vertices the shared buffer holds
    Vec3 camera;
    float target[3];
    i32 cameraChunkX, cameraChunkY;
    i32 cameraCellX, cameraCellY;  // half chunks
    u32 flags;
    u32 resume[3];  // decimate stages: changed, crack repairs, retriangulate
    Array<TrnChunkPos> finished, retriangulate, changed;
    Array<TrnCrackRepair> repairs;
    u8* sharedVertices;
    u8* nearVertices;  // null once handed to a geometry
    u32 viewRadius;
    // The last pump that ran: its budget, what its steps paid and how many steps it made.
    i32 lastBudget, lastSpent;
    u32 lastSteps;
};

// ---- Terrain -----------------------------------------------------------------------------------
enum : u32 {
    TRN_CREATE_SEA = 0x1,              // altitude queries clamp the ground to z = 0
    TRN_CREATE_SPECIAL_TEXTURE = 0x8,  // the first texture name of an import is the extra texture
    TRN_CREATE_TEXSET_OPTION = 0x20,
};
// Largest sample count of a created terrain each way.
inline constexpr u32 TRN_CREATE_MAX_SAMPLES = 4096;

struct TrnTerrain {
    u32 mode;  // 0 in this client; anything else is a failed check
    u32 countX, countY;
    u32 chunksX, chunksY;
    u32 flags;
    TrnWorldRect rect;
    TrnMap map;
    u32 borderDebug;
    TrnChunkTable chunks;
    TrnTaskQueues tasks;
    TrnTexSet texSet;
    TrnUpdateState update;
};

void TrnTerrainInit(TrnTerrain* terrain, u32 mode, u32 countX, u32 countY, const TrnWorldRect& rect,
                    u32 flags);
// Rects: first <= end and end <= count + 1 on each axis.
void TrnHeightIterBegin(TileGridIter* iter, const TrnTerrain* terrain, const TrnRect& rect);
void TrnGroundIterBegin(TiledGridIter* iter, const TrnTerrain* terrain, const TrnRect& rect);
void TrnByteIterBegin(TiledGridIter* iter, const TiledGrid* grid, const TrnRect& rect);
// countX * countY heights, row-major.
void TrnCopyHeights(const TrnTerrain* terrain, u32 outSize[2], Array<float>* out);
// The ground-type list, with as count the entries both lists hold.
const u32* TrnGetGroundTypes(const TrnTerrain* terrain, u32* count);
// The ground type of the ground index at (x, y); an index not below the ground-byte count is a
// failed check.
u32 TrnGetGroundType(const TrnTerrain* terrain, u32 x, u32 y);

// ---- Sunlight ----------------------------------------------------------------------------------
// 0 .. 255 from a sample's height and its four neighbours' (north, west, east, south).
u8 TrnSampleIntensity(float hc, float hu, float hl, float hr, float hd, const Vec3& sun);
// Recomputes the intensity of every sample of the rect (ends exclusive, at most count + 1).
void TrnIntensityRect(const TrnTexSet* set, TrnTerrain* terrain, const TrnRect& rect);

// ---- Light and far textures --------------------------------------------------------------------
// The light texture (stage 2) and the far colour texture (stages 3, 4) of the chunk at the head of
// the texture queue, built on the processor in steps that pay out of a signed per-frame budget.
// A step that cannot pay returns 0 and changes nothing.
enum : u32 {
    TRN_TEX_STAGE_SHADOW = 1,
    TRN_TEX_STAGE_LIGHT = 2,
    TRN_TEX_STAGE_FAR_BLEND = 3,
    TRN_TEX_STAGE_FAR_MIP = 4,
    TRN_TEX_STAGE_INSTALL = 5,
};
inline constexpr u32 TRN_SHADOW_STEP_COST = 300;
inline constexpr u32 TRN_FAR_MIP_COST = 265;
inline constexpr u32 TRN_LIGHT_COMPRESS_DUE = 0x10000;
inline constexpr u32 TRN_TEX_CLASSES = 4;
inline constexpr u32 TRN_FAR_SIDE = 1024;
inline constexpr u32 TRN_LIGHT_SIDE = 256;
// A layer block: four u16 words of 4-bit alphas (pixel 0 lowest), then a DXT1 colour block.
inline constexpr u32 TRN_LAYER_BLOCK_BYTES = 16;
inline constexpr u32 TRN_DXT1_BLOCK_BYTES = 8;

// Block kernels. The alpha encoder writes the inverted values as a DXT5 block (colour half: the
// colour word, indices 0) and the 2 x 2 averages to `half` (two bytes a row, `stride` apart).
void TrnAlphaBlockEncode(const u8* src, u32 stride, u32 colourWord, u8* out, u8* half);
// Composes layers (base, overlay 1, overlay 2) into one DXT1 block.
void TrnLayerBlend(const u8* const layers[3], u8* out);
// Blends the layers [first, end) over the first one and encodes the result.
void TrnLayerBlendBlocks(const u8* const* first, const u8* const* end, u8* out);
// DXT1 blocks src, src + 1, src + stride, src + stride + 1 (an 8 x 8 area) as one block.
void TrnBlockReduce(const u8* src, u32 stride, u8* out);
// The same over any four blocks (NW, NE, SW, SE).
void TrnBlockReduceQuad(const u8* const quad[4], u8* out);

// The head texture task (which must exist) and its chunk's record (which must exist too).
ITerrain::TextureTask* TrnTexHeadTask(TrnTerrain* terrain);
TrnChunk* TrnTexTaskChunk(TrnTerrain* terrain, const ITerrain::TextureTask* task);
// Stage 1: the chunk's coded shadow into the shadow scratch (all zero when it cannot be decoded).
u32 TrnTexShadowStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget);
// count x * count y intensity bytes in tile order appended to `out`; heights in tile order.
void TrnIntensityGridCompute(const u32 counts[2], const Vec3& sun, const float* heights, Array<u8>* out);

// Stage 2: the light texture.
u32 TrnTexLightStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget);
u32 TrnTexLightBuild(TrnTexSet* set, TrnTerrain* terrain, ITerrain::TextureTask* task, TrnChunk* chunk,
                     i32* budget);
u32 TrnTexLightCompress(TrnTexSet* set, TrnTerrain* terrain, ITerrain::TextureTask* task, TrnChunk* chunk,
                        i32* budget);
// A new reference to the light texture of the chunk holding sample (x, y), or null; the class at
// its last texture build (0 without a chunk record) goes to `textureClass` when given.
HandleRecord* TrnGetChunkLightTexture(const TrnTerrain* terrain, u32 x, u32 y, u32* textureClass);

// Stages 3 and 4: the far colour texture.
u32 TrnFarBlendStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget);
u32 TrnFarMipStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget);
// One cell at blend level d: w x w destination blocks, `rowPitch` blocks a destination row.
// Returns 1 when overlay groups beyond the second were dropped.
u32 TrnFarBlendCell(TrnTexSet* set, const TrnTerrain* terrain, u32 d, const u8 corners[4], u8 order, u32 w,
                    u32 blocksPerCell, u32 rowPitch, u32 twoBit, u8* dest);

// ---- Update scheduler --------------------------------------------------------------------------
// Keeps a window of chunks loaded around the camera and runs the task pump within a per-frame
// cost budget; the chunks finished under one key swap their new geometry in together.
// Task costs of the pump's steps (the decimate ones depend on the chunk's leaf count).
inline constexpr u32 TRN_COST_PREDECIMATE = 45;
inline constexpr u32 TRN_COST_DECIMATE_REPAIR = 5;
inline constexpr u32 TRN_COST_LIGHT = 1000;
inline constexpr u32 TRN_COST_BUILD0 = 120, TRN_COST_BUILD0_NEAR = 1000;
inline constexpr u32 TRN_COST_BUILD1 = 100, TRN_COST_BUILD1_NEAR = 130;
inline constexpr u32 TRN_COST_BUILD1_PATCH = 970, TRN_COST_BUILD1_PATCH_NEAR = 1000;
// Cost of types 2 .. 7 (type 6 is unused and, like any other type, a failed check).
u32 TrnTaskCost(u32 type, u32 leaves);
enum : u32 {
    TRN_COST_TYPE_PREDECIMATE = 2,
    TRN_COST_TYPE_DECIMATE = 3,
    TRN_COST_TYPE_REPAIR = 4,
    TRN_COST_TYPE_INDICES = 5,
    TRN_COST_TYPE_LIGHT = 7,
};

// The camera and its target for this frame (a non-finite camera leaves everything unchanged);
// the pump runs with the frame's budget when `run` is not 0.
void TrnUpdate(TrnTerrain* terrain, const Vec3& camera, const float target[3], u32 run);
// `visibility` holds 17 rows: chunk (x, y) at bit (x - camera chunk x + 8) of word (y - camera chunk
// y + 8). Appends the model (and the border-debug model) of each visible built chunk.
void TrnCollectModels(TrnTerrain* terrain, const u32* visibility, Array<HandleRecord*>* out);
void TrnSetUpdating(TrnTerrain* terrain, u32 enable);
// Modes 0, 1, 2: 3000, 5000 and 5,000,000 units a frame.
void TrnSetUpdateMode(TrnTerrain* terrain, u32 mode);
// Radius max(round(distance / 3072), 3), at most 8; a non-finite distance changes nothing.
void TrnSetViewRadius(TrnTerrain* terrain, float distance);
// Flags: bit 0 patch data due, bit 1 light.
void TrnUpdateRequest(TrnTerrain* terrain, const TrnRect& chunks, u32 flags);
// Pumps until the chunk is triangulated (or no task is left).
void TrnUpdateUntilTriangulated(TrnTerrain* terrain, TrnChunk* chunk, u32 budget);
// Budget 0: the frame's own.
void TrnUpdatePump(TrnTerrain* terrain, u32 budget);
// Moves the window to be centred on chunk (cx, cy).
void TrnUpdateMoveWindow(TrnTerrain* terrain, i32 cx, i32 cy);
// Releases the loaded chunks of a rect (ends their builds and textures in progress).
void TrnUpdateRelease(TrnTerrain* terrain, const TrnRect& chunks);
void TrnUpdateReevaluate(TrnTerrain* terrain);

// ---- Chunk geometry ----------------------------------------------------------------------------
// 1089 records of 32 bytes in vertex-number order; nothing when the buffer holds the chunk.
void TrnFillSharedVertices(TrnTerrain* terrain, TrnChunk* chunk);
// A new near-detail block of 4096 records of 56 bytes: NW, NE, SW, SE a cell, row by row.
void TrnFillNearVertices(TrnTerrain* terrain, TrnChunk* chunk);
// The chunk's normal of sample (i, j) of its 33 x 33 (a sample outside the terrain stands in for
// its missing neighbours): 1089 x 3 floats, row by row.
void TrnChunkNormals(const TrnTerrain* terrain, const TrnChunk* chunk, float* out);
void TrnCreatePendingGeometry(TrnTerrain* terrain, TrnChunk* chunk);
void TrnChunkSwapIn(TrnChunk* chunk, TrnTerrain* terrain);
// Only in texture-set mode 1: the chunk's share of one map-wide texture.
void TrnChunkSetTexTransform(TrnChunk* chunk, TrnTerrain* terrain, HandleRecord* model);
void TrnChunkBorderModel(TrnChunk* chunk, TrnTerrain* terrain);
// ---- Creation, preferences and destruction -----------------------------------------------------
// Process-wide detail preferences: terrain setting 0 .. 3 (type 1), texture detail 0 .. 4 (type 2).
enum : u32 {
    TRN_PREF_TERRAIN_SETTING = 1,
    TRN_PREF_TEXTURE_DETAIL = 2,
};
inline constexpr u32 TRN_TERRAIN_SETTINGS = 4;
inline constexpr float TRN_DEFAULT_HEIGHT = -100.0f;
// Budget of the one pump run when a terrain is destroyed or its detail changes.
inline constexpr u32 TRN_FLUSH_BUDGET = 5000;

u32 TrnPrefsGet(u32 type);
// An out-of-range value is refused with a level-2 line (the preferences come from the user's file).
void TrnPrefsSet(u32 type, u32 value);
void TrnPrefsApply(TrnTerrain* terrain);

// Sample counts from a map rect: 1/96 of each size rounded, raised to a multiple of 32, 64 for 0.
// A negative or non-finite size counts as 0; one above 4096 x 96 gives 4096 with a level-2 line.
// The terrain rect keeps min x and max y.
void TrnComputeExtent(const TrnWorldRect& mapRect, u32 counts[2], TrnWorldRect* terrainRect);
// A constructed terrain with its grids, chunk table, task queues, texture set and update state,
// the texture detail applied and the creation flags' option set; the grids still hold zeros.
TrnTerrain* TrnTerrainNew(u32 countX, u32 countY, const TrnWorldRect& rect, u32 flags);
void TrnFillDefault(TrnTerrain* terrain);
// A flat terrain at -100 over the map rect.
TrnTerrain* TrnCreate(const TrnWorldRect& mapRect, u32 flags);
void TrnDestroy(TrnTerrain* terrain);

// ---- Scheduler hooks used by creation and import -----------------------------------------------
// The update state's life; Free runs after TrnUpdateFlush.
void TrnUpdateStateInit(TrnTerrain* terrain);
void TrnUpdateStateFree(TrnTerrain* terrain);
// Key counter + 1, every chunk of the loaded window requested again with `flags`, re-evaluation set.
void TrnUpdateRequestWindow(TrnTerrain* terrain, u32 flags);

// ---- Terrain data: import and conversion -------------------------------------------------------
// Both forms: header {u32 magic, u32 version}, then sub-chunks in a fixed order; the expanded form
// frames each with {u8 id, u32 size}, the stored form with the id alone.
struct MsProgress;
inline constexpr u32 TRN_DATA_MAGIC = 0x87821134;
inline constexpr u32 TRN_DATA_VERSION = 17;
inline constexpr u32 TRN_DATA_HEADER_BYTES = 8;
inline constexpr u32 TRN_DATA_PARAMS_BYTES = 26;
inline constexpr u32 TRN_DATA_STORED_PARAMS_BYTES = 9;
inline constexpr u32 TRN_DATA_EXTRA_BYTES = 17;
// Sub-chunk ids, in stream order (the two-bit grid's id comes again for the extra texture).
enum : u32 {
    TRN_DATA_PARAMS = 0,
    TRN_DATA_HEIGHTS = 1,
    TRN_DATA_GROUND = 2,
    TRN_DATA_GROUND_BYTES = 4,
    TRN_DATA_GROUND_TYPES = 5,
    TRN_DATA_TWO_BIT = 3,
    TRN_DATA_INTENSITY = 9,
    TRN_DATA_SHADOWS = 7,
    TRN_DATA_END = 255,
};
inline bool TrnDataRemains(const u8* cursor, const u8* end, u64 bytes) {
    return u64(end - cursor) >= bytes;
}
inline constexpr u64 TRN_DATA_MAX_SAMPLES = 16777216;
inline constexpr float TRN_SUN_ELEVATION_MAX = 1.5707964f;
inline constexpr float TRN_LEVEL_MIN = 0.01f;
// Heights beyond this magnitude are refused: the stored codec reaches about 900,000.
inline constexpr float TRN_HEIGHT_LIMIT = 16777216.0f;
inline constexpr u32 TRN_IMPORT_STEPS = 11;
inline constexpr u32 TRN_BLOAT_STEPS = 11;
// They add up to 1.04 and 0.92.
inline constexpr float TRN_IMPORT_WEIGHTS[TRN_IMPORT_STEPS] = {0.04f, 0.1f,  0.1f,  0.1f,  0.1f, 0.1f,
                                                               0.1f,  0.12f, 0.12f, 0.04f, 0.12f};
inline constexpr float TRN_BLOAT_WEIGHTS[TRN_BLOAT_STEPS] = {0.04f, 0.1f, 0.1f, 0.1f,  0.1f, 0.1f,
                                                             0.1f,  0.1f, 0.1f, 0.04f, 0.04f};

// Runs steps 0 .. count - 1 in order, each in a pushed progress range of its weight, reported when
// it ends; stops at the first that returns 0 (its range is dropped unreported) and returns 0.
u32 TrnRunSteps(MsProgress* progress, const float* weights, u32 count, u32 (*step)(u32 index, void* user),
                void* user);

struct TrnImportContext {
    u32 mode;  // 0
    TrnWorldRect rect;
    u32 flags;
    TrnTerrain* terrain;  // null until the parameters are read
    u32 groundMax;        // largest ground index read
};
using TrnImportStep = u32 (*)(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportHeader(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportParams(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportHeights(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportGround(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportGroundBytes(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportGroundTypes(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportTwoBit(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportIntensity(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportShadows(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportExtraTexture(const u8** cursor, const u8* end, TrnImportContext* context);
u32 TrnImportEnd(const u8** cursor, const u8* end, TrnImportContext* context);

// The expanded form into a new terrain over the map rect (which must span 96 units a sample);
// `names` is the wide multi-string of texture names (may be empty, not null). Null on failure,
// with the partial terrain destroyed.
TrnTerrain* TrnImportData(TrnImportContext* context, const u8* data, u32 size, const char16_t* names,
                          MsProgress* progress);
// As TrnImportData, logging "Terrain: Failed to import data." at level 2 on failure.
TrnTerrain* TrnImport(const TrnWorldRect& mapRect, u32 flags, const void* data, u32 size,
                      const char16_t* names, MsProgress* progress);

struct TrnBloatContext {
    u32 mode;  // 0
    u32 countX, countY;
    TrnWorldRect rect;
    float sunElevation;
    u32 heightsAt;  // offset of the expanded height body in the output
};
using TrnBloatStep = u32 (*)(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatHeader(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatParams(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatHeights(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatGround(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatGroundBytes(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatGroundTypes(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatTwoBit(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatIntensity(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatShadows(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatExtraTexture(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
u32 TrnBloatEnd(const u8** cursor, const u8* end, Array<u8>* out, TrnBloatContext* context);
// The stored form converted and appended to `out`: 1, or 0 with `out` as it was.
u32 TrnBloat(const TrnWorldRect& mapRect, const void* data, u32 size, MsProgress* progress, Array<u8>* out);
// Whether a rect spans exactly 96 units a sample each way (within a unit, for float rects).
bool TrnRectMatchesCounts(const TrnWorldRect& rect, u32 countX, u32 countY);

// ---- Terrain queries ---------------------------------------------------------------------------
// Altitudes, normals, segment hits, ground lines, overlay geometry and the small grid questions.
// Points, radii and directions come from the game view, agent views and server positions: a
// non-finite one (or a negative radius or length) is refused at the entry with the query's empty
// answer (false, altitude 0, no points, normal (0, 0, -1)). z grows downwards: the lowest z is the
// highest ground, and the sea flag keeps the ground from reading below z = 0.
struct TrnDisc {
    float x, y, radius;
};
// Corners given clockwise: a point is inside when strictly right of every edge Qk -> Qk+1.
struct TrnQuad {
    Vec2 corners[4];
};
struct TrnSample {
    u32 x, y;
};
// Samples counted from the terrain's north-west sample; may lie outside it.
struct TrnSampleOffset {
    i32 x, y;
};
inline constexpr float TRN_SEGMENT_MAX = 40000.0f;
// Indices of one overlay geoset: n points, n <= 16383.
inline constexpr u32 TRN_GEOMETRY_MAX_POINTS = 16383;
inline constexpr u32 TRN_GEOMETRY_MAX_TRIANGLES = TRN_GEOMETRY_MAX_POINTS / 3;

// The highest ground (lowest z) of the full-resolution surface over the disc (radius raised to 1),
// and optionally the mean upward unit normal of the triangles touched. False, altitude 0 and
// normal (0, 0, 0) when no triangle touches the disc (normal (0, 0, -1) for refused input).
bool TrnQueryAltitude(const TrnTerrain* terrain, const TrnDisc& disc, float* altitude, Vec3* normal);
// As TrnQueryAltitude over each built chunk's current mesh (chunks without a record: full grid).
bool TrnQueryAltitudeLod(TrnTerrain* terrain, const TrnDisc& disc, float* altitude);
// Unit normal of the grid triangle under the point; (0, 0, -1) outside the terrain.
void TrnQuerySurfaceNormal(const TrnTerrain* terrain, const Vec2& point, Vec3* normal);
// Unit normal averaged over the samples inside the disc (the surface normal below radius 96);
// (0, 0, -1) when no sample contributes.
void TrnQueryAverageNormal(const TrnTerrain* terrain, const TrnDisc& disc, Vec3* normal);

// The first front-facing hit along origin + direction * length (length capped at 40000); on a hit
// the length becomes length * t.
bool TrnQueryIntersect(const TrnTerrain* terrain, const Vec3& origin, const Vec3& direction, float* length);
// The first hit as a fraction t of the segment (0 on a miss).
bool TrnSegmentIntersect(const TrnTerrain* terrain, const Vec3& start, const Vec3& end, float* t);

// Appends the polyline over each built chunk's drawn surface; with fewer than 2 points it holds
// exactly (start, 0), (end, 0). True when the segment met the grid.
bool TrnQueryLine(TrnTerrain* terrain, const Vec2& start, const Vec2& end, Array<Vec3>* points);

// The drawn triangles under a disc or a quad inside the loaded window, as a geoset that is rebuilt
// only when the key (point count XOR the soup's hash) changes. No triangles: key 0, the geoset
// released, changed 1.
void TrnQueryDiscGeometry(TrnTerrain* terrain, const TrnDisc& disc, HandleRecord** geoset, u32* key,
                          u32* changed);
void TrnQueryQuadGeometry(TrnTerrain* terrain, const TrnQuad& quad, HandleRecord** geoset, u32* key,
                          u32* changed);
// The soup's `count` points against the caller's key and geoset.
void TrnGeometryFinish(u32 count, HandleRecord** geoset, u32* key, u32* changed);
// A new array of n indices 0, 1, 2, ... (room for an even count); 0 < n <= 16383.
u16* TrnGeometryIndices(u32 n);

// Kind 0: the chunk size (3072, 3072); kind 1: the sample spacing (96, 96).
Vec2 TrnQuerySpacing(u32 kind);
// The sample nearest the point, up to the closing sample; false beyond half a spacing outside.
bool TrnQueryNearestSample(const TrnTerrain* terrain, const Vec2& point, TrnSample* sample);
// {0, 0, count x + 1, count y + 1}.
TrnRect TrnQueryFullSampleRect(const TrnTerrain* terrain);
// The world rect with its centre snapped to the 96-unit grid, clipped and turned into samples at a
// power-of-two stride; `centre` and `size` are optional. True when the result is not empty.
bool TrnQuerySampleRect(const TrnTerrain* terrain, const TrnWorldRect& rect, u32 stride, TrnRect* out,
                        TrnSampleOffset* centre, TrnSampleOffset* size);
// Whether the ground at the point lies in full shadow in its chunk's light texture.
bool TrnQueryPointShadowed(const TrnTerrain* terrain, const Vec2& point);
