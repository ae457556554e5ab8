#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/PooledNew.h"

namespace {

// A size the hooks refuse; nothing else in the process asks for it.
constexpr u32 REFUSED = 0x3456789;

bool RefuseMarked(u32 size) {
    return size == REFUSED || size == MEM_MAX_SIZE;
}
bool RefuseAll(u32) {
    return true;
}

void ExitThree(const char*, i32) {
    _exit(3);
}

void PrintCaller(const char* file, i32 line) {
    std::fprintf(stderr, "report for %s:%d\n", file, line);
}

void* SecondThread(void*) {
    MEM_ALLOC(REFUSED, 0);
    std::fprintf(stderr, "second thread returned\n");
    return nullptr;
}

// While the first thread reports, a second one runs out too and must end itself.
void StartSecondFailure(const char* file, i32 line) {
    PrintCaller(file, line);
    pthread_t t;
    if (pthread_create(&t, nullptr, SecondThread, nullptr) != 0) _exit(4);
    void* result = nullptr;
    pthread_join(t, &result);
    std::fprintf(stderr, "second thread result %d\n", static_cast<int>(reinterpret_cast<uptr>(result)));
}

void SetHooks(bool (*fail)(u32), void (*onReport)(const char*, i32)) {
    MemTestHooks h{};
    h.fail = fail;
    h.onReport = onReport;
    MemTestSetHooks(&h);
}

class MemTest : public ::testing::Test {
protected:
    void TearDown() override { MemTestSetHooks(nullptr); }
};

}  // namespace

TEST_F(MemTest, ZeroSizeAndZeroFill) {
    void* p = MEM_ALLOC(0, 0);
    ASSERT_NE(p, nullptr);
    MemFree(p);

    for (u32 size : {1u, 63u, 4096u, 1u << 20}) {
        u8* z = static_cast<u8*>(MEM_ALLOC(size, MEM_FLAG_ZERO));
        EXPECT_GE(MemSize(z), size);
        EXPECT_EQ(std::string(size, '\0'), std::string(reinterpret_cast<char*>(z), size)) << size;
        MemFree(z);
    }
    MemFree(nullptr);
}

TEST_F(MemTest, ReallocOfNullActsAsAlloc) {
    u8* p = static_cast<u8*>(MEM_REALLOC(nullptr, 300, MEM_FLAG_ZERO));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(300, '\0'), std::string(reinterpret_cast<char*>(p), 300));
    MemFree(p);
}

TEST_F(MemTest, ReallocKeepsContentsAndNeverZeroesGrownPart) {
    u8* p = static_cast<u8*>(MEM_ALLOC(100, 0));
    const u32 usable = MemSize(p);
    std::memset(p, 0xEE, usable);
    // Growing inside the usable size keeps the block, and flag 2 must not clear the new bytes.
    u8* q = static_cast<u8*>(MEM_REALLOC(p, usable, MEM_FLAG_ZERO));
    for (u32 i = 0; i < usable; ++i) ASSERT_EQ(0xEE, q[i]) << i;
    // Moving growth keeps the old contents.
    u8* r = static_cast<u8*>(MEM_REALLOC(q, 1 << 20, 0));
    for (u32 i = 0; i < usable; ++i) ASSERT_EQ(0xEE, r[i]) << i;
    // Size 0 keeps a valid block rather than freeing it.
    u8* s = static_cast<u8*>(MEM_REALLOC(r, 0, 0));
    ASSERT_NE(s, nullptr);
    MemFree(s);
}

TEST_F(MemTest, InPlaceResize) {
    u8* p = static_cast<u8*>(MEM_ALLOC(64, 0));
    std::memset(p, 0x5A, 64);
    const u32 usable = MemSize(p);
    // Within the usable size: the same block; shrinking too.
    EXPECT_EQ(p, MEM_REALLOC(p, usable, MEM_FLAG_IN_PLACE));
    EXPECT_EQ(p, MEM_REALLOC(p, 8, MEM_FLAG_IN_PLACE));
    // Cannot grow in place: null, the block unchanged and still owned.
    EXPECT_EQ(nullptr, MEM_REALLOC(p, usable + 100000, MEM_FLAG_IN_PLACE));
    EXPECT_EQ(nullptr, MEM_REALLOC(p, usable + 1, MEM_FLAG_IN_PLACE | MEM_FLAG_ZERO));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0x5A, p[i]);
    MemFree(p);
}

TEST_F(MemTest, DupCopiesAndForwardersWork) {
    const char text[] = "block pool";
    char* d = static_cast<char*>(MEM_DUP(text, sizeof(text), 0));
    EXPECT_STREQ(text, d);
    MemFreeForward(d);
    MemFreeC(MEM_DUP(nullptr, 0, 0));
    void* f = MemAllocForward(10, MEM_FLAG_ZERO, __FILE_NAME__, __LINE__);
    EXPECT_EQ(0, static_cast<u8*>(f)[9]);
    MemFree(f);
}

TEST_F(MemTest, StatusFiguresAreConsistent) {
    MemStatus s{};
    MemGetStatus(&s);
    EXPECT_GT(s.totalPhysMb, 0u);
    EXPECT_LE(s.availPhysMb, s.totalPhysMb);
    EXPECT_GE(s.totalPageFileMb, s.totalPhysMb);
    EXPECT_LE(s.availPageFileMb, s.totalPageFileMb);
    EXPECT_EQ(1u << 27, s.totalVirtualMb);  // 128 TiB of user address space
    EXPECT_LT(s.availVirtualMb, s.totalVirtualMb);
    EXPECT_LE(s.memoryLoad, 100u);
    MemDisableLeakReports();  // only ever switches off; nothing to observe with an empty walk
}

using MemDeathTest = MemTest;

TEST_F(MemDeathTest, SizeLimitIsAFailedCheckNotOutOfMemory) {
    // The hooks refuse every request and end with 3 once the out-of-memory report starts, so
    // exit code 1 means a failed check before the heap, 3 that the request reached the heap.
    EXPECT_EXIT((SetHooks(RefuseAll, ExitThree), MEM_ALLOC(0x7FFFFFFF, 0)), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT((SetHooks(RefuseAll, ExitThree), MEM_ALLOC(0xFFFFFFFF, 0)), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT((SetHooks(RefuseAll, ExitThree), MEM_ALLOC(0x7FFFFFFE, 0)), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            void* p = MEM_ALLOC(8, 0);
            SetHooks(RefuseAll, ExitThree);
            MEM_REALLOC(p, 0x7FFFFFFF, 0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            void* p = MEM_ALLOC(8, 0);
            SetHooks(RefuseAll, ExitThree);
            MEM_REALLOC(p, 0x7FFFFFFE, 0);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(MemDeathTest, OutOfMemoryReportsTheCaller) {
    const int allocLine = __LINE__ + 1;
    auto alloc = [] { MEM_ALLOC(REFUSED, MEM_FLAG_ZERO); };
    EXPECT_EXIT((SetHooks(RefuseMarked, PrintCaller), alloc()), ::testing::ExitedWithCode(1),
                "report for MemTest.cpp:" + std::to_string(allocLine));

    const int reallocLine = __LINE__ + 4;
    auto realloc = [] {
        void* p = MEM_ALLOC(8, 0);
        SetHooks(RefuseMarked, PrintCaller);
        MEM_REALLOC(p, REFUSED, 0);
    };
    EXPECT_EXIT(realloc(), ::testing::ExitedWithCode(1),
                "report for MemTest.cpp:" + std::to_string(reallocLine));
}

TEST_F(MemDeathTest, SecondThreadOutOfMemoryEndsItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second thread ends with result 1 without returning; the first report then ends the
    // process with code 1.
    EXPECT_EXIT((SetHooks(RefuseMarked, StartSecondFailure), MEM_ALLOC(REFUSED, 0)),
                ::testing::ExitedWithCode(1), "report for MemTest.cpp:[0-9]+\nsecond thread result 1\n");
}

// ---- Report writer -------------------------------------------------------------------------------

namespace {

int s_boxCalls;
bool BoxOkThenCancel(const char*) {
    return ++s_boxCalls == 1;
}

class MemWriterTest : public MemTest {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() / ("qz_memwriter_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override {
        std::filesystem::current_path(m_old);
        std::filesystem::remove_all(m_dir);
        MemTest::TearDown();
    }
    std::filesystem::path m_old, m_dir;
};

}  // namespace

TEST_F(MemWriterTest, WritesLinesAndCancelStopsTheBoxes) {
    MemTestHooks h{};
    h.messageBox = BoxOkThenCancel;
    MemTestSetHooks(&h);
    s_boxCalls = 0;

    MemBlockWriter w{-1, true, "MemLeak.log"};
    int dummy[4];
    EXPECT_TRUE(MemWriteBlock(&w, dummy, 16, "Foo.cpp", 12));  // OK keeps them on
    EXPECT_FALSE(MemWriteBlock(&w, dummy, 32, "Bar.cpp", 7));  // Cancel turns them off
    EXPECT_FALSE(MemWriteBlock(&w, dummy, 48, nullptr, 0));    // no box asked any more
    EXPECT_EQ(2, s_boxCalls);
    MemBlockWriterClose(&w);

    std::ifstream in("MemLeak.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_THAT(text.str(), ::testing::MatchesRegex("offset [0-9A-Fa-fx]+ size 16 Foo\\.cpp:12\r\n"
                                                    "offset [0-9A-Fa-fx]+ size 32 Bar\\.cpp:7\r\n"
                                                    "offset [0-9A-Fa-fx]+ size 48 :0\r\n"));
}

TEST_F(MemWriterTest, UncreatableFileIsTriedOnce) {
    MemBlockWriter w{-1, false, "no-such-folder/MemErr.log"};
    int dummy = 0;
    EXPECT_FALSE(MemWriteBlock(&w, &dummy, 4, "A.cpp", 1));
    EXPECT_EQ(-2, w.fd);
    std::filesystem::create_directories("no-such-folder");
    MemWriteBlock(&w, &dummy, 4, "A.cpp", 2);  // still no file: no second attempt
    EXPECT_FALSE(std::filesystem::exists("no-such-folder/MemErr.log"));
    MemBlockWriterClose(&w);
}

TEST_F(MemWriterTest, EmptyWalkCreatesNoFile) {
    MemBlockWriter w{-1, false, "MemErr.log"};
    MemWalkHeap(&w);
    MemBlockWriterClose(&w);
    EXPECT_FALSE(std::filesystem::exists("MemErr.log"));
}

// ---- Block pool ----------------------------------------------------------------------------------

TEST(BlockPool, SlabSizesDoubleBetweenTheBounds) {
    struct Case {
        u32 size, first, last;
    } cases[] = {
        {16, 16, 2048},  // 256/16 .. 32768/16
        {1, 256, 32768},
        {300, 1, 512},  // at least one block, at most 512
        {100000, 1, 512},
    };
    for (const Case& c : cases) {
        BlockPool pool{};
        u32 expect = c.first;
        for (int slab = 0; slab < 14; ++slab) {
            PoolGrow(&pool, c.size, __FILE_NAME__);
            EXPECT_EQ(expect, pool.blocksPerSlab) << "size " << c.size << " slab " << slab;
            expect = std::min(expect * 2, c.last);
        }
        PoolDestroy(&pool);
        EXPECT_EQ(nullptr, pool.freeHead);
        EXPECT_EQ(nullptr, pool.slabHead);
        EXPECT_EQ(0u, pool.blocksPerSlab);
    }
}

TEST(BlockPool, BlocksAreDistinctAlignedAndReused) {
    constexpr u32 SIZE = 12;  // not a multiple of a pointer
    BlockPool pool{};
    std::set<u8*> seen;
    for (int i = 0; i < 100; ++i) {
        u8* b = static_cast<u8*>(PoolAlloc(&pool, SIZE, __FILE_NAME__));
        EXPECT_EQ(0u, reinterpret_cast<uptr>(b) % alignof(void*));
        std::memset(b, 0xA5, SIZE);  // a whole block is writable without touching its neighbours
        EXPECT_TRUE(seen.insert(b).second);
    }
    for (u8* b : seen) {
        for (u8* o : seen) EXPECT_TRUE(b == o || b + SIZE <= o || o + SIZE <= b);
    }
    u8* last = *seen.begin();
    PoolFree(&pool, last);
    EXPECT_EQ(last, PoolAlloc(&pool, SIZE, __FILE_NAME__));  // the free list is last in, first out
    PoolDestroy(&pool);
    EXPECT_NE(nullptr, PoolAlloc(&pool, SIZE, __FILE_NAME__));  // usable again after destroy
    PoolDestroy(&pool);
}

// Objects from a class-level free list: what a block held before never shows in the next object.
struct Pooled : PooledNew<Pooled> {
    u32 value = 7;
    std::string text = "fresh";
    Pooled* self = this;
};
struct LargerPooled : Pooled {
    char extra[64] = {};
};

TEST(PooledNew, ObjectsStartAsNewAndStayApartAcrossSlabs) {
    std::vector<Pooled*> live;
    std::set<Pooled*> seen;
    // More than one slab's worth, all alive at once.
    for (u32 i = 0; i < 1500; ++i) {
        auto* p = new Pooled;
        EXPECT_EQ(p->self, p);
        EXPECT_EQ(0u, reinterpret_cast<uptr>(p) % alignof(Pooled));
        EXPECT_TRUE(seen.insert(p).second);
        p->value = i;
        p->text = "used by object number " + std::to_string(i);
        live.push_back(p);
    }
    for (Pooled* p : live) delete p;
    auto* again = new Pooled;
#ifndef QZ_SANITIZE
    EXPECT_EQ(again, live.back());  // the block dropped last serves first
#endif
    EXPECT_EQ(again->value, 7u);
    EXPECT_EQ(again->text, "fresh");
    EXPECT_EQ(again->self, again);
    delete again;

    // A larger derived object is the heap's, and whole.
    auto* larger = new LargerPooled;
    std::memset(larger->extra, 0x5A, sizeof larger->extra);
    EXPECT_EQ(larger->text, "fresh");
    delete larger;
}

TEST(BlockPoolDeathTest, Misuse) {
    EXPECT_EXIT(
        {
            BlockPool pool{};
            PoolGrow(&pool, 0, __FILE_NAME__);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            BlockPool pool{};
            PoolFree(&pool, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
}
