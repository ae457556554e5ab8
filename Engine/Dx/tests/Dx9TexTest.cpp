// Texture records over the recording device, with stand-in texture callbacks: creation and the
// format choice, use tracking, levels of detail, the budget pass, rectangle updates and the reset
// protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// Format numbers in the order the texture code asks for them, not D3DFMT values: they come back
// through the format callback below and land in the record's `format` field.
constexpr u32 ARGB = 0, A4R4 = 2, DXT1 = 15, DXT5 = 19;

struct TexDef {
    u32 kind = 0, w = 256, h = 256, levels = 9, flags = 0;
    std::vector<std::pair<u32, u32>> candidates = {{ARGB, 32}};
};
// `defs` feeds the callbacks and the other fields collect what the texture code reported through
// them. Tests compare those lists whole, so the order of the calls matters.
struct TexCore {
    std::map<u32, TexDef> defs;
    std::vector<u32> held;
    std::vector<std::pair<u32, u32>> cubeFills;  // (face, level)
    std::vector<u32> dropped;
    u32 bltRects = 0;
};
TexCore& T() {
    static TexCore t;
    return t;
}
// `operator[]` inserts a default definition for an unknown id, so a test may let the device meet
// an id it never described; it then reads as a 256x256 ARGB texture.
const TexDef& Def(u32 id) { return T().defs[id]; }

void Info(u32 id, u32* size, u32* levels, u32* flags) {
    size[0] = Def(id).w;
    size[1] = Def(id).h;
    *levels = Def(id).levels;
    *flags = Def(id).flags;
}
// Answers the n-th choice in order of preference. Past the last one it gives 23 with zero bits,
// which is how the caller learns that no further format is on offer.
u32 Alternative(u32 id, u32 n, u32* bits) {
    const auto& c = Def(id).candidates;
    if (n >= c.size()) {
        *bits = 0;
        return 23;
    }
    *bits = c[n].second;
    return c[n].first;
}
u32 Shape(u32 id) { return Def(id).kind; }
// Keeps type 11 only, so `held` lists the texture ids in the order their records were made or
// remade.
void NoteHeld(u32, u32 type, u32 id) {
    if (type == 11) T().held.push_back(id);
}
void CubeBlt(u32, u32 face, void*, u32, u32, u32 level) { T().cubeFills.push_back({face, level}); }
void Uploaded(u32 id) { T().dropped.push_back(id); }
void BltRect(u32, void*, u32, const u32*, const u32*, u32, const u32*, u32) { ++T().bltRects; }

class Dx9TexTest : public Dx9RecordFixture {
protected:
    // The texture core is a function-local static that outlives a test, so definitions and call
    // lists are cleared here; otherwise an id defined by one test would answer in the next.
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        T() = TexCore{};
    }
    // The Direct3D device does not come with the record: the apply command makes it, hence the
    // check on `d->device` after it. The core's own table is copied before the texture entries are
    // replaced, so the remaining callbacks keep working. The log is cleared last, so that counts
    // in a test leave out what device creation called.
    Dx9Device* Create() {
        u32 result = 1;
        Dx9Device* d = Core::CreateDevice(DX9_PROFILE_WINDOWED, &result);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(Core::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {DX9_APPLY_ALL_BITS}), 0u);
        EXPECT_NE(d->device, nullptr);
        m_table = *Core::Table();
        m_table.textureGetInfo = Info;
        m_table.textureGetFormatAlternative = Alternative;
        m_table.textureGetShape = Shape;
        m_table.idMarkHeld = NoteHeld;
        m_table.textureCubeBlt = CubeBlt;
        m_table.textureUploaded = Uploaded;
        m_table.textureBltRect = BltRect;
        Dx9DdiSetCallbacks(&m_table);
        GxRecordClearLog();
        return d;
    }
    // The definition has to be stored before the record is obtained, because creation asks for
    // size, levels, flags and formats through the callbacks.
    static DxTexture* Make(Dx9Device* d, u32 id, const TexDef& def) {
        T().defs[id] = def;
        return DxTexObtain(d, id);
    }
    static u32 Count(const char* name) {
        u32 n = 0;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) n += std::string(GxRecordLogAt(i).name) == name;
        return n;
    }
    static bool Logged(const std::string& line) {
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (GxRecordLogLine(i) == line) return true;
        return false;
    }
    // A failed ASSERT leaves this helper and not the calling test, which then runs on without the
    // script and reports its own mismatches.
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error;
    }
    // Builds the command with opcode 33: a count word, then that many words of used-id bits, where
    // bit b of word w stands for id 32 * w + b. Two words give a payload of three, so the size is
    // the header plus 12 bytes.
    static u32 Used(std::initializer_list<u32> words) {
        std::vector<u32> payload = {static_cast<u32>(words.size())};
        payload.insert(payload.end(), words);
        const u32 size = GR_CMD_OFS_PAYLOAD + 4 * static_cast<u32>(payload.size());
        std::vector<u8> bytes(size);
        GrCmdSetHeader(bytes.data(), size, 33);
        for (u32 i = 0; i < payload.size(); ++i) GrCmdSetU32(bytes.data(), GR_CMD_OFS_PAYLOAD + 4 * i, payload[i]);
        return Dx9DdiExecute(0, size, bytes.data());
    }
    // A member, so the table whose address `Create` hands over lasts as long as the test.
    GrDdiCallbacks m_table{};
};

// The table gets 32 * words + 1 slots: 1 for no words, 65 for two. Words go upwards and the bits
// inside one downwards, so 0x5 makes ids 2 and 0 before bit 31 of the second word makes 63.
TEST_F(Dx9TexTest, UsedIdsGrowTheTableAndAreMadeHighestBitFirst) {
    Dx9Device* d = Create();
    Used({});
    ASSERT_NE(d->textures, nullptr);
    EXPECT_EQ(d->textures->table.size(), 1u);
    EXPECT_TRUE(T().held.empty());
    Used({0x5, 0x80000000});
    EXPECT_EQ(d->textures->table.size(), 65u);
    EXPECT_EQ(T().held, (std::vector<u32>{2, 0, 63}));
    EXPECT_EQ(d->frameUploadBytes, 0u);  // made this frame: already stamped
}

// A record is stamped with the frame in which its bytes were last counted, and creation stamps it
// too. In the next frame two binds and a mark therefore add `bytes` once, while the nearest depth
// drops from 5 to the smaller 2.
TEST_F(Dx9TexTest, BytesCountFromTheNextFrameOfUse) {
    Dx9Device* d = Create();
    DxTexture* r = Make(d, 1, TexDef{});
    DxTexMarkUsed(r);
    DxTexBind(r, 0, 5.0f);
    EXPECT_EQ(d->frameUploadBytes, 0u);
    ++d->frameNumber;
    DxTexBind(r, 0, 5.0f);
    DxTexBind(r, 1, 2.0f);
    DxTexMarkUsed(r);
    EXPECT_EQ(d->frameUploadBytes, r->bytes);
    EXPECT_EQ(r->nearestDepth, 2.0f);
}

// The size is that of the first level used, times 4/3 for the levels under it, rounded down. From
// level 0 this is 256 * 256 * 4 = 262144, giving 349525; from level 1 it is 65536, giving 87381.
TEST_F(Dx9TexTest, MemorySizeCountsTheChainFromTheFirstLevel) {
    Dx9Device* d = Create();
    DxTexture* r = Make(d, 1, TexDef{});
    EXPECT_EQ(DxTexMemorySize(r, 0), 349525u);
    EXPECT_EQ(DxTexMemorySize(r, 1), 87381u);
    DxTexture one = *r;
    // With one level there is no chain: the 4/3 is not applied and the requested first level of 3
    // is ignored.
    one.levels = 1;
    EXPECT_EQ(DxTexMemorySize(&one, 3), 262144u);
    DxTexture huge = *r;
    // The top level takes 2^30 bytes. Multiplying by 4 before the division by 3 gives 2^32, which
    // would be 0 in 32 bits.
    huge.width = huge.height = 16384;
    huge.levels = 15;
    EXPECT_EQ(DxTexMemorySize(&huge, 0), 1431655765u);  // no 32-bit wrap of the product
}

// A setting of 2 moves a plain 256x256 texture to level 2. The 4x4 one is too small to lose a
// level, the less-reduction flag takes one step off, the fixed flag allows none, and a chain of
// two stops at its last level, 1.
TEST_F(Dx9TexTest, LevelReductionFollowsTheFlagsAndTheSize) {
    Dx9Device* d = Create();
    TexDef small;
    small.w = small.h = 4;
    small.levels = 3;
    TexDef lesser;
    lesser.flags = DX_TEXF_LESS_REDUCTION;
    TexDef fixed;
    fixed.flags = DX_TEXF_FIXED_LEVEL;
    TexDef twoLevels;
    twoLevels.levels = 2;
    DxTexture* big = Make(d, 1, TexDef{});
    DxTexture* s = Make(d, 2, small);
    DxTexture* l = Make(d, 3, lesser);
    DxTexture* f = Make(d, 4, fixed);
    DxTexture* two = Make(d, 5, twoLevels);
    DxTexSetLodReduction(d, 2);
    EXPECT_EQ(big->firstLevel, 2u);
    EXPECT_EQ(s->firstLevel, 0u);
    EXPECT_EQ(l->firstLevel, 1u);
    EXPECT_EQ(f->firstLevel, 0u);
    EXPECT_EQ(two->firstLevel, 1u);
    EXPECT_EQ(big->bytes, DxTexMemorySize(big, 2));
    // A new record takes the setting at creation.
    EXPECT_EQ(Make(d, 6, TexDef{})->firstLevel, 2u);
    // While the device is lost the new setting is stored, but no SetLOD call may reach the device.
    d->lost = 1;
    GxRecordClearLog();
    DxTexSetLodReduction(d, 0);
    EXPECT_EQ(Count("SetLOD"), 0u);
    EXPECT_EQ(d->textures->lodReduction, 0u);
    d->lost = 0;
}

TEST_F(Dx9TexTest, FormatChoice) {
    Dx9Device* d = Create();
    TexDef refused;
    refused.candidates = {{7, 32}, {13, 8}};  // R32F is not in the default profile, P8 never
    refused.flags = DX_TEXF_RENDER_TARGET;
    DxTexture* r = Make(d, 1, refused);
    // With both candidates refused the record still gets a texture, so that binding it works: a
    // 4x4 placeholder with one level, in format 26 (A4R4G4B4) and the managed pool. It counts no
    // bytes, loses its render target flag and has nothing uploaded to it.
    EXPECT_TRUE(Logged("CreateTexture(4, 4, 1, 0, 26, 1)")) << GxRecordLogText();
    EXPECT_NE(r->texture, nullptr);
    EXPECT_EQ(r->bytes, 0u);
    EXPECT_EQ(r->flags & DX_TEXF_RENDER_TARGET, 0u);
    EXPECT_EQ(Count("LockRect"), 0u);

    TexDef dxt;
    dxt.flags = DX_TEXF_NO_DXT1;
    dxt.candidates = {{DXT1, 4}, {DXT5, 8}};
    EXPECT_EQ(Make(d, 2, dxt)->format, DXT1);
    // DXT1 is passed over when the adapter's compatibility bit and the texture's own flag are both
    // set. The three makes try the flag alone, both together, and the bit alone.
    d->adapter.compatFlags |= DX9_COMPAT_NO_DXT1_FLAGGED;
    EXPECT_EQ(Make(d, 3, dxt)->format, DXT5);
    dxt.flags = 0;
    EXPECT_EQ(Make(d, 4, dxt)->format, DXT1);
    (void)A4R4;
}

// A 64x64 cube asks for seven levels, but without the mip capability one is made and the core is
// asked for level 0 of the six faces in turn. The drop-data flag then has the core told a single
// time, after the faces, that the texture is uploaded.
TEST_F(Dx9TexTest, CubeWithoutMipCapabilityHasOneLevelFilledFaceByFace) {
    Dx9Device* d = Create();
    d->adapter.capFlags &= ~DX9_CAP_CUBE_MIP;
    TexDef cube;
    cube.kind = DX_TEX_KIND_CUBE;
    cube.w = cube.h = 64;
    cube.levels = 7;
    cube.flags = DX_TEXF_DROP_DATA;
    DxTexture* r = Make(d, 1, cube);
    EXPECT_EQ(r->levels, 1u);
    EXPECT_EQ(T().cubeFills, (std::vector<std::pair<u32, u32>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(T().dropped, (std::vector<u32>{1}));
}

// A budget of 100 bytes can't be met, so the cap of four ends the pass. The depths are 0, 10, 20,
// 30 and 40: the four farthest textures lose one level each and the nearest keeps its full size.
TEST_F(Dx9TexTest, BudgetReducesAtMostFourLargestDepthFirst) {
    Dx9Device* d = Create();
    std::vector<DxTexture*> r;
    for (u32 i = 0; i < 5; ++i) {
        r.push_back(Make(d, i, TexDef{}));
        DxTexBind(r[i], 0, 10.0f * static_cast<float>(i));  // distinct keys: the sort is not stable
    }
    d->memoryBudget = 100;
    // The upload count is set by hand, since these textures were made this frame and their binds
    // have not added to it.
    d->frameUploadBytes = 1000000;
    DxTexBudgetUpdate(d, 0);
    EXPECT_EQ(r[0]->firstLevel, 0u);
    for (u32 i = 1; i < 5; ++i) EXPECT_EQ(r[i]->firstLevel, 1u) << i;
    EXPECT_EQ(d->textures->lastReductionFrame, d->frameNumber);
}

// A budget of 0 turns the pass off. Reducing stops as soon as the total fits, and the sum of the
// first levels tells how many textures were touched.
TEST_F(Dx9TexTest, BudgetLeftAloneOrStoppingOnceUnder) {
    Dx9Device* d = Create();
    std::vector<DxTexture*> r;
    for (u32 i = 0; i < 3; ++i) {
        r.push_back(Make(d, i, TexDef{}));
        DxTexBind(r[i], 0, static_cast<float>(i));
    }
    const u32 all = 3 * r[0]->bytes;
    struct Case {
        u32 budget, extra;
        u32 reduced;
    } cases[] = {
        {0, 0, 0},
        {8000, 7000, 0},                       // extra alone is 7/8 of the budget
        {all - 1, 0, 1},                       // one level off brings it under
        {all - 2 * (349525 - 87381) + 1, 0, 2},
    };
    for (const Case& c : cases) {
        // Undoes the reductions of the previous case, so that the sum below counts this one alone.
        for (DxTexture* t : r) DxTexSetLod(t, 0);
        d->memoryBudget = c.budget;
        d->frameUploadBytes = all;
        DxTexBudgetUpdate(d, c.extra);
        u32 reduced = 0;
        for (DxTexture* t : r) reduced += t->firstLevel;
        EXPECT_EQ(reduced, c.reduced) << c.budget;
    }
}

// A reduced texture gets its level back once more than 600 frames have passed since the last
// reduction: 600 is still too soon, 601 is enough. A call restores one texture, so the sum of
// first levels falls from 2 to 1.
TEST_F(Dx9TexTest, RestorationWaitsSixHundredFramesAndTakesOneAFrame) {
    Dx9Device* d = Create();
    DxTexture* a = Make(d, 1, TexDef{});
    DxTexture* b = Make(d, 2, TexDef{});
    DxTexBind(a, 0, 1.0f);
    DxTexBind(b, 0, 2.0f);
    DxTexSetLod(a, 1);
    DxTexSetLod(b, 1);
    EXPECT_EQ(d->textures->reducedCount, 2u);
    d->memoryBudget = 64u << 20;
    d->textures->lastReductionFrame = d->frameNumber - 600;
    d->frameUploadBytes = 0;
    DxTexBudgetUpdate(d, 0);
    EXPECT_EQ(a->firstLevel + b->firstLevel, 2u);
    d->textures->lastReductionFrame = d->frameNumber - 601;
    DxTexBudgetUpdate(d, 0);
    EXPECT_EQ(a->firstLevel + b->firstLevel, 1u);
    EXPECT_EQ(a->firstLevel, 0u);  // nearest first among equal levels
    // Under a budget below 1 MiB the margin is 0: nothing restores.
    d->memoryBudget = 1000;
    DxTexBudgetUpdate(d, 0);
    EXPECT_EQ(b->firstLevel, 1u);
}

// Rectangles are left, top, right, bottom. One starting at x = 64 in a 64 wide texture is empty
// after clamping and never reaches the core; the second is cut to 64 and filled by one callback.
TEST_F(Dx9TexTest, RectangleUpdatesAreClampedAndDirtyOnce) {
    Dx9Device* d = Create();
    TexDef def;
    def.w = def.h = 64;
    def.levels = 3;
    DxTexture* r = Make(d, 1, def);
    GxRecordClearLog();
    const u32 empty[4] = {64, 0, 100, 10};
    DxTexUpdateRect(r, empty);
    EXPECT_EQ(T().bltRects, 0u);
    const u32 big[4] = {10, 0, 100, 100};
    DxTexUpdateRect(r, big);
    EXPECT_EQ(T().bltRects, 1u);
    // The three levels are locked in turn with 32768, D3DLOCK_NO_DIRTY_UPDATE, so the locks mark
    // nothing dirty and a single AddDirtyRect on the texture does it.
    EXPECT_EQ(Count("LockRect"), 3u);
    EXPECT_EQ(Count("AddDirtyRect"), 1u);
    EXPECT_EQ(Count("UpdateTexture"), 0u);
    EXPECT_TRUE(Logged("LockRect(2, 0, 32768)")) << GxRecordLogText();

    def.flags = DX_TEXF_RENDER_TARGET;
    DxTexture* target = Make(d, 2, def);
    // A render target lives in the default pool, where it can't be locked like a managed texture.
    // The update is written to a staging copy and moved over with one UpdateTexture.
    EXPECT_EQ(target->pool, static_cast<u32>(D3DPOOL_DEFAULT));
    GxRecordClearLog();
    DxTexUpdateRect(target, big);
    EXPECT_EQ(Count("UpdateTexture"), 1u);
    EXPECT_NE(target->staging, nullptr);
}

// 0x8876017C is D3DERR_OUTOFVIDEOMEMORY. On that answer managed resources are evicted and creation
// is tried once more, hence two calls. The vertex and index buffers are given up as well, except
// inside a batch, which is still drawing from them.
TEST_F(Dx9TexTest, ARefusedRenderTargetIsTriedAgainAndKeepsTheBuffersOfARunningBatch) {
    Dx9Device* d = Create();
    TexDef target;
    target.flags = DX_TEXF_RENDER_TARGET;
    for (bool inside : {false, true}) {
        SCOPED_TRACE(inside);
        // Makes sure there are buffers to lose; the first pass of the loop has released them by
        // the time the second starts.
        ASSERT_NE(DxBufAllocIndices(DxBufHeap(d), d, 3, false), nullptr);
        DxBufSetInsideBatch(d, inside);
        Script("fail CreateTexture 1 0x8876017C\n");
        GxRecordClearLog();
        // A texture first met in a draw's stage binding is made while the batch draws from the buffers.
        const DxTexture* r = Make(d, inside ? 8 : 7, target);
        EXPECT_NE(r->texture, nullptr);
        EXPECT_EQ(Count("CreateTexture"), 2u);
        EXPECT_EQ(Count("EvictManagedResources"), 1u);
        EXPECT_EQ(d->buffers != nullptr, inside);
        DxBufSetInsideBatch(d, false);
    }
}

TEST_F(Dx9TexTest, ResetRemakesTargetsFirstThenPriorityThenLarger) {
    Dx9Device* d = Create();
    TexDef small;
    small.w = small.h = 16;
    small.levels = 1;
    TexDef target = small;
    target.flags = DX_TEXF_RENDER_TARGET;
    TexDef priority = small;
    priority.flags = DX_TEXF_PRIORITY;
    TexDef large;
    // Refuses the first three creations, so that the restore has ordinary textures to make as well
    // as the target. The check on `t->texture` confirms that the target itself was not among the
    // refused.
    Script("fail CreateTexture 1 0x8876017C\nfail CreateTexture 2 0x8876017C\nfail CreateTexture 3 0x8876017C\n");
    Make(d, 1, small);
    Make(d, 2, large);
    Make(d, 3, priority);
    DxTexture* t = Make(d, 4, target);
    ASSERT_NE(t->texture, nullptr);
    DxTexReleaseAll(d, false);
    EXPECT_EQ(t->texture, nullptr);
    // Drops the ids noted when the records were made, leaving the order of the restore alone:
    // target 4, priority 3, then 256x256 before 16x16.
    T().held.clear();
    DxTexRestoreAll(d);
    EXPECT_EQ(T().held, (std::vector<u32>{4, 3, 2, 1}));
    for (u32 id = 1; id <= 4; ++id) EXPECT_NE(DxTexFind(d, id)->texture, nullptr) << id;
}

// Opcode 34 carries the id in its first payload word; the remaining bytes stay zero. The record
// must leave the table even while the device is lost, or it would come back with the restore.
TEST_F(Dx9TexTest, ReleaseAndChangedWhileLost) {
    Dx9Device* d = Create();
    Make(d, 3, TexDef{});
    d->lost = 1;
    std::vector<u8> bytes(GR_CMD_OFS_PAYLOAD + 20);
    GrCmdSetHeader(bytes.data(), static_cast<u32>(bytes.size()), 34);
    GrCmdSetU32(bytes.data(), GR_CMD_OFS_PAYLOAD, 3);
    Dx9DdiExecute(0, static_cast<u32>(bytes.size()), bytes.data());
    EXPECT_EQ(DxTexFind(d, 3), nullptr);
    d->lost = 0;
    DxTexCmdRelease(d, 3);    // empty slot: nothing
    DxTexCmdRelease(d, 999);  // beyond the table: nothing
}

// Bytes are width * height * bits / 8, so 800x600 in DXT1 at 4 bits is 240000. Formats outside the
// known set, here L8 and R32F, count as 0 bits and so as 0 bytes.
TEST_F(Dx9TexTest, SurfaceBytesFollowTheFormatBits) {
    const struct {
        u32 format, bits;
    } cases[] = {{D3DFMT_R8G8B8, 24}, {D3DFMT_X8R8G8B8, 32}, {D3DFMT_A8P8, 16}, {D3DFMT_A8, 8},
                 {D3DFMT_DXT1, 4},    {D3DFMT_DXT3, 8},     {D3DFMT_L8, 0},   {D3DFMT_R32F, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DxFormatBits(c.format), c.bits) << c.format;
        D3DSURFACE_DESC desc{};
        desc.Format = c.format;
        desc.Width = 800;
        desc.Height = 600;
        EXPECT_EQ(DxSurfaceBytes(desc), c.bits * 800 * 600 / 8) << c.format;
    }
}

// The last binding of each stage is remembered. Repeating it sends nothing, binding fewer stages
// sets the dropped ones to null, and unbinding clears what is left and brings the stage count to
// 0.
TEST_F(Dx9TexTest, StageBindingsMakeRecordsAndClearDroppedStages) {
    Dx9Device* d = Create();
    T().defs[7] = TexDef{};
    T().defs[8] = TexDef{};
    const u32 two[2] = {7, 8};
    DxTexBindStages(d, 2, two, 1.0f);
    ASSERT_NE(DxTexFind(d, 8), nullptr);  // first met in a binding: made there
    EXPECT_EQ(Count("SetTexture"), 2u);
    GxRecordClearLog();
    DxTexBindStages(d, 2, two, 1.0f);
    EXPECT_EQ(Count("SetTexture"), 0u);  // unchanged stages are not sent again
    const u32 one[1] = {7};
    DxTexBindStages(d, 1, one, 1.0f);
    EXPECT_TRUE(Logged("SetTexture(1, 0)")) << GxRecordLogText();
    GxRecordClearLog();
    DxTexUnbindStages(d);
    EXPECT_TRUE(Logged("SetTexture(0, 0)")) << GxRecordLogText();
    EXPECT_EQ(d->textures->stageCount, 0u);
}

// A 16x16 texture has at most five levels (16, 8, 4, 2, 1), so six are refused and five accepted.
// A refused size still yields a record with a null texture, which must stand being marked as used.
TEST_F(Dx9TexTest, SizesTheDeviceRefusesLeaveTheRecordWithoutTexture) {
    Dx9Device* d = Create();
    const struct {
        u32 w, h, levels;
    } cases[] = {{0, 16, 1}, {16, 16, 6}, {16, 16, 0xFFFFFFFF}, {1u << 20, 4, 1}};
    u32 id = 1;
    for (const auto& c : cases) {
        TexDef def;
        def.w = c.w;
        def.h = c.h;
        def.levels = c.levels;
        DxTexture* r = Make(d, id++, def);
        EXPECT_EQ(r->texture, nullptr) << c.w << " " << c.levels;
        DxTexMarkUsed(r);  // still tracked
    }
    TexDef full;
    full.w = full.h = 16;
    full.levels = 5;
    EXPECT_NE(Make(d, id, full)->texture, nullptr);
}

using Dx9TexDeathTest = Dx9TexTest;

// The core switches the target away before releasing it, and binds at most seven stages.
TEST_F(Dx9TexDeathTest, ReleasingTheCurrentTargetTextureOrBindingEightStagesIsAFailedCheck) {
    // The child starts afresh: a forked one would run on another thread than its device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Dx9Device* d = Create();
    TexDef target;
    target.w = target.h = 16;
    target.levels = 1;
    target.flags = DX_TEXF_RENDER_TARGET;
    // Only the definition is stored; the render target command makes the record.
    T().defs[5] = target;
    ASSERT_EQ(Core::Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {5, 0}), 0u);
    ASSERT_EQ(d->renderTargetId, 5u);
    // The failed check ends the child process, so here the target stays bound and the test goes on
    // with the same device.
    EXPECT_DEATH(DxTexCmdRelease(d, 5), "");
    const u32 ids[DX_TEX_MAX_STAGES + 1] = {};
    EXPECT_DEATH(DxTexBindStages(d, DX_TEX_MAX_STAGES + 1, ids, 1.0f), "");
    // Seven stages bind; once the back buffer is the target again, the texture goes.
    DxTexBindStages(d, DX_TEX_MAX_STAGES, ids, 1.0f);
    EXPECT_EQ(DxTexSet(d)->stageCount, DX_TEX_MAX_STAGES);
    ASSERT_EQ(Core::Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {DX9_NO_ID, 0}), 0u);
    DxTexCmdRelease(d, 5);
    EXPECT_EQ(DxTexFind(d, 5), nullptr);
}

}  // namespace
