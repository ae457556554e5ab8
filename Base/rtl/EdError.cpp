// Failed checks, fault reports and deadlock reports. A report is plain 8-bit text built in one
// page-allocated 512 KB record, so it can be written with the heap exhausted or on the small stack
// left after a stack overflow; it is appended to "Halberin.log" in the process data folder.
#include "Base/rtl/EdError.h"
#include "Base/rtl/EdErrorRead.h"
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/AppIdentity.h"
#include "Os/ExeDataDir.h"
#include "Os/ExeThread.h"
#include "Os/OsException.h"
#include "Os/OsSystem.h"
#include "Os/OsPath.h"
#include "Os/Platform/Crash/CrashDialog.h"
#include "Os/Platform/Crash/CrashText.h"
#include "Os/Platform/Crash/OsCrash.h"

namespace {

// Counts UTF-16 units with the terminating zero, so the path helpers below stop at 259 units of
// text.
constexpr u32 PATH_CHARS = 260;
constexpr u32 STACK_LINES = 64;
constexpr u32 TRACE_FRAMES = 100;
// How many recently printed log texts PrintOldestFirst remembers to leave out repeats.
constexpr u32 RING_TEXTS = 4;
constexpr u32 PARK_TIMEOUT_MS = 1000;
constexpr u32 DEADLOCK_LINGER_S = 60;
// Named when a failed check passes no file, and in exception and deadlock reports, which have no
// source position of their own.
constexpr const char* DEFAULT_FILE = "EdError.cpp";
// The lines that the mailed report names for exception and deadlock reports.
constexpr i32 EXCEPTION_LINE = 1084;
constexpr i32 DEADLOCK_LINE = 1302;
constexpr const char* LOG_FILE_NAME = "Halberin.log";

// ---- The report record ------------------------------------------------------------------------

struct Report {
    // Bytes of text so far, without the closing zero; the next append starts at text[used].
    u32 used;
    char16_t logPath[PATH_CHARS];  // empty once no file could take the report
    char16_t nextPath[PATH_CHARS];  // where it goes when the data folder cannot be written
    char text[EDERROR_REPORT_BYTES];
    char zero;
    u32 cap;  // bytes the current section may fill (the log queue leaves room for the extras)
    // Scratch kept off the stack: a stack overflow is reported on the alternate stack.
    char line[LOG_TEXT_CHARS * 3 + 16];
    // Copies of the last texts printed from the log queue. A slot counts only once its ringUsed
    // flag is set, and ringNext is the slot overwritten next.
    char16_t ring[RING_TEXTS][LOG_TEXT_CHARS];
    bool ringUsed[RING_TEXTS];
    u32 ringNext;
};

// Used when the page allocator refuses (one report at a time can have it).
Report s_fallbackReport;
// Claimed by compare-exchange, so two threads reporting at once cannot both write into the static
// record; ReportRelease gives it back.
std::atomic<bool> s_fallbackTaken{false};

// The report this thread is writing: a fault inside a report ends the process with what it has.
thread_local Report* t_report;

// Empty means that ReportCreate takes the module's folder instead.
char16_t s_programDirForTest[PATH_CHARS];

// Folder -> folder joined with the log file's name.
void AddLogName(char16_t* path) {
    u32 n = 0;
    while (n < PATH_CHARS - 1 && path[n]) ++n;
    // A separator is added only where the folder has none at its end: "C:\Data" becomes
    // "C:\Data\Halberin.log", and "C:\Data/" keeps its slash. An empty folder gives the bare file
    // name. One unit is kept for the zero, so a name that does not fit is cut.
    if (n && path[n - 1] != u'\\' && path[n - 1] != u'/' && n < PATH_CHARS - 1) path[n++] = u'\\';
    for (const char* s = LOG_FILE_NAME; *s && n < PATH_CHARS - 1; ++s) path[n++] = static_cast<char16_t>(*s);
    path[n] = 0;
}

// Gives null when the page allocator refuses and another report already holds the fallback record.
// Callers then go on without a report, but a fatal one must still end the process.
Report* ReportCreate() {
    auto* r = static_cast<Report*>(OsCrashMapPages(sizeof(Report)));
    if (!r) {
        bool expected = false;
        if (!s_fallbackTaken.compare_exchange_strong(expected, true)) return nullptr;
        r = &s_fallbackReport;
    }
    // The fallback record may still hold an earlier report, so each field that is read before it
    // is written is reset here. The scratch line and the ring texts need no reset, as the ringUsed
    // flags guard them.
    r->used = 0;
    r->text[0] = 0;
    r->zero = 0;
    r->cap = EDERROR_REPORT_BYTES;
    r->ringNext = 0;
    for (bool& u : r->ringUsed) u = false;
    ExeGetDataDir(r->logPath, PATH_CHARS);
    AddLogName(r->logPath);
    if (s_programDirForTest[0]) {
        for (u32 i = 0; i < PATH_CHARS; ++i) r->nextPath[i] = s_programDirForTest[i];
    } else {
        PathGetModuleDir(r->nextPath, PATH_CHARS);
    }
    AddLogName(r->nextPath);
    // Set last, when both paths are complete: from here until ReportRelease a fault on this thread
    // makes EndIfNested write out this record.
    t_report = r;
    return r;
}

void ReportRelease(Report* r) {
    // Cleared before the pages go, or a later fault on this thread would have EndIfNested read
    // unmapped memory.
    if (t_report == r) t_report = nullptr;
    if (r == &s_fallbackReport) {
        s_fallbackTaken.store(false);
    } else {
        OsCrashUnmapPages(r, sizeof(Report));
    }
}

// Compares unit by unit, with no folding of case or separators; its one use is to avoid trying the
// same file twice.
bool SamePath(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Appends the report to the log file of the data folder; when that cannot be written, to the one
// in the program's folder; when no file can be written, the whole report goes to stderr and
// logPath is emptied, so that nothing names a file that was not written.
void ReportAppendToLog(Report* r) {
    if (r->logPath[0] && OsCrashAppendFile(r->logPath, r->text, r->used)) return;
    if (r->nextPath[0] && !SamePath(r->nextPath, r->logPath)) {
        // The second path replaces logPath, because the crash dialog and EndIfNested later take
        // logPath as the file that holds the report.
        for (u32 i = 0; i < PATH_CHARS; ++i) r->logPath[i] = r->nextPath[i];
        r->nextPath[0] = 0;
        if (OsCrashAppendFile(r->logPath, r->text, r->used)) return;
    }
    r->logPath[0] = 0;
    r->nextPath[0] = 0;
    CrashNoticeWrite(r->text, r->used);
    CrashNoticeWrite("\r\n", 2);
}

// The finish step of a fatal report: on file first, then the crash dialog (headless: a notice on
// stderr). No minidump is written.
void ReportFinish(Report* r, const char* kind, const char* file, i32 line) {
    ReportAppendToLog(r);
    CrashDialogFinish(r->logPath, kind, file, line, r->text, EDERROR_REPORT_BYTES);
}

// A fault or failed check while this thread writes a report: keep what it has and end.
void EndIfNested() {
    Report* r = t_report;
    if (!r) return;
    // Cleared before the append, so that a further failure while writing does not come back here
    // with the same record.
    t_report = nullptr;
    ReportAppendToLog(r);
    // The kept text may stop in the middle of a line, so a line end separates it from the next
    // report in the file.
    if (r->logPath[0]) OsCrashAppendFile(r->logPath, "\r\n", 2);
    OsCrashExit();
}

void ReportVPrintf(Report* r, const char* format, va_list args) {
    u32 limit = r->cap < EDERROR_REPORT_BYTES ? r->cap : EDERROR_REPORT_BYTES;
    // At least one character and the closing zero must fit, otherwise the append is dropped. With
    // cap 100 and used 99 nothing is added. WriteLogQueue lowers cap for a while to keep space
    // behind its messages.
    if (r->used + 1 >= limit) return;
    u32 start = r->used;
    int n = StrVPrintfA(r->text + start, limit - start, format, args);
    if (n <= 0) return;
    // A lone line feed would break the report's CR LF lines.
    for (u32 i = start; i < start + static_cast<u32>(n); ++i)
        if (r->text[i] == '\n' && (i == 0 || r->text[i - 1] != '\r')) r->text[i] = ' ';
    r->used = start + static_cast<u32>(n);
}

__attribute__((format(printf, 2, 3))) void EdErrorPrintf(Report* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportVPrintf(r, format, args);
    va_end(args);
}

void Section(Report* r, const char* title) { EdErrorPrintf(r, "*--> %s <--*\r\n", title); }

// The 16 bytes as characters ("." outside 32..126), only while the text stays below the last byte.
void AppendChars(Report* r, const u8* bytes) {
    for (u32 i = 0; i < 16 && r->used < EDERROR_REPORT_BYTES - 1; ++i)
        r->text[r->used++] = bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.';
    r->text[r->used] = 0;
}

// Builds a little-endian value byte by byte, so b needs no alignment: the bytes 78 56 34 12 give
// 0x12345678.
u32 Word(const u8* b, u32 i) {
    return static_cast<u32>(b[i]) | static_cast<u32>(b[i + 1]) << 8 | static_cast<u32>(b[i + 2]) << 16 |
           static_cast<u32>(b[i + 3]) << 24;
}

using ull = unsigned long long;

// ---- Sections -------------------------------------------------------------------------------

void WriteHeader(Report* r) {
    OsCrashTime t;
    OsCrashLocalTime(&t);
    char app[64];
    // Four bytes of the buffer are held back so that ".exe" can be written over the terminator
    // with its own zero: at most 59 + 5 = 64 bytes.
    u32 n = CrashUtf16ToUtf8(app, sizeof app - 4, AppGetShortName());
    StrCopyA(app + n, ".exe", 5);
    u32 programId = ExeGetProgramId();
    EdErrorPrintf(r,
                  "App: %s\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
                  app, programId, AppGetBuildId(), t.month, t.day, t.year, t.hour, t.minute, t.second,
                  programId ? 1u : 0u);
    Section(r, "System");
    const OsSystemSnapshot* s = OsSystemSnapshotGet();
    // The vendor text is printed with a precision of 12, so no more than 12 characters of it are
    // read, even without a zero behind them.
    EdErrorPrintf(r,
                  "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
                  s->computerName[0] ? s->computerName : "*unknown*", s->ipAddrs, s->processors, 12,
                  s->cpuVendor, static_cast<int>(s->cpuFamily), static_cast<int>(s->cpuModel),
                  static_cast<int>(s->cpuStepping), static_cast<int>(s->osMajor), static_cast<int>(s->osMinor),
                  s->osBits == 32 ? "32" : "64");
}

void WriteRegisters(Report* r, const OsCrashContext* c) {
    // Four registers go on a line, and the last one ends its line wherever it stands: with six
    // registers the breaks come after the fourth and the sixth.
    for (u32 i = 0; i < c->regCount; ++i)
        EdErrorPrintf(r, "%s=%016llx%s", OsCrashRegName(i), static_cast<ull>(c->regs[i]),
                      i % 4 == 3 || i + 1 == c->regCount ? "\r\n" : " ");
    EdErrorPrintf(r, "%s=%016llx %s=%016llx %s=%016llx\r\n", OS_CRASH_IP_NAME, static_cast<ull>(c->ip),
                  OS_CRASH_SP_NAME, static_cast<ull>(c->sp), OS_CRASH_FP_NAME, static_cast<ull>(c->fp));
    for (u32 i = 0; i < c->segCount; ++i) EdErrorPrintf(r, "%s=%04x ", OsCrashSegName(i), c->segs[i]);
    EdErrorPrintf(r, "%s=%08llx\r\n\r\n", OS_CRASH_FLAGS_NAME, static_cast<ull>(c->flags));
}

void WriteNeighbourhoods(Report* r, const OsCrashContext* c) {
    u32 count = c->regCount < OS_CRASH_NEIGHBOUR_REGS ? c->regCount : OS_CRASH_NEIGHBOUR_REGS;
    for (u32 i = 0; i < count; ++i) {
        // Rounded down to a multiple of four, so 0x1003 is shown around 0x1000, in six rows that
        // start at 0x0FE0 and end with the one at 0x1030.
        uptr v = c->regs[i] & ~static_cast<uptr>(3);
        for (int k = -2; k <= 3; ++k) {
            int offset = 16 * k;
            // A row that would start below address zero is left out instead of wrapping round: for
            // v = 0x10 the row at -32 is skipped and the row at -16 starts at 0.
            if (offset < 0 && v < static_cast<uptr>(-offset)) continue;
            uptr addr = v + static_cast<uptr>(static_cast<intptr_t>(offset));
            u8 b[16];
            // A register often holds a plain number and not an address. Unreadable rows are simply
            // left out, and the rows after them are still tried.
            if (!OsCrashReadMemory(b, addr, sizeof b)) continue;
            EdErrorPrintf(r, "%s%+3d %016llx  %08x %08x %08x %08x \r\n", OsCrashRegName(i), offset,
                          static_cast<ull>(addr), Word(b, 0), Word(b, 4), Word(b, 8), Word(b, 12));
        }
    }
}

void WriteCode(Report* r, uptr ip) {
    Section(r, "Code");
    // Starts two rows before the instruction pointer, so its byte opens the third row: for
    // 0x401005 the rows start at 0x400FE5, 0x400FF5 and 0x401005. Below 32 the dump starts at 0.
    uptr base = ip >= 32 ? ip - 32 : 0;
    for (u32 line = 0; line < 6; ++line) {
        uptr addr = base + 16 * line;
        u8 b[16];
        // Goes on to the next row, since the rows before the instruction pointer can lie on an
        // unreadable page while its own row is readable.
        if (!OsCrashReadMemory(b, addr, sizeof b)) continue;
        EdErrorPrintf(r,
                      "%016llx  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                      static_cast<ull>(addr), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                      b[10], b[11], b[12], b[13], b[14], b[15]);
        AppendChars(r, b);
        EdErrorPrintf(r, "\r\n");
    }
    EdErrorPrintf(r, "\r\n");
}

// Frame-pointer walk: each frame record holds the caller's frame and the return address.
void WriteTrace(Report* r, const OsCrashContext* c) {
    Section(r, "Trace");
    uptr pc = c->ip;
    uptr frame = c->fp;
    for (u32 n = 0; n < TRACE_FRAMES && pc; ++n) {
        uptr record[2] = {0, 0};
        bool ok = frame && OsCrashReadMemory(record, frame, sizeof record);
        EdErrorPrintf(r, "Pc:%016llx Fr:%016llx Rt:%016llx Arg:%08x %08x %08x %08x \r\n", static_cast<ull>(pc),
                      static_cast<ull>(frame), static_cast<ull>(ok ? record[1] : 0), 0u, 0u, 0u, 0u);
        // Callers' frames lie at higher addresses, so a link that does not rise is the end of the
        // chain or a damaged stack. This check also keeps a looping chain from being followed. The
        // current row is already printed, so the last known position still appears.
        if (!ok || record[0] <= frame) break;
        pc = record[1];
        frame = record[0];
    }
    EdErrorPrintf(r, "\r\n");
}

void WriteStack(Report* r, uptr sp) {
    Section(r, "Stack");
    for (u32 line = 0; line < STACK_LINES; ++line) {
        uptr addr = sp + 16 * line;
        u8 b[16];
        // The dump climbs from the stack pointer, up to 64 rows or 1024 bytes, and ends at the
        // first unreadable row, which it takes as the end of the stack.
        if (!OsCrashReadMemory(b, addr, sizeof b)) break;
        EdErrorPrintf(r, "%016llx  %08x %08x %08x %08x ", static_cast<ull>(addr), Word(b, 0), Word(b, 4),
                      Word(b, 8), Word(b, 12));
        AppendChars(r, b);
        EdErrorPrintf(r, "\r\n");
    }
    EdErrorPrintf(r, "\r\n");
}

void DumpThread(Report* r, const char16_t* name, u32 handle, const OsCrashContext* c, bool neighbourhoods) {
    char name8[64];
    CrashUtf16ToUtf8(name8, sizeof name8, name ? name : u"");
    // The name stands directly before the word: "Main" with handle 0x2a gives "*--> MainThread
    // 0x2a <--*", and an empty name gives "*--> Thread 0x2a <--*".
    EdErrorPrintf(r, "*--> %sThread %#x <--*\r\n", name8, handle);
    WriteRegisters(r, c);
    if (neighbourhoods) WriteNeighbourhoods(r, c);
    EdErrorPrintf(r, "\r\n");
    WriteCode(r, c->ip);
    WriteTrace(r, c);
    WriteStack(r, c->sp);
}

// ---- Extra sections ---------------------------------------------------------------------------

pthread_mutex_t s_extraLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The finished sections one after another, s_extraLen bytes with no closing zero; readers must go
// by the length.
char* s_extra;
u32 s_extraLen;
u32 s_extraCap;
u32 s_extraStep = 256;
bool s_extraFreeAtExit;

void ExtraFree() {
    pthread_mutex_lock(&s_extraLock);
    MemFree(s_extra);
    // Pointer and lengths are cleared together under the lock, so that a report written later
    // during exit finds no sections instead of freed memory.
    s_extra = nullptr;
    s_extraLen = s_extraCap = 0;
    pthread_mutex_unlock(&s_extraLock);
}

// The extra sections' lock, but never waiting forever on a thread that is stuck with it.
bool ExtraLockForReport() {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    // pthread_mutex_timedlock takes an absolute time on the real-time clock, hence now plus two
    // seconds. On failure the report goes on without the extra sections.
    until.tv_sec += 2;
    return pthread_mutex_timedlock(&s_extraLock, &until) == 0;
}

u32 ExtraLength() {
    if (!ExtraLockForReport()) return 0;
    u32 n = s_extraLen;
    pthread_mutex_unlock(&s_extraLock);
    return n;
}

void CopyExtra(Report* r) {
    if (!ExtraLockForReport()) return;
    // One byte stays free for the closing zero, and sections longer than the room are cut. They
    // are copied directly and not through EdErrorPrintf, which would turn lone line feeds in a
    // body into spaces.
    u32 room = EDERROR_REPORT_BYTES - 1 - r->used;
    u32 n = s_extraLen < room ? s_extraLen : room;
    for (u32 i = 0; i < n; ++i) r->text[r->used + i] = s_extra[i];
    r->used += n;
    r->text[r->used] = 0;
    pthread_mutex_unlock(&s_extraLock);
}

// ---- Log queue ----------------------------------------------------------------------------------

struct CountState {
    u32 budget;
    u32 bytes;
    u32 count;
};

bool CountNewest(void* context, int, const char16_t* text) {
    auto* s = static_cast<CountState*>(context);
    u32 cost = CrashUtf8Length(text) + 8;  // "(n) " and CR LF, with room for a wide level
    // Counting stops at the first text that does not fit, because only a number goes on to
    // LogQueueWalkTail and the printed messages must be an unbroken run. With a budget of 100 and
    // lengths 40, 45 and 10 the costs are 48 and 53, so the count stays 1 although the third would
    // fit.
    if (s->bytes + cost > s->budget) return false;
    s->bytes += cost;
    ++s->count;
    return true;
}

// Looks at no more than LOG_TEXT_CHARS - 1 units, the length at which ring copies are cut, so a
// longer text still matches its own copy.
bool SameText(const char16_t* a, const char16_t* b) {
    u32 i = 0;
    for (; i < LOG_TEXT_CHARS - 1 && a[i] && a[i] == b[i]; ++i) {
    }
    return i == LOG_TEXT_CHARS - 1 || a[i] == b[i];
}

bool PrintOldestFirst(void* context, int level, const char16_t* text) {
    auto* r = static_cast<Report*>(context);
    // A text equal to one of the last four printed is skipped and the walk goes on; the level is
    // not compared. A, B, A prints A and B, but after A, B, C, D, E the slot of A has been
    // overwritten and A would print again.
    for (u32 k = 0; k < RING_TEXTS; ++k)
        if (r->ringUsed[k] && SameText(r->ring[k], text)) return true;
    CrashUtf16ToUtf8(r->line, sizeof r->line, text);
    EdErrorPrintf(r, "(%u) %s\r\n", static_cast<u32>(level), r->line);
    char16_t* slot = r->ring[r->ringNext];
    u32 i = 0;
    for (; i < LOG_TEXT_CHARS - 1 && text[i]; ++i) slot[i] = text[i];
    slot[i] = 0;
    r->ringUsed[r->ringNext] = true;
    r->ringNext = (r->ringNext + 1) % RING_TEXTS;
    return r->used + 1 < r->cap;
}

// The newest messages that fit, oldest first, leaving room for the extra sections behind them.
void WriteLogQueue(Report* r) {
    Section(r, "LogQueue");
    // The 3 covers the CR LF that closes this section and the zero at the end of the report.
    u32 reserve = ExtraLength() + 3;
    u32 cap = EDERROR_REPORT_BYTES > reserve ? EDERROR_REPORT_BYTES - reserve : 0;
    if (cap > r->used) {
        CountState count{cap - r->used, 0, 0};
        LogQueueWalkNewest(CountNewest, &count);
        // Lowered only while messages are printed, so that even a wrong estimate in CountNewest
        // cannot use the space of the extra sections. It is restored before the closing line end.
        r->cap = cap;
        if (count.count) LogQueueWalkTail(count.count, PrintOldestFirst, r);
        r->cap = EDERROR_REPORT_BYTES;
    }
    EdErrorPrintf(r, "\r\n");
}

// ---- Crash dialog texts and the reply address ------------------------------------------------

constexpr const char* DEFAULT_TEXTS[EDERROR_TEXT_COUNT] = {
    "&Send report to Halberin",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your help "
     "can help prevent this error from occurring in the future by reporting the error to Halberin. Please "
     "press the send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be "
     "used for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Halberin. Your help is appreciated!",
    "An error prevented your email from being sent to Halberin!",
    "Cancel send:%u",
    "Sho&w details >>",
};

char s_texts[EDERROR_TEXT_COUNT][EDERROR_TEXT_CHARS];
// Kept apart from the text, so that an empty string set by a caller counts as a text and does not
// bring back the default.
bool s_textSet[EDERROR_TEXT_COUNT];
char s_replyAddress[EDERROR_ADDRESS_CHARS];
pthread_mutex_t s_textLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

// ---- Failed checks -----------------------------------------------------------------------------

void EdErrorAssert(const char* message, const char* file, i32 line) {
    // The caller's registers: its instruction pointer, frame and stack pointer at the call.
    auto* frame = static_cast<uptr*>(__builtin_frame_address(0));
    uptr callerIp = reinterpret_cast<uptr>(__builtin_return_address(0));
    // With a frame pointer the frame starts with the caller's saved frame pointer, followed by the
    // return address. Two words further on is the caller's stack pointer as it was before the
    // call.
    uptr callerFp = frame[0];
    uptr callerSp = reinterpret_cast<uptr>(frame + 2);
    if (!file) file = DEFAULT_FILE;
    if (!message) message = "";
    EndIfNested();

    OsCrashContext ctx;
    OsCrashCaptureCurrent(&ctx);
    // The capture describes this function. These three values are replaced so that the code, trace
    // and stack sections start at the failed check; the other registers stay as captured here.
    ctx.ip = callerIp;
    ctx.sp = callerSp;
    ctx.fp = callerFp;

    // Without a record the report is skipped, but the process still ends below.
    Report* r = ReportCreate();
    if (r) {
        Section(r, "Crash");
        EdErrorPrintf(r, "%s: %s\r\n%s(%d)\r\n", "Assertion", message, file, line);
        WriteHeader(r);
        DumpThread(r, u"", OsCrashThreadId(), &ctx, true);
        // Must come before CopyExtra: it reserves the room that the extra sections then fill.
        WriteLogQueue(r);
        CopyExtra(r);
        ReportFinish(r, "Assertion", file, line);
        ReportRelease(r);
    }
    MemDisableLeakReports();
    OsCrashExit();
}

void EdErrorSetProgramDirForTest(const char16_t* dir) {
    u32 n = 0;
    for (; dir && dir[n] && n < PATH_CHARS - 1; ++n) s_programDirForTest[n] = dir[n];
    s_programDirForTest[n] = 0;
}

void EdErrorAddSection(const char* title, const char* body) {
    ASSERT(title && body);
    u32 titleLen = StrLenA(title);
    u32 bodyLen = StrLenA(body);
    // Summed in 64 bits so that two long strings cannot wrap the size. A title of 3 and a body of
    // 10 characters need 5 + 3 + 7 + 10 + 2 = 27 bytes.
    u64 add = 5ull + titleLen + 7 + bodyLen + 2;  // "*--> " title " <--*\r\n" body "\r\n"
    pthread_mutex_lock(&s_extraLock);
    u64 required = s_extraLen + add;
    ASSERT(required <= MEM_MAX_SIZE);
    if (required > s_extraCap) {
        u32 cap = ArrayCalcCapacity(static_cast<u32>(required), s_extraCap, &s_extraStep);
        // The capacity and length change only after this call. If memory runs out here, the report
        // written from inside the call still finds the old block with its matching length.
        s_extra = static_cast<char*>(MEM_REALLOC(s_extra, cap, 0));
        s_extraCap = cap;
    }
    char* out = s_extra + s_extraLen;
    auto put = [&out](const char* s, u32 n) {
        for (u32 i = 0; i < n; ++i) *out++ = s[i];
    };
    put("*--> ", 5);
    put(title, titleLen);
    put(" <--*\r\n", 7);
    put(body, bodyLen);
    put("\r\n", 2);
    // Set once the whole section is in place, so a fault during the copy reports only the complete
    // sections before it.
    s_extraLen = static_cast<u32>(required);
    if (!s_extraFreeAtExit) {
        s_extraFreeAtExit = true;
        atexit(ExtraFree);
    }
    pthread_mutex_unlock(&s_extraLock);
}

u32 EdErrorCopySections(char* out, u32 bytes) {
    pthread_mutex_lock(&s_extraLock);
    const u32 length = s_extraLen;
    if (out && bytes) {
        // Cut to leave space for the zero, while the full length is still returned: with 27 bytes
        // stored and room for 10, nine are copied and 27 comes back. A null buffer just asks for
        // the length.
        const u32 n = length < bytes - 1 ? length : bytes - 1;
        for (u32 i = 0; i < n; ++i) out[i] = s_extra[i];
        out[n] = 0;
    }
    pthread_mutex_unlock(&s_extraLock);
    return length;
}

// ---- Exceptions -------------------------------------------------------------------------------

i32 EdErrorReportException(OsExceptionPointers* info) {
    ASSERT(info && info->record);
    const OsExceptionRecord* rec = info->record;
    // A stray breakpoint is stepped over; an explicit break call is reported.
    if (rec->code == OS_EXCEPTION_BREAKPOINT && OsBreakpointFilter(info) == OS_FILTER_CONTINUE_EXECUTION)
        return OS_FILTER_CONTINUE_EXECUTION;
    // Comes after the breakpoint test, so a breakpoint that is stepped over does not cut short a
    // report in progress.
    EndIfNested();
    bool overflow = rec->code == OS_EXCEPTION_STACK_OVERFLOW;

    OsCrashContext ctx;
    // The saved context describes the code that faulted. Without one, the registers of this
    // function are the best available.
    if (info->context) {
        OsCrashContextFromUcontext(info->context, &ctx);
    } else {
        OsCrashCaptureCurrent(&ctx);
    }
    Report* r = ReportCreate();
    if (r) {
        Section(r, "Crash");
        EdErrorPrintf(r, "%s: %08x %s\r\n", "Exception", rec->code, rec->signalName ? rec->signalName : "");
        // The first parameter tells a write (non-zero) from a read, the second is the address;
        // both are read only when the record carries them.
        if (rec->code == OS_EXCEPTION_ACCESS_VIOLATION && rec->paramCount >= 2)
            EdErrorPrintf(r, "Memory at address %016llx could not be %s\r\n", static_cast<ull>(rec->params[1]),
                          rec->params[0] ? "written" : "read");
        WriteHeader(r);
        // The neighbourhoods are left out after a stack overflow: the report runs on a small stack.
        DumpThread(r, u"", OsCrashThreadId(), &ctx, !overflow);
        WriteLogQueue(r);
        CopyExtra(r);
        ReportFinish(r, "Exception", DEFAULT_FILE, EXCEPTION_LINE);
        ReportRelease(r);
    }
    MemDisableLeakReports();
    return OS_FILTER_EXECUTE_HANDLER;
}

i32 EdErrorTopFilter(OsExceptionPointers* info) {
    i32 result = EdErrorReportException(info);
    // The report is already written here. This is how a deadlocked thread sent into the crash loop
    // ends the process, normally before the wait in EdErrorCheckDeadlock runs out.
    if (info->record && OsCrashLoopContains(info->record->address)) OsCrashExit();
    return result;
}

// ---- Deadlocks --------------------------------------------------------------------------------

void EdErrorCheckDeadlock(const ExeThreadRecord* first, const ExeThreadRecord* deadlocked) {
    EndIfNested();
    Report* r = ReportCreate();
    if (!r) {
        // The fatal form must end the process even when no report can be made; the plain check
        // just gives up.
        if (deadlocked) OsCrashExit();
        return;
    }
    Section(r, "Crash");
    EdErrorPrintf(r, "%s\r\n", deadlocked ? "Deadlock" : "Check Deadlock");
    WriteHeader(r);

    OsCrashParkBegin();
    u32 slot = 0;
    // The slot number is the thread's place in the list, so the second loop must walk the list in
    // the same order to match contexts to threads. Parking comes before the first dump, so the
    // stacks belong to about the same moment. Threads beyond the last slot are left out.
    for (const ExeThreadRecord* t = first; t && slot < OS_CRASH_PARK_SLOTS; t = t->next, ++slot)
        OsCrashPark(slot, t->native, PARK_TIMEOUT_MS);
    // Stays -1, meaning no thread to redirect, when nothing is deadlocked or the thread was not
    // among the slots.
    i32 redirect = -1;
    slot = 0;
    for (const ExeThreadRecord* t = first; t && slot < OS_CRASH_PARK_SLOTS; t = t->next, ++slot) {
        if (t == deadlocked) {
            Section(r, "THIS ONE IS DEADLOCKED");
            redirect = static_cast<i32>(slot);
        }
        OsCrashContext ctx;
        u32 tid = t->tid;
        if (OsCrashParkedContext(slot, &ctx, &tid)) {
            DumpThread(r, t->name, tid, &ctx, true);
        } else {
            char name8[64];
            CrashUtf16ToUtf8(name8, sizeof name8, t->name);
            EdErrorPrintf(r, "*--> %sThread %#x <--*\r\n(not stopped)\r\n\r\n", name8, t->tid);
        }
    }

    if (!deadlocked) {
        // The program goes on after a plain check, so the threads are let go before the file is
        // written and no crash dialog is shown.
        OsCrashParkEnd(-1);
        ReportAppendToLog(r);
        ReportRelease(r);
        return;
    }
    // The report is on file before the deadlocked thread faults into its own report.
    ReportFinish(r, "Deadlock", DEFAULT_FILE, DEADLOCK_LINE);
    MemDisableLeakReports();
    // Released before the threads run again: if this was the fallback record, the deadlocked
    // thread may need it for its own report.
    ReportRelease(r);
    OsCrashParkEnd(redirect);
    // Gives the redirected thread time to write its report and end the process; the exit below is
    // reached only if it has not done so within 60 seconds.
    sleep(DEADLOCK_LINGER_S);
    OsCrashExit();
}

// ---- Texts --------------------------------------------------------------------------------------

void EdErrorSetText(u32 index, const char* text) {
    if (index >= EDERROR_TEXT_COUNT) return;
    pthread_mutex_lock(&s_textLock);
    if (text) StrCopyA(s_texts[index], text, EDERROR_TEXT_CHARS);
    // Null only clears the flag; the old text stays in its buffer but is no longer returned.
    s_textSet[index] = text != nullptr;
    pthread_mutex_unlock(&s_textLock);
}

const char* EdErrorGetText(u32 index) {
    if (index >= EDERROR_TEXT_COUNT) return nullptr;
    // The pointer leads to static storage and is never freed by the caller; a later EdErrorSetText
    // on the same slot changes a custom text under it.
    return s_textSet[index] ? s_texts[index] : DEFAULT_TEXTS[index];
}

void EdErrorSetReplyAddress(const char16_t* address) {
    pthread_mutex_lock(&s_textLock);
    CrashUtf16ToUtf8(s_replyAddress, EDERROR_ADDRESS_CHARS, address ? address : u"");
    pthread_mutex_unlock(&s_textLock);
}

const char* EdErrorGetReplyAddress() { return s_replyAddress; }
