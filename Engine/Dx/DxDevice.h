// The Direct3D 8 back-end's device record, one per device index of the renderer core, with its
// adapter record, the process-wide binding and the record operations the device steps share.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"

struct GrDdiCallbacks;
struct PlatWindow;
struct DxPerfHud;      // the performance overlay
struct DxShaderState;  // Dx8Shader.h
struct DxDrawState;    // the draw batch's caches
struct DxTextureSet;   // the texture table and list
struct DxBufferSet;    // the buffer heap and tables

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

// ---- The device record ----
inline constexpr u32 DX8_LIGHT_SLOTS = 32;
inline constexpr u32 DX8_NO_ID = 0xFFFFFFFF;

// Profiles of a record (the core's numbers).
inline constexpr u32 DX8_PROFILE_FULL_SCREEN = 0;
inline constexpr u32 DX8_PROFILE_HIDDEN = 1;
inline constexpr u32 DX8_PROFILE_WINDOWED = 2;

// Fog states that changed since they were last applied.
inline constexpr u32 DX8_HAZE_CHANGED_COLOR = 0x1;
inline constexpr u32 DX8_HAZE_CHANGED_ON = 0x2;
inline constexpr u32 DX8_HAZE_CHANGED_START = 0x4;
inline constexpr u32 DX8_HAZE_CHANGED_END = 0x8;
inline constexpr u32 DX8_HAZE_CHANGED_ALL = 0xF;

struct DxClipPlane {
    float plane[4];
};

// Made by opcode 12, freed by opcode 5. The first six fields are what the command entry reads. The
// names match the Direct3D 9 record's where both keep the same thing, so that the logic the two
// back-ends share is written once over either record.
struct DxDevice {
    u32 deviceIndex;
    IDirect3DDevice8* device;  // the Direct3D device, or none
    u32 lost;                  // commands that need the device answer 2 until a reset succeeds
    u32 resetRequest;          // a driver internal error asked for a reset
    u32 inScene;               // BeginScene called and EndScene not yet
    DxPerfHud* perfOverlay;    // or none
    DxShaderState* shad = nullptr;  // vertex shaders and constant shadows, or none

    u32 clipPlaneCount = 0;
    u32 targetWithoutDepth = 0;
    DxAdapterRecord adapter = {};  // copied from the adapter list at creation
    u32 frameNumber = 0;           // 1 at creation, never 0
    u32 memoryBudget = 0;
    u32 frameUploadBytes = 0;
    // Haze as given; applied as fixed-function fog and as the replacement shaders' constants.
    u32 hazeOn = 0;
    u32 hazeColorWord = 0;
    float hazeStart = 0.0f, hazeEnd = 0.0f;
    u32 hazeChanged = 0;  // DX8_HAZE_CHANGED_*
    float heightHazeBottom = 0.0f, heightHazeTop = 0.0f;
    u32 heightHazeOn = 0;
    D3DLIGHT8 lights[DX8_LIGHT_SLOTS] = {};  // as last set on the device, for the draw path
    u32 lightEnableMask = 0;  // slots the device has enabled; a light command clears its slot's bit
    u32 lightSetChanged = 0;  // the programmable path's light constants need sending again
    u32 multisampleType = 0;
    u32 softwareVertexProcessing = 0;
    u32 stencil = 0;
    u32 trilinear = 0;
    DxBufferSet* buffers = nullptr;
    IDirect3DSurface8* backBuffer = nullptr;
    D3DSURFACE_DESC backBufferDesc = {};
    DxClipPlane* clipPlanes = nullptr;  // growable, clipPlaneCapacity entries
    u32 clipPlaneCapacity = 0;
    u32 clipTransformId = 0;
    IDirect3DSurface8* spareSurface = nullptr;
    void* cursor = nullptr;
    u32 cursorHotX = 0, cursorHotY = 0;
    u32 cursorTextureId = 0;
    IDirect3DSurface8* depthSurface = nullptr;
    IDirect3DSurface8* targetDepthSurface = nullptr;
    u32 targetDepthWidth = 0, targetDepthHeight = 0;
    u32 depthFormat = 0;
    D3DDISPLAYMODE desktopMode = {};
    i32 workArea[4] = {};
    D3DDISPLAYMODE deviceMode = {};
    u64 lastPresentTime = 0;
    u32 framePeriod = 0;
    u32 profile = 0;
    u32 savedStickyKeys[2] = {};
    i32 windowRect[4] = {};
    i32 frameBorders[4] = {};
    IDirect3DSurface8* readBackSurface = nullptr;
    u32 renderTargetId = 0;
    float viewport[4] = {};
    PlatWindow* window = nullptr;
    DxDrawState* drawState = nullptr;
    DxTextureSet* textures = nullptr;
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

// The guard of settings application and destruction, and the count of device windows whose profile
// is not hidden: this back-end's own, apart from the Direct3D 9 ones.
bool DxDevGuard();
void DxDevSetGuard(bool on);
u32 DxDevWindowCount();
void DxDevAddWindow(i32 delta);

// Record operations other steps call.
void DxDevRequestReset(DxDevice* device);
u32 DxDevModeFormat(const DxDevice* device);
u32 DxDevClipTransformId(const DxDevice* device);
u32 DxDevRenderTargetId(const DxDevice* device);

// The performance overlay (DxTwinHud.h): destroyed with the device, keys from the window, drawn
// before Present and before a read-back.
void DxHudDestroy(DxPerfHud* overlay);
void DxHudSelectGraph(DxPerfHud* overlay, bool backwards);
void DxHudToggleKey(DxPerfHud* overlay, u32 key);
void DxDrawOverlay(DxDevice* device);
