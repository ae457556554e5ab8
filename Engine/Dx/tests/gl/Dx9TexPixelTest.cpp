// Textures and frame operations on the pixel executor: level bits reach OpenGL by their dirty
// rectangles, every texture format keeps its bytes, stage 0 is sampled, and the back-end's render
// targets (opcodes 18, 0, 16), back-buffer copy (opcode 3) and reset protocol show in pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrCommand.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;
using namespace Dx9TestFrame;

constexpr u32 TARGET_ID = 5;
// The format number that Alternative offers, that Capture asks for and that the tests expect to
// find in Copy's arguments.
constexpr u32 ARGB_PIXEL_FORMAT = 0;
constexpr D3DCOLOR GREEN = 0xFF00FF00;

// The texture the core describes for every id: square, one level, ARGB, a render target.
u32 s_flags = DX_TEXF_RENDER_TARGET;
// Info is a plain function and cannot see the fixture, so its answers live in file variables. A
// test that wants another size must set this before the command that first names the texture;
// Create puts the default back.
u32 s_edge = EDGE;
// Answers alike for any id, which lets tests pick fresh ids freely.
void Info(u32, u32* size, u32* levels, u32* flags) {
    size[0] = s_edge;
    size[1] = s_edge;
    *levels = 1;
    *flags = s_flags;
}
// Offers one candidate, 32-bit ARGB at index 0. A further index gets DX_TEX_NO_FORMAT and 0 bits,
// which ends the list.
u32 Alternative(u32, u32 n, u32* bits) {
    *bits = n == 0 ? 32 : 0;
    return n == 0 ? ARGB_PIXEL_FORMAT : DX_TEX_NO_FORMAT;
}
u32 Shape(u32) {
    return DX_TEX_KIND_PLAIN;
}

// What opcode 16 hands the core's copy routine.
struct Captured {
    // The starting format of 99 differs from ARGB_PIXEL_FORMAT, which is 0, so a Copy that never
    // ran cannot pass for an ARGB capture.
    u32 calls = 0;
    u32 format = 99, pitch = 0;
    u32 size[2] = {};
    std::vector<u8> pixels;
};
Captured s_captured;
// Keeps a copy of the rows, pitch padding included, so that the tests can look at them after the
// command has returned. A null source leaves the pixels empty but still counts as a call. The
// recorded size is the source's, not the one the command asked for.
void Copy(void*, u32, const u32*, const void* src, u32 srcFormat, const u32* srcSize, u32 pitch) {
    ++s_captured.calls;
    s_captured.format = srcFormat;
    s_captured.pitch = pitch;
    s_captured.size[0] = srcSize[0];
    s_captured.size[1] = srcSize[1];
    s_captured.pixels.clear();
    if (src) s_captured.pixels.assign(static_cast<const u8*>(src), static_cast<const u8*>(src) + pitch * srcSize[1]);
}

// A pre-transformed vertex with a colour and texture coordinates 0.
struct TexVertex {
    // The member order has to follow the flexible vertex format below: position with rhw, diffuse,
    // then one coordinate pair, 28 bytes in all.
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD TEX_VERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Runs back-end commands against a core whose texture callbacks are the functions above, and
// compares what arrives in OpenGL, in the back buffer or in Copy.
class Dx9TexPixelTest : public Dx9GlFixture {
protected:
    // Starts from the shared test table and replaces the four callbacks these tests depend on. The
    // table is a member, so the address handed over stays valid for the whole test. The file
    // variables are reset here because they outlive a single test.
    Dx9Device* Create() {
        Dx9Device* d = MakeDevice();
        m_table = *Core::Table();
        m_table.textureGetInfo = Info;
        m_table.textureGetFormatAlternative = Alternative;
        m_table.textureGetShape = Shape;
        m_table.idMarkHeld = Dx9TestCore::IgnoreHeld;
        Dx9DdiSetCallbacks(&m_table);
        s_flags = DX_TEXF_RENDER_TARGET;
        s_edge = EDGE;
        s_captured = {};
        return d;
    }
    static u32 Run(u32 opcode, u32 size, std::initializer_list<u32> words) { return Core::Run(opcode, size, words); }
    // Builds a capture command by hand and executes it; Copy then receives the current target's
    // pixels. The width and height in the command stay at EDGE for the larger targets too, where
    // the tests read the real size from what Copy recorded.
    static u32 Capture() {
        std::vector<u8> bytes(GR_CMD_SIZE_CAPTURE);
        GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_CAPTURE, GR_CMD_CAPTURE);
        GrCmdSetCaptureCallback(bytes.data(), Copy);
        GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_FORMAT, ARGB_PIXEL_FORMAT);
        GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_WIDTH, EDGE);
        GrCmdSetU32(bytes.data(), GR_CAPTURE_OFS_HEIGHT, EDGE);
        return Dx9DdiExecute(0, GR_CMD_SIZE_CAPTURE, bytes.data());
    }
    // The level's texels as OpenGL holds them.
    static std::vector<u8> Image(IGxUnknown* texture, u32 level = 0) {
        std::vector<u8> out;
        EXPECT_TRUE(GxGlTextureImage(texture, 0, level, &out));
        return out;
    }
    // Copies the bytes in one piece, so they must be laid out as the locked level is, with no
    // padding between rows, and must not exceed its size. With D3DLOCK_NO_DIRTY_UPDATE the new
    // texels stay unmarked until AddDirtyRect.
    static void Write(IDirect3DTexture9* t, u32 level, const std::vector<u8>& bytes, DWORD flags = 0) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(level, &lr, nullptr, flags), D3D_OK);
        std::memcpy(lr.pBits, bytes.data(), bytes.size());
        ASSERT_EQ(t->UnlockRect(level), D3D_OK);
    }
    // Whether every 32-bit pixel of `rows` (pitch bytes apart) is `colour`.
    static u32 PixelsOtherThan(const std::vector<u8>& rows, u32 pitch, u32 w, u32 h, D3DCOLOR colour) {
        // Returns the number of pixels that differ, alpha included, so 0 means a uniform area. A
        // width below the pitch checks a strip at the left; a vector that starts some bytes later
        // checks a strip further right.
        u32 other = 0;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                u32 c = 0;
                std::memcpy(&c, rows.data() + y * pitch + x * 4, 4);
                other += c != colour;
            }
        return other;
    }
    // The back buffer as 0xRRGGBB words, rows from the top.
    static std::vector<u32> BackBuffer(IDirect3DDevice9* dev) {
        std::vector<u32> px(EDGE * EDGE);
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        // A render target cannot be relied on to be lockable, so its pixels go through a
        // system-memory surface. GetRenderTargetData requires that surface to match the target in
        // size and format.
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(EDGE, EDGE, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(back, copy), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (u32 y = 0; y < EDGE; ++y)
            for (u32 x = 0; x < EDGE; ++x) {
                u32 c;
                std::memcpy(&c, static_cast<const u8*>(lr.pBits) + y * static_cast<u32>(lr.Pitch) + x * 4, 4);
                // The fourth byte of an X8 format carries no meaning and is masked off, so
                // expected values are written without alpha.
                px[y * EDGE + x] = c & 0xFFFFFF;
            }
        copy->UnlockRect();
        copy->Release();
        // GetBackBuffer adds a reference, which has to be given back or the surface would stay
        // held.
        back->Release();
        return px;
    }
    // A quad over the whole back buffer with texture coordinates 0 to 1, half a pixel up and left so
    // that its edges fall between pixel centres and texel centres fall on them.
    static void DrawQuad(IDirect3DDevice9* dev, D3DCOLOR diffuse) {
        // The first pixel centre lies half a pixel inside the quad, at u = 0.5 / EDGE, and the
        // last at 1 - 0.5 / EDGE. The caller decides what is bound to stage 0.
        const float a = -0.5f, e = static_cast<float>(EDGE) - 0.5f;
        const TexVertex quad[] = {{a, a, 0.5f, 1, diffuse, 0, 0}, {e, a, 0.5f, 1, diffuse, 1, 0},
                                  {a, e, 0.5f, 1, diffuse, 0, 1}, {e, e, 0.5f, 1, diffuse, 1, 1}};
        ASSERT_EQ(dev->SetFVF(TEX_VERTEX), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
    }
    GrDdiCallbacks m_table{};
};

TEST_F(Dx9TexPixelTest, AnArgbTextureReachesOpenGlByItsDirtyRectangles) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(d->device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    const std::vector<u8> texels = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF,   // red, green
                                    0xFF, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40};  // blue, a translucent grey
    Write(t, 0, texels);
    // Managed texels live in system memory until they are needed. PreLoad sends the marked parts
    // to OpenGL now, without a draw.
    t->PreLoad();
    EXPECT_EQ(Image(t), texels);

    // A lock that leaves the dirty rectangle to the caller changes nothing until it is added.
    std::vector<u8> changed = texels;
    // Byte 12 is the blue byte of the fourth texel, at column 1 and row 1, which is the one texel
    // the rectangle below covers.
    changed[12] = 0x99;
    Write(t, 0, changed, D3DLOCK_NO_DIRTY_UPDATE);
    t->PreLoad();
    // The old bytes must still be there. Had the lock marked the texture after all, the change
    // would show up here.
    EXPECT_EQ(Image(t), texels);
    const RECT corner = {1, 1, 2, 2};
    ASSERT_EQ(t->AddDirtyRect(&corner), D3D_OK);
    t->PreLoad();
    EXPECT_EQ(Image(t), changed);
    t->Release();
}

TEST_F(Dx9TexPixelTest, ADxt1TextureKeepsItsBlocksAndIsSampledDecoded) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DDevice9* dev = d->device;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // Colour 0 red, colour 1 blue (565); every index 0, then every index 1.
    std::vector<u8> block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The words are little-endian: 00 F8 is 0xF800, red, and 1F 00 is 0x001F, blue. The first is
    // the larger, which selects DXT1's four-colour mode without transparency.
    Write(t, 0, block);
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    // There is no PreLoad in this test, so the draw itself has to bring the marked level to OpenGL
    // before it samples.
    DrawQuad(dev, 0xFFFFFFFF);
    EXPECT_EQ(Image(t), block);
    // The index is the first pixel of the middle row. The block has one colour, so any pixel would
    // serve.
    EXPECT_EQ(BackBuffer(dev)[EDGE * EDGE / 2], 0xFF0000u);

    // 0x55 is 01 01 01 01 in bits, index 1 for four texels, so the four bytes turn the whole block
    // blue.
    block = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
    Write(t, 0, block, D3DLOCK_NO_DIRTY_UPDATE);
    // A null rectangle marks the whole texture, which the lock above had left unmarked.
    ASSERT_EQ(t->AddDirtyRect(nullptr), D3D_OK);
    DrawQuad(dev, 0xFFFFFFFF);
    EXPECT_EQ(Image(t), block);
    EXPECT_EQ(BackBuffer(dev)[EDGE * EDGE / 2], 0x0000FFu);
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    t->Release();
}

TEST_F(Dx9TexPixelTest, StageZeroIsSampledAtPixelCentresAndModulatesTheDiffuseColour) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DDevice9* dev = d->device;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // Red, green / blue, white; X8 ignores the fourth byte.
    Write(t, 0, {0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00});
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    DrawQuad(dev, 0xFFFFFFFF);
    std::vector<u32> px = BackBuffer(dev);
    const u32 h = EDGE / 2;
    // Each quadrant holds its texel, up to the edges between them.
    const struct {
        // Two opposite corners are taken from each quadrant. The inner ones, at h - 1 and h, lie
        // on either side of the texel border, so filtering between texels or a shift by one pixel
        // would show there.
        u32 x, y, rgb;
    } at[] = {{0, 0, 0xFF0000},         {h - 1, h - 1, 0xFF0000}, {h, 0, 0x00FF00},         {EDGE - 1, h - 1, 0x00FF00},
              {0, h, 0x0000FF},         {h - 1, EDGE - 1, 0x0000FF}, {h, h, 0xFFFFFF},      {EDGE - 1, EDGE - 1, 0xFFFFFF}};
    for (const auto& a : at) EXPECT_EQ(px[a.y * EDGE + a.x], a.rgb) << a.x << ", " << a.y;

    // Half the diffuse colour halves the texels; without a texture the diffuse colour stays.
    DrawQuad(dev, 0xFF808080);
    px = BackBuffer(dev);
    // The top-left pixel is red: 0xFF times 0x80 / 0xFF is 0x80. The tolerance of 1 allows for
    // rounding, while green and blue must be exactly 0.
    EXPECT_NEAR(static_cast<int>(px[0] >> 16), 0x80, 1);
    EXPECT_EQ(px[0] & 0xFFFF, 0u);
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    DrawQuad(dev, 0xFF336699);
    EXPECT_EQ(BackBuffer(dev)[h * EDGE + h], 0x336699u);
    t->Release();
}

// Each format keeps its bytes; where the layer's level is smaller than a block, one block.
TEST_F(Dx9TexPixelTest, EveryTextureFormatKeepsItsBytesOnEveryLevel) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,     D3DFMT_A8L8,     D3DFMT_V8U8,
                                 D3DFMT_R32F,     D3DFMT_DXT1,     D3DFMT_DXT2,   D3DFMT_DXT3,     D3DFMT_DXT4,
                                 D3DFMT_DXT5};
    for (D3DFORMAT f : formats) {
        SCOPED_TRACE(f);
        IDirect3DTexture9* t = nullptr;
        // Four levels of 8 x 8 are 8, 4, 2 and 1 texels wide. For the DXT formats the last two are
        // smaller than a 4 x 4 block, and the level's Size is what tells how many bytes to write.
        ASSERT_EQ(d->device->CreateTexture(8, 8, 4, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        std::vector<std::vector<u8>> levels;
        for (u32 level = 0; level < 4; ++level) {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(t->GetLevelDesc(level, &desc), D3D_OK);
            // Bytes from 0x11 to 0x7E: no signed byte at -128 (read back as -127), no float that is
            // denormal, infinite or not a number.
            std::vector<u8> bytes(desc.Size);
            // The remainder is at most 0x6D, so the sum ends at 0x7E. Byte 3 of level 0 gives 111
            // % 110 = 1, hence 0x12. The level shifts the pattern by 5, so levels swapped with one
            // another would not compare equal.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(0x11 + (i * 37 + level * 5) % 0x6E);
            Write(t, level, bytes);
            levels.push_back(bytes);
        }
        // The levels are compared after the last one is written, so a level that overwrote another
        // would be noticed.
        t->PreLoad();
        for (u32 level = 0; level < 4; ++level) EXPECT_EQ(Image(t, level), levels[level]) << "level " << level;
        t->Release();
    }
    // A format the executor does not keep is refused by the format check.
    IDirect3D9* d3d = nullptr;
    // GetDirect3D hands out a reference, released at the end of the test.
    ASSERT_EQ(d->device->GetDirect3D(&d3d), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R3G3B2),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R3G3B2),
              D3DERR_NOTAVAILABLE);
    d3d->Release();
}

TEST_F(Dx9TexPixelTest, CubeFacesReachOpenGlEachByItsOwnRectangles) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DCubeTexture9* t = nullptr;
    ASSERT_EQ(d->device->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    for (u32 face = 0; face < D3DCUBEMAP_FACES; ++face)
        for (u32 level = 0; level < 2; ++level) {
            D3DLOCKED_RECT lr;
            ASSERT_EQ(t->LockRect(face, level, &lr, nullptr, 0), D3D_OK);
            // The fill byte names its face and level: face 3, level 1 is 0x31. Level 0 has 16
            // texels and level 1 has 16 >> 2 = 4, so the sizes are 64 and 16 bytes.
            std::memset(lr.pBits, static_cast<int>(0x10 * face + level), (16u >> (2 * level)) * 4);
            ASSERT_EQ(t->UnlockRect(face, level), D3D_OK);
        }
    t->PreLoad();
    // A face changed without marking, then marked: only that face's levels follow.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(3, 1, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    std::memset(lr.pBits, 0x77, 16);
    ASSERT_EQ(t->UnlockRect(3, 1), D3D_OK);
    // Nothing is marked, so this PreLoad must leave the old 0x31 in OpenGL although system memory
    // already holds 0x77.
    t->PreLoad();
    std::vector<u8> out;
    ASSERT_TRUE(GxGlTextureImage(t, 3, 1, &out));
    EXPECT_EQ(out, std::vector<u8>(16, 0x31));
    // The mark is given to face 3 by itself, and the null rectangle covers the whole face. Its
    // level 1 follows too, although the call names no level.
    ASSERT_EQ(t->AddDirtyRect(3, nullptr), D3D_OK);
    t->PreLoad();
    for (u32 face = 0; face < D3DCUBEMAP_FACES; ++face)
        for (u32 level = 0; level < 2; ++level) {
            ASSERT_TRUE(GxGlTextureImage(t, face, level, &out));
            // One image out of twelve has changed; the rest must still hold their first fill.
            const u8 want = face == 3 && level == 1 ? 0x77 : static_cast<u8>(0x10 * face + level);
            EXPECT_EQ(out, std::vector<u8>((16u >> (2 * level)) * 4, want)) << face << " " << level;
        }
    // Faces run from 0 to 5 and this texture has levels 0 and 1, so both requests are one past the
    // end and must be refused.
    EXPECT_FALSE(GxGlTextureImage(t, D3DCUBEMAP_FACES, 0, &out));
    EXPECT_FALSE(GxGlTextureImage(t, 0, 2, &out));
    t->Release();
}

TEST_F(Dx9TexPixelTest, SetLodSamplesTheChosenLevelAndADirtyRectangleMarksEveryLevel) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DDevice9* dev = d->device;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    const D3DCOLOR colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // The levels reach OpenGL as zeros first. That gives the partial update below a known
    // background, so texels that were not sent can be told from those that were.
    for (u32 level = 0; level < 3; ++level) Write(t, level, std::vector<u8>((16u >> (2 * level)) * 4, 0));
    t->PreLoad();
    for (u32 level = 0; level < 3; ++level) {
        const u32 edge = 4 >> level;
        D3DLOCKED_RECT lr;
        // The colours go in unmarked, so what reaches OpenGL next depends on the rectangle alone.
        ASSERT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
        for (u32 i = 0; i < edge * edge; ++i) std::memcpy(static_cast<u8*>(lr.pBits) + i * 4, &colours[level], 4);
        ASSERT_EQ(t->UnlockRect(level), D3D_OK);
    }
    // The last column of level 0 covers half a column of level 1 and all of level 2: each rounded out.
    const RECT column = {3, 0, 4, 4};
    ASSERT_EQ(t->AddDirtyRect(&column), D3D_OK);
    t->PreLoad();
    const std::vector<u8> top = Image(t, 0), middle = Image(t, 1), last = Image(t, 2);
    // Level 0 has rows of 16 bytes: three columns keep the zeros, and the fourth, 12 bytes in, has
    // the new red.
    EXPECT_EQ(PixelsOtherThan(top, 16, 3, 4, 0), 0u);
    EXPECT_EQ(PixelsOtherThan(std::vector<u8>(top.begin() + 12, top.end()), 16, 1, 4, colours[0]), 0u);
    // Level 1 has rows of 8 bytes, so its second column starts 4 bytes in.
    EXPECT_EQ(PixelsOtherThan(middle, 8, 1, 2, 0), 0u);
    EXPECT_EQ(PixelsOtherThan(std::vector<u8>(middle.begin() + 4, middle.end()), 8, 1, 2, colours[1]), 0u);
    EXPECT_EQ(PixelsOtherThan(last, 4, 1, 1, colours[2]), 0u);

    // The rest of the levels still holds zeros in OpenGL. Marking the whole texture sends them
    // before the draws sample it.
    ASSERT_EQ(t->AddDirtyRect(nullptr), D3D_OK);
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    const u32 rgb[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (u32 lod = 0; lod < 3; ++lod) {
        // SetLOD names the most detailed level the sampler may use, so a quad that would otherwise
        // show level 0 has to show the chosen one.
        t->SetLOD(lod);
        DrawQuad(dev, 0xFFFFFFFF);
        EXPECT_EQ(BackBuffer(dev)[EDGE + 1], rgb[lod]) << "level " << lod;
    }
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    t->Release();
}

// Without depth, with the back buffer's depth surface, and with a depth surface of the target's own
// (the target is larger than the back buffer).
TEST_F(Dx9TexPixelTest, ATextureTargetClearedThroughTheOpcodesReadsBackAsTheClearColour) {
    // Each case takes an id of its own, so a target made for one case with its size is not met
    // again by the next.
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    const struct {
        u32 id, edge, depth;
    } cases[] = {{TARGET_ID, EDGE, 0}, {TARGET_ID + 1, EDGE, 1}, {TARGET_ID + 2, 2 * EDGE, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Info reports this edge, so it has to be set before the target command names the id.
        s_edge = c.edge;
        ASSERT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {c.id, c.depth}), 0u);
        ASSERT_EQ(d->renderTargetId, c.id);
        // The flags are 3 when the case has depth and 1 when it has colour alone.
        ASSERT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {c.depth ? 3u : 1u, GREEN}), 0u);
        // Clearing the record lets the call count below show that one capture makes exactly one
        // call.
        s_captured = {};
        ASSERT_EQ(Capture(), 0u);
        EXPECT_EQ(s_captured.calls, 1u);
        EXPECT_EQ(s_captured.format, ARGB_PIXEL_FORMAT);
        EXPECT_EQ(s_captured.size[0], c.edge);
        // The rows must be complete before PixelsOtherThan walks them, since it does not check the
        // vector's length.
        ASSERT_EQ(s_captured.pixels.size(), size_t{c.edge} * s_captured.pitch);
        EXPECT_EQ(PixelsOtherThan(s_captured.pixels, s_captured.pitch, c.edge, c.edge, GREEN), 0u);
    }
    // The last case was larger than the back buffer, so the device has made a depth surface as
    // wide as that target.
    EXPECT_EQ(d->targetDepthWidth, 2 * EDGE);

    // The back buffer was not drawn to.
    ASSERT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {DX9_NO_ID, 0}), 0u);
    ASSERT_EQ(Capture(), 0u);
    EXPECT_EQ(s_captured.format, ARGB_PIXEL_FORMAT);
    // The count equals the whole frame: not a single pixel of the back buffer has the green of the
    // clears, so those went to the textures.
    EXPECT_EQ(PixelsOtherThan(s_captured.pixels, s_captured.pitch, EDGE, EDGE, GREEN), EDGE * EDGE);
}

// Drawing into a texture target larger than the back buffer tests depth against the target's own
// depth surface, in the target's coordinates.
TEST_F(Dx9TexPixelTest, DrawsIntoALargeTextureTargetTestDepthAgainstItsOwnDepthSurface) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DDevice9* dev = d->device;
    // This comes before the target command so that the texture is described at twice the back
    // buffer's edge.
    s_edge = 2 * EDGE;
    ASSERT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {TARGET_ID, 1}), 0u);
    ASSERT_NE(d->targetDepthSurface, nullptr);
    // The flags 3 clear colour and depth together; the near quad needs a depth to pass against.
    ASSERT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {3, CLEAR}), 0u);
    constexpr u32 RS_ZENABLE = 7, RS_ZWRITEENABLE = 14, RS_ZFUNC = 23, CMP_LESSEQUAL = 4;
    ASSERT_EQ(dev->SetRenderState(RS_ZENABLE, 1), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(RS_ZWRITEENABLE, 1), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL), D3D_OK);
    // Without a texture the quads show their diffuse colour, which the exact comparison below
    // relies on.
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    // A near quad over the left half, then a far one over the whole target.
    const float a = -0.5f, half = static_cast<float>(EDGE) - 0.5f, e = static_cast<float>(2 * EDGE) - 0.5f;
    const Vertex nearQuad[] = {{a, a, 0.2f, 1, 0xFF0000FF}, {half, a, 0.2f, 1, 0xFF0000FF},
                               {a, e, 0.2f, 1, 0xFF0000FF}, {half, e, 0.2f, 1, 0xFF0000FF}};
    const Vertex farQuad[] = {{a, a, 0.8f, 1, 0xFFFF0000}, {e, a, 0.8f, 1, 0xFFFF0000},
                              {a, e, 0.8f, 1, 0xFFFF0000}, {e, e, 0.8f, 1, 0xFFFF0000}};
    // The order matters: the near quad at 0.2 is drawn first, and the far one at 0.8 must then
    // fail the less-or-equal test on the left half. Without a working depth test the far red would
    // cover the whole target.
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearQuad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farQuad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(Capture(), 0u);
    ASSERT_EQ(s_captured.size[0], 2 * EDGE);
    const u32 pitch = s_captured.pitch;
    std::vector<u8> left, right;
    // Splits the capture into two tightly packed halves, dropping any pitch padding. The right
    // half and the lower rows lie beyond the back buffer's extent, where a depth surface of the
    // wrong size would show.
    for (u32 y = 0; y < 2 * EDGE; ++y) {
        const u8* row = s_captured.pixels.data() + y * pitch;
        left.insert(left.end(), row, row + EDGE * 4);
        right.insert(right.end(), row + EDGE * 4, row + 2 * EDGE * 4);
    }
    // Left is the near blue and right the far red, over the target's full height.
    EXPECT_EQ(PixelsOtherThan(left, EDGE * 4, EDGE, 2 * EDGE, 0xFF0000FF), 0u);
    EXPECT_EQ(PixelsOtherThan(right, EDGE * 4, EDGE, 2 * EDGE, 0xFFFF0000), 0u);
}

// A render-target surface of its own: stretched into by rectangles (rows from the top), drawn to,
// and read back.
TEST_F(Dx9TexPixelTest, StretchRectCopiesRectanglesIntoATargetSurfaceThatReadsBack) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    IDirect3DDevice9* dev = d->device;
    constexpr u32 HALF = EDGE / 2, RED = 0xFFFF0000;
    const RECT topLeft = {0, 0, HALF, HALF}, bottomRight = {HALF, HALF, EDGE, EDGE}, corner = {0, 0, HALF / 2, HALF / 2};
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1.0f, 0), D3D_OK);
    // One quarter red against the clear colour makes a copy from the wrong quarter visible,
    // including one with its rows upside down.
    ASSERT_EQ(dev->Clear(1, &topLeft, D3DCLEAR_TARGET, RED, 1.0f, 0), D3D_OK);
    IDirect3DSurface9 *back = nullptr, *target = nullptr, *copy = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(dev->CreateRenderTarget(HALF, HALF, D3DFMT_A8R8G8B8, 0, 0, 0, &target, nullptr), D3D_OK);
    // The same size and format as the target, as GetRenderTargetData requires.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(HALF, HALF, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    // Fetches the target's current pixels into the system-memory surface and returns them as
    // packed rows. It is called again after each change to the target.
    auto read = [&] {
        std::vector<u8> rows(HALF * HALF * 4);
        EXPECT_EQ(dev->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(rows.data(), lr.pBits, rows.size());
        copy->UnlockRect();
        return rows;
    };

    // A null destination rectangle means the whole target. Source and target are both HALF wide,
    // so this copy is not scaled. The last argument, 1, is point filtering.
    ASSERT_EQ(dev->StretchRect(back, &topLeft, target, nullptr, 1), D3D_OK);
    EXPECT_EQ(PixelsOtherThan(read(), HALF * 4, HALF, HALF, RED), 0u);
    // The bottom-right quarter, halved, into the target's top-left corner.
    ASSERT_EQ(dev->StretchRect(back, &bottomRight, target, &corner, 1), D3D_OK);
    std::vector<u8> rows = read();
    // The top-left corner now has the clear colour from the back buffer's bottom-right quarter.
    EXPECT_EQ(PixelsOtherThan(rows, HALF * 4, HALF / 2, HALF / 2, CLEAR), 0u);
    // Exactly (HALF / 2) squared pixels are no longer red, so the second copy stayed inside its
    // rectangle and the rest kept the first copy.
    EXPECT_EQ(PixelsOtherThan(rows, HALF * 4, HALF, HALF, RED), HALF * HALF / 4);

    // The reference taken here keeps the depth surface at hand while it is unbound, so that it can
    // be bound again below.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, GREEN, 1.0f, 0), D3D_OK);
    EXPECT_EQ(PixelsOtherThan(read(), HALF * 4, HALF, HALF, GREEN), 0u);
    // The device gets its own target and depth surface back before the test releases the surface
    // it drew into.
    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
    depth->Release();
    copy->Release();
    target->Release();
    back->Release();
}

TEST_F(Dx9TexPixelTest, TheBackBufferCopiedIntoATextureMatchesTheGolden) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    DrawScene(d);
    // The copy must come after the scene is drawn and puts it into the texture that goes by this
    // id.
    ASSERT_EQ(Run(GR_CMD_COPY_BACK_BUFFER, GR_CMD_SIZE_COPY_BACK_BUFFER, {TARGET_ID}), 0u);
    DxTexture* r = DxTexFind(d, TARGET_ID);
    ASSERT_TRUE(r && r->texture);
    const std::vector<u8> bgra = Image(r->texture);
    ASSERT_EQ(bgra.size(), size_t{EDGE} * EDGE * 4);
    std::vector<u8> rgb(EDGE * EDGE * 3);
    // The texture stores blue, green, red, alpha, while the PNG pixels are red, green, blue. The
    // outer two are swapped and alpha is dropped.
    for (size_t i = 0; i < size_t{EDGE} * EDGE; ++i) {
        rgb[i * 3] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4];
    }
    // The expected image is the one at GoldenPath(). A copy that arrived upside down would differ
    // from it.
    const PngImage want = PngReadFile(GoldenPath());
    ASSERT_EQ(want.error, "");
    // A limited number of differing pixels is accepted rather than an exact match.
    EXPECT_LE(Outliers(want.pixels, rgb), AllowedOutliers());
}

TEST_F(Dx9TexPixelTest, ADefaultPoolTargetLosesItsPixelsAcrossAResetAndIsRemade) {
    Dx9Device* d = Create();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {TARGET_ID, 0}), 0u);
    ASSERT_EQ(Run(GR_CMD_CLEAR, GR_CMD_SIZE_CLEAR, {1, GREEN}), 0u);
    // Makes the back buffer the target again before the texture's pixels are inspected and the
    // device is lost.
    ASSERT_EQ(Run(GR_CMD_RENDER_TARGET, GR_CMD_SIZE_RENDER_TARGET, {DX9_NO_ID, 0}), 0u);
    DxTexture* r = DxTexFind(d, TARGET_ID);
    ASSERT_TRUE(r && r->texture);
    EXPECT_EQ(PixelsOtherThan(Image(r->texture), EDGE * 4, EDGE, EDGE, GREEN), 0u);

    // A default-pool texture of the test's own, filled from system memory.
    IDirect3DTexture9 *staging = nullptr, *own = nullptr;
    // UpdateTexture copies from a system-memory texture to a default-pool one, which is why two
    // textures are needed.
    ASSERT_EQ(d->device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    ASSERT_EQ(d->device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &own, nullptr), D3D_OK);
    Write(staging, 0, std::vector<u8>(64, 0x42));
    ASSERT_EQ(d->device->UpdateTexture(staging, own), D3D_OK);
    own->PreLoad();
    EXPECT_EQ(Image(own), std::vector<u8>(64, 0x42));

    // The script makes a present report the device as lost, so the loss can be tested without a
    // real one. The back-end records it in d->lost.
    ASSERT_TRUE(GxGlLoadScript("present-lost 1\n", nullptr));
    Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0});
    EXPECT_EQ(d->lost, 1u);
    own->PreLoad();
    // The 0x42 texels are gone: a default-pool texture does not survive a lost device, and the
    // executor shows that by its marker byte.
    EXPECT_EQ(Image(own), std::vector<u8>(64, GX_MARKER_BYTE));
    // Direct3D refuses to reset a device while default-pool resources are still held, so this has
    // to be released before the next scene begins.
    own->Release();
    staging->Release();
    // Beginning a scene is what recovers the device here: d->lost goes from 1 back to 0.
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    EXPECT_EQ(d->lost, 0u);
    // The record is looked up again because the reset may have replaced it or its texture; the
    // earlier pointer is not used further.
    r = DxTexFind(d, TARGET_ID);
    ASSERT_TRUE(r && r->texture);
    const std::vector<u8> after = Image(r->texture);
    // The remade target holds marker bytes instead of the green from before the loss, so its
    // content has to be drawn anew after a reset.
    EXPECT_EQ(after, std::vector<u8>(after.size(), GX_MARKER_BYTE));
}

}  // namespace
