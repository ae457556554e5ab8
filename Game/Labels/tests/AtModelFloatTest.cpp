/*
 * Tests plain functions that split a signed number into glyphs, place those glyphs and their
 * texture cells, choose a material file and evaluate a curve through timed keys. Tables and short
 * formulas give the expected values, except for the curve, which is compared with a second
 * evaluation in double precision. The tests share no state and need no frames.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Game/Labels/AtModelFloat.h"

namespace {

// Copies just the count the function returns, so a comparison checks the number of glyphs as well
// as their values.
std::vector<u32> AtmfGlyphs(i32 number) {
    u32 g[AT_GLYPH_MAX];
    const u32 n = AtModelNumberGlyphs(number, g);
    return std::vector<u32>(g, g + n);
}

TEST(AtModelFloatTest, NumberGlyphs) {
    struct Row {
        i32 number;
        std::vector<u32> glyphs;
    };
    // Glyph 11 leads positive numbers and 10 negative ones; zero gets no sign. The five lowest
    // digits are kept with their zeros, so 123456 gives 2 3 4 5 6 and -100000 gives five zeros.
    // INT_MIN is there because its magnitude does not fit an i32.
    const Row rows[] = {
        {7, {11, 7}},
        {-1234, {10, 1, 2, 3, 4}},
        {0, {0}},
        {123456, {11, 2, 3, 4, 5, 6}},
        {99999, {11, 9, 9, 9, 9, 9}},
        {-100000, {10, 0, 0, 0, 0, 0}},
        {INT_MIN, {10, 8, 3, 6, 4, 8}},
        {INT_MAX, {11, 8, 3, 6, 4, 7}},
    };
    for (const Row& r : rows) EXPECT_EQ(AtmfGlyphs(r.number), r.glyphs) << r.number;
}

TEST(AtModelFloatTest, GlyphGeometry) {
    for (u32 n = 1; n <= AT_GLYPH_MAX; ++n) {
        for (u32 k = 0; k < n; ++k) {
            float x0 = 0, x1 = 0;
            AtModelGlyphSpan(k, n, &x0, &x1);
            // Glyphs are 32 wide but advance by 16, so neighbours overlap by half: two glyphs span
            // -16 to 16 and 0 to 32.
            EXPECT_FLOAT_EQ(x0, -8.0f * n + 16.0f * k);
            EXPECT_FLOAT_EQ(x1, -8.0f * n + 16.0f * k + 32);
        }
    }
    float uv[4];
    // Glyph 7 is column 3, row 1 of a grid four cells wide: u runs from 3/4 to 1, v from 1/4 to
    // 2/4.
    AtModelGlyphCell(7, uv);
    EXPECT_FLOAT_EQ(uv[0], 0.75f);
    EXPECT_FLOAT_EQ(uv[1], 1.0f);
    EXPECT_FLOAT_EQ(uv[2], 0.25f);
    EXPECT_FLOAT_EQ(uv[3], 0.5f);
    AtModelGlyphCell(AT_GLYPH_PLUS, uv);
    EXPECT_FLOAT_EQ(uv[0], 0.75f);
    EXPECT_FLOAT_EQ(uv[2], 0.5f);
}

TEST(AtModelFloatTest, MaterialFiles) {
    struct Row {
        u32 kind;
        i32 number;
        bool friendly;
        u32 file;
    };
    const Row rows[] = {
        {0, 5, false, 265565}, {0, 5, true, 265565},   {2, -5, false, 265566}, {1, 5, true, 265569},
        {0, 0, true, 265568},  {0, -3, false, 265567}, {3, 5, false, 0},       {0xFFFFFFFFu, 1, false, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(AtModelNumberMaterialFile(r.kind, r.number, r.friendly), r.file) << r.kind;
}

// Finds the first key at or after t by a linear scan and holds the end values outside the keys.
// Mode 0 mixes linearly; otherwise a missing outer neighbour is replaced by the nearer end of the
// segment.
double AtmfOracle(const std::vector<AtModelKey>& k, double t, u32 mode) {
    const size_t n = k.size();
    if (!n) return 0;
    size_t lo = 0;
    while (lo < n && k[lo].time < t) ++lo;
    if (lo >= n || n == 1) return k[n - 1].value;
    if (lo == 0) return k[0].value;
    const size_t i = lo - 1;
    const double span = double(k[i + 1].time) - k[i].time;
    const double f = span != 0 ? (t - k[i].time) / span : 0;
    const double p1 = k[i].value, p2 = k[i + 1].value;
    if (mode == 0) return p1 + f * (p2 - p1);
    const double p0 = i > 0 ? k[i - 1].value : p1, p3 = i + 2 < n ? k[i + 2].value : p2;
    // The Catmull-Rom basis written out term by term.
    const double f2 = f * f, f3 = f2 * f;
    return 0.5 * (2 * p1 + (-p0 + p2) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f2 + (-p0 + 3 * p1 - 3 * p2 + p3) * f3);
}

TEST(AtModelFloatTest, CurveAgainstOracle) {
    const std::vector<AtModelKey> keys = {{0, 0.2f}, {0.25f, 1.0f}, {0.5f, 0.7f}, {1.0f, 0.9f}, {1.25f, 0}};
    for (u32 mode = 0; mode < 2; ++mode) {
        for (const AtModelKey& k : keys)
            EXPECT_FLOAT_EQ(AtModelCurveEval(keys.data(), u32(keys.size()), k.time, mode), k.value) << mode;
        // Runs from -0.04 to 1.40 over keys from 0 to 1.25, so both held ends are covered too.
        for (int i = -4; i <= 140; ++i) {
            const float t = 0.01f * i;
            EXPECT_NEAR(AtModelCurveEval(keys.data(), u32(keys.size()), t, mode), AtmfOracle(keys, t, mode), 1e-5)
                << mode << " " << t;
        }
    }
    const AtModelKey one = {0.5f, 3.0f};
    for (float t : {-1.0f, 0.5f, 2.0f}) EXPECT_FLOAT_EQ(AtModelCurveEval(&one, 1, t, 1), 3.0f);
    EXPECT_FLOAT_EQ(AtModelCurveEval(nullptr, 0, 0.5f, 0), 0.0f);
    // Equal key times mix with f = 0.
    const AtModelKey same[2] = {{0.5f, 1.0f}, {0.5f, 2.0f}};
    EXPECT_FLOAT_EQ(AtModelCurveEval(same, 2, 0.5f, 0), 1.0f);
}

}  // namespace
