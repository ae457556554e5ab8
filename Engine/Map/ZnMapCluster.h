// Clustered ground cover: the finest ground cover (grass and the like) is drawn per 4 x 4 block of
// level-0 cells as one render model that repeats its instances' small geosets, all textured from
// one atlas, lit by the terrain chunk's light texture and swayed by the wind, and faded as a whole.
// The zone map holds the cluster state (ZnClusterState); the zone map's streaming builds and closes
// the blocks, its draw fades them and keeps the wind current.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

struct ZnMap;
struct ZnZones;
struct ZnExportRecord;

// ---- Sizes and distances -------------------------------------------------------------------------
inline constexpr u32 ZN_CLUSTER_WINDOW_SIDE = 48;  // level-0 window, in cells
inline constexpr u32 ZN_CLUSTER_BLOCK_SIDE = 4;    // level-0 cells per block side
inline constexpr u32 ZN_CLUSTER_CELLS_PER_ROW = ZN_CLUSTER_WINDOW_SIDE / ZN_CLUSTER_BLOCK_SIDE;
inline constexpr u32 ZN_CLUSTER_CELL_COUNT = ZN_CLUSTER_CELLS_PER_ROW * ZN_CLUSTER_CELLS_PER_ROW;
inline constexpr float ZN_CLUSTER_FAR = 2208.0f;   // (24 - 1) x 96
inline constexpr float ZN_CLUSTER_NEAR = 1440.0f;  // far - 768
inline constexpr u32 ZN_CLUSTER_LAYER = 8;
inline constexpr u32 ZN_CLUSTER_RECORD_STEP = 8;
inline constexpr u32 ZN_CLUSTER_SCRATCH_STEP = 64;

// Cluster shader state of a zone map.
inline constexpr u32 ZN_CLUSTER_SHADER_UNTRIED = 1;
inline constexpr u32 ZN_CLUSTER_SHADER_VALID = 2;

// Cell flags.
inline constexpr u8 ZN_CLUSTER_CELL_TWO_TEXTURES = 1;
inline constexpr u8 ZN_CLUSTER_CELL_LIGHT = 2;

namespace IZones {
// One per cluster-model number; record 0 holds nothing.
struct ClusterRecord {
    HandleRecord* geoset = nullptr;
    float atlasU[3] = {};  // texture row u' = a u + b v + t, in that order
    float atlasV[3] = {};
    u32 flags = 0;  // bit 0: the model wants the two-texture material
};

// One per 4 x 4 block of the level-0 window.
struct ClusterCell {
    float centreX = 0, centreY = 0;
    float altitude = 0;  // mean of the block's instances
    float texOffsetX = 0, texOffsetY = 0;
    HandleRecord* model = nullptr;
    u8 alpha = 0;
    u8 flags = 0;
};
}  // namespace IZones

// What a block keeps of one of its level-0 instances.
struct ZnClusterItem {
    u32 number;  // cluster-model number, 0 for none
    Vec3 position, forward, up;
};

// The zone map's cluster fields. The component sets mapFlags (bit 5 picks the material variant)
// and rect (the map rectangle: min x, min y, max x, max y) when it creates the zone map.
struct ZnClusterState {
    u32 shaderState = ZN_CLUSTER_SHADER_UNTRIED;
    u32 mapFlags = 0;
    Vec4 rect{};
    Array<IZones::ClusterRecord> records{ZN_CLUSTER_RECORD_STEP};
    IZones::ClusterCell cells[ZN_CLUSTER_CELL_COUNT];
    i32 afsIndex = -1;
    HandleRecord* atlas = nullptr;
    float windPhase = 0;
    Array<ZnClusterItem> scratch{ZN_CLUSTER_SCRATCH_STEP};  // the block being built
};

// The array index of the block holding the level-0 window's toroidal (row, column).
inline u32 ZnClusterCellIndex(u32 row, u32 column) {
    return ZN_CLUSTER_CELLS_PER_ROW * (row / ZN_CLUSTER_BLOCK_SIDE) + column / ZN_CLUSTER_BLOCK_SIDE;
}

// ---- Atlas ---------------------------------------------------------------------------------------
struct ZnAtlasPlace {
    u32 x, y;
};
// Sizes of 8 to 512 with h <= w <= 2h stand; anything else counts as 8 x 8.
void ZnAtlasClampSize(u32* width, u32* height);
// The (width, height) of a size class: (8, 8), (16, 8), (16, 16) ... (2048, 2048).
void ZnClusterClassSize(u32 sizeClass, u32* width, u32* height);
// Places `count` textures of the given sizes (width, height pairs) in one atlas; the atlas size
// goes to atlasSize[2]. More than one 2048 x 2048 atlas holds puts every texture at (0, 0).
void ZnAtlasPack(u32 count, const u32* sizes, ZnAtlasPlace* places, u32* atlasSize);
// The texture rows of a texture placed at `place` with `size` in an atlas of `atlasSize`.
void ZnAtlasUV(const u32* atlasSize, ZnAtlasPlace place, const u32* size, float* u, float* v);
// A DXT3 texture of the atlas size, no levels, with every texture copied to its place.
HandleRecord* ZnAtlasCreate(u32 count, HandleRecord* const* textures, const ZnAtlasPlace* places,
                            const u32* atlasSize);

// ---- Fallbacks for models that cannot be loaded ----------------------------------------------------
HandleRecord* ZnClusterFallbackGeoset();
// Opaque white DXT3 of the size class's size.
HandleRecord* ZnClusterFallbackTexture(u32 sizeClass);

// ---- Setup, blocks, draw -------------------------------------------------------------------------
// After import: the atlas and the records of the used cluster models.
void ZnClusterSetup(ZnZones* zones);
// Builds the model of the block whose corner level-0 cell is (bx, by), from the map's level-0
// instances of the 4 x 4 block.
void ZnClusterCellBuild(ZnMap* map, i32 bx, i32 by, IZones::ClusterCell* cell);
// The same from the block's instances (those with cluster number 0 are passed over).
void ZnClusterCellBuildFrom(ZnClusterState* state, i32 bx, i32 by, u32 count, const ZnClusterItem* items,
                            IZones::ClusterCell* cell);
// An instance's three transform rows as the merged model takes them: with C = F x U,
// (-C.x, C.y, -C.z, P.x), (-F.x, F.y, -F.z, P.y), (-U.x, U.y, -U.z, P.z).
void ZnClusterRows(const Vec3& forward, const Vec3& up, const Vec3& position, float* row0, float* row1,
                   float* row2);
// An instance's three transform rows as the merged model takes them: with C = F x U,
// (-C.x, C.y, -C.z, P.x), (-F.x, F.y, -F.z, P.y), (-U.x, U.y, -U.z, P.z).
void ZnClusterRows(const Vec3& forward, const Vec3& up, const Vec3& position, float* row0, float* row1,
                   float* row2);
// Closes the block's model (when it has one).
void ZnClusterCellClose(IZones::ClusterCell* cell);
// The material of a block: sets the cell's light and two-texture flags.
HandleRecord* ZnClusterMaterial(ZnClusterState* state, HandleRecord* atlas, HandleRecord* light,
                                IZones::ClusterCell* cell, bool twoTextures);
// Alpha by the 2-D distance from the eye; the part colour is set only on a change.
void ZnClusterCellFade(IZones::ClusterCell* cell, float eyeX, float eyeY);
// Only for cells with the light flag: the light texture spans the terrain chunk.
void ZnClusterCellTexTransform(IZones::ClusterCell* cell);
void ZnClusterWind(ZnClusterState* state, float timeStep, float windSway);
void ZnClusterDestroy(ZnClusterState* state);

// ---- Built-in programs and material images (ZnClusterPrograms.cpp, written by
// scripts/gen_cluster_programs.py) -----------------------------------------------------------------
inline constexpr u32 ZN_CLUSTER_CONSTANT_COUNT = 17;
inline constexpr u32 ZN_CLUSTER_PROGRAM_PIXEL = 0;   // kind 0: atlas times the light texture
inline constexpr u32 ZN_CLUSTER_PROGRAM_VERTEX = 1;  // kind 1: the wind's sway
inline constexpr u32 ZN_CLUSTER_PROGRAM_COUNT = 2;
// The image after each of these is its variant for maps with flag bit 5.
inline constexpr u32 ZN_CLUSTER_IMAGE_TWO = 0;
inline constexpr u32 ZN_CLUSTER_IMAGE_ONE = 2;
inline constexpr u32 ZN_CLUSTER_IMAGE_COUNT = 4;
inline constexpr u32 ZN_CLUSTER_SAMPLER_WORD = 0x300;
const u8* ZnClusterProgramBytes(u32 which, u32* size);
const u8* ZnClusterImageBytes(u32 which, u32* size);
