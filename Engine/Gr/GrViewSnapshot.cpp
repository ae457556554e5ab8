// View snapshots: the view, projection and frustum of one state of stacks 0 and 1, built at most
// once per change and recycled through a pool, since every drawn model holds the one it used.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Free snapshots are taken from the front and returned at the back.
struct Pool {
    // The snapshot GrViewSnapshotGet returns until the next invalidation. Null means the next call
    // has to build one.
    GrViewSnapshot* current = nullptr;
    GrViewSnapshot* freeFirst = nullptr;
    GrViewSnapshot* freeLast = nullptr;
};
Pool s_pool;

GrViewSnapshot* TakeFree() {
    GrViewSnapshot* s = s_pool.freeFirst;
    if (!s) return nullptr;
    s_pool.freeFirst = s->nextFree;
    // Taking the only entry must clear the tail too, or the next PutFree would hang its snapshot
    // on the one just taken and leave freeFirst null.
    if (!s_pool.freeFirst) s_pool.freeLast = nullptr;
    s->nextFree = nullptr;
    return s;
}

void PutFree(GrViewSnapshot* s) {
    s->nextFree = nullptr;
    if (s_pool.freeLast)
        s_pool.freeLast->nextFree = s;
    else
        s_pool.freeFirst = s;
    s_pool.freeLast = s;
}

// A point of the projection's output space back to world space, through stack 5 and the view's
// rigid (or uniformly scaled) inverse.
Vec3 Unproject(const GrMatrixRecord& inverseProjection, const GrMatrixRecord& view, const Vec3& p) {
    Vec3 q = GrMatrixTransformPoint(inverseProjection, p);
    const float* m = view.m;
    // The view maps w to M w + t, so t comes off first and the transpose of M is applied after it.
    q.x -= m[3];
    q.y -= m[7];
    q.z -= m[11];
    Vec3 w{m[0] * q.x + m[4] * q.y + m[8] * q.z, m[1] * q.x + m[5] * q.y + m[9] * q.z,
           m[2] * q.x + m[6] * q.y + m[10] * q.z};
    if (view.flags & GR_MATRIX_SCALE) {
        // With uniform scale the transpose undoes the rotation but applies the scale a second
        // time. The squared length of the first column corrects that: a scale of 2 leaves w four
        // times too large, and s is 4.
        const float s = m[0] * m[0] + m[4] * m[4] + m[8] * m[8];
        w.x /= s;
        w.y /= s;
        w.z /= s;
    }
    return w;
}

// The plane through a with normal (c - b) x (a - b), normalised by the fast reciprocal root.
Plane PlaneOf(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 cb, ab, n;
    Vec3Cross(&n, *Vec3Sub(&cb, c, b), *Vec3Sub(&ab, a, b));
    Vec3Normalize(&n, n);
    return Plane{n.x, n.y, n.z, -Vec3Dot(n, a)};
}

void Build(GrViewSnapshot* s) {
    const GrMatrixRecord& view = GrTransTop(GR_TRANS_VIEW);
    // Unproject divides all axes by one squared column length, so a view scaled differently per
    // axis would give wrong points.
    ASSERT(!(view.flags & GR_MATRIX_UNEVEN_SCALE));
    const GrTransStack& inv = GrTransGetStack(GR_TRANS_INVERSE_PROJECTION);
    const GrMatrixRecord& inverse = inv.entries[inv.top];
    s->view = view;
    s->projection = GrTransTop(GR_TRANS_PROJECTION);
    // Point 0 is the apex the perspective side planes share; 1 to 4 are the corners at z = 1, in
    // order around the rectangle.
    static const Vec3 kPoints[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int i = 0; i < 5; ++i) s->points[i] = Unproject(inverse, view, kPoints[i]);
    const Vec3* p = s->points;
    if (s->projection.flags & GR_MATRIX_ORTHO) {
        // A parallel projection has no common apex, so each side plane takes a corner at z = 0 as
        // its third point.
        static const Vec3 kNear[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        Vec3 n[4];
        for (int i = 0; i < 4; ++i) n[i] = Unproject(inverse, view, kNear[i]);
        s->planes[0] = PlaneOf(p[1], p[4], n[3]);
        s->planes[1] = PlaneOf(p[2], p[1], n[0]);
        s->planes[2] = PlaneOf(p[3], p[2], n[1]);
        s->planes[3] = PlaneOf(p[4], p[3], n[2]);
        // The corners differ from the perspective branch but the facing agrees: in output space (c
        // - b) x (a - b) is (0, 0, 4) for both.
        s->planes[4] = PlaneOf(p[3], p[4], p[1]);
    } else {
        s->planes[0] = PlaneOf(p[1], p[4], p[0]);
        s->planes[1] = PlaneOf(p[2], p[1], p[0]);
        s->planes[2] = PlaneOf(p[3], p[2], p[0]);
        s->planes[3] = PlaneOf(p[4], p[3], p[0]);
        s->planes[4] = PlaneOf(p[1], p[2], p[3]);
    }
    // The depth is measured from z = 1/1024, not from 0, to the mean of the four z = 1 corners.
    const Vec3 nearCentre = Unproject(inverse, view, Vec3{0, 0, 1.0f / 1024.0f});
    const Vec3 farCentre{(p[1].x + p[2].x + p[3].x + p[4].x) * 0.25f, (p[1].y + p[2].y + p[3].y + p[4].y) * 0.25f,
                         (p[1].z + p[2].z + p[3].z + p[4].z) * 0.25f};
    Vec3 d;
    s->viewDepth = std::sqrt(Vec3LengthSq(*Vec3Sub(&d, farCentre, nearCentre)));
}

}  // namespace

// No reference is added for the caller, so whoever keeps the snapshot past the next invalidation
// must call GrViewSnapshotAddRef.
GrViewSnapshot* GrViewSnapshotGet() {
    if (s_pool.current) return s_pool.current;
    ASSERT(GrDeviceExists());
    GrViewSnapshot* s = TakeFree();
    if (!s) {
        s = new GrViewSnapshot;
        // This is the pool's own reference. It brings a new snapshot to the count of 1 that
        // recycled ones already have.
        s->AddRef();
    }
    ASSERT(s->RefCount() == 1);
    ASSERT(s->Id() == GR_ID_NONE);
    ASSERT(s->Type() == GR_ID_TYPE_NONE);
    GrIdAssign(GR_ID_VIEW_SNAPSHOT, s);
    Build(s);
    s_pool.current = s;
    return s;
}

// Drops only the pool's use of the current snapshot. Models that still hold it keep it intact, and
// their last release puts it on the free list.
void GrViewSnapshotInvalidate() {
    GrViewSnapshot* s = s_pool.current;
    if (!s) return;
    s_pool.current = nullptr;
    GrViewSnapshotRelease(s);
}

void GrViewSnapshotAddRef(GrViewSnapshot* snapshot) { snapshot->AddRef(); }

void GrViewSnapshotRelease(GrViewSnapshot* snapshot) {
    const u32 count = snapshot->RefCount();
    ASSERT(count != 0);
    // With two holders the first call takes the count from 2 to 1, and the second finds 1 and
    // recycles the object instead of releasing it.
    if (count > 1) {
        snapshot->Release();
        return;
    }
    // The last holder: back to the pool with the reference it keeps there.
    GrIdObjectReleaseId(snapshot);
    // Build does not touch the clip planes, so without this a recycled snapshot would start with
    // those of its former view.
    snapshot->clipPlanes.Clear();
    PutFree(snapshot);
}

void GrViewSnapshotGetFrustum(GrViewSnapshot* snapshot, const Plane** outPlanes, const Vec3** outPoints) {
    *outPlanes = snapshot->planes;
    *outPoints = snapshot->points;
}

const GrMatrixRecord* GrViewSnapshotGetView(GrViewSnapshot* snapshot) { return &snapshot->view; }

void GrViewSnapshotGetCullData(GrViewSnapshot* snapshot, u32* outId, const Plane** outPlanes,
                               float* outViewDepth, u32* outClipCount, const Plane** outClipPlanes) {
    *outId = snapshot->Id();
    *outPlanes = snapshot->planes;
    *outViewDepth = snapshot->viewDepth;
    *outClipCount = snapshot->clipPlanes.Count();
    *outClipPlanes = snapshot->clipPlanes.Data();
}

bool GrViewSnapshotIsFinite(const GrViewSnapshot* snapshot) {
    if (!std::isfinite(snapshot->viewDepth)) return false;
    for (u32 i = 0; i < 5; ++i) {
        const Plane& p = snapshot->planes[i];
        const Vec3& v = snapshot->points[i];
        // One NaN or infinity makes the whole sum non-finite, and opposite infinities add up to
        // NaN, so one test covers seven values.
        if (!std::isfinite(p.a + p.b + p.c + p.d + v.x + v.y + v.z)) return false;
    }
    return true;
}

// The planes belong to the current snapshot, so an invalidation drops them for later views and
// they must be set again.
void GrTransSetClipQuads(u32 count, const Vec3 (*quads)[4]) {
    GrViewSnapshot* s = GrViewSnapshotGet();
    // Each quad takes five planes, its own and one per edge: 2 quads give 10. A count of 0 just
    // empties the array.
    s->clipPlanes.SetCount(count * 5);
    if (count == 0) return;
    // An identity in place of the inverse projection leaves only the view's inverse, which takes
    // the view's origin to world space.
    const Vec3 eye = Unproject(GrMatrixRecord{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0}, s->view, Vec3{0, 0, 0});
    Plane* out = s->clipPlanes.Data();
    for (u32 q = 0; q < count; ++q) {
        const Vec3* p = quads[q];
        Vec3 a, b, n, toEye;
        Vec3Cross(&n, *Vec3Sub(&a, p[2], p[1]), *Vec3Sub(&b, p[0], p[1]));
        Vec3Normalize(&n, n);
        float d = -Vec3Dot(n, p[0]);
        // The quad's plane is turned to face the eye. Corners (0,0,0), (1,0,0), (1,1,0) give
        // normal +z: an eye at z = 5 keeps it, one at z = -5 flips it.
        const bool flip = Vec3Dot(n, *Vec3Sub(&toEye, eye, p[0])) < 0.0f;
        const float sign = flip ? -1.0f : 1.0f;
        *out++ = Plane{n.x * sign, n.y * sign, n.z * sign, d * sign};
        for (int k = 0; k < 4; ++k) {
            const Vec3& pk = p[k];
            const Vec3& pn = p[(k + 1) % 4];
            // Each edge plane runs through the eye and one edge. Its winding reverses with the
            // eye's side as well, so the same sign turns its normal out of the volume behind the
            // quad.
            Vec3Cross(&n, *Vec3Sub(&a, pn, pk), *Vec3Sub(&b, eye, pk));
            Vec3Normalize(&n, n);
            d = -Vec3Dot(n, eye);
            *out++ = Plane{n.x * sign, n.y * sign, n.z * sign, d * sign};
        }
    }
}

void GrViewSnapshotPoolFree() {
    // The device's tests follow its shut-down order through the tracer.
    GrLeastTrace("GrViewSnapshotPoolFree", 0);
    // The current snapshot has to go back to the free list first, or the loop below would miss it.
    GrViewSnapshotInvalidate();
    while (GrViewSnapshot* s = TakeFree()) {
        ASSERT(s->Id() == GR_ID_NONE);
        ASSERT(s->Type() == GR_ID_TYPE_NONE);
        ASSERT(s->RefCount() == 1);
        s->Release();
    }
}
