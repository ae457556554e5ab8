// 3x4 affine matrix records with a flags word that tells consumers which cheaper paths hold (no
// rotation, no scale, uniform scale). Points are column vectors; m3, m7, m11 are the translation.
#pragma once
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

inline constexpr u32 GR_MATRIX_ROTATION = 0x1;      // off-diagonal linear terms
inline constexpr u32 GR_MATRIX_SCALE = 0x2;         // some row is not unit length
inline constexpr u32 GR_MATRIX_UNEVEN_SCALE = 0x4;  // row lengths differ between axes
inline constexpr u32 GR_MATRIX_GENERAL = 0x8;       // shear or projection terms
inline constexpr u32 GR_MATRIX_ORTHO = 0x10;        // orthographic projection

// Parts removed by GrMatrixStrip.
inline constexpr u32 GR_STRIP_TRANSLATION = 1;
inline constexpr u32 GR_STRIP_ROTATION = 2;
inline constexpr u32 GR_STRIP_SCALE = 4;

struct GrMatrixRecord {
    float m[12];
    u32 flags;
};

void GrMatrixIdentity(GrMatrixRecord* record);
// result = a x b (b applied first). The result must not be an operand.
GrMatrixRecord* GrMatrixMultiply(GrMatrixRecord* result, const GrMatrixRecord& a, const GrMatrixRecord& b);
// result = a x M, M the rows given; flags = f | a.flags.
void GrMatrixMultiplyRows(GrMatrixRecord* result, const GrMatrixRecord& a, const float row0[4],
                          const float row1[4], const float row2[4], u32 flags);
// result = M x b, M the rows given; flags = f | b.flags.
void GrMatrixRowsMultiply(GrMatrixRecord* result, const float row0[4], const float row1[4],
                          const float row2[4], u32 flags, const GrMatrixRecord& b);
// result = a x translation(v).
void GrMatrixTranslateLocal(GrMatrixRecord* result, const GrMatrixRecord& a, const Vec3& v);
// result = translation(v) x a.
void GrMatrixTranslateWorld(GrMatrixRecord* result, const Vec3& v, const GrMatrixRecord& a);
// General inverse in place; a determinant not above 1e-8 (mirrors included) gives all zeros.
void GrMatrixInvert(GrMatrixRecord* record);
// Inverse of a rotation times a uniform scale, in place; flags 4 or 8 are a failed check.
void GrMatrixInvertOrthogonal(GrMatrixRecord* record);
void GrMatrixStrip(GrMatrixRecord* record, u32 parts);
float GrMatrixMaxScale(const GrMatrixRecord& record);
void GrMatrixFromRows(GrMatrixRecord* result, const float row0[4], const float row1[4], const float row2[4]);
void GrMatrixFrom2D(GrMatrixRecord* result, const float rowU[3], const float rowV[3]);
// Maps o + t*d to (0, 0, t): x across the ray, y up. d is expected to be a unit vector.
void GrMatrixRayFrame(GrMatrixRecord* result, const Vec3& origin, const Vec3& direction, const Vec3& up);
// The record applied to a point.
Vec3 GrMatrixTransformPoint(const GrMatrixRecord& record, const Vec3& p);
// The record's inverse applied to a point: exact for rotations with uniform scale only (uneven
// scale is a failed check).
Vec3 GrMatrixTransformPointInverse(const GrMatrixRecord& record, const Vec3& p);
// 4 x 4 row-vector forms for the back-ends (a point is a row vector multiplied on the left).
void GrMatrixToRowVector4x4(const GrMatrixRecord& record, float out[16]);
// Of a perspective record: maps w = 1/1024 (the near plane) to depth 0 and w = 1 to depth 1.
void GrMatrixToPerspective4x4(const GrMatrixRecord& record, float out[16]);
