// A model instance: one placed, animated, drawable copy of a model file behind an HModel handle.
// Every instance of a file shares the file's two counted records (MdlRecord.h); the instance owns
// what differs per copy. The texture and material state lives in ModelLook (MdlLook.h). Everything
// runs on the interactive thread, without locks.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/PooledNew.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlLook.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"

inline constexpr const char* MODEL_HANDLE_TYPE = "HModel";
inline constexpr u32 MODEL_HANDLE_KEY = HandleKey("mdl ");  // 0x6D646C20

// Flags (CModelInstance::flags): creation options in the low byte, state above.
enum : u32 {
    MODEL_OPT_COMPOSITE = 0x1,  // the model data gets its composite flag before combining
    MODEL_OPT_NO_IMPOSTOR = 0x2,
    MODEL_OPT_NO_SOUNDS = 0x4,
    MODEL_OPT_SOUND_FLAGS = 0x8,  // sequence sounds start with 0x2801 instead of 0x801
    MODEL_OPT_FULL_DETAIL = 0x10,
    MODEL_FLAG_TEXTURES_EXAMINED = 0x20,
    MODEL_OPT_IMPOSTOR_IMAGE = 0x40,
    MODEL_OPT_RESHOW_MESHES = 0x80,
    MODEL_FLAG_DIAG_FOLLOWS = 0x400,
    MODEL_FLAG_SET_ALWAYS = 0x1000,
    MODEL_FLAG_FOLLOW_OPACITY = 0x2000,
    MODEL_FLAG_FOLLOW_SEQUENCE = 0x4000,
    MODEL_FLAG_LINK_FRAME = 0x8000,
    MODEL_FLAG_OVERLAY = 0x10000,
    MODEL_FLAG_ORIENTED = 0x20000,
    MODEL_FLAG_ANIMATED = 0x40000,
    MODEL_FLAG_AUTO_UNLINK = 0x80000,
    MODEL_FLAG_EMITTERS_STOPPED = 0x100000,
    MODEL_FLAG_UPDATE_HIDDEN = 0x200000,
    MODEL_FLAG_SOUNDS_PLAYING = 0x400000,
    MODEL_FLAG_LINKED = 0x800000,
    MODEL_FLAG_CONTENT = 0x1000000,
    MODEL_FLAG_POSED = 0x2000000,
    MODEL_FLAG_CHANGED = 0x4000000,
    MODEL_FLAG_HAS_IMPOSTOR = 0x8000000,
    MODEL_FLAG_EMITTERS_ACTIVE = 0x10000000,
    MODEL_FLAG_COLORS_PENDING = 0x20000000,
    MODEL_FLAG_COLOR_TRACKS = 0x40000000,
    MODEL_FLAG_EFFECT_PARTS = 0x80000000,
    // Set at construction on top of the options.
    MODEL_FLAGS_CONSTRUCTED = MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED,
};

// Detail flags (CModelInstance::detailFlags).
enum : u32 {
    MODEL_DETAIL_LEVEL_MASK = 0x7,  // 1, 2 or 4
    MODEL_DETAIL_CLOTH_REDUCED = 0x8,
    MODEL_DETAIL_FADE_PENDING = 0x10,
    MODEL_DETAIL_TEXTURES_READY = 0x20,
    MODEL_DETAIL_EMITTERS_HIDDEN = 0x40,
    MODEL_DETAIL_MESHES_HIDDEN = 0x80,
};

struct ModelEmitter {
    u32 enabled;
    HGrCloud cloud;
};

class CModelInstance;

struct ModelLinkLocation {
    float position[3];  // +infinity until first posed
    float direction[3];
    u32 shown;
    u32 id;
    std::vector<CModelInstance*> children;  // one reference each
};

struct ModelStreakEnds {
    u32 colorTrack;  // 1-based colour track of the animation data, 0 = none
    float ends[2][3];
};

struct ModelSoundEntry {
    HSound sound;
    float position[3];  // in the model's frame
};

struct ModelSoundVariable {
    u32 key;
    u32 value;
};

// A play state: flags, start tick, sequence record (index into the animation data's sequences;
// -1 = none).
struct SequencePlayState {
    u32 flags;
    i32 start;
    i32 sequence;
};

struct ModelDeformer {
    u32 flags;     // play flags
    i32 time;      // ticks
    i32 sequence;  // record index
    u32 target;    // 0-based bone target
    float weight;  // 0..1
};

class CModelInstance final : public HandleObject, public PooledNew<CModelInstance> {
public:
    CModelInstance() = default;
    ~CModelInstance() override;

    CModelData* data = nullptr;
    CModelAnim* anim = nullptr;
    float position[3] = {0, 0, 0};
    float forward[3] = {0, 1, 0};
    float up[3] = {0, 0, -1};
    float scale = 1.0f;
    HGrModel renderModel = nullptr;
    HGrModel diagModel = nullptr;
    u32 impostor = 0;  // index of the impostor record, 0 = none
    float impostorDistanceSq = 0.0f;
    i32 blendTimer = 0;
    float blendScale = 0.0f;
    i32 blendLength = 0;
    i32 fadeInLength = 0;
    i32 fadeOutLength = 0;
    i32 fadeInStart = 0;
    u32 linkedChildCount = 0;
    SequencePlayState current{0, 0, -1};
    SequencePlayState previous{0, 0, -1};
    std::vector<ModelEmitter> emitters;
    std::vector<HGrCloth> cloths;
    std::vector<HGrLight> lights;
    std::vector<HGrLightning> lightning;
    std::vector<HGrStreak> streaks;
    std::vector<ModelStreakEnds> streakEnds;
    i32 emitterTime = 0;
    std::vector<ModelLinkLocation> linkLocations;
    std::vector<ModelDeformer> deformers;
    u32 visibility = 0xFFFFFFFF;
    u32 requestedOpacity = 255;
    u32 appliedOpacity = 255;
    u32 flags = 0;
    u32 detailFlags = 0;
    std::vector<ModelSoundEntry> sequenceSounds;
    std::vector<ModelSoundVariable> soundVariables;  // sorted by key
    std::vector<ModelSoundEntry> ambientSounds;
    // Slot textures, variants, shading parameters and material sets.
    ModelLook look;
};

// The instance of a handle; a handle that is not a model is a failed check, as is a closed one.
CModelInstance* ModelFromHandle(HModel model);

// ---- Creation and destruction
// Six optional creation textures: a duplicate of each non-zero entry goes into its slot.
void ModelSetCreationTextures(CModelInstance* inst, const HGrTexture* textures);
// Defaults, flags = options | 0x4020000, references on both records, link locations, the first
// sequence, and the impostor unless option 2 is set or the animation data allows none.
void ModelInstanceConstruct(CModelInstance* inst, CModelAnim* anim, CModelData* data, u32 options,
                            const float* position);
// Everything the instance owns, in release order; run by the destructor.
void ModelInstanceDestroy(CModelInstance* inst);
// Instances alive now.
u32 ModelInstanceCount();

// ---- Build
// Fills the instance's render parts from its records, or the placeholder for a model without
// content. The instance has no render model yet.
void ModelBuild(CModelInstance* inst);
// The placeholders' shared geoset and material, made by the first placeholder built and released
// with the records' shared resources (or here).
void ModelPlaceholderRelease();
bool ModelPlaceholderIsShared();
// Makes the model data's geosets of the three detail levels once; a mesh naming a bone at or above
// transformLimit (the skeleton's bones) gets none.
void ModelDataMakeGeosets(CModelData* data, u32 transformLimit);
// A mesh record's vertices, after its stored index lists (lists, when given, gets the three lists).
const u8* ModelMeshVertexBytes(const u8* record, const u8** lists);
// A mesh record's section table (transforms per section) and bone numbers.
void ModelMeshTables(const u8* record, std::vector<u32>* groupValues, std::vector<u32>* boneNumbers);
// Every part's colour word: blue, green and red from shading parameter 3, alpha the applied opacity.
u32 ModelColorWord(const CModelInstance* inst);
// The materials of every part by the applied opacity: the translucent set below 255.
void ModelAssignMaterials(CModelInstance* inst);

// The per-instance effect objects, one per record (null where the renderer refused the fields).
std::vector<ModelEmitter> ModelBuildEmitters(const CModelData* data, const CModelAnim* anim);
std::vector<HGrCloth> ModelBuildCloths(const CModelData* data, u32 transformLimit);
std::vector<HGrLightning> ModelBuildLightning(const CModelData* data, const ModelRecordList& colorTracks);
// Render transform numbers at or above transformLimit (the skeleton's bones) become the default.
std::vector<HGrStreak> ModelBuildStreaks(const CModelData* data, const ModelRecordList& colorTracks,
                                         std::vector<ModelStreakEnds>* ends, u32 transformLimit);

// Value mappings of stored kinds to the renderer's; an unknown value traces its text and falls back.
u32 ModelMapEmitterShape(u32 stored);
u32 ModelMapLightType(u32 stored);
u32 ModelMapEndpointShape(u32 stored);

// ---- Entry points built with other steps (the combine is still a least form)
// The impostor of a model: its index, 0 = none.
u32 ModelImpostorCreate(CModelData* data, CModelAnim* anim, const float* position, const float* forward,
                        const float* up, u32 viewCount, u32 imageFlag);
// 1, or 0 for index 0.
u32 ModelImpostorDestroy(u32 index);
// Combines the parts' model data into out; each mask word is the part's file flags, or 0 for a part
// left out (MdlCombine.cpp).
void ModelCombineData(CModelData* out, u32 count, CModelData* const* parts, CModelAnim* base,
                      const HGrTexture* slots, u32* masks);
// A name the model's own file refers to (sounds, spawned models) as the file system opens it:
// relative names of a model opened by path sit in its folder.
void ModelResolveName(const CModelInstance* inst, const char16_t* name, char16_t* out);
// Starts the 18-byte sound event at its position carried through the model frame, with the
// instance's sound variables, and keeps it in *list (flag 0x400000).
void ModelStartEventSound(CModelInstance* inst, const u8* event, u32 flags,
                          std::vector<ModelSoundEntry>* list);
// Spawns the model event at the index as a permanent child (link option 0).
void ModelSpawnPermanent(CModelInstance* inst, u32 eventIndex);
// Attaches the surface emitters of a linked child to its parent's render model again.
void ModelAttachSurfaceEmitters(CModelInstance* parent, CModelInstance* child, u32 attach);
// Applies the material view and makes the diagnostic model again when either is set (MdlTexDiag.h).
void ModelRebuildDiagnostic(CModelInstance* inst);
