/*
 * Drives the file functions through the ExeIo table on real files in a temporary folder. Tests
 * prepare and inspect files with standard streams under SysPath and open the same files by the
 * backslash form from Path. Completions go to OnDone, which copies them into s_done. A test that
 * counts them empties that list with TakeDone, queues its request, waits for the request's id and
 * then looks. WriteHook stands in for the system write to record, shorten or fail it.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Os/ExeIo.h"
#include "Os/FileBackend.h"
#include "Os/Platform/File/OsFile.h"
#include "Os/tests/OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

std::unique_ptr<OsTestDataDir> s_dir;

class Env : public ::testing::Environment {
public:
    // Runs before the first test. The tests call through the table, so its file slots must be
    // filled by then.
    void SetUp() override {
        s_dir = std::make_unique<OsTestDataDir>("file");
        W9xFileRegister();
    }
    void TearDown() override { s_dir.reset(); }
};
const auto* const s_env = QzAddFileEnvironment(new Env, __FILE__);

std::string SysPath(const char* name) {
    return s_dir->path + "/" + name;
}

std::u16string Path(const char* name) {
    std::u16string p;
    // Widens byte by byte, which is right for ASCII names only.
    for (char c : SysPath(name)) p.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return p;
}

void WriteFile(const char* name, const std::string& bytes) {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before a test opens it again.
    std::ofstream(SysPath(name), std::ios::binary) << bytes;
}

std::string ReadFile(const char* name) {
    // A missing file reads as an empty string, just like an empty one. Exists tells the two apart.
    std::ifstream in(SysPath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const char* name) {
    struct stat st;
    return ::stat(SysPath(name).c_str(), &st) == 0;
}

// One completion as OnDone received it, copied so that it can be checked after the callback has
// returned.
struct Done {
    CExeIoFile* file;
    u32 kind;
    W9xFileOpInfo info;
    uptr value;
};
std::mutex s_doneLock;
std::vector<Done> s_done;

void OnDone(CExeIoFile* file, u32 kind, void* record, uptr* value) {
    // A queued request can complete on a worker thread while the test takes the list.
    std::lock_guard<std::mutex> hold(s_doneLock);
    s_done.push_back({file, kind, *static_cast<W9xFileOpInfo*>(record), *value});
}

std::vector<Done> TakeDone() {
    std::lock_guard<std::mutex> hold(s_doneLock);
    // The returned vector is built by the move while the lock is still held, and s_done is left
    // empty for the next round.
    return std::move(s_done);
}

CExeIoFile* Open(const char* name, u32 flags, u32* error, u64* size = nullptr, u64* time = nullptr) {
    // 77 is the caller's own value. It comes back in the completion, where Done keeps it.
    return ExeIoGetTable()->fileOpen(Path(name).c_str(), OnDone, error, flags, 77, size, time);
}

void Wait(CExeIoFile* f, u32 id) {
    ASSERT_TRUE(ExeIoGetTable()->fileWait(f, id, EXE_IO_INFINITE));
}

// Records the order of the stand-in's writes and can cut them short or fail them.
std::mutex s_hookLock;
// Guarded by s_hookLock. In the two settings below, 0 means no limit on the size and no failure.
std::vector<u64> s_writeOffsets;
u32 s_maxChunk;
int s_failWith;

long RecordingWrite(int fd, const void* buffer, u64 size, u64 offset) {
    {
        std::lock_guard<std::mutex> hold(s_hookLock);
        // Recorded before a failure or a cut, so an offset here means an attempt and not bytes
        // written.
        s_writeOffsets.push_back(offset);
        if (s_failWith) {
            errno = s_failWith;
            return -1;
        }
    }
    // Writes just the first part and returns the smaller count, as a system write may do.
    if (s_maxChunk && size > s_maxChunk) size = s_maxChunk;
    return static_cast<long>(::pwrite(fd, buffer, size, static_cast<off_t>(offset)));
}

// Installs the recording write for one scope. The old offsets are cleared without the lock, so
// make it while no write is under way.
struct WriteHook {
    explicit WriteHook(u32 maxChunk = 0, int failWith = 0) {
        s_writeOffsets.clear();
        s_maxChunk = maxChunk;
        s_failWith = failWith;
        OsFileSetWriteHookForTest(RecordingWrite);
    }
    ~WriteHook() { OsFileSetWriteHookForTest(nullptr); }
};

}  // namespace

TEST(FileBackend, RegistersTheFileSlots) {
    const ExeIoTable* t = ExeIoGetTable();
    EXPECT_EQ(t->fileOpen, W9xFileOpen);
    EXPECT_EQ(t->fileOpenEx, W9xFileOpenEx);
    EXPECT_EQ(t->fileClose, W9xFileClose);
    EXPECT_EQ(t->fileRead, W9xFileRead);
    EXPECT_EQ(t->fileWrite, W9xFileWrite);
    EXPECT_EQ(t->fileFlush, W9xFileFlush);
    EXPECT_EQ(t->fileBarrier, W9xFileBarrier);
    EXPECT_EQ(t->fileSetTime, W9xFileSetTime);
    W9xFileRegister();  // a second call changes nothing
    void* b = t->fileBufferAlloc(100);
    ASSERT_NE(b, nullptr);
    t->fileBufferFree(b);
}

TEST(FileBackend, OpenFollowsTheWriteMustExistAndReadOnlyFlags) {
    WriteFile("there", "0123456789");
    struct Case {
        const char* name;
        const char* file;
        u32 flags;
        bool opened;
        u32 error;
        bool createdAfter;
    };
    const Case cases[] = {
        {"missing, read", "gone1", 0, false, 2, false},
        {"missing, write: created", "new1", W9X_OPEN_WRITE, true, 0, true},
        {"missing, write, must exist", "gone2", W9X_OPEN_WRITE | W9X_OPEN_MUST_EXIST, false, 2, false},
        {"missing, read-only", "gone3", W9X_OPEN_READ_ONLY, false, 2, false},
        {"existing, read", "there", 0, true, 0, true},
        {"existing, write, must exist", "there", W9X_OPEN_WRITE | W9X_OPEN_MUST_EXIST, true, 0, true},
        {"existing, read-only: error 5 with the file", "there", W9X_OPEN_READ_ONLY, true, 5, true},
    };
    for (const Case& c : cases) {
        // Neither 99 nor 1234 is an expected result, so a value the open did not store shows up.
        u32 error = 99;
        u64 size = 1234;
        CExeIoFile* f = Open(c.file, c.flags, &error, &size);
        EXPECT_EQ(f != nullptr, c.opened) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(Exists(c.file), c.createdAfter) << c.name;
        if (f) {
            // A file just created has size 0, and the existing one reports its 10 bytes.
            EXPECT_EQ(size, std::string(c.file) == "there" ? 10u : 0u) << c.name;
            ExeIoGetTable()->fileClose(f, W9X_NO_END);
        }
    }
    // Opening for writing and closing with W9X_NO_END must leave the contents alone.
    EXPECT_EQ(ReadFile("there"), "0123456789");
}

TEST(FileBackend, SomethingOtherThanADiskFileClosesWithError2) {
    ASSERT_EQ(::mkdir(SysPath("dir").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(SysPath("fifo").c_str(), 0600), 0);  // must not block the open
    for (const char* name : {"dir", "fifo"}) {
        u32 error = 0;
        EXPECT_EQ(Open(name, 0, &error), nullptr) << name;
        EXPECT_EQ(error, 2u) << name;
    }
    u32 error = 0;
    // Linux allows 255 bytes in a file name, so 5000 fails for its length. That gives error 3, not
    // the 2 of a missing file.
    std::string longName(5000, 'a');
    EXPECT_EQ(Open(longName.c_str(), 0, &error), nullptr);
    EXPECT_EQ(error, 3u);
}

TEST(FileBackend, AWriterElsewhereLeavesAReadOnlyOpenWithError5) {
    WriteFile("held", "abc");
    // Another process holds the file for writing without sharing.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::u16string path = Path("held");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has just the forking thread. It leaves through _exit, so neither exit handlers nor
    // the test teardown run in it and the shared folder stays.
    if (child == 0) {
        ::close(release[1]);  // or the read below never sees the parent let go
        u32 e;
        int fd = OsFileOpen(path.c_str(), OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0,
                            OS_FILE_OPEN_EXISTING, &e, nullptr);
        char ok = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        (void)!::read(release[0], &ok, 1);
        ::_exit(0);
    }
    char ok = 0;
    // Blocks until the child reports that it has the file, so the opens below cannot come too
    // early.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    u32 error = 0;
    CExeIoFile* f = Open("held", 0, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, 5u);
    char buf[3];
    ExeIoGetTable()->fileRead(f, buf, 0, 3, W9X_IO_NOW, nullptr);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // Where the read open above gets a file along with error 5, a write open gets none.
    EXPECT_EQ(Open("held", W9X_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    ExeIoGetTable()->fileClose(f, W9X_NO_END);

    ::close(release[1]);
    // With the pipe closed the child's read ends. Waiting for the child makes sure its hold is
    // gone before this process opens the file again.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(release[0]);

    // Within one process the same holds, and a closed writer frees the file again.
    CExeIoFile* w = Open("held", W9X_OPEN_WRITE, &error);
    ASSERT_NE(w, nullptr);
    CExeIoFile* r = Open("held", 0, &error);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(error, 5u);
    // ...and a reader that shares reading keeps writers out.
    ExeIoGetTable()->fileClose(w, W9X_NO_END);
    EXPECT_EQ(Open("held", W9X_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    ExeIoGetTable()->fileClose(r, W9X_NO_END);
    w = Open("held", W9X_OPEN_WRITE, &error);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(error, 0u);
    ExeIoGetTable()->fileClose(w, W9X_NO_END);
}

TEST(FileBackend, ReadsPastTheEndGiveZerosAtOnceAndQueued) {
    WriteFile("short", "0123456789");
    u32 error;
    CExeIoFile* f = Open("short", 0, &error);
    ASSERT_NE(f, nullptr);
    const ExeIoTable* t = ExeIoGetTable();
    char buf[20];
    std::memset(buf, 'x', sizeof(buf));
    // Five bytes are left from offset 5, so the other 15 must be zeros. The buffer was filled with
    // 'x' to show any byte left untouched. An immediate read returns no request id.
    EXPECT_EQ(t->fileRead(f, buf, 5, 20, W9X_IO_NOW, nullptr), 0u);
    EXPECT_EQ(std::string(buf, 20), std::string("56789") + std::string(15, '\0'));

    char far[8];
    std::memset(far, 'x', sizeof(far));
    // Serves only as an address to recognise in the completion.
    int target;
    TakeDone();
    // The offset needs 64 bits. Cut to 32 it would be 0, and the read would return the file's
    // digits.
    u32 id = t->fileRead(f, far, 1ull << 40, 8, W9X_IO_NOTIFY, &target);
    EXPECT_NE(id, 0u);
    Wait(f, id);
    EXPECT_EQ(std::string(far, 8), std::string(8, '\0'));
    std::vector<Done> done = TakeDone();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].file, f);
    EXPECT_EQ(done[0].kind, W9X_OP_READ);
    EXPECT_EQ(done[0].info.target, &target);
    EXPECT_EQ(done[0].info.requestId, id);
    EXPECT_EQ(done[0].info.offset, 1ull << 40);
    EXPECT_EQ(done[0].info.buffer, far);
    EXPECT_EQ(done[0].info.size, 8u);
    EXPECT_EQ(done[0].value, 77u);

    // Without the notify flag nobody is told.
    Wait(f, t->fileRead(f, far, 0, 8, 0, nullptr));
    EXPECT_TRUE(TakeDone().empty());
    t->fileClose(f, W9X_NO_END);
}

TEST(FileBackend, FlushResizesBeforeFlushingAndCloseCutsTheFile) {
    WriteFile("resize", std::string(100, 'r'));
    u32 error;
    const ExeIoTable* t = ExeIoGetTable();
    CExeIoFile* f = Open("resize", W9X_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    TakeDone();
    struct Case {
        u64 newEnd;
        size_t sizeAfter;
    };
    // The cases build on each other: 100 bytes are cut to 40, W9X_NO_END keeps 40, and 300 extends
    // the file.
    for (const Case& c : {Case{40, 40}, Case{W9X_NO_END, 40}, Case{300, 300}}) {
        u32 id = t->fileFlush(f, 1, c.newEnd, nullptr);
        Wait(f, id);
        EXPECT_EQ(ReadFile("resize").size(), c.sizeAfter) << c.newEnd;
        std::vector<Done> done = TakeDone();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].kind, W9X_OP_FLUSH);
        EXPECT_EQ(done[0].info.result, 0u);
        EXPECT_EQ(done[0].info.newEnd, c.newEnd);
    }
    // The bytes cut off at 40 must not come back when the file grows, so everything from 40 on is
    // zero.
    EXPECT_EQ(ReadFile("resize"), std::string(40, 'r') + std::string(260, '\0'));

    u32 id = t->fileBarrier(f, 1, &error);
    Wait(f, id);
    std::vector<Done> done = TakeDone();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, W9X_OP_BARRIER);
    EXPECT_EQ(done[0].info.target, &error);

    // Cuts the 300 bytes to 7. The read right after it relies on the cut being done when the close
    // returns.
    t->fileClose(f, 7);
    EXPECT_EQ(ReadFile("resize"), "rrrrrrr");
    // The close above was the last hold: the file opens again at once, even for writing.
    f = Open("resize", W9X_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr) << error;
    t->fileClose(f, W9X_NO_END);
    EXPECT_EQ(ReadFile("resize").size(), 7u);
}

TEST(FileBackend, QueuedWritesOfOneFileLandInQueueOrderOnTwoWorkers) {
    u32 error;
    const ExeIoTable* t = ExeIoGetTable();
    CExeIoFile* f = Open("order", W9X_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    ExeIoEnsureStarted();
    // With a single worker the order would hold by itself and the test would prove nothing.
    EXPECT_GE(W9xGetWorkerStartCountForTest(), 2u);
    constexpr u32 N = 1000;
    // One element per request, since the queue is given an address and the number must still be
    // there when a worker gets to it.
    static u32 values[N];
    // A lost hand-over shows only when the other worker wins a race: several rounds.
    for (int round = 0; round < 4; ++round) {
        WriteHook hook;
        u32 last = 0;
        for (u32 i = 0; i < N; ++i) {
            values[i] = i;
            // Every write goes to one of two places, so a swap of neighbours shows in the file too.
            last = t->fileWrite(f, &values[i], (i % 2) * 4, 4, 0, nullptr);
        }
        // If the writes land in queue order, the last one covers all before it. The count checked
        // below confirms that none is missing.
        Wait(f, last);
        std::lock_guard<std::mutex> hold(s_hookLock);
        ASSERT_EQ(s_writeOffsets.size(), N);
        for (u32 i = 0; i < N; ++i)
            ASSERT_EQ(s_writeOffsets[i], (i % 2) * 4u) << "round " << round << " write " << i;
    }
    char buf[8];
    t->fileRead(f, buf, 0, 8, W9X_IO_NOW, nullptr);
    u32 a, b;
    std::memcpy(&a, buf, 4);
    std::memcpy(&b, buf + 4, 4);
    // Even numbers go to offset 0 and odd ones to offset 4, so the last two writes leave 998 and
    // 999.
    EXPECT_EQ(a, N - 2);
    EXPECT_EQ(b, N - 1);
    t->fileClose(f, W9X_NO_END);
}

TEST(FileBackend, ShortWritesAreCompletedAndOtherWriteErrorsAreNotFatal) {
    u32 error;
    const ExeIoTable* t = ExeIoGetTable();
    CExeIoFile* f = Open("chunks", W9X_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    const std::string text = "a short write must never be taken for the whole";
    {
        WriteHook hook(3);
        EXPECT_EQ(t->fileWrite(f, text.data(), 2, (u32)text.size(), W9X_IO_NOW, nullptr), 0u);
        // The text has 47 bytes. At 3 bytes a call that takes 16 writes, one more than 47 / 3 =
        // 15.
        EXPECT_GT(s_writeOffsets.size(), text.size() / 3);
    }
    // The write began at offset 2 of an empty file, so two zero bytes come first.
    EXPECT_EQ(ReadFile("chunks"), std::string(2, '\0') + text);
    {
        // Fails both an immediate and a queued write. The process must survive both, and the file
        // must keep its text.
        WriteHook hook(0, EIO);
        t->fileWrite(f, "zz", 0, 2, W9X_IO_NOW, nullptr);
        Wait(f, t->fileWrite(f, "zz", 0, 2, 0, nullptr));
    }
    EXPECT_EQ(ReadFile("chunks"), std::string(2, '\0') + text);
    t->fileClose(f, W9X_NO_END);
}

TEST(FileBackend, OpenWithExplicitAccessSharingAndCreation) {
    WriteFile("ex", "content");
    const ExeIoTable* t = ExeIoGetTable();
    const u32 rw = OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE;
    struct Case {
        const char* name;
        const char* file;
        u32 access, share, creation;
        bool opened;
        u32 error;
        const char* contentAfter;  // null: file absent
    };
    // The order matters. The second case creates ex-new and the sixth truncates it, and create
    // always empties ex, so the last case finds it empty. Error 4 comes without a file from create
    // new, but along with an open file from open always and create always.
    const Case cases[] = {
        {"create new over existing", "ex", rw, 0, OS_FILE_CREATE_NEW, false, 4, "content"},
        {"create new", "ex-new", rw, 0, OS_FILE_CREATE_NEW, true, 0, ""},
        {"open always, existing: reports exists", "ex", rw, 0, OS_FILE_OPEN_ALWAYS, true, 4, "content"},
        {"open always, missing", "ex-oa", rw, 0, OS_FILE_OPEN_ALWAYS, true, 0, ""},
        {"open existing, missing", "ex-none", OS_FILE_ACCESS_READ, 1, OS_FILE_OPEN_EXISTING, false, 2,
         nullptr},
        {"truncate existing", "ex-new", rw, 0, OS_FILE_TRUNCATE_EXISTING, true, 0, ""},
        {"create always, existing: truncated, reports exists", "ex", rw, 0, OS_FILE_CREATE_ALWAYS, true, 4,
         ""},
        {"bad creation value", "ex", rw, 0, 9, false, 3, ""},
    };
    for (const Case& c : cases) {
        u32 error = 99;
        CExeIoFile* f = t->fileOpenEx(Path(c.file).c_str(), OnDone, &error, c.access, c.share, c.creation, 0,
                                      0, nullptr, nullptr);
        EXPECT_EQ(f != nullptr, c.opened) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (f) t->fileClose(f, W9X_NO_END);
        if (c.contentAfter)
            EXPECT_EQ(ReadFile(c.file), c.contentAfter) << c.name;
        else
            EXPECT_FALSE(Exists(c.file)) << c.name;
    }

    // Readers that share reading coexist and keep writers out; a holder that shares both ways
    // takes no lock at all.
    WriteFile("shared", "s");
    u32 e1, e2, e3;
    CExeIoFile* r1 = t->fileOpenEx(Path("shared").c_str(), OnDone, &e1, OS_FILE_ACCESS_READ,
                                   OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, 0, 0, nullptr, nullptr);
    CExeIoFile* r2 = t->fileOpenEx(Path("shared").c_str(), OnDone, &e2, OS_FILE_ACCESS_READ,
                                   OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, 0, 0, nullptr, nullptr);
    CExeIoFile* w =
        t->fileOpenEx(Path("shared").c_str(), OnDone, &e3, rw, OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE,
                      OS_FILE_OPEN_EXISTING, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(r1 && r2 && w);
    // The three errors combined are 0 only if each of them is.
    EXPECT_EQ(e1 | e2 | e3, 0u);
    u32 e4;
    // Sharing nothing while asking for write access conflicts with the two readers, so this open
    // is refused.
    EXPECT_EQ(t->fileOpenEx(Path("shared").c_str(), OnDone, &e4, rw, 0, OS_FILE_OPEN_EXISTING, 0, 0, nullptr,
                            nullptr),
              nullptr);
    EXPECT_EQ(e4, 5u);
    for (CExeIoFile* f : {r1, r2, w})
        if (f) t->fileClose(f, W9X_NO_END);
}

// The owner's close gives up the file's sharing hold at once, even while a completion of one of
// its reads still runs, so a write open right after it never meets a sharing violation.
std::atomic<bool> s_inCompletion{false};
std::atomic<bool> s_letCompletionGo{false};

// Keeps the thread that delivers the completion busy until the test lets it go, so the close can
// be made in the middle of a callback.
void SlowCompletion(CExeIoFile*, u32, void*, uptr*) {
    s_inCompletion = true;
    while (!s_letCompletionGo) usleep(1000);
}

TEST(FileBackend, CloseReleasesTheSharingHoldWhileACompletionRuns) {
    WriteFile("held", "0123456789");
    const ExeIoTable* t = ExeIoGetTable();
    u32 error = 99;
    CExeIoFile* reader = t->fileOpenEx(Path("held").c_str(), SlowCompletion, &error, OS_FILE_ACCESS_READ,
                                       OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, 0, 0, nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    char buf[4];
    s_inCompletion = false;
    s_letCompletionGo = false;
    t->fileRead(reader, buf, 0, 4, W9X_IO_NOTIFY, nullptr);
    // Gives the read about 5 s to reach its completion.
    for (int i = 0; i < 5000 && !s_inCompletion; ++i) usleep(1000);
    ASSERT_TRUE(s_inCompletion);
    // Must return while SlowCompletion is still running. The flag that ends the callback is set
    // further down, so a close that waited for it would hang.
    t->fileClose(reader, W9X_NO_END);
    CExeIoFile* writer =
        t->fileOpenEx(Path("held").c_str(), OnDone, &error, OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0,
                      OS_FILE_OPEN_EXISTING, 0, 0, nullptr, nullptr);
    // Does not stop the test on failure, so the flag below is set in either case and the callback
    // can end.
    EXPECT_NE(writer, nullptr);
    EXPECT_EQ(error, 0u);
    s_letCompletionGo = true;
    if (writer) t->fileClose(writer, W9X_NO_END);
}

TEST(FileBackend, LastWriteTimeIsSetAndReported) {
    WriteFile("stamp", "x");
    u32 error;
    CExeIoFile* f = Open("stamp", W9X_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    // The added 1234567 ticks are 0.1234567 s, so a time rounded to seconds or microseconds on the
    // way would not match.
    const u64 when = 133000000000000000ull + 1234567;  // 100-ns ticks since 1601
    ExeIoGetTable()->fileSetTime(f, when);
    ExeIoGetTable()->fileClose(f, W9X_NO_END);
    u64 time = 0;
    f = Open("stamp", 0, &error, nullptr, &time);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(time, when);
    ExeIoGetTable()->fileClose(f, W9X_NO_END);
}

TEST(FileBackendDeath, AFullDiskEndsTheProcessWithTheMessage) {
    // The child starts the program afresh, so it can start workers of its own. A plain fork would
    // not bring the parent's along.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An immediate write and a queued one. The hook reports a full disk for both, and both must
    // end the process with code 1. A child that survived would exit with 0 and fail the test.
    for (u32 flags : {u32{W9X_IO_NOW}, 0u}) {
        EXPECT_EXIT(
            {
                u32 error;
                CExeIoFile* f = Open("full", W9X_OPEN_WRITE, &error);
                WriteHook hook(0, ENOSPC);
                u32 id = ExeIoGetTable()->fileWrite(f, "data", 0, 4, flags, nullptr);
                if (id) ExeIoGetTable()->fileWait(f, id, EXE_IO_INFINITE);
                std::fprintf(stderr, "still running\n");
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "Disk full!")
            << flags;
    }
}
