// Model files asked for ahead of their use: their bloated streams are opened early, and up to 32
// ready ones are kept alive as models so that a later creation finds the data cached. Interactive
// thread only; the file layer reads in the background and is observed through the stream's size.
#include <cstddef>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"

namespace {

constexpr u32 READY_KEEP = 32;        // ready entries kept alive beyond what is pending
constexpr u32 BUCKETS_FIRST = 8;
constexpr u32 BUCKETS_MAX = 1024;
// Requests come from game data: outstanding reads are bounded so that a flood keeps nothing.
constexpr u32 PENDING_MAX = 256;
constexpr float ORIGIN[3] = {0.0f, 0.0f, 0.0f};

struct PreloadEntry {
    u32 fileId;  // first: the hash finds its key there
    HashNode node;
    ListLink recent;
    ListLink pending;
    HFile file;
    HModel model;
};

bool DefaultReady(HFile f) {
    return FileIsReady(f);
}
u32 DefaultSize(HFile f) {
    return FileGetSize(f);
}

struct PreloadState {
    PreloadState() {
        HashConstruct(&hash);
        HashInitialize(&hash, HASH_NODE_OFFSET(PreloadEntry, node), BUCKETS_FIRST);
        HashSetLimit(&hash, BUCKETS_MAX);
    }
    // What remains at exit is only detached: the handle layer may already be gone.
    ~PreloadState() {
        recent.UnlinkAll();
        pending.UnlinkAll();
        HashDestroy(&hash);
    }
    PreloadState(const PreloadState&) = delete;
    PreloadState& operator=(const PreloadState&) = delete;
    HashTable hash;
    CList<PreloadEntry> recent{static_cast<i32>(offsetof(PreloadEntry, recent))};
    CList<PreloadEntry> pending{static_cast<i32>(offsetof(PreloadEntry, pending))};
    u32 count = 0;
    u32 pendingCount = 0;
    bool (*ready)(HFile) = DefaultReady;
    u32 (*size)(HFile) = DefaultSize;
};

PreloadState& S() {
    static PreloadState s;
    return s;
}

u32 Hash(u32 id) {
    return HashBytes(&id, sizeof id);
}

PreloadEntry* Find(u32 id) {
    return HashFind<PreloadEntry>(&S().hash, Hash(id), [&](const PreloadEntry* e) { return e->fileId == id; });
}

void LeavePending(PreloadEntry* e) {
    S().pending.Unlink(e);
    --S().pendingCount;
    HandleCloseSafe(e->file);
    e->file = nullptr;
}

void Drop(PreloadEntry* e) {
    PreloadState& s = S();
    if (e->file) LeavePending(e);
    HandleCloseSafe(e->model);
    s.recent.Unlink(e);
    HashRemove(&s.hash, e);
    delete e;
    --s.count;
}

enum class Done { Waiting, Made, Dropped };

Done Complete(PreloadEntry* e) {
    PreloadState& s = S();
    if (!s.ready(e->file)) return Done::Waiting;
    // A stream that is ready yet empty never grows: waiting on it would keep it for ever.
    if (s.size(e->file) == 0) {
        Drop(e);
        return Done::Dropped;
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(e->fileId, name);
    e->model = ModelCreateUntextured(name, ORIGIN);
    LeavePending(e);
    return Done::Made;
}

}  // namespace

u32 ModelPreload(const char16_t* fileName) {
    ASSERT(fileName);
    PreloadState& s = S();
    const u32 id = FileNameToId(fileName);
    if (!id) return 1;
    if (PreloadEntry* e = Find(id)) {
        if (!e->model && Complete(e) == Done::Dropped) return 1;
        s.recent.LinkBack(e);
        // A completed entry whose creation failed has nothing left to wait for.
        return e->file ? 0 : 1;
    }
    if (ModelFileIsCached(MODEL_RECORD_DATA, fileName) || !FileIdStreamExists(nullptr, id, MDL_STREAM_BLOATED_MODEL))
        return 1;
    if (s.pendingCount >= PENDING_MAX) {
        LogPrintA(2, "ModelPreload: %u reads outstanding, %#x not preloaded", s.pendingCount, id);
        return 1;
    }
    HFile file = FileOpenArchiveId(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_READ, nullptr);
    if (!file) return 1;
    auto* e = new PreloadEntry{};
    ListInit(&e->recent);
    ListInit(&e->pending);
    e->fileId = id;
    e->file = file;
    ++s.count;
    HashAdd(&s.hash, e, Hash(id));
    s.recent.LinkBack(e);
    s.pending.LinkBack(e);
    ++s.pendingCount;
    return Complete(e) == Done::Waiting ? 0 : 1;
}

void ModelPreloadUpkeep() {
    PreloadState& s = S();
    for (PreloadEntry* e = s.pending.First(); e;) {
        PreloadEntry* next = s.pending.Next(e);
        Complete(e);
        e = next;
    }
    for (PreloadEntry* e = s.recent.First(); e && s.count > READY_KEEP;) {
        PreloadEntry* next = s.recent.Next(e);
        if (!e->file) Drop(e);
        e = next;
    }
}

void ModelPreloadShutdown() {
    PreloadState& s = S();
    while (PreloadEntry* e = s.recent.First()) Drop(e);
}

u32 ModelPreloadCountForTests(u32* pending) {
    if (pending) *pending = S().pendingCount;
    return S().count;
}

HModel ModelPreloadFindForTests(u32 fileId) {
    const PreloadEntry* e = Find(fileId);
    return e ? e->model : nullptr;
}

u32 ModelPreloadRecentForTests(u32* ids, u32 max) {
    u32 n = 0;
    for (const PreloadEntry* e = S().recent.First(); e && n < max; e = S().recent.Next(e)) ids[n++] = e->fileId;
    return n;
}

void ModelPreloadSetProbeForTests(bool (*ready)(HFile), u32 (*size)(HFile)) {
    S().ready = ready ? ready : DefaultReady;
    S().size = size ? size : DefaultSize;
}
