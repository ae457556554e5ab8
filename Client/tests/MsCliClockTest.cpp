// The mission clock and the progress entries against the local test peer on 127.0.0.1: the clock's
// count-down and count-up, its corrections and UI messages, the progress entries' fields and their
// per-frame advance, and the refusal of messages that address no entry.
#include <bit>
#include <cmath>
#include <limits>

#include "Client/tests/MsCliInstanceFixture.h"

namespace {

using clitest::Decoded;

// Drives one mission clock and a set of progress entries through numbered messages and reads the
// outcome back with the module's getters and from the UI messages heard. For the clock, 387 starts
// it, 386 corrects its elapsed time, 388 stops it, 389 changes caption and flag, and 385 removes
// it. For an entry, 414 adds it, 416 replaces its numbers, 417 its captions, and 415 removes it.
// The heard UI messages pile up within a test, so tests compare whole sequences, take a count
// beforehand, or clear the record first.
class MsCliClockTest : public msinst::Fixture {
protected:
    // Remaining or elapsed ms, and whether a clock exists.
    static std::pair<bool, u32> Remaining() {
        return Ctx([] {
            // The odd start value shows that the getter itself writes 0 when there is no clock, as
            // the first test expects {false, 0}.
            u32 out = 0xDEAD;
            const bool has = MsCliGetClockRemaining(&out);
            return std::pair<bool, u32>{has, out};
        });
    }
    void Start(const std::u16string& caption, u32 flags, u32 elapsed, u32 limit) {
        // The slot carries the address of the caption and not its text, so the string must outlive
        // the delivery.
        Deliver({387, uptr(caption.c_str()), flags, elapsed, limit});
    }
    static MsCliProgressRecord Progress(u32 index, bool* present = nullptr) {
        // Zeroed first, so that the fields have defined values whatever the getter does for an
        // absent entry.
        MsCliProgressRecord r{};
        bool has = false;
        Do([&] { has = MsCliGetProgress(index, &r); });
        if (present) *present = has;
        return r;
    }
    static std::u16string Caption(const TextWord* t) { return msinst::Raw(t); }
    // A 414 with its numbers.
    void Add(u32 index, const std::u16string& c1, const std::u16string& c2, u32 kind, float rate, float fraction,
             u32 v1 = 0, u32 v2 = 0) {
        // The floats travel as their bit patterns. A plain conversion to an integer would turn a
        // rate of 0.25 into 0.
        Deliver({414, index, uptr(c1.c_str()), uptr(c2.c_str()), kind, std::bit_cast<u32>(rate),
                 std::bit_cast<u32>(fraction), v1, v2});
    }
};

TEST_F(MsCliClockTest, CountDownStopsAtZeroAndCountUpReportsTheElapsedTime) {
    EXPECT_EQ(Remaining(), (std::pair<bool, u32>{false, 0}));
    const std::u16string caption = Coded(1000, 7);
    // A limit of 0 selects counting up. stoppedAt is the elapsed time sent with 388, and remaining
    // is what the getter must report after that.
    struct Case {
        u32 elapsed, limit, stoppedAt, remaining;
    };
    const Case cases[] = {
        {5000, 3000, 5000, 0},     // past its limit: 0, not a negative value
        {1000, 3000, 1000, 2000},  // counting down
        {3000, 3000, 3000, 0},     // exactly at its limit
        {700, 0, 700, 700},        // counting up
    };
    for (const Case& c : cases) {
        // Each start replaces the clock of the case before, with no 385 in between.
        Start(caption, 1, c.elapsed, c.limit);
        // Running: within the few frames that the delivery took.
        const auto running = Remaining();
        EXPECT_TRUE(running.first);
        // A running clock allows only a one-sided check: a count-down can only have fallen since
        // the start (at most 2000 for 1000 of 3000), a count-up can only have risen (at least
        // 700).
        if (c.limit)
            EXPECT_LE(running.second, c.remaining) << c.elapsed;
        else
            EXPECT_GE(running.second, c.elapsed);
        // 388 brings its own elapsed time, which replaces whatever the frames added and makes
        // exact comparison possible: 3000 - 1000 leaves 2000.
        Deliver({388, c.stoppedAt});
        EXPECT_EQ(Remaining(), (std::pair<bool, u32>{true, c.remaining})) << c.elapsed << " of " << c.limit;
        Advance(10000);  // a stopped clock stands still
        EXPECT_EQ(Remaining(), (std::pair<bool, u32>{true, c.remaining})) << c.elapsed << " of " << c.limit;
    }
    // Running on: the count-down reaches 0 and stays there.
    Start(caption, 0, 0, 3000);
    Advance(2000);
    // About 1000 ms should be left. The bound of 500 leaves room for the frames spent on delivery.
    EXPECT_GE(Remaining().second, 500u);
    Advance(5000);
    EXPECT_EQ(Remaining(), (std::pair<bool, u32>{true, 0}));
}

TEST_F(MsCliClockTest, CorrectionsOnlyPullTheShownTimeBack) {
    const std::u16string caption = Coded(1001, 3);
    // With limit 0 the clock counts up, so Remaining() gives the elapsed time, here a little over
    // 10000.
    Start(caption, 0, 10000, 0);
    const u32 shown = Count(MS_UI_CLOCK_SHOWN);
    Deliver({386, 20000});  // would push it ahead
    // 15000 lies between the running time near 10000 and the refused 20000, so it tells which of
    // the two is in force.
    EXPECT_LT(Remaining().second, 15000u);
    EXPECT_EQ(Count(MS_UI_CLOCK_SHOWN), shown);
    // 2000 is less than the time shown, so this one is applied and the windows are told once more.
    Deliver({386, 2000});  // pulls it back
    EXPECT_LT(Remaining().second, 5000u);
    EXPECT_GE(Remaining().second, 2000u);
    EXPECT_EQ(Count(MS_UI_CLOCK_SHOWN), shown + 1);
    // Stopped: any other elapsed time is stored, an equal one changes nothing.
    Deliver({388, 5000});
    EXPECT_EQ(Count(MS_UI_CLOCK_SHOWN), shown + 1);
    Deliver({386, 5000});
    EXPECT_EQ(Count(MS_UI_CLOCK_SHOWN), shown + 1);
    // A stopped clock also accepts a correction forwards, from 5000 to 9000. This and the next one
    // back to 1000 each send a UI message, which makes shown + 3.
    Deliver({386, 9000});
    EXPECT_EQ(Remaining(), (std::pair<bool, u32>{true, 9000}));
    Deliver({386, 1000});
    EXPECT_EQ(Remaining(), (std::pair<bool, u32>{true, 1000}));
    EXPECT_EQ(Count(MS_UI_CLOCK_SHOWN), shown + 3);
}

TEST_F(MsCliClockTest, ClockMessagesTellTheWindowsInOrder) {
    const std::u16string first = Coded(1002, 1), second = Coded(1003, 2);
    Deliver({385});  // no clock: nothing
    Deliver({386, 5});
    Deliver({388, 5});
    Deliver({389, uptr(first.c_str()), 1});
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_EQ(Remaining().first, false);

    // 0x2 | 0x8 has bit 0 clear and bit 1 set, and is shown as the words {0, 1}.
    Start(first, 0x2 | 0x8, 0, 0);  // flags beyond bits 0 and 1 are kept but not shown
    Start(second, 0x1, 0, 0);
    Deliver({388, 100});  // silent
    Deliver({389, uptr(first.c_str()), 0});
    // The flag of 389 reaches only the first word: 7 is shown as {1, 0}, although its bit 1 is set
    // too.
    Deliver({389, uptr(second.c_str()), 7});
    Deliver({385});
    Deliver({385});
    const u32 R = MS_UI_CLOCK_REMOVED, S = MS_UI_CLOCK_SHOWN;
    // The second start removes the running clock before it shows the new one, hence R, S. Both 389
    // messages show again, and the second 385 finds no clock and adds nothing.
    EXPECT_EQ(Codes(), (std::vector<u32>{S, R, S, S, S, R}));
    const std::vector<msinst::Seen> shown = SeenOf(S);
    ASSERT_EQ(shown.size(), 4u);
    const std::vector<u32> flags[] = {{0, 1}, {1, 0}, {0, 0}, {1, 0}};
    const std::u16string captions[] = {first, second, first, second};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].words, flags[i]) << i;
        EXPECT_EQ(shown[i].raw, captions[i]) << i;
    }
    EXPECT_EQ(shown[0].text, (Decoded{1002, {{1, 1}}}));
}

TEST_F(MsCliClockTest, ACaptionThatIsNoCodedStringIsStoredAsNone) {
    const std::u16string plain = u"Hold the gate";
    // Guards the premise: if this text were a valid coded string, the test would prove nothing.
    ASSERT_FALSE(Ctx([&] { return TextIsValid(plain.c_str()) != 0; }));
    LogWatch log;
    Start(plain, 1, 0, 0);
    const std::vector<msinst::Seen> shown = SeenOf(MS_UI_CLOCK_SHOWN);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].raw.empty());
    // The bad caption costs only the caption. The clock itself exists and was shown.
    EXPECT_TRUE(Ctx([] { return MsCliGetContext()->clock.record->caption == nullptr; }));
    EXPECT_EQ(log.Count(u"message 387 carries a caption that is not a coded string"), 1u);
    // The same rule for progress captions: the entry keeps its valid one.
    const std::u16string valid = Coded(1004, 4);
    // The two captions are judged one by one: the first is dropped and logged, the second is kept,
    // and the entry is added all the same.
    Add(3, plain, valid, 0, 0.0f, 0.5f);
    const MsCliProgressRecord r = Progress(3);
    EXPECT_EQ(r.caption1, nullptr);
    EXPECT_EQ(Caption(r.caption2), valid);
    EXPECT_EQ(log.Count(u"message 414 carries a caption"), 1u);
}

TEST_F(MsCliClockTest, ProgressEntriesKeepTheirFieldsAndTellTheWindows) {
    const std::u16string c1 = Coded(2000, 1), c2 = Coded(2001, 2), c3 = Coded(2002, 3);
    // 31 and 0 are the two ends of the index range. The kind 0xFE is read as a signed byte, 254 -
    // 256 = -2.
    Add(31, c1, u"", 0xFE, 0.25f, 0.5f, 11, 12);
    Add(0, u"", c2, 5, -1.0f, 1.0f, 21, 22);
    bool present = false;
    MsCliProgressRecord r = Progress(31, &present);
    EXPECT_TRUE(present);
    EXPECT_EQ(r.index, 31u);
    EXPECT_EQ(r.kind, -2);  // sign-extended from its byte
    EXPECT_EQ(r.rate, 0.25f);
    EXPECT_EQ(r.fraction, 0.5f);
    EXPECT_EQ(r.values[0], 11u);
    EXPECT_EQ(r.values[1], 12u);
    EXPECT_EQ(Caption(r.caption1), c1);
    EXPECT_EQ(r.caption2, nullptr);  // empty reads as none
    r = Progress(0);
    EXPECT_EQ(r.caption1, nullptr);
    EXPECT_EQ(Caption(r.caption2), c2);
    EXPECT_EQ(r.kind, 5);
    // Absent entries: a zeroed record.
    for (u32 index : {1u, 30u, 32u, 0xFFFFFFFFu}) {
        r = Progress(index, &present);
        EXPECT_FALSE(present) << index;
        EXPECT_EQ(r.index, 0u);
        EXPECT_EQ(r.caption1, nullptr);
    }

    // 416 replaces kind, rate, fraction and both values together. 0x80 is the lowest signed byte,
    // -128.
    Deliver({416, 0, 0x80, std::bit_cast<u32>(0.5f), std::bit_cast<u32>(0.125f), 31, 32});
    r = Progress(0);
    EXPECT_EQ(r.kind, -128);
    EXPECT_EQ(r.rate, 0.5f);
    EXPECT_EQ(r.fraction, 0.125f);
    EXPECT_EQ(r.values[1], 32u);
    EXPECT_EQ(Caption(r.caption2), c2);  // 416 leaves the captions
    // 417 always sets both captions, so the empty second one clears c2 and does not mean
    // "unchanged".
    Deliver({417, 0, uptr(c3.c_str()), uptr(u"")});
    r = Progress(0);
    EXPECT_EQ(Caption(r.caption1), c3);
    EXPECT_EQ(r.caption2, nullptr);
    EXPECT_EQ(r.values[0], 31u);  // 417 leaves the numbers

    Deliver({415, 31});
    EXPECT_FALSE(Progress(31, &present).index);
    EXPECT_FALSE(present);
    const u32 A = MS_UI_PROGRESS_ADDED, C = MS_UI_PROGRESS_CHANGED, D = MS_UI_PROGRESS_REMOVED;
    // One UI message for each delivery: two adds, a change each for 416 and 417, and one removal.
    EXPECT_EQ(Codes(), (std::vector<u32>{A, A, C, C, D}));
    std::vector<u32> indexes;
    for (const clitest::Heard& h : clitest::g_heard) indexes.push_back(h.words.at(0));
    EXPECT_EQ(indexes, (std::vector<u32>{31, 0, 0, 0, 31}));
    // The removal is heard while the entry is still there.
    EXPECT_EQ(SeenOf(D).at(0).words, (std::vector<u32>{31, 1}));
    // The index is free again.
    Add(31, c1, c2, 0, 0.0f, 0.0f);
    // The comma makes the call fill present before it is tested.
    EXPECT_TRUE((Progress(31, &present), present));
}

TEST_F(MsCliClockTest, FractionsAdvanceByTheirRateWithinZeroAndOne) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float rate, fraction, seconds, expected;
    };
    // The sums behind the expected values: 0.2 - 0.5 = -0.3 is held at 0, 0.8 + 0.5 = 1.3 is held
    // at 1, and 0.5 + 0.25 gives 0.75. The result that is not a number needs its own rule, since
    // comparisons with it are false.
    const Case cases[] = {
        {-0.5f, 0.2f, 1.0f, 0.0f},   // stops at 0
        {0.5f, 0.8f, 1.0f, 1.0f},    // stops at 1
        {inf, 0.5f, 0.0f, 0.0f},     // infinity times 0 is not a number: 0
        {0.25f, 0.5f, 1.0f, 0.75f},  // in between
        {0.0f, 0.3f, 5.0f, 0.3f},
    };
    for (const Case& c : cases) {
        Add(7, u"", u"", 0, c.rate, c.fraction);
        Do([&] { MsCliProgressAdvance(c.seconds); });
        const MsCliProgressRecord r = Progress(7);
        EXPECT_EQ(r.fraction, c.expected) << c.rate << " from " << c.fraction;
        EXPECT_FALSE(std::isnan(r.fraction));
        // Frees index 7, as the next case's 414 would be refused for an occupied entry.
        Deliver({415, 7});
    }
    // Every entry advances in one call.
    Add(1, u"", u"", 0, 0.5f, 0.0f);
    Add(2, u"", u"", 0, -0.5f, 1.0f);
    // Half a second at these rates moves each fraction by 0.25, one up from 0 and the other down
    // from 1.
    Do([] { MsCliProgressAdvance(0.5f); });
    EXPECT_EQ(Progress(1).fraction, 0.25f);
    EXPECT_EQ(Progress(2).fraction, 0.75f);
}

TEST_F(MsCliClockTest, MessagesForAbsentOrOutOfRangeEntriesAreRefusedWithNothingApplied) {
    const std::u16string caption = Coded(2003, 1);
    struct Case {
        const char* what;
        std::vector<uptr> slots;
    };
    // The occupied case aims at entry 4 with kind 9, so the later check for kind 1 shows that the
    // refused message did not overwrite it.
    const Case cases[] = {
        {"414 index 32", {414, 32, uptr(caption.c_str()), uptr(u""), 0, 0, 0, 0, 0}},
        {"414 index 255", {414, 255, uptr(caption.c_str()), uptr(u""), 0, 0, 0, 0, 0}},
        {"414 occupied", {414, 4, uptr(caption.c_str()), uptr(u""), 9, 0, 0, 0, 0}},
        {"415 empty", {415, 5}},
        {"416 empty", {416, 6, 0, 0, 0, 0, 0}},
        {"417 empty", {417, 31, uptr(caption.c_str()), uptr(caption.c_str())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused message ends the connection, so every case after the first has to connect
        // again.
        if (!GcGetGameConnection()) Connect();
        // Clears entry 4 of the case before. Without this the Add below would itself be refused as
        // occupied.
        Do([] { MsCliResetInstance(MsCliGetContext()); });
        Add(4, caption, u"", 1, 0.0f, 0.5f);
        // Drops the UI message of the set-up, so that the check for silence covers the refused
        // message alone.
        clitest::g_heard.clear();
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(clitest::g_heard.empty());
        EXPECT_EQ(Ctx([] { return ListCount(&MsCliGetContext()->progress.list); }), 1u);
        const MsCliProgressRecord r = Progress(4);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(Caption(r.caption1), caption);
        // These are the free indexes that the 415, 416 and 417 cases address. None of them may
        // have come into being.
        for (u32 index : {5u, 6u, 31u}) EXPECT_EQ(Ctx([index] {
                                                     MsCliProgressRecord x;
                                                     return MsCliGetProgress(index, &x);
                                                 }),
                                                 false);
        // The condition is never true, so this runs for its whole limit before the next case looks
        // for a connection.
        RunUntil([] { return false; }, 50);
    }
}

}  // namespace
