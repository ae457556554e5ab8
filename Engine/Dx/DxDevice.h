// The Direct3D 8 back-end's device record, one per device index of the renderer core. The fields
// the command entry reads are here; the device step gives the record the rest of its fields.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"

struct GrDdiCallbacks;
struct DxPerfHud;  // the performance overlay
struct DxShaderState;  // Dx8Shader.h

struct DxDevice {
    u32 deviceIndex;
    IDirect3DDevice8* device;  // the Direct3D device, or none
    u32 lost;                  // commands that need the device answer 2 until a reset succeeds
    u32 resetRequest;          // a driver internal error asked for a reset
    u32 inScene;               // BeginScene called and EndScene not yet
    DxPerfHud* perfOverlay;    // or none
    DxShaderState* shad = nullptr;  // vertex shaders and constant shadows, or none
};

// ---- Adapters (the Direct3D 8 form: a shorter record, no quality levels, no constant count) ----
inline constexpr u32 DX8_FAMILY_NAME_CHARS = 32;

// Capability word bits where they differ from the Direct3D 9 form.
inline constexpr u32 DX8_CAP_ALWAYS = 0x80;
inline constexpr u32 DX8_CAP_WINDOWED = 0x400000;
inline constexpr u32 DX8_CAP_UBYTE4 = 0x200000;

struct DxAdapterRecord {
    u32 ordinal;
    u32 compatFlags;
    u32 deviceType;
    u32 capFlags;
    u32 deviceId;
    u32 vendorId;
    u32 userClipPlanes;
    u32 vsLimit;
    u32 compatValueA, compatValueB;
    u32 psVersion;
    u32 textureStages;
    char16_t familyName[DX8_FAMILY_NAME_CHARS];
    u32 vsVersion;
    u32 videoMemory;
};

void DxEnumerateAdapters(IDirect3D8* d3d);
bool DxAddAdapter(IDirect3D8* d3d, UINT ordinal, D3DDEVTYPE type);
void DxFreeAdapters();
u32 DxAdapterCount();
bool DxGetAdapterRecord(u32 index, DxAdapterRecord* out);
void DxCompatCheck(IDirect3D8* d3d, DxAdapterRecord* record);
// Tests: forget the process-wide video memory of this back-end.
void DxResetVideoMemoryForTest();

// ---- Binding ----
IDirect3D8* DxGetDirect3D();
bool DxAddUser();
void DxReleaseUser();
bool DxBindDirect3D();
void DxUnbindDirect3D();
u32 DxBindUsers();
void DxBindShutdown();

// The result assertion for a failed call without a result code of its own.
[[noreturn]] void DxReportFailed(HRESULT result, const char* file, i32 line);

DxDevice* DxDdiGetDevice(u32 deviceIndex);
void DxDdiSetDevice(u32 deviceIndex, DxDevice* device);
u32 DxDdiDeviceCount();
u32 DxDdiThreadId();
void DxDdiSetCallbacks(const GrDdiCallbacks* table);
const GrDdiCallbacks* DxDdiGetCallbacks();
