// Vertex shaders of the OpenGL executor: checked vertex shader 1.1 code translated to GLSL, linked
// with the executor's fragment side and kept by a hash of its words, so a shader made again (or on
// another device) is compiled once. Per device it keeps the shader in use, the vertex declaration
// and the constant registers, and at a draw binds the program, its constants, the half-pixel shift
// and the vertex elements at their slots. Used on the thread the context is current on.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxGlClip.h"
#include "Engine/Dx/Gx/GxGlStage.h"

// With the upper-left origin OpenGL counts a horizontal edge through a pixel centre the other way
// from Direct3D (which draws the top edge's row and not the bottom's): a vertical shift this much
// short of the half pixel takes such centres off the edge, to the side Direct3D puts them.
inline constexpr float GX_GL_EDGE_NUDGE = 1.0f / 256;

// The GLSL checked code is compiled as, with its inputs at the slots of their usages (below
// `maxSlots`, the driver's attribute count); *slots gets bit n for each slot read. False when the
// code does not translate.
bool GxGlShaderText(const u32* words, u32 count, u32 constants, u32 maxSlots, std::string* out, u32* slots);

class GxGlShaders {
public:
    using Proc = void (*)();
    using GetProc = Proc (*)(const char*);

    // Loads the entry points; false when one is missing. Shaders are drawn with the stage programs
    // of `stages`; the pixel shift is the executor's half-pixel convention, in pixels.
    bool Start(GetProc getProc, GxGlStages* stages, float pixelShift);
    // Code the checks accepted, compiled and linked now (with `constants` registers); false, with a
    // log line, when OpenGL refuses it.
    bool Prepare(const u32* words, u32 count, u32 constants);
    // What a device's draws use from now on.
    void SetShader(u32 device, const u32* words, u32 count, u32 constants);
    void SetDeclaration(u32 device, const D3DVERTEXELEMENT9* elements, u32 count);
    void SetConstants(u32 device, u32 start, const float* values, u32 count);
    void Forget(u32 device);

    // Whether a draw goes through the device's vertex shader (pre-transformed vertices never do).
    bool Takes(u32 device, DWORD fvf) const;
    // Bit n: the next draws may sample the texture bound to unit n (stage n).
    void SetTextured(u32 stages) { m_textured = stages; }
    // Clip-space planes and the ones the next draws clip by (bit n: plane n).
    void SetClipPlanes(const float (*planes)[4], u32 enabled) { GxGlClipKeep(planes, enabled, m_clip); }
    // Binds the program and feeds its inputs from the vertices in the bound array buffer, which
    // start `base` bytes in; false when nothing may be drawn (the program did not link). End undoes
    // the attribute arrays either way.
    bool Begin(u32 device, const GxDrawWork& draw, u32 targetWidth, u32 targetHeight, uintptr_t base);
    void End();

private:
    u32 m_textured = 0;
    float m_clip[GX_GL_CLIP_PLANES][4] = {};
    struct Program {
        std::vector<u32> words;
        u32 constants = 0;
        u32 vertex = 0;  // the compiled vertex side
        u32 slots = 0;   // bit n: slot n feeds an input
    };
    struct Device {
        i32 program = -1;
        std::vector<D3DVERTEXELEMENT9> declaration;
        std::vector<float> constants;
        u64 generation = 0;
    };
    struct Calls;

    i32 Lookup(const u32* words, u32 count, u32 constants) const;
    Device& Get(u32 device);

    const Calls* m_gl = nullptr;
    GxGlStages* m_stages = nullptr;
    float m_pixelShift = 0.0f;
    u32 m_maxSlots = 16;
    u64 m_generations = 0;
    u32 m_enabled = 0;
    u32 m_fvf = 0;  // the format m_fvfElements lays out
    std::vector<D3DVERTEXELEMENT9> m_fvfElements;
    std::vector<Program> m_programs;
    std::unordered_multimap<u32, u32> m_byHash;
    std::unordered_map<u32, Device> m_devices;
};
