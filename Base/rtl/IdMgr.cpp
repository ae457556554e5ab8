// Id managers.
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

namespace {

// Hands out ids that are indexes into an array of object pointers, and keeps freed ids on a stack
// that IdMgrCreate pops before it extends the array. A null slot marks a free id, which is how
// lookups and IdMgrFree tell it from one in use. Both arrays grow here, and IdMgrConstruct must
// run first because it takes up slot 0.
template <class T>
void Grow(T** items, u32* capacity, u32 step, u32 needed) {
    if (needed <= *capacity)
        return;
    u32 c = *capacity * 2;
    if (c < needed)
        c = needed;
    // With step 16, the first slot gives a capacity of 16 and the 17th doubles it to 32.
    if (step)
        c = (c + step - 1) / step * step;
    ASSERT(u64(c) * sizeof(T) <= MEM_MAX_SIZE);
    *items = static_cast<T*>(MEM_REALLOC(*items, u32(c * sizeof(T)), 0));
    *capacity = c;
}

}  // namespace

void IdMgrConstruct(IdMgrCore* mgr, u32 slotStep, u32 freeStep) {
    *mgr = {};
    mgr->slotStep = slotStep;
    mgr->freeStep = freeStep;
    Grow(&mgr->slots, &mgr->slotCapacity, mgr->slotStep, 1);
    mgr->slots[0] = nullptr;  // id 0 is never handed out
    mgr->slotCount = 1;
}

void IdMgrDestroy(IdMgrCore* mgr) {
    if (mgr->slots)
        MemFree(mgr->slots);
    if (mgr->freeIds)
        MemFree(mgr->freeIds);
    *mgr = {};
}

u32 IdMgrCreate(IdMgrCore* mgr, void* object) {
    ASSERT(object);
    u32 id;
    if (mgr->freeCount) {
        // A freed id is already below slotCount, so no growth is needed.
        id = mgr->freeIds[--mgr->freeCount];
    } else {
        ASSERT(mgr->slotCount != 0xFFFFFFFFu);
        id = mgr->slotCount;
        Grow(&mgr->slots, &mgr->slotCapacity, mgr->slotStep, id + 1);
        mgr->slotCount = id + 1;
    }
    mgr->slots[id] = object;
    return id;
}

void* IdMgrGet(const IdMgrCore* mgr, u32 id) {
    ASSERT(id < mgr->slotCount);
    void* object = mgr->slots[id];
    // Id 0 passes and returns null.
    ASSERT(object || id == 0);
    return object;
}

void* IdMgrFind(const IdMgrCore* mgr, u32 id) {
    return id < mgr->slotCount ? mgr->slots[id] : nullptr;
}

void IdMgrFree(IdMgrCore* mgr, u32 id) {
    ASSERT(id < mgr->slotCount);
    ASSERT(mgr->slots[id]);
    mgr->slots[id] = nullptr;
    Grow(&mgr->freeIds, &mgr->freeCapacity, mgr->freeStep, mgr->freeCount + 1);
    mgr->freeIds[mgr->freeCount++] = id;
}
