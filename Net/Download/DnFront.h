// The download front end: opens the data archive, starts and stops the file client, takes file
// requests by name id (batched while the UI asks for it), tracks the requests whose completion
// matters, runs completion callbacks, turns the file client's counters into progress figures, and
// expands downloaded files into what the archive keeps.
//
// The front end's own state (batch, tracking lists, callbacks) belongs to the interactive thread of
// the start task; only the hold flag may be written from anywhere.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Types.h"
#include "Net/FileClient/FcApi.h"

class ExeArchiveFile;

// ---- Request flags of DnRequestFiles -------------------------------------------------------------
enum : u32 {
    DN_REQ_TRACK_A = 0x1,          // keep a tracking record in list A
    DN_REQ_CLEAR_SUPPRESS = 0x2,   // afterwards clear tracking bit 0
    DN_REQ_NO_DEPS = 0x4,          // only the listed files
    DN_REQ_BACKGROUND = 0x8,       // priority 0; needs a tracking flag; refused while bit 1 is set
    DN_REQ_URGENT = 0x10,          // priority 2
    DN_REQ_ALL_FILES = 0x20,       // every file of the dependency table
    DN_REQ_TRACK_B = 0x10000,      // keep a tracking record in list B
};
// The result of a tracked request made while the hold flag is set.
inline constexpr u32 DN_REQUEST_REFUSED = 0xFFFFFFFF;
// A tracking record without a request.
inline constexpr u32 DN_NO_REQUEST = 0xFFFFFFFF;

// Tracking lists.
enum : u32 {
    DN_LIST_A = 0,
    DN_LIST_B = 1,
};

// Tracking bits (DnTrackBegin).
enum : u32 {
    DN_TRACK_SUPPRESS = 0x1,          // the estimate stays and no file count is shown
    DN_TRACK_BLOCK_BACKGROUND = 0x2,  // background requests are the caller's misuse
};

// Stage codes of DnGetProgress.
enum : u32 {
    DN_STAGE_IDLE = 0,
    DN_STAGE_DOWNLOADING = 2,
    DN_STAGE_DECOMPRESSING = 3,
    DN_STAGE_LOADING = 4,
    DN_STAGE_NO_SERVER = 5,
};

inline constexpr u32 DN_ESTIMATE_FULL = 4096;
inline constexpr u32 DN_BYTES_PER_FILE_GUESS = 15360;
inline constexpr u32 DN_RATE_SAMPLES = 8;
inline constexpr u32 DN_ARCHIVE_OPEN_ATTEMPTS = 10;
inline constexpr u32 DN_ARCHIVE_RETRY_MS = 500;
inline constexpr u32 DN_FLUSH_INTERVAL_MS = 5000;

// ---- Service ----------------------------------------------------------------------------------------
// Disabled, every request is refused and progress reports done.
void DnInit(bool enabled);
bool DnIsEnabled();
// Start-up, before any task exists (a failed check otherwise). Applies a pending self-update, makes
// the single-instance check (another copy: embedded text 11 in the download error window) and opens
// the data archive "<program folder>\<short name>.dat" (10 attempts 500 ms apart; on failure embedded
// text 10 with the path in the download error window) and makes it the default archive. When the
// update or the check ends start-up, the archive is counted as open without being opened.
// False: start-up ends.
bool DnCheckReady();
// On the interactive thread of the start task (failed checks otherwise). Disabled: true. Else starts
// the file client on the archive, flushes the batch, sets stage 0 and transfer mode 1 and runs the
// splash; returns its result (false ends the program).
bool DnStart(bool notInstalled, bool image, bool updateOrRepair, uptr updateContext, bool fqdn);
// After the event system has ended (no property set): closes the splash, stops the file client,
// closes the archive and frees both tracking lists.
void DnStop();

// ---- Archive -------------------------------------------------------------------------------------------
// Open count up; opens the archive file only when `really` and not yet open. False after the last
// failed attempt (the error window has been shown).
bool DnArchiveOpen(bool really);
// Whether the last real open of the archive failed (start-up then ends with a non-zero exit code).
bool DnArchiveOpenFailed();
// Open count down; the archive is closed at 0.
void DnArchiveClose();
// The open archive (the open count must be non-zero; null when counted but not really opened).
ExeArchiveFile* DnArchiveGet();
HArchive DnArchiveGetHandle();

// ---- Stage and hold ---------------------------------------------------------------------------------
// The UI's stage (0..4). While it is not 0 requests are batched. Setting it does not flush.
void DnSetStage(u32 stage);
u32 DnGetStage();
// The cinematic player's hold flag (any thread). While set, tracked requests are refused and
// finished tracking records are kept; nothing is re-issued when it clears.
void DnSetHold(bool hold);
bool DnIsHeld();

// ---- Requests -----------------------------------------------------------------------------------------
// Nothing (0) when the count is 0 or the front end is disabled. While the stage is not 0 the ids join
// the open batch (flushed first when its flags differ) and 0 is returned. At stage 0 the request is
// made at once: the request id, or DN_REQUEST_REFUSED; with DN_REQ_CLEAR_SUPPRESS the tracking bits
// after clearing bit 0.
u32 DnRequestFiles(u32 count, const u32* nameIds, u32 flags);
// Requests the open batch at once and empties it. Returns as DnRequestFiles at stage 0; 0 when the
// batch is empty.
u32 DnFlushBatch();
// Interactive thread only: flush, then one archive pump. 1 when a file was stored and another call
// may store more.
u32 DnPump();
// Flush, cancel every tracked request not yet complete, free both lists.
void DnCancelRequests();
// Cancel and free list B, then request manifest list 1 with flags 0 (set A), or list 1 tracked in B
// and list 2 tracked in B in the background (set B).
void DnRestartSetA();
void DnRestartSetB();
// Cancels the incomplete requests of a list and frees the records of the complete ones.
void DnReleaseTracked(u32 list);
// Number of records in a tracking list, and whether any request was made since the last completion.
u32 DnTrackedCount(u32 list);
bool DnRequestsMade();
// The open batch (ids and flags) for inspection.
u32 DnBatchCount();
u32 DnBatchFlags();

// ---- Completion callbacks ------------------------------------------------------------------------------
using DnCallback = void (*)();
// Flush; with no request made since the last completion the function runs at once and is not kept.
// Else it joins the idle array (idle: the file client completely idle) or the file array (every
// requested file done). Each array holds a function once.
void DnAddCallback(DnCallback function, bool idle);
void DnRemoveCallback(DnCallback function);
u32 DnCallbackCount(bool idle);

// ---- Progress -----------------------------------------------------------------------------------------
struct DnProgressFigures {
    u32 packed;          // changes whenever a shown figure changes
    u32 percent;         // 0..100
    u32 stage;           // DN_STAGE_*
    u32 bytes;           // bytes since the baseline
    u32 rate;            // bytes per second
    u32 filesRemaining;  // 0xFFFFFFFF while suppressed or preparing
    u32 estimate;        // 0..4,096
    u32 status;          // the file client's status
};
// Flush, pump, query the file client, compute the figures and run the completions. Any output may be
// null. Returns the estimate (0..4,096).
u32 DnGetProgress(u32* packed, u32* percent, u32* stage, u32* bytes, u32* rate, u32* filesRemaining);
void DnGetProgressFigures(DnProgressFigures* out);
// The same query; *bytes = bytes since the baseline (status 2 or 3, else 0). Returns the files done
// while files are outstanding, else runs the completions and returns 0.
u32 DnGetBytesReceived(u32* bytes);
// Tracking bit 0 = suppress, bit 1 = block background; write-through off, pump, new baseline, estimator
// and rate reset. DnTrackEnd turns write-through on and clears both bits.
void DnTrackBegin(bool suppress, bool blockBackground);
void DnTrackEnd();
u32 DnGetTrackBits();

// ---- Progress arithmetic (pure; the service uses these) --------------------------------------------------
struct DnEstimator {
    u32 value;         // 0..4,096
    u32 consumed;      // sum of the step sizes taken
    u32 credit;        // time credit in released entries
    u32 lastQueryMs;
    u32 lastReleased;
};
void DnEstimatorReset(DnEstimator* e, const FcProgress* baseline, u32 nowMs);
// Advances the estimate for the current record (suppressed: the value stays). Returns the value.
u32 DnEstimatorStep(DnEstimator* e, const FcProgress* current, const FcProgress* baseline, bool suppressed,
                    u32 nowMs);
// Bytes per file from the transferred count (15,360 with none; blended over the first 31 files).
u32 DnBytesPerFile(u32 bytes, u32 transferred);

struct DnRateMeter {
    u32 bytes[DN_RATE_SAMPLES];
    u32 time[DN_RATE_SAMPLES];
    u32 count;  // samples held (up to 8)
    u32 next;   // ring slot of the next sample
};
void DnRateReset(DnRateMeter* m);
// Adds a sample when the bytes exceed the newest sample's; returns the rate in bytes per second.
u32 DnRateUpdate(DnRateMeter* m, u32 bytes, u32 nowMs);
// (estimate x 819,200 with the low 25 bits cleared) + stage x 0x400000 + bytes + rate + files.
u32 DnPackProgress(u32 estimate, u32 stage, u32 bytes, u32 rate, u32 filesRemaining);

// ---- Expansion ---------------------------------------------------------------------------------------
// Expansion classes of downloaded content.
enum : u32 {
    DN_EXPAND_NONE = 0,
    DN_EXPAND_IMAGE = 1,       // "ATEX"
    DN_EXPAND_SERVER_MAP = 2,  // chunk type 1
    DN_EXPAND_MAP = 3,         // chunk type 3; archive task, may be deferred
    DN_EXPAND_MODEL_A = 4,     // chunk type 2
    DN_EXPAND_MODEL_B = 5,     // chunk type 5
    DN_EXPAND_MAP_TEXTURE = 6, // "ATTX"
    DN_EXPAND_PLAIN_CHUNKS = 7, // chunk type 8
};
// The class of the content (chunk types 4, 6, 7 and anything unknown are 0).
u32 DnExpandClass(u32 size, const void* bytes);
// Expands one downloaded file. Returns true while an asynchronous expansion is pending (call again
// with the same handle). Otherwise *failed tells a failed expansion and *out holds the expanded
// bytes (empty: store the data as received).
bool DnExpandFile(u32 dataId, u32 size, const void* bytes, bool* failed, Array<u8>* out, uptr* handle);
// 3 (archive task, may be deferred) for the map class, else 0.
u32 DnNeedsArchiveTask(u32 size, const void* bytes);
// The file client's hooks that route through the two above (DnStart installs them).
const FcFileHooks* DnGetFileHooks();

// ---- Tests ---------------------------------------------------------------------------------------------
// Returns to the state before DnInit (closes an open archive, frees lists, batch and callbacks).
void DnResetForTest();
// The archive path (null: beside the program), the sleep between open attempts, and the clock.
void DnSetArchivePathForTest(const char16_t* path);
void DnSetSleepForTest(void (*sleep)(u32 ms));
void DnSetClockForTest(u32 (*now)());
// Replaces the splash run by DnStart (null: the real splash).
using DnSplashProc = bool (*)(bool notInstalled, bool image, bool updateOrRepair, uptr updateContext);
void DnSetSplashForTest(DnSplashProc proc);
// Replaces the self-update step of DnCheckReady (null: OsPatchStartup).
void DnSetPatchStartupForTest(u32 (*patchStartup)());
// The file-client calls the front end makes (null: the real file client).
struct DnFileClientOps {
    void (*start)(ExeArchiveFile* archive, u32 startFlags);
    void (*stop)();
    u32 (*request)(const u32* nameIds, u32 count, u32 flags);
    void (*cancel)(u32 requestId);
    u32 (*requestStatus)(u32 requestId);
    u32 (*progress)(FcProgress* progress);
    void (*setMode)(u32 value);
    u32 (*archivePump)();
};
void DnSetFileClientForTest(const DnFileClientOps* ops);
// The expansions by class (null: the image, model and map modules). Each returns non-zero on
// success; the image and model ones leave *handle non-zero while they still run.
struct DnExpanders {
    u32 (*image)(u32 size, const void* bytes, Array<u8>* out, uptr* handle);
    u32 (*map)(u32 dataId, u32 size, const void* bytes);
    u32 (*mapTexture)(u32 size, const void* bytes, Array<u8>* out);
    // *written: the model's streams were written (so it is kept even when a conversion failed).
    u32 (*model)(u32 dataId, u32 size, const void* bytes, uptr* handle, bool* written);
    // Free an image or model expansion left half way and clear *handle (null: nothing to free).
    void (*imageAbandon)(uptr* handle);
    void (*modelAbandon)(uptr* handle);
};
void DnSetExpandersForTest(const DnExpanders* expanders);
