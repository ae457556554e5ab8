// Id managers: small integer ids for objects. Id 0 is never handed out; freed ids come back
// last-freed first.
#pragma once
#include "Base/rtl/Types.h"

struct IdMgrCore {
    void** slots;
    u32 slotCount;
    u32 slotCapacity;
    u32 slotStep;
    u32* freeIds;
    u32 freeCount;
    u32 freeCapacity;
    u32 freeStep;
};

void IdMgrConstruct(IdMgrCore* mgr, u32 slotStep, u32 freeStep);
void IdMgrDestroy(IdMgrCore* mgr);
// The object must not be null.
u32 IdMgrCreate(IdMgrCore* mgr, void* object);
// The id must be below the slot count and, other than 0, in use (failed check otherwise).
void* IdMgrGet(const IdMgrCore* mgr, u32 id);
// For ids that come from outside: null when the id is out of range or free.
void* IdMgrFind(const IdMgrCore* mgr, u32 id);
// The id must be in range and in use.
void IdMgrFree(IdMgrCore* mgr, u32 id);
inline u32 IdMgrSlotCount(const IdMgrCore* mgr) {
    return mgr->slotCount;
}

template <class T>
class CIdMgr {
public:
    explicit CIdMgr(u32 slotStep = 16, u32 freeStep = 16) { IdMgrConstruct(&m_core, slotStep, freeStep); }
    ~CIdMgr() { IdMgrDestroy(&m_core); }
    CIdMgr(const CIdMgr&) = delete;
    CIdMgr& operator=(const CIdMgr&) = delete;

    u32 Create(T* object) { return IdMgrCreate(&m_core, object); }
    T* Get(u32 id) const { return static_cast<T*>(IdMgrGet(&m_core, id)); }
    T* Find(u32 id) const { return static_cast<T*>(IdMgrFind(&m_core, id)); }
    void Free(u32 id) { IdMgrFree(&m_core, id); }
    // Ids run from 1 to SlotCount() - 1; free ones read null through Find.
    u32 SlotCount() const { return m_core.slotCount; }

private:
    IdMgrCore m_core;
};
