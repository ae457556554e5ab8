/*
 * Simulates jagged bolts that jump from sources to targets, and turns them into textured ribbons
 * that face the eye. Creation fixes the number of interior points; sources, targets and a colour
 * ramp are then added to the same object. Each update ages the bolts, reshapes them on a timer and
 * spawns new ones, and OutputVertices reads the result without changing it. Offset arrays move
 * between live bolts and a spare list, which works because they share one length, so the interior
 * count must not change after creation.
 */
#include "Engine/Gr/GrLightning.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 GEOMETRY_KEY = HandleKey("grgm");

bool KindValid(u32 kind) {
    if (kind <= GR_SHAPE_BALL) return true;
    LogPrintA(2, "GrLightning: shape kind %u is not 0, 1 or 2\n", kind);
    return false;
}

u32 BoltVertices(const CGrLightning* l) {
    // Two vertices per interior point plus one at each tip: 3 interior points give 8.
    // OutputVertices writes exactly this layout.
    return (l->interior + 1) * 2;
}

// Midpoint displacement between two offset entries; the jag shrinks with the span.
void Subdivide(CGrLightning* l, Vec2* offsets, u32 first, u32 last) {
    // Recurses into the left half and loops on the right, until the entries are neighbours. Both
    // end entries must be set beforehand. For entries 0 to 4 the order is 2, 1, 3, each placed
    // around the average of its two span ends.
    while (last - first >= 2) {
        const u32 n = last - first;
        const u32 mid = first + n / 2;
        // With 7 interior points the spans are 8, 4 and 2 entries long, so the factor falls from
        // 8/7 to 4/7 to 2/7 and fine detail strays less than the overall bend.
        const float g = float(n) / float(l->interior);
        const float s1 = RandomSigned();
        const float s2 = RandomSigned();
        offsets[mid].x = (offsets[first].x + offsets[last].x) * 0.5f + l->displacementScale * s2 * g;
        offsets[mid].y = (offsets[first].y + offsets[last].y) * 0.5f + l->displacementScale * s1 * g;
        Subdivide(l, offsets, first, mid);
        first = mid;
    }
}

void Reshape(CGrLightning* l, GrLightningBolt* bolt) {
    const u32 last = l->interior + 1;
    // The ends stay at zero so that the jagged middle runs into the bolt's start and end points.
    bolt->offsets[0] = {0, 0};
    bolt->offsets[last] = {0, 0};
    Subdivide(l, bolt->offsets, 0, last);
    bolt->textureOffset = RandomUnit();
}

void Spawn(CGrLightning* l, u32 sourceIndex, u32 allowed) {
    const GrLightningSource& source = l->sources[sourceIndex];
    // The caller has trimmed the allowed mask to existing targets, so the bit picked below is a
    // valid target index.
    u32 candidates = source.targetMask & allowed;
    if (!candidates) return;
    // Counts the bolt about to be added, so the whole effect stays within the vertex limit.
    if ((l->bolts.Count() + 1) * BoltVertices(l) > GR_EFFECT_MAX_VERTICES) {
        LOG_PRINT_ONCE_A(2, "GrLightning: bolt dropped, the effect would pass %u vertices\n", GR_EFFECT_MAX_VERTICES);
        return;
    }
    const u32 k = RandomInt() % u32(__builtin_popcount(candidates));
    // Clears the k lowest set bits, so the lowest one left is a uniform pick by position.
    // Candidates 10110 in binary with k = 1 become 10100, which selects target 2.
    for (u32 i = 0; i < k; ++i) candidates &= candidates - 1;
    const u32 targetIndex = MathLowBit(candidates);
    const GrLightningTarget& target = l->targets[targetIndex];

    Vec3 d, back;
    Vec3Sub(&d, target.position, source.position);
    Vec3Negate(&back, d);
    GrLightningBolt bolt{};
    bolt.source = sourceIndex;
    bolt.target = targetIndex;
    // The target's shape is given the direction towards the source, and the source's shape below
    // the direction towards the target.
    bolt.end = GrShapeRandomPoint(target.position, target.kind, target.radius, back);
    bolt.lifetime = GrRangeRandomValue(l->lifetime);
    bolt.start = GrShapeRandomPoint(source.position, source.kind, source.radius, d);
    // Reuses the array of an expired bolt if there is one. Its old contents do not matter, as
    // Reshape writes every entry.
    if (l->spareOffsets.Count()) {
        bolt.offsets = l->spareOffsets.Last();
        l->spareOffsets.Pop();
    } else {
        bolt.offsets = new Vec2[l->interior + 2];
    }
    Reshape(l, &bolt);
    l->bolts.Push(bolt);
}

void UpdateBound(CGrLightning* l) {
    // With no bolts the previous bound is left as it was.
    if (l->bolts.IsEmpty()) return;
    float mn[3] = {INFINITY, INFINITY, INFINITY}, mx[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const GrLightningBolt& b : l->bolts) {
        for (const Vec3* p : {&b.start, &b.end}) {
            const float c[3] = {p->x, p->y, p->z};
            for (u32 a = 0; a < 3; ++a) {
                // A point that is not finite leaves no usable box.
                if (!std::isfinite(c[a])) return GrDynGeometryClearBound(l);
                mn[a] = c[a] < mn[a] ? c[a] : mn[a];
                mx[a] = c[a] > mx[a] ? c[a] : mx[a];
            }
        }
    }
    GrDynGeometrySetBound(l, mn, mx);
}

// The eye in the effect's own space.
Vec3 EyeInEffect(const GrMatrixRecord* placement, const GrViewSnapshot* view) {
    Vec3 eye{0, 0, 0};
    if (view) {
        GrMatrixRecord inverse = view->view;
        GrMatrixInvert(&inverse);
        // The translation column of the inverted view matrix is the eye's position in the world.
        // Without a view the origin stands in for it.
        eye = {inverse.m[3], inverse.m[7], inverse.m[11]};
    }
    if (placement) {
        GrMatrixRecord inverse = *placement;
        GrMatrixInvertOrthogonal(&inverse);
        eye = GrMatrixTransformPoint(inverse, eye);
    }
    return eye;
}

}  // namespace

CGrLightning::~CGrLightning() {
    // An offset array belongs to a live bolt or to the spare list, not both, so these two loops
    // free each one once.
    for (GrLightningBolt& b : bolts) delete[] b.offsets;
    for (Vec2* o : spareOffsets) delete[] o;
}

HGrLightning GrLightningCreate(u32 transformIndex, const float lifetime[2], float reshapeRate, u32 interiorPoints,
                               float scrollRate, float textureLength, float halfWidth, float displacementScale,
                               u32 flags) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    GrRange life;
    if (!GrRangeMake(&life, lifetime)) return nullptr;
    // The upper limit ensures that at least one bolt fits, since a bolt needs 2 * (n + 1)
    // vertices. The checks come before the allocation, so a refusal leaves nothing to free.
    if (interiorPoints == 0 || interiorPoints >= GR_EFFECT_MAX_VERTICES / 2) {
        LogPrintA(2, "GrLightning: %u interior points (1 to %u)\n", interiorPoints, GR_EFFECT_MAX_VERTICES / 2 - 1);
        return nullptr;
    }
    auto* l = new CGrLightning;
    GrDynGeometryInit(l, transformIndex);
    l->lifetime = life;
    l->reshapeRate = reshapeRate;
    l->interior = interiorPoints;
    l->scrollRate = scrollRate;
    l->textureLength = textureLength;
    l->halfWidth = halfWidth;
    l->displacementScale = displacementScale;
    l->flags = flags;
    // One white entry keeps the ramp from being empty, which OutputVertices relies on when it
    // computes the last ramp index.
    l->ramp.Push(0xFFFFFFFFu);
    // A rate of 4 reshapes every 0.25 seconds. A rate of zero or less leaves the timer at 0, and
    // the update's rate test then prevents reshaping.
    l->reshapeTimer = reshapeRate > 0 ? 1.0f / reshapeRate : 0.0f;
    return HandleCreate(l, "HGrLightning", GEOMETRY_KEY);
}

CGrLightning* GrLightningFromHandle(HGrLightning lightning) {
    // The id lookup covers dynamic geometry in general, so the cast checks that this one is a
    // lightning effect.
    auto* l = dynamic_cast<CGrLightning*>(GrIdObjectFromHandle(GR_ID_DYNASET, lightning));
    ASSERT_MSG(l, "GrLightning: not a lightning effect");
    return l;
}

int GrLightningAddSource(HGrLightning lightning, u32 kind, float interval, const float radius[2],
                         const Vec3* position, u32 targetMask) {
    CGrLightning* l = GrLightningFromHandle(lightning);
    GrLightningSource s{};
    if (!KindValid(kind) || !GrRangeMake(&s.radius, radius)) return -1;
    s.position = *position;
    s.kind = kind;
    s.interval = interval >= GR_LIGHTNING_MIN_INTERVAL ? interval : GR_LIGHTNING_MIN_INTERVAL;
    // A random starting phase keeps sources with equal intervals from firing together.
    s.timer = s.interval * RandomUnit();
    s.targetMask = targetMask;
    l->sources.Push(s);
    return int(l->sources.Count() - 1);
}

int GrLightningAddTarget(HGrLightning lightning, u32 kind, const float radius[2], const Vec3* position) {
    CGrLightning* l = GrLightningFromHandle(lightning);
    GrLightningTarget t{};
    if (!KindValid(kind) || !GrRangeMake(&t.radius, radius)) return -1;
    // Targets are chosen by bits in a u32 mask, so their number has to be capped.
    if (l->targets.Count() >= GR_LIGHTNING_MAX_TARGETS) {
        LogPrintA(2, "GrLightning: at most %u targets\n", GR_LIGHTNING_MAX_TARGETS);
        return -1;
    }
    t.position = *position;
    t.kind = kind;
    l->targets.Push(t);
    return int(l->targets.Count() - 1);
}

void GrLightningSetSource(HGrLightning lightning, u32 index, u32 kind, float interval, const float radius[2],
                          const Vec3* position, u32 targetMask) {
    CGrLightning* l = GrLightningFromHandle(lightning);
    GrRange range;
    if (index >= l->sources.Count()) {
        LogPrintA(2, "GrLightning: source %u of %u\n", index, l->sources.Count());
        return;
    }
    // Everything is checked before the source is touched, so a refused call leaves it unchanged.
    if (!KindValid(kind) || !GrRangeMake(&range, radius)) return;
    GrLightningSource& s = l->sources[index];
    Vec3 shift;
    // Taken before the position is overwritten. Live bolts are then moved by the same amount,
    // which keeps their starting points in place relative to the source.
    Vec3Sub(&shift, *position, s.position);
    s.position = *position;
    s.kind = kind;
    s.radius = range;
    // Clamped as when adding: a zero interval would never end the spawn loop.
    s.interval = interval >= GR_LIGHTNING_MIN_INTERVAL ? interval : GR_LIGHTNING_MIN_INTERVAL;
    s.targetMask = targetMask;
    for (GrLightningBolt& b : l->bolts)
        if (b.source == index) Vec3AddAssign(&b.start, shift);
}

void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 kind, const float radius[2], const Vec3* position) {
    CGrLightning* l = GrLightningFromHandle(lightning);
    GrRange range;
    if (index >= l->targets.Count()) {
        LogPrintA(2, "GrLightning: target %u of %u\n", index, l->targets.Count());
        return;
    }
    if (!KindValid(kind) || !GrRangeMake(&range, radius)) return;
    GrLightningTarget& t = l->targets[index];
    Vec3 shift;
    Vec3Sub(&shift, *position, t.position);
    t.position = *position;
    t.kind = kind;
    t.radius = range;
    // Bolts under way follow the target with their end points instead of waiting to be replaced.
    for (GrLightningBolt& b : l->bolts)
        if (b.target == index) Vec3AddAssign(&b.end, shift);
}

bool GrLightningUpdate(HGrLightning lightning, u32 sourceMask, float dt, u32 targetMask) {
    CGrLightning* l = GrLightningFromHandle(lightning);
    // A step that is not a number would stop every bolt from ageing.
    if (std::isnan(dt)) dt = 0;
    // Caps the step at one second, which together with the minimum interval bounds how many bolts
    // one update can spawn.
    if (dt > 1) dt = 1;
    const u32 sourceCount = l->sources.Count(), targetCount = l->targets.Count();
    // Drops bits for sources that do not exist: 3 sources leave 111 in binary. The test for 32
    // avoids a shift by the full width of the type, which is undefined.
    if (sourceCount < 32) sourceMask &= (1u << sourceCount) - 1;
    if (targetCount < 32) targetMask &= (1u << targetCount) - 1;

    for (u32 i = 0; i < l->bolts.Count();) {
        GrLightningBolt& b = l->bolts[i];
        b.age += dt;
        if (b.age > b.lifetime) {
            // The array is saved before the removal, because b refers to the element being
            // removed. The index then stays put, since another bolt may have moved into this
            // place.
            l->spareOffsets.Push(b.offsets);
            l->bolts.RemoveAtSwap(i);
        } else {
            ++i;
        }
    }
    UpdateBound(l);

    l->reshapeTimer -= dt;
    if (l->reshapeTimer <= 0 && l->reshapeRate > 0) {
        l->jitter = RandomSigned();
        // Restarted at a full period rather than carried over, so a long step causes one reshape,
        // not several.
        l->reshapeTimer = 1.0f / l->reshapeRate;
        for (GrLightningBolt& b : l->bolts) Reshape(l, &b);
    }

    for (u32 mask = sourceMask; mask; mask &= mask - 1) {
        const u32 index = MathLowBit(mask);
        GrLightningSource& s = l->sources[index];
        s.timer += dt;
        // Catches up on missed intervals. With an interval of 0.25, a timer of 0.125 and a step of
        // 0.5, the timer goes 0.625, 0.375, 0.125 and two bolts are tried.
        while (s.timer > s.interval) {
            s.timer -= s.interval;
            Spawn(l, index, targetMask);
        }
    }
    return l->bolts.Count() != 0;
}

void GrLightningSetColorRamp(HGrLightning lightning, u32 keyCount, const float* keyTimes, const u32* keyColors) {
    CGrLightning* l = GrLightningFromHandle(lightning);
    if (keyCount == 0) {
        LogPrintA(2, "GrLightning: a colour ramp needs a key\n");
        return;
    }
    l->ramp.Clear();
    const float lifeMax = l->lifetime.minimum + l->lifetime.extent;
    // Without a positive lifetime there is no rate to sample at: the first key alone.
    if (keyCount == 1 || !(lifeMax > 0)) {
        // A rate of 0 makes every age map to this single entry.
        l->ramp.Push(keyColors[0]);
        l->rampRate = 0;
        return;
    }
    const float scaled = lifeMax * GR_LIGHTNING_RAMP_RATE;
    // One more sample than whole steps, up to the cap. If scaled is 7.5 there are 8 samples, and
    // the rate 7 / lifeMax puts the last one at the longest lifetime.
    const u32 samples = scaled >= GR_LIGHTNING_MAX_RAMP ? GR_LIGHTNING_MAX_RAMP : MathFloorUnsigned(scaled) + 1;
    l->rampRate = float(samples - 1) / lifeMax;
    const float step = l->rampRate > 0 ? 1.0f / l->rampRate : 0.0f;
    float prevTime = 0, time = 0;
    u32 prevColor = keyColors[0], next = 0;
    for (u32 j = 0; j < samples; ++j, time += step) {
        // A loop, because several keys may lie between two samples. Key times are expected in
        // ascending order.
        while (next < keyCount && keyTimes[next] < time) {
            prevTime = keyTimes[next];
            prevColor = keyColors[next];
            ++next;
        }
        // Past the last key both ends are the same, so f becomes 0 and the last colour holds.
        // Before the first key both colours are the first one, so that holds too.
        const float nextTime = next < keyCount ? keyTimes[next] : prevTime;
        const u32 nextColor = next < keyCount ? keyColors[next] : prevColor;
        float f = 0;
        if (nextTime <= prevTime) f = 0;
        else if (time >= nextTime) f = 1;
        else f = (time - prevTime) / (nextTime - prevTime);
        u32 color = 0;
        for (u32 shift = 0; shift < 32; shift += 8) {
            const float a = float((prevColor >> shift) & 0xFF), b = float((nextColor >> shift) & 0xFF);
            // Each byte is blended separately and truncated: 0 and 255 at f = 0.5 give 127.
            color |= (u32(a * (1 - f) + b * f) & 0xFF) << shift;
        }
        l->ramp.Push(color);
    }
}

void CGrLightning::OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount,
                                  u16* dstIndices, const GrMatrixRecord* sectionMatrices,
                                  const GrViewSnapshot* view, u32* outTransformed, u32 drawFlags) {
    ASSERT_MSG(dstFormat == GR_EFFECT_VERTEX_FORMAT, "GrLightning: output in another format");
    // The loops below write as many vertices and indices as the live bolts need, so the buffers
    // must have been sized from the current bolt list, with no update in between.
    ASSERT_MSG(vertexCount == GetVertexCount(), "GrLightning: output with another vertex count");
    ASSERT_MSG(indexCount == GetIndexCount(), "GrLightning: output with another index count");
    *outTransformed = 0;
    const Vec3 eye = EyeInEffect(sectionMatrices, view);
    const u32 n = interior;
    auto* out = static_cast<GrEffectVertex*>(dstVertices);
    for (const GrLightningBolt& b : bolts) {
        Vec3 dir, toEye, side, a, bb;
        Vec3Sub(&dir, b.end, b.start);
        const float len = std::sqrt(Vec3LengthSq(dir));
        // A bolt of no length draws as a point rather than dividing by zero.
        if (len > 0) Vec3DivScalarAssign(&dir, len);
        Vec3Sub(&toEye, eye, b.start);
        // Perpendicular to both the bolt and the line to the eye, so the ribbon turns its flat
        // side to the viewer. It is computed once per bolt, from the start point.
        Vec3Cross(&side, toEye, dir);
        Vec3Normalize(&side, side);
        // Both a and bb are perpendicular to the bolt and carry the two offset components. A
        // direction of (1, 0, 0) gives a = (0, -1, 0) and bb = (0, 0, -1).
        Vec3Set(&a, dir.y, -dir.x, 0);
        Vec3Cross(&bb, dir, a);

        float u0 = jitter;
        // The age is wrapped to one texture period, so u stays small however old the bolt is. At
        // rate 2 and age 0.75, fmod gives -0.25 and u moves by -0.5.
        if (scrollRate != 0) u0 += std::fmod(-b.age, 1.0f / scrollRate) * scrollRate;
        if (flags & GR_LIGHTNING_TEXTURE_OFFSET) u0 += b.textureOffset;

        // Kept inside the ramp: ages pass the lifetime maximum only by rounding.
        float sample = b.age * rampRate;
        const float lastSlot = float(ramp.Count() - 1);
        // Written as a negated test so that a sample that is not a number also becomes 0.
        if (!(sample > 0)) sample = 0;
        if (sample > lastSlot) sample = lastSlot;
        u32 color = ramp[MathRoundUnsigned(sample)];
        if (drawFlags & GR_DRAW_HALF_COLOR) color = GrEffectHalfColor(color);

        // The texture repeats once per textureLength along the bolt. For length 6, n = 2 and
        // textureLength 4, each step adds 0.5 and the end tip lies 1.5 past the start.
        const float du = len / (float(n + 1) * textureLength);
        *out++ = {b.start.x, b.start.y, b.start.z, color, u0, 0.5f};
        for (u32 i = 1; i <= n; ++i) {
            const float t = float(i) / float(n + 1);
            const float along = t * len;
            const Vec2& o2 = b.offsets[i];
            // The offsets are multiplied by the bolt's length, so long and short bolts look
            // equally jagged in proportion.
            const Vec3 p{b.start.x + dir.x * along + (a.x * o2.y + bb.x * o2.x) * len,
                         b.start.y + dir.y * along + (a.y * o2.y + bb.y * o2.x) * len,
                         b.start.z + dir.z * along + (a.z * o2.y + bb.z * o2.x) * len};
            const float u = u0 + float(i) * du;
            const Vec3 w{side.x * halfWidth, side.y * halfWidth, side.z * halfWidth};
            *out++ = {p.x + w.x, p.y + w.y, p.z + w.z, color, u, 0};
            *out++ = {p.x - w.x, p.y - w.y, p.z - w.z, color, u, 1};
        }
        *out++ = {b.end.x, b.end.y, b.end.z, color, u0 + float(n + 1) * du, 0.5f};
    }

    u16* idx = dstIndices;
    // Must agree with BoltVertices, as it is the distance from one bolt's first vertex to the next
    // one's.
    const u32 perBolt = 2 * n + 2;
    for (u32 k = 0; k < bolts.Count() * perBolt; k += perBolt) {
        auto put = [&idx](u32 i0, u32 i1, u32 i2) {
            *idx++ = u16(i0);
            *idx++ = u16(i1);
            *idx++ = u16(i2);
        };
        put(k, k + 2, k + 1);
        // Joins neighbouring pairs with n - 1 quads between the two tip triangles. For n = 2 the
        // triangles are (0, 2, 1), (1, 2, 3), (2, 4, 3) and (3, 4, 5); for n = 1 the loop adds
        // nothing.
        for (u32 m = k + 1, c = 0; c + 1 < n; ++c, m += 2) {
            put(m, m + 1, m + 2);
            put(m + 1, m + 3, m + 2);
        }
        put(k + 2 * n - 1, k + 2 * n, k + 2 * n + 1);
    }
}
