// Shore strips: one band of quads per chain in a cell, the cell's two models, and the material.
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/ShrApi.h"

namespace {

// A segment belongs to the cell that holds its first point.
bool Inside(const float* rect4, const Vec2& p) {
    // The lower bounds count as inside and the upper ones do not, so a point on the border shared
    // by two neighbouring cells falls in just one of them and its segment is not drawn twice.
    return rect4[0] <= p.x && p.x < rect4[2] && rect4[1] <= p.y && p.y < rect4[3];
}

// The C++ remainder takes the sign of the dividend, so a negative result is lifted by n: with n =
// 5, k = -1 gives 4 and k = 7 gives 2. n must not be zero.
u32 Wrap(i64 k, u32 n) {
    const i64 r = k % i64(n);
    return u32(r < 0 ? r + n : r);
}

void PushVertex(Array<ShrVertex>* out, const Vec2& at, float z, u32 colour, float u, float v) {
    out->Push(ShrVertex{at.x, at.y, z, colour, u, v});
}

Vec2 Outer(const Vec2& p, const Vec2& n, float width) {
    return Vec2{p.x + n.x * width, p.y + n.y * width};
}

}  // namespace

// Sums the left-hand perpendiculars of the segments around point i and normalizes the total. The
// perpendiculars keep their length until then, so a long segment bends the normal more than a
// short one. A closed chain accepts an index outside the range and wraps it; an open one asserts
// that the index is valid.
Vec2 ShrPointNormal(const Vec2* p, u32 n, u32 closed, i32 i) {
    if (closed)
        i = i32(Wrap(i, n));
    else
        ASSERT(i >= 0 && u32(i) < n);
    // c segments are taken on each side of the point: c = 2 covers segments i - 2 to i + 1. On a
    // ring of three points those four would count one segment twice, so short closed chains use c
    // = 1.
    const i32 c = closed && n < SHR_SMOOTH_SHORT_POINTS ? 1 : 2;
    Vec2 sum{0, 0};
    for (i64 k = i64(i) - c; k <= i64(i) + c - 1; ++k) {
        u32 a, b;
        if (closed) {
            a = Wrap(k, n);
            b = (a + 1) % n;
        } else {
            // An open chain has no segments past its ends, so the sum uses those that exist. With
            // two points, both ends get the normal of the single segment.
            if (k < 0 || k >= i64(n) || k + 1 >= i64(n)) continue;
            a = u32(k);
            b = a + 1;
        }
        // A segment from (0,0) to (4,0) adds (0,4), which points to the left of the chain's
        // direction.
        sum.x += -(p[b].y - p[a].y);
        sum.y += p[b].x - p[a].x;
    }
    Vec2 out;
    Vec2NormalizeTo(&out, sum);
    return out;
}

// Appends one band for the segments that start in the cell and returns 1, or returns 0 with both
// arrays unchanged. Vertices come in pairs, the outer one first and then the one on the chain.
// Indices count from this strip's own first vertex, not from the start of the array.
u32 ShrStripBuild(const float* rect4, u32 n, const Vec2* p, float slope, u32 closed, const u32* textureSize2,
                  float opacity, Array<ShrVertex>* vertices, Array<u16>* indices) {
    ASSERT(n >= SHR_CHAIN_POINTS_MIN && p);
    // A closed chain has one extra segment, from the last point back to the first. In an open
    // chain the last point starts no segment and so is not counted for any cell.
    const u32 m = closed ? n : n - 1;
    // Count first: more segments than u16 indices can reach give no strip at all.
    u32 segments = 0;
    for (u32 i = 0; i < m; ++i) segments += Inside(rect4, p[i]) ? 1 : 0;
    if (segments == 0) return 0;
    if (segments > SHR_SEGMENTS_MAX) {
        LogPrintA(2, "Shore chain of %u segments in one cell left out: too many for one strip.\n", segments);
        return 0;
    }
    const u32 firstVertex = vertices->Count();
    const u32 firstIndex = indices->Count();
    // Consecutive segments share a pair, so a run of three takes eight vertices, while three
    // separate segments take twelve.
    vertices->Reserve(firstVertex + segments * SHR_VERTICES_PER_SEGMENT);
    indices->Reserve(firstIndex + segments * SHR_INDICES_PER_SEGMENT);
    // Height on the chain itself; the outer edge lies at half of it. A slope of 0.5 gives -0.5 on
    // the chain and -0.25 outside.
    const float depth = slope - 1.0f;
    // The texture's height sets how wide the band is, and its width sets how fast u advances. The
    // width is a divisor below and must not be zero.
    const float width = float(textureSize2[1]) * SHR_WIDTH_PER_TEXEL;
    const float texWidth = float(textureSize2[0]);
    const u32 edge = SHR_COLOUR_WHITE;
    // Opacity goes into the top byte, rounded down: 0.5 gives 127 and 1 gives 255. A value outside
    // 0 to 1 would not fit the byte; ReadChain rejects such chains.
    const u32 line = SHR_COLOUR_WHITE | u32(std::floor(opacity * 255.0f)) << 24;
    float u = 0;
    for (u32 i = 0; i < m; ++i) {
        const Vec2& a = p[i];
        if (!Inside(rect4, a)) continue;
        const Vec2& b = closed ? p[(i + 1) % n] : p[i + 1];
        const Vec2 normal = ShrPointNormal(p, n, closed, i32(i));
        // Taken before the pair is pushed, so it is the index of this segment's outer vertex.
        const u32 base = vertices->Count() - firstVertex;
        PushVertex(vertices, Outer(a, normal, width), depth / 2.0f, edge, u, 1.0f);
        // The first point of an open chain takes the edge colour, without the opacity bits, as its
        // last point does when the run is closed.
        PushVertex(vertices, a, depth, !closed && i == 0 ? edge : line, u, 0.0f);
        // Holds the squared distance until MathFastSqrt replaces it in place.
        float length = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        MathFastSqrt(&length);
        // u keeps growing over the segments drawn in this cell, so the texture runs on from quad
        // to quad. Segments of other cells do not advance it.
        u += length * SHR_U_PER_UNIT / texWidth;
        // Base + 2 and base + 3 are not pushed yet: they come from the next segment's pair or from
        // the closing pair below. The second segment of a run has base 2 and uses 2, 5, 3 and 2,
        // 4, 5.
        const u16 quad[SHR_INDICES_PER_SEGMENT] = {u16(base), u16(base + 3), u16(base + 1),
                                                   u16(base), u16(base + 2), u16(base + 3)};
        indices->Append(quad, SHR_INDICES_PER_SEGMENT);
        // The pair can be shared only if the next pass of the loop starts at b. The last segment
        // of a closed chain needs its own closing pair even when point 0 is inside, because point
        // 0 was pushed with the u of the start.
        if (i + 1 != m && Inside(rect4, b)) continue;
        // The run ends here: close it with the next point's pair.
        const u32 j = i + 1 < n ? i + 1 : closed ? (i + 1) % n : n - 1;
        const Vec2 next = j == i ? normal : ShrPointNormal(p, n, closed, i32(j));
        PushVertex(vertices, Outer(b, next, width), depth / 2.0f, edge, u, 1.0f);
        PushVertex(vertices, b, depth, !closed && i + 1 == m ? edge : line, u, 0.0f);
    }
    // Winding: the second triangle of each quad decides; a zero normal counts as facing up.
    ShrVertex* v = vertices->Data() + firstVertex;
    // For a segment from (0,0) to (1,0) the outer pair lies at positive y and the cross product's
    // z is negative, so the quad stays as it is.
    for (u32 k = firstIndex; k + SHR_INDICES_PER_SEGMENT <= indices->Count(); k += SHR_INDICES_PER_SEGMENT) {
        ShrVertex& va = v[(*indices)[k + 3]];
        ShrVertex& vb = v[(*indices)[k + 4]];
        const ShrVertex& vc = v[(*indices)[k + 5]];
        const Vec3 cb{vc.x - vb.x, vc.y - vb.y, vc.z - vb.z};
        const Vec3 ab{va.x - vb.x, va.y - vb.y, va.z - vb.z};
        Vec3 cross, unit;
        Vec3Cross(&cross, cb, ab);
        Vec3NormalizeTo(&unit, cross);
        if (unit.z >= 0.0f) std::swap(va, vb);
    }
    return 1;
}

// Null means that the chain gives this cell no strip, and the caller skips it. The data is copied
// into separate blocks because the arrays free their storage on return; the blocks go to the
// geoset with SHR_GEOSET_ADOPT and are not freed here.
HandleRecord* ShrBuildStrip(const float* rect4, u32 n, const Vec2* p, float slope, u32 closed,
                            const u32* textureSize2, float opacity) {
    Array<ShrVertex> vertices(SHR_CHAIN_STEP);
    Array<u16> indices(SHR_CHAIN_STEP);
    if (!ShrStripBuild(rect4, n, p, slope, closed, textureSize2, opacity, &vertices, &indices))
        return nullptr;
    const u32 vertexBytes = vertices.Count() * u32(sizeof(ShrVertex));
    const u32 indexBytes = indices.Count() * u32(sizeof(u16));
    void* vertexBlock = MEM_ALLOC(vertexBytes, 0);
    void* indexBlock = MEM_ALLOC(indexBytes, 0);
    std::memcpy(vertexBlock, vertices.Data(), vertexBytes);
    std::memcpy(indexBlock, indices.Data(), indexBytes);
    return GrGeosetCreate(vertices.Count(), SHR_VERTEX_FORMAT, vertexBlock, indices.Count(),
                          static_cast<const u16*>(indexBlock), SHR_GEOSET_ADOPT);
}

// Tries a two-stage material while any material flag is set and otherwise makes a single-stage
// one. partIndex selects the texture transform, so it must equal the part's index in the model.
// The result can be null.
HandleRecord* ShrCreateMaterial(ShrMap* map, const char16_t* textureName, u32 partIndex) {
    ASSERT(map && textureName);
    if (map->materialFlags) {
        HandleRecord* texture = GrTextureCreateFromFile(textureName, 0);
        const u32 passOps[1] = {SHR_MATERIAL_BLEND};
        const u32 passStages[1] = {2};
        const u32 usage[2] = {0xC03, 0xC};
        HandleRecord* const textures[2] = {texture, nullptr};
        const u32 colourOps[2] = {0xD, 0xD};
        const u32 alphaOps[2] = {0xD, 0xD};
        const u32 stageFlags[2] = {0x2900, 0};
        const i32 texCoords[2] = {0, 0};
        const u32 transforms[2] = {partIndex, 0xFFFFFFFF};
        HandleRecord* material = GrMaterialCreateMultiStage(
            1, passOps, passStages, 2, usage, textures, colourOps, alphaOps, stageFlags, texCoords,
            transforms, SHR_MATERIAL_FLAGS, SHR_MATERIAL_SORT);
        if (texture) HandleClose(texture);
        if (!(map->materialFlags & SHR_MATERIAL_TEST_PENDING)) return material;
        // The first material of the map decides for all of them.
        map->materialFlags &= ~SHR_MATERIAL_TEST_PENDING;
        // Without a device the test counts as failed. The pending bit is already cleared, so the
        // outcome holds for later materials too: success leaves SHR_MATERIAL_TWO_STAGE set, which
        // keeps them on this branch.
        if (material && GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material)) {
            map->materialFlags |= SHR_MATERIAL_TWO_STAGE;
            return material;
        }
        if (material) HandleClose(material);
        map->materialFlags &= ~SHR_MATERIAL_TWO_STAGE;
    }
    // The handle from the two-stage attempt is already closed, so the texture is opened again.
    HandleRecord* texture = GrTextureCreateFromFile(textureName, 0);
    const u32 op = SHR_MATERIAL_BLEND;
    const u32 stageFlags = SHR_MATERIAL_STAGE_FLAGS;
    const u32 transform = partIndex;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, &transform,
                                              SHR_MATERIAL_FLAGS, SHR_MATERIAL_SORT);
    if (texture) HandleClose(texture);
    return material;
}

// Resetting the record afterwards lets a cell be released again without closing a handle twice,
// and the zero part count keeps Animate away from the freed waves.
void ShrCellRelease(ShrCell* cell) {
    if (cell->modelA) HandleClose(cell->modelA);
    if (cell->modelB) HandleClose(cell->modelB);
    MemFree(cell->waves);
    *cell = ShrCell{};
}

// Replaces whatever the cell held. Strips, materials and waves are filled in step, so one index
// means the same chain in all three and in both models.
void ShrCellBuild(ShrCell* cell, ShrMap* map, const float* rect4, const Array<ShrChain*>& chains) {
    ShrCellRelease(cell);
    Array<HandleRecord*> strips(SHR_CHAIN_STEP);
    Array<HandleRecord*> materials(SHR_CHAIN_STEP);
    Array<float> waves(SHR_CHAIN_STEP);
    for (ShrChain* chain : chains) {
        const u32* size = ShrChainGetTextureSize(chain);
        HandleRecord* strip = ShrBuildStrip(rect4, chain->points.Count(), chain->points.Data(), chain->slope,
                                            chain->closed, size, chain->opacity);
        if (!strip) continue;
        // The count is read before the strip is pushed, so it is the index that strip will get. If
        // the first chain yields no strip, the second becomes part 0.
        materials.Push(ShrCreateMaterial(map, chain->textureName, strips.Count()));
        strips.Push(strip);
        // A rate whose reciprocal overflows is as good as still; never a NaN phase.
        const float wave = chain->waveRate == 0.0f ? 0.0f : 1.0f / chain->waveRate;
        // This is the length of one wave cycle: a rate of 4 gives 0.25. Zero makes ShrWavePhase
        // hold the wave still.
        waves.Push(std::isfinite(wave) ? wave : 0.0f);
    }
    if (strips.IsEmpty()) return;
    cell->partCount = strips.Count();
    cell->waves = static_cast<float*>(MEM_ALLOC(u32(sizeof(float)) * waves.Count(), 0));
    std::memcpy(cell->waves, waves.Data(), sizeof(float) * waves.Count());
    cell->modelA = GrModelCreate(strips.Count(), strips.Data());
    for (u32 i = 0; i < materials.Count(); ++i)
        if (materials[i]) GrModelSetPartMaterial(cell->modelA, i, materials[i]);
    // Cloned after the materials are set, so that both layers start from the same finished parts.
    // Separate models let each layer have its own texture shift and colour.
    cell->modelB = GrModelClone(cell->modelA);
    // The local handles are closed only once both models exist.
    for (HandleRecord* s : strips) HandleClose(s);
    for (HandleRecord* mat : materials)
        if (mat) HandleClose(mat);
    GrTransPushIdentity(SHR_TRANSFORM_STACK_MODEL);
    GrModelSetTransform(cell->modelA, 0, GrTransTop(SHR_TRANSFORM_STACK_MODEL));
    GrModelSetTransform(cell->modelB, 0, GrTransTop(SHR_TRANSFORM_STACK_MODEL));
}
