// The archive side of the file client: presence of files in the data archive, the delta bases it
// can offer, and the pending files that arrive from the server: staged, decoded against their base,
// checked, expanded and committed under their data id with the name id linked to it.
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/Evt.h"
#include "Os/EvtInternal.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/ExeTime.h"

namespace {

// The largest size a file may claim; the server side refuses larger ones too.
constexpr u32 MAX_FILE_SIZE = 66060288;
// Reconciling an id group never needs more steps than this on a sane archive.
constexpr u32 MAX_RECONCILE_STEPS = 64;

struct FcPendingFile;
using PendingList = std::list<FcPendingFile*>;

struct FcPendingFile {
    u32 dataId = 0;
    u32 priority = 0;
    u32 queue = FC_QUEUE_BACKGROUND;
    PendingList::iterator link;
    u32 nameId = 0;
    u32 base = 0;
    u32 baseMarker = 0;
    u32 stagedMarker = 0;
    bool staged = false;
    bool inPass = false;  // a store pass works on it with the archive lock released
    u32 crc = 0;
    u32 uncompressedSize = 0;
    u32 transferSize = 0;
    uptr expansion = 0;  // the expansion hook's handle while it runs
    void* data = nullptr;
    u32 dataSize = 0;
    u32 kind = 0x80000000;  // not yet computed
    bool needsKnown = false;
    Array<u32> needs{16};  // name ids its expansion reads
};

struct ArchiveState {
    std::recursive_mutex lock;
    ExeArchiveFile* archive = nullptr;
    EvtTask* task = nullptr;
    bool shutdownBound = false;
    u32 threshold = 0;
    bool defer = false;
    std::atomic<bool> passRunning{false};
    ExeTimer* timer = nullptr;
    std::unordered_map<u32, FcPendingFile*> pending;
    PendingList queues[2][3];  // [queue][priority]
    FcDepContext* context = nullptr;
};

ArchiveState& Arc() {
    // Lives for the process: received files are handed over from server threads that may outlive
    // the function statics at exit.
    static ArchiveState* s = new ArchiveState;
    return *s;
}

FcFileHooks g_hooks{};

void FcArchiveTrace(const char* format, ...) {}

void Relink(FcPendingFile* f, u32 queue, u32 priority) {
    ArchiveState& s = Arc();
    s.queues[f->queue][f->priority].erase(f->link);
    f->queue = queue;
    f->priority = priority;
    PendingList& l = s.queues[queue][priority];
    f->link = l.insert(l.end(), f);
}

void FreeData(FcPendingFile* f) {
    if (f->data)
        MemFree(f->data);
    f->data = nullptr;
    f->dataSize = 0;
    f->needsKnown = false;
    f->needs.Clear();
}

void CloseBase(FcPendingFile* f) {
    ArchiveState& s = Arc();
    if (f->baseMarker && s.archive)
        ExeFileStreamClose(s.archive, f->base | FC_BASE_BIT, 0, &f->baseMarker);
    f->baseMarker = 0;
}

void WakeTimer() {
    ArchiveState& s = Arc();
    if (s.timer)
        ExeTimerReschedule(s.timer, 0, EXE_TIMER_KEEP_EARLIER);
}

// Links id | bit 31 to the id's content and removes the id.
void MoveToBase(ExeArchiveFile* archive, u32 id) {
    const u32 baseId = id | FC_BASE_BIT;
    if (baseId == id)
        return;
    ExeFileDelete(archive, baseId);
    ExeFileLink(archive, baseId, id);
    ExeFileDelete(archive, id);
}

// Reads a whole stream (opened and closed here); null when absent. Free with ExeFileStreamFree.
const void* ReadStream(ExeArchiveFile* archive, u32 id, u32 stream, u32* size) {
    *size = 0;
    u32 marker = 0;
    if (!ExeFileStreamOpen(archive, id, stream, EXE_STREAM_READ, &marker))
        return nullptr;
    const void* data = ExeFileStreamRead(archive, id, stream, size);
    ExeFileStreamClose(archive, id, stream, &marker);
    return data;
}

void WriteStream(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, u32 flags) {
    u32 marker = 0;
    ExeFileStreamWrite(archive, id, stream, data, size, flags, &marker);
    ExeFileStreamClose(archive, id, stream, &marker);
}

// One group of ids sharing a content: drops what does not belong to the name, moves old versions to
// their base ids, and finds the base to offer.
u32 Reconcile(ExeArchiveFile* archive, u32 group, u32 dataId, u32 nameId) {
    const u32 name = nameId & ~FC_BASE_BIT;
    for (u32 step = 0; step < MAX_RECONCILE_STEPS; ++step) {
        u32 low = 0, high = 0;
        if (!ExeFileGetLinkRange(archive, group, &low, &high))
            return 0;
        if ((low & ~FC_BASE_BIT) < name) {
            FcArchiveTrace("BaseId mismatch %#x:%#x", low, nameId);
            ExeFileDelete(archive, low);
            continue;
        }
        if ((high & ~FC_BASE_BIT) > dataId) {
            FcArchiveTrace("FileId mismatch %#x:%#x", high, dataId);
            ExeFileDelete(archive, high);
            continue;
        }
        bool moved = false;
        if (low != dataId && !(low & FC_BASE_BIT)) {
            MoveToBase(archive, low);
            moved = true;
        }
        if (high != low && high != dataId && !(high & FC_BASE_BIT)) {
            MoveToBase(archive, high);
            moved = true;
        }
        if (moved)
            continue;
        if (high == dataId)
            return 0;
        if (!ExeFileExists(archive, high, 0)) {
            ExeFileDelete(archive, high);
            continue;
        }
        if ((high & ~FC_BASE_BIT) < dataId)
            return high & ~FC_BASE_BIT;
        if ((low & ~FC_BASE_BIT) < dataId)
            return low & ~FC_BASE_BIT;
        return 0;
    }
    return 0;
}

void RaisePriority(FcPendingFile* f, u32 priority) {
    ArchiveState& s = Arc();
    if (priority <= f->priority)
        return;
    Array<FcPair> pairs(64);
    pairs.Push(FcPair{0, f->nameId});
    FcDepResolve(&pairs, &s.context, false);
    bool raised = false;
    for (const FcPair& p : pairs) {
        auto it = s.pending.find(p.dataId);
        if (it == s.pending.end() || it->second->priority >= priority)
            continue;
        Relink(it->second, FC_QUEUE_BACKGROUND, priority);
        raised = true;
    }
    if (f->priority < priority) {
        Relink(f, FC_QUEUE_BACKGROUND, priority);
        raised = true;
    }
    if (raised)
        WakeTimer();
}

void Stage(FcPendingFile* f) {
    ArchiveState& s = Arc();
    if (!f->data || !s.archive)
        return;
    Array<u8> record(256);
    FcArchiveMakeStaged(f->data, f->dataSize, f->crc, f->uncompressedSize, f->transferSize, &record);
    WriteStream(s.archive, f->dataId, FC_STAGED_STREAM, record.Data(), record.Count(), EXE_STREAM_STORE_RAW);
    f->staged = true;
    FreeData(f);
}

// Marks a file as missing again and asks for a fresh copy without a base. Called without the lock.
void Refetch(u32 dataId, u32 nameId) {
    FcRefetchFile(dataId, nameId);
}

// Loads a staged record; false (the record deleted) when it is damaged.
bool LoadStaged(FcPendingFile* f) {
    ArchiveState& s = Arc();
    u32 size = 0;
    const void* raw = ReadStream(s.archive, f->dataId, FC_STAGED_STREAM, &size);
    FcStagedInfo info{};
    const bool ok = raw && FcArchiveReadStaged(raw, size, &info);
    if (ok) {
        f->data = MEM_ALLOC(info.length, 0);
        std::memcpy(f->data, raw, info.length);
        f->dataSize = info.length;
        f->crc = info.crc;
        f->uncompressedSize = info.uncompressedSize;
        f->transferSize = info.transferSize;
    }
    if (raw)
        ExeFileStreamFree(raw);
    if (!ok) {
        ExeFileDelete(s.archive, f->dataId);
        f->staged = false;
    }
    return ok;
}

// Old table against new: files that the new table no longer lists leave the archive.
void CompareTables(const void* oldBytes, u32 oldSize, const void* newBytes, u32 newSize) {
    ArchiveState& s = Arc();
    Array<FcPair> oldPairs(64), newPairs(64);
    if (FcDepParsePairs(oldBytes, oldSize, &oldPairs) || FcDepParsePairs(newBytes, newSize, &newPairs))
        return;
    oldPairs.Push(FcPair{0xFFFFFFFF, 0xFFFFFFFF});
    newPairs.Push(FcPair{0xFFFFFFFF, 0xFFFFFFFF});
    u32 i = 0, j = 0;
    while (oldPairs[i].nameId != 0xFFFFFFFF) {
        const FcPair& o = oldPairs[i];
        const FcPair& n = newPairs[j];
        if (n.nameId < o.nameId) {
            ++j;
            continue;
        }
        if (n.nameId > o.nameId) {
            for (u32 id : {o.dataId, o.nameId, o.dataId | FC_BASE_BIT, o.nameId | FC_BASE_BIT})
                ExeFileDelete(s.archive, id);
        }
        ++i;
    }
}

// Decodes a received file against its base and checks its CRC; false (data dropped) on failure.
bool Decode(FcPendingFile* f) {
    ArchiveState& s = Arc();
    const void* base = nullptr;
    u32 baseSize = 0;
    if (f->base && f->baseMarker)
        base = ExeFileStreamRead(s.archive, f->base | FC_BASE_BIT, 0, &baseSize);
    void* out = nullptr;
    const u32 failure = FcArchiveDecodeFile(f->dataId, f->crc, f->uncompressedSize, f->transferSize, f->data,
                                            f->data ? f->dataSize : 0, baseSize ? base : nullptr, baseSize, &out);
    if (failure == FC_DECODE_CORRUPT)
        FcArchiveTrace("[FcArchive] CmpDecompress failed on %#x:%#x -> %#x", f->base, f->nameId, f->dataId);
    if (failure == FC_DECODE_CHECKSUM)
        FcArchiveTrace("[FcArchive] checksum failed %#x:%#x -> %#x", f->base, f->nameId, f->dataId);
    const bool ok = failure == FC_DECODE_OK;
    if (ok && baseSize && (f->nameId == FC_NAME_DEP_TABLE || f->nameId == FC_NAME_DEP_TABLE_OLD))
        CompareTables(base, baseSize, out, f->uncompressedSize);
    if (base)
        ExeFileStreamFree(base);
    CloseBase(f);
    f->base = 0;
    FreeData(f);
    if (!ok) {
        if (f->staged)
            ExeFileDelete(s.archive, f->dataId);
        f->staged = false;
        return false;
    }
    f->data = out;
    f->dataSize = f->uncompressedSize;
    f->transferSize = 0;
    return true;
}

bool OnArchiveTask() {
    ArchiveState& s = Arc();
    return s.task && PropGetCurrent() && EvtCurrentTaskOrNull() == s.task;
}

// Results of storing one file.
enum : u32 { STORE_STOP = 0, STORE_FINISHED = 1, STORE_WAIT = 2, STORE_MOVE = 3 };

// Runs with the archive lock released; the file is marked in-pass so nobody else touches it.
u32 Commit(FcPendingFile* f, bool final, bool mayDefer, bool* refetch, u32* corrupt) {
    ArchiveState& s = Arc();
    if (!f->expansion) {
        CloseBase(f);
        f->base = 0;
        f->staged = false;
        ExeFileDelete(s.archive, f->dataId);
    }
    void* expanded = nullptr;
    u32 expandedSize = 0;
    if (g_hooks.expand) {
        for (;;) {
            const u32 r = g_hooks.expand(f->nameId, f->dataId, f->data, f->dataSize, mayDefer || f->expansion != 0,
                                         &f->expansion, &expanded, &expandedSize);
            if (r == 2) {
                if (!f->expansion)
                    f->expansion = 1;
                if (final)
                    continue;
                return STORE_WAIT;
            }
            f->expansion = 0;
            if (r == 0) {
                FreeData(f);
                *refetch = true;
                return STORE_STOP;
            }
            break;
        }
    }
    if (expanded)
        ASSERT_MSG(f->nameId != FC_NAME_DEP_TABLE && f->nameId != FC_NAME_DEP_TABLE_OLD, "expanded dependency table");
    WriteStream(s.archive, f->dataId, 0, expanded ? expanded : f->data, expanded ? expandedSize : f->dataSize, 0);
    if (expanded)
        MemFree(expanded);
    for (u32 step = 0; step < MAX_RECONCILE_STEPS; ++step) {
        u32 low = 0, high = 0;
        if (!ExeFileGetLinkRange(s.archive, f->nameId | FC_BASE_BIT, &low, &high) || (high & ~FC_BASE_BIT) <= f->dataId)
            break;
        ExeFileDelete(s.archive, high);
    }
    if (f->nameId != f->dataId)
        ASSERT_MSG(ExeFileLink(s.archive, f->nameId, f->dataId), "link failed");
    if (f->nameId == FC_NAME_DEP_TABLE || f->nameId == FC_NAME_DEP_TABLE_OLD)
        *corrupt = FcParseDepFile(f->nameId, f->dataSize, f->data);
    FreeData(f);
    return STORE_FINISHED;
}

// Files that arrive side by side are stored in any order: a map expanded before the models it
// names would miss them for good (its props would keep no collision), so it waits for those still
// on their way. Only the archive-task queue waits: the background queue stores in order, and a file
// waiting at its front would hold up what it waits for.
bool AwaitsNeeds(FcPendingFile* f) {
    if (!g_hooks.needs)
        return false;
    if (!f->needsKnown) {
        g_hooks.needs(f->nameId, f->data, f->dataSize, &f->needs);
        f->needsKnown = true;
    }
    for (u32 id : f->needs) {
        if (id != f->nameId && FcIsOnItsWay(id, f->priority))
            return true;
    }
    return false;
}

u32 StoreOne(FcPendingFile* f, u32 queue, bool final, bool* refetch, u32* corrupt) {
    ArchiveState& s = Arc();
    if (final && !f->expansion) {
        if (f->data && !f->staged)
            Stage(f);
        FreeData(f);
        CloseBase(f);
        return STORE_FINISHED;
    }
    if (f->staged && !f->data) {
        if (!LoadStaged(f)) {
            *refetch = true;
            return STORE_STOP;
        }
    }
    if (f->transferSize) {
        if (!f->data)
            return STORE_STOP;
        if (f->base && !f->baseMarker) {
            if (!ExeFileStreamOpen(s.archive, f->base | FC_BASE_BIT, 0, EXE_STREAM_READ, &f->baseMarker)) {
                f->baseMarker = 0;
                f->base = 0;
            }
        }
        if (!Decode(f)) {
            *refetch = true;
            return STORE_STOP;
        }
    }
    if (!f->data)
        return STORE_STOP;
    if (f->kind & 0x80000000)
        f->kind = g_hooks.kind ? (g_hooks.kind(f->nameId, f->data, f->dataSize) & 3) : 0;
    if (f->kind & FC_KIND_ARCHIVE_TASK) {
        if (!s.task) {
            Stage(f);
            return STORE_FINISHED;
        }
        if (!OnArchiveTask())
            return queue == FC_QUEUE_BACKGROUND ? STORE_MOVE : STORE_STOP;
    }
    if (s.defer && !final && (f->kind & FC_KIND_DEFERRABLE))
        return STORE_STOP;
    if (queue == FC_QUEUE_ARCHIVE_TASK && !f->expansion && AwaitsNeeds(f))
        return STORE_WAIT;
    return Commit(f, final, s.defer, refetch, corrupt);
}

void FreePending(FcPendingFile* f) {
    ArchiveState& s = Arc();
    s.queues[f->queue][f->priority].erase(f->link);
    s.pending.erase(f->dataId);
    CloseBase(f);
    if (f->stagedMarker && s.archive)
        ExeFileStreamClose(s.archive, f->dataId, FC_STAGED_STREAM, &f->stagedMarker);
    // A stepped expansion holds memory of its own until it finishes or is told to let go.
    if (f->expansion && g_hooks.abandon)
        g_hooks.abandon(f->nameId, f->dataId, f->data, f->dataSize, &f->expansion);
    f->expansion = 0;
    FreeData(f);
    delete f;
}

FcPendingFile* FirstInQueue(u32 queue) {
    ArchiveState& s = Arc();
    for (u32 p = 3; p-- > 0;) {
        if (!s.queues[queue][p].empty())
            return s.queues[queue][p].front();
    }
    return nullptr;
}

i32 StoreTimerProc(void*) {
    if (!FcArchiveEnterPass())
        return 1;
    const u32 r = FcArchiveProcess(FC_QUEUE_BACKGROUND, false);
    FcArchiveLeavePass();
    if (r & 1)
        FcPump(true);
    if (r & 2) {
        std::lock_guard<std::recursive_mutex> hold(Arc().lock);
        return Arc().defer ? 1 : 0;
    }
    return EXE_TIMER_NONE;
}

void FinalPasses(u32 queue) {
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> hold(Arc().lock);
            if (!FirstInQueue(queue))
                return;
        }
        if (FcArchiveProcess(queue, true) == 0)
            break;
    }
}

void OnShutdown(EvtDispatchState*, const void*) {
    ArchiveState& s = Arc();
    while (!FcArchiveEnterPass())
        ExeIoSleep(1);
    FinalPasses(FC_QUEUE_ARCHIVE_TASK);
    FcArchiveLeavePass();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.task = nullptr;
}

}  // namespace

void FcArchiveMakeStaged(const void* data, u32 dataSize, u32 crc, u32 uncompressedSize, u32 transferSize,
                         Array<u8>* out) {
    const u32 length = transferSize ? transferSize : uncompressedSize;
    const u32 padded = (length + 3) & ~3u;
    out->Clear();
    out->SetCount(padded + FC_STAGED_TRAILER, true);
    std::memcpy(out->Data(), data, length < dataSize ? length : dataSize);
    LeWrite32(out->Data() + padded, crc);
    LeWrite32(out->Data() + padded + 4, uncompressedSize);
    LeWrite32(out->Data() + padded + 8, transferSize);
}

bool FcArchiveReadStaged(const void* record, u32 size, FcStagedInfo* out) {
    if (!record || size < FC_STAGED_TRAILER + 1)
        return false;
    const u8* t = static_cast<const u8*>(record) + size - FC_STAGED_TRAILER;
    FcStagedInfo info{LeRead32(t), LeRead32(t + 4), LeRead32(t + 8), 0};
    info.length = info.transferSize ? info.transferSize : info.uncompressedSize;
    if (info.length == 0 || info.length > size - FC_STAGED_TRAILER || info.uncompressedSize > MAX_FILE_SIZE)
        return false;
    *out = info;
    return true;
}

u32 FcArchiveDecodeFile(u32 dataId, u32 crc, u32 uncompressedSize, u32 transferSize, const void* data, u32 dataSize,
                        const void* base, u32 baseSize, void** out) {
    *out = nullptr;
    // Sizes come from the server: checked before anything is allocated.
    if (!data || !uncompressedSize || transferSize > uncompressedSize || uncompressedSize > MAX_FILE_SIZE ||
        dataSize < transferSize)
        return FC_DECODE_SIZE;
    void* plain = MEM_ALLOC(uncompressedSize, 0);
    if (!CmpDecompress(plain, uncompressedSize, data, transferSize, baseSize ? base : nullptr, baseSize)) {
        MemFree(plain);
        return FC_DECODE_CORRUPT;
    }
    u8 id[4];
    LeWrite32(id, dataId);
    if (CrcCompute(CrcCompute(0, plain, uncompressedSize), id, 4) != crc) {
        MemFree(plain);
        return FC_DECODE_CHECKSUM;
    }
    *out = plain;
    return FC_DECODE_OK;
}

void FcSetFileHooks(const FcFileHooks* hooks) {
    g_hooks = hooks ? *hooks : FcFileHooks{};
}

void FcArchiveStart(ExeArchiveFile* archive) {
    ArchiveState& s = Arc();
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        s.archive = archive;
        s.threshold = 0;
        s.defer = false;
    }
    ExeTimerCreate(&s.timer, StoreTimerProc, 0, nullptr, FcGetPropSet());
}

void FcArchiveBindTask() {
    ArchiveState& s = Arc();
    EvtTask* task = PropGetCurrent() ? EvtCurrentTaskOrNull() : nullptr;
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.task = task;
    if (task)
        EvtRegisterHandler(EVT_GROUP_SHUTDOWN, OnShutdown, 0);
}

void FcArchiveStop() {
    ArchiveState& s = Arc();
    if (s.timer) {
        AssertCanWait(s.timer, EXE_TIMER_WAIT);
        s.timer = nullptr;
    }
    while (!FcArchiveEnterPass())
        ExeIoSleep(1);
    FinalPasses(FC_QUEUE_BACKGROUND);
    FinalPasses(FC_QUEUE_ARCHIVE_TASK);
    FcArchiveLeavePass();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // Files whose expansion never finished: their staged copies (if any) wait for the next run.
    while (!s.pending.empty())
        FreePending(s.pending.begin()->second);
    s.archive = nullptr;
    s.task = nullptr;
    if (s.context) {
        FcDepContextFree(s.context);
        s.context = nullptr;
    }
}

u32 FcArchiveCheck(FcDepContext**, u32 priority, u32 dataId, u32 nameId, u32* base, u32* received) {
    ArchiveState& s = Arc();
    *base = 0;
    *received = 0;
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.archive || !dataId)
        return 0;
    if (priority > 2)
        priority = 2;
    auto it = s.pending.find(dataId);
    if (it != s.pending.end()) {
        FcPendingFile* f = it->second;
        if (!f->inPass)
            RaisePriority(f, priority);
        *base = f->base;
        *received = (f->data || f->staged) ? 1 : 0;
        return 0;
    }
    u32 low = 0, high = 0;
    if (ExeFileExists(s.archive, dataId, 0) && ExeFileGetLinkRange(s.archive, dataId, &low, &high) && low == nameId &&
        high == dataId)
        return 1;
    u32 found = 0;
    if (nameId) {
        found = Reconcile(s.archive, nameId, dataId, nameId);
        if (const u32 b = Reconcile(s.archive, nameId | FC_BASE_BIT, dataId, nameId))
            found = b;
    }
    auto* f = new FcPendingFile;
    f->dataId = dataId;
    f->nameId = nameId;
    f->base = found;
    f->priority = priority;
    f->queue = FC_QUEUE_BACKGROUND;
    PendingList& l = s.queues[FC_QUEUE_BACKGROUND][priority];
    f->link = l.insert(l.end(), f);
    s.pending.emplace(dataId, f);
    f->staged = ExeFileExists(s.archive, dataId, FC_STAGED_STREAM);
    *base = found;
    if (f->staged) {
        *received = 1;
        if (priority >= s.threshold)
            WakeTimer();
    }
    return 0;
}

void FcArchiveStoreFile(u32 dataId, u32 base, u32 crc, u32 uncompressedSize, u32 transferSize, void* bytes) {
    ArchiveState& s = Arc();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto it = s.pending.find(dataId);
    FcPendingFile* f = it == s.pending.end() ? nullptr : it->second;
    // A second copy of a file (or one nobody waits for) is not taken over.
    if (!s.archive || !f || f->data || f->staged || f->stagedMarker || f->expansion || f->inPass) {
        if (bytes)
            MemFree(bytes);
        return;
    }
    if (base != f->base) {
        CloseBase(f);
        f->base = base;
    }
    if (f->base && !f->baseMarker) {
        if (!ExeFileStreamOpen(s.archive, f->base | FC_BASE_BIT, 0, EXE_STREAM_READ, &f->baseMarker)) {
            f->baseMarker = 0;
            f->base = 0;
        }
    }
    f->crc = crc;
    f->uncompressedSize = uncompressedSize;
    f->transferSize = transferSize;
    f->data = bytes;
    f->dataSize = transferSize ? transferSize : uncompressedSize;
    if (f->priority < s.threshold)
        Stage(f);
    else
        WakeTimer();
}

u32 FcArchiveProcess(u32 queue, bool final) {
    ArchiveState& s = Arc();
    std::unique_lock<std::recursive_mutex> hold(s.lock);
    if (!s.archive)
        return 0;
    for (;;) {
        FcPendingFile* f = FirstInQueue(queue);
        if (!f)
            return 0;
        if (!final && (f->priority < s.threshold || (s.defer && f->kind != 0x80000000 && (f->kind & FC_KIND_DEFERRABLE))))
            return 0;
        // A file still on its way has nothing to store. Held by a pass, its bytes arriving meanwhile
        // would be refused as a second copy, and the file would never be stored.
        if (!final && !f->data && !f->staged)
            return 0;
        f->inPass = true;
        bool refetch = false;
        u32 corrupt = 0;
        hold.unlock();
        u32 r = StoreOne(f, queue, final, &refetch, &corrupt);
        hold.lock();
        f->inPass = false;
        if (refetch) {
            // Only passes free pending files, so the record outlives the unlocked call.
            const u32 dataId = f->dataId, nameId = f->nameId;
            hold.unlock();
            Refetch(dataId, nameId);
            hold.lock();
        }
        if (r == STORE_FINISHED || (final && r == STORE_STOP)) {
            const u32 dataId = f->dataId, nameId = f->nameId;
            FreePending(f);
            if (corrupt) {
                // Reported once the file is gone, so that the copy asked for again is taken over.
                hold.unlock();
                FcReportCorrupt(dataId, nameId, corrupt);
            }
            return 3;
        }
        if (r == STORE_WAIT)
            return 2;
        if (r == STORE_MOVE && queue == FC_QUEUE_BACKGROUND) {
            Relink(f, FC_QUEUE_ARCHIVE_TASK, f->priority);
            if (s.task)
                EvtTaskWakeNow(s.task);
            continue;
        }
        // The file stays where it is; it gets another chance when woken.
        return 0;
    }
}

void FcArchiveSetThreshold(u32 threshold, bool defer) {
    ArchiveState& s = Arc();
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        s.threshold = threshold & 3;
        s.defer = defer;
    }
    WakeTimer();
}

void FcArchiveResetPriorities() {
    ArchiveState& s = Arc();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    for (u32 q = 0; q < 2; ++q) {
        for (u32 p = 1; p < 3; ++p) {
            while (!s.queues[q][p].empty())
                Relink(s.queues[q][p].front(), q, 0);
        }
    }
}

u32 FcParseDepFile(u32 nameId, u32 size, const void* bytes) {
    if (nameId != FC_NAME_DEP_TABLE)
        return 0;
    Array<FcPair> pairs(64);
    if (const u32 error = FcDepParsePairs(bytes, size, &pairs))
        return error;
    FcDepClear();
    FcDepLoadTable(bytes, size);
    ArchiveState& s = Arc();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.archive || !ExeFileIsWritable(s.archive))
        return 0;
    ExeFileSetFlushMode(s.archive, false);
    for (const FcPair& p : pairs) {
        if (p.nameId <= FC_PRUNE_KEEP_LAST || (p.nameId & FC_BASE_BIT))
            continue;
        u32 low = 0, high = 0;
        if (!ExeFileGetLinkRange(s.archive, p.nameId, &low, &high) || high == p.dataId)
            continue;
        // The archive has another version linked: keep both as delta bases for the new one.
        if (high != p.nameId && high > FC_PRUNE_KEEP_LAST && !(high & FC_BASE_BIT))
            MoveToBase(s.archive, high);
        MoveToBase(s.archive, p.nameId);
    }
    ExeFileSetFlushMode(s.archive, true);
    return 0;
}

bool FcArchiveEnterPass() {
    return !Arc().passRunning.exchange(true);
}

void FcArchiveLeavePass() {
    Arc().passRunning.store(false);
}

u32 FcArchivePendingCount() {
    ArchiveState& s = Arc();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return static_cast<u32>(s.pending.size());
}
