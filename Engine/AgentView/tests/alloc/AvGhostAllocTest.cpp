// Ghosts in a steady round of creation, following, time-up and freeing reuse their records, their
// handles and their triggers: once the first rounds have grown the pools, a round asks neither the
// program heap nor operator new for memory. A program of its own, since it replaces the global
// operator new to count.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/AllocCounter.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelInstance.h"

namespace {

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
        g_allocCounting = false;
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
                                                     kind == 3 ? u32(AV_GHOST_WATER) : 0u);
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

    ASSERT_NO_FATAL_FAILURE(AllocCounterStart());

    g_allocCounting = true;
    for (u32 round = 0; round < 3; ++round) Round();
    g_allocCounting = false;
    MemTestSetHooks(nullptr);
    EXPECT_EQ(g_allocNews.load(), 0u);
    EXPECT_EQ(g_allocHeap.load(), 0u);
    const AvGhostCounts after = AvGhostCountsForTest();
    EXPECT_EQ(after.free + after.ending, GHOSTS) << "no record was added";
    EXPECT_EQ(after.attached, 0u);
}

}  // namespace
