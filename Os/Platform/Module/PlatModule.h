// Outside libraries by name: a load resolves only to modules compiled into the program and
// registered here (at start-up, or by tests); nothing from the disk or the data archive is ever
// loaded or run. Names compare without case, as the system's file names do.
#pragma once
#include "Base/rtl/Types.h"

struct PlatModule;  // a loaded module
using PlatModuleProc = void (*)();

struct PlatModuleExport {
    const char* name;  // null: reachable by ordinal only
    u32 ordinal;       // 0: reachable by name only
    PlatModuleProc proc;
};

inline constexpr u32 PLAT_MODULE_MAX = 32;
inline constexpr u32 PLAT_MODULE_NAME_CHARS = 64;

// Registers (or replaces) a module. `available`, when given, is asked at every load; false makes
// that load fail (a stand-in that the platform choices switch off). The export table must outlive
// the registration. False when the name is empty or too long or the table is full.
bool PlatModuleRegister(const char* name, const PlatModuleExport* exports, u32 count, bool (*available)());
// Removes a module; handles taken before answer no procedures. False when it is not registered.
bool PlatModuleUnregister(const char* name);

// The module of that name with its load count raised; null when no module of the name is
// registered or it is not available now.
PlatModule* PlatModuleLoad(const char* name);
// A procedure by name or ordinal; null when the module has none (or is gone).
PlatModuleProc PlatModuleGetProc(PlatModule* module, const char* name);
PlatModuleProc PlatModuleGetProcOrdinal(PlatModule* module, u32 ordinal);
// Lowers the load count; false for a module that is not loaded.
bool PlatModuleFree(PlatModule* module);
// The load count of a registered module (tests).
u32 PlatModuleLoadCount(const char* name);
