// The download front end: archive, file client, requests, tracking, callbacks and progress.
#include "Net/Download/DnFront.h"

#include <atomic>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBloat.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Model/MdlBloat.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnSplash.h"
#include "Os/AppIdentity.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsSingleInstance.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/PlatTell.h"
#include "Os/Platform/Proc/PlatExec.h"
#include "Text/ConstManifest.h"
#include "Text/ConstTxtEmb.h"

namespace {

constexpr u32 TEXT_REPAIRING = 7;
constexpr u32 TEXT_NO_ARCHIVE = 10;
constexpr u32 TEXT_ANOTHER_INSTANCE = 11;
constexpr u32 TEXT_PRODUCT = 52;
constexpr u32 PATH_CHARS = 260;
constexpr u32 IDS_GROWTH = 64;

// One request as the tracking lists remember it. The lists own these records: FreeList and
// DnReleaseTracked delete them. Freeing a record does not cancel its request.
struct TrackedRequest {
    Array<u32> nameIds{IDS_GROWTH};
    u32 flags = 0;
    u32 requestId = DN_NO_REQUEST;
};

// The state shared by all the functions here. Its fields carry no lock; the hold flag, which other
// threads may write, is kept outside as an atomic.
struct FrontState {
    bool enabled = false;
    bool started = false;  // the file client runs
    bool openFailed = false;  // the last real open of the archive failed
    // Name ids gathered while the stage is not 0. They all share batchFlags, because DnFlushBatch
    // sends them as a single request.
    Array<u32> batch{IDS_GROWTH};
    u32 batchFlags = 0;
    u32 stage = 0;
    // Set when a request reaches the file client and cleared by RunCompletions. While it is false,
    // DnAddCallback runs its function at once instead of storing it.
    bool requestsMade = false;
    Array<TrackedRequest*> lists[2];
    Array<DnCallback> fileCallbacks;
    Array<DnCallback> idleCallbacks;
    u32 trackBits = 0;
    bool tracking = false;
    u32 flushClockMs = 0;
    // The file client's counters when tracking began. Bytes and files are reported as differences
    // from it, so earlier downloads do not count.
    FcProgress baseline{};
    DnEstimator estimator{};
    DnRateMeter rate{};
    // Archive.
    HArchive archive = nullptr;
    // Counts DnArchiveOpen(false) too, so it can be above 0 while the archive is null.
    u32 openCount = 0;
    // Records that this module set the process's default archive, so that the last close clears
    // only what was set here.
    bool defaultSet = false;
};

FrontState& S() {
    static FrontState s;
    return s;
}

// Written by the cinematic player from any thread.
std::atomic<u32> g_hold{0};

// ---- Replaceable collaborators ----
const DnFileClientOps kRealFc = {FcStart, FcStop, FcRequestFiles, FcCancelRequest,
                                 FcGetRequestStatus, FcGetProgress, FcSetMode, FcArchivePump};
// DnStart compares this pointer with &kRealFc to decide whether the file hooks are installed.
const DnFileClientOps* g_fc = &kRealFc;

u32 ImageExpand(u32 size, const void* bytes, Array<u8>* out, uptr* handle);
u32 MapExpand(u32 dataId, u32 size, const void* bytes);
u32 MapTextureExpand(u32 size, const void* bytes, Array<u8>* out);
const DnExpanders kRealExpanders = {ImageExpand, MapExpand, MapTextureExpand, MdlBloat, ImgAtexBloatAbandon,
                                   MdlBloatAbandon};
DnExpanders g_expanders = kRealExpanders;

const char16_t* g_archivePathOverride = nullptr;
char16_t g_archivePathBuffer[PATH_CHARS];
void (*g_sleep)(u32) = ExeIoSleep;
u32 (*g_clock)() = TimeGetMs;
// Null means DnSplashRun. DnStop looks at it too, and closes the real splash only when no
// replacement is set.
DnSplashProc g_splash = nullptr;
u32 (*g_patchStartup)() = OsPatchStartup;

u32 Now() {
    return g_clock();
}

// ---- Callback arrays: sorted by address, each function once ----
u32 CallbackFind(const Array<DnCallback>& a, DnCallback f, bool* found) {
    // Addresses are compared as integers because the language gives no dependable order for
    // unrelated function pointers.
    const uptr key = reinterpret_cast<uptr>(f);
    // Binary search over the half-open range lo to hi. It ends at the first element not below the
    // key, which is also where a missing function has to be inserted to keep the order.
    u32 lo = 0, hi = a.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (reinterpret_cast<uptr>(a[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < a.Count() && a[lo] == f;
    return lo;
}

// Adding a function that is already there changes nothing, so it runs once per completion however
// often it was added.
void CallbackInsert(Array<DnCallback>* a, DnCallback f) {
    bool found = false;
    const u32 at = CallbackFind(*a, f, &found);
    if (!found)
        a->Insert(at, f);
}

void CallbackRemove(Array<DnCallback>* a, DnCallback f) {
    bool found = false;
    const u32 at = CallbackFind(*a, f, &found);
    if (found)
        a->RemoveAt(at);
}

// Takes the whole array first: a callback may add callbacks or requests of its own.
void CallbackRunAll(Array<DnCallback>* a) {
    Array<DnCallback> run(std::move(*a));
    *a = Array<DnCallback>();
    // Counts down with an unsigned index: the test happens before the decrement, so the loop ends
    // cleanly at 0 and an empty array runs nothing. Callbacks therefore run from the highest
    // address to the lowest, not in the order they were added.
    for (u32 i = run.Count(); i-- > 0;)
        run[i]();
}

// ---- Tracking lists ----
void FreeList(u32 list) {
    Array<TrackedRequest*>& l = S().lists[list];
    for (TrackedRequest* r : l)
        delete r;
    l.Clear();
}

// Cancels what the file client has not finished, then forgets the whole list. A status below
// FC_STATUS_DONE counts as unfinished; finished requests are just dropped.
void CancelAndFreeList(u32 list) {
    for (TrackedRequest* r : S().lists[list]) {
        if (r->requestId != DN_NO_REQUEST && g_fc->requestStatus(r->requestId) < FC_STATUS_DONE)
            g_fc->cancel(r->requestId);
    }
    FreeList(list);
}

// ---- Requests ----
u32 RequestNow(const u32* ids, u32 count, u32 flags) {
    // Translates the front end's flags into the file client's, sends the request and records it
    // when it is tracked. DnRequestFiles comes here directly at stage 0, and DnFlushBatch for
    // gathered ids.
    FrontState& s = S();
    const bool tracked = (flags & (DN_REQ_TRACK_A | DN_REQ_TRACK_B)) != 0;
    if (flags & DN_REQ_BACKGROUND) {
        ASSERT_MSG(tracked, "background request without tracking");
        ASSERT_MSG(!(s.trackBits & DN_TRACK_BLOCK_BACKGROUND), "background request while blocked");
    }
    // While the hold is on, a tracked request is not sent but is still recorded with this value.
    // Untracked requests go out regardless of the hold.
    u32 requestId = DN_REQUEST_REFUSED;
    if (!(tracked && g_hold.load(std::memory_order_acquire))) {
        // The low value is 0 for background, 1 for normal and 2 for urgent requests; background
        // wins when both flags are given. The other options are added as bits.
        u32 fcFlags = 1;
        if (flags & DN_REQ_BACKGROUND)
            fcFlags = 0;
        else if (flags & DN_REQ_URGENT)
            fcFlags = 2;
        if (flags & DN_REQ_NO_DEPS)
            fcFlags |= FC_REQUEST_NO_DEPS;
        if (flags & DN_REQ_ALL_FILES)
            fcFlags |= FC_REQUEST_ALL_FILES;
        requestId = g_fc->request(ids, count, fcFlags);
        s.requestsMade = true;
    }
    if (tracked) {
        auto* r = new TrackedRequest;
        // The ids are copied, so the caller's array need not outlive the call.
        r->nameIds.Append(ids, count);
        r->flags = flags;
        r->requestId = requestId;
        s.lists[(flags & DN_REQ_TRACK_B) ? DN_LIST_B : DN_LIST_A].Push(r);
    }
    // With this flag the caller gets the remaining track bits back instead of a request id, so the
    // result must not be used to ask for a status. Progress counts again from here on, since the
    // estimator no longer sees suppression.
    if (flags & DN_REQ_CLEAR_SUPPRESS) {
        s.trackBits &= ~DN_TRACK_SUPPRESS;
        return s.trackBits;
    }
    return requestId;
}

// ---- Progress ----
struct Query {
    u32 status;
    FcProgress p;
};

void ApplyFlushClock() {
    FrontState& s = S();
    if (!s.tracking || !s.archive)
        return;
    const u32 now = Now();
    // The signed difference survives the wrap of the millisecond clock: from 0xFFFFFFF0 to 0x10 it
    // is 32.
    if (i32(now - s.flushClockMs) >= i32(DN_FLUSH_INTERVAL_MS)) {
        s.flushClockMs = now;
        FileSetFlushMode(s.archive, false);
    }
}

Query QueryProgress() {
    // Gathered ids go out first. Otherwise the counters read below would miss them, and
    // RunCompletions could take the downloads for finished.
    DnFlushBatch();
    g_fc->archivePump();
    Query q{};
    q.status = g_fc->progress(&q.p);
    ASSERT_MSG(q.status <= FC_STATUS_NO_SERVER, "file client status");
    ApplyFlushClock();
    return q;
}

void RunCompletions(const Query& q) {
    FrontState& s = S();
    // Equal counts mean that all transfers are finished, which is also true when both are 0. File
    // callbacks need no more than this; idle callbacks also wait for FC_STATUS_DONE.
    if (q.p.filesDone == q.p.filesRequested) {
        // Cleared before the callbacks run, so a callback that adds another one without requesting
        // files has it run at once. A request made by a callback sets the flag again.
        s.requestsMade = false;
        CallbackRunAll(&s.fileCallbacks);
        if (q.status == FC_STATUS_DONE) {
            // During a hold the lists are kept, because they may contain requests that were
            // recorded but not sent.
            if (!g_hold.load(std::memory_order_acquire)) {
                FreeList(DN_LIST_A);
                FreeList(DN_LIST_B);
            }
            CallbackRunAll(&s.idleCallbacks);
        }
    }
}

// Subtraction that stops at 0, for counters that can fall below an earlier reading.
u32 Sub0(u32 a, u32 b) {
    return a > b ? a - b : 0;
}

// ---- Archive progress window ----
class RepairWindow : public DnDialog {};

RepairWindow* g_repair = nullptr;
// The progress bar is built with this variable's address, so it has to outlive the window; a local
// would not do.
u32 g_repairValue = 0;
bool g_repairTold = false;  // the repair text was given for the running scan

// Does nothing without a window, so DnArchiveOpen can call it after each attempt, whether or not a
// scan showed progress.
void RepairClose() {
    if (!g_repair)
        return;
    DnDialogDestroy(g_repair);
    delete g_repair;
    g_repair = nullptr;
}

// Passed to FileOpenArchive, which runs it during the open. The first unfinished report builds the
// window, later ones move the bar, and a finished or empty total closes it.
void ArchiveProgress(u32 done, u32 total) {
    if (done == total || total == 0) {
        g_repairTold = false;
        if (g_repair) {
            g_repairValue = DN_ESTIMATE_FULL;
            // The full bar is drawn once more before the window closes, since this report would
            // otherwise never be seen.
            g_repair->dirty = true;
            OsWindowPumpMessage(false);
        }
        RepairClose();
        return;
    }
    if (!g_repairTold) {
        // Once per scan, also when no window can show it.
        g_repairTold = true;
        LogPrintA(1, "%s", ConstTxtEmbGet(TEXT_REPAIRING));
        if (OsWindowIsHeadless())
            DnTellOnStderr(ConstTxtEmbGet(TEXT_REPAIRING));
    }
    if (!g_repair) {
        g_repair = new RepairWindow;
        if (!DnDialogInit(g_repair, ConstTxtEmbGet(TEXT_PRODUCT), 512, 360, false)) {
            // The next report tries to build the window again; g_repairTold stays set, so the text
            // is not logged a second time.
            delete g_repair;
            g_repair = nullptr;
            return;
        }
        const DnColor white{255, 255, 255, 255}, bar{64, 160, 64, 255}, back{40, 40, 40, 255};
        g_repairValue = 0;
        DnDialogAddControls(g_repair, {new DnPanel(0, DnRect{0, 0, 512, 360}, back),
                                       new DnText(0, DnRect{32, 150, 480, 180}, white, DN_TEXT_CENTER | DN_TEXT_BOLD,
                                                  ConstTxtEmbGet(TEXT_REPAIRING)),
                                       new DnFrame(0, DnRect{32, 190, 480, 210}, white),
                                       new DnProgressFill(0, DnRect{34, 192, 478, 208}, bar, &g_repairValue)});
    }
    // Multiplying in 64 bits keeps a large count from overflowing. The total cannot be 0 here
    // because the first test returned for it.
    const u32 value = u32(u64(done) * DN_ESTIMATE_FULL / total);
    // Reports that do not move the bar cause no redraw.
    if (value != g_repairValue) {
        g_repairValue = value;
        g_repair->dirty = true;
    }
    // The open blocks this thread, so messages are pumped from here to let the window paint.
    OsWindowPumpMessage(false);
}

void ArchivePath(char16_t* out) {
    if (g_archivePathOverride) {
        // The test path replaces the complete path, file name included.
        StrCopy(out, g_archivePathOverride, PATH_CHARS);
        return;
    }
    char16_t dir[PATH_CHARS];
    PathGetModuleDir(dir, PATH_CHARS);
    // The name is appended without a separator, so the module folder has to end with its own.
    StrCopy(out, dir, PATH_CHARS);
    StrCat(out, AppGetShortName(), PATH_CHARS);
    StrCat(out, u".dat", PATH_CHARS);
}

// A file that held no usable archive was written over: the person learns what was lost.
void TellReplaced(const char16_t* path, HArchive archive) {
    u64 bytes = 0;
    // Asks what the open found in the file. An archive that was found intact needs no message; the
    // other cases are told apart below.
    const u32 found = ExeFileGetFound(FileGetExeFile(archive).archive, &bytes);
    if (found == EXE_ARCHIVE_FOUND_ARCHIVE) return;
    char16_t shown[PATH_CHARS];
    PathConvToShown(shown, PATH_CHARS, path);
    const unsigned long long n = bytes;
    if (found == EXE_ARCHIVE_FOUND_EMPTY)
        PlatTell("%S is an empty file, not an archive: a new empty archive takes its place", shown);
    else if (found == EXE_ARCHIVE_FOUND_DAMAGED)
        PlatTell("%S holds a damaged archive of %llu bytes that cannot be repaired: a new empty archive takes "
                 "its place", shown, n);
    else
        PlatTell("%S holds %llu bytes that are not an archive: a new empty archive takes their place", shown, n);
}

// ---- Expansions of the other modules ----
u32 ImageExpand(u32 size, const void* bytes, Array<u8>* out, uptr* handle) {
    return GrImageBloatAtex(size, bytes, out, handle);
}
u32 MapExpand(u32 dataId, u32 size, const void* bytes) {
    return MapDownloadBloat(dataId, size, bytes, nullptr, nullptr, nullptr);
}
u32 MapTextureExpand(u32 size, const void* bytes, Array<u8>* out) {
    MapDownloadBloatTerrainTexture(size, bytes, out);
    return 1;  // counted as successful whatever it says
}

// ---- File-client hooks ----
bool IsDependencyTable(u32 nameId) {
    return nameId == FC_NAME_DEP_TABLE || nameId == FC_NAME_DEP_TABLE_OLD;
}

u32 HookKind(u32 nameId, const void* data, u32 size) {
    if (IsDependencyTable(nameId))
        return 0;
    // Judged from the file's content, not its name: only a map gets a kind other than 0.
    return DnNeedsArchiveTask(size, data);
}

// Answers 0 for a failed expansion, 1 for a finished one and 2 for one that goes on under *handle.
// With 1 and a null *out there is no expanded form to take the place of the received bytes.
u32 HookExpand(u32 nameId, u32 dataId, const void* data, u32 size, bool mayDefer, uptr* handle, void** out,
               u32* outSize) {
    *out = nullptr;
    *outSize = 0;
    // The dependency table is stored as it came, whatever its first bytes look like.
    if (IsDependencyTable(nameId))
        return 1;
    bool failed = false;
    Array<u8> expanded;
    if (DnExpandFile(dataId, size, data, &failed, &expanded, handle))
        return 2;
    if (failed)
        return 0;
    if (expanded.Count()) {
        // The array is freed on return, so the bytes are handed over in a block of their own,
        // which then belongs to the receiver.
        void* copy = MEM_ALLOC(expanded.Count(), 0);
        std::memcpy(copy, expanded.Data(), expanded.Count());
        *out = copy;
        *outSize = expanded.Count();
    }
    return 1;
}

void HookAbandon(u32, u32, const void* data, u32 size, uptr* handle) {
    // The class is worked out again from the same bytes to find the module that issued the handle.
    // Without data the size counts as 0, the class is none, and the handle is just cleared.
    const u32 kind = DnExpandClass(data ? size : 0, data);
    if (kind == DN_EXPAND_IMAGE && g_expanders.imageAbandon)
        g_expanders.imageAbandon(handle);
    if ((kind == DN_EXPAND_MODEL_A || kind == DN_EXPAND_MODEL_B) && g_expanders.modelAbandon)
        g_expanders.modelAbandon(handle);
    *handle = 0;
}

// A map's conversion reads the prop models and terrain textures its lists name.
void HookNeeds(u32 nameId, const void* data, u32 size, Array<u32>* nameIds) {
    if (!IsDependencyTable(nameId) && DnExpandClass(data ? size : 0, data) == DN_EXPAND_MAP)
        MapDownloadNeeds(size, data, nameIds);
}

const FcFileHooks kHooks = {HookKind, HookExpand, HookAbandon, HookNeeds};

}  // namespace

// ---- Service ----------------------------------------------------------------------------------------

void DnInit(bool enabled) {
    // With the front end disabled, DnStart succeeds without starting the file client, requests
    // return 0 and progress reads as complete unless it is suppressed.
    S().enabled = enabled;
}

bool DnIsEnabled() {
    return S().enabled;
}

bool DnCheckReady() {
    ASSERT_MSG(PropGetCurrent() == nullptr, "DnCheckReady inside a task");
    // The patch step and the instance test come before the real open, so a start that ends here
    // leaves the archive file alone. Both early exits still count an open, which keeps the later
    // close in DnStop balanced.
    if (g_patchStartup() == 0) {
        DnArchiveOpen(false);
        return false;
    }
    bool anotherInstance = false;
    if (OsCheckSingleInstance(ConstTxtEmbGet(TEXT_PRODUCT), &anotherInstance)) {
        // The instance test can end the start without another copy running; the message is shown
        // only when there is one.
        if (anotherInstance)
            DnErrorShow(ConstTxtEmbGet(TEXT_ANOTHER_INSTANCE));
        DnArchiveOpen(false);
        return false;
    }
    return DnArchiveOpen(true);
}

bool DnStart(bool notInstalled, bool image, bool updateOrRepair, uptr updateContext, bool fqdn) {
    ASSERT_MSG(PropGetCurrent() != nullptr, "DnStart without a property set");
    ASSERT_MSG(PropIsInteractive(), "DnStart off the interactive thread");
    FrontState& s = S();
    if (!s.enabled)
        return true;
    // A test's file client gets no hooks.
    if (g_fc == &kRealFc)
        FcSetFileHooks(&kHooks);
    // The archive must have been opened, or at least counted, before this: DnArchiveGet asserts on
    // the count. It may still return null.
    g_fc->start(DnArchiveGet(), fqdn ? FC_START_QUALIFIED_NAMES : 0);
    s.started = true;
    // Ids gathered before the client ran are sent now. Stage 0 then lets later requests go
    // straight out instead of being gathered.
    DnFlushBatch();
    s.stage = 0;
    g_fc->setMode(1);
    if (g_splash)
        return g_splash(notInstalled, image, updateOrRepair, updateContext);
    return DnSplashRun(notInstalled, image, updateOrRepair, updateContext);
}

// The order matters: the file client was given the archive in DnStart, so it stops before the
// archive is closed. The lists are freed last and without cancelling, as the client no longer
// runs.
void DnStop() {
    FrontState& s = S();
    if (!g_splash)
        DnCloseSplash();
    if (s.started) {
        g_fc->stop();
        s.started = false;
    }
    // Gives back one open. If others still hold the archive, it stays open until they close it
    // too.
    if (s.openCount)
        DnArchiveClose();
    FreeList(DN_LIST_A);
    FreeList(DN_LIST_B);
}

// ---- Archive -------------------------------------------------------------------------------------------

bool DnArchiveOpen(bool really) {
    FrontState& s = S();
    // Counted before anything can fail. Later opens share the first handle, and an open that is
    // not meant really only adds to the count.
    ++s.openCount;
    if (s.archive || !really)
        return true;
    char16_t path[PATH_CHARS];
    ArchivePath(path);
    // Asked before the open, because TellReplaced concerns only a file that was already there.
    const bool existed = PathFileExists(path);
    u32 error = 0;
    int sysError = 0;
    HArchive archive = nullptr;
    for (u32 attempt = 0; attempt < DN_ARCHIVE_OPEN_ATTEMPTS; ++attempt) {
        // The wait falls between attempts: the first one starts at once and the last failure is
        // not followed by a sleep.
        if (attempt)
            g_sleep(DN_ARCHIVE_RETRY_MS);
        // The old system error is cleared so that the value read after the open belongs to this
        // attempt. It is saved before RepairClose, whose window calls might change it.
        ExeIoClearLastSysError();
        archive = FileOpenArchive(path, FILE_WRITE, &error, ArchiveProgress);
        sysError = archive ? 0 : ExeIoLastSysError();
        // An open that fails in the middle of a scan may not send a final report, so the window is
        // closed here.
        RepairClose();
        if (archive)
            break;
        LogPrintA(2, "DnArchiveOpen: attempt %u failed (%u)", attempt + 1, error);
    }
    s.openFailed = !archive;
    if (!archive) {
        // A failed open takes its count back and must not be paired with DnArchiveClose.
        --s.openCount;
        char16_t shown[PATH_CHARS];
        char message[1024];
        // This call also fills the shown path, which the message to the terminal uses below.
        StrPrintfA(message, sizeof message, ConstTxtEmbGet(TEXT_NO_ARCHIVE), PathConvToShown(shown, PATH_CHARS, path));
        // The text names the file but not why: the system's reason goes beside it, as the data
        // folder's does.
        if (sysError)
            PlatTell("the archive file %S cannot be opened: %s", shown,
                     PlatErrorText(static_cast<u32>(sysError)));
        DnErrorShow(message);
        return false;
    }
    if (existed) TellReplaced(path, archive);
    // The file keeps the normal permissions of a user file: it is not opened to every user.
    s.archive = archive;
    // The default is set only when the open happens outside a task, where it applies to the
    // process; inside a property set the archive is opened without becoming the default.
    if (PropGetCurrent() == nullptr) {
        FileSetDefaultArchive(archive);
        s.defaultSet = true;
    }
    return true;
}

bool DnArchiveOpenFailed() {
    return S().openFailed;
}

void DnArchiveClose() {
    FrontState& s = S();
    ASSERT_MSG(s.openCount != 0, "archive not open");
    // Only the last close goes on, and even then there is nothing to release when the opens were
    // merely counted.
    if (--s.openCount != 0 || !s.archive)
        return;
    if (s.defaultSet) {
        // The default is the process's, set outside any task: a close from inside one (DnStop in a
        // task) steps out of its property set to clear it, or it would name a closed archive.
        CPropScope outside(nullptr);
        FileSetDefaultArchive(nullptr);
        s.defaultSet = false;
    }
    HandleClose(s.archive);
    s.archive = nullptr;
}

// Null is a valid answer when the opens were only counted. The object belongs to the archive
// handle and must not be used after the last DnArchiveClose.
ExeArchiveFile* DnArchiveGet() {
    FrontState& s = S();
    ASSERT_MSG(s.openCount != 0, "archive not open");
    return s.archive ? FileGetExeFile(s.archive).archive : nullptr;
}

HArchive DnArchiveGetHandle() {
    ASSERT_MSG(S().openCount != 0, "archive not open");
    return S().archive;
}

// ---- Stage and hold ---------------------------------------------------------------------------------

void DnSetStage(u32 stage) {
    // The stage runs from 0 to 4. Anything but 0 makes DnRequestFiles gather ids instead of
    // sending them.
    ASSERT(stage <= 4);
    S().stage = stage;
}

u32 DnGetStage() {
    return S().stage;
}

void DnSetHold(bool hold) {
    // The release store pairs with the acquire loads here, so a thread that sees the hold also
    // sees what was written before it.
    g_hold.store(hold ? 1 : 0, std::memory_order_release);
}

bool DnIsHeld() {
    return g_hold.load(std::memory_order_acquire) != 0;
}

// ---- Requests -----------------------------------------------------------------------------------------

u32 DnRequestFiles(u32 count, const u32* nameIds, u32 flags) {
    FrontState& s = S();
    // Tested before the pointer, so an empty request may pass null.
    if (count == 0 || !s.enabled)
        return 0;
    ASSERT_MSG(nameIds, "null name ids");
    if (s.stage != 0) {
        // A batch has one set of flags. If three ids wait and two more arrive with other flags,
        // the three are sent first and the two start a new batch.
        if (s.batch.Count() && s.batchFlags != flags)
            DnFlushBatch();
        s.batch.Append(nameIds, count);
        s.batchFlags = flags;
        // Gathered ids have no request id yet, so 0 is returned; the id that the flush obtains
        // does not reach this caller.
        return 0;
    }
    return RequestNow(nameIds, count, flags);
}

u32 DnFlushBatch() {
    FrontState& s = S();
    if (s.batch.Count() == 0)
        return 0;
    // The batch and its flags are taken out before the request is made, so RequestNow runs with an
    // empty batch and the same ids cannot be sent twice.
    Array<u32> ids(std::move(s.batch));
    s.batch = Array<u32>(IDS_GROWTH);
    const u32 flags = s.batchFlags;
    s.batchFlags = 0;
    return RequestNow(ids.Data(), ids.Count(), flags);
}

u32 DnPump() {
    ASSERT_MSG(PropIsInteractive(), "DnPump off the interactive thread");
    DnFlushBatch();
    return g_fc->archivePump();
}

void DnCancelRequests() {
    // The flush puts gathered tracked ids into the lists, where the next two calls find and cancel
    // them. Untracked requests are sent by it and go on.
    DnFlushBatch();
    CancelAndFreeList(DN_LIST_A);
    CancelAndFreeList(DN_LIST_B);
}

namespace {
void RequestManifestList(u32 list, u32 flags) {
    // Going through DnRequestFiles keeps the rules for disabled downloads, empty lists and
    // gathering.
    u32 count = 0;
    const u32* ids = ConstManifestGetList(list, &count);
    DnRequestFiles(count, ids, flags);
}
}  // namespace

void DnRestartSetA() {
    CancelAndFreeList(DN_LIST_B);
    RequestManifestList(1, 0);
}

void DnRestartSetB() {
    CancelAndFreeList(DN_LIST_B);
    RequestManifestList(1, DN_REQ_TRACK_B);
    // The background flag needs a tracking flag beside it, which RequestNow asserts. At a stage
    // above 0 the different flags also send the previous list before this one is gathered.
    RequestManifestList(2, DN_REQ_TRACK_B | DN_REQ_BACKGROUND);
}

void DnReleaseTracked(u32 list) {
    ASSERT(list <= DN_LIST_B);
    Array<TrackedRequest*>& l = S().lists[list];
    // Runs backwards because RemoveAt moves the later elements down; going forwards would skip the
    // one after each removal.
    for (u32 i = l.Count(); i-- > 0;) {
        TrackedRequest* r = l[i];
        if (r->requestId == DN_NO_REQUEST)
            continue;
        if (g_fc->requestStatus(r->requestId) < FC_STATUS_DONE) {
            // A cancelled request keeps its record for now. A later call removes it once its
            // status has reached FC_STATUS_DONE, so releasing a list can take several calls.
            g_fc->cancel(r->requestId);
        } else {
            delete r;
            l.RemoveAt(i);
        }
    }
}

u32 DnTrackedCount(u32 list) {
    ASSERT(list <= DN_LIST_B);
    return S().lists[list].Count();
}

bool DnRequestsMade() {
    return S().requestsMade;
}

u32 DnBatchCount() {
    return S().batch.Count();
}

u32 DnBatchFlags() {
    return S().batchFlags;
}

// ---- Completion callbacks ------------------------------------------------------------------------------

void DnAddCallback(DnCallback function, bool idle) {
    ASSERT_MSG(function, "null callback");
    // Gathered ids count as requests. Without the flush requestsMade could still be false and the
    // function would run before those files were fetched.
    DnFlushBatch();
    FrontState& s = S();
    if (!s.requestsMade) {
        function();
        return;
    }
    CallbackInsert(idle ? &s.idleCallbacks : &s.fileCallbacks, function);
}

void DnRemoveCallback(DnCallback function) {
    // The caller does not say which array the function is in; removing it from one that lacks it
    // does nothing.
    CallbackRemove(&S().fileCallbacks, function);
    CallbackRemove(&S().idleCallbacks, function);
}

u32 DnCallbackCount(bool idle) {
    return idle ? S().idleCallbacks.Count() : S().fileCallbacks.Count();
}

// ---- Progress -----------------------------------------------------------------------------------------

void DnGetProgressFigures(DnProgressFigures* out) {
    ASSERT(out);
    FrontState& s = S();
    *out = DnProgressFigures{};
    if (!s.enabled) {
        // With downloads disabled everything counts as present, except that suppression still
        // holds the bar at 0.
        out->estimate = (s.trackBits & DN_TRACK_SUPPRESS) ? 0 : DN_ESTIMATE_FULL;
        out->percent = out->estimate * 100 / DN_ESTIMATE_FULL;
        out->stage = DN_STAGE_LOADING;
        out->packed = out->percent;
        out->status = FC_STATUS_DONE;
        return;
    }
    const Query q = QueryProgress();
    const bool suppressed = (s.trackBits & DN_TRACK_SUPPRESS) != 0;
    out->status = q.status;
    out->estimate = DnEstimatorStep(&s.estimator, &q.p, &s.baseline, suppressed, Now());
    // This value means that the number is not known. It stays when there is no connection, when
    // progress is suppressed and while the client is still preparing its list.
    out->filesRemaining = 0xFFFFFFFF;
    if (q.status == FC_STATUS_CONNECTED || q.status == FC_STATUS_DONE) {
        out->bytes = Sub0(q.p.totalBytes, s.baseline.totalBytes);
        out->rate = DnRateUpdate(&s.rate, out->bytes, Now());
        // Transfers are checked before releases. With 10 files requested, 10 done and 7 released
        // the stage is decompressing and 3 files remain.
        if (q.p.filesDone != q.p.filesRequested)
            out->stage = DN_STAGE_DOWNLOADING;
        else if (q.p.entriesReleased != q.p.filesRequested)
            out->stage = DN_STAGE_DECOMPRESSING;
        else if (out->estimate == DN_ESTIMATE_FULL)
            out->stage = DN_STAGE_LOADING;
        else
            out->stage = DN_STAGE_IDLE;
        if (!suppressed && !q.p.preparing)
            out->filesRemaining = Sub0(q.p.filesRequested, q.p.entriesReleased);
    } else if (q.status == FC_STATUS_NO_SERVER) {
        out->stage = DN_STAGE_NO_SERVER;
    }
    out->percent = out->estimate * 100 / DN_ESTIMATE_FULL;
    out->packed = DnPackProgress(out->estimate, out->stage, out->bytes, out->rate, out->filesRemaining);
    // Comes last because callbacks may make requests or begin new tracking; the figures above are
    // already taken and stay consistent.
    RunCompletions(q);
}

// Each output may be null. Like DnGetProgressFigures, which does the work, a call also sends
// gathered ids and can run completion callbacks.
u32 DnGetProgress(u32* packed, u32* percent, u32* stage, u32* bytes, u32* rate, u32* filesRemaining) {
    DnProgressFigures f;
    DnGetProgressFigures(&f);
    if (packed)
        *packed = f.packed;
    if (percent)
        *percent = f.percent;
    if (stage)
        *stage = f.stage;
    if (bytes)
        *bytes = f.bytes;
    if (rate)
        *rate = f.rate;
    if (filesRemaining)
        *filesRemaining = f.filesRemaining;
    return f.estimate;
}

u32 DnGetBytesReceived(u32* bytes) {
    ASSERT(bytes);
    FrontState& s = S();
    *bytes = 0;
    if (!s.enabled)
        return 0;
    const Query q = QueryProgress();
    if (q.status == FC_STATUS_CONNECTED || q.status == FC_STATUS_DONE)
        *bytes = Sub0(q.p.totalBytes, s.baseline.totalBytes);
    // The count of finished files is returned only while transfers are open. Once they are
    // finished the callbacks run and the result is 0.
    if (q.p.filesDone != q.p.filesRequested)
        return q.p.filesDone;
    RunCompletions(q);
    return 0;
}

void DnTrackBegin(bool suppress, bool blockBackground) {
    FrontState& s = S();
    s.trackBits = (suppress ? u32(DN_TRACK_SUPPRESS) : 0u) | (blockBackground ? u32(DN_TRACK_BLOCK_BACKGROUND) : 0u);
    s.tracking = true;
    if (s.archive)
        FileSetFlushMode(s.archive, false);
    // Cleared first so that the baseline is zero when downloads are disabled and nothing fills it
    // in.
    s.baseline = FcProgress{};
    if (s.enabled) {
        // The pump comes before the reading, as in QueryProgress, and the estimator is reset only
        // after the baseline has been taken.
        g_fc->archivePump();
        g_fc->progress(&s.baseline);
    }
    const u32 now = Now();
    DnEstimatorReset(&s.estimator, &s.baseline, now);
    DnRateReset(&s.rate);
    // Starts the interval afresh, so ApplyFlushClock does not act before a full interval has
    // passed.
    s.flushClockMs = now;
}

void DnTrackEnd() {
    FrontState& s = S();
    // Takes back the flush mode that DnTrackBegin and ApplyFlushClock set. Clearing the bits also
    // ends suppression and the block on background requests.
    if (s.archive)
        FileSetFlushMode(s.archive, true);
    s.trackBits = 0;
    s.tracking = false;
}

u32 DnGetTrackBits() {
    return S().trackBits;
}

// ---- Progress arithmetic ----------------------------------------------------------------------------------

void DnEstimatorReset(DnEstimator* e, const FcProgress* baseline, u32 nowMs) {
    e->value = 0;
    e->consumed = 0;
    e->credit = 0;
    e->lastQueryMs = nowMs;
    e->lastReleased = baseline->entriesReleased;
}

// Averages the received files, leaning on the guess until 32 have arrived. With 8 files averaging
// 1000 bytes the result is (8 * 1000 + 24 * guess) / 32, so a few unusual files cannot swing the
// estimate.
u32 DnBytesPerFile(u32 bytes, u32 transferred) {
    if (transferred == 0)
        return DN_BYTES_PER_FILE_GUESS;
    const u64 perFile = bytes / transferred;
    if (transferred >= 32)
        return u32(perFile);
    return u32((perFile * transferred + u64(DN_BYTES_PER_FILE_GUESS) * (32 - transferred)) / 32);
}

u32 DnEstimatorStep(DnEstimator* e, const FcProgress* p, const FcProgress* b, bool suppressed, u32 nowMs) {
    // A full estimate stays full until DnEstimatorReset. During suppression or preparation the
    // counters say nothing useful, so the old value stands.
    if (e->value == DN_ESTIMATE_FULL || suppressed || p->preparing)
        return e->value;
    // This test alone brings the estimate to full; the loop at the end stops one short. It also
    // covers the case where nothing was requested.
    if (p->filesRequested == p->entriesReleased) {
        e->value = DN_ESTIMATE_FULL;
        return e->value;
    }
    // The file client's counters start again from 0 once all is done, so differences to the
    // baseline are taken as 0 rather than wrapped.
    const u32 bytes = Sub0(p->totalBytes, b->totalBytes);
    // Files that needed no transfer brought no bytes and would pull the average down, so they are
    // left out.
    const u32 transferred = Sub0(Sub0(p->filesDone, p->filesDoneNoTransfer), Sub0(b->filesDone, b->filesDoneNoTransfer));
    const bool inProgress = p->fileSize != 0;
    // The part already received of the current file is taken off, because that file is not among
    // those counted as transferred.
    const u32 perFile = DnBytesPerFile(Sub0(bytes, inProgress ? p->fileBytes : 0), transferred);

    const u32 inFlight = (p->filesRequested > p->filesDone && inProgress) ? 1 : 0;
    // This must hold, or the unsigned difference below would wrap to an enormous number of files.
    ASSERT_MSG(u64(p->filesDone) + inFlight <= p->filesRequested, "more files done than requested");
    const u64 filesLeft = p->filesRequested - p->filesDone - inFlight;
    u64 expected = filesLeft * perFile;
    if (filesLeft)
        expected += 131072;
    if (inFlight)
        expected += Sub0(p->fileSize, p->fileBytes);

    // Entries released faster than one per 10 ms earn credit.
    const u32 elapsed = (nowMs - e->lastQueryMs) / 10;
    // With 50 ms gone, 5 releases are normal; 20 releases then add 15 to the credit.
    const u32 releasedSince = Sub0(p->entriesReleased, e->lastReleased);
    if (releasedSince > elapsed)
        e->credit += releasedSince - elapsed;
    e->lastQueryMs = nowMs;
    e->lastReleased = p->entriesReleased;

    // Credit is taken from both sides, so a burst of quick releases does not make the bar jump.
    // With 100 requested, 20 released, a credit of 15 and a zero baseline, the target is 6 of 85,
    // about 7 percent, rather than about 21.
    const i64 done = i64(p->entriesReleased) - e->credit - b->entriesReleased;
    const i64 divisor = i64(p->filesRequested) - e->credit - b->entriesReleased;
    // Stays full when the credit covers all that was requested; a division by 0 is avoided and
    // only the bytes then limit the value.
    u32 target = DN_ESTIMATE_FULL;
    if (divisor > 0) {
        const i64 t = ((done + 1) * DN_ESTIMATE_FULL + divisor / 2) / divisor;
        target = t < 0 ? 0 : (t > DN_ESTIMATE_FULL ? DN_ESTIMATE_FULL : u32(t));
    }

    // The value climbs one unit at a time and needs both the target and enough received bytes. It
    // never falls, even when the target does.
    while (e->value < DN_ESTIMATE_FULL - 1 && e->value < target) {
        const u64 unconsumed = Sub0(bytes, e->consumed);
        // Spreads the bytes received but not yet used, together with those still expected, over
        // the units left. The loop condition keeps the divisor at 1 or more.
        const u64 step = (unconsumed - e->value + expected + 4094) / (DN_ESTIMATE_FULL - 1 - e->value);
        // Too few bytes for the next unit: they stay unconsumed and count towards it in the next
        // query.
        if (unconsumed < step)
            break;
        ++e->value;
        e->consumed += u32(step);
    }
    return e->value;
}

void DnRateReset(DnRateMeter* m) {
    *m = DnRateMeter{};
}

u32 DnRateUpdate(DnRateMeter* m, u32 bytes, u32 nowMs) {
    // The sample count is added before subtracting 1 so that index 0 steps back to the last slot
    // instead of wrapping.
    const u32 newest = (m->next + DN_RATE_SAMPLES - 1) % DN_RATE_SAMPLES;
    const u32 newestBytes = m->count ? m->bytes[newest] : 0;
    // A sample is stored only when the byte count has grown. Frequent polling during a pause would
    // otherwise push the useful samples out of the ring.
    if (bytes > newestBytes) {
        m->bytes[m->next] = bytes;
        m->time[m->next] = nowMs;
        m->next = (m->next + 1) % DN_RATE_SAMPLES;
        if (m->count < DN_RATE_SAMPLES)
            ++m->count;
    }
    // A rate needs an interval, so a single sample gives 0.
    if (m->count < 2)
        return 0;
    const u32 first = (m->next + DN_RATE_SAMPLES - m->count) % DN_RATE_SAMPLES;
    u64 timeSum = 0, byteSum = 0;
    u32 pairs = 0;
    for (u32 i = 0; i + 1 < m->count; ++i) {
        const u32 a = (first + i) % DN_RATE_SAMPLES, b = (a + 1) % DN_RATE_SAMPLES;
        if (m->bytes[a] == 0)
            continue;
        // Unsigned differences stay right when the millisecond clock wraps between two samples.
        timeSum += m->time[b] - m->time[a];
        byteSum += m->bytes[b] - m->bytes[a];
        ++pairs;
    }
    if (pairs == 0 || timeSum == 0)
        return 0;
    const u32 last = (m->next + DN_RATE_SAMPLES - 1) % DN_RATE_SAMPLES;
    const u64 since = u32(nowMs - m->time[last]);
    const u64 mean = timeSum / pairs;
    // A pause longer than twice the mean interval counts as extra time, so the rate sinks during a
    // stall. Four intervals of 100 ms with 1000 bytes each give 10000; 600 ms after the last
    // sample, 400 ms are added and the result is 5000.
    if (since > 2 * mean)
        timeSum += since - 2 * mean;
    // Times are in milliseconds, so the factor 1000 makes this bytes per second; half the divisor
    // is added to round.
    return u32((timeSum / 2 + byteSum * 1000) / timeSum);
}

u32 DnPackProgress(u32 estimate, u32 stage, u32 bytes, u32 rate, u32 filesRemaining) {
    // The top 7 bits hold estimate * 100 / 4096 rounded down: 2048 gives 50. The stage is added
    // from bit 22 upwards. Bytes, rate and remaining files are summed below it and cannot be read
    // back one by one.
    return ((estimate * 819200u) & ~0x1FFFFFFu) + stage * 0x400000u + bytes + rate + filesRemaining;
}

// ---- Expansion ---------------------------------------------------------------------------------------

u32 DnExpandClass(u32 size, const void* bytes) {
    // Four bytes are needed for the tag comparisons that follow.
    if (size <= 3 || !bytes)
        return DN_EXPAND_NONE;
    if (std::memcmp(bytes, "ATEX", 4) == 0)
        return DN_EXPAND_IMAGE;
    if (std::memcmp(bytes, "ATTX", 4) == 0)
        return DN_EXPAND_MAP_TEXTURE;
    switch (RiffGetType(size, bytes)) {
    case 1:
        return DN_EXPAND_SERVER_MAP;
    case 2:
        return DN_EXPAND_MODEL_A;
    case 3:
        return DN_EXPAND_MAP;
    case 5:
        return DN_EXPAND_MODEL_B;
    case 8:
        return DN_EXPAND_PLAIN_CHUNKS;
    default:
        return DN_EXPAND_NONE;
    }
}

// Returns true only while an expander goes on working under *handle; the result is not ready then.
// False means finished, and *failed tells how. An empty output without failure means that the file
// has no expanded form.
bool DnExpandFile(u32 dataId, u32 size, const void* bytes, bool* failed, Array<u8>* out, uptr* handle) {
    ASSERT(failed && out && handle);
    *failed = false;
    out->Clear();
    if (!bytes)
        size = 0;
    const u32 kind = DnExpandClass(size, bytes);
    // Starts as success, so kinds without an expander are kept as they came.
    u32 ok = 1;
    switch (kind) {
    case DN_EXPAND_IMAGE:
        ok = g_expanders.image(size, bytes, out, handle);
        if (*handle)
            return true;
        break;
    case DN_EXPAND_MAP:
        ok = g_expanders.map(dataId, size, bytes);
        break;
    case DN_EXPAND_MAP_TEXTURE:
        ok = g_expanders.mapTexture(size, bytes, out);
        break;
    case DN_EXPAND_MODEL_A:
    case DN_EXPAND_MODEL_B: {
        bool written = false;
        ok = g_expanders.model(dataId, size, bytes, handle, &written);
        if (*handle)
            return true;
        // The file passed its check: fetching it again would bring the same bytes, so a model
        // that was written (its failed chunk logged and left out) is kept.
        if (written)
            ok = 1;
        break;
    }
    case DN_EXPAND_SERVER_MAP:
        // Not expected among downloads: kept as it came.
        LogPrintA(2, "DnExpandFile: Server map %#x", dataId);
        break;
    default:
        // The file claims to be a RIFF file but has no type handled here. This is logged and does
        // not count as a failure.
        if (RiffGetType(size, bytes) != 0 && kind == DN_EXPAND_NONE)
            LogPrintA(2, "DnExpandFile: Invalid riff type %#x", dataId);
        break;
    }
    if (!ok) {
        *failed = true;
        // Output written before the failure is thrown away so that no half-made result is stored.
        out->Clear();
        return false;
    }
    const u32 n = out->Count();
    // Expanded data is expected to begin with the original bytes. The length is tested first so
    // that the comparison does not read past the output; a mismatch is only logged and the result
    // is kept.
    if (n && (n < size || std::memcmp(out->Data(), bytes, size) != 0))
        LogPrintA(2, "Bloating mismatch %#x type %u", dataId, kind);
    return false;
}

u32 DnNeedsArchiveTask(u32 size, const void* bytes) {
    // Of all the classes only a map needs an archive task, and that task may be put off.
    return DnExpandClass(bytes ? size : 0, bytes) == DN_EXPAND_MAP ? (FC_KIND_ARCHIVE_TASK | FC_KIND_DEFERRABLE) : 0;
}

const FcFileHooks* DnGetFileHooks() {
    return &kHooks;
}

// ---- Tests ---------------------------------------------------------------------------------------------

void DnResetForTest() {
    // Brings the state back to its start but leaves the replaced collaborators, such as the clock,
    // the file client and the archive path, as the test set them.
    FrontState& s = S();
    RepairClose();
    FreeList(DN_LIST_A);
    FreeList(DN_LIST_B);
    // Closes the handle directly, whatever the open count says, so a test that left opens
    // unbalanced does not affect the next one.
    if (s.archive) {
        if (s.defaultSet && PropGetCurrent() == nullptr)
            FileSetDefaultArchive(nullptr);
        HandleClose(s.archive);
    }
    s.archive = nullptr;
    s.openCount = 0;
    s.defaultSet = false;
    s.batch.Clear();
    s.batchFlags = 0;
    s.stage = 0;
    s.requestsMade = false;
    s.fileCallbacks.Clear();
    s.idleCallbacks.Clear();
    s.trackBits = 0;
    s.tracking = false;
    s.baseline = FcProgress{};
    s.estimator = DnEstimator{};
    DnRateReset(&s.rate);
    s.enabled = false;
    s.started = false;
    s.openFailed = false;
    g_repairTold = false;
    g_hold.store(0);
}

void DnSetArchivePathForTest(const char16_t* path) {
    if (path) {
        // The path is copied, so the test's string may go away afterwards.
        StrCopy(g_archivePathBuffer, path, PATH_CHARS);
        g_archivePathOverride = g_archivePathBuffer;
    } else {
        g_archivePathOverride = nullptr;
    }
}

void DnSetSleepForTest(void (*sleep)(u32 ms)) {
    g_sleep = sleep ? sleep : ExeIoSleep;
}

void DnSetClockForTest(u32 (*now)()) {
    g_clock = now ? now : TimeGetMs;
}

void DnSetSplashForTest(DnSplashProc proc) {
    g_splash = proc;
}

void DnSetPatchStartupForTest(u32 (*patchStartup)()) {
    g_patchStartup = patchStartup ? patchStartup : OsPatchStartup;
}

void DnSetFileClientForTest(const DnFileClientOps* ops) {
    // Only the pointer is kept: the test's table has to live as long as it is in use.
    // DnSetExpandersForTest copies its table instead.
    g_fc = ops ? ops : &kRealFc;
}

void DnSetExpandersForTest(const DnExpanders* expanders) {
    g_expanders = expanders ? *expanders : kRealExpanders;
}
