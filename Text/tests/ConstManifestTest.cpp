/*
 * Checks the three lists of file ids in the manifest: their sizes, their order and the stamp. It
 * then confirms that list 0 contains the files needed at start-up, turning file names from the
 * text and font tables into ids with FileNameToId.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/rtl/File.h"
#include "Text/ConstFont.h"
#include "Text/ConstManifest.h"
#include "Text/ConstText.h"
#include "Ui/UiFileIds.h"

TEST(ConstManifest, ListsAreAscendingWithTheirCounts) {
    const u32 counts[3] = {4710, 3649, 109};
    for (u32 list = 0; list < 3; ++list) {
        u32 count = 0;
        const u32* ids = ConstManifestGetList(list, &count);
        ASSERT_EQ(counts[list], count);
        // Strict order also rules out duplicates, and with a first id other than 0 no later id can
        // be 0.
        for (u32 i = 1; i < count; ++i) ASSERT_LT(ids[i - 1], ids[i]) << list << " " << i;
        EXPECT_NE(0u, ids[0]);
    }
    EXPECT_EQ(379384u, ConstManifestGetStamp());
}

TEST(ConstManifestDeathTest, ListAboveTwoIsAFailedCheck) {
    u32 count;
    // The call runs in a child process, which must end with exit code 1.
    EXPECT_EXIT(ConstManifestGetList(3, &count), testing::ExitedWithCode(1), "");
}

// The start-up download holds what the screens open up to the login screen: the form file, the
// string files of languages 0 and 2, the font ranges of font set 0 and the shell's art.
TEST(ConstManifest, ListZeroHoldsTheStartupFiles) {
    u32 count = 0;
    const u32* ids = ConstManifestGetList(0, &count);
    // The binary search depends on the ascending order checked in the first test.
    const auto has = [&](u32 id) { return std::binary_search(ids, ids + count, id); };
    EXPECT_TRUE(has(96337));
    for (u32 language : {0u, 2u})
        for (u32 i = 0; i * 1024 < CONST_TEXT_ID_COUNT; ++i)
            EXPECT_TRUE(has(FileNameToId(ConstTextGetLanguageFiles(language)[i]))) << language << " " << i;
    for (u32 f = 0; f < CONST_FONT_COUNT; ++f) {
        const ConstFont* font = ConstFontGet(f);
        if (font->fontSet != 0) continue;
        for (u32 k = 0; k < CONST_FONT_RANGES; ++k) {
            // A range with an empty file name has nothing to download and is skipped.
            if (font->glyphFiles[k][0]) {
                EXPECT_TRUE(has(FileNameToId(font->glyphFiles[k]))) << f << " " << k;
            }
        }
    }
    for (u32 id : {UI_ART_PANEL, UI_ART_LOGIN_LOGO_WIDE, UI_ART_RECONNECT_ICONS, UI_FILE_MOTD, UI_ART_CURSORS[0].file})
        EXPECT_TRUE(has(id)) << id;
    for (u32 id : UI_ART_CONTROL_SKINS) EXPECT_TRUE(has(id)) << id;
}
