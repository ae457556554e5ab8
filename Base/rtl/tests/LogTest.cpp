/*
 * Drives the logger through its public calls and checks what comes out at its two ends: the
 * listener functions that get each message at once, and the queue that LogReaders read at their
 * own pace. The fixture registers Record, so dispatched messages land in s_seen, while the queue
 * tests mostly compare what readers and walks hand back. The repeat filter is tested with a clock
 * set by hand. Listeners, readers and clock belong to the whole process, so a test has to undo
 * what it set up, or the counts in later tests change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

// A listener that records what reaches it.
std::vector<std::pair<int, std::u16string>> s_seen;
// A plain function with no context argument, which is why the list it fills is a global. The text
// is copied into a string, so the record does not depend on the logger's buffer.
void Record(int level, const char16_t* text) {
    s_seen.emplace_back(level, text);
}

// Shared under several alias names, so that the suites are reported separately but get the same
// set-up.
class LogFixture : public testing::Test {
protected:
    void SetUp() override {
        // The list outlives a test, so it must be emptied before Record can be called again.
        s_seen.clear();
        LogAddListener(Record);
    }
    void TearDown() override {
        LogRemoveListener(Record);
        // The repeat-filter tests install TestClock; without this, later tests would run on a
        // clock that stands still.
        LogSetClock(nullptr);
    }
};

// Drains the reader until it returns null. Each text is copied at once, because a handed-out
// pointer is good only until the next read.
std::vector<std::u16string> ReadAll(LogReader* reader) {
    std::vector<std::u16string> texts;
    int level = -1;
    while (const char16_t* t = LogQueueRead(reader, &level)) texts.emplace_back(t);
    // The level starts at -1, so this also proves that the final, empty read wrote the level.
    EXPECT_EQ(level, LOG_LEVEL_NONE);
    return texts;
}

// Counts messages by a walk whose visitor always asks to go on; the walk returns how many it
// visited. Readers standing in the queue do not count.
u32 Queued() {
    return LogQueueWalkNewest([](void*, int, const char16_t*) { return true; }, nullptr);
}

// ---- formatting and dispatch -----------------------------------------------------------------

using LogFormatTest = LogFixture;

TEST_F(LogFormatTest, BothWidthsReachTheListenersAs16BitText) {
    // %S takes a string of the other width: 16-bit text in LogPrintA, 8-bit UTF-8 in LogPrint. The
    // bytes C3 A9 below therefore arrive as the single character E9.
    LogPrintA(1, "%s %d %S", "eight", 8, u"\x20AC");
    LogPrint(2, u"%s %d %S", u"sixteen", 16, "\xC3\xA9");
    LogPrintA(0, "caf\xC3\xA9 \xFF");  // the 8-bit text is UTF-8; a bad byte is replaced
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[0], (std::pair<int, std::u16string>{1, u"eight 8 \x20AC"}));
    EXPECT_EQ(s_seen[1], (std::pair<int, std::u16string>{2, u"sixteen 16 \xE9"}));
    EXPECT_EQ(s_seen[2].second, u"caf\xE9 \xFFFD");
}

// 3,000 characters go in and 1,023 come out, for either width; an overlong message is shortened,
// not dropped.
TEST_F(LogFormatTest, LongMessagesAreCutAt1023Characters) {
    std::string longText(3000, 'x');
    LogPrintA(3, "%s", longText.c_str());
    std::u16string longWide(3000, u'y');
    LogPrint(3, u"%s", longWide.c_str());
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[0].second, std::u16string(1023, u'x'));
    EXPECT_EQ(s_seen[1].second, std::u16string(1023, u'y'));
}

TEST(LogListenerTest, FourSlotsAndAFifthIsNotAdded) {
    // Listeners are plain functions: their counts live here, and start again with each run.
    static int calls[5];
    for (int& c : calls) c = 0;
    // Lambdas without captures convert to function pointers, and they can still reach the static
    // counters.
    LogListener listeners[5] = {
        [](int, const char16_t*) { ++calls[0]; }, [](int, const char16_t*) { ++calls[1]; },
        [](int, const char16_t*) { ++calls[2]; }, [](int, const char16_t*) { ++calls[3]; },
        [](int, const char16_t*) { ++calls[4]; },
    };
    for (LogListener l : listeners) LogAddListener(l);
    LogDispatch(0, u"x");
    EXPECT_EQ((std::vector<int>(calls, calls + 5)), (std::vector<int>{1, 1, 1, 1, 0}));
    LogRemoveListener(listeners[1]);
    LogAddListener(listeners[4]);     // takes the freed slot
    LogRemoveListener(listeners[1]);  // no longer present: nothing happens
    LogDispatch(0, u"x");
    // Listeners 0, 2 and 3 were called twice; 1 was removed after its first call; 4 got its first
    // call through the freed slot.
    EXPECT_EQ((std::vector<int>(calls, calls + 5)), (std::vector<int>{2, 1, 2, 2, 1}));
    for (LogListener l : listeners) LogRemoveListener(l);
    LogDispatch(0, u"x");
    EXPECT_EQ(calls[0], 2);
}

// Each statement runs in a child process that must exit with code 1, so the parent's logger is
// untouched. Levels 4 and -1 lie just outside the valid 0 to 3, and LOG_LEVEL_NONE only marks the
// end of a queue.
TEST(LogDeathTest, MisuseIsAFailedCheck) {
    EXPECT_EXIT(LogPrintA(4, "x"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogPrintA(-1, "x"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogPrint(4, u"x"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogPrintOnce(-1, "k", 1, u"x"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogPrintA(0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogPrintOnceA(0, "k", 1, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogAddListener(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogQueueDestroy(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(LogDispatch(LOG_LEVEL_NONE, u"x"), testing::ExitedWithCode(1), "");
}

// ---- repeat filter ---------------------------------------------------------------------------

u32 s_now;
// Time moves only when a test assigns s_now, so ten seconds pass without waiting.
u32 TestClock() {
    return s_now;
}

using LogOnceTest = LogFixture;

TEST_F(LogOnceTest, RepeatsWithinTenSecondsAreDropped) {
    // 0xFFFFF000 is 4,096 ms before the wrap, so start + 9999 becomes 5903. Only an unsigned
    // difference of the two times still gives 9,999.
    for (u32 start : {1000u, 0xFFFFF000u}) {  // the second start wraps the clock
        SCOPED_TRACE(start);
        s_seen.clear();
        s_now = start;
        LogSetClock(TestClock);
        static const char FILE_KEY[] = "Caller.cpp";
        LogPrintOnceA(1, FILE_KEY, 10, "same %d", 1);
        s_now = start + 9999;
        LogPrintOnceA(1, FILE_KEY, 10, "same %d", 1);
        EXPECT_EQ(s_seen.size(), 1u) << "within 9,999 ms";
        LogPrintOnceA(1, FILE_KEY, 10, "other");
        LogPrintOnceA(1, FILE_KEY, 11, "same 1");
        EXPECT_EQ(s_seen.size(), 3u) << "another text or line logs at once";
        s_now = start + 10000;
        // Logged again, so the repeat dropped at 9,999 ms did not restart the period. The filter
        // compares the finished text: "same 1" matches what "same %d" produced.
        LogPrintOnceA(1, FILE_KEY, 10, "same 1");
        EXPECT_EQ(s_seen.size(), 4u) << "after 10,000 ms";
        s_now = start + 15000;
        LogPrintOnceA(1, FILE_KEY, 10, "same 1");
        EXPECT_EQ(s_seen.size(), 4u) << "the new entry starts a new 10 s";
        s_now = start + 40000;  // let every entry age out before the next round
        LogPrintOnceA(1, FILE_KEY, 99, "flush");
    }
}

TEST_F(LogOnceTest, TextIsNotFormattedTwice) {
    s_now = 5;
    LogSetClock(TestClock);
    // The inserted text holds % signs of its own. A second formatting pass would take them for
    // directives and read arguments that were never passed.
    LogPrintOnce(2, "Key.cpp", 1, u"%s", u"100% %s %d");
    LogPrintOnce(2, "Key.cpp", 2, u"50%% done");
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[0], (std::pair<int, std::u16string>{2, u"100% %s %d"}));
    EXPECT_EQ(s_seen[1].second, u"50% done");
    s_now = 100000;
    LogPrintOnce(2, "Key.cpp", 3, u"flush");
}

// ---- queue -----------------------------------------------------------------------------------

using LogQueueTest = LogFixture;

TEST_F(LogQueueTest, ReaderFromTheStartReadsInOrderThenNone) {
    // Messages are kept only while some reader exists, so without this one the three below would
    // be gone before the second reader is created.
    LogReader* keeper = LogQueueCreate(false);  // holds the messages, as start-up's reader does
    LogPrintA(0, "one");
    LogPrintA(1, "two");
    LogPrint(2, u"three");
    // With true a reader starts at the oldest message still kept, with false behind the newest.
    LogReader* reader = LogQueueCreate(true);
    int level = -1;
    const char16_t* t = LogQueueRead(reader, &level);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), u"one");
    EXPECT_EQ(level, 0);
    t = LogQueueRead(reader, &level);
    EXPECT_EQ(std::u16string(t), u"two");
    EXPECT_EQ(level, 1);
    t = LogQueueRead(reader, &level);
    EXPECT_EQ(std::u16string(t), u"three");
    EXPECT_EQ(level, 2);
    EXPECT_EQ(LogQueueRead(reader, &level), nullptr);
    EXPECT_EQ(level, LOG_LEVEL_NONE);
    EXPECT_EQ(LogQueueRead(reader, &level), nullptr) << "stays at the end";
    LogPrintA(3, "four");
    EXPECT_EQ(ReadAll(reader), std::vector<std::u16string>{u"four"}) << "later messages reach it";
    LogQueueDestroy(reader);
    LogQueueDestroy(keeper);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(LogQueueTest, ReaderAtTheBackSeesOnlyLaterMessages) {
    LogReader* keeper = LogQueueCreate(false);
    LogPrintA(0, "before");
    LogReader* reader = LogQueueCreate(false);
    LogPrintA(0, "after");
    EXPECT_EQ(ReadAll(reader), std::vector<std::u16string>{u"after"});
    LogQueueDestroy(reader);
    EXPECT_EQ(ReadAll(keeper), (std::vector<std::u16string>{u"before", u"after"}));
    LogQueueDestroy(keeper);
}

TEST_F(LogQueueTest, MessageIsFreedOnlyAfterEveryReaderPassedIt) {
    LogReader* a = LogQueueCreate(false);
    LogReader* b = LogQueueCreate(false);
    LogPrintA(0, "m1");
    LogPrintA(0, "m2");
    EXPECT_EQ(ReadAll(a).size(), 2u);
    EXPECT_EQ(Queued(), 2u) << "b has not read them";
    const char16_t* t = LogQueueRead(b, nullptr);
    EXPECT_EQ(std::u16string(t), u"m1");
    // Reader b now stands on m1, which has to stay although a has passed it. The next read
    // releases it, and the read that returns null releases m2.
    EXPECT_EQ(Queued(), 2u) << "the text handed out stays valid until the next read";
    t = LogQueueRead(b, nullptr);
    EXPECT_EQ(std::u16string(t), u"m2");
    EXPECT_EQ(Queued(), 1u) << "m1 is passed by both";
    EXPECT_EQ(LogQueueRead(b, nullptr), nullptr);
    EXPECT_EQ(Queued(), 0u);
    LogQueueDestroy(a);
    LogQueueDestroy(b);
}

TEST_F(LogQueueTest, DestroyingTheLaggingReaderFreesWhatOnlyItHeld) {
    LogReader* a = LogQueueCreate(true);
    LogReader* b = LogQueueCreate(true);
    LogPrintA(0, "x");
    LogPrintA(0, "y");
    EXPECT_EQ(ReadAll(b).size(), 2u);
    EXPECT_EQ(Queued(), 2u);
    // Reader b is already past both messages, so only a's position kept them.
    LogQueueDestroy(a);
    EXPECT_EQ(Queued(), 0u);
    LogQueueDestroy(b);
}

TEST_F(LogQueueTest, NothingIsKeptWithoutAReader) {
    LogPrintA(0, "lost");
    LogReader* reader = LogQueueCreate(true);
    EXPECT_TRUE(ReadAll(reader).empty());
    LogQueueDestroy(reader);
    LogPrintA(0, "lost too");
    reader = LogQueueCreate(true);
    EXPECT_TRUE(ReadAll(reader).empty()) << "the queue listener went with the last reader";
    LogQueueDestroy(reader);
    EXPECT_EQ(s_seen.size(), 2u) << "other listeners still saw both";
}

TEST_F(LogQueueTest, WalksForTheCrashReport) {
    LogReader* keeper = LogQueueCreate(false);
    // The levels i % 4 are 1, 2, 3, 0, 1 for m1 to m5, which the walk from the newest sees in
    // reverse.
    for (int i = 1; i <= 5; ++i) LogPrintA(i % 4, "m%d", i);
    LogReader* reader = LogQueueCreate(true);  // readers in the queue are not messages
    // Moves this reader to the middle of the queue; m1 still counts, because keeper has not read
    // it.
    LogQueueRead(reader, nullptr);

    struct Seen {
        std::vector<std::u16string> texts;
        std::vector<int> levels;
        size_t stopAfter = 100;
    };
    auto visit = [](void* ctx, int level, const char16_t* text) {
        Seen* s = static_cast<Seen*>(ctx);
        s->texts.emplace_back(text);
        s->levels.push_back(level);
        // The size is taken after the push, so with stopAfter 2 the second visit returns false and
        // is still counted.
        return s->texts.size() < s->stopAfter;
    };
    Seen newest;
    EXPECT_EQ(LogQueueWalkNewest(visit, &newest), 5u);
    EXPECT_EQ(newest.texts, (std::vector<std::u16string>{u"m5", u"m4", u"m3", u"m2", u"m1"}));
    EXPECT_EQ(newest.levels, (std::vector<int>{1, 0, 3, 2, 1}));

    Seen stopped;
    stopped.stopAfter = 2;
    EXPECT_EQ(LogQueueWalkNewest(visit, &stopped), 2u);

    Seen tail;
    // Picks the last three but visits them oldest first, unlike LogQueueWalkNewest.
    EXPECT_EQ(LogQueueWalkTail(3, visit, &tail), 3u);
    EXPECT_EQ(tail.texts, (std::vector<std::u16string>{u"m3", u"m4", u"m5"}));
    Seen all;
    EXPECT_EQ(LogQueueWalkTail(99, visit, &all), 5u);
    EXPECT_EQ(all.texts.front(), u"m1");
    Seen none;
    EXPECT_EQ(LogQueueWalkTail(0, visit, &none), 0u);

    LogQueueDestroy(reader);
    LogQueueDestroy(keeper);
}

TEST(LogThreadTest, EveryMessageFromManyThreadsIsQueuedOnce) {
    // Must exist before the threads start, or their first messages would not be kept.
    LogReader* reader = LogQueueCreate(false);
    constexpr int THREADS = 8, EACH = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < EACH; ++i) LogPrintA(0, "%d %d", t, i);
        });
    std::vector<int> next(THREADS, 0);
    int total = 0;
    // Read while the threads log: each thread's messages arrive in its own order.
    auto drain = [&] {
        while (const char16_t* text = LogQueueRead(reader, nullptr)) {
            const char16_t* end = nullptr;
            int t = StrToInt(text, &end);
            // Continues at the space where the first number ended.
            int i = StrToInt(end, &end);
            ASSERT_TRUE(t >= 0 && t < THREADS);
            // next[t] is the number due from thread t, so a lost, doubled or reordered message
            // shows up here. The order between threads is left open.
            EXPECT_EQ(i, next[t]++);
            ++total;
        }
    };
    for (int spin = 0; spin < 50; ++spin) drain();
    for (auto& th : threads) th.join();
    // After the joins nothing more is written, so this pass collects the rest of the 8 * 500 =
    // 4,000.
    drain();
    EXPECT_EQ(total, THREADS * EACH);
    LogQueueDestroy(reader);
}

}  // namespace
