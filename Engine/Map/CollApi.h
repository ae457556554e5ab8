// Hand-placed wall chains of a map: polylines on the ground whose edges block movement, some of
// whose points open portals. They matter only while a map is converted: the conversion keeps the
// chunk as it is and parses it for the path builder. The loaded game holds an empty Collision.
//
// The chunk is map-file data: every object's points are checked against the header's total and
// against the remaining bytes before they are stored.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/PathSegment.h"

// ---- Chunk format (stored and loaded alike) -----------------------------------------------------
inline constexpr u32 COLL_MAGIC = 0xFA9A8550;
inline constexpr u32 COLL_VERSION = 0;
inline constexpr u32 COLL_HEAD_BYTES = 9;   // u32 magic, u8 version, u16 objects, u16 total points
inline constexpr u32 COLL_POINT_BYTES = 9;  // i32 x, i32 y, u8 flags; each object is u8 k then k points

// A point starts a portal edge when either bit is set; the bit chooses the side it opens on.
inline constexpr u32 COLL_POINT_PORTAL_A = 0x1;
inline constexpr u32 COLL_POINT_PORTAL_B = 0x2;
// Portal numbers of collision chains start here, above those of props.
inline constexpr u32 COLL_PORTAL_FIRST = 0x8000;
// What a portal point adds to its segment: the portal edge with side A or side B.
inline constexpr u32 COLL_SEGMENT_PORTAL_A = PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_A;  // 0xC
inline constexpr u32 COLL_SEGMENT_PORTAL_B = PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_B;  // 0x14

inline constexpr u32 COLL_OBJECT_STEP = 16;
inline constexpr u32 COLL_POINT_STEP = 256;

struct CollPoint {
    float x, y;
    u32 flags;
};

// first indexes the Collision's points (an index, not a pointer, so the array may grow).
struct CollObject {
    u32 index;
    u32 pointCount;
    u32 first;
    u32 word;  // always 1
};

struct Collision {
    Array<CollObject*> objects{COLL_OBJECT_STEP};
    Array<CollPoint> points{COLL_POINT_STEP};
};

Collision* CollCreate();
// parseFlag 0 ignores the bytes and gives an empty Collision; 1 parses them (null when malformed).
Collision* CollImport(u32 size, const void* data, u32 parseFlag);
void CollDestroy(Collision* collision);
// Appends the ground segments of every chain (null does nothing) and, per portal, its two points
// as (x, y) pairs: the portal point, then the next point processed.
void CollToPathSegments(const Collision* collision, Array<PathSegment>* segments, Array<float>* portalPoints);
// Appends count bytes; 1. Shared by conversions that keep their stored chunk as it is.
u32 ByteArrayAppend(u32 count, const void* bytes, Array<u8>* out);

// Rows of the component table.
void CollCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 CollImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                      const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void CollDestroyHandler(u32 chunkCode, MapRecord* record);
u32 CollBloat(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
              MapBloatContext* context, MsProgress* progress, Array<u8>* out);
