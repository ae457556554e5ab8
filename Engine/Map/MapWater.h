// The water: one flat, gently heaving plane under the whole map, drawn as a large disc. The
// environment hands it the blended settings every frame; the water picks the best of five quality
// levels the device accepts, keeps that level's textures and materials, animates waves, scrolling
// textures and a pattern, and renders a reflection into a target its materials sample.
//
// State: the wave phases, scroll offsets and pattern clock are process-wide (only the map's task
// runs the water); tests reset them with WaterResetClocksForTest.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Services/MsProgress.h"

struct MapRecord;

// ---- Chunk ------------------------------------------------------------------------------------
inline constexpr u32 WATER_CHUNK_VERSION = 1;
inline constexpr u32 WATER_CHUNK_BYTES = 5;  // u32 version, mode byte

// ---- Levels, limits ---------------------------------------------------------------------------
inline constexpr u32 WATER_LEVELS = 5;
inline constexpr u32 WATER_LEVEL_NONE = 5;  // nothing built yet
inline constexpr u32 WATER_PATTERN_FRAMES = 32;
inline constexpr u32 WATER_MODE_NORMAL = 0;
inline constexpr u32 WATER_MODE_HIGH = 1;
inline constexpr float WATER_START_RADIUS = 28072.0f;
inline constexpr float WATER_RADIUS = 33941.0f;  // what the environment always asks for
inline constexpr u32 WATER_LAYER = 7;

// What the environment hands the water every frame. Colours are blue, green, red, alpha; the wind
// direction is unit length in the plane.
struct WaterSettings {
    float height, radius, waveAmplitude, patternScale, bumpStrength, bumpSpeed, surfaceScale, surfaceSpeed,
        fresnel, specular, glintSize;
    float windX, windY;
    EnvColor absorption, pattern;
};

inline constexpr u32 WATER_PIXEL_PROGRAMS = 2;
inline constexpr u32 WATER_VERTEX_PROGRAMS = 2;

struct MapWater {
    u32 absorptionConst = 0, fresnelConst = 0, patternConst = 0, specularConst = 0;  // 0 until fetched
    bool constantsFetched = false;
    u32 allowed[WATER_LEVELS] = {1, 1, 1, 1, 1};
    EnvColor color{192, 192, 192, 192};  // of the colour texture
    float radius = WATER_START_RADIUS;
    HandleRecord* materials[WATER_PATTERN_FRAMES] = {};
    HandleRecord* model = nullptr;
    char16_t* patternNames[WATER_PATTERN_FRAMES] = {};  // all or none
    char16_t* surfaceName = nullptr;
    char16_t* bumpName = nullptr;
    HandleRecord* pixelPrograms[WATER_PIXEL_PROGRAMS] = {};
    u32 mode = WATER_MODE_NORMAL;
    float z = 0;  // surface height (down is +)
    u32 level = WATER_LEVEL_NONE;
    HandleRecord* colorTexture = nullptr;
    HandleRecord* fresnelRamp = nullptr;
    HandleRecord* patterns[WATER_PATTERN_FRAMES] = {};
    HandleRecord* surface = nullptr;
    HandleRecord* bump = nullptr;
    HandleRecord* target = nullptr;
    u32 targetWidth = 0, targetHeight = 0;
    HandleRecord* glint = nullptr;
    u32 visible = 0;
    HandleRecord* vertexPrograms[WATER_VERTEX_PROGRAMS] = {};
    u32 frame = 0;  // the pattern frame the model's part shows
};

// ---- Life -------------------------------------------------------------------------------------
// Normal reflection mode, no pattern names (a map without a water chunk).
MapWater* WaterCreateDefault();
// size and data: the chunk body (data may be null with size 0: an empty body, high mode). names:
// terminated names ending with an empty one, or null; anything but 32 non-empty names is taken as
// none. Read only during the call.
MapWater* WaterImport(u32 size, const void* data, const char16_t* names);
// Releases model, materials, programs, textures, target and names; null is allowed.
void WaterFree(MapWater* water);

// The Water row of the component table.
void WaterCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                               MapRecord* record);
u32 WaterImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                       const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void WaterDestroyHandler(u32 chunkCode, MapRecord* record);

// ---- Per frame --------------------------------------------------------------------------------
// Advances the waves, configures and updates the drawing. sunColor: blue, green, red (alpha
// unused). 1 when a reflection is wanted this frame.
u32 WaterUpdate(MapWater* water, const Vec3& camera, float dt, const Vec3& sunDirection, EnvColor sunColor,
                const WaterSettings& settings);
void WaterAdvanceWaves(MapWater* water, float dt, const WaterSettings& settings);
// The level the settings ask for (1..4).
u32 WaterWantedLevel(const WaterSettings& settings);
void WaterConfigure(MapWater* water, const WaterSettings& settings);
void WaterDrawUpdate(MapWater* water, float dt, const Vec3& camera, const Vec3& sunDirection, EnvColor sunColor,
                     const WaterSettings& settings);
// Sizes the reflection target from the screen; 1 when a new one was made.
u32 WaterResizeTarget(MapWater* water);
void WaterBuildDisc(MapWater* water, float radius);

// Each drops everything built (the next update rebuilds) and stores the name (null: none).
void WaterSetSurfaceTexture(MapWater* water, const char16_t* name);
void WaterSetBumpTexture(MapWater* water, const char16_t* name);
// 0 normal, 1 high; a change drops everything built.
void WaterSetReflectionMode(MapWater* water, u32 mode);

// Draws the models (their mirrored view attached by the caller) into the reflection target,
// clipped a unit under the surface; the open scene is flushed first, as targets change only between
// scenes. Nothing happens without a target (level 0, or a screen too small for one).
void WaterDrawReflection(MapWater* water, u32 count, HandleRecord* const* models);
void WaterRenderReflection(MapWater* water, u32 count, HandleRecord* const* models);
// Appends the model when the water is visible.
void WaterAppendModel(MapWater* water, Array<HandleRecord*>* models);

float WaterGetHeight(const MapWater* water);
// The built quality level (WATER_LEVEL_NONE before the first update).
u32 WaterGetLevel(const MapWater* water);
// Whether the reflection target is sampled at this level.
bool WaterLevelUsesTarget(u32 level);

// ---- Looks (materials and generated textures) -------------------------------------------------
void WaterUpdateColourTexture(MapWater* water, EnvColor color);
void WaterMakeFresnelRamp(MapWater* water);
void WaterMakePatternTextures(MapWater* water);
void WaterMakeSurfaceTexture(MapWater* water);
void WaterMakeBumpTexture(MapWater* water);
void WaterMakeGlintTexture(MapWater* water);
void WaterFetchPrograms(MapWater* water);
void WaterFetchConstants(MapWater* water);
void WaterMaterialShaded(MapWater* water, u32 passes);
void WaterMaterialLevel2(MapWater* water);
void WaterMaterialLevel1(MapWater* water, u32 frame);
void WaterMaterialLevel0(MapWater* water);

// Tests: the process-wide phases, offsets and pattern clock back to their start.
void WaterResetClocksForTest();
