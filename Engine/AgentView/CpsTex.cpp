// Blank composite textures, region copies (plain and coloured through a mask) and the cape.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelApi.h"
#include "Text/ConstColor.h"
#include "Text/ConstWorld.h"

namespace {

// Fills composite textures in two ways. Component textures are copied region by region into the
// texture a model holds for a blit id, either plain or recoloured through an optional mask. A cape
// is painted in layers onto one target: background, overlay pattern, trim, then emblem. Region
// tables and sizes are in full-size texels, and a low texture halves them. Handles fetched for a
// step are closed in the same function, while returned ones pass to the caller. The lock covers
// the cape call record and counter, not the drawing.
constexpr u32 WIDTH_MASK = 0x7FFFFFFF;

struct Bounds {
    u32 x0, y0, x1, y1;
};

// The union of the regions, starting from the target's size as the first corner, divided.
Bounds RegionBounds(HGrTexture target, const ConstRect* rects, u32 count, u32 divisor) {
    const CIGrTextureData* data = GrTextureFromHandle(target)->data;
    // The far corner starts at 0 so that the first region raises it. With no regions the box stays
    // inverted, and x1 - x0 would wrap as unsigned.
    Bounds b{data->width, data->height, 0, 0};
    for (u32 i = 0; i < count; ++i) {
        b.x0 = std::min(b.x0, rects[i].left);
        b.y0 = std::min(b.y0, rects[i].top);
        b.x1 = std::max(b.x1, rects[i].right);
        b.y1 = std::max(b.y1, rects[i].bottom);
    }
    // Dividing after the union rounds down just as CopyRegion does, so its subtractions cannot go
    // below zero: a left edge of 65 becomes 32 in both places when low.
    return {b.x0 / divisor, b.y0 / divisor, b.x1 / divisor, b.y1 / divisor};
}

// The source holds just the box around the regions, so it is read relative to the bounds while the
// target is written at the absolute place. With b.x0 = 64 and divisor 1, a region from 96 to 128
// reads source columns 32 to 64 and lands at 96.
void CopyRegion(HGrTexture target, HGrTexture source, const ConstRect& r, const Bounds& b, u32 divisor,
                u32 mode) {
    const u32 x0 = r.left / divisor, y0 = r.top / divisor, x1 = r.right / divisor, y1 = r.bottom / divisor;
    const u32 rect[4] = {x0 - b.x0, y0 - b.y0, x1 - b.x0, y1 - b.y0};
    const u32 point[2] = {x0, y0};
    GrTextureBltRect(target, point, source, rect, 0, mode);
}

// Rounds up: 100 gives 128, 128 stays 128 and 0 gives 1. The value must not exceed 0x80000000, the
// highest power that fits.
u32 NextPowerOfTwo(u32 v) {
    u32 p = 1;
    while (p < v) p <<= 1;
    return p;
}

void Adjust(HGrTexture texture, const float* v) {
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
}

// The order here is the one Adjust hands on and the trim presets follow; index 0 is the lightness,
// which the cape code changes directly.
void TransformValues(const ConstColorTransform& t, float* v) {
    v[0] = t.lightness;
    v[1] = t.scale1;
    v[2] = t.hueAngle;
    v[3] = t.saturation;
    v[4] = t.scale4;
}

// Just the lowest byte selects the colour, so 0x1234 and 0x34 give the same values.
void ByteColourValues(u32 packed, float* v) {
    ConstColorTransform t{};
    ConstColorFromByte(packed & 0xFF, &t);
    TransformValues(t, v);
}

// Emblem colour presets by trim type 1..13.
constexpr float kTrimPresets[13][5] = {
    {0.15f, 0.6f, 0, 0, 1.0f},       {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f},   {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f}, {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1.0f},        {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0, 0, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

// A copy of the file laid into the target at the point, coloured, unpacked and laid over again.
void Overlay(HGrTexture target, u32 fileId, u32 cacheMode, const u32* point, const float* values) {
    HGrTexture copy = CompositeTextureGet(fileId, cacheMode, nullptr);
    // This first pass uses the file's own colours, so it has to come before the adjustment.
    GrTextureBlt(target, point, copy, 5);
    Adjust(copy, values);
    GrTextureUnpack(copy, 1);
    GrTextureBlt(target, point, copy, 3);
    HandleClose(copy);
}

std::mutex g_capeLock;
std::vector<CompositeCapeDrawCall> g_capeDraws;
u32 g_capesCreated = 0;

}  // namespace

HGrTexture CompositeMaskedCopy(HGrTexture source, HGrTexture mask, u32 width, u32 height) {
    // Both sides take the larger power of two: a 100 by 40 box gives a 128 by 128 copy.
    const u32 side = std::max(NextPowerOfTwo(width), NextPowerOfTwo(height));
    const u32 size[2] = {side, side};
    HGrTexture copy = GrTextureCreateBlank(IMG_FMT_DXT5, size, 0, GR_TEX_EDITABLE);
    GrTextureBlt(copy, nullptr, source, 0);
    GrTextureBlt(copy, nullptr, mask, 4);
    return copy;
}

// The model hands out two handles. The second is closed here, and the caller must close the
// returned one, which is null when the model has no such texture.
HGrTexture CompositeModelTexture(HModel model, u32 blitId) {
    HGrTexture own = nullptr;
    HGrTexture second = nullptr;
    ModelGetTexture(model, blitId, &own, &second);
    if (second) HandleClose(second);
    return own;
}

void CompositeNamedColourValues(u32 colour, float* values5) {
    const ConstColorRecord* record = ConstColorGet(colour);
    for (u32 i = 0; i < 5; ++i) {
        const float v = LeReadF32(record->bytes + i * 4);
        // Table values that are no number would poison every texel they touch.
        values5[i] = std::isfinite(v) ? v : 0.0f;
    }
}

HGrTexture CompositeTextureCreate(u32 kind, u32 low, u32 flags) {
    ASSERT(kind < CPS_TEXTURE_KINDS);
    const u32* row = ConstCompositeTextureKinds(kind);
    const u32 divisor = low ? 2 : 1;
    // The top bit of the width word is not part of the width and is masked off before halving:
    // 0x80000200 gives 512, or 256 when low.
    const u32 size[2] = {(row[0] & WIDTH_MASK) / divisor, row[1] / divisor};
    if (low) flags |= 0x8;
    return GrTextureCreateBlank(row[2], size, 0, flags);
}

void CompositeTextureCopyRegions(HModel model, HGrTexture source, u32 sex, u32 profession, u32 blitId,
                                 u32 componentIndex, u32 low, u32 blitMode) {
    ASSERT(blitId < CPS_BLIT_IDS);
    ASSERT(componentIndex < CPS_COMPONENTS);
    ASSERT(profession < CPS_PROFESSIONS);
    ASSERT(low <= 1);
    HGrTexture target = CompositeModelTexture(model, blitId);
    if (!target) return;
    u32 count = 0;
    const ConstRect* rects = ConstCompositeGetRects(profession, sex, blitId, componentIndex, &count);
    const u32 divisor = low ? 2 : 1;
    const Bounds b = RegionBounds(target, rects, count, divisor);
    for (u32 i = 0; i < count; ++i) CopyRegion(target, source, rects[i], b, divisor, blitMode);
    HandleClose(target);
}

namespace Composite {

// With a mask, each region is copied plain and then covered by the coloured masked copy in mode 3.
// Without one, a coloured duplicate is copied in the caller's blit mode.
void ITextureBlit(HModel model, HGrTexture source, u32 sex, u32 profession, u32 blitId, u32 componentIndex,
                  u32 low, u32 blitMode, const CompositeColor* colour, HGrTexture mask) {
    ASSERT(blitId < CPS_BLIT_IDS);
    ASSERT(componentIndex < CPS_COMPONENTS);
    ASSERT(profession < CPS_PROFESSIONS);
    ASSERT(low <= 1);
    ASSERT(colour);
    HGrTexture target = CompositeModelTexture(model, blitId);
    if (!target) {
        LogPrintA(2, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    u32 count = 0;
    const ConstRect* rects = ConstCompositeGetRects(profession, sex, blitId, componentIndex, &count);
    // Without regions the bounds hold nothing; the masked copy would have no size.
    if (count == 0) {
        HandleClose(target);
        return;
    }
    const u32 divisor = low ? 2 : 1;
    const Bounds b = RegionBounds(target, rects, count, divisor);
    HGrTexture coloured;
    if (mask) {
        coloured = CompositeMaskedCopy(source, mask, b.x1 - b.x0, b.y1 - b.y0);
    } else {
        // Colouring changes the texture in place, so it works on a duplicate and the caller's
        // source keeps its colours.
        coloured = GrTextureDuplicate(source);
    }
    colour->Apply(coloured);
    for (u32 i = 0; i < count; ++i) {
        if (mask) CopyRegion(target, source, rects[i], b, divisor, blitMode);
        CopyRegion(target, coloured, rects[i], b, divisor, mask ? 3 : blitMode);
    }
    HandleClose(coloured);
    HandleClose(target);
}

}  // namespace Composite

HandleRecord* CompositeCapeTextureCreate(u32 low) {
    HGrTexture texture = CompositeTextureCreate(2, low, GR_TEX_EDITABLE);
    std::lock_guard<std::mutex> hold(g_capeLock);
    ++g_capesCreated;
    return texture;
}

// A nonzero colour replaces both the background and pattern colours of the cape. Without a cape,
// pattern 0 is drawn in that colour, with no overlay, trim or emblem; without a colour, the cape's
// own words are read, hence the first assertion.
void CompositeCapeTextureDraw(HandleRecord* target, u32 low, const u32* cape, u32 colour) {
    ASSERT_MSG(cape || colour, "CpsTex: neither a cape nor a colour");
    ASSERT(target);
    {
        CompositeCapeDrawCall call = {target, low, cape != nullptr, {}, colour};
        if (cape) std::memcpy(call.cape, cape, sizeof call.cape);
        std::lock_guard<std::mutex> hold(g_capeLock);
        g_capeDraws.push_back(call);
    }
    const u32 mode = low ? CPS_TEX_LOW | CPS_TEX_FROM_FULL : 0;
    const u32 divisor = low ? 2 : 1;
    const ConstGuildPattern* pattern = ConstGuildGetPattern(cape ? cape[CPS_CAPE_PATTERN] : 0);
    float values[5];

    HGrTexture background = nullptr;
    if (pattern->fileIds[0]) {
        background = CompositeTextureGet(pattern->fileIds[0], mode, nullptr);
        GrTextureBlt(target, nullptr, background, 0);
    }
    if (colour)
        CompositeNamedColourValues(colour, values);
    else
        ByteColourValues(cape[CPS_CAPE_BACKGROUND_COLOUR], values);
    // This recolours the whole target, so it must precede the other layers or they would be tinted
    // too.
    Adjust(target, values);

    const u32 overlayFile = cape && cape[CPS_CAPE_OVERLAY] ? ConstGuildGetColour(cape[CPS_CAPE_OVERLAY]) : 0;
    if (overlayFile && background) {
        // The pattern starts from the untinted background, since the adjustment above changed the
        // target alone.
        HGrTexture copy = GrTextureDuplicate(background);
        HGrTexture overlay = CompositeTextureGet(overlayFile, mode, nullptr);
        GrTextureBlt(copy, nullptr, overlay, 4);
        HandleClose(overlay);
        if (colour) {
            CompositeNamedColourValues(colour, values);
            // The background already has these same five values; taking 0.25 off the lightness
            // sets the pattern apart from it.
            values[0] -= 0.25f;
        } else {
            ByteColourValues(cape[CPS_CAPE_PATTERN_COLOUR], values);
        }
        Adjust(copy, values);
        GrTextureBlt(target, nullptr, copy, 3);
        HandleClose(copy);
    }
    if (background) HandleClose(background);

    const u32 trim = cape ? cape[CPS_CAPE_TRIM] : 0;
    // Types 1 to 13 index the presets as trim - 1, and 0 means no trim. A larger value is logged
    // and the emblem is still drawn.
    if (trim > 13) {
        LogPrintA(2, "Cape trim type %u is unknown; no trim is drawn.", trim);
    } else if (trim && pattern->fileIds[1]) {
        Overlay(target, pattern->fileIds[1], mode, nullptr, kTrimPresets[trim - 1]);
    }

    const u32 emblemFile = cape ? ConstEmblemGetFileId(cape[CPS_CAPE_EMBLEM]) : 0;
    if (emblemFile) {
        const u32 width = ConstCompositeTextureKinds(2)[0] & WIDTH_MASK;
        // The place is worked out at full size and then halved. The division by 6 comes first and
        // drops the remainder: 512 gives 85 * 4 - 64 = 276, or 138 when low. A width below 96
        // would wrap below zero.
        const u32 point[2] = {(width / 6 * 4 - 64) / divisor, 0};
        ByteColourValues(cape[CPS_CAPE_EMBLEM_COLOUR], values);
        Overlay(target, emblemFile, mode, point, values);
    }
}

std::vector<CompositeCapeDrawCall> CompositeCapeTakeDrawsForTest() {
    std::lock_guard<std::mutex> hold(g_capeLock);
    std::vector<CompositeCapeDrawCall> out;
    // The swap empties the record, so each call returns the draws since the previous one; the
    // creation counter is left as it is.
    out.swap(g_capeDraws);
    return out;
}

u32 CompositeCapeCreatedForTest() {
    std::lock_guard<std::mutex> hold(g_capeLock);
    return g_capesCreated;
}
