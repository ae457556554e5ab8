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

// The GLSL checked code is compiled as, with its inputs at the slots of their usages (below
// `maxSlots`, the driver's attribute count); *slots gets bit n for each slot read. False when the
// code does not translate.
bool GxGlShaderText(const u32* words, u32 count, u32 constants, u32 maxSlots, std::string* out, u32* slots);

class GxGlShaders {
public:
    using Proc = void (*)();
    using GetProc = Proc (*)(const char*);

    // Loads the entry points and compiles the fragment side; false when either fails. The pixel
    // shift is the executor's half-pixel convention, in pixels.
    bool Start(GetProc getProc, const char* fragmentSource, float pixelShift);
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
    // Whether the next draws sample the texture bound to unit 0 (stage 0).
    void SetStage0(bool on) { m_stage0 = on; }
    // Clip-space planes and the ones the next draws clip by (bit n: plane n).
    void SetClipPlanes(const float (*planes)[4], u32 enabled);
    // Binds the program and feeds its inputs from the vertices in the bound array buffer, which
    // start `base` bytes in; false when nothing may be drawn (the program did not link). End undoes
    // the attribute arrays either way.
    bool Begin(u32 device, const GxDrawWork& draw, u32 targetWidth, u32 targetHeight, uintptr_t base);
    void End();

private:
    bool m_stage0 = false;
    float m_clip[GX_GL_CLIP_PLANES][4] = {};
    struct Program {
        std::vector<u32> words;
        u32 constants = 0;
        u32 id = 0;
        i32 constantsAt = -1, shiftAt = -1, stage0OnAt = -1, clipAt = -1;
        u32 slots = 0;     // bit n: slot n feeds an input
        u64 uploaded = 0;  // the constants generation last sent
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
    u32 m_fragment = 0;
    float m_pixelShift = 0.0f;
    u32 m_maxSlots = 16;
    u64 m_generations = 0;
    u32 m_enabled = 0;
    std::vector<Program> m_programs;
    std::unordered_multimap<u32, u32> m_byHash;
    std::unordered_map<u32, Device> m_devices;
};
