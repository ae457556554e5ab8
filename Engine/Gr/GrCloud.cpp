/*
 * Runs particle clouds: emitters spawn particles along their smoothed path, particles move under
 * force, gravity and drag, may collide with planes, and are written out as triangles or quads.
 * GrCloudUpdate drives a frame: it steps the living particles, then lets the enabled emitters
 * spawn, and derives the bound from the box both phases widened. Create a cloud first, then add
 * emitters, since the other emitter setters address them by index. The curve setters bake keys
 * into tables indexed by age; colours and sizes share one rate, so their lengths are kept in step.
 * OutputVertices reads the tables and may reorder the particle array.
 */
#include "Engine/Gr/GrCloud.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 GEOMETRY_KEY = HandleKey("grgm");
// The transform stack whose top GrCloudSetEmitterTransform captures.
constexpr u32 EMITTER_STACK = 2;
constexpr float TWO_PI = 6.2831855f;
// Table samples per second of life, before the cap in GrCloudTableSamples.
constexpr float TABLE_RATE = 60.0f;

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Scale(const Vec3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
// Positive in front of the plane, negative behind it. It is a distance only if (a, b, c) has unit
// length, which GrCloudCollide also needs when it projects on the normal.
float PlaneAt(const Plane& p, const Vec3& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}
// An empty range makes the spawner skip the term altogether, so it draws no random number for it.
bool RangeEmpty(const GrRange& r) {
    return r.minimum == 0 && r.extent == 0;
}
// The longest life a particle can draw; it sizes the tables and reservations and bounds the
// emission backlog.
float LifeMax(const CGrCloud* c) {
    return c->life.minimum + c->life.extent;
}
u32 VerticesPerParticle(const CGrCloud* c) {
    return (c->flags & GR_CLOUD_QUADS) ? 4 : 3;
}

// Grows the box that GrCloudUpdate resets to inverted infinities, so the first point sets both
// corners.
void Widen(CGrCloud* c, const Vec3& p) {
    GrEffectWidenBox(&c->boundMin, &c->boundMax, p);
}

// Sample j stands for age j / rate; keys rise in time, the first repeated at time 0.
template <typename T, typename Mix>
void SampleCurve(u32 samples, float rate, u32 keyCount, const float* times, const T* values, Array<T>* out, Mix mix) {
    out->Clear();
    const float step = 1.0f / rate;
    float age = 0;
    for (u32 j = 0; j < samples; ++j, age += step) {
        // Finds the first key not earlier than this age. The search restarts for each sample,
        // which is affordable because tables are built only when a curve is set.
        u32 k = 0;
        while (k < keyCount && times[k] < age) ++k;
        // Past the last key the curve holds its last value.
        if (k == keyCount) {
            out->Push(values[keyCount - 1]);
            continue;
        }
        const float prevTime = k ? times[k - 1] : 0.0f;
        const T& prev = values[k ? k - 1 : 0];
        const float span = times[k] - prevTime;
        // Keys at times 0 and 2 with sizes 1 and 3 give f = 0.5 and size 2 at age 1. A zero span,
        // as with a first key at time 0, takes the key's own value instead of dividing by zero.
        const float f = span > 0 ? (age - prevTime) / span : 1.0f;
        out->Push(mix(prev, values[k], f));
    }
}

// Blends the four 8-bit channels separately, in float because a channel may fall as well as rise.
// The result is truncated: 0 to 255 at f = 0.5 gives 127.
u32 MixColor(const u32& a, const u32& b, float f) {
    u32 c = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float x = float((a >> shift) & 0xFF), y = float((b >> shift) & 0xFF);
        c |= (u32(x + (y - x) * f) & 0xFF) << shift;
    }
    return c;
}

float MixSize(const float& a, const float& b, float f) {
    return a + (b - a) * f;
}

// Rejects an empty curve before SampleCurve can read values[keyCount - 1].
bool CurveGiven(u32 keyCount, const void* times, const void* values) {
    if (keyCount && times && values) return true;
    LogPrintA(2, "GrCloud: a curve needs keys, times and values\n");
    return false;
}

// Positions and normals of the part's geoset vertices.
constexpr u32 SURFACE_FORMAT = 5;

// Clears both pointers after freeing, so it can be called again on the same emitter, or on one
// that never had a model.
void ReleaseModel(GrCloudEmitter* e) {
    if (e->model) HandleClose(e->model);
    delete e->parts;
    e->model = nullptr;
    e->parts = nullptr;
}

// The part's geoset vertices, or 0 when the part draws something else.
u32 PartVertices(HandleRecord* model, u32 part, const void** vertices, u32* format) {
    const GrIdObject* g = GrModelGetPartGeometry(model, part);
    if (!g || g->Type() != GR_ID_GEOSET) return 0;
    const auto* geoset = static_cast<const CGrGeoset*>(g);
    return DdiGeosetGetVertices(geoset->store->Id(), vertices, format);
}

// Does not keep the order of the array, so a loop that removes while walking must go from the end
// down, as GrCloudStep does.
void RemoveParticle(CGrCloud* c, u32 i) {
    c->particles.RemoveAtSwap(i);
}

}  // namespace

// Sixteen points on a circle of radius 0.5, 22.5 degrees apart. Entries four apart are a quarter
// turn from each other, so i, i+4, i+8 and i+12 (mod 16) form a square.
const Vec2 GR_CLOUD_ROTATION_TABLE[16] = {
    {0.5f, -0.0f},          {0.46193975f, -0.19134171f}, {0.35355338f, -0.35355338f}, {0.19134171f, -0.46193975f},
    {0.0f, -0.5f},          {-0.19134171f, -0.46193975f}, {-0.35355338f, -0.35355338f}, {-0.46193975f, -0.19134171f},
    {-0.5f, -0.0f},         {-0.46193975f, 0.19134171f}, {-0.35355338f, 0.35355338f}, {-0.19134171f, 0.46193975f},
    {0.0f, 0.5f},           {0.19134171f, 0.46193975f},  {0.35355338f, 0.35355338f},  {0.46193975f, 0.19134171f},
};

// Includes both ends of the life: 0.5 seconds gives 30 + 1 = 31 samples, if the cap allows it. The
// negated comparison also sends NaN to the cap. A life under one sixtieth of a second gives a
// single sample.
u32 GrCloudTableSamples(float life) {
    const float scaled = life * TABLE_RATE;
    if (!(scaled < float(GR_CLOUD_TABLE_MAX))) return GR_CLOUD_TABLE_MAX;
    return MathFloorUnsigned(scaled) + 1;
}

// The cloud owns its emitters' model handles and part lists, one reference on the child and the
// texture animation.
CGrCloud::~CGrCloud() {
    for (GrCloudEmitter& e : emitters) ReleaseModel(&e);
    if (child) child->Release();
    delete anim;
}

HGrCloud GrCloudCreate(u32 transformIndex, const Vec3* force, float size, const Vec3* gravity, float drag,
                       const float life[2], float childProbability, HGrCloud child, u32 flags) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    GrRange range;
    if (!GrRangeMake(&range, life)) return nullptr;
    // Life must be above zero because the curve setters divide by its maximum.
    if (!(range.minimum > 0)) {
        LogPrintA(2, "GrCloud: a life minimum must be above 0 (%g)\n", double(range.minimum));
        return nullptr;
    }
    // Written as a negated range test so that NaN is refused too.
    if (!(childProbability >= 0 && childProbability <= 1) || (childProbability != 0 && !child)) {
        LogPrintA(2, "GrCloud: a child probability (%g) needs a child cloud\n", double(childProbability));
        return nullptr;
    }
    auto* c = new CGrCloud;
    GrDynGeometryInit(c, transformIndex);
    c->force = *force;
    c->size = size;
    c->gravity = *gravity;
    c->drag = drag;
    c->life = range;
    // Stored as an integer from 0 to 32767, where 1.0 becomes 32767.
    c->childProbability = MathRoundUnsigned(childProbability * 32767.0f);
    if (child) {
        // This reference keeps the child alive after the caller closes its handle; the destructor
        // gives it back.
        c->child = GrCloudFromHandle(child);
        c->child->AddRef();
    }
    // Ground particles are built only in the quad branch of OutputVertices, so the ground flag
    // brings the quad flag with it.
    c->flags = (flags & GR_CLOUD_GROUND) ? flags | GR_CLOUD_QUADS : flags;
    // The colour table must never be empty: OutputVertices subtracts one from its count and reads
    // an entry for each particle. White is the colour until a curve is set.
    c->colors.Push(0xFFFFFFFFu);
    return HandleCreate(c, "HGrCloud", GEOMETRY_KEY);
}

// A handle to another kind of dynamic geometry fails the cast and trips the assertion, so callers
// use the result without a null test.
CGrCloud* GrCloudFromHandle(HGrCloud cloud) {
    auto* c = dynamic_cast<CGrCloud*>(GrIdObjectFromHandle(GR_ID_DYNASET, cloud));
    ASSERT_MSG(c, "GrCloud: not a cloud");
    return c;
}

// Returns the new emitter's index, which the other setters take, or -1 with the cloud unchanged
// when an argument is refused.
int GrCloudAddEmitter(HGrCloud cloud, u32 shape, float period, const float shapeSize[2], const Vec3* baseVelocity,
                      const float pathSpeed[2], const float radialSpeed[2], const float randomSpeed[2],
                      const float mass[2]) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    GrCloudEmitter e{};
    if (shape > GR_CLOUD_BALL) {
        LogPrintA(2, "GrCloud: emitter shape %u is above 4\n", shape);
        return -1;
    }
    // The period is a divisor here and the step of the emission loop in GrCloudSpawn; the mass is
    // inverted there.
    if (!(period > 0) || !(mass[0] > 0)) {
        LogPrintA(2, "GrCloud: period (%g) and mass minimum (%g) must be above 0\n", double(period), double(mass[0]));
        return -1;
    }
    if (!GrRangeMake(&e.shapeSize, shapeSize) || !GrRangeMake(&e.pathSpeed, pathSpeed) ||
        !GrRangeMake(&e.radialSpeed, radialSpeed) || !GrRangeMake(&e.randomSpeed, randomSpeed) ||
        !GrRangeMake(&e.mass, mass))
        return -1;
    e.shape = shape;
    e.period = period;
    // A full clock makes the first spawning step emit at once, at the very start of that step.
    e.clock = period;
    e.baseVelocity = *baseVelocity;
    GrMatrixIdentity(&e.transform);
    e.transform.flags = 0;
    c->emitters.Push(e);
    // The most particles this emitter can have alive together: a longest life of 2 seconds and a
    // period of 0.5 give 4 + 1 = 5. It is worked out in double and capped before the cast, since a
    // tiny period could exceed 32 bits.
    const double due = std::trunc(double(LifeMax(c)) / period) + 1;
    c->reservation += due < GR_CLOUD_MAX_RESERVE ? u32(due) : GR_CLOUD_MAX_RESERVE;
    c->particles.Reserve(c->particles.Count() + c->reservation);
    return int(c->emitters.Count() - 1);
}

void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (emitter >= c->emitters.Count()) return;
    GrCloudEmitter& e = c->emitters[emitter];
    e.transform = GrTransTop(EMITTER_STACK);
    // Until the first update the path starts where the emitter is, so the first emission is not
    // smeared along a line from the origin. Later, GrCloudSpawn maintains the previous position.
    if (!c->updated) e.previousPosition = {e.transform.m[3], e.transform.m[7], e.transform.m[11]};
}

// A null model detaches the present one. Otherwise the parts are checked before anything is
// released, so a refused call leaves the emitter's old model and parts in place.
void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HandleRecord* model, u32 count, const u32* parts) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (emitter >= c->emitters.Count()) return;
    GrCloudEmitter& e = c->emitters[emitter];
    if (!model) return ReleaseModel(&e);
    if (!count || !parts) {
        LogPrintA(2, "GrCloud: a model-surface emitter needs parts\n");
        return;
    }
    CGrModel* m = GrModelFromHandle(model);
    for (u32 i = 0; i < count; ++i) {
        const void* vertices;
        u32 format;
        if (parts[i] >= m->parts.Count() || !PartVertices(model, parts[i], &vertices, &format)) {
            LogPrintA(2, "GrCloud: model part %u is missing or has no vertices\n", parts[i]);
            return;
        }
    }
    // From here nothing can be refused. The emitter makes a handle of its own rather than keeping
    // the caller's, and ReleaseModel closes it.
    ReleaseModel(&e);
    m->AddRef();
    e.model = GrModelMakeHandle(m);
    e.parts = new Array<u32>(8);
    e.parts->Append(parts, count);
}

void GrCloudSetColorCurve(HGrCloud cloud, u32 keyCount, const float* keyTimes, const u32* keyColors) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!CurveGiven(keyCount, keyTimes, keyColors)) return;
    // One key needs no table unless sizes have one: both are read at the same index, so with a
    // size table present even a constant colour is sampled to full length.
    if (keyCount <= 1 && c->sizes.IsEmpty()) {
        c->colors.Clear();
        c->colors.Push(keyColors[0]);
        c->tableRate = 0;
        return;
    }
    const u32 n = GrCloudTableSamples(LifeMax(c));
    // Puts the last sample exactly at the longest life. With a single sample the rate is 0, and
    // each age then reads entry 0.
    c->tableRate = float(n - 1) / LifeMax(c);
    SampleCurve(n, c->tableRate, keyCount, keyTimes, keyColors, &c->colors, MixColor);
}

void GrCloudSetSizeCurve(HGrCloud cloud, u32 keyCount, const float* keyTimes, const float* keySizes) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!CurveGiven(keyCount, keyTimes, keySizes)) return;
    if (keyCount <= 1) {
        // Only the size table goes. The colour table and the shared rate stay, since colours may
        // still follow a curve.
        c->sizes.Free();
        c->size = keySizes[0];
        return;
    }
    const u32 n = GrCloudTableSamples(LifeMax(c));
    c->tableRate = float(n - 1) / LifeMax(c);
    SampleCurve(n, c->tableRate, keyCount, keyTimes, keySizes, &c->sizes, MixSize);
    // The index is clamped to the colour table's length, so a one-entry colour table would pin the
    // sizes to their first sample. It is stretched to the same length with its one colour.
    if (c->colors.Count() != n) {
        const u32 first = c->colors[0];
        c->colors.Clear();
        for (u32 i = 0; i < n; ++i) c->colors.Push(first);
    }
    // With a table present, size no longer sets what is drawn; it holds the largest key so that
    // the padding in GrCloudUpdate covers the particle at its biggest.
    float largest = 0;
    for (u32 i = 0; i < keyCount; ++i) largest = std::fmax(largest, keySizes[i]);
    c->size = largest;
}

void GrCloudSetPlanes(HGrCloud cloud, u32 count, const float* planes, const u32* kinds, const float* factors) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    // All kinds are checked before the old planes are cleared, so a bad one leaves the earlier set
    // working.
    for (u32 i = 0; i < count; ++i) {
        if (kinds[i] > GR_PLANE_KILL) {
            LogPrintA(2, "GrCloud: plane kind %u is above 3\n", kinds[i]);
            return;
        }
    }
    c->planes.Clear();
    for (u32 i = 0; i < count; ++i)
        c->planes.Push({{planes[4 * i], planes[4 * i + 1], planes[4 * i + 2], planes[4 * i + 3]}, kinds[i], factors[i]});
}

void GrCloudSetTextureAnim(HGrCloud cloud, u32 columns, u32 rows, u32 firstFrame, u32 frameCount,
                           float framesPerSecond) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!columns || !rows || !frameCount || frameCount > GR_CLOUD_MAX_FRAMES) {
        LogPrintA(2, "GrCloud: texture animation of %u x %u cells and %u frames (1 to %u)\n", columns, rows,
                  frameCount, GR_CLOUD_MAX_FRAMES);
        return;
    }
    // Only quads take their texture coordinates from the frame cells, so animation forces them.
    c->flags |= GR_CLOUD_QUADS;
    if (!c->anim) c->anim = new GrCloudTextureAnim;
    GrCloudTextureAnim* a = c->anim;
    *a = {columns, rows, firstFrame, frameCount, framesPerSecond, {}};
    a->coords.Reserve(frameCount * 4);
    const float du = 1.0f / float(columns), dv = 1.0f / float(rows);
    for (u32 i = 0; i < frameCount; ++i) {
        const u32 cell = firstFrame + i;
        // Cells run along a row, then down: in a grid of 4 columns and 2 rows, cell 5 is column 1,
        // row 1, starting at (0.25, 0.5).
        const float u0 = float(cell % columns) * du, v0 = float(cell / columns) * dv;
        // The four corners go round the cell in the order in which OutputVertices lays out its
        // billboard corners; changing one order means changing the other.
        a->coords.Push({u0, v0});
        a->coords.Push({u0 + du, v0});
        a->coords.Push({u0 + du, v0 + dv});
        a->coords.Push({u0, v0 + dv});
    }
}

// Returns whether particles are left. Emitters at or beyond enableCount count as disabled, and a
// disabled emitter's clock stands still.
u32 GrCloudUpdate(HGrCloud cloud, float dt, u32, u32 enableCount, const u32* enable) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    c->updated = 1;
    // A step that is not a number would make every particle immortal.
    if (dt == 0 || std::isnan(dt)) return c->particles.Count() != 0;
    c->boundMin = {INFINITY, INFINITY, INFINITY};
    c->boundMax = {-INFINITY, -INFINITY, -INFINITY};
    // Old particles move before new ones are spawned, because GrCloudSpawn advances each newborn
    // itself by its own share of the step. The other order would move newborns twice.
    GrCloudStep(c, 0, dt);
    const u32 walk = std::min(enableCount, c->emitters.Count());
    for (u32 i = walk; i-- > 0;)
        if (enable[i]) GrCloudSpawn(c, &c->emitters[i], dt);

    // 1.5 sizes is the farthest reach of a drawn corner: the top of the triangle in
    // OutputVertices.
    const float pad = 1.5f * c->size;
    const float mn[3] = {c->boundMin.x - pad, c->boundMin.y - pad, c->boundMin.z - pad};
    const float mx[3] = {c->boundMax.x + pad, c->boundMax.y + pad, c->boundMax.z + pad};
    // With no particle left the box is still infinite and fails the limit, as does a NaN, so the
    // bound is cleared instead of set.
    bool inside = true;
    for (u32 a = 0; a < 3; ++a)
        inside = inside && std::fabs(mn[a]) < GR_CLOUD_BOUND_LIMIT && std::fabs(mx[a]) < GR_CLOUD_BOUND_LIMIT;
    if (inside) GrDynGeometrySetBound(c, mn, mx);
    else GrDynGeometryClearBound(c);
    return c->particles.Count() != 0;
}

// The time until the last present particle dies of age, or 0 for an empty cloud.
float GrCloudGetRemainingLife(HGrCloud cloud) {
    const CGrCloud* c = GrCloudFromHandle(cloud);
    float remaining = 0;
    for (const GrCloudParticle& p : c->particles) remaining = std::fmax(remaining, p.lifetime - p.age);
    return remaining;
}

// Stops emission but leaves living particles to run out; the result tells the caller how long that
// can take.
float GrCloudClearEmitters(HGrCloud cloud) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    for (GrCloudEmitter& e : c->emitters) ReleaseModel(&e);
    c->emitters.Clear();
    return GrCloudGetRemainingLife(cloud);
}

void GrCloudSpawn(CGrCloud* c, GrCloudEmitter* e, float dt) {
    if (e->clock + dt < e->period) {
        e->clock += dt;
        return;
    }
    // The emitter's path is a cubic in a from 0 to 1, from the recorded position p0 to the present
    // p1, with slopes v0 * dt and v1 * dt at its ends. This keeps trails smooth between steps.
    // Starting at rest and moving 1 unit gives c1 = 0, c2 = 2, c3 = -1, so at a = 0.5 the emitter
    // is 0.375 along.
    const Vec3 p0 = e->previousPosition;
    const Vec3 p1{e->transform.m[3], e->transform.m[7], e->transform.m[11]};
    const Vec3 v0 = e->previousVelocity;
    const Vec3 v1{(p1.x - p0.x) / dt, (p1.y - p0.y) / dt, (p1.z - p0.z) / dt};
    const Vec3 c1 = Scale(v0, dt);
    const Vec3 d10{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 c2{3 * d10.x - 2 * c1.x - v1.x * dt, 3 * d10.y - 2 * c1.y - v1.y * dt, 3 * d10.z - 2 * c1.z - v1.z * dt};
    const Vec3 c3{-2 * d10.x + c1.x + v1.x * dt, -2 * d10.y + c1.y + v1.y * dt, -2 * d10.z + c1.z + v1.z * dt};
    const Vec3 axis1{e->transform.m[0], e->transform.m[1], e->transform.m[2]};
    const Vec3 axis2{e->transform.m[4], e->transform.m[5], e->transform.m[6]};

    u32 surfaceCount = 0;
    const u32 surfaceStride = GrGeosetStride(SURFACE_FORMAT) / 4;
    if (e->shape == GR_CLOUD_SURFACE && e->model) {
        // One part is drawn per call, so particles born in the same step share it. Its vertices
        // are converted to floats in the cloud's scratch array; if there are none, particles start
        // on the path instead.
        const u32 part = (*e->parts)[RandomInt() % e->parts->Count()];
        const void* vertices;
        u32 format;
        surfaceCount = PartVertices(e->model, part, &vertices, &format);
        if (surfaceCount) {
            u32 matrixCount;
            const GrMatrixRecord* matrices;
            GrModelGetPartMatrices(e->model, part, &matrixCount, &matrices);
            c->surface.SetCount(surfaceCount * surfaceStride);
            DdiConvertFvf(c->surface.Data(), SURFACE_FORMAT, vertices, format, surfaceCount, matrices);
        }
    }

    e->clock += dt;
    const float lifeMax = LifeMax(c);
    if (e->clock > lifeMax) {
        // Emissions whose particles would already be dead; counted wide for huge steps.
        const double dropped = std::nearbyint(double(e->clock - lifeMax) / e->period);
        e->clock = float(double(e->clock) - dropped * e->period);
    }
    const u32 perParticle = VerticesPerParticle(c);
    while (e->clock >= e->period) {
        e->clock -= e->period;
        // After the subtraction the clock holds the time from this birth to the end of the step.
        // With dt = 1, period 0.25 and a clock of 1, it becomes 0.75 and the birth lies at a =
        // 0.25.
        const float a = (dt - e->clock) / dt;
        if ((c->particles.Count() + 1) * perParticle > GR_EFFECT_MAX_VERTICES) {
            LOG_PRINT_ONCE_A(2, "GrCloud: particle dropped, the cloud would pass %u vertices\n",
                             GR_EFFECT_MAX_VERTICES);
            // The clock has already been reduced, so skipping still drains the backlog and the
            // loop ends.
            continue;
        }
        GrCloudParticle p{};
        p.position = {p0.x + a * (c1.x + a * (c2.x + a * c3.x)), p0.y + a * (c1.y + a * (c2.y + a * c3.y)),
                      p0.z + a * (c1.z + a * (c2.z + a * c3.z))};
        Vec3 offset{0, 0, 0};
        Vec3 normal{0, 0, 0};
        if (surfaceCount) {
            const float* v = &c->surface[(RandomInt() % surfaceCount) * surfaceStride];
            p.position = {v[0], v[1], v[2]};
            normal = {v[3], v[4], v[5]};
        }
        if (!RangeEmpty(e->shapeSize)) {
            switch (e->shape) {
            case GR_CLOUD_RING: {
                const float angle = RandomUnit() * TWO_PI;
                const float q = GrRangeRandomValue(e->shapeSize);
                offset = Add(Scale(axis1, q * std::cos(angle)), Scale(axis2, q * std::sin(angle)));
                break;
            }
            case GR_CLOUD_LINE: offset = Scale(axis1, GrRangeRandomValue(e->shapeSize)); break;
            case GR_CLOUD_RECT: {
                const float u = RandomSigned(), v = RandomSigned();
                // A rectangle uses the size range as two extents: its maximum scales the first
                // axis and its minimum the second.
                offset = Add(Scale(axis1, u * (e->shapeSize.minimum + e->shapeSize.extent)),
                             Scale(axis2, v * e->shapeSize.minimum));
                break;
            }
            case GR_CLOUD_SURFACE: offset = GrRangeRandomPointToward(e->shapeSize, normal); break;
            default: offset = GrRangeRandomPoint(e->shapeSize); break;
            }
        }
        p.position = Add(p.position, offset);
        p.velocity = e->baseVelocity;
        if (!RangeEmpty(e->pathSpeed)) {
            // The slope of the path at a. It is per whole step, so the division by dt turns it
            // into units per second.
            const Vec3 d{c1.x + 2 * a * c2.x + 3 * a * a * c3.x, c1.y + 2 * a * c2.y + 3 * a * a * c3.y,
                         c1.z + 2 * a * c2.z + 3 * a * a * c3.z};
            p.velocity = Add(p.velocity, Scale(d, GrRangeRandomValue(e->pathSpeed) / dt));
        }
        // The offset is not normalized, so speed grows with distance from the centre: an offset 2
        // long with a value of 3 adds 6. A particle without an offset gets nothing.
        if (!RangeEmpty(e->radialSpeed)) p.velocity = Add(p.velocity, Scale(offset, GrRangeRandomValue(e->radialSpeed)));
        if (!RangeEmpty(e->randomSpeed)) p.velocity = Add(p.velocity, GrRangeRandomPoint(e->randomSpeed));
        p.inverseMass = 1.0f / GrRangeRandomValue(e->mass);
        p.age = 0;
        p.lifetime = GrRangeRandomValue(c->life);
        // Heavier particles respond less to the force, while gravity acts alike on each mass.
        p.acceleration = Add(Scale(c->force, p.inverseMass), c->gravity);
        p.rotation = RandomInt() & 15;
        c->particles.Push(p);
        // Advances just the newborn, from its birth to the end of the step. This can already
        // remove it, through age or a killing plane.
        GrCloudStep(c, c->particles.Count() - 1, e->clock);
    }
    e->previousPosition = p1;
    e->previousVelocity = v1;
}

void GrCloudStep(CGrCloud* c, u32 from, float h) {
    // Walks down from the end so that a removal at i disturbs only places already visited.
    for (u32 i = c->particles.Count(); i-- > from;) {
        GrCloudParticle& p = c->particles[i];
        p.age += h;
        if (p.age > p.lifetime) {
            RemoveParticle(c, i);
            continue;
        }
        const Vec3 oldPosition = p.position, oldVelocity = p.velocity;
        // Drag is taken from the velocity at the start of the step. The position then uses the
        // mean of old and new velocity: from rest, acceleration 10 over 0.1 seconds gives dv = 1
        // and a move of 0.05.
        const Vec3 dv{(p.acceleration.x - c->drag * p.velocity.x) * h, (p.acceleration.y - c->drag * p.velocity.y) * h,
                      (p.acceleration.z - c->drag * p.velocity.z) * h};
        p.position = Add(p.position, Scale(Add(p.velocity, Scale(dv, 0.5f)), h));
        p.velocity = Add(p.velocity, dv);
        if (!c->planes.IsEmpty() && !GrCloudCollide(c, &p, oldPosition, oldVelocity, h)) {
            RemoveParticle(c, i);
            continue;
        }
        Widen(c, p.position);
    }
}

// Returns 0 if the particle must be removed. Planes are handled in order, each seeing the position
// and velocity the previous one left; oldVelocity is a copy, so changes to it last only for this
// call.
u32 GrCloudCollide(CGrCloud* c, GrCloudParticle* p, const Vec3& oldPosition, Vec3 oldVelocity, float h) {
    for (const GrCloudPlane& plane : c->planes) {
        const float e = PlaneAt(plane.plane, p->position), g = PlaneAt(plane.plane, oldPosition);
        // Only a passage from in front to on or behind counts. A particle that began the step
        // behind a plane is left alone.
        if (!(e <= 0 && g > 0)) continue;
        if (plane.kind == GR_PLANE_KILL) return 0;
        // The fraction of the step before contact: from 1 in front to 3 behind gives t = 0.25.
        // Since g > 0 and e <= 0, the divisor cannot be zero. Position and velocity are then taken
        // back to that moment.
        const float t = g / (g - e);
        p->position = Add(Scale(oldPosition, 1 - t), Scale(p->position, t));
        p->velocity = Add(Scale(oldVelocity, 1 - t), Scale(p->velocity, t));
        const Vec3 n{plane.plane.a, plane.plane.b, plane.plane.c};
        if (PlaneAt(plane.plane, Add(p->position, p->velocity)) > 0) {
            p->velocity = Add(p->velocity, Scale(n, -Vec3Dot(p->velocity, n)));
            oldVelocity = Add(oldVelocity, Scale(n, -Vec3Dot(oldVelocity, n)));
            p->acceleration = Add(p->acceleration, Scale(n, -Vec3Dot(p->acceleration, n)));
        }
        if (plane.kind == GR_PLANE_STICK) {
            // Without velocity or acceleration the particle stays at the contact point, but it
            // goes on ageing.
            p->acceleration = p->velocity = oldVelocity = {0, 0, 0};
            continue;
        }
        if (plane.kind == GR_PLANE_BOUNCE) {
            // Mirrors the velocity in the plane: (3, -4) against the normal (0, 1) becomes (3, 4).
            // A factor of 0.25 below then leaves (2.25, 3).
            p->velocity = Add(p->velocity, Scale(n, -2 * Vec3Dot(p->velocity, n)));
            oldVelocity = Add(oldVelocity, Scale(n, -2 * Vec3Dot(oldVelocity, n)));
        }
        p->velocity = Scale(p->velocity, 1 - plane.factor);
        oldVelocity = Scale(oldVelocity, 1 - plane.factor);
        // Spends the rest of the step, after the contact, at the new velocity.
        p->position = Add(p->position, Scale(p->velocity, (1 - t) * h));
    }
    return 1;
}

void CGrCloud::OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                              const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view,
                              u32* outTransformed, u32 drawFlags) {
    ASSERT_MSG(dstFormat == GR_EFFECT_VERTEX_FORMAT, "GrCloud: output in another format");
    ASSERT_MSG(vertexCount == GetVertexCount(), "GrCloud: output with another vertex count");
    ASSERT_MSG(indexCount == GetIndexCount(), "GrCloud: output with another index count");
    *outTransformed = 1;
    GrMatrixRecord model, viewRecord;
    GrMatrixIdentity(&model);
    GrMatrixIdentity(&viewRecord);
    if (sectionMatrices) model = sectionMatrices[0];
    if (view) viewRecord = view->view;
    const float* m = model.m;
    const float* v = viewRecord.m;

    if ((drawFlags & GR_CLOUD_SORT_FLAGS) && particles.Count() >= 2) {
        Vec3 d;
        // Carries the view's third axis back into model space, so particles can be compared by
        // their stored positions without transforming each one. Those with the largest value along
        // it come first.
        d.x = v[8] * m[0] + v[9] * m[4] + v[10] * m[8];
        d.y = v[8] * m[1] + v[9] * m[5] + v[10] * m[9];
        d.z = v[8] * m[2] + v[9] * m[6] + v[10] * m[10];
        std::sort(particles.begin(), particles.end(), [&d](const GrCloudParticle& a, const GrCloudParticle& b) {
            return Vec3Dot(a.position, d) > Vec3Dot(b.position, d);
        });
    }
    // Corner offsets are added after the centre is transformed, so the model's scale has to be
    // applied to them separately. The first row's length stands for it, which supposes an even
    // scale: a row (0, 2, 0) gives 4, then about 2.
    float s = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    if (s > 0) MathFastSqrt(&s);
    Vec3 right{v[0], v[1], v[2]}, up{v[4], v[5], v[6]};
    if (viewRecord.flags & GR_MATRIX_SCALE) {
        ASSERT_MSG(!(viewRecord.flags & GR_MATRIX_UNEVEN_SCALE), "GrCloud: a view of uneven scale");
        // k is the squared scale of the view. At scale 2 the rows have length 2 and k is 4,
        // leaving axes of length 0.5, which the view itself brings back to 1.
        const float k = v[0] * v[0] + v[4] * v[4] + v[8] * v[8];
        right = Scale(right, 1 / k);
        up = Scale(up, 1 / k);
    }
    const bool quads = flags & GR_CLOUD_QUADS;
    const bool ground = flags & GR_CLOUD_GROUND;
    auto* out = static_cast<GrEffectVertex*>(dstVertices);
    const float lastSlot = float(colors.Count() - 1);
    for (u32 k = 0; k < particles.Count(); ++k) {
        const GrCloudParticle& p = particles[k];
        float slot = tableRate * p.age;
        // The negated test also turns NaN into slot 0, so the rounding below gets a valid index.
        if (!(slot > 0)) slot = 0;
        if (slot > lastSlot) slot = lastSlot;
        const u32 index = MathRoundUnsigned(slot);
        u32 color = colors[index];
        if (drawFlags & GR_DRAW_HALF_COLOR) color = GrEffectHalfColor(color);
        const bool table = !sizes.IsEmpty();
        const float size = table ? sizes[std::min(index, sizes.Count() - 1)] : this->size;
        const Vec3 centre = GrMatrixTransformPoint(model, p.position);
        auto put = [&out, &centre, color](const Vec3& offset, float u, float w) {
            *out++ = {centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, color, u, w};
        };
        if (quads) {
            Vec3 corners[4];
            if (ground) {
                // Ground quads lie flat in x and y, turned by the angle fixed at birth: rotation
                // 14 takes entries 14, 2, 6 and 10.
                const u32 turns[4] = {p.rotation, (p.rotation + 4) & 15, (p.rotation + 8) & 15, (p.rotation + 12) & 15};
                for (u32 i = 0; i < 4; ++i)
                    corners[i] = {s * GR_CLOUD_ROTATION_TABLE[turns[i]].x, s * GR_CLOUD_ROTATION_TABLE[turns[i]].y, 0};
            } else {
                const float h = 0.5f * s;
                const Vec3 r = Scale(right, h), u = Scale(up, h);
                corners[0] = Add(Scale(r, -1), u);
                corners[1] = Add(r, u);
                corners[2] = Add(r, Scale(u, -1));
                corners[3] = Add(Scale(r, -1), Scale(u, -1));
            }
            static constexpr Vec2 PLAIN[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const Vec2* uv = PLAIN;
            if (anim) {
                const double tick = std::nearbyint(double(anim->framesPerSecond) * p.age);
                const u64 frame = (u64(tick > 0 ? tick : 0) + anim->first) % anim->frames;
                uv = &anim->coords[u32(frame) * 4];
            }
            for (u32 i = 0; i < 4; ++i) put(Scale(corners[i], size), uv[i].x, uv[i].y);
        } else {
            const float t = table ? s * size : s * this->size;
            // The triangle just encloses the unit texture square: halfway down, where v = 0, u
            // runs from 0 to 1, and v = 1 is the base. The texture thus covers a square of side t
            // around the centre, the same as a billboard quad.
            put(Scale(up, 1.5f * t), 0.5f, -1.0f);
            put(Add(Scale(right, t), Scale(up, -0.5f * t)), 1.5f, 1.0f);
            put(Add(Scale(right, -t), Scale(up, -0.5f * t)), -0.5f, 1.0f);
        }
    }
    if (quads) {
        for (u32 k = 0; k < particles.Count(); ++k) {
            // The base index has 16 bits, enough for 16384 quads. The vertex limit in GrCloudSpawn
            // counts four vertices per quad particle.
            const u16 b = u16(4 * k);
            const u16 q[6] = {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)};
            for (u16 i : q) *dstIndices++ = i;
        }
    }
}
