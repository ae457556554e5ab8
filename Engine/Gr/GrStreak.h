// Streaks: motion trails left by pairs of moving points (the two edges of a swung blade). Each
// trail keeps a fixed ring of samples laid at a spacing in time or distance, fades them with age
// and draws the band between the two edge paths.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrEffect.h"

using HGrStreak = HandleRecord*;

// Trail flags.
inline constexpr u32 GR_STREAK_FULL_ALPHA = 0x1;     // the fade decides only when samples drop
inline constexpr u32 GR_STREAK_PATH_TEXTURE = 0x2;   // texture along the absolute path length
inline constexpr u32 GR_STREAK_DISTANCE_STEP = 0x4;  // steps measured by the distance edge A moved
// A larger ring could not be drawn with 16-bit indices.
inline constexpr u32 GR_STREAK_MAX_RING = 32768;

struct GrStreakSample {
    Vec3 a, b;
    Vec3 velocityA, velocityB;
    float fade;
    float distance;
};

struct GrStreakTrail {
    u32 color = 0xFFFFFFFFu;
    float accumulator = 0;
    float spacing = 1;
    u32 firstStep = 1;
    u32 flags = 0;
    Vec3 previousA{}, previousB{};
    Vec3 currentA{}, currentB{};
    float length = 1;
    Vec3 boundMax{}, boundMin{};
    u32 capacity = 0;
    u32 count = 0;
    GrStreakSample* samples = nullptr;
    u32 first = 0;
    float textureScale = 1;
    float total = 0;

    GrStreakSample& At(u32 i) { return samples[(first + i) % capacity]; }
};

class CGrStreak final : public CGrDynGeometry {
public:
    ~CGrStreak() override;
    u32 GetVertexFormat() override { return GR_EFFECT_VERTEX_FORMAT; }
    void OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                        const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view, u32* outTransformed,
                        u32 flags) override;
    u32 GetIndexCount() override;
    u32 GetVertexCount() override { return 2 * sampleTotal; }

    Array<GrStreakTrail*> trails{4};
    u32 sampleTotal = 0;
};

// Asserts the interactive thread.
HGrStreak GrStreakCreate(u32 transformIndex);
CGrStreak* GrStreakFromHandle(HGrStreak streak);
// The trail's index, or -1 (with a level-2 line) for a length or spacing not above 0 or a ring
// (ceil(length / spacing) + 3 samples) above GR_STREAK_MAX_RING.
int GrStreakAddTrail(HGrStreak streak, u32 flags, float length, float spacing, float textureScale);
// One step of a trail (seconds, or ignored in distance mode) with its edge points and velocities.
void GrStreakUpdateTrail(HGrStreak streak, u32 trail, float step, const Vec3* a, const Vec3* velocityA,
                         const Vec3* b, const Vec3* velocityB);
void GrStreakSetTrailColor(HGrStreak streak, u32 trail, const u32* color);
// The bound of every trail's last step.
void GrStreakUpdateBounds(HGrStreak streak);
// The curve weights of a sample at s (0: the current point, 1: the new one) through the
// previous, current and new positions.
void GrStreakCurveWeights(float s, float out[3]);
