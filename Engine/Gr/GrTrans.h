// The renderer's transform stacks (0 projection, 1 view, 2 model, 3 and 4 texture transforms) and
// the hidden stack 5 that keeps the exact inverse of stack 0, plus the pooled view snapshots built
// from the tops of stacks 0, 1 and 5. Process-wide; only the interactive thread uses them.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMatrix.h"

inline constexpr u32 GR_TRANS_PROJECTION = 0;
inline constexpr u32 GR_TRANS_VIEW = 1;
inline constexpr u32 GR_TRANS_MODEL = 2;
inline constexpr u32 GR_TRANS_TEXTURE = 3;
inline constexpr u32 GR_TRANS_TEXTURE2 = 4;
inline constexpr u32 GR_TRANS_INVERSE_PROJECTION = 5;
inline constexpr u32 GR_TRANS_STACKS = 6;
inline constexpr u32 GR_TRANS_ENTRIES = 96;
inline constexpr u32 GR_TRANS_SAVE_LEVELS = 30;

struct GrTransStack {
    u32 saved[GR_TRANS_SAVE_LEVELS];
    u32 depth;
    GrMatrixRecord entries[GR_TRANS_ENTRIES];
    u32 top;
};

// Stack indexes are 0-4; 5 or more is a failed check.
const GrMatrixRecord& GrTransTop(u32 stack);
// Loads write just above the current save level's entry, discarding what was pushed since the save.
void GrTransPushIdentity(u32 stack);
// Leaves stack 5 and the snapshot alone (its caller uses the model stack).
void GrTransPushMatrixRecord(u32 stack, const GrMatrixRecord& record);
// Multiplies by the rigid transform of the rows (flags 1).
void GrTransPushMatrix(u32 stack, const float row0[4], const float row1[4], const float row2[4]);
void GrTransTranslate(u32 stack, const Vec3& v);
void GrTransPushInverseView(u32 stack);
void GrTransPopInverse(u32 stack);
// mask: 1 translation, 2 rotation, 4 scale (as GrMatrixStrip).
void GrTransStrip(u32 stack, u32 mask);
void GrTransSave(u32 stack);
void GrTransRestore(u32 stack, u32 levels);
void GrTransSaveRestore(u32 stack, u32 levels);
// The whole stack record, 5 included (tests and the snapshot build).
const GrTransStack& GrTransGetStack(u32 stack);
// Every stack back to its start-up state (tests).
void GrTransResetForTests();

// ---- View snapshots
// An id object of type 3 while current or held; no id (type 12) while pooled.
struct GrViewSnapshot : GrIdObject {
    float viewDepth = 0;
    GrMatrixRecord view{};
    GrMatrixRecord projection{};
    Plane planes[5]{};      // a point is outside when a x + b y + c z + d > 0
    Vec3 points[5]{};       // the eye (or the near-rectangle centre), then the far corners
    Array<Plane> clipPlanes{4};
    GrViewSnapshot* nextFree = nullptr;  // free-list link
};

// The current snapshot, built if none is current. Needs a graphics device (failed check).
GrViewSnapshot* GrViewSnapshotGet();
void GrViewSnapshotInvalidate();
// Adds a holder's reference.
void GrViewSnapshotAddRef(GrViewSnapshot* snapshot);
// At a count of 1 the snapshot goes back to the pool, losing its id and clip planes.
void GrViewSnapshotRelease(GrViewSnapshot* snapshot);
void GrViewSnapshotGetFrustum(GrViewSnapshot* snapshot, const Plane** outPlanes, const Vec3** outPoints);
const GrMatrixRecord* GrViewSnapshotGetView(GrViewSnapshot* snapshot);
void GrViewSnapshotGetCullData(GrViewSnapshot* snapshot, u32* outId, const Plane** outPlanes,
                               float* outViewDepth, u32* outClipCount, const Plane** outClipPlanes);
// False when a plane, point or the view depth is not finite (a camera gone wrong): nothing is seen.
bool GrViewSnapshotIsFinite(const GrViewSnapshot* snapshot);
// Replaces the current snapshot's clip planes by five per quad of four points.
void GrTransSetClipQuads(u32 count, const Vec3 (*quads)[4]);
// GrViewSnapshotPoolFree (GrApi.h) destroys every pooled snapshot when the last device goes.

// ---- Projections, camera and placement pushes
// Multiplies the stack by factor (flags ORed in); on stack 0, stack 5 is pre-multiplied by the
// exact inverse given. Drops the snapshot for stacks 0 and 1.
void GrTransPushFactor(u32 stack, const GrMatrixRecord& factor, const GrMatrixRecord& inverse);
// Perspective through the window {x0, y0, x1, y1} at distance far: w = depth / far (flags 6, or 14
// off centre); the near plane is at far / 1024. Never on the view stack.
void GrTransPushFrustum(u32 stack, const Vec4& window, float far);
// A centred frustum whose field of view (radians) spans the window's diagonal, the window in the
// default device's width-to-height ratio (1 when either setting is 0). Needs a device.
void GrTransPushPerspective(u32 stack, float fov, float far);
// Rectangle {x0, y0, x1, y1} to [-1, 1] x [-1, 1], depth to [0, 1] (flags ORTHO | SCALE | UNEVEN).
void GrTransPushOrtho(u32 stack, const Vec4& rect, float depth);
// Rectangle a onto rectangle b, then scale and offset. Projective: the offset scales with depth.
void GrTransPushRectMap(u32 stack, const Vec4& a, const Vec4& b, const Vec2& offset, const Vec2& scale,
                        bool projective);
// View from eye towards target: x to the side, y up, z forward. up must be of unit length.
void GrTransPushLookAt(u32 stack, const Vec3& eye, const Vec3& target, const Vec3& up);
// About a unit axis by angle (radians).
void GrTransPushRotation(u32 stack, const Vec3& axis, float angle);
// Uniform scale in (0, 10000) (any value on the texture stack 3); never on the view stack.
void GrTransPushScale(u32 stack, float s);
// Per-axis scales, each > 0 (any value on the texture stacks); never on the view stack.
void GrTransPushScale3(u32 stack, const Vec3& s);
// Per-axis scales as GrTransPushScale3 (any value on stack 3), then the translation.
void GrTransPushScaleTranslate(u32 stack, const Vec3& scale, const Vec3& translate);
// Half width and half height of a frustum's window at distance 1.
void GrTransGetProjectionSlopes(Vec2* out);
// Points through the stack's current record, or through its inverse (stack 0: the top of stack 5).
void GrTransTransformPoints(u32 stack, bool inverse, u32 count, const Vec3* in, Vec3* out);
// As GrTransTransformPoints without the translation.
void GrTransTransformDirections(u32 stack, bool inverse, u32 count, const Vec3* in, Vec3* out);
// Row vectors through the perspective form of the projection (even an orthographic one).
void GrTransProjectPoints(u32 count, const Vec4* in, Vec4* out);
// The world point seen at (x, y) (projection coordinates, -1 to 1) on the far plane, or with
// farPlane false on the near plane (1/1024 of the far distance).
void GrTransViewToWorld(Vec3* out, bool farPlane, float x, float y);
// The world direction (approximately unit) seen at (x, y).
void GrTransViewToWorldDirection(Vec3* out, float x, float y);
// Tests: forgets the scratch rows of DdiViewGetPartDepthRows.
void GrViewDepthRowsResetForTest();
