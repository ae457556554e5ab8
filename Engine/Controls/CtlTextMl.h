// The markup layout of the multi-line markup text, for the control itself and for programs that
// drive it directly (fuzzing, benchmarks).
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// What a pass is for: painting (ordinary runs drawn), laying out (children made), measuring, or
// collecting link texts.
enum class CtlTextMlUse : u32 { Paint, Layout, Measure, Links };

// One pass over `text` with the base style, images and style of the markup frame, in `rect`. The box
// around everything placed goes to *box; false when nothing was placed. A layout pass makes the
// frame's pictures and link buttons (after the pass) but does not destroy the old ones.
bool CtlTextMlRunPass(u32 frame, const char16_t* text, CtlTextMlUse use, const FrameRect* rect, FrameRect* box);
