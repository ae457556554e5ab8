// Textures of the Direct3D 9 back-end: one record per device and texture id, made on first use,
// filled through the core's texture callbacks, kept under the memory budget by moving top levels.
#pragma once
#include <vector>

#include "Base/rtl/List.h"
#include "Engine/Dx/Dx9Device.h"

namespace IDx9 {

inline constexpr u32 DX_TEX_NO_FORMAT = 23;  // the core's "none" pixel format
inline constexpr u32 DX_TEX_FORMATS = 23;    // pixel formats 0-22 that can be probed
inline constexpr u32 DX_TEX_MAX_STAGES = 7;
inline constexpr u32 DX_TEX_KIND_PLAIN = 0;
inline constexpr u32 DX_TEX_KIND_CUBE = 2;

// Texture flag bits of the core that the back-end reads.
inline constexpr u32 DX_TEXF_LESS_REDUCTION = 0x8;
inline constexpr u32 DX_TEXF_FIXED_LEVEL = 0x10;
inline constexpr u32 DX_TEXF_NO_BUDGET = 0x20;
inline constexpr u32 DX_TEXF_NO_DXT1 = 0x80;
inline constexpr u32 DX_TEXF_PRIORITY = 0x200;
inline constexpr u32 DX_TEXF_RENDER_TARGET = 0x10000;
inline constexpr u32 DX_TEXF_DROP_DATA = 0x20000;

// Capability-word bits the format probe publishes.
inline constexpr u32 DX9_CAP_RT_FORMAT = 0x10000;
inline constexpr u32 DX9_CAP_RT_ALPHA = 0x20000;
// Compatibility-word bits read here.
inline constexpr u32 DX9_COMPAT_RT_16BIT_BB = 0x4;
inline constexpr u32 DX9_COMPAT_NO_RT_FORMATS = 0x1000;
inline constexpr u32 DX9_COMPAT_NO_32BIT_TEXTURES = 0x8000;
inline constexpr u32 DX9_COMPAT_NO_DXT1_FLAGGED = 0x200000;

struct DxTexture {
    IDirect3DBaseTexture9* texture;  // IDirect3DTexture9 or IDirect3DCubeTexture9 by kind
    IDirect3DTexture9* staging;
    Dx9Device* device;
    float nearestDepth;
    u32 pool;  // D3DPOOL_MANAGED or D3DPOOL_DEFAULT
    u32 width, height;
    u32 flags;
    u32 format;
    u32 bitsPerPixel;
    u32 frameStamp;
    u32 levels;
    u32 firstLevel;
    u32 id;
    u32 kind;
    u32 bytes;
    ListLink link;
};

struct Dx9TextureSet {
    std::vector<DxTexture*> table;
    ListHead list;
    u32 textureMask, targetMask;
    u32 lodReduction;
    u32 reducedCount;
    u32 lastReductionFrame;
    u32 stageCount;
    u32 stageIds[DX_TEX_MAX_STAGES];
};

Dx9TextureSet* DxTexSet(Dx9Device* device);
// Direct3D format of a pixel format (D3DFMT_UNKNOWN for none), and whether it has alpha.
u32 DxTexD3dFormat(u32 pixelFormat);
bool DxTexHasAlpha(u32 pixelFormat);
u32 DxFormatBits(u32 d3dFormat);

DxTexture* DxTexCreate(DxTexture* memory, Dx9Device* device, u32 id);
void DxTexDestroy(DxTexture* record);
void DxTexReleaseDevice(DxTexture* record);
u32 DxTexMemorySize(const DxTexture* record, u32 firstLevel);
void DxTexGrowTable(Dx9Device* device, u32 entries);
DxTexture* DxTexFind(Dx9Device* device, u32 id);
// The record of an id, made when the slot is empty (the table grows to id + 1).
DxTexture* DxTexObtain(Dx9Device* device, u32 id);
u32 DxTexAcquire(Dx9Device* device, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2],
                 IDirect3DSurface9** surface);
u32 DxTexGetSurface(DxTexture* record, bool readBack, IDirect3DSurface9** surface);
bool DxTexGetSize(Dx9Device* device, u32 id, u32 size[2]);
void DxTexMarkUsed(DxTexture* record);
void DxTexBind(DxTexture* record, u32 stage, float depth);
void DxTexBindStages(Dx9Device* device, u32 count, const u32* ids, float depth);
void DxTexUnbindStages(Dx9Device* device);
bool DxTexSetLod(DxTexture* record, u32 firstLevel);
void DxTexUpdateRect(DxTexture* record, const u32 rect[4]);
void DxTexCheckFormats(Dx9Device* device);

}  // namespace IDx9
