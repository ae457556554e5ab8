// Curves and glyphs of the floating models.
#include "Game/Labels/AtModelFloat.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Camera/GmCam.h"
#include "Os/PrApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// File ids of the glyph textures. AtModelNumberMaterialFile picks one by number kind, sign and
// relation, and AtModelNumberMaterial turns that id into the material made from it.
constexpr u32 AT_NUMBER_FILE_RISE = 265565;
constexpr u32 AT_NUMBER_FILE_KIND2 = 265566;
constexpr u32 AT_NUMBER_FILE_FALL = 265567;
constexpr u32 AT_NUMBER_FILE_FALL_FRIENDLY = 265568;
constexpr u32 AT_NUMBER_FILE_KIND1 = 265569;
constexpr u32 AT_NUMBER_DIGITS = 5;
// The position in this array is also the slot in s_atNumberMaterials, so a file added here gets
// its material and its lookup without further changes.
constexpr u32 AT_NUMBER_FILES[] = {AT_NUMBER_FILE_RISE, AT_NUMBER_FILE_KIND2, AT_NUMBER_FILE_FALL,
                                   AT_NUMBER_FILE_FALL_FRIENDLY, AT_NUMBER_FILE_KIND1};
constexpr u32 AT_NUMBER_FILE_COUNT = sizeof(AT_NUMBER_FILES) / sizeof(AT_NUMBER_FILES[0]);
constexpr u32 AT_NUMBER_TEXTURE_FLAGS = 32;
constexpr u32 AT_NUMBER_BLEND = 7;
// AtModelFriendly compares against this relation: an agent in view counts as friendly with any
// other value.
constexpr u32 AT_HOSTILE_RELATION = 3;
// Tiny starting size set in AtModelLabelFinish. It stands until the first Step puts the curve's
// scale in its place.
constexpr float AT_MODEL_START_SCALE = 0.0025f;
constexpr float AT_MODEL_GAP = 10;

// Owned handles, null outside the span between AtModelFloatInit and AtModelFloatShutdown. Init
// relies on the nulls to notice that it runs twice.
HandleRecord* s_atNumberMaterials[AT_NUMBER_FILE_COUNT] = {};
HandleRecord* s_atIconList = nullptr;

// Keys of the three curve kinds; each kind lasts 1.25 s.
constexpr AtModelKey AT_SCALE_0[] = {{0, 0.7574010f}};
// Starts at 0.001 and not at 0 because Step destroys a label whose alpha is 0: a first step of
// zero length would otherwise end it at once.
constexpr AtModelKey AT_ALPHA_0[] = {{0, 0.001f},          {0.2008650f, 0.3713700f}, {0.4240390f, 1},
                                     {0.8373910f, 1},      {1.0808760f, 0.3713700f}, {1.25f, 0}};
constexpr AtModelKey AT_RISE_0[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtModelKey AT_SCALE_1[] = {{0, 0.7574010f}, {0.0787900f, 1.2301040f}, {0.2488860f, 0.8841400f}};
constexpr AtModelKey AT_ALPHA_1[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr AtModelKey AT_SCALE_2[] = {{0, 0.4321340f}, {0.2186910f, 0.7574010f}};
constexpr AtModelKey AT_RISE_2[] = {{0, 22.102146f}};

// Takes the count from the array type, so a curve's key count cannot drift from its table. The
// curve keeps a pointer to the keys, which therefore need static storage.
template <u32 N>
constexpr AtModelCurve AtCurve(const AtModelKey (&keys)[N], u32 mode) {
    return {keys, N, mode};
}

// Indexed by the AT_CURVE_KIND values. Kinds 0 and 1 share the rise keys but not the mode: with
// two keys the spline starts and ends at half the linear speed and is faster in the middle.
const AtModelCurveKind AT_CURVE_KINDS[AT_CURVE_KIND_COUNT] = {
    {AtCurve(AT_SCALE_0, AT_CURVE_SPLINE), AtCurve(AT_ALPHA_0, AT_CURVE_SPLINE), AtCurve(AT_RISE_0, AT_CURVE_LINEAR)},
    {AtCurve(AT_SCALE_1, AT_CURVE_SPLINE), AtCurve(AT_ALPHA_1, AT_CURVE_SPLINE), AtCurve(AT_RISE_0, AT_CURVE_SPLINE)},
    {AtCurve(AT_SCALE_2, AT_CURVE_LINEAR), AtCurve(AT_ALPHA_1, AT_CURVE_LINEAR), AtCurve(AT_RISE_2, AT_CURVE_LINEAR)},
};

// Writes a whole new transform with a uniform scale, so successive calls replace the scale and do
// not multiply it.
void AtModelSetScale(HandleRecord* model, float scale) {
    GrMatrixRecord m;
    const float r0[4] = {scale, 0, 0, 0}, r1[4] = {0, scale, 0, 0}, r2[4] = {0, 0, scale, 0};
    GrMatrixFromRows(&m, r0, r1, r2);
    GrModelSetTransform(model, 0, m);
}

// Left squared because AtModelBaseScale takes the squared distance. The camera call also fills
// target and fov, which are not needed here.
float AtModelEyeDistanceSquared(u32 agent) {
    float eye[3] = {}, target[3] = {}, fov = 0, p[3] = {};
    GmCamGetView(eye, target, &fov);
    AvGetAgentPosition(p, agent);
    const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

float AtModelCurveEval(const AtModelKey* keys, u32 count, float time, u32 mode) {
    if (count == 0) return 0;
    ASSERT(keys);
    // The first key whose time is not below `time`.
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (keys[mid].time < time) lo = mid + 1;
        else hi = mid;
    }
    // Past the last key the end value holds. A lone key gives a constant, whichever side of it the
    // time is on.
    if (lo >= count || count == 1) return keys[count - 1].value;
    // At a key's own time its value exactly (the mix there is only that value up to rounding).
    if (lo == 0 || keys[lo].time == time) return keys[lo].value;
    const u32 i = lo - 1;
    const float span = keys[i + 1].time - keys[i].time;
    const float f = span != 0 ? (time - keys[i].time) / span : 0;
    const float p1 = keys[i].value, p2 = keys[i + 1].value;
    if (mode != AT_CURVE_SPLINE) return p1 + f * (p2 - p1);
    // The first and last segments lack an outer neighbour, so the nearer end value is used twice
    // and no key outside the array is read.
    const float p0 = i > 0 ? keys[i - 1].value : p1;
    const float p3 = i + 2 < count ? keys[i + 2].value : p2;
    // Uniform Catmull-Rom in nested form: f = 0 gives p1 and f = 1 gives p2. Uneven key spacing is
    // not weighed in, and the result can overshoot the keys, which is why Step clamps scale and
    // alpha.
    return p1 + f * ((p2 - p0) / 2 + f * (p0 + 2 * p2 - (p3 + 5 * p1) / 2 + f * ((p3 + 3 * p1 - p0 - 3 * p2) / 2)));
}

// Peels digits off from the lowest up, then writes them reversed after the sign. -105 gives minus,
// 1, 0, 5 and returns 4; 123456 stops after five digits and gives plus, 2, 3, 4, 5, 6. Zero is a
// single glyph without a sign.
u32 AtModelNumberGlyphs(i32 number, u32 glyphs[AT_GLYPH_MAX]) {
    ASSERT(glyphs);
    if (number == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // The magnitude in 64 bits: the smallest number has no 32-bit one.
    u64 magnitude = number < 0 ? static_cast<u64>(-static_cast<i64>(number)) : static_cast<u64>(number);
    u32 digits[AT_NUMBER_DIGITS];
    u32 count = 0;
    while (magnitude && count < AT_NUMBER_DIGITS) {
        digits[count++] = static_cast<u32>(magnitude % 10);
        magnitude /= 10;
    }
    glyphs[0] = number < 0 ? AT_GLYPH_MINUS : AT_GLYPH_PLUS;
    for (u32 k = 0; k < count; ++k) glyphs[1 + k] = digits[count - 1 - k];
    return count + 1;
}

// Centres the advances, not the quads, on x = 0. Three glyphs start at -24, -8 and 8; each quad is
// 32 wide with an advance of 16, so neighbours overlap by half.
void AtModelGlyphSpan(u32 k, u32 n, float* x0, float* x1) {
    *x0 = -8.0f * static_cast<float>(n) + AT_GLYPH_ADVANCE * static_cast<float>(k);
    *x1 = *x0 + AT_GLYPH_SIZE;
}

// The texture is a grid of 4 by 4 cells, filled row by row. The minus glyph, 10, sits in column 2
// of row 2: u and v both run from 0.5 to 0.75.
void AtModelGlyphCell(u32 glyph, float uv[4]) {
    uv[0] = 0.25f * static_cast<float>(glyph % 4);
    uv[1] = uv[0] + 0.25f;
    uv[2] = 0.25f * static_cast<float>(glyph / 4);
    uv[3] = uv[2] + 0.25f;
}

// The relation matters for kind 0 alone, and there just for numbers that are not positive; zero
// counts with the negative ones. The 0 for other kinds matches no entry, so AtModelNumberMaterial
// answers it with null.
u32 AtModelNumberMaterialFile(u32 kind, i32 number, bool friendly) {
    switch (kind) {
        case 0:
            if (number > 0) return AT_NUMBER_FILE_RISE;
            return friendly ? AT_NUMBER_FILE_FALL_FRIENDLY : AT_NUMBER_FILE_FALL;
        case 1:
            return AT_NUMBER_FILE_KIND1;
        case 2:
            return AT_NUMBER_FILE_KIND2;
        default:
            return 0;
    }
}

const AtModelCurveKind& AtModelCurveKindOf(u32 kind) {
    ASSERT(kind < AT_CURVE_KIND_COUNT);
    return AT_CURVE_KINDS[kind];
}

// Reads the last key of each curve, so a curve without keys must not be put in the table. In kind
// 0 the scale ends at 0 and the other two at 1.25, which gives 1.25.
float AtModelCurveKindDuration(u32 kind) {
    const AtModelCurveKind& k = AtModelCurveKindOf(kind);
    float d = 0;
    for (const AtModelCurve* c : {&k.scale, &k.alpha, &k.rise}) d = std::max(d, c->keys[c->count - 1].time);
    return d;
}

float AtModelCurveValue(const AtModelCurve& curve, float time) {
    return AtModelCurveEval(curve.keys, curve.count, time, curve.mode);
}

// Text scale 1 with preference 100 gives 0.8 + 0.7 = 1.5, and preference 0 gives 0.7. In view, a
// squared distance of 1000000 multiplies by 1.1 - 0.1 = 1; nearer agents get up to 1.1. The floor
// of 0.5 also catches distances large enough to turn the factor negative.
float AtModelBaseScale(float textScale, u32 preference, bool inView, float distanceSquared) {
    float s = std::min(1 / textScale, 1.0f) * (static_cast<float>(preference) * 0.01f * 0.8f + 0.7f);
    if (inView) s *= 1.1f - distanceSquared * 3.3333333e-7f * 0.3f;
    return std::max(s, 0.5f);
}

bool AtModelFriendly(u32 agent) {
    return AvAgentHasView(agent) && AvGetCharRelation(agent) != AT_HOSTILE_RELATION;
}

AtModelLabel::~AtModelLabel() {
    if (model) HandleClose(model);
    model = nullptr;
}

// Recomputes scale, alpha and height from the total time alive, so uneven frame times do not add
// up to drift in the position. A label without a model is left alone and reported as alive.
bool AtModelLabel::Step(float dt) {
    if (!model) return true;
    // Only the three kinds are ever set.
    ASSERT(curveKind < AT_CURVE_KIND_COUNT);
    time += dt;
    if (time > AtModelCurveKindDuration(curveKind)) {
        // The frame procedures delete the label on the destroy message, so no member may be
        // touched after this call.
        FrameDestroy(frame);
        return false;
    }
    const AtModelCurveKind& k = AtModelCurveKindOf(curveKind);
    const float scaled = std::max(AtModelCurveValue(k.scale, time) * baseScale, 0.0f);
    alpha = std::clamp(AtModelCurveValue(k.alpha, time), 0.0f, 1.0f);
    // Built on baseOffset, which AtModelLabelFinish saved after the sideways push. The rise is
    // scaled like the model, so larger labels climb further.
    offset[1] = AtModelCurveValue(k.rise, time) * baseScale + baseOffset[1];
    if (alpha == 0 || scaled == 0) {
        FrameDestroy(frame);
        return false;
    }
    FrameSetOpacity(frame, alpha);
    AtModelSetScale(model, scaled);
    Place();
    AtLabelApplyPosition(this);
    return true;
}

// Needs agent, modelWidth and offset already set, since the scale, the placement and the push use
// them. The order matters: place first, push off the others, save the result as the base offset,
// and join the list last.
void AtModelLabelFinish(AtModelLabel* label) {
    if (label->model) AtModelSetScale(label->model, AT_MODEL_START_SCALE);
    const bool inView = AvAgentHasView(label->agent);
    label->baseScale = AtModelBaseScale(FrameGetTextScale(), PrGetNumber(AT_MODEL_SCALE_PREFERENCE), inView,
                                        inView ? AtModelEyeDistanceSquared(label->agent) : 0.0f);
    label->flags |= AT_FLAG_OVER_CHEST;
    label->Place();
    AtLabelApplyPosition(label);
    // The new label has not joined yet, so this counts the other labels alone.
    const u32 others = AtFloatCount();
    if (others >= 2) {
        AtFloatSeparate(label, AT_MODEL_GAP);
    } else if (others == 1) {
        // A lone other label whose rect is still all zero offers nothing to overlap with. The new
        // one then moves by its own scaled width plus the gap: a width of 48 at scale 1 moves it
        // by 58.
        const float* r = AtFloatFirst()->rect;
        if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0) AtFloatSeparate(label, AT_MODEL_GAP);
        else AtFloatMoveX(label, label->modelWidth * label->baseScale + AT_MODEL_GAP);
    }
    // Saved after the push; taken earlier, Step would not start its rise from the place the
    // separation chose.
    label->baseOffset[0] = label->offset[0];
    label->baseOffset[1] = label->offset[1];
    AtLabelHide(label);
    // This message drives Step, so without the subscription the label would neither rise nor end.
    FrameSubscribe(label->frame, FRAME_MSG_RENDER_BEGIN);
    AtFloatJoin(label);
    FrameEnable(label->frame, 0);
}

// Must be paired with AtModelFloatShutdown: a second call while materials are held is fatal. The
// local texture handle is closed once its material exists, and the material handle is what stays.
void AtModelFloatInit() {
    for (u32 i = 0; i < AT_NUMBER_FILE_COUNT; ++i) {
        if (s_atNumberMaterials[i]) FATAL("number glyphs made twice");
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(AT_NUMBER_FILES[i], name);
        HandleRecord* texture = GrTextureCreateFromFile(name, AT_NUMBER_TEXTURE_FLAGS);
        s_atNumberMaterials[i] =
            GrMaterialCreate(1, &texture, &AT_NUMBER_BLEND, nullptr, nullptr, nullptr, AT_MODEL_MATERIAL_FLAGS, 0);
        if (texture) HandleClose(texture);
    }
    if (!s_atIconList) s_atIconList = UiIconImageListCreate(0, 0);
}

// Nulls what it closes, so that Init can run again and a number destroyed later finds no icon list
// to return its cell to.
void AtModelFloatShutdown() {
    for (HandleRecord*& m : s_atNumberMaterials) {
        if (m) HandleClose(m);
        m = nullptr;
    }
    if (s_atIconList) HandleClose(s_atIconList);
    s_atIconList = nullptr;
}

// The handle stays owned by the table, so callers must not close it. Null for an id outside the
// table or outside the time between Init and Shutdown.
HandleRecord* AtModelNumberMaterial(u32 file) {
    for (u32 i = 0; i < AT_NUMBER_FILE_COUNT; ++i)
        if (AT_NUMBER_FILES[i] == file) return s_atNumberMaterials[i];
    return nullptr;
}

HandleRecord* AtModelIconList() {
    return s_atIconList;
}

// Corners go left to right, first at y0 and then at y1. The two triangles share the edge between
// corners 1 and 2; with base 4 the indices are 4, 5, 6, 6, 5, 7.
void AtModelQuad(float x0, float y0, float x1, float y1, const float uv[4], AtModelVertex out[4], u16 indices[6],
                 u16 base) {
    out[0] = {x0, y0, 0, uv[0], uv[3]};
    out[1] = {x1, y0, 0, uv[1], uv[3]};
    out[2] = {x0, y1, 0, uv[0], uv[2]};
    out[3] = {x1, y1, 0, uv[1], uv[2]};
    const u16 order[6] = {0, 1, 2, 2, 1, 3};
    for (u32 i = 0; i < 6; ++i) indices[i] = static_cast<u16>(base + order[i]);
}

// Puts quad k at vertex 4k and index 6k. AtModelNumberGlyphs returns at most six glyphs, which
// just fills the two arrays.
u32 AtModelNumberGeometry(i32 number, AtModelVertex vertices[AT_MODEL_MAX_VERTICES],
                          u16 indices[AT_MODEL_MAX_INDICES]) {
    u32 glyphs[AT_GLYPH_MAX];
    const u32 n = AtModelNumberGlyphs(number, glyphs);
    for (u32 k = 0; k < n; ++k) {
        float x0 = 0, x1 = 0, uv[4];
        AtModelGlyphSpan(k, n, &x0, &x1);
        AtModelGlyphCell(glyphs[k], uv);
        AtModelQuad(x0, 0, x1, AT_GLYPH_SIZE, uv, vertices + 4 * k, indices + 6 * k, static_cast<u16>(4 * k));
    }
    return n;
}
