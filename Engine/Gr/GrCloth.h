// Cloth: a piece of model geometry whose vertices are particles of a fixed-rate Verlet simulation
// with distance constraints, pinned particles following the model's animated section matrices and
// cylinder, plane and sphere colliders following its transforms. It is dynamic geometry ("grgm",
// type 2): the model holds it as a part and the back-end has it write its vertices at each draw,
// interpolated between the last two steps.
//
// Cloth records come from model files: arguments the simulation cannot take make GrClothCreate
// return null and the setters do nothing, each with a level-2 log line naming the rule.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrMatrix.h"

using HGrCloth = HandleRecord*;

// 30 steps a second, in single precision (step counts depend on it).
inline constexpr float GR_CLOTH_STEP = 0.033333335f;
inline constexpr u32 GR_CLOTH_MAX_TEXTURE_SETS = 4;
// The record's iteration count has five bits.
inline constexpr u32 GR_CLOTH_MAX_ITERATIONS = 31;
// Anchor moves longer than this (squared: 40 units) carry the cloth along instead of dragging it.
inline constexpr float GR_CLOTH_JUMP_DISTANCE_SQ = 1600.0f;

// Creation flags.
inline constexpr u32 GR_CLOTH_DOUBLE_SIDED = 0x1;
inline constexpr u32 GR_CLOTH_NORMALIZE = 0x2;
inline constexpr u32 GR_CLOTH_SKINNED = 0x4;

enum : u32 {
    GR_CLOTH_CYLINDER = 0,  // half-infinite, from the centre along the axis
    GR_CLOTH_PLANE = 1,
    GR_CLOTH_SPHERE = 2,
};

struct GrClothConstraint {
    u32 first;
    u32 second;
    float rest;
};

struct GrClothCollider {
    u32 kind;
    u32 transform;  // a model transform index
    Vec3 centre;
    Vec3 axis;  // the cylinder's axis or the plane's normal, any length
    float radius;
    u32 warned;  // the missing transform was logged
};

// A level-0 particle beyond level 1, at rest on level 1's surface.
struct GrClothMapEntry {
    float w[3];
    u16 i[3];
};

struct GrClothLevel {
    std::vector<Vec3> positions;
    std::vector<Vec3> previous;  // one step ago; swaps with positions at each step
    u32 count = 0;
    std::vector<GrClothConstraint> constraints;  // by first, then second index
    std::vector<Vec3> pinnedRest;                // model space
    std::vector<Vec3> pinnedTargets;             // world space, this step
};

class CGrCloth final : public CGrDynGeometry {
public:
    u32 Query() override { return modelDebugId; }
    u32 GetVertexFormat() override { return format; }
    void OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                        const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view, u32* outTransformed,
                        u32 flags) override;
    u32 GetIndexCount() override;
    u32 GetVertexCount() override;

    GrClothLevel levels[2];
    u32 modelDebugId = 0;
    u32 doubleSided = 0;
    u32 resetPending = 1;
    u32 flags = 0;
    u32 format = 0;
    std::vector<u16> indices[2];  // per level; back triangles after the front ones
    GrMatrixRecord currentAnchor{};
    GrMatrixRecord previousAnchor{};
    float anchorScale = 1.0f;
    u32 currentLevel = 0;
    float timer = 0.0f;  // seconds to the next step
    std::vector<Vec3> normals;
    std::vector<Vec3> previousNormals;
    u32 pinnedCount = 0;
    u32 levelCount = 1;
    std::vector<GrClothCollider> colliders;
    u32 stride = 0;
    std::vector<float> texCoords;  // a pairs per particle
    u32 texSets = 0;
    std::vector<GrClothMapEntry> map;
    std::vector<u32> particleTransforms;  // section matrix per pinned (or, skinned, every) particle
    u32 highestTransform = 0;             // the largest of them
    std::vector<Vec3> rest;               // level 0 in model space
    std::vector<float> weights;           // per free particle of a skinned cloth
};

// Vertex records are 12 + 8a bytes: position, then a texture pairs. Particle transforms (section
// indices) are n entries when skinned, else one per pinned particle, or null for all 0. The section
// arguments are those of GrDynGeometryInitSections.
HGrCloth GrClothCreate(u32 texSets, u32 particleCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 pinnedCount, const u32* particleTransforms, u32 sectionCount,
                       const u32* sectionTransformCounts, u32 transformIndexCount, const u32* transformIndices,
                       u32 flags);
CGrCloth* GrClothFromHandle(HGrCloth cloth);
// Replaces level 0's or 1's constraints (pairs of indices, rest lengths) and sorts them.
void GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16* pairs, const float* restLengths);
// Level 1: the first k particles, its triangles, and for each further level-0 particle three weights
// and three level-1 indices.
void GrClothSetReducedLevel(HGrCloth cloth, u32 k, u32 indexCount, const u16* indices, const float* mapWeights,
                            const u16* mapIndices);
void GrClothAddCollider(HGrCloth cloth, u32 kind, u32 transformIndex, const float* centre, const float* axis,
                        float radius);
// One weight per free particle (0 pure cloth, 1 the skinned mesh); makes the cloth skinned.
void GrClothSetWeights(HGrCloth cloth, u32 count, const float* weights);
// Level 0 or 1 (higher levels are the highest there is).
void GrClothSetLod(HGrCloth cloth, u32 level);
// At most one fixed step; the anchor and pinned targets come from part `part` of the model, the
// colliders from its transforms. accel: three floats; inertia: divides the anchor's acceleration.
void GrClothUpdate(HGrCloth cloth, u32 iterations, float dt, HandleRecord* model, u32 part, const float* accel,
                   float inertia);
// Process-wide; disabled cloth neither steps nor draws.
void GrClothSetEnabled(u32 enabled);

// The approximate unit scale of a vector of squared length q (bit-pattern estimate, one refinement).
float GrClothUnitScale(float q);
