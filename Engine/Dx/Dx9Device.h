// The Direct3D 9 back-end's device record, one per device index of the renderer core, with the
// process-wide binding (the loaded module and the Direct3D object shared by every record), the
// adapter list that the binding enumerates, and the record operations the device steps share.
// The record's words, named once: `capFlags` is the capability word (derived from the caps,
// published as setting 18); `compatFlags` is the compatibility word (from the adapter tables).
#pragma once
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"

struct GrDdiCallbacks;
struct PlatWindow;
struct DxPerfHud;  // the performance overlay, one type for both back-ends

namespace IDx9 {

using ::DxPerfHud;

// ---- Adapters ----------------------------------------------------------------------------------
inline constexpr u32 DX9_FAMILY_NAME_CHARS = 32;
inline constexpr u32 DX9_AA_LEVELS = 4;  // quality table entries by anti-aliasing level

// Capability word bits.
inline constexpr u32 DX9_CAP_CUBE_MIP = 0x1;
inline constexpr u32 DX9_CAP_ANISOTROPIC = 0x2;
inline constexpr u32 DX9_CAP_TRILINEAR = 0x4;
inline constexpr u32 DX9_CAP_GAMMA = 0x8;
inline constexpr u32 DX9_CAP_HARDWARE = 0x10;
inline constexpr u32 DX9_CAP_HW_RASTER = 0x20;
inline constexpr u32 DX9_CAP_HW_TNL = 0x40;
inline constexpr u32 DX9_CAP_AA_LEVEL1 = 0x100;
inline constexpr u32 DX9_CAP_AA_LEVEL2 = 0x200;
inline constexpr u32 DX9_CAP_AA_LEVEL3 = 0x400;
inline constexpr u32 DX9_CAP_NONPOW2 = 0x800;
inline constexpr u32 DX9_CAP_PS11 = 0x1000;
inline constexpr u32 DX9_CAP_PS14 = 0x2000;
inline constexpr u32 DX9_CAP_PS20 = 0x4000;
inline constexpr u32 DX9_CAP_REFERENCE = 0x8000;
inline constexpr u32 DX9_CAP_STENCIL = 0x40000;  // added when published, never kept
inline constexpr u32 DX9_CAP_VS_LIMIT = 0x80000;
inline constexpr u32 DX9_CAP_VS11 = 0x100000;
inline constexpr u32 DX9_CAP_UBYTE4 = 0x200000;  // never derived on this back-end
inline constexpr u32 DX9_CAP_ALWAYS = 0x400000;

// Vertex shader limits: named constants take 53 registers, a bone three.
inline constexpr u32 DX9_VS_CONST_MIN = 96;
inline constexpr u32 DX9_VS_CONST_MAX = 256;
inline constexpr u32 DX9_VS_LIMIT = 128;
inline constexpr u32 DX9_NAMED_CONSTANTS = 53;
inline constexpr u32 DX9_REGISTERS_PER_BONE = 3;

struct Dx9AdapterRecord {
    u32 ordinal;
    u32 compatFlags;
    u32 deviceType;
    u32 capFlags;
    u32 deviceId;
    u32 vendorId;
    u32 userClipPlanes;
    u32 vsConstants;
    u32 vsLimit;
    u32 qualityLevels;          // multisampling uses quality levels
    const u32* qualityTable;    // DX9_AA_LEVELS entries (a constant table), or null
    u32 compatValueA, compatValueB;
    u32 psVersion;
    u32 textureStages;
    char16_t familyName[DX9_FAMILY_NAME_CHARS];
    u32 vsVersion;
    u32 videoMemory;
};

// Empties the list and adds every adapter of the object; the list is then trimmed.
void Dx9EnumerateAdapters(IDirect3D9* d3d);
// One adapter; false when it is left out (caps unreadable, hardware without hardware raster).
bool Dx9AddAdapter(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type);
void Dx9FreeAdapters();
u32 Dx9AdapterCount();
// Copies record `index`; false beyond the list.
bool Dx9GetAdapterRecord(u32 index, Dx9AdapterRecord* out);
// The compatibility tables applied to a record (hardware adapters only).
void Dx9CompatCheck(IDirect3D9* d3d, Dx9AdapterRecord* record);

// Video memory, measured once per process at the first adapter.
u32 Dx9QueryVideoMemory();
u32 Dx9VideoMemoryFromDxDiag();
u32 Dx9VideoMemoryFromDirectDraw();
// The leading decimal number of a diagnostics text as bytes (megabytes << 20, saturating).
u32 Dx9VideoMemoryFromText(const char16_t* text);
// Tests: forget the process-wide value.
void Dx9ResetVideoMemoryForTest();

// ---- Binding ----------------------------------------------------------------------------------
IDirect3D9* Dx9GetDirect3D();
bool Dx9AddUser();
void Dx9ReleaseUser();
bool Dx9BindDirect3D();
void Dx9UnbindDirect3D();
u32 Dx9BindUsers();
// The exit check (from the shutdown sequence): users left are a failed check; then unbinds.
void Dx9BindShutdown();

// ---- The device record ------------------------------------------------------------------------
inline constexpr u32 DX9_LIGHT_SLOTS = 32;
inline constexpr u32 DX9_CONSTANT_SHADOW = 53;
inline constexpr u32 DX9_NO_ID = 0xFFFFFFFF;

// Profiles of a record.
inline constexpr u32 DX9_PROFILE_FULL_SCREEN = 0;
inline constexpr u32 DX9_PROFILE_HIDDEN = 1;
inline constexpr u32 DX9_PROFILE_WINDOWED = 2;

struct Dx9LightSlot;          // the light step's
struct Dx9DrawState;          // the draw step's caches
struct Dx9TechniqueSet;       // the technique step's tables
struct Dx9ShaderCache;        // the shader step's programs and variants
struct Dx9TextureSet;         // the texture step's table and list
struct Dx9BufferSet;          // the buffer step's heap and tables
struct Dx9ClipPlane {
    float plane[4];
};

// What the Direct3D device holds of the states that passes set: a mask bit marks a state holding a
// value other than its default (the value is then cached); a clear bit means the default.
inline constexpr u32 DX9_RENDER_STATES = 64;
inline constexpr u32 DX9_CACHED_UNITS = 7;   // samplers and texture stages 0-6
inline constexpr u32 DX9_UNIT_STATES = 32;   // sampler or stage states per unit
inline constexpr u32 DX9_PIXEL_CONSTANT_SHADOW = 8;
struct Dx9StateCache {
    u32 renderMask[2];
    u32 renderValues[DX9_RENDER_STATES];
    u32 samplerMask[DX9_CACHED_UNITS];
    u32 samplerValues[DX9_CACHED_UNITS][DX9_UNIT_STATES];
    u32 stageMask[DX9_CACHED_UNITS];
    u32 stageValues[DX9_CACHED_UNITS][DX9_UNIT_STATES];
};

// Zero-filled on creation; the first six are what the command entry reads.
struct Dx9Device {
    u32 deviceIndex;
    IDirect3DDevice9* device;  // the Direct3D device, or none
    u32 lost;                  // commands that need the device answer 2 until a reset succeeds
    u32 resetRequest;          // a driver internal error asked for a reset
    u32 inScene;               // BeginScene called and EndScene not yet
    DxPerfHud* perfOverlay;    // or none

    u32 clipPlaneCount;
    u32 targetWithoutDepth;
    Dx9AdapterRecord adapter;  // copied from the adapter list at creation
    u32 frameNumber;           // 1 at creation, never 0
    u32 memoryBudget;
    u32 frameUploadBytes;
    float hazeColor[4];
    u32 hazeColorWord;
    u32 hazeOn;
    float heightHazeBottom, heightHazeHalfInvRange, heightHazeInvRange, heightHazeTopOverRange;
    u32 heightHazeOn;
    float hazeStart, hazeEnd, hazeInvRange, hazeEndOverRange;
    Dx9LightSlot* lights;  // DX9_LIGHT_SLOTS, made by the light step
    u32 boneCount;
    u32 multisampleQuality, multisampleType;
    u32 techniqueLevel;
    u32 softwareVertexProcessing;
    u32 stencil;
    u32 trilinear;
    float constantShadow[DX9_CONSTANT_SHADOW][4];
    Dx9BufferSet* buffers;
    IDirect3DSurface9* backBuffer;
    D3DSURFACE_DESC backBufferDesc;
    IDirect3DSurface9* smallSurfaces[2];
    Dx9ClipPlane* clipPlanes;  // growable, clipPlaneCapacity entries
    u32 clipPlaneCapacity;
    u32 clipTransformId;
    IDirect3DSurface9* spareSurface;
    void* cursor;
    u32 cursorHotX, cursorHotY;
    u32 cursorTextureId;
    IDirect3DSurface9* depthSurface;
    IDirect3DSurface9* targetDepthSurface;
    u32 targetDepthWidth, targetDepthHeight;
    u32 depthFormat;
    D3DDISPLAYMODE desktopMode;
    i32 workArea[4];
    D3DDISPLAYMODE deviceMode;
    u64 lastPresentTime;
    u32 framePeriod;
    u32 profile;
    u32 savedStickyKeys[2];
    i32 windowRect[4];
    i32 frameBorders[4];
    IDirect3DSurface9* readBackSurface;
    u32 renderTargetId;
    float viewport[4];
    PlatWindow* window;
    Dx9DrawState* drawState;
    Dx9TechniqueSet* techniques;
    Dx9ShaderCache* shaderCache;  // made by the state reset, destroyed with the techniques
    Dx9StateCache states;
    u32 fogColor;                       // the fog colour last sent
    IDirect3DPixelShader9* pixelShader;  // the one set, or none
    float pixelConstantShadow[DX9_PIXEL_CONSTANT_SHADOW][4];
    Dx9TextureSet* textures;
    HashTable* declarations;  // the vertex declaration cache, made on first use
};

// The device table: a slot's record or null (an index beyond the table is null).
Dx9Device* Dx9DdiGetDevice(u32 deviceIndex);
// Fills a slot of the table (opcode 12; tests place records the same way). The table grows to the
// index when needed; a record placed by a test is the test's to free.
void Dx9DdiSetDevice(u32 deviceIndex, Dx9Device* device);
// Slots in the table (null ones included), and the thread that owns the entry (0 while empty).
u32 Dx9DdiDeviceCount();
u32 Dx9DdiThreadId();

// The core's callback table as the back-end keeps it (copied whole from opcode 12's table).
void Dx9DdiSetCallbacks(const GrDdiCallbacks* table);
const GrDdiCallbacks* Dx9DdiGetCallbacks();

// Shared operations.
template <class I>
void Dx9ReleaseRef(I** slot) {
    if (I* p = *slot) {
        *slot = nullptr;
        p->Release();
    }
}
// The result assertion for a failed call without a result code of its own.
[[noreturn]] void Dx9ReportFailed(HRESULT result, const char* file, i32 line);
// The guard of settings application and destruction: set while either runs.
bool Dx9DevGuard();
void Dx9DevSetGuard(bool on);
// Device windows whose profile is not hidden.
u32 Dx9DevWindowCount();
void Dx9DevAddWindow(i32 delta);

// Record operations other steps call.
void Dx9DevRequestReset(Dx9Device* device);
u32 Dx9DevModeFormat(const Dx9Device* device);
u32 Dx9DevClipTransformId(const Dx9Device* device);
u32 Dx9DevRenderTargetId(const Dx9Device* device);

// Settings a new device publishes in every profile (23, 19, 20, 16, 17), and setting 18.
void Dx9PublishAdapterSettings(const Dx9Device* device);
void Dx9PublishCapFlags(const Dx9Device* device, u32 profile);
// The crash section "DirectX Device Info" of a device's adapter.
void Dx9AddDeviceInfoSection(IDirect3D9* d3d, const Dx9AdapterRecord& adapter);
// Its text (into `size` bytes).
void Dx9FormatDeviceInfo(char* out, u32 size, u32 vendorId, u32 deviceId, u64 driverVersion, const char* description,
                         u32 compatFlags, u32 videoMemory);

// ---- The device window ------------------------------------------------------------------------
// The cursor made from a texture: 32 x 32 pixels, colour rows of `pitch` bytes (32-bit ARGB or
// 16-bit 5-6-5) and an AND mask of one bit per pixel, most significant first, four bytes a row.
struct Dx9Cursor {
    u8 andMask[128];
    std::vector<u8> colour;
    u32 bitsPerPixel, pitch;
    u32 hotX, hotY;
};
bool Dx9CreateDeviceWindow(Dx9Device* device);
void Dx9HideMomWindow();
u32 Dx9WindowProc(PlatWindow* window, u32 message, u32 first, u32 second);
bool Dx9WindowClassRegistered();
const char* Dx9WindowClassName();
void Dx9SetWindowStyle(Dx9Device* device);
void Dx9ComputeWindowRect(Dx9Device* device);
void Dx9MoveWindow(Dx9Device* device);
void Dx9StickyKeysOff(Dx9Device* device);
void Dx9StickyKeysRestore(Dx9Device* device);
void Dx9BuildCursor(Dx9Device* device);
void Dx9DestroyCursor(Dx9Device* device);

// ---- Device set-up, reset and presentation ----------------------------------------------------
// Change masks of a settings application.
inline constexpr u32 DX9_APPLY_EVERYTHING = 0x80;
inline constexpr u32 DX9_APPLY_DISPLAY_CHANGE = 0x2005;
inline constexpr u32 DX9_APPLY_ALL_BITS = 0xFFFFFFFF;
bool Dx9ApplySettings(Dx9Device* device, u32 mask);
void Dx9ReadDesktopMode(Dx9Device* device);
bool Dx9CreateOrResetDevice(Dx9Device* device);
HRESULT Dx9CreateDevice(Dx9Device* device, u32 behaviour, D3DPRESENT_PARAMETERS* params);
// Full: also the overlay and the device (opcode 5); else what a reset needs gone.
void Dx9ReleaseSwapChain(Dx9Device* device, bool full);
void Dx9ReleaseDeviceResources(Dx9Device* device, bool full);
void Dx9RestoreDeviceResources(Dx9Device* device);
u32 Dx9BeginScene(Dx9Device* device);
void Dx9DrawOverlay(Dx9Device* device);
void Dx9SetGammaRamp(Dx9Device* device);
// The frame clock and sleep that pacing uses (file-time units of 100 ns; milliseconds); null
// restores the system's.
void Dx9SetPacingHooksForTest(u64 (*now)(), void (*sleep)(u32 ms));

// Entry points of later steps (empty until they land).
void Dx9ReleaseAllTechniques(Dx9Device* device);
void Dx9ResetStates(Dx9Device* device);
void Dx9SetPlainStates(Dx9Device* device);
void DxDrawCacheReset(Dx9Device* device);
void DxDrawCacheForgetFormat(Dx9Device* device);
void DxTexReleaseAll(Dx9Device* device, bool destroy);
void DxTexRestoreAll(Dx9Device* device);
void DxTexSetLodReduction(Dx9Device* device, u32 levels);
void DxTexBudgetUpdate(Dx9Device* device, u32 surfaceBytes);
u32 DxSurfaceBytes(const D3DSURFACE_DESC& desc);
void Dx9ApplyClipPlanes(Dx9Device* device);
void Dx9ApplyViewport(Dx9Device* device);
void Dx9SetClipTransform(Dx9Device* device, const float* matrix, u32 id);  // matrix 4 x 4, row-major
void Dx9FrameRelease(Dx9Device* device);  // the clip plane array, at destruction
void DxBufReleaseAll(Dx9Device* device);
void DxBufFrameUpkeep(Dx9Device* device);
DxPerfHud* DxHudCreate(Dx9Device* device);
void DxHudDestroy(DxPerfHud* overlay);
void DxHudDraw(Dx9Device* device, DxPerfHud* overlay);
void DxHudSelectGraph(DxPerfHud* overlay, bool backwards);
void DxHudToggleKey(DxPerfHud* overlay, u32 key);


// ---- Vertex formats ---------------------------------------------------------------------------
void Dx9SetVertexFormat(Dx9Device* device, u32 fvf);
IDirect3DVertexDeclaration9* Dx9CreateVertexDeclaration(Dx9Device* device, u32 fvf);
// The elements of a code's declaration, end element included; returns their count.
u32 Dx9DeclarationElements(u32 fvf, u32 capFlags, D3DVERTEXELEMENT9* out, u32 capacity);
void Dx9VertexDeclCacheDestroy(Dx9Device* device);

}  // namespace IDx9
