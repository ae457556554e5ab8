// The character preference record's two ends in the module: a received record reaching the
// preferences, and the sender's bound.
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Os/PrApi.h"
#include "Os/tests/ExeTestReport.h"

TEST(CharCliPrefs, AReceivedRecordIsApplied) {
    ExeTestDataDir();
    PrSetServices(nullptr);
    PrStartup();
    ASSERT_EQ(1, PrGetFlag(48));
    const u8 record[] = {5, 0, 'f', 3, 0, 1, 0x40, 0x00};  // flag 48 (record bit 6) present and clear
    PrCharPrefsReceived(sizeof record, record);
    EXPECT_EQ(0, PrGetFlag(48));
}

TEST(CharCliPrefsDeathTest, ARecordOverTheLimitIsAFailedCheck) {
    ExeTestDataDir();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static u8 big[CHAR_PREFS_MAX_BYTES + 1] = {5, 0};
    EXPECT_EXIT(CharCliSendPreferenceData(sizeof big, big), testing::ExitedWithCode(1), "");
}
