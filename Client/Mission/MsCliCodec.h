// The mission module's byte formats that need no context: the manifest file, the file lists of the
// content download and the character summary record. All of them read outside bytes: they never
// read past the size they are given and refuse what breaks their rules.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 MS_MANIFEST_FILE_ID = 5;
inline constexpr u32 MS_MANIFEST_RIFF_TYPE = 4;
inline constexpr u32 MS_MANIFEST_KNOWN_BYTES = 112;
inline constexpr u32 MS_MANIFEST_MAPS = 877;
// 24 hours in 100-ns ticks: known maps older than this are forgotten at load.
inline constexpr u64 MS_MANIFEST_MAX_AGE = 864'000'000'000ull;

enum : u32 {
    MS_MANIFEST_CHANGED = 1u << 1,
    MS_MANIFEST_LOADED = 1u << 2,
};

struct MsCliManifest {
    u32 values[MS_MANIFEST_MAPS];
    u32 flags;
    u64 resetTime;  // 100-ns ticks since 1601
    u8 known[MS_MANIFEST_KNOWN_BYTES];
};

// The values, reset time and known bits of a manifest file; false (nothing written) when the bytes
// are not a valid one. Flags are left alone.
bool MsCliManifestParse(const void* data, u32 size, MsCliManifest* out);
// Appends the manifest file (chunks 0, 1 and 2 in that order): 3,661 bytes.
void MsCliManifestBuild(const MsCliManifest& manifest, Array<u8>* out);
inline constexpr u32 MS_MANIFEST_FILE_BYTES = 5 + 3 * 8 + 12 + 112 + 3508;

// A file list: u16 count (room only), u32 first id, then deltas until the end: 0..253 adds b + 1,
// 254 + u16 v adds v + 255, 255 + u32 v adds v. Ids wrap at 32 bits; 0 is dropped. Appends the ids
// to `out` and returns true when the bytes ended exactly after a whole list; a cut list keeps the
// ids decoded before the cut.
bool MsCliManifestDecodeList(const u8* data, u32 size, Array<u32>* out);
// The coding the decoder reads (tests, seeds and benchmarks): each step from one id to the next is
// coded modulo 2^32 in its shortest form; count 0 writes the u16 0 only.
void MsCliManifestEncodeList(const u32* ids, u32 count, Array<u8>* out);

// ---- Character summary record ---------------------------------------------------------------------
inline constexpr u32 MS_SUMMARY_VERSION = 6;
inline constexpr u32 MS_SUMMARY_MAX_ITEMS = 5;
inline constexpr u32 MS_SUMMARY_HEAD_BYTES = 37;

struct MsCliSummaryItem {
    u32 first;   // u16 in the record
    u32 second;  // u16
    u32 third;   // u8
};
// The shell's in-memory summary.
struct MsCliSummary {
    u32 wordA;
    u32 valueB;  // 4 bits
    u32 guildKey[4];
    u32 itemCount;  // at most 5
    MsCliSummaryItem items[MS_SUMMARY_MAX_ITEMS];
    u32 valueC;  // 5 bits
    u32 mapId;   // u16 in the record
    u32 summaryValue;
    u32 pvp;     // 1 bit
    u32 valueD;  // 4 bits
    u32 flagE;   // 1 bit
};

// Appends one version-6 record (37 + 5 x count bytes).
void MsCliSummaryWrite(const MsCliSummary* summary, Array<u8>* out);
// 1 and the fields of a record of version 3 to 6 (older versions upgraded, *upgraded set when the
// version-3 step ran); 0 for a record that is too short, of another version or of more than 5 items.
u32 MsCliSummaryRead(u32 size, const u8* bytes, MsCliSummary* out, u32* upgraded);
