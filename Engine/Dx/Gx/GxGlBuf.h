// The OpenGL executor's vertex and index buffers: each mirrors the core's copy of a buffer, and
// draws from them go through the built-in fixed-function program (pre-transformed or transformed
// by world, view and projection). Every call needs the executor's context current.
#pragma once
#include <unordered_map>

#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxGlClip.h"

using GxGlProc = void (*)();
using GxGlLookup = GxGlProc (*)(const char* name);

class GxGlBuffers {
public:
    // Fetches the entry points and builds the program with the executor's fragment side.
    bool Start(GxGlLookup lookup, const char* fragmentProgram);
    void Write(const GxBufferWrite& write);
    void Gone(u32 buffer);
    // Draws into the bound framebuffer of `width` x `height` pixels; false for a layout without
    // a position this program reads (nothing is drawn then).
    bool Draw(const GxBufferDraw& draw, u32 width, u32 height);
    // The same for vertices in the caller's memory, streamed through a buffer of its own.
    bool DrawData(const GxDrawWork& draw, u32 width, u32 height);
    // Whether the next draws sample the texture bound to unit 0 (stage 0).
    void SetStage0(bool on) { m_stage0 = on; }
    // The device's clip planes in world space and the ones the next draws clip by (bit n: plane n).
    void SetClipPlanes(const float (*planes)[4], u32 enabled);
    const GxGlUploadCounts& Uploads() const { return m_counts; }

private:
    struct Entry {
        u32 id = 0;
        u32 length = 0;
    };
    struct Gl;
    bool Layout(DWORD fvf, UINT stride, UINT offset, u32 buffer, const D3DMATRIX* transforms, u32 width,
                u32 height);
    Gl* m_gl = nullptr;
    u32 m_program = 0, m_vertexArray = 0, m_stream = 0;
    i32 m_transformAt = -1, m_targetAt = -1, m_pretransformedAt = -1, m_stage0OnAt = -1;
    bool m_stage0 = false;
    i32 m_clipAt = -1;
    float m_clip[GX_GL_CLIP_PLANES][4] = {};
    std::unordered_map<u32, Entry> m_entries;  // by buffer serial
    GxGlUploadCounts m_counts = {};
};
