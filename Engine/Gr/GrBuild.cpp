// Shape, colour and model builders (see GrBuild.h).
#include "Engine/Gr/GrBuild.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 FLOATS_PER_VERTEX = 8;
// Every colour texture is one 4 x 4 block repeated on each of its levels (4x4, 2x2, 1x1).
constexpr u32 COLOR_SIDE = 4;
constexpr u32 COLOR_LEVELS = 3;
constexpr u32 BLEND_OPAQUE = 0;
constexpr u32 BLEND_ALPHA = 7;
// Tag of material handles, resolved before a disc is built.
constexpr u32 MATERIAL_KEY = HandleKey("grmt");

// GrBuildColorMaterial fills every field but live; the test accessor hands out the address of live
// so that the material code can count into it.
GrColorMaterialSeen s_seen;

// The member order is the byte layout GR_BUILD_FORMAT declares (position, normal, texture pair),
// because the arrays reach GrGeosetCreate as raw memory.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
// Rules out padding, which GrBuildDiscModel depends on when it passes its vector as a plain run of
// floats starting at &v[0].x.
static_assert(sizeof(Vertex) == FLOATS_PER_VERTEX * sizeof(float));

HandleRecord* MakeGeoset(const std::vector<Vertex>& vertices, const std::vector<u16>& indices) {
    return GrGeosetCreate(u32(vertices.size()), GR_BUILD_FORMAT, vertices.data(), u32(indices.size()),
                          indices.data(), 0);
}

// The model holds the only reference to its geoset.
HandleRecord* OnePartModel(HandleRecord* geoset, HandleRecord* material) {
    HandleRecord* model = GrModelCreate(1, &geoset);
    // Gives up the builder's own reference. This has to follow GrModelCreate, which still needs
    // the handle.
    HandleClose(geoset);
    // A null material is accepted here and leaves the part as GrModelCreate made it.
    if (material) GrModelSetPartMaterial(model, 0, material);
    return model;
}

// Angles accumulated step by step as the shapes have always been made; the caller closes the seam.
std::vector<float> Angles(u32 n) {
    // n steps give n + 1 angles: for n = 4 they are 0, a quarter, a half, three quarters and a
    // full turn. Rounding adds up along the way, so the last one is close to 2 pi but need not
    // equal it.
    const float step = 2.0f * std::numbers::pi_v<float> / float(n);
    std::vector<float> a(n + 1);
    float angle = 0.0f;
    for (u32 i = 0; i <= n; ++i, angle += step) a[i] = angle;
    return a;
}

// Both halves of the block as little-endian words: DXT5 puts its alpha half first.
u32 ColorBlock(u32 color, u8 block[16]) {
    const u32 alpha = color >> 24;
    u32 words[2];
    if (alpha == 0) {
        // Both ends 0xFFFF with every index 3: transparent black in three-colour mode.
        for (u32 i = 0; i < 8; ++i) block[i] = 0xFF;
        // Only the first 8 bytes are set on this path. BlockBytes returns 8 for DXT1, so the unset
        // second half of the block is not copied.
        return IMG_FMT_DXT1;
    }
    u8* colorHalf = block;
    if (alpha != 255) {
        // The array words serves both halves in turn, so the alpha pair must be stored before
        // ImgDxtMakeSolidBlock overwrites it. For 0x80FF0000 the alpha 128 goes to bytes 0 to 7
        // and the colour to bytes 8 to 15.
        ImgDxtMakeAlphaBlock(words, alpha);
        LeWrite32(block, words[0]);
        LeWrite32(block + 4, words[1]);
        colorHalf = block + 8;
    }
    ImgDxtMakeSolidBlock(words, color, false);
    LeWrite32(colorHalf, words[0]);
    LeWrite32(colorHalf + 4, words[1]);
    return alpha == 255 ? IMG_FMT_DXT1 : IMG_FMT_DXT5;
}

void FillLevels(void* image, const u8* block, u32 bytes) {
    // A block-compressed level takes at least one whole block, so the 2x2 and 1x1 levels need as
    // many bytes as the 4x4 one.
    for (u32 level = 0; level < COLOR_LEVELS; ++level) std::memcpy(ImgLevels(image)[level], block, bytes);
}

u32 BlockBytes(u32 format) {
    return format == IMG_FMT_DXT1 ? 8 : 16;
}

}  // namespace

HandleRecord* GrBuildBoxGeoset(const float m[3], const float M[3]) {
    ASSERT_MSG(M[0] >= m[0] && M[1] >= m[1] && M[2] >= m[2], "GrBuildBoxGeoset: maximum below minimum");
    const float cx = (m[0] + M[0]) / 2, cy = (m[1] + M[1]) / 2;
    // Corners are repeated per face because each face has its own normal: two caps of a centre and
    // four corners (10) and four sides of four (16) make 26. u runs round the sides in quarters,
    // so the edge at (m[0], m[1]) has u = 0 on the -y side and u = 1 on the -x side. v is 0.25 to
    // 0.75 on the sides and reaches 0 and 1 at the cap centres.
    const std::vector<Vertex> v = {
        {cx, cy, m[2], 0, 0, -1, 0, 0},
        {m[0], m[1], m[2], 0, 0, -1, 0, 0.25f},
        {M[0], m[1], m[2], 0, 0, -1, 0.25f, 0.25f},
        {M[0], M[1], m[2], 0, 0, -1, 0.5f, 0.25f},
        {m[0], M[1], m[2], 0, 0, -1, 0.75f, 0.25f},
        {cx, cy, M[2], 0, 0, 1, 0, 1},
        {m[0], m[1], M[2], 0, 0, 1, 0, 0.75f},
        {M[0], m[1], M[2], 0, 0, 1, 0.25f, 0.75f},
        {M[0], M[1], M[2], 0, 0, 1, 0.5f, 0.75f},
        {m[0], M[1], M[2], 0, 0, 1, 0.75f, 0.75f},
        {m[0], m[1], m[2], 0, -1, 0, 0, 0.25f},
        {M[0], m[1], m[2], 0, -1, 0, 0.25f, 0.25f},
        {m[0], m[1], M[2], 0, -1, 0, 0, 0.75f},
        {M[0], m[1], M[2], 0, -1, 0, 0.25f, 0.75f},
        {M[0], m[1], m[2], 1, 0, 0, 0.25f, 0.25f},
        {M[0], M[1], m[2], 1, 0, 0, 0.5f, 0.25f},
        {M[0], m[1], M[2], 1, 0, 0, 0.25f, 0.75f},
        {M[0], M[1], M[2], 1, 0, 0, 0.5f, 0.75f},
        {M[0], M[1], m[2], 0, 1, 0, 0.5f, 0.25f},
        {m[0], M[1], m[2], 0, 1, 0, 0.75f, 0.25f},
        {M[0], M[1], M[2], 0, 1, 0, 0.5f, 0.75f},
        {m[0], M[1], M[2], 0, 1, 0, 0.75f, 0.75f},
        {m[0], M[1], m[2], -1, 0, 0, 0.75f, 0.25f},
        {m[0], m[1], m[2], -1, 0, 0, 1, 0.25f},
        {m[0], M[1], M[2], -1, 0, 0, 0.75f, 0.75f},
        {m[0], m[1], M[2], -1, 0, 0, 1, 0.75f},
    };
    // Two fans of four triangles, then two triangles per side: 24 + 24 = 48. Each triangle is
    // ordered so that the cross product of its edges points out of the box, like its normals; new
    // entries must keep that order.
    const std::vector<u16> i = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    static_assert(GR_BUILD_BOX_INDICES == 48 && GR_BUILD_BOX_VERTICES == 26);
    return MakeGeoset(v, i);
}

HandleRecord* GrBuildRoundGeoset(const float centre[2], const float heights[2], float r, u32 n) {
    ASSERT_MSG(n >= GR_BUILD_MIN_SEGMENTS, "GrBuildRoundGeoset: too few segments");
    std::vector<float> a = Angles(n);
    a[n] = 0.0f;  // closes the seam exactly
    const float cx = centre[0], cy = centre[1], z0 = heights[0], z1 = heights[1];
    // The rim's elevation seen from the middle of the cylinder, as a fraction of half a turn.
    // Radius 1 and height 2 give atan2(1, 1) / pi = 0.25, so the side spans v = 0.25 to 0.75. A
    // flat cylinder squeezes the side to 0.5, a tall one stretches it towards 0 and 1.
    const float h = std::atan2(std::fabs(z1 - z0) / 2, r) / std::numbers::pi_v<float>;
    const float v1 = 0.5f + h, v0 = 0.5f - h;
    std::vector<Vertex> v;
    // Two caps of n + 2 and a side of 2(n + 1). Each rim has n + 1 points, not n, because the seam
    // needs one vertex with u = 0 and another with u = 1 at the same place.
    v.reserve(4 * n + 6);
    v.push_back({cx, cy, z1, 0, 0, 1, 0.5f, 1});
    for (u32 i = 0; i <= n; ++i)
        v.push_back({cx + r * std::cos(a[i]), cy + r * std::sin(a[i]), z1, 0, 0, 1, float(i) / float(n), v1});
    v.push_back({cx, cy, z0, 0, 0, -1, 0.5f, 0});
    for (u32 i = 0; i <= n; ++i)
        v.push_back({cx + r * std::cos(a[i]), cy + r * std::sin(a[i]), z0, 0, 0, -1, float(i) / float(n), v0});
    for (u32 i = 0; i <= n; ++i) {
        const float c = std::cos(a[i]), s = std::sin(a[i]), u = float(i) / float(n);
        v.push_back({cx + r * c, cy + r * s, z1, c, s, 0, u, v1});
        v.push_back({cx + r * c, cy + r * s, z0, c, s, 0, u, v0});
    }
    std::vector<u16> idx;
    idx.reserve(12 * n);
    // The index bases follow the push order above: top centre 0 and its rim from 1, bottom centre
    // n + 2 and its rim from n + 3, side from 2n + 4. For n = 3 the side starts at 10. Indices are
    // narrowed to 16 bits, so 4n + 6 must not exceed 65536, which holds up to n = 16382.
    for (u32 i = 0; i < n; ++i) idx.insert(idx.end(), {0, u16(i + 1), u16(i + 2)});
    // The rim is walked backwards compared with the top cap, so that this fan faces -z.
    for (u32 i = 0; i < n; ++i) idx.insert(idx.end(), {u16(n + 2), u16(n + 4 + i), u16(n + 3 + i)});
    for (u32 i = 0; i < n; ++i) {
        const u32 s = 2 * n + 4 + 2 * i;
        idx.insert(idx.end(), {u16(s), u16(s + 1), u16(s + 2), u16(s + 2), u16(s + 1), u16(s + 3)});
    }
    return MakeGeoset(v, idx);
}

HandleRecord* GrBuildRoundModel(const float centre[2], const float heights[2], float radius, u32 segments,
                                HandleRecord* material) {
    return OnePartModel(GrBuildRoundGeoset(centre, heights, radius, segments), material);
}

HandleRecord* GrBuildDiscModel(const float centre[3], u32 n, float r, u32 textureMode, HandleRecord* material) {
    ASSERT_MSG(n >= GR_BUILD_MIN_SEGMENTS, "GrBuildDiscModel: too few segments");
    // The closing angle a[n] goes unused, as the last triangle wraps back to the first rim vertex.
    const std::vector<float> a = Angles(n);
    const bool unit = textureMode == 1;
    std::vector<Vertex> v;
    v.reserve(n + 1);
    v.push_back({centre[0], centre[1], centre[2], 0, 0, -1, unit ? 0.5f : 0.0f, unit ? 0.5f : 0.0f});
    for (u32 i = 0; i < n; ++i) {
        const float c = std::cos(a[i]), s = std::sin(a[i]);
        // Mode 1 turns v over: the rim point at a quarter turn gets (0.5, 0), while any other mode
        // gives it (0, 1).
        v.push_back({centre[0] + r * c, centre[1] + r * s, centre[2], 0, 0, -1, unit ? (c + 1) / 2 : c,
                     unit ? 0.5f - s / 2 : s});
    }
    std::vector<u16> idx;
    idx.reserve(3 * n);
    // The modulo closes the fan: for n = 4 the last triangle is 0, 1, 4. Naming the next rim
    // vertex before the current one makes the disc face -z.
    for (u32 i = 0; i < n; ++i) idx.insert(idx.end(), {0, u16((i + 1) % n + 1), u16(i + 1)});
    return GrBuildModelFromVertices(u32(v.size()), &v[0].x, u32(idx.size()), idx.data(), material);
}

HandleRecord* GrBuildModelFromVertices(u32 vertexCount, const float* vertices, u32 indexCount, const u16* indices,
                                       HandleRecord* material) {
    // Checked before the geoset is made, so a bad material fails with nothing created yet.
    ASSERT_MSG(HandleGetObject(material, MATERIAL_KEY), "GrBuildModelFromVertices: material does not resolve");
    return OnePartModel(GrGeosetCreate(vertexCount, GR_BUILD_FORMAT, vertices, indexCount, indices, 0), material);
}

HandleRecord* GrBuildQuadGeoset(const float rect[4], u32 textureMode, float z) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const bool unit = textureMode == 1;
    const std::vector<Vertex> v = {
        {x0, y0, z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 1.0f : -1.0f},
        {x0, y1, z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 0.0f : 1.0f},
        {x1, y0, z, 0, 0, -1, 1, unit ? 1.0f : -1.0f},
        {x1, y1, z, 0, 0, -1, 1, unit ? 0.0f : 1.0f},
    };
    // The two triangles share the edge between vertices 1 and 2 and both face -z as long as x0 <
    // x1 and y0 < y1.
    return MakeGeoset(v, {0, 1, 2, 2, 1, 3});
}

HandleRecord* GrBuildQuadModel(const float rect[4], u32 textureMode, float z, HandleRecord* material) {
    return OnePartModel(GrBuildQuadGeoset(rect, textureMode, z), material);
}

HandleRecord* GrBuildColorTexture(u32 color, u32 textureFlags) {
    u8 block[16];
    const u32 format = ColorBlock(color, block);
    void* image = ImgMemAlloc(GrPixelFormat(format), {COLOR_SIDE, COLOR_SIDE}, COLOR_LEVELS);
    FillLevels(image, block, BlockBytes(format));
    const u32 size[2] = {COLOR_SIDE, COLOR_SIDE};
    HandleRecord* texture = GrTextureCreate(image, format, size, COLOR_LEVELS, textureFlags);
    // With GR_TEX_HAND_OVER the texture takes the image over and it must not be freed here;
    // without the flag it still belongs to this function.
    if (!(textureFlags & GR_TEX_HAND_OVER)) GrImageFree(image);
    return texture;
}

HandleRecord* GrBuildColorTextureDefault(u32 color) {
    return GrBuildColorTexture(color, 0);
}

HandleRecord* GrBuildColorTextureCube(u32 color, u32 textureFlags) {
    u8 block[16];
    const u32 format = ColorBlock(color, block);
    void* faces = ImgMemAllocCube(GrPixelFormat(format), {COLOR_SIDE, COLOR_SIDE}, COLOR_LEVELS);
    // A cube image has one more layer of pointers: ImgLevels of the whole gives a face, and
    // FillLevels then walks that face's own three levels.
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) FillLevels(ImgLevels(faces)[f], block, BlockBytes(format));
    const u32 size[2] = {COLOR_SIDE, COLOR_SIDE};
    HandleRecord* cube = GrTextureCubeCreate(faces, format, size, COLOR_LEVELS, textureFlags);
    if (!(textureFlags & GR_TEX_HAND_OVER)) GrImageFree(faces);
    return cube;
}

HandleRecord* GrBuildColorMaterial(u32 color, u32 materialFlags, u32 textureFlags) {
    ++s_seen.built;
    s_seen.color = color;
    s_seen.flags = materialFlags;
    s_seen.textureFlags = textureFlags;
    HandleRecord* texture = GrBuildColorTexture(color, textureFlags);
    // Only alpha 255 counts as opaque. Alpha 0 also yields a DXT1 texture but must be blended, or
    // it would not disappear.
    const u32 op = (color >> 24) == 255 ? BLEND_OPAQUE : BLEND_ALPHA;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // Drops the builder's reference, leaving the texture to the material that uses it.
    HandleClose(texture);
    return material;
}

HandleRecord* GrBuildColorMaterialDefault(u32 color) {
    return GrBuildColorMaterial(color, 0, 0);
}

const GrColorMaterialSeen* GrGetColorMaterialSeenForTest() {
    // A static initialiser runs once, so the counter is registered on the first call and not again
    // on later ones.
    static const bool counting = (GrMaterialCountInto(&s_seen.live), true);
    (void)counting;
    return &s_seen;
}
