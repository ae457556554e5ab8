// The score chart's geometry: ribbon sizes and vertices against a double-precision reading of the
// same rules, labels across a span, and the scroll bar's following of new samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Game/Info/ScoreHistory.h"

namespace {

// Checks the score chart's ribbon geometry, time labels and scroll rules by direct calls, with no
// frame or renderer. Oracle recomputes the ribbon in doubles and takes from the tested code only
// the vertex budget; ExpectLikeOracle builds the real one and compares the two vertex by vertex.
// Oracle leaves the second accepted position of each vertex in g_alt, so g_alt belongs to the
// latest Oracle call and must be read before the next. The budget itself is pinned by a table of
// literal cases.
struct D {
    double x, y;
};

// The ribbon as written down, in double precision: the vertices in the order they are emitted. The
// third vertex of a near-straight join is degenerate and may repeat either side when the two rises
// tie: `alt` holds the other side there.
std::vector<D> g_alt;
// The offset is in pixels at two per sample, so k is the sample scrolled to and drawing starts at
// k + 1. A budget of 3 * joins + 1 is two opening vertices, three per join and no third vertex on
// the last join: 7 means two joins, 2 + 3 + 2.
std::vector<D> Oracle(const std::vector<u32>& v, u32 offset, double width, double height) {
    const u32 n = static_cast<u32>(v.size()), k = offset / 2;
    const u32 budget = ScoreRibbonBudget(n, offset, static_cast<float>(width));
    std::vector<D> out;
    g_alt.clear();
    if (!budget) return out;
    const double step = 32.0 / 15.0;
    // Values are capped at 255 and mapped onto 12 to height, so at height 256 a value of 0 lies at
    // 12 and 255 at 256. The index is clamped to the last sample.
    auto y = [&](u32 i) { return (height - 12) * std::min<u32>(v[std::min(i, n - 1)], 255) / 255.0 + 12; };
    auto x = [&](u32 i) { return offset + (double(i) - k - 1) * step; };
    // The left-hand normal of a segment, 1.5 long, which makes the ribbon 3 units wide.
    auto normal = [](double run, double rise) {
        const double l = std::hypot(run, rise);
        return D{-rise / l * 1.5, run / l * 1.5};
    };
    // The opening pair takes its direction from a run of 2, not from the step of 32/15 that the
    // joins use.
    D nn = normal(2, y(k + 1) - y(k));
    out.push_back({x(k + 1) + nn.x, y(k + 1) + nn.y});
    out.push_back({x(k + 1) - nn.x, y(k + 1) - nn.y});
    g_alt = out;
    const u32 joins = (budget - 1) / 3;
    for (u32 j = 0; j < joins; ++j) {
        const u32 i = k + 1 + j;
        const D p = {x(i), y(i)};
        // After the last sample the line is taken to run on level, so its join still has an
        // outgoing rise.
        const double r0 = y(i) - y(i - 1), r1 = i + 1 < n ? y(i + 1) - y(i) : 0;
        const D n0 = normal(step, r0), n1 = normal(step, r1);
        // A growing rise bends the line to the left, which puts the inside of the bend on the side
        // of the positive normal.
        const double in = r1 > r0 ? 1 : -1;
        D inner, outer, third, alt;
        if (std::fabs(r1 - r0) < step) {
            inner = {p.x + in * n1.x, p.y + in * n1.y};
            outer = {p.x - in * n1.x, p.y - in * n1.y};
            third = outer;
            alt = inner;
        } else {
            // The inside edges of both segments meet; solve a + d0 t = b + d1 s.
            const D a = {p.x + in * n0.x, p.y + in * n0.y}, b = {p.x + in * n1.x, p.y + in * n1.y};
            // Equals step * (r1 - r0). This branch has a difference of at least one step, so the
            // division cannot be by zero.
            const double den = step * r1 - r0 * step;
            const double t = ((b.x - a.x) * r1 - (b.y - a.y) * step) / den;
            inner = {a.x + step * t, a.y + r0 * t};
            outer = {p.x - in * n0.x, p.y - in * n0.y};
            third = {p.x - in * n1.x, p.y - in * n1.y};
            alt = third;
        }
        // The vertex on the positive normal side goes first whichever way the line bends, the same
        // order as the opening pair.
        out.push_back(in > 0 ? inner : outer);
        out.push_back(in > 0 ? outer : inner);
        g_alt.push_back(out[out.size() - 2]);
        g_alt.push_back(out.back());
        if (j + 1 < joins) {
            out.push_back(third);
            g_alt.push_back(alt);
        }
    }
    return out;
}

void ExpectLikeOracle(const std::vector<u32>& v, u32 offset, float width, float height) {
    Array<ScorePoint> vertices(64);
    Array<u16> indices(64);
    const u32 budget =
        ScoreRibbonBuild(v.data(), static_cast<u32>(v.size()), offset, width, height, &vertices, &indices);
    const std::vector<D> want = Oracle(v, offset, width, height);
    ASSERT_EQ(vertices.Count(), want.size());
    ASSERT_EQ(vertices.Count(), budget);
    ASSERT_EQ(indices.Count(), budget ? 3 * budget - 6 : 0);
    const auto near = [](const ScorePoint& p, const D& d) {
        return std::fabs(p.x - d.x) <= 1e-4 && std::fabs(p.y - d.y) <= 1e-4;
    };
    // Either reading is accepted because a tie between rises can round differently in float and in
    // double.
    for (u32 i = 0; i < vertices.Count(); ++i)
        EXPECT_TRUE(near(vertices[i], want[i]) || near(vertices[i], g_alt[i]))
            << i << ": (" << vertices[i].x << ", " << vertices[i].y << ") want (" << want[i].x << ", "
            << want[i].y << ")";
    for (u16 index : indices) EXPECT_LT(index, budget);
}

TEST(ScoreRibbonTest, BudgetAndIndexCounts) {
    const struct {
        u32 samples, offset;
        float width;
        u32 budget;
    } cases[] = {
        {0, 0, 512, 0},   {1, 0, 512, 0},   {2, 0, 512, 4},       {3, 0, 512, 7},
        {10, 0, 2.5f, 4}, {10, 0, 1.0f, 0}, {1000, 0, 512, 1534}, {10, 18, 512, 0},
        {10, 16, 512, 4}, {10, 14, 512, 7}, {10, 0, 0.5f, 0},
    };
    // The cases follow one rule: joins are the smaller of samples - offset / 2 - 1 and the whole
    // width less 1. 1000 samples over 512 give 511 joins and 1534 vertices; 10 samples at offset
    // 16 give one join and 4 vertices.
    for (const auto& c : cases) {
        EXPECT_EQ(ScoreRibbonBudget(c.samples, c.offset, c.width), c.budget) << c.samples << " " << c.width;
        std::vector<u32> v(c.samples, 100);
        Array<ScorePoint> vertices(64);
        Array<u16> indices(64);
        ScoreRibbonBuild(v.data(), c.samples, c.offset, c.width, 256, &vertices, &indices);
        EXPECT_EQ(vertices.Count(), c.budget);
        EXPECT_EQ(indices.Count(), c.budget ? 3 * c.budget - 6 : 0);
    }
}

TEST(ScoreRibbonTest, ValuesSpanThePlotAndSamplesLieApart) {
    Array<ScorePoint> vertices(64);
    Array<u16> indices(64);
    const u32 flat[] = {255, 255, 255, 300};  // above 255 draws at 255
    ScoreRibbonBuild(flat, 4, 0, 512, 256, &vertices, &indices);
    // A straight run: pairs straddle the line at 1.5 on each side.
    EXPECT_NEAR(vertices[0].y, 257.5f, 1e-4);
    EXPECT_NEAR(vertices[1].y, 254.5f, 1e-4);
    EXPECT_NEAR(vertices[0].x, 0.0f, 1e-4);
    const u32 zero[] = {0, 0, 0};
    ScoreRibbonBuild(zero, 3, 0, 512, 256, &vertices, &indices);
    EXPECT_NEAR(vertices[0].y + vertices[1].y, 24.0f, 1e-4);  // centred on y = 12
    EXPECT_NEAR(vertices[2].x - vertices[0].x, 0.0f, 1e-4);   // the first join sits at the first drawn sample
    // Vertices 2 and 5 are the first of two successive joins, since vertex 4 is the third one of
    // the join before.
    EXPECT_NEAR(vertices[5].x - vertices[2].x, 32.0f / 15.0f, 1e-4);
}

TEST(ScoreRibbonTest, JoinsMatchTheOracle) {
    ExpectLikeOracle({100, 100, 100, 100, 100, 100}, 0, 512, 256);  // straight
    ExpectLikeOracle({0, 0, 0, 255, 255, 255, 255}, 0, 512, 256);   // right angles up and back
    ExpectLikeOracle({0, 255, 0, 255, 0, 255, 0}, 0, 512, 256);     // reversals
    // Offset 4 starts at the fourth sample, and the data mixes steep bends with a nearly straight
    // join at the end.
    ExpectLikeOracle({10, 11, 13, 12, 200, 30, 31, 31}, 4, 512, 200);
    std::vector<u32> many(100);
    for (u32 i = 0; i < 100; ++i) many[i] = (i * 37) % 256;
    ExpectLikeOracle(many, 20, 30.0f, 128);  // the width limits the budget
}

TEST(ScoreRibbonTest, OverflowLabelsAndFollowing) {
    EXPECT_EQ(ScoreHistoryOverflow(0, 512), 0u);
    EXPECT_EQ(ScoreHistoryOverflow(256, 512.9f), 0u);
    // Two pixels per sample: 300 samples need 600, which is 88 more than the width.
    EXPECT_EQ(ScoreHistoryOverflow(300, 512), 88u);
    Array<ScoreLabel> labels(64);
    ScoreHistoryLabels(0, 512, &labels);
    ASSERT_EQ(labels.Count(), 17u);
    char16_t text[SCORE_LABEL_CHARS];
    ScoreHistoryLabelText(labels[0].seconds, text, SCORE_LABEL_CHARS);
    EXPECT_EQ(std::u16string(text), u"00:00");
    ScoreHistoryLabelText(labels[16].seconds, text, SCORE_LABEL_CHARS);
    EXPECT_EQ(std::u16string(text), u"08:00");
    EXPECT_EQ(labels[16].x, 512.0f);
    // Labels stand 32 pixels and 30 seconds apart: 3808 / 32 is 119 steps, or 3570 seconds.
    ScoreHistoryLabels(3808, 512, &labels);
    ScoreHistoryLabelText(labels[0].seconds, text, SCORE_LABEL_CHARS);
    EXPECT_EQ(std::u16string(text), u"59:30");
    // The first label is rounded down to a whole step, so 3841 starts at 3840, 120 steps or 3600
    // seconds.
    ScoreHistoryLabels(3841, 512, &labels);
    EXPECT_EQ(labels[0].x, 3840.0f);
    ScoreHistoryLabelText(labels[0].seconds, text, SCORE_LABEL_CHARS);
    EXPECT_EQ(std::u16string(text), u"1:00:00");
    // No sample: the range {0, 32}; at the end the bar follows, moved back it only widens.
    ScoreFollow f = ScoreChartFollow(0, 0, 0);
    EXPECT_EQ(f.maximum, 32u);
    // Position 0 under a maximum of 32 counts as the end. The new maximum is 195 + 32, and the
    // position goes 32 beyond it.
    f = ScoreChartFollow(195, 32, 0);
    EXPECT_EQ(f.maximum, 227u);
    EXPECT_TRUE(f.moved);
    EXPECT_EQ(f.position, 259u);
    f = ScoreChartFollow(300, 227, 100);
    EXPECT_EQ(f.maximum, 332u);
    EXPECT_FALSE(f.moved);
    EXPECT_EQ(f.position, 100u);
    f = ScoreChartFollow(300, 332, 100);
    EXPECT_FALSE(f.rangeChanged);
}

TEST(ScoreRibbonTest, ARebuildAfterReservingKeepsTheArrays) {
    std::vector<u32> v(10000);
    for (u32 i = 0; i < v.size(); ++i) v[i] = i % 256;
    Array<ScorePoint> vertices(64);
    Array<u16> indices(64);
    ScoreRibbonBuild(v.data(), 10000, 0, 1024, 256, &vertices, &indices);
    const ScorePoint* data = vertices.Data();
    const u16* idata = indices.Data();
    // The width limits both builds to 1023 joins, so the second needs no more room than the first
    // and must reuse the storage.
    ScoreRibbonBuild(v.data(), 10000, 64, 1024, 256, &vertices, &indices);
    EXPECT_EQ(vertices.Data(), data);
    EXPECT_EQ(indices.Data(), idata);
}

}  // namespace
