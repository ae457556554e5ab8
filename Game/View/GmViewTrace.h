// The game view's step trace for tests: which steps of its frame ran, in order, with a word each.
// Off unless a test switches it on; it never allocates while on.
#pragma once
#include "Base/rtl/Types.h"

enum GmViewTraceStep : u32 {
    GMVIEW_TRACE_CHILD,  // a child was created; word: its id
    GMVIEW_TRACE_PUMP,
    GMVIEW_TRACE_TEXT_PUMP,
    GMVIEW_TRACE_SCRATCH,
    GMVIEW_TRACE_FLUSH_CONNECTIONS,
    GMVIEW_TRACE_CAMERA_UPDATE,
    GMVIEW_TRACE_SET_CAMERA,
    GMVIEW_TRACE_AGENTS_CAMERA,
    GMVIEW_TRACE_LABELS_STEP,
    GMVIEW_TRACE_PERSON_STEP,
    GMVIEW_TRACE_WALK,
    GMVIEW_TRACE_AGENTS_UPDATE,
    GMVIEW_TRACE_MODEL_CLOCK,
    GMVIEW_TRACE_MAP_UPDATE,
    GMVIEW_TRACE_VIEW_CHANGED,
    GMVIEW_TRACE_AGENTS_COLLECT,
    GMVIEW_TRACE_CURSOR,
    GMVIEW_TRACE_VIEW_PUSH,
    GMVIEW_TRACE_REFLECTION,
    GMVIEW_TRACE_VIEW_POP,
    GMVIEW_TRACE_MAP_DRAW,
    GMVIEW_TRACE_DEVICE_FLUSH,
    GMVIEW_TRACE_POSTPROC,
    GMVIEW_TRACE_FORM_FULL_SCREEN,
    GMVIEW_TRACE_FORM_WINDOWED,
    GMVIEW_TRACE_CURSOR_SET,    // word: the cursor file, 0 for the default
    GMVIEW_TRACE_DESTROY_TEXT,  // the destroy confirmation's text
    GMVIEW_TRACE_CLICK_MOVE,
    GMVIEW_TRACE_GIVE_ITEM,
    GMVIEW_TRACE_DISTRICT,      // word: the district number sent to "District"
};
struct GmViewTraceEntry {
    GmViewTraceStep step;
    u32 word;
};
inline constexpr u32 GMVIEW_TRACE_CAPACITY = 512;

void GmViewTraceNote(GmViewTraceStep step, u32 word);
// Switches the trace on (emptied) or off.
void GmViewTraceEnable(bool on);
// The entries so far, oldest first; the trace keeps the first GMVIEW_TRACE_CAPACITY.
u32 GmViewTraceRead(const GmViewTraceEntry** out);
void GmViewTraceClear();
