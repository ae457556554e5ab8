// The pixel side of the OpenGL executor: fragment programs generated from the texture-stage
// states (the fixed-function colour and alpha operations of up to eight stages, alpha test and
// fog), each compiled once per key and linked with the vertex side of each drawing path. The
// executor's three paths (pre-transformed, fixed-function buffers and vertex shaders) all draw
// through it, so they share one set of uniforms. Used on the thread the context is current on.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

// Stages a fragment program runs (the texture units it samples).
inline constexpr u32 GX_GL_KEY_STAGES = 8;

// Stage flags of the key.
inline constexpr u8 GX_GL_STAGE_TEXTURED = 0x1;   // a plain texture is bound to the stage
inline constexpr u8 GX_GL_STAGE_PROJECTED = 0x2;  // coordinates divided by the component below
inline constexpr u32 GX_GL_STAGE_DIVIDE_SHIFT = 2;  // two bits: the component divided by

// What one fragment program is generated from. Stages after the first disabled one, and
// arguments an operation does not read, are zero, so equal drawing gives equal keys.
struct GxGlStageKey {
    struct Stage {
        u8 colourOp, colourArg1, colourArg2;
        u8 alphaOp, alphaArg1, alphaArg2;
        u8 texCoord;  // the coordinate set sampled
        u8 flags;     // GX_GL_STAGE_*
    };
    Stage stages[GX_GL_KEY_STAGES];
    u8 alphaFunc;  // 0: no alpha test; else the comparison (2-7 discard something, 1 all)
    u8 fog;        // 1: blended towards the fog colour by the vertex side's fog factor
    u8 unused[2];
};
static_assert(sizeof(GxGlStageKey) == 8 * GX_GL_KEY_STAGES + 4, "keys are compared and hashed as bytes");

// The key of a draw: its render states and texture-stage states (GX_STAGE_STATES per stage) and
// bit n of `textured` for a plain texture on stage n.
GxGlStageKey GxGlStageKeyOf(const DWORD* renderStates, const DWORD* stageStates, u32 textured);
// The GLSL 3.30 fragment program of a key. It reads the vertex side's gxD0, gxT[8] and, when the
// key needs them, gxD1 (specular) and gxFog.
std::string GxGlStageSource(const GxGlStageKey& key);

// Uniforms a linked program may have, looked up once at link time; -1 where it has none.
enum GxGlUniform : u32 {
    // vertex sides
    GX_GL_U_TARGET,
    GX_GL_U_SHIFT,
    GX_GL_U_TRANSFORM,
    GX_GL_U_PRETRANSFORMED,
    GX_GL_U_CONSTANTS,
    GX_GL_U_PIXEL_SHIFT,
    GX_GL_U_CLIP,
    // the fragment side
    GX_GL_U_FACTOR,
    GX_GL_U_ALPHA_REF,
    GX_GL_U_FOG_COLOUR,
    GX_GL_U_BUMP,
    // the fragment side of pixel shaders
    GX_GL_U_PS_CONSTANTS,
    GX_GL_U_BUMP_LUMINANCE,
    GX_GL_U_ALPHA_FUNC,
    GX_GL_U_FOG_ON,
    GX_GL_U_PROJECTED,
    GX_GL_UNIFORMS
};

class GxGlStages {
public:
    using Proc = void (*)();
    using GetProc = Proc (*)(const char*);

    struct Linked {
        u32 program = 0;
        i32 at[GX_GL_UNIFORMS] = {};
        u64 stamp = 0;  // free for the drawing path (what it last uploaded)
    };
    struct Counts {
        u32 fragments = 0;  // fragment programs compiled
        u32 linked = 0;     // programs linked
        u32 lookups = 0;    // keys looked up by hash
    };

    bool Start(GetProc getProc);
    // A vertex shader object of a drawing path, kept for linking; 0 (with a log line at `level`)
    // when it does not compile.
    u32 CompileVertex(const char* source, const char* what, u32 level);
    // The program of a vertex shader object with the fragment program of the draw's states, bound,
    // with the fragment uniforms set; null when it does not link (nothing may be drawn).
    Linked* Use(u32 vertexShader, const DWORD* renderStates, const DWORD* stageStates, u32 textured);
    // The same for a key, not bound (a vertex shader's link check at creation).
    Linked* Link(u32 vertexShader, const GxGlStageKey& key);
    // Index of the key's fragment program, compiled at its first use; -1 when it does not compile.
    i32 Fragment(const GxGlStageKey& key);
    // Index of the fragment program of checked pixel shader code, compiled once per code (kept by a
    // hash of its words); -1, with a log line, when it does not compile.
    i32 PixelProgram(const u32* words, u32 count);
    // The pixel shader the next draws use instead of the stage programs (-1: none), with its
    // GX_PS_CONSTANTS constant registers, which stay where they are until the next call.
    void SetPixel(i32 program, const float* constants) {
        m_pixel = program;
        m_pixelConstants = constants;
    }
    // Forgets the programs a vertex shader object was linked into and deletes it.
    void VertexGone(u32 vertexShader);
    const Counts& GetCounts() const { return m_counts; }

    struct Calls;

private:
    struct Compiled {
        GxGlStageKey key;
        u32 shader;  // 0: it did not compile
    };
    i32 Find(const GxGlStageKey& key, u32 hash) const;
    // The program of a vertex shader and a fragment shader, by id, linked at its first use.
    Linked* LinkShaders(u32 vertexShader, u64 id, u32 fragmentShader);
    struct Pixel {
        std::vector<u32> words;
        u32 shader;  // 0: it did not compile
    };

    const Calls* m_gl = nullptr;
    std::vector<Compiled> m_fragments;
    std::vector<i32> m_slots;  // open addressing by key hash; -1 empty
    GxGlStageKey m_lastKey = {};
    i32 m_lastFragment = -1;
    std::unordered_map<u64, Linked> m_linked;  // by vertex shader << 32 | fragment index
    std::vector<Pixel> m_pixels;                // linked by vertex shader << 32 | PIXEL_ID | index
    std::unordered_multimap<u32, u32> m_pixelsByHash;
    i32 m_pixel = -1;
    const float* m_pixelConstants = nullptr;
    Counts m_counts;
};
