// The start-up service table carries the preferences' announcements to subscribed frames.
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Os/PrApi.h"
#include "Products/Qz/MainCli.h"

namespace {

// Only for this file's tests: the other start-up tests of the program keep their own homes.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

struct Announced {
    u32 code;
    uptr id;
    uptr value;
};
std::vector<Announced> g_announced;
bool g_flipped;

// Flips flag 5 once, inside the task (its delayed save needs a task timer), and notes announcements.
u32 PrefListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DRAW_DONE && !g_flipped) {
        g_flipped = true;
        PrSetFlag(5, PrGetFlag(5) ? 0 : 1);
        return 0;
    }
    if (msg->code == PR_MSG_FLAG_CHANGED) {
        const auto* args = reinterpret_cast<const PrMessageArgs*>(value);
        g_announced.push_back({msg->code, args->id, args->value});
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

using MainPrefFrameTest = FrSystemTest;

TEST_F(MainPrefFrameTest, AFlagChangeReachesASubscribedFrame) {
    MainSetPrefServices();
    PrStartup();
    const i32 before = PrGetFlag(5);
    const u32 f = FrameCreate(0, 0, 0, PrefListener, 0, nullptr);
    FrameSubscribe(f, PR_MSG_FLAG_CHANGED);
    FrameSubscribe(f, FRAME_MSG_DRAW_DONE);
    g_flipped = false;
    g_announced.clear();
    Run(16);
    ASSERT_TRUE(g_flipped);
    ASSERT_EQ(g_announced.size(), 1u);
    EXPECT_EQ(g_announced[0].id, 5u);
    EXPECT_EQ(g_announced[0].value, before ? 0u : 1u);
    PrSetServices(nullptr);
}

}  // namespace
