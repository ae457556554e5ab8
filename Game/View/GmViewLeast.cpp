// Least forms of the in-game context and the constant tables: the calls are recorded.
#include <vector>

#include "Base/rtl/EdError.h"
#include "Game/View/GmApi.h"

namespace {

// Keeps one context flag and an ordered log. Creating, resetting or destroying a context, or
// asking for a table, appends one entry, and a test later drains the log. A context must be
// created before it can be reset; destroying has no such check.
bool s_context = false;
std::vector<GmViewCallRecord> s_calls;

}  // namespace

void GmContextCreate() {
    ASSERT_MSG(!s_context, "GmContext: created twice");
    s_context = true;
    s_calls.push_back({GM_CALL_CONTEXT_CREATE, 0});
}

void GmContextsReset() {
    ASSERT_MSG(s_context, "GmContext: none to reset");
    s_calls.push_back({GM_CALL_CONTEXTS_RESET, 0});
}

void GmContextsDestroy() {
    s_context = false;
    s_calls.push_back({GM_CALL_CONTEXTS_DESTROY, 0});
}

void GmApiTableForKind(u32 kind, const void** table, u32* count) {
    ASSERT(table && count);
    *table = nullptr;
    *count = 0;
    s_calls.push_back({GM_CALL_TABLE_FOR_KIND, kind});
}

u32 GmViewTakeCallsForTest(GmViewCallRecord* out, u32 capacity) {
    ASSERT(out || capacity == 0);
    const u32 n = static_cast<u32>(s_calls.size()) < capacity ? static_cast<u32>(s_calls.size()) : capacity;
    for (u32 i = 0; i < n; ++i) out[i] = s_calls[i];
    // Entries that did not fit are dropped too: with five logged and capacity 3, three are
    // returned and two are lost.
    s_calls.clear();
    return n;
}

bool GmContextExistsForTest() {
    return s_context;
}
