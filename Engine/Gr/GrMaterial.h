// Materials: texture sets, stage programs (how textures and vertex colours combine into passes of
// texture stages), material programs, named shader constants and material files. Every part is
// shared by content. Interactive thread only.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"

using HGrMaterialProgram = HandleRecord*;

inline constexpr u32 GR_MATERIAL_KEY = HandleKey("grmt");
inline constexpr u32 GR_MATERIAL_PROGRAM_KEY = HandleKey("grmp");

// Material flags (creation argument).
enum : u32 {
    GR_MATERIAL_WAIT_TEXTURES = 0x2,
    GR_MATERIAL_DISABLE_CULLING = 0x80,
    GR_MATERIAL_SORT_12 = 0x100000,
    GR_MATERIAL_SORT_13 = 0x200000,
    GR_MATERIAL_SORT_14 = 0x400000,
};

// Stage-program flags the programs derive.
enum : u32 {
    GR_PROGRAM_OP23 = 0x4000,
    GR_PROGRAM_COLOR1 = 0x20000,
    GR_PROGRAM_COMBINE7 = 0x40000,
    GR_PROGRAM_COLOR2 = 0x80000,
    GR_PROGRAM_GENERATED = 0x100000,
    GR_PROGRAM_MIXED_BLEND = 0x400000,
    GR_PROGRAM_TRANSLUCENT = 0x4000000,
    GR_PROGRAM_BLENDS = 0x8000000,
    GR_PROGRAM_PROGRAMS = 0x10000000,
    GR_PROGRAM_SECOND = 0x20000000,
    GR_PROGRAM_EARLY_END = 0x40000000,
};
inline constexpr u32 GR_PROGRAM_SHARED_MASK = 0x3381B9FE;
inline constexpr u32 GR_PROGRAM_SHARED_MASK_PROGRAMS = 0x2381B9FE;

// ---- Sharing ----------------------------------------------------------------------------------------
// What a registry links: the record points back at its owner, so owners may be polymorphic.
struct GrShareNode {
    HashNode node;
    void* owner = nullptr;
};
// A registry of GrShareNode records (at most 1,024 buckets).
HashTable* GrShareTableCreate();
inline void GrShareAdd(HashTable* table, GrShareNode* record, void* owner, u32 hash) {
    record->owner = owner;
    HashAdd(table, record, hash);
}
// The first owner in the hash's bucket that `equal` accepts.
template <class T, class Eq>
T* GrShareFind(const HashTable* table, u32 hash, Eq&& equal) {
    for (void* e = HashBucketFirst(table, hash); e; e = HashBucketNext(table, e)) {
        T* owner = static_cast<T*>(static_cast<GrShareNode*>(e)->owner);
        if (equal(static_cast<const T*>(owner))) return owner;
    }
    return nullptr;
}

// ---- Stage records and the packer --------------------------------------------------------------------
inline constexpr u32 GR_STAGE_WORDS = 9;
inline constexpr u32 GR_STAGE_PASS_END = 24;  // word 2 of a pass end
inline constexpr u32 GR_OP_NONE = 24;         // no combine operation

enum : u32 {
    GR_STAGE_COMBINE3 = 0x1,
    GR_STAGE_COMBINE13 = 0x2,
    GR_STAGE_COMBINE14 = 0x4,
    GR_STAGE_READ_COLOR1 = 0x8,
    GR_STAGE_READ_ALPHA1 = 0x10,
    GR_STAGE_READ_COLOR2 = 0x20,
    GR_STAGE_READ_ALPHA2 = 0x40,
    GR_STAGE_TRANSFORM = 0x800,
    GR_STAGE_SOURCE_SET = 0x1000,
    GR_STAGE_KEEPS_OPAQUE = 0x40000,
    GR_STAGE_CARRIED = 0x80000,
    GR_STAGE_COMBINE7 = 0x100000,
    GR_STAGE_UNTEXTURED = 0x200000,
    GR_STAGE_END_PASS = 0x400000,
    GR_STAGE_USES_OP23 = 0x800000,
    GR_STAGE_GENERATED = 0x1000000,
};

// The default pass that a back-end gets for a pass that cannot be produced; the capacity entry
// becomes 2.
void GrStageWriteDefaultPass(u32* records, u32* capacityEntry);
// The combine operation of a layer's stage flags (GR_OP_NONE for none).
u32 GrStageCombineOp(u32 stageFlags);
// Whether a layer list keeps the stage-flag rules (also over the whole list).
bool GrStageFlagsValid(u32 count, const u32* stageFlags);

enum class GrPackResult : u32 {
    Ok,
    NoPass,     // the program has fewer passes than the one asked for
    RuleBreak,  // the layers break the packer's rules
};
// Packs the asked pass of a layer list into `records` (9 words each) following the pass protocol;
// `scratch` holds one byte per layer. Capacity faults are failed checks; layer-rule breaks are
// answered, and code-built callers fail their check on them.
GrPackResult GrStagePack(u32 layerCount, const u32* ops, const u32* stageFlags, u32 pass, u32* capacities,
                         u32* records, bool* last, u8* scratch);

// ---- Stage programs (id type 8) ---------------------------------------------------------------------
class GrMatFileData;

class GrStageProgram : public GrIdObject {
public:
    enum Kind : u32 { LAYERED, MULTI_STAGE, PROGRAMS, FILE_BASED };
    explicit GrStageProgram(Kind k) : kind(k) {}
    ~GrStageProgram() override;
    // The pass protocol: false when the pass cannot be produced (the callback sends the default pass).
    virtual bool PassRecords(u32 pass, u32* capacities, u32* records, bool* last) = 0;
    virtual u32 TextureMask(u32 level) const;
    bool IsFileBased() const { return kind == FILE_BASED; }

    Kind kind;
    u32 flags = 0;
    u32 texCoordCount = 0;
    u32 transformCount = 0;
    // What sharing compares: the kind, the masked caller flags and the content.
    std::vector<u8> key;
    GrShareNode share;
    bool registered = false;
};

// Each finds or creates a shared program and returns it with one reference added for the caller.
GrStageProgram* GrStageProgramLayered(u32 count, const u32* ops, const u32* stageFlags, const i32* texCoords,
                                      const u32* transforms, u32 flags);
GrStageProgram* GrStageProgramMultiStage(u32 passCount, const u32* passOps, const u32* stagesPerPass, u32 stageCount,
                                         const u32* usage, const i32* slots, const u32* colourOps, const u32* alphaOps,
                                         const u32* stageFlags, const i32* texCoords, const u32* transforms, u32 flags);
class GrMaterialProgram;
GrStageProgram* GrStageProgramPrograms(u32 passCount, GrMaterialProgram* const* programs,
                                       GrMaterialProgram* const* secondPrograms, const u32* stagesPerPass,
                                       const u32* stageFlags, const i32* texCoords, const u32* transforms,
                                       const u32* passOps, u32 flags);
GrStageProgram* GrStageProgramFile(GrMatFileData* data, u32 transformCount, const u32* transforms, u32 flags);
// The file data of a file-based program.
GrMatFileData* GrStageProgramFileData(GrStageProgram* program);

// ---- Material files ------------------------------------------------------------------------------
inline constexpr u32 GR_AMAT_MAGIC = 0x54414D41;  // "AMAT"
inline constexpr u32 GR_AMAT_VERSION = 4;
constexpr u32 GrChunkTag(const char (&t)[5]) {
    return u32(u8(t[0])) | u32(u8(t[1])) << 8 | u32(u8(t[2])) << 16 | u32(u8(t[3])) << 24;
}

// The first chunk with the tag inside the image, or null; a chunk running past the image is absent.
const u8* GrAmatFindChunk(const u8* image, u32 size, u32 tag, u32* outSize);

struct GrAmatHead {
    u32 texCoordRange;
    u32 textureCount;
    u32 transformRange;
    u32 sort;
    u32 programFlags;
    u32 cubeMask;
    u32 levelMasks[4];
};
// False without a "GRMT" chunk or with a bad range (logged once).
bool GrAmatReadHead(const u8* image, u32 size, GrAmatHead* head);

// The converted layer list of a "GRSN" chunk; false when absent or not inside the chunk.
struct GrAmatLayers {
    u32 count;
    const u8* arrays[5];  // raw arrays: operation, source, transform, stage flags, slot
};
bool GrAmatFindLayers(const u8* image, u32 size, GrAmatLayers* layers);
u32 GrAmatConvertOp(u32 fileOp);
i32 GrAmatConvertSource(i32 fileSource);
u32 GrAmatConvertStageFlags(u32 fileFlags);
u32 GrAmatSortOrder(u32 code);
u32 GrAmatProgramFlags(u32 fileFlags);
// Why an image read from a file is refused, or null when it is accepted.
const char* GrAmatCheck(const void* image, u32 size);

class GrMatFile;
class GrMatFileData final : public HandleObject {
public:
    ~GrMatFileData() override;
    std::vector<u8> bytes;
    u32 levelMasks[4] = {};
    GrMatFile* file = nullptr;
    GrShareNode share;
    bool registered = false;
};
// Reads a pending file now (blocking); false only for a path that names no file.
bool GrMatFileDataEnsureLoaded(GrMatFileData* data);
// The file name of the data's path as the texts show it, empty for images in memory.
void GrMatFileDataName(const GrMatFileData* data, char16_t* out, u32 capacity);

// ---- Materials ------------------------------------------------------------------------------------
HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* texCoords, const u32* transforms, u32 flags, u32 sort);
HGrMaterial GrMaterialCreateMultiStage(u32 passCount, const u32* passOps, const u32* stagesPerPass, u32 stageCount,
                                       const u32* usage, const HGrTexture* textures, const u32* colourOps,
                                       const u32* alphaOps, const u32* stageFlags, const i32* texCoords,
                                       const u32* transforms, u32 flags, u32 sort);
HGrMaterial GrMaterialCreateFromPrograms(u32 passCount, const HGrMaterialProgram* programs,
                                         const HGrMaterialProgram* secondPrograms, const u32* texturesPerPass,
                                         const HGrTexture* textures, const u32* stageFlags, const i32* texCoords,
                                         const u32* transforms, const u32* passOps, u32 flags, u32 sort);
HGrMaterial GrMaterialCreateFromMemory(u32 size, const void* bytes, u32 textureCount, const HGrTexture* textures,
                                       u32 transformCount, const u32* transforms, u32 flags);
HGrMaterial GrMaterialCreateFromFile(const char16_t* path, u32 textureCount, const HGrTexture* textures,
                                     u32 transformCount, const u32* transforms, u32 flags);
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* bytes, u32 nameCount,
                                           const char* const* names);
// GrMaterialCreate on texture objects, without checks or handle: the material with one reference
// for the caller.
HandleObject* IGrMaterialCreate(u32 count, HandleObject* const* textures, const u32* ops, const u32* stageFlags,
                                const i32* texCoords, const u32* transforms, u32 flags, u32 sort);

// Queries on material objects (HandleGetObject of a "grmt" handle); each resolves a file-based
// material first.
HandleObject* GrMaterialFromHandle(HGrMaterial material);
bool GrMaterialIsReady(HandleObject* material);
void GrMaterialDescribe(HandleObject* material, u32* outProgramId, u32* outProgramFlags, u32* outTextureSetId,
                        u32* outMaterialFlags, u32* outSort);
u32 GrMaterialGetTexCoordSetCount(HandleObject* material);
u32 GrMaterialGetTexTransformCount(HandleObject* material);
bool GrMaterialIsValid(HandleObject* material);
// Marks the material's textures used on the device for the technique level (0-3).
void GrMaterialNoteDrawn(HandleObject* material, u32 deviceId, u32 level, float weight);

// ---- Named shader constants (GrMatConstRegister and GrMatConstGetName in GrDdi.h) -------------------
u32 GrMatConstGetIndex(const char* name);

// ---- Tests ----------------------------------------------------------------------------------------
struct GrMaterialCounts {
    u32 materials;
    u32 textureSets;
    u32 stagePrograms;
    u32 materialPrograms;
    u32 fileRecords;
    u32 fileData;
    u32 fileReads;  // whole-file reads so far
};
GrMaterialCounts GrMaterialGetCountsForTest();
// Keeps the live material count in `counter` from now on (a test view that holds it).
void GrMaterialCountInto(u32* counter);
// The texture objects of a material's set, in order.
std::vector<HandleObject*> GrMaterialGetTexturesForTest(HandleObject* material);
// The stage program of a material (no reference).
GrStageProgram* GrMaterialGetProgramForTest(HandleObject* material);
// Operation and stage flags of a layer of a layered program.
void GrStageProgramGetLayerForTest(GrStageProgram* program, u32 layer, u32* outOp, u32* outStageFlags);
// Forgets every named constant (the registry otherwise lives for the whole run).
void GrMatConstResetForTest();
