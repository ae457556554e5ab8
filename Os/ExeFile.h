// The file layer: whole disk files read on open and rewritten through an ordered write queue, and
// archive files whose numbered streams are read asynchronously, checked against their CRC-32,
// stored compressed when that pays and unpacked when read. One process-wide lock (the file lock)
// guards everything; it is let go only while a caller waits for a read or for the write limit.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/ExeArchive.h"

class CExeIoFile;

class ExeDiskFile;
class ExeArchiveFile;

// Open flags (disk files and archives).
enum : u32 {
    EXE_FILE_READ = 1,       // read the whole content at once
    EXE_FILE_WRITE = 2,      // open read-write, create when missing; failing that, fail
    EXE_FILE_RESIZE = 4,     // keep the file's size equal to the content written
    EXE_FILE_READ_ONLY = 8,  // read-only without trying read-write (the open error is then 5)
};

// Stream open flags.
enum : u32 {
    EXE_STREAM_READ = 1,
    EXE_STREAM_WRITE = 2,
};

// Stream write flags.
enum : u32 {
    EXE_STREAM_STORE_RAW = 1,  // store without trying to compress
};

// Error codes of the open and delete operations.
enum : u32 {
    EXE_FILE_ERR_NONE = 0,
    EXE_FILE_ERR_NAME = 1,       // no name, or no default archive
    EXE_FILE_ERR_NOT_FOUND = 2,  // also: not a disk file, no such id or stream
    EXE_FILE_ERR_PATH = 3,       // bad path or unexpected system error
    EXE_FILE_ERR_ACCESS = 4,     // access denied or the file exists
    EXE_FILE_ERR_SHARING = 5,    // sharing violation, open as the other kind, delete while open
    EXE_FILE_ERR_ARCHIVE = 6,    // the archive is invalid and cannot be repaired
};

// Trailer of a stream stored compressed: {u16 8, u16 0x8001, u32 unpacked size}.
inline constexpr u16 EXE_TRAILER_TAG_SIZE = 0x8001;
inline constexpr u32 EXE_TRAILER_SIZE = 8;

// Progress of an archive repair: (step, total).
using ExeFileProgressProc = ExeArchiveProgress;

// ---- Disk files ----
ExeDiskFile* ExeFileOpen(const char16_t* path, u32 flags, u32* error);
bool ExeFileIsReady(ExeDiskFile* file);
// The content, waiting for it; give it back with ExeFileStreamFree. A zero byte pair follows it.
const void* ExeFileGetData(ExeDiskFile* file, u32* size);
// Replaces the content (see the write queue); with resize the file's size follows the content.
void ExeFileWriteData(ExeDiskFile* file, const void* data, u32 size, bool resize);
void ExeFileClose(ExeDiskFile* file);
// Refused with 5 while the path is open; 4 when the delete fails, 2 when missing.
bool ExeFileDeleteDisk(const char16_t* path, u32* error);
// The recorded size of the file.
u64 ExeFileGetSize(ExeDiskFile* file);

// ---- Archives ----
// The read flag is implied; EXE_FILE_WRITE makes the archive writable. An archive open by the same
// path is shared. Error 6 when the archive cannot be used.
ExeArchiveFile* ExeFileOpenArchive(const char16_t* path, u32 flags, u32* error, ExeFileProgressProc progress);
void ExeFileCloseArchive(ExeArchiveFile* archive);
// One more caller count on an open archive (dropped with ExeFileCloseArchive).
void ExeFileArchiveAddRef(ExeArchiveFile* archive);
bool ExeFileIsWritable(ExeArchiveFile* archive);
// What the open found in the file (EXE_ARCHIVE_FOUND_*), and how many bytes the file held then.
// Past a fresh archive's end the file keeps no byte of what was there.
u32 ExeFileGetFound(ExeArchiveFile* archive, u64* foundBytes);
// Entries that the open's checks dropped (ExeArchiveGetDroppedCount).
u32 ExeFileGetDroppedCount(ExeArchiveFile* archive);
bool ExeFileExists(ExeArchiveFile* archive, u32 id, u32 stream);
bool ExeFileLink(ExeArchiveFile* archive, u32 id, u32 sourceId);
bool ExeFileDelete(ExeArchiveFile* archive, u32 id);
bool ExeFileGetLinkRange(ExeArchiveFile* archive, u32 id, u32* lowest, u32* highest);
void ExeFileSetFlushMode(ExeArchiveFile* archive, bool writeThrough);
// Waits (at most timeoutMs) until no commit of the archive's index is in flight; false on time-out.
bool ExeFileWaitCommitted(ExeArchiveFile* archive, u32 timeoutMs);
void ExeFileEnumerate(ExeArchiveFile* archive, Array<ArchiveEnumRecord>* records);

// Streams. `marker` is the caller's open-for-reading word: 1 while the caller holds the stream.
// Flags 0: whether the stream exists. EXE_STREAM_READ: opens it for reading (marker 0 -> 1);
// succeeds when opened or when EXE_STREAM_WRITE is also given. EXE_STREAM_WRITE alone: succeeds.
bool ExeFileStreamOpen(ExeArchiveFile* archive, u32 id, u32 stream, u32 flags, u32* marker);
// Whether the opened stream's data has arrived.
bool ExeFileStreamIsReady(ExeArchiveFile* archive, u32 id, u32 stream);
// The unpacked data, waiting for it; size 0 for a corrupt stream. Give it back with
// ExeFileStreamFree.
const void* ExeFileStreamRead(ExeArchiveFile* archive, u32 id, u32 stream, u32* size);
// The unpacked size once the opened stream's data has arrived, else 0.
u32 ExeFileStreamGetSize(ExeArchiveFile* archive, u32 id, u32 stream);
void ExeFileStreamWrite(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, u32 flags,
                        u32* marker);
// With marker 1: closes the caller's opening and clears the marker.
void ExeFileStreamClose(ExeArchiveFile* archive, u32 id, u32 stream, u32* marker);
// Gives back a pointer from ExeFileStreamRead, ExeFileGetData or ExeFileAllocData.
void ExeFileStreamFree(const void* data);
// A free-standing buffer of `size` bytes (two zero bytes after it) that ExeFileStreamFree takes.
void* ExeFileAllocData(u32 size);

// Raw stored bytes (compressed form and trailer included), for copies between archives.
const void* ExeFileStreamReadRaw(ExeArchiveFile* archive, u32 id, u32 stream, u32* size, u32* trailerLength);
// The stream must not be open.
void ExeFileStreamWriteRaw(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size,
                           u32 trailerLength);

// ---- Copying stored streams and merging archives ----
// Mark bits of the source records during a merge.
enum : u8 {
    EXE_MERGE_COPY = 1,  // the record is copied
    EXE_MERGE_LAST = 2,  // the last record of its file: the file is switched over after it
};
// A file's new content sits under its highest id with this bit set until the switch-over.
inline constexpr u32 EXE_FILE_TEMP_ID_BIT = 0x80000000;
// The write limit while a merge runs.
inline constexpr u32 EXE_MERGE_WRITE_LIMIT = 0x4000000;
// Progress of a merge: (user value, bytes copied so far, total bytes); false cancels.
using ExeFileMergeProgress = bool (*)(void* user, u64 done, u64 total);

// Copies the stored bytes of (id, stream) of the source to (newId, stream) of the destination as
// they are (packed form and trailer included). A source stream that cannot be opened, is empty or
// is corrupt writes nothing. True when bytes were written. The destination stream must not be
// open.
bool ExeFileCopyStream(ExeArchiveFile* source, ExeArchiveFile* dest, u32 id, u32 newId, u32 stream);
// Merges the source records (from ExeFileEnumerate on the source; the list is reordered and its
// marks set) into the destination: each file that the destination lacks is copied under its
// temporary id and switched over to its lowest and highest id once its last stream is in. The
// destination commits once at the end, also after a cancel (*cancelled is then 1, else 0); files
// whose switch-over did not happen stay under their temporary ids.
void ExeFileMerge(ExeArchiveFile* source, ExeArchiveFile* dest, Array<ArchiveEnumRecord>* records,
                  ExeFileMergeProgress progress, void* user, u32* cancelled);

// The merge's steps, for tools and tests.
// Sorts both lists by (lowest id, stream), marks the source records against the destination's and
// returns the bytes to copy.
u64 ExeFileMergeMark(ArchiveEnumRecord* source, u32 count, ArchiveEnumRecord* dest, u32 destCount);
// Sorts by offset, ties by lowest id and then stream: the source is read front to back.
void ExeFileMergeSortByOffset(ArchiveEnumRecord* records, u32 count);
// Copies and switches over the marked records, which must be in offset order (failed check
// otherwise), with the destination's write-through off and the merge's write limit; then clears
// the limit and commits the destination.
void ExeFileMergeCopy(ExeArchiveFile* source, ExeArchiveFile* dest, const ArchiveEnumRecord* records, u32 count,
                      u64 total, ExeFileMergeProgress progress, void* user, u32* cancelled);

// Bytes of block reads and writes in flight, and their bound (0 = none).
void ExeFileSetWriteLimit(u32 bytes);
u32 ExeFileGetBytesInFlight();

// Parses a stored trailer: true when valid; *unpacked is the 0x8001 record's size (0 if none, then
// *hasSize false).
bool ExeFileParseTrailer(const u8* trailer, u32 length, bool* hasSize, u32* unpacked);

// The stored form of a packed stream: when the packed size is below the size and the trailer fits
// in what packing saved, writes the trailer after the packed bytes and gives the stored size; else 0
// (the data is stored raw).
u32 ExeFileAppendTrailer(u8* block, u32 packed, u32 size);

// ---- Back-end (tests replace it) ----
using ExeFileBackendCompletion = void (*)(CExeIoFile* file, u32 kind, void* record, uptr* value);
struct ExeFileBackend {
    CExeIoFile* (*open)(const char16_t* path, ExeFileBackendCompletion proc, u32* errorOut, u32 flags, uptr value,
                        u64* sizeOut, u64* timeOut);
    void (*close)(CExeIoFile* file, u64 newEnd);
    u32 (*read)(CExeIoFile* file, void* buffer, u64 offset, u32 size, u32 flags, void* target);
    u32 (*write)(CExeIoFile* file, const void* buffer, u64 offset, u32 size, u32 flags, void* target);
    u32 (*flush)(CExeIoFile* file, u32 notify, u64 newEnd, void* target);
    u32 (*barrier)(CExeIoFile* file, u32 notify, void* target);
    bool (*wait)(CExeIoFile* file, u32 itemId, u32 timeoutMs);
    void (*sleep)(u32 ms);
};
// Null restores the I/O layer's back-end. Only while no file is open.
void ExeFileSetBackendForTest(const ExeFileBackend* backend);
// Number of open disk and archive files (queued writes keep a file open after its last caller).
u32 ExeFileGetOpenCount();
