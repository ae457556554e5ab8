// Least forms of the render-model services that the frame system calls before that subsystem
// exists: post-processing.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

inline constexpr u32 GR_DEVICE_HANDLE_KEY_LEAST = HandleKey("grdv");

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
