/*
 * Simulates cloth as particles held together by distance constraints and writes the result out as
 * renderer vertices and indices. GrClothCreate lays out the full level; constraints, a coarser
 * level, colliders and weights are then added through the handle. GrClothUpdate runs at most one
 * fixed step per call: it integrates, then repeatedly relaxes, collides and re-pins the particles,
 * and rebuilds bound and normals. CGrCloth::OutputVertices blends the last two steps by the time
 * left in the timer and moves the outcome with the part's present matrices. Pinned particles come
 * first in every level, and the loops depend on that.
 */
#include "Engine/Gr/GrCloth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr u32 GEOMETRY_KEY = HandleKey("grgm");
// Below this a time step or a scale change is no change.
constexpr float EPSILON = 1e-8f;
// Indices are 16 bits: a double-sided cloth's back copies must fit too.
constexpr u32 MAX_DRAWN_VERTICES = 65536;
// Bits of the normal estimate: the exponent and mantissa of 1/sqrt(q) halved in one subtraction.
constexpr u32 UNIT_ESTIMATE_MAGIC = 0xBE800000u;
// The two constants differ by 1, so an estimate that is already exact (q * y * y = 1) passes
// unchanged. A plain Newton step would use 1.5 and 0.5.
constexpr float UNIT_REFINE_A = 1.47f;
constexpr float UNIT_REFINE_B = 0.47f;

// One switch for all cloths: at 0 updates return early and both counts read 0, so nothing is
// output.
u32 g_enabled = 1;

// Shared by every cloth; they only grow.
std::vector<Vec3> g_skinned;
std::vector<Vec3> g_outPositions;
std::vector<Vec3> g_outNormals;

// Applies the 3 x 3 part alone, for directions such as axes and normals, which must not pick up
// the translation held in elements 3, 7 and 11.
Vec3 Linear(const GrMatrixRecord& m, const Vec3& v) {
    return Vec3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
                m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}

Vec3 Translation(const GrMatrixRecord& m) { return Vec3{m.m[3], m.m[7], m.m[11]}; }

Vec3 Lerp(const Vec3& a, const Vec3& b, float u) {
    return Vec3{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)};
}

// ---- Vertex writers: one per texture set count and side, chosen once per fill.

using ClothWriteFn = void (*)(u8* dst, const Vec3* positions, const Vec3* normals, const float* tex, u32 count);

// Interleaves position, normal and Sets texture pairs: 24 + 8 * Sets bytes, which must equal the
// stride set in GrClothCreate. The back version reuses the same positions and turns the normals
// round.
template <u32 Sets, bool Back>
void WriteVertices(u8* dst, const Vec3* positions, const Vec3* normals, const float* tex, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const Vec3 n = Back ? Vec3{-normals[i].x, -normals[i].y, -normals[i].z} : normals[i];
        std::memcpy(dst, &positions[i], 12);
        std::memcpy(dst + 12, &n, 12);
        std::memcpy(dst + 24, tex + size_t{i} * Sets * 2, Sets * 8);
        dst += 24 + Sets * 8;
    }
}

struct ClothWriter {
    u32 count;
    u32 side;  // 0 front, 1 back
    ClothWriteFn write;
};

// Keyed by count << side, so keys 2 and 4 are shared by a front and a back writer.
constexpr u32 WRITER_KEYS = 9;

struct ClothWriterTable {
    std::vector<ClothWriter> buckets[WRITER_KEYS];
    ClothWriterTable() {
        const ClothWriter all[] = {
            {1, 0, &WriteVertices<1, false>}, {2, 0, &WriteVertices<2, false>}, {3, 0, &WriteVertices<3, false>},
            {4, 0, &WriteVertices<4, false>}, {1, 1, &WriteVertices<1, true>},  {2, 1, &WriteVertices<2, true>},
            {3, 1, &WriteVertices<3, true>},  {4, 1, &WriteVertices<4, true>},
        };
        for (const ClothWriter& w : all) buckets[w.count << w.side].push_back(w);
    }
};

// A bucket can hold two writers (one set at the back and two at the front both have key 2), hence
// the comparison of both fields. Counts outside 1 to 4 give null; GrClothCreate refuses them, so
// OutputVertices calls the result directly.
ClothWriteFn FindWriter(u32 count, u32 side) {
    static const ClothWriterTable table;
    const u32 key = count << side;
    if (key < WRITER_KEYS)
        for (const ClothWriter& w : table.buckets[key])
            if (w.count == count && w.side == side) return w.write;
    return nullptr;
}

// ---- Levels

void SetUpLevel(CGrCloth* c, u32 level, u32 m, const Vec3* source, u32 indexCount, const u16* indices) {
    GrClothLevel& l = c->levels[level];
    l.count = m;
    l.positions.assign(source, source + m);
    std::vector<u16>& list = c->indices[level];
    list.assign(indices, indices + indexCount);
    // Back triangles use the second copy of the vertices, m further on, in reverse order: with m =
    // 4 the triangle 0, 1, 2 gains 6, 5, 4. They are appended after all front ones, so the front
    // is exactly the first half of the list, as ComputeNormals expects.
    if (c->doubleSided) {
        for (u32 t = 0; t + 2 < indexCount; t += 3) {
            list.push_back(static_cast<u16>(indices[t + 2] + m));
            list.push_back(static_cast<u16>(indices[t + 1] + m));
            list.push_back(static_cast<u16>(indices[t] + m));
        }
    }
    l.pinnedRest.assign(source, source + c->pinnedCount);
    l.pinnedTargets.assign(c->pinnedCount, Vec3{});
    // Equal positions mean no starting velocity. Until the first reset, previous also serves as
    // the rest pose that GrClothUpdate transforms into place.
    l.previous = l.positions;
}

// Every rest length of every level times s.
void ScaleRestLengths(CGrCloth* c, float s) {
    for (GrClothLevel& l : c->levels)
        for (GrClothConstraint& k : l.constraints) k.rest *= s;
}

// The first-order length (|d|^2 + r^2) / 2r and a reciprocal never above 1: no root, no division.
void Relax(GrClothLevel* l) {
    // Corrections are applied at once, so each constraint sees the moves of those before it and
    // list order affects the result. With exact reciprocals, rest 1 and distance 1.2 give length
    // 1.22, scale 0.82 and f 0.09; each end moves 0.108, leaving 0.984. Pinned particles are moved
    // too, and GrClothUpdate puts them back.
    Vec3* p = l->positions.data();
    for (const GrClothConstraint& k : l->constraints) {
        Vec3& a = p[k.first];
        Vec3& b = p[k.second];
        Vec3 d;
        Vec3Sub(&d, b, a);
        const float twoR = 2.0f * k.rest;
        const float c2 = Vec3LengthSq(d) + k.rest * k.rest;
        float inv2r = twoR;
        MathFastReciprocal(&inv2r);
        const float length = c2 * inv2r;
        float inv = c2;
        MathFastReciprocal(&inv);
        // The cap takes effect when the estimated length is below 1 and makes such constraints
        // softer. Rest 0.5 at distance 0.6 gives length 0.61 and f = 0.5 * 0.11 = 0.055, so one
        // pass shortens it to 0.534.
        const float scale = std::min(inv * twoR, 1.0f);
        const float f = 0.5f * scale * (length - k.rest);
        a = Vec3{a.x + f * d.x, a.y + f * d.y, a.z + f * d.z};
        b = Vec3{b.x - f * d.x, b.y - f * d.y, b.z - f * d.z};
    }
}

void Collide(const GrClothCollider& k, const GrMatrixRecord& m, Vec3* p, u32 from, u32 to) {
    const Vec3 c = GrMatrixTransformPoint(m, k.centre);
    Vec3 n = Linear(m, k.axis);
    // The matrix may scale the axis, so it is brought back to unit length after the transform; the
    // dot products below measure distances along it.
    float inv = Vec3LengthSq(n);
    MathFastRsqrt(&inv);
    Vec3ScaleAssign(&n, inv);
    // Under uneven scale the largest factor is used, so the collider covers at least its scaled
    // extent.
    const float rho = GrMatrixMaxScale(m) * k.radius;
    const float rho2 = rho * rho;
    switch (k.kind) {
    case GR_CLOTH_CYLINDER:
        for (u32 i = from; i < to; ++i) {
            Vec3 e;
            Vec3Sub(&e, p[i], c);
            const float o = Vec3Dot(e, n);
            // The cylinder starts at its centre and runs on without end along the axis; particles
            // behind the centre are left alone.
            if (o < 0.0f) continue;
            e = Vec3{e.x - o * n.x, e.y - o * n.y, e.z - o * n.z};
            const float e2 = Vec3LengthSq(e);
            if (e2 >= rho2) continue;
            // The estimated length is never below the true one, so a particle is pushed towards
            // the surface but not past it. With rho = 1 and e at 0.5 the estimate is 0.625 and s
            // is 1.6, which moves it to 0.8; later iterations bring it closer. A particle exactly
            // on the axis has no direction and stays.
            const float s = rho / ((rho2 + e2) / (2.0f * rho) + EPSILON);
            p[i] = Vec3{c.x + o * n.x + e.x * s, c.y + o * n.y + e.y * s, c.z + o * n.z + e.z * s};
        }
        break;
    case GR_CLOTH_PLANE: {
        // The plane passes through the centre and faces along the axis; its radius plays no part.
        // Particles behind it move straight along the normal onto it.
        const float b = Vec3Dot(c, n);
        for (u32 i = from; i < to; ++i) {
            const float l = Vec3Dot(p[i], n);
            if (l < b) p[i] = Vec3{p[i].x + n.x * (b - l), p[i].y + n.y * (b - l), p[i].z + n.z * (b - l)};
        }
        break;
    }
    default:  // sphere: kinds were checked when added
        for (u32 i = from; i < to; ++i) {
            Vec3 e;
            Vec3Sub(&e, p[i], c);
            const float e2 = Vec3LengthSq(e);
            if (e2 >= rho2) continue;
            const float s = rho / ((e2 + rho2) / (2.0f * rho) + EPSILON);
            p[i] = Vec3{c.x + e.x * s, c.y + e.y * s, c.z + e.z * s};
        }
        break;
    }
}

void ComputeNormals(CGrCloth* c) {
    const GrClothLevel& l = c->levels[c->currentLevel];
    // The last step's normals are kept for OutputVertices to blend from, and the older buffer is
    // reused. Both must therefore have the size of the current level, which GrClothSetLod sees to.
    std::swap(c->normals, c->previousNormals);
    ASSERT(c->normals.size() == l.count);
    std::fill(c->normals.begin(), c->normals.end(), Vec3{});
    const std::vector<u16>& list = c->indices[c->currentLevel];
    // Only front triangles are summed; the back writer negates the result instead of needing
    // normals of its own.
    const size_t front = c->doubleSided ? list.size() / 2 : list.size();
    const Vec3* p = l.positions.data();
    for (size_t t = 0; t + 2 < front; t += 3) {
        const u16 i0 = list[t], i1 = list[t + 1], i2 = list[t + 2];
        Vec3 a, b, n;
        // The cross product is left unnormalised, so its length is twice the triangle's area and
        // larger triangles weigh more in a shared vertex.
        Vec3Cross(&n, *Vec3Sub(&a, p[i1], p[i0]), *Vec3Sub(&b, p[i2], p[i0]));
        Vec3AddAssign(&c->normals[i0], n);
        Vec3AddAssign(&c->normals[i1], n);
        Vec3AddAssign(&c->normals[i2], n);
    }
    // A vertex without any triangle area has a zero normal. GrClothUnitScale(0) is finite, so it
    // stays zero instead of becoming invalid.
    if (c->flags & GR_CLOTH_NORMALIZE)
        for (Vec3& n : c->normals) Vec3ScaleAssign(&n, GrClothUnitScale(Vec3LengthSq(n)));
}

// The box of the positions in the anchor's frame. The two corners map to opposite corners of a
// rotated box, so each axis is sorted afterwards.
void ComputeBound(CGrCloth* c) {
    const GrClothLevel& l = c->levels[c->currentLevel];
    const float inf = std::numeric_limits<float>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (u32 i = 0; i < l.count; ++i) {
        const Vec3& p = l.positions[i];
        lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // With no particles the corners are still infinite and must not reach the bound.
    if (l.count == 0) return GrDynGeometryClearBound(c);
    Vec3 a, b;
    if (c->currentAnchor.flags & GR_MATRIX_UNEVEN_SCALE) {
        // A transposed frame is no inverse here; the general one is.
        GrMatrixRecord inverse = c->currentAnchor;
        GrMatrixInvert(&inverse);
        a = GrMatrixTransformPoint(inverse, lo);
        b = GrMatrixTransformPoint(inverse, hi);
    } else {
        a = GrMatrixTransformPointInverse(c->currentAnchor, lo);
        b = GrMatrixTransformPointInverse(c->currentAnchor, hi);
    }
    const float boxMin[3] = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const float boxMax[3] = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    GrDynGeometrySetBound(c, boxMin, boxMax);
}

CGrCloth* Resolve(HGrCloth cloth) {
    auto* c = dynamic_cast<CGrCloth*>(GrIdObjectFromHandle(GR_ID_DYNASET, cloth));
    ASSERT_MSG(c, "GrCloth: not a cloth");
    return c;
}

// Returns the reason for refusing, or null when the input is acceptable. Counts are tested before
// the arrays they govern are read, and an empty cloth may come without vertices.
const char* RefuseCreate(u32 a, u32 n, u32 indexCount, const u16* indices, u32 pinned, const u32* transforms,
                         u32 sectionCount, u32 flags, const void* vertices) {
    if (a == 0 || a > GR_CLOTH_MAX_TEXTURE_SETS) return "texture set count outside 1..4";
    if (n > MAX_DRAWN_VERTICES) return "more than 65536 particles";
    if (pinned > n) return "pinned count above the particle count";
    if (n && !vertices) return "no vertex records";
    if (indexCount % 3 != 0 || (indexCount && !indices)) return "index count not a multiple of 3";
    for (u32 i = 0; i < indexCount; ++i)
        if (indices[i] >= n) return "triangle index at or beyond the particle count";
    if ((flags & GR_CLOTH_DOUBLE_SIDED) && 2 * u64{n} > MAX_DRAWN_VERTICES)
        return "double-sided cloth of more than 32768 particles";
    // A skinned cloth lists a transform for each particle, any other only for the pinned ones.
    // With no sections given, index 0 is still allowed.
    const u32 listed = (flags & GR_CLOTH_SKINNED) ? n : pinned;
    if (transforms)
        for (u32 i = 0; i < listed; ++i)
            if (transforms[i] >= std::max(sectionCount, 1u)) return "particle transform at or beyond the sections";
    return nullptr;
}

}  // namespace

float GrClothUnitScale(float q) {
    // For q = 4 the bits give 0x7E000000 >> 1 = 0x3F000000, which is exactly 0.5. For q = 2 the
    // first guess is 0.75 and the refinement makes it about 0.706, against a true 0.7071.
    float y = std::bit_cast<float>((UNIT_ESTIMATE_MAGIC - std::bit_cast<u32>(q)) >> 1);
    return y * (UNIT_REFINE_A - UNIT_REFINE_B * q * y * y);
}

HGrCloth GrClothCreate(u32 texSets, u32 particleCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 pinnedCount, const u32* particleTransforms, u32 sectionCount,
                       const u32* sectionTransformCounts, u32 transformIndexCount, const u32* transformIndices,
                       u32 flags) {
    if (const char* why = RefuseCreate(texSets, particleCount, indexCount, indices, pinnedCount, particleTransforms,
                                       sectionCount, flags, vertices)) {
        LogPrintA(2, "GrClothCreate: cloth refused (%s)", why);
        return nullptr;
    }
    auto* c = new CGrCloth;
    GrDynGeometryInitSections(c, sectionCount, sectionTransformCounts, transformIndexCount, transformIndices);
    c->doubleSided = flags & GR_CLOTH_DOUBLE_SIDED;
    c->flags = flags;
    GrMatrixIdentity(&c->currentAnchor);
    GrMatrixIdentity(&c->previousAnchor);
    c->texSets = texSets;
    // One bit per texture set from bit 8 upwards on top of the fixed 5: one set gives 261, two
    // give 773. OutputVertices accepts this format alone.
    c->format = ((1u << texSets) - 1) * 256 + 5;
    c->stride = 24 + 8 * texSets;
    c->pinnedCount = pinnedCount;
    const u32 recordSize = 12 + 8 * texSets;
    c->rest.resize(particleCount);
    c->texCoords.resize(size_t{particleCount} * texSets * 2);
    const u8* record = static_cast<const u8*>(vertices);
    // Input records carry no normals: a position and then the texture pairs, 28 bytes for two sets
    // against 40 in the output. They are split here because positions are simulated and texture
    // pairs are copied out unchanged.
    for (u32 i = 0; i < particleCount; ++i, record += recordSize) {
        std::memcpy(&c->rest[i], record, 12);
        std::memcpy(&c->texCoords[size_t{i} * texSets * 2], record + 12, 8 * texSets);
    }
    const u32 listed = (flags & GR_CLOTH_SKINNED) ? particleCount : pinnedCount;
    if (particleTransforms)
        c->particleTransforms.assign(particleTransforms, particleTransforms + listed);
    else
        c->particleTransforms.assign(listed, 0);
    // Remembered so that GrClothUpdate can check every section index with one comparison.
    for (u32 t : c->particleTransforms) c->highestTransform = std::max(c->highestTransform, t);
    c->normals.assign(particleCount, Vec3{});
    c->previousNormals.assign(particleCount, Vec3{});
    SetUpLevel(c, 0, particleCount, c->rest.data(), indexCount, indices);
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(c, "HGrCloth", GEOMETRY_KEY);
}

CGrCloth* GrClothFromHandle(HGrCloth cloth) { return Resolve(cloth); }

void GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16* pairs, const float* restLengths) {
    CGrCloth* c = Resolve(cloth);
    if (level >= c->levelCount) return LogPrintA(2, "GrClothSetConstraints: no level %u", level);
    GrClothLevel& l = c->levels[level];
    // All pairs are checked before anything is replaced, so a refused call leaves the old
    // constraints in place.
    for (u32 i = 0; i < 2 * count; ++i)
        if (pairs[i] >= l.count) return LogPrintA(2, "GrClothSetConstraints: index beyond level %u", level);
    l.constraints.resize(count);
    for (u32 i = 0; i < count; ++i) l.constraints[i] = {pairs[2 * i], pairs[2 * i + 1], restLengths[i]};
    // The sort fixes the order in which Relax works, so the caller's order does not matter for
    // distinct pairs.
    std::sort(l.constraints.begin(), l.constraints.end(), [](const GrClothConstraint& a, const GrClothConstraint& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
}

void GrClothSetReducedLevel(HGrCloth cloth, u32 k, u32 indexCount, const u16* indices, const float* mapWeights,
                            const u16* mapIndices) {
    CGrCloth* c = Resolve(cloth);
    const u32 n = c->levels[0].count;
    const char* why = nullptr;
    if (k < c->pinnedCount)
        why = "particle count below the pinned count";
    else if (k > n)
        why = "particle count above level 0's";
    else if (c->levelCount != 1)
        why = "level 1 already set up";
    else if (indexCount % 3 != 0)
        why = "index count not a multiple of 3";
    for (u32 i = 0; !why && i < indexCount; ++i)
        if (indices[i] >= k) why = "triangle index at or beyond level 1's count";
    // When k exceeds n a reason is already set and the loop does not start, so the unsigned n - k
    // is not used after wrapping.
    for (u32 i = 0; !why && i < 3 * (n - k); ++i)
        if (mapIndices[i] >= k) why = "map index at or beyond level 1's count";
    if (why) return LogPrintA(2, "GrClothSetReducedLevel: %s", why);
    // Level 1 starts from the first k particles of level 0 as they stand now. They are in the rest
    // pose only until the first update, so the level has to be set up before then.
    SetUpLevel(c, 1, k, c->levels[0].positions.data(), indexCount, indices);
    // Entry j rebuilds level 0's particle k + j from three particles of level 1. With n = 100 and
    // k = 40 there are 60 entries, the first for particle 40.
    c->map.resize(n - k);
    for (u32 j = 0; j < n - k; ++j) {
        std::memcpy(c->map[j].w, mapWeights + 3 * j, sizeof c->map[j].w);
        std::memcpy(c->map[j].i, mapIndices + 3 * j, sizeof c->map[j].i);
    }
    // Raised last, as this count is what lets GrClothSetLod and GrClothSetConstraints reach the
    // level.
    c->levelCount = 2;
}

void GrClothAddCollider(HGrCloth cloth, u32 kind, u32 transformIndex, const float* centre, const float* axis,
                        float radius) {
    CGrCloth* c = Resolve(cloth);
    if (kind > GR_CLOTH_SPHERE) return LogPrintA(2, "GrClothAddCollider: unknown collider kind %u", kind);
    // The transform index is stored unchecked, because the model is not known until GrClothUpdate,
    // which tests it there.
    c->colliders.push_back(GrClothCollider{kind, transformIndex, Vec3{centre[0], centre[1], centre[2]},
                                           Vec3{axis[0], axis[1], axis[2]}, radius, 0});
}

void GrClothSetWeights(HGrCloth cloth, u32 count, const float* weights) {
    CGrCloth* c = Resolve(cloth);
    const u32 n = c->levels[0].count;
    if (count != n - c->pinnedCount) return LogPrintA(2, "GrClothSetWeights: %u weights for %u free particles", count, n - c->pinnedCount);
    // Skinning needs a section per particle, which only a skinned creation gives.
    if (c->particleTransforms.size() < n)
        return LogPrintA(2, "GrClothSetWeights: cloth made without a transform per particle");
    // Weight 0 keeps a particle wholly simulated, weight 1 makes it follow the skinned rest pose.
    // Pinned particles have no weight, so entry 0 belongs to particle pinnedCount.
    c->weights.assign(weights, weights + count);
    c->flags |= GR_CLOTH_SKINNED;
}

void GrClothSetLod(HGrCloth cloth, u32 level) {
    CGrCloth* c = Resolve(cloth);
    level = std::min(level, c->levelCount - 1);
    if (level == c->currentLevel) return;
    // Makes the next update that passes its early checks run a step at once, which rebuilds
    // normals and bound for the new level.
    c->timer = 0.0f;
    GrClothLevel& from = c->levels[c->currentLevel];
    GrClothLevel& to = c->levels[level];
    c->normals.resize(to.count);
    c->previousNormals.resize(to.count);
    const u32 m = std::min(from.count, to.count);
    std::copy_n(from.positions.begin(), m, to.positions.begin());
    std::copy_n(from.previous.begin(), m, to.previous.begin());
    if (level == 0) {
        const u32 k = from.count;
        const Vec3* p = from.positions.data();
        // Level 1 has no counterpart for these particles, so each is placed by its weighted three.
        // Setting previous to the same point gives them no velocity.
        for (u32 j = k; j < to.count; ++j) {
            const GrClothMapEntry& e = c->map[j - k];
            Vec3 q{};
            for (u32 s = 0; s < 3; ++s) {
                q.x += e.w[s] * p[e.i[s]].x;
                q.y += e.w[s] * p[e.i[s]].y;
                q.z += e.w[s] * p[e.i[s]].z;
            }
            to.positions[j] = q;
            to.previous[j] = q;
        }
    }
    c->currentLevel = level;
}

void GrClothSetEnabled(u32 enabled) { g_enabled = enabled; }

void GrClothUpdate(HGrCloth cloth, u32 iterations, float dt, HandleRecord* model, u32 part, const float* accel,
                   float inertia) {
    CGrCloth* c = Resolve(cloth);
    if (!g_enabled) return;
    if (dt < EPSILON && !c->resetPending) return;
    u32 sectionCount = 0;
    const GrMatrixRecord* s = nullptr;
    GrModelGetPartMatrices(model, part, &sectionCount, &s);
    // Guards every use of s below and also catches a part with no sections, since 0 >= 0.
    if (c->highestTransform >= sectionCount)
        return LogPrintA(2, "GrClothUpdate: part %u has %u sections, the cloth follows section %u", part,
                         sectionCount, c->highestTransform);
    c->timer -= dt;
    if (c->timer > 0.0f) return;
    // The timer holds the time left until the next step. With 0.2 of a step left, a frame of half
    // a step leaves 0.7; a frame of 1.5 steps would leave -0.3, and the shortfall is dropped
    // rather than made up with more steps.
    c->timer += GR_CLOTH_STEP;
    if (c->timer < 0.0f) c->timer = 0.0f;
    // Inertia is a divisor below, so zero is replaced.
    if (inertia == 0.0f) inertia = EPSILON;
    iterations = std::min(iterations, GR_CLOTH_MAX_ITERATIONS);
    CGrModel* owner = GrModelFromHandle(model);
    c->modelDebugId = GrModelObjectGetDebugId(owner);
    // Without a particle transform the cloth hangs from the part's first section.
    const GrMatrixRecord& anchor = s[c->particleTransforms.empty() ? 0 : c->particleTransforms[0]];
    GrClothLevel& l = c->levels[c->currentLevel];
    bool jump = false;
    // Places the cloth afresh: previous is read as the rest pose and transformed by the anchor.
    // Rest lengths are brought to the anchor's scale here, and later changes are applied relative
    // to that.
    if (c->resetPending) {
        c->currentAnchor = anchor;
        c->previousAnchor = anchor;
        c->anchorScale = GrMatrixMaxScale(anchor);
        if (c->anchorScale != 1.0f) ScaleRestLengths(c, c->anchorScale);
        for (u32 i = 0; i < l.count; ++i) {
            l.positions[i] = GrMatrixTransformPoint(anchor, l.previous[i]);
            l.previous[i] = l.positions[i];
        }
        c->resetPending = 0;
        jump = true;
    }
    Vec3 d;
    Vec3Sub(&d, Translation(anchor), Translation(c->currentAnchor));
    // A leap this long counts as a teleport. The whole cloth is shifted by the same offset so that
    // it does not stretch across the gap.
    if (Vec3LengthSq(d) > GR_CLOTH_JUMP_DISTANCE_SQ) {
        for (u32 i = 0; i < l.count; ++i) {
            Vec3AddAssign(&l.positions[i], d);
            Vec3AddAssign(&l.previous[i], d);
        }
        jump = true;
    }
    // After a jump both anchors are equal, so no lag is added below and OutputVertices does not
    // blend across the leap.
    c->previousAnchor = jump ? anchor : c->currentAnchor;
    c->currentAnchor = anchor;
    const float scale = GrMatrixMaxScale(anchor);
    if (std::fabs(scale - c->anchorScale) > EPSILON) {
        // Rest lengths are scaled in place, so the factor is relative to the last scale: going
        // from 2 to 3 multiplies by 1.5.
        ScaleRestLengths(c, scale / c->anchorScale);
        c->anchorScale = scale;
    }
    Vec3 g{accel[0], accel[1], accel[2]};
    Vec3 v;
    Vec3Sub(&v, Translation(c->currentAnchor), Translation(c->previousAnchor));
    float length = Vec3LengthSq(v);
    if (length > 0.0f) MathFastSqrt(&length);
    if (length > EPSILON && !jump) {
        // The anchor's velocity over the last step, reversed: the cloth lags behind its motion.
        const float k = length / GR_CLOTH_STEP;
        g.x += -(v.x / length) * k / inertia;
        g.y += -(v.y / length) * k / inertia;
        g.z += -(v.z / length) * k / inertia;
    }
    const float h2 = GR_CLOTH_STEP * GR_CLOTH_STEP;
    for (u32 i = 0; i < l.count; ++i) {
        const Vec3& p = l.positions[i];
        Vec3& q = l.previous[i];
        // Verlet integration, where velocity is the difference of the two positions: p = 1.0 and q
        // = 0.9 without acceleration give 1.1. The new value overwrites the older position, and
        // the swap below then makes it the current one.
        q = Vec3{2 * p.x - q.x + g.x * h2, 2 * p.y - q.y + g.y * h2, 2 * p.z - q.z + g.z * h2};
    }
    std::swap(l.positions, l.previous);
    // The targets do not change during a step, so they are worked out once before the iterations.
    for (u32 i = 0; i < c->pinnedCount; ++i)
        l.pinnedTargets[i] = GrMatrixTransformPoint(s[c->particleTransforms[i]], l.pinnedRest[i]);
    const u32 transformCount = owner->combiner.transformMap.Count();
    for (u32 it = 0; it < iterations; ++it) {
        Relax(&l);
        for (GrClothCollider& k : c->colliders) {
            // Colliders follow transforms of the model, not sections of the part, so they need
            // their own limit. The warned mark keeps a missing transform from being logged on each
            // iteration and step.
            if (k.transform >= transformCount) {
                if (!k.warned) LogPrintA(2, "GrClothUpdate: collider follows missing transform %u", k.transform);
                k.warned = 1;
                continue;
            }
            Collide(k, *GrModelGetTransformRecord(model, k.transform), l.positions.data(), c->pinnedCount, l.count);
        }
        // Done last in each iteration so that the pins win over constraints, and the next Relax
        // pulls from their exact places.
        std::copy_n(l.pinnedTargets.begin(), c->pinnedCount, l.positions.begin());
    }
    // Removes the velocity that a reset or leap would otherwise carry into the next step.
    if (jump) l.previous = l.positions;
    ComputeBound(c);
    ComputeNormals(c);
}

u32 CGrCloth::GetIndexCount() { return g_enabled ? u32(indices[currentLevel].size()) : 0; }

// Vertices are doubled here for a double-sided cloth, whereas the index list already contains its
// back half.
u32 CGrCloth::GetVertexCount() {
    if (!g_enabled) return 0;
    return levels[currentLevel].count * (doubleSided ? 2 : 1);
}

void CGrCloth::OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                              const GrMatrixRecord* s, const GrViewSnapshot*, u32* outTransformed, u32) {
    const GrClothLevel& l = levels[currentLevel];
    const u32 m = l.count;
    ASSERT_MSG(dstFormat == format, "GrCloth: output in another format");
    ASSERT_MSG(indexCount == GetIndexCount(), "GrCloth: output with another index count");
    ASSERT_MSG(vertexCount == GetVertexCount(), "GrCloth: output with another vertex count");
    *outTransformed = 1;
    if (!g_enabled) return;
    ASSERT(rest.size() >= m && normals.size() == m && previousNormals.size() == m);
    // Right after a step the timer is about one step and u is near 0, showing the previous state;
    // as it runs down u reaches 1, the latest state. Drawing thus trails the simulation by up to a
    // step.
    const float u = 1.0f - timer / GR_CLOTH_STEP;
    GrMatrixRecord blended;
    for (u32 i = 0; i < 12; ++i)
        blended.m[i] = previousAnchor.m[i] + u * (currentAnchor.m[i] - previousAnchor.m[i]);
    // A property flagged on either matrix, such as uneven scale, must be kept for the inversion.
    blended.flags = previousAnchor.flags | currentAnchor.flags;
    GrMatrixInvert(&blended);
    GrMatrixRecord x;
    // Takes simulated points out of the blended anchor frame and into the section's present one,
    // so the cloth keeps up with the model between steps.
    GrMatrixMultiply(&x, s[0], blended);
    // The three buffers grow together, so one size test covers them all. Their contents matter
    // only within this call, and two calls must not overlap.
    if (g_outPositions.size() < m) {
        g_skinned.resize(m);
        g_outPositions.resize(m);
        g_outNormals.resize(m);
    }
    // Pinned particles are drawn where the animation has them now, not where the step left them.
    for (u32 i = 0; i < pinnedCount; ++i) g_outPositions[i] = GrMatrixTransformPoint(s[particleTransforms[i]], rest[i]);
    // Both conditions are needed: a cloth created as skinned but not yet given weights is drawn as
    // simulated.
    const bool skinned = (flags & GR_CLOTH_SKINNED) && weights.size() == levels[0].count - pinnedCount;
    for (u32 i = pinnedCount; i < m; ++i) {
        const Vec3 q = GrMatrixTransformPoint(x, Lerp(l.previous[i], l.positions[i], u));
        if (skinned) {
            g_skinned[i] = GrMatrixTransformPoint(s[particleTransforms[i]], rest[i]);
            g_outPositions[i] = Lerp(q, g_skinned[i], weights[i - pinnedCount]);
        } else {
            g_outPositions[i] = q;
        }
    }
    // Normals are blended between steps on level 0 only; the coarser level uses the latest ones.
    for (u32 i = 0; i < m; ++i)
        g_outNormals[i] = Linear(x, currentLevel == 0 ? Lerp(previousNormals[i], normals[i], u) : normals[i]);
    u8* dst = static_cast<u8*>(dstVertices);
    FindWriter(texSets, 0)(dst, g_outPositions.data(), g_outNormals.data(), texCoords.data(), m);
    // The back copy starts m vertices on, matching the offset SetUpLevel added to the back
    // indices.
    if (doubleSided)
        FindWriter(texSets, 1)(dst + size_t{m} * stride, g_outPositions.data(), g_outNormals.data(), texCoords.data(),
                               m);
    if (indexCount) std::memcpy(dstIndices, indices[currentLevel].data(), size_t{indexCount} * 2);
}
