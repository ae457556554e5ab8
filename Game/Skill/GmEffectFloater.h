// The effect floater: a short-lived frame that plays an icon's pop-in. It draws one render model taken
// from the icon's image and moves its opacity, position and scale along three key tracks; when the
// last key is reached it stops and tells its parent (6), which shows its own image again and destroys
// the floater.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrModel.h"

u32 GmEffectFloaterProc(const FrameMsg* msg, uptr value, uptr out);

// Interpolation kinds of a key (the kind of the later key of a pair decides); any other kind holds the
// earlier value.
enum : u32 {
    GM_FLOATER_HOLD = 0,
    GM_FLOATER_LINEAR = 1,
    GM_FLOATER_CUBIC = 2,      // ease-in: f^3
    GM_FLOATER_CUBE_ROOT = 3,  // f^(1/3)
};
// A key's step is the time since the key before it.
struct GmFloaterKey {
    float step;
    u32 kind;
    float value;
};
struct GmFloaterPointKey {
    float step;
    u32 kind;
    float x;
    float y;
};
// The creation record. The floater takes its own reference on the model and copies the tracks; every
// track holds a key, and the rectangle is ordered (x0 <= x1, y0 <= y1).
struct GmEffectFloaterParam {
    HGrModel model;
    float rect[4];  // x0, y0, x1, y1 of the model
    float base[2];  // the drawn size at scale 1
    const GmFloaterKey* opacity;
    u32 opacityCount;
    const GmFloaterPointKey* position;
    u32 positionCount;
    const GmFloaterKey* scale;
    u32 scaleCount;
};
// With this style the position and the drawn size are fractions of the parent's size.
inline constexpr u32 GM_FLOATER_STYLE_RELATIVE = 0x400;
inline constexpr u32 GM_FLOATER_DONE = 6;

// The value between two keys at key times t0 < t1 for the kind of the later key, at time t in [t0, t1].
float GmEffectFloaterEval(u32 kind, float t, float t0, float v0, float t1, float v1);

// The pop-in of an effect monitor's icon: a floater child `childId` of the icon (style 0x480) over the
// image's model and rectangle, base size 1 x 1, fading in over 0.2 s while it grows from a quarter to
// 1.6 times (icons with style 0x400) or 4 times its size, back to its own size at 0.5 s. The caller
// keeps its model reference.
u32 GmEffectCreateFloater(u32 icon, u32 childId, HGrModel model, const float rect[4]);

// Tests: the floater's state.
struct GmEffectFloaterState {
    float time;
    float duration;
    float opacity;
    float x, y;
    float scale;
    u32 finished;
};
GmEffectFloaterState GmEffectFloaterStateOf(u32 frame);
