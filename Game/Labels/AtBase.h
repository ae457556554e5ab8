// What every label that follows an agent on the game view shares: the agent, where its point falls
// on the screen, the placed rectangle, hiding off screen, the translucent background and picking the
// agent by clicking the label.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

inline constexpr u32 AT_FLAG_BACKGROUND = 0x01;
inline constexpr u32 AT_FLAG_DARK = 0x02;
inline constexpr u32 AT_FLAG_HIDDEN = 0x04;
inline constexpr u32 AT_FLAG_BUBBLE_A = 0x08;
inline constexpr u32 AT_FLAG_CLICKABLE = 0x10;
inline constexpr u32 AT_FLAG_OVER_HEAD = 0x20;
inline constexpr u32 AT_FLAG_OVER_CHEST = 0x40;
inline constexpr u32 AT_FLAG_BUBBLE_B = 0x80;

// UI messages a clickable label sends: the agent asked for ({2 or 3, agent}) and the hovered agent.
inline constexpr u32 AT_MSG_AGENT_CLICKED = 0x100000b0;
inline constexpr u32 AT_MSG_AGENT_HOVERED = 0x10000183;

// The models the labels add to their frames' content draw with the interface: its render layer and
// material flags.
inline constexpr u32 AT_MODEL_RENDER_LAYER = 6;
inline constexpr u32 AT_MODEL_MATERIAL_FLAGS = 0x3E0;

struct AtLabel {
    AtLabel() = default;
    AtLabel(const AtLabel&) = delete;
    AtLabel& operator=(const AtLabel&) = delete;
    virtual ~AtLabel() = default;
    // Projects and places the label for this frame; false when it is off the screen (hidden).
    virtual bool Place();

    u32 agent = 0;
    float position[2] = {};
    float rect[4] = {};  // low x, low y, high x, high y
    float anchor[2] = {};
    u32 flags = 0;
    u32 frame = 0;
    float offset[2] = {};
    float scale = 1.0f;
    u32 style = 2;
    i32 value = 0;
};

// The label's point on the screen, showing or hiding the label; false when hidden.
bool AtLabelProject(AtLabel* label);
// Projection, then the rect from child 0's measured size plus 3 (child 0 kept on the anchor).
bool AtLabelPlace(AtLabel* label);
// The rect of a w x h label round the anchor, kept within the game view's width.
void AtLabelSetRect(AtLabel* label, float width, float height);
// The same within a view `viewWidth` wide.
void AtLabelSetRectIn(AtLabel* label, float width, float height, float viewWidth);
void AtLabelShow(AtLabel* label);
void AtLabelHide(AtLabel* label);
void AtLabelApplyPosition(AtLabel* label);
// Whether the clip point (x, y, w) lies on the screen.
bool AtLabelOnScreen(float x, float y, float w);
// The fallback procedure of every kind of label: the messages a kind leaves to it end here.
u32 AtLabelProc(const FrameMsg* msg, uptr value, uptr out);
