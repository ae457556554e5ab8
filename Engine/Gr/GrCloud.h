// Particle clouds: emitters lay particles along the path their transform moved in the frame; the
// particles fly under force, gravity and drag, may hit collision planes, and are drawn as
// eye-facing quads, ground quads or single triangles coloured and sized by tables over their age.
// Built by the model system from model files, so bad parameters are refused with a level-2 line.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrRange.h"

using HGrCloud = HandleRecord*;

// Cloud flags.
inline constexpr u32 GR_CLOUD_QUADS = 0x1;
inline constexpr u32 GR_CLOUD_GROUND = 0x2;  // flat quads in the ground plane (implies quads)
// Draw flags asking for back-to-front particles.
inline constexpr u32 GR_CLOUD_SORT_FLAGS = 0x20000 | 0x40000 | 0x80000;
// Curve tables: 60 samples a second of life, at most 256.
inline constexpr u32 GR_CLOUD_TABLE_MAX = 256;
inline constexpr u32 GR_CLOUD_MAX_RESERVE = 128;  // particles reserved per emitter
inline constexpr u32 GR_CLOUD_MAX_FRAMES = 65536;
inline constexpr float GR_CLOUD_BOUND_LIMIT = 1000000.0f;

enum GrCloudEmitterShape : u32 { GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_SURFACE, GR_CLOUD_RECT, GR_CLOUD_BALL };
enum GrCloudPlaneKind : u32 { GR_PLANE_BOUNCE, GR_PLANE_SLIDE, GR_PLANE_STICK, GR_PLANE_KILL };

struct GrCloudParticle {
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration;
    float inverseMass;
    float age;
    float lifetime;
    u32 rotation;
};

struct GrCloudEmitter {
    u32 shape;
    float clock;
    float period;
    GrRange shapeSize;
    Vec3 baseVelocity;
    GrRange pathSpeed;
    GrRange radialSpeed;
    GrRange randomSpeed;
    GrRange mass;
    Vec3 previousPosition;
    Vec3 previousVelocity;
    GrMatrixRecord transform;
    HandleRecord* model;   // the cloud's own handle of the source model, or none
    Array<u32>* parts;     // the model's part numbers, with a model
};

struct GrCloudPlane {
    Plane plane;
    u32 kind;
    float factor;
};

struct GrCloudTextureAnim {
    u32 columns, rows, first, frames;
    float framesPerSecond;
    Array<Vec2> coords{64};  // four pairs a frame
};

class CGrCloud final : public CGrDynGeometry {
public:
    ~CGrCloud() override;
    u32 GetVertexFormat() override { return GR_EFFECT_VERTEX_FORMAT; }
    void OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                        const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view, u32* outTransformed,
                        u32 flags) override;
    u32 GetIndexCount() override { return (flags & GR_CLOUD_QUADS) ? 6 * particles.Count() : 0; }
    u32 GetVertexCount() override { return ((flags & GR_CLOUD_QUADS) ? 4 : 3) * particles.Count(); }

    u32 updated = 0;
    Vec3 force{};
    Vec3 gravity{};
    float drag = 0;
    GrRange life{};
    u32 childProbability = 0;
    CGrCloud* child = nullptr;  // counted
    u32 flags = 0;
    GrCloudTextureAnim* anim = nullptr;
    Array<GrCloudEmitter> emitters{4};
    Array<GrCloudParticle> particles{64};
    Array<GrCloudPlane> planes{4};
    Array<u32> colors{16};
    Array<float> sizes{16};
    float size = 0;
    float tableRate = 0;
    u32 reservation = 0;
    Vec3 boundMin{}, boundMax{};
    Array<float> surface{64};  // scratch: positions and normals of one part
};

// life is {min, max}; null for a life minimum not above 0 or a child probability without a child.
// The child is kept but never spawned into. Asserts the interactive thread.
HGrCloud GrCloudCreate(u32 transformIndex, const Vec3* force, float size, const Vec3* gravity, float drag,
                       const float life[2], float childProbability, HGrCloud child, u32 flags);
CGrCloud* GrCloudFromHandle(HGrCloud cloud);
// The emitter's index or -1. Ranges are {min, max} pairs.
int GrCloudAddEmitter(HGrCloud cloud, u32 shape, float period, const float shapeSize[2], const Vec3* baseVelocity,
                      const float pathSpeed[2], const float radialSpeed[2], const float randomSpeed[2],
                      const float mass[2]);
// The top of transform stack 2 becomes the emitter's transform.
void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter);
// The emitter's particles start on the vertices of the listed parts of the model (or, with none,
// on its path). Refused: an empty part list, or a part that is not there or has no vertices.
void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HandleRecord* model, u32 count, const u32* parts);
void GrCloudSetColorCurve(HGrCloud cloud, u32 keyCount, const float* keyTimes, const u32* keyColors);
void GrCloudSetSizeCurve(HGrCloud cloud, u32 keyCount, const float* keyTimes, const float* keySizes);
void GrCloudSetPlanes(HGrCloud cloud, u32 count, const float* planes, const u32* kinds, const float* factors);
void GrCloudSetTextureAnim(HGrCloud cloud, u32 columns, u32 rows, u32 firstFrame, u32 frameCount,
                           float framesPerSecond);
// 1 while particles remain. `unused` is ignored.
u32 GrCloudUpdate(HGrCloud cloud, float dt, u32 unused, u32 enableCount, const u32* enable);
// The largest remaining particle life; the emitters are gone.
float GrCloudClearEmitters(HGrCloud cloud);
// The same life, the emitters kept.
float GrCloudGetRemainingLife(HGrCloud cloud);
// Table samples for a life of L seconds.
u32 GrCloudTableSamples(float life);
// The ground rotations: 0.5 (cos, -sin) of k x 22.5 degrees.
extern const Vec2 GR_CLOUD_ROTATION_TABLE[16];

// The steps of an update, exposed for the tests.
void GrCloudSpawn(CGrCloud* cloud, GrCloudEmitter* emitter, float dt);
void GrCloudStep(CGrCloud* cloud, u32 from, float h);
// 0 when the particle is killed.
u32 GrCloudCollide(CGrCloud* cloud, GrCloudParticle* p, const Vec3& oldPosition, Vec3 oldVelocity, float h);
