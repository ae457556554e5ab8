// The rising 3-D numbers and texts over agents: key-frame curves, the digit glyphs of numbers and
// the labels that carry the models.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/Labels/AtFloat.h"

struct HandleRecord;
struct AvAnnounceRecord;

struct AtModelKey {
    float time;
    float value;
};
inline constexpr u32 AT_CURVE_LINEAR = 0;
inline constexpr u32 AT_CURVE_SPLINE = 1;

// The curve's value at `time` (keys sorted by time): linear or Catmull-Rom between keys, the end
// keys' values outside them, 0 without keys.
float AtModelCurveEval(const AtModelKey* keys, u32 count, float time, u32 mode);

inline constexpr u32 AT_GLYPH_MINUS = 10;
inline constexpr u32 AT_GLYPH_PLUS = 11;
inline constexpr u32 AT_GLYPH_MAX = 6;  // the sign and five digits
inline constexpr float AT_GLYPH_ADVANCE = 16;
inline constexpr float AT_GLYPH_SIZE = 32;
inline constexpr float AT_NUMBER_HEIGHT = 52;

// The glyphs of a number, left to right; returns their count. Numbers of 100000 and above in
// magnitude show their five lowest digits.
u32 AtModelNumberGlyphs(i32 number, u32 glyphs[AT_GLYPH_MAX]);
// Glyph k of n spans x from x0 to x1; its texture cell is u0..u1, v0..v1.
void AtModelGlyphSpan(u32 k, u32 n, float* x0, float* x1);
void AtModelGlyphCell(u32 glyph, float uv[4]);

inline constexpr u32 AT_NUMBER_KIND_COUNT = 3;
// The archive file of a number's glyphs; 0 (no label) for a kind above 2. `friendly`: the relation
// agent is in view with a relation other than 3.
u32 AtModelNumberMaterialFile(u32 kind, i32 number, bool friendly);

// ---- The floating models: 3-D texts and numbers -------------------------------------------------
inline constexpr u32 AT_CURVE_KIND_POSITIVE = 0;
inline constexpr u32 AT_CURVE_KIND_NEGATIVE = 1;
inline constexpr u32 AT_CURVE_KIND_TEXT = 2;
inline constexpr u32 AT_CURVE_KIND_COUNT = 3;
struct AtModelCurve {
    const AtModelKey* keys;
    u32 count;
    u32 mode;
};
struct AtModelCurveKind {
    AtModelCurve scale, alpha, rise;
};
const AtModelCurveKind& AtModelCurveKindOf(u32 kind);
// The largest last-key time of the kind's three curves.
float AtModelCurveKindDuration(u32 kind);
float AtModelCurveValue(const AtModelCurve& curve, float time);

// The base scale of a floating model: shrunk by a text scale above 1 (one below leaves it), times the
// preference's factor and, with the agent in view, a factor of its squared distance from the eye;
// never below 0.5.
float AtModelBaseScale(float textScale, u32 preference, bool inView, float distanceSquared);
inline constexpr u32 AT_MODEL_SCALE_PREFERENCE = 7;

struct AtModelLabel : AtFloating {
    ~AtModelLabel() override;
    // Per frame: the curves at the time alive; false when the frame was destroyed.
    bool Step(float dt);

    float baseOffset[2] = {};
    HandleRecord* model = nullptr;
    float modelWidth = 0, modelHeight = 0;
    float alpha = 1;
    u32 relationAgent = 0;
    u32 curveKind = 0;
    float time = 0;
    float baseScale = 1;
};
// The end of both kinds' creation: scale, placement, pushed off the other floating labels, listed.
void AtModelLabelFinish(AtModelLabel* label);
// Whether the agent is in view with a relation other than 3.
bool AtModelFriendly(u32 agent);

// The glyph materials, made with the labels and freed with them.
void AtModelFloatInit();
void AtModelFloatShutdown();
HandleRecord* AtModelNumberMaterial(u32 file);
// The icon list whose cells the numbers with a skill icon take, one each.
HandleRecord* AtModelIconList();

// Vertices (x, y, z, u, v) and indices of a number's glyph quads; returns the glyph count.
struct AtModelVertex {
    float x, y, z, u, v;
};
inline constexpr u32 AT_MODEL_MAX_VERTICES = 4 * AT_GLYPH_MAX;
inline constexpr u32 AT_MODEL_MAX_INDICES = 6 * AT_GLYPH_MAX;
u32 AtModelNumberGeometry(i32 number, AtModelVertex vertices[AT_MODEL_MAX_VERTICES],
                          u16 indices[AT_MODEL_MAX_INDICES]);
// A quad from (x0, y0) to (x1, y1) over the texture cell u0..u1, v0..v1 (v1 at y0).
void AtModelQuad(float x0, float y0, float x1, float y1, const float uv[4], AtModelVertex out[4], u16 indices[6],
                 u16 base);

// The records are the agent views' announcements: a number's eight fields at words 0, 1, 2, 4, 6,
// 7, 8, 9; a text's six at words 0 to 5.
using AtModelNumberRecord = AvAnnounceRecord;
using AtModelTextRecord = AvAnnounceRecord;
inline constexpr u32 AT_NUMBER_ICON_IN_MODEL = 1;
inline constexpr u32 AT_NUMBER_ICON_AS_TEXT = 2;
u32 AtModelNumberProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtModelTextProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: the icon-list cell of a number's frame (none: AT_MODEL_NO_CELL).
inline constexpr u32 AT_MODEL_NO_CELL = 0xFFFFFFFFu;
u32 AtModelNumberIconCellForTest(u32 frame);
