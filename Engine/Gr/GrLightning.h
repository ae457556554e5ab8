// Lightning: short-lived jagged bolts from source shapes to target shapes, drawn as camera-facing
// ribbons coloured by age from a resampled ramp. Built by the model system from model files, so
// bad parameters are refused with a level-2 line rather than failed checks.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrRange.h"

using HGrLightning = HandleRecord*;

// Target masks are one word.
inline constexpr u32 GR_LIGHTNING_MAX_TARGETS = 32;
// A shorter interval would spawn without end.
inline constexpr float GR_LIGHTNING_MIN_INTERVAL = 0.01f;
inline constexpr u32 GR_LIGHTNING_MAX_RAMP = 16;
inline constexpr float GR_LIGHTNING_RAMP_RATE = 60.0f;
// Flag bit 0: each bolt's own random offset added to its texture coordinate.
inline constexpr u32 GR_LIGHTNING_TEXTURE_OFFSET = 0x1;


struct GrLightningSource {
    Vec3 position;
    u32 kind;
    GrRange radius;
    float timer;
    float interval;
    u32 targetMask;
};

struct GrLightningTarget {
    Vec3 position;
    u32 kind;
    GrRange radius;
};

struct GrLightningBolt {
    Vec3 start;
    Vec3 end;
    float age;
    float lifetime;
    Vec2* offsets;  // N + 2 entries, the ends (0, 0)
    float textureOffset;
    u32 source;
    u32 target;
};

class CGrLightning final : public CGrDynGeometry {
public:
    ~CGrLightning() override;
    u32 GetVertexFormat() override { return GR_EFFECT_VERTEX_FORMAT; }
    void OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                        const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view, u32* outTransformed,
                        u32 flags) override;
    u32 GetIndexCount() override { return interior * bolts.Count() * 6; }
    u32 GetVertexCount() override { return (interior + 1) * bolts.Count() * 2; }

    GrRange lifetime{};
    float reshapeRate = 0;
    u32 interior = 1;
    float scrollRate = 0;
    float textureLength = 1;
    float halfWidth = 0;
    float displacementScale = 0;
    u32 flags = 0;

    Array<GrLightningBolt> bolts{16};
    Array<GrLightningSource> sources{4};
    Array<GrLightningTarget> targets{4};
    Array<Vec2*> spareOffsets{16};
    Array<u32> ramp{16};
    float rampRate = 0;
    float reshapeTimer = 0;
    float jitter = 0;
};

// lifetime is {min, max}; null (with a level-2 line) for min above max, N = 0 or a bolt of more
// vertices than 16-bit indices reach. Asserts the interactive thread.
HGrLightning GrLightningCreate(u32 transformIndex, const float lifetime[2], float reshapeRate, u32 interiorPoints,
                               float scrollRate, float textureLength, float halfWidth, float displacementScale,
                               u32 flags);
CGrLightning* GrLightningFromHandle(HGrLightning lightning);
// The new source's index, or -1 for a bad kind or range. The interval is at least 0.01 s.
int GrLightningAddSource(HGrLightning lightning, u32 kind, float interval, const float radius[2],
                         const Vec3* position, u32 targetMask);
// The new target's index, or -1 for a bad kind or range or a 33rd target.
int GrLightningAddTarget(HGrLightning lightning, u32 kind, const float radius[2], const Vec3* position);
// Live bolts follow the moved ends. Bad arguments change nothing.
void GrLightningSetSource(HGrLightning lightning, u32 index, u32 kind, float interval, const float radius[2],
                          const Vec3* position, u32 targetMask);
void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 kind, const float radius[2], const Vec3* position);
// Ages, reshapes and spawns; whether any bolt lives.
bool GrLightningUpdate(HGrLightning lightning, u32 sourceMask, float dt, u32 targetMask);
void GrLightningSetColorRamp(HGrLightning lightning, u32 keyCount, const float* keyTimes, const u32* keyColors);
