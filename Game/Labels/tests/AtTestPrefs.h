// Test support: the preferences, loaded before any task exists, with timers that never fire.
#pragma once

#include "Os/PrApi.h"

inline void AtTestPrefsStart() {
    PrServices services{};
    services.timerStart = [](void (*)(EvtDispatchState*, const void*), u32, float) {};
    services.timerStop = [](void (*)(EvtDispatchState*, const void*), u32) {};
    PrSetServices(&services);
    PrStartup();
}
