// The game view's services that the shell calls: the in-game windows' context (one per process,
// living from the UI context's creation to its destruction, reset when another account logs in) and
// the constant tables that the preference value callbacks hand out.
//
// Least forms until the game view is built: each call is recorded for the tests, the context holds
// nothing yet and no kind has a table.
#pragma once
#include "Base/rtl/Types.h"

// ---- In-game context ---------------------------------------------------------------------------------
// Builds the context and resets it; a second one is a failed check.
void GmContextCreate();
// Resets the contexts of the in-game windows and the in-game context (a failed check without one).
void GmContextsReset();
// Tears them down; nothing when no context exists.
void GmContextsDestroy();

// ---- Constant tables -----------------------------------------------------------------------------------
// The table of a kind and its entry count; both null and 0 for a kind without one.
void GmApiTableForKind(u32 kind, const void** table, u32* count);

// ---- Tests -----------------------------------------------------------------------------------------------
enum GmViewCall : u32 {
    GM_CALL_CONTEXT_CREATE,
    GM_CALL_CONTEXTS_RESET,
    GM_CALL_CONTEXTS_DESTROY,
    GM_CALL_TABLE_FOR_KIND,
};
struct GmViewCallRecord {
    GmViewCall call;
    u32 kind;  // GM_CALL_TABLE_FOR_KIND
};
// The calls so far, oldest first; the call empties the record.
u32 GmViewTakeCallsForTest(GmViewCallRecord* out, u32 capacity);
// Whether the in-game context exists.
bool GmContextExistsForTest();
