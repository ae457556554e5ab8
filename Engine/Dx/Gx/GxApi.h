// The project's own Direct3D-shaped graphics layer: the interfaces, structures, constants and
// results that the back-ends call, in both the version 9 and the version 8 form. Numbers the back-end
// documents print are used as printed; the rest are this layer's own choices.
#pragma once
#include "Base/rtl/Types.h"

using HRESULT = i32;
using DWORD = u32;
using UINT = u32;
using BOOL = i32;
using D3DFORMAT = u32;
using D3DPOOL = u32;
using D3DDEVTYPE = u32;
using D3DRESOURCETYPE = u32;
using D3DMULTISAMPLE_TYPE = u32;
using D3DPRIMITIVETYPE = u32;
using D3DCOLOR = u32;
// A window handed to device creation and presentation (the platform window of the device).
using GxWindow = void*;

// The failure bit is the sign bit, so 0x80004005 reads as a negative number. Positive codes other
// than D3D_OK count as success, so compare with this and not with zero.
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Results. The two printed values are kept; the others are this layer's own (failure bit set,
// distinct from each other and from the printed ones).
inline constexpr HRESULT D3D_OK = 0;
// The cast moves the unsigned literal into the signed result type, where its top bit becomes the
// sign that FAILED tests.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
// Lost and not-reset are two stages of one recovery: while lost the device can only be polled, and
// once it answers not-reset, Reset may be called.
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
inline constexpr HRESULT D3DERR_TOOMANYOPERATIONS = static_cast<HRESULT>(0x88760841u);

// Versions asked of the creators.
inline constexpr u32 D3D9_SDK_VERSION = 32;
// Each creator is asked with its own number: GxCreate9Proc with 32, GxCreate8Proc with 120.
inline constexpr u32 D3D8_SDK_VERSION = 120;

// Formats (the numbers the texture and frame Parts print, plus the depth and index formats).
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// Names run from the highest bits to the lowest, so the value 0xAARRGGBB lies in memory as blue,
// green, red, alpha on a little-endian machine.
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
// Same layout as A8R8G8B8, but the top byte carries no meaning and must not be read as alpha.
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
// Red sits in bits 11 to 15, green in 5 to 10 and blue in 0 to 4, which is how ShowCursorImage
// takes a 16-bit cursor pixel apart.
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
inline constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
inline constexpr D3DFORMAT D3DFMT_G16R16 = 34;
inline constexpr D3DFORMAT D3DFMT_A8P8 = 40;
inline constexpr D3DFORMAT D3DFMT_P8 = 41;
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
inline constexpr D3DFORMAT D3DFMT_A8L8 = 51;
inline constexpr D3DFORMAT D3DFMT_A4L4 = 52;
inline constexpr D3DFORMAT D3DFMT_V8U8 = 60;
inline constexpr D3DFORMAT D3DFMT_V16U16 = 64;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
// Two bytes per index, so at most 65536 different vertices can be reached from one base; INDEX32
// takes four bytes.
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
// Packs four characters with the first in the lowest byte, so the code reads in order in memory:
// 'D', 'X', 'T', '1' gives 0x31545844. Each goes through u8 first, since a negative char would
// otherwise spread ones over the higher bytes.
constexpr D3DFORMAT GxFourCc(char a, char b, char c, char d) {
    return static_cast<u32>(static_cast<u8>(a)) | static_cast<u32>(static_cast<u8>(b)) << 8 |
           static_cast<u32>(static_cast<u8>(c)) << 16 | static_cast<u32>(static_cast<u8>(d)) << 24;
}
// DXT formats store blocks of 4 x 4 pixels, 8 bytes each for DXT1 and 16 for the others. A 256 x
// 256 DXT1 level is 64 x 64 blocks, or 32768 bytes.
inline constexpr D3DFORMAT D3DFMT_DXT1 = GxFourCc('D', 'X', 'T', '1');
// DXT2 and DXT4 have the block layouts of DXT3 and DXT5, but with colours already multiplied by
// alpha.
inline constexpr D3DFORMAT D3DFMT_DXT2 = GxFourCc('D', 'X', 'T', '2');
inline constexpr D3DFORMAT D3DFMT_DXT3 = GxFourCc('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT4 = GxFourCc('D', 'X', 'T', '4');
inline constexpr D3DFORMAT D3DFMT_DXT5 = GxFourCc('D', 'X', 'T', '5');

// Pools.
inline constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
// Managed resources keep a system copy and come back by themselves after Reset, so they need no
// release.
inline constexpr D3DPOOL D3DPOOL_MANAGED = 1;
inline constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
// Scratch resources can be locked and copied by the processor but not bound to the device.
inline constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

// Usage bits.
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
// A promise not to read through the locked pointer; the memory behind it may be very slow to read
// or hold no useful data.
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

// Lock flags.
inline constexpr DWORD D3DLOCK_READONLY = 0x10;
// Discard gives up the old contents so that the processor need not wait for draws still using
// them. It is meant for resources made with the dynamic usage.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
// A promise to leave alone whatever earlier draws still use. A streaming buffer appends with this
// flag and starts over with D3DLOCK_DISCARD when full.
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
// The change is not recorded for upload, so the caller has to name the changed area itself with
// AddDirtyRect.
inline constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

// Device types, resource types, back-buffer type, clear flags, primitive types.
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
// The reference type draws in software: complete, but far too slow for play.
inline constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
inline constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
inline constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
inline constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
inline constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;
inline constexpr u32 D3DBACKBUFFER_TYPE_MONO = 0;
// The three clear flags combine, and each makes one argument of Clear count: the colour, the depth
// or the stencil value.
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;
// Draw calls count primitives and not vertices: 12 vertices make 4 triangles as a list but 10 as a
// strip or fan.
inline constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

// Vertex format bits that the overlay uses.
inline constexpr DWORD D3DFVF_XYZRHW = 0x4;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x40;
// One pair of texture coordinates. Together the three bits are 0x144, a vertex of 16 + 4 + 8 = 28
// bytes, in the order position, colour, coordinates.
inline constexpr DWORD D3DFVF_TEX1 = 0x100;

// Capability bits the adapter Parts test.
inline constexpr DWORD D3DCAPS2_FULLSCREENGAMMA = 0x20000;
inline constexpr DWORD D3DCAPS2_CANRENDERWINDOWED = 0x80000;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
// The sense is reversed here: a set bit means that the UBYTE4 vertex type is missing.
inline constexpr DWORD D3DVTXPCAPS_NO_VSDT_UBYTE4 = 0x80;
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x80000;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
// Read together with the POW2 bit: both set means other sizes work under restrictions, while POW2
// alone means they do not work at all.
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;
// The major number is in the higher byte, so versions can be compared as plain numbers: (1, 1) is
// 0xFFFE0101 and (2, 0) is 0xFFFE0200.
constexpr DWORD D3DVS_VERSION(u32 major, u32 minor) { return 0xFFFE0000u | major << 8 | minor; }
// The top half differs from the vertex form, so versions of the two kinds must not be compared
// with each other.
constexpr DWORD D3DPS_VERSION(u32 major, u32 minor) { return 0xFFFF0000u | major << 8 | minor; }

// Cube faces.
inline constexpr u32 D3DCUBEMAP_FACES = 6;

// Right and bottom lie just outside the area, so the width is right - left with nothing added.
struct RECT {
    i32 left, top, right, bottom;
};
struct POINT {
    i32 x, y;
};
struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may be more than the width needs, so step rows by this
    // and not by the width. For the DXT formats a row is a row of blocks.
    i32 Pitch;
    // Valid only between the lock and its matching unlock.
    void* pBits;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;  // bytes of the level (the version 8 form's field; filled in both)
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};
struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    // Zero when the buffer was made without a fixed vertex format.
    DWORD FVF;
};
struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
};
struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};
// Both versions of CreateDevice and Reset take this by a non-const pointer, so a call may write
// back the values it settled on. Fill it afresh rather than assume that it is unchanged.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    // Has meaning only with a multisample type; the version 8 creation calls have no quality
    // argument at all.
    DWORD MultiSampleQuality;
    u32 SwapEffect;
    GxWindow hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    // Has to be 0 when Windowed is set, since a window shares the desktop's rate.
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};
// One identification for both forms (the version 8 form leaves the quality fields unread).
struct D3DADAPTER_IDENTIFIER9 {
    // Fixed-size text fields; a longer name has to be cut to fit with its terminating zero.
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    u64 DriverVersion;  // high word: product and version, low word: sub-version and build
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
    u8 DeviceIdentifier[16];
    DWORD WHQLLevel;
};
using D3DADAPTER_IDENTIFIER8 = D3DADAPTER_IDENTIFIER9;
// Capabilities; the version 8 form reads the subset it knows.
struct D3DCAPS9 {
    // Both versions share this one layout through the alias below, so a field that version 8 does
    // not know still takes up its place there.
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    // These are bit fields to be tested with the matching constants above, while the Max fields
    // further down are plain limits.
    DWORD Caps, Caps2, Caps3, PresentationIntervals, CursorCaps, DevCaps, PrimitiveMiscCaps,
        RasterCaps, ZCmpCaps, SrcBlendCaps, DestBlendCaps, AlphaCmpCaps, ShadeCaps, TextureCaps,
        TextureFilterCaps, CubeTextureFilterCaps, TextureAddressCaps, LineCaps;
    DWORD MaxTextureWidth, MaxTextureHeight, MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
    float MaxVertexW;
    DWORD StencilCaps, FVFCaps, TextureOpCaps, MaxTextureBlendStages, MaxSimultaneousTextures,
        VertexProcessingCaps, MaxActiveLights, MaxUserClipPlanes, MaxVertexBlendMatrices,
        MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    // The two shader versions use the packing of D3DVS_VERSION and D3DPS_VERSION, so an ordinary
    // >= against such a value tests for support.
    DWORD MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride, VertexShaderVersion,
        MaxVertexShaderConst, PixelShaderVersion;
    float PixelShader1xMaxValue;
    DWORD DevCaps2, NumSimultaneousRTs;
};
using D3DCAPS8 = D3DCAPS9;
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    // The depth range that clip-space depth is mapped to, usually 0 to 1.
    float MinZ, MaxZ;
};
using D3DVIEWPORT8 = D3DVIEWPORT9;
// Direct3D multiplies row vectors from the left, so the translation of a transform is in m[3][0]
// to m[3][2].
struct D3DMATRIX {
    float m[4][4];
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DVECTOR {
    float x, y, z;
};
struct D3DLIGHT9 {
    u32 Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    // Brightness falls off as 1 / (A0 + A1 * d + A2 * d * d): with 1, 0 and 1 at distance 2 it is
    // 1 / 5. Theta and Phi are the inner and outer cone angles of a spot light, in radians.
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
using D3DLIGHT8 = D3DLIGHT9;
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    // The sharpness of the specular highlight: a higher value gives a smaller, harder spot.
    float Power;
};
using D3DMATERIAL8 = D3DMATERIAL9;
// One 16-bit output level for each 8-bit input. An unchanged picture needs entry i = i * 257, so
// that 255 reaches 65535.
struct D3DGAMMARAMP {
    u16 red[256], green[256], blue[256];
};
struct D3DVERTEXELEMENT9 {
    // Offset counts bytes from the start of a vertex in its own stream, not from the start of the
    // whole vertex.
    u16 Stream, Offset;
    u8 Type, Method, Usage, UsageIndex;
};
// Vertex element types, methods and usages (this layer's numbering).
inline constexpr u8 D3DDECLTYPE_FLOAT2 = 1;
// The type fixes the room an element takes: FLOAT3 needs 12 bytes, FLOAT2 needs 8, and D3DCOLOR
// and UBYTE4 need 4 each.
inline constexpr u8 D3DDECLTYPE_FLOAT3 = 2;
inline constexpr u8 D3DDECLTYPE_D3DCOLOR = 4;
inline constexpr u8 D3DDECLTYPE_UBYTE4 = 5;
inline constexpr u8 D3DDECLTYPE_UNUSED = 17;
inline constexpr u8 D3DDECLMETHOD_DEFAULT = 0;
inline constexpr u8 D3DDECLUSAGE_POSITION = 0;
inline constexpr u8 D3DDECLUSAGE_BLENDINDICES = 2;
inline constexpr u8 D3DDECLUSAGE_NORMAL = 3;
inline constexpr u8 D3DDECLUSAGE_TEXCOORD = 5;
inline constexpr u8 D3DDECLUSAGE_TANGENT = 6;
inline constexpr u8 D3DDECLUSAGE_BINORMAL = 7;
inline constexpr u8 D3DDECLUSAGE_COLOR = 10;
// An element with this stream number closes the list. CreateVertexDeclaration takes no count, so a
// list without it would be read past its end.
inline constexpr u16 D3DDECL_END_STREAM = 0xFF;

// The exception a guarded call may raise (only the recording device's fault script throws it).
struct GxFault {
    // Only the pointer travels with the exception, so the text has to outlive the handler.
    const char* call;
};

// ---- Version 9 interfaces ----
struct IDirect3DDevice9;
// Named ahead of its definition because the device and texture interfaces refer to each other in
// their signatures.
struct IDirect3DSurface9;

// The shared base of both versions. It has no QueryInterface, so its table of functions differs
// from that of a real COM object, and pointers to one cannot be used as the other.
struct IGxUnknown {
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;  // the remaining count

protected:
    // Protected, so an object cannot be deleted through this base; its life ends by Release.
    ~IGxUnknown() = default;
};

struct IDirect3DResource9 : IGxUnknown {
    // By the COM convention an interface handed out through such a pointer carries a reference,
    // which the caller has to release.
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual DWORD SetPriority(DWORD priority) = 0;
    virtual void PreLoad() = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};
// What plain and cube textures have in common, so that SetTexture and UpdateTexture can take
// either.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD SetLOD(DWORD lod) = 0;
    virtual DWORD GetLOD() = 0;
    virtual DWORD GetLevelCount() = 0;
};
struct IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // A null rectangle locks the whole surface. Each successful lock needs its UnlockRect before
    // the surface is used for drawing.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The surface is a view of the level and not a copy; writing to it changes the texture.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    // Levels are locked one by one, so the unlock has to name the same level.
    virtual HRESULT UnlockRect(UINT level) = 0;
    virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};
struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(u32 face, UINT level, IDirect3DSurface9** surface) = 0;
    // Face and level together select one image, and UnlockRect has to be given the same pair.
    virtual HRESULT LockRect(u32 face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(u32 face, UINT level) = 0;
    virtual HRESULT AddDirtyRect(u32 face, const RECT* rect) = 0;
};
struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // Offset and size are in bytes, and a size of 0 stands for the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};
struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};
// This and the next two types add no methods; they exist so that the compiler keeps the three
// kinds of handle apart.
struct IDirect3DVertexDeclaration9 : IGxUnknown {};
struct IDirect3DVertexShader9 : IGxUnknown {};
struct IDirect3DPixelShader9 : IGxUnknown {};

struct IDirect3D9 : IGxUnknown {
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) = 0;
    // Version 9 counts modes for one format at a time, so the index given to EnumAdapterModes
    // belongs to that same format.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
    // The answer is a result code in which success is 0, so test it with SUCCEEDED; used as a
    // truth value it would read the wrong way round.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) = 0;
    // The number of quality levels comes back through the last pointer; a usable quality is below
    // that number.
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT targetFormat, D3DFORMAT depthFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GxWindow focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

struct IDirect3DDevice9 : IGxUnknown {
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT EvictManagedResources() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9** d3d) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT SetDialogBoxMode(BOOL on) = 0;
    // Everything in the default pool has to be released before this call, or it fails. Render
    // states go back to their defaults, so they have to be set again.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, GxWindow window, const void* dirty) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, u32 type, IDirect3DSurface9** surface) = 0;
    // Returns nothing, so a failure cannot be noticed here.
    virtual void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) = 0;
    // A level count of 0 asks for the full chain down to 1 x 1: a 256 x 256 texture gets 9 levels.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* shared) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, void* shared) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,
                                              IDirect3DSurface9** surface, void* shared) = 0;
    // Copies only the parts marked as changed, from a system-memory texture to one in the default
    // pool.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
    // Brings a render target back to the processor. The destination has to be in system memory
    // with the same size and format.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, u32 filter) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, void* shared) = 0;
    // Target and depth surface are set by separate calls in this version, so between the two the
    // pair may not match.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* depth) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** depth) = 0;
    // Drawing belongs between BeginScene and EndScene, and each begin needs its end before
    // Present.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(u32 state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL on) = 0;
    virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
    virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;
    virtual HRESULT SetRenderState(u32 state, DWORD value) = 0;
    virtual HRESULT GetRenderState(u32 state, DWORD* value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, u32 type, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, u32 type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, u32 type, DWORD* value) = 0;
    // Filtering and addressing are set here by sampler; in version 8 they go through
    // SetTextureStageState.
    virtual HRESULT SetSamplerState(DWORD sampler, u32 type, DWORD value) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) = 0;
    // baseVertex is added to each index before the vertex is fetched: index 3 with base 100 reads
    // vertex 103. The version 8 call lacks it and takes the base through SetIndices.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, i32 baseVertex, UINT minIndex, UINT vertices,
                                         UINT startIndex, UINT count) = 0;
    // Draws straight from the caller's memory and needs no buffer. It replaces the binding of
    // stream 0, so the vertex buffer has to be set again afterwards.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // No length is passed; the token stream marks its own end.
    virtual HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    // Start and count are in registers of four floats, so count 2 reads 8 floats.
    virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) = 0;
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) = 0;
};

// ---- Version 8 interfaces ----
struct IDirect3DDevice8;
// The version 8 types are separate from the version 9 ones, with no conversion between them, so a
// back-end cannot mix the two by accident.
struct IDirect3DSurface8;

struct IDirect3DResource8 : IGxUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
    virtual DWORD SetPriority(DWORD priority) = 0;
    virtual void PreLoad() = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};
struct IDirect3DBaseTexture8 : IDirect3DResource8 {
    virtual DWORD SetLOD(DWORD lod) = 0;
    virtual DWORD GetLOD() = 0;
    virtual DWORD GetLevelCount() = 0;
};
// Unlike its version 9 counterpart this is not a resource: it has no priority, preload or type
// query.
struct IDirect3DSurface8 : IGxUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};
struct IDirect3DTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};
struct IDirect3DCubeTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(u32 face, UINT level, IDirect3DSurface8** surface) = 0;
    virtual HRESULT LockRect(u32 face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(u32 face, UINT level) = 0;
    virtual HRESULT AddDirtyRect(u32 face, const RECT* rect) = 0;
};
struct IDirect3DVertexBuffer8 : IDirect3DResource8 {
    // Version 8 declares the same locking calls as version 9; what differs is how the buffers are
    // bound to the device.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};
struct IDirect3DIndexBuffer8 : IDirect3DResource8 {
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

struct IDirect3D8 : IGxUnknown {
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) = 0;
    // No format is asked for here: one list covers the modes of all formats, and the caller sorts
    // them by the Format field.
    virtual UINT GetAdapterModeCount(UINT adapter) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) = 0;
    // Only whether the sample count works is answered; there are no quality levels in this
    // version.
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE samples) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT targetFormat, D3DFORMAT depthFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GxWindow focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) = 0;
};

struct IDirect3DDevice8 : IGxUnknown {
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    // Takes the place of EvictManagedResources; the argument is the number of bytes to free, with
    // 0 meaning all.
    virtual HRESULT ResourceManagerDiscardBytes(DWORD bytes) = 0;
    virtual HRESULT GetDirect3D(IDirect3D8** d3d) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS8* caps) = 0;
    // There is no swap chain argument in this version, here or in the back-buffer and gamma calls.
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, GxWindow window, const void* dirty) = 0;
    virtual HRESULT GetBackBuffer(UINT index, u32 type, IDirect3DSurface8** surface) = 0;
    virtual void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(D3DGAMMARAMP* ramp) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture8** texture) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture8** texture) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer8** buffer) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer8** buffer) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                       BOOL lockable, IDirect3DSurface8** surface) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE samples, IDirect3DSurface8** surface) = 0;
    virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) = 0;
    // Copies without scaling: each rectangle goes to the point of the same index, and both arrays
    // hold count entries.
    virtual HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                              const POINT* points) = 0;
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* dest) = 0;
    // Target and depth surface are set together, so keeping the present depth surface means
    // passing it again.
    virtual HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) = 0;
    virtual HRESULT GetRenderTarget(IDirect3DSurface8** target) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(u32 state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL on) = 0;
    virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
    virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;
    virtual HRESULT SetRenderState(u32 state, DWORD value) = 0;
    virtual HRESULT GetRenderState(u32 state, DWORD* value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, u32 type, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, u32 type, DWORD value) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) = 0;
    // The base vertex is missing here; it is the one last given to SetIndices.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                         UINT count) = 0;
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) = 0;
    // Shaders are numbers in this version, not counted objects. The declaration is tied to the
    // shader when it is made, where version 9 sets it separately.
    virtual HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* tokens, DWORD* handle,
                                       DWORD usage) = 0;
    // Takes either a shader handle or a vertex format code such as 0x144, so this one call does
    // the work of SetFVF and SetVertexShader in version 9.
    virtual HRESULT SetVertexShader(DWORD handle) = 0;
    // A handle has no reference count, so this has to be called once for each shader created.
    virtual HRESULT DeleteVertexShader(DWORD handle) = 0;
    virtual HRESULT SetVertexShaderConstant(UINT start, const void* data, UINT count) = 0;
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) = 0;
    // The base vertex is kept as state with the buffer, so drawing from another base means calling
    // this again.
    virtual HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* tokens, DWORD* handle) = 0;
    virtual HRESULT SetPixelShader(DWORD handle) = 0;
    virtual HRESULT DeletePixelShader(DWORD handle) = 0;
    virtual HRESULT SetPixelShaderConstant(UINT start, const void* data, UINT count) = 0;
    // Tells whether the present texture stage setup can be drawn, and in how many passes.
    virtual HRESULT ValidateDevice(DWORD* passes) = 0;
};

// The creators a module exports ("Direct3DCreate9", "Direct3DCreate8").
using GxCreate9Proc = IDirect3D9* (*)(UINT sdkVersion);
using GxCreate8Proc = IDirect3D8* (*)(UINT sdkVersion);

// ---- Diagnostics and DirectDraw (video memory) ----
struct GxGuid {
    u32 data1;
    u16 data2, data3;
    u8 data4[8];
};
// Compared field by field, stopping at the first difference; the identifiers are equal only if all
// 16 bytes agree.
inline bool operator==(const GxGuid& a, const GxGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (u32 i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
inline constexpr GxGuid CLSID_DxDiagProvider = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
inline constexpr GxGuid IID_IDxDiagProvider = {0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};
// Passed to IDirectDraw::QueryInterface to reach the interface that reports video memory.
inline constexpr GxGuid IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr u32 CLSCTX_INPROC_SERVER = 1;
inline constexpr u16 VT_EMPTY = 0;
// The only variant type declared here that carries data; test vt for it before touching bstrVal.
inline constexpr u16 VT_BSTR = 8;
inline constexpr u32 DXDIAG_DX9_SDK_VERSION = 111;
inline constexpr DWORD DDSCAPS_3DDEVICE = 0x2000;
// Memory on the card itself, as opposed to system memory that the card can reach.
inline constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;

// A property value: a string is the callee's, freed with GxSysFreeString.
struct GxVariant {
    u16 vt;
    // Means something only while vt is VT_BSTR. The text has to be freed once, with
    // GxSysFreeString and not with delete.
    char16_t* bstrVal;
};
struct DXDIAG_INIT_PARAMS {
    // Has to hold the size of this structure before Initialize is called, since the callee uses it
    // to recognise the layout.
    DWORD dwSize;
    DWORD dwDxDiagHeaderVersion;
    BOOL bAllowWHQLChecks;
    void* pReserved;
};
struct IDxDiagContainer : IGxUnknown {
    // Containers form a tree searched by name, one level for each call; each container obtained
    // has to be released.
    virtual HRESULT GetChildContainer(const char16_t* name, IDxDiagContainer** out) = 0;
    virtual HRESULT GetProp(const char16_t* name, GxVariant* out) = 0;
};
// Initialize has to succeed before the root container is asked for.
struct IDxDiagProvider : IGxUnknown {
    virtual HRESULT Initialize(DXDIAG_INIT_PARAMS* params) = 0;
    virtual HRESULT GetRootContainer(IDxDiagContainer** out) = 0;
};
struct DDSCAPS2 {
    DWORD dwCaps, dwCaps2, dwCaps3, dwCaps4;
};
struct IDirectDraw7 : IGxUnknown {
    // The capability bits choose which memory is counted; the total and the free bytes come back
    // in 32 bits each, so neither can show 4 GB or more.
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
};
struct IDirectDraw : IGxUnknown {
    // The way from this interface to IDirectDraw7. The result is an untyped pointer, so the
    // identifier passed and the type it is stored in have to match.
    virtual HRESULT QueryInterface(const GxGuid& iid, void** out) = 0;
};
// The creator "ddraw.dll" exports as "DirectDrawCreate" (null driver: the default one).
using GxDirectDrawCreateProc = HRESULT (*)(const GxGuid* driver, IDirectDraw** out, void* outer);

// The component calls of the diagnostics path (initialisation is a no-op here).
HRESULT GxCoInitialize(void* reserved);
// Balances one successful GxCoInitialize; component objects should be released before it.
void GxCoUninitialize();
// As with QueryInterface, nothing checks that the type behind out fits iid, so the caller has to
// keep the two in step.
HRESULT GxCoCreateInstance(const GxGuid& clsid, void* outer, u32 context, const GxGuid& iid, void** out);
// Frees the text of a GxVariant but does not clear the variant, whose pointer must not be used
// afterwards.
void GxSysFreeString(char16_t* text);
