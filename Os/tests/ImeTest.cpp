/*
 * Checks the input-method code from its pure rules up to the window-message path. The first tests
 * call rule functions, block builders and the composition object directly, mostly with tables of
 * inputs and wanted results. The fixture tests then run a scripted platform, steered through the
 * shared g_ime: messages are injected into a window, pumped through GameWndProc into the input
 * queue, and read back as records whose blocks the reader must free. Script fields that startup
 * reads have to be set before Start(). The last test runs the same operations with no platform
 * installed and expects no records at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/Ime.h"
#include "Os/ImeTextStore.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/ImeTestDouble.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// ---- Pure rules -----------------------------------------------------------------------------------
TEST(ImeRulesTest, LanguageModeOfLayouts) {
    // The low 16 bits of the layout decide the mode: primary language in the low 10 bits,
    // sublanguage above them. For Chinese, 0x0404 >> 10 is 1 and gives traditional, 0x0804 >> 10
    // is 2 and gives simplified, while 0x1004 >> 10 is 4 and gives no mode.
    struct Case {
        u32 layout, mode;
    } cases[] = {
        {0x04090409, IME_MODE_NONE},
        {0xE0010411, IME_MODE_JAPANESE},
        {0x04120412, IME_MODE_KOREAN},
        {0xE0080404, IME_MODE_CHINESE_TRADITIONAL},
        {0xE00E0804, IME_MODE_CHINESE_SIMPLIFIED},
        {0x00000C04, IME_MODE_NONE},  // Hong Kong: sublanguage 3
        {0x00001004, IME_MODE_NONE},
        {0x00000000, IME_MODE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(ImeLanguageMode(c.layout), c.mode) << std::hex << c.layout;
}

// The value holds the open flag in bit 0 and a small input-method number from bit 16 up; a closed
// input method gives plain 0. For traditional Chinese the number follows from the layout
// (0xE01F0404 gives 10) with index 0 passed in. For simplified Chinese it follows from the index,
// so 16 gives 4 even with layout 0. Unlisted ones, such as index 12, leave just the open bit.
TEST(ImeRulesTest, StateValue) {
    struct Case {
        bool open;
        u32 mode, layout, index, value;
    } cases[] = {
        {false, IME_MODE_JAPANESE, 0xE0010411, 0, 0},
        {true, IME_MODE_JAPANESE, 0xE0010411, 0, 1},
        {true, IME_MODE_KOREAN, 0xE0010412, 0, 1},
        {true, IME_MODE_CHINESE_TRADITIONAL, 0xE0030404, 0, (3u << 16) | 1},
        {true, IME_MODE_CHINESE_TRADITIONAL, 0xE01F0404, 0, (10u << 16) | 1},
        {true, IME_MODE_CHINESE_TRADITIONAL, 0xE0200404, 0, (11u << 16) | 1},
        {true, IME_MODE_CHINESE_TRADITIONAL, 0xE00C0404, 0, 1},
        {true, IME_MODE_CHINESE_SIMPLIFIED, 0xE0050804, 5, (5u << 16) | 1},
        {true, IME_MODE_CHINESE_SIMPLIFIED, 0, 14, (6u << 16) | 1},
        {true, IME_MODE_CHINESE_SIMPLIFIED, 0, 16, (4u << 16) | 1},
        {true, IME_MODE_CHINESE_SIMPLIFIED, 0, 33, (7u << 16) | 1},
        {true, IME_MODE_CHINESE_SIMPLIFIED, 0, 34, (8u << 16) | 1},
        {true, IME_MODE_CHINESE_SIMPLIFIED, 0, 12, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImeStateValue(c.open, c.mode, c.layout, c.index), c.value) << c.index;
}

// An extra modifier is enough to let a key through. 0x20 is held back with Ctrl but not with
// Ctrl+Shift, and 0x76 with Ctrl or Shift but not both. 0x79 is the exception: it needs Ctrl and
// accepts Shift either way.
TEST(ImeRulesTest, NeverPassedKeysNeedExactModifiers) {
    struct Case {
        u32 vk;
        bool ctrl, shift, never;
    } cases[] = {
        {0x20, true, false, true},  {0x20, false, false, false}, {0x20, true, true, false},
        {0x08, true, false, true},  {0x38, true, false, true},   {0x59, true, false, true},
        {0x2E, true, false, true},  {0x5D, false, false, true},  {0x5D, true, false, false},
        {0x71, false, false, true}, {0x74, false, false, true},  {0x74, false, true, false},
        {0x75, false, true, true},  {0x75, false, false, false}, {0x76, true, false, true},
        {0x76, false, true, true},  {0x76, true, true, false},   {0x79, true, true, true},
        {0x79, true, false, true},  {0x79, false, true, false},  {0x7B, true, false, true},
        {0x41, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImeIsNeverPassedKey(c.vk, c.ctrl, c.shift), c.never)
            << std::hex << c.vk << c.ctrl << c.shift;
}

// The index is what ImeStateValue takes as its last argument: WINABC.IME yields 16, which that
// function turns into 4 << 16. The old flag needs several things at once: a Chinese layout, a
// known file name, no reading queries of its own and a matching version. The later rows change one
// of these at a time and lose the flag.
TEST(ImeRulesTest, IdentifyChineseInputMethods) {
    struct Case {
        u32 layout;
        const char* file;
        bool reading;
        u32 version, index;
        bool old;
    } cases[] = {
        {0xE0080804, "WINABC.IME", true, 0, 16, false},  // names are matched without case
        {0xE0090804, "unispim5.ime", true, 0, 34, false},
        {0xE0030404, "TINTLGNT.IME", false, 0x05000404, 3, true},
        {0xE0030404, "other.ime", false, 0x05000404, 3, false},    // not one of the six files
        {0xE0030404, "TINTLGNT.IME", true, 0x05000404, 3, false},  // answers reading queries itself
        {0xE0020804, "MSSCIPYA.IME", false, 0x04010804, 2, true},
        {0xE0020804, "MSSCIPYA.IME", false, 0x04050804, 2, false},
        {0xE0010411, "TINTLGNT.IME", false, 0x05000404, 0, false},  // not Chinese
    };
    for (const Case& c : cases) {
        const ImeIdentity id = ImeIdentify(c.layout, c.file, c.reading, c.version);
        EXPECT_EQ(id.index, c.index) << c.file;
        EXPECT_EQ(id.old, c.old) << c.file << " " << std::hex << c.version;
    }
}

// ---- Blocks ------------------------------------------------------------------------------------------
TEST(ImeBlocksTest, ClassicCandidatePage) {
    struct Case {
        u32 mode, selection, pageStart, pageSize;
        bool hide;
        u32 first, size;
        i32 selected;
    } cases[] = {
        {IME_MODE_JAPANESE, 23, 0, 9, false, 18, 9, 23},    // page of the selection
        {IME_MODE_JAPANESE, 9, 9, 9, false, 9, 9, 9},       // selection at the page start
        {IME_MODE_JAPANESE, 25, 0, 12, false, 20, 10, 25},  // at most 10
        {IME_MODE_CHINESE_TRADITIONAL, 25, 18, 9, true, 18, 9, -1},
        {IME_MODE_KOREAN, 4, 0, 9, true, 0, 9, -1},
    };
    for (const Case& c : cases) {
        // Japanese derives the page from the selection: 23 / 9 * 9 = 18. A page size of 12 is
        // first cut to 10, so selection 25 lands on the page at 25 / 10 * 10 = 20. The Chinese and
        // Korean rows keep the page start they are given, and hide turns the selection into -1.
        // The strings can be null here because just the old simplified Chinese rule measures them.
        const ImeCandidatePage p =
            ImeClassicCandidatePage(c.mode, false, c.hide, 40, c.selection, c.pageStart, c.pageSize, nullptr);
        EXPECT_EQ(p.first, c.first) << c.selection;
        EXPECT_EQ(p.size, c.size) << c.selection;
        EXPECT_EQ(p.selected, c.selected) << c.selection;
    }
}

TEST(ImeBlocksTest, OldSimplifiedChinesePagesByCharacters) {
    // 4 + 4 + 4 characters pass 9 after the third candidate: pages {0,1,2}, {3,4,5}, {6}.
    const char16_t* list[] = {u"aaaa", u"bbbb", u"cccc", u"dddd", u"eeee", u"ffff", u"g"};
    // The page start of 0 and page size of 9 passed here do not decide the result; by them all 7
    // candidates would fit on one page. Selection 4 lies in the second group by character count,
    // so the page is 3 to 5.
    const ImeCandidatePage p =
        ImeClassicCandidatePage(IME_MODE_CHINESE_SIMPLIFIED, true, false, 7, 4, 0, 9, list);
    EXPECT_EQ(p.first, 3u);
    EXPECT_EQ(p.size, 3u);
    // The last page ends with the list although its single character is far from the limit of 9.
    const ImeCandidatePage last =
        ImeClassicCandidatePage(IME_MODE_CHINESE_SIMPLIFIED, true, false, 7, 6, 0, 9, list);
    EXPECT_EQ(last.first, 6u);
    EXPECT_EQ(last.size, 1u);
}

TEST(ImeBlocksTest, CandidateStringsLoseBlanksAndControlsAndAreCut) {
    const std::u16string longOne(300, u'x');
    // The first literal is split after \x1F because a hex escape takes in all hex digits that
    // follow, so an adjoining c would become part of the escape instead of a letter of its own.
    const char16_t* list[] = {
        u" a\tb\x1F"
        u"c ",
        u"\u6F22 \u5B57", longOne.c_str(), u"skipped"};
    // The last count, 3, is the number of strings on offer, so the fourth entry of the list is
    // left out although the total of 4 is still reported in the head.
    void* block = ImeBuildCandidateBlock(1, 4, 1, 1, 0, 9, 3, list);
    const ImeCandidateView v = ImeReadCandidates(block);
    // The block has its full fixed size however little text it holds.
    EXPECT_GE(MemSize(block), IME_CANDIDATE_BLOCK_BYTES);
    EXPECT_EQ(v.head[0], 1u);
    EXPECT_EQ(v.head[1], 4u);
    EXPECT_EQ(v.head[3], 1u);
    EXPECT_EQ(v.head[5], 9u);
    ASSERT_EQ(v.head[6], 3u);
    EXPECT_EQ(v.strings[0], u"abc");
    EXPECT_EQ(v.strings[1], u"\u6F22\u5B57");
    EXPECT_EQ(v.strings[2], std::u16string(255, u'x'));
    // The text length is in bytes and counts each terminator: "abc" takes 4 units, the two Chinese
    // characters 3 and the cut string 256, so 2 * 263 = 526.
    EXPECT_EQ(v.head[7], 2 * (4 + 3 + 256));
    MemFree(block);
}

TEST(ImeBlocksTest, TenLongCandidatesFillTheTextExactly) {
    // Strings are cut to 255 characters, so a page of ten fills the 5,120 bytes and no more.
    const std::u16string big(300, u'y');
    // All twelve entries point into the one string, which must outlive the list.
    std::vector<const char16_t*> list(12, big.c_str());
    void* block = ImeBuildCandidateBlock(1, 12, 1, 0, 0, 10, 12, list.data());
    const ImeCandidateView v = ImeReadCandidates(block);
    ASSERT_EQ(v.head[6], IME_CANDIDATE_PAGE_MAX);
    // Each string takes 255 characters and a terminator, 256 units or 512 bytes, and ten of them
    // make 5,120. A longer cut or an eleventh string would run past the text area.
    EXPECT_EQ(v.head[7], IME_CANDIDATE_TEXT_BYTES);
    for (const auto& s : v.strings) EXPECT_EQ(s.size(), IME_MAX_STRING);
    MemFree(block);
}

TEST(ImeBlocksTest, ReadingBlockIsAListOfOneCharacterStrings) {
    // The head is four 32-bit values, with the text at offset 16. Two characters, each with its
    // own terminator, make 4 units, which is the 8 bytes at offset 12.
    void* block = ImeBuildReadingBlock(true, u"ab", 2, 1);
    const u8* b = static_cast<const u8*>(block);
    EXPECT_EQ(LeRead32(b), 1u);
    EXPECT_EQ(LeRead32(b + 4), 2u);
    EXPECT_EQ(LeRead32(b + 8), 1u);
    EXPECT_EQ(LeRead32(b + 12), 8u);
    const u16 words[] = {u'a', 0, u'b', 0};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(LeRead16(b + 16 + 2 * i), words[i]);
    MemFree(block);
    const std::u16string big(400, u'r');
    // The count is cut from 400 to the string limit, and each character kept costs 4 bytes with
    // its terminator. The -1 is stored as an unsigned value with all bits set.
    block = ImeBuildReadingBlock(false, big.c_str(), 400, -1);
    EXPECT_EQ(LeRead32(static_cast<u8*>(block) + 4), IME_MAX_STRING);
    EXPECT_EQ(LeRead32(static_cast<u8*>(block) + 8), 0xFFFFFFFFu);
    EXPECT_GE(MemSize(block), IME_READING_HEAD_BYTES + 4 * IME_MAX_STRING);
    MemFree(block);
}

// ---- The composition object -------------------------------------------------------------------------
TEST(ImeCompositionTest, ScriptedCompositionThenResult) {
    ImeComposition c;
    c.SetText(u"ab", 2);
    c.SetSelection(1, 1, 1);
    // The insertion point is 1, so "xyz" fills positions 1 to 4 of the whole text. The caret 2 and
    // the clause bounds are given relative to the composition and come out shifted by 1: the caret
    // at 3, the clauses at 1 to 3 and 3 to 4.
    c.SetComposition(u"xyz", 3, 2, false);
    const ImeClause clauses[] = {{0, 2, 1}, {2, 3, 3}};
    c.SetClauses(clauses, 2);
    void* block = c.Snapshot();
    ImeSnapshotView v = ImeReadSnapshot(block);
    // The block goes before the view is checked, so the view has to own copies of the text and
    // clauses.
    MemFree(block);
    EXPECT_EQ(v.text, u"axyzb");
    EXPECT_EQ(v.start, 1u);
    EXPECT_EQ(v.end, 4u);
    EXPECT_EQ(v.caret, 3u);
    EXPECT_EQ(v.composing, 1u);
    ASSERT_EQ(v.clauses.size(), 2u);
    EXPECT_EQ(v.clauses[0].start, 1u);
    EXPECT_EQ(v.clauses[0].end, 3u);
    EXPECT_EQ(v.clauses[1].attribute, 3u);

    // The result replaces the composed range 1 to 4, and the range then collapses behind the
    // inserted character, at 1 + 1 = 2.
    c.SetResult(u"\u6F22", 1);
    block = c.Snapshot();
    v = ImeReadSnapshot(block);
    MemFree(block);
    EXPECT_EQ(v.text, u"a\u6F22b");
    EXPECT_EQ(v.composing, 0u);
    EXPECT_EQ(v.start, 2u);
    EXPECT_EQ(v.end, 2u);
    c.End();
    EXPECT_EQ(c.ClauseCount(), 0u);
    EXPECT_EQ(c.Caret(), 0u);
}

TEST(ImeCompositionTest, ClausesOutsideTheCompositionAreClamped) {
    ImeComposition c;
    c.SetText(u"0123", 4);
    c.SetSelection(2, 2, 2);
    c.SetComposition(u"abc", 3, 9, false);  // a caret past the end stays at the end
    EXPECT_EQ(c.Caret(), 5u);
    const ImeClause clauses[] = {{1, 99, 9}, {50, 60, 2}, {2, 1, 0}};
    c.SetClauses(clauses, 3);
    // The composition fills 2 to 5. {1, 99} becomes 2 + 1 = 3 up to the limit 5, and attribute 9
    // is cut to 6. {50, 60} collapses at 5. The reversed {2, 1} starts at 4, and its end is raised
    // to that start, so no clause ends before it begins.
    const ImeClause want[] = {{3, 5, 6}, {5, 5, 2}, {4, 4, 0}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(c.Clause(i).start, want[i].start) << i;
        EXPECT_EQ(c.Clause(i).end, want[i].end) << i;
        EXPECT_EQ(c.Clause(i).attribute, want[i].attribute) << i;
    }
}

TEST(ImeCompositionTest, LongCompositionIsCut) {
    ImeComposition c;
    const std::u16string big(300, u'k');
    c.SetComposition(big.c_str(), 300, 0, true);
    EXPECT_EQ(c.TextLength(), IME_MAX_STRING);
    EXPECT_TRUE(c.Interim());
}

// ---- The classic path through the window-message queue ---------------------------------------------
std::vector<u32> g_seen;  // messages the window procedure saw

// Key-downs are stored as 0x10000 | key so that they cannot be mistaken for message numbers. The
// return value of OsInputPushMessage is passed on as the window's answer. PLAT_WM_DESTROY stays
// out of the queue, which TearDown has already reset when it destroys the window.
u32 GameWndProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    g_seen.push_back(message == PLAT_WM_KEYDOWN ? 0x10000 | first : message);
    if (message == PLAT_WM_DESTROY) return 0;
    return OsInputPushMessage(window, message, first, second);
}

// Runs the classic path against the scripted platform. The records vector owns the blocks it
// collects until TearDown, so a test that frees one itself must also remove its record.
class ImeClassicTest : public testing::Test {
protected:
    // The script is cleared before its platform is installed. The platform is installed by
    // address, which is why it is a member and not a local.
    void SetUp() override {
        PlatResetForTest();
        OsInputResetForTest();
        g_ime = {};
        g_seen.clear();
        platform = ImeScriptPlatform();
        ImePlatInstall(&platform);
        window = PlatCreateWindow(GameWndProc, nullptr, 0, 0, 640, 480);
    }
    void TearDown() override {
        for (OsInputRecord& r : records) MemFree(r.block);
        // Shutdown comes while the window and the scripted platform still exist, since it is
        // handed the one and may call the other.
        ImeShutdown(window);
        ImePlatInstall(nullptr);
        OsInputResetForTest();
        PlatDestroyWindow(window);
        PlatResetForTest();
    }
    // Kept apart from SetUp so that a test can first choose the layout, identity and other script
    // fields.
    void Start() {
        ImeStartup();
        ImeAttachWindow(window);
        ImeEnable(window);
    }
    // Pumps the thread's messages and keeps the input-method records (kinds 4-12).
    void Drain() {
        // All waiting messages are handled before the first event is read, so changes sent
        // together are seen in their final state. Records are appended over several calls; blocks
        // of other kinds are freed at once.
        OsInputPump pump = {};
        while (OsInputPumpMessage(&pump)) {
        }
        OsInputRecord r;
        while (OsInputNextEvent(&r)) {
            if (r.kind >= OS_INPUT_IME_CANDIDATES_OPEN && r.kind <= OS_INPUT_IME_COMPOSITION)
                records.push_back(r);
            else
                MemFree(r.block);
        }
    }
    // Injects the message without pumping, so a test needs Drain or a pump loop afterwards before
    // it looks at the effect.
    void Send(u32 message, u32 first, u32 second) { PlatInjectMessage(window, message, first, second); }

    ImePlatform platform;
    PlatWindow* window = nullptr;
    std::vector<OsInputRecord> records;
};

TEST_F(ImeClassicTest, JapaneseCompositionAndResult) {
    Start();
    ASSERT_TRUE(ImeClassicInCharge());
    EXPECT_EQ(ImeGetLanguageMode(), IME_MODE_JAPANESE);
    ImeSetText(u"[]", 2);
    ImeSetTextSelection(1, 1, 1);
    g_ime.composition = u"\u304B\u3093\u3058";
    g_ime.cursor = 3;
    // Attributes are given per character and bounds per clause: bounds 0, 2, 3 make clauses 0 to 2
    // and 2 to 3, each taking the attribute of its characters. With the text inserted at 1 they
    // are reported as 1 to 3 and 3 to 4, and the caret as 1 + 3 = 4.
    g_ime.attributes = {1, 1, 2};  // clause 1 converted, clause 2 target
    g_ime.clauseBounds = {0, 2, 3};
    // Each change is read out before the next, as a frame would.
    Send(PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
    Send(PLAT_WM_IME_COMPOSITION, 0, IME_PLAT_COMPOSITION);
    Drain();
    g_ime.result = u"\u6F22\u5B57";
    Send(PLAT_WM_IME_COMPOSITION, 0, IME_PLAT_RESULT);
    Drain();
    Send(PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
    Drain();
    // The start message and the first composition share one Drain and leave one record; the result
    // and the end leave one each.
    ASSERT_EQ(records.size(), 3u);
    for (const OsInputRecord& r : records) EXPECT_EQ(r.kind, OS_INPUT_IME_COMPOSITION);
    const ImeSnapshotView composing = ImeReadSnapshot(records[0].block);
    EXPECT_EQ(composing.text, u"[\u304B\u3093\u3058]");
    EXPECT_EQ(composing.composing, 1u);
    EXPECT_EQ(composing.caret, 4u);
    ASSERT_EQ(composing.clauses.size(), 2u);
    EXPECT_EQ(composing.clauses[0].start, 1u);
    EXPECT_EQ(composing.clauses[0].end, 3u);
    EXPECT_EQ(composing.clauses[0].attribute, 1u);
    EXPECT_EQ(composing.clauses[1].attribute, 2u);
    const ImeSnapshotView committed = ImeReadSnapshot(records[1].block);
    EXPECT_EQ(committed.composing, 0u);
    EXPECT_EQ(committed.text, u"[\u6F22\u5B57]");
    const ImeSnapshotView ended = ImeReadSnapshot(records[2].block);
    // The insertion point stands behind the two committed characters, at 1 + 2 = 3.
    EXPECT_EQ(ended.start, 3u);
    EXPECT_EQ(ended.clauseCount, 0u);
    // The system's own composition messages never reach the default procedure.
    EXPECT_EQ(OsInputPushMessage(window, PLAT_WM_IME_STARTCOMPOSITION, 0, 0), 1u);
}

TEST_F(ImeClassicTest, KoreanInterimCharacter) {
    // Set before Start, because the language mode is expected to follow from the layout found
    // there.
    g_ime.layout = 0xE0010412;
    Start();
    g_ime.composition = u"\uD55C";
    g_ime.cursor = 0;
    Send(PLAT_WM_IME_COMPOSITION, 0, IME_PLAT_COMPOSITION);
    Drain();
    ASSERT_EQ(records.size(), 1u);
    const ImeSnapshotView v = ImeReadSnapshot(records[0].block);
    EXPECT_EQ(v.interim, 1u);
    EXPECT_EQ(v.text, u"\uD55C");
    EXPECT_EQ(v.clauseCount, 0u);
}

TEST_F(ImeClassicTest, CandidateNotificationsCarryBlocks) {
    Start();
    for (int i = 0; i < 30; ++i)
        g_ime.candidates.push_back(u"c" + std::u16string(1, char16_t(u'A' + i % 26)));
    g_ime.selection = 12;
    g_ime.pageSize = 9;
    // The second parameter has one bit per candidate list, and bit 0 stands for the list handled
    // here.
    Send(PLAT_WM_IME_NOTIFY, 3, 1);
    Send(PLAT_WM_IME_NOTIFY, 5, 1);
    Send(PLAT_WM_IME_NOTIFY, 4, 1);
    Send(PLAT_WM_IME_NOTIFY, 3, 2);  // another list: not ours, nothing made
    Drain();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, OS_INPUT_IME_CANDIDATES_OPEN);
    EXPECT_EQ(records[1].kind, OS_INPUT_IME_CANDIDATES_CHANGE);
    EXPECT_EQ(records[2].kind, OS_INPUT_IME_CANDIDATES_CLOSE);
    EXPECT_EQ(records[2].block, nullptr);
    const ImeCandidateView v = ImeReadCandidates(records[0].block);
    EXPECT_EQ(v.head[0], 1u);  // Japanese lists are vertical
    EXPECT_EQ(v.head[1], 30u);
    EXPECT_EQ(v.head[3], 12u);
    EXPECT_EQ(v.head[4], 9u);  // 9 * (12 / 9)
    EXPECT_EQ(v.head[5], 9u);
    EXPECT_EQ(v.head[6], 9u);
    // Strings start at the page, not at the list: the page of selection 12 begins at 9, and 'A' +
    // 9 is 'J'.
    EXPECT_EQ(v.strings[0], u"cJ");
}

TEST_F(ImeClassicTest, RecordsWithoutTheirBlockProduceNothing) {
    Start();
    g_ime.haveCandidates = false;
    Send(PLAT_WM_IME_NOTIFY, 3, 1);  // no list: no block, not consumed
    Drain();
    EXPECT_TRUE(records.empty());
    // Private records posted without a block.
    for (u32 msg : {OS_INPUT_MSG_IME_READING, OS_INPUT_MSG_TS_RECORD, OS_INPUT_MSG_TS_COMPOSITION,
                    OS_INPUT_MSG_TS_CAND_CHANGE, OS_INPUT_MSG_TS_CAND_OPEN, OS_INPUT_MSG_TS_READING}) {
        // Goes straight into the input queue without passing the window procedure. The last field
        // is the block; with it null, reading must skip the record instead of handing out an event
        // with nothing behind it.
        const OsInputMessage m = {window, msg, 0, 0, nullptr};
        OsInputPushRecord(&m, sizeof(m));
    }
    Drain();
    EXPECT_TRUE(records.empty());
}

TEST_F(ImeClassicTest, CtrlSpaceAsProcessKeyIsSwallowed) {
    Start();
    // This is the real key behind the process key. Together with Ctrl it is one of the keys
    // ImeIsNeverPassedKey reports, so the first message must be stopped before GameWndProc records
    // it.
    g_ime.virtualKey = 0x20;
    PlatInjectKey(window, 0x1D, false, true);  // Ctrl held
    Send(PLAT_WM_KEYDOWN, PLAT_VK_PROCESSKEY, PlatKeyParam(0x39, false, false));
    PlatInjectKey(window, 0x1D, false, false);
    Send(PLAT_WM_KEYDOWN, PLAT_VK_PROCESSKEY, PlatKeyParam(0x39, false, false));  // plain Space goes on
    Drain();
    u32 processKeys = 0;
    for (u32 m : g_seen) processKeys += m == (0x10000u | PLAT_VK_PROCESSKEY);
    // Two process keys were sent and one may arrive: the one sent after Ctrl was released.
    EXPECT_EQ(processKeys, 1u);
}

TEST_F(ImeClassicTest, SimplifiedChineseCharacterAlsoBecomesInputMethodCharacter) {
    g_ime.layout = 0xE00E0804;
    g_ime.identity = {"x.ime", true, 0};
    g_ime.conversion = 1;
    Start();
    // The queue is pumped and read by hand because Drain drops plain characters, and their order
    // relative to the input-method ones is what counts. The first character must be handled before
    // the conversion mode changes below.
    OsInputPump pump = {};
    Send(PLAT_WM_CHAR, u'a', 0);
    while (OsInputPumpMessage(&pump)) {
    }
    g_ime.conversion = 0x500;  // not converting: only the plain character
    Send(PLAT_WM_CHAR, u'b', 0);
    while (OsInputPumpMessage(&pump)) {
    }
    std::vector<std::pair<u32, u32>> seen;
    OsInputRecord r;
    while (OsInputNextEvent(&r)) {
        seen.push_back({r.kind, r.value});
        MemFree(r.block);
    }
    const std::vector<std::pair<u32, u32>> want = {
        {OS_INPUT_IME_CHAR, u'a'}, {OS_INPUT_CHAR, u'a'}, {OS_INPUT_CHAR, u'b'}};
    EXPECT_EQ(seen, want);
}

TEST_F(ImeClassicTest, OperationsReachTheInputMethod) {
    Start();
    ImeCancelComposition();
    ImeCompleteComposition();
    ImeSelectCandidate(0, 4);
    ImeSelectCandidatePage(0, 9);
    ImeCloseCandidates(0);
    ImePageDown();
    ImePageUp();
    // Each entry is action, index, value. Selecting a page takes two notifications, first the
    // candidate (18) and then the page start (22), so five calls make six entries.
    const std::vector<std::vector<u32>> want = {{21, 4, 0}, {21, 1, 0}, {18, 0, 4},
                                                {18, 0, 9}, {22, 0, 9}, {17, 0, 0}};
    ASSERT_EQ(g_ime.notifies.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g_ime.notifies[i].action, want[i][0]) << i;
        EXPECT_EQ(g_ime.notifies[i].index, want[i][1]) << i;
        EXPECT_EQ(g_ime.notifies[i].value, want[i][2]) << i;
    }
    // Paging goes through key presses instead of notifications: 0x22 is Page Down and 0x21 is Page
    // Up.
    EXPECT_EQ(g_ime.keys, (std::vector<u32>{0x22, 0x21}));
}

TEST_F(ImeClassicTest, StateRecordsAndLayoutHandOver) {
    g_ime.textServices = true;
    g_ime.layout = 0xE0010411;  // a classic input method: the classic path is in charge
    Start();
    ASSERT_TRUE(ImeClassicInCharge());
    g_ime.open = true;
    g_ime.conversion = 0;  // Korean without native mode counts as closed
    // The second parameter carries the new layout. The record reports Korean mode with value 0
    // although the script says open, because the conversion mode is 0.
    Send(PLAT_WM_IME_NOTIFY_OLD, 0, 0xE0010412);
    Send(PLAT_WM_IME_NOTIFY, 6, 0);
    Drain();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, OS_INPUT_IME_STATE);
    EXPECT_EQ(records[0].value, 0u);
    EXPECT_EQ(records[0].extra, IME_MODE_KOREAN);
    records.clear();
    // A text-services layout takes over: no record, the classic context goes back.
    Send(PLAT_WM_IME_NOTIFY_OLD, 0, 0x04110411);
    Drain();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(ImeTextServicesInCharge());
    EXPECT_FALSE(ImeClassicInCharge());
    EXPECT_EQ(g_ime.associations.back(), 2);
    EXPECT_EQ(g_ime.tsFocus.back(), true);
    // And back to the classic path, with a state record for the new layout.
    g_ime.conversion = 1;
    // The script is still open and now has a conversion mode, so the layout's number 3 and the
    // open bit make (3 << 16) | 1, as in the StateValue table.
    Send(PLAT_WM_IME_NOTIFY_OLD, 0, 0xE0030404);
    Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value, (3u << 16) | 1);
    EXPECT_EQ(records[0].extra, IME_MODE_CHINESE_TRADITIONAL);
    EXPECT_TRUE(ImeClassicInCharge());
}

TEST_F(ImeClassicTest, UnreadRecordsAreFreedWhenDropped) {
    Start();
    g_ime.candidates = {u"a", u"b"};
    Send(PLAT_WM_IME_NOTIFY, 3, 1);
    g_ime.composition = u"k";
    Send(PLAT_WM_IME_COMPOSITION, 0, IME_PLAT_COMPOSITION);
    // Messages are pumped but no event is read, so the blocks stay with the queue. They never
    // reach the fixture's vector, so TearDown cannot free them.
    OsInputPump pump = {};
    while (OsInputPumpMessage(&pump)) {
    }
    // Records unread for two frames go, with their blocks (the leak checker watches).
    for (int frame = 0; frame < 3; ++frame) OsInputFrameDone(window);
    EXPECT_EQ(OsInputGetQueueBytesForTest(), 0u);
}

TEST_F(ImeClassicTest, WhichNotificationsAreConsumed) {
    Start();
    g_ime.candidates = {u"a"};
    // A result of 1 means the message is consumed and is not left to default handling.
    // Notifications 1 and 8 and the context message are consumed when the popup flag is set, while
    // 0, 7, 11 and 15 are consumed without it. Candidate notifications need bit 0 in the second
    // parameter.
    struct Case {
        u32 message, first, second;
        bool popup;
        u32 consumed;
    } cases[] = {
        {PLAT_WM_IME_NOTIFY, 1, 0, false, 0},     {PLAT_WM_IME_NOTIFY, 1, 0, true, 1},
        {PLAT_WM_IME_NOTIFY, 6, 0, false, 0},     {PLAT_WM_IME_NOTIFY, 8, 0, true, 1},
        {PLAT_WM_IME_NOTIFY, 7, 0, false, 1},     {PLAT_WM_IME_NOTIFY, 11, 0, false, 1},
        {PLAT_WM_IME_NOTIFY, 15, 0, false, 1},    {PLAT_WM_IME_NOTIFY, 0, 0, false, 1},
        {PLAT_WM_IME_NOTIFY, 3, 1, false, 1},     {PLAT_WM_IME_NOTIFY, 3, 0, false, 0},
        {PLAT_WM_IME_NOTIFY, 4, 1, false, 1},     {PLAT_WM_IME_NOTIFY, 5, 2, false, 0},
        {PLAT_WM_IME_SETCONTEXT, 1, 0, false, 0}, {PLAT_WM_IME_SETCONTEXT, 1, 0, true, 1},
        {PLAT_WM_CHAR, u'a', 0, false, 0},
    };
    for (const Case& c : cases) {
        g_ime.popup = c.popup;
        // Called directly instead of through Send, because the return value is what is being
        // checked.
        EXPECT_EQ(OsInputPushMessage(window, c.message, c.first, c.second), c.consumed)
            << std::hex << c.message << " " << c.first << " " << c.second << " " << c.popup;
    }
    Drain();  // the queued records and their blocks go
}

TEST_F(ImeClassicTest, ReadingStringsOfOldAndNewInputMethods) {
    struct Case {
        ImePlatIdentity identity;
        u32 second, consumed, count;
    } cases[] = {
        {{"TINTLGNT.IME", false, 0x05000404}, 16, 1, 2},  // old: its private reading string
        {{"TINTLGNT.IME", false, 0x05000404}, 1, 0, 2},
        {{"TINTLGNT.IME", false, 0x04020404}, 2, 1, 2},
        {{"other.ime", false, 0x05000404}, 16, 0, 0},  // unknown file: an empty reading block
        {{"new.ime", true, 0}, 16, 0, 2},              // answers reading queries itself
    };
    for (const Case& c : cases) {
        // Each row restarts the input method so that startup sees the new identity. In the first
        // row this runs before any Start, so shutdown has to cope with nothing having been
        // started.
        ImeShutdown(window);
        g_ime.layout = 0xE0030404;
        g_ime.identity = c.identity;
        g_ime.reading = u"\u3105\u3106";
        Start();
        EXPECT_EQ(OsInputPushMessage(window, PLAT_WM_IME_NOTIFY, 14, c.second), c.consumed)
            << c.identity.fileName;
        Drain();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, OS_INPUT_IME_READING);
        EXPECT_EQ(LeRead32(static_cast<u8*>(records[0].block) + 4), c.count) << c.identity.fileName;
        // Freed and cleared together, or TearDown would free the same block again.
        MemFree(records[0].block);
        records.clear();
    }
}

// ---- Headless -----------------------------------------------------------------------------------------
TEST(ImeHeadlessTest, EveryOperationIsANoOp) {
    // There is no fixture here, so the shared platform, queue and message list are reset by hand.
    PlatResetForTest();
    OsInputResetForTest();
    ImePlatInstall(nullptr);
    g_seen.clear();
    PlatWindow* window = PlatCreateWindow(GameWndProc, nullptr, 0, 0, 640, 480);
    ImeStartup();
    ImeAttachWindow(window);
    ImeEnable(window);
    ImeSetText(u"abc", 3);
    ImeSetTextSelection(1, 1, 2);
    ImeSetTextRect(0, 0, 10, 10);
    ImeCancelComposition();
    ImeCompleteComposition();
    ImeSelectCandidate(0, 1);
    ImeSelectCandidatePage(0, 1);
    ImeCloseCandidates(0);
    ImePageDown();
    ImePageUp();
    ImeSetOwnUi(1);
    EXPECT_EQ(ImeGetLanguageMode(), IME_MODE_NONE);
    EXPECT_FALSE(ImeClassicInCharge());
    EXPECT_FALSE(ImeTextServicesInCharge());
    EXPECT_EQ(ImeGetComposition(), nullptr);
    EXPECT_EQ(ImeTsGetStore(), nullptr);
    // The parameters 3 and 1 are those that make a candidate record on the classic path, so the
    // silence here comes from the absent platform and not from ignored values.
    for (u32 msg : {PLAT_WM_IME_STARTCOMPOSITION, PLAT_WM_IME_COMPOSITION, PLAT_WM_IME_ENDCOMPOSITION,
                    PLAT_WM_IME_NOTIFY, PLAT_WM_IME_SETCONTEXT, PLAT_WM_IME_NOTIFY_OLD})
        PlatInjectMessage(window, msg, 3, 1);
    OsInputPump pump = {};
    while (OsInputPumpMessage(&pump)) {
    }
    OsInputRecord r;
    u32 made = 0;
    // Events of all kinds are counted, without the filter Drain applies.
    while (OsInputNextEvent(&r)) {
        ++made;
        MemFree(r.block);
    }
    EXPECT_EQ(made, 0u);
    ImeShutdown(window);
    PlatDestroyWindow(window);
    PlatResetForTest();
}

}  // namespace
