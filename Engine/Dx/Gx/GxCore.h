// The rules every executor of the graphics layer shares: reference counts, pools, locks, the
// lost-device states, adapter answers from a profile and the one calling thread. An executor sees
// every call (to record it, fail it or do its work) through GxExecutor.
#pragma once
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxApi.h"

inline constexpr u32 GX_CALL_ARGS = 8;
// Bytes handed out by a discarding lock, and the contents of new or lost default-pool storage.
inline constexpr u8 GX_MARKER_BYTE = 0xCD;

// One call as executors see it: the method name (a static string) and its arguments as numbers
// (objects by their serial number, 0 for none; bit n of floatMask: argument n is a float).
struct GxCall {
    const char* name;
    u32 count;
    u32 floatMask;
    u64 args[GX_CALL_ARGS];
};

// What an adapter answers.
struct GxAdapterProfile {
    D3DADAPTER_IDENTIFIER9 id;
    D3DCAPS9 caps;
    u32 videoMemory;                        // bytes, reported by GetAvailableTextureMem
    D3DDISPLAYMODE current;                 // the desktop mode
    std::vector<D3DDISPLAYMODE> modes;      // every mode, in the order enumerated
    std::vector<D3DFORMAT> textureFormats;  // usage 0 on textures and cube textures
    std::vector<D3DFORMAT> targetFormats;   // usage render target
    std::vector<D3DFORMAT> depthFormats;    // depth-stencil formats (and CheckDepthStencilMatch)
    u32 multiSampleMask;                    // bit n: n samples supported (bit 0 always)
    u32 multiSampleQuality;                 // quality levels of a supported sample count
    std::string displayMemory;              // the diagnostics' text; empty: from videoMemory
};

// The default adapter: hardware (rasterization and T&L), vertex shader 1.1, pixel shader 2.0, 256 constants, 8 stages,
// 256 MiB, 1024 x 768 desktop, the common texture and depth formats, no multisampling.
GxAdapterProfile GxDefaultAdapter();

// The pixel work an executor that draws is handed (the recorder draws nothing). Devices are named by
// their serial number.
struct GxSwapChain {
    UINT width, height;
    D3DFORMAT format;       // of the back buffer
    D3DFORMAT depthFormat;  // D3DFMT_UNKNOWN: no automatic depth-stencil surface
    GxWindow window;        // the device window, or none
    BOOL windowed;
};
struct GxClearWork {
    DWORD count;
    const RECT* rects;  // `count` rectangles; none: the whole target
    DWORD flags;
    D3DCOLOR colour;
    float z;
    DWORD stencil;
};
struct GxDrawWork {
    D3DPRIMITIVETYPE type;
    UINT primitives;
    const void* data;
    UINT stride;
    DWORD fvf;
    const DWORD* renderStates;  // the device's render states by number
};
// Vertices that `primitives` primitives of a type take (0 for an unknown type).
u64 GxPrimitiveVertices(D3DPRIMITIVETYPE type, UINT primitives);

// Rows of pixels of a surface, top row first.
struct GxPixelRows {
    u8* bits;
    u32 pitch;
    UINT width, height;
    D3DFORMAT format;
};

class GxExecutor {
public:
    virtual ~GxExecutor() = default;
    // Every call passes here before the core does its part. A failure is returned to the caller
    // as it stands (and for Present a lost answer makes the device lost); may throw GxFault.
    virtual HRESULT OnCall(const GxCall& call) = 0;
    // The adapters of the interface of the given version (8 or 9).
    virtual const std::vector<GxAdapterProfile>& Adapters(u32 version) = 0;
    // How many TestCooperativeLevel calls answer lost before the device may be reset.
    virtual u32 LostPolls() { return 0; }
    // A reset succeeded.
    virtual void OnReset() {}

    // The device's back buffer (and depth surface) at creation and at every reset; a failure fails
    // the creation or the reset.
    virtual HRESULT OnSwapChain(u32 device, const GxSwapChain& chain) { return D3D_OK; }
    virtual void OnDeviceGone(u32 device) {}
    virtual void OnClear(u32 device, const GxClearWork& clear) {}
    virtual void OnDraw(u32 device, const GxDrawWork& draw) {}
    // Shader code that passed the layer's checks (`count` words, end token included); a failure
    // refuses the creation.
    virtual HRESULT OnCreateShader(bool pixel, const u32* words, u32 count) { return D3D_OK; }
    // A Present the device accepted (frame counts from 1).
    virtual void OnPresent(u32 device, u32 frame) {}
    // Fills `rows` from the device's back buffer; false when the executor keeps no pixels.
    virtual bool OnReadBack(u32 device, const GxPixelRows& rows) { return false; }
    // What the device's draws use from now on: the vertex shader (checked code, end token included;
    // null for none), the vertex declaration's elements (end element left out; used by draws whose
    // fvf is 0), and vertex shader constant registers start to start + count - 1 (four floats each).
    virtual void OnVertexShader(u32 device, const u32* words, u32 count) {}
    virtual void OnVertexDeclaration(u32 device, const D3DVERTEXELEMENT9* elements, u32 count) {}
    virtual void OnVertexConstants(u32 device, u32 start, const float* values, u32 count) {}
};

// A Direct3D object of the given version over an executor that outlives it; null for a wrong SDK
// version (32 for 9, 120 for 8).
IDirect3D9* GxCoreCreate9(GxExecutor* executor, UINT sdkVersion);
IDirect3D8* GxCoreCreate8(GxExecutor* executor, UINT sdkVersion);

// Bytes of one row of `width` pixels (of 4 x 4 blocks for the compressed formats) and the number
// of rows of a level; 0 for a format the layer does not store.
u32 GxFormatPitch(D3DFORMAT format, u32 width);
u32 GxFormatRows(D3DFORMAT format, u32 height);

// Test view of the core: live objects and default-pool resources of all devices.
u32 GxCoreLiveObjectCount();
u32 GxCoreDefaultPoolCount();
// Frees the shells kept to catch use after release (tests, between cases).
void GxCoreFlushReleased();
