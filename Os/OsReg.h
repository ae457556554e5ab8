// The registry: keys as paths in two hives (local machine, current user), values typed as 16-bit
// text or 32-bit numbers. Results are system result codes: 0 success, else an OS_REG_ERR_* code.
#pragma once
#include "Base/rtl/Types.h"

struct OsRegKeyRec;
using OsRegKey = OsRegKeyRec*;

enum OsRegHive : u32 {
    OS_REG_LOCAL_MACHINE = 0,
    OS_REG_CURRENT_USER = 1,
};

// Access masks.
enum : u32 {
    OS_REG_QUERY_VALUE = 0x0001,
    OS_REG_SET_VALUE = 0x0002,
    OS_REG_CREATE_SUB_KEY = 0x0004,
    OS_REG_ENUMERATE_SUB_KEYS = 0x0008,
    OS_REG_KEY_READ = 0x20019,
    OS_REG_KEY_WRITE = 0x20006,
    OS_REG_KEY_ALL_ACCESS = 0xF003F,
};

// Result codes.
enum : i32 {
    OS_REG_OK = 0,
    OS_REG_ERR_NOT_FOUND = 2,
    OS_REG_ERR_ACCESS_DENIED = 5,
    OS_REG_ERR_INVALID_HANDLE = 6,
    OS_REG_ERR_INVALID_DATA = 13,
    OS_REG_ERR_WRITE_FAULT = 29,
};

// The predefined key of a hive; never closed.
OsRegKey OsRegHiveKey(OsRegHive hive);

// Create or open a subkey (with every missing parent); null on failure. Creating keys in a
// read-only hive fails; opening one that exists with read access succeeds.
OsRegKey OsRegCreateKey(OsRegKey parent, const char16_t* subkey, u32 access);
OsRegKey OsRegOpenKey(OsRegKey parent, const char16_t* subkey, u32 access);
// A key with subkeys is not deleted (access denied).
i32 OsRegDeleteKey(OsRegKey parent, const char16_t* subkey);
i32 OsRegDeleteValue(OsRegKey key, const char16_t* name);
// Closes a non-null key.
void OsRegCloseKey(OsRegKey key);

// Reads a text value into buf (at most size - 1 characters, always terminated). A null or missing
// key, a missing value or a value of another type leave buf empty. Judge success by the buffer:
// the result is meaningful only on failure. size 0 or a null buffer is a failed check.
i32 OsRegReadString(OsRegKey key, const char16_t* name, u32 size, char16_t* buf);
// True and the value when it exists as a 32-bit value; else false and 0 (also for a null key).
bool OsRegReadInt(OsRegKey key, const char16_t* name, u32* out);
i32 OsRegWriteString(OsRegKey key, const char16_t* name, const char16_t* text);
i32 OsRegWriteInt(OsRegKey key, const char16_t* name, u32 value);

// "Software\" + product path, opened for reading in the local-machine hive, else in the current-
// user hive; the value read into buf (empty when neither hive has the key, or when the first hive
// that has the key lacks the value).
void OsRegReadSoftwareString(const char16_t* productPath, const char16_t* name, char16_t* buf, u32 size);
