// Frame models: image-quad texture coordinates, nine-slice grids, the case-insensitive texture
// cache, outline patterns, the common model properties and the references they hold.
#include <cmath>

#include "Engine/Frame/tests/FrPaintTestSupport.h"

namespace {

using FrModelTest = FrPaintTest;

// Vertex i's field k (x, y, z, u, v).
float V(const GrLeastModelView& m, u32 i, u32 k) {
    // Vertices lie in one flat array of five floats each: field 4 of vertex 2 is element 14.
    return m.vertices[i * 5 + k];
}

// The first three fields are what ImageProc paints, the last two are what it got back. The file
// name is only pointed to, so it must live until the repaint.
struct ImagePaint {
    FrameRect rect;
    const char16_t* file;
    float tex[2];
    HandleRecord* out = nullptr;
    u32 result = 0;
};
ImagePaint g_image;

// Adds the image only when bit 0 of the repaint mask is set; other repaints and messages go to the
// default procedure. The test reads g_image after Run.
u32 ImageProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 1)) {
        const float origin[2] = {0, 0}, size[2] = {16, 16};
        g_image.result =
            FrameAddImage(msg->frameId, &g_image.rect, g_image.file, g_image.tex, origin, size, 1, 0, 0, &g_image.out);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

TEST_F(FrModelTest, ImageQuadsShowTheSourceWithHalfTexelInsets) {
    const FrameRect r = {0, 0, 32, 32};
    const float tex[2] = {64, 64}, origin[2] = {0, 0}, size[2] = {16, 16};
    HandleRecord* model = FrModelMakeImageQuad(&r, u"ui.tga", tex, origin, size, 1, 0);
    const GrLeastModelView m = GrLeastGetModel(model);
    EXPECT_EQ(m.debugId, 0x66726D65u);  // 'frme'
    EXPECT_EQ(m.layer, 6u);
    EXPECT_TRUE(m.hasTransform0);
    EXPECT_EQ(m.indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    // Vertices (left, bottom), (right, bottom), (left, top), (right, top).
    EXPECT_FLOAT_EQ(V(m, 0, 3), 0.5f / 64);
    // The 16-texel source spans 0.5 to 15.5 texels instead of 0 to 16, so filtering at the edge
    // does not blend in neighbouring texels.
    EXPECT_FLOAT_EQ(V(m, 1, 3), 15.5f / 64);
    EXPECT_FLOAT_EQ(V(m, 2, 4), 0.5f / 64);   // the source's first row at the top
    EXPECT_FLOAT_EQ(V(m, 0, 4), 15.5f / 64);
    const GrLeastMaterialView mat = GrLeastGetMaterialObject(m.material);
    EXPECT_EQ(mat.flags, 0x3E0u);
    EXPECT_EQ(mat.blendParam, 0x180u | 0x12u);
    EXPECT_EQ(FrTextureOf(mat.texture0).flags, 48u);
    HandleClose(model);
}

TEST_F(FrModelTest, NineSliceGrids) {
    const float tex[2] = {32, 32};
    const auto columns = [&tex](const FrameRect& r, const float borders[4]) {
        HandleRecord* model = FrModelMakeNineSlice(&r, borders, u"panel.tga", tex, 1, 0);
        // The view is taken before the close and read after it, so it must hold its own copy of
        // the vertices.
        const GrLeastModelView m = GrLeastGetModel(model);
        HandleClose(model);
        // Nine quads of two triangles make 9 x 6 = 54 indices.
        EXPECT_EQ(m.indices.size(), 54u);
        return std::vector<float>{V(m, 0, 0), V(m, 1, 0), V(m, 2, 0), V(m, 3, 0)};
    };
    const float wide[4] = {8, 4, 8, 4};
    // Borders that do not fit: both lines at left + 10 x 8 / 16.
    EXPECT_EQ(columns({100, 0, 110, 50}, wide), (std::vector<float>{100, 105, 105, 110}));
    EXPECT_EQ(columns({100, 0, 200, 50}, wide), (std::vector<float>{100, 108, 192, 200}));
    // Right to left: the lines mirror.
    EXPECT_EQ(columns({200, 0, 100, 50}, wide), (std::vector<float>{200, 192, 108, 100}));
    const FrameRect r = {0, 0, 100, 100};
    HandleRecord* model = FrModelMakeNineSlice(&r, wide, u"panel.tga", tex, 1, 0);
    const GrLeastModelView m = GrLeastGetModel(model);
    const float hu = 0.5f / 32;
    EXPECT_FLOAT_EQ(V(m, 0, 3), hu);
    // The border's share of the texture, 8 / 32, is scaled into the range between the half-texel
    // insets: 1/64 + 62/64 x 0.25 = 0.2578125.
    EXPECT_FLOAT_EQ(V(m, 1, 3), hu + (1 - 2 * hu) * 8 / 32);
    EXPECT_FLOAT_EQ(V(m, 0, 4), 1 - hu);  // the bottom row
    EXPECT_FLOAT_EQ(V(m, 4, 4), hu + (1 - 2 * hu) * (1 - 4.0f / 32));
    EXPECT_FLOAT_EQ(V(m, 4, 1), 4);
    HandleClose(model);
}

TEST_F(FrModelTest, FileNamesDifferingInCaseShareOneTexture) {
    const FrameRect r = {0, 0, 10, 10};
    const float tex[2] = {64, 64}, origin[2] = {0, 0}, size[2] = {16, 16};
    HandleRecord* a = FrModelMakeImageQuad(&r, u"Art\\Button.tga", tex, origin, size, 1, 0);
    HandleRecord* b = FrModelMakeImageQuad(&r, u"art\\BUTTON.TGA", tex, origin, size, 1, 0);
    EXPECT_EQ(GrLeastGetMaterialObject(GrLeastGetModel(a).material).texture0,
              GrLeastGetMaterialObject(GrLeastGetModel(b).material).texture0);
    EXPECT_EQ(FrModelCacheCountForTest(), 1u);
    HandleClose(a);
    HandleClose(b);
    // The table starts with 8 slots and doubles as it fills.
    EXPECT_EQ(FrModelCacheBucketsForTest(), 8u);
    // Letter and digit together make 200 different names, for example i = 27 gives fileB1. Each
    // material is closed at once, so the growing table is filled by what the cache keeps, not by
    // open materials.
    for (u32 i = 0; i < 200; ++i) {
        const std::u16string name = u"file" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        HandleClose(FrModelGetFileMaterial(name.c_str(), 1, 0));
    }
    EXPECT_GT(FrModelCacheBucketsForTest(), 8u);
    EXPECT_LE(FrModelCacheBucketsForTest(), 1024u);
    FrameFlushModelCache();
    EXPECT_EQ(FrModelCacheCountForTest(), 0u);
}

TEST_F(FrModelTest, OutlinePatternsRepeatAcrossTheTexture) {
    const FrameRect r = {0, 0, 64, 16};
    HandleRecord* model = FrModelMakeOutline(&r, 0xFFFF0000u, 0xFCFCFCFCu);
    const GrLeastModelView m = GrLeastGetModel(model);
    EXPECT_EQ(m.vertices.size(), 40u);
    // Each edge owns two vertices and is written as a triangle that repeats the second one: 0 1 1,
    // then 2 3 3, and so on. Four edges with 2 x 5 floats each give the 40 values above.
    EXPECT_EQ(m.indices, (std::vector<u16>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
    // The pattern texture is 32 texels wide, so 64 units repeat it 64 / 32 = 2 times.
    EXPECT_FLOAT_EQ(V(m, 1, 3), 2);  // 64 units along the bottom edge
    const GrLeastMaterialView mat = GrLeastGetMaterialObject(m.material);
    EXPECT_EQ(mat.blendOp, 7u);
    EXPECT_EQ(mat.flags, 0x3E0u);
    const FrTextureFacts t = FrTextureOf(mat.texture0);
    ASSERT_EQ(t.width, 32u);
    // The lowest pattern bit is the leftmost pixel: 0xFC has bits 0 and 1 clear, so two of every
    // eight pixels are transparent.
    for (u32 row : {0u, 31u})
        for (u32 x = 0; x < 32; ++x) EXPECT_EQ(t.pixels[row * 32 + x], x % 8 < 2 ? 0u : 0xFFFF0000u) << x;
    HandleClose(model);
}

TEST_F(FrModelTest, AnEmptyImageRectangleAddsNothing) {
    g_image = ImagePaint{{10, 10, 10, 20}, u"x.tga", {64, 32}};
    // A value that is not null shows that the call clears the output itself when it adds nothing.
    g_image.out = reinterpret_cast<HandleRecord*>(uptr{1});
    const u32 f = FrameCreate(0, 0, 0, ImageProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {50, 50};
    FrameSetRect(f, pos, size);
    Run(1);
    EXPECT_EQ(g_image.out, nullptr);
    EXPECT_EQ(LayerOf(f, 0).Count(), 0u);
    // Asked back, the model is the caller's too: the frame holds a duplicate.
    g_image.rect = {0.3f, 0, 20, 20};  // snapped to whole pixels
    // Makes the frame paint again, which runs ImageProc with the new rectangle.
    FrameClearContent(f);
    Run(1);
    ASSERT_NE(g_image.out, nullptr);
    const GrLeastModelView m = GrLeastGetModel(g_image.out);
    EXPECT_FLOAT_EQ(V(m, 0, 0), 1);
    // Closes only the caller's reference. The layer must still hold its model afterwards.
    HandleClose(g_image.out);
    EXPECT_EQ(LayerOf(f, 0).Count(), 1u);
    FrameDestroy(f);
}

TEST_F(FrModelTest, NoReferenceOutlivesItsFrames) {
    const GrLeastLive before = GrLeastGetLive();
    const u32 a = Painter(0, 0, 0, 100, 100, FRAME_STYLE_MODAL);
    const u32 b = Painter(a, 0, 0, 10, 10);
    g_image = ImagePaint{{0, 0, 16, 16}, u"icon.tga", {64, 64}};
    const u32 c = FrameCreate(b, 0, 0, ImageProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {8, 8};
    FrameSetRect(c, pos, size);
    Run(1);
    // ImageProc asked the model back, so this reference belongs to the test; left open, it would
    // keep the counts below from returning to their start.
    HandleClose(g_image.out);
    FrameClearContent(a);
    FrameClearContentLayers(b, 0x30);
    Run(1);
    Run(1);
    EXPECT_GT(GrLeastGetLive().models, before.models);
    // Destroying the outermost frame takes b and c with it, so the references of all three must be
    // gone.
    FrameDestroy(a);
    Run(1);
    const GrLeastLive after = GrLeastGetLive();
    EXPECT_EQ(after.models, before.models);
    EXPECT_EQ(after.geosets, before.geosets);
    EXPECT_EQ(after.materials, before.materials);
    // The texture of icon.tga stays with the cache until the flush, whereas models, geosets and
    // materials go with the frames.
    EXPECT_EQ(after.textures, before.textures + 1);  // the cache's
    FrameFlushModelCache();
    EXPECT_EQ(GrLeastGetLive().textures, before.textures);
}
