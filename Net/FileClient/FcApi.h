// The file client: fetches archive files by name id from the file servers into the data archive.
// Callers open request batches; the client expands them through the dependency table, shares one
// per-file entry among the batches that want the same file and tells each batch's task when its
// files are all in the archive.
#pragma once
#include "Base/rtl/Types.h"

class ExeArchiveFile;
template <class T>
class Array;

// Well-known name ids.
inline constexpr u32 FC_NAME_DEP_TABLE = 4097;
inline constexpr u32 FC_NAME_DEP_TABLE_OLD = 4096;
inline constexpr u32 FC_NAME_MANIFEST = 4102;

// FcRequestFiles flags (bits 0-1: priority 0..2, 2 first).
enum : u32 {
    FC_REQUEST_PRIORITY_MASK = 3,
    FC_REQUEST_NOTIFY = 0x10,     // also post an application event (type 0, key 0, u32 request id)
    FC_REQUEST_NO_DEPS = 0x20,    // only the listed files
    FC_REQUEST_ALL_FILES = 0x40,  // every file of the dependency table
};

// Statuses of FcGetRequestStatus, FcGetStatus, FcGetProgress and FcSrvGetStatus.
enum : u32 {
    FC_STATUS_RESOLVING = 0,
    FC_STATUS_CONNECTING = 1,
    FC_STATUS_CONNECTED = 2,
    FC_STATUS_DONE = 3,
    FC_STATUS_NO_SERVER = 4,
};

// How long the current file server may stay silent while requests are outstanding before it is
// closed: the longest the client waits on a server that owes it an answer. Waiters that show a
// page (the download splash) give up on a server that has not answered within it.
inline constexpr u32 FC_SILENT_BUSY_MS = 30000;

// FcStart flags.
inline constexpr u32 FC_START_QUALIFIED_NAMES = 1;  // host names end in a final dot

// FcSetMode bits (bits 0-1: store threshold).
enum : u32 {
    FC_MODE_THRESHOLD_MASK = 3,
    FC_MODE_DEFER = 0x40000000,     // the store passes may defer files of kind bit 1
    FC_MODE_DOWNLOAD = 0x80000000,  // the server side's download mode (mode 1)
};

// Eight words, in this order.
struct FcProgress {
    u32 fileBytes;            // bytes received of the file in progress
    u32 fileSize;             // its transfer size
    u32 filesDone;
    u32 filesDoneNoTransfer;
    u32 entriesReleased;
    u32 filesRequested;       // entries created
    u32 totalBytes;           // data bytes received in all
    u32 preparing;            // 1 while a batch has name ids to expand or no manifest id is known
};

// Records the calling task as the archive task (its shut-down event runs the final store passes),
// keeps the archive and starts the server side.
void FcStart(ExeArchiveFile* archive, u32 startFlags);
void FcStop();

// Returns the request id (unique per thread; after 0xFFFFFFFF comes 1). The ids are copied.
u32 FcRequestFiles(const u32* nameIds, u32 count, u32 flags);
// The manifest id must be known (FcGetStatus returned 3).
u32 FcRequestManifest();
// Cancels one of the calling thread's batches.
void FcCancelRequest(u32 requestId);
// 3 when the batch no longer exists (id 0: when no batch exists at all), else FcSrvGetStatus.
u32 FcGetRequestStatus(u32 requestId);
// Writes the manifest id (0 while unknown); 3 when it is known, else FcSrvGetStatus.
u32 FcGetStatus(u32* manifestId);
// 3 when the manifest id is known and no batch and no entry exist, else FcSrvGetStatus.
u32 FcGetProgress(FcProgress* progress);
void FcSetMode(u32 value);
// On the archive task: one store pass over the archive-task queue, then a pump. 1 when a file was
// finished (worth calling again), else 0.
u32 FcArchivePump();

// The current file-server port (6112 until a server on another port is selected).
u32 FcSrvGetPort();

// Hooks of the download front end (the file kinds and their expansion). Without hooks every file
// has kind 0 and is stored as received.
enum : u32 {
    FC_KIND_ARCHIVE_TASK = 1,  // must be stored on the archive task
    FC_KIND_DEFERRABLE = 2,    // may be deferred
};
struct FcFileHooks {
    // Kind bits of a decoded file.
    u32 (*kind)(u32 nameId, const void* data, u32 size);
    // Expands a decoded file. Returns 0 failed, 1 done (*out: the expanded bytes from MEM_ALLOC, or
    // null to store the data as it is), 2 still running (call again). `handle` is the caller's word,
    // 0 at the first call; `mayDefer` allows an asynchronous expansion. The expansions work on the
    // data id; the name id tells files that are never expanded.
    u32 (*expand)(u32 nameId, u32 dataId, const void* data, u32 size, bool mayDefer, uptr* handle, void** out,
                  u32* outSize);
    // Frees an expansion left half way (the file is stopped, cancelled or fetched again) and clears
    // its handle. Called only with a non-zero handle, with the data the expansion was given.
    void (*abandon)(u32 nameId, u32 dataId, const void* data, u32 size, uptr* handle);
    // Appends the name ids of the files that the expansion of a decoded file reads (a map: its prop
    // models and terrain textures). Asked once per file, for files of the archive-task kind: such
    // a file is committed only when none of them is still on its way.
    void (*needs)(u32 nameId, const void* data, u32 size, Array<u32>* nameIds);
};
// Null restores the defaults. Set before FcStart.
void FcSetFileHooks(const FcFileHooks* hooks);
