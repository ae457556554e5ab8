// Chunk files: the magic "ffbh", one type byte 1..8, then chunks {u32 id, u32 size, size bytes},
// all little-endian and unpadded. An "HRiff" handle (access key 0) reads one from memory, finds
// chunks by id, builds new chunks and writes the whole file back into a byte array. Close it with
// HandleClose. One thread uses a chunk file at a time.
//
// Chunk files arrive from the file servers: a bad header is refused (RiffOpen gives null), and
// chunk sizes that run past the end are ignored, never read.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HRiff = HandleRecord*;

enum : u32 {
    RIFF_FLAG_USER_DATA = 1,  // the bytes read stay the caller's: not copied, not freed
    RIFF_FLAG_WRITABLE = 2,
    RIFF_FLAG_NEW_CHUNKS = 4,  // writable for new chunks only: chunks that exist may not be rewritten
    RIFF_FLAG_MASK = 7,
};

inline constexpr u32 RIFF_TYPE_MAX = 8;
inline constexpr u32 RIFF_HEADER_BYTES = 5;  // magic and type byte
inline constexpr u32 RIFF_CHUNK_HEAD_BYTES = 8;
inline constexpr u8 RIFF_MAGIC[4] = {'f', 'f', 'b', 'h'};

// The type 1..8, or 0 when the data is shorter than 5 bytes, lacks the magic, or has a type byte
// of 0 or above 8. Null data with a non-zero size is a failed check (null with size 0 gives 0).
u32 RiffGetType(u32 size, const void* data);

// An empty file (flags: writable), total 5. A type outside 1..8 is a failed check.
HRiff RiffCreate(u32 type);

// A chunk file over size bytes (copied unless RIFF_FLAG_USER_DATA, in which case they must outlive
// the handle). Null, with a level-2 log line, when RiffGetType refuses the data. Flags outside
// RIFF_FLAG_MASK and null data with a non-zero size are failed checks. Zero-size chunks are dropped
// ("Riff: Discarding zero byte chunk %u", level 1); a later chunk with an id replaces an earlier
// one; bytes at the end that do not form a whole chunk are ignored.
HRiff RiffOpen(u32 flags, u32 size, const void* data);

// The data of chunk id and its size, counting a reader; null (size 0) when the id is absent or the
// chunk has no data. *size is set first; a null size or a chunk open for writing is a failed check.
const void* RiffReadChunk(HRiff riff, u32 id, u32* size);
// Ends one RiffReadChunk that returned data. The chunk must exist, have readers and not be open.
void RiffReleaseChunk(HRiff riff, u32 id);

// Opens chunk id for writing and returns its emptied write buffer (growth step 256); the caller
// appends the chunk's bytes. The file must be writable; an existing chunk must not be open, must
// have no readers, and the file must not be RIFF_FLAG_NEW_CHUNKS. A new chunk goes last.
Array<u8>* RiffBeginChunk(HRiff riff, u32 id);
// Closes chunk id: its data becomes the buffer's contents. An empty buffer leaves the chunk without
// data (it is not written).
void RiffEndChunk(HRiff riff, u32 id);

// Appends the whole file to out: magic, type, then every chunk with data, in the order the chunks
// were first added. Appends exactly the file's total.
void RiffWrite(HRiff riff, Array<u8>* out);

// The bytes RiffWrite would append now.
u32 RiffGetSize(HRiff riff);
