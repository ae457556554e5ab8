// The game view's small overlays: the cinematic bars, fades and subtitles, the target display, the
// NPC dialogue entries, the animation monitor, the screen flash and the performance line. Each is a
// frame procedure the game view creates as one of its children; the entry points below are what the
// view calls when its UI messages ask for them.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"

struct EvtDispatchState;

// ---- Cinematic effects (child 1) ----------------------------------------------------------------------
// Children of the cinematic frame.
enum : u32 {
    GM_CINE_CHILD_SKIP = 0,
    GM_CINE_CHILD_BAR_TOP = 1,
    GM_CINE_CHILD_BAR_BOTTOM = 2,
    GM_CINE_CHILD_FADE = 3,
    GM_CINE_CHILD_TITLE = 4,
    GM_CINE_CHILD_VOTES = 5,
    GM_CINE_CHILD_SUBTITLE = 6,
};
// A frame of this style belongs to a game view made for a cinematic: it starts black.
inline constexpr u32 GM_CINE_STYLE_FOR_CINEMATIC = 1024;
u32 GmCinematicEffectsProc(const FrameMsg* msg, uptr value, uptr out);
// Each bar's height for a root of width w and height h: the height a 1.85 : 1 picture leaves,
// clamped to [h / 8, h / 2], halved.
float GmCinematicBarHeight(float width, float height);

// ---- Target display (child 110, "Target") ----------------------------------------------------------------
enum : u32 {
    GM_TARGET_CHILD_STATUS = 0,
    GM_TARGET_CHILD_BACKDROP = 1,
    GM_TARGET_CHILD_CLEAR = 2,
};
u32 GmAgentSelectionProc(const FrameMsg* msg, uptr value, uptr out);
// The clear button; its art is shared by every clear button while the procedure is registered.
u32 GmAgentSelectionClearProc(const FrameMsg* msg, uptr value, uptr out);
// The backdrop colour (0xAARRGGBB, 0 none) for a target; the facts come from the host.
u32 GmAgentSelectionBackdrop(u32 agent);

// ---- NPC dialogue entries (queued in "NpcDialogue1" and "NpcDialogue2") -------------------------------------
struct GmDialogueRecord {
    u32 agent;
    const TextWord* name;     // null shows empty
    const TextWord* message;  // null shows empty
    u32 displayMs;            // 0: from the message's length
};
// A dialogue entry frame; create parameter: const GmDialogueRecord*.
u32 GmAgentDialogueProc(const FrameMsg* msg, uptr value, uptr out);
// Queues an entry in a queue frame (style 1024 puts the portrait on the right); the entry's frame, 0
// when the queue refused it.
u32 GmAgentDialogueAdd(u32 queue, u32 style, const GmDialogueRecord* record);

// ---- Animation monitor ("AnimMonitor", child 0) and screen flash (child 9) ------------------------------
inline constexpr u32 GM_MSG_ANIM_ENTRY = 0x10000015;
inline constexpr u32 GM_MSG_ANIM_REMOVE = 0x10000016;
inline constexpr u32 GM_MSG_FLASH = 0x1000001f;
struct GmAnimEntry {
    u32 agent;
    const TextWord* name;
    const TextWord* sequence;
    const TextWord* animation;
};
u32 GmAnimProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmAnimRowProc(const FrameMsg* msg, uptr value, uptr out);
// The view's 0x10000015: makes the monitor as the view's child 0 when no child 0 exists and hands it
// the entry.
void GmAnimOnEntry(u32 view, const GmAnimEntry* entry);
// The monitor's row frame of an agent, 0 when none; the monitor's row height.
u32 GmAnimRowOf(u32 monitor, u32 agent);
float GmAnimRowHeight(u32 monitor);
// Create parameter: const u32* colour (0xAARRGGBB), which must not be null.
u32 GmOverlayProc(const FrameMsg* msg, uptr value, uptr out);
// The view's 0x1000001f: a new child 9 in the colour the record points at, fading out and gone after.
u32 GmOverlayFlash(u32 view, const u32* colour);

// ---- Performance monitor (child 7, "Perf") -------------------------------------------------------------
u32 GmPerfProc(const FrameMsg* msg, uptr value, uptr out);
// The shared sound graph (null while no perf frame exists) and the number of perf frames.
HandleRecord* GmPerfGraph();
u32 GmPerfFrameCount();
// The line a perf frame shows: coded as asked for, or decoded (empty until then).
const char16_t* GmPerfLineOf(u32 frame, bool decoded);

// ---- What the overlays ask of the client modules ------------------------------------------------------------
struct GmHudHost {
    // Mission and cinematic modules.
    bool (*toolAccess)();  // instance flag bit 2
    u32 (*instanceType)();
    u32 (*mapFlags)();
    void (*requestSkip)();
    // Selection and agent views; the agent engine's class word.
    u32 (*currentTarget)();
    u32 (*selectedAgent)();
    void (*setSelected)(u32 agent);
    bool (*hasView)(u32 agent);
    bool (*isCharacter)(u32 agent);
    u32 (*relation)(u32 agent);
    u32 (*compassColour)(u32 agent);
    u32 (*classWord)(u32 agent);
    // New references (or null) of the agent's doll model and composite.
    void (*dollModel)(u32 agent, HandleRecord** model, HandleRecord** composite);
    // The character module's composite of a player agent (0: none) and its parts 0..4.
    u32 (*compositeData)(u32 agent);
    u32 (*compositePart)(u32 agent, u32 part);
    u32 (*compositeDyes)(u32 agent, u32 part);
    // Sound, renderer, network and clock.
    void (*playSound)(u32 file);
    u32 (*soundStat)(u32 kind);
    u32 (*perfCounter)(u32 counter, u32 mode);
    void (*graphSamples)(HandleRecord* graph, const float* samples);
    u32 (*byteRate)(u32 direction);  // 0 received, 1 sent
    u32 (*nowMs)();
    // The event system's one-shot timers of the current task.
    void (*timerStart)(void (*proc)(EvtDispatchState*, const void*), u32 param, float seconds);
    void (*timerStop)(void (*proc)(EvtDispatchState*, const void*), u32 param);
};
const GmHudHost& GmHudDefaultHost();
const GmHudHost& GmHudGetHost();
// Null restores the default.
void GmHudSetHostForTest(const GmHudHost* host);
