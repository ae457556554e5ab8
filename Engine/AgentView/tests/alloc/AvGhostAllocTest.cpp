// Ghosts in a steady round of creation, following, time-up and freeing reuse their records, their
// handles and their triggers: once the first rounds have grown the pools, a round asks neither the
// program heap nor operator new for memory. A program of its own, since it replaces the global
// operator new to count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelInstance.h"

namespace {

std::atomic<bool> s_counting{false};
std::atomic<u32> s_news{0}, s_heap{0};

bool CountHeap(u32) {
    if (s_counting.load(std::memory_order_relaxed)) s_heap.fetch_add(1, std::memory_order_relaxed);
    return false;
}

constexpr u32 SEQ = 0x100;
constexpr u32 TICKS_PER_SECOND = 100000;
constexpr u32 GHOSTS = 24;

class AvGhostAlloc : public AvViewFixture {
protected:
    void SetUp() override {
        AvViewFixture::SetUp();
        AvTriggerClockReset();
        CModelAnim* anim = ModelAnimCreate(u"anim");
        anim->sequences.push_back({SEQ, 0, 0, TICKS_PER_SECOND / 2, 0, 0, 0, nullptr});
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, ModelDataCreate(u"data"), 0, origin);
        m_model = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        AddView(7, 300, 400);
    }
    void TearDown() override {
        MemTestSetHooks(nullptr);
        s_counting = false;
        AvGhostShutdown();
        HandleClose(m_model);
        AvViewFixture::TearDown();
    }
    // Half the ghosts stand still for their sequence's half second, a quarter follow the agent, a
    // quarter wait on the water surface under it until stopped; all are gone after the round.
    void Round() {
        const float at[3] = {10, 20, 30};
        for (u32 i = 0; i < GHOSTS; ++i) {
            const u32 kind = i % 4;
            HandleRecord* g = AvGhostCreateFromModel(m_model, SEQ, kind == 3 ? INFINITY : 0.0f, at,
                                                     kind == 3 ? AV_GHOST_WATER : 0);
            ASSERT_NE(g, nullptr);
            if (kind >= 2) AvGhostAttachToAgent(g, 7);
            if (kind == 3) AvGhostStopAfter(g, 0.25f);
        }
        for (u32 frame = 0; frame < 8; ++frame) {
            m_list.Clear();
            AvTriggerAdvance(0.1f);
            AvGhostUpdateAll(0.1f, &m_list);
        }
    }
    HModel m_model = nullptr;
    Array<HGrModel> m_list{2 * GHOSTS};
};

TEST_F(AvGhostAlloc, ASteadyRoundAllocatesNothingAfterTheFirst) {
    Round();
    Round();
    const AvGhostCounts settled = AvGhostCountsForTest();
    ASSERT_EQ(settled.active, 0u);
    ASSERT_EQ(settled.free + settled.ending, GHOSTS);

    static const MemTestHooks hooks = {CountHeap, nullptr, nullptr};
    MemTestSetHooks(&hooks);
    // Both counters see what they count.
    s_counting = true;
    delete new int(1);
    MemFree(MEM_ALLOC(8, 0));
    s_counting = false;
    ASSERT_EQ(s_news.load(), 1u);
    ASSERT_EQ(s_heap.load(), 1u);
    s_news = 0, s_heap = 0;

    s_counting = true;
    for (u32 round = 0; round < 3; ++round) Round();
    s_counting = false;
    MemTestSetHooks(nullptr);
    EXPECT_EQ(s_news.load(), 0u);
    EXPECT_EQ(s_heap.load(), 0u);
    const AvGhostCounts after = AvGhostCountsForTest();
    EXPECT_EQ(after.free + after.ending, GHOSTS) << "no record was added";
    EXPECT_EQ(after.attached, 0u);
}

}  // namespace

// Counts what operator new is asked while the test counts.
void* operator new(size_t size) {
    if (s_counting.load(std::memory_order_relaxed)) s_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
