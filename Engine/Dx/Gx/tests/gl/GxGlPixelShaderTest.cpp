// Pixel shaders on the OpenGL executor: one program per case, drawn over the whole target through a
// vertex shader that hands on four coordinate sets, with the centre pixel compared with the value
// the instruction family gives (source and instruction modifiers, the 1.x register range,
// co-issue, the texture-addressing families, 1.4 phases and 2.0 sampling and arithmetic).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/Gx/tests/gl/GxGlTestDevice.h"

namespace {

// The target is 16 x 16, so the centre pixel the cases compare is row 8, column 8.
constexpr u32 EDGE = 16;
constexpr D3DCOLOR CLEAR = 0xFF336699;
// The clear colour without its alpha byte, since Centre returns three channels. A case that
// expects it says that no pixel was written, as with texkill or a failed alpha test.
constexpr u32 CLEARED = 0x336699;

// Register files and token fields of pixel code.
constexpr u32 R = GX_REG_TEMP, V = GX_REG_INPUT, C = GX_REG_CONST, T = 3, OC = 8, S = 10;
// These already stand at their place in the token, so Dst just ORs them in. The scale is a signed
// four-bit number from bit 24: 1 doubles, 2 gives four times, and 0xF is -1, which halves.
constexpr u32 SAT = 0x00100000, X2 = 1u << 24, X4 = 2u << 24, D2 = 0xFu << 24;
constexpr u32 COISSUE = 0x40000000;
// Plain numbers here, as Src shifts them to bit 24. BIAS takes 0.5 away, BX2 does so and then
// doubles, COMP is 1 - x, SX2 doubles and DW divides by the fourth coordinate.
constexpr u32 BIAS = 2, BX2 = 4, COMP = 6, SX2 = 7, NEG = 1, DW = 10;
// A swizzle has two bits per component, x lowest, so 0x55 (01 01 01 01) reads y four times.
constexpr u32 XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF, ID = GX_SWIZZLE_IDENTITY;
enum : u32 {
    TEXCOORD = 64, TEXKILL = 65, TEX = 66, TEXBEM = 67, TEXBEML = 68, TEXREG2AR = 69, TEXREG2GB = 70,
    M32PAD = 71, M32TEX = 72, M33PAD = 73, M33TEX = 74, M33SPEC = 76, M33VSPEC = 77, CND = 80,
    TEXDP3TEX = 83, TEXDP3 = 85, TEXM3X3 = 86, CMP = 88, BEM = 89, LRP = 18, POW = 32, CRS = 33,
    ABS = 35, NRM = 36, SINCOS = 37, DP2ADD = 90, PHASE = 0xFFFD,
};

// Shader tokens and float-valued states are 32-bit words, so a float travels as its bit pattern:
// 1.0f gives 0x3F800000. The memcpy takes the pattern without breaking the aliasing rules.
u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
// The mask has one bit per component, x lowest: 0x7 writes the colour half, 0x8 alpha, and 0x3 x
// and y.
u32 Dst(u32 type, u32 n, u32 mask = 0xF, u32 modifiers = 0) {
    return GxTokenDest(type, n, mask) | modifiers;
}
// The shifts bind tighter than the ORs, so the swizzle lands in bits 16 to 23 and the modifier
// from bit 24 upwards.
u32 Src(u32 type, u32 n, u32 swizzle = ID, u32 modifier = 0) {
    return GX_PARAM_BIT | GxTokenRegister(type, n) | swizzle << 16 | modifier << 24;
}

// Pixel code written instruction by instruction.
struct Ps {
    // Holds the version token first and grows by whole instructions; the end token is not in here
    // but added by End.
    std::vector<u32> w;
    explicit Ps(u32 version) : w{version} {}
    // The parameter count goes into the instruction token, so the list must hold exactly the
    // operands. The flags carry what sits beside the opcode: the co-issue bit, or the texld
    // controls from bit 16. Returning the builder lets calls be chained in program order.
    Ps& Op(u32 op, std::initializer_list<u32> params, u32 flags = 0) {
        w.push_back(GxTokenInstruction(op, static_cast<u32>(params.size())) | flags);
        w.insert(w.end(), params);
        return *this;
    }
    Ps& Def(u32 n, float x, float y, float z, float a) {
        return Op(GX_OP_DEF, {Dst(C, n), Bits(x), Bits(y), Bits(z), Bits(a)});
    }
    // Works on a copy, so the builder itself gets no end token and could still take instructions.
    std::vector<u32> End() const {
        std::vector<u32> out = w;
        out.push_back(GX_SHADER_END);
        return out;
    }
};

// Position, colour and four coordinate sets of four floats, handed on by the vertex shader.
struct Vertex {
    // The member order is the layout that FVF names: 12 bytes of position, 4 of colour and 4 x 16
    // of coordinates, 80 together. Changing one without the other makes the draw read the wrong
    // bytes.
    float x, y, z;
    D3DCOLOR colour;
    float t[4][4];
};
constexpr DWORD FVF = 0x002 | 0x040 | 0x400 | 0x00AA0000;  // xyz, diffuse, 4 sets of 4 floats
constexpr D3DCOLOR DIFFUSE = 0xFF406080;
// The texel of stage 0: r 1, g 0.25, b 0.125, a 0.75.
constexpr D3DCOLOR STAGE0 = 0xC0FF4020;
// Cube faces +x, -x, +y, -y, +z, -z.
constexpr D3DCOLOR FACES[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
using Sets = std::vector<std::vector<float>>;
// On a texture two texels wide, u below 0.5 reads red and above it green, so sets 0 and 2 give red
// and set 1 green. A case that names no sets of its own is drawn with these.
const Sets PLAIN = {{0.25f, 0.25f, 0, 1}, {0.75f, 0.25f, 0, 1}, {0.25f, 0.25f, 0, 1}, {0, 0, 0, 1}};

// Declares v0 as position, v1 as colour and v2 to v5 as the coordinate sets, then moves them to
// the position, first colour and four coordinate outputs. The declarations have to come before the
// instructions that read the inputs.
std::vector<u32> VertexCode() {
    std::vector<u32> w = {GX_VS_11_VERSION};
    const auto dcl = [&w](u32 usage, u32 index, u32 reg) {
        w.insert(w.end(), {GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(usage, index), GxTokenDest(V, reg, 0xF)});
    };
    const auto mov = [&w](u32 type, u32 n, u32 reg) {
        w.insert(w.end(), {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(type, n, 0xF),
                           GxTokenSource(V, reg, ID, false, false)});
    };
    dcl(GX_USAGE_POSITION, 0, 0);
    dcl(GX_USAGE_COLOR, 0, 1);
    for (u32 i = 0; i < 4; ++i) dcl(GX_USAGE_TEXCOORD, i, 2 + i);
    mov(GX_REG_RASTOUT, 0, 0);
    mov(GX_REG_ATTROUT, 0, 1);
    for (u32 i = 0; i < 4; ++i) mov(GX_REG_TEXCRDOUT, i, 2 + i);
    w.push_back(GX_SHADER_END);
    return w;
}

// Within 2 per channel.
bool Near(u32 a, u32 b) {
    // Compares blue, green and red in turn; the top byte is not looked at. 0x7E against 0x80
    // passes, 0x7D does not.
    for (u32 shift : {0u, 8u, 16u}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 2 || d < -2) return false;
    }
    return true;
}

struct Case {
    const char* what;
    std::vector<u32> code;
    u32 expected;  // the centre pixel, 0xRRGGBB
    Sets sets = PLAIN;
};

// SetUp makes one device with its vertex shader and the textures of four stages. Check then
// validates, translates and draws each case, and Centre reads one pixel back. Textures, stage
// states and constants stay set between the cases of a test, while the pixel shader is replaced
// for each.
class GxGlPixelShaderTest : public testing::Test {
protected:
    void SetUp() override {
        GxGlTestOpenDevice(EDGE, &m_d3d, &m_dev);
        // Without a device there is nothing to set up, and the calls below would go through a null
        // pointer.
        if (!m_dev) return;
        // GetRenderTargetData copies into a system-memory surface of the target's size and format,
        // so this one mirrors the back buffer.
        ASSERT_EQ(m_dev->CreateOffscreenPlainSurface(EDGE, EDGE, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_read,
                                                     nullptr),
                  D3D_OK);
        const std::vector<u32> vs = VertexCode();
        ASSERT_EQ(m_dev->CreateVertexShader(vs.data(), &m_vs), D3D_OK);
        // Stage 0 one texel; stages 1 and 2 red on the left half, green on the right; stage 3 a cube.
        m_textures.push_back(Texture(1, {STAGE0}));
        m_textures.push_back(Texture(2, {0xFFFF0000, 0xFF00FF00}));
        m_textures.push_back(Texture(2, {0xFFFF0000, 0xFF00FF00}));
        // The place in m_textures is the stage number, so the order of the pushes above decides
        // which stage gets which texture.
        for (u32 s = 0; s < 3; ++s) ASSERT_EQ(m_dev->SetTexture(s, m_textures[s]), D3D_OK);
        ASSERT_EQ(m_dev->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_cube, nullptr), D3D_OK);
        // A face is a single texel, so a direction that lands on it returns its colour wherever it
        // hits, and the colour tells which axis a lookup took. Four bytes fill the face.
        for (u32 f = 0; f < 6; ++f) {
            D3DLOCKED_RECT lr;
            ASSERT_EQ(m_cube->LockRect(f, 0, &lr, nullptr, 0), D3D_OK);
            std::memcpy(lr.pBits, &FACES[f], 4);
            ASSERT_EQ(m_cube->UnlockRect(f, 0), D3D_OK);
        }
        ASSERT_EQ(m_dev->SetTexture(3, m_cube), D3D_OK);
    }
    // Also runs when SetUp stopped early, hence the null checks. Resources go before the device,
    // the device before the interface that made it, and the flush follows the last release.
    void TearDown() override {
        for (IDirect3DTexture9* t : m_textures) t->Release();
        if (m_cube) m_cube->Release();
        if (m_vs) m_vs->Release();
        if (m_read) m_read->Release();
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // The texture has one row, so the copy needs no pitch; the caller passes width texels.
    // TearDown gives up the reference through m_textures.
    IDirect3DTexture9* Texture(u32 width, const std::vector<D3DCOLOR>& texels) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_dev->CreateTexture(width, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        if (t && t->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
            std::memcpy(lr.pBits, texels.data(), texels.size() * 4);
            t->UnlockRect(0);
        }
        return t;
    }
    // The centre pixel as 0xRRGGBB after drawing the code over the cleared target.
    u32 Centre(const std::vector<u32>& code, const Sets& sets) {
        IDirect3DPixelShader9* ps = nullptr;
        EXPECT_EQ(m_dev->CreatePixelShader(code.data(), &ps), D3D_OK);
        if (!ps) return 0xFFFFFFFF;
        Vertex v[3];
        // One triangle reaching to 3 and -3 contains the whole clip square, as its long edge runs
        // through the corner (1, -1). No inner diagonal crosses the target.
        const float corners[3][2] = {{-1, 1}, {3, 1}, {-1, -3}};
        for (u32 i = 0; i < 3; ++i) {
            v[i] = {corners[i][0], corners[i][1], 0.5f, DIFFUSE, {}};
            // The three corners get the same coordinates, so interpolation hands every pixel the
            // set of the case unchanged.
            for (u32 s = 0; s < 4; ++s)
                for (u32 k = 0; k < 4; ++k) v[i].t[s][k] = sets[s][k];
        }
        EXPECT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_dev->SetVertexShader(m_vs), D3D_OK);
        EXPECT_EQ(m_dev->SetPixelShader(ps), D3D_OK);
        EXPECT_EQ(m_dev->SetFVF(FVF), D3D_OK);
        EXPECT_EQ(m_dev->BeginScene(), D3D_OK);
        EXPECT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(m_dev->EndScene(), D3D_OK);
        // The shader is unbound before its reference is given up, so the next case starts without
        // it.
        EXPECT_EQ(m_dev->SetPixelShader(nullptr), D3D_OK);
        ps->Release();
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(m_dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(m_dev->GetRenderTargetData(back, m_read), D3D_OK);
        back->Release();
        D3DLOCKED_RECT lr;
        if (m_read->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0xFFFFFFFF;
        // Row 8 is found through the pitch, which may exceed 64 bytes, and column 8 lies 32 bytes
        // into it. The format stores blue first, so p[2] is red.
        const u8* p = static_cast<const u8*>(lr.pBits) + EDGE / 2 * static_cast<u32>(lr.Pitch) + EDGE / 2 * 4;
        const u32 rgb = static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[1]) << 8 | p[0];
        m_read->UnlockRect();
        return rgb;
    }
    // Validator and translator are called directly first, which gives a readable error before the
    // device sees the code and keeps the GLSL to print beside a wrong pixel. A failed ASSERT
    // leaves the remaining cases undrawn but returns only to the calling test.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string glsl, error;
            const u32 words = static_cast<u32>(c.code.size());
            ASSERT_TRUE(GxShaderValidatePs(c.code.data(), words, &error)) << error;
            ASSERT_TRUE(GxShaderPsToGlsl(c.code.data(), words, &glsl));
            const u32 got = Centre(c.code, c.sets);
            EXPECT_TRUE(Near(got, c.expected)) << std::hex << got << " for " << c.expected << "\n" << glsl;
        }
    }
    // The bump matrix and luminance states are floats passed in a DWORD, so the bits are handed
    // over rather than a converted integer: 0.5 goes in as 0x3F000000.
    void SetStageFloat(u32 stage, u32 state, float value) {
        ASSERT_EQ(m_dev->SetTextureStageState(stage, state, Bits(value)),
                  D3D_OK);
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
    IDirect3DSurface9* m_read = nullptr;
    IDirect3DVertexShader9* m_vs = nullptr;
    std::vector<IDirect3DTexture9*> m_textures;
    IDirect3DCubeTexture9* m_cube = nullptr;
};

// c0 (0.75, 0.25, 1, 1), c1 ones, c2 halves: the values the 1.x cases work on.
Ps P11() {
    Ps p(GX_PS_11_VERSION);
    p.Def(0, 0.75f, 0.25f, 1, 1).Def(1, 1, 1, 1, 1).Def(2, 0.5f, 0.5f, 0.5f, 0.5f);
    return p;
}
Ps P14() {
    Ps p(GX_PS_14_VERSION);
    p.Def(0, 0.75f, 0.25f, 1, 1).Def(1, 1, 1, 1, 1).Def(2, 0.5f, 0.5f, 0.5f, 0.5f);
    return p;
}
Ps P20() {
    // Version 2.0 wants inputs and samplers declared before use: t1 with its four components, and
    // s1 as a 2D sampler, which is the value 2 from bit 27.
    Ps p(GX_PS_20_VERSION);
    p.Op(GX_OP_DCL, {GX_PARAM_BIT, Dst(T, 1, 0xF)});
    p.Op(GX_OP_DCL, {GX_PARAM_BIT | 2u << 27, Dst(S, 1, 0xF)});
    return p;
}

TEST_F(GxGlPixelShaderTest, ModifiersAndTheRangeOfVersionOneRegisters) {
    const u32 r0 = Dst(R, 0), r1 = Dst(R, 1);
    // With c0 = (0.75, 0.25, 1), bias gives (0.25, -0.25, 0.5), shown as 0x400080 because the
    // negative ends at 0, and bx2 gives (0.5, -0.5, 1), 0x8000FF. Times c2 the product is (0.375,
    // 0.125, 0.5), which x2 turns into 0xBF40FF and x4 into (1.5, 0.5, 2), 0xFF80FF. The 2 in c3
    // counts as 1, so half of it is 0.5.
    std::vector<Case> cases = {
        {"colour input", P11().Op(GX_OP_MOV, {r0, Src(V, 0)}).End(), 0x406080},
        {"bias", P11().Op(GX_OP_MOV, {r0, Src(C, 0, ID, BIAS)}).End(), 0x400080},
        {"bx2", P11().Op(GX_OP_MOV, {r0, Src(C, 0, ID, BX2)}).End(), 0x8000FF},
        {"complement", P11().Op(GX_OP_MOV, {r0, Src(C, 0, ID, COMP)}).End(), 0x40BF00},
        {"negate", P11().Op(GX_OP_ADD, {r0, Src(C, 1), Src(C, 0, ID, NEG)}).End(), 0x40BF00},
        {"source x2", P11().Op(GX_OP_MOV, {r0, Src(C, 0, ID, SX2)}).End(), 0xFF80FF},
        // 1.5 is held at 1 when written, so half of it is 0.5, not 0.75.
        {"written range", P11().Op(GX_OP_MOV, {r1, Src(C, 0, ID, SX2)}).Op(GX_OP_MUL, {r0, Src(R, 1), Src(C, 2)}).End(),
         0x804080},
        {"constant range", P11().Def(3, 2, 2, 2, 2).Op(GX_OP_MUL, {r0, Src(C, 3), Src(C, 2)}).End(), 0x808080},
        {"x2", P11().Op(GX_OP_MUL, {Dst(R, 0, 0xF, X2), Src(C, 0), Src(C, 2)}).End(), 0xBF40FF},
        {"x4", P11().Op(GX_OP_MUL, {Dst(R, 0, 0xF, X4), Src(C, 0), Src(C, 2)}).End(), 0xFF80FF},
        {"d2", P11().Op(GX_OP_MOV, {Dst(R, 0, 0xF, D2), Src(C, 0)}).End(), 0x602080},
        // -0.5 saturates to 0 before the add; unsaturated the sum would be 0.
        {"sat", P11().Op(GX_OP_SUB, {Dst(R, 1, 0xF, SAT), Src(C, 2), Src(C, 1)}).Op(GX_OP_ADD, {r0, Src(R, 1), Src(C, 2)}).End(),
         0x808080},
        // The alpha half reads r1.b from before the colour half wrote it (0.5, not 1).
        {"co-issue",
         P11().Op(GX_OP_MOV, {r1, Src(C, 2)})
             .Op(GX_OP_MOV, {Dst(R, 1, 0x7), Src(C, 0)})
             .Op(GX_OP_MOV, {Dst(R, 1, 0x8), Src(R, 1, ZZZZ)}, COISSUE)
             .Op(GX_OP_MUL, {r0, Src(R, 1), Src(R, 1, WWWW)})
             .End(),
         0x602080},
    };
    Check(cases);
}

TEST_F(GxGlPixelShaderTest, VersionOneArithmetic) {
    const u32 r0 = Dst(R, 0);
    // lrp mixes c0 and c1 evenly: (0.875, 0.625, 1). cnd takes c0 where c4 is above 0.5 and c1
    // elsewhere, per component, so 0.6, 0.4, 0.6 pick 0.75, 1, 1. cmp takes c0 from 0 upwards, so
    // the exact 0 in c5 picks 0.25. dp3 is 0.5 x 1.6 = 0.8 in each channel.
    std::vector<Case> cases = {
        {"lrp", P11().Op(LRP, {r0, Src(C, 2), Src(C, 0), Src(C, 1)}).End(), 0xDF9FFF},
        {"cnd", P11().Def(4, 0.6f, 0.4f, 0.6f, 0.5f).Op(CND, {r0, Src(C, 4), Src(C, 0), Src(C, 1)}).End(), 0xBFFFFF},
        {"cmp", P11().Def(5, -0.1f, 0, 0.2f, 0).Op(CMP, {r0, Src(C, 5), Src(C, 0), Src(C, 1)}).End(), 0xFF40FF},
        {"dp3", P11().Def(4, 0.6f, 0.4f, 0.6f, 0.5f).Op(GX_OP_DP3, {r0, Src(C, 2), Src(C, 4)}).End(), 0xCCCCCC},
        {"mad", P11().Op(GX_OP_MAD, {r0, Src(C, 0), Src(C, 2), Src(V, 0)}).End(), 0xA080FF},
    };
    Check(cases);
}

TEST_F(GxGlPixelShaderTest, TextureAddressingOfVersionsOneToOneThree) {
    constexpr u32 M00 = 7, M01 = 8, M10 = 9, M11 = 10, LSCALE = 22, LOFFSET = 23;
    // With M00 alone set, u moves by half of the bump texel's red and v stays. The scale of 4
    // makes texbeml's brightness 4 x 0.125 = 0.5, so green comes out as 0x80.
    SetStageFloat(1, M00, 0.5f);
    SetStageFloat(1, M01, 0);
    SetStageFloat(1, M10, 0);
    SetStageFloat(1, M11, 0);
    SetStageFloat(1, LSCALE, 4);
    SetStageFloat(1, LOFFSET, 0);
    const u32 r0 = Dst(R, 0);
    const auto t = [](u32 n) { return Dst(T, n); };
    const auto ts = [](u32 n) { return Src(T, n); };
    const u32 green = 0x00FF00, red = 0xFF0000;
    // Row vectors of the 3 x 3 lookups in sets 1-3 (w: the eye for vspec).
    const Sets rows = {{0.25f, 0.25f, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    // The stage 0 texel (1, 0.25, 0.125, 0.75) feeds the dependent reads. texreg2ar looks up at
    // (a, r), so u = 0.75 is green; texreg2gb at (g, b), so u = 0.25 is red. The rows turn the
    // texel into (1, 0, 0), which hits the +x face, while identity rows give the texel back.
    // texkill drops a pixel for a coordinate below 0; an exact 0 is kept.
    std::vector<Case> cases = {
        {"tex", P11().Op(TEX, {t(0)}).Op(GX_OP_MOV, {r0, ts(0)}).End(), 0xFF4020},
        {"tex at its own set", P11().Op(TEX, {t(1)}).Op(GX_OP_MOV, {r0, ts(1)}).End(), green},
        {"texcoord in [0, 1]", P11().Op(TEXCOORD, {t(1)}).Op(GX_OP_MOV, {r0, ts(1)}).End(), 0x40BFFF,
         {{0, 0, 0, 0}, {0.25f, 0.75f, 1.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texkill", P11().Op(TEXKILL, {t(1)}).Op(GX_OP_MOV, {r0, Src(C, 1)}).End(), CLEARED,
         {{0, 0, 0, 0}, {0.5f, -0.25f, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texkill keeps", P11().Op(TEXKILL, {t(1)}).Op(GX_OP_MOV, {r0, Src(C, 1)}).End(), 0xFFFFFF},
        // r of stage 0 (1) through M00 0.5 moves 0.25 to 0.75.
        {"texbem", P11().Op(TEX, {t(0)}).Op(TEXBEM, {t(1), ts(0)}).Op(GX_OP_MOV, {r0, ts(1)}).End(), green,
         {{0.25f, 0.25f, 0, 1}, {0.25f, 0.25f, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texbeml", P11().Op(TEX, {t(0)}).Op(TEXBEML, {t(1), ts(0)}).Op(GX_OP_MOV, {r0, ts(1)}).End(), 0x008000,
         {{0.25f, 0.25f, 0, 1}, {0.25f, 0.25f, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texreg2ar", P11().Op(TEX, {t(0)}).Op(TEXREG2AR, {t(1), ts(0)}).Op(GX_OP_MOV, {r0, ts(1)}).End(), green},
        {"texreg2gb", P11().Op(TEX, {t(0)}).Op(TEXREG2GB, {t(1), ts(0)}).Op(GX_OP_MOV, {r0, ts(1)}).End(), red},
        {"texm3x2", P11().Op(TEX, {t(0)}).Op(M32PAD, {t(1), ts(0)}).Op(M32TEX, {t(2), ts(0)}).Op(GX_OP_MOV, {r0, ts(2)}).End(),
         green, {{0.25f, 0.25f, 0, 1}, {0.75f, 0, 0, 0}, {0.25f, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texm3x3tex",
         P11().Op(TEX, {t(0)}).Op(M33PAD, {t(1), ts(0)}).Op(M33PAD, {t(2), ts(0)}).Op(M33TEX, {t(3), ts(0)})
             .Op(GX_OP_MOV, {r0, ts(3)}).End(),
         0xFF0000, rows},
        // The normal (1, 0, 0) reflects the eye (0, 1, 0) to (0, -1, 0).
        {"texm3x3spec",
         P11().Def(6, 0, 1, 0, 0).Op(TEX, {t(0)}).Op(M33PAD, {t(1), ts(0)}).Op(M33PAD, {t(2), ts(0)})
             .Op(M33SPEC, {t(3), ts(0), Src(C, 6)}).Op(GX_OP_MOV, {r0, ts(3)}).End(),
         0xFF00FF, rows},
        // The eye from the fourth coordinates: (0, 0, 1) reflects to (0, 0, -1).
        {"texm3x3vspec",
         P11().Op(TEX, {t(0)}).Op(M33PAD, {t(1), ts(0)}).Op(M33PAD, {t(2), ts(0)}).Op(M33VSPEC, {t(3), ts(0)})
             .Op(GX_OP_MOV, {r0, ts(3)}).End(),
         0xFFFF00, rows},
        {"texm3x3",
         Ps(0xFFFF0102).Op(TEX, {t(0)}).Op(M33PAD, {t(1), ts(0)}).Op(M33PAD, {t(2), ts(0)}).Op(TEXM3X3, {t(3), ts(0)})
             .Op(GX_OP_MOV, {r0, ts(3)}).End(),
         0xFF4020, {{0.25f, 0.25f, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
        {"texdp3tex", Ps(0xFFFF0102).Op(TEX, {t(0)}).Op(TEXDP3TEX, {t(1), ts(0)}).Op(GX_OP_MOV, {r0, ts(1)}).End(),
         green, {{0.25f, 0.25f, 0, 1}, {0.75f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texdp3", Ps(0xFFFF0102).Op(TEX, {t(0)}).Op(TEXDP3, {t(1), ts(0)}).Op(GX_OP_MOV, {r0, ts(1)}).End(),
         0x808080, {{0.25f, 0.25f, 0, 1}, {0.5f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    Check(cases);
}

TEST_F(GxGlPixelShaderTest, VersionOneFourSamplesThroughPhasesAndBumpMatrices) {
    // bem writes r2 and so uses the matrix of stage 2, which is why the states go there and not to
    // stage 1.
    SetStageFloat(2, 7, 0.5f);
    for (u32 s : {8u, 9u, 10u}) SetStageFloat(2, s, 0);
    const u32 r0 = Dst(R, 0);
    const u32 green = 0x00FF00;
    // In 1.4 the destination register names the stage, so a read into r1 samples the red and green
    // pair. The projected case divides 1.5 by 2 and reads at 0.75. In the texkill case r1 is 0.5 -
    // 1 = -0.5, which drops the pixel.
    std::vector<Case> cases = {
        {"texld", P14().Op(TEX, {r0, Src(T, 0)}).End(), 0xFF4020},
        {"texcrd", P14().Op(TEXCOORD, {Dst(R, 0, 0x7), Src(T, 1)}).End(), 0x40BFFF,
         {{0, 0, 0, 0}, {0.25f, 0.75f, 1.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        // The coordinates of the second phase's read come from the first.
        {"dependent read",
         P14().Op(TEXCOORD, {Dst(R, 1, 0x7), Src(T, 1)}).Op(PHASE, {}).Op(TEX, {Dst(R, 1), Src(R, 1)})
             .Op(GX_OP_MOV, {r0, Src(R, 1)}).End(),
         green},
        {"projected", P14().Op(TEX, {Dst(R, 1), Src(T, 1, ID, DW)}).Op(GX_OP_MOV, {r0, Src(R, 1)}).End(), green,
         {{0, 0, 0, 0}, {1.5f, 0.5f, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        // 0.25 + 0.5 x r of stage 0 (1) = 0.75.
        {"bem",
         P14().Def(3, 0.25f, 0.25f, 0, 0).Op(TEX, {r0, Src(T, 0)}).Op(BEM, {Dst(R, 2, 0x3), Src(C, 3), Src(R, 0)})
             .Op(PHASE, {}).Op(TEX, {Dst(R, 2), Src(R, 2)}).Op(GX_OP_MOV, {r0, Src(R, 2)}).End(),
         green},
        {"texkill of a register", P14().Op(GX_OP_MOV, {r0, Src(C, 2, ID, BIAS)}).Op(GX_OP_SUB, {Dst(R, 1), Src(C, 2), Src(C, 1)})
                                      .Op(TEXKILL, {Dst(R, 1)}).End(),
         CLEARED},
    };
    Check(cases);
}

TEST_F(GxGlPixelShaderTest, VersionTwoSamplesAndComputes) {
    const u32 r0 = Dst(R, 0), oc = Dst(OC, 0);
    // The controls sit from bit 16 of the instruction token: 0 is a plain read, 1 divides by the
    // fourth coordinate and 2 adds it as a level bias. The texture has one level, so the bias
    // leaves the colour as it is.
    const auto sample = [&](u32 controls) {
        return P20().Op(TEX, {r0, Src(T, 1), Src(S, 1)}, controls << 16).Op(GX_OP_MOV, {oc, Src(R, 0)}).End();
    };
    const float set[4] = {0.25f, 0.5f, 0.75f, 1};
    ASSERT_EQ(m_dev->SetPixelShaderConstantF(20, set, 1), D3D_OK);
    // Version 2.0 does not hold constants to 1, so 2 x 0.25 is 0.5. At angle 0 sincos gives cosine
    // 1 in x and sine 0 in y, and dp2add gives 0.25 + 0.25 + 0. nrm scales (3, 4, 0) by 1/5 to
    // (0.6, 0.8, 0). The rows of m3x3 are c1 to c3, so the components come out as (0.5, 0.75,
    // 0.25). The last texkill is caused by the fourth coordinate alone.
    std::vector<Case> cases = {
        {"texld", sample(0), 0x00FF00},
        {"texldp", sample(1), 0x00FF00, {{0, 0, 0, 0}, {1.5f, 0.5f, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"texldb", sample(2), 0x00FF00},
        {"set constant", P20().Op(GX_OP_MOV, {oc, Src(C, 20)}).End(), 0x4080BF},
        {"no range", P20().Def(0, 2, 2, 2, 2).Def(1, 0.25f, 0.25f, 0.25f, 0.25f)
                         .Op(GX_OP_MUL, {oc, Src(C, 0), Src(C, 1)}).End(),
         0x808080},
        {"rcp",
         P20().Def(0, 0, 0, 0, 4).Def(1, 1, 1, 1, 1).Op(GX_OP_RCP, {r0, Src(C, 0, WWWW)}).Op(GX_OP_MUL, {oc, Src(R, 0), Src(C, 1)}).End(),
         0x404040},
        // rsq 4, exp -1, |log 0.5|.
        {"rsq exp log abs",
         P20().Def(0, 4, -1, 0.5f, 1).Def(1, 0, 0, 0, 1).Op(GX_OP_MOV, {r0, Src(C, 1)})
             .Op(GX_OP_RSQ, {Dst(R, 0, 1), Src(C, 0, XXXX)}).Op(GX_OP_EXP, {Dst(R, 0, 2), Src(C, 0, YYYY)})
             .Op(GX_OP_LOG, {Dst(R, 0, 4), Src(C, 0, ZZZZ)}).Op(GX_OP_MOV, {oc, Src(R, 0, ID, 11)}).End(),
         0x8080FF},
        {"sincos dp2add",
         P20().Def(0, 0, 0, 0, 0).Def(1, 0.5f, 0.5f, 0, 0).Op(GX_OP_MOV, {r0, Src(C, 0)})
             .Op(SINCOS, {Dst(R, 0, 3), Src(C, 0, XXXX), Src(C, 0), Src(C, 0)})
             .Op(DP2ADD, {Dst(R, 0, 4), Src(C, 1), Src(C, 1), Src(C, 0, XXXX)}).Op(GX_OP_MOV, {oc, Src(R, 0)}).End(),
         0xFF0080},
        {"nrm", P20().Def(0, 3, 4, 0, 1).Op(NRM, {r0, Src(C, 0)}).Op(GX_OP_MOV, {oc, Src(R, 0)}).End(), 0x99CC00},
        {"crs", P20().Def(0, 1, 0, 0, 0).Def(1, 0, 1, 0, 0).Def(2, 0, 0, 0, 0).Op(GX_OP_MOV, {r0, Src(C, 2)})
                    .Op(CRS, {Dst(R, 0, 7), Src(C, 0), Src(C, 1)}).Op(GX_OP_MOV, {oc, Src(R, 0)}).End(),
         0x0000FF},
        {"m3x3", P20().Def(0, 0.25f, 0.5f, 0.75f, 0).Def(1, 0, 1, 0, 0).Def(2, 0, 0, 1, 0).Def(3, 1, 0, 0, 0)
                     .Def(4, 0, 0, 0, 0).Op(GX_OP_MOV, {r0, Src(C, 4)})
                     .Op(GX_OP_M3X3, {Dst(R, 0, 7), Src(C, 0), Src(C, 1)}).Op(GX_OP_MOV, {oc, Src(R, 0)}).End(),
         0x80BF40},
        {"frc pow", P20().Def(0, 1.25f, 2.5f, 0.25f, 0.5f).Op(GX_OP_FRC, {r0, Src(C, 0)})
                        .Op(POW, {Dst(R, 0, 4), Src(C, 0, ZZZZ), Src(C, 0, WWWW)}).Op(GX_OP_MOV, {oc, Src(R, 0)}).End(),
         0x408080},
        {"texkill of four", P20().Def(0, 1, 1, 1, 1).Op(TEXKILL, {Dst(T, 1)}).Op(GX_OP_MOV, {oc, Src(C, 0)}).End(),
         CLEARED, {{0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    Check(cases);
}

TEST_F(GxGlPixelShaderTest, ProjectedStagesDivideTheLookupsOfVersionsOneToOneThreeOnly) {
    constexpr u32 TEXTURETRANSFORMFLAGS = 24, PROJECTED = 0x100;
    // Divided by z the set reads 0.75 (green), by w 0.375 (red), as it is 0.375 too.
    const Sets sets = {{0, 0, 0, 0}, {0.375f, 0.125f, 0.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const std::vector<u32> v11 = P11().Op(TEX, {Dst(T, 1)}).Op(GX_OP_MOV, {Dst(R, 0), Src(T, 1)}).End();
    const std::vector<u32> v14 = P14().Op(TEX, {Dst(R, 1), Src(T, 1)}).Op(GX_OP_MOV, {Dst(R, 0), Src(R, 1)}).End();
    const std::vector<u32> v20 =
        P20().Op(TEX, {Dst(R, 0), Src(T, 1), Src(S, 1)}).Op(GX_OP_MOV, {Dst(OC, 0), Src(R, 0)}).End();
    struct Projection {
        DWORD flags;
        std::vector<Case> cases;
    };
    // The low bits give the coordinate count, and the last counted one is the divisor: 3 divides
    // by z, 0.375 / 0.5 = 0.75, while 4 divides by w, which is 1. The 1.4 and 2.0 shaders read at
    // 0.375 although the flag is set.
    const Projection projections[] = {
        {PROJECTED | 3, {{"1.1 by z", v11, 0x00FF00, sets}, {"1.4", v14, 0xFF0000, sets}, {"2.0", v20, 0xFF0000, sets}}},
        {PROJECTED | 4, {{"1.1 by w", v11, 0xFF0000, sets}}},
        {PROJECTED, {{"1.1 by w when no count", v11, 0xFF0000, sets}}},
    };
    for (const Projection& p : projections) {
        ASSERT_EQ(m_dev->SetTextureStageState(1, TEXTURETRANSFORMFLAGS, p.flags), D3D_OK);
        Check(p.cases);
    }
}

TEST_F(GxGlPixelShaderTest, TheAlphaTestRunsAfterTheShader) {
    constexpr u32 ENABLE = 15, REF = 24, FUNC = 25;
    // The reference 0x80 lies between the two alphas, 0.25 (about 64) and 0.75 (about 191). A
    // pixel that fails keeps the clear colour although the shader returned white.
    ASSERT_EQ(m_dev->SetRenderState(ENABLE, 1), D3D_OK);
    ASSERT_EQ(m_dev->SetRenderState(REF, 0x80), D3D_OK);
    ASSERT_EQ(m_dev->SetRenderState(FUNC, 5), D3D_OK);  // greater
    std::vector<Case> cases = {
        {"alpha 0.25 fails", P11().Def(3, 1, 1, 1, 0.25f).Op(GX_OP_MOV, {Dst(R, 0), Src(C, 3)}).End(), CLEARED},
        {"alpha 0.75 passes", P11().Def(3, 1, 1, 1, 0.75f).Op(GX_OP_MOV, {Dst(R, 0), Src(C, 3)}).End(), 0xFFFFFF},
    };
    Check(cases);
}

}  // namespace
