// Frame models: textured quads, image quads, nine-slice panels and outlines, and the cache of file
// textures they are drawn with.
#include <cmath>
#include <cstddef>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 DEBUG_ID = HandleKey("frme");
constexpr u32 MODEL_LAYER = 6;
constexpr u32 FILE_TEXTURE_FLAGS = 48;
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr u32 BLEND_FLAGS = 0x12;
constexpr u32 NO_BLEND_FLAGS = 0x100000;
constexpr u32 IMAGE_FLAGS = 0x180;
// One texel for each bit of the u32 pattern; a larger size would shift past the width of the
// pattern.
constexpr u32 PATTERN_SIZE = 32;
// Position x, y, z and two texture coordinates, in the order Vertex writes them. The literal
// offsets 5, 10, 15 and so on in the quad and outline code are multiples of this.
constexpr u32 VERTEX_FLOATS = 5;

// Owns its copy of the name and its texture handle; FrModelCacheClear releases both.
struct CacheEntry {
    char16_t* name;
    HandleRecord* texture;
    HashNode node;
};

HashTable s_cache;
bool s_cacheReady;

// Builds the table on first use, and again on the first use after a clear.
HashTable* Cache() {
    if (!s_cacheReady) {
        HashConstruct(&s_cache);
        HashInitialize(&s_cache, HASH_NODE_OFFSET(CacheEntry, node), 8);
        HashSetLimit(&s_cache, HASH_DEFAULT_LIMIT);
        s_cacheReady = true;
    }
    return &s_cache;
}

// Returns the texture for a file, creating and storing it on the first request. Hash and
// comparison both ignore case, so spellings that differ only in case share one texture. The handle
// belongs to the cache, and callers must not close it.
HandleRecord* CachedTexture(const char16_t* file) {
    HashTable* t = Cache();
    const u32 hash = StrHashI(file);
    for (void* e = HashBucketFirst(t, hash); e; e = HashBucketNext(t, e)) {
        // Names with different hashes can share a bucket, so the name itself is compared.
        auto* entry = static_cast<CacheEntry*>(e);
        if (StrCmpI(entry->name, file) == 0) return entry->texture;
    }
    HandleRecord* texture = GrTextureCreateFromFile(file, FILE_TEXTURE_FLAGS);
    ASSERT_MSG(texture, "Frame: a texture that cannot be made");
    auto* entry = new (MEM_ALLOC(sizeof(CacheEntry), 0)) CacheEntry{StrDup(file), texture, {}};
    HashAdd(t, entry, hash);
    return texture;
}

void Vertex(float* v, float x, float y, float u, float t) {
    v[0] = x;
    v[1] = y;
    v[2] = 0;
    v[3] = u;
    v[4] = t;
}

// Shared last step of the quad, nine-slice and outline builders. The material reference stays with
// the caller, which closes it afterwards if it made it.
HandleRecord* MakeModel(const float* vertices, u32 vertexCount, const u16* indices, u32 indexCount,
                        HandleRecord* material) {
    ASSERT(material);
    HandleRecord* geoset = GrGeosetCreate(vertexCount, GR_FVF_FRAME, vertices, indexCount, indices, 0);
    ASSERT_MSG(geoset, "Frame: a geoset that cannot be made");
    HandleRecord* model = GrModelCreate(1, &geoset);
    ASSERT_MSG(model, "Frame: a model that cannot be made");
    HandleClose(geoset);
    GrModelSetPartMaterial(model, 0, material);
    GrModelSetDebugId(model, DEBUG_ID);
    GrModelSetLayer(model, MODEL_LAYER);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
    return model;
}

bool IsPowerOfTwo(float v) {
    // Written as !(v >= 1) so that NaN fails too. The upper limit is checked before the cast,
    // which keeps the value within a u32.
    if (!(v >= 1) || v != std::floor(v) || v > 65536) return false;
    const u32 n = static_cast<u32>(v);
    // A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64.
    return (n & (n - 1)) == 0;
}

}  // namespace

// `a` is the texture coordinate of the top left corner and `b` that of the bottom right. The
// bottom vertices therefore take b[1], as y grows upwards while the texture's second coordinate
// grows downwards.
HandleRecord* FrModelMakeQuad(const FrameRect* r, const float a[2], const float b[2], HandleRecord* material) {
    float v[4 * VERTEX_FLOATS];
    Vertex(v + 0, r->left, r->bottom, a[0], b[1]);
    Vertex(v + 5, r->right, r->bottom, b[0], b[1]);
    Vertex(v + 10, r->left, r->top, a[0], a[1]);
    Vertex(v + 15, r->right, r->top, b[0], a[1]);
    // Two triangles sharing the edge from bottom right to top left, both wound the same way.
    static constexpr u16 INDICES[6] = {0, 2, 1, 1, 2, 3};
    return MakeModel(v, 4, INDICES, 6, material);
}

// The caller owns the returned material and must close it; the texture in it stays in the cache.
HandleRecord* FrModelGetFileMaterial(const char16_t* file, u32 blendOp, u32 flags) {
    HandleRecord* texture = CachedTexture(file);
    const u32 blendFlags = (flags & NO_BLEND_FLAGS) ? flags : flags | BLEND_FLAGS;
    HandleRecord* material = GrMaterialCreate(1, &texture, &blendOp, &blendFlags, nullptr, nullptr, MATERIAL_FLAGS,
                                              blendOp < 13 ? 0 : 12);
    ASSERT_MSG(material, "Frame: a material that cannot be made");
    return material;
}

HandleRecord* FrModelMakeImageQuad(const FrameRect* rect, const char16_t* file, const float tex[2],
                                   const float origin[2], const float size[2], u32 blendOp, u32 flags) {
    HandleRecord* material = FrModelGetFileMaterial(file, blendOp, flags | IMAGE_FLAGS);
    // Texel positions become texture coordinates that stop half a texel inside the source area, so
    // filtering does not pull in its neighbours. For origin 0 and size 32 in an image 64 wide they
    // run from 0.5 / 64 to 31.5 / 64.
    const float a[2] = {(origin[0] + 0.5f) / tex[0], (origin[1] + 0.5f) / tex[1]};
    const float b[2] = {(origin[0] + size[0] - 0.5f) / tex[0], (origin[1] + size[1] - 0.5f) / tex[1]};
    HandleRecord* model = FrModelMakeQuad(rect, a, b, material);
    HandleClose(material);
    return model;
}

namespace {

// Inner grid lines and their texture coordinates along one axis. lowSide/highSide: the borders at
// the rectangle's start and end; texture coordinates of the start line run from `low` to `high`.
struct Axis {
    float line[4];
    float tex[4];
};

// Finds the two inner lines by stepping inwards from each end, with the signs swapped when x1 lies
// below x0. With room to spare the borders keep their full size and only the middle stretches: 0
// to 100 with borders of 20 puts the lines at 20 and 80.
Axis NineSliceColumns(float x0, float x1, float b0, float b2, float W) {
    const float hu = 0.5f / W;
    float a, b, ua, ub;
    if (x0 < x1) {
        a = x0 + b0;
        b = x1 - b2;
    } else {
        a = x0 - b0;
        b = x1 + b2;
    }
    if ((x0 < x1) ? a < b : a > b) {
        ua = hu + (1 - 2 * hu) * b0 / W;
        ub = hu + (1 - 2 * hu) * (1 - b2 / W);
    } else {
        // When the borders do not fit, both inner lines meet at a point that divides the length in
        // their proportion, and the middle strip vanishes. A length of 30 with borders 30 and 10
        // splits at 22.5. The test on the sum avoids dividing by zero when there are no borders.
        a = b = b0 + b2 > 0 ? x0 + b0 / (b0 + b2) * (x1 - x0) : x0;
        // The borders are cropped here rather than squeezed: each shows as many texels as it has
        // units left, counted from the image's outer edge.
        ua = std::fabs(a - x0) / W;
        ub = 1 - std::fabs(x1 - a) / W;
    }
    return {{x0, a, b, x1}, {hu, ua, ub, 1 - hu}};
}

Axis NineSliceRows(float y0, float y1, float b1, float b3, float H) {
    const float hv = 0.5f / H;
    float c, d, vc, vd;
    if (y0 < y1) {
        c = y0 + b1;
        d = y1 - b3;
    } else {
        c = y0 - b1;
        d = y1 + b3;
    }
    if ((y0 < y1) ? c < d : c > d) {
        vc = hv + (1 - 2 * hv) * (1 - b3 / H);
        vd = hv + (1 - 2 * hv) * b1 / H;
    } else {
        c = d = b1 + b3 > 0 ? y0 + b1 / (b1 + b3) * (y1 - y0) : y0;
        vc = 1 - std::fabs(y1 - c) / H;
        vd = std::fabs(c - y0) / H;
    }
    // The texture coordinate falls as y rises, so the start line takes the high end and the end
    // line the low one, the reverse of the columns.
    return {{y0, c, d, y1}, {1 - hv, vc, vd, hv}};
}

}  // namespace

// Builds a grid of four by four vertices from the two axes and joins them into nine quads. Borders
// 0 and 2 belong to the columns, 1 and 3 to the rows.
HandleRecord* FrModelMakeNineSlice(const FrameRect* r, const float borders[4], const char16_t* file,
                                   const float tex[2], u32 blendOp, u32 flags) {
    const Axis cols = NineSliceColumns(r->left, r->right, borders[0], borders[2], tex[0]);
    const Axis rows = NineSliceRows(r->bottom, r->top, borders[1], borders[3], tex[1]);
    float v[16 * VERTEX_FLOATS];
    for (u32 row = 0; row < 4; ++row)
        for (u32 col = 0; col < 4; ++col)
            Vertex(v + (row * 4 + col) * VERTEX_FLOATS, cols.line[col], rows.line[row], cols.tex[col], rows.tex[row]);
    // Nine cells of two triangles with three indices each.
    u16 indices[54];
    u32 n = 0;
    for (u16 row = 0; row < 3; ++row)
        for (u16 col = 0; col < 3; ++col) {
            // Vertices are stored row by row, four to a row, so the one above is 4 further on. Row
            // 1, column 2 gives lb = 6, rb = 7, lt = 10 and rt = 11.
            const u16 lb = static_cast<u16>(row * 4 + col), rb = static_cast<u16>(lb + 1);
            const u16 lt = static_cast<u16>(lb + 4), rt = static_cast<u16>(lb + 5);
            const u16 quad[6] = {lb, lt, rb, rb, lt, rt};
            for (u16 i : quad) indices[n++] = i;
        }
    HandleRecord* material = FrModelGetFileMaterial(file, blendOp, flags | IMAGE_FLAGS);
    HandleRecord* model = MakeModel(v, 16, indices, 54, material);
    HandleClose(material);
    return model;
}

HandleRecord* FrModelMakePatternTexture(u32 color, u32 pattern) {
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {PATTERN_SIZE, PATTERN_SIZE}, 1);
    auto* pixels = static_cast<u32*>(ImgLevels(image)[0]);
    // Bit x of the pattern, counted from the lowest, colours column x in every row; clear bits
    // leave 0, which has no alpha in this format. All rows being equal, the outline can sample at
    // any height.
    for (u32 y = 0; y < PATTERN_SIZE; ++y)
        for (u32 x = 0; x < PATTERN_SIZE; ++x) pixels[y * PATTERN_SIZE + x] = (pattern >> x) & 1 ? color : 0;
    const u32 size[2] = {PATTERN_SIZE, PATTERN_SIZE};
    HandleRecord* texture = GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
    ASSERT_MSG(texture, "Frame: a texture that cannot be made");
    return texture;
}

// Draws four edges with two vertices each. Corners are not shared, because the pattern coordinate
// restarts at 0 on every edge. It grows by 1 for every 32 units, so an edge 64 long shows the
// pattern twice.
HandleRecord* FrModelMakeOutline(const FrameRect* r, u32 color, u32 pattern) {
    const float w = r->right - r->left, h = r->top - r->bottom;
    const float s = static_cast<float>(PATTERN_SIZE);
    float v[8 * VERTEX_FLOATS];
    Vertex(v + 0, r->left, r->bottom, 0, 0.5f);
    Vertex(v + 5, r->right, r->bottom, w / s, 0.5f);
    Vertex(v + 10, r->right, r->bottom, 0, 0.5f);
    Vertex(v + 15, r->right, r->top, h / s, 0.5f);
    Vertex(v + 20, r->right, r->top, 0, 0.5f);
    Vertex(v + 25, r->left, r->top, w / s, 0.5f);
    Vertex(v + 30, r->left, r->top, 0, 0.5f);
    Vertex(v + 35, r->left, r->bottom, h / s, 0.5f);
    // Each triangle names its second vertex twice, so it has no area and is just the line along
    // one edge.
    static constexpr u16 INDICES[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HandleRecord* texture = FrModelMakePatternTexture(color, pattern);
    const u32 op = 7;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, MATERIAL_FLAGS, 0);
    ASSERT_MSG(material, "Frame: a material that cannot be made");
    // This texture is made for one outline and is not in the cache, so the reference held here is
    // dropped once the material has been created.
    HandleClose(texture);
    HandleRecord* model = MakeModel(v, 8, INDICES, 12, material);
    HandleClose(material);
    return model;
}

void FrModelCacheClear() {
    if (!s_cacheReady) return;
    // Asks for the first entry anew each round, since the previous one is gone. An entry must
    // leave the table before its memory is freed, as its hash node lies inside it.
    while (void* e = HashFirst(&s_cache)) {
        auto* entry = static_cast<CacheEntry*>(e);
        HashRemove(&s_cache, entry);
        HandleClose(entry->texture);
        MemFree(entry->name);
        entry->~CacheEntry();
        MemFree(entry);
    }
    HashDestroy(&s_cache);
    s_cacheReady = false;
}

void FrModelCacheFlush() {
    FrModelCacheClear();
}

u32 FrModelCacheCountForTest() {
    // Answers without calling Cache(), so asking does not create the table.
    return s_cacheReady ? HashCount(&s_cache) : 0;
}

u32 FrModelCacheBucketsForTest() {
    return s_cacheReady ? s_cache.bucketCount : 0;
}

// ---- Frame API ----------------------------------------------------------------------------------------

namespace {

FrameRect Snap(const FrameRect* r) {
    ASSERT_MSG(r, "Frame: no rectangle");
    ASSERT_MSG(r->left <= r->right && r->bottom <= r->top, "Frame: an unordered rectangle");
    return {FrameCeilToPixel(r->left), FrameCeilToPixel(r->bottom), FrameCeilToPixel(r->right),
            FrameCeilToPixel(r->top)};
}

CFrame* Target(u32 frame, u32 layer) {
    ASSERT_MSG(layer < FRAME_LAYER_COUNT, "Frame: layer above 9");
    return FrameFromId(frame);
}

// The frame adopts the model unless the caller asks for it back.
u32 Put(CFrame* f, HandleRecord* model, u32 layer, HandleRecord** modelOut) {
    const u32 result = FrContentAddModels(f, 1, &model, layer, modelOut == nullptr);
    if (modelOut) *modelOut = model;
    return result;
}

void CheckImageSize(const float tex[2]) {
    ASSERT_MSG(tex && IsPowerOfTwo(tex[0]) && IsPowerOfTwo(tex[1]), "Frame: image sizes must be powers of two");
    ASSERT_MSG(tex[0] >= tex[1], "Frame: an image narrower than tall");
}

bool IsEmpty(const FrameRect& r) {
    return !(r.right > r.left) || !(r.top > r.bottom);
}

}  // namespace

// Origin and size are texture coordinates here and go through unchanged, whereas FrameAddImage
// takes texels. The material remains the caller's to close.
u32 FrameAddQuad(u32 frame, const FrameRect* rect, HandleRecord* material, const float texSize[2],
                 const float texOrigin[2], u32 layer, HandleRecord** modelOut) {
    CFrame* f = Target(frame, layer);
    const FrameRect r = Snap(rect);
    const float b[2] = {texOrigin[0] + texSize[0], texOrigin[1] + texSize[1]};
    return Put(f, FrModelMakeQuad(&r, texOrigin, b, material), layer, modelOut);
}

u32 FrameAddImage(u32 frame, const FrameRect* rect, const char16_t* file, const float texSize[2],
                  const float srcOrigin[2], const float srcSize[2], u32 blendOp, u32 flags, u32 layer,
                  HandleRecord** modelOut) {
    CFrame* f = Target(frame, layer);
    ASSERT_MSG(file, "Frame: no image file");
    CheckImageSize(texSize);
    const FrameRect r = Snap(rect);
    // Tested after snapping, which can itself empty the rectangle, and before any texture is
    // loaded. Callers that asked for the model get null and must allow for it.
    if (IsEmpty(r)) {
        if (modelOut) *modelOut = nullptr;
        return 0;
    }
    return Put(f, FrModelMakeImageQuad(&r, file, texSize, srcOrigin, srcSize, blendOp, flags), layer, modelOut);
}

u32 FrameAddNineSlice(u32 frame, const FrameRect* rect, const float borders[4], const char16_t* file,
                      const float texSize[2], u32 blendOp, u32 flags, u32 layer, HandleRecord** modelOut) {
    CFrame* f = Target(frame, layer);
    ASSERT_MSG(file, "Frame: no image file");
    CheckImageSize(texSize);
    const FrameRect r = Snap(rect);
    return Put(f, FrModelMakeNineSlice(&r, borders, file, texSize, blendOp, flags), layer, modelOut);
}

u32 FrameAddNineSliceThirds(u32 frame, const FrameRect* rect, const char16_t* file, const float texSize[2],
                            u32 blendOp, u32 flags, u32 layer, HandleRecord** modelOut) {
    // Checked here as well as in FrameAddNineSlice because the borders are computed from texSize
    // before that call. A side of 64 gives borders of about 21.3.
    CheckImageSize(texSize);
    const float borders[4] = {texSize[0] / 3, texSize[1] / 3, texSize[0] / 3, texSize[1] / 3};
    return FrameAddNineSlice(frame, rect, borders, file, texSize, blendOp, flags, layer, modelOut);
}

u32 FrameAddColorRect(u32 frame, const FrameRect* rect, u32 color, u32 pattern, u32 layer, HandleRecord** modelOut) {
    CFrame* f = Target(frame, layer);
    const FrameRect r = Snap(rect);
    return Put(f, FrModelMakeOutline(&r, color, pattern), layer, modelOut);
}

u32 FrameAddModels(u32 frame, u32 count, HandleRecord* const* models, u32 layer) {
    CFrame* f = Target(frame, layer);
    ASSERT_MSG(count == 0 || models, "Frame: no model list");
    // The frame does not adopt these models, so the caller keeps its own references to them.
    return FrContentAddModels(f, count, models, layer, false);
}

void FrameClearContent(u32 frame) {
    FrContentInvalidate(FrameFromId(frame), 4, 0xFFFFFFFFu);
}

void FrameClearContentLayers(u32 frame, u32 mask) {
    // Zero would select no layer and is refused; FrameClearContent passes all bits to reach every
    // layer.
    ASSERT_MSG(mask, "Frame: an empty layer mask");
    FrContentInvalidate(FrameFromId(frame), 4, mask);
}

void FrameFlushModelCache() {
    FrModelCacheClear();
}
