/*
 * Builds fading ribbons from pairs of moving edge points and writes them out as triangles. A
 * caller creates an effect, adds trails, steps each with new edge points, then asks for the
 * combined bound, which reads the boxes left by the latest steps. A step ages the ring's samples,
 * lays new ones at even spacing along a curve through the last three positions, and ends with a
 * head sample at the newest points. sampleTotal holds the sum of the trails' counts: it sets the
 * room a step may fill and the vertex count that output must match.
 */
#include "Engine/Gr/GrStreak.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"

namespace {

constexpr u32 GEOMETRY_KEY = HandleKey("grgm");
// Samples of all trails together, two vertices each, within 16-bit indices.
constexpr u32 MAX_SAMPLES = GR_EFFECT_MAX_VERTICES / 2;

void Extend(GrStreakTrail* t, const Vec3& p) {
    GrEffectWidenBox(&t->boundMin, &t->boundMax, p);
}

// Needs a count above 0, or the unsigned count would wrap.
void DropOldest(GrStreakTrail* t) {
    t->first = (t->first + 1) % t->capacity;
    --t->count;
}

// A sample due while the ring (or the effect's share) is full replaces the oldest.
GrStreakSample& AddSample(GrStreakTrail* t, u32 room) {
    // room is what the other trails leave of MAX_SAMPLES, so a trail can be held below its own
    // capacity.
    const u32 limit = room < t->capacity ? room : t->capacity;
    if (t->count >= limit && t->count) {
        LOG_PRINT_ONCE_A(2, "GrStreak: a full trail replaced its oldest sample\n");
        DropOldest(t);
    }
    ++t->count;
    return t->At(t->count - 1);
}

Vec3 Blend(const Vec3& p, const Vec3& c, const Vec3& n, const float w[3]) {
    return {p.x * w[0] + c.x * w[1] + n.x * w[2], p.y * w[0] + c.y * w[1] + n.y * w[2],
            p.z * w[0] + c.z * w[1] + n.z * w[2]};
}

void Advance(Vec3* p, const Vec3& v, float a) {
    p->x += v.x * a;
    p->y += v.y * a;
    p->z += v.z * a;
}

void TrailStep(GrStreakTrail* t, float a, const Vec3& newA, const Vec3& va, const Vec3& newB, const Vec3& vb,
               u32 room) {
    t->boundMax = {-INFINITY, -INFINITY, -INFINITY};
    t->boundMin = {INFINITY, INFINITY, INFINITY};
    if (t->firstStep) {
        // Equal history points make every blend land on the first position and a distance step
        // measure 0, instead of sweeping in from the origin.
        t->previousA = t->currentA = newA;
        t->previousB = t->currentB = newB;
        t->firstStep = 0;
    }
    // Takes off the head appended by the last step, since a new one is added at the end. A lone
    // sample stays and becomes the band's far end.
    if (t->count > 1) --t->count;
    if (t->flags & GR_STREAK_DISTANCE_STEP) {
        Vec3 moved;
        Vec3Sub(&moved, newA, t->currentA);
        a = std::sqrt(Vec3LengthSq(moved));
    }
    // A step that is not a number would poison every sample.
    if (!std::isfinite(a)) a = 0;
    // Share of a sample's life used up by this step. The oldest sample goes only once its
    // successor has faded out too, so the segment between them can fade to nothing instead of
    // being cut off.
    const float f = a / t->length;

    while (t->count > 1 && t->At(1).fade <= f) DropOldest(t);
    for (u32 i = 0; i < t->count; ++i) {
        GrStreakSample& s = t->At(i);
        // The retained oldest sample may be past its life; the clamp keeps its alpha from going
        // negative before the unsigned conversion.
        s.fade = std::fmax(0.0f, s.fade - f);
        Advance(&s.a, s.velocityA, a);
        Advance(&s.b, s.velocityB, a);
        Extend(t, s.a);
        Extend(t, s.b);
    }

    t->accumulator += a;
    if (t->accumulator > t->length) {
        // Samples that would be born already faded are skipped.
        const double skipped = std::nearbyint(double(t->accumulator - t->length) / t->spacing);
        // Removing whole spacings keeps the sample phase and limits the loop below. With length 1,
        // spacing 0.25 and accumulator 3.1, 8 spacings go and 1.1 is left.
        t->accumulator = float(double(t->accumulator) - skipped * t->spacing);
    }
    // With spacing 0.25, a step of 0.5 and 0.1 carried over, the accumulator starts at 0.6:
    // samples are laid at ages 0.35 and 0.1, curve positions 0.3 and 0.8, and 0.1 carries on.
    while (t->accumulator >= t->spacing) {
        t->total += t->spacing;
        t->accumulator -= t->spacing;
        float w[3];
        // a is not 0 here: the previous step left the accumulator below spacing, so a zero step
        // never enters the loop.
        GrStreakCurveWeights((a - t->accumulator) / a, w);
        GrStreakSample& s = AddSample(t, room);
        s.a = Blend(t->previousA, t->currentA, newA, w);
        s.b = Blend(t->previousB, t->currentB, newB, w);
        s.velocityA = va;
        s.velocityB = vb;
        s.distance = t->total;
        s.fade = 1 - t->accumulator / t->length;
        // The sample was born part way through the step, so it drifts for its age, as older
        // samples did above.
        Advance(&s.a, va, t->accumulator);
        Advance(&s.b, vb, t->accumulator);
        // Laid samples can overshoot the curve's ends; the bound covers what is drawn.
        Extend(t, s.a);
        Extend(t, s.b);
    }
    // Shifted only after the loop, which still blends from the old points.
    t->previousA = t->currentA;
    t->previousB = t->currentB;
    t->currentA = newA;
    t->currentB = newB;

    GrStreakSample& head = AddSample(t, room);
    head = {newA, newB, va, vb, 1.0f, t->total + t->accumulator};
    Extend(t, newA);
    Extend(t, newB);
}

GrStreakTrail* TrailOf(CGrStreak* s, u32 trail) {
    if (trail < s->trails.Count()) return s->trails[trail];
    LogPrintA(2, "GrStreak: trail %u of %u\n", trail, s->trails.Count());
    return nullptr;
}

}  // namespace

// The weights sum to 1 for any s, so a blend moves with its points. At 0.5 they are -0.09375,
// 0.6875 and 0.40625; the negative one is what lets the curve overshoot.
void GrStreakCurveWeights(float s, float out[3]) {
    const float s2 = s * s, s3 = s2 * s;
    out[0] = -0.5f * s + 0.75f * s2 - 0.25f * s3;
    out[1] = 1 - 1.5f * s2 + 0.5f * s3;
    out[2] = 0.5f * s + 0.75f * s2 - 0.25f * s3;
}

// The effect owns its trails and their sample rings.
CGrStreak::~CGrStreak() {
    for (GrStreakTrail* t : trails) {
        delete[] t->samples;
        delete t;
    }
}

// Each neighbouring pair of samples makes one quad of 6 indices, so 5 samples give 24. The count
// test stops an empty trail from wrapping.
u32 CGrStreak::GetIndexCount() {
    u32 count = 0;
    for (const GrStreakTrail* t : trails)
        if (t->count) count += 6 * (t->count - 1);
    return count;
}

HGrStreak GrStreakCreate(u32 transformIndex) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    auto* s = new CGrStreak;
    GrDynGeometryInit(s, transformIndex);
    return HandleCreate(s, "HGrStreak", GEOMETRY_KEY);
}

CGrStreak* GrStreakFromHandle(HGrStreak streak) {
    auto* s = dynamic_cast<CGrStreak*>(GrIdObjectFromHandle(GR_ID_DYNASET, streak));
    ASSERT_MSG(s, "GrStreak: not a streak effect");
    return s;
}

int GrStreakAddTrail(HGrStreak streak, u32 flags, float length, float spacing, float textureScale) {
    CGrStreak* s = GrStreakFromHandle(streak);
    // Written as negated comparisons so that NaN is refused as well.
    if (!(length > 0) || !(spacing > 0)) {
        LogPrintA(2, "GrStreak: length (%g) and spacing (%g) must be above 0\n", double(length), double(spacing));
        return -1;
    }
    // Length 1 and spacing 0.25 give 4 + 3 = 7 slots; the extra ones leave space for the faded
    // oldest sample and the head. An infinite ratio fails the next test, before the conversion to
    // u32.
    const double ring = std::ceil(double(length) / spacing) + 3;
    if (!(ring <= GR_STREAK_MAX_RING)) {
        LogPrintA(2, "GrStreak: a ring of %g samples passes %u\n", ring, GR_STREAK_MAX_RING);
        return -1;
    }
    auto* t = new GrStreakTrail;
    t->flags = flags;
    t->length = length;
    t->spacing = spacing;
    t->textureScale = textureScale;
    t->capacity = u32(ring);
    t->samples = new GrStreakSample[t->capacity];
    t->boundMax = {-INFINITY, -INFINITY, -INFINITY};
    t->boundMin = {INFINITY, INFINITY, INFINITY};
    s->trails.Push(t);
    return int(s->trails.Count() - 1);
}

void GrStreakUpdateTrail(HGrStreak streak, u32 trail, float step, const Vec3* a, const Vec3* velocityA,
                         const Vec3* b, const Vec3* velocityB) {
    CGrStreak* s = GrStreakFromHandle(streak);
    GrStreakTrail* t = TrailOf(s, trail);
    if (!t) return;
    // Cannot wrap as long as sampleTotal is the sum of all counts, which the last line restores
    // after the step.
    const u32 others = s->sampleTotal - t->count;
    if (others >= MAX_SAMPLES) {
        LOG_PRINT_ONCE_A(2, "GrStreak: trail not stepped, the effect holds %u samples\n", others);
        return;
    }
    TrailStep(t, step, *a, *velocityA, *b, *velocityB, MAX_SAMPLES - others);
    s->sampleTotal = others + t->count;
}

// Applied at output, so a new color also changes samples already laid.
void GrStreakSetTrailColor(HGrStreak streak, u32 trail, const u32* color) {
    GrStreakTrail* t = TrailOf(GrStreakFromHandle(streak), trail);
    if (t) t->color = *color;
}

void GrStreakUpdateBounds(HGrStreak streak) {
    CGrStreak* s = GrStreakFromHandle(streak);
    if (s->trails.IsEmpty()) {
        LogPrintA(2, "GrStreak: bounds of an effect without trails\n");
        return;
    }
    float mn[3] = {INFINITY, INFINITY, INFINITY}, mx[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const GrStreakTrail* t : s->trails) {
        const float tmn[3] = {t->boundMin.x, t->boundMin.y, t->boundMin.z};
        const float tmx[3] = {t->boundMax.x, t->boundMax.y, t->boundMax.z};
        for (u32 i = 0; i < 3; ++i) {
            // An unstepped trail's inverted infinite box changes nothing here, so the bound is
            // cleared for lack of steps only when no trail has been stepped.
            mn[i] = std::fmin(mn[i], tmn[i]);
            mx[i] = std::fmax(mx[i], tmx[i]);
        }
    }
    // Trails not yet stepped leave an empty box, which is no bound.
    for (u32 i = 0; i < 3; ++i)
        if (!std::isfinite(mn[i]) || !std::isfinite(mx[i])) return GrDynGeometryClearBound(s);
    GrDynGeometrySetBound(s, mn, mx);
}

void CGrStreak::OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                               const GrMatrixRecord*, const GrViewSnapshot*, u32* outTransformed, u32 drawFlags) {
    ASSERT_MSG(dstFormat == GR_EFFECT_VERTEX_FORMAT, "GrStreak: output in another format");
    // Stepping a trail between the count queries and this call would break these matches.
    ASSERT_MSG(vertexCount == GetVertexCount(), "GrStreak: output with another vertex count");
    ASSERT_MSG(indexCount == GetIndexCount(), "GrStreak: output with another index count");
    *outTransformed = 0;
    auto* out = static_cast<GrEffectVertex*>(dstVertices);
    u16* idx = dstIndices;
    u32 e = 0;
    for (GrStreakTrail* t : trails) {
        const float head = t->total + t->accumulator;
        for (u32 i = 0; i < t->count; ++i) {
            const GrStreakSample& s = t->At(i);
            // The color's top byte scaled by the fade: 0x80 at fade 0.5 gives 0x40.
            const u32 alpha =
                (t->flags & GR_STREAK_FULL_ALPHA) ? 255u : u32(float(t->color >> 24) * s.fade) & 0xFF;
            u32 color = (t->color & 0x00FFFFFFu) | (alpha << 24);
            if (drawFlags & GR_DRAW_HALF_COLOR) color = GrEffectHalfColor(color);
            // Without the path flag the texture is tied to the head: u is 1 there and 1 -
            // textureScale one length behind it.
            const float u = (t->flags & GR_STREAK_PATH_TEXTURE)
                                ? t->textureScale * s.distance / t->length
                                : t->textureScale * (s.distance - head) / t->length + 1;
            *out++ = {s.a.x, s.a.y, s.a.z, color, u, 0};
            *out++ = {s.b.x, s.b.y, s.b.z, color, u, 1};
            // Even vertices lie on edge A, odd ones on edge B; the first quad is 0, 2, 3 and 0, 3,
            // 1. A trail's last sample starts no quad, so separate trails are not joined.
            if (i + 1 < t->count) {
                const u16 q[6] = {u16(e), u16(e + 2), u16(e + 3), u16(e), u16(e + 3), u16(e + 1)};
                for (u16 v : q) *idx++ = v;
            }
            // Runs on across trails, because they share one vertex buffer.
            e += 2;
        }
    }
}
