// Drawing shared by the controls' unskinned looks.
#pragma once
#include "Engine/Frame/FrApi.h"

// A flat quad of one colour (0xAARRGGBB) over the rectangle.
void CtlPaintFlat(u32 frame, const FrameRect* rect, u32 color, u32 layer, HandleRecord** modelOut);
