// The authentication protocol (protocol 3, side 0): the connection callback the server registry
// calls, the machine id, the remembered server address and archive file 10's checksum.
#pragma once
#include "Base/rtl/Types.h"

struct ExeIoSocket;

// Protocol callback of the authentication connections (types 0 failed, 1 connected with the
// connected record, 2 closed, 3 released, 4 data). `slot` is the registry's word for the
// connection's record. Non-zero accepts.
u32 GcAuthCallback(u32 type, ExeIoSocket* socket, u32 length, const void* data, uptr* slot);

// The version word C19 reports: 6.1 (major in the low byte, minor in the next, no build), the
// system version this platform reports everywhere.
inline constexpr u32 GC_AUTH_OS_VERSION = 0x00000106;
inline constexpr u32 GC_AUTH_KEEPALIVE_MS = 120000;
inline constexpr u32 GC_AUTH_ADDRESS_MAX_AGE = 43200;  // seconds a remembered address is kept
inline constexpr u32 GC_FILE10_MAX = 32768;            // unpacked bytes of archive file 10
inline constexpr u32 GC_ARCHIVE_ID_FILE = 2;           // machine id (stream 1), address (stream 2)
inline constexpr u32 GC_ARCHIVE_FILE10 = 10;

// The 16-byte machine id (read or made once per run).
void GcAuthGetMachineId(u8 out16[16]);
// Remembers the address of the last authentication connection (rewritten only when it changed);
// a zero address forgets it.
void GcAuthWriteRememberedAddress(const u8* address24);
// The cached CRC-32 of archive file 10 that C35 carries.
u32 GcAuthFile10Crc();
// Sends C0 with the clock (bit 0 set) on the current connection: the keep-alive timer's work.
void GcAuthKeepAlive();
bool GcAuthKeepAliveArmed();

// Test hooks: the seconds clock of the address age (null restores TimeGetSeconds), forgetting the
// machine id and the file-10 checksum read so far, and the number of records in the list.
void GcAuthSetSecondsClockForTest(u32 (*clock)());
void GcAuthResetCachesForTest();
u32 GcAuthConnectionCountForTest();
// Flushes every authentication connection (the per-frame flush of a running session).
void GcAuthFlushForTest();
