#include "Engine/AgentView/CpsApi.h"

namespace {
bool s_started = false;
}

// Until the data archive is readable there is no composite data to parse; the layer only
// records that it was brought up, so the shut-down pairs with it.
void CpsStartup() { s_started = true; }
uptr CpsShutdown() {
    s_started = false;
    return 0;
}
bool CpsIsStarted() { return s_started; }
