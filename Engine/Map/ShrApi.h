// Shores: bands of surf drawn along the edge of water, one strip per chain of 2-D points that the
// map's author drew. The component holds the chains and a shore map, which keeps the cells of one
// terrain chunk within five chunks of the camera built (at most 10 x 10 of them, in a fixed 11 x 11
// array that scrolls with the camera). Every frame the map advances the waves of all built cells,
// tints them with the environment's light and hands the visible cells' models to the renderer.
// Each built cell is two models over the same strips (the second a clone), animated half a wave apart.
//
// All state lives in the component; models and materials are graphics handles, so everything runs
// on the task that owns the map and the renderer.
// Safety: the chunk and its file names are map data from the archive. Every field is checked
// against the remaining bytes before it is read, counts are checked against what the bytes can hold
// before anything is allocated, and a point count below 2, a texture index beyond the names, a
// point or slope that is not finite or lies beyond SHR_COORD_LIMIT, a rate that is not finite, or
// an opacity outside [0, 1] (NaN too) refuses the whole chunk.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"

// ---- Chunk format: head, chains, then sub-chunk 255 in the sized mode -----------------------------
inline constexpr u32 SHR_MAGIC = 0x53484F52;  // "ROHS" in file order
inline constexpr u32 SHR_VERSION = 3;
inline constexpr u32 SHR_HEAD_BYTES = 8;
inline constexpr u32 SHR_END_ID = 255;
inline constexpr u32 SHR_END_MODE = MAP_CODE_BLOATED;  // u8 id, u32 size
inline constexpr u32 SHR_CHAIN_FLAG_CLOSED = 1;
// flags, slope, opacity, wave rate, point count before the points; the texture index after them.
inline constexpr u32 SHR_CHAIN_HEAD_BYTES = 20;
inline constexpr u32 SHR_CHAIN_TAIL_BYTES = 4;
inline constexpr u32 SHR_POINT_BYTES = 8;
// A strip needs a segment, so a chain needs two points.
inline constexpr u32 SHR_CHAIN_POINTS_MIN = 2;
inline constexpr u32 SHR_CHAIN_RECORD_MIN =
    SHR_CHAIN_HEAD_BYTES + SHR_CHAIN_POINTS_MIN * SHR_POINT_BYTES + SHR_CHAIN_TAIL_BYTES;

// No map reaches beyond the map rectangle's own limit; points and slopes within it keep every strip
// vertex well inside what the renderer's bounds can square.
inline constexpr float SHR_COORD_LIMIT = 2097151.0f;

inline constexpr u32 SHR_CHAIN_STEP = 64;
inline constexpr u32 SHR_POINT_STEP = 16;
inline constexpr u32 SHR_VISIBLE_STEP = 64;

// A texture whose size cannot be read is taken to be this many texels on a side.
inline constexpr u32 SHR_TEXTURE_FALLBACK = 128;

// ---- Shore map: cells of one terrain chunk ------------------------------------------------------
inline constexpr float SHR_CELL_UNITS = 3072.0f;
inline constexpr i32 SHR_WINDOW_REACH = 5;  // cells on each side of the camera's cell
inline constexpr u32 SHR_GRID_SIDE = 11;    // one more than the window, so that it can scroll
inline constexpr u32 SHR_GRID_CELLS = SHR_GRID_SIDE * SHR_GRID_SIDE;
// Far beyond any map's side (the map parameters allow 127 chunks); keeps cell arithmetic in range
// whatever rectangle a caller hands over.
inline constexpr i32 SHR_MAP_CELLS_MAX = 1 << 16;
inline constexpr float SHR_MAP_CELLS_MAX_F = 65536.0f;
// Map visibility's frame: samples of 96 units, chunks of 32 samples, the camera's chunk at (8, 8)
// of set 0's level-4 array, which holds one bit per chunk.
inline constexpr float SHR_VIS_SAMPLE_UNITS = 96.0f;
inline constexpr i32 SHR_VIS_CHUNK_SAMPLES = 32;
inline constexpr i32 SHR_VIS_CENTRE = 8;
inline constexpr u32 SHR_VIS_SET = 0;
inline constexpr u32 SHR_VIS_LEVEL = 4;

// ---- Waves ----------------------------------------------------------------------------------------
inline constexpr u32 SHR_LAYER_BACK = 0;               // model B
inline constexpr u32 SHR_LAYER_FRONT = 1;              // model A
inline constexpr float SHR_LAYER_BACK_SHIFT = -0.65f;  // the back layer's surf is offset across
inline constexpr u32 SHR_TRANSFORM_STACK_MODEL = 2;
inline constexpr u32 SHR_TRANSFORM_STACK_TEXTURE = 3;

// ---- Strips ---------------------------------------------------------------------------------------
inline constexpr float SHR_WIDTH_PER_TEXEL = 0.85714287f;  // 6/7: the strip is a texture height wide
inline constexpr float SHR_U_PER_UNIT = 1.1666666f;        // 7/6: one texture width every 6/7 of it
inline constexpr u32 SHR_VERTEX_FORMAT = 0x109;            // position, colour, one texture set
inline constexpr u32 SHR_GEOSET_ADOPT = 3;                 // the geoset takes both blocks
inline constexpr u32 SHR_VERTICES_PER_SEGMENT = 4;
inline constexpr u32 SHR_INDICES_PER_SEGMENT = 6;
// u16 indices reach 65,536 vertices: a strip with more segments in one cell would wrap them.
inline constexpr u32 SHR_SEGMENTS_MAX = 65536 / SHR_VERTICES_PER_SEGMENT;
inline constexpr u32 SHR_COLOUR_WHITE = 0x00FFFFFF;
// A closed chain this short is smoothed over one neighbour on each side, all others over two.
inline constexpr u32 SHR_SMOOTH_SHORT_POINTS = 8;

// ---- Material -------------------------------------------------------------------------------------
inline constexpr u32 SHR_MATERIAL_TEST_PENDING = 1;  // the two-stage material is still to be tested
inline constexpr u32 SHR_MATERIAL_TWO_STAGE = 2;     // the device draws it
inline constexpr u32 SHR_MATERIAL_BLEND = 7;
inline constexpr u32 SHR_MATERIAL_FLAGS = 64;
inline constexpr u32 SHR_MATERIAL_SORT = 6;
inline constexpr u32 SHR_MATERIAL_STAGE_FLAGS = 0x2962;

// ---- Records --------------------------------------------------------------------------------------
struct ShrChain {
    float waveRate = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float slope = 0;
    u32 closed = 0;
    float opacity = 0;
    u32 textureSize[2] = {0, 0};  // texels; 0 x 0 until first asked
    char16_t* textureName = nullptr;
    Array<Vec2> points{SHR_POINT_STEP};
};

struct ShrVertex {
    float x, y, z;
    u32 colour;  // 0xAARRGGBB
    float u, v;
};

struct ShrCell {
    u32 partCount = 0;
    float* waves = nullptr;  // per part: 1 / wave rate, or 0 for a still wave
    HandleRecord* modelA = nullptr;
    HandleRecord* modelB = nullptr;  // a clone of A
};

// Windows are in cells, max exclusive.
struct ShrWindow {
    i32 minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct ShrMap {
    float cameraX = 0, cameraY = 0, cameraZ = 0;
    Array<ShrChain*> scratch{SHR_CHAIN_STEP};  // the chains of the cell being built
    ShrWindow window;
    i32 cellsX = 0, cellsY = 0;  // the map in cells: [0, cellsX) x [0, cellsY)
    ShrCell cells[SHR_GRID_CELLS];
    i32 originX = 0, originY = 0;  // the cell that array entry 0 stands for
    double waveTime = 0;
    float light[3] = {0, 0, 0};
    u8 colour[3] = {255, 255, 255};  // bytes of the part colours, blue first
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    u32 materialFlags = SHR_MATERIAL_TEST_PENDING;
    Array<HandleRecord*> visible{SHR_VISIBLE_STEP};
};

struct Shore {
    Array<ShrChain*> chains{SHR_CHAIN_STEP};
    ShrMap map;
};

// ---- Component ------------------------------------------------------------------------------------
// rect4: the map rectangle (min x, min y, max x, max y).
Shore* ShrCreate(const float* rect4);
// names: the chunk's file-name list, terminated names ending with an empty one (null: none). Null
// when the chunk is short, malformed or refers beyond the names; nothing is left allocated then.
Shore* ShrImport(const float* rect4, u32 size, const void* data, const char16_t* names);
// Frees every cell, chain and list. Null allowed.
void ShrDestroy(Shore* shore);

// Rows of the component table (no bloat: the chunk is copied through).
void ShrCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 ShrImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                     const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void ShrDestroyHandler(u32 chunkCode, MapRecord* record);

// ---- Chains ---------------------------------------------------------------------------------------
// Null for fewer than two points; the name is copied.
ShrChain* ShrChainCreate(u32 flags, float slope, float opacity, float waveRate, u32 pointCount,
                         const Vec2* points, const char16_t* textureName);
void ShrChainDestroy(ShrChain* chain);
// The chain's texture (width, height) in texels, read once from the file; a size that cannot be
// read becomes 128 x 128, logged once.
const u32* ShrChainGetTextureSize(ShrChain* chain);
// Appends every chain whose bounds overlap the rectangle with a non-empty area on both axes.
void ShrCollectChains(const Shore* shore, const float* rect4, Array<ShrChain*>* out);
// Chains alive in the process (tests: nothing is left behind a failed import).
u32 ShrChainGetLiveCountForTest();

// ---- Shore map --------------------------------------------------------------------------------------
void ShrMapInit(ShrMap* map, const float* rect4);
// Releases every cell and the lists.
void ShrMapFree(ShrMap* map);
// Once per frame, before ShrSetLighting: follows the camera (camera3: x, y, z), then advances and
// applies the waves. The cells sit at min(water level, 0).
void ShrUpdate(Shore* shore, const float* camera3, float timeStep, float waterLevel);
// Colours: three bytes each, in the part colours' byte order (blue first). Shows at the next update.
void ShrSetLighting(Shore* shore, const float* light3, const u8* directional3, float directionalIntensity,
                    const u8* constant3, float constantIntensity);
// Appends the models of the visible built cells (set 0, level 4 of map visibility).
void ShrDraw(Shore* shore, Array<HandleRecord*>* renderList);
// As ShrDraw with a level-4 bit array of the caller's (rows of one word, the camera's chunk at 8, 8).
void ShrDrawBits(Shore* shore, const u32* bits, Array<HandleRecord*>* renderList);
// The cell at (x, y) of the array; both must lie within 11 cells of the origin.
ShrCell* ShrMapGetCell(ShrMap* map, i32 x, i32 y);

// (offset, intensity) of the surf at phase p in [0, 1).
void ShrWaveShape(double phase, double* offsetOut, double* intensityOut);
// The phase of a part with wave value d at the time, taken into [0, 1); 0.5 for a still wave.
double ShrWavePhase(double time, float waveValue, u32 layer);
// The byte alpha of a wave intensity.
u32 ShrWaveAlpha(double intensity);

// ---- Strips -----------------------------------------------------------------------------------------
// Rebuilds one cell from the chains that overlap its rectangle.
void ShrCellBuild(ShrCell* cell, ShrMap* map, const float* rect4, const Array<ShrChain*>& chains);
// Releases both models and the part values.
void ShrCellRelease(ShrCell* cell);
// The strip's vertices and indices (appended); 0 when no segment starts in the cell, or when more
// than SHR_SEGMENTS_MAX do (logged).
u32 ShrStripBuild(const float* rect4, u32 pointCount, const Vec2* points, float slope, u32 closed,
                  const u32* textureSize2, float opacity, Array<ShrVertex>* vertices, Array<u16>* indices);
// The strip as a new geoset, or null when it has no vertex.
HandleRecord* ShrBuildStrip(const float* rect4, u32 pointCount, const Vec2* points, float slope, u32 closed,
                            const u32* textureSize2, float opacity);
// The smoothed unit normal at point i (zero when the neighbours cancel).
Vec2 ShrPointNormal(const Vec2* points, u32 pointCount, u32 closed, i32 i);
// The material of part partIndex: two stages when the map's first test found the device able.
HandleRecord* ShrCreateMaterial(ShrMap* map, const char16_t* textureName, u32 partIndex);
