// The dependency lookup: the table that maps each name id to its current data id and to the name
// ids it needs, and the expansion of requests into ordered (data id, name id) pairs.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Net/FileClient/FcInternal.h"

namespace {

struct LookupFileDepend {
    u32 nameId;
    u32 dataId;
    u32 depCount;
    u32 depStart;  // index into the shared dependency array
};

struct DepState {
    std::recursive_mutex lock;  // innermost of the file client's locks
    std::unordered_map<u32, u32> byName;  // name id -> index into records
    std::vector<LookupFileDepend> records;
    std::vector<u32> deps;
    bool loaded = false;
};

DepState& Dep() {
    // Lives for the process: requests are expanded from server threads that may outlive the
    // function statics at exit.
    static DepState* s = new DepState;
    return *s;
}

// Debug traces of the lookup go nowhere in release builds.
void FcDepTrace(const char* format, ...) {}

// Walks a table; calls `record` for each (data id, name id, deps, count). Returns 0 or the error.
template <class Proc>
u32 WalkTable(const void* bytes, u32 size, Proc&& record) {
    if (!bytes || size < 4 || (size & 3))
        return FC_DEP_ERR_TRUNCATED;
    const u8* p = static_cast<const u8*>(bytes);
    const u32 words = size / 4;
    if (LeRead32(p) != 0)
        return FC_DEP_ERR_HEADER;
    u32 i = 1;
    while (i < words) {
        if (words - i < 2)
            return FC_DEP_ERR_TRUNCATED;
        const u32 dataId = LeRead32(p + 4 * i);
        const u32 nameId = LeRead32(p + 4 * (i + 1));
        if (dataId == 0)
            return FC_DEP_ERR_DATA_ID;
        if (nameId == 0)
            return FC_DEP_ERR_NAME_ID;
        const u32 first = i + 2;
        u32 end = first;
        while (end < words && LeRead32(p + 4 * end) != 0)
            ++end;
        if (end >= words)
            return FC_DEP_ERR_UNTERMINATED;
        record(dataId, nameId, p + 4 * first, end - first);
        i = end + 1;
    }
    return FC_DEP_OK;
}

}  // namespace

struct FcDepContext {
    std::vector<std::pair<u32, bool>> stack;  // (record index, emit-only)
    std::unordered_set<u32> emitted;           // name ids already in the output
    std::unordered_set<u32> expanded;          // records whose dependencies were pushed once
};

u32 FcDepLoadTable(const void* bytes, u32 size) {
    // Checked in full first, so that a bad table leaves the lookup as it was.
    const u32 error = WalkTable(bytes, size, [](u32, u32, const u8*, u32) {});
    if (error)
        return error;
    DepState& s = Dep();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    WalkTable(bytes, size, [&](u32 dataId, u32 nameId, const u8* list, u32 count) {
        if (s.byName.count(nameId)) {
            // A name id occurs once: the first record holds.
            FcDepTrace("FcDep duplicate %#x", nameId);
            return;
        }
        LookupFileDepend rec{nameId, dataId, count, static_cast<u32>(s.deps.size())};
        for (u32 k = 0; k < count; ++k)
            s.deps.push_back(LeRead32(list + 4 * k));
        s.byName.emplace(nameId, static_cast<u32>(s.records.size()));
        s.records.push_back(rec);
    });
    s.deps.shrink_to_fit();
    s.loaded = true;
    return FC_DEP_OK;
}

void FcDepClear() {
    DepState& s = Dep();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.byName.clear();
    s.records.clear();
    s.deps.clear();
    s.loaded = false;
}

bool FcDepIsLoaded() {
    DepState& s = Dep();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return s.loaded;
}

void FcDepAllFiles(Array<FcPair>* pairs) {
    DepState& s = Dep();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    for (const LookupFileDepend& r : s.records)
        pairs->Push(FcPair{r.dataId, r.nameId});
}

void FcDepResolve(Array<FcPair>* pairs, FcDepContext** context, bool noDependencies) {
    if (!*context)
        *context = new FcDepContext;
    FcDepContext& c = **context;
    c.stack.clear();
    c.emitted.clear();
    c.expanded.clear();
    DepState& s = Dep();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    for (u32 i = pairs->Count(); i-- > 0;) {
        const u32 nameId = (*pairs)[i].nameId;
        auto it = s.byName.find(nameId);
        if (it == s.byName.end()) {
            FcDepTrace("Dep missing for %#x", nameId);
            continue;
        }
        c.stack.emplace_back(it->second, noDependencies);
    }
    pairs->Clear();
    while (!c.stack.empty()) {
        const auto [index, emitOnly] = c.stack.back();
        c.stack.pop_back();
        const LookupFileDepend& r = s.records[index];
        if (c.emitted.count(r.nameId))
            continue;
        // A record is expanded at most once: a cycle in the table ends at the second visit.
        if (!emitOnly && r.depCount && c.expanded.insert(r.nameId).second) {
            c.stack.emplace_back(index, true);
            for (u32 k = 0; k < r.depCount; ++k) {
                const u32 dep = s.deps[r.depStart + k];
                auto it = s.byName.find(dep);
                if (it == s.byName.end()) {
                    FcDepTrace("FcDep (%#x, %#x:%#x)", dep, r.dataId, r.nameId);
                    continue;
                }
                if (!c.emitted.count(dep))
                    c.stack.emplace_back(it->second, false);
            }
            continue;
        }
        c.emitted.insert(r.nameId);
        pairs->Push(FcPair{r.dataId, r.nameId});
    }
}

void FcDepContextFree(FcDepContext* context) {
    delete context;
}

u32 FcDepParsePairs(const void* bytes, u32 size, Array<FcPair>* pairs) {
    const u32 error = WalkTable(bytes, size, [&](u32 dataId, u32 nameId, const u8*, u32) {
        pairs->Push(FcPair{dataId, nameId});
    });
    if (error)
        return error;
    std::stable_sort(pairs->begin(), pairs->end(), [](const FcPair& a, const FcPair& b) { return a.nameId < b.nameId; });
    return FC_DEP_OK;
}
