// Models: what the process frame calls today.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

// Nesting count: while non-zero every model uses detail level 1.
void ModelForceFullDetail(u32 on);
u32 ModelForceFullDetailCount();
// Nesting count: while non-zero every model's opacity is applied at once.
void ModelSetImmediateOpacity(u32 on);
u32 ModelGetImmediateOpacityCount();
// Shuts the preload down, then releases every parked model file record.
void ModelShutdown();

// Starts loading a model file (by its archive id name) ahead of its use: 1 when it is ready or
// nothing needs doing (a plain path, no bloated stream, already cached), 0 while it loads.
u32 ModelPreload(const char16_t* fileName);

// Copies chunk 4003 of the model file of the id (its stored stream in the default archive) to
// stream 1 and chunk 4010, when present, to stream 12. 0 when the file does not open, is empty
// ("IMdlDecompUnpackUiImpostor: unable to lock file %x") or lacks chunk 4003.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);
// The white block texture: 4 x 4 DXT1 of three levels, each one block with both colours white.
// The caller's texture flags are passed through.
HGrTexture ModelCreatePlaceholderTexture(u32 flags);

// ---- Textures, variants, shading parameters and material sets ------------------------------------
// The two effects tables: the archive table (archive file 206255) and the path table.
enum : u32 {
    MODEL_EFFECTS_ARCHIVE = 0,
    MODEL_EFFECTS_PATH = 1,
    MODEL_EFFECTS_COUNT = 2,
};
inline constexpr u32 MODEL_EFFECTS_ARCHIVE_FILE_ID = 206255;
// Clears the table and loads it from the named file (archive id name or path); 0 after the log line
// when the file is missing or refused (the table stays empty).
u32 ModelEffectsInitialize(u32 table, const char16_t* name);
// Returns the previous mode; a change drops every idle material set.
u32 ModelSetShadingMode(u32 mode);
u32 ModelGetShadingMode();
// Nesting count: while non-zero, materials built do not wait for their textures.
void ModelImmediateMaterials(u32 on);

// ---- Instances: creation, composite rebuild, collision streams, the keep-data switch.
using HModel = HandleRecord*;
// A new instance of the model file (ordinary path or archive id name) at the position; each
// non-zero entry of the optional six textures is duplicated into its slot.
HModel ModelCreate(const char16_t* name, const float* position, u32 options, const HGrTexture* textures);
HModel ModelCreateUntextured(const char16_t* name, const float* position);
// An instance whose animation data is a clone of the file's and whose model data starts empty;
// never an impostor. ModelCombineParts fills it.
HModel ModelCreateComposite(const char16_t* name, const float* position, u32 options, const HGrTexture* textures);
// Rebuilds a composite from the model data of the part files; children of link locations the
// restored animation data still has stay linked. A model that is not a composite, or whose
// animation data has sequences without its flag 4, is refused with a level-2 line.
void ModelCombineParts(HModel model, u32 count, const char16_t* const* names, u32* scratch);
void ModelCombinePartIds(HModel model, u32 count, const u32* ids, u32* scratch);
// The collision stream of the model, expanded once more when an id name lacks it; null with the
// level-2 line when nothing opens.
HFile ModelOpenCollision(const char16_t* name, u32* error);
// With 1 the shared data records stay cached when the last instance goes.
void ModelSetKeepData(u32 on);
u32 ModelGetKeepData();

// ---- Slots, variants and shading parameters of an instance.
// Slot 0-5 takes a duplicate of the texture (0 empties it); the instance's materials follow.
void ModelSetTexture(HModel model, u32 slot, HGrTexture texture);
// Variant codes 1-255 select the material set of a built instance (at most four, largest kept).
void ModelAddTextureVariant(HModel model, u32 code);
void ModelRemoveTextureVariant(HModel model, u32 code);
// Shading parameter 0-3 (four floats): 0 the tint colour, 3 asks for the part colours again.
void ModelSetParam(HModel model, u32 index, const float* value);

// ---- Per-frame cycle: the clock, the view stack and the update.
// Once per frame before the models are updated.
void ModelAdvanceClock(float seconds);
// Eye and view direction of the top view entry.
void ModelViewChanged(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
// At most nine entries; popping the last is a failed check.
void ModelViewPush();
void ModelViewPop();
// Update options.
enum : u32 {
    MODEL_UPDATE_IMPOSTOR_ONLY = 0x1,
    MODEL_UPDATE_KEEP_DETAIL = 0x2,
    MODEL_UPDATE_HIDE_EMITTERS = 0x4,
    MODEL_UPDATE_NO_DRAW = 0x8,
    MODEL_UPDATE_HIDE_MESHES = 0x10,
};
// Advances, poses and appends the model's render models to the draw list (none: time only).
u32 ModelUpdate(HModel model, Array<HGrModel>* drawList, float seconds, u32 options);
void ModelSetPositionOnly(HModel model, const float* position);
void ModelSetPosition(HModel model, const float* position, const float* forward);
void ModelSetPositionUp(HModel model, const float* position, const float* forward, const float* up);
float ModelGetScale(HModel model);
// Scale in (0, 10000).
void ModelSetScale(HModel model, float scale);
void ModelSetWind(const float* wind);
// The largest particle life left in the model and its children; with stop, they stop emitting.
float ModelStopEmitters(HModel model, u32 stop);
void ModelToggleDebugSwitch();

// ---- Sequences
enum : u32 {
    MODEL_SEQ_FLAG_FROM_END = 0x1,
    MODEL_SEQ_FLAG_NO_BLEND = 0x2,
    MODEL_SEQ_FLAG_HOLD = 0x4,
    MODEL_SEQ_FLAG_FROZEN = 0x8,
    MODEL_SEQ_FLAG_KEEP = 0x10,
};
inline constexpr i32 MODEL_SEQ_BLEND_TICKS = 20000;  // a new sequence cross-fades over 0.2 s
struct ModelSequenceFallback {
    u32 id;
    u32 fallback;  // 0xFFFFFFFF: none
};
inline constexpr u32 MODEL_SEQ_NO_FALLBACK = 0xFFFFFFFF;
struct ModelSequenceInfo {
    u32 id;
    float seconds;
    u32 extra;
};
struct ModelSeqVariable;
void ModelPlaySequence(HModel model, u32 id, u32 playFlags);
void ModelPlaySequenceIndex(HModel model, u32 index, u32 playFlags);
// Times in seconds; weight in (0, 1].
void ModelPlaySequenceOverlay(HModel model, u32 index, float startOffset, float length, float fadeIn, float fadeOut,
                              float weight);
void ModelFindSequenceRange(HModel model, u32 id, u32* count, u32* first);
void ModelQuerySequence(HModel model, u32 index, ModelSequenceInfo* out);
void ModelGetSequenceIds(HModel model, Array<u32>* ids);
const ModelSeqVariable* ModelGetSequenceVariables(HModel model, u32 index, u32* count);
void ModelAddDeformerSequence(HModel model, u32 id, float weight, u32 playFlags);
void ModelRemoveDeformerSequence(HModel model, u32 id);
void ModelSetDeformerPosition(HModel model, u32 id, float fraction);
// Installed once for the life of the process.
void ModelSetSequenceFallbacks(u32 count, const ModelSequenceFallback* pairs);

// ---- Links, link locations, opacity and queries
// Link options.
enum : u32 {
    MODEL_LINK_AUTO_UNLINK = 0x1,
    MODEL_LINK_OWN_OPACITY = 0x2,
    MODEL_LINK_UPDATE_HIDDEN = 0x4,
    MODEL_LINK_FRAME = 0x8,
    MODEL_LINK_OWN_SEQUENCE = 0x10,
};
void ModelLinkByHandle(HModel parent, u32 id, HModel child, u32 options);
void ModelUnlinkByHandle(HModel parent, u32 id, HModel child);
void ModelGetLinkLocationIds(HModel model, Array<u32>* ids);
// Posed positions (and directions) of the locations with the id; before the first pose the
// model's position and forward.
void ModelGetLinkLocations(HModel model, u32 id, Array<Vec3>* positions, Array<Vec3>* directions);
u32 ModelGetSpecialLocation(HModel model, u32 kind, float* position, float* value);
u32 ModelGetAttachLocation(HModel model);
float ModelGetAttachScale(HModel model);
void ModelSetOpacity(HModel model, u32 opacity);
// Duplicates (or 0) of the slot's creation texture and of the model file's second texture there.
void ModelGetTexture(HModel model, u32 slot, HGrTexture* own, HGrTexture* second);
// Copies the slot's texture into the model file's default texture of the slot: every instance of
// the file shows it.
void ModelUpdateTextureSlot(HModel model, u32 slot);
void ModelGetBounds(HModel model, u32 set, float* out);
void ModelGetFileName(HModel model, u32 chars, char16_t* buffer);
u32 ModelGetFileFlags(HModel model);
u32 ModelGetAnimFlags(HModel model);
u32 ModelIsAnimated(HModel model);
u32 ModelHasPose(HModel model);
// 0: the model's own distance; +infinity switches the impostor off.
void ModelSetImpostorDistance(HModel model, float distance);
void ModelSetSoundVariable(HModel model, u32 key, u32 value);
void ModelGetSoundNamesByKey(HModel model, u32 key, Array<const char16_t*>* names);
void ModelSetLayer(HModel model, u32 layer);
// Diagnostic displays of a model: the material view (0 normal, 1 mip levels, 2 complexity) and the
// display kind (0 none, 1-10 a second render model drawn with it). 0 for a kind not known, and for
// a display that found nothing to show.
u32 ModelSetDebugMaterial(HModel model, u32 kind);
u32 ModelSetDebugDisplay(HModel model, u32 kind);

// ---- Collision queries against an instance's collision geosets (numbered from 1) and the readers
// of its collision stream. The scratch arrays behind them are program-wide: interactive thread only.
// Every downward query starts this far above the point.
inline constexpr float MODEL_QUERY_HEIGHT = 12000.0f;
// 1 with the z of the first surface below (12000 above the point, downwards); 0 when nothing is hit
// or the number is 0 or above the count. Radius 0 is a thin ray, else a swept sphere.
u32 ModelQueryAltitude(HModel model, const float* point, u32 number, float radius, float* z);
// Tries the collision geosets in list order along start -> end; hit is the fraction of the segment
// that bounds the search (in) and where the first geoset hit was met (out). 1 with its number.
u32 ModelIntersectSegment(HModel model, const float* start, const float* end, float radius, float* hit,
                          u32* number);
// The points the downward query from above the point touches, as a geoset of the caller's: a new
// one (the old one closed) when their signature differs from *signature, else *changed = 0.
void ModelCollisionPoints(HModel model, const float* point, u32 number, float radius, HGrGeoset* geoset,
                          u32* signature, u32* changed);
// The signature of a point list: over the floats' bit patterns, so that -0 and 0 differ.
u32 ModelCollisionSignature(const Vec3* points, u32 count);
// A 16-byte element of the collision stream's lists; its meaning is the consumer's.
struct ModelCollisionRecord {
    u32 words[4];
};
// Each part only when its outputs are given: the two words of chunk 4012 (both 0 first), the
// records of chunk 4004 into first and of chunk 4007 into second (appended).
void ModelReadCollisionData(HFile file, u32* a, u32* b, Array<ModelCollisionRecord>* first,
                            Array<ModelCollisionRecord>* second);
// Chunk 4011: per record its kind's code, its element count and its elements, appended.
void ModelReadCollisionShapes(HFile file, Array<u32>* codes, Array<u32>* counts,
                              Array<ModelCollisionRecord>* records);
// The same two over the stream's bytes.
void ModelReadCollisionDataBytes(const void* data, u32 size, u32* a, u32* b, Array<ModelCollisionRecord>* first,
                                 Array<ModelCollisionRecord>* second);
void ModelReadCollisionShapesBytes(const void* data, u32 size, Array<u32>* codes, Array<u32>* counts,
                                   Array<ModelCollisionRecord>* records);

// ---- Cluster models: model files of one mesh and one material, instanced by the caller.
class CModelData;
// Per cluster: a handle on its level-0 geoset, its index into the distinct textures and its flag
// word (2: the vertex format has a bit of 0x300; 1: the model data's flag 0x20). An absent cluster
// gets geoset 0 and index 0; one that is no cluster gets index 0 only. Texture slots from the
// number of distinct textures up to count are emptied.
void ModelLoadClusters(u32 count, const char16_t* const* names, HGrGeoset* geosets, u32* textureCount,
                       u32* textureIndex, HGrTexture* textures, u32* flags);
// True with the model file name and its first texture name when the data can be a cluster model,
// else false with both null (and a level-2 line).
bool GetClusterInfo(const CModelData* data, const char16_t** fileName, const char16_t** textureName);
