// The score chart's plot ("History"): one line per team of a chosen score quantity over the match's
// time, with a time axis. Its geometry lives here apart from the frame so that it can be checked
// against exact arithmetic and timed.
//
// Plot units: samples lie 32/15 units apart when drawn, while scrolling counts 2 units a sample (the
// overflow, the first sample drawn and the opening pair's run). Values are bytes: above 255 draws at
// 255.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr float SCORE_SAMPLE_SPACING = 32.0f / 15.0f;
inline constexpr float SCORE_PLOT_BOTTOM = 12.0f;  // value 0 sits this high
inline constexpr float SCORE_RIBBON_HALF_WIDTH = 1.5f;
inline constexpr u32 SCORE_LABEL_STEP = 32;     // plot units between time labels
inline constexpr u32 SCORE_LABEL_SECONDS = 30;  // seconds a label step stands for
inline constexpr u32 SCORE_LABEL_CHARS = 16;
inline constexpr float SCORE_DEFAULT_WIDTH = 512.0f, SCORE_DEFAULT_HEIGHT = 256.0f;
// The dynamic vertex sets index with 16 bits: a ribbon keeps below that many vertices (a plot wider
// than 21,845 units draws its first part).
inline constexpr u32 SCORE_RIBBON_MAX_VERTICES = 65533;

struct ScorePoint {
    float x, y;
};

// How far the content reaches past the plot: max(0, 2 x samples - floor(width)).
u32 ScoreHistoryOverflow(u32 samples, float width);
// The vertex budget of a row (0 when nothing is drawn, below 4 included).
u32 ScoreRibbonBudget(u32 samples, u32 offset, float width);
// Builds a row's ribbon: vertices in plot units and a triangle list of 3 x budget - 6 indices.
// The arrays are cleared first; once reserved, a rebuild allocates nothing.
u32 ScoreRibbonBuild(const u32* values, u32 samples, u32 offset, float width, float height,
                     Array<ScorePoint>* vertices, Array<u16>* indices);
// Label text for a second count: "%u:%02u:%02u" from an hour on, else "%02u:%02u".
void ScoreHistoryLabelText(u32 seconds, char16_t* out, u32 size);
// The labels of the visible span: their x and second count.
struct ScoreLabel {
    float x;
    u32 seconds;
};
void ScoreHistoryLabels(u32 offset, float width, Array<ScoreLabel>* out);

// The scroll bar's following of new content: given the overflow, the bar's range maximum and
// position, the new maximum and position (the position moves only when the bar sat at its end).
struct ScoreFollow {
    u32 maximum;
    u32 position;
    bool rangeChanged;
    bool moved;
};
ScoreFollow ScoreChartFollow(u32 overflow, u32 maximum, u32 position);

// ---- The frames ----------------------------------------------------------------------------------------
struct FrameMsg;
// The plot; creation parameter: the column (0..2). Its own messages:
enum : u32 {
    SCORE_HISTORY_SET_ROW_VISIBLE = 64,  // value: const u32[2] {row index, visible}
    SCORE_HISTORY_SET_COLUMN = 65,       // value: column
    SCORE_HISTORY_SCROLL = 66,           // value: position, not negative
};
// It tells its parent 6 with the content overflow whenever samples arrive.
inline constexpr u32 SCORE_HISTORY_NOTIFY_OVERFLOW = 6;
u32 ScoreHistoryProc(const FrameMsg* msg, uptr value, uptr out);
// The window's remembered quantity (process-wide, 2 at start).
u32 ScoreChartColumnForTest();
void ScoreChartSetColumnForTest(u32 column);
