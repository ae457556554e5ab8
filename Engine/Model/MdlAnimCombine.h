// The combination of a skeleton's own sequences with those it borrows from other model files: the
// merge in favour of the earliest file, the merged variable table, the bloated sequence records,
// and the sound events resolved against the final sequence list. These work on records in memory;
// the bytes come from stored and bloated models, so every count and index is checked here.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlFile.h"

// One file of the combination (the model itself first): its bloated sequences (23-byte records)
// and its variable table (count u32 values, then count byte keys).
struct MdlAnimSource {
    u32 number;  // 0 the model, n the entry n - 1 of the borrowed-source list; at most 255
    const u8* sequences;
    u32 sequenceCount;
    const u8* values;
    const u8* keys;
    u32 variableCount;
};

// A sequence taken into the combination.
struct MdlAnimMergeRecord {
    u32 source;  // index into the source list
    u32 id, start, end, extra, loopStart;
    u32 firstVariable, endVariable;
};

// Sequences addressed by a u16 index; variables by a byte.
inline constexpr u32 MDL_MERGED_SEQUENCES_MAX = 65535;
inline constexpr u32 MDL_MERGED_VARIABLES_MAX = 255;

// Every sequence each source defines itself (source byte 0), ordered by id then source; of each
// id only the earliest source's records stay, all of them in their order. A record of id 0 is
// dropped with one line; more than MDL_MERGED_SEQUENCES_MAX records are cut with
// "skeleton exceeds maximum sequences after combination".
std::vector<MdlAnimMergeRecord> MdlAnimMergeSequences(const MdlAnimSource* sources, u32 count);

// The variable table of the kept records (values, then keys) into out and each record's new
// first and end variable. A record whose variables lie outside its source's table, or would take
// the table past MDL_MERGED_VARIABLES_MAX, gets none (one level-2 line for the overflow). Returns
// the variable count.
u32 MdlAnimGatherVariables(const MdlAnimSource* sources, std::vector<MdlAnimMergeRecord>* merged, Array<u8>* out);

// The 23-byte bloated sequence records of the kept records, in merged order.
void MdlAnimRewriteSequences(const MdlAnimSource* sources, const std::vector<MdlAnimMergeRecord>& merged,
                             Array<u8>* out);

// A stored sound event, widened.
struct MdlSoundEvent {
    u32 sequenceId;
    u32 subIndex;  // which variant of the id
    i32 time;
    u32 soundName;
    u32 parameter;
    i16 position[3];
};

// The sequence id of sound events that belong to no sequence.
inline constexpr u32 MDL_SOUND_ANY_SEQUENCE = 0xD3BDF2C9;
inline constexpr u32 MDL_SOUND_ANY_INDEX = 0x10000;

// Resolves each event to the index of its sequence (the id-sorted 23-byte records) plus its
// sub-index; an event of MDL_SOUND_ANY_SEQUENCE gets MDL_SOUND_ANY_INDEX and time 0; any other
// event that names no sequence is dropped with "Model (%S): Sound effect missing sequence %u:%u".
// Writes the resolved events ordered by index then time (every index, then the 18-byte events),
// then the 12-byte table entries, and returns the resolved count.
u32 MdlAnimResolveSounds(u32 fileId, const u8* sequences, u32 sequenceCount, const std::vector<MdlSoundEvent>& events,
                         const u8* table, u32 tableCount, Array<u8>* out);

// ---- Gathering the borrowed sources of a stored model (its chunk 3005, depth first).

// A borrowed source whose bloated animation data passed the checks: kept open until released,
// for the merge reads its sequences in place.
struct MdlAnimSourceFile {
    std::u16string name;  // a file id name as listed, a path made full
    u32 number = 0;       // 1 for the first accepted source
    HFile file = nullptr;
    const void* data = nullptr;
    HRiff riff = nullptr;
    const u8* chunk = nullptr;  // its chunk 4001
    u32 chunkSize = 0;
    MdlAnimLayout layout;
    ~MdlAnimSourceFile();
};

// Sources beyond this cannot be numbered in a sequence record's byte.
inline constexpr u32 MDL_ANIM_SOURCES_MAX = 255;

struct MdlAnimGather {
    std::u16string topName;  // the model being expanded
    u32 modelSignature = 0, visSignature = 0, boneCount = 0;
    std::vector<std::unique_ptr<MdlAnimSourceFile>> sources;
    std::vector<std::u16string> listed;  // every name met, so that cyclic or repeated lists end
    std::vector<char16_t> names;         // the names for chunk 4008, each terminated
};

// Reads the source list of the stored chunk file of listingName and appends every source that
// opens, walks and matches the skeleton, then gathers that source's own list. A refused source is
// logged with its reason and "failed to combine skeleton %S" and left out.
void MdlAnimGatherSources(MdlAnimGather* g, const char16_t* listingName, HRiff stored);
