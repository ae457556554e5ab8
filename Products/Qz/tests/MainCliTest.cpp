#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <thread>
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Sound/SndApi.h"
#include "Os/Evt.h"
#include "Products/Qz/MainCli.h"
#include "Text/ConstTxtEmb.h"
#include "Ui/UiApi.h"

namespace {

// Waits (bounded) until the start task has brought the interface up.
bool WaitForStartTask() {
    for (int i = 0; i < 500 && !UiIsStarted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return UiIsStarted();
}

// Runs the whole program with `stop` ending it once the start task is up; the exit code tells
// whether the shut-down handler tore everything down (0) or what was left.
[[noreturn]] void RunProgramUntil(void (*stop)()) {
    std::thread quitter([stop] {
        if (!WaitForStartTask()) _exit(4);
        stop();
    });
    quitter.detach();
    int rc = WinMain();
    if (rc != 0) _exit(10 + rc);
    if (UiIsStarted()) _exit(2);
    if (SndIsInitialized() || CpsIsStarted()) _exit(3);
    _exit(0);
}

}  // namespace

TEST(MainCli, CrashTextsComeFromTheBuiltInTexts) {
    MainSetCrashTexts();
    for (u32 i = 0; i < EDERROR_TEXT_COUNT; ++i) EXPECT_STREQ(ConstTxtEmbGet(42 + i), EdErrorGetText(i));
    MainLogOpen();
    MainLogClose();
    MainLogClose();  // a second close finds nothing left
}

TEST(MainCliDeathTest, QuitReachesTheStartTaskWhichTearsDownAndTheProcessExitsZero) {
    EXPECT_EXIT(RunProgramUntil([] { EvtQuit(); }), testing::ExitedWithCode(0), "");
}

TEST(MainCliDeathTest, TerminationSignalEndsTheProgramThroughTheSameShutDown) {
    EXPECT_EXIT(RunProgramUntil([] { raise(SIGTERM); }), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(RunProgramUntil([] { raise(SIGINT); }), testing::ExitedWithCode(0), "");
}
