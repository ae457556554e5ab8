// The encoder is deterministic: a fixed set of blocks encodes to the words recorded once in
// ImgDxtGolden.inc. Expanded texture files depend on this. To record again (only for a deliberate
// change of the encoder), run the test with QZ_DXT_GOLDEN_RECORD set to the file to write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/tests/ImgDxtTestBlocks.h"

namespace {

constexpr u32 GOLDEN[] = {
#include "Engine/Img/tests/ImgDxtGolden.inc"
};

// Every (type, mode) pair that a conversion or a mip filter encodes with.
constexpr ImgDxtCoding PAIRS[] = {
    {IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT},  {IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED},
    {IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_STRAIGHT}, {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_PREMULTIPLIED},
    {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT},   {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_ALPHA_ONLY},
    {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED}, {IMG_DXT_TYPE_OPAQUE, IMG_DXT_MODE_PREMULTIPLIED},
};

std::vector<u32> EncodeAll() {
    std::vector<u32> words;
    for (const ImgDxtCoding& pair : PAIRS)
        for (const ImgDxtTestBlock& b : ImgDxtTestBlocks()) {
            u32 pixels[16], block[IMG_DXT_MAX_WORDS], count = 0;
            std::copy(b.pixels, b.pixels + 16, pixels);
            ImgDxtEncodeBlock(block, &count, pixels, pair.type, pair.mode);
            words.insert(words.end(), block, block + count);
        }
    return words;
}

TEST(ImgDxtGoldenTest, EncodedSetMatchesTheRecording) {
    const std::vector<u32> words = EncodeAll();
    if (const char* path = std::getenv("QZ_DXT_GOLDEN_RECORD")) {
        FILE* f = std::fopen(path, "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "// Encoded words of the synthetic set, pair by pair (ImgDxtGoldenTest).\n");
        for (size_t i = 0; i < words.size(); ++i)
            std::fprintf(f, "0x%08X,%s", words[i], i % 6 == 5 || i + 1 == words.size() ? "\n" : " ");
        std::fclose(f);
        GTEST_SKIP() << "recorded " << words.size() << " words";
    }
    ASSERT_EQ(words.size(), std::size(GOLDEN));
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], GOLDEN[i]) << "word " << i;
}

}  // namespace
