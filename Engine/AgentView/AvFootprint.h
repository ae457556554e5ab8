// Footprints laid on the terrain in per-chunk vertex rings, and the coarse trail grid the map window
// reads. The entry points themselves are declared in AvLater.h and AvApi.h; this header holds the
// constants, the records and the pieces the tests and benchmarks reach.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

inline constexpr float AV_FOOT_CHUNK_SIZE = 3072.0f;
inline constexpr float AV_FOOT_CELL_SIZE = 96.0f;
inline constexpr float AV_FOOT_HALF_LENGTH = 7.0f;
inline constexpr float AV_FOOT_HALF_WIDTH = 3.5f;
inline constexpr u32 AV_FOOT_CHUNK_VERTICES = 512;
inline constexpr u32 AV_FOOT_CHUNKS = 256;
inline constexpr float AV_FOOT_SPACING = 3.0f;
inline constexpr float AV_TRAIL_CELL_SIZE = 1152.0f;
inline constexpr u32 AV_FOOT_FORMAT_PLAIN = 257;
inline constexpr u32 AV_FOOT_FORMAT_LIT = 309;

// The lit path's material image, compiled in: one technique "high" whose vertex program turns the
// sun into each vertex's frame and whose pixel program shades the footprint texture's normals.
struct AvFootprintImage {
    const u8* bytes;
    u32 size;
};
AvFootprintImage AvFootprintMaterialImage();
inline constexpr u32 AV_FOOT_LIT_STRIDE = 56;

// The 20-byte vertex of the plain format, also the scratch form of every new vertex.
struct AvFootVertex {
    float x, y, z, u, v;
};

struct AvFootPlane {
    float nx, ny, nz, d;
};

// Factor and texture row of a surface kind on the programmable path (kinds 52 and up: 0, 0).
struct AvFootSurface {
    float factor;
    u32 row;
};
AvFootSurface AvFootprintSurface(u32 kind);

// The footprint's quad cut along the terrain's cell edges and diagonals and fan-triangulated.
// altitude answers the terrain height at (x, y); a non-finite answer makes the build fail.
struct AvFootprintInput {
    float centre[3];
    float forward[3];  // unit, in the ground plane
    float normal[3];   // the ground normal
    float scale;
    u32 kind;
    u32 row;
    u32 randomBit;
    u32 indexBase;
};
using AvFootAltitudeProc = float (*)(float x, float y, void* user);
// Vertices and indices go to the arrays (emptied first); false when a height was not finite.
bool AvFootprintBuild(const AvFootprintInput& in, AvFootAltitudeProc altitude, void* user,
                      Array<AvFootVertex>* vertices, Array<u16>* indices);

// ---- Chunks -------------------------------------------------------------------------------------------
struct AvFootChunkKey {
    i32 x, y;
};
inline AvFootChunkKey AvFootprintChunkKey(float x, float y);
// How many chunks exist; their vertex and index counts by key (false when the chunk does not exist);
// whether the chunk has wrapped, its index array and its vertices (the plain records of the CPU copy).
u32 AvFootprintChunkCount();
struct AvFootChunkView {
    u32 vertexCount;
    u32 indexCount;
    u32 batchCount;
    u32 slack;
    u32 writePosition;
    bool wrapped;
    const u16* indices;
    const AvFootVertex* vertices;
    float zMin, zMax;
    HandleRecord* dynaset;  // null without a graphics device
};
bool AvFootprintChunkInfo(AvFootChunkKey key, AvFootChunkView* out);
// Whether the chunk exists: the lookup every footprint and every drawn frame makes.
bool AvFootprintChunkExists(AvFootChunkKey key);
// An empty chunk made as a footprint would make it (evicting the least recently used at the limit).
void AvFootprintChunkMakeForTest(AvFootChunkKey key);
// The chunks from least to most recently used.
void AvFootprintChunkOrder(Array<AvFootChunkKey>* out);
// Whether the footprints take the lit path (the device offers programs).
bool AvFootprintIsLit();
// Tests and tools without a graphics device: footprints are kept on the CPU side only; the
// random bit is fixed.
void AvFootprintSetHeadlessForTest(bool on, u32 randomBit);

inline AvFootChunkKey AvFootprintChunkKey(float x, float y) {
    return {i32(__builtin_floorf(x / AV_FOOT_CHUNK_SIZE)), i32(__builtin_floorf(y / AV_FOOT_CHUNK_SIZE))};
}
