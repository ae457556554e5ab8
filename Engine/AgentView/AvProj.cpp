// Projectile views: launch, arc planning over the terrain profile, flight and arrival.
#include "Engine/AgentView/AvProj.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"

// Flies projectiles along the curve z = start + t * (gravity * t + vz), where a smaller z is
// higher and gravity is half the acceleration. A launch checks its input, takes a record from the
// free list or allocates one, plans the arc and links the record as active. Each draw then
// advances the active records, and those that arrive return to the free list. A launched pointer
// is therefore good only until arrival, after which its record may serve another projectile. The
// lists and the planning buffer are shared static state, so calls must not overlap.
struct AvProjectile {
    HModel model;
    float start[3];
    float end[3];
    float flightTime;
    float velocity[3];
    u32 flags;
    float elapsed;
    float gravity;
    u32 streakKind;
    ListLink link;
    // Not in the record: whether its streak was asked for, so that a model without streak points
    // is not asked again every frame.
    bool streakStarted;
};

namespace {

constexpr float FAR_SQ = 25000000.0f;
constexpr float NEAR_SQ = 144.0f;
constexpr float LIFT_MIN_TIME = 0.25f;
constexpr float LATE = 1.0f;
constexpr u32 CREATE_FLAGS = 2;
constexpr u32 BLEND_WHOLE = 6;
constexpr float DIAGONAL = 0.57735f;

struct State {
    bool constructed = false;
    ListHead active, free;
    Array<Vec3> profile{21};
};

// The lists must know the link's offset before their first use, so they are reached only through
// here.
State& S() {
    static State s;
    if (!s.constructed) {
        ListConstruct(&s.active, LIST_OFFSET(AvProjectile, link));
        ListConstruct(&s.free, LIST_OFFSET(AvProjectile, link));
        s.constructed = true;
    }
    return s;
}

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Linking into the free list also takes the record off the active one: draw and shutdown do no
// unlinking of their own for it.
void Release(AvProjectile* p) {
    if (p->model) HandleClose(p->model);
    p->model = nullptr;
    ListNodeLink(&S().free, p, LIST_LINK_BEFORE, nullptr);
}

// The arc from start to end in time T over the terrain between them: horizontal velocity and the
// initial vertical one, and the gravity that lands it on the end at T.
bool Plan(const float* start, const float* end, float T, float* velocity, float* gravity) {
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    ASSERT(dx != 0 || dy != 0 || end[2] != start[2]);
    Array<Vec3>& points = S().profile;
    points.Clear();
    if (!MapQueryTerrainLine(start, end, &points) || points.Count() == 0) return false;
    const float endRel = end[2] - start[2];
    for (Vec3& v : points) {
        const float px = v.x - start[0], py = v.y - start[1];
        // Each terrain point becomes its ground distance from the start and its height relative to
        // the start, which reduces the arc to two dimensions.
        v = Vec3{std::sqrt(px * px + py * py), 0.0f, v.z - start[2]};
    }
    points.Last().z = std::min(points.Last().z, endRel);
    const float s = points.Last().x / T;
    if (s == 0.0f) return false;
    float g = AV_PROJ_GRAVITY;
    // Solves gravity * T * T + vz * T = endRel for vz, so the arc meets the end at T whatever
    // gravity is chosen.
    float vz = endRel / T - T * g;
    if (T > LIFT_MIN_TIME) {
        for (u32 i = 1; i + 1 < points.Count(); ++i) {
            const float b = points[i].x, d = points[i].z, t = b / s;
            // A larger z is lower, so points that the arc already clears are skipped here.
            if (!(t * (t * g + vz) > d)) continue;
            const float f = T * b * (b - s * T);
            // At either end of the flight the height does not depend on gravity, so no value could
            // help.
            if (f == 0.0f) continue;
            // The gravity that puts the arc exactly on this point. With T = 1, speed 1000, level
            // ends and a ridge of -300 at distance 500, the default 720 reaches only -180 there,
            // so gravity becomes 1200 and vz -1200. More gravity lifts the arc everywhere between
            // its ends, so points cleared earlier stay cleared.
            g = std::min(s * (T * s * d - b * endRel) / f, AV_PROJ_GRAVITY_MAX);
            vz = endRel / T - T * g;
        }
    }
    const float len = std::sqrt(dx * dx + dy * dy);
    velocity[0] = len > 0.0f ? s * dx / len : 0.0f;
    velocity[1] = len > 0.0f ? s * dy / len : 0.0f;
    velocity[2] = vz;
    *gravity = g;
    // The vertical limit also bounds the flight time: level ends at default gravity need vz =
    // -5040 for T = 7, which is refused.
    return (velocity[0] != 0.0f || velocity[1] != 0.0f) && std::fabs(g) <= AV_PROJ_GRAVITY_MAX &&
           std::fabs(vz) <= AV_PROJ_VERTICAL_MAX;
}

// A zero or non-finite vector is refused and left as it was.
bool Normalise(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    for (u32 i = 0; i < 3; ++i) v[i] /= len;
    return true;
}

void Place(AvProjectile* p) {
    const float t = p->elapsed;
    const float* v = p->velocity;
    const float pos[3] = {p->start[0] + v[0] * t, p->start[1] + v[1] * t,
                          p->start[2] + t * (p->gravity * t + v[2])};
    // This is the derivative of the position, hence the factor 2 on gravity.
    float f[3] = {v[0], v[1], 2.0f * p->gravity * t + v[2]};
    if (!Normalise(f)) {
        AvLog(2, u"Projectile forward: (%g,%g,%g)", double(f[0]), double(f[1]), double(f[2]));
        f[0] = f[1] = f[2] = DIAGONAL;
    }
    if (p->flags & AV_PROJ_BACKWARDS)
        for (float& c : f) c = -c;
    // Perpendicular to f and leaning to negative z: for level flight along x it is (0, 0, -1),
    // straight up.
    float u[3] = {f[0] * f[2], f[1] * f[2], -(f[0] * f[0] + f[1] * f[1])};
    float side[3] = {0, 0, 0};
    bool ok = Normalise(u);
    if (ok) {
        side[0] = u[1] * f[2] - u[2] * f[1];
        side[1] = u[2] * f[0] - u[0] * f[2];
        side[2] = u[0] * f[1] - u[1] * f[0];
        ok = Normalise(side);
    }
    if (!ok) AvLog(2, u"Projectile forward: (%g,%g,%g)", double(f[0]), double(f[1]), double(f[2]));
    // These gather the y and then the z components of side, f and u, not the axes themselves.
    const float forward[3] = {side[1], f[1], u[1]};
    const float up[3] = {side[2], f[2], u[2]};
    ModelSetPositionUp(p->model, pos, forward, up);
}

// The streak reads the model's streak points itself every frame, so it follows the projectile. Its
// first update comes in this same frame and already counts this step, so the time left is counted
// from the step's start: its emission ends exactly on arrival. Its last segments then fade in the
// streak list.
void UpdateStreak(AvProjectile* p, float remaining) {
    if (p->streakStarted) return;
    p->streakStarted = true;
    AvStreakCreate(p->streakKind, p->model, remaining, AV_STREAK_LIST_ONLY);
}

}  // namespace

AvProjectile* AvProjLaunch(const char16_t* name, const float* start3, const float* end3, float flightTime,
                           u32 flags) {
    // Points come from server positions: every component is checked, not only x.
    if (!name || !start3 || !end3 || flightTime == 0.0f || !std::isfinite(flightTime)) return nullptr;
    if (!Finite3(start3) || !Finite3(end3)) return nullptr;
    if (!ModelPreload(name)) return nullptr;
    const float dx = end3[0] - start3[0], dy = end3[1] - start3[1];
    const float sq = dx * dx + dy * dy;
    // Only the ground distance counts, so a shot with less than 12 units across is refused however
    // high it climbs.
    if (sq > FAR_SQ || sq < NEAR_SQ) return nullptr;
    State& s = S();
    auto* p = static_cast<AvProjectile*>(ListFirst(&s.free));
    if (!p) {
        p = new AvProjectile{};
        ListInit(&p->link);
    }
    p->model = ModelCreate(name, start3, CREATE_FLAGS, nullptr);
    for (u32 i = 0; i < 3; ++i) {
        p->start[i] = start3[i];
        p->end[i] = end3[i];
    }
    // Unreachable after the distance check, kept so that planning never sees equal points.
    if (p->start[0] == p->end[0] && p->start[1] == p->end[1])
        for (float& c : p->end) c += 1.0f;
    p->elapsed = 0;
    p->streakKind = 0;
    p->streakStarted = false;
    p->flags = flags;
    p->flightTime = flightTime;
    // The model already exists here, so a refused plan has to go through Release, which closes it
    // and keeps the record for reuse.
    if (!Plan(p->start, p->end, p->flightTime, p->velocity, &p->gravity)) {
        Release(p);
        return nullptr;
    }
    ModelPlaySequence(p->model, AV_PROJ_FLIGHT_SEQUENCE, BLEND_WHOLE);
    ListNodeLink(&s.active, p, LIST_LINK_BEFORE, nullptr);
    return p;
}

void AvProjSetStreak(AvProjectile* projectile, u32 kind) {
    if (!projectile) return;
    if (kind >= AV_PROJ_STREAK_KINDS) {
        AvLog(2, u"AvProj: streak kind %u ignored", kind);
        return;
    }
    projectile->streakKind = kind;
}

void AvProjDraw(Array<HGrModel>* list, float dt) {
    State& s = S();
    auto* p = static_cast<AvProjectile*>(ListFirst(&s.active));
    while (p) {
        // Fetched before Release can move p to the other list.
        auto* next = static_cast<AvProjectile*>(ListNext(&s.active, p));
        const float elapsed = p->elapsed + dt;
        if (elapsed <= p->flightTime) {
            const float before = p->elapsed;
            p->elapsed = elapsed;
            Place(p);
            ModelUpdate(p->model, list, dt, 0);
            // The first step has before = 0 and starts no streak. In a one-second flight with
            // steps of 0.1, the second step asks for 0.9 seconds.
            if (before != 0.0f && p->streakKind) UpdateStreak(p, std::max(0.0f, p->flightTime - before));
        } else {
            // The sound is placed at the planned end, not at the overshot position. A step that
            // ends a full second or more late retires the projectile silently.
            if (elapsed - p->flightTime < LATE) {
                const float* v = p->velocity;
                const float T = p->flightTime;
                const float at[3] = {p->start[0] + v[0] * T, p->start[1] + v[1] * T,
                                     p->start[2] + T * (p->gravity * T + v[2])};
                AvSoundModelIndexed(p->model, 0, at, false);
            }
            Release(p);
        }
        p = next;
    }
}

void AvProjShutdown() {
    State& s = S();
    while (auto* p = static_cast<AvProjectile*>(ListFirst(&s.active))) Release(p);
    // The active records were moved here first, so this loop deletes them all.
    while (auto* p = static_cast<AvProjectile*>(ListFirst(&s.free))) {
        ListNodeUnlink(&p->link);
        delete p;
    }
    s.profile.Free();
}

AvProjArc AvProjGetArc(const AvProjectile* p) {
    return {
        {p->velocity[0], p->velocity[1], p->velocity[2]}, p->gravity, p->elapsed, p->streakKind, p->model};
}
// Makes none of the launch's input checks, and after a refusal out may still hold the values of
// the refused arc.
bool AvProjPlanArc(const float* start3, const float* end3, float flightTime, AvProjArc* out) {
    *out = {};
    return Plan(start3, end3, flightTime, out->velocity, &out->gravity);
}
u32 AvProjActiveCountForTest() {
    return ListCount(&S().active);
}
u32 AvProjFreeCountForTest() {
    return ListCount(&S().free);
}
