/*
 * Builds, combines, inverts and converts 3x4 affine transforms, stored row by row with the
 * translation in m[3], m[7] and m[11] and an implied last row of 0 0 0 1. Points are column
 * vectors, so in A x B the B part acts first. Each record carries flags describing its linear
 * part: the builders set them, products merge them, and the scale query and the cheap inverses
 * trust them instead of measuring again. Code that writes m directly must therefore keep the flags
 * in step, or those shortcuts give wrong results.
 */
#include "Engine/Gr/GrMatrix.h"

#include <cmath>

#include "Base/rtl/EdError.h"

namespace {

// The products read their operands while writing the result, so aliasing would corrupt them.
inline void CheckDistinct(const GrMatrixRecord* result, const void* a, const void* b) {
    ASSERT(static_cast<const void*>(result) != a);
    ASSERT(static_cast<const void*>(result) != b);
}

// out = A x B over plain 3x4 arrays.
inline void Product(float* out, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) {
        const float* ar = a + 4 * i;
        for (int j = 0; j < 3; ++j) out[4 * i + j] = ar[0] * b[j] + ar[1] * b[4 + j] + ar[2] * b[8 + j];
        out[4 * i + 3] = ar[0] * b[3] + ar[1] * b[7] + ar[2] * b[11] + ar[3];
    }
}

inline bool Near1(float v) { return std::fabs(v - 1.0f) <= 0.01f; }

u32 ClassifyScale(float l0, float l1, float l2) {
    if (Near1(l0) && Near1(l1) && Near1(l2)) return 0;
    u32 flags = GR_MATRIX_SCALE;
    if (std::fabs(l0 - l1) > 0.01f || std::fabs(l0 - l2) > 0.01f) flags |= GR_MATRIX_UNEVEN_SCALE;
    return flags;
}

inline float RowLengthSq(const float* m, int row) {
    const float* r = m + 4 * row;
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
}

}  // namespace

void GrMatrixIdentity(GrMatrixRecord* record) {
    for (float& v : record->m) v = 0.0f;
    record->m[0] = record->m[5] = record->m[10] = 1.0f;
    record->flags = 0;
}

GrMatrixRecord* GrMatrixMultiply(GrMatrixRecord* result, const GrMatrixRecord& a, const GrMatrixRecord& b) {
    CheckDistinct(result, &a, &b);
    Product(result->m, a.m, b.m);
    // Merged, not measured: scaling by 2 and then by 0.5 gives unit rows but still carries the
    // scale flag. A set flag means the property may be present.
    result->flags = a.flags | b.flags;
    return result;
}

void GrMatrixMultiplyRows(GrMatrixRecord* result, const GrMatrixRecord& a, const float row0[4],
                          const float row1[4], const float row2[4], u32 flags) {
    // Only the matrix operand needs checking, because the rows are copied to a local array before
    // the result is written.
    CheckDistinct(result, &a, nullptr);
    float rows[12];
    for (int k = 0; k < 4; ++k) {
        rows[k] = row0[k];
        rows[4 + k] = row1[k];
        rows[8 + k] = row2[k];
    }
    Product(result->m, a.m, rows);
    result->flags = flags | a.flags;
}

void GrMatrixRowsMultiply(GrMatrixRecord* result, const float row0[4], const float row1[4],
                          const float row2[4], u32 flags, const GrMatrixRecord& b) {
    CheckDistinct(result, &b, nullptr);
    float rows[12];
    for (int k = 0; k < 4; ++k) {
        rows[k] = row0[k];
        rows[4 + k] = row1[k];
        rows[8 + k] = row2[k];
    }
    Product(result->m, rows, b.m);
    result->flags = flags | b.flags;
}

// Computes A x T(v): the offset goes through A's linear part, so it is measured along A's own axes
// and grows with A's scale. The linear part is unchanged, hence the same flags.
void GrMatrixTranslateLocal(GrMatrixRecord* result, const GrMatrixRecord& a, const Vec3& v) {
    CheckDistinct(result, &a, nullptr);
    for (int i = 0; i < 3; ++i) {
        const float* r = a.m + 4 * i;
        float* o = result->m + 4 * i;
        o[0] = r[0];
        o[1] = r[1];
        o[2] = r[2];
        o[3] = r[0] * v.x + r[1] * v.y + r[2] * v.z + r[3];
    }
    result->flags = a.flags;
}

void GrMatrixTranslateWorld(GrMatrixRecord* result, const Vec3& v, const GrMatrixRecord& a) {
    CheckDistinct(result, &a, nullptr);
    *result = a;
    // Translating after A means the offset is added unrotated and unscaled.
    result->m[3] += v.x;
    result->m[7] += v.y;
    result->m[11] += v.z;
}

// General inverse by cofactors, for matrices with shear or uneven scale too. The flags stay as
// they were on both paths.
void GrMatrixInvert(GrMatrixRecord* record) {
    float* m = record->m;
    const float c0 = m[5] * m[10] - m[6] * m[9];
    const float c1 = m[4] * m[10] - m[6] * m[8];
    const float c2 = m[4] * m[9] - m[5] * m[8];
    const float det = m[0] * c0 - m[1] * c1 + m[2] * c2;
    // Not "above": NaN lands here too, so a broken record never spreads through a division.
    if (!(det > 1e-8f)) {
        for (float& v : record->m) v = 0.0f;
        return;
    }
    const float inv = 1.0f / det;
    float l[9];
    l[0] = c0 * inv;
    l[1] = (m[2] * m[9] - m[1] * m[10]) * inv;
    l[2] = (m[1] * m[6] - m[2] * m[5]) * inv;
    l[3] = -c1 * inv;
    l[4] = (m[0] * m[10] - m[2] * m[8]) * inv;
    l[5] = (m[2] * m[4] - m[0] * m[6]) * inv;
    l[6] = c2 * inv;
    l[7] = (m[1] * m[8] - m[0] * m[9]) * inv;
    l[8] = (m[0] * m[5] - m[1] * m[4]) * inv;
    // Saved first, because the loop overwrites the translation while later rows still need it. The
    // new translation is the old one passed through the inverted linear part and negated.
    const float tx = m[3], ty = m[7], tz = m[11];
    for (int i = 0; i < 3; ++i) {
        float* o = m + 4 * i;
        o[0] = l[3 * i];
        o[1] = l[3 * i + 1];
        o[2] = l[3 * i + 2];
        o[3] = -(o[0] * tx + o[1] * ty + o[2] * tz);
    }
}

// For a rotation times one uniform scale k, the inverse is the transpose divided by k squared.
// With k = 2 the first row's squared length is 4, s is 0.25, and an entry of 2 becomes 0.5. There
// is no determinant test, so the first row must not be zero.
void GrMatrixInvertOrthogonal(GrMatrixRecord* record) {
    ASSERT((record->flags & (GR_MATRIX_UNEVEN_SCALE | GR_MATRIX_GENERAL)) == 0);
    float* m = record->m;
    const float s = 1.0f / (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const float t[3] = {m[3], m[7], m[11]};
    float l[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) l[3 * i + j] = m[4 * j + i];
    for (int i = 0; i < 3; ++i) {
        float* o = m + 4 * i;
        o[0] = l[3 * i] * s;
        o[1] = l[3 * i + 1] * s;
        o[2] = l[3 * i + 2] * s;
        o[3] = -(l[3 * i] * t[0] + l[3 * i + 1] * t[1] + l[3 * i + 2] * t[2]) * s;
    }
}

void GrMatrixStrip(GrMatrixRecord* record, u32 parts) {
    float* m = record->m;
    if (parts & GR_STRIP_ROTATION) {
        // Lengths are taken before the rows are overwritten. They become the diagonal, so the
        // scale outlives the rotation; if scale is stripped as well, the ones remain.
        float len[3] = {1.0f, 1.0f, 1.0f};
        if (!(parts & GR_STRIP_SCALE)) {
            for (int i = 0; i < 3; ++i) {
                len[i] = RowLengthSq(m, i);
                MathFastSqrt(&len[i]);
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[4 * i + j] = i == j ? len[i] : 0.0f;
    } else if (parts & GR_STRIP_SCALE) {
        for (int i = 0; i < 3; ++i) {
            float r = RowLengthSq(m, i);
            MathFastRsqrt(&r);
            for (int j = 0; j < 3; ++j) m[4 * i + j] *= r;
        }
    }
    if (parts & GR_STRIP_TRANSLATION) m[3] = m[7] = m[11] = 0.0f;
    if (parts & GR_STRIP_SCALE) record->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE);
    if (parts & GR_STRIP_ROTATION) record->flags &= ~GR_MATRIX_ROTATION;
}

// Without the scale flag the answer is 1 and the matrix is not read. Squared lengths are compared
// so that one root suffices: rows of length 1, 3 and 2 give 9, then 3.
float GrMatrixMaxScale(const GrMatrixRecord& record) {
    if (!(record.flags & GR_MATRIX_SCALE)) return 1.0f;
    float l = RowLengthSq(record.m, 0);
    if (record.flags & GR_MATRIX_UNEVEN_SCALE) {
        const float l1 = RowLengthSq(record.m, 1), l2 = RowLengthSq(record.m, 2);
        if (l1 > l) l = l1;
        if (l2 > l) l = l2;
    }
    MathFastSqrt(&l);
    return l;
}

void GrMatrixFromRows(GrMatrixRecord* result, const float row0[4], const float row1[4], const float row2[4]) {
    for (int k = 0; k < 4; ++k) {
        result->m[k] = row0[k];
        result->m[4 + k] = row1[k];
        result->m[8 + k] = row2[k];
    }
    const float* m = result->m;
    u32 flags = 0;
    // The comparison is exact, so any non-zero off-diagonal entry, shear included, sets the
    // rotation flag.
    if (m[1] != 0.0f || m[2] != 0.0f || m[4] != 0.0f || m[6] != 0.0f || m[8] != 0.0f || m[9] != 0.0f)
        flags |= GR_MATRIX_ROTATION;
    flags |= ClassifyScale(RowLengthSq(m, 0), RowLengthSq(m, 1), RowLengthSq(m, 2));
    result->flags = flags;
}

void GrMatrixFrom2D(GrMatrixRecord* result, const float rowU[3], const float rowV[3]) {
    const float a = rowU[0], b = rowU[1], c = rowV[0], d = rowV[1];
    const float m[12] = {a, b, 0.0f, rowU[2], c, d, 0.0f, rowV[2], 0.0f, 0.0f, 1.0f, 0.0f};
    for (int k = 0; k < 12; ++k) result->m[k] = m[k];
    u32 flags = (b != 0.0f || c != 0.0f) ? GR_MATRIX_ROTATION : 0;
    // Only the two 2D rows are judged; the third stays at unit length. A scale of 2 in both gives
    // 4 and 4, which is scaled but not uneven.
    const float l0 = a * a + b * b, l1 = c * c + d * d;
    if (!(Near1(l0) && Near1(l1))) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(l0 - l1) > 0.01f) flags |= GR_MATRIX_UNEVEN_SCALE;
    }
    result->flags = flags;
}

// Maps the ray's origin to zero and its direction to +z, so origin + 5 * direction lands on (0, 0,
// 5). The direction is used as given and must have unit length, and up must not be parallel to it,
// or the first cross product vanishes.
void GrMatrixRayFrame(GrMatrixRecord* result, const Vec3& origin, const Vec3& direction, const Vec3& up) {
    Vec3 r, v;
    Vec3Cross(&r, up, direction);
    Vec3NormalizeSelf(&r);
    Vec3Cross(&v, direction, r);
    Vec3NormalizeSelf(&v);
    const Vec3* rows[3] = {&r, &v, &direction};
    for (int i = 0; i < 3; ++i) {
        float* o = result->m + 4 * i;
        o[0] = rows[i]->x;
        o[1] = rows[i]->y;
        o[2] = rows[i]->z;
        o[3] = -Vec3Dot(*rows[i], origin);
    }
    result->flags = GR_MATRIX_ROTATION;
}

Vec3 GrMatrixTransformPoint(const GrMatrixRecord& record, const Vec3& p) {
    const float* m = record.m;
    return Vec3{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

Vec3 GrMatrixTransformPointInverse(const GrMatrixRecord& record, const Vec3& p) {
    ASSERT(!(record.flags & GR_MATRIX_UNEVEN_SCALE));
    const float* m = record.m;
    const Vec3 q{p.x - m[3], p.y - m[7], p.z - m[11]};
    Vec3 out{m[0] * q.x + m[4] * q.y + m[8] * q.z, m[1] * q.x + m[5] * q.y + m[9] * q.z,
             m[2] * q.x + m[6] * q.y + m[10] * q.z};
    if (record.flags & GR_MATRIX_SCALE) {
        // The transpose leaves the scale in twice, so its square is divided out. With scale 2 and
        // translation x = 10, the point x = 14 gives 4, then 8, then 8 / 4 = 2.
        const float s = m[0] * m[0] + m[4] * m[4] + m[8] * m[8];
        out = {out.x / s, out.y / s, out.z / s};
    }
    return out;
}

// Transposed for row vectors, which puts the translation in the last row.
void GrMatrixToRowVector4x4(const GrMatrixRecord& record, float out[16]) {
    const float* m = record.m;
    const float rows[16] = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, m[3], m[7], m[11], 1};
    for (int i = 0; i < 16; ++i) out[i] = rows[i];
}

void GrMatrixToPerspective4x4(const GrMatrixRecord& record, float out[16]) {
    // 1024/1023 in single precision: depth k (w - 1/1024) / w runs from 0 at the near plane to 1.
    constexpr float k = 1.0009775f;
    constexpr float nearW = 1.0f / 1024.0f;
    const float* m = record.m;
    // The record's third row supplies w, and z is k (w - 1/1024). At w = 1 that is k * 1023/1024 =
    // 1, so depth reaches 1 there.
    const float rows[16] = {m[0], m[4], k * m[8],  m[8],  m[1], m[5], k * m[9],            m[9],
                            m[2], m[6], k * m[10], m[10], m[3], m[7], k * (m[11] - nearW), m[11]};
    for (int i = 0; i < 16; ++i) out[i] = rows[i];
    if (out[11] != 1) {
        ASSERT(out[11] != 0);
        // Copied because the loop also overwrites out[11]. Dividing all sixteen entries by one
        // value leaves x/w, y/w and z/w unchanged.
        const float d = out[11];
        for (int i = 0; i < 16; ++i) out[i] /= d;
        out[11] = 1;
    }
    // w may depend on z alone, so the record's third row must be zero except for m[10].
    ASSERT(out[3] == 0 && out[7] == 0 && out[15] == 0);
}
