/*
 * Checks the averaging of packed RGB bytes and the float conversions between RGB and HSL. Known
 * colours are converted both ways, greys are compared exactly, and a grid over the model checks
 * only that results stay in range. Both conversions take their third output as the last argument,
 * so a call lists two outputs, then the inputs, then the final output.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Color.h"

// Each channel is averaged by itself and a remainder goes up, not to the nearest value: reds 0, 0
// and 1 give 1, and greens 10 and 11 give 11.
TEST(Color, AverageRoundsUp) {
    struct Case {
        std::vector<u8> colours;
        u8 r, g, b;
    } const cases[] = {
        {{0, 0, 0, 1, 1, 1}, 1, 1, 1},
        {{0, 255, 7}, 0, 255, 7},
        {{0, 10, 255, 255, 11, 255}, 128, 11, 255},
        {{0, 0, 0, 0, 0, 0, 1, 2, 3}, 1, 1, 1},
        {{255, 255, 255, 255, 255, 255}, 255, 255, 255},
    };
    for (const Case& c : cases) {
        // No expected channel is 9, so one that is left unwritten shows up.
        u8 out[3] = {9, 9, 9};
        ColorAverage(u32(c.colours.size() / 3), c.colours.data(), out);
        EXPECT_EQ(out[0], c.r);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.b);
    }
}

TEST(Color, GreyHasLightnessInEveryChannel) {
    for (float l : {0.0f, 0.25f, 0.5f, 1.0f}) {
        float r = -1, g = -1, b = -1;
        // With saturation 0 the hue of 0.7 must have no effect.
        HslToRgb(&r, &g, 0.7f, 0.0f, l, &b);
        EXPECT_EQ(r, l);
        EXPECT_EQ(g, l);
        EXPECT_EQ(b, l);
        float h = -1, s = -1, l2 = -1;
        RgbToHsl(&h, &s, l, l, l, &l2);
        EXPECT_EQ(h, 0.0f);
        EXPECT_EQ(s, 0.0f);
        EXPECT_EQ(l2, l);
    }
}

// Primaries and mixtures, both ways; hues use the single-precision thirds.
TEST(Color, KnownColoursConvertBothWays) {
    struct Case {
        float r, g, b, h, s, l;
    } const cases[] = {
        {1, 0, 0, 0.0f, 1, 0.5f},
        {0, 1, 0, 0.333333f, 1, 0.5f},
        {0, 0, 1, 0.666666f, 1, 0.5f},
        {1, 1, 0, 1.0f / 6, 1, 0.5f},
        {1, 0, 0.5f, 11.0f / 12, 1, 0.5f},  // red largest, hue below 0 wraps
        {0.5f, 0.25f, 0.25f, 0.0f, 1.0f / 3, 0.375f},
        {0.75f, 0.875f, 1.0f, 0.583333f, 1.0f, 0.875f},
    };
    for (const Case& c : cases) {
        float h, s, l;
        RgbToHsl(&h, &s, c.r, c.g, c.b, &l);
        EXPECT_NEAR(h, c.h, 1e-6) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_FLOAT_EQ(l, c.l);
        float r, g, b;
        HslToRgb(&r, &g, c.h, c.s, c.l, &b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h;
        EXPECT_NEAR(g, c.g, 1e-5);
        EXPECT_NEAR(b, c.b, 1e-5);
    }
    // Pure red must come out exactly, without the tolerance used above.
    float h, s, l;
    RgbToHsl(&h, &s, 1, 0, 0, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
}

TEST(Color, ChannelsStayInRangeOverTheWholeModel) {
    // Hue runs from -0.2 to 1.2, so values outside one turn must still give channels in range.
    for (int hi = -4; hi <= 24; ++hi)
        for (int si = 0; si <= 10; ++si)
            for (int li = 0; li <= 10; ++li) {
                float r, g, b;
                HslToRgb(&r, &g, hi / 20.0f, si / 10.0f, li / 10.0f, &b);
                for (float v : {r, g, b}) {
                    ASSERT_GE(v, 0.0f);
                    ASSERT_LE(v, 1.0f);
                }
                float h, s, l;
                RgbToHsl(&h, &s, r, g, b, &l);
                ASSERT_GE(h, 0.0f);
                ASSERT_LE(h, 1.0f);
            }
}

TEST(ColorDeathTest, AverageOfNoColoursIsAFailedCheck) {
    u8 in[3] = {}, out[3];
    EXPECT_EXIT(ColorAverage(0, in, out), ::testing::ExitedWithCode(1), "");
}
