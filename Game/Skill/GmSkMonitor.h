// The skill monitor: the HUD element that shows the skills the selected agent has just used, as
// skill progress bars that fade in, run and fade out a few seconds later. Each agent that used a skill
// keeps its own list; only the selected agent's list is seen.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmSkMonitorProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkMonitorAgentProc(const FrameMsg* msg, uptr value, uptr out);

// UI messages of the agent views, each {agent, skill, ...}.
enum : u32 {
    GM_UI_SKILL_ACTIVATION_DONE = 0x10000024,         // {agent, skill}
    GM_UI_SKILL_INSTANT = 0x10000025,                 // {agent, skill}
    GM_UI_SKILL_ACTIVATION_INTERRUPTED = 0x10000026,  // {agent, skill}
    GM_UI_SKILL_ACTIVATION_STARTED = 0x10000027,      // {agent, skill, seconds (float bits)}
};

// A list's child id is its agent's id plus this; agent ids stay below 0xFFFFFF.
inline constexpr u32 GM_SKMONITOR_LIST_BASE = 0x1000000;
inline constexpr u32 GM_SKMONITOR_AGENT_LIMIT = 0xFFFFFF;
// Bar ids: never reused until the range wraps.
inline constexpr u32 GM_SKMONITOR_FIRST_ACTIVATION = 0x2000000;
inline constexpr u32 GM_SKMONITOR_LAST_ACTIVATION = 0x2FFFFFE;
inline constexpr u32 GM_SKMONITOR_FIRST_INSTANT = 0x1000000;
inline constexpr u32 GM_SKMONITOR_LAST_INSTANT = 0x1FFFFFE;
inline constexpr u32 GM_SKMONITOR_BAR_STYLE = 0x100;
inline constexpr float GM_SKMONITOR_SHOWN_SECONDS = 5.0f;

// The id after `id` in the range of `first`.
u32 GmSkMonitorNextBar(u32 id, u32 first, u32 last);

// What the monitor reads and asks of the world around it.
struct GmSkMonitorWorld {
    u32 (*selectedAgent)();
    u32 (*currentTarget)();
    bool (*callKeyHeld)();
    void (*noteSkill)(u32 skill);  // the help guide's recent skills
    void (*callSkill)(u32 agent, u32 skill);
};
void GmSkMonitorSetWorldForTest(const GmSkMonitorWorld* world);  // null: the game's

// Tests: the shown agent and next layer of a monitor, or a list's current bar ids.
struct GmSkMonitorState {
    u32 shown;
    u32 nextLayer;
};
GmSkMonitorState GmSkMonitorStateOf(u32 monitor);
struct GmSkMonitorListState {
    u32 agent;
    u32 activation;
    u32 instant;
};
GmSkMonitorListState GmSkMonitorListStateOf(u32 list);
void GmSkMonitorListSetBarsForTest(u32 list, u32 activation, u32 instant);
