// Map visibility: once per frame, conservatively, which cells of the terrain around the camera can
// be seen at all, so that terrain, props, shores, ground cover and agent views skip what lies
// hidden behind hills. It works on a window of 272 x 272 cells of 192 units (17 x 17 terrain tiles)
// placed around the camera's tile; rays from the camera cell to every border cell carry a horizon,
// and cells that rise above it are visible and lift it. Set 0 marks cells that can be seen, set 1
// cells beyond which the water plane can be seen; each set is kept at five resolutions and limited
// to the columns inside the view frustum.
//
// All state is process-wide: the map and the renderer belong to one task. Cells count from the
// map's left edge (x) and top edge (y, downwards); z grows downwards, so a smaller z is higher.
// Safety: heights come from the terrain (archive data): a cell with a non-finite height is a wall
// that ends every ray. A non-finite eye keeps the last state.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/TileGrid.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Services/Partition.h"

// ---- Window and grids -----------------------------------------------------------------------------
inline constexpr float MAP_VIS_SAMPLE_UNITS = 96.0f;
inline constexpr float MAP_VIS_CELL_UNITS = 192.0f;  // a cell is 2 x 2 terrain samples
inline constexpr u32 MAP_VIS_TILE_SAMPLES = 32;      // a tile is a terrain chunk
inline constexpr u32 MAP_VIS_TILE_CELLS = 16;
inline constexpr u32 MAP_VIS_WINDOW_TILES = 17;      // the camera's tile and 8 on each side
inline constexpr u32 MAP_VIS_WINDOW_CELLS = MAP_VIS_WINDOW_TILES * MAP_VIS_TILE_CELLS;      // 272
inline constexpr u32 MAP_VIS_WINDOW_SAMPLES = MAP_VIS_WINDOW_TILES * MAP_VIS_TILE_SAMPLES;  // 544
// Height-grid rows are as wide as a row of the level-0 bits (9 words).
inline constexpr u32 MAP_VIS_ROW_CELLS = 288;
// One slot more than the window per side: a move by one tile reuses the 16 shared tiles.
inline constexpr u32 MAP_VIS_CACHE_SIDE = 18;
inline constexpr u32 MAP_VIS_SETS = 2;
inline constexpr u32 MAP_VIS_LEVELS = 5;  // 272, 136, 68, 34 and 17 cells a side
inline constexpr float MAP_VIS_DEFAULT_MARGIN = 240.0f;
// The camera must rise more than this before its visibility is recomputed; descents never do.
inline constexpr float MAP_VIS_RISE = 50.0f;
// A ray hidden this close to the camera gets a second ray beside it, or slits appear between rays.
inline constexpr u32 MAP_VIS_NEAR_STEPS = 10;
// Water-covered cells in the debug picture (RGB565).
inline constexpr u16 MAP_VIS_DEBUG_WATER = 0x3391;

constexpr u32 MapVisLevelWidth(u32 level) {
    return MAP_VIS_WINDOW_CELLS >> level;
}
constexpr u32 MapVisLevelWords(u32 level) {
    return (MapVisLevelWidth(level) + 31) / 32;
}

// ---- Life and per-frame update ----------------------------------------------------------------------
// MapVisReset (MapApi.h) empties the tile cache, sets the margin to 240 and makes the next update
// rebuild heights and visibility. MapVisClear (MapData.h) also forgets the terrain's heights.
// Sets every bit of every level within its width: everything visible.
void MapVisSetAll();
// changedOut: 1 when heights or visibility were recomputed; waterVisibleOut: 1 when any bit of set
// 1 is set. Heights are rebuilt when the window moves by a tile, visibility when the camera cell,
// the water level or the eye (rising more than 50) changes, the bit arrays every frame. Without a
// map or without terrain heights every bit stays set.
void MapVisUpdate(u32* changedOut, u32* waterVisibleOut, float eyeX, float eyeY, float eyeZ, float waterZ);
// Rows of MapVisLevelWidth(level) cells, MapVisLevelWords(level) words each; cell x of row y is bit
// x % 32 of word y * words + x / 32. Bits beyond a row's width are 0.
const u32* MapVisGetBits(u32 set, u32 level);
void MapVisSetHeightMargin(float margin);
float MapVisGetHeightMargin();
// Flips whether VisData lowers the cell tops, and resets.
void MapToggleVisDataFeed();
// The current map's padded terrain height grid: the map hands it over when a record becomes the
// interactive task's map (MapSetCurrent) and takes it back when that record goes.
void MapVisSetHeights(const TileGrid* heights);
const TileGrid* MapVisGetHeights();

// ---- Debug drawing (map draw setting 1) ------------------------------------------------------------
// The picture shows the window without its 8 outermost cells a side (the walls and the far edge),
// one pixel a cell, rows from the window's top, so the camera's tile stays in its middle.
inline constexpr u32 MAP_VIS_DEBUG_SIDE = 256;
inline constexpr u32 MAP_VIS_DEBUG_FIRST = (MAP_VIS_WINDOW_CELLS - MAP_VIS_DEBUG_SIDE) / 2;
// Ground colour until the terrain hands over its texture colours.
inline constexpr u16 MAP_VIS_DEBUG_GROUND = 0x8410;
// Boxes are built for the cells this close to the camera cell on both axes (33 x 33 at most).
inline constexpr u32 MAP_VIS_DEBUG_BOX_RADIUS = 16;
// Box colours (0xAARRGGBB): visible, hidden, the camera cell.
inline constexpr u32 MAP_VIS_DEBUG_VISIBLE_COLOR = 0xFF20C040;
inline constexpr u32 MAP_VIS_DEBUG_HIDDEN_COLOR = 0xFFC03020;
inline constexpr u32 MAP_VIS_DEBUG_CAMERA_COLOR = 0xFF2060FF;
// The picture's quad on the screen, in pixels from the top-left corner.
inline constexpr float MAP_VIS_DEBUG_QUAD_INSET = 8.0f;

enum : u32 { MAP_VIS_DEBUG_VISIBLE, MAP_VIS_DEBUG_HIDDEN, MAP_VIS_DEBUG_CAMERA, MAP_VIS_DEBUG_KINDS };

// Entry c is the RGB 565 colour c at half brightness.
const u16* MapVisDimTable();
// Fills MAP_VIS_DEBUG_SIDE rows of MAP_VIS_DEBUG_SIDE RGB 565 pixels from the last update: ground
// grey, cells whose lowest point lies under the water plane in MAP_VIS_DEBUG_WATER, dimmed once
// when the cell's level-0 bit of set 0 is clear and once more when its level-4 bit is.
void MapVisDebugPicture(u16* pixels);
// Rebuilds the picture's texture and quad and the box model of the cells near the camera (walls
// left out) from the last update; 1 when built, 0 when there is nothing to show (no map, or no
// terrain heights), which also lets the old models go.
u32 MapVisDebugBuild();
// The models MapDraw appends while the setting is 1; null when not built (the boxes also when
// every cell near the camera is a wall).
HandleRecord* MapVisDebugBoxes();
HandleRecord* MapVisDebugQuad();
// Lets both models go (map unload).
void MapVisDebugFree();
// Boxes of each kind in the last build.
void MapVisDebugBoxCounts(u32 counts[MAP_VIS_DEBUG_KINDS]);

// ---- Rebasing cells onto the window -----------------------------------------------------------------
// Cell rectangles, ends exclusive.
struct MapVisRect {
    i32 x0, y0, x1, y1;
};
// Rebases a rectangle of cells of a level (2^(4 - level) cells per tile side) to the window whose
// first tile is (tileX - 8, tileY - 8). A start that would be negative is cut at 0 and the far edge
// moves by the uncut offset, so the rectangle covers the same cells; callers clip x1, y1 to the
// level's width.
void MapVisRectToWindow(const MapVisRect& cells, i32 tileX, i32 tileY, u32 level, MapVisRect* out);

// ---- The visible-cell query of partition owners -----------------------------------------------------
// A partition with the three words its owner keeps behind it for the query.
struct MapVisPartition {
    Partition partition;
    u32 queryCounter = 0;  // the owner's stamp of its last gathering
    u32 queryRadius = 0;   // in cells
    u32 level = 0;         // the visibility level its cells match
};
// Empties the result and appends each non-empty cell of [cell - r, cell + r) around the camera's
// cell (clipped to the grid) whose window bit is set in bitsA or bitsB (level-`level` arrays),
// setting the cell's flag word to 1 for A plus 2 for B. The camera is clamped into the partition's
// rectangle as the update clamps the eye; a non-finite camera appends nothing. An uninitialised
// partition is a failed check.
void PartitionQueryVisible(MapVisPartition* owner, const float* camera2, const u32* bitsA, const u32* bitsB);

// ---- Tests ------------------------------------------------------------------------------------------
// The renderer's culling of ground cells: GrCullGrid unless a test puts another in (null restores).
using MapVisCullProc = GrCullRect* (*)(const Vec2& cell, i32 firstRow, i32 endRow, GrCullSpan* spans,
                                       GrCullRect* rect);
void MapVisSetCullProcForTest(MapVisCullProc proc);

struct MapVisState {
    i32 originX, originY;  // in samples
    i32 rectX0, rectY0, rectX1, rectY1;
    u32 cameraX, cameraY;  // the camera cell in the window
    u32 tileBuilds;        // tiles computed from samples since the process began
    float highest;         // the window's smallest tile top
};
MapVisState MapVisGetStateForTest();
// A cell of the height grid; x below 288, y below 272.
MapVisCell MapVisGetHeightForTest(u32 x, u32 y);
// Bit k of entry v is set when bit 2k or 2k + 1 of v is.
const u8* MapVisPairTable();
