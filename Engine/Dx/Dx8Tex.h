// Textures of the Direct3D 8 back-end: the shared records over this back-end's record, with its
// format table, compatibility bits, render-target rules and restore order.
#pragma once
#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/DxTwinTex.h"

// Compatibility-word bits read here (one lower than the Direct3D 9 bits from 0x4000 up).
inline constexpr u32 DX8_COMPAT_NO_32BIT_TEXTURES = 0x4000;
inline constexpr u32 DX8_COMPAT_NO_DXT1_FLAGGED = 0x100000;

using DxTexture = DxTwin::TexRecord<DxDevice, IDirect3DBaseTexture8, IDirect3DTexture8>;
struct DxTextureSet : DxTwin::TexSet<DxTexture> {};

DxTextureSet* DxTexSet(DxDevice* device);
// Direct3D format of a pixel format on this back-end (D3DFMT_UNKNOWN for none).
u32 DxTexD3dFormat(u32 pixelFormat);

DxTexture* DxTexCreate(DxTexture* memory, DxDevice* device, u32 id);
void DxTexDestroy(DxTexture* record);
void DxTexReleaseDevice(DxTexture* record);
u32 DxTexMemorySize(const DxTexture* record, u32 firstLevel);
void DxTexGrowTable(DxDevice* device, u32 entries);
DxTexture* DxTexFind(DxDevice* device, u32 id);
// The record of an id, made when the slot is empty (the table grows to id + 1).
DxTexture* DxTexObtain(DxDevice* device, u32 id);
u32 DxTexAcquire(DxDevice* device, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2],
                 IDirect3DSurface8** surface);
u32 DxTexGetSurface(DxTexture* record, bool readBack, IDirect3DSurface8** surface);
bool DxTexGetSize(DxDevice* device, u32 id, u32 size[2]);
void DxTexMarkUsed(DxTexture* record);
void DxTexBind(DxTexture* record, u32 stage, float depth);
// The draw batch's stage textures (count 0-7; -1 leaves a stage empty) and their release.
void DxTexBindStages(DxDevice* device, u32 count, const u32* ids, float depth);
void DxTexUnbindStages(DxDevice* device);
bool DxTexSetLod(DxTexture* record, u32 firstLevel);
void DxTexSetLodReduction(DxDevice* device, u32 levels);
void DxTexBudgetUpdate(DxDevice* device, u32 extraBytes);
void DxTexUpdateRect(DxTexture* record, const u32 rect[4]);
void DxTexCheckFormats(DxDevice* device);
void DxTexReleaseAll(DxDevice* device, bool destroy);
void DxTexRestoreAll(DxDevice* device);
