// Textures of the Direct3D 9 back-end: one record per device and texture id, made on first use,
// filled through the core's texture callbacks, kept under the memory budget by moving top levels.
#pragma once
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxTwinTex.h"

namespace IDx9 {

inline constexpr u32 DX_TEX_NO_FORMAT = DxTwin::TEX_NO_FORMAT;
inline constexpr u32 DX_TEX_FORMATS = DxTwin::TEX_FORMATS;
inline constexpr u32 DX_TEX_MAX_STAGES = DxTwin::TEX_MAX_STAGES;
inline constexpr u32 DX_TEX_KIND_PLAIN = DxTwin::TEX_KIND_PLAIN;
inline constexpr u32 DX_TEX_KIND_CUBE = DxTwin::TEX_KIND_CUBE;

// Texture flag bits of the core that the back-end reads.
inline constexpr u32 DX_TEXF_LESS_REDUCTION = DxTwin::TEXF_LESS_REDUCTION;
inline constexpr u32 DX_TEXF_FIXED_LEVEL = DxTwin::TEXF_FIXED_LEVEL;
inline constexpr u32 DX_TEXF_NO_BUDGET = DxTwin::TEXF_NO_BUDGET;
inline constexpr u32 DX_TEXF_NO_DXT1 = DxTwin::TEXF_NO_DXT1;
inline constexpr u32 DX_TEXF_PRIORITY = DxTwin::TEXF_PRIORITY;
inline constexpr u32 DX_TEXF_RENDER_TARGET = DxTwin::TEXF_RENDER_TARGET;
inline constexpr u32 DX_TEXF_DROP_DATA = DxTwin::TEXF_DROP_DATA;

// Capability-word bits the format probe publishes.
inline constexpr u32 DX9_CAP_RT_FORMAT = DxTwin::TEX_CAP_RT_FORMAT;
inline constexpr u32 DX9_CAP_RT_ALPHA = DxTwin::TEX_CAP_RT_ALPHA;
// Compatibility-word bits read here.
inline constexpr u32 DX9_COMPAT_RT_16BIT_BB = DxTwin::TEX_COMPAT_RT_16BIT_BB;
inline constexpr u32 DX9_COMPAT_NO_RT_FORMATS = DxTwin::TEX_COMPAT_NO_RT_FORMATS;
inline constexpr u32 DX9_COMPAT_NO_32BIT_TEXTURES = 0x8000;
inline constexpr u32 DX9_COMPAT_NO_DXT1_FLAGGED = 0x200000;

using DxTexture = DxTwin::TexRecord<Dx9Device, IDirect3DBaseTexture9, IDirect3DTexture9>;
struct Dx9TextureSet : DxTwin::TexSet<DxTexture> {};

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
