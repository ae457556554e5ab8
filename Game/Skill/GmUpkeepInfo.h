// The upkeep information tip: the tooltip of each upkeep icon of the effect monitor. Three lines hang
// from its top edge, left-aligned: the skill's name, the target agent's name (a character's) or text
// 704, and text 1114. Its record is a GmUpkeepInfoParam (Game/Skill/GmEffect.h).
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmUpkeepInfoProc(const FrameMsg* msg, uptr value, uptr out);
// The two layout handlers over the tip's children 0, 1 and 2 (placement 0x114: left, top, the used
// height taken off the box): the lines at their measured sizes, and the widest line's width by the sum
// of their heights.
void GmUpkeepInfoLayout(u32 tip, const FrameLayoutMsg* layout);
void GmUpkeepInfoMeasure(u32 tip, FrameMeasure* measure);
