// The trusted digest from the settings table (no explicit OsPatchSetTrusted in this program).
#include <gtest/gtest.h>

#include "Os/OsPatch.h"
#include "Os/Settings.h"

TEST(OsPatchSetting, DigestSettingTurnsSelfUpdateOn) {
    SettingResetAll();
    EXPECT_FALSE(OsPatchIsEnabled());
    EXPECT_FALSE(OsPatchCheckProgram("abc", 3));

    // SHA-1 of "abc".
    SettingSet("update.sha1", "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_TRUE(OsPatchIsEnabled());
    EXPECT_TRUE(OsPatchCheckProgram("abc", 3));
    EXPECT_FALSE(OsPatchCheckProgram("abd", 3));

    for (const char* bad : {"a9993e36", "g9993e364706816aba3e25717850c26c9cd0d89d", ""}) {
        SettingSet("update.sha1", bad);
        EXPECT_FALSE(OsPatchIsEnabled()) << bad;
        EXPECT_FALSE(OsPatchCheckProgram("abc", 3)) << bad;
    }
    SettingResetAll();
}
