// Installation from discs, with test folders as discs: "<root>\CDROM.ini" describes the disc in
// "<root>\Data", whose archive is merged into the program's archive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnDisc.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/DnSplash.h"
#include "Os/ExeFile.h"
#include "Os/InInstall.h"
#include "Os/OsWindow.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "Os/Settings.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstTxtEmb.h"

namespace fs = std::filesystem;

namespace {

// A profile file: UTF-16 with its byte-order mark (or without, to show a broken one).
void WriteIni(const std::string& path, const std::string& text, bool mark = true) {
    // Truncation matters because the tests rewrite CDROM.ini when a disc is swapped, and nothing
    // of a longer earlier text may stay behind.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (mark) f.write("\xFF\xFE", 2);
    // Each character becomes a two-byte little-endian unit with a zero high byte, so the text
    // passed in has to be plain ASCII.
    for (char c : text) {
        f.put(c);
        f.put(0);
    }
}

// Derives the bytes from the id alone, so a reader can check a stream without keeping what was
// written. Id 10 gives 310 letters starting with 'k', id 20 gives 320 starting with 'u'. Length
// repeats every 50 ids and the letters every 26, so two ids share their content only when they are
// a multiple of 650 apart.
std::string Content(u32 id) {
    std::string s;
    for (u32 i = 0; i < 300 + id % 50; ++i) s.push_back(char('a' + (i * 7 + id) % 26));
    return s;
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves this helper but not the
// test that called it.
void MakeArchive(const std::string& path, const std::vector<u32>& ids) {
    u32 error = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(OsTestProgPath(path).c_str(), EXE_FILE_WRITE, &error, nullptr);
    ASSERT_NE(a, nullptr) << error;
    for (u32 id : ids) {
        const std::string data = Content(id);
        u32 marker = 0;
        ExeFileStreamWrite(a, id, 0, data.data(), u32(data.size()), 0, &marker);
        ExeFileStreamClose(a, id, 0, &marker);
    }
    ExeFileCloseArchive(a);
}

// A stream that can't be opened yields "<missing>", which can't match Content(), as that is at
// least 300 lowercase letters. The bytes are copied into the result before the read buffer is
// freed.
std::string ReadStream(ExeArchiveFile* a, u32 id) {
    u32 marker = 0;
    if (!ExeFileStreamOpen(a, id, 0, EXE_STREAM_READ, &marker)) return "<missing>";
    u32 size = 0;
    const char* p = static_cast<const char*>(ExeFileStreamRead(a, id, 0, &size));
    std::string out(p, size);
    ExeFileStreamFree(p);
    ExeFileStreamClose(a, id, 0, &marker);
    return out;
}

std::u16string RegString(u32 hive, const char16_t* name) {
    char16_t buf[256] = {};
    u32 type = 0, number = 0;
    if (OsPlatRegGetValue(hive, IN_TEST_PRODUCT_KEY, name, &type, buf, 256, &number) != 0) return u"<none>";
    return buf;
}

std::string PageText(DnDialog* dialog) {
    std::string all;
    // Texts are joined in control order, each followed by "|", so comparing the whole string also
    // checks the number and order of texts and buttons.
    for (DnControl* c : dialog->controls)
        if (dynamic_cast<DnText*>(c) || dynamic_cast<DnButton*>(c)) all += std::string(c->Text()) + "|";
    return all;
}

// Sends the press and the release as a pair, from inside the page hook, so the prompt is answered
// while DnDiscInstall is still running.
void PressEnter(DnDialog* dialog) {
    OsInputRecord key{};
    key.kind = OS_INPUT_KEY_DOWN;
    key.value = OS_KEY_ENTER;
    dialog->HandleEvent(&key);
    key.kind = OS_INPUT_KEY_UP;
    dialog->HandleEvent(&key);
}

// What a prompt does in a test: the action is taken per prompt, in order; past the list a prompt is
// left unanswered.
enum Action { ENTER, SWAP_AND_ENTER, CLOSE, NOTHING };
struct Script {
    std::vector<Action> actions;
    std::vector<u32> prompts;        // disc numbers asked for
    std::vector<std::string> texts;  // page texts of the prompts
    // Filled together with shownAt by the progress hook: entry i of both belongs to the same
    // redraw, which lets a test check the value and the time between redraws.
    std::vector<u32> percents;
    std::vector<u32> shownAt;
    // A plain function pointer, so a lambda stored here can't capture. Tests that count their
    // swaps use a static variable for it.
    void (*swap)() = nullptr;
};
Script g_discScript;
u32 g_clock = 0;

void OnPage(DnDialog* dialog, u32 page, u32 disc) {
    if (page != DN_DISC_PAGE_PROMPT) return;
    // The index is taken before the prompt is recorded, so the first prompt gets actions[0].
    const size_t i = g_discScript.prompts.size();
    g_discScript.prompts.push_back(disc);
    // The text is read before any action, since Enter or closing may change or end the page.
    g_discScript.texts.push_back(PageText(dialog));
    const Action a = i < g_discScript.actions.size() ? g_discScript.actions[i] : NOTHING;
    // The disc is changed before Enter is pressed, so the installer finds the new files when it
    // looks again.
    if (a == SWAP_AND_ENTER && g_discScript.swap) g_discScript.swap();
    if (a == ENTER || a == SWAP_AND_ENTER) PressEnter(dialog);
    if (a == CLOSE) OsWindowClose(dialog);
}

std::string g_root;

class DnDiscTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QZ_VIDEO", "headless", 1);
        InTestInit();
    }
    void SetUp() override {
        g_root = m_dir.path + "/disc";
        fs::create_directories(g_root + "/Data");
        g_discScript = Script{};
        // Test time moves only when it is read: 100 ms per reading, so the first one gives 1100.
        // Five readings make up the 500 ms between redraws, and with the sleep replaced by nothing
        // no test waits in real time.
        g_clock = 1000;
        DnDiscResetForTest();
        // The hooks are installed after the reset, so the reset can't undo them.
        DnDiscSetPageHookForTest(OnPage);
        DnDiscSetClockForTest([] { return g_clock += 100; });
        DnDiscSetSleepForTest([](u32) {});
        DnDiscSetProgressHookForTest([](u32 percent) {
            g_discScript.percents.push_back(percent);
            g_discScript.shownAt.push_back(g_clock);
        });

        DnResetForTest();
        DnInit(true);
        const std::u16string archive = OsTestProgPath(m_dir.path + "/game/Qz.dat");
        fs::create_directories(m_dir.path + "/game");
        // The path has to be set before the archive is opened, or the open would not use this
        // test's folder. A failed assertion in SetUp makes gtest skip the test body.
        DnSetArchivePathForTest(archive.c_str());
        ASSERT_TRUE(DnArchiveOpen(true));
        ASSERT_NE(DnArchiveGet(), nullptr);
    }
    void TearDown() override {
        DnResetForTest();
        DnSetArchivePathForTest(nullptr);
        DnDiscResetForTest();
    }
    // The installation as recorded: its path, and the disc folder when given.
    void Record(bool withDisc = true) {
        ASSERT_EQ(0, OsPlatRegCreateKey(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY));
        ASSERT_EQ(0, OsPlatRegSetString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Path",
                                        OsTestProgPath(m_dir.path + "/game/Qz.exe").c_str()));
        if (withDisc) {
            ASSERT_EQ(0, OsPlatRegSetString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"CD",
                                            OsTestProgPath(g_root + "/Data").c_str()));
        }
    }
    // Gives a word instead of a bool so that several results can be joined and compared at once,
    // as in "yesyesyesno". A missing stream counts as "no".
    static std::string Has(u32 id) { return ReadStream(DnArchiveGet(), id) == Content(id) ? "yes" : "no"; }

    InTestHome m_dir{"dndisc"};
};

TEST(DnDiscNames, DiscArchivesCarryTheirNumberFromTheSecondOn) {
    struct Case {
        u32 disc;
        const char16_t* expected;
    } cases[] = {{1, u"\\cd\\Data\\Qz.dat"}, {2, u"\\cd\\Data\\Qz2.dat"}, {10, u"\\cd\\Data\\Qz10.dat"}};
    for (const Case& c : cases) {
        char16_t path[PATH_MAX_CHARS];
        DnDiscArchivePath(path, PATH_MAX_CHARS, u"\\cd\\Data", c.disc);
        EXPECT_EQ(std::u16string(path), c.expected) << c.disc;
    }
}

TEST(DnDiscPercent, NeverPastOneHundredAndNeverDividingByZero) {
    struct Case {
        const char* what;
        // The expected values follow (previous + disc * done / total) * 100 / all, with done /
        // total held at 1 and the result at 100. Half of the second disc is (500 + 250) * 100 /
        // 1000 = 75. A total of 0 counts as a finished disc. When all is 0 or previous has reached
        // it, the result is done / total alone: 30 of 120 gives 25.
        u64 done, total, disc, previous, all;
        u32 expected;
    } cases[] = {
        {"half of the first of two equal discs", 50, 100, 500, 0, 1000, 25},
        {"half of the second", 50, 100, 500, 500, 1000, 75},
        {"end of the last disc", 100, 100, 500, 500, 1000, 100},
        {"disc larger than the set says", 100, 100, 900, 500, 1000, 100},
        {"more copied than announced", 300, 100, 500, 0, 1000, 50},
        {"nothing to copy", 0, 0, 500, 0, 1000, 50},
        {"all bytes 0: this disc alone", 30, 120, 1, 0, 0, 25},
        {"previous discs reach the total: this disc alone", 60, 120, 1, 1000, 1000, 50},
        {"previous discs past the total", 120, 120, 7, 5000, 1000, 100},
        {"this disc's bytes 0", 50, 100, 0, 300, 1000, 30},
        {"huge sizes", ~0ull / 2, ~0ull, ~0ull / 4, 0, ~0ull / 2, 25},
    };
    // The huge sizes would overflow if multiplied as 64-bit integers. Their exact result also lies
    // a hair below 25, so cutting off an exact quotient would give 24 instead of the expected 25.
    for (const Case& c : cases)
        EXPECT_EQ(DnDiscPercent(c.done, c.total, c.disc, c.previous, c.all), c.expected) << c.what;
}

TEST_F(DnDiscTest, NothingRecordedInstallsNothing) {
    // The program's path is recorded but no disc folder, which counts as success with nothing to
    // do: true is returned and no window appears.
    Record(false);
    const u32 windows = OsWindowGetCount();
    EXPECT_TRUE(DnDiscInstall());
    EXPECT_EQ(OsWindowGetCount(), windows);
    EXPECT_TRUE(g_discScript.prompts.empty());
}

TEST_F(DnDiscTest, SingleDiscWithoutDiscKeysInstallsFromTheShortNamesArchive) {
    struct Case {
        const char* what;
        std::string ini;
        bool mark;
        // Name of the registry value that marks the chapter as installed; its data is "1". Without
        // a readable Chapter key the number is 0.
        const char16_t* chapterValue;
    } cases[] = {
        {"bytes and chapter only", "[CDROM]\r\nBytes=4000,4000\r\nChapter=3\r\n", true, u"Chapter 3"},
        {"empty section", "[CDROM]\r\n", true, u"Chapter 0"},
        {"no byte-order mark: every key its default", "[CDROM]\r\nDisc=2,2\r\nChapter=5\r\n", false,
         u"Chapter 0"},
        {"bytes 0", "[CDROM]\r\nBytes=0,0\r\n", true, u"Chapter 0"},
    };
    // The program's archive stays open over all rounds, so each round uses fresh ids. Otherwise a
    // stream from an earlier round could pass for a new one.
    u32 id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three of the cases expect "Chapter 0", so a value left from the round before would hide
        // a missing write.
        fs::remove_all(m_dir.path + "/registry");
        Record();
        WriteIni(g_root + "/CDROM.ini", c.ini, c.mark);
        fs::remove(g_root + "/Data/Qz.dat");
        MakeArchive(g_root + "/Data/Qz.dat", {id, id + 1, id + 2});
        // A decoy: its stream must stay out, which shows that a single disc is read from the
        // archive without a number. For the file without a mark it also shows that Disc=2,2 was
        // not taken in.
        MakeArchive(g_root + "/Data/Qz2.dat", {id + 3});
        g_discScript = Script{};
        EXPECT_TRUE(DnDiscInstall());
        EXPECT_TRUE(g_discScript.prompts.empty());
        EXPECT_EQ(Has(id) + Has(id + 1) + Has(id + 2) + Has(id + 3), "yesyesyesno");
        EXPECT_EQ(RegString(OS_REG_CURRENT_USER, c.chapterValue), u"1");
        for (u32 p : g_discScript.percents) EXPECT_LE(p, 100u);
        id += 10;
    }
}

// Turns the test folder into the right second disc. Disc 1's archive is removed, so ids 20 to 25
// can come only from Qz2.dat.
void SwapToDisc2() {
    WriteIni(g_root + "/CDROM.ini", "[CDROM]\r\nBytes=2000\r\nDisc=2\r\nChapter=2\r\n");
    fs::remove(g_root + "/Data/Qz.dat");
    MakeArchive(g_root + "/Data/Qz2.dat", {20, 21, 22, 23, 24, 25});
}

TEST_F(DnDiscTest, SecondDiscIsAskedForUntilItIsTheRightOne) {
    Record();
    // Disc 1 holds 1000 of the set's 3000 bytes, so its share of the bar ends at 33 percent and
    // disc 2's 2000 bytes fill the rest.
    WriteIni(g_root + "/CDROM.ini", "[CDROM]\r\nBytes=1000,3000\r\nDisc=1,2\r\nChapter=2\r\n");
    MakeArchive(g_root + "/Data/Qz.dat", {10, 11, 12, 13, 14, 15});
    // First still disc 1, then disc 2 of another set, then the right one.
    g_discScript.actions = {ENTER, SWAP_AND_ENTER, SWAP_AND_ENTER};
    static int s_swaps;
    s_swaps = 0;
    g_discScript.swap = [] {
        // The first swap has the right disc number but chapter 9 instead of 2, so it is refused
        // and the prompt comes a third time.
        if (++s_swaps == 1) {
            WriteIni(g_root + "/CDROM.ini", "[CDROM]\r\nBytes=2000\r\nDisc=2\r\nChapter=9\r\n");
            return;
        }
        SwapToDisc2();
    };
    EXPECT_TRUE(DnDiscInstall());
    EXPECT_EQ(g_discScript.prompts, (std::vector<u32>{2, 2, 2}));
    char text[128];
    // Builds the expected page from the program's own texts: the prompt with the disc number
    // filled in, then the button's label.
    StrPrintfA(text, sizeof text, ConstTxtEmbGet(25), 2u);
    ASSERT_FALSE(g_discScript.texts.empty());
    EXPECT_EQ(g_discScript.texts[0], std::string(text) + "|" + ConstTxtEmbGet(13) + "|");
    for (u32 id : {10, 11, 15, 20, 21, 25}) EXPECT_EQ(Has(id), "yes") << id;
    EXPECT_EQ(RegString(OS_REG_CURRENT_USER, u"Chapter 2"), u"1");
    EXPECT_EQ(RegString(OS_REG_CURRENT_USER, u"Chapter 9"), u"<none>");

    // The bar: a third of the set for disc 1, the rest for disc 2, never past 100 %, at most every 500 ms.
    ASSERT_GE(g_discScript.percents.size(), 2u);
    for (size_t i = 0; i < g_discScript.percents.size(); ++i) {
        EXPECT_LE(g_discScript.percents[i], 100u);
        if (i) {
            // The percentage carries over from disc to disc; a bar that started again at 0 for
            // disc 2 would fail here.
            EXPECT_GE(g_discScript.percents[i], g_discScript.percents[i - 1]);
            EXPECT_GE(g_discScript.shownAt[i] - g_discScript.shownAt[i - 1], DN_DISC_REDRAW_MS);
        }
    }
    EXPECT_LE(g_discScript.percents.front(), 33u);
    // A last value above 33 proves that the bar was also redrawn while disc 2 was being copied.
    EXPECT_GT(g_discScript.percents.back(), 33u);
}

TEST_F(DnDiscTest, ClosingOrLeavingAPromptCancelsTheInstallation) {
    struct Case {
        const char* what;
        Action action;
    } cases[] = {{"closed", CLOSE}, {"nobody answers", NOTHING}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir.path + "/registry");
        Record();
        WriteIni(g_root + "/CDROM.ini", "[CDROM]\r\nBytes=10,20\r\nDisc=1,2\r\nChapter=4\r\n");
        MakeArchive(g_root + "/Data/Qz.dat", {30, 31});
        g_discScript = Script{};
        g_discScript.actions = {c.action};
        EXPECT_FALSE(DnDiscInstall());
        // One prompt exactly: a cancelled prompt must end the installation, not ask again.
        EXPECT_EQ(g_discScript.prompts, std::vector<u32>{2});
        EXPECT_EQ(Has(30), "yes");  // disc 1 went in before the prompt
        // The chapter is marked only once the whole set is in, so a cancelled installation doesn't
        // look finished although disc 1 was copied.
        EXPECT_EQ(RegString(OS_REG_CURRENT_USER, u"Chapter 4"), u"<none>");
        EXPECT_EQ(OsWindowGetLast(), nullptr);
    }
}

TEST_F(DnDiscTest, UnreadableDescriptionOrInvalidArchivePromptsAgain) {
    Record();
    // No description at all, then a disc whose archive is not an archive, then a good disc.
    std::ofstream(g_root + "/Data/Qz.dat", std::ios::binary) << "this is not an archive at all, only text";
    // Two prompts are expected. The first swap adds a description but leaves the text file as the
    // archive, so the second prompt comes from the bad archive; the second swap replaces it.
    g_discScript.actions = {SWAP_AND_ENTER, SWAP_AND_ENTER};
    static int s_swaps;
    s_swaps = 0;
    g_discScript.swap = [] {
        WriteIni(g_root + "/CDROM.ini", "[CDROM]\r\nChapter=1\r\n");
        if (++s_swaps == 2) {
            fs::remove(g_root + "/Data/Qz.dat");
            MakeArchive(g_root + "/Data/Qz.dat", {40, 41});
        }
    };
    EXPECT_TRUE(DnDiscInstall());
    // Both prompts ask for disc 1, the number that applies when the description is absent or has
    // no Disc key.
    EXPECT_EQ(g_discScript.prompts, (std::vector<u32>{1, 1}));
    EXPECT_EQ(Has(40) + Has(41), "yesyes");
    EXPECT_EQ(RegString(OS_REG_CURRENT_USER, u"Chapter 1"), u"1");
}

}  // namespace

namespace {

// Collects the texts passed to the replaced message box, so the test can check them without a box
// on screen.
std::vector<std::u16string> g_boxes;

TEST_F(DnDiscTest, RegisteringWiresTheFolderOperationsIntoTheSplashAndTheFolderDialog) {
    const std::string chosen = m_dir.path + "/chosen";
    SettingSet("install.folder", chosen.c_str());
    DnDiscRegister();
    InFolderSetMessageBox(
        [](PlatWindow*, const char16_t*, const char16_t* text) { g_boxes.push_back(text); });
    char16_t folder[PATH_MAX_CHARS];
    DnSplashGetInstallFolder(folder, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(folder), OsTestProgPath(chosen));

    // The folder dialog's "OK" runs the folder check.
    InFolderDialog dialog;
    // An empty folder name is the input that the check must refuse: OK then leaves the dialog
    // unaccepted and reports one message.
    InFolderInit(&dialog, u"");
    InFolderOnOk(&dialog);
    EXPECT_FALSE(dialog.accepted);
    ASSERT_EQ(g_boxes.size(), 1u);
    char16_t invalid[64];
    InGetTextW(IN_TEXT_INVALID_FOLDER, 64, invalid);
    // rfind with position 0 tests for a prefix, so the message may go on after the fixed text.
    EXPECT_EQ(g_boxes[0].rfind(invalid, 0), 0u);
    InFolderDestroy(&dialog);

    // These hooks and the setting are global, and TearDown has no calls for them, so they are put
    // back here to keep later tests from running with them.
    DnSplashResetForTest();
    InFolderSetValidator(nullptr);
    InFolderSetMessageBox(nullptr);
    SettingSet("install.folder", nullptr);
}

}  // namespace
