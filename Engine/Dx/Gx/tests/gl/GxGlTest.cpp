// The pixel executor on this machine's OpenGL (llvmpipe in CI): clears, the pre-transformed
// drawing path with its depth and cull states, read-back, the adapter it reports and simulated loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxShaderCode.h"

namespace {

constexpr u32 TARGET_EDGE = 16;
// Direct3D render state numbers, passed to SetRenderState as they are.
constexpr u32 RS_ZENABLE = 7, RS_ZWRITEENABLE = 14, RS_CULLMODE = 22, RS_ZFUNC = 23;

// Matches D3DFVF_XYZRHW with a diffuse colour: 20 bytes, with x and y already in pixels and rhw
// the reciprocal of w. The vertices skip the transforms.
struct RhwVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Gives each test its own device with a 16 x 16 back buffer and depth-stencil surface, plus a
// system-memory surface to read pixels through. The usual path of a test is to set states, clear,
// draw inside a scene and compare what Read returns. The fixtures below derive from it and inherit
// its set-up.
class GxGlTest : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so the test body does not run, but TearDown still does,
        // with the pointers null.
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        m_d3d = GxGlCreate9(D3D9_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = Params();
        // The behaviour flag 0x40 asks for hardware vertex processing.
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &m_dev), D3D_OK);
        // GetRenderTargetData needs a system-memory surface of the same size and format as the
        // target. That pool also survives a Reset, so the loss test can keep m_read.
        ASSERT_EQ(m_dev->CreateOffscreenPlainSurface(TARGET_EDGE, TARGET_EDGE, D3DFMT_X8R8G8B8,
                                                     D3DPOOL_SYSTEMMEM, &m_read, nullptr),
                  D3D_OK);
    }
    // The null checks cover a skipped or failed SetUp. The device goes after the surface made from
    // it and before the interface that created it; the flush follows the last release.
    void TearDown() override {
        if (m_read) m_read->Release();
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // Shared by SetUp, the reset test and the test with a second device, so their back buffers
    // agree in size and format with the surface they are read into. The D24S8 surface serves both
    // the depth and the stencil tests.
    static D3DPRESENT_PARAMETERS Params() {
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = TARGET_EDGE;
        pp.BackBufferHeight = TARGET_EDGE;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return pp;
    }
    // The back buffer's pixels as 0xRRGGBB, rows from the top.
    std::vector<u32> Read() {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(m_dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(m_dev->GetRenderTargetData(back, m_read), D3D_OK);
        // GetBackBuffer adds a reference. It has to be given up here, or the back buffer would
        // still be held when a test calls Reset.
        back->Release();
        D3DLOCKED_RECT lr;
        std::vector<u32> px(TARGET_EDGE * TARGET_EDGE);
        // A lock that fails returns the zero-filled vector, which still has 256 elements, so
        // callers can index it.
        if (m_read->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return px;
        for (u32 y = 0; y < TARGET_EDGE; ++y)
            for (u32 x = 0; x < TARGET_EDGE; ++x) {
                // Rows are stepped by the pitch, which may be larger than 16 x 4 bytes. The format
                // stores blue, green, red and an unused byte, so p[2] goes to the top of the
                // result.
                const u8* p = static_cast<const u8*>(lr.pBits) + y * static_cast<u32>(lr.Pitch) + x * 4;
                px[y * TARGET_EDGE + x] = static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[1]) << 8 | p[0];
            }
        m_read->UnlockRect();
        return px;
    }
    template <class T>
    IDirect3DVertexBuffer9* VertexBuffer(const std::vector<T>& v, D3DPOOL pool, DWORD usage) {
        // The buffer is made without a vertex format; SetFVF or a declaration tells the draw how
        // to read it. The caller owns the reference returned, which is null if creation failed.
        IDirect3DVertexBuffer9* b = nullptr;
        EXPECT_EQ(
            m_dev->CreateVertexBuffer(static_cast<UINT>(v.size() * sizeof(T)), usage, 0, pool, &b, nullptr),
            D3D_OK);
        void* p = nullptr;
        // Offset 0 with size 0 locks the whole buffer.
        if (b && b->Lock(0, 0, &p, 0) == D3D_OK) {
            std::memcpy(p, v.data(), v.size() * sizeof(T));
            b->Unlock();
        }
        return b;
    }
    // Indices are 16 bits wide, hence two bytes per element. The pool is a parameter because the
    // tests draw from indices in the default, managed and system-memory pools.
    IDirect3DIndexBuffer9* IndexBuffer(const std::vector<u16>& i, D3DPOOL pool) {
        IDirect3DIndexBuffer9* b = nullptr;
        EXPECT_EQ(
            m_dev->CreateIndexBuffer(static_cast<UINT>(i.size() * 2), 0, D3DFMT_INDEX16, pool, &b, nullptr),
            D3D_OK);
        void* p = nullptr;
        if (b && b->Lock(0, 0, &p, 0) == D3D_OK) {
            std::memcpy(p, i.data(), i.size() * 2);
            b->Unlock();
        }
        return b;
    }
    // Takes whole triangles, three vertices each, and must be called between BeginScene and
    // EndScene. It sets the vertex format itself, so a test that goes on with another layout has
    // to set its own format again. A failed ASSERT leaves this method, not the calling test.
    void Draw(const std::vector<RhwVertex>& v) {
        ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                         sizeof(RhwVertex)),
                  D3D_OK);
    }
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
    IDirect3DSurface9* m_read = nullptr;
};

TEST_F(GxGlTest, TheAdapterHasNoGammaNoMultisamplingAndTheRenderersName) {
    const GxAdapterProfile& a = GxGlAdapter();
    EXPECT_EQ(a.caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA, 0u);
    EXPECT_EQ(a.multiSampleMask, 1u);
    EXPECT_NE(std::string(a.id.Description), "");
    EXPECT_GT(a.videoMemory, 0u);
    // The current display mode must be among the listed ones, compared by width and height alone;
    // format and refresh rate are not looked at.
    bool desktop = false;
    for (const D3DDISPLAYMODE& m : a.modes)
        desktop |= m.Width == a.current.Width && m.Height == a.current.Height;
    EXPECT_TRUE(desktop);
    // Gives the call a place to write; the value is not checked afterwards. What counts is that
    // two samples per pixel are refused, in line with the mask of 1 above.
    DWORD quality = 7;
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 2, &quality),
              D3DERR_NOTAVAILABLE);
}

TEST_F(GxGlTest, ClearsFillTheTargetOrTheirRectanglesCutToIt) {
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    // Right and bottom are exclusive. The first rectangle is cut to columns 0 and 1 of rows 0 to
    // 2, the second to columns 14 and 15 of the last row, and the third has no width.
    const RECT rects[] = {{-4, -4, 2, 3}, {14, 15, 40, 40}, {5, 5, 5, 9}};
    ASSERT_EQ(m_dev->Clear(3, rects, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    const std::vector<u32> px = Read();
    // The samples sit on both sides of the edges: (1, 2) is the last pixel of the first rectangle,
    // while (2, 2) and (0, 3) lie just outside it. Row 14 above the second one also keeps the
    // first colour.
    EXPECT_EQ(px[0], 0x102030u);
    EXPECT_EQ(px[2 * TARGET_EDGE + 1], 0x102030u);
    EXPECT_EQ(px[2 * TARGET_EDGE + 2], 0x336699u);
    EXPECT_EQ(px[3 * TARGET_EDGE + 0], 0x336699u);
    EXPECT_EQ(px[15 * TARGET_EDGE + 14], 0x102030u);
    EXPECT_EQ(px[14 * TARGET_EDGE + 15], 0x336699u);
    EXPECT_EQ(px[6 * TARGET_EDGE + 5], 0x336699u);  // an empty rectangle clears nothing
}

// A texture of one colour per level: levels 0 and 1 of a 32 x 32 texture are red and blue, a
// 2 x 1 one is red then green.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* dev, UINT width, UINT height, UINT levels,
                               const std::vector<u32>& texels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(dev->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    // The loop does not start when the texture could not be made, so the caller then gets null
    // with the failure already recorded.
    for (UINT level = 0; texture && level < levels; ++level) {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(texture->LockRect(level, &lr, nullptr, 0), D3D_OK);
        // A level halves the size of the one before and stops at 1, so a 32 x 32 texture has 16 x
        // 16 texels at level 1.
        const UINT w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
        // With several levels the texel is chosen by the level, which makes each level one colour.
        // With a single level it is chosen by the column, so the vector needs as many entries as
        // the texture is wide.
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                std::memcpy(static_cast<u8*>(lr.pBits) + y * static_cast<u32>(lr.Pitch) + x * 4,
                            &texels[levels > 1 ? level : x], 4);
        texture->UnlockRect(level);
    }
    return texture;
}

// Sampler states reach the samples: magnification, address modes with the border colour and the
// mip filter. The quad covers the target with u running from 0 to uEnd, so pixel x samples at
// u = (x + 0.5) / 16 * uEnd.
TEST_F(GxGlTest, SamplerStatesFilterAndAddressTheSamples) {
    constexpr u32 RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF;
    // Sampler state numbers. The cases use the values 1 wrap, 2 mirror, 3 clamp and 4 border for
    // the address mode, and 1 point and 2 linear for the filters.
    constexpr u32 ADDRESSU = 1, BORDERCOLOR = 4, MAGFILTER = 5, MINFILTER = 6, MIPFILTER = 7;
    IDirect3DTexture9* pair = MakeTexture(m_dev, 2, 1, 1, {0xFFFF0000, 0xFF00FF00});
    IDirect3DTexture9* mipped = MakeTexture(m_dev, 32, 32, 2, {0xFFFF0000, 0xFF0000FF});
    ASSERT_TRUE(pair && mipped);
    struct Case {
        const char* what;
        IDirect3DTexture9* texture;
        float uEnd;
        std::vector<std::pair<u32, DWORD>> states;
        u32 column;
        u32 want;  // 0: a blend of red and green, neither below a quarter
    };
    // Without repeats column 7 samples at 7.5 / 16 = 0.47, red, and column 8 at 0.53, green. With
    // uEnd 2, column 9 samples at 1.1875: wrapped to 0.1875 it is red, clamped green, mirrored to
    // 0.8125 green. Column 14, at 1.8125, mirrors back to 0.1875, red. Linear filtering at 0.53
    // mixes about 44% red with 56% green. The mipped texture puts 32 texels on 16 pixels, a scale
    // of 2, which selects level 1.
    const Case cases[] = {
        {"point by default", pair, 1, {}, 7, RED},
        {"point by default", pair, 1, {}, 8, GREEN},
        {"linear magnification", pair, 1, {{MAGFILTER, 2}}, 8, 0},
        {"wrap by default", pair, 2, {}, 9, RED},
        {"clamp", pair, 2, {{ADDRESSU, 3}}, 9, GREEN},
        {"mirror", pair, 2, {{ADDRESSU, 2}}, 14, RED},
        {"mirror", pair, 2, {{ADDRESSU, 2}}, 9, GREEN},
        {"border", pair, 2, {{ADDRESSU, 4}, {BORDERCOLOR, 0xFF0000FF}}, 9, BLUE},
        {"no mip filter: the first level", mipped, 1, {{MINFILTER, 2}}, 5, RED},
        {"point mip filter: the level of the scale", mipped, 1, {{MIPFILTER, 1}}, 5, BLUE},
        {"linear mip filter", mipped, 1, {{MINFILTER, 2}, {MIPFILTER, 2}}, 5, BLUE},
    };
    // Layout of the format set below: position with rhw, colour and one set of two floats, 28
    // bytes.
    struct Textured {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at column " + std::to_string(c.column));
        for (const auto& [state, value] : c.states) ASSERT_EQ(m_dev->SetSamplerState(0, state, value), D3D_OK);
        ASSERT_EQ(m_dev->SetTexture(0, c.texture), D3D_OK);
        // Pixel centres lie at whole coordinates, so a quad from -0.5 to 15.5 covers exactly the
        // area of 16 pixels. That puts half a pixel before the first centre, which is the 0.5 in
        // the formula for u.
        const float e = TARGET_EDGE - 0.5f, u = c.uEnd;
        const Textured v[] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {e, -0.5f, 0.5f, 1, 0xFFFFFFFF, u, 0},
                              {-0.5f, e, 0.5f, 1, 0xFFFFFFFF, 0, 1},     {e, -0.5f, 0.5f, 1, 0xFFFFFFFF, u, 0},
                              {e, e, 0.5f, 1, 0xFFFFFFFF, u, 1},         {-0.5f, e, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
        ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Textured)), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        const u32 got = Read()[8 * TARGET_EDGE + c.column];
        if (c.want) {
            EXPECT_EQ(got, c.want) << std::hex << got;
        } else {
            EXPECT_GE(got >> 16 & 0xFF, 0x40u) << std::hex << got;
            EXPECT_GE(got >> 8 & 0xFF, 0x40u) << std::hex << got;
        }
        // Back to the defaults for the next case.
        for (const auto& [state, value] : c.states)
            ASSERT_EQ(m_dev->SetSamplerState(0, state, state == MIPFILTER || state == BORDERCOLOR ? 0 : 1), D3D_OK);
    }
    // The texture is unbound before the two references are given up.
    ASSERT_EQ(m_dev->SetTexture(0, nullptr), D3D_OK);
    pair->Release();
    mipped->Release();
}

TEST_F(GxGlTest, CullModesDropTheNamedWinding) {
    // Clockwise on the screen (y grows downwards), then the same triangle counter-clockwise.
    const std::vector<RhwVertex> clockwise = {
        {1, 1, 0.5f, 1, 0xFFFF0000}, {15, 1, 0.5f, 1, 0xFFFF0000}, {1, 15, 0.5f, 1, 0xFFFF0000}};
    // Swapping the last two corners turns the winding round and keeps the area, so the same pixel
    // can be tested for both.
    const std::vector<RhwVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        u32 cull;
        bool clockwiseDrawn, counterDrawn;
    };
    // Mode 1 culls nothing, 2 drops clockwise triangles and 3 counter-clockwise ones.
    const Case cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cull " + std::to_string(c.cull));
        ASSERT_EQ(m_dev->SetRenderState(RS_CULLMODE, c.cull), D3D_OK);
        for (int which = 0; which < 2; ++which) {
            // Cleared before each winding, so a red pixel can only come from the triangle just
            // drawn and not from the one before.
            ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
            Draw(which == 0 ? clockwise : counter);
            ASSERT_EQ(m_dev->EndScene(), D3D_OK);
            // Pixel (4, 4) lies well inside the triangle, whose long edge runs along x + y = 16.
            EXPECT_EQ(Read()[4 * TARGET_EDGE + 4] == 0xFF0000u,
                      which == 0 ? c.clockwiseDrawn : c.counterDrawn)
                << which;
        }
    }
}

TEST_F(GxGlTest, BlendingColourWritesAndWireframeFollowTheirStates) {
    // The long edge runs along x + y = 32, outside the 16 x 16 target, so one triangle fills it
    // and no edge comes near the pixel read.
    auto tri = [](D3DCOLOR c) {
        return std::vector<RhwVertex>{{0, 0, 0.5f, 1, c}, {32, 0, 0.5f, 1, c}, {0, 32, 0.5f, 1, c}};
    };
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u32>> states;  // after a red triangle, before the second one
        D3DCOLOR second;
        u32 inside;
    };
    // States 27, 19 and 20 are blend enable, source and destination factor. ONE with ONE adds
    // green to red, giving yellow. Source alpha 0x80 is 0.502, so 0.498 of red stays (0x7F) and
    // 0.502 of blue is added (0x80). State 168 masks channels, with 4 for blue, so white over red
    // becomes 0xFF00FF. State 8 set to 2 draws outlines alone, which miss the pixel read.
    const Case cases[] = {
        {"add", {{27, 1}, {19, 2}, {20, 2}}, 0xFF00FF00, 0xFFFF00},
        {"alpha", {{27, 1}, {19, 5}, {20, 6}}, 0x800000FF, 0x7F0080},
        {"no writes", {{168, 0}}, 0xFFFFFFFF, 0xFF0000},
        {"blue only", {{168, 4}}, 0xFFFFFFFF, 0xFF00FF},
        {"wireframe", {{8, 2}}, 0xFF00FF00, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        Draw(tri(0xFFFF0000));
        for (const auto& [state, value] : c.states) ASSERT_EQ(m_dev->SetRenderState(state, value), D3D_OK);
        Draw(tri(c.second));
        // The states are put back before the next case, since its first red triangle must be drawn
        // plain: solid fill is 3, the factors are ONE (2) and ZERO (1), the channels 0xF and
        // blending 0.
        for (const auto& [state, value] : c.states) {
            DWORD deflt = state == 8 ? 3 : state == 19 ? 2 : state == 20 ? 1 : state == 168 ? 0xF : 0;
            ASSERT_EQ(m_dev->SetRenderState(state, deflt), D3D_OK);
        }
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        const u32 got = Read()[8 * TARGET_EDGE + 8];
        // Blending rounds, so a channel may be off by 2.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.inside >> shift & 0xFF), 2) << std::hex << got;
    }
}

TEST_F(GxGlTest, DepthTestAndWritesFollowTheirStates) {
    // The two triangles cover the target at a single depth, and z goes straight to the depth
    // buffer because the vertices are pre-transformed.
    const auto quad = [](float z, D3DCOLOR c) {
        return std::vector<RhwVertex>{{0, 0, z, 1, c},  {16, 0, z, 1, c},  {0, 16, z, 1, c},
                                      {16, 0, z, 1, c}, {16, 16, z, 1, c}, {0, 16, z, 1, c}};
    };
    struct Case {
        u32 zEnable, zWrite, zFunc;
        u32 expected;  // after near red, then far green
    };
    // Function 4 is less or equal: the far quad at 0.75 fails against 0.25 and red stays. With
    // function 8, always, or the test off, the quad drawn last wins. Without depth writes the
    // buffer keeps the 1.0 of the clear, so the far quad passes too. Function 5, greater, lets
    // nothing pass against 1.0, and the target stays black.
    const Case cases[] = {{1, 1, 4, 0xFF0000},
                          {1, 1, 8, 0x00FF00},
                          {0, 1, 4, 0x00FF00},
                          {1, 0, 4, 0x00FF00},
                          {1, 1, 5, 0x000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zEnable) + " " + std::to_string(c.zWrite) + " " +
                     std::to_string(c.zFunc));
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        m_dev->SetRenderState(RS_ZENABLE, c.zEnable);
        m_dev->SetRenderState(RS_ZWRITEENABLE, c.zWrite);
        m_dev->SetRenderState(RS_ZFUNC, c.zFunc);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        // The near quad goes first, so drawing order and depth order disagree and the result shows
        // which of them decided.
        Draw(quad(0.25f, 0xFFFF0000));
        Draw(quad(0.75f, 0xFF00FF00));
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        EXPECT_EQ(Read()[8 * TARGET_EDGE + 8], c.expected);
    }
}

// Stencil states take effect under STENCILENABLE: a masked pass marks the left half, then only
// the marked pixels take a colour; with two-sided stencil counter-clockwise triangles follow their
// own comparison.
TEST_F(GxGlTest, StencilStatesMarkAndMaskPixelsAndTwoSidedOnesFollowTheWinding) {
    // Render state numbers, then the comparison and operation values they take.
    constexpr u32 STENCILENABLE = 52, STENCILPASS = 55, STENCILFUNC = 56, STENCILREF = 57;
    constexpr u32 TWOSIDED = 185, CCW_STENCILFUNC = 189, COLORWRITEENABLE = 168;
    constexpr u32 NEVER = 1, EQUAL = 3, ALWAYS = 8, KEEP = 1, REPLACE = 3;
    // The right edge is a parameter, so one helper marks the left half with 8 and fills the whole
    // target with 16. Both triangles are clockwise on the screen.
    const auto quad = [](float right, D3DCOLOR c) {
        return std::vector<RhwVertex>{{0, 0, 0.5f, 1, c},     {right, 0, 0.5f, 1, c},  {0, 16, 0.5f, 1, c},
                                      {right, 0, 0.5f, 1, c}, {right, 16, 0.5f, 1, c}, {0, 16, 0.5f, 1, c}};
    };
    // States are applied in the order of the list and stay set until changed, so later calls name
    // just the differences. A failed ASSERT leaves the lambda and not the test.
    const auto set = [&](std::initializer_list<std::pair<u32, u32>> states) {
        for (const auto& [state, value] : states) ASSERT_EQ(m_dev->SetRenderState(state, value), D3D_OK);
    };
    // The stencil starts at 0, so that the mark of 1 can be told from untouched pixels.
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    set({{STENCILENABLE, 1}, {STENCILFUNC, ALWAYS}, {STENCILPASS, REPLACE}, {STENCILREF, 1}, {COLORWRITEENABLE, 0}});
    // Colour writes are off in this pass: the red must not show, and columns 0 to 7 just get the
    // reference 1 in their stencil.
    Draw(quad(8, 0xFFFF0000));
    set({{COLORWRITEENABLE, 0xF}, {STENCILFUNC, EQUAL}, {STENCILPASS, KEEP}});
    // Covers the whole target, but the comparison with 1 holds on the marked half alone, so column
    // 4 turns green and column 12 stays black. KEEP leaves the marks as they are.
    Draw(quad(16, 0xFF00FF00));
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    std::vector<u32> px = Read();
    EXPECT_EQ(px[8 * TARGET_EDGE + 4], 0x00FF00u);
    EXPECT_EQ(px[8 * TARGET_EDGE + 12], 0x000000u);

    // Clockwise on the screen (the front), then the same corners counter-clockwise.
    const std::vector<RhwVertex> clockwise = {
        {0, 0, 0.5f, 1, 0xFFFF0000}, {16, 0, 0.5f, 1, 0xFFFF0000}, {0, 16, 0.5f, 1, 0xFFFF0000}};
    const std::vector<RhwVertex> counter = {
        {0, 0, 0.5f, 1, 0xFF0000FF}, {0, 16, 0.5f, 1, 0xFF0000FF}, {16, 0, 0.5f, 1, 0xFF0000FF}};
    struct Case {
        u32 twoSided;
        u32 expected;  // after the clockwise red triangle, then the counter-clockwise blue one
    };
    // With two-sided stencil off, both triangles follow STENCILFUNC and the blue one, drawn last,
    // stays. With it on, the blue one is measured by CCW_STENCILFUNC, which is NEVER here, so the
    // red one remains.
    for (const Case& c : {Case{0, 0x0000FF}, Case{1, 0xFF0000}}) {
        SCOPED_TRACE(c.twoSided);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        set({{STENCILFUNC, ALWAYS}, {TWOSIDED, c.twoSided}, {CCW_STENCILFUNC, NEVER}});
        Draw(clockwise);
        Draw(counter);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        EXPECT_EQ(Read()[4 * TARGET_EDGE + 4], c.expected);
    }
    set({{STENCILENABLE, 0}, {TWOSIDED, 0}, {CCW_STENCILFUNC, ALWAYS}, {STENCILREF, 0}});
}

TEST_F(GxGlTest, SimulatedLossRefusesResetUntilDefaultPoolResourcesGo) {
    // The script counts calls: the second Present reports the loss, and the first Reset after it
    // fails.
    ASSERT_TRUE(GxGlLoadScript("present-lost 2\nreset-fails 1\n", nullptr));
    EXPECT_EQ(m_dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Not reset, as opposed to lost, means that the device is ready to take a Reset.
    EXPECT_EQ(m_dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    IDirect3DSurface9* target = nullptr;
    // A render target lives in the default pool, and Reset is refused while such a resource
    // exists. It is made after the loss and released between the second and the third Reset, so it
    // is the only thing that changes between them.
    ASSERT_EQ(m_dev->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, 0, 0, 0, &target, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS pp = Params();
    EXPECT_EQ(m_dev->Reset(&pp), D3DERR_DEVICELOST);   // the scripted failure
    EXPECT_EQ(m_dev->Reset(&pp), D3DERR_INVALIDCALL);  // a default-pool target still lives
    target->Release();
    EXPECT_EQ(m_dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(m_dev->TestCooperativeLevel(), D3D_OK);
    // Taken after the recovery, so the difference covers the single Present that follows and not
    // the earlier ones.
    const u32 before = GxGlPresentCount();
    EXPECT_EQ(m_dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(GxGlPresentCount(), before + 1);
    // The reset back buffer draws again.
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0A0B0C, 1.0f, 0), D3D_OK);
    EXPECT_EQ(Read()[0], 0x0A0B0Cu);
    std::string error;
    // A script with an unknown rule is refused as a whole, and the message names the line, counted
    // from 1, and the word that was not known.
    EXPECT_FALSE(GxGlLoadScript("fail Present 1 0x88760868", &error));
    EXPECT_EQ(error, "line 1: unknown rule 'fail'");
}

}  // namespace

namespace {

TEST_F(GxGlTest, CheckedShadersOfBothKindsCompile) {
    // As bit patterns for the def of c4 = (1.7, 0.5, 0, 0). Its x is then loaded into the address
    // register, which the relative source of the m4x4 reads.
    const u32 half = 0x3F000000, bits17 = 0x3FD9999A;  // 0.5, 1.7
    // Every opcode with a helper, relative reads, the address register and a def.
    const std::vector<u32> code = {GX_VS_11_VERSION,
                                   GxTokenInstruction(GX_OP_DEF, 5),
                                   GxTokenDest(GX_REG_CONST, 4, 0xF),
                                   bits17,
                                   half,
                                   0,
                                   0,
                                   GxTokenInstruction(GX_OP_DCL, 2),
                                   GxTokenUsage(GX_USAGE_POSITION, 0),
                                   GxTokenDest(GX_REG_INPUT, 0, 0xF),
                                   GxTokenInstruction(GX_OP_MOV, 2),
                                   GxTokenDest(GX_REG_ADDR, 0, 1),
                                   GxTokenSource(GX_REG_CONST, 4, 0, false, false),
                                   GxTokenInstruction(GX_OP_M4X4, 3),
                                   GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
                                   GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false),
                                   GxTokenSource(GX_REG_CONST, 0, 0xE4, false, true),
                                   GxTokenInstruction(GX_OP_RSQ, 2),
                                   GxTokenDest(GX_REG_TEMP, 0, 1),
                                   GxTokenSource(GX_REG_INPUT, 0, 0, false, false),
                                   GxTokenInstruction(GX_OP_RCP, 2),
                                   GxTokenDest(GX_REG_TEMP, 0, 2),
                                   GxTokenSource(GX_REG_TEMP, 0, 0, false, false),
                                   GxTokenInstruction(GX_OP_LIT, 2),
                                   GxTokenDest(GX_REG_TEMP, 1, 0xF),
                                   GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, false),
                                   GxTokenInstruction(GX_OP_DST, 3),
                                   GxTokenDest(GX_REG_TEMP, 2, 0xF),
                                   GxTokenSource(GX_REG_TEMP, 1, 0xE4, false, false),
                                   GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, false),
                                   GxTokenInstruction(GX_OP_EXPP, 2),
                                   GxTokenDest(GX_REG_TEMP, 3, 0xF),
                                   GxTokenSource(GX_REG_TEMP, 2, 0xFF, false, false),
                                   GxTokenInstruction(GX_OP_LOGP, 2),
                                   GxTokenDest(GX_REG_TEMP, 4, 0xF),
                                   GxTokenSource(GX_REG_TEMP, 3, 0xFF, true, false),
                                   GxTokenInstruction(GX_OP_M3X3, 3),
                                   GxTokenDest(GX_REG_TEMP, 5, 7),
                                   GxTokenSource(GX_REG_TEMP, 4, 0xE4, false, false),
                                   GxTokenSource(GX_REG_CONST, 5, 0xE4, false, false),
                                   GxTokenInstruction(GX_OP_SLT, 3),
                                   GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                   GxTokenSource(GX_REG_TEMP, 5, 0xE4, false, false),
                                   GxTokenSource(GX_REG_CONST, 4, 0x55, false, false),
                                   GxTokenInstruction(GX_OP_MOV, 2),
                                   GxTokenDest(GX_REG_RASTOUT, 1, 0xF),
                                   GxTokenSource(GX_REG_INPUT, 3, 0, false, false),
                                   GX_SHADER_END};
    IDirect3DVertexShader9* vs = nullptr;
    // The shader is only created and not drawn, so this proves that the translated code compiles,
    // not what it computes.
    ASSERT_EQ(m_dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    vs->Release();
    // Pixel shaders are translated too; the checks still refuse what no version has.
    const u32 pixel[] = {0xFFFF0101, GX_SHADER_END};
    // A version token and an end token alone make a valid 1.1 pixel shader.
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_dev->CreatePixelShader(pixel, &ps), D3D_OK);
    ps->Release();
    const u32 ps30[] = {0xFFFF0300, GX_SHADER_END};
    // The variable still holds the address of the shader just released. It is cleared so that the
    // last check can show that a refused call hands out no object.
    ps = nullptr;
    EXPECT_EQ(m_dev->CreatePixelShader(ps30, &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps, nullptr);
}

}  // namespace

namespace {

// Vertex and index buffers mirrored as OpenGL buffers, drawn through the built-in program.
class GxGlBufTest : public GxGlTest {
protected:
    // Layout of LIT_TYPE: 12 bytes of position in model space and 4 of colour, 16 together.
    struct Lit {
        float x, y, z;
        D3DCOLOR colour;
    };
    static constexpr DWORD LIT_TYPE = 0x2 | D3DFVF_DIFFUSE;  // position and colour, not pre-transformed
    // Transform numbers of Direct3D; the world matrix is the first of the range that starts at
    // 256.
    static constexpr u32 TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256;
    // A triangle whose edges pass through no pixel centre, so that both paths cover the same pixels.
    static std::vector<RhwVertex> Screen() {
        // Three different corner colours, so a picture compared as a whole also shows wrong
        // interpolation or swapped corners.
        return {{1.25f, 1.25f, 0.5f, 1, 0xFFFF0000},
                {14.6f, 1.25f, 0.5f, 1, 0xFF00FF00},
                {1.25f, 14.6f, 0.5f, 1, 0xFF0000FF}};
    }
    // The world moves by one and the view doubles, so the model holds screen / 2 - 1; the
    // projection maps the screen to clip space with w = 2.
    void Transforms() {
        // Vectors are rows, so the move stands in the fourth row. Take x = 1.25 on the screen: the
        // model has -0.375, the world makes it 0.625 and the view 1.25. The projection gives 0.25
        // x 1.25 - 2 = -1.6875, and divided by w = 2 this is -0.84375, the clip position of 1.25
        // on 16 pixels. A product in the wrong order would put the triangle elsewhere.
        D3DMATRIX world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 1}}};
        D3DMATRIX view = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        const float w = 2, e = static_cast<float>(TARGET_EDGE);
        D3DMATRIX projection = {{{w * 2 / e, 0, 0, 0}, {0, -w * 2 / e, 0, 0}, {0, 0, w, 0}, {-w, w, 0, w}}};
        ASSERT_EQ(m_dev->SetTransform(TS_WORLD, &world), D3D_OK);
        ASSERT_EQ(m_dev->SetTransform(TS_VIEW, &view), D3D_OK);
        ASSERT_EQ(m_dev->SetTransform(TS_PROJECTION, &projection), D3D_OK);
    }
    // Undoes world and view: halving undoes the doubling, then taking one away undoes the move.
    // Depth passes through, since the projection multiplies it by the same w it is divided by.
    static Lit Model(const RhwVertex& v) { return {v.x / 2 - 1, v.y / 2 - 1, v.z, v.colour}; }
    // Draws the pre-transformed form and returns its picture as the reference. It leaves the
    // pre-transformed vertex format set, so tests set their own format after calling it.
    std::vector<u32> Expected() {
        EXPECT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_dev->BeginScene(), D3D_OK);
        Draw(Screen());
        EXPECT_EQ(m_dev->EndScene(), D3D_OK);
        return Read();
    }
};

TEST_F(GxGlBufTest, ATransformedTriangleFromBuffersCoversThePixelsOfItsScreenForm) {
    const std::vector<u32> want = Expected();
    // Guards the reference itself: a corner pixel must be black and one inside the triangle
    // coloured, or an empty picture would match an empty result later.
    ASSERT_EQ(want[0], 0u);
    ASSERT_NE(want[3 * TARGET_EDGE + 3], 0u);
    Transforms();
    const std::vector<RhwVertex> s = Screen();
    // The junk vertex is white and lies far outside, so reading it in place of a corner would
    // change the picture.
    const Lit a = Model(s[0]), b = Model(s[1]), c = Model(s[2]), junk = {99, 99, 0, 0xFFFFFFFF};
    // Where the triangle lies: stream offset in vertices, base vertex, first index, index pool.
    struct Case {
        UINT offset;
        i32 base;
        UINT first;
        D3DPOOL indexPool;
    };
    // The corners stand at 2, 3 and 4 in the buffer. With offset 1 and base 1 the first index is
    // 0, as 1 + 1 + 0 = 2; with offset 2 and base -1 it is 1, as 2 - 1 + 1 = 2. The pools differ
    // too, so index data from each of them is drawn.
    const Case cases[] = {
        {0, 0, 0, D3DPOOL_DEFAULT}, {1, 1, 2, D3DPOOL_SYSTEMMEM}, {2, -1, 1, D3DPOOL_MANAGED}};
    const std::vector<Lit> vertices = {junk, junk, a, b, c, junk};
    ASSERT_EQ(m_dev->SetFVF(LIT_TYPE), D3D_OK);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.offset) + " " + std::to_string(k.base) + " " + std::to_string(k.first));
        // Index i names vertex offset + base + i, so the triangle at 2, 3, 4 needs 2 - offset - base.
        const u16 i0 = static_cast<u16>(2 - static_cast<i32>(k.offset) - k.base);
        // The entries before the first index are zeros that the draw must skip; starting at the
        // wrong place would pull one of them into the triangle.
        std::vector<u16> indices(k.first, 0);
        for (u16 n : {i0, static_cast<u16>(i0 + 1), static_cast<u16>(i0 + 2)}) indices.push_back(n);
        IDirect3DVertexBuffer9* vb = VertexBuffer(vertices, D3DPOOL_DEFAULT, D3DUSAGE_WRITEONLY);
        IDirect3DIndexBuffer9* ib = IndexBuffer(indices, k.indexPool);
        ASSERT_TRUE(vb && ib);
        // The offset is given in bytes, so the vertex count is multiplied by the size of a vertex.
        ASSERT_EQ(m_dev->SetStreamSource(0, vb, k.offset * sizeof(Lit), sizeof(Lit)), D3D_OK);
        ASSERT_EQ(m_dev->SetIndices(ib), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        // The range passed is always 0 with three vertices, although the first case uses indices 2
        // to 4. The triangle is expected to come out whole all the same.
        EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, k.base, 0, 3, k.first, 1), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        EXPECT_EQ(Read(), want);
        ib->Release();
        vb->Release();
    }
}

TEST_F(GxGlBufTest, IndicesOutsideTheVertexBufferAreRefusedAndDrawNothing) {
    Transforms();
    const std::vector<RhwVertex> s = Screen();
    IDirect3DVertexBuffer9* vb =
        VertexBuffer(std::vector<Lit>{Model(s[0]), Model(s[1]), Model(s[2])}, D3DPOOL_DEFAULT, 0);
    ASSERT_EQ(m_dev->SetFVF(LIT_TYPE), D3D_OK);
    ASSERT_EQ(m_dev->SetStreamSource(0, vb, 0, sizeof(Lit)), D3D_OK);
    struct Case {
        u16 last;
        i32 base;
    };
    // The buffer holds vertices 0 to 2. Index 3 with base 0 and index 2 with base 1 both name
    // vertex 3, one past the end, while index 0 with base -1 names vertex -1. The first two
    // indices stay inside for base 0 and -1.
    for (const Case& k : {Case{3, 0}, Case{2, 1}, Case{0, -1}}) {
        SCOPED_TRACE(std::to_string(k.last) + " " + std::to_string(k.base));
        IDirect3DIndexBuffer9* ib = IndexBuffer({1, 2, k.last}, D3DPOOL_DEFAULT);
        ASSERT_EQ(m_dev->SetIndices(ib), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, k.base, 0, 3, 0, 1), D3DERR_INVALIDCALL);
        const std::vector<u32> px = Read();
        // Nothing may reach the target, so every pixel must still have the black of the clear.
        EXPECT_EQ(std::count(px.begin(), px.end(), 0u), static_cast<std::ptrdiff_t>(px.size()));
        ib->Release();
    }
    vb->Release();
}

TEST_F(GxGlBufTest, AppendsWaitForNothingAndADiscardLeavesDrawnPixelsAlone) {
    const std::vector<u32> want = Expected();
    const std::vector<RhwVertex> s = Screen();
    // The triangle in two halves of a dynamic buffer: its first vertex, then the rest appended.
    IDirect3DVertexBuffer9* vb = nullptr;
    // Room for six vertices, of which the triangle uses the first three. The dynamic usage is what
    // allows the discard and no-overwrite locks below.
    ASSERT_EQ(m_dev->CreateVertexBuffer(6 * sizeof(RhwVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                        D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    // The counters are compared as differences, so uploads made before this point do not matter.
    const GxGlUploadCounts before = GxGlBufferUploads();
    void* p = nullptr;
    // A discard gives up the old contents, so the buffer can get fresh storage and need not wait
    // for earlier draws; it is counted as orphaned.
    ASSERT_EQ(vb->Lock(0, sizeof(RhwVertex), &p, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(p, &s[0], sizeof(RhwVertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // No-overwrite promises to leave alone what earlier draws may be reading, so just the locked
    // bytes are added behind the first vertex and no full upload is counted.
    ASSERT_EQ(vb->Lock(sizeof(RhwVertex), 2 * sizeof(RhwVertex), &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    std::memcpy(p, &s[1], 2 * sizeof(RhwVertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    const GxGlUploadCounts after = GxGlBufferUploads();
    EXPECT_EQ(after.orphaned, before.orphaned + 1);
    EXPECT_EQ(after.appended, before.appended + 1);
    EXPECT_EQ(after.whole, before.whole);

    ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(m_dev->SetStreamSource(0, vb, 0, sizeof(RhwVertex)), D3D_OK);
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    // Reads vertices 0 to 2, which came from two different locks, so the picture is right only if
    // both parts arrived.
    ASSERT_EQ(m_dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // The frame writes the buffer again before the draw is done: the draw keeps its data.
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    // Zeros would shrink the triangle to a single point. If the draw saw them, the target would
    // stay black and differ from the reference.
    std::memset(p, 0, 6 * sizeof(RhwVertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    EXPECT_EQ(Read(), want);
    vb->Release();
}

// A later stage samples its own unit through the coordinate set it names: stage 0 has no texture
// and passes the diffuse colour on, stage 1 selects its texture at set 1 (set 0 would read red).
TEST_F(GxGlBufTest, ALaterStageSamplesItsTextureAtTheCoordinateSetItNames) {
    // Position, colour and two sets of two floats, 32 bytes, as the format 0x2 | diffuse | 0x200
    // lays them out.
    struct Textured {
        float x, y, z;
        D3DCOLOR colour;
        float u0, v0, u1, v1;
    };
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Set 1 has u = 0.75 and reads the green texel; set 0 has u = 0 and would read the red one, so
    // the colour shows which set was used.
    const u32 texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(lr.pBits, texels, sizeof texels);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    struct Case {
        u32 stage1Op;
        u32 expected;
    };
    // With stage 1 off, the blue of the vertices comes through from stage 0. With its operation
    // selecting the first argument, the texture of stage 1 replaces it.
    for (const Case& c : {Case{1 /*off*/, 0x0000FF}, Case{2 /*SELECTARG1*/, 0x00FF00}}) {
        SCOPED_TRACE(c.stage1Op);
        ASSERT_EQ(m_dev->SetTexture(1, texture), D3D_OK);
        ASSERT_EQ(m_dev->SetTextureStageState(1, 1, c.stage1Op), D3D_OK);
        // State 11 is the coordinate set of the stage. It is written out here because the set a
        // stage uses is what the test is about.
        ASSERT_EQ(m_dev->SetTextureStageState(1, 11, 1), D3D_OK);
        // Clip space under the identity transforms; the triangle covers the target.
        const Textured v[] = {{-1, 1, 0.5f, 0xFF0000FF, 0, 0, 0.75f, 0.5f},
                              {3, 1, 0.5f, 0xFF0000FF, 0, 0, 0.75f, 0.5f},
                              {-1, -3, 0.5f, 0xFF0000FF, 0, 0, 0.75f, 0.5f}};
        ASSERT_EQ(m_dev->SetFVF(0x2 | D3DFVF_DIFFUSE | 0x200), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Textured)), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        EXPECT_EQ(Read()[8 * TARGET_EDGE + 8], c.expected);
    }
    ASSERT_EQ(m_dev->SetTexture(1, nullptr), D3D_OK);
    texture->Release();
}

TEST_F(GxGlBufTest, EveryLayoutFindsItsColourAfterTheElementsBeforeIt) {
    // The reference has to be drawn before anything else changes the vertex format, as Expected
    // sets the pre-transformed one.
    const std::vector<u32> want = Expected();
    Transforms();
    // Position bits, then normal 0x10, diffuse 0x40, specular 0x80, texture sets from bit 8 with
    // their size bits from bit 16 (1: three floats).
    struct Case {
        // A row gives the format and how many floats the vertex builder has to put in for it:
        // betas between position and colour, texFloats after the colours.
        DWORD fvf;
        u32 betas, texFloats;
    };
    // The second row puts 12 bytes of position and 12 of normal before the colour, so it sits at
    // byte 24 and the stride is 36. In the third the two weights move it to byte 20 with stride
    // 28. The fourth has one set of three floats and one of two, five together, for a stride of
    // 40. The last counts its packed indices as the second beta, so the colour is at byte 20
    // again.
    const Case cases[] = {{0x2 | 0x40, 0, 0},
                          {0x2 | 0x10 | 0x40 | 0x100, 0, 2},
                          {0x8 | 0x40 | 0x80, 2, 0},
                          {0x2 | 0x40 | 0x80 | 0x200 | 0x10000, 0, 5},
                          {0x8 | 0x1000 | 0x40, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fvf);
        std::vector<u8> bytes;
        // Appends raw bytes, so the vertex gets no padding from a struct and its layout follows
        // the format alone.
        const auto put = [&](const void* p, size_t n) {
            bytes.insert(bytes.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
        };
        for (const RhwVertex& v : Screen()) {
            const Lit m = Model(v);
            // Takes x, y and z; the colour of the same struct is put in later, at its own place.
            put(&m, 12);
            // The filler values differ from the colours of the triangle, so a colour read from the
            // wrong offset changes the picture.
            const float junk[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            put(junk, 4 * c.betas);
            if (c.fvf & 0x10) put(junk, 12);
            put(&m.colour, 4);
            if (c.fvf & 0x80) put(junk, 4);
            // The junk array has four floats, so a fifth one is appended by a second call.
            put(junk, 4 * (c.texFloats < 4 ? c.texFloats : 4));
            if (c.texFloats > 4) put(junk, 4 * (c.texFloats - 4));
        }
        // Three vertices were written, so a third of the bytes is the stride.
        const UINT stride = static_cast<UINT>(bytes.size() / 3);
        ASSERT_EQ(m_dev->SetFVF(c.fvf), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, bytes.data(), stride), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        EXPECT_EQ(Read(), want);
    }
}

// Hand-written vertex shaders drawn over the whole target: the position passes through and the
// colour output is what the case computes.
class GxGlShaderTest : public GxGlTest {
protected:
    // Puts the colour instructions between a fixed start, which declares v0 and moves it to the
    // position output, and the end token. The body must therefore hold whole instructions and no
    // end token, and it may read v0.
    static std::vector<u32> Code(const std::vector<u32>& colour) {
        std::vector<u32> w = {GX_VS_11_VERSION,
                              GxTokenInstruction(GX_OP_DCL, 2),
                              GxTokenUsage(GX_USAGE_POSITION, 0),
                              GxTokenDest(GX_REG_INPUT, 0, 0xF),
                              GxTokenInstruction(GX_OP_MOV, 2),
                              GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
                              GxTokenSource(GX_REG_INPUT, 0, GX_SWIZZLE_IDENTITY, false, false)};
        w.insert(w.end(), colour.begin(), colour.end());
        w.push_back(GX_SHADER_END);
        return w;
    }
    // Clip-space corners (x, y, z); the quad covers the target.
    void DrawShaded(const std::vector<u32>& code, const std::vector<float>& xyz) {
        IDirect3DVertexShader9* vs = nullptr;
        ASSERT_EQ(m_dev->CreateVertexShader(code.data(), &vs), D3D_OK);
        // The clear colour is neither black nor white, so pixels that were missed can be told from
        // results at either end of the range.
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZ), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        // A triangle has nine floats, three for each corner, and a vertex is 12 bytes. The
        // position gets its w of 1 from the format, which has none.
        ASSERT_EQ(
            m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(xyz.size() / 9), xyz.data(), 12),
            D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        // The shader is unbound before its release, so later draws of the test start on the fixed
        // path.
        ASSERT_EQ(m_dev->SetVertexShader(nullptr), D3D_OK);
        vs->Release();
    }
    // Draws the body over the whole target and returns row 8, column 8. As the shaders compute one
    // colour for all vertices, that pixel stands for the result.
    u32 ShadedCentre(const std::vector<u32>& colour) {
        DrawShaded(Code(colour), FULL);
        return Read()[TARGET_EDGE / 2 * TARGET_EDGE + TARGET_EDGE / 2];
    }
    // Sets one register of four floats. It stays set on the device, so later draws of the same
    // test see it until it is overwritten.
    void SetConstant(u32 n, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        ASSERT_EQ(m_dev->SetVertexShaderConstantF(n, v, 1), D3D_OK);
    }
    static constexpr DWORD D3DFVF_XYZ = 0x002;
    // Two clockwise triangles at depth 0.5 that meet in the diagonal from (1, 1) to (-1, -1). Some
    // tests read the corners back in steps of three floats to build vertices with more elements.
    static inline const std::vector<float> FULL = {-1, 1, 0.5f, 1, 1,  0.5f, -1, -1, 0.5f,
                                                   1,  1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
};

// The three words of mov oD0, r0, appended to bodies that compute their result in r0.
constexpr u32 MOV_OD0_R0[] = {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                              GxTokenSource(GX_REG_TEMP, 0, GX_SWIZZLE_IDENTITY, false, false)};

// Edges through pixel centres: Direct3D draws the top and left edges' pixels, not the bottom and
// right ones, so a quad over the whole target covers every row and column exactly once.
TEST_F(GxGlShaderTest, QuadsOverTheWholeTargetCoverTheFirstAndLastRows) {
    // The shader writes no temporary before it moves r0, and the result expected is 0, black,
    // which differs from the clear colour.
    ASSERT_NO_FATAL_FAILURE(DrawShaded(Code({MOV_OD0_R0[0], MOV_OD0_R0[1], MOV_OD0_R0[2]}), FULL));
    std::vector<u32> px = Read();
    // Looks at the first and last rows, where a half-pixel shift would leave the clear colour
    // standing.
    for (u32 x = 0; x < TARGET_EDGE; ++x) {
        EXPECT_EQ(px[x], 0u) << x;
        EXPECT_EQ(px[(TARGET_EDGE - 1) * TARGET_EDGE + x], 0u) << x;
    }
    const float e = static_cast<float>(TARGET_EDGE);
    // The same quad in screen coordinates from 0 to 16. The centres of row 0 lie on the top edge
    // and are drawn; the bottom edge at 16 lies beyond the centres of row 15.
    const RhwVertex screen[] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {e, 0, 0.5f, 1, 0xFFFF0000},
                                {0, e, 0.5f, 1, 0xFFFF0000}, {e, 0, 0.5f, 1, 0xFFFF0000},
                                {e, e, 0.5f, 1, 0xFFFF0000}, {0, e, 0.5f, 1, 0xFFFF0000}};
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    ASSERT_NO_FATAL_FAILURE(Draw(std::vector<RhwVertex>(std::begin(screen), std::end(screen))));
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    px = Read();
    for (u32 x = 0; x < TARGET_EDGE; ++x) {
        EXPECT_EQ(px[x], 0xFF0000u) << x;
        EXPECT_EQ(px[(TARGET_EDGE - 1) * TARGET_EDGE + x], 0xFF0000u) << x;
    }
}

TEST_F(GxGlShaderTest, ReciprocalsOfZeroAreInfiniteAndSaturateToWhite) {
    struct Case {
        u32 op;
        float x;
        u32 expected;  // grey level in each channel
    };
    // rsq reads |x|; both give +infinity at 0, which the colour output saturates.
    const Case cases[] = {{GX_OP_RSQ, 0.0f, 255}, {GX_OP_RCP, 0.0f, 255},  {GX_OP_RSQ, -4.0f, 128},
                          {GX_OP_RCP, 4.0f, 64},  {GX_OP_RSQ, 0.25f, 255}, {GX_OP_RCP, -2.0f, 0}};
    // rsq of -4 is 1 / sqrt(4) = 0.5, so 128, and rcp of 4 is 0.25, so 64. rsq of 0.25 is 2, which
    // the output cuts to 255, and rcp of -2 is -0.5, which it cuts to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " of " + std::to_string(c.x));
        SetConstant(0, c.x, 0, 0, 0);
        // The source repeats x, so the four components of r0 get the same scalar result and the
        // pixel is grey.
        std::vector<u32> body = {GxTokenInstruction(c.op, 2), GxTokenDest(GX_REG_TEMP, 0, 0xF),
                                 GxTokenSource(GX_REG_CONST, 0, GxSwizzleReplicate(0), false, false)};
        body.insert(body.end(), std::begin(MOV_OD0_R0), std::end(MOV_OD0_R0));
        const u32 px = ShadedCentre(body);
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_NEAR(int(px >> shift & 0xFF), int(c.expected), 1) << std::hex << px;
    }
}

TEST_F(GxGlShaderTest, TheAddressRegisterFloorsAndReadsOutsideTheConstantsGiveZero) {
    SetConstant(1, 0, 1, 0, 1);  // green
    SetConstant(2, 0, 0, 1, 1);  // blue
    // Red shows up when 2.99 is rounded up to 3 instead of floored to 2.
    SetConstant(3, 1, 0, 0, 1);  // red
    struct Case {
        float index;
        u32 expected;
    };
    // 1.7 selects c1 (flooring, not rounding to c2); -0.3 floors to -1, outside the array.
    const Case cases[] = {{1.7f, 0x00FF00}, {2.0f, 0x0000FF}, {2.99f, 0x0000FF}, {-0.3f, 0x000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Register 0 is the index source here and is set again for each case; the colours in 1 to
        // 3 stay.
        SetConstant(0, c.index, 0, 0, 0);
        // Loads a0.x from c0.x, then reads c[a0.x + 0] as the colour; the last argument of the
        // second source makes it relative.
        const u32 px = ShadedCentre({GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ADDR, 0, 1),
                                     GxTokenSource(GX_REG_CONST, 0, GxSwizzleReplicate(0), false, false),
                                     GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                     GxTokenSource(GX_REG_CONST, 0, GX_SWIZZLE_IDENTITY, false, true)});
        EXPECT_EQ(px, c.expected);
    }
}

TEST_F(GxGlShaderTest, DefinedConstantsWinOverTheSetOnes) {
    const u32 one = 0x3F800000;
    // Green is set through the device, and the def gives magenta, so the colour tells which of the
    // two the shader read.
    SetConstant(5, 0, 1, 0, 1);
    // def c5 = (1, 0, 1, 1), then the colour read directly and through a0 (a0 = 0 + 5).
    const std::vector<u32> def = {
        GxTokenInstruction(GX_OP_DEF, 5), GxTokenDest(GX_REG_CONST, 5, 0xF), one, 0, one, one};
    // Both bodies start from the same def and differ in how they read c5, since a direct and a
    // relative read may take different paths in the translated code.
    std::vector<u32> direct = def;
    direct.insert(direct.end(), {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                 GxTokenSource(GX_REG_CONST, 5, GX_SWIZZLE_IDENTITY, false, false)});
    EXPECT_EQ(ShadedCentre(direct), 0xFF00FFu);
    // With c0 at zero the address register is 0, so the relative read of 5 lands on c5 itself.
    SetConstant(0, 0, 0, 0, 0);
    std::vector<u32> relative = def;
    relative.insert(relative.end(), {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ADDR, 0, 1),
                                     GxTokenSource(GX_REG_CONST, 0, GxSwizzleReplicate(0), false, false),
                                     GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                     GxTokenSource(GX_REG_CONST, 5, GX_SWIZZLE_IDENTITY, false, true)});
    EXPECT_EQ(ShadedCentre(relative), 0xFF00FFu);
}

TEST_F(GxGlShaderTest, TransformedVerticesHitPixelCentresAtWholeCoordinates) {
    // Screen corners a quarter pixel past whole coordinates, as clip coordinates.
    const float nearEdge = 2.25f, farEdge = 13.25f;
    // Turns a pixel position into clip space, with y reversed because the screen grows downwards:
    // 2.25 becomes 4.5 / 16 - 1 = -0.71875 in x and 0.71875 in y.
    const auto x = [](float s) { return s / TARGET_EDGE * 2.0f - 1.0f; };
    const auto y = [](float s) { return 1.0f - s / TARGET_EDGE * 2.0f; };
    SetConstant(0, 1, 1, 1, 1);
    DrawShaded(
        Code({GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
              GxTokenSource(GX_REG_CONST, 0, GX_SWIZZLE_IDENTITY, false, false)}),
        {x(nearEdge), y(nearEdge), 0.5f, x(farEdge), y(nearEdge), 0.5f, x(nearEdge), y(farEdge), 0.5f});
    const std::vector<u32> px = Read();
    // Centres at whole coordinates put column 2 outside the edge at 2.25 and column 3 inside. With
    // centres at 2.5 column 2 would be drawn too. The loop ends at 12 because the long edge runs
    // along x + y = 15.5: 3 + 12 is inside, 3 + 13 is not.
    for (u32 i = 3; i <= 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(px[i * TARGET_EDGE + 2], 0x336699u);  // left edge
        EXPECT_EQ(px[i * TARGET_EDGE + 3], 0xFFFFFFu);
        EXPECT_EQ(px[2 * TARGET_EDGE + i], 0x336699u);  // top edge
        EXPECT_EQ(px[3 * TARGET_EDGE + i], 0xFFFFFFu);
    }
}

TEST_F(GxGlShaderTest, ConstantsPastTheRegistersAreRefusedAndWithoutAShaderTheFixedPathDraws) {
    const float v[8] = {};
    // There are 256 registers, so two from 255 would need number 256. Two from 254 fit exactly.
    EXPECT_EQ(m_dev->SetVertexShaderConstantF(255, v, 2), D3DERR_INVALIDCALL);
    // Start plus count wraps to 1 in 32 bits, so a bound check made by plain addition would let
    // this through.
    EXPECT_EQ(m_dev->SetVertexShaderConstantF(0xFFFFFFFF, v, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_dev->SetVertexShaderConstantF(254, v, 2), D3D_OK);
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, FULL.data(), 12), D3D_OK);
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    // Untransformed vertices without a shader take the fixed-function path: white, as no colour is given.
    EXPECT_EQ(Read()[TARGET_EDGE / 2 * TARGET_EDGE + TARGET_EDGE / 2], 0xFFFFFFu);
}

}  // namespace

namespace {

// dcl_position v0, dcl_color v5; oPos = v0, oD0 = v5.
std::vector<u32> ColourThrough() {
    // The colour sits in v5, not v1, so it arrives there only if inputs are matched by their
    // declared usage and not by register number or element order.
    return {GX_VS_11_VERSION,
            GxTokenInstruction(GX_OP_DCL, 2),
            GxTokenUsage(GX_USAGE_POSITION, 0),
            GxTokenDest(GX_REG_INPUT, 0, 0xF),
            GxTokenInstruction(GX_OP_DCL, 2),
            GxTokenUsage(GX_USAGE_COLOR, 0),
            GxTokenDest(GX_REG_INPUT, 5, 0xF),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
            GxTokenSource(GX_REG_INPUT, 0, GX_SWIZZLE_IDENTITY, false, false),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
            GxTokenSource(GX_REG_INPUT, 5, GX_SWIZZLE_IDENTITY, false, false),
            GX_SHADER_END};
}

TEST_F(GxGlShaderTest, InputsReadTheElementOfTheirUsageFromTheFormatOrTheDeclaration) {
    struct ColouredVertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    std::vector<ColouredVertex> quad;
    // Three floats of FULL make one corner; the colour is the same on the six vertices, so the
    // centre pixel needs no interpolation.
    for (u32 i = 0; i < FULL.size(); i += 3) quad.push_back({FULL[i], FULL[i + 1], FULL[i + 2], 0xFF204080});
    // Closes a declaration, as the list carries no length.
    const D3DVERTEXELEMENT9 END = {D3DDECL_END_STREAM, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    const D3DVERTEXELEMENT9 position = {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
    struct Case {
        const char* what;
        DWORD fvf;  // 0: the declaration
        std::vector<D3DVERTEXELEMENT9> elements;
        u32 expected;
    };
    // A vertex is 16 bytes, so a four-byte colour at 14 would end at 18, outside it. The colour
    // with usage index 1 does not answer an input declared with index 0. Black differs from the
    // clear colour, so these cases also prove that the quad was drawn.
    const Case cases[] = {
        {"format with a diffuse colour", D3DFVF_XYZ | D3DFVF_DIFFUSE, {}, 0x204080},
        {"declaration",
         0,
         {position, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, END},
         0x204080},
        // Missing or reaching past the vertex: the input reads (0, 0, 0, 1).
        {"format without colour", D3DFVF_XYZ, {}, 0x000000},
        {"colour past the vertex",
         0,
         {position, {0, 14, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, END},
         0},
        {"second colour only",
         0,
         {position, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1}, END},
         0},
    };
    const std::vector<u32> code = ColourThrough();
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        // Format and declaration replace each other on the device, so each case sets just the one
        // it is about.
        if (c.fvf) {
            ASSERT_EQ(m_dev->SetFVF(c.fvf), D3D_OK);
        } else {
            ASSERT_EQ(m_dev->CreateVertexDeclaration(c.elements.data(), &declaration), D3D_OK);
            ASSERT_EQ(m_dev->SetVertexDeclaration(declaration), D3D_OK);
        }
        ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ColouredVertex)), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        if (declaration) declaration->Release();
        EXPECT_EQ(Read()[TARGET_EDGE / 2 * TARGET_EDGE + TARGET_EDGE / 2], c.expected);
    }
    ASSERT_EQ(m_dev->SetVertexShader(nullptr), D3D_OK);
    vs->Release();
}

TEST_F(GxGlShaderTest, DevicesSharingAShaderKeepTheirOwnConstants) {
    IDirect3DDevice9* other = nullptr;
    D3DPRESENT_PARAMETERS pp = Params();
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &other), D3D_OK);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Set before the shader exists on either device. The value belongs to the device, and the test
    // checks that it is still there after the first device has drawn with its own.
    ASSERT_EQ(other->SetVertexShaderConstantF(0, green, 1), D3D_OK);
    const std::vector<u32> colour = {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                     GxTokenSource(GX_REG_CONST, 0, GX_SWIZZLE_IDENTITY, false, false)};
    // The same words that ShadedCentre builds for the first device, so both devices draw with
    // identical code.
    const std::vector<u32> code = Code(colour);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(other->CreateVertexShader(code.data(), &vs), D3D_OK);
    ASSERT_EQ(other->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(other->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(other->BeginScene(), D3D_OK);
    ASSERT_EQ(other->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, FULL.data(), 12), D3D_OK);
    ASSERT_EQ(other->EndScene(), D3D_OK);
    // The same code on this device, with its own register 0, then the other device drawn again.
    SetConstant(0, red[0], red[1], red[2], red[3]);
    EXPECT_EQ(ShadedCentre(colour), 0xFF0000u);
    // Nothing is set again on the second device before this draw, so its colour has to come from
    // the register it was given at the start.
    ASSERT_EQ(other->BeginScene(), D3D_OK);
    ASSERT_EQ(other->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, FULL.data(), 12), D3D_OK);
    ASSERT_EQ(other->EndScene(), D3D_OK);
    // The second device needs its own surface for reading back, as m_read was made by the first
    // one.
    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    ASSERT_EQ(other->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(other->CreateOffscreenPlainSurface(TARGET_EDGE, TARGET_EDGE, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(other->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const u8* p =
        static_cast<const u8*>(lr.pBits) + TARGET_EDGE / 2 * static_cast<u32>(lr.Pitch) + TARGET_EDGE / 2 * 4;
    // Green proves that the red set on the first device did not reach the second.
    EXPECT_EQ(static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[1]) << 8 | p[0], 0x00FF00u);
    copy->UnlockRect();
    // The objects of the second device go before the device itself.
    copy->Release();
    back->Release();
    vs->Release();
    other->Release();
}

}  // namespace

namespace {

TEST_F(GxGlShaderTest, BlendWeightsAndIndicesOfTheFormatReachTheirInputs) {
    // oD0 = (weight, indices.x / 255, indices.y / 255, 1).
    const std::vector<u32> code = {GX_VS_11_VERSION,
                                   GxTokenInstruction(GX_OP_DCL, 2),
                                   GxTokenUsage(GX_USAGE_POSITION, 0),
                                   GxTokenDest(GX_REG_INPUT, 0, 0xF),
                                   GxTokenInstruction(GX_OP_DCL, 2),
                                   GxTokenUsage(1, 0),
                                   GxTokenDest(GX_REG_INPUT, 1, 0xF),  // blend weight
                                   GxTokenInstruction(GX_OP_DCL, 2),
                                   GxTokenUsage(GX_USAGE_BLENDINDICES, 0),
                                   GxTokenDest(GX_REG_INPUT, 2, 0xF),
                                   GxTokenInstruction(GX_OP_MOV, 2),
                                   GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
                                   GxTokenSource(GX_REG_INPUT, 0, GX_SWIZZLE_IDENTITY, false, false),
                                   GxTokenInstruction(GX_OP_MOV, 2),
                                   GxTokenDest(GX_REG_TEMP, 0, 0xF),
                                   GxTokenSource(GX_REG_CONST, 1, GX_SWIZZLE_IDENTITY, false, false),
                                   GxTokenInstruction(GX_OP_MOV, 2),
                                   GxTokenDest(GX_REG_TEMP, 0, 1),
                                   GxTokenSource(GX_REG_INPUT, 1, GX_SWIZZLE_IDENTITY, false, false),
                                   GxTokenInstruction(GX_OP_MUL, 3),
                                   GxTokenDest(GX_REG_TEMP, 0, 6),
                                   GxTokenSource(GX_REG_INPUT, 2, 0xD0, false, false),  // x x y w
                                   GxTokenSource(GX_REG_CONST, 0, GxSwizzleReplicate(0), false, false),
                                   GxTokenInstruction(GX_OP_MOV, 2),
                                   GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                   GxTokenSource(GX_REG_TEMP, 0, GX_SWIZZLE_IDENTITY, false, false),
                                   GX_SHADER_END};
    // The bytes arrive as whole numbers, and c0.x brings them into the range of a colour. c1
    // presets r0 to (0, 0, 0, 1), so alpha is 1 and the two masked writes fill in red, green and
    // blue.
    SetConstant(0, 1.0f / 255, 0, 0, 0);
    SetConstant(1, 0, 0, 0, 1);
    struct SkinnedVertex {
        // Three floats, one weight and four packed bytes, 20 in all. XYZB2 counts the packed bytes
        // as its second beta.
        float x, y, z, weight;
        u8 indices[4];
    };
    std::vector<SkinnedVertex> quad;
    for (u32 i = 0; i < FULL.size(); i += 3)
        quad.push_back({FULL[i], FULL[i + 1], FULL[i + 2], 0.5f, {51, 102, 0, 0}});
    // The format has two betas; either flag says how the last of them is to be read, as four whole
    // bytes or as a colour.
    constexpr DWORD XYZB2 = 0x008, LASTBETA_UBYTE4 = 0x1000, LASTBETA_COLOR = 0x8000;
    struct Case {
        DWORD fvf;
        u32 expected;
    };
    // Bytes as they stand; as a colour they arrive normalised and in B, G, R order (z, y, x).
    const Case cases[] = {{XYZB2 | LASTBETA_UBYTE4, 0x803366}, {XYZB2 | LASTBETA_COLOR, 0x800000}};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(m_dev->SetFVF(c.fvf), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(SkinnedVertex)), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        const u32 px = Read()[TARGET_EDGE / 2 * TARGET_EDGE + TARGET_EDGE / 2];
        // Allows a difference of 1 per channel, as 0.5 may round to 127 or 128.
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_NEAR(int(px >> shift & 0xFF), int(c.expected >> shift & 0xFF), 1) << std::hex << px;
    }
    ASSERT_EQ(m_dev->SetVertexShader(nullptr), D3D_OK);
    vs->Release();
}

TEST_F(GxGlShaderTest, ShadedDrawsReadTheBuffersWhereEveryArgumentOfTheCallPoints) {
    struct ColouredVertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    // The junk is white, so a draw that starts at the wrong vertex changes both the shape and the
    // colour.
    constexpr D3DCOLOR QUAD = 0xFF204080, JUNK = 0xFFFFFFFF;
    // Two junk vertices, the six corners of a quad over the target, one more junk vertex.
    std::vector<ColouredVertex> vertices = {{0.1f, 0.2f, 0.5f, JUNK}, {-0.3f, 0.4f, 0.5f, JUNK}};
    for (u32 i = 0; i < FULL.size(); i += 3) vertices.push_back({FULL[i], FULL[i + 1], FULL[i + 2], QUAD});
    vertices.push_back({0.5f, -0.5f, 0.5f, JUNK});
    // Two junk vertices stand in front, so the corners are vertices 2 to 7 of the buffer.
    constexpr UINT FIRST_CORNER = 2;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {D3DDECL_END_STREAM, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
    struct Case {
        const char* what;
        bool indexed, declared;
        UINT offset;  // vertices skipped by the stream
        i32 base;
        UINT minIndex, count, first;  // the first index, or vertex when not indexed
        // Says whether the draw is expected to be counted as ranged. That holds when the indices
        // keep to the range the caller names.
        bool ranged;                  // the indices keep to minIndex .. minIndex + count - 1
    };
    // With offset 2 and base -1 the indices run from 1 to 6, as 2 - 1 + 1 = 2 is the first corner,
    // and the range 1 with six vertices fits them. In the fourth case they also run from 1 to 6,
    // but the range names 0 and 1 alone, so the draw must work without being counted as ranged.
    // The plain draw reaches vertex 2 as offset 1 plus first vertex 1.
    const Case cases[] = {
        {"indices from the stream offset", true, false, FIRST_CORNER, 0, 0, 6, 0, true},
        {"base vertex and first index", true, true, 0, 2, 0, 6, 3, true},
        {"negative base vertex, range from 1", true, false, FIRST_CORNER, -1, 1, 6, 1, true},
        {"range narrower than the indices", true, true, 0, 1, 0, 2, 0, false},
        {"plain draw from its first vertex", false, true, 1, 0, 0, 6, 1, false},
    };
    const std::vector<u32> code = ColourThrough();
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // What the quad covers when drawn from memory.
    ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
    // The reference is drawn straight from memory, starting at the first corner, so it depends on
    // no stream offset, base vertex or index.
    ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &vertices[FIRST_CORNER], sizeof(ColouredVertex)), D3D_OK);
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    const std::vector<u32> want = Read();
    // Makes sure that the reference shows the quad before the buffer draws are compared with it.
    ASSERT_EQ(want[TARGET_EDGE / 2 * TARGET_EDGE + TARGET_EDGE / 2], QUAD & 0xFFFFFF);
    IDirect3DVertexBuffer9* vb = VertexBuffer(vertices, D3DPOOL_DEFAULT, D3DUSAGE_WRITEONLY);
    ASSERT_NE(vb, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Index k names vertex offset + base + k: the corners start at FIRST_CORNER - offset - base.
        const u16 corner = static_cast<u16>(static_cast<i32>(FIRST_CORNER - c.offset) - c.base);
        // Zeros fill the places before the first index; a draw that ignores the start would read
        // them as corners.
        std::vector<u16> indices(c.first, 0);
        for (u16 k = 0; k < 6; ++k) indices.push_back(static_cast<u16>(corner + k));
        IDirect3DIndexBuffer9* ib = IndexBuffer(indices, D3DPOOL_MANAGED);
        ASSERT_NE(ib, nullptr);
        ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
        if (c.declared)
            ASSERT_EQ(m_dev->SetVertexDeclaration(declaration), D3D_OK);
        else
            ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
        // The stream offset is in bytes and moves vertex 0 of the draw, so base vertex and indices
        // count from there.
        ASSERT_EQ(m_dev->SetStreamSource(0, vb, c.offset * sizeof(ColouredVertex), sizeof(ColouredVertex)), D3D_OK);
        ASSERT_EQ(m_dev->SetIndices(ib), D3D_OK);
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
        // The counters are read on both sides of the draw, so the clear and the setup calls stay
        // out of the difference.
        const GxGlDrawCounts before = GxGlDraws();
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        if (c.indexed)
            EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, c.minIndex, c.count, c.first, 2), D3D_OK);
        else
            EXPECT_EQ(m_dev->DrawPrimitive(D3DPT_TRIANGLELIST, c.first, 2), D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
        const GxGlDrawCounts after = GxGlDraws();
        // The right picture alone could also come from copied vertices. The counters show that the
        // draw used the buffers and that nothing was streamed.
        EXPECT_EQ(after.fromBuffers - before.fromBuffers, 1u);
        EXPECT_EQ(after.ranged - before.ranged, c.ranged ? 1u : 0u);
        EXPECT_EQ(after.streamed, before.streamed);
        EXPECT_EQ(Read(), want);
        // The index buffer is unbound before its release, since the next case makes a new one.
        ASSERT_EQ(m_dev->SetIndices(nullptr), D3D_OK);
        ib->Release();
    }
    // Stream and shader are cleared before the buffer, declaration and shader are given up.
    ASSERT_EQ(m_dev->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    ASSERT_EQ(m_dev->SetVertexShader(nullptr), D3D_OK);
    vb->Release();
    declaration->Release();
    vs->Release();
}

}  // namespace

namespace {

TEST_F(GxGlShaderTest, TheViewportBoundsTransformedDrawsAndClearsUntilTheTargetChanges) {
    constexpr u32 BLUE = 0x0000FF, RED = 0xFF0000, WHITE = 0xFFFFFF, GREEN = 0x00FF00;
    // Cleared before the viewport is set, so the whole target is blue and whatever the later steps
    // leave alone can be recognised.
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | BLUE, 1.0f, 0), D3D_OK);
    // Columns 4 to 11 and rows 2 to 7, with the full depth range.
    const D3DVIEWPORT9 vp = {4, 2, 8, 6, 0.0f, 1.0f};
    ASSERT_EQ(m_dev->SetViewport(&vp), D3D_OK);
    const auto inside = [&](u32 x, u32 y) { return x >= 4 && x < 12 && y >= 2 && y < 8; };
    // Checks the 256 pixels against one colour inside the viewport and another outside, and stops
    // at the first difference.
    const auto expect = [&](const std::vector<u32>& px, u32 in, u32 out, const char* what) {
        for (u32 y = 0; y < TARGET_EDGE; ++y)
            for (u32 x = 0; x < TARGET_EDGE; ++x)
                ASSERT_EQ(px[y * TARGET_EDGE + x], inside(x, y) ? in : out)
                    << what << " at " << x << ", " << y;
    };

    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | RED, 1.0f, 0), D3D_OK);
    expect(Read(), RED, BLUE, "a clear without rectangles");
    // Overlaps the viewport in columns 4 and 5 of rows 2 and 3. Pixel (5, 3) is in both; (5, 1)
    // lies above the viewport, so the clear must leave it blue.
    const RECT across = {0, 0, 6, 4};
    ASSERT_EQ(m_dev->Clear(1, &across, D3DCLEAR_TARGET, 0xFF000000 | GREEN, 1.0f, 0), D3D_OK);
    std::vector<u32> px = Read();
    EXPECT_EQ(px[3 * TARGET_EDGE + 5], GREEN);  // inside both
    EXPECT_EQ(px[1 * TARGET_EDGE + 5], BLUE);   // inside the rectangle only

    // Clip space spans the viewport: a quad past all of it covers exactly the viewport (its edges
    // stay off pixel centres, where the two fill rules differ).
    std::vector<float> past = FULL;
    // Scales x and y and leaves the depth at 0.5. The corners end at 1.5, beyond the clip range,
    // so clipping and not the edges of the quad decides what is covered.
    for (u32 i = 0; i < past.size(); i += 3) past[i] *= 1.5f, past[i + 1] *= 1.5f;
    ASSERT_EQ(m_dev->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, past.data(), 12), D3D_OK);
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    // White comes from the fixed path, as the vertices have no colour. It also covers the green of
    // the previous clear.
    expect(Read(), WHITE, BLUE, "a quad over clip space");

    // Setting a render target gives the whole target back.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The target set is the one already in use; the call alone has to bring the viewport back to
    // the full size.
    ASSERT_EQ(m_dev->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | GREEN, 1.0f, 0), D3D_OK);
    // Inside and outside get the same colour, so the whole target must be green again.
    expect(Read(), GREEN, GREEN, "a clear after the target was set");
}

}  // namespace
