// Files over handles: whole-file reads and writes through "HFile" handles, archives through
// "HArchive" handles, a process-wide default archive, file-id names that open an archive stream
// like a path, and the CRC-32 of Base/rtl/Crc.h for callers.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Os/ExeFile.h"

using HFile = HandleRecord*;
using HArchive = HandleRecord*;

inline constexpr u32 FILE_HANDLE_KEY = 0x66696C65;  // 'file'

// Open flags.
enum : u32 {
    FILE_READ = 1,
    FILE_WRITE = 2,
    FILE_RESIZE = 4,     // a disk file's size follows the content written
    FILE_READ_ONLY = 8,  // a disk file opened read-only without trying read-write
};

// Error outputs (the file layer's codes pass through).
enum : u32 {
    FILE_ERR_NONE = 0,
    FILE_ERR_NAME = 1,       // no name, no default archive, or an archive name that is an id name
    FILE_ERR_NOT_FOUND = 2,  // the stream cannot be opened or deleted
    FILE_ERR_PATH = 3,       // the path cannot be made a full path
    FILE_ERR_ACCESS = 4,
    FILE_ERR_SHARING = 5,
    FILE_ERR_ARCHIVE = 6,
};

// A file-id name holds up to 4 characters: 3 for stream 0, else 4 (terminator included).
inline constexpr u32 FILE_ID_NAME_CHARS = 4;

// ---- Names and ids ----
// Whether an id can be named: 0 is no file, and two characters of 65280 values name no more ids.
bool FileIdHasName(u32 id);
void FileIdToName(u32 id, char16_t* name);
void FileIdStreamToName(u32 id, u32 stream, char16_t* name);
void FileIdStreamToNameU8(u32 id, u8 stream, char16_t* name);
// 0 for an ordinary path.
u32 FileNameToId(const char16_t* name);
u32 FileNameToIdStream(const char16_t* name, u32* stream);

// ---- Opening ----
HFile FileOpen(const char16_t* name, u32 flags, u32* error);
HFile FileOpenId(u32 id, u32 flags, u32* error);
HFile FileOpenArchiveId(HArchive archive, u32 id, u32 stream, u32 flags, u32* error);
HArchive FileOpenArchive(const char16_t* path, u32 flags, u32* error, ExeFileProgressProc progress);
// Only outside any task's property set. Null is allowed (clears it).
void FileSetDefaultArchive(HArchive archive);

// ---- Reading and writing ----
bool FileIsReady(HFile file);
// Size in bytes of the file's data, 0 until it has arrived.
u32 FileGetSize(HFile file);
// The whole content (waits for it); give it back with FileFreeData.
const void* FileReadData(HFile file, u32* size);
// The content as 16-bit text with a byte-order mark; give it back with FileFreeData.
const void* FileReadText(HFile file, u32* size);
void FileFreeData(HFile file, const void* buffer);
void FileWrite(HFile file, const void* data, u32 size);
// Whether the handle was opened for writing (FileWrite refuses others).
bool FileIsWritable(HFile file);

// ---- Archive operations (null archive: the default archive) ----
// False without the archive (no default archive open).
bool FileIdStreamExists(HArchive archive, u32 id, u32 stream);
bool FileNameExistsInArchive(HArchive archive, const char16_t* name);
bool FileDeleteId(HArchive archive, u32 id);
bool FileDelete(const char16_t* name, u32* error);
bool FileGetLinkRange(HArchive archive, u32 id, u32* lowest, u32* highest);
void FileSetFlushMode(HArchive archive, bool writeThrough);
// Waits (at most timeoutMs) until the archive's index is on disk, for a process about to end.
bool FileWaitCommitted(HArchive archive, u32 timeoutMs);

// The file-layer object behind a handle: exactly one of the two is set.
struct FileExeRef {
    ExeArchiveFile* archive;
    ExeDiskFile* disk;
};
FileExeRef FileGetExeFile(HFile file);
