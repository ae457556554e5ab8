// The request layer of the file client: request batches, per-file entries shared between them, and
// the flow of requests to the current file server (at most 32 outstanding, in packets of up to 16).
#include <algorithm>
#include <cstdio>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/Evt.h"
#include "Os/EvtInternal.h"
#include "Os/ExeFile.h"
#include "Os/ExeTime.h"

namespace {

// Turns lists of wanted files into requests to the current file server and signals the asking task
// once the archive holds them. A request becomes a batch; when the dependency table is loaded,
// Expand resolves its name ids into file entries, which batches share by data id and keep alive by
// reference count. IssueRequests walks the batches in priority order and sends packets,
// FcOnFileReceived hands arrivals to the archive side, and CompleteBatches strikes out files the
// archive reports present. One RequestState under one lock holds it all; its archive and property
// set must be in place before the server side starts.
enum : u32 {
    FLAG_SERVER = 1,         // a server is current
    FLAG_HAD_SERVER = 2,     // a server has been current since start
    FLAG_REQUESTED = 4,      // files have been requested
    FLAG_DEP_SCHEDULED = 8,  // the dependency-table load is scheduled
    FLAG_DEP_READY = 0x10,
    FLAG_DEP_PARSED = 0x40,
};

// ENTRY_DONE means the file is already counted in filesDone, so that neither a second arrival nor
// DestroyEntry counts it again. ENTRY_REFETCH makes the next request offer no delta base.
enum : u32 {
    ENTRY_DONE = 0x80000000,
    ENTRY_REFETCH = 0x40000000,
};

enum : u32 {
    BATCH_NO_DEPS = 1,
    BATCH_NOTIFY = 2,
    BATCH_ALL_FILES = 4,
};

// One wanted file, shared by the batches that list its data id. A data id of 0 is the cancel
// marker, which sits in the outstanding list but not in the map.
struct FcFileEntry {
    u32 dataId;
    u32 nameId;
    // The base offered in the last request. The archive side gets it back with the received bytes,
    // which may be a delta against exactly this file.
    u32 base;
    u32 flags;
    // One for each place in a batch, one while in the outstanding list, and one held briefly by
    // FcOnFileReceived.
    u32 refs;
    bool outstanding;
};

// One call's worth of files. It lives in RequestState::batches until its last entry is present, it
// is cancelled, its property set ends or the client stops.
struct FcRequestBatch {
    u32 priority;
    u32 requestId;
    // Index of the first entry IssueRequests has not passed yet. It goes back to 0 when requests
    // are lost, so that the entries are looked at again.
    u32 cursor;
    EvtTask* task;
    PropSet* set;
    u32 flags;
    // False while the files are still name ids in nameIds; true once entries holds them.
    bool expanded;
    Array<u32> nameIds{64};
    Array<FcFileEntry*> entries{64};
};

struct RequestState {
    // Recursive because FcRefetchFile holds it while dropping the current server, and that comes
    // straight back into FcOnServerChange on the same thread. This lock is taken before the server
    // side's, not after it.
    std::recursive_mutex lock;
    std::list<FcRequestBatch*> batches;
    std::unordered_map<u32, FcFileEntry*> entries;  // by data id
    // In the order the requests were made; FcOnCancelAnswer depends on that order.
    std::list<FcFileEntry*> outstanding;
    u32 outstandingCount = 0;
    u32 liveEntries = 0;  // the cancel marker included
    u32 flags = 0;
    u32 manifestId = 0;
    u32 depTableId = 0;
    ExeArchiveFile* archive = nullptr;
    PropSet* set = nullptr;
    ExeTimer* depTimer = nullptr;
    FcDepContext* context = nullptr;
    // Counts entries created with a data id. Each is counted done once and released once, so the
    // three totals meet when nothing is left.
    u32 filesRequested = 0;
    u32 filesDone = 0;
    u32 filesDoneNoTransfer = 0;
    u32 entriesReleased = 0;
    u32 corruptReported = 0;  // data id of a table that failed once already
};

RequestState& Req() {
    // Lives for the process, as the server side does: its threads may still report while the
    // process exits, after function statics were torn down.
    static RequestState* s = new RequestState;
    return *s;
}

void FcTrace(const char* format, ...) {}

// Of these, dropCurrent can call back into the request layer before it returns; callers must not
// rely on iterators or entries across it.
const FcServerOps kRealServer = {
    FcSrvStart, FcSrvStop, FcSrvGetStatus, FcSrvSendRequest, FcSrvSetBusy,
    FcSrvDropCurrent, FcSrvSendCancel, FcSrvSetMode, FcSrvGetProgress,
};
const FcServerOps* g_srv = &kRealServer;

PropSet* CurrentSet() {
    PropSet* set = PropGetCurrent();
    return set ? set : PropGetGlobal();
}

// Without a property set on the calling thread there is no task to tell, and the batch later
// completes silently.
EvtTask* CurrentTask() {
    return PropGetCurrent() ? EvtCurrentTaskOrNull() : nullptr;
}

// Counts per property set, in a slot of the set itself. After 7 comes 8, and after 0xFFFFFFFF
// comes 1, because FcGetRequestStatus reads 0 as "any batch".
u32 NextRequestId() {
    const u32 last = static_cast<u32>(reinterpret_cast<uptr>(PropGetValue(PROP_SLOT_FILE_BATCH)));
    const u32 id = last == 0xFFFFFFFF ? 1 : last + 1;
    PropSetValue(PROP_SLOT_FILE_BATCH, reinterpret_cast<void*>(static_cast<uptr>(id)));
    return id;
}

void DestroyEntry(FcFileEntry* e) {
    RequestState& s = Req();
    if (e->dataId) {
        s.entries.erase(e->dataId);
        ++s.entriesReleased;
        // An entry released before its file arrived, by a cancel for example, is counted done here
        // so that filesDone still catches up with filesRequested.
        if (!(e->flags & ENTRY_DONE)) {
            ++s.filesDone;
            ++s.filesDoneNoTransfer;
        }
    }
    --s.liveEntries;
    delete e;
}

void Unref(FcFileEntry* e) {
    ASSERT(e->refs > 0);
    if (--e->refs == 0)
        DestroyEntry(e);
}

// The entry starts with no references; the caller must take one, or Unref has nothing to count
// down.
FcFileEntry* NewEntry(u32 dataId, u32 nameId) {
    RequestState& s = Req();
    auto* e = new FcFileEntry{dataId, nameId, 0, 0, 0, false};
    ++s.liveEntries;
    if (dataId) {
        s.entries.emplace(dataId, e);
        ++s.filesRequested;
    }
    return e;
}

// Takes an entry out of the outstanding list and drops the list's reference.
std::list<FcFileEntry*>::iterator ReleaseOutstanding(std::list<FcFileEntry*>::iterator it) {
    RequestState& s = Req();
    FcFileEntry* e = *it;
    // Unlinked before the reference is dropped, since Unref may delete the entry.
    it = s.outstanding.erase(it);
    e->outstanding = false;
    // The cancel marker was not counted when it was queued, so it must not be counted down either.
    if (e->dataId) {
        ASSERT(s.outstandingCount > 0);
        if (--s.outstandingCount == 0)
            g_srv->setBusy(0);
    }
    Unref(e);
    return it;
}

void ReleaseAllOutstanding() {
    RequestState& s = Req();
    for (auto it = s.outstanding.begin(); it != s.outstanding.end();)
        it = ReleaseOutstanding(it);
}

// Leaves the batch list alone; the caller unlinks the batch. Entries live on if another batch or
// the outstanding list still refers to them.
void DestroyBatch(FcRequestBatch* b) {
    for (FcFileEntry* e : b->entries)
        Unref(e);
    delete b;
}

void InsertBatch(FcRequestBatch* b, bool front) {
    RequestState& s = Req();
    ASSERT(std::find(s.batches.begin(), s.batches.end(), b) == s.batches.end());
    if (front) {
        s.batches.push_front(b);
        return;
    }
    // Goes behind batches of the same priority, so equals are served in order of arrival: with 2,
    // 1, 1, 0 queued, a new 1 lands just before the 0.
    auto it = s.batches.begin();
    while (it != s.batches.end() && (*it)->priority >= b->priority)
        ++it;
    s.batches.insert(it, b);
}

FcRequestBatch* NewBatch(u32 priority, u32 flags) {
    auto* b = new FcRequestBatch;
    b->priority = priority;
    b->requestId = NextRequestId();
    b->cursor = 0;
    // Task and set are those of the calling thread, so a batch must be made on the thread that is
    // to be signalled.
    b->task = CurrentTask();
    b->set = CurrentSet();
    b->flags = flags;
    b->expanded = false;
    return b;
}

// Adds the files the archive does not hold yet. A batch can end up with no entries at all;
// CompleteBatches then finishes it on its first visit.
void AddEntries(FcRequestBatch* b, const Array<FcPair>& pairs) {
    RequestState& s = Req();
    for (const FcPair& p : pairs) {
        if (!p.dataId)
            continue;
        u32 base = 0, received = 0;
        if (FcArchiveCheck(&s.context, b->priority, p.dataId, p.nameId, &base, &received))
            continue;
        FcFileEntry* e;
        auto it = s.entries.find(p.dataId);
        if (it != s.entries.end()) {
            e = it->second;
        } else {
            e = NewEntry(p.dataId, p.nameId);
            // The bytes are already in memory or staged, so no transfer will count this file
            // later; it is counted as done now.
            if (received) {
                e->flags |= ENTRY_DONE;
                ++s.filesDone;
                ++s.filesDoneNoTransfer;
            }
        }
        ++e->refs;
        b->entries.Push(e);
    }
}

// Once seen loaded, the ready flag stays until the client's flags are cleared by a start or stop.
bool DepReady() {
    RequestState& s = Req();
    if (FcDepIsLoaded())
        s.flags |= FLAG_DEP_READY | FLAG_DEP_PARSED;
    return (s.flags & FLAG_DEP_READY) != 0;
}

// False while the dependency lookup is not ready.
bool Expand(FcRequestBatch* b) {
    if (b->expanded)
        return true;
    if (!DepReady())
        return false;
    Array<FcPair> pairs(64);
    if (b->flags & BATCH_ALL_FILES) {
        FcDepAllFiles(&pairs);
    } else {
        // Data id 0 is a placeholder here; FcDepResolve replaces the list with resolved pairs,
        // dependencies ahead of the files that need them.
        for (u32 id : b->nameIds)
            pairs.Push(FcPair{0, id});
    }
    FcDepResolve(&pairs, &Req().context, (b->flags & BATCH_NO_DEPS) != 0);
    AddEntries(b, pairs);
    b->nameIds.Free();
    b->expanded = true;
    return true;
}

// Sends requests for entries from each batch's cursor on, as far as the outstanding limit allows.
// One packet may carry files of several batches.
void IssueRequests() {
    RequestState& s = Req();
    if (!(s.flags & FLAG_SERVER))
        return;
    FcRequestEntry packet[FC_PACKET_ENTRIES];
    u32 inPacket = 0;
    for (FcRequestBatch* b : s.batches) {
        // Later batches wait as well, so a lower priority does not overtake a batch whose names
        // are still unresolved.
        if (!Expand(b))
            break;
        for (; b->cursor < b->entries.Count(); ++b->cursor) {
            FcFileEntry* e = b->entries[b->cursor];
            u32 base = 0, received = 0;
            const u32 present = FcArchiveCheck(&s.context, b->priority, e->dataId, e->nameId, &base, &received);
            // Nothing to ask for: the file is present, its bytes are already here, or another
            // batch has it on request. The cursor moves past it, and CompleteBatches checks it
            // from then on.
            if (present || received || e->outstanding)
                continue;
            if (s.outstandingCount >= FC_MAX_OUTSTANDING)
                break;
            // A new packet is begun only when a full one would fit. With 20 outstanding there is
            // room for 12, so nothing is sent; at 16 there is room for 16 and a packet starts. The
            // cursor stays on this entry for the next pump.
            if (inPacket == 0 && FC_MAX_OUTSTANDING - s.outstandingCount < FC_PACKET_ENTRIES)
                break;
            e->base = (e->flags & ENTRY_REFETCH) ? 0 : base;
            e->outstanding = true;
            // The outstanding list's own reference keeps the entry alive if its batches are
            // cancelled before the answer comes.
            ++e->refs;
            s.outstanding.push_back(e);
            if (s.outstandingCount++ == 0)
                g_srv->setBusy(1);
            packet[inPacket++] = FcRequestEntry{e->dataId, e->base};
            if (inPacket == FC_PACKET_ENTRIES) {
                g_srv->sendRequest(inPacket, packet);
                inPacket = 0;
            }
        }
    }
    // The batches ran out before the packet was full; the rest goes now instead of waiting for
    // more files.
    if (inPacket)
        g_srv->sendRequest(inPacket, packet);
}

// Strikes out present files and finishes batches left empty. Normally only entries the cursor has
// passed are checked; `limit` can widen that. With 10 entries and the cursor at 4, limit 0 checks
// 4 and limit 0xFFFFFFFF checks 10.
void CompleteBatches(u32 limit) {
    RequestState& s = Req();
    for (auto it = s.batches.begin(); it != s.batches.end();) {
        FcRequestBatch* b = *it;
        if (!b->expanded) {
            ++it;
            continue;
        }
        u32 n = std::min(b->entries.Count(), std::max(limit, b->cursor));
        for (u32 i = 0; i < n;) {
            FcFileEntry* e = b->entries[i];
            u32 base = 0, received = 0;
            if (FcArchiveCheck(&s.context, b->priority, e->dataId, e->nameId, &base, &received) != 1) {
                ++i;
                continue;
            }
            b->entries.RemoveAt(i);
            // The entries behind the removed one moved down by one, so the cursor follows to stay
            // on the same file.
            if (i < b->cursor)
                --b->cursor;
            --n;
            Unref(e);
        }
        if (!b->entries.IsEmpty()) {
            ++it;
            continue;
        }
        if (b->task) {
            EvtSignal(b->task, b->requestId);
            // Besides the signal, such a batch posts an event whose four bytes are the request id,
            // little-endian.
            if (b->flags & BATCH_NOTIFY) {
                u8 id[4];
                LeWrite32(id, b->requestId);
                EvtPostEvent(b->task, 0, 0, id, sizeof(id));
            }
        }
        it = s.batches.erase(it);
        DestroyBatch(b);
    }
}

// The caller holds the lock. Requests go first because that pass moves the cursors past present
// files, and CompleteBatches(0) looks no further than the cursors.
void PumpLocked(bool complete) {
    IssueRequests();
    if (complete)
        CompleteBatches(0);
}

// A single (data id, name id) batch at the very front: the table, the manifest, a refetch.
u32 SingleFileBatch(u32 dataId, u32 nameId) {
    FcRequestBatch* b = NewBatch(2, BATCH_NO_DEPS);
    // Marked as expanded because both ids are known. The dependency table itself is fetched this
    // way and could not wait for a lookup that needs the table.
    b->expanded = true;
    Array<FcPair> pairs(64);
    pairs.Push(FcPair{dataId, nameId});
    AddEntries(b, pairs);
    InsertBatch(b, true);
    return b->requestId;
}

// Timer procedure that runs once: parses the dependency table if the archive has it, otherwise
// queues a request for it.
i32 DepLoadProc(void*) {
    RequestState& s = Req();
    u32 error = 0, dataId = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        dataId = s.depTableId;
        if (dataId && s.archive && !DepReady()) {
            u32 marker = 0;
            if (ExeFileStreamOpen(s.archive, dataId, 0, EXE_STREAM_READ, &marker)) {
                u32 size = 0;
                const void* data = ExeFileStreamRead(s.archive, dataId, 0, &size);
                error = FcParseDepFile(FC_NAME_DEP_TABLE, size, data);
                ExeFileStreamFree(data);
                ExeFileStreamClose(s.archive, dataId, 0, &marker);
                DepReady();
            } else {
                SingleFileBatch(dataId, FC_NAME_DEP_TABLE);
            }
        }
    }
    // Reported after the lock is let go, so the deletions in the archive run without it.
    if (error)
        FcReportCorrupt(dataId, FC_NAME_DEP_TABLE, error);
    // Sends the table request just queued, or expands the batches that were waiting for the
    // lookup.
    FcPump(false);
    return EXE_TIMER_NONE;
}

void ScheduleDepLoad() {
    RequestState& s = Req();
    // Needs both a server, which names the table, and a first request. Either can come first, so
    // FcRequestFiles and FcOnServerChange both call this, and the scheduled flag keeps it to one
    // timer per start.
    if ((s.flags & (FLAG_HAD_SERVER | FLAG_REQUESTED)) != (FLAG_HAD_SERVER | FLAG_REQUESTED) ||
        (s.flags & FLAG_DEP_SCHEDULED) || !s.set)
        return;
    s.flags |= FLAG_DEP_SCHEDULED;
    ExeTimerCreate(&s.depTimer, DepLoadProc, 0, nullptr, s.set);
}

// A thread's property set ends: its batches go with it.
void OnSetDestroyed(void*) {
    RequestState& s = Req();
    PropSet* set = PropGetCurrent();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    for (auto it = s.batches.begin(); it != s.batches.end();) {
        // Dropped without a signal, as the set they were to report to is going away.
        if ((*it)->set == set) {
            DestroyBatch(*it);
            it = s.batches.erase(it);
        } else {
            ++it;
        }
    }
}

FcRequestBatch* FindBatch(u32 requestId) {
    RequestState& s = Req();
    PropSet* set = CurrentSet();
    for (FcRequestBatch* b : s.batches) {
        // Ids are counted per property set, so two threads can both have a request 1; the set
        // tells them apart.
        if (b->requestId == requestId && b->set == set)
            return b;
    }
    return nullptr;
}

}  // namespace

void FcSetServerOpsForTest(const FcServerOps* ops) {
    g_srv = ops ? ops : &kRealServer;
}

PropSet* FcGetPropSet() {
    return Req().set;
}

ExeArchiveFile* FcGetArchive() {
    return Req().archive;
}

// The archive and property set are stored before the server side starts, because FcSrvStart reads
// the port from that archive and hangs its timer on that set.
void FcStart(ExeArchiveFile* archive, u32 startFlags) {
    RequestState& s = Req();
    FcArchiveBindTask();
    PropRegisterDestroy(PROP_SLOT_FILE_BATCH, OnSetDestroyed);
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        s.archive = archive;
        s.flags = 0;
        s.filesRequested = s.filesDone = s.filesDoneNoTransfer = s.entriesReleased = 0;
        s.corruptReported = 0;
    }
    PropSet* set = PropSetCreate(0);
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        s.set = set;
    }
    FcArchiveStart(archive);
    g_srv->start(startFlags);
}

void FcStop() {
    RequestState& s = Req();
    // Called without the lock: the server side waits here for its sockets and lookups, whose
    // callbacks may need this lock to finish.
    g_srv->stop();
    ExeTimer* timer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        timer = s.depTimer;
        s.depTimer = nullptr;
    }
    // DepLoadProc takes the lock, so waiting for the timer with the lock held could block for
    // good.
    if (timer)
        AssertCanWait(timer, EXE_TIMER_WAIT);
    FcArchiveStop();
    PropSet* set = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        ReleaseAllOutstanding();
        while (!s.batches.empty()) {
            DestroyBatch(s.batches.front());
            s.batches.pop_front();
        }
        set = s.set;
        s.set = nullptr;
        s.archive = nullptr;
        // Cleared so that the next start takes the ids from the first server it reaches.
        s.manifestId = s.depTableId = 0;
        s.flags = 0;
        if (s.context) {
            FcDepContextFree(s.context);
            s.context = nullptr;
        }
    }
    if (set)
        PropSetDestroy(set);
    FcDepClear();
}

u32 FcRequestFiles(const u32* nameIds, u32 count, u32 flags) {
    ASSERT_MSG(nameIds, "null name ids");
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.flags |= FLAG_REQUESTED;
    ScheduleDepLoad();
    u32 batchFlags = 0;
    if (flags & FC_REQUEST_NO_DEPS)
        batchFlags |= BATCH_NO_DEPS;
    if (flags & FC_REQUEST_NOTIFY)
        batchFlags |= BATCH_NOTIFY;
    // The name ids passed are then ignored, and Expand takes the files of the whole dependency
    // table.
    if (flags & FC_REQUEST_ALL_FILES)
        batchFlags |= BATCH_ALL_FILES;
    FcRequestBatch* b = NewBatch(std::min(flags & FC_REQUEST_PRIORITY_MASK, 2u), batchFlags);
    b->nameIds.Append(nameIds, count);
    InsertBatch(b, false);
    const u32 id = b->requestId;
    // No batch is completed in this call; even one whose files are all present is signalled by a
    // later pump.
    PumpLocked(false);
    return id;
}

// The manifest id must be known, which FcGetStatus shows by FC_STATUS_DONE. The batch goes to the
// very front, ahead of other requests.
u32 FcRequestManifest() {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    ASSERT_MSG(s.manifestId, "manifest id not known");
    const u32 id = SingleFileBatch(s.manifestId, FC_NAME_MANIFEST);
    PumpLocked(false);
    return id;
}

void FcCancelRequest(u32 requestId) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (FcRequestBatch* b = FindBatch(requestId)) {
        s.batches.remove(b);
        DestroyBatch(b);
        // The server is told only when no batch is left. The marker at the end of the outstanding
        // list separates what was asked before the cancel from requests made after it.
        if (s.batches.empty()) {
            FcFileEntry* marker = NewEntry(0, 0);
            marker->refs = 1;
            marker->outstanding = true;
            s.outstanding.push_back(marker);
            g_srv->sendCancel();
        }
    }
    FcArchiveResetPriorities();
    // Checks whole batches, entries beyond the cursor included.
    CompleteBatches(0xFFFFFFFF);
}

// Id 0 asks about all batches together. An id that is finished, cancelled or unknown to this
// thread's property set reads as done.
u32 FcGetRequestStatus(u32 requestId) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    const bool gone = requestId == 0 ? s.batches.empty() : FindBatch(requestId) == nullptr;
    return gone ? FC_STATUS_DONE : g_srv->getStatus();
}

u32 FcGetStatus(u32* manifestId) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (manifestId)
        *manifestId = s.manifestId;
    // Stays done after the server is lost, since the id is kept until FcStop.
    return s.manifestId ? FC_STATUS_DONE : g_srv->getStatus();
}

u32 FcGetProgress(FcProgress* p) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    *p = FcProgress{};
    g_srv->getProgress(&p->fileBytes, &p->fileSize, &p->totalBytes);
    p->filesDone = s.filesDone;
    p->filesDoneNoTransfer = s.filesDoneNoTransfer;
    p->entriesReleased = s.entriesReleased;
    p->filesRequested = s.filesRequested;
    bool expanding = false;
    for (FcRequestBatch* b : s.batches)
        expanding |= !b->expanded;
    p->preparing = (expanding || !s.manifestId) ? 1 : 0;
    // liveEntries includes the cancel marker, so a cancel still waiting for its answer holds this
    // back.
    if (s.manifestId && s.batches.empty() && s.liveEntries == 0) {
        ASSERT_MSG(s.filesDone == s.filesRequested && s.entriesReleased == s.filesRequested, "file counts");
        return FC_STATUS_DONE;
    }
    return g_srv->getStatus();
}

void FcSetMode(u32 value) {
    FcArchiveSetThreshold(value & FC_MODE_THRESHOLD_MASK, (value & FC_MODE_DEFER) != 0);
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    g_srv->setMode((value & FC_MODE_DOWNLOAD) ? 1 : 0);
}

// Returns 1 when a file was finished. Does nothing when the client is not started or another store
// pass is running; the pump comes after the pass is left, to complete batches waiting for what was
// just stored.
u32 FcArchivePump() {
    if (!FcGetArchive() || !FcArchiveEnterPass())
        return 0;
    const u32 r = FcArchiveProcess(FC_QUEUE_ARCHIVE_TASK, false);
    FcArchiveLeavePass();
    FcPump(true);
    return r == 3 ? 1 : 0;
}

void FcPump(bool complete) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    PumpLocked(complete);
}

void FcOnServerChange(u32 manifestId, u32 depTableId) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (manifestId) {
        // The first server's ids hold for the whole run; a later server does not replace them.
        if (!s.manifestId) {
            s.manifestId = manifestId;
            s.depTableId = depTableId;
        }
        s.flags |= FLAG_SERVER | FLAG_HAD_SERVER;
        ScheduleDepLoad();
        PumpLocked(true);
        return;
    }
    // The answers will not come any more. Rewound cursors let IssueRequests ask the next server
    // again, and files already received are skipped there.
    s.flags &= ~FLAG_SERVER;
    for (FcRequestBatch* b : s.batches)
        b->cursor = 0;
    ReleaseAllOutstanding();
}

// Accepts a file only while an entry for it exists. An unknown one is freed here, and false tells
// the server side to end the connection.
bool FcOnFileReceived(u32 dataId, u32 crc, u32 uncompressedSize, u32 transferSize, void* buffer) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto it = dataId ? s.entries.find(dataId) : s.entries.end();
    if (it == s.entries.end()) {
        FcTrace("[FcApi] unexpected file %#x", dataId);
        if (buffer)
            MemFree(buffer);
        return false;
    }
    FcFileEntry* e = it->second;
    // If the batches were cancelled, the outstanding list holds the last other reference, and
    // ReleaseOutstanding would delete the entry still in use here.
    ++e->refs;  // held across the hand-over
    FcArchiveStoreFile(dataId, e->base, crc, uncompressedSize, transferSize, buffer);
    if (!(e->flags & ENTRY_DONE)) {
        e->flags |= ENTRY_DONE;
        ++s.filesDone;
    }
    if (e->outstanding) {
        auto o = std::find(s.outstanding.begin(), s.outstanding.end(), e);
        if (o != s.outstanding.end())
            ReleaseOutstanding(o);
    }
    Unref(e);
    PumpLocked(true);
    return true;
}

void FcOnCancelAnswer(u32 dataId) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto marker = std::find_if(s.outstanding.begin(), s.outstanding.end(), [](FcFileEntry* e) { return e->dataId == 0; });
    // An answer without a cancel of ours in flight changes nothing.
    if (marker == s.outstanding.end())
        return;
    // Entries up to and including the answered id stay outstanding; those after it, through the
    // marker, are released. With 5, 6, 7, marker and the answer 6, 7 and the marker go. If the id
    // is not in the list, release starts at the front.
    auto from = s.outstanding.begin();
    for (auto it = s.outstanding.begin(); it != marker; ++it) {
        if ((*it)->dataId == dataId) {
            from = std::next(it);
            break;
        }
    }
    for (auto it = from;;) {
        const bool last = (*it)->dataId == 0;
        it = ReleaseOutstanding(it);
        if (last)
            break;
    }
    // A released entry may be wanted again by a batch made after the cancel, so the cursors start
    // over.
    for (FcRequestBatch* b : s.batches)
        b->cursor = 0;
    PumpLocked(false);
}

void FcRefetchFile(u32 dataId, u32 nameId) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto it = s.entries.find(dataId);
    if (it != s.entries.end()) {
        // The first refetch asks for a copy without a base. If that was already tried, the server
        // is dropped instead; this may change the lists, so `it` is not used afterwards.
        if (it->second->flags & ENTRY_REFETCH)
            g_srv->dropCurrent();
        else
            it->second->flags |= ENTRY_REFETCH;
    }
    SingleFileBatch(dataId, nameId);
    PumpLocked(true);
}

bool FcIsOnItsWay(u32 nameId, u32 priority) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // The map is keyed by data id, so the name id takes a search. The check with the caller's
    // priority is also what raises the pending file.
    for (const auto& [dataId, e] : s.entries) {
        if (!dataId || e->nameId != nameId)
            continue;
        u32 base = 0, received = 0;
        return FcArchiveCheck(&s.context, priority, dataId, nameId, &base, &received) != 1;
    }
    return false;
}

void FcReportCorrupt(u32 dataId, u32 nameId, u32 error) {
    RequestState& s = Req();
    ExeArchiveFile* archive = nullptr;
    bool again = false;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        archive = s.archive;
        // True on the first failure of this data id, which leads to another fetch; a second report
        // in a row for the same id ends the program. Only the last id is remembered.
        again = s.corruptReported != dataId;
        s.corruptReported = dataId;
    }
    if (archive) {
        ExeFileDelete(archive, dataId);
        ExeFileDelete(archive, nameId);
        ExeFileSetFlushMode(archive, true);
    }
    // One more copy without a base before giving up: the table may have been damaged in transit.
    if (again) {
        FcRefetchFile(dataId, nameId);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "File %#x:%#x corrupt (%u)", dataId, nameId, error);
    FATAL(text);
}

void FcGetDebugState(FcDebugState* out) {
    RequestState& s = Req();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    out->flags = s.flags;
    out->outstanding = s.outstandingCount;
    out->outstandingListed = static_cast<u32>(s.outstanding.size());
    out->batches = static_cast<u32>(s.batches.size());
    out->entries = static_cast<u32>(s.entries.size());
}
