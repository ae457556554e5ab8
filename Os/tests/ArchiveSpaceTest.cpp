/*
 * Exercises an allocator that hands out block-aligned runs of a file and keeps its free runs in
 * two trees, one by offset and one by size. Tests drive it through Space, which sets it up and
 * clears it, and read its state back through FreeRuns and the end offset. A freed run first waits,
 * joins a commit when one begins, and becomes free when that commit is processed, so a test that
 * expects reuse must run both steps. Misuse must end the process, so those cases run in children.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "Os/ArchiveSpace.h"
#include "Os/tests/OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

using Runs = std::vector<std::pair<u64, u64>>;  // offset, size

// The default constructor leaves the block size unset, for tests that call Reset themselves or
// need it missing. The other one delegates first, so the space is initialised before Reset gives
// it an empty table.
struct Space {
    ArchiveSpace s;
    Space() { ArchiveSpaceInit(&s); }
    explicit Space(u32 block) : Space() { EXPECT_TRUE(ArchiveSpaceReset(&s, block, nullptr, 0, 0)); }
    ~Space() { ArchiveSpaceClear(&s); }
    void Commit() {
        ArchiveSpaceBeginCommit(&s);
        ArchiveSpaceProcess(&s);
    }
};

// The free runs by offset, checked against the size tree.
Runs FreeRuns(ArchiveSpace* s) {
    Runs byOffset, bySize;
    BTreeWalker w;
    for (void* r = BTreeWalkLast(&w, &s->byOffset); r; r = BTreeWalkPrev(&w)) {
        auto* run = static_cast<ArchiveSpaceRun*>(r);
        byOffset.insert(byOffset.begin(), {run->offset, run->size});
    }
    for (void* r = BTreeWalkLast(&w, &s->bySize); r; r = BTreeWalkPrev(&w)) {
        auto* run = static_cast<ArchiveSpaceRun*>(r);
        bySize.push_back({run->offset, run->size});
    }
    // The size tree yields another order, so its runs are sorted by offset before the comparison;
    // a run that is missing from one tree or stale in it then shows up.
    std::sort(bySize.begin(), bySize.end());
    EXPECT_EQ(byOffset, bySize) << "the two trees disagree";
    return byOffset;
}

class Env : public ::testing::Environment {
public:
    void SetUp() override { m_dir = std::make_unique<OsTestDataDir>("space"); }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<OsTestDataDir> m_dir;
};
const auto* const s_env = QzAddFileEnvironment(new Env, __FILE__);

}  // namespace

TEST(ArchiveSpace, AllocationsRoundToTheBlockAndGrowTheEnd) {
    Space sp(512);
    EXPECT_EQ(ArchiveSpaceAlloc(&sp.s, 1), 0u);
    EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 512u);
    EXPECT_EQ(ArchiveSpaceAlloc(&sp.s, 600), 512u);
    EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 1536u);
    EXPECT_EQ(ArchiveSpaceAlloc(&sp.s, 0xFFFFFFFFu), 1536u);  // rounding past 32 bits
    EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 1536u + 0x100000000ull);
}

TEST(ArchiveSpace, FreeingTheLastRunMovesTheEndBackOverAFreeRunBeforeIt) {
    Space sp(512);
    const u64 a = ArchiveSpaceAlloc(&sp.s, 512), b = ArchiveSpaceAlloc(&sp.s, 512),
              c = ArchiveSpaceAlloc(&sp.s, 1024);
    ArchiveSpaceFree(&sp.s, b, 512);
    sp.Commit();
    EXPECT_EQ(FreeRuns(&sp.s), (Runs{{512, 512}}));
    EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 2048u);
    // The size is rounded as in an allocation: 1000 gives 1024, so the run covers 1024 to 2048 and
    // reaches the end. The end drops to 1024, where the free run from 512 now finishes, and goes
    // on down to 512.
    ArchiveSpaceFree(&sp.s, c, 1000);
    sp.Commit();
    EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 512u);
    EXPECT_TRUE(FreeRuns(&sp.s).empty());
    // Without a free run in front, only the freed run goes.
    ArchiveSpaceFree(&sp.s, a, 512);
    sp.Commit();
    EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 0u);
}

TEST(ArchiveSpace, BestFitTakesTheSmallestFittingRunAtItsLowestOffset) {
    struct Case {
        const char* name;
        std::vector<ArchiveSpaceEntry> used;  // the gaps between them are the free runs
        u32 request;
        u64 expect;
        Runs after;
    };
    // The second case traced: the gaps are 512 to 2560 (2048 bytes) and 3072 to 4608 (1536 bytes).
    // A request for 1024 takes the smaller gap at 3072 and leaves 512 bytes at 4096. In the first
    // case 1000 rounds to 1024 and uses up a gap whole.
    const Case cases[] = {
        {"equal sizes: lowest offset", {{0, 2048}, {3072, 1024}, {5120, 512}}, 1000, 2048, {{4096, 1024}}},
        {"smaller run wins over lower offset",
         {{0, 512}, {2560, 512}, {4608, 512}},
         1024,
         3072,
         {{512, 2048}, {4096, 512}}},
        {"larger runs of one size: lowest offset, remainder stays",
         {{0, 512}, {2560, 512}, {5120, 512}},
         512,
         512,
         {{1024, 1536}, {3072, 2048}}},
        {"nothing fits: at the end", {{0, 512}, {1024, 512}}, 1024, 1536, {{512, 512}}},
    };
    for (const Case& c : cases) {
        Space sp;
        ASSERT_TRUE(ArchiveSpaceReset(&sp.s, 512, c.used.data(), (u32)c.used.size(), 1u << 20)) << c.name;
        EXPECT_EQ(ArchiveSpaceAlloc(&sp.s, c.request), c.expect) << c.name;
        EXPECT_EQ(FreeRuns(&sp.s), c.after) << c.name;
    }

    // Many larger runs of one size spread over several tree nodes: the lowest offset first, and
    // its remainder, now the smallest, next.
    std::vector<ArchiveSpaceEntry> used;
    // Used and free halves of 2048 bytes alternate every 4096. The last entry has nothing after
    // it, so 200 entries make 199 gaps of four blocks.
    for (u64 i = 0; i < 200; ++i) used.push_back({i * 4096, 2048});
    Space sp;
    ASSERT_TRUE(ArchiveSpaceReset(&sp.s, 512, used.data(), (u32)used.size(), 1u << 30));
    // For example, k = 5 is the second block of the second gap: 4096 + 2048 + 512 = 6656.
    for (u64 k = 0; k < 199 * 4; ++k)
        ASSERT_EQ(ArchiveSpaceAlloc(&sp.s, 512), (k / 4) * 4096 + 2048 + (k % 4) * 512) << k;
    EXPECT_TRUE(FreeRuns(&sp.s).empty());
}

TEST(ArchiveSpace, AFreedRunBetweenTwoFreeRunsMergesAllThree) {
    Space sp(512);
    u64 at[5];
    for (u64& a : at) a = ArchiveSpaceAlloc(&sp.s, 512);
    // at[4] stays allocated, so none of these frees reaches the end and the runs stay in the
    // trees.
    ArchiveSpaceFree(&sp.s, at[1], 512);
    ArchiveSpaceFree(&sp.s, at[3], 512);
    sp.Commit();
    EXPECT_EQ(FreeRuns(&sp.s), (Runs{{512, 512}, {1536, 512}}));
    ArchiveSpaceFree(&sp.s, at[2], 512);
    sp.Commit();
    EXPECT_EQ(FreeRuns(&sp.s), (Runs{{512, 1536}}));
    EXPECT_EQ(ArchiveSpaceAlloc(&sp.s, 1536), 512u);
}

TEST(ArchiveSpace, FreesWaitForTheCommitThatFollowsThem) {
    Space sp(512);
    const u64 x = ArchiveSpaceAlloc(&sp.s, 512);
    ArchiveSpaceAlloc(&sp.s, 512);  // keeps x off the end
    ArchiveSpaceFree(&sp.s, x, 512);
    // x is 0 and the run after it 512, so y lands at 1024 by growing the end, although x would
    // fit.
    const u64 y = ArchiveSpaceAlloc(&sp.s, 512);
    EXPECT_NE(y, x) << "pending run reused";
    ArchiveSpaceBeginCommit(&sp.s);
    ArchiveSpaceFree(&sp.s, y, 512);  // freed during the commit
    EXPECT_NE(ArchiveSpaceAlloc(&sp.s, 512), x) << "reused before its commit completed";
    ArchiveSpaceProcess(&sp.s);
    EXPECT_EQ(FreeRuns(&sp.s), (Runs{{x, 512}}));  // y waits for the next commit
    EXPECT_EQ(ArchiveSpaceAlloc(&sp.s, 512), x);
    sp.Commit();
    EXPECT_EQ(FreeRuns(&sp.s), (Runs{{y, 512}}));
}

TEST(ArchiveSpace, ResetRebuildsTheGapsAndRefusesADamagedTable) {
    {
        Space sp;
        // The first entry fills its block to 512, and the empty one at 512 takes no space, leaving
        // a gap up to 1024. The third runs to 2024, rounded to 2048, which opens the gap up to
        // 4096.
        const ArchiveSpaceEntry ok[] = {{0, 32}, {512, 0}, {1024, 1000}, {4096, 100}};
        ASSERT_TRUE(ArchiveSpaceReset(&sp.s, 512, ok, 4, 4196));
        EXPECT_EQ(FreeRuns(&sp.s), (Runs{{512, 512}, {2048, 2048}}));
        EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 4608u);  // the last run rounded up, past the file's end
    }
    const u64 big = ~0ull;
    struct Case {
        const char* name;
        std::vector<ArchiveSpaceEntry> entries;
        u64 fileSize;
    };
    // The two wraps differ. 1024 plus big - 100 overflows 64 bits in the sum itself. big - 1023
    // plus 1000 still fits, 24 below 2^64, and overflows only when rounded up to the block.
    const Case bad[] = {
        {"overlap", {{0, 1024}, {512, 512}}, 1 << 20},
        {"two runs in one block", {{0, 100}, {0, 10}}, 1 << 20},
        {"out of order", {{4096, 512}, {0, 512}}, 1 << 20},
        {"past the file", {{0, 512}, {512, 513}}, 1024},
        {"offset past the file", {{big - 511, 1}}, 1 << 20},
        {"offset off the grid", {{0, 512}, {700, 10}}, 1 << 20},
        {"size that wraps", {{1024, big - 100}}, big},
        {"rounding that wraps", {{big - 1023, 1000}}, big},
    };
    for (const Case& c : bad) {
        Space sp;
        EXPECT_FALSE(ArchiveSpaceReset(&sp.s, 512, c.entries.data(), (u32)c.entries.size(), c.fileSize))
            << c.name;
        EXPECT_TRUE(FreeRuns(&sp.s).empty()) << c.name;
        EXPECT_EQ(ArchiveSpaceGetEnd(&sp.s), 0u) << c.name;
    }
}

TEST(ArchiveSpace, SpareNodesAreCappedAtSixteen) {
    Space sp(512);
    std::vector<u64> runs;
    for (int i = 0; i < 40; ++i) runs.push_back(ArchiveSpaceAlloc(&sp.s, 512));
    // Alternate runs are freed, 20 in number, so no two can merge; the last run, index 39, stays
    // in use and holds the end.
    for (size_t i = 0; i < runs.size(); i += 2) ArchiveSpaceFree(&sp.s, runs[i], 512);
    sp.Commit();
    EXPECT_EQ(sp.s.spareCount, ARCHIVE_SPACE_MAX_SPARE);
    ArchiveSpaceFree(&sp.s, runs[1], 512);
    EXPECT_EQ(sp.s.spareCount, ARCHIVE_SPACE_MAX_SPARE - 1);  // reused
}

TEST(ArchiveSpace, RandomUseKeepsTheFileTiled) {
    // Used, pending, processing and free runs must tile [0, end) exactly, free runs never touch,
    // and no free run ends at the end.
    std::mt19937 rng(11);
    Space sp(512);
    std::map<u64, u64> used;  // offset -> rounded size
    // waiting holds frees made since the last commit began, inFlight those that the running commit
    // will release. They mirror the allocator's own two stages.
    std::vector<std::pair<u64, u64>> waiting, inFlight;
    for (int step = 0; step < 6000; ++step) {
        // Half the steps allocate, four in ten free, and one in ten begins a commit or, with runs
        // in flight, processes it.
        const u32 op = rng() % 10;
        if (op < 5 || used.empty()) {
            const u32 size = 1 + rng() % 5000;
            const u64 at = ArchiveSpaceAlloc(&sp.s, size);
            ASSERT_EQ(at % 512, 0u);
            used[at] = (size + 511) / 512 * 512;
        } else if (op < 9) {
            auto it = used.begin();
            std::advance(it, rng() % used.size());
            // Taking off 17 gives a size inside the last block, such as 495 for 512, which must
            // round back to the same run.
            ArchiveSpaceFree(&sp.s, it->first, (u32)it->second - (rng() % 2 ? 0 : 17));
            waiting.push_back(*it);
            used.erase(it);
        } else if (inFlight.empty()) {
            ArchiveSpaceBeginCommit(&sp.s);
            inFlight.insert(inFlight.end(), waiting.begin(), waiting.end());
            waiting.clear();
        } else {
            ArchiveSpaceProcess(&sp.s);
            inFlight.clear();
        }
        if (step % 50 != 0) continue;
        const Runs free = FreeRuns(&sp.s);
        std::vector<std::pair<u64, u64>> all(used.begin(), used.end());
        all.insert(all.end(), waiting.begin(), waiting.end());
        all.insert(all.end(), inFlight.begin(), inFlight.end());
        all.insert(all.end(), free.begin(), free.end());
        std::sort(all.begin(), all.end());
        u64 at = 0;
        for (auto& [o, s] : all) {
            ASSERT_EQ(o, at) << "gap or overlap at step " << step;
            at = o + s;
        }
        ASSERT_EQ(at, ArchiveSpaceGetEnd(&sp.s)) << step;
        for (size_t i = 1; i < free.size(); ++i) {
            ASSERT_LT(free[i - 1].first + free[i - 1].second, free[i].first) << "free runs touch";
        }
        if (!free.empty()) {
            ASSERT_LT(free.back().first + free.back().second, ArchiveSpaceGetEnd(&sp.s));
        }
    }
}

TEST(ArchiveSpaceDeath, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"allocate 0",
         [] {
             Space sp(512);
             ArchiveSpaceAlloc(&sp.s, 0);
         }},
        {"block size not a power of two",
         [] {
             Space sp;
             ArchiveSpaceReset(&sp.s, 768, nullptr, 0, 0);
         }},
        {"block size 0",
         [] {
             Space sp;
             ArchiveSpaceReset(&sp.s, 0, nullptr, 0, 0);
         }},
        {"free without a block size",
         [] {
             Space sp;
             ArchiveSpaceFree(&sp.s, 0, 512);
         }},
        {"freed twice",
         [] {
             Space sp(512);
             u64 a = ArchiveSpaceAlloc(&sp.s, 512);
             ArchiveSpaceAlloc(&sp.s, 512);
             ArchiveSpaceFree(&sp.s, a, 512);
             ArchiveSpaceFree(&sp.s, a, 512);
             sp.Commit();
         }},
        {"freed over a free run",
         [] {
             Space sp(512);
             u64 a = ArchiveSpaceAlloc(&sp.s, 1024);
             ArchiveSpaceAlloc(&sp.s, 512);
             // The upper half, 512 to 1024, is free before the whole 1024 bytes are freed again,
             // so the two runs overlap without starting at the same offset.
             ArchiveSpaceFree(&sp.s, a + 512, 512);
             sp.Commit();
             ArchiveSpaceFree(&sp.s, a, 1024);
             sp.Commit();
         }},
    };
    for (const Case& c : cases) {
        // A child runs each case, as a failed check ends the process; a case that returned would
        // fail the expectation. The empty pattern puts no demand on stderr.
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
    }
}
