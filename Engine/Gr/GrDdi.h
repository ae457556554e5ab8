// The seam between the renderer core and a back-end: the callback table through which a back-end
// reads the core's objects while it executes a flush, and the command entry through which the core
// hands it records. The core never links a back-end: start-up (or a test) registers each back-end's
// command entry here.
#pragma once
#include "Base/rtl/Types.h"

struct GrMatrixRecord;

// ---- Callback table -------------------------------------------------------------------------------
// 44 entries in this fixed order. A back-end copies sizeof(GrDdiCallbacks) bytes when it creates its
// device record. Every entry that takes an object id looks it up with GrIdLookup's checks; an entry
// whose owner is not built yet fails a check naming itself.
struct GrDdiCallbacks {
    // 0: texture set (type 0) -> texture count, array of texture ids.
    u32 (*textureSetIds)(u32 textureSetId, const u32** outIds);
    // 1: debug trace; the output is discarded.
    void (*debugTrace)(const char* format, ...);
    // 2: -> constant count; *outVectors = the device's constant vectors, four floats each.
    u32 (*deviceGetConstants)(u32 deviceId, const float** outVectors);
    // 3: true with *outValue when the current profile has a value for the setting; false leaves
    // *outValue as it was. No profile selected is a failed check.
    u32 (*deviceGetSetting)(u32 deviceId, u32 setting, u32* outValue);
    // 4: true with the current profile 0-2; false (out unchanged) before any selection.
    u32 (*deviceGetProfile)(u32 deviceId, u32* outProfile);
    // 5: the device's frame flag (always 0).
    u32 (*deviceIsFrameless)(u32 deviceId);
    // 6: the title (UTF-8), "Untitled" when none was set.
    const char* (*deviceGetTitle)(u32 deviceId);
    // 7: stores a setting of a profile; with mark and the profile current, its pending bit too.
    void (*deviceSetSetting)(u32 deviceId, u32 profile, u32 setting, u32 value, u32 mark);
    // 8: makes the profile current when it differs; with mark, every pending bit.
    void (*deviceSelectProfile)(u32 deviceId, u32 profile, u32 mark);
    // 9: the back-end re-created or reset its device.
    void (*deviceNotifyReset)(u32 deviceId);
    // 10-12: dynaset (type 2) vertex format code, index count, vertex count.
    u32 (*dynasetGetFormat)(u32 dynasetId);
    u32 (*dynasetGetIndexCount)(u32 dynasetId);
    u32 (*dynasetGetVertexCount)(u32 dynasetId);
    // 13: writes the geometry's vertices in the destination format and its 16-bit indices, with the
    // counts and format entries 10-12 answered; *outTransformed 1 when the section matrices (the
    // part's, or null) were applied. flags is the draw record's material flags word.
    void (*dynasetWrite)(u32 vertexCount, void* vertexDest, u32 destFormat, u32 indexCount, u16* indexDest,
                         u32 dynasetId, u32 viewSnapshotId, const GrMatrixRecord* sectionMatrices,
                         u32* outTransformed, u32 flags);
    // 14: one float per vertex: its distance from the plane its index word selects.
    void (*computePlaneDistances)(float* out, const void* vertices, u32 vertexFormat, u32 count,
                                  const float* planes);
    // 15: vertex format conversion.
    void (*convertFvf)(void* dest, u32 destFormat, const void* src, u32 srcFormat, u32 count,
                       const GrMatrixRecord* matrices);
    // 16: geoset (type 4) -> index count; *outIndices, *outThird.
    u32 (*geosetGetIndices)(u32 geosetId, const u16** outIndices, u32* outThird);
    // 17: vertex data (type 5) -> vertex count; *outVertices, *outFormat.
    u32 (*geosetGetVertices)(u32 vertexDataId, const void** outVertices, u32* outFormat);
    // 18: the back-end now holds its own copy of (type, id).
    void (*idMarkHeld)(u32 deviceId, u32 type, u32 id);
    // 19: a u32 naming the model (type 6) in trace text.
    u32 (*modelGetIdentifier)(u32 modelId);
    // 20: adds to a performance counter -> its new value.
    u32 (*perfAddCounter)(u32 counter, u32 amount);
    // 21: a performance graph's (type 7) description.
    void (*perfGraphGetData)(u32 graphId, const char16_t** outName, u32* outSeriesCount,
                             const char16_t* const** outLabels, const u32** outColors, float* outRange,
                             u32* outExtraCount, const char16_t* const** outExtraLabels, u32* outBackEndValue);
    // 22: stores a back-end value in a graph.
    void (*perfGraphSetBackEndValue)(u32 graphId, u32 value);
    // 23: a stage program's (type 8) pass records -> true with the pass written.
    u32 (*stagePassRecords)(u32 stageProgramId, u32 pass, u32* capacities, void* records, u32* outFlags,
                            u32* outLastPass);
    // 24: constant name, register count -> constant index.
    u32 (*constRegister)(const char* name, u32 registerCount);
    // 25: constant index -> name.
    const char* (*constGetName)(u32 index);
    // 26: a file-based stage program's data and its first chunk with the tag.
    const void* (*stageFileData)(u32 stageProgramId, u32 chunkTag, u32* outFlags, u32* outTransformCount,
                                 const void** outTransforms, u32* outChunkSize);
    // 27, 28: material program (type 9, type 10) -> size; bytes and constant names.
    u32 (*materialProgram0)(u32 id, const void** outBytes, u32* outNameCount, const char* const** outNames);
    u32 (*materialProgramOther)(u32 id, const void** outBytes, u32* outNameCount,
                                const char* const** outNames);
    // 29: true for a file-based stage program.
    u32 (*stageIsFileBased)(u32 stageProgramId);
    // 30: texture data (type 11) uploaded: it may drop its CPU pixels.
    void (*textureUploaded)(u32 textureId);
    // 31: one level of a 2-D texture converted into the destination.
    void (*textureBlt)(u32 textureId, void* dest, u32 destFormat, u32 destPitch, u32 level);
    // 32: a rectangle of a 2-D texture: destination point {x, y}, size {w, h}, source rectangle
    // {x0, y0, x1, y1}.
    void (*textureBltRect)(u32 textureId, void* dest, u32 destFormat, const u32* destPoint, const u32* destSize,
                           u32 destPitch, const u32* srcRect, u32 levelCount);
    // 33: one level of one cube face.
    void (*textureCubeBlt)(u32 textureId, u32 face, void* dest, u32 destFormat, u32 destPitch, u32 level);
    // 34: size {w, h}, level count and flags of a texture.
    void (*textureGetInfo)(u32 textureId, u32* outSize, u32* outLevelCount, u32* outFlags);
    // 35: the n-th format alternative -> format (23 none); *outBitsPerPixel.
    u32 (*textureGetFormatAlternative)(u32 textureId, u32 n, u32* outBitsPerPixel);
    // 36: 0 for 2-D, 2 for cube.
    u32 (*textureGetShape)(u32 textureId);
    // 37: 1 when the id is in range and occupied (never a failed check).
    u32 (*textureExists)(u32 textureId);
    // 38: 4 x 4 view and projection matrices and the eye position of a view snapshot (type 3).
    void (*viewGetMatrices)(u32 viewSnapshotId, float* outView, float* outProjection, float* outEye);
    // 39: one four-float depth plane per part matrix.
    const float* (*modelDepthPlanes)(u32 viewSnapshotId, u32 modelId, u32 part);
    // 40: the part's 3 x 4 matrices.
    const float* (*modelPartMatrices)(u32 modelId, u32 part);
    // 41: the part's matrices as 4 x 4 -> count; *outMatrices.
    u32 (*modelPartMatrices4x4)(u32 modelId, u32 part, const float** outMatrices);
    // 42: n four-float 2 x 2 entries selected by index (-1 none).
    const float* (*modelMatrices2x2)(u32 modelId, u32 count, const u32* indices);
    // 43: n 4 x 4 matrices selected by index, full or two-coordinate by flag.
    const float* (*modelMatricesForms)(u32 modelId, u32 count, const u32* indices, const u32* formFlags);
};
static_assert(sizeof(GrDdiCallbacks) == 44 * sizeof(void*));

// The core's one table; its address travels with the create-device record.
extern const GrDdiCallbacks GR_DDI_CALLBACKS;

// The entries by name, in table order (2-9 in GrApi.h, 14 and 15 in GrFvf.h, 18 in GrApi.h). Those
// whose owners are not built yet fail a check naming the entry.
u32 DdiMaterialGetTextures(u32 textureSetId, const u32** outIds);
void DdiDebugTrace(const char* format, ...);
u32 DdiDynGetFormat(u32 dynasetId);
u32 DdiDynGetIndexCount(u32 dynasetId);
u32 DdiDynGetVertexCount(u32 dynasetId);
void DdiDynOutput(u32 vertexCount, void* vertexDest, u32 destFormat, u32 indexCount, u16* indexDest, u32 dynasetId,
                  u32 viewSnapshotId, const GrMatrixRecord* sectionMatrices, u32* outTransformed, u32 flags);
u32 DdiGeosetGetIndices(u32 geosetId, const u16** outIndices, u32* outThird);
u32 DdiGeosetGetVertices(u32 vertexDataId, const void** outVertices, u32* outFormat);
u32 DdiModelGetDebugId(u32 modelId);
u32 GrPerfAddCounter(u32 counter, u32 amount);
void DdiPerfGraphGetData(u32 graphId, const char16_t** outName, u32* outSeriesCount,
                         const char16_t* const** outLabels, const u32** outColors, float* outRange,
                         u32* outExtraCount, const char16_t* const** outExtraLabels, u32* outBackEndValue);
void DdiPerfGraphSetBackEndValue(u32 graphId, u32 value);
u32 DdiMaterialGetPass(u32 stageProgramId, u32 pass, u32* capacities, void* records, u32* outFlags,
                       u32* outLastPass);
u32 GrMatConstRegister(const char* name, u32 registerCount);
const char* GrMatConstGetName(u32 index);
const void* DdiMaterialProgramGetChunk(u32 stageProgramId, u32 chunkTag, u32* outFlags, u32* outTransformCount,
                                       const void** outTransforms, u32* outChunkSize);
u32 DdiMaterialGetPixelProgram(u32 id, const void** outBytes, u32* outNameCount, const char* const** outNames);
u32 DdiMaterialGetVertexProgram(u32 id, const void** outBytes, u32* outNameCount, const char* const** outNames);
u32 DdiMaterialProgramIsFileBased(u32 stageProgramId);
void DdiTextureDropData(u32 textureId);
void DdiTextureBlt(u32 textureId, void* dest, u32 destFormat, u32 destPitch, u32 level);
void DdiTextureBltRect(u32 textureId, void* dest, u32 destFormat, const u32* destPoint, const u32* destSize,
                       u32 destPitch, const u32* srcRect, u32 levelCount);
void DdiTextureCubeBlt(u32 textureId, u32 face, void* dest, u32 destFormat, u32 destPitch, u32 level);
void DdiTextureGetInfo(u32 textureId, u32* outSize, u32* outLevelCount, u32* outFlags);
u32 DdiTextureGetFormat(u32 textureId, u32 n, u32* outBitsPerPixel);
u32 DdiTextureGetKind(u32 textureId);
u32 DdiTextureExists(u32 textureId);
void DdiViewSnapshotGetMatrices(u32 viewSnapshotId, float* outView, float* outProjection, float* outEye);
const float* DdiViewGetPartDepthRows(u32 viewSnapshotId, u32 modelId, u32 part);
const float* DdiModelGetPartMatrixRecords(u32 modelId, u32 part);
u32 DdiModelGetPartMatrices4x4(u32 modelId, u32 part, const float** outMatrices);
const float* DdiModelGetTexMatrices2(u32 modelId, u32 count, const u32* indices);
const float* DdiModelGetTexMatrices(u32 modelId, u32 count, const u32* indices, const u32* formFlags);

// ---- Command entry ---------------------------------------------------------------------------------
// (device index, byte count, first record) -> the last record's result, 2 and 3 reported as 0.
using GrCommandEntry = u32 (*)(u32 deviceIndex, u32 byteCount, const void* firstRecord);

inline constexpr u32 GR_API_DX8 = 2;
inline constexpr u32 GR_API_DX9 = 3;
inline constexpr u32 GR_API_NONE = 4;  // what GrDeviceGetApi answers without a device

// Registers the command entry of back-end 2 or 3 (another number is a failed check); null
// unregisters. An unregistered back-end answers every record with 5 (library not loaded).
void GrDeviceSetCommandEntry(u32 backEnd, GrCommandEntry entry);
// The registered entry of back-end 2 or 3, or null.
GrCommandEntry GrDeviceGetCommandEntry(u32 backEnd);
// Runs records through back-end 2 or 3 (another number is a failed check): its entry, or 5 when none.
u32 GrDeviceExecute(u32 backEnd, u32 deviceIndex, u32 byteCount, const void* firstRecord);
