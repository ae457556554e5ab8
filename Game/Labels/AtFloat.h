// Short-lived labels that rise from an agent and fade: the floating texts, and the list of every
// floating label on screen that a new one is pushed sideways off when it is created.
#pragma once
#include "Game/Labels/AtBase.h"

struct FrameMsg;
struct AvAnnounceText;

// A floating label: not in the overlap pass; it joins the floating list once created.
struct AtFloating : AtLabel {
    ~AtFloating() override;
    AtFloating* prevFloat = nullptr;
    AtFloating* nextFloat = nullptr;
    bool listed = false;
};

// Empties the floating list (the labels in it are left to their frames).
void AtFloatListInit();
void AtFloatJoin(AtFloating* label);
void AtFloatLeave(AtFloating* label);
u32 AtFloatCount();
AtFloating* AtFloatFirst();
// Pushes a new label sideways off the floating labels its rect overlaps, alternating sides from one
// new label to the next, and then a further `gap` when it was moved.
void AtFloatSeparate(AtLabel* label, float gap);
// Moves a label in x: offset, rect and position.
void AtFloatMoveX(AtLabel* label, float dx);

// Rise kinds of floating texts: units, units per second, and where the fade-in ends and the
// fade-out starts as fractions of the distance.
struct AtFloatRise {
    float distance, speed, fadeInEnd, fadeOutStart;
};
inline constexpr u32 AT_FLOAT_RISE_KINDS = 2;
const AtFloatRise& AtFloatRiseOf(u32 kind);
// The alpha (0..255) at fraction p of the rise.
u32 AtFloatRiseAlpha(u32 kind, float p);
inline constexpr float AT_FLOAT_START_Y = -15;
inline constexpr u32 AT_FLOAT_CHILD_TEXT = 2;

// The agent views' announcement is the floating text's creation record: agent, style, coded text,
// colour word, text style, rise flag (non-zero: kind 0).
using AtFloatRecord = AvAnnounceText;
// Frame procedure of floating texts (creation parameter: const AtFloatRecord*).
u32 AtFloatProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: the side the next separation takes (true: toward smaller x after its flip).
bool AtFloatSideForTest();
void AtFloatSetSideForTest(bool side);
