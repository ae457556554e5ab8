// The preview cache's release: nothing is cached yet, so it only counts its calls.
#include "Engine/AgentView/CpsApi.h"

namespace {
u32 s_releaseCalls = 0;
}  // namespace

void CompositeReleaseCache() {
    ++s_releaseCalls;
}

u32 CompositeReleaseCacheCallsForTest() {
    return s_releaseCalls;
}
