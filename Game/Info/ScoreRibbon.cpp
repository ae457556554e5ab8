// The score chart's geometry: ribbons, labels and the scroll bar's following rule.
#include <cmath>

#include "Base/rtl/Str.h"
#include "Game/Info/ScoreHistory.h"

namespace {

// Turns a row of samples into a ribbon mesh, places the time labels and works out how the scroll
// bar follows growing content. ScoreRibbonBuild takes its size from ScoreRibbonBudget, puts a pair
// of vertices at the first drawn sample, then bends the ribbon at one sample after another, with
// Normal giving the edge offsets and Cut the inside corners. The vertex and index counts are fixed
// by the budget before building starts, so each join must push exactly what the budget counted.
// Nothing is kept between calls.
constexpr u32 BYTE_TOP = 255;
constexpr u32 SECONDS_PER_HOUR = 3600, SECONDS_PER_MINUTE = 60;

struct Vec {
    float x, y;
};

// Turns the direction a quarter to the left and scales it to half the ribbon's width: run 3, rise
// 4 gives (-1.2, 0.9). The run must not be zero together with the rise, or the length divides by
// zero; callers pass a positive run.
Vec Normal(float run, float rise) {
    const float len = std::sqrt(run * run + rise * rise);
    return {-rise / len * SCORE_RIBBON_HALF_WIDTH, run / len * SCORE_RIBBON_HALF_WIDTH};
}

float ValueY(u32 value, float height) {
    const u32 v = value > BYTE_TOP ? BYTE_TOP : value;
    return (height - SCORE_PLOT_BOTTOM) * static_cast<float>(v) / 255.0f + SCORE_PLOT_BOTTOM;
}

// Where the line through a with direction da meets the line through b with direction db; false when
// they do not meet.
bool Cut(Vec a, Vec da, Vec b, Vec db, Vec* out) {
    const float den = da.x * db.y - da.y * db.x;
    if (den == 0.0f) return false;
    const float t = ((b.x - a.x) * db.y - (b.y - a.y) * db.x) / den;
    *out = {a.x + da.x * t, a.y + da.y * t};
    return true;
}

}  // namespace

u32 ScoreHistoryOverflow(u32 samples, float width) {
    const double twice = 2.0 * samples, reach = std::floor(static_cast<double>(width));
    return twice > reach ? static_cast<u32>(twice - reach) : 0;
}

// A ribbon over n points takes 3n - 2 vertices. With 10 samples and offset 8, k is 4, so 6 points
// remain and need 16. The width allows one point per unit, and the cap of 65533 is itself 3 x
// 21845 - 2, so the count keeps its form whichever limit wins.
u32 ScoreRibbonBudget(u32 samples, u32 offset, float width) {
    const u32 k = offset / 2;
    if (samples <= k + 1) return 0;
    const float w = std::floor(width);
    const u64 byWidth = w >= 1.0f ? 3 * static_cast<u64>(w) - 2 : 0;
    const u64 bySamples = 3 * static_cast<u64>(samples - k) - 2;
    u64 budget = byWidth < bySamples ? byWidth : bySamples;
    if (budget > SCORE_RIBBON_MAX_VERTICES) budget = SCORE_RIBBON_MAX_VERTICES;
    return budget < 4 ? 0 : static_cast<u32>(budget);
}

u32 ScoreRibbonBuild(const u32* values, u32 samples, u32 offset, float width, float height,
                     Array<ScorePoint>* vertices, Array<u16>* indices) {
    vertices->Clear();
    indices->Clear();
    const u32 budget = ScoreRibbonBudget(samples, offset, width);
    if (budget == 0) return 0;
    const u32 k = offset / 2;
    const u32 joins = (budget - 1) / 3;  // budget = 2 + 3 x joins - 1
    vertices->Reserve(budget);
    indices->Reserve(3 * budget - 6);
    const auto x = [&](u32 i) {
        return static_cast<float>(offset) + static_cast<float>(i - k - 1) * SCORE_SAMPLE_SPACING;
    };
    const auto y = [&](u32 i) {
        return i < samples ? ValueY(values[i], height) : ValueY(values[samples - 1], height);
    };

    const Vec first = {x(k + 1), y(k + 1)};
    // Sample k is never drawn: it gives the slope at the start, and the ribbon begins at sample k
    // + 1, at x = offset. The first join sits on that same sample.
    const Vec n = Normal(2.0f, y(k + 1) - y(k));
    vertices->Push({first.x + n.x, first.y + n.y});
    vertices->Push({first.x - n.x, first.y - n.y});
    u32 plus = 0, minus = 1;  // the pair the next join links to
    for (u32 j = 0; j < joins; ++j) {
        const u32 i = k + 1 + j;
        const Vec p = {x(i), y(i)};
        const float rise0 = y(i) - y(i - 1);
        const float rise1 = i + 1 < samples ? y(i + 1) - y(i) : 0.0f;  // flat after the last sample
        const Vec n0 = Normal(SCORE_SAMPLE_SPACING, rise0), n1 = Normal(SCORE_SAMPLE_SPACING, rise1);
        // A left turn (rising more) has its inside on the plus side.
        const float in = rise1 > rise0 ? 1.0f : -1.0f;
        Vec inner, outer, third;
        // A gentle bend uses the next segment's normal on both sides. The third vertex then equals
        // the outer one and its triangle has no area, but it is still pushed to keep the counts
        // fixed.
        if (std::fabs(rise1 - rise0) < SCORE_SAMPLE_SPACING) {
            inner = {p.x + in * n1.x, p.y + in * n1.y};
            outer = {p.x - in * n1.x, p.y - in * n1.y};
            third = outer;
        } else {
            const Vec d0 = {SCORE_SAMPLE_SPACING, rise0}, d1 = {SCORE_SAMPLE_SPACING, rise1};
            const Vec prevIn = {p.x + in * n0.x, p.y + in * n0.y};
            const Vec nextIn = {p.x + in * n1.x, p.y + in * n1.y};
            // The inside edges of both segments meet in one shared corner, while the outside gets
            // two vertices, one ending this segment and one starting the next; the triangle pushed
            // below fills the wedge between them.
            if (!Cut(prevIn, d0, nextIn, d1, &inner)) inner = prevIn;
            outer = {p.x - in * n0.x, p.y - in * n0.y};
            third = {p.x - in * n1.x, p.y - in * n1.y};
        }
        const u32 base = vertices->Count();
        // The plus side comes first in every pair.
        const u32 bPlus = base, bMinus = base + 1;
        vertices->Push(in > 0 ? ScorePoint{inner.x, inner.y} : ScorePoint{outer.x, outer.y});
        vertices->Push(in > 0 ? ScorePoint{outer.x, outer.y} : ScorePoint{inner.x, inner.y});
        for (u32 v : {plus, minus, bPlus, minus, bMinus, bPlus}) indices->Push(static_cast<u16>(v));
        plus = bPlus;
        minus = bMinus;
        if (j + 1 == joins) break;  // the budget leaves no room for the last third vertex
        vertices->Push({third.x, third.y});
        const u32 c = base + 2;
        for (u32 v : {base, base + 1, c}) indices->Push(static_cast<u16>(v));
        // The next segment starts from the third vertex on the outside.
        if (in > 0)
            minus = c;
        else
            plus = c;
    }
    return budget;
}

void ScoreHistoryLabelText(u32 seconds, char16_t* out, u32 size) {
    const u32 h = seconds / SECONDS_PER_HOUR, m = seconds / SECONDS_PER_MINUTE % 60, s = seconds % 60;
    if (seconds >= SECONDS_PER_HOUR)
        StrPrintf(out, size, u"%u:%02u:%02u", h, m, s);
    else
        StrPrintf(out, size, u"%02u:%02u", m, s);
}

void ScoreHistoryLabels(u32 offset, float width, Array<ScoreLabel>* out) {
    out->Clear();
    // Starts at the label at or before the offset, and the extra step in the end makes up for that
    // rounding. Offset 70 and width 100 give labels at 64, 96, 128, 160 and 192, with 60 to 180
    // seconds.
    const u32 s0 = offset / SCORE_LABEL_STEP * SCORE_LABEL_STEP;
    const float w = std::floor(width);
    const u64 end = s0 + (w > 0 ? static_cast<u64>(w) : 0) + SCORE_LABEL_STEP;
    u32 t = s0 / SCORE_LABEL_STEP * SCORE_LABEL_SECONDS;
    for (u64 x = s0; x < end; x += SCORE_LABEL_STEP, t += SCORE_LABEL_SECONDS)
        out->Push({static_cast<float>(x), t});
}

ScoreFollow ScoreChartFollow(u32 overflow, u32 maximum, u32 position) {
    ScoreFollow f = {maximum, position, false, false};
    const u32 reach = overflow + SCORE_LABEL_STEP;
    if (reach == maximum) return f;
    f.maximum = reach;
    f.rangeChanged = true;
    // The bar counts as at its end within one label step of the old maximum: with maximum 132,
    // position 100 follows and 99 stays. The next test also requires the overflow to exceed the
    // position, so shrinking content does not move it.
    const bool atEnd = position + SCORE_LABEL_STEP >= maximum;
    if (atEnd && reach > position + SCORE_LABEL_STEP) {
        f.position = overflow + 2 * SCORE_LABEL_STEP;
        f.moved = true;
    }
    return f;
}
