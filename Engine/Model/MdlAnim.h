// The per-frame cycle of model instances: the model clock, the view stack, placement, the detail
// level, playback of the play states and sequences, and the update core. Internal operations take
// the instance; the handle-taking operations are in ModelApi.h. Interactive thread only.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Model/ModelInstance.h"

// ---- Time base and program-wide state
inline constexpr i32 MODEL_SWEEP_TICKS = 1000000;       // parked records are swept every 10 s
inline constexpr u32 MODEL_VIEW_STACK_MAX = 9;          // one per nested camera, plenty
inline constexpr i32 MODEL_FADE_IN_TICKS = 40000;       // textures that arrive late fade in over 0.4 s
inline constexpr float MODEL_FADE_IN_RATE = 0.000025f;  // 1 / MODEL_FADE_IN_TICKS
inline constexpr float MODEL_DETAIL_LEVEL1 = 250000.0f;
inline constexpr float MODEL_DETAIL_LEVEL2 = 1562500.0f;
inline constexpr float MODEL_DETAIL_SCALE = 72.0f;

// 27 floats: eye, then the camera-facing and the upright rotations (rows of four).
struct ModelViewEntry {
    float eye[3];
    float facing[3][4];
    float upright[3][4];
};

i32 ModelGetClock();
i32 ModelGetSweepCounter();
const ModelViewEntry& ModelViewTop();
u32 ModelViewDepth();
const float* ModelGetWind();
u32 ModelGetForceFullDetailCount();
u32 ModelGetDebugSwitch();
// Tests: the clock, counters, wind, view stack, fallback table and special-location array back to
// their start-up state.
void ModelAnimResetForTests();
// Tests: the clock at a value (the wrap and the fade-in start).
void ModelSetClockForTests(i32 clock);

// ---- Entries of other steps (preload upkeep and shut-down; impostor tick and switch).
void ModelPreloadUpkeep();
void ModelPreloadShutdown();
// Tests: entries (and, when asked, how many are pending), the model of an id, the recently-used
// order (least recent first), and the readiness probes of the streams (null: the file layer's).
u32 ModelPreloadCountForTests(u32* pending);
HModel ModelPreloadFindForTests(u32 fileId);
u32 ModelPreloadRecentForTests(u32* ids, u32 max);
void ModelPreloadSetProbeForTests(bool (*ready)(HFile), u32 (*size)(HFile));
void ModelImpostorTick(i32 clock);
u32 ModelImpostorEnabled();
void ModelImpostorSetFacing(u32 impostor, const float* position, const float* forward, const float* up);

// Transforms of a render model (0 for none), and a write of one that ignores indexes beyond them.
u32 ModelRenderTransformCount(HGrModel model);
void ModelSetRenderTransform(HGrModel model, u32 index, const GrMatrixRecord& m);

// ---- Placement
// Rows of the frame (position, forward, up) with its 3 x 3 part multiplied by scale.
void ModelBuildFrameMatrix(const float* position, const float* forward, const float* up, float scale, float row0[4],
                           float row1[4], float row2[4]);
// A point of the model frame (position, forward, up; no scale) in the world: where its sounds are.
void ModelFrameToWorld(const float* position, const float* forward, const float* up, const float local[3],
                       float world[3]);
// Pushes the root frame on stack 2; with set, writes transform 0 of the render and diagnostic models.
void ModelSetRootFrame(CModelInstance* inst, u32 set);
// Position, forward and up with the orientation flag, without the unit check; the impostor follows.
void ModelSetPositionFrame(CModelInstance* inst, const float* position, const float* forward, const float* up);

// ---- Update
// The detail level (1, 2 or 4) the distance gives, before the overrides.
u32 ModelDetailLevelFor(float distanceSq, float radius, float upper, float lower);
void ModelUpdateDetail(CModelInstance* inst, u32 options);
u32 ModelUpdateCore(CModelInstance* inst, i32 ticks, Array<HGrModel>* drawList, u32 options);
void ModelUpdateSoundPositions(CModelInstance* inst);
float ModelStopEmittersInternal(CModelInstance* inst, u32 stop);
// The applied opacity (requested = 0) or the requested one, with its propagation.
void ModelSetOpacityInternal(CModelInstance* inst, u32 value, u32 requested);

// ---- Tracks and quaternions
struct ModelQuat {
    float x, y, z, w;
};
// Key index b and fraction f for time t over n strictly increasing times (n >= 2).
void ModelTrackLookup(const i32* times, u32 n, i32 t, u32* b, float* f);
// The same over n little-endian i32 times in file bytes; n = 1 is that key everywhere.
void ModelTrackLookupBytes(const u8* times, u32 n, i32 t, u32* b, float* f);
ModelQuat ModelQuatBlend(const ModelQuat& a, const ModelQuat& b, float t);
void ModelQuatToMatrix(const ModelQuat& q, const float* p, float row0[4], float row1[4], float row2[4]);
void ModelQuatBlendToMatrix(const ModelQuat& a, const ModelQuat& b, float t, float row0[4], float row1[4],
                            float row2[4]);

// ---- Playback
// 1 when the state moved; fires the events of the stretch it played.
u32 ModelAdvancePlayState(CModelInstance* inst, SequencePlayState* state, i32 ticks);
// The weight of the previous play state for this frame.
float ModelAdvanceAnimation(CModelInstance* inst, i32 ticks);
// Envelope of a blend: timer t of length L with fade-in a and fade-out b.
float ModelBlendEnvelope(i32 t, i32 length, i32 fadeIn, i32 fadeOut);
void ModelEvaluatePose(CModelInstance* inst, float weight);
// Deformer entries: advanced as play states; an entry that stops moving goes.
void ModelAdvanceDeformers(CModelInstance* inst, i32 ticks);
// Poses bone j through the deformers aimed at it; false when none is.
bool ModelEvaluateDeformers(CModelInstance* inst, u32 j, const ModelBone& bone);
// Part colours, constants, visibility, emitters, cloths, lightning, streaks and lights, in order.
void ModelUpdateEffects(CModelInstance* inst, i32 ticks, u32 options);
void ModelUpdatePartColors(CModelInstance* inst);
void ModelUpdateMaterialConstants(CModelInstance* inst);
void ModelUpdateVisibility(CModelInstance* inst);
void ModelShowActions(CModelInstance* inst, u32 list);
void ModelHideActions(CModelInstance* inst, u32 list);
// 1 while any cloud is active; clouds step once 500 ticks have gathered.
u32 ModelUpdateEmitters(CModelInstance* inst, i32 ticks);
void ModelUpdateCloths(CModelInstance* inst, i32 ticks, u32 switching);
void ModelUpdateLights(CModelInstance* inst, i32 playTime);
void ModelUpdateLightning(CModelInstance* inst, i32 ticks);
void ModelUpdateStreaks(CModelInstance* inst, i32 ticks);
// Colour word (blue lowest) of the 1-based colour track at play time or on the model clock, its
// alpha scaled; white for a missing track.
u32 ModelColorTrackValue(const CModelInstance* inst, u32 track, i32 playTime, bool play, float alphaFactor);
// The force on a cloth of weight factor c in the wind.
void ModelClothForce(const float* wind, float c, float* force);
void ModelSeqResetForTests();
void ModelApiResetForTests();

// ---- Sequences
const ModelSequence* ModelSequenceRecord(const CModelInstance* inst, i32 index);
// The record index of the id (its first variant), through the fallback table, else 0.
u32 ModelSequenceFindById(const CModelInstance* inst, u32 id);
void ModelSequenceStart(CModelInstance* inst, u32 record, u32 playFlags);
void ModelSequencePropagate(CModelInstance* inst, u32 id);
void ModelSequenceAddDeformers(CModelInstance* inst, u32 record, u32 subIndex, float weight, u32 playFlags);

// ---- Links
void ModelLink(CModelInstance* parent, u32 id, CModelInstance* child, u32 options);
void ModelUnlink(CModelInstance* parent, u32 id, CModelInstance* child);
u32 ModelLinkLocationId(const CModelInstance* inst, u32 index);
