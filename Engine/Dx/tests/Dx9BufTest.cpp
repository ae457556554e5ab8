// Vertex and index buffers over the recording device: placement in blocks, lock flags, block
// creation under scripted failures, the frame upkeep and the release before a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// Each test gets a windowed device on the recording layer, its buffer heap, and a log that starts
// empty. Tests then act through the DxBuf functions and check the result twice: in the heap's own
// bookkeeping and in the device calls that were logged.
class Dx9BufTest : public Dx9RecordFixture {
protected:
    // The log is cleared last, so exact comparisons of logged calls cover what the test itself
    // does and not the calls made while the device was set up.
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        u32 result = 1;
        m_dev = Core::CreateDevice(DX9_PROFILE_WINDOWED, &result);
        ASSERT_EQ(result, 0u);
        ASSERT_EQ(Core::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {DX9_APPLY_ALL_BITS}), 0u);
        ASSERT_NE(m_dev->device, nullptr);
        m_heap = DxBufHeap(m_dev);
        GxRecordClearLog();
    }
    // The assertion returns from this helper alone. If a script fails to load, the test is marked
    // as failed but its remaining lines still run.
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) out.push_back(GxRecordLogAt(i).name);
        return out;
    }
    // Collects one argument of each logged call with this name, in call order, so comparing the
    // whole vector checks the number and order of calls as well as their values. Output pointers
    // take no slot: for Lock, arguments 0, 1 and 2 are offset, size and flags.
    static std::vector<u64> Args(const char* name, u32 arg) {
        std::vector<u64> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogAt(i).args[arg]);
        return out;
    }
    // The format stays the same while the callers' strides vary from 1 to 32, so placement in
    // these tests follows the stride passed in and not one worked out from the format.
    DxBufferAlloc* Vertices(u32 stride, u32 count, bool dynamic) {
        return DxBufAllocVertices(m_heap, m_dev, 0x112, stride, count, nullptr, dynamic);
    }
    Dx9Device* m_dev = nullptr;
    DxBufferHeap* m_heap = nullptr;
};

using Dx9BufDeathTest = Dx9BufTest;

// The limit is checked from both sides: 174761 bytes still go into a shared block of the normal
// size, while one byte more gets a block of exactly its own size.
TEST_F(Dx9BufTest, TwoThirdsOfABlockGetsADedicatedBlockFreedWithIt) {
    struct Case {
        u32 bytes;
        u32 blockSize;
        bool dedicated;
    };
    for (const Case& c : {Case{174761, DXBUF_BLOCK_SIZE, false}, Case{174762, 174762, true}}) {
        SCOPED_TRACE(c.bytes);
        // Indices take two bytes each, so they can make up only an even size. The odd 174761 is
        // asked for as vertices of stride 1, and 174762 as 87381 indices.
        DxBufferAlloc* a = c.bytes % 2 ? Vertices(1, c.bytes, false) : DxBufAllocIndices(m_heap, m_dev, c.bytes / 2, false);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->block, nullptr);
        EXPECT_EQ(a->block->size, c.blockSize);
        EXPECT_EQ(a->offset, 0u);
        EXPECT_EQ(a->block->live, c.bytes);
        // A dedicated block counts its bytes as live but leaves used at 0, whereas a shared block
        // advances both.
        EXPECT_EQ(a->block->used, c.dedicated ? 0u : c.bytes);
        const u32 before = m_heap->blocks.Count();
        DxBufRelease(m_heap, a);
        EXPECT_EQ(m_heap->blocks.Count(), before);  // freeing waits for the upkeep
        DxBufHeapUpkeep(m_heap);
        // After the upkeep a dedicated block goes with its allocation. The shared block stays
        // although nothing in it is live, ready for the next allocation.
        EXPECT_EQ(m_heap->blocks.Count(), c.dedicated ? before - 1 : before);
    }
}

// Offsets are rounded up to a multiple of the stride, because draws address vertices by element
// number. The first allocation ends at byte 10, so the second, with stride 12, starts at 12 and
// ends at 12 + 36 = 48.
TEST_F(Dx9BufTest, AllocationsAreAlignedToTheirStrideAndKindsStayApart) {
    DxBufferAlloc* first = Vertices(10, 1, false);
    DxBufferAlloc* second = Vertices(12, 3, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->block, first->block);
    EXPECT_EQ(second->offset, 12u);
    // taken includes the padding: 2 skipped bytes plus 36 of data. Live is counted the same way,
    // 10 + 38 = 48, so releasing both allocations can bring it back to zero.
    EXPECT_EQ(second->taken, 38u);
    EXPECT_EQ(first->block->used, 48u);
    EXPECT_EQ(first->block->live, 48u);
    u32 start = 0, count = 0;
    DxBufElementRange(second, &start, &count);
    // Byte offset 12 divided by the stride 12 gives element 1.
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(count, 3u);

    DxBufferAlloc* dynamic = Vertices(12, 1, true);
    DxBufferAlloc* indices = DxBufAllocIndices(m_heap, m_dev, 3, false);
    ASSERT_TRUE(dynamic && indices);
    EXPECT_NE(dynamic->block, first->block);
    EXPECT_NE(indices->block, first->block);
    EXPECT_NE(indices->block->indexBuffer, nullptr);
    EXPECT_EQ(indices->block->vertexBuffer, nullptr);
    EXPECT_EQ(Args("CreateIndexBuffer", 2), std::vector<u64>{D3DFMT_INDEX16});
    // Two vertex blocks were made, one static and one dynamic, and both carry the dynamic usage
    // bit. The difference between the kinds lies in how the heap treats them, not in how the
    // device creates them.
    EXPECT_EQ(Args("CreateVertexBuffer", 1),
              (std::vector<u64>{D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC}));
}

// Expected locks, in order: d1 discards as the first lock of its dynamic block in this frame, d2
// appends at 12, s1 appends because it is static, and d1 appends the second time. After the upkeep
// the dynamic block is rewound, so d3 lands at offset 0 and discards again. With the compatibility
// bit set, the same lock passes no flags at all.
TEST_F(Dx9BufTest, LockFlagsFollowTheBlockKindAndTheHeapFrame) {
    DxBufferAlloc* d1 = Vertices(12, 1, true);
    DxBufferAlloc* d2 = Vertices(12, 1, true);
    DxBufferAlloc* s1 = Vertices(12, 1, false);
    for (DxBufferAlloc* a : {d1, d2, s1, d1}) {
        ASSERT_NE(DxBufLock(m_heap, m_dev, a), nullptr);
        DxBufUnlock(m_heap, a);
    }
    DxBufHeapUpkeep(m_heap);
    DxBufferAlloc* d3 = Vertices(12, 1, true);
    ASSERT_NE(DxBufLock(m_heap, m_dev, d3), nullptr);
    DxBufUnlock(m_heap, d3);
    m_dev->adapter.compatFlags |= DX9_COMPAT_NO_LOCK_FLAGS;
    ASSERT_NE(DxBufLock(m_heap, m_dev, d3), nullptr);
    DxBufUnlock(m_heap, d3);
    const u64 discard = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, append = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    EXPECT_EQ(Args("Lock", 2), (std::vector<u64>{discard, append, append, append, discard, 0}));
    EXPECT_EQ(Args("Lock", 0), (std::vector<u64>{0, 12, 0, 0, 0, 0}));
}

// A failed creation in the default pool (0) evicts managed resources and tries that pool once
// more, then tries system memory (2). If this fails too, the allocation is null and no block is
// added. The error in the last case skips the retries and the eviction and asks for a device reset
// instead.
TEST_F(Dx9BufTest, BlockCreationFallsBackThroughThePools) {
    struct Case {
        const char* script;
        bool made;
        std::vector<u64> pools;
        bool evicted;
        bool reset;
    };
    const Case cases[] = {
        {"fail CreateVertexBuffer 1 0x8876086c\n", true, {0, 0}, true, false},
        {"fail CreateVertexBuffer 1 0x8876086c\nfail CreateVertexBuffer 2 0x8876086c\n", true, {0, 0, 2}, true, false},
        {"fail CreateVertexBuffer 1 0x8876086c\nfail CreateVertexBuffer 2 0x8876086c\n"
         "fail CreateVertexBuffer 3 0x8876017c\n",
         false, {0, 0, 2}, true, false},
        {"fail CreateVertexBuffer 1 0x88760827\n", false, {0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case must start from a clean log and no reset request, since both are compared as
        // totals. The call numbers in a script also count afresh for each case.
        GxRecordClearLog();
        m_dev->resetRequest = 0;
        Script(c.script);
        const u32 blocks = m_heap->blocks.Count();
        DxBufferAlloc* a = Vertices(12, 1, false);
        EXPECT_EQ(a != nullptr, c.made);
        EXPECT_EQ(m_heap->blocks.Count(), blocks + (c.made ? 1 : 0));
        EXPECT_EQ(Args("CreateVertexBuffer", 3), c.pools);
        EXPECT_EQ(Args("EvictManagedResources", 0).size(), c.evicted ? 1u : 0u);
        EXPECT_EQ(m_dev->resetRequest != 0, c.reset);
        // The release only queues the allocation. The upkeep then frees it, so that no allocation
        // still points into the blocks destroyed below.
        if (a) DxBufRelease(m_heap, a);
        DxBufHeapUpkeep(m_heap);
        // Start the next case with no shared block to fit into.
        while (DxBufferBlock* b = m_heap->blocks.First()) {
            // Destroying a block does not free the object itself, so the caller deletes it
            // afterwards. The loop relies on these two steps to take the block off the heap's
            // list.
            DxBufBlockDestroy(m_heap, b);
            delete b;
        }
    }
}

// The scripted failures cover all three attempts of the fallback, so no pool can rescue the
// allocation. Unlike the failures that yield a null allocation, running out of system memory ends
// the process.
TEST_F(Dx9BufDeathTest, OutOfMemoryWhileMakingABlockIsTheFatalReport) {
    EXPECT_EXIT(
        {
            Script("fail CreateIndexBuffer 1 0x8007000e\nfail CreateIndexBuffer 2 0x8007000e\n"
                   "fail CreateIndexBuffer 3 0x8007000e\n");
            DxBufAllocIndices(m_heap, m_dev, 3, true);
        },
        testing::ExitedWithCode(1), "");
    // The statement above ran in a child process, so the report has to outlive that process to be
    // read here in the parent.
    EXPECT_NE(ExeTestLastReport().find("Out of memory"), std::string::npos);
}

// Covers the three things the upkeep does to blocks. In the static block 160000 + 400 + 40000 =
// 200400 bytes are handed out and just 400 stay live after the releases, which makes it worth
// recycling.
TEST_F(Dx9BufTest, UpkeepDestroysIdleBlocksRewindsDynamicOnesAndRecyclesDeadStaticOnes) {
    // Static: three quarters and a bit handed out, all but a sliver released.
    DxBufferAlloc* big = Vertices(4, 40000, false);
    DxBufferAlloc* keep = Vertices(4, 100, false);
    DxBufferAlloc* other = Vertices(4, 10000, false);
    DxBufferAlloc* dyn = Vertices(4, 100, true);
    ASSERT_TRUE(big && keep && other && dyn);
    ASSERT_EQ(big->block, keep->block);
    DxBufferBlock* stat = big->block;
    DxBufRelease(m_heap, big);
    DxBufRelease(m_heap, other);
    DxBufTouch(m_heap, keep);
    DxBufTouch(m_heap, dyn);
    GxRecordClearLog();
    DxBufHeapUpkeep(m_heap);
    // Recycling takes the block away from an allocation that is still held. A holder must
    // therefore check block before each use and copy its data again when it is null.
    EXPECT_EQ(keep->block, nullptr);
    EXPECT_EQ(stat->used, 0u);
    EXPECT_EQ(stat->live, 0u);
    // The single lock belongs to the static block: size 0 locks the whole buffer and the discard
    // lets the driver hand out fresh storage. Rewinding the dynamic block needs no lock here, as
    // its next first lock discards.
    EXPECT_EQ(Args("Lock", 2), std::vector<u64>{D3DLOCK_DISCARD});
    EXPECT_EQ(Args("Lock", 1), std::vector<u64>{0});
    EXPECT_EQ(m_heap->blocks.Count(), 2u);

    // Bound now, the dynamic block lives through 600 frames and goes at the 601st.
    for (u32 i = 0; i < DXBUF_IDLE_FRAMES; ++i) DxBufHeapUpkeep(m_heap);
    EXPECT_EQ(m_heap->blocks.Count(), 2u);
    // The recycled static block has been idle just as long, so the same upkeep takes both.
    DxBufHeapUpkeep(m_heap);
    EXPECT_EQ(m_heap->blocks.Count(), 0u);
    // An allocation that lost its block must still be released, or its record would stay in
    // allocs. The dynamic one was never released by the test; the upkeeps dropped it.
    DxBufRelease(m_heap, keep);
    DxBufHeapUpkeep(m_heap);
    EXPECT_TRUE(m_heap->allocs.IsEmpty());

    // The frame counter skips 0 when it wraps: 0xFFFFFFFF is followed by 1.
    m_heap->frame = 0xFFFFFFFF;
    DxBufHeapUpkeep(m_heap);
    EXPECT_EQ(m_heap->frame, 1u);
}

// Kind 4 names an entry of the index table and kind 5 one of the vertex table. An id past the end
// of its table must be ignored without growing the table, because a release can name an object
// that was never copied for this device.
TEST_F(Dx9BufTest, ReleaseCommandsEmptyHeldEntriesOnly) {
    Dx9BufferSet* set = DxBufSet(m_dev);
    DxBufferAlloc* a = DxBufAllocIndices(m_heap, m_dev, 3, false);
    set->indices.resize(3);
    set->indices[2] = {a, 3};
    Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {4, 7});
    EXPECT_EQ(set->indices.size(), 3u);
    EXPECT_EQ(set->indices[2].alloc, a);
    EXPECT_TRUE(m_heap->pending.IsEmpty());
    Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {4, 2});
    EXPECT_EQ(set->indices[2].alloc, nullptr);
    EXPECT_EQ(m_heap->pending.First(), a);
    // Three 16-bit indices are 6 bytes, still counted as live although the table has let go of the
    // allocation.
    EXPECT_EQ(a->block->live, 6u);  // the data stays until the upkeep
    DxBufHeapUpkeep(m_heap);
    EXPECT_TRUE(m_heap->allocs.IsEmpty());
    Core::Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {5, 0});  // an empty table
}

// Direct3D 9 refuses a Reset while default-pool buffers exist, and a buffer that is still bound is
// kept alive by the device. Both kinds are therefore bound first, and the reset command has to
// unbind and release them by itself.
TEST_F(Dx9BufTest, ReleasingEverythingLeavesNothingInTheDefaultPoolForTheReset) {
    DxBufferAlloc* v = Vertices(12, 3, false);
    DxBufferAlloc* i = DxBufAllocIndices(m_heap, m_dev, 3, true);
    ASSERT_TRUE(v && i);
    DxBufSetStream(m_dev, v);
    DxBufSetIndices(m_dev, i);
    DxBufSetStream(m_dev, v);  // already bound
    // One entry, the stride 12, shows that the second bind of the same allocation made no device
    // call.
    EXPECT_EQ(Args("SetStreamSource", 3), std::vector<u64>{12});
    EXPECT_EQ(Args("SetIndices", 0).size(), 1u);
    EXPECT_EQ(Core::Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    // The whole buffer state goes with the reset, so the test does not use v, i or m_heap after
    // this point.
    EXPECT_EQ(m_dev->buffers, nullptr);
    const auto names = Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Reset"), names.end());
    EXPECT_EQ(m_dev->lost, 0u);
    EXPECT_EQ(m_dev->resetRequest, 0u);
}

// Buffers must not be released while a batch is open. The batch flag is set inside the statement,
// so it is set in the child process and does not leak into the parent's teardown.
TEST_F(Dx9BufDeathTest, ReleasingEverythingInsideABatchIsAFailedCheck) {
    EXPECT_EXIT(
        {
            DxBufSetInsideBatch(m_dev, true);
            DxBufReleaseAll(m_dev);
        },
        testing::ExitedWithCode(1), "");
}

// Counted at namespace scope because the hook that increments it is a lambda without captures.
u32 s_heapCalls = 0;

// Once one frame has filled the heap's stock of records and blocks, an equal frame must run on
// what the upkeep gave back. The dynamic allocations are not released one by one; the upkeep
// reclaims them.
TEST_F(Dx9BufTest, ASteadyFrameOfDynamicAllocationsTakesNothingFromTheHeap) {
    auto frame = [this] {
        // The sizes run from 3 to 42 vertices and repeat, 6550 vertices or 209600 bytes a frame,
        // so that reuse does not depend on equal sizes.
        for (u32 i = 0; i < 300; ++i) {
            DxBufferAlloc* a = Vertices(32, 3 + i % 40, true);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(DxBufLock(m_heap, m_dev, a), nullptr);
            DxBufUnlock(m_heap, a);
            DxBufTouch(m_heap, a);
        }
        DxBufHeapUpkeep(m_heap);
    };
    // This frame is expected to allocate, so it has to run before the hook is installed.
    frame();
    const u32 blocks = m_heap->blocks.Count();
    s_heapCalls = 0;
    const MemTestHooks hooks = {[](u32) {
                                    ++s_heapCalls;
                                    return false;
                                },
                                nullptr, nullptr};
    MemTestSetHooks(&hooks);
    frame();
    // The hook comes off before the checks, so that memory taken by the test framework is not
    // counted, and before hooks goes out of scope.
    MemTestSetHooks(nullptr);
    EXPECT_EQ(s_heapCalls, 0u);
    EXPECT_EQ(m_heap->blocks.Count(), blocks);
}

// The buffers and the core each work out a stride from the format bits and must agree, since one
// side's vertices are copied into the other's ranges. For example, 0x105 is 12 bytes of position,
// 12 of normal and 8 of texture coordinates, 32 in all; 0x107 adds a 4-byte matrix index for 36.
TEST(Dx9BufStride, TheStrideRuleMatchesTheCoreLayout) {
    struct Case {
        u32 format;
        u32 stride;
    };
    for (const Case& c : {Case{0x105, 32}, Case{0x107, 36}, Case{0x141, 32}, Case{0x337, 68}, Case{0x8001, 76}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(DxBufStride(c.format), c.stride);
        EXPECT_EQ(DxBufStride(c.format), GrGeosetStride(c.format));
    }
}

// The index follows three floats, so it lies at byte 12 of a vertex and at 36 + 12 = 48 for the
// second one. The first vertex holds a larger value to show that the last is read, not the
// greatest. No vertices, or a format without the index, give 0.
TEST(Dx9BufStride, TheLastMatrixIndexIsReadAfterThePositionOfTheLastVertex) {
    std::vector<u8> v(2 * 36, 0);
    const u32 index = 0x01020304;
    std::memcpy(&v[36 + 12], &index, 4);
    std::memcpy(&v[12], "\xff\xff\xff\xff", 4);
    EXPECT_EQ(DxBufLastMatrixIndex(2, v.data(), 0x107), index);
    EXPECT_EQ(DxBufLastMatrixIndex(0, v.data(), 0x107), 0u);
    EXPECT_EQ(DxBufLastMatrixIndex(2, v.data(), 0x105), 0u);
}

// ---- Draw preparation over a stand-in core ----

struct Store {
    // One geoset as the replacement callbacks serve it: two triangles over four vertices, in a
    // store of five. The spare vertex makes a copy of the whole store differ in size from a copy
    // of the used part.
    std::vector<u16> indices{0, 1, 2, 2, 1, 3};
    u32 usedVertices = 4;
    std::vector<u8> vertices = std::vector<u8>(5 * 32, 0);
    u32 format = 0x105;
    u32 converts = 0;
    bool throwOnConvert = false;
    std::vector<std::pair<u32, u32>> held;
};
// The callbacks are plain functions without a context argument, so their state is reached through
// this one shared object. It outlives a test and must be reset by whoever relies on its contents.
Store& St() {
    static Store s;
    return s;
}
u32 GetIndices(u32, const u16** out, u32* used) {
    *out = St().indices.data();
    *used = St().usedVertices;
    return static_cast<u32>(St().indices.size());
}
// Returns the size of the whole store, 160 / 32 = 5 vertices, while GetIndices reports the 4 that
// the geoset uses.
u32 GetVertices(u32, const void** out, u32* format) {
    *out = St().vertices.data();
    *format = St().format;
    return static_cast<u32>(St().vertices.size() / DxBufStride(St().format));
}
// The call is counted before it can throw, so converts also includes copies that failed.
void Convert(void* dest, u32 destFormat, const void*, u32, u32 count, const GrMatrixRecord*) {
    ++St().converts;
    if (St().throwOnConvert) throw GxFault{"DdiConvertFvf"};
    std::memset(dest, 0x5A, static_cast<size_t>(count) * DxBufStride(destFormat));
}
void MarkHeld(u32, u32 kind, u32 id) { St().held.push_back({kind, id}); }

// Replaces four of the core's callbacks and leaves the rest of the table as it was, so a draw can
// be prepared without creating real geosets.
class Dx9BufDrawTest : public Dx9BufTest {
protected:
    void SetUp() override {
        Dx9BufTest::SetUp();
        St() = Store{};
        m_table = *Core::Table();
        m_table.geosetGetIndices = GetIndices;
        m_table.geosetGetVertices = GetVertices;
        m_table.convertFvf = Convert;
        m_table.idMarkHeld = MarkHeld;
        Dx9DdiSetCallbacks(&m_table);
    }
    struct Out {
        u32 skinned, type, count;
        DxBufferAlloc *v, *i;
    };
    // The geoset id 3 and the store id 2 differ on purpose: the first selects the index table
    // entry, the second the vertex table entry, and a mix-up would show. Fields that are not set
    // stay zero.
    Out Draw(u32 flags = 0, u32 programFlags = 0) {
        std::vector<u8> r(GR_CMD_SIZE_DRAW_PART);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_GEOMETRY, 3);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_VERTEX_DATA, 2);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_MATERIAL_FLAGS, flags);
        Out o = {};
        DxBufPrepareGeoset(m_dev, programFlags, r.data(), &o.skinned, &o.type, &o.v, &o.i, &o.count);
        return o;
    }
    GrDdiCallbacks m_table = {};
};

// The vertex copy is kept per store and the index copy per geoset, and each is made again only
// when its allocation has no block left.
TEST_F(Dx9BufDrawTest, AGeosetIsCopiedOnceAndAgainAfterItsBlockIsGone) {
    const Out first = Draw();
    ASSERT_TRUE(first.v && first.i);
    EXPECT_EQ(first.count, 4u);
    EXPECT_EQ(first.skinned, 0u);
    EXPECT_EQ(first.v->size, 5u * 32);  // the whole store, not only the vertices the geoset uses
    // Vertices are marked as held before indices, each once when its copy is made: kind 5 with the
    // store's id, then kind 4 with the geoset's.
    EXPECT_EQ(St().held, (std::vector<std::pair<u32, u32>>{{5, 2}, {4, 3}}));
    EXPECT_EQ(Core::S().counters[DXBUF_COUNTER_STATIC], 5u);
    const Out again = Draw();
    EXPECT_EQ(again.v, first.v);
    EXPECT_EQ(again.i, first.i);
    EXPECT_EQ(again.count, 4u);
    EXPECT_EQ(St().converts, 1u);

    DxBufferBlock* block = first.v->block;
    DxBufBlockDestroy(m_heap, block);  // as a recycle would leave it
    delete block;
    const Out third = Draw();
    // The old allocation is queued but not yet freed, so the new one cannot reuse its address and
    // the comparison is reliable.
    EXPECT_NE(third.v, first.v);
    EXPECT_EQ(third.i, first.i);
    EXPECT_EQ(St().converts, 2u);
    EXPECT_EQ(m_heap->pending.First(), first.v);
}

// Depths are looked up by vertex index. With depths 0 to 3, triangle (0,1,2) has minimum 0 and
// maximum 2, and (2,1,3) has 1 and 3, so the second goes first under either key.
TEST(Dx9BufSort, TrianglesGoLargerKeyFirstAndTiesByTheirIndices) {
    for (u32 flag : {DXBUF_SORT_MIN, DXBUF_SORT_MAX}) {
        SCOPED_TRACE(flag);
        St().indices = {0, 1, 2, 2, 1, 3};
        std::vector<u16> sorted = St().indices;
        std::vector<float> depths{0, 1, 2, 3};
        DxBufSortByDepths(flag, depths.data(), 6, sorted.data());
        EXPECT_EQ(sorted, (std::vector<u16>{2, 1, 3, 0, 1, 2}));
    }
    // All sums are 3, so the triangles are ordered by their indices, ascending. The order inside a
    // triangle is kept, because changing it could flip the winding.
    std::vector<u16> ties{4, 0, 1, 0, 4, 1, 0, 1, 4};
    const std::vector<float> same(5, 1.0f);
    DxBufSortByDepths(DXBUF_SORT_SUM, same.data(), 9, ties.data());
    EXPECT_EQ(ties, (std::vector<u16>{0, 1, 4, 0, 4, 1, 4, 0, 1}));
}

// Bit 0x4 is the normal: one flag adds it always, the other not when 0x8 is present. The
// packed-frame flag replaces 0x4, 0x10 and 0x20 with 0x40, so 0x135 and 0x175 both become 0x141. A
// format with 0x40 and neither 0x10 nor 0x20 is left alone, as 0x145 shows.
TEST(Dx9BufFormat, ProgramFlagsChangeTheCopysFormat) {
    struct Case {
        u32 source, flags, target;
    };
    const Case cases[] = {
        {0x101, DXBUF_PROGRAM_NORMAL_UNLESS_COLOUR, 0x105},
        {0x109, DXBUF_PROGRAM_NORMAL_UNLESS_COLOUR, 0x109},
        {0x109, DXBUF_PROGRAM_NORMAL, 0x10D},
        {0x135, DXBUF_PROGRAM_PACKED_FRAME, 0x141},
        {0x175, DXBUF_PROGRAM_PACKED_FRAME, 0x141},
        {0x145, DXBUF_PROGRAM_PACKED_FRAME, 0x145},
        {0x101, DXBUF_PROGRAM_PACKED_FRAME, 0x141},
        {0x107, 0, 0x107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source << " " << c.flags);
        EXPECT_EQ(DxBufTargetFormat(c.source, c.flags), c.target);
    }
}

std::vector<std::u16string> s_logged;

// A fault during the vertex copy must not leave a half-written allocation in the table, or later
// draws would reuse it. The next draw tries again, and the index copy made meanwhile stays valid.
TEST_F(Dx9BufDrawTest, ACopyThatFaultsKeepsNothingAndTheFirstFaultIsLoggedOnce) {
    s_logged.clear();
    // Whether a fault was already reported outlasts a single test, so it is cleared here to make
    // the first fault log again.
    DxBufResetReportForTest();
    const LogListener listen = [](int level, const char16_t* text) {
        if (level == 2) s_logged.push_back(text);
    };
    LogAddListener(listen);
    St().throwOnConvert = true;
    Draw();
    const Out o = Draw();
    // Removed before the assertions, since a failing one returns at once and would leave the
    // listener installed.
    LogRemoveListener(listen);
    ASSERT_EQ(s_logged.size(), 1u);
    const std::u16string& line = s_logged[0];
    const std::u16string head = u"Exception while outputting static geoset vertices to 0x";
    ASSERT_EQ(line.substr(0, head.size()), head);
    // The 16 characters skipped are the destination address in hex, which differs from run to run.
    // The size is 5 vertices of 32 bytes.
    EXPECT_EQ(line.substr(head.size() + 16), u" size 160.\n");
    EXPECT_EQ(DxBufSet(m_dev)->vertices[2].alloc, nullptr);
    // The index copy was marked on the first draw and reused on the second; the vertex store was
    // never marked, because no copy of it succeeded.
    EXPECT_EQ(St().held, (std::vector<std::pair<u32, u32>>{{4, 3}}));
    St().throwOnConvert = false;
    const Out again = Draw();
    EXPECT_NE(DxBufSet(m_dev)->vertices[2].alloc, nullptr);
    EXPECT_EQ(again.i, o.i);
}

// ---- Draw preparation over the core's own geosets, models and view snapshots ----

// Position, matrix index, normal, one texture set; skinned copies drop the index.
constexpr u32 BONED = 0x107;
constexpr u32 UNBONED = 0x105;
constexpr u32 BONED_STRIDE = 36, UNBONED_STRIDE = 32;
// With different counts and strides the two paths give different sizes: 5 * 36 = 180 bytes for a
// static copy, 4 * 32 = 128 for a skinned one.
constexpr u32 STORE_VERTICES = 5, USED_VERTICES = 4;
constexpr float MOVED = 10;

struct BonedVertex {
    float p[3];
    u32 matrix;
    float n[3];
    float uv[2];
};
// The struct is handed to the core as raw vertex data, so padding or a changed field would shift
// what the format describes.
static_assert(sizeof(BonedVertex) == BONED_STRIDE);

// State shared with the dynaset callbacks below, which have no context argument; SetUp resets it
// for each test.
struct Dyn {
    bool fault = false;
    u32 writes = 0;
};
Dyn& Dy() {
    static Dyn d;
    return d;
}
u32 DynFormat(u32) {
    return UNBONED;
}
u32 DynIndexCount(u32) {
    return 6;
}
u32 DynVertexCount(u32) {
    return USED_VERTICES;
}
// Counts the call before a possible throw, so faulted writes are included. The indices wrap at the
// vertex count, 0 1 2 3 0 1, a pattern the test can read back, and transformed reports whether
// matrices were passed in.
void DynWrite(u32 vertexCount, void* vertices, u32 format, u32 indexCount, u16* indices, u32, u32,
              const GrMatrixRecord* matrices, u32* transformed, u32) {
    ++Dy().writes;
    if (Dy().fault) throw GxFault{"DdiDynOutput"};
    std::memset(vertices, 0, static_cast<size_t>(vertexCount) * DxBufStride(format));
    for (u32 i = 0; i < indexCount; ++i) indices[i] = static_cast<u16>(i % vertexCount);
    *transformed = matrices != nullptr;
}

// A geoset of two sections (matrices 0 and 1) whose index list uses four of its five vertices,
// in a one-part model whose second matrix moves along x; vertex i lies at (i, 0, i).
class Dx9BufModelTest : public Dx9BufDrawTest {
protected:
    // The base fixture has installed its replacements, so the core's own functions are put back
    // over them and the table is set again. Marking as held stays replaced, which is why St().held
    // still records here.
    void SetUp() override {
        Dx9BufDrawTest::SetUp();
        Dy() = Dyn{};
        m_table.geosetGetIndices = GR_DDI_CALLBACKS.geosetGetIndices;
        m_table.geosetGetVertices = GR_DDI_CALLBACKS.geosetGetVertices;
        m_table.convertFvf = GR_DDI_CALLBACKS.convertFvf;
        m_table.computePlaneDistances = GR_DDI_CALLBACKS.computePlaneDistances;
        m_table.dynasetGetFormat = DynFormat;
        m_table.dynasetGetIndexCount = DynIndexCount;
        m_table.dynasetGetVertexCount = DynVertexCount;
        m_table.dynasetWrite = DynWrite;
        Dx9DdiSetCallbacks(&m_table);

        std::vector<BonedVertex> v;
        for (u32 i = 0; i < STORE_VERTICES; ++i)
            v.push_back({{float(i), 0, float(i)}, i < 2 ? 0u : 1u, {0, 0, 1}, {0, 0}});
        // Vertices 0 and 1 use matrix 0 and the rest matrix 1, so a skinned copy shows for each
        // vertex which matrix moved it.
        const u32 matrices[2] = {0, 1};
        m_geoset = GrGeosetCreateEx(STORE_VERTICES, BONED, v.data(), 0, nullptr, 2, nullptr, 2, matrices, 0);
        ASSERT_NE(m_geoset, nullptr);
        const u16 indices[6] = {0, 1, 2, 2, 1, 3};
        GrGeosetSetIndices(m_geoset, 6, indices, USED_VERTICES, 0);
        GrGeosetGetIds(GrGeosetFromHandle(m_geoset), &m_geosetId, &m_storeId);
        m_model = GrModelCreate(1, &m_geoset);
        ASSERT_NE(m_model, nullptr);
        GrMatrixRecord identity, moved;
        GrMatrixIdentity(&identity);
        GrMatrixTranslateWorld(&moved, {MOVED, 0, 0}, identity);
        // A new model's section matrices are empty until its transforms are set.
        GrModelSetTransform(m_model, 0, identity);
        GrModelSetTransform(m_model, 1, moved);
        m_modelId = GrModelFromHandle(m_model)->Id();

        // A view whose depth is z, so a vertex's depth is its own z.
        m_view = new GrViewSnapshot;
        // This reference belongs to the fixture and is paired with the Release in TearDown.
        m_view->AddRef();
        GrIdAssign(GR_ID_VIEW_SNAPSHOT, m_view);
        GrMatrixIdentity(&m_view->view);
        GrMatrixIdentity(&m_view->projection);
    }
    // The members are checked because a failed assertion in SetUp can leave some of them null. The
    // view gives up its id before its last reference here is dropped, and the base teardown runs
    // after the core objects are closed.
    void TearDown() override {
        if (m_view) {
            GrIdObjectReleaseId(m_view);
            m_view->Release();
        }
        if (m_model) HandleClose(m_model);
        if (m_geoset) HandleClose(m_geoset);
        Dx9BufDrawTest::TearDown();
    }
    std::vector<u8> Record(u32 flags) const {
        std::vector<u8> r(GR_CMD_SIZE_DRAW_PART);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_MODEL, m_modelId);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_PART, 0);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_GEOMETRY, m_geosetId);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_VERTEX_DATA, m_storeId);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_VIEW, m_view->Id());
        GrCmdSetU32(r.data(), GR_DRAW_OFS_MATERIAL_FLAGS, flags);
        return r;
    }
    Out Draw(u32 flags = 0) {
        const std::vector<u8> r = Record(flags);
        Out o = {};
        DxBufPrepareGeoset(m_dev, 0, r.data(), &o.skinned, &o.type, &o.v, &o.i, &o.count);
        return o;
    }
    // The bytes of an allocation as the device holds them.
    template <class T>
    std::vector<T> Read(const DxBufferAlloc* a) {
        // The allocation must still have its block. Exactly one of the block's two buffers is set,
        // and that one is locked. A failed lock gives an empty vector, so a comparison with real
        // data fails instead of passing by chance.
        std::vector<T> out(a->size / sizeof(T));
        void* p = nullptr;
        const HRESULT hr = a->block->vertexBuffer
                               ? a->block->vertexBuffer->Lock(a->offset, a->size, &p, D3DLOCK_READONLY)
                               : a->block->indexBuffer->Lock(a->offset, a->size, &p, D3DLOCK_READONLY);
        if (hr != D3D_OK) return {};
        std::memcpy(out.data(), p, a->size);
        a->block->vertexBuffer ? a->block->vertexBuffer->Unlock() : a->block->indexBuffer->Unlock();
        return out;
    }
    bool Held(u32 kind, u32 id) const {
        return std::find(St().held.begin(), St().held.end(), std::make_pair(kind, id)) != St().held.end();
    }
    HandleRecord* m_geoset = nullptr;
    HandleRecord* m_model = nullptr;
    GrViewSnapshot* m_view = nullptr;
    u32 m_geosetId = 0, m_storeId = 0, m_modelId = 0;
};

// The vertices need matrix index 1, so a palette of one entry is too small and a palette of two is
// enough unless the compatibility bit forces the CPU path. Skinned copies depend on the current
// matrices, so they go into a dynamic block and are neither kept in the table nor marked as held.
TEST_F(Dx9BufModelTest, MatrixIndicesBeyondThePaletteOrTheCompatibilityBitSkinOnTheCpu) {
    struct Case {
        u32 bones, compat;
        bool skinned;
    };
    // The static case last: it keeps its copy in the table.
    const Case cases[] = {{1, 0, true}, {2, DX9_COMPAT_CPU_SKINNING, true}, {2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bones << " " << std::hex << c.compat);
        m_dev->boneCount = c.bones;
        m_dev->adapter.compatFlags = c.compat;
        const u32 skinnedBefore = Core::S().counters[DXBUF_COUNTER_SKINNED];
        const u32 staticBefore = Core::S().counters[DXBUF_COUNTER_STATIC];
        const Out o = Draw();
        ASSERT_NE(o.v, nullptr);
        ASSERT_NE(o.v->block, nullptr);
        EXPECT_EQ(o.skinned, c.skinned ? 1u : 0u);
        EXPECT_EQ(o.v->block->dynamic != 0, c.skinned);
        EXPECT_EQ(o.count, USED_VERTICES);
        EXPECT_EQ(DxBufSet(m_dev)->vertices[m_storeId].alloc != nullptr, !c.skinned);
        EXPECT_EQ(Held(DXBUF_HELD_VERTICES, m_storeId), !c.skinned);
        if (c.skinned) {
            // Only the vertices the geoset uses, each placed by its own matrix.
            EXPECT_EQ(o.v->size, USED_VERTICES * UNBONED_STRIDE);
            EXPECT_EQ(Core::S().counters[DXBUF_COUNTER_SKINNED], skinnedBefore + USED_VERTICES);
            const std::vector<float> f = Read<float>(o.v);
            ASSERT_EQ(f.size(), USED_VERTICES * UNBONED_STRIDE / 4);
            // A vertex is 8 floats here, so these read the x of each one: 0 and 1 unmoved, then 2
            // + 10 = 12 and 3 + 10 = 13.
            EXPECT_EQ(f[0], 0.0f);
            EXPECT_EQ(f[UNBONED_STRIDE / 4], 1.0f);
            EXPECT_EQ(f[2 * UNBONED_STRIDE / 4], 2.0f + MOVED);
            EXPECT_EQ(f[3 * UNBONED_STRIDE / 4], 3.0f + MOVED);
        } else {
            EXPECT_EQ(o.v->size, STORE_VERTICES * BONED_STRIDE);
            EXPECT_EQ(Core::S().counters[DXBUF_COUNTER_STATIC], staticBefore + STORE_VERTICES);
            EXPECT_EQ(Core::S().counters[DXBUF_COUNTER_SKINNED], skinnedBefore);
        }
    }
}

// The view makes a vertex's depth equal its number. The largest depths are 2 for (0,1,2) and 3 for
// (2,1,3), so the second triangle is drawn first. Two bones keep the vertices on the static path.
TEST_F(Dx9BufModelTest, SortedDrawsReorderTheGeosetsListAndNeverKeepTheirCopy) {
    m_dev->boneCount = 2;
    const Out plain = Draw();
    ASSERT_NE(plain.i, nullptr);
    ASSERT_EQ(DxBufSet(m_dev)->indices[m_geosetId].alloc, plain.i);
    // The plain draw marked the geoset as held; clearing this lets the check below see what the
    // sorted draws do.
    St().held.clear();
    const std::vector<u16> sorted = {2, 1, 3, 0, 1, 2};  // the triangle reaching z = 3 first
    std::vector<DxBufferAlloc*> copies;
    for (u32 draw = 0; draw < 2; ++draw) {
        SCOPED_TRACE(draw);
        const Out o = Draw(DXBUF_SORT_MAX);
        ASSERT_NE(o.i, nullptr);
        ASSERT_NE(o.i->block, nullptr);
        EXPECT_NE(o.i->block->dynamic, 0u);
        EXPECT_EQ(DxBufSet(m_dev)->indices[m_geosetId].alloc, nullptr);
        EXPECT_FALSE(Held(DXBUF_HELD_GEOSET, m_geosetId));
        EXPECT_EQ(Read<u16>(o.i), sorted);
        // Sorting works on the core's own index list, not just on the copy, so the second draw
        // starts from a list already in order and must leave it unchanged.
        const CGrGeoset* g = GrGeosetFromHandle(m_geoset);
        EXPECT_EQ(std::vector<u16>(g->indices, g->indices + g->indexCount), sorted);
        copies.push_back(o.i);
    }
    EXPECT_NE(copies[0], copies[1]);  // copied again, not reused
    // The copy the plain draw kept went back for the next upkeep.
    EXPECT_EQ(m_heap->pending.First(), plain.i);
}

// A dynaset has no stored copy: its vertices and indices are written by one callback straight into
// new dynamic ranges, 4 * 32 = 128 and 6 * 2 = 12 bytes here.
TEST_F(Dx9BufModelTest, ADynasetIsWrittenIntoDynamicRangesAndItsFirstFaultIsLoggedOnce) {
    s_logged.clear();
    DxBufResetReportForTest();
    const std::vector<u8> r = Record(0);
    u32 transformed = 0, type = 0, count = 0;
    DxBufferAlloc *v = nullptr, *i = nullptr;
    DxBufPrepareDynaset(m_dev, r.data(), &transformed, &type, &v, &i, &count);
    ASSERT_TRUE(v && i && v->block && i->block);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(count, USED_VERTICES);
    EXPECT_EQ(v->size, USED_VERTICES * UNBONED_STRIDE);
    EXPECT_EQ(i->size, 12u);
    EXPECT_NE(v->block->dynamic, 0u);
    EXPECT_NE(i->block->dynamic, 0u);
    EXPECT_EQ(Read<u16>(i), (std::vector<u16>{0, 1, 2, 3, 0, 1}));

    const LogListener listen = [](int level, const char16_t* text) {
        if (level == 2) s_logged.push_back(text);
    };
    LogAddListener(listen);
    Dy().fault = true;
    for (u32 n = 0; n < 2; ++n) DxBufPrepareDynaset(m_dev, r.data(), &transformed, &type, &v, &i, &count);
    LogRemoveListener(listen);
    // One good write and two faulted ones. The second fault is silent in the log, but the write is
    // still attempted.
    EXPECT_EQ(Dy().writes, 3u);
    ASSERT_EQ(s_logged.size(), 1u);
    const std::u16string head = u"Exception while outputting dynamic dynaset vertices to 0x";
    ASSERT_EQ(s_logged[0].substr(0, head.size()), head);
    EXPECT_EQ(s_logged[0].substr(head.size() + 16), u" size 128.\n");
}

}  // namespace
