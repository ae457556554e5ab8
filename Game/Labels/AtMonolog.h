// Speech bubbles over agents: what an agent says, without link payloads and paragraph tags, through
// the chat filter and optionally cut short.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 AT_MONOLOG_CUT_ABOVE = 31;
inline constexpr u32 AT_MONOLOG_CUT_KEEP = 28;
inline constexpr u32 AT_MONOLOG_ARRAY_STEP = 128;

// Processes the terminated text in place (any length and bracket structure, in linear time).
void AtMonologFilterText(Array<char16_t>* text, u32 filterLevel, bool cut);
// Seconds before a bubble fades: the duration when given, else the time the processed text needs.
float AtMonologDisplaySeconds(u32 durationMs, const char16_t* processedText);
