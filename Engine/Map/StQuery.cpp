// Line-of-sight queries: a walk of the 2-D tree that clips the segment against the convex volumes
// of the objects it meets. The blocks were checked by the import, so the walk reads them as they
// are; the stamps make a query non-reentrant.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/StApi.h"

namespace {

constexpr float MARGIN = 1e-8f;

struct Query {
    SightComponent* c;
    const SightData* d;
    float from[3], to[3];
    u32 mask;
    float radius;
    float fraction;
};

void ToVolume(const SightObject& o, const float* p, float* out) {
    for (u32 r = 0; r < 3; ++r)
        out[r] = float(double(o.rows[r][0]) * p[0] + double(o.rows[r][1]) * p[1] +
                       double(o.rows[r][2]) * p[2] + o.rows[r][3]);
}

// 1 with *t when the segment s -> e (volume space) meets the planes pushed out by r.
bool SegmentHitsVolume(const u8* planes, u32 count, const float* s, const float* e, float r, float* t) {
    const bool radiusTest = r != 0.0f;
    float enter = -1.0f, exit = 1.0f;
    bool startOutside = false, endOutside = false;
    for (u32 i = 0; i < count; ++i) {
        const u8* p = planes + size_t(i) * ST_PLANE_BYTES;
        const float nx = LeReadF32(p), ny = LeReadF32(p + 4), nz = LeReadF32(p + 8),
                    d = LeReadF32(p + 12) - r;
        const float S = nx * s[0] + ny * s[1] + nz * s[2] + d;
        const float E = nx * e[0] + ny * e[1] + nz * e[2] + d;
        if (S > 0.0f && E > 0.0f) return false;
        if (S > 0.0f) startOutside = true;
        if (E > 0.0f) endOutside = true;
        // Only the widened test ignores planes the segment moves away from.
        if (radiusTest && nx * (e[0] - s[0]) + ny * (e[1] - s[1]) + nz * (e[2] - s[2]) >= 0.0f) continue;
        if (S >= 0.0f || E >= 0.0f) {
            if (E < S) {
                const float v = (S - MARGIN) / (S - E);
                if (v > enter) enter = v;
            } else {
                const float v = (S + MARGIN) / (S - E);
                if (v < exit) exit = v;
            }
        }
    }
    if (!startOutside) {
        if (radiusTest && r > 0.0f) {
            *t = 0.0f;
            return true;
        }
        return false;
    }
    if (enter >= exit && endOutside) return false;
    if (enter <= -1.0f) return false;
    *t = enter > 0.0f ? enter : 0.0f;
    return true;
}

void TestObjects(Query* q, const u8* node) {
    SightComponent* c = q->c;
    const u32 n = LeRead32(node + 12);
    const u8* volumes = q->d->volumes.Data();
    for (u32 i = 0; i < n; ++i) {
        const u32 o = LeRead32(node + ST_NODE_HEAD_BYTES + 4 * i);
        if (c->stamps[o] == c->queryCounter) continue;
        c->stamps[o] = c->queryCounter;
        const SightObject& object = q->d->objects[o];
        const u32 state = c->states[o];
        float s[3], e[3];
        ToVolume(object, q->from, s);
        ToVolume(object, q->to, e);
        const u8* list = volumes + object.volumeList;
        const u32 count = LeRead32(list);
        for (u32 k = 0; k < count; ++k) {
            const u8* volume = volumes + LeRead32(list + 4 + 4 * k);
            const u32 flags = LeRead32(volume);
            if (!(flags & q->mask & ST_VOLUME_CATEGORIES) || ((flags & ST_VOLUME_STATE_1) && state != 1) ||
                ((flags & ST_VOLUME_STATE_2) && state != 2))
                continue;
            ++c->volumeTests;
            float t = 1.0f;
            if (SegmentHitsVolume(volume + ST_VOLUME_HEAD_BYTES, LeRead32(volume + 4), s, e, q->radius, &t) &&
                t < q->fraction)
                q->fraction = t;
        }
    }
}

const u8* NodeAt(const Query* q, u32 offset) {
    return q->d->nodes.Data() + offset;
}

void Lerp(const float* a, const float* b, float t, float* m) {
    for (u32 i = 0; i < 3; ++i) m[i] = a[i] + t * (b[i] - a[i]);
}

// The plain walk has margin 0; the radius walk descends to one side only when both ends lie
// beyond the margin there, and hands the pieces at a split to the plain walk.
void Walk(Query* q, u32 offset, const float* a, const float* b, u32 axis, u32 depth, float margin) {
    for (;;) {
        if (depth++ >= ST_WALK_DEPTH_MAX) return;
        const u8* node = NodeAt(q, offset);
        TestObjects(q, node);
        const float split = LeReadF32(node + 8);
        const float u = a[axis] - split, v = b[axis] - split;
        const u32 low = LeRead32(node), high = LeRead32(node + 4);
        const u32 next = axis ^ 1;
        if (u > margin && v > margin) {
            if (!high) return;
            offset = high;
        } else if (u <= -margin && v <= -margin) {
            if (!low) return;
            offset = low;
        } else if (u == v) {
            // Parallel to the split within the radius: no point to divide at, so both sides take
            // the whole piece.
            if (low) Walk(q, low, a, b, next, depth, 0.0f);
            if (high) Walk(q, high, a, b, next, depth, 0.0f);
            return;
        } else {
            float m[3];
            Lerp(a, b, u / (u - v), m);
            const float* lowFrom = u >= v ? m : a;
            const float* lowTo = u >= v ? b : m;
            const float* highFrom = u >= v ? a : m;
            const float* highTo = u >= v ? m : b;
            if (low) Walk(q, low, lowFrom, lowTo, next, depth, 0.0f);
            if (high) Walk(q, high, highFrom, highTo, next, depth, 0.0f);
            return;
        }
        axis = next;
    }
}

}  // namespace

u32 StQueryLine(SightComponent* sight, const float* from3, const float* to3, u32 flags, float* fraction,
                float radius) {
    ASSERT(sight);
    ASSERT(fraction);
    const SightData* d = sight->data;
    if (!d || d->nodes.IsEmpty()) return 0;
    Query q{sight, d, {}, {}, flags ? flags : ST_DEFAULT_MASK, radius, 1.0f};
    std::memcpy(q.from, from3, sizeof q.from);
    std::memcpy(q.to, to3, sizeof q.to);
    // After 2^32 queries old stamps would match again and skip their objects.
    if (++sight->queryCounter == 0) {
        std::memset(sight->stamps.Data(), 0, size_t(sight->stamps.Count()) * sizeof(u32));
        sight->queryCounter = 1;
    }
    Walk(&q, 0, q.from, q.to, 0, 0, radius > 0.0f ? radius : 0.0f);
    *fraction = q.fraction;
    return q.fraction < 1.0f ? 1 : 0;
}
