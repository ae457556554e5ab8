// The model effects table file ("AMET"): effect keys mapped to short lists of texture stages, and
// per key and material the material entries that replace a part's material or feed its constants.
// The file is read whole and used in place; its stored codes are converted once (AmetFixup).
// The bytes are outside input: every self-relative offset, count and index is checked in 64 bits
// against the bytes before it is followed, and every accessor answers 0 rather than read past them.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

// ---- The file format: a header of u32 words, offsets counted from the offset word itself.
inline constexpr u32 AMET_MAGIC = 0x54454D41;  // "AMET"
inline constexpr u32 AMET_VERSION = 1;
// More than this many bytes are needed (magic, version and the size word).
inline constexpr u32 AMET_MIN_BYTES = 12;
inline constexpr u32 AMET_HEADER_BYTES = 76;
enum : u32 {
    AMET_OFF_MAGIC = 0,
    AMET_OFF_VERSION = 4,
    AMET_OFF_SIZE = 8,  // must be smaller than the bytes
    AMET_OFF_FLAGS = 12,
    AMET_OFF_KEY_COUNT = 16,
    AMET_OFF_KEYS = 20,
    AMET_OFF_RECORDS = 28,
    AMET_OFF_MATERIAL_COUNT = 32,
    AMET_OFF_MATERIALS = 36,
    AMET_OFF_MATERIAL_ENTRIES = 40,
    AMET_OFF_CONSTANT_NAMES = 48,
    AMET_OFF_TEXTURE_COUNT = 52,
    AMET_OFF_TEXTURES = 56,
    AMET_OFF_COLOR_COUNT = 60,
    AMET_OFF_COLORS = 64,
    AMET_OFF_CONSTANT_VALUES = 72,
};
// Header flag: the texture table and the material list hold archive file ids, not name offsets.
inline constexpr u32 AMET_FLAG_FILE_IDS = 0x1;

// Effect record: flags, stage count, then offsets of five per-stage u32 arrays.
inline constexpr u32 AMET_RECORD_WORDS = 7;
enum : u32 {
    AMET_EFFECT_TINT = 0x1,        // the parts ask for the tint
    AMET_EFFECT_PROJECTION = 0x2,  // the stages use the projection transform
};
// Stages beyond this many are not used.
inline constexpr u32 AMET_MAX_STAGES = 16;
enum : u32 {
    AMET_SOURCE_COLOR = 0,    // a colour texture of the colour table
    AMET_SOURCE_TEXTURE = 1,  // a texture of the texture table
    AMET_SOURCE_NONE = 2,
};
// Material entry: replacement material, texture argument count and two offsets, constant
// argument count and three offsets.
inline constexpr u32 AMET_MATERIAL_ENTRY_BYTES = 32;
enum : u32 {
    AMET_ARG_EFFECT_TEXTURE = 1,
    AMET_ARG_PART_TEXTURE = 2,
    AMET_ARG_CONSTANT_VALUE = 3,
    AMET_ARG_MATERIAL_ANIM = 4,
};
inline constexpr u32 AMET_CONSTANT_VALUE_BYTES = 16;
// Coordinate sources below this are refused (-1..-3 name the special slots).
inline constexpr i32 AMET_MIN_COORD_SOURCE = -3;
// Longest 16-bit name followed (art-root relative path).
inline constexpr u32 AMET_MAX_NAME_CHARS = 260;

// A validated table: the bytes from its header on. Null bytes: no table.
struct AmetTable {
    const u8* bytes = nullptr;
    u32 size = 0;
};

struct AmetStage {
    u32 op;
    u32 sourceKind;
    u32 sourceIndex;
    u32 stageFlags;
    i32 coordSource;
};

struct AmetEffect {
    u32 flags;
    u32 stageCount;  // at most AMET_MAX_STAGES
    AmetStage stages[AMET_MAX_STAGES];
};

struct AmetArgument {
    u32 kind;
    u32 index;
};

struct AmetMaterialEntry {
    u32 replacement;     // a file id, or a name offset (read through AmetReadName at replacementPos); 0 none
    u32 replacementPos;  // position of the replacement word
    u32 textureArgCount;
    u32 constantArgCount;
    // Positions of the argument arrays, checked to hold their counts (for AmetGetArgument).
    u32 textureArgs;
    u32 textureIndices;
    u32 constantNames;
    u32 constantKinds;
    u32 constantIndices;
};

// ---- Load and check.
// The header checks: more than 12 bytes, the magic, version 1 (another version sends
// "Amet: Incorrect data version %u, current version is %u." to the debug trace) and the size word
// smaller than the bytes. 1 with *out set, else 0 and *out empty.
u32 AmetValidate(const void* bytes, u32 size, AmetTable* out);

// Reads the whole file of the path (archive id name or path) and appends it to *fileBytes, then
// validates what was appended. 0 when the file does not open or is refused.
u32 AmetLoad(const char16_t* path, std::vector<u8>* fileBytes, AmetTable* out);

// Converts every effect record's stored texture ops, stage flags and coordinate sources in place,
// once. Every record is checked first; 0 (nothing changed) when one is out of range or has a
// coordinate source below -3.
u32 AmetFixup(u8* bytes, u32 size);

// ---- Lookups (each checks what it follows).
u32 AmetFlags(const AmetTable* table);
u32 AmetKeyCount(const AmetTable* table);
// The position of the key in the sorted key array, or -1 when the table lacks it.
i32 AmetFindKey(const AmetTable* table, u32 key);
// The effect record at a key position; 0 when it does not fit the bytes.
u32 AmetGetEffect(const AmetTable* table, u32 keyIndex, AmetEffect* out);

u32 AmetMaterialCount(const AmetTable* table);
// The material list entry (a file id, or a name through AmetReadName); 0 when out of range.
u32 AmetGetMaterial(const AmetTable* table, u32 index, u32* out);
// Position in the material list of the id (id tables) or the name, case-insensitively found and
// then confirmed exactly (name tables); -1 when absent.
i32 AmetFindMaterial(const AmetTable* table, u32 id, const char16_t* name);
// The material entry of the key position and material position; 0 when out of range.
u32 AmetGetMaterialEntry(const AmetTable* table, u32 keyIndex, u32 materialIndex, AmetMaterialEntry* out);
// Argument i of the two arrays of an entry (positions from AmetMaterialEntry); 0 when out of range.
u32 AmetGetArgument(const AmetTable* table, u32 kinds, u32 indices, u32 count, u32 i, AmetArgument* out);
// Word i of an array of count words at a position (the constant name indices); 0 when out of range.
u32 AmetArrayWord(const AmetTable* table, u32 array, u32 count, u32 i, u32* out);

u32 AmetTextureCount(const AmetTable* table);
// Texture list entry: a file id, or through AmetReadName the position of its name.
u32 AmetGetTexture(const AmetTable* table, u32 index, u32* out);
u32 AmetColorCount(const AmetTable* table);
u32 AmetGetColor(const AmetTable* table, u32 index, u32* out);
// Constant name i (8-bit, zero-terminated within the bytes), copied; 0 when out of range.
u32 AmetGetConstantName(const AmetTable* table, u32 index, char* out, u32 outChars);
u32 AmetGetConstantValue(const AmetTable* table, u32 index, float out[4]);

// The 16-bit name whose offset word is at the position: copied, zero-terminated, when it ends
// within the bytes and fits; 0 otherwise.
u32 AmetReadName(const AmetTable* table, u32 offsetPosition, char16_t* out, u32 outChars);
