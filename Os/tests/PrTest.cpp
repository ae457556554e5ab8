/*
 * Drives the preference module through its own calls and compares what it stores, announces, hands
 * over and schedules with recording doubles. Before each test the fixture resets the preferences
 * and installs the doubles, so a test may set the doubles' inputs first and then run start-up
 * itself, or call Start() and look only at what follows. Setters leave their traces in the shared
 * test world as messages, key maps and timer entries. Timers are recorded and never run, so a
 * scheduled save is seen as a timer start for its store. Calls that must fail a check run in child
 * processes, which leaves the parent's state unchanged.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "Base/rtl/Log.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/FrApi.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/PrTestServices.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

class PrTest : public testing::Test {
protected:
    void SetUp() override {
        // Set anew for each test because some tests switch LC_ALL and leave it switched. Start-up
        // derives the language numbers 10 and 11 from it, and the range checks fall back to it.
        setenv("LC_ALL", "de_DE.UTF-8", 1);  // user language 3
        PrTestInstall();
    }
    void TearDown() override { PrSetServices(nullptr); }

    // The world is one static object. PrTestInstall assigns a fresh value to it in place, so the
    // reference stays good across installs while the recorded entries are lost.
    PrTestWorld& W() { return PrTestGetWorld(); }

    // Started, with what start-up recorded forgotten.
    void Start() {
        // Start-up alone announces every window and hands over the key map. Without the clearing
        // below, tests that expect exactly one message or an empty key map list would count those
        // too.
        PrStartup();
        W().messages.clear();
        W().keyMaps.clear();
        W().timers.clear();
    }

    // Adds each comparison as 0 or 1, so stops and other stores count nothing. It is const and
    // therefore asks PrTestGetWorld() directly, as W() is not const.
    u32 TimerStarts(u32 store) const {
        u32 n = 0;
        for (const PrTestTimer& t : PrTestGetWorld().timers) n += t.start && t.store == store;
        return n;
    }
};

// ---- Start-up and default sets ------------------------------------------------------------------------

TEST_F(PrTest, StartupAppliesEveryDefaultSetWithoutSaving) {
    PrStartup();
    EXPECT_TRUE(W().timers.empty());  // runs before any task: nothing is scheduled

    const struct {
        u32 id;
        i32 value;
    } flags[] = {{0, 0}, {11, 1}, {16, 1}, {17, 0}, {18, 1}, {19, 1}, {20, 0}, {44, 0}, {45, 1},
                 {48, 1}, {49, 0}, {65, 1}, {69, 0}, {77, 1}, {78, 0}, {79, 1}, {82, 0}};
    for (const auto& f : flags) EXPECT_EQ(PrGetFlag(f.id), f.value) << "flag " << f.id;

    // The graphics stand-in answers zeros: reflections 0, terrain 1, shadow 1, texture drop 2.
    const i32 options[] = {0, 0, 0, 3, 1, 1, 0};
    // PrGetOption gives the value behind a choice, while g_pr.choices holds the index into that
    // choice's list. The two differ for choice 6.
    for (u32 id = 0; id < PR_CHOICE_COUNT; ++id) EXPECT_EQ(PrGetOption(id), options[id]) << "choice " << id;
    EXPECT_EQ(g_pr.choices[6], 1u);  // UiScale 0 is index 1

    const struct {
        u32 id;
        u32 value;
    } numbers[] = {{0, 1},  {3, 18},  {4, 7},   {5, 18},  {6, 7},   {7, 50}, {9, 1},   {10, 3},
                   {11, 3}, {14, 1024}, {15, 768}, {16, 2}, {17, 0}, {18, 2}, {19, 2}, {22, 2},
                   {24, 75}, {28, 75}, {32, 1024}, {33, 768}};
    for (const auto& n : numbers) EXPECT_EQ(PrGetNumber(n.id), n.value) << "number " << n.id;
    EXPECT_EQ(g_pr.codes[0], 0u);  // AutoTournPartySort 1 is stored as code 0

    // Being shown and being default are separate questions: window 50 is hidden and still default,
    // because hidden is its default state.
    EXPECT_TRUE(PrIsWindowShown(0));
    EXPECT_TRUE(PrIsWindowShown(49));
    EXPECT_FALSE(PrIsWindowShown(50));
    for (u32 id : {0u, 49u, 50u, 100u}) EXPECT_TRUE(PrIsWindowDefault(id)) << id;

    EXPECT_EQ(0, std::memcmp(PrGetKeyMap(), W().defaultKeyMap, sizeof(W().defaultKeyMap)));
    ASSERT_EQ(W().keyMaps.size(), 1u);  // handed to the frame system once
    EXPECT_EQ(W().Count(PR_MSG_WINDOW_CHANGED), PR_WINDOW_COUNT);

    // The count of messages must not move on the second call. A repeated start-up would announce
    // every window again and show up here.
    const size_t seen = W().messages.size();
    PrStartup();  // once per process
    EXPECT_EQ(W().messages.size(), seen);
}

TEST_F(PrTest, StartupLanguagesFollowTheUserThroughTheirRules) {
    // Simplified Chinese may be the audio language but not the text language.
    const struct {
        const char* locale;
        u32 text;
        u32 audio;
    } table[] = {{"fr_FR.UTF-8", 2, 2}, {"zh_CN.UTF-8", 0, 7}, {"ja_JP.UTF-8", 8, 0}, {"C", 0, 0}};
    // Start-up runs once per process, so each row needs the reset in PrTestInstall, and the locale
    // must be set before PrStartup reads it. For ja_JP the user language is 8: allowed as text and
    // kept, but not allowed as audio, which falls to 0.
    for (const auto& row : table) {
        setenv("LC_ALL", row.locale, 1);
        PrTestInstall();
        PrStartup();
        EXPECT_EQ(PrGetNumber(10), row.text) << row.locale;
        EXPECT_EQ(PrGetNumber(11), row.audio) << row.locale;
    }
}

// Each value is first moved off its default, so that a restored one can be told from one left
// alone. Flag 0 goes from 0 to 1 and must return to 0, while number 24 goes from 75 to 10 and must
// stay 10.
TEST_F(PrTest, ResetAccountRestoresAccountAndCharacterSetsOnly) {
    Start();
    const u32 keep[] = {17, 25, 26, 35, 69};  // in no set: the previous account's values stay
    for (u32 id : keep) PrSetFlag(id, 1);
    PrSetFlag(0, 1);       // account set
    PrSetFlag(11, 0);      // character set
    PrSetFlag(20, 1);      // local, in no set
    PrSetNumber(24, 10);   // local set
    PrSetString(1, u"order");
    PrWindow moved = {PR_WINDOW_SHOWN, 5, 6, 7, 8};
    PrSetWindow(3, &moved);
    // Forgets the timer starts of the setters above, so that the entries counted below come from
    // the reset alone.
    W().timers.clear();

    PrResetAccount();
    for (u32 id : keep) EXPECT_EQ(PrGetFlag(id), 1) << id;
    EXPECT_EQ(PrGetFlag(0), 0);
    EXPECT_EQ(PrGetFlag(11), 1);
    EXPECT_EQ(PrGetFlag(20), 1);
    EXPECT_EQ(PrGetNumber(24), 10u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"");
    EXPECT_TRUE(PrIsWindowDefault(3));
    // Stores 0 and 1 lose their pending saves and timers; the local store keeps its save.
    EXPECT_FALSE(g_pr.save[0].saveScheduled);
    EXPECT_FALSE(g_pr.save[1].saveScheduled);
    // Flag 20 and number 24 scheduled this save, and it must outlive the reset, since both keep
    // their changed values.
    EXPECT_TRUE(g_pr.save[2].saveScheduled);
    u32 stops = 0;
    for (const PrTestTimer& t : W().timers) {
        EXPECT_FALSE(t.start);
        stops += !t.start;
    }
    // One stop for store 0 and one for store 1. A third would mean that the local store's pending
    // save had been cancelled as well.
    EXPECT_EQ(stops, 2u);
}

// ---- Setters ---------------------------------------------------------------------------------------------

TEST_F(PrTest, SetNumberPassesTheRangeAndAlwaysAnnounces) {
    Start();
    const struct {
        u32 id;
        u32 value;
        u32 stored;
    } table[] = {
        {14, 300, 640},                     // ScreenSizeX: at least 640
        {14, 640, 640},                     // unchanged: still announced
        {32, 10, 20},                       // WindowSizeX: at least 20
        {30, static_cast<u32>(-5), 0},      // negative counts as above the maximum: the minimum
        {30, 2147483647u, 2147483647u},     // the maximum itself is kept
        {8, 229377, 0},                     // above the maximum: the minimum, not the maximum
        {24, 100, 100},                     // checked, in range
        {3, 0xFFFFFFFFu, 0xFFFFFFFFu},      // no range procedure
    };
    // The messages are cleared for each row, so exactly one must come from each call, even from
    // the second row, where 640 replaces 640. The message carries the stored value, not the one
    // passed in.
    for (const auto& row : table) {
        W().messages.clear();
        PrSetNumber(row.id, row.value);
        EXPECT_EQ(PrGetNumber(row.id), row.stored) << row.id << " " << row.value;
        ASSERT_EQ(W().messages.size(), 1u);
        EXPECT_EQ(W().messages[0].code, PR_MSG_NUMBER_CHANGED);
        EXPECT_EQ(W().messages[0].id, row.id);
        EXPECT_EQ(W().messages[0].value, row.stored);
    }
    // Number 14 still holds 640 from the second row, and the next call relies on that: 1 is raised
    // to 640, which equals the stored value.
    W().timers.clear();
    PrSetNumber(14, 1);  // clamps to the stored 640: no save
    EXPECT_TRUE(W().timers.empty());
}

TEST_F(PrTest, CheckedNumberOutOfRangeIsLoggedAndStoredAsItsRangeAllows) {
    Start();
    const struct {
        u32 id, value, stored;
    } table[] = {
        {24, 150, 0},
        {10, 7, 0},  // not a text language
        {12, 65536, 0},
    };
    for (const auto& row : table) {
        // A new capture for each row, so that the text compared below is that row's single line.
        // It ends with the row, before the capture after the loop begins.
        LogCapture log;
        W().messages.clear();
        PrSetNumber(row.id, row.value);
        EXPECT_EQ(PrGetNumber(row.id), row.stored) << row.id;
        const std::string line = "2 Pref: Client value out of range (pref: " + std::to_string(row.id) +
                                 ", value: " + std::to_string(row.value) +
                                 ", clamped: " + std::to_string(row.stored) + ")\n";
        // The expected line is plain ASCII, so widening it one character at a time gives the same
        // text in UTF-16.
        EXPECT_EQ(log.All(), std::u16string(line.begin(), line.end())) << row.id;
        ASSERT_EQ(W().messages.size(), 1u);
        EXPECT_EQ(W().messages[0].value, row.stored);
    }
    LogCapture log;
    PrSetNumber(24, 100);  // in range: nothing logged
    EXPECT_EQ(PrGetNumber(24), 100u);
    EXPECT_TRUE(log.All().empty());
}

TEST_F(PrTest, FlagChangesOnlyOnTruth) {
    Start();
    PrSetFlag(5, 1);
    ASSERT_EQ(W().messages.size(), 1u);
    EXPECT_EQ(W().messages[0].code, PR_MSG_FLAG_CHANGED);
    EXPECT_EQ(W().messages[0].id, 5u);
    EXPECT_EQ(W().messages[0].value, 1u);
    EXPECT_EQ(TimerStarts(0), 1u);

    // Flags are compared by truth, not by value: 2 is as true as the stored 1, so nothing is
    // written and a later read still gives 1.
    PrSetFlag(5, 2);  // same truth: nothing
    EXPECT_EQ(PrGetFlag(5), 1);
    EXPECT_EQ(W().messages.size(), 1u);
    EXPECT_EQ(TimerStarts(0), 1u);

    PrSetFlag(5, 0);
    EXPECT_EQ(W().messages.size(), 2u);
    PrSetFlag(13, -4);  // a character flag: announces the value given, saves store 1
    EXPECT_EQ(PrGetFlag(13), 1);  // already true
    // Flag 49 starts false, so this is a change, and the value is kept as given instead of being
    // turned into 1.
    PrSetFlag(49, -4);
    EXPECT_EQ(PrGetFlag(49), -4);
    // The value is widened from 32 bits without its sign: -4 arrives as 0xFFFFFFFC, also where
    // uptr has 64 bits. A receiver has to narrow it before reading it as signed.
    EXPECT_EQ(W().messages.back().value, static_cast<uptr>(static_cast<u32>(-4)));
    // Setting flag 13 changed nothing, so the one start for store 1 belongs to flag 49.
    EXPECT_EQ(TimerStarts(1), 1u);
}

TEST_F(PrTest, ChoiceStoresTheIndexOfTheFirstEqualValue) {
    Start();
    const struct {
        u32 id;
        i32 value;
        u32 index;
        i32 option;
    } table[] = {{6, 0, 1, 0}, {6, -1, 0, -1}, {6, 2, 3, 2}, {6, 99, 0, -1}, {5, 4, 4, 4}, {0, 3, 0, 0}};
    // Choice 6's list begins with -1, so 0 is found at index 1 and 2 at index 3. A value that is
    // not in the list selects index 0: 99 reads back as -1 for choice 6, and 3 reads back as 0 for
    // choice 0.
    for (const auto& row : table) {
        PrSetChoice(row.id, row.value);
        EXPECT_EQ(g_pr.choices[row.id], row.index) << row.id << " " << row.value;
        EXPECT_EQ(PrGetOption(row.id), row.option);
    }
    EXPECT_TRUE(W().messages.empty());  // choices are not announced
    // An index the list does not have (from the local file) is replaced by index 0.
    PrSetChoiceIndex(6, 4, false);
    EXPECT_EQ(g_pr.choices[6], 0u);
    // The largest unsigned index must be refused as well. Compared as a signed number it would be
    // -1 and pass a check of the upper bound.
    PrSetChoiceIndex(6, 0xFFFFFFFFu, false);
    EXPECT_EQ(PrGetOption(6), -1);
}

TEST_F(PrTest, StringsCompareByTheirRuleAndKeep255Characters) {
    Start();
    PrSetString(0, u"Player@Example.com");
    EXPECT_EQ(TimerStarts(2), 1u);
    PrSetString(0, u"player@example.COM");  // e-mail: ASCII case folded, unchanged
    EXPECT_EQ(TimerStarts(2), 1u);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"Player@Example.com");
    PrSetString(2, u"Name");
    PrSetString(2, u"name");  // exact comparison: a change
    EXPECT_EQ(std::u16string(PrGetString(2)), u"name");
    // Three changes to local strings, three starts: the timer is started again for a change even
    // while a save is pending. The e-mail that differed in case alone added none.
    EXPECT_EQ(TimerStarts(2), 3u);

    const std::u16string longText(300, u'x');
    PrSetString(1, longText.c_str());
    EXPECT_EQ(std::u16string(PrGetString(1)), longText.substr(0, 255));
    EXPECT_EQ(TimerStarts(0), 1u);
    EXPECT_TRUE(W().messages.empty());
}

TEST_F(PrTest, WindowsCompareRoundedCoordinates) {
    Start();
    const PrWindow base = {PR_WINDOW_SHOWN | PR_WINDOW_LEFT, 10.0f, 20.0f, 30.0f, 40.0f};
    PrSetWindow(7, &base);
    ASSERT_EQ(W().Count(PR_MSG_WINDOW_CHANGED), 1u);
    EXPECT_EQ(W().messages[0].id, 7u);
    // The value is the address of the stored placement itself, so a receiver reads the live record
    // and not a snapshot of it.
    EXPECT_EQ(W().messages[0].value, reinterpret_cast<uptr>(&g_pr.windows[7]));
    EXPECT_EQ(W().timers.back().seconds, 120.0f);

    const struct {
        PrWindow window;
        bool changes;
    } table[] = {
        {{base.flags, 10.4f, 19.6f, 30.49f, 39.51f}, false},
        {{base.flags, 10.6f, 20.0f, 30.0f, 40.0f}, true},
        {{base.flags, 10.0f, 20.0f, 30.0f, 40.5f}, false},  // 40.5 rounds to even 40
        {{base.flags, 10.0f, 20.0f, 30.0f, 41.5f}, true},   // 41.5 rounds to 42
        {{base.flags | PR_WINDOW_TOP, 10.0f, 20.0f, 30.0f, 40.0f}, true},
    };
    for (const auto& row : table) {
        // A row that counts as a change replaces the stored placement, so the base is put back
        // first. The messages are cleared after that, or the restoring call would be counted with
        // the row's own.
        PrSetWindow(7, &base);
        W().messages.clear();
        PrSetWindow(7, &row.window);
        // In the first row 10.4, 19.6, 30.49 and 39.51 round to 10, 20, 30 and 40, which equals
        // the base, so no message is due. In the second row 10.6 rounds to 11 and one is.
        EXPECT_EQ(W().messages.size(), row.changes ? 1u : 0u) << row.window.left << " " << row.window.top;
    }

    EXPECT_FALSE(PrIsWindowDefault(7));
    PrResetWindow(7);
    EXPECT_TRUE(PrIsWindowDefault(7));
    PrWindow out;
    PrGetWindow(7, &out);
    EXPECT_EQ(out.flags, PR_WINDOW_SHOWN | PR_WINDOW_ANCHOR_FLAG);
}

TEST_F(PrTest, ShownBitAloneAnnouncesAndSavesOnAChange) {
    Start();
    PrSetWindowShown(60, false);  // already hidden by default
    EXPECT_TRUE(W().messages.empty());
    PrSetWindowShown(60, true);
    EXPECT_TRUE(PrIsWindowShown(60));
    EXPECT_EQ(W().Count(PR_MSG_WINDOW_CHANGED), 1u);
    EXPECT_EQ(TimerStarts(0), 1u);
    PrSetWindowShown(69, true);  // the local placement saves the local store
    EXPECT_EQ(TimerStarts(2), 1u);
}

// Unlike flags and numbers, whose calls fail a check before start-up, the shown bit can be set
// then. The change is announced, but no timer is started.
TEST_F(PrTest, ShownBitBeforeStartupSchedulesNoSave) {
    PrSetWindowShown(60, true);
    EXPECT_TRUE(W().timers.empty());
    EXPECT_EQ(W().Count(PR_MSG_WINDOW_CHANGED), 1u);
}

TEST_F(PrTest, KeyMapChangesAreSavedAndHandedToTheFrames) {
    Start();
    u32 map[PR_KEY_COUNT];
    std::memcpy(map, PrGetKeyMap(), sizeof(map));
    // An unchanged map must cause neither a hand-over nor a save, so the setter has to compare
    // before it acts.
    PrSetKeyMap(PR_KEY_COUNT, map);
    EXPECT_TRUE(W().keyMaps.empty());
    EXPECT_TRUE(W().timers.empty());
    // The default entry here is (116 * 7 + 3) % 254 = 53, so 200 is a real difference. Changing a
    // single entry is enough to hand over the map again.
    map[116] = 200;
    PrSetKeyMap(PR_KEY_COUNT, map);
    ASSERT_EQ(W().keyMaps.size(), 1u);
    EXPECT_EQ(W().keyMaps[0][116], 200u);
    EXPECT_EQ(PrGetKeyMap()[116], 200u);
    EXPECT_EQ(TimerStarts(0), 1u);
}

TEST_F(PrTest, ChatFilterLevel) {
    Start();
    const struct {
        i32 home;
        i32 flag2;
        i32 flag3;
        u32 level;
    } table[] = {{5, 0, 0, 3}, {5, 1, 1, 3}, {6, 0, 1, 3}, {0, 1, 1, 2}, {0, 0, 1, 0}, {0, 0, 0, 1}, {4, 0, 0, 1}};
    // The rows fix the precedence: home territories 5 and 6 give level 3 whatever the flags say,
    // then flag 2 gives level 2, then flag 3 gives level 0, and with neither flag the level is 1.
    for (const auto& row : table) {
        W().homeTerritory = row.home;
        PrSetFlag(2, row.flag2);
        PrSetFlag(3, row.flag3);
        EXPECT_EQ(PrGetChatFilterLevel(), row.level) << row.home << row.flag2 << row.flag3;
    }
    const struct {
        u32 level;
        i32 flag2;
        i32 flag3;
    } sets[] = {{1, 0, 0}, {2, 1, 0}, {0, 0, 1}};
    for (const auto& row : sets) {
        // Both flags are raised first, so that a level has to clear the one it does not use. Level
        // 2, for example, must drop flag 3 and not merely set flag 2.
        PrSetFlag(2, 1);
        PrSetFlag(3, 1);
        PrSetChatFilterLevel(row.level);
        EXPECT_EQ(PrGetFlag(2), row.flag2) << row.level;
        EXPECT_EQ(PrGetFlag(3), row.flag3) << row.level;
    }
}

// ---- Recommendations, anchors, ranges ---------------------------------------------------------------

TEST_F(PrTest, DetectQualityTable) {
    constexpr u32 MB = 1048576;
    const struct {
        bool fromDevice;
        u32 caps;
        u32 memory;
        i32 a, b;
        PrQuality expect;  // extra, post, reflections, shadow, terrain, texture drop
    } table[] = {
        {false, 0, 0, 0, 0, {0, 0, 0, 1, 1, 2}},                         // the stand-in's zeros
        {true, 0x40, 32 * MB, 1, 1, {0, 0, 2, 1, 2, 0}},
        {true, 0x40, 32 * MB - 524288, 1, 0, {0, 0, 1, 1, 2, 0}},         // rounds to 32 MB
        {true, 0x40, 32 * MB - 524289, 1, 1, {0, 0, 0, 1, 2, 0}},         // rounds to 31 MB: no reflections
        {true, 0x101040, 64 * MB, 2, 2, {1, 1, 3, 2, 3, 0}},
        {true, 0x101040, 64 * MB, 0, 0, {0, 0, 1, 1, 1, 0}},
        {true, 0x1040, 16 * MB, 1, 1, {0, 0, 0, 1, 2, 1}},
        {true, 0x40, 8 * MB, 1, 1, {0, 0, 0, 1, 1, 2}},
        {true, 0x101040, 0xFFFFFFFFu, 1, 1, {0, 1, 2, 2, 3, 0}},           // 4 GB does not wrap to 0
        {false, 0x101040, 128 * MB, 5, 5, {0, 1, 2, 2, 3, 0}},            // adapter: a = b = 1
    };
    // The source that a row does not use is set to zero, so reading caps or memory from the wrong
    // one changes the result. Settings 19 and 20 are filled in for adapter rows too, and the last
    // row shows that their 5s are ignored there. Memory is rounded to the nearest MB: 524288 bytes
    // below 32 MB is 31.5 and rounds up, one byte less rounds down to 31.
    for (const auto& row : table) {
        W().settings[18] = row.fromDevice ? row.caps : 0;
        W().settings[23] = row.fromDevice ? row.memory : 0;
        W().settings[19] = static_cast<u32>(row.a);
        W().settings[20] = static_cast<u32>(row.b);
        W().adapterCaps = row.fromDevice ? 0 : row.caps;
        W().adapterMemory = row.fromDevice ? 0 : row.memory;
        PrQuality q;
        PrDetectQuality(row.fromDevice, &q);
        const PrQuality& e = row.expect;
        EXPECT_EQ(q.extraEffects, e.extraEffects) << row.caps << " " << row.memory;
        EXPECT_EQ(q.postProcessing, e.postProcessing) << row.caps << " " << row.memory;
        EXPECT_EQ(q.reflections, e.reflections) << row.caps << " " << row.memory;
        EXPECT_EQ(q.shadow, e.shadow) << row.caps << " " << row.memory;
        EXPECT_EQ(q.terrain, e.terrain) << row.caps << " " << row.memory;
        EXPECT_EQ(q.textureDrop, e.textureDrop) << row.caps << " " << row.memory;
    }
}

TEST_F(PrTest, StartupTakesTheAdapterRecommendations) {
    // The adapter has to be described before PrStartup, which takes its recommendations from it.
    // The device settings stay zero here, so the values below can come from the adapter alone.
    W().adapterCaps = 0x101040;
    W().adapterMemory = 256u << 20;
    PrStartup();
    EXPECT_EQ(PrGetOption(2), 2);  // reflections
    EXPECT_EQ(PrGetOption(5), 3);  // terrain
    EXPECT_EQ(PrGetOption(4), 2);  // shadow
    EXPECT_EQ(PrGetFlag(44), 1);   // post-processing
    EXPECT_EQ(PrGetNumber(22), 0u);
}

TEST_F(PrTest, AnchorsConvertBothWaysAndKeepOtherBits) {
    Start();
    const struct {
        u32 window;
        u32 anchor;
    } bits[] = {{PR_WINDOW_ANCHOR_FLAG, FRAME_ANCHOR_FORM},
                {PR_WINDOW_LEFT, FRAME_ANCHOR_LEFT},
                {PR_WINDOW_BOTTOM, FRAME_ANCHOR_TOP},
                {PR_WINDOW_RIGHT, FRAME_ANCHOR_RIGHT},
                {PR_WINDOW_TOP, FRAME_ANCHOR_BOTTOM},
                {PR_WINDOW_SHOWN, 0}};
    // Top and bottom cross over between the two sets of bits: a window's bottom bit becomes the
    // frame's top anchor, and the reverse. The shown bit has no counterpart and gives 0.
    // Coordinates are copied without rounding.
    for (const auto& b : bits) {
        const PrWindow w = {b.window, 1.5f, 2.5f, 3.5f, 4.5f};
        FrameAnchors a;
        PrWindowToAnchors(&w, &a);
        EXPECT_EQ(a.flags, b.anchor) << b.window;
        EXPECT_EQ(a.left, 1.5f);
        EXPECT_EQ(a.top, 2.5f);
        EXPECT_EQ(a.right, 3.5f);
        EXPECT_EQ(a.bottom, 4.5f);
    }
    // Stored placement 0 is shown with the flag bit; the anchors replace the five bits and coordinates.
    const FrameAnchors anchors = {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, -1.0f, 2.0f, 3.0f, 4.0f};
    PrWindow out;
    // The bits that are not anchors come from the stored placement 0, here the shown bit. Its
    // anchor flag bit is dropped because the anchors passed in do not include FRAME_ANCHOR_FORM.
    PrWindowFromAnchors(0, &anchors, &out);
    EXPECT_EQ(out.flags, PR_WINDOW_SHOWN | PR_WINDOW_RIGHT | PR_WINDOW_TOP);
    EXPECT_EQ(out.left, -1.0f);
    EXPECT_EQ(out.top, 2.0f);
    EXPECT_EQ(out.right, 3.0f);
    EXPECT_EQ(out.bottom, 4.0f);
    EXPECT_TRUE(PrIsWindowDefault(0));  // nothing stored
}

TEST_F(PrTest, RangeProcedures) {
    const struct {
        u32 id;
        u32 value;
        u32 result;
    } clamp[] = {{24, 150, 0},        {24, 0xFFFFFFFFu, 0}, {24, 100, 100}, {14, 639, 640}, {14, 5000, 5000},
                 {9, 6, 0},           {21, 6, 6},           {21, 7, 0},     {1, 0xFFFFFFFFu, 0xFFFFFFFFu},
                 {31, 0x80000000u, 0}, {12, 65535, 65535}};
    // Too large a value falls to the minimum, not to the maximum: 7 for number 21 gives 0, though
    // 6 is kept. Number 1 has no range, so even 0xFFFFFFFF passes through.
    for (const auto& row : clamp) EXPECT_EQ(PrClampNumber(row.id, row.value), row.result) << row.id << " " << row.value;

    // User language 3 (German) from the fixture's locale.
    const struct {
        u32 value;
        u32 text;
        u32 audio;
    } lang[] = {{0, 0, 0}, {7, 0, 7}, {10, 10, 3}, {17, 17, 3}, {11, 3, 3}, {0xFFFFFFFFu, 3, 3}, {6, 6, 3}};
    // Language 7 is refused as text and becomes 0, whereas 11 is no text language and becomes the
    // user's 3. As audio 7 is kept, and 6, 10 and 17 become 3.
    for (const auto& row : lang) {
        EXPECT_EQ(PrCheckLanguage(10, row.value), row.text) << row.value;
        EXPECT_EQ(PrCheckAudioLanguage(11, row.value), row.audio) << row.value;
    }
    setenv("LC_ALL", "ja_JP.UTF-8", 1);  // user language 8: a text language, not an audio language
    // The new locale takes effect without another install, so the user language is read at the
    // time of the check. Text 12 falls to 8. Audio 9 would fall to 8 too, but 8 is not allowed
    // there, so 0 remains.
    EXPECT_EQ(PrCheckLanguage(10, 12), 8u);
    EXPECT_EQ(PrCheckAudioLanguage(11, 9), 0u);
}

TEST_F(PrTest, CodeTables) {
    const struct {
        u32 id;
        u32 value;
        u32 code;
    } table[] = {{0, 1, 0}, {0, 0, 1}, {16, 2, 2}, {17, 3, 7}, {17, 7, 6}, {18, 1, 1}};
    // Each pair is checked in both directions, since the codes do not follow the values: for
    // number 17, value 3 has code 7 and value 7 has code 6.
    for (const auto& row : table) {
        EXPECT_EQ(PrNumberToCode(row.id, row.value), row.code);
        EXPECT_EQ(PrCodeToNumber(row.id, row.code), row.value);
    }
    EXPECT_EQ(PrCodeToNumber(17, 8), 0u);  // unknown code: the first pair's value
    EXPECT_EQ(PrCodeToNumber(16, 99), 2u);
    // The two directions differ on unknown input. An unknown code falls back to a value, but a
    // value without a code fails a check and ends the process with exit code 1, so it needs a
    // child process here.
    EXPECT_EXIT(PrNumberToCode(17, 8), testing::ExitedWithCode(1), "");
}

TEST_F(PrTest, RecordBitsAreUniquePerGroupAndStore) {
    // Compares each pair of entries once. Two may share a bit if their stores differ, because the
    // lookup takes the store as well: window bit 66 finds window 69 in store 2 and nothing in
    // store 0. The limit is exclusive.
    auto check = [](const char* group, u32 count, auto bitOf, auto storeOf, u32 limit) {
        for (u32 i = 0; i < count; ++i) {
            EXPECT_LT(bitOf(i), limit) << group << " " << i;
            for (u32 j = i + 1; j < count; ++j)
                EXPECT_FALSE(storeOf(i) == storeOf(j) && bitOf(i) == bitOf(j)) << group << " " << i << " " << j;
        }
    };
    check("flag", PR_FLAG_COUNT, [](u32 i) { return g_prFlagDesc[i].bit; }, [](u32 i) { return g_prFlagDesc[i].store; }, 92);
    check("number", PR_NUMBER_COUNT, [](u32 i) { return g_prNumberDesc[i].bit; }, [](u32 i) { return g_prNumberDesc[i].store; }, 36);
    check("window", PR_WINDOW_COUNT, [](u32 i) { return g_prWindowDesc[i].bit; }, [](u32 i) { return g_prWindowDesc[i].store; }, 103);
    // Spot checks against the stored format.
    EXPECT_EQ(PrFindFlagByBit(0, 72), 0);
    EXPECT_EQ(PrFindFlagByBit(1, 58), 12);
    EXPECT_EQ(PrFindFlagByBit(2, 91), 82);
    EXPECT_EQ(PrFindFlagByBit(0, 91), -1);
    EXPECT_EQ(PrFindNumberByBit(0, 30), 4);
    EXPECT_EQ(PrFindWindowByBit(0, 102), 100);
    EXPECT_EQ(PrFindWindowByBit(2, 66), 69);
    EXPECT_EQ(PrFindWindowByBit(0, 66), -1);
    EXPECT_EQ(PrFindWindowByBit(0, 41), -1);
    // Names are the local file's keys: every local preference has one.
    for (u32 i = 0; i < PR_FLAG_COUNT; ++i) EXPECT_EQ(g_prFlagDesc[i].name != nullptr, g_prFlagDesc[i].store == 2) << i;
}

// ---- Failed checks ---------------------------------------------------------------------------------

TEST_F(PrTest, MisuseIsAFailedCheck) {
    const struct {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers, which lets the
        // cases sit in a table. They can't use the fixture's members for the same reason.
        void (*run)();
    } before[] = {
        {"flag", [] { PrGetFlag(0); }},
        {"number", [] { PrSetNumber(1, 0); }},
        {"keymap", [] { PrGetKeyMap(); }},
        {"reset", [] { PrResetAccount(); }},
        {"save all", [] { PrSaveAll(); }},
    };
    // Must come before Start(), since these calls fail just because start-up has not run. Each
    // case ends its own child, so the parent goes on to the next one.
    for (const auto& c : before) EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "") << c.name;

    Start();
    const struct {
        const char* name;
        void (*run)();
    } after[] = {
        {"flag id", [] { PrGetFlag(83); }},
        {"choice id", [] { PrSetChoice(7, 0); }},
        {"number id", [] { PrGetNumber(36); }},
        {"string id", [] { PrGetString(3); }},
        {"window id", [] { PrSetWindowShown(101, true); }},
        {"null text", [] { PrSetString(0, nullptr); }},
        {"null window", [] { PrGetWindow(0, nullptr); }},
        {"null anchors", [] { PrWindowToAnchors(&g_pr.windows[0], nullptr); }},
        {"key count", [] { PrSetKeyMap(116, PrGetKeyMap()); }},
        {"store", [] { PrScheduleSave(3, 0); }},
        {"delay kind", [] { PrScheduleSave(0, 2); }},
        {"no save scheduled", [] { PrTestFireSave(0); }},
        {"coordinate", [] {
             // The value is finite and the other coordinates are 0, so it is the size of 3e6 that
             // must be refused.
             const PrWindow w = {PR_WINDOW_SHOWN | PR_WINDOW_ANCHOR_FLAG, 3e6f, 0, 0, 0};
             PrSetWindow(1, &w);
         }},
    };
    // The ids 83, 7, 3 and 101 are each one past the highest id used elsewhere in these tests, so
    // a bound that is off by one would let them through.
    for (const auto& c : after) EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "") << c.name;
}

}  // namespace
