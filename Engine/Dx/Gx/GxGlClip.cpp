#include "Engine/Dx/Gx/GxGlClip.h"

#include <cstring>

bool GxGlClipAddDistances(std::string* glsl, const char* position) {
    const size_t version = glsl->find('\n');
    const size_t end = glsl->rfind('}');
    if (version == std::string::npos || end == std::string::npos || end < version) return false;
    const std::string n = std::to_string(GX_GL_CLIP_PLANES);
    // Distances of planes left off are written too: OpenGL ignores them.
    glsl->insert(end, std::string("    for (int i = 0; i < ") + n + "; ++i) gl_ClipDistance[i] = dot(" +
                          GX_GL_CLIP_UNIFORM + "[i], " + position + ");\n");
    glsl->insert(version + 1, std::string("uniform vec4 ") + GX_GL_CLIP_UNIFORM + "[" + n +
                                  "];\nout float gl_ClipDistance[" + n + "];\n");
    return true;
}

// A vertex v (a row) reaches the world as v W, so plane . (v W) = (W plane) . v.
void GxGlClipToObject(const float (*planes)[4], const D3DMATRIX& world, float (*out)[4]) {
    for (u32 p = 0; p < GX_GL_CLIP_PLANES; ++p)
        for (u32 k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (u32 j = 0; j < 4; ++j) sum += world.m[k][j] * planes[p][j];
            out[p][k] = sum;
        }
}

void GxGlClipKeep(const float (*planes)[4], u32 enabled, float (*out)[4]) {
    for (u32 i = 0; i < GX_GL_CLIP_PLANES; ++i) {
        if (enabled & (1u << i))
            std::memcpy(out[i], planes[i], sizeof out[i]);
        else
            std::memset(out[i], 0, sizeof out[i]);
    }
}
