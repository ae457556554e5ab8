// Textures, render-target and depth surfaces and frame copies of the OpenGL executor (private to
// it). Textures mirror the layer's: its level bits are the shadow copy, uploaded by their dirty
// rectangles when the texture is next used. Render targets other than the back buffer are drawn
// through a framebuffer object of the device's own. Every call needs the executor's context current.
#pragma once
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

// Stages whose textures the stage programs sample.
inline constexpr u32 GX_GL_SAMPLED_STAGES = 8;

using GxGlProc = void (*)();
using GxGlGetProc = GxGlProc (*)(const char* name);

class GxGlTextures {
public:
    GxGlTextures();
    ~GxGlTextures();
    GxGlTextures(const GxGlTextures&) = delete;
    GxGlTextures& operator=(const GxGlTextures&) = delete;

    // Loads the entry points; false when one is missing.
    bool Start(GxGlGetProc getProc);

    // The device's back buffer as the executor keeps it (OpenGL names; depth 0: none).
    struct Back {
        u32 framebuffer, colour, depth;
        D3DFORMAT depthFormat;
        u32 width, height;
    };
    // What draws and clears go to after BindTarget.
    struct Bound {
        u32 width, height;
        bool depth, stencil;
    };
    Bound BindTarget(u32 device, const Back& back);
    // Uploads what changed in the device's bound textures and binds the texture of each stage
    // below GX_GL_SAMPLED_STAGES to the unit of its number (none where the stage has none), with a
    // sampler of the stage's sampler states (GX_STAGE_STATES by number per stage; null: the
    // defaults); bit n: stage n has a plain one.
    u32 PrepareDraw(u32 device, const DWORD* samplerStates);
    // The back buffer and its automatic depth surface are the target again (creation, reset).
    void ResetTarget(u32 device);
    void DeviceGone(u32 device);

    HRESULT CreateTexture(u32 device, const GxTextureWork& texture);
    void TextureGone(u32 texture);
    void Dirty(u32 texture, u32 face, u32 level, const RECT& rect);
    void Lod(u32 texture, DWORD lod);
    void PreLoad(u32 resource);
    void SetTexture(u32 device, DWORD stage, u32 texture);
    HRESULT CreateSurface(u32 device, const GxSurfaceRef& surface);
    void SurfaceGone(u32 surface);
    void SetTarget(u32 device, const GxSurfaceRef& target);
    void SetDepth(u32 device, const GxSurfaceRef* depth);
    HRESULT Stretch(const Back& back, const GxSurfaceRef& source, const RECT* sourceRect, const GxSurfaceRef& dest,
                    const RECT* destRect, u32 filter);
    bool Read(const Back& back, const GxSurfaceRef& source, const GxPixelRows& rows);
    // The texels of a level as OpenGL holds them, in the layer's row layout (compressed blocks as
    // stored); false for an unknown texture or level.
    bool Image(u32 texture, u32 face, u32 level, std::vector<u8>* out);

private:
    struct Entries;
    struct Texture {
        u32 device;
        u32 name, target;
        D3DFORMAT format;
        UINT width, height, levels;
        u32 faces;
        DWORD usage;
        std::vector<u8*> bits;      // face by face, level by level
        std::vector<RECT> dirty;    // the same order; empty: nothing to upload
        bool anyDirty;
    };
    struct Surface {
        u32 device;
        u32 renderbuffer;
        D3DFORMAT format;
    };
    struct Device {
        GxSurfaceRef target = {};  // kind BackBuffer
        GxSurfaceRef depth = {};
        bool autoDepth = true;  // the back buffer's own depth surface, whatever `depth` says
        bool noDepth = false;
        u32 framebuffer = 0;
        bool configured = false;
        std::vector<u32> stages;  // texture serials by stage, 0: none
    };
    Device& Dev(u32 device);
    void Flush(Texture& t);
    void Upload(Texture& t, u32 face, u32 level, const RECT& r);
    // Attaches a colour surface to the bound framebuffer `target`; false when it has no pixels here.
    bool AttachColour(u32 target, const Back& back, const GxSurfaceRef& s);
    void Forget(u32 serial);

    // The sampler object of a set of sampler states, made at its first use and kept.
    struct SamplerKey {
        u32 addressU, addressV, addressW;
        u32 mag, min;
        u32 anisotropy;
        DWORD lodBias, border;
        bool operator==(const SamplerKey&) const = default;
    };
    u32 Sampler(const DWORD* states);

    std::unique_ptr<Entries> m_gl;
    std::vector<std::pair<SamplerKey, u32>> m_samplers;
    float m_maxAnisotropy = 1.0f;  // 1: no anisotropic filtering here
    bool m_mirrorOnce = false;
    std::unordered_map<u32, Texture> m_textures;
    std::unordered_map<u32, Surface> m_surfaces;
    std::unordered_map<u32, Device> m_devices;
    u32 m_readFramebuffer = 0, m_drawFramebuffer = 0;
};

// Where texture coordinates 0 lie in a vertex of the pre-transformed layout `fvf`, and how many
// components they have (1 to 4); 0 when the layout has none.
u32 GxGlTexCoordOffset(DWORD fvf, u32* components);
