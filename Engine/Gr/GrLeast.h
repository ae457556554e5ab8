// Least forms of the render-model services that the frame system calls before that subsystem
// exists: plain-colour materials and post-processing.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

inline constexpr u32 GR_DEVICE_HANDLE_KEY_LEAST = HandleKey("grdv");

// A plain-colour material (colour 0xAARRGGBB) as an "HGrMaterial" handle: one layer of a 4 x 4
// texture of the colour, opaque when its alpha is 255, else blended; the caller closes it.
HandleRecord* GrBuildColorMaterial(u32 color, u32 flags, u32 sort);

// The shared form of GrBuildColorMaterial (least form: a material of its own each time).
HandleRecord* GrBuildColorMaterialDefault(u32 color, u32 flags, u32 sort);
// A one-part "HGrModel" of a round shape about the centre (x, y) from height heights[0] to
// heights[1], segments around (at least 3 are drawn), drawn with the material (may be null).
HandleRecord* GrBuildRoundModel(const float centre[2], const float heights[2], float radius, u32 segments,
                                HandleRecord* material);

// ---- Tests ----------------------------------------------------------------------------------------
struct GrColorMaterialSeen {
    u32 built;  // materials built so far
    u32 live;   // materials of any kind not yet freed
    u32 color;  // of the last one built
    u32 flags;
    u32 sort;
};
const GrColorMaterialSeen* GrGetColorMaterialSeenForTest();

// ---- Post-processing (least forms: they record what the cinematic module asks for) ----------------
// The strength's target becomes 1 or 0, reached over the seconds (0: at once).
void PostProcFadeIn(float seconds);
void PostProcFadeOut(float seconds);
// Target values as fractions.
void PostProcSetLevel(float level);
void PostProcSetRange(float first, float second);
// The colour's red, green and blue bytes (0xAARRGGBB) and two target values.
void PostProcSetTint(u32 color, float first, float second);

struct GrPostProcCall {
    const char* name;
    u32 color;
    float first;
    float second;
};
std::vector<GrPostProcCall>& GrPostProcCallsForTest();
