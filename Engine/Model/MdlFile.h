// Model files: the streams of a model file id, the chunk ids of the stored, bloated and collision
// forms, every header offset and record size, and the bounded walkers that check a bloated chunk
// against its bytes before anything reads or allocates by its counts. Files arrive from the file
// servers and loose folders: every count here is outside input.
#pragma once
#include "Base/rtl/Riff.h"
#include "Base/rtl/Types.h"

// Streams of a model file id.
enum : u32 {
    MDL_STREAM_STORED = 0,
    MDL_STREAM_IMPOSTOR_IMAGE = 1,  // type 5: stored chunk 4003 verbatim
    MDL_STREAM_BLOATED_MODEL = 2,
    MDL_STREAM_COLLISION = 11,
    MDL_STREAM_IMPOSTOR_EXTRA = 12,  // type 5: stored chunk 4010 verbatim
};

// Chunk-file types of a model.
enum : u32 {
    MDL_FILE_TYPE_MODEL = 2,
    MDL_FILE_TYPE_IMPOSTOR = 5,  // a model with a UI impostor
};

enum : u32 {
    // Stored form (stream 0).
    MDL_CHUNK_STORED_DATA = 3000,
    MDL_CHUNK_STORED_ANIM = 3001,
    MDL_CHUNK_STORED_COLLISION_SHAPES = 3002,
    MDL_CHUNK_STORED_TEXTURE_NAMES = 3003,
    MDL_CHUNK_STORED_SOUND_NAMES = 3004,
    MDL_CHUNK_STORED_ANIM_SOURCES = 3005,
    MDL_CHUNK_STORED_PAYLOAD = 3006,
    MDL_CHUNK_STORED_COLLISION_RECORDS = 3007,
    MDL_CHUNK_STORED_MATERIAL_NAMES = 3008,
    MDL_CHUNK_STORED_EVENT_MODEL_NAMES = 3009,
    MDL_CHUNK_IMPOSTOR_IMAGE = 4003,
    MDL_CHUNK_IMPOSTOR_EXTRA = 4010,
    // Bloated form (stream 2).
    MDL_CHUNK_DATA = 4000,
    MDL_CHUNK_ANIM = 4001,
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_SOUND_NAMES = 4006,
    MDL_CHUNK_ANIM_SOURCE_NAMES = 4008,
    MDL_CHUNK_PAYLOAD = 4009,
    MDL_CHUNK_MATERIAL_NAMES = 4013,
    MDL_CHUNK_EVENT_MODEL_NAMES = 4014,
    // Collision form (stream 11).
    MDL_CHUNK_COLLISION_SHAPES = 4004,
    MDL_CHUNK_COLLISION_BOUNDS = 4007,
    MDL_CHUNK_COLLISION_RECORDS = 4011,
    MDL_CHUNK_COLLISION_FLAGS = 4012,
};

inline constexpr u32 MDL_FORMAT_VERSION = 38;
// Version word of the stored name lists and payload, and of collision chunks 4007, 4011, 4012.
inline constexpr u32 MDL_LIST_VERSION = 1;
inline constexpr u32 MDL_COLLISION_SHAPES_VERSION = 2;

// Results of the bloated readers ("Model: load failed on '%S' (%u)"); 0 is success.
enum : u32 {
    MDL_OK = 0,
    MDL_ERR_SOURCE_EMPTY = 2,
    MDL_ERR_HEADER_SHORT = 3,
    MDL_ERR_TRAILING = 4,  // also the animation load's result when a source has no sequences
    MDL_ERR_VERSION = 6,
    MDL_ERR_SEQUENCES = 8,
    MDL_ERR_ANIM_RECORDS = 9,
    MDL_ERR_PARTS = 11,
    MDL_ERR_BONES = 12,
    MDL_ERR_TEXTURE_ANIMS = 13,
    MDL_ERR_MESHES = 14,
    MDL_ERR_EMITTERS = 15,  // also keyed tracks counted at 84
    MDL_ERR_CLOTH = 16,
    MDL_ERR_VISIBILITY = 17,
    MDL_ERR_TRACKS_80 = 18,
    MDL_ERR_BOUNDS = 19,
    MDL_ERR_LIGHTS = 20,
    MDL_ERR_VARIABLES = 23,
    MDL_ERR_SOUNDS = 25,
    MDL_ERR_LIGHTNING = 27,
    MDL_ERR_ACTIONS = 28,
    MDL_ERR_STREAKS = 29,
    MDL_ERR_TRACKS_85 = 30,
    MDL_ERR_TRACKS_86 = 31,
    MDL_ERR_TRACKS_87 = 32,
    MDL_ERR_DEFORMERS = 33,
    MDL_ERR_EVENTS = 34,
};

// ---- Chunk 4000: model data. Bytes 0-47 are the stored header, 48-83 the expansion's.
inline constexpr u32 MDL_DATA_HEADER_BYTES = 84;
inline constexpr u32 MDL_STORED_DATA_HEADER_BYTES = 48;
enum : u32 {
    MDL_DATA_OFF_VERSION = 0,
    MDL_DATA_OFF_SECTIONS = 8,
    MDL_DATA_OFF_SIGNATURE0 = 12,
    MDL_DATA_OFF_SIGNATURE1 = 16,
    MDL_DATA_OFF_PARTS = 24,           // byte P
    MDL_DATA_OFF_EFFECT_PARTS = 25,    // byte Q
    MDL_DATA_OFF_CONSTANTS = 26,       // u16 K
    MDL_DATA_OFF_STAGES = 28,          // byte S
    MDL_DATA_OFF_EFFECT_STAGES = 29,   // byte R
    MDL_DATA_OFF_EFFECT_VALUES = 30,   // u16 V
    MDL_DATA_OFF_STAGE_OPTION = 32,    // non-zero: every stage carries a blit id byte
    MDL_DATA_OFF_MODEL_FLAGS = 36,
    MDL_DATA_OFF_LOD_REDUCE1 = 40,     // f32
    MDL_DATA_OFF_LOD_REDUCE2 = 44,     // f32
    MDL_DATA_OFF_LIGHTS = 48,          // byte
    MDL_DATA_OFF_STREAKS = 49,         // byte
    MDL_DATA_OFF_STREAK_EMITTERS = 50, // byte
    MDL_DATA_OFF_EMITTER_BYTES = 52,
    MDL_DATA_OFF_EMITTERS = 56,
    MDL_DATA_OFF_SHAPES = 60,
    MDL_DATA_OFF_TYPED = 64,
    MDL_DATA_OFF_MESHES = 68,
    MDL_DATA_OFF_ACTION_LISTS = 72,
    MDL_DATA_OFF_POS_GEOSETS = 76,     // u16
    MDL_DATA_OFF_INDEXED_MESHES = 78,  // u16
    MDL_DATA_OFF_ANIM_LIGHTS = 80,     // u16
    MDL_DATA_OFF_LIGHTNING = 82,       // u16
};

// Section flags (header word 8).
enum : u32 {
    MDL_SECTION_LIGHTS = 0x02,
    MDL_SECTION_EMITTERS = 0x04,
    MDL_SECTION_MESHES = 0x08,
    MDL_SECTION_POS_GEOSETS = 0x10,
    MDL_SECTION_CLOTH = 0x20,
    MDL_SECTION_ANIM_LIGHTS = 0x40,
    MDL_SECTION_LIGHTNING = 0x80,
    MDL_SECTION_ACTION_LISTS = 0x100,
    MDL_SECTION_STREAKS = 0x200,
    MDL_SECTION_INDEXED_MESHES = 0x400,
};

// Header limits: bytes and words that index into arrays later.
inline constexpr u32 MDL_PART_COUNT_INVALID = 255;
inline constexpr u32 MDL_STAGE_COUNT_LIMIT = 128;      // S is a 7-bit texture-number-sized count
inline constexpr u32 MDL_CONSTANT_COUNT_LIMIT = 256;   // K and V
inline constexpr u32 MDL_STAGE_OPTION_MAX = 7;
inline constexpr u32 MDL_LIGHT_COUNT_LIMIT = 5;
inline constexpr u32 MDL_MESH_COUNT_LIMIT = 255;       // mesh numbers are bytes; 255 is invalid
inline constexpr u32 MDL_EMITTER_COUNT_MAX = 256;      // owner and rank arrays hold bytes

// Record sizes of chunk 4000.
enum : u32 {
    MDL_LIGHT_BYTES = 28,
    MDL_ANIM_LIGHT_HEAD_BYTES = 24,     // six u32: light number, -, k2, k3, k4, k5
    MDL_ANIM_LIGHT_OFF_NUMBER = 0,
    MDL_ANIM_LIGHT_OFF_KEYS = 8,        // k2..k5
    MDL_PART_BYTES = 8,                 // render flags, sort order, u32, stage kind, stage count
    MDL_PART_OFF_RENDER_FLAGS = 0,
    MDL_PART_OFF_SORT_ORDER = 1,
    MDL_PART_OFF_VALUE = 2,
    MDL_PART_OFF_STAGE_KIND = 6,
    MDL_PART_OFF_STAGE_COUNT = 7,
    MDL_STAGE_BYTES = 9,                // flags u16, source i8, value u32, op, texture number
    MDL_EFFECT_PART_BYTES = 9,
    MDL_EFFECT_PART_OFF_RENDER_FLAGS = 0,
    MDL_EFFECT_PART_OFF_MATERIAL_NAME = 1,  // byte: index into material name list 4013
    MDL_EFFECT_PART_OFF_COLOR_TRACK = 2,    // u32 colour track id
    MDL_EFFECT_PART_OFF_BINDINGS = 6,       // byte: effect stages of the part (they add up to R)
    MDL_EFFECT_PART_OFF_CONSTANTS = 7,      // byte: shader constant count (they add up to K)
    MDL_EFFECT_PART_OFF_REFERENCES = 8,     // byte: effect values of the part (they add up to V)
    MDL_EFFECT_STAGE_BYTES = 3,         // flags u16, value byte
    MDL_CONSTANT_WORDS_BYTES = 8,       // two u32 per shader constant, then the names
    MDL_EFFECT_VALUE_BYTES = 8,
    MDL_CLOTH_SET_HEAD_BYTES = 8,       // u32 size of the rest, u32 record count
    MDL_LIGHTNING_BYTES = 48,
    MDL_LIGHTNING_OFF_FLAGS = 0,        // u32: 0x2 endpoints from shading parameter 1, 0x4 option
    MDL_LIGHTNING_OFF_MATERIAL = 4,     // u32 part number (parts, then effect parts)
    MDL_LIGHTNING_OFF_SOURCES = 40,
    MDL_LIGHTNING_OFF_TARGETS = 44,
    MDL_LIGHTNING_SOURCE_BYTES = 24,    // u32 link location index, u32 shape, three fields
    MDL_LIGHTNING_TARGET_BYTES = 16,    // u32 link location index, u32 shape, fields
    MDL_ENDPOINT_OFF_LINK_LOCATION = 0,
    MDL_ENDPOINT_OFF_SHAPE = 4,
    MDL_MESH_HEAD_BYTES = 36,
    MDL_MESH_OFF_MATERIAL = 0,          // u16
    MDL_MESH_OFF_FLAG = 2,              // u16
    MDL_MESH_OFF_INDICES0 = 4,
    MDL_MESH_OFF_INDICES1 = 8,
    MDL_MESH_OFF_INDICES2 = 12,
    MDL_MESH_OFF_VERTICES = 16,
    MDL_MESH_OFF_FORMAT = 20,
    MDL_MESH_OFF_GROUPS = 24,
    MDL_MESH_OFF_BONES = 28,
    MDL_MESH_OFF_FIXED = 32,
    MDL_FIXED_VERTEX_BYTES = 12,
    MDL_POSITION_BYTES = 12,
    MDL_POS_GEOSET_HEAD_BYTES = 8,      // u32 index count, u32 vertex count
    MDL_INDEXED_MESH_HEAD_BYTES = 12,   // u32 value, index count, vertex count
    MDL_STREAK_BYTES = 16,
    MDL_STREAK_OFF_MATERIAL = 0,        // u32 part number
    MDL_STREAK_OFF_TRANSFORM = 8,
    MDL_STREAK_EMITTER_BYTES = 84,
    MDL_STREAK_EMITTER_OFF_KIND = 0,    // u32: low 3 bits the kind, bit 3 play time
    MDL_STREAK_EMITTER_OFF_STREAK = 4,  // u32 streak index
    MDL_STREAK_EMITTER_OFF_INDEX = 8,   // u32 emitter index within the streak
    MDL_STREAK_EMITTER_OFF_START = 12,  // u32 start link location index
    MDL_STREAK_EMITTER_OFF_END = 16,    // u32 end link location index
    MDL_STREAK_EMITTER_OFF_COLOR_TRACK = 20,  // u32 colour track id
    MDL_STREAK_EMITTER_OFF_VECTORS = 24,      // two 3 x f32 vectors
    MDL_ACTION_BYTES = 8,               // u32 kind, u32 index
    MDL_EMITTER_BYTES = 88,
    MDL_EMITTER_OFF_TRANSFORM = 4,
    MDL_EMITTER_OFF_MATERIAL = 8,
    MDL_EMITTER_OFF_SCALE_ANIM = 12,    // u32 scale animation id (0: none)
    MDL_EMITTER_OFF_NON_NEGATIVE = 16,  // f32, never negative
    MDL_EMITTER_OFF_CREATION = 20,      // creation fields, passed as stored
    MDL_EMITTER_OFF_OPTIONAL_COUNT = 60,   // u32 count of the optional block
    MDL_EMITTER_OFF_OPTIONAL_FIELDS = 64,  // four u32, all 0 when the count is 0
    MDL_EMITTER_OFF_SHAPES = 80,
    MDL_EMITTER_OFF_AREA = 84,          // u32 area field
    MDL_SHAPE_BYTES = 80,
    MDL_SHAPE_OFF_KIND = 0,             // u32 shape kind
    MDL_SHAPE_OFF_LINK_LOCATION = 4,    // u32 link location the shape sits on
    MDL_SHAPE_OFF_SORT_KEY = 16,
    MDL_TYPED_BYTES = 20,
    MDL_TYPED_CODE_BYTES = 4,           // the obstacle type codes after the typed records
};
inline constexpr u32 MDL_TRANSFORM_DEFAULT = 0xFFFFFFFF;  // the model's default render transform
inline constexpr u32 MDL_EMITTER_OPTIONAL_FIELDS = 4;

// Visibility action kinds; each index names a part, light, emitter, link location or cloth.
enum : u32 {
    MDL_ACTION_PART = 0,
    MDL_ACTION_LIGHT = 1,
    MDL_ACTION_EMITTER = 2,
    MDL_ACTION_LINK_LOCATION = 3,  // checked where the locations are posed
    MDL_ACTION_CLOTH = 4,
    MDL_ACTION_PART_ALT = 5,
};

// Stage kinds above this are not drawn by any material builder.
inline constexpr u32 MDL_STAGE_KIND_MAX = 2;
// A part's stages fit a material's stage table.
inline constexpr u32 MDL_PART_STAGES_LIMIT = 16;
// Texture coordinate sources below 0 name the special slots -1..-3.
inline constexpr i32 MDL_STAGE_SOURCE_MIN = -3;
// Cloth head: iteration count (byte 17) 1..31 and the weight factor (f32 at 13).
inline constexpr u32 MDL_CLOTH_ITERATIONS_MAX = 31;

// ---- Chunk 4001: animation data. Bytes 0-43 are the stored header, 44-87 the expansion's.
inline constexpr u32 MDL_ANIM_HEADER_BYTES = 88;
inline constexpr u32 MDL_STORED_ANIM_HEADER_BYTES = 44;
enum : u32 {
    MDL_ANIM_OFF_VERSION = 0,
    MDL_ANIM_OFF_SECTIONS = 8,
    MDL_ANIM_OFF_MODEL_SIGNATURE = 12,
    MDL_ANIM_OFF_VIS_SIGNATURE = 16,
    MDL_ANIM_OFF_BOUNDS = 20,
    MDL_ANIM_OFF_SEQUENCES = 24,
    MDL_ANIM_OFF_COLLISION_WORD = 28,  // stored in collision chunk 4012
    MDL_ANIM_OFF_IMPOSTOR_DISTANCE = 32,
    MDL_ANIM_OFF_ATTACH_ID = 36,       // attach location id
    MDL_ANIM_OFF_ATTACH_SCALE = 40,    // f32
    MDL_ANIM_OFF_BONES = 44,
    MDL_ANIM_OFF_BONE_SET = 48,        // i32
    MDL_ANIM_OFF_LINK_LOCATIONS = 52,
    MDL_ANIM_OFF_VIS_TRACKS = 56,
    MDL_ANIM_OFF_VARIABLES = 60,       // u16
    MDL_ANIM_OFF_EVENTS = 62,          // u16
    MDL_ANIM_OFF_SOUND_EVENTS = 64,
    MDL_ANIM_OFF_SOUND_TABLE = 68,
    MDL_ANIM_OFF_TEXTURE_ANIMS = 72,
    MDL_ANIM_OFF_TEXTURE_ANIM_WORD = 76,
    MDL_ANIM_OFF_COLOR_TRACKS = 80,    // u16
    MDL_ANIM_OFF_DEFORMERS = 82,       // u16
    MDL_ANIM_OFF_SCALAR_TRACKS = 84,   // byte
    MDL_ANIM_OFF_SCALE_TRACKS = 85,    // byte
    MDL_ANIM_OFF_BYTE_TRACKS = 86,     // byte
    MDL_ANIM_OFF_QUAD_TRACKS = 87,     // byte
};

enum : u32 {
    MDL_BOUND_BYTES = 16,              // u32 set number 0..2, 3 x f32
    MDL_BOUND_SETS = 3,
    MDL_LINK_LOCATION_BYTES = 24,      // u32 id, 3 x f32 offset, 8 bytes carried
    MDL_BONE_BYTES = 16,               // pivot 3 x f32, u32 bone flags
    MDL_BONE_OFF_FLAGS = 12,
    MDL_BONE_KEYS_HEAD_BYTES = 6,      // u16 nT, nR, nS
    MDL_KEY_TIME_BYTES = 4,
    MDL_TRANSLATION_BYTES = 12,
    MDL_ROTATION_BYTES = 16,
    MDL_SCALE_BYTES = 12,
    MDL_VIS_TRACK_HEAD_BYTES = 12,     // gating word, key count, reference state
    MDL_VIS_TRACK_OFF_KEYS = 4,
    MDL_VIS_KEYS_MAX = 65535,
    MDL_VARIABLE_BYTES = 5,            // u32 value, then (in a separate array) a byte key
    MDL_SEQUENCE_BYTES = 23,
    MDL_SEQUENCE_OFF_SOURCE = 0,
    MDL_SEQUENCE_OFF_ID = 1,
    MDL_SEQUENCE_OFF_START = 5,
    MDL_SEQUENCE_OFF_END = 9,
    MDL_SEQUENCE_OFF_FIRST_VARIABLE = 13,
    MDL_SEQUENCE_OFF_END_VARIABLE = 14,
    MDL_SEQUENCE_OFF_LOOP_START = 15,
    MDL_SEQUENCE_OFF_EXTRA = 19,
    MDL_DEFORMER_HEAD_BYTES = 16,      // -, sequence id, sub-index, target count
    MDL_DEFORMER_OFF_TARGETS = 12,
    MDL_SOUND_EVENT_BYTES = 22,        // u32 sequence index, then (separately) 18-byte events
    MDL_SOUND_EVENT_INDEX_BYTES = 4,
    MDL_SOUND_EVENT_RECORD_BYTES = 18,  // i32 time, u32 sound name index, f32, 3 x i16
    MDL_SOUND_EVENT_OFF_NAME = 4,
    MDL_SOUND_EVENT_OFF_PARAMETER = 8,  // f32: the sound's radius
    MDL_SOUND_EVENT_OFF_POSITION = 12,  // 3 x i16
    MDL_SOUND_TABLE_BYTES = 12,        // u32 sound name index, u32, u32 key
    MDL_TEXTURE_ANIM_BYTES = 20,       // base offset 3 x f32, flags, id
    MDL_TEXTURE_ANIM_OFF_FLAGS = 12,
    MDL_TEXTURE_ANIM_OFF_ID = 16,
    MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES = 4,  // u16 n1, u16 n2
    MDL_TEXTURE_ANIM_KEY_BYTES = 16,   // time and 12-byte offset or scale
    MDL_TRACK_HEAD_BYTES = 8,          // u32 track id, u32 key count
    MDL_EVENT_BYTES = 12,              // i32 time, then (separately) u32 kind, u32 index
    MDL_EVENT_TIME_BYTES = 4,
    MDL_EVENT_ENTRY_BYTES = 8,
    MDL_EVENT_OFF_INDEX = 4,           // in the 8-byte entry: index into list 4014
};

// Bone flags: bits 0-7 the save levels to unwind before the bone, bits 8-12 the link locations it
// carries (consecutive in the link location list).
enum : u32 {
    MDL_BONE_UNWIND_MASK = 0xFF,
    MDL_BONE_LINK_SHIFT = 8,
    MDL_BONE_LINK_MASK = 0x1F,
};
// Save levels the bone walk may hold at once: transform stack 2 has 30, the rest is its callers'.
inline constexpr u32 MDL_BONE_WALK_LEVELS_MAX = 24;

// Byte sizes of one key of each keyed track kind (the time and the value).
inline constexpr u32 MDL_TRACK_KEY_BYTES_4 = 8;
inline constexpr u32 MDL_TRACK_KEY_BYTES_1 = 5;
inline constexpr u32 MDL_TRACK_KEY_BYTES_16 = 20;

// Collision chunks: a u32 version and a u32 count, then count records.
enum : u32 {
    MDL_COLLISION_HEAD_BYTES = 8,
    MDL_COLLISION_SHAPE_BYTES = 16,
    MDL_COLLISION_RECORD_HEAD_BYTES = 8,  // u32, u32 k, then k x 16 bytes
    MDL_COLLISION_RECORD_ITEM_BYTES = 16,
    MDL_COLLISION_FLAGS_BYTES = 12,       // version, model flags word, 4001 word 28
};

// Where each present section of a chunk starts (byte offset into the chunk) and how many bytes it
// holds. An absent section has size 0.
struct MdlSpan {
    u32 offset = 0;
    u32 size = 0;
};

// Chunk 4000 after MdlDataScan: the header fields that size sections, and the sections.
struct MdlDataLayout {
    u32 sections = 0;
    u32 parts = 0, effectParts = 0, constants = 0, stages = 0, effectStages = 0, effectValues = 0;
    u32 stageOption = 0;
    u32 lights = 0, animLights = 0, clothRecords = 0, lightning = 0, lightningSources = 0,
        lightningTargets = 0, meshes = 0, posGeosets = 0, streaks = 0, streakEmitters = 0,
        actionLists = 0, emitters = 0, shapes = 0, typed = 0;
    u32 maxMeshBone = 0;  // largest bone number a mesh names, plus 1 (0: none)
    MdlSpan lightSpan, animLightSpan, partSpan, effectPartSpan, clothSpan, lightningSpan, meshSpan,
        posGeosetSpan, streakSpan, actionSpan, emitterSpan;
};

// Chunk 4001 after MdlAnimScan.
struct MdlAnimLayout {
    u32 sections = 0;
    u32 bounds = 0, linkLocations = 0, bones = 0, visTracks = 0, variables = 0, sequences = 0,
        deformers = 0, soundEvents = 0, soundTable = 0, textureAnims = 0, events = 0;
    u32 tracks80 = 0, tracks84 = 0, tracks85 = 0, tracks86 = 0, tracks87 = 0;
    MdlSpan boundSpan, linkSpan, boneSpan, visSpan, variableSpan, sequenceSpan, deformerSpan,
        soundSpan, textureAnimSpan, track80Span, track84Span, track85Span, track86Span,
        track87Span, eventSpan;
    u32 end = 0;  // where the last section ends; bytes after it are left unread
};

// A chunk file of a model type (2 or 5) over bytes the caller keeps alive, or null (a chunk file of
// another type, or not a chunk file).
HRiff MdlFileOpen(u32 size, const void* bytes);

// Walks chunk 4000 and checks every section against the bytes: MDL_OK (also for an empty chunk,
// which leaves the layout zero) or the code of the first section that fails. The walk never reads
// past size and allocates nothing.
u32 MdlDataScan(const void* chunk, u32 size, MdlDataLayout* out);

// Walks chunk 4001 likewise. Bytes after the last section are accepted.
u32 MdlAnimScan(const void* chunk, u32 size, MdlAnimLayout* out);

// Name lists (4005, 4006, 4008, 4013, 4014): the string count, or 0 when the list is shorter than
// 4 bytes or a string runs past its end. When offsets is not null it receives the byte offset of
// each string (the caller sizes it by a first call with null).
u32 MdlNameListScan(const void* chunk, u32 size, u32* offsets);

// Collision chunks (4004, 4007, 4011, 4012): the record count when the chunk's version and size
// agree with its layout, else 0 with *ok false. An empty chunk gives 0 with *ok true.
u32 MdlCollisionScan(u32 chunkId, const void* chunk, u32 size, bool* ok);
