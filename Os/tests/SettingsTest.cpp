/*
 * Checks that an unset setting reads as an empty string, that passing null removes an override,
 * and that a reset reads the environment again.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Os/Settings.h"

TEST(Settings, DefaultsOverridesAndEnvironment) {
    SettingResetAll();
    EXPECT_STREQ(SettingGet("report.host"), "");
    EXPECT_STREQ(SettingGet("no.such.setting"), "");

    SettingSet("report.host", "127.0.0.1:2525");
    EXPECT_STREQ(SettingGet("report.host"), "127.0.0.1:2525");
    SettingSet("report.host", nullptr);
    EXPECT_STREQ(SettingGet("report.host"), "");

    // Only the first = splits an entry, so d reads x=y, which is no number and gives the fallback
    // 7.
    setenv("QZ_SETTINGS", "a=1;b=0x20;=skipped;c;d=x=y", 1);
    SettingResetAll();
    EXPECT_STREQ(SettingGet("a"), "1");
    EXPECT_STREQ(SettingGet("c"), "");
    EXPECT_STREQ(SettingGet("d"), "x=y");
    EXPECT_EQ(SettingGetUnsigned("b", 7), 0x20u);
    EXPECT_EQ(SettingGetUnsigned("d", 7), 7u);
    EXPECT_EQ(SettingGetUnsigned("missing", 7), 7u);
    unsetenv("QZ_SETTINGS");
    SettingResetAll();
    EXPECT_STREQ(SettingGet("a"), "");
}
