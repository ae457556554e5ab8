// The images the client compiles in are the generator's, byte for byte: the committed source file
// cannot drift from the program that writes it.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrPostProc.h"
#include "Tools/PostProcGen/PostProcGen.h"

namespace {

TEST(PostProcGen, TheCompiledInImagesAreTheGeneratorsOutput) {
    const std::vector<std::vector<u8>> images = PostProcGenImages();
    ASSERT_EQ(images.size(), size_t{POSTPROC_IMG_COUNT});
    for (u32 i = 0; i < POSTPROC_IMG_COUNT; ++i) {
        const PostProcImage& built = g_postProcImages[i];
        ASSERT_NE(built.bytes, nullptr) << i;
        EXPECT_EQ(std::vector<u8>(built.bytes, built.bytes + built.size), images[i]) << "image " << i;
    }
}

TEST(PostProcGen, TheSourceListsEveryImageOnce) {
    const std::string source = PostProcGenSource(PostProcGenImages());
    for (const char* name : {"kBloom", "kScreen", "kSaturation", "kTint", "kDistort", "kBlurH", "kBlurV", "kCopy",
                             "kDownsample", "kMotion"}) {
        const std::string array = std::string("const u8 ") + name + "[] = {";
        const size_t at = source.find(array);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_EQ(source.find(array, at + 1), std::string::npos) << name;
    }
}

}  // namespace
