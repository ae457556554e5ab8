// The data archive object: a map from 32-bit file ids to chains of numbered streams inside one
// archive file, with the index (header, master file table, directory) kept in memory and committed
// in a crash-safe order. The object does no I/O of its own: the file layer hands it six callbacks
// and calls every operation under the file lock. Outside bytes (the archive file) never reach a
// failed check: a damaged index is repaired or the open fails.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ExeArchive;

// ---- File format --------------------------------------------------------------------------------
inline constexpr u32 ARCHIVE_HEADER_SIZE = 32;
inline constexpr u32 ARCHIVE_HEADER_TAIL_OFFSET = 16;  // bytes 16..31 are rewritten on their own
inline constexpr u32 ARCHIVE_HEADER_TAIL_SIZE = 16;
inline constexpr u32 ARCHIVE_CREATE_BLOCK_SIZE = 512;
inline constexpr u32 ARCHIVE_MAX_BLOCK_SIZE = 65536;
inline constexpr u8 ARCHIVE_MAGIC[4] = {'3', 'H', 'B', 0x1A};
inline constexpr u8 ARCHIVE_MFT_MAGIC[4] = {'M', 'f', 't', 0x1A};
inline constexpr u32 ARCHIVE_MFT_ENTRY_SIZE = 24;
inline constexpr u32 ARCHIVE_DIR_RECORD_SIZE = 8;
inline constexpr u32 ARCHIVE_ENTRY_HEADER = 1;  // the archive header's run
inline constexpr u32 ARCHIVE_ENTRY_DIRECTORY = 2;
inline constexpr u32 ARCHIVE_ENTRY_MFT = 3;
inline constexpr u32 ARCHIVE_FIRST_STREAM_ENTRY = 16;  // entries 4..15 are reserved and zero
inline constexpr u32 ARCHIVE_SCAN_CHUNK = 1u << 20;

// Header flags.
enum : u32 {
    ARCHIVE_HEADER_UNCOMMITTED = 1,  // changes not yet committed
    ARCHIVE_HEADER_VERIFY = 2,       // a stream was found corrupt: verify at the next open
};
// MFT entry flags.
enum : u8 {
    ARCHIVE_ENTRY_IN_USE = 1,
    ARCHIVE_ENTRY_CHAIN_HEAD = 2,
};
// Completion kinds given to ExeArchiveOnIoComplete (the back-end's operation kinds).
enum : u32 {
    ARCHIVE_IO_FLUSH = 0,
    ARCHIVE_IO_BARRIER = 2,
};

// One MFT entry, fields as on disk (the in-memory record is ours; read and written field by field).
struct ArchiveMftEntry {
    u64 offset;
    u32 size;  // stored bytes, trailer included
    u16 trailerLength;
    u8 flags;
    u8 stream;
    u32 next;
    u32 crc;
};

// One record of ExeArchiveEnumerate (24 bytes).
struct ArchiveEnumRecord {
    u64 offset;
    u32 size;  // stored size, trailer included
    u8 stream;
    u8 mark;  // 0; the merge uses it
    u16 reserved;
    u32 lowId;   // lowest file id that shares the chain
    u32 highId;  // highest file id that shares the chain
};

// ---- Callbacks of the file layer ------------------------------------------------------------------
// Each receives the user value given at open. A read-only archive leaves flush, barrier, write and
// writeNow null.
struct ExeArchiveCallbacks {
    // Queue a flush behind all queued writes; its completion comes back as ARCHIVE_IO_FLUSH.
    void (*requestFlush)(void* user);
    // Start an asynchronous read of a stream's stored bytes into the buffer.
    void (*readStream)(void* user, void* buffer, u64 offset, u32 size);
    // Read at once; bytes beyond the end of the file read as zero.
    void (*readNow)(void* user, void* buffer, u64 offset, u32 size);
    // Queue a no-op behind all queued operations; its completion comes back as ARCHIVE_IO_BARRIER.
    void (*requestBarrier)(void* user);
    // Queue a write; the buffer is only valid during the call (copy it, or it is the current
    // stream's own block).
    void (*write)(void* user, const void* buffer, u64 offset, u32 size);
    // Write at once.
    void (*writeNow)(void* user, const void* buffer, u64 offset, u32 size);
};

// Progress of a repair: (step, total).
using ExeArchiveProgress = void (*)(u32 step, u32 total);

// ---- Operations ---------------------------------------------------------------------------------
// Opens the archive over a file of fileSize bytes: checks, repairs when needed, and for a writable
// open creates a fresh archive over an invalid one. Null when the archive is invalid and cannot be
// repaired, or invalid and read-only, or writable without write callbacks (nothing is written then).
// The callbacks are copied.
ExeArchive* ExeArchiveOpen(bool writable, const ExeArchiveCallbacks* callbacks, void* user, u64 fileSize,
                           ExeArchiveProgress progress);
// What a writable open found in the file: an archive it could use (repaired or not), or what it
// wrote a fresh archive over.
enum : u32 {
    EXE_ARCHIVE_FOUND_ARCHIVE = 0,
    EXE_ARCHIVE_FOUND_EMPTY = 1,    // no bytes at all
    EXE_ARCHIVE_FOUND_OTHER = 2,    // bytes without an archive header
    EXE_ARCHIVE_FOUND_DAMAGED = 3,  // an archive header, but no index that could be repaired
};
u32 ExeArchiveGetFound(const ExeArchive* archive);
// The end of the space in use: bytes of the file past it belong to no run.
u64 ExeArchiveGetEnd(const ExeArchive* archive);
// Entries that the open's checks dropped: ids naming no stream, streams that no id names, and
// chains whose stored bytes fail their CRC (when the open repaired). 0 for a sound archive.
u32 ExeArchiveGetDroppedCount(const ExeArchive* archive);
// Destroys the object without committing; returns the archive's end (the file may be cut there).
u64 ExeArchiveClose(ExeArchive* archive);

// The MFT index of a stream, 0 when the id or the stream is absent.
u32 ExeArchiveFindStream(const ExeArchive* archive, u32 fileId, u8 stream);
// MFT index, stored size and trailer length of a stream; false (outputs 0) when absent. Any output
// may be null.
bool ExeArchiveGetStreamInfo(const ExeArchive* archive, u32 fileId, u8 stream, u32* indexOut, u32* sizeOut,
                             u32* trailerLengthOut);
// Stores the entry's CRC in *expectedCrc, then starts the read of its stored bytes into the buffer
// (nothing is read for a zero-size stream).
void ExeArchiveReadStream(ExeArchive* archive, u32 index, void* buffer, u32* expectedCrc);
// Replaces the stream's stored bytes (trailerLength of them at the end are the file layer's
// trailer); returns the stream's MFT index. Needs a writable archive.
u32 ExeArchiveWriteStream(ExeArchive* archive, u32 fileId, u8 stream, const void* data, u32 size,
                          u32 trailerLength);
// Makes fileId name sourceId's chain (fileId's old chain goes when fileId was its last name);
// false when sourceId is absent; fileId == sourceId succeeds and changes nothing.
bool ExeArchiveLink(ExeArchive* archive, u32 fileId, u32 sourceId);
// Removes the id, and its chain when it was the last name; false when absent.
bool ExeArchiveDelete(ExeArchive* archive, u32 fileId);
// Lowest and highest id sharing fileId's chain; false (both 0) when absent.
bool ExeArchiveGetLinkRange(const ExeArchive* archive, u32 fileId, u32* lowOut, u32* highOut);
// Appends one record per entry of every chain, each chain once.
void ExeArchiveEnumerate(const ExeArchive* archive, Array<ArchiveEnumRecord>* out);
// Asks for a full verification at the next open (header flag bit 1; written unless a commit is in
// flight).
void ExeArchiveMarkCorrupt(ExeArchive* archive);
// Sets write-through (on after open); commits at once when dirty and no commit is in flight.
void ExeArchiveSetWriteThrough(ExeArchive* archive, bool on);
// Completion of a requested flush or barrier; advances the commit.
void ExeArchiveOnIoComplete(ExeArchive* archive, u32 kind);

// ---- Queries for the file layer, tools and tests -----------------------------------------------------
bool ExeArchiveIsWritable(const ExeArchive* archive);
// Changes made since the last commit began.
bool ExeArchiveIsDirty(const ExeArchive* archive);
// 0 idle, 1 waiting for the first flush, 2 waiting for the barrier.
u32 ExeArchiveGetCommitState(const ExeArchive* archive);
u32 ExeArchiveGetBlockSize(const ExeArchive* archive);
// Entry 0's generation of the MFT in memory (the last one written or loaded).
u32 ExeArchiveGetGeneration(const ExeArchive* archive);
// Number of MFT entries (16 and up).
u32 ExeArchiveGetEntryCount(const ExeArchive* archive);
// A copy of one MFT entry; false for entry 0 (the table's own header) or an index outside the table.
bool ExeArchiveGetEntry(const ExeArchive* archive, u32 index, ArchiveMftEntry* out);
// Number of file ids in the directory.
u32 ExeArchiveGetFileCount(const ExeArchive* archive);
// Appends every file id of the directory (in no particular order).
void ExeArchiveGetFileIds(const ExeArchive* archive, Array<u32>* out);
// Checks the in-memory index against its own rules (chains, directory, runs, free lists); false
// with a log line at level 2 on the first broken rule. For tests and tools.
bool ExeArchiveSelfCheck(const ExeArchive* archive);
