// The Direct3D 8 back-end's device operations: the window, set-up and frame steps the command
// handlers share.
#pragma once
#include "Engine/Dx/DxDdi.h"

struct PlatWindow;

// ---- The device window ----
bool DxCreateDeviceWindow(DxDevice* device);
u32 DxWindowProc(PlatWindow* window, u32 message, u32 first, u32 second);
void DxDestroyCursor(DxDevice* device);

// ---- Set-up, reset and presentation ----
inline constexpr u32 DX8_APPLY_EVERYTHING = 0x80;
inline constexpr u32 DX8_APPLY_ALL_BITS = 0xFFFFFFFF;
bool DxApplySettings(DxDevice* device, u32 mask);
void DxReadDesktopMode(DxDevice* device);
bool DxCreateOrResetDevice(DxDevice* device);
HRESULT DxCreateDevice(DxDevice* device, u32 behaviour, D3DPRESENT_PARAMETERS* params);
void DxReleaseSwapChain(DxDevice* device, bool full);
void DxReleaseDeviceResources(DxDevice* device, bool full);
void DxRestoreDeviceResources(DxDevice* device);
u32 DxBeginScene(DxDevice* device);
// The record's capability and compatibility words, filter and haze colour to the shaders and passes.
void DxTellShaders(DxDevice* device);
// The filter settings changed: the passes compile again with them.
void DxApplyFilters(DxDevice* device);
void DxAddDeviceInfoSection(IDirect3D8* d3d, const DxAdapterRecord& adapter);
// The frame clock and sleep that pacing uses (file-time units of 100 ns; milliseconds); null
// restores the system's.
void DxSetPacingHooksForTest(u64 (*now)(), void (*sleep)(u32 ms));

// ---- Frame operations ----
// Sends the changed fog states and writes the haze constants; the changed mask is then empty.
void DxHazeApply(DxDevice* device);
void DxApplyClipPlanes(DxDevice* device);
void DxApplyViewport(DxDevice* device);
void DxFrameRelease(DxDevice* device);  // the clip plane array, at destruction
// The back buffer into the record's read-back surface: 0, or the read-back's failure result.
u32 DxReadBackBuffer(DxDevice* device, u32 w, u32 h, u32 format);

// Deletes every shader of the back-end (pixel shaders and generated vertex shaders) and forgets
// every handle that pointed at them.
void DxShaderReleaseAll(DxDevice* device);
