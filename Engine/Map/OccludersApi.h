// Large invisible quads placed inside walls, cliffs and buildings. Each frame the map collects the
// ones near the camera and the renderer makes culling planes of their corners. A ball tree over the
// quads' centres answers the proximity query; it is rebuilt by the first query after a change.
//
// The chunk is map-file data: every record is checked against the remaining bytes, and a record
// that is not a quad fails the import (the renderer reads corners four at a time). The tree is
// built, queried and freed without recursion: one centre shared by every quad makes a chain.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"

// ---- Chunk format: an 8-byte head, sub-chunk 0 with the records, sub-chunk 255; bare id bytes -----
inline constexpr u32 OCCLUDERS_MAGIC = 0x46554342;  // "BCUF" in file order
inline constexpr u32 OCCLUDERS_VERSION = 1;
inline constexpr u32 OCCLUDERS_HEAD_BYTES = 8;
inline constexpr u32 OCCLUDERS_RECORDS_ID = 0;
inline constexpr u32 OCCLUDERS_END_ID = 255;
inline constexpr u32 OCCLUDERS_RECORD_HEAD_BYTES = 5;  // u8 corner count, u32 tag; then f32 x, y, z each
inline constexpr u32 OCCLUDERS_CORNER_BYTES = 12;
inline constexpr u32 OCCLUDERS_CORNERS = 4;
// Quads farther than this from the camera hide too little to pay for their planes.
inline constexpr float OCCLUDERS_NEAR_RANGE = 20000.0f;
inline constexpr u32 OCCLUDERS_STEP = 64;
inline constexpr u32 OCCLUDERS_CORNER_STEP = 21;

struct Occluder {
    u32 tag;
    Array<Vec3> corners{OCCLUDERS_CORNER_STEP};
    Vec3 centre;
    HandleRecord* graphics = nullptr;  // never filled in this build; closed on destruction
};

// Radius A bounds the distance from A's centre to every centre under child A; likewise B.
struct OccluderNode {
    Occluder* a = nullptr;
    Occluder* b = nullptr;
    float radiusA = 0.0f, radiusB = 0.0f;
    OccluderNode* childA = nullptr;
    OccluderNode* childB = nullptr;
};

struct Occluders {
    Array<Occluder*> items{OCCLUDERS_STEP};
    OccluderNode* root = nullptr;
    u32 treeStale = 1;
    u32 drawPlanes = 0;  // never set in this build
    u32 treeBuilds = 0;  // how often the tree was rebuilt (tests)
};

Occluders* OccludersCreate();
// Null when the chunk is short or malformed.
Occluders* OccludersImport(u32 size, const void* data);
// Null allowed.
void OccludersDestroy(Occluders* occluders);
// Adds a quad (four corners) and marks the tree out of date.
Occluder* OccludersAdd(Occluders* occluders, u32 tag, const Vec3* corners, u32 cornerCount);
// Appends the corners of every quad whose centre lies within OCCLUDERS_NEAR_RANGE of the point,
// four per quad, in tree order (pivot A, A's subtree, pivot B, B's subtree); the quad count in
// *countOut.
void OccludersCollectNear(Occluders* occluders, const float* point3, Array<Vec3>* corners, u32* countOut);

// Rows of the component table.
void OccludersCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                            MapRecord* record);
u32 OccludersImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                           const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void OccludersDestroyHandler(u32 chunkCode, MapRecord* record);
