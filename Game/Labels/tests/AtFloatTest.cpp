#include <gtest/gtest.h>

#include <vector>

#include "Game/Labels/AtModelFloat.h"

namespace {

TEST(AtFloatTest, RiseAlphaFollowsTheFades) {
    struct Row {
        u32 kind;
        float p;
        u32 alpha;
    };
    const Row rows[] = {
        {0, 0, 0},      {0, 0.02f, 102}, {0, 0.3f, 255}, {0, 0.5f, 255}, {0, 0.9f, 51},  {0, 1, 0},
        {1, 0.02f, 20}, {1, 0.25f, 255}, {1, 0.3f, 255}, {1, 0.9f, 102}, {1, 1.2f, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(AtFloatRiseAlpha(r.kind, r.p), r.alpha) << r.kind << " " << r.p;
    // 50 units at 40 and 25 a second.
    EXPECT_FLOAT_EQ(AtFloatRiseOf(0).distance / AtFloatRiseOf(0).speed, 1.25f);
    EXPECT_FLOAT_EQ(AtFloatRiseOf(1).distance / AtFloatRiseOf(1).speed, 2.0f);
}

// Floating labels without frames: only their rects take part.
struct AtflLabels {
    std::vector<AtFloating*> all;
    AtFloating* Add(float lowX, float lowY, float highX, float highY, bool join) {
        auto* l = new AtFloating;
        l->rect[0] = lowX;
        l->rect[1] = lowY;
        l->rect[2] = highX;
        l->rect[3] = highY;
        l->position[0] = lowX;
        l->position[1] = lowY;
        if (join) AtFloatJoin(l);
        all.push_back(l);
        return l;
    }
    ~AtflLabels() {
        for (AtFloating* l : all) delete l;
    }
};

TEST(AtFloatTest, SeparatePushesOffAlternatingSides) {
    AtFloatListInit();
    AtFloatSetSideForTest(false);
    AtflLabels ls;
    ls.Add(0, 0, 10, 10, true);
    // The first new one goes toward smaller x, just past the first and then the gap further.
    AtFloating* b = ls.Add(0, 0, 10, 10, false);
    AtFloatSeparate(b, 4);
    EXPECT_FLOAT_EQ(b->rect[2], 0);
    EXPECT_FLOAT_EQ(b->rect[0], -10);
    EXPECT_FLOAT_EQ(b->position[0], -10);
    EXPECT_FLOAT_EQ(b->offset[0], -14);
    AtFloatJoin(b);
    // The next one goes the other way and ends past the first only.
    AtFloating* c = ls.Add(0, 0, 10, 10, false);
    AtFloatSeparate(c, 4);
    EXPECT_FLOAT_EQ(c->rect[0], 10);
    EXPECT_FLOAT_EQ(c->offset[0], 14);
    AtFloatJoin(c);
    // A label that a push moves onto another one is pushed again: past both to the right.
    AtFloating* d = ls.Add(2, 2, 8, 8, false);
    AtFloatSetSideForTest(true);
    AtFloatSeparate(d, 4);
    EXPECT_GE(d->rect[0], 20);
    EXPECT_FLOAT_EQ(d->offset[0] - 4, d->rect[0] - 2);
    EXPECT_EQ(AtFloatCount(), 3u);
    AtFloatListInit();
    EXPECT_EQ(AtFloatCount(), 0u);
}

TEST(AtFloatTest, SeparateLeavesLabelsThatDoNotOverlap) {
    AtFloatListInit();
    AtFloatSetSideForTest(false);
    AtflLabels ls;
    ls.Add(0, 0, 10, 10, true);
    struct Row {
        float rect[4];
    };
    // Touching at an edge, overlapping only in x, only in y.
    const Row rows[] = {{{10, 0, 20, 10}}, {{0, 10, 10, 20}}, {{5, 20, 15, 30}}, {{20, 5, 30, 8}}};
    for (const Row& r : rows) {
        AtFloating* n = ls.Add(r.rect[0], r.rect[1], r.rect[2], r.rect[3], false);
        const bool side = AtFloatSideForTest();
        AtFloatSeparate(n, 4);
        EXPECT_FLOAT_EQ(n->rect[0], r.rect[0]);
        EXPECT_FLOAT_EQ(n->offset[0], 0);
        // The side flips whether or not a label moved.
        EXPECT_NE(AtFloatSideForTest(), side);
    }
    AtFloatListInit();
}

TEST(AtFloatTest, CurveKindsLastOneAndAQuarterSeconds) {
    for (u32 k = 0; k < AT_CURVE_KIND_COUNT; ++k) EXPECT_FLOAT_EQ(AtModelCurveKindDuration(k), 1.25f) << k;
    // Each key's own value at its time; the alpha curves end at 0.
    const AtModelCurveKind& positive = AtModelCurveKindOf(AT_CURVE_KIND_POSITIVE);
    for (u32 i = 0; i < positive.alpha.count; ++i)
        EXPECT_FLOAT_EQ(AtModelCurveValue(positive.alpha, positive.alpha.keys[i].time), positive.alpha.keys[i].value);
    for (u32 k = 0; k < AT_CURVE_KIND_COUNT; ++k) EXPECT_EQ(AtModelCurveValue(AtModelCurveKindOf(k).alpha, 1.25f), 0);
    // The rise of positive numbers is linear, that of the others a spline through the same keys.
    EXPECT_FLOAT_EQ(AtModelCurveValue(positive.rise, 0.625f), (42.102146f + 150) / 2);
    EXPECT_EQ(AtModelCurveKindOf(AT_CURVE_KIND_NEGATIVE).rise.mode, AT_CURVE_SPLINE);
    // A single key is constant.
    const AtModelCurve& textRise = AtModelCurveKindOf(AT_CURVE_KIND_TEXT).rise;
    for (float t : {0.0f, 0.7f, 1.25f}) EXPECT_FLOAT_EQ(AtModelCurveValue(textRise, t), 22.102146f);
}

TEST(AtFloatTest, BaseScale) {
    struct Row {
        float textScale;
        u32 preference;
        bool inView;
        float distance;
        float scale;
    };
    const Row rows[] = {
        {1, 100, false, 0, 1.5f},     // 100 % preference: 1.5
        {2, 100, false, 0, 0.75f},    // text scale 2 halves it
        {0.5f, 100, false, 0, 1.5f},  // below 1 changes nothing
        {1, 100, true, 1000, 1.5f},   // 1.1 - 0.1 at 1000 units
        {1, 100, true, 0, 1.65f},
        {1, 100, true, 3000, 0.5f},  // 0.3 is raised to the floor
        {4, 0, false, 0, 0.5f},
        {1, 0, false, 0, 0.7f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(AtModelBaseScale(r.textScale, r.preference, r.inView, r.distance * r.distance), r.scale, 1e-5)
            << r.textScale << " " << r.distance;
}

TEST(AtFloatTest, NumberGeometry) {
    AtModelVertex v[AT_MODEL_MAX_VERTICES];
    u16 idx[AT_MODEL_MAX_INDICES];
    const u32 n = AtModelNumberGeometry(-1234, v, idx);
    ASSERT_EQ(n, 5u);
    const u32 glyphs[5] = {10, 1, 2, 3, 4};
    for (u32 k = 0; k < n; ++k) {
        const float x0 = -8.0f * n + 16.0f * k, x1 = x0 + 32;
        const float u0 = 0.25f * (glyphs[k] % 4), v0 = 0.25f * (glyphs[k] / 4);
        const AtModelVertex want[4] = {{x0, 0, 0, u0, v0 + 0.25f},
                                       {x1, 0, 0, u0 + 0.25f, v0 + 0.25f},
                                       {x0, 32, 0, u0, v0},
                                       {x1, 32, 0, u0 + 0.25f, v0}};
        for (u32 i = 0; i < 4; ++i) {
            const AtModelVertex& got = v[4 * k + i];
            EXPECT_FLOAT_EQ(got.x, want[i].x) << k << " " << i;
            EXPECT_FLOAT_EQ(got.y, want[i].y) << k << " " << i;
            EXPECT_FLOAT_EQ(got.z, 0) << k << " " << i;
            EXPECT_FLOAT_EQ(got.u, want[i].u) << k << " " << i;
            EXPECT_FLOAT_EQ(got.v, want[i].v) << k << " " << i;
        }
        const u16 order[6] = {0, 1, 2, 2, 1, 3};
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(idx[6 * k + i], 4 * k + order[i]);
    }
    // The outer glyph edges span the model's width, 16 per glyph, centred.
    EXPECT_FLOAT_EQ(v[0].x, -40);
    EXPECT_FLOAT_EQ(v[4 * 4 + 1].x, 56);
}

}  // namespace
