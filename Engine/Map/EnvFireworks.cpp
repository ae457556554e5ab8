// The fireworks show: emitters spawned on random countdowns, particles in flat arrays per sprite
// group, and one vertex set per group refilled every frame.
#include "Engine/Map/EnvFireworks.h"

#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Sound/SndApi.h"

const FwSpawnRow FwSpawnTable[FW_SPAWN_ROWS] = {{5.0f, 1.0f, 0}, {3.0f, 0.25f, 1}, {3.0f, 0.5f, 2}};
// Rocket bursts pick one of these at random when paletteFlag is 0, and one from FwPalette1 for any
// other value.
const FwColor FwPalette0[FW_PALETTE_COLORS] = {{255, 247, 16, 255}, {233, 150, 0, 255}, {255, 211, 0, 255},
                                               {0, 69, 238, 255},   {0, 41, 200, 255},  {0, 158, 247, 255}};
const FwColor FwPalette1[FW_PALETTE_COLORS] = {{90, 135, 33, 255}, {230, 255, 7, 255},  {63, 200, 76, 255},
                                               {6, 137, 41, 255},  {131, 185, 44, 255}, {144, 105, 163, 255}};

namespace {

constexpr float PI = 3.14159265358979323846f;
// Indexed by sprite group. The entry for TRAIL_GROUP must stay equal to TRAIL_BLEND_OP, because
// FwCreate picks the sort value by comparing the two.
constexpr u32 GROUP_BLEND_OPS[FW_SPRITE_GROUPS] = {4, 4, 7, 4};
constexpr u32 TRAIL_BLEND_OP = 7;
constexpr u32 TEXTURE_FLAGS = 0x1E2;
constexpr u32 MATERIAL_FLAGS = 0x1C0;
constexpr u32 SORT_TRAIL = 9, SORT_OTHER = 10;
constexpr u32 SOUND_FLAGS = 1;
constexpr float LIGHT_GAIN = 2.0f;
constexpr u32 FLASH_GROUP = 0, SPHERE_GROUP = 1, TRAIL_GROUP = 2;
constexpr FwColor WHITE = {255, 255, 255, 255};
constexpr FwColor TRAIL_COLOR = {255, 255, 255, 48};
constexpr u32 SPHERE_SPARKS = 100, RING_SPARKS = 60;
constexpr float SPHERE_SPEED = 2000.0f;
constexpr float RING_SPEED_LOW = 1200.0f, RING_SPEED_HIGH = 2500.0f;
constexpr float RING_REDRAW_DOT = 0.95f;
// Below this squared length a spark's direction off the axis is float noise, not a direction.
constexpr float RING_MIN_LENGTH_SQ = 1e-6f;
// Below this squared length the view has no horizontal part to turn the sprites by.
constexpr float AXIS_MIN_LENGTH_SQ = 1e-12f;

// Packs alpha, red, green and blue from the top byte down, ignoring c.alpha. Color {255, 211, 0}
// with alpha 128 gives 0x80FFD300. alpha must fit in eight bits.
u32 ColorWord(FwColor c, u32 alpha) {
    return alpha << 24 | u32(c.red) << 16 | u32(c.green) << 8 | c.blue;
}

// v scaled by the fast reciprocal square root of its squared length.
Vec3 FastUnit(const Vec3& v) {
    // A zero vector has no direction to scale, so callers have to rule it out first.
    float s = Vec3LengthSq(v);
    MathFastRsqrt(&s);
    return Vec3{v.x * s, v.y * s, v.z * s};
}

// fadeIn and hold are fractions of the lifetime, not seconds. Velocity, acceleration and age keep
// their initial values from p{} until a caller sets them.
FwParticle Particle(const Vec3& at, float lifetime, float startSize, float endSize, FwColor color,
                    float fadeIn, float hold) {
    FwParticle p{};
    p.position = at;
    p.lifetime = lifetime;
    p.startSize = startSize;
    p.endSize = endSize;
    p.color = color;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

// The C library's rand() of the original, on the calling thread's generator.
u32 Rand() {
    return RandomRange(0, 32768);
}

float RandUnit() {
    // Maps 0 to -1 and 32767 to 1.
    return float(Rand()) * 2.0f / 32767.0f - 1.0f;
}

const FwColor* Palette(const EnvFireworks* fw) {
    return fw->paletteFlag != 0 ? FwPalette1 : FwPalette0;
}

// The word's alpha is 0; brightness travels separately as the intensity.
void SetLightColor(EnvFireworks* fw, FwColor c, float intensity) {
    const u32 word = ColorWord(c, 0);
    GrLightSetAmbientColor(fw->light, &word, intensity);
}

void SetIdentity(HandleRecord* model) {
    // The save and restore around the push leave the model transform stack as the caller had it.
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
}

// The vertex set of one group: four corners and two triangles per particle.
void FillGroup(EnvFireworks* fw, u32 group, const Vec3& right, const Vec3& up, const float boxMin[3],
               const float boxMax[3]) {
    const Array<FwParticle>& list = fw->particles[group];
    const u32 count = list.Count();
    HandleRecord* set = fw->sets[group];
    // Indices are 16 bits wide and each particle takes four vertices, so the group limit in
    // FwAddParticle must not let a list grow past 16384 particles.
    auto* v = static_cast<FwVertex*>(GrDynasetLockVertices(set, count * 4));
    u16* idx = GrDynasetLockIndices(set, count * 6);
    // right and up arrive at half length, so a size of 100 draws a square 100 units on a side,
    // centred on the particle.
    const Vec3 a{up.x - right.x, up.y - right.y, up.z - right.z};  // U - R
    const Vec3 b{right.x + up.x, right.y + up.y, right.z + up.z};  // R + U
    for (u32 k = 0; k < count; ++k) {
        const FwParticle& p = list[k];
        // Particles that emitters added this frame still have age 0 and are drawn at their start
        // size.
        float f = p.age / p.lifetime;
        f = f < 0 ? 0 : (f > 1 ? 1 : f);
        const float s = p.startSize + (p.endSize - p.startSize) * f;
        const float fade = FwFade(p, f);
        // Fade becomes 0 to 255 and then scales the color's own alpha: a trail alpha of 48 at fade
        // 0.5 gives 48 * 127 / 255, which is 23.
        const u32 A = MathFloorUnsigned(fade > 0 ? fade * 255.0f : 0.0f);
        const u32 color = ColorWord(p.color, u32(p.color.alpha) * A / 255);
        const Vec3& o = p.position;
        FwVertex* q = v + 4 * k;
        // Corners U - R, R + U, R - U = -(U - R) and -R - U = -(R + U).
        q[0] = FwVertex{o.x + s * a.x, o.y + s * a.y, o.z + s * a.z, color, 0, 0};
        q[1] = FwVertex{o.x + s * b.x, o.y + s * b.y, o.z + s * b.z, color, 1, 0};
        q[2] = FwVertex{o.x - s * a.x, o.y - s * a.y, o.z - s * a.z, color, 1, 1};
        q[3] = FwVertex{o.x - s * b.x, o.y - s * b.y, o.z - s * b.z, color, 0, 1};
        const u16 base = u16(4 * k);
        u16* t = idx + 6 * k;
        // The triangles 0-1-3 and 3-1-2 share the diagonal 1-3 and turn the same way.
        t[0] = base, t[1] = u16(base + 1), t[2] = u16(base + 3);
        t[3] = u16(base + 3), t[4] = u16(base + 1), t[5] = u16(base + 2);
        // At most one particle holds the light. It shines from the particle toward the origin, and
        // a particle exactly at the origin leaves the direction as it was, since there is none to
        // compute.
        if (p.light) {
            if (Vec3LengthSq(o) > 0) {
                const Vec3 d = FastUnit(Vec3{-o.x, -o.y, -o.z});
                const float dir[3] = {d.x, d.y, d.z};
                GrLightSetDirection(fw->light, dir, 0);
            }
            SetLightColor(fw, p.color, fade * LIGHT_GAIN);
        }
    }
    // The bounds cover the particles of the whole show, not just this group.
    GrDynasetUnlockVertices(set, boxMin, boxMax);
    GrDynasetUnlockIndices(set);
}

}  // namespace

// ---- Emitters -------------------------------------------------------------------------------------

FwEmitter::FwEmitter(EnvFireworks* show) : owner(show), node{{}, this} {
    // The link must be valid before the emitter joins a list, because the destructor unlinks it
    // even when FwAddEmitter refused it.
    ListInit(&node.link);
    // Counts emitters that exist, whether or not they are linked yet.
    ++owner->liveEmitters;
}

FwEmitter::~FwEmitter() {
    ListNodeUnlink(&node.link);
    --owner->liveEmitters;
}

// Lasts for a single update: it leaves one particle that asks for the light, and the 0 makes
// FwUpdate delete the emitter.
i32 FwFlash::Update(float) {
    FwParticle p = Particle(FwRandomBurstPoint(), 0.6f, 250.0f, 5000.0f, WHITE, 0.1f, 0.0f);
    FwAddParticle(owner, FLASH_GROUP, p, true);
    return 0;
}

FwRocket::FwRocket(EnvFireworks* show) : FwEmitter(show) {
    burst = FwRandomBurstPoint();
    // Starts straight below the burst point at height 0. Up is negative z here, so the rocket
    // climbs toward a negative z.
    start = Vec3{burst.x, burst.y, 0};
}

i32 FwRocket::Update(float dt) {
    elapsed += dt;
    // The cap keeps a long frame from carrying the rocket past its burst point.
    const float t = std::fmin(elapsed / FW_FLIGHT_TIME, 1.0f);
    const Vec3 at{start.x + (burst.x - start.x) * t, start.y + (burst.y - start.y) * t,
                  start.z + (burst.z - start.z) * t};
    trail += dt;
    // Leaves at most one puff per update. The excess time is dropped, so a slow frame widens the
    // gap instead of adding several puffs at one place.
    if (trail > FW_TRAIL_INTERVAL) {
        trail = 0;
        FwAddParticle(owner, TRAIL_GROUP, Particle(at, 2.0f, 100.0f, 2000.0f, TRAIL_COLOR, 0.1f, 0.4f),
                      false);
    }
    // Tests elapsed rather than t, and runs after the trail step, so the last puff can appear at
    // the burst point itself. Returning 0 ends the rocket.
    if (elapsed >= FW_FLIGHT_TIME) {
        Burst(Palette(owner)[Rand() % FW_PALETTE_COLORS]);
        return 0;
    }
    return 1;
}

void FwSphereRocket::Burst(FwColor color) {
    FwParticle p = Particle(burst, 2.0f, 100.0f, 1000.0f, color, 0.1f, 0.3f);
    // Sends out 99 sparks in random directions at one speed; the hundredth is handled below.
    for (u32 i = 0; i + 1 < SPHERE_SPARKS; ++i) {
        Vec3Scale(&p.velocity, FastUnit(FwRandomVector()), SPHERE_SPEED);
        FwAddParticle(owner, SPHERE_GROUP, p, false);
    }
    // The last particle stays at the centre with size 0, so it draws nothing visible. It exists to
    // carry the light, which fades with the same color and timing as the sparks around it.
    p.velocity = Vec3{};
    p.startSize = p.endSize = 0;
    FwAddParticle(owner, SPHERE_GROUP, p, true);
}

void FwRingRocket::Burst(FwColor color) {
    // One random value drives both the ring's speed and the flash's size, so a faster ring has a
    // larger flash: 0.5 gives speed 1850 and end size 5750.
    const float r = RandomFloat();
    const float speed = RING_SPEED_LOW + (RING_SPEED_HIGH - RING_SPEED_LOW) * r;
    Vec3 axis;
    Vec3NormalizeTo(&axis, FwRandomVector());
    FwParticle flash = Particle(burst, 0.6f, 250.0f, 4000.0f + (7500.0f - 4000.0f) * r, WHITE, 0, 0);
    // The two upper bounds add up to 0.75, which leaves at least a quarter of the lifetime for
    // fading out.
    flash.fadeIn = RandomFloatRange(0.05f, 0.15f);
    flash.hold = RandomFloatRange(0.0f, 0.6f);
    // Does not ask for the light, which leaves it to the ring's last particle.
    FwAddParticle(owner, FLASH_GROUP, flash, false);

    FwParticle p = Particle(burst, 2.0f, 100.0f, 500.0f, color, 0.1f, 0.3f);
    for (u32 i = 0; i < RING_SPARKS; ++i) {
        Vec3 d = FastUnit(FwRandomVector());
        // A direction within about 18 degrees of the axis is drawn again, once. The second draw is
        // not tested, so FwRingSparkDirection must cope with one that lies along the axis.
        if (Vec3Dot(d, axis) >= RING_REDRAW_DOT) d = FastUnit(FwRandomVector());
        const Vec3 unit = FwRingSparkDirection(d, axis);
        if (i + 1 < RING_SPARKS) {
            Vec3Scale(&p.velocity, unit, speed);
            FwAddParticle(owner, FLASH_GROUP, p, false);
        } else {
            // As in the sphere burst, the last particle is a still one of size 0 that carries the
            // light.
            p.velocity = Vec3{};
            p.startSize = p.endSize = 0;
            FwAddParticle(owner, FLASH_GROUP, p, true);
        }
    }
}

// Removes the part of d along the axis and scales the rest to unit length, which flattens the
// sparks into a ring. With axis (0, 0, 1), d = (0.6, 0, 0.8) loses 0.8 along z and becomes (1, 0,
// 0). axis must have unit length.
Vec3 FwRingSparkDirection(const Vec3& d, const Vec3& axis) {
    const float along = Vec3Dot(d, axis);
    Vec3 off{d.x - along * axis.x, d.y - along * axis.y, d.z - along * axis.z};
    // A direction against the axis leaves nothing off it; any direction across the axis serves.
    if (Vec3LengthSq(off) < RING_MIN_LENGTH_SQ) {
        // This vector is at right angles to the axis and vanishes only when the axis runs along z;
        // x is then at right angles to it.
        off = Vec3{-axis.y, axis.x, 0};
        if (Vec3LengthSq(off) < RING_MIN_LENGTH_SQ) off = Vec3{1, 0, 0};
    }
    return FastUnit(off);
}

// ---- The show -------------------------------------------------------------------------------------

EnvFireworks* FwCreate(const char16_t* const textures[FW_SPRITE_GROUPS], const char16_t* sound,
                       i32 paletteFlag) {
    ASSERT(textures);
    auto* fw = new EnvFireworks;
    ListConstruct(&fw->emitters, LIST_OFFSET(FwEmitter::Node, link));
    fw->paletteFlag = paletteFlag;
    for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) {
        fw->groups[g].blendOp = GROUP_BLEND_OPS[g];
        // An absent name loads as a missing file does.
        fw->groups[g].texture = textures[g] ? textures[g] : u"";
    }
    // The light starts black with intensity 0 and stays dark until a particle takes it.
    const u32 black = 0;
    fw->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &black, 0.0f);
    const float down[3] = {0, 0, 1};
    GrLightSetDirection(fw->light, down, 0);
    // The materials wait here because they can be attached only once the model has been made from
    // the sets.
    HandleRecord* materials[FW_SPRITE_GROUPS];
    for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) {
        fw->sets[g] = GrDynasetCreate(FW_VERTEX_FORMAT, 0);
        HandleRecord* texture = GrTextureCreateFromFile(fw->groups[g].texture.c_str(), 0);
        const u32 op = fw->groups[g].blendOp, stage = TEXTURE_FLAGS;
        materials[g] = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, MATERIAL_FLAGS,
                                        op == TRAIL_BLEND_OP ? SORT_TRAIL : SORT_OTHER);
        // The material has been created by now, so this function's own texture handle can go.
        HandleClose(texture);
    }
    fw->model = GrModelCreate(FW_SPRITE_GROUPS, fw->sets);
    for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) {
        if (materials[g]) {
            GrModelSetPartMaterial(fw->model, g, materials[g]);
            HandleClose(materials[g]);
        }
    }
    // Particle positions are written to the vertices as they stand, so the model itself must not
    // move them.
    SetIdentity(fw->model);
    if (sound) fw->sound = SndPlay(sound, SOUND_FLAGS);
    return fw;
}

// Emitters go first: their destructors unlink from fw's list and lower its count, so both must
// still exist. Null is accepted.
void FwDestroy(EnvFireworks* fw) {
    if (!fw) return;
    while (auto* node = static_cast<FwEmitter::Node*>(ListFirst(&fw->emitters))) delete node->self;
    ListDestruct(&fw->emitters);
    if (fw->model) HandleClose(fw->model);
    for (HandleRecord* set : fw->sets)
        if (set) HandleClose(set);
    if (fw->light) HandleClose(fw->light);
    if (fw->sound) HandleClose(fw->sound);
    delete fw;
}

void FwAppendModel(EnvFireworks* fw, Array<HandleRecord*>* models) {
    ASSERT(fw && models);
    // Adds the bare handle; fw still owns it and closes it in FwDestroy, so the array must not be
    // used after that.
    if (fw->model) models->Add() = fw->model;
}

// Takes ownership either way: over the limit the emitter is deleted at once, so the caller must
// not touch it afterwards. The count already includes the emitter passed in, which means at most
// FW_EMITTER_LIMIT - 1 are linked.
void FwAddEmitter(EnvFireworks* fw, FwEmitter* emitter) {
    if (fw->liveEmitters < FW_EMITTER_LIMIT) {
        ListNodeLink(&fw->emitters, &emitter->node, LIST_LINK_BEFORE, nullptr);
    } else {
        delete emitter;
    }
}

// Stores a copy and returns a pointer into the array, which holds only until the list next
// changes, or null when the group is full. A light request that finds the light taken still adds
// the particle, just without it.
FwParticle* FwAddParticle(EnvFireworks* fw, u32 group, const FwParticle& particle, bool lightRequest) {
    ASSERT(group < FW_SPRITE_GROUPS);
    Array<FwParticle>& list = fw->particles[group];
    // This test comes before the light is claimed; otherwise a dropped particle would hold the
    // light with nothing left to release it.
    if (list.Count() >= FW_GROUP_PARTICLE_LIMIT) return nullptr;
    FwParticle& copy = list.Push(particle);
    copy.light = 0;
    if (lightRequest && !fw->lightInUse) {
        fw->lightInUse = 1;
        copy.light = 1;
    }
    return &copy;
}

// The box must start out inverted, as in FwUpdate, so that the first point sets both ends.
void FwGrowBounds(float boxMin[3], float boxMax[3], const Vec3& point) {
    const float at[3] = {point.x, point.y, point.z};
    for (u32 i = 0; i < 3; ++i) {
        if (at[i] < boxMin[i]) boxMin[i] = at[i];
        if (at[i] > boxMax[i]) boxMax[i] = at[i];
    }
}

void FwMoveParticles(EnvFireworks* fw, float dt, float boxMin[3], float boxMax[3]) {
    for (Array<FwParticle>& list : fw->particles) {
        // Runs from the back because RemoveAtSwap moves the last element into the gap, and that
        // element has already been handled.
        for (u32 i = list.Count(); i-- > 0;) {
            FwParticle& p = list[i];
            p.age += dt;
            if (p.age > p.lifetime) {
                // The light goes dark and becomes free for the next request when its holder
                // expires.
                if (p.light) {
                    fw->lightInUse = 0;
                    SetLightColor(fw, FwColor{}, 0.0f);
                }
                list.RemoveAtSwap(i);
                continue;
            }
            const Vec3 a = p.acceleration;
            // Position uses the velocity from before this step plus half the acceleration term, so
            // it must come before the velocity update. With velocity 10, acceleration 4 and dt 0.5
            // the particle moves 5.5 and ends at velocity 12.
            p.position.x += dt * (p.velocity.x + dt * a.x / 2);
            p.position.y += dt * (p.velocity.y + dt * a.y / 2);
            p.position.z += dt * (p.velocity.z + dt * a.z / 2);
            p.velocity.x += dt * a.x;
            p.velocity.y += dt * a.y;
            p.velocity.z += dt * a.z;
            FwGrowBounds(boxMin, boxMax, p.position);
        }
    }
}

// Each row starts at most one emitter per call, however large dt is, and time past zero is not
// carried over.
void FwSpawnEmitters(EnvFireworks* fw, float dt) {
    for (u32 row = 0; row < FW_SPAWN_ROWS; ++row) {
        float& countdown = fw->countdowns[row];
        countdown -= dt;
        if (countdown > 0) continue;
        const FwSpawnRow& s = FwSpawnTable[row];
        const float r1 = RandomFloat();
        const float r2 = RandomFloat();
        // r1 picks a value between a and b, and r2 then shortens it. For the first row, 0.5 and
        // 0.5 give 0.5 * (5 - 2) = 1.5 seconds; a small r2 makes the next emitter follow almost at
        // once.
        countdown = r2 * (s.a + r1 * (s.b - s.a));
        FwEmitter* e = nullptr;
        switch (s.kind) {
            case 0:
                e = new FwFlash(fw);
                break;
            case 1:
                e = new FwRingRocket(fw);
                break;
            default:
                e = new FwSphereRocket(fw);
                break;
        }
        // e may already be deleted when this returns.
        FwAddEmitter(fw, e);
    }
}

// Builds the sprite axes at half length from the view direction, which should have unit length.
// right stays horizontal, so sprites do not roll: looking along (0, 1, 0) gives right (0.5, 0, 0)
// and up (0, 0, -0.5).
void FwBillboardAxes(const Vec3& d, Vec3* right, Vec3* up) {
    Vec3 r{d.y, -d.x, 0};
    // Looking straight up or down leaves the sprites' turn open; keep them square to x.
    r = Vec3LengthSq(r) < AXIS_MIN_LENGTH_SQ ? Vec3{1, 0, 0} : FastUnit(r);
    Vec3 u;
    Vec3Cross(&u, d, r);
    Vec3Scale(right, r, 0.5f);
    Vec3Scale(up, u, 0.5f);
}

// Rises to 1 over fadeIn, stays there for hold, then falls to 0 at the end of life. With fadeIn
// 0.1 and hold 0.3, f = 0.7 gives 1 - 0.3 / 0.6 = 0.5. A fadeIn of 0 skips the rise and its
// division.
float FwFade(const FwParticle& p, float f) {
    if (p.fadeIn != 0 && f < p.fadeIn) return f / p.fadeIn;
    const float lit = p.fadeIn + p.hold;
    if (f < lit) return 1.0f;
    // A particle that never fades out stays lit rather than dividing by zero.
    if (lit >= 1.0f) return 1.0f;
    return 1.0f - (f - lit) / (1.0f - lit);
}

void FwDrawGroups(EnvFireworks* fw, const Vec3& right, const Vec3& up, const float boxMin[3],
                  const float boxMax[3]) {
    // Empty groups are filled too, so sprites from the last frame do not linger.
    for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) FillGroup(fw, g, right, up, boxMin, boxMax);
    for (u32 i = 0; i < 3; ++i) fw->boxMin[i] = boxMin[i], fw->boxMax[i] = boxMax[i];
}

void FwUpdate(EnvFireworks* fw, float dt, const Vec3&, const Vec3& view) {
    ASSERT(fw);
    // New emitters get their first Update in this same frame. Particles move before the emitters
    // run, so those added now are drawn where they were born and start moving next frame.
    FwSpawnEmitters(fw, dt);
    Vec3 right, up;
    FwBillboardAxes(view, &right, &up);
    constexpr float INF = std::numeric_limits<float>::infinity();
    // With these inverted limits the first point replaces both ends of the box.
    float boxMin[3] = {INF, INF, INF}, boxMax[3] = {-INF, -INF, -INF};
    FwMoveParticles(fw, dt, boxMin, boxMax);
    // Emitters may destroy themselves: the next node is read first.
    for (auto* node = static_cast<FwEmitter::Node*>(ListFirst(&fw->emitters)); node;) {
        auto* next = static_cast<FwEmitter::Node*>(ListNext(&fw->emitters, node));
        if (!node->self->Update(dt)) delete node->self;
        node = next;
    }
    FwDrawGroups(fw, right, up, boxMin, boxMax);
}

// Picks a point at a fixed horizontal distance, on the half circle where y is not positive. phi
// sets just the height, from about 0.2 to 0.95 of FW_BURST_RADIUS, and the minus sign puts it
// above the ground.
Vec3 FwRandomBurstPoint() {
    const float theta = RandomFloatRange(-PI, 0.0f);
    const float phi = RandomFloatRange(PI / 16, 2 * PI / 5);
    return Vec3{FW_BURST_RADIUS * std::cos(theta), FW_BURST_RADIUS * std::sin(theta),
                -FW_BURST_RADIUS * std::sin(phi)};
}

// The result is not of unit length: each part is drawn separately from -1 to 1. Vectors shorter
// than 0.1 become straight up, so callers can normalise the result without meeting zero.
Vec3 FwRandomVector() {
    Vec3 v;
    v.z = RandUnit();
    v.y = RandUnit();
    v.x = RandUnit();
    if (Vec3LengthSq(v) < 0.01f) return Vec3{0, 0, -1};
    return v;
}
