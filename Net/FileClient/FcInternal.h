// Declarations shared by the file client's request layer, server side and archive side.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Net/FileClient/FcApi.h"

struct PropSet;
struct EvtTask;

// ---- Request layer -----------------------------------------------------------------------------

inline constexpr u32 FC_MAX_OUTSTANDING = 32;
inline constexpr u32 FC_PACKET_ENTRIES = 16;

// One entry of a type-3 request packet.
struct FcRequestEntry {
    u32 dataId;
    u32 base;  // data id of the delta base offered, 0 for none
};

// Called by the server side, always without its lock held.
// Server gained (hello values of the selected server) or lost (0, 0).
void FcOnServerChange(u32 manifestId, u32 depTableId);
// The buffer (MEM_ALLOC, transferSize bytes) passes to the request layer in every case; false when
// the file was not asked for (the connection should end).
bool FcOnFileReceived(u32 dataId, u32 crc, u32 uncompressedSize, u32 transferSize, void* buffer);
void FcOnCancelAnswer(u32 dataId);

// Called by the archive side, without its lock held.
void FcPump(bool complete);
void FcRefetchFile(u32 dataId, u32 nameId);
// True while a batch wants the file of this name id and the archive does not hold it yet. Its
// pending file is raised to the priority given, as a dependency is raised with the file needing it.
bool FcIsOnItsWay(u32 nameId, u32 priority);
// "File %#x:%#x corrupt (%u)": deletes the table from the archive and stops the program.
void FcReportCorrupt(u32 dataId, u32 nameId, u32 error);

// The file client's property set (timers run on it) and archive, null when not started.
PropSet* FcGetPropSet();
ExeArchiveFile* FcGetArchive();

// The server side as the request layer sees it; tests replace it (null restores FcSrv*).
struct FcServerOps {
    void (*start)(u32 flags);
    void (*stop)();
    u32 (*getStatus)();
    void (*sendRequest)(u32 count, const FcRequestEntry* entries);
    void (*setBusy)(u32 busy);
    void (*dropCurrent)();
    void (*sendCancel)();
    void (*setMode)(u32 mode);
    void (*getProgress)(u32* fileBytes, u32* fileSize, u32* totalBytes);
};
void FcSetServerOpsForTest(const FcServerOps* ops);
// Request-layer counters and state for tests.
struct FcDebugState {
    u32 flags;
    u32 outstanding;        // counted outstanding entries (the cancel marker not counted)
    u32 outstandingListed;  // entries in the outstanding list, the marker included
    u32 batches;
    u32 entries;
};
void FcGetDebugState(FcDebugState* out);

// ---- Dependency lookup -------------------------------------------------------------------------

struct FcPair {
    u32 dataId;
    u32 nameId;
};

enum : u32 {
    FC_DEP_OK = 0,
    FC_DEP_ERR_TRUNCATED = 1,  // a record runs past the end, or under 4 bytes
    FC_DEP_ERR_HEADER = 2,     // word 0 is not 0
    FC_DEP_ERR_DATA_ID = 3,    // a data id of 0
    FC_DEP_ERR_NAME_ID = 4,    // a name id of 0
    FC_DEP_ERR_UNTERMINATED = 5,
};

struct FcDepContext;
u32 FcDepLoadTable(const void* bytes, u32 size);
void FcDepClear();
bool FcDepIsLoaded();
void FcDepAllFiles(Array<FcPair>* pairs);
// Replaces pairs whose second words are name ids by the resolved (data id, name id) list: every
// file after its dependencies, each once. The context is made on first use; free it with
// FcDepContextFree.
void FcDepResolve(Array<FcPair>* pairs, FcDepContext** context, bool noDependencies);
void FcDepContextFree(FcDepContext* context);
// Parses a table into (data id, name id) pairs sorted by name id; 0 or a parse error.
u32 FcDepParsePairs(const void* bytes, u32 size, Array<FcPair>* pairs);

// ---- Archive side ------------------------------------------------------------------------------

inline constexpr u32 FC_BASE_BIT = 0x80000000;
inline constexpr u32 FC_STAGED_STREAM = 255;
inline constexpr u32 FC_STAGED_TRAILER = 12;
inline constexpr u32 FC_PRUNE_KEEP_LAST = 8191;  // ids 0..8191 are never pruned

void FcArchiveStart(ExeArchiveFile* archive);
void FcArchiveStop();
// Records the current task as the archive task and subscribes to its shut-down event.
void FcArchiveBindTask();
// 1 when present. *base: delta base offered; *received: held in memory or staged.
u32 FcArchiveCheck(FcDepContext** context, u32 priority, u32 dataId, u32 nameId, u32* base, u32* received);
// Takes over a received file (the bytes are MEM_ALLOC'd and always pass to the archive side).
void FcArchiveStoreFile(u32 dataId, u32 base, u32 crc, u32 uncompressedSize, u32 transferSize, void* bytes);
enum : u32 { FC_QUEUE_BACKGROUND = 0, FC_QUEUE_ARCHIVE_TASK = 1 };
// 3 a file finished, 2 a file has to wait, 0 nothing more now (bit 1: pump, bit 2: pass again).
u32 FcArchiveProcess(u32 queue, bool final);
void FcArchiveSetThreshold(u32 threshold, bool defer);
void FcArchiveResetPriorities();
// Parses the dependency table (name id 4097), prunes the archive and makes the lookup ready; 0 or
// a parse error.
u32 FcParseDepFile(u32 nameId, u32 size, const void* bytes);
// A staged record holds the file as received (padded to 4 bytes), then its CRC, unpacked size and
// transfer size (0: already decoded). `length` is the received length.
struct FcStagedInfo {
    u32 crc;
    u32 uncompressedSize;
    u32 transferSize;
    u32 length;
};
void FcArchiveMakeStaged(const void* data, u32 dataSize, u32 crc, u32 uncompressedSize, u32 transferSize,
                         Array<u8>* out);
// False for a damaged record (too short, no length, more than it holds, an absurd size).
bool FcArchiveReadStaged(const void* record, u32 size, FcStagedInfo* out);
enum : u32 { FC_DECODE_OK = 0, FC_DECODE_SIZE = 1, FC_DECODE_CORRUPT = 2, FC_DECODE_CHECKSUM = 3 };
// Decodes a received file against its delta base (none: base null) into a new MEM_ALLOC block of the
// unpacked size and checks its CRC (of the content, then the data id); *out is null on failure.
u32 FcArchiveDecodeFile(u32 dataId, u32 crc, u32 uncompressedSize, u32 transferSize, const void* data, u32 dataSize,
                        const void* base, u32 baseSize, void** out);
// Store-pass re-entry guard (true when taken).
bool FcArchiveEnterPass();
void FcArchiveLeavePass();
// Pending files (tests).
u32 FcArchivePendingCount();

// ==== Server side (owned by the server-side files; additive only) ==============================
void FcSrvStart(u32 flags);
void FcSrvStop();
u32 FcSrvGetStatus();
void FcSrvSendRequest(u32 count, const FcRequestEntry* entries);
void FcSrvSetBusy(u32 busy);
void FcSrvDropCurrent();
void FcSrvSendCancel();
void FcSrvSetMode(u32 mode);
void FcSrvGetProgress(u32* fileBytes, u32* fileSize, u32* totalBytes);

// Test seams of the server side (each null / 0 restores the default).
// The port table {6112, 80}: `first` is also the port used when the profile names none.
void FcSrvSetPortsForTest(u32 first, u32 second);
// The millisecond clock of every rule in time (default the real clock, TimeGetSystemMs).
void FcSrvSetClockForTest(u32 (*now)());
// ==== End of server side ========================================================================
