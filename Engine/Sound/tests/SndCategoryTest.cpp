// Categories: ids from names, the settings file and its checks, and the limit that follows the
// voice load.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Os/tests/InTestHome.h"

namespace {

using sndtest::g_log;

// Writes a settings file (16-bit, with the byte-order mark) into the folder; its path.
std::u16string WriteSettings(const std::string& folder, const std::u16string& text) {
    const std::string path = folder + "/cats.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    if (!f) return u"";
    // The low byte goes first, which makes the file UTF-16 little-endian; the mark in front tells
    // the reader so.
    for (char16_t c : u"\uFEFF" + text) {
        std::fputc(c & 0xFF, f);
        std::fputc(c >> 8, f);
    }
    std::fclose(f);
    return std::u16string(path.begin(), path.end());
}

// Categories, the log clock and the log listeners are global, so the fixture clears or restores
// them on both sides of each test. Log lines end up in g_log, where Logged looks for an exact
// match of level and text.
class SndCategoryTest : public testing::Test {
protected:
    InTestHome m_home{"sound-category"};

    void SetUp() override {
        SndCategoriesResetForTest();
        g_log.clear();
        LogSetClock(sndtest::LogClock);
        LogAddListener(sndtest::Hear);
    }
    void TearDown() override {
        SndCategoriesResetForTest();
        LogRemoveListener(sndtest::Hear);
        LogSetClock(nullptr);
    }
    // Loads settings text as the file would be read.
    static void Load(const std::u16string& text) {
        // The parser is handed the text with its byte-order mark, just as the file on disk would
        // begin.
        const std::u16string whole = u"\uFEFF" + text;
        HProfile profile = ProfileCreate();
        ProfileParseText(profile, whole.data(), static_cast<u32>(whole.size()));
        SndLoadCategoryProfile(profile);
        HandleClose(profile);
    }
    // A name that is not there yet gives a newly made category and not null. A test that needs to
    // know whether a category exists must use SndGetCategory and look at the id.
    static SndCategory* Named(const char16_t* name) {
        return SndFindOrCreateCategory(SndCategoryIdOfName(name));
    }
    static bool Logged(int level, const std::u16string& text) {
        for (const auto& [l, t] : g_log)
            if (l == level && t == text) return true;
        return false;
    }
};

// An id is computed from lower-case letters only, and only a limited number of them count. An
// empty name leaves the bare base value 0x30000000.
TEST_F(SndCategoryTest, IdsFromNames) {
    EXPECT_EQ(SndCategoryIdOfName(u"music"), 0x300A2B5Bu);
    EXPECT_EQ(SndCategoryIdOfName(u"Music"), 0x30007130u);
    EXPECT_EQ(SndCategoryIdOfName(u"music"), SndGetMusicCategoryId());
    EXPECT_EQ(SndCategoryIdOfName(u""), 0x30000000u);
    // Letters sharing a value, and characters that add nothing.
    const std::pair<const char16_t*, const char16_t*> same[] = {
        {u"ja", u"ka"}, {u"qa", u"va"}, {u"xa", u"za"}, {u"foot", u"fo1oTt2"}, {u"abcdefg", u"abcdefgh"},
    };
    for (const auto& [a, b] : same) EXPECT_EQ(SndCategoryIdOfName(a), SndCategoryIdOfName(b));
    EXPECT_NE(SndCategoryIdOfName(u"ia"), SndCategoryIdOfName(u"ja"));
    EXPECT_NE(SndCategoryIdOfName(u"ab"), SndCategoryIdOfName(u"ba"));
}

TEST_F(SndCategoryTest, SectionsLoadWithDefaultsAndLongNamesAreSkipped) {
    Load(
        u"[ninechars]\nVolume=-100\n[steps]\nVolume=-300\nEffects=-2000\nMinSounds=2\nMaxSounds=6\n"
        u"SoundType=3\n3DMode=2\nMute=1\n[plain]\n");
    EXPECT_TRUE(Logged(2, u"Sound: Category name 'ninechars' is longer than seven characters"));
    // The lookup makes a fresh category with volume 0, which shows that the -100 of the skipped
    // section was not stored.
    EXPECT_EQ(SndFindOrCreateCategory(SndCategoryIdOfName(u"ninechars"))->GetVolume(), 0);

    SndCategory* steps = Named(u"steps");
    EXPECT_EQ(steps->GetVolume(), -300);
    EXPECT_EQ(steps->GetEffects(), -2000);
    EXPECT_EQ(steps->m_minSounds, 2);
    EXPECT_EQ(steps->m_maxSounds, 6);
    EXPECT_EQ(steps->GetLimit(), 0);  // muted
    EXPECT_EQ(steps->GetSoundType(), 3);
    EXPECT_EQ(steps->Get3dMode(), 2);
    EXPECT_STREQ(steps->GetName(), "steps");

    // A section without keys gets the defaults: volume 0, effects -10000, and a range of 4 to 8
    // sounds with the limit starting at the top.
    SndCategory* plain = Named(u"plain");
    EXPECT_EQ(plain->GetVolume(), 0);
    EXPECT_EQ(plain->GetEffects(), -10000);
    EXPECT_EQ(plain->m_minSounds, 4);
    EXPECT_EQ(plain->GetLimit(), 8);
    EXPECT_EQ(plain->m_maxSounds, 8);
    EXPECT_EQ(plain->GetSolo(), 0);
    EXPECT_EQ(plain->GetMute(), 0);
}

TEST_F(SndCategoryTest, NamesDifferingInCapitalsOrDigitsShareOneCategoryTheLaterWinning) {
    // Without the capital X and the 2, "Xfo2ot" has the same id as "foot". The second section
    // therefore overwrites both the volume and the displayed name of the first.
    Load(u"[foot]\nVolume=-100\n[Xfo2ot]\nVolume=-200\n");
    SndCategory* foot = Named(u"foot");
    EXPECT_EQ(foot, Named(u"Xfo2ot"));
    EXPECT_EQ(foot->GetVolume(), -200);
    EXPECT_STREQ(foot->GetName(), "Xfo2ot");
}

TEST_F(SndCategoryTest, MissingFileLogsItsIdName) {
    char16_t name[32] = {};
    FileIdToName(175192, name);
    SndLoadCategoryFile(name);
    EXPECT_TRUE(Logged(2, u"Sound: Failed to load category init file 0x02ac58"));
    // Still without a file: categories made by lookup get the fall-back limits.
    SndCategory* c = SndGetCategory(0x12345678);
    EXPECT_EQ(c->m_minSounds, 4);
    EXPECT_EQ(c->GetLimit(), 8);
    EXPECT_EQ(c->m_maxSounds, 12);
}

TEST_F(SndCategoryTest, FileOnDiskLoads) {
    SndLoadCategoryFile(WriteSettings(m_home.path, u"[ui]\r\nVolume=-700\r\n").c_str());
    EXPECT_EQ(Named(u"ui")->GetVolume(), -700);
    // With a file loaded, a new category starts at zero.
    SndCategory* other = SndGetCategory(0x12345678);
    // The unknown id is answered with the default category, which is the new one meant here.
    EXPECT_EQ(other->m_id, SND_CATEGORY_DEFAULT_ID);
    EXPECT_EQ(other->m_maxSounds, 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SndCategoryTest, UnknownIdGivesTheDefaultCategory) {
    EXPECT_EQ(SndGetDefaultCategoryId(), 0xD2FA8D3Fu);
    SndCategory* a = SndGetCategory(0x31234567);
    EXPECT_EQ(a->m_id, 0xD2FA8D3Fu);
    // Two different unknown ids give the same object, so changes made through one are seen through
    // the other. Only SndFindOrCreateCategory gives an id a category of its own, which lookups
    // then return.
    EXPECT_EQ(SndGetCategory(0x37654321), a);
    SndCategory* made = SndFindOrCreateCategory(0x31234567);
    EXPECT_NE(made, a);
    EXPECT_EQ(SndGetCategory(0x31234567), made);
    made->AddSound();
    made->AddSound();
    made->RemoveSound();
    EXPECT_EQ(made->GetCount(), 1u);
}

TEST_F(SndCategoryTest, LimitMovesOnlyByMoreThanOne) {
    Load(u"[fx]\n");
    SndCategory* fx = Named(u"fx");
    // The limit runs between the minimum 4 and the maximum 8 as the gain goes from 0 to 1. At 0.8
    // it would be about 7, one away from the current 8 and later from 6, so it stays both times;
    // 0.6 asks for about 6, two away from 8, and it moves.
    const std::pair<float, i32> steps[] = {{1.0f, 8}, {0.8f, 8}, {0.6f, 6}, {0.8f, 6}, {0.0f, 4}, {1.0f, 8}};
    for (const auto& [gain, limit] : steps) {
        SndUpdateCategoriesAt(gain);
        EXPECT_EQ(fx->GetLimit(), limit) << "gain " << gain;
    }
}

TEST_F(SndCategoryTest, SoloSilencesEveryOtherCategoryAtTheNextUpdate) {
    Load(u"[before]\n");
    // Solo is set in a later load than "before", and one category is made afterwards without any
    // file, so the update has to go over all categories and not just those of one load.
    Load(u"[lead]\nSolo=1\n[after]\n[muted]\nSolo=1\nMute=1\n");
    SndCategory* made = SndFindOrCreateCategory(0x31111111);
    EXPECT_EQ(Named(u"before")->GetLimit(), 8);  // not until the update
    SndUpdateCategoriesAt(1.0f);
    EXPECT_EQ(Named(u"before")->GetLimit(), 0);
    EXPECT_EQ(Named(u"after")->GetLimit(), 0);
    EXPECT_EQ(made->GetLimit(), 0);
    // Mute wins over solo: this category asks for both and stays silent.
    EXPECT_EQ(Named(u"muted")->GetLimit(), 0);
    EXPECT_EQ(Named(u"lead")->GetLimit(), 8);
}

TEST_F(SndCategoryTest, FileValuesAreCheckedBeforeUse) {
    Load(
        u"[big]\nMinSounds=300\nMaxSounds=2000000000\nVolume=2147483647\n"
        u"[crossed]\nMinSounds=20\nMaxSounds=10\nSoundType=5\n3DMode=-1\n"
        u"[under]\nMinSounds=-5\nMaxSounds=-1\nSoundType=4\n3DMode=3\n");
    SndCategory* big = Named(u"big");
    // Counts are held to 0..256, so 300 and 2000000000 both become 256. The volume has no such
    // bound and passes through unchanged.
    EXPECT_EQ(big->m_minSounds, 256);
    EXPECT_EQ(big->m_maxSounds, 256);
    EXPECT_EQ(big->GetVolume(), 2147483647);
    SndCategory* crossed = Named(u"crossed");
    // When the minimum exceeds the maximum, the minimum is lowered: 20 and 10 become 10 and 10.
    EXPECT_EQ(crossed->m_minSounds, 10);
    EXPECT_EQ(crossed->m_maxSounds, 10);
    EXPECT_EQ(crossed->GetSoundType(), 0);
    EXPECT_EQ(crossed->Get3dMode(), 0);
    SndCategory* under = Named(u"under");
    EXPECT_EQ(under->m_minSounds, 0);
    EXPECT_EQ(under->m_maxSounds, 0);
    EXPECT_EQ(under->GetSoundType(), 4);
    EXPECT_EQ(under->Get3dMode(), 0);
    EXPECT_TRUE(Logged(2, u"Sound: Category 'crossed' has SoundType 5 outside 0..4; using 0"));
    EXPECT_TRUE(Logged(2, u"Sound: Category 'crossed' has 3DMode -1 outside 0..2; using 0"));
    EXPECT_TRUE(Logged(2, u"Sound: Category 'under' has 3DMode 3 outside 0..2; using 0"));
    SndUpdateCategoriesAt(0.5f);
    EXPECT_EQ(big->GetLimit(), 256);
}

TEST_F(SndCategoryTest, MultiByteNamesAreCutWithoutSplittingACharacter) {
    // The name has seven characters, so it passes the length check, but it takes eight bytes in
    // UTF-8 because the second character needs two. The stored name keeps seven bytes, and the
    // final f is lost.
    Load(u"[a\u00F1bcdef]\nVolume=-1\n");
    SndCategory* c = Named(u"a\u00F1bcdef");
    EXPECT_EQ(c->GetVolume(), -1);
    // The literal is in two pieces because b, c, d and e are hex digits and would otherwise be
    // read as part of the \xB1 escape.
    EXPECT_STREQ(c->GetName(),
                 "a\xC3\xB1"
                 "bcde");
}

TEST_F(SndCategoryTest, ShutdownDestroysEveryCategory) {
    Load(u"[one]\nVolume=-5\n");
    SndDestroyCategories();
    // Looking the name up again makes a new category, so volume 0 instead of -5 proves that the
    // old one is gone.
    EXPECT_EQ(Named(u"one")->GetVolume(), 0);
}

// Through the sound interface: the file loads by name, updates keep the limits, and shut-down
// destroys the categories.
class SndCategoryFrontTest : public sndtest::SndFixture {};

TEST_F(SndCategoryFrontTest, LoadedByTheInterfaceAndDestroyedAtShutdown) {
    StartOn(SND_DEVICE_DEFAULT);
    SndLoadCategories(
        WriteSettings(m_home.path, u"[amb]\r\nMinSounds=1\r\nMaxSounds=3\r\nVolume=-40\r\n").c_str());
    SndCategory* amb = SndGetCategory(SndCategoryIdOfName(u"amb"));
    EXPECT_EQ(amb->GetVolume(), -40);
    Update(200);
    EXPECT_EQ(SndGetBusyGain(), 1.0f);  // nothing plays
    // With the busy gain at 1 the limit sits at the maximum from the file.
    EXPECT_EQ(amb->GetLimit(), 3);
    SndShutdown();
    EXPECT_EQ(SndGetCategory(SndCategoryIdOfName(u"amb"))->m_id, SND_CATEGORY_DEFAULT_ID);
}

}  // namespace
