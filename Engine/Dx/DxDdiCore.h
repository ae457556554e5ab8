// What the two command entries share: the device table with its calling thread, the precision
// guard, the record checks and the test hooks.
#pragma once
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/ExeIo.h"
#include "Os/Platform/Thread/OsThread.h"

// Device indices come from the renderer core, which makes a handful; a larger one is a fault of
// the caller and never grows the table.
inline constexpr u32 DX_DDI_DEVICE_INDEX_LIMIT = 0x10000;

// One back-end's table of device records by device index, and the thread that owns it.
template <class Device>
class DxDeviceTable {
public:
    constexpr DxDeviceTable() : m_slots(64) {}

    // Entry step 1: the first caller owns the entry until the table is empty again.
    void CheckThread(const char* file, i32 line) {
        const u32 id = OsThreadCurrentId();
        if (m_thread == 0) m_thread = id;
        else if (m_thread != id) EdErrorAssert("", file, line);
    }
    // Entry step 2: the slot's record (null when empty), growing the table to the index.
    Device* Lookup(u32 index) {
        ASSERT_MSG(index < DX_DDI_DEVICE_INDEX_LIMIT, "device index beyond any the core makes");
        if (index >= m_slots.Count()) m_slots.SetCount(index + 1, true);
        return m_slots[index];
    }
    Device* Get(u32 index) const { return index < m_slots.Count() ? m_slots[index] : nullptr; }
    void Set(u32 index, Device* device) {
        Lookup(index);
        m_slots[index] = device;
    }
    // After opcodes 5 and 26: drop trailing empty slots; an empty table frees the thread.
    void Trim() {
        while (m_slots.Count() && !m_slots.Last()) m_slots.Pop();
        if (m_slots.Count() == 0) m_thread = 0;
    }
    u32 Count() const { return m_slots.Count(); }
    u32 Thread() const { return m_thread; }
    // The core's callback table, copied whole (opcode 12).
    void SetCallbacks(const GrDdiCallbacks* table) {
        ASSERT(table);
        std::memcpy(&m_callbacks, table, sizeof(GrDdiCallbacks));
        m_haveCallbacks = true;
    }
    const GrDdiCallbacks* Callbacks() const { return m_haveCallbacks ? &m_callbacks : nullptr; }

private:
    Array<Device*> m_slots;
    u32 m_thread = 0;
    GrDdiCallbacks m_callbacks = {};
    bool m_haveCallbacks = false;
};

// Entry steps 3 and 5: single precision for the call, the caller's setting back afterwards
// (however the call ends).
class DxFpuSingle {
public:
    DxFpuSingle() : m_saved(OsFpuSetPrecision(0)) {}
    ~DxFpuSingle() { OsFpuSetPrecision(m_saved); }
    DxFpuSingle(const DxFpuSingle&) = delete;
    DxFpuSingle& operator=(const DxFpuSingle&) = delete;

private:
    u32 m_saved;
};

// The size word of the record at the cursor, checked so that the walk neither loops on a short
// record nor reads past the byte count: at least the header, whole words, inside the remaining bytes.
u32 DxDdiRecordSize(const u8* record, u32 remaining);
// The byte length of the draw batch at the cursor (its third word), checked the same way against
// its own record size; the remaining count is not checked here (the two back-ends differ).
u32 DxDdiBatchLength(const u8* record, u32 remaining);

// Tests see and answer the leaf work of both entries through these hooks; without them the
// back-ends' own handlers run.
struct DxDdiHooks {
    u32 (*handler)(u32 backEnd, u32 deviceIndex, u32 opcode, void* device, const void* record);
    void (*release)(u32 backEnd, u32 kind, void* device, u32 id);
};
void DxDdiSetHooks(const DxDdiHooks* hooks);
const DxDdiHooks* DxDdiGetHooks();

// The leaf work of a record of back-end `be`: the hook when one is set, else the handler call
// (`deviceIndex`, `device` and `record` are the dispatch's own names).
#define DX_DDI_LEAF(be, opcode, call)                                                               \
    (DxDdiGetHooks() && DxDdiGetHooks()->handler ? DxDdiGetHooks()->handler((be), deviceIndex, (opcode), device, record) \
                                                 : (call))
#define DX_DDI_LEAF_VOID(be, opcode, call)                                                          \
    do {                                                                                            \
        if (DxDdiGetHooks() && DxDdiGetHooks()->handler)                                            \
            DxDdiGetHooks()->handler((be), deviceIndex, (opcode), device, record);                  \
        else                                                                                        \
            call;                                                                                   \
    } while (0)
#define DX_DDI_RELEASE(be, kind, id, call)                                                          \
    do {                                                                                            \
        if (DxDdiGetHooks() && DxDdiGetHooks()->release)                                            \
            DxDdiGetHooks()->release((be), (kind), device, (id));                                   \
        else                                                                                        \
            call;                                                                                   \
    } while (0)
