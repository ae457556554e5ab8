// The skill warm-up: the HUD strip that shows the activation of the player's character's longer
// skills, one progress bar per activation of at least 1.5 s, fading in while the skill activates and
// out when it completes or is interrupted. The agent views announce activations as UI messages.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmSkWarmupProc(const FrameMsg* msg, uptr value, uptr out);

// UI messages of the character's agent view.
enum : u32 {
    GM_UI_ACTIVATION_DONE = 0x10000024,         // {agent, skill}
    GM_UI_ACTIVATION_INTERRUPTED = 0x10000026,  // {agent, skill}
    GM_UI_ACTIVATION_STARTED = 0x10000027,      // {agent, skill, seconds (float bits), ...}
};

// Bars are children with ids in this range, never reused until the range wraps.
inline constexpr u32 GM_SKWARMUP_FIRST_BAR = 0x1000000;
inline constexpr u32 GM_SKWARMUP_LAST_BAR = 0x1FFFFFE;
inline constexpr float GM_SKWARMUP_LEAST_SECONDS = 1.5f;
inline constexpr u32 GM_SKWARMUP_BAR_STYLE = 0x480;  // bar-only progress controls

// The id after `id`.
u32 GmSkWarmupNextBar(u32 id);

// Tests: the newest bar's id (whether or not it still exists) and the next layer.
struct GmSkWarmupState {
    u32 currentBar;
    u32 nextLayer;
};
GmSkWarmupState GmSkWarmupStateOf(u32 frame);
void GmSkWarmupSetBarForTest(u32 frame, u32 currentBar);
