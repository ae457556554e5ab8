/*
 * Checks that the string files of the languages and the licence files of the territories are all
 * different. Names are turned into archive ids and gathered in a set, so a repeated file makes the
 * set smaller than the number of names.
 */
#include <gtest/gtest.h>

#include <set>

#include "Base/rtl/File.h"
#include "Text/ConstEula.h"
#include "Text/ConstText.h"

TEST(ConstText, EveryLanguageHasItsOwnNinetyNineArchiveFiles) {
    std::set<u32> ids;
    for (u32 l = 0; l < CONST_TEXT_LANGUAGES; ++l) {
        const char16_t* const* row = ConstTextGetLanguageFiles(l);
        ASSERT_NE(nullptr, row);
        for (u32 i = 0; i < CONST_TEXT_LANGUAGE_FILES; ++i) {
            const u32 id = FileNameToId(row[i]);
            EXPECT_NE(0u, id) << l << "/" << i;
            ids.insert(id);
        }
    }
    EXPECT_EQ(CONST_TEXT_LANGUAGES * CONST_TEXT_LANGUAGE_FILES, ids.size());
    EXPECT_EQ(ConstTextGetLanguageFiles(3), ConstTextGetLanguageFiles(3));
}

TEST(ConstEula, RecordsByTerritory) {
    std::set<u32> ids;
    for (u32 t = 0; t < CONST_EULA_COUNT; ++t) {
        const ConstEula* e = ConstEulaGet(t);
        EXPECT_EQ(t, e->index);
        for (u32 l = 0; l < CONST_EULA_LANGUAGES; ++l) ids.insert(FileNameToId(e->files[l]));
    }
    // An id of 0 would stand for a name that gives no file id, and it could hide in the size check
    // below.
    EXPECT_EQ(0u, ids.count(0));
    EXPECT_EQ(CONST_EULA_COUNT * CONST_EULA_LANGUAGES, ids.size());
}

// The first index past each table is tried: 18 languages and 7 territories.
TEST(ConstTextDeathTest, IndexesPastTheTablesAreFailedChecks) {
    EXPECT_EXIT(ConstTextGetLanguageFiles(18), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstEulaGet(7), testing::ExitedWithCode(1), "");
}
