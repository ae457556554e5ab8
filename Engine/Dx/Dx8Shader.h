// The Direct3D 8 back-end's vertex shaders: generated replacements of the fixed-function pipeline
// by key, material programs relocated onto a fixed constant layout, their declarations, and the
// constant shadows that keep unchanged values off the device.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/DxDevice.h"

// ---- Constant layout ----
// Generated code addresses constants below 75 by index; material constants land at (index mod 75),
// and registers from 75 up hold the bone palette, three registers per bone.
inline constexpr u32 DX8_CONST_FIXED = 75;
inline constexpr u32 DX8_CONST_BONES = 75;
inline constexpr u32 DX8_CONST_USER = 96;       // a name outside the table: 96 + its registered index
inline constexpr u32 DX8_VS_REGISTERS = 96;     // what every version 1.1 device has
inline constexpr u32 DX8_PS_REGISTERS = 8;
inline constexpr u32 DX8_CONST_SHADOW_MAX = 256;  // bone palettes past this are the caller's fault
inline constexpr u32 DX8_UPLOAD_RUN_MAX = 15;     // registers per SetVertexShaderConstant

enum Dx8Const : u32 {
    DX8_C_WORLD_VIEW_PROJ = 0,
    DX8_C_WORLD = 4,
    DX8_C_VIEW = 7,
    DX8_C_WORLD_VIEW = 10,
    DX8_C_VIEW_PROJ = 13,
    DX8_C_LIGHT_AMBIENT = 17,
    DX8_C_LIGHT_DIR0 = 18,
    DX8_C_LIGHT_DIR_DIFFUSE0 = 26,
    DX8_C_POINT_POS0 = 34,
    DX8_C_POINT_COLOR0 = 42,
    DX8_C_TEX_TRANS0 = 50,
    DX8_C_FOG_COLOR = 66,
    DX8_C_FOG_PARAMS = 67,
    DX8_C_HEIGHT_HAZE = 68,
    DX8_C_CAMERA = 69,
    DX8_C_CONST_COLOR = 70,
    DX8_C_ZHOT = 71,
    DX8_C_HALF = 72,
    DX8_C_ONE = 73,
    DX8_C_BONE_SCALE = 74,
};
inline constexpr u32 DX8_TEX_TRANS_STAGES = 4;  // transforms past stage 3 would reach c66

// Used-matrix flags: the groups a shader reads, so that the draw code uploads only those.
inline constexpr u32 DX8_USES_CAMERA = 0x1;
inline constexpr u32 DX8_USES_VIEW = 0x2;
inline constexpr u32 DX8_USES_VIEW_PROJ = 0x4;
inline constexpr u32 DX8_USES_WORLD = 0x8;
inline constexpr u32 DX8_USES_WORLD_VIEW = 0x10;
inline constexpr u32 DX8_USES_WORLD_VIEW_PROJ = 0x20;

// Index of a constant name: the table (names beginning "gr"), else 96 + the core's register index.
u32 DxShadConstIndex(const char* name);
// Used-matrix flag of a constant index (0 for none).
u32 DxShadConstUseFlag(u32 index);

// Vertex format bits the shaders read; the position type is 0x002 or, skinned, 0x006.
inline constexpr u32 DX8_FVF_POSITION_TYPE = 0x400E;
inline constexpr u32 DX8_FVF_XYZ = 0x002;
inline constexpr u32 DX8_FVF_SKINNED = 0x006;
inline constexpr u32 DX8_FVF_NORMAL = 0x10;
inline constexpr u32 DX8_FVF_DIFFUSE = 0x40;
inline constexpr u32 DX8_FVF_TEX_SHIFT = 8;
inline constexpr u32 DX8_FVF_TEX_MASK = 0xF;
inline constexpr u32 DX8_FVF_TEX_SETS_MAX = 8;  // eight or more sets: past the outputs
inline bool DxShadFormatInLayout(u32 fvf) {
    const u32 type = fvf & DX8_FVF_POSITION_TYPE;
    return (type == DX8_FVF_XYZ || type == DX8_FVF_SKINNED) &&
           ((fvf >> DX8_FVF_TEX_SHIFT) & DX8_FVF_TEX_MASK) < DX8_FVF_TEX_SETS_MAX;
}
// Input registers of the layout.
inline constexpr u32 DX8_V_POSITION = 0, DX8_V_BONES = 2, DX8_V_NORMAL = 3, DX8_V_COLOR = 5, DX8_V_TEX0 = 7;

// ---- Keys and entries ----
inline constexpr u32 DX8_STAGES = 7;
inline constexpr u32 DX8_PROGRAM_NONE = 0xFFFFFFFF;
inline constexpr u32 DX8_HAZE_DISTANCE = 0, DX8_HAZE_HEIGHT = 1, DX8_HAZE_NONE = 2, DX8_HAZE_RANGE = 3;
inline constexpr u32 DX8_STATE_DUAL_LIGHT = 1u << 11;
inline constexpr u32 DX8_STATE_FAR_DEPTH = 1u << 15;
inline constexpr u32 DX8_CAP_BONE_UBYTE4 = 0x200000;  // four-byte integer bone indices usable

// Compared and hashed as its 84 bytes: no padding, every word written.
struct DxVsKey {
    u32 dualLight;
    u32 fvf;
    u32 hazeMode;
    u32 dirLights;
    u32 pointLights;
    u32 farDepth;
    u32 texIndex[DX8_STAGES];
    u32 texFlags[DX8_STAGES];
    u32 program;
};
static_assert(sizeof(DxVsKey) == 84);

struct DxVsEntry {
    DxVsKey key;
    Array<u32> tokens{64};
    Array<u32> map{16};  // pairs (constant index, register), sorted by register
    u32 usedMatrices = 0;
    DWORD handle = 0;    // 0: creation failed; not tried again
    HashNode node;
    HashNode programNode;
};

// What one draw contributes to the key.
struct DxShadDraw {
    bool lightSet = false;
    u32 dirLights = 0, pointLights = 0;
    u32 stageCount = 0;  // the draw's stage count
    u32 texIndex[DX8_STAGES] = {};
    u32 texFlags[DX8_STAGES] = {};
};

// A material program as the core hands it over.
struct DxShadProgram {
    const void* bytes = nullptr;
    u32 byteCount = 0;
    u32 nameCount = 0;
    const char* const* names = nullptr;
};

// The draw part's constants: `count` entries of 20 bytes {u32 key, four f32} sorted by key.
struct DxShadPartConsts {
    const u8* entries = nullptr;
    u32 count = 0;
};

struct DxPassState;  // Dx8Pass.h

// The device's shader state (one per Direct3D 8 device).
struct DxShaderState {
    u32 capFlags = 0;
    bool hazeOn = false;
    bool heightRange = false;
    Array<float> constants{64};       // the shadow the draw code fills, four floats per register
    float vsSent[DX8_VS_REGISTERS][4] = {};  // what the device holds
    float psSent[DX8_PS_REGISTERS][4] = {};
    HashTable shaders;   // DxVsEntry by key
    HashTable programs;  // DxVsEntry of program shaders by program id
    DxVsEntry* lastEntry = nullptr;
    DWORD currentHandle = 0;
    bool handleSet = false;
    Array<u32> declaration{32};
    DxPassState* passes = nullptr;  // material passes and pass pixel shaders
};

DxShaderState* DxShadStateCreate(u32 capFlags);
// Deletes every entry's shader on the device (when there is one) and frees the state.
void DxShadStateDestroy(DxDevice* device);
// Zeroes the shadows and writes the fixed constants (device set-up).
void DxShadWriteFixedConstants(DxDevice* device);

void DxShadMakeKey(const DxShaderState& st, const DxShadDraw& draw, u32 fvf, u32 stateFlags, u32 program, DxVsKey* out);
// Makes the key, finds or creates the entry, makes its shader current.
// The entry keeps handle 0 when it cannot be drawn; nothing is made current then.
DxVsEntry* DxShadSelectVertexShader(DxDevice* device, const DxShadDraw& draw, u32 fvf, u32 stateFlags,
                                    bool stageFlag, u32 program, u32* outUsedMatrices);
// The generator; with a program it relocates that program. False (with the tokens and map
// emptied) for code that cannot be made: bad program data or a vertex format outside the layout.
bool DxShadAsmGenerate(u32 capFlags, const DxVsKey& key, bool stageFlag, const DxShadProgram* program,
                       Array<u32>* outTokens, Array<u32>* outMap, u32* outUsedMatrices);
// A program without generated parts onto 8 (pixel) or 75 (vertex) registers.
bool DxShadAsmRelocate(u32 byteCount, const void* tokens, u32 constCount, const char* const* names,
                       u32 expectedVersion, Array<u32>* outTokens, Array<u32>* outMap);
// False for a position type the layout has no declaration for.
bool DxShadBuildDeclaration(DxDevice* device, u32 fvf, Array<u32>* out);

void DxConstSet1(DxDevice* device, u32 reg, const float* values);
void DxConstSet3(DxDevice* device, u32 reg, const float* values);
void DxConstSet4(DxDevice* device, u32 reg, const float* values);
void DxShadConstValue(DxDevice* device, const DxShadPartConsts* part, u32 index, float out[4]);
void DxShadUploadVsConstants(DxDevice* device, const DxShadPartConsts* part);
// psMap: the pass pixel program's map, or none.
void DxShadUploadPsConstants(DxDevice* device, const Array<u32>* psMap, u32 drawFlags, const DxShadPartConsts* part);
inline constexpr u32 DX8_DRAW_PIXEL_CONSTANTS = 0x10000000;

// The device's constant setters: values equal to what was last sent are not sent again.
void DxSetVsConstants(DxDevice* device, u32 start, const float* values, u32 count);
void DxSetPsConstant(DxDevice* device, u32 reg, const float* values);
