// Crash and deadlock reports: each report is made in a child process whose data folder is a fresh
// temporary folder, and the test reads the "Halberin.log" it leaves there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <vector>
#include "Base/rtl/EdError.h"
#include "Os/OsSystem.h"
#include "Base/rtl/Log.h"
#include "Os/AppIdentity.h"
#include "Os/ExeDataDir.h"
#include "Os/ExeThread.h"
#include "Os/OsException.h"
#include "Os/Platform/Crash/CrashDialog.h"
#include "Os/Platform/Crash/OsCrash.h"

using ::testing::ExitedWithCode;

#if defined(__x86_64__)
// An explicit break call: a breakpoint followed by a return.
asm(".text\n"
    ".globl CrashTestBreakCall\n"
    "CrashTestBreakCall:\n"
    "    int3\n"
    "    ret\n");
// C linkage keeps the name as the assembler label spells it. The return after the breakpoint is
// what the filter looks at: a breakpoint followed by a return goes to the report instead of being
// stepped over.
extern "C" void CrashTestBreakCall();
#endif

namespace {

// The folder belongs to the parent. A child ends through _exit or a crash inside EXPECT_EXIT,
// without running this object's destructor, so its files are still there when the parent reads
// them; the parent's destructor then removes the tree.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qzcrashXXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        // mkdtemp replaces the X characters in place and needs a writable, null-terminated buffer.
        buf.push_back(0);
        char* made = mkdtemp(buf.data());
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "";
    }
    ~TempDir() {
        // With the error_code overload remove_all reports failure without throwing out of a
        // destructor. An empty path means that no folder was made.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Sys() const { return m_path; }
    // The folder in program form ("\" separated, 16-bit).
    std::u16string Program(const std::string& sub = "") const {
        std::u16string out;
        // Bytes are widened one by one, so the folder's path has to be ASCII for both forms to
        // name the same place.
        for (char c : m_path + sub) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        return out;
    }
    std::string Log() const { return Read(m_path + "/Halberin.log"); }
    static std::string Read(const std::string& path) {
        // A file that cannot be opened gives an empty string, so a missing report shows up as a
        // failed comparison.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const {
        struct stat st;
        return stat((m_path + "/" + name).c_str(), &st) == 0;
    }

private:
    std::string m_path;
};

// Signal tests need the sanitizer runtime to leave the fault signals to the program.
bool FaultHandlersUsable() {
#if defined(QZ_SANITIZE)
    const char* o = std::getenv("ASAN_OPTIONS");
    return o && std::strstr(o, "handle_segv=0") && std::strstr(o, "allow_user_segv_handler=1");
#else
    return true;
#endif
}

// GTEST_SKIP returns from the enclosing function, so this has to stand in the test body itself,
// ahead of the first child.
#define REQUIRE_FAULT_HANDLERS()                                                                      \
    if (!FaultHandlersUsable())                                                                       \
    GTEST_SKIP() << "the sanitizer runtime owns the fault signals (set ASAN_OPTIONS=handle_segv=0:" \
                    "allow_user_segv_handler=1...)"

// The lines of one section, from its title to the blank line that closes it.
std::vector<std::string> SectionLines(const std::string& log, const std::string& title, size_t from = 0) {
    // An empty result means either no such section or a section without lines. Tests that must
    // tell the two apart look for the title as well.
    std::vector<std::string> lines;
    size_t at = log.find("*--> " + title + " <--*\r\n", from);
    if (at == std::string::npos) return lines;
    at = log.find("\r\n", at) + 2;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        // A blank line puts the next CR LF right at the start position, which closes the section.
        // A last line without a line break is not returned.
        if (end == std::string::npos || end == at) break;
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length test comes first, as the subtraction would wrap for a text shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// atexit takes a function without arguments, so the path reaches WriteMarker through this
// variable, set before the handler is registered.
std::string s_markerPath;
void WriteMarker() { std::ofstream(s_markerPath) << "exit handlers ran"; }

// A report made in a child: the data folder is set, a log reader is open (as start-up holds one).
void StartChild(const TempDir& dir) {
    // The first read of the data folder fixes it for the process, so it is set before anything
    // else.
    ExeSetDataDir(dir.Program().c_str());
    LogQueueCreate(false);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// EdErrorAssert must not return: past depth 0 the recursion would go on with -1 and have no end.
// FailDeep(3) therefore stacks four frames, which noinline and the statement after the call keep
// apart for the stack walk.
__attribute__((noinline)) void FailDeep(int depth) {
    if (depth == 0) EdErrorAssert("", "Foo.cpp", 42);
    FailDeep(depth - 1);
    asm volatile("");  // no tail call: every level keeps its frame
}
#pragma GCC diagnostic pop

TEST(CrashReport, FailedCheckWritesEverySectionAndSkipsExitHandlers) {
    TempDir dir;
    EXPECT_EXIT(
        {
            StartChild(dir);
            LogPrintA(1, "q:first message");
            LogPrintA(2, "q:second\nline");
            EdErrorAddSection("Extra Info", "body text");
            s_markerPath = dir.Sys() + "/marker";
            atexit(WriteMarker);
            FailDeep(3);
        },
        ExitedWithCode(1), "");
    std::string log = dir.Log();
    EXPECT_EQ(log.rfind("*--> Crash <--*\r\nAssertion: \r\nFoo.cpp(42)\r\nApp: Qz.exe\r\nProgramId: 0\r\n"
                        "Build: 36678\r\n",
                        0),
              0u)
        << log.substr(0, 200);
    // The version figures come from the parent's own snapshot, which holds because parent and
    // child run on one system. The blank line before the System title closes the Crash section.
    EXPECT_TRUE(std::regex_search(log, std::regex("When: \\d+/\\d+/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\nFlags: 0\r\n\r\n"
                                                  "\\*--> System <--\\*\r\nName: .+\r\nIpAddr: .*\r\n"
                                                  "Processors: \\d+ \\[.*:\\d+:\\d+:\\d+\\]\r\n"
                                                  "OSVersion: " +
                                                  // the figures the network diagnostic's report shows
                                                  std::to_string(OsSystemSnapshotGet()->osMajor) + "\\." +
                                                  std::to_string(OsSystemSnapshotGet()->osMinor) +
                                                  " \\(64 bit\\)\r\n\r\n")));
    // One thread block, then the log queue, then the extra sections at the very end.
    EXPECT_EQ(Count(log, "Thread 0x"), 1u);
    size_t thread = log.find("*--> Thread 0x");
    size_t code = log.find("*--> Code <--*");
    size_t trace = log.find("*--> Trace <--*");
    size_t stack = log.find("*--> Stack <--*");
    size_t queue = log.find("*--> LogQueue <--*");
    // Only the thread title is checked for npos. npos is the largest size_t, so a missing Code,
    // Trace or Stack makes the next comparison fail, and a missing queue gives no lines below.
    ASSERT_NE(thread, std::string::npos);
    EXPECT_LT(thread, code);
    EXPECT_LT(code, trace);
    EXPECT_LT(trace, stack);
    EXPECT_LT(stack, queue);
    EXPECT_TRUE(std::regex_search(log, std::regex("\r\nrdi \\+0 [0-9a-f]{16}  [0-9a-f]{8} ")));
    EXPECT_EQ(SectionLines(log, "Code").size(), 6u);
    // The walk passes the three frames of FailDeep and more.
    EXPECT_GE(SectionLines(log, "Trace").size(), 4u);
    EXPECT_EQ(SectionLines(log, "Stack").size(), 64u);
    std::vector<std::string> queued = SectionLines(log, "LogQueue");
    std::vector<std::string> mine;
    // Other code may log as well; the "q:" prefix picks out the messages of this test. The line
    // break in the second one is printed as a space, so a message keeps to one line.
    for (const std::string& l : queued)
        if (l.find("q:") != std::string::npos) mine.push_back(l);
    EXPECT_EQ(mine, (std::vector<std::string>{"(1) q:first message", "(2) q:second line"}));
    EXPECT_TRUE(EndsWith(log, "\r\n\r\n*--> Extra Info <--*\r\nbody text\r\n"));
    // WriteMarker was registered with atexit, so the file would exist if the crash had gone
    // through exit().
    EXPECT_FALSE(dir.Exists("marker"));
}

// When the data folder cannot take the report, the program's folder does; when no folder can,
// the whole report goes to stderr, and the notice never names a file that was not written.
TEST(CrashReport, UnwritableDataFolderFallsBackToTheProgramFolderThenToStderr) {
    for (const bool programWritable : {true, false}) {
        SCOPED_TRACE(programWritable ? "program folder" : "stderr");
        TempDir data, program;
        // A folder in the log file's place: no user, root included, can append to it.
        std::filesystem::create_directory(data.Sys() + "/Halberin.log");
        if (!programWritable) std::filesystem::create_directory(program.Sys() + "/Halberin.log");
        const std::string notice = data.Sys() + "/notice.txt";
        // EXPECT_EXIT captures the child's stderr, so the notice goes to a file of its own, where
        // the parent can compare it in full.
        EXPECT_EXIT(
            {
                StartChild(data);
                EdErrorSetProgramDirForTest(program.Program().c_str());
                CrashDialogSetNoticeFdForTest(open(notice.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
                EdErrorAssert("", "Foo.cpp", 7);
            },
            ExitedWithCode(1), "");
        const std::string said = TempDir::Read(notice);
        if (programWritable) {
            const std::string log = program.Log();
            EXPECT_EQ(log.rfind("*--> Crash <--*\r\nAssertion: \r\nFoo.cpp(7)\r\n", 0), 0u) << log.substr(0, 100);
            EXPECT_EQ(said, "Qz.exe: Assertion: the crash report was appended to " + program.Sys() +
                                "/Halberin.log (nothing was sent)\n");
        } else {
            EXPECT_EQ(said.rfind("*--> Crash <--*\r\nAssertion: \r\nFoo.cpp(7)\r\n", 0), 0u) << said.substr(0, 100);
            EXPECT_NE(said.find("*--> LogQueue <--*"), std::string::npos);
            EXPECT_TRUE(EndsWith(said, "\r\nQz.exe: Assertion: no file could take the crash report; it was "
                                       "written above (nothing was sent)\n"))
                << said.substr(said.size() > 200 ? said.size() - 200 : 0);
            EXPECT_EQ(said.find("appended to"), std::string::npos);
        }
    }
}

TEST(CrashReport, NullFileReadsEdErrorAndASecondReportIsAppended) {
    TempDir dir;
    EXPECT_EXIT(
        {
            StartChild(dir);
            EdErrorAssert("data < term", nullptr, 7);
        },
        ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            StartChild(dir);
            ExeSetAppInfo("Vantreth", 1);
            ASSERT_MSG(false, "Must be handled by a subclass.");
        },
        ExitedWithCode(1), "");
    std::string log = dir.Log();
    EXPECT_EQ(Count(log, "*--> Crash <--*\r\n"), 2u);
    EXPECT_EQ(log.rfind("*--> Crash <--*\r\nAssertion: data < term\r\nEdError.cpp(7)\r\n", 0), 0u);
    EXPECT_NE(log.find("Assertion: Must be handled by a subclass.\r\nCrashTest.cpp("), std::string::npos);
    // The second run registered its program id: the header shows it and the flag.
    EXPECT_NE(log.find("ProgramId: 1\r\nBuild: 36678\r\n"), std::string::npos);
    EXPECT_NE(log.find("Flags: 0x1\r\n"), std::string::npos);
}

TEST(CrashReport, LogQueueSkipsATextEqualToOneOfTheLastFourPrinted) {
    struct Case {
        std::vector<const char*> logged;
        std::vector<const char*> printed;
    };
    // The ring has four slots, filled in turn by printed texts. In the third case "e" overwrites
    // the first "a", so the next "a" is printed. A skipped text takes no slot: had the second "a"
    // taken one, it would still be in the ring after "e" and the later "a" would be dropped.
    const Case cases[] = {
        {{"a", "a", "a"}, {"a"}},
        {{"a", "b", "c", "d", "a"}, {"a", "b", "c", "d"}},
        // After "e" the ring holds e, b, c, d: "a" is printed again, its repeat is not.
        {{"a", "b", "a", "c", "d", "e", "a", "a"}, {"a", "b", "c", "d", "e", "a"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EXIT(
            {
                StartChild(dir);
                for (const char* t : c.logged) LogPrintA(0, "q:%s", t);
                EdErrorAssert("", "Dup.cpp", 1);
            },
            ExitedWithCode(1), "");
        std::vector<std::string> got;
        for (const std::string& l : SectionLines(dir.Log(), "LogQueue"))
            if (l.rfind("(0) q:", 0) == 0) got.push_back(l.substr(6));
        std::vector<std::string> want(c.printed.begin(), c.printed.end());
        EXPECT_EQ(got, want);
    }
}

TEST(CrashReport, LongLogIsCutToTheNewestMessagesAndKeepsTheExtraSections) {
    TempDir dir;
    constexpr int MESSAGES = 1500;  // about 1.4 MB of text
    EXPECT_EXIT(
        {
            StartChild(dir);
            std::string pad(900, 'x');
            for (int i = 0; i < MESSAGES; ++i) LogPrintA(0, "q:%04d %s", i, pad.c_str());
            EdErrorAddSection("Tail", "last words");
            EdErrorAssert("", "Big.cpp", 1);
        },
        ExitedWithCode(1), "");
    std::string log = dir.Log();
    EXPECT_LE(log.size(), static_cast<size_t>(EDERROR_REPORT_BYTES));
    // One message line takes a little over 900 bytes, so a margin of 2048 allows for whole
    // messages being dropped but not for a report cut far too short.
    EXPECT_GT(log.size(), static_cast<size_t>(EDERROR_REPORT_BYTES) - 2048);
    EXPECT_TRUE(EndsWith(log, "*--> Tail <--*\r\nlast words\r\n"));
    std::vector<int> numbers;
    for (const std::string& l : SectionLines(log, "LogQueue"))
        if (l.rfind("(0) q:", 0) == 0) numbers.push_back(std::atoi(l.c_str() + 6));
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), MESSAGES - 1);
    // A first number above 0 proves that messages were cut, and the steps of one below prove that
    // they were cut from the old end, with none lost in between.
    EXPECT_GT(numbers.front(), 0);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

#if defined(__x86_64__)

// The addresses pass through volatile words so the compiler sees no fixed bad pointer.
volatile uptr s_writeAddress = 0x10;
volatile uptr s_readAddress = 0x18;
void WriteUnmapped() { *reinterpret_cast<volatile int*>(s_writeAddress) = 1; }
void ReadUnmapped() { (void)*reinterpret_cast<volatile int*>(s_readAddress); }
void IllegalInstruction() { __builtin_trap(); }
// The division is written in assembler because division by zero is undefined in C++ and the
// compiler could drop it. cltd extends 1 into edx:eax, and idivl by the zero in ecx raises the
// fault.
void DivideByZero() {
    asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
}
void Abort() { std::abort(); }
void RaiseSegv() { raise(SIGSEGV); }
// Jumping here makes the instruction pointer itself the bad address, so both the fault and the
// code bytes lie at 0x1000.
volatile uptr s_codeAddress = 0x1000;
// The undefined-behaviour sanitizer reads a callee's type signature before an indirect call, which
// would fault in the caller instead of jumping.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void JumpToUnmapped() { reinterpret_cast<void (*)()>(s_codeAddress)(); }
void ExplicitBreak() { CrashTestBreakCall(); }

TEST(CrashReport, FaultsAreReportedWithTheirKind) {
    REQUIRE_FAULT_HANDLERS();
    struct Case {
        const char* name;
        void (*fault)();
        const char* lines;  // what follows the "Crash" title
        int codeLines;      // -1: any
    };
    // Faulting accesses carry code c0000005. Signals that were merely sent carry e0000000 plus the
    // signal number: SIGABRT is 6 and SIGSEGV 11, hence e0000006 and e000000b.
    const Case cases[] = {
        {"write", WriteUnmapped,
         "Exception: c0000005 SIGSEGV\r\nMemory at address 0000000000000010 could not be written\r\n", 6},
        {"read", ReadUnmapped,
         "Exception: c0000005 SIGSEGV\r\nMemory at address 0000000000000018 could not be read\r\n", 6},
        // Nothing around the instruction pointer is readable: every Code line is left out.
        {"jump", JumpToUnmapped,
         "Exception: c0000005 SIGSEGV\r\nMemory at address 0000000000001000 could not be read\r\n", 0},
        {"illegal", IllegalInstruction, "Exception: c000001d SIGILL\r\n", 6},
        {"divide", DivideByZero, "Exception: c0000094 SIGFPE\r\n", 6},
        {"abort", Abort, "Exception: e0000006 SIGABRT\r\n", -1},
        // Sent, not a faulting access: no memory line.
        {"sent segv", RaiseSegv, "Exception: e000000b SIGSEGV\r\n", -1},
        {"break call", ExplicitBreak, "Exception: 80000003 SIGTRAP\r\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EXIT(
            {
                StartChild(dir);
                EdErrorAddSection("Device", "none");
                c.fault();
            },
            ExitedWithCode(1), "");
        std::string log = dir.Log();
        // The expected lines must be followed directly by the App line, which also proves that no
        // memory line appears where the case lists none.
        EXPECT_EQ(log.rfind(std::string("*--> Crash <--*\r\n") + c.lines + "App: Qz.exe\r\n", 0), 0u)
            << log.substr(0, 200);
        if (c.codeLines >= 0) {
            EXPECT_EQ(SectionLines(log, "Code").size(), static_cast<size_t>(c.codeLines));
        }
        EXPECT_EQ(SectionLines(log, "Stack").size(), 64u);
        EXPECT_NE(log.find("*--> LogQueue <--*"), std::string::npos);
        EXPECT_TRUE(EndsWith(log, "*--> Device <--*\r\nnone\r\n"));
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth) {
    // The volatile buffer makes a level take at least 512 bytes, and reading it after the call
    // rules out a tail call, so the stack does run out.
    volatile char buf[512];
    buf[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + buf[0];
}
#pragma GCC diagnostic pop

TEST(CrashReport, StackOverflowStillWritesTheWholeReportWithoutNeighbourhoods) {
    REQUIRE_FAULT_HANDLERS();
    struct Case {
        const char* name;
        bool ownThread;
    };
    for (const Case& c : {Case{"main thread", false}, Case{"started thread", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EXIT(
            {
                StartChild(dir);
                LogPrintA(2, "q:before the overflow");
                EdErrorAddSection("Device", "none");
                if (c.ownThread) {
                    // The thread attaches itself before it recurses. On Linux an alternate signal
                    // stack belongs to one thread, and a handler cannot run on the stack that has
                    // just overflowed.
                    std::thread t([] {
                        OsCrashThreadAttach();
                        Recurse(0);
                    });
                    t.join();
                } else {
                    Recurse(0);
                }
            },
            ExitedWithCode(1), "");
        std::string log = dir.Log();
        EXPECT_EQ(log.rfind("*--> Crash <--*\r\nException: c00000fd SIGSEGV\r\nApp: Qz.exe\r\n", 0), 0u)
            << log.substr(0, 200);
        // Finds lines such as "rax +0 " that dump the memory around a register. This report must
        // go without them but keep its Code lines.
        EXPECT_FALSE(std::regex_search(log, std::regex("\r\nr[a-d]x[ +-]\\d+ ")));
        EXPECT_EQ(SectionLines(log, "Code").size(), 6u);
        // The dump ends at the first unreadable line: the stack pointer may already be in the guard.
        EXPECT_NE(log.find("*--> Stack <--*"), std::string::npos);
        EXPECT_LE(SectionLines(log, "Stack").size(), 64u);
        EXPECT_NE(log.find("(2) q:before the overflow\r\n"), std::string::npos);
        EXPECT_TRUE(EndsWith(log, "*--> Device <--*\r\nnone\r\n"));
    }
}

TEST(CrashReport, StrayBreakpointIsSteppedOver) {
    REQUIRE_FAULT_HANDLERS();
    TempDir dir;
    // A nop or a two-byte nop follows these breakpoints, not a return or another breakpoint, so
    // execution resumes. Exit code 0 needs the assignment between them to have run.
    EXPECT_EXIT(
        {
            StartChild(dir);
            volatile int after = 0;
            asm volatile("int3\n\tnop");
            after = 1;
            asm volatile("int3\n\txchg %%ax, %%ax" ::: "memory");
            _exit(after == 1 ? 0 : 2);
        },
        ExitedWithCode(0), "");
    EXPECT_FALSE(dir.Exists("Halberin.log"));
}

#endif  // __x86_64__

// ---- Deadlock reports ------------------------------------------------------------------------------

// Two registered-looking threads that wait until released.
class Sleepers {
public:
    // Builds the list of thread records first and starts the threads afterwards. The vector gets
    // its full size up front because next pointers and Record() refer to its elements, which must
    // not move.
    explicit Sleepers(std::initializer_list<const char16_t*> names) {
        m_records.resize(names.size());
        size_t i = 0;
        for (const char16_t* name : names) {
            ExeThreadRecord& rec = m_records[i];
            rec = ExeThreadRecord{};
            for (u32 k = 0; name[k] && k < EXE_THREAD_NAME_CHARS; ++k) rec.name[k] = name[k];
            if (i) m_records[i - 1].next = &rec;
            ++i;
        }
        for (ExeThreadRecord& rec : m_records) {
            std::promise<u32> tid;
            std::future<u32> started = tid.get_future();
            m_threads.emplace_back([this, &tid] {
                tid.set_value(static_cast<u32>(syscall(SYS_gettid)));
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate covers spurious wake-ups and a release that comes before the
                // thread starts to wait.
                m_cv.wait(lock, [this] { return m_go; });
                // Counted after the wait, so the total shows how many threads lived through the
                // dump and went on.
                ++m_finished;
            });
            // get() blocks until the thread has reported its kernel id, which gettid can give only
            // from inside that thread.
            rec.tid = started.get();
            rec.native = m_threads.back().native_handle();
        }
    }
    // The threads must be joined before m_threads is destroyed, since destroying a joinable
    // std::thread terminates the process.
    ~Sleepers() { Release(); }
    void Release() {
        {
            // The lock ends with this block: a woken thread needs the mutex to leave its wait, so
            // joining while holding it would hang.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_go = true;
        }
        m_cv.notify_all();
        // The joinable test lets Release run twice, once from a test and once from the destructor.
        for (std::thread& t : m_threads)
            if (t.joinable()) t.join();
    }
    int Finished() const { return m_finished; }
    ExeThreadRecord* Record(size_t i) { return &m_records[i]; }

private:
    std::vector<ExeThreadRecord> m_records;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_go = false;
    std::atomic<int> m_finished{0};
};

TEST(DeadlockReport, CheckDumpsEveryThreadAndTheProcessGoesOn) {
    TempDir dir;
    // No thread is named as deadlocked, so the call returns after the dump. The child then
    // releases both sleepers and exits with 0 only if both finished and the log already holds
    // Alpha's name.
    EXPECT_EXIT(
        {
            StartChild(dir);
            LogPrintA(0, "q:not in a deadlock dump");
            Sleepers sleepers({u"Alpha", u"Beta"});
            EdErrorCheckDeadlock(sleepers.Record(0), nullptr);
            sleepers.Release();
            std::string log = dir.Log();
            bool ok = sleepers.Finished() == 2 && log.find("Alpha") != std::string::npos;
            _exit(ok ? 0 : 2);
        },
        ExitedWithCode(0), "");
    std::string log = dir.Log();
    EXPECT_EQ(log.rfind("*--> Crash <--*\r\nCheck Deadlock\r\nApp: Qz.exe\r\n", 0), 0u) << log.substr(0, 200);
    // The title joins the record's name and "Thread" without a space, and the registers begin on
    // the next line.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\*--> AlphaThread 0x[0-9a-f]+ <--\\*\r\nrax=")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\*--> BetaThread 0x[0-9a-f]+ <--\\*\r\nrax=")));
    EXPECT_EQ(Count(log, "*--> Stack <--*"), 2u);
    EXPECT_EQ(log.find("THIS ONE IS DEADLOCKED"), std::string::npos);
    EXPECT_EQ(log.find("LogQueue"), std::string::npos);
}

TEST(DeadlockReport, NamedThreadIsMarkedAndEndsTheProcessThroughTheCrashLoop) {
    REQUIRE_FAULT_HANDLERS();
    TempDir dir;
    EXPECT_EXIT(
        {
            StartChild(dir);
            Sleepers sleepers({u"Alpha", u"Beta"});
            EdErrorCheckDeadlock(sleepers.Record(0), sleepers.Record(1));
        },
        ExitedWithCode(1), "");
    std::string log = dir.Log();
    EXPECT_EQ(log.rfind("*--> Crash <--*\r\nDeadlock\r\n", 0), 0u) << log.substr(0, 200);
    // The mark has to stand directly above Beta's title, which ties it to the second record and
    // not to Alpha.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\*--> THIS ONE IS DEADLOCKED <--\\*\r\n"
                                                  "\\*--> BetaThread 0x[0-9a-f]+ <--\\*\r\n")));
    EXPECT_EQ(Count(log, "THIS ONE IS DEADLOCKED"), 1u);
    // The deadlocked thread's own fault report follows.
    EXPECT_EQ(Count(log, "*--> Crash <--*\r\n"), 2u);
    // The named thread dies from a write to address 0, so its own report shows a SIGSEGV with a
    // memory line.
    EXPECT_NE(log.find("*--> Crash <--*\r\nException: c0000005 SIGSEGV\r\nMemory at address 0000000000000000 "
                       "could not be written\r\n"),
              std::string::npos);
}

// ---- Filters, rings, texts, folder, identity ------------------------------------------------------

TEST(OsBreakpointFilter, ExplicitBreaksGoToTheReportStrayOnesAreSteppedOver) {
    struct Case {
        const char* name;
        u32 code;
        u8 bytes[2];
        bool unreadable;
        i32 result;
        uptr advance;
    };
    // The byte after the breakpoint decides. A return (C3) or another breakpoint (CC) sends it to
    // the handler; here 90 is taken as stray, and the instruction pointer moves on by the one byte
    // of int3. Code that cannot be read counts as stray too.
    const Case cases[] = {
        {"break then return", OS_EXCEPTION_BREAKPOINT, {0xCC, 0xC3}, false, OS_FILTER_EXECUTE_HANDLER, 0},
        {"filler", OS_EXCEPTION_BREAKPOINT, {0xCC, 0xCC}, false, OS_FILTER_EXECUTE_HANDLER, 0},
        {"stray", OS_EXCEPTION_BREAKPOINT, {0xCC, 0x90}, false, OS_FILTER_CONTINUE_EXECUTION, 1},
        {"unreadable code", OS_EXCEPTION_BREAKPOINT, {0, 0}, true, OS_FILTER_CONTINUE_EXECUTION, 1},
        {"not a breakpoint", OS_EXCEPTION_ACCESS_VIOLATION, {0xCC, 0x90}, false, OS_FILTER_EXECUTE_HANDLER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These bytes are data that the filter reads; nothing executes them. Address 0x10 serves
        // as code that cannot be read.
        u8 code[2] = {c.bytes[0], c.bytes[1]};
        OsExceptionRecord rec{};
        rec.code = c.code;
        rec.address = c.unreadable ? 0x10 : reinterpret_cast<uptr>(code);
        ucontext_t uc{};
        OsContextSetIp(&uc, rec.address);
        OsExceptionPointers info{&rec, &uc};
        EXPECT_EQ(OsBreakpointFilter(&info), c.result);
        EXPECT_EQ(OsContextGetIp(&uc), rec.address + c.advance);
    }
}

TEST(OsStackOverflowRecover, OnlyAStackOverflowIsRecovered) {
    EXPECT_EQ(OsStackOverflowRecover(OS_EXCEPTION_STACK_OVERFLOW), 1);
    EXPECT_EQ(OsStackOverflowRecover(OS_EXCEPTION_ACCESS_VIOLATION), 0);
    EXPECT_EQ(OsStackOverflowRecover(OS_EXCEPTION_BREAKPOINT), 0);
}

TEST(Ring, SetOwnerReachesEveryNodeAndDissolveSeparatesThem) {
    RingNode a{}, b{}, c{};
    a.next = &b, b.next = &c, c.next = &a;
    a.prev = &c, b.prev = &a, c.prev = &b;
    int owner = 0;
    // The two calls enter the ring at different nodes, b and c, and must still reach all three.
    RingSetOwner(&b, &owner);
    for (RingNode* n : {&a, &b, &c}) EXPECT_EQ(n->owner, &owner);
    RingDissolve(&c);
    for (RingNode* n : {&a, &b, &c}) {
        EXPECT_EQ(n->next, n);
        EXPECT_EQ(n->prev, n);
        EXPECT_EQ(n->owner, nullptr);
    }
}

TEST(EdErrorTexts, SlotsKeepDefaultsUntilReplacedAndIgnoreIndexesAboveNine) {
    EXPECT_STREQ(EdErrorGetText(0), "&Send report to Halberin");
    EXPECT_STREQ(EdErrorGetText(8), "Cancel send:%u");
    EXPECT_STREQ(EdErrorGetText(9), "Sho&w details >>");
    std::string local = "&Envoyer";
    EdErrorSetText(0, local.c_str());
    local[1] = 'X';  // the slot keeps its own copy
    EXPECT_STREQ(EdErrorGetText(0), "&Envoyer");
    EdErrorSetText(10, "ignored");
    EXPECT_EQ(EdErrorGetText(10), nullptr);
    std::string longText(3000, 'n');
    EdErrorSetText(1, longText.c_str());
    EXPECT_EQ(std::strlen(EdErrorGetText(1)), EDERROR_TEXT_CHARS - 1);
    // A null text brings the default back. The slots belong to the process, so this also keeps the
    // changes from later tests in the same run.
    EdErrorSetText(0, nullptr);
    EdErrorSetText(1, nullptr);
    EXPECT_STREQ(EdErrorGetText(0), "&Send report to Halberin");
    EXPECT_STREQ(EdErrorGetText(1), "Don't send");
}

TEST(EdErrorTexts, ReplyAddressIsCutAtACharacterBoundary) {
    struct Case {
        std::u16string address;
        std::string stored;
    };
    // At most 127 bytes are kept. Cutting the 64 characters at 127 bytes would split the last one,
    // so 63 remain, which is 126 bytes.
    const Case cases[] = {
        {u"user@example.com", "user@example.com"},
        {std::u16string(200, u'a'), std::string(127, 'a')},
        // 64 two-byte characters need 128 bytes: the last one does not fit whole.
        {std::u16string(64, u'\u00E9'), [] {
             std::string s;
             for (int i = 0; i < 63; ++i) s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        EdErrorSetReplyAddress(c.address.c_str());
        EXPECT_EQ(std::string(EdErrorGetReplyAddress()), c.stored);
    }
    EdErrorSetReplyAddress(nullptr);
    EXPECT_STREQ(EdErrorGetReplyAddress(), "");
}

// Reading the folder fixes it for the process, so the tests call this only in a child.
std::u16string DataDir() {
    char16_t buf[EXE_DATA_DIR_CHARS];
    ExeGetDataDir(buf, EXE_DATA_DIR_CHARS);
    return buf;
}

std::u16string ProgramFolder() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    path.resize(path.rfind('/'));
    std::u16string out;
    for (char c : path) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return out;
}

TEST(ExeDataDir, FirstSettingIsKeptAndItsFolderCreated) {
    TempDir dir;
    // The first folder is three levels deep and has to be created whole. The two later calls must
    // leave the result alone, and "other" must not even be created.
    EXPECT_EXIT(
        {
            std::u16string first = dir.Program("/a/b/c");
            ExeSetDataDir(first.c_str());
            ExeSetDataDir(dir.Program("/other").c_str());
            ExeSetDataDirInModule(u"Sub");
            _exit(DataDir() == first ? 0 : 2);
        },
        ExitedWithCode(0), "");
    EXPECT_TRUE(dir.Exists("a/b/c"));
    EXPECT_FALSE(dir.Exists("other"));
}

TEST(ExeDataDir, WithoutASettingItIsTheProgramFolder) {
    EXPECT_EXIT(
        {
            ExeSetProgramDirForTest(nullptr);  // the real folder, not the one the test program stands in
            std::u16string before = DataDir();
            ExeSetDataDir(u"\\nowhere");  // too late: reading it fixed the folder
            _exit(before == ProgramFolder() && DataDir() == before ? 0 : 2);
        },
        ExitedWithCode(0), "");
    // A second child is needed because the first one has already fixed its folder. Here the
    // setting is relative and is joined to the program's folder.
    EXPECT_EXIT(
        {
            ExeSetProgramDirForTest(nullptr);
            ExeSetDataDirInModule(u"Sub");
            _exit(DataDir() == ProgramFolder() + u"\\Sub" ? 0 : 2);
        },
        ExitedWithCode(0), "");
}

// A test program stands its QZ_HOME for its own folder: a failed check before any data folder was
// set reports there, not into the build folder.
TEST(ExeDataDir, ATestProgramsReportWithoutASettingGoesToItsHome) {
    const char* home = getenv("QZ_HOME");
    if (!home || !*home) GTEST_SKIP() << "QZ_HOME is not set";
    // Reports are appended to a log that may hold older ones; the process id in the file name
    // picks out this run's report.
    const std::string file = "Home" + std::to_string(getpid()) + ".cpp";
    EXPECT_EXIT(EdErrorAssert("", file.c_str(), 9), ExitedWithCode(1), "");
    EXPECT_NE(TempDir::Read(std::string(home) + "/Halberin.log").find(file + "(9)"), std::string::npos);
}

TEST(ExeDataDir, CopyIsCutToTheBuffer) {
    TempDir dir;
    // A size of 4 leaves room for three characters and the terminator, so "\tmp" at the start of
    // the path gives "\tm". With size 0 the call must leave the text from before.
    EXPECT_EXIT(
        {
            ExeSetDataDir(dir.Program().c_str());
            char16_t small[5];
            std::fill(small, small + 5, u'x');
            ExeGetDataDir(small, 4);
            bool cut = std::u16string(small) == dir.Program().substr(0, 3);
            ExeGetDataDir(small, 0);  // writes nothing
            _exit(cut && small[0] == dir.Program()[0] ? 0 : 2);
        },
        ExitedWithCode(0), "");
}

TEST(AppIdentity, NamesBuildAndRegisteredInfo) {
    EXPECT_EQ(std::u16string(AppGetShortName()), u"Qz");
    EXPECT_EQ(std::u16string(AppGetName()), u"Vantreth");
    EXPECT_EQ(AppGetBuildId(), 36678u);
    // These defaults hold because the tests above register a name only inside a child, which
    // leaves this process unchanged.
    EXPECT_STREQ(ExeGetAppName(), "The application");
    EXPECT_EQ(ExeGetProgramId(), 0u);
    EXPECT_EXIT(
        {
            std::string longName(300, 'v');
            ExeSetAppInfo(longName.c_str(), 1);
            bool longCut = std::strlen(ExeGetAppName()) == EXE_APP_NAME_CHARS - 1;
            ExeSetAppInfo("Vantreth", 1);
            _exit(longCut && std::string(ExeGetAppName()) == "Vantreth" && ExeGetProgramId() == 1 ? 0 : 2);
        },
        ExitedWithCode(0), "");
}

}  // namespace
