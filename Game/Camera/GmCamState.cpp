// The camera state's steps: easing, the pitch curve, the terrain-following pitch, the lift above
// the terrain and the standard input.
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmCamInternal.h"

namespace {

// Infinity marks "no value yet" in yaws, timers and smoothed points, and std::isfinite tests for
// it. Adding a frame time to an unset timer leaves it unset. GmCamStateUpdate also passes it as a
// speed limit, where it means no limit.
constexpr float GMCS_UNSET = std::numeric_limits<float>::infinity();
constexpr float GMCS_PI = 3.14159265f;
constexpr float GMCS_TWO_PI = 6.2831853f;

float GmcsClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Brings an angle into (-pi, pi]: 3.5 becomes about -2.783. A non-finite angle comes back as it
// went in, so an unset yaw stays unset rather than turning into the NaN that std::remainder gives
// for infinity.
float GmcsWrap(float a) {
    if (!std::isfinite(a)) return a;
    a = std::remainder(a, GMCS_TWO_PI);  // [-pi, pi]
    if (a <= -GMCS_PI) a += GMCS_TWO_PI;
    return a;
}

// With an infinite goal, the next snapping call of GmCamSmoothPointTo measures an infinite jump,
// so the point lands on its first real position instead of easing in from a stale one.
void GmcsSetUnset(GmCamSmoothPoint* p) {
    for (int i = 0; i < 3; ++i) p->cur[i] = p->goal[i] = GMCS_UNSET;
}

Vec3 GmcsSub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float GmcsDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 GmcsCross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 GmcsClosestOnSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = GmcsSub(b, a);
    const float len = GmcsDot(ab, ab);
    // A segment whose ends coincide has no direction; t = 0 picks point a and avoids dividing by
    // zero.
    float t = len > 0.0f ? GmcsDot(GmcsSub(p, a), ab) / len : 0.0f;
    t = GmcsClamp(t, 0.0f, 1.0f);
    return {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t};
}

}  // namespace

// Sets the values that outlive a reset, then lets GmCamStateReset fill in the rest. Yaw starts
// unset and is taken from the aim direction at the first GmCamStateUpdate.
void GmCamStateDefaults(GmCamState* s) {
    s->pitchMode = 1;
    s->curveFarPitch = 0.5235988f;
    s->curveNearPitch = -0.3926991f;
    s->curveFar = 750.0f;
    s->curveNear = 25.0f;
    s->yaw = GMCS_UNSET;
    s->pitch = 0.0f;
    s->distance = 400.0f;
    s->height = 0.0f;
    s->flags = 0;
    s->savedYawGoal = GMCS_UNSET;
    s->savedDistanceGoal = 400.0f;
    s->rate = GMCAM_RATE_DEFAULT;
    for (float& t : s->timers) t = GMCS_UNSET;
    s->timers[GMCAM_T_RESET] = 0.0f;
    s->yawGoal = GMCS_UNSET;
    s->pitchGoal = GMCAM_PLACE_PITCH;
    s->distanceGoal = 400.0f;
    s->distanceMax = 750.0f;
    s->distanceMin = 25.0f;
    s->heightGoal = 0.0f;
    GmCamStateReset(s);
}

// Drops the yaw goal and the smoothed points but keeps the current yaw, pitch and distance with
// their limits and goals. The next GmCamStateUpdate then seeds the yaw goal from its direction
// argument and snaps the eyes and the target.
void GmCamStateReset(GmCamState* s) {
    s->yawGoal = GMCS_UNSET;
    s->savedYawGoal = GMCS_UNSET;
    s->rate = GMCAM_RATE_DEFAULT;
    s->timers[GMCAM_T_RESET] = 0.0f;
    s->heightGoal = 0.0f;
    s->flags &= static_cast<u8>(~GMCAM_FLAG_FREE_LOOK);
    s->fov = {GMCAM_FOV, GMCAM_FOV};
    GmcsSetUnset(&s->eye);
    GmcsSetUnset(&s->reverseEye);
    GmcsSetUnset(&s->target);
}

void GmCamSetYawGoal(GmCamState* s, float yaw) {
    s->yawGoal = GmcsWrap(yaw);
    if (std::isfinite(s->yaw) && std::isfinite(s->yawGoal)) {
        // Shifts the current yaw by whole turns until it lies within half a turn of the goal, so
        // easing takes the short way round. With yaw 3.0 and goal -3.0 the yaw becomes about
        // -3.283 and has 0.283 to travel instead of 6.
        s->yaw = s->yawGoal + std::remainder(s->yaw - s->yawGoal, GMCS_TWO_PI);
    }
    if (s->flags & GMCAM_FLAG_REMEMBER) s->savedYawGoal = s->yawGoal;
}

void GmCamSetDistanceGoal(GmCamState* s, float distance) {
    s->distanceGoal = distance;
    if (s->flags & GMCAM_FLAG_REMEMBER) s->savedDistanceGoal = distance;
}

// Moves p->cur a fraction rate * dt of the way to g, by at most limit * dt. With snap set, a large
// jump of the goal moves the point there at once.
void GmCamSmoothPointTo(GmCamSmoothPoint* p, const float* g, float dt, float limit, float rate, bool snap) {
    const float d0 = g[0] - p->goal[0], d1 = g[1] - p->goal[1], d2 = g[2] - p->goal[2];
    const float jump = d0 * d0 + d1 * d1 + d2 * d2;
    // The jump runs from the old goal to the new one, so a point that merely lags behind does not
    // snap. The negated test also sends infinite and NaN jumps here, which is how unset points get
    // their first value.
    if (snap && !(jump < GMCAM_SNAP_SQ)) {
        for (int i = 0; i < 3; ++i) p->cur[i] = p->goal[i] = g[i];
        return;
    }
    // Capping the fraction at 1 keeps a long frame from overshooting: at rate 10, a dt of 0.016
    // covers 0.16 of the gap and any dt from 0.1 up covers all of it.
    const float k = GmcsClamp(rate * dt, 0.0f, 1.0f);
    float c[3], m2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        p->goal[i] = g[i];
        c[i] = p->cur[i] + k * (g[i] - p->cur[i]);
        m2 += (c[i] - p->cur[i]) * (c[i] - p->cur[i]);
    }
    const float step = limit * dt;
    if (step * step >= m2) {
        for (int i = 0; i < 3; ++i) p->cur[i] = c[i];
    } else {
        // Shortens the eased move to the allowed length and keeps its direction: a move of 3.2
        // with a step of 1.6 is halved.
        const float f = step / std::sqrt(m2);
        for (int i = 0; i < 3; ++i) p->cur[i] += (c[i] - p->cur[i]) * f;
    }
}

void GmCamSmoothValueTo(GmCamSmoothValue* v, float dt) {
    v->cur += GmcsClamp(10.0f * dt, 0.0f, 1.0f) * (v->goal - v->cur);
}

// Maps a distance to a pitch between the near and far curve pitches. The exponent 0.35 makes the
// pitch change fastest close in: with the default curve, 400 is about 52% of the way from 25 to
// 750 but gives e of about 0.77 and a pitch of about 0.314.
float GmCamPitchForDistance(const GmCamState& s, float d) {
    const float n = s.curveNear, f = s.curveFar;
    const float a = 1.0f;
    const float b = std::pow(std::fmax(d + 1.0f - n, 0.0f), 0.35f);
    const float c = std::pow(f + 1.0f - n, 0.35f);
    float e;
    // Distances at or below the near end give 0 and those at or past the far end give 1. If both
    // ends are equal one of these cases applies, so the division below never sees c equal to a.
    if (b <= a) e = 0.0f;
    else if (b >= c) e = 1.0f;
    else e = (b - a) / (c - a);
    return s.curveNearPitch + e * (s.curveFarPitch - s.curveNearPitch);
}

// Raises the pitch until the line from A to the eye clears the terrain profile. Up is towards
// smaller z; x is the line's z change per unit of horizontal distance, so a smaller x means a
// higher eye. Points must come in order of growing distance from A.
float GmCamPitchOverProfile(const Vec3* pts, u32 count, const float* A, const float* u, float pitch, float D) {
    if (count < 2) {
        LogPrintA(2, "GmCam: terrain profile of %u points", count);
        return pitch;
    }
    const float x0 = -std::tan(pitch);
    float x = x0;
    // (h, v) of point i.
    auto hv = [&](u32 i, float* h, float* v) {
        const float dx = pts[i].x - A[0], dy = pts[i].y - A[1];
        *h = std::sqrt(dx * dx + dy * dy);
        *v = (pts[i].z - A[2]) - 40.0f * *h / D;
    };
    u32 stop = 0;
    for (u32 i = 1; i < count; ++i) {
        float h, v;
        hv(i, &h, &v);
        const float w = std::fmin(x * h, v);
        // The higher of line and terrain at this point is already D or more from A, so the eye
        // sits before it; the part of the segment leading here is handled after the loop.
        if (D * D <= h * h + w * w) {
            stop = i;
            break;
        }
        // Tilts the line to pass through this point if it runs below it. With D = 400, h = 100 and
        // terrain 60 above A, v is -70; a pitch of 0.5 has x of about -0.546, so x becomes -0.7
        // and the pitch about 0.611. Points nearer than 25 are skipped because their slopes would
        // be extreme.
        if (h >= 25.0f && x >= v / h) x = v / h;
    }
    if (stop) {
        float ph, pv;
        hv(stop - 1, &ph, &pv);
        u32 q = stop;
        float qh = 0.0f, qv = 0.0f;
        // Points at the same horizontal distance as the last cleared one give no slope, so they
        // are passed over before the segment is formed.
        for (; q < count; ++q) {
            hv(q, &qh, &qv);
            if (qh != ph) break;
        }
        if (q < count) {
            if (!(qh > ph)) {
                LogPrintA(2, "GmCam: terrain profile out of order");
                return pitch;
            }
            if (!(x * qh <= qv)) {
                const float m = (qv - pv) / (qh - ph);
                const float b = qv - qh * m;
                bool inside = false;
                if (x != m) {
                    // Where the line meets the terrain segment v = m * h + b. If that crossing is
                    // D or more from A, the eye stops short of it and the pitch stands.
                    const float hs = b / (x - m);
                    inside = D * D <= hs * hs + (x * hs) * (x * hs);
                }
                if (!inside) {
                    // Otherwise finds where the segment reaches distance D from A, solving h * h +
                    // (m * h + b)^2 = D * D for the larger root, and aims the line at that point.
                    const float disc = (2 * m * b) * (2 * m * b) - 4 * (m * m + 1) * (b * b - D * D);
                    const float h1 = (std::sqrt(std::fmax(disc, 0.0f)) - 2 * m * b) / (2 * (m * m + 1));
                    if (h1 > 0.0f) x = (b + m * h1) / h1;
                }
            }
        }
    }
    // An untouched slope returns the caller's pitch exactly, without a trip through tan and atan.
    if (x != x0 && std::isfinite(x)) return -std::atan(x);
    return pitch;
}

// Samples the terrain from A for D units against u, the side on which the eye lies, and fits the
// pitch to it. The samples live in s->terrain, which each call overwrites.
float GmCamTerrainPitch(GmCamState* s, const float* u, float pitch, float D, const float* A) {
    if ((u[0] == 0.0f && u[1] == 0.0f) || (s->flags & GMCAM_FLAG_NO_TERRAIN)) return pitch;
    s->terrain.Clear();
    const float from[2] = {A[0], A[1]};
    const float to[2] = {A[0] - D * u[0], A[1] - D * u[1]};
    GmCamHostGet().terrainLine(from, to, &s->terrain);
    return GmCamPitchOverProfile(s->terrain.Data(), s->terrain.Count(), A, u, pitch, D);
}

// Moves a sphere of radius r from s towards +z and reports how far it gets before touching the
// triangle, if that is less than limit. The triangle's winding must give a normal with negative z.
// On a flat triangle at z = 0, a centre at -10000 with r = 50 gives 9950.
bool GmCamSweepSphere(const Vec3& s, float r, float limit, const Vec3& a, const Vec3& b, const Vec3& c, float* tOut) {
    Vec3 n = GmcsCross(GmcsSub(b, a), GmcsSub(c, a));
    const float nl = std::sqrt(GmcsDot(n, n));
    // A triangle without area has no normal; it is rejected before the division.
    if (!(nl > 0.0f)) return false;
    n = {n.x / nl, n.y / nl, n.z / nl};
    const float dist0 = GmcsDot(n, GmcsSub(s, a));
    const float denom = n.z;  // the sweep runs along (0, 0, 1)
    // Rejects a start behind the triangle's plane and a triangle that does not face the incoming
    // sphere.
    if (dist0 < 0.0f || denom >= 0.0f) return false;
    const float tPlane = dist0 > r ? (dist0 - r) / -denom : 0.0f;
    const Vec3 q = {s.x - r * n.x, s.y - r * n.y, s.z + tPlane - r * n.z};
    // Inside test by the edges' sides.
    const Vec3 c0 = GmcsCross(GmcsSub(b, a), GmcsSub(q, a));
    const Vec3 c1 = GmcsCross(GmcsSub(c, b), GmcsSub(q, b));
    const Vec3 c2 = GmcsCross(GmcsSub(a, c), GmcsSub(q, c));
    float t;
    if (GmcsDot(c0, n) >= 0.0f && GmcsDot(c1, n) >= 0.0f && GmcsDot(c2, n) >= 0.0f) {
        t = tPlane;
    } else {
        // The contact falls outside the triangle, so an edge or corner is what the sphere can
        // touch. The nearest boundary point is taken and the centre's path is intersected with a
        // sphere of radius r around it.
        Vec3 best = GmcsClosestOnSegment(q, a, b);
        float bestD = GmcsDot(GmcsSub(q, best), GmcsSub(q, best));
        for (const Vec3& k : {GmcsClosestOnSegment(q, b, c), GmcsClosestOnSegment(q, c, a)}) {
            const float d = GmcsDot(GmcsSub(q, k), GmcsSub(q, k));
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        // The sphere's centre reaches within r of that point.
        const Vec3 m = GmcsSub(s, best);
        const float bb = m.z;
        const float cc = GmcsDot(m, m) - r * r;
        const float disc = bb * bb - cc;
        if (disc < 0.0f) return false;
        t = -bb - std::sqrt(disc);
        if (t < 0.0f) {
            // A negative root with the start outside that sphere means the point lies behind the
            // motion. If the start already overlaps, the distance is 0.
            if (cc > 0.0f) return false;
            t = 0.0f;
        }
    }
    if (!(t < limit)) return false;
    *tOut = t;
    return true;
}

// Raises p until a sphere of radius r around it rests on the terrain, or returns p unchanged if it
// already clears it or no usable samples cover it. It never lowers p.
Vec3 GmCamLiftAboveTerrain(const Vec3& p, float r) {
    const GmCamHost& host = GmCamHostGet();
    float rect[4];
    host.mapRect(rect);
    if (!(p.x >= rect[0] && p.y >= rect[1] && p.x < rect[2] && p.y < rect[3])) return p;
    u32 sr[4];
    host.sampleRect(sr);
    if (sr[2] <= sr[0] + 1 || sr[3] <= sr[1] + 1) return p;
    // Columns count from the rectangle's low x edge, but rows count from its high y edge
    // downwards, so fy is flipped.
    const float fx = p.x - rect[0], fy = rect[3] - p.y;
    i64 c0 = static_cast<i64>(std::floor(std::fmax(fx - r, 0.0f) / GMCAM_CELL));
    i64 c1 = static_cast<i64>(std::ceil((fx + r) / GMCAM_CELL));
    i64 w0 = static_cast<i64>(std::floor(std::fmax(fy - r, 0.0f) / GMCAM_CELL));
    i64 w1 = static_cast<i64>(std::ceil((fy + r) / GMCAM_CELL));
    // Both corner samples of every cell stay inside the sample rectangle.
    c0 = std::max<i64>(c0, sr[0]);
    w0 = std::max<i64>(w0, sr[1]);
    // Cell c needs samples c and c + 1, so the end of the cell range stays one below the end of
    // the sample range. With fx = 300 and r = 50 the cells are 2 and 3 and the samples 2 to 4.
    c1 = std::min<i64>(c1, i64(sr[2]) - 1);
    w1 = std::min<i64>(w1, i64(sr[3]) - 1);
    if (c0 >= c1 || w0 >= w1) return p;
    constexpr u32 MAX_SPAN = 4;  // r = 50 over 96-unit cells touches at most 2 x 2 cells
    if (c1 - c0 > MAX_SPAN || w1 - w0 > MAX_SPAN) return p;
    const u32 cols = u32(c1 - c0) + 1, rows = u32(w1 - w0) + 1;
    float h[(MAX_SPAN + 1) * (MAX_SPAN + 1)];
    const u32 want[4] = {u32(c0), u32(w0), u32(c1) + 1, u32(w1) + 1};
    if (!host.samples(want, h, cols * rows)) return p;
    const Vec3 s = {p.x, p.y, p.z - 10000.0f};
    // The sweep starts 10000 above p and only counts contacts before it is back at p's own height.
    // Over flat ground at z = 0 with r = 50, p.z = 20 becomes -50, while p.z = -100 finds no
    // contact.
    float best = 10000.0f;
    bool hit = false;
    for (u32 w = 0; w + 1 < rows; ++w) {
        for (u32 c = 0; c + 1 < cols; ++c) {
            const float x0 = rect[0] + GMCAM_CELL * float(c0 + c), x1 = x0 + GMCAM_CELL;
            const float y0 = rect[3] - GMCAM_CELL * float(w0 + w), y1 = y0 - GMCAM_CELL;
            const float h00 = h[w * cols + c], h01 = h[w * cols + c + 1];
            const float h10 = h[(w + 1) * cols + c], h11 = h[(w + 1) * cols + c + 1];
            float t;
            if (GmCamSweepSphere(s, r, best, {x0, y0, h00}, {x1, y0, h01}, {x0, y1, h10}, &t)) {
                // Each hit lowers the limit for the triangles that follow, which leaves the first
                // contact of the whole sweep.
                best = t;
                hit = true;
            }
            if (GmCamSweepSphere(s, r, best, {x0, y1, h10}, {x1, y0, h01}, {x1, y1, h11}, &t)) {
                best = t;
                hit = true;
            }
        }
    }
    return hit ? Vec3{s.x, s.y, s.z + best} : p;
}

void GmCamStateUpdate(GmCamState* s, float dt, float rate, const float* aim, const float* dir, float fovGoal) {
    const GmCamHost& host = GmCamHostGet();
    // The order matters: the yaw goal is seeded from the direction, then the current yaw and the
    // saved yaw copy it, so the easing below works on finite numbers.
    if (!std::isfinite(s->yawGoal)) GmCamSetYawGoal(s, std::atan2(dir[1], dir[0]));
    if (!std::isfinite(s->yaw)) s->yaw = s->yawGoal;
    if (!std::isfinite(s->savedYawGoal)) s->savedYawGoal = s->yawGoal;
    ASSERT_MSG(std::isfinite(s->savedYawGoal), "GmCam: saved yaw unset");
    if (rate == GMCAM_RATE_DEFAULT) {
        // After a caller has used its own rate, the default returns gradually; a non-default rate
        // takes effect at once.
        s->rate += (GMCAM_RATE_DEFAULT - s->rate) * dt;
        rate = s->rate;
    } else {
        s->rate = rate;
    }
    const float k = GmcsClamp(rate * dt, 0.0f, 1.0f);
    s->distanceGoal = GmcsClamp(s->distanceGoal, s->distanceMin, s->distanceMax);
    if (s->pitchMode == 0) s->pitchGoal = GmCamPitchForDistance(*s, s->distanceGoal);
    s->yaw += (s->yawGoal - s->yaw) * k;
    s->pitch += (s->pitchGoal - s->pitch) * k;
    s->distance += (s->distanceGoal - s->distance) * k;
    s->height += (s->heightGoal - s->height) * k;
    // With a negative pitch the eye sits below the aim point. Limiting the distance keeps that
    // drop to 60 units: at -0.5 the limit is about 125. The 0.001 floor avoids dividing by almost
    // zero, and distanceMin wins if the two conflict.
    if (s->pitchMode == 1 && s->pitch < 0.0f)
        s->distance = std::fmax(std::fmin(s->distance, 60.0f / std::fmax(std::sin(-s->pitch), 0.001f)), s->distanceMin);
    float A[3] = {aim[0], aim[1], aim[2] + s->height};
    if (A[2] > GMCAM_Z_CEILING) A[2] = GMCAM_Z_CEILING;
    const float c = std::cos(s->yaw), sn = std::sin(s->yaw);
    const float d = s->distance;
    float pe = s->pitch, pr = s->pitch;
    if (!(s->flags & (GMCAM_FLAG_HIGH_EYES | GMCAM_FLAG_NO_TERRAIN))) {
        const float fwd[2] = {c, sn}, back[2] = {-c, -sn};
        pe = GmCamTerrainPitch(s, fwd, s->pitch, d, A);
        pr = GmCamTerrainPitch(s, back, s->pitch, d, A);
    }
    float E[3] = {A[0] - std::cos(pe) * c * d, A[1] - std::cos(pe) * sn * d, A[2] - std::sin(pe) * d};
    float R[3] = {A[0] + std::cos(pr) * c * d, A[1] + std::cos(pr) * sn * d, A[2] - std::sin(pr) * d};
    if ((s->flags & GMCAM_FLAG_HIGH_EYES) && !(s->flags & GMCAM_FLAG_NO_TERRAIN)) {
        // High eyes ignore the terrain profile; they are simply kept at least 100 above the ground
        // beneath them.
        E[2] = std::fmin(E[2], host.altitude(E[0], E[1]) - 100.0f);
        R[2] = std::fmin(R[2], host.altitude(R[0], R[1]) - 100.0f);
    }
    float lift = 0.0f;
    if (E[2] > GMCAM_Z_CEILING) lift = GMCAM_Z_CEILING - E[2];
    // The larger of the two corrections wins and moves both eyes and the aim point together, which
    // keeps the viewing angles. If E is over by 5 and R by 8, all three move by -8.
    if (R[2] > GMCAM_Z_CEILING && GMCAM_Z_CEILING - R[2] <= lift) lift = GMCAM_Z_CEILING - R[2];
    if (lift != 0.0f) {
        E[2] += lift;
        R[2] += lift;
        A[2] += lift;
    }
    if (!(s->flags & GMCAM_FLAG_NO_SIGHT) && d > 55.0f) {
        float f = 1.0f;
        // f is the fraction of the way from A to E that stays in view; the eye is pulled in to it.
        // Lifting comes afterwards because the shortened position may be close to the ground.
        if (host.sight(A, E, &f) && f >= 0.0f && f <= 1.0f)
            for (int i = 0; i < 3; ++i) E[i] = A[i] + (E[i] - A[i]) * f;
        const Vec3 lifted = GmCamLiftAboveTerrain({E[0], E[1], E[2]}, GMCAM_LIFT_RADIUS);
        E[0] = lifted.x;
        E[1] = lifted.y;
        E[2] = lifted.z;
    }
    GmCamSmoothPointTo(&s->eye, E, dt, GMCS_UNSET, 10.0f, true);
    GmCamSmoothPointTo(&s->reverseEye, R, dt, GMCS_UNSET, 10.0f, true);
    GmCamSmoothPointTo(&s->target, A, dt, GMCS_UNSET, 10.0f, true);
    s->fov.goal = fovGoal;
    GmCamSmoothValueTo(&s->fov, dt);
    for (float& t : s->timers) t += dt;
}

// Applies a drag to goal and current value alike, so the view follows without easing. Turning
// takes precedence over zooming when both bits are set.
void GmCamStandardDrag(GmCamState* s, u32 buttons, float* dxdy) {
    const float dx = dxdy[0], dy = dxdy[1];
    if (buttons & GMCAM_DRAG_TURN) {
        if (dx != 0.0f) {
            GmCamSetYawGoal(s, s->yawGoal + dx * GMCAM_DRAG_YAW);
            if (std::isfinite(s->yawGoal)) s->yaw = s->yawGoal;
        }
        if (dy != 0.0f) {
            s->pitchGoal = GmcsClamp(s->pitchGoal + dy * GMCAM_DRAG_PITCH, -GMCAM_PITCH_LIMIT, GMCAM_PITCH_LIMIT);
            s->pitch = s->pitchGoal;
            // Mode 0 would overwrite the dragged pitch goal from the distance curve at the next
            // update.
            s->pitchMode = 1;
        }
    } else if ((buttons & GMCAM_DRAG_ZOOM) && dy != 0.0f) {
        // Zooming in slows down near a distance of 25, to no less than a fifth of full speed;
        // zooming out runs at full speed.
        const float factor = dy > 0.0f ? GmcsClamp((s->distanceGoal - 25.0f) * GMCAM_ZOOM_FACTOR, 0.2f, 1.0f) : 1.0f;
        GmCamSetDistanceGoal(s, GmcsClamp(s->distanceGoal + dy * factor * -750.0f, s->distanceMin, s->distanceMax));
        s->distance = s->distanceGoal;
        s->timers[GMCAM_T_ZOOM] = 0.0f;
    }
}

void GmCamStandardWheel(GmCamState* s, float n) {
    if (n == 0.0f) return;
    GmCamSetDistanceGoal(s, GmcsClamp(s->distanceGoal - n * GMCAM_WHEEL_STEP, s->distanceMin, s->distanceMax));
    s->distance = s->distanceGoal;
    s->timers[GMCAM_T_ZOOM] = 0.0f;
}

// Cubic weights for three neighbouring values that sum to 1 for every t. t = 0 gives 0, 1, 0 and t
// = 1 gives 0, 0, 1; t = 0.5 gives -0.09375, 0.6875, 0.40625.
void GmCamNoiseWeights(float t, float* w) {
    const float t2 = t * t, t3 = t2 * t;
    w[0] = -0.5f * t + 0.75f * t2 - 0.25f * t3;
    w[1] = 1.0f - 1.5f * t2 + 0.5f * t3;
    w[2] = 0.5f * t + 0.75f * t2 - 0.25f * t3;
}
