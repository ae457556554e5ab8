/*
 * Keeps two process-wide counts, one for full detail and one for immediate opacity, which a
 * non-zero flag raises and zero lowers, so overlapping requests nest until each is withdrawn.
 */
#include <atomic>
#include "Engine/Model/ModelApi.h"

namespace {
std::atomic<u32> s_fullDetail{0};
std::atomic<u32> s_immediateOpacity{0};
}  // namespace

void ModelFullDetailAdd(u32 flag) {
    if (flag)
        ++s_fullDetail;
    else
        --s_fullDetail;
}
u32 ModelFullDetailGetCount() { return s_fullDetail; }
void ModelSetImmediateOpacity(u32 flag) {
    if (flag)
        ++s_immediateOpacity;
    else
        --s_immediateOpacity;
}
u32 ModelGetImmediateOpacityCount() { return s_immediateOpacity; }
// The keep flag goes with the builder.
void ModelShutdown(uptr) { ModelSetKeepData(0); }
