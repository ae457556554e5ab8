// The game view's step trace.
#include "Game/View/GmViewTrace.h"

#include "Base/rtl/EdError.h"

namespace {
bool s_gvtOn = false;
u32 s_gvtCount = 0;
GmViewTraceEntry s_gvtEntries[GMVIEW_TRACE_CAPACITY];
}  // namespace

void GmViewTraceNote(GmViewTraceStep step, u32 word) {
    // Once full, later steps are dropped.
    if (!s_gvtOn || s_gvtCount == GMVIEW_TRACE_CAPACITY) return;
    s_gvtEntries[s_gvtCount++] = {step, word};
}

void GmViewTraceEnable(bool on) {
    s_gvtOn = on;
    // Switching off empties the trace too, so entries must be read before that.
    s_gvtCount = 0;
}

u32 GmViewTraceRead(const GmViewTraceEntry** out) {
    ASSERT(out);
    *out = s_gvtEntries;
    // The entries stay in the shared buffer, which later notes overwrite after a clear.
    return s_gvtCount;
}

void GmViewTraceClear() { s_gvtCount = 0; }
