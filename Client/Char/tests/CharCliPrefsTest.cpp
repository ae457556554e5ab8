// The sender's bound of the character preference record (a received record reaches the preferences
// through message 182, with the other notices).
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Os/PrApi.h"
#include "Os/tests/ExeTestReport.h"

TEST(CharCliPrefsDeathTest, ARecordOverTheLimitIsAFailedCheck) {
    ExeTestDataDir();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static u8 big[CHAR_PREFS_MAX_BYTES + 1] = {5, 0};
    EXPECT_EXIT(CharCliSendPreferenceData(sizeof big, big), testing::ExitedWithCode(1), "");
}
