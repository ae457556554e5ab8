// The map's environment: a default record that holds everywhere and region records (circles or
// polygons) that override some of its setting groups near them, read from the environment chunk.
// The texture names of every record are shared references into one process-wide, case-insensitive
// string table; tags name records for switching environments by script.
//
// State: the string table is process-wide and unlocked (only the map's task touches it). The chunk
// is downloaded content: every read is bounded and every index checked before use.
#pragma once
#include "Base/rtl/Array.h"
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
    EnvSettings settings;
    i32 regionIndex = -1;
    PartitionNode membership{};
    EnvTag* tag = nullptr;
    Polygon polygon;  // empty for circles
};

// The environment object. The import fills the records and tags; the blending, sky, lights and
// clouds are set up later by the environment's own start.
struct EnvState {
    EnvSettings blended{};  // also the previous frame's values
    u32 reflectionWanted = 0;
    Vec3 windDirection{1, 0, 0};
    EnvRecord defaultRecord;
    Array<EnvRecord*> regions;
    EnvSettings saved{};  // the default's settings while fireworks run
    HashTable tags;       // EnvTag, keyed by HashWord of the tag value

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
