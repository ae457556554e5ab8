// Property sets.
#include "Base/rtl/Prop.h"
#include <cstdlib>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

namespace {

// All of these are zero at load, so other modules may register and store into the global set from
// their own static initialisers in any order.
PropSet s_global;
PropCreateProc s_create[PROP_SLOT_COUNT];
PropDestroyProc s_destroy[PROP_SLOT_COUNT];
thread_local PropSet* t_current = nullptr;

inline PropSet* Active() {
    PropSet* set = t_current;
    return set ? set : &s_global;
}

// Entered during static initialisation, so at exit it runs after the destructors of static objects
// whose construction finished later.
const int s_exitEntry = std::atexit(PropSetDestroyGlobal);

}  // namespace

void PropRegisterCreate(u32 slot, PropCreateProc proc) {
    ASSERT(slot < PROP_SLOT_COUNT);
    s_create[slot] = proc;
}

void PropRegisterDestroy(u32 slot, PropDestroyProc proc) {
    ASSERT(slot < PROP_SLOT_COUNT);
    s_destroy[slot] = proc;
}

PropCreateProc PropGetRegisteredCreate(u32 slot) {
    ASSERT(slot < PROP_SLOT_COUNT);
    return s_create[slot];
}

PropDestroyProc PropGetRegisteredDestroy(u32 slot) {
    ASSERT(slot < PROP_SLOT_COUNT);
    return s_destroy[slot];
}

PropSet* PropSetCreate(u32 flags) {
    (void)s_exitEntry;
    PropSet* set = static_cast<PropSet*>(MEM_ALLOC(sizeof(PropSet), MEM_FLAG_ZERO));
    // Stored inverted so that the zero-filled global set counts as interactive; a created set has
    // to ask for it with PROP_FLAG_INTERACTIVE.
    set->notInteractive = (flags & PROP_FLAG_INTERACTIVE) ? 0 : 1;
    PropSet* previous = t_current;
    // Constructors reach other slots through PropGetValue, which reads the current set; while slot
    // 5 is being made, the results for slots 0 to 4 are already stored.
    t_current = set;
    if (!(flags & PROP_FLAG_NO_SLOTS)) {
        for (u32 slot = 0; slot < PROP_SLOT_COUNT; ++slot) {
            if (PropCreateProc proc = s_create[slot])
                set->slots[slot] = proc();
        }
    }
    t_current = previous;
    return set;
}

void PropSetDestroy(PropSet* set) {
    ASSERT(set);
    PropSet* previous = t_current;
    t_current = set;
    for (u32 slot = PROP_SLOT_COUNT; slot-- > 0;) {
        PropDestroyProc proc = s_destroy[slot];
        if (proc && set->slots[slot])
            proc(set->slots[slot]);
        // Lower slots end after this one: their destructors must find it gone, not freed.
        set->slots[slot] = nullptr;
    }
    // When the destroyed set was itself current, restoring it would leave the thread pointing at
    // freed memory, so the thread drops back to the global set.
    t_current = previous == set ? nullptr : previous;
    // Handing in the global set while no other set is current fails here, before MemFree gets
    // static storage.
    ASSERT(Active() != set);
    MemFree(set);
}

PropSet* PropGetCurrent() {
    return t_current;
}

void PropSetCurrent(PropSet* set) {
    t_current = set;
}

PropSet* PropGetGlobal() {
    return &s_global;
}

void* PropGetValue(u32 slot) {
    ASSERT(slot < PROP_SLOT_COUNT);
    return Active()->slots[slot];
}

void PropSetValue(u32 slot, void* object) {
    ASSERT(slot < PROP_SLOT_COUNT);
    Active()->slots[slot] = object;
}

bool PropIsInteractive() {
    return Active()->notInteractive == 0;
}

void PropSetDestroyGlobal() {
    // The destructors must find the global set through PropGetValue, so the calling thread may not
    // have another set current.
    ASSERT(t_current == nullptr || t_current == &s_global);
    for (u32 slot = PROP_SLOT_COUNT; slot-- > 0;) {
        PropDestroyProc proc = s_destroy[slot];
        if (proc && s_global.slots[slot]) {
            // Cleared before the call, so a second or nested run skips this slot and the object is
            // destroyed once.
            s_destroy[slot] = nullptr;
            proc(s_global.slots[slot]);
        }
    }
}
