/*
 * Checks reference-counted handles: creation with an access key, lookup, duplication, closing, and
 * the pool of record blocks behind them. A test hands a new Obj to HandleCreate, works through the
 * returned record and closes it; the count of live objects then shows whether the last reference
 * went with it. The callbacks note the records they receive in static vectors, which the fixture
 * clears before each test. Pool and vectors outlive a single test, so every test must close what
 * it opens. Misuse runs in child processes that are expected to exit with code 1.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include "Base/rtl/Handle.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/tests/ExeTestReport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Atomic: objects are made and released on several threads at once.
std::atomic<int> s_alive{0};

// Counts its living instances, so a test can see the moment the last reference is released without
// touching the object again.
class Obj : public HandleObject {
public:
    Obj() { ++s_alive; }
    ~Obj() override { --s_alive; }
};

constexpr u32 KEY_FILE = HandleKey("file");

// Holds addresses for comparison only. A noted record may be gone by the time a test reads the
// vector, because closing the last handle frees its block.
std::vector<HandleRecord*> s_closed;
std::vector<std::pair<HandleRecord*, HandleRecord*>> s_duplicated;

// Runs inside HandleClose. It expects the type name "HFile", so a test that passes this callback
// must create its handle under that name.
void OnClose(HandleRecord* rec) {
    // The record is already free but still names its kind.
    EXPECT_EQ(nullptr, rec->object);
    EXPECT_EQ(HANDLE_KEY_FREE, rec->accessKey);
    EXPECT_STREQ("HFile", rec->typeName);
    s_closed.push_back(rec);
}

void OnDuplicate(HandleRecord* oldRecord, HandleRecord* newHandle) {
    s_duplicated.emplace_back(oldRecord, newHandle);
}

// Brackets each test with two leak checks: no live handles before it, no live objects after it.
class Handle : public testing::Test {
protected:
    void SetUp() override {
        s_closed.clear();
        s_duplicated.clear();
        // The pool is shared by the whole process. A handle left open by an earlier test would
        // shift the exact live and block counts expected below, so the test stops here instead.
        ASSERT_EQ(0u, HandleGetPoolStats().live);
    }
    void TearDown() override { EXPECT_EQ(0, s_alive.load()); }
};

}  // namespace

TEST_F(Handle, CreateLookUpClose) {
    // The key packs the four characters with the first in the highest byte: 'f' 0x66, 'i' 0x69,
    // 'l' 0x6C, 'e' 0x65.
    EXPECT_EQ(0x66696C65u, KEY_FILE);
    auto* obj = new Obj;
    HandleRecord* h = HandleCreate(obj, "HFile", KEY_FILE, OnClose);
    // The handle holds the one reference, so closing it destroys the object and the test never
    // calls Release itself.
    EXPECT_EQ(1u, obj->RefCount());
    EXPECT_EQ(obj, HandleGetObject(h, KEY_FILE));
    EXPECT_EQ(obj, HandleGet<Obj>(h, KEY_FILE));
    // Looking up a null handle yields null, whereas closing or duplicating null is a failed check.
    EXPECT_EQ(nullptr, HandleGetObject(nullptr, KEY_FILE));
    EXPECT_EQ((HandlePoolStats{1, 1}).live, HandleGetPoolStats().live);
    HandleClose(h);
    EXPECT_EQ(0, s_alive.load());
    ASSERT_EQ(1u, s_closed.size());
    EXPECT_EQ(h, s_closed[0]);
    HandleCloseSafe(nullptr);
}

TEST_F(Handle, KeyZeroAnswersEveryKey) {
    auto* obj = new Obj;
    // A record created with key 0 accepts whatever key the caller presents. With a nonzero key on
    // the record, a different key ends the process.
    HandleRecord* h = HandleCreate(obj, "HAny", 0);
    for (u32 key : {0u, 1u, KEY_FILE, 0xFFFFFFFFu})
        EXPECT_EQ(obj, HandleGetObject(h, key));
    HandleCloseSafe(h);
}

TEST_F(Handle, ClosingTheOnlyHandleFreesThePool) {
    HandleRecord* h = HandleCreate(new Obj, "HFile", KEY_FILE);
    EXPECT_EQ(1u, HandleGetPoolStats().blocks);
    HandleClose(h);
    // The block goes as soon as the live count reaches zero, so record addresses do not survive
    // it. The next create has to start the pool again from nothing.
    EXPECT_EQ(0u, HandleGetPoolStats().blocks);
    EXPECT_EQ(0u, HandleGetPoolStats().live);
    h = HandleCreate(new Obj, "HFile", KEY_FILE);
    EXPECT_EQ(1u, HandleGetPoolStats().blocks);
    HandleClose(h);
}

TEST_F(Handle, The257thHandleTakesASecondBlockAndClosedRecordsComeBackLate) {
    std::vector<HandleRecord*> hs;
    // Fills the first block exactly: 256 records, so that the next create needs a second one.
    for (u32 i = 0; i < HANDLE_BLOCK_RECORDS; ++i)
        hs.push_back(HandleCreate(new Obj, "HFile", KEY_FILE));
    EXPECT_EQ(1u, HandleGetPoolStats().blocks);
    hs.push_back(HandleCreate(new Obj, "HFile", KEY_FILE));
    EXPECT_EQ(2u, HandleGetPoolStats().blocks);
    EXPECT_EQ(257u, HandleGetPoolStats().live);

    // A closed record is not handed out while the other list still has records.
    HandleRecord* closed = hs[10];
    HandleClose(closed);
    hs.erase(hs.begin() + 10);
    // Two blocks hold 512 records. After the close 256 are in use, and of the 256 free ones 255
    // were never handed out. 200 creates fit into those 255, so neither the closed record nor a
    // third block is needed.
    for (int i = 0; i < 200; ++i) {
        hs.push_back(HandleCreate(new Obj, "HFile", KEY_FILE));
        EXPECT_NE(closed, hs.back());
    }
    EXPECT_EQ(2u, HandleGetPoolStats().blocks);
    for (HandleRecord* h : hs)
        HandleClose(h);
    EXPECT_EQ(0u, HandleGetPoolStats().blocks);
}

TEST_F(Handle, DuplicateKeepsTheObjectAlive) {
    auto* obj = new Obj;
    HandleRecord* h = HandleCreate(obj, "HFile", KEY_FILE, OnClose, OnDuplicate);
    HandleRecord* d = HandleDuplicate(h);
    ASSERT_EQ(1u, s_duplicated.size());
    EXPECT_EQ(h, s_duplicated[0].first);
    EXPECT_EQ(d, s_duplicated[0].second);
    EXPECT_NE(h, d);
    // Each handle owns a reference of its own, so either one can be closed first.
    EXPECT_EQ(2u, obj->RefCount());
    EXPECT_STREQ("HFile", d->typeName);
    EXPECT_EQ(KEY_FILE, d->accessKey);
    HandleClose(h);
    EXPECT_EQ(1, s_alive.load());
    EXPECT_EQ(obj, HandleGetObject(d, KEY_FILE));
    HandleClose(d);
    EXPECT_EQ(0, s_alive.load());
    // The duplicate took over the close callback as well: it was passed once, to HandleCreate, yet
    // both closes were noted.
    EXPECT_EQ(2u, s_closed.size());
}

TEST_F(Handle, OtherHoldersKeepTheObject) {
    auto* obj = new Obj;
    // This second reference belongs to the test. Without it the close below would destroy the
    // object and the later Release would touch freed memory.
    obj->AddRef();
    HandleClose(HandleCreate(obj, "HFile", KEY_FILE));
    EXPECT_EQ(1, s_alive.load());
    obj->Release();
    EXPECT_EQ(0, s_alive.load());
}

TEST_F(Handle, ThreadsCreateAndCloseConcurrently) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own object and its own handles; what the threads share is the pool
        // and the live counter. At most two handles per thread are open at once, eight in all.
        threads.emplace_back([] {
            auto* shared = new Obj;
            HandleRecord* keep = HandleCreate(shared, "HFile", KEY_FILE);
            for (int i = 0; i < 5000; ++i) {
                HandleRecord* h = HandleDuplicate(keep);
                // ASSERT leaves only this lambda. The handles the thread still holds would then
                // show up in the live count after the joins.
                ASSERT_EQ(shared, HandleGetObject(h, KEY_FILE));
                HandleClose(h);
            }
            HandleClose(keep);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0u, HandleGetPoolStats().live);
}

// Each statement runs in a child process, so whatever it leaves open does not reach this process's
// pool. The empty pattern accepts any error output.
TEST_F(Handle, MisuseIsAFailedCheck) {
    EXPECT_EXIT(HandleCreate(nullptr, "HFile", KEY_FILE), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(HandleClose(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(HandleDuplicate(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HandleRecord* keep = HandleCreate(new Obj, "HFile", KEY_FILE);
            HandleRecord* h = HandleCreate(new Obj, "HFile", KEY_FILE);
            HandleClose(h);
            HandleGetObject(h, KEY_FILE);  // closed; the pool is kept by the other handle
            HandleClose(keep);
        },
        testing::ExitedWithCode(1), "");
    // Closing twice. As above, the other handle keeps the block allocated, so the second close
    // still reads a record marked free rather than released memory.
    EXPECT_EXIT(
        {
            HandleRecord* keep = HandleCreate(new Obj, "HFile", KEY_FILE);
            HandleRecord* h = HandleCreate(new Obj, "HFile", KEY_FILE);
            HandleClose(h);
            HandleClose(h);
            HandleClose(keep);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Obj o;
            o.Release();
        },
        testing::ExitedWithCode(1), "");
}

// The failed check's report goes to "Halberin.log" in the process data folder. The folder is the
// program's shared one: the first setting is kept, so a child cannot choose its own once another
// file's tests have set it.
TEST_F(Handle, KeyMismatchNamesBothKeysAndTheObject) {
    // The child writes the report before it exits and EXPECT_EXIT waits for it, so the parent can
    // read the finished file afterwards.
    EXPECT_EXIT(
        {
            HandleRecord* h = HandleCreate(new Obj, "HFile", KEY_FILE);
            HandleGetObject(h, 0x72696666);
        },
        testing::ExitedWithCode(1), "");
    const std::string report = ExeTestLastReport();
    // Both keys are fixed and matched as lower-case hex digits; the object's address differs
    // between runs, so only its form is matched.
    EXPECT_TRUE(std::regex_search(report, std::regex("accessKey \\(0x72696666\\) != rec->accessKey "
                                                     "\\(0x66696c65\\),  recObject \\(0x[0-9a-f]+\\)")))
        << report.substr(0, 2000);
}
