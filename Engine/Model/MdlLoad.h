// Parsing bloated model streams: the conversions of stored codes into the renderer's codes that
// both readers apply, and the derived values of the animation data.
#pragma once
#include "Base/rtl/Types.h"

// Render flags byte of a part → its render word and part word.
void MdlConvertRenderFlags(u32 byte, u32* render, u32* part);

// Stored stage flags (16 bits) → stage flags, bit by bit, then the five cancellation rules in order.
u32 MdlConvertStageFlags(u32 stored);

// Material sort order (low 7 bits of the part byte), texture op and obstacle type; unknown values
// become 0 with a debug trace line.
u32 MdlConvertSortOrder(u32 stored);
u32 MdlConvertTextureOp(u32 stored);
u32 MdlConvertObstacleType(u32 stored);

// Texture blit id of a stage byte: the low 5 bits by the table with bit 0x20 carried; a result of 5
// stands only on a stage whose texture number has bit 7 (textureFlag), else it becomes 6. An
// unknown id becomes 6 without the carried bit (and a debug trace line).
u32 MdlConvertBlitId(u32 stored, bool textureFlag);

// Seconds → model ticks: the double product with 100000, truncated toward zero. NaN gives 0 and
// values beyond the i32 range are clamped to it first.
i32 ModelSecondsToTicks(float seconds);

// The animation data's impostor distance: the header value when above 0, else derived from the
// first two values of bound set 0 and kept within 3000-16000.
float MdlImpostorDistance(float header, float x0, float y0);
