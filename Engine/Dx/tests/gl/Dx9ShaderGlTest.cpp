// Generated vertex shaders on the OpenGL executor: every key of a spread of lighting, haze, skinning
// and texture descriptors passes the checks and compiles as GLSL, or is reduced by the cache; no
// translation fails to compile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxGl.h"

namespace {

using namespace IDx9;

TEST(Dx9ShaderGl, GeneratedShadersCompile) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    IDirect3D9* d3d = GxGlCreate9(D3D9_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &device), D3D_OK);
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
