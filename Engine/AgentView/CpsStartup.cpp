#include "Engine/AgentView/CpsApi.h"

namespace {
bool s_started = false;
}

// The composite data is read once here; the tables outlive the shut-down, which only drops what
// the composites made.
void CpsStartup() {
    CompositeStartup();
    s_started = true;
}
uptr CpsShutdown() {
    CompositeTextureCacheClear();
    s_started = false;
    return 0;
}
bool CpsIsStarted() {
    return s_started;
}
