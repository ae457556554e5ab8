// The local preference file: what start-up reads from it (through the range rules) and what a save
// writes into the data archive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/tests/OsTestDir.h"
#include "Os/tests/PrTestServices.h"

namespace {

std::vector<std::u16string> g_localLog;
void Listen(int level, const char16_t* text) {
    // The level becomes one leading digit, so a level 2 message is stored as "2 " followed by its
    // text; this holds for levels 0 to 9.
    g_localLog.push_back(char16_t(u'0' + level) + std::u16string(u" ") + text);
}

class PrLocalTest : public testing::Test {
protected:
    // PrStartup is left to each test, because it reads the local file and a test may need to write
    // that file first.
    void SetUp() override {
        u32 err = 0;
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    &err, nullptr);
        // A failure here leaves SetUp early with m_archive null. TearDown still runs, which is why
        // it checks the handle before closing it.
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        FileIdToName(3, m_name);
        PrTestInstall();
    }
    void TearDown() override {
        // The default is cleared before the handle is closed, so it never refers to a closed
        // archive.
        FileSetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
        PrSetServices(nullptr);
    }

    // The local file with these keys of section "Prefs".
    void WriteFile(const std::vector<std::pair<std::u16string, std::u16string>>& keys) {
        HProfile p = ProfileCreate();
        for (const auto& [key, value] : keys) ProfileSetString(p, u"Prefs", key.c_str(), value.c_str());
        ASSERT_EQ(1, ProfileSave(p, m_name));
        HandleClose(p);
    }

    // Section "Prefs" of the file as stored, key by key ("" for a missing key).
    std::u16string ReadKey(const char16_t* key) {
        // The file is loaded into a profile of its own, so the result shows what was stored and
        // not the preference values held in memory. A key stored with empty text also reads as "".
        HProfile p = ProfileCreate();
        EXPECT_EQ(1, ProfileLoad(p, m_name));
        std::u16string value = ProfileGetString(p, u"Prefs", key, u"");
        HandleClose(p);
        return value;
    }

    // This member is destroyed only after TearDown, so the archive inside the folder is closed by
    // then.
    OsTestFolder m_dir{"prlocal"};
    HArchive m_archive = nullptr;
    char16_t m_name[FILE_ID_NAME_CHARS];
};

}  // namespace

TEST_F(PrLocalTest, StartupReadsLocalPreferencesThroughTheirRules) {
    const struct {
        const char16_t* key;
        const char16_t* text;
        // Called after PrStartup has read the row's file. The expected values differ from the
        // defaults where a rule replaces the text: number 24 defaults to 75, so 0 for "150" proves
        // the minimum was taken. Option text is one above the option value: "3" gives 2, and index
        // 0 gives -1.
        std::function<bool()> holds;
    } cases[] = {
        {u"VolBackground", u"150", [] { return PrGetNumber(24) == 0; }},  // above the maximum: the minimum
        {u"VolBackground", u"4294967295", [] { return PrGetNumber(24) == 0; }},
        {u"VolBackground", u"40", [] { return PrGetNumber(24) == 40; }},
        {u"ScreenSizeX", u"300", [] { return PrGetNumber(14) == 640; }},
        {u"FloaterScale", u"lots", [] { return PrGetNumber(7) == 50; }},  // unparsable: keeps the value
        {u"TexFilterMode", u"4294967295", [] { return PrGetNumber(23) == 4294967295u; }},
        {u"UiScale", u"3", [] { return PrGetOption(6) == 2; }},
        {u"UiScale", u"9", [] { return PrGetOption(6) == -1; }},  // beyond the list: index 0
        {u"Windowed", u"1", [] { return PrGetFlag(46) == 1; }},
        {u"LanguageAudioMatchText", u"0", [] { return PrGetFlag(19) == 0; }},
        {u"Email", u"me@mail.example", [] { return std::u16string(PrGetString(0)) == u"me@mail.example"; }},
        // Names of other stores are not keys of this file.
        {u"SlotOrder", u"4,3,2", [] { return std::u16string(PrGetString(1)).empty(); }},
        {u"DistrictLastVisitedLanguage", u"99", [] { return PrGetNumber(3) == 18 && PrGetNumber(4) == 7; }},
    };
    for (const auto& c : cases) {
        WriteFile({{c.key, c.text}});
        PrTestInstall();
        PrStartup();
        // The iterator range narrows each char16_t to a char for the failure message, which suits
        // the plain ASCII keys and texts of the table.
        EXPECT_TRUE(c.holds()) << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)) << " "
                               << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST_F(PrLocalTest, ASavedStoreComesBackAtTheNextStart) {
    PrStartup();
    PrSetFlag(46, 5);  // only the truth is written
    PrSetFlag(19, 0);
    PrSetChoice(6, 2);
    PrSetNumber(24, 33);
    PrSetNumber(14, 1280);
    PrSetString(2, u"Hero");
    const PrWindow moved = {PR_WINDOW_SHOWN, 1, 2, 3, 4};
    PrSetWindow(69, &moved);  // the local placement is never kept
    // Number 3 belongs to the account store, so 99 must not reach the local file, and the next
    // start shows 18 again.
    PrApplyNumber(3, 99, false);
    PrTestFireSave(PR_STORE_LOCAL);

    EXPECT_EQ(u"1", ReadKey(u"Windowed"));
    EXPECT_EQ(u"3", ReadKey(u"UiScale"));
    EXPECT_EQ(u"Hero", ReadKey(u"SecurityCharacterName"));
    EXPECT_EQ(u"", ReadKey(u"SlotOrder"));
    EXPECT_EQ(u"", ReadKey(u"DistrictLastVisitedLanguage"));

    // Installing and starting again stands for the next run, so the values checked below have to
    // come from the file.
    PrTestInstall();
    PrStartup();
    EXPECT_EQ(1, PrGetFlag(46));
    EXPECT_EQ(0, PrGetFlag(19));
    EXPECT_EQ(2, PrGetOption(6));
    EXPECT_EQ(33u, PrGetNumber(24));
    EXPECT_EQ(1280u, PrGetNumber(14));
    EXPECT_EQ(u"Hero", std::u16string(PrGetString(2)));
    EXPECT_TRUE(PrIsWindowDefault(69));
    EXPECT_EQ(18u, PrGetNumber(3));
    // Reading the file at start-up schedules no save.
    for (const PrSaveState& s : g_pr.save) EXPECT_FALSE(s.saveScheduled);
    EXPECT_TRUE(PrTestGetWorld().timers.empty());
}

TEST_F(PrLocalTest, AFileThatCannotBeWrittenIsLoggedAndChangesNothing) {
    PrStartup();
    PrSetNumber(24, 20);
    // Without a default archive the write fails. m_archive itself stays open for TearDown to
    // close.
    FileSetDefaultArchive(nullptr);
    // The list is shared by the whole process, so it is emptied just before the save, and the
    // count below covers that save alone.
    g_localLog.clear();
    LogAddListener(Listen);
    PrTestFireSave(PR_STORE_LOCAL);
    LogRemoveListener(Listen);
    ASSERT_EQ(1u, g_localLog.size());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and further text may follow.
    EXPECT_EQ(0u, g_localLog[0].rfind(u"2 Failed to write preferences file to archive.", 0));
    EXPECT_EQ(20u, PrGetNumber(24));
    // The failed save does not stay pending, while the changed value 20 remains in memory.
    EXPECT_FALSE(g_pr.save[PR_STORE_LOCAL].saveScheduled);
}

TEST_F(PrLocalTest, MissingFileKeepsTheDefaults) {
    PrStartup();
    EXPECT_EQ(75u, PrGetNumber(24));
    EXPECT_EQ(1024u, PrGetNumber(14));
    EXPECT_EQ(1, PrGetFlag(19));
}
