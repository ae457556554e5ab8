// The terrain's built-in images are the generator's, byte for byte, and each draws its ground as the
// program of the same role does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/TrnMatGen/TrnMatGen.h"

// Ties the terrain's compiled-in material images to the generator byte for byte, then checks them
// from two sides. The images are given to the loader's check, and their heads must name the
// expected textures; the first-pass pixel shaders are generated anew, compared with the terrain
// programs and validated. The option forms are compared word by word with their plain or lit
// counterparts.
TEST(TrnMatGen, TheCompiledInImagesAreTheGeneratorsOutput) {
    const std::vector<std::vector<u8>> images = TrnMatGenImages();
    ASSERT_EQ(images.size(), size_t{TRN_EMBEDDED_COUNT});
    for (u32 i = 0; i < TRN_EMBEDDED_COUNT; ++i) {
        u32 size = 0;
        const u8* built = TrnEmbeddedMaterialBytes(i, &size);
        ASSERT_NE(built, nullptr) << i;
        EXPECT_EQ(std::vector<u8>(built, built + size), images[i]) << "image " << i;
    }
    u32 size = 7;
    // One past the last id has to be refused with null.
    EXPECT_EQ(TrnEmbeddedMaterialBytes(TRN_EMBEDDED_COUNT, &size), nullptr);
}

TEST(TrnMatGen, EveryImagePassesTheLoadersCheckAndNamesItsTextures) {
    // Near forms use four textures and far forms two. Shine adds the cube texture and bumped shine
    // a bump texture as well, so the far bumped form has 2 + 2 = 4.
    const struct {
        u32 image, textures;
    } cases[] = {
        {TRN_EMBEDDED_NEAR_PLAIN, 4}, {TRN_EMBEDDED_NEAR_PLAIN_OPTION, 4},
        {TRN_EMBEDDED_FAR_PLAIN, 2},  {TRN_EMBEDDED_FAR_PLAIN_OPTION, 2},
        {TRN_EMBEDDED_NEAR_LIT, 4},   {TRN_EMBEDDED_NEAR_LIT_OPTION, 4},
        {TRN_EMBEDDED_FAR_LIT, 2},    {TRN_EMBEDDED_FAR_LIT_OPTION, 2},
        {TRN_EMBEDDED_NEAR_SHINE, 5}, {TRN_EMBEDDED_NEAR_BUMPED_SHINE, 6},
        {TRN_EMBEDDED_FAR_SHINE, 3},  {TRN_EMBEDDED_FAR_BUMPED_SHINE, 4},
    };
    for (const auto& c : cases) {
        u32 size = 0;
        const u8* bytes = TrnEmbeddedMaterialBytes(c.image, &size);
        const char* why = GrAmatCheck(bytes, size);
        EXPECT_EQ(why, nullptr) << c.image << ": " << why;
        GrAmatHead head{};
        ASSERT_TRUE(GrAmatReadHead(bytes, size, &head)) << c.image;
        EXPECT_EQ(head.textureCount, c.textures) << c.image;
        // The shine forms sample the cube texture, which comes last.
        const bool shine = c.image >= TRN_EMBEDDED_NEAR_SHINE;
        // The near shine form has five textures, so its mask is 1 << 4 = 16; forms without shine
        // must have no bit set.
        EXPECT_EQ(head.cubeMask, shine ? 1u << (c.textures - 1) : 0u) << c.image;
    }
}

// The shine forms are compared too because their first pass draws the ground with the plain
// shader. Only first passes are validated here, not the pixel shader of the added shine pass.
TEST(TrnMatGen, PlainFormsRunTheGroundProgramsAndAllPixelShadersAreModel11) {
    EXPECT_EQ(TrnMatGenFirstPixelShader(TRN_EMBEDDED_NEAR_PLAIN), TrnMatGenProgramWords(TRN_PROGRAM_P1));
    EXPECT_EQ(TrnMatGenFirstPixelShader(TRN_EMBEDDED_FAR_PLAIN), TrnMatGenProgramWords(TRN_PROGRAM_P2));
    EXPECT_EQ(TrnMatGenFirstPixelShader(TRN_EMBEDDED_NEAR_SHINE), TrnMatGenProgramWords(TRN_PROGRAM_P1));
    EXPECT_EQ(TrnMatGenFirstPixelShader(TRN_EMBEDDED_FAR_BUMPED_SHINE),
              TrnMatGenProgramWords(TRN_PROGRAM_P2));
    for (u32 i = 0; i < TRN_EMBEDDED_COUNT; ++i) {
        const std::vector<u32> w = TrnMatGenFirstPixelShader(i);
        std::string error;
        EXPECT_TRUE(GxShaderValidatePs(w.data(), u32(w.size()), &error))
            << i << ": " << error << "\n"
            << GxShaderDisassemble(w.data(), u32(w.size()));
    }
}

TEST(TrnMatGen, TheOptionFormsAddOnlyTheOpaqueWrite) {
    for (u32 base :
         {TRN_EMBEDDED_NEAR_PLAIN, TRN_EMBEDDED_FAR_PLAIN, TRN_EMBEDDED_NEAR_LIT, TRN_EMBEDDED_FAR_LIT}) {
        const std::vector<u32> plain = TrnMatGenFirstPixelShader(base);
        // Relies on each option id directly following the id of its base form.
        const std::vector<u32> option = TrnMatGenFirstPixelShader(base + 1);
        // A def of six words after the version, then the same body, then one move of three words.
        ASSERT_EQ(option.size(), plain.size() + 6 + 3) << base;
        // The low 16 bits of an instruction word hold the opcode; word 0 is the version, so the
        // definition starts at 1.
        EXPECT_EQ(option[1] & 0xFFFF, u32{GX_OP_DEF}) << base;
        // Leaves out the version and end words of the base form; its body starts at 1 + 6 = 7 in
        // the option form.
        EXPECT_TRUE(std::equal(plain.begin() + 1, plain.end() - 1, option.begin() + 7)) << base;
        // The move's three words stand just before the end word, so its first is fourth from the
        // end.
        EXPECT_EQ(option[option.size() - 4] & 0xFFFF, u32{GX_OP_MOV}) << base;
    }
}
