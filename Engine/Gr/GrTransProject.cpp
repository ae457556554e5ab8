// Projection, camera and placement factors for the transform stacks, each with its exact inverse
// written out so that stack 5 never needs a general inversion.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Scales on the stacks that place geometry must stay invertible and sane.
constexpr float kScaleLimit = 10000.0f;
// Squared difference of axis scales below which a scale still counts as even.
constexpr float kEvenScale = 0.0001f;
// Tolerances of the unit vectors callers pass: on the length, and on the squared length.
constexpr float kUpTolerance = 0.01f;
// Twice the tolerance on the length, because squaring a length near 1 about doubles its error:
// 1.005 squared is 1.010.
constexpr float kAxisTolerance = 0.02f;

// Takes twelve values row by row; the translation column lands in m[3], m[7] and m[11].
GrMatrixRecord Rows(std::initializer_list<float> m, u32 flags) {
    GrMatrixRecord r{};
    u32 i = 0;
    for (float v : m) r.m[i++] = v;
    r.flags = flags;
    return r;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not be zero: the division by its length would give NaN.
Vec3 Unit(const Vec3& v) {
    const float len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

// Comparing x with y and y with z is enough, since x and z cannot be far apart when both
// differences are small. (1, 1, 1.005) sums to 0.000025 and counts as even; (1, 1, 1.02) gives
// 0.0004 and is uneven. GrTransPopInverse picks its inversion by this flag.
u32 Scale3Flags(const Vec3& s) {
    const float dxy = s.x - s.y, dyz = s.y - s.z;
    return dxy * dxy + dyz * dyz >= kEvenScale ? GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE : GR_MATRIX_SCALE;
}

}  // namespace

// The window's edges land on -1 and 1 after the division by w = z / far. For x from -1 to 3 and
// far 10, a is 0.5 and cx is -0.05, so the point x = 3, z = 10 gives 1.5 - 0.5 = 1 with w = 1. The
// window must have width and height, and far must not be 0. The offsets sit in the depth column
// because the window's centre line moves sideways with distance.
void GrTransPushFrustum(u32 stack, const Vec4& r, float far) {
    ASSERT(stack < GR_TRANS_INVERSE_PROJECTION && stack != GR_TRANS_VIEW);
    const float a = 2 / (r.z - r.x), b = 2 / (r.w - r.y), e = 1 / far;
    const float cx = -((r.z + r.x) * e / (r.z - r.x)), cy = -((r.w + r.y) * e / (r.w - r.y));
    u32 flags = GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
    if (cx != 0 || cy != 0) flags |= GR_MATRIX_GENERAL;
    GrTransPushFactor(stack, Rows({a, 0, cx, 0, 0, b, cy, 0, 0, 0, e, 0}, flags),
                      Rows({1 / a, 0, -cx / (a * e), 0, 0, 1 / b, -cy / (b * e), 0, 0, 0, far, 0}, flags));
}

// The half diagonal at the far distance is t * far, shared out by the aspect ratio. At 4:3 the
// root is 5/3, so the half height is 0.6 and the half width 0.8 of it. The window is symmetric, so
// the frustum never gets the GENERAL flag. A zero angle would give an empty window and a division
// by zero.
void GrTransPushPerspective(u32 stack, float fov, float far) {
    const u32 width = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
    const u32 height = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    const float aspect = width && height ? float(width) / float(height) : 1.0f;
    const float t = std::tan(fov / 2);
    ASSERT(t != 0);
    const float h = t * far / std::sqrt(aspect * aspect + 1);
    GrTransPushFrustum(stack, Vec4{-aspect * h, -h, aspect * h, h}, far);
}

// For the rectangle {0, 0, 640, 480}, x = 0 goes to -1 and x = 640 to 2 - 1 = 1. Width, height and
// depth are divisors and must not be 0. The ORTHO flag later makes DdiViewSnapshotGetMatrices pass
// the matrix on without the perspective form.
void GrTransPushOrtho(u32 stack, const Vec4& r, float depth) {
    ASSERT(stack < GR_TRANS_INVERSE_PROJECTION);
    const float w = r.z - r.x, h = r.w - r.y;
    const u32 flags = GR_MATRIX_ORTHO | GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
    const GrMatrixRecord factor = Rows({2 / w, 0, 0, -(r.x + r.z) / w, 0, 2 / h, 0, -(r.y + r.w) / h, 0, 0, 1 / depth, 0}, flags);
    const GrMatrixRecord inverse = Rows({w / 2, 0, 0, (r.x + r.z) / 2, 0, h / 2, 0, (r.y + r.w) / 2, 0, 0, depth, 0}, flags);
    GrTransPushFactor(stack, factor, inverse);
}

// Scales about the origin by the ratio of the sizes, then shifts by the distance between the
// centres. From {-1, -1, 1, 1} to {0, 0, 4, 2} with scale 1 and no offset, sx is 2 and tx is 2, so
// x = -1 goes to 0 and x = 1 to 4. Rectangle a must have width and height.
void GrTransPushRectMap(u32 stack, const Vec4& a, const Vec4& b, const Vec2& offset, const Vec2& scale,
                        bool projective) {
    ASSERT(stack != GR_TRANS_VIEW);
    const float sx = (b.z - b.x) / (a.z - a.x) * scale.x;
    const float sy = (b.w - b.y) / (a.w - a.y) * scale.y;
    const float tx = ((b.x + b.z) - (a.x + a.z)) * 0.5f + offset.x;
    const float ty = ((b.y + b.w) - (a.y + a.w)) * 0.5f + offset.y;
    u32 flags = sx == 1 && sy == 1 ? 0 : sx == sy ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
    // The third row passes depth through as the divisor, so an offset in the depth column becomes
    // the same shift at any distance once divided.
    if (projective) {
        if (tx != 0 || ty != 0) flags |= GR_MATRIX_GENERAL;
        GrTransPushFactor(stack, Rows({sx, 0, tx, 0, 0, sy, ty, 0, 0, 0, 1, 0}, flags),
                          Rows({1 / sx, 0, -tx / sx, 0, 0, 1 / sy, -ty / sy, 0, 0, 0, 1, 0}, flags));
    } else {
        GrTransPushFactor(stack, Rows({sx, 0, 0, tx, 0, sy, 0, ty, 0, 0, 1, 0}, flags),
                          Rows({1 / sx, 0, 0, -tx / sx, 0, 1 / sy, 0, -ty / sy, 0, 0, 1, 0}, flags));
    }
}

// The target must differ from the eye and up must not be parallel to the line between them, or
// Unit divides by zero. With up (0, 1, 0), an eye at (0, 0, -5) and the target at the origin, the
// axes stay as they are and the world origin lands at depth 5. The inverse needs no product: it
// takes the view's origin back to the eye.
void GrTransPushLookAt(u32 stack, const Vec3& eye, const Vec3& target, const Vec3& up) {
    ASSERT(std::fabs(std::sqrt(Dot(up, up)) - 1) < kUpTolerance);
    const Vec3 f = Unit({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    const Vec3 s = Unit(Cross(up, f));
    const Vec3 u = Unit(Cross(f, s));
    const GrMatrixRecord factor = Rows(
        {s.x, s.y, s.z, -Dot(s, eye), u.x, u.y, u.z, -Dot(u, eye), f.x, f.y, f.z, -Dot(f, eye)}, GR_MATRIX_ROTATION);
    const GrMatrixRecord inverse =
        Rows({s.x, u.x, f.x, eye.x, s.y, u.y, f.y, eye.y, s.z, u.z, f.z, eye.z}, GR_MATRIX_ROTATION);
    GrTransPushFactor(stack, factor, inverse);
}

// The signs turn x towards -y: 90 degrees about (0, 0, 1) takes (1, 0, 0) to (0, -1, 0). The
// transpose is the inverse only for a unit axis, hence the check.
void GrTransPushRotation(u32 stack, const Vec3& axis, float angle) {
    ASSERT(std::fabs(Dot(axis, axis) - 1) < kAxisTolerance);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    const GrMatrixRecord factor = Rows({c + x * x * t, x * y * t + s * z, x * z * t - s * y, 0,
                                        x * y * t - s * z, c + y * y * t, y * z * t + s * x, 0,
                                        x * z * t + s * y, y * z * t - s * x, c + z * z * t, 0},
                                       GR_MATRIX_ROTATION);
    const float* m = factor.m;
    const GrMatrixRecord inverse =
        Rows({m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0}, GR_MATRIX_ROTATION);
    GrTransPushFactor(stack, factor, inverse);
}

void GrTransPushScale(u32 stack, float s) {
    ASSERT(stack != GR_TRANS_VIEW);
    if (stack != GR_TRANS_TEXTURE) {
        ASSERT(s > 0);
        ASSERT(s < kScaleLimit);
    }
    if (stack == GR_TRANS_PROJECTION) ASSERT(s != 0);
    // Only stack 0 uses the inverse, and the texture stack may pass a scale of 0, so the
    // reciprocal is taken for stack 0 alone.
    const float r = stack == GR_TRANS_PROJECTION ? 1 / s : 0;
    GrTransPushFactor(stack, Rows({s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0}, GR_MATRIX_SCALE),
                      Rows({r, 0, 0, 0, 0, r, 0, 0, 0, 0, r, 0}, GR_MATRIX_SCALE));
}

// Both texture stacks accept zero and negative scales here, and there is no upper limit as in
// GrTransPushScale.
void GrTransPushScale3(u32 stack, const Vec3& s) {
    ASSERT(stack != GR_TRANS_VIEW);
    if (stack != GR_TRANS_TEXTURE && stack != GR_TRANS_TEXTURE2) ASSERT(s.x > 0 && s.y > 0 && s.z > 0);
    const u32 flags = Scale3Flags(s);
    Vec3 r{0, 0, 0};
    if (stack == GR_TRANS_PROJECTION) {
        ASSERT(s.x != 0 && s.y != 0 && s.z != 0);
        r = {1 / s.x, 1 / s.y, 1 / s.z};
    }
    GrTransPushFactor(stack, Rows({s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0}, flags),
                      Rows({r.x, 0, 0, 0, 0, r.y, 0, 0, 0, 0, r.z, 0}, flags));
}

// The translation is applied after the scale, so the inverse has to divide it by the scale: p' = s
// p + t gives p = p' / s - t / s. Unlike GrTransPushScale3, this checks stack 4 for positive
// scales.
void GrTransPushScaleTranslate(u32 stack, const Vec3& s, const Vec3& t) {
    ASSERT(stack < GR_TRANS_INVERSE_PROJECTION && stack != GR_TRANS_VIEW);
    if (stack != GR_TRANS_TEXTURE) ASSERT(s.x > 0 && s.y > 0 && s.z > 0);
    const u32 flags = Scale3Flags(s);
    GrTransPushFactor(stack, Rows({s.x, 0, 0, t.x, 0, s.y, 0, t.y, 0, 0, s.z, t.z}, flags),
                      Rows({1 / s.x, 0, 0, -t.x / s.x, 0, 1 / s.y, 0, -t.y / s.y, 0, 0, 1 / s.z, -t.z / s.z}, flags));
}

// For a frustum m[10] is 1 / far and m[0] is 2 / width, so their quotient is width / (2 far): a
// window 8 wide at distance 10 gives 0.4.
void GrTransGetProjectionSlopes(Vec2* out) {
    const GrMatrixRecord& p = GrTransTop(GR_TRANS_PROJECTION);
    *out = {p.m[10] / p.m[0], p.m[10] / p.m[5]};
}

namespace {

const GrMatrixRecord& InverseProjection() {
    const GrTransStack& s = GrTransGetStack(GR_TRANS_INVERSE_PROJECTION);
    return s.entries[s.top];
}

}  // namespace

// Stack 0 has its inverse ready in stack 5; the other stacks apply theirs from the forward record,
// point by point.
void GrTransTransformPoints(u32 stack, bool inverse, u32 count, const Vec3* in, Vec3* out) {
    const GrMatrixRecord& m = GrTransTop(stack);
    for (u32 i = 0; i < count; ++i) {
        if (!inverse) {
            out[i] = GrMatrixTransformPoint(m, in[i]);
        } else if (stack == GR_TRANS_PROJECTION) {
            out[i] = GrMatrixTransformPoint(InverseProjection(), in[i]);
        } else {
            out[i] = GrMatrixTransformPointInverse(m, in[i]);
        }
    }
}

void GrTransTransformDirections(u32 stack, bool inverse, u32 count, const Vec3* in, Vec3* out) {
    // A copy, so that clearing the translation leaves the stack alone. Clearing it before
    // inverting is sound, as the 3x3 part of an inverse is the inverse of the 3x3 part.
    GrMatrixRecord m = inverse && stack == GR_TRANS_PROJECTION ? InverseProjection() : GrTransTop(stack);
    m.m[3] = m.m[7] = m.m[11] = 0;
    for (u32 i = 0; i < count; ++i) {
        out[i] = inverse && stack != GR_TRANS_PROJECTION ? GrMatrixTransformPointInverse(m, in[i])
                                                          : GrMatrixTransformPoint(m, in[i]);
    }
}

void GrTransProjectPoints(u32 count, const Vec4* in, Vec4* out) {
    float p[16];
    GrMatrixToPerspective4x4(GrTransTop(GR_TRANS_PROJECTION), p);
    for (u32 i = 0; i < count; ++i) {
        // Copied first, so in and out may be the same array.
        const Vec4 v = in[i];
        out[i] = {v.x * p[0] + v.y * p[4] + v.z * p[8] + v.w * p[12], v.x * p[1] + v.y * p[5] + v.z * p[9] + v.w * p[13],
                  v.x * p[2] + v.y * p[6] + v.z * p[10] + v.w * p[14], v.x * p[3] + v.y * p[7] + v.z * p[11] + v.w * p[15]};
    }
}

void GrTransViewToWorld(Vec3* out, bool farPlane, float x, float y) {
    // Every perspective projection has its near plane at 1/1024 of the far distance.
    const float w = farPlane ? 1.0f : 1.0f / 1024.0f;
    // The inverse expects coordinates from before the division, so x and y are multiplied by w
    // again. With far 1024, the near plane's w of 1/1024 comes out at view depth 1.
    const Vec3 view = GrMatrixTransformPoint(InverseProjection(), Vec3{x * w, y * w, w});
    *out = GrMatrixTransformPointInverse(GrTransTop(GR_TRANS_VIEW), view);
}

// Uses the far-plane point (w = 1) with both translations cleared, which leaves the offset from
// the eye instead of a position.
void GrTransViewToWorldDirection(Vec3* out, float x, float y) {
    GrMatrixRecord linear = InverseProjection();
    linear.m[3] = linear.m[7] = linear.m[11] = 0;
    const Vec3 view = GrMatrixTransformPoint(linear, Vec3{x, y, 1});
    GrMatrixRecord viewLinear = GrTransTop(GR_TRANS_VIEW);
    viewLinear.m[3] = viewLinear.m[7] = viewLinear.m[11] = 0;
    Vec3Normalize(out, GrMatrixTransformPointInverse(viewLinear, view));
}

// The id must belong to a snapshot that is current or held, since a pooled one has none. The eye
// is the view's origin taken back to the world.
void DdiViewSnapshotGetMatrices(u32 viewSnapshotId, float* outView, float* outProjection, float* outEye) {
    const auto* view = static_cast<const GrViewSnapshot*>(GrIdLookup(GR_ID_VIEW_SNAPSHOT, viewSnapshotId));
    const Vec3 eye = GrMatrixTransformPointInverse(view->view, Vec3{0, 0, 0});
    outEye[0] = eye.x;
    outEye[1] = eye.y;
    outEye[2] = eye.z;
    GrMatrixToRowVector4x4(view->view, outView);
    if (view->projection.flags & GR_MATRIX_ORTHO) {
        GrMatrixToRowVector4x4(view->projection, outProjection);
    } else {
        GrMatrixToPerspective4x4(view->projection, outProjection);
    }
}

namespace {

// Rows of the last depth-row call; the back-end reads them before it calls again.
Array<Vec4>& DepthRows() {
    // One buffer serves all snapshots, models and parts, so a second call overwrites the rows of
    // the first.
    static Array<Vec4> rows{16};
    return rows;
}

}  // namespace

// Gives one row per section matrix; its product with (x, y, z, 1) is the projected depth of that
// point. Only the third row of projection x view is needed. With far 10 and a view shift of 5
// along z, d is {0, 0, 0.1, 0.5}; a section moved by z = 2 gets 0.2 + 0.5 = 0.7 as its fourth
// value. d[3] enters there alone because a section's implied last row is 0, 0, 0, 1.
const float* DdiViewGetPartDepthRows(u32 viewSnapshotId, u32 modelId, u32 part) {
    const auto* view = static_cast<const GrViewSnapshot*>(GrIdLookup(GR_ID_VIEW_SNAPSHOT, viewSnapshotId));
    GrMatrixRecord pv;
    GrMatrixMultiply(&pv, view->projection, view->view);
    const float* d = pv.m + 8;
    const float* sections = nullptr;
    const u32 count = DdiModelGetPartMatrices3x4(modelId, part, &sections);
    Array<Vec4>& rows = DepthRows();
    rows.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        const float* m = sections + 12 * i;
        rows[i] = {d[0] * m[0] + d[1] * m[4] + d[2] * m[8], d[0] * m[1] + d[1] * m[5] + d[2] * m[9],
                   d[0] * m[2] + d[1] * m[6] + d[2] * m[10], d[0] * m[3] + d[1] * m[7] + d[2] * m[11] + d[3]};
    }
    return reinterpret_cast<const float*>(rows.Data());
}

// Pointers returned by DdiViewGetPartDepthRows must not be used after this.
void GrViewDepthRowsResetForTest() {
    DepthRows().Free();
}
