// What the performance overlay does without the graphics interfaces: graph records, selection,
// toggles, samples, the layout and the label text.
#include "Engine/Dx/DxTwinHud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/rtl/Str.h"
#include "Os/Platform/Font/PlatFont.h"

namespace DxTwin {

namespace {

// Two vertices make one separate line, so a list can hold boxes, grid lines and ticks that do not
// touch.
void AddLine(std::vector<DxHudVertex>* lines, float x0, float y0, float x1, float y1, u32 colour) {
    lines->push_back({x0, y0, 0, 1, colour});
    lines->push_back({x1, y1, 0, 1, colour});
}

void AddBox(std::vector<DxHudVertex>* lines, float left, float top, float right, float bottom, u32 colour) {
    AddLine(lines, left, top, right, top, colour);
    AddLine(lines, right, top, right, bottom, colour);
    AddLine(lines, right, bottom, left, bottom, colour);
    AddLine(lines, left, bottom, left, top, colour);
}

// Clearing the pointer makes a second call harmless. The quads stay, since they hold no graphics
// resource.
void ReleaseLabels(DxHudLabels* labels) {
    if (labels->texture) labels->texture->Release();
    labels->texture = nullptr;
}

// The share of the texture's height that one label row takes, for HudAddLabel's v coordinates. A
// height of 0, before any texture exists, gives 0 instead of a division by zero.
float Step(const DxHudLabels& labels) {
    return labels.height ? static_cast<float>(HUD_ROW) / static_cast<float>(labels.height) : 0.0f;
}

// The overlay's face: opened once, the built-in design when the font file is missing.
PlatFont LabelFont() {
    static const PlatFontFace* face = PlatFontOpenFace(PlatFontFamilyOf("Verdana"), HUD_ROW, false);
    PlatFont font{};
    font.size = face ? PlatFontCellHeight(face) : HUD_ROW;
    font.face = face;
    return font;
}

}  // namespace

DxPerfHud* HudCreate(const GrDdiCallbacks* (*core)(), u32 deviceIndex) {
    auto* o = new DxPerfHud;
    // The function is stored rather than its result, and HudToggleKey calls it on each use, so the
    // callback table may appear after the overlay is created.
    o->core = core;
    o->deviceIndex = deviceIndex;
    return o;
}

void HudDestroyGraph(DxPerfGraph* g) {
    if (!g) return;
    ReleaseLabels(&g->title);
    ReleaseLabels(&g->value);
    ReleaseLabels(&g->legend);
    ReleaseLabels(&g->toggle);
    delete g;
}

void HudDestroy(DxPerfHud* overlay) {
    if (!overlay) return;
    for (DxPerfGraph* g : overlay->graphs) HudDestroyGraph(g);
    delete overlay;
}

DxPerfGraph* HudCurrent(const DxPerfHud* o) {
    return o->current < o->graphs.size() ? o->graphs[o->current] : nullptr;
}

// The slot is emptied but not erased, because ids are indices into the list and erasing would
// shift the later ones. If the current graph goes, the next one is selected.
void HudRemoveGraph(DxPerfHud* o, u32 id) {
    if (id >= o->graphs.size() || !o->graphs[id]) return;
    HudDestroyGraph(o->graphs[id]);
    o->graphs[id] = nullptr;
    if (o->current == id) HudSelectGraph(o, false);
}

// Steps to the next filled slot, wrapping at the ends: with slots 0 and 2 filled, going forwards
// from 0 passes 1 and stops at 2. The list needs at least one entry, as the step takes a remainder
// by its size. If every slot is empty, the index becomes 0 and HudCurrent answers null.
void HudSelectGraph(DxPerfHud* o, bool backwards) {
    const u32 n = static_cast<u32>(o->graphs.size());
    u32 i = o->current < n ? o->current : 0;
    const u32 start = i;
    do {
        i = backwards ? (i == 0 ? n - 1 : i - 1) : (i + 1) % n;
    } while (!o->graphs[i] && i != start);
    // Back at an empty entry: none.
    o->current = o->graphs[i] ? i : 0;
}

void HudToggleKey(DxPerfHud* o, u32 key) {
    u32 bit;
    if (key >= '0' && key <= '9')
        bit = key - '0';
    else if (key >= 'a' && key <= 'v')
        bit = key - 'a' + 10;
    else
        return;  // 'w' to 'z' would name bits beyond the mask
    // The digits name bits 0 to 9 and the letters 10 to 31, so 'c' is bit 12.
    DxPerfGraph* g = HudCurrent(o);
    if (!g) return;
    g->toggleMask ^= 1u << bit;
    g->relayout = 1;
    const GrDdiCallbacks* core = o->core ? o->core() : nullptr;
    // The core gets the whole mask, not the changed bit, and the local change stands even without
    // a callback.
    if (core && core->perfGraphSetBackEndValue) core->perfGraphSetBackEndValue(g->id, g->toggleMask);
}

// Writes one sample per series at the cursor, which runs round the points as a ring. Only y
// changes, as HudLayout has set x. With a range of 0 to 100, top 100 and bottom 400, a sample of
// 75 gives d = 0.75 and y = 100 + 300 * 0.25 = 175. `samples` must hold seriesCount values.
void HudAddSample(DxPerfGraph* g, const float* samples) {
    if (g->points.empty() || g->points[0].empty()) return;
    const u32 n = static_cast<u32>(g->points[0].size());
    // A new layout may have shortened the points since the last sample, which would leave the
    // cursor past the end.
    if (g->cursor >= n) g->cursor = 0;
    const float top = g->box[3], bottom = g->box[1];
    const float span = g->maximum - g->minimum;
    for (u32 i = 0; i < g->seriesCount; ++i) {
        float d = span != 0.0f ? (samples[i] - g->minimum) / span : 0.0f;
        // NaN fails every comparison: it goes to the bottom line with the values below the range.
        if (!(d > 0.0f)) d = 0.0f;
        if (d > 1.0f) d = 1.0f;
        g->points[i][g->cursor].y = top + (bottom - top) * (1.0f - d);
    }
    if (++g->cursor >= n) g->cursor = 0;
}

// Adds a label as two triangles, six vertices in all, both wound the same way. The row picks a
// horizontal strip of the shared texture: with a step of 0.25, row 2 covers v from 0.5 to 0.75.
void HudAddLabel(std::vector<DxHudQuadVertex>* quads, float x, float y, u32 row, float step, u32 colour) {
    const float w = static_cast<float>(HUD_LABEL_WIDTH), h = static_cast<float>(HUD_ROW);
    const float v0 = static_cast<float>(row) * step, v1 = static_cast<float>(row + 1) * step;
    const DxHudQuadVertex tl{x, y, 0, 1, colour, 0, v0}, tr{x + w, y, 0, 1, colour, 1, v0};
    const DxHudQuadVertex bl{x, y + h, 0, 1, colour, 0, v1}, br{x + w, y + h, 0, 1, colour, 1, v1};
    quads->insert(quads->end(), {tl, tr, bl, tr, br, bl});
}

// Places everything for a back-buffer size; `points` must already have an entry per series. For
// 1280 x 720, span is 1088, the graph runs from x 4 to 1092 and y 144 to 576, and each series gets
// 544 points, two pixels apart. Without `sized`, the points keep their samples and the rest is
// rebuilt.
void HudLayout(DxPerfGraph* g, u32 width, u32 height, bool sized) {
    const i64 span = static_cast<i64>(width) - 192;
    const float left = 4, right = static_cast<float>(span + 4);
    const u32 h60 = static_cast<u32>(60ull * height / 100);
    const float top = static_cast<float>((height - h60) / 2), bottom = top + static_cast<float>(h60);
    g->box[0] = left, g->box[1] = bottom, g->box[2] = right, g->box[3] = top;
    if (sized) {
        // A back buffer narrower than the margins gets no points rather than a wrapped count.
        const u32 count = span > 0 ? static_cast<u32>(span / 2) : 0;
        for (u32 i = 0; i < g->seriesCount; ++i) {
            std::vector<DxHudVertex>& p = g->points[i];
            p.resize(count);
            for (u32 j = 0; j < count; ++j)
                p[j] = {left + 2.0f * static_cast<float>(j), bottom, 0, 1, g->colours[i]};
        }
    }
    g->lines.clear();
    AddBox(&g->lines, left, top, right, bottom, HUD_WHITE);
    for (u32 i = 1; i <= 9; ++i) {
        const float y = top + static_cast<float>(i) * (bottom - top) * 0.1f;
        AddLine(&g->lines, left + 1, y, right, y, HUD_GRID);
    }
    g->value.quads.clear();
    const float valueStep = Step(g->value);
    // Labels run from the top down while rows count up, hence 9 - a. In the order of
    // HudValueLabels, row 9 is the maximum and row 0 is one tenth above the minimum, so the bottom
    // line has no label.
    for (u32 a = 0; a <= 9; ++a)
        HudAddLabel(&g->value.quads, std::floor(right) + 1,
                    static_cast<float>(std::floor(top + a * 0.1 * (bottom - top))) - 8, 9 - a, valueStep,
                    HUD_WHITE);

    float* lb = g->legendBox;
    // The legend is 120 wide and ends 4 short of the right edge: 1156 to 1276 for a width of 1280.
    lb[0] = static_cast<float>(static_cast<i64>(width) - 124), lb[2] = lb[0] + 120;
    lb[1] = top, lb[3] = top + static_cast<float>(HUD_ROW * g->seriesCount);
    AddBox(&g->lines, lb[0], lb[1], lb[2], lb[3], HUD_WHITE);
    g->legend.quads.clear();
    const float legendStep = Step(g->legend);
    for (u32 i = 0; i < g->seriesCount; ++i)
        HudAddLabel(&g->legend.quads, std::floor(lb[0]) + 2,
                    std::floor(lb[1]) + static_cast<float>(HUD_ROW * i), i, legendStep, g->colours[i]);

    float* tb = g->toggleBox;
    // Four zeros mean that there is no toggle box, and the title code below tests for exactly
    // that.
    tb[0] = tb[1] = tb[2] = tb[3] = 0;
    g->toggle.quads.clear();
    if (g->toggleCount) {
        tb[0] = lb[0], tb[2] = lb[2];
        tb[1] = lb[3] + 20, tb[3] = tb[1] + static_cast<float>(20 * g->toggleCount);
        AddBox(&g->lines, tb[0], tb[1], tb[2], tb[3], HUD_WHITE);
        const float toggleStep = Step(g->toggle);
        for (u32 i = 0; i < g->toggleCount; ++i) {
            const float c = std::floor(tb[1]) + 2 + static_cast<float>(20 * i);
            const float bl = tb[0] + 2, bt = c, br = tb[0] + 18, bb = c + 16;
            AddBox(&g->lines, bl, bt, br, bb, HUD_WHITE);
            // Bit i is the one HudToggleKey flips for the i-th key, so the boxes follow the order
            // 0 to 9, then a to v.
            const bool on = (g->toggleMask >> i) & 1;
            if (on) {
                // The tick is two lines that meet a third of the way across, 2 above the bottom
                // edge.
                const float mx = bl + (br - bl) / 3, my = bb - 2;
                AddLine(&g->lines, bl + 1, (bt + bb) / 2, mx, my, HUD_WHITE);
                AddLine(&g->lines, mx, my, br - 1, bt + 1, HUD_WHITE);
            }
            HudAddLabel(&g->toggle.quads, std::floor(tb[0]) + 20, c, i, toggleStep,
                        on ? HUD_WHITE : HUD_TOGGLE_OFF);
        }
    }

    g->title.quads.clear();
    const float titleStep = Step(g->title);
    HudAddLabel(&g->title.quads, std::floor(left) + 1, std::floor(top) - 16, 0, titleStep, HUD_WHITE);
    HudAddLabel(&g->title.quads, std::floor(lb[0]) + 1, std::floor(lb[1]) - 16, 1, titleStep, HUD_WHITE);
    if (tb[0] != 0 || tb[1] != 0 || tb[2] != 0 || tb[3] != 0)
        HudAddLabel(&g->title.quads, std::floor(tb[0]) + 1, std::floor(tb[1]) - 16, 2, titleStep, HUD_WHITE);
}

void HudValueLabels(float minimum, float maximum, char16_t out[10][17]) {
    const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
    // A range close above a multiple of ten has whole tenths: 100 is labelled in steps of 10
    // without decimals, while 5 gives steps of 0.50.
    const char* format = std::fmod(range, 10.0) < 0.01 ? "%0.0f" : "%0.2f";
    for (u32 k = 1; k <= 10; ++k) {
        char text[64];
        std::snprintf(text, sizeof text, format, minimum + range * (k * 0.1));
        u32 n = 0;
        // The text is cut at 16 characters, which leaves the 17th place for the terminator.
        for (; n < 16 && text[n]; ++n) out[k - 1][n] = static_cast<char16_t>(static_cast<u8>(text[n]));
        out[k - 1][n] = 0;
    }
}

// Rounds the height up to a power of two. If a row were 16 high, 3 labels would need 48 and get
// 64, while 4 would fit 64 exactly. No labels give 0, which Step allows for.
u32 HudLabelHeight(u32 count) {
    u32 h = HUD_ROW * count;
    if (h & (h - 1)) {
        u32 p = 1;
        while (p < h) p <<= 1;
        h = p;
    }
    return h;
}

std::vector<u8> HudRasterise(u32 count, const char16_t* const* text, u32 height) {
    std::vector<u8> bitmap(static_cast<size_t>(HUD_LABEL_WIDTH) * height * 3, 0);
    const PlatFont font = LabelFont();
    std::vector<char> utf8;
    for (u32 i = 0; i < count && HUD_ROW * i < height; ++i) {
        // A null text leaves its rows blank, and the rows below keep their places.
        const char16_t* s = text[i] ? text[i] : u"";
        // Only what fits the label's 128 texels is ever seen.
        std::vector<char16_t> head(s, s + StrLenMax(s, 4 * HUD_LABEL_WIDTH));
        head.push_back(0);
        // A UTF-16 unit needs at most 3 bytes in UTF-8, since a surrogate pair takes 4 for its two
        // units. The extra byte leaves room for a terminator.
        utf8.assign(3 * head.size() + 1, 0);
        const u32 bytes = StrToUtf8(utf8.data(), head.data(), static_cast<u32>(utf8.size()));
        const i32 y = static_cast<i32>(HUD_ROW * i);
        // Each label stays in its own rows: a tall glyph never reaches the next label.
        const PlatRect clip = {0, y, static_cast<i32>(HUD_LABEL_WIDTH),
                               static_cast<i32>(std::min<u32>(HUD_ROW * (i + 1), height))};
        if (bytes)
            PlatFontDraw(&font, bitmap.data(), HUD_LABEL_WIDTH, height, &clip, 0, y, utf8.data(), bytes, 255,
                         255, 255);
    }
    // The text is drawn in white on black, so one colour byte of a texel is enough to serve as its
    // alpha.
    std::vector<u8> alpha(static_cast<size_t>(HUD_LABEL_WIDTH) * height);
    for (size_t p = 0; p < alpha.size(); ++p) alpha[p] = bitmap[3 * p + 2];  // the red byte
    return alpha;
}

}  // namespace DxTwin
