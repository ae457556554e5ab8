// What the renderer core's files share and nobody else calls.
#pragma once
#include "Base/rtl/Types.h"

// Forgets the id tables and residency records (GrResetForTest).
void GrIdResetForTest();

// The least forms of the device's neighbours report their calls here, so that tests can see the
// order in which the device calls them. Null (the default) reports nothing.
using GrLeastTracer = void (*)(const char* name, u32 arg);
void GrSetLeastTracer(GrLeastTracer tracer);
void GrLeastTrace(const char* name, u32 arg);
