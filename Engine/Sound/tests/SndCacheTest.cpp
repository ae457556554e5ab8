// The cache's budget of decoded bytes, chosen by the machine's physical memory.
#include <gtest/gtest.h>

#include "Base/rtl/Mem.h"
#include "Engine/Sound/SndInternal.h"

namespace {

constexpr u64 MIB = 1024 * 1024;

TEST(SndCacheBudget, FollowsPhysicalMemory) {
    const std::pair<u32, u64> rows[] = {
        {0, 16 * MIB},   {271, 16 * MIB},  {272, 32 * MIB},        {399, 32 * MIB},
        {400, 64 * MIB}, {4096, 64 * MIB}, {0xFFFFFFFF, 64 * MIB},
    };
    for (const auto& [mb, budget] : rows) EXPECT_EQ(SndCacheBudgetFor(mb), budget) << mb << " MB";
}

TEST(SndCacheBudget, TakesThisMachinesFigure) {
    MemStatus status = {};
    MemGetStatus(&status);
    SndCacheSetBudget();
    EXPECT_EQ(SndCacheGetBudget(), SndCacheBudgetFor(status.totalPhysMb));
}

}  // namespace
