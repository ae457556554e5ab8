/*
 * Encodes patterned pixel rows with PngEncode, decodes the bytes with PngReadMemory and compares
 * the result with the source row by row. The pattern fills the gap between row width and pitch
 * with 0xEE, so padding that slipped into the image would show up as wrong pixels. Shapes that
 * cannot be written must give an empty result, and PngAdler32 is checked against fixed and
 * recomputed sums.
 */
#include "Base/rtl/Png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/rtl/tests/PngRead.h"

namespace {

std::vector<u8> Pattern(u32 width, u32 height, u32 channels, u32 pitch) {
    std::vector<u8> rows(static_cast<size_t>(pitch) * height, 0xEE);  // padding must not leak in
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width * channels; ++x) rows[y * pitch + x] = static_cast<u8>(x * 7 + y * 13);
    return rows;
}

TEST(Png, ImagesRoundTripThroughAnotherDecoder) {
    struct Case {
        u32 width, height, channels, pitch;
    };
    // The last two make more than one stored block (over 65535 bytes of row data).
    const Case cases[] = {{1, 1, 3, 3}, {3, 2, 4, 16}, {5, 3, 3, 17}, {200, 120, 3, 600}, {128, 130, 4, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels));
        const std::vector<u8> rows = Pattern(c.width, c.height, c.channels, c.pitch);
        const std::vector<u8> png = PngEncode(c.width, c.height, c.channels, rows.data(), c.pitch);
        const PngImage img = PngReadMemory(png);
        ASSERT_EQ(img.error, "");
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        ASSERT_EQ(img.channels, c.channels);
        // Rows are compared one at a time because decoded pixels are packed while the source keeps
        // its pitch: for 3x2x4, row 1 starts at byte 12 in the image but at byte 16 in the source.
        for (u32 y = 0; y < c.height; ++y)
            ASSERT_EQ(std::memcmp(&img.pixels[y * c.width * c.channels], &rows[y * c.pitch], c.width * c.channels), 0)
                << "row " << y;
    }
}

TEST(Png, UnwritableShapesGiveNothing) {
    const u8 px[64] = {};
    struct Case {
        u32 width, height, channels, pitch;
        const u8* rows;
    };
    // Apart from the null rows, each entry breaks a size rule. In the pitch case, 4 pixels of 3
    // channels need 12 bytes and the pitch gives 11.
    const Case cases[] = {{0, 1, 3, 3, px},  {1, 0, 3, 3, px},  {PNG_MAX_EDGE + 1, 1, 3, 0xFFFFFFFF, px},
                          {1, 1, 2, 2, px},  {1, 1, 5, 5, px},  {4, 1, 3, 11, px},
                          {1, 1, 3, 3, nullptr}};
    for (const Case& c : cases) EXPECT_TRUE(PngEncode(c.width, c.height, c.channels, c.rows, c.pitch).empty());
}

TEST(Png, Adler32MatchesKnownSumsAndContinues) {
    const char* text = "Wikipedia";
    const u8* bytes = reinterpret_cast<const u8*>(text);
    EXPECT_EQ(PngAdler32(1, bytes, 9), 0x11E60398u);
    // The first sum is the seed of the second call, so data may be fed in pieces.
    EXPECT_EQ(PngAdler32(PngAdler32(1, bytes, 4), bytes + 4, 5), 0x11E60398u);
    EXPECT_EQ(PngAdler32(1, nullptr, 0), 1u);
    // A long run of 0xFF: the sums stay reduced (the modulo runs often enough).
    const std::vector<u8> ff(100000, 0xFF);
    // The reference reduces after each byte, so its sums cannot overflow.
    u32 a = 1, b = 0;
    for (u8 v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(PngAdler32(1, ff.data(), ff.size()), b << 16 | a);
}

}  // namespace
