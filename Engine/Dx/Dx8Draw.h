// Draw batches of the Direct3D 8 back-end: the shared gathering and run and pass walk, drawn with
// fixed-function lights and transforms or with the replacement vertex shaders and their constants.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/Dx8Buf.h"
#include "Engine/Dx/DxDevice.h"

inline constexpr u32 DX8_DRAW_STAGES = 7;
inline constexpr u32 DX8_DRAW_MAX_LIGHTS = 8;

// Program flags (record 25) this form reads beyond the other form's.
inline constexpr u32 DX8_PROG_NO_COLOR = 0x1800020;
inline constexpr u32 DX8_PROG_ALPHA_ONLY = 0x40;
inline constexpr u32 DX8_PROG_LATER_LESSEQUAL = 0x44000000;
inline constexpr u32 DX8_PROG_BUMP = 0x4000;
inline constexpr u32 DX8_PROG_PROGRAMMABLE = 0x20000000;
// Pass state word bit that, with program flag 0x4000000, makes the pass test EQUAL without writes.
inline constexpr u32 DX8_PASS_EQUAL_NO_WRITES = 0x80000;
// Stage flags bits read here.
inline constexpr u32 DX8_STAGE_TRANSFORM_3D = 0x1000000;
inline constexpr u32 DX8_STAGE_BUMP = 0x800000;
// Vertex format bit of four-byte bone indices: the fixed-function pipeline blends by index.
inline constexpr u32 DX8_FVF_LASTBETA_UBYTE4 = 0x1000;

// What the buffer step hands the batch for one part.
struct DxDrawBuffers {
    u32 fvf = 0;         // the bucket key
    u32 worldSpace = 0;  // the vertices are already in world space
    u32 vertexCount = 0;
    DxBufferAlloc* vertices = nullptr;  // none: the part is not drawn
    DxBufferAlloc* indices = nullptr;   // none: a plain draw
};

// Where the batch reads the parts' geometry and binds their textures: the buffer and texture steps
// unless a test or benchmark puts its own (null, or a null member, restores them).
struct DxDrawOps {
    // `programmable` comes in as gathering set it; the geoset set-up may change it.
    void (*prepareGeoset)(DxDevice* device, u32 programFlags, const void* record, u32* programmable,
                          DxDrawBuffers* out);
    void (*prepareDynaset)(DxDevice* device, const void* record, DxDrawBuffers* out);
    void (*bindStages)(DxDevice* device, u32 count, const u32* textureIds, float depth);
    void (*unbindStages)(DxDevice* device);
};
void DxDrawSetOps(const DxDrawOps* ops);

struct DxDrawItem {
    const u8* record;    // 23 or 24
    const u8* material;  // 22, or null when none preceded it
    const u8* program;   // 25
    i32 next;            // -1 ends the chain
    u32 programmable;    // drawn with a replacement vertex shader
    DxDrawBuffers buffers;
};

// What the device holds, so that a batch sends only what changed. Reset from its template when the
// Direct3D device is made or reset; bindings are forgotten at each batch end, states persist.
struct DxDrawCache {
    u32 vertexBlend;  // the last format's LASTBETA_UBYTE4 bit
    float camera[4];
    const u8* material;
    u32 colorWrite;
    u32 textureFactor;
    u32 zFunc, zWrite, zEnable;
    u32 viewId;
    u32 lighting;
    u32 fogBits;
    float view[16], projection[16], viewProj[16];
    u32 pass;
    const u8* program;
    u32 runProgrammable;  // the head item's flag, or set by a first pass with its own vertex program
    u32 fvf;              // the fixed-function format set as the shader, 0 none
    bool worldIdentity;   // WORLD holds the identity
    u32 lightsUploaded;   // the light set whose constants the shadow holds
    bool lightsKnown;
};

// The draw step's part of the device record.
struct DxDrawState {
    DxDrawCache cache;
    u32 ambient = 0;  // AMBIENT as last sent
};
DxDrawState* DxDrawStateGet(DxDevice* device);
void DxDrawStateFree(DxDevice* device);
void DxDrawCacheReset(DxDevice* device);
// Another drawer set its own vertex format or shader: the next draw sets the batch's again.
void DxDrawCacheForgetFormat(DxDevice* device);

// Results: 0 done or nothing to draw, 2 lost, 3 driver-error state, 4 no Direct3D device.
u32 DxDrawBatch(DxDevice* device, const void* record, u32 length);
// The item chain of a batch in the shared array; the first item's index, or -1.
i32 DxDrawGather(DxDevice* device, const void* record, u32 length);
const Array<DxDrawItem>& DxDrawItems();
