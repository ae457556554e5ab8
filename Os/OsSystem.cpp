/*
 * Gathers facts about the machine and hands them out in two forms: a packed 92-byte record and a
 * snapshot struct for crash reports. The record path runs from system calls and processor
 * registers into OsSystemFacts and then through the encoder. Sound and graphics values arrive
 * through setters and wait in a lock-guarded static, so a gather carries only what was set before
 * it. The snapshot is published through an atomic flag that its reader tests without locking.
 * Between the two stand lookups from locale text to language, code-page class and region, and a
 * free-space query.
 */
#include "Os/OsSystem.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Os/OsStr.h"
#include "Os/Platform/Cpu/OsPlatCpu.h"
#include "Os/Platform/File/PathConv.h"

namespace {

// The system version this platform reports (so the "from Vista on" branches are taken).
constexpr u32 OS_VERSION_MAJOR = 6;
// Reported as 6.1 whatever kernel runs; the kernel's own name and release go only into the
// snapshot's osName.
constexpr u32 OS_VERSION_MINOR = 1;

struct Reported {
    std::mutex lock;
    char soundText[24];
    char soundText2[16];
    u32 soundWord;
    u32 gxVendorId, gxDeviceId, gxDriverBuild, directXLevel;
    u64 videoMemoryBytes;
};
// All zero until a setter has run. constinit has it ready before any run-time initialiser, so a
// setter may be called that early.
constinit Reported s_reported{};

// Cuts src to size - 1 characters and zeroes the whole rest of dst, so the result is terminated
// and no stale bytes reach the record. A null src gives all zeros.
void CopyTerminated(char* dst, const char* src, u32 size) {
    u32 i = 0;
    if (src)
        for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    std::memset(dst + i, 0, size - i);
}

u16 Sat16(u64 v) {
    return v > 0xFFFF ? 0xFFFF : static_cast<u16>(v);
}
u8 Sat8(u64 v) {
    return v > 0xFF ? 0xFF : static_cast<u8>(v);
}
u32 MiBRounded(u64 bytes) {
    // Adding half a MiB before the shift rounds to the nearest: 1.5 MiB is 1572864 + 524288 =
    // 2097152, which gives 2.
    u64 m = (bytes + 524288) >> 20;
    return m > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(m);
}

u32 ProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the count then falls back to 1, so it is never 0.
    return n > 0 ? static_cast<u32>(n) : 1;
}

u64 PhysicalMemory() {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return 0;
    // totalram counts units of mem_unit bytes, so it is widened to 64 bits before the product; a
    // unit of 0 is taken as 1.
    return static_cast<u64>(si.totalram) * (si.mem_unit ? si.mem_unit : 1);
}

bool HasBit(u32 word, u32 bit) {
    return (word >> bit) & 1u;
}

}  // namespace

// ---- Record -------------------------------------------------------------------------------------

void OsSystemInfoEncode(const OsSystemFacts* f, OsSystemInfo* info) {
    std::memset(info->bytes, 0, sizeof(info->bytes));
    // The writes below must follow the order and widths of the OS_SI_* offsets, because the
    // position comes only from what was written before. The two U8(0) after the version and the
    // processor count fill bytes 1 and 5, which have no field.
    LeWriter w(info->bytes, sizeof(info->bytes));
    w.U8(OS_SYSTEM_INFO_VERSION);
    w.U8(0);
    w.U16(static_cast<u16>(OS_SYSTEM_INFO_SIZE));
    w.U8(Sat8(f->processors));
    w.U8(0);
    w.U16(f->cpuFeatures);
    w.U16(Sat16(f->cpuMhz));
    // Keeps stepping, model and family and drops the extended parts above them: 0x906EA becomes
    // 0x6EA.
    w.U16(static_cast<u16>(f->cpuSignature & 0xFFF));
    w.Bytes(f->cpuVendor, 12);
    w.U8(Sat8(f->osMajor));
    w.U8(Sat8(f->osMinor));
    // Saturates at 65535, so 64 GiB (65536 MiB) and more all read as 65535.
    w.U16(Sat16(MiBRounded(f->memoryBytes)));
    w.U32(f->deviceBits);
    w.U32(f->gxDeviceId);
    // The field is four bytes wide but carries only the low 16 bits of the build.
    w.U32(f->gxDriverBuild & 0xFFFF);
    w.U32(f->gxVendorId);
    w.U16(Sat16(MiBRounded(f->videoMemoryBytes)));
    w.U16(static_cast<u16>(f->directXLevel));
    char text[24];
    CopyTerminated(text, f->soundText, sizeof(text));
    w.Bytes(text, sizeof(text));
    char text2[16];
    CopyTerminated(text2, f->soundText2, sizeof(text2));
    w.Bytes(text2, sizeof(text2));
    w.U32(f->soundWord);
    // Catches a field added, dropped or resized without the record size following it.
    ASSERT(!w.error && w.pos == w.end);
}

void OsSystemFactsGather(OsSystemFacts* f) {
    // Clearing first is what leaves unknown facts at zero, such as cpuMhz on a processor without a
    // time-stamp counter.
    std::memset(f, 0, sizeof(*f));
    f->processors = ProcessorCount();
    u32 signature = 0;
    OsCpuDetect(&f->cpuFeatures, f->cpuVendor, &signature);
    f->cpuSignature = signature;
    // Needs the feature word from the detection above. The first measurement sleeps for about 100
    // ms, which is why the lock is taken only further down: the setters are not held up by it.
    if (f->cpuFeatures & OS_CPU_TSC) f->cpuMhz = OsCpuMeasureMhz();
    f->osMajor = OS_VERSION_MAJOR;
    f->osMinor = OS_VERSION_MINOR;
    f->memoryBytes = PhysicalMemory();
    // Neither a modem connection nor the drive kinds can be determined here.
    f->deviceBits = OS_SI_BIT_CONNECTION_UNKNOWN | OS_SI_BIT_DRIVE_UNKNOWN;
    std::lock_guard<std::mutex> hold(s_reported.lock);
    f->gxDeviceId = s_reported.gxDeviceId;
    f->gxDriverBuild = s_reported.gxDriverBuild;
    f->gxVendorId = s_reported.gxVendorId;
    f->videoMemoryBytes = s_reported.videoMemoryBytes;
    f->directXLevel = s_reported.directXLevel;
    std::memcpy(f->soundText, s_reported.soundText, sizeof(f->soundText));
    std::memcpy(f->soundText2, s_reported.soundText2, sizeof(f->soundText2));
    f->soundWord = s_reported.soundWord;
}

void OsSystemInfoGather(OsSystemInfo* info) {
    OsSystemFacts facts;
    OsSystemFactsGather(&facts);
    OsSystemInfoEncode(&facts, info);
}

void OsSystemInfoSetSound(const char* text, const char* text2, u32 a, u32 b, u32 c) {
    std::lock_guard<std::mutex> hold(s_reported.lock);
    CopyTerminated(s_reported.soundText, text, sizeof(s_reported.soundText));
    CopyTerminated(s_reported.soundText2, text2, sizeof(s_reported.soundText2));
    // The masks keep the parts apart: c in bits 0-3, a in bits 4-15, b from bit 16 up, where bits
    // of b above its low 16 fall off. With a = 18, b = 3, c = 5 the word is 5 + 288 + 196608 =
    // 196901 (0x30125).
    s_reported.soundWord = (c & 0xF) + 16 * (a & 0xFFF) + 65536 * b;
}

void OsSystemInfoSetGraphics(u32 vendorId, u32 deviceId, u32 driverBuild, u64 videoMemoryBytes,
                             u32 directXLevel) {
    std::lock_guard<std::mutex> hold(s_reported.lock);
    s_reported.gxVendorId = vendorId;
    s_reported.gxDeviceId = deviceId;
    s_reported.gxDriverBuild = driverBuild;
    s_reported.videoMemoryBytes = videoMemoryBytes;
    s_reported.directXLevel = directXLevel;
}

// ---- Processor ----------------------------------------------------------------------------------

u16 OsCpuFeatureWord(const OsCpuIdRegs* r) {
    if (!r->present) return 0;
    u16 w = 0;
    if (HasBit(r->leaf1Edx, 15)) w |= OS_CPU_CMOV;
    if (HasBit(r->leaf1Ecx, 7)) w |= OS_CPU_EST;
    if (HasBit(r->leaf1Edx, 28)) w |= OS_CPU_HTT;
    if (HasBit(r->leaf1Edx, 23)) w |= OS_CPU_MMX;
    if (HasBit(r->leaf1Edx, 18)) w |= OS_CPU_PSN;
    if (HasBit(r->leaf1Edx, 25)) w |= OS_CPU_SSE;
    if (HasBit(r->leaf1Edx, 26)) w |= OS_CPU_SSE2;
    if (HasBit(r->leaf1Ecx, 0)) w |= OS_CPU_SSE3;
    if (HasBit(r->leaf1Edx, 4)) w |= OS_CPU_TSC;
    // The vendor has no terminator, hence a compare of exactly 12 bytes. Bit 31 counts for this
    // vendor alone.
    if (std::memcmp(r->vendor, "AuthenticAMD", 12) == 0 && HasBit(r->ext1Edx, 31)) w |= OS_CPU_AMD_EXT;
    return w;
}

void OsCpuDetect(u16* features, char vendor[12], u32* signature) {
    OsCpuIdRegs regs;
    OsPlatCpuId(&regs);
    if (features) *features = OsCpuFeatureWord(&regs);
    if (vendor) std::memcpy(vendor, regs.vendor, 12);
    if (signature) *signature = regs.leaf1Eax;
}

void OsCpuGetVendorAndSignature(char vendor[12], u32* signature) {
    OsCpuDetect(nullptr, vendor, signature);
}

u32 OsCpuMeasureMhz() {
    // Measured once: the speed does not change, and every measurement costs 100 ms.
    static std::atomic<u32> s_mhz{0xFFFFFFFFu};
    // 0xFFFFFFFF marks "not measured yet", so a result of 0 is remembered too. Threads that arrive
    // together before the first store may each measure; the last store stays.
    u32 known = s_mhz.load(std::memory_order_acquire);
    if (known != 0xFFFFFFFFu) return known;
    u16 features = 0;
    OsCpuDetect(&features, nullptr, nullptr);
    u32 mhz = 0;
    if (features & OS_CPU_TSC) {
        // Priorities cannot be raised without privilege here, so they stay as they are; a sleep
        // replaces waiting for the clock to tick.
        u64 us0 = OsPlatMonotonicUs();
        u64 tsc0 = OsPlatReadTsc();
        u64 us1 = us0;
        // A signal can end nanosleep early, so the time left is worked out again until the full
        // 100000 microseconds have passed. This also keeps the divisor below from being zero.
        while (us1 - us0 < 100000) {
            u64 left = 100000 - (us1 - us0);
            timespec ts{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
            nanosleep(&ts, nullptr);
            us1 = OsPlatMonotonicUs();
        }
        u64 tsc1 = OsPlatReadTsc();
        u64 us = us1 - us0;
        // cycles per microsecond, rounded up from .9
        u64 v = ((tsc1 - tsc0) * 10 + us) / (10 * us);
        // Capped one below the marker, so a measured speed cannot be mistaken for "not measured".
        mhz = v > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<u32>(v);
    }
    s_mhz.store(mhz, std::memory_order_release);
    return mhz;
}

// ---- Language, code page, region ----------------------------------------------------------------

namespace {

// Returns the first variable that is set and not empty, or "" when there is none. The text belongs
// to the environment, so callers must not free or change it.
const char* UserLocale(bool messages) {
    const char* names[3] = {"LC_ALL", messages ? "LC_MESSAGES" : "LC_CTYPE", "LANG"};
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && v[0]) return v;
    }
    return "";
}

// Splits "ll_RR.codeset@modifier" into lower-case language and upper-case region (each <= 7).
void SplitLocale(const char* locale, char lang[8], char region[8]) {
    // Both results are emptied first, so a null locale or one without a region still leaves valid
    // strings.
    lang[0] = region[0] = 0;
    if (!locale) return;
    u32 i = 0, n = 0;
    // Characters past the seventh are dropped, but the scan goes on to the separator so that the
    // region is still found. "zh_tw.UTF-8" gives "zh" and "TW"; "C" gives "c" and an empty region.
    for (; locale[i] && locale[i] != '_' && locale[i] != '-' && locale[i] != '.' && locale[i] != '@'; ++i)
        if (n < 7) {
            char c = locale[i];
            lang[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
    lang[n] = 0;
    if (locale[i] != '_' && locale[i] != '-') return;
    ++i;
    n = 0;
    for (; locale[i] && locale[i] != '.' && locale[i] != '@'; ++i)
        if (n < 7) {
            char c = locale[i];
            region[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
    region[n] = 0;
}

// The list must end with a null pointer, which is what stops the loop.
bool In(const char* s, const char* const* list) {
    for (; *list; ++list)
        if (std::strcmp(s, *list) == 0) return true;
    return false;
}

}  // namespace

i32 OsLanguageFromLocale(const char* locale) {
    char lang[8], region[8];
    SplitLocale(locale, lang, region);
    static const char* const SPANISH[] = {"es", "ca", "eu", "gl", nullptr};
    static const char* const TRADITIONAL[] = {"TW", "HK", "MO", nullptr};
    static const char* const SIMPLIFIED[] = {"CN", "SG", nullptr};
    // Catalan, Basque and Galician also get Spanish.
    if (In(lang, SPANISH)) return OS_LANG_SPANISH;
    if (std::strcmp(lang, "zh") == 0) {
        if (In(region, TRADITIONAL)) return OS_LANG_CHINESE_TRADITIONAL;
        if (In(region, SIMPLIFIED)) return OS_LANG_CHINESE_SIMPLIFIED;
        // Chinese without a listed region, such as plain "zh", falls back to English because the
        // script is not known.
        return OS_LANG_ENGLISH;
    }
    static const struct {
        const char* code;
        i32 index;
    } MAP[] = {{"de", OS_LANG_GERMAN},   {"fr", OS_LANG_FRENCH}, {"it", OS_LANG_ITALIAN},
               {"ja", OS_LANG_JAPANESE}, {"ko", OS_LANG_KOREAN}, {"pl", OS_LANG_POLISH},
               {"ru", OS_LANG_RUSSIAN}};
    for (const auto& m : MAP)
        if (std::strcmp(lang, m.code) == 0) return m.index;
    return OS_LANG_ENGLISH;
}

i32 OsGetUserLanguage() {
    return OsLanguageFromLocale(UserLocale(true));
}

i32 OsCodePageClass(u32 codePage) {
    switch (codePage) {
        case 1252:
            return 1;
        case 949:
            return 2;
        case 950:
            return 3;
        case 936:
            return 4;
        case 932:
            return 5;
        case 1250:
            return 6;
        case 1251:
            return 7;
        default:
            return 0;
    }
}

i32 OsGetCodePageClass() {
    const u32 codePage = OsGetAnsiCodePage();
    if (codePage != 65001) return OsCodePageClass(codePage);
    // A UTF-8 system can show every script, so it counts as having the code page of the user's
    // language; the translated fallback texts and the per-script text rules then apply.
    static const u32 LANGUAGE_PAGE[] = {1252, 949, 1252, 1252, 1252, 1252, 950, 936, 932, 1250, 1251};
    const i32 language = OsGetUserLanguage();
    // The table is indexed by OS_LANG_* value, so a new language needs its entry at the same
    // position; an index outside it counts as western. Japanese is 8, which picks 932 and so class
    // 5.
    if (language < 0 || language >= static_cast<i32>(sizeof(LANGUAGE_PAGE) / sizeof(LANGUAGE_PAGE[0])))
        return OsCodePageClass(1252);
    return OsCodePageClass(LANGUAGE_PAGE[language]);
}

i32 OsHomeRegionFromLocale(const char* locale) {
    char lang[8], region[8];
    SplitLocale(locale, lang, region);
    // Territories whose telephone country code is 1.
    static const char* const NORTH_AMERICA[] = {"US", "CA", "PR", "AG", "AI", "AS", "BB", "BM",   "BS",
                                                "DM", "DO", "GD", "GU", "JM", "KN", "KY", "LC",   "MP",
                                                "MS", "SX", "TC", "TT", "VC", "VG", "VI", nullptr};
    // Only the region decides: "es_PR" gives 0, "ko_KR" gives 1, and "de_DE" or a bare "en" gives
    // -1.
    if (In(region, NORTH_AMERICA)) return 0;
    if (std::strcmp(region, "KR") == 0) return 1;
    return -1;
}

i32 OsGetHomeRegion() {
    return OsHomeRegionFromLocale(UserLocale(false));
}

// ---- Disk ---------------------------------------------------------------------------------------

u64 OsGetDiskFreeBytes(const char16_t* directory) {
    ASSERT(directory != nullptr);
    char path[PATHCONV_SYS_SIZE];
    if (!PathConvToSys(path, sizeof(path), directory) || !path[0]) return 0;  // never a cut path
    struct statvfs st;
    if (statvfs(path, &st) != 0) return 0;
    // Blocks available to the caller never exceed the total free blocks.
    u64 unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    u64 avail = static_cast<u64>(st.f_bavail) * unit;
    u64 total = static_cast<u64>(st.f_bfree) * unit;
    return avail < total ? avail : total;
}

// ---- Snapshot -----------------------------------------------------------------------------------

namespace {

// Facts that system calls give without allocating.
void FillSafe(OsSystemSnapshot* s) {
    // Also leaves gathered false and ipAddrs empty, which is how the fallback copy goes out.
    std::memset(s, 0, sizeof(*s));
    // A name that is cut may come back without a terminator, so the last byte is kept out of the
    // call and set to zero below.
    if (gethostname(s->computerName, sizeof(s->computerName) - 1) != 0 || !s->computerName[0])
        std::strcpy(s->computerName, "*unknown*");
    s->computerName[sizeof(s->computerName) - 1] = 0;
    s->processors = ProcessorCount();
    OsCpuIdRegs regs;
    OsPlatCpuId(&regs);
    std::memcpy(s->cpuVendor, regs.vendor, 12);
    s->cpuSignature = regs.leaf1Eax;
    // For 0x906EA these give stepping 10, model 14 and family 6; the extended bits are not added
    // in.
    s->cpuStepping = regs.leaf1Eax & 0xF;
    s->cpuModel = (regs.leaf1Eax >> 4) & 0xF;
    s->cpuFamily = (regs.leaf1Eax >> 8) & 0xF;
    s->osMajor = OS_VERSION_MAJOR;
    s->osMinor = OS_VERSION_MINOR;
    s->osBits = 64;
    struct utsname u;
    if (uname(&u) == 0) {
        u32 n = 0;
        const char* parts[] = {u.sysname, " ", u.release, " ", u.machine};
        // Joins the parts into one line; once the buffer is full, the remaining parts add nothing
        // and the terminator still fits.
        for (const char* part : parts)
            for (u32 i = 0; part[i] && n + 1 < sizeof(s->osName); ++i) s->osName[n++] = part[i];
        s->osName[n] = 0;
    }
    s->memoryBytes = PhysicalMemory();
}

// Must run after FillSafe, whose clearing leaves an empty list when getifaddrs fails.
void FillAddresses(OsSystemSnapshot* s) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    u32 n = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN];
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) continue;
        u32 len = static_cast<u32>(std::strlen(text)) + (n ? 1 : 0);
        // len includes the separating blank, and >= keeps a byte for the terminator. The list
        // stops at a whole address rather than a cut one: sixteen of 15 characters take 255 bytes,
        // and a seventeenth would not fit in 257.
        if (n + len >= sizeof(s->ipAddrs)) break;
        if (n) s->ipAddrs[n++] = ' ';
        std::memcpy(s->ipAddrs + n, text, std::strlen(text));
        n += static_cast<u32>(std::strlen(text));
    }
    s->ipAddrs[n] = 0;
    freeifaddrs(list);
}

std::mutex s_snapshotLock;
OsSystemSnapshot s_snapshot;
OsSystemSnapshot s_fallback;
std::atomic<bool> s_snapshotReady{false};

}  // namespace

void OsSystemSnapshotInit() {
    // Gathered into a local first, so the lock is held and the flag is down only for the copy.
    OsSystemSnapshot fresh;
    FillSafe(&fresh);
    FillAddresses(&fresh);
    fresh.gathered = true;
    std::lock_guard<std::mutex> hold(s_snapshotLock);
    // While the flag is down, OsSystemSnapshotGet hands out the fallback instead. The release
    // store after the copy pairs with its acquire load, so a reader that sees true also sees the
    // copied data.
    s_snapshotReady.store(false, std::memory_order_release);
    s_snapshot = fresh;
    s_snapshotReady.store(true, std::memory_order_release);
}

const OsSystemSnapshot* OsSystemSnapshotGet() {
    if (s_snapshotReady.load(std::memory_order_acquire)) return &s_snapshot;
    // Refilled on each call until a snapshot is ready. The result points to static storage:
    // callers must not free it, and a later call may rewrite it.
    FillSafe(&s_fallback);
    return &s_fallback;
}
