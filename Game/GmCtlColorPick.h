// The colour picker: a grid of colour swatches (item dyes or packed colour bytes) from which the player
// picks one. Each swatch is a child button that grows while hovered or selected; the picker tells its
// parent the chosen index. The swatch art and the spring that sizes the swatches are class-wide.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;
struct HandleRecord;

// The creation record (frame message 9's parameter points at it).
struct GmColorPickParam {
    const u32* colours;
    u32 source;      // GM_COLORPICK_SOURCE_*
    u32 firstBlank;  // swatch 0 shows no colour: a choice of none
    u32 count;
    u32 rows;        // at least 1
    i32 selected;    // -1: none
};
enum : u32 {
    GM_COLORPICK_SOURCE_DYE = 0,   // item dye values
    GM_COLORPICK_SOURCE_BYTE = 1,  // packed colour bytes: colour in the high four bits, shade in the low four
};

// Control messages of the picker.
enum : u32 {
    CTL_COLORPICK_GET_SELECTION = 64,  // out: i32* the selected index, -1 for none
    CTL_COLORPICK_SELECT = 65,         // value: index below the count; selects the swatch as a click does
    CTL_COLORPICK_SET_COLORS = 66,     // value: const GmColorPickColors*; the same count as at creation
};
struct GmColorPickColors {
    const u32* colours;
    i32 selected;
};
// The picker's notification to its parent: the index chosen (notification argument).
inline constexpr u32 GM_COLORPICK_NOTIFY_CHOSEN = 6;

// The swatch's own message: value const GmColorSwatchArt*.
inline constexpr u32 GM_COLORSWATCH_SET_ART = 75;
struct GmColorSwatchArt {
    HandleRecord* art;      // the swatch art list
    HandleRecord* colours;  // the picker's colour list
    u32 blank;
};

// The swatch art: a 128 x 32 list of four 32 x 32 cells (the frame, unused, the highlighted frame and
// the neutral swatch that each colour recolours).
enum : u32 {
    GM_COLORSWATCH_CELL_FRAME = 0,
    GM_COLORSWATCH_CELL_HIGHLIGHT = 2,
    GM_COLORSWATCH_CELL_NEUTRAL = 3,
    GM_COLORSWATCH_CELLS = 4,
};
inline constexpr u32 GM_COLORSWATCH_CELL_SIZE = 32;
inline constexpr float GM_COLORSWATCH_SMOOTHING = 0.075f;  // seconds
inline constexpr float GM_COLORSWATCH_SCALE_REST = 0.85f;
inline constexpr float GM_COLORSWATCH_SCALE_EMPHASIS = 1.0f;

u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlColorSwatchProc(const FrameMsg* msg, uptr value, uptr out);
// A button that adds style bits 0x1C000 (radio, on press, no mark) and leaves the painting to its user.
u32 GmCtlColorSwatchBaseProc(const FrameMsg* msg, uptr value, uptr out);

// One step of a swatch's scale toward its target.
void GmCtlColorSwatchStep(float* scale, float* velocity, float target, float dt);

// Tests.
// The creation record as given (zeroed for a frame never created).
GmColorPickParam GmCtlColorPickParamForTest(u32 frame);
i32 GmCtlColorPickSelectedForTest(u32 frame);
// The player clicks swatch `index`.
void GmCtlColorPickClickForTest(u32 frame, u32 index);
// What a swatch holds now.
struct GmColorSwatchState {
    float scale, target, velocity;
    u32 cell;
    u32 blank;
};
GmColorSwatchState GmCtlColorSwatchStateForTest(u32 swatch);
// The recolouring of a copy of the neutral swatch (GrTextureAdjustColor by default); null restores it.
using GmColorPickAdjustFn = void (*)(HandleRecord* texture, float mode, float v1, float v2, float v3, float v4);
void GmCtlColorPickSetAdjustForTest(GmColorPickAdjustFn adjust);
