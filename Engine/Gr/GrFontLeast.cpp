// Least forms of the fonts and of the font upkeep the device calls each frame and at its last
// destruction. A font records its ranges; every character advances one cell width, so measures are
// exact in tests; a text model is a quad over its line box that records what it was built from.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr GrFontSize BUILTIN_CELL = {18, 21};
// Text models are numbered in their debug id from here, clear of the frame models' tag.
constexpr u32 TEXT_MODEL_BASE = 0x10000000u;
// The records form a ring: model n uses slot n % 4096, so model 4096 overwrites what model 0 left.
constexpr u32 TEXT_MODEL_KEPT = 4096;

u32 s_live;
u32 s_created;
u32 s_built;
GrTextModelSeen s_models[TEXT_MODEL_KEPT];
// The serial each slot holds. It starts as all zeros, so a lookup must also check the serial
// against s_built before it trusts a slot.
u32 s_modelSerial[TEXT_MODEL_KEPT];

// Counts itself in its constructor and destructor, so s_live follows the objects themselves and
// not the handles to them.
class GrFontLeast final : public HandleObject {
public:
    GrFontLeast() {
        ++s_live;
        ++s_created;
    }
    ~GrFontLeast() override { --s_live; }
    bool builtin = false;
    GrFontSize cell{};
    std::vector<GrFontRangeSeen> ranges;
};

GrFontLeast* FontOf(HandleRecord* font) {
    auto* f = HandleGet<GrFontLeast>(font, GR_FONT_HANDLE_KEY);
    ASSERT_MSG(f, "GrFont: no font");
    return f;
}

HandleRecord* NewFont(GrFontSize cell, bool builtin) {
    auto* f = new GrFontLeast;
    f->cell = cell;
    f->builtin = builtin;
    return HandleCreate(f, "HGrFont", GR_FONT_HANDLE_KEY);
}

// Pixels of the run and how many characters it holds, stopping before the first that would pass max.
u32 MeasurePixels(const GrFontLeast* f, const char16_t* text, i32 length, u64 maxPixels, u32 flags, u64* pixels) {
    u64 w = 0;
    u32 count = 0;
    bool pendingUnderscore = false;
    // A negative length turns into the largest count, which leaves the terminating 0 as the only
    // end of the text.
    const u64 end = length < 0 ? UINT64_MAX : static_cast<u64>(length);
    for (u64 i = 0; i < end && text[i]; ++i) {
        // The first underscore is only held as pending; a second one directly after it takes a
        // cell and clears the mark. "_A" counts 2 characters in one cell, "__A" counts 3 in two.
        if ((flags & 2) && text[i] == u'_' && !pendingUnderscore) {
            pendingUnderscore = true;
            ++count;
            continue;
        }
        pendingUnderscore = false;
        // Only characters that take room are tested, so a pending underscore is counted even when
        // the width is used up. With cells of 18 and a limit of 40, two characters fit (36) and
        // the third would reach 54.
        if (w + f->cell.width > maxPixels) break;
        w += f->cell.width;
        ++count;
    }
    *pixels = w;
    return count;
}

}  // namespace

void GrFontFrameUpdate() {
    GrLeastTrace("GrFontFrameUpdate", 0);
}

void FntColorAge(u32 freeAll) {
    GrLeastTrace("FntColorAge", freeAll);
}

HandleRecord* GrFontCreate(u32, GrFontSize size) {
    return NewFont(size, false);
}

HandleRecord* GrFontCreateBuiltin() {
    return NewFont(BUILTIN_CELL, true);
}

void GrFontAddRange(HandleRecord* font, u32 first, u32 end, const char16_t* fileName) {
    GrFontLeast* f = FontOf(font);
    ASSERT(fileName);
    f->ranges.push_back({first, end, fileName});
}

GrFontSize GrFontGetSize(HandleRecord* font) {
    return FontOf(font)->cell;
}

void GrFontMeasureText(HandleRecord* font, const char16_t* text, i32 length, float maxWidth, float textSize,
                       u32 flags, u32* outCount, float* outWidth) {
    const GrFontLeast* f = FontOf(font);
    ASSERT(text);
    ASSERT(textSize > 0);
    ASSERT(outCount || outWidth);
    const double h = f->cell.height;
    // Rounded to whole pixels; 2^32 and above (or no number at all) is no limit.
    const double limit = (h * maxWidth + textSize / 2.0) / textSize;
    u64 maxPixels = UINT64_MAX;
    // Adding half a unit and cutting the fraction rounds to the nearest pixel. Height 21, maxWidth
    // 50 and textSize 10 give 105.5, so 105 pixels: five cells of 18, reported as 10 * 90 / 21,
    // about 42.86. Negative limits become 0.
    if (!(limit >= 4294967296.0)) maxPixels = limit > 0 ? static_cast<u64>(limit) : 0;
    u64 pixels = 0;
    const u32 count = MeasurePixels(f, text, length, maxPixels, flags, &pixels);
    if (outCount) *outCount = count;
    if (outWidth) *outWidth = h > 0 ? static_cast<float>(textSize * static_cast<double>(pixels) / h) : 0;
}

HandleRecord* GrFontBuildModel(HandleRecord* font, const char16_t* text, i32 length, float textSize,
                               const float position[3], const float clip[4], u32 color, u32 flags) {
    GrFontLeast* f = FontOf(font);
    ASSERT(text);
    ASSERT(textSize > 0);
    float width = 0;
    // An infinite width lifts the limit, so the whole run is measured. The count may be null
    // because the width is asked for.
    GrFontMeasureText(font, text, length, INFINITY, textSize, flags, nullptr, &width);
    const float x0 = position[0], y0 = position[1], x1 = x0 + width, y1 = y0 + textSize, z = position[2];
    // Five floats a vertex, x, y, z, u, v, in the order upper left, upper right, lower left, lower
    // right; v is 0 at the upper edge.
    const float vertices[20] = {x0, y1, z, 0, 0, x1, y1, z, 1, 0, x0, y0, z, 0, 1, x1, y0, z, 1, 1};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HandleRecord* geoset = GrGeosetCreate(GR_FVF_FRAME, 4, vertices, 6, indices);
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    GrModelSetLayer(model, 6);
    const u32 serial = s_built++;
    GrModelSetDebugId(model, TEXT_MODEL_BASE + serial);
    GrTextModelSeen& seen = s_models[serial % TEXT_MODEL_KEPT];
    s_modelSerial[serial % TEXT_MODEL_KEPT] = serial;
    seen.font = f;
    // The slot may still hold an older model's text, since slots are reused in place. A pointer
    // handed out earlier for this slot shows the new model from here on.
    seen.text.clear();
    seen.length = 0;
    // The length goes on counting after the stored text is full: 1500 characters give length 1500
    // and 1024 kept.
    for (i32 i = 0; (length < 0 || i < length) && text[i]; ++i, ++seen.length)
        if (seen.length < GR_TEXT_MODEL_TEXT_KEPT) seen.text.push_back(text[i]);
    seen.textSize = textSize;
    std::copy(position, position + 3, seen.position);
    // The clip rectangle is only recorded; the quad above keeps its full size.
    std::copy(clip, clip + 4, seen.clip);
    seen.color = color;
    seen.flags = flags;
    return model;
}

GrFontSeen GrFontGetForTest(HandleRecord* font) {
    const GrFontLeast* f = FontOf(font);
    // The initialiser stops at the reference count, so levels, spacing and spaceAdvance are zero.
    return {f->builtin, f->cell, f->ranges, f->RefCount()};
}

u32 GrFontLiveCountForTest() {
    return s_live;
}

u32 GrFontCreatedCountForTest() {
    return s_created;
}

const GrTextModelSeen* GrFontGetModelForTest(HandleRecord* model) {
    const u32 id = GrLeastGetModel(model).debugId;
    if (id < TEXT_MODEL_BASE) return nullptr;
    const u32 serial = id - TEXT_MODEL_BASE;
    // Rejects serials not yet given out and those already overwritten. With 5000 models built, 904
    // to 4999 pass.
    if (serial >= s_built || s_built - serial > TEXT_MODEL_KEPT) return nullptr;
    return s_modelSerial[serial % TEXT_MODEL_KEPT] == serial ? &s_models[serial % TEXT_MODEL_KEPT] : nullptr;
}

u32 GrFontBuildCountForTest() {
    return s_built;
}
