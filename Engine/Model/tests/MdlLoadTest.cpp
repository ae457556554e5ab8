// Conversions of stored model codes into renderer codes, and the derived animation values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Model/MdlLoad.h"

namespace {

// The codes above 0x8 map bit by bit: the row 0x0001 | 0x0800 gives 0x1 | 0x10 = 0x11. The low
// ones depend on each other, so the rows pair them up in combinations that keep or drop one
// another.
TEST(MdlLoadTest, StageFlags) {
    struct Case {
        u32 stored, flags;
    };
    const Case cases[] = {
        {0x0001 | 0x0002 | 0x0004, 0},         // both 0x1 and 0x2 cancel, then nothing holds 0x8
        {0x0010, 0x200000},
        {0x0001 | 0x0800, 0x11},
        {0x8000, 0x20000},
        {0x0001 | 0x0004 | 0x0008, 0},         // 0x8 and 0x20 cancel, then 0x1 has no partner
        {0x0002 | 0x0800 | 0x1000 | 0x0004, 0xA},  // 0x10 and 0x40 cancel; 0x2 keeps 0x8
        {0x0004, 0},                           // neither 0x1 nor 0x2
        {0x0001, 0},                           // none of 0x8..0x40
        {0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x2000 | 0x4000,
         0x40000 | 0x800 | 0x80 | 0x100 | 0x200 | 0x400 | 0x4000 | 0x8000},
    };
    for (const Case& c : cases) EXPECT_EQ(MdlConvertStageFlags(c.stored), c.flags) << std::hex << c.stored;
}

// The three converters share one signature, so one table drives them through a function pointer.
// Codes past a converter's range give 0, as with texture op 13, sort order 20 and obstacle type 4.
TEST(MdlLoadTest, CodeTables) {
    struct Case {
        u32 (*convert)(u32);
        u32 stored, converted;
    };
    const Case cases[] = {
        {MdlConvertTextureOp, 1, 3},   {MdlConvertTextureOp, 6, 13}, {MdlConvertTextureOp, 12, 6},
        {MdlConvertTextureOp, 13, 0},  {MdlConvertTextureOp, 0, 0},  {MdlConvertSortOrder, 6, 5},
        {MdlConvertSortOrder, 9, 11},  {MdlConvertSortOrder, 10, 15}, {MdlConvertSortOrder, 20, 0},
        {MdlConvertSortOrder, 4, 4},   {MdlConvertObstacleType, 3, 3}, {MdlConvertObstacleType, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.convert(c.stored), c.converted) << c.stored;
}

// Stored 1 to 5 give the number less one, while 0 and 7 both give 6. Stored 6 gives 5 with the
// texture flag and 6 without it. Bit 0x20 is kept for 0x21 and 0x26, but 0x27 with the texture
// flag gives a bare 6; bit 0x80 is dropped.
TEST(MdlLoadTest, BlitIds) {
    struct Case {
        u32 stored;
        bool textureFlag;
        u32 id;
    };
    const Case cases[] = {
        {0, false, 6}, {1, false, 0}, {7, false, 6}, {6, true, 5}, {6, false, 6}, {5, false, 4},
        {0x21, false, 0x20}, {0x26, false, 0x26}, {0x27, true, 6}, {0x80 | 2, false, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(MdlConvertBlitId(c.stored, c.textureFlag), c.id) << std::hex << c.stored;
}

TEST(MdlLoadTest, RenderFlags) {
    struct Case {
        u32 byte, render, part;
    };
    const Case cases[] = {
        {0x9, 0xC0, 0},
        {0x1, 0x80, 0},
        {0x8, 0x40, 0},
        {0x6, (1u << 17) | (1u << 18) | (1u << 19), 0x2},
        {0x2, 1u << 17, 0x2},
        {0x30, 0, 0xC},
    };
    for (const Case& c : cases) {
        // Both outputs start at 1 so that the rows expecting 0 prove the words are assigned, not
        // merged into what was there.
        u32 render = 1, part = 1;
        MdlConvertRenderFlags(c.byte, &render, &part);
        EXPECT_EQ(render, c.render) << c.byte;
        EXPECT_EQ(part, c.part) << c.byte;
    }
}

// One second is 100000 ticks, so 0.25 gives 25000. The value just under one tick below zero gives
// 0, so fractions are cut toward zero. NaN gives 0, and 1e9 seconds would be 1e14 ticks, so it
// stops at the i32 limit.
TEST(MdlLoadTest, SecondsToTicks) {
    struct Case {
        float seconds;
        i32 ticks;
    };
    const Case cases[] = {
        {0.25f, 25000}, {-0.00001f, 0}, {1.5f, 150000}, {std::nanf(""), 0}, {1e9f, INT32_MAX},
        {-1e9f, INT32_MIN}, {std::numeric_limits<float>::infinity(), INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelSecondsToTicks(c.seconds), c.ticks) << c.seconds;
}

// A positive header distance is taken as it is, even 1234, which is below the computed minimum.
// Otherwise the larger of 2 * x0 and y0 is scaled by about 6.79 and held within 3000 to 16000:
// (300, 100) gives 600 * 6.79, about 4073. NaN bounds end at 3000.
TEST(MdlLoadTest, ImpostorDistance) {
    struct Case {
        float header, x0, y0, distance;
    };
    const Case cases[] = {
        {0.0f, 36.0f, 72.0f, 3000.0f},                     // the default bound set
        {0.0f, 10000.0f, 0.0f, 16000.0f},
        {0.0f, 300.0f, 100.0f, 600.0f * 5.2083335f * 1.3032253f},
        {-5.0f, 0.0f, 1000.0f, 1000.0f * 5.2083335f * 1.3032253f},
        {1234.0f, 10000.0f, 0.0f, 1234.0f},
        {0.0f, std::nanf(""), std::nanf(""), 3000.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(MdlImpostorDistance(c.header, c.x0, c.y0), c.distance) << c.x0;
}

}  // namespace
