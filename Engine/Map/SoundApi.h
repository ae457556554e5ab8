// Ambient sounds placed on the map: a default pair of sound names and sources on the ground, each
// with three radii and up to two names. Every frame the listener's distance to each source weights
// two mix layers: the blend layer mixes every source's first sound and fills up with the default
// first sound; the choice layer plays the second sound of the source that suits the listener best,
// or the default second sound. Each layer plays at most four voices with normalised volumes.
//
// State: one MapSoundData per map record; the interned names are process-wide and unlocked, touched
// only by the task that owns the map. The chunk is map-file data: counts, records and name indices
// are checked before anything is stored or interned.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"
#include "Engine/Sound/SndApi.h"

// ---- Chunk format: bare sub-chunk ids 0 (default pair), 1 (sources), 255 -------------------------
inline constexpr u32 MAP_SOUND_MAGIC = 0x6D736E64;
inline constexpr u32 MAP_SOUND_VERSION = 2;
inline constexpr u32 MAP_SOUND_VERSION_OLD = 1;  // 20-byte sources; only writers upgrade it
inline constexpr u32 MAP_SOUND_HEAD_BYTES = 8;
inline constexpr u32 MAP_SOUND_DEFAULTS_ID = 0;
inline constexpr u32 MAP_SOUND_SOURCES_ID = 1;
inline constexpr u32 MAP_SOUND_END_ID = 255;
// u16 first, u16 second, i32 x, y, u32 inner, outer, middle (the middle stands last).
inline constexpr u32 MAP_SOUND_SOURCE_BYTES = 24;
inline constexpr u32 MAP_SOUND_SOURCE_BYTES_OLD = 20;
inline constexpr u16 MAP_SOUND_NO_NAME = 0xFFFF;

// ---- Mixing -----------------------------------------------------------------------------------
inline constexpr u32 MAP_SOUND_LAYER_VOICES = 4;       // voices a layer keeps playing
inline constexpr u32 MAP_SOUND_FLAGS_BLEND = 0;
inline constexpr u32 MAP_SOUND_FLAGS_CHOICE = 3;
inline constexpr u32 MAP_SOUND_DROP_FADE_MS = 1000;    // a voice pushed out of the mix
inline constexpr u32 MAP_SOUND_DISABLE_FADE_MS = 500;  // a layer switched off
inline constexpr i32 MAP_SOUND_DEFAULT_KEY = -1;
inline constexpr u32 MAP_SOUND_SOURCE_STEP = 9;
inline constexpr u32 MAP_SOUND_VOICE_STEP = 10;
inline constexpr u32 MAP_SOUND_NAME_BUCKETS = 8;

struct MapSoundSource {
    const char16_t* first;   // interned or null
    const char16_t* second;  // interned or null
    float x, y;
    float inner2, middle2, outer2;  // squared radii, inner <= middle <= outer, inner > 0
};

struct MapSoundVoice {
    u32 failed;   // its sound gave no handle: never started again while it exists
    u32 stamp;    // layer frame of its last contribution
    i32 key;      // source index, or MAP_SOUND_DEFAULT_KEY
    const char16_t* name;  // borrowed interned name
    HSound sound;
    float weight;
};

struct MapSoundLayer {
    u32 enabled = 1;
    u32 frame = 0;  // advances every update, enabled or not
    Array<MapSoundVoice> voices{MAP_SOUND_VOICE_STEP};
};

struct MapSoundData {
    MapSoundSource defaults{};  // only the two names are used
    Array<MapSoundSource> sources{MAP_SOUND_SOURCE_STEP};
    MapSoundLayer blend;
    MapSoundLayer choice;
    u32 warnedListener = 0;  // a non-finite listener was logged and not yet followed by a finite one
};

// ---- Component --------------------------------------------------------------------------------
MapSoundData* MapSoundCreate();
// names: the chunk's file names, each terminated, ended by an empty one (null: none). Null when the
// chunk is malformed; the names interned so far are released.
MapSoundData* MapSoundImport(const void* data, u32 size, const char16_t* names);
void MapSoundDestroy(MapSoundData* data);
// Once a frame with the listening point; only x and y are used. A point that is not finite skips
// the frame.
void MapSoundUpdate(MapSoundData* data, const float* listener3);
void MapSoundEnableLayers(MapSoundData* data, u32 choiceOn, u32 blendOn);
// Writers' upgrade of a version-1 chunk: the middle radius is the rounded mean of inner and outer.
// 0 when the input is no whole version-1 chunk.
u32 MapSoundUpgradeV1(const void* data, u32 size, Array<u8>* out);

// ---- Layers -----------------------------------------------------------------------------------
void MapSoundLayerInit(MapSoundLayer* layer);
void MapSoundLayerDestroy(MapSoundLayer* layer);
void MapSoundLayerAdd(MapSoundLayer* layer, i32 key, const char16_t* name, float weight);
void MapSoundLayerMix(MapSoundLayer* layer, u32 soundFlags);
void MapSoundLayerEnable(MapSoundLayer* layer, u32 on);
void MapSoundLayerStopAll(MapSoundLayer* layer, u32 fadeMs);

// ---- Interned names ---------------------------------------------------------------------------
// One shared string per name regardless of ASCII case; each intern adds a reference.
const char16_t* MapSoundNameIntern(const char16_t* name);
// Drops one reference; a name not interned is a failed check.
void MapSoundNameRelease(const char16_t* name);
void MapSoundSourceInternNames(MapSoundSource* source);
void MapSoundSourceReleaseNames(MapSoundSource* source);
u32 MapSoundNameCountForTest();
// Frees every interned name (tests; no map may hold one).
void MapSoundNamesResetForTest();
// Replaces the sound system's play call (null restores it).
using MapSoundPlayProc = HSound (*)(const char16_t* name, u32 flags);
void MapSoundSetPlayForTest(MapSoundPlayProc play);

// Rows of the component table.
void MapSoundCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 MapSoundImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                          const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void MapSoundDestroyHandler(u32 chunkCode, MapRecord* record);
