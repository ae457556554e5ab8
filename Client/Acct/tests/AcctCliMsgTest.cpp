// The account messages from the local test peer's game server on 127.0.0.1 through the real message
// layer: features, timers and their warnings on an injected clock, the three unlock sets, the
// refusals, and what a game connection's end keeps.
#include <array>
#include <cstring>

#include "Base/rtl/Time.h"
#include "Client/Acct/AcctCliInternal.h"
#include "Client/Acct/AcctCliMsgLayouts.h"
#include "Client/UiMsgIds.h"
#include "Client/tests/CliTestFixture.h"
#include "Os/Platform/Time/OsTime.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstItem.h"

namespace {

using clitest::g_heard;
using clitest::Heard;

EXE_TEST_DATA_DIR_ENVIRONMENT();

// Where the task's clock starts, in seconds since 2001-01-01; then it runs on the task's milliseconds.
std::atomic<u32> g_seconds{700'000'000};
// The product passes 32 bits by far, hence the u64 before multiplying.
u64 FakeFileTime() {
    return TIME_FILE_TIME_2001 + u64(g_seconds.load()) * TIME_TICKS_PER_SECOND;
}

// What the item module's name builder was asked; it answers two fixed texts.
struct BuilderCall {
    // The values are copied out of the caller's array, so a test can compare them after the call
    // has ended. The defaulted equality lets whole lists of calls be compared at once.
    u32 upgrade, flags;
    std::vector<u32> values;
    bool operator==(const BuilderCall&) const = default;
};
std::vector<BuilderCall> g_built;
// The tests compare these texts by address, so a match shows that the builder's own pointers were
// handed on.
const TextWord kName[] = {u'N', 0};
const TextWord kDescription[] = {u'D', 0};
void FakeBuilder(u32 upgrade, u32 flags, u32 count, const u32* values, const TextWord** name,
                 const TextWord** description) {
    g_built.push_back({upgrade, flags, std::vector<u32>(values, values + count)});
    *name = kName;
    *description = kDescription;
}

u32 Words(u32 bytes) {
    return bytes / 4;
}

std::map<u32, u32> AcctPayloads() {
    // Payload lengths in 32-bit words by message code, equal to the lists the tests expect: a
    // feature has three, its id, total and used count. The codes with 0 are those expected through
    // Bare.
    return {
        {UI_MSG_ACCOUNT_FEATURE, 3},       {UI_MSG_HERO_UNLOCK_REMOVED, 1},
        {UI_MSG_PVP_UNLOCK_REMOVED, 1},    {UI_MSG_SKILL_UNLOCK_REMOVED, 1},
        {UI_MSG_HERO_UNLOCKED, 4},         {UI_MSG_HERO_UNLOCKS_REPLACED, 0},
        {UI_MSG_PVP_UNLOCKED, Words(sizeof(AcctUiPvpUnlocked))},
        {UI_MSG_SKILL_UNLOCKED, 2},        {UI_MSG_SKILL_UNLOCKS_REPLACED, 0},
        {UI_MSG_ACCOUNT_TEXT, 4},          {UI_MSG_PVP_UNLOCKS_REPLACED, 0},
        {UI_MSG_ACCOUNT_TIMER_REMOVED, 1}, {UI_MSG_ACCOUNT_TIMER_STARTED, 4},
        {UI_MSG_ACCOUNT_TIMER_WARNING, 3},
    };
}

// Each test talks to the peer through Deliver, then looks at the messages heard with Take and at
// the module's state with Acct. The clock moves on purpose only through Advance, so the expected
// seconds are exact.
class AcctCliMsgTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        AcctMsgRegister();
        AcctCliRegisterSlot();
    }
    void MirrorModule() override {}  // the peer serves the account table itself
    std::map<u32, u32> PayloadWords() override { return AcctPayloads(); }

    void SetUp() override {
        g_seconds = 700'000'000;
        // The clock source and the services are in place before the base fixture sets up and
        // connects, so nothing in the module starts with the real ones.
        OsTimeSetFileTimeSource(FakeFileTime);
        g_built.clear();
        AcctServices services{FakeBuilder};
        AcctSetServices(&services);
        CliFixture::SetUp();
        Connect();
        // Ends on the start of a second, which leaves a test nearly a full second before its
        // numbers could shift.
        Advance(1);
        // What was heard while connecting is no part of a test's expectations.
        g_heard.clear();
    }
    void TearDown() override {
        // The base fixture goes down first, while the fake clock and services are still installed;
        // they are taken away only afterwards.
        CliFixture::TearDown();
        AcctSetServices(nullptr);
        OsTimeSetFileTimeSource(nullptr);
    }

    // The account context of the task, read in its property set.
    template <class F>
    auto Acct(F&& read) {
        // The null reference sits inside decltype and is never evaluated; it only names the result
        // type. That type must be something with a default value, so a callback with nothing to
        // report still returns 0.
        decltype(read(*static_cast<AcctCliContext*>(nullptr))) value{};
        InTask([&] { value = read(*AcctCliGetContext()); });
        return value;
    }
    std::vector<Heard> Take() {
        std::vector<Heard> h = std::move(clitest::g_heard);
        // A moved-from vector has no promised content, so it is cleared; the next Take then holds
        // only what came after this one.
        clitest::g_heard.clear();
        return h;
    }
    // Copies the words, so that the comparison outside the task does not look into the module's
    // own array.
    static std::vector<u32> WordsOf(const BitArray& bits) { return {bits.begin(), bits.end()}; }

    // The task's clock in seconds; it runs on the task's own milliseconds.
    InTestHome home{"acctmsg"};

    u32 now() {
        u32 seconds = 0;
        InTask([&] { seconds = TimeGetSeconds(); });
        return seconds;
    }
    // Moves the task's clock to the start of the second `seconds` ahead, so that the few
    // milliseconds each delivery takes never reach the next second.
    void Advance(u32 seconds) {
        u64 ticks = 0;
        InTask([&] { ticks = TimeGetFileTime(); });
        // Subtracts the milliseconds already gone in this second: 3 ms into it, Advance(1) runs
        // 997. The division rounds down, so the run ends at or just past the second's start, not
        // before it. Seconds must be at least 1, or the subtraction could wrap.
        RunTask(seconds * 1000 - u32(ticks % TIME_TICKS_PER_SECOND / 10'000));
    }
};


// The false flag marks a message with a payload. Bare sets it, so a message without a payload
// differs from one whose payload is empty.
Heard H(u32 code, std::vector<u32> words) {
    return {code, false, std::move(words)};
}
Heard Bare(u32 code) {
    return {code, true, {}};
}

TEST_F(AcctCliMsgTest, TheFifteenLayoutsAreTheTableOfMessages16To30) {
    // The words as the message table lists them, code word included.
    const std::vector<std::vector<u32>> want = {
        {16, 0x204, 0x204, 0x204}, {17, 0x104}, {18, 0x204}, {19, 0x204}, {20, 0x104},
        {21, 0x104, 0x404, 0x404}, {22, 0x104, 0x404}, {23, 0x7A17}, {24, 0x104, 0x104, 0x404, 0x404, 0x104},
        {25, 0x82B, 0x6}, {26, 0x204, 0x104, 0x400C, 0x404}, {27, 0x204, 0x400C, 0x404}, {28},
        {29, 0x204, 0x104}, {30, 0x802B, 0x6},
    };
    // The two channels stand for the two ends: the layouts received on the first must be the ones
    // sent on the second.
    MsgChannel* client = MsgChannelAcquire(0, 0, nullptr);
    MsgChannel* peer = MsgChannelAcquire(0, 1, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(peer, nullptr);
    for (const std::vector<u32>& w : want) {
        const MsgRecvEntry* e = MsgChannelGetRecvEntry(client, w[0]);
        ASSERT_NE(e, nullptr) << w[0];
        // Comparing vectors also compares their lengths, so a layout with extra or missing words
        // fails too.
        EXPECT_EQ(std::vector<u32>(e->layout, e->layout + e->wordCount), w);
        // The same words are expected of the peer's sending side; if the two ends differed, the
        // other tests would be talking in another format.
        const MsgSendEntry* s = MsgChannelGetSendEntry(peer, w[0]);
        EXPECT_EQ(std::vector<u32>(s->layout, s->layout + s->wordCount), w);
    }
    MsgChannelRelease(peer);
    MsgChannelRelease(client);
}

TEST_F(AcctCliMsgTest, FeaturesStaySortedAndAnswerZeroWhenUnknownOrUsedUp) {
    // The ids come out of order and 2 comes twice, which tries sorting and replacing together.
    for (const auto& [id, total, used] : std::vector<std::array<u32, 3>>{{9, 5, 1}, {2, 10, 3}, {7, 1, 0}, {2, 4, 4}})
        Deliver({16, id, total, used});
    // Each delivery is announced in the order it came, the replacement of feature 2 included.
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_FEATURE, {9, 5, 1}), H(UI_MSG_ACCOUNT_FEATURE, {2, 10, 3}),
                                          H(UI_MSG_ACCOUNT_FEATURE, {7, 1, 0}), H(UI_MSG_ACCOUNT_FEATURE, {2, 4, 4})}));
    // Three entries remain of four deliveries, as the second one for id 2 overwrote the first.
    EXPECT_EQ(Acct([](AcctCliContext& c) {
                  std::vector<u32> ids;
                  for (const AcctCliFeature& f : c.features) ids.push_back(f.feature);
                  return ids;
              }),
              (std::vector<u32>{2, 7, 9}));
    // More used than the total: the remainder must be 0 and not a wrapped difference.
    Deliver({16, 0xFFFF, 3, 0xFFFF});
    struct Case {
        u32 id, total, remaining;
    } cases[] = {{9, 5, 4}, {2, 4, 0}, {7, 1, 1}, {3, 0, 0}, {0xFFFF, 3, 0}};
    // Id 9 has 5 - 1 = 4 left, id 2 has used its 4 up, and id 3 was never sent, so both answers
    // are 0.
    for (const Case& c : cases) {
        EXPECT_EQ(Acct([&](AcctCliContext&) { return AcctCliGetFeatureTotal(c.id); }), c.total) << c.id;
        EXPECT_EQ(Acct([&](AcctCliContext&) { return AcctCliGetFeatureRemaining(c.id); }), c.remaining) << c.id;
    }
}

TEST_F(AcctCliMsgTest, ATimerWarnsOnceAtEachThresholdItCrosses) {
    Deliver({21, 1, 100, 5000});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_STARTED, {1, 100, 5000, now() + 5000})}));
    // Starting at 100 seconds marks the four higher thresholds as passed without announcing them.
    // That leaves 45 and 20 to cross one each.
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.timers[0].warned; }), 0xFu) << "2700 to 300 already passed";

    Deliver({22, 1, 45});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_WARNING, {1, 45, 0})}));
    Deliver({22, 1, 20});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_WARNING, {1, 20, 0})}));
    Deliver({22, 1, 10});
    EXPECT_TRUE(Take().empty()) << "every threshold announced";
    // The argument is the timer's place in the list, not its id; timer 1 stands at place 0.
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliTimerRemaining(0); }), 10u);

    // Several thresholds crossed at once: one warning each, with the same seconds.
    Deliver({21, 2, 1000, 9000});
    Take();
    // Timer 2 waits behind timer 1 and still warns. Falling from 1000 to 25 seconds crosses four
    // thresholds, and each gets its own message with the seconds now left.
    Deliver({22, 2, 25});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_WARNING, {2, 25, 0}),
                                          H(UI_MSG_ACCOUNT_TIMER_WARNING, {2, 25, 0}),
                                          H(UI_MSG_ACCOUNT_TIMER_WARNING, {2, 25, 0}),
                                          H(UI_MSG_ACCOUNT_TIMER_WARNING, {2, 25, 0})}));
    // Unknown ids change nothing.
    Deliver({22, 7, 1});
    Deliver({20, 7});
    EXPECT_TRUE(Take().empty());
}

TEST_F(AcctCliMsgTest, ALongerDurationNeverExtendsButTimePassingStillWarns) {
    // With 700 seconds two thresholds count as passed at the start, against four for the 100
    // seconds of the test before.
    Deliver({21, 3, 700, 9000});
    const u32 end = now() + 700;
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.timers[0].warned; }), 0x3u);
    Take();
    Advance(150);
    // The longer duration is ignored, but the message still has the thresholds checked against the
    // clock: 700 - 150 = 550 seconds are left, which crosses one.
    Deliver({22, 3, 100000});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_WARNING, {3, 550, 0})}));
    // Both the end and the original duration stay as the first message set them.
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.timers[0].firstEnd; }), end);
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.timers[0].firstDuration; }), 700u);
    // A duration past the clock's range ends at its last second rather than wrapping around.
    Deliver({21, 4, 0xFFFFFFFF, 0xFFFFFFFF});
    // The present second, above 700 million, plus 0xFFFFFFFF would wrap round to a time already
    // past. Timer 3 is still first, so timer 4 is at place 1.
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.timers[1].secondEnd; }), 0xFFFFFFFFu);
}

TEST_F(AcctCliMsgTest, AWaitingTimerStartsItsFirstPeriodOnlyWhenItBecomesFirst) {
    Deliver({21, 1, 100, 5000});
    Deliver({21, 2, 50, 200});
    // Only the first timer is announced as started; the second is stored in silence.
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_STARTED, {1, 100, 5000, now() + 5000})}));
    // A waiting timer's second period already counts from its delivery, so its end is fixed here,
    // before the clock moves.
    const u32 secondEnd = now() + 200;
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliGetActiveTimer(); }), 1u);
    Advance(30);
    // Thirty seconds have gone, yet timer 2 still shows its full 50, while timer 1 is down to 100
    // - 30 = 70.
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliTimerRemaining(1); }), 50u) << "its first period waits";
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliTimerRemaining(0); }), 70u);

    Deliver({20, 1});
    // Timer 2 moves to the front and starts now: its first period is the untouched 50, while its
    // second has 200 - 30 = 170 left and keeps the end noted above.
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_REMOVED, {1}),
                                          H(UI_MSG_ACCOUNT_TIMER_STARTED, {2, 50, 170, secondEnd})}));
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliGetActiveTimer(); }), 2u);
    Advance(20);
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliTimerRemaining(0); }), 30u);

    // Removing a waiting timer leaves the running one as it is.
    Deliver({21, 5, 400, 800});
    Take();
    Advance(10);
    Deliver({20, 5});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_REMOVED, {5})}));
    // Timer 2 had 30 left and ten more seconds have passed; the removal of timer 5 neither
    // restarts nor announces it.
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliTimerRemaining(0); }), 20u);

    Deliver({20, 2});
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_ACCOUNT_TIMER_REMOVED, {2})}));
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliGetActiveTimer(); }), ACCT_NO_TIMER);
}

// Heroes and skills follow the same rules with their own codes.
TEST_F(AcctCliMsgTest, HeroAndSkillUnlockBitsGrowTrimAndReplaceWithExactlyTheWordsGiven) {
    // Holds the message codes sent for one kind of unlock, the codes expected back, and the most
    // words a replacement is tried with.
    struct Set {
        const char* what;
        u32 set, remove, replace, unlocked, removed, replaced, maxWords;
        bool skills;
    } sets[] = {
        {"heroes", 24, 17, 25, UI_MSG_HERO_UNLOCKED, UI_MSG_HERO_UNLOCK_REMOVED, UI_MSG_HERO_UNLOCKS_REPLACED, 8, false},
        {"skills", 29, 19, 30, UI_MSG_SKILL_UNLOCKED, UI_MSG_SKILL_UNLOCK_REMOVED, UI_MSG_SKILL_UNLOCKS_REPLACED, 128,
         true},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE(s.what);
        auto bits = [&] {
            return Acct([&](AcctCliContext&) {
                return WordsOf(s.skills ? AcctCliGetSkillUnlocks() : AcctCliGetHeroUnlocks());
            });
        };
        // The two set messages differ in their fields: the hero one has three more values between
        // id and quiet flag, of which 7, 0xA and 0xB must come back in the announcement.
        auto set = [&](u32 id, u32 quiet) {
            if (s.skills)
                Deliver({29, id, quiet});
            else
                Deliver({24, id, 7, 0xA, 0xB, quiet});
        };
        set(3, 0);
        set(200, 1);
        // Bit 3 makes the first word 8. Bit 200 is 6 * 32 + 8, so it is bit 8 of the seventh word
        // and the array grows to seven.
        EXPECT_EQ(bits(), (std::vector<u32>{8, 0, 0, 0, 0, 0, 1u << 8}));
        EXPECT_EQ(Take(), (std::vector<Heard>{s.skills ? H(s.unlocked, {3, 0}) : H(s.unlocked, {3, 7, 0xA, 0xB})}))
            << "quiet sets send nothing";

        Deliver({s.remove, 200});
        // Word 6 becomes zero and so do the empty words before it at the end, which leaves just
        // the first.
        EXPECT_EQ(bits(), (std::vector<u32>{8})) << "trailing zero words trimmed";
        // Bit 255 lies in word 7, past the single word left, so the removal must cope with an id
        // outside the array.
        Deliver({s.remove, 255});  // never set: still announced
        Deliver({s.remove, 3});
        EXPECT_EQ(bits(), (std::vector<u32>{}));
        EXPECT_EQ(Take(), (std::vector<Heard>{H(s.removed, {200}), H(s.removed, {255}), H(s.removed, {3})}));

        // The full length is tried, with bits 4 and 37 set and the rest zero, to show that a
        // replacement is not trimmed.
        std::vector<u32> words(s.maxWords, 0);
        words[0] = 0x10;
        words[1] = 0x20;
        Deliver({s.replace, words.size(), uptr(words.data())});
        EXPECT_EQ(bits(), words) << "exactly the words given, trailing zero words too";
        Deliver({s.replace, 3, uptr(words.data())});
        EXPECT_EQ(bits(), (std::vector<u32>{0x10, 0x20, 0}))
            << "a shorter array leaves nothing of the longer";
        Deliver({s.replace, 0, uptr(words.data())});
        EXPECT_EQ(bits(), (std::vector<u32>{}));
        EXPECT_EQ(Take(), (std::vector<Heard>{Bare(s.replaced), Bare(s.replaced), Bare(s.replaced)}));
        // A bit cleared afterwards trims again, down to the last set word.
        Deliver({s.replace, words.size(), uptr(words.data())});
        // Bit 37 is the 0x20 of the second word. Removing it trims all the zero words behind the
        // first, unlike the replacement just before.
        Deliver({s.remove, 37});
        EXPECT_EQ(bits(), (std::vector<u32>{0x10})) << "cleared: trailing zero words trimmed";
        // Empties the record, so that the next kind starts with nothing heard.
        Take();
    }
}

TEST_F(AcctCliMsgTest, APvpUnlockKeepsItsValuesInPlaceOrAppendsAndNamesThem) {
    Deliver({26, 5, 0, 2, 11, 12});
    // Flattens the three arrays into one list with 0xEEEE between them: the bit words, then
    // upgrade, first and count of each index entry, then the values.
    auto state = [&] {
        return Acct([](AcctCliContext& c) {
            std::vector<u32> s = WordsOf(c.unlocks.pvpBits);
            s.push_back(0xEEEE);
            for (const AcctCliPvpUnlock& u : c.unlocks.pvpIndex) s.insert(s.end(), {u.upgrade, u.first, u.count});
            s.push_back(0xEEEE);
            s.insert(s.end(), c.unlocks.pvpValues.begin(), c.unlocks.pvpValues.end());
            return s;
        });
    };
    EXPECT_EQ(state(), (std::vector<u32>{1u << 5, 0xEEEE, 5, 0, 2, 0xEEEE, 11, 12}));
    std::vector<Heard> heard = Take();
    ASSERT_EQ(heard.size(), 1u);
    AcctUiPvpUnlocked ui;
    // The struct is rebuilt by copying, as the recorded payload is a vector of 32-bit words with
    // no promise of the struct's alignment.
    std::memcpy(&ui, heard[0].words.data(), sizeof ui);
    EXPECT_EQ(ui.upgrade, 5u);
    EXPECT_EQ(ui.name, kName);
    EXPECT_EQ(ui.description, kDescription);
    EXPECT_EQ(ui.firstWord, ConstItemPvpGetMod(5)->id);
    EXPECT_EQ(g_built, (std::vector<BuilderCall>{{5, 1, {11, 12}}}));

    // The same number of values fits the old place, so first stays 0.
    Deliver({26, 5, 1, 2, 21, 22});
    EXPECT_EQ(state(), (std::vector<u32>{1u << 5, 0xEEEE, 5, 0, 2, 0xEEEE, 21, 22})) << "rewritten in place";
    // Three values do not fit the place of two. The new ones go to the end, first becomes 2, and
    // 21 and 22 stay behind unused.
    Deliver({26, 5, 1, 3, 1, 2, 3});
    EXPECT_EQ(state(), (std::vector<u32>{1u << 5, 0xEEEE, 5, 2, 3, 0xEEEE, 21, 22, 1, 2, 3})) << "appended";
    Deliver({26, 2, 1, 0});
    // The index is sorted by upgrade, so 2 stands before 5 though it came later. It has no values,
    // and its first is simply the end of the array, 5.
    EXPECT_EQ(state(), (std::vector<u32>{(1u << 5) | (1u << 2), 0xEEEE, 2, 5, 0, 5, 2, 3, 0xEEEE, 21, 22, 1, 2, 3}));
    EXPECT_TRUE(Take().empty()) << "quiet";

    // Changing counts again and again: the unused values never outnumber the live ones for long.
    for (u32 i = 0; i < 200; ++i) {
        // The count alternates between 1 and 64, so every message changes it and takes the
        // appending path.
        std::vector<uptr> slots = {26, 5, 1, 1 + i % 2 * 63};
        for (u32 k = 0; k < slots[3]; ++k) slots.push_back(i);
        ASSERT_TRUE(server.SendSlots(slots.data(), u32(slots.size())));
    }
    // Removing an unknown id changes nothing; it is delivered behind the 200 messages, so they
    // have been handled before the array is measured.
    Deliver({18, 999});
    const u32 values = Acct([](AcctCliContext& c) { return c.unlocks.pvpValues.Count(); });
    // Without clearing out, the loop alone would leave 100 * 1 + 100 * 64 = 6500 values. At the
    // end 64 are live, so the bound is twice that plus one.
    EXPECT_LE(values, 2u * 64 + 1);
    g_built.clear();
    const auto name = Acct([](AcctCliContext&) {
        const TextWord *n = nullptr, *d = nullptr;
        AcctCliGetPvpUnlockName(5, 3, &n, &d);
        return std::pair{n, d};
    });
    EXPECT_EQ(name, std::pair(kName, kDescription));
    // The last round has i = 199, an odd number, hence 64 values of 199, and they survive the
    // moves of the array.
    EXPECT_EQ(g_built, (std::vector<BuilderCall>{{5, 3, std::vector<u32>(64, 199)}}));

    // A locked upgrade is named with its record's default list.
    g_built.clear();
    Acct([](AcctCliContext&) {
        const TextWord *n, *d;
        AcctCliGetPvpUnlockName(7, 1, &n, &d);
        return 0;
    });
    const ConstItemPvpMod* mod = ConstItemPvpGetMod(7);
    // For an upgrade that is not unlocked, the values come from the constant record, with its
    // fourth word as their count.
    EXPECT_EQ(g_built, (std::vector<BuilderCall>{{7, 1, std::vector<u32>(mod->list, mod->list + mod->words[3])}}));
}

TEST_F(AcctCliMsgTest, AFullPvpListReplacesEveryUnlockSortedWithTheLastOfARepeatedId) {
    Deliver({26, 5, 1, 1, 50});
    // Message 27 only stages an entry; nothing the getters report changes until 28 commits the
    // staged list.
    Deliver({27, 9, 1, 1});
    Deliver({27, 3, 2, 2, 2});
    Deliver({27, 9, 3, 5, 5, 5});
    EXPECT_FALSE(Acct([](AcctCliContext&) { return AcctCliPvpUnlocksReceived(); }));
    EXPECT_EQ(Acct([](AcctCliContext&) { return WordsOf(AcctCliGetPvpUnlocks()); }), (std::vector<u32>{1u << 5}))
        << "staging leaves the committed list";
    Deliver({28});
    EXPECT_EQ(Take(), (std::vector<Heard>{Bare(UI_MSG_PVP_UNLOCKS_REPLACED)}));
    EXPECT_TRUE(Acct([](AcctCliContext&) { return AcctCliPvpUnlocksReceived(); }));
    // Upgrade 5 is gone, as the staged list replaces the committed one and is not merged into it.
    EXPECT_EQ(Acct([](AcctCliContext&) { return WordsOf(AcctCliGetPvpUnlocks()); }),
              (std::vector<u32>{(1u << 3) | (1u << 9)}));
    g_built.clear();
    for (u32 id : {9u, 3u})
        Acct([&](AcctCliContext&) {
            const TextWord *n, *d;
            AcctCliGetPvpUnlockName(id, 1, &n, &d);
            return 0;
        });
    // Id 9 was staged twice, and the three values of the later message win over the single earlier
    // one.
    EXPECT_EQ(g_built, (std::vector<BuilderCall>{{9, 1, {5, 5, 5}}, {3, 1, {2, 2}}}));
    // The commit must empty the staging arrays, or the next list would begin with these entries.
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.unlocks.stagedIndex.Count() + c.unlocks.stagedValues.Count(); }),
              0u);

    // 18 removes a set unlock once; unknown and locked ids change nothing.
    Deliver({18, 3});
    Deliver({18, 3});
    Deliver({18, 0xFFFF});
    // One message for three removals: unlike heroes and skills, a PvP unlock that is not set is
    // removed in silence.
    EXPECT_EQ(Take(), (std::vector<Heard>{H(UI_MSG_PVP_UNLOCK_REMOVED, {3})}));
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.unlocks.pvpIndex.Count(); }), 1u);

    // An empty list clears them all and still counts as received.
    Deliver({28});
    // Nothing was staged since the last commit, so 28 by itself means an empty list.
    EXPECT_EQ(Acct([](AcctCliContext&) { return WordsOf(AcctCliGetPvpUnlocks()); }), (std::vector<u32>{}));
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.unlocks.pvpIndex.Count(); }), 0u);
    EXPECT_TRUE(Acct([](AcctCliContext&) { return AcctCliPvpUnlocksReceived(); }));
}

TEST_F(AcctCliMsgTest, UpgradeIdsBeyondTheTableAreRefused) {
    struct Case {
        std::vector<uptr> slots;
    } cases[] = {{{26, 390, 0, 0}}, {{26, 0xFFFF, 1, 1, 7}}, {{27, 390, 0}}, {{27, 1000, 1, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots[0]);
        // Both ways in are tried, the direct unlock and the staged entry, each with an id just
        // past the table and one far beyond.
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        // The sum is 0 only if neither the bits, the staged bits nor the index took anything from
        // the refused message.
        EXPECT_EQ(Acct([](AcctCliContext& ctx) {
                      return ctx.unlocks.pvpBits.Count() + ctx.unlocks.stagedBits.Count() + ctx.unlocks.pvpIndex.Count();
                  }),
                  0u);
        // The refusal ends the connection, so each case needs a new one.
        Connect();
    }
}

TEST_F(AcctCliMsgTest, TheAccountTextIsPassedOnAsItCame) {
    Deliver({23, uptr(u"Hello!")});
    const std::vector<Heard> heard = Take();
    ASSERT_EQ(heard.size(), 1u);
    // The recorded words are the text itself: six units are twelve bytes, three of the four
    // payload words.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(heard[0].words.data()), 6), u"Hello!");
    const std::u16string longest(121, u'x');
    Deliver({23, uptr(longest.c_str())});
    // Only the arrival is checked for the long text, since four words hold just eight of its 121
    // units.
    EXPECT_EQ(Take().size(), 1u);
}

TEST_F(AcctCliMsgTest, TheEndOfAGameConnectionKeepsTheUnlocks) {
    Deliver({16, 1, 5, 0});
    Deliver({21, 1, 100, 200});
    Deliver({24, 4, 0, 0, 0, 1});
    Deliver({29, 40, 1});
    Deliver({27, 8, 0});
    Deliver({28});
    // Staged after the commit and left open on purpose: it must vanish with the connection, while
    // the committed upgrade 8 stays.
    Deliver({27, 9, 1, 4});
    Deliver({26, 6, 1, 1, 3});
    InTask([] {
        AcctCliOnGameConnect();
        AcctCliOnGameDisconnect();
    });
    // Features, timers and the staged list belong to the game connection and are emptied at its
    // end.
    EXPECT_EQ(Acct([](AcctCliContext& c) {
                  return std::vector<u32>{c.features.Count(), c.timers.Count(), c.unlocks.stagedIndex.Count(),
                                          c.unlocks.stagedValues.Count(), c.unlocks.stagedBits.Count()};
              }),
              (std::vector<u32>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliGetFeatureTotal(1); }), 0u);
    EXPECT_EQ(Acct([](AcctCliContext&) { return AcctCliGetActiveTimer(); }), ACCT_NO_TIMER);
    EXPECT_EQ(Acct([](AcctCliContext&) { return WordsOf(AcctCliGetHeroUnlocks()); }), (std::vector<u32>{1u << 4}));
    // Skill 40 is 32 + 8, bit 8 of the second word.
    EXPECT_EQ(Acct([](AcctCliContext&) { return WordsOf(AcctCliGetSkillUnlocks()); }),
              (std::vector<u32>{0, 1u << 8}));
    EXPECT_EQ(Acct([](AcctCliContext&) { return WordsOf(AcctCliGetPvpUnlocks()); }),
              (std::vector<u32>{(1u << 8) | (1u << 6)}));
    EXPECT_TRUE(Acct([](AcctCliContext&) { return AcctCliPvpUnlocksReceived(); }));
    // Upgrade 8 came without values and 6 with one, so a single value is kept; the 4 staged for
    // upgrade 9 is not among them.
    EXPECT_EQ(Acct([](AcctCliContext& c) { return c.unlocks.pvpValues.Count(); }), 1u);
}

}  // namespace
