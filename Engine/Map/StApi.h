// The map's sight data: convex volumes of props and ground-cover items, sorted into a 2-D tree over
// the map, against which line-of-sight queries (targeting, camera, ranged attacks, sound occlusion)
// find the first block. Gates and other interactive objects switch their volumes by object id.
//
// The chunk is built by the client's own conversion but still comes from the archive: the import
// checks every offset, index and count once, so that queries can trust the blocks and no crafted
// child offset can make a walk loop.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"

struct Props;

// ---- Chunk format ----------------------------------------------------------------------------
inline constexpr u32 ST_MAGIC = 0x53474854;  // "THGS" in file order
inline constexpr u32 ST_VERSION = 2;
inline constexpr u32 ST_HEAD_BYTES = 8;
inline constexpr u32 ST_NODE_BLOCK_ID = 0;
inline constexpr u32 ST_OBJECT_BLOCK_ID = 1;
inline constexpr u32 ST_VOLUME_BLOCK_ID = 2;
inline constexpr u32 ST_END_ID = 255;
inline constexpr u32 ST_NODE_HEAD_BYTES = 16;  // low child, high child, split, object count
inline constexpr u32 ST_OBJECT_BYTES = 56;
inline constexpr u32 ST_VOLUME_HEAD_BYTES = 8;  // flags, plane count
inline constexpr u32 ST_PLANE_BYTES = 16;
inline constexpr u32 ST_NO_ID = 0xFFFFFFFF;

// Volume flags: a state bit ties the volume to that object state; the category bits meet the mask.
enum : u32 {
    ST_VOLUME_STATE_1 = 0x1,
    ST_VOLUME_STATE_2 = 0x2,
    ST_VOLUME_CATEGORY_4 = 0x4,
    ST_VOLUME_CATEGORY_8 = 0x8,
    ST_VOLUME_CATEGORIES = 0xC,
    ST_VOLUME_FLAGS = 0xF,
};
inline constexpr u32 ST_DEFAULT_MASK = 8;  // a query with flags 0
// A second guard beside the import's ordering check: no walk goes deeper.
inline constexpr u32 ST_WALK_DEPTH_MAX = 64;
inline constexpr u32 ST_ID_BUCKETS = 8;
inline constexpr u32 ST_ID_LIMIT = 1024;

struct SightObject {
    u32 volumeList;    // byte offset in the volume block
    float rows[3][4];  // world to volume space
    u32 id;
};

struct SightIdNode {
    u32 id;
    u32 object;
    HashNode node;
};

class SightData {
public:
    SightData();
    virtual ~SightData();
    SightData(const SightData&) = delete;
    SightData& operator=(const SightData&) = delete;

    u32 references = 0;
    Array<u8> nodes{4096};
    Array<SightObject> objects{256};
    Array<u8> volumes{4096};
    HashTable ids;
    Array<SightIdNode*> idNodes{64};
};

struct SightComponent {
    SightData* data = nullptr;
    Array<u32> stamps{256};
    Array<u32> states{256};
    u32 queryCounter = 0;
    u32 volumeTests = 0;  // volumes clipped so far; tests read it
};

// ---- Component -------------------------------------------------------------------------------
// Both rectangles (min x, min y, max x, max y) are the map's; nothing keeps them.
SightComponent* StCreate(const float* rect4, const float* rect4b);
// Null when the chunk is short or malformed anywhere.
SightComponent* StImport(const float* rect4, const float* rect4b, u32 size, const void* data);
// Null allowed.
void StDestroy(SightComponent* sight);
// 1 when a volume blocks from -> to; *fraction then holds the first block along the segment (0 at
// from), else 1.0. Without sight data 0 with *fraction untouched. radius > 0 widens the segment.
u32 StQueryLine(SightComponent* sight, const float* from3, const float* to3, u32 flags, float* fraction,
                float radius);
// Unknown ids change nothing.
void StSetObjectState(SightComponent* sight, u32 id, u32 state);

// ---- Building ---------------------------------------------------------------------------------
inline constexpr u32 ST_BUILD_DEPTH_MAX = 24;  // stacked or zero-area instances would split forever
inline constexpr u32 ST_BUILD_LEAF_LIMIT = 5;
inline constexpr u32 ST_EXPORT_START = 128;
inline constexpr u32 ST_EXPORT_STEP = 16384;
inline constexpr u32 ST_MODEL_BUCKETS = 32;
inline constexpr u32 ST_PROP_NO_SIGHT = 0x80;
inline constexpr u32 ST_VOLUME_PLANES_MAX = 128;  // more leave the model out

// One placed instance handed to the builder.
struct StSource {
    const char16_t* modelFileName;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    u32 id;  // ST_NO_ID without one
};

// The corners of the convex volume of planeCount planes (nx, ny, nz, d each): every meeting point of
// three planes that lies inside all of them, appended as x, y, z; the number appended.
u32 StVolumeCorners(const float* planes, u32 planeCount, Array<float>* corners);
// The three blocks of a client chunk from the placed instances over the map rectangle, each block
// appended to its array. Instances whose models give no usable volume are left out.
void StBuildBlocks(const float* rect4, const StSource* sources, u32 count, Array<u8>* nodes,
                   Array<u8>* objects, Array<u8>* volumes);
// Converts the source chunk: 1 with the client chunk appended to out. props: imported with the
// keep-path-data flag; zones: the ground cover with the context's terrain attached (either null).
u32 StBloat(MapBloatContext* context, u32 size, const void* data, const Props* props, void* zones,
            Array<u8>* out);

// ---- Rows of the component table ---------------------------------------------------------------
void StCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                            MapRecord* record);
u32 StImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                    const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
u32 StBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                   MapBloatContext* context, MsProgress* progress, Array<u8>* out);
void StDestroyHandler(u32 chunkCode, MapRecord* record);
