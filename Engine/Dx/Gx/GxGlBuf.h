// The OpenGL executor's vertex and index buffers: each mirrors the core's copy of a buffer, and
// draws from them go through the built-in fixed-function program (pre-transformed or transformed
// by world, view and projection). Every call needs the executor's context current.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxGlClip.h"
#include "Engine/Dx/Gx/GxGlStage.h"

using GxGlProc = void (*)();
using GxGlLookup = GxGlProc (*)(const char* name);

class GxGlBuffers {
public:
    // Fetches the entry points and compiles the vertex side, drawn with the stage programs.
    bool Start(GxGlLookup lookup, GxGlStages* stages);
    void Write(const GxBufferWrite& write);
    void Gone(u32 buffer);
    // Draws into the bound framebuffer of `width` x `height` pixels; false for a layout without
    // a position this program reads (nothing is drawn then).
    bool Draw(const GxBufferDraw& draw, u32 width, u32 height);
    // The same for vertices in the caller's memory, streamed through a buffer of its own.
    bool DrawData(const GxDrawWork& draw, u32 width, u32 height);
    // Draws from the buffers with the vertex layout a caller sets on the bound vertex array and
    // array buffer (`layout(context, base)`, base the bytes to vertex 0; false: nothing is drawn).
    // False only for a buffer or primitive type this side does not know.
    using LayoutFn = bool (*)(void* context, uintptr_t base);
    bool DrawLaidOut(const GxBufferDraw& draw, LayoutFn layout, void* context);
    // Bit n: the next draws may sample the texture bound to unit n (stage n).
    void SetTextured(u32 stages) { m_textured = stages; }
    // The device's clip planes in world space and the ones the next draws clip by (bit n: plane n).
    void SetClipPlanes(const float (*planes)[4], u32 enabled) { GxGlClipKeep(planes, enabled, m_clip); }
    const GxGlUploadCounts& Uploads() const { return m_counts; }
    // Draws from mirrored buffers, and the indexed ones among them told their vertex range.
    u32 BufferDraws() const { return m_bufferDraws; }
    u32 RangedDraws() const { return m_rangedDraws; }

private:
    struct Entry {
        u32 id = 0;
        u32 length = 0;
    };
    struct Gl;
    bool Layout(DWORD fvf, UINT stride, UINT offset, u32 buffer, const D3DMATRIX* transforms,
                const DWORD* renderStates, const DWORD* stageStates, u32 width, u32 height);
    // The OpenGL names of a draw's buffers; false for one not mirrored or a type without a mode.
    bool Names(const GxBufferDraw& draw, u32* vertices, u32* indices) const;
    void Issue(const GxBufferDraw& draw, u32 indices);
    Gl* m_gl = nullptr;
    GxGlStages* m_stages = nullptr;
    u32 m_vertexShader = 0, m_vertexArray = 0, m_stream = 0;
    u32 m_textured = 0;
    float m_clip[GX_GL_CLIP_PLANES][4] = {};
    std::unordered_map<u32, Entry> m_entries;  // by buffer serial
    GxGlUploadCounts m_counts = {};
    u32 m_bufferDraws = 0, m_rangedDraws = 0;
};
