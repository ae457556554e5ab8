/*
 * Tests two kinds of lock under real threads: the recursive critical section, and the waitable
 * lock, which also carries an event. Exclusion is shown with a plain counter whose updates would
 * get lost if two threads were inside together. Both kinds must be initialised before use and
 * released before they are deleted or destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Os/OsLock.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

TEST(OsLock, CritSectIsRecursiveAndExcludes) {
    OsCritSect cs;
    OsCritSectInit(&cs);
    OsCritSectEnter(&cs);
    OsCritSectEnter(&cs);  // the owner enters again
    OsCritSectLeave(&cs);
    OsCritSectLeave(&cs);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Each hold enters now and leaves at the end of its scope, so the second one also
                // exercises re-entry under contention.
                OsCritSectHold hold(&cs);
                OsCritSectHold again(&cs);
                counter = counter + 1;
            }
        });
    for (auto& t : threads) t.join();
    // Four threads times 20000 rounds; a lost update would leave the sum lower.
    EXPECT_EQ(counter, 80000);
    OsCritSectDelete(&cs);
}

TEST(OsLock, WaitableLockExcludes) {
    OsLock lock;
    OsLockInit(&lock);
    EXPECT_EQ(lock.holders.load(), 0);
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                OsLockEnter(&lock);
                // fetch_add returns the count from before, so anything but 0 means another thread
                // is inside. The count goes down again before the lock is left, otherwise the next
                // owner could see it too early.
                if (inside.fetch_add(1) != 0) overlap = true;
                counter = counter + 1;
                inside.fetch_sub(1);
                OsLockLeave(&lock);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, 30000);
    EXPECT_EQ(lock.holders.load(), 0);
    OsLockDestroy(&lock);
}

TEST(OsLock, EventIsAutoReset) {
    OsLock lock;
    OsLockInit(&lock);
    EXPECT_FALSE(OsLockWait(&lock, 10));
    OsLockSignal(&lock);
    EXPECT_TRUE(OsLockWait(&lock, 0));
    EXPECT_FALSE(OsLockWait(&lock, 0));  // taken by the first wait
    // Either order works: a signal that comes before the wait stays set until a wait takes it.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        OsLockSignal(&lock);
    });
    EXPECT_TRUE(OsLockWait(&lock, OS_LOCK_WAIT_FOREVER));
    waker.join();
    OsLockDestroy(&lock);
}

TEST(OsLockDeathTest, DestroyWhileHeldIsAFailedCheck) {
    // The block runs in a child process, so ending it does not end the test run.
    EXPECT_EXIT(
        {
            OsLock lock;
            OsLockInit(&lock);
            OsLockEnter(&lock);
            OsLockDestroy(&lock);
        },
        ::testing::ExitedWithCode(1), "");
    // Leaving a lock that nobody entered fails the same way.
    EXPECT_EXIT(
        {
            OsLock lock;
            OsLockInit(&lock);
            OsLockLeave(&lock);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
