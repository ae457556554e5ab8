// User clip planes on the OpenGL executor: every vertex program that transforms writes one clip
// distance per plane from a uniform array, and the executor switches on the distances of the
// planes a draw enables (pre-transformed vertices are never clipped by them).
#pragma once
#include <string>

#include "Engine/Dx/Gx/GxCore.h"

// As many as the adapter reports (MaxUserClipPlanes).
inline constexpr u32 GX_GL_CLIP_PLANES = 6;
// The programs' array of GX_GL_CLIP_PLANES vec4 planes (a, b, c, d).
inline constexpr const char* GX_GL_CLIP_UNIFORM = "gxClipPlanes";

// Adds the plane array and a distance per plane of `position` (a vec4 expression valid at the end
// of main) to a vertex program; false when the text has no version line or no closing brace.
bool GxGlClipAddDistances(std::string* glsl, const char* position);

// World-space planes as the planes of the untransformed vertices `world` places.
void GxGlClipToObject(const float (*planes)[4], const D3DMATRIX& world, float (*out)[4]);
// The planes the next draws send: those `enabled` (bit n: plane n) as given, the others 0, so
// their distances never clip, even on drivers that clip by every distance written.
void GxGlClipKeep(const float (*planes)[4], u32 enabled, float (*out)[4]);
