// User clip planes in pixels: world space for untransformed vertices without a shader (drawn from
// memory or from a vertex buffer), clip space through a vertex shader, never for pre-transformed
// vertices; the enable bits choose the planes, and the back-end's planes come back after a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/tests/Dx9GlFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrCommand.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;
using namespace Dx9TestFrame;

constexpr u32 RS_ZENABLE = 7, RS_CULLMODE = 22, RS_TEXTUREFACTOR = 60, RS_CLIPPLANEENABLE = 152;
constexpr u32 TSS_COLOROP = 1, TSS_COLORARG1 = 2, TOP_SELECTARG1 = 2, TOP_MODULATE = 4, TA_TEXTURE = 2,
              TA_TFACTOR = 3;
constexpr u32 TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256;
constexpr DWORD FVF_XYZ = 0x2;
// Compared with a pixel read back as RGB, so the alpha of the 0xFFFF0000 drawn is left out.
constexpr u32 RED = 0xFF0000;
// Two columns on the middle row, a quarter and three quarters of the way across clip space
// (x = 0.25 and x = 0.75), well away from the planes' edge at x = 0.5.
constexpr u32 LEFT_COLUMN = 40, RIGHT_COLUMN = 56, ROW = EDGE / 2;

// Matches FVF_XYZ with a diffuse colour: three floats, then the colour, 16 bytes a vertex. The
// field order must follow the vertex format.
struct Lit {
    float x, y, z;
    D3DCOLOR colour;
};

// How Draw submits the quad. The first three go through the transforms or a shader and can be
// clipped; the last two carry finished screen positions and must not be.
enum class Path { Memory, Buffer, Shader, PreTransformed, PreTransformedBuffer };

class Dx9ClipPixelTest : public Dx9GlFixture {
protected:
    void SetUp() override {
        Dx9GlFixture::SetUp();
        // The base set-up may skip or fail, and returning from it does not stop this one, so no
        // device is made in that case.
        if (IsSkipped() || HasFatalFailure()) return;
        m_d = MakeDevice();
        ASSERT_NE(m_d, nullptr);
        m_dev = m_d->device;
        Prepare();
    }
    // Clip space is world space, and the world moves right by half of it: a plane wrongly taken in
    // the model's space cuts elsewhere.
    void Prepare() {
        const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        // Direct3D multiplies row vectors, so the shift sits in the fourth row. With it, x >= 0.5
        // taken in the model's space would cut at world x = 1.0 and lose the right column at 0.75
        // as well.
        const D3DMATRIX world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}}};
        ASSERT_EQ(m_dev->SetTransform(TS_WORLD, &world), D3D_OK);
        ASSERT_EQ(m_dev->SetTransform(TS_VIEW, &identity), D3D_OK);
        ASSERT_EQ(m_dev->SetTransform(TS_PROJECTION, &identity), D3D_OK);
        // Draw clears the colour target but not the depth, and each quad lies at the same z, so
        // the depth test is off to keep one draw from affecting the next. Cull mode 1 is no
        // culling, so the winding does not matter.
        ASSERT_EQ(m_dev->SetRenderState(RS_ZENABLE, 0), D3D_OK);
        ASSERT_EQ(m_dev->SetRenderState(RS_CULLMODE, 1), D3D_OK);
    }
    // A red quad over the whole target (the world's shift moves the untransformed ones right by a
    // quarter of it, which still covers both columns); the two columns' pixels, drawn or not.
    std::pair<bool, bool> Draw(Path path) {
        EXPECT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_dev->BeginScene(), D3D_OK);
        // Two triangles that together cover -1 to 1 both ways. The world's shift turns x into -0.5
        // to 1.5 for the untransformed ones, and both columns stay inside.
        const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
        std::vector<Lit> lit;
        std::vector<Vertex> screen;
        for (const auto& c : corners) {
            lit.push_back({c[0], c[1], 0.5f, 0xFFFF0000});
            // Clip space to pixels, with y turned over: (-1, 1) becomes (0, 0) and (1, -1) becomes
            // (EDGE, EDGE).
            screen.push_back({(c[0] + 1) * EDGE / 2, (1 - c[1]) * EDGE / 2, 0.5f, 1.0f, 0xFFFF0000});
        }
        // Both stay null on the paths that do not make them, which the releases after the scene
        // rely on.
        IDirect3DVertexShader9* shader = nullptr;
        IDirect3DVertexBuffer9* buffer = nullptr;
        switch (path) {
            case Path::Memory:
                EXPECT_EQ(m_dev->SetFVF(FVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
                EXPECT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, lit.data(), sizeof(Lit)), D3D_OK);
                break;
            case Path::Buffer:
                buffer = DrawFromBuffer(lit, FVF_XYZ | D3DFVF_DIFFUSE);
                break;
            case Path::PreTransformedBuffer:
                buffer = DrawFromBuffer(screen, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
                break;
            case Path::Shader: {
                // dcl_position v0; mov oPos, v0; mov oD0, c0 (red)
                const u32 code[] = {GX_VS_11_VERSION,
                                    GxTokenInstruction(GX_OP_DCL, 2),
                                    GxTokenUsage(GX_USAGE_POSITION, 0),
                                    GxTokenDest(GX_REG_INPUT, 0, 0xF),
                                    GxTokenInstruction(GX_OP_MOV, 2),
                                    GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
                                    GxTokenSource(GX_REG_INPUT, 0, GX_SWIZZLE_IDENTITY, false, false),
                                    GxTokenInstruction(GX_OP_MOV, 2),
                                    GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                    GxTokenSource(GX_REG_CONST, 0, GX_SWIZZLE_IDENTITY, false, false),
                                    GX_SHADER_END};
                // The shader copies the position unchanged, so the world's shift does not apply
                // and the vertex's x is its clip-space x. The colour comes from constant 0, not
                // from the vertex.
                const float red[4] = {1, 0, 0, 1};
                EXPECT_EQ(m_dev->CreateVertexShader(code, &shader), D3D_OK);
                EXPECT_EQ(m_dev->SetVertexShaderConstantF(0, red, 1), D3D_OK);
                EXPECT_EQ(m_dev->SetVertexShader(shader), D3D_OK);
                EXPECT_EQ(m_dev->SetFVF(FVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
                EXPECT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, lit.data(), sizeof(Lit)), D3D_OK);
                // Back to the fixed pipeline, as the other paths and later calls of Draw depend on
                // having no shader set.
                EXPECT_EQ(m_dev->SetVertexShader(nullptr), D3D_OK);
                break;
            }
            case Path::PreTransformed:
                EXPECT_EQ(m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
                EXPECT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, screen.data(), sizeof(Vertex)),
                          D3D_OK);
                break;
        }
        EXPECT_EQ(m_dev->EndScene(), D3D_OK);
        if (shader) shader->Release();
        if (buffer) buffer->Release();
        const std::vector<u8> rgb = ReadBackRgb(m_dev);
        const auto drawn = [&](u32 x) {
            // Three bytes a pixel, rows from the top, packed as 0xRRGGBB. A pixel that is neither
            // the quad's red nor the clear colour fails the test, so a blend or a wrong colour
            // cannot pass as clipped.
            const u8* p = &rgb[(ROW * EDGE + x) * 3];
            const u32 word = static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
            EXPECT_TRUE(word == RED || word == CLEAR_RGB)
                << std::hex << word << " at column " << std::dec << x;
            return word == RED;
        };
        return {drawn(LEFT_COLUMN), drawn(RIGHT_COLUMN)};
    }
    // Copies the vertices into a new buffer and draws them as a triangle list, 6 vertices giving 2
    // triangles. The caller releases the result, which is null when creation failed; if the lock
    // fails, the buffer comes back without a draw.
    template <class V>
    IDirect3DVertexBuffer9* DrawFromBuffer(const std::vector<V>& vertices, DWORD fvf) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(sizeof(V) * vertices.size());
        EXPECT_EQ(m_dev->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        void* p = nullptr;
        if (!buffer || buffer->Lock(0, 0, &p, 0) != D3D_OK) return buffer;
        std::memcpy(p, vertices.data(), bytes);
        buffer->Unlock();
        EXPECT_EQ(m_dev->SetFVF(fvf), D3D_OK);
        EXPECT_EQ(m_dev->SetStreamSource(0, buffer, 0, sizeof(V)), D3D_OK);
        EXPECT_EQ(m_dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size() / 3)),
                  D3D_OK);
        // Unbinds the buffer before the caller releases it, so the stream does not keep it for the
        // next draw.
        EXPECT_EQ(m_dev->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
        return buffer;
    }
    // Writes all six planes so that nothing is left from an earlier case. The zero planes give 0
    // at every point, which counts as inside, so enabling one cuts nothing. A failed assert leaves
    // this function but not its caller.
    void SetPlanes(u32 index, const float* plane, DWORD enabled) {
        const float none[4] = {};
        for (u32 i = 0; i < 6; ++i) ASSERT_EQ(m_dev->SetClipPlane(i, i == index ? plane : none), D3D_OK);
        ASSERT_EQ(m_dev->SetRenderState(RS_CLIPPLANEENABLE, enabled), D3D_OK);
    }

    Dx9Device* m_d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
};

TEST_F(Dx9ClipPixelTest, PlanesClipTransformedAndShadedVerticesInTheirSpacesAndNeverPreTransformedOnes) {
    // A point is kept when ax + by + cz + d >= 0. For the left column that is 0.25 - 0.5 = -0.25,
    // cut; for the right 0.75 - 0.5 = 0.25, kept.
    const float keepRight[4] = {1, 0, 0, -0.5f};  // x >= 0.5
    const float keepLeft[4] = {-1, 0, 0, 0.5f};   // x <= 0.5
    struct Case {
        const char* name;
        Path path;
        u32 index;
        const float* plane;
        DWORD enabled;
        bool left, right;
    };
    // Bit n of the enable word stands for plane n: 0x20 is plane 5 and 0x10 plane 4. 0xFFFFFFC0
    // leaves bits 0 to 5 clear, so no plane acts. The cases share one device and their order
    // counts: transformed draws follow pre-transformed ones to show that clipping returns.
    const Case cases[] = {
        {"from memory, world space", Path::Memory, 0, keepRight, 0x1, false, true},
        {"the last plane", Path::Memory, 5, keepLeft, 0x20, true, false},
        {"a plane set but not enabled", Path::Memory, 3, keepRight, 0x1, true, true},
        {"enable bits past the six", Path::Memory, 3, keepRight, 0xFFFFFFC0, true, true},
        {"from a vertex buffer", Path::Buffer, 2, keepRight, 0x4, false, true},
        {"through a shader, clip space", Path::Shader, 0, keepRight, 0x1, false, true},
        {"through a shader, off", Path::Shader, 0, keepRight, 0x0, true, true},
        {"pre-transformed", Path::PreTransformed, 0, keepRight, 0x1, true, true},
        {"clipping again", Path::Buffer, 4, keepLeft, 0x10, true, false},
        {"pre-transformed from a vertex buffer", Path::PreTransformedBuffer, 4, keepLeft, 0x10, true, true},
        {"then transformed again", Path::Memory, 1, keepLeft, 0x2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPlanes(c.index, c.plane, c.enabled);
        const auto [left, right] = Draw(c.path);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

// Each pixel side links a program of its own with the vertex side: the planes must reach every one.
TEST_F(Dx9ClipPixelTest, PlanesClipWhateverTheStagesDrawWith) {
    // The plane is set once and holds for all six draws below, three paths with two stage settings
    // each.
    const float keepRight[4] = {1, 0, 0, -0.5f};
    SetPlanes(0, keepRight, 0x1);
    ASSERT_EQ(m_dev->SetRenderState(RS_TEXTUREFACTOR, 0xFFFF0000), D3D_OK);
    for (const Path path : {Path::Memory, Path::Buffer, Path::Shader}) {
        for (const bool factor : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(path)) +
                         (factor ? ", the red factor" : ", the diffuse"));
            // Both settings must end in red, from the factor or from the vertex side's colour,
            // since Draw accepts no other colour for a drawn pixel.
            ASSERT_EQ(m_dev->SetTextureStageState(0, TSS_COLOROP, factor ? TOP_SELECTARG1 : TOP_MODULATE),
                      D3D_OK);
            ASSERT_EQ(m_dev->SetTextureStageState(0, TSS_COLORARG1, factor ? TA_TFACTOR : TA_TEXTURE),
                      D3D_OK);
            EXPECT_EQ(Draw(path), std::make_pair(false, true));
        }
    }
}

TEST_F(Dx9ClipPixelTest, TheBackEndsPlanesClipAndComeBackAfterAReset) {
    m_d->adapter.compatFlags &= ~0x1u;  // planes sent, not only kept
    // The command's values are 32-bit words, so a float travels as its bits: -0.5 becomes
    // 0xBF000000.
    auto f = [](float v) {
        u32 u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    // The 16 bytes added to the size are the plane's four floats, the same x >= 0.5 as in the
    // other tests, sent this time as a command instead of set on the device.
    ASSERT_EQ(Core::Run(GR_CMD_CLIP_PLANES, GR_CMD_SIZE_CLIP_PLANES + 16, {1, 1, f(1), f(0), f(0), f(-0.5f)}),
              0u);
    EXPECT_EQ(Draw(Path::Memory), std::make_pair(false, true));
    ASSERT_EQ(Core::Run(GR_CMD_RESET, GR_CMD_SIZE_RESET, {}), 0u);
    // The reset put every state back; the back-end's settings bring the planes, the test its transforms.
    Prepare();
    // No plane is sent again after the reset, so a cut left column here can come only from what
    // the back-end kept.
    EXPECT_EQ(Draw(Path::Memory), std::make_pair(false, true));
    float plane[4] = {};
    ASSERT_EQ(m_dev->GetClipPlane(0, plane), D3D_OK);
    // -0.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(plane[3], -0.5f);
}

}  // namespace
