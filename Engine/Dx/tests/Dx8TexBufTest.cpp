// Textures, buffers, the render target and the back-buffer copy of the Direct3D 8 back-end on the
// recording device: where this form differs from the Direct3D 9 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Buf.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Dx8Tex.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/tests/Dx8RecordFixture.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

namespace {

namespace Core = Dx9TestCore;

// Texture descriptions are planted in Descs() and served to the engine through callbacks; commands
// and direct calls then run on a recorded device, and the tests compare its calls, their order and
// the records left behind. These numbers are the engine's own texture formats. They double as bit
// positions in the support masks, so RGB565 is bit 5, and DxTexD3dFormat turns them into Direct3D
// values.
constexpr u32 ARGB = 0, XRGB = 1, RGB565 = 5, R32F = 7, DXT1 = 15, DXT5 = 19;
constexpr u32 CAP_VS11 = 0x100000;

// What the fake core answers for one texture id. The formats are listed by preference: the engine
// asks for candidate 0, then 1, until one suits it.
struct TexDesc {
    u32 w = 64, h = 64, levels = 1, flags = 0;
    std::vector<std::pair<u32, u32>> formats = {{ARGB, 32}};  // (format, bits) by candidate
};
// Shared with callbacks that carry no context, and kept between tests, so SetUp clears it. The
// lookups use operator[], so an id that was not described answers as a 64 by 64 ARGB texture with
// one level.
std::map<u32, TexDesc>& Descs() {
    static std::map<u32, TexDesc> m;
    return m;
}
void DescInfo(u32 id, u32* size, u32* levels, u32* flags) {
    const TexDesc& t = Descs()[id];
    size[0] = t.w;
    size[1] = t.h;
    *levels = t.levels;
    *flags = t.flags;
}
// Past the last candidate it answers TEX_NO_FORMAT with 0 bits, which tells the caller that the
// list has ended.
u32 DescFormat(u32 id, u32 n, u32* bits) {
    const auto& f = Descs()[id].formats;
    *bits = n < f.size() ? f[n].second : 0;
    return n < f.size() ? f[n].first : DxTwin::TEX_NO_FORMAT;
}
u32 PlainShape(u32) {
    return DxTwin::TEX_KIND_PLAIN;
}
// Stands in for the fill callback and writes nothing; the tests look at calls and records, not at
// texel contents.
void NoRect(u32, void*, u32, const u32*, const u32*, u32, const u32*, u32) {}

std::vector<std::u16string> s_lines;
void KeepLevel2(int level, const char16_t* text) {
    if (level == 2) s_lines.push_back(text);
}

class Dx8TexBufTest : public Dx8RecordFixture {
protected:
    void SetUp() override {
        Dx8RecordFixture::SetUp();
        Descs().clear();
    }
    // A ready device whose core answers the texture callbacks from Descs().
    DxDevice* Device(u32 compat = 0) {
        // The table starts as a copy of the core's and then has the texture callbacks replaced. It
        // is a member because the device code keeps using its address for the rest of the test.
        DxDevice* d = Ready(compat);
        m_table = *Core::Table();
        m_table.textureGetInfo = DescInfo;
        m_table.textureGetFormatAlternative = DescFormat;
        m_table.textureGetShape = PlainShape;
        m_table.idMarkHeld = Dx9TestCore::IgnoreHeld;
        m_table.textureBltRect = NoRect;
        DxDdiSetCallbacks(&m_table);
        return d;
    }
    static DxTexture* Make(DxDevice* d, u32 id, const TexDesc& desc) {
        // The description has to be stored first, since DxTexObtain asks for it through the
        // callbacks while creating the record.
        Descs()[id] = desc;
        return DxTexObtain(d, id);
    }
    static DxVsEntry* SomeShader(DxDevice* d) {
        DxShadDraw draw;
        u32 used = 0;
        return DxShadSelectVertexShader(d, draw, DX8_FVF_XYZ, 0, true, DX8_PROGRAM_NONE, &used);
    }
    // Position of the first call with this name. A name that is missing gives the length of the
    // log, so a comparison with it on the larger side also needs a check that the call was made.
    static std::ptrdiff_t At(const char* name) {
        const std::vector<std::string> names = Names();
        return std::find(names.begin(), names.end(), name) - names.begin();
    }
    GrDdiCallbacks m_table{};
};

// ---- Textures ----

TEST_F(Dx8TexBufTest, ARenderTargetOutsideABatchFirstGivesUpEveryBufferAndShader) {
    DxDevice* d = Device();
    u32 id = 10;
    // Each round makes a shader and an index buffer first, so there is something to give up, and
    // uses a new texture id so that the target is really created. Outside a batch the buffers are
    // dropped and the shader deleted before CreateTexture; inside one both survive, and only the
    // discard call comes first.
    for (bool inside : {false, true}) {
        SCOPED_TRACE(inside);
        ASSERT_NE(SomeShader(d), nullptr);
        ASSERT_NE(DxBufAllocIndices(DxBufHeap(d), d, 3, false), nullptr);
        DxBufSetInsideBatch(d, inside);
        GxRecordClearLog();
        TexDesc target;
        target.flags = DxTwin::TEXF_RENDER_TARGET;
        const DxTexture* r = Make(d, id++, target);
        ASSERT_NE(r->texture, nullptr);
        EXPECT_EQ(r->pool, u32{D3DPOOL_DEFAULT});
        EXPECT_EQ(Calls("ResourceManagerDiscardBytes", 0), std::vector<u64>{0});
        EXPECT_LT(At("ResourceManagerDiscardBytes"), At("CreateTexture"));
        EXPECT_EQ(Calls("CreateTexture", 3), std::vector<u64>{D3DUSAGE_RENDERTARGET});
        // Inside a batch the draw still reads from its buffers and its shader.
        EXPECT_EQ(d->buffers != nullptr, inside);
        EXPECT_EQ(Calls("DeleteVertexShader", 0).size(), inside ? 0u : 1u);
        EXPECT_EQ(d->shad->handleSet, inside);
        EXPECT_EQ(d->shad->lastEntry != nullptr, inside);
        if (!inside) {
            EXPECT_LT(At("DeleteVertexShader"), At("CreateTexture"));
        }
        DxBufSetInsideBatch(d, false);
    }
}

// One failure is final for the moment: no second attempt and no eviction of managed textures. The
// record stays, without a texture, and the restore makes the texture when the script no longer
// refuses.
TEST_F(Dx8TexBufTest, ARenderTargetIsTriedOnceAndStaysWithoutATextureUntilTheNextRestore) {
    DxDevice* d = Device();
    Script("fail CreateTexture 1 0x8876017C\n");
    TexDesc target;
    target.flags = DxTwin::TEXF_RENDER_TARGET;
    DxTexture* r = Make(d, 3, target);
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(Calls("CreateTexture", 0).size(), 1u);
    EXPECT_EQ(Calls("EvictManagedResources", 0).size(), 0u);
    DxTexRestoreAll(d);
    EXPECT_NE(DxTexFind(d, 3)->texture, nullptr);
}

TEST_F(Dx8TexBufTest, TheRestoreMakesRenderTargetsFirstThenTheLargerWhateverThePriority) {
    DxDevice* d = Device();
    TexDesc priority, large, target, small;
    priority.flags = DxTwin::TEXF_PRIORITY;
    large.w = large.h = 256;
    target.w = target.h = 32;
    target.flags = DxTwin::TEXF_RENDER_TARGET;
    small.w = small.h = 16;
    // The widths differ so that each creation can be recognised by its first argument. They are
    // made in the order 64, 256, 32, 16 and must come back as 32, 256, 64, 16: the target first,
    // then by size, with the priority flag of the 64 ignored.
    DxTexture* records[] = {Make(d, 1, priority), Make(d, 2, large), Make(d, 3, target), Make(d, 4, small)};
    // As a reset leaves them: the render target released, the others as if their creation had failed.
    DxTexReleaseAll(d, false);
    EXPECT_EQ(records[2]->texture, nullptr);
    for (DxTexture* r : records) DxTexReleaseDevice(r);
    GxRecordClearLog();
    DxTexRestoreAll(d);
    EXPECT_EQ(Calls("CreateTexture", 0), (std::vector<u64>{32, 256, 64, 16}));
}

TEST_F(Dx8TexBufTest, TheFormatTableAndTheProbeUseThisFormsNumbers) {
    EXPECT_EQ(DxTexD3dFormat(R32F), u32{D3DFMT_UNKNOWN});
    EXPECT_EQ(IDx9::DxTexD3dFormat(R32F), u32{D3DFMT_R32F});
    EXPECT_EQ(DxTexD3dFormat(ARGB), u32{D3DFMT_A8R8G8B8});
    DxDevice* d = Device();
    struct Case {
        u32 compat;
        bool thirtyTwoBit;
    };
    // The support mask depends on the compatibility flags, so it is worked out again for every
    // case. Of the two bits tried, only 0x4000 takes away the 32-bit formats; the 16-bit RGB565
    // remains in all three cases.
    for (const Case& c : {Case{0, true}, Case{0x8000, true}, Case{0x4000, false}}) {
        SCOPED_TRACE(c.compat);
        d->adapter.compatFlags = c.compat;
        DxTexCheckFormats(d);
        const u32 mask = d->textures->textureMask;
        EXPECT_EQ((mask >> ARGB & 1) != 0, c.thirtyTwoBit);
        EXPECT_EQ((mask >> XRGB & 1) != 0, c.thirtyTwoBit);
        EXPECT_EQ(mask >> R32F & 1, 0u);  // the adapter has it; this form cannot name it
        EXPECT_NE(mask >> RGB565 & 1, 0u);
    }
}

TEST_F(Dx8TexBufTest, FormatChoiceTakesThisFormsRules) {
    DxDevice* d = Device();
    ASSERT_EQ(d->deviceMode.Format, u32{D3DFMT_X8R8G8B8});
    // RGB565 must be supported as a target here. Otherwise its refusal in the first two cases
    // would only show that the device lacks it, not that it differs from the back buffer's format.
    ASSERT_NE(d->textures->targetMask >> RGB565 & 1, 0u);
    struct Case {
        u32 flags, compat;
        std::vector<std::pair<u32, u32>> formats;
        u32 chosen;
    };
    const u32 target = DxTwin::TEXF_RENDER_TARGET, noDxt1 = DxTwin::TEXF_NO_DXT1;
    // Candidates are tried in order. With an XRGB back buffer, {RGB565, XRGB} skips the first and
    // takes the second, while ARGB has alpha and is accepted at once. DXT1 is passed over when the
    // texture's flag meets compatibility bit 0x100000, but not with 0x200000. R32F has no Direct3D
    // 8 number and is skipped.
    const Case cases[] = {
        // A target whose own format has no alpha takes only the back buffer's format.
        {target, 0, {{RGB565, 16}, {XRGB, 32}}, XRGB},    {target, 0, {{RGB565, 16}}, DxTwin::TEX_NO_FORMAT},
        {target, 0, {{ARGB, 32}, {RGB565, 16}}, ARGB},    {target, 0x4, {{ARGB, 16}, {XRGB, 32}}, XRGB},
        {noDxt1, 0x100000, {{DXT1, 4}, {DXT5, 8}}, DXT5}, {noDxt1, 0x200000, {{DXT1, 4}, {DXT5, 8}}, DXT1},
        {0, 0, {{R32F, 32}, {ARGB, 32}}, ARGB},
    };
    u32 id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        d->adapter.compatFlags = c.compat;
        TexDesc desc;
        desc.flags = c.flags;
        desc.formats = c.formats;
        const DxTexture* r = Make(d, id++, desc);
        EXPECT_EQ(r->format, c.chosen);
        EXPECT_NE(r->texture, nullptr);  // the placeholder when nothing fits
    }
}

TEST_F(Dx8TexBufTest, WhileLostTheTextureCommandsDoNothing) {
    DxDevice* d = Device();
    Make(d, 1, TexDesc{});
    d->lost = 1;
    GxRecordClearLog();
    // The command carries a word count and then one bit per texture id: two words of 0x1 name ids
    // 0 and 32. While the device is lost the table keeps its two slots, for ids 0 and 1. After
    // recovery the same command makes id 32.
    EXPECT_EQ(Run(GR_CMD_TEXTURES_USED, GR_CMD_SIZE_TEXTURES_USED + 8, {2, 0x1, 0x1}), 0u);
    EXPECT_EQ(d->textures->table.size(), 2u);
    Run(GR_CMD_TEXTURE_CHANGED, GR_CMD_SIZE_TEXTURE_CHANGED, {1, 0, 0, 8, 8});
    EXPECT_NE(DxTexFind(d, 1), nullptr);  // not released either
    EXPECT_TRUE(Names().empty());
    d->lost = 0;
    EXPECT_EQ(Run(GR_CMD_TEXTURES_USED, GR_CMD_SIZE_TEXTURES_USED + 8, {2, 0x1, 0x1}), 0u);
    EXPECT_NE(DxTexFind(d, 32), nullptr);
    Run(GR_CMD_TEXTURE_CHANGED, GR_CMD_SIZE_TEXTURE_CHANGED, {1, 0, 0, 8, 8});
    EXPECT_EQ(Calls("AddDirtyRect", 0).size(), 1u);
}

// The engine device exists but its Direct3D device does not. The command has to answer 0 without
// setting up the texture state.
TEST_F(Dx8TexBufTest, TexturesUsedBeforeTheDeviceIsMadeWaitForIt) {
    DxDevice* d = Create();
    ASSERT_EQ(d->device, nullptr);
    EXPECT_EQ(Run(GR_CMD_TEXTURES_USED, GR_CMD_SIZE_TEXTURES_USED + 4, {1, 0x1}), 0u);
    EXPECT_EQ(d->textures, nullptr);
}

TEST_F(Dx8TexBufTest, AResetGivesUpTheDefaultPoolAndMakesTheTargetsAgain) {
    DxDevice* d = Device();
    TexDesc target;
    target.flags = DxTwin::TEXF_RENDER_TARGET;
    const DxTexture* t = Make(d, 2, target);
    const DxTexture* plain = Make(d, 3, TexDesc{});
    ASSERT_NE(DxBufAllocIndices(DxBufHeap(d), d, 3, false), nullptr);
    GxRecordClearLog();
    EXPECT_EQ(Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    EXPECT_EQ(d->buffers, nullptr);
    // Callers hold pointers to records across a reset, so the record must stay at its address
    // while the texture inside it is replaced. The managed texture survives, which leaves a single
    // CreateTexture after the Reset.
    ASSERT_EQ(DxTexFind(d, 2), t);  // the same record memory, made again
    EXPECT_NE(t->texture, nullptr);
    EXPECT_EQ(DxTexFind(d, 3), plain);
    EXPECT_EQ(Calls("CreateTexture", 0), std::vector<u64>{64});  // the managed one was kept
    EXPECT_LT(At("Reset"), At("CreateTexture"));
}

TEST_F(Dx8TexBufTest, ThePresentFreesReleasedCopiesAndRunsTheBudget) {
    DxDevice* d = Device();
    TexDesc big;
    big.w = big.h = 256;
    // 256 is 2 to the 8th, so nine levels go all the way down to 1 by 1.
    big.levels = 9;
    DxTexture* r = Make(d, 1, big);
    DxBufferHeap* heap = DxBufHeap(d);
    // A released copy is not freed at once but waits in the pending list, which the present below
    // has to empty.
    DxBufRelease(heap, DxBufAllocIndices(heap, d, 3, false));
    ++d->frameNumber;
    DxTexMarkUsed(r);
    d->memoryBudget = r->bytes;  // the back buffer's bytes alone are over it
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(heap->pending.Count(), 0u);
    EXPECT_EQ(heap->frame, 2u);
    EXPECT_EQ(r->firstLevel, 0u);  // extra bytes of 7/8 of the budget or more: nothing moves
    d->memoryBudget = 64u << 20;
    ++d->frameNumber;
    DxTexMarkUsed(r);
    // The budget is now ample for the textures, but the uploads of this frame have used all of it.
    // That makes the present raise the first level to 1, so the texture starts at 128 and no
    // longer at 256.
    d->frameUploadBytes = d->memoryBudget;
    EXPECT_EQ(Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(r->firstLevel, 1u);
}

// ---- The render target and the back-buffer copy ----

TEST_F(Dx8TexBufTest, ARenderTargetTextureIsSetWithItsDepthSurfaceInOneCall) {
    struct Case {
        u32 depth, compat;
        bool withDepth;
    };
    DxDevice* d = Device();
    TexDesc target;
    target.flags = DxTwin::TEXF_RENDER_TARGET;
    Make(d, 5, target);
    // Direct3D 8 takes the colour and depth surfaces in one call. The depth surface is bound if
    // the command asks for it or if bit 0x400000 is set; 0x800000 has no such effect. The record
    // still notes a target without depth whenever the command asked for none.
    for (const Case& c :
         {Case{1, 0, true}, Case{0, 0, false}, Case{0, 0x400000, true}, Case{0, 0x800000, false}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << std::hex << c.compat);
        d->adapter.compatFlags = c.compat;
        GxRecordClearLog();
        EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {5, c.depth}), 0u);
        ASSERT_EQ(Calls("SetRenderTarget", 0).size(), 1u);
        EXPECT_NE(Calls("SetRenderTarget", 0)[0], 0u);
        EXPECT_EQ(Calls("SetRenderTarget", 1)[0] != 0, c.withDepth);
        EXPECT_EQ(d->renderTargetId, 5u);
        EXPECT_EQ(d->targetWithoutDepth, c.depth ? 0u : 1u);
    }
    GxRecordClearLog();
    // Going back to the back buffer binds its depth surface even though the command says 0, and
    // sets the viewport again.
    EXPECT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {DX8_NO_ID, 0}), 0u);
    ASSERT_EQ(Calls("SetRenderTarget", 1).size(), 1u);
    EXPECT_NE(Calls("SetRenderTarget", 1)[0], 0u);
    EXPECT_EQ(Calls("SetViewport", 0).size(), 1u);
}

TEST_F(Dx8TexBufTest, ARefusedBackBufferCopyIsAnsweredWithoutAFailedCheck) {
    DxDevice* d = Device();
    TexDesc same;
    // Size and format both match the back buffer, so every case gets as far as CopyRects and
    // differs only in what the device answers.
    same.w = d->backBufferDesc.Width;
    same.h = d->backBufferDesc.Height;
    same.formats = {{XRGB, 32}};  // the back buffer's own
    Make(d, 4, same);
    struct Case {
        HRESULT hr;
        u32 result;
        u32 lost, reset;
        bool logged;
    };
    const Case cases[] = {
        {D3D_OK, 0, 0, 0, false},
        {D3DERR_DEVICELOST, 2, 1, 0, false},
        {D3DERR_DRIVERINTERNALERROR, 3, 0, 1, false},
        {D3DERR_INVALIDCALL, 7, 0, 0, true},
    };
    std::vector<u8> copy(GR_CMD_SIZE_COPY_BACK_BUFFER);
    GrCmdSetHeader(copy.data(), GR_CMD_SIZE_COPY_BACK_BUFFER, GR_CMD_COPY_BACK_BUFFER);
    GrCmdSetU32(copy.data(), GR_COPY_OFS_TEXTURE, 4);
    LogAddListener(KeepLevel2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hr);
        s_lines.clear();
        // The rule makes the next CopyRects fail with this case's code. The success case loads no
        // rule.
        if (FAILED(c.hr)) {
            char rule[64];
            std::snprintf(rule, sizeof rule, "fail CopyRects 1 0x%08X\n", static_cast<u32>(c.hr));
            Script(rule);
        }
        // The handler's own answer: the command entry counts 2 and 3 as 0.
        EXPECT_EQ(DxCmdCopyBackBuffer(d, copy.data()), c.result);
        EXPECT_EQ(d->lost, c.lost);
        EXPECT_EQ(d->resetRequest, c.reset);
        // Only the plain failure is logged. A lost device and a driver error are reported through
        // the lost and reset fields instead. 22 is the value of D3DFMT_X8R8G8B8, the format on
        // both sides.
        EXPECT_EQ(s_lines, c.logged ? std::vector<std::u16string>{u"Failed to copy 22 to 22.\n"}
                                    : std::vector<std::u16string>{});
        // Both fields are cleared by hand, or the state from one answer would carry over into the
        // next case.
        d->lost = d->resetRequest = 0;
    }
    LogRemoveListener(KeepLevel2);
    // Another size copies nothing.
    TexDesc other;
    // A default description is 64 by 64, which is not the back buffer's size, so the command
    // answers 7 before reaching the device.
    Make(d, 6, other);
    GxRecordClearLog();
    EXPECT_EQ(Run(GR_CMD_COPY_BACK_BUFFER, GR_CMD_SIZE_COPY_BACK_BUFFER, {6}), 7u);
    EXPECT_TRUE(Calls("CopyRects", 0).empty());
}

// ---- Buffers ----

TEST(Dx8BufFormat, TheCopyNeverKeepsATangentFrameAndProgramsOnlyAddNormals) {
    struct Case {
        u32 source, flags, target;
    };
    // Dropping the tangent frame clears bits 0x70: 0x171 becomes 0x101, and 0x135 becomes 0x105. A
    // program may add the normal, bit 0x4, as in 0x101 to 0x105. With a colour, bit 0x8, the
    // conditional flag leaves 0x109 alone, while the plain one gives 0x10D.
    const Case cases[] = {
        {0x171, 0, 0x101},
        {0x135, 0, 0x105},
        {0x101, DxTwin::BUF_PROGRAM_NORMAL_UNLESS_COLOUR, 0x105},
        {0x109, DxTwin::BUF_PROGRAM_NORMAL_UNLESS_COLOUR, 0x109},
        {0x109, DxTwin::BUF_PROGRAM_NORMAL, 0x10D},
        {0x101, 0x200000, 0x101},
        {0x107, 0, 0x107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source << " " << c.flags);
        EXPECT_EQ(DxBufTargetFormat(c.source, c.flags), c.target);
    }
}

// Direct3D 8 passes the base vertex with SetIndices, counted in whole vertices. The second copy's
// offset must therefore be a multiple of its stride: 48 / 24 = 2. Setting the same indices again
// still makes a call, whereas a repeated stream is skipped, leaving one call per stride.
TEST_F(Dx8TexBufTest, IndicesCarryTheBaseVertexOfTheDrawsVerticesEveryTime) {
    DxDevice* d = Device();
    DxBufferHeap* heap = DxBufHeap(d);
    DxBufferAlloc* first = DxBufAllocVertices(heap, d, DX8_FVF_XYZ, 12, 3, nullptr, false);
    DxBufferAlloc* second = DxBufAllocVertices(heap, d, DX8_FVF_XYZ, 24, 2, nullptr, false);
    DxBufferAlloc* indices = DxBufAllocIndices(heap, d, 6, false);
    ASSERT_TRUE(first && second && indices);
    ASSERT_EQ(second->offset, 48u);  // 36 bytes padded to the stride
    GxRecordClearLog();
    DxBufSetIndices(d, indices, second);
    DxBufSetIndices(d, indices, second);
    DxBufSetIndices(d, indices, first);
    EXPECT_EQ(Calls("SetIndices", 1), (std::vector<u64>{2, 2, 0}));
    DxBufSetStream(d, second);
    DxBufSetStream(d, second);
    DxBufSetStream(d, first);
    EXPECT_EQ(Calls("SetStreamSource", 2), (std::vector<u64>{24, 12}));
}

TEST_F(Dx8TexBufTest, ReleaseCommandsQueueTheHeldCopies) {
    DxDevice* d = Device();
    DxBufferSet* set = DxBufSet(d);
    DxBufferHeap* heap = DxBufHeap(d);
    set->indices.resize(2);
    set->vertices.resize(2);
    set->indices[1].alloc = DxBufAllocIndices(heap, d, 3, false);
    set->vertices[1].alloc = DxBufAllocVertices(heap, d, DX8_FVF_XYZ, 12, 1, nullptr, false);
    for (u32 kind : {4u, 5u})
        for (u32 id : {0u, 1u, 9u}) Run(GR_CMD_RELEASE, GR_CMD_SIZE_RELEASE, {kind, id});
    EXPECT_EQ(set->indices[1].alloc, nullptr);
    EXPECT_EQ(set->vertices[1].alloc, nullptr);
    EXPECT_EQ(heap->pending.Count(), 2u);
}

// A geoset of eight sections whose last vertex uses matrix `last`, in a one-part model.
class Dx8BufModelTest : public Dx8TexBufTest {
protected:
    static constexpr u32 BONED = 0x107;
    // The field order has to follow the BONED format: 12 bytes of position, 4 of matrix index, 12
    // of normal and 8 of texture coordinates, 36 in total.
    struct Vertex {
        float p[3];
        u32 matrix;
        float n[3];
        float uv[2];
    };
    void TearDown() override {
        Close();
        Dx8TexBufTest::TearDown();
    }
    // Closes the model before the geoset it was made from. Clearing the handles allows repeated
    // calls, which happen because both Build and TearDown start with one.
    void Close() {
        if (m_model) HandleClose(m_model);
        if (m_geoset) HandleClose(m_geoset);
        m_model = m_geoset = nullptr;
    }
    // Three vertices use matrix 0 and the fourth uses last, so that single vertex decides whether
    // the bones fit. The second triangle refers to it. The ids are read back because the draw
    // command names its geometry by id, not by handle.
    void Build(u32 last) {
        Close();
        std::vector<Vertex> v;
        for (u32 i = 0; i < 4; ++i) v.push_back({{float(i), 0, 0}, i == 3 ? last : 0u, {0, 0, 1}, {0, 0}});
        const u32 transforms[8] = {};
        m_geoset = GrGeosetCreateEx(4, BONED, v.data(), 0, nullptr, 8, nullptr, 8, transforms, 0);
        ASSERT_NE(m_geoset, nullptr);
        const u16 indices[6] = {0, 1, 2, 2, 1, 3};
        GrGeosetSetIndices(m_geoset, 6, indices, 4, 0);
        GrGeosetGetIds(GrGeosetFromHandle(m_geoset), &m_geosetId, &m_storeId);
        m_model = GrModelCreate(1, &m_geoset);
        ASSERT_NE(m_model, nullptr);
        GrMatrixRecord identity;
        GrMatrixIdentity(&identity);
        GrModelSetTransform(m_model, 0, identity);
        m_modelId = GrModelFromHandle(m_model)->Id();
    }
    // Puts the real geoset callbacks back into the table, because these tests draw from a real
    // model. The table is installed again after the change.
    DxDevice* BoneDevice() {
        DxDevice* d = Device();
        m_table.geosetGetIndices = GR_DDI_CALLBACKS.geosetGetIndices;
        m_table.geosetGetVertices = GR_DDI_CALLBACKS.geosetGetVertices;
        m_table.convertFvf = GR_DDI_CALLBACKS.convertFvf;
        DxDdiSetCallbacks(&m_table);
        return d;
    }
    struct Out {
        u32 skinned, type, count, hardware;
        DxBufferAlloc *v, *i;
    };
    // Fills a draw command with the three ids only and leaves its other fields 0.
    // DxBufPrepareGeoset returns its answers through the Out fields.
    Out Draw(DxDevice* d) {
        std::vector<u8> r(GR_CMD_SIZE_DRAW_PART);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_MODEL, m_modelId);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_GEOMETRY, m_geosetId);
        GrCmdSetU32(r.data(), GR_DRAW_OFS_VERTEX_DATA, m_storeId);
        Out o = {};
        DxBufPrepareGeoset(d, 0, r.data(), &o.skinned, &o.type, &o.v, &o.i, &o.count, &o.hardware);
        return o;
    }
    HandleRecord* m_geoset = nullptr;
    HandleRecord* m_model = nullptr;
    u32 m_geosetId = 0, m_storeId = 0, m_modelId = 0;
};

TEST_F(Dx8BufModelTest, BonesStayForTheDeviceOnlyWithVertexShadersTheBitClearAndIndicesBelowSeven) {
    DxDevice* d = BoneDevice();
    struct Case {
        bool vertexShaders;
        u32 compat, last;
        bool hardware;
    };
    // The limit of seven follows from the registers: bones start at c75 with three each, so index
    // 6 ends at c95, the last of 96, and index 7 would need c96. Without vertex shaders, or with
    // bit 0x10000 set, the vertices are skinned before the copy; bit 0x20000 does not matter.
    const Case cases[] = {
        {true, 0, 6, true},        {true, 0, 7, false},      {false, 0, 6, false},
        {true, 0x10000, 6, false}, {true, 0x20000, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertexShaders << " " << std::hex << c.compat << " " << c.last);
        Build(c.last);
        // The flag is set or cleared outright for each case, so the result does not depend on the
        // case before.
        d->adapter.capFlags =
            c.vertexShaders ? d->adapter.capFlags | CAP_VS11 : d->adapter.capFlags & ~CAP_VS11;
        d->adapter.compatFlags = c.compat;
        const Out o = Draw(d);
        ASSERT_NE(o.v, nullptr);
        EXPECT_EQ(o.hardware, c.hardware ? 1u : 0u);
        EXPECT_EQ(o.skinned, c.hardware ? 0u : 1u);
        // Bones left to the device keep the skinned position kind. A copy that has already been
        // skinned has a plain position, and its stride must shrink with the format.
        EXPECT_EQ(o.type & DX8_FVF_POSITION_TYPE, c.hardware ? DX8_FVF_SKINNED : DX8_FVF_XYZ);
        EXPECT_EQ(o.v->stride, DxFvfStride(o.type));
        // A kept copy answers the same on reuse; a skinned one is made again.
        const Out again = Draw(d);
        EXPECT_EQ(again.hardware, o.hardware);
        EXPECT_EQ(again.v == o.v, c.hardware);
        // Drops the copies, so that the next case converts its own vertices and cannot pick up a
        // copy made under other flags.
        DxBufReleaseAll(d);
    }
}

}  // namespace
