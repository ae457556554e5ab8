// The call trace of the least forms.
#include "Engine/Gr/GrInternal.h"

namespace {

constinit GrLeastTracer s_tracer = nullptr;

}  // namespace

void GrSetLeastTracer(GrLeastTracer tracer) {
    s_tracer = tracer;
}

void GrLeastTrace(const char* name, u32 arg) {
    if (s_tracer) s_tracer(name, arg);
}
