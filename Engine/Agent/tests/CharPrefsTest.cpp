// The character module's preference hooks: sending only while the game connection is up, and a
// received record reaching the preferences.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/CharPrefs.h"
#include "Base/rtl/Prop.h"
#include "Os/PrApi.h"
#include "Os/tests/ExeTestReport.h"

TEST(CharPrefs, SentOnlyWhileTheGameConnectionIsUp) {
    // The game connection is the agent engine's, kept in the property set of the playing task.
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    CharResetPrefsForTest();
    const u8 record[] = {5, 0, 'f', 0, 0, 0};
    AgSetGameConnection(nullptr);
    CharCliSendPreferenceData(sizeof record, record);
    EXPECT_EQ(0u, CharGetSentPrefsCountForTest());

    alignas(8) u8 standIn[64] = {};  // never used through the pointer
    AgSetGameConnection(reinterpret_cast<MsgConn*>(standIn));
    CharCliSendPreferenceData(sizeof record, record);
    AgSetGameConnection(nullptr);
    u32 size = 0;
    const u8* sent = CharGetSentPrefsForTest(&size);
    EXPECT_EQ(1u, CharGetSentPrefsCountForTest());
    EXPECT_EQ(std::vector<u8>(record, record + sizeof record), std::vector<u8>(sent, sent + size));
    PropSetDestroy(set);
}

TEST(CharPrefs, AReceivedRecordIsApplied) {
    PrSetServices(nullptr);
    PrStartup();
    ASSERT_EQ(1, PrGetFlag(48));
    const u8 record[] = {5, 0, 'f', 3, 0, 1, 0x40, 0x00};  // flag 48 (record bit 6) present and clear
    PrCharPrefsReceived(sizeof record, record);
    EXPECT_EQ(0, PrGetFlag(48));
}

TEST(CharPrefsDeathTest, ARecordOverTheLimitIsAFailedCheck) {
    ExeTestDataDir();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static u8 big[CHAR_PREFS_MAX_BYTES + 1] = {5, 0};
    EXPECT_EXIT(CharCliSendPreferenceData(sizeof big, big), testing::ExitedWithCode(1), "");
}
