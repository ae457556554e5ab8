/*
 * Pins the numeric results of the dye and item colour functions, which turn packed bytes and item
 * values into transforms of lightness, hue angle, saturation and two scales. Mixed dyes have no
 * written-down answer; ExpectedMix repeats the averaging through the public helpers, and
 * ExpectSame compares the two transforms field by field. Resolve and TryResolve part ways on bad
 * dye values: the first ends the process, which the death tests show, while the second returns
 * false and leaves the neutral colour.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Base/rtl/Color.h"
#include "Text/ConstApi.h"

TEST(ConstColor, PackAndUnpack) {
    // The colour takes the high nibble and the shade the low one, so 3 and 7 give 3 * 16 + 7 =
    // 0x37.
    EXPECT_EQ(0x37u, ConstColorPack(3, 7));
    u32 colour = 0, shade = 0;
    ConstColorUnpack(0x37, &colour, &shade);
    EXPECT_EQ(3u, colour);
    EXPECT_EQ(7u, shade);
    ConstColorUnpack(0xF0, &colour, &shade);
    EXPECT_EQ(15u, colour);
    EXPECT_EQ(0u, shade);
}

TEST(ConstColor, DyeLightnessRunsOverTheColoursRange) {
    struct Case {
        u32 colour, shade;
        float lightness;
    } cases[] = {
        {4, 0, -1.0f}, {4, 15, 0.1f}, {0, 0, -0.4f}, {0, 15, 0.4f}, {6, 0, 0.1f}, {9, 15, 0.0f}, {15, 15, 0.6f},
    };
    for (const Case& c : cases) {
        ConstColorTransform t{};
        ConstColorDyeTransform(c.colour, c.shade, &t);
        EXPECT_FLOAT_EQ(c.lightness, t.lightness) << c.colour << "/" << c.shade;
    }
    // Single precision with the factor 1/15, exactly.
    ConstColorTransform t{};
    ConstColorDyeTransform(4, 7, &t);
    // EXPECT_EQ makes the order of the float operations count, since dividing by 15 could round
    // differently. Colour 4 runs from -1.0 to 0.1, so shade 7 lands near -0.487.
    EXPECT_EQ(-1.0f + (0.1f - -1.0f) * 7.0f * (1.0f / 15.0f), t.lightness);
    ConstColorTransform fromByte{};
    ConstColorFromByte(0x47, &fromByte);
    EXPECT_EQ(t.lightness, fromByte.lightness);
    EXPECT_EQ(t.hueAngle, fromByte.hueAngle);
}

TEST(ConstColor, PackedItemFormAndDefaults) {
    ConstColorTransform t{};
    ConstItemColorDecodePacked(0xE038, &t);
    EXPECT_EQ(0.0f, t.lightness);
    EXPECT_EQ(1.0f, t.scale1);
    EXPECT_EQ(0.0f, t.hueAngle);
    // Saturation alone gets a tolerance here; the other four fields must equal their neutral
    // values exactly.
    EXPECT_NEAR(1.0f, t.saturation, 0.001f);
    EXPECT_EQ(1.0f, t.scale4);
    ConstItemColorDecodePacked(0xFFFF, &t);
    EXPECT_EQ(0.0f, t.lightness);
    EXPECT_EQ(1.25f, t.scale1);
    EXPECT_FLOAT_EQ(6.2831855f, t.hueAngle);
    EXPECT_FLOAT_EQ(2.214f, t.saturation);
    EXPECT_FLOAT_EQ(1.3f, t.scale4);
    ConstItemColorDecodePacked(0, &t);
    EXPECT_EQ(-0.25f, t.lightness);
    EXPECT_EQ(0.5f, t.scale1);

    // The dyed flag decides how the value is judged: 57400 is 0xE038, the neutral packed form,
    // while a dyed item is at its default with value 0.
    EXPECT_TRUE(ConstItemColorIsDefault(57400, 0));
    EXPECT_TRUE(ConstItemColorIsDefault(0, CONST_ITEM_FLAG_DYED));
    EXPECT_FALSE(ConstItemColorIsDefault(57401, 0));
    EXPECT_FALSE(ConstItemColorIsDefault(57400, CONST_ITEM_FLAG_DYED));
    EXPECT_FALSE(ConstItemColorIsDefault(0, 0));
}

TEST(ConstColor, ByteForms) {
    const u8 neutral[5] = {128, 64, 0, 64, 128};
    ConstColorTransform t{};
    ConstColorDecode5(neutral, &t);
    EXPECT_EQ(0.0f, t.lightness);
    EXPECT_EQ(1.0f, t.scale1);
    EXPECT_EQ(0.0f, t.hueAngle);
    EXPECT_EQ(1.0f, t.saturation);
    EXPECT_EQ(1.0f, t.scale4);

    const u8 three[3] = {0x80, 0x9C, 0x14};  // 0x80 + 100 = 228, taken as -28
    float angle, a, b;
    ConstColorDecode3(three, &angle, &a, &b);
    EXPECT_FLOAT_EQ(-28 * 0.06283186f, angle);
    // The second and third bytes act as signed offsets from 100 percent: 0x9C is -100 and leaves
    // 0, while 0x14 is 20 and gives 120 percent, or 1.2.
    EXPECT_FLOAT_EQ(0.0f, a);
    EXPECT_FLOAT_EQ(1.2f, b);
    const u8 plain[3] = {50, 0, 0};
    ConstColorDecode3(plain, &angle, &a, &b);
    EXPECT_FLOAT_EQ(50 * 0.06283186f, angle);

    // Red at lightness 0.25 and full saturation: the third channel comes first.
    const u8 red[5] = {0, 0, 0, 128, 0};
    u8 rgb[3];
    ConstColorToRgb(red, rgb);
    EXPECT_EQ(0, rgb[0]);
    EXPECT_EQ(0, rgb[1]);
    EXPECT_EQ(128, rgb[2]);
    // Without saturation the three channels agree. The lightness byte covers just the middle half
    // of the scale: 0 stands for 0.25, as in the red case, and 255 for 0.75, which gives 0.75 *
    // 255 = 191.25, stored as 191.
    const u8 grey[5] = {0, 0, 0, 0, 255};
    ConstColorToRgb(grey, rgb);
    for (u8 c : rgb) EXPECT_EQ(191, c);
}

TEST(ConstColor, NamedColours) {
    const u32 rgb[] = {0, 0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00, 0xFF606060};
    const u32 pale[] = {0xFF606060, 0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99, 0xFF99FFFF, 0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(rgb[i], ConstColorGetRgb(i));
        EXPECT_EQ(pale[i], ConstColorGetRgbAlt(i));
    }
    // Indexes past the last colour settle on colour 7 instead of failing, for the names as well.
    EXPECT_EQ(0xFF606060u, ConstColorGetRgb(1000));
    EXPECT_EQ(ConstColorGet(7), ConstColorGet(8));
    EXPECT_EQ(2180u, ConstColorGetName(7));
    EXPECT_EQ(2180u, ConstColorGetName(99));
    EXPECT_NE(2180u, ConstColorGetName(1));
}

namespace {

// The mix from the dyes' bytes, step by step as the colour rules describe it.
ConstColorTransform ExpectedMix(std::initializer_list<u32> dyes, u32 material) {
    // Room for four dyes at three bytes each. The list must not be empty either, because n is a
    // divisor below.
    u8 rgb[12] = {};
    u32 n = 0, b0 = 0, b1 = 0;
    for (u32 d : dyes) {
        const u8* b = ConstItemColorGet(d, material);
        ConstColorToRgb(b, rgb + 3 * n++);
        b0 += b[0];
        b1 += b[1];
    }
    u8 avg[3];
    ColorAverage(n, rgb, avg);
    float h, s, l;
    // The averaged channels go in back to front because ConstColorToRgb stores red in the third
    // byte.
    RgbToHsl(&h, &s, avg[2] / 255.0f, avg[1] / 255.0f, avg[0] / 255.0f, &l);
    auto clamp = [](long v) { return u8(v < 0 ? 0 : v > 255 ? 255 : v); };
    // The mix is squeezed back into the five-byte form before decoding, so its rounding is part of
    // the result. A saturation of 0.9 becomes (0.9 + 0.1) * 63.75, rounded to 64, which decodes as
    // 1.0.
    const u8 mixed[5] = {u8(b0 / n), clamp(10 + b1 / n), clamp(std::lrintf(h * 255.0f)),
                         clamp(std::lrintf((s + 0.1f) * 63.75f)), clamp(std::lrintf(l * 255.0f))};
    ConstColorTransform t{};
    ConstColorDecode5(mixed, &t);
    return t;
}

void ExpectSame(const ConstColorTransform& a, const ConstColorTransform& b) {
    EXPECT_EQ(a.lightness, b.lightness);
    EXPECT_EQ(a.scale1, b.scale1);
    EXPECT_EQ(a.hueAngle, b.hueAngle);
    EXPECT_EQ(a.saturation, b.saturation);
    EXPECT_EQ(a.scale4, b.scale4);
}

}  // namespace

TEST(ConstColor, ItemColourResolve) {
    ConstColorTransform t{}, u{};
    // Undyed items carry the packed form.
    ConstItemColorResolve(0xE038, 0, 0, &t);
    EXPECT_EQ(1.0f, t.scale1);
    // A single dye is its record for the material; a material past 49 is material 1.
    ConstItemColorResolve(5, CONST_ITEM_FLAG_DYED, 3, &t);
    ConstColorDecode5(ConstItemColorGet(5, 3), &u);
    ExpectSame(u, t);
    ConstItemColorResolve(5, CONST_ITEM_FLAG_DYED, 50, &t);
    ConstColorDecode5(ConstItemColorGet(5, 1), &u);
    ExpectSame(u, t);
    // Mixing: nibbles in any order, 0, 14 and 15 skipped.
    ConstItemColorResolve(0x21, CONST_ITEM_FLAG_DYED, 7, &t);
    ExpectSame(ExpectedMix({1, 2}, 7), t);
    // Read from the low nibble up, 0xF0F21 is 1, 2, 15, 0, 15, so dyes 1 and 2 remain. Averaging
    // makes their order irrelevant.
    for (u32 value : {0x12u, 0xE201u, 0xF0F21u}) {
        ConstItemColorResolve(value, CONST_ITEM_FLAG_DYED, 7, &u);
        ExpectSame(t, u);
    }
    ConstItemColorResolve(0xDCBA, CONST_ITEM_FLAG_DYED, 49, &t);
    ExpectSame(ExpectedMix({10, 11, 12, 13}, 49), t);
    // The lightness and first scale come from integer averages of the dyes' bytes.
    const u8* a = ConstItemColorGet(3, 0);
    const u8* b = ConstItemColorGet(9, 0);
    ConstItemColorResolve(0x93, CONST_ITEM_FLAG_DYED, 0, &t);
    // The division is between integers and drops any half: bytes adding up to 201 average to 100,
    // not 100.5.
    EXPECT_EQ((float((a[0] + b[0]) / 2) - 128.0f) / 255.0f, t.lightness);
    const u32 b1 = 10 + (a[1] + b[1]) / 2;
    EXPECT_EQ(float(b1 > 255 ? 255 : b1) * 4.0f / 256.0f, t.scale1);
}

TEST(ConstColor, ServerDyeValuesNeverFail) {
    ConstColorTransform t{}, neutral{};
    ConstItemColorDecodePacked(CONST_ITEM_COLOR_NEUTRAL, &neutral);
    struct Case {
        u32 value;
        bool ok;
    } cases[] = {
        {0, false}, {14, false}, {15, false}, {0xEF0, false},   // no dye at all
        {0x12345, false},                                        // five dyes
        {0x1234, true}, {0xFE1234, true}, {0x10, true}, {0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ok, ConstItemColorTryResolve(c.value, CONST_ITEM_FLAG_DYED, 1000, &t)) << std::hex << c.value;
        // The transform is reused from case to case, so the last refused value, which follows
        // accepted ones, must overwrite an earlier colour with the neutral one.
        if (!c.ok) ExpectSame(neutral, t);
    }
    EXPECT_TRUE(ConstItemColorTryResolve(0x12345678, 0, 0, &t));  // packed form: low 16 bits
}

TEST(ConstColor, Palettes) {
    // Starts at a value the call is not expected to produce, so the check below proves that flags
    // was written.
    u32 flags = 9;
    const u8* first = ConstColorSkinGet(2, 0, 4, &flags);
    EXPECT_EQ(2u, flags);
    EXPECT_NE(first, ConstColorSkinGet(2, 1, 4, &flags));
    EXPECT_NE(nullptr, ConstColorHairGet(3, 1, 10, &flags));
    EXPECT_NE(nullptr, ConstColorSkinEntry(160));
    EXPECT_NE(nullptr, ConstColorHairEntry(242));
}

TEST(ConstColorDeathTest, MisuseIsAFailedCheck) {
    u32 c, s;
    EXPECT_EXIT(ConstColorUnpack(256, &c, &s), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstColorGetName(0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstColorPack(16, 0), testing::ExitedWithCode(1), "");
    ConstColorTransform t;
    EXPECT_EXIT(ConstItemColorResolve(0, CONST_ITEM_FLAG_DYED, 0, &t), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstItemColorResolve(0x12345, CONST_ITEM_FLAG_DYED, 0, &t), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstColorSkinEntry(161), testing::ExitedWithCode(1), "");
}
