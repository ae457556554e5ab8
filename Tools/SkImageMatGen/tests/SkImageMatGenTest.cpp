// The skill image's compiled-in material images are the generator's, byte for byte, pass the
// loader's check and run valid model 1.1 pixel shaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrMaterial.h"
#include "Game/Skill/GmCtlSkImageMaterials.h"
#include "Tools/SkImageMatGen/SkImageMatGen.h"

// Ties the compiled-in material images to the generator: if the generator changes and the source
// is not regenerated, the byte comparison fails. The images then go through the loader's check and
// have their heads read, while the pixel shaders are generated anew and validated as token words.
// A last comparison of shader lengths pins what the dimmed form adds.
TEST(SkImageMatGen, TheCompiledInImagesAreTheGeneratorsOutput) {
    const std::vector<std::vector<u8>> images = SkImageMatGenImages();
    ASSERT_EQ(images.size(), size_t{GM_SKIMAGE_MATERIAL_COUNT});
    for (u32 i = 0; i < GM_SKIMAGE_MATERIAL_COUNT; ++i) {
        const GmCtlSkImageMaterialBytes built = GmCtlSkImageMaterialImage(i);
        ASSERT_NE(built.bytes, nullptr) << i;
        EXPECT_EQ(std::vector<u8>(built.bytes, built.bytes + built.size), images[i]) << "image " << i;
    }
    EXPECT_EQ(GmCtlSkImageMaterialImage(GM_SKIMAGE_MATERIAL_COUNT).bytes, nullptr);
}

TEST(SkImageMatGen, EveryImagePassesTheLoadersCheckAndNamesItsTextures) {
    // In material id order; the dimmed form counts the grey texture that its shader does not
    // sample.
    const u32 textures[GM_SKIMAGE_MATERIAL_COUNT] = {2, 3};
    for (u32 i = 0; i < GM_SKIMAGE_MATERIAL_COUNT; ++i) {
        const GmCtlSkImageMaterialBytes image = GmCtlSkImageMaterialImage(i);
        const char* why = GrAmatCheck(image.bytes, image.size);
        EXPECT_EQ(why, nullptr) << i << ": " << why;
        GrAmatHead head{};
        ASSERT_TRUE(GrAmatReadHead(image.bytes, image.size, &head)) << i;
        EXPECT_EQ(head.textureCount, textures[i]) << i;
        // These words come from the generator, not out of the compiled-in image; the byte
        // comparison above links the two.
        const std::vector<u32> w = SkImageMatGenPixelShader(i);
        std::string error;
        EXPECT_TRUE(GxShaderValidatePs(w.data(), u32(w.size()), &error))
            << i << ": " << error << "\n"
            << GxShaderDisassemble(w.data(), u32(w.size()));
    }
}

// Compares lengths only: the dimmed shader must be 21 words longer.
TEST(SkImageMatGen, TheDimmedFormOnlyAddsTheDesaturation) {
    const std::vector<u32> normal = SkImageMatGenPixelShader(GM_SKIMAGE_MATERIAL_NORMAL);
    const std::vector<u32> dimmed = SkImageMatGenPixelShader(GM_SKIMAGE_MATERIAL_DIMMED);
    // Two defs of six words, a dp3 of four and a lrp of five.
    EXPECT_EQ(dimmed.size(), normal.size() + 12 + 4 + 5);
}
