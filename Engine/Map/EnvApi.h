// The map's environment: a default record that holds everywhere and region records (circles or
// polygons) that override some of its setting groups near them, read from the environment chunk.
// The texture names of every record are shared references into one process-wide, case-insensitive
// string table; tags name records for switching environments by script.
//
// State: the string table is process-wide and unlocked (only the map's task touches it). The chunk
// is downloaded content: every read is bounded and every index checked before use.
#pragma once
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/Partition.h"
#include "Engine/Services/Poly.h"

// ---- Chunk format -----------------------------------------------------------------------------
inline constexpr u32 ENV_CHUNK_MAGIC = 0x92991030;
inline constexpr u32 ENV_CHUNK_FORMAT = 16;
inline constexpr u32 ENV_CHUNK_HEAD_BYTES = 8;  // magic, u16 format, u16 variant
inline constexpr u32 ENV_GROUP_COUNT = 8;       // tables 0..7, one per setting group
inline constexpr u32 ENV_ID_DEFAULT = 8;
inline constexpr u32 ENV_ID_REGIONS = 9;
inline constexpr u32 ENV_ID_TAGS = 11;
inline constexpr u32 ENV_ID_POLYGONS = 12;  // optional
inline constexpr u32 ENV_ID_END = 255;
inline constexpr u32 ENV_NO_NAME = 0xFFFF;
inline constexpr u32 ENV_TAG_DEFAULT_INDEX = 0xFFFF;  // a tag naming the default record

// Table record sizes in group order; the sky's is 16 bytes when the header's variant is not 0.
inline constexpr u32 ENV_TABLE_RECORD_BYTES[ENV_GROUP_COUNT] = {10, 6, 19, 8, 2, 15, 57, 4};
inline constexpr u32 ENV_SKY_RECORD_BYTES_LONG = 16;
inline constexpr u32 ENV_DEFAULT_BYTES = ENV_GROUP_COUNT * 2 + 1;  // indices, sun angle byte
inline constexpr u32 ENV_REGION_BYTES = 32;
inline constexpr u32 ENV_TAG_BYTES = 5;
inline constexpr u32 ENV_WATER_KIND_MAX = 3;
inline constexpr u32 ENV_WATER_FLAGS_MASK = 7;
// The twelve raw water words: height and nine more floats, then the two colours.
inline constexpr u32 ENV_WATER_RAW_FLOATS = 10;
inline constexpr u32 ENV_REGION_STEP = 64;  // growth of the region and candidate arrays

// Group flags of a record: which groups it overrides. Bit 4 is never set.
enum : u32 {
    ENV_GROUP_CLOUD = 1u << 0,
    ENV_GROUP_POST = 1u << 1,
    ENV_GROUP_HAZE = 1u << 2,
    ENV_GROUP_SUN = 1u << 3,
    ENV_GROUP_NAME4 = 1u << 5,
    ENV_GROUP_SKY = 1u << 6,
    ENV_GROUP_WATER = 1u << 7,
    ENV_GROUP_WIND = 1u << 8,
    ENV_GROUP_ALL = 0x1EF,
};

// Water flags: what the water reflects.
enum : u32 {
    ENV_WATER_REFLECT_MODELS = 1u << 0,
    ENV_WATER_REFLECT_PROPS = 1u << 1,
    ENV_WATER_REFLECT_TERRAIN = 1u << 2,
};

// ---- Records ----------------------------------------------------------------------------------
// Colours are stored blue, green, red (then alpha or padding).
struct EnvColor {
    u8 blue, green, red, alpha;
};
// The renderer's 0xAARRGGBB word of the colour, opaque.
inline u32 EnvColorWord(const EnvColor& c) {
    return u32(c.blue) | u32(c.green) << 8 | u32(c.red) << 16 | 0xFFu << 24;
}
// The three colour bytes only: the fourth is padding in most groups.
inline bool EnvSameColor(const EnvColor& a, const EnvColor& b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

struct EnvCloudGroup {
    float opacity, fade, altitude, scale, speed;
    const char16_t* texture;
};
struct EnvPostGroup {
    float level, tintAmount, tintValue;
    EnvColor tint;
};
struct EnvHazeGroup {
    EnvColor color;
    float start, end, height1, height2;
};
struct EnvSunGroup {
    EnvColor color1;
    float intensity1;
    EnvColor color2;
    float intensity2;
    float angle;  // only the default record's is used
};
struct EnvSkyGroup {
    float domeScale, hazeOffset, hazeHeight;
    const char16_t* textures[3];  // layer 1, layer 2, upper cloud dome
    float cloudSpeed1, cloudSpeed2, sunSize;
    const char16_t* sunTexture;
};
struct EnvWaterGroup {
    u32 kind, flags;
    float height, waveAmplitude, patternScale, bumpStrength, bumpSpeed, surfaceScale, surfaceSpeed, fresnel,
        specular, glintSize;
    EnvColor absorption, pattern;
    const char16_t* surfaceTexture;
    const char16_t* bumpTexture;
};
struct EnvWindGroup {
    float azimuth, elevation, variance, strength;
};

// Copied and blended whole: the field order matters to the blend.
struct EnvSettings {
    float x, y, inner2, outer2;
    u32 groupFlags;
    EnvCloudGroup cloud;
    EnvPostGroup post;
    EnvHazeGroup haze;
    EnvSunGroup sun;
    const char16_t* name4;
    EnvSkyGroup sky;
    EnvWaterGroup water;
    EnvWindGroup wind;
};

struct EnvTag {
    u32 tag;       // 16 bits used; the hash key, so it comes first
    i32 envIndex;  // -1: the default record
    u32 disabled;
    HashNode node;
};

struct EnvRecord {
    PartitionNode membership{};  // first: the region partition finds it at offset 0; word0 is the visit stamp
    EnvSettings settings;
    i32 regionIndex = -1;
    EnvTag* tag = nullptr;
    Polygon polygon;  // empty for circles
};

// ---- Sky, sun lights and cloud layers ----------------------------------------------------------
// A weighted list of records around the camera: key -1 is the default record, else a region index.
struct EnvListEntry {
    i32 key;
    float weight;
};
inline constexpr u32 ENV_LIST_STEP = 32;
// What the models were last built for. Keys are compared whole: a folded word would let (A, -1)
// pass for the default alone and region indices from 256 collide.
struct EnvListKey {
    u32 count = 0;
    i32 keys[2] = {};
    bool operator==(const EnvListKey&) const = default;
};

struct SkyCacheEntry {
    char16_t* name;
    HandleRecord* texture;
    HashNode node;
};

inline constexpr u32 SKY_PIXEL_PROGRAMS = 4;  // dome one/two skies, upper dome one/two skies
inline constexpr float SKY_RADIUS = 33941.0f;

struct EnvState;
struct EnvSky {
    u32 blendWeightsConst = 0;
    EnvListKey key;
    bool mustRebuild = true;
    u32 scroll1Const = 0, scroll2Const = 0;
    u32 upperLayer = 1;  // some current sky has an upper cloud texture
    EnvState* owner = nullptr;
    float buildRadius = 0, radius = SKY_RADIUS;
    u32 hazeScaleConst = 0;
    u32 built = 0;
    HandleRecord* dome = nullptr;
    HandleRecord* upperDome = nullptr;
    HandleRecord* pixelPrograms[SKY_PIXEL_PROGRAMS] = {};
    HandleRecord* black = nullptr;  // stands in for every missing layer
    HashTable cache;                // SkyCacheEntry by the case-sensitive hash of the name
    float scroll1 = 0, scroll2 = 1.5707964f;
    Array<EnvListEntry> list{ENV_LIST_STEP};
    HandleRecord* sun = nullptr;
    bool shaderPath = false;
    HandleRecord* upperVertex = nullptr;
    HandleRecord* domeVertex = nullptr;
};

struct EnvLight {
    HandleRecord* fill = nullptr;  // follows the camera, in zone 1
    HandleRecord* zone1 = nullptr;
    HandleRecord* sun = nullptr;  // global zone
    Vec3 sunDirection{1, 0, 0};
    HandleRecord* sunCopy = nullptr;  // zone 2
    HandleRecord* zone2 = nullptr;
};

// The terrain's height samples as the cloud masks read them (the terrain implements it; tests fake
// it). height(context, column, row) with column < width and row < height gives z (down is +).
struct EnvHeightSource {
    u32 width = 0, height = 0;
    const void* context = nullptr;
    float (*sample)(const void* context, u32 column, u32 row) = nullptr;
};

inline constexpr u32 CLOUD_MASKS = 5;
struct EnvClouds {
    HandleRecord* masks[CLOUD_MASKS] = {};
    float altitudes[CLOUD_MASKS] = {};
    EnvListKey key;
    bool mustRebuild = true;
    float scrollX = 0, scrollY = 0;
    EnvState* owner = nullptr;
    HandleRecord* disc = nullptr;
    HandleRecord* models[2] = {};
    Array<EnvListEntry> list{ENV_LIST_STEP};
    u32 masked[2] = {};  // whether layer i's material reads the mask
};

struct EnvFireworks;

// The environment object. The import fills the records and tags; the blending, sky, lights and
// clouds are set up later by the environment's own start.
struct EnvState {
    EnvClouds clouds;
    EnvFireworks* fireworks = nullptr;
    EnvSettings blended{};  // also the previous frame's values
    // A copy of blended holding references on its names: a fade or the fireworks may release the
    // records' names while the next update still compares against blended's.
    EnvSettings blendedNames{};
    u32 reflectionWanted = 0;
    Vec3 windDirection{1, 0, 0};
    bool windChanged = false;  // send the wind on the next update even when it does not vary
    EnvRecord defaultRecord;
    Array<EnvRecord*> regions{ENV_REGION_STEP};
    EnvSettings saved{};  // the default's settings while fireworks run, with their own references
    Partition partition;  // regions by their outer square; unset when the map rectangle does not fit
    u32 partitionStamp = 0;
    HashTable tags;  // EnvTag, keyed by HashWord of the tag value
    EnvSky sky;
    EnvLight light;
    // Lights, cloud masks and the device's haze are made on the interactive task only: an
    // environment built on another task keeps what they need and makes them on its first update.
    float rect[4] = {};
    bool graphicsPending = false;
    EnvHeightSource pendingTerrain{};

    EnvState();
    ~EnvState();
    EnvState(const EnvState&) = delete;
    EnvState& operator=(const EnvState&) = delete;
};

// The built-in default settings (a map without an environment chunk).
const EnvSettings& EnvDefaultSettings();

// ---- Shared names -----------------------------------------------------------------------------
inline constexpr u32 ENV_STRING_BUCKETS = 8;
inline constexpr u32 ENV_STRING_LIMIT = 1024;

// The table's copy of name (equal in any letter case), with one more reference; null stays null.
const char16_t* EnvStrAddRef(const char16_t* name);
// Drops one reference of a table copy; the entry goes at zero. A pointer that is not a table copy
// is a failed check.
void EnvStrRelease(const char16_t* name);
// Every name field of the settings, replaced by a shared reference / released and cleared.
void EnvRecordAddRefStrings(EnvSettings* settings);
void EnvRecordReleaseStrings(EnvSettings* settings);

// Tests: the entry's count (0 when absent), the entry count, and emptying the table.
u32 EnvStrRefCountForTest(const char16_t* name);
u32 EnvStrEntryCountForTest();
void EnvStrResetForTest();

// ---- Import -----------------------------------------------------------------------------------
// names: the chunk's file names, each terminated, ended by an empty one (null: none); read only
// during the call. Null when the chunk is malformed; nothing it took is kept.
EnvState* EnvImport(u32 size, const void* data, const char16_t* names);
// Releases the records' names and frees regions, tags and the state; null is allowed.
void EnvStateFree(EnvState* state);
EnvTag* EnvFindTag(const EnvState* state, u32 tag);

// ---- Lists (sky and clouds) -------------------------------------------------------------------
// Adds to the entry of key, else appends.
void EnvListAdd(Array<EnvListEntry>* list, i32 key, float weight);
void EnvListNormalize(Array<EnvListEntry>* list, float total);
// Keeps the first n and divides their weights by their sum.
void EnvListTruncate(Array<EnvListEntry>* list, u32 n);
// Heaviest first (stable); more than two keep two, renormalised. An empty list is a failed check.
void EnvListSortPair(Array<EnvListEntry>* list);
EnvListKey EnvListKeyOf(const Array<EnvListEntry>& list);
inline void SkyListAdd(EnvSky* sky, i32 key, float weight) { EnvListAdd(&sky->list, key, weight); }
inline void SkyListNormalize(EnvSky* sky, float total) { EnvListNormalize(&sky->list, total); }
inline void SkyListTruncate(EnvSky* sky, u32 n) { EnvListTruncate(&sky->list, n); }
inline void CloudListAdd(EnvClouds* c, i32 key, float weight) { EnvListAdd(&c->list, key, weight); }
inline void CloudListNormalize(EnvClouds* c, float total) { EnvListNormalize(&c->list, total); }
inline void CloudListTruncate(EnvClouds* c, u32 n) { EnvListTruncate(&c->list, n); }
// The settings of a list key: -1 the default record, else that region (a bad key is a failed check).
const EnvSettings& EnvSettingsOfKey(const EnvState* state, i32 key);

// ---- Geometry ---------------------------------------------------------------------------------
// 24-byte vertices of vertex format 265: position, colour (0xAARRGGBB), one coordinate pair.
struct EnvVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(EnvVertex) == 24);
inline constexpr u32 ENV_VERTEX_FORMAT = 265;
inline constexpr u32 SKY_RINGS = 11;
inline constexpr u32 SKY_RING_VERTICES = 24;
inline constexpr u32 SKY_DOME_VERTICES = SKY_RINGS * SKY_RING_VERTICES;
inline constexpr u32 SKY_DOME_TRIANGLES = (SKY_RINGS - 1) * (SKY_RING_VERTICES - 1) * 2;
inline constexpr float SKY_SUN_SCALE = 25000.0f;
inline constexpr float CLOUD_RADIUS = 28072.0f;
inline constexpr float CLOUD_SPAN = 56144.0f;  // twice the disc radius
inline constexpr u32 CLOUD_RINGS = 7;
inline constexpr u32 CLOUD_DISC_VERTICES = 1 + CLOUD_RINGS * SKY_RING_VERTICES;
inline constexpr u32 CLOUD_DISC_TRIANGLES = (SKY_RING_VERTICES) + (CLOUD_RINGS - 1) * (SKY_RING_VERTICES - 1) * 2;

void SkyDomeGeometry(float radius, std::vector<EnvVertex>* vertices, std::vector<u16>* indices);
// A quad of half sizes w, h around direction x radius, facing back along the direction.
void SkySunQuad(float w, float h, const Vec3& direction, float radius, EnvVertex out[4], u16 indices[6]);
void CloudDiscGeometry(std::vector<EnvVertex>* vertices, std::vector<u16>* indices);

// ---- Sky --------------------------------------------------------------------------------------
void SkyConstruct(EnvSky* sky);
void SkyDestroy(EnvSky* sky);
void SkySetOwner(EnvSky* sky, EnvState* owner);
void SkyInvalidate(EnvSky* sky);
// `next` is the new blended record; the owner's `blended` still holds the previous frame's.
void SkyUpdate(EnvSky* sky, float dt, EnvState* state, const EnvSettings& next);
void SkyDraw(EnvSky* sky, const EnvSkyGroup& group, Array<HandleRecord*>* models);
void SkyCacheTexture(EnvSky* sky, const char16_t* name);

// ---- Sun lights -------------------------------------------------------------------------------
inline constexpr float ENV_FILL_SHARE = 0.35f;
inline constexpr float ENV_FILL_TILT = 1.0471976f;  // pi/3 above the view
Vec3 EnvSunDirection(float angle);
// rect: {min x, min y, max x, max y} of the map.
void EnvLightCreate(EnvLight* light, const float* rect, const EnvSunGroup& sun);
void EnvLightUpdate(EnvLight* light, const Vec3& view, const EnvSunGroup& previous, const EnvSunGroup& next);
void EnvLightDestroy(EnvLight* light);
// 0 the global zone, 1 zone 1, 2 zone 2; anything else is a failed check.
void EnvSelectLightZone(EnvLight* light, u32 zone);
Vec3 EnvLightDirection(const EnvLight* light);

// ---- Cloud layers -----------------------------------------------------------------------------
void CloudConstruct(EnvClouds* clouds, EnvState* owner);
void CloudDestroy(EnvClouds* clouds);
void CloudInvalidate(EnvClouds* clouds);
void CloudBuildMasks(EnvClouds* clouds, const EnvHeightSource& terrain);
void CloudAddMask(EnvClouds* clouds, const EnvSettings& record, const EnvHeightSource& terrain);
// A DXT5 mask with every level: white, opaque where the ground stays below altitude - 2 x altitude
// x fade and clear from the altitude up.
HandleRecord* CloudMaskTexture(float altitude, float fade, const EnvHeightSource& terrain);
void CloudUpdate(EnvClouds* clouds, float dt, const Vec3& wind);
void CloudDraw(EnvClouds* clouds, const Vec3& camera, Array<HandleRecord*>* models);

// ---- The environment's life -------------------------------------------------------------------
struct MapRecord;
struct MapWater;
struct MsProgress;

inline constexpr u32 ENV_PARTITION_CELL_FACTOR = 16;  // cells of 1,536 units: regions are large
inline constexpr float ENV_CANDIDATE_SPAN = 16.0f;    // the square at the camera whose cells are read
inline constexpr float ENV_WIND_SWAY = 0.00125f;      // wind strength to prop and ground-cover sway

// rect: {min x, min y, max x, max y} of the map. The built-in default record, started without
// terrain and water.
EnvState* EnvCreateDefault(const float* rect);
// Null when the chunk is malformed. terrain and water may be null (the map has none yet).
EnvState* EnvCreateFromChunk(const float* rect, u32 size, const void* data, const char16_t* names,
                             const EnvHeightSource* terrain, MapWater* water);
// Ends the fireworks, frees everything and leaves the device's haze and post-processing neutral.
// Null is allowed.
void EnvDestroy(EnvState* state);
// The blend starts from the default; lights, sky, cloud masks (with a terrain), the partition of
// the regions, the water's textures and the device haze are set up.
void EnvInit(EnvState* state, const float* rect, const EnvHeightSource* terrain, MapWater* water);
// On the interactive task: the lights, the cloud masks (with a terrain) and the device's haze from
// the last blend. Elsewhere it only keeps the terrain for the first update to call it again.
void EnvMakeGraphics(EnvState* state, const EnvHeightSource* terrain);
// Whether the region covers (x, y), and with what weight (0..1) when it does.
bool EnvRegionWeight(float x, float y, const EnvRecord& region, float* weight);

// Keeps settings as the blended record, with references on its names.
void EnvStoreBlended(EnvState* state, const EnvSettings& settings);
// The device's haze from a haze group (opaque colour; heights negated). Nothing without a device.
void EnvSendHaze(const EnvHazeGroup& haze);
void EnvSendHazeHeights(const EnvHazeGroup& haze);

// The Environment row of the component table.
void EnvCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 EnvImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size, const void* data,
                     const char16_t* names, MsProgress* progress, MapRecord* record);
void EnvDestroyHandler(u32 chunkCode, MapRecord* record);

// ---- Per frame --------------------------------------------------------------------------------
// Blends the regions around the camera with the default and hands the result to the device,
// post-processing, model wind, sun lights, sky, clouds and the water (null: none).
void EnvUpdate(EnvState* state, MapWater* water, float dt, const Vec3& camera, const Vec3& view);
// Appends the visible cloud layers, the sky and the fireworks.
void EnvGatherModels(EnvState* state, const Vec3& camera, Array<HandleRecord*>* models);

// The blended values of the last update.
float EnvGetWaterHeight(const EnvState* state);
float EnvGetHazeEnd(const EnvState* state);
// Blue, green, red.
void EnvGetHazeColor(const EnvState* state, u8* out3);
EnvSunGroup EnvGetSun(const EnvState* state);
Vec3 EnvGetSunDirection(const EnvState* state);
u32 EnvGetWaterFlags(const EnvState* state);
u32 EnvGetWaterKind(const EnvState* state);
u32 EnvGetReflectionWanted(const EnvState* state);
float EnvGetWindSway(const EnvState* state);

// ---- Tags and fireworks -----------------------------------------------------------------------
// Overwrites the setting groups of the from tag's record (or the default) with those of the to
// tag's region. Tags come from server messages: a to tag without a region is logged and ignored.
// The change shows from the next update; seconds are not used.
void EnvFade(EnvState* state, u32 fromTag, u32 toTag, float seconds);
// Starts the show (once) and darkens the default for the night; stop restores it exactly.
void EnvFireworksBegin(EnvState* state, const char16_t* const textures[4], const char16_t* sky,
                       const char16_t* sound, i32 paletteFlag);
void EnvFireworksStop(EnvState* state);
// The night settings the fireworks put on the default.
void EnvNightOverride(EnvSettings* settings);

// Tests: the process-wide candidate array and wind clock back to their start.
void EnvResetForTest();
