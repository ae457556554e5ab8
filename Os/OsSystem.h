// System facts: the 92-byte system-information record, processor identification, the user's
// language and region, free disk space, and a snapshot that the crash reporter may read.
#pragma once
#include "Base/rtl/Types.h"

// ---- The system-information record sent to the authentication server -------------------------

inline constexpr u32 OS_SYSTEM_INFO_SIZE = 92;
inline constexpr u8 OS_SYSTEM_INFO_VERSION = 3;

// Byte offsets of the record's fields (little-endian, packed).
enum : u32 {
    OS_SI_VERSION = 0,            // u8, 3
    OS_SI_SIZE = 2,               // u16, 92
    OS_SI_PROCESSORS = 4,         // u8
    OS_SI_CPU_FEATURES = 6,       // u16
    OS_SI_CPU_MHZ = 8,            // u16
    OS_SI_CPU_SIGNATURE = 10,     // u16, low 12 bits
    OS_SI_CPU_VENDOR = 12,        // 12 bytes, no terminator
    OS_SI_OS_MAJOR = 24,          // u8
    OS_SI_OS_MINOR = 25,          // u8
    OS_SI_MEMORY_MIB = 26,        // u16
    OS_SI_DEVICE_BITS = 28,       // u32, OS_SI_BIT_*
    OS_SI_GX_DEVICE_ID = 32,      // u32
    OS_SI_GX_DRIVER_BUILD = 36,   // u32
    OS_SI_GX_VENDOR_ID = 40,      // u32
    OS_SI_VIDEO_MEMORY_MIB = 44,  // u16
    OS_SI_DIRECTX_LEVEL = 46,     // u16
    OS_SI_SOUND_TEXT = 48,        // 24 bytes, terminated
    OS_SI_SOUND_TEXT2 = 72,       // 16 bytes, terminated
    OS_SI_SOUND_WORD = 88,        // u32, c + 16 a + 65536 b
};

enum : u32 {
    OS_SI_BIT_MODEM = 1,
    OS_SI_BIT_CONNECTION_UNKNOWN = 2,
    OS_SI_BIT_DVD = 4,
    OS_SI_BIT_DRIVE_UNKNOWN = 8,
};

struct OsSystemInfo {
    u8 bytes[OS_SYSTEM_INFO_SIZE];
};

// Every fact the record carries, in natural units; OsSystemInfoEncode packs them.
struct OsSystemFacts {
    u32 processors;
    u16 cpuFeatures;
    u32 cpuMhz;
    u32 cpuSignature;    // the full signature word; the record keeps the low 12 bits
    char cpuVendor[12];  // zero when unknown
    u32 osMajor, osMinor;
    u64 memoryBytes;
    u32 deviceBits;  // OS_SI_BIT_*
    u32 gxDeviceId, gxDriverBuild, gxVendorId;
    u64 videoMemoryBytes;
    u32 directXLevel;
    char soundText[24];   // terminated
    char soundText2[16];  // terminated
    u32 soundWord;
};

// Zero the record and fill it from this machine. Never fails: unknown facts stay zero or set
// their "unknown" bits. The first call measures the processor speed (about 100 ms).
void OsSystemInfoGather(OsSystemInfo* info);
void OsSystemFactsGather(OsSystemFacts* facts);
// Pack facts into the record, field by field; numbers too large for their field saturate.
void OsSystemInfoEncode(const OsSystemFacts* facts, OsSystemInfo* info);

// Reported by the sound system once it has started: two 8-bit texts (cut to 23 and 15 characters)
// and the numbers a, b, c packed as c + 16 a + 65536 b.
void OsSystemInfoSetSound(const char* text, const char* text2, u32 a, u32 b, u32 c);
// Reported by the graphics layer when it can bind a device (else all stay 0).
void OsSystemInfoSetGraphics(u32 vendorId, u32 deviceId, u32 driverBuild, u64 videoMemoryBytes,
                             u32 directXLevel);

// ---- Processor ---------------------------------------------------------------------------------

enum : u16 {
    OS_CPU_AMD_EXT = 0x0001,  // "AuthenticAMD" with extended leaf EDX bit 31
    OS_CPU_CMOV = 0x0002,     // leaf 1 EDX 15
    OS_CPU_EST = 0x0004,      // leaf 1 ECX 7
    OS_CPU_HTT = 0x0008,      // leaf 1 EDX 28
    OS_CPU_MMX = 0x0010,      // leaf 1 EDX 23
    OS_CPU_PSN = 0x0020,      // leaf 1 EDX 18
    OS_CPU_SSE = 0x0040,      // leaf 1 EDX 25
    OS_CPU_SSE2 = 0x0080,     // leaf 1 EDX 26
    OS_CPU_SSE3 = 0x0100,     // leaf 1 ECX 0
    OS_CPU_TSC = 0x0200,      // leaf 1 EDX 4
};

// Raw identification registers; `present` is false without the identification instruction.
struct OsCpuIdRegs {
    bool present;
    u32 maxLeaf;
    char vendor[12];
    u32 leaf1Eax, leaf1Ecx, leaf1Edx;  // zero when leaf 1 is unavailable
    u32 maxExtLeaf;
    u32 ext1Edx;  // zero when leaf 0x80000001 is unavailable
};

// The feature word from raw registers (pure; for tests and OsCpuDetect).
u16 OsCpuFeatureWord(const OsCpuIdRegs* regs);
// Feature word, 12-byte vendor (zeros when unknown) and signature (leaf 1 EAX); any out may be null.
void OsCpuDetect(u16* features, char vendor[12], u32* signature);
void OsCpuGetVendorAndSignature(char vendor[12], u32* signature);
// Processor speed in MHz from the time-stamp counter over at least 100 ms, rounded up from .9;
// 0 without a time-stamp counter. Measured once per process, then remembered.
u32 OsCpuMeasureMhz();

// ---- Language, code page, region ---------------------------------------------------------------

// 0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish, 6 traditional Chinese,
// 7 simplified Chinese, 8 Japanese, 9 Polish, 10 Russian.
enum : i32 {
    OS_LANG_ENGLISH = 0,
    OS_LANG_KOREAN = 1,
    OS_LANG_FRENCH = 2,
    OS_LANG_GERMAN = 3,
    OS_LANG_ITALIAN = 4,
    OS_LANG_SPANISH = 5,
    OS_LANG_CHINESE_TRADITIONAL = 6,
    OS_LANG_CHINESE_SIMPLIFIED = 7,
    OS_LANG_JAPANESE = 8,
    OS_LANG_POLISH = 9,
    OS_LANG_RUSSIAN = 10,
};

// From the user's locale (LC_ALL, then LC_MESSAGES, then LANG).
i32 OsGetUserLanguage();
// The same rule for one locale text such as "zh_TW.UTF-8" (null or unknown gives 0).
i32 OsLanguageFromLocale(const char* locale);
// Font character-set class of the default 8-bit code page; on a UTF-8 system, the class of the
// user's language's code page (1 western ... 7 Cyrillic).
i32 OsGetCodePageClass();
i32 OsCodePageClass(u32 codePage);
// 0 for North America (country code 1 or 2), 1 for Korea (82), else -1; from LC_ALL, then LANG.
i32 OsGetHomeRegion();
i32 OsHomeRegionFromLocale(const char* locale);

// ---- Disk ---------------------------------------------------------------------------------------

// Bytes free to the caller on the disk that holds the directory (a program path, "\" separated);
// 0 when it cannot be read.
u64 OsGetDiskFreeBytes(const char16_t* directory);

// ---- Snapshot for the crash reporter -----------------------------------------------------------

struct OsSystemSnapshot {
    bool gathered;           // false: only the signal-safe facts were filled
    char computerName[129];  // "*unknown*" when it cannot be read
    char ipAddrs[257];       // IPv4 addresses, dotted, blank separated; may be empty
    u32 processors;
    char cpuVendor[12];  // no terminator; zeros when unknown
    u32 cpuSignature;
    u32 cpuFamily, cpuModel, cpuStepping;  // from the low 12 bits of the signature
    u32 osMajor, osMinor;
    u32 osBits;        // 64
    char osName[160];  // kernel name, release and machine, terminated
    u64 memoryBytes;
};

// Gather the snapshot (may allocate; call at start-up, again to refresh). Thread-safe.
void OsSystemSnapshotInit();
// Never allocates, looks nothing up and takes no lock: safe inside a crash. Returns the start-up
// snapshot, or when none was gathered, a copy filled with the facts that are safe to read now.
const OsSystemSnapshot* OsSystemSnapshotGet();
