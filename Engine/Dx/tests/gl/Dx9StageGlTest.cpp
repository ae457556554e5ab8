// The fixed-function texture stages on the OpenGL executor: one 256 x 256 frame of 32 x 32 tiles,
// each a quad drawn through a generated vertex shader with a known 4 x 4 texture, per-corner
// diffuse colours and a texture factor under the stage, alpha-test, blend, fog and colour-mask
// states of its case, matched with one golden image (scripts/make-goldens.sh, checked by eye).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Dx/Gx/tests/gl/GxGlTestDevice.h"

namespace {

using namespace IDx9;

// The frame divides into 8 x 8 tiles of 32 pixels, so it has room for 64 cases.
constexpr u32 EDGE = 256;
constexpr u32 TILE = 32;
constexpr u32 TILES_PER_ROW = EDGE / TILE;
constexpr float MARGIN = 2.25f;  // edges off pixel centres: coverage is not left to the fill rule

// Texture operations, arguments and states by number.
enum : u32 {
    SELECTARG1 = 2,
    SELECTARG2 = 3,
    MODULATE = 4,
    MODULATE2X = 5,
    ADD = 7,
    ADDSMOOTH = 11,
    BLENDTEXTUREALPHA = 13,
    BLENDTEXTUREALPHAPM = 15,
    BLENDCURRENTALPHA = 16,
    MODULATEALPHA_ADDCOLOR = 18,
    BUMPENVMAP = 22,
};
enum : u32 { DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, COMPLEMENT = 0x10 };
enum : u32 { COLOROP = 1, COLORARG1 = 2, COLORARG2 = 3, ALPHAOP = 4, ALPHAARG1 = 5, BUMPENVMAT00 = 7, BUMPENVMAT11 = 10 };
enum : u32 {
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_FOGCOLOR = 34,
    RS_TEXTUREFACTOR = 60,
    RS_COLORWRITEENABLE = 168,
};
constexpr u32 SRCALPHA = 5, INVSRCALPHA = 6, ONE = 2;

// Texels 0xAARRGGBB, rows from the top: hues across, alpha rising by column.
constexpr u32 TEXELS[16] = {0x00FF0000, 0x5500FF00, 0xAA0000FF, 0xFFFFFFFF,  //
                            0x00FFFF00, 0x5500FFFF, 0xAAFF00FF, 0xFF808080,  //
                            0x00402010, 0x55C08040, 0xAA20C0A0, 0xFF000000,  //
                            0x00FF8000, 0x550080FF, 0xAA80FF00, 0xFFE0E0E0};
constexpr D3DCOLOR CORNERS[4] = {0xC0FF4020, 0x4020C0FF, 0x80FFFF00, 0xFF4080C0};
constexpr D3DCOLOR FACTOR = 0x8040A0E0;

struct Vertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr u32 FVF = 0x142;  // position, diffuse, one set of two coordinates

// Texture stage states take 32-bit words, so a bump matrix entry travels as the bits of its float:
// 0.25f becomes 0x3E800000, not the integer 0. memcpy copies the bits without breaking the
// aliasing rules.
u32 FloatWord(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// One state to change for a case. The stage picks the device call in Get and Put: 0xFF goes to the
// render states, other values to that stage's texture states.
struct Set {
    u32 stage;  // 0xFF: a render state
    u32 state, value;
};
struct Case {
    std::string name;
    std::vector<Set> sets;
    // Selects the shader variant that writes a haze factor. The fog case needs it; the others take
    // the variant without haze.
    bool haze = false;
};

// Appends two cases, the plain operation and the same with the texture argument complemented, for
// example TEXTURE | COMPLEMENT = 0x12. The second argument stays plain in both. The pair takes two
// neighbouring tiles.
void AddOperation(std::vector<Case>* cases, const char* name, u32 op, u32 arg2) {
    for (u32 complement : {0u, u32(COMPLEMENT)})
        cases->push_back({std::string(name) + (complement ? " complemented" : ""),
                          {{0, COLOROP, op}, {0, COLORARG1, TEXTURE | complement}, {0, COLORARG2, arg2}}});
}

// The position in this list is the tile number, so a case put in the middle moves the later tiles
// and no longer fits the golden image. The list holds 29 cases: 20 from AddOperation, 2 for the
// bump map, 4 for alpha test and blending, 1 for fog and 2 for colour writes.
std::vector<Case> Cases() {
    std::vector<Case> c;
    AddOperation(&c, "SELECTARG1", SELECTARG1, DIFFUSE);
    AddOperation(&c, "SELECTARG2", SELECTARG2, TFACTOR);
    AddOperation(&c, "ADD", ADD, TFACTOR);
    AddOperation(&c, "MODULATE", MODULATE, DIFFUSE);
    AddOperation(&c, "MODULATE2X", MODULATE2X, DIFFUSE);
    AddOperation(&c, "ADDSMOOTH", ADDSMOOTH, DIFFUSE);
    AddOperation(&c, "BLENDTEXTUREALPHA", BLENDTEXTUREALPHA, DIFFUSE);
    AddOperation(&c, "BLENDTEXTUREALPHAPM", BLENDTEXTUREALPHAPM, TFACTOR);
    AddOperation(&c, "MODULATEALPHA_ADDCOLOR", MODULATEALPHA_ADDCOLOR, DIFFUSE);
    AddOperation(&c, "BLENDCURRENTALPHA", BLENDCURRENTALPHA, TFACTOR);
    // The texture's red and green move the second stage's coordinates by a quarter of each.
    for (u32 complement : {0u, u32(COMPLEMENT)})
        c.push_back({std::string("BUMPENVMAP") + (complement ? " complemented" : ""),
                     {{0, COLOROP, BUMPENVMAP},
                      {0, BUMPENVMAT00, FloatWord(0.25f)},
                      {0, BUMPENVMAT11, FloatWord(0.25f)},
                      {1, COLOROP, MODULATE},
                      {1, COLORARG1, TEXTURE | complement},
                      {1, COLORARG2, DIFFUSE},
                      {1, 11 /*TEXCOORDINDEX*/, 0}}});
    // Blend modes as the stage passes send them: alpha tested 7 (reference 192) and 8, blended 3 and 7.
    const std::vector<Set> textureAlpha = {{0, ALPHAOP, SELECTARG1}, {0, ALPHAARG1, TEXTURE}};
    // Adds the states that make the texture's alpha the stage's output alpha, so that test and
    // blend work on the texel columns' values 0x00, 0x55, 0xAA and 0xFF (0, 85, 170, 255) rather
    // than on the corner colours. The list is taken by value, so the caller's copy is not touched.
    auto with = [&](std::vector<Set> sets) {
        sets.insert(sets.end(), textureAlpha.begin(), textureAlpha.end());
        return sets;
    };
    // Function 7 passes alpha greater than or equal to the reference. Of the texel alphas 0, 85,
    // 170 and 255, 255 alone reaches 192, so the other columns leave the clear colour.
    c.push_back({"alpha test 7", with({{0xFF, RS_ALPHABLENDENABLE, 1},
                                       {0xFF, RS_SRCBLEND, SRCALPHA},
                                       {0xFF, RS_DESTBLEND, INVSRCALPHA},
                                       {0xFF, RS_ALPHATESTENABLE, 1},
                                       {0xFF, RS_ALPHAREF, 192},
                                       {0xFF, RS_ALPHAFUNC, 7}})});
    // Function 4 passes alpha less than or equal to the reference: 0, 85 and 170 pass 254 and 255
    // is dropped. The blend factors are swapped as well, so alpha 0 draws the source in full and
    // 170 lets a third of it through.
    c.push_back({"alpha test 8", with({{0xFF, RS_ALPHABLENDENABLE, 1},
                                       {0xFF, RS_SRCBLEND, INVSRCALPHA},
                                       {0xFF, RS_DESTBLEND, SRCALPHA},
                                       {0xFF, RS_ALPHATESTENABLE, 1},
                                       {0xFF, RS_ALPHAREF, 254},
                                       {0xFF, RS_ALPHAFUNC, 4}})});
    // One and one add the source to the clear colour, whatever the alpha is.
    c.push_back({"blend 3", with({{0xFF, RS_ALPHABLENDENABLE, 1}, {0xFF, RS_SRCBLEND, ONE}, {0xFF, RS_DESTBLEND, ONE}})});
    c.push_back({"blend 7", with({{0xFF, RS_ALPHABLENDENABLE, 1},
                                  {0xFF, RS_SRCBLEND, SRCALPHA},
                                  {0xFF, RS_DESTBLEND, INVSRCALPHA}})});
    // The fog colour shows through the haze factor of one half that UseShader supplies, so this
    // case has to set haze too.
    c.push_back({"fog", {{0xFF, RS_FOGENABLE, 1}, {0xFF, RS_FOGCOLOR, 0xFF00FF00}}, true});
    // With no channel written, the tile must keep the clear colour although the quad is drawn.
    c.push_back({"colour writes 0", {{0xFF, RS_COLORWRITEENABLE, 0}}});
    // Bit 8 is the alpha channel. Red, green and blue stay as cleared, so in the RGB comparison
    // this tile looks like the one before it.
    c.push_back({"colour writes 8", {{0xFF, RS_COLORWRITEENABLE, 8}}});
    return c;
}

class Dx9StagePixelTest : public testing::Test {
protected:
    void SetUp() override {
        GxGlTestOpenDevice(EDGE, &m_d3d, &m_dev);
        if (!m_dev) return;
        m_cache = Dx9ShaderCacheCreate(m_dev);
        ASSERT_EQ(m_dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_texture, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(m_texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows are copied one at a time because the pitch may exceed the 16 bytes that four texels
        // take.
        for (u32 y = 0; y < 4; ++y)
            std::memcpy(static_cast<u8*>(lr.pBits) + y * static_cast<u32>(lr.Pitch), &TEXELS[4 * y], 16);
        ASSERT_EQ(m_texture->UnlockRect(0), D3D_OK);
    }
    // What was made from the device goes before the device, and the device before the interface
    // that created it. The flush comes last, after the final Release. The null checks cover a
    // SetUp that stopped early.
    void TearDown() override {
        if (m_texture) m_texture->Release();
        Dx9ShaderCacheDestroy(m_cache);
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // The generated shader (diffuse colour, coordinates as given, haze mode 0 or none), bound with
    // its constants: identity transforms and a haze factor of one half.
    void UseShader(bool haze) {
        // An identity matrix equals its transpose, so the test does not depend on whether the
        // shader expects rows or columns.
        static const std::vector<float> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Values are keyed by constant id. If the shader asks for an id not listed here, the
        // lookup in the loop below yields an empty vector and the size check fails with that id in
        // its message.
        std::map<u32, std::vector<float>> constants = {{DX9_CONST_WORLD_VIEW_PROJ, IDENTITY},
                                                       {DX9_CONST_WORLD_VIEW, IDENTITY},
                                                       {DX9_CONST_HAZE_PARAMS, {0, 0, 0, 0.5f}}};
        const u32 state = DX9_VS_DIFFUSE | (haze ? 0 : DX9_VS_HAZE_NONE << DX9_VS_HAZE_SHIFT);
        const u32 descriptor = 0;  // coordinate set 0 as it is
        const ShaderConstMap* map = nullptr;
        IDirect3DVertexShader9* vs =
            Dx9ShaderCacheGetVertexShader(m_cache, &map, DX9_PROGRAM_NONE, state, FVF, 1, &descriptor, 0);
        ASSERT_NE(vs, nullptr);
        ASSERT_EQ(m_dev->SetVertexShader(vs), D3D_OK);
        // The map is a list of pairs: a constant id, then a word with the first register in the
        // low 16 bits and the register count in the high 16. A word of 0x00040008 would mean four
        // registers from 8. The condition i + 1 < Count() keeps the loop off an empty map or a
        // half pair.
        for (u32 i = 0; i + 1 < map->Count(); i += 2) {
            const u32 first = (*map)[i + 1] & 0xFFFF, count = (*map)[i + 1] >> 16;
            const std::vector<float>& values = constants[(*map)[i]];
            // A register holds four floats, so a matrix over four registers needs 16 values.
            // Checking first keeps the device call from reading past the vector.
            ASSERT_GE(values.size(), 4u * count) << "constant " << (*map)[i];
            ASSERT_EQ(m_dev->SetVertexShaderConstantF(first, values.data(), count), D3D_OK);
        }
    }
    // Tiles run left to right, then down. Tile 22 is column 6 of row 2, so its cell starts at
    // (192, 64) and its quad spans 194.25 to 221.75 across and 66.25 to 93.75 down.
    void DrawTile(u32 tile) {
        const float x0 = static_cast<float>(tile % TILES_PER_ROW * TILE) + MARGIN;
        const float y0 = static_cast<float>(tile / TILES_PER_ROW * TILE) + MARGIN;
        const float x1 = x0 + TILE - 2 * MARGIN, y1 = y0 + TILE - 2 * MARGIN;
        // Maps pixels to clip space, since the shader's transforms are identities: x = 194.25
        // gives 194.25 / 128 - 1 = 0.518. The y axis is turned over because clip space points up
        // while tiles count downwards.
        auto clip = [](float x, float y, D3DCOLOR c, float u, float v) {
            return Vertex{x / (EDGE / 2.0f) - 1.0f, 1.0f - y / (EDGE / 2.0f), 0.5f, c, u, v};
        };
        const Vertex a = clip(x0, y0, CORNERS[0], 0, 0), b = clip(x1, y0, CORNERS[1], 1, 0);
        const Vertex c = clip(x0, y1, CORNERS[2], 0, 1), d = clip(x1, y1, CORNERS[3], 1, 1);
        // Both triangles run clockwise on the screen, which Direct3D's default culling keeps. They
        // share the diagonal from b to c, and that edge decides how the corner colours
        // interpolate.
        const Vertex quad[] = {a, b, c, b, d, c};
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    // Reads the value a state has now, so that the test can put it back. It uses EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    DWORD Get(const Set& s) {
        DWORD v = 0;
        EXPECT_EQ(s.stage == 0xFF ? m_dev->GetRenderState(s.state, &v) : m_dev->GetTextureStageState(s.stage, s.state, &v),
                  D3D_OK);
        return v;
    }
    // The value is a separate argument so that one Set serves both to apply the case and to
    // restore what Get read.
    void Put(const Set& s, DWORD value) {
        ASSERT_EQ(s.stage == 0xFF ? m_dev->SetRenderState(s.state, value)
                                  : m_dev->SetTextureStageState(s.stage, s.state, value),
                  D3D_OK);
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
    Dx9ShaderCache* m_cache = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
};

TEST_F(Dx9StagePixelTest, EachStageCaseDrawsItsTileOfTheGolden) {
    const std::vector<Case> cases = Cases();
    // A case past the last tile would be drawn outside the frame.
    ASSERT_LE(cases.size(), TILES_PER_ROW * TILES_PER_ROW);
    ASSERT_EQ(m_dev->SetFVF(FVF), D3D_OK);
    ASSERT_EQ(m_dev->SetTexture(0, m_texture), D3D_OK);
    // Stage 1 gets the same texture for the bump cases, whose second stage samples it at the moved
    // coordinates.
    ASSERT_EQ(m_dev->SetTexture(1, m_texture), D3D_OK);
    ASSERT_EQ(m_dev->SetRenderState(RS_TEXTUREFACTOR, FACTOR), D3D_OK);
    // A single clear serves the whole frame. The tiles whose pixels are rejected, blended or
    // masked show this colour, so it is part of the golden image.
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, Dx9TestFrame::CLEAR, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_dev->BeginScene(), D3D_OK);
    for (u32 i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // An ASSERT inside a helper leaves just that helper, so the wrapper is needed to stop the
        // test as well. The shader is bound per case because the haze flag may change it.
        ASSERT_NO_FATAL_FAILURE(UseShader(c.haze));
        std::vector<DWORD> before;
        // The old values are read before the first Put. A state listed twice in a case would
        // therefore still return to its value from before the case.
        for (const Set& s : c.sets) before.push_back(Get(s));
        for (const Set& s : c.sets) ASSERT_NO_FATAL_FAILURE(Put(s, s.value));
        ASSERT_NO_FATAL_FAILURE(DrawTile(i));
        // Restoring keeps one case's states from leaking into the following tiles. The index is
        // tested before it is decremented, so the unsigned count stops at zero instead of
        // wrapping.
        for (size_t k = c.sets.size(); k-- > 0;) ASSERT_NO_FATAL_FAILURE(Put(c.sets[k], before[k]));
    }
    ASSERT_EQ(m_dev->EndScene(), D3D_OK);
    // The shader and textures are unbound before TearDown releases them.
    ASSERT_EQ(m_dev->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(m_dev->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(m_dev->SetTexture(1, nullptr), D3D_OK);
    Dx9TestFrame::MatchGolden(Dx9TestFrame::ReadBackRgb(m_dev, EDGE), EDGE, "Dx9Stages.png");
}

}  // namespace
