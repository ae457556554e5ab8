// Pixel operations and picture controls on a plain memory bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Net/Download/DnDialog.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// A bitmap of w x h pixels (blue, green, red) filled with one colour, and a draw context over it.
struct Canvas {
    u32 w, h;
    std::vector<u8> px;
    DnDrawContext dc{};
    Canvas(u32 width, u32 height, u8 b = 1, u8 g = 2, u8 r = 3) : w(width), h(height), px(width * height * 3) {
        for (u32 i = 0; i < w * h; ++i) {
            px[i * 3] = b;
            px[i * 3 + 1] = g;
            px[i * 3 + 2] = r;
        }
        dc.pixels = px.data();
        dc.width = w;
        dc.height = h;
    }
    const u8* At(u32 x, u32 y) const { return &px[(y * w + x) * 3]; }
    bool Is(u32 x, u32 y, u8 b, u8 g, u8 r) const {
        const u8* p = At(x, y);
        return p[0] == b && p[1] == g && p[2] == r;
    }
};

std::vector<u8> Block(u16 c0, u16 c1, u32 indices) {
    std::vector<u8> b(8);
    LeWrite16(b.data(), c0);
    LeWrite16(b.data() + 2, c1);
    LeWrite32(b.data() + 4, indices);
    return b;
}

// An image record over raw BC1 blocks in the stored form.
DnImageRecord Stored(u32 w, u32 h, const std::vector<u8>& blocks) {
    return DnImageRecord{w, h, u32(blocks.size()), blocks.data(), u32(blocks.size())};
}

}  // namespace

TEST(DnDraw, BlendRoundsToNearest) {
    struct Case {
        DnColor over;
        u8 b, g, r;  // old pixel
        u8 eb, eg, er;
    } cases[] = {
        // (10, 20, 30) at alpha 128 over (200, 100, 50), written red, green, blue.
        {DnRgba(10, 20, 30, 128), 50, 100, 200, 40, 60, 105},
        {DnRgba(10, 20, 30, 0), 50, 100, 200, 50, 100, 200},
        {DnRgba(10, 20, 30, 255), 50, 100, 200, 30, 20, 10},
        {DnRgba(255, 255, 255, 1), 0, 0, 0, 1, 1, 1},
        {DnRgba(0, 0, 0, 254), 255, 255, 255, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Canvas cv(4, 4, c.b, c.g, c.r);
        DnDrawFill(&cv.dc, c.over, DnRect{1, 1, 3, 3});
        EXPECT_TRUE(cv.Is(1, 1, c.eb, c.eg, c.er)) << int(cv.At(1, 1)[2]) << "," << int(cv.At(1, 1)[1]) << ","
                                                    << int(cv.At(1, 1)[0]);
        EXPECT_TRUE(cv.Is(2, 2, c.eb, c.eg, c.er));
        EXPECT_TRUE(cv.Is(0, 0, c.b, c.g, c.r));
        EXPECT_TRUE(cv.Is(3, 3, c.b, c.g, c.r));
    }
}

// Draws `draw` over a 6 x 6 canvas and compares it with a map: '.' untouched, letters per colour.
static void ExpectMap(const char* const* rows, const std::vector<std::pair<char, DnColor>>& key,
                      void (*draw)(DnDrawContext*)) {
    Canvas cv(6, 6, 7, 7, 7);
    draw(&cv.dc);
    for (u32 y = 0; y < 6; ++y)
        for (u32 x = 0; x < 6; ++x) {
            DnColor want{7, 7, 7, 255};
            for (auto& [ch, col] : key)
                if (ch == rows[y][x]) want = col;
            EXPECT_TRUE(cv.Is(x, y, want.b, want.g, want.r)) << "pixel " << x << "," << y << " map " << rows[y][x];
        }
}

TEST(DnDraw, FrameAndDottedRect) {
    const DnColor c{200, 0, 0, 255};
    const char* frame[] = {"XXXXXX", "XXXXXX", "XX..XX", "XX..XX", "XXXXXX", "XXXXXX"};
    ExpectMap(frame, {{'X', c}}, [](DnDrawContext* dc) { DnDrawFrame(dc, DnColor{200, 0, 0, 255}, {0, 0, 6, 6}, 2); });
    // A frame thicker than half the rectangle fills it, each pixel once (a blend shows doubles).
    const char* thick[] = {"......", ".BBBB.", ".BBBB.", ".BBBB.", "......", "......"};
    ExpectMap(thick, {{'B', DnColor{104, 104, 104, 255}}},
              [](DnDrawContext* dc) { DnDrawFrame(dc, DnColor{200, 200, 200, 128}, {1, 1, 5, 4}, 5); });
    const char* dotted[] = {"X.X.X.", "......", "X...X.", ".X.X..", "......", "......"};
    ExpectMap(dotted, {{'X', c}}, [](DnDrawContext* dc) { DnDrawDottedRect(dc, DnColor{200, 0, 0, 255}, {0, 0, 5, 4}); });
}

TEST(DnDraw, BevelBandsAndCorners) {
    // Colour 100; light +64 = 164; dark -64 = 36, its outermost band half of that (18).
    const std::vector<std::pair<char, DnColor>> key = {{'C', {100, 100, 100, 255}},
                                                       {'L', {164, 164, 164, 255}},
                                                       {'D', {36, 36, 36, 255}},
                                                       {'H', {18, 18, 18, 255}}};
    const char* raised[] = {"LLLLDH", "LCCCDH", "LCCCDH", "LCCCDH", "LDDDDH", ".HHHHH"};
    ExpectMap(raised, key, [](DnDrawContext* dc) { DnDrawBevel(dc, {100, 100, 100, 255}, {0, 0, 6, 6}, 1, 2, 64, -64); });
    const char* thin[] = {"LLLLLD", "LCCCCD", "LCCCCD", "LCCCCD", "LCCCCD", "LDDDDD"};
    ExpectMap(thin, key, [](DnDrawContext* dc) { DnDrawBevel(dc, {100, 100, 100, 255}, {0, 0, 6, 6}, 1, 1, 64, -64); });
    const char* wide[] = {"LLLL..", "LLLLDH", "LLCCDH", "LLCCDH", "LLDDDH", "..HHHH"};
    ExpectMap(wide, key, [](DnDrawContext* dc) { DnDrawBevel(dc, {100, 100, 100, 255}, {0, 0, 6, 6}, 2, 2, 64, -64); });
    // Deltas clamp at 0 and 255.
    Canvas cv(4, 4);
    DnDrawBevel(&cv.dc, {250, 10, 128, 255}, {0, 0, 4, 4}, 1, 1, 64, -64);
    EXPECT_TRUE(cv.Is(0, 0, 255, 74, 192));
    EXPECT_TRUE(cv.Is(3, 3, 186, 0, 64));
}

TEST(DnDraw, Bc1Decoding) {
    struct Case {
        const char* name;
        u16 c0, c1;
        u8 blue[4];  // palette blue channels; 0xFF.. marks index 3 as transparent below
        bool transparent3;
    } cases[] = {
        // First end colour greater: (2a + b + 1) / 3 and (a + 2b + 1) / 3 with a = 255, b = 8.
        {"four colours", 0x001F, 0x0001, {255, 8, 173, 90}, false},
        // Not greater: (a + b + 1) / 2 and index 3 transparent.
        {"three colours", 0x0001, 0x001F, {8, 255, 132, 0}, true},
        {"equal ends", 0x0001, 0x0001, {8, 8, 8, 0}, true},
    };
    for (const Case& c : cases) {
        // Indexes 0, 1, 2, 3 along each row, low bits first.
        const std::vector<u8> block = Block(c.c0, c.c1, 0xE4E4E4E4u);
        Canvas cv(4, 4, 9, 9, 9);
        DnDecodeBc1Block(block.data(), cv.px.data(), 4);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                if (x == 3 && c.transparent3)
                    EXPECT_TRUE(cv.Is(x, y, 9, 9, 9)) << c.name;
                else
                    EXPECT_TRUE(cv.Is(x, y, c.blue[x], 0, 0)) << c.name << " x " << x;
            }
    }
    // Widening repeats the top bits: red 16 -> 132, green 1 -> 4, blue 31 -> 255.
    const std::vector<u8> widen = Block(u16((16 << 11) | (1 << 5) | 31), 0, 0);
    Canvas cv(8, 4);
    DnDecodeBc1Block(widen.data(), cv.px.data() + 3 * 4, 8);
    EXPECT_TRUE(cv.Is(4, 0, 255, 4, 132));
    EXPECT_TRUE(cv.Is(7, 3, 255, 4, 132));
    EXPECT_TRUE(cv.Is(3, 0, 1, 2, 3));
}

TEST(DnDraw, ImageDrawsOnlyWholeBlocksAndWraps) {
    // A 8 x 4 image of two blocks: red, then green.
    std::vector<u8> blocks = Block(0xF800, 0, 0);
    const std::vector<u8> green = Block(0x07E0, 0, 0);
    blocks.insert(blocks.end(), green.begin(), green.end());
    const DnImageRecord image = Stored(8, 4, blocks);
    struct Case {
        DnRect rect;
        const char* rows[3];  // per 4 x 4 cell of a 16 x 12 canvas: R red, G green, '.' untouched
    } cases[] = {
        {{0, 0, 10, 10}, {"RG..", "RG..", "...."}},   // four whole blocks, the rest left alone
        {{0, 0, 16, 12}, {"RGRG", "RGRG", "RGRG"}},   // wraps by block row and column
        {{4, 4, 7, 12}, {"....", "....", "...."}},    // narrower than a block: nothing
    };
    for (const Case& c : cases) {
        Canvas cv(16, 12);
        DnImage control(0, c.rect, &image);
        control.Draw(&cv.dc);
        for (u32 y = 0; y < 12; ++y)
            for (u32 x = 0; x < 16; ++x) {
                const char want = c.rows[y / 4][x / 4];
                const bool ok = want == 'R' ? cv.Is(x, y, 0, 0, 255) : want == 'G' ? cv.Is(x, y, 0, 255, 0) : cv.Is(x, y, 1, 2, 3);
                EXPECT_TRUE(ok) << x << "," << y;
            }
    }
}

TEST(DnDraw, ShadeImageMultipliesAndKeepsTransparent) {
    // Opaque mid grey (5-bit 16 -> 132, 6-bit 32 -> 130) in the first row, transparent below.
    const u16 grey = u16((16 << 11) | (32 << 5) | 16);
    const std::vector<u8> block = Block(0, grey, 0xFFFFFF55u);  // row 0 index 1, rest index 3
    const DnImageRecord image = Stored(4, 4, block);
    Canvas cv(4, 4, 200, 100, 255);
    DnShadeImage control(0, {0, 0, 4, 4}, &image);
    control.Draw(&cv.dc);
    // 200 x 132 / 255 = 103.5 -> 104; 100 x 130 / 255 = 50.98 -> 51; 255 x 132 / 255 = 132.
    EXPECT_TRUE(cv.Is(0, 0, 104, 51, 132));
    EXPECT_TRUE(cv.Is(3, 0, 104, 51, 132));
    EXPECT_TRUE(cv.Is(0, 1, 200, 100, 255));
}

TEST(DnDraw, PatternProgressAndShine) {
    const DnColor list[3] = {{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}};
    Canvas cv(8, 3);
    DnPattern pattern(0, {1, 1, 8, 3}, 3, list);
    pattern.Draw(&cv.dc);
    const u8 expected[7] = {10, 20, 30, 10, 20, 30, 10};  // written opaque whatever the alpha
    for (u32 x = 1; x < 8; ++x) EXPECT_TRUE(cv.Is(x, 2, expected[x - 1], 0, 0)) << x;
    EXPECT_TRUE(cv.Is(0, 2, 1, 2, 3));

    struct Fill {
        u32 value;
        i32 right;
    } fills[] = {{0, 0}, {2048, 5}, {4096, 10}, {9999, 10}};
    for (const Fill& f : fills) {
        Canvas p(10, 1);
        u32 value = f.value;
        DnProgressFill bar(0, {0, 0, 10, 1}, {50, 50, 50, 255}, &value);
        bar.Draw(&p.dc);
        for (i32 x = 0; x < 10; ++x) EXPECT_EQ(p.At(x, 0)[0], x < f.right ? 50 : 1) << f.value << " x " << x;
    }

    // bright - limit = 63 per channel, so step k adds k; counter 10 lights x + y < 10 with
    // 63 - |x + y - (10 - 64)| = 9 - (x + y).
    Canvas s(8, 8, 50, 50, 50);
    s.px[(1 * 8 + 1) * 3] = 101;  // above the limit in blue: left alone
    u32 counter = 10;
    DnShine shine(0, {0, 0, 8, 8}, {163, 163, 163, 255}, {0, 0, 0, 255}, {100, 100, 100, 255}, &counter);
    shine.Draw(&s.dc);
    EXPECT_TRUE(s.Is(0, 0, 59, 59, 59));
    EXPECT_TRUE(s.Is(2, 3, 54, 54, 54));
    EXPECT_TRUE(s.Is(4, 5, 50, 50, 50));
    EXPECT_TRUE(s.Is(7, 7, 50, 50, 50));
    EXPECT_TRUE(s.Is(1, 1, 101, 50, 50));
}

TEST(DnDraw, CenterImageRect) {
    const DnImageRecord image = Stored(20, 8, std::vector<u8>(80));
    struct Case {
        DnRect area;
        DnRect want;
    } cases[] = {
        {{28, 50, 488, 186}, {248, 114, 268, 122}},
        {{-40, -40, 0, 0}, {0, 0, 20, 8}},         // moved back inside at the top left
        {{90, 90, 130, 130}, {80, 92, 100, 100}},  // and at the far edges of a 100 x 100 window
    };
    for (const Case& c : cases) {
        const DnRect r = DnCenterImageRect(c.area, &image, c.area.left == 28 ? 512 : 100, c.area.left == 28 ? 360 : 100);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(DnDraw, BuiltInImagesHaveTheirSizesAndUnpack) {
    struct Case {
        const DnImageRecord* image;
        u32 w, h;
    } cases[] = {{DnGetStripImage(), 512, 84}, {DnGetTileImage(), 16, 16}, {DnGetSmallImage(), 80, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.image->width, c.w);
        EXPECT_EQ(c.image->height, c.h);
        EXPECT_EQ(c.image->unpackedLength, c.w * c.h / 2);
        DnImage unpacked(0, {0, 0, 4, 4}, c.image);  // unpacking bad data would stop here
        EXPECT_EQ(unpacked.dataLength, c.w * c.h / 2);
    }
    const DnImageRecord* logo = DnGetLogoImage();
    EXPECT_TRUE((logo->width == 460 && logo->height == 136) || (logo->width == 512 && logo->height == 360));
}

static void UnpackImage(u32 w, u32 h, u32 packed, u32 unpacked) {
    const std::vector<u8> junk(packed, 0xEE);
    const DnImageRecord record{w, h, packed, junk.data(), unpacked};
    DnImage image(0, DnRect{0, 0, 8, 8}, &record);
}

TEST(DnDrawDeath, DrawingOutsideAPaintOrTheWindowIsAFailedCheck) {
    EXPECT_EXIT(
        {
            DnDrawContext dc{};
            DnDrawFill(&dc, {1, 2, 3, 255}, {0, 0, 1, 1});
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Canvas cv(4, 4);
            DnDrawFill(&cv.dc, {1, 2, 3, 255}, {2, 2, 5, 3});
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Canvas cv(4, 4);
            DnPixelAt(&cv.dc, -1, 0, nullptr);
        },
        testing::ExitedWithCode(1), "");
    // Built-in pictures are the program's own data: a bad one is misuse.
    EXPECT_EXIT(UnpackImage(8, 8, 16, 32), testing::ExitedWithCode(1), "");  // corrupt stream
    EXPECT_EXIT(UnpackImage(6, 10, 30, 30), testing::ExitedWithCode(1), "");  // not whole blocks
    EXPECT_EXIT(
        {
            const DnColor none[1] = {};
            DnPattern p(0, {0, 0, 1, 1}, 0, none);
        },
        testing::ExitedWithCode(1), "");
}
