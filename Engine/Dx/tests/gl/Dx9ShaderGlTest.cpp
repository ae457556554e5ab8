// Generated vertex shaders on the OpenGL executor: every key of a spread of lighting, haze, skinning
// and texture descriptors passes the checks and compiles as GLSL, or is reduced by the cache; no
// translation fails to compile. A lit triangle drawn with one of them matches its golden image
// (written by scripts/make-goldens.sh, checked by eye), and a skinned one moves each vertex by its
// own bone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Png.h"
#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Dx/Gx/tests/gl/GxGlTestDevice.h"

namespace {

using namespace IDx9;

TEST(Dx9ShaderGl, GeneratedShadersCompile) {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    GxGlTestOpenDevice(16, &d3d, &device);
    if (!device) return;
    LogReader* log = LogQueueCreate(false);
    Dx9ShaderCache* cache = Dx9ShaderCacheCreate(device);
    const struct {
        u32 state, fvf;
        std::vector<u32> desc;
    } cases[] = {
        {0x80, 0x002, {}},
        {0x181, 0x012, {}},
        {0x39A, 0x012, {}},
        {0x1D81, 0x212, {0x0, 0x38 | DX9_TC_REFLECT}},
        {0x141, 0x016, {}},
        {0x0000, 0x40206, {0x18, 0x1A | DX9_TC_SCREEN}},
        {0x100, 0x252, {0x20000, 0x60000, 0x0 | DX9_TC_TRANSFORM3, 13}},
        {0x182, 0x212, {0x2B | DX9_TC_WRITE4, 0x1C, DX9_TC_UNUSED}},
    };
    u32 made = 0;
    for (const auto& c : cases) {
        const ShaderConstMap* map = nullptr;
        made += Dx9ShaderCacheGetVertexShader(cache, &map, DX9_PROGRAM_NONE, c.state, c.fvf, u32(c.desc.size()),
                                              c.desc.data(), 4) != nullptr;
    }
    EXPECT_EQ(made, std::size(cases));
    int level;
    while (const char16_t* text = LogQueueRead(log, &level))
        EXPECT_EQ(std::u16string(text).find(u"does not compile"), std::u16string::npos);
    LogQueueDestroy(log);
    Dx9ShaderCacheDestroy(cache);
    device->Release();
    d3d->Release();
    GxCoreFlushReleased();
}

}  // namespace

namespace {

using namespace IDx9;
using Dx9TestFrame::EDGE;

// A 64 x 64 device of the pixel executor with a shader cache, and the renderer constants a test
// gives by index, uploaded where a shader's map places them.
class Dx9ShaderPixelTest : public testing::Test {
protected:
    void SetUp() override {
        GxGlTestOpenDevice(EDGE, &m_d3d, &m_dev);
        if (!m_dev) return;
        m_cache = Dx9ShaderCacheCreate(m_dev);
    }
    void TearDown() override {
        Dx9ShaderCacheDestroy(m_cache);
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // The generated shader of the key, bound, with every constant of its map uploaded.
    void Use(u32 state, u32 fvf, u32 bones) {
        const ShaderConstMap* map = nullptr;
        IDirect3DVertexShader9* vs =
            Dx9ShaderCacheGetVertexShader(m_cache, &map, DX9_PROGRAM_NONE, state, fvf, 0, nullptr, bones);
        ASSERT_NE(vs, nullptr);
        ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
        for (u32 i = 0; i + 1 < map->Count(); i += 2) {
            const u32 first = (*map)[i + 1] & 0xFFFF, count = (*map)[i + 1] >> 16;
            const std::vector<float>& values = m_constants[(*map)[i]];
            ASSERT_GE(values.size(), 4u * count) << "constant " << (*map)[i];
            ASSERT_EQ(m_dev->SetVertexShaderConstantF(first, values.data(), count), D3D_OK);
        }
    }
    template <class V>
    void Draw(const std::vector<V>& vertices) {
        ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, Dx9TestFrame::CLEAR, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                                         sizeof(V)),
                  D3D_OK);
        ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    }
    std::vector<u8> Read() { return Dx9TestFrame::ReadBackRgb(m_dev); }
    static u32 Word(const std::vector<u8>& rgb, u32 x, u32 y) {
        const u8* p = &rgb[(y * EDGE + x) * 3];
        return static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
    Dx9ShaderCache* m_cache = nullptr;
    std::map<u32, std::vector<float>> m_constants;
};

const std::vector<float> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Dx9ShaderPixelTest, ADirectionallyLitTriangleMatchesItsGolden) {
    // One white light travelling along +z (from (0, 0, -1)), a dim ambient, identity transforms.
    m_constants[DX9_CONST_WORLD_VIEW_PROJ] = IDENTITY;
    m_constants[DX9_CONST_WORLD] = IDENTITY;
    m_constants[DX9_CONST_LIGHT_AMBIENT] = {0.1f, 0.1f, 0.1f, 1};
    m_constants[DX9_CONST_LIGHT_DIR_DIR0] = {0, 0, 1, 0};
    m_constants[DX9_CONST_LIGHT_DIR_DIFFUSE0] = {1, 1, 1, 1};
    ASSERT_NO_FATAL_FAILURE(Use(0x181, 0x012, 0));
    ASSERT_EQ(m_dev->SetFVF(0x012), D3D_OK);
    struct Vertex {
        float x, y, z, nx, ny, nz;
    };
    // Facing the light, turned away by 53 degrees, and turned past it (ambient alone).
    ASSERT_NO_FATAL_FAILURE(Draw(std::vector<Vertex>{{-0.8f, 0.8f, 0.5f, 0, 0, -1},
                                                     {0.8f, 0.8f, 0.5f, 0.8f, 0, -0.6f},
                                                     {-0.8f, -0.8f, 0.5f, 0, -1, 0.2f}}));
    const std::vector<u8> frame = Read();
    // Near each corner: its lit colour (1.1 saturates; 0.1 + 0.6; the ambient 0.1).
    EXPECT_NEAR(int(frame[(8 * EDGE + 8) * 3]), 255, 12);
    EXPECT_NEAR(int(frame[(8 * EDGE + 54) * 3]), 178, 12);
    EXPECT_NEAR(int(frame[(56 * EDGE + 7) * 3]), 26, 12);
    EXPECT_EQ(Word(frame, EDGE - 2, EDGE - 2), Dx9TestFrame::CLEAR_RGB);

    Dx9TestFrame::MatchGolden(frame, EDGE, "Dx9ShaderLit.png");
}

TEST_F(Dx9ShaderPixelTest, ASkinnedShaderMovesEachVertexByItsOwnBone) {
    // Bone 0 moves left by half the target, bone 1 right; both triangles start at the centre.
    m_constants[DX9_CONST_VIEW_PROJ] = IDENTITY;
    m_constants[DX9_CONST_BONES] = {1, 0, 0, -0.5f, 0, 1, 0, 0, 0, 0, 1, 0,  // bone 0
                                    1, 0, 0, 0.5f,  0, 1, 0, 0, 0, 0, 1, 0};  // bone 1
    ASSERT_NO_FATAL_FAILURE(Use(0x180, 0x006, 2));
    // The bone index is the first byte of a colour word, which arrives in z.
    D3DVERTEXELEMENT9 elements[16];
    Dx9DeclarationElements(0x006, 0, elements, 16);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(m_dev->SetVertexDeclaration(declaration), D3D_OK);
    struct Vertex {
        float x, y, z;
        D3DCOLOR bone;
    };
    std::vector<Vertex> v;
    for (D3DCOLOR bone : {0u, 1u})
        for (const auto& [x, y] : {std::pair{-0.2f, 0.2f}, {0.2f, 0.2f}, {-0.2f, -0.2f}})
            v.push_back({x, y, 0.5f, bone});
    ASSERT_NO_FATAL_FAILURE(Draw(v));
    const std::vector<u8> frame = Read();
    declaration->Release();
    const u32 white = 0xFFFFFF, clear = Dx9TestFrame::CLEAR_RGB;
    // The centre stays clear; each triangle's interior sits a quarter of the target to its side.
    EXPECT_EQ(Word(frame, 32, 32), clear);
    EXPECT_EQ(Word(frame, 14, 30), white);
    EXPECT_EQ(Word(frame, 46, 30), white);
    EXPECT_EQ(Word(frame, 14, 40), clear);  // below the left triangle's lower corner
}

}  // namespace
