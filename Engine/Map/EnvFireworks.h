// The fireworks show that the environment runs between its begin and stop: distant flashes, rockets
// that climb from the horizon and burst into a sphere or a ring of sparks, their smoke trails, and
// one directional light that flickers with the bursts. Everything is drawn as camera-facing sprites
// in four groups, one dynamic vertex set each.
#pragma once
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

inline constexpr u32 FW_SPRITE_GROUPS = 4;
inline constexpr u32 FW_SPAWN_ROWS = 3;
inline constexpr u32 FW_PALETTE_COLORS = 6;
// A spawned emitter stays only while the live count, itself included, is below this.
inline constexpr u32 FW_EMITTER_LIMIT = 20;
// A group's quads are indexed with 16 bits: four vertices each.
inline constexpr u32 FW_GROUP_PARTICLE_LIMIT = 16383;
inline constexpr float FW_FLIGHT_TIME = 1.0f;
inline constexpr float FW_TRAIL_INTERVAL = 1.0f / 40;
inline constexpr float FW_BURST_RADIUS = 14036.0f;
// Vertex format 265: position, colour, one texture coordinate pair.
inline constexpr u32 FW_VERTEX_FORMAT = 265;

// Bytes in the order blue, green, red, alpha.
struct FwColor {
    u8 blue, green, red, alpha;
};

struct FwParticle {
    Vec3 position;
    Vec3 velocity;      // units per second
    Vec3 acceleration;  // units per second squared
    float age;
    float lifetime;
    float startSize;
    float endSize;
    FwColor color;
    u32 light;  // this particle drives the light
    float fadeIn;
    float hold;  // fractions of the lifetime
};

struct FwVertex {
    float x, y, z;
    u32 color;  // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(FwVertex) == 24);

struct EnvFireworks;

// The emitters are owned by the show's list; the constructor counts them and the destructor unlinks
// and uncounts them.
class FwEmitter {
public:
    explicit FwEmitter(EnvFireworks* show);
    virtual ~FwEmitter();
    // Non-zero to stay alive.
    virtual i32 Update(float dt) = 0;
    FwEmitter(const FwEmitter&) = delete;
    FwEmitter& operator=(const FwEmitter&) = delete;

    // The list element; the link sits first so the list needs no offset into a polymorphic class.
    struct Node {
        ListLink link;
        FwEmitter* self;
    };
    EnvFireworks* owner;
    Node node;
};

class FwFlash final : public FwEmitter {
public:
    using FwEmitter::FwEmitter;
    i32 Update(float dt) override;
};

class FwRocket : public FwEmitter {
public:
    explicit FwRocket(EnvFireworks* show);
    i32 Update(float dt) override;
    Vec3 start;
    Vec3 burst;
    float elapsed = 0;
    float trail = 0;  // counts up to the trail interval

protected:
    virtual void Burst(FwColor color) = 0;
};

class FwRingRocket final : public FwRocket {
public:
    using FwRocket::FwRocket;

protected:
    void Burst(FwColor color) override;
};

class FwSphereRocket final : public FwRocket {
public:
    using FwRocket::FwRocket;

protected:
    void Burst(FwColor color) override;
};

struct FwSpriteGroup {
    u32 blendOp;
    std::u16string texture;
};

struct EnvFireworks {
    HandleRecord* sets[FW_SPRITE_GROUPS] = {};
    ListHead emitters;
    HandleRecord* light = nullptr;
    i32 lightInUse = 0;
    HandleRecord* model = nullptr;
    float countdowns[FW_SPAWN_ROWS] = {};
    Array<FwParticle> particles[FW_SPRITE_GROUPS];
    HandleRecord* sound = nullptr;
    i32 paletteFlag = 0;  // 0 selects the first palette, anything else the second
    FwSpriteGroup groups[FW_SPRITE_GROUPS];
    // Only one show exists at a time, so the count lives with it.
    u32 liveEmitters = 0;
    // The box the sets were last unlocked with.
    float boxMin[3] = {};
    float boxMax[3] = {};
};

struct FwSpawnRow {
    float a;
    float b;
    u32 kind;  // 0 flash, 1 ring rocket, 2 sphere rocket
};
extern const FwSpawnRow FwSpawnTable[FW_SPAWN_ROWS];
extern const FwColor FwPalette0[FW_PALETTE_COLORS];
extern const FwColor FwPalette1[FW_PALETTE_COLORS];

// textures: the four sprite group texture names; sound may be null. Names are read only during the
// call.
EnvFireworks* FwCreate(const char16_t* const textures[FW_SPRITE_GROUPS], const char16_t* sound,
                       i32 paletteFlag);
// Null is allowed.
void FwDestroy(EnvFireworks* fireworks);
// The camera position is not used.
void FwUpdate(EnvFireworks* fireworks, float dt, const Vec3& camera, const Vec3& view);
// Appends the model, when there is one.
void FwAppendModel(EnvFireworks* fireworks, Array<HandleRecord*>* models);

// The parts of an update, for tests and the benchmark.
// Links the emitter, or destroys it when the live count has reached the limit.
void FwAddEmitter(EnvFireworks* fireworks, FwEmitter* emitter);
// A copy of the particle; it takes the light on request when no particle holds it. A full group
// drops it (null).
FwParticle* FwAddParticle(EnvFireworks* fireworks, u32 group, const FwParticle& particle, bool lightRequest);
// Ages and moves every particle, dropping the dead; the box grows around the survivors.
void FwMoveParticles(EnvFireworks* fireworks, float dt, float boxMin[3], float boxMax[3]);
void FwSpawnEmitters(EnvFireworks* fireworks, float dt);
void FwGrowBounds(float boxMin[3], float boxMax[3], const Vec3& point);
// The halved billboard axes of the view direction.
void FwBillboardAxes(const Vec3& view, Vec3* right, Vec3* up);
// Fills and unlocks every group's set.
void FwDrawGroups(EnvFireworks* fireworks, const Vec3& right, const Vec3& up, const float boxMin[3],
                  const float boxMax[3]);
Vec3 FwRandomBurstPoint();
Vec3 FwRandomVector();
// The unit direction of d across the ring's unit axis (d itself a unit vector).
Vec3 FwRingSparkDirection(const Vec3& d, const Vec3& axis);
// The fade factor at the lifetime fraction f.
float FwFade(const FwParticle& particle, float f);
