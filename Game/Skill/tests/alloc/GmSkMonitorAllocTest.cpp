// The skill monitor's bars, once they exist, are stepped frame after frame (progress, fades, timers,
// layout, repaints) without asking the program heap or operator new for memory. A program of its
// own, since it replaces the global operator new to count.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/AllocCounter.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Skill/GmSkMonitor.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 AGENTS = 40, FIRST_AGENT = 100;
constexpr float DT = 1.0f / 60.0f;

// The labels' texts decode from one string file of no strings in memory.
std::vector<u8> s_strings;
const TextFileAccess ACCESS = {
    [](const char16_t*) { return 0u; },
    [](const char16_t*) -> void* { return &s_strings; },
    [](void*) { return u32(s_strings.size()); },
    [](void*, u32* size) -> const void* {
        *size = u32(s_strings.size());
        return s_strings.data();
    },
    [](void*, const void*) {},
    [](void*) {},
};

const GmSkMonitorWorld WORLD = {
    [] { return FIRST_AGENT; }, [] { return 0u; }, [] { return false; }, [](u32) {}, [](u32, u32) {},
};

u32 Bits(float f) {
    u32 b;
    __builtin_memcpy(&b, &f, 4);
    return b;
}

// One render step: the drawn-frame message, timers, fades and repaints, a layout pass.
void Step() {
    FrameBenchScope::s_now += 16;
    const float dt = DT;
    FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
    FrTimersAdvance(dt);
    FrContentUpdate(dt);
    FrameLayoutPass();
}

class GmSkMonitorAlloc : public testing::Test {
protected:
    void SetUp() override {
        s_strings = StringFile(64, {});
        TextCacheSetFileAccess(&ACCESS);
        TextSetFileSource([](u32) {}, 64);
        const char16_t* names[] = {u"s0"};
        TextSetLanguageFiles(0, 1, names);
        GmSkMonitorSetWorldForTest(&WORLD);
        m_monitor = FrameCreate(0, 0, 101, GmSkMonitorProc, 0, nullptr);
        const float pos[2] = {400, 500}, size[2] = {240, 32};
        FrameSetRect(m_monitor, pos, size);
    }
    void TearDown() override {
        MemTestSetHooks(nullptr);
        g_allocCounting = false;
        FrameDestroy(m_monitor);
        m_scope.Run(16);
        GmSkMonitorSetWorldForTest(nullptr);
    }
    // Every agent uses an instant skill and starts a 6 s activation.
    void Traffic(u32 skill) {
        for (u32 a = FIRST_AGENT; a < FIRST_AGENT + AGENTS; ++a) {
            const u32 instant[2] = {a, skill};
            FrameBroadcast(GM_UI_SKILL_INSTANT, reinterpret_cast<uptr>(instant), 0);
            const u32 started[4] = {a, skill, Bits(6.0f), Bits(6.0f)};
            FrameBroadcast(GM_UI_SKILL_ACTIVATION_STARTED, reinterpret_cast<uptr>(started), 0);
        }
    }

    FrameBenchScope m_scope;
    u32 m_monitor = 0;
};

TEST_F(GmSkMonitorAlloc, SteppingBarsThatExistAllocatesNothing) {
    u32 skill = 1;
    while (!ConstSkillFind(skill)) ++skill;
    Traffic(skill);
    // 5.1 s on, the instant bars fade out (their timers ran after 5 s) while the activations still run
    // and repaint; the step's lists have had their room since the first fade-out frame.
    for (u32 i = 0; i < 306; ++i) Step();
    ASSERT_NO_FATAL_FAILURE(AllocCounterStart());
    g_allocCounting = true;
    // Nothing is made and no bar ends in these frames.
    for (u32 i = 0; i < 48; ++i) Step();
    g_allocCounting = false;
    EXPECT_EQ(g_allocNews.load(), 0u);
    EXPECT_EQ(g_allocHeap.load(), 0u);
}

}  // namespace
