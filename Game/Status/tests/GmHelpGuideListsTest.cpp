// The help guide's recent lists: what noting a map or a skill keeps, in which order, and what it
// tells the windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Game/Status/GmHelpGuide.h"

namespace {

// Message codes in order of arrival. It is global because the frame procedure has no access to the
// test object.
std::vector<u32> g_heard;

// Records the two list messages and passes everything on to the default procedure, so the frame
// behaves normally otherwise.
u32 Listener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_UI_RECENT_MAPS || msg->code == GM_UI_RECENT_SKILLS) g_heard.push_back(msg->code);
    return FrameDefaultProc(msg, value, out);
}

// A subscribed listener frame exists before the lists do, so each announcement made by a test is
// heard. The record is cleared last but one, after the frame's own creation, and the lists are
// destroyed before the frame system is taken down.
class GmHelpGuideListsTest : public FrSystemTest {
protected:
    void WindowSize(i32* width, i32* height) override { *width = *height = 0; }
    void SetUp() override {
        FrSystemTest::SetUp();
        const u32 f = FrameCreate(0, 0, 1, Listener, 0, nullptr);
        FrameSubscribe(f, GM_UI_RECENT_MAPS);
        FrameSubscribe(f, GM_UI_RECENT_SKILLS);
        g_heard.clear();
        GmHelpGuideCreateLists();
    }
    void TearDown() override {
        GmHelpGuideDestroyLists();
        FrSystemTest::TearDown();
    }
    static std::vector<GmHelpRecentMap> Maps() {
        // One slot more than the limit, so a list that kept too many entries would show up as a
        // longer result instead of being cut to the right size.
        GmHelpRecentMap maps[GM_HELP_RECENT_MAPS + 1];
        return {maps, maps + GmHelpGuideGetRecentMaps(maps, GM_HELP_RECENT_MAPS + 1)};
    }
    static std::vector<u32> Skills() {
        u32 skills[GM_HELP_RECENT_SKILLS + 1];
        return {skills, skills + GmHelpGuideGetRecentSkills(skills, GM_HELP_RECENT_SKILLS + 1)};
    }
};

using MapList = std::vector<GmHelpRecentMap>;

TEST_F(GmHelpGuideListsTest, SixMapsKeepTheLastFiveAndTheThirdNewestMovesToTheFront) {
    // The sixth map pushes out map 1, the oldest; each of the six notes sends its own message.
    for (u32 id = 1; id <= 6; ++id) GmHelpGuideNoteMap(id, 0);
    EXPECT_EQ(Maps(), (MapList{{6, 0}, {5, 0}, {4, 0}, {3, 0}, {2, 0}}));
    EXPECT_EQ(g_heard.size(), 6u);
    g_heard.clear();
    // Map 4 is already third, so it is moved, not added: the maps ahead of it slide back one
    // place, nothing drops out, and one message is sent.
    GmHelpGuideNoteMap(4, 0);
    EXPECT_EQ(Maps(), (MapList{{4, 0}, {6, 0}, {5, 0}, {3, 0}, {2, 0}}));
    EXPECT_EQ(g_heard, std::vector<u32>{GM_UI_RECENT_MAPS});
}

TEST_F(GmHelpGuideListsTest, TheSameMapWithTheOtherFlagIsAnotherNode) {
    GmHelpGuideNoteMap(5, 0);
    GmHelpGuideNoteMap(5, 1);
    EXPECT_EQ(Maps(), (MapList{{5, 1}, {5, 0}}));
    // This pair is already the newest, so the count stays at the two messages of the first two
    // notes.
    GmHelpGuideNoteMap(5, 1);
    EXPECT_EQ(g_heard.size(), 2u);
}

TEST_F(GmHelpGuideListsTest, NotingTheNewestSkillAgainChangesAndTellsNothing) {
    GmHelpGuideNoteSkill(10);
    GmHelpGuideNoteSkill(11);
    g_heard.clear();
    GmHelpGuideNoteSkill(11);
    EXPECT_EQ(Skills(), (std::vector<u32>{11, 10}));
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(GmHelpGuideListsTest, ANineteenthSkillDropsTheOldest) {
    // Runs one past the limit, so id 1 is dropped and the list goes from the limit plus one down
    // to 2. The note that drops an entry still sends just one message.
    for (u32 id = 1; id <= GM_HELP_RECENT_SKILLS + 1; ++id) GmHelpGuideNoteSkill(id);
    const std::vector<u32> skills = Skills();
    ASSERT_EQ(skills.size(), GM_HELP_RECENT_SKILLS);
    EXPECT_EQ(skills.front(), GM_HELP_RECENT_SKILLS + 1);
    EXPECT_EQ(skills.back(), 2u);
    EXPECT_EQ(g_heard, std::vector<u32>(GM_HELP_RECENT_SKILLS + 1, GM_UI_RECENT_SKILLS));
}

TEST_F(GmHelpGuideListsTest, IdsOutOfRangeAreLoggedAndIgnored) {
    LogCapture log;
    // The first two rows have a bad map, the last two a good map with a flag other than 0 or 1.
    // With the two skills below that makes six warnings.
    const struct {
        u32 map, flag;
    } maps[] = {{GM_HELP_MAP_LAST + 1, 0}, {GM_HELP_NO_MAP, 1}, {3, 2}, {3, 0xFFFFFFFFu}};
    for (const auto& m : maps) GmHelpGuideNoteMap(m.map, m.flag);
    GmHelpGuideNoteSkill(GM_HELP_SKILL_LAST + 1);
    GmHelpGuideNoteSkill(0xFFFFFFFFu);
    EXPECT_TRUE(Maps().empty());
    EXPECT_TRUE(Skills().empty());
    EXPECT_TRUE(g_heard.empty());
    u32 warnings = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) warnings += l.level == 2;
    EXPECT_EQ(warnings, 6u);
    // The last ids themselves are valid: both upper bounds are inclusive.
    GmHelpGuideNoteMap(GM_HELP_MAP_LAST, 1);
    GmHelpGuideNoteSkill(GM_HELP_SKILL_LAST);
    EXPECT_EQ(Maps(), (MapList{{GM_HELP_MAP_LAST, 1}}));
    EXPECT_EQ(Skills(), std::vector<u32>{GM_HELP_SKILL_LAST});
}

TEST_F(GmHelpGuideListsTest, AResetEmptiesBothAndNotingWithoutListsDoesNothing) {
    GmHelpGuideNoteMap(1, 0);
    GmHelpGuideNoteSkill(1);
    GmHelpGuideReset();
    EXPECT_TRUE(Maps().empty());
    EXPECT_TRUE(Skills().empty());
    // Reset leaves empty lists that still exist; this removes them, so the notes below have
    // nowhere to go and must send no message.
    GmHelpGuideDestroyLists();
    g_heard.clear();
    GmHelpGuideNoteMap(1, 0);
    GmHelpGuideNoteSkill(1);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(Maps().empty());
    // Created again so that TearDown has lists to destroy.
    GmHelpGuideCreateLists();
}

// The guild table is server data: names are any UTF-16, compared exactly; null and empty ones, which the
// link control refuses, are left out.
TEST(GmHelpGuideUniqueNamesTest, NamesStayOnceInFirstOrderAndNullOrEmptyOnesGo) {
    // Comparison is by exact code units: case and a trailing space make a different name, and the
    // unpaired surrogate is kept as it is. Of nine entries, the null, the empty one and two
    // repeats go, leaving five.
    const char16_t* const names[] = {u"Ash", nullptr, u"", u"ash", u"Ash", u"\xD800x", u"Birch", u"\xD800x", u"Ash "};
    Array<const char16_t*> out;
    GmHelpGuideUniqueNames(names, u32(std::size(names)), &out);
    std::vector<std::u16string> kept;
    for (const char16_t* n : out) kept.push_back(n);
    EXPECT_EQ(kept, (std::vector<std::u16string>{u"Ash", u"ash", u"\xD800x", u"Birch", u"Ash "}));
}

}  // namespace
