// Handles: the address of a record from one process-wide pool; the record points to a
// reference-counted object and carries a kind name, an access key and two optional callbacks.
#pragma once
#include <atomic>
#include "Base/rtl/Types.h"

// Base of every object behind a handle. Deleted (virtually) when the last reference goes.
class HandleObject {
public:
    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject();  // the count must be 0

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The count must not be 0; at 0 the object is deleted.
    void Release();
    u32 RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<u32> m_refCount{0};
};

struct HandleRecord;
using HandleCloseProc = void (*)(HandleRecord* record);
using HandleDuplicateProc = void (*)(HandleRecord* oldRecord, HandleRecord* newHandle);

struct HandleRecord {
    HandleObject* object;  // null once closed
    union {
        const char* typeName;  // "HFile", "HArchive", ...
        HandleRecord* nextFree;
    };
    u32 accessKey;  // 0 = not checked; HANDLE_KEY_FREE while free
    HandleCloseProc closeProc;
    HandleDuplicateProc duplicateProc;
};

inline constexpr u32 HANDLE_KEY_FREE = 0xFFFFFFFF;
inline constexpr u32 HANDLE_BLOCK_RECORDS = 256;

// Four-character access keys, 'file' = 0x66696C65.
constexpr u32 HandleKey(const char (&code)[5]) {
    return u32(u8(code[0])) << 24 | u32(u8(code[1])) << 16 | u32(u8(code[2])) << 8 | u32(u8(code[3]));
}

// Takes a reference on the object (not null).
HandleRecord* HandleCreate(HandleObject* object, const char* typeName, u32 accessKey,
                           HandleCloseProc closeProc = nullptr, HandleDuplicateProc duplicateProc = nullptr);
// Null for a null handle; a closed handle or a key other than the record's (unless that is 0) is a
// failed check. Takes no reference.
HandleObject* HandleGetObject(HandleRecord* handle, u32 accessKey);
// Drops the record's reference, marks the record free, runs the close callback, then returns the
// record to the pool.
void HandleClose(HandleRecord* handle);
void HandleCloseSafe(HandleRecord* handle);
// A new handle to the same object, kind, key and callbacks; then the duplicate callback runs.
HandleRecord* HandleDuplicate(HandleRecord* handle);

template <class T>
T* HandleGet(HandleRecord* handle, u32 accessKey) {
    return static_cast<T*>(HandleGetObject(handle, accessKey));
}

// Pool figures, for tests and reports.
struct HandlePoolStats {
    u32 live;
    u32 blocks;
};
HandlePoolStats HandleGetPoolStats();
