// Speech bubbles over agents: what an agent says, without link payloads and paragraph tags, through
// the chat filter and optionally cut short.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

struct FrameMsg;

inline constexpr u32 AT_MONOLOG_CUT_ABOVE = 31;
inline constexpr u32 AT_MONOLOG_CUT_KEEP = 28;
inline constexpr u32 AT_MONOLOG_ARRAY_STEP = 128;

// Processes the terminated text in place (any length and bracket structure, in linear time).
void AtMonologFilterText(Array<char16_t>* text, u32 filterLevel, bool cut);
// Seconds before a bubble fades: the duration when given, else the time the processed text needs.
float AtMonologDisplaySeconds(u32 durationMs, const char16_t* processedText);

// The bubble: a 6 x 4 grid of vertices over the paint rectangle whose tail column (8 wide) starts
// `tail` into it, below the agent's point `anchorX` (relative to the frame's low x).
inline constexpr u32 AT_BUBBLE_COLUMNS = 6;
inline constexpr u32 AT_BUBBLE_ROWS = 4;
inline constexpr u32 AT_BUBBLE_VERTICES = AT_BUBBLE_COLUMNS * AT_BUBBLE_ROWS;
inline constexpr u32 AT_BUBBLE_INDICES = (AT_BUBBLE_COLUMNS - 1) * (AT_BUBBLE_ROWS - 1) * 6;
inline constexpr u32 AT_BUBBLE_TEXTURE_FILE = 144538;
struct AtBubbleVertex {
    float x, y, z, u, v;
};
float AtMonologTailColumn(float anchorX, float x0, float x1);
void AtMonologBubbleGeometry(float x0, float y0, float x1, float y1, float anchorX,
                             AtBubbleVertex vertices[AT_BUBBLE_VERTICES], u16 indices[AT_BUBBLE_INDICES]);

// The creation record of a bubble.
struct AtMonologRecord {
    u32 agent;
    const TextWord* text;
    u32 durationMs;  // 0: from the text's length
    u32 cut;         // non-zero: cut to 28 characters
};
// Sent to every bubble when the chat filter level changed (first word: the new level).
inline constexpr u32 AT_MSG_CHAT_FILTER_CHANGED = 0x1000013c;
inline constexpr u32 AT_MONOLOG_CHILD_TEXT = 3;
inline constexpr float AT_MONOLOG_WIDTH_LIMIT = 256;
u32 AtMonologProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: a bubble's shown and unfiltered texts (null when the frame holds no bubble).
const char16_t* AtMonologDisplayForTest(u32 frame);
const char16_t* AtMonologRawForTest(u32 frame);
