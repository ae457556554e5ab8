// The graphics options page and its advanced panel. The page (one at a time, on the options window's
// graphics tab) picks the display mode, refresh rate, multisampling, interface scale and an overall
// quality level; a new display mode is kept only when the player confirms it in a countdown dialog.
// The panel sets the single quality choices that the level sets together. Below the frames are their
// rules that hold no frames: the resolution and refresh lists built from the adapter's display modes,
// the quality level that the page's slider shows, the quality presets, and the gamma conversions.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

struct FrameMsg;

// ---- Frames ---------------------------------------------------------------------------------------
// The page; creation parameter 0. A second page while one exists is a failed check.
u32 DlgOptGrProc(const FrameMsg* msg, uptr value, uptr out);
// The countdown dialog: a message dialog whose creation parameter is the coded question; it counts
// down from 15 s and answers revert (9) at 0. Its buttons answer revert (9) and keep (11).
u32 DlgTimeoutProc(const FrameMsg* msg, uptr value, uptr out);
// The advanced panel; it tells its parent 6 after each change and refreshes on UI_DLG_GR_REFRESH.
u32 DlgGraphicsProc(const FrameMsg* msg, uptr value, uptr out);

// The page's children.
enum : u32 {
    UI_OPT_GR_CHILD_COUNTDOWN = 0,  // while a new display mode waits for confirmation
    UI_OPT_GR_CHILD_ERROR = 1,      // the device refused the mode
    UI_OPT_GR_CHILD_ADVANCED = 2,
    UI_OPT_GR_CHILD_HEADER = 3,
    UI_OPT_GR_CHILD_RESOLUTION = 5,
    UI_OPT_GR_CHILD_REFRESH = 7,
    UI_OPT_GR_CHILD_MULTISAMPLE = 9,
    UI_OPT_GR_CHILD_QUALITY_HIGH = 12,
    UI_OPT_GR_CHILD_QUALITY = 13,
    UI_OPT_GR_CHILD_SCALE = 15,
};
// The panel's children with a value.
enum : u32 {
    UI_DLG_GR_CHILD_HEADER = 0,
    UI_DLG_GR_CHILD_TERRAIN = 2,
    UI_DLG_GR_CHILD_REFLECTIONS = 4,
    UI_DLG_GR_CHILD_TEXTURE = 6,
    UI_DLG_GR_CHILD_SHADOW = 8,
    UI_DLG_GR_CHILD_SHADER = 10,
    UI_DLG_GR_CHILD_GAMMA = 12,
    UI_DLG_GR_CHILD_FILTER = 13,
    UI_DLG_GR_CHILD_POST_PROCESS = 14,
    UI_DLG_GR_CHILD_VSYNC = 15,
    UI_DLG_GR_CHILD_PLAYER_RESOLUTION = 16,
    UI_DLG_GR_CHILD_INTERFACE = 17,
    UI_DLG_GR_CHILD_DETECT = 18,
};
inline constexpr u32 UI_DLG_GR_REFRESH = 64;  // control message: show the current settings again
// The countdown's timer and the countdown's answers.
inline constexpr i32 UI_DLG_TIMEOUT_TIMER = 0;
inline constexpr u32 UI_DLG_TIMEOUT_REVERT = 9;
inline constexpr u32 UI_DLG_TIMEOUT_KEEP = 11;

// When even the way back to the last display mode fails, the page tells the player and ends the
// program; tests replace both (null restores them).
struct UiOptGrFatal {
    void (*alert)(const char* message, u32 link);
    void (*quit)();
};
void UiOptGrSetFatalForTest(const UiOptGrFatal* fatal);
// Selects the drop-list entry whose value (read as signed) is nearest `value`, the first of equals;
// the user's file may hold values that no entry has.
void UiOptGrSelectNearest(u32 dropList, i32 value);

// ---- Resolutions ----------------------------------------------------------------------------------
// Modes below these are not offered full screen.
inline constexpr u32 UI_OPT_GR_MIN_BITS = 24;
inline constexpr u32 UI_OPT_GR_MIN_WIDTH = 800;
inline constexpr u32 UI_OPT_GR_MIN_HEIGHT = 600;
// Adapters list a few hundred modes; a driver that never ends its list is cut here.
inline constexpr u32 UI_OPT_GR_MAX_MODES = 100'000;
inline constexpr u32 UI_OPT_GR_PROFILE_FULL_SCREEN = 0;
inline constexpr u32 UI_OPT_GR_PROFILE_WINDOWED = 2;

struct UiOptGrResolution {
    u32 profile;  // 2 windowed (the first record), 0 full screen
    u32 width;    // 0 for the windowed record
    u32 height;
    u32 firstRefresh;  // index into the refresh list
    u32 refreshCount;
};
struct UiOptGrResolutions {
    std::vector<UiOptGrResolution> records;  // the windowed record, then by width, then height
    std::vector<u32> refresh;                // per record: 0 (the default rate), then rates ascending
};
// Mode `index` of the adapter: false past the last one.
using UiOptGrModeProc = bool (*)(u32 index, u32* width, u32* height, u32* bits, u32* refresh);
// The windowed record, then one record per size of at least 800 x 600 at 24 bits or more; a rate
// listed twice for one size is offered once.
UiOptGrResolutions UiOptGrBuildResolutions(UiOptGrModeProc mode);
// Adapter 0's modes through the device layer.
bool UiOptGrAdapterMode(u32 index, u32* width, u32* height, u32* bits, u32* refresh);

// ---- Quality --------------------------------------------------------------------------------------
inline constexpr u32 UI_OPT_GR_QUALITY_LEVELS = 4;
// What a quality level sets.
struct UiOptGrPreset {
    u32 terrain;        // map detail preference 2, choice 5
    u32 reflections;    // map detail preference 1, choice 2
    u32 shader;         // device setting 9, choice 3
    u32 filter;         // device setting 12, number 23
    u32 shadow;         // agent-view shadow level, choice 4
    u32 textureLod;     // device setting 13, number 22
    u32 postProcess;    // flag 44
    u32 playerResolution;  // flag 82
};
inline constexpr UiOptGrPreset UI_OPT_GR_PRESETS[UI_OPT_GR_QUALITY_LEVELS] = {
    {1, 0, 1, 0, 1, 1, 0, 0},
    {2, 1, 2, 0, 2, 0, 0, 0},
    {3, 2, 3, 0, 2, 0, 1, 0},
    {3, 3, 3, 1, 3, 0, 1, 1},
};
// Sets a level's values in the map details, the device (profiles 2 and 0), the agent views and
// post-processing, stores them in the preferences (choices 5, 2, 3, 4; numbers 23, 22; flags 44, 82)
// and applies the map details. Telling the advanced panel is the caller's. Levels above 3 are failed
// checks.
void UiOptGrApplyPreset(u32 level);
// The slider's level: terrain 1, 2, 3 give 0, 1, 2 (the user's file may hold 0 or 4: the nearest,
// 0 or 2); at least 2 with post-processing on; 3 when reflections are 3 and equal to the shadows.
u32 UiOptGrQualityLevel(u32 terrain, u32 reflections, i32 shadow, bool postProcess);

// ---- Gamma ----------------------------------------------------------------------------------------
inline constexpr u32 UI_OPT_GR_GAMMA_POSITIONS = 1000;
inline constexpr u32 UI_OPT_GR_GAMMA_ONE_POSITION = 166;  // gamma 1.0
// Device setting 4 (16.16 gamma, 0 = 1.0) as a slider position; gammas outside 0.5..3.5 (any value the
// user's file allows) are clamped first so that the position stays on the slider.
u32 UiOptGrGammaPosition(u32 setting);
// A slider position (0..1000) as device setting 4 and number 8.
u32 UiOptGrGammaSetting(u32 position);

// ---- Confirmation countdown -----------------------------------------------------------------------
// A new display mode is kept only when confirmed within this many seconds.
inline constexpr u32 UI_OPT_GR_CONFIRM_SECONDS = 15;
// One timer tick: the seconds still to go after `elapsed` seconds (rounded) of `remaining`, never
// below 0 (a late or negative tick cannot wrap).
u32 UiOptGrCountdownStep(u32 remaining, float elapsed);
