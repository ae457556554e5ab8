/*
 * Keeps a fixed table of modules whose slots are themselves the handles given to callers.
 * Registering fills a slot, loading returns its address and raises its count, and the procedure
 * lookups search the slot's export table. One mutex guards the table. Freeing only lowers the
 * count; a slot is emptied by unregistering.
 */
#include "Os/Platform/Module/PlatModule.h"

#include <strings.h>

#include <cstring>
#include <mutex>

struct PlatModule {
    char name[PLAT_MODULE_NAME_CHARS];
    const PlatModuleExport* exports;
    u32 count;
    bool (*available)();
    u32 loads;
};

namespace {

std::mutex s_lock;
PlatModule s_modules[PLAT_MODULE_MAX];

PlatModule* Find(const char* name) {
    if (!name || !*name) return nullptr;
    for (PlatModule& m : s_modules)
        if (m.name[0] && strcasecmp(m.name, name) == 0) return &m;
    return nullptr;
}

bool IsSlot(const PlatModule* module) {
    // Tests the address alone, so null or a pointer from elsewhere is refused before anything is
    // read through it.
    return module >= s_modules && module < s_modules + PLAT_MODULE_MAX;
}

}  // namespace

bool PlatModuleRegister(const char* name, const PlatModuleExport* exports, u32 count, bool (*available)()) {
    if (!name || !*name || std::strlen(name) >= PLAT_MODULE_NAME_CHARS || (count && !exports)) return false;
    std::lock_guard<std::mutex> hold(s_lock);
    PlatModule* m = Find(name);
    if (!m) {
        for (PlatModule& free : s_modules)
            if (!free.name[0]) {
                m = &free;
                break;
            }
        if (!m) return false;
        std::memset(m, 0, sizeof *m);
        std::strcpy(m->name, name);
    }
    // A name that is already registered arrives here too: its exports are swapped, while its load
    // count and the handles already given out stay as they are.
    m->exports = exports;
    m->count = count;
    m->available = available;
    return true;
}

bool PlatModuleUnregister(const char* name) {
    std::lock_guard<std::mutex> hold(s_lock);
    PlatModule* m = Find(name);
    if (!m) return false;
    // The empty name is what marks a slot as free; the load count goes with it, even if loads are
    // outstanding.
    std::memset(m, 0, sizeof *m);
    return true;
}

PlatModule* PlatModuleLoad(const char* name) {
    std::lock_guard<std::mutex> hold(s_lock);
    PlatModule* m = Find(name);
    // The callback runs with the lock held, and the mutex is not recursive, so it must not call
    // back into this registry.
    if (!m || (m->available && !m->available())) return nullptr;
    ++m->loads;
    return m;
}

PlatModuleProc PlatModuleGetProc(PlatModule* module, const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> hold(s_lock);
    if (!IsSlot(module) || !module->name[0]) return nullptr;
    for (u32 i = 0; i < module->count; ++i)
        if (module->exports[i].name && std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].proc;
    return nullptr;
}

PlatModuleProc PlatModuleGetProcOrdinal(PlatModule* module, u32 ordinal) {
    // Ordinal 0 marks exports without an ordinal, so searching for it would hit one of those.
    if (!ordinal) return nullptr;
    std::lock_guard<std::mutex> hold(s_lock);
    if (!IsSlot(module) || !module->name[0]) return nullptr;
    for (u32 i = 0; i < module->count; ++i)
        if (module->exports[i].ordinal == ordinal) return module->exports[i].proc;
    return nullptr;
}

bool PlatModuleFree(PlatModule* module) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!IsSlot(module) || !module->name[0] || module->loads == 0) return false;
    --module->loads;
    return true;
}

u32 PlatModuleLoadCount(const char* name) {
    std::lock_guard<std::mutex> hold(s_lock);
    const PlatModule* m = Find(name);
    return m ? m->loads : 0;
}
