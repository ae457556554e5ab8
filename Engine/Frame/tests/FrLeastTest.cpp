/*
 * Checks two basics of the frame interface: the key map is copied, so later writes to the caller's
 * array do not reach it, and broadcasting code 63 or passing a key map of 116 entries ends the
 * process with exit code 1.
 */
#include <gtest/gtest.h>

#include "Engine/Frame/FrApi.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Crash reports of the death tests go to a temporary data folder.
testing::Environment* const g_dataDir = QzAddFileEnvironment(new ExeTestDataDirEnvironment, __FILE__);

TEST(FrLeastTest, KeyMapIsCopied) {
    FrameResetForTest();
    u32 map[FRAME_KEY_MAP_COUNT];
    for (u32 i = 0; i < FRAME_KEY_MAP_COUNT; ++i) map[i] = i + 1;
    FrameSetKeyMap(FRAME_KEY_MAP_COUNT, map);
    map[0] = 99;
    EXPECT_EQ(FrameGetKeyMap()[0], 1u);
    EXPECT_EQ(FrameGetKeyMap()[116], 117u);
    EXPECT_EQ(FrameGetKeyMapCountForTest(), 1u);
}

TEST(FrLeastTest, MisuseIsAFailedCheck) {
    u32 map[FRAME_KEY_MAP_COUNT] = {};
    EXPECT_EXIT(FrameBroadcast(63, 0, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameSetKeyMap(116, map), testing::ExitedWithCode(1), "");
}

}  // namespace
