// Character shadows: a ground overlay under each character, showing either the character rendered
// from the sun into a pooled texture (the nearest few) or a round blob (everyone else).
#pragma once
#include "Base/rtl/Handle.h"
#include "Engine/Model/ModelApi.h"

// Handle kind "HShadow"; closing the last handle destroys the shadow.
using HShadow = HandleRecord*;

inline constexpr float AV_SHADOW_FADE_RATE = 4.0f;  // per second: a quarter-second fade

HShadow AvShadowCreate(HModel model, const float* position3, bool priority);
// modelAdvanced is 1 when the shadow advanced the model by timeStep x timeScale this frame.
void AvShadowUpdate(HShadow shadow, HModel model, const float* position3, u32 plane, float timeStep,
                    float timeScale, float cameraDistance, i32* modelAdvanced);
// The draw pass's time step, for the character views' shadow updates.
void AvShadowSetFrameStep(float dt);

// What a shadow holds now (tests and tools).
struct AvShadowState {
    float radius, height;
    float windowRadius, windowHeight;
    u32 windowCount;
    float fadeLevel, fadeRate;
    HandleRecord* overlay;
    float position[3];
    float sortKey;
    bool reset;
    i32 textureClass, textureIndex;
    i32 pendingClass;
    bool transition;
    bool priority;
};
bool AvShadowGetState(HShadow shadow, AvShadowState* out);
// The pool's textures (null without a pool) and the sun terms {sin e, cos e, cos e / sin e}.
u32 AvShadowPoolTextureCount();
HandleRecord* AvShadowPoolTexture(u32 index);
HandleRecord* AvShadowBlobTexture();
// The target each pooled shadow is first drawn into, before its copy into the pool texture.
HandleRecord* AvShadowScratchTexture();
void AvShadowGetSunTerms(float* out3);
// A shadow from bounds instead of a model: set 0 {radius, upper, lower}, set 1 radius, and the
// scale; no draw items are gathered (tests).
HShadow AvShadowCreateFromBounds(const float* bounds0, float bound1Radius, float scale,
                                 const float* position3, bool priority);
// The extents step as if the draw items reached that far across and that high (tests).
void AvShadowApplyExtentsForTest(HShadow shadow, float radius, float height);
// Sorts the assignment list by distance from the point, as each assignment pass does (benchmarks).
void AvShadowSortFrom(const float* point3);
