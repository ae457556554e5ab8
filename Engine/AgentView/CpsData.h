// The composite data file: per race and profession the lists of parts that exist, and per record
// (composite id) the geometry and texture files of each sex. Loaded once; read-only afterwards.
#pragma once
#include "Base/rtl/Types.h"

template <class T>
class Array;

inline constexpr u32 CPS_DATA_FILE = 13290;
inline constexpr u32 CPS_RACE_LISTS = 440;  // per race: 220 counts, then 220 first indexes
inline constexpr u32 CPS_PROFESSIONS = 11;
inline constexpr u32 CPS_LISTS = 20;
inline constexpr u32 CPS_RECORD_WORDS = 12;
inline constexpr u32 CPS_TYPE_NONE = 20;
inline constexpr u32 CPS_TYPE_FIRST_ITEM = 14;

// Record header bits.
enum : u32 {
    CPS_HDR_COMPONENT_MASK = 0x7FF,
    CPS_HDR_DYE_TEXTURE2 = 0x800,
    CPS_HDR_KEEP_BASE = 0x4000,
    CPS_HDR_DEVELOPMENT = 0x20000,
};
inline constexpr u32 CpsRecordProfession(u32 header) {
    return (header >> 18) & 0xF;
}
inline constexpr u32 CpsRecordType(u32 header) {
    return header >> 22;
}

// Component words of a record (word 0 is the header).
enum : u32 {
    CPS_WORD_MALE_GEOMETRY = 1,
    CPS_WORD_MALE_TEXTURE0 = 2,
    CPS_WORD_FEMALE_GEOMETRY = 6,
    CPS_WORD_FEMALE_TEXTURE0 = 7,
    CPS_WORD_ITEM_GEOMETRY = 11,
};
inline constexpr u32 CPS_SEX_OFFSET_FEMALE = 5;

void CompositeStartup();
// Frees the tables, then reads and parses the archive file. False after the level-2 line when the
// file cannot be opened, read or parsed (the tables are then empty).
bool CompositeDataLoad(u32 fileId);
// Parses a whole file image into the tables (freed first); false and empty tables when it is
// malformed.
bool CompositeDataParse(const u8* data, u32 size);
void CompositeDataClear();

// Null with *count 0 when the race has no such list (after the chapter fallback).
const u16* CompositeDataGetList(u32 list, u32 race, u32 profession, u32* count);
// The 12 words of a record; null after a level-2 line for id 0 or an id past the records.
const u32* CompositeDataGetRecord(u32 compositeId);
const u32* CompositeDataGetRecords(u32* count);
u32 CompositeDataGetRaceCount();
u32 CompositeDataGetType(u32 compositeId);
bool CompositeDataIsItem(u32 compositeId);
bool CompositeDataMatches(u32 compositeId, u32 profession, u32 type);
bool CompositeDataIsTextureWord(u32 index);
// The id name of a component's file (chars >= 4).
void CompositeDataFileName(u32 fileId, char16_t* buffer, u32 chars);

// Manifests: growable arrays of u32 file ids, appended in order, duplicates kept.
void CompositeAddFilesToManifest(u32 count, const u32* compositeIds, Array<u32>* manifest);
void CompositeAddAllFilesToManifest(Array<u32>* manifest);
