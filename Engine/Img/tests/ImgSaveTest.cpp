// Encoding by extension and the saver that writes its result.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Os/tests/ExeTestReport.h"

namespace {

TEST(ImgSaveTest, ExtensionIsBehindTheLastDotOfTheFileName) {
    struct Case {
        const char16_t* path;
        const char16_t* extension;
    };
    // A dot ahead of the last slash or backslash does not count. A path without a usable dot comes
    // back whole, which lets a bare "dds" act as its own extension, while a trailing dot gives an
    // empty string.
    const Case cases[] = {
        {u"X.DDS", u"DDS"},         {u"tga", u"tga"},           {u"a\\b.tar.gz", u"gz"},
        {u"a.b/c", u"a.b/c"},       {u"a.b\\c", u"a.b\\c"},     {u"file.", u""},
        {u"dir/.atex", u"atex"},    {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::u16string(GrImageGetExtension(c.path)), c.extension);
}

TEST(ImgSaveTest, EncoderFollowsTheExtension) {
    // The whole chain of 3 x 3 has three levels: 3 x 3, 1 x 1, 1 x 1.
    void* image = ImgMemAlloc(IMG_FMT_RGB_888, {3, 3}, 0);
    // The levels hold 27, 3 and 3 bytes, and each has its own fill value, so the last byte of a
    // file tells which level ended it.
    std::memset(ImgLevels(image)[0], 7, 27);
    std::memset(ImgLevels(image)[1], 8, 3);
    std::memset(ImgLevels(image)[2], 9, 3);
    struct Case {
        const char16_t* path;
        u32 levels;
        u32 result;
        const char* head;  // the file's first bytes
        u32 bytes;
    };
    // DDS has 128 bytes ahead of the pixels. BMP rows of 9 bytes are padded to 12. The raw file is
    // the bare 27 bytes and takes one level only. The TGA packet is one count byte and one 3-byte
    // pixel, between an 18-byte header and a 26-byte footer.
    const Case cases[] = {
        {u"shot.DDS", 2, 1, "DDS ", 128 + 27 + 3},
        {u"dds", 1, 1, "DDS ", 128 + 27},
        {u"c:\\shots\\x.Bmp", 1, 1, "BM", 56 + 3 * 12},
        {u"x.rle", 1, 1, "BM", 56 + 3 * 12},  // not a palette image: plain rows
        {u"x.raw", 1, 1, "\x07\x07", 27},
        {u"x.raw", 2, 0, "", 0},
        {u"x.atex", 1, 0, "", 0},  // not a block format
        {u"x.tga", 1, 1, "", 18 + 4 + 26},  // one run packet of nine pixels
        {u"x.jpg", 1, 0, "", 0},  // JPEG is written from XRGB 8888 only
        {u"x.png", 1, 0, "", 0},
        {u"noextension", 1, 0, "", 0},
    };
    for (const Case& c : cases) {
        Array<u8> out;
        // The array starts with five elements, so an encoder that appended instead of replacing
        // would fail the count below.
        out.SetCount(5);
        const u32 result =
            GrImageEncodeByExtension(c.path, ImgLevels(image), nullptr, IMG_FMT_RGB_888, {3, 3}, c.levels, &out);
        EXPECT_EQ(result, c.result);
        if (!result) continue;
        EXPECT_EQ(out.Count(), c.bytes);
        EXPECT_EQ(out.Step(), 65536u);
        // An empty `head` compares zero bytes, so for TGA the count alone is checked.
        EXPECT_EQ(std::memcmp(out.Data(), c.head, std::strlen(c.head)), 0);
    }
    // The maximum limits the size's chain.
    Array<u8> out;
    ASSERT_EQ(GrImageEncodeToMemory(&out, u"dds", ImgLevels(image), nullptr, IMG_FMT_RGB_888, {3, 3}, 1), 1u);
    EXPECT_EQ(out.Count(), 128u + 27u);
    // A maximum of 0 means no limit, so all three levels are written; the last byte, 9, comes from
    // the third.
    ASSERT_EQ(GrImageEncodeToMemory(&out, u"dds", ImgLevels(image), nullptr, IMG_FMT_RGB_888, {3, 3}, 0), 1u);
    EXPECT_EQ(out.Count(), 128u + 27u + 3u + 3u);
    EXPECT_EQ(out.Data()[out.Count() - 1], 9);
    MemFree(image);
}

TEST(ImgSaveTest, SaverWritesWhatTheEncoderGives) {
    const std::string dir = ExeTestDataDir();
    // Builds the UTF-16 path with backslashes. Characters are widened one by one, so the directory
    // name has to be ASCII. The returned string is a temporary that lives until the end of the
    // full expression, long enough for c_str() in the calls below.
    auto path = [&](const char* name) {
        std::u16string p;
        for (const char ch : dir + "/" + name) p.push_back(ch == '/' ? u'\\' : char16_t(ch));
        return p;
    };
    std::vector<u8> pixels(4 * 4 * 4, 0x5A);
    const void* const levels[1] = {pixels.data()};
    ASSERT_TRUE(GrImageSaveFile(path("X.DDS").c_str(), levels, nullptr, IMG_FMT_ARGB_8888, {4, 4}, 1));
    // Read back through the file layer, which finishes the write before it answers.
    u32 error = 0, bytes = 0;
    HFile handle = FileOpen(path("X.DDS").c_str(), FILE_READ, &error);
    ASSERT_NE(handle, nullptr);
    const void* data = FileReadData(handle, &bytes);
    // The bytes are copied before FileFreeData gives up the buffer, and the buffer is released
    // while its handle is still open.
    const std::vector<u8> file(static_cast<const u8*>(data), static_cast<const u8*>(data) + bytes);
    FileFreeData(handle, data);
    HandleClose(handle);
    ASSERT_EQ(file.size(), 128u + 64u);
    u32 format = 0;
    EXPECT_TRUE(ImgDdsTest(file.data(), u32(file.size()), &format, nullptr, nullptr, nullptr));
    EXPECT_EQ(format, IMG_FMT_ARGB_8888);
    EXPECT_EQ(file.back(), 0x5A);
    // The whole name is taken as the extension and no encoder knows it, so the save fails and must
    // leave no file behind.
    EXPECT_FALSE(GrImageSaveFile(path("noextension").c_str(), levels, nullptr, IMG_FMT_ARGB_8888, {4, 4}, 1));
    EXPECT_FALSE(std::ifstream(dir + "/noextension").good());
}

}  // namespace
