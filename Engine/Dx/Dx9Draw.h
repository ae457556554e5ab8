// Draw batches: the one command that puts model parts on the screen. A batch's parts are regrouped
// by vertex type, then walked material program by program and pass by pass, sending only what the
// device does not already hold (the draw cache and the constant shadows below say what it holds).
// Shader constants go through shadows; the 4x4 matrix operations work on row-vector matrices (a
// point is a row vector multiplied on the left; products read left to right).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/DxTwinDraw.h"

namespace IDx9 {

// ---- Limits --------------------------------------------------------------------------------------
// Lights of each kind a generated vertex shader can take.
inline constexpr u32 DX_DRAW_MAX_LIGHTS = 8;
// Texture stages a pass can transform.
inline constexpr u32 DX_DRAW_MAX_STAGES = 7;
// One entry of a part's constant list: the key and four f32.
inline constexpr u32 DX_DRAW_CONSTANT_BYTES = 20;
// Pass number x this is the depth bias of a later pass (-1/65535, one step of a 16-bit buffer).
inline constexpr float DX_DRAW_BIAS_STEP = -1.0f / 65535.0f;
// grTime counts seconds within an eight-hour cycle, in file-time ticks.
inline constexpr u64 DX_DRAW_TIME_CYCLE = 288'000'000'000ull;

// Pass flags read here beyond the technique's own.
inline constexpr u32 DX9_PASS_DEPTH_TEST_OFF = 0x20;
inline constexpr u32 DX9_PASS_DEPTH_WRITE_OFF = 0x40;
// Compatibility-word bit: one clip plane becomes the projection's near plane.
inline constexpr u32 DX9_COMPAT_OBLIQUE_CLIP = 0x1;

// ---- Items and the draw cache ---------------------------------------------------------------------
struct DxDrawItem {
    const u8* record;    // 23 or 24
    const u8* material;  // 22, or null when none preceded it
    const u8* program;   // 25
    u32 worldSpace;      // the vertices are already in world space
    DxBufferAlloc* vertices;
    DxBufferAlloc* indices;  // null for a non-indexed draw
    u32 vertexCount;
    i32 next;  // -1 ends the chain
};

// What the device holds, so that a batch sends only what changed. Reset from a template when the
// Direct3D device is made or reset; bindings are forgotten at each batch end, states persist.
struct DxDrawCache {
    float camera[4];
    const u8* material;
    u32 colorWrite;
    u32 textureFactor;
    u32 depthBias;  // f32 bits
    u32 zFunc, zWrite, zEnable;
    u32 viewId;
    u32 vertexFormat;
    const u8* drawRecord;
    float ambient[4];
    u32 dirCount;
    u32 dirSlots[DX_DRAW_MAX_LIGHTS];
    u32 pointCount;
    u32 pointSlots[DX_DRAW_MAX_LIGHTS];
    u32 fogBits;
    float projection[16], view[16], viewProj[16];
    u32 pass;
    const u8* program;
    u32 activeStages, stageCount;
    IDirect3DVertexShader9* vertexShader;
    u32 registers[DX9_CONST_NAMED_COUNT];  // -1 or first register | count << 16
};

// The draw step's part of the device record.
struct Dx9DrawState {
    DxDrawCache cache;
    u32 ambient;  // AMBIENT as last sent; outlives the cache template like the device's own state
};
Dx9DrawState* DxDrawState(Dx9Device* device);
void DxDrawStateFree(Dx9Device* device);

// ---- The batch ------------------------------------------------------------------------------------
// `length` is the batch's bytes from record 21's start, already capped at the buffer's end.
// Results: 0 done or nothing to draw, 2 lost, 3 driver-error state, 4 no Direct3D device.
u32 DxDrawBatch(Dx9Device* device, const void* record, u32 length);
// Builds the item chain of a batch in the shared array; the first item's index, or -1.
i32 DxDrawGather(Dx9Device* device, const void* record, u32 length);
// The shared item array as the last gather left it.
const Array<DxDrawItem>& DxDrawItems();

// The generated or authored vertex shader of a pass, set on the device with the part's vertex format
// and user constants; fills the register table. Null when the shader cache has none: the part is
// not drawn in this pass.
IDirect3DVertexShader9* Dx9SelectVertexShader(Dx9Device* device, u32 programId, u32 materialFlags, u32 pass,
                                              u32 vertexFormat, u32 dirCount, u32 pointCount, const u8* constants,
                                              u32 constantCount, u32* registers);
// The key word a generated vertex shader is looked up by.
u32 Dx9VertexShaderKey(u32 keyFlags, u32 hazeMode, u32 pointCount, u32 dirCount);

// A user constant by key: the part's list (sorted by key), else the device's constants below their
// count. False when neither holds it.
bool DxFindUserConstant(const u8* list, u32 count, u32 key, const float* deviceValues, u32 deviceCount,
                        float out[4]);

// Registers are four f32 each. A register with a shadow is sent only when it differs from it: vertex
// registers bit for bit, pixel registers as numbers; registers beyond the shadows always go.
void DxSetVertexConstant(Dx9Device* device, u32 reg, const float value[4]);
// `regAndCount` is the first register | the register count << 16; the block goes whole when any of
// its registers differs or lies beyond the shadow.
void DxSetVertexConstants(Dx9Device* device, u32 regAndCount, const float* data);
void DxSetPixelConstant(Dx9Device* device, u32 reg, const float value[4]);

// Determinants this small (in magnitude) have no usable inverse.
inline constexpr float DX_MAT_SINGULAR = 1e-8f;
// out may be either operand.
void DxMatMultiply(float out[16], const float a[16], const float b[16]);
void DxMatTranspose(float out[16], const float m[16]);
// The inverse by cofactors, or the zero matrix for a singular one.
void DxMatInvert(float out[16], const float m[16]);
// The projection whose near plane is the world-space plane (a, b, c, d): projection x R, R the
// identity with its third column replaced by the plane carried into clip space.
void DxMatObliqueProjection(float out[16], const float view[16], const float projection[16], const float plane[4]);

}  // namespace IDx9
