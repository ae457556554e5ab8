#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFmt.h"
#include "Os/tests/ExeTestReport.h"

namespace {

testing::Environment* const g_dataDir = testing::AddGlobalTestEnvironment(new ExeTestDataDirEnvironment);

std::u16string s_lastLog;
void KeepLog(int level, const char16_t* text) {
    if (level == 2) s_lastLog = text;
}

TEST(ImgFmtTableTest, RowsOfTheFormatTable) {
    struct Case {
        u32 format;
        const char16_t* name;
        u32 bits;
        u32 flags;
    };
    const Case cases[] = {
        {IMG_FMT_ARGB_8888, u"ARGB 8888", 32, 0x0B2}, {IMG_FMT_RGB_888, u"RGB 888", 24, 0x012},
        {IMG_FMT_RGB_565, u"RGB 565", 16, 0x012},     {IMG_FMT_AL_8, u"AL 8", 8, 0x1A4},
        {IMG_FMT_P_8, u"P 8", 8, 0x078},              {IMG_FMT_VU_88, u"VU 88", 16, 0x400},
        {IMG_FMT_DXT1, u"DXT1", 4, 0x071},            {IMG_FMT_DXT5, u"DXT5", 8, 0x0B1},
        {IMG_FMT_DXTA, u"DXTA", 4, 0x0A1},            {IMG_FMT_DXTN, u"DXTN", 8, 0x201},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(ImgFmtGetName(c.format)), c.name);
        EXPECT_EQ(ImgFmtGetBitsPerPixel(c.format), c.bits) << c.format;
        EXPECT_EQ(ImgFmtGetFlags(c.format), c.flags) << c.format;
    }
    EXPECT_EQ(ImgFmtGetAlphaBits(IMG_FMT_XRGB_8888), 8u);
    EXPECT_EQ(ImgFmtGetBlockSize(IMG_FMT_DXT1).width, 4u);
    EXPECT_EQ(ImgFmtGetBlockSize(IMG_FMT_P_8).height, 1u);
    for (u32 f = 0; f < IMG_FMT_COUNT; ++f)
        EXPECT_EQ((ImgFmtGetFlags(f) & IMG_FMT_FLAG_BLOCK) != 0, f >= IMG_FMT_DXT1) << f;
}

TEST(ImgFmtTableDeathTest, NoFormatHasNoRow) {
    EXPECT_EXIT(ImgFmtGetName(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgFmtGetFlags(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
}

TEST(ImgBltRectTest, EqualFormatsCopyBetweenPitchesClippedToTheDestination) {
    u16 src[4][5];
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 5; ++x) src[y][x] = u16(0x100 * y + x);
    u16 dest[4][4];
    std::memset(dest, 0, sizeof dest);
    void* d[1] = {dest};
    const void* s[1] = {src};
    const u32 destPitch = 8, srcPitch = 10;
    u32 kind = 9;
    ImgBltRect(d, nullptr, IMG_FMT_RGB_565, ImgPoint{2, 1}, ImgSize{4, 4}, &destPitch, s, nullptr, IMG_FMT_RGB_565,
               ImgRect{1, 1, 4, 3}, ImgSize{5, 4}, &srcPitch, 1, 0, &kind);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(dest[1][2], 0x101);
    EXPECT_EQ(dest[1][3], 0x102);  // three wide, two fit
    EXPECT_EQ(dest[2][3], 0x202);
    EXPECT_EQ(dest[3][2], 0);
    EXPECT_EQ(dest[0][2], 0);
}

TEST(ImgBltRectTest, OtherPairsZeroTheRectangleAndSayWhy) {
    u32 src[2][2] = {{1, 2}, {3, 4}};
    u16 dest[2][2] = {{7, 7}, {7, 7}};
    void* d[1] = {dest};
    const void* s[1] = {src};
    LogAddListener(KeepLog);
    ImgBltRect(d, nullptr, IMG_FMT_RGB_565, ImgPoint{0, 0}, ImgSize{2, 2}, nullptr, s, nullptr, IMG_FMT_ARGB_8888,
               ImgRect{0, 0, 2, 1}, ImgSize{2, 2}, nullptr, 1, 0, nullptr);
    LogRemoveListener(KeepLog);
    EXPECT_EQ(dest[0][0], 0);
    EXPECT_EQ(dest[0][1], 0);
    EXPECT_EQ(dest[1][0], 7);
    EXPECT_NE(s_lastLog.find(u"ARGB 8888"), std::u16string::npos);
    EXPECT_NE(s_lastLog.find(u"RGB 565"), std::u16string::npos);
}

}  // namespace
