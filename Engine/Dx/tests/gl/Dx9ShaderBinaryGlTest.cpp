// Authored-shader passes on the OpenGL executor: a stand-in core hands out a chunk with one pixel
// shader (1.4 with a dependent read across its phase, or 2.0), the pass is begun through the
// back-end and a textured quad drawn with its shaders; the frame matches its golden image (written
// by scripts/make-goldens.sh, checked by eye).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/tests/Dx9GlFixture.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Dx/tests/support/Dx9ChunkTestWriter.h"

namespace {

using namespace IDx9;
using namespace Dx9ChunkTest;
using Dx9TestFrame::EDGE;

std::vector<u8> s_chunk;

// Ignores the ids it is given, so whichever technique is asked for gets the current s_chunk. The
// flags and the transform count are zero, with a null transform list to match.
const void* FileData(u32, u32, u32* flags, u32* count, const void** transforms, u32* size) {
    *flags = 0;
    *count = 0;
    *transforms = nullptr;
    *size = u32(s_chunk.size());
    return s_chunk.data();
}
u32 FileBased(u32) {
    return 1;
}

// Register types as they go into the tokens. T is the coordinate input of both pixel shader
// versions, OC and S are the 2.0 colour output and sampler.
constexpr u32 R = GX_REG_TEMP, C = GX_REG_CONST, T = 3, OC = 8, S = 10;
// A swizzle has two bits per component, so 0x00 repeats x four times, and the 0xAA used in Ps14
// repeats component 2, the blue one.
constexpr u32 ID = GX_SWIZZLE_IDENTITY, XXXX = 0x00;
// X2 goes on a destination token and doubles the result; COISSUE goes on an instruction token and
// pairs it with the one before.
constexpr u32 X2 = 1u << 24, COISSUE = 0x40000000;
constexpr u32 TEXCRD = 64, TEXLD = 66, LRP = 18, PHASE = 0xFFFD;

// Constants sit in the token stream as raw float bits; memcpy gets them without breaking the
// aliasing rules.
u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
u32 Src(u32 type, u32 n, u32 swizzle = ID) {
    return GxTokenSource(type, n, swizzle, false, false);
}
// The length of 5 counts the destination and the four values, not the instruction token itself.
std::vector<u32> Def(u32 n, float x, float y, float z, float w) {
    return {GxTokenInstruction(GX_OP_DEF, 5), GxTokenDest(C, n, 0xF), Bits(x), Bits(y), Bits(z), Bits(w)};
}

// Stage 0 modulated by stage 1 read at coordinates carried across the phase, then faded towards
// a constant across the quad.
std::vector<u32> Ps14() {
    std::vector<u32> w = {GX_PS_14_VERSION};
    const std::vector<u32> def = Def(0, 0.75f, 0.5f, 0.25f, 1);
    w.insert(w.end(), def.begin(), def.end());
    // The coordinates are copied into r2 with mask 0x7 because only the colour part of a register
    // survives the phase. After it, r2 addresses the read into r1. The paired MOV writes only
    // alpha, taking c0's blue, 0.25, while the MUL writes only rgb. LRP weighs by r2.x: at 0 (left
    // edge) the result is c0's 0.75, 0.5, 0.25, at 1 (right edge) the doubled product of the
    // stages.
    w.insert(w.end(), {GxTokenInstruction(TEXLD, 2), GxTokenDest(R, 0, 0xF), Src(T, 0),
                       GxTokenInstruction(TEXCRD, 2), GxTokenDest(R, 2, 0x7), Src(T, 1),
                       GxTokenInstruction(PHASE, 0),
                       GxTokenInstruction(TEXLD, 2), GxTokenDest(R, 1, 0xF), Src(R, 2),
                       GxTokenInstruction(GX_OP_MUL, 3), GxTokenDest(R, 0, 0x7) | X2, Src(R, 0), Src(R, 1),
                       GxTokenInstruction(GX_OP_MOV, 2) | COISSUE, GxTokenDest(R, 0, 0x8), Src(C, 0, 0xAA),
                       GxTokenInstruction(LRP, 4), GxTokenDest(R, 0, 0x7), Src(R, 2, XXXX), Src(R, 0), Src(C, 0),
                       GX_SHADER_END});
    return w;
}

// The two stages multiplied and faded towards their luminance across the quad.
std::vector<u32> Ps20() {
    std::vector<u32> w = {GX_PS_20_VERSION};
    // Version 2.0 needs its inputs and samplers declared before use: here the xy of t0 and t1,
    // then s0 and s1 as 2D textures.
    for (u32 n : {0u, 1u}) w.insert(w.end(), {GxTokenInstruction(GX_OP_DCL, 2), GX_PARAM_BIT, GxTokenDest(T, n, 0x3)});
    for (u32 n : {0u, 1u})
        w.insert(w.end(), {GxTokenInstruction(GX_OP_DCL, 2), GX_PARAM_BIT | 2u << 27, GxTokenDest(S, n, 0xF)});
    // The weights add up to 1, so a grey keeps its value. The texel 0xFF2080E0 gives 0.3 * 32 +
    // 0.59 * 128 + 0.11 * 224, about 110.
    const std::vector<u32> def = Def(1, 0.3f, 0.59f, 0.11f, 0);
    w.insert(w.end(), def.begin(), def.end());
    // TEXLD has three operands here, against two in version 1.4, since the sampler is named. The
    // dot product reads r0, stage 0 alone; LRP then goes from that grey where t1.x is 0 to the
    // product of both stages where it is 1.
    w.insert(w.end(), {GxTokenInstruction(TEXLD, 3), GxTokenDest(R, 0, 0xF), Src(T, 0), Src(S, 0),
                       GxTokenInstruction(TEXLD, 3), GxTokenDest(R, 1, 0xF), Src(T, 1), Src(S, 1),
                       GxTokenInstruction(GX_OP_MUL, 3), GxTokenDest(R, 2, 0xF), Src(R, 0), Src(R, 1),
                       GxTokenInstruction(GX_OP_DP3, 3), GxTokenDest(R, 3, 0xF), Src(R, 0), Src(C, 1),
                       GxTokenInstruction(LRP, 4), GxTokenDest(R, 4, 0xF), Src(T, 1, XXXX), Src(R, 2), Src(R, 3),
                       GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(OC, 0, 0xF), Src(R, 4),
                       GX_SHADER_END});
    return w;
}

// Position, colour and two coordinate sets handed on as they are.
std::vector<u32> Vs11() {
    std::vector<u32> w = {GX_VS_11_VERSION};
    // Row i declares input register i, and row i of the outputs below receives it, so the two
    // tables must keep the same order. The position is not transformed, so the vertices have to be
    // given in clip space.
    const u32 usages[4][2] = {{GX_USAGE_POSITION, 0}, {GX_USAGE_COLOR, 0}, {GX_USAGE_TEXCOORD, 0}, {GX_USAGE_TEXCOORD, 1}};
    for (u32 i = 0; i < 4; ++i)
        w.insert(w.end(), {GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(usages[i][0], usages[i][1]),
                           GxTokenDest(GX_REG_INPUT, i, 0xF)});
    const u32 outs[4][2] = {{GX_REG_RASTOUT, 0}, {GX_REG_ATTROUT, 0}, {GX_REG_TEXCRDOUT, 0}, {GX_REG_TEXCRDOUT, 1}};
    for (u32 i = 0; i < 4; ++i)
        w.insert(w.end(), {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(outs[i][0], outs[i][1], 0xF),
                           GxTokenSource(GX_REG_INPUT, i, ID, false, false)});
    w.push_back(GX_SHADER_END);
    return w;
}

// Each test makes one DrawPass call: it builds the chunk, lets the back-end load it through the
// replaced callbacks, and returns the frame for comparison with a golden image.
class Dx9ShaderBinaryGlTest : public Dx9GlFixture {
protected:
    void SetUp() override {
        Dx9GlFixture::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before a device is made.
        if (IsSkipped()) return;
        m_device = Dx9TestFrame::MakeDevice();
        ASSERT_NE(m_device, nullptr);
        // A copy of the core's table, so that just the three entries below differ. It is a member
        // because its address is registered and has to stay valid after SetUp returns.
        m_table = *Dx9TestCore::Table();
        m_table.stageFileData = FileData;
        m_table.stageIsFileBased = FileBased;
        m_table.idMarkHeld = Dx9TestCore::IgnoreHeld;
        Dx9DdiSetCallbacks(&m_table);
        Dx9TestCore::S().settings[Dx9TestCore::S().profile][9] = 3;
    }
    void TearDown() override {
        // Also runs after a skipped SetUp, when the list is empty and nothing is released.
        for (IDirect3DTexture9* t : m_textures) t->Release();
        m_textures.clear();
        Dx9GlFixture::TearDown();
    }
    // Makes an 8 x 8 texture of one level, filled by calling texel for each position. The fixture
    // keeps the reference and releases it in TearDown, so callers must not release it.
    IDirect3DTexture9* Texture(D3DCOLOR (*texel)(u32 x, u32 y)) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_device->device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        if (t && t->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
            for (u32 y = 0; y < 8; ++y)
                for (u32 x = 0; x < 8; ++x) {
                    const D3DCOLOR c = texel(x, y);
                    // Rows are stepped by the pitch the lock returned, which may be more than the
                    // 32 bytes of eight texels.
                    std::memcpy(static_cast<u8*>(lr.pBits) + y * u32(lr.Pitch) + 4 * x, &c, 4);
                }
            t->UnlockRect(0);
        }
        if (t) m_textures.push_back(t);
        return t;
    }
    // The frame of a one-pass "high" technique with the given pixel shader version and code.
    std::vector<u8> DrawPass(u16 psVersion, const std::vector<u32>& pixel) {
        ChunkDesc chunk;
        chunk.shaders = {pixel, Vs11()};
        PassDesc pass;
        // Indices into chunk.shaders above: the pixel shader is first, Vs11 second.
        pass.pixel = 0;
        pass.vertex = 1;
        chunk.techs = {{"high", psVersion, 0x0101, {pass}}};
        s_chunk = Build(chunk);
        constexpr u32 ID_ = 77;
        Dx9ShaderBinary* b = dynamic_cast<Dx9ShaderBinary*>(Dx9GetTechnique(m_device, ID_));
        EXPECT_NE(b, nullptr);
        // ASSERT macros need a void function, so a failure here returns an empty frame, which the
        // size check in each test stops before any pixel is indexed.
        if (!b) return {};
        IDirect3DDevice9* dev = m_device->device;
        EXPECT_EQ(Dx9BeginScene(m_device), 0u);
        EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Dx9TestFrame::CLEAR, 1.0f, 0), D3D_OK);
        Dx9PassSetup setup{};
        bool last = false;
        EXPECT_TRUE(Dx9BeginPass(m_device, ID_, 0, &setup, &last));
        EXPECT_NE(m_device->pixelShader, nullptr);
        u32 program = 0, key = 0, count = 0;
        const u32* descriptors = nullptr;
        // The pass supplies the program, key and descriptors that the shader cache needs to find
        // the vertex shader for this vertex format.
        b->PassInputs(0, &program, &key, &count, &descriptors);
        // Must describe the Vertex struct below exactly: 12 bytes of position, 4 of colour and 16
        // of coordinates make the 32-byte stride.
        constexpr DWORD FVF = 0x002 | 0x040 | 0x200;  // xyz, diffuse, two sets of two floats
        const ShaderConstMap* map = nullptr;
        IDirect3DVertexShader9* vs =
            Dx9ShaderCacheGetVertexShader(m_device->shaderCache, &map, program, key, FVF, count, descriptors, 0);
        EXPECT_NE(vs, nullptr);
        EXPECT_EQ(dev->SetVertexShader(vs), D3D_OK);
        EXPECT_EQ(dev->SetFVF(FVF), D3D_OK);
        EXPECT_EQ(dev->SetRenderState(22, 1), D3D_OK);  // no culling
        EXPECT_EQ(dev->SetTexture(0, Texture([](u32 x, u32 y) -> D3DCOLOR {
                      return (x + y) & 1 ? 0xFFE04020 : 0xFF2080E0;
                  })),
                  D3D_OK);
        // Red grows with x and green with y, from 16 at texel 0 to 240 at texel 7, so a swapped or
        // flipped coordinate changes the picture. Blue stays at 128, about one half, which the
        // doubling in Ps14 roughly cancels.
        EXPECT_EQ(dev->SetTexture(1, Texture([](u32 x, u32 y) -> D3DCOLOR {
                      return 0xFF000000 | (x * 32 + 16) << 16 | (y * 32 + 16) << 8 | 0x80;
                  })),
                  D3D_OK);
        struct Vertex {
            float x, y, z;
            D3DCOLOR colour;
            float u0, v0, u1, v1;
        };
        // Corners a little inside the target; the second set runs over the quad once.
        const Vertex quad[6] = {{-0.8f, 0.8f, 0.5f, 0xFFFFFFFF, 0, 0, 0, 0},  {0.8f, 0.8f, 0.5f, 0xFFFFFFFF, 1, 0, 1, 0},
                                {-0.8f, -0.8f, 0.5f, 0xFFFFFFFF, 0, 1, 0, 1}, {0.8f, 0.8f, 0.5f, 0xFFFFFFFF, 1, 0, 1, 0},
                                {0.8f, -0.8f, 0.5f, 0xFFFFFFFF, 1, 1, 1, 1},  {-0.8f, -0.8f, 0.5f, 0xFFFFFFFF, 0, 1, 0, 1}};
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        return Dx9TestFrame::ReadBackRgb(dev);
    }

    Dx9Device* m_device = nullptr;
    GrDdiCallbacks m_table{};
    std::vector<IDirect3DTexture9*> m_textures;
};

TEST_F(Dx9ShaderBinaryGlTest, APixelShaderOneFourPassMatchesItsGolden) {
    const std::vector<u8> frame = DrawPass(0x0104, Ps14());
    ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
    // Outside the quad the clear stays.
    EXPECT_EQ(frame[0] << 16 | frame[1] << 8 | frame[2], int(Dx9TestFrame::CLEAR_RGB));
    Dx9TestFrame::MatchGolden(frame, EDGE, "Dx9ShaderPs14.png");
}

TEST_F(Dx9ShaderBinaryGlTest, APixelShaderTwoPassMatchesItsGolden) {
    const std::vector<u8> frame = DrawPass(0x0200, Ps20());
    ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
    // Pixel (0, 0) lies outside the quad, whose edge at -0.8 falls about 6.4 pixels into the
    // 64-pixel target.
    EXPECT_EQ(frame[0] << 16 | frame[1] << 8 | frame[2], int(Dx9TestFrame::CLEAR_RGB));
    Dx9TestFrame::MatchGolden(frame, EDGE, "Dx9ShaderPs20.png");
}

}  // namespace
