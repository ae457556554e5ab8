// Material passes of the Direct3D 8 device: each pass of a stage program compiled once into compact
// lists of texture stage and render states that differ from the defaults, validated on the device,
// and applied against a shadow of what the device holds. Pass pixel programs live here too.
#pragma once
#include <unordered_map>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/DxDevice.h"

inline constexpr u32 DX8_PASSES_MAX = 8;
inline constexpr u32 DX8_PASS_RECORD_WORDS = 9;
inline constexpr u32 DX8_PASS_RECORDS_MAX = 7;  // six texture stages and the pass record
inline constexpr u32 DX8_PASS_DATA_GROWTH = 64;
inline constexpr u32 DX8_PASS_ROWS_RESERVE = 512;
inline constexpr u32 DX8_PASS_STAGES = 7;  // stages the shadow keeps
inline constexpr u32 DX8_PASS_NONE = 0xFFFFFFFF;

// Pass data header bit: some record has a texture transform.
inline constexpr u32 DX8_PASS_HAS_TRANSFORMS = 0x800;

// Adapter capability and compatibility bits the passes read (Direct3D 8 numbering).
inline constexpr u32 DX8_CAP_ANISOTROPIC = 0x2;
inline constexpr u32 DX8_CAP_PIXEL_SHADERS = 0x1000;
inline constexpr u32 DX8_CAP_VERTEX_SHADERS = 0x100000;
inline constexpr u32 DX8_COMPAT_NO_BUMP = 0x400;
inline constexpr u32 DX8_COMPAT_BUMP_DUMMIES = 0x800000;  // validation needs a texture on bump stages

// One stage program's passes: words of every compiled pass in one array.
struct DxPassRow {
    u32 passCount = 0;  // 0 until the last pass has been compiled
    u32 recordCount[DX8_PASSES_MAX] = {};
    u32 offset[DX8_PASSES_MAX] = {};
    Array<u32> data{DX8_PASS_DATA_GROWTH};
};

struct DxPassPixelShader {
    DWORD handle = 0;
    Array<u32> map{16};  // pairs (constant index, register)
};

// The device's pass state: what set-up tells it of the adapter, the rows, and the shadow of the
// states the device holds (a mask bit set: that state holds the value beside it, else its default).
struct DxPassState {
    u32 compatFlags = 0;
    u32 stageLimit = 0;  // the adapter's texture stages
    bool trilinear = false;
    u32 hazeColor = 0;  // the device's haze colour word
    std::vector<DxPassRow> rows;
    u32 stageMask[DX8_PASS_STAGES] = {};
    u32 stageValues[DX8_PASS_STAGES][32] = {};
    u32 renderMask[2] = {};
    u32 renderValues[64] = {};
    u32 texIndex[DX8_PASS_STAGES] = {};  // what each stage's coordinate index holds
    DWORD pixelShader = 0;
    bool pixelShaderKnown = true;
    u32 fogColor = 0;
    bool fogColorKnown = false;
    std::unordered_map<u32, DxPassPixelShader> pixelShaders;  // by program id
};

// What a pass hands the draw code; lists are per record (the last is the pass record's).
struct DxPassOut {
    u32 recordCount = 0;
    u32 textures[DX8_PASS_RECORDS_MAX] = {};
    u32 stageFlags[DX8_PASS_RECORDS_MAX] = {};
    u32 transforms[DX8_PASS_RECORDS_MAX] = {};
    u32 texIndex[DX8_PASS_RECORDS_MAX] = {};
    u32 texFlags[DX8_PASS_RECORDS_MAX] = {};
    bool hasTransforms = false;
    u32 passBits = 0;  // the pass record's state word, with the has-transforms bit
    u32 vertexProgram = DX8_PASS_NONE;
    bool lastPass = false;
    const Array<u32>* pixelMap = nullptr;  // the pass pixel program's constants, or none
};

// The device's pass state, made on first use.
DxPassState* DxShadPasses(DxDevice* device);
void DxShadPassesDestroy(DxDevice* device);

// Device set-up: the shadow back to a fresh device's, the rows reserved, the fixed constants.
void DxShadResetState(DxDevice* device);
void DxShadApplyDefaults(DxDevice* device);
// The plain alpha-blended state the overlay draws in: one textured stage modulated by the vertex
// colour, every other state at its default, no pixel shader.
void DxShadSetPlainStates(DxDevice* device);
// False when the pass cannot be drawn (the material's row is then empty again).
bool DxShadSetPass(DxDevice* device, u32 materialId, u32 pass, bool vertexShaderPass, DxPassOut* out);
void DxShadReleaseAllPixelShaders(DxDevice* device);
