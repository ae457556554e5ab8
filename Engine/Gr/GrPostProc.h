// Post-processing: the frame's scene drawn through full-screen passes (bloom, colour grading, wave
// distortion, motion blur) whose parameters ease towards what callers ask under one overall
// strength that fades in and out. One state per process, used on the renderer's thread.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

// ---- Eased values: a critically damped step towards the target, per component --------------------
struct EasedValue {
    float smoothTime;  // seconds
    float current;
    float target;
    float velocity;
};
struct EasedVec2 {
    float smoothTime;
    float current[2];
    float target[2];
    float velocity[2];
};
struct EasedVec3 {
    float smoothTime;
    float current[3];
    float target[3];
    float velocity[3];
};
void EasedValueStep(EasedValue* value, float dt);
void EasedVec2Step(EasedVec2* value, float dt);
void EasedVec3Step(EasedVec3* value, float dt);

// ---- Module state ---------------------------------------------------------------------------------
enum : u32 {
    POSTPROC_SET_LEVEL = 1,
    POSTPROC_SET_DISTORTION = 2,
    POSTPROC_SET_MOTION = 4,
    POSTPROC_SET_TINT = 8,
};
enum : u32 {
    POSTPROC_ACTIVE_BLOOM = 1,
    POSTPROC_ACTIVE_OVERLAYS = 2,  // only in a frame's own flags
    POSTPROC_ACTIVE_MOTION = 4,
    POSTPROC_ACTIVE_GRADING = 8,
};
// Below this an effect's weight cannot change a pixel of 8 bits (2^-9).
inline constexpr float POSTPROC_EPSILON = 0.001953125f;
// Grading starts where the saturation is visibly below 1.
inline constexpr float POSTPROC_SATURATION_ACTIVE = 0.98f;
inline constexpr u32 POSTPROC_TARGET_COUNT = 5;
inline constexpr u32 POSTPROC_CONSTANT_COUNT = 10;

struct PostProcTargetSet {
    u32 failed;
    u32 width, height;
    HGrTexture targets[POSTPROC_TARGET_COUNT];  // 0 is the back buffer
    u32 resetToken;
    u32 wanted;  // bit 1 << index
};

struct PostProcState {
    EasedValue strength;
    EasedValue level;
    float baseLevel;
    u32 screenMode;
    EasedVec3 distortion;  // amplitude, frequency, speed
    float phase;
    EasedVec2 motion;  // amount, zoom
    float baseMotion[2];
    EasedVec2 tintPair;  // amount, saturation
    float baseTintPair[2];
    EasedVec3 tintColor;
    float baseTintColor[3];
    u32 setBits;
    float outLevel;
    float outMotion[2];
    float outTintPair[2];
    float outTintColor[3];
    u32 activeFlags;
    u32 allowMask;
    u32 enabled;
    u32 constants[POSTPROC_CONSTANT_COUNT];
    HGrTexture boundTarget;
    HGrModel fallbackQuad;
    PostProcTargetSet targets;
};

// ---- Built-in pass images -----------------------------------------------------------------------
// Complete material files, one per pass kind, made by the project's generator program into
// GrPostProcImages.cpp (never edited by hand). Each binds the named constants of its pass.
enum PostProcImageId : u32 {
    POSTPROC_IMG_BLOOM, POSTPROC_IMG_SCREEN, POSTPROC_IMG_SATURATION, POSTPROC_IMG_TINT, POSTPROC_IMG_DISTORT,
    POSTPROC_IMG_BLUR_H, POSTPROC_IMG_BLUR_V, POSTPROC_IMG_COPY, POSTPROC_IMG_DOWNSAMPLE, POSTPROC_IMG_MOTION,
    POSTPROC_IMG_COUNT
};
struct PostProcImage {
    const u8* bytes;
    u32 size;
};
// Indexed by PostProcImageId.
extern const PostProcImage g_postProcImages[POSTPROC_IMG_COUNT];

// ---- Operations -----------------------------------------------------------------------------------
void PostProcInit();
void PostProcShutdown();
u32 PostProcIsEnabled();
void PostProcReset();
void PostProcSetBase(u32 screenMode, float baseLevel);
// color: the renderer's 4-byte colour (0xAARRGGBB; alpha unused).
void PostProcSetBaseTint(const u32* color, float amount, float saturation);
void PostProcFadeIn(float seconds);
// 0 seconds: at once.
void PostProcFadeOut(float seconds);
void PostProcSetLevel(float level);
void PostProcSetParams3(float amplitude, float frequency, float speed);
void PostProcSetRange(float amount, float zoom);
void PostProcSetTint(const u32* color, float amount, float saturation);
void PostProcUpdate(float dt);
// overlays may be null; the fallback quad may be appended to scene (the caller empties its lists).
void PostProcDraw(Array<HGrModel>* scene, const Array<HGrModel>* overlays, u32 clearColor, const u32* color);
HGrTexture PostProcGetTarget(u32 index);

// The target set: true when the wanted targets exist and are usable on the device.
bool PostProcEnsureTargets();
bool PostProcTargetsEnsure(PostProcTargetSet* set);
bool PostProcTargetsValidate(PostProcTargetSet* set);
void PostProcReleaseAll();
void PostProcEnable();
void PostProcBindTarget(HGrTexture target, u32 depth);
void PostProcUnbindTarget();
void PostProcAddFallbackQuad(Array<HGrModel>* scene);
// The grey of the fallback quad for the current outputs.
u32 PostProcFallbackShade();

// The full-screen model of a pass slot (0-12) for the image and textures (1 or 2), remade only when
// they change; null while the image is missing.
HGrModel PostProcPassModel(u32 slot, u32 size, const u8* image, u32 textureCount, const HGrTexture* textures,
                           u32 grid);
void PostProcPassMotionBlur();
void PostProcPassCopy();
void PostProcPassDownsample();
void PostProcPassBlurH();
void PostProcPassBlurV();
void PostProcPassBloom();
void PostProcPassScreen();
void PostProcPassSaturation();
void PostProcPassTint();
void PostProcPassDistort();
// The unit quad and the grid, built on first need (null until then).
HGrGeoset PostProcPassGeosetForTest(u32 grid);

// The module's own files share the one state.
PostProcState& PostProcStateRef();

const PostProcState& PostProcStateForTest();
// Start-up values, with every device object forgotten (not closed).
void PostProcResetStateForTest();
