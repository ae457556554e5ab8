// The two shared records of one model file: the model data (geometry and effects, from chunk 4000)
// and the animation data (skeleton, sequences, link locations and tracks, from chunk 4001). Every
// instance of a model reads them; the model file cache owns them and they are counted by their
// users. The parse (MdlLoad.h) fills them; their layouts here are ours, the file's are in MdlFile.h.
// Blocks copied from the file keep the file's little-endian bytes and are read field by field.
// Everything runs on the interactive thread, without locks.
#pragma once
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/MdlLook.h"

enum : u32 {
    MODEL_RECORD_ANIM = 0,
    MODEL_RECORD_DATA = 1,
};

// Model data flags.
enum : u32 {
    MODEL_DATA_FLAG_DEFAULT_TRANSFORM = 0x1,  // something uses the default transform, or lightning
    MODEL_DATA_FLAG_ANIMATED = 0x2,           // emitters, cloths or lightning
    MODEL_DATA_FLAG_ENVIRONMENT = 0x4,        // header 0x8000, or an effect value without an id
    MODEL_DATA_FLAG_PROJECTION = 0x8,         // header 0x10000, or a special-slot stage
    MODEL_DATA_FLAG_COMPOSITE = 0x10,         // set by the composite rebuild
    MODEL_DATA_FLAG_HEADER_1000 = 0x20,       // header 0x1000
    MODEL_DATA_FLAG_PATH = 0x40,              // named by a path, not a file id name
};

// Animation data flags.
enum : u32 {
    MODEL_ANIM_FLAG_IMPOSTOR = 0x1,  // header section bits 0x2 or 0x4: an impostor is allowed
    MODEL_ANIM_FLAG_ANIMATED = 0x2,  // cleared for static data
    MODEL_ANIM_FLAG_HEADER_1 = 0x4,  // header section bit 0x1
};

// The bound set a model without bound records gets: radius 36, height 72.
inline constexpr float MODEL_BOUND_DEFAULT[3] = {36.0f, 72.0f, 0.0f};

// Records of one section copied into one block, each reachable through its own pointer.
struct ModelRecordList {
    u32 count = 0;
    std::vector<u8> bytes;
    std::vector<u8*> records;
};

// A name list (4005, 4006, 4008, 4013, 4014): count terminated 16-bit strings.
struct ModelNameTable {
    u32 count = 0;
    std::vector<char16_t> chars;
    std::vector<const char16_t*> names;
};

// Part record (a geometry part). The part word: bit 0 colour animation, bit 1 from the render flags,
// bits 2-3 from render flag bits 4-5, bit 3 (0x8) also for a part an emitter draws with.
struct ModelPart {
    u32 renderWord;
    u32 partWord;
    u32 stageCount;
    u32 sortOrder;
    u32 colorTrack;       // id
    u32 colorTrackIndex;  // resolved by the build
    u32 stageKind;
};

// The stage columns: parallel arrays of one entry per stage, the stages of the parts in order.
enum : u32 {
    MODEL_STAGE_BLIT = 0,
    MODEL_STAGE_FLAGS = 1,
    MODEL_STAGE_SOURCE = 2,     // texture coordinate source (i32; -1..-3 the special slots)
    MODEL_STAGE_ANIM_ID = 3,    // texture animation id
    MODEL_STAGE_TRANSFORM = 4,  // texture transform index, resolved by the build
    MODEL_STAGE_OP = 5,
    MODEL_STAGE_TEXTURE = 6,  // low 7 bits index the texture names; bit 7 a flag
    MODEL_STAGE_COLUMNS = 7,
};

struct ModelEffectPart {
    u32 renderWord;
    u32 partWord;      // bit 0 always set
    u32 materialName;  // index into the material file names
    u32 stageCount;    // effect stages of the part
    u32 colorTrack;
    u32 colorTrackIndex;
    u32 firstConstant, endConstant;  // shader constants [first, end)
    u32 valueCount;                  // effect values of the part
};

struct ModelEffectStage {
    u32 stageFlags;
    u32 texture;  // bit 7 a flag, as a stage's texture number
    u32 blitId;
};

struct ModelShaderConstant {
    u32 flags;  // 0x1 play time; 0x2 and 0x4 the track kind
    u32 trackId;
    u32 trackIndex;  // resolved by the build
    u32 key;         // register index of the name
    const char* name;
};

struct ModelEffectValue {
    u32 flags;      // 0x1 projection slot when there is no id
    u32 transform;  // texture transform index, resolved by the build
    u32 animId;     // texture animation id; 0: an extra slot
};

class CModelFileRecord;
struct ModelDiagGeometry;

// The model file cache's element: standard layout, so that the table can find its links.
struct ModelCacheEntry {
    HashNode node;
    CModelFileRecord* record;
};

class CModelFileRecord {
public:
    explicit CModelFileRecord(u32 kind, const char16_t* name);
    virtual ~CModelFileRecord();
    // Records live in one block with their name (ModelDataCreate, ModelAnimCreate).
    static void operator delete(void* p);
    CModelFileRecord(const CModelFileRecord&) = delete;
    CModelFileRecord& operator=(const CModelFileRecord&) = delete;

    u32 kind;
    const char16_t* name;  // behind the record, in its block
    i32 refCount = 0;
    std::vector<u8> buffer;
    u32 releaseTime = 0;  // millisecond clock
    CModelFileRecord* releasePrev = nullptr;
    CModelFileRecord* releaseNext = nullptr;
    bool released = false;                 // in the deferred-release list
    ModelCacheEntry cacheEntry{{}, this};  // in the model file cache (ModelFile.h) while cached
    bool cached = false;                   // deletion takes it out of the cache
};

// What the model data parse fills; a clear puts every field back to these values.
struct ModelDataContents {
    ModelNameTable textureNames;
    ModelNameTable materialNames;
    u32 flags = 0;
    u32 signature[2] = {0, 0};
    u32 modelFlags = 0;  // header word 36, kept for the file flags
    u32 boneCount = 0;   // largest bone or render transform number used + 1
    // Made by the first build that sees the record: ids resolved, textures prepared, and the mesh
    // geosets of detail levels 1, 2 and 4 (one per mesh each).
    bool built = false;
    // Whether the pose walk has reported shapes or streak ends its locations do not reach.
    bool poseMismatchLogged = false;
    std::vector<HGrGeoset> geosets[3];

    u32 lightCount = 0;
    std::vector<u8> lights;      // 28-byte file records
    ModelRecordList animLights;  // key times rewritten as ticks (i32) in place

    std::vector<ModelPart> parts;
    u32 stageCount = 0;
    std::vector<u32> stages[MODEL_STAGE_COLUMNS];
    std::vector<ModelEffectPart> effectParts;
    std::vector<ModelEffectStage> effectStages;
    std::vector<ModelShaderConstant> constants;
    std::vector<char> constantNames;
    std::vector<ModelEffectValue> effectValues;

    ModelRecordList cloths;  // bloated cloth records

    u32 lightningCount = 0, lightningSourceCount = 0, lightningTargetCount = 0;
    std::vector<u8> lightning;  // records, then the source and the target endpoint pools
    const u8* lightningSources = nullptr;
    const u8* lightningTargets = nullptr;

    ModelRecordList meshes;  // vertex format word rewritten as the renderer's code

    std::vector<HGrGeoset> posGeosets;  // position only
    ModelRecordList posGeosetRecords;

    u32 streakCount = 0, streakEmitterCount = 0;
    std::vector<u8> streaks;  // records, then the streak emitters
    const u8* streakEmitters = nullptr;

    ModelRecordList actionLists;

    u32 emitterCount = 0, shapeCount = 0, typedCount = 0;
    std::vector<u8> emitterBlock;  // emitters, shapes sorted by key, typed records, type codes
    const u8* emitters = nullptr;
    const u8* shapes = nullptr;
    const u8* typed = nullptr;
    const u8* typeCodes = nullptr;  // u32 each, converted
    std::vector<u8> shapeOwner;     // emitter of each sorted shape
    std::vector<u8> shapeRank;      // shapes of the same emitter before it

    ModelDataLook look;  // textures and material sets of the file
    ModelDiagGeometry* diag = nullptr;  // the diagnostic displays' geometry, made on first use
};

class CModelData final : public CModelFileRecord, public ModelDataContents {
public:
    explicit CModelData(const char16_t* name) : CModelFileRecord(MODEL_RECORD_DATA, name) {}
    ~CModelData() override;
};

struct ModelBone {
    float pivot[3];
    u32 flags;
    const u8* keys;  // u16 nT, nR, nS, then the keys as in the file
};

struct ModelSeqVariable {
    u32 key;
    float value;
};

struct ModelSequence {
    u32 id;
    u32 source;  // 0 this file, n the source n - 1
    u32 start, end;
    u32 extra;
    u32 loopStart;  // ticks after the start
    u32 variableCount;
    const ModelSeqVariable* variables;
};

struct ModelTextureAnim {
    float base[3];
    u32 flags;
    u32 id;
    const u8* keys;  // u16 n1, u16 n2, then the keys as in the file
};

class CModelAnim;

struct ModelAnimContents {
    ModelNameTable soundNames;
    ModelNameTable eventModelNames;
    ModelNameTable sourceNames;
    std::vector<CModelAnim*> sources;  // one reference each once the load succeeded
    u32 flags = 0;
    u32 sectionFlags = 0;  // header word 8
    u32 modelSignature = 0, visSignature = 0;
    u32 collisionWord = 0;  // header word 28
    float bounds[3][3] = {{MODEL_BOUND_DEFAULT[0], MODEL_BOUND_DEFAULT[1], MODEL_BOUND_DEFAULT[2]},
                          {MODEL_BOUND_DEFAULT[0], MODEL_BOUND_DEFAULT[1], MODEL_BOUND_DEFAULT[2]},
                          {MODEL_BOUND_DEFAULT[0], MODEL_BOUND_DEFAULT[1], MODEL_BOUND_DEFAULT[2]}};
    u32 linkLocationCount = 0;
    std::vector<u8> linkLocations;  // 24-byte file records
    u32 attachId = 0;               // header word 36
    u32 attachScale = 0;            // header word 40, f32 bits

    std::vector<ModelBone> bones;
    std::vector<u8> boneBytes;
    i32 boneSet = 0;

    ModelRecordList visTracks;
    std::vector<ModelSeqVariable> variables;
    std::vector<ModelSequence> sequences;
    ModelRecordList deformers;

    u32 soundEventCount = 0, soundTableCount = 0;
    std::vector<u8> sounds;  // sequence indexes, the 18-byte events, then the sound table

    u32 textureAnimWord = 0;
    std::vector<ModelTextureAnim> textureAnims;
    std::vector<u8> textureAnimBytes;

    ModelRecordList colorTracks;   // counted at 80
    ModelRecordList scalarTracks;  // at 84
    ModelRecordList scaleTracks;   // at 85
    ModelRecordList byteTracks;    // at 86
    ModelRecordList quadTracks;    // at 87

    std::vector<i32> eventTimes;
    std::vector<u8> events;  // 8-byte entries: u32 kind, u32 index

    float impostorDistance = 0.0f;
};

class CModelAnim final : public CModelFileRecord, public ModelAnimContents {
public:
    explicit CModelAnim(const char16_t* name) : CModelFileRecord(MODEL_RECORD_ANIM, name) {}
    ~CModelAnim() override;
    bool loading = false;  // its load is in progress: it cannot be its own or its sources' source
    CModelAnim* cloneOf = nullptr;  // a clone's source, held by one reference
};

// Records with count 0, zeroed contents and the name copied behind them.
CModelData* ModelDataCreate(const char16_t* name);
CModelAnim* ModelAnimCreate(const char16_t* name);

// Frees every array and closes every handle of the contents, keeping the record (and its name).
void ModelDataClear(CModelData* data);
// The same for animation data; the sources lose the reference the load gave them.
void ModelAnimClear(CModelAnim* anim);

// Takes the record out of the deferred-release list when it is there, then counts one user more.
void ModelRecordAddRef(CModelFileRecord* record);
// Counts one user less; at 0 the record is deleted (atOnce) or parked in the deferred-release list
// with a release time one second ahead. A count below 0 is a failed check.
void ModelRecordRelease(CModelFileRecord* record, u32 atOnce);
// The deferred-release list, oldest first (for the sweep and its tests).
CModelFileRecord* ModelRecordReleaseListHead();

// Deletes the parked records whose release time has passed (by the sign of the difference), oldest
// first; stops at the first record not yet due.
void ModelRecordSweep();
// Deletes every parked record at once, then the shared textures, materials, effects tables, idle
// material sets and the placeholders' shared parts.
void ModelRecordReleaseAll();
// The millisecond clock of the release stamps and the sweep; null restores the program's clock.
void ModelRecordSetClock(u32 (*clock)());

// A record that starts with the source's contents and holds a reference on it; each additional
// animation source becomes a clone too. Not in the model file cache.
CModelAnim* ModelAnimClone(CModelAnim* source);
// Gives a clone its source's contents again (its additional sources first).
void ModelAnimRestore(CModelAnim* clone);
