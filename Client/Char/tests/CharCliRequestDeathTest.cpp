// Requests from windows keep their failed checks: a slot above 7 or an attribute above 50 is the
// caller's own misuse, unlike the same numbers arriving from the server.
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Os/tests/ExeTestReport.h"

namespace {

TEST(CharCliRequestDeathTest, SlotsAbove7AndAttributesAbove50AreFailedChecks) {
    ExeTestDataDir();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u32 skill = 0, copy = 0;
    const struct {
        const char* what;
        void (*call)();
    } cases[] = {
        {"use", [] { CharCliUseSkill(1, 8, 0, 0); }},
        {"set slot", [] { CharCliSkillbarSetSlot(1, 8, 2, 0); }},
        {"swap", [] { CharCliSkillbarSwap(1, 0, 8); }},
        {"targeted", [] { CharCliSkillbarSendTargeted(1, 9, 0); }},
        {"raise", [] { CharCliAttribRaise(1, 51); }},
        {"lower", [] { CharCliAttribLower(1, 51); }},
        {"get", [] { CharCliAttribGet(1, 51); }},
    };
    for (const auto& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), "") << c.what;
    EXPECT_EXIT(CharCliGetSkillbarSlot(1, 8, &skill, &copy), testing::ExitedWithCode(1), "");
}

}  // namespace
