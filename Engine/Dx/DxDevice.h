// The Direct3D 8 back-end's device record, one per device index of the renderer core. The fields
// the command entry reads are here; the device step gives the record the rest of its fields.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"

struct GrDdiCallbacks;
struct DxPerfHud;  // the performance overlay

struct DxDevice {
    u32 deviceIndex;
    IDirect3DDevice8* device;  // the Direct3D device, or none
    u32 lost;                  // commands that need the device answer 2 until a reset succeeds
    u32 resetRequest;          // a driver internal error asked for a reset
    u32 inScene;               // BeginScene called and EndScene not yet
    DxPerfHud* perfOverlay;    // or none
};

DxDevice* DxDdiGetDevice(u32 deviceIndex);
void DxDdiSetDevice(u32 deviceIndex, DxDevice* device);
u32 DxDdiDeviceCount();
u32 DxDdiThreadId();
void DxDdiSetCallbacks(const GrDdiCallbacks* table);
const GrDdiCallbacks* DxDdiGetCallbacks();
