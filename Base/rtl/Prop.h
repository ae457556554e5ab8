// Property sets: the per-task context. Each set has 24 slots of module state; every thread has a
// current set, and threads without one use the process-wide global set.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 PROP_SLOT_COUNT = 24;

enum : u32 {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_TIME = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT_TASK = 3,
    PROP_SLOT_MAP = 5,
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILE_BATCH = 8,
    PROP_SLOT_MESSAGE = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHARACTER = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEM = 16,
    PROP_SLOT_MISSION = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
};

enum : u32 {
    PROP_FLAG_INTERACTIVE = 1,  // the set may touch the graphics device
    PROP_FLAG_NO_SLOTS = 2,     // run no constructor: every slot stays null
};

struct PropSet {
    void* slots[PROP_SLOT_COUNT];
    u32 notInteractive;
};

// Constructors run with the new set current and may read lower slots; destructors get the slot's
// object.
using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* object);

// Register before any set is created; a later registration replaces an earlier one.
void PropRegisterCreate(u32 slot, PropCreateProc proc);
void PropRegisterDestroy(u32 slot, PropDestroyProc proc);
// What is registered now, so that a test can put back what it replaced.
PropCreateProc PropGetRegisteredCreate(u32 slot);
PropDestroyProc PropGetRegisteredDestroy(u32 slot);

// Constructors run for slots 0 up to 23, the calling thread's current set is kept.
PropSet* PropSetCreate(u32 flags);
// Destructors run for slots 23 down to 0 with the set current; afterwards the set that was current
// before is current again, or none when that was the destroyed set.
void PropSetDestroy(PropSet* set);

PropSet* PropGetCurrent();
void PropSetCurrent(PropSet* set);
PropSet* PropGetGlobal();

// On the current set, or the global set when none is current.
void* PropGetValue(u32 slot);
void PropSetValue(u32 slot, void* object);
bool PropIsInteractive();

// Tears down the global set's objects (23 down to 0) once; entered in the exit list at start.
void PropSetDestroyGlobal();

// Makes a set current for a scope.
class CPropScope {
public:
    explicit CPropScope(PropSet* set) : m_previous(PropGetCurrent()) { PropSetCurrent(set); }
    ~CPropScope() { PropSetCurrent(m_previous); }
    CPropScope(const CPropScope&) = delete;
    CPropScope& operator=(const CPropScope&) = delete;

private:
    PropSet* m_previous;
};
