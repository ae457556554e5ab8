// The message of the day: flag tokens and the viewer's mask, the calendar and the weekly rotations at
// an injected UTC clock, the entry's layout, and the panel over message files good and bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/tests/CtlModelFixture.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsTimeSys.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/UiFileIds.h"

namespace {

// Every line heard by AmdListen lands here as a level and its text. The listener takes no context
// argument, so the log has to be global, and whoever registers it clears the log first so that
// lines of an earlier test can't satisfy AmdLogged.
std::vector<std::pair<int, std::u16string>> g_amdLog;
void AmdListen(int level, const char16_t* text) {
    g_amdLog.push_back({level, text});
}
bool AmdLogged(int level, const std::u16string& part) {
    for (const auto& [l, text] : g_amdLog)
        if (l == level && text.find(part) != std::u16string::npos) return true;
    return false;
}

// Goes through a file time to reach the seconds that ActMotdCalendarRows takes. At turns the same
// seconds back into a file time for the recorded clock, so both kinds of test share one scale.
u32 AmdSeconds(u32 year, u32 month, u32 day, u32 hour, u32 minute = 0) {
    const OsTimeFields f = {year, month, day, 0, hour, minute, 0};
    return TimeFileTimeToSeconds(OsTimeToFileTime(&f));
}

// The buffer has room for the whole calendar, so no date can overrun it. The two pointers in the
// braces pick the vector's range constructor, which keeps just the n rows written.
std::vector<u32> AmdRows(u32 now) {
    u32 rows[ACT_MOTD_CALENDAR_ROWS];
    const u32 n = ActMotdCalendarRows(now, rows);
    return {rows, rows + n};
}

// ---- Flags and the viewer --------------------------------------------------------------------------------

TEST(ActMotdFlagsTest, TokensSetTheirBitsWithoutCase) {
    struct Case {
        const char16_t* value;
        u32 bits;
    };
    // Languages take bits from 0 up and regions bits from 16 up. LangRussian is bit 10 and LocCHN
    // bit 22, which together give 0x400400; the nine languages of the long list fill bits 1 to 9,
    // 0x3FE.
    const Case cases[] = {
        {u"", 0},
        {u"   \t ", 0},
        {u"LangEnglish", 0x1},
        {u"langenglish\tLOCEUROPE", 0x40001},
        {u"LangRussian  LocCHN", 0x400400},
        {u"LangKorean LangFrench LangGerman LangItalian LangSpanish LangCHT LangCHS LangJPN LangPolish", 0x3FE},
        {u"LocAmerica LocKorea LocCHT LocJPN LocCHS", 0x3B0000},
    };
    for (const Case& c : cases) {
        // Starts with bits set so that a parser that merely added its flags to the old value would
        // fail: the empty string must bring this back to 0.
        u32 bits = 7;
        EXPECT_TRUE(ActMotdParseFlags(c.value, &bits)) << std::string(c.value, c.value + 0);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST(ActMotdFlagsTest, UnknownTokenFailsWithALine) {
    g_amdLog.clear();
    // The checks below are EXPECTs, so a failure still runs on to the removal at the end and the
    // listener doesn't stay registered for later tests.
    LogAddListener(AmdListen);
    u32 bits = 0;
    EXPECT_FALSE(ActMotdParseFlags(u"LangEnglish LangKlingon", &bits));
    EXPECT_TRUE(AmdLogged(2, u"Unknown flag token 'LangKlingon' in MotD file"));
    // A run longer than 256 characters is cut into tokens of 256: the first is what the line names.
    g_amdLog.clear();
    const std::u16string run(300, u'x');
    EXPECT_FALSE(ActMotdParseFlags(run.c_str(), &bits));
    // The quotes on both sides pin the length: with a 257th x in the token, the closing quote
    // would not be where the search needs it.
    EXPECT_TRUE(AmdLogged(2, u"'" + std::u16string(256, u'x') + u"'"));
    LogRemoveListener(AmdListen);
}

TEST(ActMotdFlagsTest, ViewerMaskTakesRegionsZeroToFifteen) {
    struct Case {
        u32 language;
        i32 region;
        u32 mask;
    };
    // The mask is 1 << language plus, for regions 0 to 15, 1 << (16 + region): language 0 and
    // region 2 give 0x1 | 0x40000. Region 16 and negative regions add nothing; a bare shift by 16
    // + 0x80000001, taken modulo 32, would wrongly set bit 17. Language 17 and region 1 both name
    // bit 17, so that case holds 0x20000 alone.
    const Case cases[] = {{0, 2, 0x40001},     {3, -1, 0x8},  {0, 15, 0x80000001}, {1, 16, 0x2},
                          {0, i32(0x80000001), 0x1}, {17, 1, 0x20000}, {10, 6, 0x400400}};
    for (const Case& c : cases) EXPECT_EQ(ActMotdViewerMask(c.language, c.region), c.mask) << c.language << " " << c.region;
}

// An exact filter needs all of its bits in the viewer's mask, a partial one at least one of them,
// and a filter of 0 asks for nothing. English in Europe is 0x40001, so language 0 with region 3,
// mask 0x80001, fails the exact filter for want of bit 18. Region -1 has no region bit and so
// fails both filters.
TEST(ActMotdFlagsTest, ExactAndPartialFilters) {
    u32 exact = 0, partial = 0, none = 0;
    ASSERT_TRUE(ActMotdParseFlags(u"LangEnglish LocEurope", &exact));
    ASSERT_TRUE(ActMotdParseFlags(u"LocKorea LocJPN", &partial));
    for (u32 language = 0; language <= 10; ++language)
        for (i32 region = -1; region <= 6; ++region) {
            const u32 mask = ActMotdViewerMask(language, region);
            EXPECT_EQ(ActMotdShows(exact, 0, mask), language == 0 && region == 2) << language << " " << region;
            EXPECT_EQ(ActMotdShows(0, partial, mask), region == 1 || region == 4) << language << " " << region;
            EXPECT_TRUE(ActMotdShows(none, none, mask));
        }
}

TEST(ActMotdFlagsTest, LinksOfOneTo256CharactersOpen) {
    struct Case {
        u32 length;
        bool accepted;
    };
    const Case cases[] = {{0, false}, {1, true}, {256, true}, {257, false}, {5000, false}};
    for (const Case& c : cases) {
        // The addresses are plain runs of one letter, so length alone separates the cases.
        const std::u16string address(c.length, u'a');
        EXPECT_EQ(ActMotdUrlAccepted(address.c_str()), c.accepted) << c.length;
    }
    EXPECT_FALSE(ActMotdUrlAccepted(nullptr));
}

// ---- Calendar and rotations ------------------------------------------------------------------------------

TEST(ActMotdCalendarTest, RowsWhoseWindowHoldsTheTime) {
    EXPECT_EQ(AmdRows(AmdSeconds(2026, 1, 1, 12)), std::vector<u32>{4});
    EXPECT_EQ(AmdRows(AmdSeconds(2026, 12, 31, 12)), std::vector<u32>{3});
    // Windows may overlap, and the rows then come in ascending order. August 10 lies in no window,
    // which is why the panel tests below use it when they want no calendar entries.
    EXPECT_EQ(AmdRows(AmdSeconds(2026, 4, 16, 12)), (std::vector<u32>{7, 8}));
    EXPECT_EQ(AmdRows(AmdSeconds(2026, 8, 10, 12)), std::vector<u32>{});
    // The window is open at both ends.
    EXPECT_EQ(AmdRows(AmdSeconds(2026, 4, 1, 7)), std::vector<u32>{});
    // Seven o'clock exactly is still outside row 6; one second later is inside. Comparing with >=
    // at the start would break the check before this one.
    EXPECT_EQ(AmdRows(AmdSeconds(2026, 4, 1, 7) + 1), std::vector<u32>{6});
    u32 texts[2];
    // The first id of the pair is the header and the second the body, as the panel test shows with
    // 99859 on the entry's header.
    ActMotdCalendarTexts(4, texts);
    EXPECT_EQ(texts[0], 99859u);
    EXPECT_EQ(texts[1], 99860u);
    ActMotdCalendarTexts(13, texts);
    EXPECT_EQ(texts[0], 99857u);
}

TEST(ActMotdCalendarTest, RotationsStepWeekly) {
    struct Case {
        u32 minutes;
        u32 a[2];
        u32 b[2];
    };
    // A week is 7 * 24 * 60 = 10080 minutes, counted from minute 222660. After nine weeks A is
    // back at its first pair while B is not, so the two don't repeat in step. Minute 0 needs its
    // own handling: subtracting 222660 from it unsigned would wrap to a huge week number.
    const Case cases[] = {
        {222660, {100069, 100070}, {100057, 100058}},
        {222660 + 9 * 10080, {100069, 100070}, {100067, 100068}},
        {222660 + 10080, {100071, 100072}, {100065, 100066}},
        {0, {100069, 100070}, {100057, 100058}},  // before the epoch: week 0
    };
    for (const Case& c : cases) {
        u32 a[2], b[2];
        ActMotdRotationTexts(c.minutes, a, b);
        EXPECT_EQ(a[0], c.a[0]) << c.minutes;
        EXPECT_EQ(a[1], c.a[1]) << c.minutes;
        EXPECT_EQ(b[0], c.b[0]) << c.minutes;
        EXPECT_EQ(b[1], c.b[1]) << c.minutes;
    }
}

TEST(ActMotdLayoutTest, BodyBelowTheHeaderWhenExpanded) {
    // The arguments are the state, the header's height and the body's height. Y grows upward.
    // Shut, the height is 10 + 30 + 10 = 50, which equals the body's 50 by coincidence; the body
    // doesn't count here.
    const ActMotdLayout shut = ActMotdComputeLayout(false, 30, 50);
    EXPECT_EQ(shut.headerY, 10.0f);
    EXPECT_EQ(shut.buttonY, 10.0f + 30 - 13);
    EXPECT_EQ(shut.height, 50.0f);
    const ActMotdLayout open = ActMotdComputeLayout(true, 30, 50);
    EXPECT_EQ(open.bodyY, 10.0f);
    // Opening lifts the header by the body and a gap, 10 + 50 + 10 = 70, and the total becomes 70
    // + 30 + 10 = 110.
    EXPECT_EQ(open.headerY, 70.0f);
    EXPECT_EQ(open.buttonY, 70.0f + 30 - 13);
    EXPECT_EQ(open.height, 110.0f);
}

// ---- The panel -------------------------------------------------------------------------------------------

i32 g_amdStatus = 0;
// Stands in for the connection's status. Tests change g_amdStatus to steer it, and the identity
// pointer may be null.
i32 AmdStatus(u32, u32* identity) {
    if (identity) *identity = 1;
    return g_amdStatus;
}
void AmdNoEvent(u32, const void*, u32) {}

class ActMotdPanelTest : public CtlModelFixture {
protected:
    void SetUp() override {
        CtlModelFixture::SetUp();
        GcResetForTest();
        g_amdStatus = 0;
        GcSetStatusHookForTest(AmdStatus);
        GcSetEventHookForTest(AmdNoEvent);
        g_amdLog.clear();
        LogAddListener(AmdListen);
        SndRecordedCalls().clear();
    }
    void TearDown() override {
        // Comes first, while the hooks, the listener and the fixture's frames still exist. The
        // looping tests destroy their panels themselves, so the id can be stale and has to be
        // tested.
        if (FrameIsValid(panel)) FrameDestroy(panel);
        LogRemoveListener(AmdListen);
        GcSetStatusHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        GcResetForTest();
        CtlModelFixture::TearDown();
    }
    // The task's UTC clock at a date, and the region the connection reported.
    void At(u32 seconds, i32 region) {
        // Sets the clock just when none is recorded yet. A second call in the same test keeps the
        // first time whatever seconds it is given, so the loops pass the same date each round.
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TimeSecondsToFileTime(seconds));
        // A negative region sends no greeting at all, which leaves the region unknown.
        if (region >= 0) GcSetGreeting(u32(region));
    }
    // Archive file 10 as UTF-16 of either byte order, with or without the mark.
    void WriteMotd(const std::u16string& text, bool mark = true, bool bigEndian = false) {
        std::vector<u8> bytes;
        auto put = [&](char16_t c) {
            const u8 lo = u8(c), hi = u8(c >> 8);
            if (bigEndian) {
                bytes.push_back(hi);
                bytes.push_back(lo);
            } else {
                bytes.push_back(lo);
                bytes.push_back(hi);
            }
        };
        // The mark goes through put like the text, so its bytes come out as FF FE or FE FF to
        // match the chosen order.
        if (mark) put(u'\xFEFF');
        for (char16_t c : text) put(c);
        Write(UI_FILE_MOTD, bytes);
    }
    void Open() {
        panel = Make(ActMotdProc, 0, 0, 0, 0, 400, 600);
        Step();
    }
    // Content stays 0 if the view has nothing to report, and Entries then returns an empty list.
    u32 List() {
        u32 content = 0;
        FrameSendMsg(FrameGetChild(panel, ACT_MOTD_CHILD_LIST), CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&content));
        return content;
    }
    std::vector<u32> Entries() {
        std::vector<u32> out;
        const u32 list = List();
        if (!list) return out;
        // Relies on entry ids running from 0 without gaps, since the first missing id ends the
        // walk. The bound of 1000 merely keeps a faulty list from looping on.
        for (u32 id = 0; id < 1000; ++id) {
            const u32 e = CtlFrameListGetChild(list, id);
            if (!e) break;
            out.push_back(e);
        }
        return out;
    }
    static std::u16string Source(u32 entry, u32 child) {
        Array<char16_t> text;
        CtlTextMlGetSourceText(FrameGetChild(entry, child), &text);
        return std::u16string(text.Data(), text.Count());
    }
    // Builds the coded form expected for a text from the file, to compare with Source. Returning a
    // string copies the coded text at once, so a later TextMakeArgs call can't disturb it.
    static std::u16string Literal(const char16_t* s) {
        const char16_t* coded = TextMakeArgs(ACT_MOTD_LITERAL_TEXT, TEXT_ARG_STR1, s, TEXT_ARG_END);
        return coded;
    }
    static std::u16string Id(u32 id) { return TextMake(id); }
    // Compares by prefix, so whatever the source array holds after the coded text, such as a
    // terminator, doesn't matter.
    static bool Same(const std::u16string& source, const std::u16string& coded) {
        return source.substr(0, coded.size()) == coded;
    }
    // A press in the middle of a frame.
    void ClickOn(u32 frame) {
        float size[2], p[2];
        FrameGetGeometry(frame, nullptr, size, nullptr, nullptr);
        // Half the size is a point in the frame's own coordinates; FrameMapPoint converts it to
        // those Click expects.
        const float middle[2] = {size[0] / 2, size[1] / 2};
        FrameMapPoint(p, frame, middle, 0);
        Click(p[0], p[1]);
    }
    void Event(u32 type, const void* data, u32 size) {
        // The event lives on this stack frame and points to the caller's data, so receivers have
        // to read both during the delivery.
        const FrameAppEvent e = {type, 0, size, data};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
    }

    u32 panel = 0;
};

// For English in region 2 this yields exact, all and bare; for regions 1 and 4 partial, all and
// bare; for region 3 all and bare. The klingon section drops out for its bad token and chatfilter
// makes no entry, while bare counts although its header is empty and its text has no equals sign.
const char16_t AMD_FILE[] =
    u"[exact]\r\nexact=LangEnglish LocEurope\r\nheader=Exact\r\ntext=Only English in Europe\r\n"
    u"[partial]\r\npartial=LocKorea LocJPN\r\nheader=Partial\r\ntext=Korea or Japan\r\n"
    u"[all]\r\nheader=All\r\ntext=Everybody\r\n"
    u"[klingon]\r\nexact=LangKlingon\r\nheader=Klingon\r\n"
    u"[chatfilter]\r\nbadword=1\r\n"
    u"[bare]\r\nheader=\r\ntext\r\n";

TEST_F(ActMotdPanelTest, SectionsForTheViewerThenTheCalendarAndRotations) {
    At(AmdSeconds(2026, 1, 1, 12), 2);
    WriteMotd(AMD_FILE);
    Open();
    const std::vector<u32> e = Entries();
    // exact, all, bare; calendar row 4; rotations A and B.
    ASSERT_EQ(e.size(), 6u);
    EXPECT_TRUE(Same(Source(e[0], ACT_MOTD_ENTRY_HEADER), Literal(u"Exact")));
    EXPECT_TRUE(Same(Source(e[0], ACT_MOTD_ENTRY_BODY), Literal(u"Only English in Europe")));
    EXPECT_TRUE(Same(Source(e[1], ACT_MOTD_ENTRY_HEADER), Literal(u"All")));
    EXPECT_TRUE(Same(Source(e[2], ACT_MOTD_ENTRY_HEADER), Literal(u"")));
    EXPECT_TRUE(Same(Source(e[3], ACT_MOTD_ENTRY_HEADER), Id(99859)));
    u32 a[2], b[2];
    // Asks for the ids at the panel's own clock, so the test need not repeat which week the date
    // falls in.
    ActMotdRotationTexts(TimeGetMinutes(), a, b);
    EXPECT_TRUE(Same(Source(e[4], ACT_MOTD_ENTRY_BODY), Id(a[1])));
    EXPECT_TRUE(Same(Source(e[5], ACT_MOTD_ENTRY_HEADER), Id(b[0])));
    EXPECT_TRUE(AmdLogged(2, u"Unknown flag token 'LangKlingon' in MotD file"));
    // The first entry starts open, the others shut.
    EXPECT_TRUE(ActMotdEntryIsExpanded(e[0]));
    for (size_t i = 1; i < e.size(); ++i) EXPECT_FALSE(ActMotdEntryIsExpanded(e[i])) << i;
    // The panel fades in.
    Run(300);
    PropSetCurrent(m_set);
    EXPECT_EQ(FrameGetOpacity(panel), 1.0f);
}

TEST_F(ActMotdPanelTest, RegionsOneAndFourSeeThePartialSection) {
    for (i32 region : {1, 4, 3}) {
        // Drops the greeting of the round before, so each region starts from a fresh connection
        // state.
        GcResetForTest();
        At(AmdSeconds(2026, 8, 10, 12), region);
        WriteMotd(AMD_FILE);
        Open();
        const std::vector<u32> e = Entries();
        // Region 3 is the counter-case: it loses the partial section, leaving all, bare and the
        // two rotations.
        const bool partial = region != 3;
        ASSERT_EQ(e.size(), partial ? 5u : 4u) << region;
        if (partial) {
            EXPECT_TRUE(Same(Source(e[0], ACT_MOTD_ENTRY_HEADER), Literal(u"Partial")));
        }
        FrameDestroy(panel);
    }
}

TEST_F(ActMotdPanelTest, UnknownRegionWaitsForTheGreeting) {
    At(AmdSeconds(2026, 8, 10, 12), -1);
    // With no greeting and a status of -1 the panel can't tell who is looking, so it builds no
    // entries, not even the rotations, and stays fully transparent.
    g_amdStatus = -1;
    WriteMotd(AMD_FILE);
    Open();
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(FrameGetOpacity(panel), 0.0f);
    g_amdStatus = 0;
    // The region is stored before the notice goes out, so it is there whether the panel reads the
    // event's data or asks the session. The test delivers the notice itself, as the event hook
    // installed in SetUp does nothing.
    GcSetGreeting(2);
    const u32 region = 2;
    Event(GC_NOTICE_GREETING, &region, 4);
    EXPECT_EQ(Entries().size(), 5u);  // exact, all, bare and the two rotations
}

TEST_F(ActMotdPanelTest, BadFilesLeaveTheBuiltInEntries) {
    struct Case {
        const char* what;
        std::u16string text;
        bool mark;
        bool bigEndian;
        size_t entries;
    };
    const std::u16string huge = u"[huge]\r\nheader=" + std::u16string(100000, u'h') + u"\r\ntext=" +
                                std::u16string(100000, u't') + u"\r\n";
    // Two of each count are the rotations. Without the mark the whole file is ignored, leaving 2.
    // An unclosed section name still opens a section, so that file gives 2 + 2. Filter keys with
    // no value filter nothing, so their section shows and gives 1 + 2.
    const Case cases[] = {
        {"no mark", AMD_FILE, false, false, 2},
        {"big-endian", AMD_FILE, true, true, 5},
        {"unterminated section", u"[open\r\nheader=x\r\n[ok]\r\nheader=y\r\n", true, false, 4},
        {"keys without values", u"[k]\r\nexact\r\npartial=\r\nheader\r\n", true, false, 3},
        {"huge texts", huge, true, false, 3},
        {"empty", u"", true, false, 2},
    };
    for (const Case& c : cases) {
        GcResetForTest();
        At(AmdSeconds(2026, 8, 10, 12), 2);
        WriteMotd(c.text, c.mark, c.bigEndian);
        Open();
        EXPECT_EQ(Entries().size(), c.entries) << c.what;
        // Literals reach the entry cut to the longest shown text.
        for (u32 entry : Entries())
            EXPECT_LT(Source(entry, ACT_MOTD_ENTRY_BODY).size(), ACT_MOTD_TEXT_MAX + 64) << c.what;
        FrameDestroy(panel);
    }
}

TEST_F(ActMotdPanelTest, ToggleAndMeasure) {
    At(AmdSeconds(2026, 8, 10, 12), 2);
    // The file has no bytes at all, not even the mark, so the two rotations are the only entries.
    Write(UI_FILE_MOTD, {});
    Open();
    Run(300);
    PropSetCurrent(m_set);
    const std::vector<u32> e = Entries();
    ASSERT_EQ(e.size(), 2u);
    // The second entry, because the first starts open and this test needs one that is shut.
    const u32 entry = e[1];
    ASSERT_FALSE(ActMotdEntryIsExpanded(entry));
    auto measure = [&] {
        float result[2] = {0, 0};
        const float offered[2] = {1000, 1000};
        FrameCalcSize(result, entry, offered);
        return std::pair<float, float>{result[0], result[1]};
    };
    auto size = [](u32 child) {
        float out[2];
        // The real entry width makes the text wrap as it does on screen, and the height is large
        // enough not to limit the result.
        const float offered[2] = {ACT_MOTD_WIDTH, 100000};
        FrameCalcSize(out, child, offered);
        return std::pair<float, float>{out[0], out[1]};
    };
    const auto header = size(FrameGetChild(entry, ACT_MOTD_ENTRY_HEADER));
    const auto body = size(FrameGetChild(entry, ACT_MOTD_ENTRY_BODY));
    // Shut, the entry is its header with a margin of 10 above and below.
    EXPECT_EQ(measure(), (std::pair<float, float>{header.first, header.second + 20}));
    // The button sits at x 0, 13 below the header's top.
    float buttonPos[2], headerPos[2], headerSize[2];
    FrameGetGeometry(FrameGetChild(entry, ACT_MOTD_ENTRY_BUTTON), buttonPos, nullptr, nullptr, nullptr);
    FrameGetGeometry(FrameGetChild(entry, ACT_MOTD_ENTRY_HEADER), headerPos, headerSize, nullptr, nullptr);
    EXPECT_EQ(buttonPos[0], 0.0f);
    EXPECT_EQ(headerPos[0], 20.0f);
    EXPECT_EQ(buttonPos[1], headerPos[1] + headerSize[1] - 13);
    ClickOn(FrameGetChild(entry, ACT_MOTD_ENTRY_BUTTON));
    EXPECT_TRUE(ActMotdEntryIsExpanded(entry));
    EXPECT_EQ(CtlBtnIsChecked(FrameGetChild(entry, ACT_MOTD_ENTRY_BUTTON)), 1u);
    // Open, the body and one more gap of 10 are added, the same sum as in the layout test: 30 + 20
    // + 50 + 10 = 110. The width still follows the header.
    EXPECT_EQ(measure(), (std::pair<float, float>{header.first, header.second + 20 + body.second + 10}));
    u32 plays = 0;
    // Counts by sound file, so other sounds don't matter. It runs before the header link below
    // toggles the entry again, so the one play belongs to the click.
    for (const SndCall& c : SndRecordedCalls("SndPlay")) plays += c.file == CtlIdName(UI_SOUND_MOTD_TOGGLE);
    EXPECT_EQ(plays, 1u);
    // A followed link of the header shuts it again.
    FrameNotifyParent(FrameGetChild(entry, ACT_MOTD_ENTRY_HEADER), CTL_TEXTML_NOTIFY_LINK, 0, 0);
    EXPECT_FALSE(ActMotdEntryIsExpanded(entry));
    // A body link without an address is refused with a line.
    FrameNotifyParent(FrameGetChild(entry, ACT_MOTD_ENTRY_BODY), CTL_TEXTML_NOTIFY_LINK, 3, 0);
    EXPECT_TRUE(AmdLogged(2, u"MotD link refused"));
}

}  // namespace
