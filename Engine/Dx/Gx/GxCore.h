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
    const D3DMATRIX* transforms;  // world, view, projection (GX_TRANSFORM_*)
    const DWORD* stageStates;     // texture-stage states, GX_STAGE_STATES by number per stage
    const DWORD* samplerStates;   // sampler states, GX_STAGE_STATES by number per sampler
};
// Bytes of a vertex or index buffer that changed: the whole shadow (the core's copy) and the range
// written, with the flags of its lock (creation and loss pass the whole buffer with DISCARD).
struct GxBufferWrite {
    u32 buffer;  // serial
    bool index;
    const u8* bytes;
    UINT length;
    UINT offset, size;
    DWORD flags;
};
// A draw straight from the bound buffers, already checked against them: every vertex it reads
// (indexed: every index plus `baseVertex`) lies inside the vertex buffer.
struct GxBufferDraw {
    D3DPRIMITIVETYPE type;
    UINT primitives;
    u32 vertexBuffer;  // serial
    UINT offset;       // bytes to vertex 0
    UINT stride;
    u32 indexBuffer;  // serial of 16-bit indices; 0: not indexed
    UINT first;       // the first index, or the first vertex when not indexed
    i32 baseVertex;
    DWORD fvf;
    const DWORD* renderStates;
    const D3DMATRIX* transforms;  // world, view, projection
    const DWORD* stageStates;     // as in GxDrawWork
    // Indexed: the vertices the caller says the indices name (minimum index and count, before the
    // base vertex), and whether every index read lies among them.
    UINT minIndex, vertices;
    bool inRange;
    const DWORD* samplerStates;  // as in GxDrawWork
};
// Texture stages the layer keeps states of, and the states of one stage (by number).
inline constexpr u32 GX_STAGES = 16;
inline constexpr u32 GX_STAGE_STATES = 64;
// Where the three matrices lie in `transforms`.
inline constexpr u32 GX_TRANSFORM_WORLD = 0;
inline constexpr u32 GX_TRANSFORM_VIEW = 1;
inline constexpr u32 GX_TRANSFORM_PROJECTION = 2;
inline constexpr u32 GX_TRANSFORMS = 3;

// Vertices that `primitives` primitives of a type take (0 for an unknown type).
u64 GxPrimitiveVertices(D3DPRIMITIVETYPE type, UINT primitives);

// Rows of pixels of a surface, top row first.
struct GxPixelRows {
    u8* bits;
    u32 pitch;
    UINT width, height;
    D3DFORMAT format;
};

// A texture as executors see it, made after the layer's checks. The level bits (the layer's copy,
// `faces` x `levels` of them, face by face, rows of GxFormatPitch bytes) stay where they are until
// the texture is gone.
struct GxTextureWork {
    u32 serial;
    UINT width, height, levels;
    u32 faces;  // 1, or 6 for a cube texture
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    u8* const* bits;
};
// A surface as executors see it: the device's back buffer or automatic depth surface, a level of a
// texture (named by the texture's serial) or a surface of its own.
enum class GxSurfaceKind : u8 { BackBuffer, AutoDepth, Level, Plain };
struct GxSurfaceRef {
    GxSurfaceKind kind;
    u32 serial;  // the texture's for a level, else the surface's
    u32 face, level;
    UINT width, height;
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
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

    // ---- textures, surfaces and frame copies ----
    // A failure refuses the creation.
    virtual HRESULT OnCreateTexture(u32 device, const GxTextureWork& texture) { return D3D_OK; }
    virtual void OnTextureGone(u32 device, u32 texture) {}
    // Texels of a level changed within `rect` (level coordinates, inside the level): an unlock
    // without D3DLOCK_NO_DIRTY_UPDATE, AddDirtyRect, UpdateTexture. The change reaches pixels when
    // the texture is next used.
    virtual void OnTextureDirty(u32 device, u32 texture, u32 face, u32 level, const RECT& rect) {}
    // The first level sampled (SetLOD of a managed texture).
    virtual void OnTextureLod(u32 device, u32 texture, DWORD lod) {}
    // PreLoad of a resource (its serial).
    virtual void OnPreLoad(u32 device, u32 resource) {}
    // The texture of a stage, 0 for none.
    virtual void OnSetTexture(u32 device, DWORD stage, u32 texture) {}
    // A render-target, depth or plain surface of its own; a failure refuses the creation.
    virtual HRESULT OnCreateSurface(u32 device, const GxSurfaceRef& surface) { return D3D_OK; }
    virtual void OnSurfaceGone(u32 device, u32 surface) {}
    virtual void OnSetRenderTarget(u32 device, const GxSurfaceRef& target) {}
    // Null: no depth surface.
    virtual void OnSetDepthSurface(u32 device, const GxSurfaceRef* depth) {}
    // StretchRect after the layer's checks (rectangles inside their surfaces; null: the whole).
    virtual HRESULT OnStretch(u32 device, const GxSurfaceRef& source, const RECT* sourceRect,
                              const GxSurfaceRef& dest, const RECT* destRect, u32 filter) {
        return D3D_OK;
    }
    // Fills `rows` from a render-target surface other than the back buffer; false when the
    // executor keeps no pixels (the layer's copy is used).
    virtual bool OnReadSurface(u32 device, const GxSurfaceRef& source, const GxPixelRows& rows) { return false; }
    // Buffers mirrored by the executor: bytes written (at creation, unlock and loss) and the end.
    virtual void OnBufferWrite(const GxBufferWrite& write) {}
    virtual void OnBufferGone(u32 buffer) {}
    // Draws from the executor's own buffers; false: the core gathers the vertices for OnDraw.
    virtual bool OnDrawBuffers(u32 device, const GxBufferDraw& draw) { return false; }
    // What the device's draws use from now on: the vertex shader (checked code, end token included;
    // null for none), the vertex declaration's elements (end element left out; used by draws whose
    // fvf is 0), and vertex shader constant registers start to start + count - 1 (four floats each).
    virtual void OnVertexShader(u32 device, const u32* words, u32 count) {}
    virtual void OnVertexDeclaration(u32 device, const D3DVERTEXELEMENT9* elements, u32 count) {}
    virtual void OnVertexConstants(u32 device, u32 start, const float* values, u32 count) {}
    // The viewport of transformed draws and clears, in target pixels; a new render target or a reset
    // puts it back to the whole target.
    virtual void OnViewport(u32 device, const D3DVIEWPORT9& viewport) {}
    // User clip plane `index` (a, b, c, d): world space for untransformed draws without a shader,
    // clip space with one; the render state CLIPPLANEENABLE chooses the planes that clip. A fresh
    // or reset device has every plane 0.
    virtual void OnClipPlane(u32 device, DWORD index, const float* plane) {}
    // The pixel shader of the device's draws (checked code, end token included; null for none) and
    // pixel shader constant registers start to start + count - 1 (four floats each).
    virtual void OnPixelShader(u32 device, const u32* words, u32 count) {}
    virtual void OnPixelConstants(u32 device, u32 start, const float* values, u32 count) {}
};

// A Direct3D object of the given version over an executor that outlives it; null for a wrong SDK
// version (32 for 9, 120 for 8).
IDirect3D9* GxCoreCreate9(GxExecutor* executor, UINT sdkVersion);
IDirect3D8* GxCoreCreate8(GxExecutor* executor, UINT sdkVersion);

// Bytes of one row of `width` pixels (of 4 x 4 blocks for the compressed formats) and the number
// of rows of a level; 0 for a format the layer does not store.
u32 GxFormatPitch(D3DFORMAT format, u32 width);
u32 GxFormatRows(D3DFORMAT format, u32 height);

// The serial number executors know an object by (0 for none or a foreign object).
u32 GxCoreSerialOf(IGxUnknown* object);

// Test view of the core: live objects and default-pool resources of all devices.
u32 GxCoreLiveObjectCount();
u32 GxCoreDefaultPoolCount();
// Frees the shells kept to catch use after release (tests, between cases).
void GxCoreFlushReleased();
