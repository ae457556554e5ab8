// Name labels: an agent's name and an optional description line over the agent, in its colours,
// fading with the distance from the camera.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;
struct AvLabelNotice;

// The record name labels are created and updated with (the agent views' label notice).
using AtNameRecord = AvLabelNotice;

// Sent to name labels with an AtNameRecord to change their texts and colours.
inline constexpr u32 AT_MSG_NAME_UPDATE = 0x1000001c;
inline constexpr u32 AT_NAME_FADE_FLAG = 60;
inline constexpr float AT_NAME_WIDTH_LIMIT = 400;
inline constexpr u32 AT_NAME_FRAME_FILE = 143005;

// Frame procedure of name labels (creation parameter: const AtNameRecord*).
u32 AtNameProc(const FrameMsg* msg, uptr value, uptr out);
// The opacity at a squared distance from the camera's eye.
float AtNameFadeOpacity(float distanceSquared);
